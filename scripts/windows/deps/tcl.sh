# SPDX-License-Identifier: MIT
# Tcl 8.6 (tcl86.dll and its scripts), threaded, against the zlib built before it.
source_package=tcl8.6
needs=(zlib)

build() {
  local src=$1
  mkdir -p "$out/zlib/win64"
  # Tcl's Makefile takes zlib from a folder laid out as its compat/zlib (headers, and import
  # library and DLL under win64/): lay out the zlib built before that way, and point ZLIB_DIR
  # at it, so that Tcl links and installs ours. ZLIB_DIR is relative to the build folder,
  # where make runs: ld orders a DLL's imports by the input files' names, and the import
  # library's absolute path would put libzlib.dll before or after Windows' own DLLs by where
  # the checkout is (see cmake/windows_dll_imports.cmake).
  cp "$prefix/include/zlib.h" "$prefix/include/zconf.h" "$out/zlib/"
  cp "$prefix/lib/libzlib.dll.a" "$out/zlib/win64/libz.dll.a"
  cp "$prefix/bin/libzlib.dll" "$out/zlib/win64/"
  local zlib=(ZLIB_DIR=zlib ZLIB_DLL_FILE=libzlib.dll)
  (cd "$out" && quietly "$src/win/configure" --host=$triplet --prefix="$prefix" --enable-64bit --enable-threads)
  # tcl86.dll keeps its install folders for tcl::pkgconfig: paths of this build machine, which
  # mean nothing on Windows (the program sets tcl_library itself). They are the same paths
  # without the checkout's folder, so that every clone builds the same DLL.
  local folder=${prefix#"$root"}
  quietly make -C "$out" "${zlib[@]}" tclPkgConfig.o \
    LIB_INSTALL_DIR_NATIVE="$folder/lib" libdir_native="$folder/lib" \
    BIN_INSTALL_DIR_NATIVE="$folder/bin" bindir_native="$folder/bin" \
    SCRIPT_INSTALL_DIR_NATIVE="$folder/lib/tcl8.6" TCL_LIBRARY_NATIVE="$folder/lib/tcl8.6" \
    INCLUDE_INSTALL_DIR_NATIVE="$folder/include" includedir_native="$folder/include" \
    MAN_INSTALL_DIR_NATIVE="$folder/man" mandir_native="$folder/man"
  quietly make -C "$out" -j "$jobs" "${zlib[@]}"
  quietly make -C "$out" "${zlib[@]}" install
}
