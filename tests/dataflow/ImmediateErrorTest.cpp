/*
 * Runs the machine that immediateErrorSmFactory builds, which reports the options of applied
 * policies as failed, and compares what it writes to the internal status, the public status and
 * the platform's callback. World holds these inputs and outputs as members: what a test sets
 * before start() is found by the start's scans, and what it sets afterwards reaches the machine as
 * a change. The first tests break into a yielding start, one task run later each time, and check
 * the end state. Those on the ImmediateError fixture mostly start synchronously, so an expectation
 * can directly follow its change.
 */
#include "sim/Config.h"
#include "tests/dataflow/Tasks.h"
#include "varediz/dataflow/ImmediateErrorSm.h"

namespace PolicyMap {
namespace {

using namespace Testing;
using Selto::make;
using Selto::Ptr;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

const InstalledStatus failure{InstalledState::failed, "no hardware"};

struct Platform : ImmediateErrorCallback {
  void onError(Ovnet::IntfId intfId, const Selto::String& policyName, ClassMapMatches) override {
    errors.push_back(fmt::format("{} {}", policyName, intfId));
    if (react) react(intfId);
  }

  Lines errors;
  std::function<void(Ovnet::IntfId)> react;
};

/// The policies "p" and "q" match IPv4. The VRFs "red" and "pink" have "p", "blue" has "q", and "grey" has none.
struct World : Tasks {
  World() {
    setPolicy("p", {Option::ipv4});
    setPolicy("q", {Option::ipv4});
    vrfConfig->trafficPoliciesIs("red", {"p"});
    vrfConfig->trafficPoliciesIs("pink", {"p"});
    vrfConfig->trafficPoliciesIs("blue", {"q"});
  }

  // How far the start has come on return depends on `control`: `synchronous` finishes it,
  // `yielding` leaves the work to run() and finish(), and a default one stops when its time slice
  // is used up.
  void start(const Qox::SmControl& control = synchronous) {
    sm = immediateErrorSmFactory(intfs, policies, clients, status, failure.reason, MapType::pbr, platform, vrfConfig,
                                 vrfs, publicStatus, control);
  }
  // Each option gets an inline class of its own beside "named", which brings no option. With an
  // empty list the policy is thus configured but has nothing that could fail.
  void setPolicy(const char* name, const std::vector<ClassMapMatchOption>& options) {
    Sim::Policy policy{{{"named"}}};
    for (const auto option : options) policy.classes.push_back({stringValue(option), {}, {{option}}});
    policies->pmapIs(name)->currCfgIs(Sim::makePolicy(policy));
  }
  // The VRF goes first, so that a running machine knows it when the policy arrives. Without `vrf`
  // the interface stays in the VRF that it has.
  void apply(Ovnet::IntfId intf, const char* policy, const char* vrf = nullptr) {
    if (vrf) vrfs->intfToVrfIs(intf, vrf);
    intfs->intfV2Is(intf, {policy});
  }
  Kesh::UniqueId ask(PolicyUpdateReason reason, const char* key) {
    const auto id = Kesh::generateUniqueId();
    client->statusRequestIs(id, {reason, key});
    return id;
  }

  /// "policy interface" for each failure in the internal status.
  Lines failed() const {
    Lines lines;
    for (const auto& [name, policy] : status->status()) {
      // An interface must be listed as a user exactly when it has a status, so a half-finished
      // write or deletion shows up here.
      EXPECT_EQ(keysOf(policy->intf()), keysOf(policy->intfStatus()));
      for (const auto& [intf, entry] : policy->intfStatus()) {
        EXPECT_EQ(entry->installed(Option::ipv4), failure);
        lines.push_back(fmt::format("{} {}", name, intf));
      }
    }
    return lines;
  }
  /// The same of the public status, with its VRFs after its interfaces.
  Lines published() const {
    Lines lines;
    const auto add = [&](const Selto::String& name, const auto& entries) {
      for (const auto& [key, entry] : entries) {
        EXPECT_EQ(entry->status(PolicyMapPublic::ClassMapMatch::ipv4), failure);
        lines.push_back(fmt::format("{} {}", name, key));
      }
    };
    for (const auto& [name, policy] : publicStatus->status()) {
      add(name, policy->intfStatus());
      add(name, policy->vrfStatus());
    }
    return lines;
  }
  Lines takeErrors() { return std::exchange(platform->errors, {}); }

  const Ptr<IntfConfig> intfs = make<IntfConfig>();
  const Ptr<PolicyMapTypeConfig> policies = make<PolicyMapTypeConfig>("pbr", MapType::pbr);
  const Ptr<Vek::Dir> clients = make<Vek::Dir>();
  const Ptr<PolicyMapStatusRequestDir> client = make<PolicyMapStatusRequestDir>("cli");
  const Ptr<PolicyMapTypeStatus> status = make<PolicyMapTypeStatus>();
  const Ptr<Platform> platform = make<Platform>();
  const Ptr<VrfConfig> vrfConfig = make<VrfConfig>();
  const Ptr<VrfApplicationInfo> vrfs = make<VrfApplicationInfo>();
  const Ptr<PolicyMapPublic::Status> publicStatus = make<PolicyMapPublic::Status>();
  // The last member, so it is destroyed before the pointers to its inputs and outputs above.
  Ptr<ImmediateErrorSm> sm;
};

/// Applications of each kind, a request, and what an earlier run has left. Ethernet5 is overridden by its VRF's policy.
struct Restart : World {
  Restart() {
    for (const char* intf : {"Ethernet1", "Ethernet2", "Ethernet3"}) apply(intf, "p");
    apply("Ethernet4", "p", "red");
    apply("Ethernet5", "p", "blue");
    vrfs->overriddenPoliciesIs("Ethernet5", "q");
    clients->entityPtrIs("cli", client);

    // Ethernet9 applies nothing, and "old" is not configured. The start must take the interface
    // from "p" and remove "old" altogether, in both statuses.
    for (const char* policy : {"p", "old"}) {
      status->statusIs(policy, MapType::pbr)->intfIs("Ethernet9", true);
      publicStatus->statusIs(policy)->intfStatusIs("Ethernet9");
    }
    status->resultIs(Kesh::generateUniqueId(), {});
  }

  // Initialized ahead of the constructor's body, so the request is in `client` before that is
  // filed as "cli", and the starting machine finds both.
  const Kesh::UniqueId request = ask(PolicyUpdateReason::policy, "p");
};

TEST(ImmediateErrorStart, EndsRightWheneverItsInputsChange) {
  atEveryYield<Restart>(
      [](Restart& world) {
        // Ethernet2 leaves, Ethernet3 changes its policy, and Ethernet6 applies "r" before that is
        // configured. Whether a scan has passed them already or not, the end must be the same.
        world.intfs->intfV2Del("Ethernet2");
        world.apply("Ethernet3", "q");
        world.apply("Ethernet6", "r");
        world.setPolicy("r", {Option::ipv4});
      },
      [](Restart& world) {
        EXPECT_THAT(world.failed(),
                    ElementsAre("p Ethernet1", "p Ethernet4", "p Ethernet5", "q Ethernet3", "r Ethernet6"));
        // Ethernet4 and Ethernet5 are absent because their VRFs stand for them: "red" has "p"
        // itself, and "blue" overrides Ethernet5 with "q", yet its entry is under the applied "p".
        EXPECT_THAT(world.published(), ElementsAre("p Ethernet1", "p blue", "p red", "q Ethernet3", "r Ethernet6"));
        EXPECT_THAT(keysOf(world.status->status()), ElementsAre("p", "q", "r"));
        EXPECT_THAT(world.status->result().keys(), ElementsAre(world.request));
        EXPECT_EQ(world.status->result(world.request).progress, OperationProgress::failed);
      });
}

TEST(ImmediateErrorStart, EndsLikeASynchronousOneAlsoWhenSwitchedOff) {
  Restart reference;
  reference.start();
  EXPECT_TRUE(reference.sm->ready());
  // The scheduled tasks run out while the machine is switched off, so switching it on must itself
  // lead to the complete result.
  atEveryYield<Restart>(switchOffAndOn<Restart>, [&](Restart& world) {
    EXPECT_EQ(world.failed(), reference.failed());
    EXPECT_EQ(world.published(), reference.published());
    world.intfs->intfV2DelAll();
    EXPECT_FALSE(world.sm->policyIntfMap()->isApplied("p"));
  });
}

TEST(ImmediateErrorStart, KeepsAnInterfaceFailedThatLosesItsOverride) {
  atEveryYield<Restart>(
      [](Restart& world) {
        // The override comes and goes around the move to "grey". As that VRF has no policy to
        // stand for Ethernet4, the public entry must be the interface's own.
        world.vrfs->overriddenPoliciesIs("Ethernet4", "p");
        world.vrfs->intfToVrfIs("Ethernet4", "grey");
        world.vrfs->overriddenPoliciesDel("Ethernet4");
      },
      [](Restart& world) {
        EXPECT_THAT(world.failed(), Contains("p Ethernet4"));
        EXPECT_THAT(world.published(), Contains("p Ethernet4"));
      });
}

TEST(ImmediateErrorStart, DeletesWhatOthersWriteBeforeItsScansEnd) {
  Restart world;
  world.start(world.yielding);
  while (world.platform->errors.empty()) ASSERT_TRUE(world.run(1));
  for (const char* intf : {"Ethernet7", "Ethernet8"}) {
    // Nothing applies "p" to these two, so the rest of the start must delete both the entry and
    // its status.
    world.status->status("p")->intfIs(intf, true);
    world.status->status("p")->intfStatusIs(intf);
  }
  world.finish();
  EXPECT_THAT(world.failed(), ElementsAre("p Ethernet1", "p Ethernet2", "p Ethernet3", "p Ethernet4", "p Ethernet5"));
}

struct ImmediateError : testing::Test, World {
  Vek::SteppedClock clock;
};

TEST_F(ImmediateError, GivesTheLoopBackWhenItsStartOutlastsATimeSlice) {
  const Selto::Duration slice = Kesh::TaskSchedulerRoot::findOrCreateScheduler()->timeSlice();
  // Two calls take 1.2 slices: after the first, 0.6 is used and the start goes on; after the
  // second it yields. Hence two failures before the event loop runs, and seven calls in the end.
  platform->react = [&](Ovnet::IntfId) { clock.advance(0.6 * slice); };
  for (int i = 1; i <= 7; ++i) apply(fmt::format("Ethernet{}", i), "p");
  start({});
  EXPECT_THAT(failed(), ElementsAre("p Ethernet1", "p Ethernet2"));
  EXPECT_FALSE(sm->ready());

  Vek::EventLoop::runUntilIdle();
  EXPECT_EQ(takeErrors().size(), 7);
  EXPECT_TRUE(sm->idle());
}

TEST_F(ImmediateError, FailsTheOptionsOfThePolicysInlineClasses) {
  // The platform finds the failure that it hears of already written.
  std::vector<ClassMapMatchOption> options = {Option::ipv4};
  // Captures `options` by reference. They have to change ahead of setPolicy() below, whose
  // callbacks already compare with the new ones.
  platform->react = [&](Ovnet::IntfId intf) {
    const auto written = status->status("p")->intfStatus(intf);
    EXPECT_EQ(written ? written->installed().keys() : std::vector<ClassMapMatchOption>(), options) << intf;
  };
  apply("Ethernet1", "p");
  apply("Ethernet2", "p", "red");
  start();
  // The start reports Ethernet2 twice, as it has "p" itself and is in "red", which has it too. The
  // change of options below reports it once.
  EXPECT_THAT(takeErrors(), ElementsAre("p Ethernet1", "p Ethernet2", "p Ethernet2"));
  EXPECT_EQ(status->status("q")->type(), MapType::pbr);

  options = {Option::ipv6, Option::mpls};
  setPolicy("p", options);
  EXPECT_THAT(takeErrors(), ElementsAre("p Ethernet1", "p Ethernet2"));
  EXPECT_THAT(status->status("p")->intfStatus("Ethernet2")->installed().keys(),
              ElementsAre(Option::ipv6, Option::mpls));
  using Public = PolicyMapPublic::ClassMapMatch;
  EXPECT_THAT(publicStatus->status("p")->intfStatus("Ethernet1")->status().keys(),
              ElementsAre(Public::ipv6, Public::mpls));
  EXPECT_THAT(publicStatus->status("p")->vrfStatus("red")->status().keys(), ElementsAre(Public::ipv6, Public::mpls));

  // Both interfaces still apply "p", but without options it has nothing to fail, so its status
  // goes like that of the deleted "q". The platform is told of neither.
  setPolicy("p", {});
  policies->pmapDel("q");
  EXPECT_THAT(keysOf(status->status()), IsEmpty());
  EXPECT_THAT(keysOf(publicStatus->status()), IsEmpty());
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(ImmediateError, FollowsAnInterfaceFromPolicyToPolicy) {
  start();
  apply("Ethernet1", "p", "blue");
  // The same policy with another fallback is reported again. "blue" has "q", so it does not stand
  // for "p", and the interface is published itself.
  intfs->intfV2Is("Ethernet1", {"p", FallbackBehavior::behaviorB});
  EXPECT_THAT(takeErrors(), ElementsAre("p Ethernet1", "p Ethernet1"));
  EXPECT_THAT(failed(), ElementsAre("p Ethernet1"));
  EXPECT_THAT(published(), ElementsAre("p Ethernet1"));

  // Once it is ready, a VRF's entry alone stands for a new member.
  apply("Ethernet1", "q");
  EXPECT_THAT(takeErrors(), IsEmpty());
  EXPECT_THAT(failed(), IsEmpty());
  EXPECT_THAT(published(), ElementsAre("q blue"));

  intfs->intfV2Del("Ethernet1");
  EXPECT_THAT(published(), IsEmpty());
}

TEST_F(ImmediateError, FollowsVrfsAndOverrides) {
  apply("Ethernet1", "p", "red");
  start();
  vrfs->intfToVrfIs("Ethernet1", "pink");
  EXPECT_THAT(published(), ElementsAre("p pink"));
  vrfs->intfToVrfIs("Ethernet1", "blue");
  // An override counts once it names the policy of the VRF, here "q". Until then the entry of
  // "pink" stays.
  vrfs->overriddenPoliciesIs("Ethernet1", "not the VRF's");
  EXPECT_THAT(published(), ElementsAre("p pink"));

  vrfs->overriddenPoliciesIs("Ethernet1", "q");
  // Ethernet2 applies no policy: it adds no entry, nor may it keep that of "blue" when Ethernet1
  // goes.
  vrfs->intfToVrfIs("Ethernet2", "blue");
  vrfs->overriddenPoliciesIs("Ethernet2", "q");
  EXPECT_THAT(published(), ElementsAre("p blue"));

  intfs->intfV2Del("Ethernet1");
  EXPECT_THAT(published(), IsEmpty());
  EXPECT_THAT(failed(), IsEmpty());
}

TEST_F(ImmediateError, AnswersRequestsUntilTheyGo) {
  apply("Ethernet1", "p");
  apply("Ethernet2", "unknown");
  apply("Ethernet3", "r", "green");
  setPolicy("r", {Option::ipv4});
  vrfConfig->trafficPoliciesIs("green", {"r"});
  clients->entityPtrIs("alien", make<Vek::Dir>());
  clients->entityPtrIs("cli", client);
  start();

  using enum PolicyUpdateReason;
  using Progress = OperationProgress;
  // A request fails if it names a policy with options that is applied somewhere, or an interface
  // that has one. "q" is applied nowhere and "unknown" is not configured, so they succeed. The
  // reason acl is ignored although "p" fails.
  const std::tuple<PolicyUpdateReason, const char*, Progress> cases[] = {
      {policy, "p", Progress::failed},
      {policy, "r", Progress::failed},
      {policy, "q", Progress::succeeded},
      {policy, "unknown", Progress::succeeded},
      {intf, "Ethernet1", Progress::failed},
      {intf, "Ethernet2", Progress::succeeded},
      {intf, "Ethernet9", Progress::succeeded},
      {intf, "no such name", Progress::succeeded},
      {acl, "p", Progress::ignored},
  };
  for (const auto& [reason, key, progress] : cases) {
    const auto id = ask(reason, key);
    EXPECT_EQ(status->result(id).progress, progress) << key;
    EXPECT_EQ(status->result(id).error, progress == Progress::failed ? failure.reason : "") << key;
    client->statusRequestDel(id);
    EXPECT_FALSE(status->resultHas(id));
  }

  // A request whose type changes is answered again.
  const auto id = ask(policy, "p");
  client->statusRequestIs(id, {acl, "p"});
  EXPECT_EQ(status->result(id).progress, Progress::ignored);
  // An entity of another type under the same name leaves the answer in place; the new, empty
  // directory that follows takes it away.
  clients->entityPtrIs("cli", make<Vek::Dir>());
  EXPECT_TRUE(status->resultHas(id));
  clients->entityPtrIs("cli", make<PolicyMapStatusRequestDir>("cli"));
  EXPECT_FALSE(status->resultHas(id));
}

TEST_F(ImmediateError, LetsAClientGoThatAskedWhileItWasSwitchedOff) {
  clients->entityPtrIs("cli", client);
  start();
  const auto answered = ask(PolicyUpdateReason::policy, "p");
  sm->hasNotificationActiveIs(false);
  // Gets no answer, not even after switching on. The client's departure below must cope with that.
  ask(PolicyUpdateReason::policy, "q");
  sm->hasNotificationActiveIs(true);
  EXPECT_THAT(status->result().keys(), ElementsAre(answered));
  clients->entityPtrDel("cli");
  EXPECT_TRUE(status->result().empty());
}

TEST_F(ImmediateError, NeedsNoneOfItsOptionalArguments) {
  apply("Ethernet1", "p", "red");
  // Without the VRF inputs "red" is unknown to the machine, and Ethernet1 fails on its own
  // account.
  sm = immediateErrorSmFactory(intfs, policies, clients, status, failure.reason, MapType::pbr, nullptr, nullptr,
                               nullptr, nullptr, {});
  EXPECT_THAT(failed(), ElementsAre("p Ethernet1"));
  Vek::EventLoop::runUntilIdle();
  EXPECT_TRUE(sm->idle());
  sm->doDeleteAll();
  EXPECT_TRUE(status->status().empty());
}

TEST_F(ImmediateError, TheCallbackMayUnapplyThePolicyOrDropTheMachine) {
  apply("Ethernet1", "p");
  start();
  // Unapplies the interface while its failure is being reported: first Ethernet2 as it arrives,
  // then Ethernet1 when the options change.
  platform->react = [&](Ovnet::IntfId intf) { intfs->intfV2Del(intf); };
  apply("Ethernet2", "p");
  setPolicy("p", {Option::ipv4, Option::mac});
  EXPECT_THAT(failed(), IsEmpty());
  EXPECT_THAT(published(), IsEmpty());

  // Drops the machine within its own call. The failure of Ethernet3 was written before that and
  // stays; Ethernet4 finds no machine.
  platform->react = [&](Ovnet::IntfId) { sm = nullptr; };
  apply("Ethernet3", "p");
  apply("Ethernet4", "p");
  EXPECT_THAT(failed(), ElementsAre("p Ethernet3"));
}

TEST(ClassMapMatches, RefusesAnOptionAboveMpls) {
  ClassMapMatches matches;
  // Indexes 0 to 3 have a place, so 4 is the first to be refused.
  EXPECT_THAT([&] { matches.matchOptionIs(ClassMapMatchOption{4}, true); },
              testing::ThrowsMessage<std::range_error>("cannot access index 4 of an array with size 4"));
}

}  // namespace
}  // namespace PolicyMap
