#pragma once

#include <optional>
#include <utility>

#include "platform/runtime/SharedMap.h"

namespace PolicyMap {

/// An entry looked up in a map of a shared-memory table: none when the map has no entry for the key, and none when
/// the entry was torn.
///
/// A torn entry costs no more than an absent one would: a presence test answers false, and a read of its value gets
/// the map's default entry. So a reader goes on with what it has, and takes the writer's next complete entry as it
/// comes. A reader for whom a missing entry breaks an invariant tells the two cases apart by `torn()`.
template <class Value>
class SharedEntry : public std::optional<Value> {
 public:
  SharedEntry(std::optional<Value> entry) : std::optional<Value>(std::move(entry)) {}
  static SharedEntry tornEntry() {
    SharedEntry entry(std::nullopt);
    entry.torn_ = true;
    return entry;
  }

  /// The entry, or the map's default entry.
  Value valueOrDefault() const { return this->value_or(Value()); }
  bool torn() const { return torn_; }

 private:
  bool torn_ = false;
};

/// Looks `key` up in `map`. If the map finds the entry torn, it hears of it through its `doCorruptionDetected`, with
/// the message of the error it raised, and the entry reads as absent.
template <class Map>
SharedEntry<typename Map::Value> sharedEntry(const Map& map, const typename Map::Key& key) {
  try {
    return map.get(key);
  } catch (const Selto::CorruptionDetectedException& error) {
    map.doCorruptionDetected(error.what());
    return SharedEntry<typename Map::Value>::tornEntry();
  }
}

}  // namespace PolicyMap
