#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/flat_map.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "platform/runtime/Node.h"
#include "platform/runtime/Signal.h"
#include "platform/runtime/Value.h"

// What lies behind the attribute macros of Entity.h. Users of an entity meet only the const side of these classes.
// Every mutator takes the entity that holds the attribute, to keep it alive while the change is delivered.

namespace Selto {

[[noreturn]] void raiseNullArgument(const char* attribute);
[[noreturn]] void raiseReinstantiation(const char* attribute);

/// The publishing side of an attribute. For a silent one it takes no room and no time.
template <bool publishes>
class Publisher {
 public:
  const Signal& signal() const { return signal_; }

 protected:
  bool watched() const { return signal_.watched(); }
  void publish(const Node& entity, const void* change) const {
    if (!watched()) return;
    const Ptr<const Node> keepAlive(&entity);
    signal_.publish(change);
  }

 private:
  Signal signal_;
};

template <>
class Publisher<false> {
 protected:
  static constexpr bool watched() { return false; }
  void publish(const Node&, const void*) const {}
};

/// Whether the present member of an owning attribute will do for a new request. A type whose constructor arguments
/// must match for that has `bool builtFrom(arguments...) const`.
template <class T, class... Args>
bool builtFrom(const T& member, const Args&... arguments) {
  if constexpr (requires { member.builtFrom(arguments...); }) {
    return member.builtFrom(arguments...);
  } else {
    return true;
  }
}

/// An owned reactor is switched on once it is stored, and off when it is taken out.
template <class T>
void switchOwned(const Ptr<T>& member, bool active) {
  if constexpr (requires { member->hasNotificationActiveIs(active); }) {
    if (member) member->hasNotificationActiveIs(active);
  } else {
    static_assert(sizeof(T) > 0, "include the member's header");
  }
}

template <class T, bool publishes>
class Single : public Publisher<publishes> {
 public:
  using Change = ValueChange<T>;

  Single() : value_() {}
  explicit Single(T value) : value_(std::move(value)) {}

  const T& get() const { return value_; }

  void set(const Node& entity, T value) {
    if (value_ == value) return;
    announce(entity, std::exchange(value_, std::move(value)));
  }

  /// Runs `react` between the store and the notification.
  template <class React>
  void set(const Node& entity, T value, React react) {
    if (value_ == value) return;
    const Ptr<const Node> keepAlive(&entity);
    const T old = std::exchange(value_, std::move(value));
    react();
    announce(entity, old);
  }

  /// For a destructor, whose entity has nothing more to tell.
  void setSilently(T value) { value_ = std::move(value); }

  T add(const Node& entity, T amount) {
    const T sum = static_cast<T>(value_ + amount);
    set(entity, sum);
    return sum;
  }

  template <class... Args>
  T create(const Node& entity, Args&&... arguments) {
    if (value_ && builtFrom(*value_, arguments...)) return value_;
    const T created = make<typename T::element_type>(std::forward<Args>(arguments)...);
    switchOwned(value_, false);
    set(entity, created);
    switchOwned(created, true);
    return created;
  }

  T detach(const Node& entity) {
    const T detached = value_;
    set(entity, nullptr);
    switchOwned(detached, false);
    return detached;
  }

 private:
  void announce(const Node& entity, const T& old) const {
    const Change change{old};
    this->publish(entity, &change);
  }

  T value_;
};

/// The value of a set's entries.
struct Present {
  bool operator==(const Present&) const = default;
};

/// A keyed collection over a standard map.
template <class Entries, bool publishes>
class Collection : public Publisher<publishes> {
 public:
  using Key = typename Entries::key_type;
  using Value = typename Entries::mapped_type;
  using Change = EntryChange<Key, Value>;

  Collection() = default;
  /// The members' destructors may still look at the collection. They find it empty.
  ~Collection() {
    if constexpr (isPtr<Key> || isPtr<Value>) Entries().swap(entries_);
  }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(const Key& key) const { return entries_.find(key) != entries_.end(); }
  /// Rises by one with each change.
  uint64_t version() const { return version_; }

  /// Without a copy, and so good only until the entry changes. Null when absent.
  const Value* find(const Key& key) const {
    const auto entry = entries_.find(key);
    return entry == entries_.end() ? nullptr : &entry->second;
  }
  Value valueOrDefault(const Key& key) const {
    const Value* value = find(key);
    return value ? *value : Value();
  }
  std::optional<Value> get(const Key& key) const {
    const Value* value = find(key);
    return value ? std::optional(*value) : std::nullopt;
  }

  /// The bare container, for a hot loop or an algorithm during which the collection does not change.
  const Entries& entries() const { return entries_; }

  std::vector<Key> keys() const {
    std::vector<Key> keys;
    keys.reserve(size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return keys;
  }

  /// Inserts or overwrites. A null pointer removes the entry.
  void set(const Node& entity, const Key& key, Value value) {
    if constexpr (isPtr<Value>) {
      if (!value) return void(remove(entity, key));
    }
    // Keys often come in ascending order, and then the hint saves the search.
    const size_t before = size();
    Value& stored = entries_.try_emplace(entries_.end(), key, std::move(value))->second;
    if (size() != before) return changed(entity, key, nullptr);
    if (stored == value) return;
    const Value old = std::exchange(stored, std::move(value));
    changed(entity, key, &old);
  }

  std::optional<Value> remove(const Node& entity, const Key& key) {
    if constexpr (nodeBased) {
      auto entry = entries_.extract(key);
      if (!entry) return std::nullopt;
      changed(entity, entry.key(), &entry.mapped());
      return std::move(entry.mapped());
    } else {
      const auto position = entries_.find(key);
      if (position == entries_.end()) return std::nullopt;
      // The key stays in place for the erase, which may look it up.
      std::pair<Key, Value> entry(position->first, std::move(position->second));
      entries_.erase(position);
      changed(entity, entry.first, &entry.second);
      return std::move(entry.second);
    }
  }

  Value take(const Node& entity, const Key& key) {
    auto removed = remove(entity, key);
    return removed ? *std::move(removed) : Value();
  }

  /// Entry by entry, so that handlers and the members' destructors always find the collection in order.
  template <class OnRemoved>
  void clear(const Node& entity, OnRemoved onRemoved) {
    const Ptr<const Node> keepAlive(&entity);
    if constexpr (nodeBased) {
      while (!empty()) {
        const auto entry = entries_.extract(entries_.begin());
        changed(entity, entry.key(), &entry.mapped());
        onRemoved(entry.mapped());
      }
    } else {
      // A flat container would move or scan the rest at each removal, so it is emptied at once. It publishes
      // nothing, and the members' destructors find it empty.
      static_assert(!publishes, "a flat collection is silent");
      Entries removed;
      removed.swap(entries_);
      for (const auto& [key, value] : removed) {
        changed(entity, key, &value);
        onRemoved(value);
      }
    }
  }
  void clear(const Node& entity) {
    clear(entity, [](const Value&) {});
  }

  Value add(const Node& entity, const Key& key, Value amount) {
    const Value sum = static_cast<Value>(valueOrDefault(key) + amount);
    set(entity, key, sum);
    return sum;
  }

  template <class... Args>
  Value create(const Node& entity, const char* attribute, const Key& key, Args&&... arguments) {
    if (const Value* present = find(key)) {
      if (!builtFrom(**present, key, arguments...)) raiseReinstantiation(attribute);
      return *present;
    }
    const Value created = make<typename Value::element_type>(key, std::forward<Args>(arguments)...);
    set(entity, key, created);
    switchOwned(created, true);
    return created;
  }

  Value detach(const Node& entity, const Key& key) {
    const Value detached = take(entity, key);
    switchOwned(detached, false);
    return detached;
  }

  void detachAll(const Node& entity) {
    clear(entity, [](const Value& member) { switchOwned(member, false); });
  }

 protected:
  /// Whether entries live in nodes of their own, which can be taken out whole.
  static constexpr bool nodeBased = requires(Entries & entries, const Key& key) { entries.extract(key); };

  void changed(const Node& entity, const Key& key, const Value* old) {
    ++version_;
    if (!this->watched()) return;
    const Key stableKey = key;  // the caller's may live in something that a handler removes
    const Change change{stableKey, old};
    this->publish(entity, &change);
  }

  Entries entries_;
  uint64_t version_ = 0;
};

/// A collection in the order of its keys.
///
/// A walk yields (key, value) pairs, or for a set the keys. It works on a copy of the current entry, so the loop's
/// body may change the collection in any way: the walk goes on at the next larger key.
template <class Key, class Value, bool publishes, class Entries = std::map<Key, Value>>
class Ordered : public Collection<Entries, publishes> {
  using Position = typename Entries::const_iterator;
  static constexpr bool isSet = std::is_same_v<Value, Present>;

 public:
  class Walk {
   public:
    using iterator_category = std::input_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = std::conditional_t<isSet, Key, std::pair<Key, Value>>;
    using reference = const value_type&;
    using pointer = const value_type*;

    Walk() = default;
    Walk(const Ordered& collection, Position position) : collection_(&collection) { moveTo(position); }

    reference operator*() const {
      if constexpr (isSet) {
        return current_->first;
      } else {
        return *current_;
      }
    }
    pointer operator->() const { return &**this; }

    Walk& operator++() {
      const Key left = std::move(current_->first);
      current_.reset();  // first, because a member's destructor may change the collection
      moveTo(version_ == collection_->version() ? std::next(position_) : collection_->entries().upper_bound(left));
      return *this;
    }
    Walk operator++(int) {
      Walk before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Walk& other) const {
      return current_ && other.current_ ? current_->first == other.current_->first : !current_ && !other.current_;
    }

    // A walk is its own range, so that `for (const auto& entry : collection.from(key))` works.
    Walk begin() const { return *this; }
    Walk end() const { return {}; }

   private:
    void moveTo(Position position) {
      position_ = position;
      version_ = collection_->version();
      if (position != collection_->entries().end()) current_.emplace(*position);
    }

    const Ordered* collection_ = nullptr;
    Position position_;
    uint64_t version_ = 0;
    std::optional<std::pair<Key, Value>> current_;
  };

  Walk begin() const { return {*this, this->entries_.begin()}; }
  Walk end() const { return {}; }
  /// The walk that starts at the first key not below `key`.
  Walk from(const Key& key) const { return {*this, this->entries_.lower_bound(key)}; }
};

/// A large, silent index in the order of its keys, over one sorted array. Entries are best added at the end: one added
/// or removed elsewhere moves those behind it.
template <class Key, class Value>
class FlatOrdered : public Ordered<Key, Value, false, boost::container::flat_map<Key, Value>> {
 public:
  void reserve(size_t count) { this->entries_.reserve(count); }
};

/// A large, silent index. It has no order to resume in: walk its `keys()`, or its `entries()` if nothing changes.
///
/// The entries lie in one open-addressed table rather than in a node each, which saves an allocation per entry and
/// most of the cost of freeing them. So a pointer from `find`, like an iterator, is good only until the next insert.
template <class Key, class Value>
class Hashed : public Collection<boost::unordered_flat_map<Key, Value, Hash>, false> {
 public:
  template <class Predicate>
  void removeIf(Predicate predicate) {
    this->version_ +=
        boost::unordered::erase_if(this->entries_, [&](const auto& entry) { return predicate(entry.first); });
  }
  void reserve(size_t count) { this->entries_.reserve(count); }
};

/// A hash map whose entries lie in one array, in the order in which they came, with a hashed index of positions
/// beside it. Walks and the destructor go in that order, so a map of many keys that own memory of their own gives it
/// back in about the order it was taken, not scattered over the heap in the order of the hashes: at 100,000 rules, that
/// halves the cost of tearing a policy down. A removal moves the last entry into the gap, so it invalidates the
/// iterators and pointers to that entry as well as to the one removed. Like that of the standard containers, its
/// interface is the one Collection needs.
template <class Key, class Value>
class ArrivalMap {
  static_assert(!std::is_convertible_v<Key, uint32_t>, "a key must not pass for a position");

 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using Array = std::vector<value_type>;
  using iterator = typename Array::iterator;
  using const_iterator = typename Array::const_iterator;

  ArrivalMap() : entries_(std::make_unique<Array>()), index_(0, Lookup{entries_.get()}, Lookup{entries_.get()}) {}
  ArrivalMap(const ArrivalMap&) = delete;
  ArrivalMap& operator=(const ArrivalMap&) = delete;

  size_t size() const { return entries_->size(); }
  bool empty() const { return entries_->empty(); }
  iterator begin() { return entries_->begin(); }
  iterator end() { return entries_->end(); }
  const_iterator begin() const { return entries_->begin(); }
  const_iterator end() const { return entries_->end(); }

  iterator find(const Key& key) { return at(index_.find(key)); }
  const_iterator find(const Key& key) const { return at(index_.find(key)); }

  /// The hint is there for Collection, which gives one to every container; the end is the only place to add. As with
  /// the standard maps, the value is taken only if the key is new.
  template <class V>
  iterator try_emplace(const_iterator /*hint*/, const Key& key, V&& value) {
    if (const auto present = index_.find(key); present != index_.end()) return at(present);
    entries_->emplace_back(key, std::forward<V>(value));
    try {
      index_.insert(lastPosition());
    } catch (...) {
      entries_->pop_back();
      throw;
    }
    return std::prev(end());
  }

  void erase(const_iterator position) {
    const auto gap = static_cast<uint32_t>(position - begin());
    const uint32_t last = lastPosition();
    index_.erase(gap);
    if (gap != last) {
      index_.erase(last);
      (*entries_)[gap] = std::move(entries_->back());
    }
    entries_->pop_back();
    if (gap != last) index_.insert(gap);
  }

  /// Keeps the order of those that stay, and returns how many went.
  template <class Predicate>
  size_t removeIf(Predicate predicate) {
    const size_t removed = std::erase_if(*entries_, [&](const value_type& entry) { return predicate(entry.first); });
    if (removed == 0) return 0;
    index_.clear();
    for (uint32_t position = 0; position < size(); ++position) index_.insert(position);
    return removed;
  }

  void reserve(size_t count) {
    entries_->reserve(count);
    index_.reserve(count);
  }

  /// The index looks its entries up through the array, so the two go together.
  void swap(ArrivalMap& other) noexcept {
    entries_.swap(other.entries_);
    index_.swap(other.index_);
  }

 private:
  /// Hashes and compares positions by the keys there, and keys with positions.
  struct Lookup {
    using is_transparent = void;

    size_t operator()(uint32_t position) const { return Hash()((*entries)[position].first); }
    size_t operator()(const Key& key) const { return Hash()(key); }
    bool operator()(uint32_t a, uint32_t b) const { return a == b; }
    bool operator()(const Key& key, uint32_t position) const { return (*entries)[position].first == key; }
    bool operator()(uint32_t position, const Key& key) const { return (*entries)[position].first == key; }

    const Array* entries;
  };
  using Index = boost::unordered_flat_set<uint32_t, Lookup, Lookup>;

  uint32_t lastPosition() const { return static_cast<uint32_t>(size() - 1); }
  iterator at(typename Index::const_iterator found) {
    return found == index_.end() ? end() : begin() + static_cast<std::ptrdiff_t>(*found);
  }
  const_iterator at(typename Index::const_iterator found) const {
    return found == index_.end() ? end() : begin() + static_cast<std::ptrdiff_t>(*found);
  }

  std::unique_ptr<Array> entries_;
  Index index_;
};

/// A large, silent index like Hashed, over an ArrivalMap: walks go in the order of arrival, and the entries are
/// destroyed in it.
template <class Key, class Value>
class ArrivalHashed : public Collection<ArrivalMap<Key, Value>, false> {
 public:
  template <class Predicate>
  void removeIf(Predicate predicate) {
    this->version_ += this->entries_.removeIf(std::move(predicate));
  }
  void reserve(size_t count) { this->entries_.reserve(count); }
};

/// First in, first out. Elements are numbered from 1, across empty periods and modulo 2^32; the number is the key that
/// a change carries. What is absent reads as the default value.
template <class T, bool publishes>
class Queue : public Publisher<publishes> {
 public:
  using Change = EntryChange<uint32_t, T>;

  size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }
  bool contains(uint32_t number) const { return number - frontNumber_ < size(); }
  T valueOrDefault(uint32_t number) const { return contains(number) ? elements_[number - frontNumber_] : T(); }
  T front() const { return empty() ? T() : elements_.front(); }
  T back() const { return empty() ? T() : elements_.back(); }
  /// From front to back, for a loop during which the queue does not change.
  const std::deque<T>& entries() const { return elements_; }

  void push(const Node& entity, T element) {
    elements_.push_back(std::move(element));
    announce(entity, frontNumber_ + static_cast<uint32_t>(size() - 1), nullptr);
  }

  T pop(const Node& entity) {
    if (empty()) return T();
    T element = std::move(elements_.front());
    elements_.pop_front();
    announce(entity, frontNumber_++, &element);
    return element;
  }

  void clear(const Node& entity) {
    const Ptr<const Node> keepAlive(&entity);
    while (!empty()) pop(entity);
    elements_.shrink_to_fit();
  }

 private:
  void announce(const Node& entity, uint32_t number, const T* old) const {
    const Change change{number, old};
    this->publish(entity, &change);
  }

  std::deque<T> elements_;
  uint32_t frontNumber_ = 1;
};

}  // namespace Selto
