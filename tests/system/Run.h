// One run of the soak test: an agent that lives through a long random series of changes, with faults injected all
// along, and is then checked against a plain reading of its configuration and against a fresh agent.

#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Toggle.h"
#include "sim/Agent.h"
#include "sim/Hardware.h"
#include "tests/system/SoakHardware.h"
#include "tests/system/World.h"
#include "varediz/actions/PbrFwdActionSmBase.h"

namespace Soak {

using PolicyMap::ActionType;

/// The kinds of run. Each draws from a stream of its own, so that a new kind leaves the seeds of the others as they
/// were.
enum class Stream : uint64_t { qos, pbr, forwarding, matches };

/// The draws that a run makes, by the round that added them. A seed fixed in one round replays, in the rounds after,
/// the history that it drew then: the later draws come from streams of their own, and such a seed skips them.
enum class Draws {
  /// The modes, options and histories that the first fixed seeds drew.
  asFound,
  /// Besides: the helper's other capabilities, and the pace and flow control of a slow table's batch answers.
  capabilities,
  /// Besides: the histories that put a fallback's promise to the test, as an interface that the hardware loses while
  /// its binding waits, and the helper's capabilities on whose paths a fallback stands in more often.
  promise,
  /// Besides: where the helper answers asynchronously, now and then the result of a primary's commit lost after a
  /// change that programs the primary, and a wait past the time-out, so that the refusal that it becomes meets the
  /// checks; and the interface that the hardware loses, lost also where a change that puts the promise to the test
  /// binds it first.
  timeouts,
  latest = timeouts,
};

/// Each seed gives one run, whose changes and checks depend on nothing but the seed and the kind of run.
class Run {
 public:
  /// Draws the run's mode and the switch's options from the seed, in the stream of its kind.
  Run(uint64_t seed, Stream stream, Draws draws = Draws::latest);
  /// It points into itself, at the stream that it draws from.
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  /// The changes so far, one line each, to be printed when the run fails.
  const std::vector<std::string>& changes() const;
  /// Lives through this many changes, then checks the agent and compares it with a fresh one.
  void run(size_t changeCount);

 private:
  static constexpr Selto::Duration pendingTimeout = 5;
  /// After this, a forwarding action whose target has no answer no longer keeps its former one.
  static constexpr Selto::Duration unresolvedTimeout = PolicyMap::PbrFwdActionSmBase::timeout + 1;

  AgentOptions options() const;

  // Drawing.

  /// Runs `draw` on the stream of the later draws: the histories and options that the soak learnt to draw after its
  /// first seeds were fixed. They draw apart, so that the older draws of a seed stay as they were.
  template <class Draw>
  auto drawLater(Draw&& draw) {
    return drawFrom(later_, std::forward<Draw>(draw));
  }
  /// The same on the stream of the capabilities, which came after those.
  template <class Draw>
  auto drawCapability(Draw&& draw) {
    return drawFrom(capabilityDraws_, std::forward<Draw>(draw));
  }
  template <class Draw>
  auto drawFrom(std::mt19937_64& stream, Draw&& draw) {
    struct Back {
      std::mt19937_64*& drawing;
      std::mt19937_64* previous;
      ~Back() { drawing = previous; }
    } back{drawing_, std::exchange(drawing_, &stream)};
    return draw();
  }
  void drawOptions();

  /// What the helper and the agent can do besides: how the helper programs, what its rules may say, and whether the
  /// agent takes every interface that its configuration names.
  struct Capabilities {
    bool reprogramPolicyOnIntfChange = false;
    bool conditionalInPlaceUpdate = false;
    bool updateActionSupported = true;
    bool updateClassStateSupported = false;
    bool countersPerInterface = false;
    bool expandFieldSets = true;
    bool subRulesForL4Ports = true;
    bool establishedSupported = false;
    bool ackOrRstSupported = false;
    /// The hardware pauses the queue now and then.
    bool forcedPauses = false;
    /// The rules match on TTL, ECN, VLANs, VNIs and TCP flags too.
    bool ruleFeatures = false;
    bool configDriven = false;
    bool configDrivenToggle = true;
    /// Where batches report their results: the pace at which the switch answers them one at a time, as a slow table
    /// does (0: every batch closed so far at once), and the unanswered batches from which it raises `batchInProgress`
    /// (0: never).
    Selto::Duration batchAnswerInterval = 0;
    size_t batchesInFlight = 0;
  };
  void drawCapabilities();
  /// The pace of the batch answers and the flow control, drawn apart from the other capabilities.
  void drawSlowTable();
  /// Settles the agent, and lets the switch give every answer that it owes. Where it answers batches one at a time
  /// only time brings them, and the agent, which hears of a batch only by its answer, is idle meanwhile. Says whether
  /// it got there.
  static bool settle(Agent& agent, const Hardware& hardware);
  bool settle() { return settle(*agent_, *hardware_); }
  /// Sets what the run has drawn on a hardware, and on an agent before it starts.
  void applyCapabilities(SoakHardware& hardware) const;
  void applyCapabilities(Agent& agent) const;
  /// Where the run draws them, a match on TTL, ECN, a VLAN, a VNI or TCP flags.
  void addRuleFeatures(Rule& rule);
  /// Headers that those rules read, drawn from this stream.
  void addPacketFeatures(Packet& packet, std::mt19937_64& stream);
  /// A packet for the traffic checks, with those headers. While faults stand it comes from the stream of those checks,
  /// so that they leave the history as the seed gives it.
  Packet packetToCheck(bool standing);
  /// Where the run draws pauses, now and then the hardware holds the queue for a number of passes of the event loop.
  void pauseNowAndThen();
  /// The status of each table that the switch cannot take for its rules is the failure that the reading gives, and
  /// none other has such a failure.
  void checkRefusals();
  /// The switch has had no call that a platform with the run's capabilities could not take.
  void checkUntakenCalls();
  /// Where the counters are kept per interface, and in the status, each named counter of a policy has an entry for
  /// each interface where the policy is active, and for no other.
  void checkCountersPerInterface();
  /// Where layer-2 interfaces are not allowed, and configuration-driven eligibility does not admit every interface, an
  /// Ethernet interface or port-channel routed in no VRF takes no policy.
  void checkEligibility();

  bool chance(double p);
  size_t below(size_t n);
  template <class T>
  T pick(const std::vector<T>& values) {
    return values[below(values.size())];
  }
  template <class T>
  T pick(std::initializer_list<T> values) {
    return pick(std::vector<T>(values));
  }

  Acl::PortSpec randomPorts();
  Rule randomRule(bool ipv6 = false);
  Rules randomRules(bool ipv6 = false);

  static constexpr uint16_t otherEtherType = 0x88cc;
  static inline const std::vector<Ovnet::EthAddr> macs = {"00:00:5e:00:53:01", "00:00:5e:00:53:02"};

  Rule randomMacRule();
  Rules randomMacRules();
  World::ClassMapExtras randomExtras();

  /// A name for a list in a match run: IPv4 or, where MAC lists are served, now and then MAC.
  Selto::String randomAclName();
  Actions randomActions(std::set<Selto::String>& namedCounters);

  /// At most one target, as a switch takes them, with or without a TTL, and the tap-aggregation actions.
  Actions randomForwardingActions();
  /// What a nexthop group or a tunnel resolves to now: one of these, or, now and then, nothing.
  Umo::NexthopIndex randomNexthopIndex(std::initializer_list<uint64_t> indexes);

  Policy randomPolicy();
  /// Configures the policy of this name anew, drawn at random.
  void setRandomPolicy(const Selto::String& name);

  static std::string describe(const Acl::PortSpec& ports);
  static std::string describe(const Rule& rule);
  static std::string describe(const Rules& rules);
  static std::string describe(const Policy& policy);

  void log(std::string text);
  /// Files the value under its key in the final configuration, or takes the key out when the value stands for none.
  template <class Configured, class Value>
  static void fileOrErase(Configured& configured, const Selto::String& key, const Value& value, bool none) {
    if (none) {
      configured.erase(key);
    } else {
      configured[key] = value;
    }
  }
  /// Takes a name out of the final configuration, and logs it as the change `what`.
  template <class Configured>
  void forget(std::string_view what, const Selto::String& name, Configured& configured) {
    log(fmt::format("{} {}", what, name));
    configured.erase(name);
  }

  /// Routes the interface in another VRF, or in none (`vrf` empty).
  void route(const Selto::String& intf, const Selto::String& vrf);

  // The changes.

  /// One random change of the configuration or of the interfaces, or a fault of the hardware.
  void change();
  /// One of the changes of the later draws.
  void laterChange();
  /// An interface routed in another VRF, or in none where `unrouting` allows.
  void changeRouting(bool unrouting);
  /// An interface's IP status entities replaced by new ones: both, in another VRF, or one in the same VRF.
  void replaceIpStatus();
  /// Mirror sessions and group policers, where the agent follows them.
  void changeWatchedItems();
  /// Where the VRF hook is silenced, gives each routed interface an event, by which its agent hears where it is.
  void hearUnheardMoves();

  /// Field sets, changed and deleted. A new one comes empty and is filled once the agent has seen it, or appears
  /// already filled.
  void changeFieldSets(size_t kind);
  /// Whether a new field set or mirror session of this name comes filled, in one step.
  bool appearsFilled(const Selto::String& name);

  /// Access lists, class maps and policies.
  void changePolicies(size_t kind);

  /// Bindings, port-channels, routing and VRFs.
  void changeInterfaces(size_t kind);

  /// Routes, nexthop groups, tunnels, neighbours and VTEPs come, go and change.
  void changeForwarding();

  void fault();
  /// A hardware operation that a fault makes fail.
  Operation randomOperation();

  /// Not at all, for a few passes, until settled, or for a stretch of time.
  void runAWhile();

  /// The bindings after a change, and how many hardware calls there have been, to place them in the dump of calls.
  void printBindings(size_t change) const;

  // The checks.

  Selto::Ptr<SoakHardware> makeHardware() const;
  void settleAfterFaults();

  void checkAlive(std::string_view when);
  /// The key under which the checks keep the table of a call that the hardware has had, as "web ipv4" ("web " where the
  /// call is of no option), and that of its binding, as "web ipv4 Ethernet1". The checks read the whole history again
  /// at each change, so each call's keys are formed once.
  const std::string& tableKey(const Call& call) const;
  const std::string& bindingKey(const Call& call) const;
  /// The removals that named another VRF than the hardware's, but for a binding whose own change, or a commit that
  /// carried it, had failed or lost its result, and not been made again since.
  std::vector<std::string> unexcusedMisnamedRemovals() const;

  /// The failures of the faults that the soak injected once, that the last programming of a table, as "web ipv4", or of
  /// a binding, as "web ipv4 Ethernet1", has left standing: "Hardware failures arrive as texts: the error returned by a
  /// helper operation, the error of an asynchronous or batch result, or \"Hardware commit timed out\". They become the
  /// failed installed status of the request's policy and option (with the text as reason)", and "no operation here
  /// retries", so each stays until the table or the binding is programmed again. A fresh agent meets none of these
  /// faults, so the comparison leaves out these statuses, and no other failure. A standing fault, as deny rules on a
  /// switch that refuses them, is met by the fresh agent too, and its failures are compared.
  /// With `anyRefusal`, the same for every refusal, injected or not. `without` leaves out the calls whose place in
  /// `calls().all()` it names, as if they had not been made.
  std::map<std::string, std::string> injectedFailures(bool anyRefusal = false,
                                                      const std::function<bool(size_t)>& without = {}) const;

  /// Whether the agent owes nothing now: nothing is due, no request waits in the queue or for a policy to exist, and
  /// no result is awaited, of an operation or of a batch.
  bool settledNow() const;
  /// At a settled point while the faults stand, after the change of this number: what the agent promises of its
  /// fallbacks and its installed statuses holds of the hardware. It reports the first point where it does not, once.
  void checkPromise(size_t change);

  // The promise of the fallbacks, as the configuration and the hardware's calls and answers give it, whatever the
  // agent's own review says.

  /// Of each table, as "web ipv4", the place in `calls().all()` of the last call that programmed or deleted it, and
  /// whether that programming was refused, with its error.
  struct LastProgramming {
    size_t at = 0;
    bool deleted = false;
    std::string refusal;
    /// Where the batch that carried it began.
    size_t batchBegan = 0;
    /// Whether it began on a table that existed: it recreated it, updated it in place, or cleared it first.
    bool replaced = false;
    /// Whether it updates the table in place, which keeps the old rules in effect until its commit.
    bool inPlace = false;
    /// Whether it began with a create, on no table that the engine held, and the hardware refused that create: it
    /// changed nothing of the table.
    bool createRefused = false;
    /// Whether it ended in a delete that the hardware refused: `deleted` as the plain reading has it, but the
    /// programming failed all the same.
    bool deleteRefused = false;
  };
  /// Whether the table's last programming failed, as the engine caches its outcome: refused where it made or kept a
  /// table, or ended in a delete that the hardware refused.
  static bool failedAtLast(const LastProgramming& programming) {
    return (!programming.deleted && !programming.refusal.empty()) || programming.deleteRefused;
  }
  /// `reviewEnds` reads them as the end of a review: a delete that the hardware refuses is no success, and an
  /// option created and deleted at once is no programming. `without` leaves calls out, as `injectedFailures` does.
  std::map<std::string, LastProgramming> lastProgrammings(const std::map<std::string, std::string>& refusals,
                                                          bool reviewEnds = false,
                                                          const std::function<bool(size_t)>& without = {}) const;
  /// How far `lastProgrammings` has read the calls, and what it has found so far.
  struct ProgrammingsRead {
    size_t next = 0;
    std::map<std::string, LastProgramming> last;
    /// The tables whose programming under way could not create, recreate or begin to update their hardware policy.
    std::set<std::string> notBegun;
    /// What stood for each table before the programming under way began.
    std::map<std::string, std::optional<LastProgramming>> beforeBegin;
    /// The table whose programming the calls carry now: it begins with the old rules, and goes on while the calls are
    /// of that table.
    std::string programming;
  };
  void readProgramming(ProgrammingsRead& read, size_t at, bool reviewEnds) const;
  /// Where the calls answer a batch, or commit one, in order.
  const std::vector<size_t>& batchAnswers() const;
  /// Every refusal that the calls so far leave standing, `injectedFailures(true)`, and the last programmings of the
  /// tables with those. The traffic check and the stand-in check of a settled point both read them, so they are read
  /// once for each length of the calls.
  struct TablesNow {
    size_t calls = 0;
    std::map<std::string, std::string> refusals;
    std::map<std::string, LastProgramming> last;
  };
  const TablesNow& tablesNow() const;
  /// No table reads installed where a refused rewrite in full left it without committed rules.
  void checkInstalledIsTrue(const std::map<std::string, std::string>& refusals,
                            std::vector<std::string>& breaches) const;
  /// At a settled point: the fallback stands in where its primary's last programming of the interface's table was
  /// refused, leaves where it succeeded, and a status of installed is that of a table whose programming went through.
  void checkStandIns(std::vector<std::string>& breaches);
  /// One interface whose primary and fallback both exist, as the check of its stand-in reads it.
  struct StandInCase {
    const Selto::String& intf;
    const Selto::String& primary;
    const Selto::String& fallback;
    /// Every refusal, injected or not, and the last programming of each table, read plainly and as the end of a
    /// review.
    const std::map<std::string, std::string>& refusals;
    const std::map<std::string, LastProgramming>& last;
    const std::map<std::string, LastProgramming>& lastForReview;
    /// Where the interface, the two policies' machines and the agent last changed, as a place in the calls.
    size_t since = 0;
  };
  /// A last programming of one of the primary's tables, and that table's option.
  struct PrimaryProgramming {
    const LastProgramming* programming = nullptr;
    PolicyMap::ClassMapMatchOption option{};
  };
  /// Whether the hardware binds the policy's table of the option on the interface.
  bool boundOn(const Selto::String& policy, PolicyMap::ClassMapMatchOption option, const Selto::String& intf) const;
  /// Whether the answer of a batch, or of the run's commit, carries the call made at `at`.
  bool answerCarries(const Call& answer, size_t at) const;
  /// The primary's last programming, of whichever table, if any; `anyRefused` tells whether a programming of any of
  /// its tables, or of its binding there, was refused.
  std::optional<PrimaryProgramming> primaryLatest(const StandInCase& standIn, bool& anyRefused) const;
  /// Where no programming of the primary was refused: the fallback is not in front beside it.
  void checkNoneStaysBeside(const StandInCase& standIn, std::vector<std::string>& breaches) const;
  /// Whether the programming of the policy's table of the option, made during the calls in which the policy's machine
  /// was made again, was the replaced machine's: it began on a table that existed, which no machine made since had
  /// created.
  bool byReplacedMachine(const Selto::String& policy, PolicyMap::ClassMapMatchOption option,
                         const LastProgramming& programming) const;
  /// Whether the interface met the primary's table of the option before its last programming, or meets it still.
  bool primaryTableMet(const StandInCase& standIn, PolicyMap::ClassMapMatchOption option);
  /// Whether the last commit of the policy's table before call `before`, taken by the hardware by the answer to the
  /// refused programming at `refusedAt`, bound it anew without the interface.
  bool takenOffByCommit(const Selto::String& policy, PolicyMap::ClassMapMatchOption option, const Selto::String& intf,
                        size_t before, size_t refusedAt) const;
  /// Whether a programming of the primary succeeded after `refusedAt`, and was answered, before `latest` began.
  bool primarySucceededAfter(const StandInCase& standIn, const PrimaryProgramming& latest, size_t refusedAt,
                             std::optional<std::map<std::string, LastProgramming>>& beforeLatest) const;
  /// Whether the fallback's last programming of the option's table before the call at `at` was refused.
  bool fallbackRefusedBefore(const StandInCase& standIn, PolicyMap::ClassMapMatchOption option, size_t at) const;
  /// Where, in the calls, the refusal of `latest` came: with its batch's answer, or at once.
  size_t refusalCameAt(const StandInCase& standIn, const PrimaryProgramming& latest) const;
  /// Whether the refusal of `latest`, the primary's last programming of its table, which took a table that the
  /// interface met, owes the interface its fallback for that table's packets.
  bool refusalOwesStandIn(const StandInCase& standIn, const PrimaryProgramming& latest);
  /// Whether the limit that keeps policies that are each other's fallback from binding each other kept the fallback
  /// out of a refusal of the primary that came at the call `refusalCame`, of a programming made at `refusedAt`: the
  /// configured fallbacks led from it back to the primary then, and its own last programming of a table had failed.
  /// The last removal, carried out, of the interface's binding to the table of the primary's refused programming since
  /// that refusal, where the hardware has not bound it again since.
  std::optional<size_t> bindingTakenOffSince(const StandInCase& standIn, const PrimaryProgramming& latest) const;
  bool limitKeptOut(const StandInCase& standIn, size_t refusalCame, size_t refusedAt) const;
  /// Where bindings are calls of their own and the interface's binding to its primary was refused, the fallback takes
  /// the packets of that table and reads installed.
  void checkRefusedBindings(const StandInCase& standIn, std::vector<std::string>& breaches);
  /// Where the refusal of the primary's table owes the fallback: it takes that table's packets, where the interface
  /// met the table, and reads installed there. Whether it is in front.
  bool checkFallbackInFront(const StandInCase& standIn, const PrimaryProgramming& refused,
                            std::vector<std::string>& breaches);
  /// At every point, settled or not: a fallback that stands in stays bound, in front, until its primary's programming
  /// or the interface's configuration ends it. It looks at the calls that the hardware has had since it looked last.
  void checkKeptInFront(std::vector<std::string>& breaches);
  /// The VRF that the interface is routed in now, the default one where it is in none.
  L3::VrfName vrfOf(const Selto::String& intf) const;
  /// The VRF that a binding names, the default one where it names none.
  static L3::VrfName forwardingVrf(const L3::VrfName& vrf);
  /// Whether the call at `at` binds the interface to the fallback's table of the option, or takes it off: an addition
  /// or removal of the interface, or a commit that goes through and carries it.
  bool speaksForThePort(const Selto::String& intf, const Selto::String& fallback, PolicyMap::ClassMapMatchOption option,
                        size_t at) const;
  /// The VRF in which the call at `at`, one that speaks for the port, binds the interface to the fallback's table, or
  /// none where it takes it off.
  std::optional<L3::VrfName> boundIn(const Selto::String& intf, const Selto::String& fallback, size_t at) const;
  /// Where interface changes reprogram the policy, whether the call at `at` is a commit of the fallback's table that
  /// takes the interface off: one that no longer carries it, where the table's last commit before it did. The VRF in
  /// which that commit had bound it.
  std::optional<L3::VrfName> leftByCommit(const Selto::String& intf, const Selto::String& fallback, size_t at) const;
  /// Where interface changes reprogram the policy, and the interface's primary and fallback are each other's fallback
  /// on another interface, or all three round a ring, each the fallback of the next one's interface, the fallback with
  /// a refused table: whether the primary's table of the option, which the hardware puts in front on `through`, is
  /// a working one that its last programming left, or one whose rules a refused programming left in place, which may
  /// take the packets there in place of the fallback's.
  bool ringPrimaryInFront(const Selto::String& intf, const Selto::String& through,
                          PolicyMap::ClassMapMatchOption option,
                          const std::map<std::string, LastProgramming>& last) const;
  /// How the configured fallbacks of `bindings` lead from the policy `from` back to `to`: an interface whose primary is
  /// `from` has the fallback `to`, or a third policy that is the primary of an interface with the fallback `to`.
  /// `carriersOnly` walks only through what carries packets: no port-channel member, and no third policy that does not
  /// exist.
  enum class WayBack { none, paired, roundARing };
  WayBack fallbacksLeadBack(const Selto::String& from, const Selto::String& to, bool carriersOnly,
                            const std::map<Selto::String, Binding>& bindings) const;
  /// Whether the configured fallbacks led from `from` back to `to` when the call at `call` was answered: the engine
  /// reads the way back then, through the bindings in force, or through those before them where it had not yet
  /// heard the change that set them.
  bool fallbacksLedBackAt(const Selto::String& from, const Selto::String& to, size_t call) const;
  /// Dates, by the calls that the hardware had had before it, each change of an interface's binding or state and of
  /// a policy's existence, since it dated the last ones.
  void dateChanges();
  /// Where the run draws one, the interface that the hardware loses while the binding that names it first waits.
  void loseWhileItsBindingWaits(const Selto::String& intf);
  void drawPromiseHistories();
  /// Whether the run loses, now and then, the result of a primary's commit.
  void drawTimeouts();
  /// Where the run draws it, and now and then, loses the result of the primary's next commit, and waits past the
  /// time-out once the change has run.
  void loseAPrimarysResult(Hardware& hardware, const Selto::String& primary);
  /// Where the run draws them, and now and then, a change that puts a fallback's promise to the test: a primary with a
  /// fallback, a refusal of its programming, a rewrite of it, a change of it that programs nothing, or its binding on
  /// another interface made or taken away. Whether it made one.
  bool promiseChange();
  /// Fails the run with what the checks of the promise found, once.
  void reportPromise(size_t change, const std::vector<std::string>& breaches);

  /// Where the interface's binding, routing or port-channel, and each policy's existence, last changed, as a place in
  /// the calls; and where the agent last restarted.
  std::map<Selto::String, size_t> intfChangedAt_;
  /// The same, of the interface's state apart from its fallback: its primary, routing or port-channel.
  std::map<Selto::String, size_t> primaryChangedAt_;
  std::map<Selto::String, size_t> policyMadeAt_;
  /// Where the calls of the change in which each policy's existence last changed had ended.
  std::map<Selto::String, size_t> policyMadeBy_;
  size_t restartedAt_ = 0;
  size_t datedCalls_ = 0;
  /// What the dates were taken from.
  std::map<Selto::String, std::string> intfStates_;
  std::map<Selto::String, std::string> primaryStates_;
  std::map<Selto::String, std::string> serialsSeen_;
  /// An interface where a fallback stands in, as the check found it in front, with its primary and fallback, the
  /// interface's state then, and the options whose tables it found in front.
  struct InFront {
    Selto::String primary;
    Selto::String fallback;
    std::string state;
    std::string fallbackConfig;
    std::set<PolicyMap::ClassMapMatchOption> options;
    /// For each table, the call that took the fallback off for the interface's move, until its next call for the table
    /// there.
    std::map<PolicyMap::ClassMapMatchOption, size_t> movedOffAt;
  };
  std::map<Selto::String, InFront> inFront_;
  /// Of each primary and interface, as "web Ethernet1", the last call of the latest programming of the primary that a
  /// check saw succeed there, until a check sees one refused that took a table away.
  std::map<std::string, size_t> successSeen_;
  size_t scannedCalls_ = 0;
  /// The interface that the hardware is to lose, once, while its first binding waits.
  Selto::String toLose_;
  /// The interfaces that a change has bound so far, to any primary or fallback.
  std::set<Selto::String> everBound_;
  std::mt19937_64 promiseHistories_;
  std::mt19937_64 timeoutDraws_;
  /// Whether the run loses the results of primaries' commits now and then, and whether this change has lost one.
  bool losesPrimaryResults_ = false;
  bool waitPastTimeout_ = false;
  /// Of each table and interface, as "web ipv4 Ethernet1", the calls that the hardware had had when a check last saw
  /// the table bound there.
  std::map<std::string, size_t> lastSeenBound_;
  /// The state of the interface, as `primaryStates_` gives it, when a check last saw the table bound there: a check
  /// that ended as a change began saw the interface as it was before it.
  std::map<std::string, std::string> lastSeenBoundWith_;
  /// The bindings of the tables, as "web ipv4 Ethernet1", that each check saw, by the calls that the hardware had had.
  std::map<size_t, std::set<std::string>> boundAt_;
  /// Of each table, as "web ipv4", whether its configuration held a rule that the switch cannot take, by the place in
  /// the calls where each change began.
  std::map<std::string, std::map<size_t, bool>> untakableFrom_;
  /// The configured bindings, each from the place in the calls at which the change that set them began.
  std::map<size_t, std::map<Selto::String, Binding>> bindingsFrom_;
  /// Whether the table's configuration held such a rule during the change in which the call came, or the one before.
  bool untakableNear(const std::string& table, size_t call) const;

  /// Wherever the status says that a policy is installed, the packets meet the class that the reading gives. While
  /// faults stand, it looks without counting, draws its packets apart, and says what it finds rather than failing.
  void checkTraffic(std::vector<std::string>* standing = nullptr);
  /// Whether the fallback's last binding change of the option on `through`, of the interface `intf`, was an addition
  /// that the hardware refused, and the hardware has the primary's table in front of the fallback's there.
  bool primaryInFrontOfRefused(const Selto::String& primary, const Selto::String& fallback,
                               PolicyMap::ClassMapMatchOption option, const Selto::String& intf,
                               const Selto::String& through) const;
  /// The status of the policy on the interface, or, for a member of the port-channel `intf`, on that member.
  PolicyMap::InstalledStatus installedOn(const Selto::String& name, const Selto::String& intf,
                                         const Selto::String& through, PolicyMap::ClassMapMatchOption option) const;
  /// A packet that comes in `through` the interface, or one of its members, meets a class of the policies that may
  /// carry its traffic, as the reading gives it for the tables that they have installed, or nothing.
  /// `primaryInFront` holds the options whose table on `through` is the primary's of such a pair or ring.
  void checkPacket(const Selto::String& intf, const Selto::String& through, const std::vector<Selto::String>& carriers,
                   const Packet& packet, std::vector<std::string>* standing,
                   const std::set<PolicyMap::ClassMapMatchOption>& primaryInFront = {});

  /// "via N" for a hit whose forwarding action resolved, else "none".
  std::string fate(const Hit& hit) const;

  /// The route of the nexthop that the class sets: all of them have one.
  std::string expectedFate(const Policy& policy, const Selto::String& className) const;

  /// What forwards a hit of the forwarding run: "via 7 ttl 5", "vtep N", "tunnel N encap E", and the tap-aggregation
  /// actions; "none" for nothing.
  std::string forwardingFate(const Hit& hit) const;

  /// Without request identifiers a nexthop group goes through the tap-aggregation groups, and of an agent that has none
  /// its state machine says: "Take the TAP-aggregation configuration from the global shared state; when there is none,
  /// do nothing." Nothing asks for the action again, so, as with count, whether the rules show the group depends on
  /// when the class was last programmed: they may show the configured group or none, and no other.
  bool groupUntracked() const;

  /// A hardware that follows request identifiers is not told of resolutions: a forwarding action is published and
  /// "calls `updateAclActionsInc(vrf, 1)` unless the class's helper has `nexthopReqIdResolutionSupported` and `reason`
  /// is `ResolutionChange`". So the routing actions of its rules are those of when they were last written: one whose
  /// answer has gone stays, where a fresh agent has no action, and its index is the one of that time. The traffic check
  /// follows the identifiers; the comparison leaves them out.
  std::string withoutFollowedIndexes(const std::string& text) const;
  /// A tap-aggregation action as a hit shows it. A named action set without a destination sends nowhere, and its state
  /// machine asks for the rules to be written again only when a destination changes, so whether the rules name it
  /// depends on the last change that did ask: only the sets with a destination are described.
  static std::string describeTapAgg(const Action& action);

  /// The fate without its routing actions, which only an interface in a VRF takes.
  static std::string withoutRoutes(const std::string& fate);
  /// The fate without its redirect to a VXLAN tunnel's VTEP.
  static std::string withoutVtep(const std::string& fate);
  /// Whether the soaked agent's VRF map of the policy lists the VRF.
  bool inVrfMap(const Selto::String& policy, const L3::VrfName& vrf) const;
  /// Whether the soaked agent's VRF map of the policy lists none.
  bool vrfMapEmpty(const Selto::String& policy) const;

  /// The same, as the class's actions and the forwarding agents' final state give it. A class without a prefix pair
  /// to match has no tunnel rule, so its redirect into a tunnel forwards nowhere.
  std::string expectedForwardingFate(const Policy& policy, const Selto::String& className) const;

  Packet randomPacket();

  /// A policy that failed is configured again, as an operator would do once the hardware is well, once its failed
  /// statuses have been compared. A new version of the same configuration would not do: it gives the classes new
  /// actions, and the policy only updates those.
  void touchFailedPolicies();
  /// Reads every policy's counters as a client does, by a request time for each, once each rule in the hardware has
  /// counted a packet, so that each rule of a named list that the hardware holds has its entry in the list's status.
  static void readCounters(Agent& agent, Hardware& hardware);
  void unconfigureAll();
  void checkEmpty();

  /// What the soaked agent ends with.
  struct Soaked {
    std::string hardware;
    /// The installed status before the failed policies were touched, and the failures that faults injected once left.
    std::string installed;
    std::map<std::string, std::string> injectedFailures;
    /// The interfaces whose fallback was under review then: touching the failed policies may end their reviews.
    std::set<Selto::String> reviewedWhenInstalled;
    std::string status;
    std::string tapAgg;
    std::map<std::string, std::set<std::string>> vrfMaps;
    /// The tables, as "p ipv4", that the agent keeps for interfaces that the hardware lost while their binding waited
    /// (and "p mac" where MAC rules live in the IP tables and these record only such interfaces), and the policies that
    /// are active only on such interfaces (`keptForLostIntfs`).
    std::set<std::string> tablesKeptForLostIntfs;
    std::set<std::string> activeOnlyOnLostIntfs;
    /// By policy, the VRFs of the interfaces that it is active on and that the hardware lost while their binding
    /// waited: those that they bring into its VRF map, and no other interface does, keep their actions' status.
    std::map<std::string, std::set<std::string>> vrfsOfLostIntfs;
  };
  /// Notes in `soaked` what the agent keeps for interfaces that the hardware lost while their binding waited.
  void keptForLostIntfs(Soaked& soaked) const;
  /// The interfaces whose fallback the soaked agent has under review.
  std::set<Selto::String> reviewedIntfs() const;
  /// Follows the interfaces where the soaked agent has the fallback stand in for a primary that has failed there.
  void noteStandIns();
  /// Notes the stand-ins that a change of the interface's own state (of those in `stateChanged`) has ended by itself,
  /// before the agent has run.
  void noteBrokenOff(const std::set<std::string>& stateChanged);
  /// The interfaces whose own state the change, as logged, changes.
  std::set<std::string> ownStateChanged(const std::string& change) const;
  /// The primary and the fallback of a stand-in.
  using StandIn = std::pair<Selto::String, Selto::String>;
  std::map<std::string, StandIn> standingIn_;
  /// The interfaces where a change of their own state ended a fallback's stand-in, with their primaries, as long as
  /// the primary stays failed there and no review is open.
  std::map<std::string, StandIn> brokenOff_;
  /// Notes the interfaces whose fallback policy has been made anew, or configured, while their review was open and
  /// their primary existed, and forgets those whose review has changed since.
  void noteFallbacksMadeUnderReview();
  /// Gives a new agent only the final configuration.
  void compareWithFresh(const Soaked& soaked);

  const uint64_t seed_;
  const bool pbr_;
  /// Draws every kind of forwarding action, and changes what resolves them.
  const bool forwarding_;
  /// Draws MAC lists, MPLS and field sets besides, and the actions that the QoS runs leave out.
  const bool matches_;
  TapAgg::PolicyFeatureType tapAggFeature_ = TapAgg::PolicyFeatureType::none;
  /// Whether the hardware follows request identifiers. Only then does the forwarding agent resolve nexthop groups; else
  /// the hardware forwards to the group by its name.
  bool byRequestId_ = false;
  /// Where the actions being drawn go, for the action sets that name them.
  Selto::String drawingPolicy_;
  Selto::String drawingClass_;
  std::mt19937_64 random_;
  /// The stream that draws come from now: the history's own, or the one that `drawFrom` chose.
  std::mt19937_64* drawing_ = &random_;
  std::mt19937_64 later_;
  std::mt19937_64 capabilityDraws_;
  /// The packets of the checks while faults stand, drawn apart so that the history stays that of the seed.
  std::mt19937_64 promiseDraws_;
  const Draws draws_;
  Capabilities capabilities_;
  /// The toggle of configuration-driven eligibility, as the run draws it, for the soaked agent and the fresh one.
  std::optional<Vek::ToggleOverride> configDrivenToggle_;
  /// Set once a check of the promise has failed, so that the run reports only the first point.
  bool promiseBroken_ = false;
  /// The agent's options of the later draws: its interfaces, stashes, counters, VRF hook, mirroring and policers.
  AgentOptions drawn_;
  /// The interface that the hardware lacks, if any, from the start.
  Selto::String absentIntf_;
  /// The interface on which the hardware reports its policies installed only up to a priority, from the start.
  std::optional<std::pair<Selto::String, PolicyMap::RulePriority>> installedUpTo_;
  /// The nexthop that each drawn PBR action sets.
  std::map<const PolicyMap::Action*, size_t> nexthopOf_;
  /// Kept, so that no other action takes the address of one.
  std::vector<Action> drawnNexthops_;
  Mode mode_;
  bool denyRulesAllowed_ = true;
  /// Whether the hardware binds each member of a port-channel, or the port-channel as a whole.
  bool expandPortChannels_ = false;
  World world_;
  std::vector<std::string> changes_;
  /// The policy-map state machine of each policy, as last seen, by its place in the order of creation: a machine made
  /// anew may take the address of the one it replaces.
  std::map<Selto::String, uint64_t> machines_;
  /// The fallback policy of each interface, as last seen.
  std::map<Selto::String, Selto::String> fallbacks_;
  /// Interface to its review count when its fallback policy was made anew or configured under that review, beside a
  /// primary that existed.
  std::map<Selto::String, uint32_t> fallbackMadeUnderReview_;

  Selto::Ptr<SoakHardware> hardware_;
  std::optional<Agent> agent_;
  struct CallKeys {
    std::string table;
    std::string binding;
  };
  /// The keys of `hardware_`'s calls, by their place in `calls().all()`: a deque, so that a key stays where it is while
  /// those of later calls are added.
  mutable std::deque<CallKeys> callKeys_;
  mutable std::optional<TablesNow> tablesNow_;
  /// The reading of all the calls by `lastProgrammings`, without and with `reviewEnds`, as far as it has gone.
  mutable std::array<ProgrammingsRead, 2> programmingsRead_;
  mutable std::vector<size_t> batchAnswers_;
  mutable size_t batchAnswersRead_ = 0;
  const CallKeys& keysOf(const Call& call) const;
};

}  // namespace Soak
