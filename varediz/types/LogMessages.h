#pragma once

#include "platform/runtime/Log.h"

/// The messages for operators. Each takes two texts: `Vek::log(LogMessages::vlanMatchIgnored, aclName, feature)`.
namespace PolicyMap::LogMessages {

/// Takes the policy's name and the feature's.
extern Vek::LogHandle unsupportedDenyRules;

/// These take the access list's name and the feature's.
extern Vek::LogHandle tcpFlagsMatchIgnored;
extern Vek::LogHandle vxlanMatchIgnored;
extern Vek::LogHandle vlanMatchIgnored;

/// Takes the policy's name and the line card's.
extern Vek::LogHandle dropActionUnsupported;

}  // namespace PolicyMap::LogMessages
