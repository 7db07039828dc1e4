// The soak's software switch: the simulator's, noting what each commit is given to bind.

#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/Hardware.h"

namespace Soak {

/// Binds at each commit, as the simulator does, the interfaces that the policy's data lists for the option, and notes
/// them, so that a commit that fails is known to leave those bindings, and no others, as they were.
///
/// It also ends a run whose agent does not settle. Such an agent keeps the event loop busy, each pass calling the
/// hardware, and the run's own steps never come back: past `maxCallsPerStep` calls since the run's last step began, the
/// process aborts, and the death report names the seed. No check can fail it instead, as the loop never returns.
class SoakHardware : public Sim::Hardware {
 public:
  /// A step of a run (one change and what it lets the agent do, a heal, a touch of the failed policies) makes at most
  /// some hundreds of calls, rarely more than a thousand, and a fresh agent programming the whole configuration fewer:
  /// the bound lies far above, and a busy loop reaches it within a second or so.
  static constexpr size_t maxCallsPerStep = 100'000;

  explicit SoakHardware(Sim::Mode mode);

  String commitPolicy(const PolicyPtr& policy, MatchOption option) override;

  /// The run begins a step: the calls are counted from here.
  void stepBegins() { stepBegan_ = calls().all().size(); }

  /// The bindings that each commit carried, named as an interface's own change names them, "web ipv4 Ethernet1" or "web
  /// ipv4 Ethernet1 of Port-Channel1", under the commit's place in `calls().all()`, each with the VRF that the policy's
  /// data names for it, where the commit binds it.
  const std::map<size_t, std::map<std::string, L3::VrfName>>& carried() const { return carried_; }
  /// The highest number that a binding had when the call at this place in `calls().all()` was made: a binding with a
  /// higher one was made by that call or after it.
  uint64_t bindingNumberAt(size_t call) const { return bindingNumberAt_.at(call); }

 private:
  std::map<size_t, std::map<std::string, L3::VrfName>> carried_;
  std::vector<uint64_t> bindingNumberAt_;
  size_t stepBegan_ = 0;
};

}  // namespace Soak
