// The soak's software switch: the simulator's, noting what each commit is given to bind.

#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/Hardware.h"

namespace Soak {

/// Binds at each commit, as the simulator does, the interfaces that the policy's data lists for the option, and notes
/// them, so that a commit that fails is known to leave those bindings, and no others, as they were.
class SoakHardware : public Sim::Hardware {
 public:
  using Sim::Hardware::Hardware;

  String commitPolicy(const PolicyPtr& policy, MatchOption option) override;

  /// The bindings that each commit carried, named as an interface's own change names them, "web ipv4 Ethernet1" or "web
  /// ipv4 Ethernet1 of Port-Channel1", under the commit's place in `calls().all()`.
  const std::map<size_t, std::vector<std::string>>& carried() const { return carried_; }
  /// Each batch that the agent closed, in order: its place in `calls().all()` and the id that the agent announced. The
  /// calls before that place and after the batch closed before it are that batch's.
  const std::vector<std::pair<size_t, uint64_t>>& batchesClosed() const { return batchesClosed_; }

 private:
  std::map<size_t, std::vector<std::string>> carried_;
  std::vector<std::pair<size_t, uint64_t>> batchesClosed_;
  Selto::Watch batchClosedWatch_ = Selto::subscribe(
      this, endBatchOperationField, [this] { batchesClosed_.emplace_back(calls().all().size(), endBatchOperation()); });
};

}  // namespace Soak
