#pragma once

#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/UpdateBracket.h"

namespace PolicyMap {

/// The update bracket of a change to the class of `machine`, a class or match state machine.
class [[nodiscard]] ClassBracket : public UpdateBracket {
 public:
  template <class Machine>
  explicit ClassBracket(const Machine& machine, ClassMapMatchOption option = Option::ipv4)
      : UpdateBracket(machine.policyCommonData(),
                      requestFor(machine.policyCommonData(), machine.classCommonData()->name(), option)) {}

 private:
  static PolicyUpdateRequest requestFor(const Selto::Ptr<PolicyMapSmCommonData>& policyData,
                                        const Selto::String& className, ClassMapMatchOption option) {
    PolicyUpdateRequest request(PolicyUpdateReason::classMap, className, policyData, /*updateStatus=*/true);
    request.option = option;
    return request;
  }
};

}  // namespace PolicyMap
