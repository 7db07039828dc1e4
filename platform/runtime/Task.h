#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "platform/runtime/Entity.h"
#include "platform/runtime/EventLoop.h"

namespace Kesh {

/// Lower numbers run first.
SELTO_ENUM(TaskPriority, normal = 3);

class Task;

/// Runs tasks from the event loop: in each pass those that were scheduled before it, by priority and then in turn.
class TaskScheduler : public Selto::Node {
 public:
  /// How long a task runs before it is asked to yield.
  SELTO_VALUE(timeSlice, Selto::silent, Selto::Duration, 0.01);
  /// For tests: asks every running task to yield at every chance.
  SELTO_VALUE(forceYield, Selto::silent, bool);

  bool idle() const { return scheduled_.empty(); }
  /// Runs the next task without the event loop. False when there is none.
  bool runOne();

 private:
  friend class Task;
  using Place = std::pair<TaskPriority, uint64_t>;

  void runPass();

  std::map<Place, Task*> scheduled_;
  uint64_t tickets_ = 0;
  Vek::Alarm alarm_{[this] { runPass(); }};
};

class TaskSchedulerRoot : public TaskScheduler {
 public:
  /// The process-wide scheduler.
  static Selto::Ptr<TaskSchedulerRoot> findOrCreateScheduler();
};

/// Deferred work that takes turns with the rest of the agent. To do the work, watch `runField`. A task may be released
/// in its own run, and one that was released never runs.
class Task : public Selto::Node {
 public:
  /// While one exists the task counts as running, and has a time slice. With it an owner does some of the task's work
  /// at once, and can still be asked to yield. It publishes nothing, and leaves the task's schedule as it is.
  class Run {
   public:
    explicit Run(Task& task);
    Run(const Run&) = delete;
    ~Run();

   private:
    const Selto::Ptr<Task> task_;
    const bool outermost_;
  };

  Task(Selto::Ptr<TaskScheduler> scheduler, TaskPriority priority, Selto::String name);
  ~Task() override;

  SELTO_FIXED(taskScheduler, Selto::Ptr<TaskScheduler>);
  SELTO_FIXED(taskName, Selto::String);
  /// Takes effect when the task is next scheduled.
  SELTO_VALUE(taskPriority, Selto::silent, TaskPriority);
  /// How often the scheduler has run the task. Its change is the run notification.
  SELTO_READABLE(run, 132, uint64_t);
  /// What the task reports of the work that it has done, and of the work that is left.
  SELTO_COUNTER(taskWorkCount, Selto::silent, uint64_t);
  SELTO_VALUE(taskWorkPending, Selto::silent, uint32_t);

  /// Runs the task soon, and once, however often this is called until then.
  void scheduleTask();
  virtual void stopTask();
  virtual bool taskScheduled() const { return place_.has_value(); }
  bool taskCurrentlyRunning() const { return runningSince_.has_value(); }
  /// False outside a run.
  bool taskShouldYield() const;

 private:
  friend class TaskScheduler;

  void leaveSchedule();
  void runNow();

  std::optional<TaskScheduler::Place> place_;
  std::optional<Selto::Time> runningSince_;
};

/// A task that can be scheduled for later.
class TimerTask : public Task {
 public:
  using Task::Task;

  /// Replaces any earlier schedule.
  void scheduleTaskIn(Selto::Duration delay);
  void stopTask() override;
  bool taskScheduled() const override { return alarm_.deadline() != Selto::never || Task::taskScheduled(); }

 private:
  Vek::Alarm alarm_{[this] { scheduleTask(); }};
};

}  // namespace Kesh
