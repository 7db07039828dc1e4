#pragma once

#include "varediz/types/Trace.h"

/// A trace line that starts with the object's address and the function's name: SERVICE_TRACE(8, ": {}", intf).
#define SERVICE_TRACE(level, format, ...) \
  VEK_TRACE(level, "{}::{}" format, fmt::ptr(this), __func__ __VA_OPT__(, ) __VA_ARGS__)
