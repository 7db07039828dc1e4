#pragma once

#include "varediz/types/Trace.h"

/// The line with which an operation of a class, match or access-list state machine begins.
#define CLASS_TRACE_ENTRY() VEK_TRACE(8, "{}::{}", *this, __func__)

/// The same, for an operation that has an argument.
#define CLASS_TRACE_ENTRY_WITH(argument) VEK_TRACE(8, "{}::{}: {}", *this, __func__, argument)
