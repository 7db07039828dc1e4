#pragma once

#include <cstdint>

#include "platform/runtime/Time.h"
#include "platform/runtime/Value.h"
#include "platform/schema/PolicyResult.h"

// The outcomes of operations. An empty error text means success.

namespace PolicyMap {

/// What a platform reports at the end of an asynchronous operation. The timestamp makes each report a change.
struct AsyncOperationResult {
  Selto::String error{};
  Selto::Time timestamp = Vek::System::currentTime();

  /// Compares with a default made just now, so it does not say whether the result is set: test `timestamp` for that.
  explicit operator bool() const { return *this != AsyncOperationResult(); }

  SELTO_FIELDS(AsyncOperationResult, error, timestamp);
};

/// What a platform reports of all the batches up to `batchId` that it has not yet reported.
struct BatchOperationResult {
  Selto::String error{};
  uint64_t batchId = 0;

  explicit operator bool() const { return *this != BatchOperationResult(); }

  SELTO_FIELDS(BatchOperationResult, error, batchId);
};

/// The outcome of a change that needed no programming.
struct UpdateAndProgress {
  PolicyUpdateType updateType{};
  OperationProgress progress = OperationProgress::none;

  explicit operator bool() const { return *this != UpdateAndProgress(); }

  SELTO_FIELDS(UpdateAndProgress, updateType, progress);
};

/// How the last programming of one match option of a policy went.
struct PolicyMapCachedResult {
  Selto::Time timeProgrammed = 0;
  Selto::String error{};

  explicit operator bool() const { return *this != PolicyMapCachedResult(); }

  SELTO_FIELDS(PolicyMapCachedResult, timeProgrammed, error);
};

}  // namespace PolicyMap
