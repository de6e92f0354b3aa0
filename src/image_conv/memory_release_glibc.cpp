// SPDX-License-Identifier: MIT
// glibc serves large blocks by mmap, and gives them back when they are freed, only while they
// are above a threshold that starts at 128 KB and, each time such a block is freed, rises to
// its size (up to 32 MB), and with it the free space a heap may keep at its end (twice that).
// After one progressive photo, the next one's coefficient buffers (12 MB a component) came
// from the threads' heaps and stayed there when freed: fitForPreviews over 32 camera photos
// grew the process from 7 MB to 550 MB in twelve calls, and malloc_trim cannot give back the
// end of a thread's heap. A fixed threshold keeps large blocks on their own pages and heaps
// trimmed at 128 KB.
#include <malloc.h>

#include "memory_release.hpp"

namespace image_conv::detail {

void return_large_blocks_when_freed() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void return_freed_memory() { malloc_trim(0); }

}  // namespace image_conv::detail
