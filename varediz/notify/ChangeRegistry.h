#pragma once

#include <array>
#include <memory>

#include "platform/runtime/Entity.h"
#include "platform/runtime/Reactor.h"

// A policy depends on items that other agents own: field sets, UDF aliases, mirror sessions and so on. For each kind
// of item, a registry records who uses which one:
//
//   registry ── key ──> notification ── policy ──> notifiee ── match option ──> state machines
//
// and owns a notifier, which watches the items and has the users of a changed one rewritten. A kind declares these
// levels under its own names, on the bases below. RegistryPattern holds what is done with them.

/// A registry's notifier: `x()`, `xIs(registry)` and `xDel()`, as of SELTO_OWNED. One that is taken out loses its
/// pointer back to the registry.
#define POLICY_NOTIFIER(name, fieldId, Type)                       \
  template <class Registry>                                        \
  ::Selto::Ptr<Type> name##Is(Registry* registry) {                \
    return name##_.create(*this, registry);                        \
  }                                                                \
  template <class Notifier = Type>                                 \
  ::Selto::Ptr<Notifier> name##Del() {                             \
    const ::Selto::Ptr<Notifier> notifier = name##_.detach(*this); \
    if (notifier) notifier->registryDel();                         \
    return notifier;                                               \
  }                                                                \
  SELTO_READABLE(name, fieldId, ::Selto::Ptr<Type>)

namespace PolicyMap {

class PolicyMapSmCommonData;

/// The base of every registry. The global data owns it.
///
/// A registry holds its users, and they hold the global data, so each must unregister in its clean-up. A change of an
/// item, even its deletion, never removes a registration.
class ChangeRegistry : public Selto::Node {
 private:
  template <class>
  friend class RegistryReactor;

  const std::shared_ptr<void> lifetime_ = std::make_shared<bool>();
};

/// The base of a state machine that works for a registry: its notifier, or one of the notifier's children.
template <class Registry>
class RegistryReactor : public Vek::Reactor {
 public:
  /// Null once the registry has gone. The agent can hold on to these machines, and some act when they are destroyed.
  Registry* registry() const { return lifetime_.expired() ? nullptr : registry_; }
  void registryDel() { registry_ = nullptr; }

  bool builtFrom(const Registry* registry) const { return registry == this->registry(); }

 protected:
  explicit RegistryReactor(Registry* registry) : registry_(registry) {
    if (registry) lifetime_ = registry->lifetime_;
  }

 private:
  Registry* registry_;
  std::weak_ptr<void> lifetime_;
};

/// The base of every notifiee: the state machines through which one policy uses one item.
class ChangeNotifiee : public Selto::Node {
 public:
  explicit ChangeNotifiee(Selto::Ptr<PolicyMapSmCommonData> policyData) : policyData_(std::move(policyData)) {}

  SELTO_FIXED(policyData, Selto::Ptr<PolicyMapSmCommonData>);
  /// Empty without policy data.
  Selto::String policyName() const;
};

}  // namespace PolicyMap
