#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/runtime/Assert.h"

namespace Selto {

/// The base of every entity: an object with identity, destroyed as soon as the last Ptr to it goes.
///
/// Create nodes with Selto::make. A node is born holding one reference, which `make` adopts, and it holds one again
/// while it is destroyed. So constructors and destructors may hand out `this` freely, and a node may also live on the
/// stack or in another object, provided that no Ptr outlives it. Everything belongs to the event loop's thread.
class Node {
 public:
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  virtual ~Node();

  /// The node's place in the order of creation. Pointers are ordered and hashed by it, so that runs repeat.
  uint64_t serial() const { return serial_; }

  /// True from the moment that the last Ptr has gone.
  bool beingDestroyed() const { return beingDestroyed_; }

 protected:
  Node();

 private:
  template <class>
  friend class Ptr;

  void acquire() const { ++references_; }
  void release() const {
    if (--references_ == 0) lastUserGone();
  }
  void lastUserGone() const;

  const uint64_t serial_;
  mutable uint32_t references_ = 1;
  mutable bool beingDestroyed_ = false;
};

/// A counted pointer to a node. It can be declared, copied, compared and destroyed while T is incomplete.
template <class T>
class Ptr {
 public:
  using element_type = T;

  Ptr() = default;
  Ptr(std::nullptr_t) {}
  Ptr(T* node) : node_(node) { acquire(); }
  Ptr(const Ptr& other) : node_(other.node_) { acquire(); }
  Ptr(Ptr&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}

  template <class U>
  requires std::same_as<const U, T> || std::convertible_to<U*, T*> Ptr(const Ptr<U>& other) : node_(other.node_) {
    acquire();
  }

  ~Ptr() {
    if (node_) std::exchange(node_, nullptr)->release();
  }

  /// The old node is released last, so its destructor already sees the new value.
  Ptr& operator=(Ptr other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }

  T* get() const { return static_cast<T*>(const_cast<Node*>(node_)); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return node_ != nullptr; }

  /// Checked downcast: null unless the node is a U. Constness is kept.
  template <class U>
  auto as() const {
    using Target = std::conditional_t<std::is_const_v<T>, const U, U>;
    return Ptr<Target>(dynamic_cast<Target*>(get()));
  }

  const Node* node() const { return node_; }
  uint64_t serial() const { return node_ ? node_->serial() : 0; }
  size_t hash() const { return serial(); }

  bool operator==(std::nullptr_t) const { return node_ == nullptr; }
  bool operator==(const Node* node) const { return node_ == node; }
  template <class U>
  bool operator==(const Ptr<U>& other) const {
    return node_ == other.node_;
  }
  std::strong_ordering operator<=>(const Ptr& other) const { return serial() <=> other.serial(); }

 private:
  template <class>
  friend class Ptr;
  template <class U, class... Args>
  friend Ptr<U> make(Args&&...);

  void acquire() const {
    if (node_) node_->acquire();
  }

  const Node* node_ = nullptr;
};

template <class T, class... Args>
Ptr<T> make(Args&&... args) {
  Ptr<T> created;
  created.node_ = new T(std::forward<Args>(args)...);
  return created;
}

template <class T>
inline constexpr bool isPtr = false;
template <class T>
inline constexpr bool isPtr<Ptr<T>> = true;

}  // namespace Selto

/// A pointer prints as its address.
template <class T>
struct fmt::formatter<Selto::Ptr<T>> : fmt::formatter<const void*> {
  auto format(const Selto::Ptr<T>& pointer, fmt::format_context& context) const {
    return fmt::formatter<const void*>::format(pointer.node(), context);
  }
};
