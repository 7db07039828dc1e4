/*
 * Fills in which kinds of traffic a class matches, one option at a time, from either form of
 * class-map configuration.
 */
#include "varediz/types/ExternalClassMapCommonData.h"

#include "platform/runtime/Trace.h"
#include "platform/schema/PolicyConfig.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

ExternalClassMapCommonData::ExternalClassMapCommonData(Selto::String name) : name_(std::move(name)) {}

ExternalClassMapCommonData::~ExternalClassMapCommonData() = default;

// Only ever adds: options already in `match` stay, and when neither configuration is present the
// set is left as it was.
void ExternalClassMapCommonData::setMatchTypes(const Selto::Ptr<const ClassMapConfig>& classMapConfig,
                                               const Selto::Ptr<const ClassMapSubConfig>& classMapSubConfig) {
  // A named class map wins even if its current configuration is null; the inline one is not tried
  // then.
  const auto subConfig = classMapConfig ? classMapConfig->currCfg() : classMapSubConfig;
  if (!subConfig) return;
  for (const auto& [option, classMapMatch] : subConfig->match()) {
    VEK_TRACE(5, "Adding match: {} to externalClassData {}", option, subConfig->name());
    matchIs(option);
  }
}

Selto::Ptr<ExternalClassMapCommonData> externalClassMapCommonDataFactory(const Selto::String& name) {
  return Selto::make<ExternalClassMapCommonData>(name);
}

}  // namespace PolicyMap
