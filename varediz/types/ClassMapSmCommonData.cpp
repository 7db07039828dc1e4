/*
 * Sets up the data shared by the work on one class and finds the configuration of single rules for
 * it. A key with a list configuration leads to the list recorded in the external class data,
 * searched by rule identifier; any other key leads to the class map's own match, searched by
 * sequence number. One template serves all three rule types and takes its containers from a traits
 * structure, and the virtual getters wrap it and return copies. The constructor creates the fixed
 * no-action and drop actions before the object can be used.
 */
#include "varediz/types/ClassMapSmCommonData.h"

#include "platform/runtime/Trace.h"
#include "platform/schema/Acl.h"
#include "platform/schema/PolicyConfig.h"
#include "varediz/types/ExternalClassMapCommonData.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

/// Where the rules of one type are kept, and how their lookup is traced.
template <class Rule>
struct RuleFamily;

// The primary template is only declared, so a lookup for a type without a specialization does not
// compile.
template <>
struct RuleFamily<Acl::IpRuleConfig> {
  // Selects the class map's match for inline rules and, through `aclTypeOf`, the type of list for
  // the others. It must therefore agree with both containers below.
  static constexpr auto option = Option::ipv4;
  static constexpr auto inlineRules = ClassMapMatch::ipRuleField;
  static constexpr auto listedRules = Acl::AclSubConfig::ipRuleByIdField;
  static constexpr std::string_view operation = "getIpRule", idLabel = " id: ";
};

template <>
struct RuleFamily<Acl::Ip6RuleConfig> {
  static constexpr auto option = Option::ipv6;
  static constexpr auto inlineRules = ClassMapMatch::ip6RuleField;
  static constexpr auto listedRules = Acl::AclSubConfig::ip6RuleByIdField;
  static constexpr std::string_view operation = "getIp6Rule", idLabel = "id: ";
};

template <>
struct RuleFamily<Acl::MacRuleConfig> {
  static constexpr auto option = Option::mac;
  static constexpr auto inlineRules = ClassMapMatch::macRuleField;
  static constexpr auto listedRules = Acl::AclSubConfig::macRuleByIdField;
  static constexpr std::string_view operation = "getMacRule", idLabel = "id: ";
};

// The reference outlives the local pointers, so it is good only while the class map keeps this
// match. A missing class map and a missing match end in the same assertion.
const ClassMapMatch& inlineMatch(const ClassMapSmCommonData& classData, ClassMapMatchOption option) {
  const auto classMap = classData.classMap();
  const auto classMapConfig = classMap ? classMap->match(option) : nullptr;
  VEK_ASSERT(classMapConfig);
  return *classMapConfig;
}

// Searches what the class has recorded in `externalClassData`, not `aclConfig`, so the list must
// have been recorded there before any of its rules is looked up.
const Acl::AclSubConfig& recordedList(const ClassMapSmCommonData& classData, Acl::AclType type,
                                      const Selto::String& aclName) {
  const auto summary = classData.externalClassData();
  const auto lists = summary ? summary->aclConfigByType(type) : nullptr;
  const auto subconfig = lists ? lists->aclConfig(aclName) : nullptr;
  VEK_ASSERT(subconfig);
  return *subconfig;
}

}  // namespace

ClassMapSmCommonData::ClassMapSmCommonData(Selto::String name, Selto::Ptr<const ClassMapSubConfig> classMap,
                                           Selto::Ptr<const Acl::Config> aclConfig)
    : name_(std::move(name)), classMap_(std::move(classMap)), aclConfig_(std::move(aclConfig)) {
  handleInitialized();
}

ClassMapSmCommonData::~ClassMapSmCommonData() = default;

void ClassMapSmCommonData::handleInitialized() {
  // The constructor has already been through here, so a later call returns at once and the shared
  // actions stay the same objects.
  if (initialized()) return;
  VEK_TRACE(8, "{}::{}", *this, __func__);
  pbrNoActionIs(Umo::pbrActionFactory(Umo::PbrActionType::noAction, {}));
  pbrDropActionIs(Umo::pbrActionFactory(Umo::PbrActionType::drop, {}));
  ttlActionValueIs(0);
  // Set last, once the actions exist, because the methods that publish forwarding actions assert
  // this flag.
  initializedIs(true);
}

Selto::String ClassMapSmCommonData::strDesc() const { return Selto::format("ClassMapSmCommonData({})", name()); }

template <class Rule>
const Rule& ClassMapSmCommonData::ruleConfig(const AclRuleKey& key, const Kesh::UniqueId& id) const {
  using Family = RuleFamily<Rule>;
  // Static, so that a reference to it stays valid after the return. There is one for each rule
  // type, shared by all classes.
  static const Rule defaultRule;

  VEK_TRACE(8, "{}::{}: {}{}{} matchSeq: {}", *this, Family::operation, key.aclName, Family::idLabel, id, key.seq);
  // A missing rule gives null and so the default rule, but a missing list or match asserts. For an
  // inline key with `seq` 20, the inline rules are searched for 20 and `id` matters only to the
  // trace.
  const Rule* rule = key.hasAclConfig()
                         ? Family::listedRules.of(recordedList(*this, aclTypeOf(Family::option), key.aclName)).find(id)
                         : Family::inlineRules.of(inlineMatch(*this, Family::option)).find(key.seq);
  return rule ? *rule : defaultRule;
}

// The template's body is in this file, so other files can link only to the types instantiated
// here. A further rule type needs a `RuleFamily` specialization and a line here.
template const Acl::IpRuleConfig& ClassMapSmCommonData::ruleConfig(const AclRuleKey&, const Kesh::UniqueId&) const;
template const Acl::Ip6RuleConfig& ClassMapSmCommonData::ruleConfig(const AclRuleKey&, const Kesh::UniqueId&) const;
template const Acl::MacRuleConfig& ClassMapSmCommonData::ruleConfig(const AclRuleKey&, const Kesh::UniqueId&) const;

// Returns a copy, which stays good when the configuration changes, unlike the reference from
// `ruleConfig`.
Acl::IpRuleConfig ClassMapSmCommonData::getIpRule(const AclRuleKey& key, const Kesh::UniqueId& id) const {
  return ruleConfig<Acl::IpRuleConfig>(key, id);
}

Acl::Ip6RuleConfig ClassMapSmCommonData::getIp6Rule(const AclRuleKey& key, const Kesh::UniqueId& id) const {
  return ruleConfig<Acl::Ip6RuleConfig>(key, id);
}

Acl::MacRuleConfig ClassMapSmCommonData::getMacRule(const AclRuleKey& key, const Kesh::UniqueId& id) const {
  return ruleConfig<Acl::MacRuleConfig>(key, id);
}

bool ClassMapSmCommonData::isStructuredMacMatchOnIpv6AndOtherEthTypes() const {
  // Without a class map or a MAC match the answer is false, not an assertion as in the rule
  // lookup.
  const auto macMatch = classMap() ? classMap()->match(Option::mac) : nullptr;
  return macMatch && macMatch->isStructuredMacMatchOnIpv6AndOtherEthTypes();
}

Selto::Ptr<ClassMapSmCommonData> classMapSmCommonDataFactory(const Selto::String& name,
                                                             const Selto::Ptr<const ClassMapSubConfig>& classMap,
                                                             const Selto::Ptr<const Acl::Config>& aclConfig) {
  return Selto::make<ClassMapSmCommonData>(name, classMap, aclConfig);
}

}  // namespace PolicyMap
