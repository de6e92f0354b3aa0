# SPDX-License-Identifier: MIT
# zlib, the DLL that libpng and Tcl inflate with (libzlib.dll).
source_package=zlib
needs=()

build() {
  local src=$1 years
  # The Debian tarball leaves out win32/, whose resource script the MinGW build compiles into
  # the DLL: give it a version resource of its own, with the years of zlib.h's copyright.
  years=$(sed -n 's/^ *Copyright (C) \([0-9-]*\) Jean-loup Gailly and Mark Adler$/\1/p' "$src/zlib.h" | head -n 1)
  [[ -n $years ]] || { echo "zlib.h of $src names no copyright years" >&2; exit 1; }
  mkdir -p "$src/win32"
  cat >"$src/win32/zlib1.rc" <<RC
#include <winver.h>
#include "../zlib.h"
VS_VERSION_INFO VERSIONINFO
  FILEVERSION ZLIB_VER_MAJOR,ZLIB_VER_MINOR,ZLIB_VER_REVISION,0
  PRODUCTVERSION ZLIB_VER_MAJOR,ZLIB_VER_MINOR,ZLIB_VER_REVISION,0
  FILEOS VOS__WINDOWS32
  FILETYPE VFT_DLL
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904E4"
    BEGIN
      VALUE "FileDescription", "zlib data compression library\0"
      VALUE "FileVersion", ZLIB_VERSION "\0"
      VALUE "InternalName", "zlib1.dll\0"
      VALUE "LegalCopyright", "(C) $years Jean-loup Gailly & Mark Adler\0"
      VALUE "OriginalFilename", "zlib1.dll\0"
      VALUE "ProductName", "zlib\0"
      VALUE "ProductVersion", ZLIB_VERSION "\0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0409, 1252
  END
END
RC
  cmake_dependency "$src"
}
