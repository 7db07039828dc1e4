/*
 * Takes the input of one stream through its two passes and raises the stream's flag at the end of
 * each. `Scan` chooses between scanning at once and going through a scheduler task, while `Input`
 * keeps the state of the scan and skips what is complete. Child inputs share the scan of the top
 * input, but only the top one schedules its task or raises its flag.
 */
#include "varediz/dataflow/engine/Input.h"

#include <optional>

#include "varediz/dataflow/engine/Pipeline.h"

namespace PolicyMap::Dataflow {

Scan::Scan(Converter& converter, Source source) : converter_(converter), source_(std::move(source)) {
  input().attachAsTop(*this);
}

Scan::~Scan() = default;

void Scan::flagIs(bool flag) {
  if (std::exchange(flag_, flag) != flag) converter_.handleOutputsAwaiting(stream());
}

void Scan::start() {
  if (!converter_.synchronous()) {
    task_ = converter_.makeTask(
        Selto::format("PolicyMap::{}-{}InputScanTask{}", converter_.name_, input().name(), source_.scanIndex));
    runWatch_ = Selto::subscribeFor(&converter_, task_, Kesh::Task::runField, [this] { input().doInputScan(); });
    scanAtOnce();
  }
  doInputScan();
}

void Scan::doInputScan() {
  DATAFLOW_TRACE(9, "");
  // Once work has been counted in the task, further scanning goes through the scheduler and not
  // through the caller's stack.
  if (task_ && task_->taskWorkCount() > 0) {
    task_->scheduleTask();
  } else {
    scanAtOnce();
  }
}

// Only a running task is asked to yield, so without the run no scan would ever get as far as its task.
void Scan::scanAtOnce() {
  std::optional<Kesh::Task::Run> run;
  if (task_) run.emplace(*task_);
  input().doInputScan();
}

void Scan::resume() {
  // Changes made while notifications were off have been missed. A member input takes over the
  // collection's present version here, or its check in `emitDeletions` would fail later.
  input().resynchronize();
  if (task_ && !input().inputScanComplete()) task_->scheduleTask();
}

void Scan::continueInTask(size_t workDone, size_t workPending) {
  task_->taskWorkCountInc(workDone);
  task_->taskWorkPendingIs(static_cast<uint32_t>(workPending));
  task_->scheduleTask();
}

void Scan::finishPass() {
  if (converter_.initialScanDone()) {
    runWatch_ = {};
    task_ = nullptr;
  }
  // Comes last because raising the flag may run the whole second pass, or reconcile outputs,
  // before it returns.
  flagIs(true);
}

Input::Input(Converter& converter, std::string_view name, Selto::Ptr<const Selto::Node> entity)
    : converter_(converter), name_(name), entity_(std::move(entity)) {}

void Input::attachAsChild(Scan& scan, Selto::String smKey) {
  scan_ = &scan;
  smKey_ = std::move(smKey);
  isChild_ = true;
}

bool Input::inputScanComplete() const {
  // The end of the first pass counts as complete only until the pipelines run. Then the same state
  // means that the second pass is still due.
  return state_ == Qox::ScanState::complete || (state_ == Qox::ScanState::initialPassComplete && !pipelinesRun());
}

void Input::doInputScan() {
  DATAFLOW_TRACE(9, "{}", smKey_);
  if (!isChild_ && hasMembers()) {
    DATAFLOW_TRACE(9, " scan complete: {} resumed: {} scan: {}", inputScanComplete(), suspended(), scan_->flag());
  }
  if (inputScanComplete()) return;
  if (entity_) return scanEntity();

  VEK_ASSERT_AS(scan_->optional(),
                "en() && \"Sm args can only be null if marked as Optional in the SM type declaration\"");
  // A null entity still ends the pass, as outputs waiting for this stream would otherwise never be
  // reconciled.
  finishPass("Null scan complete.");
}

void Input::doDeleteAll() {
  DATAFLOW_TRACE(9, "");
  emitDeletions();
}

void Input::suspend(std::string_view reason, size_t count, size_t total) {
  DATAFLOW_TRACE(8, "{} {} yielding after {} iterations ({} total items)", smKey_, reason, count, total);
  state_ = Qox::ScanState::suspended;
  // A suspended child leaves the scheduling to its parent, which finds it incomplete and suspends
  // in turn, up to the top input.
  if (!isChild_) scan_->continueInTask(count, total);
}

void Input::complete(std::string_view childEnding) { finishPass(isChild_ ? childEnding : topEnding); }

void Input::finishPass(std::string_view ending) {
  // Read, and the state set, before the flag rises. `Scan::finishPass` may run this input's second
  // pass inside the call, and a later write would overwrite its result.
  const bool initial = !pipelinesRun();
  state_ = initial ? Qox::ScanState::initialPassComplete : Qox::ScanState::complete;
  if (!isChild_) scan_->finishPass();
  DATAFLOW_TRACE(9, "{}{} {}", name_, initial ? " initial" : "", ending);
}

// The `Constant` gives the input an entity, so that `doInputScan` reaches `scanEntity` and not the
// null case.
ValueInput::ValueInput(Converter& converter, std::string_view name, std::function<void()> scan)
    : Input(converter, name, Selto::make<Constant>()), handlers_{.scan = std::move(scan)} {}

void ValueInput::scanEntity() {
  emit(handlers_.scan);
  complete(handlers_.completesLikeTop ? topEnding : "scan complete. ");
}

void ValueInput::emit(const std::function<void()>& handler) const {
  // Calls during the first pass are dropped without loss, since the second pass runs the scan
  // handler.
  if (handler && pipelinesRun()) handler();
}

}  // namespace PolicyMap::Dataflow
