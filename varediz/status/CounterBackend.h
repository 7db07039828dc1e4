#pragma once

#include <functional>

#include "platform/runtime/Trace.h"
#include "varediz/types/PolicyMapCounterPerInterface.h"

// What the sources of the two counter backends share.

/// The entry line of a writer's operation. The source file defines `writerName`, and the operation has a `key`.
#define TRACE_WRITE(format, ...) VEK_TRACE(8, "{}::{} policyKey: {}" format, writerName, __func__, key, __VA_ARGS__)

namespace PolicyMap {

/// Offers each interface's delta to `add`, which refuses it when it keeps no count for that interface, and returns the
/// sum of those that were taken. Subinterfaces are not counted.
QosLib::ColoredCounters addPerInterface(const PolicyMapCounterPerInterface& perIntf,
                                        const std::function<bool(Ovnet::IntfId, const PacketAndByte&)>& add);

/// What a reader's count comes to for a policy that it holds no counters of: none, with a trace that says so.
uint32_t noneForAbsentPolicy(std::string_view reader, const char* operation, const PolicyMapSmKey& key);

}  // namespace PolicyMap
