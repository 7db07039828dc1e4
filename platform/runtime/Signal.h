#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/runtime/Node.h"

// Change notifications.
//
// A change is delivered after the store and before the setter returns, to those who had subscribed when it was made,
// in the order of their subscription. A handler may do anything: write the same attribute, subscribe, unsubscribe, or
// let go of any subscriber or of the publisher. An exception that leaves a handler ends the process.

namespace Vek {
class Reactor;
}

namespace Selto {

/// Names an attribute among those of its entity type.
using FieldId = uint16_t;
/// In place of a field id: the attribute publishes nothing, and cannot be watched.
inline constexpr FieldId silent = 0;
/// In place of a field id: the attribute publishes, but has no agreed number.
inline constexpr FieldId unnumbered = 0xffff;

/// A change of a single value. Its handlers take (old) or nothing.
template <class T>
struct ValueChange {
  const T& old;

  template <class Handler, class... Bound>
  void pass(Handler& handler, Bound... bound) const {
    if constexpr (std::is_invocable_v<Handler&, Bound..., const T&>) {
      std::invoke(handler, bound..., old);
    } else {
      std::invoke(handler, bound...);
    }
  }
};

/// A change of one entry of a collection. Its handlers take (key, old), (key) or nothing; `old` is a pointer, null
/// when the entry is new.
template <class Key, class T>
struct EntryChange {
  const Key& key;
  const T* old{};

  template <class Handler, class... Bound>
  void pass(Handler& handler, Bound... bound) const {
    if constexpr (std::is_invocable_v<Handler&, Bound..., const Key&, const T*>) {
      std::invoke(handler, bound..., key, old);
    } else if constexpr (std::is_invocable_v<Handler&, Bound..., const Key&>) {
      std::invoke(handler, bound..., key);
    } else {
      std::invoke(handler, bound...);
    }
  }
};

class Signal;

/// One handler's place in the list of one signal.
class Subscription : public Node {
 public:
  void cancel();

 protected:
  /// With an `owner`, changes are delivered only while it listens, and it is kept alive during each.
  Subscription(const Signal& signal, const Vek::Reactor* owner);
  ~Subscription() override;

 private:
  friend class Signal;

  void offer(const void* change);
  virtual void deliver(const void* change) = 0;

  const Signal* signal_;
  const Vek::Reactor* const owner_;
  Subscription* previous_ = this;
  Subscription* next_ = this;
};

/// The subscribers of one attribute.
class Signal {
 public:
  Signal() = default;
  Signal(const Signal&) = delete;
  ~Signal();

  bool watched() const { return first_ != nullptr; }
  /// Requires watched(). The caller keeps the publisher alive.
  void publish(const void* change) const noexcept;

 private:
  friend class Subscription;

  mutable Subscription* first_ = nullptr;  // of a ring
};

/// A subscription that lasts as long as this handle. Assigning another watch, or `{}`, ends it. It does not keep the
/// watched entity alive, and simply ends if that goes first.
class [[nodiscard]] Watch {
 public:
  Watch() = default;
  explicit Watch(Ptr<Subscription> subscription) : subscription_(std::move(subscription)) {}
  Watch(Watch&&) = default;
  Watch& operator=(Watch other) noexcept {
    std::swap(subscription_, other.subscription_);
    return *this;
  }
  ~Watch() {
    if (subscription_) subscription_->cancel();
  }

  explicit operator bool() const { return subscription_ != nullptr; }

 private:
  Ptr<Subscription> subscription_;
};

template <class Receiver>
class ReceivingSubscription final : public Subscription {
 public:
  ReceivingSubscription(const Signal& signal, const Vek::Reactor* owner, Receiver receiver)
      : Subscription(signal, owner), receiver_(std::move(receiver)) {}

 private:
  void deliver(const void* change) override { receiver_(change); }

  Receiver receiver_;
};

/// What Selto::subscribe and Vek::Reactor::watch share. The handler gets the arguments `bound` before the change's.
template <class EntityPointer, class Field, class Handler, class... Bound>
Watch subscribeFor(const Vek::Reactor* owner, const EntityPointer& entity, Field, Handler handler, Bound... bound) {
  static_assert(Field::id != silent, "this attribute publishes nothing");
  if (entity == nullptr) return {};

  const auto& attribute = Field::of(*entity);
  using Change = typename std::remove_cvref_t<decltype(attribute)>::Change;
  auto receiver = [handler = std::move(handler), bound...](const void* change) mutable {
    static_cast<const Change*>(change)->pass(handler, bound...);
  };
  return Watch(make<ReceivingSubscription<decltype(receiver)>>(attribute.signal(), owner, std::move(receiver)));
}

/// Calls `handler` for each change of one attribute. The entity is given by any kind of pointer, and a null one gives
/// an empty watch. State machines use Vek::Reactor::watch, which can be switched off.
template <class EntityPointer, class Field, class Handler>
Watch subscribe(const EntityPointer& entity, Field field, Handler handler) {
  return subscribeFor(nullptr, entity, field, std::move(handler));
}

}  // namespace Selto
