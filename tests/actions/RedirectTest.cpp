/*
 * Drives a simulated agent and its hardware through redirects to VXLAN endpoints and to tunnel
 * interfaces, and checks the next hops that reach the programmed rules. A test changes the
 * configuration with add or setActions, or changes an answer in the agent's tunnel and forwarding
 * tables; programmed then settles the agent and reads the first rule that the hardware holds. The
 * VXLAN tests follow one request and its answer, while the tunnel tests follow two answers, a next
 * hop and an encapsulation identifier for the rule's pair of prefixes. Several tests end in
 * expectNothingLeft, which demands that requests, counts and registrations went with their
 * classes.
 */
#include <gmock/gmock.h>

#include "platform/schema/ClassMapStatus.h"
#include "platform/schema/StructuredFilter.h"
#include "sim/Agent.h"
#include "sim/Hardware.h"
#include "tests/support/Diagnostics.h"
#include "varediz/notify/RedirectVxlanChangeNotificationRegistry.h"
#include "varediz/notify/TunnelStatusChangeNotificationRegistry.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/RedirectVxlanHwFecColl.h"

namespace Testing {
namespace {

using namespace Sim;
using PolicyMap::ClassMapMatchOption;
using PolicyMap::PolicyMapGlobalData;
using PolicyVpn::RuleKey;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Umo::NexthopIndex;

// A default-constructed index reads as "no next hop". It is compared with what the rules carry,
// and also passed to setTunnel to withdraw a tunnel's answer.
const NexthopIndex unresolved;

// Has no filter and so no pair of prefixes, which makes it one of the matches that yield no rule
// for a tunnel redirect.
Match everything(ClassMapMatchOption option = Option::ipv4) { return inlineRules({permit()}, option); }

/// The rule is there only to give the hardware something that carries the actions.
Match prefixes(const std::vector<Ovnet::IpGenPrefix>& sources, const std::vector<Ovnet::IpGenPrefix>& destinations = {},
               bool gre = false) {
  const auto filter = Selto::make<Classification::StructuredFilter>();
  for (const auto& source : sources) filter->sourceIs(source);
  for (const auto& destination : destinations) filter->destinationIs(destination);
  if (gre) filter->greMatchIs();
  return {.rules = {permit()}, .filter = filter};
}

/// Each policy has one class, of its own name.
class Redirect : public testing::Test {
 protected:
  // Has to run before a test touches the agent, which does not exist until then. Redirect
  // resolution is switched on over whatever the options say. The tunnels get their next hops
  // before the agent starts, so tests can expect 11 for Tunnel1 and 12 for Tunnel2 until they set
  // others.
  void start(AgentOptions options = {}, Mode mode = {}) {
    options.resolveRedirects = true;
    hardware = Selto::make<Hardware>(mode);
    agent.emplace(hardware, std::move(options));
    agent->forwarding.setTunnel("Tunnel1", {11});
    agent->forwarding.setTunnel("Tunnel2", {12});
    agent->start();
  }

  // The class map and the policy are in place before the interface is bound, so the binding finds
  // a complete policy.
  void add(const Selto::String& name, Ovnet::IntfId intf, const Matches& matches, const Actions& actions) {
    agent->setClassMap(name, matches);
    setActions(name, actions);
    agent->apply(intf, {.primary = name});
  }
  // Replaces the whole policy, so an action that is not named again is gone: an empty list leaves
  // the class in the policy without actions.
  void setActions(const Selto::String& name, const Actions& actions) { agent->setPolicy(name, {{{name, actions}}}); }

  /// Settles first.
  InstalledActions programmed(const Selto::String& name, ClassMapMatchOption option = Option::ipv4) {
    // The hardware is read as it stands at this moment, so work still pending has to finish first.
    // Without rules the expectation fails and empty actions come back, which keeps front() from
    // being called on an empty container.
    EXPECT_TRUE(agent->settle());
    const auto& rules = hardware->rulesOf(name, option);
    EXPECT_FALSE(rules.empty());
    return rules.empty() ? InstalledActions() : rules.front().actions;
  }

  /// The commits that `change` causes.
  std::vector<std::string> commitsAfter(const std::function<void()>& change) {
    // Settling and clearing beforehand drops the commits still owed to earlier steps, so the
    // result holds just what `change` set off.
    agent->settle();
    hardware->calls().clear();
    change();
    agent->settle();
    return hardware->calls().take({Operation::commitPolicy});
  }

  PolicyMapGlobalData& global() { return *agent->sm().commonData(); }

  // Looks at both ends of the exchange: the requests in the simulated agents' tables, and the
  // requests, responses, counts and registrations in the global data. A leftover count or
  // registration fails here even when the rules themselves look right.
  void expectNothingLeft() {
    EXPECT_TRUE(agent->settle());
    EXPECT_FALSE(agent->tunnels.hasRequests());
    EXPECT_FALSE(agent->forwarding.hasRequests());
    EXPECT_TRUE(global().vxlanHwFecReq()->request().empty());
    EXPECT_TRUE(global().vxlanHwFecResp()->response().empty());
    // The maps must have no entry at all; an entry whose count has dropped to zero would fail too.
    EXPECT_TRUE(global().redirectVxlanRulesRefCount().empty());
    EXPECT_TRUE(global().redirectTunnelRulesRefCount().empty());
    EXPECT_TRUE(global().redirectVxlanChangeNotificationRegistry()->tunnelInfoToPolicy().empty());
    EXPECT_TRUE(global().tunnelStatusChangeNotificationRegistry()->tunnelIntfToPolicy().empty());
    EXPECT_TRUE(global().tunnelStatusChangeNotificationRegistry()->tunnelEndPointsToPolicy().empty());
  }

  // Members are destroyed in reverse order, so the clock and the hardware outlive the agent
  // declared after them.
  Vek::SteppedClock clock;
  Selto::Ptr<Hardware> hardware;
  std::optional<Agent> agent;
};

class RedirectToVxlan : public Redirect {
 protected:
  static constexpr auto near = "192.0.2.10";
  static constexpr auto far = "192.0.2.20";

  /// Absent when the VRF has no status.
  std::optional<NexthopIndex> shown(const Selto::String& name, const L3::VrfName& vrf = L3::defaultVrf()) {
    // Tells two kinds of "nothing" apart: nullopt means that the class has no status for the VRF,
    // while `unresolved` means that the status is there but its index is unset.
    const auto status = agent->classStatus(name, name).as<PolicyMap::PbrClassMapStatus>();
    const auto vrfStatus = status->pbrRedirectVxlanClassMapVrfStatus(vrf);
    return vrfStatus ? std::optional(vrfStatus->resolvedVtepNexthopIndex()) : std::nullopt;
  }
};

class RedirectToVxlanInMode : public RedirectToVxlan, public testing::WithParamInterface<Mode> {};

TEST_P(RedirectToVxlanInMode, GoesFromRequestToProgrammedActionAndFollowsTheTunnel) {
  start({}, GetParam());
  // Made unreachable before the class asks, so the rules are first programmed without a next hop
  // instead of being held back for the answer.
  agent->tunnels.setReachable(near, false);
  add("p", "Ethernet1", {everything(), everything(Option::ipv6)}, {redirectVxlan(near)});
  EXPECT_EQ(programmed("p").vxlanNexthop, unresolved);
  // One request serves both the IPv4 and the IPv6 match of the class.
  ASSERT_EQ(agent->tunnels.vxlanConfig->tunnelConfigEntry().size(), 1u);
  EXPECT_EQ(shown("p"), std::nullopt);

  agent->tunnels.setReachable(near, true);
  EXPECT_EQ(programmed("p").vxlanNexthop, TunnelAgent::nextHopOf(near));
  EXPECT_EQ(programmed("p", Option::ipv6).vxlanNexthop, TunnelAgent::nextHopOf(near));
  EXPECT_EQ(shown("p"), TunnelAgent::nextHopOf(near));

  // The new target replaces the request for the old one, hence still a single entry.
  setActions("p", {redirectVxlan(far)});
  EXPECT_EQ(programmed("p").vxlanNexthop, TunnelAgent::nextHopOf(far));
  EXPECT_EQ(agent->tunnels.vxlanConfig->tunnelConfigEntry().size(), 1u);

  // Losing an answer keeps the VRF's status with an unset index, unlike the nullopt seen above
  // before the first answer had come.
  agent->tunnels.setReachable(far, false);
  EXPECT_EQ(programmed("p").vxlanNexthop, unresolved);
  EXPECT_EQ(shown("p"), unresolved);

  setActions("p", {});
  EXPECT_FALSE(programmed("p").has(PolicyMap::ActionType::redirectVxlan));
  EXPECT_EQ(shown("p"), std::nullopt);
  expectNothingLeft();
}

// One set of expectations serves all five modes, because programmed settles the agent before it
// reads and the way the rules got there does not show.
INSTANTIATE_TEST_SUITE_P(EveryMode, RedirectToVxlanInMode,
                         testing::Values(Mode{}, Mode{.async = true}, Mode{.batched = true},
                                         Mode{.inPlace = InPlace::byClass}, Mode{.inPlace = InPlace::byRule}));

TEST_F(RedirectToVxlan, ClassesShareARequestUntilTheLastOneGoes) {
  start();
  add("first", "Ethernet1", {everything()}, {redirectVxlan(near)});
  // Settled here so that the second class joins a request that already has its answer, and must
  // get the next hop without a new answer arriving.
  agent->settle();
  add("second", "Ethernet2", {everything()}, {redirectVxlan(near)});
  EXPECT_EQ(programmed("second").vxlanNexthop, TunnelAgent::nextHopOf(near));

  // Takes away one of two users. The request has to stay for the second class, whose next hop must
  // not change.
  agent->deletePolicy("first");
  EXPECT_EQ(programmed("second").vxlanNexthop, TunnelAgent::nextHopOf(near));
  agent->deletePolicy("second");
  expectNothingLeft();
}

TEST_F(RedirectToVxlan, ATargetWithoutAnAnswerDoesNotInheritTheFormerIndex) {
  start();
  agent->tunnels.setReachable(far, false);
  add("p", "Ethernet1", {everything()}, {redirectVxlan(near)});
  ASSERT_EQ(programmed("p").vxlanNexthop, TunnelAgent::nextHopOf(near));

  // There is no answer for the new target, so the index of the old one has to leave both the rules
  // and the status; kept, it would send the traffic to the endpoint that the class has just left.
  setActions("p", {redirectVxlan(far)});
  EXPECT_EQ(programmed("p").vxlanNexthop, unresolved);
  EXPECT_EQ(shown("p"), std::nullopt);
}

TEST_F(RedirectToVxlan, ARuleForwardsToTheVtepOnlyWhileItsClassRedirects) {
  start();
  add("p", "Ethernet1", {everything()}, {redirectVxlan(near)});
  ASSERT_EQ(programmed("p").vxlanNexthop, TunnelAgent::nextHopOf(near));

  // The class keeps the last answer, but the switch must not follow it.
  setActions("p", {count()});
  EXPECT_EQ(programmed("p").vxlanNexthop, unresolved);
  EXPECT_FALSE(programmed("p").has(PolicyMap::ActionType::redirectVxlan));
}

TEST_F(RedirectToVxlan, TheRequestOutlivesAVrfThatLeaves) {
  start({.mapType = PolicyMap::MapType::pbr});
  agent->setRouted("Ethernet1", "red");
  agent->setRouted("Ethernet2", "blue");
  add("p", "Ethernet1", {everything()}, {redirectVxlan(near)});
  agent->apply("Ethernet2", {.primary = "p"});
  agent->settle();
  ASSERT_EQ(shown("p", "red"), TunnelAgent::nextHopOf(near));

  // The status belongs to the VRF and the request to the class: "red" loses its status, while the
  // next hop stays in the rules because "blue" still uses the policy.
  agent->apply("Ethernet1", {});
  EXPECT_EQ(programmed("p").vxlanNexthop, TunnelAgent::nextHopOf(near));
  EXPECT_EQ(shown("p", "red"), std::nullopt);
  EXPECT_EQ(shown("p", "blue"), TunnelAgent::nextHopOf(near));

  agent->apply("Ethernet2", {});
  expectNothingLeft();
}

// An interface that configuration admits stays bound when its VRF stops routing, but brings the VRF into no map: no
// machine follows the tunnel any more, and its request is gone.
TEST_F(RedirectToVxlan, ForwardsToNoVtepOnceTheLastVrfHasLeft) {
  start({.mapType = PolicyMap::MapType::pbr, .allowL2Intf = false});
  agent->sm().isConfigDrivenIs(true);
  agent->setRouted("Ethernet1", "red");
  add("p", "Ethernet1", {everything()}, {redirectVxlan(near)});
  ASSERT_EQ(programmed("p").vxlanNexthop, TunnelAgent::nextHopOf(near));

  agent->setRouting("red", false);
  agent->settle();
  // Shows that the policy is still bound, so the next hop missing below is not just the effect of
  // an unbinding.
  ASSERT_EQ(hardware->lookUp("Ethernet1", {}).policy, "p");
  EXPECT_EQ(programmed("p").vxlanNexthop, unresolved);
  EXPECT_TRUE(global().vxlanHwFecReq()->request().empty());
  // Nor does a rewrite bring the former answer back.
  agent->setClassMap("p", {everything(), everything(Option::ipv6)});
  EXPECT_EQ(programmed("p").vxlanNexthop, unresolved);
  EXPECT_EQ(programmed("p", Option::ipv6).vxlanNexthop, unresolved);
}

TEST_F(RedirectToVxlan, FollowsItsClassFromFamilyToFamily) {
  start({.allowMacAcl = true});
  add("p", "Ethernet1", {everything(Option::mac)}, {redirectVxlan(near)});
  agent->settle();

  agent->setClassMap("p", {everything()});
  EXPECT_EQ(programmed("p").vxlanNexthop, TunnelAgent::nextHopOf(near)) << "the answer came while it matched on MAC";

  // The class has now left IPv4 as well. Losing the answer must commit IPv6 and nothing else, so
  // no registration may remain under a family that it matched on before.
  agent->setClassMap("p", {everything(Option::ipv6)});
  EXPECT_THAT(commitsAfter([&] { agent->tunnels.setReachable(near, false); }), ElementsAre("commitPolicy p ipv6"));
  agent->deletePolicy("p");
  expectNothingLeft();
}

// The next hop comes from forwarding and is shared by the rules of a tunnel, while the
// encapsulation identifier belongs to one tunnel and one rule key together.
class RedirectToTunnel : public Redirect {
 protected:
  // The destination is the wildcard because the tests match on the source alone; the key made from
  // such a match must equal this one.
  const RuleKey office{"10.1.0.0/16", "0.0.0.0/0"};
  const RuleKey lab{"10.2.0.0/16", "10.9.0.0/16"};
  const Umo::TunnelKey gre{.src = "192.0.2.1", .dst = "198.51.100.1", .intfId = "Tunnel1"};

  using Target = std::pair<NexthopIndex, PolicyVpn::EncapId>;
  const Target none{unresolved, PolicyVpn::noEncapId};

  // Both values come from one reading. Calling programmed for each would settle in between and
  // could pair answers of different moments.
  Target target(const Selto::String& name) {
    const InstalledActions actions = programmed(name);
    return {actions.tunnelNexthop, actions.tunnelEncapId};
  }
  // Gives an empty list both for a tunnel without a rule map and for a map without rules; tests
  // that need the map itself gone ask intfRuleMapHas.
  std::vector<RuleKey> rulesOf(Ovnet::IntfId tunnel) {
    std::vector<RuleKey> rules;
    if (const auto ruleMap = agent->tunnels.ruleTable->intfRuleMap(tunnel)) {
      for (const auto& rule : ruleMap->rule()) rules.push_back(rule);
    }
    return rules;
  }
};

TEST_F(RedirectToTunnel, IsAddedMovedAndRemoved) {
  start();
  add("p", "Ethernet1", {prefixes({office.srcPrefix})}, {redirectTunnel("Tunnel1")});
  EXPECT_EQ(target("p"), Target({11}, TunnelAgent::encapIdOf("Tunnel1", office)));

  setActions("p", {redirectTunnel("Tunnel2")});
  EXPECT_EQ(target("p"), Target({12}, TunnelAgent::encapIdOf("Tunnel2", office)));
  // Moving away removes the old tunnel's map together with its last rule, and the single
  // forwarding request left is the one for Tunnel2.
  EXPECT_FALSE(agent->tunnels.ruleTable->intfRuleMapHas("Tunnel1"));
  EXPECT_EQ(agent->forwarding.hwFecIdReq->hwFecIdRequest().size(), 1u);

  setActions("p", {});
  EXPECT_EQ(target("p"), none);
  expectNothingLeft();
}

TEST_F(RedirectToTunnel, ForwardsOnlyWhileItHasBothAnswers) {
  start();
  add("p", "Ethernet1", {prefixes({office.srcPrefix})}, {redirectTunnel("Tunnel1")});
  const auto encapId = TunnelAgent::encapIdOf("Tunnel1", office);
  agent->settle();

  // The two answers do not weigh the same. Without the next hop the rule keeps its identifier, but
  // without the identifier it shows no next hop either, although Tunnel1 has 21 by then. Once
  // identifier 5 arrives, both appear as {21, 5}.
  agent->forwarding.setTunnel("Tunnel1", unresolved);
  EXPECT_EQ(target("p"), Target(unresolved, encapId));
  agent->tunnels.encapIdTable->encapIdDel({"Tunnel1", office});
  agent->forwarding.setTunnel("Tunnel1", {21});
  EXPECT_EQ(target("p"), none);
  agent->tunnels.encapIdTable->encapIdIs({"Tunnel1", office}, {5});
  EXPECT_EQ(target("p"), Target({21}, 5));

  hardware->calls().clear();
  // Each answer misses the class in one part of its key: another pair of prefixes, another tunnel,
  // another FEC.
  agent->tunnels.encapIdTable->encapIdIs({"Tunnel1", lab}, {6});
  agent->tunnels.encapIdTable->encapIdIs({"Tunnel2", office}, {7});
  agent->forwarding.hwFecIdResp->fecToHwFecIdIs({{99}, {8}});
  EXPECT_THAT(hardware->calls().texts(), IsEmpty()) << "answers for others";
}

/// A torn answer in the shared-memory response table is told to the table once, and reads as no answer: on a change
/// of the answer, on a change of the rule's encapsulation identifier, and for a class that joins the tunnel. The next
/// answer is taken as it comes.
TEST_F(RedirectToTunnel, TakesATornAnswerForNoneAndTellsItsTable) {
  start();
  add("p", "Ethernet1", {prefixes({office.srcPrefix})}, {redirectTunnel("Tunnel1")});
  const auto encapId = TunnelAgent::encapIdOf("Tunnel1", office);
  ASSERT_EQ(target("p"), Target({11}, encapId));
  const auto& answers = agent->forwarding.hwFecIdResp->fecToHwFecId();
  // Arms a single failure, which the next lookup of Tunnel1's FEC uses up, so it has to come right
  // before the step whose lookup should fail.
  const auto tear = [&](const char* message) {
    answers.failNextLookup(Krelt::Fib::FecId::hierarchicalIntfIdToFecId("Tunnel1"), message);
  };

  tear("torn on change");
  agent->forwarding.setTunnel("Tunnel1", {21});
  EXPECT_EQ(target("p"), Target(unresolved, encapId));
  agent->forwarding.setTunnel("Tunnel1", {22});
  EXPECT_EQ(target("p"), Target({22}, encapId));

  tear("torn on a new identifier");
  // The stored next hop is still 22; what fails is the lookup that the new identifier brings
  // about, so the rule shows 5 without a next hop.
  agent->tunnels.encapIdTable->encapIdIs({"Tunnel1", office}, {5});
  EXPECT_EQ(target("p"), Target(unresolved, 5));

  tear("torn for a new class");
  add("twin", "Ethernet2", {prefixes({office.srcPrefix})}, {redirectTunnel("Tunnel1")});
  EXPECT_EQ(target("twin"), Target(unresolved, 5));

  // One good answer repairs both classes, since they follow the same tunnel.
  agent->forwarding.setTunnel("Tunnel1", {23});
  EXPECT_EQ(target("p"), Target({23}, 5));
  EXPECT_EQ(target("twin"), Target({23}, 5));
  EXPECT_THAT(answers.corruptionsDetected(),
              ElementsAre("torn on change", "torn on a new identifier", "torn for a new class"));
}

TEST_F(RedirectToTunnel, ClassesShareRulesAndRulesShareTheFec) {
  start();
  add("first", "Ethernet1", {prefixes({office.srcPrefix})}, {redirectTunnel("Tunnel1")});
  agent->settle();
  add("twin", "Ethernet2", {prefixes({office.srcPrefix})}, {redirectTunnel("Tunnel1")});
  add("other", "Ethernet3", {prefixes({lab.srcPrefix}, {lab.dstPrefix})}, {redirectTunnel("Tunnel1")});
  agent->settle();
  // Three classes make two rules, because "first" and "twin" match the same pair. That rule must
  // survive the deletion of "first" and go with "twin", while the rule of "other" stays
  // throughout.
  EXPECT_THAT(rulesOf("Tunnel1"), ElementsAre(office, lab));

  agent->deletePolicy("first");
  EXPECT_EQ(target("twin"), Target({11}, TunnelAgent::encapIdOf("Tunnel1", office)));
  agent->deletePolicy("twin");
  EXPECT_EQ(target("other"), Target({11}, TunnelAgent::encapIdOf("Tunnel1", lab)));
  EXPECT_THAT(rulesOf("Tunnel1"), ElementsAre(lab));
  agent->deletePolicy("other");
  expectNothingLeft();
}

TEST_F(RedirectToTunnel, ANewRuleDoesNotInheritTheFormerIdentifier) {
  start();
  add("p", "Ethernet1", {prefixes({office.srcPrefix})}, {redirectTunnel("Tunnel1")});
  agent->settle();

  // From here on the test enters the identifier for the new pair itself. Until it does, the class
  // must show neither answer, although the next hop 11 is known and the former pair had an
  // identifier.
  agent->tunnels.vekDoZombieReactors(true);
  agent->setClassMap("p", {prefixes({lab.srcPrefix}, {lab.dstPrefix})});
  EXPECT_EQ(target("p"), none);
  EXPECT_THAT(rulesOf("Tunnel1"), ElementsAre(lab));

  agent->tunnels.encapIdTable->encapIdIs({"Tunnel1", lab}, {5});
  EXPECT_EQ(target("p"), Target({11}, 5));
}

TEST_F(RedirectToTunnel, HasARuleOnlyWhileTheMatchIsOnePairOfPrefixes) {
  start();
  agent->classTypeConfig->cmapIs("p");
  // Both kinds of redirect are set at once, so the final check covers the leftovers of either
  // kind.
  setActions("p", {redirectTunnel("Tunnel1"), redirectVxlan("192.0.2.10")});
  agent->apply("Ethernet1", {.primary = "p"});
  agent->settle();
  EXPECT_THAT(rulesOf("Tunnel1"), IsEmpty()) << "the class map has no configuration yet";

  for (const Match& unsupported :
       {everything(), prefixes({office.srcPrefix, lab.srcPrefix}), prefixes({}, {office.srcPrefix, lab.srcPrefix})}) {
    // Every round starts from a supported match, so it proves that an existing rule is removed and
    // not merely that none is made. The unsupported ones are no filter, two sources and two
    // destinations.
    agent->setClassMap("p", {prefixes({})});
    EXPECT_EQ(target("p"), Target({11}, TunnelAgent::encapIdOf("Tunnel1", {"0.0.0.0/0", "0.0.0.0/0"})));
    agent->setClassMap("p", {unsupported});
    EXPECT_EQ(target("p"), none);
    EXPECT_FALSE(agent->tunnels.ruleTable->intfRuleMapHas("Tunnel1"));
  }
  agent->deletePolicy("p");
  expectNothingLeft();
}

TEST_F(RedirectToTunnel, RulesOfAnEarlierLifeGoOnceTheAgentIsReady) {
  start();
  const auto& table = agent->tunnels.ruleTable;
  // Written straight into the table, as if left by a former run. They cover three cases: a rule
  // that the policy wants, a stale one beside it, and one for a tunnel that no policy uses.
  table->intfRuleMapIs("Tunnel1")->ruleIs(office);
  table->intfRuleMapIs("Tunnel1")->ruleIs(lab);
  table->intfRuleMapIs("Tunnel2")->ruleIs(office);
  add("p", "Ethernet1", {prefixes({office.srcPrefix})}, {redirectTunnel("Tunnel1")});
  agent->settle();
  // Settling alone removes nothing; the stale rules go during the wait that follows.
  EXPECT_THAT(rulesOf("Tunnel1"), ElementsAre(office, lab));

  agent->wait(60);
  EXPECT_THAT(rulesOf("Tunnel1"), ElementsAre(office));
  EXPECT_FALSE(table->intfRuleMapHas("Tunnel2"));
  EXPECT_EQ(target("p"), Target({11}, TunnelAgent::encapIdOf("Tunnel1", office)));
}

TEST_F(RedirectToTunnel, MayJustFollowTheNextHopInTheTunnelsStatus) {
  start({.adjustGlobalData = [](auto& global) { global.greTunnelEncapUsesRedirectTunnelIs(true); }});
  const auto& status = agent->tunnels.greStatus;
  add("p", "Ethernet1", {prefixes({office.srcPrefix})}, {redirectTunnel("Tunnel1")});
  // With this setting the class reads the next hop from the tunnel's status. The new entry alone
  // has the rules committed again, and no request is made of either agent.
  EXPECT_THAT(commitsAfter([&] { status->tunnelStatusEntryIs(gre); }), ElementsAre("commitPolicy p ipv4"));
  EXPECT_FALSE(agent->tunnels.hasRequests());
  EXPECT_FALSE(agent->forwarding.hasRequests());

  const auto entry = status->tunnelStatusEntry(gre);
  agent->setClassMap("p", {everything(Option::ipv6)});
  EXPECT_THAT(commitsAfter([&] { entry->nextHopIdIs(1); }), ElementsAre("commitPolicy p ipv6"));
  // The redirect depends on the next hop and not on the tunnel identifier, so this change must
  // cost no commit.
  EXPECT_THAT(commitsAfter([&] { entry->tunnelIdIs(1); }), IsEmpty());

  setActions("p", {redirectTunnel("Tunnel2")});
  EXPECT_THAT(commitsAfter([&] { entry->nextHopIdIs(2); }), IsEmpty());
  agent->deletePolicy("p");
  expectNothingLeft();
}

TEST_F(RedirectToTunnel, AMatchOnDecapsulatedTrafficFollowsTheTunnelId) {
  start({.adjustGlobalData = [](auto& global) { global.greTunnelDecapTunnelIdRequiredIs(true); }});
  const auto& status = agent->tunnels.greStatus;
  const auto entry = status->tunnelStatusEntryIs(gre);
  const Ovnet::IpGenPrefix local(gre.src, 32);
  const Ovnet::IpGenPrefix remote(gre.dst, 32);
  // Traffic that arrives through the tunnel has the far end as its outer source, so "decap" names
  // gre.dst as source and gre.src as destination. Each other class misses in one point: swapped
  // ends, no GRE match, or a second source.
  add("decap", "Ethernet1", {prefixes({remote}, {local}, /*gre=*/true)}, {});
  add("reversed", "Ethernet2", {prefixes({local}, {remote}, /*gre=*/true)}, {});
  add("plain", "Ethernet3", {prefixes({remote}, {local})}, {});
  add("wide", "Ethernet4", {prefixes({remote, lab.srcPrefix}, {local}, /*gre=*/true)}, {});

  EXPECT_THAT(commitsAfter([&] { entry->tunnelIdIs(1); }), ElementsAre("commitPolicy decap ipv4"));
  EXPECT_THAT(commitsAfter([&] { entry->nextHopIdIs(1); }), IsEmpty());
  EXPECT_THAT(commitsAfter([&] { status->tunnelStatusEntryDel(gre); }), ElementsAre("commitPolicy decap ipv4"));
  // The test still holds the entry after its deletion, so it can change an object that the status
  // no longer contains.
  EXPECT_THAT(commitsAfter([&] { entry->tunnelIdIs(2); }), IsEmpty()) << "the entry has left the status";

  // The classes "plain" and "wide" stay applied, so the final check also shows that they had
  // registered nothing.
  agent->setClassMap("decap", {prefixes({remote}, {lab.dstPrefix}, /*gre=*/true)});
  for (const auto name : {"decap", "reversed"}) agent->deletePolicy(name);
  expectNothingLeft();
}

TEST_F(RedirectToTunnel, TheNotifierHearsEarlierEntriesAndMayOutliveItsRegistry) {
  const auto status = Selto::make<Umo::UmoTunnelStatus>();
  // The entry exists before the registry does, so the notifier has to pick it up when it is
  // created instead of waiting for an addition.
  const auto entry = status->tunnelStatusEntryIs(gre);
  // The registry is a temporary that nobody keeps: it is gone at the end of this statement, and
  // the notifier then has to report a null registry.
  const auto notifier = PolicyMap::tunnelStatusChangeNotificationRegistryFactory(status)->tunnelStatusNotifierSm();
  EXPECT_EQ(notifier->registry(), nullptr);

  TraceCapture trace("Varediz");
  // The change reaches the notifier without a registry to ask, and the trace line shows that it
  // found no policies and carried on.
  entry->nextHopIdIs(1);
  EXPECT_THAT(trace.lines, Contains(HasSubstr(" no encap policies with tunnel: ")));
}

}  // namespace
}  // namespace Testing
