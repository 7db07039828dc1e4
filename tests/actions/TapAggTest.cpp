// The groups that actions keep for the tap-aggregation agent.

#include "platform/schema/EgressRedirect.h"
#include "tests/actions/ActionSwitch.h"
#include "varediz/actions/TapAggGroups.h"
#include "varediz/types/PmapGroupConfigSharingInfo.h"

namespace Testing {
namespace {

using namespace Sim;
using Feature = TapAgg::PolicyFeatureType;
using Lines = std::vector<std::string>;
using testing::ElementsAre;
using testing::IsEmpty;

// Appends the keys of the collections in the order of the arguments, so groups come before
// interfaces, as in "grpmap%edge%web: g1 g2 Ethernet7". An empty collection adds nothing, which
// leaves a bare "name:" for a group without members.
template <class... Collections>
std::string line(std::string text, const Collections&... collections) {
  const auto append = [&](const auto& collection) {
    for (const auto& key : collection.keys()) text += fmt::format(" {}", key);
  };
  (append(collections), ...);
  return text;
}

class TapSwitch : public ActionSwitch {
 public:
  explicit TapSwitch(Feature feature, bool sharing = false)
      : ActionSwitch({.mapType = PolicyMap::MapType::pbr, .tapAggFeature = feature, .shareNexthopGroups = sharing}) {}

  ~TapSwitch() {
    // Tests may end with actions still in place. Stopping the agent has to remove every group, so
    // the cleanup is checked after each test, along with the two collections used for sharing.
    agent.stop();
    EXPECT_THAT(tables(), IsEmpty());
    EXPECT_TRUE(agent.tapAggSharing->tapAggInternalNexthopGroupRef().empty());
    EXPECT_TRUE(agent.tapAggSharing->tapAggInternalNexthopGroupDedup().empty());
  }

  // Fills in the feature and the policy's name. `removed` lists the sets that the update takes
  // out, such as {"s1"} when a class turns from s1 to s2.
  Action sets(const Selto::String& className, const ActionSets& sets, const std::vector<Selto::String>& removed = {}) {
    return actionSets(agent.tapAggGroups->policyFeatureType(), "edge", className, sets, removed);
  }

  /// "group: members", "group links sets", "group via nexthop groups" and "class redirects interfaces".
  Lines tables() const {
    const TapAgg::PmapGroupConfig& config = *agent.tapAggGroups;
    // Two of the maps exist in two forms, which must agree whenever a test reads the tables.
    EXPECT_EQ(config.tapAggInternalGroupToIdMap().entries(), config.tapAggInternalGroupToIdMapEntity().entries());
    EXPECT_EQ(config.tapAggInternalNexthopGroupMap().entries(), config.tapAggInternalNexthopGroupMapEntity().entries());

    // The lines come table by table: members, links, nexthop groups, redirects. The expected lists
    // rely on that order.
    Lines lines;
    for (const auto& [name, group] : config.tapAggInternalGroupToIdMap()) {
      lines.push_back(line(fmt::format("{}:", name), group->aggGroup(), group->aggIntf()));
    }
    for (const auto& [name, links] : config.tapAggInternalGroupToActionSetIdMap()) {
      lines.push_back(line(fmt::format("{} links", name), links->tapAggInternalGroupToIdMap()));
    }
    for (const auto& [name, group] : config.tapAggInternalNexthopGroupMap()) {
      lines.push_back(line(fmt::format("{} via", name), group->nexthopGroup()));
    }
    for (const auto& [key, entry] : agent.egressRedirects->groupNameToIntfIdMap()) {
      lines.push_back(line(fmt::format("{} redirects", key.className), entry->redirectIntfList()));
    }
    return lines;
  }
};

TEST(TapAggNames, AnUnknownFeatureHasNone) {
  // There is no fallback prefix: asking for one without a feature ends the process.
  EXPECT_DEATH(TapAgg::getGroupPrefix(Feature::none), "Unsupported PolicyFeatureType: none");
}

TEST(AggregationGroup, HoldsJustWhatTheActionNames) {
  TapSwitch tap(Feature::tapAgg);
  tap.setActions({setAggGroup({"g1", "g2"}, {"Ethernet7"})});
  EXPECT_THAT(tap.tables(), ElementsAre("grpmap%edge%web: g1 g2 Ethernet7"));

  // The action is replaced as a whole, so g1 and Ethernet7 leave the group, at the price of one
  // kick. Setting an equal action again, though it is a new object, costs none.
  EXPECT_EQ(tap.kicksOf([&] { tap.setActions({setAggGroup({"g2"})}); }), 1);
  EXPECT_THAT(tap.tables(), ElementsAre("grpmap%edge%web: g2"));
  EXPECT_EQ(tap.installedActions(), "setAggregationGroup(g2)");
  EXPECT_EQ(tap.kicksOf([&] { tap.setActions({setAggGroup({"g2"})}); }), 0);

  EXPECT_EQ(tap.kicksOf([&] { tap.setActions({}); }), 1);
  EXPECT_THAT(tap.tables(), IsEmpty());
}

TEST(AggregationGroup, TheEgressRedirectGoesWithTheLastInterface) {
  TapSwitch tap(Feature::ossin);
  tap.setActions({setAggGroup({"g1"}, {"Ethernet7"})});
  // The redirect entry follows the new interface without keeping Ethernet7; it disappears once the
  // action names groups alone.
  tap.setActions({setAggGroup({"g1"}, {"Ethernet8"})});
  EXPECT_THAT(tap.tables(), ElementsAre("grossin%edge%web: g1 Ethernet8", "web redirects Ethernet8"));
  tap.setActions({setAggGroup({"g1"})});
  EXPECT_THAT(tap.tables(), ElementsAre("grossin%edge%web: g1"));
}

TEST(ActionSets, EachDestinationIsAGroupUnderThatOfTheClass) {
  TapSwitch tap(Feature::tapAgg);
  // A set without an action gets no group, so s2 leaves no trace. The class's own group has no
  // members here and serves to carry the link to the group of s1.
  tap.setActions({tap.sets("web", {{"s1", setAggGroup({"g1"}, {"Ethernet7"})}, {"s2", nullptr}})});
  EXPECT_THAT(tap.tables(), ElementsAre("graset%edge%web%s1: g1 Ethernet7",
                                        "grpmap%edge%web:", "grpmap%edge%web links graset%edge%web%s1"));
  const auto links = tap.agent.tapAggGroups->tapAggInternalGroupToActionSetIdMap("grpmap%edge%web");

  const auto onlySecond = [&] { tap.setActions({tap.sets("web", {{"s2", setAggGroup({"g2"})}}, {"s1"})}); };
  EXPECT_EQ(tap.kicksOf(onlySecond), 1);
  EXPECT_THAT(tap.tables(),
              ElementsAre("graset%edge%web%s2: g2", "grpmap%edge%web:", "grpmap%edge%web links graset%edge%web%s2"));
  EXPECT_EQ(tap.kicksOf(onlySecond), 0);
  // Counts the two real changes, the link to s1 and the turn to s2; the repeated update wrote
  // nothing.
  EXPECT_EQ(links->version(), 2);

  // A set whose action names neither groups nor interfaces needs no group, and without a link left
  // the class's group goes as well.
  tap.setActions({tap.sets("web", {{"s2", setAggGroup({})}})});
  EXPECT_THAT(tap.tables(), IsEmpty());
}

TEST(ActionSets, ShareTheGroupOfTheClassWithAnAggregationAction) {
  TapSwitch tap(Feature::tapAgg);
  const Action sets = tap.sets("web", {{"s1", setAggGroup({"g1"})}});
  const Action own = setAggGroup({"own"});

  // Both actions use the group grpmap%edge%web, one for its links and the other for its members.
  // Whichever goes first must leave the part of the other in place.
  tap.setActions({sets, own});
  tap.setActions({own});
  EXPECT_THAT(tap.tables(), ElementsAre("grpmap%edge%web: own"));
  tap.setActions({sets, own});
  // The class's group stays for its sets, emptied, and the rules no longer aggregate to what the action named.
  EXPECT_EQ(tap.kicksOf([&] { tap.setActions({sets}); }), 1);
  EXPECT_THAT(tap.tables(),
              ElementsAre("graset%edge%web%s1: g1", "grpmap%edge%web:", "grpmap%edge%web links graset%edge%web%s1"));
  EXPECT_EQ(tap.installedActions(), "actionSet(s1)");
}

TEST(ActionSets, AGroupThatClassesShareStaysWhileOneLinksIt) {
  // Under this feature the group of a set bears just the set's name, "s", so two classes that name
  // the same set meet in one group.
  TapSwitch tap(Feature::ossin);
  const ActionSets shared = {{"s", setAggGroup({"g1"})}};
  const Lines webAlone = {"grossin%edge%web:", "s: g1", "grossin%edge%web links s"};

  // The second class leaves in two ways: its action sets vanish altogether, or they stay and name
  // "s" as removed. Either way the group has to survive, because "web" still links it.
  for (const Actions& leaving : {Actions{police()}, Actions{police(), tap.sets("rest", {}, {"s"})}}) {
    // The police action kicks first, so the group looks as if it were in place for the second class too.
    tap.setActions({tap.sets("web", shared)}, {police()});
    tap.setActions({tap.sets("web", shared)}, {police(), tap.sets("rest", shared)});
    EXPECT_THAT(tap.tables(), ElementsAre("grossin%edge%rest:", "grossin%edge%web:", "s: g1",
                                          "grossin%edge%rest links s", "grossin%edge%web links s"));
    tap.setActions({tap.sets("web", shared)}, leaving);
    EXPECT_EQ(tap.tables(), webAlone);
  }
}

TEST(NexthopGroups, WithoutSharingEachClassHasItsOwn) {
  TapSwitch tap(Feature::tapAgg);
  tap.setActions({setNexthopGroup({"G"})}, {setNexthopGroup({"G"})});
  EXPECT_THAT(tap.tables(), ElementsAre("grpmap%edge%rest via G", "grpmap%edge%web via G"));

  EXPECT_EQ(tap.kicksOf([&] { tap.setActions({setNexthopGroup({"H", "I"})}, {setNexthopGroup({"G"})}); }), 1);
  tap.setActions({setNexthopGroup({"H", "I"})});
  EXPECT_THAT(tap.tables(), ElementsAre("grpmap%edge%web via H I"));
}

TEST(NexthopGroups, WithoutTapAggregationOneThatGoesStillRewritesTheRules) {
  // No group is kept in the tables without a feature, so the kick is the one sign that the rules
  // are written again.
  TapSwitch tap(Feature::none);
  tap.setActions({setNexthopGroup({"G"})});
  EXPECT_EQ(tap.kicksOf([&] { tap.setActions({}); }), 1);
  EXPECT_THAT(tap.tables(), IsEmpty());
}

TEST(NexthopGroups, WithoutTapAggregationAChangeOfGroupRewritesTheRules) {
  TapSwitch tap(Feature::none);
  tap.setActions({setNexthopGroup({"G"})});
  EXPECT_EQ(tap.kicksOf([&] { tap.setActions({setNexthopGroup({"H"})}); }), 1);
  EXPECT_THAT(tap.tables(), IsEmpty());
}

TEST(NexthopGroups, ASharedOneIsWrittenOnceAndGoesWithItsLastUser) {
  TapSwitch tap(Feature::tapAgg, /*sharing=*/true);
  // Each class gets its own kick, but the shared group is written once, as the version of its
  // reference below shows.
  EXPECT_EQ(tap.kicksOf([&] { tap.setActions({setNexthopGroup({"G"})}, {setNexthopGroup({"G"})}); }), 2);
  EXPECT_THAT(tap.tables(), ElementsAre("grpmap%G via G"));
  EXPECT_EQ(tap.agent.tapAggSharing->tapAggInternalNexthopGroupRef("grpmap%G")->version(), 1);

  // A single nexthop group is shared under its own name. With two of them "web" gets a group named
  // after the class, while "rest" keeps the shared one.
  tap.setActions({setNexthopGroup({"G", "H"})}, {setNexthopGroup({"G"})});
  EXPECT_THAT(tap.tables(), ElementsAre("grpmap%G via G", "grpmap%edge%web via G H"));
  tap.setActions({setNexthopGroup({"H"})});
  EXPECT_THAT(tap.tables(), ElementsAre("grpmap%H via H"));
  EXPECT_THAT(tap.agent.tapAggSharing->tapAggInternalNexthopGroupDedup().keys(), ElementsAre("grpmap%edge%web"));
}

TEST(TapAggVrfs, OneThatLeavesTakesNothingFromTheOthers) {
  for (const bool sharing : {false, true}) {
    TapSwitch tap(Feature::ossin, sharing);
    tap.setActions({setAggGroup({"g1"}, {"Ethernet7"}), tap.sets("web", {{"s", setAggGroup({"g2"})}})},
                   {setAggGroup({"g3"}), setNexthopGroup({"G"})});
    const Lines inOneVrf = tap.tables();
    // Three lines of members, for "web", "s" and "rest", one link, one nexthop group and one
    // redirect.
    ASSERT_EQ(inOneVrf.size(), 6);

    // A second VRF with the same policy must add no line, and its departure must take none: the
    // groups are still needed by the first.
    tap.setAppliedInRed(true);
    EXPECT_EQ(tap.tables(), inOneVrf);
    tap.setAppliedInRed(false);
    EXPECT_EQ(tap.tables(), inOneVrf);

    tap.agent.apply("Ethernet1", {});
    tap.settle();
    EXPECT_THAT(tap.tables(), IsEmpty());
  }
}

}  // namespace
}  // namespace Testing
