#pragma once

#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>

#include "varediz/notify/ChangeRegistry.h"
#include "varediz/types/MatchOption.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace PolicyMap {

/// Raises the rewrite counter of one option of the request's policy, in a bracket of its own.
void rewriteInOwnBracket(const PolicyUpdateRequest& request, ClassMapMatchOption option);

/// The line with which a trigger announces each policy. It serves as the `prepare` of RegistryPattern::rewrite.
struct TraceRewrite {
  std::string_view trigger{};

  void operator()(const ChangeNotifiee& notifiee, const PolicyUpdateRequest& request) const;
};

/// What every registry does: file a user, withdraw it, and rewrite the policies that use an item. A kind of item adds
/// its names, its traces and its notifier; UdfChangeNotificationRegistry is the plainest example.
///
/// The kind points the pattern at its attributes with two constants:
/// - `Notification::notifiees`, its map of notifiees. The key is the policy's data, or else the policy's name.
/// - `Notifiee::sets`, its sets of state machines for IPv4, IPv6 and perhaps MAC, in that order.
///
/// Below, `notifications` is the storage of one of the registry's owned maps from key to Notification.
template <class Notification>
class RegistryPattern {
  using Notifiees = std::remove_reference_t<decltype(std::declval<Notification&>().*Notification::notifiees)>;

 public:
  using Notifiee = typename Notifiees::Value::element_type;

  /// What a removal leaves behind, for the registry's traces.
  struct Removal {
    /// It has left its notification if `policyLeft`.
    Selto::Ptr<Notifiee> notifiee;
    bool policyLeft;
    /// The number of policies that still use the item.
    size_t policies;
  };

  static constexpr bool hasSet(ClassMapMatchOption option) { return indexOf(option) < Notifiee::sets.size(); }
  static void assertHasSet(ClassMapMatchOption option) {
    VEK_ASSERT_MSG(hasSet(option), "match {} not supported", option);
  }
  /// Requires hasSet(option).
  static auto& setOf(Notifiee& notifiee, ClassMapMatchOption option) {
    return notifiee.*Notifiee::sets[indexOf(option)];
  }

  /// Null if the policy does not use the item, or if there is no notification.
  static Selto::Ptr<Notifiee> notifieeOf(const Selto::Ptr<Notification>& notification,
                                         const Selto::Ptr<PolicyMapSmCommonData>& policyData) {
    return notification ? (*notification.*Notification::notifiees).valueOrDefault(keyOf(policyData)) : nullptr;
  }

  /// Gets or creates, with the errors of the runtime's creators.
  static Selto::Ptr<Notifiee> notifieeIs(Notification& notification,
                                         const Selto::Ptr<PolicyMapSmCommonData>& policyData) {
    if (!policyData) Selto::raiseNullArgument("policyData");
    if (const auto present = notifieeOf(&notification, policyData)) {
      if (present->policyData() != policyData) Selto::raiseReinstantiation("notifiees");
      return present;
    }
    const auto created = Selto::make<Notifiee>(policyData);
    (notification.*Notification::notifiees).set(notification, keyOf(policyData), created);
    return created;
  }

  /// Takes a notifiee whose sets are all empty out of its notification, and says whether it did.
  static bool dropIfEmpty(Notification& notification, const Notifiee& notifiee) {
    if (!std::ranges::all_of(Notifiee::sets, [&](auto set) { return (notifiee.*set).empty(); })) return false;
    (notification.*Notification::notifiees).remove(notification, keyOf(notifiee.policyData()));
    return true;
  }

  /// Files a machine under the key, its policy and one option, which must have a set.
  template <class Notifications, class Machine>
  static Selto::Ptr<Notifiee> add(ChangeRegistry& registry, Notifications& notifications,
                                  const typename Notifications::Key& key, const Selto::Ptr<Machine>& machine,
                                  ClassMapMatchOption option) {
    assertHasSet(option);
    const auto notifiee =
        notifieeIs(*notifications.create(registry, "notifications", key), machine->policyCommonData());
    setOf(*notifiee, option).set(*notifiee, machine, {});
    return notifiee;
  }

  /// Files a machine under each option of its class that has a set. With no such option, or no class map yet, the
  /// notifiee stays empty until a removal clears it.
  template <class Notifications, class Machine>
  static Selto::Ptr<Notifiee> addForClass(ChangeRegistry& registry, Notifications& notifications,
                                          const typename Notifications::Key& key, const Selto::Ptr<Machine>& machine) {
    const auto notifiee =
        notifieeIs(*notifications.create(registry, "notifications", key), machine->policyCommonData());
    if (const auto classMap = machine->classCommonData()->classMap()) {
      for (const auto& [option, match] : classMap->match()) {
        if (hasSet(option)) setOf(*notifiee, option).set(*notifiee, machine, {});
      }
    }
    return notifiee;
  }

  /// Withdraws a machine from every set, since its class's options may have changed, and drops the notifiee and the
  /// notification if that empties them. Returns nothing if the machine's policy is not registered under the key.
  template <class Notifications, class Machine>
  static std::optional<Removal> remove(ChangeRegistry& registry, Notifications& notifications,
                                       const typename Notifications::Key& key, const Selto::Ptr<Machine>& machine) {
    const auto notification = notifications.valueOrDefault(key);
    const auto notifiee = notifieeOf(notification, machine->policyCommonData());
    if (!notifiee) return std::nullopt;

    for (const auto set : Notifiee::sets) (*notifiee.*set).remove(*notifiee, machine);
    const bool policyLeft = dropIfEmpty(*notification, *notifiee);
    const size_t policies = (*notification.*Notification::notifiees).size();
    if (policies == 0) notifications.remove(registry, key);
    return Removal{notifiee, policyLeft, policies};
  }

  /// For each policy that uses the item, calls `prepare(notifiee, request)`, and then has each option rewritten whose
  /// set is not empty. Whoever reacts may register and unregister meanwhile.
  template <class Prepare>
  static void rewrite(const Selto::Ptr<const Notification> notification, PolicyUpdateReason reason,
                      const Selto::String requestKey, Prepare prepare) {
    for (const auto& [policy, notifiee] : *notification.*Notification::notifiees) {
      const PolicyUpdateRequest request(reason, requestKey, notifiee->policyData(), /*updateStatus=*/true);
      prepare(*notifiee, request);
      for (const auto option : Option::ip) {
        if (!setOf(*notifiee, option).empty()) rewriteInOwnBracket(request, option);
      }
      if constexpr (hasSet(Option::mac)) rewriteMac(setOf(*notifiee, Option::mac), request);
    }
  }

 private:
  static constexpr size_t indexOf(ClassMapMatchOption option) { return static_cast<size_t>(option); }

  static typename Notifiees::Key keyOf(const Selto::Ptr<PolicyMapSmCommonData>& policyData) {
    if constexpr (Selto::isPtr<typename Notifiees::Key>) {
      return policyData;
    } else {
      return policyData->name();
    }
  }

  template <class Machines>
  static void rewriteMac(const Machines& machines, const PolicyUpdateRequest& request) {
    if (machines.empty()) return;
    const bool inIpTables = (*machines.begin())->globalCommonData()->matchMacInIpDb();
    if (!inIpTables) return rewriteInOwnBracket(request, Option::mac);
    for (const auto option : Option::ip) rewriteInOwnBracket(request, option);
  }
};

}  // namespace PolicyMap
