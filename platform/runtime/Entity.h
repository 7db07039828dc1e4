#pragma once

#include "platform/runtime/Assert.h"
#include "platform/runtime/Node.h"
#include "platform/runtime/Storage.h"
#include "platform/runtime/Value.h"

// Attributes of entities: one line each, in the public section of a class derived from Selto::Node.
//
//   class Port : public Selto::Node {
//    public:
//     explicit Port(Selto::String name) : name_(std::move(name)) {}
//
//     SELTO_FIXED(name, Selto::String);
//     SELTO_VALUE(mtu, 131, uint32_t, 1500);
//     SELTO_MAP(queueWeight, Selto::silent, uint8_t, uint32_t);
//   };
//
// The second argument is the field id, Selto::unnumbered or Selto::silent. An attribute `x` is stored in the private
// member `x_`, and is watched through the constant `xField`, whose `id` is that number. Setters publish only a change.
// Readers return copies, which stay good whatever a handler does next. Give a type that contains a comma an alias.
//
// The accessors are templates for two reasons: they are compiled only where they are called, and the types of members
// may be incomplete until then.

/// A constructor argument: `x()`.
#define SELTO_FIXED(name, Type)                \
 private:                                      \
  Type const name##_;                          \
                                               \
 public:                                       \
  Type const& name() const { return name##_; } \
  static_assert(true)

/// A value with `x()` alone, for which the class writes its own setter over `x_.set(*this, value)`.
#define SELTO_READABLE(name, fieldId, Type, ...)                                                    \
  SELTO_STORAGE_(name, fieldId, (__VA_ARGS__), ::Selto::Single<Type, (fieldId) != ::Selto::silent>) \
  SELTO_LAZY_ Type name() const { return name##_.get(); }                                           \
  static_assert(true)

/// A value or a pointer, and optionally its default: `x()`, `xIs(value)`.
#define SELTO_VALUE(name, fieldId, Type, ...)                                               \
  SELTO_LAZY_ void name##Is(Type seltoValue) { name##_.set(*this, std::move(seltoValue)); } \
  SELTO_READABLE(name, fieldId, Type, __VA_ARGS__)

/// A value whose setter calls the member function `handler()` after it has stored a change and before it publishes.
#define SELTO_HANDLED_VALUE(name, fieldId, Type, handler, ...)        \
  SELTO_LAZY_ void name##Is(Type seltoValue) {                        \
    name##_.set(*this, std::move(seltoValue), [this] { handler(); }); \
  }                                                                   \
  SELTO_READABLE(name, fieldId, Type, __VA_ARGS__)

/// An unsigned value that also has `xInc(n = 1)` and `xDec(n = 1)`. They wrap, and return the new value.
#define SELTO_COUNTER(name, fieldId, Type, ...)                                       \
  SELTO_LAZY_ Type name##Inc(Type amount = 1) { return name##_.add(*this, amount); }  \
  SELTO_LAZY_ Type name##Dec(Type amount = 1) { return name##_.add(*this, -amount); } \
  SELTO_VALUE(name, fieldId, Type, __VA_ARGS__)

/// One owned entity, null at first: `x()`, `xIs(constructor arguments...)`, `xDel()`. `xIs` returns the present member,
/// unless there is none or it denies being `builtFrom(arguments...)`; then it makes a new one.
#define SELTO_OWNED(name, fieldId, Type)                                       \
  template <class... Args>                                                     \
  ::Selto::Ptr<Type> name##Is(Args&&... arguments) {                           \
    return name##_.create(*this, std::forward<Args>(arguments)...);            \
  }                                                                            \
  SELTO_LAZY_ ::Selto::Ptr<Type> name##Del() { return name##_.detach(*this); } \
  SELTO_READABLE(name, fieldId, ::Selto::Ptr<Type>)

/// An ordered map. `x()` is the collection itself, for its size and for walks. `x(key)` and `xDel(key)` return the
/// default value for an absent key, `xGet(key)` an optional. Also `xHas(key)`, `xIs(key, value)` and `xDelAll()`.
/// Storing a null pointer removes the entry.
#define SELTO_MAP(name, fieldId, Key, Type)    \
  SELTO_ORDERED_(name, fieldId, Key, Type)     \
  SELTO_MAP_READERS_(name, Key, Type)          \
  SELTO_MAP_SETTER_(name##Is, name, Key, Type) \
  SELTO_MAP_REMOVERS_(name, Key, Type)

/// A map of numbers that also has `xInc(key, n = 1)` and `xDec(key, n = 1)`. An entry that reaches 0 stays.
#define SELTO_COUNTER_MAP(name, fieldId, Key, Type)                                                                  \
  SELTO_LAZY_ Type name##Inc(Key const& seltoKey, Type amount = 1) { return name##_.add(*this, seltoKey, amount); }  \
  SELTO_LAZY_ Type name##Dec(Key const& seltoKey, Type amount = 1) { return name##_.add(*this, seltoKey, -amount); } \
  SELTO_MAP(name, fieldId, Key, Type)

/// A silent, hashed map for a large index. It also has `xDelIf(predicate of the key)` and `xReserve(count)`.
#define SELTO_HASHED_MAP(name, Key, Type) SELTO_HASHED_(name, Key, Type, ::Selto::Hashed<Key, Type>)

/// The same, but walked and destroyed in the order in which its entries came: for many keys that own memory.
#define SELTO_ARRIVAL_MAP(name, Key, Type) SELTO_HASHED_(name, Key, Type, ::Selto::ArrivalHashed<Key, Type>)

#define SELTO_HASHED_(name, Key, Type, ...)                                          \
  SELTO_STORAGE_(name, ::Selto::silent, (), __VA_ARGS__)                             \
  SELTO_COLLECTION_(name, Key)                                                       \
  template <class Predicate>                                                         \
  void name##DelIf(Predicate predicate) {                                            \
    name##_.removeIf(std::move(predicate));                                          \
  }                                                                                  \
  SELTO_LAZY_ void name##Reserve(size_t seltoCount) { name##_.reserve(seltoCount); } \
  SELTO_MAP_READERS_(name, Key, Type)                                                \
  SELTO_MAP_SETTER_(name##Is, name, Key, Type)                                       \
  SELTO_MAP_REMOVERS_(name, Key, Type)

/// A silent, ordered map over a sorted array, for a large index that grows at its end: the accessors of SELTO_MAP, and
/// `xReserve(count)`.
#define SELTO_FLAT_MAP(name, Key, Type)                                              \
  SELTO_STORAGE_(name, ::Selto::silent, (), ::Selto::FlatOrdered<Key, Type>)         \
  SELTO_COLLECTION_(name, Key)                                                       \
  SELTO_LAZY_ void name##Reserve(size_t seltoCount) { name##_.reserve(seltoCount); } \
  SELTO_MAP_READERS_(name, Key, Type)                                                \
  SELTO_MAP_SETTER_(name##Is, name, Key, Type)                                       \
  SELTO_MAP_REMOVERS_(name, Key, Type)

/// A map of entities made elsewhere, each filed under its own `keyAccessor()` by `xIs(pointer)`. Null raises
/// std::invalid_argument.
#define SELTO_SHARED_MAP(name, fieldId, Key, Type, keyAccessor)             \
  SELTO_ORDERED_(name, fieldId, Key, ::Selto::Ptr<Type>)                    \
  template <class Member = Type>                                            \
  void name##Is(const ::Selto::Ptr<std::type_identity_t<Member>>& member) { \
    if (!member) ::Selto::raiseNullArgument(#name);                         \
    name##_.set(*this, member->keyAccessor(), member);                      \
  }                                                                         \
  SELTO_MAP_READERS_(name, Key, ::Selto::Ptr<Type>)                         \
  SELTO_MAP_REMOVERS_(name, Key, ::Selto::Ptr<Type>)

/// A map of owned entities. `xIs(key, arguments...)` returns the member, which it first makes as
/// `Type(key, arguments...)` if there is none. A member that denies being `builtFrom(key, arguments...)` raises
/// std::logic_error. `xPut(key, pointer)` files or replaces a member that was filled beforehand, or is of a derived
/// type.
#define SELTO_OWNED_MAP(name, fieldId, Key, Type)                                                           \
  SELTO_ORDERED_(name, fieldId, Key, ::Selto::Ptr<Type>)                                                    \
  SELTO_MAP_READERS_(name, Key, ::Selto::Ptr<Type>)                                                         \
  SELTO_MAP_SETTER_(name##Put, name, Key, ::Selto::Ptr<Type>)                                               \
  template <class... Args>                                                                                  \
  ::Selto::Ptr<Type> name##Is(Key const& seltoKey, Args&&... arguments) {                                   \
    return name##_.create(*this, #name, seltoKey, std::forward<Args>(arguments)...);                        \
  }                                                                                                         \
  SELTO_LAZY_ ::Selto::Ptr<Type> name##Del(Key const& seltoKey) { return name##_.detach(*this, seltoKey); } \
  SELTO_LAZY_ void name##DelAll() { name##_.detachAll(*this); }                                             \
  static_assert(true)

/// An ordered set: `x()`, `xHas(key)`, `xIs(key)`, `xDel(key)`, which says whether it was there, and `xDelAll()`.
#define SELTO_SET(name, fieldId, Key)                                                                     \
  SELTO_ORDERED_(name, fieldId, Key, ::Selto::Present)                                                    \
  SELTO_LAZY_ void name##Is(Key const& seltoKey) { name##_.set(*this, seltoKey, {}); }                    \
  SELTO_LAZY_ bool name##Del(Key const& seltoKey) { return name##_.remove(*this, seltoKey).has_value(); } \
  SELTO_LAZY_ void name##DelAll() { name##_.clear(*this); }                                               \
  static_assert(true)

/// A queue: `x()`, `xEnq(element)`, `xDeq()`, `xFront()`, `xBack()`, `xDelAll()`, and `x(number)` and `xHas(number)`.
#define SELTO_QUEUE(name, fieldId, Type)                                                  \
  SELTO_STORAGE_(name, fieldId, (), ::Selto::Queue<Type, (fieldId) != ::Selto::silent>)   \
  SELTO_COLLECTION_(name, uint32_t)                                                       \
  SELTO_LAZY_ Type name(uint32_t number) const { return name##_.valueOrDefault(number); } \
  SELTO_LAZY_ Type name##Front() const { return name##_.front(); }                        \
  SELTO_LAZY_ Type name##Back() const { return name##_.back(); }                          \
  SELTO_LAZY_ void name##Enq(Type element) { name##_.push(*this, std::move(element)); }   \
  SELTO_LAZY_ Type name##Deq() { return name##_.pop(*this); }                             \
  SELTO_LAZY_ void name##DelAll() { name##_.clear(*this); }                               \
  static_assert(true)

// The parts of the macros above.

#define SELTO_LAZY_ template <class = void>
#define SELTO_UNPACK_(...) __VA_ARGS__

#define SELTO_STORAGE_(name, fieldId, initializer, ...)              \
 private:                                                            \
  __VA_ARGS__ name##_{SELTO_UNPACK_ initializer};                    \
                                                                     \
 public:                                                             \
  struct name##FieldType {                                           \
    [[maybe_unused]] static constexpr ::Selto::FieldId id = fieldId; \
    template <class Entity>                                          \
    static const auto& of(const Entity& seltoEntity) {               \
      return seltoEntity.name##_;                                    \
    }                                                                \
  };                                                                 \
  [[maybe_unused]] static constexpr name##FieldType name##Field{};

#define SELTO_COLLECTION_(name, Key)                        \
  const decltype(name##_)& name() const { return name##_; } \
  SELTO_LAZY_ bool name##Has(Key const& seltoKey) const { return name##_.contains(seltoKey); }

#define SELTO_ORDERED_(name, fieldId, Key, Type)                                               \
  SELTO_STORAGE_(name, fieldId, (), ::Selto::Ordered<Key, Type, (fieldId) != ::Selto::silent>) \
  SELTO_COLLECTION_(name, Key)

#define SELTO_MAP_READERS_(name, Key, Type)                                                     \
  SELTO_LAZY_ Type name(Key const& seltoKey) const { return name##_.valueOrDefault(seltoKey); } \
  SELTO_LAZY_ std::optional<Type> name##Get(Key const& seltoKey) const { return name##_.get(seltoKey); }

#define SELTO_MAP_SETTER_(setter, name, Key, Type) \
  SELTO_LAZY_ void setter(Key const& seltoKey, Type seltoValue) { name##_.set(*this, seltoKey, std::move(seltoValue)); }

#define SELTO_MAP_REMOVERS_(name, Key, Type)                                                \
  SELTO_LAZY_ Type name##Del(Key const& seltoKey) { return name##_.take(*this, seltoKey); } \
  SELTO_LAZY_ void name##DelAll() { name##_.clear(*this); }                                 \
  static_assert(true)
