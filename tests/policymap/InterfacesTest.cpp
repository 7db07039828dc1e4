/*
 * Drives a simulated agent and switch through interface, port-channel and VRF changes and checks
 * what the policy "edge" then binds, reports and admits. A test edits the agent's inputs, settles
 * so that the state machines catch up, and reads the result from the hardware's call log, the
 * status tables or the policy's common data. Some port-channel tests bypass the hardware and hand
 * member statuses straight to the policy's state machine, which lets them choose the order of
 * arrival. The VRF tests rest on one relation: interfaces are counted per VRF, and the policy's
 * VRF map is derived from those counts and from routing.
 */
#include <map>
#include <random>

#include "platform/schema/FlowTracking.h"
#include "platform/schema/Ip.h"
#include "platform/schema/PolicyPublicStatus.h"
#include "platform/schema/Routing.h"
#include "platform/schema/Sflow.h"
#include "tests/policymap/PolicyFixture.h"
#include "varediz/classmap/ClassMapSm.h"
#include "varediz/dataflow/SflowInterfaceCollectorSm.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/VrfApplicationInfo.h"

namespace Testing {
namespace {

using namespace PolicyMap;
using namespace Sim;
using Ovnet::IntfId;
using testing::ElementsAre;
using testing::IsEmpty;
namespace Option = PolicyMap::Option;

// The default-built status, which the tests expect wherever an interface has nothing to report.
const InstalledStatus none;
// Its text differs from the "no label" of member failures, so a comparison tells which of two
// failures was kept.
const InstalledStatus policerFailure = failed("Policers rebalancing failed: no room");

using Interfaces = PolicyFixture;

// Both interfaces name "edge" before it is configured. The first programming has to carry them
// itself, so a separate addIntfToPolicy call would mean that they were bound a second way.
TEST_F(Interfaces, ThatAreBoundBeforeThePolicyExistsComeWithItsFirstCommit) {
  start();
  for (const IntfId intf : {"Ethernet1", "Ethernet2.1"}) bind(intf);
  configure({{"all", {}, {inlineRules({permit()})}}});

  EXPECT_EQ(hardware->calls().count(Operation::addIntfToPolicy), 0);
  // The hardware binds the parent, Ethernet2, while the agent keeps the status under the
  // subinterface's own name, Ethernet2.1.
  EXPECT_THAT(hardware->intfsOf("edge"), ElementsAre("Ethernet1", "Ethernet2"));
  EXPECT_EQ(agent->installed("edge", "Ethernet2.1"), installedOk);
}

// Both subinterfaces come down to Ethernet2 on the hardware, so the log has to tell them apart by
// the name after "of". Removing Ethernet2.1 must not take away the entry or the error of
// Ethernet2.2.
TEST_F(Interfaces, AreAddedAndRemovedOneByOneEvenWhenTheyShareAParent) {
  start();
  installWeb();
  bind("Ethernet2.1");
  // Armed between the two binds, so that it hits the one for Ethernet2.2.
  hardware->failNext("edge", Operation::addIntfToPolicy, "no label");
  bind("Ethernet2.2");
  unbind("Ethernet2.1");

  EXPECT_THAT(hardware->calls().take({Operation::addIntfToPolicy, Operation::removeIntfFromPolicy}),
              ElementsAre("addIntfToPolicy edge ipv4 Ethernet2 of Ethernet2.1",
                          "addIntfToPolicy edge ipv4 Ethernet2 of Ethernet2.2 failed: no label",
                          "removeIntfFromPolicy edge ipv4 Ethernet2 of Ethernet2.1"));
  const auto status = agent->status->status("edge");
  // An interface whose binding failed stays listed, with its error as status; the one that was
  // unbound is gone from both tables.
  EXPECT_THAT(status->intf().keys(), ElementsAre("Ethernet1", "Ethernet2.2"));
  EXPECT_THAT(status->intfStatus().keys(), ElementsAre("Ethernet1", "Ethernet2.2"));
  EXPECT_EQ(agent->installed("edge", "Ethernet1"), installedOk);
  EXPECT_EQ(agent->installed("edge", "Ethernet2.2"), failed("no label"));
}

TEST_F(Interfaces, ThatNoLongerCarryAnOptionLoseItsStatusAtTheNextProgramming) {
  start();
  installWeb();
  // Ethernet9 is not bound to "edge"; its statuses are planted by hand for IPv4 and IPv6, as
  // leftovers that a programming should find.
  for (const auto option : Option::ip)
    policySm().handleIntfInstalledStatus("Ethernet9", "Ethernet9", option, installedOk);
  // "web" matches an IPv4 list, so this edit reprograms IPv4. That is why the planted IPv4 status
  // goes and the IPv6 one stays.
  editServers(ports({22}));

  EXPECT_EQ(agent->installed("edge", "Ethernet9", Option::ipv4), none);
  EXPECT_EQ(agent->installed("edge", "Ethernet9", Option::ipv6), installedOk);
}

TEST_F(Interfaces, ReachThePublicStatusOfTheirVrf) {
  start();
  agent->vrfConfig->trafficPoliciesIs("red", {"edge"});
  // The membership is recorded in both directions, from VRF to interfaces and from interface to
  // VRF, before the policy is installed.
  agent->vrfApplicationInfo->vrfToIntfsIs("red")->intfIs("Ethernet1");
  agent->vrfApplicationInfo->intfToVrfIs("Ethernet1", "red");
  installWeb();

  const auto vrfStatus = agent->publicStatus->status("edge")->vrfStatus("red");
  // Stops the test here if the VRF has no status, since the next check dereferences it.
  ASSERT_TRUE(vrfStatus);
  EXPECT_EQ(vrfStatus->status(PolicyMapPublic::ClassMapMatch::ipv4), installedOk);
}

TEST_F(Interfaces, ReachTheSflowAndFlowTrackingCollectors) {
  start();
  installWeb();
  agent->setPolicy("edge", {.classes = {{"web"}}, .flowTracker = "tracker"});
  // Held by reference, so that the two checks below read the table as it is at that moment.
  const auto& tracked = agent->flowTrackerIntfConfigs->flowTrackerIntfConfig();

  // Naming "web" as a class with sFlow is what brings Ethernet1 to the sFlow collector. The flow
  // tracker's table has to stay empty until the class is named for flow tracking too, although the
  // policy already has a tracker.
  policyData().classWithSflow()->classCollIs("web");
  settle();
  EXPECT_THAT(agent->sflowIntfCollector->runIntf().keys(), ElementsAre("Ethernet1"));
  EXPECT_THAT(tracked.keys(), IsEmpty());

  policyData().classWithFlowTracking()->classCollIs("web");
  settle();
  EXPECT_THAT(tracked.keys(), ElementsAre("Ethernet1"));
}

TEST_F(Interfaces, KeepTheirCollectorUntilOneOfItsInputsChanges) {
  start();
  installWeb();
  policyData().classWithSflow()->classCollIs("web");
  settle();
  // Asks for the interface collector again with the active policy and the sFlow classes unchanged,
  // so that the table is the one input that varies.
  const auto collectInto = [&](const Selto::Ptr<Sflow::InterfaceCollector>& table) {
    return policySm().activeIntfMergeSmIs(policySm().policyActive(), policyData().classWithSflow(), table, {});
  };

  const auto first = policySm().activeIntfMergeSm();
  // The same inputs must give back the existing collector rather than build another.
  EXPECT_TRUE(collectInto(agent->sflowIntfCollector) == first);

  const auto otherTable = Selto::make<Sflow::InterfaceCollector>();
  collectInto(otherTable);
  // Bound after the switch of tables, Ethernet2 shows which one is being followed: it must reach
  // the new table and not the old one. Ethernet1, bound earlier, must have been carried over as
  // well.
  bind("Ethernet2");
  EXPECT_THAT(otherTable->runIntf().keys(), ElementsAre("Ethernet1", "Ethernet2"));
  EXPECT_FALSE(agent->sflowIntfCollector->runIntfHas("Ethernet2"));
}

/// A port-channel of Ethernet5 and Ethernet6, or a subinterface of it, on hardware that binds the members.
class PortChannel : public PolicyFixture, public testing::WithParamInterface<const char*> {
 protected:
  // Expansion is switched on before the agent starts. As installWeb binds Ethernet1, that
  // interface appears beside the members in the hardware's list.
  void SetUp() override {
    hardware->expandPortChannelsIs(true);
    start();
    installWeb();
    for (const IntfId member : {"Ethernet5", "Ethernet6"}) agent->setLag(member, "Port-Channel1");
  }

  // Feeds in a member's result as if the hardware had given it, so that a test can leave a member
  // silent or let it change its mind.
  void report(IntfId member, const InstalledStatus& status) {
    policySm().handleIntfInstalledStatus(member, lag, Option::ipv4, status);
  }
  // Policing is reported for the port-channel as a whole, apart from the members' results; the two
  // have to be merged into one status.
  void reportPolicing(const InstalledStatus& status) {
    policySm().handleLagIntfInstalledStatus(lag, Option::ipv4, status);
  }
  InstalledStatus status() const { return agent->installed("edge", lag); }
  // Looks into both member tables, so that the same check serves the port-channel and its
  // subinterface.
  bool hasMemberStatus() const {
    const auto policy = agent->status->status("edge");
    return !policy->lagMemberStatus().empty() || !policy->lagSubIntfMemberStatus().empty();
  }

  // Read from the parameter while the fixture is constructed, which GoogleTest allows because it
  // sets the parameter beforehand.
  const IntfId lag = GetParam();
};

INSTANTIATE_TEST_SUITE_P(, PortChannel, testing::Values("Port-Channel1", "Port-Channel1.7"));

TEST_P(PortChannel, FailsForAsLongAsAFailedMemberStays) {
  // With `after` at 1 the first call goes through and the second fails: Ethernet5 is bound and
  // Ethernet6 is not.
  hardware->calls().inject({.operation = Operation::addIntfToPolicy, .error = "no label", .after = 1});
  bind(lag);
  EXPECT_THAT(hardware->intfsOf("edge"), ElementsAre("Ethernet1", "Ethernet5"));
  EXPECT_EQ(status(), failed("no label"));

  // Taking the failed member out leaves Ethernet5, which succeeded, so the port-channel recovers
  // without being bound again.
  agent->setLag("Ethernet6", {});
  settle();
  EXPECT_EQ(status(), installedOk);

  unbind(lag);
  EXPECT_EQ(status(), none);
  // Unbinding must clear the members' records too; one left behind could count towards a later
  // status of the port-channel.
  EXPECT_FALSE(hasMemberStatus());
}

// The merged status needs a report from both members. A failure of Ethernet5 alone gives none;
// once Ethernet6 reports success, the failure shows; when Ethernet5 succeeds as well, the result
// is success.
TEST_P(PortChannel, HasAStatusOnlyWhileAllMembersHaveReported) {
  report("Ethernet5", failed("no label"));
  EXPECT_EQ(status(), none);
  report("Ethernet6", installedOk);
  EXPECT_EQ(status(), failed("no label"));
  report("Ethernet5", installedOk);
  EXPECT_EQ(status(), installedOk);
  // A report of none takes the member's earlier success back, so the set is incomplete again and
  // the port-channel's status goes.
  report("Ethernet6", none);
  EXPECT_EQ(status(), none);
}

TEST_P(PortChannel, ReadsNoSuccessThatAMemberDeniesWhileAMemberThatJoinedHasNotReported) {
  for (const IntfId member : {"Ethernet5", "Ethernet6"}) report(member, installedOk);
  ASSERT_EQ(status(), installedOk);
  // From here three members are expected but two have reported.
  agent->setLag("Ethernet7", "Port-Channel1");
  settle();

  // The earlier success must not outlast this denial. The failure is not shown either, as
  // Ethernet7 is still silent; even when Ethernet5 succeeds again the status stays none, until
  // Ethernet7's report completes the set.
  report("Ethernet5", failed("busy"));
  EXPECT_EQ(status(), none);
  report("Ethernet5", installedOk);
  EXPECT_EQ(status(), none);
  report("Ethernet7", installedOk);
  EXPECT_EQ(status(), installedOk);
}

TEST_P(PortChannel, LosesMembersThatDoNotCarryThePolicyAtTheNextProgramming) {
  // These successes are planted without binding the port-channel, so the programming below finds
  // members that do not carry the policy and drops their records.
  for (const IntfId member : {"Ethernet5", "Ethernet6"}) report(member, installedOk);
  editServers(ports({22}));
  EXPECT_EQ(status(), none);
  EXPECT_FALSE(hasMemberStatus());
}

// A failure that already stands is not replaced by a later one from the other side. Policing fails
// first here, so its error outlives the failure of Ethernet5.
TEST_P(PortChannel, KeepsAFailureOfPolicingOrOfAMemberFromTheOthersReports) {
  bind(lag);
  reportPolicing(policerFailure);
  report("Ethernet5", failed("no label"));
  EXPECT_EQ(status(), policerFailure);

  // Withdrawing the policing result clears the error it had set. The member's failure does not
  // step in until a member reports again.
  reportPolicing(none);
  EXPECT_EQ(status(), none);

  // This report makes the members' statuses merge anew: Ethernet5 still fails, so "no label" now
  // stands, and none of the three policing results below may displace it.
  report("Ethernet6", installedOk);
  for (const InstalledStatus& policing : {policerFailure, installedOk, none}) {
    reportPolicing(policing);
    EXPECT_EQ(status(), failed("no label"));
  }
}

// Runs "edge" as a policy-based routing map, which is aware of VRFs, with Ethernet1 routed in red.
class Vrfs : public PolicyFixture {
 protected:
  // Hides the fixture's own `start`, so a test that wants other options must call
  // PolicyFixture::start by its full name.
  void start(bool allowL2Intf = false) {
    PolicyFixture::start({.mapType = MapType::pbr, .allowL2Intf = allowL2Intf});
    agent->setRouted("Ethernet1", "red");
    installWeb();
  }

  std::vector<L3::VrfName> vrfs() const { return policyData().vrfMap()->vrf().keys(); }

  /// Leaves "edge" only as the fallback of Ethernet2, in blue, behind the primary policy "other".
  void fallBackOnlyInBlue() {
    agent->setPolicy("other", {{{"all", {}, {inlineRules({permit()})}}}});
    agent->setRouted("Ethernet2", "blue");
    agent->apply("Ethernet2", {.primary = "other", .fallback = "edge"});
    // The settle in `unbind` also takes in the changes above. With Ethernet1 gone, red has no
    // interface left and blue remains.
    unbind("Ethernet1");
  }
};

TEST_F(Vrfs, OfAPolicyThatIsNotAwareOfThemAreJustTheDefault) {
  PolicyFixture::start();
  // Ethernet1 is routed in red just as in the other tests; with the default options that must make
  // no difference to the map.
  agent->setRouted("Ethernet1", "red");
  installWeb();
  EXPECT_THAT(vrfs(), ElementsAre("default"));
  EXPECT_EQ(policyData().intfVrfName("Ethernet1"), "default");
}

TEST_F(Vrfs, StayWhileARoutedInterfaceIsInThemAndHaveActionsOfTheirOwn) {
  start();
  const ActionType perVrfType{99};
  configure({{"web", {action(perVrfType)}}});
  // Collects the ingress VRF from the keys of the class's actions, which shows for which VRFs
  // "web" holds an action.
  const auto actionVrfs = [&] {
    std::vector<L3::VrfName> names;
    for (const auto& key : policySm().classMapSm("web")->actionSm().keys()) names.push_back(key.ingressVrfName);
    return names;
  };

  for (const IntfId intf : {"Ethernet2", "Ethernet3"}) {
    agent->setRouted(intf, "blue");
    bind(intf);
  }
  // Ethernet3 is still in blue, so blue must survive the loss of one of its two interfaces.
  unbind("Ethernet2");
  EXPECT_THAT(actionVrfs(), ElementsAre("blue", "red"));
  EXPECT_EQ(policyData().intfVrfName("Ethernet3"), "blue");

  // Ethernet1 stays bound in red, so it is the end of routing alone that removes the VRF and its
  // action.
  agent->setRouting("red", false);
  settle();
  EXPECT_THAT(actionVrfs(), ElementsAre("blue"));
  unbind("Ethernet3");
  EXPECT_THAT(vrfs(), IsEmpty());
}

TEST_F(Vrfs, OfInterfacesThatWouldFallBackOnThePolicyKeepItActive) {
  start();
  fallBackOnlyInBlue();

  EXPECT_THAT(vrfs(), ElementsAre("blue"));
  // No interface has "edge" as its primary policy now; this one fallback VRF is what keeps it
  // active.
  EXPECT_EQ(policySm().fallbackVrfCount(), 1);
  EXPECT_TRUE(policyData().policyMapActive());
}

TEST_F(Vrfs, OfAFallbackThatWasNeverBoundGoWhenTheyStopRouting) {
  start();
  fallBackOnlyInBlue();
  ASSERT_THAT(vrfs(), ElementsAre("blue"));

  agent->setRouting("blue", false);
  settle();
  EXPECT_THAT(vrfs(), IsEmpty());
  EXPECT_EQ(policySm().fallbackVrfCount(), 0);
  EXPECT_FALSE(policyData().policyMapActive());

  // Nothing is configured anew: the fallback was remembered while blue did not route, so the
  // return of routing is enough to bring the VRF back.
  agent->setRouting("blue", true);
  settle();
  EXPECT_THAT(vrfs(), ElementsAre("blue"));
  EXPECT_TRUE(policyData().policyMapActive());
}

// A VRF stays in the map while either family is routed there, or while layer-2 interfaces may carry the policy. Routing
// reaches the map also where layer-3 interfaces may carry none, and so can bind nothing.
TEST_F(Vrfs, GoWhenNeitherFamilyIsRoutedThereUnlessLayer2InterfacesAreAllowed) {
  // Stops one family at a time by writing to its own routing entry, so that the state with just
  // one family left can be checked.
  const auto stopRouting = [&](bool ipv4) {
    if (ipv4) {
      agent->routingVrfInfoDir->entity<Routing::RoutingInfo>("blue")->routingIs(false);
    } else {
      agent->routing6VrfInfoDir->entity<Routing6::RoutingInfo>("blue")->routingIs(false);
    }
    settle();
  };
  for (const bool allowL2Intf : {false, true}) {
    for (const bool allowL3Intf : {false, true}) {
      for (const bool fallback : {false, true}) {
        for (const bool ipv4First : {true, false}) {
          SCOPED_TRACE(fmt::format("allowL2Intf {} allowL3Intf {} {} {} first", allowL2Intf, allowL3Intf,
                                   fallback ? "fallback" : "primary", ipv4First ? "IPv4" : "IPv6"));
          // Starts a new agent for each of the sixteen combinations, so that none inherits routing
          // or bindings from the one before.
          PolicyFixture::start({.mapType = MapType::pbr, .allowL2Intf = allowL2Intf, .allowL3Intf = allowL3Intf});
          agent->setAcl("servers", ports({80}));
          agent->setClassMap("web", {Sim::ipv4("servers")});
          configure({{"web"}});
          agent->setRouted("Ethernet2", "blue");
          if (fallback) {
            agent->setPolicy("other", {{{"all", {}, {inlineRules({permit()})}}}});
            agent->apply("Ethernet2", {.primary = "other", .fallback = "edge"});
            settle();
          } else {
            bind("Ethernet2");
          }
          // A primary needs an interface that may carry it; a fallback counts wherever it is configured.
          const bool used = fallback || allowL2Intf || allowL3Intf;
          const std::vector<L3::VrfName> blue = {"blue"};
          ASSERT_EQ(vrfs(), used ? blue : std::vector<L3::VrfName>());

          stopRouting(ipv4First);
          // One family is still routed, whichever was stopped first, so nothing may change yet.
          EXPECT_EQ(vrfs(), used ? blue : std::vector<L3::VrfName>());
          stopRouting(!ipv4First);
          // A primary with allowL2Intf false and allowL3Intf true has blue until the second stop
          // and loses it here. With allowL2Intf true blue stays, and with both false a primary had
          // no VRF from the start.
          EXPECT_EQ(vrfs(), used && allowL2Intf ? blue : std::vector<L3::VrfName>());
          EXPECT_EQ(policyData().policyMapActive(), used && allowL2Intf);
        }
      }
    }
  }
}

TEST_F(Vrfs, OfAFallbackThatWasNeverBoundGoWithItsConfiguration) {
  // The fallback is replaced by two different values, neither of which is "edge"; both must take
  // the VRF, the count and the active state away.
  for (const char* nextFallback : {"", "other"}) {
    start();
    fallBackOnlyInBlue();
    ASSERT_TRUE(policyData().policyMapActive());

    agent->apply("Ethernet2", {.primary = "other", .fallback = nextFallback});
    settle();
    EXPECT_THAT(vrfs(), IsEmpty()) << "next fallback '" << nextFallback << "'";
    EXPECT_EQ(policySm().fallbackVrfCount(), 0);
    EXPECT_FALSE(policyData().policyMapActive());
  }
}

TEST_F(Vrfs, AreTheDefaultInRequestsForAnInterfaceThatNamesNone) {
  start(true);
  agent->ipStatus->ipIntfStatusIs("Ethernet2");
  bind("Ethernet2");
  EXPECT_EQ(agent->installed("edge", "Ethernet2"), installedOk);
  // The two readings differ on purpose: a request for the interface's VRF answers "default", while
  // the map has no key of that name.
  EXPECT_EQ(policyData().intfVrfName("Ethernet2"), "default");
  EXPECT_THAT(vrfs(), ElementsAre("", "red"));
}

TEST_F(Vrfs, ThatAreGivenByNumberCountOnceTheHardwareNamesThem) {
  start();
  // Green is routed beforehand, so that the missing name of VRF 7 is the one thing that keeps it
  // out of the map.
  agent->setRouting("green", true);
  bind("VrfId7");
  EXPECT_THAT(vrfs(), ElementsAre("red"));

  const auto names = vrfMapInfoFactory();
  names->vrfIdToVrfNameIs(7, "green");
  hardware->vrfMapInfoIs(names);
  // Also settles, which lets the new naming take effect; red goes with Ethernet1 and green
  // remains.
  unbind("Ethernet1");
  EXPECT_THAT(vrfs(), ElementsAre("green"));
}

/// An interface's VRF is read from the IP status that stands, so a status replaced by one in another VRF moves the
/// interface, as does a later change of the replacing status's VRF.
TEST_F(Vrfs, FollowAStatusReplacedByOneInAnotherVrf) {
  for (const bool ipv6Only : {false, true}) {
    start();
    // The map admits routed VRFs, so blue must route before an interface can be seen to move
    // there.
    agent->setRouting("blue", true);
    const IntfId intf = "Ethernet1";
    // Without its IPv4 status the interface has to be placed by the IPv6 one, and must still be
    // found in red.
    if (ipv6Only) agent->ipStatus->ipIntfStatusDel(intf);
    settle();
    ASSERT_THAT(vrfs(), ElementsAre("red")) << ipv6Only;

    // The test keeps this handle so that it can change the VRF after the status has been put in
    // place.
    const auto blue = Selto::make<L3::Intf::Status>();
    blue->vrfIs("blue");
    if (ipv6Only) {
      const auto v6 = Selto::make<Ip6::IntfStatus>(intf, blue);
      v6->addrIs("2001:db8::1/64");
      agent->ip6Status->intfPut(intf, v6);
    } else {
      const auto v4 = Selto::make<Ip::IpIntfStatus>(intf, blue);
      v4->activeAddrWithMaskIs("192.0.2.1/24");
      agent->ipStatus->ipIntfStatusPut(intf, v4);
    }
    settle();
    EXPECT_THAT(vrfs(), ElementsAre("blue")) << ipv6Only;
    EXPECT_EQ(policyData().intfVrfNameRequested(intf), "blue") << ipv6Only;

    // Changes the replacing object itself. The move back to red shows that the policy follows the
    // new status and not just the moment of replacement.
    blue->vrfIs("red");
    settle();
    EXPECT_THAT(vrfs(), ElementsAre("red")) << ipv6Only;
    EXPECT_EQ(policyData().intfVrfNameRequested(intf), "red") << ipv6Only;
    agent.reset();
  }
}

/// The VRF map is kept from counts that follow each change. After every step of a random history they must be those
/// that all the interfaces give when counted anew, and the map, `fallbackVrfCount` and `policyMapActive` must follow.
TEST_F(Vrfs, FollowEachChangeAsIfAllTheInterfacesWereCountedAnew) {
  const std::vector<Selto::String> policies = {"edge", "other"};
  const std::vector<L3::VrfName> vrfNames = {"red", "blue", "green"};
  // "absent" is a policy that is not configured, so an interface may also name one that does not
  // exist.
  const std::vector<Selto::String> names = {"", "edge", "other", "absent"};
  // Fixed seeds make a failing history repeatable. Odd seeds run without expansion of
  // port-channels, even ones with it.
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    hardware->expandPortChannelsIs(seed % 2 == 0);
    start();
    agent->setPolicy("other", {{{"all", {}, {inlineRules({permit()})}}}});
    settle();
    std::mt19937 random(seed);
    const auto pick = [&](const auto& items) { return items[random() % items.size()]; };
    // The test's own record of which VRFs route; red is in it because `start` routes Ethernet1
    // there.
    std::map<L3::VrfName, bool> routing = {{"red", true}};
    std::vector<std::string> steps;

    for (int step = 0; step < 60; ++step) {
      // One step in five picks the port-channel; the others spread over Ethernet1 to Ethernet4.
      const IntfId intf =
          random() % 5 == 0 ? IntfId("Port-Channel1") : IntfId(fmt::format("Ethernet{}", 1 + random() % 4));
      switch (random() % 6) {
        case 0:
          // `apply` takes both policies at once, so the fallback is read back and passed on to
          // change the primary alone; the next case does the reverse.
          agent->apply(intf, {.primary = pick(names), .fallback = agent->intfConfig->intfFallback(intf)});
          steps.push_back(fmt::format("{} primary {}", intf, agent->intfConfig->intfV2(intf).policyName));
          break;
        case 1:
          agent->apply(intf, {.primary = agent->intfConfig->intfV2(intf).policyName, .fallback = pick(names)});
          steps.push_back(fmt::format("{} fallback {}", intf, agent->intfConfig->intfFallback(intf)));
          break;
        case 2:
          if (random() % 5 == 0) {
            agent->setUnrouted(intf);
            steps.push_back(fmt::format("{} unrouted", intf));
          } else {
            const L3::VrfName vrfName = pick(vrfNames);
            // Asks `contains` first, because operator[] would insert false for a VRF not seen yet.
            // A new VRF starts out routed, and a known one keeps its state.
            const bool enabled = routing.contains(vrfName) ? routing[vrfName] : true;
            agent->setRouted(intf, vrfName);
            // States the routing again after `setRouted` and records it in the same expression, so
            // that the agent and the record agree.
            agent->setRouting(vrfName, routing[vrfName] = enabled);
            steps.push_back(fmt::format("{} in {}", intf, vrfName));
          }
          break;
        case 3: {
          // A port-channel's members come and go; the port-channel's VRF is its own.
          const IntfId member = random() % 2 ? "Ethernet5" : "Ethernet6";
          const IntfId lag = random() % 3 ? "Port-Channel1" : "";
          agent->setLag(member, lag);
          steps.push_back(fmt::format("{} in port-channel '{}'", member, lag));
          break;
        }
        case 4: {
          // An IP status is replaced by one on another layer-3 part, which no handler is told of but the status's.
          if (!agent->ip6Status->intf(intf)) break;
          const L3::VrfName vrfName = pick(vrfNames);
          const bool enabled = routing.contains(vrfName) ? routing[vrfName] : true;
          const auto l3Status = Selto::make<L3::Intf::Status>();
          l3Status->vrfIs(vrfName);
          const bool ipv6Only = random() % 2;
          if (ipv6Only) {
            agent->ipStatus->ipIntfStatusDel(intf);
          } else {
            const auto v4 = Selto::make<Ip::IpIntfStatus>(intf, l3Status);
            v4->activeAddrWithMaskIs("192.0.2.1/24");
            agent->ipStatus->ipIntfStatusPut(intf, v4);
          }
          // Built on the same layer-3 status as the IPv4 one, if there is one, so both families
          // name the same VRF.
          const auto v6 = Selto::make<Ip6::IntfStatus>(intf, l3Status);
          v6->addrIs("2001:db8::1/64");
          agent->ip6Status->intfPut(intf, v6);
          agent->setRouting(vrfName, routing[vrfName] = enabled);
          steps.push_back(fmt::format("{} replaced{} in {}", intf, ipv6Only ? " by IPv6 only" : "", vrfName));
          break;
        }
        default: {
          const L3::VrfName vrfName = pick(vrfNames);
          // A VRF not in the record reads as false, so its first toggle turns routing on.
          agent->setRouting(vrfName, routing[vrfName] = !routing[vrfName]);
          steps.push_back(fmt::format("routing {} {}", vrfName, routing[vrfName]));
        }
      }
      settle();

      // Both policies are checked after a step, since moving an interface from one to the other
      // must change the counts of both.
      for (const Selto::String& policy : policies) {
        const PolicyMapSm& sm = *agent->sm().policyMapSmNamed(policy);
        const VrfCounts counts = sm.vrfCountsFromScratch();
        ASSERT_EQ(sm.vrfCounts(), counts) << policy << " after " << fmt::format("{}", fmt::join(steps, ", "));
        std::vector<L3::VrfName> admitted;
        uint32_t fallbackVrfs = 0;
        for (const auto& [vrfName, count] : counts.vrfs()) {
          // The counts also hold VRFs that do not route; the map must leave those out. A name
          // missing from the record counts as not routed.
          if (!routing[vrfName]) continue;
          admitted.push_back(vrfName);
          // Adds one per VRF, however many interfaces fall back there: a count of 3 still adds 1.
          fallbackVrfs += count.fallback != 0;
        }
        const auto& data = *sm.policyCommonData();
        ASSERT_EQ(data.vrfMap()->vrf().keys(), admitted)
            << policy << " after " << fmt::format("{}", fmt::join(steps, ", "));
        ASSERT_EQ(sm.fallbackVrfCount(), fallbackVrfs) << policy;
        // Either reason is enough to be active: a routed VRF with a fallback, or an interface that
        // has the policy applied.
        ASSERT_EQ(data.policyMapActive(), fallbackVrfs != 0 || !sm.policyActive()->activeIntf().empty()) << policy;
      }
    }
  }
}

}  // namespace
}  // namespace Testing
