// SPDX-License-Identifier: MIT
#include "fitting_scheduler.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <utility>

#include "decode.hpp"
#include "file_handles.hpp"
#include "fit.hpp"
#include "image_conv.hpp"
#include "memory_release.hpp"
#include "picture_formats.hpp"
#include "system_files.hpp"
#include "usable_cpus.hpp"

namespace image_conv {

namespace detail {

namespace {

// What every fitting holds whatever the picture's size: the decoder's own structures (libjpeg's
// tables, libpng's state, ISA-L's inflate state of 87 KB with its window and the PNG decoder's
// 64 KB read buffer, a stdio buffer), the fitting's accumulators and filter weights, and room
// for ancillary chunks libpng reads.
constexpr std::size_t FIXED_BYTES = std::size_t{1} << 20;

}  // namespace

FittingEstimate fitting_estimate(const std::string& path) {
  try {
    InputFile file = open_input_file(path);
    const PictureFormat* format = readable_format(identify_stream(file.get(), path));
    if (format == nullptr) return {FIXED_BYTES, 0};
    const DecodingNeeds needs = format->decoding_needs(file.get(), path);
    return {FIXED_BYTES + needs.decoder_bytes + fitting_bytes(needs.stored, needs.channels, needs.order),
            needs.decoding_nanoseconds};
  } catch (const Error&) {
    // The fitting reports why the file cannot be read, and fails before it holds much.
    return {FIXED_BYTES, 0};
  }
}

std::size_t fitting_memory_estimate(const std::string& path) { return fitting_estimate(path).bytes; }

// One call of run(): its pictures, and what became of them.
struct FittingScheduler::Run {
  std::span<const std::size_t> estimates;
  const std::function<void(std::size_t)>& fit;
  AfterFailure after_failure;
  std::vector<std::exception_ptr> errors;
  std::vector<std::size_t> order;  // the pictures in the order they start
  std::size_t next = 0;            // the next to start, in `order`
  std::size_t finished = 0;        // fitted, failed or left out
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
  return fitting_ == 0 || memory_in_use_ + run.estimates[run.order[run.next]] <= memory_budget_;
}

void FittingScheduler::fit_next(std::unique_lock<std::mutex>& lock) {
  Run& run = *waiting_.front();
  const std::size_t i = run.order[run.next++];
  if (run.next == run.order.size()) waiting_.pop_front();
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
    // The pictures after this one in the list that have not started are left out; those
    // before it are still fitted.
    if (run.after_failure == AfterFailure::leave_the_rest && run.next < run.order.size()) {
      const auto left_out = std::remove_if(run.order.begin() + static_cast<std::ptrdiff_t>(run.next), run.order.end(),
                                           [&](std::size_t later) { return later > i; });
      run.finished += static_cast<std::size_t>(run.order.end() - left_out);
      run.order.erase(left_out, run.order.end());
      if (run.next == run.order.size()) waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &run));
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
                                                      AfterFailure after_failure,
                                                      std::span<const std::uint64_t> costs) {
  if (estimates.empty()) return {};
  std::vector<std::size_t> order(estimates.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (costs.size() == estimates.size()) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
  }
  Run run{estimates, fit, after_failure, std::vector<std::exception_ptr>(estimates.size()), std::move(order)};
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
  static FittingScheduler scheduler(usable_cpu_count(), FITTING_MEMORY_BUDGET);
  return scheduler;
}

std::vector<std::exception_ptr> fit_files(const std::vector<std::string>& paths,
                                          const std::function<void(std::size_t)>& fit, AfterFailure after_failure) {
  std::vector<std::size_t> estimates;
  std::vector<std::uint64_t> costs;
  estimates.reserve(paths.size());
  costs.reserve(paths.size());
  for (const std::string& path : paths) {
    const FittingEstimate estimate = fitting_estimate(path);
    estimates.push_back(estimate.bytes);
    costs.push_back(estimate.nanoseconds);
  }
  return fitting_scheduler().run(estimates, fit, after_failure, costs);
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
