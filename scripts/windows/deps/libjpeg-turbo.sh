# SPDX-License-Identifier: MIT
# libjpeg-turbo's libjpeg API, as a DLL (libjpeg-62.dll), with its SIMD code (nasm).
source_package=libjpeg-turbo
needs=()

build() {
  cmake_dependency "$1" -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON
}
