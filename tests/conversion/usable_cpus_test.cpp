// SPDX-License-Identifier: MIT
// The fitting's threads follow the CPUs the process may use, not the machine's: a child
// process limited to one CPU, then to two (as taskset limits it), counts that many CPUs,
// and its scheduler starts that many threads in all (the caller's own and the workers).
// (A CPU quota cannot be set without privileges; bench/README.md says how to try one.)
#include <dirent.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fitting_scheduler.hpp"
#include "usable_cpus.hpp"

namespace image_conv::detail {
namespace {

int thread_count() {
  int threads = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (const dirent* entry = readdir(tasks)) threads += entry->d_name[0] != '.';
  closedir(tasks);
  return threads;
}

constexpr const char* CHILD_CPUS = "TESSOLAN_TEST_USABLE_CPUS";

// In the fresh process that the test starts under a mask of `cpus` CPUs, whose scheduler is
// made only here: the count and the threads both follow the mask.
void check_under_the_mask(int cpus) {
  EXPECT_EQ(usable_cpu_count(), static_cast<unsigned>(cpus));
  const int before = thread_count();
  fitting_scheduler();
  // One worker per CPU: the caller of run() only waits and watches the time.
  EXPECT_EQ(thread_count() - before, cpus) << "one worker per CPU";
}

TEST(UsableCpus, ThreadsFollowTheAffinityMask) {
  if (const char* cpus = std::getenv(CHILD_CPUS)) return check_under_the_mask(std::atoi(cpus));
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "this process may use one CPU only";
  for (const int cpus : {1, 2}) {
    SCOPED_TRACE(testing::Message() << cpus << " CPUs");
    cpu_set_t limited;
    CPU_ZERO(&limited);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &limited);
        ++taken;
      }
    }
    const std::string count = std::to_string(cpus);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // As taskset does: the mask first, then a fresh program under it, this test alone.
      if (sched_setaffinity(0, sizeof limited, &limited) != 0) _exit(126);
      setenv(CHILD_CPUS, count.c_str(), 1);
      execl("/proc/self/exe", "conversion_test", "--gtest_filter=UsableCpus.ThreadsFollowTheAffinityMask", nullptr);
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are above";
  }
}

}  // namespace
}  // namespace image_conv::detail
