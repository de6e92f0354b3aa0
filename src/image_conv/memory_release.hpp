// SPDX-License-Identifier: MIT
// Giving memory that the process has freed back to the system. A C library's allocator keeps
// what is freed for the next allocation; after fitting large pictures on several threads,
// each thread's heap would keep its share, and a window that has fitted a few drops of photos
// would hold hundreds of MB with nothing registered. One source per platform implements it
// (memory_release_glibc.cpp, memory_release_windows.cpp), chosen in CMake.
#pragma once

namespace image_conv::detail {

// From now on every block of more than 1 MB that the process allocates (a progressive
// photo's coefficients, a wide picture's lines) has pages of its own, given back to the
// system when it is freed, and a thread's heap gives back what it has free at its end.
// Called once, before the first picture is fitted.
void return_large_blocks_when_freed();

// Returns the whole pages that the allocator holds free amid its heaps to the system. Takes
// well under a millisecond; safe to call from any thread at any time.
void return_freed_memory();

}  // namespace image_conv::detail
