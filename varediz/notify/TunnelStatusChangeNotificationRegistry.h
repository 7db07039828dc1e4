#pragma once

#include <map>

#include "platform/schema/UmoTunnel.h"
#include "varediz/notify/ChangeRegistry.h"
#include "varediz/types/TunnelInfo.h"

namespace PolicyMap {

class ClassMapMatchSm;
class RedirectTunnelActionSm;
class TunnelStatusChangeNotificationRegistry;

class TunnelDecapStatusChangeNotifiee : public ChangeNotifiee {
 public:
  using ChangeNotifiee::ChangeNotifiee;

  SELTO_SET(matchSmV4, Selto::silent, Selto::Ptr<ClassMapMatchSm>);
  SELTO_SET(matchSmV6, Selto::silent, Selto::Ptr<ClassMapMatchSm>);

  static constexpr std::array sets = {&TunnelDecapStatusChangeNotifiee::matchSmV4_,
                                      &TunnelDecapStatusChangeNotifiee::matchSmV6_};
};

class TunnelDecapStatusChangeNotification : public Selto::Node {
 public:
  explicit TunnelDecapStatusChangeNotification(GreTunnelEndPointInfo endPoints) : tunnelEndPoints_(endPoints) {}

  SELTO_FIXED(tunnelEndPoints, GreTunnelEndPointInfo);
  SELTO_OWNED_MAP(tunnelDecapStatusChangeNotifiee, Selto::silent, Selto::Ptr<PolicyMapSmCommonData>,
                  TunnelDecapStatusChangeNotifiee);

  static constexpr auto notifiees = &TunnelDecapStatusChangeNotification::tunnelDecapStatusChangeNotifiee_;
};

class TunnelEncapStatusChangeNotifiee : public ChangeNotifiee {
 public:
  using ChangeNotifiee::ChangeNotifiee;

  SELTO_SET(redirectTunnelActionSmV4, Selto::silent, Selto::Ptr<RedirectTunnelActionSm>);
  SELTO_SET(redirectTunnelActionSmV6, Selto::silent, Selto::Ptr<RedirectTunnelActionSm>);

  static constexpr std::array sets = {&TunnelEncapStatusChangeNotifiee::redirectTunnelActionSmV4_,
                                      &TunnelEncapStatusChangeNotifiee::redirectTunnelActionSmV6_};
};

class TunnelEncapStatusChangeNotification : public Selto::Node {
 public:
  explicit TunnelEncapStatusChangeNotification(Ovnet::IntfId tunnelIntf) : tunnelIntf_(tunnelIntf) {}

  SELTO_FIXED(tunnelIntf, Ovnet::IntfId);
  SELTO_OWNED_MAP(tunnelEncapStatusChangeNotifiee, Selto::silent, Selto::Ptr<PolicyMapSmCommonData>,
                  TunnelEncapStatusChangeNotifiee);

  static constexpr auto notifiees = &TunnelEncapStatusChangeNotification::tunnelEncapStatusChangeNotifiee_;
};

/// Rewrites the policies that match on a tunnel's end points when its tunnel id changes, and those that redirect into
/// its interface when its next hop does. A status entry that comes or goes counts as both, and so does every entry of
/// a status that it is given or loses.
///
/// Switching it off does not stop it. It rewrites for as long as it has its registry.
class TunnelStatusChangeNotifierSm : public RegistryReactor<TunnelStatusChangeNotificationRegistry> {
 public:
  static Selto::Ptr<TunnelStatusChangeNotifierSm> TunnelStatusChangeNotifierSmIs(
      TunnelStatusChangeNotificationRegistry* registry);
  explicit TunnelStatusChangeNotifierSm(TunnelStatusChangeNotificationRegistry* registry);

  SELTO_HANDLED_VALUE(tunnelStatus, Selto::silent, Selto::Ptr<const Umo::UmoTunnelStatus>, followTunnelStatus);

 private:
  struct EntryWatches {
    Selto::Watch tunnelId;
    Selto::Watch nextHopId;
  };

  void followTunnelStatus();
  void followEntry(const Umo::TunnelKey& tunnelKey);
  void handleTunnelStatusTunnelId(const Umo::TunnelKey& tunnelKey) const;
  void handleTunnelStatusNhId(const Umo::TunnelKey& tunnelKey) const;

  Selto::Watch statusWatch_;
  std::map<Umo::TunnelKey, EntryWatches> entryWatches_;
};

/// Who matches on the traffic that comes out of which GRE tunnel, and who redirects into which tunnel interface.
class TunnelStatusChangeNotificationRegistry : public ChangeRegistry {
 public:
  explicit TunnelStatusChangeNotificationRegistry(Selto::Ptr<const Umo::UmoTunnelStatus> tunnelStatus);
  ~TunnelStatusChangeNotificationRegistry() override;
  bool builtFrom(const Selto::Ptr<const Umo::UmoTunnelStatus>& status) const { return status == tunnelStatus_; }

  SELTO_FIXED(tunnelStatus, Selto::Ptr<const Umo::UmoTunnelStatus>);
  SELTO_OWNED_MAP(tunnelEndPointsToPolicy, Selto::silent, GreTunnelEndPointInfo, TunnelDecapStatusChangeNotification);
  SELTO_OWNED_MAP(tunnelIntfToPolicy, Selto::silent, Ovnet::IntfId, TunnelEncapStatusChangeNotification);
  POLICY_NOTIFIER(tunnelStatusNotifierSm, Selto::silent, TunnelStatusChangeNotifierSm);

  /// Files the match under every option of its class, not only under its own.
  void addDecapNotifiee(const Ovnet::IpGenAddr& source, const Ovnet::IpGenAddr& destination,
                        const Selto::Ptr<ClassMapMatchSm>& matchSm);
  void deleteDecapNotifiee(const Ovnet::IpGenAddr& source, const Ovnet::IpGenAddr& destination,
                           const Selto::Ptr<ClassMapMatchSm>& matchSm);
  void addEncapNotifiee(Ovnet::IntfId tunnelIntf, const Selto::Ptr<RedirectTunnelActionSm>& actionSm);
  void deleteEncapNotifiee(Ovnet::IntfId tunnelIntf, const Selto::Ptr<RedirectTunnelActionSm>& actionSm);
  void handleInitialized();
};

Selto::Ptr<TunnelStatusChangeNotificationRegistry> tunnelStatusChangeNotificationRegistryFactory(
    Selto::Ptr<const Umo::UmoTunnelStatus> tunnelStatus);

}  // namespace PolicyMap
