/*
 * Tests the state that the parts of one policy share: update brackets, interface records and the
 * status. A bracket opens an update under a reason and key, rewrites and actions happen inside it,
 * and its end decides the result that the policy's owner hears. The bracket tests record these
 * notifications as text and compare the whole sequence, so a missing, extra or misplaced one
 * fails. The other tests read the records directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "varediz/types/IntfRecords.h"
#include "varediz/types/UpdateBracket.h"

namespace PolicyMap {
namespace {

using Reason = PolicyUpdateReason;
using testing::ElementsAre;

/// Notes what the owner of a policy's shared state would hear, with the key of the bracket that is open at the time.
class Bracket : public testing::Test {
 protected:
  Bracket() {
    PolicyMapSmCommonData::forEachRewriteField([this](ClassMapMatchOption option, auto field) {
      // Plays the part of the owner: it marks the lists as updated for each rewrite request, and a
      // bracket with such a rewrite then ends without reporting a result by itself.
      watches.push_back(Selto::subscribe(policy, field, [this, option] {
        policy->updatedAclIs(true);
        note(stringValue(option));
      }));
    });
    watches.push_back(
        Selto::subscribe(policy, PolicyMapSmCommonData::resultField, [this] { note(stringValue(policy->result())); }));
  }

  void note(const Selto::String& event) {
    // The key is empty when no bracket is open, so an event noted then ends in a space, as in
    // "none ".
    events.push_back(fmt::format("{} {}", event, policy->updateRequest().reasonKey));
  }

  const Selto::Ptr<PolicyMapSmCommonData> policy = policyMapSmCommonDataFactory({"web"});
  std::vector<Selto::Watch> watches;
  std::vector<std::string> events;
};

TEST_F(Bracket, InnerOnesCountUnderTheOutermostWhichAloneCloses) {
  {
    const UpdateBracket outer(policy, Reason::policy, "web");
    // One inner bracket repeats the outer reason and the other differs. Both rewrites are noted
    // under "web", and so is the MPLS one after them, so closing an inner bracket leaves the
    // request in place.
    for (const Reason reason : {Reason::policy, Reason::acl}) {
      const UpdateBracket inner(policy, reason, "inner");
      policy->requestRewrite(Option::ipv6);
    }
    policy->requestRewrite(Option::mpls);
  }
  EXPECT_THAT(events, ElementsAre("matchIpv6AccessGroup web", "matchIpv6AccessGroup web", "matchMplsAccessGroup web"));
  EXPECT_EQ(policy->updateRequest().policyData, nullptr);
  EXPECT_EQ(policy->result(), OperationProgress::none);
}

// In "a" an action is pushed but no option is created, so it is ignored. For "b" an entry exists,
// and its value of false is enough. In "c" nothing is pushed, and the action from "b" does not
// carry over. Each "none" has an empty key because the result is reset at the next beginning,
// before the new request is stored.
TEST_F(Bracket, WithoutARewriteSucceedsOnlyIfAnActionReachedACreatedPolicy) {
  const auto update = [this](const char* key, bool pushesAction) {
    const UpdateBracket bracket(policy, Reason::classMap, key);
    if (pushesAction) policy->updatedActionIs(true);
  };
  update("a", true);
  policy->createdIs(Option::ipv4, false);
  update("b", true);
  update("c", false);
  update("d", false);
  EXPECT_THAT(events, ElementsAre("ignored a", "none ", "succeeded b", "none ", "ignored c", "none ", "ignored d"));
}

TEST_F(Bracket, AnEndWithoutABeginningIsIgnored) {
  // The stray end must neither report a result nor disturb the bracket that follows, which still
  // reports under its own key.
  policy->endUpdate({Reason::acl, "stray", policy, true});
  { const UpdateBracket bracket(policy, Reason::acl, "servers"); }
  EXPECT_THAT(events, ElementsAre("ignored servers"));
}

TEST_F(Bracket, FallbackRewritesEveryEntryOfCreatedOnce) {
  policy->createdIs(Option::ipv4, true);
  policy->createdIs(Option::ipv6, true);
  policy->createdIs(Option::mac, false);
  // Removes entries while the fallback is going through them. IPv6 is gone before its turn and
  // gets no rewrite, whereas MAC still gets one although its value is false.
  const auto meddler = Selto::subscribe(policy, PolicyMapSmCommonData::rewritePolicyField, [this] {
    policy->createdDel(Option::ipv4);
    policy->createdDel(Option::ipv6);
  });

  policy->fallbackEnabledIs(true);
  // The first bracket uses up the fallback, so the second finds nothing to do.
  for (const char* key : {"first", "second"}) const UpdateBracket bracket(policy, Reason::policy, key);
  EXPECT_THAT(events, ElementsAre("matchIpv4AccessGroup first", "matchMacAccessGroup first", "ignored second"));
}

TEST(PolicyData, OutlivesABracketWhoseStoredRequestHoldsTheLastReference) {
  auto policy = policyMapSmCommonDataFactory({"web"});
  // The policy pointer is moved into the request below, so the calls need a plain reference. It
  // must not be used after the update ends.
  PolicyMapSmCommonData& shared = *policy;
  bool destroyed = false;
  const auto watch = Selto::subscribe(policy, PolicyMapSmCommonData::externalDataField, [&] { destroyed = true; });

  shared.beginUpdate({Reason::policy, "web", std::move(policy), true});
  EXPECT_FALSE(destroyed);
  // Ending the update clears the stored request and with it the last reference, so the policy has
  // to survive until endUpdate is done with its members.
  shared.endUpdate({Reason::policy, "web", nullptr, true});
  EXPECT_TRUE(destroyed);
}

// With the flag set, MAC asks whether IPv4 or IPv6 is created with the value true, and its own
// entry does not count. An IPv4 entry of false is therefore not enough, but IPv6 with true is.
// IPv4 still looks only at its own entry.
TEST(PolicyData, MacRulesInTheIpTablesAreCreatedWithEitherIpOption) {
  PolicyMapSmCommonData policy({"web"});
  EXPECT_FALSE(policy.matchOptionCreated(Option::mac, true));

  policy.createdIs(Option::ipv4, false);
  policy.createdIs(Option::mac, true);
  EXPECT_FALSE(policy.matchOptionCreated(Option::mac, true));
  EXPECT_TRUE(policy.matchOptionCreated(Option::mac, false));

  policy.createdIs(Option::ipv6, true);
  EXPECT_TRUE(policy.matchOptionCreated(Option::mac, true));
  EXPECT_FALSE(policy.matchOptionCreated(Option::ipv4, true));
}

class Interfaces : public testing::Test {
 protected:
  const Selto::Ptr<PolicyMapSmCommonData> policy = policyMapSmCommonDataFactory({"web"});
  const Ovnet::IntfId member{"Ethernet1"};
  const Ovnet::IntfId lag{"Port-Channel1"};
};

TEST_F(Interfaces, EachOptionReachesItsOwnAttributes) {
  PolicyMapSmCommonData& p = *policy;
  for (const auto option : Option::all) {
    // Collecting the four attributes in one value lets a single comparison show that the chosen
    // option is set and the other three are not.
    const MatchTypes before{p.intf4(member), p.intf6(member), p.intfMac(member), p.intfMpls(member)};
    EXPECT_FALSE(before.any());
    p.intfIs(option, member, true);
    p.activeIntfRequestedIs(option, member);

    MatchTypes expected;
    expected.set(option, true);
    EXPECT_EQ((MatchTypes{p.intf4(member), p.intf6(member), p.intfMac(member), p.intfMpls(member)}), expected);
    EXPECT_EQ((MatchTypes{p.activeIntf4RequestedHas(member), p.activeIntf6RequestedHas(member),
                          p.activeIntfMacRequestedHas(member), p.activeIntfMplsRequestedHas(member)}),
              expected);
    // Removal reports that there was something to remove, and it leaves the policy empty for the
    // next option.
    EXPECT_TRUE(p.intfDel(option, member));
    EXPECT_TRUE(p.activeIntfRequestedDel(option, member));
  }
}

// The flag is set for IPv6 and the first binding is for IPv4, so each option has only half of what
// it needs. Once both are there for IPv6, the binding must also name the logical interface asked
// about.
TEST_F(Interfaces, PresenceNeedsBothTheFlagAndTheBinding) {
  policy->intfIs(Option::ipv6, member, true);
  EXPECT_FALSE(policy->intfPresent(member, lag, Option::ipv6));

  const auto bindings = policy->logicalIntfIs(member);
  bindings->matchIntfIs(Option::ipv4)->intfIs(lag, true);
  EXPECT_FALSE(policy->intfPresent(member, lag, Option::ipv4));
  EXPECT_FALSE(policy->intfPresent(member, lag, Option::ipv6));

  bindings->matchIntfIs(Option::ipv6)->intfIs(lag, true);
  EXPECT_TRUE(policy->intfPresent(member, lag, Option::ipv6));
  EXPECT_FALSE(policy->intfPresent(member, member, Option::ipv6));
}

TEST_F(Interfaces, ARequestIsNeededForAChangeOrANewLogicalInterface) {
  const auto needed = [this](bool wanted, bool active, bool force) {
    return needUpdateRequest({.mac = wanted}, Option::mac, active, member, lag, policy, force);
  };
  // Forcing matters only for an interface that is both wanted and active. With neither, there is
  // nothing to request.
  EXPECT_FALSE(needed(false, false, true));
  EXPECT_TRUE(needed(true, false, false));
  EXPECT_TRUE(needed(false, true, false));
  EXPECT_TRUE(needed(true, true, true));
  EXPECT_FALSE(needUpdateRequest({}, ClassMapMatchOption{4}, true, member, lag, policy, true));
  EXPECT_TRUE(policy->activeIntfMacRequested().empty());

  // Nothing seems to change here, but the logical interface is not yet active under the member, so
  // a request is needed. This call also creates the member's record, which was absent before. Once
  // the port-channel is active in it, the same question gets the answer no.
  EXPECT_TRUE(needed(true, true, false));
  ASSERT_TRUE(policy->activeIntfMacRequestedHas(member));
  policy->activeIntfMacRequested(member)->activeIntfIs(lag, true);
  EXPECT_FALSE(needed(true, true, false));
}

TEST(PolicyStatus, TellsOfEachOptionAsItGoes) {
  auto status = Selto::make<PolicyStatus>("web");
  for (const auto option : Option::ip) status->intfByOptionIs(option);
  std::vector<ClassMapMatchOption> removed;
  const auto watch = Selto::subscribe(status, PolicyStatus::intfByOptionField,
                                      [&](ClassMapMatchOption option) { removed.push_back(option); });
  // The watcher runs while the status is being destroyed, and hears of the options in order.
  status = nullptr;
  EXPECT_THAT(removed, ElementsAre(Option::ipv4, Option::ipv6));
}

}  // namespace
}  // namespace PolicyMap
