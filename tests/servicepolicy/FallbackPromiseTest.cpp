// What a fallback promises: it carries an interface's traffic while its primary cannot, and only then, and a status of
// installed is true of the hardware.

#include <functional>
#include <span>

#include "platform/schema/Classification.h"
#include "tests/servicepolicy/TwoPolicies.h"
#include "varediz/types/PolicyMapGlobalData.h"

namespace Testing {
namespace {

using namespace PolicyMap;
using namespace Sim;
using testing::AnyOf;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

/// Long enough for anything that the agent still owes to come.
constexpr Selto::Duration tenMinutes = 600;

std::string nameOf(const Mode& mode, bool reprograms = false) {
  std::string name = mode.inPlace == InPlace::no       ? "rewrites"
                     : mode.inPlace == InPlace::byRule ? "in place by rule"
                                                       : "in place by class";
  if (mode.async) name += ", async";
  if (mode.batched) name += ", batch results";
  if (mode.batchCommit) name += ", batch commits";
  if (reprograms) name += ", reprograms";
  return name;
}

/// Every way of rewriting a policy in full.
const Mode rewrites[] = {
    {}, {.async = true}, {.batched = true}, {.batchCommit = true}, {.batched = true, .batchCommit = true}};
/// Those in which a batch or a run's commit answers for what it carried.
const Mode batches[] = {{.batched = true}, {.batchCommit = true}, {.batched = true, .batchCommit = true}};

/// Each way of rewriting in full, with each way of updating in `inPlaces`.
std::vector<Mode> rewritesBy(std::initializer_list<InPlace> inPlaces) {
  std::vector<Mode> modes;
  for (const InPlace inPlace : inPlaces) {
    for (Mode mode : rewrites) {
      mode.inPlace = inPlace;
      modes.push_back(mode);
    }
  }
  return modes;
}

/// A fallback's classes that take every packet of both IP tables.
const Sim::Policy bothTablesPermitAll = {
    {{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}};

/// A mode, and the call of the hardware that a history fails in it.
struct ModeAndCall {
  Mode mode;
  Operation call;
};

/// Each of the batch modes with each way of updating in `inPlaces`, and the calls that `callsOf` names for it.
std::vector<ModeAndCall> batchModes(std::initializer_list<InPlace> inPlaces,
                                    const std::function<std::vector<Operation>(const Mode&)>& callsOf) {
  std::vector<ModeAndCall> cases;
  for (const InPlace inPlace : inPlaces) {
    for (const Mode& batch : batches) {
      const Mode mode{.inPlace = inPlace, .batched = batch.batched, .batchCommit = batch.batchCommit};
      for (const Operation call : callsOf(mode)) cases.push_back({mode, call});
    }
  }
  return cases;
}

/// The answers that may refuse a programming after its calls in the mode: its batch's, its commit's, or both.
std::vector<Operation> lateAnswers(const Mode& mode) {
  std::vector<Operation> answers;
  if (mode.batched) answers.push_back(Operation::completeBatch);
  if (mode.batchCommit) answers.push_back(Operation::batchCommitPolicy);
  return answers;
}

class FallbackPromise : public TwoPolicies {
 protected:
  /// Once the held answers come: "web" is in front on Ethernet1 with the rule of port 8443, reads installed, and the
  /// fallback "safe" has left it.
  /// "safe" is in front on Ethernet1 for IPv6, takes a UDP packet between the two addresses, and reads installed.
  void expectSafeInFrontOfEthernet1sIpv6(const char* source, const char* destination) {
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv6).policy, "safe");
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.source = source, .destination = destination, .proto = udp}).policy,
              "safe");
    EXPECT_EQ(agent->installed("safe", "Ethernet1", Option::ipv6), installedOk);
  }
  /// Starts the agent with the ring of fallbacks, each the fallback of the next one's interface, and settles it.
  bool startTheRing() {
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "safe", .fallback = "edge"});
    agent->apply("Ethernet3", {.primary = "edge", .fallback = "web"});
    return agent->settle();
  }
  void expectWebBoundAndWorkingOnEthernet1OnceAnswered() {
    hardware->releaseResults();
    agent->wait(tenMinutes);

    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8443}).policy, "web");
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
  }
  /// Starts in the mode with "web" and its fallback "safe" on Ethernet1, and `onEthernet2` on Ethernet2, settled.
  void startWithWebOnEthernet1Beside(const Mode& mode, bool reprograms, const Binding& onEthernet2) {
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(reprograms);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", onEthernet2);
    agent->settle();
    ASSERT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
  }

  /// Takes Ethernet1 off "web" while the programming that `earlier` makes awaits its answer, the hardware refusing the
  /// removal's `refused` call with `error`, and lets every answer come.
  void refuseWebsRemovalFromEthernet1While(const std::function<void()>& earlier, Operation refused,
                                           const std::string& error) {
    hardware->holdResults();
    earlier();
    Vek::EventLoop::runUntilIdle(20);
    hardware->failNext("web", refused, error);
    agent->apply("Ethernet1", {});
    Vek::EventLoop::runUntilIdle(20);
    hardware->releaseResults();
    agent->wait(tenMinutes);
  }

  /// Binds "web" with the fallback "safe" to Ethernet1, the hardware refusing the addition's `refused` call with
  /// `error`, and expects "safe" to stand in for web's IPv4 table.
  void expectSafeStandsInWhereWebsAdditionIsRefused(Operation refused, const std::string& error) {
    hardware->failNext("web", refused, error);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->wait(tenMinutes);
    expectSafeStandsInForWebsIpv4(error);
  }

  /// Gives each of `intfs` in turn the fallback `fallback` alone, and expects "web" to stay in front on Ethernet2 after
  /// each, reading installed there.
  void expectWebStaysInFrontOnEthernet2AsEachTakes(const Selto::String& fallback,
                                                   std::initializer_list<const char*> intfs) {
    for (const char* intf : intfs) {
      SCOPED_TRACE(intf);
      agent->apply(intf, {.fallback = fallback});
      agent->wait(tenMinutes);
      EXPECT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "web");
      EXPECT_EQ(hardware->lookUp("Ethernet2", {.proto = tcp, .dport = 443}).policy, "web");
      EXPECT_EQ(agent->installed("web", "Ethernet2", Option::ipv4), installedOk);
    }
  }

  /// How many calls the hardware had had when it took web's last commit, that commit included.
  size_t callsThroughWebsLastCommit() const {
    const auto& calls = hardware->calls().all();
    const auto commit = std::ranges::find_if(calls.rbegin(), calls.rend(), [](const Call& call) {
      return call.operation == Operation::commitPolicy && call.policy == "web";
    });
    EXPECT_NE(commit, calls.rend());
    return calls.rend() - commit;
  }

  /// Binds "web" to Ethernet1 with the fallback "safe", and fails web's rewrite at its recreate, which leaves "web"
  /// with no table: "safe" stands in.
  void standInWhereWebsRecreateFails() {
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();
    hardware->failNext("web", Operation::recreatePolicy, "busy");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->settle();
    ASSERT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
  }

  /// Builds "web" with both tables, binds it to `intf` alone, and has the hardware refuse the commit of a rewrite of
  /// its IPv6 table: that table's last programming failed.
  void refuseWebsIpv6TableOn(const Mode& mode, const char* intf) {
    buildTwoTables(mode, bothTablesPermitAll);
    agent->apply(intf, {.primary = "web"});
    ASSERT_TRUE(agent->settle());
    hardware->failNext("web", Operation::commitPolicy, "table full");
    agent->setAcl("servers6", {permit(tcp).toPort(8443)}, Acl::AclType::ipv6);
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", intf, Option::ipv6), failed("table full"));
  }

  /// "web" loses its IPv6 class, and Ethernet2 comes back to it with the fallback "safe": "web" carries Ethernet2's
  /// packets, and no review is open there.
  void bindEthernet2AgainToWebWithoutItsIpv6Class() {
    agent->setPolicy("web", {{{"https", {count()}}}});
    agent->wait(tenMinutes);

    agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"});
    agent->wait(tenMinutes);

    EXPECT_EQ(sm().commonData()->reviewIntfFallbackPolicy("Ethernet2"), 0U);
    EXPECT_EQ(sm().intfFallbackPolicy("Ethernet2"), "");
    EXPECT_THAT(policiesOn("Ethernet2"), ElementsAre("web"));
    EXPECT_EQ(agent->installed("web", "Ethernet2", Option::ipv4), installedOk);
    EXPECT_EQ(hardware->lookUp("Ethernet2", {.proto = tcp, .dport = 443}).policy, "web");
  }

  /// On Ethernet1, "safe" stands in for the primary that `error` refused: it reads installed and takes the packets.
  void expectSafeStandsInFor(const Selto::String& primary, const std::string& error) {
    EXPECT_EQ(agent->installed(primary, "Ethernet1"), failed(error));
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
  }

  /// On `intf` (on its member `port`, where its members are bound one by one), "safe" stands in for the IPv4 table of
  /// "web", which the hardware refused with `error`.
  void expectSafeStandsInForWebsIpv4(const std::string& error, const std::string& intf = "Ethernet1",
                                     const std::string& port = "") {
    EXPECT_EQ(agent->installed("web", intf), failed(error));
    EXPECT_EQ(hardware->frontOn(port.empty() ? intf : port, Option::ipv4).policy, "safe");
    EXPECT_EQ(agent->installed("safe", intf), installedOk);
  }

  /// From here on, the hardware answers batches one at a time, 70 ms apart, raises `batchInProgress` while four are
  /// unanswered, and refuses ("broken") every `refusal`, up to `patience` of them; its call log starts afresh.
  void refuseEveryAnswerOfASlowTcam(Operation refusal, size_t patience) {
    hardware->batchAnswerIntervalIs(0.07);
    hardware->batchesInFlightIs(4);
    hardware->calls().clear();
    hardware->calls().inject({.operation = refusal, .error = "broken", .times = patience});
  }

  /// "safe" has left Ethernet1, where only "web" is bound: it reads no status there, and the engine names no fallback.
  void expectSafeGoneFromEthernet1() {
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
    EXPECT_TRUE(sm().intfFallbackPolicy().empty());
  }

  /// Binds "safe" and "web" each as the other's fallback, "safe" the primary of Ethernet1 and "web" of Ethernet2, and
  /// settles.
  bool bindAsEachOthersFallback() {
    agent->apply("Ethernet1", {.primary = "safe", .fallback = "web"});
    agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"});
    return agent->settle();
  }

  /// Starts the agent where interface changes reprogram the policy, with "web" bound to Ethernet1, with the fallback
  /// "safe", and to Ethernet2, and settles.
  void startWithWebOnTwoInterfaces(const Mode& mode) {
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();
  }

  /// Starts the agent where interface changes reprogram the policy, and Port-Channel1's members, of which Ethernet2 is
  /// one, are bound one by one.
  void startWithMembersBoundOneByOne(const Mode& mode) {
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    hardware->expandPortChannelsIs(true);
    agent->setLag("Ethernet2", "Port-Channel1");
  }

  /// Builds "web" and "safe" with an IPv4 and an IPv6 table each, "safe" with the classes `safeClasses`, and starts the
  /// agent; where `reprograms`, each interface's addition programs the policy again.
  void buildTwoTables(const Mode& mode, const Sim::Policy& safeClasses, bool reprograms = false) {
    build(mode);
    if (reprograms) hardware->reprogramPolicyOnIntfChangeIs(true);
    defineWebWithBothTables({permit(tcp).toPort(443)}, safeClasses);
    agent->start();
  }

  /// Defines "web" with a class for each table, its IPv6 one matching `servers6`, and "safe" with `safeClasses`.
  void defineWebWithBothTables(const Sim::Rules& servers6, const Sim::Policy& safeClasses) {
    agent->setAcl("servers6", servers6, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {count()}}, {"https6", {count()}}}});
    agent->setPolicy("safe", safeClasses);
  }

  /// Builds a layer-3 pbr agent in the mode, with "web" counting HTTPS in both IP tables and "safe" taking every
  /// packet of both, and starts nothing.
  void buildWebWithBothTables(const Mode& mode, bool reprograms) {
    AgentOptions options;
    options.mapType = PolicyMap::MapType::pbr;
    options.allowL2Intf = false;
    build(mode, options);
    hardware->reprogramPolicyOnIntfChangeIs(reprograms);
    defineWebWithBothTables({permit(tcp).toPort(443)}, bothTablesPermitAll);
  }

  /// Builds a pbr agent that resolves nexthops, without updates of actions, so that a nexthop resolved anew or dropped
  /// by a VRF rewrites the policy.
  void buildRoutingWithoutActionUpdates(const Mode& mode) {
    AgentOptions options;
    options.mapType = PolicyMap::MapType::pbr;
    options.allowL2Intf = false;
    options.resolveNexthops = true;
    build(mode, options);
    hardware->updateActionSupportedIs(false);
  }

  /// Builds a pbr agent that resolves nexthops and does not hear the VRF status, so that an interface's move into
  /// another VRF reaches the policies only through its IP status.
  void buildRoutingDeafToVrfs(const Mode& mode) {
    AgentOptions options;
    options.mapType = PolicyMap::MapType::pbr;
    options.allowL2Intf = false;
    options.resolveNexthops = true;
    options.hearVrfStatus = false;
    build(mode, options);
  }

  /// Builds such an agent, and binds "web", which sets the nexthop 10.0.0.1, to Ethernet1 in "red" with the fallback
  /// "safe" and to Ethernet2; where `resolvedInRed`, the nexthop is resolved in "red" too, so that no later resolution
  /// rewrites it.
  void bindWebThroughANexthop(const Mode& mode, bool resolvedInRed) {
    buildRoutingWithoutActionUpdates(mode);
    agent->setRouted("Ethernet1", "red");
    agent->setRouted("Ethernet2");
    agent->setPolicy("web", {{{"https", {setNexthop({"10.0.0.1"})}}}});
    agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"});
    if (resolvedInRed) agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"}, "red");
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");
  }

  /// The hardware takes `entries` entries, until it has seen `patience` calls: then it takes any number, so that a
  /// test whose agent does not settle ends.
  void limitCapacity(size_t entries, size_t patience) {
    hardware->capacityIs(entries);
    hardware->calls().inject({.operation = Operation::addRule,
                              .effect =
                                  [this, patience] {
                                    if (hardware->calls().all().size() > patience) {
                                      hardware->capacityIs(Hardware::unlimited);
                                    }
                                  },
                              .times = Fault::always});
  }

  /// On the interface, "web" stands in for the IPv4 table of "safe", which the hardware refused ("busy").
  void expectWebStandsInForSafesIpv4(const char* intf) {
    ASSERT_EQ(agent->installed("safe", intf, Option::ipv4), failed("busy"));
    EXPECT_EQ(hardware->frontOn(intf, Option::ipv4).policy, "web");
    EXPECT_EQ(hardware->lookUp(intf, {.proto = tcp, .dport = 8443}).policy, "web");
    EXPECT_EQ(agent->installed("web", intf, Option::ipv4), installedOk);
  }

  /// With the four tables of "web" and "safe" in place, one entry each, "safe" is rewritten with an IPv6 table that
  /// does not fit: the hardware refuses it ("table full") for good, and takes every other table that fits.
  void refuseSafesIpv6ForGood() {
    limitCapacity(5, 5000);
    const Rules four = {permit(udp), permit(tcp).toPort(443), permit(tcp).toPort(8443), permit(tcp).toPort(80)};
    agent->setPolicy("safe",
                     {{{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules(four, Option::ipv6)}}}});
    ASSERT_TRUE(agent->settle());
    ASSERT_EQ(agent->installed("safe", "Ethernet2", Option::ipv6), failed("table full"));
  }

  /// "safe" is in front of both of the primary's tables on Ethernet1, and reads installed there.
  void expectSafeInFrontOfBothTables() {
    for (const auto option : {Option::ipv4, Option::ipv6}) {
      SCOPED_TRACE(option);
      EXPECT_EQ(hardware->frontOn("Ethernet1", option).policy, "safe");
      EXPECT_EQ(agent->installed("safe", "Ethernet1", option), installedOk);
    }
  }
};

// A success of the primary's rewrite closes the review. A later programming of the option that awaits its answer may
// defer the close, but its own success must then close it, whatever request it was made for.
TEST_F(FallbackPromise, LeavesBesideAPrimaryWhoseRewriteSucceededWhateverElseTheRunCarried) {
  for (const Mode& mode : batches) {
    SCOPED_TRACE(nameOf(mode, true));
    startWithWebOnTwoInterfaces(mode);

    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->apply("Ethernet2", {});
    agent->wait(tenMinutes);

    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8443}).policy, "web");
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "");
    EXPECT_TRUE(sm().intfFallbackPolicy().empty());
  }
}

// A programming that overtook the fallback's request, and that the hardware then refuses, leaves the interface to the
// fallback, also where a later programming of the policy has been made meanwhile.
TEST_F(FallbackPromise, OvertakenStandsInWhenTheOvertakingProgrammingIsRefusedAfterALaterOne) {
  const std::pair<Mode, Operation> cases[] = {
      {{.batched = true}, Operation::completeBatch},
      {{.batchCommit = true}, Operation::batchCommitPolicy},
      {{.batched = true, .batchCommit = true}, Operation::batchCommitPolicy},
  };
  for (const auto& [mode, refusal] : cases) {
    SCOPED_TRACE(nameOf(mode, true));
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->apply("Ethernet2", {.primary = "safe"});
    agent->apply("Ethernet1", {.primary = "web"});
    agent->settle();

    hardware->failNext({}, refusal, "table full");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->setAcl("servers", {permit(tcp).toPort(8444)});
    agent->apply("Ethernet3", {.primary = "web"});
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));
    EXPECT_EQ(agent->installed("web", "Ethernet3"), failed("table full"));
    EXPECT_THAT(policiesOn("Ethernet1"), Contains("safe"));
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
  }
}

// A fallback whose request a programming of the primary overtook was never bound. Where a later programming of the
// same table is refused at once, and takes away the table that the overtaking one made, the fallback stands in, though
// the overtaking programming itself is not refused.
TEST_F(FallbackPromise, OvertakenStandsInWhereALaterProgrammingOfTheTableIsRefusedAtOnce) {
  const std::pair<Mode, Operation> cases[] = {
      {{.batched = true}, Operation::recreatePolicy},
      {{.batched = true, .batchCommit = true}, Operation::recreatePolicy},
      {{.inPlace = InPlace::byRule, .batched = true}, Operation::initInPlaceUpdate},
      {{.inPlace = InPlace::byRule, .batched = true, .batchCommit = true}, Operation::initInPlaceUpdate},
      {{.inPlace = InPlace::byClass, .batched = true}, Operation::initInPlaceUpdate},
  };
  for (const auto& [mode, refused] : cases) {
    SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode, true), refused));
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();

    // The binding's programming of "web" comes after the rewrite has asked for "safe", and overtakes it.
    hardware->holdResults();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    Vek::EventLoop::runUntilIdle(20);
    hardware->failNext("web", refused, "busy");
    agent->apply("Ethernet3", {.primary = "web"});
    Vek::EventLoop::runUntilIdle(20);
    hardware->releaseResults();
    agent->wait(tenMinutes);

    expectSafeStandsInFor("web", "busy");
  }
}

// An interface that the hardware lacks carries nothing, so it gets no status, also where its addition reprograms the
// whole policy.
TEST_F(FallbackPromise, NoInterfaceThatTheHardwareLacksGetsAStatusWhereItsAdditionReprogramsThePolicy) {
  std::vector<Mode> modes(std::begin(rewrites), std::end(rewrites));
  modes.push_back({.inPlace = InPlace::byClass});
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode, true));
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->apply("Ethernet1", {.primary = "web"});
    agent->settle();

    agent->apply("Ethernet9", {.primary = "web"});
    hardware->absentIntfIs("Ethernet9");
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet9"), InstalledStatus());
    EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1"));
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
  }
}

// Nor does it get one from a later programming of its policy: not from the first rules of a policy that had none
// when the interface was lost, nor from a rewrite.
TEST_F(FallbackPromise, NoInterfaceThatTheHardwareLostWhileItsRequestWaitedGetsAStatusFromALaterProgramming) {
  struct Case {
    const char* name;
    Policy policy;
    std::function<void()> programming;
  };
  const Case cases[] = {
      {"first rules", {{{"pending", {count()}}}}, [&] { agent->setClassMap("pending", {ipv4("servers")}); }},
      {"rewrite", web(), [&] { agent->setAcl("servers", {permit(tcp).toPort(8443)}); }},
  };
  std::vector<Mode> modes(std::begin(rewrites), std::end(rewrites));
  modes.push_back({.inPlace = InPlace::byClass});
  for (const Case& each : cases) {
    for (const Mode& mode : modes) {
      for (const bool reprograms : {false, true}) {
        SCOPED_TRACE(fmt::format("{}: {}", nameOf(mode, reprograms), each.name));
        start(mode);
        hardware->reprogramPolicyOnIntfChangeIs(reprograms);
        agent->setPolicy("later", each.policy);
        agent->settle();
        agent->apply("Ethernet9", {.primary = "later"});
        hardware->absentIntfIs("Ethernet9");
        agent->settle();

        each.programming();
        agent->wait(tenMinutes);

        EXPECT_EQ(agent->installed("later", "Ethernet9"), InstalledStatus());
        EXPECT_THAT(hardware->intfsOf("later"), IsEmpty());
      }
    }
  }
}

// A refused reprogramming of a policy, made for an interface that leaves it or joins it, takes away the table that
// the policy's other interfaces met: they read failed, and their fallback stands in. An update in place leaves the old
// rules in effect until its commit, so only a rewrite in full takes the table away.
TEST_F(FallbackPromise, StandsInWhereARefusedReprogrammingForAnotherInterfaceTookThePrimarysTableAway) {
  struct Case {
    const char* name;
    Binding onEthernet1, onEthernet2, thenOnEthernet2;
    const char* failing;
  };
  const Case cases[] = {
      {"primary", {.primary = "web"}, {.primary = "web"}, {}, "web"},
      {"primary with a fallback", {.primary = "web", .fallback = "safe"}, {.primary = "web"}, {}, "web"},
      {"fallback alone", {.fallback = "safe"}, {.fallback = "safe"}, {}, "safe"},
      {"primary with a fallback, joined", {.primary = "web", .fallback = "safe"}, {}, {.primary = "web"}, "web"},
  };
  for (const Mode& mode : rewrites) {
    for (const Case& each : cases) {
      SCOPED_TRACE(fmt::format("{}: {}", nameOf(mode, true), each.name));
      start(mode);
      hardware->reprogramPolicyOnIntfChangeIs(true);
      agent->apply("Ethernet1", each.onEthernet1);
      agent->apply("Ethernet2", each.onEthernet2);
      agent->settle();
      ASSERT_EQ(agent->installed(each.failing, "Ethernet1"), installedOk);

      hardware->failNext(each.failing, Operation::commitPolicy, "table full");
      agent->apply("Ethernet2", each.thenOnEthernet2);
      agent->wait(tenMinutes);

      EXPECT_EQ(agent->installed(each.failing, "Ethernet1"), failed("table full"));
      const Hit hit = hardware->lookUp("Ethernet1", {.proto = udp});
      if (each.onEthernet1.fallback.empty() || each.failing == std::string_view("safe")) {
        EXPECT_FALSE(hit) << hit.policy;
      } else {
        EXPECT_EQ(hit.policy, "safe");
        EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
      }
    }
  }
}

// A commit whose asynchronous result never comes is refused when the wait for it times out. Where it was a rewrite in
// full of the primary's table, made for the policy's own change or, where interface changes reprogram the policy, for
// another interface that leaves it or joins it, the interface meets no table of the primary: its fallback stands in,
// reads installed, and takes the packets. A programming made for another interface opens no review as it begins: the
// refusal at the time-out alone calls the fallback in.
TEST_F(FallbackPromise, StandsInWhereThePrimarysProgrammingTimesOutWaitingForItsResult) {
  struct Case {
    const char* name;
    bool rewrite;
    Binding onEthernet2, thenOnEthernet2;
  };
  const Case cases[] = {
      {"rewritten", true, {}, {}}, {"left", false, {.primary = "web"}, {}}, {"joined", false, {}, {.primary = "web"}}};
  for (const Mode& mode : {Mode{.async = true}, Mode{.async = true, .batched = true}}) {
    for (const bool reprograms : {false, true}) {
      for (const Case& each : cases) {
        // Where interface changes bind only the interface, its lost result refuses that binding alone.
        if (!reprograms && !each.rewrite) continue;
        SCOPED_TRACE(fmt::format("{}: {}", nameOf(mode, reprograms), each.name));
        startWithWebOnEthernet1Beside(mode, reprograms, each.onEthernet2);

        // A rewrite binds "safe" as it begins: the result lost is that of web's commit.
        hardware->duringNext("web", Operation::commitPolicy, [&] { hardware->loseNextResult(); });
        if (each.rewrite) {
          agent->setAcl("servers", {permit(tcp).toPort(8443)});
        } else {
          agent->apply("Ethernet2", each.thenOnEthernet2);
        }
        agent->wait(tenMinutes);

        ASSERT_EQ(hardware->calls().count(Operation::handlePendingOperationTimeout), 1u);
        expectSafeStandsInFor("web", "Hardware commit timed out");
      }
    }
  }
}

// An update in place leaves the old rules in effect until its run commits. A reprogramming for an interface that
// leaves the policy or joins it changes no rule: refused before its commit, it leaves the table that the policy's other
// interfaces meet as it was, rules and bindings, and calls no fallback in there. Where two policies are each other's
// fallback, such a call-in binds the other one, whose unbinding may be refused in turn, and so on.
TEST_F(FallbackPromise, StaysOutWhereARefusedReprogrammingInPlaceForAnotherInterfaceKeptThePrimarysTable) {
  struct Case {
    const char* name;
    Binding onEthernet2, thenOnEthernet2;
  };
  const Case cases[] = {{"left", {.primary = "web"}, {}}, {"joined", {}, {.primary = "web"}}};
  for (const Mode& mode : rewritesBy({InPlace::byRule, InPlace::byClass})) {
    for (const Operation refused : {Operation::tryMoveRules, Operation::commitPolicy}) {
      for (const Case& each : cases) {
        SCOPED_TRACE(fmt::format("{} by {}, refused at {}: {}", nameOf(mode, true),
                                 mode.inPlace == InPlace::byRule ? "rule" : "class", refused, each.name));
        startWithWebOnEthernet1Beside(mode, true, each.onEthernet2);

        hardware->failNext("web", refused, "busy");
        agent->apply("Ethernet2", each.thenOnEthernet2);
        agent->wait(tenMinutes);

        EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
        EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 443}).policy, "web");
        EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "");
        EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
      }
    }
  }
}

// A fallback that stands in is the table that the interface's packets meet until a rewrite of its primary succeeds:
// a refused programming of the primary, made for another interface, must not leave the primary's table in front. Where
// the interface changes reprogram the policy, the fallback is bound again by a rewrite of its own.
TEST_F(FallbackPromise, StaysInFrontOfAPrimaryRefusedWhereItsProgrammingForAnotherInterfaceCommitted) {
  for (const bool reprograms : {false, true}) {
    SCOPED_TRACE(reprograms ? "reprograms" : "binds");
    // Only where a batch may be refused after the run's commit has put it into effect.
    start({.batched = true, .batchCommit = true});
    hardware->reprogramPolicyOnIntfChangeIs(reprograms);
    ASSERT_NO_FATAL_FAILURE(standInWhereWebsRecreateFails());

    hardware->failNext({}, Operation::completeBatch, "busy");
    agent->apply("Ethernet2", {.primary = "web"});
    agent->wait(tenMinutes);

    expectSafeStandsInFor("web", "busy");
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8443}).policy, "safe");
  }
}

// So does it where that programming was made to bind the primary as the fallback of another interface, whose own
// primary is missing: the refused table was made anew, and its commit bound it in front of the fallback that stands in
// for it all the same.
TEST_F(FallbackPromise, StaysInFrontOfAPrimaryRefusedWhereItsProgrammingAsAnotherInterfacesFallbackCommitted) {
  for (const auto& [mode, late] : batchModes({InPlace::no}, lateAnswers)) {
    for (const bool reprograms : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, refused late at {}", nameOf(mode, reprograms), late));
      start(mode);
      hardware->reprogramPolicyOnIntfChangeIs(reprograms);
      ASSERT_NO_FATAL_FAILURE(standInWhereWebsRecreateFails());

      hardware->failNext({}, late, "busy");
      agent->apply("Ethernet2", {.primary = "missing", .fallback = "web"});
      agent->wait(tenMinutes);

      expectSafeStandsInFor("web", "busy");
      EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8443}).policy, "safe");
    }
  }
}

// A fallback stands in where the primary is missing. Once the primary is configured, the commit of its first table
// binds the interface in front of the fallback. Where a later programming of that table is refused at once, while the
// first still awaits the hardware's answer, the fallback must come back in front: an update in place leaves the
// first table's rules in effect.
TEST_F(FallbackPromise, StaysInFrontOfAPrimaryWhoseFirstTableBoundOverItBeforeALaterProgrammingIsRefused) {
  const Mode modes[] = {{.inPlace = InPlace::byClass, .batched = true},
                        {.inPlace = InPlace::byRule, .batched = true},
                        {.inPlace = InPlace::byRule, .batched = true, .batchCommit = true}};
  for (const Mode& mode : modes) {
    for (const Operation refused : {Operation::tryMoveRules, Operation::commitPolicy}) {
      SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode), refused));
      start(mode);
      hardware->fieldSetsIs(agent->fieldSetConfig);
      const auto fill = [&](const char* prefix) {
        const auto members = Selto::make<Classification::FieldSetIpPrefixConfig::SubConfig>();
        members->memberIs(prefix);
        agent->fieldSetConfig->fieldSetIpPrefixIs("near", Ovnet::AddressFamily::ipv4)->currCfgIs(members);
      };
      fill("10.0.0.0/24");
      const auto filter = Selto::make<Classification::StructuredFilter>();
      filter->dstPrefixSetIs("near");
      agent->setClassMap("nearby", {{Option::ipv4, {"servers"}, {}, filter}});
      agent->apply("Ethernet1", {.primary = "later", .fallback = "safe"});
      agent->settle();
      ASSERT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));

      hardware->holdResults();
      agent->setPolicy("later", {{{"nearby", {count()}}}});
      Vek::EventLoop::runUntilIdle(20);
      // A change of a field set calls in no fallback of its own.
      hardware->failNext("later", refused, "busy");
      fill("10.0.1.0/24");
      Vek::EventLoop::runUntilIdle(20);
      hardware->releaseResults();
      agent->wait(tenMinutes);

      expectSafeStandsInFor("later", "busy");
      EXPECT_EQ(hardware->lookUp("Ethernet1", {.destination = "10.0.0.1", .proto = tcp, .dport = 443}).policy, "safe");
    }
  }
}

// Where batches are answered one at a time, the success of a primary's first table may come while its request waits
// for another policy's batch of the same change. A reprogramming in place for another interface that the hardware then
// refuses at once keeps the rules, but overtakes that success: the fallback that the rewrite called in must come back
// in front of the table that the success committed over it.
TEST_F(FallbackPromise, StaysInFrontOfAPrimaryWhoseAnsweredSuccessARefusalInPlaceOvertakes) {
  // Only where each batch has its own answer, and the change updates in place by class.
  const Mode mode{.inPlace = InPlace::byClass, .batched = true};
  for (const Operation refused : {Operation::tryMoveRules, Operation::commitPolicy}) {
    SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode, true), refused));
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    hardware->batchAnswerIntervalIs(0.06);
    agent->setAcl("servers", {});
    agent->setPolicy("other", web());
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web"});
    agent->apply("Ethernet3", {.primary = "other"});
    agent->wait(tenMinutes);

    // Both policies use "servers": web's first table is answered, while other's batch is still to come.
    hardware->holdResults();
    agent->setAcl("servers", {permit(tcp).toPort(443)});
    Vek::EventLoop::runUntilIdle(20);
    hardware->releaseResults();
    for (int step = 0; step < 10 && hardware->frontOn("Ethernet1", Option::ipv4).policy != "web"; ++step) {
      Vek::EventLoop::runFor(0.06);
    }
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");
    ASSERT_FALSE(hardware->unansweredBatches().empty());
    hardware->failNext("web", refused, "busy");
    agent->apply("Ethernet2", {});
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("busy");
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 443}).policy, "safe");
  }
}

// A change of the primary that programs nothing ends no review: the fallback stays until a rewrite succeeds.
TEST_F(FallbackPromise, StaysBesideAFailedPrimaryThroughAChangeThatProgramsNothing) {
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode));
    start(mode);
    ASSERT_NO_FATAL_FAILURE(standInWhereWebsRecreateFails());

    agent->setPolicy("web", {{{"https", {count()}}, {"nowhere", {count()}}}});
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet1"), failed("busy"));
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
  }
}

// A change of the interface's fallback behaviour keeps its primary and its fallback: it makes the primary's binding
// again, and ends no review. The fallback that stands in for a failed primary stays bound all along.
TEST_F(FallbackPromise, StaysBoundThroughAChangeOfTheFallbackBehaviour) {
  std::vector<Mode> modes(std::begin(rewrites), std::end(rewrites));
  for (const InPlace inPlace : {InPlace::byClass, InPlace::byRule}) {
    modes.push_back({.inPlace = inPlace});
    for (const Mode& batch : batches) {
      modes.push_back({.inPlace = inPlace, .batched = batch.batched, .batchCommit = batch.batchCommit});
    }
  }
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode));
    // Ethernet2 keeps the table of "web", so that its binding on Ethernet1 is made again alone.
    startWithWebOnEthernet1Beside(mode, false, {.primary = "web"});
    failRewriteOfWeb();
    ASSERT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));
    ASSERT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
    hardware->calls().clear();

    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe", .behavior = FallbackBehavior::behaviorA});
    agent->wait(tenMinutes);

    EXPECT_THAT(hardware->calls().texts({Operation::removeIntfFromPolicy, Operation::deletePolicy}),
                Not(Contains(AnyOf("removeIntfFromPolicy safe ipv4 Ethernet1", "deletePolicy safe ipv4"))));
    expectSafeStandsInFor("web", "table full");
  }
}

// A policy named as its own fallback stands in for nothing, and only a programming's success ends the review that its
// rewrite opens: a change that programs no rule must program it all the same, or the review stays open beside a
// working primary, and the fallback configured later is called in over it.
TEST_F(FallbackPromise, NoneComesInBesideAPrimaryThatWasItsOwnFallbackThroughAChangeThatProgramsNothing) {
  std::vector<Mode> modes = rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule});
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode));
    start(mode);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "web"});
    // Ethernet2 keeps the table of "web", so that its binding on Ethernet1 is made again alone.
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();
    ASSERT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));

    // A class whose class map does not exist changes no rule.
    agent->setPolicy("web", {{{"https", {count()}}, {"nowhere", {count()}}}});
    agent->wait(tenMinutes);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->wait(tenMinutes);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe", .behavior = FallbackBehavior::behaviorA});
    agent->wait(tenMinutes);

    EXPECT_EQ(sm().commonData()->reviewIntfFallbackPolicy("Ethernet1"), 0U);
    EXPECT_EQ(sm().intfFallbackPolicy("Ethernet1"), "");
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 443}).policy, "web");
  }
}

// Where the primary's last programming of one table was refused, the fallback stands in on each table, also where
// the primary's programming of another went through. A change of the fallback behaviour makes the primary's binding of
// that other table again, which would put it in front: the fallback is bound again over it.
TEST_F(FallbackPromise, IsBoundAgainOverThePrimarysBindingMadeAgainForAChangeOfTheFallbackBehaviour) {
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode));
    build(mode);
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {count()}}, {"https6", {count()}}}});
    agent->setPolicy("safe",
                     {{{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}});
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    // Keeps the tables of "web", so that its binding on Ethernet1 is made again alone.
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();
    // The IPv4 table is committed; the IPv6 table's commit that follows is refused, and "safe" stands in.
    hardware->duringNext("web", Operation::commitPolicy,
                         [&] { hardware->failNext("web", Operation::commitPolicy, "table full"); });
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->settle();
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("table full"));
    ASSERT_NO_FATAL_FAILURE(expectSafeInFrontOfBothTables());

    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe", .behavior = FallbackBehavior::behaviorA});
    agent->wait(tenMinutes);

    EXPECT_THAT(hardware->intfsOf("web", Option::ipv4), Contains("Ethernet1"));
    expectSafeInFrontOfBothTables();
  }
}

// Where the VRF hook is silent, the primary may meet fewer tables of an interface than the fallback that stands in
// for it: the primary's binding was made before the interface's IPv6 routing came, and the fallback's after. Once the
// primary hears it, its binding of the gained table is made after the fallback's, and the fallback is bound again
// over it.
TEST_F(FallbackPromise, IsBoundAgainOverThePrimarysBindingOfATableThatTheInterfaceGained) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    buildRoutingDeafToVrfs(mode);
    defineWebWithBothTables({permit(tcp).toPort(443)}, bothTablesPermitAll);
    agent->setRouted("Ethernet1", "red");
    agent->setRouted("Ethernet2");
    agent->setRouting("red", false);
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();
    // The move into the default VRF brings "web" only the IPv4 table.
    agent->replaceIpStatus("Ethernet1", "default", true, true);
    agent->settle();
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv6).policy, "");

    hardware->failNext("web", mode.inPlace == InPlace::no ? Operation::recreatePolicy : Operation::initInPlaceUpdate,
                       "busy");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->settle();
    ASSERT_NO_FATAL_FAILURE(expectSafeInFrontOfBothTables());

    agent->replaceIpStatus("Ethernet1", "default", true, false);
    agent->wait(tenMinutes);

    EXPECT_THAT(hardware->intfsOf("web", Option::ipv6), Contains("Ethernet1"));
    expectSafeInFrontOfBothTables();
  }
}

// A request that the policy made before it was replaced speaks for none of its successor's tables. Its end programmed
// nothing, so it closes no review: where the successor's first programming fails, the fallback stands in.
TEST_F(FallbackPromise, StaysBesideAReplacedPrimaryWhoseFirstProgrammingFailsAfterARequestOfItsPredecessor) {
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode));
    start(mode);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();
    // The queue waits while the list changes for "web", and "web" is then replaced.
    hardware->batchOperationsIs(true);
    hardware->forcedPauseIs(true);
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    Vek::EventLoop::runUntilIdle(20);
    const auto replacement = Selto::make<PolicyMapConfig>("web");
    replacement->currCfgIs(makePolicy(web()));
    agent->policyConfig->pmapPut("web", replacement);
    Vek::EventLoop::runUntilIdle(20);
    hardware->failNext("web", Operation::addRule, "table full");
    hardware->forcedPauseIs(false);
    hardware->batchOperationsIs(mode.batched);
    agent->wait(tenMinutes);

    expectSafeStandsInFor("web", "table full");
  }
}

// A change that moves a class's rules from one family to another, whose table of the first has none, programs nothing
// there: the success of that table's request ends no review while the other table's rewrite is refused.
TEST_F(FallbackPromise, StaysBesideAPrimaryRefusedWhereTheSameChangeProgramsNothingForAnotherTable) {
  struct Case {
    const char* name;
    const char* kept;
    ClassMapMatchOption from, to;
  };
  const Case cases[] = {
      {"to ipv6", "https6", Option::ipv4, Option::ipv6},
      {"to ipv4", "https", Option::ipv6, Option::ipv4},
  };
  std::vector<Mode> modes(std::begin(rewrites), std::end(rewrites));
  modes.push_back({.inPlace = InPlace::byClass});
  for (const Case& each : cases) {
    for (const Mode& mode : modes) {
      SCOPED_TRACE(fmt::format("{}: {}", nameOf(mode), each.name));
      build(mode);
      agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
      agent->setClassMap("https6", {ipv6("servers6")});
      agent->setPolicy(
          "safe", {{{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}});
      const auto policy = [&](ClassMapMatchOption option, Rules rules) {
        return Policy{{{each.kept, {count()}}, {"moved", {count()}, {inlineRules(std::move(rules), option)}}}};
      };
      agent->setPolicy("web", policy(each.to, {}));
      agent->start();
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->settle();
      // The moved class's first table is never made.
      hardware->failNext("web", Operation::createPolicy, "busy");
      agent->setPolicy("web", policy(each.from, {permit(udp)}));
      agent->settle();
      ASSERT_EQ(hardware->frontOn("Ethernet1", each.to).policy, "web");

      if (mode.inPlace == InPlace::no) {
        hardware->failNext("web", Operation::commitPolicy, "table full");
      } else {
        // The new class's rules find no room, in place or in full.
        hardware->failAlways("web", Operation::tryAddRules, "table full");
        hardware->failAlways("web", Operation::addRule, "table full");
      }
      agent->setPolicy("web", policy(each.to, {permit(udp)}));
      agent->wait(tenMinutes);

      EXPECT_EQ(agent->installed("web", "Ethernet1", each.to), failed("table full"));
      EXPECT_EQ(hardware->frontOn("Ethernet1", each.to).policy, "safe");
      EXPECT_EQ(agent->installed("safe", "Ethernet1", each.to), installedOk);
    }
  }
}

// A review that opens while the fallback is not configured yet binds nothing. The fallback's configuration, once it
// comes, must bind it where the review still stands, though the interface has a primary.
TEST_F(FallbackPromise, ConfiguredWhileItsPrimaryIsRewrittenStandsInWhereTheRewriteIsRefused) {
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode));
    start(mode);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "later"});
    agent->settle();

    hardware->failNext("web", Operation::commitPolicy, "table full");
    agent->setPolicy("web", {{{"https", {count()}}, {"udp", {count()}, {inlineRules({permit(udp)})}}}});
    agent->setPolicy("later", {{{"all", {}, {inlineRules({permit()})}}}});
    agent->wait(tenMinutes);

    ASSERT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "later");
    EXPECT_EQ(agent->installed("later", "Ethernet1"), installedOk);
  }
}

// A review binds the configured fallback by name, made or not. Where the configuration then names another fallback,
// which exists, in place of the one that stands in, the new one is owed for the refusal that took the primary's IPv4
// table before it came, and stays through the success of the IPv6 table of the same rewrite, whose answer comes after.
TEST_F(FallbackPromise, ConfiguredInPlaceOfOneNeverMadeStaysForTheRefusalThatCameBefore) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byRule, InPlace::byClass})) {
    SCOPED_TRACE(nameOf(mode));
    buildTwoTables(mode, bothTablesPermitAll);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "gone"});
    agent->settle();

    hardware->holdResults();
    hardware->failNext("web", mode.inPlace == InPlace::no ? Operation::commitPolicy : Operation::initInPlaceUpdate,
                       "table full");
    agent->setPolicy("web", {{{"https", {count(), police()}}, {"https6", {count(), police()}}}});
    Vek::EventLoop::runUntilIdle(20);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    Vek::EventLoop::runUntilIdle(20);
    hardware->releaseResults();
    agent->wait(tenMinutes);

    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), failed("table full"));
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
    EXPECT_EQ(agent->installed("safe", "Ethernet1", Option::ipv4), installedOk);
  }
}

// Requests that come while the policy is being programmed are served by that programming, and end with its outcome,
// table by table, and where batches answer, the IPv4 table's answer may come after the IPv6 table's refusal. Where its
// IPv6 table was refused after its IPv4 table went through, the IPv4 success comes from before the refusal, and must
// not take the fallback away again: whether the refusal left a table behind, or, refused at its begin, none.
TEST_F(FallbackPromise, StaysWhereAnEarlierSuccessOfAnotherTableEndsAfterTheRefusal) {
  struct Case {
    Mode mode;
    Operation refused;
  };
  std::vector<Case> cases;
  for (const Mode& mode : rewrites) {
    cases.push_back({mode, Operation::commitPolicy});
    cases.push_back({mode, Operation::recreatePolicy});
  }
  for (const Mode& mode : batches) {
    cases.push_back({{.inPlace = InPlace::byRule, .batched = mode.batched, .batchCommit = mode.batchCommit},
                     Operation::initInPlaceUpdate});
  }
  for (const auto& [mode, refused] : cases) {
    SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode), refused));
    buildTwoTables(mode, bothTablesPermitAll);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();

    // The IPv4 table is committed first; the IPv6 table's programming that follows is refused.
    hardware->duringNext("web", Operation::commitPolicy,
                         [&, refused = refused] { hardware->failNext("web", refused, "table full"); });
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->setAcl("servers6", {permit(tcp).toPort(8443)}, Acl::AclType::ipv6);
    if (mode.inPlace == InPlace::no) agent->setPolicy("web", {{{"https", {count(), police()}}, {"https6", {count()}}}});
    agent->wait(tenMinutes);

    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("table full"));
    expectSafeInFrontOfBothTables();
  }
}

// A success speaks for the table that it programmed: where the rewrite's IPv4 table is refused and its IPv6 table then
// goes through, the IPv4 packets keep meeting the fallback until a rewrite of the IPv4 table succeeds, and the fallback
// leaves once one does.
TEST_F(FallbackPromise, StaysForTheRefusedTableThroughTheSuccessOfAnotherTableOfTheSameRewrite) {
  std::vector<Mode> modes(std::begin(rewrites), std::end(rewrites));
  for (const InPlace inPlace : {InPlace::byRule, InPlace::byClass}) {
    modes.push_back({.inPlace = inPlace});
    modes.push_back({.inPlace = inPlace, .async = true});
    for (const Mode& batch : batches) {
      modes.push_back({.inPlace = inPlace, .batched = batch.batched, .batchCommit = batch.batchCommit});
    }
  }
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode));
    buildTwoTables(mode, bothTablesPermitAll);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();

    // The IPv4 table is programmed first and refused, taking the table that Ethernet1 met; the IPv6 table's
    // programming that follows goes through.
    hardware->failNext("web", mode.inPlace == InPlace::no ? Operation::commitPolicy : Operation::initInPlaceUpdate,
                       "table full");
    agent->setPolicy("web", {{{"https", {count(), police()}}, {"https6", {count(), police()}}}});
    agent->wait(tenMinutes);

    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), failed("table full"));
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), installedOk);
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
    EXPECT_EQ(agent->installed("safe", "Ethernet1", Option::ipv4), installedOk);

    // A rewrite of the IPv4 table that succeeds ends the review.
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->wait(tenMinutes);
    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), installedOk);
    expectSafeGoneFromEthernet1();
  }
}

// A fallback whose own last programming of a table failed stands in all the same where no configured fallback leads
// from it back to the refused primary: binding it cannot bind the primary in turn. "safe" is the primary of Ethernet2,
// which has no fallback, and its IPv4 table was refused there. A rewrite of "web" programs its IPv4 table, which goes
// through and closes Ethernet1's review, and then its IPv6 table, which is refused: safe's IPv6 table, which works,
// takes Ethernet1's IPv6 packets. With batches, the IPv4 success waits for its answer, so the IPv6 refusal comes before
// it ends and finds "safe" standing in; and a refused update in place keeps web's old rules working.
TEST_F(FallbackPromise, WhoseOwnLastProgrammingFailedStandsInWhereNoFallbackLeadsBackToThePrimary) {
  for (const Mode& mode : {Mode{}, Mode{.async = true}}) {
    SCOPED_TRACE(nameOf(mode));
    buildTwoTables(mode, bothTablesPermitAll);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "safe"});
    ASSERT_TRUE(agent->settle());

    hardware->failNext("safe", Operation::commitPolicy, "busy");
    agent->setPolicy("safe", {{{"all", {police()}, {inlineRules({permit()})}},
                               {"all6", {police()}, {inlineRules({permit()}, Option::ipv6)}}}});
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("safe", "Ethernet2", Option::ipv4), failed("busy"));
    ASSERT_EQ(agent->installed("safe", "Ethernet2", Option::ipv6), installedOk);

    // The IPv4 table is programmed first; the IPv6 table's programming that follows is refused.
    hardware->duringNext("web", Operation::commitPolicy,
                         [&] { hardware->failNext("web", Operation::commitPolicy, "busy"); });
    agent->setPolicy("web", {{{"https", {count(), police()}}, {"https6", {count(), police()}}}});
    agent->wait(tenMinutes);

    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), installedOk);
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("busy"));
    expectSafeInFrontOfEthernet1sIpv6("2001:db8::1", "2001:db8::2");
  }
}

// Where the helper answers asynchronously, a refused commit is read with its result, and the limit walks the
// configuration in force then. Ethernet2 leaves "web", whose IPv4 table is made anew for it, and the hardware refuses
// that commit; before the result comes, Ethernet2 is given "safe", whose IPv6 table was refused, as its primary. With
// "web" as its fallback, that makes a way back from "safe" to "web": binding "safe" on Ethernet1 would program it, and
// its refusal would bind "web" in turn, so "safe" stays out. Without that fallback it stands in.
TEST_F(FallbackPromise, RefusedWithItsAsynchronousResultReadsTheLimitWhereTheResultComes) {
  struct Case {
    const char* name;
    Binding thenOnEthernet2;
    bool standsIn;
  };
  const Case cases[] = {{"a way back", {.primary = "safe", .fallback = "web"}, false},
                        {"no way back", {.primary = "safe"}, true}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    buildTwoTables({.async = true}, bothTablesPermitAll, true);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web"});
    agent->apply("Ethernet3", {.primary = "safe"});
    ASSERT_TRUE(agent->settle());
    // The IPv4 table is programmed first; the IPv6 table's programming that follows is refused.
    hardware->duringNext("safe", Operation::commitPolicy,
                         [&] { hardware->failNext("safe", Operation::commitPolicy, "busy"); });
    agent->setPolicy("safe", {{{"all", {police()}, {inlineRules({permit()})}},
                               {"all6", {police()}, {inlineRules({permit()}, Option::ipv6)}}}});
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("safe", "Ethernet3", Option::ipv4), installedOk);
    ASSERT_EQ(agent->installed("safe", "Ethernet3", Option::ipv6), failed("busy"));

    hardware->holdResults();
    hardware->failNext("web", Operation::commitPolicy, "table full");
    agent->apply("Ethernet2", {});
    Vek::EventLoop::runUntilIdle(20);
    agent->apply("Ethernet2", each.thenOnEthernet2);
    Vek::EventLoop::runUntilIdle(20);
    hardware->releaseResults();
    agent->wait(tenMinutes);

    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), failed("table full"));
    if (each.standsIn) {
      EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");
      EXPECT_EQ(agent->installed("safe", "Ethernet1", Option::ipv4), installedOk);
    } else {
      EXPECT_THAT(hardware->policiesOn("Ethernet1"), ElementsAre("web"));
      EXPECT_EQ(sm().commonData()->reviewIntfFallbackPolicy("Ethernet1"), 0U);
    }
  }
}

// A refusal that finds the fallback standing in already keeps it there: the success of a programming of another table
// made before the refusal, whose answer comes after it, must not take the fallback away, nor leave the new table that
// it bound in front of it.
TEST_F(FallbackPromise, StaysWhereAnEarlierTablesSuccessIsAnsweredAfterARefusalThatFoundItStandingIn) {
  // The IPv4 table is made again, or made first.
  const std::pair<const char*, Policy> befores[] = {
      {"recreated", {{{"https", {count()}}, {"https6", {count()}}}}},
      {"created", {{{"https6", {count()}}}}},
  };
  for (const auto& [name, before] : befores) {
    for (const Mode& mode : batches) {
      SCOPED_TRACE(fmt::format("{}: {}", nameOf(mode), name));
      build(mode);
      agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
      agent->setClassMap("https6", {ipv6("servers6")});
      agent->setPolicy(
          "safe", {{{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}});
      agent->setPolicy("web", before);
      agent->start();
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->settle();

      // The rewrite binds "safe"; the IPv4 table is programmed and awaits its answer, the IPv6 table's begin is
      // refused.
      hardware->duringNext("web", Operation::commitPolicy,
                           [&] { hardware->failNext("web", Operation::recreatePolicy, "busy"); });
      hardware->holdResults();
      agent->setPolicy("web", {{{"https", {count(), police()}}, {"https6", {count(), police()}}}});
      Vek::EventLoop::runUntilIdle(20);
      hardware->releaseResults();
      agent->wait(tenMinutes);

      ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("busy"));
      for (const auto option : {Option::ipv4, Option::ipv6}) {
        EXPECT_EQ(hardware->frontOn("Ethernet1", option).policy, "safe") << shortName(option);
        EXPECT_EQ(agent->installed("safe", "Ethernet1", option), installedOk) << shortName(option);
      }
    }
  }
}

// A refusal of a table's first programming that comes with the hardware's answer, after its calls went through, may
// have left the new table bound in front of the fallback: it took the table that the interface meets, and keeps the
// fallback in until a programming of that table succeeds, through the success of the policy's other table. The agent
// routes policies, so that a nexthop resolved anew rewrites the IPv4 table alone.
TEST_F(FallbackPromise, StaysForAFirstTableRefusedLateThroughTheSuccessOfAnotherTable) {
  for (const auto& [mode, late] : batchModes({InPlace::no, InPlace::byClass, InPlace::byRule}, lateAnswers)) {
    for (const bool reprograms : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, refused late at {}", nameOf(mode, reprograms), late));
      buildRoutingWithoutActionUpdates(mode);
      hardware->reprogramPolicyOnIntfChangeIs(reprograms);
      agent->setRouted("Ethernet1");
      agent->setPolicy("safe", bothTablesPermitAll);
      agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
      agent->setClassMap("https6", {ipv6("servers6")});
      agent->setPolicy("web", {{{"https", {setNexthop({"10.0.0.1"})}}}});
      agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"});
      agent->start();
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->settle();
      // "safe" stands in for web's refused IPv4 table.
      hardware->failNext("web", Operation::commitPolicy, "table full");
      agent->setAcl("servers", {permit(tcp).toPort(8443)});
      agent->wait(tenMinutes);
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");

      // The rewrite makes web's first IPv6 table, and the answer for it refuses it.
      hardware->failNext({}, late, "busy");
      agent->setPolicy("web", {{{"https", {setNexthop({"10.0.0.1"})}}, {"https6", {count()}}}});
      agent->wait(tenMinutes);
      ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("busy"));

      // The nexthop resolved anew rewrites the IPv4 table alone, which succeeds.
      agent->forwarding.setRoute("10.0.0.1", {8, "Ethernet8"});
      agent->wait(tenMinutes);

      EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), installedOk);
      EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("busy"));
      EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv6).policy, "safe");
      EXPECT_EQ(agent->installed("safe", "Ethernet1", Option::ipv6), installedOk);
    }
  }
}

// A refusal of a table's first programming takes no table that the interface met, so it keeps no fallback in: the
// success of the other table's programming ends the review, whether it is answered before the refusal or after it, and
// whatever request the refused programming was made for.
TEST_F(FallbackPromise, LeavesWhereAnEarlierTablesSuccessIsAnsweredAfterTheRefusalOfAFirstTable) {
  const std::string unsupported = "This feature does not support ACL rules that match on ECN values.";
  Rule marked = permit(udp);
  marked.ip.ecn = 3;
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode));
    build(mode);
    // The IPv4 table of "web" is never made: the hardware cannot match its rule.
    hardware->ecnSupportedIs(false);
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setAcl("marked", {marked});
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setClassMap("marked", {ipv4("marked")});
    agent->setPolicy("safe",
                     {{{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}});
    agent->setPolicy("web", {{{"https6", {count()}}, {"marked", {count()}}}});
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), failed(unsupported));
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));

    // The rewrite binds "safe"; its IPv6 table awaits the hardware's answer while the programming for another
    // interface tries to make the IPv4 table again.
    hardware->holdResults();
    agent->setAcl("servers6", {permit(tcp).toPort(8443)}, Acl::AclType::ipv6);
    Vek::EventLoop::runUntilIdle(20);
    agent->apply("Ethernet2", {.primary = "web"});
    Vek::EventLoop::runUntilIdle(20);
    hardware->releaseResults();
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), failed(unsupported));
    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), installedOk);
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv6).policy, "web");
    expectSafeGoneFromEthernet1();
  }
}

// A success of one table held back by a refusal of another closes the reviews once a success of the refused table
// overtakes that refusal, even one that leaves the option without a table. Where another programming of the policy
// still awaits the hardware's answer then, the close waits for the last of them, and its success closes them, whether
// or not it left its option a table. Here web's IPv4 table is refused, and web loses its IPv4 rules while it is bound
// nowhere, so that no programming overtakes the refusal. Bound again and rewritten, web's IPv6 table ends well with
// its asynchronous result, held back by that refusal; each interface's addition then programs the IPv4 and MPLS
// options, which have no rules, so that each is made and deleted at once and awaits its own batch's answer.
TEST_F(FallbackPromise, LeavesWithTheLastAwaitedProgrammingAfterTheSuccessThatOvertookTheHoldingRefusal) {
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    for (const bool reprograms : {false, true}) {
      const Mode mode{.inPlace = inPlace, .async = true, .batched = true};
      SCOPED_TRACE(nameOf(mode, reprograms));
      buildTwoTables(mode, bothTablesPermitAll, reprograms);
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->settle();
      hardware->failNext("web", inPlace == InPlace::no ? Operation::commitPolicy : Operation::initInPlaceUpdate,
                         "table full");
      agent->setPolicy("web", {{{"https", {count(), police()}}, {"https6", {count(), police()}}}});
      agent->wait(tenMinutes);
      ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), failed("table full"));
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");
      agent->apply("Ethernet1", {});
      agent->settle();
      agent->setAcl("servers", {});
      agent->settle();

      hardware->batchAnswerIntervalIs(0.06);
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      Vek::EventLoop::runUntilIdle(20);
      agent->setAcl("servers6", {permit(tcp).toPort(8443)}, Acl::AclType::ipv6);
      Vek::EventLoop::runUntilIdle(20);
      // Ethernet2's IPv4 programming, the first to end, overtakes the refusal while Ethernet3's awaits its answer.
      agent->apply("Ethernet2", {.primary = "web"});
      Vek::EventLoop::runUntilIdle(20);
      agent->apply("Ethernet3", {.primary = "web"});
      agent->wait(tenMinutes);

      EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), installedOk);
      EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv6).policy, "web");
      expectSafeGoneFromEthernet1();
    }
  }
}

// A later programming of the option binds every interface that the policy has, also one whose addition was refused
// while an earlier programming awaited its batch's answer. That earlier programming's end then no longer speaks for the
// refused addition: the interface keeps the later programming's outcome. Where the operations are asynchronous, the
// later programming may end before the earlier one's batch is answered.
TEST_F(FallbackPromise, KeepsTheStatusOfARefusedAdditionThatALaterProgrammingBoundAtAnEarlierProgrammingsBatchEnd) {
  struct Case {
    bool reprograms;
    Operation refused;
    /// Programs "web" again.
    std::function<void()> later;
  };
  const Case cases[] = {
      {true, Operation::commitPolicy, [&] { agent->apply("Ethernet3", {}); }},
      {false, Operation::addIntfToPolicy, [&] { agent->setAcl("servers", {permit(tcp).toPort(8444)}); }},
  };
  for (const Case& each : cases) {
    for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
      const Mode mode{.inPlace = inPlace, .async = true, .batched = true};
      SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode, each.reprograms), each.refused));
      start(mode);
      hardware->reprogramPolicyOnIntfChangeIs(each.reprograms);
      agent->apply("Ethernet1", {.primary = "web"});
      agent->apply("Ethernet3", {.primary = "web"});
      agent->settle();
      hardware->batchAnswerIntervalIs(0.06);

      // The emptied list deletes web's table, which is no asynchronous call: it awaits its batch's answer. The list
      // filled again makes the table anew, and ends with its asynchronous result.
      agent->setAcl("servers", {});
      Vek::EventLoop::runUntilIdle(20);
      agent->setAcl("servers", {permit(tcp).toPort(8443)});
      Vek::EventLoop::runUntilIdle(20);
      hardware->failNext("web", each.refused, "table full");
      agent->apply("Ethernet2", {.primary = "web"});
      Vek::EventLoop::runUntilIdle(20);
      each.later();
      agent->wait(tenMinutes);

      EXPECT_THAT(hardware->intfsOf("web"), Contains("Ethernet2"));
      EXPECT_EQ(agent->installed("web", "Ethernet2"), installedOk);
      EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
    }
  }
}

// A refusal that finds the fallback standing in keeps it there, and where it comes with the hardware's answer, binds it
// again: the run's commit may have put the refused table in front of it, and the run that the answer refuses carried
// the fallback's own binding, made again as the rewrite began.
TEST_F(FallbackPromise, BoundAgainWhereALateRefusalFindsItStandingIn) {
  for (const auto& [mode, late] : batchModes({InPlace::no, InPlace::byClass, InPlace::byRule}, lateAnswers)) {
    SCOPED_TRACE(fmt::format("{}, refused late at {}", nameOf(mode), late));
    start(mode);
    standInForWeb();
    ASSERT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");

    hardware->failNext({}, late, "busy");
    agent->setAcl("servers", {permit(tcp).toPort(8444)});
    agent->wait(tenMinutes);

    expectSafeStandsInFor("web", "busy");
    for (const uint16_t port : {443, 8443, 8444}) {
      EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = port}).policy, "safe") << port;
    }
  }
}

// Two policies that are each other's fallback, each with a table that the hardware refuses for good, where each
// interface's addition programs the policy again. A success of one's other table binds the fallbacks under review
// again, but never the policy whose interface the programming was made to bind it to as a fallback: else each binding
// of one programs it again, and its refusal calls in the other, for as long as the hardware refuses them.
TEST_F(FallbackPromise, ThatAreEachOthersFallbackSettleWhileTheHardwareRefusesATableOfEach) {
  // A few hundred calls settle it. Past this many, the hardware finds room, so that a test that fails ends.
  constexpr size_t patience = 5000;
  std::vector<Mode> modes;
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    for (const Mode& batch : batches) {
      modes.push_back({.inPlace = inPlace, .batched = batch.batched, .batchCommit = batch.batchCommit});
    }
  }
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode, true));
    build(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    // Each IPv6 table takes more entries than the hardware has; the IPv4 tables take one each.
    const Rules four = {permit(udp), permit(tcp).toPort(443), permit(tcp).toPort(8443), permit(tcp).toPort(80)};
    agent->setAcl("servers6", four, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {count()}}, {"https6", {count()}}}});
    agent->setPolicy("safe",
                     {{{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules(four, Option::ipv6)}}}});
    limitCapacity(3, patience);
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "safe", .fallback = "web"});
    ASSERT_TRUE(agent->settle());

    EXPECT_LT(hardware->calls().all().size(), patience);
    for (const auto& [intf, primary] : {std::pair{"Ethernet1", "web"}, std::pair{"Ethernet2", "safe"}}) {
      SCOPED_TRACE(intf);
      EXPECT_EQ(agent->installed(primary, intf, Option::ipv6), failed("table full"));
    }
  }
}

// Two policies that are each other's fallback, where each interface's addition programs the policy again. A rewrite of
// "web" binds "safe" as Ethernet1's fallback, which programs "safe": its IPv4 table is refused, which calls "web" in on
// Ethernet2, and its IPv6 table then goes through. That success may not bind "web" again there, since "web" is the
// primary of the interface that the programming was made for; but the refused IPv4 table left Ethernet2's IPv4 packets
// no table of "safe" that works, so "web" stays for them.
TEST_F(FallbackPromise, StaysForARefusedTableOfAPairThatLeftNoWorkingTableThroughTheSuccessOfAnother) {
  std::vector<ModeAndCall> cases;
  for (const Mode& mode : rewrites) cases.push_back({mode, Operation::recreatePolicy});
  for (const InPlace inPlace : {InPlace::byRule, InPlace::byClass}) {
    for (const bool async : {false, true}) {
      cases.push_back({{.inPlace = inPlace, .async = async}, Operation::initInPlaceUpdate});
    }
    for (const Mode& batch : batches) {
      cases.push_back({{.inPlace = inPlace, .batched = batch.batched, .batchCommit = batch.batchCommit},
                       Operation::initInPlaceUpdate});
    }
  }
  for (const auto& [mode, refused] : cases) {
    SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode, true), refused));
    buildTwoTables(mode, bothTablesPermitAll, true);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "safe", .fallback = "web"});
    ASSERT_TRUE(agent->settle());

    hardware->failNext("safe", refused, "busy");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->wait(tenMinutes);

    expectWebStandsInForSafesIpv4("Ethernet2");
  }
}

// Two policies that are each other's fallback, where each interface's addition programs the policy again, and a list
// that both use changes. "web" is the primary of Ethernet1, its own fallback there, and of Ethernet3, with the fallback
// "safe"; "safe" is the primary of Ethernet2, with the fallback "web". Ethernet1's request programs "web" first: its
// IPv4 table is made anew, and its commit refused. "safe" stands in on Ethernet3; then the binding of "web" as
// Ethernet2's fallback programs its IPv6 table, which goes through. That success may not bind "safe" again on
// Ethernet3, since "safe" is the primary of the interface that it was made for; but the refused IPv4 table, made anew
// and never committed, left Ethernet3's IPv4 packets no table of "web" that works, so "safe" stays for them.
TEST_F(FallbackPromise, StaysForARefusedTableOfAPairMadeAnewThroughTheSuccessOfAnother) {
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode, true));
    buildTwoTables(mode,
                   {{{"https", {}},
                     {"all", {}, {inlineRules({permit()})}},
                     {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}},
                   true);
    agent->apply("Ethernet1", {.primary = "safe", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet3", {.primary = "safe", .fallback = "web"});
    ASSERT_TRUE(agent->settle());

    hardware->failNext("safe", Operation::commitPolicy, "busy");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->wait(tenMinutes);

    expectWebStandsInForSafesIpv4("Ethernet3");
  }
}

// Two policies that are each other's fallback: "web", with an IPv4 and an MPLS table, is the primary of Ethernet1 with
// the fallback "safe", and "safe" of Ethernet2 with the fallback "web". The hardware refuses every update in place, so
// a rewrite of "web" is refused as it begins: its IPv4 table is deleted, its MPLS table keeps its old rules, and "safe"
// stands in. A rewrite of "safe" then binds "web" as Ethernet2's fallback, which makes web's IPv4 table anew, committed
// in front of "safe" on Ethernet1. Web's MPLS table is still refused, so "safe" must stay in front of it there.
TEST_F(FallbackPromise, StaysInFrontOfAPairsTableMadeAnewBesideATableRefusedAsItsUpdateInPlaceBegan) {
  for (const bool reprograms : {false, true}) {
    for (const Mode& mode : rewritesBy({InPlace::byRule, InPlace::byClass})) {
      SCOPED_TRACE(nameOf(mode, reprograms));
      build(mode);
      hardware->reprogramPolicyOnIntfChangeIs(reprograms);
      agent->setClassMap("labelled", {mpls()});
      agent->setPolicy("web", {{{"https", {count()}}, {"labelled", {count()}}}});
      agent->start();
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->apply("Ethernet2", {.primary = "safe", .fallback = "web"});
      ASSERT_TRUE(agent->settle());

      hardware->failAlways("web", Operation::initInPlaceUpdate, "broken");
      agent->setPolicy("web", {{{"https", {count()}}, {"labelled", {count(), police()}}}});
      agent->wait(tenMinutes);
      ASSERT_EQ(agent->installed("web", "Ethernet1", Option::mpls), failed("broken"));
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");

      agent->setPolicy("safe", {{{"all", {count()}, {inlineRules({permit()})}}}});
      agent->wait(tenMinutes);

      EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");
      EXPECT_EQ(agent->installed("safe", "Ethernet1", Option::ipv4), installedOk);
    }
  }
}

// Two policies that are each other's fallback, where each interface's addition programs the policy again, and a list
// that both use changes. "safe" is the primary of Ethernet1, with the fallback "web"; "web" is the primary of
// Ethernet2, with the fallback "safe". The binding of "web" as Ethernet1's fallback programs it first: its IPv4 table
// is refused at once and deleted, its IPv6 table goes through. The binding of "safe" on Ethernet2 programs "safe",
// whose commit the hardware refuses. "web"'s IPv6 success may not bind "safe" again on Ethernet2, since "safe" is the
// primary of the interface that it was made for; but "safe"'s own failure is no reason to take it off, as its next
// programming, which its removal would be, makes the table that Ethernet2's IPv4 packets are owed.
TEST_F(FallbackPromise, StaysForARefusedTableOfAPairWhileTheFallbacksOwnTableFails) {
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode, true));
    build(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {count()}}, {"https6", {count()}}}});
    agent->setPolicy("safe", {{{"https", {}}, {"all", {}, {inlineRules({permit()})}}}});
    agent->start();
    ASSERT_TRUE(bindAsEachOthersFallback());

    hardware->failNext("web", Operation::recreatePolicy, "busy");
    hardware->failNext("safe", Operation::commitPolicy, "table full");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->wait(tenMinutes);

    ASSERT_EQ(agent->installed("web", "Ethernet2", Option::ipv4), failed("busy"));
    EXPECT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "safe");
    EXPECT_EQ(hardware->lookUp("Ethernet2", {.proto = tcp, .dport = 8443}).policy, "safe");
    EXPECT_EQ(agent->installed("safe", "Ethernet2", Option::ipv4), installedOk);
  }
}

// Two policies that are each other's fallback, each the primary of two interfaces, where the hardware refuses every
// update in place: a table's programming then alternates between a refusal, which leaves it stale, and a success, which
// makes it anew. Each binding of one as the fallback programs it for its two interfaces: the success closes the reviews
// of its own interfaces, which takes the other off, and the refusal calls the other in again there. A fallback that
// does not stand in is called in only where its own last programming has not failed: else the two take each other off
// and call each other in for as long as the hardware refuses them.
TEST_F(FallbackPromise, ThatAreEachOthersFallbackSettleWhileTheHardwareRefusesEveryUpdateInPlace) {
  // A few hundred calls settle it. Past this many refusals, the hardware updates in place again, so that a test that
  // fails ends.
  constexpr size_t patience = 1000;
  const Mode modes[] = {{.inPlace = InPlace::byClass},
                        {.inPlace = InPlace::byClass, .async = true},
                        {.inPlace = InPlace::byRule},
                        {.inPlace = InPlace::byRule, .async = true}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode, true));
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet3", {.primary = "safe", .fallback = "web"});
    agent->apply("Ethernet4", {.primary = "safe", .fallback = "web"});
    ASSERT_TRUE(agent->settle());

    hardware->calls().clear();
    hardware->calls().inject({.operation = Operation::initInPlaceUpdate, .error = "broken", .times = patience});
    // The first two rewrites bring the tables to the point in their alternation where the third one, refused, starts
    // the exchange.
    for (const uint16_t port : {8443, 8444, 8445}) {
      agent->setAcl("servers", {permit(tcp).toPort(port)});
      ASSERT_TRUE(agent->settle());
    }

    EXPECT_LT(hardware->calls().all().size(), patience);
    for (const auto& [intf, primary] : {std::pair{"Ethernet1", "web"}, std::pair{"Ethernet2", "web"},
                                        std::pair{"Ethernet3", "safe"}, std::pair{"Ethernet4", "safe"}}) {
      SCOPED_TRACE(intf);
      EXPECT_EQ(agent->installed(primary, intf), failed("broken"));
    }
  }
}

// Each way of programming with batch results, refusing every batch answer, and with batch commits too, refusing
// every batch answer or every batch commit.
std::vector<ModeAndCall> everyBatchRefusal() {
  std::vector<ModeAndCall> cases;
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    cases.push_back({{.inPlace = inPlace, .batched = true}, Operation::completeBatch});
    for (const Operation refusal : {Operation::completeBatch, Operation::batchCommitPolicy}) {
      cases.push_back({{.inPlace = inPlace, .batched = true, .batchCommit = true}, refusal});
    }
  }
  return cases;
}

// Two policies that are each other's fallback, where each interface's addition programs the policy again, and the
// hardware answers batches one at a time, raises batchInProgress while four are unanswered, and refuses every batch or
// every batch commit. A rewrite of "safe", one of "web" and the addition of Ethernet4 to "safe" follow each other while
// the batches of the one before still await their answers. Each binding of one as the other's fallback then programs
// it, the primary of the other interface, after the other's installation as a fallback there was asked for, and so
// overtakes it; its refusal calls the overtaken one in, whose binding overtakes the first one's on the other interface
// in turn, and is refused too. The refusal calls it in only once for each review where its own last programming has
// failed: else the two call each other in for as long as the hardware refuses them.
TEST_F(FallbackPromise, ThatAreEachOthersFallbackSettleWhileTheHardwareRefusesEveryBatchWithFourInFlight) {
  // A few hundred calls settle it. Past this many refusals, the hardware stops refusing, so that a test that fails
  // ends.
  constexpr size_t patience = 1000;
  const Sim::Policy safe = {
      {{"https6", {}}, {"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}};
  const Sim::Policy safeRewritten = {{{"https6", {count()}},
                                      {"all", {}, {inlineRules({permit()})}},
                                      {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}};
  for (const auto& [mode, refusal] : everyBatchRefusal()) {
    SCOPED_TRACE(fmt::format("{}, refusing every {}", nameOf(mode, true), refusal));
    buildTwoTables(mode, safe, true);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "safe", .fallback = "web"});
    ASSERT_TRUE(agent->settle());
    refuseEveryAnswerOfASlowTcam(refusal, patience);

    agent->setPolicy("safe", safeRewritten);
    Vek::EventLoop::runFor(0.1);
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    Vek::EventLoop::runFor(0.1);
    agent->apply("Ethernet4", {.primary = "safe"});
    agent->wait(tenMinutes);

    EXPECT_TRUE(agent->settle());
    EXPECT_LT(hardware->calls().all().size(), patience);
    for (const auto& [intf, primary, fallback] :
         {std::tuple{"Ethernet1", "web", "safe"}, std::tuple{"Ethernet2", "safe", "web"}}) {
      SCOPED_TRACE(intf);
      EXPECT_EQ(agent->installed(primary, intf), failed("broken"));
      EXPECT_EQ(std::string(sm().intfFallbackPolicy(intf)), fallback);
    }
  }
}

// Two policies that are each other's fallback, each with an IPv4, an IPv6 and an MPLS table, where each interface's
// addition programs the policy again, and the hardware answers batches one at a time, raises batchInProgress while four
// are unanswered, and refuses every batch or every batch commit. "web" is the primary of Ethernet1 with the fallback
// "safe", and "safe" of Ethernet3 with the fallback "web". The refused addition of Ethernet4 to "safe" calls "web" in
// on Ethernet3, and that binding's refusal calls "safe" in on Ethernet1; web's MPLS programming for it, made after
// safe's installation there was asked for, overtakes that installation. A rewrite of "web" follows, and the refusal of
// the binding calls the overtaken "safe" in once for the review; before that call-in's installation is made, web's
// bindings as Ethernet3's fallback, which the refusals of safe's own programmings ask again, overtake it in turn. It
// must be installed all the same: no later refusal of such a binding calls it in again, and dropped, it would leave
// safe's MPLS table with no status on Ethernet1, where its primary failed.
TEST_F(FallbackPromise,
       ThatAreEachOthersFallbackInstallTheOneCallInOfAnOvertakenFallbackThoughALaterProgrammingOvertakesIt) {
  // Past this many refusals, the hardware stops refusing, so that a test that fails ends.
  constexpr size_t patience = 1000;
  for (const auto& [mode, refusal] : everyBatchRefusal()) {
    SCOPED_TRACE(fmt::format("{}, refusing every {}", nameOf(mode, true), refusal));
    build(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setClassMap("labelled", {mpls()});
    agent->setPolicy("web", {{{"https", {count()}}, {"https6", {count()}}, {"labelled", {count()}}}});
    agent->setPolicy("safe", {{{"all", {}, {inlineRules({permit()})}},
                               {"all6", {}, {inlineRules({permit()}, Option::ipv6)}},
                               {"labelled", {count()}}}});
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet3", {.primary = "safe", .fallback = "web"});
    ASSERT_TRUE(agent->settle());
    refuseEveryAnswerOfASlowTcam(refusal, patience);

    agent->apply("Ethernet4", {.primary = "safe"});
    Vek::EventLoop::runFor(0.1);
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->wait(tenMinutes);

    EXPECT_TRUE(agent->settle());
    EXPECT_LT(hardware->calls().all().size(), patience);
    for (const auto& [intf, primary, fallback] :
         {std::tuple{"Ethernet1", "web", "safe"}, std::tuple{"Ethernet3", "safe", "web"}}) {
      SCOPED_TRACE(intf);
      EXPECT_EQ(std::string(sm().intfFallbackPolicy(intf)), fallback);
      for (const ClassMapMatchOption option : {Option::ipv4, Option::ipv6, Option::mpls}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(agent->installed(primary, intf, option), failed("broken"));
        EXPECT_EQ(agent->installed(fallback, intf, option), failed("broken"));
      }
    }
  }
}

// Two policies that are each other's fallback, where an interface's addition binds only that interface. "web" is the
// primary of Ethernet2, with the fallback "safe"; "safe" of Ethernet1, with the fallback "web". The hardware refuses
// both recreates of web's rewrite, which leaves "web" no table: "safe" stands in on Ethernet2. Then a rewrite of
// "safe", in place so that it binds nothing anew, binds "web" as Ethernet1's fallback: web's IPv4 table is made anew,
// and the commit of a table made anew binds every interface of the policy, Ethernet2 too, in front of "safe"; its IPv6
// table is refused, which keeps Ethernet2 under review. Binding "safe" again there programs nothing, so that success
// binds it again, though "safe" is the primary of the interface that it was made for.
TEST_F(FallbackPromise, StaysInFrontOfAPrimaryWhoseTableMadeAnewAsItsPairsFallbackBoundEveryInterface) {
  for (Mode mode : rewritesBy({InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    buildTwoTables(mode, bothTablesPermitAll);
    hardware->conditionalInPlaceUpdateIs(true);
    ASSERT_TRUE(bindAsEachOthersFallback());

    hardware->calls().inject({.policy = "web", .operation = Operation::recreatePolicy, .error = "broken", .times = 2});
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->setAcl("servers6", {permit(tcp).toPort(8443)}, Acl::AclType::ipv6);
    ASSERT_TRUE(agent->settle());
    hardware->calls().inject({.policy = "web", .operation = Operation::createPolicy, .error = "broken", .after = 1});
    agent->setPolicy("safe", {{{"all", {}, {inlineRules({permit(), permit(udp)})}},
                               {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}});
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet2", Option::ipv6), failed("broken"));
    for (const auto option : {Option::ipv4, Option::ipv6}) {
      SCOPED_TRACE(option);
      EXPECT_EQ(hardware->frontOn("Ethernet2", option).policy, "safe");
      EXPECT_EQ(agent->installed("safe", "Ethernet2", option), installedOk);
    }
    EXPECT_EQ(hardware->lookUp("Ethernet2", {.proto = tcp, .dport = 8443}).policy, "safe");
  }
}

// Two policies that are each other's fallback, where an interface's addition binds only that interface: "safe" is the
// primary of Ethernet1, with the fallback "web", and "web" of Ethernet2, with the fallback "safe"; both use "servers",
// and the IPv6 table of each is refused for good, so each stands in for the other. A change of "servers" whose IPv4
// recreates the hardware refuses leaves both without an IPv4 table; binding each as the other's fallback makes its
// table anew, and that commit binds every interface of the policy, its own too, in front of the fallback there. Its
// success, held back by the IPv6 refusal, binds that fallback again each time: binding it is a call of its own, which
// commits no table of the fallback's, so the two cannot keep binding each other through such commits, and no count for
// the review holds the second one back.
TEST_F(FallbackPromise, ThatAreEachOthersFallbackStayInFrontOfEachTableMadeAnewAsTheOthersFallbackEveryTime) {
  // Where nothing awaits an answer, each refused rewrite is the other's last programming when it is bound, and neither
  // is made anew.
  for (const Mode& mode : batches) {
    SCOPED_TRACE(nameOf(mode));
    build(mode);
    const Rules four = {permit(udp), permit(tcp).toPort(443), permit(tcp).toPort(8443), permit(tcp).toPort(80)};
    agent->setAcl("servers6", four, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {count()}}, {"https6", {count()}}}});
    agent->setPolicy("safe", {{{"https", {count()}}, {"all", {}, {inlineRules({permit()})}}, {"https6", {count()}}}});
    // Each IPv6 table takes more entries than the hardware has; the IPv4 tables fit.
    limitCapacity(3, 5000);
    agent->start();
    ASSERT_TRUE(bindAsEachOthersFallback());
    for (const uint16_t port : {8443, 8080}) {
      SCOPED_TRACE(port);
      hardware->calls().inject({.operation = Operation::recreatePolicy, .error = "broken", .times = 2});
      agent->setAcl("servers", {permit(tcp).toPort(port)});
      agent->wait(tenMinutes);
      for (const auto& [intf, fallback] : {std::pair{"Ethernet1", "web"}, std::pair{"Ethernet2", "safe"}}) {
        SCOPED_TRACE(intf);
        EXPECT_EQ(hardware->frontOn(intf, Option::ipv4).policy, fallback);
        EXPECT_EQ(agent->installed(fallback, intf, Option::ipv4), installedOk);
        EXPECT_EQ(hardware->lookUp(intf, {.proto = tcp, .dport = port}).policy, fallback);
      }
    }
  }
}

// Three policies that are each other's fallback in a ring, each with a table that the hardware refuses for good, where
// each interface's addition programs the policy again. A success of one's other table, held back by that refusal, binds
// the fallbacks under review again, and the binding of each programs the next in the ring, whose success is held back
// in turn: it binds each again only once for each review, else the three bind each other for as long as the hardware
// refuses them.
TEST_F(FallbackPromise, InARingOfThreeSettleWhileTheHardwareRefusesATableOfEach) {
  // A few hundred calls settle it. Past this many, the hardware finds room, so that a test that fails ends.
  constexpr size_t patience = 5000;
  std::vector<Mode> modes;
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    for (const Mode& batch : batches) {
      modes.push_back({.inPlace = inPlace, .batched = batch.batched, .batchCommit = batch.batchCommit});
    }
  }
  const auto policyOf = [](const Rules& ipv4, const char* name) -> Policy {
    return {{{fmt::format("{}4", name), {}, {inlineRules(ipv4)}},
             {fmt::format("{}6", name), {}, {inlineRules({permit(udp)}, Option::ipv6)}}}};
  };
  const Rules one = {permit(udp)};
  // More entries than the hardware has.
  const Rules four = {permit(udp), permit(tcp).toPort(443), permit(tcp).toPort(8443), permit(tcp).toPort(80)};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode, true));
    build(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    for (const char* name : {"web", "safe", "edge"}) agent->setPolicy(name, policyOf(one, name));
    ASSERT_TRUE(startTheRing());

    // Each rewrite's IPv4 table is refused for good, and its IPv6 table that follows goes through.
    limitCapacity(3, patience);
    for (const char* name : {"web", "safe", "edge"}) agent->setPolicy(name, policyOf(four, name));
    ASSERT_TRUE(agent->settle());

    EXPECT_LT(hardware->calls().all().size(), patience);
    for (const auto& [intf, primary] :
         {std::pair{"Ethernet1", "web"}, std::pair{"Ethernet2", "safe"}, std::pair{"Ethernet3", "edge"}}) {
      SCOPED_TRACE(intf);
      EXPECT_EQ(agent->installed(primary, intf, Option::ipv4), failed("table full"));
    }
  }
}

// A ring of three, where each interface's addition programs the policy again: "web" is the primary of Ethernet1 with
// the fallback "safe", "safe" of Ethernet2 with "edge", and "edge" of Ethernet3 with "web". Each IPv4 table is refused
// for good, so that each fallback stands in, and round the ring the limit leaves the commit of a primary's working IPv6
// table in front of its fallback: binding that fallback again would bind the primary again in turn. Then Ethernet3
// takes "web" as its primary and "edge" as its fallback, and no fallback leads from "safe" back to "web" any more:
// "safe" must be bound again in front of web's IPv6 table on Ethernet1, as any fallback that stands in is.
TEST_F(FallbackPromise, StandsInFrontAgainWhereAChangeOfTheConfigurationBreaksTheRingThatKeptThePrimaryInFront) {
  const auto policyOf = [](const Rules& ipv4, const char* name) -> Policy {
    return {{{fmt::format("{}4", name), {}, {inlineRules(ipv4)}},
             {fmt::format("{}6", name), {}, {inlineRules({permit(udp)}, Option::ipv6)}}}};
  };
  // More entries than the hardware has.
  const Rules four = {permit(udp), permit(tcp).toPort(443), permit(tcp).toPort(8443), permit(tcp).toPort(80)};
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode, true));
    build(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    for (const char* name : {"web", "safe", "edge"}) agent->setPolicy(name, policyOf({permit(udp)}, name));
    ASSERT_TRUE(startTheRing());
    limitCapacity(3, 5000);
    for (const char* name : {"web", "safe", "edge"}) agent->setPolicy(name, policyOf(four, name));
    ASSERT_TRUE(agent->settle());
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), failed("table full"));

    agent->apply("Ethernet3", {.primary = "web", .fallback = "edge"});
    ASSERT_TRUE(agent->settle());

    expectSafeInFrontOfEthernet1sIpv6("2001:db8:1::1", "2001:db8::1");
  }
}

// The same ring, on layer-3 interfaces, where only web's and edge's IPv4 tables are refused for good, and that of
// "safe" only while the hardware lacks room for it. A rewrite of "edge" binds "web" as Ethernet3's fallback twice, and
// the second held success of that binding may not bind "safe" again over web's working IPv6 table on Ethernet1: the
// review has counted one such binding, and the last programming of "safe" failed, so binding it could lead back round
// the ring. Then the hardware finds room, and Ethernet4, routed for IPv4 alone, takes "safe" as its primary: that
// programming of safe's IPv4 table works, and the last programming of no table of "safe" has failed. Nothing leads
// back round the ring any more, and "safe" must be bound again in front of web's IPv6 table on Ethernet1, where the
// review stays open for web's refused IPv4 table.
TEST_F(FallbackPromise, StandsInFrontAgainOnceItsOwnProgrammingWorksRoundTheRingThatKeptThePrimaryInFront) {
  const auto policyOf = [](const Rules& ipv4, const char* name) -> Policy {
    return {{{fmt::format("{}4", name), {}, {inlineRules(ipv4)}},
             {fmt::format("{}6", name), {}, {inlineRules({permit(udp)}, Option::ipv6)}}}};
  };
  const Rules four = {permit(udp), permit(tcp).toPort(443), permit(tcp).toPort(8443), permit(tcp).toPort(80)};
  Rules eight = four;
  for (const uint16_t port : {22, 53, 8080, 9000}) eight.push_back(permit(tcp).toPort(port));
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode, true));
    AgentOptions options;
    options.allowL2Intf = false;
    build(mode, options);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    for (const char* intf : {"Ethernet1", "Ethernet2", "Ethernet3"}) agent->setRouted(intf);
    agent->replaceIpStatus("Ethernet4", L3::defaultVrf(), true, false);
    for (const char* name : {"web", "safe", "edge"}) agent->setPolicy(name, policyOf({permit(udp)}, name));
    ASSERT_TRUE(startTheRing());
    // Five entries take no IPv4 table of eight, nor, beside the other tables, the four of "safe"; eight take those
    // four beside tables of one, and seven beside the three IPv6 tables alone.
    hardware->capacityIs(5);
    agent->setPolicy("edge", policyOf(eight, "edge"));
    ASSERT_TRUE(agent->settle());
    // The rewrite of "safe" binds "edge" as Ethernet2's fallback, whose held success binds "web" again on Ethernet3,
    // and closes Ethernet2's review. From here on, the limit keeps "edge" out of Ethernet2 where the programming of
    // "safe" is refused: its own last programming failed, and its fallbacks lead back to "safe".
    hardware->capacityIs(8);
    agent->setPolicy("safe", policyOf(four, "safe"));
    ASSERT_TRUE(agent->settle());
    hardware->capacityIs(5);
    agent->setPolicy("web", policyOf(eight, "web"));
    ASSERT_TRUE(agent->settle());
    agent->setPolicy("edge", policyOf(eight, "edge2"));
    ASSERT_TRUE(agent->settle());
    ASSERT_EQ(agent->installed("safe", "Ethernet2", Option::ipv4), failed("table full"));
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv6).policy, "web");

    hardware->capacityIs(7);
    agent->apply("Ethernet4", {.primary = "safe"});
    ASSERT_TRUE(agent->settle());
    ASSERT_EQ(agent->installed("safe", "Ethernet4", Option::ipv4), installedOk);
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), failed("table full"));

    expectSafeInFrontOfEthernet1sIpv6("2001:db8:1::1", "2001:db8::1");
  }
}

// "safe" is the primary of Ethernet2, with the fallback "web", where each interface's addition programs the policy
// again; its IPv6 table is refused for good, so "web" stands in there. Each interface that the configuration then gives
// the fallback "safe", and no primary, programs "safe" to bind it there: the commit puts its IPv4 table in front of
// "web" on Ethernet2, and its success, held back by the IPv6 table's refusal, binds "web" again. It may not bind again
// only the primary of the interface that it was made for, and here there is none; and the success of a binding that the
// configuration asked counts nothing against the review, so the second such binding binds "web" again as the first did.
TEST_F(FallbackPromise, IsBoundAgainByEachHeldSuccessOfABindingAsAFallbackLateInTheReview) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode, true));
    buildTwoTables(mode, bothTablesPermitAll, true);
    agent->apply("Ethernet2", {.primary = "safe", .fallback = "web"});
    ASSERT_TRUE(agent->settle());
    refuseSafesIpv6ForGood();
    ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "web");

    expectWebStaysInFrontOnEthernet2AsEachTakes("safe", {"Ethernet3", "Ethernet4"});
  }
}

// A chain of bindings as fallbacks that leads back nowhere, where each interface's addition programs the policy again:
// "edge" is the primary of Ethernet3 with the fallback "safe", "safe" of Ethernet2 with the fallback "web", and "web"
// is no interface's primary. The IPv6 tables of "edge", "safe" and "web" are refused for good ("table full"), in that
// order, so that "safe" and "web" each stand in before their own is refused. Each interface that the configuration then
// gives the fallback "edge" programs "edge", whose held success binds "safe" again on Ethernet3; that binding programs
// "safe", whose commit puts its IPv4 table in front of "web" on Ethernet2, and whose success, held back in turn, must
// bind "web" again there each time: "web" is bound as the primary of no interface, so its binding reaches no one's
// fallback, and no ring keeps the three binding each other.
TEST_F(FallbackPromise, IsBoundAgainByEachHeldSuccessOfAChainOfBindingsAsFallbacksThatLeadsBackNowhere) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode, true));
    buildTwoTables(mode, bothTablesPermitAll, true);
    const auto edgeWith = [](const Rules& ipv6) -> Sim::Policy {
      return {{{"edge4", {}, {inlineRules({permit()})}}, {"edge6", {}, {inlineRules(ipv6, Option::ipv6)}}}};
    };
    agent->setPolicy("edge", edgeWith({permit()}));
    agent->apply("Ethernet2", {.primary = "safe", .fallback = "web"});
    agent->apply("Ethernet3", {.primary = "edge", .fallback = "safe"});
    ASSERT_TRUE(agent->settle());
    // No table of eight entries fits, and every other table does.
    limitCapacity(6, 5000);
    Rules eight = {permit(udp)};
    for (const uint16_t port : {22, 53, 80, 443, 8080, 8443, 9000}) eight.push_back(permit(tcp).toPort(port));
    agent->setPolicy("edge", edgeWith(eight));
    ASSERT_TRUE(agent->settle());
    ASSERT_EQ(agent->installed("edge", "Ethernet3", Option::ipv6), failed("table full"));
    agent->setPolicy("safe",
                     {{{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules(eight, Option::ipv6)}}}});
    ASSERT_TRUE(agent->settle());
    agent->setPolicy("web", {{{"https", {count()}}, {"web6", {}, {inlineRules(eight, Option::ipv6)}}}});
    ASSERT_TRUE(agent->settle());
    ASSERT_EQ(agent->installed("edge", "Ethernet3", Option::ipv6), failed("table full"));
    ASSERT_EQ(agent->installed("safe", "Ethernet2", Option::ipv6), failed("table full"));
    ASSERT_EQ(agent->installed("web", "Ethernet2", Option::ipv6), failed("table full"));
    ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "web");

    expectWebStaysInFrontOnEthernet2AsEachTakes("edge", {"Ethernet4", "Ethernet5"});
  }
}

// Two policies that are each other's fallback, where each interface's addition programs the policy again: "safe" is
// the primary of Ethernet2, and its IPv6 table is refused for good, so "web" stands in there. A rewrite of "web" binds
// "safe" as Ethernet1's fallback; the success of that programming may not bind "web" again on Ethernet2, since "web" is
// the primary of Ethernet1. The rewrite's success then takes "safe" off Ethernet1: that programming of "safe" puts its
// IPv4 table in front of "web" on Ethernet2 once more, and its success, held back by the IPv6 table's refusal, binds
// "web" again there. Taking a policy off as a fallback binds it as no one's fallback, so the limit holds none of it
// back.
TEST_F(FallbackPromise, IsBoundAgainByTheHeldSuccessOfTakingItsPrimaryOffAsAFallback) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode, true));
    buildTwoTables(mode, bothTablesPermitAll, true);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "safe", .fallback = "web"});
    ASSERT_TRUE(agent->settle());
    refuseSafesIpv6ForGood();
    ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "web");

    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
    EXPECT_THAT(hardware->policiesOn("Ethernet1"), Not(Contains("safe")));
    EXPECT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "web");
    EXPECT_EQ(hardware->lookUp("Ethernet2", {.proto = tcp, .dport = 8443}).policy, "web");
    EXPECT_EQ(agent->installed("web", "Ethernet2", Option::ipv4), installedOk);
  }
}

// A fallback that becomes the interface's primary again while its addition as the fallback waits behind its removal
// as the primary is bound: that addition is the one that binds it, as the earlier binding counts as carried out.
TEST_F(FallbackPromise, MadeThePrimaryAgainWhileItsAdditionAsTheFallbackWaitsIsBound) {
  std::vector<Mode> modes(std::begin(rewrites), std::end(rewrites));
  modes.push_back({.inPlace = InPlace::byClass});
  modes.push_back({.inPlace = InPlace::byClass, .async = true});
  for (const bool reprograms : {false, true}) {
    for (const Mode& mode : modes) {
      SCOPED_TRACE(nameOf(mode, reprograms));
      start(mode, {.stashPerRequest = true});
      hardware->reprogramPolicyOnIntfChangeIs(reprograms);
      agent->apply("Ethernet1", {.primary = "safe"});
      agent->settle();

      // Before anything is carried out, "safe" leaves as the primary, is asked for as the fallback when the rewrite
      // of "web" begins, and becomes the primary again.
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->setAcl("servers", {permit(tcp).toPort(8443)});
      agent->apply("Ethernet1", {.primary = "safe", .fallback = "web"});
      agent->wait(tenMinutes);

      EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
      EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
      EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
    }
  }
}

// A policy whose removal from an interface waits in the queue, and that is then called in there as the fallback and
// made the primary again, is bound there: it asks not again for an interface that it still has.
TEST_F(FallbackPromise, TakenOffCalledInAndMadeThePrimaryAgainIsBoundThere) {
  // Only an answer that the hardware owes holds the queue.
  for (const Mode& mode : {Mode{.async = true}, Mode{.inPlace = InPlace::byClass, .async = true}}) {
    for (const bool stashPerRequest : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, stashes {}", nameOf(mode), stashPerRequest));
      start(mode, {.stashPerRequest = stashPerRequest});
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->settle();

      // While an addition awaits its answer, "web" leaves Ethernet1 for "safe", is called in there by a change of
      // "safe", and comes back as the primary.
      hardware->holdResults();
      agent->apply("Ethernet2", {.primary = "web"});
      Vek::EventLoop::runUntilIdle(20);
      agent->apply("Ethernet1", {.primary = "safe", .fallback = "web"});
      agent->setPolicy("safe", {{{"all", {count()}, {inlineRules({permit()})}}}});
      Vek::EventLoop::runUntilIdle(20);
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      Vek::EventLoop::runUntilIdle(20);
      hardware->releaseResults();
      agent->wait(tenMinutes);

      EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
      EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
      EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 443}).policy, "web");
      EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
    }
  }
}

// Where the interface changes reprogram the policy, an addition may be programmed more than once: the rewrite of the
// primary asks for its fallback, and a binding that makes that fallback the primary asks again. The first programming
// binds the interface, so the second one's refusal takes the table that the interface met, and its fallback stands in.
TEST_F(FallbackPromise, StandsInWhereARefusedAdditionTakesTheTableThatAnEarlierProgrammingOfItBound) {
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode, true));
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();

    // The rewrite asks for "safe" on Ethernet1, and the binding that makes "safe" the primary asks for it again.
    hardware->holdResults();
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->apply("Ethernet1", {.primary = "safe", .fallback = "web"});
    hardware->failNext("safe", Operation::recreatePolicy, "busy");
    Vek::EventLoop::runUntilIdle(20);
    hardware->releaseResults();
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("safe", "Ethernet1"), failed("busy"));
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
  }
}

// A refused removal of an interface leaves it bound where it was, though the policy's data forgets it. Where the
// interface changes reprogram the policy, the interface's addition that follows programs the table again: refused, it
// takes the table that the interface still met, and the fallback stands in. Here a change of the fallback behaviour
// makes the primary's binding again; its removal is refused at the commit of an update in place, which keeps the table.
TEST_F(FallbackPromise, StandsInWhereARefusedAdditionTakesTheTableThatARefusedRemovalLeftBound) {
  for (const Mode& mode : rewritesBy({InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode, true));
    // Ethernet2 keeps the table of "web", so that its binding on Ethernet1 is made again alone.
    startWithWebOnTwoInterfaces(mode);
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");

    hardware->failNext("web", Operation::commitPolicy, "busy");
    hardware->failNext("web", Operation::createPolicy, "table full");
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe", .behavior = FallbackBehavior::behaviorA});
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("table full");
  }
}

// A refused update in place that changes no rule keeps the table bound where it was, and no further. Where a change of
// the fallback behaviour makes the primary's binding again and interface changes reprogram the policy, the removal's
// programming goes through and takes the interface off; the addition's changes no rule, and its refusal leaves the
// interface meeting none of the primary's tables: the fallback stands in.
TEST_F(FallbackPromise, StandsInWhereTheRefusedAdditionOfABindingMadeAgainChangesNoRule) {
  for (const Mode& mode : rewritesBy({InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode, true));
    // Ethernet2 keeps the table of "web", so that its binding on Ethernet1 is made again alone.
    startWithWebOnTwoInterfaces(mode);
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");

    // The removal's commit goes through; the addition's, which follows it, is refused.
    hardware->duringNext("web", Operation::commitPolicy,
                         [&] { hardware->failNext("web", Operation::commitPolicy, "table full"); });
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe", .behavior = FallbackBehavior::behaviorA});
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("table full");
  }
}

// The same where the refused removal was programmed while an earlier addition of the interface awaited its batch's
// answer, in every way of updating: that addition's success, which ends after the refusal, binds nothing that the
// refusal had not left bound, and the addition that follows still takes the table that the interface met.
TEST_F(FallbackPromise, StandsInWhereARefusedAdditionTakesTheTableThatARemovalRefusedBeforeAnEarlierAdditionEndedLeft) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    if (!mode.batched) continue;
    SCOPED_TRACE(nameOf(mode, true));
    // Ethernet2 keeps the table of "web", so that Ethernet1's removal programs it again.
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();

    refuseWebsRemovalFromEthernet1While([&] { agent->apply("Ethernet1", {.primary = "web"}); }, Operation::commitPolicy,
                                        "table full");
    ASSERT_EQ(agent->installed("web", "Ethernet2"), failed("table full"));

    expectSafeStandsInWhereWebsAdditionIsRefused(Operation::addRule, "table full");
  }
}

// A change of the fallback behaviour makes the primary's binding again where it is. Where interface changes reprogram
// the policy, that is a programming without the interface, then one with it again. Until the hardware has answered for
// the first, its commit has not taken the interface off the table, so the second one's refusal takes the table that the
// interface still met, and leaves it none of the primary's once that answer comes: the fallback stands in.
TEST_F(FallbackPromise, StandsInWhereARefusedAdditionTakesTheTableThatARemovalAwaitingItsAnswerLeftBound) {
  // Where the helper answers asynchronously, the commit takes effect with its own result, which the queue waits for:
  // the interface has left the table before its addition is programmed.
  for (const Mode& mode : batches) {
    SCOPED_TRACE(nameOf(mode, true));
    // Ethernet2 keeps the table of "web", so that its binding on Ethernet1 is made again alone.
    startWithWebOnTwoInterfaces(mode);
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");

    hardware->holdResults();
    hardware->calls().inject(
        {.policy = "web", .operation = Operation::recreatePolicy, .error = "table full", .after = 1});
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe", .behavior = FallbackBehavior::behaviorA});
    Vek::EventLoop::runUntilIdle(20);
    hardware->releaseResults();
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("table full");
  }
}

// A port-channel whose members are bound one by one binds each member's port to its primary's table. A member that
// leaves it, configured with the same primary and a fallback of its own, has its removal from the port-channel and its
// own addition programmed in turn: where the removal is refused at the commit of an update in place, the port stays
// bound to the table, and the addition's refusal takes that table from it, so its fallback stands in.
TEST_F(FallbackPromise, StandsInWhereARefusedAdditionTakesTheTableThatAPortChannelsRefusedRemovalLeftBound) {
  for (const Mode& mode : rewritesBy({InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode, true));
    startWithMembersBoundOneByOne(mode);
    agent->setLag("Ethernet3", "Port-Channel1");
    agent->apply("Port-Channel1", {.primary = "web"});
    agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"});
    agent->settle();
    ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "web");

    hardware->failAlways("web", Operation::commitPolicy, "broken");
    agent->setLag("Ethernet2", "");
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("broken", "Ethernet2");
  }
}

// A port-channel whose members are bound one by one binds each member's port to its primary's table. Where the last
// member leaves, the table goes with it, and where the hardware refuses that delete, the port stays bound to it,
// though the policy's data has let the table go. The port's own addition, with a fallback, makes the table again, which
// takes the one that the port met: where that programming is refused, at once or with the hardware's answer, the
// fallback stands in.
TEST_F(FallbackPromise, StandsInWhereARefusedAdditionMakesAgainTheTableWhoseRefusedDeleteLeftThePortBound) {
  std::vector<std::pair<Mode, Operation>> cases;
  for (const Mode& mode : rewrites) {
    cases.push_back({mode, Operation::commitPolicy});
    for (const Operation answer : lateAnswers(mode)) cases.push_back({mode, answer});
  }
  for (const auto& [mode, refusal] : cases) {
    SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode), refusal));
    start(mode);
    hardware->expandPortChannelsIs(true);
    agent->setLag("Ethernet2", "Port-Channel1");
    agent->apply("Port-Channel1", {.primary = "web"});
    agent->settle();
    ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "web");
    hardware->failNext("web", Operation::deletePolicy, "broken");
    agent->setLag("Ethernet2", "");
    agent->settle();
    ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "web");

    hardware->failNext(refusal == Operation::commitPolicy ? "web" : "", refusal, "broken");
    agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"});
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("broken", "Ethernet2");
  }
}

// The port stays bound to the table whose delete the hardware refused after the policy itself has gone: the engine
// has let both go, but the hardware keeps the table under the policy's name. A policy made again by that name makes the
// table anew for the port's addition, which takes the one that the port met: where that programming is refused, at
// once or with the hardware's answer, the fallback stands in.
TEST_F(FallbackPromise, StandsInWhereANewPolicysRefusedAdditionMakesAgainTheTableThatItsPredecessorLeftBound) {
  std::vector<std::pair<Mode, Operation>> cases;
  for (const Mode& mode : rewrites) {
    cases.push_back({mode, Operation::commitPolicy});
    for (const Operation answer : lateAnswers(mode)) cases.push_back({mode, answer});
  }
  for (const bool reprograms : {false, true}) {
    for (const auto& [mode, refusal] : cases) {
      SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode, reprograms), refusal));
      start(mode);
      hardware->reprogramPolicyOnIntfChangeIs(reprograms);
      agent->apply("Ethernet1", {.primary = "web"});
      agent->settle();
      hardware->failNext("web", Operation::deletePolicy, "broken");
      agent->apply("Ethernet1", {});
      agent->settle();
      agent->deletePolicy("web");
      agent->settle();
      agent->setPolicy("web", web());
      agent->settle();
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");

      hardware->failNext(refusal == Operation::commitPolicy ? "web" : "", refusal, "broken");
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->wait(tenMinutes);

      expectSafeStandsInForWebsIpv4("broken");
    }
  }
}

// The same where the refused delete was made while an earlier programming of the table awaited its batch's answer,
// for the port's own addition or for a rewrite, in every way of updating: that programming's success, which ends after
// the refusal, neither made the table again nor took the port off it, and the addition that follows makes again the
// table that the port met.
TEST_F(FallbackPromise,
       StandsInWhereARefusedAdditionMakesAgainTheTableWhoseDeleteWasRefusedBeforeAnEarlierProgrammingEnded) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    if (!mode.batched) continue;
    for (const bool rewrite : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, awaiting {}", nameOf(mode), rewrite ? "a rewrite" : "the addition"));
      start(mode);
      if (rewrite) {
        agent->apply("Ethernet1", {.primary = "web"});
        agent->settle();
      }
      refuseWebsRemovalFromEthernet1While(
          [&] {
            rewrite ? agent->setAcl("servers", {permit(tcp).toPort(8443)})
                    : agent->apply("Ethernet1", {.primary = "web"});
          },
          Operation::deletePolicy, "broken");
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");

      expectSafeStandsInWhereWebsAdditionIsRefused(Operation::commitPolicy, "broken");
    }
  }
}

// An interface's addition that makes its primary's first table binds the interface with that table's commit. Where the
// hardware's answer refuses the programming after its calls went through, the commit may have bound the table in front
// on that interface too, though no programming had bound it there before: the fallback stands in, as on the policy's
// other interfaces.
TEST_F(FallbackPromise, StandsInWhereTheAnswerRefusesTheFirstTableThatTheInterfacesAdditionMade) {
  for (const auto& [mode, late] : batchModes({InPlace::no, InPlace::byClass, InPlace::byRule}, lateAnswers)) {
    for (const bool reprograms : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, refused late at {}", nameOf(mode, reprograms), late));
      start(mode);
      hardware->reprogramPolicyOnIntfChangeIs(reprograms);
      agent->apply("Ethernet2", {.primary = "safe"});
      agent->settle();
      ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "safe");

      hardware->failNext({}, late, "busy");
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->wait(tenMinutes);

      expectSafeStandsInForWebsIpv4("busy");
    }
  }
}

// A port-channel whose members are bound one by one meets its primary's table on each member. Where interface changes
// reprogram the policy, a member that joins it has the table programmed again: where that rewrite is refused, it took
// the table that the port-channel's other members met, and the port-channel's fallback stands in.
TEST_F(FallbackPromise, StandsInWhereAMembersRefusedAdditionTakesTheTableThatThePortChannelMet) {
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode, true));
    startWithMembersBoundOneByOne(mode);
    agent->apply("Port-Channel1", {.primary = "web", .fallback = "safe"});
    agent->settle();
    ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "web");

    hardware->failAlways("web", Operation::commitPolicy, "broken");
    hardware->failAlways("web", Operation::createPolicy, "broken");
    agent->setLag("Ethernet3", "Port-Channel1");
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("broken", "Port-Channel1", "Ethernet2");
  }
}

// The requests of one update type end together, so a refusal may end after a later programming of the same table, made
// for another request, has succeeded and ended the review: here the rewrite that the list's change began is refused by
// the run's commit, but its type waits for the fallback's own request of it, which a nexthop's change made later. The
// hardware holds the later programming's table, so the refusal calls in nothing.
TEST_F(FallbackPromise, LeavesWhereARefusalEndsAfterALaterProgrammingOfTheTableSucceeded) {
  const Mode modes[] = {{.batched = true, .batchCommit = true},
                        {.inPlace = InPlace::byRule, .batched = true, .batchCommit = true},
                        {.inPlace = InPlace::byClass, .batched = true, .batchCommit = true}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode, true));
    AgentOptions options;
    options.mapType = PolicyMap::MapType::pbr;
    options.allowL2Intf = false;
    options.resolveNexthops = true;
    build(mode, options);
    for (const char* intf : {"Ethernet1", "Ethernet2", "Ethernet3"}) agent->setRouted(intf);
    agent->setPolicy("web", {{{"https", {setNexthop({"10.0.0.1"})}}}});
    agent->setPolicy("safe", {{{"https", {setNexthop({"10.0.0.2"})}}, {"all", {}, {inlineRules({permit()})}}}});
    agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"});
    agent->forwarding.setRoute("10.0.0.2", {9, "Ethernet9"});
    agent->start();
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet3", {.primary = "web", .fallback = "safe"});
    agent->settle();
    if (mode.batched) hardware->batchAnswerIntervalIs(0.06);

    hardware->failNext({}, Operation::batchCommitPolicy, "busy");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    Vek::EventLoop::runUntilIdle(20);
    agent->apply("Ethernet2", {.primary = "web"});
    Vek::EventLoop::runUntilIdle(20);
    agent->forwarding.setRoute("10.0.0.2", {8, "Ethernet8"});
    agent->wait(tenMinutes);

    for (const char* intf : {"Ethernet1", "Ethernet3"}) {
      SCOPED_TRACE(intf);
      EXPECT_THAT(policiesOn(intf), ElementsAre("web"));
      EXPECT_EQ(agent->installed("web", intf), installedOk);
      EXPECT_EQ(hardware->lookUp(intf, {.proto = tcp, .dport = 8443}).policy, "web");
      EXPECT_EQ(agent->installed("safe", intf), InstalledStatus());
    }
    EXPECT_TRUE(sm().intfFallbackPolicy().empty());
  }
}

// A refusal of a table that the primary's programming made first for another interface, answered with its batch or its
// commit, calls the fallback in. Where that table then goes with the other interface's last binding, no refusal of the
// primary stands, and the fallback leaves the interface whose tables all work.
TEST_F(FallbackPromise, LeavesWhereTheRefusedTableGoesWithAnotherInterfacesLastBinding) {
  for (const auto& [mode, late] : batchModes({InPlace::no, InPlace::byClass, InPlace::byRule}, lateAnswers)) {
    for (const bool reprograms : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, refused late at {}", nameOf(mode, reprograms), late));
      AgentOptions options;
      options.mapType = PolicyMap::MapType::pbr;
      options.allowL2Intf = false;
      build(mode, options);
      hardware->reprogramPolicyOnIntfChangeIs(reprograms);
      agent->replaceIpStatus("Ethernet1", L3::defaultVrf(), true, false);
      agent->setRouted("Ethernet2");
      defineWebWithBothTables({permit(tcp).toPort(443)}, bothTablesPermitAll);
      agent->start();
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->settle();
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");

      hardware->failNext({}, late, "busy");
      agent->apply("Ethernet2", {.primary = "missing", .fallback = "web"});
      agent->wait(tenMinutes);
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");

      agent->apply("Ethernet2", {});
      agent->wait(tenMinutes);

      EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
      EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
      EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 443}).policy, "web");
      EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
      EXPECT_TRUE(sm().intfFallbackPolicy().empty());
    }
  }
}

// An interface's own binding that a refused commit carried is dropped by the hardware. A programming of the policy made
// before it did not bind the interface, so its success, which its update type may end only after that refusal, does not
// make the interface read installed.
TEST_F(FallbackPromise, ARefusedBindingKeepsItsStatusThroughTheLateSuccessOfAnEarlierProgramming) {
  for (const bool moveInSameRun : {true, false}) {
    for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
      const Mode mode{.inPlace = inPlace, .batched = true, .batchCommit = true};
      SCOPED_TRACE(fmt::format("{}, {}", nameOf(mode), moveInSameRun ? "moved in the same run" : "moved later"));
      start(mode);
      hardware->batchAnswerIntervalIs(0.06);
      // Its first interface programs "web", and the type of that request waits for its later move.
      agent->apply("Ethernet1", {.primary = "web"});
      Vek::EventLoop::runUntilIdle(20);
      hardware->failNext({}, Operation::batchCommitPolicy, "busy");
      agent->apply("Ethernet2", {.primary = "web"});
      if (moveInSameRun) agent->apply("Ethernet1", {.primary = "safe"});
      Vek::EventLoop::runUntilIdle(20);
      if (!moveInSameRun) agent->apply("Ethernet1", {.primary = "safe"});
      agent->wait(tenMinutes);

      EXPECT_THAT(hardware->intfsOf("web"), Not(Contains("Ethernet2")));
      EXPECT_EQ(agent->installed("web", "Ethernet2"), failed("busy"));
    }
  }
}

// A port-channel that names the policy as both its primary and its fallback binds it as its primary. A rewrite calls
// in the fallbacks, and where the port-channel's members are programmed one by one, the first member's programming
// makes the policy's first table and awaits the hardware's answer, while the second's update in place is refused at
// once and leaves that table. The first one's commit puts the table in front of the fallback that stands in on another
// interface, which must be bound again after it.
TEST_F(FallbackPromise, BoundAgainWhereAPortChannelThatNamesThePolicyTwiceIsRefusedAfterAnAwaitedProgramming) {
  const auto atMoveOrCommit = [](const Mode&) { return std::vector{Operation::tryMoveRules, Operation::commitPolicy}; };
  for (const auto& [mode, refused] : batchModes({InPlace::byClass, InPlace::byRule}, atMoveOrCommit)) {
    SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode, true), refused));
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    hardware->expandPortChannelsIs(true);
    agent->setLag("Ethernet2", "Port-Channel1");
    agent->setLag("Ethernet3", "Port-Channel1");
    // "web" has no rules, and so no table.
    agent->setPolicy("web", {{{"nowhere", {count()}}}});
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Port-Channel1", {.primary = "web", .fallback = "web"});
    agent->settle();

    hardware->duringNext("web", Operation::commitPolicy,
                         [&, refused = refused] { hardware->failNext("web", refused, "busy"); });
    agent->setPolicy("web", web());
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("busy");
  }
}

// Two policies that are each other's fallback. A change of a list that both use begins both rewrites: "web" is
// programmed as the fallback of Ethernet3, and so overtakes the request of "safe" as the fallback of Ethernet1, where
// "web" is the primary. Its IPv4 table is made, its IPv6 table is refused, so Ethernet1 stays under review. The
// overtaking programming then succeeds; the review of Ethernet3 closes, and the removal of "web" from there programs
// "web" again, which is refused: "safe", never bound on Ethernet1, must stand in there.
TEST_F(FallbackPromise, OvertakenStandsInWhereALaterRefusalFollowsTheOvertakingProgrammingsSuccess) {
  const auto atItsBegin = [](const Mode& mode) {
    return std::vector{mode.inPlace == InPlace::no ? Operation::recreatePolicy : Operation::initInPlaceUpdate};
  };
  for (const auto& [mode, refused] : batchModes({InPlace::no, InPlace::byClass, InPlace::byRule}, atItsBegin)) {
    SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode, true), refused));
    build(mode);
    agent->setAcl("servers", {});
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {count()}}, {"https6", {count()}}}});
    agent->setPolicy("safe", {{{"https", {count()}}, {"all", {}, {inlineRules({permit()})}}}});
    agent->start();
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet3", {.primary = "safe", .fallback = "web"});
    agent->settle();

    // Only a programming of a table that "web" has is refused: its IPv4 table is made anew.
    hardware->failAlways("web", refused, "broken");
    agent->setAcl("servers", {permit(tcp).toPort(443)});
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), failed("broken"));
    EXPECT_EQ(agent->installed("safe", "Ethernet1", Option::ipv4), installedOk);
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");
  }
}

// A fallback that stands in for a failed primary is bound in the VRF that the interface is in when it is called in.
// Where the interface moved before, unheard, and the primary's binding follows it only at the interface's next event,
// that binding is made again after the fallback's: the fallback is bound again after it, and keeps the packets.
// Two policies that are each other's fallback, where each interface's addition programs the policy again: "safe" is
// the primary of Ethernet1, with the fallback "web", and takes its rules only from "servers"; "web" is the primary of
// Ethernet2, with the fallback "safe". Both update in place. Deleting "servers" calls "web" in on Ethernet1, whose
// programming there is refused as it begins, which deletes web's IPv4 table and calls "safe" in on Ethernet2. That
// programs "safe", which has no IPv4 rules left: its table is deleted, and the hardware refuses the delete and keeps
// its rules, bound on Ethernet1 alone. The engine has let that table go, and no table of either takes Ethernet2's IPv4
// packets.
TEST_F(FallbackPromise, ThatAreEachOthersFallbackBindNoTableWhoseRefusedDeleteTheEngineLetGo) {
  for (const Mode& mode : {Mode{.inPlace = InPlace::byRule}, Mode{.inPlace = InPlace::byRule, .async = true},
                           Mode{.inPlace = InPlace::byClass}, Mode{.inPlace = InPlace::byClass, .async = true}}) {
    SCOPED_TRACE(nameOf(mode, true));
    build(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->setPolicy("safe", web());
    agent->setPolicy("web", {{{"https", {count()}}, {"all", {}, {inlineRules({permit()})}}}});
    agent->start();
    ASSERT_TRUE(bindAsEachOthersFallback());

    hardware->failNext("web", Operation::initInPlaceUpdate, "busy");
    hardware->failNext("safe", Operation::deletePolicy, "busy");
    agent->deleteAcl("servers");
    agent->wait(tenMinutes);

    ASSERT_EQ(agent->installed("web", "Ethernet2", Option::ipv4), failed("busy"));
    EXPECT_THAT(hardware->rulesOf("safe", Option::ipv4), Not(IsEmpty()));
    EXPECT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "");
    const Hardware::Front front = hardware->frontOn("Ethernet1", Option::ipv4);
    EXPECT_EQ(front.policy, "safe");
    EXPECT_TRUE(front.forgotten);
  }
}

TEST_F(FallbackPromise, StaysInFrontWhereThePrimarysBindingFollowsTheInterfaceIntoAnotherVrf) {
  std::vector<Mode> modes(std::begin(rewrites), std::end(rewrites));
  for (const InPlace inPlace : {InPlace::byClass, InPlace::byRule}) {
    for (const Mode& batch : batches) {
      modes.push_back({.inPlace = inPlace, .batched = batch.batched, .batchCommit = batch.batchCommit});
    }
  }
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode));
    buildRoutingDeafToVrfs(mode);
    agent->setRouted("Ethernet1");
    agent->setRouted("Ethernet2");
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {setNexthop({"10.0.0.1"})}}, {"https6", {setNexthop({"2001:db8::1"})}}}});
    agent->setPolicy("safe",
                     {{{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}});
    agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"});
    agent->forwarding.setRoute("2001:db8::1", {7, "Ethernet7"});
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    // Keeps the tables of "web" in the VRF that Ethernet1 leaves, so that its binding there moves alone.
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();

    agent->setRouted("Ethernet1", "red");
    agent->settle();
    // The IPv4 table is committed; the IPv6 table's commit that follows is refused, and "safe" stands in, in "red".
    hardware->duringNext("web", Operation::commitPolicy,
                         [&] { hardware->failNext("web", Operation::commitPolicy, "table full"); });
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->settle();
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");

    // The next event of Ethernet1 moves the IPv4 binding of "web" into "red"; its IPv6 table is refused again.
    hardware->failAlways("web", Operation::createPolicy, "table full");
    agent->replaceIpStatus("Ethernet1", "red", true, true);
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("table full"));
    expectSafeInFrontOfBothTables();
  }
}

// A port-channel that moved into another VRF unheard keeps the primary's bindings of its members in the VRF that it
// left, while a fallback bound since is in the new one. A member that joins moves the primary's bindings of the others
// there too, after the fallback's: the fallback that stands in is bound again over them.
TEST_F(FallbackPromise, StaysInFrontWhereAJoiningMemberMovesThePrimarysBindingsOfTheOthers) {
  std::vector<Mode> modes(std::begin(rewrites), std::end(rewrites));
  for (const InPlace inPlace : {InPlace::byClass, InPlace::byRule}) {
    for (const bool async : {false, true}) modes.push_back({.inPlace = inPlace, .async = async});
  }
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode));
    buildRoutingDeafToVrfs(mode);
    hardware->expandPortChannelsIs(true);
    agent->setRouted("Port-Channel1");
    agent->setLag("Ethernet2", "Port-Channel1");
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {setNexthop({"10.0.0.1"})}}, {"https6", {setNexthop({"2001:db8::1"})}}}});
    agent->setPolicy("safe", bothTablesPermitAll);
    agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"});
    agent->forwarding.setRoute("2001:db8::1", {7, "Ethernet7"});
    agent->start();
    agent->apply("Port-Channel1", {.primary = "web", .fallback = "safe"});
    agent->settle();
    ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv6).policy, "web");

    // Unheard: "web" stays bound in the default VRF. Its IPv4 rewrite is refused, and "safe" comes in, in "red".
    agent->setRouted("Port-Channel1", "red");
    agent->settle();
    failRewriteOfWeb();
    ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv6).policy, "safe");

    // The move takes the failed IPv4 table of "web" with the member's last binding, and its making again is refused.
    hardware->failAlways("web", Operation::createPolicy, "table full");
    agent->setLag("Ethernet1", "Port-Channel1");
    agent->wait(tenMinutes);

    for (const char* member : {"Ethernet1", "Ethernet2"}) {
      for (const auto option : {Option::ipv4, Option::ipv6}) {
        EXPECT_EQ(hardware->frontOn(member, option).policy, "safe") << member << " " << option;
      }
      EXPECT_EQ(hardware->lookUp(member, {.source = "2001:db8::1", .destination = "2001:db8::2", .dport = 443}).policy,
                "safe")
          << member;
    }
  }
}

// Where one answer refuses a rewrite of the primary's IPv4 table together with the interface's bindings that a move
// into another VRF made, the review is held by both. Once the next rewrite of that table has succeeded and the
// bindings have been made again, nothing of the primary stands refused, whichever of the two ends first: the fallback
// goes.
TEST_F(FallbackPromise, LeavesOnceTheRefusedBindingsThatHeldARewritesSuccessBackAreMadeAgain) {
  for (const auto& [mode, late] : batchModes({InPlace::no, InPlace::byClass, InPlace::byRule}, lateAnswers)) {
    SCOPED_TRACE(fmt::format("{}, refused late at {}", nameOf(mode), late));
    buildRoutingWithoutActionUpdates(mode);
    hardware->reprogramPolicyOnIntfChangeIs(false);
    agent->setRouted("Ethernet1");
    agent->setRouted("Ethernet2");
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    // Only the IPv4 table sets a nexthop, so only it is rewritten where the interface moves.
    agent->setPolicy("web", {{{"https", {setNexthop({"10.0.0.1"})}}, {"https6", {count()}}}});
    agent->setPolicy("safe", bothTablesPermitAll);
    agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"});
    agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"}, "red");
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    // Keeps the tables of "web" in the VRF that Ethernet1 leaves, so that its bindings there move alone.
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();
    ASSERT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));

    hardware->failNext({}, late, "busy");
    agent->setRouted("Ethernet1", "red");
    agent->wait(tenMinutes);
    ASSERT_NO_FATAL_FAILURE(expectSafeInFrontOfBothTables());

    agent->setRouted("Ethernet1");
    agent->wait(tenMinutes);
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    for (const auto option : {Option::ipv4, Option::ipv6}) {
      EXPECT_EQ(agent->installed("web", "Ethernet1", option), installedOk) << option;
    }
  }
}

// A programming carried out before an interface's own binding did not bind it, even where a later request that the
// queue merged into it makes its request the later of the two. Where the hardware refuses that binding, the
// programming's success, which its batch or commit gives only afterwards, does not make the interface read installed.
TEST_F(FallbackPromise, ARefusedBindingKeepsItsStatusThroughTheLateSuccessOfAProgrammingCarriedOutBeforeIt) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    start(mode);
    agent->apply("Ethernet1", {.primary = "web"});
    agent->settle();

    hardware->failNext("web", Operation::addIntfToPolicy, "busy");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->apply("Ethernet2", {.primary = "web"});
    // Merged into the first rewrite, which is carried out before the binding.
    agent->setAcl("servers", {permit(tcp).toPort(8444)});
    agent->wait(tenMinutes);

    EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1"));
    EXPECT_EQ(agent->installed("web", "Ethernet2"), failed("busy"));
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
  }
}

// An interface that moves into another VRF leaves the primary's binding in the VRF that it left, and is bound to the
// table in the new one. Where the table's last programming was an update in place that changed no rule and was
// refused, the table keeps its rules, and no fallback came in; but the interface's new binding is refused for that
// failure, so the interface meets no table of the primary: the fallback stands in.
TEST_F(FallbackPromise, StandsInWhereAMovedInterfacesBindingIsRefusedForTheTablesFailure) {
  for (const Mode& mode : rewritesBy({InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    bindWebThroughANexthop(mode, false);

    // "web" leaves "red", which rewrites it in place with the rules that it has; the hardware refuses that.
    hardware->failNext("web", Operation::tryMoveRules, "busy");
    agent->setRouted("Ethernet1");
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("busy");
  }
}

// A change of the fallback behaviour makes the primary's binding again where it is: the interface leaves the table and
// is bound to it anew. Where the table's last programming was an update in place that changed no rule, as the one that
// the interface's leaving its VRF's actions made, and its commit was refused after its rules were cached, the table
// keeps its rules and no fallback came in; but the new binding is refused for that failure, so the interface meets no
// table of the primary: the fallback stands in.
TEST_F(FallbackPromise, StandsInWhereABindingMadeAgainForTheFallbackBehaviourIsRefusedForTheTablesFailure) {
  for (const InPlace inPlace : {InPlace::byClass, InPlace::byRule}) {
    const Mode mode{.inPlace = inPlace, .async = true};
    SCOPED_TRACE(nameOf(mode));
    bindWebThroughANexthop(mode, true);

    hardware->failNext("web", Operation::commitPolicy, "busy");
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe", .behavior = FallbackBehavior::behaviorA});
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("busy");
  }
}

// An interface's addition that a programming of its policy made before it covers takes that programming's outcome,
// which its batch gives only later. Where the interface has left and come back meanwhile, and the hardware refused that
// new binding, the success of the earlier programming does not make the interface read installed: it did not bind it.
TEST_F(FallbackPromise, ARefusedBindingKeepsItsStatusThroughTheLateSuccessOfACoveredAddition) {
  // Where batches answer for the programming. A run's commit alone answers for it before the interface can leave.
  std::vector<Mode> modes;
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    modes.push_back({.inPlace = inPlace, .async = true, .batched = true});
    modes.push_back({.inPlace = inPlace, .batched = true});
    modes.push_back({.inPlace = inPlace, .batched = true, .batchCommit = true});
  }
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode));
    start(mode);
    // Its class map does not exist yet, so "later" has no rules: its programming for Ethernet2 leaves no table, and
    // covers Ethernet1's addition, asked for before it.
    agent->setPolicy("later", {{{"pending", {count()}}}});
    agent->settle();
    hardware->batchAnswerIntervalIs(1);
    agent->apply("Ethernet2", {.primary = "later"});
    agent->apply("Ethernet1", {.primary = "later"});
    Vek::EventLoop::runUntilIdle(20);
    // The first rules make the table, and Ethernet1 leaves it and comes back, while the first batch is unanswered.
    agent->setClassMap("pending", {ipv4("servers")});
    Vek::EventLoop::runUntilIdle(20);
    hardware->failNext("later", Operation::addIntfToPolicy, "busy");
    agent->apply("Ethernet1", {});
    agent->apply("Ethernet1", {.primary = "later"});
    agent->wait(tenMinutes);

    ASSERT_THAT(hardware->intfsOf("later"), ElementsAre("Ethernet2"));
    EXPECT_EQ(agent->installed("later", "Ethernet1"), failed("busy"));
    EXPECT_EQ(agent->installed("later", "Ethernet2"), installedOk);
  }
}

// Likewise the interface's own earlier binding: its success, which its batch gives after the hardware refused the
// binding made again since, speaks for a binding that the later batches took away.
TEST_F(FallbackPromise, ARefusedBindingKeepsItsStatusThroughTheLateSuccessOfTheInterfacesEarlierBinding) {
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    for (const bool async : {false, true}) {
      for (const Mode& batch : batches) {
        if (async && batch.batchCommit) continue;
        const Mode mode{.inPlace = inPlace, .async = async, .batched = batch.batched, .batchCommit = batch.batchCommit};
        SCOPED_TRACE(nameOf(mode));
        start(mode);
        agent->apply("Ethernet2", {.primary = "web"});
        agent->settle();
        hardware->batchAnswerIntervalIs(1);
        agent->apply("Ethernet1", {.primary = "web"});
        Vek::EventLoop::runUntilIdle(20);
        hardware->failNext("web", Operation::addIntfToPolicy, "busy");
        agent->apply("Ethernet1", {});
        Vek::EventLoop::runUntilIdle(20);
        agent->apply("Ethernet1", {.primary = "web"});
        agent->wait(tenMinutes);

        ASSERT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet2"));
        EXPECT_EQ(agent->installed("web", "Ethernet1"), failed("busy"));
      }
    }
  }
}

// A policy made again under the name of the interface's primary owns none of the tables of the one that it replaced:
// the late refusal of a programming that the first one made is no refusal of the new one's tables, and the fallback
// leaves once the new one's programming succeeds.
TEST_F(FallbackPromise, LeavesWhereALateRefusalOfThePrimarysPredecessorEndsAfterTheNewPolicyWasMade) {
  for (const Mode& mode : batches) {
    for (const Operation refusal : lateAnswers(mode)) {
      SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode), refusal));
      build(mode);
      agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
      agent->setClassMap("https6", {ipv6("servers6")});
      agent->setPolicy(
          "safe", {{{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}});
      agent->start();
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->settle();
      if (mode.batched) hardware->batchAnswerIntervalIs(0.06);

      // The rewrite of web's IPv4 table awaits its answer while "web" is removed and made again with an IPv6 table
      // only; the hardware then refuses the rewrite.
      hardware->holdResults();
      // A run's commit is refused as it is made; a batch as it is answered, after those closed before it.
      if (refusal == Operation::batchCommitPolicy) hardware->failNext({}, refusal, "busy");
      agent->setAcl("servers", {permit(tcp).toPort(8443)});
      Vek::EventLoop::runUntilIdle(20);
      const size_t committedAt = callsThroughWebsLastCommit();
      size_t answeredBefore = 0;
      for (const uint64_t batch : hardware->unansweredBatches()) {
        if (hardware->batchesClosedAt().at(batch) >= committedAt) break;
        ++answeredBefore;
      }
      agent->deletePolicy("web");
      Vek::EventLoop::runUntilIdle(20);
      agent->setPolicy("web", {{{"https6", {count()}}}});
      Vek::EventLoop::runUntilIdle(20);
      std::function<void(size_t)> refuseAfter = [&](size_t answers) {
        if (answers == 0) return hardware->failNext({}, Operation::completeBatch, "busy");
        hardware->duringNext({}, Operation::completeBatch, [&, answers] { refuseAfter(answers - 1); });
      };
      if (refusal == Operation::completeBatch) refuseAfter(answeredBefore);
      hardware->releaseResults();
      agent->wait(tenMinutes);

      ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), installedOk);
      EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv6).policy, "web");
      expectSafeGoneFromEthernet1();
    }
  }
}

// A refusal of a programming made before the one that overtook the fallback's installation, which comes once that one
// has succeeded, took nothing that the interface meets: the hardware holds the table that the success made. Here the
// addition of Ethernet3 makes and deletes web's empty IPv6 table, which awaits its batch's answer; web's rewrite is
// refused for its IPv4 table, so "safe" stands in, while its new IPv6 table ends well with its asynchronous result,
// which comes before that batch's answer only where the operations are asynchronous, and overtakes the installation of
// safe's. The batch is then refused. Once a programming of web's IPv4 table succeeds, "safe" leaves.
TEST_F(FallbackPromise, LeavesWhereARefusalOfAProgrammingMadeBeforeTheOvertakingOneEndsAfterItsSuccess) {
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    const Mode mode{.inPlace = inPlace, .async = true, .batched = true};
    SCOPED_TRACE(nameOf(mode));
    build(mode);
    defineWebWithBothTables({}, bothTablesPermitAll);
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();
    hardware->batchAnswerIntervalIs(0.06);

    hardware->failNext({}, Operation::completeBatch, "busy");
    agent->apply("Ethernet3", {.primary = "web"});
    Vek::EventLoop::runUntilIdle(20);
    hardware->failNext("web", inPlace == InPlace::no ? Operation::recreatePolicy : Operation::initInPlaceUpdate,
                       "busy");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), failed("busy"));
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), installedOk);
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");

    // The refused programming left web without an IPv4 table: the next interface's addition makes it, and programs
    // nothing else.
    agent->apply("Ethernet2", {.primary = "web"});
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), installedOk);
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8443}).policy, "web");
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
    EXPECT_TRUE(sm().intfFallbackPolicy().empty());
  }
}

// Each refused binding of "web" as another interface's fallback, whose commit put web's table in front of "safe" on
// Ethernet1, binds "safe" again there, however many came before in the review: where no binding as a fallback leads
// from "safe" back to "web", binding it again cannot bind "web" in turn; where one does, as on Ethernet3, each of those
// bindings comes with a change of the configuration, which a loop that the hardware keeps going never makes.
TEST_F(FallbackPromise, StaysInFrontThroughEachRefusedBindingOfItsPrimaryAsAnotherInterfacesFallback) {
  for (const auto& [mode, late] : batchModes({InPlace::no}, lateAnswers)) {
    for (const bool reprograms : {false, true}) {
      for (const bool pair : {false, true}) {
        SCOPED_TRACE(fmt::format("{}, refused late at {}{}", nameOf(mode, reprograms), late,
                                 pair ? ", a pair on Ethernet3" : ""));
        start(mode);
        hardware->reprogramPolicyOnIntfChangeIs(reprograms);
        if (pair) agent->apply("Ethernet3", {.primary = "safe", .fallback = "web"});
        ASSERT_NO_FATAL_FAILURE(standInWhereWebsRecreateFails());

        for (const char* intf : {"Ethernet2", "Ethernet4", "Ethernet5"}) {
          SCOPED_TRACE(intf);
          hardware->failNext({}, late, "busy");
          agent->apply(intf, {.primary = "missing", .fallback = "web"});
          agent->wait(tenMinutes);

          expectSafeStandsInFor("web", "busy");
          EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8443}).policy, "safe");
        }
      }
    }
  }
}

// A programming made by a policy that has been made again since by the same name speaks for none of the new policy's
// tables, however late the hardware answers it. Here the success of a rewrite of web's IPv4 table ends while a later
// rewrite of it awaits its batch's answer, which so would close Ethernet1's review; "web" is removed and made again
// before that answer comes, and the new policy's first programming is refused at once. The old rewrite's answer, a
// success or a refusal, closes nothing: "safe" stands in until a programming of the new "web" succeeds.
TEST_F(FallbackPromise, StandsInForANewPolicyOfTheSameNameThroughTheLateAnswerOfItsPredecessorsProgramming) {
  for (const InPlace inPlace : {InPlace::no, InPlace::byRule, InPlace::byClass}) {
    for (const bool batchCommit : {false, true}) {
      for (const bool refused : {false, true}) {
        const Mode mode{.inPlace = inPlace, .batched = true, .batchCommit = batchCommit};
        SCOPED_TRACE(fmt::format("{}, the old rewrite {}", nameOf(mode), refused ? "refused" : "taken"));
        start(mode);
        agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
        agent->settle();
        hardware->batchAnswerIntervalIs(0.06);

        // The first rewrite is programmed, and the second while the first's batches await their answers.
        hardware->holdResults();
        agent->setAcl("servers", {permit(tcp).toPort(8443)});
        Vek::EventLoop::runUntilIdle(20);
        const size_t firstProgrammed = hardware->calls().all().size();
        hardware->releaseResults();
        agent->setPolicy("web", {{{"https", {count()}}, {"udp", {}, {inlineRules({permit(udp)})}}}});
        Vek::EventLoop::runUntilIdle(20);
        const size_t secondCommittedAt = callsThroughWebsLastCommit();
        ASSERT_GT(secondCommittedAt, firstProgrammed);
        // The first rewrite's batches are answered, and its operation ends; the second's batch still awaits.
        const auto oldestUnansweredClosedBy = [&](size_t call) {
          return !hardware->unansweredBatches().empty() &&
                 hardware->batchesClosedAt().at(hardware->unansweredBatches().front()) <= call;
        };
        while (oldestUnansweredClosedBy(firstProgrammed)) agent->wait(0.01);
        size_t answeredBefore = 0;
        for (const uint64_t batch : hardware->unansweredBatches()) {
          if (hardware->batchesClosedAt().at(batch) >= secondCommittedAt) break;
          ++answeredBefore;
        }
        ASSERT_NE(answeredBefore, hardware->unansweredBatches().size());

        agent->deletePolicy("web");
        Vek::EventLoop::runUntilIdle(20);
        hardware->failNext("web", Operation::createPolicy, "busy");
        agent->setPolicy("web", web());
        Vek::EventLoop::runUntilIdle(20);
        std::function<void(size_t)> refuseAfter = [&](size_t answers) {
          if (answers == 0) return hardware->failNext({}, Operation::completeBatch, "busy");
          hardware->duringNext({}, Operation::completeBatch, [&, answers] { refuseAfter(answers - 1); });
        };
        if (refused) refuseAfter(answeredBefore);
        agent->wait(tenMinutes);
        if (refused) {
          EXPECT_THAT(hardware->calls().all(),
                      Contains(testing::AllOf(testing::Field(&Call::operation, Operation::completeBatch),
                                              testing::Field(&Call::error, "busy"))));
        }

        expectSafeStandsInFor("web", "busy");
        EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 443}).policy, "safe");

        // Once a programming of the new "web" succeeds, "safe" leaves.
        agent->setAcl("servers", {permit(tcp).toPort(8080)});
        agent->wait(tenMinutes);
        EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
        expectSafeGoneFromEthernet1();
      }
    }
  }
}

// A programming that leaves its option no table, made for an interface's request, is still the table's latest outcome:
// a refusal of an earlier programming of that table, whose operation ends after it, took nothing from the interfaces,
// and holds no later success of another table back. Here the addition of Ethernet3 programs both tables of "web", and
// its batch is refused; before the answer comes, Ethernet2's addition programs "web" again after "servers6" lost its
// rules, which deletes the IPv6 table, and the removal of Ethernet3 programs the IPv4 table once more. Both succeed,
// so "safe" leaves Ethernet1.
TEST_F(FallbackPromise, LeavesWhereAnEarlierRefusalEndsAfterAProgrammingThatLeftItsOptionNoTable) {
  // In this history the fault shows where the batches answer and the run's commit refuses the addition.
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    const Mode mode{.inPlace = inPlace, .batched = true, .batchCommit = true};
    SCOPED_TRACE(nameOf(mode, true));
    build(mode);
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {count()}}, {"https6", {count()}}}});
    agent->start();
    hardware->reprogramPolicyOnIntfChangeIs(true);
    hardware->batchAnswerIntervalIs(0.06);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();

    hardware->failNext({}, Operation::batchCommitPolicy, "busy");
    agent->apply("Ethernet3", {.primary = "web"});
    Vek::EventLoop::runUntilIdle(20);
    agent->apply("Ethernet2", {.primary = "web"});
    agent->setAcl("servers6", {}, Acl::AclType::ipv6);
    Vek::EventLoop::runUntilIdle(20);
    agent->apply("Ethernet3", {});
    agent->wait(tenMinutes);

    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), installedOk);
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
    EXPECT_TRUE(sm().intfFallbackPolicy().empty());
  }
}

// Two policies that are each other's fallback, where each interface's addition programs the policy again: "web" is the
// primary of Ethernet1 with the fallback "safe", and "safe" of Ethernet2 and Ethernet3 with the fallback "web". The
// switch refuses web's IPv4 rule, and the hardware every recreate of "web", so "safe" stands in on Ethernet1; a refused
// MPLS recreate leaves the table as it was, and the next programming makes it anew, which goes through. A rewrite of
// "safe" binds "web" as the fallback of Ethernet2, then of Ethernet3. The first binding makes web's MPLS table anew,
// and its commit puts it in front of "safe" on Ethernet1; its success, held back by the IPv4 refusal, may not bind
// "safe" again there, since "safe" is the primary of Ethernet2. The second recreates the table, and is refused, which
// leaves it in front, failed: that refusal must bind "safe" again in front of it.
TEST_F(FallbackPromise, StaysInFrontOfAPairsTableRefusedBehindAHeldSuccessThatDidNotBindItAgain) {
  std::vector<Mode> modes;
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    for (const bool async : {false, true}) modes.push_back({.inPlace = inPlace, .async = async});
  }
  for (const Mode& mode : modes) {
    SCOPED_TRACE(nameOf(mode, true));
    build(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    hardware->conditionalInPlaceUpdateIs(true);
    agent->setClassMap("labelled", {mpls()});
    agent->setPolicy("web", {{{"https", {count()}}, {"labelled", {count()}}}});
    agent->setPolicy("safe", {{{"all", {}, {inlineRules({permit()})}}, {"labelled", {}}}});
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "safe", .fallback = "web"});
    agent->apply("Ethernet3", {.primary = "safe", .fallback = "web"});
    ASSERT_TRUE(agent->settle());
    hardware->ttlSupportedIs(false);
    hardware->calls().inject(
        {.policy = "web", .operation = Operation::recreatePolicy, .error = "broken", .times = Fault::always});
    Rule ttlChecked = permit(tcp).toPort(443);
    ttlChecked.ip.ttlOper = Acl::TtlOper::eq;
    ttlChecked.ip.ttl = 5;
    agent->setAcl("servers", {ttlChecked});
    agent->setPolicy("web", {{{"https", {count()}}, {"labelled", {}}}});
    ASSERT_TRUE(agent->settle());
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::mpls), failed("broken"));

    hardware->failNext("safe", Operation::recreatePolicy, "busy");
    agent->setPolicy("safe", {{{"all", {}, {inlineRules({permit(tcp)})}}, {"labelled", {count()}}}});
    agent->wait(tenMinutes);

    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::mpls), failed("broken"));
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::mpls).policy, "safe");
    EXPECT_EQ(agent->installed("safe", "Ethernet1", Option::mpls), installedOk);
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.etherType = Packet::mplsEtherType}).policy, "safe");
  }
}

// An interface's own binding that a refused commit dropped reads failed until a programming carried out after it binds
// the interface again. A programming that makes the table anew binds every interface that the policy names, so the
// refusal, which its update type may end only after that programming's success, does not take the interface's status
// back to failed. Here the refused answer carries the interface's move back into the default VRF and a rewrite, and the
// next rewrite, which makes the table anew, succeeds; the fallback that the refusal calls in has no IPv4 table, and its
// bindings keep the interface's update type open.
TEST_F(FallbackPromise, ARefusedBindingGivesWayToALaterProgrammingThatMakesTheTableAnew) {
  for (const auto& [mode, late] : batchModes({InPlace::no, InPlace::byClass, InPlace::byRule}, lateAnswers)) {
    SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode), late));
    AgentOptions options;
    options.mapType = PolicyMap::MapType::pbr;
    options.resolveNexthops = true;
    build(mode, options);
    hardware->batchAnswerIntervalIs(0.04);
    hardware->ttlSupportedIs(false);
    Rule ttlChecked = permit();
    ttlChecked.ip.ttlOper = Acl::TtlOper::eq;
    ttlChecked.ip.ttl = 5;
    agent->setPolicy(
        "safe", {{{"all", {}, {inlineRules({ttlChecked})}}, {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}});
    agent->setPolicy("web", {{{"https", {setNexthop({"10.0.0.1"})}}}});
    agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"});
    agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"}, "red");
    agent->setRouted("Ethernet1", "red");
    agent->setRouted("Ethernet2");
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web"});
    ASSERT_TRUE(agent->settle());

    hardware->failNext({}, late, "busy");
    agent->setRouted("Ethernet1");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->wait(0.1);
    agent->setAcl("servers", {permit(tcp).toPort(9443)});
    agent->wait(tenMinutes);

    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");
    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), installedOk);
  }
}

// An interface that moves into another VRF keeps its primary: its binding is taken off in the VRF that it leaves and
// made again in the new one. Where interface changes reprogram the policy and the interface is the table's last, the
// removal deletes the table and the addition makes it again; where the hardware refuses that programming, at once or
// with its answer, the interface meets no working table of its primary, and its fallback stands in.
TEST_F(FallbackPromise, StandsInWhereTheTableMadeAgainForAnInterfaceMovedAloneIntoAnotherVrfIsRefused) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    std::vector<Operation> refusals = {Operation::createPolicy, Operation::commitPolicy};
    std::ranges::copy(lateAnswers(mode), std::back_inserter(refusals));
    for (const Operation refusal : refusals) {
      SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode, true), refusal));
      buildRoutingWithoutActionUpdates(mode);
      hardware->reprogramPolicyOnIntfChangeIs(true);
      agent->setRouted("Ethernet1");
      agent->start();
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->settle();
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");

      const bool ofWeb = refusal == Operation::createPolicy || refusal == Operation::commitPolicy;
      hardware->failNext(ofWeb ? "web" : "", refusal, "busy");
      agent->replaceIpStatus("Ethernet1", "red", true, true);
      agent->wait(tenMinutes);

      expectSafeStandsInForWebsIpv4("busy");
    }
  }
}

// A refusal of a table holds in the fallbacks that it called in, and holds back the successes of the policy's other
// tables, until a success of its own table ends it. Where the hardware takes the delete of the refused table, which
// the removal of its last binding makes, no such success will come: the delete ends the hold. Here web's IPv6 table is
// refused, so "safe" stands in on Ethernet1. Routing goes off in the VRF of Ethernet1's IPv6 status, which takes the
// interface off web's IPv6 table and deletes it, and leaves it on the IPv4 one, so that nothing programs the IPv6 table
// again. A success of web's IPv4 table must then take "safe" off.
TEST_F(FallbackPromise, LeavesWhereThePrimarysRefusedTableWasDeletedWithItsLastBinding) {
  for (const bool reprograms : {false, true}) {
    for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
      SCOPED_TRACE(nameOf(mode, reprograms));
      buildWebWithBothTables(mode, reprograms);
      agent->setRouted("Ethernet1");
      agent->replaceIpStatus("Ethernet1", "red", false, true);
      agent->start();
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      ASSERT_TRUE(agent->settle());
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv6).policy, "web");

      hardware->failNext("web", Operation::commitPolicy, "busy");
      agent->setAcl("servers6", {permit(tcp).toPort(8443)}, Acl::AclType::ipv6);
      ASSERT_TRUE(agent->settle());
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv6).policy, "safe");

      agent->setRouting("red", false);
      ASSERT_TRUE(agent->settle());
      agent->setAcl("servers", {permit(tcp).toPort(8443)});
      agent->wait(tenMinutes);

      EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), installedOk);
      expectSafeGoneFromEthernet1();
    }
  }
}

// An interface's binding to one of its primary's tables that the hardware refuses calls the fallback in, and holds the
// review until a binding of the interface to that table is made. Where the interface then leaves that table, as where
// it stops routing that table's traffic, it meets no table that failed: the primary's other table works, and the
// fallback leaves.
TEST_F(FallbackPromise, LeavesWhereTheInterfaceLeavesTheTableWhoseBindingWasRefused) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    buildWebWithBothTables(mode, false);
    agent->setRouted("Ethernet1");
    agent->setRouted("Ethernet2");
    agent->start();
    // Ethernet2 keeps web's tables made, so that Ethernet1's bindings are calls of their own.
    agent->apply("Ethernet2", {.primary = "web"});
    ASSERT_TRUE(agent->settle());

    hardware->failNext("web", Operation::addIntfToPolicy, "busy");
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    ASSERT_TRUE(agent->settle());
    const auto refused = std::ranges::find_if(hardware->calls().all(), [](const Call& call) {
      return call.operation == Operation::addIntfToPolicy && call.policy == "web" && !call.error.empty();
    });
    ASSERT_NE(refused, hardware->calls().all().end());
    const ClassMapMatchOption option = *refused->option;
    ASSERT_EQ(hardware->frontOn("Ethernet1", option).policy, "safe") << option;

    // The refused table's family moves into a VRF that routes nothing, with nothing heard in between.
    agent->replaceIpStatus("Ethernet1", "red", option == Option::ipv4, option == Option::ipv6);
    agent->setRouting("red", false);
    agent->wait(tenMinutes);

    EXPECT_EQ(hardware->frontOn("Ethernet1", option).policy, "") << option;
    const ClassMapMatchOption other = option == Option::ipv4 ? Option::ipv6 : Option::ipv4;
    EXPECT_EQ(hardware->frontOn("Ethernet1", other).policy, "web") << other;
    EXPECT_EQ(agent->installed("web", "Ethernet1", other), installedOk);
    expectSafeGoneFromEthernet1();
  }
}

/// A change of "web" that the hardware may refuse: a change of the policy, of a list that it uses, or, where interface
/// changes reprogram the policy (`reprogramsOnly`), Ethernet2's removal, which takes the primary's table away as a
/// refused rewrite does.
struct ChangeOfWeb {
  const char* name;
  std::function<void(Sim::Agent&)> change;
  bool reprogramsOnly = false;
};

/// The refusals of a programming of "web" in each way of updating: at its commit, or where it begins on the table.
std::vector<Operation> refusedCallsOf(const Mode& mode) {
  return {Operation::commitPolicy,
          mode.inPlace == InPlace::no ? Operation::recreatePolicy : Operation::initInPlaceUpdate};
}

/// Runs `refuse` in every way of updating, with and without reprogramming on interface changes, for each refusal of a
/// programming of "web" and each change that `cases` lists.
void forEachRefusedChangeOfWeb(std::span<const ChangeOfWeb> cases,
                               const std::function<void(const Mode&, bool, Operation, const ChangeOfWeb&)>& refuse) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    for (const bool reprograms : {false, true}) {
      for (const Operation refused : refusedCallsOf(mode)) {
        for (const ChangeOfWeb& each : cases) {
          if (each.reprogramsOnly && !reprograms) continue;
          SCOPED_TRACE(fmt::format("{}: {} refused for {}", nameOf(mode, reprograms), refused, each.name));
          refuse(mode, reprograms, refused, each);
        }
      }
    }
  }
}

// A fallback that is made only after its primary's programming was refused stands in once it is made, whatever change
// the refused programming was made for and whatever the refusal left of the table, in every way of updating.
TEST_F(FallbackPromise, MadeAfterItsPrimarysProgrammingWasRefusedStandsInWhateverChangeWasRefused) {
  const ChangeOfWeb cases[] = {
      {"the policy's change",
       [](Sim::Agent& agent) {
         agent.setPolicy("web", {{{"https", {count(), police()}}}});
       }},
      {"a list's change", [](Sim::Agent& agent) { agent.setAcl("servers", {permit(tcp).toPort(8443)}); }},
      {"another interface's removal", [](Sim::Agent& agent) { agent.apply("Ethernet2", {}); }, true},
  };
  forEachRefusedChangeOfWeb(cases, [&](const Mode& mode, bool reprograms, Operation refused, const ChangeOfWeb& each) {
    build(mode);
    agent->deletePolicy("safe");
    agent->start();
    hardware->reprogramPolicyOnIntfChangeIs(reprograms);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web"});
    ASSERT_TRUE(agent->settle());
    ASSERT_EQ(agent->installed("web", "Ethernet1"), installedOk);

    hardware->failNext("web", refused, "table full");
    each.change(*agent);
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));

    agent->setPolicy("safe", {{{"all", {}, {inlineRules({permit()})}}}});
    agent->wait(tenMinutes);

    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
  });
}

// Likewise a fallback that the interface is given only after its primary's programming was refused stands in once it
// is configured: the interface has a fallback that exists, and meets no working table of its primary. The configuration
// is answered by the fallback's programming, not as one that programs nothing.
TEST_F(FallbackPromise, ConfiguredAfterItsPrimarysProgrammingWasRefusedStandsIn) {
  const ChangeOfWeb cases[] = {
      {"the policy's change",
       [](Sim::Agent& agent) {
         agent.setPolicy("web", {{{"https", {count()}}, {"http", {}, {inlineRules({permit(tcp).toPort(80)})}}}});
       }},
      {"a list's change", [](Sim::Agent& agent) { agent.setAcl("servers", {permit(tcp).toPort(8443)}); }},
      {"another interface's removal", [](Sim::Agent& agent) { agent.apply("Ethernet2", {}); }, true},
  };
  forEachRefusedChangeOfWeb(cases, [&](const Mode& mode, bool reprograms, Operation refused, const ChangeOfWeb& each) {
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(reprograms);
    agent->apply("Ethernet1", {.primary = "web"});
    agent->apply("Ethernet2", {.primary = "web"});
    agent->apply("Ethernet4", {.primary = "safe"});
    ASSERT_TRUE(agent->settle());

    hardware->failNext("web", refused, "table full");
    each.change(*agent);
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));

    const auto question = agent->ask(PolicyUpdateReason::intf, "Ethernet1");
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    ASSERT_TRUE(agent->settle());
    // Answered by the fallback's programming, as a configuration that replaces a standing fallback is.
    EXPECT_EQ(agent->status->result(question).progress, OperationProgress::succeeded);
    agent->wait(tenMinutes);

    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
  });
}

// An interface bound to a primary whose last programming failed meets no table of it where bindings are separate calls:
// the binding is refused for that failure. Where the interface has a fallback, the fallback stands in, whether the
// interface is bound anew or moves to that primary from another.
TEST_F(FallbackPromise, StandsInWhereTheBindingToAFailedPrimaryIsRefusedForItsFailure) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    for (const bool reprograms : {false, true}) {
      for (const bool moves : {false, true}) {
        SCOPED_TRACE(fmt::format("{}: {}", nameOf(mode, reprograms), moves ? "moved from web" : "bound anew"));
        start(mode);
        hardware->reprogramPolicyOnIntfChangeIs(reprograms);
        agent->setPolicy("other", {{{"https", {count()}}, {"http", {}, {inlineRules({permit(tcp).toPort(80)})}}}});
        agent->apply("Ethernet3", {.primary = "other"});
        if (moves) agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
        ASSERT_TRUE(agent->settle());

        hardware->failNext("other", Operation::commitPolicy, "table full");
        agent->setAcl("servers", {permit(tcp).toPort(8443)});
        agent->wait(tenMinutes);
        ASSERT_EQ(agent->installed("other", "Ethernet3"), failed("table full"));

        agent->apply("Ethernet1", {.primary = "other", .fallback = "safe"});
        agent->wait(tenMinutes);

        if (agent->installed("other", "Ethernet1") == installedOk) continue;  // programmed anew for the binding
        EXPECT_EQ(agent->installed("other", "Ethernet1"), failed("table full"));
        EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
        EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
      }
    }
  }
}

// The limit that keeps a pair of policies from binding each other keeps out a fallback whose own last programming
// failed only where binding it could bind the refused policy in turn. An interface that names the fallback as its
// primary and the refused policy as its fallback, but that the hardware lacks, is bound to neither: no refusal of the
// fallback reaches it, so the fallback stands in for the refused primary as it does without that interface.
TEST_F(FallbackPromise, WhoseOwnLastProgrammingFailedStandsInWhereOnlyAnAbsentInterfaceLeadsBackToThePrimary) {
  for (const Mode& mode : rewrites) {
    for (const bool withAbsentPair : {false, true}) {
      SCOPED_TRACE(fmt::format("{}{}", nameOf(mode, true), withAbsentPair ? ", Ethernet9 leads back" : ""));
      start(mode);
      hardware->reprogramPolicyOnIntfChangeIs(true);
      hardware->absentIntfIs("Ethernet9");
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      agent->apply("Ethernet2", {.primary = "web"});
      agent->apply("Ethernet4", {.primary = "safe"});
      if (withAbsentPair) agent->apply("Ethernet9", {.primary = "safe", .fallback = "web"});
      ASSERT_TRUE(agent->settle());
      ASSERT_EQ(agent->installed("web", "Ethernet1"), installedOk);

      // The last programming of "safe" fails, for a fault that has passed.
      hardware->failNext("safe", Operation::commitPolicy, "busy");
      agent->setPolicy("safe", {{{"all", {police()}, {inlineRules({permit()})}}}});
      agent->wait(tenMinutes);
      ASSERT_EQ(agent->installed("safe", "Ethernet4"), failed("busy"));

      // Ethernet2's removal programs "web" again, and the hardware refuses its commit: Ethernet1 meets no table of it.
      hardware->failNext("web", Operation::commitPolicy, "table full");
      agent->apply("Ethernet2", {});
      agent->wait(tenMinutes);

      EXPECT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));
      EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
      EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
    }
  }
}

// Where bindings are separate calls, a change of the fallback behaviour takes the interface's binding off and makes it
// again. Where the hardware refuses the binding made again, the interface, which met the primary's table before, meets
// none of it: the fallback stands in, as it does where that binding is refused for the failure of the table.
TEST_F(FallbackPromise, StandsInWhereTheHardwareRefusesABindingMadeAgainForTheFallbackBehaviour) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    start(mode);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web"});
    ASSERT_TRUE(agent->settle());
    ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");

    hardware->failNext("web", Operation::addIntfToPolicy, "busy");
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe", .behavior = FallbackBehavior::behaviorA});
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet1"), failed("busy"));
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
  }
}

// Where bindings are separate calls, a refused binding is the interface's programming of its primary's table, and a
// fallback that comes to exist for the interface after it, configured or made, is owed there as after a refused
// programming: the interface meets none of the primary's tables. So it is where the policy was bound as the interface's
// fallback when its binding was refused, and is its primary now.
TEST_F(FallbackPromise, ComingToExistAfterItsPrimarysBindingWasRefusedStandsIn) {
  struct Case {
    const char* name;
    Selto::String fallback;
    std::function<void()> before;
    std::function<void()> after;
  };
  const Case cases[] = {
      {"configured after", "safe", [&] { agent->apply("Ethernet2", {.primary = "web"}); },
       [&] { agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"}); }},
      {"made after", "spare", [&] { agent->apply("Ethernet2", {.primary = "web", .fallback = "spare"}); },
       [&] {
         agent->setPolicy("spare", {{{"all", {}, {inlineRules({permit()})}}}});
       }},
      // The binding refused while the policy stood in as the fallback stays the interface's binding to it.
      {"bound as the fallback, then made the primary", "safe",
       [&] { agent->apply("Ethernet2", {.primary = "absent", .fallback = "web"}); },
       [&] { agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"}); }},
  };
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    for (const Case& each : cases) {
      SCOPED_TRACE(fmt::format("{}: {}", nameOf(mode), each.name));
      start(mode);
      agent->apply("Ethernet1", {.primary = "web"});
      ASSERT_TRUE(agent->settle());
      hardware->failNext("web", Operation::addIntfToPolicy, "busy");
      each.before();
      agent->wait(tenMinutes);
      ASSERT_EQ(agent->installed("web", "Ethernet2"), failed("busy"));

      each.after();
      agent->wait(tenMinutes);

      EXPECT_EQ(hardware->lookUp("Ethernet2", {.proto = udp}).policy, each.fallback);
      EXPECT_EQ(agent->installed(each.fallback, "Ethernet2"), installedOk);
      EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
    }
  }
}

// A fallback stands in for good where the interface's primary is taken off, or names a policy that does not exist.
// The records of the old primary's refused binding go with it: a later programming of its table closes no review,
// though a success that came while the refusal stood held its close back.
TEST_F(FallbackPromise, StaysWhereThePrimaryWhoseBindingWasRefusedIsNoLongerThere) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    for (const Selto::String primary : {"", "absent"}) {
      SCOPED_TRACE(fmt::format("{}, primary '{}'", nameOf(mode), primary));
      start(mode);
      agent->apply("Ethernet1", {.primary = "web"});
      ASSERT_TRUE(agent->settle());
      hardware->failNext("web", Operation::addIntfToPolicy, "busy");
      agent->setAcl("servers", {permit(tcp).toPort(8443)});
      agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"});
      // Merged into the rewrite, which is carried out before the binding and succeeds after it.
      agent->setAcl("servers", {permit(tcp).toPort(8444)});
      agent->wait(tenMinutes);
      ASSERT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "safe");

      agent->apply("Ethernet2", {.primary = primary, .fallback = "safe"});
      agent->wait(tenMinutes);
      // Ethernet1's binding makes the table again, after the refused binding.
      agent->apply("Ethernet1", {});
      agent->wait(tenMinutes);
      agent->apply("Ethernet1", {.primary = "web"});
      agent->wait(tenMinutes);

      EXPECT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "safe");
      EXPECT_EQ(agent->installed("safe", "Ethernet2"), installedOk);
    }
  }
}

// Where bindings are separate calls, a refused binding speaks for the interface only while it is bound there: once the
// interface is taken off the primary, its next binding speaks for itself. Bound again with a fallback, to a primary
// that has since been made anew without the refused table, the interface meets a table that works, and the fallback
// stays out.
TEST_F(FallbackPromise, IsOwedNothingByARefusedBindingThatTheInterfaceWasTakenOffSince) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    ASSERT_NO_FATAL_FAILURE(refuseWebsIpv6TableOn(mode, "Ethernet3"));

    // Ethernet1's binding to the failed IPv6 table is refused; then both interfaces leave "web", which deletes its
    // tables, and "web" loses its IPv6 class.
    agent->apply("Ethernet1", {.primary = "web"});
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("table full"));
    agent->apply("Ethernet1", {});
    agent->apply("Ethernet3", {});
    agent->wait(tenMinutes);
    agent->setPolicy("web", web());
    agent->wait(tenMinutes);

    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->wait(tenMinutes);

    EXPECT_EQ(sm().commonData()->reviewIntfFallbackPolicy("Ethernet1"), 0U);
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), installedOk);
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");
  }
}

// The fallback that a refused binding called in goes once the interface meets its primary's table again: where the
// binding is made again and succeeds, or a rewrite of the primary, which binds the interface with its others, does.
TEST_F(FallbackPromise, LeavesOnceTheRefusedBindingIsMadeOrItsPrimaryIsRewritten) {
  struct Case {
    const char* name;
    Selto::String primary;
    std::function<void()> refuse;
    std::function<void()> mend;
  };
  const auto bindWithBehaviour = [&](FallbackBehavior behavior) {
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe", .behavior = behavior});
  };
  // The hardware refuses the binding that a change of the fallback behaviour makes again.
  const auto refuseTheBindingMadeAgain = [&] {
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web"});
    ASSERT_TRUE(agent->settle());
    hardware->failNext("web", Operation::addIntfToPolicy, "busy");
    bindWithBehaviour(FallbackBehavior::behaviorA);
  };
  const Case cases[] = {
      {"refused by the hardware, made again", "web", refuseTheBindingMadeAgain,
       [&] { bindWithBehaviour(FallbackBehavior::behaviorB); }},
      {"refused by the hardware, then a rewrite", "web", refuseTheBindingMadeAgain,
       [&] { agent->setAcl("servers", {permit(tcp).toPort(8443)}); }},
      {"refused for the table's failure, then a rewrite", "other",
       [&] {
         agent->setPolicy("other", {{{"https", {count()}}, {"http", {}, {inlineRules({permit(tcp).toPort(80)})}}}});
         agent->apply("Ethernet3", {.primary = "other"});
         ASSERT_TRUE(agent->settle());
         hardware->failNext("other", Operation::commitPolicy, "table full");
         agent->setAcl("servers", {permit(tcp).toPort(8443)});
         agent->wait(tenMinutes);
         agent->apply("Ethernet1", {.primary = "other", .fallback = "safe"});
       },
       [&] { agent->setAcl("servers", {permit(tcp).toPort(8444)}); }},
  };
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    for (const Case& each : cases) {
      SCOPED_TRACE(fmt::format("{}: {}", nameOf(mode), each.name));
      start(mode);
      each.refuse();
      agent->wait(tenMinutes);
      if (agent->installed(each.primary, "Ethernet1") == installedOk) continue;  // programmed anew for the binding
      ASSERT_EQ(agent->installed("safe", "Ethernet1"), installedOk);

      each.mend();
      agent->wait(tenMinutes);

      EXPECT_EQ(sm().commonData()->reviewIntfFallbackPolicy("Ethernet1"), 0U);
      EXPECT_EQ(sm().intfFallbackPolicy("Ethernet1"), "");
      EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre(each.primary));
      EXPECT_EQ(agent->installed(each.primary, "Ethernet1"), installedOk);
      EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, each.primary);
    }
  }
}

// A rewrite that programs each table of the primary after an interface's bindings to them were refused binds the
// interface with the policy's others, whichever of its successes comes last: where the first table's success is held
// back by the earlier refusal of the second, the second's success ends that interface's review too.
TEST_F(FallbackPromise, LeavesWhereARewriteOfEveryTableFollowsTheRefusedBindingsThoughOneSuccessWasHeldBack) {
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode));
    buildTwoTables(mode, bothTablesPermitAll);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    ASSERT_TRUE(agent->settle());

    hardware->failAlways("web", Operation::commitPolicy, "table full");
    agent->setPolicy("web", {{{"https", {count(), police()}}, {"https6", {count(), police()}}}});
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("table full"));

    // Ethernet2's bindings, refused for the tables' failure, are carried out after the rewrite began and before it
    // programs the tables.
    hardware->heal();
    agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"});
    agent->setPolicy("web", {{{"https", {count()}}, {"https6", {count()}}}});
    agent->wait(tenMinutes);

    for (const Ovnet::IntfId intf : {"Ethernet1", "Ethernet2"}) {
      SCOPED_TRACE(intf.stringValue());
      EXPECT_EQ(sm().commonData()->reviewIntfFallbackPolicy(intf), 0U);
      EXPECT_THAT(policiesOn(intf), ElementsAre("web"));
      EXPECT_EQ(agent->installed("web", intf, Option::ipv4), installedOk);
      EXPECT_EQ(hardware->frontOn(intf, Option::ipv6).policy, "web");
    }
  }
}

// A refused binding holds only its own interface's review: a rewrite of the primary that binds the interface with its
// others ends that review once it succeeds, though another interface's binding to the primary, refused after the
// rewrite was carried out and before its answer, keeps that other interface's fallback in.
TEST_F(FallbackPromise, LeavesWhereARewriteBindsTheInterfaceThoughAnotherInterfacesBindingIsRefusedBeforeItsAnswer) {
  for (const Mode& mode : rewrites) {
    SCOPED_TRACE(nameOf(mode));
    start(mode);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet3", {.primary = "web"});
    ASSERT_TRUE(agent->settle());
    hardware->failNext("web", Operation::addIntfToPolicy, "busy");
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe", .behavior = FallbackBehavior::behaviorA});
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("safe", "Ethernet1"), installedOk);

    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    hardware->failAlways("web", Operation::addIntfToPolicy, "broken");
    agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"});
    agent->wait(tenMinutes);

    ASSERT_THAT(policiesOn("Ethernet1"), Contains("web"));
    EXPECT_EQ(sm().commonData()->reviewIntfFallbackPolicy("Ethernet1"), 0U);
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
    EXPECT_EQ(agent->installed("safe", "Ethernet2"), installedOk);
  }
}

// A refused binding of an interface to one table of its primary holds the review that called its fallback in, against
// the success of a programming of another table: a rewrite that makes that table anew commits it with the interface in
// front of the fallback, which must be bound again over it while the review stays open.
TEST_F(FallbackPromise, StaysInFrontOfATableMadeAnewWhileAnotherTablesRefusedBindingHoldsTheReview) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    buildRoutingWithoutActionUpdates(mode);
    for (const char* intf : {"Ethernet1", "Ethernet3"}) agent->setRouted(intf);
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {setNexthop({"10.0.0.1"})}}, {"https6", {count()}}}});
    agent->setPolicy("safe", bothTablesPermitAll);
    agent->forwarding.setRoute("10.0.0.1", {7, "Ethernet7"});
    agent->start();
    agent->apply("Ethernet3", {.primary = "web"});
    ASSERT_TRUE(agent->settle());

    // Ethernet1's binding to the IPv4 table goes through; that to the IPv6 table is refused.
    hardware->duringNext("web", Operation::addIntfToPolicy,
                         [&] { hardware->failNext("web", Operation::addIntfToPolicy, "busy"); });
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("busy"));
    ASSERT_EQ(agent->installed("safe", "Ethernet1"), installedOk);

    // The nexthop's new route rewrites the IPv4 table alone.
    agent->forwarding.setRoute("10.0.0.1", {8, "Ethernet8"});
    agent->wait(tenMinutes);

    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("busy"));
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");
  }
}

// A fallback that stands in does so for every table of the primary that the interface meets: where the interface
// gains an address family while it stands in, and the primary's programming of that table for it is refused, the
// fallback carries that family's packets too.
TEST_F(FallbackPromise, StandsInForATableThatTheInterfaceGainsWhileItStandsIn) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    AgentOptions options;
    options.mapType = PolicyMap::MapType::pbr;
    options.allowL2Intf = false;
    build(mode, options);
    agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
    agent->setClassMap("https6", {ipv6("servers6")});
    agent->setPolicy("web", {{{"https", {count()}}, {"https6", {count()}}}});
    agent->setPolicy("safe",
                     {{{"all", {}, {inlineRules({permit()})}}, {"all6", {}, {inlineRules({permit()}, Option::ipv6)}}}});
    agent->replaceIpStatus("Ethernet1", "default", true, false);
    agent->replaceIpStatus("Ethernet3", "default", true, false);
    agent->start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet3", {.primary = "web"});
    ASSERT_TRUE(agent->settle());
    hardware->failNext("web", Operation::commitPolicy, "table full");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("safe", "Ethernet1", Option::ipv4), installedOk);
    hardware->failNext("web", Operation::commitPolicy, "table full");
    agent->replaceIpStatus("Ethernet1", "default", true, true);
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("table full"));
    EXPECT_EQ(agent->installed("safe", "Ethernet1", Option::ipv6), installedOk);
    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv6).policy, "safe");
  }
}

// A refused binding is owed a fallback only while the interface stays on the table: once the interface is taken off it,
// its next binding's outcome speaks for it. So a fallback configured where the interface comes back to the policy does
// not stand in beside a primary that carries it, though the table whose binding was refused has no rules any more,
// so that nothing binds the interface to it again.
TEST_F(FallbackPromise, OwesNothingForARefusedBindingOnceTheInterfaceWasTakenOffTheTable) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    buildTwoTables(mode, bothTablesPermitAll);
    agent->apply("Ethernet1", {.primary = "web"});
    ASSERT_TRUE(agent->settle());
    // The binding of the IPv6 table, which comes after that of the IPv4 one.
    hardware->calls().inject({.policy = "web", .operation = Operation::addIntfToPolicy, .error = "busy", .after = 1});
    agent->apply("Ethernet2", {.primary = "web"});
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", "Ethernet2", Option::ipv6), failed("busy"));
    agent->apply("Ethernet2", {});
    agent->apply("Ethernet1", {});
    agent->wait(tenMinutes);
    bindEthernet2AgainToWebWithoutItsIpv6Class();
  }
}

// A removal ends the interface's refused binding where it is carried out after it, whenever it was asked for: an
// addition asked for first and refused for the failure of the table's last programming is carried out behind the
// removal's request, and the removal after it. So a fallback configured where the interface comes back to the policy
// stays out beside a primary that carries it.
TEST_F(FallbackPromise, OwesNothingForABindingRefusedAfterItsRemovalWasAskedFor) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    ASSERT_NO_FATAL_FAILURE(refuseWebsIpv6TableOn(mode, "Ethernet1"));

    // Ethernet2's removal is asked for before its addition, refused for the IPv6 table's failure, is carried out.
    agent->apply("Ethernet2", {.primary = "web"});
    agent->apply("Ethernet2", {});
    agent->wait(tenMinutes);
    agent->apply("Ethernet1", {});
    agent->wait(tenMinutes);
    bindEthernet2AgainToWebWithoutItsIpv6Class();
  }
}

// A refused binding speaks for its interface only while no programming of its table carried out after it has
// succeeded: that programming binds the interface with the policy's others. Where batches are answered one at a time,
// the hardware's refusal of a binding is read only with the last answer of the interface's requests, which may come
// after the interface has left, come back to a failed table with a fallback, and been bound by such a programming.
TEST_F(FallbackPromise, StaysOutWhereABindingsRefusalIsReadAfterALaterProgrammingOfTheTableSucceeded) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    if (!mode.batched) continue;
    SCOPED_TRACE(nameOf(mode));
    // Each binding of Ethernet1 in "red" rewrites "web" for the nexthop that it sets there; the nexthop is not
    // resolved in "red", so no resolution rewrites it again.
    bindWebThroughANexthop(mode, false);
    agent->apply("Ethernet1", {});
    agent->settle();
    hardware->batchAnswerIntervalIs(1);

    // The hardware refuses the batch of Ethernet1's binding, answered after everything that follows.
    hardware->failNextBatch("busy");
    agent->apply("Ethernet1", {.primary = "web"});
    Vek::EventLoop::runUntilIdle(20);
    // Ethernet1 leaves "red", and the hardware refuses the rewrite that follows.
    hardware->failNext("web", Operation::commitPolicy, "table full");
    agent->apply("Ethernet1", {});
    Vek::EventLoop::runUntilIdle(20);
    // Back with the fallback "safe": its binding is refused at once for the table's failure, which calls "safe" in,
    // and the rewrite that the binding queues, ahead of the fallback's requests, binds it and succeeds. The first
    // binding's refusal is read only after that success, with the answer of the fallback's requests. Look once every
    // batch is answered, before the unresolved nexthop's timeout rewrites "web" again, which would bind it anew.
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->wait(30);
    ASSERT_THAT(hardware->unansweredBatches(), IsEmpty());

    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
    EXPECT_EQ(sm().commonData()->reviewIntfFallbackPolicy("Ethernet1"), 0U);
    EXPECT_TRUE(sm().intfFallbackPolicy().empty());
  }
}

// A refused binding holds its interface's review against every close but that of a programming of its table carried
// out after it, which binds the interface with the policy's others, or leaves the option no table to meet. Where
// batches are answered, an interface that leaves the primary and comes back before the answers is owed the fallback
// by its binding refused before, and its removal, answered once it is bound again, no longer speaks for it. Its
// addition's programming of the other table succeeds, but the refusal holds that close back; the programming of the
// refused table, whose rules the primary lost meanwhile, then succeeds and deletes it: the fallback goes.
TEST_F(FallbackPromise, LeavesWhereTheSuccessThatOvertakesAHeldRefusedBindingLeavesNoTable) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    if (!mode.batched) continue;
    SCOPED_TRACE(nameOf(mode));
    ASSERT_NO_FATAL_FAILURE(refuseWebsIpv6TableOn(mode, "Ethernet3"));
    // Ethernet1's binding to the failed IPv6 table is refused.
    agent->apply("Ethernet1", {.primary = "web"});
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6), failed("table full"));

    // Both interfaces leave "web", which deletes its tables, "web" loses its IPv6 class, and Ethernet1 comes back with
    // the fallback "safe", all before any answer.
    hardware->holdResults();
    agent->apply("Ethernet3", {});
    Vek::EventLoop::runUntilIdle(20);
    agent->apply("Ethernet1", {});
    Vek::EventLoop::runUntilIdle(20);
    agent->setPolicy("web", web());
    Vek::EventLoop::runUntilIdle(20);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    Vek::EventLoop::runUntilIdle(20);
    hardware->releaseResults();
    agent->wait(tenMinutes);

    EXPECT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "web");
    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), installedOk);
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
    EXPECT_EQ(sm().commonData()->reviewIntfFallbackPolicy("Ethernet1"), 0U);
    EXPECT_TRUE(sm().intfFallbackPolicy().empty());
  }
}

// Where interface changes reprogram the policy, an interface's removal is a commit without it. The hardware that
// refuses that commit, after an update in place, keeps the old rules bound where they were, the interface among them,
// though the removal is read only once the batches of its other tables are answered. A rewrite of the table made
// meanwhile, when the interface comes back with a fallback, takes that table away, and its refusal must call the
// fallback in there, as it does where the removal is read at once.
TEST_F(FallbackPromise, StandsInWhereARewriteTakesTheTableThatARefusedRemovalLeftTheInterface) {
  for (const InPlace inPlace : {InPlace::byClass, InPlace::byRule}) {
    const Mode mode{.inPlace = inPlace, .batched = true};
    SCOPED_TRACE(nameOf(mode, true));
    buildTwoTables(mode, bothTablesPermitAll, true);
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();
    hardware->batchAnswerIntervalIs(0.06);

    // The IPv4 table's commit without Ethernet2 is refused; the IPv6 table's is still unanswered.
    hardware->failNextBatch("busy");
    agent->apply("Ethernet2", {});
    agent->wait(0.07);
    ASSERT_THAT(hardware->unansweredBatches(), Not(IsEmpty()));
    EXPECT_EQ(hardware->frontOn("Ethernet2", Option::ipv4).policy, "web");

    // The refused commit left "web" not fully programmed, so the addition's programming rewrites it in full.
    hardware->failNext("web", Operation::createPolicy, "table full");
    agent->apply("Ethernet2", {.primary = "web", .fallback = "safe"});
    agent->wait(tenMinutes);

    expectSafeStandsInForWebsIpv4("table full", "Ethernet2");
  }
}

// A rewrite in full carried out after an interface's binding makes the table anew and binds the interface with the
// rest: the binding's refusal, read when the interface's update type ends, gives way to it. So it does where the
// rewrite, whose own answer is a success, finishes with the outcome of an update in place carried out before that
// answer. Here the hardware refuses the binding's batch; the fallback that the rewrite calls in is taken off the
// interface after the update in place, and those requests hold the interface's update type open past both answers.
TEST_F(FallbackPromise, ARefusedBindingGivesWayToARewriteThatFinishesWithALaterUpdateInPlace) {
  for (const InPlace inPlace : {InPlace::byClass, InPlace::byRule}) {
    for (const bool batchCommit : {false, true}) {
      const Mode mode{.inPlace = inPlace, .batched = true, .batchCommit = batchCommit};
      SCOPED_TRACE(nameOf(mode));
      start(mode);
      hardware->conditionalInPlaceUpdateIs(true);
      agent->apply("Ethernet2", {.primary = "web"});
      ASSERT_TRUE(agent->settle());
      hardware->batchAnswerIntervalIs(1);
      hardware->calls().clear();

      hardware->holdResults();
      hardware->failNextBatch("busy");
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      Vek::EventLoop::runUntilIdle(20);
      // A rule replaced, which the hardware cannot update in place: a rewrite in full.
      agent->setAcl("servers", {permit(tcp).toPort(8443)});
      Vek::EventLoop::runUntilIdle(20);
      // A class added after the others: an update in place.
      agent->setPolicy("web", {{{"https", {count()}}, {"udp", {count()}, {inlineRules({permit(udp)})}}}});
      Vek::EventLoop::runUntilIdle(20);
      agent->apply("Ethernet1", {.primary = "web"});
      Vek::EventLoop::runUntilIdle(20);
      ASSERT_THAT(hardware->calls().texts(
                      {Operation::addIntfToPolicy, Operation::recreatePolicy, Operation::initInPlaceUpdate}),
                  ElementsAre("addIntfToPolicy web ipv4 Ethernet1", "recreatePolicy web ipv4",
                              "addIntfToPolicy safe ipv4 Ethernet1", "initInPlaceUpdate web ipv4"));
      expectWebBoundAndWorkingOnEthernet1OnceAnswered();
    }
  }
}

// An update in place carried out after an interface's binding commits the table with every interface that the policy
// names, the refused one too, as a rewrite in full does: the binding's refusal, read when the interface's update type
// ends, gives way to the update's success. Here the hardware refuses the binding's batch or the commit that carries it;
// the fallback that the update calls in is taken off the interface after it, and those requests hold the interface's
// update type open past the update's answer.
TEST_F(FallbackPromise, ARefusedBindingGivesWayToALaterUpdateInPlace) {
  // Where batches are answered, the refusal is read with the answer, after the update has been carried out.
  const auto answered = [](const Mode& mode) { return mode.batched ? lateAnswers(mode) : std::vector<Operation>(); };
  for (const auto& [mode, late] : batchModes({InPlace::byClass, InPlace::byRule}, answered)) {
    SCOPED_TRACE(fmt::format("{}, refused at {}", nameOf(mode), late));
    start(mode);
    agent->apply("Ethernet2", {.primary = "web"});
    ASSERT_TRUE(agent->settle());
    hardware->batchAnswerIntervalIs(1);
    hardware->calls().clear();

    hardware->holdResults();
    hardware->failNext({}, late, "busy");
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    Vek::EventLoop::runUntilIdle(20);
    // A rule replaced in a list that the policy uses: an update in place, which calls the fallback in.
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    Vek::EventLoop::runUntilIdle(20);
    agent->apply("Ethernet1", {.primary = "web"});
    Vek::EventLoop::runUntilIdle(20);
    ASSERT_THAT(
        hardware->calls().texts({Operation::addIntfToPolicy, Operation::recreatePolicy, Operation::initInPlaceUpdate}),
        ElementsAre("addIntfToPolicy web ipv4 Ethernet1", "initInPlaceUpdate web ipv4"));
    expectWebBoundAndWorkingOnEthernet1OnceAnswered();
  }
}

// Two policies that are each other's fallback: "web" is the primary of Port-Channel1, whose members are bound one by
// one, with the fallback "safe", and "safe" the primary of Ethernet1 with the fallback "web". The switch refuses the
// IPv4 rule that both come to use, so each stands in for the other. A change of safe's classes rewrites it, and the
// refusals of the bindings that follow go back and forth until, with batches answered late, the limit keeps "safe"
// behind web's tables on Port-Channel1: binding it there binds "web" again on Ethernet1. Then Ethernet1 joins
// Port-Channel1. Taking its own bindings off ends that way back, which binds "safe" again on the port-channel's
// members, the joining one among them, before the same change asks for web's binding of that member: "safe" must be
// bound again in front of it.
TEST_F(FallbackPromise, StandsInFrontOfAJoiningMemberWhoseOwnBindingsHeldTheWayBack) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byClass, InPlace::byRule})) {
    SCOPED_TRACE(nameOf(mode));
    build(mode);
    hardware->expandPortChannelsIs(true);
    if (mode.batched || mode.batchCommit) hardware->batchAnswerIntervalIs(0.03);
    agent->setLag("Ethernet2", "Port-Channel1");
    agent->setClassMap("labelled", {mpls()});
    agent->setPolicy("web", {{{"https", {count()}}, {"labelled", {count()}}}});
    agent->setPolicy("safe", {{{"https", {}}, {"labelled", {}}}});
    agent->start();
    agent->apply("Port-Channel1", {.primary = "web", .fallback = "safe"});
    agent->apply("Ethernet1", {.primary = "safe", .fallback = "web"});
    ASSERT_TRUE(agent->settle());
    hardware->ttlSupportedIs(false);
    Rule ttlChecked = permit(tcp).toPort(443);
    ttlChecked.ip.ttlOper = Acl::TtlOper::eq;
    ttlChecked.ip.ttl = 5;
    agent->setAcl("servers", {ttlChecked});
    agent->wait(tenMinutes);
    ASSERT_NE(sm().commonData()->reviewIntfFallbackPolicy("Port-Channel1"), 0U);
    agent->setPolicy("safe", {{{"labelled", {}}, {"https", {}}}});
    agent->wait(tenMinutes);

    agent->setLag("Ethernet1", "Port-Channel1");
    agent->wait(tenMinutes);

    EXPECT_NE(sm().commonData()->reviewIntfFallbackPolicy("Port-Channel1"), 0U);
    for (const char* member : {"Ethernet1", "Ethernet2"}) {
      EXPECT_EQ(hardware->frontOn(member, Option::mpls).policy, "safe") << member;
      EXPECT_EQ(hardware->lookUp(member, {.etherType = Packet::mplsEtherType}).policy, "safe") << member;
    }
    EXPECT_EQ(agent->installed("safe", "Port-Channel1", Option::mpls), installedOk);
  }
}

// Where interface changes reprogram the policy, a fallback's removal that a close asked for, and that waited while the
// review opened again, is not carried out: the addition that follows binds the fallback again. Carried out, it would
// program the fallback for nothing, and round a pair whose removals the hardware refuses, as where each of them
// recreates a table that the addition before it made anew, each refusal would call in the other policy, whose success
// would close the review again, for as long as the hardware goes on so.
TEST_F(FallbackPromise, ARemovalThatWaitedWhileTheReviewOpenedAgainIsNotCarriedOut) {
  // The queue waits for the platform's pause only where batches answer.
  // A removal's stash holds no behaviour: with stashes or without, the review decides.
  for (const auto& [mode, stashes] : {std::pair{Mode{.batched = true}, false}, std::pair{Mode{.batched = true}, true},
                                      std::pair{Mode{.batched = true, .batchCommit = true}, false}}) {
    SCOPED_TRACE(fmt::format("{}{}", nameOf(mode, true), stashes ? ", stashes per request" : ""));
    start(mode, {.stashPerRequest = stashes});
    hardware->reprogramPolicyOnIntfChangeIs(true);
    ASSERT_NO_FATAL_FAILURE(standInWhereWebsRecreateFails());

    // web's rewrite goes through, and the queue waits before it takes "safe" off.
    hardware->holdResults();
    agent->setAcl("servers", {permit(tcp).toPort(443)});
    Vek::EventLoop::runUntilIdle(20);
    hardware->forcedPauseIs(true);
    hardware->releaseResults();
    Vek::EventLoop::runUntilIdle(20);
    // web's next rewrite begins, and calls "safe" in again.
    hardware->calls().clear();
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    Vek::EventLoop::runUntilIdle(20);
    hardware->forcedPauseIs(false);
    agent->settle();

    // "safe" kept its table until the rewrite had gone through, and then left.
    const std::vector<std::string> tables =
        hardware->calls().texts({Operation::createPolicy, Operation::recreatePolicy, Operation::deletePolicy});
    const auto rewrite = std::ranges::find(tables, "recreatePolicy web ipv4");
    ASSERT_NE(rewrite, tables.end());
    EXPECT_THAT(std::span(tables.begin(), rewrite), Not(Contains("deletePolicy safe ipv4")));
    expectSafeGoneFromEthernet1();
  }
}

// A refusal of a table that the interface met is owed by the interface when it comes back to the policy as its
// primary, and holds the fallback that the interface names then. Where the policy has no rules for that table any
// more, the programming that the interface's addition makes leaves its option no table, and overtakes that refusal:
// every table of the primary that the interface meets works again, and the fallback leaves.
TEST_F(FallbackPromise, LeavesWhereAnAdditionThatLeavesNoTableOvertakesTheRefusalItStoodInFor) {
  // The interface becomes the primary's while its additions as a fallback wait behind an asynchronous answer.
  for (const InPlace inPlace : {InPlace::no, InPlace::byRule, InPlace::byClass}) {
    const Mode mode{.inPlace = inPlace, .async = true};
    SCOPED_TRACE(nameOf(mode));
    buildTwoTables(mode, bothTablesPermitAll);
    agent->setPolicy("other", {{{"all", {}, {inlineRules({permit()})}}}});
    agent->apply("Ethernet1", {.primary = "web"});
    ASSERT_TRUE(agent->settle());
    // A rule that the switch cannot take fails web's IPv6 table, whatever way it is programmed.
    hardware->denyRulesAllowedIs(false);
    agent->setAcl("servers6", {deny(tcp)}, Acl::AclType::ipv6);
    agent->wait(tenMinutes);
    ASSERT_EQ(agent->installed("web", "Ethernet1", Option::ipv6).state, InstalledState::failed);
    // "web" loses its IPv6 class while no interface is bound to it, so nothing programs it.
    agent->apply("Ethernet1", {.primary = "other", .fallback = "web"});
    agent->wait(tenMinutes);
    agent->setPolicy("web", {{{"https", {count()}}}});
    agent->wait(tenMinutes);

    // "web" stands in for the primary that is gone, and its IPv4 table is answered; the interface becomes its own
    // before its next request is taken.
    hardware->holdResults();
    agent->deletePolicy("other");
    Vek::EventLoop::runUntilIdle(20);
    hardware->releaseResults();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->wait(tenMinutes);

    EXPECT_EQ(agent->installed("web", "Ethernet1", Option::ipv4), installedOk);
    expectSafeGoneFromEthernet1();
  }
}

// A rewrite that leaves the primary no rules for a table deletes it, and where the hardware refuses that delete, it
// keeps the table bound, behind the fallback. A success that leaves the option no table closes the review only where
// the hardware no longer holds that table: the refused table's rules never take the interface's packets.
TEST_F(FallbackPromise, NoTableWhoseDeleteWasRefusedTakesThePacketsOnceTheFallbackLeaves) {
  for (const Mode& mode : rewritesBy({InPlace::no, InPlace::byRule, InPlace::byClass})) {
    for (const bool reprograms : {false, true}) {
      SCOPED_TRACE(nameOf(mode, reprograms));
      start(mode);
      hardware->reprogramPolicyOnIntfChangeIs(reprograms);
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      ASSERT_TRUE(agent->settle());
      hardware->failNext("web", Operation::deletePolicy, "broken");
      agent->setAcl("servers", {});
      agent->wait(tenMinutes);
      ASSERT_EQ(hardware->frontOn("Ethernet1", Option::ipv4).policy, "safe");

      agent->apply("Ethernet2", {.primary = "web"});
      agent->wait(tenMinutes);

      EXPECT_NE(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 443}).policy, "web");
      // "safe" stands in, or has left with the table that the addition's programming deleted.
      if (hardware->frontOn("Ethernet1", Option::ipv4).policy == "safe") {
        EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
      } else {
        EXPECT_EQ(agent->installed("safe", "Ethernet1"), InstalledStatus());
        EXPECT_TRUE(hardware->rulesOf("web", Option::ipv4).empty());
      }
    }
  }
}

}  // namespace
}  // namespace Testing
