#pragma once

#include <gmock/gmock.h>

#include "sim/Agent.h"
#include "sim/Hardware.h"

namespace Testing {

/// A running switch whose policy "edge" is on Ethernet1. Its class map "web" matches port 80 over IPv4.
class ActionSwitch {
 public:
  explicit ActionSwitch(Sim::AgentOptions options = {}) : agent(hardware, std::move(options)) {
    agent.start();
    agent.setClassMap("web", {matchOn(Sim::Option::ipv4)});
    agent.setClassMap("rest", {Sim::inlineRules({Sim::permit()})});
    agent.setRouted("Ethernet1");
    agent.apply("Ethernet1", {.primary = "edge"});
    setActions({});
  }

  ~ActionSwitch() {
    agent.stop();
    EXPECT_TRUE(hardware->empty()) << hardware->dump();
  }

  static Sim::Match matchOn(PolicyMap::ClassMapMatchOption option) {
    return Sim::inlineRules({Sim::permit(Sim::tcp).toPort(80)}, option);
  }

  /// Gives "edge" the classes "web" and "rest" with these actions.
  void setActions(Sim::Actions web, Sim::Actions rest = {}) {
    agent.setPolicy("edge",
                    {.classes = {{"web", std::move(web)}, {"rest", std::move(rest)}}, .flowTracker = "tracker"});
    settle();
  }

  /// Applies "edge" in a second VRF, or withdraws it from there. The agent must be aware of VRFs.
  void setAppliedInRed(bool applied) {
    agent.setRouted("Ethernet2", "red");
    agent.apply("Ethernet2", {.primary = applied ? "edge" : ""});
    settle();
  }

  void settle() { EXPECT_TRUE(agent.settle()); }

  /// What the hardware does with a packet of "web".
  std::string installedActions() { return hardware->lookUp("Ethernet1", {.dport = 80}).actions.describe({}).c_str(); }

  /// How many updates of a class's actions the hardware gets for that change.
  template <class Change>
  size_t kicksOf(Change change) {
    callsOf(change);
    return hardware->calls().count(Sim::Operation::beginUpdateActions);
  }

  /// The tables that are programmed again for that change, as "edge ipv4".
  template <class Change>
  std::vector<std::string> rewritesOf(Change change) {
    std::vector<std::string> tables;
    for (const auto& call : callsOf(change)) {
      if (call.operation != Sim::Operation::commitPolicy) continue;
      tables.push_back(fmt::format("{} {}", call.policy, Sim::shortName(*call.option)));
    }
    return tables;
  }

  const Vek::SteppedClock clock;
  const Selto::Ptr<Sim::Hardware> hardware = Selto::make<Sim::Hardware>();
  Sim::Agent agent;

 private:
  template <class Change>
  const std::vector<Sim::Call>& callsOf(Change change) {
    settle();
    hardware->calls().clear();
    change();
    settle();
    return hardware->calls().all();
  }
};

}  // namespace Testing
