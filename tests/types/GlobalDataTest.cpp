#include <gmock/gmock.h>

#include "varediz/types/PolicyMapGlobalData.h"

namespace PolicyMap {
namespace {

TEST(GlobalData, UsersOfOneNexthopSetShareAnIdentifierThatIsNeverReused) {
  const auto global = policyMapGlobalDataFactory();
  const Umo::NexthopSet first{{"10.0.0.1", "10.0.0.2"}};
  const Umo::NexthopSet reordered{{"10.0.0.2", "10.0.0.1"}};
  const Umo::NexthopSet empty;

  EXPECT_EQ(global->allocateRequestIdForNexthopSet(first), 0);
  EXPECT_EQ(global->allocateRequestIdForNexthopSet(reordered), 0);
  EXPECT_EQ(global->allocateRequestIdForNexthopSet(empty), 1);
  EXPECT_EQ(global->deAllocateRequestIdForNexthopSet(first), 0);
  EXPECT_TRUE(global->pbrNexthopSetRefCountHas(first));
  EXPECT_EQ(global->deAllocateRequestIdForNexthopSet(first), 0);
  EXPECT_FALSE(global->pbrNexthopSetRefCountHas(first));
  EXPECT_EQ(global->allocateRequestIdForNexthopSet(first), 2);
}

TEST(Keys, PrintAsTracesShowThem) {
  const AclRuleKey key{{"web", "red"}, "c", "", Option::mac, 7};
  EXPECT_EQ(key.strDesc(), "[[web, red], c, RAW, matchMacAccessGroup, 7, 0]");
  EXPECT_EQ(AclRuleKey::fromText(key.toText()), key);
  EXPECT_EQ(RedirectVxlanTunnelInfo{"10.0.0.1"}.stringValue(),
            "remoteVtep: 10.0.0.1, vti: , vni: 4294967295, macAddr: 00:00:00:00:00:00");
}

}  // namespace
}  // namespace PolicyMap
