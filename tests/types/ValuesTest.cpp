#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/Diagnostics.h"
#include "varediz/types/InstalledPriorities.h"
#include "varediz/types/LogMessages.h"
#include "varediz/types/PmapGroupConfigSharingInfo.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RulePriorityData.h"
#include "varediz/types/TunnelInfo.h"

namespace PolicyMap {
namespace {

using testing::ElementsAre;

TEST(Keys, LeaveOutWhatIsEmptyWhenTheyPrint) {
  EXPECT_EQ((PolicyMapSmKey{"web"}.strDesc()), "[web]");
  EXPECT_EQ((AclRuleKey{{"web", "red"}, "servers", "", Option::mac, 7, true}.strDesc()),
            "[[web, red], servers, RAW, matchMacAccessGroup, 7, 1]");
  EXPECT_EQ(RedirectVxlanTunnelInfo{"10.0.0.1"}.stringValue(),
            "remoteVtep: 10.0.0.1, vti: , vni: 4294967295, macAddr: 00:00:00:00:00:00");
}

TEST(Keys, ReadBackWithTheKeysThatTheyHold) {
  const AclRuleKey key{{"web", "red"}, "servers", "", Option::mac, 7};
  EXPECT_EQ(AclRuleKey::fromText(key.toText()), key);
}

TEST(Keys, CountAListAsInlineByItsPrefix) {
  for (const char* name : {"RAW MATCH", "RAW MATCH 2"}) EXPECT_FALSE(AclRuleKey{.aclName = name}.hasAclConfig());
  for (const char* name : {"", "raw match", "my RAW MATCH"}) EXPECT_TRUE(AclRuleKey{.aclName = name}.hasAclConfig());
}

TEST(Keys, RouteOverVxlanOnlyWithBothInterfaceAndNetwork) {
  const Ovnet::IntfId vti("Tunnel1");
  EXPECT_FALSE(RedirectVxlanTunnelInfo{.vti = vti}.isVxlanRouting());
  EXPECT_FALSE(RedirectVxlanTunnelInfo{.vni = 0}.isVxlanRouting());
  EXPECT_TRUE((RedirectVxlanTunnelInfo{.vti = vti, .vni = 0}.isVxlanRouting()));
}

TEST(UpdateRequest, IsEqualOnlyToItsCopiesButSharesAQueueEntryWithItsRepetitions) {
  const PolicyUpdateRequest request(PolicyUpdateReason::acl, "servers", policyMapSmCommonDataFactory({"web"}), true);
  PolicyUpdateRequest copy = request;
  EXPECT_EQ(copy, request);
  EXPECT_NE(PolicyUpdateRequest(PolicyUpdateReason::acl, "servers", request.policyData, true), request);

  copy.policyData = policyMapSmCommonDataFactory({"web"});
  EXPECT_NE(copy, request);
  copy.reasonType = PolicyUpdateReason::classMap;
  copy.remove = true;
  EXPECT_EQ(PolicyMapQueueEntry::of(copy), PolicyMapQueueEntry::of(request));
  copy.option = Option::ipv6;
  EXPECT_NE(PolicyMapQueueEntry::of(copy), PolicyMapQueueEntry::of(request));
}

TEST(UpdateRequest, PrintsAndReadsBack) {
  PolicyUpdateParams params(PolicyUpdateReason::intf, "Ethernet1", true);
  params.logicalIntf = Ovnet::IntfId("Ethernet2");
  params.vrfName = "red";
  params.remove = true;

  EXPECT_EQ(params.strDescDetail(),
            "[intf, Ethernet1, matchIpv4AccessGroup, 1] --> logicalIntf Ethernet2, vrfName red, remove 1");
  EXPECT_EQ((PolicyUpdateStatus{params, {InstalledState::failed, "full"}}.strDesc()),
            "[intf, Ethernet1, matchIpv4AccessGroup, 1], failed: full");
  EXPECT_EQ(PolicyUpdateParams::fromText(params.toText()), params);
}

TEST(ProgramStep, PrintsItsRanges) {
  EXPECT_EQ((ProgramStep{StepOperation::add, {{30}, {34}}}.toString()), "ADD 30-34");
  EXPECT_EQ((ProgramStep{StepOperation::move, {{20}, {22}}, {{10}, {12}}, HwPriorityShift::shiftNone}.toString()),
            "MOVE shiftNone 10-12 -> 20-22");
}

SubRuleData toPort(uint16_t port) { return {.l4DstData = port, .l4DstMask = 0xffff}; }

std::vector<int> portsOf(const SubRules& subRules) {
  std::vector<int> ports;
  for (const auto& [subRule, flag] : subRules) ports.push_back(subRule.l4DstData);
  return ports;
}

TEST(RuleSet, KeepsEachSubRuleOnceAndInOrder) {
  RuleSet rule({});
  for (const uint16_t port : {443, 22, 80, 22}) rule.rangeSubRuleIs(toPort(port));
  EXPECT_THAT(portsOf(rule.rangeSubRule()), ElementsAre(22, 80, 443));

  rule.rangeSubRuleIs(toPort(80), false);
  EXPECT_FALSE(rule.rangeSubRuleDel(toPort(80)));
  EXPECT_FALSE(rule.rangeSubRuleDel(toPort(23)));
  EXPECT_TRUE(rule.rangeSubRuleDel(toPort(443)));
  EXPECT_THAT(portsOf(rule.programmedSubRules()), ElementsAre(22));

  rule.dataMaskSubRuleIs(toPort(8));
  rule.dataMaskProgrammedIs(true);
  EXPECT_THAT(portsOf(rule.programmedSubRules()), ElementsAre(8));
}

TEST(RuleSet, WalkGoesOnAtTheNextSubRuleWhateverTheBodyChanges) {
  RuleSet rule({});
  for (const uint16_t port : {10, 20, 30, 40, 50}) rule.rangeSubRuleIs(toPort(port));

  std::vector<int> visited;
  for (const auto& [subRule, flag] : rule.rangeSubRule()) {
    const uint16_t port = subRule.l4DstData;
    if (port == 10) rule.rangeSubRuleDel(subRule);
    if (port == 20) rule.rangeSubRuleIs(toPort(5));
    if (port == 30) rule.rangeSubRuleIs(toPort(35));
    if (port == 40) rule.rangeSubRuleDelAll();
    visited.push_back(subRule.l4DstData);
  }
  EXPECT_THAT(visited, ElementsAre(10, 20, 30, 35, 40));
}

TEST(RulePriorityData, NumbersRulesFromZeroInBothDirections) {
  RulePriorityData data(Acl::AclType::ipv4);
  const AclRuleKey plain{.seq = 9};
  const AclRuleKey structured{.seq = 9, .structured = true};
  EXPECT_EQ(data.appendRule(ruleSetFactory(plain)).value, 0);
  EXPECT_EQ(data.priority(structured).value, -1);
  EXPECT_EQ(data.appendRule(ruleSetFactory(structured)).value, 1);

  EXPECT_EQ(data.priority(plain).value, 0);
  EXPECT_EQ(data.rule({1})->ruleKey(), structured);
  EXPECT_EQ(data.currRuleIndex().value, 2);
  EXPECT_EQ(data.inPlacePriorityRange({"absent"}).length(), 1u);
}

TEST(InstalledPriorities, ClassStateFollowsTheLeastAndTheMostCompleteInterface) {
  const struct {
    std::vector<int> lastInstalled;
    RulePriorityRange range;
    ClassState expected;
  } cases[] = {
      {{3, 7}, {{0}, {3}}, ClassState::installed},        {{7, 3}, {{2}, {4}}, ClassState::partlyInstalled},
      {{3, 7}, {{7}, {9}}, ClassState::partlyInstalled},  {{3, 7}, {{8}, {9}}, ClassState::notInstalled},
      {{-1, 7}, {{0}, {0}}, ClassState::partlyInstalled}, {{}, {{0}, {0}}, ClassState::notInstalled},
  };
  for (const auto& [lastInstalled, range, expected] : cases) {
    const auto data = rulePriorityDataFactory(Acl::AclType::ipv4);
    data->classPriorityRangeIs("servers", range);
    InstalledPriorities installed;
    for (const int last : lastInstalled) installed.visit({last});
    installed.finish();

    EXPECT_EQ(installed.classState(data, "servers"), expected) << installed << " " << range;
    EXPECT_EQ(installed.classState(data, "other"), ClassState::unknown);
    EXPECT_EQ(installed.classState(nullptr, "servers"), ClassState::unknown);
  }
}

TEST(SharedGroup, ForgetsAUserWithItsLastReference) {
  PmapGroupConfigRefInfo group("group");
  EXPECT_EQ(group.userInc("web", 3), 3u);
  EXPECT_EQ(group.userDec("web"), 2u);
  EXPECT_TRUE(group.userHas("web"));
  EXPECT_EQ(group.userDec("web", 2), 0u);
  EXPECT_TRUE(group.user().empty());
}

TEST(LogMessages, EachHandleRaisesItsOwnMessage) {
  using namespace LogMessages;
  Testing::LogCapture log;
  for (Vek::LogHandle* handle :
       {&unsupportedDenyRules, &tcpFlagsMatchIgnored, &vxlanMatchIgnored, &vlanMatchIgnored, &dropActionUnsupported}) {
    Vek::log(*handle, "web", "QOS");
  }
  EXPECT_THAT(
      log.messages,
      ElementsAre(
          "POLICY_MAP_HAS_UNSUPPORTED_DENY_RULES: PBR policy web was not programmed in hardware since deny rules in "
          "the policy configuration are not supported for feature QOS.",
          "POLICY_MAP_TCP_FLAGS_MATCH_IGNORED: TCP flags match in ACL web is not supported in QOS ACL. ",
          "POLICY_MAP_VXLAN_MATCH_IGNORED: VXLAN match in ACL web is not supported in QOS ACL. ",
          "POLICY_MAP_VLAN_MATCH_IGNORED: VLAN match in ACL web is not supported in QOS ACL. ",
          "PBR_POLICY_DROP_ACTION_UNSUPPORTED: PBR policy (web) requires programming an unsupported drop action on "
          "QOS"));
}

}  // namespace
}  // namespace PolicyMap
