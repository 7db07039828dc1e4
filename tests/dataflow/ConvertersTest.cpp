/*
 * Checks four converters, state machines that keep an output collection in step with their inputs:
 * field sets to policies, sFlow interfaces, flow tracker interfaces and VXLAN tunnels. A fixture
 * holds the inputs and an output with leftovers of an earlier run, start() makes the converter
 * under a given control, and a view such as index() or tracked() renders the output as lines to
 * compare. Under the synchronous control a change shows in the output at once, while a yielding
 * start has to be driven by finish(). The atEveryYield tests change the inputs in the middle of a
 * start and expect the same end result wherever the change falls.
 */
#include "platform/schema/Classification.h"
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/PolicyStatus.h"
#include "tests/dataflow/Tasks.h"
#include "tests/support/Diagnostics.h"
#include "varediz/dataflow/FieldSetToPolicyMergeSm.h"
#include "varediz/dataflow/FlowTrackerInterfaceSm.h"
#include "varediz/dataflow/RedirectVxlanConverterSm.h"
#include "varediz/dataflow/SflowInterfaceCollectorSm.h"
#include "varediz/notify/FieldSetChangeNotificationRegistry.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/RedirectVxlanHwFecColl.h"

namespace PolicyMap {
namespace {

using namespace Testing;
using Selto::make;
using Selto::Ptr;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

/// A registry, and an index that an earlier run has left.
struct FieldSets : Tasks {
  // The leftovers are wrong at every level, so a start has to prune each: "old" and "older" are
  // stale policies of a live set, "unused" is a stale set, vlan a stale kind, and "empty" a set
  // without policies. Policy "a" of "hosts" is right and stays.
  FieldSets() {
    use(registry->fieldSetIpv4PrefixToPolicyIs("hosts"), {"a", "b", "c", "d"});
    use(registry->fieldSetIpv4PrefixToPolicyIs("nets"), {"a", "b"});
    use(registry->fieldSetIpv6PrefixToPolicyIs("hosts"), {"b"});
    use(registry->fieldSetServiceToPolicyIs("web"), {"a"});
    for (const char* policy : {"a", "old", "older"}) {
      status->fieldSetToPolicyIs(FsType::ipv4Prefix)->fieldSetAppliedPolicyIs("hosts")->policyCollIs(policy);
      status->fieldSetToPolicyIs(FsType::ipv4Prefix)->fieldSetAppliedPolicyIs("unused")->policyCollIs(policy);
      status->fieldSetToPolicyIs(FsType::vlan)->fieldSetAppliedPolicyIs("hosts")->policyCollIs(policy);
    }
    status->fieldSetToPolicyIs(FsType::integer)->fieldSetAppliedPolicyIs("empty");
  }

  // Registers the policies by name with notifiees made from null, as the index is built from the
  // names alone.
  static void use(const Ptr<FieldSetChangeNotification>& fieldSet, const Lines& policies) {
    for (const auto& name : policies) fieldSet->fieldSetChangeNotifieeIs(name, make<FieldSetChangeNotifiee>(nullptr));
  }
  void start(const Qox::SmControl& control) { sm = fieldSetToPolicyMergeSmFactory(registry, status, control); }
  // One line for each field set, such as "ipv4Prefix nets: a b". A kind without sets gives a line
  // with the kind alone, so a container that should have been pruned shows up and fails the
  // comparison.
  Lines index() const {
    Lines lines;
    for (const auto& [fsType, kind] : status->fieldSetToPolicy()) {
      if (kind->fieldSetAppliedPolicy().empty()) lines.push_back(fmt::format("{}", fsType));
      for (const auto& [name, fieldSet] : kind->fieldSetAppliedPolicy()) {
        lines.push_back(fmt::format("{} {}: {}", fsType, name, fmt::join(fieldSet->policyColl().keys(), " ")));
      }
    }
    return lines;
  }

  const Ptr<FieldSetChangeNotificationRegistry> registry =
      make<FieldSetChangeNotificationRegistry>(make<Classification::FieldSetConfig>());
  const Ptr<PolicyMapTypeStatus> status = make<PolicyMapTypeStatus>();
  // Declared last and so destroyed first, while the registry and the status are still held.
  Ptr<FieldSetToPolicyMergeSm> sm;
};

const Lines firstIndex = {"ipv4Prefix hosts: a b c d", "ipv4Prefix nets: a b", "ipv6Prefix hosts: b", "service web: a"};

TEST(FieldSetMerge, EndsRightWheneverTheRegistryChangesDuringItsStart) {
  atEveryYield<FieldSets>(
      [](FieldSets& world) {
        world.registry->fieldSetIpv4PrefixToPolicy("hosts")->fieldSetChangeNotifieeDel("c");
        // "0" sorts before the names already there, so a scan that is past the beginning can learn
        // of it only by notification. "older" is a stale leftover that becomes valid and must not
        // be pruned.
        world.use(world.registry->fieldSetIpv4PrefixToPolicy("hosts"), {"0", "older"});
        world.registry->fieldSetIpv4PrefixToPolicyDel("nets");
        const auto filled = make<FieldSetChangeNotification>("hosts");
        world.use(filled, {"x", "y", "z"});
        // Replaces the whole object under an existing name: "b" has to go along with the old
        // object, and the policies of the new one have to come in.
        world.registry->fieldSetIpv6PrefixToPolicyPut("hosts", filled);
      },
      [](FieldSets& world) {
        EXPECT_THAT(world.index(),
                    ElementsAre("ipv4Prefix hosts: 0 a b d older", "ipv6Prefix hosts: x y z", "service web: a"));
      });
}

TEST(FieldSetMerge, FinishesAStartDuringWhichItWasSwitchedOff) {
  atEveryYield<FieldSets>(switchOffAndOn<FieldSets>, [](FieldSets& world) { EXPECT_EQ(world.index(), firstIndex); });
}

TEST(FieldSetMerge, IndexesEachKindAndPrunesWhatEmpties) {
  FieldSets world;
  world.start(synchronous);
  EXPECT_TRUE(world.sm->idle());
  EXPECT_EQ(world.index(), firstIndex);

  // "a" was the last policy of "web", and "web" the last service set, so the set and its kind both
  // leave the index.
  world.registry->fieldSetServiceToPolicy("web")->fieldSetChangeNotifieeDel("a");
  world.registry->fieldSetIpv4PrefixToPolicyDelAll();
  world.use(world.registry->fieldSetL4PortToPolicyIs("p"), {"a"});
  world.use(world.registry->fieldSetVlanToPolicyIs("v"), {"a"});
  world.use(world.registry->fieldSetIntegerToPolicyIs("i"), {"a"});
  world.use(world.registry->fieldSetMacAddrToPolicyIs("m"), {"a"});
  const Lines index = {"ipv6Prefix hosts: b", "l4Port p: a", "vlan v: a", "integer i: a", "macAddr m: a"};
  EXPECT_EQ(world.index(), index);

  // Dropping the converter leaves its output for the next run to take over; doDeleteAll is what
  // empties it. That needs a live converter, hence the second start.
  world.sm = nullptr;
  EXPECT_EQ(world.index(), index);
  world.start(synchronous);
  world.sm->doDeleteAll();
  EXPECT_THAT(world.index(), IsEmpty());
}

TEST(FieldSetMerge, LeavesAnIndexThatStartsEmptyToTheSecondPass) {
  FieldSets world;
  // With nothing in the output there is nothing stale to compare with, so the trace must say
  // "false" for reconciling and mention no reconciliation. The capture is made before the start
  // because those lines are written during it.
  world.status->fieldSetToPolicyDelAll();
  const TraceCapture trace("FieldSetToPolicyMergeSm");
  world.start(world.yielding);
  world.finish();
  EXPECT_TRUE(world.sm->idle());
  EXPECT_EQ(world.index(), firstIndex);
  EXPECT_THAT(trace.lines, Contains("Reconciling pmapTypeStatusFieldSetToPolicyFieldSetAppliedPolicyPolicyCollOutput: "
                                    "false"));
  EXPECT_THAT(trace.lines, testing::Each(testing::Not(testing::HasSubstr("reconciliation"))));
}

TEST(Converter, NeverYieldsInsideAChange) {
  FieldSets world;
  world.start(world.yielding);
  world.finish();
  const auto filled = make<FieldSetChangeNotification>("v");
  world.use(filled, {"x", "y", "z"});
  // The start is over, so this change is handled within the call even under a yielding scheduler.
  // No finish() stands between it and the check, and all three policies must be there.
  world.registry->fieldSetVlanToPolicyPut("v", filled);
  EXPECT_THAT(world.index(), Contains("vlan v: x y z"));
}

TEST(Converter, TracesToTheFacilityOfItsControlRecord) {
  FieldSets world;
  const TraceCapture trace("Merge");
  world.start({.scheduler = world.scheduler, .traceFacility = "Merge"});
  // These are whole lines, so the spacing counts. The four items are the policies a to d of the
  // IPv4 set "hosts". Further lines are allowed, in any order.
  EXPECT_THAT(trace.lines, testing::IsSupersetOf({"hosts  yielding after 1 iterations (4 total items)",
                                                  " child yielding after 0 iterations (2 total items)",
                                                  "FsRegistrySm0 initial scan, and parent scan, complete."}));
  EXPECT_THAT(trace.lines, testing::Each(testing::Not(testing::HasSubstr("into("))));
}

TEST(ConverterDeathTest, StopsAtANullArgumentAndAtAMissedChange) {
  FieldSets world;
  EXPECT_DEATH(fieldSetToPolicyMergeSmFactory(nullptr, world.status, {}), "fsRegistry\\(\\) && \"Pointer SM args");

  world.start(synchronous);
  // With notifications off, the converter does not hear of the new policy. doDeleteAll then finds
  // more in the registry than it knows of and must stop. EXPECT_DEATH runs the statement in a
  // child process, so the converter here lives on.
  world.sm->hasNotificationActiveIs(false);
  world.use(world.registry->fieldSetServiceToPolicy("web"), {"unnoticed"});
  EXPECT_DEATH(world.sm->doDeleteAll(), "We missed notifications that happened to fieldSetChangeNotifiee");
}

/// What one policy gives its two collectors. It has a class with both actions.
struct Policy {
  explicit Policy(const Lines& intfs, const char* tracker = "tracker") {
    for (const auto& intf : intfs) active->activeIntfIs(intf, {});
    classes->classCollIs("class");
    track(tracker);
  }
  // Puts a new sub-configuration in place and does not rename the current one. Converters have to
  // follow both kinds of change, and the tests below use this for the first and
  // policyFlowTrackerNameIs for the second.
  void track(const char* tracker) {
    const auto subConfig = make<PolicyMapSubConfig>();
    subConfig->policyFlowTrackerNameIs(tracker);
    config->currCfgIs(subConfig);
  }

  const Ptr<PolicyMapConfig> config = make<PolicyMapConfig>("policy");
  const Ptr<PolicyActive> active = make<PolicyActive>();
  const Ptr<ActiveClasses> classes = make<ActiveClasses>();
};

const Lines someIntfs = {"Ethernet2", "Ethernet3", "Ethernet4", "Ethernet5"};
// Overlaps with someIntfs in Ethernet3 alone, a leftover that is still wanted. Ethernet7,
// Ethernet8 and Ethernet9 are stale at first.
const Lines leftIntfs = {"Ethernet3", "Ethernet7", "Ethernet8", "Ethernet9"};

// Removes a wanted interface, adds a new one, and adds Ethernet8, a stale leftover that becomes
// wanted. From someIntfs this leads to 1, 2, 3, 5 and 8. The const covers the pointers in Policy,
// not the collections they point to.
void rebind(const Policy& policy) {
  policy.active->activeIntfDel("Ethernet4");
  policy.active->activeIntfIs("Ethernet1", {});
  policy.active->activeIntfIs("Ethernet8", {});
}

// Several converters can share this collector: collect() makes one for any policy, and sm is the
// one for the fixture's own.
struct Sampling : Tasks {
  Sampling() {
    for (const auto& intf : leftIntfs) collector->runIntfIs(intf, Sflow::TrafficSampled::sampled);
  }
  Ptr<SflowInterfaceCollectorSm> collect(const Policy& of, const Qox::SmControl& control = synchronous) const {
    return sflowInterfaceCollectorSmFactory(of.active, of.classes, collector, control);
  }
  void start(const Qox::SmControl& control) { sm = collect(policy, control); }
  Lines sampled() const { return keysOf(collector->runIntf()); }

  const Ptr<Sflow::InterfaceCollector> collector = make<Sflow::InterfaceCollector>();
  Policy policy{someIntfs};
  Ptr<SflowInterfaceCollectorSm> sm;
};

TEST(SflowCollector, EndsRightWheneverInterfacesChangeDuringItsStart) {
  atEveryYield<Sampling>([](Sampling& world) { rebind(world.policy); },
                         [](Sampling& world) {
                           EXPECT_THAT(world.sampled(),
                                       ElementsAre("Ethernet1", "Ethernet2", "Ethernet3", "Ethernet5", "Ethernet8"));
                         });
}

TEST(SflowCollector, SamplesWhileAClassHasTheAction) {
  Sampling world;
  // The default control leaves the start to the event loop, so the converter is not ready until
  // the loop has run.
  world.start({});
  EXPECT_FALSE(world.sm->ready());
  Vek::EventLoop::runUntilIdle();
  EXPECT_TRUE(world.sm->ready());

  // The interfaces are sampled on behalf of the class, so losing the last class withdraws them all
  // although they stay active. Any new class brings them back.
  world.policy.classes->classCollDel("class");
  EXPECT_THAT(world.sampled(), IsEmpty());
  world.policy.classes->classCollIs("another");
  // Unlike the field set merge, this converter leaves its output in place even on doDeleteAll, so
  // sampling goes on until another start prunes it.
  world.sm->doDeleteAll();
  world.sm = nullptr;
  EXPECT_EQ(world.sampled(), someIntfs);
}

TEST(SflowCollector, TracesItsStreamHeadAsItStands) {
  Sampling world;
  world.start(synchronous);
  const TraceCapture trace("PolicyMapSflow");
  world.policy.classes->classCollIs("another");
  // The doubled braces must come out doubled. Used as a format string, the text would have them
  // turned into single ones.
  EXPECT_THAT(trace.lines, Contains("Line 26: from( activeClasses.{{ classColl[] }} ):"));
}

TEST(SflowCollector, LeavesWhatAnotherPolicyWants) {
  Sampling world;
  world.start(synchronous);
  const Policy second({"Ethernet5", "Ethernet6"}), fallback({});
  // Without a class this policy claims nothing, so Ethernet2 coming and going there must not end
  // the sampling that the first policy wants.
  fallback.classes->classCollDelAll();
  const auto secondSm = world.collect(second), fallbackSm = world.collect(fallback);
  fallback.active->activeIntfIs("Ethernet2", {});
  fallback.active->activeIntfDel("Ethernet2");
  // The second policy still claims Ethernet5, so it stays. It goes below, once that claim is
  // dropped too.
  world.policy.active->activeIntfDel("Ethernet5");
  EXPECT_THAT(world.sampled(), ElementsAre("Ethernet2", "Ethernet3", "Ethernet4", "Ethernet5", "Ethernet6"));

  second.active->activeIntfDel("Ethernet5");
  // Ethernet2, 3 and 4 lose their claim but remain, as nothing prunes them yet. The start of the
  // next converter, for a policy with no interfaces, removes them and spares Ethernet6, which the
  // second converter still claims.
  world.sm = nullptr;
  EXPECT_THAT(world.sampled(), ElementsAre("Ethernet2", "Ethernet3", "Ethernet4", "Ethernet6"));
  world.collect(Policy({}));
  EXPECT_THAT(world.sampled(), ElementsAre("Ethernet6"));
}

// Both directions hold leftovers under the tracker "old". A converter writes one direction, but
// its start clears unclaimed leftovers from both: the ingress test below expects no "out" line,
// and the egress test no "in" line.
struct Tracking : Tasks {
  Tracking() {
    for (const auto& intf : leftIntfs) {
      table->flowTrackerIntfConfigIs({intf, "old"});
      table->flowTrackerEgressIntfConfigIs({intf, "old"});
    }
  }
  Ptr<FlowTrackerInterfaceSm> track(const Policy& of, PolicyMapDirection direction = PolicyMapDirection::ingress,
                                    const Qox::SmControl& control = synchronous) const {
    return flowTrackerInterfaceSmFactory(of.config, of.active, of.classes, direction, table, control);
  }
  void start(const Qox::SmControl& control) { sm = track(policy, PolicyMapDirection::ingress, control); }
  Lines tracked() const {
    Lines lines;
    // Generic over the records, so one lambda serves both collections. The line has the
    // interface's number, as in "in 3 new".
    const auto add = [&](const char* direction, const auto& records) {
      for (const auto& [intf, record] : records) {
        lines.push_back(fmt::format("{} {} {}", direction, intf.number(), record.trackerName));
      }
    };
    add("in", table->flowTrackerIntfConfig());
    add("out", table->flowTrackerEgressIntfConfig());
    return lines;
  }

  const Ptr<FlowTrackerInterfaceSm::Table> table = make<FlowTrackerInterfaceSm::Table>();
  Policy policy{someIntfs};
  Ptr<FlowTrackerInterfaceSm> sm;
};

TEST(FlowTracker, EndsRightWheneverThePolicyChangesDuringItsStart) {
  atEveryYield<Tracking>(
      [](Tracking& world) {
        world.policy.track("new");
        rebind(world.policy);
      },
      [](Tracking& world) {
        EXPECT_THAT(world.tracked(), ElementsAre("in 1 new", "in 2 new", "in 3 new", "in 5 new", "in 8 new"));
      });
}

TEST(FlowTracker, FollowsTheNameInTheCurrentConfiguration) {
  Tracking world;
  Policy policy({"Ethernet1"});
  const auto sm = world.track(policy, PolicyMapDirection::egress);
  const auto first = policy.config->currCfg();
  // The same sub-configuration gets another name, so the converter must listen to the name and not
  // just to currCfg.
  first->policyFlowTrackerNameIs("renamed");
  EXPECT_THAT(world.tracked(), ElementsAre("out 1 renamed"));

  // An empty tracker name means no tracking: the entry goes and does not stay with an empty name.
  policy.track("");
  EXPECT_THAT(world.tracked(), IsEmpty());
  policy.config->currCfg()->policyFlowTrackerNameIs("second");
  EXPECT_THAT(world.tracked(), ElementsAre("out 1 second"));

  // The switch back to the first sub-configuration goes unheard, and turning notifications on
  // again does not catch up, so "second" stays. The next rename of that sub-configuration is heard
  // and brings the output up to date.
  sm->hasNotificationActiveIs(false);
  policy.config->currCfgIs(first);
  sm->hasNotificationActiveIs(true);
  EXPECT_THAT(world.tracked(), ElementsAre("out 1 second"));
  first->policyFlowTrackerNameIs("third");
  EXPECT_THAT(world.tracked(), ElementsAre("out 1 third"));

  policy.classes->classCollDelAll();
  EXPECT_THAT(world.tracked(), IsEmpty());
  policy.classes->classCollIs("class");
  // A class and an active interface are there again, so it is the missing configuration alone that
  // ends the tracking.
  policy.config->currCfgIs(nullptr);
  EXPECT_THAT(world.tracked(), IsEmpty());
}

TEST(FlowTracker, GivesASharedInterfaceTheMostRecentClaim) {
  Tracking world;
  const Policy out({"Ethernet1"}, "x"), a({"Ethernet1"}, "a"), b({"Ethernet1"}, "b"), c({"Ethernet1"}, "c");
  // The array keeps the converters alive for the whole test. The order matters: c starts last and
  // so holds the ingress side of Ethernet1, while the egress claim of x is separate and untouched
  // throughout.
  const std::array sms = {world.track(out, PolicyMapDirection::egress), world.track(a), world.track(b), world.track(c)};
  EXPECT_THAT(world.tracked(), ElementsAre("in 1 c", "out 1 x"));

  // Another class renews the claim of a, which puts it ahead of b. When c gives up the interface,
  // a follows and not b, although b started later than a.
  a.classes->classCollIs("another");
  c.active->activeIntfDelAll();
  EXPECT_THAT(world.tracked(), ElementsAre("in 1 a", "out 1 x"));
  a.active->activeIntfDelAll();
  EXPECT_THAT(world.tracked(), ElementsAre("in 1 b", "out 1 x"));
  b.active->activeIntfDelAll();
  EXPECT_THAT(world.tracked(), ElementsAre("out 1 x"));
}

// The generation is part of the key, so one VTEP can have several status entries at a time.
Umo::TunnelKey tunnel(Ovnet::IpGenAddr vtep, uint64_t genId = 1) { return {"0.0.0.0", vtep, 0, genId}; }

/// Three VTEPs are requested and resolved. An earlier run has left those and two more in the outputs.
struct Vxlan : Tasks {
  Vxlan() {
    // All five get a tunnel and the outdated answer 99, but only 1 to 3 get a request and a
    // status. A start must therefore remove tunnels 4 and 5 with their answers, and turn the other
    // answers from 99 into 1, 2 and 3.
    for (uint32_t i = 1; i <= 5; ++i) {
      const Ovnet::IpGenAddr vtep = fmt::format("10.0.0.{}", i);
      config->tunnelConfigEntryIs({tunnel(vtep), 0x40});
      responses->responseIs({vtep}, {99});
      if (i > 3) continue;
      requests->requestIs({vtep});
      status->tunnelStatusEntryIs(tunnel(vtep), i);
    }
  }
  void start(const Qox::SmControl& control) {
    sm = redirectVxlanConverterSmFactory(requests, status, config, responses, control);
  }
  Lines tunnels() const {
    Lines lines;
    for (const auto& [key, entry] : config->tunnelConfigEntry()) {
      // Checks the content of the entry too, so a tunnel written by the converter has to equal one
      // left by an earlier run.
      EXPECT_EQ(entry, Umo::UmoTunnelConfigEntry({tunnel(key.dst), 0x40}));
      lines.push_back(fmt::format("{}", key.dst));
    }
    return lines;
  }
  Lines answers() const {
    Lines lines;
    for (const auto& [target, index] : responses->response()) {
      lines.push_back(fmt::format("{} {}", target.remoteVtep, index));
    }
    return lines;
  }

  const Ptr<RedirectVxlanHwFecRequestColl> requests = make<RedirectVxlanHwFecRequestColl>();
  const Ptr<Umo::UmoTunnelStatus> status = make<Umo::UmoTunnelStatus>();
  const Ptr<Umo::UmoTunnelConfig> config = make<Umo::UmoTunnelConfig>();
  const Ptr<RedirectVxlanHwFecResponseColl> responses = make<RedirectVxlanHwFecResponseColl>();
  Ptr<RedirectVxlanConverterSm> sm;
};

TEST(VxlanConverter, EndsRightWheneverItsInputsChangeDuringItsStart) {
  atEveryYield<Vxlan>(
      [](Vxlan& world) {
        world.requests->requestDel({"10.0.0.2"});
        world.requests->requestIs({"2001:db8::1"});
        world.status->tunnelStatusEntry(tunnel("10.0.0.1"))->nextHopIdIs(0);
        world.status->tunnelStatusEntryDel(tunnel("10.0.0.3"));
        world.status->tunnelStatusEntryIs(tunnel("10.0.0.5"), 50);
      },
      [](Vxlan& world) {
        EXPECT_THAT(world.tunnels(), ElementsAre("10.0.0.1", "10.0.0.3", "2001:db8::1"));
        EXPECT_THAT(world.answers(), ElementsAre("10.0.0.1 0", "10.0.0.2 2", "10.0.0.5 50"));
      });
}

TEST(VxlanConverter, ARestartTouchesNoTunnelThatIsStillWanted) {
  for (const bool yields : {false, true}) {
    Vxlan world;
    Lines changed;
    // Subscribed before the start, so a tunnel that was deleted and written again would show up
    // although the end result is the same. Only the two removals may appear.
    const auto watch =
        Selto::subscribe(world.config, Umo::UmoTunnelConfig::tunnelConfigEntryField,
                         [&](const Umo::TunnelKey& key) { changed.emplace_back(key.dst.stringValue()); });
    world.start(yields ? world.yielding : synchronous);
    world.finish();
    EXPECT_THAT(changed, ElementsAre("10.0.0.4", "10.0.0.5"));
  }
}

TEST(VxlanConverter, KeepsATunnelUntilItsLastRequestGoes) {
  Vxlan world;
  // A second request for the same VTEP that differs in its other fields. Both share one tunnel,
  // and the answer is filed under the VTEP alone, so this target gets none of its own.
  const RedirectVxlanTunnelInfo routed{"10.0.0.1", "Vxlan1", 7};
  world.requests->requestIs(routed);
  world.start(world.yielding);
  world.finish();
  EXPECT_FALSE(world.responses->responseHas(routed));

  world.requests->requestDel({"10.0.0.1"});
  EXPECT_THAT(world.tunnels(), Contains("10.0.0.1"));
  world.requests->requestDel(routed);
  EXPECT_THAT(world.tunnels(), ElementsAre("10.0.0.2", "10.0.0.3"));
  // The status entry is still there, so the answer outlasts the tunnel.
  EXPECT_THAT(world.answers(), Contains("10.0.0.1 1"));
}

TEST(VxlanConverter, AnswersFromTheStatusEntriesThatRemain) {
  Vxlan world;
  world.start(synchronous);
  const auto answer = [&] { return world.responses->response({"10.0.0.1"}).value; };
  // Entries of generations 0, 1 and 2 now hold 10, 1 and 12, and the highest generation gives the
  // answer. With 2 gone it is 1 and not 10, although the entry of generation 0 came later.
  world.status->tunnelStatusEntryIs(tunnel("10.0.0.1", 0), 10);
  world.status->tunnelStatusEntryIs(tunnel("10.0.0.1", 2), 12);
  EXPECT_EQ(answer(), 12);
  world.status->tunnelStatusEntryDel(tunnel("10.0.0.1", 2));
  EXPECT_EQ(answer(), 1);
  world.status->tunnelStatusEntryDel(tunnel("10.0.0.1"));
  EXPECT_EQ(answer(), 10);

  const auto replaced = world.status->tunnelStatusEntry(tunnel("10.0.0.1", 0));
  world.status->tunnelStatusEntryPut(replaced->key(), make<Umo::UmoTunnelStatusEntry>(replaced->key(), 20));
  // Writes to an entry that is no longer in the collection. The converter must have let go of it,
  // or 11 would overwrite the 20 of its replacement.
  replaced->nextHopIdIs(11);
  EXPECT_EQ(answer(), 20);

  // Empties both outputs while requests and status entries are still there.
  world.sm->doDeleteAll();
  EXPECT_THAT(world.answers(), IsEmpty());
  EXPECT_THAT(world.tunnels(), IsEmpty());
}

TEST(VxlanConverter, SurvivesWritesThatComeBackIntoIt) {
  Vxlan world;
  world.start(synchronous);
  // The subscription comes after the start, so the writes of the start do not set it off. The
  // first answer written from here on does.
  const auto watch = Selto::subscribe(world.responses, RedirectVxlanHwFecResponseColl::responseField,
                                      [&](const RedirectVxlanTunnelInfo& target) {
                                        // Runs inside the converter's own write of the answer. The
                                        // status entry goes first, while the converter is still
                                        // there to take the answer back, and the converter itself
                                        // goes last. It must not touch its own state afterwards
                                        // without something that keeps it alive.
                                        world.status->tunnelStatusEntryDel(tunnel(target.remoteVtep));
                                        world.requests->requestDel(target);
                                        world.sm = nullptr;
                                      });
  world.status->tunnelStatusEntryIs(tunnel("10.0.0.9"), 9);
  EXPECT_THAT(world.answers(), ElementsAre("10.0.0.1 1", "10.0.0.2 2", "10.0.0.3 3"));
}

}  // namespace
}  // namespace PolicyMap
