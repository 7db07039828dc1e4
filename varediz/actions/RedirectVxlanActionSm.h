#pragma once

#include "platform/schema/Nexthop.h"
#include "varediz/actions/ActionSm.h"
#include "varediz/types/TunnelInfo.h"

namespace PolicyMap {

class RedirectVxlanHwFecRequestColl;
class RedirectVxlanHwFecResponseColl;

/// Redirects a class over VXLAN. It asks for the target's hardware FEC, and publishes the answer in the class's data
/// and in its status for the ingress VRF. Classes with the same target share one request, which goes with the last of
/// them.
///
/// An answer that comes later reaches it through the VXLAN registry, which then has the policy rewritten.
class RedirectVxlanActionSm : public ActionSm {
 public:
  /// Neither collection may be null.
  RedirectVxlanActionSm(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                        const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                        const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const Action>& action,
                        const ActionSmKey& actionSmKey, Selto::Ptr<RedirectVxlanHwFecRequestColl> vxlanHwFecReq,
                        Selto::Ptr<const RedirectVxlanHwFecResponseColl> vxlanHwFecResp);
  POLICY_ACTION_CREATOR(RedirectVxlanActionSm);

  SELTO_FIXED(vxlanHwFecReq, Selto::Ptr<RedirectVxlanHwFecRequestColl>);
  SELTO_FIXED(vxlanHwFecResp, Selto::Ptr<const RedirectVxlanHwFecResponseColl>);
  /// The target that it follows.
  const RedirectVxlanTunnelInfo& tunnelInfo() const { return tunnelInfo_; }
  /// Invalid while the target has no answer.
  Umo::NexthopIndex hwFecId() const { return hwFecId_; }

  void cleanup() override;
  void handleAction() override;
  void handleClassMap() override;
  void handleInitialized() override;

  /// Publishes a new answer, or the invalid index for one that has gone. It does not kick.
  void updateAction(Umo::NexthopIndex index);

 private:
  void setupAction();
  void cleanupAction(bool keepRequest);
  void addToRegistry() override;
  void deleteFromRegistry() override;
  PolicyClassNamePair user() const;

  RedirectVxlanTunnelInfo tunnelInfo_;
  Umo::NexthopIndex hwFecId_;
};

Selto::Ptr<RedirectVxlanActionSm> redirectVxlanActionSmFactory(
    const Selto::Ptr<PolicyMapGlobalData>& globalCommonData, const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
    const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const Action>& action,
    const ActionSmKey& actionSmKey, const Selto::Ptr<RedirectVxlanHwFecRequestColl>& vxlanHwFecReq,
    const Selto::Ptr<const RedirectVxlanHwFecResponseColl>& vxlanHwFecResp);

}  // namespace PolicyMap
