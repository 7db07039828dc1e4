/*
 * Turns changes in the owner's input collections into calls of the owner's `handle` methods.
 * `createEntryWatchers` makes a `CollectionSm` for each input present, and that keeps one
 * `NestedSm` per key, which watches the entity's fields and reports them. Data flows one way: the
 * watchers keep no result, and mostly pass just a name or interface, so the owner reads the state
 * itself. Entries already present are reported while the watchers are being built, so the owner
 * must be ready for these calls before it asks for the list.
 */
#include "varediz/servicepolicy/EntryWatchers.h"

#include "platform/schema/Acl.h"
#include "platform/schema/Ip.h"
#include "platform/schema/Lag.h"
#include "varediz/servicepolicy/ServicePolicySm.h"

namespace PolicyMap {

namespace {

/// Watches one entry of an input.
template <class Entity>
class NestedSm : public Vek::Reactor {
 public:
  explicit NestedSm(ServicePolicySm& owner) : owner_(owner) {}

  void notifierIs(const Selto::Ptr<const Entity>& entity) {
    if (entity == notifier_) return;
    // The old entity is kept only while `handleNotifier` runs, so that a watcher can compare the
    // two. For the first entity it is null, which makes `replaced` false.
    previous_ = std::exchange(notifier_, entity);
    handleNotifier(previous_ != nullptr);
    previous_ = nullptr;
  }

  void vekDoZombieReactors(bool retired) override {
    // Only a change of state counts, so passing the same switch twice reports once. Leaving the
    // state runs `handleRetirement` just as entering it does.
    if (retired == zombie()) return;
    Reactor::vekDoZombieReactors(retired);
    handleRetirement();
  }

 protected:
  /// `replaced` is false for the entry's first entity.
  virtual void handleNotifier(bool replaced) = 0;
  virtual void handleRetirement() = 0;

  ServicePolicySm& owner_;
  // Not null once the first entity has come, since `CollectionSm` passes on only entries that it
  // finds. The reports rely on this and dereference it unchecked.
  Selto::Ptr<const Entity> notifier_;
  /// The entity that `notifier_` replaces, while that is handled.
  Selto::Ptr<const Entity> previous_;
  Selto::Watch watch_;
};

class NestedSm_ClassMap final : public NestedSm<ClassMapConfig> {
 public:
  using NestedSm::NestedSm;

 private:
  void handleNotifier(bool) override {
    watch_ = watch(notifier_, ClassMapConfig::currCfgField, &NestedSm_ClassMap::report);
    report();
  }
  void handleRetirement() override { report(); }
  // The same call serves for a new, a changed and a retired class map, so the owner cannot tell
  // from it which one happened.
  void report() { owner_.handleClass(notifier_->name()); }
};

// The type is fixed at compile time and passed along with the name, since each type has a
// collection of its own and the name does not say which one it came from.
template <Acl::AclType type>
class NestedSm_Acl final : public NestedSm<Acl::AclConfig> {
 public:
  using NestedSm::NestedSm;

 private:
  void handleNotifier(bool) override {
    watch_ = watch(notifier_, Acl::AclConfig::currCfgField, &NestedSm_Acl::report);
    report();
  }
  void handleRetirement() override { report(); }
  void report() { owner_.handleAcl(notifier_->name(), type); }
};

class NestedSm_IntfLagConfig final : public NestedSm<Lag::EthPhyIntfLagConfig> {
 public:
  using NestedSm::NestedSm;

 private:
  void handleNotifier(bool) override {
    watch_ = watch(notifier_, Lag::EthPhyIntfLagConfig::lagField, &NestedSm_IntfLagConfig::report);
    report();
  }
  // Reports no LAG whatever the entity still says, which ends the membership for the owner.
  void handleRetirement() override { owner_.handleIntfLag(notifier_->intfId(), nullptr); }
  void report() { owner_.handleIntfLag(notifier_->intfId(), notifier_->lag()); }
};

/// What the four watchers of IP interfaces share. `hook` and `vrfHook` are the owner's operations that they call.
template <class Entity, class L3Part, auto hook, auto vrfHook>
class NestedIpSm : public NestedSm<Entity> {
 public:
  using NestedSm<Entity>::NestedSm;

 protected:
  void report() { (this->owner_.*hook)(this->notifier_->intfId(), false, false); }

  void l3PartIs(const Selto::Ptr<const L3Part>& l3Part) {
    // The exchange stores the new part before the comparison with the old one, so the return
    // leaves the existing watch in place. A part that becomes null is stored, but reports no VRF.
    if (l3Part == std::exchange(l3Part_, l3Part)) return;
    vrfWatch_ = this->watch(l3Part_, L3Part::vrfField, &NestedIpSm::reportVrf);
    if (l3Part_) reportVrf();
  }

  /// The layer-3 part of an entity that replaced the watched one is followed from then on. The interface's VRF is read
  /// from the entity that stands, so a replacement that brings another VRF is reported as that VRF's change.
  void l3PartReplacedBy(const Selto::Ptr<const L3Part>& l3Part) {
    const auto vrfOf = [](const Selto::Ptr<const L3Part>& part) { return part ? part->vrf() : L3::VrfName(); };
    // Must come before the exchange below, which overwrites the old part. A missing part counts as
    // the default `VrfName`: going from a part in VRF "red" to none is reported, while going to
    // another part in "red" only moves the watch.
    const bool vrfChanged = vrfOf(l3Part) != vrfOf(l3Part_);
    if (l3Part != std::exchange(l3Part_, l3Part))
      vrfWatch_ = this->watch(l3Part_, L3Part::vrfField, &NestedIpSm::reportVrf);
    if (vrfChanged) reportVrf();
  }

 private:
  // The last argument is true only here, and tells the owner that the interface is retired rather
  // than changed. The VRF operation is not called.
  void handleRetirement() override { (this->owner_.*hook)(this->notifier_->intfId(), false, true); }
  void reportVrf() { (this->owner_.*vrfHook)(this->notifier_->intfId(), false); }

  Selto::Ptr<const L3Part> l3Part_;
  Selto::Watch vrfWatch_;
};

class NestedSm_IpIntfStatus final
    : public NestedIpSm<Ip::IpIntfStatus, L3::Intf::Status, &ServicePolicySm::handleIpIntfStatus,
                        &ServicePolicySm::handleVrfStatus> {
 public:
  using NestedIpSm::NestedIpSm;

 private:
  void handleNotifier(bool replaced) override {
    watch_ = watch(notifier_, Ip::IpIntfStatus::activeAddrWithMaskField, [this] { report(); });
    forwardingWatch_ = watch(notifier_, Ip::IpIntfStatus::addresslessForwardingField, [this] { report(); });
    report();
    // A replacement counts as a change of both attributes.
    if (!replaced) return l3PartIs(notifier_->l3Status());
    report();
    l3PartReplacedBy(notifier_->l3Status());
  }

  Selto::Watch forwardingWatch_;
};

class NestedSm_Ip6IntfStatus final
    : public NestedIpSm<Ip6::IntfStatus, L3::Intf::Status, &ServicePolicySm::handleIpv6IntfStatus,
                        &ServicePolicySm::handleVrfStatus> {
 public:
  using NestedIpSm::NestedIpSm;

 private:
  void handleNotifier(bool replaced) override {
    watch_ = watch(notifier_, Ip6::IntfStatus::addrField, [this] { report(); });
    if (replaced) {
      // Other addresses may make the interface routed or not, as a change of them would.
      if (previous_->addr().keys() != notifier_->addr().keys()) report();
      return l3PartReplacedBy(notifier_->l3Status());
    }
    report();
    l3PartIs(notifier_->l3Status());
  }
};

class NestedSm_IpIntfConfig final
    : public NestedIpSm<Ip::IpIntfConfig, L3::Intf::Config, &ServicePolicySm::handleIpIntfConfig,
                        &ServicePolicySm::handleVrfConfig> {
 public:
  using NestedIpSm::NestedIpSm;

 private:
  void handleNotifier(bool) override {
    watch_ = watch(notifier_, Ip::IpIntfConfig::addrWithMaskField, [this] { report(); });
    // The entity can be given another layer-3 part while it stays the same itself, so the field is
    // watched too, and `l3PartIs` moves the VRF watch to the new part.
    l3ConfigWatch_ = watch(notifier_, Ip::IpIntfConfig::l3ConfigField, [this] { l3PartIs(notifier_->l3Config()); });
    report();
    l3PartIs(notifier_->l3Config());
  }

  Selto::Watch l3ConfigWatch_;
};

class NestedSm_Ip6IntfConfig final
    : public NestedIpSm<Ip6::IntfConfig, L3::Intf::Config, &ServicePolicySm::handleIpv6IntfConfig,
                        &ServicePolicySm::handleVrfConfig> {
 public:
  using NestedIpSm::NestedIpSm;

 private:
  void handleNotifier(bool replaced) override {
    watch_ = watch(notifier_, Ip6::IntfConfig::addrField, [this] { report(); });
    l3ConfigWatch_ = watch(notifier_, Ip6::IntfConfig::l3ConfigField, [this] { l3PartIs(notifier_->l3Config()); });
    if (!replaced) report();
    // Compares parts, not VRF names: a replacement that brings another part reports the VRF even
    // where its name is the same.
    l3PartIs(notifier_->l3Config());
  }

  Selto::Watch l3ConfigWatch_;
};

/// Keeps one Nested for each entry of an input's collection.
template <class Nested, class Entries>
class CollectionSm final : public Vek::Reactor {
 public:
  template <class InputPointer, class Field>
  CollectionSm(ServicePolicySm& owner, const InputPointer& input, Field field)
      : owner_(owner), entries_(Field::of(*input)), entriesWatch_(watch(input, field, &CollectionSm::handleEntry)) {
    // The watch tells only of later changes, so the entries present now are handled here by the
    // same path.
    for (const auto& [key, entity] : entries_) handleEntry(key);
  }

 private:
  using Key = typename Entries::Key;

  // Called alike for an entry that comes, is replaced or goes; the lookup tells which. A known key
  // keeps its Nested, so a new entity under it arrives there as a replacement and can be compared
  // with the old one.
  void handleEntry(const Key& key) {
    if (const auto entity = entries_.valueOrDefault(key)) {
      (nested_.contains(key) ? nested_.find(key) : nested_.emplace(key, owner_))->notifierIs(entity);
    } else {
      nested_.erase(key);
    }
  }

  ServicePolicySm& owner_;
  // Refers into the input instead of copying it, so `handleEntry` sees the collection as it
  // stands. The input must outlive this reactor.
  const Entries& entries_;
  Vek::NestedReactors<Key, Nested> nested_{*this};
  // Declared after `nested_`, so it is set up once the map exists and is destroyed before it.
  Selto::Watch entriesWatch_;
};

class WatcherList {
 public:
  explicit WatcherList(ServicePolicySm& owner) : owner_(owner) {}

  /// Passes over a null input.
  template <class Nested, class InputPointer, class Field>
  void add(const InputPointer& input, Field field) {
    using Entries = std::remove_cvref_t<decltype(Field::of(*input))>;
    // The `decltype` above does not evaluate `*input`, so a null input is not dereferenced before
    // this test. Creating the reactor already reports the input's entries.
    if (input) watchers_.push_back(Vek::makeActive<CollectionSm<Nested, Entries>>(owner_, input, field));
  }

  template <Acl::AclType type>
  void addAcls() {
    // Tested here because `config(type)` is called on it before `add` can test anything; `add`
    // then tests the type's own collection.
    if (owner_.aclConfig()) add<NestedSm_Acl<type>>(owner_.aclConfig()->config(type), Acl::AclTypeConfig::aclField);
  }

  // Moves the list out, so it is meant for one call, after the last `add`.
  std::vector<Selto::Ptr<Vek::Reactor>> take() { return std::move(watchers_); }

 private:
  ServicePolicySm& owner_;
  std::vector<Selto::Ptr<Vek::Reactor>> watchers_;
};

}  // namespace

std::vector<Selto::Ptr<Vek::Reactor>> createEntryWatchers(ServicePolicySm& owner) {
  // The order of the calls below is the order in which the owner first hears of its entries: class
  // maps and access lists before the interfaces, and LAG memberships last.
  WatcherList list(owner);
  list.add<NestedSm_ClassMap>(owner.classTypeConfig(), ClassMapTypeConfig::cmapField);
  list.addAcls<Acl::AclType::ipv4>();
  list.addAcls<Acl::AclType::ipv6>();
  list.addAcls<Acl::AclType::mac>();
  list.add<NestedSm_IpIntfStatus>(owner.ipStatus(), Ip::Status::ipIntfStatusField);
  list.add<NestedSm_IpIntfConfig>(owner.ipConfig(), Ip::Config::ipIntfConfigField);
  list.add<NestedSm_Ip6IntfStatus>(owner.ip6Status(), Ip6::Status::intfField);
  list.add<NestedSm_Ip6IntfConfig>(owner.ip6Config(), Ip6::Config::intfField);
  list.add<NestedSm_IntfLagConfig>(owner.lagConfig(), Lag::Input::Config::phyIntfField);
  return list.take();
}

}  // namespace PolicyMap
