#pragma once

#include "platform/runtime/Ringlog.h"
#include "platform/runtime/Trace.h"

/// Writes into the ring-buffer trace.
#define POLICY_RECORD(level, ...) RINGLOG(::PolicyMap::policyMapRl, level, __VA_ARGS__)

/// Writes into the ring-buffer trace, and times the enclosing block.
#define POLICY_RECORD_BLOCK(level, ...) RINGLOG_BLOCK(::PolicyMap::policyMapRl, level, __VA_ARGS__)

/// Writes one text both to the source file's trace facility and into the ring-buffer trace.
#define POLICY_TRACE_AND_RECORD(level, ...) \
  do {                                      \
    VEK_TRACE(level, __VA_ARGS__);          \
    POLICY_RECORD(level, __VA_ARGS__);      \
  } while (false)

namespace PolicyMap {

/// The process's ring-buffer trace. The first service-policy state machine that starts opens it.
extern constinit Ringlog::TraceHandle policyMapRl;

}  // namespace PolicyMap
