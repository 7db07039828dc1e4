#pragma once

#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/EventLoop.h"
#include "platform/schema/Classification.h"
#include "sim/CallLog.h"
#include "sim/Packet.h"
#include "sim/RuleTable.h"
#include "varediz/programming/PolicyMapAclHelper.h"

namespace Sim {

SELTO_ENUM(InPlace, no, byClass, byRule);

/// The capabilities that decide how the hardware is programmed. For the others, use the helper's setters.
struct Mode {
  InPlace inPlace = InPlace::no;
  bool async = false;
  bool batched = false;
  /// Not together with `async`.
  bool batchCommit = false;

  SELTO_FIELDS(Mode, inPlace, async, batched, batchCommit);
};

/// Where a packet has ended up. False, with all its names empty, if it hit no rule.
struct Hit {
  Selto::String policy{};
  Selto::String className{};
  Selto::String rule{};
  InstalledActions actions{};
  /// The forwarding action for the interface's VRF, or null.
  Selto::Ptr<const Umo::PbrAction> pbrAction{};
  /// The table of the rule.
  PolicyMap::ClassMapMatchOption table{};

  explicit operator bool() const { return !policy.empty(); }
};

/// A switch in software: a hardware helper that holds real tables and looks packets up in them.
///
///   const auto hardware = Selto::make<Sim::Hardware>(Sim::Mode{.async = true});
///   hardware->failNext("web", Operation::commitPolicy, "table full");
///   ...
///   EXPECT_EQ(hardware->lookUp("Ethernet1", {.dport = 443}).className, "https");
///
/// There is one table for each policy and match option. A run builds its new rules aside, and they count from its
/// commit on. Until then an update in place leaves the old rules working, and a recreated policy has none. A commit and
/// a change of interfaces take effect at once or, as the mode has it, with their asynchronous result, with their batch
/// or at the next batch commit. Results come from the event loop, by default on its next pass.
///
/// Unlike the base helper, it starts with `updateActionSupported`.
class Hardware : public PolicyMap::PolicyMapAclHelper {
 public:
  using IntfId = Ovnet::IntfId;
  using MatchOption = PolicyMap::ClassMapMatchOption;
  using String = Selto::String;

  static constexpr size_t unlimited = std::numeric_limits<size_t>::max();

  explicit Hardware(Mode mode = {});
  ~Hardware() override;

  // What it is made of.

  /// In entries, one for each sub-rule. Past it, the error is "table full".
  SELTO_VALUE(capacity, Selto::silent, size_t, unlimited);
  /// Past these, a sub-rule with a new port range gets "out of range checkers".
  SELTO_VALUE(rangeCheckers, Selto::silent, size_t, unlimited);
  /// The interfaces that it does not have.
  SELTO_SET(absentIntf, Selto::silent, IntfId);
  /// The last priority that it reports as installed on an interface, where that is not the last of all.
  SELTO_MAP(installedUpTo, Selto::silent, IntfId, PolicyMap::RulePriority);
  SELTO_VALUE(canDrop, Selto::silent, bool, true);
  /// The port-channel of each member. A binding of the whole port-channel carries its members' packets.
  SELTO_MAP(portChannelOf, Selto::silent, IntfId, IntfId);
  /// Where it reads the field sets that structured filters name, when it writes a rule. Without it, none exists.
  /// Without `expandFieldSets` it reads them as they were at the last cacheFieldSets, as a platform that caches them
  /// does.
  SELTO_VALUE(fieldSets, Selto::silent, Selto::Ptr<const Classification::FieldSetConfig>);
  /// Where it reads the identifiers of the mirror sessions that actions name, when it writes a rule or updates its
  /// actions. Without it, it knows none.
  SELTO_VALUE(mirrorSessions, Selto::silent, Selto::Ptr<const Mirroring::Config>);

  // What it holds. An interface is named by itself or, for a port-channel or a subinterface, as the logical one.

  /// The names, in order, of the policies that have committed rules of any option, or of that one, on the interface.
  std::vector<std::string> policiesOn(IntfId intf, std::optional<MatchOption> option = {}) const;
  /// The physical interfaces to which that table is bound.
  std::vector<IntfId> intfsOf(const String& policy, MatchOption option = PolicyMap::Option::ipv4) const;
  /// The committed rules.
  const std::vector<InstalledRule>& rulesOf(const String& policy, MatchOption option = PolicyMap::Option::ipv4) const;
  /// Their classes, each named once for each stretch of rules.
  std::vector<std::string> classesOf(const String& policy, MatchOption option = PolicyMap::Option::ipv4) const;
  /// Whether there is no table at all, not even an empty one.
  bool empty() const { return tables_.empty(); }
  /// Removes the tables whose last delete failed and the bindings whose last removal failed, and names them. The agent
  /// forgets a table or a binding whatever the hardware answers, so these stay until someone clears them up by hand.
  std::vector<std::string> clearUndeleted();
  /// The removals of an interface that named another VRF than the one that it is bound in, as "web ipv4 Ethernet1 in
  /// red, removed from default". The binding goes all the same. Those that a failed removal has left do not count.
  const std::vector<std::string>& misnamedRemovals() const { return misnamedRemovals_; }
  /// The place of each of those removals in `calls().all()`.
  const std::vector<size_t>& misnamedRemovalCalls() const { return misnamedRemovalCalls_; }
  /// The calls that a platform with its capabilities could not take, as "addRule web ipv4 http/servers#0 while
  /// forcedPause", each with its place in `calls().all()`: work from the queue while batches are on and it raises
  /// `forcedPause` or `batchInProgress`, an action update without `updateActionSupported`, an entry for a port without
  /// `subRulesForL4Ports`, and, with `conditionalInPlaceUpdate`, the commit of an update in place whose rules are not
  /// the old ones with some added or some taken out, in their order. It takes them all the same, so that what follows
  /// goes on as it would.
  const std::vector<std::pair<size_t, std::string>>& untakenCalls() const { return untakenCalls_; }
  size_t entriesInUse() const;

  /// Every table with its interfaces, rules and actions. It shows nothing that depends on history, so two switches
  /// that treat all packets alike for the same reasons have equal dumps.
  std::string dump() const;

  /// Passes a packet through the policies of an interface, and counts the hit. The table of the packet's own family
  /// comes before the MAC table. An interface takes one table of each option: where two policies have one bound there,
  /// the one that was bound later takes the packets, also where it was bound again over a binding that a failed
  /// removal had left, or through the member's port-channel over a binding of the member itself, and a packet that it
  /// does not match meets no rule of the other. Where interface changes reprogram the policy, each commit binds its
  /// interfaces again.
  Hit lookUp(IntfId intf, const Packet& packet);
  /// The same, without counting it: a look that leaves the switch as it was.
  Hit peek(IntfId intf, const Packet& packet) const;
  /// The policy whose table of the option takes the interface's packets, as `lookUp` chooses it ("" for none), and
  /// whether that table's last delete, or that binding's last removal, failed.
  struct Front {
    std::string policy;
    bool forgotten = false;
  };
  Front frontOn(IntfId intf, MatchOption option) const;
  /// Where the policy's table of the option is bound so that it sees the interface's packets, the number of that
  /// binding: later bindings, on any switch, have higher numbers. `lastBindingNumber` is the highest given so far.
  std::optional<uint64_t> bindingNumberOn(const String& policy, MatchOption option, IntfId intf) const;
  static uint64_t lastBindingNumber() { return bindingsMade_; }
  /// Counts a packet of this many bytes for each rule in effect in each table, bound or not, as if traffic had met
  /// every one. Rules of a table that share a text share a counter, as they do for `lookUp`.
  void countEachRule(uint64_t bytes = 100);

  // Its calls, and what can go wrong in them. An empty policy name stands for any.

  CallLog& calls() { return calls_; }
  const CallLog& calls() const { return calls_; }

  /// Where the operation is asynchronous, the error comes as its result.
  void failNext(const String& policy, Operation operation, const String& error);
  void failAlways(const String& policy, Operation operation, const String& error);
  void failNextBatch(const String& error) { failNext({}, Operation::completeBatch, error); }
  /// Runs `effect` inside that call.
  void duringNext(const String& policy, Operation operation, std::function<void()> effect);
  /// Each such call advances the stepped clock.
  void slowDown(Operation operation, Selto::Duration duration);
  /// Ends all of the above, loseNextResult and a pause.
  void heal();

  // Asynchronous and batch results.

  SELTO_VALUE(resultDelay, Selto::silent, Selto::Duration);
  /// Asynchronous results come before the call returns.
  SELTO_VALUE(answersDuringCall, Selto::silent, bool);
  /// Unless it is 0, batches are answered one at a time, in the order in which they were closed, each this long after
  /// the later of its close and the answer before it, in place of `resultDelay`. A batch's changes take effect with
  /// its own answer, or are dropped if that fails; those of the batches after it stand. Otherwise one answer, after
  /// `resultDelay`, covers every batch closed until then.
  SELTO_VALUE(batchAnswerInterval, Selto::silent, Selto::Duration);
  /// Unless it is 0, `batchInProgress` is raised while at least this many closed batches are unanswered, and lowered as
  /// their answers bring them below it.
  SELTO_VALUE(batchesInFlight, Selto::silent, size_t);
  /// The next asynchronous operation never ends.
  void loseNextResult() { losesNextResult_ = true; }
  /// No result comes until releaseResults, which sends those that are owed before it returns. Batches answered one at
  /// a time keep their pace: the first owed is answered at once, and the others follow it.
  void holdResults() { holdsResults_ = true; }
  void releaseResults();
  /// Whether a result is still to come.
  bool owesResult() const { return (awaited_ && !awaited_->lost) || !unanswered_.empty(); }
  /// The closed batches that are still to be answered, oldest first.
  std::vector<uint64_t> unansweredBatches() const;
  /// Where each batch was closed: the number of calls that `calls().all()` held then, under the batch's id.
  const std::map<uint64_t, size_t>& batchesClosedAt() const { return batchesClosedAt_; }
  /// Whether each closed batch's changes take effect with its own answer, and are dropped with it alone.
  bool stagesByBatch() const;
  /// Where each asynchronous result was sent: the number of calls that `calls().all()` held then, under the index of
  /// the call whose result it is. A result that was lost, or abandoned at the pending operation's timeout, has none.
  const std::map<size_t, size_t>& asyncResultsSentAt() const { return asyncResultsSentAt_; }

  /// Raises `forcedPause` for this many passes of the event loop, as a platform does while it cannot take work. Zero
  /// lifts it at once.
  void pauseFor(size_t passes);

  /// Reports, outside any request, what has become of a policy on an interface. The none status withdraws the report.
  void reportStatus(const String& policy, PolicyMap::IntfPair intf, const PolicyMap::InstalledStatus& status,
                    MatchOption option = PolicyMap::Option::ipv4);

  // The helper's operations.

  using AclRuleKey = PolicyMap::AclRuleKey;
  using Range = PolicyMap::RulePriorityRange;
  using SubRuleData = PolicyMap::SubRuleData;

  void hwInit() override;
  void validateDefaultActions(const Selto::Ptr<PolicyMap::PolicyMapGlobalData>& globalData,
                              const PolicyPtr& policy) override;
  void cacheFieldSets() override;
  void cacheUdfs() override;
  void maybeAddOldRules(const Selto::Ptr<const PolicyMap::RulePriorityData>& oldRules,
                        const Selto::Ptr<PolicyMap::RulePriorityData>& newRules, const MutablePolicyPtr& policy,
                        MatchOption option) override;

  String createPolicy(const PolicyPtr& policy, MatchOption option) override;
  String deletePolicy(const PolicyPtr& policy, MatchOption option) override;
  String recreatePolicy(const PolicyPtr& policy, MatchOption option) override;
  String initInPlaceUpdate(const PolicyPtr& policy, MatchOption option) override;
  String commitPolicy(const PolicyPtr& policy, MatchOption option) override;
  String batchCommitPolicy() override;
  void setAsyncAddRuleInProgress(bool inProgress, const PolicyPtr& policy, MatchOption option) override;
  void handlePendingOperationTimeout() override;

  String addRule(const AclRuleKey& key, const SubRuleData& subRule, const PolicyPtr& policy,
                 const ClassPtr& classData) override;
  String tryAddRules(Range range, const MutablePolicyPtr& policy, MatchOption option) override;
  /// Reads the rules again. Only those that have changed show as addRule calls.
  PolicyMap::ProgramResult tryMoveRules(Range newRange, Range oldRange, const MutablePolicyPtr& policy,
                                        MatchOption option) override;
  PolicyMap::RulePriority getLastInstalledPriority(const PolicyPtr& policy, IntfId intf, IntfId logicalIntf,
                                                   const L3::VrfName& vrf, MatchOption option) const override;

  String addIntfToPolicy(const PolicyPtr& policy, IntfId intf, IntfId logicalIntf, const L3::VrfName& vrf,
                         MatchOption option) override;
  String removeIntfFromPolicy(const PolicyPtr& policy, IntfId intf, IntfId logicalIntf, const L3::VrfName& vrf,
                              MatchOption option) override;
  bool intfExists(IntfId intf) const override { return !absentIntfHas(intf); }

  String beginUpdateActions(const PolicyPtr& policy, const ClassPtr& classData) override;
  String updateAction(const AclRuleKey& key, const SubRuleData& subRule, const PolicyPtr& policy,
                      const ClassPtr& classData, const L3::VrfName& vrf) override;
  String endUpdateActions(const PolicyPtr& policy, const ClassPtr& classData) override;
  String updateNexthopGroupMatch(const AclRuleKey& key, const SubRuleData& subRule, const PolicyPtr& policy,
                                 const ClassPtr& classData) override;
  bool dropActionSupported() const override { return canDrop(); }
  String linecardName() const override { return "Simulator"; }

  QosLib::ColoredCounters getCountForRule(const AclRuleKey& key, const PolicyPtr& policy,
                                          const ClassPtr& classData) override;
  Selto::Ptr<PolicyMap::PolicyMapCounterPerInterface> getCountForRulePerInterface(const AclRuleKey& key,
                                                                                  const PolicyPtr& policy,
                                                                                  const ClassPtr& classData) override;
  /// A line "class/list#0: permit tcp any any" for each rule, and "2 rules, 3 entries" for a summary.
  void showAclRule(uint32_t fd, uint32_t argument, bool detail, const AclRuleKey& key, bool showHeader,
                   const PolicyPtr& policy, const ClassPtr& classData) override;
  void showAclSummary(uint32_t fd, uint32_t argument, const PolicyPtr& policy, MatchOption option) override;

 protected:
  /// An interface as the calls name it: "Ethernet1", or "Ethernet1 of Port-Channel1".
  static String describe(PolicyMap::IntfPair pair);

 private:
  using TableKey = std::pair<PolicyMap::PolicyMapSmKey, MatchOption>;

  /// The versions of the field sets, by name, that cacheFieldSets found.
  struct FieldSetCache {
    template <class Member>
    using Versions = std::map<String, Selto::Ptr<const Classification::FieldSetSubConfig<Member>>>;
    Versions<Ovnet::IpGenPrefix> ipv4;
    Versions<Ovnet::IpGenPrefix> ipv6;
    Versions<Classification::NumericalRange> ports;
  };

  struct Binding {
    L3::VrfName vrf;
    /// Later bindings have higher numbers. A copy keeps the number of the binding that it copies.
    uint64_t order = nextBindingOrder();

    /// An interface bound in no VRF forwards in the default one.
    const L3::VrfName& forwardingVrf() const { return vrf.empty() ? L3::defaultVrf() : vrf; }
  };
  using Bindings = std::map<PolicyMap::IntfPair, Binding>;
  /// A binding made, with a value, or taken away, without.
  using BindingChanges = std::map<PolicyMap::IntfPair, std::optional<Binding>>;
  static BindingChanges changesBetween(const Bindings& before, const Bindings& after);
  static void apply(Bindings& bindings, const BindingChanges& changes);

  /// What a rule has counted since each of the two was last read.
  struct Counts {
    QosLib::ColoredCounters total;
    std::map<PolicyMap::InterfaceKey, PolicyMap::PacketAndByte> byIntf;
  };

  /// What a closed batch has changed in a table: what it commits, the bindings that it makes or takes away, and the
  /// removals among them.
  struct Stage {
    uint64_t batch = 0;
    std::optional<RuleTable> rules;
    BindingChanges bindingChanges;
    std::set<PolicyMap::IntfPair> removing;
  };

  struct Table {
    /// Absent until the first commit has taken effect.
    std::optional<RuleTable> rules;
    Bindings bindings;
    /// What has been accepted, and has not yet taken effect.
    std::optional<RuleTable> nextRules;
    std::optional<Bindings> nextBindings;
    /// Whether a commit has set `nextBindings`: it binds every interface that it names.
    bool committed = false;
    /// Whether recreatePolicy has made the table again since its last commit. A table made again is a new table, as
    /// the base's delete and create make it: its commit binds every interface anew, in front of the tables that were
    /// bound there before.
    bool remade = false;
    /// What the run in progress has added.
    RuleTable draft;
    /// Whether the run in progress updates the rules in place.
    bool inPlace = false;
    std::map<PolicyMap::RuleKey, Counts> counts;
    /// The bindings whose removal has been accepted and has not yet taken effect, and those whose removal failed or
    /// that a refused programming left behind.
    std::set<PolicyMap::IntfPair> removing;
    std::set<PolicyMap::IntfPair> unremoved;
    /// Where batches are answered one at a time: what the closed and unanswered ones have accepted, oldest first, and
    /// the bindings as they will be once all of them have taken effect. The rest above is what came after them.
    std::deque<Stage> closed;
    Bindings closedBindings;

    const std::optional<RuleTable>& latestRules() const;
    const Bindings& latestBindings() const { return nextBindings ? *nextBindings : closedOrCurrentBindings(); }
    Bindings& editBindings() { return nextBindings ? *nextBindings : nextBindings.emplace(closedOrCurrentBindings()); }
    const Bindings& closedOrCurrentBindings() const { return closed.empty() ? bindings : closedBindings; }
    /// Puts what has been accepted into effect, or else forgets it.
    void settle(bool succeeded);
    /// Sets aside what has been accepted so far, to take effect with that batch.
    void close(uint64_t batch);
    /// Puts what that batch accepted into effect, or else forgets it, if it is the oldest closed one.
    void settleClosed(uint64_t batch, bool succeeded);
    /// Puts into effect what has been accepted, or forgets it, and keeps the bindings that failed removals leave.
    void takeEffect(std::optional<RuleTable> newRules, std::set<PolicyMap::IntfPair> removed);
  };

  /// A batch that the engine has closed.
  struct ClosedBatch {
    uint64_t id = 0;
    /// From a batch commit that failed.
    String error;
    bool committed = false;
  };

  struct AwaitedResult {
    TableKey table;
    String error;
    bool lost = false;
    /// The call whose result it is, as an index into `calls().all()`.
    size_t call = 0;
  };

  static String describe(const AclRuleKey& key);
  static uint64_t nextBindingOrder() { return ++bindingsMade_; }
  static inline uint64_t bindingsMade_ = 0;

  // Programming.
  String changeTable(Call call, const PolicyPtr& policy, const std::function<String(Table&)>& change);
  /// Marks the bindings of the table that the policy no longer names as forgotten by the agent.
  void forgetDroppedBindings(const PolicyPtr& policy, MatchOption option);
  String addEntry(Table& table, const AclRuleKey& key, const SubRuleData& subRule, const PolicyPtr& policy,
                  const ClassPtr& classData);
  String checkRoom(const Table& table, size_t entryCount, std::set<RangeChecker> checkers) const;
  InstalledRule readRule(const AclRuleKey& key, const PolicyPtr& policy, const ClassPtr& classData) const;
  Acl::IpFilterBase matchedByFilter(Acl::IpFilterBase filter) const;
  FieldSetMembers membersOf(const Classification::StructuredFilter& filter, MatchOption option) const;
  RuleTable withMacRules(const RuleTable& ipRules, const PolicyPtr& policy) const;
  Bindings bindingsOf(const PolicyPtr& policy, MatchOption option, const Bindings& present) const;

  /// Notes a call that it could not take.
  void noteUntaken(const Call& call);
  /// Whether the rules of the option in one of the two come, in their order, among those of the other, as a platform
  /// that updates in place only such a change needs.
  bool simpleChange(const std::optional<RuleTable>& before, const RuleTable& after, MatchOption option) const;

  // Results.
  String conclude(const TableKey& key, const String& error);
  void sendResults();
  void sendAsyncResult();
  void sendBatchResult();
  /// Answers the oldest closed batch, and sets the time of the next answer.
  void answerOneBatch();
  void closeBatch(uint64_t id);
  void updateFlowControl();
  void settleTable(const TableKey& key, bool succeeded);
  void settleAll(bool succeeded);

  // Traffic.
  /// Whether the binding carries the packets that come in through the interface.
  bool carries(PolicyMap::IntfPair bound, IntfId intf) const;
  /// The latest of the table's bindings that carry the interface's packets, or null: a member may be bound on its own
  /// and through its port-channel, and the table counts as bound there when it was bound last.
  const Bindings::value_type* latestCarrying(const Table& table, IntfId intf) const;
  const Table* findTable(const String& policy, MatchOption option) const;
  /// The hit, with the rule and the binding that gave it.
  struct Found {
    Hit hit;
    const InstalledRule* rule = nullptr;
    PolicyMap::IntfPair bound{};
  };
  Found found(MatchOption option, IntfId intf, const Packet& packet) const;
  Hit lookUp(MatchOption option, IntfId intf, const Packet& packet);
  std::vector<Counts*> countsOf(const AclRuleKey& key);

  std::map<TableKey, Table> tables_;
  std::set<TableKey> undeleted_;
  std::vector<std::string> misnamedRemovals_;
  std::vector<size_t> misnamedRemovalCalls_;
  std::vector<std::pair<size_t, std::string>> untakenCalls_;
  CallLog calls_;
  bool matchMacInIpDb_ = false;
  /// Those that the run in progress replaces.
  Selto::Ptr<const PolicyMap::RulePriorityData> oldRules_;
  /// Set while a rule is only being moved.
  bool moving_ = false;

  FieldSetCache cachedFieldSets_;
  size_t pausedPasses_ = 0;
  Vek::Alarm pauseAlarm_{[this] { passPause(); }};
  void passPause();

  std::optional<AwaitedResult> awaited_;
  bool losesNextResult_ = false;
  bool holdsResults_ = false;
  std::deque<ClosedBatch> unanswered_;
  std::map<uint64_t, size_t> batchesClosedAt_;
  std::map<size_t, size_t> asyncResultsSentAt_;
  Selto::Watch batchWatch_;
  Vek::Alarm resultAlarm_{[this] { sendResults(); }};
  Vek::Alarm batchAlarm_{[this] { answerOneBatch(); }};
};

}  // namespace Sim
