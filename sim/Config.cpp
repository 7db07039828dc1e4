/*
 * Builds configuration objects from short descriptions of rules, access lists, class maps, actions
 * and policies. Actions that carry settings are filled inside `makeAction` and come out const.
 * `makePolicy` combines the results of `makeClassAction` and `makeClassMap`, and the latter has
 * `fillMatch` fill in each match. Order in a description matters, since positions become sequence
 * numbers or priorities. No state is kept between calls.
 */
#include "sim/Config.h"

#include "varediz/actions/TapAggGroups.h"

namespace Sim {
namespace {

using namespace PolicyMap;

// Counters start at 0 and are raised before use, so entries get 10, 20, 30, with room for others
// between them.
constexpr uint32_t sequenceStep = 10;

// Works on its own copy of the rule, so `from`, `to` and the port methods leave the original as it
// was and can be chained. `Value` is deduced from both the field and the argument, so the two
// types must match exactly.
template <class Value>
Rule with(Rule rule, Value Acl::IpFilterBase::*field, Value value) {
  rule.ip.*field = std::move(value);
  return rule;
}

// The object can be changed only while `fill` runs; callers get a pointer to const, so one action
// can be listed in several classes without one altering it for another.
template <class Kind, class Fill>
Selto::Ptr<const Kind> makeAction(Fill fill) {
  const auto made = Selto::make<Kind>();
  fill(*made);
  return made;
}

// Lists and rules are numbered separately: two lists get 10 and 20, and the first rule gets 10
// again. The match option decides which table takes the rules, and an option other than these
// three takes none. The filter is set whatever the option.
void fillMatch(ClassMapMatch& target, const Match& match) {
  for (uint32_t seq = 0; const Selto::String& acl : match.acls) target.aclIs(seq += sequenceStep, acl);
  for (uint32_t seq = 0; const Rule& rule : match.rules) {
    seq += sequenceStep;
    if (match.option == Option::ipv4) target.ipRuleIs(seq, {{rule.action}, rule.ip});
    if (match.option == Option::ipv6) target.ip6RuleIs(seq, {{rule.action}, rule.ip});
    if (match.option == Option::mac) target.macRuleIs(seq, {{rule.action}, rule.mac});
  }
  target.structuredFilterIs(match.filter);
}

}  // namespace

Rule Rule::from(Ovnet::IpGenPrefix prefix) const { return with(*this, &Acl::IpFilterBase::source, prefix); }
Rule Rule::to(Ovnet::IpGenPrefix prefix) const { return with(*this, &Acl::IpFilterBase::destination, prefix); }
Rule Rule::fromPorts(Acl::PortSpec ports) const { return with(*this, &Acl::IpFilterBase::sport, std::move(ports)); }
Rule Rule::toPorts(Acl::PortSpec ports) const { return with(*this, &Acl::IpFilterBase::dport, std::move(ports)); }

Action action(ActionType type) { return Selto::make<PolicyMap::Action>(type); }

Action count(std::set<Selto::String> counterNames) {
  return makeAction<CountAction>([&](auto& made) { made.counterNameExtIs({std::move(counterNames)}); });
}

Action police(std::optional<Selto::String> groupPolicer) {
  return makeAction<PoliceAction>([&](auto& made) { made.groupPolicerIs(groupPolicer); });
}

Action mirror(Selto::String sessionName) {
  return makeAction<MirrorAction>([&](auto& made) { made.sessionNameIs(sessionName); });
}

Action setMacAddress(Ovnet::EthAddr destination, Ovnet::EthAddr source) {
  return makeAction<SetMacAddress>([&](auto& made) { made.macAddressIs({destination, source}); });
}

Action setIdentityTag(Bridging::VlanId tag) {
  return makeAction<SetIdentityTag>([&](auto& made) { made.idTagIs({tag}); });
}

Action setTtl(Umo::Ttl ttl) {
  return makeAction<SetTtl>([&](auto& made) { made.ttlIs(ttl); });
}

Action setNexthop(const std::vector<Ovnet::IpGenAddr>& addresses, L3::VrfName vrf) {
  return makeAction<NexthopAction>([&](auto& made) {
    for (const auto& address : addresses) made.nexthopIs(address);
    made.vrfNameIs(vrf);
  });
}

Action setNexthopIntf(Ovnet::IntfId intf) {
  return makeAction<NexthopAction>([&](auto& made) { made.intfIdIs(intf); });
}

Action setNexthopGroup(const std::vector<Selto::String>& groups) {
  return makeAction<SetNexthopGroup>([&](auto& made) {
    for (const auto& group : groups) made.nexthopGroupIs(group);
  });
}

Action redirectTunnel(Ovnet::IntfId tunnel) {
  return makeAction<RedirectTunnel>([&](auto& made) { made.tunnelIntfIs(tunnel); });
}

Action redirectVxlan(Ovnet::IpGenAddr remoteVtep) {
  return makeAction<RedirectVxlan>([&](auto& made) { made.remoteVtepIs(remoteVtep); });
}

// Keeps its concrete type, unlike the other actions, so that a caller can still read its groups
// and interfaces.
Selto::Ptr<const SetAggGroup> setAggGroup(const std::vector<Selto::String>& groups,
                                          const std::vector<Ovnet::IntfId>& intfs) {
  return makeAction<SetAggGroup>([&](auto& made) {
    for (const auto& group : groups) made.aggGroupIs(group);
    for (const auto& intf : intfs) made.aggIntfIs(intf);
  });
}

// Names from both `sets` and `removed` are marked as updated, but only those in `sets` get a named
// action set. With sets {a} and removed {b}, the updated names are a and b while only a has a
// destination, which is how b shows as gone.
Action actionSets(TapAgg::PolicyFeatureType feature, const Selto::String& policy, const Selto::String& className,
                  const ActionSets& sets, const std::vector<Selto::String>& removed) {
  return makeAction<ActionSet>([&](auto& made) {
    for (const auto& [name, destination] : sets) {
      const auto set = made.namedActionSetIs(name);
      set->internalGroupNameIs(TapAgg::actionSetGroupName(feature, policy, className, name));
      set->destinationIs(destination);
      made.updatedActionSetIs(name);
    }
    for (const auto& name : removed) made.updatedActionSetIs(name);
  });
}

// A rule is stored in two steps: its sequence number leads to an id, and the id to the rule in the
// table for the list's type. The ids are generated on each call, so building the same list twice
// gives equal sequence numbers but different ids.
Selto::Ptr<Acl::AclSubConfig> makeAcl(Acl::AclType type, const Rules& rules) {
  const auto acl = Selto::make<Acl::AclSubConfig>();
  for (uint32_t seq = 0; const Rule& rule : rules) {
    const Kesh::UniqueId id = Kesh::generateUniqueId();
    acl->ruleBySequenceIs(seq += sequenceStep, id);
    if (type == Acl::AclType::ipv4) acl->ipRuleByIdIs(id, {{rule.action}, rule.ip});
    if (type == Acl::AclType::ipv6) acl->ip6RuleByIdIs(id, {{rule.action}, rule.ip});
    if (type == Acl::AclType::mac) acl->macRuleByIdIs(id, {{rule.action}, rule.mac});
  }
  return acl;
}

Selto::Ptr<ClassMapSubConfig> makeClassMap(const Selto::String& name, const Matches& matches) {
  const auto classMap = Selto::make<ClassMapSubConfig>(name);
  for (const Match& match : matches) fillMatch(*classMap->matchIs(match.option), match);
  return classMap;
}

Selto::Ptr<ClassAction> makeClassAction(const Actions& actions) {
  const auto classAction = Selto::make<ClassAction>();
  for (const Action& each : actions) classAction->policyActionIs(each);
  return classAction;
}

// A priority of 0 means ten after the class listed before: 0, 25, 0 becomes 10, 25, 35. An
// explicit priority is taken as it stands, even if it is lower than the one before, and later
// zeros count on from it.
Selto::Ptr<PolicyMapSubConfig> makePolicy(const Policy& policy) {
  const auto version = Selto::make<PolicyMapSubConfig>();
  for (ClassPriority priority = 0; const Class& listed : policy.classes) {
    priority = listed.priority ? listed.priority : priority + sequenceStep;
    // Stands before the check for a repeated class, so a second listing still adds its priority
    // although its actions and matches are passed over.
    version->classPrioIs(priority, listed.name);
    if (version->classActionHas(listed.name)) continue;  // the first listing counts
    version->classActionIs(listed.name, makeClassAction(listed.actions));
    // Only a class with matches of its own brings a class map along; another adds just its name,
    // priority and actions.
    if (!listed.matches.empty()) version->rawClassMapPut(listed.name, makeClassMap(listed.name, listed.matches));
  }
  for (const auto& name : policy.namedCounters) version->namedCounterIs(name);
  // The entry for an option is requested inside the inner loop, so an option with an empty action
  // list gets none.
  for (const auto& [option, actions] : policy.defaultActions) {
    for (const Action& each : actions) version->defaultActionIs(option)->actionIs(each);
  }
  version->policyIdIs(policy.policyId);
  version->policyFlowTrackerNameIs(policy.flowTracker);
  return version;
}

}  // namespace Sim
