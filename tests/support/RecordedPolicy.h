/*
 * Turns a list of simulated classes into the records that the hardware helper and the programmers
 * read, without running state machines. Recording keeps the former rules and rebuilds the current
 * ones, starting prepares the hardware policy and picks a programmer, and programming runs it. The
 * helper, reached through the shared global data, decides by its flags which path is taken. The
 * object also serves the in-place programmers as their source of class actions.
 */
#pragma once

#include "sim/Config.h"
#include "varediz/programming/DefaultProgrammer.h"
#include "varediz/programming/InPlaceRuleProgrammer.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Testing {

/// A policy, "web" unless named, recorded by hand, for driving a hardware helper and the programmers without any state
/// machine.
class RecordedPolicy : public PolicyMap::ProgrammedPolicy {
 public:
  using Classes = std::vector<Sim::Class>;

  explicit RecordedPolicy(const Selto::Ptr<PolicyMap::PolicyMapAclHelper>& helper, Selto::String name = "web")
      : data(PolicyMap::policyMapSmCommonDataFactory({std::move(name)})) {
    global->aclHelperIs(helper);
  }

  /// Replaces the classes, whose rules are inline, and records those of each match's option anew. A rule has one
  /// sub-rule, with its destination port or port range.
  void record(const Classes& classes) {
    // Taken before the rules are deleted, since an update needs both old and new. On the first
    // call there are none, and an empty set stands in so that the pointer is never null.
    oldRules = rules() ? rules() : PolicyMap::rulePriorityDataFactory(Acl::AclType::ipv4);
    data->rulePriorityDelAll();
    // Makes the IPv4 set at once, so that rules() has a set to give even for an empty class list.
    data->rulePriorityIs(Acl::AclType::ipv4);
    data->classDataDelAll();
    data->prioClassDelAll();
    classActions.clear();
    uint32_t classPriority = 0;
    for (const Sim::Class& listed : classes) {
      const auto classMap = Sim::makeClassMap(listed.name, listed.matches);
      const auto classData = PolicyMap::classMapSmCommonDataFactory(listed.name, classMap, nullptr);
      for (const Sim::Action& action : listed.actions) classData->actionIs(action);
      data->classDataIs(classData);
      // Priorities follow the order of the list and start at 1: classes a and b get 1 and 2.
      data->prioClassIs(listed.name)->prioIs(++classPriority, true);
      classActions[listed.name] = Sim::makeClassAction(listed.actions);
      for (const auto& [option, match] : classMap->match()) {
        for (const auto& [seq, rule] : match->ipRule()) addPorts(append(listed.name, option, seq, rule), rule.filter);
        // MAC rules have no ports, so each gets a single sub-rule without conditions.
        for (const auto& [seq, rule] : match->macRule()) append(listed.name, option, seq, rule).rangeSubRuleIs({});
      }
    }
  }

  /// Records the classes, prepares the hardware policy, and gives the programmer that the helper's flags ask for.
  Selto::Ptr<PolicyMap::PolicyProgrammer> start(const Classes& classes) {
    // Must come first: the steps below use the old and new rules that it sets.
    record(classes);
    const auto helper = global->aclHelper();
    helper->validateDefaultActions(global, data);
    helper->maybeAddOldRules(oldRules, rules(), data, option);
    // The first start creates the policy, and each later one updates it in place or recreates it.
    // Two calls of program() thus give createPolicy, then initInPlaceUpdate or recreatePolicy.
    if (!std::exchange(created_, true)) {
      helper->createPolicy(data, option);
    } else {
      helper->inPlaceUpdate() ? helper->initInPlaceUpdate(data, option) : helper->recreatePolicy(data, option);
    }
    // The default programmer gets the new rules alone; the in-place ones also take the old rules,
    // and this object to look up class actions.
    if (!helper->inPlaceUpdate()) return defaultProgrammerFactory(global, data, rules(), option);
    if (!helper->ruleBasedInPlaceUpdate())
      return inPlaceProgrammerFactory(global, data, oldRules, rules(), option, *this);
    return inPlaceRuleProgrammerFactory(global, data, oldRules, rules(), option, *this);
  }
  PolicyMap::ProgrammingResult program(const Classes& classes) { return start(classes)->programPolicy(); }

  void applyTo(Ovnet::IntfId intf, PolicyMap::ClassMapMatchOption forOption = option) {
    // record() doesn't delete these bindings, so an interface applied once needn't be applied
    // again before the next program().
    data->logicalIntfIs(intf)->matchIntfIs(forOption)->intfIs(intf, true);
  }

  Selto::Ptr<PolicyMap::RulePriorityData> rules() const { return data->rulePriority(Acl::AclType::ipv4); }

  PolicyMap::PolicyMapSmKey policyKey() const override { return data->key(); }
  Selto::Ptr<const PolicyMap::ClassAction> classActionOf(const Selto::String& className) const override {
    // Null for a class that is not in the list recorded last.
    return classActions.contains(className) ? classActions.at(className) : nullptr;
  }

  static constexpr auto option = PolicyMap::Option::ipv4;
  const Selto::Ptr<PolicyMap::PolicyMapGlobalData> global = Selto::make<PolicyMap::PolicyMapGlobalData>();
  const Selto::Ptr<PolicyMap::PolicyMapSmCommonData> data;
  // Null until the first record(), then the rules that were current before the latest one.
  Selto::Ptr<PolicyMap::RulePriorityData> oldRules;
  std::map<Selto::String, Selto::Ptr<const PolicyMap::ClassAction>> classActions;

 private:
  PolicyMap::RuleSet& append(const Selto::String& className, PolicyMap::ClassMapMatchOption ruleOption, uint32_t seq,
                             const auto& rule) {
    const auto ruleSet = PolicyMap::ruleSetFactory({data->key(), className, PolicyMap::rawMatchName, ruleOption, seq});
    ruleSet->classNameIs(className);
    ruleSet->ruleStringIs(rule.ruleStr(false, false));
    // The option picks the rule set, so MAC and IP rules may land in different ones. The caller
    // goes on to fill the returned rule after this local pointer is gone, which relies on the set
    // holding it.
    data->rulePriorityIs(PolicyMap::aclTypeOf(ruleOption))->appendRule(ruleSet);
    return *ruleSet;
  }

  static void addPorts(PolicyMap::RuleSet& ruleSet, const Acl::IpFilterBase& filter) {
    const std::vector<uint16_t>& ports = filter.dport.ports;
    // No destination port means that any port matches, which still takes one sub-rule.
    if (ports.empty()) return ruleSet.rangeSubRuleIs({});
    // A full mask matches the port exactly: port 80 gives data 80 and mask 0xffff.
    if (ports.size() == 1) return ruleSet.rangeSubRuleIs({.l4DstData = ports[0], .l4DstMask = 0xffff});
    // Two entries are the first and last port of a range. With the range flag set, the mask field
    // carries the last port instead of a bit mask: 80 to 82 gives data 80 and mask 82.
    ruleSet.rangeSubRuleIs({.l4DstIsRange = true, .l4DstData = ports[0], .l4DstMask = ports[1]});
    for (uint16_t port = ports[0]; port <= ports[1]; ++port) {
      ruleSet.dataMaskSubRuleIs({.l4DstData = port, .l4DstMask = 0xffff});
    }
  }

  bool created_ = false;
};

/// A class with one rule for each of these TCP ports.
inline Sim::Class portClass(Selto::String name, const std::vector<uint16_t>& ports, Sim::Actions actions = {}) {
  Sim::Rules rules;
  // Ports are never joined into a range: 80 and 81 give two rules, each with one exact sub-rule
  // once recorded.
  for (const uint16_t port : ports) rules.push_back(Sim::permit(Sim::tcp).toPort(port));
  return {std::move(name), std::move(actions), {Sim::inlineRules(rules)}};
}

}  // namespace Testing
