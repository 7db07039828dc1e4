// The library's costs, on a helper that only counts its calls. Each case times one change of configuration until the
// agent has settled and its status is final, and reports `ns_per_item`. The ring-buffer trace is on, as on a switch.
//
// Figures are worth quoting only beside those of a plain baseline run on the same machine at the same time, so the
// rules follow one mix: TCP from a /24 to a /24; of ten rules, seven match one destination port, two any port and one
// a range of 1001 ports.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

#include "bench/CountingHelper.h"
#include "bench/HeapCounter.h"
#include "platform/runtime/Ringlog.h"
#include "platform/runtime/Toggle.h"
#include "sim/Agent.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/status/PolicyMapCounterStatusReaderBase.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Bench {
namespace {

using namespace Sim;
using Operation = Sim::Operation;

Rules makeRules(uint32_t count, uint32_t firstSource = 0) {
  std::mt19937 random(1);
  Rules rules;
  rules.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const auto port = static_cast<uint16_t>(1 + random() % 60000);
    const auto destination = static_cast<uint32_t>(random()) << 8;
    const Rule rule = permit(tcp)
                          .from({Ovnet::IpGenAddr::fromV4((firstSource + i) << 8), 24})
                          .to({Ovnet::IpGenAddr::fromV4(destination), 24});
    rules.push_back(i % 10 < 7 ? rule.toPort(port) : i % 10 < 9 ? rule : rule.toPorts(port, port + 1000));
  }
  return rules;
}

Ovnet::IntfId ethernet(int64_t number) { return Ovnet::IntfId(fmt::format("Ethernet{}", number)); }

/// An agent on a counting helper.
struct Switch {
  explicit Switch(AgentOptions options = {}, bool inPlaceByRule = false) {
    hardware->inPlaceUpdateIs(inPlaceByRule);
    hardware->ruleBasedInPlaceUpdateIs(inPlaceByRule);
    agent = std::make_unique<Agent>(hardware, options);
  }

  /// A policy of one class, named as it is, that counts what its access list of the same name matches.
  void configure(const Selto::String& policy) {
    agent->setClassMap(policy, {ipv4(policy)});
    agent->setPolicy(policy, {{{policy, {count()}}}});
  }

  bool installedOn(const Selto::String& policy, Ovnet::IntfId intf) const {
    return agent->installed(policy, intf) == installedOk;
  }

  const Selto::Ptr<CountingHelper> hardware = Selto::make<CountingHelper>();
  std::unique_ptr<Agent> agent;
};

/// Out of line, so that a profile can tell the timed settling from that of the preparations.
[[gnu::noinline]] bool settleTimed(Agent& agent) {
  bool settled = agent.settle();
  benchmark::DoNotOptimize(settled);
  return settled;
}

/// Runs the loop of a case with the benchmark's timer paused, but for `time`.
class Trial {
 public:
  Trial(benchmark::State& state, int64_t items) : state_(state), items_(items) {}

  /// Times the change until the agent settles, and says whether it did.
  template <class Change>
  bool time(Agent& agent, Change&& change) {
    state_.ResumeTiming();
    const int64_t heapBefore = heapInUse();
    const auto start = std::chrono::steady_clock::now();
    change();
    const bool settled = settleTimed(agent);
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes_ += heapInUse() - heapBefore;
    state_.PauseTiming();
    return settled || fail("the agent has not settled");
  }

  /// Reports the case as failed, and returns false.
  bool fail(const std::string& why) {
    state_.SkipWithError(why.c_str());
    return false;
  }

  /// Call these last, once the loop has ended.
  void reportTime() { state_.counters["ns_per_item"] = seconds_ * 1e9 / perItem(); }
  void reportBytes() { state_.counters["bytes_per_item"] = static_cast<double>(bytes_) / perItem(); }

 private:
  double perItem() const { return static_cast<double>(items_) * static_cast<double>(state_.iterations()); }

  benchmark::State& state_;
  const int64_t items_;
  double seconds_ = 0;
  int64_t bytes_ = 0;
};

/// For a loop whose body runs with the timer paused: the benchmark wants it running at the end of each iteration.
class PausedIteration {
 public:
  explicit PausedIteration(benchmark::State& state) : state_(state) { state_.PauseTiming(); }
  ~PausedIteration() { state_.ResumeTiming(); }

 private:
  benchmark::State& state_;
};

/// One list, the default programmer. Bytes are those that the library holds once it has settled, beyond the
/// configuration, which is made before the clock starts.
void Install(benchmark::State& state) {
  const auto count = state.range(0);
  const Rules rules = makeRules(count);
  Trial trial(state, count);
  for (auto _ : state) {
    const PausedIteration paused(state);
    Switch sw;
    sw.agent->start();
    sw.agent->settle();
    const auto list = makeAcl(Acl::AclType::ipv4, rules);
    const bool settled = trial.time(*sw.agent, [&] {
      sw.agent->setAclVersion("edge", list);
      sw.configure("edge");
      sw.agent->apply("Ethernet1", {.primary = "edge"});
    });
    if (!settled) break;
    if (!sw.installedOn("edge", "Ethernet1")) return void(trial.fail("not installed"));
    if (sw.hardware->count(Operation::addRule) != static_cast<size_t>(count)) return void(trial.fail("rules lost"));
  }
  trial.reportTime();
  trial.reportBytes();
}

/// One rule inserted in the middle of an installed list, on the rule-based in-place programmer: one rule is added,
/// and the rest are moved.
void EditInPlace(benchmark::State& state) {
  const auto count = state.range(0);
  const Rules rules = makeRules(count);
  Rules edited = rules;
  edited.insert(edited.begin() + count / 2, permit(tcp).to("198.51.100.0/24").toPort(8080));

  Switch sw({}, /*inPlaceByRule=*/true);
  sw.agent->start();
  sw.configure("edge");
  sw.agent->apply("Ethernet1", {.primary = "edge"});
  Trial trial(state, count);
  for (auto _ : state) {
    const PausedIteration paused(state);
    sw.agent->setAcl("edge", rules);
    sw.agent->settle();
    const auto list = makeAcl(Acl::AclType::ipv4, edited);
    sw.hardware->clear();
    if (!trial.time(*sw.agent, [&] { sw.agent->setAclVersion("edge", list); })) break;
    if (!sw.installedOn("edge", "Ethernet1")) return void(trial.fail("not installed"));
    if (sw.hardware->count(Operation::addRule) != 1 || sw.hardware->count(Operation::recreatePolicy) != 0 ||
        sw.hardware->count(Operation::tryMoveRules) == 0) {
      return void(trial.fail("not one rule added and the rest moved"));
    }
  }
  trial.reportTime();
}

/// A tenth of the rules have hits at each read.
void PollCounters(benchmark::State& state) {
  const auto count = state.range(0);
  Switch sw;
  sw.hardware->hitsEvery = 10;
  sw.agent->start();
  sw.agent->setAcl("edge", makeRules(count));
  sw.configure("edge");
  sw.agent->apply("Ethernet1", {.primary = "edge"});
  sw.agent->settle();
  const auto reader = sw.agent->counters();
  Trial trial(state, count);
  uint64_t polls = 0;
  for (auto _ : state) {
    const PausedIteration paused(state);
    if (!trial.time(*sw.agent, [&] { sw.agent->requestCounters("edge"); })) break;
    ++polls;
    const auto data = reader->classCounterData({"edge"}, "edge");
    if (!data || data->totalCount().pktHits != polls * ((count + 9) / 10)) return void(trial.fail("hits lost"));
  }
  trial.reportTime();
}

/// Interfaces bound to one installed policy at once, and unbound before the next round.
void bindMany(benchmark::State& state, AgentOptions options) {
  const auto intfs = state.range(0);
  Switch sw(options);
  if (options.mapType == PolicyMap::MapType::pbr) {
    for (int64_t number = 1; number <= intfs; ++number) sw.agent->setRouted(ethernet(number));
  }
  sw.agent->start();
  sw.agent->setAcl("edge", makeRules(10));
  sw.configure("edge");
  sw.agent->settle();
  Trial trial(state, intfs);
  for (auto _ : state) {
    const PausedIteration paused(state);
    for (int64_t number = 1; number <= intfs; ++number) sw.agent->apply(ethernet(number), {});
    sw.agent->settle();
    const bool settled = trial.time(*sw.agent, [&] {
      for (int64_t number = 1; number <= intfs; ++number) sw.agent->apply(ethernet(number), {.primary = "edge"});
    });
    if (!settled) break;
    for (const int64_t number : {int64_t{1}, intfs}) {
      if (!sw.installedOn("edge", ethernet(number))) return void(trial.fail("not installed"));
    }
  }
  trial.reportTime();
}

void Bind(benchmark::State& state) { bindMany(state, {}); }
void BindPbr(benchmark::State& state) { bindMany(state, {.mapType = PolicyMap::MapType::pbr}); }

/// Half of the routed interfaces bound to one PBR policy move to another VRF, and back before the next round. A tenth
/// of the interfaces have the policy as their fallback, in place of a primary that is not configured. Each one that
/// moves leaves the policy in its old VRF and is added in the new.
void MoveVrfPbr(benchmark::State& state) {
  const auto intfs = state.range(0);
  Switch sw({.mapType = PolicyMap::MapType::pbr});
  for (int64_t number = 1; number <= intfs; ++number) sw.agent->setRouted(ethernet(number), "red");
  sw.agent->start();
  sw.agent->setAcl("edge", makeRules(10));
  sw.configure("edge");
  for (int64_t number = 1; number <= intfs; ++number) {
    const bool fallback = number % 10 == 0;
    sw.agent->apply(ethernet(number), fallback ? Binding{.primary = "absent", .fallback = "edge"} : Binding{"edge"});
  }
  sw.agent->settle();
  const auto vrfs = [&] { return sw.agent->sm().policyMapSmNamed("edge")->policyCommonData()->vrfMap()->vrf().keys(); };
  if (vrfs() != std::vector<L3::VrfName>{"red"}) return void(Trial(state, intfs).fail("not in red"));

  Trial trial(state, intfs / 2);
  for (auto _ : state) {
    const PausedIteration paused(state);
    sw.hardware->clear();
    const bool settled = trial.time(*sw.agent, [&] {
      for (int64_t number = 1; number <= intfs; number += 2) sw.agent->setRouted(ethernet(number), "blue");
    });
    if (!settled) break;
    const auto moved = static_cast<size_t>(intfs / 2);
    if (sw.hardware->count(Operation::removeIntfFromPolicy) != moved ||
        sw.hardware->count(Operation::addIntfToPolicy) != moved) {
      return void(trial.fail("not each moved interface rebound in its new VRF"));
    }
    for (const int64_t number : {int64_t{1}, intfs}) {
      if (!sw.installedOn("edge", ethernet(number))) return void(trial.fail("not installed"));
    }
    if (vrfs() != std::vector<L3::VrfName>{"blue", "red"}) return void(trial.fail("not in both VRFs"));
    for (int64_t number = 1; number <= intfs; number += 2) sw.agent->setRouted(ethernet(number), "red");
    sw.agent->settle();
  }
  trial.reportTime();
}

/// Start-up with the configuration in place: ten rules and one interface for each policy.
void Policies(benchmark::State& state) {
  const auto policies = state.range(0);
  Trial trial(state, policies);
  for (auto _ : state) {
    const PausedIteration paused(state);
    Switch sw;
    for (int64_t number = 1; number <= policies; ++number) {
      const auto name = fmt::format("p{}", number);
      sw.agent->setAcl(name, makeRules(10, static_cast<uint32_t>(number * 10)));
      sw.configure(name);
      sw.agent->apply(ethernet(number), {.primary = name});
    }
    if (!trial.time(*sw.agent, [&] { sw.agent->start(); })) break;
    for (int64_t number = 1; number <= policies; ++number) {
      if (!sw.installedOn(fmt::format("p{}", number), ethernet(number))) return void(trial.fail("not installed"));
    }
  }
  trial.reportTime();
}

/// An installed list, its policy unbound and deleted.
void TearDown(benchmark::State& state) {
  const auto count = state.range(0);
  const Rules rules = makeRules(count);
  Switch sw;
  sw.agent->start();
  Trial trial(state, count);
  for (auto _ : state) {
    const PausedIteration paused(state);
    sw.agent->setAcl("edge", rules);
    sw.configure("edge");
    sw.agent->apply("Ethernet1", {.primary = "edge"});
    sw.agent->settle();
    if (!sw.installedOn("edge", "Ethernet1")) return void(trial.fail("not installed"));
    const bool settled = trial.time(*sw.agent, [&] {
      sw.agent->apply("Ethernet1", {});
      sw.agent->deletePolicy("edge");
    });
    if (!settled) break;
    if (sw.agent->status->status("edge")) return void(trial.fail("status left behind"));
  }
  trial.reportTime();
}

BENCHMARK(Install)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(EditInPlace)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(PollCounters)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Bind)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Policies)->Arg(100)->Arg(1'000)->Unit(benchmark::kMillisecond);
BENCHMARK(TearDown)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BindPbr)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveVrfPbr)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Bench

int main(int argc, char** argv) {
  // The trace goes where the build puts it, and no toggle file is read there.
  std::filesystem::create_directories(BENCH_TRACE_FOLDER);
  Ringlog::traceFolderIs(BENCH_TRACE_FOLDER);
  Vek::toggleFolderIs(BENCH_TRACE_FOLDER);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
