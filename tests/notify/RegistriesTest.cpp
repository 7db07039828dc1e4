/*
 * Checks the registries that lead from a change of an access list, field set, UDF or application
 * to the match state machines and policies that use it. Tests register machines under a name, by
 * hand or through a running match, and then change the configuration objects. Within such a change
 * an update request is opened on the policy and a rewrite counter raised, which the fixture's
 * watch notes as a line; access lists are followed through the trace instead. rewrites() hands
 * over the lines and clears them, so an expectation covers the changes since the previous one, in
 * their order.
 */
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/schema/ClassMapStatus.h"
#include "platform/schema/Classification.h"
#include "platform/schema/PolicyConfig.h"
#include "tests/support/Diagnostics.h"
#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/notify/AclChangeNotificationRegistry.h"
#include "varediz/notify/AppProfileChangeNotifierSm.h"
#include "varediz/notify/FieldSetChangeNotifierSm.h"
#include "varediz/notify/RegistryPattern.h"
#include "varediz/notify/UdfChangeNotificationRegistry.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"

namespace PolicyMap {
namespace {

using Classification::FieldSetConfig;
using Ovnet::AddressFamily;
using Selto::make;
using Selto::Ptr;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// Policies whose match state machines the tests register by hand.
class Registries : public testing::Test {
 protected:
  /// Each raise of one of its counters is noted as "policy option reason key", from the bracket that is open.
  Ptr<PolicyMapSmCommonData> policy(const Selto::String& name) {
    const auto data = policyMapSmCommonDataFactory({name});
    PolicyMapSmCommonData::forEachRewriteField([&](ClassMapMatchOption option, auto field) {
      // The callback holds a bare pointer, so the watch does not itself keep its policy alive.
      watches_.push_back(Selto::subscribe(data, field, [this, option, policy = data.get()] {
        const auto request = policy->updateRequest();
        // The request must be open and filled in before the counter goes up, since whoever reacts
        // to the counter reads the policy and the reason there. A count of 1 rules out brackets
        // within brackets.
        EXPECT_TRUE(request.shouldUpdateStatus);
        EXPECT_EQ(request.policyData, policy);
        EXPECT_EQ(policy->updateRequestCount(), 1u);
        // For example, a change of the UDF "tag" used by `web4` gives "web ipv4 policy tag".
        rewrites_.push_back(
            fmt::format("{} {} {} {}", policy->name(), aclTypeOf(option), request.reasonType, request.reasonKey));
      }));
    });
    return data;
  }

  // Each call makes a class map and a machine of its own, so two calls with one policy and option
  // give two distinct users.
  Ptr<ClassMapMatchSm> match(const Ptr<PolicyMapSmCommonData>& policy, ClassMapMatchOption option) {
    const auto classMap = make<ClassMapSubConfig>("class");
    const auto classMapMatch = classMap->matchIs(option);
    return classMapMatchSmFactory(global, policy, classMapSmCommonDataFactory("class", classMap, nullptr),
                                  classMapMatch);
  }

  /// Those since the last call.
  std::vector<std::string> rewrites() { return std::exchange(rewrites_, {}); }

 private:
  // Declared ahead of `web` and `mail`: their initializers call policy(), which adds to it.
  // Likewise `global` precedes the machines that match() builds with it.
  std::vector<Selto::Watch> watches_;
  std::vector<std::string> rewrites_;

 protected:
  const Ptr<PolicyMapGlobalData> global = make<PolicyMapGlobalData>();
  const Ptr<PolicyMapSmCommonData> web = policy("web");
  const Ptr<PolicyMapSmCommonData> mail = policy("mail");
  const Ptr<ClassMapMatchSm> web4 = match(web, Option::ipv4);
  const Ptr<ClassMapMatchSm> web6 = match(web, Option::ipv6);
  const Ptr<ClassMapMatchSm> webMac = match(web, Option::mac);
  const Ptr<ClassMapMatchSm> mail4 = match(mail, Option::ipv4);
};

TEST_F(Registries, AreKeptForTheSameInputAndReplacedForAnother) {
  const auto config = make<Classification::UdfConfig>();
  const auto* first = global->udfChangeNotificationRegistryIs(config).get();
  int changes = 0;
  const auto watch = Selto::subscribe(global, PolicyMapGlobalData::udfChangeNotificationRegistryField,
                                      [&](const Ptr<UdfChangeNotificationRegistry>& old) {
                                        ++changes;
                                        EXPECT_EQ(old->udfConfig(), config);
                                      });

  EXPECT_EQ(global->udfChangeNotificationRegistryIs(config), first);
  EXPECT_EQ(changes, 0);
  // No input is treated like any other: going to it is one change, and repeating it is none.
  const auto withoutInput = global->udfChangeNotificationRegistryIs(nullptr);
  EXPECT_EQ(global->udfChangeNotificationRegistryIs(nullptr), withoutInput);
  EXPECT_EQ(changes, 1);
}

TEST_F(Registries, OfAccessListsRefuseAnotherInput) {
  const auto lists = make<Acl::AclTypeConfig>(Acl::AclType::ipv6);
  const auto registry = global->aclChangeNotificationRegistryIs(Option::ipv6, lists);

  // The same type, but another object. Where the registry of UDFs is replaced, this one throws,
  // and the first stays in place.
  EXPECT_THROW(global->aclChangeNotificationRegistryIs(Option::ipv6, make<Acl::AclTypeConfig>(Acl::AclType::ipv6)),
               std::logic_error);
  EXPECT_EQ(global->aclChangeNotificationRegistryIs(Option::ipv6, lists), registry);
}

TEST_F(Registries, HandAnAccessListToItsUsersOfEveryPolicy) {
  const auto lists = make<Acl::AclTypeConfig>(Acl::AclType::ipv4);
  const auto registry = make<AclChangeNotificationRegistry>(Option::ipv4, lists);
  registry->addNotifiee("servers", web4);
  // Registered twice, yet told once below, and one deleteNotifiee() ends it: registrations are not
  // counted.
  registry->addNotifiee("servers", web4);
  registry->addNotifiee("servers", mail4);
  const auto told = [&](const std::function<void()>& change) {
    Testing::TraceCapture trace("Varediz");
    change();
    // The trace shows who was told and in what order, as no rewrite counter goes up here. Other
    // lines that the change causes are dropped.
    std::erase_if(trace.lines, [](const std::string& line) {
      return !line.starts_with("ClassMapMatchSm") || line.find("::handleAcl") == line.npos;
    });
    return trace.lines;
  };

  EXPECT_THAT(told([&] { lists->aclIs("servers"); }), ElementsAre(HasSubstr("web"), HasSubstr("mail")));
  EXPECT_THAT(told([&] { lists->aclIs("clients"); }), IsEmpty());
  registry->deleteNotifiee("servers", web4);
  // `mail4` is not registered for "clients"; withdrawing it there must leave its use of "servers"
  // alone.
  registry->deleteNotifiee("clients", mail4);
  EXPECT_THAT(told([&] { lists->aclDel("servers"); }), ElementsAre(HasSubstr("mail")));
  registry->deleteNotifiee("servers", mail4);
  EXPECT_TRUE(registry->aclChangeNotification().empty());
  EXPECT_THAT(rewrites(), IsEmpty());
}

TEST_F(Registries, FollowWhatARunningMatchNamesUntilItsCleanup) {
  const auto fieldSets = make<FieldSetConfig>();
  const auto udfs = make<Classification::UdfConfig>();
  const auto apps = make<Classification::AppRecognitionConfig>();
  global->aclConfigIs(make<Acl::Config>());
  global->aclChangeNotificationRegistryIs(Option::ipv6, global->aclConfig()->config(Acl::AclType::ipv6));
  global->fieldSetChangeNotificationRegistryIs(fieldSets);
  global->udfChangeNotificationRegistryIs(udfs);
  global->appProfileChangeNotificationRegistryIs(apps);

  const auto filter = make<Classification::StructuredFilter>();
  filter->srcPrefixSetIs("hosts");
  filter->udfMatchIs("tag", {});
  filter->appProfileIs("office");
  const auto classMapMatch = make<ClassMapMatch>(Option::ipv6);
  classMapMatch->structuredFilterIs(filter);
  const auto matchSm = classMapMatchSmFactory(global, web, web6->classCommonData(), classMapMatch);
  matchSm->classMapMatchStatusIs(make<ClassMapMatchStatus>(Option::ipv6));
  // Once initialized, this machine registers for the three names in its filter by itself; the test
  // makes no call of addNotifiee().
  matchSm->initializedIs(true);
  const auto addAndDeleteAll = [&] {
    // An empty field set does not count when it appears, but does when it goes; a UDF and an
    // application profile count both times. Six changes thus give five lines.
    fieldSets->fieldSetIpv6PrefixIs("hosts", AddressFamily::ipv6);
    fieldSets->fieldSetIpv6PrefixDel("hosts");
    udfs->udfIs("tag", {});
    udfs->udfDel("tag");
    apps->appProfileIs("office");
    apps->appProfileDel("office");
  };

  addAndDeleteAll();
  EXPECT_THAT(rewrites(), ElementsAre("web ipv6 fieldSetIpv6Prefix hosts", "web ipv6 policy tag", "web ipv6 policy tag",
                                      "web ipv6 appProfile office", "web ipv6 appProfile office"));
  // Withdraws the registrations, so the same six changes find no user.
  matchSm->cleanup();
  addAndDeleteAll();
  EXPECT_THAT(rewrites(), IsEmpty());
}

class Udfs : public Registries {
 protected:
  const Ptr<Classification::UdfConfig> config = make<Classification::UdfConfig>();
  Ptr<UdfChangeNotificationRegistry> registry = udfChangeNotificationRegistryFactory(config);
};

TEST_F(Udfs, RewriteEachFamilyOfEachUserOnce) {
  // `web` has two IPv4 machines here and still gets one IPv4 line. That line comes before the IPv6
  // one although `web6` was added first.
  for (const auto& user : {web6, web4, match(web, Option::ipv4), mail4}) registry->addNotifiee("tag", user);
  const auto all = ElementsAre("web ipv4 policy tag", "web ipv6 policy tag", "mail ipv4 policy tag");

  config->udfIs("tag", {.offset = 14});
  EXPECT_THAT(rewrites(), all);
  config->udfIs("other", {});
  EXPECT_THAT(rewrites(), IsEmpty());
  config->udfDel("tag");
  EXPECT_THAT(rewrites(), all);
}

TEST_F(Udfs, ForgetAPolicyWithItsLastMachineAndAnAliasWithItsLastPolicy) {
  // `web4` is in twice, and its single withdrawal below leaves `web` with its IPv6 machine alone.
  for (const auto& user : {web4, web4, web6, mail4}) registry->addNotifiee("tag", user);

  registry->deleteNotifiee("tag", web4);
  config->udfIs("tag", {});
  EXPECT_THAT(rewrites(), ElementsAre("web ipv6 policy tag", "mail ipv4 policy tag"));

  registry->deleteNotifiee("tag", web6);
  // Withdrawing again, or from an alias without users, changes nothing. With `web6` the last
  // machine of `web` has gone, so `mail` alone is left.
  registry->deleteNotifiee("tag", web6);
  registry->deleteNotifiee("unknown", mail4);
  EXPECT_THAT(registry->udfAliasToPolicy("tag")->udfChangeNotifiee().keys(), ElementsAre(mail));

  registry->deleteNotifiee("tag", mail4);
  EXPECT_TRUE(registry->udfAliasToPolicy().empty());
}

TEST_F(Udfs, SurviveUsersThatLeaveDuringARewrite) {
  for (const auto& user : {web4, web6, mail4}) registry->addNotifiee("tag", user);
  // Runs in the midst of the rewrite, at the first counter, and takes away all users and the
  // registry whose work is still under way. `web6` and `mail4` must then get no line.
  const auto watch = Selto::subscribe(web, PolicyMapSmCommonData::rewritePolicyField, [&] {
    for (const auto& user : {web4, web6, mail4}) registry->deleteNotifiee("tag", user);
    registry = nullptr;
  });

  config->udfIs("tag", {});
  EXPECT_THAT(rewrites(), ElementsAre("web ipv4 policy tag"));
}

TEST_F(Registries, FileAMachineByTheOptionsOfItsClassAndWithdrawItWhateverTheyBecome) {
  using Pattern = RegistryPattern<UdfChangeNotification>;
  ChangeRegistry registry;
  Selto::Ordered<Selto::String, Ptr<UdfChangeNotification>, false> notifications;
  const auto classMap = make<ClassMapSubConfig>("class");
  for (const auto option : {Option::ipv6, Option::mac, Option::mpls}) classMap->matchIs(option);

  // The class now has IPv6, MAC and MPLS but no IPv4, though `web4` is itself an IPv4 match. It is
  // filed by the class: under IPv6 and not under IPv4.
  web4->classCommonData()->classMapIs(classMap);
  const auto notifiee = Pattern::addForClass(registry, notifications, "item", web4);
  EXPECT_TRUE(notifiee->matchSmV4().empty());
  EXPECT_TRUE(notifiee->matchSmV6Has(web4));

  // With the class map gone, the options no longer tell where `web4` was filed for "item";
  // remove() has to find it all the same. Adding without a class map makes an entry too.
  web4->classCommonData()->classMapIs(nullptr);
  Pattern::addForClass(registry, notifications, "other", web4);
  Pattern::remove(registry, notifications, "item", web4);
  EXPECT_THAT(notifications.keys(), ElementsAre("other"));
  Pattern::remove(registry, notifications, "other", web4);
  EXPECT_TRUE(notifications.empty());
}

class FieldSets : public Registries {
 protected:
  template <class FieldSet>
  static void edit(const Ptr<FieldSet>& fieldSet) {
    // A new object on each call, so that a second edit is a change as well.
    fieldSet->currCfgIs(make<typename FieldSet::SubConfig>());
  }

  const Ptr<FieldSetConfig> config = make<FieldSetConfig>();
  Ptr<FieldSetChangeNotificationRegistry> registry = fieldSetChangeNotificationRegistryFactory(config);
};

TEST_F(FieldSets, OfEachKindRewriteTheirOwnUsersWhenEditedDeletedOrPutInWithContent) {
  struct Case {
    FieldSetType type;
    AddressFamily family;
    std::string reason;
    std::function<void()> edit;
    std::function<void()> remove;
    /// Files a field set made beforehand, with content or without.
    std::function<void(bool)> put;
  };
  constexpr auto v4 = AddressFamily::ipv4, v6 = AddressFamily::ipv6, none = AddressFamily::unknown;
  // Fills the field set before it is filed, so that its content comes with it rather than after.
  const auto made = []<class FieldSet>(bool filled, const Ptr<FieldSet>& fieldSet) {
    if (filled) edit(fieldSet);
    return fieldSet;
  };
  using namespace Classification;
  // All kinds use the one name "s", so their users are told apart by type, and for prefixes also
  // by family. That family is not the machine's: `web4` registers for IPv6 prefixes, and its line
  // still says ipv4.
  const Case cases[] = {
      {FieldSetType::prefix, v4, "fieldSetIpv4Prefix", [&] { edit(config->fieldSetIpPrefixIs("s", v4)); },
       [&] { config->fieldSetIpPrefixDel("s"); },
       [&](bool filled) { config->fieldSetIpPrefixPut("s", made(filled, make<FieldSetIpPrefixConfig>("s", v4))); }},
      {FieldSetType::prefix, v6, "fieldSetIpv6Prefix", [&] { edit(config->fieldSetIpv6PrefixIs("s", v6)); },
       [&] { config->fieldSetIpv6PrefixDel("s"); },
       [&](bool filled) { config->fieldSetIpv6PrefixPut("s", made(filled, make<FieldSetIpPrefixConfig>("s", v6))); }},
      {FieldSetType::l4Port, v6, "fieldSetL4Port", [&] { edit(config->fieldSetL4PortIs("s")); },
       [&] { config->fieldSetL4PortDel("s"); },
       [&](bool filled) { config->fieldSetL4PortPut("s", made(filled, make<FieldSetL4PortConfig>("s"))); }},
      {FieldSetType::vlan, none, "fieldSetVlan", [&] { edit(config->fieldSetVlanIs("s")); },
       [&] { config->fieldSetVlanDel("s"); },
       [&](bool filled) { config->fieldSetVlanPut("s", made(filled, make<FieldSetVlanConfig>("s"))); }},
      {FieldSetType::integer, none, "fieldSetInteger", [&] { edit(config->fieldSetIntegerIs("s")); },
       [&] { config->fieldSetIntegerDel("s"); },
       [&](bool filled) { config->fieldSetIntegerPut("s", made(filled, make<FieldSetIntegerConfig>("s"))); }},
      {FieldSetType::mac, none, "fieldSetMacAddr", [&] { edit(config->fieldSetMacAddrIs("s")); },
       [&] { config->fieldSetMacAddrDel("s"); },
       [&](bool filled) { config->fieldSetMacAddrPut("s", made(filled, make<FieldSetMacAddrConfig>("s"))); }},
      {FieldSetType::service, none, "fieldSetService", [&] { edit(config->fieldSetServiceIs("s")); },
       [&] { config->fieldSetServiceDel("s"); },
       [&](bool filled) { config->fieldSetServicePut("s", made(filled, make<FieldSetServiceConfig>("s"))); }},
  };
  for (const Case& kind : cases) {
    SCOPED_TRACE(kind.reason);
    // For vlan this is "web ipv4 fieldSetVlan s": seven field sets change, and the one kind that
    // has a user gives one line.
    const auto once = ElementsAre("web ipv4 " + kind.reason + " s");
    registry->addNotifiee("s", kind.family, kind.type, web4);

    // edit() first creates the empty field set and then gives it content. Of these two changes the
    // second counts.
    for (const Case& any : cases) any.edit();
    EXPECT_THAT(rewrites(), once);
    for (const Case& any : cases) any.remove();
    EXPECT_THAT(rewrites(), once);

    // What matters is the content, whether it comes with the field set or after it.
    for (const Case& any : cases) any.put(false);
    EXPECT_THAT(rewrites(), IsEmpty());
    // The sets deleted here are empty, and that counts just as the deletion of filled ones does.
    for (const Case& any : cases) any.remove();
    EXPECT_THAT(rewrites(), once);
    for (const Case& any : cases) any.put(true);
    EXPECT_THAT(rewrites(), once);
    for (const Case& any : cases) any.remove();
    EXPECT_THAT(rewrites(), once);

    registry->deleteNotifiee("s", kind.family, kind.type, web4);
    EXPECT_FALSE(registry->fieldSetChangeNotification("s", kind.family, kind.type));
  }
}

TEST_F(FieldSets, ThatWereThereFirstAreFollowedAndRewriteWhereMacRulesLive) {
  // Made before the registry of the next line, which therefore has to pick it up without an event
  // for its creation.
  const auto hosts = config->fieldSetMacAddrIs("hosts");
  registry = fieldSetChangeNotificationRegistryFactory(config);
  registry->addNotifiee("hosts", AddressFamily::unknown, FieldSetType::mac, webMac);
  registry->fieldSetChangeNotifierSm()->handleFieldSetConfig();
  EXPECT_THAT(rewrites(), IsEmpty());

  edit(hosts);
  EXPECT_THAT(rewrites(), ElementsAre("web mac fieldSetMacAddr hosts"));

  // Set after `webMac` registered, so the place of the rules must be looked up at the rewrite, not
  // kept from the registration. One edit now gives a line for each IP family and none for mac.
  global->matchMacInIpDbIs(true);
  edit(hosts);
  EXPECT_THAT(rewrites(), ElementsAre("web ipv4 fieldSetMacAddr hosts", "web ipv6 fieldSetMacAddr hosts"));
}

TEST_F(FieldSets, CountAsDeletedOnceTheNotifierHasNoConfiguration) {
  const auto guests = config->fieldSetVlanIs("guests");
  registry->addNotifiee("guests", AddressFamily::unknown, FieldSetType::vlan, web4);
  registry->addNotifiee("hosts", AddressFamily::unknown, FieldSetType::vlan, web4);
  const auto notifier = registry->fieldSetChangeNotifierSm();

  // Changes the pointer alone. Until handleFieldSetConfig() runs, "guests" is still followed, as
  // its edit shows; "hosts", made meanwhile, gives no line.
  notifier->fieldSetConfigIs(nullptr);
  config->fieldSetVlanIs("hosts");
  edit(guests);
  EXPECT_THAT(rewrites(), ElementsAre("web ipv4 fieldSetVlan guests"));

  // Now "guests" counts as deleted, which is one rewrite, and a later edit goes unheard.
  notifier->handleFieldSetConfig();
  EXPECT_THAT(rewrites(), ElementsAre("web ipv4 fieldSetVlan guests"));
  edit(guests);
  EXPECT_THAT(rewrites(), IsEmpty());

  // Back, the one with content counts as one that appears with it.
  notifier->fieldSetConfigIs(config);
  // "hosts" is in the configuration too, but it is empty and so gives no line.
  notifier->handleFieldSetConfig();
  EXPECT_THAT(rewrites(), ElementsAre("web ipv4 fieldSetVlan guests"));
}

TEST_F(FieldSets, PublishTheEndOfTheRegistryAndRewriteNothingForIt) {
  config->fieldSetVlanIs("guests");
  registry->addNotifiee("guests", AddressFamily::unknown, FieldSetType::vlan, web4);
  std::vector<Selto::String> removed;
  const auto note = [&](const Selto::String& key) { removed.push_back(key); };
  // One watch is on the registry's names and one on the policies under "guests". Both write to
  // `removed`, which shows the order of the two removals.
  const auto names = Selto::subscribe(registry, FieldSetChangeNotificationRegistry::fieldSetVlanToPolicyField, note);
  const auto policies = Selto::subscribe(registry->fieldSetVlanToPolicy("guests"),
                                         FieldSetChangeNotification::fieldSetChangeNotifieeField, note);
  Ptr<FieldSetChangeNotifierSm> heldByAgent = registry->fieldSetChangeNotifierSm();

  // The notifier is held beyond the registry. Once both are let go, the name and then the policy
  // have been reported as removed, but without a rewrite, as the field set itself has not changed.
  registry = nullptr;
  heldByAgent = nullptr;
  EXPECT_THAT(removed, ElementsAre("guests", "web"));
  EXPECT_THAT(rewrites(), IsEmpty());
}

TEST_F(FieldSets, RefuseWhatHasNoPlace) {
  registry->addNotifiee("guests", AddressFamily::unknown, FieldSetType::vlan, web4);
  // Another policy object with the name "web", which already stands for the first. Users are filed
  // by the policy's name, so accepting it would mix up the two.
  EXPECT_THROW(
      registry->addNotifiee("guests", AddressFamily::unknown, FieldSetType::vlan, match(policy("web"), Option::ipv4)),
      std::logic_error);
  // A prefix set needs a family, as IPv4 and IPv6 prefixes are kept apart. EXPECT_DEATH runs the
  // call in a child process, so the registry here keeps what it has.
  EXPECT_DEATH(registry->addNotifiee("s", AddressFamily::unknown, FieldSetType::prefix, web4), "fieldSetAf ==");
  EXPECT_DEATH(registry->addNotifiee("s", AddressFamily::unknown, FieldSetType::vlan, match(web, Option::mpls)),
               "match matchMplsAccessGroup not supported");
}

class Applications : public Registries {
 protected:
  Ptr<Classification::AppProfile> setProfile(const Selto::String& name, const std::vector<Selto::String>& apps) {
    const auto profile = make<Classification::AppProfile>(name);
    for (const auto& app : apps) profile->appIs(app);
    config->appProfilePut(name, profile);
    return profile;
  }
  // Puts a new object in place of an old one, so that setting an application again is a change
  // too.
  void setApp(const Selto::String& name) { config->appPut(name, make<Classification::AppConfig>(name)); }

  const Ptr<Classification::AppRecognitionConfig> config = make<Classification::AppRecognitionConfig>();
  Ptr<AppProfileChangeNotificationRegistry> registry = appProfileChangeNotificationRegistryFactory(config);
};

TEST_F(Applications, AreUsedForAsLongAsAnyProfileLeadsToThem) {
  setProfile("office", {"chat", "docs"});
  setProfile("social", {"chat"});
  registry->addNotifiee("office", web4);
  // `web4` now reaches "chat" by two profiles, which must not double its line, and "docs" by one.
  registry->addNotifiee("social", web4);
  registry->addNotifiee("office", mail4);

  setApp("chat");
  EXPECT_THAT(rewrites(), ElementsAre("web ipv4 application chat", "mail ipv4 application chat"));

  // Ends the use of "docs" for `web4` but not of "chat", to which "social" still leads.
  registry->deleteNotifiee("office", web4);
  setApp("docs");
  setApp("chat");
  EXPECT_THAT(rewrites(),
              ElementsAre("mail ipv4 application docs", "web ipv4 application chat", "mail ipv4 application chat"));

  config->appProfileDel("office");
  EXPECT_THAT(rewrites(), ElementsAre("mail ipv4 appProfile office"));

  // The profile is no longer configured, but its user must still be able to withdraw.
  registry->deleteNotifiee("office", mail4);
  registry->deleteNotifiee("social", web4);
  EXPECT_TRUE(registry->appProfileToPolicy().empty());
  EXPECT_TRUE(registry->profileToAppColl().empty());
  // The entries of the applications stay, with no users left in them.
  for (const auto* app : {"chat", "docs"}) EXPECT_TRUE(registry->appConfigToPolicy(app)->appChangeNotifiee().empty());
}

TEST_F(Applications, ThatAProfileGainsLaterAreFollowed) {
  // Registered before the profile exists, so its arrival has to link both machines to "docs".
  registry->addNotifiee("office", web4);
  registry->addNotifiee("office", web6);

  const auto office = setProfile("office", {"docs"});
  EXPECT_THAT(rewrites(), ElementsAre("web ipv4 appProfile office", "web ipv6 appProfile office"));
  setApp("docs");
  EXPECT_THAT(rewrites(), ElementsAre("web ipv4 application docs", "web ipv6 application docs"));

  // The child follows the profile's version. Raising that once the new application is in has the
  // profile read again, so that "chat" leads to both machines.
  registry->appProfileChangeNotifierSm()->appProfileSmIs(office, registry.get());
  office->appIs("chat");
  office->versionInc();
  EXPECT_THAT(rewrites(), Contains("web ipv4 appProfile office"));
  setApp("chat");
  EXPECT_THAT(rewrites(), ElementsAre("web ipv4 application chat", "web ipv6 application chat"));
}

TEST_F(Applications, VersionsAreFollowedOnlyByChildrenThatTheAgentCreates) {
  const auto office = setProfile("office", {"docs"});
  const auto docs = config->appIs("docs");
  registry->addNotifiee("office", web4);
  const auto raiseVersions = [&] {
    office->versionInc();
    docs->versionInc();
  };
  const auto both = ElementsAre("web ipv4 appProfile office", "web ipv4 application docs");
  // Nothing follows either version until the children are made below.
  raiseVersions();
  EXPECT_THAT(rewrites(), IsEmpty());

  const auto notifier = registry->appProfileChangeNotifierSm();
  notifier->appProfileSmIs(office, registry.get());
  notifier->appConfigSmIs(docs, registry.get());
  // A child belongs to one object: another of the same name is refused, not put in its place.
  EXPECT_THROW(notifier->appConfigSmIs(make<Classification::AppConfig>("docs"), registry.get()), std::logic_error);
  raiseVersions();
  EXPECT_THAT(rewrites(), both);

  // Stops the following of versions, but not what the removal of a child does: that gives both
  // lines below.
  notifier->hasNotificationActiveIs(false);
  raiseVersions();
  EXPECT_THAT(rewrites(), IsEmpty());

  notifier->appProfileSmDel("office");
  notifier->appConfigSmDel("docs");
  EXPECT_THAT(rewrites(), both);
}

TEST_F(Applications, ChildrenEndQuietlyWithTheirRegistryOrAfterIt) {
  const auto office = setProfile("office", {"chat", "docs"});
  // Not held, so this child can end with the registry, while the two held below are let go after
  // it. Neither end may count as a change, unlike a removal by appConfigSmDel() or
  // appProfileSmDel().
  registry->appProfileChangeNotifierSm()->appConfigSmIs(config->appIs("docs"), registry.get());
  auto heldApp = registry->appProfileChangeNotifierSm()->appConfigSmIs(config->appIs("chat"), registry.get());
  auto heldProfile = registry->appProfileChangeNotifierSm()->appProfileSmIs(office, registry.get());
  registry->addNotifiee("office", web4);

  registry = nullptr;
  heldApp = nullptr;
  heldProfile = nullptr;
  EXPECT_THAT(rewrites(), IsEmpty());
}

}  // namespace
}  // namespace PolicyMap
