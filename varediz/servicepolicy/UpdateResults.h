#pragma once

#include <map>
#include <optional>
#include <set>

#include "platform/schema/PolicyResult.h"
#include "varediz/servicepolicy/ServicePolicyComponent.h"

namespace PolicyMap {

struct PolicyUpdateRequest;

/// Keeps the latest outcome of each update type, and answers the clients that ask for it.
///
/// A status request is answered at once, answered again whenever its type's result changes, and loses its answer when
/// it goes. A type without a result counts as `ignored`. A sweeper forgets the results that have grown old.
class UpdateResults : public ServicePolicyComponent {
 public:
  explicit UpdateResults(ServicePolicySm& sm);

  /// Answers every status request afresh, and starts the sweeper.
  void start();
  /// Moves on to the state machine's new global data.
  void handleCommonData();
  /// Puts the next sweep one interval from now. Does nothing before `start`.
  void handleSweeperInterval();

  /// `ignored` does not overwrite `inProgress`.
  void updateStatus(const PolicyUpdateType& type, OperationProgress progress, const Selto::String& error);
  /// Records the progress with the global `error`, if the request has `shouldUpdateStatus`.
  void updateStatusRequest(const PolicyUpdateRequest& request, OperationProgress progress);

 private:
  struct Client {
    Selto::Ptr<const PolicyMapStatusRequestDir> requests;
    Selto::Watch watch;
  };

  void handleUpdateStatus();
  Selto::String takeWarning();
  OperationResult fixedResult(const PolicyUpdateType& type) const;
  void updateResult(const PolicyUpdateType& type);

  void handleStatusRequestDir(const Selto::String& name);
  void handleStatusRequest(Kesh::UniqueId id, const std::optional<PolicyUpdateType>& type);
  void forgetStatusRequest(Kesh::UniqueId id);

  void sweepResults();

  std::map<PolicyUpdateType, OperationResult> result_;
  std::map<PolicyUpdateType, std::set<Kesh::UniqueId>> pendingStatusRequest_;
  std::map<Kesh::UniqueId, PolicyUpdateType> pendingStatusRequestForId_;
  std::map<Selto::String, Client> statusRequestDirEntry_;

  bool started_ = false;
  Vek::Timer sweeperClock_{sm_, [this] { sweepResults(); }};
  Selto::Watch statusRequestDirWatch_;
  Selto::Watch updateStatusWatch_;
};

}  // namespace PolicyMap
