/*
 * Checks what PolicyMapAclHelper builds out of a few elementary operations: adding, moving and
 * recreating rules, and telling what the platform can do. SmallestPlatform overrides those
 * operations, writes each call to `calls` and refuses the names in `refused`, so a test sees both
 * the order of the calls and where they stopped. The Helper fixture shares one such platform with
 * a RecordedPolicy, which supplies rules and their priorities. One test takes its helper from
 * policyMapAclHelperFactory instead and runs a whole policy through it.
 */
#include "varediz/programming/PolicyMapAclHelper.h"

#include <gmock/gmock.h>

#include <cstdlib>

#include "tests/support/RecordedPolicy.h"
#include "varediz/types/Toggles.h"

namespace PolicyMap {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Testing::portClass;

/// A platform that overrides only the elementary operations. It names a sub-rule by its destination port.
class SmallestPlatform : public PolicyMapAclHelper {
 public:
  Selto::String createPolicy(const PolicyPtr&, ClassMapMatchOption) override { return call("create"); }
  Selto::String deletePolicy(const PolicyPtr&, ClassMapMatchOption) override { return call("delete"); }
  Selto::String addRule(const AclRuleKey&, const SubRuleData& subRule, const PolicyPtr&, const ClassPtr&) override {
    return call(std::to_string(subRule.l4DstData));
  }

  std::vector<std::string> calls;
  std::set<std::string> refused;

 private:
  Selto::String call(const std::string& name) {
    // Recorded before the refusal is looked up, so a failed operation shows in the list too.
    calls.push_back(name);
    return refused.contains(name) ? "no " + name : "";
  }
};

class Helper : public testing::Test {
 protected:
  const Selto::Ptr<SmallestPlatform> helper = Selto::make<SmallestPlatform>();
  Testing::RecordedPolicy policy{helper};
};

// Only a failed port range leads to the masks; a failed single port ends the rule with its own
// error. Ranges behind the failed one are skipped: with 3 refused, 1 and 3 are tried, 2 is not,
// and 7 and 8 follow. Nothing is deleted in between.
TEST_F(Helper, FallsBackFromPortRangesToMasks) {
  const SubRuleData port{.l4DstData = 1, .l4DstMask = 0xffff};
  const SubRuleData sourceRange{.l4SrcIsRange = true, .l4DstData = 2};
  const SubRuleData destinationRange{.l4DstIsRange = true, .l4DstData = 3};
  const struct {
    const char* name;
    std::vector<SubRuleData> ranges;
    std::vector<uint16_t> masks;
    std::set<std::string> refused;
    std::vector<std::string> calls;
    // A mask's error replaces that of the range: with 2 and 8 refused, the result is "no 8" and 9
    // is not tried.
    const char* error;
    // True once the helper has turned to the masks, even if one fails or there are none.
    bool dataMaskProgrammed;
    bool subRulesForL4Ports = true;
  } cases[] = {
      {"the ranges fit", {port, destinationRange}, {7, 8}, {}, {"1", "3"}, "", false},
      {"no ranges at all", {}, {7, 8}, {}, {}, "", false},
      {"a single port fails", {port, destinationRange}, {7}, {"1"}, {"1"}, "no 1", false},
      {"a destination range fails",
       {port, destinationRange, sourceRange},
       {7, 8},
       {"3"},
       {"1", "3", "7", "8"},
       "",
       true},
      {"a mask fails too", {sourceRange}, {7, 8, 9}, {"2", "8"}, {"2", "7", "8"}, "no 8", true},
      {"there are no masks", {sourceRange}, {}, {"2"}, {"2"}, "no 2", true},
      {"ports are not expanded", {sourceRange}, {7}, {"2"}, {"2"}, "no 2", false, false},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    // The rule set keeps dataMaskProgrammed, so each case needs a new one. The helper is shared:
    // its settings are replaced here and its calls emptied by the exchange below.
    const auto ruleSet = ruleSetFactory({.classMapName = "a class without state"});
    for (const SubRuleData& subRule : expected.ranges) ruleSet->rangeSubRuleIs(subRule);
    for (const uint16_t data : expected.masks) ruleSet->dataMaskSubRuleIs({.l4DstData = data});
    helper->refused = expected.refused;
    helper->subRulesForL4PortsIs(expected.subRulesForL4Ports);

    EXPECT_EQ(helper->addAclRule(ruleSet, policy.data), expected.error);
    EXPECT_EQ(std::exchange(helper->calls, {}), expected.calls);
    EXPECT_EQ(ruleSet->dataMaskProgrammed(), expected.dataMaskProgrammed);
  }
}

TEST_F(Helper, AddsARangeOfRulesUpToTheFirstFailure) {
  // Ports 10 to 14 get priorities 0 to 4, so the call "12" is the rule at priority 2.
  policy.record({portClass("a", {10, 11, 12, 13, 14})});
  // Both ends of a range are included; one that starts after its end holds no rule and succeeds
  // without a call.
  EXPECT_EQ(helper->tryAddRules({{3}, {1}}, policy.data, Option::ipv4), "");
  EXPECT_THAT(helper->calls, IsEmpty());

  helper->refused = {"13"};
  EXPECT_EQ(helper->tryAddRules({{1}, {2}}, policy.data, Option::ipv4), "");
  EXPECT_EQ(helper->tryAddRules({{2}, {4}}, policy.data, Option::ipv4), "no 13");
  EXPECT_THAT(helper->calls, ElementsAre("11", "12", "12", "13"));

  // Priority 4 has a rule, 5 has none. The statement runs in a child process, so its calls don't
  // reach this helper's list.
  EXPECT_DEATH(helper->tryAddRules({{4}, {5}}, policy.data, Option::ipv4), "ruleSet");
  EXPECT_DEATH(helper->tryAddRules({{0}, {0}}, policy.data, Option::ipv6), "rulePriority");
}

TEST_F(Helper, MovesRulesByAddingThemAgain) {
  using enum HwPriorityShift;
  policy.record({portClass("a", {10, 11, 12})});
  // The first range is the new place, the second the old one, fixed at 1. The rule is looked up by
  // its new place, and a smaller number is a higher hardware priority.
  const auto moveTo = [&](int32_t priority) {
    return helper->tryMoveRules({{priority}, {priority}}, {{1}, {1}}, policy.data, Option::ipv4);
  };
  EXPECT_EQ(moveTo(0), (ProgramResult{"", shiftHigherHwPriority}));
  EXPECT_EQ(moveTo(1), (ProgramResult{"", shiftNone}));
  EXPECT_EQ(moveTo(2), (ProgramResult{"", shiftLowerHwPriority}));
  EXPECT_THAT(helper->calls, ElementsAre("10", "11", "12"));

  helper->refused = {"12"};
  EXPECT_EQ(moveTo(2), (ProgramResult{"no 12", shiftUnknown}));
}

TEST_F(Helper, RecreatesAPolicyOnlyIfItCouldBeDeleted) {
  EXPECT_EQ(helper->initInPlaceUpdate(policy.data, Option::ipv4), "");
  helper->refused = {"delete"};
  EXPECT_EQ(helper->recreatePolicy(policy.data, Option::ipv4), "no delete");
  // The first two calls are those of initInPlaceUpdate; the refused deletion then ends
  // recreatePolicy before it creates anything.
  EXPECT_THAT(helper->calls, ElementsAre("delete", "create", "delete"));
}

TEST(BaseHelper, RunsAWholePolicyAndReportsItInstalled) {
  const auto helper = policyMapAclHelperFactory();
  Testing::RecordedPolicy policy(helper);
  EXPECT_EQ(policy.program({portClass("a", {1, 2, 3, 4, 5})}), ProgrammingResult::resultComplete());
  EXPECT_EQ(helper->getLastInstalledPriority(policy.data, {}, {}, {}, Option::ipv4), RulePriority{4});
  // No IPv6 rule was installed, which is told by -1 because 0 is a valid priority.
  EXPECT_EQ(helper->getLastInstalledPriority(policy.data, {}, {}, {}, Option::ipv6), RulePriority{-1});
  EXPECT_THROW(helper->handleVlanTcamIdConfig(1), std::logic_error);
}

TEST_F(Helper, AddsRulesAsynchronouslyOnlyWithTheCapabilityAndTheToggle) {
  EXPECT_FALSE(helper->asyncAddRule());
  helper->asyncOperationsIs(true);
  EXPECT_TRUE(helper->asyncAddRule());
  const Vek::ToggleOverride off(Toggles::doAddRulesAsync, false);
  EXPECT_FALSE(helper->asyncAddRule());
}

TEST_F(Helper, CanDropUnlessASimulationSaysOtherwise) {
  const auto canDrop = [&](const char* simulation, const char* tcam) {
    // Null removes the variable, and the final 1 lets setenv replace what an earlier call left.
    // The environment belongs to the whole process; the last case leaves both variables unset.
    simulation ? setenv("SIMULATION_VMID", simulation, 1) : unsetenv("SIMULATION_VMID");
    tcam ? setenv("OLD_ACLS_TCAM_ENABLED", tcam, 1) : unsetenv("OLD_ACLS_TCAM_ENABLED");
    return helper->dropActionSupported();
  };
  EXPECT_FALSE(canDrop("", "0"));
  // In a simulation the second variable, if set, has to be "1". Outside one it is ignored, even
  // when it is "0".
  EXPECT_FALSE(canDrop("7", "yes"));
  EXPECT_TRUE(canDrop("7", "1"));
  EXPECT_TRUE(canDrop("7", nullptr));
  EXPECT_TRUE(canDrop(nullptr, "0"));
  EXPECT_TRUE(canDrop(nullptr, nullptr));
}

}  // namespace
}  // namespace PolicyMap
