/*
 * These tests drive the state machine that turns one policy's per-interface results into public
 * entries, one for a whole VRF or one for a single interface. The fixture holds the inputs (VRF
 * configuration, VRF membership, interface status) and the public output, and the state machine
 * connects them. A test changes an input through the helpers or directly, then compares the text
 * of the output. Everything here is reported and read for IPv6.
 */
#include <gmock/gmock.h>

#include "platform/schema/PolicyConfig.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/status/PolicyMapPublicStatusSm.h"
#include "varediz/types/VrfApplicationInfo.h"

namespace PolicyMap {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const InstalledStatus installed{InstalledState::installed};
InstalledStatus failed(const char* reason) { return {InstalledState::failed, reason}; }

/// The policy applies to all of VRF "red", with Ethernet1 to Ethernet3.
class PublicStatus : public testing::Test {
 protected:
  PublicStatus() {
    // "another" holds "blue", so for "web" an interface there lies outside the policy's VRFs.
    vrfConfig->trafficPoliciesIs("red", {"web"});
    vrfConfig->trafficPoliciesIs("blue", {"another"});
    for (const char* intf : {"Ethernet1", "Ethernet2", "Ethernet3"}) move(intf, "red");
  }

  void move(Ovnet::IntfId intf, const L3::VrfName& vrf) {
    // The old VRF must be read before the mapping is overwritten below, or the interface would
    // stay listed in both VRFs.
    if (const auto old = vrfs->intfToVrfGet(intf)) vrfs->vrfToIntfs(*old)->intfDel(intf);
    vrfs->vrfToIntfsIs(vrf)->intfIs(intf);
    vrfs->intfToVrfIs(intf, vrf);
  }
  void report(Ovnet::IntfId intf, const InstalledStatus& result) {
    status->intfStatusIs(intf)->installedIs(Option::ipv6, result);
    sm->processPublicVrfStatus({Option::ipv6});
  }
  std::vector<std::string> published() const {
    std::vector<std::string> lines;
    const auto add = [&](const auto& entries) {
      for (const auto& [name, entry] : entries) {
        lines.push_back(fmt::format("{} {}", name, entry->status(PolicyMapPublic::ClassMapMatch::ipv6)));
      }
    };
    // VRF entries come before interface entries, and the expected lists rely on that order.
    add(publicStatus->vrfStatus());
    add(publicStatus->intfStatus());
    return lines;
  }

  // Members are initialised in declaration order, so these objects must stay above the state
  // machine that is built from them.
  const Selto::Ptr<VrfConfig> vrfConfig = Selto::make<VrfConfig>();
  const Selto::Ptr<VrfApplicationInfo> vrfs = Selto::make<VrfApplicationInfo>();
  const Selto::Ptr<PolicyMapStatus> status = Selto::make<PolicyMapStatus>("web", MapType::qos);
  const Selto::Ptr<PolicyMapPublic::PolicyMapStatus> publicStatus =
      Selto::make<PolicyMapPublic::PolicyMapStatus>("web");
  const Selto::Ptr<PolicyMapPublicStatusSm> sm =
      policyMapPublicStatusSmFactory("web", vrfConfig, vrfs, status, publicStatus);
};

TEST_F(PublicStatus, CopiesAnInterfaceOutsideThePolicysVrfs) {
  move("Ethernet5", "blue");
  report("Ethernet5", failed("full"));
  sm->hasNotificationActiveIs(false);
  report("Ethernet6", installed);
  EXPECT_THAT(published(), ElementsAre("Ethernet5 failed: full", "Ethernet6 installed"));

  // An empty result withdraws the public entry, just as deleting the status does.
  report("Ethernet5", {});
  status->intfStatusDel("Ethernet6");
  EXPECT_THAT(published(), IsEmpty());
}

TEST_F(PublicStatus, GivesAVrfOneStatusOnceAllItsMembersHaveReported) {
  report("Ethernet1", failed("a"));
  report("Ethernet2", installed);
  EXPECT_THAT(published(), IsEmpty());

  // Ethernet2 and Ethernet3 make two reports out of three, so "red" still gets no entry.
  status->intfStatusDel("Ethernet1");
  report("Ethernet3", failed("c"));
  EXPECT_THAT(published(), IsEmpty());

  report("Ethernet1", failed("a"));
  // One entry joins both failures with a line break; the installed Ethernet2 adds no text.
  EXPECT_THAT(published(), ElementsAre("red failed: Ethernet1: a\nEthernet3: c"));
}

TEST_F(PublicStatus, ReportsAMemberByItselfWhenItFallsBackOrLeaves) {
  report("Ethernet1", installed);
  report("Ethernet2", failed("b"));
  report("Ethernet3", failed("c"));

  // With Ethernet2 fallen back and Ethernet3 gone, Ethernet1 alone decides the status of "red".
  vrfs->fallbackIntfsIs("Ethernet2");
  move("Ethernet3", "blue");
  EXPECT_THAT(published(), ElementsAre("red installed", "Ethernet2 failed: b", "Ethernet3 failed: c"));

  // No member is left to speak for "red", so its entry goes and Ethernet1 appears by itself.
  move("Ethernet1", "blue");
  EXPECT_THAT(published(), ElementsAre("Ethernet1 installed", "Ethernet2 failed: b", "Ethernet3 failed: c"));
}

}  // namespace
}  // namespace PolicyMap
