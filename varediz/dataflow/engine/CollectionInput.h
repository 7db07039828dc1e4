#pragma once

#include <functional>
#include <optional>
#include <type_traits>

#include "varediz/dataflow/engine/Input.h"
#include "varediz/dataflow/engine/Pipeline.h"

// The inputs that read a keyed collection member by member.

namespace PolicyMap::Dataflow {

template <class Entity, class Field>
using CollectionOf = std::remove_cvref_t<decltype(Field::of(std::declval<const Entity&>()))>;

/// The scan of a collection in the order of its keys. It resumes at a key, so the collection may change at any time.
template <class Collection>
class CollectionInput : public Input {
 public:
  using Key = typename Collection::Key;
  using Value = typename Collection::Value;

 protected:
  template <class Entity, class Field>
  CollectionInput(Converter& converter, std::string_view name, const Selto::Ptr<Entity>& entity, Field field)
      : Input(converter, name, entity), collection_(entity ? &Field::of(*entity) : nullptr) {
    watch_ = reactTo<const Key&, const Value*>(entity, field,
                                               [this](const Key& key, const Value* old) { handleKey(key, old); });
  }

  /// Requires an entity.
  const Collection& collection() const { return *collection_; }

 private:
  /// `old` is null for a new member, and in a scan.
  virtual void handleMember(const Key& key, const Value* old) = 0;
  /// Scans what lies under a member, and says whether that is complete.
  virtual bool scanBelow(const Key& /*key*/) { return true; }

  bool hasMembers() const override { return true; }

  void handleKey(const Key& key, const Value* old) {
    DATAFLOW_TRACE(8, "k: {}", key);
    handleMember(key, old);
  }

  void scanEntity() override {
    size_t count = 0;
    auto member = suspended() ? collection_->from(bookmark_) : collection_->begin();
    for (; member != collection_->end() && !retired(); ++member, ++count) {
      bookmark_ = keyOf<Collection>(*member);
      if (count > 0 && scan().shouldYield()) return suspend("", count, collection_->size());
      handleKey(bookmark_, nullptr);
      if (!scanBelow(bookmark_)) return suspend("child", count, collection_->size());
    }
    complete(Selto::format("scan complete. Processed {} children. ", count));
  }

  const Collection* const collection_;
  Key bookmark_{};
  Selto::Watch watch_;
};

/// Hands a pipeline each member's key with its old and its new value. A scan has no old values, and `doDeleteAll` no
/// new ones.
template <class Collection>
class MemberInput final : public CollectionInput<Collection> {
 public:
  using Key = typename Collection::Key;
  using Value = typename Collection::Value;
  using Pipeline = std::function<void(const Key&, const std::optional<Value>& old, const std::optional<Value>& now)>;

  template <class Entity, class Field>
  MemberInput(Converter& converter, std::string_view name, const Selto::Ptr<Entity>& entity, Field field,
              std::string_view attribute, Pipeline pipeline)
      : CollectionInput<Collection>(converter, name, entity, field),
        attribute_(attribute),
        pipeline_(std::move(pipeline)) {
    resynchronize();
  }

  void resynchronize() override {
    if (this->entity()) version_ = this->collection().version();
  }

 private:
  void handleMember(const Key& key, const Value* old) override {
    resynchronize();
    if (this->pipelinesRun()) pipeline_(key, old ? std::optional(*old) : std::nullopt, this->collection().get(key));
  }

  void emitDeletions() override {
    if (!this->entity() || !this->pipelinesRun()) return;
    const Collection& members = this->collection();
    VEK_ASSERT_MSG(version_ == members.version(),
                   "We missed notifications that happened to {} before the enclosing entity got deleted", attribute_);
    for (const auto& member : members) {
      const Key& key = keyOf<Collection>(member);
      pipeline_(key, members.get(key), std::nullopt);
    }
  }

  const std::string_view attribute_;
  const Pipeline pipeline_;
  uint64_t version_ = 0;
};

/// Keeps one child input for each entity of a collection. When an entity goes or is replaced, its child reports its
/// deletions and is removed.
template <class Collection>
class ChildrenInput final : public CollectionInput<Collection> {
 public:
  using Key = typename Collection::Key;
  using Value = typename Collection::Value;
  /// It may refuse an entity by returning null. A child that the key had before then stays.
  using MakeChild = std::function<Selto::Ptr<Input>(const Key&, const Value& entity)>;

  template <class Entity, class Field>
  ChildrenInput(Converter& converter, std::string_view name, const Selto::Ptr<Entity>& entity, Field field,
                MakeChild makeChild)
      : CollectionInput<Collection>(converter, name, entity, field), makeChild_(std::move(makeChild)) {}

  void resynchronize() override {
    for (const auto& [key, child] : children_) child->resynchronize();
  }

 private:
  void handleMember(const Key& key, const Value*) override {
    const Value entity = this->collection().valueOrDefault(key);
    if (!entity) return removeChild(key);
    if (const auto present = children_.valueOrDefault(key); present && entity == present->entity()) return;

    const Selto::Ptr<Input> child = makeChild_(key, entity);
    if (!child) return;
    child->attachAsChild(this->scan(), Selto::format("{}", key));
    removeChild(key);
    // Those deletions may have changed this key again, and then that change has been handled.
    if (children_.contains(key) || this->collection().valueOrDefault(key) != entity) return;
    children_.set(*this, key, child);
    child->doInputScan();
  }

  bool scanBelow(const Key& key) override {
    const Selto::Ptr<Input> child = children_.valueOrDefault(key);
    if (!child) return true;
    child->doInputScan();
    return child->inputScanComplete();
  }

  void emitDeletions() override {
    for (const auto& [key, child] : children_) removeChild(key);
  }

  void removeChild(const Key& key) {
    const Selto::Ptr<Input> child = children_.take(*this, key);
    if (!child) return;
    child->retire();
    child->doDeleteAll();
  }

  const MakeChild makeChild_;
  Selto::Ordered<Key, Selto::Ptr<Input>, false> children_;
};

/// `attribute` names the collection when a change of it turns out to have been missed.
template <class Entity, class Field>
Selto::Ptr<Input> memberInput(Converter& converter, std::string_view name, const Selto::Ptr<Entity>& entity,
                              Field field, std::string_view attribute,
                              typename MemberInput<CollectionOf<Entity, Field>>::Pipeline pipeline) {
  return Selto::make<MemberInput<CollectionOf<Entity, Field>>>(converter, name, entity, field, attribute,
                                                               std::move(pipeline));
}

template <class Entity, class Field>
Selto::Ptr<Input> childrenInput(Converter& converter, std::string_view name, const Selto::Ptr<Entity>& entity,
                                Field field, typename ChildrenInput<CollectionOf<Entity, Field>>::MakeChild makeChild) {
  return Selto::make<ChildrenInput<CollectionOf<Entity, Field>>>(converter, name, entity, field, std::move(makeChild));
}

}  // namespace PolicyMap::Dataflow
