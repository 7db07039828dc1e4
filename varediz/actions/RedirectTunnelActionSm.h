#pragma once

#include "platform/schema/Fib.h"
#include "platform/schema/Forward.h"
#include "platform/schema/PolicyVpn.h"
#include "varediz/actions/ActionSm.h"

namespace PolicyMap {

class RedirectTunnelRulesRefCount;

/// Redirects a class into a GRE tunnel interface. There is one for the whole class.
///
/// The class's one source and one destination prefix are its rule. The machine puts that rule into the tunnel's rule
/// table, which is answered with an encapsulation identifier, and asks for the tunnel's hardware FEC. It publishes the
/// FEC only while the rule has its identifier. Classes share a rule if they have the same prefixes, and all rules of a
/// tunnel share its FEC; the global data counts the users, and the last one withdraws what they shared. A class with
/// any other match gets no rule, and stays unresolved.
///
/// Under `greTunnelEncapUsesRedirectTunnel` it does none of that. Either way it is registered for the tunnel's status,
/// so that the policy is rewritten when the tunnel's next hop changes.
class RedirectTunnelActionSm : public ActionSm {
 public:
  /// Without all four tables, no rule is made.
  RedirectTunnelActionSm(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                         const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                         const Selto::Ptr<ClassMapSmCommonData>& classCommonData,
                         const Selto::Ptr<const Action>& action, const ActionSmKey& actionSmKey,
                         Selto::Ptr<Umo::FecIdToHwFecIdRequest> hwFecIdReq,
                         Selto::Ptr<const Umo::FecIdToHwFecIdResponse> hwFecIdResp,
                         Selto::Ptr<PolicyVpn::TunnelIntfRuleTable> tunnelIntfRuleTable,
                         Selto::Ptr<const PolicyVpn::TunnelIntfEncapIdTable> tunnelIntfEncapIdTable);
  POLICY_ACTION_CREATOR(RedirectTunnelActionSm);

  SELTO_FIXED(hwFecIdReq, Selto::Ptr<Umo::FecIdToHwFecIdRequest>);
  SELTO_FIXED(hwFecIdResp, Selto::Ptr<const Umo::FecIdToHwFecIdResponse>);
  SELTO_FIXED(tunnelIntfRuleTable, Selto::Ptr<PolicyVpn::TunnelIntfRuleTable>);
  SELTO_FIXED(tunnelIntfEncapIdTable, Selto::Ptr<const PolicyVpn::TunnelIntfEncapIdTable>);
  Ovnet::IntfId tunnelIntf() const { return tunnelIntf_; }
  Krelt::Fib::FecId tunnelFecId() const { return tunnelFecId_; }
  /// "0.0.0.0/0" stands for a prefix that the class does not give, in either family.
  const Ovnet::IpGenPrefix& srcPrefix() const { return ruleKey_.srcPrefix; }
  const Ovnet::IpGenPrefix& dstPrefix() const { return ruleKey_.dstPrefix; }

  void cleanup() override;
  void handleAction() override;
  void handleClassMap() override;
  void handleInitialized() override;

  /// Whether the class has a structured filter with at most one source and one destination prefix.
  bool isMatchSupported() const;

 private:
  void addToRegistry() override;
  void deleteFromRegistry() override;
  void followMatch();

  // The class's share in the tunnel's rules. None of these kicks.
  void setupAction();
  void takeKnownAnswers();
  void deleteMatch();
  void cleanupAction();
  bool releaseRule(RedirectTunnelRulesRefCount& counts);
  void addHwFecRequest();
  void deleteHwFecRequest();

  // The answers.
  void handleHwFecIdResponse(Krelt::Fib::FecId fecId);
  void handleTunnelEncapId(const PolicyVpn::TunnelIntfEncapIdKey& key);
  void setRedirectTunnelNexthopIndex();

  Selto::String policyName() const;
  Selto::String className() const;

  Ovnet::IntfId tunnelIntf_;
  Krelt::Fib::FecId tunnelFecId_;
  PolicyVpn::RuleKey ruleKey_;
  Selto::Watch hwFecWatch_;
  Selto::Watch encapIdWatch_;
};

Selto::Ptr<RedirectTunnelActionSm> redirectTunnelActionSmFactory(
    const Selto::Ptr<PolicyMapGlobalData>& globalCommonData, const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
    const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const Action>& action,
    const ActionSmKey& actionSmKey, const Selto::Ptr<Umo::FecIdToHwFecIdRequest>& hwFecIdReq,
    const Selto::Ptr<const Umo::FecIdToHwFecIdResponse>& hwFecIdResp,
    const Selto::Ptr<PolicyVpn::TunnelIntfRuleTable>& tunnelIntfRuleTable,
    const Selto::Ptr<const PolicyVpn::TunnelIntfEncapIdTable>& tunnelIntfEncapIdTable);

}  // namespace PolicyMap
