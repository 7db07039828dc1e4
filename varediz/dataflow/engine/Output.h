#pragma once

#include <cstddef>

#include "varediz/dataflow/engine/Converter.h"

namespace PolicyMap::Dataflow {

/// A collection that a converter writes. It becomes ready once the second pass has been through its streams, and the
/// other outputs that it waits for are ready. One of this class must start empty, or be emptied by a pipeline.
class Output {
 public:
  Output(Converter& converter, std::string_view name, Names streams);
  Output(const Output&) = delete;
  virtual ~Output() = default;

  std::string_view name() const { return name_; }
  bool ready() const { return ready_; }

  void awaitOutputs(Names outputs) { outputs_ = std::move(outputs); }
  bool awaits(std::string_view streamOrOutput) const;

  /// Called before the first pass.
  virtual void start() {}
  /// Makes up for a run of the task that fell while notifications were off.
  virtual void resume() {}
  /// Takes the start as far as it can go now. It is harmless at any time.
  void handleInputReady();

 protected:
  Converter& converter() const { return converter_; }
  const Vek::TraceHandle& traceHandle() const { return converter_.traceHandle(); }

 private:
  /// False if it has yielded.
  virtual bool reconcile() { return true; }

  Converter& converter_;
  const std::string_view name_;
  const Names streams_;
  Names outputs_;
  bool ready_ = false;
};

/// An output that may hold entries of an earlier run, which a walk in its own task deletes. See KeyedOutput.
class ReconciledOutput : public Output {
 public:
  /// `reconciling` says whether there is anything to look for.
  ReconciledOutput(Converter& converter, std::string_view name, Names streams, bool reconciling);

  void start() override;
  void resume() override;

  /// For the walk to call at the end of its work.
  void traceDone() const;

 protected:
  bool reconciling() const { return reconciling_; }
  /// Outside its task, a walk handles one entry and leaves the rest to the task.
  bool shouldYield() const;
  void countEntry(bool deleted);

 private:
  bool reconcile() override;
  /// Goes on where it stopped. False if it has yielded.
  virtual bool walk() = 0;
  virtual void forgetSeen() = 0;

  Selto::Ptr<Kesh::Task> task_;
  Selto::Watch runWatch_;
  bool reconciling_;
  bool interrupted_ = false;
  /// Of the current run.
  size_t visited_ = 0;
  size_t deleted_ = 0;
};

}  // namespace PolicyMap::Dataflow
