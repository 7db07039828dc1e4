/*
 * Exercises the simulated hardware directly, without an agent in between. A recorded policy is
 * programmed through the hardware's own calls, and a looked-up packet then tells by its class
 * which rules and bindings are in effect. Refusals, lost results and held answers are arranged
 * before the call or batch that they are to hit. Where changes are asynchronous or batched, they
 * count only once their answer has come, so those tests close the batch and run the event loop on
 * a stepped clock before they look. The later tests follow the bindings: which of several tables
 * on an interface is in front, and which bindings are left in the hardware after the agent has
 * forgotten them.
 */
#include "sim/Hardware.h"

#include <gmock/gmock.h>

#include "platform/schema/Classification.h"
#include "tests/support/RecordedPolicy.h"
#include "varediz/types/PolicyMapCounterPerInterface.h"

namespace Sim {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Testing::portClass;

// The policy is applied to Ethernet1 but not yet programmed: each test programs the classes it
// needs, and can do so again to change them.
class SoftwareSwitch : public testing::Test {
 protected:
  SoftwareSwitch() { policy.applyTo("Ethernet1"); }

  // An empty name means that no rule took the packet, or that nothing is bound on the interface.
  // The tests use it for both.
  Selto::String classOf(uint16_t port, Ovnet::IntfId intf = "Ethernet1") {
    return hardware->lookUp(intf, {.dport = port}).className;
  }
  // The key is read from the rules as they are now, so it has to be fetched again after the policy
  // is programmed with others. There must be at least one rule.
  PolicyMap::AclRuleKey firstRule() const { return policy.rules()->rule({0})->ruleKey(); }

  // The order of these members matters: the policy is built on the hardware, and the clock is in
  // place before either and outlives both.
  const Vek::SteppedClock clock;
  const Selto::Ptr<Hardware> hardware = Selto::make<Hardware>();
  Testing::RecordedPolicy policy{hardware};
};

TEST_F(SoftwareSwitch, GivesAPacketTheFirstClassThatPermitsIt) {
  policy.program({{"low", {count()}, {inlineRules({deny(tcp).toPort(22), permit(tcp).toPorts(20, 25)})}},
                  {"local", {}, {inlineRules({permit().to("192.0.2.0/24")})}}});

  EXPECT_EQ(classOf(25), "low");
  // The deny for port 22 comes before the permit for 20 to 25. It ends the class "low" for this
  // packet but not the search, which goes on to "local".
  EXPECT_EQ(classOf(22), "local");
  EXPECT_EQ(classOf(26), "local");
  EXPECT_EQ(classOf(25, "Ethernet2"), "");
  // UDP misses "low" by its protocol, and the destination lies outside the prefix of "local".
  EXPECT_FALSE(hardware->lookUp("Ethernet1", {.destination = "10.0.0.1", .proto = udp, .dport = 25}));
  // Port 25 would hit "low", but an IPv6 packet does not meet the ipv4 table.
  EXPECT_FALSE(hardware->lookUp("Ethernet1", {.destination = "2001:db8::1", .dport = 25}));
  EXPECT_EQ(hardware->dump(),
            "[web] ipv4\n"
            "  on Ethernet1 in default\n"
            "  low/RAW MATCH#10: deny tcp any any eq 22 => count\n"
            "  low/RAW MATCH#20: permit tcp any any range 20 25 => count\n"
            "  local/RAW MATCH#10: permit ip any 192.0.2.0/24 => \n");
}

TEST_F(SoftwareSwitch, KeepsTheOldRulesUntilTheCommitOnlyInPlace) {
  for (const bool inPlace : {false, true}) {
    hardware->inPlaceUpdateIs(inPlace);
    policy.program({portClass("a", {1})});
    // If the callback did not run, this text would remain and fail the comparison in both passes.
    Selto::String beforeCommit = "no commit";
    // The lookups run inside the commit call, before it takes effect. In place, port 1 still hits
    // the old rule, which gives "a". A recreated table has lost the old rules and does not have
    // the new ones yet, so both names are empty.
    hardware->duringNext("web", Operation::commitPolicy, [&] { beforeCommit = classOf(1) + classOf(2); });
    policy.program({portClass("a", {2})});

    EXPECT_EQ(beforeCommit, inPlace ? "a" : "");
    EXPECT_EQ(classOf(1), "");
    EXPECT_EQ(classOf(2), "a");
  }
}

TEST_F(SoftwareSwitch, SharesRangeCheckersAndTakesMasksWhenTheyRunOut) {
  // Two of the three rules have the range 1 to 3 and can share a checker, while 5 to 7 would need
  // another. With a single checker, one of the two ranges has to be split into masked entries, as
  // 5 to 7 splits into 5 and the pair 6 and 7.
  const Rule first = permit(tcp).toPorts(1, 3);
  const Testing::RecordedPolicy::Classes classes = {
      {"a", {}, {inlineRules({first, first.to("10.0.0.0/8"), permit(tcp).toPorts(5, 7)})}}};
  hardware->rangeCheckersIs(1);
  EXPECT_EQ(policy.program(classes).error, "");
  EXPECT_EQ(hardware->entriesInUse(), 5);
  EXPECT_EQ(classOf(6), "a");

  // One entry fewer than the same classes have just used. The table is recreated, so after the
  // refusal the old one is gone as well and the interface has no policy.
  hardware->capacityIs(4);
  EXPECT_EQ(policy.program(classes).error, "table full");
  EXPECT_THAT(hardware->policiesOn("Ethernet1"), IsEmpty());
}

TEST_F(SoftwareSwitch, CountsHitsSinceTheLastReadEvenIfTheRuleMoves) {
  policy.program({portClass("a", {1, 2})});
  hardware->lookUp("Ethernet1", {.dport = 2, .bytes = 60});
  // The rule for port 2 moves from second to first place. Its 60 bytes must move with it and add
  // up to 100 with the next 40.
  policy.program({portClass("a", {2})});
  hardware->lookUp("Ethernet1", {.dport = 2, .bytes = 40});

  EXPECT_EQ(hardware->getCountForRule(firstRule(), policy.data, nullptr).byteHits, 100);
  // Reading clears the count, so a second read at once finds nothing.
  EXPECT_EQ(hardware->getCountForRule(firstRule(), policy.data, nullptr), QosLib::ColoredCounters());
  // The counts per interface are kept apart from the total: both packets are still there although
  // the total has been read twice.
  const auto byIntf = hardware->getCountForRulePerInterface(firstRule(), policy.data, nullptr);
  EXPECT_EQ(byIntf->counterColl({"Ethernet1", "Ethernet1"}), (PolicyMap::PacketAndByte{2, 100}));
}

TEST_F(SoftwareSwitch, ChangesActionsOnlyWhenToldAndOnlyInThatVrf) {
  policy.program({portClass("a", {1})});
  // The member and the port-channel are named separately, and the binding is in another VRF than
  // Ethernet1's.
  hardware->addIntfToPolicy(policy.data, "Ethernet2", "Port-Channel1", "red", Option::ipv4);
  const auto classData = policy.data->classData("a");
  // These lines change only the agent's data. The hardware keeps the actions it was given until
  // updateAction tells it otherwise.
  classData->actionIs(count());
  classData->pbrActionIs("default", classData->pbrDropAction());
  classData->pbrActionIs("red", classData->pbrDropAction());
  EXPECT_THAT(hardware->lookUp("Ethernet1", {.dport = 1}).actions.configured, IsEmpty());

  // The configured actions change for the whole rule, so Ethernet1 sees them too. The routing
  // action is kept for each VRF, so only the binding in "red" gets it.
  hardware->updateAction(firstRule(), {}, policy.data, classData, "red");
  EXPECT_TRUE(hardware->lookUp("Ethernet1", {.dport = 1}).actions.has(PolicyMap::ActionType::count));
  EXPECT_FALSE(hardware->lookUp("Ethernet1", {.dport = 1}).pbrAction);
  EXPECT_EQ(hardware->lookUp("Port-Channel1", {.dport = 1}).pbrAction, classData->pbrDropAction());
}

TEST_F(SoftwareSwitch, NotesARemovalThatNamesAnotherVrfThanTheBindings) {
  policy.program({portClass("a", {1})});
  hardware->addIntfToPolicy(policy.data, "Ethernet2", "Ethernet2", "red", Option::ipv4);
  // An empty VRF name stands for the default one, so the removal below that says "default" matches
  // this binding and is not noted.
  hardware->addIntfToPolicy(policy.data, "Ethernet3", "Ethernet3", {}, Option::ipv4);
  hardware->removeIntfFromPolicy(policy.data, "Ethernet3", "Ethernet3", "default", Option::ipv4);
  // This binding was made in "red". The mismatch is noted, but the interface is removed all the
  // same.
  hardware->removeIntfFromPolicy(policy.data, "Ethernet2", "Ethernet2", "default", Option::ipv4);
  EXPECT_THAT(hardware->misnamedRemovals(), ElementsAre("web ipv4 Ethernet2 in red, removed from default"));
  EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1"));
}

TEST_F(SoftwareSwitch, ReadsMacAndMplsRulesFromThePolicy) {
  // With this set, MAC rules share the table of the IP rules and keep their place among the
  // classes. MPLS rules do not, so "labelled" is missing from that table.
  policy.global->matchMacInIpDbIs(true);
  policy.program({portClass("a", {1}),
                  {"tagged", {}, {inlineRules({{.mac = {.vlan = 7}}}, Option::mac)}},
                  portClass("b", {2}),
                  {"labelled", {}, {mpls()}}});
  EXPECT_THAT(hardware->classesOf("web"), ElementsAre("a", "tagged", "b"));
  // Both "tagged" and "b" match this packet; the earlier class wins.
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 2, .vlan = 7}).className, "tagged");

  // MPLS rules have a table of their own, which needs its own binding, create and commit.
  policy.applyTo("Ethernet1", Option::mpls);
  hardware->createPolicy(policy.data, Option::mpls);
  hardware->commitPolicy(policy.data, Option::mpls);
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.etherType = Packet::mplsEtherType}).className, "labelled");
  // The single hit is the lookup just before, so counters are found by option as well as by
  // policy.
  EXPECT_EQ(hardware->getCountForRule({.policy = {"web"}, .option = Option::mpls}, policy.data, nullptr).pktHits, 1);
}

TEST_F(SoftwareSwitch, HoldsWhatTheFieldSetsOfARuleHeldWhenItWasWritten) {
  const auto fieldSets = Selto::make<Classification::FieldSetConfig>();
  hardware->fieldSetsIs(fieldSets);
  // Serves both kinds of set, as it takes the version's type from the set it is given. The version
  // is filled before it is made current, so the set changes in one step.
  const auto fill = [](auto set, const auto& members) {
    const auto version = Selto::make<typename decltype(set)::element_type::SubConfig>();
    for (const auto& member : members) version->memberIs(member);
    set->currCfgIs(version);
  };
  fill(fieldSets->fieldSetIpPrefixIs("servers", Ovnet::AddressFamily::ipv4),
       std::vector<Ovnet::IpGenPrefix>{"10.0.0.0/24"});
  fill(fieldSets->fieldSetL4PortIs("web"), std::vector<Classification::NumericalRange>{{80, 80}, {443, 443}});
  const auto filter = Selto::make<Classification::StructuredFilter>();
  filter->dstPrefixSetIs("servers");
  // The protocol is a range with one member. The ports come from the named set instead of being
  // listed here.
  filter->protoIs({6, 6})->portIs(Kesh::generateUniqueId())->dportFieldSetIs("web");
  const Testing::RecordedPolicy::Classes classes = {
      {"web", {}, {{.option = Option::ipv4, .rules = {permit(tcp), deny()}, .filter = filter}}},
      {"rest", {}, {inlineRules({permit()})}}};
  policy.program(classes);
  const auto classAt = [&](const char* destination, uint16_t port) {
    return hardware->lookUp("Ethernet1", {.destination = destination, .dport = port}).className;
  };
  const std::string before = hardware->dump();
  EXPECT_THAT(before, testing::HasSubstr("web/RAW MATCH#10: permit tcp any any where dst in {10.0.0.0/24} proto 6-6 "
                                         "dport in {80-80,443-443} => "));
  // All conditions of the filter must hold at once. The next two packets each fail one of them,
  // the prefix and then the port, and fall through to "rest".
  EXPECT_EQ(classAt("10.0.0.1", 443), "web");
  EXPECT_EQ(classAt("10.0.1.1", 443), "rest");
  EXPECT_EQ(classAt("10.0.0.1", 22), "rest");

  // Until the rule is written again, it keeps what the sets held; a set that goes holds nothing.
  fill(fieldSets->fieldSetIpPrefix("servers"), std::vector<Ovnet::IpGenPrefix>{"10.0.1.0/24"});
  fieldSets->fieldSetL4PortDel("web");
  EXPECT_EQ(hardware->dump(), before);
  EXPECT_EQ(classAt("10.0.0.1", 443), "web");
  policy.program(classes);
  EXPECT_THAT(hardware->dump(), testing::HasSubstr("where dst in {10.0.1.0/24} proto 6-6 dport in {} => "));
  // The destination is now in the prefix set, but the port set is gone, and an empty set matches
  // no port. So neither address reaches "web".
  EXPECT_EQ(classAt("10.0.1.1", 443), "rest");
  EXPECT_EQ(classAt("10.0.0.1", 443), "rest");
}

TEST_F(SoftwareSwitch, AnAsynchronousChangeTakesEffectWithItsResult) {
  std::vector<Selto::String> results;
  const auto watch = Selto::subscribe(hardware, Hardware::asyncOperationResultField,
                                      [&] { results.push_back(hardware->asyncOperationResult().error); });
  // The binding of Ethernet2 is tried three times below: refused, lost, and at last answered
  // within the call.
  const auto add = [&] { return hardware->addIntfToPolicy(policy.data, "Ethernet2", "Ethernet2", {}, Option::ipv4); };
  hardware->asyncOperationsIs(true);
  policy.program({portClass("a", {1})});
  EXPECT_EQ(classOf(1), "");
  Vek::EventLoop::runUntilIdle();
  EXPECT_EQ(classOf(1), "a");

  hardware->failNext("web", Operation::addIntfToPolicy, "no label");
  // The call itself returns no error; the refusal comes later, with the asynchronous result.
  EXPECT_EQ(add(), "");
  Vek::EventLoop::runUntilIdle();

  hardware->loseNextResult();
  add();
  Vek::EventLoop::runFor(300);
  // The wait brings no result. After the timeout the lost change is given up without one, so the
  // list of results does not grow and Ethernet2 stays unbound.
  hardware->handlePendingOperationTimeout();
  EXPECT_THAT(results, ElementsAre("", "no label"));
  EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1"));

  // Now the result arrives before the call returns, and the binding is in effect without running
  // the event loop.
  hardware->answersDuringCallIs(true);
  add();
  EXPECT_THAT(results, ElementsAre("", "no label", ""));
  EXPECT_EQ(classOf(1, "Ethernet2"), "a");
}

// A refused commit is refused with its asynchronous result, sent after the answer of the batches closed by then.
TEST_F(SoftwareSwitch, NotesWhereEachAsynchronousResultWasSent) {
  std::vector<std::string> heard;
  const auto asyncWatch = Selto::subscribe(hardware, Hardware::asyncOperationResultField, [&] {
    heard.push_back(fmt::format("result {}", hardware->asyncOperationResult().error));
  });
  const auto batchWatch = Selto::subscribe(hardware, Hardware::batchOperationResultField, [&] {
    heard.push_back(fmt::format("batch {}", hardware->batchOperationResult().error));
  });
  // Gives the positions of the commits in the log of calls. The notes on when results were sent
  // are looked up by those positions.
  const auto commits = [&] {
    std::vector<size_t> at;
    for (size_t i = 0; i < hardware->calls().all().size(); ++i) {
      if (hardware->calls().all()[i].operation == Operation::commitPolicy) at.push_back(i);
    }
    return at;
  };
  hardware->asyncOperationsIs(true);
  hardware->batchOperationsIs(true);
  hardware->failNext("web", Operation::commitPolicy, "table full");
  hardware->failNextBatch("busy");
  policy.program({portClass("a", {1})});
  // The log has the refusal at once, while the caller hears of it only with the result.
  EXPECT_EQ(hardware->calls().all()[commits().at(0)].error, "table full");
  hardware->endBatchOperationIs(1);
  Vek::EventLoop::runUntilIdle();
  EXPECT_THAT(heard, ElementsAre("batch busy", "result table full"));
  const size_t answeredAt = hardware->batchesClosedAt().at(1);
  ASSERT_EQ(hardware->calls().all().at(answeredAt).operation, Operation::completeBatch);
  // The result is sent when the call that closed the batch has been logged and no later one has,
  // hence the position after it.
  EXPECT_EQ(hardware->asyncResultsSentAt().at(commits().at(0)), answeredAt + 1);

  hardware->loseNextResult();
  policy.program({portClass("a", {1})});
  Vek::EventLoop::runFor(300);
  hardware->handlePendingOperationTimeout();
  // A lost result leaves no note, so only the first commit has one.
  EXPECT_FALSE(hardware->asyncResultsSentAt().contains(commits().at(1)));
  EXPECT_EQ(hardware->asyncResultsSentAt().size(), 1);
}

TEST_F(SoftwareSwitch, ABatchedChangeTakesEffectWithItsBatch) {
  hardware->batchOperationsIs(true);
  hardware->failNextBatch("rolled back");
  policy.program({portClass("a", {1})});
  hardware->endBatchOperationIs(1);
  Vek::EventLoop::runUntilIdle();
  // An answer carries the error and the id of the batch, and the failed batch leaves nothing
  // behind.
  EXPECT_EQ(hardware->batchOperationResult(), (PolicyMap::BatchOperationResult{"rolled back", 1}));

  hardware->holdResults();
  policy.program({portClass("a", {1})});
  hardware->endBatchOperationIs(2);
  // Two batches are closed while answers are held. On release a single answer with the last id, 3,
  // covers both.
  hardware->endBatchOperationIs(3);
  Vek::EventLoop::runUntilIdle();
  EXPECT_EQ(classOf(1), "");

  // Releasing answers at once, so no run of the event loop is needed before the checks.
  hardware->releaseResults();
  EXPECT_EQ(hardware->batchOperationResult(), (PolicyMap::BatchOperationResult{"", 3}));
  EXPECT_EQ(classOf(1), "a");
}

TEST_F(SoftwareSwitch, WaitsForTheBatchCommit) {
  hardware->batchCommitSupportedIs(true);
  policy.program({portClass("a", {1})});
  EXPECT_EQ(classOf(1), "");
  // With batch commits, the commit of the policy alone does not put the rules into effect; this
  // call does.
  hardware->batchCommitPolicy();
  EXPECT_EQ(classOf(1), "a");
}

// Like a slow table, it answers each batch on its own, and a batch's changes stand or fall with its own answer.
TEST_F(SoftwareSwitch, AnswersBatchesOneAtATimeInTheirOrder) {
  hardware->batchOperationsIs(true);
  // Each answer comes 0.05 after the one before it, or after the closing where no batch was
  // waiting.
  hardware->batchAnswerIntervalIs(0.05);
  const Selto::Time start = Vek::System::currentTime();
  std::vector<std::string> answers;
  const auto watch = Selto::subscribe(hardware, Hardware::batchOperationResultField, [&] {
    const auto& [error, id] = hardware->batchOperationResult();
    answers.push_back(fmt::format("{} at {:.0f} ms{}", id, (Vek::System::currentTime() - start) * 1000,
                                  error.empty() ? "" : ": " + error));
  });
  const auto bind = [&](Ovnet::IntfId intf) { hardware->addIntfToPolicy(policy.data, intf, intf, {}, Option::ipv4); };
  policy.program({portClass("a", {1})});
  hardware->endBatchOperationIs(1);
  bind("Ethernet2");
  hardware->endBatchOperationIs(2);
  // Batch 3 is closed at 30 ms, but its answer is due 50 ms after that of batch 2, so it comes at
  // 150 ms and not at 80.
  Vek::EventLoop::runFor(0.03);
  bind("Ethernet3");
  hardware->endBatchOperationIs(3);
  EXPECT_THAT(hardware->unansweredBatches(), ElementsAre(1, 2, 3));

  Vek::EventLoop::runFor(0.02);
  EXPECT_THAT(answers, ElementsAre("1 at 50 ms"));
  EXPECT_EQ(classOf(1), "a");
  // Batch 2 was closed at the same moment as batch 1, yet its binding has to wait for its own
  // answer.
  EXPECT_EQ(classOf(1, "Ethernet2"), "");

  // The failure hits the next batch to be answered, which is batch 2. Batch 3 is not drawn into it
  // and still binds Ethernet3.
  hardware->failNextBatch("rolled back");
  Vek::EventLoop::runFor(0.1);
  EXPECT_THAT(answers, ElementsAre("1 at 50 ms", "2 at 100 ms: rolled back", "3 at 150 ms"));
  EXPECT_EQ(classOf(1, "Ethernet2"), "");
  EXPECT_EQ(classOf(1, "Ethernet3"), "a");
  EXPECT_FALSE(hardware->owesResult());

  // Held, an answer waits past its time; released, the first comes at once and the next keeps the pace.
  hardware->holdResults();
  hardware->removeIntfFromPolicy(policy.data, "Ethernet3", "Ethernet3", {}, Option::ipv4);
  hardware->endBatchOperationIs(4);
  bind("Ethernet2");
  hardware->endBatchOperationIs(5);
  // The clock goes from 150 to 350 ms with both answers held. Release answers batch 4 at 350 ms,
  // and batch 5 follows at 400 ms.
  Vek::EventLoop::runFor(0.2);
  EXPECT_TRUE(hardware->owesResult());
  EXPECT_EQ(classOf(1, "Ethernet3"), "a");
  hardware->releaseResults();
  Vek::EventLoop::runFor(0.04);
  EXPECT_THAT(hardware->unansweredBatches(), ElementsAre(5));
  EXPECT_EQ(classOf(1, "Ethernet3"), "");
  EXPECT_EQ(classOf(1, "Ethernet2"), "");
  Vek::EventLoop::runFor(0.01);
  EXPECT_EQ(answers.back(), "5 at 400 ms");
  EXPECT_EQ(classOf(1, "Ethernet2"), "a");
}

// A commit binds every interface that the policy names, also one that an earlier batch, still unanswered, has bound:
// where that batch fails, the later one's commit holds the binding.
TEST_F(SoftwareSwitch, BindsByALaterCommitWhereAnEarlierBatchThatBoundFails) {
  hardware->batchOperationsIs(true);
  hardware->batchAnswerIntervalIs(0.05);
  policy.program({portClass("a", {1})});
  hardware->endBatchOperationIs(1);
  policy.program({portClass("a", {2})});
  hardware->endBatchOperationIs(2);
  // Batch 1 is the next to be answered, so it fails and takes the first rules with it. Batch 2
  // must bring both its rules and the binding.
  hardware->failNextBatch("rolled back");
  Vek::EventLoop::runFor(0.15);
  EXPECT_FALSE(hardware->owesResult());
  EXPECT_EQ(classOf(1), "");
  EXPECT_EQ(classOf(2), "a");

  // The same where the later commit is still open when the earlier batch fails.
  hardware->removeIntfFromPolicy(policy.data, "Ethernet1", "Ethernet1", {}, Option::ipv4);
  hardware->endBatchOperationIs(3);
  Vek::EventLoop::runFor(0.1);
  // The binding has to be really gone here, or the second half would pass without any commit
  // binding it again. The policy itself still names Ethernet1.
  ASSERT_EQ(classOf(2), "");
  policy.program({portClass("a", {3})});
  hardware->endBatchOperationIs(4);
  policy.program({portClass("a", {4})});
  // Batch 4 fails while the second commit is in a batch that is not closed until later, as batch
  // 5.
  hardware->failNextBatch("rolled back");
  Vek::EventLoop::runFor(0.1);
  hardware->endBatchOperationIs(5);
  Vek::EventLoop::runFor(0.1);
  EXPECT_FALSE(hardware->owesResult());
  EXPECT_EQ(classOf(4), "a");
}

TEST_F(SoftwareSwitch, RaisesBatchInProgressWhileEnoughBatchesAreUnanswered) {
  hardware->batchOperationsIs(true);
  hardware->batchAnswerIntervalIs(0.05);
  // The flag goes up when two batches are unanswered and comes down when fewer are. Batches
  // without any change count as well.
  hardware->batchesInFlightIs(2);
  std::vector<bool> raised;
  const auto watch = Selto::subscribe(hardware, Hardware::batchInProgressField,
                                      [&] { raised.push_back(hardware->batchInProgress()); });
  hardware->endBatchOperationIs(1);
  EXPECT_FALSE(hardware->batchInProgress());
  hardware->endBatchOperationIs(2);
  EXPECT_TRUE(hardware->batchInProgress());
  hardware->endBatchOperationIs(3);
  // The first answer leaves batches 2 and 3, which is still enough. The next leaves one, and the
  // flag falls.
  Vek::EventLoop::runFor(0.05);
  EXPECT_TRUE(hardware->batchInProgress());
  Vek::EventLoop::runFor(0.05);
  EXPECT_FALSE(hardware->batchInProgress());
  Vek::EventLoop::runFor(0.05);
  // The third batch raised nothing new: subscribers hear only when the flag changes.
  EXPECT_THAT(raised, ElementsAre(true, false));
  EXPECT_EQ(hardware->batchOperationResult().batchId, 3);
  EXPECT_FALSE(hardware->owesResult());
}

TEST(SoftwareSwitchCapabilities, NotesTheCallsThatItsCapabilitiesForbidAndTakesThemAllTheSame) {
  const Vek::SteppedClock clock;
  const auto hardware = Selto::make<Hardware>(Mode{.inPlace = InPlace::byClass});
  hardware->conditionalInPlaceUpdateIs(true);
  Testing::RecordedPolicy policy{hardware};
  policy.applyTo("Ethernet1");
  // Keeps the text of each noted call and leaves out its position.
  const auto untaken = [&] {
    std::vector<std::string> calls;
    for (const auto& [place, call] : hardware->untakenCalls()) calls.push_back(call);
    return calls;
  };
  policy.program({portClass("a", {1}), portClass("b", {2})});
  // Adding a class between two others, and taking it out again, are changes simple enough to be
  // made in place, so nothing is noted.
  policy.program({portClass("a", {1}), portClass("c", {3}), portClass("b", {2})});
  policy.program({portClass("a", {1}), portClass("b", {2})});
  EXPECT_THAT(untaken(), IsEmpty());

  // Swapping two classes is not simple. The commit is noted but carried out, and packets are
  // classified as before.
  policy.program({portClass("b", {2}), portClass("a", {1})});
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 2}).className, "b");
  hardware->updateActionSupportedIs(false);
  const auto classData = policy.data->classData("b");
  // The call returns no error although the capability is off; only the note tells.
  EXPECT_EQ(hardware->updateAction(policy.rules()->rule({0})->ruleKey(), {}, policy.data, classData, "default"), "");
  hardware->batchOperationsIs(true);
  // Raises forcedPause, during which the delete below is noted and yet reports success.
  hardware->pauseFor(2);
  EXPECT_EQ(hardware->deletePolicy(policy.data, PolicyMap::Option::ipv4), "");
  EXPECT_THAT(untaken(), ElementsAre("commitPolicy web ipv4 in place of a change that is not simple, from permit tcp "
                                     "any any eq 1; permit tcp any any eq 2 to permit tcp any any eq 2; permit tcp any "
                                     "any eq 1",
                                     "updateAction web ipv4 b/RAW MATCH#10 in default without updateActionSupported",
                                     "deletePolicy web ipv4 while forcedPause"));
}

TEST_F(SoftwareSwitch, ClearsUpTheTablesWhoseLastDeleteFailed) {
  policy.program({portClass("a", {1})});
  hardware->failNext("web", Operation::deletePolicy, "busy");
  EXPECT_EQ(hardware->deletePolicy(policy.data, PolicyMap::Option::ipv4), "busy");
  // A refused delete leaves the table in effect, and it stays so until it is cleared up.
  EXPECT_EQ(classOf(1), "a");

  // Names what it removes. A second call finds nothing, as the table is no longer known.
  EXPECT_THAT(hardware->clearUndeleted(), ElementsAre("[web] ipv4"));
  EXPECT_TRUE(hardware->empty());
  EXPECT_THAT(hardware->clearUndeleted(), IsEmpty());
}

TEST(SoftwareSwitchBindings, AreClearedUpWhereTheirLastRemovalFailed) {
  const Vek::SteppedClock clock;
  // A removal can fail in the call itself or through its asynchronous result. Both must leave the
  // same bindings to clear up.
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous" : "synchronous");
    const auto hardware = Selto::make<Hardware>(Mode{.async = async});
    Testing::RecordedPolicy policy{hardware};
    for (const char* intf : {"Ethernet1", "Ethernet2", "Ethernet3"}) policy.applyTo(intf);
    policy.program({portClass("a", {1})});
    Vek::EventLoop::runUntilIdle();
    const auto remove = [&](Ovnet::IntfId intf) {
      hardware->removeIntfFromPolicy(policy.data, intf, intf, {}, PolicyMap::Option::ipv4);
      Vek::EventLoop::runUntilIdle();
    };

    // Refused; refused or lost; and refused but then added again.
    hardware->failNext("web", Operation::removeIntfFromPolicy, "busy");
    remove("Ethernet1");
    // A lost result is possible only in the asynchronous pass, so the other one is refused again.
    // The timeout after it counts the lost removal as failed.
    async ? hardware->loseNextResult() : hardware->failNext("web", Operation::removeIntfFromPolicy, "busy");
    remove("Ethernet2");
    hardware->handlePendingOperationTimeout();
    hardware->failNext("web", Operation::removeIntfFromPolicy, "busy");
    remove("Ethernet3");
    // Added again, the interface belongs to the policy once more, so clearing up must pass it
    // over.
    hardware->addIntfToPolicy(policy.data, "Ethernet3", "Ethernet3", {}, PolicyMap::Option::ipv4);
    Vek::EventLoop::runUntilIdle();
    EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1", "Ethernet2", "Ethernet3"));

    EXPECT_THAT(hardware->clearUndeleted(), ElementsAre("[web] ipv4 on Ethernet1", "[web] ipv4 on Ethernet2"));
    EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet3"));
    EXPECT_THAT(hardware->clearUndeleted(), IsEmpty());
  }
}

TEST(SoftwareSwitchBindings, AreForgottenWhereTheProgrammingThatDropsThemIsRefused) {
  const Vek::SteppedClock clock;
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "rewritten");
    const auto hardware = Selto::make<Hardware>();
    hardware->inPlaceUpdateIs(inPlace);
    Testing::RecordedPolicy policy{hardware};
    for (const char* intf : {"Ethernet1", "Ethernet2"}) policy.applyTo(intf);
    policy.program({portClass("a", {1})});
    // The starting point: the agent still holds this binding, so the change seen below comes from
    // the refusal.
    EXPECT_EQ(hardware->frontOn("Ethernet2", PolicyMap::Option::ipv4).forgotten, false);

    // The agent takes the interface out of the policy, and the programming that would drop it is refused at its begin.
    policy.data->logicalIntfDel("Ethernet2");
    // The two ways of programming begin with different calls, and the refusal has to be set on the
    // one that is used.
    const Operation begin = inPlace ? Operation::initInPlaceUpdate : Operation::recreatePolicy;
    hardware->failNext("web", begin, "table full");
    EXPECT_EQ(inPlace ? hardware->initInPlaceUpdate(policy.data, PolicyMap::Option::ipv4)
                      : hardware->recreatePolicy(policy.data, PolicyMap::Option::ipv4),
              "table full");

    EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1", "Ethernet2"));
    // The table is untouched, but the policy no longer names Ethernet2, so the agent will not
    // remove that binding. Ethernet1 is still named and stays held.
    EXPECT_EQ(hardware->frontOn("Ethernet2", PolicyMap::Option::ipv4).forgotten, true);
    EXPECT_EQ(hardware->frontOn("Ethernet1", PolicyMap::Option::ipv4).forgotten, false);
    EXPECT_THAT(hardware->clearUndeleted(), ElementsAre("[web] ipv4 on Ethernet2"));
    EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1"));
  }
}

TEST(SoftwareSwitchBindings, AreForgottenAtOnceWhereTheCommitThatDropsThemIsRefusedAndNoBatchCommitFollows) {
  const Vek::SteppedClock clock;
  const auto hardware = Selto::make<Hardware>(Mode{.batchCommit = true});
  // Interface changes reach the hardware by programming the policy again, so the commit is what
  // would drop Ethernet2.
  hardware->reprogramPolicyOnIntfChangeIs(true);
  // In place, so that the old rules stay in effect when the commit is refused.
  hardware->inPlaceUpdateIs(true);
  Testing::RecordedPolicy policy{hardware};
  for (const char* intf : {"Ethernet1", "Ethernet2"}) policy.applyTo(intf);
  policy.program({portClass("a", {1})});
  // The first programming needs the batch commit to take effect. The refused one below gets none,
  // and the binding must count as forgotten all the same.
  EXPECT_EQ(hardware->batchCommitPolicy(), "");
  EXPECT_EQ(hardware->frontOn("Ethernet2", PolicyMap::Option::ipv4).forgotten, false);

  // The agent takes the interface out of the policy and programs it again, and the commit that would drop it is
  // refused. The agent, whose run programmed nothing, commits no batch after it.
  policy.data->logicalIntfDel("Ethernet2");
  hardware->failNext("web", Operation::commitPolicy, "table full");
  EXPECT_EQ(policy.program({portClass("a", {1})}).error, "table full");

  EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1", "Ethernet2"));
  EXPECT_EQ(hardware->frontOn("Ethernet2", PolicyMap::Option::ipv4).forgotten, true);
  EXPECT_EQ(hardware->frontOn("Ethernet1", PolicyMap::Option::ipv4).forgotten, false);
  EXPECT_THAT(hardware->clearUndeleted(), ElementsAre("[web] ipv4 on Ethernet2"));
  EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1"));
}

// An interface takes one table of each option. Of two policies bound there, the one bound last takes the packets, as
// a fallback does beside its failed primary, even where both were bound at the same moment, and a packet that it does
// not match meets no rule of the other. So does one that is bound again where a removal that failed had left it.
TEST(SoftwareSwitchBindings, TheLastBoundTakesThePacketsAlsoWhereAFailedRemovalLeftIt) {
  const Vek::SteppedClock clock;
  const auto hardware = Selto::make<Hardware>();
  Testing::RecordedPolicy fallback{hardware, "safe"};
  Testing::RecordedPolicy primary{hardware, "web"};
  fallback.applyTo("Ethernet1");
  // Port 2 is matched only by this policy. That shows whether its table is in front or merely
  // bound behind another.
  fallback.program({portClass("s", {1, 2})});
  const auto classOf = [&](uint16_t port) { return hardware->lookUp("Ethernet1", {.dport = port}).className; };

  hardware->failNext("safe", Operation::removeIntfFromPolicy, "busy");
  EXPECT_EQ(hardware->removeIntfFromPolicy(fallback.data, "Ethernet1", "Ethernet1", {}, PolicyMap::Option::ipv4),
            "busy");
  primary.applyTo("Ethernet1");
  primary.program({portClass("w", {1})});
  EXPECT_EQ(classOf(1), "w");
  // The table in front has no rule for port 2, and the search does not go on to the one behind it,
  // though it is still bound.
  EXPECT_EQ(classOf(2), "");
  EXPECT_THAT(hardware->policiesOn("Ethernet1"), ElementsAre("safe", "web"));

  // Binding an interface that is still bound moves the table to the front, so both ports now hit
  // it.
  EXPECT_EQ(hardware->addIntfToPolicy(fallback.data, "Ethernet1", "Ethernet1", {}, PolicyMap::Option::ipv4), "");
  EXPECT_EQ(classOf(1), "s");
  EXPECT_EQ(classOf(2), "s");
}

// Where batches are answered one at a time, a removal whose batch fails leaves the binding, which the agent forgets;
// but not one that a later call, in a batch still to be answered or not yet closed, has bound again: the agent holds
// that binding, and nothing clears it up.
TEST_F(SoftwareSwitch, KeepsABindingThatALaterCallMadeAgainWhereTheBatchOfItsRemovalFails) {
  hardware->batchOperationsIs(true);
  hardware->batchAnswerIntervalIs(0.05);
  policy.program({portClass("a", {1})});
  hardware->endBatchOperationIs(1);
  Vek::EventLoop::runFor(0.1);
  ASSERT_EQ(classOf(1), "a");
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "bound again by a closed batch" : "bound again by an open batch");
    // Set while no batch is waiting, so it hits the batch of the removal: batch 2 in the first
    // pass and batch 4 in the second.
    hardware->failNextBatch("rolled back");
    hardware->removeIntfFromPolicy(policy.data, "Ethernet1", "Ethernet1", {}, Option::ipv4);
    hardware->endBatchOperationIs(closed ? 2 : 4);
    hardware->addIntfToPolicy(policy.data, "Ethernet1", "Ethernet1", {}, Option::ipv4);
    if (closed) hardware->endBatchOperationIs(3);
    // Long enough for one answer at 0.05 but not for a second. The removal has failed by now,
    // while the batch that binds again is still closed and waiting, or open.
    Vek::EventLoop::runFor(0.06);

    if (!closed) hardware->endBatchOperationIs(5);
    Vek::EventLoop::runFor(0.1);
    ASSERT_FALSE(hardware->owesResult());

    EXPECT_EQ(classOf(1), "a");
    // Not forgotten means that the later call owns the binding, so clearing up must leave it
    // alone. The second pass also relies on it being there.
    EXPECT_FALSE(hardware->frontOn("Ethernet1", Option::ipv4).forgotten);
    EXPECT_THAT(hardware->clearUndeleted(), IsEmpty());
    EXPECT_EQ(classOf(1), "a");
  }
}

// A removal that is refused leaves the binding, which the agent forgets, also where the binding is still to take
// effect with a batch that an answer to an earlier batch has not reached yet; unless that batch fails.
TEST(SoftwareSwitchBindings, AreClearedUpWhereARemovalWasRefusedBeforeTheirBatchWasAnswered) {
  const Vek::SteppedClock clock;
  for (const std::string_view batch : {"closed", "open", "failed"}) {
    SCOPED_TRACE(fmt::format("bound by a {} batch", batch));
    const auto hardware = Selto::make<Hardware>(Mode{.batched = true});
    hardware->batchAnswerIntervalIs(0.05);
    Testing::RecordedPolicy policy{hardware};
    policy.applyTo("Ethernet1");
    policy.program({portClass("a", {1})});
    hardware->endBatchOperationIs(1);
    hardware->addIntfToPolicy(policy.data, "Ethernet2", "Ethernet2", {}, Option::ipv4);
    // The open batch is closed only after the removal has been refused; the other two are closed
    // before.
    if (batch != "open") hardware->endBatchOperationIs(2);
    hardware->failNext("web", Operation::removeIntfFromPolicy, "busy");
    EXPECT_EQ(hardware->removeIntfFromPolicy(policy.data, "Ethernet2", "Ethernet2", {}, Option::ipv4), "busy");
    if (batch == "open") hardware->endBatchOperationIs(2);
    // Lets batch 1 be answered and leaves batch 2 waiting, so that the failure set next hits the
    // batch of the binding.
    Vek::EventLoop::runFor(0.06);
    if (batch == "failed") hardware->failNextBatch("rolled back");
    Vek::EventLoop::runFor(0.1);
    ASSERT_FALSE(hardware->owesResult());

    // The binding did not take effect, so nothing is left to forget or to clear up.
    if (batch == "failed") {
      EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1"));
      EXPECT_THAT(hardware->clearUndeleted(), IsEmpty());
      continue;
    }
    EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1", "Ethernet2"));
    EXPECT_TRUE(hardware->frontOn("Ethernet2", Option::ipv4).forgotten);
    EXPECT_THAT(hardware->clearUndeleted(), ElementsAre("[web] ipv4 on Ethernet2"));
    EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1"));
  }
}

// A table made again by recreatePolicy is a new table, as the base's delete and create make it: its commit binds its
// interfaces anew, in front of a table that was bound there since its first commit. A table updated in place stays
// where it was bound, unless interface changes reprogram the policy: there each programming binds them.
TEST(SoftwareSwitchBindings, ARecreatedTableOrOneThatBindsItsInterfacesIsBoundAnewByItsCommit) {
  for (const auto& [inPlace, reprograms] : {std::pair(false, false), {true, false}, {true, true}}) {
    SCOPED_TRACE(fmt::format("{}{}", inPlace ? "in place" : "recreated", reprograms ? ", reprograms" : ""));
    const Vek::SteppedClock clock;
    const auto hardware = Selto::make<Hardware>(Mode{.inPlace = inPlace ? InPlace::byClass : InPlace::no});
    hardware->reprogramPolicyOnIntfChangeIs(reprograms);
    // Only a table updated in place, where programming does not bind the interfaces, keeps its
    // place behind the other.
    const bool boundAnew = !inPlace || reprograms;
    Testing::RecordedPolicy fallback{hardware, "safe"};
    Testing::RecordedPolicy primary{hardware, "web"};
    fallback.applyTo("Ethernet1");
    fallback.program({portClass("s", {1, 2})});
    primary.applyTo("Ethernet1");
    primary.program({portClass("w", {1})});
    // "web" was bound last and is in front before the change. Without this, the checks below would
    // show nothing.
    ASSERT_EQ(hardware->lookUp("Ethernet1", {.dport = 1}).className, "w");

    // The classes are the same as before, so any change in who takes the packets comes from the
    // binding and not from the rules.
    fallback.program({portClass("s", {1, 2})});
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 1}).className, boundAnew ? "s" : "w");
    EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 2}).className, boundAnew ? "s" : "");
  }
}

// A member's packets meet the policy of its port-channel, whether that is bound as a whole or member by member, and
// only the members that are bound one by one where it is.
TEST(SoftwareSwitchBindings, AMemberTakesThePolicyOfItsPortChannel) {
  const Vek::SteppedClock clock;
  const auto hardware = Selto::make<Hardware>();
  Testing::RecordedPolicy whole{hardware, "web"};
  Testing::RecordedPolicy byMember{hardware, "safe"};
  whole.program({portClass("w", {1})});
  byMember.program({portClass("s", {1})});
  // The port-channel is bound as a whole here, named as both interfaces. The next call binds a
  // single member and names its port-channel as the second.
  EXPECT_EQ(hardware->addIntfToPolicy(whole.data, "Port-Channel1", "Port-Channel1", {}, Option::ipv4), "");
  EXPECT_EQ(hardware->addIntfToPolicy(byMember.data, "Ethernet7", "Port-Channel2", {}, Option::ipv4), "");
  const auto classOf = [&](Ovnet::IntfId intf) { return hardware->lookUp(intf, {.dport = 1}).className; };
  EXPECT_EQ(classOf("Ethernet5"), "");

  // The members join after the bindings were made, and still meet them. Ethernet8 joins too, but
  // only Ethernet7 was bound in that port-channel, so it gets nothing.
  for (const char* member : {"Ethernet5", "Ethernet6"}) hardware->portChannelOfIs(member, "Port-Channel1");
  for (const char* member : {"Ethernet7", "Ethernet8"}) hardware->portChannelOfIs(member, "Port-Channel2");
  EXPECT_EQ(classOf("Ethernet5"), "w");
  EXPECT_EQ(classOf("Ethernet6"), "w");
  EXPECT_EQ(classOf("Ethernet7"), "s");
  EXPECT_EQ(classOf("Ethernet8"), "");
}

// A member bound on its own and through its port-channel meets a table where either binding is the last: where a
// removal of its own binding failed as it joined, the table that is bound again on the port-channel over another one
// takes its packets, by that binding, which the agent holds.
TEST(SoftwareSwitchBindings, AMemberMeetsTheTableBoundLastThroughItsPortChannelOverItsOwnBinding) {
  const Vek::SteppedClock clock;
  const auto hardware = Selto::make<Hardware>();
  Testing::RecordedPolicy fallback{hardware, "safe"};
  Testing::RecordedPolicy primary{hardware, "web"};
  fallback.applyTo("Ethernet5");
  fallback.program({portClass("s", {1, 2})});
  primary.program({portClass("w", {1})});
  // The refused removal leaves "safe" bound on Ethernet5 itself, where the agent has forgotten it.
  hardware->failNext("safe", Operation::removeIntfFromPolicy, "busy");
  EXPECT_EQ(hardware->removeIntfFromPolicy(fallback.data, "Ethernet5", "Ethernet5", {}, Option::ipv4), "busy");
  hardware->portChannelOfIs("Ethernet5", "Port-Channel1");
  EXPECT_EQ(hardware->addIntfToPolicy(primary.data, "Port-Channel1", "Port-Channel1", {}, Option::ipv4), "");
  const auto classOf = [&](uint16_t port) { return hardware->lookUp("Ethernet5", {.dport = port}).className; };
  ASSERT_EQ(classOf(1), "w");
  // Port 2 matches "safe" only, so the empty class shows that the port-channel's later binding is
  // in front of the member's own.
  ASSERT_EQ(classOf(2), "");

  // "safe" now reaches Ethernet5 twice, by the forgotten binding and by this one, which is the
  // last made and so decides.
  EXPECT_EQ(hardware->addIntfToPolicy(fallback.data, "Port-Channel1", "Port-Channel1", {}, Option::ipv4), "");
  EXPECT_EQ(classOf(1), "s");
  EXPECT_EQ(classOf(2), "s");
  EXPECT_EQ(hardware->peek("Ethernet5", {.dport = 1}).className, "s");
  const Hardware::Front front = hardware->frontOn("Ethernet5", Option::ipv4);
  EXPECT_EQ(front.policy, "safe");
  // The front is judged by the binding on the port-channel, which the agent holds, and not by the
  // member's own one, which it has forgotten.
  EXPECT_FALSE(front.forgotten);
}

}  // namespace
}  // namespace Sim
