# SPDX-License-Identifier: MIT
# GoogleTest for the library tests under Wine, from Debian's googletest package's sources.
source_package=""
needs=()

build() {
  cmake_dependency /usr/src/googletest -DBUILD_GMOCK=OFF
}
