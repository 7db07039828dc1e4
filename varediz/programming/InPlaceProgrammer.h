#pragma once

#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "varediz/programming/PolicyProgrammer.h"
#include "varediz/programming/ProgrammedPolicy.h"
#include "varediz/types/ProgramStep.h"
#include "varediz/types/RulePriorityData.h"

namespace PolicyMap {

class PolicyMapSmCommonData;

/// Turns the rules that the hardware holds into new ones, without taking the policy out.
///
/// The new rules are cut into stretches, here one for each class. A stretch that the old rules had too, with the same
/// length and the same actions, is moved; any other is added. The helper hears of them in ascending priority, and the
/// policy's step queue gives it an order in which to carry them out.
///
/// That order is safe as long as the moved stretches keep their order among themselves. One that moves up, or stays,
/// can land only on earlier stretches, so it follows them. One that moves down, or is added, can land on later ones, so
/// it is held back until a stretch that does not move down shows that the way is clear. What was held back then goes
/// last to first, each step making room for the next.
///
/// With asynchronous add-rule the run may pause between two stretches.
class InPlaceProgrammer : public PolicyProgrammer {
 public:
  /// `policyMapSm` is not kept alive, and must outlive the run.
  InPlaceProgrammer(Selto::Ptr<PolicyMapGlobalData> globalCommonData,
                    Selto::Ptr<PolicyMapSmCommonData> policyCommonData, Selto::Ptr<RulePriorityData> oldRules,
                    Selto::Ptr<RulePriorityData> newRules, ClassMapMatchOption option,
                    const ProgrammedPolicy& policyMapSm);
  ~InPlaceProgrammer() override;

  SELTO_FIXED(policyCommonData, Selto::Ptr<PolicyMapSmCommonData>);
  /// Each stretch that is moved leaves its in-place ranges.
  SELTO_FIXED(oldRules, Selto::Ptr<RulePriorityData>);
  /// Gets its ranges and class actions just before the commit, for the next run to compare with.
  SELTO_FIXED(newRules, Selto::Ptr<RulePriorityData>);
  SELTO_FIXED(option, ClassMapMatchOption);
  SELTO_VALUE(ruleQueueInitialized, Selto::silent, bool);
  /// How many stretches have been taken up.
  SELTO_COUNTER(ruleQueuePosition, Selto::silent, uint32_t);

  ProgrammingResult programPolicy() override;

 protected:
  struct Stretch {
    InPlaceKey key;
    RulePriorityRange range;
  };

  /// Fills `ruleQueue_`, and `newRuleColl_` if counter request identifiers are to be kept.
  virtual void createRuleQueue();

  std::vector<Stretch> ruleQueue_;
  /// The rules that keep the counter request identifiers they have.
  boost::unordered_flat_set<RuleKey, Selto::Hash> newRuleColl_;

 private:
  void initialize();
  void createClassQueue();
  void checkAndDelRuleToCounterReqIdColl();

  bool exhausted() const { return ruleQueuePosition() >= ruleQueue_.size(); }
  Selto::String programStretch(const Stretch& stretch, bool mayMove);
  void assignCounterReqId(const RuleSet& ruleSet);
  Selto::String move(const Stretch& stretch, RulePriorityRange oldRange);
  Selto::String add(const Stretch& stretch);
  void releasePendingSteps();

  ProgrammingResult yield(bool asyncAddRuleEnabled);
  ProgrammingResult finish();
  ProgrammingResult fail(const Selto::String& error);
  void recordStretches();

  const ProgrammedPolicy& policyMapSm_;
  /// Keyed by class name. A class whose rules are not contiguous has several.
  std::vector<Stretch> classQueue_;
  /// The steps that are held back, as a stack.
  std::vector<ProgramStep> pendingSteps_;
};

Selto::Ptr<InPlaceProgrammer> inPlaceProgrammerFactory(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                                       const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                                                       const Selto::Ptr<RulePriorityData>& oldRules,
                                                       const Selto::Ptr<RulePriorityData>& newRules,
                                                       ClassMapMatchOption option, const ProgrammedPolicy& policyMapSm);

}  // namespace PolicyMap
