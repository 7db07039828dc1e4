#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/net/IntfId.h"
#include "varediz/dataflow/engine/KeyedOutput.h"

namespace PolicyMap::Dataflow {

/// Who wants which value on which interface, in one collection that several converters write.
template <class Value>
class Claims {
 public:
  /// The one record of a collection. It lasts while anyone holds it, and they must also keep the collection alive.
  static std::shared_ptr<Claims> of(const void* collection) {
    std::weak_ptr<Claims>& filed = all()[collection];
    std::shared_ptr<Claims> claims = filed.lock();
    if (!claims) filed = claims = std::make_shared<Claims>(collection);
    return claims;
  }

  explicit Claims(const void* collection) : collection_(collection) {}
  Claims(const Claims&) = delete;
  ~Claims() { all().erase(collection_); }

  /// The value of the most recent claim on an interface.
  std::optional<Value> latest(Ovnet::IntfId intf) const {
    const auto claims = byIntf_.find(intf);
    return claims == byIntf_.end() ? std::nullopt : std::optional(claims->second.back().value);
  }

  void claim(Ovnet::IntfId intf, const Output& claimant, const Value& value) {
    withdraw(intf, claimant);
    byIntf_[intf].push_back({&claimant, value});
  }

  void withdraw(Ovnet::IntfId intf, const Output& claimant) {
    const auto claims = byIntf_.find(intf);
    if (claims == byIntf_.end()) return;
    std::erase_if(claims->second, [&](const Claim& claim) { return claim.claimant == &claimant; });
    if (claims->second.empty()) byIntf_.erase(claims);
  }

 private:
  struct Claim {
    const Output* claimant;
    Value value;
  };

  // Never destroyed, for the sake of converters that static objects hold.
  static auto& all() {
    static auto& records = *new std::map<const void*, std::weak_ptr<Claims>>;
    return records;
  }

  const void* const collection_;
  std::map<Ovnet::IntfId, std::vector<Claim>> byIntf_;
};

/// An output by interface that every policy's converter writes. A member stays while any live converter wants it.
template <class Value>
class ClaimedOutput final : public KeyedOutput<Ovnet::IntfId> {
 public:
  using Collection = Selto::Ordered<Ovnet::IntfId, Value, true>;
  using Store = std::function<void(Ovnet::IntfId, const Value&)>;
  using Erase = std::function<void(Ovnet::IntfId)>;

  /// `path` names a member in traces. `store` and `erase` must hold the collection's entity.
  ClaimedOutput(Converter& converter, std::string_view name, Names streams, std::string_view path,
                const Collection& collection, Store store, Erase erase)
      : KeyedOutput(converter, name, std::move(streams), &collection, erase),
        path_(path),
        store_(std::move(store)),
        erase_(std::move(erase)),
        claims_(Claims<Value>::of(&collection)) {}

  /// Drops the claims, and writes nothing.
  ~ClaimedOutput() override {
    for (const Ovnet::IntfId intf : claimed_) claims_->withdraw(intf, *this);
  }

  /// Makes this converter's claim, or without a value withdraws it.
  void write(Ovnet::IntfId intf, const std::optional<Value>& value) {
    markSeen(intf);
    if (value) {
      DATAFLOW_TRACE(7, "into( {} ): inserting k1={}, value={}", path_, intf, *value);
      if constexpr (requires { value->intfId; }) checkIntoKey(path_, value->intfId, intf);
      claimed_.insert(intf);
      claims_->claim(intf, *this, *value);
    } else {
      DATAFLOW_TRACE(7, "into( {} ): deleting k1={}", path_, intf);
      claimed_.erase(intf);
      claims_->withdraw(intf, *this);
    }
    const std::optional<Value> latest = claims_->latest(intf);
    latest ? store_(intf, *latest) : erase_(intf);
  }

 private:
  bool spares(const Ovnet::IntfId& intf) const override { return claims_->latest(intf).has_value(); }

  const std::string_view path_;
  const Store store_;
  const Erase erase_;
  const std::shared_ptr<Claims<Value>> claims_;
  std::set<Ovnet::IntfId> claimed_;
};

}  // namespace PolicyMap::Dataflow
