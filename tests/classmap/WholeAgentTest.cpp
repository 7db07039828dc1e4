/*
 * Drives a simulated switch, WebSwitch, through changes of policy, ACL and field sets, and checks
 * which class and which actions the simulated hardware then gives a packet. The pattern is change,
 * settle, look: a setter leaves work for the agent, settle() lets it finish, and lookUp, installed
 * and answer are read after that. A plain TEST makes its own WebSwitch, while the FieldSets
 * fixture is one itself, so its tests use agent and hardware as inherited members. Injected
 * failures and recorded calls show by which route a result came about.
 */
#include "platform/schema/Classification.h"
#include "platform/schema/StructuredFilter.h"
#include "tests/servicepolicy/WebSwitch.h"
#include "varediz/types/Toggles.h"

// What becomes of a class's rules and actions once the policy, the queue and the hardware have had their say.

namespace PolicyMap {
namespace {

using Sim::inlineRules;
using Sim::Operation;
using Sim::permit;
using Sim::tcp;
using testing::ElementsAre;
using testing::IsEmpty;
using Testing::Reason;
using testing::SizeIs;
using Testing::WebSwitch;

// The types keep the order of the hardware's configured collection, which the ElementsAre checks
// below rely on. A hit without configured actions gives an empty list.
std::vector<ActionType> actionsOf(WebSwitch& web, const Sim::Packet& packet) {
  std::vector<ActionType> types;
  const Sim::Hit hit = web.hardware->lookUp("Ethernet1", packet);
  for (const auto& [type, action] : hit.actions.configured) types.push_back(type);
  return types;
}

const Sim::Packet https{.proto = tcp, .dport = 443};

// A connection is established once ACK or RST is set, so a rule that names either flag and established takes a packet
// that carries that flag alone.
TEST(AnEstablishedRule, TakesAPacketThatCarriesTheFlagThatItNames) {
  for (const uint8_t flag : {Acl::TcpFlag::ack, Acl::TcpFlag::rst}) {
    // The unary plus promotes uint8_t to int, so the trace shows a number and not a character.
    SCOPED_TRACE(+flag);
    WebSwitch web;
    Sim::Rule rule = permit(tcp).toPort(443);
    rule.ip.tcpFlag = flag;
    rule.ip.established = true;
    web.agent.setAcl("secure", {rule});
    ASSERT_TRUE(web.agent.settle());
    EXPECT_EQ(web.hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 443, .tcpFlags = flag}).className, "https");
  }
}

TEST(AFailedActionUpdate, IsMadeGoodByARewriteInEveryMode) {
  for (const auto inPlace : {Sim::InPlace::no, Sim::InPlace::byClass, Sim::InPlace::byRule}) {
    SCOPED_TRACE(inPlace);
    WebSwitch web({.inPlace = inPlace});
    // The update of an action fails however often it is tried, so the police action can reach the
    // hardware only through the rewrite. As that works, the answer is "succeeded" and "busy" does
    // not surface.
    web.hardware->failAlways("web", Operation::updateAction, "busy");

    web.agent.setPolicy("web", {{{"https", {Sim::police()}}, {"http"}}});
    web.agent.settle();
    EXPECT_THAT(actionsOf(web, https), ElementsAre(ActionType::police));
    EXPECT_EQ(web.answer(Reason::policy, "web"), "succeeded");
  }
}

TEST(AFailedActionUpdate, IsAnsweredWithTheOutcomeOfTheRewrite) {
  WebSwitch web;
  // Two failures in sequence: the update of the action gets "busy", then the commit of the rewrite
  // that follows gets "table full". The answer carries the second, because the rewrite decides the
  // outcome.
  web.hardware->failNext("web", Operation::updateAction, "busy");
  web.hardware->failNext("web", Operation::commitPolicy, "table full");

  web.agent.setPolicy("web", {{{"https", {Sim::police()}}, {"http"}}});
  web.agent.settle();
  EXPECT_EQ(web.answer(Reason::policy, "web"), "failed: table full");
}

TEST(PortSpecifications, FailThePolicyOnlyWhereTheyNeedMoreThanElevenRanges) {
  using Acl::PortOper;
  // The values are consecutive but count one by one. Merged, they would be the single range 1 to
  // 12 and would fit.
  const Acl::PortSpec twelvePorts{PortOper::eq, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  const auto tooMany = Sim::failed("This feature does not support the port specification of this ACL rule.");
  struct Case {
    Sim::Rule rule;
    /// Of the ports probed, those where a packet from port 8 is of "https".
    std::set<uint16_t> hits;
  };
  // The first five rules match no port: reversed ends, below 0, above 65535, an empty list and a
  // reversed source range. They must install and leave "https" without hits, not fail. The last
  // rule has eleven values, exactly the limit.
  const std::vector<Case> installed = {
      {permit(tcp).toPorts({PortOper::range, {500, 400}}), {}},
      {permit(tcp).toPorts({PortOper::lt, {0}}), {}},
      {permit(tcp).toPorts({PortOper::gt, {65535}}), {}},
      {permit(tcp).toPorts({PortOper::eq, {}}), {}},
      {permit(tcp).fromPorts({PortOper::range, {9, 8}}).toPort(443), {}},
      {permit(tcp).toPort(443), {443}},
      {permit(tcp).toPorts({PortOper::range, {400, 500}}), {400, 443, 500}},
      {permit(tcp).toPorts({PortOper::gt, {442}}), {443, 500, 65535}},
      {permit(tcp).toPorts({PortOper::eq, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 443}}), {1, 443}},
  };
  // No source port is below 0, so the second rule can match nothing, yet its destination ports
  // still fail the policy.
  const std::vector<Sim::Rule> failing = {permit(tcp).toPorts(twelvePorts),
                                          permit(tcp).fromPorts({PortOper::lt, {0}}).toPorts(twelvePorts)};

  // Without port sub-rules, the hardware matches the rule's ports itself.
  for (const bool subRulesForL4Ports : {true, false}) {
    for (const auto inPlace : {Sim::InPlace::no, Sim::InPlace::byClass, Sim::InPlace::byRule}) {
      SCOPED_TRACE(fmt::format("{}, sub-rules for ports: {}", inPlace, subRulesForL4Ports));
      WebSwitch web({.inPlace = inPlace});
      web.hardware->subRulesForL4PortsIs(subRulesForL4Ports);
      // The rules replace one another on the same switch, so each after the first is installed as
      // a change from its predecessor. The rule for port 443, for example, follows one that
      // matched nothing.
      for (const auto& [rule, hits] : installed) {
        SCOPED_TRACE(rule);
        web.agent.setAcl("secure", {rule});
        ASSERT_TRUE(web.agent.settle());
        EXPECT_EQ(web.agent.installed("web", "Ethernet1"), Sim::installedOk);
        EXPECT_EQ(web.answer(Reason::acl, "secure"), "succeeded");
        std::set<uint16_t> found;
        for (const uint16_t port : {0, 1, 400, 443, 500, 65535}) {
          // Source port 8 lies within the reversed range {9, 8}, and 443 within {500, 400}. Code
          // that put the ends in order would therefore produce a hit where none is expected.
          if (web.hardware->lookUp("Ethernet1", {.sport = 8, .dport = port}).className == "https") found.insert(port);
        }
        EXPECT_EQ(found, hits);
        // A rule that matches no port must not widen into one that matches all: port 80 still
        // falls through to "http".
        EXPECT_EQ(web.classOf(80), "http");
      }
      if (!subRulesForL4Ports) continue;
      for (const auto& rule : failing) {
        SCOPED_TRACE(rule);
        web.agent.setAcl("secure", {rule});
        // settle() reports that the agent came to rest, not that the policy was installed, so it
        // is true here although the status is a failure.
        ASSERT_TRUE(web.agent.settle());
        EXPECT_EQ(web.agent.installed("web", "Ethernet1"), tooMany);
      }
    }
  }
}

/// "https" takes only the packets to the prefixes of the field set "near" and from the ports of the field set "high",
/// as the hardware reads them when it writes the rule.
class FieldSets : public testing::Test, public WebSwitch {
 protected:
  using PrefixSet = Classification::FieldSetIpPrefixConfig;
  using PortSet = Classification::FieldSetL4PortConfig;

  // The filter names "near" and "high" before either set exists, and the agent must settle even
  // so. The hardware gets the agent's own field set configuration, so later puts and deletions
  // there are what it reads.
  FieldSets() {
    hardware->fieldSetsIs(agent.fieldSetConfig);
    const auto filter = Selto::make<Classification::StructuredFilter>();
    filter->dstPrefixSetIs("near");
    filter->protoIs({tcp, tcp})->portIs(Kesh::generateUniqueId())->sportFieldSetIs("high");
    agent.setClassMap("https", {{Sim::Option::ipv4, {"secure"}, {}, filter}});
    EXPECT_TRUE(agent.settle());
  }

  /// A field set made before it is put in the configuration, with these members or, without, with no `currCfg`.
  template <class FieldSet, class Member, class... Arguments>
  static Selto::Ptr<FieldSet> made(std::vector<Member> members, Arguments... arguments) {
    const auto fieldSet = Selto::make<FieldSet>(arguments...);
    if (!members.empty()) fill(*fieldSet, members);
    return fieldSet;
  }
  template <class FieldSet, class Member>
  static void fill(FieldSet& fieldSet, const std::vector<Member>& members) {
    // The content is filled before it is attached, so the field set goes from no content to all
    // its members in a single change.
    const auto content = Selto::make<typename FieldSet::SubConfig>();
    for (const Member& member : members) content->memberIs(member);
    fieldSet.currCfgIs(content);
  }
  void putNear(std::vector<Ovnet::IpGenPrefix> prefixes) {
    agent.fieldSetConfig->fieldSetIpPrefixPut("near", made<PrefixSet>(prefixes, "near", Ovnet::AddressFamily::ipv4));
  }
  void putHigh(std::vector<Classification::NumericalRange> ports) {
    agent.fieldSetConfig->fieldSetL4PortPut("high", made<PortSet>(ports, "high"));
  }

  /// The class of a packet to port 443 of that address, from that port.
  Selto::String classOf(const char* destination, uint16_t sport = 1024) {
    // Settling first lets a test change a set and ask at once. The check is an EXPECT because a
    // fatal ASSERT needs a function that returns void. This overload also hides the classOf(port)
    // inherited from WebSwitch.
    EXPECT_TRUE(agent.settle());
    return hardware->lookUp("Ethernet1", {.destination = destination, .sport = sport, .dport = 443}).className;
  }
  // take() removes the calls it returns, so the count covers the commits since the previous call
  // or clear(). Call it after classOf, which settles the change being counted.
  size_t commits() { return hardware->calls().take({Operation::commitPolicy}).size(); }
};

TEST_F(FieldSets, ThatAppearWithTheirContentReprogramThePoliciesConfiguredBefore) {
  putHigh({{1024, 65535}});
  // "near" is still missing, so "https" takes nothing, and a packet to port 443 is not for "http"
  // either: the class name is empty.
  ASSERT_EQ(classOf("10.0.0.1"), "");

  putNear({"10.0.0.0/24"});
  EXPECT_EQ(classOf("10.0.0.1"), "https");
  EXPECT_EQ(classOf("10.0.0.1", 80), "");
  EXPECT_EQ(agent.installed("web", "Ethernet1"), Sim::installedOk);

  // Back after they went, with other members.
  agent.fieldSetConfig->fieldSetIpPrefixDel("near");
  EXPECT_EQ(classOf("10.0.0.1"), "");
  putNear({"10.0.1.0/24"});
  EXPECT_EQ(classOf("10.0.1.1"), "https");
  EXPECT_EQ(classOf("10.0.0.1"), "");
  agent.fieldSetConfig->fieldSetL4PortDel("high");
  EXPECT_EQ(classOf("10.0.1.1", 1024), "");
  // The set now holds port 80 alone, so the two source ports swap roles: 80 hits and 1024, which
  // hit before, does not.
  putHigh({{80, 80}});
  EXPECT_EQ(classOf("10.0.1.1", 80), "https");
  EXPECT_EQ(classOf("10.0.1.1", 1024), "");
}

TEST_F(FieldSets, ThatAppearEmptyReprogramNothingUntilTheyAreFilled) {
  putHigh({{1024, 65535}});
  ASSERT_EQ(classOf("10.0.0.1"), "");
  // Drops the calls of the set-up, so that the counts below start at zero.
  hardware->calls().clear();

  const auto near = agent.fieldSetConfig->fieldSetIpPrefixIs("near", Ovnet::AddressFamily::ipv4);
  EXPECT_EQ(classOf("10.0.0.1"), "");
  EXPECT_EQ(commits(), 0);
  fill(*near, std::vector<Ovnet::IpGenPrefix>{"10.0.0.0/24"});
  EXPECT_EQ(classOf("10.0.0.1"), "https");
  EXPECT_EQ(commits(), 1);

  // Losing a set that had content changes what the rule matches and costs one commit. The empty
  // set put next matches as little as the missing one, so it costs none.
  agent.fieldSetConfig->fieldSetIpPrefixDel("near");
  EXPECT_EQ(classOf("10.0.0.1"), "");
  EXPECT_EQ(commits(), 1);
  putNear({});
  EXPECT_EQ(classOf("10.0.0.1"), "");
  EXPECT_EQ(commits(), 0);
}

TEST_F(FieldSets, ThatAppearWhileThePolicyIsAppliedNowhereAreThereOnceItIs) {
  putHigh({{1024, 65535}});
  // Empty bindings take the policy off the interface. No installed policy is there to reprogram
  // when "near" appears, so applying it again must read the set as it is by then.
  agent.apply("Ethernet1", {});
  ASSERT_TRUE(agent.settle());

  putNear({"10.0.0.0/24"});
  ASSERT_TRUE(agent.settle());
  agent.apply("Ethernet1", {.primary = "web"});
  EXPECT_EQ(classOf("10.0.0.1"), "https");
  EXPECT_EQ(agent.installed("web", "Ethernet1"), Sim::installedOk);
}

TEST(DefaultActions, MayComeWithTheChangeThatNarrowsAClassToOneOption) {
  WebSwitch web;
  const Sim::Match ipv4 = inlineRules({permit()}), ipv6 = inlineRules({permit()}, Option::ipv6);
  web.agent.setPolicy("web", {{{"all", {}, {ipv4, ipv6}}}});
  web.agent.settle();

  const Sim::Actions defaults = {Sim::setTtl(5), Sim::action(ActionType::sflow), Sim::action(ActionType::flowTracking)};
  // The class loses its IPv6 match and the IPv4 defaults arrive in the same change, so the
  // defaults must be judged against the new matches and not the old pair.
  web.agent.setPolicy("web", {.classes = {{"all", {}, {ipv4}}}, .defaultActions = {{Option::ipv4, defaults}}});
  web.agent.settle();
  EXPECT_THAT(actionsOf(web, https), ElementsAre(ActionType::setTtl, ActionType::sflow, ActionType::flowTracking));

  web.agent.setPolicy("web", {.classes = {{"all", {}, {ipv4, ipv6}}}, .defaultActions = {{Option::ipv4, defaults}}});
  web.agent.settle();
  // The class is still hit, so the empty action list below means that the defaults were withheld
  // from a class with two options, not that the lookup missed.
  EXPECT_EQ(web.classOf(443), "all");
  EXPECT_THAT(actionsOf(web, https), IsEmpty());
}

TEST(ARuleThatMatchesANexthopGroup, SharesTheRequestOfAnActionAndHearsTheAnswer) {
  for (const bool actionsUseIdentifiers : {true, false}) {
    SCOPED_TRACE(actionsUseIdentifiers);
    // Declared before the switch, so the override outlives it and also covers its destruction.
    const Vek::ToggleOverride toggle(Toggles::policyMapLeanFA, actionsUseIdentifiers);
    WebSwitch web({}, {.resolveNexthops = true});
    web.hardware->nexthopReqIdResolutionSupportedIs(true);
    web.agent.setPolicy("web", {{{"https"}, {"http", {Sim::setNexthopGroup({"uplinks"})}}}});
    web.agent.setAcl("secure", {{.ip = {.nexthopGroup = "uplinks"}}});
    web.agent.settle();

    // The action that shared the request goes just as the group is resolved, with no settling in
    // between. The rule still needs the answer, and one update of its match must deliver it.
    web.agent.setPolicy("web", {{{"https"}, {"http"}}});
    web.agent.forwarding.setGroup("uplinks", {8});
    web.agent.settle();
    EXPECT_THAT(web.hardware->calls().take({Operation::updateNexthopGroupMatch}), SizeIs(1));

    // A plain port rule replaces the last user of "uplinks", so a request that remained now would
    // be a leak.
    web.setPort("secure", 443);
    web.agent.settle();
    EXPECT_FALSE(web.agent.forwarding.hasRequests());
  }
}

}  // namespace
}  // namespace PolicyMap
