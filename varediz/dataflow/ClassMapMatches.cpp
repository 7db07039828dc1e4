/*
 * Collects the match options that a policy's inline classes use, and writes an installation status
 * for those options to the internal and the public status. Both kinds of writer also delete what
 * earlier calls left for options no longer used, so a caller passes the full current set each
 * time.
 */
#include "varediz/dataflow/ClassMapMatches.h"

#include <stdexcept>

#include "platform/schema/PolicyConfig.h"
#include "varediz/dataflow/InstalledStatusSetters.h"
#include "varediz/types/MatchOption.h"

namespace PolicyMap {
namespace {

/// The three functions get, make and remove one entry of a public status.
void setPublicStatus(ClassMapMatches matches, const InstalledStatus& status, auto get, auto make, auto remove) {
  for (const ClassMapMatchOption option : Option::all) {
    const auto match = static_cast<PolicyMapPublic::ClassMapMatch>(option);
    // A status of none takes the delete branch for every option, which clears the entry. That
    // branch looks the entry up with get, so that none is created just to be emptied.
    if (!status.isNone() && matches.matchOption(option)) {
      make()->statusIs(match, status);
    } else if (const auto entry = get()) {
      entry->statusDel(match);
    }
  }
  // Looked up afresh, since the loop may have made the entry. One without any status left is
  // removed.
  if (const auto entry = get(); entry && entry->status().empty()) remove();
}

}  // namespace

// The array has four flags, so indexes 0 to 3 pass and 4 throws.
size_t ClassMapMatches::indexOf(ClassMapMatchOption option) const {
  const size_t index = Selto::numberOf(option);
  if (index < matchOption_.size()) return index;
  throw std::range_error(fmt::format("cannot access index {} of an array with size {}", index, matchOption_.size()));
}

Selto::String ClassMapMatches::strDesc() const {
  return Selto::format("ipv4: {}, ipv6: {}, mac: {}, mpls: {}", matchOption(Option::ipv4), matchOption(Option::ipv6),
                       matchOption(Option::mac), matchOption(Option::mpls));
}

// The result is the union over the classes: one class with ipv4 and another with ipv4 and mac give
// ipv4 and mac.
ClassMapMatches getRawClassMapMatches(const Selto::Ptr<const PolicyMapSubConfig>& subConfig) {
  ClassMapMatches matches;
  if (!subConfig) return matches;
  for (const auto& [className, classMap] : subConfig->rawClassMap()) {
    for (const auto& [option, match] : classMap->match()) matches.matchOptionIs(option, true);
  }
  return matches;
}

// Unlike the public writers, this stores a status of none for a used option; only unused options
// lose their entry.
void setInstalledStatus(const Selto::Ptr<IntfStatus>& intfStatus, ClassMapMatches matches,
                        const InstalledStatus& status) {
  for (const ClassMapMatchOption option : Option::all) {
    if (matches.matchOption(option)) intfStatus->installedIs(option, status);
  }
  for (const auto& [option, installed] : intfStatus->installed()) {
    if (!matches.matchOption(option)) intfStatus->installedDel(option);
  }
}

// The interface's entry is made on the first status to be set and goes with the last one.
void setInstalledPublicIntfStatus(const Selto::Ptr<PolicyMapPublic::PolicyMapStatus>& publicPolicyStatus,
                                  Ovnet::IntfId intfId, ClassMapMatches matches, const InstalledStatus& status) {
  setPublicStatus(
      matches, status, [&] { return publicPolicyStatus->intfStatus(intfId); },
      [&] { return publicPolicyStatus->intfStatusIs(intfId); }, [&] { publicPolicyStatus->intfStatusDel(intfId); });
}

void setInstalledPublicVrfStatus(const Selto::Ptr<PolicyMapPublic::PolicyMapStatus>& publicPolicyStatus,
                                 const L3::VrfName& vrfName, ClassMapMatches matches, const InstalledStatus& status) {
  setPublicStatus(
      matches, status, [&] { return publicPolicyStatus->vrfStatus(vrfName); },
      [&] { return publicPolicyStatus->vrfStatusIs(vrfName); }, [&] { publicPolicyStatus->vrfStatusDel(vrfName); });
}

}  // namespace PolicyMap
