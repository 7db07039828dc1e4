/*
 * Sets up the converter's outputs and inputs, clears what an earlier run left, and answers status
 * requests. Construction ends in handleInitialized, which checks the required pointers, registers
 * the outputs and then starts the program of inputs. Requests arrive from client directories, pass
 * through updateAnswer, and leave as entries of status.result. An answer is worked out from
 * policyIntfMap_ and classMapMatchCache_, which other streams of the same converter fill, so
 * requests are held back until the converter is ready.
 */
#include "varediz/dataflow/ImmediateErrorSm.h"

#include "varediz/dataflow/engine/CollectionInput.h"
#include "varediz/dataflow/engine/KeyedOutput.h"

// The start, and status requests.

namespace PolicyMap {

using namespace Dataflow;

ImmediateErrorSm::ImmediateErrorSm(Selto::Ptr<const IntfConfig> intfConfig,
                                   Selto::Ptr<const PolicyMapTypeConfig> policyConfig,
                                   Selto::Ptr<const Vek::Dir> statusRequestDir, Selto::Ptr<PolicyMapTypeStatus> status,
                                   Selto::String errorMsg, MapType mapType, Selto::Ptr<ImmediateErrorCallback> callback,
                                   Selto::Ptr<const VrfConfig> vrfConfig,
                                   Selto::Ptr<const VrfApplicationInfo> vrfApplicationInfo,
                                   Selto::Ptr<PolicyMapPublic::Status> publicStatus, const Qox::SmControl& control)
    : Converter("ImmediateErrorSm", "PolicyMapImmediateErrorSm", control),
      intfConfig_(std::move(intfConfig)),
      policyConfig_(std::move(policyConfig)),
      statusRequestDir_(std::move(statusRequestDir)),
      status_(std::move(status)),
      errorMsg_(std::move(errorMsg)),
      mapType_(mapType),
      callback_(std::move(callback)),
      vrfConfig_(std::move(vrfConfig)),
      vrfApplicationInfo_(std::move(vrfApplicationInfo)),
      publicStatus_(std::move(publicStatus)) {
  // Runs last because starting the inputs can call handlers, and these use the members set above.
  handleInitialized();
}

ImmediateErrorSm::~ImmediateErrorSm() = default;

Selto::Ptr<ImmediateErrorSm> ImmediateErrorSm::ImmediateErrorSmIs(
    const Selto::Ptr<const IntfConfig>& intfConfig, const Selto::Ptr<const PolicyMapTypeConfig>& policyConfig,
    const Selto::Ptr<const Vek::Dir>& statusRequestDir, const Selto::Ptr<PolicyMapTypeStatus>& status,
    const Selto::String& errorMsg, MapType mapType, const Selto::Ptr<ImmediateErrorCallback>& callback,
    const Selto::Ptr<const VrfConfig>& vrfConfig, const Selto::Ptr<const VrfApplicationInfo>& vrfApplicationInfo,
    const Selto::Ptr<PolicyMapPublic::Status>& publicStatus, const Qox::SmControl& control) {
  return Vek::makeActive<ImmediateErrorSm>(intfConfig, policyConfig, statusRequestDir, status, errorMsg, mapType,
                                           callback, vrfConfig, vrfApplicationInfo, publicStatus, control);
}

// Only these four pointers are demanded. The callback, the VRF objects and the public status may
// be null, so code that uses them has to check. The outputs come before start because handlers
// write through the pointers that addOutputs stores.
void ImmediateErrorSm::handleInitialized() {
  DATAFLOW_REQUIRE(intfConfig());
  DATAFLOW_REQUIRE(policyConfig());
  DATAFLOW_REQUIRE(statusRequestDir());
  DATAFLOW_REQUIRE(status());
  addOutputs();
  start(program());
}

// Each output lists the streams that feed it, by the names that program() gives them. Renaming a
// stream therefore means changing it here, in the sources and in both order lists.
void ImmediateErrorSm::addOutputs() {
  const Names failures = {"vrfIntfStream", "explicitIntfStream", "qox_pipeline6"};
  const Names applications = {"qox_pipeline0", "qox_pipeline1", "qox_pipeline2"};

  statusOutput_ = addOutput<NameOutput>("statusStatus", {"qox_pipeline6"}, &status()->status(),
                                        [this](const Selto::String& name) { status()->statusDel(name); });
  addOutput<Output>("classMapMatchCache", {"qox_pipeline6"});
  intfOutput_ = addOutput<IntfOutput>("policyMapPolicyMapStatusPtrIntf", failures, PolicyMapStatus::intfField,
                                      [](PolicyMapStatus& policy, Ovnet::IntfId intf) { policy.intfDel(intf); });
  intfStatusOutput_ =
      addOutput<IntfOutput>("policyMapPolicyMapStatusPtrIntfStatus", failures, PolicyMapStatus::intfStatusField,
                            [](PolicyMapStatus& policy, Ovnet::IntfId intf) { policy.intfStatusDel(intf); });
  // This output is given no collection and no way to delete, unlike statusOutput_. Answers left by
  // an earlier run are removed by clearStatus instead.
  addOutput<Output>("statusResult",
                    {"qox_pipeline1", "qox_pipeline7", "statusRequestReadyStream", "statusRequestStream"});
  addOutput<Output>("intfToVrfCache", applications);
  const Output* vrfRecords = addOutput<Output>("policyIntfMapVrfCollVrfIntf", applications);
  // Without a public status there is no collection to hand over, so the output gets nullptr. It is
  // still registered, which keeps publicStatusOutput_ set in either case.
  publicStatusOutput_ = addOutput<NameOutput>("publicStatusStatus", {"qox_pipeline8", "qox_pipeline6"},
                                              publicStatus() ? &publicStatus()->status() : nullptr,
                                              [this](const Selto::String& name) { publicStatus()->statusDel(name); });
  const Output* explicitRecords = addOutput<Output>("policyIntfMapIntfCollIntf", {"qox_pipeline0", "qox_pipeline1"});

  // The map of applications is still empty when it is scanned, so those scans say little of the interfaces' status.
  for (Output* output : {intfOutput_, intfStatusOutput_}) {
    output->awaitOutputs({explicitRecords->name(), vrfRecords->name()});
  }
}

// Ties each input to its stream name and scan index. The index is independent of the position in
// the list: the first entry has 9 and the last has 2. The two optional sources are those that read
// vrfApplicationInfo, which may be null.
Program ImmediateErrorSm::program() {
  const auto once = [this](std::string_view name, void (ImmediateErrorSm::*handler)()) {
    return Selto::make<ValueInput>(*this, name, std::bind_front(handler, this));
  };
  // Made first, so that it hears of a VRF before the input of the VRF's members does.
  const InputPtr vrfs = vrfsInput();
  // A braced list is evaluated from left to right, and vrfIntfStream stands before qox_pipeline5.
  // Calling vrfsInput() inside the list would therefore make the two inputs in the wrong order.
  // The flag and deletion orders each name all the streams of the sources once.
  return {
      .sources =
          {
              {9, "qox_pipeline7", once("BuiltinSmAttrNinitializedSm12", &ImmediateErrorSm::clearStatus)},
              {10, "qox_pipeline8", once("BuiltinSmAttrNinitializedSm12", &ImmediateErrorSm::clearPublicStatus)},
              {8, "statusRequestReadyStream", once("BuiltinSmAttrNreadySm11", &ImmediateErrorSm::handleReady)},
              {6, "qox_pipeline6", policiesInput()},
              {3, "explicitIntfStream", explicitIntfsInput()},
              {4, "vrfIntfStream", vrfIntfsInput()},
              {5, "qox_pipeline5", vrfs},
              {7, "statusRequestStream", requestsInput()},
              {1, "qox_pipeline1", applicationsInput()},
              {.scanIndex = 0, .stream = "qox_pipeline0", .input = overridesInput(), .optional = true},
              {.scanIndex = 2, .stream = "qox_pipeline2", .input = membershipsInput(), .optional = true},
          },
      .flagOrder = {"qox_pipeline0", "qox_pipeline1", "qox_pipeline7", "qox_pipeline2", "vrfIntfStream",
                    "statusRequestReadyStream", "explicitIntfStream", "qox_pipeline5", "qox_pipeline8", "qox_pipeline6",
                    "statusRequestStream"},
      .deletionOrder = {"qox_pipeline7", "qox_pipeline8", "statusRequestReadyStream", "qox_pipeline6",
                        "explicitIntfStream", "vrfIntfStream", "qox_pipeline5", "statusRequestStream", "qox_pipeline1",
                        "qox_pipeline2", "qox_pipeline0"},
  };
}

// Answers need clearing as well as policy statuses: a request that was withdrawn between two runs
// brings no event in this one, so nothing else would remove its answer.
void ImmediateErrorSm::clearStatus() {
  DATAFLOW_TRACE(7, "Line 301: from( this.initialized ):");
  clearPolicyStatuses(status());
  flatten(*this, "status.result", status()->result(), [this](const auto& result) { deleteAnswer(result.first); });
}

// The filter leaves the method when there is no public status, so the dereference below it is
// reached only with one.
void ImmediateErrorSm::clearPublicStatus() {
  DATAFLOW_TRACE(7, "Line 306: from( this.initialized ):");
  DATAFLOW_FILTER(publicStatus(), "publicStatus");
  flatten(*this, "publicStatusDeRef.status", publicStatus()->status(),
          [this](const auto& policy) { removePublicPolicy(policy.first); });
}

// Makes one child input for each client directory. An entity of another type gets a trace and a
// null input, so its contents are not followed. Answers are keyed by request id alone, not by
// client, so ids have to differ across all clients.
auto ImmediateErrorSm::requestsInput() -> InputPtr {
  const auto makeChild = [this](const Selto::String&, const Selto::Ptr<Selto::Node>& entity) -> InputPtr {
    const auto client = entity.as<PolicyMapStatusRequestDir>();
    if (!client) {
      DATAFLOW_TRACE(1,
                     "dynamic cast to type ::PolicyMap::PolicyMapStatusRequestDir::RawPtrConst from "
                     "Vek::Entity::PtrConst failed. ");
      return nullptr;
    }
    return memberInput(
        *this, "EntityPtrSm10", client, PolicyMapStatusRequestDir::statusRequestField, "statusRequest",
        [this](Kesh::UniqueId requestId, const auto&, const auto& now) { handleStatusRequest(requestId, now); });
  };
  return childrenInput(*this, "StatusRequestDirSm9", statusRequestDir(), Vek::Dir::entityPtrField, makeChild);
}

// Catches up on requests that came too early. handleStatusRequest drops whatever arrives before
// the converter is ready, so a request that is present by then gets its first answer from this
// walk over all clients.
void ImmediateErrorSm::handleReady() {
  DATAFLOW_TRACE(7, "statusRequestReadyStream = from( this.ready ): ready={}", ready());
  DATAFLOW_FILTER(ready(), "ready");
  flatten(*this, "statusRequestDir.entityPtr", statusRequestDir()->entityPtr(),
          [this](const auto& entry) { answerClient(entry.second.template as<PolicyMapStatusRequestDir>()); });
}

// The client is null when the directory holds an entity of another type, the same ones that
// requestsInput passes over.
void ImmediateErrorSm::answerClient(const Selto::Ptr<const PolicyMapStatusRequestDir>& client) {
  DATAFLOW_FILTER(client, "statusRequestDirEntry");
  // The stored type becomes an optional that holds a value, so this path only writes answers and
  // never deletes one.
  flatten(*this, "( *statusRequestDirEntry ).statusRequest", client->statusRequest(),
          [this](const auto& request) { updateAnswer(request.first, request.second); });
}

void ImmediateErrorSm::handleStatusRequest(Kesh::UniqueId requestId,
                                           const std::optional<PolicyUpdateType>& requestType) {
  DATAFLOW_TRACE(7,
                 "statusRequestStream = from( statusRequestDir.entityPtr< PolicyMapStatusRequestDir "
                 ">[].statusRequest[] ): requestId={} requestType={}",
                 requestId, shown(requestType));
  // Before that point the map and the match cache may be incomplete, and a policy that is about to
  // fail could be reported as succeeded.
  DATAFLOW_FILTER(ready(), "this.ready");
  updateAnswer(requestId, requestType);
}

// An absent type means that the request is gone, and its answer goes with it.
void ImmediateErrorSm::updateAnswer(Kesh::UniqueId requestId, const std::optional<PolicyUpdateType>& requestType) {
  DATAFLOW_TRACE(7, "Line 312: merge( statusRequestStream, statusRequestReadyStream ): requestId={} requestType={}",
                 requestId, shown(requestType));
  if (requestType) {
    DATAFLOW_TRACE(7, "Line 313: merge( qox_pipeline9 ): requestId={} requestType={}", requestId, *requestType);
    answer(requestId, progressOf(requestId, *requestType));
  } else {
    DATAFLOW_TRACE(7, "Line 313: merge( qox_pipeline9 ): requestId={}", requestId);
    deleteAnswer(requestId);
  }
}

// The reason decides how the key is read: as a policy name, or as the text of an interface id,
// which is then mapped to the policy configured there. Any other reason is answered with ignored.
OperationProgress ImmediateErrorSm::progressOf(Kesh::UniqueId requestId, const PolicyUpdateType& requestType) const {
  switch (requestType.reasonType) {
    case PolicyUpdateReason::policy:
      DATAFLOW_TRACE(7, "Line 315: merge( qox_pipeline10 ): requestId={} requestType={}", requestId, requestType);
      return progressOf(requestType.reasonKey);
    case PolicyUpdateReason::intf: {
      DATAFLOW_TRACE(7, "Line 327: merge( qox_pipeline10 ): requestId={} requestType={}", requestId, requestType);
      const auto intfId = Ovnet::IntfId::parse(requestType.reasonKey);
      // A key that does not parse and an interface without a policy both give nullopt, which the
      // other overload reports as succeeded.
      return progressOf(intfId ? policyAppliedOn(*intfId) : std::nullopt);
    }
    default:
      DATAFLOW_TRACE(7, "Line 327: merge( qox_pipeline10 ): requestId={}", requestId);
      return OperationProgress::ignored;
  }
}

// Failure needs a policy that is both applied somewhere and in the match cache. If "p1" uses a
// match option but is on no interface, the result is succeeded; once an interface is recorded for
// it, a new request gets failed. The question concerns the policy as a whole, even when the
// request named one interface.
OperationProgress ImmediateErrorSm::progressOf(const OptionalName& policyName) const {
  const bool fails = policyName && policyIntfMap_->isApplied(*policyName) && classMapMatchCache_.contains(*policyName);
  return fails ? OperationProgress::failed : OperationProgress::succeeded;
}

// Only a failed answer carries the error text; succeeded and ignored leave it empty. The time is
// that of the answer, not of the request.
void ImmediateErrorSm::answer(Kesh::UniqueId requestId, OperationProgress progress) {
  const Selto::String error = progress == OperationProgress::failed ? errorMsg() : Selto::String();
  DATAFLOW_TRACE(7,
                 "Line 315: merge( qox_pipeline12, qox_pipeline13, qox_pipeline14 ): progress={} error={} requestId={}",
                 progress, error, requestId);
  const OperationResult result{progress, Vek::System::currentTime(), error};
  DATAFLOW_TRACE(7, "into( status.result[ requestId ] ): inserting k1={}, value={}", requestId, result);
  status()->resultIs(requestId, result);
}

void ImmediateErrorSm::deleteAnswer(Kesh::UniqueId requestId) {
  DATAFLOW_TRACE(7, "into( status.result[ requestId ] ): deleting k1={}", requestId);
  status()->resultDel(requestId);
}

}  // namespace PolicyMap
