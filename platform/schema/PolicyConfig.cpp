/*
 * Answers questions about the structured filters of class maps.
 */
#include "platform/schema/PolicyConfig.h"

#include "platform/schema/StructuredFilter.h"

namespace PolicyMap {

bool ClassMapMatch::isStructuredMacMatchOnIpv6AndOtherEthTypes() const {
  constexpr uint16_t ipv6EtherType = 0x86dd;
  const auto filter = structuredFilter();
  // The size test demands a second EtherType: a filter with only 0x86dd gives false, one with
  // 0x86dd and 0x0800 gives true. A null filter gives false.
  return option() == ClassMapMatchOption::matchMacAccessGroup && filter && filter->etherTypeHas(ipv6EtherType) &&
         filter->etherType().size() > 1;
}

Selto::Ptr<const Classification::StructuredFilter> ClassMapSubConfig::getStructuredFilter() const {
  for (const auto& [option, optionMatch] : match()) {
    if (const auto filter = optionMatch->structuredFilter()) return filter;
  }
  return nullptr;
}

}  // namespace PolicyMap
