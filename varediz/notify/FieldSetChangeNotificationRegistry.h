#pragma once

#include "platform/net/Address.h"
#include "platform/schema/Forward.h"
#include "platform/schema/PolicyEnums.h"
#include "varediz/notify/ChangeRegistry.h"
#include "varediz/types/Enums.h"

namespace PolicyMap {

class ClassMapMatchSm;
class FieldSetChangeNotifierSm;

class FieldSetChangeNotifiee : public ChangeNotifiee {
 public:
  using ChangeNotifiee::ChangeNotifiee;

  SELTO_SET(matchSmV4, 132, Selto::Ptr<ClassMapMatchSm>);
  SELTO_SET(matchSmV6, 133, Selto::Ptr<ClassMapMatchSm>);
  SELTO_SET(matchSmMac, 134, Selto::Ptr<ClassMapMatchSm>);

  static constexpr std::array sets = {&FieldSetChangeNotifiee::matchSmV4_, &FieldSetChangeNotifiee::matchSmV6_,
                                      &FieldSetChangeNotifiee::matchSmMac_};
};

class FieldSetChangeNotification : public Selto::Node {
 public:
  explicit FieldSetChangeNotification(Selto::String fieldSetName) : fieldSetName_(std::move(fieldSetName)) {}
  /// Publishes the removal of each notifiee.
  ~FieldSetChangeNotification() override;

  SELTO_FIXED(fieldSetName, Selto::String);
  /// By the policy's name.
  SELTO_MAP(fieldSetChangeNotifiee, 131, Selto::String, Selto::Ptr<FieldSetChangeNotifiee>);
  /// Gets or creates. Raises std::invalid_argument for null, and std::logic_error if another policy has that name.
  Selto::Ptr<FieldSetChangeNotifiee> fieldSetChangeNotifieeIs(const Selto::Ptr<PolicyMapSmCommonData>& policyData);

  static constexpr auto notifiees = &FieldSetChangeNotification::fieldSetChangeNotifiee_;
};

/// Who matches on which field set. Every level publishes its changes, for the field-set merge.
///
/// A field set is named by its name, its type and, for prefixes alone, an address family, which must be IPv4 or IPv6.
class FieldSetChangeNotificationRegistry : public ChangeRegistry {
 public:
  explicit FieldSetChangeNotificationRegistry(Selto::Ptr<const Classification::FieldSetConfig> fieldSetConfig);
  ~FieldSetChangeNotificationRegistry() override;
  bool builtFrom(const Selto::Ptr<const Classification::FieldSetConfig>& config) const {
    return config == fieldSetConfig_;
  }

  SELTO_FIXED(fieldSetConfig, Selto::Ptr<const Classification::FieldSetConfig>);
  SELTO_OWNED_MAP(fieldSetIpv4PrefixToPolicy, 131, Selto::String, FieldSetChangeNotification);
  SELTO_OWNED_MAP(fieldSetIpv6PrefixToPolicy, 132, Selto::String, FieldSetChangeNotification);
  SELTO_OWNED_MAP(fieldSetL4PortToPolicy, 133, Selto::String, FieldSetChangeNotification);
  SELTO_OWNED_MAP(fieldSetVlanToPolicy, 134, Selto::String, FieldSetChangeNotification);
  SELTO_OWNED_MAP(fieldSetIntegerToPolicy, 135, Selto::String, FieldSetChangeNotification);
  SELTO_OWNED_MAP(fieldSetMacAddrToPolicy, 136, Selto::String, FieldSetChangeNotification);
  SELTO_OWNED_MAP(fieldSetServiceToPolicy, 137, Selto::String, FieldSetChangeNotification);
  POLICY_NOTIFIER(fieldSetChangeNotifierSm, 138, FieldSetChangeNotifierSm);

  /// The field set need not exist yet. The machine's match option must be IPv4, IPv6 or MAC.
  void addNotifiee(const Selto::String& fieldSetName, Ovnet::AddressFamily family, FieldSetType type,
                   const Selto::Ptr<ClassMapMatchSm>& matchSm);
  void deleteNotifiee(const Selto::String& fieldSetName, Ovnet::AddressFamily family, FieldSetType type,
                      const Selto::Ptr<ClassMapMatchSm>& matchSm);
  /// Null if no policy uses the field set.
  Selto::Ptr<FieldSetChangeNotification> fieldSetChangeNotification(const Selto::String& fieldSetName,
                                                                    Ovnet::AddressFamily family,
                                                                    FieldSetType type) const;
  void handleInitialized();

 private:
  using Self = FieldSetChangeNotificationRegistry;
  using Collection = decltype(&Self::fieldSetIpv4PrefixToPolicy_);

  /// In the order of FsType.
  static constexpr std::array collections = {&Self::fieldSetIpv4PrefixToPolicy_, &Self::fieldSetIpv6PrefixToPolicy_,
                                             &Self::fieldSetL4PortToPolicy_,     &Self::fieldSetVlanToPolicy_,
                                             &Self::fieldSetIntegerToPolicy_,    &Self::fieldSetMacAddrToPolicy_,
                                             &Self::fieldSetServiceToPolicy_};
  static Collection collectionOf(Ovnet::AddressFamily family, FieldSetType type);
};

Selto::Ptr<FieldSetChangeNotificationRegistry> fieldSetChangeNotificationRegistryFactory(
    Selto::Ptr<const Classification::FieldSetConfig> fieldSetConfig);
Selto::Ptr<FieldSetChangeNotifiee> fieldSetChangeNotifieeFactory(Selto::Ptr<PolicyMapSmCommonData> policyData);

void triggerRewriteOnFieldSetChange(PolicyUpdateReason reason, const Selto::String& fieldSetName,
                                    const Selto::Ptr<const FieldSetChangeNotification>& notification);

}  // namespace PolicyMap
