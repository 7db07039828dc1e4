/*
 * Drives a policy map agent against simulated hardware and checks which classes it programs, in
 * what order, and what it reports and counts for them. A test defines class maps, lists them in
 * the policy "edge" and binds that to interfaces; it then reads back the hardware's view, such as
 * its classes, its log of calls or the fate of a packet, or else the agent's status. Packets
 * looked up in the hardware are also what produces hits, which reach the status when counters are
 * requested. A test that needs another kind of hardware puts it in place before it starts the
 * agent.
 */
#include <unistd.h>

#include <random>

#include "platform/runtime/Toggle.h"
#include "platform/schema/Classification.h"
#include "platform/schema/SharedCounters.h"
#include "tests/policymap/PolicyFixture.h"
#include "varediz/classmap/ClassMapSm.h"
#include "varediz/status/PolicyMapCounterStatusReaderBase.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"
#include "varediz/status/TorvikCounterStatus.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/ExternalClassMapCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/Toggles.h"

namespace Testing {
namespace {

using namespace PolicyMap;
using namespace Sim;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
namespace Option = PolicyMap::Option;

Class at(ClassPriority priority, Selto::String name) { return {.name = std::move(name), .priority = priority}; }

class Classes : public PolicyFixture {
 protected:
  /// A class for each letter, which says what it matches: 4 for IPv4, 6 for IPv6.
  void defineClasses() {
    const Match v4 = inlineRules({permit()});
    const Match v6 = inlineRules({permit()}, Option::ipv6);
    for (const auto* name : {"a4", "b4"}) agent->setClassMap(name, {v4});
    for (const auto* name : {"c6", "d6"}) agent->setClassMap(name, {v6});
    agent->setClassMap("e46", {v4, v6});
  }
};

TEST_F(Classes, ThatSwapPlacesAreBothReinstalled) {
  start();
  defineClasses();
  // a4 is the only IPv4 class here, so its move shows in no order. The swap becomes visible in
  // IPv6, where d6 goes from behind c6 to ahead of it although c6 keeps its priority.
  configure({at(10, "a4"), at(15, "c6"), at(20, "d6")});
  bind("Ethernet1");

  configure({at(10, "d6"), at(15, "c6"), at(20, "a4")});
  EXPECT_THAT(hardware->classesOf("edge", Option::ipv6), ElementsAre("d6", "c6"));
}

TEST_F(Classes, ThatMatchMplsAreReinstalledWhenTheyMoveAmongEachOther) {
  start();
  for (const auto* name : {"first", "second"}) agent->setClassMap(name, {mpls()});
  configure({at(10, "first")});
  bind("Ethernet1");
  hardware->calls().clear();
  // The only MPLS class moves from 10 to 20. Its order relative to other classes is unchanged, so
  // the hardware must not be called at all.
  configure({at(20, "first")});
  EXPECT_THAT(hardware->calls().take(), IsEmpty());

  configure({at(20, "first"), at(30, "second")});
  // Both priorities stay in use and just the names change places, so the agent has to notice that
  // the order of the classes differs.
  configure({at(20, "second"), at(30, "first")});
  EXPECT_THAT(hardware->classesOf("edge", Option::mpls), ElementsAre("second", "first"));
}

TEST_F(Classes, StandInTheOrderOfTheirFirstListingsAfterAnyChange) {
  const std::string names[] = {"a4", "b4", "c6", "d6", "e46"};
  // The fixed seed makes every run repeat the same edits. The generator lives outside the loop
  // over the modes, so each mode gets a different stretch of the sequence.
  std::mt19937 random(1);
  for (const auto inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    hardware = Selto::make<Hardware>(Mode{.inPlace = inPlace});
    start();
    defineClasses();
    configure({});
    bind("Ethernet1");

    std::map<ClassPriority, std::string> listing;
    for (int round = 0; round < 150; ++round) {
      // Makes one to three edits a round. With seven priorities and five names, the same class is
      // often listed twice, and one edit in four ends by erasing its entry, so the listing shrinks
      // as well as grows.
      for (size_t edits = 1 + random() % 3; edits > 0; --edits) {
        const ClassPriority priority = 1 + random() % 7;
        listing[priority] = names[random() % std::size(names)];
        if (random() % 4 == 0) listing.erase(priority);
      }
      SCOPED_TRACE(testing::PrintToString(listing));

      std::vector<Class> classes;
      std::set<std::string> seen;
      std::vector<std::string> v4, v6;
      for (const auto& [priority, name] : listing) {
        classes.push_back(at(priority, name));
        // The agent is given every listing, but a class is expected only at its first, which is
        // the one with the lowest priority number as the map is walked in order. For 1: c6, 2: a4,
        // 3: c6, 4: e46 the expected orders are a4, e46 for IPv4 and c6, e46 for IPv6.
        if (!seen.insert(name).second) continue;
        if (name.find('4') != name.npos) v4.push_back(name);
        if (name.find('6') != name.npos) v6.push_back(name);
      }
      configure(classes);

      ASSERT_THAT(hardware->classesOf("edge", Option::ipv4), ElementsAreArray(v4));
      ASSERT_THAT(hardware->classesOf("edge", Option::ipv6), ElementsAreArray(v6));
      // The status and the agent's own index must hold one entry for each distinct class, so a
      // class that has left the listing may leave nothing behind and one listed twice may not be
      // entered twice.
      ASSERT_EQ(agent->status->status("edge")->cmap().size(), seen.size());
      ASSERT_EQ(agent->status->classMapStatus().size(), seen.size());
      ASSERT_EQ(agent->sm().commonData()->policiesWithClass().size(), seen.size());
    }
  }
}

TEST_F(Classes, ThatStayWhereTheyAreNeedNoProgrammingUnlessAFallbackHasTakenOver) {
  start();
  installWeb();
  // This is the configuration that is already installed, so the update is reported as ignored, not
  // as succeeded.
  configure({{"web"}});
  EXPECT_THAT(hardware->calls().take(), IsEmpty());
  EXPECT_EQ(agent->result(PolicyUpdateReason::policy, "edge").progress, OperationProgress::ignored);

  agent->setPolicy("safe", {{{"all", {}, {inlineRules({permit()})}}}});
  agent->apply("Ethernet1", {.primary = "edge", .fallback = "safe"});
  settle();
  hardware->calls().clear();
  // The same configuration is now programmed after all, because a fallback is in play. The log has
  // "safe" committed before "edge", and "edge" is back on the interface at the end.
  configure({{"web"}});
  EXPECT_THAT(hardware->calls().take({Operation::commitPolicy}),
              ElementsAre("commitPolicy safe ipv4", "commitPolicy edge ipv4"));
  EXPECT_THAT(hardware->policiesOn("Ethernet1"), ElementsAre("edge"));
}

TEST_F(Classes, ProgramTheMplsMatchThatTheirClassMapGainsOrLoses) {
  start();
  installWeb();
  agent->setClassMap("web", {Sim::ipv4("servers"), mpls()});
  settle();
  EXPECT_THAT(hardware->classesOf("edge", Option::mpls), ElementsAre("web"));
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.etherType = Packet::mplsEtherType}).className, "web");

  // Taking the MPLS match away has to remove its entry from the hardware and leave the IPv4 rules
  // of the same class working.
  agent->setClassMap("web", {Sim::ipv4("servers")});
  settle();
  EXPECT_FALSE(hardware->lookUp("Ethernet1", {.etherType = Packet::mplsEtherType}));
  EXPECT_EQ(classOf({.dport = 80}), "web");
}

TEST_F(Classes, AreProgrammedAgainWhenTheFilterOfTheirListsChanges) {
  start();
  hardware->fieldSetsIs(agent->fieldSetConfig);
  const auto servers = Selto::make<Classification::FieldSetIpPrefixConfig::SubConfig>();
  servers->memberIs("10.0.0.0/24");
  agent->fieldSetConfig->fieldSetIpPrefixIs("near", Ovnet::AddressFamily::ipv4)->currCfgIs(servers);
  installWeb();
  const auto classAt = [&](const char* destination) { return classOf({.destination = destination, .dport = 80}); };
  EXPECT_EQ(classAt("10.0.1.1"), "web");

  const auto filter = Selto::make<Classification::StructuredFilter>();
  filter->dstPrefixSetIs("near");
  agent->setClassMap("web", {{Option::ipv4, {"servers"}, {}, filter}});
  settle();
  EXPECT_EQ(classAt("10.0.1.1"), "");
  EXPECT_EQ(classAt("10.0.0.1"), "web");

  agent->setClassMap("web", {Sim::ipv4("servers")});
  settle();
  EXPECT_EQ(classAt("10.0.1.1"), "web");
}

TEST_F(Classes, KeepTheirConfigurationWhileThePolicyHasNone) {
  start();
  installWeb();
  // The policy's entry stays but has no current configuration. That is not the same as an empty
  // one: the installed classes are kept until a configuration arrives.
  agent->policyConfig->pmap("edge")->currCfgIs(nullptr);
  settle();
  EXPECT_EQ(classOf({.dport = 80}), "web");
}

TEST_F(Classes, ComeAndGoWithTheirClassMaps) {
  for (const Match& match : {inlineRules({permit()}), mpls()}) {
    SCOPED_TRACE(shortName(match.option));
    start();
    // The policy lists a class whose class map does not exist yet. Until it does, the class has no
    // status; when it appears, the class is programmed without any change to the policy.
    configure({{"late"}});
    bind("Ethernet1");
    EXPECT_FALSE(agent->classStatus("edge", "late"));

    agent->setClassMap("late", {match});
    settle();
    EXPECT_THAT(hardware->classesOf("edge", match.option), ElementsAre("late"));
    EXPECT_EQ(agent->result(PolicyUpdateReason::classMap, "late").progress, OperationProgress::succeeded);

    agent->deleteClassMap("late");
    settle();
    // Deleting the class map while the policy still lists it has to clear the hardware, the class
    // status and the external class data alike.
    EXPECT_TRUE(hardware->empty());
    EXPECT_FALSE(agent->classStatus("edge", "late"));
    EXPECT_TRUE(policyData().externalData()->externalClassData().empty());
  }
}

TEST_F(Classes, ShowHowFarTheyAreInstalled) {
  hardware->updateClassStateSupportedIs(true);
  hardware->inPlaceUpdateIs(true);
  // Rules count from 0 within each family. In IPv4 a4 has rule 0, b4 rule 1, e46 rule 2 and "last"
  // rule 3; in IPv6 e46 has rule 0. Ethernet1 takes rule 0 only and Ethernet2 rules 0 and 1, so b4
  // is on one interface, and e46 is there in IPv6 but not in IPv4.
  hardware->installedUpToIs("Ethernet1", RulePriority{0});
  hardware->installedUpToIs("Ethernet2", RulePriority{1});
  start();
  defineClasses();
  // The list "missing" is not defined, so this class has no rules whose state could be read and
  // its state is unknown.
  agent->setClassMap("empty", {ipv4("missing")});
  agent->setClassMap("last", {inlineRules({permit()})});
  configure({{"a4"}, {"b4"}, {"e46"}, {"last"}, {"empty"}});
  bind("Ethernet1");
  bind("Ethernet2");

  const auto stateOf = [&](const char* name) { return agent->classStatus("edge", name)->classState(); };
  EXPECT_EQ(stateOf("a4"), ClassState::installed);
  EXPECT_EQ(stateOf("b4"), ClassState::partlyInstalled);   // on one interface
  EXPECT_EQ(stateOf("e46"), ClassState::partlyInstalled);  // in one family
  EXPECT_EQ(stateOf("last"), ClassState::notInstalled);
  EXPECT_EQ(stateOf("empty"), ClassState::unknown);
}

// An interface that the hardware lacks carries nothing, so it takes no part in how far a class is installed: whether
// the agent met it before or after the hardware lost it, the classes read as they do on the interfaces that it has.
// Only an update in place keeps the classes' priority ranges that their states are read from.
TEST_F(Classes, ShowHowFarTheyAreInstalledOnlyOnInterfacesThatTheHardwareHas) {
  const Mode ways[] = {
      {}, {.async = true}, {.batched = true}, {.batchCommit = true}, {.batched = true, .batchCommit = true}};
  for (const InPlace inPlace : {InPlace::byClass, InPlace::byRule}) {
    for (Mode mode : ways) {
      mode.inPlace = inPlace;
      for (const bool reprograms : {false, true}) {
        for (const bool lostWhileWaiting : {false, true}) {
          SCOPED_TRACE(fmt::format("{}, reprograms {}, lost {}", mode, reprograms,
                                   lostWhileWaiting ? "while its binding waits" : "from the start"));
          hardware = Selto::make<Hardware>(mode);
          hardware->updateClassStateSupportedIs(true);
          hardware->reprogramPolicyOnIntfChangeIs(reprograms);
          if (!lostWhileWaiting) hardware->absentIntfIs("Ethernet9");
          start();
          defineClasses();
          configure({{"a4"}, {"e46"}});
          bind("Ethernet1");

          agent->apply("Ethernet9", {.primary = "edge"});
          // No settle() comes between the binding and this line, so in the "while its binding
          // waits" case the hardware loses the interface with the work still pending. In the other
          // case it is absent already and the call changes nothing.
          hardware->absentIntfIs("Ethernet9");
          settle();
          const auto stateOf = [&](const char* name) { return agent->classStatus("edge", name)->classState(); };
          // If Ethernet9 were counted, the classes would be on one interface of two and read as
          // partly installed.
          EXPECT_EQ(stateOf("a4"), ClassState::installed);
          EXPECT_EQ(stateOf("e46"), ClassState::installed);

          // And so it stays as the policy is programmed again.
          configure({{"e46"}, {"a4"}});
          EXPECT_EQ(stateOf("a4"), ClassState::installed);
          EXPECT_EQ(stateOf("e46"), ClassState::installed);
          agent.reset();
        }
      }
    }
  }
}

/// Shows each rule as its number, in brackets if it is to have a header.
class TerseListing : public Hardware {
  void showAclRule(uint32_t fd, uint32_t, bool, const AclRuleKey& key, bool showHeader, const PolicyPtr&,
                   const ClassPtr&) override {
    dprintf(static_cast<int>(fd), showHeader ? "[%u] " : "%u ", key.seq);
  }
};

TEST_F(Classes, AreListedByOptionOrRuleByRule) {
  hardware = Selto::make<TerseListing>();
  // The agent is made by hand because IPv6 lists have to be ruled out after it exists and before
  // it starts.
  agent.emplace(hardware);
  agent->sm().allowIpv6AclIs(false);
  agent->start();
  // Seven rules here and two in the inline class give the nine IPv4 rules of the summary.
  installWeb(ports({1, 2, 3, 4, 5, 6, 7}));
  configure({{"web"}, {"inline", {}, {inlineRules(ports({8, 9}))}}, {"labelled", {}, {mpls()}}});
  bind("Ethernet2");

  const auto listing = [&](bool detail) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    policySm().showAcls(static_cast<uint32_t>(ends[1]), 0, detail);
    std::string text(4096, '\0');
    // One read is enough, as the listing has been written in full by now. With the write end still
    // open, a further read would block, and a listing of more than 4096 characters would be cut
    // off.
    text.resize(static_cast<size_t>(read(ends[0], text.data(), text.size())));
    for (const int end : ends) close(end);
    return text;
  };
  const std::string head = "=== PBR Policy edge \n=====Applied on: Ethernet1 Ethernet2 \n";
  EXPECT_EQ(listing(false), head +
                                "========Matching IPv4 rules \n9 rules, 9 entries\n"
                                "========Matching MPLS rules \n1 rules, 1 entries\n");
  // A header precedes the first rule of a class and comes again after five rules, so the seven
  // rules of "web" show as [0] 1 2 3 4 [5] 6. The MPLS rule counted in the summary does not appear
  // in this form.
  EXPECT_EQ(listing(true), head + "[10] 20 [0] 1 2 3 4 [5] 6 ");
}

/// On the shared-memory backend, which stops the process when it is given a count that it was not told to expect.
class Counting : public PolicyFixture {
 protected:
  // Hides the fixture's own start(), so that a plain start() in these tests turns the
  // shared-memory counters on.
  void start() { PolicyFixture::start({.sharedMemoryCounters = true}); }

  Selto::Ptr<const Counters::PolicyMapCounters> counters() const {
    return agent->sharedCounters->policyMapCounters({"edge"});
  }
  /// What a count action does.
  void countWebIn(std::set<Selto::String> counterNames) {
    agent->status->status("edge")->packetDataStatus()->classNameToCounterNameIs("web", {std::move(counterNames)});
  }
  // Adds up the packets of all rules in one list. Entries are keyed by the text of the rule and
  // not by its position, so a rule that moves keeps its count; the list is found by name alone,
  // without its family.
  uint64_t ruleHits(const Selto::String& className, const Selto::String& aclName) const {
    uint64_t hits = 0;
    for (const auto& [text, rule] : counters()->classCounters(className)->aclCounterData(aclName)->ace().entries()) {
      hits += rule.packetCount;
    }
    return hits;
  }
};

TEST_F(Counting, KeepsTheRuleCountersOfTheRulesThatANewVersionOfTheListStillHas) {
  start();
  installWeb(ports({80, 443}));
  classOf({.dport = 80});
  classOf({.dport = 443});
  // Called for its effect: it fetches the hits from the hardware, and the entries read below exist
  // only after that.
  agent->classHits("edge", "web");
  const auto aces = [&] { return counters()->classCounters("web")->aclCounterData("servers")->ace().keys(); };
  ASSERT_THAT(aces(), UnorderedElementsAre("permit tcp any any eq 80", "permit tcp any any eq 443"));

  // The rule for 443 comes at another position, and that for 80 goes.
  editServers(ports({22, 443}));
  // The rule for 22 has no entry yet, since no counters have been requested after the edit. The
  // one remaining hit is that of 443.
  EXPECT_THAT(aces(), ElementsAre("permit tcp any any eq 443"));
  EXPECT_EQ(ruleHits("web", "servers"), 1);
}

TEST_F(Counting, GoesOnWhileAClassMovesAndEndsWhenItGoes) {
  start();
  installWeb();
  classOf({.dport = 80});
  EXPECT_EQ(agent->classHits("edge", "web"), 1);

  // Only the priority changes. The class may be programmed anew, but its count must go on from 1
  // to 2 and not start over.
  configure({at(50, "web")});
  classOf({.dport = 80});
  EXPECT_EQ(agent->classHits("edge", "web"), 2);

  configure({});
  EXPECT_TRUE(counters()->classCounters().empty());
}

TEST_F(Counting, GoesToTheNamedCountersThatAreDefinedInPlaceOfTheClass) {
  start();
  installWeb();
  agent->setPolicy("edge", {{{"web"}}, {"defined", "idle"}});
  // The action names one counter that the policy defines and one that it does not. The second has
  // to be passed over, since the backend would not expect a count for it.
  countWebIn({"defined", "undefined"});
  classOf({.dport = 80});

  // Besides checking that the class itself gets nothing, this requests the counters, so it has to
  // come before the named ones are read.
  EXPECT_EQ(agent->classHits("edge", "web"), 0);
  EXPECT_THAT(counters()->namedCounters().keys(), ElementsAre("defined", "idle"));
  EXPECT_EQ(counters()->namedCounters("defined")->totals().pktHits, 1);
  EXPECT_EQ(counters()->namedCounters("idle")->totals().pktHits, 0);

  // "idle" makes way for "new", while "defined" is in both sets and keeps its hit.
  agent->setPolicy("edge", {{{"web"}}, {"defined", "new"}});
  EXPECT_THAT(counters()->namedCounters().keys(), ElementsAre("defined", "new"));
  EXPECT_EQ(counters()->namedCounters("defined")->totals().pktHits, 1);
}

TEST_F(Counting, ByInterfaceGivesANamedCounterEveryActiveInterface) {
  hardware->countersPerInterfaceIs(true);
  start();
  installWeb();
  agent->setPolicy("edge", {{{"web"}}, {"named"}});
  const auto intfs = [&] { return counters()->namedCounters("named")->intfCounters().keys(); };
  EXPECT_THAT(intfs(), ElementsAre("Ethernet1"));

  bind("Ethernet2");
  unbind("Ethernet1");
  EXPECT_THAT(intfs(), ElementsAre("Ethernet2"));

  // Only a platform's own kind of class can fill these, and the count of the whole class is no substitute.
  countWebIn({"named"});
  // Makes sure that the packet really matched, so the zeros below cannot come from a miss.
  ASSERT_TRUE(hardware->lookUp("Ethernet2", {.dport = 80}));
  EXPECT_EQ(agent->classHits("edge", "web"), 0);
  EXPECT_EQ(counters()->namedCounters("named")->totals().pktHits, 0);
}

/// A platform's own kind of policy, whose classes count three packets on Ethernet1 each time they are asked.
class PlatformPolicy : public PolicyMapSm {
 public:
  using PolicyMapSm::PolicyMapSm;

 private:
  struct PlatformClass : ClassMapSm {
    using ClassMapSm::ClassMapSm;

    // The counts are increments, not running totals: the test below serves two requests and
    // expects 3 + 3 = 6.
    Selto::Ptr<PolicyMapCounterPerInterface> getCountForClassPerInterface() override {
      const auto counts = policyMapCounterPerInterfaceFactory();
      counts->counterCollIs({"Ethernet1", "Ethernet1"}, {.packetCount = 3});
      return counts;
    }
  };

  // The policy makes its classes through this method, so overriding it is enough to have platform
  // classes throughout. The arguments are passed on unchanged.
  Selto::Ptr<ClassMapSm> createClassMapSm(const Selto::Ptr<const ClassMapConfig>& classMapConfig,
                                          const Selto::Ptr<const ClassMapSubConfig>& rawClassMap,
                                          const Selto::Ptr<const ClassAction>& classAction,
                                          Kesh::UniqueId statusVersion) override {
    return Vek::makeActive<PlatformClass>(globalCommonData(), policyCommonData(), classMapConfig, rawClassMap,
                                          classAction, statusVersion);
  }
};

TEST_F(Counting, ByInterfaceTakesWhatAPlatformsClassGives) {
  hardware->countersPerInterfaceIs(true);
  start();
  const PolicyMapSmKey key{"edge"};
  // Global data of its own, since the agent takes requests only from the policies that it has made.
  const auto global = Selto::make<PolicyMapGlobalData>();
  global->aclHelperIs(hardware);
  global->statusIs(agent->status);
  global->counterStatusHelperIs(agent->sm().commonData()->counterStatusHelper());
  // The agent did not make this policy, so the test has to announce it to the counter writer
  // itself before any count arrives for it.
  global->counterStatusHelper()->handlePolicyMap(key, true);
  const auto config = Selto::make<PolicyMapConfig>(key.name);
  config->currCfgIs(makePolicy({{{"web", {}, {mpls()}}}, {"named"}}));
  const auto policy = Vek::makeActive<PlatformPolicy>(global, key, config, agent->classTypeConfig,
                                                      agent->status->statusIs(key.name, MapType::qos),
                                                      agent->policyConfig, agent->intfConfig);
  policy->policyActive()->activeIntfIs("Ethernet1", {.ipv4 = true});
  policy->initializedIs(true);
  countWebIn({"named", "undefined"});

  // The second request repeats the time of the first and so asks for nothing new. Two of the three
  // are served, which makes 6 packets and not 9.
  for (const Selto::Time time : {1.0, 1.0, 2.0}) policy->counterUpdateRequestTimeIs(time);
  EXPECT_EQ(counters()->namedCounters("named")->intfCounters("Ethernet1").packetCount, 6);
  EXPECT_EQ(counters()->classCounters("web")->totals().pktHits, 0);
  // The test made the policy outside the agent, so the test also takes it down.
  policy->cleanup();
}

TEST_F(Counting, ReachesTheListsOfAClassThatAlsoMatchesMpls) {
  start();
  agent->setAcl("servers", ports({80}));
  agent->setClassMap("web", {Sim::ipv4("servers"), mpls()});
  configure({{"web", {police()}}});
  bind("Ethernet1");
  // Changes only the action of a class that is already installed; both its IPv4 and its MPLS
  // entries must take the new one.
  configure({{"web", {setIdentityTag(5)}}});
  for (const Packet& packet : {Packet{.dport = 80}, Packet{.etherType = Packet::mplsEtherType}}) {
    // Each lookup also counts as a hit. One packet through the list and one through the MPLS match
    // make the 2 expected below, so these lookups must stay one per packet.
    EXPECT_TRUE(hardware->lookUp("Ethernet1", packet).actions.has(ActionType::setIdentityTag)) << packet;
  }

  agent->requestCounters("edge");
  EXPECT_EQ(counters()->classCounters("web")->totals().pktHits, 2);
}

TEST_F(Counting, GivesAClassThatIsListedTwiceTheRateOfAnyOther) {
  start();
  agent->setClassMap("once", {inlineRules(ports({1}))});
  agent->setClassMap("twice", {inlineRules(ports({2}))});
  configure({{"twice"}, {"once"}, {"twice"}});
  bind("Ethernet1");
  // The first request comes before any packet and the second after a wait of 10, so both rates
  // cover the same interval.
  agent->requestCounters("edge");

  classOf({.dport = 1});
  classOf({.dport = 2});
  agent->wait(10);
  agent->requestCounters("edge");
  const auto rateOf = [&](const char* name) { return counters()->classCounters(name)->counterRate().hitRate; };
  EXPECT_GT(rateOf("once"), 0);
  // Both classes had a single hit in that interval. Equal rates show that the second listing of
  // "twice" neither adds to its rate nor dilutes it.
  EXPECT_EQ(rateOf("twice"), rateOf("once"));
}

/// An agent's writer that does something on hearing of one class.
class HookedWriter : public PolicyMapTorvikCounterStatusWriter {
 public:
  using PolicyMapTorvikCounterStatusWriter::PolicyMapTorvikCounterStatusWriter;

  void updateClassMapCounterRateStatus(const Key& key, const Selto::String& className, const Delta& delta,
                                       Selto::Time time) override {
    PolicyMapTorvikCounterStatusWriter::updateClassMapCounterRateStatus(key, className, delta, time);
    // Emptying the hook before calling it makes it run once at most, even if what it does leads
    // back into this method. The base class has finished its own update by then.
    if (className == hookedClass && hook) std::exchange(hook, {})();
  }

  Selto::String hookedClass;
  std::function<void()> hook;
};

TEST_F(Counting, SkipsAClassThatTheWriterHasHadDeletedMeanwhile) {
  start();
  for (const auto* name : {"first", "second"}) agent->setClassMap(name, {inlineRules(ports({1}))});
  configure({{"first"}, {"second"}});
  bind("Ethernet1");

  const auto writer = Selto::make<HookedWriter>(agent->sharedCounters, loadIntervalConfigFactory());
  writer->supportTwoColorCounterRateIs(true);
  writer->hookedClass = "first";
  // Takes "second" out of the policy while the agent is still going through its classes, right
  // after "first" has been updated. The agent must then skip "second", because the backend no
  // longer expects counts for it.
  writer->hook = [&] { agent->setPolicy("edge", {{{"first"}}}); };
  // Replaces the writer only after the policy is installed. It works on the same shared counters,
  // so it finds the entries that are already there.
  agent->sm().commonData()->counterStatusHelperIs(writer);
  agent->requestCounters("edge");

  // An empty hook proves that the deletion really happened during the request.
  EXPECT_FALSE(writer->hook);
  EXPECT_THAT(counters()->classCounters().keys(), ElementsAre("first"));
}

TEST_F(Counting, GoesOnForAnInlineClassWhenAClassMapOfItsNameIsDeleted) {
  start();
  installWeb();
  configure({{"web", {}, {inlineRules(ports({22}))}}});
  // The policy now has "web" with rules of its own, so the class map of that name is no longer in
  // use and its removal must not touch the inline class or its counters.
  agent->deleteClassMap("web");
  settle();

  classOf({.dport = 22});
  EXPECT_EQ(agent->classHits("edge", "web"), 1);
}

TEST_F(Counting, GoesOnForAListWhenOneOfTheSameNameAndAnotherFamilyIsWithdrawn) {
  // Three ways in which the IPv6 list "servers" goes while the IPv4 list stays: its deletion, a
  // change to "others", which is not defined, and the loss of the IPv6 match.
  const std::function<void()> withdrawals[] = {
      [&] { agent->deleteAcl("servers", Acl::AclType::ipv6); },
      [&] {
        agent->setClassMap("web", {ipv4("servers"), ipv6("others")});
      },
      [&] { agent->setClassMap("web", {ipv4("servers")}); },
  };
  for (const auto& withdraw : withdrawals) {
    start();
    installWeb();
    agent->setAcl("servers", {permit()}, Acl::AclType::ipv6);
    agent->setClassMap("web", {ipv4("servers"), ipv6("servers")});
    settle();
    withdraw();
    settle();

    classOf({.dport = 80});
    EXPECT_EQ(agent->classHits("edge", "web"), 1);
    // The counters of a list are looked up by class and list name without the family, so
    // withdrawing the IPv6 list must not remove the entry that the IPv4 list still uses.
    EXPECT_EQ(ruleHits("web", "servers"), 1);
  }
}

class AlwaysCounting : public Hardware {
  QosLib::ColoredCounters getCountForRule(const AclRuleKey&, const PolicyPtr&, const ClassPtr&) override {
    // Reports one packet for any rule whenever it is asked, even for one that is no longer
    // programmed, so the total tells how many times counts were collected.
    return {.pktHits = 1};
  }
};

TEST_F(Counting, TakesALastIncrementAfterTheHardwarePolicyHasGone) {
  hardware = Selto::make<AlwaysCounting>();
  start();
  installWeb(ports({80}));
  unbind("Ethernet1");
  ASSERT_TRUE(hardware->empty());

  // With a single rule, each collection adds 1. The total of 1 shows that exactly one increment
  // was taken, although the hardware was already empty.
  EXPECT_EQ(agent->classHits("edge", "web"), 1);
  EXPECT_EQ(ruleHits("web", "servers"), 1);
}

TEST_F(Counting, NeverTakesMoreFromAClassThanItHasWhenAListGoes) {
  // Set before start() so that the agent comes up without these counters. The counts are then read
  // from the class status.
  const Vek::ToggleOverride toggle(Toggles::pbrTorvikCounters, false);
  start();
  installWeb();
  classOf({.dport = 80});
  EXPECT_EQ(agent->classHits("edge", "web"), 1);

  // The hit counted so far belongs to this list, and its share is taken off the class when the
  // list goes. The result must be exactly 0: taking off more than the class has would wrap an
  // unsigned count to a huge number.
  agent->deleteAcl("servers");
  settle();
  EXPECT_EQ(agent->classStatus("edge", "web")->ruleStatus().packetCount, 0);
  EXPECT_EQ(agent->classStatus("edge", "web")->ruleCounterStatus().pktHits, 0);
}

}  // namespace
}  // namespace Testing
