#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "sim/Database.h"
#include "sim/Hardware.h"
#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/classmap/ClassMapSm.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RulePriorityData.h"

namespace Testing {

/// The classes of one active policy, "edge", on Ethernet1 in the default VRF. The test plays the policy's part: it
/// hears the requests for rewrites, and programs when it chooses. Counters go to `db.sharedCounters`.
class ClassMapFixture : public testing::Test {
 protected:
  using ClassPtr = Selto::Ptr<PolicyMap::ClassMapSm>;
  using MatchOption = PolicyMap::ClassMapMatchOption;

  ClassMapFixture();
  ~ClassMapFixture() override { removeClasses(); }

  /// Configures the class map and starts its class. Without matches, the class map has no version yet.
  template <class Machine = PolicyMap::ClassMapSm>
  ClassPtr addClass(const Selto::String& name, const Sim::Matches& matches, const Sim::Actions& actions = {}) {
    if (!matches.empty()) db.setClassMap(name, matches);
    return start(Vek::makeActive<Machine>(global, policy, db.classTypeConfig->cmapIs(name), nullptr,
                                          Sim::makeClassAction(actions), Kesh::generateUniqueId()));
  }
  void removeClasses();

  /// Makes that option's rule data afresh, and returns the error.
  Selto::String process(MatchOption option = PolicyMap::Option::ipv4);
  /// Also puts the rules into the hardware, and then forgets the calls and rewrites so far.
  void program(MatchOption option = PolicyMap::Option::ipv4);
  /// As last processed, in the order of their priorities.
  std::vector<Selto::Ptr<PolicyMap::RuleSet>> ruleSets(Acl::AclType type = Acl::AclType::ipv4) const;

  /// Those since the last call, each as "option reason key". It ends in " quietly" if no status is to be updated.
  std::vector<std::string> rewrites() { return std::exchange(rewrites_, {}); }

  Sim::Database db{PolicyMap::MapType::qos};
  const Selto::Ptr<Sim::Hardware> hardware = Selto::make<Sim::Hardware>();
  const Selto::Ptr<PolicyMap::PolicyMapGlobalData> global = PolicyMap::policyMapGlobalDataFactory();
  const Selto::Ptr<PolicyMap::PolicyMapSmCommonData> policy = PolicyMap::policyMapSmCommonDataFactory({"edge"});

 private:
  ClassPtr start(const ClassPtr& classSm);

  std::vector<ClassPtr> classes_;
  std::vector<Selto::Watch> rewriteWatches_;
  std::vector<std::string> rewrites_;
};

}  // namespace Testing
