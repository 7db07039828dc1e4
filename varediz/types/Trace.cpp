/*
 * Defines the trace handle, which constinit initialises before any dynamic initialiser runs.
 */
#include "varediz/types/Trace.h"

namespace PolicyMap {

constinit Ringlog::TraceHandle policyMapRl;

}  // namespace PolicyMap
