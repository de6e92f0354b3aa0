// SPDX-License-Identifier: MIT
// The one place where pictures are fitted on several threads, for every caller in the
// process (the converter and the window's intake alike): as many threads as the process has
// CPUs, and one memory budget under which each picture is admitted, estimated from its
// file's header before anything is decoded. However many cores, callers and pictures there
// are, the pictures being fitted at once are estimated to hold no more than the budget
// together; a picture that alone needs more is fitted alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "file_handles.hpp"
#include "image_conv.hpp"
#include "picture_formats.hpp"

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

// How long the work on one file (opening and identifying it, or fitting it) may take before
// it is given up: a file on a network share that stops answering, or on any file system whose
// reads stall, would keep its caller waiting without end.
inline constexpr std::chrono::seconds READING_TIME_LIMIT{10};

// What becomes of the pictures of a run that have not been started when one fails.
enum class AfterFailure {
  fit_the_rest,   // every picture is fitted: each outcome is wanted
  leave_the_rest  // only the first failure counts: the pictures not yet started are left out
};

class FittingScheduler {
 public:
  // `threads` threads fit; a picture still being fitted `time_limit` after it began is given up.
  FittingScheduler(unsigned threads, std::size_t memory_budget,
                   std::chrono::steady_clock::duration time_limit = READING_TIME_LIMIT);
  FittingScheduler(const FittingScheduler&) = delete;
  FittingScheduler& operator=(const FittingScheduler&) = delete;
  // Waits for every thread, those left to given-up pictures too: a scheduler is destroyed
  // only once the fittings it gave up can end.
  ~FittingScheduler();

  // Calls fit(i) for every i below estimates.size() on the scheduler's threads and waits for
  // them all. Pictures start after those of earlier runs, in the order of i or, given `costs`
  // (one for each, in any unit), the costliest first (equal ones in the order of i), so that
  // the longest picture does not start last and keep the others' threads idle at the end;
  // each once the pictures being fitted with it are estimated (estimates[i], in bytes) to
  // hold at most the budget, or when it would be alone. Answers what each call threw, by i,
  // null where it returned or was left out. After a failure with leave_the_rest every picture
  // before the failing one in the order of i has still been fitted, so the first error in the
  // answer is that of the first failing picture. Safe to call from several threads at once;
  // fit must not call run().
  //
  // A call of fit still running after the time limit is given up: its answer is the Error
  // "cannot read <names[i]>: reading it did not finish within 10 s" (names may be left empty
  // where nothing is read), and it counts as a failure. Its thread is left to it, and a new one
  // takes its place; the memory it was admitted with stays counted until it returns. fit is
  // copied, and the copy lives until the last call of it has returned, after run() has
  // returned too where one was given up: what a call may still touch then, it must own
  // (shared_ptr captures), not borrow from the caller of run().
  std::vector<std::exception_ptr> run(std::span<const std::size_t> estimates, std::function<void(std::size_t)> fit,
                                      AfterFailure after_failure, std::span<const std::uint64_t> costs = {},
                                      std::span<const std::string> names = {});

 private:
  struct Run;
  struct Worker;

  bool can_start() const;
  void start_worker();
  // Fits one picture after another as they can start, until stopping_ or until its picture
  // is given up.
  void work(Worker& self);
  // Records the outcome of picture i of `run`: finished, or failed with `error`.
  void finish(Run& run, std::size_t i, std::exception_ptr error);
  // Gives up every picture of `run` whose time is up; answers when the next one's is.
  std::chrono::steady_clock::time_point give_up_overdue(Run& run);

  const std::size_t memory_budget_;
  const std::chrono::steady_clock::duration time_limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Run*> waiting_;     // runs with pictures not yet started, oldest first
  std::size_t memory_in_use_ = 0;  // the estimates of the pictures being fitted or given up
  std::size_t fitting_ = 0;        // how many pictures are being fitted, not counting those given up
  bool stopping_ = false;
  // Last, so that the threads are joined while everything they use is still there.
  std::list<Worker> workers_;
  std::list<Worker> given_up_;  // the threads left to given-up pictures
};

// The process's scheduler: one thread per CPU the process may use (usable_cpus.hpp),
// FITTING_MEMORY_BUDGET, READING_TIME_LIMIT.
// It is never destroyed: at the program's end a thread may still wait in a read that never
// returns, and closing the window ends the program at once.
FittingScheduler& fitting_scheduler();

// A picture file as opened for fitting: opened once, identified and its memory estimated from
// its header; the fitting reads on through the same stream.
struct OpenedFile {
  std::string path;
  InputFile file;
  std::string format_name;                // as identifyFormat names it
  const PictureFormat* format = nullptr;  // null for a format not read here
  FittingEstimate estimate;               // fitting_estimate's
};

// Opens, identifies and estimates the file at `path`; throws Error as identifyFormat does.
std::shared_ptr<OpenedFile> open_picture(const std::string& path);

// The outcome of opening or fitting one file: null `file` or `error` where it failed.
struct Opening {
  std::shared_ptr<OpenedFile> file;
  std::exception_ptr error;
};
struct Fitting {
  FittedPicture picture;
  std::exception_ptr error;
};

// open_picture for each of `paths` at once on fitting_scheduler(), each within its time limit.
std::vector<Opening> open_pictures(const std::vector<std::string>& paths);

// Fits each opened file from its start on fitting_scheduler(), the costliest first, as
// FittingScheduler::run does; a file that failed to open fails with its error in its turn.
std::vector<Fitting> fit_files(const std::vector<Opening>& files, AfterFailure after_failure);

// Opens, then fits the files of `paths`.
std::vector<Fitting> fit_files(const std::vector<std::string>& paths, AfterFailure after_failure);

}  // namespace image_conv::detail
