#pragma once

#include "varediz/types/Keys.h"

namespace PolicyMap {

/// What a policy tells the owner of the fallbacks' reviews about itself. The service policy's `FallbackReviews` is the
/// one implementation; a policy reaches it through the global data's `fallbackReviews`, and decides nothing itself.
class FallbackReviewEvents {
 public:
  /// The policy's configuration is about to change, and its rewrite with it.
  virtual void configurationChanges(const PolicyMapSmKey& policy) = 0;
  /// The policy is about to be removed from the hardware.
  virtual void policyGoes(const PolicyMapSmKey& policy) = 0;
  /// A change of the policy, of no interface and not its removal, has ended needing no programming while the policy has
  /// no table at all.
  virtual void changeProgrammedNothing(const PolicyMapSmKey& policy) = 0;
  /// The policy has asked the hardware to delete its table of the option, which `refused` where the hardware kept it.
  virtual void tableDeleted(const PolicyMapSmKey& policy, ClassMapMatchOption option, bool refused) = 0;

 protected:
  ~FallbackReviewEvents() = default;
};

}  // namespace PolicyMap
