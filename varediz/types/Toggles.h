/*
 * Ties each feature switch to its key in one shared file name, as compile-time constants that any
 * including source can use.
 */
#pragma once

#include "platform/runtime/Toggle.h"

/// The library's feature toggles, all on by default. Ask with Vek::getToggleState.
namespace PolicyMap::Toggles {

// Must stand before the toggles, whose constant initialisers use it.
inline constexpr std::string_view file = "PolicyMap.json";

// Being inline, each toggle is one object across the whole program.
inline constexpr Vek::Toggle doAddRulesAsync{file, "DoAddRulesAsync"};
inline constexpr Vek::Toggle isConfigDriven{file, "IsConfigDriven"};
inline constexpr Vek::Toggle pbrTorvikCounters{file, "PbrTorvikCounters"};
inline constexpr Vek::Toggle policyBasedVpn{file, "PolicyBasedVpn"};
inline constexpr Vek::Toggle policyMapLeanFA{file, "PolicyMapLeanFA"};
inline constexpr Vek::Toggle trafficPolicyFlowTracking{file, "TrafficPolicyFlowTracking"};
inline constexpr Vek::Toggle trafficPolicyRedirectVxlan{file, "TrafficPolicyRedirectVxlan"};

}  // namespace PolicyMap::Toggles
