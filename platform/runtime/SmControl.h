#pragma once

#include "platform/runtime/Task.h"

namespace Ringlog {
class TraceHandle;
}

namespace Qox {

/// A synchronous converter makes no tasks, and is ready when its creator returns. The default is asynchronous.
SELTO_ENUM(SyncMode, useDefault = 0, synchronous = 1, asynchronous = 2);

/// How far the scan of an input has come. It runs twice, and only the second pass leaves it `complete`.
SELTO_ENUM(ScanState, notStarted = 0, suspended = 1, complete = 2, initialPassComplete = 3);

/// How a dataflow converter is to run.
struct SmControl {
  /// Null stands for the process-wide scheduler.
  Selto::Ptr<Kesh::TaskScheduler> scheduler{};
  Ringlog::TraceHandle* rlHandle = nullptr;
  /// Empty stands for the converter's own facility.
  Selto::String traceFacility{};
  Kesh::TaskPriority priority = Kesh::TaskPriority::normal;
  SyncMode syncMode = SyncMode::useDefault;

  void rlHandleIs(Ringlog::TraceHandle* handle) { rlHandle = handle; }
};

}  // namespace Qox
