// SPDX-License-Identifier: MIT
// Linux: the affinity mask (sched_getaffinity), then the CPU quota of the process's cgroup
// v2 and of every cgroup above it (cpu.max, "QUOTA PERIOD" or "max PERIOD").
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "usable_cpus.hpp"

namespace image_conv::detail {
namespace {

unsigned affinity_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// Where the cgroup v2 hierarchy is mounted: /sys/fs/cgroup on a unified system,
// /sys/fs/cgroup/unified on a hybrid one; empty where there is none.
std::filesystem::path cgroup2_mount_point() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    // "ID PARENT MAJOR:MINOR ROOT MOUNT_POINT OPTIONS... - TYPE SOURCE SUPER_OPTIONS"
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos || line.compare(separator + 3, 8, "cgroup2 ") != 0) continue;
    std::istringstream fields(line);
    std::string field, mount_point;
    fields >> field >> field >> field >> field >> mount_point;
    return mount_point;
  }
  return {};
}

// The process's cgroup v2 path, from the "0::/PATH" line of /proc/self/cgroup.
std::string own_cgroup() {
  std::ifstream cgroups("/proc/self/cgroup");
  std::string line;
  while (std::getline(cgroups, line)) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return {};
}

// The fewest whole CPUs that the quotas of the cgroup and its ancestors allow, rounded up (a
// quota of 1.5 CPUs keeps two threads busy part of the time); the largest unsigned where none
// is set.
unsigned quota_cpu_count() {
  unsigned fewest = std::numeric_limits<unsigned>::max();
  const std::filesystem::path mount_point = cgroup2_mount_point();
  const std::string cgroup = own_cgroup();
  if (mount_point.empty() || cgroup.empty()) return fewest;
  std::filesystem::path folder = mount_point / std::filesystem::path(cgroup).relative_path();
  for (;;) {
    std::ifstream cpu_max(folder / "cpu.max");
    std::string quota;
    double period = 0;
    if (cpu_max >> quota >> period && quota != "max" && period > 0) {
      try {
        const double cpus = std::ceil(std::stod(quota) / period);
        fewest = std::min(fewest, static_cast<unsigned>(std::clamp(cpus, 1.0, 4096.0)));
      } catch (const std::exception&) {
        // A quota that is no number sets no limit.
      }
    }
    if (folder == mount_point || !folder.has_relative_path()) break;
    folder = folder.parent_path();
  }
  return fewest;
}

}  // namespace

unsigned usable_cpu_count() { return std::max(1u, std::min(affinity_cpu_count(), quota_cpu_count())); }

}  // namespace image_conv::detail
