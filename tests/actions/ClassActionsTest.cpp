// Counting, policing, mirroring, sampling and packet editing, through a whole agent.

#include "platform/schema/FlowTracking.h"
#include "platform/schema/Mirroring.h"
#include "platform/schema/Sflow.h"
#include "tests/actions/ActionSwitch.h"
#include "varediz/notify/MirrorChangeNotificationRegistry.h"
#include "varediz/notify/PolicerChangeNotificationRegistry.h"
#include "varediz/types/GroupPolicerData.h"
#include "varediz/types/PolicyMapGlobalData.h"

namespace Testing {
namespace {

using namespace Sim;
using PolicyMap::ActionType;
using PolicyMap::GroupPolicer;
using PolicyMap::PolicerBurstUnit;
using PolicyMap::PolicerRateUnit;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

struct Counting : testing::Test, ActionSwitch {
  /// "a: rest web", for each named counter.
  std::vector<std::string> counters() {
    std::vector<std::string> lines;
    for (const auto& [name, users] : agent.status->status("edge")->packetDataStatus()->counterToClasses()) {
      lines.push_back(fmt::format("{}: {}", name, fmt::join(users->className().keys(), " ")));
    }
    return lines;
  }
};

TEST_F(Counting, ANamedCounterIsListedWhileAClassUsesIt) {
  setActions({count({"a", "b"})}, {count({"a"})});
  EXPECT_THAT(counters(), ElementsAre("a: rest web", "b: web"));

  // Web goes from the counters a and b to c, yet the hardware gets no update of its actions. b has
  // lost its last user and leaves the list.
  EXPECT_EQ(kicksOf([&] { setActions({count({"c"})}, {count({"a"})}); }), 0);
  EXPECT_THAT(counters(), ElementsAre("a: rest", "c: web"));

  // A count without names is not listed, and rest, which this call leaves without actions, lets go
  // of a, so both directions of the status end up empty.
  setActions({count()});
  EXPECT_THAT(counters(), IsEmpty());
  EXPECT_TRUE(agent.status->status("edge")->packetDataStatus()->classNameToCounterName().empty());
}

TEST_F(Counting, AClassLosesItsOwnCountsWhenItTurnsToANamedCounter) {
  setActions({count()});
  // The lookup itself counts as a packet, so this line, whose result is dropped, makes the single
  // hit expected below.
  hardware->lookUp("Ethernet1", {.dport = 80});
  ASSERT_EQ(agent.classHits("edge", "web"), 1);

  // Setting an equal action again must keep the hit, so that the later zero comes from the turn to
  // a named counter and not from setting the policy.
  setActions({count()});
  EXPECT_EQ(agent.classStatus("edge", "web")->ruleCounterStatus().pktHits, 1);
  setActions({count({"a"})});
  EXPECT_EQ(agent.classStatus("edge", "web")->ruleCounterStatus().pktHits, 0);
}

// One kind of action for the test below. first and again hold the same value in separate objects,
// which shows whether a repeated value is taken for a change, and secondInstalled is how the
// hardware describes second.
struct ValueKind {
  Action first, again, second;
  const char* secondInstalled;
  size_t kicksForTheSameValue;
};

TEST(ActionValues, ReachTheHardwareWhenTheyAreAddedChangedAndRemoved) {
  const Ovnet::EthAddr one = "02:00:00:00:00:01", two = "02:00:00:00:00:02";
  for (const ValueKind& kind : {
           // A repeated value still costs an update here: police(a) after police(a) gives one
           // kick, where the other three kinds give none.
           ValueKind{police("a"), police("a"), police("b"), "police(b)", 1},
           ValueKind{mirror("a"), mirror("a"), mirror("b"), "mirror(b)", 0},
           ValueKind{setIdentityTag(1), setIdentityTag(1), setIdentityTag(2), "setIdentityTag(2 0)", 0},
           ValueKind{setMacAddress(one), setMacAddress(one), setMacAddress(two, one),
                     "setMacAddress(02:00:00:00:00:02 02:00:00:00:00:01)", 0},
       }) {
    SCOPED_TRACE(kind.secondInstalled);
    // A switch for each kind keeps the actions and calls of one from reaching the next, and its
    // destructor checks at the end of the turn that the hardware was left empty.
    ActionSwitch edge({.mirroring = true, .groupPolicers = true});
    EXPECT_EQ(edge.kicksOf([&] { edge.setActions({kind.first}); }), 1);
    EXPECT_EQ(edge.kicksOf([&] { edge.setActions({kind.again}); }), kind.kicksForTheSameValue);
    EXPECT_EQ(edge.kicksOf([&] { edge.setActions({kind.second}); }), 1);
    EXPECT_EQ(edge.installedActions(), kind.secondInstalled);
    EXPECT_EQ(edge.kicksOf([&] { edge.setActions({}); }), 1);
    EXPECT_EQ(edge.installedActions(), "");
  }
}

/// An action that names an item, which another agent then changes.
struct WatchedItems : testing::TestWithParam<ActionType>, ActionSwitch {
  // The parameter can be read here because the test library sets it before it constructs the
  // fixture. Calling change creates the item, and the policer a takes the profile a, so that
  // changing the profile later changes what that policer polices with.
  WatchedItems() : ActionSwitch({.allowMacAcl = true, .mirroring = true, .groupPolicers = true}) {
    for (const auto name : {"a", "b"}) {
      change(name);
      agent.setPolicer(name, name);
    }
  }

  bool polices() const { return GetParam() == ActionType::police; }
  Action use(const Selto::String& item) const { return polices() ? police(item) : mirror(item); }
  // Raising value first gives a number not used before, so a call is a real change even for an
  // item that exists: the constructor uses 1 for a and 2 for b, and a test's first call uses 3.
  std::vector<std::string> change(const Selto::String& item) {
    return rewritesOf(
        [&] { polices() ? agent.setPolicerProfile(item, ++value) : agent.setMirrorSession(item, ++value); });
  }
  // Counts both registries, so a test needs no case for its parameter, and zero also shows that
  // nothing was left in the other one.
  size_t registeredItems() const {
    const auto global = agent.sm().commonData();
    return global->policerChangeNotificationRegistry()->policerNameToPolicy().size() +
           global->mirrorChangeNotificationRegistry()->sessionNameToPolicy().size();
  }

  uint32_t value = 0;
};

TEST_P(WatchedItems, OnlyTheItemInUseRewritesThePolicy) {
  setActions({use("a")});
  EXPECT_THAT(change("a"), ElementsAre("edge ipv4"));
  EXPECT_EQ(agent.result(PolicyMap::PolicyUpdateReason::policy, "a").progress, PolicyMap::OperationProgress::succeeded);
  EXPECT_THAT(change("b"), IsEmpty());

  setActions({use("b")});
  EXPECT_THAT(change("a"), IsEmpty());
  EXPECT_THAT(change("b"), ElementsAre("edge ipv4"));

  for (const Actions& none : {Actions{use("")}, Actions{}}) {
    setActions({use("b")});
    setActions(none);
    EXPECT_THAT(change("b"), IsEmpty());
    EXPECT_EQ(registeredItems(), 0);
  }
}

TEST_P(WatchedItems, TheRewriteFollowsTheClassToAnotherFamily) {
  setActions({use("a")});
  agent.setClassMap("web", {matchOn(Option::ipv6)});
  // rewritesOf settles before it clears the calls, so the programming that the new class map
  // causes is not counted, and what is left comes from the item.
  EXPECT_THAT(change("a"), ElementsAre("edge ipv6"));
  agent.setClassMap("web", {matchOn(Option::ipv4), matchOn(Option::ipv6)});
  EXPECT_THAT(change("a"), UnorderedElementsAre("edge ipv4", "edge ipv6"));

  agent.deletePolicy("edge");
  settle();
  EXPECT_EQ(registeredItems(), 0);
}

TEST_P(WatchedItems, AClassMayLackItsClassMapOrMatchOnAnything) {
  agent.classTypeConfig->cmapIs("late");
  agent.setPolicy("edge", {{{"late", {use("a")}}, {"rest"}}});
  EXPECT_THAT(change("a"), IsEmpty());

  agent.setClassMap("late", {mpls()});
  EXPECT_THAT(change("a"), IsEmpty());
  agent.setClassMap("late", {matchOn(Option::mac)});
  // For a class that matches on MAC, a changed policer programs the table again while a changed
  // mirror session does not.
  EXPECT_EQ(change("a"), polices() ? std::vector<std::string>{"edge mac"} : std::vector<std::string>{});
  agent.setClassMap("late", {matchOn(Option::ipv4)});
  EXPECT_THAT(change("a"), ElementsAre("edge ipv4"));
}

INSTANTIATE_TEST_SUITE_P(, WatchedItems, testing::Values(ActionType::police, ActionType::mirror),
                         testing::PrintToStringParamName());

/// "edge" mirrors "web" to the session "span", which the hardware looks up when it writes the rules.
struct MirrorSessions : testing::Test, ActionSwitch {
  MirrorSessions() : ActionSwitch({.mirroring = true}) {
    hardware->mirrorSessionsIs(agent.mirroringConfig);
    setActions({mirror("span")});
  }

  /// A session made before it is put in the configuration.
  static Selto::Ptr<Mirroring::Session> made(uint32_t sessionId) {
    const auto session = Selto::make<Mirroring::Session>("span");
    session->sessionIdIs(sessionId);
    return session;
  }

  Mirroring::Config& config = *agent.mirroringConfig;
};

TEST_F(MirrorSessions, ThoseThatAreReplacedOrDeletedRewriteButNotThoseThatAppearWithoutAnIdentifier) {
  EXPECT_THAT(rewritesOf([&] { config.sessionIs("span"); }), IsEmpty());
  const auto first = config.session("span");
  const auto second = made(0);
  // Another object under the same name counts as a change even though neither session has an
  // identifier yet. From here the agent follows second: setting 7 on first does nothing, and on
  // second it reaches the rules.
  EXPECT_THAT(rewritesOf([&] { config.sessionPut("span", second); }), ElementsAre("edge ipv4"));
  EXPECT_THAT(rewritesOf([&] { first->sessionIdIs(7); }), IsEmpty());
  EXPECT_THAT(rewritesOf([&] { second->sessionIdIs(7); }), ElementsAre("edge ipv4"));
  EXPECT_EQ(installedActions(), "mirror(span 7)");
  EXPECT_THAT(rewritesOf([&] { config.sessionDel("span"); }), ElementsAre("edge ipv4"));
  EXPECT_THAT(rewritesOf([&] { second->sessionIdIs(8); }), IsEmpty());
  EXPECT_EQ(installedActions(), "mirror(span)");
  EXPECT_THAT(rewritesOf([&] { config.sessionPut("span", made(0)); }), IsEmpty());
}

TEST_F(MirrorSessions, ThatAppearWithAnIdentifierReachTheHardwareOfThePoliciesConfiguredBefore) {
  EXPECT_EQ(installedActions(), "mirror(span)");
  EXPECT_THAT(rewritesOf([&] { config.sessionPut("span", made(7)); }), ElementsAre("edge ipv4"));
  EXPECT_EQ(installedActions(), "mirror(span 7)");

  // Back after it went, and where the policy is applied nowhere meanwhile.
  config.sessionDel("span");
  settle();
  EXPECT_THAT(rewritesOf([&] { config.sessionPut("span", made(8)); }), ElementsAre("edge ipv4"));
  EXPECT_EQ(installedActions(), "mirror(span 8)");
  agent.apply("Ethernet1", {});
  settle();
  // Replaces 8 by 9 while no interface carries the policy, so 9 has to be picked up when the
  // policy is applied again.
  config.sessionPut("span", made(9));
  settle();
  agent.apply("Ethernet1", {.primary = "edge"});
  settle();
  EXPECT_EQ(installedActions(), "mirror(span 9)");
}

/// The policers "a" and "b" have the profile "gold", and "web" uses "b".
struct GroupPolicers : testing::Test, ActionSwitch {
  GroupPolicers() : ActionSwitch({.groupPolicers = true}) {
    agent.setPolicerProfile("gold", 1000, 50);
    agent.setPolicer("a", "gold");
    agent.setPolicer("b", "gold");
    setActions({police("b")});
  }

  /// "a 1000", as the hardware reads them.
  std::vector<std::string> rates() const {
    std::vector<std::string> lines;
    for (const auto& [name, policer] : snapshots->groupPolicer())
      lines.push_back(fmt::format("{} {}", name, policer.rate));
    return lines;
  }
  Selto::Ptr<Qos::PolicerConfig> gold() const { return agent.policingConfig->profile("gold")->profileConfig(); }
  auto notifier() const {
    return agent.sm().commonData()->policerChangeNotificationRegistry()->policerChangeNotifierSm();
  }

  const Selto::Ptr<const PolicyMap::GroupPolicerData> snapshots = hardware->groupPolicerData();
};

TEST_F(GroupPolicers, SnapshotsHaveTheUnitsOfTheHardware) {
  // The numbers differ between the two sides: a rate unit of 1, 2 or 3 becomes 0, 1 or 2, while a
  // burst unit of 1, 2 or 3 stays as it is. The snapshot is read with no settle in between, so it
  // has to follow as soon as the unit is written.
  for (const auto& [configured, rateUnit, burstUnit] :
       {std::tuple{0, 4, 0}, {1, 0, 1}, {2, 1, 2}, {3, 2, 3}, {5, 0, 0}}) {
    gold()->rateUnitIs(Qos::RateUnit(configured));
    gold()->burstUnitIs(Qos::BurstUnit(configured));
    EXPECT_EQ(snapshots->groupPolicer("a"),
              (GroupPolicer{"a", 1000, PolicerRateUnit(rateUnit), 50, PolicerBurstUnit(burstUnit)}));
  }
}

TEST_F(GroupPolicers, AProfileTakesItsSnapshotsAlongAndBringsThemBack) {
  EXPECT_THAT(rewritesOf([&] { agent.policingConfig->profileDel("gold"); }), ElementsAre("edge ipv4"));
  EXPECT_THAT(rates(), IsEmpty());
  EXPECT_THAT(rewritesOf([&] { agent.setPolicerProfile("gold", 7); }), ElementsAre("edge ipv4"));
  EXPECT_THAT(rates(), ElementsAre("a 7", "b 7"));
}

TEST_F(GroupPolicers, InvalidParametersRemoveEverySnapshotAndRewriteNothing) {
  // Unlike a deleted profile, one with a rate of 0 takes the snapshots away without a rewrite, and
  // a valid rate restores them. A policer added while the profile is invalid gets no snapshot
  // either.
  EXPECT_THAT(rewritesOf([&] { gold()->rateIs(0); }), IsEmpty());
  EXPECT_THAT(rates(), IsEmpty());
  gold()->rateIs(5);
  EXPECT_THAT(rates(), ElementsAre("a 5", "b 5"));
  EXPECT_THAT(rewritesOf([&] { gold()->rateUnitIs(Qos::RateUnit::invalid); }), IsEmpty());
  agent.setPolicer("c", "gold");
  EXPECT_THAT(rates(), IsEmpty());
}

TEST_F(GroupPolicers, APolicerFollowsOnlyItsPresentProfile) {
  agent.setPolicerProfile("silver", 10);
  EXPECT_THAT(rewritesOf([&] { agent.setPolicer("b", "silver"); }), ElementsAre("edge ipv4"));
  // With b on silver, gold serves a alone, which no class uses: the rate of a goes from 1000 to
  // 2000, b keeps 10, and no table is rewritten.
  EXPECT_THAT(rewritesOf([&] { gold()->rateIs(2000); }), IsEmpty());
  EXPECT_THAT(rates(), ElementsAre("a 2000", "b 10"));

  EXPECT_THAT(rewritesOf([&] { agent.setPolicer("b", "missing"); }), IsEmpty());
  EXPECT_THAT(rates(), ElementsAre("a 2000"));
  agent.setPolicer("b", "silver");
  EXPECT_THAT(rewritesOf([&] { agent.policingConfig->policerInstanceDel("b"); }), ElementsAre("edge ipv4"));
  EXPECT_THAT(rates(), ElementsAre("a 2000"));
  // The silver and missing profiles have lost their policers, and their sets must go with them
  // instead of staying behind empty.
  EXPECT_THAT(notifier()->profileToPolicerSet().keys(), ElementsAre("gold"));
}

TEST_F(GroupPolicers, TheConfigurationCanBeTakenAwayAndGivenBack) {
  EXPECT_THAT(rewritesOf([&] { notifier()->policingConfigIs(nullptr); }), ElementsAre("edge ipv4"));
  // Changed while the notifier has no configuration, so it goes unheard. Once the configuration is
  // back, its values are read anew, and 9 must appear instead of the earlier 1000.
  gold()->rateIs(9);
  EXPECT_THAT(rates(), IsEmpty());
  EXPECT_TRUE(notifier()->policerToProfileShadow().empty());

  EXPECT_THAT(rewritesOf([&] { notifier()->policingConfigIs(agent.policingConfig); }), ElementsAre("edge ipv4"));
  EXPECT_THAT(rates(), ElementsAre("a 9", "b 9"));
}

TEST_F(GroupPolicers, ANotifierThatOutlivesItsRegistryRewritesNothing) {
  // Out of the registry but kept alive by this reference, the notifier goes on updating snapshots,
  // even after the agent has stopped, but no longer causes rewrites. Letting go of the reference
  // removes the snapshots. The fixture's destructor stops the agent a second time.
  auto kept = agent.sm().commonData()->policerChangeNotificationRegistry()->policerChangeNotifierSmDel();
  EXPECT_THAT(rewritesOf([&] { gold()->rateIs(8); }), IsEmpty());
  agent.stop();
  gold()->rateIs(9);
  EXPECT_THAT(rates(), ElementsAre("a 9", "b 9"));

  kept = nullptr;
  EXPECT_THAT(rates(), IsEmpty());
}

struct Sampling : testing::TestWithParam<ActionType>, ActionSwitch {
  Sampling() : ActionSwitch({.mapType = PolicyMap::MapType::pbr}) {}

  Action sample() const { return action(GetParam()); }
  // The two kinds of sampling leave their interfaces in different collections, so the parameter
  // chooses which to read. Settling first lets pending changes reach them.
  std::vector<Ovnet::IntfId> sampled() {
    settle();
    return GetParam() == ActionType::sflow ? agent.sflowIntfCollector->runIntf().keys()
                                           : agent.flowTrackerIntfConfigs->flowTrackerIntfConfig().keys();
  }
};

TEST_P(Sampling, RunsWhileAnyClassAsksForIt) {
  EXPECT_THAT(sampled(), IsEmpty());
  setActions({sample()}, {sample()});
  EXPECT_THAT(sampled(), ElementsAre("Ethernet1"));
  EXPECT_EQ(installedActions(), fmt::format("{}", GetParam()));

  // One class is enough to keep the sampling going. installedActions looks up a packet of web, so
  // it is empty although rest still samples.
  setActions({}, {sample()});
  EXPECT_THAT(sampled(), ElementsAre("Ethernet1"));
  EXPECT_EQ(installedActions(), "");
  setActions({});
  EXPECT_THAT(sampled(), IsEmpty());
}

TEST_P(Sampling, GoesOnInTheVrfsThatStay) {
  setActions({sample()});
  setAppliedInRed(true);
  EXPECT_THAT(sampled(), ElementsAre("Ethernet1", "Ethernet2"));
  setAppliedInRed(false);
  EXPECT_THAT(sampled(), ElementsAre("Ethernet1"));
}

TEST_P(Sampling, CanBeADefaultAction) {
  // The one class has no action, so the request comes from the default for IPv4. setActions below
  // replaces the whole policy, defaults included, which ends the sampling.
  agent.setPolicy("edge",
                  {.classes = {{"web"}}, .defaultActions = {{Option::ipv4, {sample()}}}, .flowTracker = "tracker"});
  EXPECT_THAT(sampled(), ElementsAre("Ethernet1"));
  setActions({});
  EXPECT_THAT(sampled(), IsEmpty());
}

TEST_P(Sampling, TwoPoliciesSampleSideBySide) {
  setActions({sample()});
  agent.setPolicy("core", {.classes = {{"rest", {sample()}}}, .flowTracker = "tracker"});
  agent.setRouted("Ethernet2");
  agent.apply("Ethernet2", {.primary = "core"});
  EXPECT_THAT(sampled(), ElementsAre("Ethernet1", "Ethernet2"));

  setActions({});
  EXPECT_THAT(sampled(), ElementsAre("Ethernet2"));
  setActions({sample()});
  // The interfaces trade policies with no settle in between, and sampling must go on for both.
  agent.apply("Ethernet1", {.primary = "core"});
  agent.apply("Ethernet2", {.primary = "edge"});
  EXPECT_THAT(sampled(), ElementsAre("Ethernet1", "Ethernet2"));

  // Ethernet1 is still configured with core, but a deleted policy samples nothing, so Ethernet2
  // with edge is left.
  agent.deletePolicy("core");
  EXPECT_THAT(sampled(), ElementsAre("Ethernet2"));
  agent.apply("Ethernet2", {});
  EXPECT_THAT(sampled(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(, Sampling, testing::Values(ActionType::sflow, ActionType::flowTracking),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace Testing
