#include "platform/schema/Classification.h"
#include "platform/schema/Ip.h"
#include "platform/schema/Lag.h"
#include "platform/schema/Routing.h"
#include "tests/servicepolicy/TwoPolicies.h"
#include "varediz/types/Toggles.h"

namespace Testing {
namespace {

using namespace PolicyMap;
using namespace Sim;
using Ovnet::IntfId;
using Selto::make;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

using Bindings = TwoPolicies;

TEST_F(Bindings, FollowTheInterfaceConfiguration) {
  start();
  agent->apply("Ethernet1", {.primary = "web"});
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
  EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);

  agent->apply("Ethernet1", {.primary = "safe"});
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
  EXPECT_EQ(sm().intfPolicy("Ethernet1").policyName, "safe");

  agent->apply("Ethernet1", {});
  agent->settle();
  EXPECT_TRUE(hardware->empty());
  EXPECT_TRUE(sm().intfPolicy().empty());
}

TEST_F(Bindings, AnotherFallbackBehaviorBindsTheInterfaceAgain) {
  start();
  agent->apply("Ethernet1", {.primary = "web"});
  agent->apply("Ethernet2", {.primary = "web"});
  agent->settle();
  hardware->calls().clear();

  agent->apply("Ethernet1", {.primary = "web", .behavior = FallbackBehavior::behaviorB});

  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
  EXPECT_THAT(hardware->calls().texts({Operation::removeIntfFromPolicy, Operation::addIntfToPolicy}),
              ElementsAre("removeIntfFromPolicy web ipv4 Ethernet1", "addIntfToPolicy web ipv4 Ethernet1"));
}

TEST_F(Bindings, AChangeThatProgramsNothingIsAnsweredAtOnce) {
  start();
  hardware->absentIntfIs("Ethernet9");
  const std::tuple<PolicyUpdateReason, const char*, std::function<void()>> changes[] = {
      {PolicyUpdateReason::intf, "Ethernet9", [&] { agent->apply("Ethernet9", {.primary = "web"}); }},
      {PolicyUpdateReason::intf, "Vlan7", [&] { agent->apply("Vlan7", {.primary = "web"}); }},
      {PolicyUpdateReason::intf, "Ethernet1", [&] { agent->apply("Ethernet1", {.primary = "missing"}); }},
      {PolicyUpdateReason::acl, "spare", [&] { agent->setAcl("spare", {permit()}, Acl::AclType::ipv6); }},
      {PolicyUpdateReason::acl, "spare", [&] { agent->deleteAcl("spare", Acl::AclType::ipv6); }},
      {PolicyUpdateReason::classMap, "spare", [&] { agent->setClassMap("spare", {ipv4("servers")}); }},
  };
  for (const auto& [reason, key, change] : changes) {
    const auto question = agent->ask(reason, key);
    const Selto::Time asked = Vek::System::currentTime();
    change();
    EXPECT_EQ(agent->status->result(question).progress, OperationProgress::ignored) << key;
    EXPECT_GT(agent->status->result(question).time, asked) << key;
  }
  agent->settle();
  EXPECT_TRUE(hardware->empty());
}

using FallbackBinding = TwoPolicies;

TEST_F(FallbackBinding, CoversTheRewriteOfWhatThePrimaryUses) {
  const std::function<void()> changes[] = {
      [&] { agent->setAcl("servers", {permit(tcp).toPort(8443)}); },
      [&] { agent->setClassMap("https", {inlineRules({permit(udp)})}); },
      [&] { agent->setPolicy("web", web()); },
  };
  for (const bool async : {false, true}) {
    for (const auto& change : changes) {
      start({.async = async});
      agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
      ASSERT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
      std::vector<std::string> duringRewrite;
      hardware->duringNext("web", Operation::commitPolicy, [&] { duringRewrite = hardware->policiesOn("Ethernet1"); });

      change();

      EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
      EXPECT_THAT(duringRewrite, Contains("safe"));
    }
  }
}

TEST_F(FallbackBinding, CarriesTrafficWhileThePrimaryCannotBeProgrammed) {
  start();
  standInForWeb();
  EXPECT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 8443}).policy, "safe");

  agent->setAcl("servers", {permit(tcp).toPort(443)});
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
}

// A change of the interface's own state leaves its primary as it was: the fallback stays until a rewrite succeeds.
TEST_F(FallbackBinding, KeepsCarryingTrafficForAFailedPrimaryWhenTheInterfaceChanges) {
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"routed", [&] { agent->setRouted("Ethernet1", "red"); }},
      {"status replaced", [&] { agent->replaceIpStatus("Ethernet1", L3::defaultVrf(), true, true); }},
      {"unrouted", [&] { agent->setUnrouted("Ethernet1"); }},
  };
  for (const bool routed : {false, true}) {
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(fmt::format("{}, routed first {}", name, routed));
      start();
      if (routed) agent->setRouted("Ethernet1");
      standInForWeb();
      ASSERT_EQ(hardware->lookUp("Ethernet1", {.dport = 8443}).policy, "safe");

      change();

      EXPECT_THAT(policiesOn("Ethernet1"), Contains("safe"));
      EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 8443}).policy, "safe");
      EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
      EXPECT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));

      agent->setAcl("servers", {permit(tcp).toPort(443)});
      EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
      EXPECT_TRUE(sm().intfFallbackPolicy().empty());
    }
  }
}

TEST_F(FallbackBinding, LeavesWhenAFieldSetChangeProgramsThePrimaryAgain) {
  start();
  hardware->fieldSetsIs(agent->fieldSetConfig);
  const auto fill = [&](const char* prefix) {
    const auto members = make<Classification::FieldSetIpPrefixConfig::SubConfig>();
    members->memberIs(prefix);
    agent->fieldSetConfig->fieldSetIpPrefixIs("near", Ovnet::AddressFamily::ipv4)->currCfgIs(members);
  };
  fill("10.0.0.0/24");
  const auto filter = make<Classification::StructuredFilter>();
  filter->dstPrefixSetIs("near");
  agent->setClassMap("https", {{Option::ipv4, {"servers"}, {}, filter}});
  agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
  agent->settle();
  hardware->failNext("web", Operation::commitPolicy, "table full");
  agent->setAcl("servers", {permit(tcp).toPort(8443)});
  agent->settle();
  ASSERT_EQ(hardware->lookUp("Ethernet1", {.destination = "10.0.0.1", .dport = 8443}).policy, "safe");

  fill("10.0.1.0/24");

  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
  EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.destination = "10.0.1.1", .dport = 8443}).policy, "web");
  EXPECT_TRUE(sm().intfFallbackPolicy().empty());
}

// A fallback under review becomes the primary too. It must be bound wherever its install was skipped for a programming
// of the primary that came after its request, as one whose batch still awaits its result. Beside a primary without a
// table of the family, whose programming carries none of its traffic, the install is not skipped.
TEST_F(FallbackBinding, ThatBecomesThePrimaryIsBoundWhereItsInstallWasSkipped) {
  const std::pair<const char*, std::function<void()>> histories[] = {
      {"primary without a table of the family",
       [&] {
         start({}, {.allowMacAcl = true});
         const Policy edge = {{{"hosts", {}, {inlineRules({permit()}, Option::mac)}}}};
         agent->setPolicy("edge", edge);
         agent->apply("Ethernet1", {.primary = "edge", .fallback = "safe"});
         agent->settle();
         // Binding Ethernet2 programs the IPv4 table of "edge", which has no rules, after the change of "edge" has
         // called in the fallback. The MAC table of "edge" fails, so the fallback stays under review.
         agent->apply("Ethernet2", {.primary = "edge"});
         agent->setPolicy("edge", {{{"hosts", {count()}, {inlineRules({permit()}, Option::mac)}}}});
         hardware->failNext("edge", Operation::commitPolicy, "table full");
       }},
      {"primary whose batch awaits its result",
       [&] {
         start({.batched = true});
         agent->apply("Ethernet2", {.primary = "safe"});
         agent->apply("Ethernet1", {.primary = "web"});
         agent->settle();
         // The rewrite of "web" is queued ahead of the fallback that its second change calls in, and its batch is
         // still open when the fallback becomes the primary.
         hardware->holdResults();
         agent->setAcl("servers", {permit(tcp).toPort(8443)});
         agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
         agent->setAcl("servers", {permit(tcp).toPort(8444)});
       }},
  };
  for (const auto& [name, history] : histories) {
    SCOPED_TRACE(name);
    history();
    agent->settle();
    ASSERT_EQ(sm().intfFallbackPolicy(IntfId("Ethernet1")), "safe");

    agent->apply("Ethernet1", {.primary = "safe", .fallback = "safe"});
    hardware->releaseResults();

    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 80}).policy, "safe");
  }
}

TEST_F(FallbackBinding, ThatStandsInGivesWayWhenAnotherIsConfigured) {
  for (const Selto::String fallback : {"web", "other"}) {
    SCOPED_TRACE(fallback);
    start();
    agent->setPolicy("other", {{{"all", {}, {inlineRules({permit(udp)})}}}});
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();
    hardware->failNext("web", Operation::commitPolicy, "table full");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->settle();
    ASSERT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8443}).policy, "safe");

    // The primary is still being programmed again, so the fallback now configured stands in for it.
    agent->apply("Ethernet1", {.primary = "web", .fallback = fallback});
    agent->settle();
    EXPECT_THAT(policiesOn("Ethernet1"), Not(Contains("safe")));
    EXPECT_EQ(sm().intfFallbackPolicy(IntfId("Ethernet1")), fallback);
  }
}

// A primary whose classes match nothing has no table to program, so no rewrite of it ends a review. Its fallback must
// not stay bound beside it: the fallback applies "only while no primary policy is configured for it that exists".
TEST_F(FallbackBinding, StaysOutBesideAPrimaryThatHasNoRules) {
  const std::function<void()> changes[] = {
      [&] {},
      [&] { agent->setAcl("nothing", {}); },
      [&] {
        agent->setClassMap("empty", {ipv4("nothing"), ipv4("none")});
      },
      [&] {
        agent->setPolicy("bare", {{{"empty", {count()}}}});
      },
  };
  for (const bool startsConfigured : {true, false}) {
    for (const auto& change : changes) {
      build();
      agent->setClassMap("empty", {ipv4("nothing")});
      agent->setPolicy("bare", {{{"empty", {}}}});
      if (startsConfigured) agent->apply("Ethernet1", {.primary = "bare", .fallback = "safe"});
      agent->start();
      agent->settle();
      if (!startsConfigured) agent->apply("Ethernet1", {.primary = "bare", .fallback = "safe"});
      agent->settle();

      change();

      EXPECT_THAT(policiesOn("Ethernet1"), IsEmpty()) << startsConfigured;
      EXPECT_TRUE(sm().intfFallbackPolicy().empty()) << startsConfigured;
      EXPECT_FALSE(hardware->lookUp("Ethernet1", {.dport = 443})) << startsConfigured;
    }
  }
}

// A removal brings the fallbacks of the policy in. Overtaken by the policy's configuration, it must not end their
// review, or the interface is left to a primary that the hardware refuses.
TEST_F(FallbackBinding, StaysWhereThePrimaryIsSetAgainBeforeItsRemovalIsDone) {
  build();
  hardware->denyRulesAllowedIs(false);
  agent->setPolicy("strict", strict());
  agent->start();
  agent->apply("Ethernet1", {.primary = "strict", .fallback = "safe"});
  agent->setAcl("servers", {permit(tcp).toPort(8443)});
  ASSERT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));

  agent->deletePolicy("strict");
  agent->setPolicy("strict", strict());

  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
  EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
  EXPECT_EQ(agent->installed("strict", "Ethernet1"), failed("This feature does not support deny rules in ACLs."));
}

TEST_F(FallbackBinding, ConfiguredBesideAPrimaryThatIsItsOwnFallbackStaysUnbound) {
  start();
  agent->apply("Ethernet1", {.primary = "web", .fallback = "web"});
  agent->settle();
  // Written again as it was, the policy rewrites no rule.
  agent->setPolicy("web", web());
  agent->settle();

  agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 443}).policy, "web");
  agent->setPolicy("safe", {{{"all", {}, {inlineRules({permit(udp)})}}}});
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
}

// A policy that is its interface's primary and fallback at once keeps its review open where its rewrite fails (one
// that changes no rule is programmed all the same, and its success closes the review). Once neither binding names it,
// it must leave, and the fallback now configured take its place, or none where the configuration names none that
// exists.
TEST_F(FallbackBinding, ThatIsAlsoThePrimaryLeavesWhenNoLongerConfigured) {
  const std::function<void()> reviewsLeftOpen[] = {
      [&] {
        hardware->failNext("web", Operation::commitPolicy, "table full");
        agent->stop();
        agent->start();
      },
  };
  for (const char* intf : {"Ethernet1", "Port-Channel1"}) {
    for (const auto& leaveReviewOpen : reviewsLeftOpen) {
      for (const char* fallback : {"gone", "safe"}) {
        SCOPED_TRACE(testing::Message() << intf << " " << fallback);
        start();
        agent->setLag("Ethernet2", "Port-Channel1");
        agent->apply(intf, {.primary = "web", .fallback = "web"});
        agent->settle();
        leaveReviewOpen();
        agent->settle();
        ASSERT_EQ(sm().intfFallbackPolicy(IntfId(intf)), "web");

        agent->apply(intf, {.primary = "web", .fallback = fallback});
        agent->apply(intf, {.primary = "missing", .fallback = fallback});
        agent->settle();
        // A rewrite would carry it to every interface that it is still active on.
        agent->setAcl("servers", {permit(tcp).toPort(8443)});

        const bool exists = fallback == std::string_view("safe");
        EXPECT_EQ(policiesOn(intf), exists ? std::vector<std::string>{"safe"} : std::vector<std::string>{});
        EXPECT_EQ(sm().intfFallbackPolicy(IntfId(intf)), fallback);
        EXPECT_EQ(hardware->lookUp(intf, {.proto = tcp, .dport = 8443}).policy, exists ? "safe" : "");
      }
    }
  }
}

// A failed rewrite leaves open the review that it called in, with no fallback to bind. The fallback configured later
// beside the primary waits, and must take over once the configuration names a primary that does not exist.
TEST_F(FallbackBinding, ConfiguredWhileAReviewFoundNoneTakesOverFromAMissingPrimary) {
  start();
  agent->apply("Ethernet1", {.primary = "web"});
  agent->settle();
  hardware->failNext("web", Operation::commitPolicy, "table full");
  agent->setPolicy("web", {{{"dns", {}, {inlineRules({permit(udp).toPort(53)})}}}});
  agent->settle();
  ASSERT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));

  agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
  agent->settle();
  agent->apply("Ethernet1", {.primary = "missing", .fallback = "safe"});

  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp, .dport = 53}).policy, "safe");
}

TEST_F(FallbackBinding, LeavesWhenAnotherInterfaceProgramsThePrimaryAgain) {
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async);
    // An in-place update that cannot begin takes the old rules away.
    start({.inPlace = InPlace::byClass, .async = async});
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();
    hardware->failNext("web", Operation::initInPlaceUpdate, "busy");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->settle();
    ASSERT_EQ(hardware->lookUp("Ethernet1", {.dport = 8443}).policy, "safe");

    // Binding another interface programs the whole policy, which speaks for Ethernet1 too.
    agent->apply("Ethernet3", {.primary = "web"});
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 8443}).policy, "web");
    EXPECT_TRUE(sm().intfFallbackPolicy().empty());
  }
}

TEST_F(FallbackBinding, RunsWhileThePrimaryIsMissingWhateverTheOrderOfConfiguration) {
  std::vector<std::function<void()>> steps = {
      [&] { agent->intfConfig->intfV2Is("Ethernet1", {"later"}); },
      [&] { agent->intfConfig->intfFallbackIs("Ethernet1", "spare"); },
      [&] { agent->setPolicy("spare", web()); },
  };
  std::array order = {0, 1, 2};
  do {
    SCOPED_TRACE(testing::PrintToString(order));
    start();
    for (const int step : order) {
      steps[step]();
      agent->settle();
    }
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("spare"));

    agent->setPolicy("later", web());
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("later"));
    agent->deletePolicy("later");
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("spare"));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(FallbackBinding, TakesOverFromAPrimaryThatIsTakenOffOrRenamed) {
  for (const char* primary : {"", "missing"}) {
    start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();

    agent->apply("Ethernet1", {.primary = primary, .fallback = "safe"});
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe")) << primary;
    agent->apply("Ethernet1", {.primary = primary});
    EXPECT_THAT(policiesOn("Ethernet1"), IsEmpty()) << primary;
  }
}

// A fallback made anew while its primary exists is not bound, even under review; once the primary goes, it must be.
TEST_F(FallbackBinding, MadeAnewUnderReviewTakesOverFromAPrimaryThatIsRenamed) {
  start();
  standInForWeb();
  ASSERT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));
  agent->deletePolicy("safe");
  agent->settle();
  agent->setPolicy("safe", {{{"all", {}, {inlineRules({permit()})}}}});
  agent->settle();

  agent->apply("Ethernet1", {.primary = "missing", .fallback = "safe"});
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
  EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
}

// A primary deleted before its state machine is made, where the fallback's is made already, has no state machine to
// call the fallback in as it goes.
TEST_F(FallbackBinding, TakesOverFromAPrimaryDeletedBeforeItsMachineWasMade) {
  for (const bool restarted : {false, true}) {
    build();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->start();
    if (restarted) {
      agent->settle();
      agent->stop();
      agent->start();
    }
    // The machines are made one at a time, the fallback's first.
    while (!sm().policyMapSm(PolicyMapSmKey{"safe", {}})) Vek::EventLoop::runUntilIdle(1);
    ASSERT_EQ(sm().policyMapSm(PolicyMapSmKey{"web", {}}), nullptr) << restarted;

    agent->deletePolicy("web");

    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe")) << restarted;
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk) << restarted;
  }
}

// The removal of a policy opens a review on its interfaces, with or without a fallback to bind. A fallback configured
// then, beside a primary that exists again, waits; that primary, deleted before its state machine is made, must still
// call it in.
TEST_F(FallbackBinding, ConfiguredUnderReviewTakesOverFromAPrimaryDeletedBeforeItsMachineWasMade) {
  start();
  agent->apply("Ethernet1", {.primary = "web"});
  agent->settle();
  agent->deletePolicy("web");
  agent->settle();

  agent->setPolicy("web", web());
  agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
  ASSERT_EQ(sm().policyMapSm(PolicyMapSmKey{"web", {}}), nullptr);
  agent->deletePolicy("web");

  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
  EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
}

TEST_F(FallbackBinding, IsReportedBesideTheSamePolicyAsAPrimaryElsewhere) {
  for (const bool configuredFirst : {true, false}) {
    SCOPED_TRACE(configuredFirst);
    build();
    if (!configuredFirst) agent->start();
    agent->apply("Ethernet1", {.primary = "missing", .fallback = "web"});
    agent->apply("Ethernet3", {.primary = "web"});
    if (configuredFirst) agent->start();
    agent->settle();

    EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1", "Ethernet3"));
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
    EXPECT_EQ(agent->installed("web", "Ethernet3"), installedOk);
  }
}

TEST_F(FallbackBinding, IsForgottenWithTheMachinesThatARestartRemoves) {
  const std::function<void()> whileTheFallbackRuns[] = {
      [&] { agent->deletePolicy("safe"); },
      [&] {},
  };
  for (const auto& change : whileTheFallbackRuns) {
    start();
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();
    hardware->failNext("web", Operation::commitPolicy, "table full");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    ASSERT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
    change();
    agent->settle();

    agent->stop();
    agent->start();
    agent->apply("Ethernet1", {});
    agent->settle();
    EXPECT_TRUE(sm().intfFallbackPolicy().empty());
    EXPECT_TRUE(hardware->empty());
  }
}

TEST_F(FallbackBinding, OnePolicyMayBeBothPrimaryAndFallback) {
  start();
  agent->apply("Ethernet1", {.primary = "web", .fallback = "web"});
  agent->settle();

  agent->setAcl("servers", {permit(tcp).toPort(8443)});
  agent->settle();
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 8443}).policy, "web");

  agent->apply("Ethernet1", {.fallback = "web"});
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
  agent->apply("Ethernet1", {});
  EXPECT_THAT(policiesOn("Ethernet1"), IsEmpty());
}

TEST_F(FallbackBinding, StaysOutOfAnInstalledPrimaryWhenOnlyTheFallbackChanges) {
  const std::function<void()> changes[] = {
      [&] { agent->setAcl("everything", {permit(tcp)}); },
      [&] {
        agent->setPolicy("safe", {{{"all", {count()}}}});
      },
  };
  // Also where the interface's requests bind another, physical one: a port-channel's member, or a subinterface's
  // parent.
  for (const char* intf : {"Ethernet1", "Port-Channel1", "Ethernet1.5"}) {
    for (const auto& change : changes) {
      SCOPED_TRACE(intf);
      build();
      hardware->expandPortChannelsIs(true);
      agent->start();
      agent->setLag("Ethernet2", "Port-Channel1");
      agent->setAcl("everything", {permit()});
      agent->setClassMap("all", {ipv4("everything")});
      agent->setPolicy("safe", {{{"all"}}});
      agent->settle();
      hardware->calls().clear();
      // A primary whose configuration changes before it is first programmed overtakes the fallback that the change
      // calls in, and the fallback stays under review. It is not bound beside the primary, not even for the while in
      // which it would take the interface's packets.
      agent->apply(intf, {.primary = "web", .fallback = "safe"});
      agent->setPolicy("web", {{{"https"}}});
      ASSERT_THAT(policiesOn(intf), ElementsAre("web"));
      EXPECT_THAT(hardware->calls().texts({Operation::commitPolicy, Operation::addIntfToPolicy}),
                  Not(Contains(HasSubstr("safe"))));

      change();

      EXPECT_THAT(policiesOn(intf), ElementsAre("web"));
      EXPECT_EQ(hardware->lookUp(intf, {.proto = tcp, .dport = 443}).policy, "web");
      EXPECT_EQ(agent->installed("web", intf), installedOk);
    }
  }
}

TEST_F(FallbackBinding, OvertakenByItsPrimaryIsInstalledOnceItIsThePrimary) {
  // Also where the interface allows more match options than when the fallback was bound.
  const std::pair<Sim::Binding, bool> cases[] = {
      {{"safe", "safe"}, false}, {{"safe"}, false}, {{"safe", "safe"}, true}, {{"safe"}, true}};
  for (const auto& [now, macSince] : cases) {
    SCOPED_TRACE(testing::Message() << now.fallback << macSince);
    start();
    // A primary with no rules is programmed once, and its changes ask for nothing.
    agent->setClassMap("none", {ipv4("missing")});
    agent->setPolicy("web", {{{"none"}}});
    agent->apply("Ethernet1", {.primary = "safe"});
    agent->settle();
    // The new primary, changed before it is first programmed, overtakes the fallback that the change calls in. It has
    // nothing to program, so the review ends with the change.
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->setPolicy("web", {{{"none", {count()}}}});
    ASSERT_THAT(policiesOn("Ethernet1"), IsEmpty());
    ASSERT_EQ(sm().intfFallbackPolicy(IntfId("Ethernet1")), "");
    sm().allowMacAclIs(macSince);

    agent->apply("Ethernet1", now);

    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
  }
}

// A programming that overtakes the fallback has not carried the traffic until the hardware has answered for it, with
// its batch or its run's commit, and it may still be refused there.
TEST_F(FallbackBinding, OvertakenByAPrimaryThatTheHardwareThenRefusesStandsIn) {
  const std::pair<Sim::Mode, Sim::Operation> cases[] = {
      {{.batched = true}, Sim::Operation::completeBatch},
      {{.batchCommit = true}, Sim::Operation::batchCommitPolicy},
      {{.batched = true, .batchCommit = true}, Sim::Operation::batchCommitPolicy},
  };
  for (const auto& [mode, refusal] : cases) {
    SCOPED_TRACE(testing::Message() << refusal);
    start(mode);
    agent->apply("Ethernet2", {.primary = "safe"});
    agent->apply("Ethernet1", {.primary = "web"});
    agent->settle();

    // The rewrite is queued ahead of the fallback that its second change calls in, and is refused after that.
    hardware->failNext({}, refusal, "table full");
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->setAcl("servers", {permit(tcp).toPort(8444)});

    EXPECT_THAT(policiesOn("Ethernet1"), Contains("safe"));
    EXPECT_EQ(agent->installed("web", "Ethernet1"), failed("table full"));
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");

    agent->setAcl("servers", {permit(tcp).toPort(443)});
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
  }
}

// A deleted primary's machine lingers until it is removed, and may be programmed for its other interfaces meanwhile:
// that programming carries no traffic of an interface that names it, which is not bound to it.
TEST_F(FallbackBinding, StandsInBesideADeletedPrimaryProgrammedBeforeItsMachineGoes) {
  for (const bool stashPerRequest : {false, true}) {
    SCOPED_TRACE(testing::Message() << "stashes " << stashPerRequest);
    start({}, {.stashPerRequest = stashPerRequest});
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();

    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->deletePolicy("web");
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});

    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
    EXPECT_EQ(agent->installed("safe", "Ethernet1"), installedOk);
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = udp}).policy, "safe");
  }
}

TEST_F(FallbackBinding, SurvivesTheLossOfRoutingWhereLayerTwoIsAllowed) {
  start();
  agent->setRouted("Ethernet1", "red");
  agent->apply("Ethernet1", {.primary = "missing", .fallback = "safe"});
  agent->settle();

  agent->setRouting("red", false);

  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
}

// Routing goes one address family at a time. Where the primary is also the fallback and a rewrite has called the
// fallback in, the interface keeps the policy for the family that still routes, while its requests for the other are
// still queued: once neither routes, nothing may stay bound that the agent has let go.
TEST_F(FallbackBinding, ThatIsAlsoThePrimaryLeavesAnInterfaceThatNoLongerRoutes) {
  struct Case {
    const char* name;
    std::function<void()> loss, comeback;
  };
  const Case cases[] = {
      {"routing off", [&] { agent->setRouting("red", false); }, [&] { agent->setRouting("red", true); }},
      {"unrouted", [&] { agent->setUnrouted("Ethernet1"); }, [&] { agent->setRouted("Ethernet1", "red"); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    start({}, {.allowL2Intf = false});
    agent->setRouted("Ethernet1", "red");
    agent->apply("Ethernet1", {.primary = "web", .fallback = "web"});
    agent->setAcl("servers", {permit(tcp).toPort(8443)});

    each.loss();

    EXPECT_THAT(policiesOn("Ethernet1"), IsEmpty()) << hardware->dump();
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8443}).policy, "");
    EXPECT_TRUE(sm().intfPolicy().empty());
    each.comeback();
    EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("web"));
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8443}).policy, "web");
    agent->apply("Ethernet1", {});
    agent->deletePolicy("web");
    EXPECT_TRUE(agent->settle());
    EXPECT_TRUE(hardware->empty()) << hardware->dump();
  }
}

class PortChannels : public TwoPolicies {
 protected:
  void startExpanding() {
    build();
    hardware->expandPortChannelsIs(true);
    agent->start();
    agent->settle();
  }
  std::vector<IntfId> intfsOf(const char* policy) {
    agent->settle();
    return hardware->intfsOf(policy);
  }
};

TEST_F(PortChannels, AMemberTradesItsOwnPolicyForThatOfItsPortChannel) {
  start();
  agent->apply("Ethernet1", {.primary = "safe"});
  agent->apply("Ethernet1.5", {.primary = "safe"});
  agent->apply("Port-Channel1", {.primary = "web"});
  EXPECT_THAT(intfsOf("web"), IsEmpty());

  agent->setLag("Ethernet1", "Port-Channel1");
  EXPECT_THAT(intfsOf("web"), ElementsAre("Port-Channel1"));
  EXPECT_THAT(intfsOf("safe"), IsEmpty());

  agent->lagConfig->phyIntfDel("Ethernet1");
  EXPECT_THAT(intfsOf("web"), IsEmpty());
  EXPECT_THAT(policiesOn("Ethernet1"), ElementsAre("safe"));
  EXPECT_THAT(policiesOn("Ethernet1.5"), ElementsAre("safe"));
}

// A primary with no table for a family carries none of its traffic, though its programming for a member that joins
// comes after the fallback's request: the fallback that stands in for it is bound on that member too.
TEST_F(PortChannels, AMemberThatJoinsGetsTheFallbackWhereThePrimaryHasNoTableOfItsFamily) {
  startExpanding();
  agent->setAcl("servers6", {permit(tcp).toPort(443)}, Acl::AclType::ipv6);
  agent->setClassMap("https6", {ipv6("servers6")});
  agent->setPolicy("web", {{{"https6", {count()}}}});
  agent->setLag("Ethernet1", "Port-Channel1");
  agent->apply("Port-Channel1", {.primary = "web", .fallback = "safe"});
  agent->settle();
  hardware->failNext("web", Operation::commitPolicy, "table full");
  agent->setAcl("servers6", {permit(tcp).toPort(8443)}, Acl::AclType::ipv6);
  agent->settle();
  ASSERT_THAT(hardware->policiesOn("Ethernet1", Option::ipv4), ElementsAre("safe"));

  agent->setLag("Ethernet2", "Port-Channel1");

  EXPECT_THAT(policiesOn("Ethernet2"), Contains("safe"));
  EXPECT_THAT(hardware->policiesOn("Ethernet2", Option::ipv4), ElementsAre("safe"));
  EXPECT_EQ(hardware->lookUp("Ethernet2", {.dport = 80}).policy, "safe");
}

TEST_F(PortChannels, ExpandedPoliciesFollowTheMembers) {
  startExpanding();
  agent->apply("Port-Channel1", {.primary = "web"});
  agent->apply("Port-Channel2", {.fallback = "safe"});
  agent->setLag("Ethernet1", "Port-Channel1");
  agent->setLag("Ethernet2", "Port-Channel1");
  agent->setLag("Ethernet3", "Port-Channel2");
  EXPECT_THAT(intfsOf("web"), ElementsAre("Ethernet1", "Ethernet2"));

  agent->setLag("Ethernet2", "Port-Channel2");
  EXPECT_THAT(intfsOf("web"), ElementsAre("Ethernet1"));
  EXPECT_THAT(intfsOf("safe"), ElementsAre("Ethernet2", "Ethernet3"));

  for (const char* member : {"Ethernet1", "Ethernet2", "Ethernet3"}) agent->setLag(member, {});
  agent->settle();
  EXPECT_TRUE(hardware->empty()) << hardware->dump();
}

TEST_F(PortChannels, EveryMemberGetsAPolicyThatIsAlsoItsOwnFallback) {
  startExpanding();
  agent->setLag("Ethernet1", "Port-Channel1");
  agent->setLag("Ethernet2", "Port-Channel1");
  agent->apply("Port-Channel1", {.primary = "web", .fallback = "web"});
  EXPECT_THAT(intfsOf("web"), ElementsAre("Ethernet1", "Ethernet2"));
}

TEST_F(PortChannels, SubinterfacesComeBackAfterTheLastMemberMovedToAnother) {
  startExpanding();
  agent->setLag("Ethernet1", "Port-Channel1");
  agent->apply("Port-Channel1.10", {.primary = "web"});
  ASSERT_THAT(intfsOf("web"), ElementsAre("Ethernet1"));

  agent->setLag("Ethernet1", "Port-Channel2");
  EXPECT_THAT(intfsOf("web"), IsEmpty());
  agent->setLag("Ethernet2", "Port-Channel1");
  EXPECT_THAT(intfsOf("web"), ElementsAre("Ethernet2"));
}

TEST_F(PortChannels, SubinterfacesMayBeConfiguredBeforeTheirParentIsEligible) {
  start();
  agent->setLag("Ethernet1", "Port-Channel2");
  agent->apply("Ethernet1.10", {.fallback = "safe"});
  agent->apply("Port-Channel1.10", {.primary = "web"});

  agent->setLag("Ethernet1", {});
  agent->setLag("Ethernet2", "Port-Channel1");

  EXPECT_THAT(policiesOn("Ethernet1.10"), ElementsAre("safe"));
  EXPECT_THAT(policiesOn("Port-Channel1.10"), ElementsAre("web"));
}

TEST_F(PortChannels, MembershipIsReadAtStartUpAndItsChangesAnswerNobody) {
  build();
  hardware->absentIntfIs("Ethernet2");
  agent->setLag("Ethernet1", "Port-Channel1");
  agent->setLag("Ethernet2", "Port-Channel2");
  agent->apply("Port-Channel1", {.primary = "web"});
  agent->apply("Port-Channel2", {.primary = "web"});
  agent->start();
  EXPECT_THAT(intfsOf("web"), ElementsAre("Port-Channel1"));

  // Joining evaluates the member, which comes back into the handler before the port-channel is bound.
  agent->setLag("Ethernet3", "Port-Channel2");
  EXPECT_THAT(intfsOf("web"), ElementsAre("Port-Channel1", "Port-Channel2"));
  EXPECT_EQ(agent->result(PolicyUpdateReason::intf, "Port-Channel2").progress, OperationProgress::ignored);
}

using RoutedInterfaces = TwoPolicies;

TEST_F(RoutedInterfaces, AreBoundWhileTheirVrfRoutes) {
  start({}, {.mapType = MapType::pbr, .allowL2Intf = false});
  agent->apply("Vlan10", {.primary = "web"});
  agent->apply("Vlan20", {.fallback = "safe"});
  EXPECT_THAT(policiesOn("Vlan10"), IsEmpty());

  const std::pair<bool, std::function<void()>> changes[] = {
      {true, [&] { agent->setRouted("Vlan10", "red"), agent->setRouted("Vlan20", "red"); }},
      {false, [&] { agent->setRouting("red", false); }},
      {true, [&] { agent->setRouting("red", true); }},
      {true, [&] { agent->setRouted("Vlan10", "blue"), agent->setRouted("Vlan20", "blue"); }},
      {true, [&] { agent->setRouting("red", false); }},
      {false, [&] { agent->routingVrfInfoDir->entityPtrDel("blue"); }},
      {true, [&] { agent->setRouting("blue", true); }},
      {false, [&] { agent->setUnrouted("Vlan10"), agent->setUnrouted("Vlan20"); }},
  };
  for (int step = 0; const auto& [bound, change] : changes) {
    SCOPED_TRACE(step++);
    change();
    agent->settle();
    EXPECT_EQ(hardware->lookUp("Vlan10", {.dport = 443}).policy, bound ? "web" : "");
    EXPECT_EQ(hardware->lookUp("Vlan20", {.dport = 443}).policy, bound ? "safe" : "");
  }
}

class Eligibility : public TwoPolicies {
 protected:
  /// "4", "6", "m" for MAC and "l" for MPLS labels.
  std::string allowed(IntfId intf) {
    std::string options;
    for (const auto option : PolicyMap::Option::all) {
      if (sm().allowedIntfForType(intf, option)) options += "46ml"[Selto::numberOf(option)];
    }
    EXPECT_EQ(sm().allowedIntf(intf), !options.empty());
    return options;
  }
};

TEST_F(Eligibility, DependsOnTheKindOfInterface) {
  start({}, {.allowMacAcl = true});
  agent->setLag("Ethernet2", "Port-Channel1");
  agent->setRouted("Vlan10");
  agent->setRouted("Management1");
  sm().allowTunnelIntfIs(true);
  const std::pair<const char*, const char*> cases[] = {
      {"Ethernet1", "46ml"},     {"Ethernet1.5", "46ml"},
      {"Ethernet2", ""},         {"Ethernet2.5", ""},
      {"Port-Channel1", "46ml"}, {"Port-Channel1.5", "46ml"},
      {"Port-Channel2", ""},     {"InternalRecirc1", "46ml"},
      {"Vlan10", "46l"},         {"Vlan20", ""},
      {"Tunnel1", "4"},          {"VrfId3", "46ml"},
      {"Management1", "46l"},    {"Management2", ""},
  };
  for (const auto& [intf, options] : cases) EXPECT_EQ(allowed(intf), options) << intf;

  sm().allowTunnelIntfIs(false);
  sm().allowL2IntfIs(false);
  EXPECT_EQ(allowed("Tunnel1") + allowed("Ethernet1"), "");
  sm().allowIpAclIs(false);
  sm().isConfigDrivenIs(true);
  EXPECT_EQ(allowed("Vlan20"), "6ml");
  EXPECT_EQ(allowed("Ethernet2"), "");
  const Vek::ToggleOverride off(Toggles::isConfigDriven, false);
  EXPECT_EQ(allowed("Vlan20"), "");
}

TEST_F(Eligibility, ManagementInterfacesHaveASwitchOfTheirOwn) {
  for (const bool allowMgmt : {false, true}) {
    start({}, {.allowL3Intf = false, .adjustInputs = [&](auto& inputs, auto&) { inputs.allowMgmtIntf = allowMgmt; }});
    agent->setRouted("Management1");
    agent->setRouted("Vlan10");
    EXPECT_EQ(allowed("Management1"), allowMgmt ? "46l" : "");
    EXPECT_EQ(allowed("Vlan10"), "");
  }
}

TEST_F(Eligibility, AnInterfaceWithoutAnAddressMayStillRoute) {
  start();
  agent->setRouted("Vlan10");
  const auto v4 = agent->ipStatus->ipIntfStatus("Vlan10");
  v4->activeAddrWithMaskIs("0.0.0.0/0");
  EXPECT_EQ(allowed("Vlan10"), "6l");
  agent->ip6Status->intf("Vlan10")->addrDelAll();
  EXPECT_EQ(allowed("Vlan10"), "");

  const auto dynamicVlans = make<Interface::VlanIntfConfigDir>();
  dynamicVlans->intfConfigIs("Vlan10");
  agent->dynVlanIntfDir->entityPtrIs("another kind", make<Vek::Dir>());
  agent->dynVlanIntfDir->entityPtrIs("vxlan", dynamicVlans);
  EXPECT_EQ(allowed("Vlan10"), "46l");

  agent->setRouting("default", false);
  EXPECT_EQ(allowed("Vlan10"), "");
  v4->addresslessForwardingIs(Ip::AddresslessForwarding::global);
  EXPECT_EQ(allowed("Vlan10"), "4l");
}

/// A platform that only notes which hooks are called.
class HookRecorder : public ServicePolicySm {
 public:
  using ServicePolicySm::ServicePolicySm;

  void handleIpIntfStatus(IntfId, bool, bool gone) override { note("status4", gone); }
  void handleIpIntfConfig(IntfId, bool, bool gone) override { note("config4", gone); }
  void handleIpv6IntfStatus(IntfId, bool, bool gone) override { note("status6", gone); }
  void handleIpv6IntfConfig(IntfId, bool, bool gone) override { note("config6", gone); }
  void handleVrfStatus(IntfId, bool) override { note("vrfStatus", false); }
  void handleVrfConfig(IntfId, bool) override { note("vrfConfig", false); }

  std::string take() { return std::exchange(calls_, {}); }

 private:
  void note(const char* hook, bool gone) {
    calls_ += fmt::format("{}{}{}", calls_.empty() ? "" : " ", gone ? "-" : "", hook);
  }

  std::string calls_;
};

TEST(InterfaceHooks, HearOfAddressesAndVrfs) {
  Database db(MapType::qos);
  const auto sm = Vek::makeActive<HookRecorder>(ServicePolicySm::Inputs{.policyConfig = db.policyConfig,
                                                                        .statusRequestDir = db.statusRequestDir,
                                                                        .status = db.status,
                                                                        .lagConfig = db.lagConfig,
                                                                        .ipConfig = db.ipConfig,
                                                                        .ip6Config = db.ip6Config,
                                                                        .ipStatus = db.ipStatus,
                                                                        .ip6Status = db.ip6Status,
                                                                        .aclHelper = make<Sim::Hardware>()});
  const IntfId intf = "Vlan10";
  const auto l3Status = make<L3::Intf::Status>();
  const auto otherL3Status = make<L3::Intf::Status>();
  const auto l3Config = make<L3::Intf::Config>();
  // A status replaced by one whose layer-3 part names another VRF changes the interface's VRF, and the replacing
  // entity's part is watched from then on.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"status4 vrfStatus", [&] { db.ipStatus->ipIntfStatusIs(intf, l3Status); }},
      {"status4", [&] { db.ipStatus->ipIntfStatus(intf)->activeAddrWithMaskIs("10.0.0.1/8"); }},
      {"status4 status4", [&] { db.ipStatus->ipIntfStatusPut(intf, make<Ip::IpIntfStatus>(intf, l3Status)); }},
      {"status4", [&] { db.ipStatus->ipIntfStatus(intf)->addresslessForwardingIs(Ip::AddresslessForwarding::global); }},
      {"vrfStatus", [&] { l3Status->vrfIs("red"); }},
      {"status4 status4 vrfStatus",
       [&] { db.ipStatus->ipIntfStatusPut(intf, make<Ip::IpIntfStatus>(intf, otherL3Status)); }},
      {"", [&] { l3Status->vrfIs("green"); }},
      {"vrfStatus", [&] { otherL3Status->vrfIs("green"); }},
      {"status4 status4", [&] { db.ipStatus->ipIntfStatusPut(intf, make<Ip::IpIntfStatus>(intf, l3Status)); }},
      {"-status4", [&] { db.ipStatus->ipIntfStatusDel(intf), l3Status->vrfIs("blue"); }},

      {"status6 vrfStatus", [&] { db.ip6Status->intfIs(intf, l3Status); }},
      {"", [&] { db.ip6Status->intfPut(intf, make<Ip6::IntfStatus>(intf, l3Status)); }},
      {"vrfStatus", [&] { db.ip6Status->intfPut(intf, make<Ip6::IntfStatus>(intf, otherL3Status)); }},
      {"", [&] { l3Status->vrfIs("green"), db.ip6Status->intfPut(intf, make<Ip6::IntfStatus>(intf, l3Status)); }},
      {"vrfStatus", [&] { db.ip6Status->intfPut(intf, make<Ip6::IntfStatus>(intf)); }},
      {"status6", [&] { db.ip6Status->intf(intf)->addrIs("2001:db8::1/64"); }},
      {"status6", [&] { db.ip6Status->intfPut(intf, make<Ip6::IntfStatus>(intf)); }},
      {"-status6", [&] { db.ip6Status->intfDel(intf); }},

      {"config4", [&] { db.ipConfig->ipIntfConfigIs(intf); }},
      {"config4", [&] { db.ipConfig->ipIntfConfig(intf)->addrWithMaskIs("10.0.0.1/8"); }},
      {"vrfConfig", [&] { db.ipConfig->ipIntfConfig(intf)->l3ConfigIs(l3Config); }},
      {"config4", [&] { db.ipConfig->ipIntfConfigPut(intf, make<Ip::IpIntfConfig>(intf, l3Config)); }},
      {"-config4", [&] { db.ipConfig->ipIntfConfigDel(intf); }},

      {"config6 vrfConfig", [&] { db.ip6Config->intfIs(intf, make<L3::Intf::Config>()); }},
      {"vrfConfig", [&] { db.ip6Config->intfPut(intf, make<Ip6::IntfConfig>(intf, l3Config)); }},
      {"vrfConfig", [&] { l3Config->vrfIs("red"); }},
      {"config6", [&] { db.ip6Config->intf(intf)->addrIs("2001:db8::1/64"); }},
      {"-config6", [&] { db.ip6Config->intfDel(intf); }},
  };
  for (int step = 0; const auto& [hooks, change] : changes) {
    change();
    EXPECT_EQ(sm->take(), hooks) << "step " << step;
    ++step;
  }
}

}  // namespace
}  // namespace Testing
