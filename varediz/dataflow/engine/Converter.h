#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/runtime/Reactor.h"
#include "platform/runtime/SmControl.h"

namespace Vek {
class TraceHandle;
}

namespace PolicyMap::Dataflow {

class Input;
class Output;
class Scan;
template <class... Keys>
class KeyedOutput;
template <class Value>
class ClaimedOutput;
template <class Entity, class Key>
class PerEntityOutput;

/// Streams and outputs go by the names that they have in traces.
using Names = std::vector<std::string_view>;

/// An input, and the stream that it feeds.
struct Source {
  /// The number in the name of the scan's task.
  int scanIndex = 0;
  std::string_view stream{};
  Selto::Ptr<Input> input{};
  /// Whether the input's entity may be null.
  bool optional = false;
};

struct Program {
  /// In the order in which they are scanned.
  std::vector<Source> sources{};
  /// The order in which the streams' scan flags are tested and cleared, unless it is that of the sources.
  Names flagOrder{};
  /// The order in which `doDeleteAll` visits the streams, unless it is that of the sources.
  Names deletionOrder{};
};

/// The base of the state machines that keep output collections equal to a function of their inputs.
///
/// A converter starts in three stages, each of which gives the event loop back whenever the scheduler asks. A first
/// pass over the inputs only subscribes to every nested entity. A second pass hands each member to the pipelines, which
/// are the derived class's methods; from its start on they also get every change as it happens, so it does not matter
/// on which side of a suspended scan a change falls. Last, each output whose streams have been scanned is reconciled:
/// what the pipelines have not touched is left over from an earlier run, and is deleted. So a restart never removes an
/// entry that is still wanted, not even briefly.
///
/// Changes made while notifications are off are not replayed, but an interrupted start goes on once they are on again.
/// Destruction writes nothing.
class Converter : public Vek::Reactor {
 public:
  ~Converter() override;

  const Qox::SmControl& quorControl() const { return quorControl_; }
  /// The mode, the facility and the tasks remain those of the start.
  void quorControlIs(Qox::SmControl control) { quorControl_ = std::move(control); }
  void rlHandleIs(Ringlog::TraceHandle* handle) { quorControl_.rlHandleIs(handle); }
  Selto::Ptr<Kesh::TaskScheduler> scheduler() const { return quorControl_.scheduler; }
  Kesh::TaskPriority priority() const { return quorControl_.priority; }
  bool synchronous() const { return synchronous_; }
  const Vek::TraceHandle& traceHandle() const { return traceHandle_; }

  bool initialized() const { return initialized_; }
  /// The first pass is over, and the pipelines run.
  bool initialScanDone() const { return initialScanDone_; }
  /// Every output is written and reconciled. It never falls again.
  bool ready() const { return ready_; }
  bool idle() const { return ready_ && (synchronous_ || idle_); }

  /// Tells the pipelines that everything in the inputs is gone. Fatal if an input has changed unnoticed.
  void doDeleteAll();

 protected:
  /// `name` goes into the names of tasks. `facility` is traced to unless `control` names another.
  Converter(std::string_view name, std::string_view facility, const Qox::SmControl& control);

  /// Outputs are handled in the order in which they are added, which is before `start`.
  template <class Kind, class... Args>
  Kind* addOutput(std::string_view name, Names streams, Args&&... arguments) {
    auto* const output = new Kind(*this, name, std::move(streams), std::forward<Args>(arguments)...);
    adopt(output);
    return output;
  }

  /// The last step of a derived constructor. Unless a scan yields, the pipelines have run when it returns.
  void start(Program program);

  /// Called when `ready` has risen.
  virtual void handleReady() {}

 private:
  friend class Output;
  friend class ReconciledOutput;
  friend class Scan;

  void adopt(Output* output);
  Selto::Ptr<Kesh::Task> makeTask(Selto::String name) const;
  Scan& scanOf(std::string_view stream) const;
  std::vector<Scan*> scansOf(const Names& streams) const;
  bool outputReady(std::string_view name) const;

  void handleInitialScanDone();
  void handleOutputReady(const Output& output);
  void handleOutputs();
  void handleOutputsAwaiting(std::string_view streamOrOutput);
  void handleNotificationSwitch(bool active) override;

  const std::string_view name_;
  Qox::SmControl quorControl_;
  const Vek::TraceHandle& traceHandle_;
  const bool synchronous_;

  std::vector<std::unique_ptr<Output>> outputs_;
  std::vector<std::unique_ptr<Scan>> scans_;
  std::vector<Scan*> flagOrder_;
  std::vector<Scan*> deletionOrder_;

  bool initialized_ = false;
  bool initialScanDone_ = false;
  bool idle_ = false;
  bool ready_ = false;
};

}  // namespace PolicyMap::Dataflow
