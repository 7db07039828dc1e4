/*
 * Fills a new Config by calling configIs for ipv4, ipv6 and mac.
 */
#include "platform/schema/Acl.h"

namespace Acl {

Config::Config() {
  for (const AclType type : {AclType::ipv4, AclType::ipv6, AclType::mac}) configIs(type);
}

}  // namespace Acl
