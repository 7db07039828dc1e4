/*
 * Checks how the matches of a class map become rules and sub-rules, and how the classes follow the
 * configuration behind them. The rule tests feed one list through process and read back the two
 * forms of each rule set, one that may use port ranges and one of data and mask pairs only. The
 * later tests change lists, class maps, filters or nexthop groups, then compare the requests for
 * rewrites, the indexes and the status that result. Reading the rewrites or taking hardware calls
 * empties the record, so the order of the checks matters.
 */
#include <algorithm>
#include <bitset>
#include <random>

#include "platform/schema/Classification.h"
#include "platform/schema/NexthopGroup.h"
#include "platform/schema/NexthopResolution.h"
#include "platform/schema/StructuredFilter.h"
#include "tests/classmap/ClassMapFixture.h"
#include "tests/support/Diagnostics.h"
#include "varediz/classmap/AclSm.h"
#include "varediz/classmap/PbrAclSm.h"
#include "varediz/notify/AclChangeNotificationRegistry.h"
#include "varediz/notify/AppProfileChangeNotificationRegistry.h"
#include "varediz/notify/FieldSetChangeNotificationRegistry.h"
#include "varediz/notify/UdfChangeNotificationRegistry.h"
#include "varediz/types/NexthopUsers.h"

namespace PolicyMap {
namespace {

using Acl::AclType;
using Acl::PortOper;
using Sim::inlineRules;
using Sim::Operation;
using Sim::permit;
using Sim::tcp;
using Sim::udp;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing::StartsWith;

Sim::Rule matching(Acl::IpFilterBase filter) { return {.ip = std::move(filter)}; }

class Rules : public Testing::ClassMapFixture {
 protected:
  // The class names a list that does not exist yet. Each test supplies it later, so one class
  // serves for any number of rules in turn.
  Rules() { addClass("web", {Sim::ipv4("servers")}); }

  // Replaces the whole list with one rule and builds the rule data again. The class has no other
  // match, so the first rule set is the one for this rule; at() throws if the run made none.
  Selto::Ptr<RuleSet> expand(const Sim::Rule& rule) {
    db.setAcl("servers", {rule});
    EXPECT_EQ(process(), "");
    return ruleSets().at(0);
  }
};

using PortSet = std::bitset<65536>;

/// The ports that one side of some sub-rules lets through. No port may be matched twice.
PortSet portsOf(const SubRules& subRules, bool source) {
  PortSet ports;
  for (const auto& [subRule, flag] : subRules) {
    const bool isRange = source ? subRule.l4SrcIsRange : subRule.l4DstIsRange;
    const uint16_t data = source ? subRule.l4SrcData : subRule.l4DstData;
    const uint16_t mask = source ? subRule.l4SrcMask : subRule.l4DstMask;
    // Whatever matches a mask lies between these two as well.
    const uint32_t last = isRange ? mask : data | static_cast<uint16_t>(~mask);
    // The counter is wider than a port, because a 16-bit one would wrap from 65535 to 0 and never
    // pass a last port of 65535.
    for (uint32_t port = isRange ? data : data & mask; port <= last; ++port) {
      // A mask may have gaps, so not each port in the span matches. With data 0 and mask 0xfffd
      // the span is 0 to 2, but port 1 is skipped because 1 & 0xfffd is 1.
      if (!isRange && (port & mask) != data) continue;
      if (ports[port]) ADD_FAILURE() << "twice: " << port;
      ports[port] = true;
    }
  }
  return ports;
}

TEST_F(Rules, MatchExactlyTheirPortsInBothForms) {
  std::vector<Acl::PortSpec> specs = {
      {},
      {PortOper::eq, {0}},
      {PortOper::eq, {443, 80, 81, 65535}},
      {PortOper::eq, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {PortOper::neq, {0}},
      {PortOper::neq, {1, 32768, 65534}},
      {PortOper::lt, {1}},
      {PortOper::gt, {65534}},
      {PortOper::range, {0, 65535}},
      {PortOper::range, {1, 65534}},
      {PortOper::range, {32768, 65535}},
      // None at all, so no sub-rules.
      {PortOper::range, {9, 8}},
      {PortOper::lt, {0}},
      {PortOper::gt, {65535}},
      {PortOper::eq, {}},
  };
  // The fixed seed gives the same specs on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 10; ++round) {
    // Low lies in 1 to 30000 and high in low to 59999, so both fit 16 bits and a range is never
    // reversed. It also leaves lt and gt at least one port each. Both values may be equal, which
    // gives neq a duplicate and range a single port.
    const uint16_t low = 1 + random() % 30000, high = low + random() % 30000;
    for (const auto oper : {PortOper::neq, PortOper::range}) specs.push_back({oper, {low, high}});
    for (const auto oper : {PortOper::lt, PortOper::gt}) specs.push_back({oper, {high}});
  }

  for (bool source = false; const auto& spec : specs) {
    SCOPED_TRACE(spec);
    // Each spec is tried on one side only, in turn, beginning with the source. As there are 15
    // fixed specs and four per round, the random neq and lt fall on the destination and the random
    // range and gt on the source. Adding one fixed spec swaps them.
    source = !source;
    PortSet expected;
    // The expected set asks Sim::matches about each port on its own, so it does not depend on how
    // the rule was split into sub-rules.
    for (uint32_t port = 0; port < expected.size(); ++port) expected[port] = Sim::matches(spec, port);

    const auto ruleSet = expand(source ? permit(udp).fromPorts(spec) : permit(udp).toPorts(spec));
    // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both sets of 65536
    // bits.
    EXPECT_TRUE(portsOf(ruleSet->rangeSubRule(), source) == expected);
    EXPECT_TRUE(portsOf(ruleSet->dataMaskSubRule(), source) == expected);
    for (const auto& [subRule, flag] : ruleSet->dataMaskSubRule()) {
      EXPECT_FALSE(subRule.l4SrcIsRange || subRule.l4DstIsRange);
    }
  }
}

// Each case gives the range form as text, "data/mask" with the mask in hex or "low-high", and the
// size of the mask form. Ports 1 to 1023 need ten masks: 1, 2-3, 4-7 and so on up to 512-1023.
// Excluding 1024 and 1026 leaves 0-1023, 1025 and 1027-65535, which take 1 + 1 + 14 = 16 masks.
TEST_F(Rules, TakeARangeCheckerOnlyWhereOneMaskWillNotDo) {
  struct Case {
    Acl::PortSpec ports;
    std::vector<std::string> rangeForm;
    size_t masks;
  };
  for (const auto& [ports, rangeForm, masks] : std::vector<Case>{
           {{}, {"0/0"}, 1},
           {{PortOper::eq, {80, 443}}, {"80/ffff", "443/ffff"}, 2},
           {{PortOper::lt, {1024}}, {"0/fc00"}, 1},
           {{PortOper::range, {1, 1023}}, {"1-1023"}, 10},
           {{PortOper::neq, {1024, 1026}}, {"1025/ffff", "0-1023", "1027-65535"}, 16},
       }) {
    const auto ruleSet = expand(permit(tcp).toPorts(ports));
    std::vector<std::string> found;
    for (const auto& [subRule, flag] : ruleSet->rangeSubRule()) {
      found.push_back(subRule.l4DstIsRange ? fmt::format("{}-{}", subRule.l4DstLow(), subRule.l4DstHigh())
                                           : fmt::format("{}/{:x}", subRule.l4DstData, subRule.l4DstMask));
    }
    EXPECT_THAT(found, testing::UnorderedElementsAreArray(rangeForm));
    EXPECT_EQ(ruleSet->dataMaskSubRule().size(), masks) << ports;
  }
}

// Two source ports, one destination range and two spellings of established make 2 * 1 * 2 = 4
// sub-rules. Without ranges, ports 1 to 7 split into 1, 2-3 and 4-7, so the mask form has 2 * 3 *
// 2 = 12.
TEST_F(Rules, NumberTheProductOfTheirSidesAndFlags) {
  Sim::Rule rule = permit(tcp).fromPorts({PortOper::eq, {20, 21}}).toPorts(1, 7);
  rule.ip.established = true;
  const auto numbers = [](const SubRules& form) {
    // A set drops repeated numbers, so two sub-rules that shared a number would make the count
    // fall short.
    std::set<uint32_t> found;
    for (const auto& [subRule, flag] : form) found.insert(subRule.subRuleNum.value);
    return found;
  };

  const auto ruleSet = expand(rule);
  EXPECT_THAT(numbers(ruleSet->rangeSubRule()), ElementsAre(0, 1, 2, 3));
  EXPECT_THAT(numbers(ruleSet->dataMaskSubRule()), SizeIs(12));

  // With port sub-rules switched off, the ports no longer multiply anything, and for udp the
  // established flag still set on the rule adds no variants. One default sub-rule is left.
  hardware->subRulesForL4PortsIs(false);
  rule.ip.proto = udp;
  EXPECT_THAT(expand(rule)->rangeSubRule().entries(), ElementsAre(testing::Pair(SubRuleData(), true)));
}

// Established means that ACK (0x10) or RST (0x04) is set. Without native support, a rule that asks
// for neither becomes two variants: 0x02 turns into 0x06 and 0x12. A rule that already asks for
// one of them stays as it is. The single value 0xff is expected only if the platform can match
// either bit and the rule names no other flag. The order of the variants is checked too.
TEST_F(Rules, SpellEstablishedAsThePlatformNeeds) {
  struct Case {
    uint8_t flags;
    bool native;
    bool ackOrRst;
    std::vector<uint8_t> variants;
  };
  for (const auto& [flags, native, ackOrRst, variants] : std::vector<Case>{
           {0x00, false, false, {0x04, 0x10}},
           {0x00, false, true, {0xff}},
           {0x02, false, true, {0x06, 0x12}},
           {0x04, false, false, {0x04}},
           {0x10, false, false, {0x10}},
           {0x14, false, false, {0x14}},
           {0x02, true, true, {0x02}},
       }) {
    hardware->establishedSupportedIs(native);
    hardware->ackOrRstSupportedIs(ackOrRst);
    const auto ruleSet = expand(matching({.proto = tcp, .tcpFlag = flags, .established = true}));
    std::vector<uint8_t> found;
    for (const auto& [subRule, flag] : ruleSet->rangeSubRule()) found.push_back(subRule.tcpFlag);
    EXPECT_EQ(found, variants) << +flags;
  }
}

// Each case is either refused with an error, or accepted with the unsupported field named as
// ignored and logged once. When a rule has several problems, one error is reported: TTL comes
// before ECN, and a rule refused for ECN does not also list its vlan as ignored.
TEST_F(Rules, AreCheckedAgainstThePlatform) {
  struct Case {
    Sim::Rule rule;
    std::string error;
    std::string ignored;
    std::string log;
    bool ttlSupported = true;
  };
  const std::string unsupported = "This feature does not support ";
  // Twelve separate ports are too many, though the port test above accepts eleven. The last case
  // pairs them with a source that matches no port; it is still refused, so an empty product does
  // not hide the excess.
  const std::string badPorts = unsupported + "the port specification of this ACL rule.";
  const std::vector<Case> cases = {
      {Sim::deny(), unsupported + "deny rules in ACLs.", "", "POLICY_MAP_HAS_UNSUPPORTED_DENY_RULES: PBR policy edge"},
      {matching({.ttlOper = Acl::TtlOper::eq})},
      {matching({.ttlOper = Acl::TtlOper::other}), "This feature support ACL rules to match only TTL equal operation"},
      {matching({.ttlOper = Acl::TtlOper::eq, .ecn = 1}), unsupported + "ACL rules that match on TTL values.", "", "",
       false},
      {matching({.ecn = 1, .vlan = 5}), unsupported + "ACL rules that match on ECN values."},
      {matching({.vni = 7}), "", "vni",
       "POLICY_MAP_VXLAN_MATCH_IGNORED: VXLAN match in ACL servers is not supported in QOS"},
      {matching({.vlan = 5}), "", "vlan", "POLICY_MAP_VLAN_MATCH_IGNORED"},
      {matching({.proto = tcp, .tcpFlag = 2}), "", "tcp flags", "POLICY_MAP_TCP_FLAGS_MATCH_IGNORED"},
      {matching({.proto = tcp, .established = true}), "", "tcp flags", "POLICY_MAP_TCP_FLAGS_MATCH_IGNORED"},
      {permit(tcp).toPorts({PortOper::eq, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}), badPorts},
      {permit(tcp).fromPorts({PortOper::lt, {0}}).toPorts({PortOper::eq, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}),
       badPorts},
  };
  hardware->onlyTtlEqSupportedIs(true);
  hardware->vniSupportedIs(false);
  hardware->vlanSupportedIs(false);
  hardware->tcpFlagSupportedIs(false);
  // A second list follows the one under test, to show whether a run goes on to later lists after
  // an error.
  db.setAcl("rest", {permit()});
  db.setClassMap("web", {{Option::ipv4, {"servers", "rest"}}});

  for (const Case& each : cases) {
    SCOPED_TRACE(each.rule);
    Testing::LogCapture log;
    hardware->ttlSupportedIs(each.ttlSupported);
    // The names gather in global, which all the cases share, so they are cleared to let each case
    // see only its own.
    global->unsupportedRulesIgnoredDelAll();
    db.setAcl("servers", {each.rule, permit()});

    EXPECT_EQ(process(), each.error);
    // A run without errors yields three rule sets: the rule under test, the permit after it and
    // the one in "rest". An error stops the run at the first rule, whose set remains but has no
    // sub-rules.
    ASSERT_EQ(ruleSets().size(), each.error.empty() ? 3u : 1u);
    EXPECT_EQ(ruleSets()[0]->rangeSubRule().empty(), !each.error.empty());
    EXPECT_EQ(fmt::format("{}", fmt::join(global->unsupportedRulesIgnored().keys(), ",")), each.ignored);
    ASSERT_EQ(log.messages.size(), each.log.empty() ? 0u : 1u);
    for (const auto& message : log.messages) EXPECT_THAT(message, StartsWith(each.log));
  }
}

TEST_F(Rules, AreKeyedByPositionInAListAndBySequenceInline) {
  db.setAcl("servers", {permit(tcp), permit(udp)});
  addClass("rest", {inlineRules({permit(Sim::sctp), permit()}), inlineRules({permit()}, Option::mac)});
  // Each run replaces the data of its own ACL type only, so the IPv4 rule sets are still there
  // after the MAC run.
  process();
  process(Option::mac);

  std::vector<std::string> found;
  for (const auto& ruleSet : ruleSets()) {
    const AclRuleKey& key = ruleSet->ruleKey();
    found.push_back(fmt::format("{}/{}#{} {}", ruleSet->className(), key.aclName, key.seq, ruleSet->ruleString()));
  }
  EXPECT_THAT(found, ElementsAre("web/servers#0 permit tcp any any", "web/servers#1 permit udp any any",
                                 "rest/RAW MATCH#10 permit sctp any any", "rest/RAW MATCH#20 permit ip any any"));

  const auto version = db.aclConfig->config(AclType::ipv4)->acl("servers")->currCfg();
  const auto rules = policy->rulePriority(AclType::ipv4);
  // Of the four rule sets, only the two from the list have an entry that leads back to a rule id.
  // Position 1 leads to the rule at sequence 20, so position and sequence must not be confused.
  EXPECT_EQ(rules->internalSeqToAclId().size(), 2u);
  EXPECT_EQ(rules->internalSeqToAclId(ruleSets()[1]->ruleKey()), version->ruleBySequence(20));

  const auto macRule = ruleSets(AclType::mac).at(0);
  // A MAC rule gets one sub-rule in the range form and none in the mask form.
  EXPECT_EQ(macRule->rangeSubRule().size(), 1u);
  EXPECT_TRUE(macRule->dataMaskSubRule().empty());
}

// The configured rule is a permit, so the error about deny rules can only come from the overridden
// getIpRule. This shows that the rules are read through the common data that createCommonData
// supplies.
TEST_F(Rules, ComeFromThePlatformsOwnClassData) {
  struct Denying : ClassMapSmCommonData {
    using ClassMapSmCommonData::ClassMapSmCommonData;
    Acl::IpRuleConfig getIpRule(const AclRuleKey&, const Kesh::UniqueId&) const override {
      return {{Acl::Action::deny}};
    }
  };
  struct Class : ClassMapSm {
    using ClassMapSm::ClassMapSm;
    Selto::Ptr<ClassMapSmCommonData> createCommonData() override {
      return Selto::make<Denying>(name(), nullptr, nullptr);
    }
  };
  addClass<Class>("odd", {inlineRules({permit()})});

  EXPECT_EQ(process(), "This feature does not support deny rules in ACLs.");
}

class Matches : public Testing::ClassMapFixture {
 protected:
  // The names of the IPv4 lists through which a class can be found; registered gives the names
  // that have an entry in the registry of change notifications. Both should follow the class maps.
  std::vector<Selto::String> indexed() const { return global->policyClassWithAcl4().keys(); }
  std::vector<Selto::String> registered() const {
    return global->aclChangeNotificationRegistry(Option::ipv4)->aclChangeNotification().keys();
  }
};

TEST_F(Matches, FollowAListFromAbsentToDeleted) {
  const auto web = addClass("web", {Sim::ipv4("servers")});
  const auto status = web->classMapStatus()->match(Option::ipv4);
  EXPECT_THAT(rewrites(), IsEmpty());
  // The index holds the name while the list is still absent.
  EXPECT_TRUE(global->policyClassWithAcl4("servers")->classPolicy("web")->policy("edge"));

  // A list that appears without rules gives nothing to rewrite. It still gets its entry in the
  // class status, under sequence 10.
  db.setAcl("servers", {});
  EXPECT_THAT(rewrites(), IsEmpty());
  EXPECT_EQ(policy->result(), OperationProgress::ignored);
  EXPECT_EQ(status->acl(10)->name(), "servers");

  // Once the list has had rules, emptying it counts as a change as well, so each of the three
  // steps asks for one rewrite.
  for (const Sim::Rules& rules : {Sim::Rules{permit(tcp)}, Sim::Rules{}, Sim::Rules{permit(udp)}}) {
    db.setAcl("servers", rules);
    EXPECT_THAT(rewrites(), ElementsAre("ipv4 acl servers"));
  }
  // Neither an IPv6 list of the same name nor the loss of the current version may ask for a
  // rewrite.
  db.setAcl("servers", {permit()}, AclType::ipv6);
  db.aclConfig->config(AclType::ipv4)->acl("servers")->currCfgIs(nullptr);
  EXPECT_THAT(rewrites(), IsEmpty());

  db.deleteAcl("servers");
  EXPECT_THAT(rewrites(), ElementsAre("ipv4 acl servers"));
  EXPECT_THAT(status->acl().keys(), IsEmpty());
  // Deleting the list clears its status entry but not its index entry, as the class map still
  // names it.
  EXPECT_THAT(indexed(), ElementsAre("servers"));
}

// One list named twice yields a rule set per entry. Deletion must reach both entries, or one rule
// set would stay behind.
TEST_F(Matches, FollowEveryEntryThatNamesAList) {
  db.setAcl("servers", {permit()});
  addClass("web", {{Option::ipv4, {"servers", "servers"}}});
  process();
  EXPECT_THAT(ruleSets(), SizeIs(2));

  db.deleteAcl("servers");
  process();
  EXPECT_THAT(ruleSets(), IsEmpty());
}

TEST_F(Matches, IndexExactlyTheListsThatTheyName) {
  db.setAcl("a", {permit()});
  addClass("web", {{Option::ipv4, {"a", "a", "absent"}}});
  EXPECT_THAT(indexed(), ElementsAre("a", "absent"));

  // The second entry changes from "a" to "b" while the first still names "a", so "a" must stay
  // indexed until its last entry goes.
  db.setClassMap("web", {{Option::ipv4, {"a", "b"}}});
  EXPECT_THAT(indexed(), ElementsAre("a", "b"));
  EXPECT_THAT(registered(), ElementsAre("a", "b"));

  // Swapping the names makes each entry give up a name that the other takes on. Neither may drop
  // out of the index on the way.
  db.setClassMap("web", {{Option::ipv4, {"b", "a"}}});
  EXPECT_THAT(indexed(), ElementsAre("a", "b"));

  db.setClassMap("web", {Sim::ipv6("a")});
  EXPECT_THAT(indexed(), IsEmpty());
  EXPECT_THAT(registered(), IsEmpty());
  EXPECT_THAT(global->policyClassWithAcl6().keys(), ElementsAre("a"));
}

TEST_F(Matches, UseInlineRulesOnlyWithoutAList) {
  const auto web = addClass("web", {});
  EXPECT_TRUE(web->classMapMatchSm().empty());

  // The class map gets its first version here; until then the class had no match machines at all.
  db.setClassMap("web", {inlineRules({permit()})});
  const auto matchSm = web->classMapMatchSm(Option::ipv4);
  EXPECT_THAT(rewrites(), ElementsAre("ipv4 classMap web"));
  db.setClassMap("web", {inlineRules({permit(tcp)})});
  EXPECT_THAT(rewrites(), SizeIs(4));

  const auto match = db.classTypeConfig->cmap("web")->currCfg()->match(Option::ipv4);
  match->ipRuleIs(20, {});
  EXPECT_THAT(rewrites(), ElementsAre("ipv4 acl RAW MATCH"));

  db.setAcl("servers", {permit()});
  match->aclIs(5, "servers");
  // Inline rules sit under key 0 and a list under its own sequence. Naming a list puts the inline
  // rules aside, and deleting it brings them back.
  EXPECT_THAT(matchSm->aclSm().keys(), ElementsAre(5));
  match->aclDel(5);
  EXPECT_THAT(matchSm->aclSm().keys(), ElementsAre(0));
}

TEST_F(Matches, ExistOnlyForOptionsThatTheAgentServes) {
  global->allowIpv6AclIs(false);
  global->allowMacAclIs(false);
  const Sim::Matches all = {Sim::ipv4("a"), Sim::ipv6("a"), inlineRules({permit()}, Option::mac), Sim::mpls()};
  EXPECT_THAT(addClass("apart", all)->classMapMatchSm().keys(), ElementsAre(Option::ipv4));

  // With MAC matches merged into the IP database, the MAC option is served although MAC ACLs are
  // not allowed. Both lists named "a" are absent, so the two requests stem from the inline MAC
  // rules, which ask for IPv4 and IPv6 rewrites instead of a MAC one.
  global->matchMacInIpDbIs(true);
  EXPECT_THAT(addClass("merged", all)->classMapMatchSm().keys(), ElementsAre(Option::ipv4, Option::mac));
  EXPECT_THAT(rewrites(), ElementsAre("ipv4 classMap merged", "ipv6 classMap merged"));
}

TEST_F(Matches, LeaveTheClassStatusWithTheOptionThatTheClassMapLoses) {
  db.setAcl("a", {permit()});
  for (const char* name : {"v6a", "v6b", "v6c"}) db.setAcl(name, {permit()}, AclType::ipv6);
  const auto web = addClass("web", {Sim::ipv4("a"), {Option::ipv6, {"v6a", "v6b"}}});
  const auto status = web->classMapStatus();
  const auto listsOf = [&](MatchOption option) {
    std::vector<std::string> lists;
    for (const auto& [seq, list] : status->match(option)->acl())
      lists.push_back(fmt::format("{} {}", seq, list->name()));
    return lists;
  };
  EXPECT_THAT(listsOf(Option::ipv6), ElementsAre("10 v6a", "20 v6b"));

  // Losing the IPv6 match must remove its status as a whole. If it lingered, "20 v6b" would show
  // up again beside "10 v6c" below.
  db.setClassMap("web", {Sim::ipv4("a")});
  EXPECT_THAT(status->match().keys(), ElementsAre(Option::ipv4));

  // Back again, it starts afresh, without the lists that it had.
  db.setClassMap("web", {Sim::ipv4("a"), Sim::ipv6("v6c")});
  EXPECT_THAT(listsOf(Option::ipv6), ElementsAre("10 v6c"));
  EXPECT_THAT(listsOf(Option::ipv4), ElementsAre("10 a"));
}

class Registrations : public Matches {
 protected:
  Registrations() {
    filter->srcPrefixSetIs("near");
    filter->dstLpmPrefixSetIs("far");
    filter->protoIs({6, 6})->portIs(Kesh::generateUniqueId())->dportFieldSetIs("ports");
    filter->dot1QMatchIs({.vlanFieldSet = {"vlans"}});
    filter->serviceSetIs("ports");
    filter->dstMacAddrSetIs("macs");
    // The two fields set to "unread", here and in the inner match, are ones whose names must not
    // be registered. Should "unread" appear among the items, a field is followed that was not
    // before.
    filter->teidFieldSetIs("unread");
    filter->udfMatchIs("field", {});
    filter->appProfileIs("video");
    const auto inner = filter->innerMatchIs();
    inner->afIs(Ovnet::AddressFamily::ipv6);
    inner->dstPrefixSetIs("inside");
    inner->srcLpmPrefixSetIs("unread");
    inner->teidFieldSetIs("teids");
  }

  // Lists the registered names, grouped by kind in a fixed order. The kind is part of the text
  // because one name may occur in several: "ports" is both a port set and a service set here.
  std::vector<std::string> items() const {
    std::vector<std::string> found;
    const auto add = [&](std::string_view kind, const auto& collection) {
      for (const auto& name : collection.keys()) found.push_back(fmt::format("{} {}", kind, name));
    };
    add("ipv4", fieldSets->fieldSetIpv4PrefixToPolicy());
    add("ipv6", fieldSets->fieldSetIpv6PrefixToPolicy());
    add("port", fieldSets->fieldSetL4PortToPolicy());
    add("vlan", fieldSets->fieldSetVlanToPolicy());
    add("integer", fieldSets->fieldSetIntegerToPolicy());
    add("mac", fieldSets->fieldSetMacAddrToPolicy());
    add("service", fieldSets->fieldSetServiceToPolicy());
    add("udf", udfs->udfAliasToPolicy());
    add("profile", profiles->appProfileToPolicy());
    return found;
  }

  // These members are set up after the base fixture, which supplies global and db, and before the
  // constructor body that fills the filter. The registries therefore exist before a test adds its
  // first class.
  const Selto::Ptr<Classification::StructuredFilter> filter = Selto::make<Classification::StructuredFilter>();
  const Selto::Ptr<FieldSetChangeNotificationRegistry> fieldSets =
      global->fieldSetChangeNotificationRegistryIs(db.fieldSetConfig);
  const Selto::Ptr<UdfChangeNotificationRegistry> udfs = global->udfChangeNotificationRegistryIs(db.udfConfig);
  const Selto::Ptr<AppProfileChangeNotificationRegistry> profiles =
      global->appProfileChangeNotificationRegistryIs(db.appRecConfig);
};

TEST_F(Registrations, FollowWhatTheFilterNames) {
  addClass("web", {{.filter = filter}});
  EXPECT_THAT(items(), ElementsAre("ipv4 far", "ipv4 near", "ipv6 inside", "port ports", "vlan vlans", "integer teids",
                                   "mac macs", "service ports", "udf field", "profile video"));

  const auto other = Selto::make<Classification::StructuredFilter>();
  other->srcPrefixSetIs("near");
  other->udfMatchIs("other", {});
  db.setClassMap("web", {{.filter = other}});
  EXPECT_THAT(items(), ElementsAre("ipv4 near", "udf other"));

  db.setClassMap("web", {Sim::ipv4("servers")});
  // The field sets go with the filter, but the UDF entry is expected to stay while the class still
  // has its IPv4 match. It is gone once the MAC match below takes over.
  EXPECT_THAT(items(), ElementsAre("udf other"));

  db.setClassMap("web", {{.option = Option::mac, .filter = filter}});
  // For MAC, the same filter registers neither its outer IPv4 prefixes nor its UDF and application
  // profile.
  EXPECT_THAT(items(),
              ElementsAre("ipv6 inside", "port ports", "vlan vlans", "integer teids", "mac macs", "service ports"));
}

TEST_F(Registrations, AllEndWithTheClass) {
  db.setAcl("servers", {permit()});
  addClass("web", {{Option::ipv4, {"servers", "absent"}, {}, filter}, {.option = Option::ipv6, .filter = filter}});
  addClass("rest", {Sim::ipv4("servers")});
  rewrites();

  removeClasses();
  // Each class asks for one IPv4 rewrite when it goes, though "web" has two matches; its IPv6
  // match asks for none.
  EXPECT_THAT(rewrites(), ElementsAre("ipv4 classMap web", "ipv4 classMap rest"));
  EXPECT_THAT(items(), IsEmpty());
  EXPECT_THAT(registered(), IsEmpty());
  EXPECT_THAT(indexed(), IsEmpty());
  EXPECT_TRUE(policy->classData().empty());
  EXPECT_TRUE(db.status->classMapStatus().empty());
}

class NexthopGroups : public Testing::ClassMapFixture {
 protected:
  // The tables and the hardware support are put in place before the class is added, so the class
  // is created by an agent that resolves nexthops.
  NexthopGroups() {
    hardware->nexthopReqIdResolutionSupportedIs(true);
    global->nexthopGroupConfigIs(requests);
    global->nexthopConfigIs(Selto::make<Umo::NexthopConfig>());
    global->nexthopStatusIs(Selto::make<Umo::NexthopStatus>());
    addClass("web", {{Option::ipv4, {"first", "second"}}});
  }

  // The list begins with a plain rule, so a rule with a group is never at position 0. Programming
  // also clears the recorded calls and rewrites, and later checks see only what follows.
  void use(const Selto::String& list, const std::vector<Selto::String>& groups) {
    Sim::Rules rules = {permit(tcp)};
    for (const auto& group : groups) rules.push_back(matching({.nexthopGroup = group}));
    db.setAcl(list, rules);
    program();
  }
  // Tells each user of the group that it has been resolved. The group must be in use by then,
  // since its entry is dereferenced.
  void resolve(const Selto::String& group) {
    for (const auto& user : global->nexthopGroupAclSmColl(group)->aclSm()) {
      user->handleNexthopGroupActionResolution(group);
    }
  }

  const Selto::Ptr<Umo::NexthopGroupConfig> requests = Selto::make<Umo::NexthopGroupConfig>();
};

TEST_F(NexthopGroups, AreIgnoredByAnAgentThatResolvesNoNexthops) {
  const auto pbrStatuses = [&] {
    return std::ranges::count_if(db.status->classMapStatus().keys(),
                                 [&](auto version) { return db.status->pbrClassMapStatus(version) != nullptr; });
  };
  EXPECT_EQ(pbrStatuses(), 1);
  // The class is removed and added again around the change, so the count of PBR statuses speaks of
  // a class made without nexthop status.
  removeClasses();

  global->nexthopStatusIs(nullptr);
  addClass("web", {Sim::ipv4("first")});
  use("first", {"red"});
  EXPECT_TRUE(global->nexthopGroupAclSmColl().empty());
  EXPECT_EQ(pbrStatuses(), 0);
}

TEST_F(NexthopGroups, KeepOneRequestFromTheFirstUserToTheLast) {
  use("first", {"red", "red", "blue"});
  // The copy keeps the first request identifier for the comparison below. Replacing "first" and
  // adding a second user must not lead to a new one.
  const Umo::NexthopGroupSet red = requests->nexthopGroupSet("red");
  EXPECT_TRUE(red.requestId);
  EXPECT_TRUE(requests->nexthopGroupRequest("blue"));

  use("first", {"red"});
  EXPECT_THAT(requests->nexthopGroupRequest().keys(), ElementsAre("red"));
  use("second", {"red"});
  db.deleteAcl("first");
  EXPECT_EQ(requests->nexthopGroupSet("red"), red);

  // No run follows this deletion, so losing the last list that uses the group must itself release
  // the request.
  db.deleteAcl("second");
  EXPECT_TRUE(requests->nexthopGroupRequest().empty());
  EXPECT_TRUE(requests->nexthopGroupSet().empty());
  EXPECT_TRUE(global->nexthopGroupAclSmColl().empty());
}

TEST_F(NexthopGroups, AreReleasedByARunThatFails) {
  use("first", {"red"});
  // The new list no longer names the group, but its deny rule makes the run fail. The release must
  // happen even so, and no group may be left waiting as a candidate.
  db.setAcl("first", {Sim::deny()});

  EXPECT_NE(process(), "");
  EXPECT_TRUE(requests->nexthopGroupRequest().empty());
  EXPECT_TRUE(global->candidateNhgsForCleanUp().empty());
}

TEST_F(NexthopGroups, GetTheIdentifierThatAnEarlierUserDidNotWrite) {
  use("first", {"red"});
  // The identifier is taken away while the group keeps its user, so the next run must write one
  // although the group is not new.
  requests->nexthopGroupSetDel("red");

  program();
  EXPECT_TRUE(requests->nexthopGroupSet("red").requestId);
}

TEST_F(NexthopGroups, AreFollowedWithoutATableOfRequests) {
  global->nexthopGroupConfigIs(nullptr);
  use("first", {"red"});
  EXPECT_TRUE(global->nexthopGroupAclSmCollHas("red"));

  use("first", {});
  EXPECT_TRUE(global->nexthopGroupAclSmColl().empty());
}

TEST_F(NexthopGroups, UpdateTheWholeListOrHaveItRewritten) {
  use("second", {});
  use("first", {"red"});
  // Resolving the group updates each rule of the list that uses it, the plain rule at position 0
  // included. The list "second" does not use the group and is left alone.
  const std::vector<std::string> calls = {"updateNexthopGroupMatch edge ipv4 web/first#0",
                                          "updateNexthopGroupMatch edge ipv4 web/first#1"};
  resolve("red");
  EXPECT_EQ(hardware->calls().take({Operation::updateNexthopGroupMatch}), calls);
  EXPECT_THAT(rewrites(), IsEmpty());

  // The first update fails, yet the second is still sent. The error is kept on the policy, and the
  // rewrite that is asked for leaves the status as it is.
  hardware->failNext("edge", Operation::updateNexthopGroupMatch, "busy");
  resolve("red");
  EXPECT_THAT(hardware->calls().take({Operation::updateNexthopGroupMatch}), SizeIs(2));
  EXPECT_EQ(policy->programmingError(Option::ipv4), "busy");
  EXPECT_THAT(rewrites(), ElementsAre("ipv4 acl first quietly"));

  // Without support for updates no call is made, and the rewrite is requested at once.
  hardware->updateActionSupportedIs(false);
  resolve("red");
  EXPECT_THAT(hardware->calls().all(), IsEmpty());
  EXPECT_THAT(rewrites(), ElementsAre("ipv4 acl first quietly"));
}

TEST(AceNames, AreTheTextsOfAVersionsRulesEachOnce) {
  const auto version = Selto::make<Acl::AclSubConfig>();
  Acl::IpRuleConfig web;
  web.filter.proto = 6;
  const std::array ids{Kesh::generateUniqueId(), Kesh::generateUniqueId(), Kesh::generateUniqueId()};
  for (uint32_t sequence = 0; sequence < ids.size(); ++sequence) version->ruleBySequenceIs(sequence, ids[sequence]);
  version->ipRuleByIdIs(ids[0], web);
  // Two rules with different ids but the same content yield one text, so three rules give a set of
  // two. A null version gives an empty set.
  version->ipRuleByIdIs(ids[1], web);
  version->ipRuleByIdIs(ids[2], Acl::IpRuleConfig());

  EXPECT_THAT(getAceNameSet(version, Acl::AclType::ipv4),
              testing::UnorderedElementsAre(web.ruleStr(false, false), Acl::IpRuleConfig().ruleStr(false, false)));
  EXPECT_THAT(getAceNameSet(nullptr, Acl::AclType::ipv4), testing::IsEmpty());
}

}  // namespace
}  // namespace PolicyMap
