/*
 * Implements the parts of the registry pattern that do not depend on the kind of item: the
 * policy's name, the bracketed rewrite request and its trace.
 */
#include "varediz/notify/RegistryPattern.h"

#include "platform/runtime/Trace.h"
#include "varediz/types/UpdateBracket.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

Selto::String ChangeNotifiee::policyName() const { return policyData_ ? policyData_->name() : Selto::String(); }

void rewriteInOwnBracket(const PolicyUpdateRequest& request, ClassMapMatchOption option) {
  // The bracket must be a named local: it has to stay open until requestRewrite returns.
  const UpdateBracket bracket(request.policyData, request);
  request.policyData->requestRewrite(option);
}

void TraceRewrite::operator()(const ChangeNotifiee& notifiee, const PolicyUpdateRequest& request) const {
  VEK_TRACE(4, "{} - Triggering rewrite of policy with name {} due to updateReason: {}, and requestKey: {}", trigger,
            notifiee.policyName(), request.reasonType, request.reasonKey);
}

}  // namespace PolicyMap
