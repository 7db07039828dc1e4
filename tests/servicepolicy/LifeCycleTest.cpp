#include <filesystem>

#include "platform/schema/NexthopGroup.h"
#include "platform/schema/NexthopResolution.h"
#include "platform/schema/PolicyPublicStatus.h"
#include "platform/schema/PolicyVpn.h"
#include "platform/schema/StructuredFilter.h"
#include "platform/schema/UmoTunnel.h"
#include "tests/servicepolicy/TwoPolicies.h"
#include "tests/support/Diagnostics.h"
#include "varediz/dataflow/FieldSetToPolicyMergeSm.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/RedirectRefCounts.h"
#include "varediz/types/RedirectVxlanHwFecColl.h"
#include "varediz/types/Toggles.h"
#include "varediz/types/Trace.h"

namespace Testing {
namespace {

using namespace PolicyMap;
using namespace Sim;
using Selto::make;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::ThrowsMessage;

TEST(OptionalConsArgs, CompareEntitiesByIdentityAndReadTheirTextBack) {
  EXPECT_FALSE(OptionalConsArgs());
  const OptionalConsArgs ingress{.stashPerRequestSupported = true, .policyMapDirection = PolicyMapDirection::ingress};
  EXPECT_TRUE(ingress);
  EXPECT_EQ(OptionalConsArgs::fromText(ingress.toText()), ingress);
  EXPECT_NE(OptionalConsArgs{.vrfConfig = make<VrfConfig>()}, OptionalConsArgs{.vrfConfig = make<VrfConfig>()});
}

using StartUp = TwoPolicies;

TEST_F(StartUp, NothingHappensBeforeItAndThenOnePolicyIsCreatedInEachPass) {
  const auto groups = make<Umo::NexthopGroupStatus>();
  build({}, {.adjustInputs = [&](auto& inputs, auto&) { inputs.nexthopGroupStatus = groups; }});
  agent->apply("Ethernet1", {.primary = "web"});
  agent->status->statusIs("left over", MapType::pbr);
  groups->nexthopIndexIs("uplinks", {1});
  groups->v6HFecNexthopIndexIs("uplinks", {2});
  agent->settle();
  EXPECT_THAT(hardware->calls().all(), IsEmpty());

  agent->start();
  EXPECT_TRUE(agent->status->status().empty());
  for (const size_t policies : {0, 1, 2}) {
    EXPECT_EQ(sm().policyMapSm().size(), policies);
    Vek::EventLoop::runDue();
  }
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
}

TEST_F(StartUp, NeedsOnlyTheRequiredInputs) {
  const auto onlyRequired = [](ServicePolicySm::Inputs& inputs, OptionalConsArgs& args) {
    inputs = {.intfConfig = inputs.intfConfig,
              .policyConfig = inputs.policyConfig,
              .statusRequestDir = inputs.statusRequestDir,
              .status = inputs.status,
              .aclConfig = inputs.aclConfig,
              .lagConfig = inputs.lagConfig,
              .aclHelper = inputs.aclHelper,
              .allowL2Intf = true};
    args = {};
  };
  start({}, {.adjustInputs = onlyRequired});
  agent->apply("Ethernet1", {.primary = "safe"});
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
}

TEST_F(StartUp, CannotBeBuiltWithoutAnInputThatItUsesUnasked) {
  using Inputs = ServicePolicySm::Inputs;
  const std::pair<const char*, void (*)(Inputs&)> cases[] = {
      {"policyConfig", [](Inputs& inputs) { inputs.policyConfig = nullptr; }},
      {"statusRequestDir", [](Inputs& inputs) { inputs.statusRequestDir = nullptr; }},
      {"status", [](Inputs& inputs) { inputs.status = nullptr; }},
      {"lagConfig", [](Inputs& inputs) { inputs.lagConfig = nullptr; }},
      {"aclHelper", [](Inputs& inputs) { inputs.aclHelper = nullptr; }},
  };
  for (const auto& [name, leaveOut] : cases) {
    const auto without = [change = leaveOut](Inputs& inputs, OptionalConsArgs&) { change(inputs); };
    EXPECT_THAT([&] { build({}, {.adjustInputs = without}); },
                ThrowsMessage<std::invalid_argument>(fmt::format("null pointer given for {}", name)));
  }
}

TEST_F(StartUp, WithoutTheInterfaceConfigurationStopsAtItsName) {
  build({}, {.adjustInputs = [](auto& inputs, auto&) { inputs.intfConfig = nullptr; }});
  agent->setLag("Ethernet1", "Port-Channel1");
  EXPECT_DEATH(agent->start(), "assertion failed: intfConfig");
}

TEST_F(StartUp, WithoutTheAccessListConfigurationServesOnlyClassesThatNeedNoList) {
  build({}, {.adjustInputs = [](auto& inputs, auto&) { inputs.aclConfig = nullptr; }});
  agent->deletePolicy("web");
  agent->deletePolicy("safe");
  agent->setPolicy("labels", {{{"labelled", {Sim::count()}, {mpls()}}}});
  agent->apply("Ethernet1", {.primary = "labels"});
  agent->start();
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("labels"));

  agent->setPolicy("web", web());
  EXPECT_DEATH(agent->settle(),
               "assertion failed: aclConfig\\(\\): a class that matches matchIpv4AccessGroup needs "
               "the input aclConfig");
}

/// A platform whose counter writer is missing.
class WithoutCounterWriter : public ServicePolicySm {
 public:
  using ServicePolicySm::ServicePolicySm;

  Selto::Ptr<PolicyMapCounterStatusWriterBase> createCounterStatusWriter() override { return nullptr; }
};

TEST_F(StartUp, StopsAtACounterWriterThatThePlatformDoesNotGive) {
  build();
  const auto machine = Vek::makeActive<WithoutCounterWriter>(ServicePolicySm::Inputs{
      .intfConfig = agent->intfConfig,
      .policyConfig = agent->policyConfig,
      .statusRequestDir = agent->statusRequestDir,
      .status = agent->status,
      .lagConfig = agent->lagConfig,
      .aclHelper = hardware,
  });
  EXPECT_DEATH(machine->initializedIs(true),
               "assertion failed: createCounterStatusWriter\\(\\): an override must return a writer");
}

TEST_F(StartUp, RefusesRoutedInterfacesWithoutTheirInputs) {
  build({}, {.adjustInputs = [](auto& inputs, auto&) { inputs.ip6Status = nullptr; }});
  EXPECT_DEATH(agent->start(), "ip6Status\\(\\)");
}

TEST_F(StartUp, TheFirstMachineOfTheProcessOpensTheTraceFile) {
  static const ScratchFolder folder;
  policyMapRl.close();
  Ringlog::traceFolderIs(folder.path());
  start();
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/PolicyMap-qos.rl"));

  start({}, {.mapType = MapType::pbr});
  EXPECT_EQ(sm().agentName(), "");
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/PolicyMap-pbr.rl"));
}

TEST_F(StartUp, ConnectsVxlanRequestsToTheTunnelTables) {
  const auto requests = make<RedirectVxlanHwFecRequestColl>("requests");
  const auto tunnels = make<Umo::UmoTunnelConfig>();
  const auto withTables = [&](auto&, OptionalConsArgs& args) {
    args.vxlanHwFecReq = requests;
    args.vxlanHwFecResp = make<RedirectVxlanHwFecResponseColl>("responses");
    args.tunnelConfig = tunnels;
    args.tunnelStatus = make<Umo::UmoTunnelStatus>();
  };
  start({}, {.adjustInputs = withTables});
  agent->stop();
  agent->start();

  requests->requestIs({.remoteVtep = "10.0.0.9"});
  agent->settle();

  EXPECT_EQ(tunnels->init(), 1u);
  EXPECT_EQ(tunnels->tunnelConfigEntry().size(), 1u);
}

TEST_F(StartUp, LetsTheAgentPublishWhoUsesAFieldSet) {
  start();
  const auto filter = make<Classification::StructuredFilter>();
  filter->srcPrefixSetIs("clients");
  agent->setClassMap("https", {{.rules = {permit()}, .filter = filter}});

  const auto merge = sm().makeFieldSetToPolicyMergeSm({.syncMode = Qox::SyncMode::synchronous});

  const auto index = agent->status->fieldSetToPolicy(FsType::ipv4Prefix);
  ASSERT_TRUE(index && index->fieldSetAppliedPolicyHas("clients"));
  EXPECT_THAT(index->fieldSetAppliedPolicy("clients")->policyColl().keys(), ElementsAre("web"));
}

using PolicyExistence = TwoPolicies;

TEST_F(PolicyExistence, APolicyThatComesAndGoesBetweenTwoPassesIsNeverCreated) {
  start();
  agent->setPolicy("brief", web());
  agent->deletePolicy("brief");
  EXPECT_TRUE(sm().pendingPolicyExistence().empty());
}

TEST_F(PolicyExistence, AReplacedConfigurationBringsANewMachineAndADeletedOneLeavesNothing) {
  start();
  agent->apply("Ethernet1", {.primary = "web"});
  agent->settle();
  const auto oldStatus = agent->status->status("web");

  agent->deletePolicy("web");
  agent->setPolicy("web", {{{"dns", {}, {inlineRules({permit(udp).toPort(53)})}}}});
  agent->settle();
  EXPECT_NE(agent->status->status("web"), oldStatus);
  EXPECT_THAT(hardware->classesOf("web"), ElementsAre("dns"));
  EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);

  agent->deletePolicy("web");
  agent->settle();
  EXPECT_TRUE(hardware->empty());
  EXPECT_FALSE(agent->status->statusHas("web"));
  EXPECT_FALSE(agent->publicStatus->statusHas("web"));
}

class Readiness : public TwoPolicies {
 protected:
  void startWithSlowHardware(Selto::Duration resultDelay) {
    build({.async = true});
    hardware->resultDelayIs(resultDelay);
    agent->apply("Ethernet1", {.primary = "web"});
    agent->start();
  }
};

TEST_F(Readiness, WaitsForTheBacklogOfEachStart) {
  startWithSlowHardware(5);
  Vek::EventLoop::runFor(4.9);
  EXPECT_FALSE(sm().smReady());
  Vek::EventLoop::runFor(0.5);
  EXPECT_TRUE(sm().smReady());
  EXPECT_FALSE(sm().readySm());

  hardware->resultDelayIs(0);
  agent->stop();
  EXPECT_FALSE(sm().smReady());
  agent->start();
  EXPECT_FALSE(sm().smReady());
  agent->wait(0.2);
  EXPECT_TRUE(sm().smReady());
}

TEST_F(Readiness, ComesAfterAMinuteAtTheLatest) {
  startWithSlowHardware(70);
  Vek::EventLoop::runFor(59.9);
  EXPECT_FALSE(sm().smReady());
  Vek::EventLoop::runFor(0.2);
  EXPECT_TRUE(sm().smReady());
  Vek::EventLoop::runFor(10);
}

TEST_F(Readiness, IsNotHeldUpByAPolicyThatWasPendingInAnEarlierLife) {
  start();
  agent->setPolicy("brief", web());
  agent->stop();
  agent->policyConfig->pmapDelAll();
  agent->start();
  agent->wait(0.2);
  EXPECT_TRUE(sm().smReady());
}

TEST_F(Readiness, ClearsTheTunnelRulesThatNoRedirectUses) {
  const PolicyVpn::RuleKey used{"10.0.0.0/8", "10.1.0.0/16"}, stale{"10.0.0.0/8", "10.2.0.0/16"};
  for (const bool enabled : {true, false}) {
    const Vek::ToggleOverride toggle(Toggles::policyBasedVpn, enabled);
    const auto table = make<PolicyVpn::TunnelIntfRuleTable>();
    table->intfRuleMapIs("Tunnel1")->ruleIs(used);
    table->intfRuleMapIs("Tunnel1")->ruleIs(stale);
    table->intfRuleMapIs("Tunnel2")->ruleIs(used);
    start({}, {.adjustInputs = [&](auto&, auto& args) { args.tunnelIntfRuleTable = table; }});
    sm().commonData()->redirectTunnelRulesRefCountIs("Tunnel1")->ruleRefCountIs(used, 1);
    EXPECT_TRUE(table->intfRuleMapHas("Tunnel2"));

    agent->wait(0.2);

    EXPECT_TRUE(table->intfRuleMap("Tunnel1")->ruleHas(used));
    EXPECT_EQ(table->intfRuleMap("Tunnel1")->ruleHas(stale), !enabled);
    EXPECT_EQ(table->intfRuleMapHas("Tunnel2"), !enabled);
  }
}

using CounterPolling = TwoPolicies;

TEST_F(CounterPolling, RunsAtItsIntervalAndOnRequest) {
  build();
  agent->apply("Ethernet1", {.primary = "web"});
  sm().counterPollIntervalIs(10);
  agent->start();
  const auto readsAfter = [&](Selto::Duration duration) {
    hardware->calls().clear();
    agent->wait(duration);
    return hardware->calls().count(Operation::getCountForRule);
  };
  EXPECT_EQ(readsAfter(9), 0u);
  const size_t readsPerPoll = readsAfter(2);
  EXPECT_GT(readsPerPoll, 0u);
  EXPECT_EQ(readsAfter(30), 3 * readsPerPoll);
  sm().counterPollIntervalIs(0);
  EXPECT_EQ(readsAfter(100), 0u);

  hardware->lookUp("Ethernet1", {.dport = 443});
  agent->requestCounters("missing");
  EXPECT_EQ(agent->classHits("web", "https"), 1u);
  hardware->calls().clear();
  agent->policyConfig->counterUpdateRequestTimeDel("web");
  EXPECT_THAT(hardware->calls().all(), IsEmpty());
}

using NexthopGroups = TwoPolicies;

TEST_F(NexthopGroups, AChangeReachesTheListsOfItsFamilyThatMatchOnTheGroup) {
  const auto groups = make<Umo::NexthopGroupStatus>();
  const auto withNexthops = [&](ServicePolicySm::Inputs& inputs, auto&) {
    inputs.nexthopConfig = make<Umo::NexthopConfig>();
    inputs.nexthopStatus = make<Umo::NexthopStatus>();
    inputs.nexthopGroupConfig = make<Umo::NexthopGroupConfig>();
    inputs.nexthopGroupStatus = groups;
  };
  start({}, {.mapType = MapType::pbr, .adjustInputs = withNexthops});
  const Rule viaGroup{.ip = {.nexthopGroup = "uplinks"}};
  agent->setAcl("servers", {viaGroup});
  agent->setAcl("servers6", {viaGroup}, Acl::AclType::ipv6);
  agent->setClassMap("https6", {ipv6("servers6")});
  agent->setPolicy("web", {{{"https"}, {"https6"}}});
  agent->apply("Ethernet1", {.primary = "web"});
  agent->settle();
  const auto updates = [&] { return hardware->calls().take({Operation::updateNexthopGroupMatch}); };
  updates();

  groups->nexthopIndexIs("uplinks", {1});
  EXPECT_THAT(updates(), ElementsAre(HasSubstr("ipv4"), HasSubstr("ipv6")));
  groups->v4HFecNexthopIndexIs("uplinks", {2});
  EXPECT_THAT(updates(), ElementsAre(HasSubstr("ipv4")));
  groups->v6HFecNexthopIndexIs("uplinks", {3});
  EXPECT_THAT(updates(), ElementsAre(HasSubstr("ipv6")));
  groups->nexthopIndexIs("another", {4});
  EXPECT_THAT(updates(), IsEmpty());
}

using Switching = TwoPolicies;

TEST_F(Switching, ChangesAreMissedWhileOffAndHeardAgainAfterwards) {
  start();
  agent->setLag("Ethernet2", "Port-Channel1");
  agent->apply("Port-Channel1", {.primary = "web"});
  agent->setRouted("Vlan10", "red");
  agent->apply("Vlan10", {.primary = "web"});
  agent->settle();
  const std::string before = hardware->dump();

  sm().hasNotificationActiveIs(false);
  agent->apply("Ethernet1", {.primary = "web"});
  agent->setLag("Ethernet2", "Port-Channel2");
  agent->setRouting("red", false);
  agent->wait(100);
  EXPECT_FALSE(sm().smReady());
  sm().hasNotificationActiveIs(true);
  agent->settle();
  EXPECT_EQ(hardware->dump(), before);
  EXPECT_TRUE(sm().smReady());

  agent->apply("Ethernet3", {.primary = "web"});
  agent->setLag("Ethernet2", {});
  agent->setUnrouted("Vlan10");
  agent->settle();
  EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet3"));
}

class TearDownTest : public TwoPolicies, public testing::WithParamInterface<std::tuple<Mode, bool>> {
 protected:
  /// Starts a busy agent, and leaves it after some passes of the loop.
  void interruptAfter(int passes) {
    build(std::get<Mode>(GetParam()), {.stashPerRequest = std::get<bool>(GetParam())});
    agent->setLag("Ethernet2", "Port-Channel1");
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->apply("Port-Channel1", {.primary = "safe", .fallback = "web"});
    sm().counterPollIntervalIs(10);
    // Each pass gets through one request, or one slice of it.
    hardware->slowDown(Operation::addRule, 1.1);
    agent->start();
    for (int pass = 0; pass < passes; ++pass) {
      if (pass == 4) agent->setAcl("servers", {permit(udp), permit(tcp).toPort(443)});
      Vek::EventLoop::runDue();
    }
  }

  void expectARestartToWork() {
    agent->start();
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_THAT(policiesOn("Port-Channel1"), ElementsAre("safe"));
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 8443}).className, "https");
  }

  static constexpr int busyPasses = 16;
};

TEST_P(TearDownTest, StoppingAtAnyMomentClearsTheHardware) {
  for (int passes = 0; passes < busyPasses; ++passes) {
    for (const bool withCleanup : {true, false}) {
      SCOPED_TRACE(fmt::format("after {} passes, cleanup: {}", passes, withCleanup));
      interruptAfter(passes);

      withCleanup ? sm().cleanup() : sm().initializedIs(false);
      EXPECT_TRUE(sm().policyMapSm().empty());
      agent->wait(11);

      EXPECT_TRUE(hardware->empty()) << hardware->dump();
      expectARestartToWork();
    }
  }
}

TEST_P(TearDownTest, ARestartNeedNotWaitForTheRemovals) {
  for (int passes = 0; passes < busyPasses; ++passes) {
    SCOPED_TRACE(passes);
    interruptAfter(passes);
    sm().cleanup();
    expectARestartToWork();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, TearDownTest,
                         testing::Combine(testing::Values(Mode{}, Mode{.async = true}, Mode{.batched = true},
                                                          Mode{.inPlace = InPlace::byRule, .async = true}),
                                          testing::Bool()));

using Stopping = TwoPolicies;

TEST_F(Stopping, DoesNotEndTheOperationThatIsAwaited) {
  start({.async = true});
  hardware->holdResults();
  hardware->failNext("web", Operation::commitPolicy, "table full");
  agent->apply("Ethernet1", {.primary = "web"});
  agent->settle(0);
  hardware->calls().clear();

  sm().cleanup();
  agent->settle(0);
  EXPECT_THAT(hardware->calls().texts(), IsEmpty());

  hardware->releaseResults();
  EXPECT_TRUE(agent->settle());
  EXPECT_TRUE(hardware->empty());
}

TEST_F(Stopping, AMachineMayBeReleasedWithItsRemovalsStillQueued) {
  build({.async = true});
  auto machine = ServicePolicySm::ServicePolicySmIs({.intfConfig = agent->intfConfig,
                                                     .policyConfig = agent->policyConfig,
                                                     .classTypeConfig = agent->classTypeConfig,
                                                     .statusRequestDir = agent->statusRequestDir,
                                                     .status = agent->status,
                                                     .aclConfig = agent->aclConfig,
                                                     .lagConfig = agent->lagConfig,
                                                     .routingVrfInfoDir = agent->routingVrfInfoDir,
                                                     .aclHelper = hardware,
                                                     .allowL2Intf = true});
  machine->initializedIs(true);
  agent->setRouting("red", true);
  agent->setLag("Ethernet1", "Port-Channel1");
  agent->apply("Port-Channel1", {.primary = "web"});
  ASSERT_THAT(policiesOn("Port-Channel1"), ElementsAre("web"));

  machine->cleanup();
  machine = nullptr;
  hardware->calls().clear();
  agent->setLag("Ethernet1", {});
  agent->setRouting("red", false);
  agent->setAcl("servers", {permit()});
  agent->wait(1000);

  EXPECT_THAT(hardware->calls().all(), IsEmpty());
}

}  // namespace
}  // namespace Testing
