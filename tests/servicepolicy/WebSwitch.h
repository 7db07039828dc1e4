#pragma once

#include <gmock/gmock.h>

#include "sim/Agent.h"
#include "sim/Hardware.h"

namespace Testing {

using Progress = PolicyMap::OperationProgress;
using Reason = PolicyMap::PolicyUpdateReason;

/// Enough for whatever is due, also while the queue polls.
inline void runBriefly() { Vek::EventLoop::runUntilIdle(20); }

/// A running switch with two policies. "web" is on Ethernet1: its class "https" matches the list "secure" (port 443),
/// and "http" the list "plain" (port 80). "safe" takes everything, and is applied nowhere.
class WebSwitch {
 public:
  explicit WebSwitch(Sim::Mode mode = {}, Sim::AgentOptions options = {})
      : hardware(Selto::make<Sim::Hardware>(mode)), agent(hardware, std::move(options)) {
    agent.start();
    setPort("secure", 443);
    setPort("plain", 80);
    agent.setClassMap("https", {Sim::ipv4("secure")});
    agent.setClassMap("http", {Sim::ipv4("plain")});
    agent.setPolicy("web", {{{"https"}, {"http"}}});
    agent.setPolicy("safe", {{{"all", {}, {Sim::inlineRules({Sim::permit()})}}}});
    agent.apply("Ethernet1", {.primary = "web"});
    EXPECT_TRUE(agent.settle());
    hardware->calls().clear();
  }

  /// Whatever has happened, stopping clears the hardware.
  ~WebSwitch() {
    hardware->heal();
    hardware->releaseResults();
    agent.stop();
    EXPECT_TRUE(hardware->empty()) << hardware->dump();
  }

  void setPort(const Selto::String& acl, uint16_t port) { agent.setAcl(acl, {Sim::permit(Sim::tcp).toPort(port)}); }

  /// The class that a TCP packet to that port hits, if any.
  Selto::String classOf(uint16_t port, Ovnet::IntfId intf = "Ethernet1") {
    return hardware->lookUp(intf, {.proto = Sim::tcp, .dport = port}).className;
  }

  /// What a client is told now: "succeeded", "failed: table full".
  std::string answer(Reason reason, const Selto::String& key) {
    const auto result = agent.result(reason, key);
    return result.progress == Progress::failed ? fmt::format("failed: {}", result.error)
                                               : fmt::format("{}", result.progress);
  }

  const Vek::SteppedClock clock;
  const Selto::Ptr<Sim::Hardware> hardware;
  Sim::Agent agent;
};

}  // namespace Testing
