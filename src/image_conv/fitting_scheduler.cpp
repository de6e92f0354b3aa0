// SPDX-License-Identifier: MIT
#include "fitting_scheduler.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The header's estimate of a file identified as `format`, the stream after its signature.
FittingEstimate estimate_of(std::FILE* file, const std::string& name, const PictureFormat* format) {
  if (format == nullptr) return {FIXED_BYTES, 0};
  try {
    const DecodingNeeds needs = format->decoding_needs(file, name);
    return {FIXED_BYTES + needs.decoder_bytes + fitting_bytes(needs.stored, needs.channels, needs.order),
            needs.decoding_nanoseconds};
  } catch (const Error&) {
    // The fitting reports why the file cannot be read, and fails before it holds much.
    return {FIXED_BYTES, 0};
  }
}

std::string seconds_text(std::chrono::steady_clock::duration time) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count()) + " s";
}

}  // namespace

FittingEstimate fitting_estimate(const std::string& path) {
  try {
    return open_picture(path)->estimate;
  } catch (const Error&) {
    return {FIXED_BYTES, 0};
  }
}

std::size_t fitting_memory_estimate(const std::string& path) { return fitting_estimate(path).bytes; }

std::shared_ptr<OpenedFile> open_picture(const std::string& path) {
  auto opened = std::make_shared<OpenedFile>();
  opened->path = path;
  opened->file = open_input_file(path);
  opened->format_name = identify_stream(opened->file.get(), path);
  opened->format = readable_format(opened->format_name);
  opened->estimate = estimate_of(opened->file.get(), path, opened->format);
  return opened;
}

// One call of run(): its pictures, and what became of them.
struct FittingScheduler::Run {
  std::span<const std::size_t> estimates;
  // Shared with the threads fitting its pictures, which may outlive the run when given up.
  std::shared_ptr<const std::function<void(std::size_t)>> fit;
  AfterFailure after_failure;
  std::span<const std::string> names;
  std::vector<std::exception_ptr> errors;
  std::vector<std::size_t> order;  // the pictures in the order they start
  std::size_t next = 0;            // the next to start, in `order`
  std::size_t finished = 0;        // fitted, failed, given up or left out
};

// One thread of the scheduler, and the picture it fits.
struct FittingScheduler::Worker {
  Run* run = nullptr;  // null while it waits for a picture
  std::size_t picture = 0;
  std::chrono::steady_clock::time_point deadline;
  bool given_up = false;
  std::jthread thread;
};

FittingScheduler::FittingScheduler(unsigned threads, std::size_t memory_budget,
                                   std::chrono::steady_clock::duration time_limit)
    : memory_budget_(memory_budget), time_limit_(time_limit) {
  // What the budget bounds is then what the process holds, during a run and after it.
  return_large_blocks_when_freed();
  std::lock_guard lock(mutex_);
  try {
    while (workers_.size() < std::max(threads, 1u)) start_worker();
  } catch (const std::system_error&) {
    // Fewer threads only make fitting slower; with none at all, run() fits on its caller's.
  }
}

FittingScheduler::~FittingScheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void FittingScheduler::start_worker() {
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = std::jthread([this, &worker] { work(worker); });
  } catch (...) {
    workers_.pop_back();
    throw;
  }
}

bool FittingScheduler::can_start() const {
  if (waiting_.empty()) return false;
  const Run& run = *waiting_.front();
  return fitting_ == 0 || memory_in_use_ + run.estimates[run.order[run.next]] <= memory_budget_;
}

void FittingScheduler::finish(Run& run, std::size_t i, std::exception_ptr error) {
  ++run.finished;
  if (!error) return;
  run.errors[i] = std::move(error);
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

void FittingScheduler::work(Worker& self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || can_start(); });
    if (stopping_) return;
    Run& run = *waiting_.front();
    const std::size_t i = run.order[run.next++];
    if (run.next == run.order.size()) waiting_.pop_front();
    const std::size_t estimate = run.estimates[i];
    memory_in_use_ += estimate;
    ++fitting_;
    self.run = &run;
    self.picture = i;
    self.deadline = std::chrono::steady_clock::now() + time_limit_;
    std::shared_ptr<const std::function<void(std::size_t)>> fit = run.fit;
    // The run's caller watches the time from now on.
    changed_.notify_all();
    lock.unlock();
    std::exception_ptr error;
    try {
      (*fit)(i);
    } catch (...) {
      error = std::current_exception();
    }
    // What the call owned goes before the lock is taken again: closing its file may wait.
    fit.reset();
    lock.lock();
    memory_in_use_ -= estimate;
    changed_.notify_all();
    // Its run has its outcome already, and may have ended.
    if (self.given_up) return;
    self.run = nullptr;
    --fitting_;
    finish(run, i, std::move(error));
  }
}

std::chrono::steady_clock::time_point FittingScheduler::give_up_overdue(Run& run) {
  const auto now = std::chrono::steady_clock::now();
  auto next_deadline = std::chrono::steady_clock::time_point::max();
  for (auto worker = workers_.begin(); worker != workers_.end();) {
    const auto here = worker++;
    if (here->run != &run) continue;
    if (here->deadline > now) {
      next_deadline = std::min(next_deadline, here->deadline);
      continue;
    }
    here->given_up = true;
    --fitting_;
    const std::size_t i = here->picture;
    given_up_.splice(given_up_.end(), workers_, here);
    try {
      start_worker();
    } catch (const std::system_error&) {
      // One thread fewer; with none left, run() fits on its caller's.
    }
    const std::string name = i < run.names.size() ? run.names[i] : "picture " + std::to_string(i);
    finish(run, i, std::make_exception_ptr(
                       read_error(name, "reading it did not finish within " + seconds_text(time_limit_))));
    changed_.notify_all();
  }
  return next_deadline;
}

std::vector<std::exception_ptr> FittingScheduler::run(std::span<const std::size_t> estimates,
                                                      std::function<void(std::size_t)> fit,
                                                      AfterFailure after_failure, std::span<const std::uint64_t> costs,
                                                      std::span<const std::string> names) {
  if (estimates.empty()) return {};
  std::vector<std::size_t> order(estimates.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (costs.size() == estimates.size()) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
  }
  Run run{estimates, std::make_shared<const std::function<void(std::size_t)>>(std::move(fit)), after_failure, names,
          std::vector<std::exception_ptr>(estimates.size()), std::move(order)};
  std::unique_lock lock(mutex_);
  waiting_.push_back(&run);
  changed_.notify_all();
  // The caller only waits and watches the time: a thread stuck in a read could not give
  // itself up. Only where no thread could be started does it fit, as best it can.
  while (run.finished < estimates.size()) {
    if (workers_.empty() && can_start() && waiting_.front() == &run) {
      const std::size_t i = run.order[run.next++];
      if (run.next == run.order.size()) waiting_.pop_front();
      memory_in_use_ += estimates[i];
      ++fitting_;
      lock.unlock();
      std::exception_ptr error;
      try {
        (*run.fit)(i);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      memory_in_use_ -= estimates[i];
      --fitting_;
      finish(run, i, std::move(error));
      changed_.notify_all();
      continue;
    }
    const auto next_deadline = give_up_overdue(run);
    if (run.finished == estimates.size()) break;
    if (next_deadline == std::chrono::steady_clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, next_deadline);
    }
  }
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), &run), waiting_.end());
  lock.unlock();
  // What the run's pictures held is free now: a window with nothing left to fit keeps none of
  // it, not even the small blocks' pages amid its heaps.
  return_freed_memory();
  return std::move(run.errors);
}

FittingScheduler& fitting_scheduler() {
  static FittingScheduler& scheduler =
      *new FittingScheduler(usable_cpu_count(), FITTING_MEMORY_BUDGET);
  return scheduler;
}

std::vector<Opening> open_pictures(const std::vector<std::string>& paths) {
  // Shared with the threads, which may go on after a file is given up.
  auto openings = std::make_shared<std::vector<Opening>>(paths.size());
  const std::vector<std::size_t> estimates(paths.size(), FIXED_BYTES);
  const std::vector<std::exception_ptr> errors = fitting_scheduler().run(
      estimates, [openings, paths](std::size_t i) { (*openings)[i].file = open_picture(paths[i]); },
      AfterFailure::fit_the_rest, {}, paths);
  std::vector<Opening> outcomes(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (errors[i]) {
      outcomes[i].error = errors[i];
    } else {
      outcomes[i].file = std::move((*openings)[i].file);
    }
  }
  return outcomes;
}

std::vector<Fitting> fit_files(const std::vector<Opening>& files, AfterFailure after_failure) {
  std::vector<std::size_t> estimates;
  std::vector<std::uint64_t> costs;
  std::vector<std::string> names;
  for (const Opening& opening : files) {
    estimates.push_back(opening.file ? opening.file->estimate.bytes : FIXED_BYTES);
    costs.push_back(opening.file ? opening.file->estimate.nanoseconds : 0);
    names.push_back(opening.file ? opening.file->path : std::string());
  }
  auto fittings = std::make_shared<std::vector<Fitting>>(files.size());
  const std::vector<std::exception_ptr> errors = fitting_scheduler().run(
      estimates,
      [fittings, files](std::size_t i) {
        if (files[i].error) std::rethrow_exception(files[i].error);
        OpenedFile& opened = *files[i].file;
        if (std::fseek(opened.file.get(), 0, SEEK_SET) != 0) throw read_error(opened.path, std::strerror(errno));
        FittingSink sink;
        decode_picture(opened.file.get(), opened.path, sink);
        (*fittings)[i].picture = sink.fitted();
      },
      after_failure, costs, names);
  std::vector<Fitting> outcomes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (errors[i]) {
      outcomes[i].error = errors[i];
    } else {
      outcomes[i].picture = (*fittings)[i].picture;
    }
  }
  return outcomes;
}

std::vector<Fitting> fit_files(const std::vector<std::string>& paths, AfterFailure after_failure) {
  return fit_files(open_pictures(paths), after_failure);
}

}  // namespace detail

std::vector<PreviewOutcome> fitForPreviews(const std::vector<std::string>& paths) {
  return fitForPreviews(openPictures(paths));
}

std::vector<OpeningOutcome> openPictures(const std::vector<std::string>& paths) {
  std::vector<detail::Opening> openings = detail::open_pictures(paths);
  std::vector<OpeningOutcome> outcomes(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    outcomes[i].error = openings[i].error;
    if (openings[i].file) outcomes[i].picture = {openings[i].file->format_name, std::move(openings[i].file)};
  }
  return outcomes;
}

std::vector<PreviewOutcome> fitForPreviews(const std::vector<OpeningOutcome>& pictures) {
  std::vector<detail::Opening> openings;
  for (const OpeningOutcome& picture : pictures) openings.push_back({picture.picture.file, picture.error});
  const std::vector<detail::Fitting> fittings = detail::fit_files(openings, detail::AfterFailure::fit_the_rest);
  std::vector<PreviewOutcome> outcomes(fittings.size());
  for (std::size_t i = 0; i < fittings.size(); ++i) {
    outcomes[i].error = fittings[i].error;
    if (!fittings[i].error) {
      outcomes[i].picture = {std::vector<std::uint8_t>(fittings[i].picture.rgb.begin(), fittings[i].picture.rgb.end())};
    }
  }
  return outcomes;
}

}  // namespace image_conv
