#pragma once

#include "varediz/servicepolicy/ServicePolicySm.h"
#include "varediz/types/Trace.h"

/// SERVICE_TRACE for a component: the address is that of the state machine.
#define COMPONENT_TRACE(level, format, ...) \
  VEK_TRACE(level, "{}::{}" format, address(), __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace PolicyMap {

/// The base of the objects among which ServicePolicySm divides the handling of requests and results.
///
/// A component is a member of the state machine, not a reactor of its own: its watches and timers listen exactly when
/// the state machine does, and keep that alive while they run.
class ServicePolicyComponent {
 public:
  ServicePolicyComponent(const ServicePolicyComponent&) = delete;

 protected:
  explicit ServicePolicyComponent(ServicePolicySm& sm) : sm_(sm) {}
  ~ServicePolicyComponent() = default;

  /// Null before start-up.
  Selto::Ptr<PolicyMapGlobalData> commonData() const { return sm_.commonData(); }
  const Selto::Ptr<PolicyMapAclHelper>& helper() const { return sm_.aclHelper(); }
  /// What trace lines begin with.
  const void* address() const { return &sm_; }

  /// As Vek::Reactor::watch.
  template <class EntityPointer, class Field, class Handler>
  Selto::Watch watch(const EntityPointer& entity, Field field, Handler handler) {
    return Selto::subscribeFor(&sm_, entity, field, std::move(handler));
  }
  template <class EntityPointer, class Field, class Function, class Self>
  Selto::Watch watch(const EntityPointer& entity, Field field, Function Self::*handler) {
    return Selto::subscribeFor(&sm_, entity, field, handler, static_cast<Self*>(this));
  }

  ServicePolicySm& sm_;
};

}  // namespace PolicyMap
