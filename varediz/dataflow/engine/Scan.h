#pragma once

#include <cstddef>

#include "varediz/dataflow/engine/Converter.h"

namespace PolicyMap::Dataflow {

/// Drives one source through the two passes. It has what the tree of inputs under that source shares: the task, the
/// in-reactor mark and the stream's scan flag. The converter owns it.
class Scan {
 public:
  /// While one exists the scan does not yield, so that a change has had its whole effect when its setter returns.
  class InReactor {
   public:
    explicit InReactor(Scan& scan) : scan_(scan), before_(std::exchange(scan.inReactor_, true)) {}
    InReactor(const InReactor&) = delete;
    ~InReactor() { scan_.inReactor_ = before_; }

   private:
    Scan& scan_;
    const bool before_;
  };

  Scan(Converter& converter, Source source);
  ~Scan();

  std::string_view stream() const { return source_.stream; }
  bool optional() const { return source_.optional; }
  Input& input() const { return *source_.input; }

  /// Whether the current pass has been through the stream. A change is told to the outputs that wait for it.
  bool flag() const { return flag_; }
  void flagIs(bool flag);

  /// Makes the task, and begins the first pass.
  void start();
  /// Goes on with the current pass: in the task if it has been needed before, or else at once.
  void doInputScan();
  /// Makes up for a run of the task that fell while notifications were off.
  void resume();

  bool shouldYield() const { return task_ && !inReactor_ && task_->taskShouldYield(); }
  void continueInTask(size_t workDone, size_t workPending);
  void finishPass();

 private:
  const Vek::TraceHandle& traceHandle() const { return converter_.traceHandle(); }
  void scanAtOnce();

  Converter& converter_;
  const Source source_;
  Selto::Ptr<Kesh::Task> task_;
  Selto::Watch runWatch_;
  bool inReactor_ = false;
  bool flag_ = false;
};

}  // namespace PolicyMap::Dataflow
