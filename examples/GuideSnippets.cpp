// The parts of an agent that the platform guide shows for the features that only some platforms have. They are
// compiled with the guide's agent, so that the guide's snippets stay true to the headers.

// snippet: allocator
#include "platform/runtime/NumAllocator.h"
#include "varediz/servicepolicy/ServicePolicySm.h"
#include "varediz/types/NexthopUsers.h"
#include "varediz/types/PolicyMapGlobalData.h"

/// Created with `Vek::makeActive<Machine>(inputs, args)`, where `args` holds the FEC and discovery tables.
class Machine : public PolicyMap::ServicePolicySm {
 public:
  using ServicePolicySm::ServicePolicySm;

  /// Called at every start-up.
  Selto::Ptr<PolicyMap::PolicyMapGlobalData> createCommonData() override {
    const auto global = ServicePolicySm::createCommonData();
    global->hwFecIdReqIs(hwFecIdReq());
    global->hwFecIdRespIs(hwFecIdResp());
    global->nexthopDiscoveryRequestIs(nexthopDiscoveryRequest());
    global->nexthopDiscoveryResponseIs(nexthopDiscoveryResponse());
    global->nexthopIntfActionData()->fecIdAllocatorIs(
        Selto::make<Kesh::NumAllocatorConfig>(1, PolicyMap::NexthopIntfActionData::fecIdMax, holdDownTime),
        Selto::make<Kesh::NumAllocatorStatus>(), Selto::make<Vek::Clock>());
    return global;
  }

 private:
  /// How long a FEC identifier that has been given back stays unused.
  static constexpr Selto::Duration holdDownTime = 30;
};
// snippet end

// snippet: policers
#include "platform/schema/Policing.h"
#include "varediz/notify/PolicerChangeNotificationRegistry.h"
#include "varediz/notify/PolicerChangeNotifierSm.h"

/// After every start-up.
void followPolicers(const PolicyMap::ServicePolicySm& sm, const Selto::Ptr<const Qos::PolicingConfig>& policingConfig) {
  if (const auto policers = sm.commonData()->policerChangeNotificationRegistry()) {
    policers->policerChangeNotifierSmIs(policers.get())->policingConfigIs(policingConfig);
  }
}
// snippet end

// snippet: applications
#include "platform/schema/Classification.h"
#include "varediz/notify/AppProfileChangeNotificationRegistry.h"
#include "varediz/notify/AppProfileChangeNotifierSm.h"

/// After every start-up, for each profile and application; and for each one that appears later.
void watchApplication(const PolicyMap::ServicePolicySm& sm, const Selto::Ptr<const Classification::AppProfile>& profile,
                      const Selto::Ptr<const Classification::AppConfig>& application) {
  const auto registry = sm.commonData()->appProfileChangeNotificationRegistry();
  if (!registry) return;
  const auto notifier = registry->appProfileChangeNotifierSm();
  if (profile) notifier->appProfileSmIs(profile, registry.get());
  if (application) notifier->appConfigSmIs(application, registry.get());
}
// snippet end

// snippet: counters
#include "platform/schema/SharedCounters.h"
#include "varediz/status/TorvikCounterStatus.h"

/// Writes the counters into shared-memory tables, where other readers find them.
class SharedCountersMachine : public PolicyMap::ServicePolicySm {
 public:
  SharedCountersMachine(Inputs inputs, PolicyMap::OptionalConsArgs args,
                        Selto::Ptr<PolicyMap::Counters::PolicyMapTypeCounters> tables)
      : ServicePolicySm(std::move(inputs), std::move(args)), tables_(std::move(tables)) {}

  /// Called at every start-up.
  Selto::Ptr<PolicyMap::PolicyMapCounterStatusWriterBase> createCounterStatusWriter() override {
    return PolicyMap::policyMapTorvikCounterStatusWriterFactory(tables_, PolicyMap::loadIntervalConfigFactory());
  }

 private:
  const Selto::Ptr<PolicyMap::Counters::PolicyMapTypeCounters> tables_;
};
// snippet end
