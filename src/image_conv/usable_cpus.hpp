// SPDX-License-Identifier: MIT
// How many CPUs this process may keep busy, for sizing the fitting's threads: not the
// machine's cores, but those its affinity mask allows (taskset, a desktop's CPU pinning) and,
// on Linux, no more than its cgroup's CPU quota (a container's --cpus, systemd's CPUQuota).
// One source per platform (usable_cpus_posix.cpp, usable_cpus_windows.cpp), chosen in CMake.
#pragma once

namespace image_conv::detail {

// At least 1; where the system does not say, the machine's hardware threads.
unsigned usable_cpu_count();

}  // namespace image_conv::detail
