/*
 * Runs a converter's start by testing a set of flags again at each event. A scan that ends a pass
 * raises its flag and so wakes the outputs waiting for that stream. Once every stream has ended
 * the first pass, such a wake-up opens the second one, and after that the same test leads to
 * reconciliation. An output that becomes ready wakes those waiting for it, and the last one makes
 * the converter ready. All this may happen inside `start`, nested in the calls that raise the
 * flags.
 */
#include "varediz/dataflow/engine/Converter.h"

#include <algorithm>

#include "varediz/dataflow/engine/Input.h"
#include "varediz/dataflow/engine/Output.h"
#include "varediz/dataflow/engine/Pipeline.h"

namespace PolicyMap::Dataflow {

Converter::Converter(std::string_view name, std::string_view facility, const Qox::SmControl& control)
    : name_(name),
      quorControl_(control),
      traceHandle_(Vek::TraceHandle::named(control.traceFacility.empty() ? facility : control.traceFacility.view())),
      synchronous_(control.syncMode == Qox::SyncMode::synchronous) {
  DATAFLOW_TRACE(8, "");
  if (!synchronous_ && !scheduler()) quorControl_.scheduler = Kesh::TaskSchedulerRoot::findOrCreateScheduler();
}

// Defined here because the header only declares `Scan` and `Output`, and their owning pointers
// need the complete types to delete them.
Converter::~Converter() = default;

void Converter::adopt(Output* output) { outputs_.emplace_back(output); }

void Converter::start(Program program) {
  for (Source& source : program.sources) scans_.push_back(std::make_unique<Scan>(*this, std::move(source)));
  flagOrder_ = scansOf(program.flagOrder);
  deletionOrder_ = scansOf(program.deletionOrder);

  for (const auto& output : outputs_) output->start();
  DATAFLOW_TRACE(9, "create local SMs");
  DATAFLOW_TRACE(9, "create non-public arg SMs");
  for (const auto& scan : scans_) scan->start();
  DATAFLOW_TRACE(9, "initialized");
  // Flags raised by the scans above had no effect, since `handleInputReady` returns until this is
  // set. The call below makes up for those wake-ups, and without it a start whose scans never
  // yield would stop here.
  initialized_ = true;
  handleOutputs();
}

void Converter::doDeleteAll() {
  // Pipelines run inside the loop, and the last outside reference to the converter may go
  // meanwhile.
  const Selto::Ptr<Converter> keepAlive(this);
  for (Scan* scan : deletionOrder_) scan->input().doDeleteAll();
}

Selto::Ptr<Kesh::Task> Converter::makeTask(Selto::String name) const {
  return Selto::make<Kesh::Task>(scheduler(), priority(), std::move(name));
}

Scan& Converter::scanOf(std::string_view stream) const {
  const auto scan = std::ranges::find(scans_, stream, &Scan::stream);
  VEK_ASSERT_MSG(scan != scans_.end(), "{} has no stream {}", name_, stream);
  return **scan;
}

std::vector<Scan*> Converter::scansOf(const Names& streams) const {
  // A stream missing from `flagOrder_` would be neither tested nor cleared between the passes, so
  // an order has to match the sources in number. `scanOf` fails on an unknown name.
  VEK_ASSERT(streams.empty() || streams.size() == scans_.size());
  std::vector<Scan*> scans;
  for (size_t i = 0; i < scans_.size(); ++i) scans.push_back(streams.empty() ? scans_[i].get() : &scanOf(streams[i]));
  return scans;
}

bool Converter::outputReady(std::string_view name) const {
  const auto output = std::ranges::find(outputs_, name, &Output::name);
  VEK_ASSERT_MSG(output != outputs_.end(), "{} has no output {}", name_, name);
  return (*output)->ready();
}

void Converter::handleInitialScanDone() {
  for (const Scan* scan : flagOrder_) {
    if (scan->flag()) continue;
    DATAFLOW_TRACE(9, " {} scan is false", scan->stream());
    return;
  }
  DATAFLOW_TRACE(9, "Initial scan done for child SMs. Now scanning with events triggered.");
  // From here on, an input that has only finished the first pass counts as incomplete again, which
  // is what lets `doInputScan` below start the second one.
  initialScanDone_ = true;
  // All flags fall before any scan restarts. A scan may finish at once, and an output that also
  // waits for another stream would otherwise take that stream's old flag for the end of its second
  // pass.
  for (Scan* scan : flagOrder_) scan->flagIs(false);
  for (const auto& scan : scans_) scan->doInputScan();
  idle_ = true;
  handleOutputs();
}

void Converter::handleOutputReady(const Output& output) {
  // An output reports here once, when it becomes ready, so this turns true with the last of them
  // and `handleReady` runs a single time.
  ready_ = std::ranges::all_of(outputs_, &Output::ready);
  if (ready_ && !zombie()) handleReady();
  handleOutputsAwaiting(output.name());
}

void Converter::handleOutputs() {
  for (const auto& output : outputs_) output->handleInputReady();
}

// Only these may run. While the flags are cleared for the second pass, another output could still find its own flags
// set, and would reconcile before anything has been written.
void Converter::handleOutputsAwaiting(std::string_view streamOrOutput) {
  for (const auto& output : outputs_) {
    if (!zombie() && output->awaits(streamOrOutput)) output->handleInputReady();
  }
}

void Converter::handleNotificationSwitch(bool active) {
  if (!active) return;
  for (const auto& scan : scans_) scan->resume();
  for (const auto& output : outputs_) output->resume();
}

Output::Output(Converter& converter, std::string_view name, Names streams)
    : converter_(converter), name_(name), streams_(std::move(streams)) {}

bool Output::awaits(std::string_view streamOrOutput) const {
  return std::ranges::count(streams_, streamOrOutput) > 0 || std::ranges::count(outputs_, streamOrOutput) > 0;
}

// May be called at any time and any number of times, because it relies on the current flags and
// not on who called.
void Output::handleInputReady() {
  if (!converter_.initialized()) return;
  DATAFLOW_TRACE(9, "");
  if (ready_) {
    DATAFLOW_TRACE(9, " already ready, not reconciling.");
    return;
  }
  if (!std::ranges::all_of(streams_, [&](auto stream) { return converter_.scanOf(stream).flag(); })) return;
  // Other streams may still be in their first pass, so `handleInitialScanDone` tests them all and
  // returns if one is not done.
  if (!converter_.initialScanDone()) return converter_.handleInitialScanDone();
  if (!std::ranges::all_of(outputs_, [&](auto output) { return converter_.outputReady(output); })) return;

  DATAFLOW_TRACE(9, "Input scans for {}Output complete", name_);
  // After a yield, the run of the output's task calls `handleInputReady` again, which comes back
  // to this point.
  if (!reconcile()) return;
  // Set before the report, because the outputs that are woken by it ask `outputReady` for this
  // very value.
  ready_ = true;
  converter_.handleOutputReady(*this);
}

ReconciledOutput::ReconciledOutput(Converter& converter, std::string_view name, Names streams, bool reconciling)
    : Output(converter, name, std::move(streams)), reconciling_(reconciling) {}

void ReconciledOutput::start() {
  if (!converter().synchronous()) {
    task_ = converter().makeTask(Selto::format("{}-{}OutputTask", converter().name_, name()));
    runWatch_ = Selto::subscribeFor(&converter(), task_, Kesh::Task::runField, [this] { handleInputReady(); });
  }
  DATAFLOW_TRACE(9, "Reconciling {}Output: {:}", name(), reconciling_);
}

void ReconciledOutput::resume() {
  if (interrupted_) task_->scheduleTask();
}

// While `visited_` is 0 this is false, so that a call of `reconcile` can make progress. Outside
// the task's own run it turns true after the first counted entry, which moves the rest into the
// task. Without a task it is always false.
bool ReconciledOutput::shouldYield() const {
  return task_ && visited_ > 0 && (!task_->taskCurrentlyRunning() || task_->taskShouldYield());
}

void ReconciledOutput::countEntry(bool deleted) {
  ++visited_;
  if (deleted) ++deleted_;
}

void ReconciledOutput::traceDone() const {
  DATAFLOW_TRACE(9, "Deletion scan for reconciliation is done, last task run processed {} items, deleting {} items.",
                 visited_, deleted_);
}

bool ReconciledOutput::reconcile() {
  if (!reconciling_) return true;
  visited_ = deleted_ = 0;
  interrupted_ = !walk();
  if (task_) task_->taskWorkCountInc(visited_);
  if (interrupted_) {
    DATAFLOW_TRACE(9, "Yielding in reconciliation processing after processing {} items, including {} deletions .",
                   visited_, deleted_);
    task_->scheduleTask();
    return false;
  }
  runWatch_ = {};
  task_ = nullptr;
  reconciling_ = false;
  // Only a finished walk may forget what the pipelines have touched, since a resumed one still
  // needs it to tell wanted entries from leftovers.
  forgetSeen();
  return true;
}

}  // namespace PolicyMap::Dataflow
