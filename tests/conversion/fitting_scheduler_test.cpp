// SPDX-License-Identifier: MIT
// The fitting scheduler: pictures on every thread it has, admitted under one memory budget
// shared by every caller, outcomes in list order; and fitForPreviews on top of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fitting_scheduler.hpp"
#include "fixtures.hpp"
#include "image_conv.hpp"

namespace image_conv::detail {
namespace {

using namespace std::chrono_literals;

// What the pictures being fitted at once held together, by their estimates, at its most,
// and how many were fitted at once at most.
class Occupancy {
 public:
  void enter(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    in_use_ += bytes;
    ++fitting_;
    most_in_use_ = std::max(most_in_use_, in_use_);
    most_fitting_ = std::max(most_fitting_, fitting_);
  }
  void leave(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    in_use_ -= bytes;
    --fitting_;
  }
  std::size_t most_in_use() const { return most_in_use_; }
  int most_fitting() const { return most_fitting_; }

 private:
  std::mutex mutex_;
  std::size_t in_use_ = 0;
  std::size_t most_in_use_ = 0;
  int fitting_ = 0;
  int most_fitting_ = 0;
};

struct BudgetCase {
  const char* name;
  std::size_t budget;
  std::vector<std::size_t> estimates;
  int most_at_once;  // what the budget allows at most, with 8 threads
};

void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

class SchedulerBudget : public testing::TestWithParam<BudgetCase> {};

// Each picture takes long enough for the others to be admitted beside it if the budget let
// them; the estimates of the pictures being fitted at once never exceed the budget.
TEST_P(SchedulerBudget, PicturesAtOnceStayWithinTheBudget) {
  const BudgetCase& c = GetParam();
  FittingScheduler scheduler(8, c.budget);
  Occupancy occupancy;
  const auto errors = scheduler.run(
      c.estimates,
      [&](std::size_t i) {
        occupancy.enter(c.estimates[i]);
        std::this_thread::sleep_for(5ms);
        occupancy.leave(c.estimates[i]);
      },
      AfterFailure::fit_the_rest);
  EXPECT_EQ(errors.size(), c.estimates.size());
  EXPECT_LE(occupancy.most_fitting(), c.most_at_once);
  const std::size_t largest = *std::max_element(c.estimates.begin(), c.estimates.end());
  EXPECT_LE(occupancy.most_in_use(), std::max(c.budget, largest));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerBudget,
    testing::Values(BudgetCase{"OneAtATime", 100, {60, 60, 60, 60}, 1},
                    BudgetCase{"ThreeAtATime", 100, std::vector<std::size_t>(12, 30), 3},
                    BudgetCase{"MoreThanTheBudgetAlone", 100, {10, 10, 150, 10, 10, 150, 10}, 2},
                    BudgetCase{"BudgetExactlyFilled", 100, std::vector<std::size_t>(10, 25), 4},
                    BudgetCase{"ThreadsBeforeBudget", 1000, std::vector<std::size_t>(20, 1), 8}));

// A picture that alone needs more than the budget is fitted alone: none beside it.
TEST(Scheduler, APictureOverTheBudgetIsFittedAlone) {
  FittingScheduler scheduler(8, 100);
  const std::vector<std::size_t> estimates = {10, 10, 10, 150, 10, 10, 10};
  std::atomic<int> fitting{0};
  std::atomic<bool> beside_the_large_one{false};
  scheduler.run(
      estimates,
      [&](std::size_t i) {
        ++fitting;
        for (int k = 0; k < 5; ++k) {
          if (estimates[i] == 150 && fitting > 1) beside_the_large_one = true;
          std::this_thread::sleep_for(2ms);
        }
        --fitting;
      },
      AfterFailure::fit_the_rest);
  EXPECT_FALSE(beside_the_large_one);
}

// With room in the budget every thread fits at once: each picture waits until all the
// threads' pictures have begun, which happens only if they run side by side.
TEST(Scheduler, FitsOnEveryThread) {
  constexpr int threads = 6;
  FittingScheduler scheduler(threads, 1000);
  std::mutex mutex;
  std::condition_variable all_begun;
  int begun = 0;
  bool side_by_side = true;
  scheduler.run(
      std::vector<std::size_t>(threads, 10),
      [&](std::size_t) {
        std::unique_lock lock(mutex);
        ++begun;
        all_begun.notify_all();
        if (!all_begun.wait_for(lock, 10s, [&] { return begun == threads; })) side_by_side = false;
      },
      AfterFailure::fit_the_rest);
  EXPECT_TRUE(side_by_side);
}

// Two callers at once share the one budget: together they never exceed it.
TEST(Scheduler, CallersShareOneBudget) {
  FittingScheduler scheduler(8, 100);
  Occupancy occupancy;
  const std::vector<std::size_t> estimates(10, 40);
  const auto fit = [&](std::size_t i) {
    occupancy.enter(estimates[i]);
    std::this_thread::sleep_for(3ms);
    occupancy.leave(estimates[i]);
  };
  {
    std::jthread other([&] { scheduler.run(estimates, fit, AfterFailure::fit_the_rest); });
    scheduler.run(estimates, fit, AfterFailure::fit_the_rest);
  }
  EXPECT_LE(occupancy.most_in_use(), 100u);
  EXPECT_LE(occupancy.most_fitting(), 2);
}

// Outcomes by index: with fit_the_rest every picture is fitted and each failure kept; with
// leave_the_rest every picture before the first failure is still fitted, on any thread count.
// The same with costs that start the pictures in another order than the list's.
TEST(Scheduler, OutcomesInListOrder) {
  constexpr std::size_t count = 40;
  std::vector<std::uint64_t> rising(count);
  std::vector<std::uint64_t> shuffled(count);
  for (std::size_t i = 0; i < count; ++i) {
    rising[i] = i;
    shuffled[i] = (i * 17) % count;
  }
  for (const auto& [costs_name, costs] : {std::pair{"list order", std::vector<std::uint64_t>{}},
                                          std::pair{"costs rising", rising}, std::pair{"costs shuffled", shuffled}}) {
  for (const unsigned threads : {1u, 3u, 16u}) {
    for (const AfterFailure after : {AfterFailure::fit_the_rest, AfterFailure::leave_the_rest}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << costs_name << ", "
                                      << (after == AfterFailure::fit_the_rest ? "fit the rest" : "leave the rest"));
      FittingScheduler scheduler(threads, 1000);
      std::vector<int> fitted(count, 0);
      const auto errors = scheduler.run(
          std::vector<std::size_t>(count, 1),
          [&](std::size_t i) {
            // Later pictures are quicker, so they finish while earlier ones still run.
            std::this_thread::sleep_for(std::chrono::microseconds(40 * (count - i)));
            ++fitted[i];
            if (i % 10 == 7) throw std::runtime_error("picture " + std::to_string(i));
          },
          after, costs);
      ASSERT_EQ(errors.size(), count);
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_LE(fitted[i], 1) << "picture " << i << " fitted twice";
        const bool must_be_fitted = after == AfterFailure::fit_the_rest || i <= 7;
        if (must_be_fitted) {
          EXPECT_EQ(fitted[i], 1) << "picture " << i;
        }
        if (fitted[i] == 1 && i % 10 == 7) {
          ASSERT_TRUE(errors[i]) << "picture " << i;
          try {
            std::rethrow_exception(errors[i]);
          } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "picture " + std::to_string(i));
          }
        } else {
          EXPECT_FALSE(errors[i]) << "picture " << i;
        }
      }
    }
  }
  }
}

// The costliest picture starts first, then the next costliest, equal costs in list order;
// when one fails with leave_the_rest, the cheaper ones before it in the list are still
// fitted and only those after it are left out.
TEST(Scheduler, CostliestFirst) {
  const std::vector<std::uint64_t> costs = {5, 1, 5, 9, 0, 7};
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "picture 3 fails" : "none fails");
    FittingScheduler scheduler(1, 1000);  // the caller alone: one picture after another
    std::vector<std::size_t> started;
    const auto errors = scheduler.run(
        std::vector<std::size_t>(costs.size(), 1),
        [&](std::size_t i) {
          started.push_back(i);
          if (fails && i == 3) throw std::runtime_error("picture 3");
        },
        AfterFailure::leave_the_rest, costs);
    const std::vector<std::size_t> expected =
        fails ? std::vector<std::size_t>{3, 0, 2, 1} : std::vector<std::size_t>{3, 5, 0, 2, 1, 4};
    EXPECT_EQ(started, expected);
    EXPECT_EQ(errors[3] != nullptr, fails);
  }
}

// A picture whose fitting does not end in time (a read that stalls) is given up with a reason
// naming its file, the others go on, and a new thread takes the place of the one left to it:
// with one thread only, the next run still fits. With leave_the_rest it counts as a failure.
TEST(Scheduler, APictureThatDoesNotEndInTimeIsGivenUp) {
  FittingScheduler scheduler(1, 1000, 2s);
  std::mutex mutex;
  std::condition_variable released_changed;
  bool released = false;
  // Owned by the calls, which outlive the run that gives one up.
  auto fitted = std::make_shared<std::vector<std::atomic<int>>>(4);
  const auto fit = [&, fitted](std::size_t i) {
    if (i == 1) {
      std::unique_lock lock(mutex);
      released_changed.wait(lock, [&] { return released; });
    }
    ++(*fitted)[i];
  };
  const std::vector<std::string> names = {"a.png", "stuck.png", "c.png", "d.png"};
  for (const AfterFailure after : {AfterFailure::fit_the_rest, AfterFailure::leave_the_rest}) {
    for (auto& count : *fitted) count = 0;
    const auto errors = scheduler.run(std::vector<std::size_t>(4, 1), fit, after, {}, names);
    ASSERT_EQ(errors.size(), 4u);
    ASSERT_TRUE(errors[1]);
    try {
      std::rethrow_exception(errors[1]);
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), "cannot read stuck.png: reading it did not finish within 2 s");
    }
    EXPECT_EQ((*fitted)[0], 1);
    EXPECT_EQ((*fitted)[1], 0);
    const int later = after == AfterFailure::fit_the_rest ? 1 : 0;
    for (std::size_t i : {2u, 3u}) {
      EXPECT_FALSE(errors[i]);
      EXPECT_EQ((*fitted)[i], later) << "picture " << i;
    }
  }
  const auto errors = scheduler.run(std::vector<std::size_t>(2, 1), [](std::size_t) {}, AfterFailure::fit_the_rest);
  EXPECT_FALSE(errors[0] || errors[1]);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  released_changed.notify_all();
  // The scheduler's end waits for the threads it left to the stuck pictures.
}

TEST(Scheduler, EmptyRunReturnsAtOnce) {
  FittingScheduler scheduler(4, 100);
  EXPECT_TRUE(scheduler.run({}, [](std::size_t) { FAIL(); }, AfterFailure::leave_the_rest).empty());
}

// Several previews at once: each outcome as fitForPreview gives it, the failures in place.
TEST(Previews, OutcomesAsOneByOne) {
  fixtures::ScratchFolder scratch;
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    paths.push_back((scratch / std::string("p").append(std::to_string(i)).append(".png")).string());
    if (i % 7 == 3) continue;  // missing
    fixtures::write_png(paths.back(), fixtures::textured(70 + 13 * i, 60 + 5 * i, i % 2 == 0 ? 3 : 4, i));
  }
  paths.push_back((scratch / "exact.png").string());
  fixtures::write_png(paths.back(), fixtures::textured(64, 64, 4, 99));

  const std::vector<PreviewOutcome> outcomes = fitForPreviews(paths);
  ASSERT_EQ(outcomes.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    try {
      const PreviewPicture alone = fitForPreview(paths[i]);
      EXPECT_FALSE(outcomes[i].error);
      EXPECT_EQ(outcomes[i].picture.pixels, alone.pixels);
    } catch (const Error& alone) {
      ASSERT_TRUE(outcomes[i].error);
      try {
        std::rethrow_exception(outcomes[i].error);
      } catch (const Error& error) {
        EXPECT_STREQ(error.what(), alone.what());
      }
    }
  }
  EXPECT_TRUE(fitForPreviews(std::vector<std::string>{}).empty());
}

}  // namespace
}  // namespace image_conv::detail
