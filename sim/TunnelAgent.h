#pragma once

#include <map>
#include <set>

#include "platform/runtime/Timer.h"
#include "platform/schema/Nexthop.h"
#include "platform/schema/PolicyVpn.h"
#include "platform/schema/UmoTunnel.h"

namespace Sim {

/// The agents that make tunnels. On a later pass of the event loop, each configured VXLAN tunnel gets a status entry
/// and each tunnel rule an encapsulation identifier, and the answer to whatever has gone is removed.
///
/// An answer depends on its question alone, so two switches with different histories give the same ones.
class TunnelAgent : public Vek::Reactor {
 public:
  TunnelAgent();
  ~TunnelAgent() override;

  static Umo::NexthopIndex nextHopOf(const Ovnet::IpGenAddr& vtep);
  static PolicyVpn::EncapId encapIdOf(Ovnet::IntfId tunnel, const PolicyVpn::RuleKey& rule);

  /// A tunnel to an unreachable VTEP has no status entry. All are reachable at first.
  void setReachable(const Ovnet::IpGenAddr& vtep, bool reachable);

  /// Whether any tunnel is configured, or any tunnel interface is in the rule table.
  bool hasRequests() const;

  const Selto::Ptr<Umo::UmoTunnelConfig> vxlanConfig;
  const Selto::Ptr<Umo::UmoTunnelStatus> vxlanStatus;
  const Selto::Ptr<PolicyVpn::TunnelIntfRuleTable> ruleTable;
  const Selto::Ptr<PolicyVpn::TunnelIntfEncapIdTable> encapIdTable;
  /// Nothing asks for these tunnels. Write their entries yourself.
  const Selto::Ptr<Umo::UmoTunnelStatus> greStatus;

 private:
  void answerSoon() { timer_.arm(); }
  void followRuleMap(Ovnet::IntfId tunnel);
  void answer();
  void answerTunnels();
  void answerRules();

  std::set<Ovnet::IpGenAddr> unreachable_;

  Selto::Watch configWatch_;
  Selto::Watch tableWatch_;
  std::map<Ovnet::IntfId, Selto::Watch> ruleWatches_;
  Vek::Timer timer_{*this, &TunnelAgent::answer};
};

}  // namespace Sim
