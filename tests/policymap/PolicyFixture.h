#pragma once

#include <gmock/gmock.h>

#include <optional>

#include "sim/Agent.h"
#include "sim/Hardware.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Testing {

/// An agent on the software switch, for tests of one policy, "edge".
class PolicyFixture : public testing::Test {
 protected:
  void start(Sim::AgentOptions options = {}) {
    agent.emplace(hardware, std::move(options));
    agent->start();
  }

  /// Gives "edge" these classes.
  void configure(std::vector<Sim::Class> classes) {
    agent->setPolicy("edge", {std::move(classes)});
    settle();
  }

  void bind(Ovnet::IntfId intf) {
    agent->apply(intf, {.primary = "edge"});
    settle();
  }

  void unbind(Ovnet::IntfId intf) {
    agent->apply(intf, {});
    settle();
  }

  /// Has "edge" run on Ethernet1 with one class, "web", that matches the IPv4 list "servers". Forgets the calls so far.
  void installWeb(const Sim::Rules& rules = ports({80, 443})) {
    agent->setAcl("servers", rules);
    agent->setClassMap("web", {Sim::ipv4("servers")});
    configure({{"web"}});
    bind("Ethernet1");
    hardware->calls().clear();
  }

  void editServers(const Sim::Rules& rules) {
    agent->setAcl("servers", rules);
    settle();
  }

  static Sim::Rules ports(const std::vector<uint16_t>& numbers) {
    Sim::Rules rules;
    for (const uint16_t port : numbers) rules.push_back(Sim::permit(Sim::tcp).toPort(port));
    return rules;
  }

  void settle() { ASSERT_TRUE(agent->settle()); }

  Selto::String classOf(const Sim::Packet& packet) { return hardware->lookUp("Ethernet1", packet).className; }
  PolicyMap::PolicyMapSm& policySm() const { return *agent->sm().policyMapSmNamed("edge"); }
  PolicyMap::PolicyMapSmCommonData& policyData() const { return *policySm().policyCommonData(); }

  Vek::SteppedClock clock;
  /// Replace or adjust it before `start`.
  Selto::Ptr<Sim::Hardware> hardware = Selto::make<Sim::Hardware>();
  std::optional<Sim::Agent> agent;
};

}  // namespace Testing
