// The parts of an agent that the platform guide shows for the features that only some platforms have. They are
// compiled with the guide's agent, so that the guide's snippets stay true to the headers.

// snippet: allocator
#include "platform/runtime/NumAllocator.h"
#include "varediz/servicepolicy/ServicePolicySm.h"
#include "varediz/types/NexthopUsers.h"
#include "varediz/types/PolicyMapGlobalData.h"

/// Created with `Vek::makeActive<Machine>(inputs, args)`, where `args` holds the FEC and discovery tables.
class Machine : public PolicyMap::ServicePolicySm {
 public:
  using ServicePolicySm::ServicePolicySm;

  /// Called at every start-up.
  Selto::Ptr<PolicyMap::PolicyMapGlobalData> createCommonData() override {
    const auto global = ServicePolicySm::createCommonData();
    global->hwFecIdReqIs(hwFecIdReq());
    global->hwFecIdRespIs(hwFecIdResp());
    global->nexthopDiscoveryRequestIs(nexthopDiscoveryRequest());
    global->nexthopDiscoveryResponseIs(nexthopDiscoveryResponse());
    global->nexthopIntfActionData()->fecIdAllocatorIs(
        Selto::make<Kesh::NumAllocatorConfig>(1, PolicyMap::NexthopIntfActionData::fecIdMax, holdDownTime),
        Selto::make<Kesh::NumAllocatorStatus>(), Selto::make<Vek::Clock>());
    return global;
  }

 private:
  /// How long a FEC identifier that has been given back stays unused.
  static constexpr Selto::Duration holdDownTime = 30;
};
// snippet end

// snippet: policers
#include "platform/schema/Policing.h"
#include "varediz/notify/PolicerChangeNotificationRegistry.h"
#include "varediz/notify/PolicerChangeNotifierSm.h"

/// After every start-up.
void followPolicers(const PolicyMap::ServicePolicySm& sm, const Selto::Ptr<const Qos::PolicingConfig>& policingConfig) {
  if (const auto policers = sm.commonData()->policerChangeNotificationRegistry()) {
    policers->policerChangeNotifierSmIs(policers.get())->policingConfigIs(policingConfig);
  }
}
// snippet end

// snippet: applications
#include "platform/schema/Classification.h"
#include "varediz/notify/AppProfileChangeNotificationRegistry.h"
#include "varediz/notify/AppProfileChangeNotifierSm.h"

/// After every start-up, for each profile and application; and for each one that appears later.
void watchApplication(const PolicyMap::ServicePolicySm& sm, const Selto::Ptr<const Classification::AppProfile>& profile,
                      const Selto::Ptr<const Classification::AppConfig>& application) {
  const auto registry = sm.commonData()->appProfileChangeNotificationRegistry();
  if (!registry) return;
  const auto notifier = registry->appProfileChangeNotifierSm();
  if (profile) notifier->appProfileSmIs(profile, registry.get());
  if (application) notifier->appConfigSmIs(application, registry.get());
}
// snippet end

// snippet: counters
#include "platform/schema/SharedCounters.h"
#include "varediz/status/TorvikCounterStatus.h"

/// Writes the counters into shared-memory tables, where other readers find them.
class SharedCountersMachine : public PolicyMap::ServicePolicySm {
 public:
  SharedCountersMachine(Inputs inputs, PolicyMap::OptionalConsArgs args,
                        Selto::Ptr<PolicyMap::Counters::PolicyMapTypeCounters> tables)
      : ServicePolicySm(std::move(inputs), std::move(args)), tables_(std::move(tables)) {}

  /// Called at every start-up.
  Selto::Ptr<PolicyMap::PolicyMapCounterStatusWriterBase> createCounterStatusWriter() override {
    return PolicyMap::policyMapTorvikCounterStatusWriterFactory(tables_, PolicyMap::loadIntervalConfigFactory());
  }

 private:
  const Selto::Ptr<PolicyMap::Counters::PolicyMapTypeCounters> tables_;
};
// snippet end

// snippet: read a rule
#include <vector>

#include "platform/schema/AclRule.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RulePriorityData.h"

/// Reads each IPv4 rule into an entry of its own. It names no alias `Option`: one would hide the namespace
/// `PolicyMap::Option` inside the class, and `Option::ipv4` would then name nothing.
class RuleReader : public PolicyMap::PolicyMapAclHelper {
 public:
  struct Entry {
    int32_t priority = 0;  // lower comes first
    uint8_t proto = Acl::IpProto::any;
    Ovnet::IpGenPrefix destination{};
    Acl::PortSpec dport{};
  };

  Selto::String addRule(const PolicyMap::AclRuleKey& key, const PolicyMap::SubRuleData& /*subRule*/,
                        const PolicyPtr& policy, const ClassPtr& classData) override {
    if (key.option != PolicyMap::Option::ipv4 || !classData) return {};
    const auto rules = policy->rulePriority(PolicyMap::aclTypeOf(key.option));
    const Acl::IpRuleConfig rule = classData->getIpRule(key, rules->internalSeqToAclId(key));
    entries_.push_back({.priority = rules->priority(key).value,
                        .proto = rule.filter.proto,
                        .destination = rule.filter.destination,
                        .dport = rule.filter.dport});
    return {};
  }

 private:
  std::vector<Entry> entries_;
};
// snippet end

// snippet: insert a rule
#include <map>

#include "platform/runtime/UniqueId.h"
#include "platform/schema/Acl.h"
#include "platform/schema/PolicyConfig.h"

/// TCP to 10.0.0.0/24, port 443.
Acl::IpRuleConfig toServers() {
  Acl::IpRuleConfig rule;
  rule.action = Acl::Action::permit;
  rule.filter.proto = Acl::IpProto::tcp;
  rule.filter.destination = "10.0.0.0/24";
  rule.filter.dport = {Acl::PortOper::eq, {443}};
  return rule;
}

/// A new version of the list, with the rules under sequence numbers of the caller's own: {5, rule} goes in above a
/// rule that stays at 10.
void writeAclAt(Acl::Config& aclConfig, const Selto::String& name, const std::map<uint32_t, Acl::IpRuleConfig>& rules) {
  const auto version = Selto::make<Acl::AclSubConfig>();
  for (const auto& [sequence, rule] : rules) {
    const Kesh::UniqueId id = Kesh::generateUniqueId();
    version->ruleBySequenceIs(sequence, id);
    version->ipRuleByIdIs(id, rule);
  }
  const auto acls = aclConfig.config(Acl::AclType::ipv4);
  const auto acl = acls->acl(name) ? acls->acl(name) : Selto::make<Acl::AclConfig>(name);
  acl->currCfgIs(version);
  acls->aclPut(name, acl);
}

/// Binds the interface to its primary policy and names its fallback.
void bindIntf(PolicyMap::IntfConfig& intfConfig, Ovnet::IntfId intf, const Selto::String& primary,
              const Selto::String& fallback) {
  intfConfig.intfV2Is(intf, {.policyName = primary, .fallbackBehavior = PolicyMap::FallbackBehavior::behaviorA});
  intfConfig.intfFallbackIs(intf, fallback);
}
// snippet end
