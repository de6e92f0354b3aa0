# SPDX-License-Identifier: MIT
# libpng, as a DLL (libpng16.dll), against the zlib built before it.
source_package=libpng1.6
needs=(zlib)

build() {
  # Linked against zlib's DLL itself, not its import library, whose absolute path would set
  # the place of libzlib.dll among the DLL's imports (see cmake/windows_dll_imports.cmake).
  cmake_dependency "$1" -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$prefix/bin/libzlib.dll"
}
