// An agent and its hardware helper, written from the platform guide and the installed headers alone, without the
// software switch: a QoS policy of one class on one interface, a few packets, and the status and counters that the
// library publishes. The README and the guide quote this file, between the lines that mark each snippet.

#include <filesystem>

#include "platform/runtime/Ringlog.h"
#include "platform/runtime/Toggle.h"

// snippet: helper
#include <map>
#include <utility>
#include <vector>

#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapSmCommonData.h"

/// One table for each policy and match option, in a TCAM of fixed size.
class TcamHelper : public PolicyMap::PolicyMapAclHelper {
 public:
  using Option = PolicyMap::ClassMapMatchOption;
  using Key = std::pair<PolicyMap::PolicyMapSmKey, Option>;

  explicit TcamHelper(size_t capacity) : capacity_(capacity) {}

  Selto::String createPolicy(const PolicyPtr& policy, Option option) override {
    drafts_[{policy->key(), option}].clear();
    return {};
  }
  /// Also clears up after a failure, so the policy may be incomplete or absent.
  Selto::String deletePolicy(const PolicyPtr& policy, Option option) override {
    drafts_.erase({policy->key(), option});
    installed_.erase({policy->key(), option});  // and unbind it from its interfaces
    return {};
  }
  /// The rest of the rule is in `policy->rulePriority(...)` and, through the class, in `classData`.
  Selto::String addRule(const PolicyMap::AclRuleKey& key, const PolicyMap::SubRuleData& subRule,
                        const PolicyPtr& policy, const ClassPtr& /*classData*/) override {
    auto& draft = drafts_[{policy->key(), key.option}];
    if (entriesInUse() + draft.size() >= capacity_) return "table full";
    draft.push_back({key, subRule});
    return {};
  }
  /// The new rules take effect on the interfaces to which the policy is bound now.
  Selto::String commitPolicy(const PolicyPtr& policy, Option option) override {
    installed_[{policy->key(), option}] = std::move(drafts_[{policy->key(), option}]);
    for (const auto& [intf, binding] : policy->logicalIntf()) {
      if (binding->matchIntfHas(option)) bind(intf, {policy->key(), option});
    }
    return {};
  }
  Selto::String addIntfToPolicy(const PolicyPtr& policy, Ovnet::IntfId intf, Ovnet::IntfId /*logicalIntf*/,
                                const L3::VrfName& /*vrf*/, Option option) override {
    bind(intf, {policy->key(), option});
    return {};
  }
  Selto::String removeIntfFromPolicy(const PolicyPtr& /*policy*/, Ovnet::IntfId /*intf*/, Ovnet::IntfId /*logicalIntf*/,
                                     const L3::VrfName& /*vrf*/, Option /*option*/) override {
    return {};  // unbind the table from `intf`
  }
  /// What the rule's entries have counted since the last call.
  QosLib::ColoredCounters getCountForRule(const PolicyMap::AclRuleKey& key, const PolicyPtr& policy,
                                          const ClassPtr& /*classData*/) override {
    QosLib::ColoredCounters counted;
    const auto table = installed_.find({policy->key(), key.option});
    if (table == installed_.end()) return counted;
    for (Entry& entry : table->second) {
      if (entry.key == key) counted.pktHits += std::exchange(entry.packets, 0);
    }
    return counted;
  }

  /// Stands in for traffic: a packet that the first entry of the table matches.
  void hit(const Key& table) { ++installed_.at(table).front().packets; }

 private:
  struct Entry {
    PolicyMap::AclRuleKey key;
    PolicyMap::SubRuleData subRule;
    uint64_t packets = 0;
  };

  size_t entriesInUse() const {
    size_t entries = 0;
    for (const auto& [key, table] : installed_) entries += table.size();
    return entries;
  }
  /// The platform's own.
  void bind(Ovnet::IntfId /*intf*/, const Key& /*table*/) {}

  const size_t capacity_;
  std::map<Key, std::vector<Entry>> drafts_;
  std::map<Key, std::vector<Entry>> installed_;
};
// snippet end

// snippet: construction
#include "platform/runtime/Dir.h"
#include "platform/schema/Acl.h"
#include "platform/schema/Lag.h"
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/servicepolicy/ServicePolicySm.h"

/// What the agent mounts: the configuration and state that the library reads, and the status that it writes.
struct Entities {
  const Selto::Ptr<PolicyMap::IntfConfig> intfConfig = Selto::make<PolicyMap::IntfConfig>();
  const Selto::Ptr<PolicyMap::PolicyMapTypeConfig> policyConfig =
      Selto::make<PolicyMap::PolicyMapTypeConfig>("qos", PolicyMap::MapType::qos);
  const Selto::Ptr<PolicyMap::ClassMapTypeConfig> classTypeConfig = Selto::make<PolicyMap::ClassMapTypeConfig>();
  const Selto::Ptr<Acl::Config> aclConfig = Selto::make<Acl::Config>();
  const Selto::Ptr<Lag::Input::Config> lagConfig = Selto::make<Lag::Input::Config>();
  /// Holds the clients' status requests.
  const Selto::Ptr<Vek::Dir> statusRequestDir = Selto::make<Vek::Dir>();
  const Selto::Ptr<PolicyMap::PolicyMapTypeStatus> status = Selto::make<PolicyMap::PolicyMapTypeStatus>();
};

Selto::Ptr<PolicyMap::ServicePolicySm> startMachine(const Entities& mounted,
                                                    Selto::Ptr<PolicyMap::PolicyMapAclHelper> helper) {
  const auto sm = PolicyMap::ServicePolicySm::ServicePolicySmIs({
      .intfConfig = mounted.intfConfig,
      .policyConfig = mounted.policyConfig,
      .classTypeConfig = mounted.classTypeConfig,
      .statusRequestDir = mounted.statusRequestDir,
      .status = mounted.status,
      .aclConfig = mounted.aclConfig,
      .lagConfig = mounted.lagConfig,
      .aclHelper = std::move(helper),
      .allowL2Intf = true,  // policies on Ethernet interfaces that do not route
  });
  sm->agentNameIs("GuideAgent");
  sm->initializedIs(true);
  return sm;
}
// snippet end

// snippet: configuration
#include "platform/runtime/UniqueId.h"
#include "platform/schema/PolicyActionKinds.h"

// Each write builds a complete new version, and swaps it into `currCfg`.

void writeAcl(const Entities& mounted, const Selto::String& name, const std::vector<Acl::IpRuleConfig>& rules) {
  const auto version = Selto::make<Acl::AclSubConfig>();
  uint32_t sequence = 0;
  for (const Acl::IpRuleConfig& rule : rules) {
    const Kesh::UniqueId id = Kesh::generateUniqueId();
    version->ruleBySequenceIs(sequence += 10, id);
    version->ipRuleByIdIs(id, rule);
  }
  const auto acls = mounted.aclConfig->config(Acl::AclType::ipv4);
  const auto acl = acls->acl(name) ? acls->acl(name) : Selto::make<Acl::AclConfig>(name);
  acl->currCfgIs(version);
  acls->aclPut(name, acl);
}

/// A class map that matches IPv4 packets by one access list.
void writeClassMap(const Entities& mounted, const Selto::String& name, const Selto::String& acl) {
  const auto version = Selto::make<PolicyMap::ClassMapSubConfig>(name);
  version->matchIs(PolicyMap::Option::ipv4)->aclIs(10, acl);
  const auto classMap = mounted.classTypeConfig->cmap(name) ? mounted.classTypeConfig->cmap(name)
                                                            : Selto::make<PolicyMap::ClassMapConfig>(name);
  classMap->currCfgIs(version);
  mounted.classTypeConfig->cmapPut(name, classMap);
}

/// A policy of one class, which counts its packets.
void writePolicy(const Entities& mounted, const Selto::String& name, const Selto::String& className) {
  const auto actions = Selto::make<PolicyMap::ClassAction>();
  actions->policyActionIs(Selto::make<PolicyMap::CountAction>());
  const auto version = Selto::make<PolicyMap::PolicyMapSubConfig>();
  version->classPrioIs(10, className);
  version->classActionIs(className, actions);
  const auto policy = mounted.policyConfig->pmap(name) ? mounted.policyConfig->pmap(name)
                                                       : Selto::make<PolicyMap::PolicyMapConfig>(name);
  policy->currCfgIs(version);
  mounted.policyConfig->pmapPut(name, policy);
}
// snippet end

// snippet: settle
#include "platform/runtime/EventLoop.h"
#include "varediz/servicepolicy/UpdateQueue.h"
#include "varediz/types/PolicyMapGlobalData.h"

/// Runs the event loop until nothing is due, no request is queued and no result of the hardware is awaited, whether
/// asynchronous or of a batch, and says whether it got there within `patience` seconds. Work that waits for the
/// hardware keeps the loop busy without end, so it is given time rather than passes.
bool settle(const PolicyMap::ServicePolicySm& sm, Selto::Duration patience = 5) {
  const auto busy = [&] {
    const auto global = sm.commonData();
    return !sm.updateQueue().empty() || sm.awaitsBatchResult() ||
           (global && global->asyncState() != PolicyMap::AsyncOperationState::asyncNone);
  };
  constexpr Selto::Duration nap = 0.01;
  for (Selto::Duration waited = 0; waited < patience; waited += nap) {
    if (Vek::EventLoop::runUntilIdle(64) && !busy()) return true;
    Vek::EventLoop::runFor(nap);
  }
  return false;
}
// snippet end

// snippet: status
#include "platform/runtime/Time.h"
#include "varediz/status/ZondbCounterStatus.h"

/// How the policy is installed on the interface for IPv4: "None" until the library has reported.
PolicyMap::InstalledStatus installed(const Entities& mounted, const Selto::String& policy, Ovnet::IntfId intf) {
  const auto policyStatus = mounted.status->status(policy);
  const auto intfStatus = policyStatus ? policyStatus->intfStatus(intf) : nullptr;
  return intfStatus ? intfStatus->installed(PolicyMap::Option::ipv4) : PolicyMap::InstalledStatus();
}

/// Has the policy's counters read from the hardware, and returns the packets that the class has counted so far.
uint64_t classPackets(const Entities& mounted, const PolicyMap::ServicePolicySm& sm, const Selto::String& policy,
                      const Selto::String& className) {
  mounted.policyConfig->counterUpdateRequestTimeIs(policy, Vek::System::currentTime());
  settle(sm);
  const auto reader = PolicyMap::policyMapZondbCounterStatusReaderFactory(mounted.status);
  const auto counted = reader->classCounterData({policy}, className);
  return counted ? counted->totalCount().pktHits : 0;
}
// snippet end

// snippet: lost
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/IntfRecords.h"

/// The hardware has lost the policy on the interface, outside any request.
void reportLost(PolicyMap::PolicyMapAclHelper& helper, const Selto::String& policy, Ovnet::IntfId intf) {
  helper.policyStatusIs(policy)
      ->intfByOptionIs(PolicyMap::Option::ipv4)
      ->intfIs({intf, intf}, {PolicyMap::InstalledState::failed, "lost"});
}
// snippet end

// snippet: in place
#include <unordered_map>
#include <utility>

#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RulePriorityData.h"

/// Updates one policy in place, rule by rule, and stands for nothing but its counters: a rule that moves keeps what it
/// has counted, under its new key.
class InPlaceCounters : public PolicyMap::PolicyMapAclHelper {
 public:
  using Option = PolicyMap::ClassMapMatchOption;

  InPlaceCounters() {
    inPlaceUpdateIs(true);
    ruleBasedInPlaceUpdateIs(true);
  }

  void maybeAddOldRules(const Selto::Ptr<const PolicyMap::RulePriorityData>& oldRules,
                        const Selto::Ptr<PolicyMap::RulePriorityData>& /*newRules*/, const MutablePolicyPtr& /*policy*/,
                        Option /*option*/) override {
    oldRules_ = oldRules;
  }
  Selto::String createPolicy(const PolicyPtr& /*policy*/, Option /*option*/) override {
    next_.clear();
    return {};
  }
  Selto::String initInPlaceUpdate(const PolicyPtr& /*policy*/, Option /*option*/) override {
    next_.clear();
    return {};
  }
  /// A new entry counts from nothing.
  Selto::String addRule(const PolicyMap::AclRuleKey& key, const PolicyMap::SubRuleData& /*subRule*/,
                        const PolicyPtr& /*policy*/, const ClassPtr& /*classData*/) override {
    next_.try_emplace(key, 0);
    return {};
  }
  PolicyMap::ProgramResult tryMoveRules(PolicyMap::RulePriorityRange newRange, PolicyMap::RulePriorityRange oldRange,
                                        const MutablePolicyPtr& policy, Option option) override {
    const auto newRules = policy->rulePriority(PolicyMap::aclTypeOf(option));
    for (uint32_t offset = 0; offset < newRange.length(); ++offset) {
      const auto oldRule = oldRules_ ? oldRules_->rule(oldRange.start + offset) : nullptr;
      if (!oldRule || oldRule->ruleString() != newRules->rule(newRange.start + offset)->ruleString()) {
        return PolicyMapAclHelper::tryMoveRules(newRange, oldRange, policy, option);  // adds them anew
      }
    }
    for (uint32_t offset = 0; offset < newRange.length(); ++offset) {
      const auto counted = counts_.find(oldRules_->rule(oldRange.start + offset)->ruleKey());
      next_[newRules->rule(newRange.start + offset)->ruleKey()] = counted == counts_.end() ? 0 : counted->second;
    }
    using enum PolicyMap::HwPriorityShift;
    if (newRange.start == oldRange.start) return {.shift = shiftNone};
    return {.shift = newRange.start < oldRange.start ? shiftHigherHwPriority : shiftLowerHwPriority};
  }
  /// The old entries that nothing moved are gone with the old table.
  Selto::String commitPolicy(const PolicyPtr& /*policy*/, Option /*option*/) override {
    counts_ = std::move(next_);
    return {};
  }
  QosLib::ColoredCounters getCountForRule(const PolicyMap::AclRuleKey& key, const PolicyPtr& /*policy*/,
                                          const ClassPtr& /*classData*/) override {
    const auto counted = counts_.find(key);
    return {.pktHits = counted == counts_.end() ? 0 : std::exchange(counted->second, 0)};
  }

  /// Stands in for traffic: a packet that the rule matches.
  void hit(const PolicyMap::AclRuleKey& key) { ++counts_.at(key); }

 private:
  using Counts = std::unordered_map<PolicyMap::AclRuleKey, uint64_t, Selto::Hash>;

  Selto::Ptr<const PolicyMap::RulePriorityData> oldRules_;
  Counts counts_;
  Counts next_;
};
// snippet end

// snippet: batches
#include <utility>

#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Time.h"
#include "varediz/programming/PolicyMapAclHelper.h"

/// Reports its batches as hardware that commits in the background: a batch that has brought work a while later, and
/// one that has brought none at once. It stands for nothing but that: see TcamHelper for the tables.
class LateBatches : public PolicyMap::PolicyMapAclHelper {
 public:
  using Option = PolicyMap::ClassMapMatchOption;

  explicit LateBatches(Selto::Duration commitTime) : commitTime_(commitTime) {
    batchOperationsIs(true);
    // The engine closes a batch by writing its number here.
    closed_ = Selto::subscribe(this, endBatchOperationField, [this] { handleClosed(); });
  }

  Selto::String createPolicy(const PolicyPtr& /*policy*/, Option /*option*/) override { return work(); }
  Selto::String deletePolicy(const PolicyPtr& /*policy*/, Option /*option*/) override { return work(); }
  Selto::String addRule(const PolicyMap::AclRuleKey& /*key*/, const PolicyMap::SubRuleData& /*subRule*/,
                        const PolicyPtr& /*policy*/, const ClassPtr& /*classData*/) override {
    return work();
  }
  Selto::String commitPolicy(const PolicyPtr& /*policy*/, Option /*option*/) override { return work(); }
  Selto::String addIntfToPolicy(const PolicyPtr& /*policy*/, Ovnet::IntfId /*intf*/, Ovnet::IntfId /*logicalIntf*/,
                                const L3::VrfName& /*vrf*/, Option /*option*/) override {
    return work();
  }
  Selto::String removeIntfFromPolicy(const PolicyPtr& /*policy*/, Ovnet::IntfId /*intf*/, Ovnet::IntfId /*logicalIntf*/,
                                     const L3::VrfName& /*vrf*/, Option /*option*/) override {
    return work();
  }

 private:
  Selto::String work() {
    worked_ = true;
    return {};
  }
  /// A result covers every batch up to its number, so one that has brought nothing waits only for those before it.
  void handleClosed() {
    const Selto::Time now = Vek::System::currentTime();
    if (std::exchange(worked_, false)) {
      committed_.deadlineIs(now + commitTime_);
    } else if (committed_.deadline() == Selto::never) {
      committed_.deadlineIs(now);  // from the event loop, outside the engine's call
    }
  }
  /// Everything closed so far has taken effect.
  void report() { batchOperationResultIs({"", endBatchOperation()}); }

  const Selto::Duration commitTime_;
  bool worked_ = false;
  Vek::Alarm committed_{[this] { report(); }};
  Selto::Watch closed_;
};
// snippet end

// snippet: binding request
#include "platform/runtime/UniqueId.h"
#include "platform/schema/PolicyResult.h"

/// Asks how the change of the interface's binding that has just been written is carried out. The answer is in
/// `status->result(id)`, under the identifier returned: "inProgress" until the hardware has answered for it.
Kesh::UniqueId askAboutBinding(const Entities& mounted, Ovnet::IntfId intf) {
  auto client = mounted.statusRequestDir->entity<PolicyMap::PolicyMapStatusRequestDir>("guide");
  if (!client) {
    client = Selto::make<PolicyMap::PolicyMapStatusRequestDir>("guide");
    mounted.statusRequestDir->entityPtrIs(client->name(), client);
  }
  const Kesh::UniqueId id = Kesh::generateUniqueId();
  // The key names the interface as the configuration binds it.
  client->statusRequestIs(id, {PolicyMap::PolicyUpdateReason::intf, intf.stringValue()});
  return id;
}
// snippet end

/// One class counts its packets, and the hardware loses the policy.
bool countAndLose() {
  const Entities mounted;
  const auto helper = Selto::make<TcamHelper>(1000);
  auto sm = startMachine(mounted, helper);

  const Acl::IpFilterBase toServers{
      .proto = Acl::IpProto::tcp, .destination = "10.0.0.0/24", .dport = {Acl::PortOper::eq, {443}}};
  writeAcl(mounted, "servers", {{{Acl::Action::permit}, toServers}});
  writeClassMap(mounted, "web", "servers");
  writePolicy(mounted, "edge", "web");
  mounted.intfConfig->intfV2Is("Ethernet1", {"edge"});
  bool settled = settle(*sm);

  const PolicyMap::InstalledStatus status = installed(mounted, "edge", "Ethernet1");
  fmt::print("edge on Ethernet1: {}\n", status);
  helper->hit({{"edge"}, PolicyMap::Option::ipv4});
  helper->hit({{"edge"}, PolicyMap::Option::ipv4});
  const uint64_t packets = classPackets(mounted, *sm, "edge", "web");
  fmt::print("edge/web: {} packets\n", packets);

  reportLost(*helper, "edge", "Ethernet1");
  settled = settle(*sm) && settled;
  const PolicyMap::InstalledStatus lost = installed(mounted, "edge", "Ethernet1");
  fmt::print("edge on Ethernet1: {}\n", lost);

  // snippet: cleanup
  sm->cleanup();
  const bool cleared = settle(*sm);
  sm = nullptr;
  // snippet end

  return settled && cleared && status.state == PolicyMap::InstalledState::installed && packets == 2 &&
         lost == PolicyMap::InstalledStatus{PolicyMap::InstalledState::failed, "lost"};
}

/// A rule goes in above one that has counted, which moves and keeps its count.
bool moveAndCount() {
  const Entities mounted;
  const auto helper = Selto::make<InPlaceCounters>();
  auto sm = startMachine(mounted, helper);

  const Acl::IpFilterBase toServers{.proto = Acl::IpProto::tcp, .destination = "10.0.0.0/24"};
  Acl::IpFilterBase https = toServers;
  https.dport = {Acl::PortOper::eq, {443}};
  Acl::IpFilterBase http = toServers;
  http.dport = {Acl::PortOper::eq, {80}};
  writeAcl(mounted, "servers", {{{Acl::Action::permit}, https}});
  writeClassMap(mounted, "web", "servers");
  writePolicy(mounted, "edge", "web");
  mounted.intfConfig->intfV2Is("Ethernet1", {"edge"});
  bool settled = settle(*sm);

  // The rule's key names its place in the list: first, then second.
  PolicyMap::AclRuleKey httpsRule{{"edge"}, "web", "servers", PolicyMap::Option::ipv4, 0};
  helper->hit(httpsRule);
  helper->hit(httpsRule);
  writeAcl(mounted, "servers", {{{Acl::Action::permit}, http}, {{Acl::Action::permit}, https}});
  settled = settle(*sm) && settled;
  httpsRule.seq = 1;
  helper->hit(httpsRule);
  const uint64_t packets = classPackets(mounted, *sm, "edge", "web");
  fmt::print("edge/web, after a move: {} packets\n", packets);

  sm->cleanup();
  settled = settle(*sm) && settled;
  sm = nullptr;
  return settled && packets == 3;
}

/// The hardware answers its batches late: the statuses that are read right after `settle` are its answers.
bool answerLate() {
  const Entities mounted;
  auto sm = startMachine(mounted, Selto::make<LateBatches>(0.05));

  writeAcl(mounted, "servers", {{{Acl::Action::permit}, {.proto = Acl::IpProto::tcp, .destination = "10.0.0.0/24"}}});
  writeClassMap(mounted, "web", "servers");
  writePolicy(mounted, "edge", "web");
  mounted.intfConfig->intfV2Is("Ethernet1", {"edge"});
  bool settled = settle(*sm);
  const PolicyMap::InstalledStatus first = installed(mounted, "edge", "Ethernet1");
  fmt::print("edge on Ethernet1, in batches: {}\n", first);

  // The policy's own first programming bound Ethernet1. Ethernet2 comes later, by a change of its own.
  mounted.intfConfig->intfV2Is("Ethernet2", {"edge"});
  const Kesh::UniqueId asked = askAboutBinding(mounted, "Ethernet2");
  const PolicyMap::OperationProgress before = mounted.status->result(asked).progress;
  settled = settle(*sm) && settled;
  const PolicyMap::OperationProgress after = mounted.status->result(asked).progress;
  const PolicyMap::InstalledStatus second = installed(mounted, "edge", "Ethernet2");
  fmt::print("binding of Ethernet2: {}, then {}\n", before, after);
  fmt::print("edge on Ethernet2, in batches: {}\n", second);

  sm->cleanup();
  settled = settle(*sm) && settled;
  sm = nullptr;
  using enum PolicyMap::InstalledState;
  return settled && first.state == installed && second.state == installed &&
         before == PolicyMap::OperationProgress::inProgress && after == PolicyMap::OperationProgress::succeeded;
}

int main() {
  // A real agent keeps the system's folders.
  const std::filesystem::path ownFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  Ringlog::traceFolderIs(ownFolder);
  Vek::toggleFolderIs(ownFolder);

  const bool right = countAndLose() && moveAndCount() && answerLate();
  if (!right) fmt::print("not as the guide says\n");
  return right ? 0 : 1;
}
