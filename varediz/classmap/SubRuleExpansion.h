#pragma once

#include "platform/schema/AclRule.h"

namespace PolicyMap {

class PolicyMapAclHelper;
class RuleSet;

/// Gives a rule set the sub-rules of an IPv4 or IPv6 filter, in both forms: one for each pair of port ranges, and one
/// for each pair of the aligned blocks that make up those ranges. Each form matches exactly the filter's ports, and is
/// repeated for each TCP-flag byte that the platform needs.
///
/// Returns false, and adds nothing, when a port specification needs more than eleven ranges. A rule with one that
/// matches no port gets no sub-rules, so that it matches no packet.
bool expandSubRules(RuleSet& ruleSet, const Acl::IpFilterBase& filter, const PolicyMapAclHelper& helper);

}  // namespace PolicyMap
