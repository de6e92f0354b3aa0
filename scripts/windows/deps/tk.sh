# SPDX-License-Identifier: MIT
# Tk 8.6 (tk86.dll and its scripts), against the Tcl built before it.
source_package=tk8.6
needs=(tcl)

build() {
  (cd "$out" && quietly "$1/win/configure" --host=$triplet --prefix="$prefix" \
     --enable-64bit --enable-threads --with-tcl="$prefix/lib")
  quietly make -C "$out" -j "$jobs"
  quietly make -C "$out" install
}
