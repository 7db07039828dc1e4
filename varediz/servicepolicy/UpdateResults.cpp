#include "varediz/servicepolicy/UpdateResults.h"

#include <utility>

#include "varediz/types/PolicyMapGlobalData.h"

VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

UpdateResults::UpdateResults(ServicePolicySm& sm) : ServicePolicyComponent(sm) {
  statusRequestDirWatch_ =
      watch(sm.statusRequestDir(), Vek::Dir::entityPtrField, &UpdateResults::handleStatusRequestDir);
}

void UpdateResults::start() {
  sm_.status()->resultDelAll();
  for (const auto& [type, ids] : std::map(pendingStatusRequest_)) updateResult(type);
  for (const auto& [name, entity] : sm_.statusRequestDir()->entityPtr()) handleStatusRequestDir(name);

  // The sweeper sweeps as soon as it first gets its clock, and the sweep arms the clock.
  if (!std::exchange(started_, true)) sweepResults();
  handleSweeperInterval();
}

void UpdateResults::handleCommonData() {
  updateStatusWatch_ = watch(commonData(), PolicyMapGlobalData::updateStatusField, &UpdateResults::handleUpdateStatus);
  if (commonData() && !sm_.zombie()) handleUpdateStatus();
}

// Results.

void UpdateResults::updateStatus(const PolicyUpdateType& type, OperationProgress progress, const Selto::String& error) {
  OperationResult& stored = result_[type];
  if (stored.progress == OperationProgress::inProgress && progress == OperationProgress::ignored) {
    VEK_TRACE(7, "Not overwriting in-progress for {} with ignored status", type);
    return;
  }
  stored = {progress, Vek::System::currentTime(), error, takeWarning()};
  VEK_TRACE(7, "Updating result with {} : {}", type, stored);
  updateResult(type);
}

void UpdateResults::updateStatusRequest(const PolicyUpdateRequest& request, OperationProgress progress) {
  COMPONENT_TRACE(8, ": {}, progress {}", request, progress);
  if (request.shouldUpdateStatus) updateStatus(request.updateType(), progress, commonData()->error());
}

void UpdateResults::handleUpdateStatus() {
  const auto [type, progress] = commonData()->updateStatus();
  if (type.reasonType == PolicyUpdateReason::none || progress == OperationProgress::none) return;
  updateStatus(type, progress, progress == OperationProgress::failed ? commonData()->error() : Selto::String());
  commonData()->updateStatusIs({});
}

Selto::String UpdateResults::takeWarning() {
  const auto globalData = commonData();
  if (!globalData || globalData->unsupportedRulesIgnored().empty()) return {};
  const auto options = globalData->unsupportedRulesIgnored().keys();
  globalData->unsupportedRulesIgnoredDelAll();
  return Selto::format(
      "contains rules not supported in {} ACL. Unsupported options ( {} ) will be ignored by hardware.",
      getMapTypeDesc(sm_.policyConfig()->type()), fmt::join(options, ", "));
}

OperationResult UpdateResults::fixedResult(const PolicyUpdateType& type) const {
  const auto stored = result_.find(type);
  if (stored != result_.end() && stored->second.progress != OperationProgress::none) return stored->second;
  return {OperationProgress::ignored, Vek::System::currentTime()};
}

void UpdateResults::updateResult(const PolicyUpdateType& type) {
  const auto pending = pendingStatusRequest_.find(type);
  if (pending == pendingStatusRequest_.end()) return;
  // A client may change or withdraw its requests as it hears an answer.
  for (const Kesh::UniqueId id : std::set(pending->second)) {
    const auto asked = pendingStatusRequestForId_.find(id);
    if (asked != pendingStatusRequestForId_.end() && asked->second == type) {
      sm_.status()->resultIs(id, fixedResult(type));
    }
  }
}

// Status requests.

void UpdateResults::handleStatusRequestDir(const Selto::String& name) {
  const Selto::Ptr<const PolicyMapStatusRequestDir> current =
      sm_.statusRequestDir()->entity<PolicyMapStatusRequestDir>(name);
  const auto entry = statusRequestDirEntry_.find(name);
  const auto former = entry == statusRequestDirEntry_.end() ? nullptr : entry->second.requests;
  if (current == former) return;

  const auto follow = [this, requests = current.get()](Kesh::UniqueId id) {
    handleStatusRequest(id, requests ? requests->statusRequestGet(id) : std::nullopt);
  };
  if (current) {
    statusRequestDirEntry_[name] = {current, watch(current, PolicyMapStatusRequestDir::statusRequestField, follow)};
  } else {
    statusRequestDirEntry_.erase(entry);
  }

  if (former) {
    for (const auto& [id, type] : former->statusRequest()) follow(id);
  }
  if (current) {
    for (const auto& [id, type] : current->statusRequest()) {
      if (!former || !former->statusRequestHas(id)) follow(id);
    }
  }
}

void UpdateResults::handleStatusRequest(Kesh::UniqueId id, const std::optional<PolicyUpdateType>& type) {
  forgetStatusRequest(id);
  if (!type) return void(sm_.status()->resultDel(id));

  // The answer comes last, because the client may withdraw the request as soon as it has it.
  pendingStatusRequest_[*type].insert(id);
  pendingStatusRequestForId_.emplace(id, *type);
  sm_.status()->resultIs(id, fixedResult(*type));
}

void UpdateResults::forgetStatusRequest(Kesh::UniqueId id) {
  const auto asked = pendingStatusRequestForId_.extract(id);
  if (!asked) return;
  const auto pending = pendingStatusRequest_.find(asked.mapped());
  pending->second.erase(id);
  if (pending->second.empty()) pendingStatusRequest_.erase(pending);
}

// The sweeper.

void UpdateResults::handleSweeperInterval() {
  if (!started_) return;
  sweeperClock_.arm(sm_.sweeperInterval() == 0 ? Selto::never : sm_.sweeperInterval());
}

void UpdateResults::sweepResults() {
  const Selto::Time now = Vek::System::currentTime();
  const Selto::Time deadline = now + sm_.sweeperRunTimeLimit();
  const Selto::Time cutoff = now - sm_.sweeperDeleteThreshold();

  const PolicyUpdateType bookmark = sm_.sweeperBookmark();
  auto entry = bookmark == PolicyUpdateType() ? result_.begin() : result_.find(bookmark);
  while (entry != result_.end() && Vek::System::currentTime() <= deadline) {
    if (entry->second.time >= cutoff) {
      ++entry;
      continue;
    }
    const PolicyUpdateType type = entry->first;
    VEK_TRACE(9, "Sweeper removing entry {}", type);
    entry = result_.erase(entry);
    updateResult(type);
  }
  sm_.sweeperBookmarkIs(entry == result_.end() ? PolicyUpdateType() : entry->first);
  handleSweeperInterval();
}

}  // namespace PolicyMap
