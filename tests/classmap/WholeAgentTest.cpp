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

TEST(ARuleWithTooManyPorts, FailsItsPolicy) {
  WebSwitch web;
  web.agent.setAcl("secure", {permit(tcp).toPorts({Acl::PortOper::eq, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}})});
  web.agent.settle();

  EXPECT_EQ(web.agent.installed("web", "Ethernet1"),
            Sim::failed("This feature does not support the port specification of this ACL rule."));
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
