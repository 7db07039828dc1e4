/*
 * Builds the whole set of entities once, in the constructor, and then only changes what they hold,
 * because the pointers to them are const. Configuration calls build a complete version first and
 * hang it on a named item, which is filed in its collection afterwards. The interface calls keep
 * the IPv4 and IPv6 tables and the routing directories in step with each other. Status calls read
 * what an agent has written to `status`, and requests reach that agent through `client`, which
 * sits in `statusRequestDir`.
 */
#include "sim/Database.h"

#include "platform/schema/Classification.h"
#include "platform/schema/EgressRedirect.h"
#include "platform/schema/FlowTracking.h"
#include "platform/schema/Ip.h"
#include "platform/schema/Lag.h"
#include "platform/schema/Mirroring.h"
#include "platform/schema/PolicyPublicStatus.h"
#include "platform/schema/Routing.h"
#include "platform/schema/Sflow.h"
#include "platform/schema/SharedCounters.h"
#include "varediz/types/PmapGroupConfigSharingInfo.h"
#include "varediz/types/VrfApplicationInfo.h"

namespace Sim {
namespace {

using namespace PolicyMap;
using Selto::make;

// `Info` is the routing entity of one address family. An entity already filed for the VRF is
// changed in place, so pointers to it stay good. A new one gets its flag before it is filed.
template <class Info>
void setRoutingIn(Vek::Dir& dir, const L3::VrfName& vrf, bool enabled) {
  const auto info = dir.entityPtrHas(vrf) ? dir.entity<Info>(vrf) : make<Info>();
  info->routingIs(enabled);
  dir.entityPtrIs(vrf, info);
}

/// The item, or a new one. It is filed only once it has its version, so that nobody sees it empty.
template <class Config, class Version>
Selto::Ptr<Config> withVersion(Selto::Ptr<Config> item, const Selto::String& name, const Selto::Ptr<Version>& version) {
  // An existing item is kept and only its current version changes, so whoever holds the item finds
  // the new version through it.
  if (!item) item = make<Config>(name);
  item->currCfgIs(version);
  return item;
}

}  // namespace

Database::Database(MapType mapType, TapAgg::PolicyFeatureType tapAggFeature)
    : policyConfig(make<PolicyMapTypeConfig>(stringValue(mapType), mapType)),
      classTypeConfig(make<ClassMapTypeConfig>()),
      intfConfig(make<IntfConfig>()),
      vrfConfig(make<VrfConfig>()),
      vrfApplicationInfo(make<VrfApplicationInfo>()),
      aclConfig(make<Acl::Config>()),
      fieldSetConfig(make<Classification::FieldSetConfig>()),
      udfConfig(make<Classification::UdfConfig>()),
      appRecConfig(make<Classification::AppRecognitionConfig>()),
      mirroringConfig(make<Mirroring::Config>()),
      policingConfig(make<Qos::PolicingConfig>()),
      lagConfig(make<Lag::Input::Config>()),
      ipConfig(make<Ip::Config>()),
      ip6Config(make<Ip6::Config>()),
      ipStatus(make<Ip::Status>()),
      ip6Status(make<Ip6::Status>()),
      routingVrfInfoDir(make<Vek::Dir>()),
      routing6VrfInfoDir(make<Vek::Dir>()),
      dynVlanIntfDir(make<Vek::Dir>()),
      statusRequestDir(make<Vek::Dir>()),
      client(make<PolicyMapStatusRequestDir>("cli")),
      status(make<Status>()),
      publicStatus(make<PolicyMapPublic::Status>()),
      sharedCounters(make<Counters::PolicyMapTypeCounters>()),
      sflowIntfCollector(make<Sflow::InterfaceCollector>()),
      flowTrackerIntfConfigs(make<FlowTracking::Client::FlowTrackerIntfConfigs>()),
      tapAggGroups(make<TapAgg::PmapGroupConfig>(tapAggFeature)),
      tapAggSharing(make<PmapGroupConfigSharingInfo>()),
      egressRedirects(make<PolicyMapRedirectIntfActionConfig>()) {
  // Filed under its own name, so that the requests written to `client` can be reached from the
  // directory.
  statusRequestDir->entityPtrIs(client->name(), client);
}

// Defined here because the header only declares some of the entity types, such as
// VrfApplicationInfo, and this file includes their definitions.
Database::~Database() = default;

// The type is used twice: to build the rules for that family and to choose the collection. Equal
// rules still make a new version on each call.
void Database::setAcl(const Selto::String& name, const Rules& rules, Acl::AclType type) {
  setAclVersion(name, makeAcl(type, rules), type);
}

void Database::setAclVersion(const Selto::String& name, const Selto::Ptr<Acl::AclSubConfig>& version,
                             Acl::AclType type) {
  // Each type has a collection of its own, so a list of the same name under another type is left
  // alone.
  const auto acls = aclConfig->config(type);
  acls->aclPut(name, withVersion(acls->acl(name), name, version));
}

void Database::deleteAcl(const Selto::String& name, Acl::AclType type) { aclConfig->config(type)->aclDel(name); }

// The name serves as the key, as the name of a new item and as an input to the version, and the
// three must agree.
void Database::setClassMap(const Selto::String& name, const Matches& matches) {
  classTypeConfig->cmapPut(name, withVersion(classTypeConfig->cmap(name), name, makeClassMap(name, matches)));
}

void Database::deleteClassMap(const Selto::String& name) { classTypeConfig->cmapDel(name); }

void Database::setPolicy(const Selto::String& name, const Policy& policy) {
  policyConfig->pmapPut(name, withVersion(policyConfig->pmap(name), name, makePolicy(policy)));
}

void Database::deletePolicy(const Selto::String& name) { policyConfig->pmapDel(name); }

void Database::apply(Ovnet::IntfId intf, const Binding& binding) {
  // A fallback goes before its primary and comes after it, so that it never runs just in passing.
  if (binding.fallback.empty()) intfConfig->intfFallbackDel(intf);
  // The behaviour is written only along with a primary, so it is dropped when the primary is
  // empty. Going from primary A with fallback F to primary B alone deletes F first and then writes
  // B. Going from nothing to A with F writes A first and then F.
  if (binding.primary.empty()) {
    intfConfig->intfV2Del(intf);
  } else {
    intfConfig->intfV2Is(intf, {binding.primary, binding.behavior});
  }
  if (!binding.fallback.empty()) intfConfig->intfFallbackIs(intf, binding.fallback);
}

void Database::setLag(Ovnet::IntfId member, Ovnet::IntfId portChannel) {
  const auto membership = lagConfig->phyIntfIs(member);
  // Asking again for the same port-channel keeps the present lag entity. Without this check, each
  // call would put a new one in its place.
  if (membership->lag() && membership->lag()->intfId() == portChannel) return;
  // Each member gets an entity of its own, even when two members name the same port-channel.
  membership->lagIs(portChannel ? make<Interface::EthLagIntfConfig>(portChannel) : nullptr);
}

// The IPv4 status decides the path. If there is one, the interface moves to the VRF in place and
// keeps its entities. If there is none, both families get new entities, even where an IPv6 one
// existed. Routing is turned on before the move and stays on in the VRF that the interface leaves.
void Database::setRouted(Ovnet::IntfId intf, const L3::VrfName& vrf) {
  if (const auto routed = ipStatus->ipIntfStatus(intf)) {
    setRouting(vrf, true);
    // The two families may have an L3 status each, where one of their entities was replaced.
    routed->l3Status()->vrfIs(vrf);
    if (const auto routed6 = ip6Status->intf(intf)) routed6->l3Status()->vrfIs(vrf);
    return;
  }
  replaceIpStatus(intf, vrf, true, true);
}

// The new entities share one L3 status, so a later VRF change through either is seen by both. Each
// is given its VRF and address before it is filed. With both flags false, the call only turns
// routing on.
void Database::replaceIpStatus(Ovnet::IntfId intf, const L3::VrfName& vrf, bool ipv4, bool ipv6) {
  setRouting(vrf, true);
  const auto l3Status = make<L3::Intf::Status>();
  l3Status->vrfIs(vrf);
  if (ipv4) {
    const auto v4 = make<Ip::IpIntfStatus>(intf, l3Status);
    v4->activeAddrWithMaskIs("192.0.2.1/24");
    ipStatus->ipIntfStatusPut(intf, v4);
  }
  if (ipv6) {
    const auto v6 = make<Ip6::IntfStatus>(intf, l3Status);
    v6->addrIs("2001:db8::1/64");
    ip6Status->intfPut(intf, v6);
  }
}

// Routing in the VRF stays as it was, since other interfaces may use it.
void Database::setUnrouted(Ovnet::IntfId intf) {
  ipStatus->ipIntfStatusDel(intf);
  ip6Status->intfDel(intf);
}

void Database::setRouting(const L3::VrfName& vrf, bool enabled) {
  setRoutingIn<Routing::RoutingInfo>(*routingVrfInfoDir, vrf, enabled);
  setRoutingIn<Routing6::RoutingInfo>(*routing6VrfInfoDir, vrf, enabled);
}

void Database::setMirrorSession(const Selto::String& name, uint32_t sessionId) {
  mirroringConfig->sessionIs(name)->sessionIdIs(sessionId);
}

void Database::setPolicerProfile(const Selto::String& name, uint64_t rate, uint64_t burst) {
  const auto profile = policingConfig->profileIs(name);
  // The present parameters are reused and changed in place. The burst is written on each call, so
  // setting rate 1000 with burst 64 and then rate 2000 alone leaves a burst of 0.
  const auto parameters = profile->profileConfig() ? profile->profileConfig() : make<Qos::PolicerConfig>();
  parameters->rateIs(rate);
  parameters->burstIs(burst);
  profile->profileConfigIs(parameters);
}

// Holds the profile by name and does not look it up here.
void Database::setPolicer(const Selto::String& name, const Selto::String& profile) {
  policingConfig->policerInstanceIs(name)->profileIs(profile);
}

// A policy without a status and an interface without one both give the default status, so the
// caller cannot tell the two cases apart.
InstalledStatus Database::installed(const Selto::String& policy, Ovnet::IntfId intf, ClassMapMatchOption option) const {
  const auto policyStatus = status->status(policy);
  const auto intfStatus = policyStatus ? policyStatus->intfStatus(intf) : nullptr;
  return intfStatus ? intfStatus->installed(option) : InstalledStatus();
}

Selto::Ptr<ClassMapStatus> Database::classStatus(const Selto::String& policy, const Selto::String& className) const {
  const auto policyStatus = status->status(policy);
  return policyStatus ? policyStatus->cmap(className) : nullptr;
}

// Each call takes a new identifier, even for the same reason and key, so requests do not overwrite
// each other. The caller needs the identifier both to read the answer and to withdraw the request.
Kesh::UniqueId Database::ask(PolicyUpdateReason reason, const Selto::String& key) {
  const Kesh::UniqueId id = Kesh::generateUniqueId();
  client->statusRequestIs(id, {reason, key});
  return id;
}

OperationResult Database::result(PolicyUpdateReason reason, const Selto::String& key) {
  const Kesh::UniqueId id = ask(reason, key);
  // No event loop runs between the request and this read, so only an agent that reacts within the
  // write itself has answered by now. The answer is stored by value before the request is
  // withdrawn.
  const OperationResult answer = status->result(id);
  client->statusRequestDel(id);
  return answer;
}

void Database::requestCounters(const Selto::String& policy) {
  // The request is a time and not a flag, so a later call writes a later time and needs no reset
  // in between.
  policyConfig->counterUpdateRequestTimeIs(policy, Vek::System::currentTime());
}

}  // namespace Sim
