// SPDX-License-Identifier: MIT
// Windows: the CPUs of the process's affinity mask (start /affinity, a job's limit).
#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "usable_cpus.hpp"

namespace image_conv::detail {

unsigned usable_cpu_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) == 0 || process_mask == 0) {
    return std::max(1u, std::thread::hardware_concurrency());
  }
  return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
}

}  // namespace image_conv::detail
