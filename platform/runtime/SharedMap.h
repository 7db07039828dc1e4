#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/Entity.h"

// The maps of shared-memory tables, which other processes write while this one reads them.
//
// A lookup in such a map may meet an entry that is torn: left half written by a writer that died, or damaged. The
// lookup then raises Selto::CorruptionDetectedException. The reader hands the error's message back to the map through
// `doCorruptionDetected`, so that the table can log the entry and have it mended, and goes on as the reader's contract
// says. In this platform layer the tables are plain maps of this process, which never tear; `failNextLookup` makes one
// lookup raise, so that tests can show what a reader does then.
//
//   class FecTable : public Selto::Node {
//    public:
//     KRELT_MAP(fec, 258, Krelt::Fib::FecId, Fec);
//   };
//
// Only lookups raise: `x(key)`, `xGet`, `xHas` and `x().find`. Walks, writes and removals never do.

namespace Selto {

/// Raised by a lookup in a map of a shared-memory table that found the entry torn. `what()` says how.
class CorruptionDetectedException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace Selto

namespace Krelt {

/// What every map of a shared-memory table offers its readers besides its entries.
class KreltMapBase {
 public:
  /// Told by a reader whose lookup raised Selto::CorruptionDetectedException, with the error's message. A reader that
  /// only reads the table may tell it, so this is const.
  void doCorruptionDetected(const std::string& message) const { detected_.push_back(message); }
  /// What readers have told, oldest first.
  const std::vector<std::string>& corruptionsDetected() const { return detected_; }

 private:
  mutable std::vector<std::string> detected_;
};

/// A map of the runtime's collections `Entries`, whose lookups can be made to raise as those of a torn entry do.
template <class Entries>
class KreltMap : public Entries, public KreltMapBase {
 public:
  using Key = typename Entries::Key;
  using Value = typename Entries::Value;

  /// For tests: the next lookup of `key`, and only that one, raises Selto::CorruptionDetectedException with `message`,
  /// whether or not the key has an entry. Like a torn entry, it comes from outside, so it may be set on a map that the
  /// test sees as const.
  void failNextLookup(const Key& key, std::string message) const { torn_.insert_or_assign(key, std::move(message)); }

  bool contains(const Key& key) const {
    raiseIfTorn(key);
    return Entries::contains(key);
  }
  const Value* find(const Key& key) const {
    raiseIfTorn(key);
    return Entries::find(key);
  }
  Value valueOrDefault(const Key& key) const {
    raiseIfTorn(key);
    return Entries::valueOrDefault(key);
  }
  std::optional<Value> get(const Key& key) const {
    raiseIfTorn(key);
    return Entries::get(key);
  }

 private:
  void raiseIfTorn(const Key& key) const {
    if (torn_.empty()) return;
    auto torn = torn_.extract(key);
    if (torn) throw Selto::CorruptionDetectedException(std::move(torn.mapped()));
  }

  mutable std::map<Key, std::string> torn_;
};

}  // namespace Krelt

/// An ordered map of a shared-memory table, with the accessors of SELTO_MAP.
#define KRELT_MAP(name, fieldId, Key, Type) \
  KRELT_MAP_(name, fieldId, Key, Type, ::Selto::Ordered<Key, Type, (fieldId) != ::Selto::silent>)

/// A silent, hashed map of a shared-memory table, for many entries, with the accessors of SELTO_MAP.
#define KRELT_HASHED_MAP(name, Key, Type) KRELT_MAP_(name, ::Selto::silent, Key, Type, ::Selto::Hashed<Key, Type>)

#define KRELT_MAP_(name, fieldId, Key, Type, ...)                   \
  SELTO_STORAGE_(name, fieldId, (), ::Krelt::KreltMap<__VA_ARGS__>) \
  SELTO_COLLECTION_(name, Key)                                      \
  SELTO_MAP_READERS_(name, Key, Type)                               \
  SELTO_MAP_SETTER_(name##Is, name, Key, Type)                      \
  SELTO_MAP_REMOVERS_(name, Key, Type)
