# SPDX-License-Identifier: MIT
# libpng, as a DLL (libpng16.dll), against the zlib built before it.
source_package=libpng1.6
needs=(zlib)

build() {
  cmake_dependency "$1" -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}
