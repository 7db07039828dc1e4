#pragma once

#include <gmock/gmock.h>

#include <optional>

#include "sim/Agent.h"
#include "sim/Hardware.h"

namespace Testing {

/// An agent that has the policies "web", which counts HTTPS through the list "servers", and "safe", which takes all.
class TwoPolicies : public testing::Test {
 protected:
  /// Everything is configured, and nothing has been started.
  void build(Sim::Mode mode = {}, Sim::AgentOptions options = {}) {
    agent.reset();
    hardware = Selto::make<Sim::Hardware>(mode);
    agent.emplace(hardware, std::move(options));
    agent->setAcl("servers", {Sim::permit(Sim::tcp).toPort(443)});
    agent->setClassMap("https", {Sim::ipv4("servers")});
    agent->setPolicy("web", web());
    agent->setPolicy("safe", {{{"all", {}, {Sim::inlineRules({Sim::permit()})}}}});
  }

  void start(Sim::Mode mode = {}, Sim::AgentOptions options = {}) {
    build(mode, std::move(options));
    agent->start();
    agent->settle();
  }

  static Sim::Policy web() { return {{{"https", {Sim::count()}}}}; }
  /// Counts HTTPS as "web" does, and refuses UDP through a deny rule.
  static Sim::Policy strict() {
    return {{{"https", {Sim::count()}}, {"udp", {}, {Sim::inlineRules({Sim::deny(Sim::udp), Sim::permit()})}}}};
  }

  /// The next rewrite of "web" fails at its commit, with "table full": this one, which moves "servers" to port 8443.
  void failRewriteOfWeb() {
    hardware->failNext("web", Sim::Operation::commitPolicy, "table full");
    agent->setAcl("servers", {Sim::permit(Sim::tcp).toPort(8443)});
    agent->settle();
  }

  /// Binds "web" to Ethernet1 with the fallback "safe", and fails web's rewrite there, so that "safe" stands in.
  void standInForWeb() {
    agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
    agent->settle();
    failRewriteOfWeb();
  }

  /// Settles first.
  std::vector<std::string> policiesOn(Ovnet::IntfId intf) {
    EXPECT_TRUE(agent->settle());
    return hardware->policiesOn(intf);
  }

  PolicyMap::ServicePolicySm& sm() { return agent->sm(); }

  Vek::SteppedClock clock;
  Selto::Ptr<Sim::Hardware> hardware;
  std::optional<Sim::Agent> agent;
};

}  // namespace Testing
