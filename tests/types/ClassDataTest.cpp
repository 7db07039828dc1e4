/*
 * Tests the data that the state machines of one class map share: how it looks up rules and match
 * options, and how it publishes forwarding actions. The lookup tests fill a class map and a
 * summary of its lists, then read rules back through the data. The forwarding tests set actions
 * for a VRF and compare three results: the stored action, the class status, and a counter for each
 * VRF whose increments ask for the rules to be programmed again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/schema/Acl.h"
#include "platform/schema/ClassMapStatus.h"
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/StructuredFilter.h"
#include "tests/support/Diagnostics.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/ExternalClassMapCommonData.h"

namespace PolicyMap {
namespace {

using testing::ElementsAre;

// The VLAN serves as a marker: each rule gets a different one, so a lookup shows by its VLAN which
// rule it found.
template <class Rule>
Rule denyVlan(uint16_t vlan) {
  Rule rule;
  rule.action = Acl::Action::deny;
  rule.filter.vlan = vlan;
  return rule;
}

class RuleLookup : public testing::Test {
 protected:
  RuleLookup() { data.externalClassDataIs(summary); }

  // Each list is recorded under the one name that the key "listed" carries. Lists of different
  // types can share it, because the summary keeps them by type.
  Selto::Ptr<Acl::AclSubConfig> recordList(Acl::AclType type) {
    const auto list = Selto::make<Acl::AclSubConfig>();
    summary->aclConfigByTypeIs(type)->aclConfigIs("list", list);
    return list;
  }

  const Selto::Ptr<ClassMapSubConfig> classMap = Selto::make<ClassMapSubConfig>("servers");
  const Selto::Ptr<ExternalClassMapCommonData> summary = externalClassMapCommonDataFactory("servers");
  ClassMapSmCommonData data{"servers", classMap, nullptr};
  const Kesh::UniqueId id = Kesh::generateUniqueId();
  const AclRuleKey listed{.aclName = "list", .seq = 10};
  const AclRuleKey raw{.aclName = "RAW MATCH 1", .seq = 10};
};

// One identifier is used in all three lists and one sequence number in all three matches, so only
// the type asked for and the list name in the key can pick the right rule.
TEST_F(RuleLookup, FindsListedRulesByIdentifierAndInlineOnesBySequence) {
  recordList(Acl::AclType::ipv4)->ipRuleByIdIs(id, denyVlan<Acl::IpRuleConfig>(1));
  recordList(Acl::AclType::ipv6)->ip6RuleByIdIs(id, denyVlan<Acl::Ip6RuleConfig>(2));
  recordList(Acl::AclType::mac)->macRuleByIdIs(id, denyVlan<Acl::MacRuleConfig>(3));
  classMap->matchIs(Option::ipv4)->ipRuleIs(10, denyVlan<Acl::IpRuleConfig>(4));
  classMap->matchIs(Option::ipv6)->ip6RuleIs(10, denyVlan<Acl::Ip6RuleConfig>(5));
  classMap->matchIs(Option::mac)->macRuleIs(10, denyVlan<Acl::MacRuleConfig>(6));

  const auto vlans = [&](const AclRuleKey& key) {
    return std::array{data.getIpRule(key, id).filter.vlan, data.getIp6Rule(key, id).filter.vlan,
                      data.getMacRule(key, id).filter.vlan};
  };
  EXPECT_THAT(vlans(listed), ElementsAre(1, 2, 3));
  EXPECT_THAT(vlans(raw), ElementsAre(4, 5, 6));

  // A rule that is missing from an existing list or match yields a default rule. The identifier is
  // new in the first case, and the sequence is 20 instead of 10 in the second.
  EXPECT_EQ(data.getIpRule(listed, Kesh::generateUniqueId()), Acl::IpRuleConfig());
  EXPECT_EQ(data.getMacRule({.aclName = raw.aclName, .seq = 20}, id), Acl::MacRuleConfig());
}

// Here no list is recorded and the class map has no match, so the container itself is missing.
// That is fatal, unlike a missing rule.
TEST_F(RuleLookup, InsistsOnTheListOrTheMatch) {
  EXPECT_DEATH(data.getIpRule(listed, id), "subconfig");
  EXPECT_DEATH(data.getIpRule(raw, id), "classMapConfig");
}

TEST_F(RuleLookup, ANamedClassMapGivesTheOptionsEvenWhileItHasNoConfiguration) {
  classMap->matchIs(Option::mpls);
  const auto named = Selto::make<ClassMapConfig>("servers");
  summary->setMatchTypes(named, classMap);
  // The MPLS match of the inline class map is not used as a fallback, because a named class map
  // was given.
  EXPECT_TRUE(summary->match().empty());

  named->currCfgIs(Selto::make<ClassMapSubConfig>("servers"));
  named->currCfg()->matchIs(Option::ipv6);
  summary->setMatchTypes(named, classMap);
  EXPECT_THAT(summary->match().keys(), ElementsAre(Option::ipv6));
  // Options accumulate: IPv6 stays from the call before, and this one adds the MPLS of the inline
  // class map.
  summary->setMatchTypes(nullptr, classMap);
  EXPECT_THAT(summary->match().keys(), ElementsAre(Option::ipv6, Option::mpls));
}

TEST_F(RuleLookup, OnlyAClassWithAConfigurationHasAStructuredMacMatch) {
  const auto filter = Selto::make<Classification::StructuredFilter>();
  for (const uint16_t etherType : {0x0806, 0x86dd}) filter->etherTypeIs(etherType);
  EXPECT_FALSE(data.isStructuredMacMatchOnIpv6AndOtherEthTypes());
  classMap->matchIs(Option::mac)->structuredFilterIs(filter);
  EXPECT_TRUE(data.isStructuredMacMatchOnIpv6AndOtherEthTypes());
  // Without a configuration the answer is false, and the filter seen before has no lasting effect.
  data.classMapIs(nullptr);
  EXPECT_FALSE(data.isStructuredMacMatchOnIpv6AndOtherEthTypes());
}

// The drop support is a plain field, so a test can change it after the data has been given the
// helper.
class Linecard : public PolicyMapAclHelper {
 public:
  bool dropActionSupported() const override { return canDrop; }
  Selto::String linecardName() const override { return "Linecard3"; }

  bool canDrop = true;
};

class Forwarding : public testing::Test {
 protected:
  using Type = Umo::PbrActionType;
  using Reason = ForwardingActionUpdateReason;

  Forwarding() {
    data.aclHelperIs(helper);
    data.classMapStatusIs(status);
    // This is the request that published values must carry. It differs from the 1 that publish
    // passes in, so a test can tell which of the two was stored.
    data.requestIdIs({77});
  }

  // Sets an action for VRF red with nexthop index 5, TTL 9 and request 1. The class replaces the
  // request with its own 77 when it stores the action.
  void publish(Type type, Reason reason = Reason::ConfigChange, bool isDefault = false) {
    data.setPbrForwardingAction(red, data.createPbrRoutingAction({5}, type, 9, {1}), isDefault, "web", reason);
  }

  const Selto::Ptr<Linecard> helper = Selto::make<Linecard>();
  const Selto::Ptr<PbrClassMapStatus> status = Selto::make<PbrClassMapStatus>("servers", Kesh::generateUniqueId());
  ClassMapSmCommonData data{"servers", nullptr, nullptr};
  const L3::VrfName red = "red";
  Testing::LogCapture log;
};

// A drop keeps only the request, without index or TTL. The status has no kind of its own for other
// routing and shows it as a nexthop.
TEST_F(Forwarding, PublishesEachKindUnderTheClassesRequest) {
  const Umo::PbrActionValue routed{{5}, 9, {77}};
  const struct {
    Type type;
    Umo::PbrActionValue value;
    PbrActionType statusType;
  } cases[] = {
      {Type::setNexthop, routed, PbrActionType::setNexthop},
      {Type::setNexthopGroup, routed, PbrActionType::setNexthopGroup},
      {Type::otherRouting, routed, PbrActionType::setNexthop},
      {Type::drop, {.requestId = {77}}, PbrActionType::drop},
      {Type::noAction, routed, PbrActionType::noAction},
  };
  for (const auto& [type, value, statusType] : cases) {
    publish(type);
    EXPECT_EQ(data.pbrAction(red)->actionType(), type);
    EXPECT_EQ(data.pbrAction(red)->value(), value) << type;
    EXPECT_EQ(status->pbrClassMapVrfStatus(red)->actionType(), statusType) << type;
  }
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(Forwarding, ADropThatTheHardwareLacksIsLoggedAndBecomesNoAction) {
  helper->canDrop = false;
  // A routing action comes first, so the final noAction must have replaced it rather than been
  // there from the start. It also shows that only the drop is logged.
  publish(Type::setNexthop);
  publish(Type::drop);

  EXPECT_EQ(data.pbrAction(red)->actionType(), Type::noAction);
  EXPECT_EQ(status->pbrClassMapVrfStatus(red)->actionType(), PbrActionType::noAction);
  EXPECT_THAT(
      log.messages,
      ElementsAre(testing::EndsWith("PBR policy (web) requires programming an unsupported drop action on Linecard3")));
}

TEST_F(Forwarding, AsksForProgrammingLastAndEvenIfNothingChanged) {
  std::vector<std::string> events;
  const auto onAction = Selto::subscribe(&data, data.pbrActionField, [&] { events.push_back("action"); });
  const auto onCounter = Selto::subscribe(&data, data.updateAclActionsField, [&] {
    // The default flag is read while the counter's notification runs, so the test also shows that
    // the flag is set, and later cleared, before programming is requested.
    events.push_back(data.defaultActionProgrammedHas(red) ? "program default" : "program");
  });
  publish(Type::setNexthop, Reason::ResolutionChange, true);
  publish(Type::setNexthop, Reason::ResolutionChange, false);
  EXPECT_THAT(events, ElementsAre("action", "program default", "action", "program"));
}

/// Such a helper follows a resolution by itself, but only from a routing action that it holds.
TEST_F(Forwarding, AHelperThatFollowsRequestsTakesUnresolvedActionsAndHearsOfResolutionOnlyWithoutARoute) {
  EXPECT_DEATH(data.createPbrRoutingAction({}, Type::setNexthop, 0, {1}), "nexthopIndex != Umo::NexthopIndex");
  helper->nexthopReqIdResolutionSupportedIs(true);
  EXPECT_FALSE(data.createPbrRoutingAction({}, Type::setNexthop, 0, {1})->value().nexthopIndex);

  // The cases build on each other: "programmed" is the running total, and whether a resolution
  // counts depends on the action that the previous case left. Going from noAction to setNexthop
  // raises it from 1 to 2, going from there to drop leaves it at 2, and repeating the drop does
  // too. Other reasons count even between routing actions.
  const struct {
    Type type;
    Reason reason;
    unsigned programmed;
  } cases[] = {
      {Type::setNexthop, Reason::ResolutionChange, 1},  // the first action of the VRF
      {Type::setNexthopGroup, Reason::ResolutionChange, 1},
      {Type::noAction, Reason::ResolutionChange, 1},
      {Type::setNexthop, Reason::ResolutionChange, 2},
      {Type::drop, Reason::ResolutionChange, 2},
      {Type::drop, Reason::ResolutionChange, 2},
      {Type::setNexthopGroup, Reason::ResolutionChange, 3},
      {Type::setNexthop, Reason::ConfigChange, 4},
      {Type::setNexthop, Reason::ResolutionTimeout, 5},
  };
  for (const auto& [type, reason, programmed] : cases) {
    publish(type, reason);
    // The new action is stored even when the helper is not asked to program it.
    EXPECT_EQ(data.pbrAction(red)->actionType(), type);
    EXPECT_EQ(data.updateAclActions(red), programmed) << type << " " << reason;
  }
}

// TTL 1 finds no action, TTL 2 an action not yet marked as resolved, and TTL 3 a drop. Each is
// remembered but changes no action, so the counter shows just the two publishes. TTL 4 finds a
// resolved routing action, replaces its 9 and counts as a change: three publishes and one TTL make
// 4.
TEST_F(Forwarding, ATtlReachesOnlyAResolvedRoutingAction) {
  data.setPbrTtlAction(red, 1, "web");
  publish(Type::setNexthopGroup);
  data.setPbrTtlAction(red, 2, "web");
  data.currentFwdActionResolvedIs(red);
  publish(Type::drop);
  data.setPbrTtlAction(red, 3, "web");
  EXPECT_EQ(data.ttlActionValue(), 3);
  EXPECT_EQ(data.updateAclActions(red), 2u);

  publish(Type::setNexthopGroup);
  data.setPbrTtlAction(red, 4, "web");
  EXPECT_EQ(data.pbrAction(red)->actionType(), Type::setNexthopGroup);
  EXPECT_EQ(data.pbrAction(red)->value(), (Umo::PbrActionValue{{5}, 4, {77}}));
  EXPECT_EQ(status->pbrClassMapVrfStatus(red)->ttl(), 4);
  EXPECT_EQ(data.updateAclActions(red), 4u);
}

TEST_F(Forwarding, AResolvedVtepIsReportedForEachVrfWithoutProgramming) {
  for (const char* vrf : {"red", "blue"}) {
    data.setRedirectVxlanResolvedVtep(vrf, {12});
    EXPECT_EQ(status->pbrRedirectVxlanClassMapVrfStatus(vrf)->resolvedVtepNexthopIndex().value, 12u);
  }
  // The index is also kept once for the whole class, beside the status of each VRF.
  EXPECT_EQ(data.redirectVxlanNexthopIndex().value, 12u);
  EXPECT_TRUE(data.updateAclActions().empty());
}

// The plain status has no place for PBR results, so reporting is skipped, while the action and its
// TTL still take effect. The publish and the TTL make the 2 updates.
TEST_F(Forwarding, WorksWithAClassStatusOfAnotherKind) {
  data.classMapStatusIs(Selto::make<ClassMapStatus>("servers", Kesh::generateUniqueId()));
  data.currentFwdActionResolvedIs(red);
  publish(Type::setNexthopGroup);
  data.setPbrTtlAction(red, 4, "web");
  data.setRedirectVxlanResolvedVtep(red, {12});

  EXPECT_EQ(data.pbrAction(red)->value().ttl, 4);
  EXPECT_EQ(data.updateAclActions(red), 2u);
}

}  // namespace
}  // namespace PolicyMap
