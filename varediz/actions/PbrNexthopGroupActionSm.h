#pragma once

#include "platform/schema/Forward.h"
#include "varediz/actions/PbrFwdActionSmBase.h"

namespace PolicyMap {

/// Forwards to a nexthop group, the first that its action names, on hardware that resolves by request identifier.
///
/// A group has one request and one identifier, shared by all the actions that forward to it and all the access lists
/// that match on it. The first of them writes the request, and the last withdraws it.
class PbrNexthopGroupActionSm : public PbrFwdActionSmBase {
 public:
  /// The global data must have `nexthopGroupConfig` and `nexthopGroupStatus`.
  using PbrFwdActionSmBase::PbrFwdActionSmBase;
  POLICY_ACTION_CREATOR(PbrNexthopGroupActionSm);

  /// Empty while it holds no request.
  const Selto::String& myNexthopGroup() const { return myNexthopGroup_; }

  Umo::NexthopIndex handleActionResolution() override;

 protected:
  void doInitActionSm() override;
  bool fwdActionValueEqual(const Selto::Ptr<const Action>& act) const override;
  void cleanupAction() override;
  void updateAction(const Selto::Ptr<const Action>& fwdAction) override;
  void describeTarget(PbrClassMapVrfStatus& status, bool resolved) const override;

 private:
  void requestById();
  void requestByName(bool isFirstAction);
  Umo::NexthopIndex handleNexthopIndex();

  Selto::Ptr<Umo::NexthopGroupConfig> nexthopGroupConfig_;
  Selto::Ptr<const Umo::NexthopGroupStatus> nexthopGroupStatus_;
  Selto::String myNexthopGroup_;
};

}  // namespace PolicyMap
