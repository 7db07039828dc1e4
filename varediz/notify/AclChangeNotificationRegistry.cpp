/*
 * Keeps, for each access list name, the set of match state machines that use it, and calls
 * `handleAcl` on them when the configuration of that list changes. Machines enter through
 * `addNotifiee` and leave through `deleteNotifiee`, which drops a list's entry with its last user.
 * The notifier watches the configuration and looks each reported name up in the registry.
 */
#include "varediz/notify/AclChangeNotificationRegistry.h"

#include "platform/runtime/Trace.h"
#include "varediz/classmap/ClassMapMatchSm.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

AclChangeNotificationRegistry::AclChangeNotificationRegistry(ClassMapMatchOption matchOption,
                                                             Selto::Ptr<const Acl::AclTypeConfig> aclTypeConfig)
    : matchOption_(matchOption), aclTypeConfig_(std::move(aclTypeConfig)) {
  // Has to come after both fields are set, because the notifier made here reads `aclTypeConfig()`
  // from the registry in its own constructor.
  handleInitialized();
}

AclChangeNotificationRegistry::~AclChangeNotificationRegistry() {
  aclChangeNotificationDelAll();
  aclChangeNotifierSmDel();
}

void AclChangeNotificationRegistry::handleInitialized() {
  VEK_TRACE(8, "AclChangeNotificationRegistry::{} - matchOption: {}", __func__, matchOption());
  aclChangeNotifierSmIs(this);
}

void AclChangeNotificationRegistry::addNotifiee(const Selto::String& aclName,
                                                const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  VEK_TRACE(8, "AclChangeNotificationRegistry::{} - adding {} to notifiee list of {}", __func__, *matchSm, aclName);
  aclChangeNotificationIs(aclName)->notifieeIs(matchSm);
}

void AclChangeNotificationRegistry::deleteNotifiee(const Selto::String& aclName,
                                                   const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  VEK_TRACE(8, "AclChangeNotificationRegistry::{} - removing {} from notifiee list of {}", __func__, *matchSm, aclName);
  const auto notification = aclChangeNotification(aclName);
  // An unknown list, or a machine that is not in its set, ends the call. With two users, the first
  // removal leaves one and keeps the entry; the second empties the set, and the entry goes too.
  if (!notification || !notification->notifieeDel(matchSm)) return;
  if (notification->notifiee().empty()) aclChangeNotificationDel(aclName);
}

Selto::Ptr<AclChangeNotifierSm> AclChangeNotifierSm::AclChangeNotifierSmIs(
    const AclChangeNotificationRegistry* registry) {
  return Vek::makeActive<AclChangeNotifierSm>(registry);
}

AclChangeNotifierSm::AclChangeNotifierSm(const AclChangeNotificationRegistry* registry) : RegistryReactor(registry) {
  if (registry) aclTypeConfigIs(registry->aclTypeConfig());
}

ClassMapMatchOption AclChangeNotifierSm::matchOption() const {
  return registry() ? registry()->matchOption() : Option::ipv4;
}

void AclChangeNotifierSm::watchAclTypeConfig() {
  aclWatch_ = watch(aclTypeConfig(), Acl::AclTypeConfig::aclField, &AclChangeNotifierSm::handleAclConfig);
}

void AclChangeNotifierSm::handleAclConfig(const Selto::String& aclName) {
  VEK_TRACE(8, "AclChangeNotifierSm::{} - handling configuration of ACL with name: {}", __func__, aclName);
  const auto notification = registry() ? registry()->aclChangeNotification(aclName) : nullptr;
  // The watch is on the whole collection of lists, including those that no machine names, so a
  // missing entry is normal.
  if (!notification) return;
  for (const auto& matchSm : notification->notifiee()) matchSm->handleAcl(aclName);
}

}  // namespace PolicyMap
