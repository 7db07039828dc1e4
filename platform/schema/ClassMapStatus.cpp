/*
 * Finds or replaces the node that holds one access list's counts within a class.
 */
#include "platform/schema/ClassMapStatus.h"

namespace PolicyMap {

Selto::Ptr<AclStatus> ClassMapMatchStatus::aclIs(const Selto::String& name, uint32_t seq, Kesh::UniqueId id) {
  if (const auto present = acl(seq); present && present->name() == name && present->id() == id) return present;
  // A new node starts with empty maps, so a replaced list passes on no counts.
  const auto created = Selto::make<AclStatus>(name, seq, id);
  aclIs(seq, created);
  return created;
}

}  // namespace PolicyMap
