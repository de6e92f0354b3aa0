// SPDX-License-Identifier: MIT
// Running a decode in a child process whose address space is capped, so that a test can show
// that a hostile file is refused within bounded memory, and that running out of memory is
// reported as an error like any other, without the test process itself being at risk.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace decoder_test {

// Whether address-space limits can be tested here: not under AddressSanitizer, whose shadow
// memory alone exceeds any useful limit.
bool memory_limits_testable();

struct LimitedRun {
  // The text of the image_conv::Error that the work threw, "no error", or what else went
  // wrong ("std::bad_alloc: ...", "killed by signal N").
  std::string outcome;
  // How far the child's peak resident memory rose while it worked.
  std::size_t peak_growth_bytes = 0;
};

// Forks; the child caps its address space at what it uses now plus `extra_bytes`, and,
// where `cpu_seconds` is not 0, its processor time at that many seconds (beyond which the
// outcome is "took more than N s of processor time"), runs `work`, and reports back.
LimitedRun run_with_memory_limit(std::size_t extra_bytes, const std::function<void()>& work,
                                 unsigned cpu_seconds = 0);

}  // namespace decoder_test
