/*
 * Defines the operator messages and the handles through which callers log them. The descriptors
 * sit in one array and each handle picks its own by position, so the text, the severity and the
 * advice of a message all come from its index. A message that is inserted or moved in the array
 * therefore needs the indices below changed with it.
 */
#include "varediz/types/LogMessages.h"

#include <syslog.h>

namespace PolicyMap::LogMessages {
namespace {

/// The logging service's mark for "no action is required".
constexpr const char* noActionRequired = "\x01";

// The operating system finds a library's messages in this section. Being one array keeps them in order.
[[gnu::section(".morvane_logmsg"), gnu::used]] constinit Vek::LogDescriptor descriptors[] = {
    {"POLICY_MAP_HAS_UNSUPPORTED_DENY_RULES",
     "PBR policy %s was not programmed in hardware since deny rules in the policy configuration are not supported for "
     "feature %s.",
     "Deny rules aren't supported in the feature, so one or more policies aren't programmed in the hardware.",
     "Remove deny rules and apply the policy again.", LOG_ERR},
    {"POLICY_MAP_TCP_FLAGS_MATCH_IGNORED", "TCP flags match in ACL %s is not supported in %s ACL. ",
     "Rules in ACLs having TCP flags match will be applied without TCP flags match condition.", noActionRequired,
     LOG_INFO},
    {"POLICY_MAP_VXLAN_MATCH_IGNORED", "VXLAN match in ACL %s is not supported in %s ACL. ",
     "Rules in ACLs having VXLAN match will be applied without VXLAN match condition.", noActionRequired, LOG_INFO},
    {"POLICY_MAP_VLAN_MATCH_IGNORED", "VLAN match in ACL %s is not supported in %s ACL. ",
     "Rules in ACLs having VLAN match will be applied without VLAN match condition.", noActionRequired, LOG_INFO},
    {"PBR_POLICY_DROP_ACTION_UNSUPPORTED", "PBR policy (%s) requires programming an unsupported drop action on %s",
     "The named PBR policy programmed no action in place of the drop action.",
     "Please remove the drop action in the PBR policy and \"ip policy unresolved-nexthop action drop\" from the "
     "configuration.",
     LOG_ERR},
};

// Takes the descriptor by reference because the handle is given its address: that must be the
// address of the array's element, which lives as long as the program, not of a temporary copy.
Vek::LogHandle neverHeldBack(const Vek::LogDescriptor& descriptor) { return {&descriptor, 0, 1.0, 0, 0}; }

}  // namespace

Vek::LogHandle dropActionUnsupported = neverHeldBack(descriptors[4]);
// Given "a1" and "QOS", the text begins "VLAN match in ACL a1 is not supported in QOS ACL."
Vek::LogHandle vlanMatchIgnored = neverHeldBack(descriptors[3]);
Vek::LogHandle vxlanMatchIgnored = neverHeldBack(descriptors[2]);
Vek::LogHandle tcpFlagsMatchIgnored = neverHeldBack(descriptors[1]);
Vek::LogHandle unsupportedDenyRules = neverHeldBack(descriptors[0]);

}  // namespace PolicyMap::LogMessages
