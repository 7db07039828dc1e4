/*
 * Checks what a class does with its actions: which machines it keeps for them, how a changed
 * action reaches rules that the hardware already holds, and how packet counts come back from those
 * rules. A new class action replaces the machines and tries to update the programmed rules in
 * place; where that is not supported or fails, the tables concerned are rewritten. The tests
 * therefore compare two records, the calls to the hardware and the rewrites requested. The counter
 * tests send packets through the simulated hardware, poll the class, and compare its sums with the
 * counts kept for each rule.
 */
#include "tests/classmap/ClassMapFixture.h"
#include "tests/support/Diagnostics.h"
#include "varediz/actions/ActionSm.h"
#include "varediz/classmap/AclSm.h"
#include "varediz/status/TorvikCounterStatus.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/Toggles.h"

namespace PolicyMap {
namespace {

using Acl::AclType;
using Sim::action;
using Sim::inlineRules;
using Sim::makeClassAction;
using Sim::Operation;
using Sim::permit;
using Sim::tcp;
using Sim::udp;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing::StartsWith;

// Two types that have no kind of their own.
constexpr auto classWide = ActionType::classWidePlain;
// Keeps a machine for each VRF, where the type above has one for the whole class.
constexpr auto perVrf = ActionType{50};

class Actions : public Testing::ClassMapFixture {
 protected:
  // A key reads as type, VRF from the configuration, VRF of the policy. Both VRF fields are empty
  // for a class-wide action.
  static std::vector<Selto::String> machines(const ClassPtr& classSm) {
    std::vector<Selto::String> keys;
    for (const auto& [key, machine] : classSm->actionSm()) keys.push_back(key.strDesc());
    return keys;
  }
  // The policy's VRF map is changed before the class is told, here and in leave, so the class
  // finds the new state when it decides about its machines.
  void enter(const ClassPtr& classSm, const L3::VrfName& vrf) {
    policy->vrfMap()->vrfIs(vrf, true);
    classSm->maybeCreateActionSm(vrf);
  }
  void leave(const ClassPtr& classSm, const L3::VrfName& vrf) {
    policy->vrfMap()->vrfDel(vrf);
    classSm->maybeDeleteActionSm(vrf);
  }
  // Changes the policy alone. A class takes the default up when its own actions or its match are
  // set the next time.
  void setDefault(ClassMapMatchOption option, const Sim::Action& defaultAction) {
    const auto defaults = Selto::make<DefaultActions>(option);
    defaults->actionIs(defaultAction);
    policy->defaultActionIs(defaults);
  }
};

TEST_F(Actions, HaveMachinesForTheClassOrForEachVrf) {
  const auto web = addClass("web", {Sim::ipv4("servers")}, {action(classWide), action(perVrf)});
  enter(web, "red");
  enter(web, "");
  EXPECT_THAT(machines(web),
              ElementsAre("[classWidePlain, , ]", "[50, default, ]", "[50, default, default]", "[50, default, red]"));

  leave(web, "");
  leave(web, "default");
  const auto both = ElementsAre("[classWidePlain, , ]", "[50, default, red]");
  EXPECT_THAT(machines(web), both);

  // Inactive classes drop their machines but keep both actions in their status, so activation can
  // build the same machines again.
  web->actionsActiveIs(false);
  EXPECT_THAT(machines(web), IsEmpty());
  EXPECT_EQ(web->classMapStatus()->action().size(), 2u);
  web->actionsActiveIs(true);
  EXPECT_THAT(machines(web), both);

  // Has the same type as the action before it, so the machine keeps its key; what must change is
  // the action that it holds.
  const auto replacement = action(perVrf);
  web->classActionIs(makeClassAction({replacement}));
  EXPECT_THAT(machines(web), ElementsAre("[50, default, red]"));
  EXPECT_EQ(web->actionSm(ActionSmKey{perVrf, "default", "red"})->action(), replacement);
  EXPECT_THAT(web->classMapStatus()->action().keys(), ElementsAre(perVrf));
}

TEST_F(Actions, GetNewMachinesWhenTheirVrfChanges) {
  struct Class : ClassMapSm {
    using ClassMapSm::ClassMapSm;
    // Puts the middle field of the key under the test's control. While the name is empty the field
    // follows the VRF itself, hence "[50, red, red]"; with "blue" both machines carry that name.
    L3::VrfName vrfNameFromCfg(ActionType) override { return vrf; }
    L3::VrfName vrf;
  };
  const auto web = addClass<Class>("web", {Sim::ipv4("servers")}, {action(perVrf)});
  enter(web, "red");
  EXPECT_THAT(machines(web), ElementsAre("[50, default, default]", "[50, red, red]"));

  // Setting the name has no effect on the machines by itself; the next class action replaces those
  // with the old keys.
  web.as<Class>()->vrf = "blue";
  web->classActionIs(makeClassAction({action(perVrf)}));
  EXPECT_THAT(machines(web), ElementsAre("[50, blue, default]", "[50, blue, red]"));
}

TEST_F(Actions, GetNoMachineWithoutTheInputsOfTheirKind) {
  hardware->nexthopReqIdResolutionSupportedIs(true);
  for (const auto& each : {Sim::setTtl(5), Sim::setNexthop({"10.0.0.1"}), Sim::setNexthopGroup({"red"}),
                           Sim::redirectTunnel("Tunnel1"), Sim::mirror("tap"), Sim::redirectVxlan("10.0.0.2")}) {
    const ActionType type = each->actionType();
    SCOPED_TRACE(type);
    const auto classSm = addClass(stringValue(type), {Sim::ipv4("servers")}, {each});
    const auto classData = classSm->classCommonData();

    EXPECT_THAT(machines(classSm), IsEmpty());
    // The action is on record even though no machine could be made for it.
    EXPECT_EQ(classData->action(type), each);
    // A forwarding action that cannot work yet leaves an explicit "no action" for the VRF. The
    // other types leave nothing there, so a null pointer tells them apart.
    const bool forwards = type == ActionType::setNexthop || type == ActionType::setNexthopGroup;
    EXPECT_EQ(classData->pbrAction("default"), forwards ? classData->pbrNoAction() : nullptr);
  }
}

TEST_F(Actions, ComeFromTheDefaultsUnlessConfigured) {
  // The two have the same type, so the comparisons below rest on which object is returned.
  const auto byDefault = action(perVrf), configured = action(perVrf);
  setDefault(Option::ipv4, byDefault);
  const auto web = addClass("web", {Sim::ipv4("servers")}, {configured});
  const auto classData = web->classCommonData();
  EXPECT_EQ(classData->action(perVrf), configured);
  EXPECT_FALSE(classData->isDefaultAction(perVrf));

  web->classActionIs(makeClassAction({}));
  EXPECT_EQ(classData->action(perVrf), byDefault);
  EXPECT_TRUE(classData->isDefaultAction(perVrf));
  enter(web, "red");
  EXPECT_THAT(machines(web), SizeIs(2));

  // Once the default is gone too, the class has no source left for the action, and its machines go
  // with the next update.
  policy->defaultActionDelAll();
  web->classActionIs(makeClassAction({}));
  EXPECT_TRUE(classData->action().empty());
  EXPECT_THAT(machines(web), IsEmpty());
}

TEST_F(Actions, FollowTheDefaultsOfTheClassesOnlyOption) {
  setDefault(Option::ipv4, action(perVrf));
  setDefault(Option::ipv6, action(classWide));
  const auto web = addClass("web", {});
  const auto types = [&] { return web->classCommonData()->action().keys(); };
  // A default belongs to one option. The class has none before it has a match, and again none when
  // it matches on both IPv4 and IPv6.
  EXPECT_THAT(types(), IsEmpty());

  db.setClassMap("web", {Sim::ipv4("servers")});
  EXPECT_THAT(types(), ElementsAre(perVrf));
  db.setClassMap("web", {Sim::ipv6("servers")});
  EXPECT_THAT(types(), ElementsAre(classWide));

  Testing::TraceCapture trace("Varediz");
  db.setClassMap("web", {Sim::ipv4("servers"), Sim::ipv6("servers")});
  enter(web, "red");
  EXPECT_THAT(types(), IsEmpty());
  EXPECT_THAT(machines(web), IsEmpty());
  EXPECT_THAT(trace.lines, Contains(StartsWith("Default actions are only supported")));
}

TEST_F(Actions, WaitUntilTheClassHasADefault) {
  const auto web = addClass("web", {Sim::ipv4("servers")});
  setDefault(Option::ipv4, Sim::setNexthop({"10.0.0.1"}));
  // Entering a VRF does not pull in a default that was set after the class was made; it takes a
  // new class action, which then serves both "default" and "red".
  enter(web, "red");
  EXPECT_TRUE(web->classCommonData()->pbrAction().empty());

  web->classActionIs(makeClassAction({}));
  EXPECT_EQ(web->classCommonData()->pbrAction().size(), 2u);
}

TEST_F(Actions, AreFiledForInPlaceProgramming) {
  hardware->inPlaceUpdateIs(true);
  // The neighbours "first" and "last" are there to show that the actions are filed for the rules
  // of "web" alone.
  addClass("first", {inlineRules({permit(Sim::sctp)})});
  const auto web = addClass("web", {inlineRules({permit(tcp), permit(udp)})});
  addClass("last", {inlineRules({permit()})});
  process();
  const auto rules = policy->rulePriority(AclType::ipv4);
  rules->classPriorityRangeIs("web", {{1}, {2}});

  for (int round = 0; round < 2; ++round) {
    web->classActionIs(makeClassAction({action(classWide), action(perVrf)}));
    // One entry for the class and one for each of its two rules. The second round brings new
    // action objects, which must replace the entries instead of adding to them.
    EXPECT_EQ(rules->classAction().size(), 3u);
    // A rule's key is its text with the class's name appended, without a space between them.
    for (const char* key : {"web", "permit tcp any anyweb", "permit udp any anyweb"}) {
      EXPECT_EQ(rules->classAction({key}), web->classAction()) << key;
    }
  }
}

TEST_F(Actions, LeaveTheRequestIdentifierToAForwardingAction) {
  const auto web = addClass("web", {Sim::ipv4("servers")}, {action(perVrf), Sim::setNexthop({"10.0.0.1"})});
  const auto classData = web->classCommonData();
  const auto requestId = Umo::RequestId::generate();
  classData->requestIdIs(requestId);

  // The forwarding action is a new object, but the class still has one, so the identifier must
  // stay. It has to be gone once the class is left with no action.
  web->classActionIs(makeClassAction({action(classWide), Sim::setNexthop({"10.0.0.1"})}));
  EXPECT_EQ(classData->requestId(), requestId);

  web->classActionIs(makeClassAction({action(classWide)}));
  web->classActionIs(makeClassAction({}));
  EXPECT_FALSE(classData->requestId());
}

TEST_F(Actions, LeaveAloneWhileOtherVrfsStay) {
  // Makes leavesAlone callable from the test. The machine is built without a class, since the
  // answer here depends on its key and on the policy's VRFs.
  struct Kind : ActionSm {
    using ActionSm::ActionSm;
    using ActionSm::leavesAlone;
  };
  const auto leavesAlone = [&](const ActionSmKey& key) {
    return Selto::make<Kind>(global, policy, nullptr, nullptr, key)->leavesAlone();
  };
  // "red" was not entered, and the policy still has a VRF. The answer turns to false for a machine
  // of "default", for a class-wide one, and for "red" once no VRF is left.
  EXPECT_TRUE(leavesAlone({perVrf, "default", "red"}));
  EXPECT_FALSE(leavesAlone({perVrf, "default", "default"}));
  EXPECT_FALSE(leavesAlone({classWide}));

  policy->vrfMap()->vrfDelAll();
  EXPECT_FALSE(leavesAlone({perVrf, "default", "red"}));
}

class ActionUpdates : public Actions {
 protected:
  ActionUpdates() {
    // The port range matters later: the hardware holds it as one rule while it has range checkers,
    // and as several without them.
    db.setAcl("first", {permit(tcp).toPorts(1, 3)});
    db.setAcl("second", {permit(udp)});
    web = addClass("web", {{Option::ipv4, {"first", "second"}}}, {action(perVrf)});
  }

  /// Replaces the class's action, and returns the calls that follow.
  std::vector<std::string> update() {
    // A new action object is enough to start an update, even though its type is the same as
    // before.
    web->classActionIs(makeClassAction({action(perVrf)}));
    return hardware->calls().take(
        {Operation::beginUpdateActions, Operation::updateAction, Operation::endUpdateActions});
  }

  ClassPtr web;
};

TEST_F(ActionUpdates, ReachEachSubRuleThatTheHardwareHolds) {
  // Nothing has been programmed yet, so there is no rule to update and not even the opening call
  // is made.
  EXPECT_THAT(update(), IsEmpty());

  program();
  EXPECT_THAT(update(), ElementsAre("beginUpdateActions edge web", "updateAction edge ipv4 web/first#0 in default",
                                    "updateAction edge ipv4 web/second#0 in default", "endUpdateActions edge web"));
  EXPECT_TRUE(policy->updatedAction());
  EXPECT_THAT(rewrites(), IsEmpty());

  // Without range checkers, ports 1 to 3 need two masked entries, one for port 1 and one for ports
  // 2 and 3.
  hardware->rangeCheckersIs(0);
  program();
  db.setAcl("second", {permit(udp), permit()});
  // The opening and closing calls, two sub-rules of the first list and one of the second. The rule
  // just added to the second list is not counted, because the hardware does not hold it yet.
  EXPECT_THAT(update(), SizeIs(2 + 2 + 1));

  policy->policyMapActiveIs(false);
  EXPECT_THAT(update(), IsEmpty());
}

// A policy in no VRF has no machine for an action that is kept for each VRF, so the class itself has its rules follow
// the change, as the policy's next programming would write them; an action of equal settings changes nothing.
TEST_F(ActionUpdates, ReachTheRulesWhereNoMachineFollowsTheAction) {
  const Ovnet::EthAddr one = "02:00:00:00:00:01", two = "02:00:00:00:00:02";
  const auto replaced = [&](const Sim::Actions& actions) {
    web->classActionIs(makeClassAction(actions));
    return hardware->calls().take({Operation::updateAction});
  };
  // The VRF at the end is empty, since the class makes these updates itself and not a machine of
  // some VRF.
  const auto updated = ElementsAre("updateAction edge ipv4 web/first#0 in ", "updateAction edge ipv4 web/second#0 in ");
  program();
  leave(web, "default");
  ASSERT_THAT(machines(web), IsEmpty());
  hardware->calls().clear();

  EXPECT_THAT(replaced({Sim::setMacAddress(one)}), updated);
  EXPECT_THAT(replaced({Sim::setMacAddress(one)}), IsEmpty());
  EXPECT_THAT(replaced({Sim::setMacAddress(two)}), updated);
  EXPECT_THAT(replaced({}), updated);
  EXPECT_THAT(machines(web), IsEmpty());
  EXPECT_THAT(rewrites(), IsEmpty());

  // Without support for updates the same change has to reach the rules by a rewrite of both lists.
  hardware->updateActionSupportedIs(false);
  EXPECT_THAT(replaced({Sim::setIdentityTag(1)}), IsEmpty());
  EXPECT_THAT(rewrites(), ElementsAre("ipv4 acl first quietly", "ipv4 acl second quietly"));
}

TEST_F(ActionUpdates, GiveWayToARewrite) {
  const auto bothLists = ElementsAre("ipv4 acl first quietly", "ipv4 acl second quietly");
  program();
  // A table that already has an error is not updated in place. A full update takes four calls,
  // with one for each list's rule; here two come, and both lists are rewritten.
  policy->programmingErrorIs(Option::ipv4, "table full");
  EXPECT_THAT(update(), SizeIs(2));
  EXPECT_THAT(rewrites(), bothLists);

  program();
  hardware->updateActionSupportedIs(false);
  // The refusal must not be recorded as a programming error, because updates are not supported
  // here and the rewrite does the work anyway.
  hardware->failNext("edge", Operation::beginUpdateActions, "not supported");
  EXPECT_THAT(update(), SizeIs(2));
  EXPECT_THAT(rewrites(), bothLists);
  EXPECT_TRUE(policy->programmingError().empty());
}

TEST_F(ActionUpdates, ThatFailAreCompletedAndThenRewritten) {
  for (const auto operation : {Operation::beginUpdateActions, Operation::updateAction, Operation::endUpdateActions}) {
    SCOPED_TRACE(operation);
    program();
    hardware->failNext("edge", operation, "busy");

    // All four calls come whichever of them fails, so an update that has begun is also ended.
    EXPECT_THAT(update(), SizeIs(4));
    EXPECT_EQ(policy->programmingError(Option::ipv4), "busy");
    // A refused rule concerns its own list, so one list is rewritten. A failure to begin or end
    // concerns the whole update, and so both lists.
    EXPECT_THAT(rewrites(), SizeIs(operation == Operation::updateAction ? 1 : 2));
  }
}

TEST_F(ActionUpdates, OfMacRulesInTheIpTablesFailThoseTables) {
  // MAC rules then live in the IP tables, so a refusal is recorded for IPv6, the table programmed
  // here, and not for MAC. Both IP families are asked to rewrite the list.
  global->matchMacInIpDbIs(true);
  db.setClassMap("web", {inlineRules({permit()}, Option::mac)});
  process(Option::mac);
  program(Option::ipv6);
  hardware->failNext("edge", Operation::updateAction, "busy");

  EXPECT_THAT(update(), Contains("updateAction edge mac web/RAW MATCH#10 in default failed: busy"));
  EXPECT_THAT(policy->programmingError().keys(), ElementsAre(Option::ipv6));
  EXPECT_THAT(rewrites(), ElementsAre("ipv4 acl RAW MATCH quietly", "ipv6 acl RAW MATCH quietly"));
}

TEST_F(ActionUpdates, TreatTheMplsMatchOfAClassAsOneRuleBesidesItsLists) {
  db.setClassMap("web", {Sim::ipv4("first"), Sim::mpls()});
  program(Option::mpls);
  // The first pair of calls is for the MPLS match. The second is for the lists and encloses no
  // rule, because the IPv4 table has not been programmed.
  EXPECT_THAT(update(),
              ElementsAre("beginUpdateActions edge web", "updateAction edge mpls web/RAW MATCH#0 in default",
                          "endUpdateActions edge web", "beginUpdateActions edge web", "endUpdateActions edge web"));

  hardware->failNext("edge", Operation::updateAction, "busy");
  update();
  EXPECT_EQ(policy->programmingError(Option::mpls), "busy");
  // The match has no list of its own to write again, so the class map as a whole is rewritten.
  EXPECT_THAT(rewrites(), ElementsAre("mpls classMap web"));

  web->getCountForClass();
  EXPECT_THAT(hardware->calls().take({Operation::getCountForRule}),
              ElementsAre("getCountForRule edge mpls /RAW MATCH#0", "getCountForRule edge ipv4 web/first#0"));
}

// A class that matches MPLS gets its one update whether or not the helper updates the actions of lists, so a refusal
// has the MPLS table programmed again in either case: nothing else would take the old action off.
TEST_F(ActionUpdates, OfAnMplsMatchThatFailAreRewrittenWhetherOrNotTheHelperUpdatesLists) {
  db.setClassMap("web", {Sim::mpls()});
  for (const bool supported : {true, false}) {
    SCOPED_TRACE(supported);
    program(Option::mpls);
    hardware->updateActionSupportedIs(supported);
    hardware->failNext("edge", Operation::updateAction, "busy");
    EXPECT_THAT(update(), Contains("updateAction edge mpls web/RAW MATCH#0 in default failed: busy"));
    EXPECT_EQ(policy->programmingError(Option::mpls), "busy");
    EXPECT_THAT(rewrites(), ElementsAre("mpls classMap web"));

    // The failure was armed for one call. The next update goes through and asks for no rewrite,
    // with or without support for lists.
    EXPECT_THAT(update(), Contains("updateAction edge mpls web/RAW MATCH#0 in default"));
    EXPECT_THAT(rewrites(), IsEmpty());
  }
}

class RuleCounters : public Testing::ClassMapFixture {
 protected:
  RuleCounters() {
    // The rules get the sequence numbers 10 and 20, which is how statusOfRule finds them.
    db.setAcl("servers", {permit(tcp), permit(udp)});
    web = addClass("web", {Sim::ipv4("servers")});
    program();
  }

  // A packet is a lookup that has to hit a rule. The function returns nothing because ASSERT_TRUE
  // needs that in order to leave it early.
  void send(uint8_t proto, int packets = 1) {
    while (packets-- > 0) ASSERT_TRUE(hardware->lookUp("Ethernet1", {.proto = proto}));
  }
  /// The packets that the counter writer has for each rule of the list.
  std::map<Selto::String, uint64_t> written() const {
    std::map<Selto::String, uint64_t> packets;
    // Counts are found by the names of the class and the list. The result is empty when there is
    // no such list, as well as when none of its rules has a count.
    const auto policyCounters = db.sharedCounters->policyMapCounters({"edge"});
    if (const auto list = policyCounters->classCounters("web")->aclCounterData("servers")) {
      for (const auto& [text, counts] : list->ace().entries()) packets[text] = counts.packetCount;
    }
    return packets;
  }
  Acl::RuleStatus statusOfRule(uint32_t sequence) const {
    // The sequence number is looked up in the list's current version, so the same number can mean
    // another rule after the list has changed.
    const auto id = db.aclConfig->config(AclType::ipv4)->acl("servers")->currCfg()->ruleBySequence(sequence);
    return web->classMapStatus()->match(Option::ipv4)->acl(10)->ruleStatus(id);
  }

  ClassPtr web;
  static constexpr const char* tcpRule = "permit tcp any any";
  static constexpr const char* udpRule = "permit udp any any";
};

TEST_F(RuleCounters, AddUpOverPolls) {
  send(udp, 2);
  EXPECT_EQ(web->getCountForClass().pktHits, 2u);
  EXPECT_THAT(written(), ElementsAre(testing::Pair(udpRule, 2)));
  // A poll returns what has come since the one before, so a second poll at once gives zero, while
  // the written counts keep the total.
  EXPECT_EQ(web->getCountForClass(), QosLib::ColoredCounters());

  send(tcp);
  send(udp);
  // The counts must not depend on the priorities. After this, one TCP and one UDP packet give a
  // sum of 2, and the UDP rule goes from 2 to 3.
  policy->rulePriorityDelAll();
  EXPECT_EQ(web->getCountForClass().pktHits, 2u);
  EXPECT_THAT(written(), ElementsAre(testing::Pair(tcpRule, 1), testing::Pair(udpRule, 3)));
  EXPECT_EQ(statusOfRule(20).packetCount, 3u);
  EXPECT_EQ(statusOfRule(20).byteCount, 300u);
}

TEST_F(RuleCounters, AreOnlySummedForANamedCounterAndForInlineRules) {
  const auto rest = addClass("rest", {inlineRules({permit()})});
  program();
  // A named counter gives the class a sum and no count for each rule. The inline rules of "rest"
  // likewise give a sum and write nothing.
  db.status->status("edge")->packetDataStatus()->classNameToCounterNameIs("web", {{"total"}});
  send(tcp);
  send(Sim::sctp, 2);

  EXPECT_EQ(web->getCountForClass().pktHits, 1u);
  EXPECT_EQ(rest->getCountForClass().pktHits, 2u);
  EXPECT_THAT(written(), IsEmpty());
  EXPECT_EQ(statusOfRule(10).packetCount, 0u);
}

TEST_F(RuleCounters, StayWithARuleUntilItsTextGoes) {
  send(tcp);
  send(udp);
  web->getCountForClass();

  // The UDP rule moves from 20 to 10 but keeps its count, because its text is unchanged; the count
  // of the TCP rule goes with its text.
  db.setAcl("servers", {permit(udp), permit()});
  EXPECT_THAT(written(), ElementsAre(testing::Pair(udpRule, 1)));
  db.aclConfig->config(AclType::ipv4)->acl("servers")->currCfgIs(nullptr);
  EXPECT_THAT(written(), IsEmpty());
}

TEST_F(RuleCounters, AreKeptForEachRuleOfTheListsNewVersion) {
  db.setAcl("servers", {permit(udp), permit(tcp), permit(Sim::sctp)});
  program();
  send(tcp);
  send(udp, 2);
  web->getCountForClass();
  // The order is reversed in the new version, so 10 now means UDP with two packets, 20 means TCP
  // with one, and 30 has seen none.
  EXPECT_EQ(statusOfRule(10).packetCount, 2u);
  EXPECT_EQ(statusOfRule(20).packetCount, 1u);
  EXPECT_EQ(statusOfRule(30).packetCount, 0u);
}

TEST_F(RuleCounters, OutliveAnotherFamilysListOfTheSameName) {
  // Both families have a list called "servers" and written counts are found by name, so removing
  // the IPv6 one must leave the IPv4 counts alone.
  db.setAcl("servers", {permit()}, AclType::ipv6);
  db.setClassMap("web", {Sim::ipv4("servers"), Sim::ipv6("servers")});
  db.deleteAcl("servers", AclType::ipv6);
  db.setClassMap("web", {Sim::ipv4("servers"), Sim::ipv6("other")});
  send(tcp);
  web->getCountForClass();
  EXPECT_THAT(written(), SizeIs(1));

  db.deleteAcl("servers");
  EXPECT_THAT(written(), IsEmpty());
}

TEST_F(RuleCounters, LeaveTheClassesSumsWithTheirList) {
  struct Case {
    bool sharedMemory;
    uint64_t before;
    uint64_t after;
  };
  // The list has counted 2 + 1 = 3 packets. Without shared memory its removal takes them off the
  // sums, so 5 becomes 2, and a sum of 0 stays 0 instead of wrapping around. With shared memory
  // the sums keep their 5.
  for (const auto [sharedMemory, before, after] : {Case{true, 5, 5}, Case{false, 5, 2}, Case{false, 0, 0}}) {
    const Vek::ToggleOverride toggle(Toggles::pbrTorvikCounters, sharedMemory);
    db.setAcl("servers", {permit(tcp), permit(udp), permit()});
    program();
    send(tcp, 2);
    send(udp);
    web->getCountForClass();
    const auto status = web->classMapStatus();
    // Overwrites what the poll has just recorded, so each case starts from a known sum, at 100
    // bytes a packet.
    status->ruleStatusIs({before, before * 100});
    status->ruleCounterStatusIs({before, before * 100});

    db.deleteAcl("servers");
    EXPECT_EQ(status->ruleStatus().packetCount, after);
    EXPECT_EQ(status->ruleStatus().byteCount, after * 100);
    EXPECT_EQ(status->ruleCounterStatus(), (QosLib::ColoredCounters{after, after * 100}));
  }
}

}  // namespace
}  // namespace PolicyMap
