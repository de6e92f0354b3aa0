// SPDX-License-Identifier: MIT
// The one place where pictures are fitted on several threads, for every caller in the
// process (the converter and the window's intake alike): as many threads as the process has
// CPUs, and one memory budget under which each picture is admitted, estimated from its
// file's header before anything is decoded. However many cores, callers and pictures there
// are, the pictures being fitted at once are estimated to hold no more than the budget
// together; a picture that alone needs more is fitted alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace image_conv::detail {

// What the pictures being fitted at once may hold together: a progressive 24-megapixel
// photo (73 MB of coefficients) beside a dozen others, so that a window of some 35 MB stays
// within 128 MB while it fits a drop of camera photos. Two progressive photos of 16
// megapixels or more are fitted one after the other.
inline constexpr std::size_t FITTING_MEMORY_BUDGET = std::size_t{88} << 20;

// The bytes that fitting the file at `path` holds at its peak, from its header alone as its
// format's decoder reads it (the table of formats): the decoders' row buffers, a progressive
// or multi-scan JPEG's whole coefficient buffer, the fitting's row composited over black of a
// picture with alpha, the box sums that an interlaced PNG's fitting keeps until its last
// pass, and a fixed part. A file that cannot be read or is no PNG, JPEG or BMP gets the small
// fixed part: its fitting fails early. Throws nothing but std::bad_alloc.
std::size_t fitting_memory_estimate(const std::string& path);

// What fitting a file will take, from its header alone: its memory (as
// fitting_memory_estimate) and roughly its time (DecodingNeeds::decoding_nanoseconds).
struct FittingEstimate {
  std::size_t bytes = 0;
  std::uint64_t nanoseconds = 0;
};
FittingEstimate fitting_estimate(const std::string& path);

// What becomes of the pictures of a run that have not been started when one fails.
enum class AfterFailure {
  fit_the_rest,   // every picture is fitted: each outcome is wanted
  leave_the_rest  // only the first failure counts: the pictures not yet started are left out
};

class FittingScheduler {
 public:
  // `threads` threads fit at once: the caller of run() and threads - 1 workers.
  FittingScheduler(unsigned threads, std::size_t memory_budget);
  FittingScheduler(const FittingScheduler&) = delete;
  FittingScheduler& operator=(const FittingScheduler&) = delete;
  ~FittingScheduler();

  // Calls fit(i) for every i below estimates.size() and waits for them all. Pictures start
  // after those of earlier runs, in the order of i or, given `costs` (one for each, in any
  // unit), the costliest first (equal ones in the order of i), so that the longest picture
  // does not start last and keep the others' threads idle at the end; each once the pictures
  // being fitted with it are estimated (estimates[i], in bytes) to hold at most the budget,
  // or when it would be alone. Answers what each call threw, by i, null where it returned or
  // was left out. After a failure with leave_the_rest every picture before the failing one
  // in the order of i has still been fitted, so the first error in the answer is that of the
  // first failing picture. Safe to call from several threads at once; fit must not call run().
  std::vector<std::exception_ptr> run(std::span<const std::size_t> estimates,
                                      const std::function<void(std::size_t)>& fit, AfterFailure after_failure,
                                      std::span<const std::uint64_t> costs = {});

 private:
  struct Run;

  bool can_start() const;
  // Starts the next picture of the first waiting run, fits it with the lock released and
  // records its outcome; called with can_start() true.
  void fit_next(std::unique_lock<std::mutex>& lock);
  void work();

  const std::size_t memory_budget_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Run*> waiting_;     // runs with pictures not yet started, oldest first
  std::size_t memory_in_use_ = 0;  // the estimates of the pictures being fitted
  std::size_t fitting_ = 0;        // how many pictures are being fitted
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

// The process's scheduler: one thread per CPU the process may use (usable_cpus.hpp),
// FITTING_MEMORY_BUDGET.
FittingScheduler& fitting_scheduler();

// Estimates the memory and time of each file of `paths` and runs fit(i) for each on
// fitting_scheduler(), the costliest first; answers as FittingScheduler::run does.
std::vector<std::exception_ptr> fit_files(const std::vector<std::string>& paths,
                                          const std::function<void(std::size_t)>& fit, AfterFailure after_failure);

}  // namespace image_conv::detail
