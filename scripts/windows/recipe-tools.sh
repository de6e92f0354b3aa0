# SPDX-License-Identifier: MIT
# What the recipes in scripts/windows/deps/ build with; scripts/build-windows sources it and a
# recipe before it runs the recipe's build function, in the dependency's build folder. A
# dependency's stamp holds this file's digest, so a change here rebuilds every dependency.
#
#   $prefix     where every dependency installs (and finds the others): build-windows/prefix
#   $toolchain  cmake/toolchain-mingw-w64-x86_64.cmake
#   $triplet    x86_64-w64-mingw32
#   $jobs       parallel jobs
#   $root       the checkout
#   $out        the dependency's build folder (build-windows/<name>), made empty
#   $log        its log (build-windows/<name>.log)

# No time stamp in the DLLs' export tables, where the linker would write SOURCE_DATE_EPOCH:
# kept between builds, they have to be the same whichever commit built them. (The header's
# time stamp is written anew when the package's copies are stripped.) Every recipe's build
# runs with these LDFLAGS.
dependency_ldflags=-Wl,--no-insert-timestamp

# Runs a command with its output appended to the log; shows the log's end if it fails.
quietly() {
  "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "failed: $*; the whole log: $log" >&2; exit 1; }
}

# Configures, builds and installs the CMake project in source folder $1 with CMake options $2...
cmake_dependency() {
  local src=$1; shift
  quietly cmake -S "$src" -B "$out" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  quietly cmake --build "$out" -j "$jobs"
  quietly cmake --install "$out"
}
