#pragma once

#include <functional>
#include <limits>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "varediz/types/MatchOption.h"

namespace Sim {

/// The helper's operations. `completeBatch` is the hardware's own, in which it carries out the batches that are closed.
SELTO_ENUM(Operation, hwInit, validateDefaultActions, cacheFieldSets, cacheUdfs, maybeAddOldRules, createPolicy,
           recreatePolicy, initInPlaceUpdate, deletePolicy, addRule, tryAddRules, tryMoveRules,
           setAsyncAddRuleInProgress, commitPolicy, batchCommitPolicy, completeBatch, addIntfToPolicy,
           removeIntfFromPolicy, beginUpdateActions, updateAction, endUpdateActions, updateNexthopGroupMatch,
           getCountForRule, handlePendingOperationTimeout);

struct Call {
  Operation operation = Operation::hwInit;
  /// Empty for an operation that concerns no policy.
  Selto::String policy{};
  std::optional<PolicyMap::ClassMapMatchOption> option{};
  /// A rule as "class/list#0", a range as "0-2", a move as "0-2 -> 3-5", an interface, a class, a flag.
  Selto::String detail{};
  Selto::String error{};
  /// The VRF that an interface is added in or removed from. Not part of the printed form.
  Selto::String vrf{};

  /// "createPolicy web ipv4", "addRule web ipv4 http/servers#0", "commitPolicy web ipv6 failed: table full".
  Selto::String strDesc() const;

  SELTO_FIELDS(Call, operation, policy, option, detail, error, vrf);
};

/// "ipv4", "ipv6", "mac" or "mpls".
std::string_view shortName(PolicyMap::ClassMapMatchOption option);

/// Something that is to happen inside certain calls.
struct Fault {
  static constexpr size_t always = std::numeric_limits<size_t>::max();

  /// Empty for any policy.
  Selto::String policy{};
  Operation operation = Operation::commitPolicy;
  /// With this, the call fails and does nothing.
  Selto::String error{};
  /// Runs first.
  std::function<void()> effect;
  /// How many such calls to spare, and how many to strike after those.
  size_t after = 0;
  size_t times = 1;
};

/// The calls that the hardware has had, and the faults that lie in wait for those to come.
class CallLog {
 public:
  using Operations = std::set<Operation>;

  const std::vector<Call>& all() const { return calls_; }
  size_t count(Operation operation) const;

  /// The printed forms of the calls of these operations. With none given, those of all that change the tables: no
  /// preparations, brackets, progress notices or counter reads.
  std::vector<std::string> texts(const Operations& operations = {}) const;
  /// The same, and then forgets all calls.
  std::vector<std::string> take(const Operations& operations = {});
  void clear() { calls_.clear(); }

  void inject(Fault fault) { faults_.push_back(std::move(fault)); }
  void clearFaults() { faults_.clear(); }

  /// Records a call, and does its `work` unless a fault fails it. Returns its error.
  Selto::String perform(Call call, const std::function<Selto::String()>& work = {});
  /// Has each call shown to `observer` as it comes, before a fault can strike it, after those observers given before.
  void observe(std::function<void(const Call&)> observer) { observers_.push_back(std::move(observer)); }

 private:
  Selto::String strike(const Call& call);

  std::vector<Call> calls_;
  std::vector<std::function<void(const Call&)>> observers_;
  std::list<Fault> faults_;
};

}  // namespace Sim
