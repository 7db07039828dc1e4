#pragma once

#include "platform/runtime/Enum.h"

namespace PolicyMap {

SELTO_ENUM(PolicyMapDirection, ingress, egress);

/// Why a class's forwarding action is being set.
SELTO_ENUM(ForwardingActionUpdateReason, ResolutionChange, ConfigChange, ResolutionTimeout);

SELTO_ENUM(AttachType, attachTypePrimary, attachTypeFallback);

/// What one step of in-place programming does.
SELTO_ENUM(StepOperation, add, move);

/// Where a step takes rules in hardware priority.
SELTO_ENUM(HwPriorityShift, shiftUnknown, shiftNone, shiftHigherHwPriority, shiftLowerHwPriority);

/// The state of the one asynchronous hardware operation. `asyncCompleted` means that the result came during the call.
SELTO_ENUM(AsyncOperationState, asyncNone, asyncInCall, asyncWaiting, asyncCompleted);

SELTO_ENUM(FieldSetType, prefix, l4Port, vlan, integer, mac, service);

}  // namespace PolicyMap
