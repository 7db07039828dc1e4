#include <gmock/gmock.h>

#include <cmath>

#include "platform/runtime/Errors.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/status/TorvikCounterStatus.h"
#include "varediz/status/ZondbCounterStatus.h"

namespace PolicyMap {
namespace {

const PolicyMapSmKey key{"web"};

enum class Backend { stateDatabase, sharedMemory };

/// A policy with the class "c" and the named counter "n", on Ethernet1 and Port-Channel1.
class CounterBackend : public testing::TestWithParam<Backend> {
 protected:
  CounterBackend() {
    status->statusIs("web", MapType::qos)->cmapIs(status->classMapStatusIs("c", classVersion));
    if (GetParam() == Backend::stateDatabase) {
      writer = policyMapZondbCounterStatusWriterFactory(status);
      reader = policyMapZondbCounterStatusReaderFactory(status);
    } else {
      writer = policyMapTorvikCounterStatusWriterFactory(tables, loadInterval);
      reader = policyMapTorvikCounterStatusReaderFactory(tables);
    }
    writer->handlePolicyMap(key, true);
    writer->handleClassMap(key, "c", classVersion, true);
    writer->handleNamedCounter(key, "n", true);
    for (const char* intf : {"Ethernet1", "Ethernet1.5", "Port-Channel1"}) writer->handleActiveIntf(key, intf, true);
  }

  const Kesh::UniqueId classVersion = Kesh::generateUniqueId();
  const Selto::Ptr<PolicyMapTypeStatus> status = Selto::make<PolicyMapTypeStatus>();
  const Selto::Ptr<Counters::PolicyMapTypeCounters> tables = Selto::make<Counters::PolicyMapTypeCounters>();
  const Selto::Ptr<LoadIntervalConfig> loadInterval = loadIntervalConfigFactory();
  Selto::Ptr<PolicyMapCounterStatusWriterBase> writer;
  Selto::Ptr<PolicyMapCounterStatusReaderBase> reader;
};
INSTANTIATE_TEST_SUITE_P(Both, CounterBackend, testing::Values(Backend::stateDatabase, Backend::sharedMemory),
                         [](const auto& info) {
                           return info.param == Backend::sharedMemory ? "SharedMemory" : "StateDatabase";
                         });

TEST_P(CounterBackend, SumsTheDeltasOfAClass) {
  writer->updateClassMapCounterStatus(key, "c", {.pktHits = 5, .byteHits = 500});
  const Selto::Time between = Vek::System::currentTime();
  writer->updateClassMapCounterStatus(key, "c", {.pktHits = 7, .byteHits = 700});

  const auto data = reader->classCounterData(key, "c");
  EXPECT_EQ(data->id(), classVersion);
  EXPECT_EQ(data->totalCount().pktHits, 12);
  EXPECT_EQ(data->totalCount().byteHits, GetParam() == Backend::sharedMemory ? 1200 : 0);
  EXPECT_GT(data->lastChangedTime(), between);
}

TEST_P(CounterBackend, CountsOnlyOnAnnouncedLogicalInterfaces) {
  const std::pair<InterfaceKey, uint64_t> deltas[] = {
      {{"Ethernet1"}, 1},
      {{"Ethernet2", "Port-Channel1"}, 10},
      {{"Ethernet3", "Port-Channel1"}, 100},
      {{"Ethernet1", "Ethernet1.5"}, 1000},
      {{"Ethernet9"}, 10000},
  };
  const auto perIntf = policyMapCounterPerInterfaceFactory();
  for (const auto& [intf, packets] : deltas) perIntf->counterCollIs(intf, {packets, 2 * packets});
  writer->updateNamedCounterPerIntfStatus(key, "n", perIntf);
  writer->handleActiveIntf(key, "Port-Channel1", true);
  writer->handleActiveIntf(key, "Ethernet1", false);
  writer->updateNamedCounterPerIntfStatus(key, "n", perIntf);

  const auto data = reader->namedCounterData(key, "n");
  EXPECT_EQ(data->totalCount().pktHits, 221);
  EXPECT_EQ(data->totalCount().byteHits, 442);
  ASSERT_THAT(data->perIntfCount().keys(), testing::ElementsAre(Ovnet::IntfId("Port-Channel1")));
  EXPECT_EQ(data->perIntfCount("Port-Channel1")->countData(), (PacketAndByte{220, 440}));
}

TEST_P(CounterBackend, FollowsTheLifeOfANamedCounter) {
  writer->updateNamedCounterStatus(key, "n", {.pktHits = 3});
  writer->handleNamedCounter(key, "n", true);
  EXPECT_EQ(reader->namedCounterData(key, "n")->totalCount().pktHits, GetParam() == Backend::sharedMemory ? 0 : 3);
  EXPECT_TRUE(writer->isNamedCounterDefined(key, "n"));
  EXPECT_EQ(reader->numNamedCounters(key), 1);

  writer->handleNamedCounter(key, "n", false);
  writer->updateNamedCounterStatus(key, "n", {.pktHits = 3});
  EXPECT_FALSE(writer->isNamedCounterDefined(key, "n"));
  EXPECT_FALSE(reader->namedCounterData(key, "n"));
}

TEST_P(CounterBackend, ReadsWhatIsAbsentAsNothing) {
  EXPECT_EQ(reader->numClasses(key), 1);
  EXPECT_FALSE(reader->classCounterData(key, "other"));
  EXPECT_FALSE(reader->classCounterData({"other"}, "c"));
  EXPECT_FALSE(reader->namedCounterData({"other"}, "n"));
  EXPECT_EQ(reader->numClasses({"other"}) + reader->numNamedCounters({"other"}), 0);
}

class SharedMemory : public CounterBackend {};
INSTANTIATE_TEST_SUITE_P(Only, SharedMemory, testing::Values(Backend::sharedMemory),
                         [](const auto&) { return "Backend"; });

TEST_P(SharedMemory, KeepsARulesCountsUntilItsClassIsAddedAgain) {
  const auto hit = [&] {
    writer->handleAclCounter(key, "c", Option::ipv6, "list", true);
    writer->handleAceCounter(key, "c", "list", "permit", true);
    writer->updateAceCounterStatus(key, "c", "list", "permit", {.pktHits = 2});
    return tables->policyMapCounters({"web"})->classCounters("c")->aclCounterData("list")->ace("permit").packetCount;
  };
  EXPECT_EQ(hit(), 2);
  EXPECT_EQ(hit(), 4);
  writer->handleClassMap(key, "c", classVersion, true);
  EXPECT_EQ(hit(), 2);
}

/// A torn entry of an interface or a rule is told to its table once, and taken for absent: a delta for it is dropped,
/// an update of a rule starts again from nothing, and an addition makes the entry anew. Then counting goes on.
TEST_P(SharedMemory, TakesATornEntryForAbsentAndTellsItsTable) {
  writer->handleAclCounter(key, "c", Option::ipv4, "list", true);
  writer->handleAceCounter(key, "c", "list", "permit", true);
  writer->updateAceCounterStatus(key, "c", "list", "permit", {.pktHits = 2});
  const auto named = tables->policyMapCounters({"web"})->namedCounters("n");
  const auto acl = tables->policyMapCounters({"web"})->classCounters("c")->aclCounterData("list");
  const auto perIntf = policyMapCounterPerInterfaceFactory();
  perIntf->counterCollIs({"Ethernet1"}, {1, 10});
  perIntf->counterCollIs({"Port-Channel1"}, {100, 1000});

  named->intfCounters().failNextLookup("Ethernet1", "torn interface");
  writer->updateNamedCounterPerIntfStatus(key, "n", perIntf);
  EXPECT_EQ(named->intfCounters("Ethernet1").packetCount, 0);
  EXPECT_EQ(named->totals().pktHits, 100);
  named->intfCounters().failNextLookup("Port-Channel1", "torn on addition");
  writer->handleActiveIntf(key, "Port-Channel1", true);
  EXPECT_EQ(named->intfCounters("Port-Channel1").packetCount, 0);

  acl->ace().failNextLookup("permit", "torn rule");
  writer->updateAceCounterStatus(key, "c", "list", "permit", {.pktHits = 3});
  EXPECT_EQ(acl->ace("permit").packetCount, 3);
  acl->ace().failNextLookup("permit", "torn on addition");
  writer->handleAceCounter(key, "c", "list", "permit", true);
  EXPECT_EQ(acl->ace("permit").packetCount, 0);

  writer->updateNamedCounterPerIntfStatus(key, "n", perIntf);
  writer->updateAceCounterStatus(key, "c", "list", "permit", {.pktHits = 4});
  EXPECT_EQ(named->intfCounters("Ethernet1").packetCount, 1);
  EXPECT_EQ(named->totals().pktHits, 201);
  EXPECT_EQ(acl->ace("permit").packetCount, 4);
  EXPECT_THAT(named->intfCounters().corruptionsDetected(), testing::ElementsAre("torn interface", "torn on addition"));
  EXPECT_THAT(acl->ace().corruptionsDetected(), testing::ElementsAre("torn rule", "torn on addition"));
}

TEST_P(SharedMemory, AveragesRatesOverTheLoadInterval) {
  const auto poll = [&](Selto::Time time) {
    writer->updateClassMapCounterRateStatus(key, "c", {.byteHits = 1000, .byteDrops = 500}, time);
    writer->updateCounterUpdateRequestTime(key, time);
    return reader->classCounterData(key, "c")->counterRate();
  };
  EXPECT_EQ(poll(100), CounterRate());

  writer->supportTwoColorCounterRateIs(true);
  loadInterval->loadIntervalIs(0);
  EXPECT_EQ(poll(110), (CounterRate{800, 400}));
  EXPECT_EQ(poll(110), (CounterRate{800, 400}));
  loadInterval->loadIntervalIs(20);
  EXPECT_DOUBLE_EQ(poll(130).hitRate, 400 + 400 * std::exp(-1));
}

TEST(CounterWriterBase, HasNoImplementation) {
  EXPECT_THROW(policyMapCounterStatusWriterBaseFactory()->isNamedCounterDefined(key, "n"),
               Vek::NoImplementationException);
}

}  // namespace
}  // namespace PolicyMap
