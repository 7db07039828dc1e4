#pragma once

#include <functional>

#include "sim/Database.h"
#include "sim/ForwardingAgent.h"
#include "sim/TunnelAgent.h"
#include "varediz/servicepolicy/ServicePolicySm.h"

namespace PolicyMap {
class PolicyMapCounterStatusReaderBase;
}

namespace Sim {

struct AgentOptions {
  PolicyMap::MapType mapType = PolicyMap::MapType::qos;
  bool allowL2Intf = true;
  bool allowL3Intf = true;
  bool allowMacAcl = false;
  bool matchMacInIpDb = false;
  bool stashPerRequest = false;
  /// Counters go to `sharedCounters`, with rates, and not into `status`.
  bool sharedMemoryCounters = false;
  /// Nexthops, nexthop groups and interface nexthops are resolved by `forwarding`.
  bool resolveNexthops = false;
  /// Redirects to VXLAN and into tunnels are resolved by `tunnels`, and a tunnel's hardware FEC by `forwarding`.
  bool resolveRedirects = false;
  /// Mirror actions follow `mirroringConfig`.
  bool mirroring = false;
  /// Police actions follow `policingConfig`, from each `start` on.
  bool groupPolicers = false;
  /// Unless it is `none`, actions write `tapAggGroups`, and for `ossin` also `egressRedirects`.
  TapAgg::PolicyFeatureType tapAggFeature = TapAgg::PolicyFeatureType::none;
  /// Classes share their internal nexthop groups through `tapAggSharing`.
  bool shareNexthopGroups = false;

  /// Without it, the machine's hook for a VRF change in an interface's status does nothing, as a platform's may, so
  /// that the change is heard only at the interface's next event.
  bool hearVrfStatus = true;

  /// The last word on the construction arguments, and on each new global data.
  std::function<void(PolicyMap::ServicePolicySm::Inputs&, PolicyMap::OptionalConsArgs&)> adjustInputs;
  std::function<void(PolicyMap::PolicyMapGlobalData&)> adjustGlobalData;
};

/// An agent: a service-policy state machine on a hardware helper, with every input that it takes.
///
///   Sim::Agent agent(hardware);
///   agent.start();
///   agent.setAcl("servers", {permit(tcp).toPort(443)});
///   agent.setClassMap("web", {ipv4("servers")});
///   agent.setPolicy("edge", {{{"web", {count()}}}});
///   agent.apply("Ethernet1", {.primary = "edge"});
///   agent.settle();
class Agent : public Database {
 public:
  explicit Agent(Selto::Ptr<PolicyMap::PolicyMapAclHelper> helper, AgentOptions options = {});
  ~Agent();

  /// The state machine exists from construction on, so that its settings can be changed before this.
  void start();
  /// Removes every policy, and settles. The agent can be started again.
  void stop();

  /// Runs the event loop until nothing is due and no result is awaited, nor the lowering of `batchInProgress`, and says
  /// whether it got there. It waits `patience` for the hardware, which is too short for anything to time out.
  bool settle(Selto::Duration patience = 1);
  /// Lets time pass, and settles.
  void wait(Selto::Duration duration);

  PolicyMap::ServicePolicySm& sm() const { return *sm_; }
  /// The reader of the counter backend in use.
  Selto::Ptr<const PolicyMap::PolicyMapCounterStatusReaderBase> counters() const;
  /// Has the policy's counters read, and returns the packets that the class has counted so far.
  uint64_t classHits(const Selto::String& policy, const Selto::String& className);
  /// The request time that the policy's counters last served, in the counter backend in use.
  Selto::Time counterUpdateTime(const Selto::String& policy) const;

  /// Idle unless an option hands their tables to the state machine.
  ForwardingAgent forwarding;
  TunnelAgent tunnels;

 private:
  class Machine;

  Selto::Ptr<PolicyMap::ServicePolicySm> createMachine(Selto::Ptr<PolicyMap::PolicyMapAclHelper> helper);
  void wireNexthopResolution(PolicyMap::ServicePolicySm::Inputs& inputs, PolicyMap::OptionalConsArgs& args) const;
  void wireRedirectResolution(PolicyMap::OptionalConsArgs& args) const;
  bool awaitsHardware() const;

  const AgentOptions options_;
  const Selto::Ptr<PolicyMap::PolicyMapAclHelper> helper_;
  const Selto::Ptr<PolicyMap::ServicePolicySm> sm_;
  Selto::Watch answerWatch_;
};

}  // namespace Sim
