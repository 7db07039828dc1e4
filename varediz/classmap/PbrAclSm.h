#pragma once

#include "varediz/classmap/AclSm.h"

namespace PolicyMap {

/// An access list of an agent that resolves nexthops. Its rules may match on nexthop groups, so it registers as a user
/// of each such group, hears when the group's resolution changes, and shares the group's request with the other users.
///
/// Every run of rule processing unregisters from all groups and registers again. A group that this leaves without users
/// is only marked, and withdrawn at the end of the run; so a group that is still in use keeps its request identifier.
class PbrAclSm : public AclSm {
 public:
  using AclSm::AclSm;

  /// Takes the constructor's arguments.
  template <class... Args>
  static Selto::Ptr<PbrAclSm> PbrAclSmIs(Args&&... arguments) {
    return Vek::makeActive<PbrAclSm>(std::forward<Args>(arguments)...);
  }

  SELTO_SET(nexthopGroupsInUse, Selto::silent, Selto::String);

  void registerForNexthopGroupUpdates(const Selto::String& group) override;
  void unRegisterForNexthopGroupUpdates(bool markForCleanup) override;

  /// Sends the match of every rule again, not only of those that name `group`.
  void handleNexthopGroupActionResolution(const Selto::String& group);

 private:
  bool managesRequests() const;
  void reuseRequest(const Selto::String& group, bool wasCandidate);
};

}  // namespace PolicyMap
