#pragma once

#include <optional>

#include "platform/runtime/Entity.h"
#include "platform/schema/Forward.h"
#include "platform/schema/Nexthop.h"
#include "varediz/types/Enums.h"
#include "varediz/types/Keys.h"
#include "varediz/types/OperationResults.h"
#include "varediz/types/PolicyIndexes.h"
#include "varediz/types/PolicyUpdateRequest.h"
#include "varediz/types/TunnelInfo.h"

namespace PolicyMap {

class AclChangeNotificationRegistry;
class AppProfileChangeNotificationRegistry;
class ExternalData;
class FallbackReviewEvents;
class FieldSetChangeNotificationRegistry;
class GroupPolicerData;
class InternalData;
class LagIntfs;
class MirrorChangeNotificationRegistry;
class NexthopIntfActionData;
class PbrNexthopActionSmColl;
class PbrNexthopGroupAclSmColl;
class PbrNexthopGroupActionSmColl;
class PmapGroupConfigSharingInfo;
class PolicerChangeNotificationRegistry;
class PolicyMapAclHelper;
class PolicyMapCounterStatusWriterBase;
class RedirectTunnelRulesRefCount;
class RedirectVxlanChangeNotificationRegistry;
class RedirectVxlanHwFecRequestColl;
class RedirectVxlanHwFecResponseColl;
class RedirectVxlanRulesRefCount;
class TunnelStatusChangeNotificationRegistry;
class UdfChangeNotificationRegistry;
class VrfApplicationInfo;

/// What all the state machines of one service policy share. The service-policy state machine makes a new one on each
/// change of its `initialized`. Any input and any registry may be null.
class PolicyMapGlobalData : public Selto::Node {
 public:
  PolicyMapGlobalData();
  ~PolicyMapGlobalData() override;

  // Inputs and switches that start-up hands on.

  SELTO_VALUE(aclConfig, 130, Selto::Ptr<const Acl::Config>);
  SELTO_VALUE(vrfConfig, 131, Selto::Ptr<const VrfConfig>);
  SELTO_VALUE(vrfApplicationInfo, 132, Selto::Ptr<const VrfApplicationInfo>);
  SELTO_VALUE(status, 147, Selto::Ptr<PolicyMapTypeStatus>);
  SELTO_VALUE(publicStatus, 148, Selto::Ptr<PolicyMapPublic::Status>);
  SELTO_VALUE(counterStatusHelper, 162, Selto::Ptr<PolicyMapCounterStatusWriterBase>);
  SELTO_VALUE(aclHelper, 171, Selto::Ptr<PolicyMapAclHelper>);
  SELTO_VALUE(aclDiff, 172, Selto::Ptr<Acl::AclDiff>);
  SELTO_VALUE(nexthopConfig, 194, Selto::Ptr<Umo::NexthopConfig>);
  SELTO_VALUE(nexthopStatus, 195, Selto::Ptr<const Umo::NexthopStatus>);
  SELTO_VALUE(timerWheel, 200, Selto::Ptr<const Kesh::TimerWheel>);
  SELTO_VALUE(sflowIntfCollector, 211, Selto::Ptr<Sflow::InterfaceCollector>);
  SELTO_VALUE(policyMapDirection, 215, std::optional<PolicyMapDirection>);
  SELTO_VALUE(flowTrackerIntfConfigs, 216, Selto::Ptr<FlowTracking::Client::FlowTrackerIntfConfigs>);
  SELTO_VALUE(allowIpAcl, 151, bool);
  SELTO_VALUE(allowIpv6Acl, 152, bool);
  SELTO_VALUE(allowMacAcl, 153, bool);
  SELTO_VALUE(allowMplsMatch, 154, bool);
  SELTO_VALUE(allowL2Intf, 155, bool);
  /// MAC rules are matched within the IP tables, so that there is no MAC policy in hardware.
  SELTO_VALUE(matchMacInIpDb, 156, bool);

  // Inputs and switches that only the agent sets, in its override of ServicePolicySm::createCommonData.

  SELTO_VALUE(udfConfig, 133, Selto::Ptr<const Classification::UdfConfig>);
  SELTO_VALUE(hwFecIdReq, 134, Selto::Ptr<Umo::FecIdToHwFecIdRequest>);
  SELTO_VALUE(hwFecIdResp, 135, Selto::Ptr<const Umo::FecIdToHwFecIdResponse>);
  SELTO_VALUE(appRecConfig, 136, Selto::Ptr<const Classification::AppRecognitionConfig>);
  SELTO_VALUE(tunnelIntfRuleTable, 137, Selto::Ptr<PolicyVpn::TunnelIntfRuleTable>);
  SELTO_VALUE(tunnelIntfEncapIdTable, 138, Selto::Ptr<const PolicyVpn::TunnelIntfEncapIdTable>);
  SELTO_VALUE(vxlanHwFecReq, 139, Selto::Ptr<RedirectVxlanHwFecRequestColl>);
  SELTO_VALUE(vxlanHwFecResp, 140, Selto::Ptr<RedirectVxlanHwFecResponseColl>);
  SELTO_VALUE(tunnelConfig, 141, Selto::Ptr<Umo::UmoTunnelConfig>);
  SELTO_VALUE(tunnelStatus, 142, Selto::Ptr<const Umo::UmoTunnelStatus>);
  SELTO_VALUE(greTunnelConfig, 143, Selto::Ptr<Umo::UmoTunnelConfig>);
  SELTO_VALUE(greTunnelStatus, 144, Selto::Ptr<const Umo::UmoTunnelStatus>);
  SELTO_VALUE(tapAggPmapGroupConfig, 191, Selto::Ptr<TapAgg::PmapGroupConfig>);
  SELTO_VALUE(tapAggPmapGroupSharingInfo, 192, Selto::Ptr<PmapGroupConfigSharingInfo>);
  SELTO_VALUE(redirectIntfActionConfig, 193, Selto::Ptr<PolicyMapRedirectIntfActionConfig>);
  SELTO_VALUE(nexthopGroupConfig, 196, Selto::Ptr<Umo::NexthopGroupConfig>);
  SELTO_VALUE(nexthopGroupStatus, 197, Selto::Ptr<const Umo::NexthopGroupStatus>);
  SELTO_VALUE(nexthopDiscoveryRequest, 198, Selto::Ptr<NexthopDiscovery::AllNexthopDiscoveryRequest>);
  SELTO_VALUE(nexthopDiscoveryResponse, 199, Selto::Ptr<const NexthopDiscovery::AllNexthopDiscoveryResponse>);
  /// Redirects into a tunnel only follow its status, and ask for no hardware FEC.
  SELTO_VALUE(greTunnelEncapUsesRedirectTunnel, 145, bool);
  /// A match on a GRE tunnel's end points follows that tunnel's status.
  SELTO_VALUE(greTunnelDecapTunnelIdRequired, 146, bool);
  SELTO_VALUE(structuredAcl, 157, bool);
  /// For the platform; the library does not read it.
  SELTO_VALUE(alwaysAddDefaultFilter, 158, bool);
  SELTO_VALUE(pbrUnresolvedNexthopAction, 202, PbrUnresolvedNexthopAction);
  /// How many rules an in-place run adds before it must yield; -1 for no limit.
  SELTO_COUNTER(maxRulesBeforeYielding, 190, int32_t, -1);

  // Requests, and the operation in progress.

  /// A mailbox: a policy posts by storing, and the service-policy state machine empties it before the store returns.
  SELTO_VALUE(updateRequest, 173, PolicyUpdateRequest);
  /// A mailbox likewise, for changes that need no programming.
  SELTO_VALUE(updateStatus, 174, UpdateAndProgress);
  /// Why the operation in progress has failed, or empty.
  SELTO_VALUE(error, 160, Selto::String);
  /// The match conditions that the hardware will ignore, for the warning of the next result.
  SELTO_MAP(unsupportedRulesIgnored, 161, Selto::String, bool);
  SELTO_VALUE(asyncState, 186, AsyncOperationState);
  /// The request whose result is awaited.
  SELTO_VALUE(asyncRequest, 159, PolicyUpdateRequest);
  SELTO_VALUE(asyncAddRuleForceYield, 189, bool);
  SELTO_MAP(operationCachedResult, 175, PolicyUpdateType, OperationResult);
  SELTO_OWNED_MAP(prevReqResult, 188, PolicyMapSmKey, CachedResult);
  SELTO_OWNED(externalType, 149, ExternalData);
  SELTO_OWNED(internalType, 150, InternalData);

  // The registries of watched items. Each setter takes the watched input, and keeps a registry that was built from it.

  SELTO_OWNED_MAP(aclChangeNotificationRegistry, 163, ClassMapMatchOption, AclChangeNotificationRegistry);
  SELTO_OWNED(fieldSetChangeNotificationRegistry, 164, FieldSetChangeNotificationRegistry);
  SELTO_OWNED(udfChangeNotificationRegistry, 165, UdfChangeNotificationRegistry);
  SELTO_OWNED(mirrorChangeNotificationRegistry, 166, MirrorChangeNotificationRegistry);
  SELTO_OWNED(appProfileChangeNotificationRegistry, 167, AppProfileChangeNotificationRegistry);
  SELTO_OWNED(policerChangeNotificationRegistry, 168, PolicerChangeNotificationRegistry);
  SELTO_OWNED(redirectVxlanChangeNotificationRegistry, 169, RedirectVxlanChangeNotificationRegistry);
  SELTO_OWNED(tunnelStatusChangeNotificationRegistry, 170, TunnelStatusChangeNotificationRegistry);
  SELTO_OWNED(groupPolicerData, 214, GroupPolicerData);

  // Who uses which class, by class name, and which access list, by list name.

  SELTO_OWNED_MAP(policiesWithClass, 176, Selto::String, PolicySet);
  SELTO_OWNED_MAP(policyClassWithAcl4, 177, Selto::String, ClassPolicySet);
  SELTO_OWNED_MAP(policyClassWithAcl6, 178, Selto::String, ClassPolicySet);
  SELTO_OWNED_MAP(policyClassWithAclMac, 179, Selto::String, ClassPolicySet);

  /// The three above, by type.
  Selto::Ptr<ClassPolicySet> policyClassWithAcl(Acl::AclType type, const Selto::String& aclName) const;
  Selto::Ptr<ClassPolicySet> policyClassWithAclIs(Acl::AclType type, const Selto::String& aclName);
  void policyClassWithAclDel(Acl::AclType type, const Selto::String& aclName);

  // Interfaces.

  /// The port-channel of each member.
  SELTO_MAP(intfLag, 180, Ovnet::IntfId, Ovnet::IntfId);
  /// The members of each port-channel.
  SELTO_OWNED_MAP(lagIntf, 181, Ovnet::IntfId, LagIntfs);
  /// For each parent interface, the bound interfaces under it, which may include itself.
  SELTO_OWNED_MAP(activeIntf, 182, Ovnet::IntfId, LagIntfs);
  SELTO_VALUE(lagChanging, 183, bool);
  SELTO_VALUE(forceUpdate, 187, bool);
  /// Raising an interface's counter activates its fallback policy, and removing the entry withdraws it.
  SELTO_COUNTER_MAP(reviewIntfFallbackPolicy, 184, Ovnet::IntfId, uint32_t);
  SELTO_MAP(activeFallbackPolicy, 185, Ovnet::IntfId, PolicyMapSmKey);
  /// Who decides when a fallback stands in, and is to hear what happens to the policies. Set by the service policy;
  /// a policy that runs without one, as in a test of the policy alone, tells no one.
  FallbackReviewEvents& fallbackReviews() const;
  void fallbackReviewsIs(FallbackReviewEvents* reviews) { fallbackReviews_ = reviews; }

  // What actions share of the forwarding agent's resources.

  /// The last identifier that was handed out.
  SELTO_COUNTER(requestId, 201, Umo::NexthopRequestId, Umo::noNexthopRequestId);
  SELTO_MAP(pbrNexthopSetRefCount, 203, Umo::NexthopSet, Umo::PbrNexthopSetRefCount);
  SELTO_OWNED_MAP(nexthopActionSmColl, 204, Umo::NexthopSet, PbrNexthopActionSmColl);
  SELTO_OWNED_MAP(nexthopGroupActionSmColl, 205, Selto::String, PbrNexthopGroupActionSmColl);
  SELTO_OWNED_MAP(nexthopGroupAclSmColl, 206, Selto::String, PbrNexthopGroupAclSmColl);
  SELTO_OWNED(nexthopIntfActionData, 207, NexthopIntfActionData);
  /// The groups that an access list has let go of while it processes its rules again.
  SELTO_SET(candidateNhgsForCleanUp, Selto::silent, Selto::String);
  SELTO_OWNED_MAP(redirectTunnelRulesRefCount, 209, Ovnet::IntfId, RedirectTunnelRulesRefCount);
  SELTO_OWNED_MAP(redirectVxlanRulesRefCount, 210, RedirectVxlanTunnelInfo, RedirectVxlanRulesRefCount);

  /// The actions that forward to the group, and the access lists that match on it.
  size_t nexthopGroupUsers(const Selto::String& group) const;

  /// The first user of a set gets a fresh identifier, and later users the same one.
  Umo::NexthopRequestId allocateRequestIdForNexthopSet(const Umo::NexthopSet& nexthopSet);
  /// Undoes one allocation, and returns the identifier that the set had.
  Umo::NexthopRequestId deAllocateRequestIdForNexthopSet(const Umo::NexthopSet& nexthopSet);

  /// Deletes the access-list registries.
  void cleanup();

 private:
  FallbackReviewEvents* fallbackReviews_ = nullptr;
};

inline Selto::Ptr<PolicyMapGlobalData> policyMapGlobalDataFactory() { return Selto::make<PolicyMapGlobalData>(); }

}  // namespace PolicyMap
