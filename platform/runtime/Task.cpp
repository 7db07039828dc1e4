#include "platform/runtime/Task.h"

#include <algorithm>

namespace Kesh {

bool TaskScheduler::runOne() {
  if (idle()) return false;
  scheduled_.begin()->second->runNow();
  return true;
}

void TaskScheduler::runPass() {
  const Selto::Ptr<TaskScheduler> keepAlive(this);
  const auto fromBeforeThisPass = [last = tickets_](const auto& entry) { return entry.first.second <= last; };
  while (true) {
    const auto next = std::ranges::find_if(scheduled_, fromBeforeThisPass);
    if (next == scheduled_.end()) return;
    next->second->runNow();
  }
}

Selto::Ptr<TaskSchedulerRoot> TaskSchedulerRoot::findOrCreateScheduler() {
  static const auto root = Selto::make<TaskSchedulerRoot>();
  return root;
}

Task::Run::Run(Task& task) : task_(&task), outermost_(!task.taskCurrentlyRunning()) {
  if (outermost_) task.runningSince_ = Vek::System::currentTime();
}

Task::Run::~Run() {
  if (outermost_) task_->runningSince_.reset();
}

Task::Task(Selto::Ptr<TaskScheduler> scheduler, TaskPriority priority, Selto::String name)
    : taskScheduler_(std::move(scheduler)), taskName_(std::move(name)), taskPriority_(priority) {
  VEK_ASSERT(taskScheduler());
}

Task::~Task() { leaveSchedule(); }

void Task::scheduleTask() {
  if (place_) return;
  TaskScheduler& scheduler = *taskScheduler_;
  place_.emplace(taskPriority(), ++scheduler.tickets_);
  scheduler.scheduled_.emplace(*place_, this);
  if (scheduler.alarm_.deadline() == Selto::never) scheduler.alarm_.deadlineIs(Vek::System::currentTime());
}

void Task::stopTask() { leaveSchedule(); }

bool Task::taskShouldYield() const {
  if (!runningSince_) return false;
  return taskScheduler_->forceYield() || Vek::System::currentTime() - *runningSince_ > taskScheduler_->timeSlice();
}

void Task::leaveSchedule() {
  if (!place_) return;
  taskScheduler_->scheduled_.erase(*std::exchange(place_, std::nullopt));
  if (taskScheduler_->idle()) taskScheduler_->alarm_.deadlineIs(Selto::never);
}

void Task::runNow() {
  const Run running(*this);
  leaveSchedule();
  run_.add(*this, 1);
}

void TimerTask::scheduleTaskIn(Selto::Duration delay) {
  Task::stopTask();
  alarm_.deadlineIs(Vek::System::currentTime() + delay);
}

void TimerTask::stopTask() {
  alarm_.deadlineIs(Selto::never);
  Task::stopTask();
}

}  // namespace Kesh
