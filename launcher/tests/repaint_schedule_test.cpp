// Repaint requests as the window's event loop sees them: what a sleep may
// last, when a sleeping loop is woken, and requests from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "main/repaint_schedule.h"

namespace pelmor {
namespace {

using namespace std::chrono_literals;
using Clock = RepaintSchedule::Clock;

struct CountingSchedule {
  std::atomic<int> wakes{0};
  RepaintSchedule schedule{[this] { ++wakes; }};
};

TEST(RepaintSchedule, WithoutRequestsTheLoopSleepsUntilAnEvent) {
  CountingSchedule s;
  const auto sleep = s.schedule.begin_sleep(Clock::now());
  EXPECT_FALSE(sleep.now);
  EXPECT_FALSE(sleep.until.has_value());
}

TEST(RepaintSchedule, RequestDuringAFrameKeepsTheLoopAwakeWithoutAWakeUp) {
  CountingSchedule s;
  s.schedule.frame_started(Clock::now());
  s.schedule.request_repaint();  // e.g. a spinner asking for the next frame
  EXPECT_TRUE(s.schedule.begin_sleep(Clock::now()).now);
  EXPECT_EQ(s.wakes, 0);

  // The next frame serves it; after that the loop may sleep again.
  s.schedule.frame_started(Clock::now());
  EXPECT_FALSE(s.schedule.begin_sleep(Clock::now()).now);
}

TEST(RepaintSchedule, TheEarliestDelayWinsAndStaysUntilAFrameAtOrAfterIt) {
  CountingSchedule s;
  const auto before = Clock::now();
  s.schedule.request_repaint_after(5s);
  s.schedule.request_repaint_after(1s);
  s.schedule.request_repaint_after(3s);
  const auto after = Clock::now();

  auto sleep = s.schedule.begin_sleep(Clock::now());
  ASSERT_FALSE(sleep.now);
  ASSERT_TRUE(sleep.until.has_value());
  EXPECT_GE(*sleep.until, before + 1s);
  EXPECT_LE(*sleep.until, after + 1s);
  s.schedule.wake_up();

  // A frame drawn early (input) does not use up the deadline.
  const auto deadline = *sleep.until;
  s.schedule.frame_started(deadline - 1ms);
  sleep = s.schedule.begin_sleep(deadline - 1ms);
  ASSERT_TRUE(sleep.until.has_value());
  EXPECT_EQ(*sleep.until, deadline);
  s.schedule.wake_up();

  // Once due, the loop must not sleep; the frame at the deadline clears it.
  EXPECT_TRUE(s.schedule.begin_sleep(deadline).now);
  s.schedule.frame_started(deadline);
  sleep = s.schedule.begin_sleep(deadline);
  EXPECT_FALSE(sleep.now);
  EXPECT_FALSE(sleep.until.has_value());
}

TEST(RepaintSchedule, DelaysAtTheEdgesOfTheRange) {
  CountingSchedule s;
  s.schedule.request_repaint_after(0ns);
  EXPECT_TRUE(s.schedule.begin_sleep(Clock::now()).now);
  s.schedule.frame_started(Clock::now());

  s.schedule.request_repaint_after(-5s);
  EXPECT_TRUE(s.schedule.begin_sleep(Clock::now()).now);
  s.schedule.frame_started(Clock::now());

  // No overflow into the past.
  s.schedule.request_repaint_after(std::chrono::nanoseconds::max());
  const auto sleep = s.schedule.begin_sleep(Clock::now());
  EXPECT_FALSE(sleep.now);
  ASSERT_TRUE(sleep.until.has_value());
  EXPECT_GT(*sleep.until, Clock::now() + 24h * 365);
}

TEST(RepaintSchedule, ASleepingLoopIsWokenOnceAndOnlyByWhatChangesItsSleep) {
  CountingSchedule s;
  s.schedule.request_repaint_after(2s);
  ASSERT_FALSE(s.schedule.begin_sleep(Clock::now()).now);

  s.schedule.request_repaint_after(10s);  // later than the deadline it sleeps to
  EXPECT_EQ(s.wakes, 0);
  s.schedule.request_repaint_after(1s);  // earlier: the sleep must be worked out again
  EXPECT_EQ(s.wakes, 1);
  s.schedule.request_repaint();  // already woken; one wake-up is enough
  EXPECT_EQ(s.wakes, 1);
  s.schedule.wake_up();

  s.schedule.request_repaint();  // awake, drawing: no wake-up needed
  EXPECT_EQ(s.wakes, 1);
  s.schedule.frame_started(Clock::now());
  ASSERT_FALSE(s.schedule.begin_sleep(Clock::now()).now);
  s.schedule.request_repaint();  // a new sleep: woken again
  EXPECT_EQ(s.wakes, 2);
}

TEST(RepaintSchedule, AfterCloseRequestsAreDroppedAndNothingIsWoken) {
  CountingSchedule s;
  ASSERT_FALSE(s.schedule.begin_sleep(Clock::now()).now);
  s.schedule.close();
  s.schedule.request_repaint();
  s.schedule.request_repaint_after(1ms);
  EXPECT_EQ(s.wakes, 0);
}

// The loop as the window runs it, with a condition variable for the
// toolkit's wait; workers on other threads ask for repaints.
TEST(RepaintSchedule, RequestsFromOtherThreadsWakeTheSleepingLoop) {
  std::mutex mutex;
  std::condition_variable cv;
  bool posted = false;
  RepaintSchedule schedule([&] {
    std::lock_guard lock(mutex);
    posted = true;
    cv.notify_one();
  });

  constexpr int ROUNDS = 50;
  std::atomic<int> round_asleep{-1};
  std::thread worker([&] {
    for (int round = 0; round < ROUNDS; ++round) {
      while (round_asleep.load() < round) std::this_thread::yield();
      if (round % 2 == 0) {
        schedule.request_repaint();
      } else {
        schedule.request_repaint_after(1ms);
      }
    }
  });

  int failed_round = -1;
  for (int round = 0; round < ROUNDS && failed_round < 0; ++round) {
    // A frame a little ahead serves whatever the previous round asked for.
    const auto frame = Clock::now() + 2ms;
    schedule.frame_started(frame);
    if (schedule.begin_sleep(frame).now) {
      failed_round = round;
      break;
    }
    round_asleep = round;
    std::unique_lock lock(mutex);
    const bool woken = cv.wait_for(lock, 10s, [&] { return posted; });
    posted = false;
    lock.unlock();
    schedule.wake_up();
    // What woke the loop is due now, or within a moment for the 1 ms delay.
    if (!woken || !schedule.begin_sleep(Clock::now() + 2ms).now) failed_round = round;
  }
  round_asleep = ROUNDS;  // lets the worker finish whatever happened
  worker.join();
  EXPECT_EQ(failed_round, -1);
}

}  // namespace
}  // namespace pelmor
