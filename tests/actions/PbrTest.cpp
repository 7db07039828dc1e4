#include <gmock/gmock.h>

#include <functional>

#include "platform/runtime/NumAllocator.h"
#include "platform/schema/ClassMapStatus.h"
#include "sim/Agent.h"
#include "sim/Hardware.h"
#include "varediz/actions/NexthopSm.h"
#include "varediz/actions/PbrFwdActionSmBase.h"
#include "varediz/types/NexthopUsers.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/Toggles.h"

namespace {

using namespace Sim;
using PolicyMap::PbrUnresolvedNexthopAction;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

constexpr Selto::Duration timeout = PolicyMap::PbrFwdActionSmBase::timeout;

/// The policy "steer" is on Ethernet1, in the default VRF. Ethernet2 is in "red", and has no policy yet.
class Pbr : public testing::Test {
 protected:
  void start(bool byRequestId, AgentOptions options = {}) {
    options.mapType = PolicyMap::MapType::pbr;
    options.allowL2Intf = false;
    options.resolveNexthops = true;
    hardware->nexthopReqIdResolutionSupportedIs(byRequestId);
    agent.emplace(hardware, std::move(options));
    agent->setRouted("Ethernet1");
    agent->setRouted("Ethernet2", "red");
    agent->apply("Ethernet1", {.primary = "steer"});
    agent->start();
    agent->settle();
  }

  void TearDown() override {
    agent->deletePolicy("steer");
    agent->settle();
    EXPECT_FALSE(forwarding().hasRequests());
    EXPECT_THAT(global().pbrNexthopSetRefCount().keys(), IsEmpty());
    EXPECT_THAT(global().nexthopActionSmColl().keys(), IsEmpty());
    EXPECT_THAT(global().nexthopGroupActionSmColl().keys(), IsEmpty());
    EXPECT_THAT(global().nexthopIntfActionData()->actionSmColl().keys(), IsEmpty());
  }

  /// TCP gets the first actions, and UDP the others.
  void steer(const Actions& forTcp, const Actions& forUdp = {}) {
    agent->setPolicy("steer", {{{"tcp", forTcp, {tcpMatch}}, {"udp", forUdp, {inlineRules({permit(udp)})}}}});
    agent->settle();
  }

  void applyInRed() {
    agent->apply("Ethernet2", {.primary = "steer"});
    agent->settle();
  }

  Selto::Ptr<const Umo::PbrAction> actionOn(Ovnet::IntfId intf, uint8_t proto = tcp) {
    EXPECT_TRUE(agent->settle());
    return hardware->lookUp(intf, {.proto = proto}).pbrAction;
  }

  /// "noAction", "drop", "via 7", "via 7 ttl 5" or, for a routing action without an index, "unresolved". Like a
  /// platform that has identifiers, a routing action prefers the answer to its request. No action and drop carry the
  /// class's identifier too, but follow nothing.
  std::string fate(Ovnet::IntfId intf = "Ethernet1", uint8_t proto = tcp) {
    const auto action = actionOn(intf, proto);
    if (!action) return "noAction";
    if (action->actionType() < Umo::PbrActionType::setNexthop) return fmt::format("{}", action->actionType());
    const Umo::PbrActionValue& value = action->value();
    const Umo::NexthopIndex followed = forwarding().follow(value.requestId);
    if (const auto index = followed ? followed : value.nexthopIndex) {
      return value.ttl ? fmt::format("via {} ttl {}", index, value.ttl) : fmt::format("via {}", index);
    }
    return "unresolved";
  }

  Selto::Ptr<PolicyMap::PbrClassMapVrfStatus> status(const L3::VrfName& vrf = L3::defaultVrf()) {
    EXPECT_TRUE(agent->settle());
    return agent->classStatus("steer", "tcp").as<PolicyMap::PbrClassMapStatus>()->pbrClassMapVrfStatus(vrf);
  }

  void whenUnresolved(PbrUnresolvedNexthopAction setting) {
    agent->sm().nexthopSm()->doHandleUnresolvedNexthopAction(setting);
  }

  ForwardingAgent& forwarding() { return agent->forwarding; }
  std::vector<Umo::NexthopSet> requests() { return forwarding().nexthopConfig->nexthopRequest().keys(); }
  PolicyMap::PolicyMapGlobalData& global() { return *agent->sm().commonData(); }

  Vek::SteppedClock clock;
  const Selto::Ptr<Hardware> hardware = Selto::make<Hardware>();
  std::optional<Agent> agent;
  Match tcpMatch = inlineRules({permit(tcp)});
};

/// Without request identifiers, and with them.
class PbrInBothModes : public Pbr, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { start(GetParam()); }
  /// What a class does before its first answer.
  std::string waiting() const { return GetParam() ? "unresolved" : "noAction"; }
};
INSTANTIATE_TEST_SUITE_P(, PbrInBothModes, testing::Bool());

TEST_P(PbrInBothModes, ANexthopIsAddedChangedAndRemoved) {
  steer({setNexthop({"10.0.0.1", "10.0.0.2"})});
  EXPECT_EQ(fate(), waiting());
  ASSERT_THAT(requests(), SizeIs(1));
  EXPECT_EQ(static_cast<bool>(requests()[0].requestId), GetParam());

  forwarding().setRoute("10.0.0.1", {7, "Ethernet7"});
  EXPECT_EQ(fate(), "via 7");
  forwarding().setRoute("10.0.0.2", {8, "Ethernet8"});
  EXPECT_THAT(status()->resolvedNexthopInfo().viasActive,
              ElementsAre(Umo::NexthopVia{"10.0.0.1", "Ethernet7"}, Umo::NexthopVia{"10.0.0.2", "Ethernet8"}));
  forwarding().withdrawRoute("10.0.0.1");
  EXPECT_EQ(fate(), "via 8");

  forwarding().setRoute("10.0.0.3", {9}, "red");
  steer({setNexthop({"10.0.0.3"}, "red")});
  EXPECT_EQ(fate(), "via 9");
  EXPECT_THAT(requests(), SizeIs(1));

  steer({});
  EXPECT_EQ(fate(), "noAction");
  EXPECT_EQ(status(), nullptr);
  EXPECT_FALSE(forwarding().hasRequests());
}

TEST_P(PbrInBothModes, AnUnresolvedTargetKeepsTheOldOneUntilTheTimerExpires) {
  whenUnresolved(PbrUnresolvedNexthopAction::dropImmediate);
  forwarding().setRoute("10.0.0.1", {7});
  steer({setNexthop({"10.0.0.1"})});
  agent->wait(2 * timeout);
  EXPECT_EQ(fate(), "via 7");

  steer({setNexthop({"10.0.0.2"})});
  agent->wait(timeout - 1);
  steer({setNexthop({"10.0.0.3"})});
  agent->wait(timeout - 1);
  EXPECT_EQ(fate(), "via 7");
  steer({setNexthop({"10.0.0.3"})});
  agent->wait(2);
  EXPECT_EQ(fate(), "drop");

  forwarding().setRoute("10.0.0.3", {9});
  EXPECT_EQ(fate(), "via 9");
}

TEST_P(PbrInBothModes, EachVrfHasItsOwnResolutionAndItsOwnTimer) {
  whenUnresolved(PbrUnresolvedNexthopAction::drop);
  forwarding().setRoute("10.0.0.1", {7});
  steer({setNexthop({"10.0.0.1"})});
  applyInRed();
  EXPECT_EQ(fate("Ethernet1"), "via 7");
  EXPECT_EQ(fate("Ethernet2"), waiting());

  agent->wait(timeout + 1);
  EXPECT_EQ(fate("Ethernet1"), "via 7");
  EXPECT_EQ(fate("Ethernet2"), "drop");

  // The default VRF's publications must not carry the identifier of red, which made the last request.
  forwarding().withdrawRoute("10.0.0.1");
  forwarding().setRoute("10.0.0.1", {8}, "red");
  agent->settle();
  whenUnresolved(PbrUnresolvedNexthopAction::noAction);
  EXPECT_EQ(fate("Ethernet1"), "noAction");
  EXPECT_EQ(fate("Ethernet2"), "via 8");
}

TEST_P(PbrInBothModes, TheTtlFollowsEveryVrfAndOutlivesOneThatLeaves) {
  const Action nexthop = setNexthop({"10.0.0.1"});
  forwarding().setRoute("10.0.0.1", {7});
  forwarding().setRoute("10.0.0.1", {8}, "red");
  steer({nexthop});
  applyInRed();

  for (const Umo::Ttl ttl : {Umo::Ttl{5}, Umo::Ttl{0}, Umo::Ttl{6}, Umo::Ttl{9}}) {
    steer(ttl ? Actions{nexthop, setTtl(ttl)} : Actions{nexthop});
    const std::string suffix = ttl ? fmt::format(" ttl {}", ttl) : "";
    EXPECT_EQ(fate("Ethernet1"), "via 7" + suffix);
    EXPECT_EQ(fate("Ethernet2"), "via 8" + suffix);
    EXPECT_EQ(status("red")->ttl(), ttl);
  }

  agent->apply("Ethernet2", {});
  agent->settle();
  forwarding().setRoute("10.0.0.1", {17});
  EXPECT_EQ(fate(), "via 17 ttl 9");
  EXPECT_EQ(status()->ttl(), 9);
  EXPECT_EQ(status("red"), nullptr);
}

// Bound by configuration, an interface stays in a VRF that stops routing, but the VRF leaves the policy's map. The
// class's forwarding there leaves it "no action", which a fresh agent's class, that never forwarded there, lacks: both
// forward nothing there until the VRF routes again.
TEST_P(PbrInBothModes, AVrfThatStopsRoutingUnderABindingByConfigurationForwardsNothingUntilItRoutesAgain) {
  const auto routeAndBind = [](Agent& on) {
    on.sm().isConfigDrivenIs(true);
    on.forwarding.setRoute("10.0.0.1", {7});
    on.forwarding.setRoute("10.0.0.1", {8}, "red");
    on.apply("Ethernet2", {.primary = "steer"});
  };
  routeAndBind(*agent);
  steer({setNexthop({"10.0.0.1"})});
  EXPECT_EQ(fate("Ethernet2"), "via 8");

  agent->setRouting("red", false);
  EXPECT_EQ(fate("Ethernet2"), "noAction");
  EXPECT_EQ(fate("Ethernet1"), "via 7");
  EXPECT_EQ(status("red"), nullptr);
  EXPECT_THAT(hardware->dump(),
              testing::AllOf(testing::HasSubstr("on Ethernet2 in red"), testing::HasSubstr(", red: noAction")));

  const auto freshHardware = Selto::make<Hardware>();
  freshHardware->nexthopReqIdResolutionSupportedIs(GetParam());
  Agent fresh(freshHardware, {.mapType = PolicyMap::MapType::pbr, .allowL2Intf = false, .resolveNexthops = true});
  fresh.setRouted("Ethernet1");
  fresh.setRouted("Ethernet2", "red");
  fresh.setRouting("red", false);
  fresh.policyConfig->pmapPut("steer", agent->policyConfig->pmap("steer"));
  fresh.apply("Ethernet1", {.primary = "steer"});
  routeAndBind(fresh);
  fresh.start();
  ASSERT_TRUE(fresh.settle());
  EXPECT_THAT(freshHardware->dump(),
              testing::AllOf(testing::HasSubstr("on Ethernet2 in red"), testing::Not(testing::HasSubstr("red: "))));
  EXPECT_EQ(freshHardware->lookUp("Ethernet2", {.proto = tcp}).pbrAction, nullptr);

  agent->setRouting("red", true);
  EXPECT_EQ(fate("Ethernet2"), "via 8");
}

// An interface bound by configuration without an IP status brings no VRF into the policy's map, so its class has no
// forwarding state machine to ask for its rules again as its nexthop changes: the class asks itself, and the rules
// follow the configuration, though they forward nothing. Once routed, the interface brings its VRF in, and the rules
// forward there.
TEST_P(PbrInBothModes, ANexthopThatChangesWhileThePolicyIsInNoVrfReachesTheRules) {
  agent->sm().isConfigDrivenIs(true);
  agent->apply("Ethernet1", {});
  agent->apply("Ethernet3", {.primary = "steer"});
  agent->setAcl("all", {permit(tcp)});
  agent->setClassMap("tcp", {ipv4("all")});
  forwarding().setRoute("10.0.0.1", {8}, "red");
  for (const L3::VrfName& vrf : {L3::defaultVrf(), L3::VrfName("red")}) {
    agent->setPolicy("steer", {{{"tcp", {setNexthop({"10.0.0.1"}, vrf)}}}});
    EXPECT_EQ(fate("Ethernet3"), "noAction");
  }
  EXPECT_THAT(hardware->dump(), testing::HasSubstr("=> setNexthop(10.0.0.1 red)\n"));

  agent->setRouted("Ethernet3");
  EXPECT_EQ(fate("Ethernet3"), "via 8");
  EXPECT_THAT(hardware->dump(), testing::HasSubstr("=> setNexthop(10.0.0.1 red), default: "));
}

TEST_P(PbrInBothModes, RemovingAnotherActionLeavesTheRequestIdentifier) {
  const Action nexthop = setNexthop({"10.0.0.1"});
  steer({nexthop, setMacAddress("00:00:00:00:00:01")});
  steer({nexthop});
  agent->wait(timeout + 1);
  forwarding().setRoute("10.0.0.1", {7});
  EXPECT_EQ(fate(), "via 7");
}

TEST_P(PbrInBothModes, AnInterfaceNexthopFollowsDiscovery) {
  whenUnresolved(PbrUnresolvedNexthopAction::drop);
  steer({setNexthopIntf("Ethernet7")}, {setNexthopIntf("Ethernet7")});
  EXPECT_EQ(fate(), "drop");

  forwarding().setRoute("10.0.0.1", {7, "Ethernet7"}, "red");
  forwarding().setNeighbours("Ethernet7", {"10.0.0.1"}, "red");
  EXPECT_EQ(fate(), "via 7");
  const Umo::ResolvedNexthopInfo info = status()->resolvedNexthopInfo();
  EXPECT_EQ(info.nexthopSet.vrfName, "red");
  EXPECT_THAT(info.viasActive, ElementsAre(Umo::NexthopVia{"10.0.0.1", "Ethernet7"}));
  EXPECT_EQ(actionOn("Ethernet1")->value().requestId, info.nexthopSet.requestId);
  EXPECT_EQ(status()->actionType(), PolicyMap::PbrActionType::setNexthop);
  EXPECT_THAT(requests(), IsEmpty());

  forwarding().setNeighbours("Ethernet7", {"10.0.0.1", "10.0.0.2"}, "red");
  EXPECT_THAT(status()->resolvedNexthopInfo().viasActive, IsEmpty());
  forwarding().setNeighbours("Ethernet7", {"10.0.0.1"}, "red");
  agent->settle();
  forwarding().withdrawNeighbours("Ethernet7");
  EXPECT_EQ(fate(), "drop");
  EXPECT_FALSE(actionOn("Ethernet1")->value().requestId);

  const auto asked = forwarding().discoveryRequest->request(NexthopDiscovery::anyVrf);
  steer({setNexthopIntf("Ethernet8")}, {setNexthopIntf("Ethernet7")});
  EXPECT_THAT(asked->intfId().keys(), ElementsAre("Ethernet7", "Ethernet8"));
  steer({setNexthopIntf("Ethernet8")});
  EXPECT_THAT(asked->intfId().keys(), ElementsAre("Ethernet8"));
}

TEST_F(Pbr, ClassesShareARequestUntilTheLastGoes) {
  start(/*byRequestId=*/false);
  forwarding().setRoute("10.0.0.1", {7});
  steer({setNexthop({"10.0.0.1"})});
  steer({setNexthop({"10.0.0.1"})}, {setNexthop({"10.0.0.1"})});
  EXPECT_EQ(fate("Ethernet1", udp), "via 7");
  EXPECT_THAT(requests(), SizeIs(1));

  steer({}, {setNexthop({"10.0.0.1"})});
  forwarding().setRoute("10.0.0.1", {8});
  EXPECT_EQ(fate("Ethernet1", tcp), "noAction");
  EXPECT_EQ(fate("Ethernet1", udp), "via 8");
}

TEST_F(Pbr, TheForwardingAgentKnowsTheIdentifiersOfItsRequestsAnsweredOrNot) {
  start(/*byRequestId=*/true);
  steer({setNexthop({"10.0.0.1"})}, {setNexthopGroup({"east"})});
  const Umo::RequestId nexthop = actionOn("Ethernet1", tcp)->value().requestId;
  const Umo::RequestId group = forwarding().nexthopGroupConfig->nexthopGroupSet("east").requestId;
  for (const Umo::RequestId asked : {nexthop, group}) {
    EXPECT_TRUE(forwarding().isAsked(asked));
    EXPECT_FALSE(forwarding().follow(asked));
  }
  EXPECT_FALSE(forwarding().isAsked({}));

  steer({});
  EXPECT_FALSE(forwarding().isAsked(nexthop));
  EXPECT_FALSE(forwarding().isAsked(group));
}

TEST_F(Pbr, OnlyTheRemovalOfAnAnswerEndsAResolution) {
  start(/*byRequestId=*/false);
  forwarding().setRoute("10.0.0.1", {7});
  steer({setNexthop({"10.0.0.1"}), setTtl(5)});
  forwarding().nexthopStatus->nexthopIndexAndL2AdjKey(requests().at(0))->nexthopIndexIs({});
  EXPECT_EQ(fate(), "via 7 ttl 5");

  forwarding().withdrawRoute("10.0.0.1");
  EXPECT_EQ(fate(), "noAction");
  EXPECT_EQ(status()->ttl(), 0);
  EXPECT_EQ(status()->resolvedNexthopInfo(), Umo::ResolvedNexthopInfo());
  whenUnresolved(PbrUnresolvedNexthopAction::drop);
  EXPECT_EQ(fate(), "drop");
}

TEST_F(Pbr, OnlyDropImmediateSkipsTheWaitForTheFirstAnswer) {
  start(/*byRequestId=*/false);
  steer({setNexthop({"10.0.0.1"})});
  whenUnresolved(PbrUnresolvedNexthopAction::drop);
  EXPECT_EQ(fate(), "noAction");
  whenUnresolved(PbrUnresolvedNexthopAction::dropImmediate);
  EXPECT_EQ(fate(), "drop");
  steer({setNexthop({"10.0.0.1"})}, {setNexthop({"10.0.0.2"})});
  EXPECT_EQ(fate("Ethernet1", udp), "drop");
}

TEST_F(Pbr, AnAddressIsRequestedThoughAnInterfaceNexthopHoldsItsSet) {
  start(/*byRequestId=*/false);
  forwarding().setRoute("10.0.0.1", {7, "Ethernet7"});
  forwarding().setNeighbours("Ethernet7", {"10.0.0.1"});
  steer({setNexthopIntf("Ethernet7")});
  steer({setNexthopIntf("Ethernet7")}, {setNexthop({"10.0.0.1"})});
  ASSERT_THAT(requests(), SizeIs(1));
  EXPECT_EQ(global().pbrNexthopSetRefCount(requests()[0]).refCount, 2);
  EXPECT_EQ(fate("Ethernet1", udp), "via 7");
}

/// A shared-memory table may hold an entry that its writer left torn. The machine tells the table, and takes the entry
/// for absent: a torn request or answer leaves the interface unresolved, and a torn FEC gives no via. The next lookup
/// finds the entry whole again.
TEST_F(Pbr, AnInterfaceNexthopTakesATornEntryForNoneAndTellsItsTable) {
  start(/*byRequestId=*/false);
  whenUnresolved(PbrUnresolvedNexthopAction::drop);
  forwarding().setRoute("10.0.0.1", {7, "Ethernet7"});
  forwarding().setNeighbours("Ethernet7", {"10.0.0.1"});
  steer({setNexthopIntf("Ethernet7")});
  ASSERT_EQ(fate(), "via 7");
  const auto users = global().nexthopIntfActionData()->actionSmColl("Ethernet7");
  const Krelt::Fib::FecId fecId = users->fecId();
  const auto& requests = forwarding().hwFecIdReq->hwFecIdRequest();
  const auto& fecs = forwarding().hwFecIdReq->fecGen();
  const auto& answers = forwarding().hwFecIdResp->fecToHwFecId();

  struct Case {
    const Krelt::KreltMapBase& table;
    std::function<void()> tear;
    std::string fate;
    size_t vias;
  };
  const Case cases[] = {
      {requests, [&] { requests.failNextLookup(fecId, "torn request"); }, "drop", 0},
      {answers, [&] { answers.failNextLookup(fecId, "torn answer"); }, "drop", 0},
      {fecs, [&] { fecs.failNextLookup(fecId, "torn fec"); }, "via 7", 0},
  };
  for (const Case& torn : cases) {
    torn.tear();
    // As the agent does when the hardware FEC has changed.
    for (const auto& actionSm : users->actionSm()) actionSm->handleActionResolution();
    EXPECT_EQ(fate(), torn.fate);
    EXPECT_THAT(status()->resolvedNexthopInfo().viasActive, SizeIs(torn.vias));
    EXPECT_THAT(torn.table.corruptionsDetected(), SizeIs(1));

    for (const auto& actionSm : users->actionSm()) actionSm->handleActionResolution();
    EXPECT_EQ(fate(), "via 7");
    EXPECT_THAT(status()->resolvedNexthopInfo().viasActive, SizeIs(1));
  }
  EXPECT_THAT(requests.corruptionsDetected(), ElementsAre("torn request"));
  EXPECT_THAT(answers.corruptionsDetected(), ElementsAre("torn answer"));
  EXPECT_THAT(fecs.corruptionsDetected(), ElementsAre("torn fec"));
}

/// The software switch's own lookup of the answer, as the guide shows it, survives a torn answer as the library does.
TEST_F(Pbr, TheAgentThatFollowsInterfaceNexthopsGoesOnPastATornAnswer) {
  start(/*byRequestId=*/false);
  forwarding().setRoute("10.0.0.1", {7, "Ethernet7"});
  forwarding().setNeighbours("Ethernet7", {"10.0.0.1"});
  steer({setNexthopIntf("Ethernet7")});
  ASSERT_EQ(fate(), "via 7");
  const auto& answers = forwarding().hwFecIdResp->fecToHwFecId();
  answers.failNextLookup(global().nexthopIntfActionData()->actionSmColl("Ethernet7")->fecId(), "torn answer");

  forwarding().setRoute("10.0.0.1", {8, "Ethernet7"});
  EXPECT_EQ(fate(), "via 8");
  EXPECT_THAT(answers.corruptionsDetected(), ElementsAre("torn answer"));
}

TEST_F(Pbr, AnInterfaceWithoutAFecIdentifierIsUnresolved) {
  start(/*byRequestId=*/false, {.adjustGlobalData = [](auto& global) {
          global.nexthopIntfActionData()->fecIdAllocatorIs(Selto::make<Kesh::NumAllocatorConfig>(1, 1, Selto::never),
                                                           Selto::make<Kesh::NumAllocatorStatus>(),
                                                           Selto::make<Vek::Clock>());
        }});
  forwarding().setRoute("10.0.0.7", {7, "Ethernet7"});
  forwarding().setRoute("10.0.0.8", {8, "Ethernet8"});
  forwarding().setNeighbours("Ethernet7", {"10.0.0.7"});
  forwarding().setNeighbours("Ethernet8", {"10.0.0.8"});
  steer({setNexthopIntf("Ethernet7")}, {setNexthopIntf("Ethernet8")});
  agent->wait(timeout + 1);
  EXPECT_EQ(fate("Ethernet1", tcp), "via 7");
  EXPECT_EQ(fate("Ethernet1", udp), "noAction");

  // The one number is taken out of its hold-down.
  steer({setNexthopIntf("Ethernet8")});
  EXPECT_EQ(fate(), "via 8");
}

TEST_F(Pbr, StaleRequestsAreDeletedOnce) {
  start(/*byRequestId=*/false);
  const Umo::NexthopSet stale{.nexthop = {"10.9.9.9"}};
  forwarding().nexthopConfig->nexthopRequestIs(stale);
  steer({setNexthop({"10.0.0.1"})});
  agent->wait(599);
  EXPECT_THAT(requests(), SizeIs(2));
  agent->wait(2);
  EXPECT_THAT(requests(), ElementsAre(testing::Ne(stale)));

  forwarding().nexthopConfig->nexthopRequestIs(stale);
  agent->wait(1200);
  EXPECT_TRUE(forwarding().nexthopConfig->nexthopRequestDel(stale));
}

TEST_F(Pbr, ResolvesAfterARestartAndWithoutATimerWheel) {
  start(/*byRequestId=*/false, {.adjustInputs = [](auto& inputs, auto&) { inputs.timerWheel = nullptr; }});
  steer({setNexthop({"10.0.0.1"})});
  agent->stop();
  EXPECT_FALSE(forwarding().hasRequests());

  agent->start();
  agent->settle();
  whenUnresolved(PbrUnresolvedNexthopAction::drop);
  agent->wait(2 * timeout);
  EXPECT_EQ(fate(), "noAction");
  forwarding().setRoute("10.0.0.1", {7});
  EXPECT_EQ(fate(), "via 7");
}

TEST_F(Pbr, AGroupIsAddedChangedAndRemoved) {
  start(/*byRequestId=*/true);
  steer({setNexthopGroup({"east", "west"}), setTtl(5)});
  EXPECT_EQ(fate(), "unresolved");
  EXPECT_EQ(actionOn("Ethernet1")->actionType(), Umo::PbrActionType::setNexthopGroup);

  hardware->calls().clear();
  forwarding().setGroup("east", {7});
  EXPECT_EQ(fate(), "via 7 ttl 5");
  EXPECT_EQ(status()->nexthopGroup(), "east");
  forwarding().setGroup("east", {});
  EXPECT_EQ(status()->nexthopGroup(), "");
  EXPECT_EQ(hardware->calls().count(Operation::updateAction), 0) << "the hardware follows the identifier by itself";

  steer({setNexthopGroup({"west"})});
  EXPECT_THAT(forwarding().nexthopGroupConfig->nexthopGroupSet().keys(), ElementsAre("west"));
  agent->wait(timeout + 1);
  EXPECT_EQ(fate(), "noAction");
  whenUnresolved(PbrUnresolvedNexthopAction::drop);
  EXPECT_EQ(fate(), "drop");

  steer({});
  EXPECT_FALSE(forwarding().hasRequests());
}

/// Hardware that follows identifiers is told nothing of a resolution, but a class that it holds with no action or drop
/// has nothing to follow: the first answer after a lost one, or after the wait for the first ran out, reprograms it.
TEST_F(Pbr, AnAnswerReprogramsAClassThatTheHardwareHoldsWithoutARoute) {
  start(/*byRequestId=*/true);
  forwarding().setGroup("east", {7});
  steer({setNexthopGroup({"east"})}, {setNexthop({"10.0.0.1"})});
  forwarding().setGroup("east", {});
  EXPECT_EQ(fate("Ethernet1", tcp), "unresolved");
  agent->wait(timeout + 1);
  EXPECT_EQ(fate("Ethernet1", udp), "noAction");

  // Rewritten while the group is lost, the class's rules take the action that it published: no action.
  tcpMatch = inlineRules({permit(tcp), permit(tcp)});
  steer({setNexthopGroup({"east"})}, {setNexthop({"10.0.0.1"})});
  EXPECT_EQ(fate("Ethernet1", tcp), "noAction");

  forwarding().setGroup("east", {8});
  forwarding().setRoute("10.0.0.1", {9});
  EXPECT_EQ(fate("Ethernet1", tcp), "via 8");
  EXPECT_EQ(fate("Ethernet1", udp), "via 9");

  hardware->calls().clear();
  forwarding().setGroup("east", {10});
  EXPECT_EQ(fate("Ethernet1", tcp), "via 10");
  EXPECT_EQ(hardware->calls().count(Operation::updateAction), 0) << "the hardware follows the identifier by itself";
}

/// What a group keeps depends on who still uses it, not on whether the machine that leaves was still counted.
TEST_F(Pbr, TheLastActionOfAGroupWithdrawsItsRequestThoughItsRecordOfUsersWasLost) {
  start(/*byRequestId=*/true);
  steer({setNexthopGroup({"east"})});
  ASSERT_TRUE(forwarding().nexthopGroupConfig->nexthopGroupRequestHas("east"));
  global().nexthopGroupActionSmCollDel("east");
  steer({});
  EXPECT_FALSE(forwarding().hasRequests());
}

/// Such hardware follows the index of an answer by itself, but not a TTL that came while the class waited for it.
TEST_F(Pbr, AnAnswerBringsTheTtlThatCameWhileTheClassWaited) {
  start(/*byRequestId=*/true);
  steer({setNexthopGroup({"east"})}, {setNexthop({"10.0.0.1"})});
  EXPECT_EQ(fate("Ethernet1", tcp), "unresolved");
  EXPECT_EQ(fate("Ethernet1", udp), "unresolved");

  steer({setNexthopGroup({"east"}), setTtl(5)}, {setNexthop({"10.0.0.1"}), setTtl(6)});
  forwarding().setGroup("east", {7});
  forwarding().setRoute("10.0.0.1", {8});

  EXPECT_EQ(fate("Ethernet1", tcp), "via 7 ttl 5");
  EXPECT_EQ(fate("Ethernet1", udp), "via 8 ttl 6");
  hardware->calls().clear();
  forwarding().setGroup("east", {9});
  EXPECT_EQ(fate("Ethernet1", tcp), "via 9 ttl 5");
  EXPECT_EQ(hardware->calls().count(Operation::updateAction), 0) << "the hardware follows the identifier by itself";
}

TEST_F(Pbr, AllUsersOfAGroupShareOneIdentifier) {
  start(/*byRequestId=*/true);
  forwarding().setGroup("east", {7});
  agent->setAcl("to-east", {{.ip = {.proto = tcp, .nexthopGroup = "east"}}});
  tcpMatch = ipv4("to-east");
  steer({});
  const Umo::RequestId shared = forwarding().nexthopGroupConfig->nexthopGroupSet("east").requestId;
  ASSERT_TRUE(shared);

  steer({}, {setNexthopGroup({"east"})});
  applyInRed();
  EXPECT_EQ(actionOn("Ethernet1", udp)->value(), (Umo::PbrActionValue{{7}, 0, shared}));
  EXPECT_EQ(actionOn("Ethernet2", udp)->value(), (Umo::PbrActionValue{{7}, 0, shared}));

  // The group was resolved from the start, and must not be taken for one that still waits.
  whenUnresolved(PbrUnresolvedNexthopAction::drop);
  EXPECT_EQ(actionOn("Ethernet1", udp)->actionType(), Umo::PbrActionType::setNexthopGroup);

  steer({});
  EXPECT_EQ(forwarding().follow(shared), Umo::NexthopIndex{7});
}

TEST_F(Pbr, HardwareThatGetsNoIdentifierIsToldOfEachResolution) {
  const Vek::ToggleOverride noIdentifiers(PolicyMap::Toggles::policyMapLeanFA, false);
  start(/*byRequestId=*/true);
  steer({setNexthop({"10.0.0.1"})}, {setNexthopGroup({"east"})});
  EXPECT_THAT(forwarding().nexthopGroupConfig->nexthopGroupSet().keys(), IsEmpty());

  forwarding().setRoute("10.0.0.1", {7});
  forwarding().setGroup("east", {8});
  EXPECT_EQ(fate("Ethernet1", tcp), "via 7");
  EXPECT_EQ(fate("Ethernet1", udp), "via 8");
  forwarding().withdrawRoute("10.0.0.1");
  forwarding().setGroup("east", {});
  EXPECT_EQ(fate("Ethernet1", tcp), "noAction");
  EXPECT_EQ(fate("Ethernet1", udp), "noAction");
}

TEST_F(Pbr, AGroupNeedsNoPbrStatus) {
  start(/*byRequestId=*/true, {.adjustInputs = [](auto& inputs, auto&) { inputs.nexthopStatus = nullptr; }});
  forwarding().setGroup("east", {7});
  steer({setNexthopGroup({"east"}), setTtl(5)});
  EXPECT_EQ(fate(), "via 7 ttl 5");
  steer({setNexthopGroup({"east"})});
  EXPECT_EQ(fate(), "via 7");
}

TEST_F(Pbr, DefaultActionsForwardToo) {
  start(/*byRequestId=*/false);
  forwarding().setRoute("10.0.0.1", {7});
  agent->setPolicy("steer", {.classes = {{"tcp", {}, {tcpMatch}}},
                             .defaultActions = {{Option::ipv4, {setNexthop({"10.0.0.1"}), setTtl(5)}}}});
  EXPECT_EQ(fate(), "via 7 ttl 5");
}

/// "steer" sends TCP to 10.0.0.1, which is 7 in the default VRF and 8 in red. Its interfaces start in the default VRF,
/// bound with it as their primary policy or, by the parameter, as their fallback, on hardware of the given mode.
class MovingVrf : public testing::TestWithParam<std::tuple<Mode, bool>> {
 protected:
  void SetUp() override {
    agent = makeAgent(hardware);
    hardware->expandPortChannelsIs(true);
    agent->start();
    for (const Ovnet::IntfId member : {"Ethernet5", "Ethernet6"}) agent->setLag(member, "Port-Channel1");
  }

  std::unique_ptr<Agent> makeAgent(const Selto::Ptr<Hardware>& on, bool hearVrfStatus = true) const {
    auto made = std::make_unique<Agent>(on, AgentOptions{.mapType = PolicyMap::MapType::pbr,
                                                         .allowL2Intf = false,
                                                         .resolveNexthops = true,
                                                         .hearVrfStatus = hearVrfStatus});
    made->forwarding.setRoute("10.0.0.1", {7});
    made->forwarding.setRoute("10.0.0.1", {8}, "red");
    made->setPolicy("steer", policy);
    return made;
  }

  void bind(Ovnet::IntfId intf, const L3::VrfName& vrf = L3::defaultVrf()) {
    route(intf, vrf);
    agent->apply(intf, std::get<bool>(GetParam()) ? Binding{.fallback = "steer"} : Binding{.primary = "steer"});
    bound.push_back(intf);
  }

  void route(Ovnet::IntfId intf, const L3::VrfName& vrf) {
    agent->setRouted(intf, vrf);
    vrfs[intf] = vrf;
  }

  /// The ways of holding the queue that the hardware allows: a pause of the batches, and a result still owed where
  /// the hardware owes results.
  std::vector<bool> waysToHold() const {
    const Mode mode = std::get<Mode>(GetParam());
    if (mode.async || mode.batched) return {false, true};
    return {false};
  }

  /// Holds the queue back: by the result of Ethernet3's binding, which is not sent, or by a pause of the batches.
  void holdQueue(bool owed) {
    if (owed) {
      hardware->holdResults();
      bind("Ethernet3");
      Vek::EventLoop::runUntilIdle(20);
      ASSERT_TRUE(hardware->owesResult());
    } else {
      hardware->batchOperationsIs(true);
      hardware->forcedPauseIs(true);
    }
  }

  void releaseQueue(bool owed) {
    Vek::EventLoop::runUntilIdle(20);
    if (owed) {
      hardware->releaseResults();
    } else {
      hardware->forcedPauseIs(false);
      hardware->batchOperationsIs(std::get<Mode>(GetParam()).batched);
    }
  }

  /// A fresh agent on the same hardware, for the next case of a test, with the policy as the test began.
  void startAgain(const Policy& original) {
    agent.reset();
    hardware->calls().clear();
    bound.clear();
    vrfs.clear();
    policy = original;
    SetUp();
  }

  /// The interface calls since the last look, each with the VRF that it names.
  std::vector<std::string> intfCalls() {
    EXPECT_TRUE(agent->settle());
    std::vector<std::string> texts;
    for (const Call& call : hardware->calls().all()) {
      if (call.operation != Operation::addIntfToPolicy && call.operation != Operation::removeIntfFromPolicy) continue;
      texts.push_back(fmt::format("{} in {}", call.strDesc(), call.vrf));
    }
    hardware->calls().clear();
    return texts;
  }

  /// The calls that move the interfaces, each named as the hardware calls name it, from the default VRF to red. A
  /// fallback is activated once more for the second of the interface's two IP statuses, which share its VRF.
  std::vector<std::string> moving(const std::vector<std::string>& intfs) const {
    std::vector<std::string> texts;
    for (const std::string& intf : intfs) {
      texts.push_back(fmt::format("removeIntfFromPolicy steer ipv4 {} in default", intf));
      texts.push_back(fmt::format("addIntfToPolicy steer ipv4 {} in red", intf));
    }
    if (!std::get<bool>(GetParam())) return texts;
    for (const std::string& intf : intfs) texts.push_back(fmt::format("addIntfToPolicy steer ipv4 {} in red", intf));
    return texts;
  }

  std::string fate(Ovnet::IntfId intf) {
    EXPECT_TRUE(agent->settle());
    const auto action = hardware->lookUp(intf, {.proto = tcp}).pbrAction;
    return action ? fmt::format("{} {}", action->actionType(), action->value().nexthopIndex) : "none";
  }

  /// The VRFs in which the class has forwarding status.
  static std::vector<L3::VrfName> statusVrfs(const Agent& of) {
    return of.classStatus("steer", "tcp").as<PolicyMap::PbrClassMapStatus>()->pbrClassMapVrfStatus().keys();
  }

  /// The hardware and the status are those of an agent that is given the final configuration.
  void expectAsAFreshAgent() {
    ASSERT_TRUE(agent->settle());
    const auto freshHardware = Selto::make<Hardware>(std::get<Mode>(GetParam()));
    freshHardware->expandPortChannelsIs(true);
    const auto fresh = makeAgent(freshHardware);
    for (const auto& [intf, vrf] : vrfs) fresh->setRouted(intf, vrf);
    for (const Ovnet::IntfId intf : bound)
      fresh->apply(intf, agent->intfConfig->intfV2(intf).policyName.empty() ? Binding{.fallback = "steer"}
                                                                            : Binding{.primary = "steer"});
    fresh->start();
    for (const Ovnet::IntfId member : {"Ethernet5", "Ethernet6"}) fresh->setLag(member, "Port-Channel1");
    ASSERT_TRUE(fresh->settle());

    EXPECT_EQ(hardware->dump(), freshHardware->dump());
    for (const Ovnet::IntfId intf : bound) {
      EXPECT_EQ(agent->installed("steer", intf), fresh->installed("steer", intf)) << intf;
    }
    EXPECT_EQ(statusVrfs(*agent), statusVrfs(*fresh));
    EXPECT_THAT(hardware->misnamedRemovals(), IsEmpty());
  }

  Vek::SteppedClock clock;
  const Selto::Ptr<Hardware> hardware = Selto::make<Hardware>(std::get<Mode>(GetParam()));
  std::unique_ptr<Agent> agent;
  Policy policy{{{"tcp", {setNexthop({"10.0.0.1"})}, {inlineRules({permit(tcp)})}}}};
  std::map<Ovnet::IntfId, L3::VrfName> vrfs;
  std::vector<Ovnet::IntfId> bound;
};
INSTANTIATE_TEST_SUITE_P(, MovingVrf,
                         testing::Combine(testing::Values(Mode{}, Mode{.async = true}, Mode{.batched = true},
                                                          Mode{.batchCommit = true}),
                                          testing::Bool()));

TEST_P(MovingVrf, TakesTheBindingAndTheActionsAlong) {
  bind("Ethernet1");
  bind("Ethernet2");
  intfCalls();

  route("Ethernet1", "red");
  EXPECT_EQ(intfCalls(), moving({"Ethernet1"}));
  EXPECT_EQ(fate("Ethernet1"), "setNexthop 8");
  EXPECT_EQ(fate("Ethernet2"), "setNexthop 7");
  EXPECT_THAT(statusVrfs(*agent), ElementsAre("default", "red"));

  // The last to leave the default VRF takes its actions with it.
  route("Ethernet2", "red");
  EXPECT_EQ(intfCalls(), moving({"Ethernet2"}));
  EXPECT_THAT(statusVrfs(*agent), ElementsAre("red"));
  expectAsAFreshAgent();

  agent->apply("Ethernet1", {});
  EXPECT_THAT(intfCalls(), ElementsAre("removeIntfFromPolicy steer ipv4 Ethernet1 in red"));
}

TEST_P(MovingVrf, TakesEveryMemberOfAPortChannelAlong) {
  bind("Ethernet1");
  bind("Port-Channel1");
  intfCalls();

  route("Port-Channel1", "red");
  EXPECT_EQ(intfCalls(), moving({"Ethernet5 of Port-Channel1", "Ethernet6 of Port-Channel1"}));
  expectAsAFreshAgent();
}

/// A platform may leave a VRF change of the interface's status unheard. A member that joins or leaves the port-channel
/// then brings the move, and the other members come along.
TEST_P(MovingVrf, TakesTheOtherMembersAlongWhenAMemberChangesAfterAnUnheardMove) {
  for (const bool joins : {true, false}) {
    agent.reset();
    hardware->calls().clear();
    agent = makeAgent(hardware, false);
    agent->start();
    for (const Ovnet::IntfId member : {"Ethernet5", "Ethernet6"}) agent->setLag(member, "Port-Channel1");
    bound.clear();
    vrfs.clear();
    bind("Port-Channel1");
    intfCalls();

    route("Port-Channel1", "red");
    EXPECT_THAT(intfCalls(), IsEmpty());
    agent->setLag(joins ? "Ethernet7" : "Ethernet6", joins ? "Port-Channel1" : "");
    const std::vector<Ovnet::IntfId> members = joins ? std::vector<Ovnet::IntfId>{"Ethernet5", "Ethernet6", "Ethernet7"}
                                                     : std::vector<Ovnet::IntfId>{"Ethernet5"};
    for (const Ovnet::IntfId member : members) EXPECT_EQ(fate(member), "setNexthop 8") << member;

    agent->apply("Port-Channel1", {});
    ASSERT_TRUE(agent->settle());
    EXPECT_THAT(hardware->intfsOf("steer"), IsEmpty()) << joins;
    EXPECT_THAT(hardware->misnamedRemovals(), IsEmpty()) << joins;
  }
}

// A fallback that stands in for a primary whose rewrite failed stays through the move, and moves along.
TEST_P(MovingVrf, TakesAFallbackThatStandsInForAFailedPrimaryAlong) {
  Policy edge{{{"udp", {setNexthop({"10.0.0.1"})}, {inlineRules({permit(udp)})}}}};
  agent->setPolicy("edge", edge);
  route("Ethernet1", L3::defaultVrf());
  agent->apply("Ethernet1", {.primary = "edge", .fallback = "steer"});
  ASSERT_TRUE(agent->settle());
  hardware->failAlways("edge", Operation::commitPolicy, "table full");
  edge.classes.front().matches = {inlineRules({permit(udp).toPort(53)})};
  agent->setPolicy("edge", edge);
  ASSERT_EQ(fate("Ethernet1"), "setNexthop 7");

  route("Ethernet1", "red");

  EXPECT_EQ(fate("Ethernet1"), "setNexthop 8");
  EXPECT_EQ(agent->installed("steer", "Ethernet1"), installedOk);
  EXPECT_EQ(agent->installed("edge", "Ethernet1"), failed("table full"));
  EXPECT_THAT(hardware->misnamedRemovals(), IsEmpty());
  hardware->heal();
  edge.classes.front().matches = {inlineRules({permit(udp)})};
  agent->setPolicy("edge", edge);
  EXPECT_EQ(fate("Ethernet1"), "none");
  EXPECT_THAT(hardware->intfsOf("steer"), IsEmpty());
  EXPECT_THAT(hardware->misnamedRemovals(), IsEmpty());
}

// A fallback that stands in is made the primary while its move to the new VRF waits. Where each request sees the
// interface configuration for which it was made, that move is still the fallback's, and the programming of the old
// primary queued after it overtakes it: the primary must be bound in the new VRF all the same.
TEST(FallbackMovingVrf, MadeThePrimaryWhileItsMoveWaitsIsBoundInTheNewVrf) {
  for (const Mode mode : {Mode{}, Mode{.async = true}, Mode{.batched = true}, Mode{.batchCommit = true}}) {
    for (const bool stashPerRequest : {false, true}) {
      SCOPED_TRACE(testing::Message() << "async " << mode.async << " batched " << mode.batched << " batch commit "
                                      << mode.batchCommit << " stashes " << stashPerRequest);
      Vek::SteppedClock clock;
      const auto hardware = Selto::make<Hardware>(mode);
      Agent agent(hardware, AgentOptions{.mapType = PolicyMap::MapType::pbr,
                                         .allowL2Intf = false,
                                         .stashPerRequest = stashPerRequest,
                                         .resolveNexthops = true});
      agent.forwarding.setRoute("10.0.0.1", {7});
      agent.forwarding.setRoute("10.0.0.1", {8}, "red");
      Policy edge{{{"udp", {setNexthop({"10.0.0.1"})}, {inlineRules({permit(udp)})}}}};
      agent.setPolicy("steer", {{{"tcp", {setNexthop({"10.0.0.1"})}, {inlineRules({permit(tcp)})}}}});
      agent.setPolicy("edge", edge);
      agent.start();
      agent.setRouted("Ethernet1", "red");
      agent.setRouted("Ethernet2", L3::defaultVrf());
      agent.apply("Ethernet2", {.primary = "edge"});
      agent.apply("Ethernet1", {.primary = "edge", .fallback = "steer"});
      ASSERT_TRUE(agent.settle());
      hardware->failNext("edge", Operation::commitPolicy, "table full");
      edge.classes.front().matches = {inlineRules({permit(udp).toPort(53)})};
      agent.setPolicy("edge", edge);
      ASSERT_TRUE(agent.settle());
      ASSERT_THAT(hardware->policiesOn("Ethernet1"), ElementsAre("steer"));

      agent.setRouted("Ethernet1", L3::defaultVrf());
      edge.classes.front().matches = {inlineRules({permit(udp).toPort(54)})};
      agent.setPolicy("edge", edge);
      agent.apply("Ethernet1", {.primary = "steer", .fallback = "missing"});
      ASSERT_TRUE(agent.settle());

      EXPECT_THAT(hardware->policiesOn("Ethernet1"), ElementsAre("steer"));
      EXPECT_EQ(agent.installed("steer", "Ethernet1"), installedOk);
      const auto action = hardware->lookUp("Ethernet1", {.proto = tcp}).pbrAction;
      ASSERT_TRUE(action);
      EXPECT_EQ(fmt::format("{} {}", action->actionType(), action->value().nexthopIndex), "setNexthop 7");
      EXPECT_THAT(hardware->misnamedRemovals(), IsEmpty());
    }
  }
}

TEST_P(MovingVrf, AfterAProgrammingThatWaits) {
  bind("Ethernet1");
  bind("Ethernet2");
  intfCalls();

  // The programming comes first, and binds the interfaces where the agent has them.
  policy.classes.front().matches = {inlineRules({permit(tcp).toPort(80), permit(tcp)})};
  agent->setPolicy("steer", policy);
  route("Ethernet1", "red");
  EXPECT_EQ(intfCalls(), moving({"Ethernet1"}));
  EXPECT_EQ(fate("Ethernet1"), "setNexthop 8");
  expectAsAFreshAgent();
}

TEST_P(MovingVrf, WhileItsAdditionWaits) {
  bind("Ethernet1");
  ASSERT_TRUE(agent->settle());
  hardware->holdResults();
  bind("Ethernet2");
  agent->settle();

  route("Ethernet2", "red");
  hardware->releaseResults();
  std::vector<std::string> calls = moving({"Ethernet2"});
  calls.insert(calls.begin(), "addIntfToPolicy steer ipv4 Ethernet2 in default");
  EXPECT_EQ(intfCalls(), calls);
  EXPECT_EQ(fate("Ethernet2"), "setNexthop 8");
  expectAsAFreshAgent();
}

/// An interface whose primary policy is its fallback too moves while the queue, held by a pause of the batches or, by
/// the parameter, by a result still owed, has yet to carry out its addition. That addition binds it in the VRF that it
/// left, and the move must take it out of there: an addition in the new VRF that the hardware does not carry out, as
/// the policy's last programming failed, leaves it there, and its removal must name that VRF.
TEST_P(MovingVrf, ThatIsItsOwnFallbackBeforeItsAdditionIsCarriedOut) {
  const Policy original = policy;
  for (const bool owed : waysToHold()) {
    SCOPED_TRACE(owed ? "held by an owed result" : "held by a pause");
    startAgain(original);
    bind("Ethernet1");
    intfCalls();

    ASSERT_NO_FATAL_FAILURE(holdQueue(owed));
    route("Ethernet2", L3::defaultVrf());
    agent->apply("Ethernet2", {.primary = "steer", .fallback = "steer"});
    hardware->failNext("steer", Operation::commitPolicy, "table full");
    policy.classes.front().matches = {inlineRules({permit(tcp).toPort(80), permit(tcp)})};
    agent->setPolicy("steer", policy);
    route("Ethernet2", "red");
    releaseQueue(owed);
    ASSERT_TRUE(agent->settle());
    EXPECT_THAT(intfCalls(), testing::IsSupersetOf({"addIntfToPolicy steer ipv4 Ethernet2 in default",
                                                    "removeIntfFromPolicy steer ipv4 Ethernet2 in default"}));

    agent->apply("Ethernet2", {});
    ASSERT_TRUE(agent->settle());
    EXPECT_THAT(hardware->policiesOn("Ethernet2"), IsEmpty());
    EXPECT_THAT(hardware->misnamedRemovals(), IsEmpty());
  }
}

/// The queue held, by a pause of the batches or by a result still owed, while an addition waits ahead of a rewrite and
/// the interface moves: the addition binds it where the hardware was asked to, the rewrite leaves it there, and the
/// removal that the move queued finds it there.
TEST_P(MovingVrf, WhileTheQueueIsHeldAheadOfARewrite) {
  const Policy original = policy;
  const std::map<Ovnet::IntfId, std::vector<Ovnet::IntfId>> carriers = {{"Ethernet2", {"Ethernet2"}},
                                                                        {"Port-Channel1", {"Ethernet5", "Ethernet6"}}};
  for (const auto& [intf, members] : carriers) {
    for (const bool owed : waysToHold()) {
      SCOPED_TRACE(fmt::format("{} held by {}", intf, owed ? "an owed result" : "a pause"));
      startAgain(original);
      bind("Ethernet1");
      intfCalls();

      ASSERT_NO_FATAL_FAILURE(holdQueue(owed));
      bind(intf);
      policy.classes.front().matches = {inlineRules({permit(tcp).toPort(80), permit(tcp)})};
      agent->setPolicy("steer", policy);
      route(intf, "red");
      releaseQueue(owed);

      for (const Ovnet::IntfId member : members) EXPECT_EQ(fate(member), "setNexthop 8") << member;
      expectAsAFreshAgent();
    }
  }
}

/// A port-channel's members leave the VRF one request at a time. Where the policy has no table, the first member's
/// addition in the new VRF programs it, and binds the other member where the hardware has it: in the VRF that it is
/// still to leave, which its removal names.
TEST_P(MovingVrf, MemberByMemberWhereTheFirstAdditionProgramsThePolicy) {
  bind("Port-Channel1");
  intfCalls();

  hardware->failNext("steer", Operation::recreatePolicy, "table full");
  policy.classes.front().matches = {inlineRules({permit(tcp).toPort(80), permit(tcp)})};
  agent->setPolicy("steer", policy);
  ASSERT_TRUE(agent->settle());
  route("Port-Channel1", "red");
  for (const Ovnet::IntfId member : {"Ethernet5", "Ethernet6"}) EXPECT_EQ(fate(member), "setNexthop 8") << member;
  expectAsAFreshAgent();
}

}  // namespace
