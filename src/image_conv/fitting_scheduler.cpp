// SPDX-License-Identifier: MIT
#include "fitting_scheduler.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "decode.hpp"
#include "file_handles.hpp"
#include "fit.hpp"
#include "image_conv.hpp"
#include "memory_release.hpp"
#include "picture_formats.hpp"
#include "system_files.hpp"

namespace image_conv {

namespace detail {

namespace {

// What every fitting holds whatever the picture's size: the decoder's own structures (libjpeg's
// tables, libpng's state, ISA-L's inflate state of 87 KB with its window and the PNG decoder's
// 64 KB read buffer, a stdio buffer), the fitting's accumulators and filter weights, and room
// for ancillary chunks libpng reads.
constexpr std::size_t FIXED_BYTES = std::size_t{1} << 20;

}  // namespace

std::size_t fitting_memory_estimate(const std::string& path) {
  try {
    InputFile file = open_input_file(path);
    const PictureFormat* format = readable_format(identify_stream(file.get(), path));
    if (format == nullptr) return FIXED_BYTES;
    const DecodingNeeds needs = format->decoding_needs(file.get(), path);
    return FIXED_BYTES + needs.decoder_bytes + fitting_bytes(needs.stored, needs.channels, needs.order);
  } catch (const Error&) {
    // The fitting reports why the file cannot be read, and fails before it holds much.
    return FIXED_BYTES;
  }
}

// One call of run(): its pictures, and what became of them.
struct FittingScheduler::Run {
  std::span<const std::size_t> estimates;
  const std::function<void(std::size_t)>& fit;
  AfterFailure after_failure;
  std::vector<std::exception_ptr> errors;
  std::size_t next = 0;      // the next picture to start
  std::size_t finished = 0;  // fitted, failed or left out
};

FittingScheduler::FittingScheduler(unsigned threads, std::size_t memory_budget) : memory_budget_(memory_budget) {
  // What the budget bounds is then what the process holds, during a run and after it.
  return_large_blocks_when_freed();
  try {
    while (workers_.size() + 1 < threads) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads only make fitting slower: the caller of run() fits as well.
  }
}

FittingScheduler::~FittingScheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

bool FittingScheduler::can_start() const {
  if (waiting_.empty()) return false;
  const Run& run = *waiting_.front();
  return fitting_ == 0 || memory_in_use_ + run.estimates[run.next] <= memory_budget_;
}

void FittingScheduler::fit_next(std::unique_lock<std::mutex>& lock) {
  Run& run = *waiting_.front();
  const std::size_t i = run.next++;
  if (run.next == run.estimates.size()) waiting_.pop_front();
  const std::size_t estimate = run.estimates[i];
  memory_in_use_ += estimate;
  ++fitting_;
  std::exception_ptr error;
  lock.unlock();
  try {
    run.fit(i);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  memory_in_use_ -= estimate;
  --fitting_;
  ++run.finished;
  if (error) {
    run.errors[i] = error;
    // Every picture before this one has been started and will be finished.
    if (run.after_failure == AfterFailure::leave_the_rest && run.next < run.estimates.size()) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &run));
      run.finished += run.estimates.size() - run.next;
      run.next = run.estimates.size();
    }
  }
  changed_.notify_all();
}

void FittingScheduler::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || can_start(); });
    if (stopping_) return;
    fit_next(lock);
  }
}

std::vector<std::exception_ptr> FittingScheduler::run(std::span<const std::size_t> estimates,
                                                      const std::function<void(std::size_t)>& fit,
                                                      AfterFailure after_failure) {
  if (estimates.empty()) return {};
  Run run{estimates, fit, after_failure, std::vector<std::exception_ptr>(estimates.size())};
  std::unique_lock lock(mutex_);
  waiting_.push_back(&run);
  changed_.notify_all();
  // The caller fits its own pictures too, when theirs are next; it leaves others' to the workers.
  for (;;) {
    changed_.wait(lock, [&] {
      return run.finished == estimates.size() || (can_start() && waiting_.front() == &run);
    });
    if (run.finished == estimates.size()) break;
    fit_next(lock);
  }
  lock.unlock();
  // What the run's pictures held is free now: a window with nothing left to fit keeps none of
  // it, not even the small blocks' pages amid its heaps.
  return_freed_memory();
  return std::move(run.errors);
}

FittingScheduler& fitting_scheduler() {
  static FittingScheduler scheduler(std::max(1u, std::thread::hardware_concurrency()), FITTING_MEMORY_BUDGET);
  return scheduler;
}

std::vector<std::exception_ptr> fit_files(const std::vector<std::string>& paths,
                                          const std::function<void(std::size_t)>& fit, AfterFailure after_failure) {
  std::vector<std::size_t> estimates;
  estimates.reserve(paths.size());
  for (const std::string& path : paths) estimates.push_back(fitting_memory_estimate(path));
  return fitting_scheduler().run(estimates, fit, after_failure);
}

}  // namespace detail

std::vector<PreviewOutcome> fitForPreviews(const std::vector<std::string>& paths) {
  std::vector<PreviewOutcome> outcomes(paths.size());
  const std::vector<std::exception_ptr> errors = detail::fit_files(
      paths, [&](std::size_t i) { outcomes[i].picture = fitForPreview(paths[i]); },
      detail::AfterFailure::fit_the_rest);
  for (std::size_t i = 0; i < paths.size(); ++i) outcomes[i].error = errors[i];
  return outcomes;
}

}  // namespace image_conv
