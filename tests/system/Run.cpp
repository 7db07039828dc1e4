#include "tests/system/Run.h"

#include "tests/system/Dumps.h"

namespace Soak {

Run::Run(uint64_t seed, Stream stream)
    : seed_(seed),
      pbr_(stream == Stream::pbr || stream == Stream::forwarding),
      forwarding_(stream == Stream::forwarding),
      matches_(stream == Stream::matches),
      random_(seed ^ (0x9e3779b97f4a7c15 * static_cast<uint64_t>(stream))) {
  mode_.inPlace = pick<InPlace>({InPlace::no, InPlace::byClass, InPlace::byRule});
  mode_.async = chance(0.5);
  mode_.batched = chance(0.5);
  mode_.batchCommit = !mode_.async && chance(0.5);
  denyRulesAllowed_ = chance(0.7);
  log(fmt::format("{}mode {}, deny rules {}", pbr_ ? "pbr " : "", mode_, denyRulesAllowed_ ? "allowed" : "refused"));
  if (forwarding_) {
    if (chance(0.4)) tapAggFeature_ = pick({TapAgg::PolicyFeatureType::tapAgg, TapAgg::PolicyFeatureType::ossin});
    byRequestId_ = chance(0.5);
    log(fmt::format("forwarding, tap aggregation {}, request identifiers {}", tapAggFeature_, byRequestId_));
  }
  if (matches_) {
    world_.allowMacAcl = chance(0.7);
    world_.matchMacInIpDb = chance(0.4);
    log(fmt::format("MAC lists {}, in the IP tables {}", world_.allowMacAcl, world_.matchMacInIpDb));
  }
}

const std::vector<std::string>& Run::changes() const { return changes_; }

void Run::run(size_t changeCount) {
  hardware_ = makeHardware();
  agent_.emplace(hardware_, options());
  if (pbr_ && !forwarding_) setRoutes(agent_->forwarding);
  if (forwarding_) {
    world_.fabric = initialFabric();
    setFabric(*agent_, world_.fabric);
    for (const auto& [intf, vrf] : fixedVrfs) {
      world_.routed[intf] = vrf;
      agent_->setRouted(intf, vrf);
    }
  }
  hardware_->fieldSetsIs(agent_->fieldSetConfig);
  agent_->sm().pendingOperationTimeoutIs(pendingTimeout);
  agent_->start();

  for (size_t i = 0; i < changeCount; ++i) {
    change();
    runAWhile();
    if (std::getenv("SOAK_VERBOSE")) printBindings(i);
  }
  settleAfterFaults();
  checkAlive("after the changes");
  checkTraffic();
  // Failed statuses are compared before they are touched, and the rest once the touched policies are programmed again.
  Soaked soaked{.installed = installedText(*agent_), .injectedFailures = injectedFailures()};
  touchFailedPolicies();
  if (forwarding_) agent_->wait(unresolvedTimeout);
  checkAlive("after the failed policies were touched");
  readCounters(*agent_, *hardware_);
  soaked.hardware = hardware_->dump();
  soaked.status = statusText(*agent_);
  soaked.tapAgg = tapAggText(*agent_);

  unconfigureAll();
  checkEmpty();
  agent_.reset();
  hardware_ = nullptr;

  compareWithFresh(soaked);
}

AgentOptions Run::options() const {
  AgentOptions options;
  if (pbr_) {
    options.mapType = PolicyMap::MapType::pbr;
    options.resolveNexthops = true;
  }
  if (forwarding_) {
    options.resolveRedirects = true;
    options.tapAggFeature = tapAggFeature_;
    if (tapAggFeature_ != TapAgg::PolicyFeatureType::none) options.mapType = PolicyMap::MapType::tapAgg;
  }
  options.allowMacAcl = world_.allowMacAcl;
  options.matchMacInIpDb = world_.matchMacInIpDb;
  return options;
}

}  // namespace Soak
