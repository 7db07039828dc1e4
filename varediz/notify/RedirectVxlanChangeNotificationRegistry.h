/*
 * Records which policies redirect to which VXLAN target, and reacts when the hardware response for
 * a target changes. The records nest: the registry maps a tunnel info to a notification, which
 * maps a policy to a notifiee, which holds that policy's actions by IP version. The registry owns
 * both these records and the notifier, and the notifier looks its targets up in them.
 */
#pragma once

#include "varediz/notify/ChangeRegistry.h"
#include "varediz/types/TunnelInfo.h"

namespace PolicyMap {

class RedirectVxlanActionSm;
class RedirectVxlanChangeNotificationRegistry;
class RedirectVxlanHwFecResponseColl;

class RedirectVxlanChangeNotifiee : public ChangeNotifiee {
 public:
  using ChangeNotifiee::ChangeNotifiee;

  SELTO_SET(redirectVxlanActionSmV4, Selto::silent, Selto::Ptr<RedirectVxlanActionSm>);
  SELTO_SET(redirectVxlanActionSmV6, Selto::silent, Selto::Ptr<RedirectVxlanActionSm>);

  // The order must follow the values of the match options, since RegistryPattern uses the option
  // as the index: 0 is IPv4 and 1 is IPv6. With two entries, hasSet is false for MAC, so the MAC
  // branch of the rewrite is not compiled in.
  static constexpr std::array sets = {&RedirectVxlanChangeNotifiee::redirectVxlanActionSmV4_,
                                      &RedirectVxlanChangeNotifiee::redirectVxlanActionSmV6_};
};

class RedirectVxlanChangeNotification : public Selto::Node {
 public:
  explicit RedirectVxlanChangeNotification(RedirectVxlanTunnelInfo tunnelInfo) : tunnelInfo_(tunnelInfo) {}

  SELTO_FIXED(tunnelInfo, RedirectVxlanTunnelInfo);
  // The key is the policy's data and not its name, so two policies are told apart by object even
  // if their names are equal.
  SELTO_OWNED_MAP(redirectVxlanChangeNotifiee, Selto::silent, Selto::Ptr<PolicyMapSmCommonData>,
                  RedirectVxlanChangeNotifiee);

  static constexpr auto notifiees = &RedirectVxlanChangeNotification::redirectVxlanChangeNotifiee_;
};

/// Hands each response that comes, changes or goes to the actions that redirect to its target, and then rewrites their
/// policies.
class RedirectVxlanChangeNotifierSm : public RegistryReactor<RedirectVxlanChangeNotificationRegistry> {
 public:
  static Selto::Ptr<RedirectVxlanChangeNotifierSm> RedirectVxlanChangeNotifierSmIs(
      RedirectVxlanChangeNotificationRegistry* registry);
  explicit RedirectVxlanChangeNotifierSm(RedirectVxlanChangeNotificationRegistry* registry);

  SELTO_HANDLED_VALUE(vxlanHwFecResp, Selto::silent, Selto::Ptr<const RedirectVxlanHwFecResponseColl>, watchResponses);

 private:
  void watchResponses();
  void handleHwFecResponse(const RedirectVxlanTunnelInfo& tunnelInfo);

  Selto::Watch responseWatch_;
};

/// Who redirects to which VXLAN target.
class RedirectVxlanChangeNotificationRegistry : public ChangeRegistry {
 public:
  explicit RedirectVxlanChangeNotificationRegistry(Selto::Ptr<const RedirectVxlanHwFecResponseColl> vxlanHwFecResp);
  ~RedirectVxlanChangeNotificationRegistry() override;
  // Compares pointers, not contents: another collection with equal responses does not count as the
  // same.
  bool builtFrom(const Selto::Ptr<const RedirectVxlanHwFecResponseColl>& responses) const {
    return responses == vxlanHwFecResp_;
  }

  // Fixed at construction, so following another collection takes a new registry.
  SELTO_FIXED(vxlanHwFecResp, Selto::Ptr<const RedirectVxlanHwFecResponseColl>);
  SELTO_OWNED_MAP(tunnelInfoToPolicy, Selto::silent, RedirectVxlanTunnelInfo, RedirectVxlanChangeNotification);
  POLICY_NOTIFIER(redirectVxlanNotifierSm, Selto::silent, RedirectVxlanChangeNotifierSm);

  /// Both ignore the empty tunnel info.
  void addNotifiee(const RedirectVxlanTunnelInfo& tunnelInfo, const Selto::Ptr<RedirectVxlanActionSm>& actionSm);
  void deleteNotifiee(const RedirectVxlanTunnelInfo& tunnelInfo, const Selto::Ptr<RedirectVxlanActionSm>& actionSm);
  void handleInitialized();
};

Selto::Ptr<RedirectVxlanChangeNotificationRegistry> redirectVxlanChangeNotificationRegistryFactory(
    Selto::Ptr<const RedirectVxlanHwFecResponseColl> vxlanHwFecResp);

}  // namespace PolicyMap
