#pragma once

#include "varediz/types/PolicyMapSmCommonData.h"

namespace PolicyMap {

/// Keeps an update bracket open on a policy, and the policy's shared state alive, until the end of the scope:
///
///   const UpdateBracket bracket(policyData, PolicyUpdateReason::acl, aclName);
///   policyData->requestRewrite(Option::ipv4);
class [[nodiscard]] UpdateBracket {
 public:
  UpdateBracket(Selto::Ptr<PolicyMapSmCommonData> policyData, PolicyUpdateRequest request)
      : policyData_(std::move(policyData)), request_(std::move(request)) {
    policyData_->beginUpdate(request_);
  }
  UpdateBracket(const Selto::Ptr<PolicyMapSmCommonData>& policyData, PolicyUpdateReason reason, Selto::String reasonKey,
                bool shouldUpdateStatus = true)
      : UpdateBracket(policyData, {reason, std::move(reasonKey), policyData, shouldUpdateStatus}) {}
  UpdateBracket(const UpdateBracket&) = delete;
  UpdateBracket& operator=(const UpdateBracket&) = delete;
  ~UpdateBracket() { policyData_->endUpdate(request_); }

 private:
  const Selto::Ptr<PolicyMapSmCommonData> policyData_;
  const PolicyUpdateRequest request_;
};

}  // namespace PolicyMap
