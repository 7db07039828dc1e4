/*
 * Keeps the rule machines of one match in step with the access lists it names and with their
 * configuration. A new match goes through `handleClassMapMatch`, a changed entry goes from the
 * watch to `handleSeq`, and a changed list goes through `handleAcl` to `handleSeq`, where an
 * outdated machine is removed before its successor is built. `aclName` holds the names from the
 * last whole match, and comparisons with it drive the registrations and the global index.
 * `initialized` must be set before a match is handled, since that step fetches the configuration
 * of the lists.
 */
#include "varediz/classmap/ClassMapMatchSm.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "platform/schema/Acl.h"
#include "platform/schema/ClassMapStatus.h"
#include "platform/schema/PolicyConfig.h"
#include "varediz/classmap/ClassBracket.h"
#include "varediz/classmap/PbrAclSm.h"
#include "varediz/classmap/RuleLookup.h"
#include "varediz/classmap/Trace.h"
#include "varediz/notify/AclChangeNotificationRegistry.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"
#include "varediz/types/PolicyMapGlobalData.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

// Sequence 0 is reserved: `handleSeq` does not pass it to `handleAclEntry`, and `dropStaleAclSms`
// begins at 1, so a list entry at 0 would get no machine.
constexpr uint32_t rawMatchSeq = 0;

bool names(const ClassMapMatch& match, const Selto::String& aclName) {
  return std::ranges::any_of(match.acl().entries(), [&](const auto& entry) { return entry.second == aclName; });
}

}  // namespace

ClassMapMatchSm::ClassMapMatchSm(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                 const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                                 const Selto::Ptr<ClassMapSmCommonData>& classCommonData,
                                 const Selto::Ptr<const ClassMapMatch>& classMapMatch)
    : globalCommonData_(globalCommonData),
      policyCommonData_(policyCommonData),
      classCommonData_(classCommonData),
      classMapMatch_(classMapMatch) {
  watchClassMapMatch();
}

ClassMapMatchSm::~ClassMapMatchSm() = default;

ClassMapMatchOption ClassMapMatchSm::option() const {
  return classMapMatch() ? classMapMatch()->option() : Option::ipv4;
}

Selto::String ClassMapMatchSm::strDesc() const {
  return Selto::format("ClassMapMatchSm({}, {}, {})", policyCommonData()->key(), classCommonData()->name(), option());
}

Selto::Ptr<ClassMapMatchSm> classMapMatchSmFactory(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                                   const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                                                   const Selto::Ptr<ClassMapSmCommonData>& classCommonData,
                                                   const Selto::Ptr<const ClassMapMatch>& classMapMatch) {
  return ClassMapMatchSm::ClassMapMatchSmIs(globalCommonData, policyCommonData, classCommonData, classMapMatch);
}

std::ostream& operator<<(std::ostream& stream, const ClassMapMatchSm* matchSm) { return stream << matchSm->strDesc(); }

void ClassMapMatchSm::handleInitialized() {
  if (!initialized()) return;
  CLASS_TRACE_ENTRY();
  // The option must survive the conversion to a list type and back, because lookups of lists go by
  // `aclType()` while registries and brackets go by `option()`.
  VEK_ASSERT_AS(optionOf(aclTypeOf(option())) == option(), "option() == matchMacAccessGroup()");
  aclType_.set(*this, aclTypeOf(option()));
  policyCommonData()->globalExternalDataIs(globalCommonData()->externalType());

  // Name the agent's input, which is what is missing, rather than what this machine takes from it.
  const auto aclConfig = globalCommonData()->aclConfig();
  VEK_ASSERT_AS(aclConfig, "aclConfig()", "a class that matches {} needs the input aclConfig", option());
  aclTypeConfig_.set(*this, aclConfig->config(aclType()));
  VEK_ASSERT(aclTypeConfig());
  handleClassMapMatch();
}

void ClassMapMatchSm::cleanup() {
  CLASS_TRACE_ENTRY();
  {
    // The bracket's scope ends before `initializedIs(false)`, so the whole removal is one update
    // that closes while the machine still counts as initialized.
    const ClassBracket bracket(*this);
    for (const auto& [seq, machine] : aclSm()) {
      VEK_TRACE(1, "{} deleting {}: {}", *this, seq, *machine);
      removeAclSm(machine);
    }
    const auto registry = globalCommonData()->aclChangeNotificationRegistry(option());
    for (const auto& [seq, name] : aclName()) {
      registry->deleteNotifiee(name, this);
      updateAclData(name, {});
    }
    cleanupRegistrations();
  }
  initializedIs(false);
}

void ClassMapMatchSm::processRules(const Selto::Ptr<ClassMapSm>&, ClassMapMatchOption) {
  for (const auto& [seq, machine] : aclSm()) {
    machine->processRules();
    if (!globalCommonData()->error().empty()) return;
  }
}

// The whole match.

void ClassMapMatchSm::watchClassMapMatch() {
  aclWatch_ = watch(classMapMatch(), ClassMapMatch::aclField,
                    [this](uint32_t seq) { handleSeq(seq, /*withUpdate=*/true, /*keepAclCounter=*/true); });
}

void ClassMapMatchSm::followClassMapMatch() {
  watchClassMapMatch();
  handleClassMapMatch();
}

// The order matters: machines and names that no longer fit go first, then the entries are
// registered and built, and the filter comes last. Take entries 10 = A and 20 = B that become 10 =
// B alone. Both machines go, A leaves the registry and the index while B stays in them, and then
// 10 gets a new machine for B.
void ClassMapMatchSm::handleClassMapMatch() {
  CLASS_TRACE_ENTRY();
  VEK_TRACE(2, "{} handling match change", *this);
  const ClassBracket bracket(*this, option());
  const auto match = classMapMatch();

  Names named;
  for (const auto& [seq, name] : match->acl()) named.insert(name);
  dropStaleAclSms(named);
  dropStaleAclNames(named);

  const auto registry = globalCommonData()->aclChangeNotificationRegistry(option());
  for (const auto& [seq, name] : match->acl()) {
    registry->addNotifiee(name, this);
    handleSeq(seq, /*withUpdate=*/true, /*keepAclCounter=*/false);
    // Stored after `handleSeq`, which compares the new name with the one still stored here to see
    // what the index must lose and gain.
    aclNameIs(seq, name);
  }
  // Needed for a match without entries, where the loop above makes no call and inline rules would
  // get no machine.
  handleSeq(rawMatchSeq, /*withUpdate=*/true, /*keepAclCounter=*/false);

  // The lists of a match keep the filter that they were made with, so a new filter alone would reach no rule. The
  // helper reads the filter when it writes the rules.
  const auto filter = match->structuredFilter();
  // The optional tells a first pass from a former match without a filter: the first pass asks for
  // no rewrite, while going from no filter to one does.
  const auto handled = std::exchange(handledFilter_, filter);
  if (handled && *handled != filter) policyCommonData()->requestRewrite(option());

  handleFieldSetRegistry();
  handleUdfRegistry();
  handleAppProfileRegistry();
  handleTunnelStatusRegistry();
}

void ClassMapMatchSm::dropStaleAclSms(const Names& named) {
  for (const auto& [seq, machine] : aclSm().from(rawMatchSeq + 1)) {
    if (machine->name() == classMapMatch()->acl(seq)) continue;
    VEK_TRACE(2, "{} deleting {}: {}", *this, seq, machine->name());
    if (!named.contains(machine->name())) updateAclData(machine->name(), {});
    removeAclSm(machine);
  }
}

// Two tests, because a name can leave its sequence number without leaving the match. If A moves
// from 10 to 20, it stays registered and keeps its counters and its place in the index; just the
// name stored at 10 is deleted.
void ClassMapMatchSm::dropStaleAclNames(const Names& named) {
  const auto registry = globalCommonData()->aclChangeNotificationRegistry(option());
  for (const auto& [seq, name] : aclName()) {
    if (!named.contains(name)) {
      registry->deleteNotifiee(name, this);
      withdrawAclCounter(name);
      updateAclData(name, {});
    }
    if (name != classMapMatch()->acl(seq)) aclNameDel(seq);
  }
}

// One entry of the match.

void ClassMapMatchSm::handleAcl(const Selto::String& name) {
  CLASS_TRACE_ENTRY_WITH(name);
  const auto match = classMapMatch();
  for (const auto& [seq, entryName] : match->acl()) {
    if (entryName == name) handleSeq(seq, /*withUpdate=*/false, /*keepAclCounter=*/false);
  }
}

void ClassMapMatchSm::handleSeq(uint32_t seq, bool withUpdate, bool keepAclCounter) {
  VEK_TRACE(8, "{}::{}: {} = {}", *this, __func__, seq, classMapMatch()->acl(seq));
  VEK_TRACE(2, "{} handling sequence {}", *this, seq);
  std::optional<ClassBracket> bracket;
  // The optional lets the bracket last to the end of the method; a local inside the `if` would
  // close before the work starts.
  if (withUpdate) bracket.emplace(*this, option());

  if (seq != rawMatchSeq) handleAclEntry(seq, keepAclCounter);
  // Checked after an entry too, since the first or last list decides whether inline rules apply.
  // When 10 was the sole entry and is removed, its machine goes above, and the inline rules, if
  // any, get theirs at 0 here.
  handleRawMatch();
}

void ClassMapMatchSm::handleAclEntry(uint32_t seq, bool keepAclCounter) {
  const Selto::String name = classMapMatch()->acl(seq);
  if (const Selto::String oldName = aclName(seq); oldName != name) {
    // If 10 goes from A to B while 20 still names A, B is added to the index and A is kept.
    const bool stillNamed = !oldName.empty() && names(*classMapMatch(), oldName);
    updateAclData(stillNamed ? Selto::String() : oldName, name);
  }

  const auto config = name.empty() ? nullptr : aclTypeConfig()->acl(name);
  // A deleted list or an entry without a name gives a null config, and a replaced list gives
  // another one; either way it differs from what the machine was built with.
  if (const auto existing = aclSm(seq); existing && existing->aclConfig() != config) {
    VEK_TRACE(1, "{} deleting AclSm for {}: {}", *this, seq, existing->name());
    removeAclSm(existing);
    if (!keepAclCounter) withdrawAclCounter(existing->name());
  }
  if (config && !aclSmHas(seq)) {
    globalCommonData()->counterStatusHelper()->handleAclCounter(policyCommonData()->key(), classCommonData()->name(),
                                                                option(), config->name(), /*add=*/true);
    const auto created = createAclSm(seq, config, config->name());
    VEK_TRACE(1, "{} creating AclSm for {}: {}", *this, seq, config->name());
    installAclSm(created);
  }
}

void ClassMapMatchSm::handleRawMatch() {
  VEK_ASSERT(!globalCommonData()->structuredAcl());
  const auto match = classMapMatch();
  // Lists take precedence: inline rules count only while the match names no list, even if the list
  // it names is not configured.
  const bool wanted = match->acl().empty() && hasInlineRules(*match, aclType());
  const auto existing = aclSm(rawMatchSeq);

  if (wanted && existing) {
    existing->matchIs(match);
  } else if (wanted) {
    installAclSm(createAclSm(rawMatchSeq, nullptr, rawMatchName));
  } else if (existing) {
    // `existing` keeps the machine alive for the `cleanup` that follows its removal from the map.
    aclSmDel(rawMatchSeq);
    classMapMatchStatus()->aclDel(rawMatchSeq);
    VEK_TRACE(1, "{} deleting raw match AclSm", *this);
    existing->cleanup();
  }
}

Selto::Ptr<AclSm> ClassMapMatchSm::createAclSm(uint32_t seq, const Selto::Ptr<const Acl::AclConfig>& aclConfig,
                                               const Selto::String& name) {
  CLASS_TRACE_ENTRY_WITH(name);
  const auto& global = globalCommonData();
  const auto create = [&](const auto&... arguments) -> Selto::Ptr<AclSm> {
    // A `PbrAclSm` needs both the configuration and the status of next hops. The VXLAN pair that
    // `ClassMapSm` also accepts for its PBR status plays no part here.
    if (global->nexthopConfig() && global->nexthopStatus()) return PbrAclSm::PbrAclSmIs(arguments...);
    return AclSm::AclSmIs(arguments...);
  };
  return create(seq, global, policyCommonData(), classCommonData(), classMapMatch(), aclType(), aclConfig, name);
}

void ClassMapMatchSm::installAclSm(const Selto::Ptr<AclSm>& created) {
  aclSmIs(created);
  created->initializedIs(true);
}

void ClassMapMatchSm::removeAclSm(const Selto::Ptr<AclSm>& removed) {
  removed->cleanup();
  classMapMatchStatus()->aclDel(removed->seq());
  aclSmDel(removed->seq());
}

void ClassMapMatchSm::withdrawAclCounter(const Selto::String& name) {
  // A class's counters are kept by the list's name alone, so an IPv4 and an IPv6 list of one name share them.
  const auto classMap = classCommonData()->classMap();
  // Another option shares the counters if its match in this class names the list and a list of
  // that name is configured for its type. When the IPv4 match drops X while the IPv6 match names a
  // configured X, the counters stay.
  const auto sharesCounters = [&](ClassMapMatchOption other) {
    const auto match = other != option() && classMap ? classMap->match(other) : nullptr;
    const auto lists = globalCommonData()->aclConfig()->config(aclTypeOf(other));
    return match && lists && lists->aclHas(name) && names(*match, name);
  };
  if (std::ranges::any_of(Option::withAcls, sharesCounters)) return;

  globalCommonData()->counterStatusHelper()->handleAclCounter(policyCommonData()->key(), classCommonData()->name(),
                                                              option(), name, /*add=*/false);
}

// The global index of the lists in use.

void ClassMapMatchSm::updateAclData(const Selto::String& oldName, const Selto::String& newName) {
  if (oldName == newName) return;
  VEK_TRACE(8, "{}::updateAclData:{}, {}", *this, oldName, newName);
  VEK_TRACE(6, "{} updating acl data; old={}, new={}", *this, oldName, newName);
  if (!oldName.empty()) withdrawAclData(oldName);
  if (newName.empty()) return;

  const Selto::String& policyName = policyCommonData()->name();
  const Selto::String& className = classCommonData()->name();
  VEK_TRACE(6, "{} adding metadata for {} / {} / {}", *this, policyName, className, newName);
  globalCommonData()->policyClassWithAclIs(aclType(), newName)->classPolicyIs(className)->policyIs(policyName, true);
}

void ClassMapMatchSm::withdrawAclData(const Selto::String& name) {
  const auto classes = globalCommonData()->policyClassWithAcl(aclType(), name);
  if (!classes) return;

  const int level = aclType() == Acl::AclType::mac ? 4 : 6;
  const Selto::String& policyName = policyCommonData()->name();
  const Selto::String& className = classCommonData()->name();
  if (const auto policies = classes->classPolicy(className)) {
    VEK_TRACE(level, "{} deleting metadata for {} / {} / {}", *this, policyName, className, name);
    policies->policyDel(policyName);
    // A level that becomes empty is removed as well. With list L used by class C in policies P and
    // Q, withdrawing P leaves Q and stops; withdrawing Q empties C, and then L goes if no other
    // class uses it.
    if (policies->policy().empty()) {
      VEK_TRACE(level, "{} deleting metadata collection for {} / {}", *this, className, name);
      classes->classPolicyDel(className);
    }
  }
  if (classes->classPolicy().empty()) {
    VEK_TRACE(level, "{} deleting metadata collection for acl {}", *this, name);
    globalCommonData()->policyClassWithAclDel(aclType(), name);
  }
}

}  // namespace PolicyMap
