/*
 * Renders keys as bracketed text and finds the `MatchTypes` flag that belongs to a match option.
 */
#include "varediz/types/Keys.h"

namespace PolicyMap {

Selto::String PolicyMapSmKey::strDesc() const {
  return vrf.empty() ? Selto::format("[{}]", name) : Selto::format("[{}, {}]", name, vrf);
}

Selto::String ActionSmKey::strDesc() const {
  return Selto::format("[{}, {}, {}]", actionType, actionVrfName, ingressVrfName);
}

// An inline rule with an empty list name shows as RAW, and `structured` as 0 or 1.
Selto::String AclRuleKey::strDesc() const {
  return Selto::format("[{}, {}, {}, {}, {}, {:d}]", policy, classMapName, aclName.empty() ? "RAW" : aclName.view(),
                       option, seq, structured);
}

bool MatchTypes::*MatchTypes::flagOf(ClassMapMatchOption option) {
  // The order must follow the options' numeric values, which index it.
  static constexpr std::array flags = {&MatchTypes::ipv4, &MatchTypes::ipv6, &MatchTypes::mac, &MatchTypes::mpls};
  return flags.at(Selto::numberOf(option));
}

}  // namespace PolicyMap
