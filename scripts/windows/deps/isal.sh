# SPDX-License-Identifier: MIT
# ISA-L's inflater, which reads PNG's pixel data: a static libisal.a, linked into the program.
source_package=libisal
needs=()

build() {
  local src=$1 header
  # ISA-L's autotools build wants yasm for MinGW; its plain Makefile.unx assembles with nasm's
  # win64 output instead, as its own Windows build does. It builds in its source tree: a copy.
  # Only the deflate code (igzip) and the CRCs it uses (crc) are built, as a static libisal.a,
  # so there is no DLL to ship and no export list to keep.
  cp -r "$src/." "$out"
  quietly make -C "$out" -f Makefile.unx -j "$jobs" arch=mingw host_cpu=x86_64 \
    units="igzip crc" CC=$triplet-gcc-posix AR=$triplet-ar AS=nasm lib isa-l.h
  mkdir -p "$prefix/lib" "$prefix/include/isa-l"
  install -m 644 "$out/bin/isa-l.a" "$prefix/lib/libisal.a"
  install -m 644 "$out/isa-l.h" "$prefix/include/"
  # The headers of the units built, as isa-l.h includes them (ISA-L 2.30's install also copies
  # its types.h, which those headers do not include, and 2.31 has none).
  for header in $(sed -n 's|^#include <isa-l/\(.*\)>$|\1|p' "$out/isa-l.h"); do
    install -m 644 "$out/include/$header" "$prefix/include/isa-l/"
  done
}
