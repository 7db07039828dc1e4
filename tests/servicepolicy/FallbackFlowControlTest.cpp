// A fallback on a switch that answers batches one at a time, and holds the queue back while batches are unanswered.

#include <fmt/ranges.h>

#include "tests/servicepolicy/TwoPolicies.h"

namespace Testing {
namespace {

using namespace Sim;
using testing::IsEmpty;

constexpr Selto::Duration answerInterval = 0.05;
const Ovnet::IntfId intfs[] = {"Ethernet1", "Ethernet2"};

/// In place by rule, with batch results that come one at a time, and `batchInProgress` while three are unanswered.
/// "edge" counts the list "hosts" (port 443), with the fallback "safe" on Ethernet1 and Ethernet2.
class SlowTable : public TwoPolicies {
 protected:
  void configure(std::optional<PolicyMap::FallbackBehavior> behavior) {
    build({.inPlace = InPlace::byRule, .batched = true});
    hardware->batchAnswerIntervalIs(answerInterval);
    hardware->batchesInFlightIs(3);
    agent->setAcl("hosts", {permit(tcp).toPort(443)});
    agent->setClassMap("hosts", {ipv4("hosts")});
    agent->setPolicy("edge", {{{"hosts", {count()}}}});
    agent->start();
    for (const Ovnet::IntfId intf : intfs) {
      agent->apply(intf, {.primary = "edge", .fallback = "safe", .behavior = behavior});
    }
    ASSERT_TRUE(drain());
    hardware->calls().clear();
  }

  /// Lets the answers come, a batch at a time, until none is owed and nothing is due, calling `look` after each step.
  bool drain(const std::function<void()>& look = {}) {
    for (int step = 0; step < 1000; ++step) {
      Vek::EventLoop::runFor(answerInterval);
      if (look) look();
      if (!hardware->owesResult() && Vek::EventLoop::runUntilIdle(32)) return true;
    }
    return false;
  }

  /// Where the fallback stands in, packets old and new meet it, and it reads installed.
  std::vector<std::string> gaps() {
    std::vector<std::string> found;
    for (const Ovnet::IntfId intf : intfs) {
      for (const uint16_t port : {443, 8443}) {
        const Selto::String hit = hardware->lookUp(intf, {.proto = tcp, .dport = port}).policy;
        if (hit != "safe") found.push_back(fmt::format("{} port {} meets \"{}\"", intf, port, hit));
      }
      if (agent->installed("safe", intf) != installedOk) {
        found.push_back(fmt::format("{} reads \"safe\" {}", intf, agent->installed("safe", intf)));
      }
    }
    return found;
  }
};

struct NextRewrite {
  std::optional<PolicyMap::FallbackBehavior> behavior;
  bool succeeds = false;
};

std::string nameOf(const NextRewrite& next) {
  return fmt::format("{}{}", next.behavior ? "WithAFallbackBehaviour" : "WithoutAFallbackBehaviour",
                     next.succeeds ? "ThenSucceeds" : "ThenFailsToo");
}
std::string nameOf(const testing::TestParamInfo<NextRewrite>& info) { return nameOf(info.param); }
void PrintTo(const NextRewrite& next, std::ostream* out) { *out << nameOf(next); }

class SlowTableRewrite : public SlowTable, public testing::WithParamInterface<NextRewrite> {};

// A fallback that stands in for a failed primary stays the table that the interfaces' packets meet until a rewrite of
// the primary succeeds: the next rewrite keeps it bound rather than binding it again. The fallback behaviour that the
// primary's binding carries is no part of the fallback's.
TEST_P(SlowTableRewrite, KeepsTheFallbackThatStandsInBound) {
  const auto [behavior, succeeds] = GetParam();
  configure(behavior);
  hardware->failNext("edge", Operation::commitPolicy, "table full");
  agent->setAcl("hosts", {permit(tcp).toPort(8443)});
  ASSERT_TRUE(drain());
  ASSERT_EQ(agent->installed("edge", "Ethernet1"), failed("table full"));
  ASSERT_THAT(gaps(), IsEmpty());
  hardware->calls().clear();

  if (!succeeds) hardware->failNext("edge", Operation::commitPolicy, "table full");
  agent->setAcl("hosts", {permit(tcp).toPort(8443), permit(tcp).toPort(8080)});
  std::vector<std::string> found;
  const auto look = [&] {
    if (agent->installed("edge", "Ethernet1") == installedOk) return;
    for (const std::string& gap : gaps()) {
      found.push_back(fmt::format("{} unanswered: {}", fmt::join(hardware->unansweredBatches(), ","), gap));
    }
  };
  look();
  EXPECT_TRUE(drain(look));
  EXPECT_THAT(found, IsEmpty()) << fmt::format("{}", fmt::join(hardware->calls().texts(), "\n"));
  EXPECT_EQ(agent->installed("edge", "Ethernet1"), succeeds ? installedOk : failed("table full"));
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8080}).policy, succeeds ? "edge" : "safe");
}

INSTANTIATE_TEST_SUITE_P(SlowTable, SlowTableRewrite,
                         testing::Values(NextRewrite{{}, false}, NextRewrite{{}, true},
                                         NextRewrite{PolicyMap::FallbackBehavior::behaviorA, false},
                                         NextRewrite{PolicyMap::FallbackBehavior::behaviorA, true}),
                         [](const testing::TestParamInfo<NextRewrite>& info) { return nameOf(info); });

}  // namespace
}  // namespace Testing
