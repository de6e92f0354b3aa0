// SPDX-License-Identifier: MIT
#include "memory_limit.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <new>
#include <string>

#include "image_conv.hpp"

namespace decoder_test {
namespace {

// The process's address space now, from /proc/self/statm (its first field, in pages).
std::size_t address_space_bytes() {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t peak_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

std::string outcome_of(const std::function<void()>& work) {
  try {
    work();
    return "no error";
  } catch (const image_conv::Error& error) {
    return error.what();
  } catch (const std::bad_alloc& error) {
    return std::string("std::bad_alloc: ") + error.what();
  } catch (const std::exception& error) {
    return std::string("another exception: ") + error.what();
  }
}

}  // namespace

bool memory_limits_testable() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

LimitedRun run_with_memory_limit(std::size_t extra_bytes, const std::function<void()>& work, unsigned cpu_seconds) {
  int channel[2];
  if (pipe(channel) != 0) return {"no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    // Sent back: the peak's growth on the first line, then the outcome.
    close(channel[0]);
    const rlimit limit{address_space_bytes() + extra_bytes, RLIM_INFINITY};
    // Processor time, not the clock's: a busy machine makes the work wait, not take longer.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const rlimit cpu_limit{static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + cpu_seconds),
                           RLIM_INFINITY};
    const std::size_t peak_before = peak_resident_bytes();
    const bool limited = setrlimit(RLIMIT_AS, &limit) == 0 && (cpu_seconds == 0 || setrlimit(RLIMIT_CPU, &cpu_limit) == 0);
    const std::string outcome = limited ? outcome_of(work) : "setrlimit failed";
    const std::string report = std::to_string(peak_resident_bytes() - peak_before) + "\n" + outcome;
    const ssize_t written = write(channel[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(channel[1]);
  std::string report;
  char buffer[512];
  for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, count);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    return {"took more than " + std::to_string(cpu_seconds) + " s of processor time"};
  }
  if (WIFSIGNALED(status)) return {"killed by signal " + std::to_string(WTERMSIG(status))};
  const std::size_t line_end = report.find('\n');
  if (line_end == std::string::npos) return {"no report from the child"};
  return {report.substr(line_end + 1), std::stoull(report.substr(0, line_end))};
}

}  // namespace decoder_test
