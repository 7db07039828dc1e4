/*
 * Builds the global data, the policy and the simulated hardware that class map tests run against,
 * and records what the classes ask of the policy. A class enters through start, process turns the
 * matches of the started classes into rule data for one option, and program carries that data on
 * into the hardware. A rewrite request programs nothing here: it only adds a line to rewrites_.
 */
#include "tests/classmap/ClassMapFixture.h"

#include "varediz/notify/AclChangeNotificationRegistry.h"
#include "varediz/programming/DefaultProgrammer.h"
#include "varediz/status/TorvikCounterStatus.h"
#include "varediz/types/IntfRecords.h"

namespace Testing {

using namespace PolicyMap;

ClassMapFixture::ClassMapFixture() {
  global->aclConfigIs(db.aclConfig);
  global->statusIs(db.status);
  global->aclHelperIs(hardware);
  global->counterStatusHelperIs(policyMapTorvikCounterStatusWriterFactory(db.sharedCounters, nullptr));
  global->allowIpAclIs(true);
  global->allowIpv6AclIs(true);
  global->allowMacAclIs(true);
  global->allowMplsMatchIs(true);
  for (const auto option : Option::withAcls) {
    global->aclChangeNotificationRegistryIs(option, db.aclConfig->config(aclTypeOf(option)));
  }

  db.status->statusIs(policy->name(), MapType::qos);
  global->counterStatusHelper()->handlePolicyMap(policy->key(), true);
  policy->vrfMapIs()->vrfIs(L3::defaultVrf(), true);
  policy->policyMapActiveIs(true);

  PolicyMapSmCommonData::forEachRewriteField([&](ClassMapMatchOption option, auto field) {
    rewriteWatches_.push_back(Selto::subscribe(policy, field, [this, option] {
      // The request is read before updatedAclIs, so the recorded line gives the reason as it stood
      // when the watch fired.
      const PolicyUpdateRequest request = policy->updateRequest();
      policy->updatedAclIs(true);
      rewrites_.push_back(fmt::format("{} {} {}{}", Sim::shortName(option), request.reasonType, request.reasonKey,
                                      request.shouldUpdateStatus ? "" : " quietly"));
    }));
  });
}

ClassMapFixture::ClassPtr ClassMapFixture::start(const ClassPtr& classSm) {
  global->counterStatusHelper()->handleClassMap(policy->key(), classSm->name(), classSm->statusVersion(), true);
  classSm->actionsActiveIs(true);
  classSm->initializedIs(true);
  return classes_.emplace_back(classSm);
}

void ClassMapFixture::removeClasses() {
  // The list is emptied before the cleanups run, so when a test has removed its classes, the
  // destructor's call finds none to clean up twice.
  for (const auto& classSm : std::exchange(classes_, {})) classSm->cleanup();
}

Selto::String ClassMapFixture::process(MatchOption option) {
  global->errorIs({});
  // Dropping this type's data first lets the run start empty, with no rule of the last run beside
  // the new ones.
  policy->rulePriorityDel(aclTypeOf(option));
  policy->rulePriorityIs(aclTypeOf(option));
  for (const auto& classSm : classes_) {
    if (const auto matchSm = classSm->classMapMatchSm(option)) matchSm->processRules(classSm, option);
  }
  return global->error();
}

void ClassMapFixture::program(MatchOption option) {
  // A failed ASSERT leaves only this function, so the calling test carries on with whatever was
  // done so far.
  ASSERT_EQ(process(option), "");
  hardware->createPolicy(policy, option);
  const auto programmer = defaultProgrammerFactory(global, policy, policy->rulePriority(aclTypeOf(option)), option);
  ASSERT_EQ(programmer->programPolicy().error, "");
  hardware->addIntfToPolicy(policy, "Ethernet1", "Ethernet1", L3::defaultVrf(), option);

  policy->createdIs(option, true);
  policy->programmingErrorDel(option);
  hardware->calls().clear();
  rewrites_.clear();
}

std::vector<Selto::Ptr<RuleSet>> ClassMapFixture::ruleSets(Acl::AclType type) const {
  std::vector<Selto::Ptr<RuleSet>> found;
  for (const auto& [priority, ruleSet] : policy->rulePriority(type)->rule()) found.push_back(ruleSet);
  return found;
}

}  // namespace Testing
