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

std::vector<ActionType> actionsOf(WebSwitch& web, const Sim::Packet& packet) {
  std::vector<ActionType> types;
  const Sim::Hit hit = web.hardware->lookUp("Ethernet1", packet);
  for (const auto& [type, action] : hit.actions.configured) types.push_back(type);
  return types;
}

const Sim::Packet https{.proto = tcp, .dport = 443};

TEST(AFailedActionUpdate, IsMadeGoodByARewriteInEveryMode) {
  for (const auto inPlace : {Sim::InPlace::no, Sim::InPlace::byClass, Sim::InPlace::byRule}) {
    SCOPED_TRACE(inPlace);
    WebSwitch web({.inPlace = inPlace});
    web.hardware->failAlways("web", Operation::updateAction, "busy");

    web.agent.setPolicy("web", {{{"https", {Sim::police()}}, {"http"}}});
    web.agent.settle();
    EXPECT_THAT(actionsOf(web, https), ElementsAre(ActionType::police));
    EXPECT_EQ(web.answer(Reason::policy, "web"), "succeeded");
  }
}

TEST(AFailedActionUpdate, IsAnsweredWithTheOutcomeOfTheRewrite) {
  WebSwitch web;
  web.hardware->failNext("web", Operation::updateAction, "busy");
  web.hardware->failNext("web", Operation::commitPolicy, "table full");

  web.agent.setPolicy("web", {{{"https", {Sim::police()}}, {"http"}}});
  web.agent.settle();
  EXPECT_EQ(web.answer(Reason::policy, "web"), "failed: table full");
}

TEST(PortSpecifications, FailThePolicyOnlyWhereTheyNeedMoreThanElevenRanges) {
  using Acl::PortOper;
  const Acl::PortSpec twelvePorts{PortOper::eq, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  const auto tooMany = Sim::failed("This feature does not support the port specification of this ACL rule.");
  struct Case {
    Sim::Rule rule;
    /// Of the ports probed, those where a packet from port 8 is of "https".
    std::set<uint16_t> hits;
  };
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
  const std::vector<Sim::Rule> failing = {permit(tcp).toPorts(twelvePorts),
                                          permit(tcp).fromPorts({PortOper::lt, {0}}).toPorts(twelvePorts)};

  // Without port sub-rules, the hardware matches the rule's ports itself.
  for (const bool subRulesForL4Ports : {true, false}) {
    for (const auto inPlace : {Sim::InPlace::no, Sim::InPlace::byClass, Sim::InPlace::byRule}) {
      SCOPED_TRACE(fmt::format("{}, sub-rules for ports: {}", inPlace, subRulesForL4Ports));
      WebSwitch web({.inPlace = inPlace});
      web.hardware->subRulesForL4PortsIs(subRulesForL4Ports);
      for (const auto& [rule, hits] : installed) {
        SCOPED_TRACE(rule);
        web.agent.setAcl("secure", {rule});
        ASSERT_TRUE(web.agent.settle());
        EXPECT_EQ(web.agent.installed("web", "Ethernet1"), Sim::installedOk);
        EXPECT_EQ(web.answer(Reason::acl, "secure"), "succeeded");
        std::set<uint16_t> found;
        for (const uint16_t port : {0, 1, 400, 443, 500, 65535}) {
          if (web.hardware->lookUp("Ethernet1", {.sport = 8, .dport = port}).className == "https") found.insert(port);
        }
        EXPECT_EQ(found, hits);
        EXPECT_EQ(web.classOf(80), "http");
      }
      if (!subRulesForL4Ports) continue;
      for (const auto& rule : failing) {
        SCOPED_TRACE(rule);
        web.agent.setAcl("secure", {rule});
        ASSERT_TRUE(web.agent.settle());
        EXPECT_EQ(web.agent.installed("web", "Ethernet1"), tooMany);
      }
    }
  }
}

TEST(DefaultActions, MayComeWithTheChangeThatNarrowsAClassToOneOption) {
  WebSwitch web;
  const Sim::Match ipv4 = inlineRules({permit()}), ipv6 = inlineRules({permit()}, Option::ipv6);
  web.agent.setPolicy("web", {{{"all", {}, {ipv4, ipv6}}}});
  web.agent.settle();

  const Sim::Actions defaults = {Sim::setTtl(5), Sim::action(ActionType::sflow), Sim::action(ActionType::flowTracking)};
  web.agent.setPolicy("web", {.classes = {{"all", {}, {ipv4}}}, .defaultActions = {{Option::ipv4, defaults}}});
  web.agent.settle();
  EXPECT_THAT(actionsOf(web, https), ElementsAre(ActionType::setTtl, ActionType::sflow, ActionType::flowTracking));

  web.agent.setPolicy("web", {.classes = {{"all", {}, {ipv4, ipv6}}}, .defaultActions = {{Option::ipv4, defaults}}});
  web.agent.settle();
  EXPECT_EQ(web.classOf(443), "all");
  EXPECT_THAT(actionsOf(web, https), IsEmpty());
}

TEST(ARuleThatMatchesANexthopGroup, SharesTheRequestOfAnActionAndHearsTheAnswer) {
  for (const bool actionsUseIdentifiers : {true, false}) {
    SCOPED_TRACE(actionsUseIdentifiers);
    const Vek::ToggleOverride toggle(Toggles::policyMapLeanFA, actionsUseIdentifiers);
    WebSwitch web({}, {.resolveNexthops = true});
    web.hardware->nexthopReqIdResolutionSupportedIs(true);
    web.agent.setPolicy("web", {{{"https"}, {"http", {Sim::setNexthopGroup({"uplinks"})}}}});
    web.agent.setAcl("secure", {{.ip = {.nexthopGroup = "uplinks"}}});
    web.agent.settle();

    web.agent.setPolicy("web", {{{"https"}, {"http"}}});
    web.agent.forwarding.setGroup("uplinks", {8});
    web.agent.settle();
    EXPECT_THAT(web.hardware->calls().take({Operation::updateNexthopGroupMatch}), SizeIs(1));

    web.setPort("secure", 443);
    web.agent.settle();
    EXPECT_FALSE(web.agent.forwarding.hasRequests());
  }
}

}  // namespace
}  // namespace PolicyMap
