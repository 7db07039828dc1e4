#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "varediz/dataflow/engine/Scan.h"

namespace PolicyMap::Dataflow {

/// Watches one attribute of one entity for one stream, and scans it once in each pass.
///
/// A source's input is the top of a tree, whose other inputs are children made by a ChildrenInput. All subscribe on the
/// converter's behalf, so they follow its switches and keep it alive while they handle a change. None reaches a
/// pipeline during the first pass.
class Input : public Selto::Node {
 public:
  std::string_view name() const { return name_; }
  const Selto::Node* entity() const { return entity_.get(); }

  void attachAsTop(Scan& scan) { scan_ = &scan; }
  void attachAsChild(Scan& scan, Selto::String smKey);
  /// For a child that its parent has let go: it hears nothing more, and stops a scan that is under way.
  void retire() { retired_ = true; }

  /// Whether the current pass has been through this input.
  bool inputScanComplete() const;
  /// Scans until that is so, or until it has to yield.
  void doInputScan();
  /// Reports everything that the entity holds as gone.
  void doDeleteAll();
  /// Takes the entity as it is now, whatever has been missed. It runs no handler.
  virtual void resynchronize() {}

 protected:
  Input(Converter& converter, std::string_view name, Selto::Ptr<const Selto::Node> entity);

  const Vek::TraceHandle& traceHandle() const { return converter_.traceHandle(); }
  bool pipelinesRun() const { return converter_.initialScanDone(); }
  Scan& scan() const { return *scan_; }
  bool retired() const { return retired_; }
  bool suspended() const { return state_ == Qox::ScanState::suspended; }

  /// Subscribes a `handler` that takes `Arguments`. It runs in the reactor bracket, and this input outlives it.
  template <class... Arguments, class EntityPointer, class Field, class Handler>
  Selto::Watch reactTo(const EntityPointer& entity, Field field, Handler handler) {
    return Selto::subscribeFor(&converter_, entity, field, [this, handler](Arguments... arguments) {
      if (retired_) return;
      const Selto::Ptr<Input> keepAlive(this);
      const Scan::InReactor inReactor(*scan_);
      handler(arguments...);
    });
  }

  /// One of these ends each run of `scanEntity`.
  void suspend(std::string_view reason, size_t count, size_t total);
  void complete(std::string_view childEnding);

  /// The end of the line that the top of a tree traces when it is complete.
  static constexpr std::string_view topEnding = "scan, and parent scan, complete.";

 private:
  virtual bool hasMembers() const { return false; }
  virtual void scanEntity() = 0;
  virtual void emitDeletions() = 0;
  void finishPass(std::string_view ending);

  Converter& converter_;
  const std::string_view name_;
  const Selto::Ptr<const Selto::Node> entity_;
  Scan* scan_ = nullptr;
  Selto::String smKey_;
  Qox::ScanState state_ = Qox::ScanState::notStarted;
  bool isChild_ = false;
  bool retired_ = false;
};

/// Tells a pipeline of something that has no members of its own: an attribute, a collection as a whole, or a constant.
class ValueInput : public Input {
 public:
  /// What is called on each occasion. Any may be left out.
  struct Handlers {
    std::function<void()> scan;
    std::function<void()> change;
    std::function<void()> deleteAll;
    /// Has a child trace its completion as the top of a tree does.
    bool completesLikeTop = false;
  };

  template <class Entity, class Field>
  ValueInput(Converter& converter, std::string_view name, const Selto::Ptr<Entity>& entity, Field field,
             Handlers handlers)
      : Input(converter, name, entity), handlers_(std::move(handlers)) {
    watch_ = reactTo(entity, field, [this] { handleChange(); });
  }
  /// A constant: `scan` is called once, in the second pass.
  ValueInput(Converter& converter, std::string_view name, std::function<void()> scan);

 protected:
  virtual void handleChange() { emit(handlers_.change); }

 private:
  /// Stands in for the entity of a constant.
  struct Constant : Selto::Node {};

  void scanEntity() override;
  void emitDeletions() override { emit(handlers_.deleteAll); }
  void emit(const std::function<void()>& handler) const;

  const Handlers handlers_;
  Selto::Watch watch_;
};

}  // namespace PolicyMap::Dataflow
