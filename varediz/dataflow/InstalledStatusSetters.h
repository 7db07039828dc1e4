#pragma once

#include "platform/schema/PolicyPublicStatus.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/dataflow/ClassMapMatches.h"

// Each of these gives `status` to the options of `matches`, and removes the other options.

namespace PolicyMap {

/// Writes any status, and leaves the entity in place even without options.
void setInstalledStatus(const Selto::Ptr<IntfStatus>& intfStatus, ClassMapMatches matches,
                        const InstalledStatus& status);

/// The default status removes every option, and an entry without options is removed.
void setInstalledPublicIntfStatus(const Selto::Ptr<PolicyMapPublic::PolicyMapStatus>& publicPolicyStatus,
                                  Ovnet::IntfId intfId, ClassMapMatches matches, const InstalledStatus& status);
void setInstalledPublicVrfStatus(const Selto::Ptr<PolicyMapPublic::PolicyMapStatus>& publicPolicyStatus,
                                 const L3::VrfName& vrfName, ClassMapMatches matches, const InstalledStatus& status);

}  // namespace PolicyMap
