#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/schema/Acl.h"
#include "platform/schema/PolicyActionKinds.h"
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/TapAgg.h"
#include "varediz/types/MatchOption.h"

// Configuration as plain values, and the writer that turns them into the entities that the library reads.
//
//   makeAcl(Acl::AclType::ipv4, {permit(tcp).to("10.0.0.0/24").toPort(443)});
//   makeClassMap("web", {ipv4("web-servers")});
//   makePolicy({{{"web", {count()}}, {"rest", {police()}}}});

namespace Sim {

using Acl::IpProto::sctp;
using Acl::IpProto::tcp;
using Acl::IpProto::udp;
namespace Option = PolicyMap::Option;

/// A rule of any family. The list or match that holds it decides which of the two filters counts.
struct Rule {
  Acl::Action action = Acl::Action::permit;
  Acl::IpFilterBase ip{};
  Acl::MacFilter mac{};

  Rule from(Ovnet::IpGenPrefix prefix) const;
  Rule to(Ovnet::IpGenPrefix prefix) const;
  Rule fromPort(uint16_t port) const { return fromPorts({Acl::PortOper::eq, {port}}); }
  Rule fromPorts(Acl::PortSpec ports) const;
  Rule toPort(uint16_t port) const { return toPorts({Acl::PortOper::eq, {port}}); }
  Rule toPorts(uint16_t low, uint16_t high) const { return toPorts({Acl::PortOper::range, {low, high}}); }
  Rule toPorts(Acl::PortSpec ports) const;

  SELTO_FIELDS(Rule, action, ip, mac);
};
using Rules = std::vector<Rule>;

inline Rule permit(uint8_t proto = Acl::IpProto::any) { return {.ip = {.proto = proto}}; }
inline Rule deny(uint8_t proto = Acl::IpProto::any) { return {.action = Acl::Action::deny, .ip = {.proto = proto}}; }

/// What a class matches for one option. Lists and rules get the sequence numbers 10, 20, 30 and so on.
struct Match {
  PolicyMap::ClassMapMatchOption option = Option::ipv4;
  std::vector<Selto::String> acls{};
  /// Written inline.
  Rules rules{};
  Selto::Ptr<const Classification::StructuredFilter> filter{};
};
using Matches = std::vector<Match>;

inline Match ipv4(Selto::String acl) { return {Option::ipv4, {std::move(acl)}}; }
inline Match ipv6(Selto::String acl) { return {Option::ipv6, {std::move(acl)}}; }
inline Match mac(Selto::String acl) { return {Option::mac, {std::move(acl)}}; }
inline Match mpls() { return {Option::mpls}; }
inline Match inlineRules(Rules rules, PolicyMap::ClassMapMatchOption option = Option::ipv4) {
  return {.option = option, .rules = std::move(rules)};
}

using Action = Selto::Ptr<const PolicyMap::Action>;
using Actions = std::vector<Action>;

/// For the kinds without settings, such as sFlow and flow tracking.
Action action(PolicyMap::ActionType type);
Action count(std::set<Selto::String> counterNames = {});
Action police(std::optional<Selto::String> groupPolicer = {});
Action mirror(Selto::String sessionName);
Action setMacAddress(Ovnet::EthAddr destination, Ovnet::EthAddr source = {});
Action setIdentityTag(Bridging::VlanId tag);
Action setTtl(Umo::Ttl ttl);
Action setNexthop(const std::vector<Ovnet::IpGenAddr>& addresses, L3::VrfName vrf = {});
Action setNexthopIntf(Ovnet::IntfId intf);
Action setNexthopGroup(const std::vector<Selto::String>& groups);
Action redirectTunnel(Ovnet::IntfId tunnel);
Action redirectVxlan(Ovnet::IpGenAddr remoteVtep);
Selto::Ptr<const PolicyMap::SetAggGroup> setAggGroup(const std::vector<Selto::String>& groups,
                                                     const std::vector<Ovnet::IntfId>& intfs = {});

/// By name. A null destination is a set without one.
using ActionSets = std::map<Selto::String, Selto::Ptr<const PolicyMap::SetAggGroup>>;
/// The action sets of that class. All of them are marked as updated, and so are the `removed` ones.
Action actionSets(TapAgg::PolicyFeatureType feature, const Selto::String& policy, const Selto::String& className,
                  const ActionSets& sets, const std::vector<Selto::String>& removed = {});

/// One listing of a class in a policy.
struct Class {
  Selto::String name{};
  Actions actions{};
  /// An inline class map. Without one, the class is the class map of its name.
  Matches matches{};
  /// By default 10 more than the class before it.
  PolicyMap::ClassPriority priority = 0;
};

struct Policy {
  std::vector<Class> classes{};
  std::set<Selto::String> namedCounters{};
  std::map<PolicyMap::ClassMapMatchOption, Actions> defaultActions{};
  std::optional<uint16_t> policyId{};
  Selto::String flowTracker{};
};

/// Each call makes a complete new version, with fresh rule identifiers and class actions.
Selto::Ptr<Acl::AclSubConfig> makeAcl(Acl::AclType type, const Rules& rules);
Selto::Ptr<PolicyMap::ClassMapSubConfig> makeClassMap(const Selto::String& name, const Matches& matches);
Selto::Ptr<PolicyMap::ClassAction> makeClassAction(const Actions& actions);
Selto::Ptr<PolicyMap::PolicyMapSubConfig> makePolicy(const Policy& policy);

}  // namespace Sim
