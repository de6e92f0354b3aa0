// SPDX-License-Identifier: MIT
// The C runtime's heap gives every block of more than 512 KB its own pages (VirtualAlloc) and
// releases them when the block is freed: large picture buffers go back to the system by
// themselves. _heapmin releases what is left free of the smaller blocks' pages.
#include <malloc.h>

#include "memory_release.hpp"

namespace image_conv::detail {

void return_large_blocks_when_freed() {}

void return_freed_memory() { _heapmin(); }

}  // namespace image_conv::detail
