/*
 * Builds the key of a VXLAN redirect from its action, and renders tunnel descriptions as text.
 */
#include "varediz/types/TunnelInfo.h"

#include "platform/schema/PolicyActionKinds.h"

namespace PolicyMap {

Selto::String GreTunnelEndPointInfo::stringValue() const {
  return Selto::format("source: {}, destination: {}", source, destination);
}

RedirectVxlanTunnelInfo RedirectVxlanTunnelInfo::fromPolicyMapAction(const Selto::Ptr<const RedirectVxlan>& action) {
  // Filled by position, so the order must follow the struct's fields. Actions that agree in all
  // four values yield equal keys.
  return {action->remoteVtep(), action->vti(), action->vni(), action->macAddr()};
}

Selto::String RedirectVxlanTunnelInfo::stringValue() const {
  return Selto::format("remoteVtep: {}, vti: {}, vni: {}, macAddr: {}", remoteVtep, vti, vni, macAddr);
}

}  // namespace PolicyMap
