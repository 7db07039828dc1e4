#pragma once

#include "platform/runtime/Entity.h"
#include "platform/runtime/Time.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

class PolicyMapGlobalData;
class RuleSet;

/// How one slice of a programming run has ended.
struct ProgrammingResult {
  Selto::String error{};
  /// The run has paused, and needs another slice.
  bool inProgress = false;

  static ProgrammingResult resultError(Selto::String error) { return {std::move(error), false}; }
  static ProgrammingResult resultInProgress() { return {{}, true}; }
  static ProgrammingResult resultComplete() { return {}; }

  /// False only of a run that is complete.
  explicit operator bool() const { return *this != resultComplete(); }

  SELTO_FIELDS(ProgrammingResult, error, inProgress);
};

/// One programming run: it pushes the recorded rules of one policy and match option through the hardware helper, and
/// commits them. The policy's state machine owns it, and cancels the run by letting it go.
class PolicyProgrammer : public Selto::Node {
 public:
  explicit PolicyProgrammer(Selto::Ptr<PolicyMapGlobalData> globalCommonData);

  SELTO_FIXED(globalCommonData, Selto::Ptr<PolicyMapGlobalData>);

  /// Runs one slice. Call it again only while the result is in progress. An error has also been recorded as the
  /// option's `programmingError`.
  virtual ProgrammingResult programPolicy();

  /// Whether a slice that has lasted this long should give the event loop back.
  bool shouldYield(Selto::Duration elapsed) const;

 protected:
  /// The key of the rule's counter request identifier.
  static RuleKey counterKeyOf(const RuleSet& ruleSet);
};

}  // namespace PolicyMap
