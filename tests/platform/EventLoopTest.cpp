/*
 * Exercises the event loop, its alarms, timers and tasks, the clock and a number allocator, mostly
 * on simulated time that a test moves forward by hand. The fixture keeps the stepped clock and an
 * active owner for the timers. Callbacks append a letter to one shared string, so a single
 * comparison checks both which of them ran and in what order. Arming or scheduling runs nothing by
 * itself: a callback runs only while the test drives the loop.
 */
#include "platform/runtime/EventLoop.h"

#include <gmock/gmock.h>

#include "platform/runtime/NumAllocator.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/Timer.h"

namespace Vek {
namespace {

using System::currentTime;

void expectStrictlyLaterReadings() {
  Selto::Time last = 0;
  for (int i = 0; i < 10'000; ++i) {
    const Selto::Time now = currentTime();
    // std::exchange hands back the previous reading while storing the new one, so each reading is
    // compared with the one just before it, and two equal readings fail as well.
    ASSERT_GT(now, std::exchange(last, now));
  }
}

TEST(Clock, IsStrictlyLaterAtEveryReadingAcrossSteppedAndRealTime) {
  expectStrictlyLaterReadings();
  Selto::Time stepped = 0;
  {
    const SteppedClock clock;
    expectStrictlyLaterReadings();
    clock.advance(3600);
    stepped = currentTime();
  }
  bool fired = false;
  Alarm alarm([&] { fired = true; });
  // If readings fell back by the 3600 once the stepped clock is gone, this deadline would be that
  // far off instead of just ahead, and run() would wait for it.
  alarm.deadlineIs(stepped + 0.001);
  EventLoop::run();
  EXPECT_TRUE(fired);
}

class Loop : public testing::Test {
 protected:
  const SteppedClock clock;
  const Selto::Ptr<Reactor> owner = makeActive<Reactor>();
  std::string fired;
};

TEST_F(Loop, ATimerThatKeepsArmingItselfStarvesNobody) {
  Timer busy(*owner, [&] {
    fired += "b";
    // A minimum time of 0 has already passed, so the timer is due again as soon as it has fired.
    busy.timeMinIs(0);
  });
  Timer other(*owner, [&] { fired += "o"; });
  busy.arm();
  other.arm();
  EXPECT_EQ(fired, "");
  // The three passes give "bo", "b" and "b". The result is false because the busy timer is still
  // armed when the passes are used up.
  EXPECT_FALSE(EventLoop::runUntilIdle(3));
  EXPECT_EQ(fired, "bobb");

  other.arm(300);
  EventLoop::runFor(301);
  EXPECT_FALSE(other.armed());
}

TEST_F(Loop, TimersFireByDeadlineAndMayBeStoppedOrDestroyedMidPass) {
  std::optional<Timer> first, second, third;
  first.emplace(*owner, [&] {
    // The callback destroys the timer that is running it and still uses its captures afterwards,
    // so the callback has to outlive its Timer until it returns.
    first.reset();
    second.reset();
    fired += "1";
  });
  second.emplace(*owner, [&] { fired += "2"; });
  third.emplace(*owner, [&] { fired += "3"; });
  // Armed in reverse, so that firing in the order 1, 2, 3 can come only from the deadlines.
  third->arm(3);
  second->arm(2);
  first->arm(1);
  EXPECT_EQ(EventLoop::nextDeadline(), first->timeMin());

  // At 5 all three timers are due in the same pass, yet the second must not fire once the first
  // has destroyed it.
  clock.advance(5);
  EventLoop::runDue();
  EXPECT_EQ(fired, "13");
  EXPECT_EQ(EventLoop::nextDeadline(), Selto::never);
}

TEST_F(Loop, ATimerWaitsWhileItsOwnerIsSwitchedOff) {
  Timer timer(*owner, [&] { fired += "t"; });
  timer.arm(1);
  owner->hasNotificationActiveIs(false);
  // The deadline at 1 passes while the owner is off. The firing is held back, not lost: runDue()
  // delivers it later without any further step of the clock.
  EventLoop::runFor(2);
  EXPECT_EQ(fired, "");
  owner->hasNotificationActiveIs(true);
  EventLoop::runDue();
  EXPECT_EQ(fired, "t");
}

TEST_F(Loop, TasksCoalesceAndAReleasedOneNeverRuns) {
  const auto scheduler = Selto::make<Kesh::TaskScheduler>();
  const auto makeTask = [&] { return Selto::make<Kesh::Task>(scheduler, Kesh::TaskPriority::normal, "task"); };
  auto once = makeTask(), suicidal = makeTask(), victim = makeTask();
  const auto a = Selto::subscribe(once, Kesh::Task::runField, [&] { fired += "o"; });
  const auto b = Selto::subscribe(suicidal, Kesh::Task::runField, [&] {
    suicidal->scheduleTask();
    // Drops the task that is running, although it has just been scheduled again, and the one still
    // queued behind it. Neither may run after this.
    suicidal = victim = nullptr;
    fired += "s";
  });
  const auto c = Selto::subscribe(victim, Kesh::Task::runField, [&] { fired += "v"; });
  for (Kesh::Task* task : {once.get(), suicidal.get(), victim.get(), once.get()}) task->scheduleTask();

  EXPECT_EQ(fired, "");
  EXPECT_TRUE(EventLoop::runUntilIdle());
  EXPECT_EQ(fired, "os");
}

TEST_F(Loop, ATimerTaskReleasedInItsOwnRunIsNotRunAgain) {
  const auto scheduler = Selto::make<Kesh::TaskScheduler>();
  auto task = Selto::make<Kesh::TimerTask>(scheduler, Kesh::TaskPriority::normal, "task");
  const auto watch = Selto::subscribe(task, Kesh::Task::runField, [&] {
    // Leaves both a timed and an immediate run pending when the task is released; the idle
    // scheduler and the absent deadline show that both went with it.
    task->scheduleTaskIn(1);
    task->scheduleTask();
    task = nullptr;
    fired += "r";
  });
  task->scheduleTaskIn(1);
  EventLoop::runFor(5);
  EXPECT_EQ(fired, "r");
  EXPECT_TRUE(scheduler->idle());
  EXPECT_EQ(EventLoop::nextDeadline(), Selto::never);
}

TEST_F(Loop, ATimerTaskRunsWhenDueAndYieldsOnlyAfterItsSlice) {
  const auto scheduler = Selto::make<Kesh::TaskScheduler>();
  const auto task = Selto::make<Kesh::TimerTask>(scheduler, Kesh::TaskPriority::normal, "task");
  const auto watch = Selto::subscribe(task, Kesh::Task::runField, [&] {
    // The slice is still fresh here, giving "n"; one step of the clock uses it up, giving "y".
    fired += task->taskShouldYield() ? "y" : "n";
    clock.advance(1);
    fired += task->taskShouldYield() ? "y" : "n";
  });
  task->scheduleTaskIn(10);
  EventLoop::runFor(9);
  EXPECT_TRUE(task->taskScheduled());
  EventLoop::runFor(2);
  EXPECT_EQ(fired, "ny");

  scheduler->forceYieldIs(true);
  {
    // A forced yield counts only while a run is in progress, which this object stands for until
    // its scope ends.
    const Kesh::Task::Run atOnce(*task);
    EXPECT_TRUE(task->taskShouldYield());
  }
  EXPECT_FALSE(task->taskShouldYield());
  task->scheduleTaskIn(1);
  task->stopTask();
  EventLoop::runFor(2);
  EXPECT_EQ(fired, "ny");
}

TEST(NumAllocator, HoldsAReleasedNumberDown) {
  const Vek::SteppedClock clock;
  const auto allocator =
      Vek::makeActive<Kesh::NumAllocator>(Selto::make<Kesh::NumAllocatorConfig>(5, 6, 10),
                                          Selto::make<Kesh::NumAllocatorStatus>(), Selto::make<Vek::Clock>());
  EXPECT_EQ(allocator->getNumber(), 5);
  EXPECT_EQ(allocator->getNumber(), 6);
  allocator->releaseNumber(6);
  // The second release of 6 must not disturb the hold-down. With a hold time of 10 the number is
  // still withheld after 9 and free after 11.
  allocator->releaseNumber(6);
  Vek::EventLoop::runFor(9);
  EXPECT_TRUE(allocator->status()->exhausted());
  EXPECT_EQ(allocator->getNumber(), std::nullopt);

  Vek::EventLoop::runFor(2);
  EXPECT_FALSE(allocator->status()->exhausted());
  EXPECT_EQ(allocator->getNumber(), 6);
  EXPECT_TRUE(allocator->holdDownPool().isEmpty());
}

}  // namespace
}  // namespace Vek
