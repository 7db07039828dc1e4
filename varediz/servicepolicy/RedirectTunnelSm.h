#pragma once

#include "platform/runtime/Reactor.h"
#include "platform/schema/Forward.h"

namespace PolicyMap {

class PolicyMapGlobalData;
class ServicePolicySm;

/// Removes from the tunnel rule table what an earlier life of the agent left there and no redirect uses now. It does so
/// once, when the service-policy state machine that owns it is ready.
class RedirectTunnelSm : public Vek::Reactor {
 public:
  RedirectTunnelSm(Selto::Ptr<PolicyMapGlobalData> globalCommonData,
                   Selto::Ptr<PolicyVpn::TunnelIntfRuleTable> tunnelIntfRuleTable, ServicePolicySm* servicePolicySm);

  static Selto::Ptr<RedirectTunnelSm> RedirectTunnelSmIs(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                                         const Selto::Ptr<PolicyVpn::TunnelIntfRuleTable>& table,
                                                         ServicePolicySm* servicePolicySm) {
    return Vek::makeActive<RedirectTunnelSm>(globalCommonData, table, servicePolicySm);
  }

  SELTO_FIXED(globalCommonData, Selto::Ptr<PolicyMapGlobalData>);
  SELTO_FIXED(tunnelIntfRuleTable, Selto::Ptr<PolicyVpn::TunnelIntfRuleTable>);
  SELTO_FIXED(servicePolicySm, ServicePolicySm*);
  /// Whether the table has been cleaned.
  SELTO_READABLE(initDone, 133, bool);

  bool builtFrom(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                 const Selto::Ptr<PolicyVpn::TunnelIntfRuleTable>& table, const ServicePolicySm* owner) const {
    return globalCommonData == globalCommonData_ && table == tunnelIntfRuleTable_ && owner == servicePolicySm_;
  }

 private:
  void handleInitialized();
  void handleServicePolicySmReady();
  void cleanupStaleTunnelRuleMappings();

  Selto::Watch smReadyWatch_;
};

Selto::Ptr<RedirectTunnelSm> redirectTunnelSmFactory(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                                     const Selto::Ptr<PolicyVpn::TunnelIntfRuleTable>& table,
                                                     ServicePolicySm* servicePolicySm);

}  // namespace PolicyMap
