#pragma once

#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runtime/Entity.h"
#include "platform/runtime/Signal.h"

namespace Vek {

/// The base of every state machine: a node that watches attributes.
///
///   udfWatch_ = watch(udfConfig, Classification::UdfConfig::udfField, &UdfChangeNotifierSm::handleUdf);
///
/// A reactor listens from its construction on. It stops while it is switched off or a zombie, and for good once its
/// destruction has begun. What it misses is not replayed. It is kept alive while one of its handlers runs.
class Reactor : public Selto::Node {
 public:
  /// A member that follows its reactor's two switches, such as a timer.
  class Follower {
   public:
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

   protected:
    explicit Follower(Reactor& owner);
    ~Follower();
    Reactor& owner() const { return owner_; }

   private:
    friend class Reactor;
    virtual void followActive(bool active) = 0;
    virtual void followZombie(bool zombie) = 0;

    Reactor& owner_;
  };

  /// The active mark. It starts clear and the creator sets it; only clearing it after that switches the reactor off.
  bool hasNotificationActive() const { return active_; }
  void hasNotificationActiveIs(bool active);

  /// The zombie mark, which says that the reactor is being retired.
  bool zombie() const { return zombie_; }
  virtual void vekDoZombieReactors(bool zombie);

  bool listening() const { return !switchedOff_ && !zombie_ && !beingDestroyed(); }

 protected:
  /// Keep the result in a member. `entity` is any kind of pointer, and may be null. `handler` is a member function of
  /// this reactor or any other callable; Selto::ValueChange and Selto::EntryChange say what it may take.
  template <class EntityPointer, class Field, class Handler>
  Selto::Watch watch(const EntityPointer& entity, Field field, Handler handler) {
    return Selto::subscribeFor(this, entity, field, std::move(handler));
  }
  template <class EntityPointer, class Field, class Function, class Self>
  Selto::Watch watch(const EntityPointer& entity, Field field, Function Self::*handler) {
    return Selto::subscribeFor(this, entity, field, handler, static_cast<Self*>(this));
  }

  /// Called when the active mark changes, with the zombie mark set. Override it to pass the switch on to owned state
  /// machines; watches, timers and nested reactors follow by themselves.
  virtual void handleNotificationSwitch(bool /*active*/) {}

 private:
  std::vector<Follower*> followers_;
  bool active_ = false;
  bool switchedOff_ = false;
  bool zombie_ = false;
};

/// Constructs a reactor and sets its active mark: the body of every `...SmIs` creator.
template <class T, class... Args>
Selto::Ptr<T> makeActive(Args&&... arguments) {
  auto reactor = Selto::make<T>(std::forward<Args>(arguments)...);
  reactor->hasNotificationActiveIs(true);
  return reactor;
}

/// One small reactor for each entry of a watched collection, as a member of the reactor that owns them.
///
/// They follow the owner's switches. One that is removed or replaced hears nothing more, even if something still holds
/// it, so its pointer back to the owner can be plain.
template <class Key, class Nested>
class NestedReactors final : private Reactor::Follower {
 public:
  explicit NestedReactors(Reactor& owner) : Follower(owner) {}
  ~NestedReactors() { followZombie(true); }

  Selto::Ptr<Nested> find(const Key& key) const { return reactors_.valueOrDefault(key); }
  bool contains(const Key& key) const { return reactors_.contains(key); }
  size_t size() const { return reactors_.size(); }
  bool empty() const { return reactors_.empty(); }
  /// A walk over (key, reactor) pairs that survives changes.
  auto begin() const { return reactors_.begin(); }
  auto end() const { return reactors_.end(); }

  /// Files `Nested(arguments...)` under `key`, in place of any other.
  template <class... Args>
  Selto::Ptr<Nested> emplace(const Key& key, Args&&... arguments) {
    const auto created = makeActive<Nested>(std::forward<Args>(arguments)...);
    if (const auto replaced = find(key)) retire(replaced);
    reactors_.set(owner(), key, created);
    return created;
  }

  /// Returns the reactor that was there, if any.
  Selto::Ptr<Nested> erase(const Key& key) {
    const auto erased = reactors_.take(owner(), key);
    if (erased) retire(erased);
    return erased;
  }

  void clear() { reactors_.clear(owner(), retire); }

 private:
  static void retire(const Selto::Ptr<Nested>& reactor) {
    reactor->vekDoZombieReactors(true);
    reactor->hasNotificationActiveIs(false);
  }
  void followActive(bool active) override {
    for (const auto& [key, reactor] : reactors_) reactor->hasNotificationActiveIs(active);
  }
  void followZombie(bool zombie) override {
    for (const auto& [key, reactor] : reactors_) reactor->vekDoZombieReactors(zombie);
  }

  Selto::Ordered<Key, Selto::Ptr<Nested>, false> reactors_;
};

}  // namespace Vek
