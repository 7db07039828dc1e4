#pragma once

#include <functional>
#include <optional>
#include <set>
#include <tuple>

#include "varediz/dataflow/engine/Output.h"
#include "varediz/dataflow/engine/Pipeline.h"

namespace PolicyMap::Dataflow {

/// A reconciled output whose entries lie under a path of `Keys`.
///
/// The pipelines mark each path that they write or delete. The deletion walk, which is given as a function, is put
/// together from `descend` for each enclosing level and `sweep` for the last. Those keep a bookmark, so that the
/// function is simply called again after a yield. Like it, they return false when they have yielded.
template <class... Keys>
class KeyedOutput : public ReconciledOutput {
 public:
  using Walk = std::function<bool()>;

  KeyedOutput(Converter& converter, std::string_view name, Names streams, bool reconciling, Walk walk)
      : ReconciledOutput(converter, name, std::move(streams), reconciling), walk_(std::move(walk)) {}

  /// A single collection, which may be null. It is reconciled if it has members now. `erase` takes a key.
  template <class Collection, class Erase>
  KeyedOutput(Converter& converter, std::string_view name, Names streams, const Collection* collection, Erase erase)
      : KeyedOutput(converter, name, std::move(streams), collection && !collection->empty(), [=, this] {
          if (!sweep(*collection, erase)) return false;
          traceDone();
          return true;
        }) {}

  void markSeen(const Keys&... keys) {
    if (reconciling()) seen_.emplace(keys...);
  }

  /// Calls `visit` on the members at one level of the path.
  template <size_t level, class Collection, class Visit>
  bool descend(const Collection& collection, Visit visit) {
    auto& position = std::get<level>(bookmark_);
    for (const auto& member : position ? collection.from(*position) : collection.begin()) {
      if (const auto& key = keyOf<Collection>(member); !position || *position != key) {
        position = key;
        clearBelow<level>();
      }
      if (shouldYield() || !visit(member)) return false;
    }
    position.reset();
    return true;
  }

  /// Erases the members of the last level that are not wanted.
  template <class Collection, class Erase>
  bool sweep(const Collection& collection, const Erase& erase) {
    return descend<sizeof...(Keys) - 1>(collection, [&](const auto& member) {
      const bool stale = !seen_.contains(bookmark_) && !spares(keyOf<Collection>(member));
      if (stale) erase(keyOf<Collection>(member));
      countEntry(stale);
      return true;
    });
  }

  /// Ends the visit of an enclosing entry, and erases it if its `members` are gone.
  template <class Collection, class Erase>
  bool prune(const Collection& members, Erase erase) {
    const bool emptied = members.empty();
    if (emptied) erase();
    countEntry(emptied);
    return true;
  }

 protected:
  void forgetSeen() override { seen_.clear(); }

 private:
  using Path = std::tuple<std::optional<Keys>...>;
  using LastKey = std::tuple_element_t<sizeof...(Keys) - 1, std::tuple<Keys...>>;

  /// Whether a member stays although this converter has not touched it.
  virtual bool spares(const LastKey& /*key*/) const { return false; }
  bool walk() override { return walk_(); }

  template <size_t level>
  void clearBelow() {
    if constexpr (level + 1 < sizeof...(Keys)) {
      std::get<level + 1>(bookmark_).reset();
      clearBelow<level + 1>();
    }
  }

  const Walk walk_;
  std::set<Path> seen_;
  Path bookmark_;
};

/// One collection in each of many entities. It is always reconciled, but only in the entities that have been written.
template <class Entity, class Key>
class PerEntityOutput final : public KeyedOutput<Selto::Ptr<Entity>, Key> {
  using Base = KeyedOutput<Selto::Ptr<Entity>, Key>;

 public:
  /// `erase` takes the entity and a key.
  template <class Field, class Erase>
  PerEntityOutput(Converter& converter, std::string_view name, Names streams, Field, Erase erase)
      : Base(converter, name, std::move(streams), true, [this, erase] {
          return this->template descend<0>(written_, [&](const Selto::Ptr<Entity>& entity) {
            if (!this->sweep(Field::of(*entity), [&](const Key& key) { erase(*entity, key); })) return false;
            this->traceDone();
            return true;
          });
        }) {}

  void markSeen(const Selto::Ptr<Entity>& entity, const Key& key) {
    if (this->reconciling()) written_.set(this->converter(), entity, {});
    Base::markSeen(entity, key);
  }

 private:
  void forgetSeen() override {
    Base::forgetSeen();
    written_.clear(this->converter());
  }

  Selto::Ordered<Selto::Ptr<Entity>, Selto::Present, false> written_;
};

}  // namespace PolicyMap::Dataflow
