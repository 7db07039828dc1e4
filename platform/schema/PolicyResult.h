#pragma once

#include "platform/runtime/Entity.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/UniqueId.h"
#include "platform/schema/PolicyEnums.h"

// The outcomes of changes, and how a client asks for them.

namespace PolicyMap {

struct InstalledStatus {
  InstalledState state = InstalledState::none;
  Selto::String reason{};

  bool isNone() const { return *this == InstalledStatus(); }
  Selto::String strDesc() const {
    if (isNone()) return "None";
    return reason.empty() ? stringValue(state) : Selto::format("{}: {}", state, reason);
  }

  SELTO_FIELDS(InstalledStatus, state, reason);
};

/// What has changed: the kind of thing, and its name.
struct PolicyUpdateType {
  PolicyUpdateReason reasonType = PolicyUpdateReason::none;
  Selto::String reasonKey{};

  SELTO_FIELDS(PolicyUpdateType, reasonType, reasonKey);
};

struct OperationResult {
  OperationProgress progress = OperationProgress::none;
  Selto::Time time = 0;
  /// Means something only when the progress is `failed`.
  Selto::String error{};
  Selto::String warning{};

  SELTO_FIELDS(OperationResult, progress, time, error, warning);
};

/// One client's questions, as an entry of a Vek::Dir. Each is answered under its identifier in
/// PolicyMapTypeStatus::result, until the client removes it.
class PolicyMapStatusRequestDir : public Selto::Node {
 public:
  explicit PolicyMapStatusRequestDir(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_MAP(statusRequest, 258, Kesh::UniqueId, PolicyUpdateType);
};

}  // namespace PolicyMap
