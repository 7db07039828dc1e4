#pragma once

#include <map>
#include <optional>
#include <set>

#include "varediz/servicepolicy/ServicePolicyComponent.h"
#include "varediz/types/FallbackReviewEvents.h"

namespace PolicyMap {

struct Operation;
struct PolicyUpdateRequest;

/// When a fallback stands in for an interface's primary policy, and when it goes.
///
/// An interface is under review while its primary cannot be counted on to carry its traffic, and the review binds the
/// fallback that the interface's configuration names when the review is raised, where that policy has been made. A
/// review opens where the interface names no primary that exists, where a rewrite of the primary begins (a change of
/// the policy, or of a list, class or other item that it uses), and where the hardware refuses a programming of the
/// primary that replaced the table that the interface met, whatever request it was made for, or the interface's
/// binding to the primary, where bindings are separate calls; and where a fallback comes to exist for an interface,
/// made or configured, in place of another that stands in or not, while the last programming of a table of the
/// primary that the interface meets is such a refusal, whatever it was made for: the fallback stands in as for that
/// refusal. It closes where a programming of the primary succeeds, or, where a refused binding opened it, a binding of
/// the interface to the primary: where its operation ends with no failure standing, which with batches or batch
/// commits is only after the hardware's answer, and a success that a later programming's failure overtook ends with
/// that failure, and is read as a refusal. While a later programming of the same table awaits the hardware's answer,
/// the close is deferred to the answer of the last of them, and a refusal among them cancels it. A fallback whose
/// installation a programming of the primary overtook was never bound: it is called in where a programming of that
/// table is refused, at once or late, whichever programming has taken the cache since. A refusal that comes with the
/// hardware's answer speaks then, and again when its operation ends. The review also closes where no fallback is
/// configured, and where the interface's primary binding is brought in line with the configuration and does not stay
/// with the primary that it had.
///
/// Refinements:
/// - A policy's programmings speak for the interfaces that name it as their primary and are bound to it. Its rewrite
///   calls in every interface bound to it but those where it runs as the active fallback (a rewrite for an item that it
///   uses, only where a fallback is configured and made), and forces a programming of the policy where a fallback
///   comes in, itself too, since only a programming's success closes the review; its removal calls in every
///   interface bound to it. A policy never stands in for itself, nor beside itself as the primary.
/// - A refusal made for an interface's addition took that interface's table, and calls its fallback in, only where a
///   programming had bound the interface there already, on any of its ports, or the hardware still binds its port
///   there, as a refused removal or delete leaves it, until an addition of the port carried out after them, or where
///   the addition makes again a binding taken off to be made again, in the interface's new VRF or where it was: the
///   interface met the table before, though its removal deleted the table that it was the last of; or where the
///   refusal came with the hardware's answer and left its option a table, whose commit names the interface and may
///   have bound it in front, as it may have on every other interface of the policy.
/// - A refusal of an option's first programming calls in no fallback that does not stand in, and holds no success
///   back, unless it came with the hardware's answer and left its option a table, which its commit may have bound in
///   front, or the hardware refused the delete of the table that the addition's port met; nor does a refusal of an
///   update in place that changes no rule, before its run commits, call one in where the table still carries the
///   interface: it keeps its rules, bound where it was, which leaves out the interface whose addition makes again a
///   binding taken off, unless the hardware refused that removal. Overtaken fallbacks come in all the same, and are
///   held.
/// - A refusal binds the standing fallbacks again where a commit of the policy may have put a table in front of them:
///   where the refusal left its option a table, its own (where the refusal came with the answer), an unsettled one of
///   the same table, or one that a held success of the same table committed in front of them and, as the limit keeps
///   it, did not bind them again over; whatever it left, an unsettled one of another table.
/// - A refusal read after a later programming of its table has succeeded speaks only for overtaken fallbacks, and
///   one made before the overtaking programming not for them either, once that one or a later one has succeeded. A
///   refusal that calls an overtaken fallback in, or finds it under review, holds the reviews open as if it took the
///   table.
/// - A programming made by a policy that has been made again since, under the primary's name, speaks for none of the
///   new one's tables, refused or not, however late the hardware answers it, nor is it one of theirs that awaits the
///   answer, whose outcome a close waits for.
/// - Where bindings are separate calls, a binding of an interface to its primary is that interface's programming of the
///   table: its refusal, for the failure of the table's last programming or by the hardware, whether the binding is
///   made anew, made again or moved from another primary, leaves the interface meeting none of the primary's tables,
///   and calls its fallback in. It holds that interface's review alone, called in or standing in, against every close
///   but a programming of the table carried out after it, which binds the interface with the policy's others, and
///   whose success closes the review as any success does; a refusal of the binding speaks only while no such
///   programming has succeeded: read after that success, as the late answer of a binding that waited behind the
///   interface's later requests, it calls no fallback in, holds no review and leaves nothing owed. A binding of the
///   interface's refused ports to that table that succeeds closes the review too, where the refusal opened it or held
///   back a success that closed the policy's other reviews, unless a refusal of the policy stands beside it (for a held
///   close, any read since that close), or a rewrite of the policy has begun since, whose success alone closes it.
///   While it holds the review, the fallback stays in front: a success of another table of the policy that it holds
///   against is bound over again, as one held back by a refusal is.
/// - Whether a fallback is owed is a state, not an event: a fallback made or configured after its primary's refusal, or
///   made after its review opened, is called in by its making or its configuration where there is no primary that
///   exists, or where the interface is bound to its primary and that primary's last programming of a table that the
///   interface meets was refused where it took the table (replaced it, or came with the hardware's answer and left a
///   table) while the interface was bound to it, or, where bindings are separate calls, its binding to a table of it
///   was refused, as the primary or as the fallback that the policy was then, and has been neither made nor taken off
///   since: those refusals then hold it, as if they had called it in. An interface bound to the primary after such a
///   refusal is owed nothing by it, nor is one taken off the refused binding's table after it, whose next binding
///   speaks for itself: taken off when the hardware is asked, whenever the removal was asked for. A refusal of a
///   programming that left an option without a table where it had none took nothing, and owes nothing. Its
///   configuration also calls it in in place of another fallback that stands in, and elsewhere calls nothing in.
/// - A success speaks for its own table, and is its latest outcome whether or not it left its option a table, whatever
///   request it was made for: a refusal of an earlier programming of that table, read after it, takes nothing from the
///   interfaces and keeps no fallback in, overtaken ones apart. A refusal that called fallbacks in, or found them
///   standing in, where it took their table, holds back the successes of the policy's other tables, and of its own made
///   before it, until a success of its own table overtakes it; a held success binds the standing fallbacks again where
///   it left a table. The success that overtakes the last such refusal closes the reviews as any success does. Where it
///   was made for an interface and left its option no table, it closes none itself: the held success closes them then,
///   or, while a programming of the policy awaits the answer, the success of the last of them does. Where it was made
///   for an interface, left its option no table and overtook the last refusal of the policy that kept fallbacks in, and
///   where a delete of a refused table goes through with an interface's last binding and so ends every refusal of that
///   table, the policy's last such refusal among them, the reviews that those refusals held close as for a held
///   success, whether or not one was held, unless a rewrite has begun since those refusals last held them: every table
///   of the primary that an interface meets then works. A success that leaves the option no table closes none where the
///   hardware refused the table's last delete: it may have asked nothing of the hardware, which holds that table still.
///   A rewrite forgets held successes, and what refusals held before it.
/// - A change of the policy that needs no programming while the policy has no table, and the policy's own programming
///   that leaves an option without a table where it had none, close the reviews unless the policy's last programming
///   of some table failed (a held success that is due closes them all the same): a failed primary's fallback stays
///   until a rewrite succeeds.
/// - A change that keeps the interface bound to the same primary, of its own state or of its fallback behaviour, ends
///   no review: the standing fallback is bound again over the primary's binding made again, and where the interface or
///   that binding moves into another VRF, it is taken off and bound again there, which begins a new review for the
///   limit. A change of a port-channel's members that makes the primary's bindings of the other members again, in the
///   VRF that the port-channel moved into since they were made, binds the standing fallback again over them; and the
///   standing fallback's binding of a member that joins comes after the primary's, also where a call-in earlier in
///   the same change, as where the member's own bindings held the way back that the limit kept the fallback behind
///   for, asked for it first. A fallback that stands in does so for every table of the primary that the interface
///   meets: where the interface gains one, as by the routing of another address family, the fallback is bound again
///   to carry it.
///
/// One limit keeps policies that are each other's fallback, in pairs or in rings, from binding each other for as long
/// as the hardware refuses them: binding a fallback programs it, and the outcome of that programming, as does taking it
/// off where a review closes, binds or calls in the fallbacks of its own interfaces. So a refusal of the primary calls
/// in no fallback that does not stand in where that fallback's own last programming of a table failed and the
/// fallbacks of the interfaces bound to it as their primary lead from it back to the refused policy, overtaken ones
/// apart; where they lead elsewhere or nowhere, as through an interface that is configured but not bound, binding it
/// cannot bind the refused policy in turn, and it comes in as any fallback does. The outcome of a
/// programming made to bind a policy as another interface's fallback goes only so far: its refusal calls in the
/// overtaken fallback that the policy stands in for there only once for each review where that one's last programming
/// failed, and that call-in binds it; it binds a standing fallback again only once for each review where the
/// fallbacks lead from that one back to the refused policy, and once more after each change of the configuration: a
/// loop that the hardware keeps going runs without one, while each change may make the refused policy's table anew in
/// front of the fallback, which must then be bound again over it. Its held success binds again no fallback that is that
/// interface's primary where interface changes reprogram the policy, and round a ring (where that binding was itself
/// made again by such a held success, the fallback's last programming failed, and the fallbacks of the interfaces bound
/// to it as their primary lead back to the policy) only once for each review, counting, where bindings are separate
/// calls, only the successes of programmings that an earlier one covered: one that made its table itself committed it
/// in front anew, and binding the fallback again commits none of its tables that is made already. Taking a policy off
/// as a fallback is not limited, though where interface changes reprogram the policy, a removal that waited while the
/// interface's review opened again, whose binding is asked for again as it was, is left out: the addition behind it
/// binds the fallback again (UpdateProcessor::skipFallbackRemoval). Where the limit keeps a held success that left its
/// option a table, held back only by earlier refusals of other tables, from binding a fallback again, that interface's
/// review closes, unless one of those refusals left its option no working table, whether or not the fallback's own last
/// programming of that option has failed: a fallback that stands in is not taken off for its own failure, which its
/// next programming mends. The limit holds a fallback behind its primary's table only while the fallbacks lead from it
/// back to the primary: a change of the configuration, or of an interface, that ends that way back binds it again, as
/// any fallback that stands in is. Round a ring, where it held it for the fallback's own failed last programming, it
/// does so only while that failure lasts: the fallback's programming whose success leaves none of its tables failed
/// binds it again there, since no refusal of its own holds its success back any more, which is what would bind the next
/// policy round the ring in turn.
///
/// The review is the global data's `reviewIntfFallbackPolicy` counter: raising it binds the configured fallback, and
/// removing it unbinds the fallback (ServicePolicySm::handleReviewIntfFallbackPolicy). This class alone raises and
/// removes it. The bindings, the policies and the operations tell it what has happened, and it keeps what it must
/// remember of the programmings that still await the hardware. What a programming replaced or kept is the operation's
/// to say (`Operation`), and which installation of a fallback a programming overtook the update processor's, which
/// asks `fallbackOvertaken` before it drops one.
class FallbackReviews final : public ServicePolicyComponent, public FallbackReviewEvents {
 public:
  explicit FallbackReviews(ServicePolicySm& sm) : ServicePolicyComponent(sm) {}

  // What the bindings tell it.

  /// The interface's fallback binding is to follow the configuration, which names `configured`, or no fallback. With
  /// none configured, the review closes. Where another fallback stands in, the review runs again, so that the one
  /// configured now replaces it (a policy that is also the interface's primary stands in for nothing), held, where it
  /// is owed, by the refusals that owe it (`callInWhereOwed`): the one that it replaces, bound by name, may not have
  /// been made when they came, and then held nothing. Where no primary that exists is configured, the fallback is
  /// called in, and so it is where it is owed (`callInWhereOwed`). Returns false, calling nothing in, where the
  /// interface has a primary that exists, no other fallback stands in and none is owed: the configuration alone binds
  /// no fallback beside a primary that carries the interface.
  bool fallbackConfigured(Ovnet::IntfId intf, const Selto::String& configured);
  /// The configuration names no primary for the interface any more, and its primary binding is about to be taken off:
  /// where a primary is still bound and a fallback is configured, the fallback stands in for good
  /// (`standInWithoutPrimary`).
  void primaryTakenOff(Ovnet::IntfId intf);
  /// The interface's primary binding has been brought in line with the configuration, which names a primary.
  /// `policyChange` says that the configuration changed; `keptPrimary`, that the interface was bound to the configured
  /// primary before and stays bound to it: only the interface's own state, or its fallback behaviour, changed;
  /// `primaryMoved`, that the primary's binding followed the interface into another VRF, and so was made again;
  /// `primaryBoundAfter`, that it was made where it was after the fallback's: again, for a change of the fallback
  /// behaviour, or anew, for a table that the interface has gained. Where a change of the configuration finds no
  /// primary that exists, a configured fallback is called in. Otherwise, under review, the review closes unless the
  /// primary is kept. Where it is kept: where the fallback's binding is to follow the interface into another VRF, or a
  /// standing fallback's where the primary's binding did, the fallback is taken off and bound again there, which begins
  /// a new review for the limit's once-for-each-review marks; where the primary's binding was made after the
  /// fallback's where it was, a standing fallback is bound again over it.
  void primaryHandled(Ovnet::IntfId intf, bool policyChange, bool keptPrimary, bool primaryMoved,
                      bool primaryBoundAfter);
  /// A change of a port-channel's members has asked for the primary's binding of `member` under `intf`: that of a
  /// member that joins, or, where the interface has `moved` into another VRF since the bindings were made, those of all
  /// its members again, in the new VRF. The fallback's handling of the member comes next, and puts its binding in
  /// front. Where it comes first, a standing fallback is bound again over the primary's: where the primary's bindings
  /// moved and the fallback's were not left behind too (its handling then moves them in turn), and where a call-in
  /// earlier in the same change, as where the joining member's own bindings held the way back that the limit kept the
  /// fallback behind for, asked for the fallback's binding of the joining member already.
  void primaryBoundAMember(Ovnet::IntfId member, Ovnet::IntfId intf, bool moved);
  /// A policy's state machine has been made, and may be the fallback of interfaces that have no primary, or whose
  /// primary's last programming was refused while it did not exist: it is called in on each interface that names it as
  /// its fallback and has no primary that exists, or where it is owed (`callInWhereOwed`), whether or not a review had
  /// opened.
  void policyMade(const PolicyMapSm& sm);
  /// A policy that never had a state machine is no longer configured: the interfaces that name it as their primary
  /// have none, and those with a configured fallback call it in.
  void primaryGoneBeforeItsMachine(const Selto::String& name);
  /// A list, a class or another item that the policy uses has changed, and its rewrite begins: calls in the interfaces
  /// bound to it where a fallback is configured and made and the policy does not run as their active fallback, and
  /// forces a programming of the policy there. A held success is forgotten.
  void usedItemChanges(const Selto::String& policyName);

  // What the policies tell it.

  /// The policy's rewrite begins: calls in every interface bound to it but those where it runs as the active fallback,
  /// whether a fallback is configured there or not, and forces a programming of the policy where a fallback is active
  /// then, itself too, since only a programming's success closes the review. A held success is forgotten.
  void configurationChanges(const PolicyMapSmKey& policy) override;
  /// The policy is about to be removed: its tables' awaited programmings, refusals, held close, successes, overtaken
  /// fallbacks, bindings made again, awaited removals and successes whose end is still to come are forgotten, and
  /// every interface bound to it calls its fallback in, without the limit: the removal deletes its tables, and that
  /// programming's outcome speaks for no review. The ports that the hardware still binds to a table, as a refused
  /// removal or delete left them, are not: the hardware keeps that table under the policy's name, which a policy made
  /// again by that name makes anew, until the removal's delete of it goes through.
  void policyGoes(const PolicyMapSmKey& policy) override;
  /// A change of the policy, of no interface, ended needing no programming while the policy has no table, or the
  /// policy's own programming left an option without a table where it had none: no programming will close the reviews
  /// that the change opened, so they close here, unless the policy's last programming of some table failed.
  void changeProgrammedNothing(const PolicyMapSmKey& policy) override;
  void tableDeleted(const PolicyMapSmKey& policy, ClassMapMatchOption option, bool refused) override;

  // What the operations tell it.

  /// The programming of the request's option at `timeProgrammed` awaits the hardware's answer, parked for a batch or
  /// the run's commit. One made for an interface's removal keeps the port bound until then.
  void awaitsAnswer(const PolicyUpdateRequest& request, Selto::Time timeProgrammed);
  /// The hardware has answered for the operation's programming. A refusal of the current policy's programming (not of
  /// one made again since) cancels the table's deferred close, calls in the overtaken fallbacks, and is read as a late
  /// refusal (`callInForRefused`); it is read again when its operation ends. A success counts as unsettled until then.
  /// The answer of the table's last awaited programming runs its deferred close.
  void answered(const Operation& operation, const Selto::String& error);
  /// The primary's last programming of the option, made at `overtakenBy`, covers the fallback's installation on the
  /// interface. Returns whether that installation is dropped, to be called in by a refusal of the table: not once the
  /// review's one call-in by the refusal of a programming made to bind the other policy of a pair as a fallback has
  /// been made (`mayCallInOvertaken`), as that call-in binds the fallback and no later refusal of that kind calls it
  /// in again.
  bool fallbackOvertaken(const PolicyMapSmKey& primary, ClassMapMatchOption option, Ovnet::IntfId intf,
                         Selto::Time overtakenBy);
  /// The interface's binding to the policy's table of the option is taken off, by a call of its own, by a reprogramming
  /// of the policy or with the table that it was the last of, and is to be made again: in the VRF that the interface
  /// has moved into, or where it was.
  void bindingMadeAgain(const PolicyMapSmKey& policy, ClassMapMatchOption option, Ovnet::IntfId intf);
  /// The operation has ended, with `error` as its standing outcome for the policy: the tracker's, which for a success
  /// that a later programming's failure overtook is that failure. Records, keyed by the port, that the hardware keeps a
  /// port whose removal it refused, and the table whose delete went with the port's last binding (`unremoved_`,
  /// `undeleted_`), and forgets both where the policy's removal deleted the table; then reads the outcome as the
  /// policy's programming (`programmingEnded`).
  void operationEnded(const Operation& operation, const Selto::String& error);
  /// Whether the interface's review has opened after `time`, and is open still.
  bool openedSince(Ovnet::IntfId intf, Selto::Time time) const;

 private:
  /// Whether the interface's review counter is raised, whether or not a fallback is bound.
  bool underReview(Ovnet::IntfId intf) const;
  /// Calls in the interface's fallback where it is owed and does not stand in: it has been made, is not the primary
  /// too, and the interface is bound to its configured primary, whose last programming of a table that the interface
  /// meets was refused where it took that table (`tookTable_`), or, where bindings are separate calls, whose binding of
  /// the interface to such a table was refused and neither made nor taken off since (`owedByRefusedBindings_`). Each
  /// such refusal holds the review as it would have had the fallback been there (`keptInBy`, `refusedBindings_`).
  /// Returns whether it called the fallback in.
  bool callInWhereOwed(Ovnet::IntfId intf);
  /// Where the configured fallback stands in, binds it again where the interface meets a table of the primary that it
  /// is not bound for, as after the interface gained an address family: a fallback stands in for every table of the
  /// primary that the interface meets.
  void followTheInterface(Ovnet::IntfId intf, const Selto::String& configured);
  /// One table of a policy: a policy and a match option.
  using Table = std::pair<PolicyMapSmKey, ClassMapMatchOption>;
  /// What is remembered of a table's programmings while some await the hardware's answer.
  struct AwaitedTable {
    /// The data of the policy that made them: a policy made again by the same name has data of its own.
    Selto::Ptr<PolicyMapSmCommonData> policyData;
    /// The times of the programmings that await it.
    std::set<Selto::Time> programmings;
    /// A programming has succeeded while a later one awaited: the answer of the last awaited one closes the reviews,
    /// unless a refusal stands then (`closeUnlessRefusalStands`). A refusal of one of them cancels it.
    bool closeDeferred = false;
  };

  /// A change of the configuration has come, an outside event that may make a policy's table anew in front of a
  /// standing fallback: the limit's marks that count the refusals of programmings made to bind a policy as another
  /// interface's fallback count anew (`boundByFallbackBindings_`). A loop that the hardware keeps going runs without
  /// one. And the change may have ended the way back that the limit kept a fallback behind its primary's table for
  /// (`keptBehind_`): where no fallback leads from that fallback back to the primary any more, it is bound again, as
  /// any fallback that stands in is; not on `handled`, the interface whose own change runs, which binds it itself.
  void countAnew(std::optional<Ovnet::IntfId> handled = std::nullopt);
  /// The limit keeps the interface's standing fallback from being bound again over a table of `primary` that a commit
  /// may have put in front of it (`keptBehind_`).
  void keptBehindBy(Ovnet::IntfId intf, const PolicyMapSmKey& primary);
  /// A programming of `fallback` has succeeded. Where none of its tables' last programming has failed any more, it is
  /// bound again on each interface under review where it stands in, and where the limit round a ring kept it behind a
  /// table of the primary only for that failure (`keptForItsFailure_`).
  void bindAgainWhereItsFailureKeptIt(const PolicyMapSm& fallback);
  /// Raises the review, which binds the fallback configured now. Where a review is open already, it runs again: the
  /// open one may have bound no fallback, or one that the configuration has replaced since.
  void callIn(Ovnet::IntfId intf);
  /// Removes the review, which unbinds the fallback, and forgets what the review kept (`forgetReview`).
  void close(Ovnet::IntfId intf);
  /// The interface has no primary policy any more, or names one that does not exist: the fallback stands in for good,
  /// and the review raised for it is no longer the one that the old primary's refusals held or were to close.
  void standInWithoutPrimary(Ovnet::IntfId intf);
  /// Forgets the limit's once-for-each-review marks, so that a review that opens after it counts anew, and the records
  /// of the interface's refused bindings (`refusedBindings_`), which held the review or were to close it. The records
  /// of the tables stay as they are, but for the tables left in front of the fallback there (`leftInFront_`), which
  /// `callIn` forgets too, since binding the fallback puts it in front again.
  void forgetReview(Ovnet::IntfId intf);
  /// Forgets that any table of a primary stands in front of the interface's fallback.
  void forgetLeftInFront(Ovnet::IntfId intf);
  /// Forgets the refused bindings to the policy's tables that a binding's success would end: a rewrite of the policy
  /// begins, whose success alone ends those reviews, or the policy goes.
  void forgetRefusedBindings(const PolicyMapSmKey& policy);
  /// The hardware has refused the operation's programming of its policy, at once or `late`, with its answer. Nothing
  /// where a later programming of the table has succeeded since. For each interface that names the policy as its
  /// primary, is bound to it, and has a fallback other than it that has been made:
  /// - the refusal took the interface's table where the programming replaced the option's table, or came with the
  ///   answer and left its option a table, which its commit may have bound in front, on the interface whose addition it
  ///   was made for as on any other; one made for the interface's own addition and refused at once, only where the
  ///   interface was recorded there already, on any of its ports, or the hardware still binds the port there: it
  ///   refused the port's removal, or a programming of the table for that removal, made before this one, still awaits
  ///   its answer. Where the hardware refused the delete of the table that went with the port's last binding, the
  ///   refusal of the table made again for the port's addition took the port's table, though it is the option's first;
  /// - an update in place that changes no rule, refused before its run commits, kept its table with the rules that it
  ///   had, bound where it was: it calls in no fallback that does not stand in, but on the interface whose addition
  ///   makes again a binding taken off (`remade_`), where the hardware did not refuse the removal: the table no longer
  ///   carries it, and the refusal took its table;
  /// - a fallback that does not stand in is called in where the refusal took the interface's table; one that stands in
  ///   is bound again where a table may be in front of it: the refusal came with the answer, or a programming of the
  ///   same table awaits the answer or has had a success whose end is still to come, or a held success of it left the
  ///   table in front of that fallback (`leftInFront_`), and the refused one left its option a table; or such an
  ///   awaiting or unended programming of another table of the policy does, whatever the refused one left. Both as far
  ///   as `mayBind` lets them;
  /// - where a fallback is called in or stands in, a refusal that took the table holds the reviews open (`keptInBy`).
  void callInForRefused(const Operation& operation, bool late);
  /// The interface's binding to its primary, a call of its own where bindings are separate calls, has ended with
  /// `error`. Refused, for the failure of the table's last programming or by the hardware, it leaves the interface
  /// meeting none of the primary's tables: its fallback is called in, where it does not stand in already, as far as
  /// `mayBind` lets it, and that interface's review is held (`refusedBindings_`), called in or standing in: no
  /// programming of the table carried out before the binding speaks for it. A refusal read after a programming of the
  /// table carried out after the binding has succeeded (`succeededSince`) speaks for nothing: that programming bound
  /// the interface with the policy's others, so the refusal calls nothing in, holds nothing and leaves nothing owed.
  /// The binding's success ends that record (`refusedBindingEnds`). Only a binding that no programming served, of the
  /// current policy, to the interface's configured primary; a binding of the policy as the interface's fallback is
  /// recorded all the same (`owedByRefusedBindings_`), since it is the interface's binding to the policy's table, which
  /// the configuration may make its primary. Either way the binding is no longer one taken off to be made again.
  void bindingEnded(const Operation& operation, const Selto::String& error);
  /// The port's binding of the interface to the table, carried out at `at`, has succeeded, whichever role the policy
  /// has there, or the port has been taken off the table by a removal carried out at `at`, whatever the hardware
  /// answered: the port no longer owes a fallback for a binding to the table refused before then.
  void owedBindingEnds(const Table& table, Ovnet::IntfId intf, Ovnet::IntfId port, Selto::Time at);
  /// The port's binding of the interface to the table of its primary, carried out at `at`, has succeeded, or the
  /// hardware has taken the port off that table by a removal carried out at `at`. Where it was carried out after a
  /// refused binding of the interface to that table, and every port that such refusals left has been bound or taken
  /// off since, that table's record goes; where the records opened the review, or held back a success's close of it,
  /// and none is left, the review closes, unless a refusal of the policy stands beside it (`refusalStands`), or, for a
  /// held close, one has been read since.
  void refusedBindingEnds(const Table& table, Ovnet::IntfId intf, Ovnet::IntfId port, Selto::Time at);
  /// A programming of the table carried out at `at` has succeeded: the refused bindings to it made before then end, as
  /// in `refusedBindingEnds`.
  void refusedBindingsOvertaken(const Table& table, Selto::Time at);
  /// The close that ended refused bindings of the interface to the table owe its review, if any.
  void closeWhereRefusedBindingsEnded(Ovnet::IntfId intf, const Table& table, Selto::Time at);
  /// What the operation's end, with `error` as its outcome for the policy, tells of the policy's programming, where it
  /// programmed the current policy. A refusal that the operation carried out itself calls in as one at once does. A
  /// success drops its table's refusals made before it. Where it leaves its option no table, a held close that is due
  /// closes the reviews; else an interface's request closes nothing, and the policy's own, where the option had no
  /// table either, closes as a change that programs nothing. Otherwise the close is deferred while a later programming
  /// of the table awaits and no refusal stands, or made unless a refusal stands (`closeUnlessRefusalStands`).
  void programmingEnded(const Operation& operation, const Selto::String& error);
  /// The programming of the table that `refused` names has been refused, at once or late: calls in the fallbacks whose
  /// installation a programming of the table overtook, where their review is open, as far as `mayCallInOvertaken`
  /// lets it: not where the refused programming was made before the one that overtook them, and that one or a later
  /// one has succeeded. Each record that the refusal reaches is dropped, and each of those interfaces under review,
  /// called in or not, has the refusal hold the reviews open.
  void callInOvertaken(const Table& table, const Operation& refused);
  /// Whether the refusal of a programming that overtook the installation of the interface's fallback may call it in:
  /// always, unless the programming was made to bind its policy as another interface's fallback, standing in there for
  /// the policy that this interface's fallback is, whose own last programming has failed; there once for each review.
  bool mayCallInOvertaken(Ovnet::IntfId intf, const Operation& refused);
  /// Closes the review of each interface that names the policy as its primary and is bound to it, and forgets the
  /// policy's refusals that held its reviews open, its held close and its overtaken fallbacks.
  void closeReviewsOf(const PolicyMapSmKey& policy, const Operation* success = nullptr);
  /// Whether refused bindings of the interface to the policy's tables hold its review against a close: those that
  /// `success`, a programming of one of those tables carried out after the refusal, does not speak for. Those that it
  /// speaks for are forgotten.
  bool heldByRefusedBindings(Ovnet::IntfId intf, const PolicyMapSmKey& policy, const Operation* success);
  /// Whether a fallback other than the configured one stands in here while the primary is programmed again.
  bool standsInForAnother(Ovnet::IntfId intf, const Selto::String& configured) const;
  /// Whether the cached outcome of the policy's last programming of some table is a failure.
  bool lastProgrammingFailed(const PolicyMapSmKey& policy) const;
  /// A refused programming of the table, made at `refusedAt`, keeps fallbacks in, called in by it or standing in
  /// already. `updatedInPlace` says that it began as an update in place, whose refusal left the old rules working.
  void keptInBy(const Table& table, std::optional<Selto::Time> refusedAt, bool updatedInPlace);
  /// Whether a refusal that keeps fallbacks in stands beside a success of the table's programming made at `time`: one
  /// of another table of the policy, which the success did not program, or one of the same table made after it.
  bool refusalStands(const Table& table, std::optional<Selto::Time> time) const;
  /// A programming of the table has succeeded, and no later one awaits: it closes the reviews of its policy unless a
  /// refusal stands beside it, and binds the fallbacks that still stand in, where refused bindings hold their reviews,
  /// again over its table (`bindAgainOver`). Held back, it marks the close as held where the refusal is of another
  /// table, and binds the standing fallbacks again over its table. Where it left its option a table and is held back
  /// only by refusals of other tables made before it, it closes the review of each interface whose standing fallback
  /// the limit keeps it from binding again, unless one of those refusals left its option without a working table
  /// (deleted after the refusal, or made anew and never committed: only a refused update in place of a table that the
  /// policy still has keeps the old rules working), whatever the fallback's own last programming of that option did.
  void closeUnlessRefusalStands(const Operation& operation, const Table& table);
  /// A programming of the operation's table has succeeded while a later refusal, or one of another table, keeps the
  /// reviews open: where it left its option a table, its commit may have bound that table in front of the standing
  /// fallbacks, which are bound again as far as `mayBindAgainOver` lets it. Where it does not, the table is recorded as
  /// left in front of the fallback.
  void bindAgainOver(const Operation& operation);
  /// Whether the outcome of the operation's programming, `refused` or not, may bind or call in the interface's
  /// fallback: one that does not stand in, unless its own last programming has failed and the fallbacks lead from it
  /// back to the operation's policy; one that stands in, always, unless the programming was made to bind its
  /// policy as another interface's fallback and either succeeded, interface changes reprogram the policy and the
  /// fallback is that interface's primary, or was refused, a binding as a fallback leads from the fallback back to that
  /// policy, and one such refusal has bound it again in this review since the last change of the configuration.
  bool mayBind(Ovnet::IntfId intf, const Operation& operation, bool refused);
  /// Whether the fallbacks lead from the policy `from` back to the policy `to`: an interface bound to `from` as its
  /// primary has the fallback `to`, or one that leads back to it so. Only bound interfaces count, as only they are
  /// reached by a programming's outcome: one configured with `from` but not bound to it, as one that the hardware
  /// lacks, binds nothing in turn.
  bool fallbackLeadsBackTo(const Selto::String& from, const Selto::String& to) const;
  /// Whether the success of the operation's programming, held back by a refusal that keeps the reviews open, may bind
  /// the interface's standing fallback again: as `mayBind` says, and only once for each review where that binding
  /// again counts against it.
  bool mayBindAgainOver(Ovnet::IntfId intf, const Operation& operation);
  /// Whether a held success of the operation's programming that binds the interface's fallback again counts against
  /// its review, as it does round a ring: the programming was made to bind its policy as the fallback of its own
  /// interface, whose standing fallback was itself bound again in that interface's current review by the held success
  /// of such a programming, the fallback to bind again has a failed last programming, and the fallbacks of bound
  /// interfaces lead from it back to the programming's policy; where bindings are separate calls, only where an earlier
  /// programming covered it.
  bool countedAgainstReview(Ovnet::IntfId intf, const Operation& operation) const;
  /// Whether the operation's programming was made to bind its policy as the fallback of the interface that it was made
  /// for, where that policy is not the interface's primary.
  bool madeToBindAsFallback(const Operation& operation) const;
  /// Whether a programming of the policy's table of the option still awaits the hardware's answer.
  bool programmingAwaits(const PolicyMapSmKey& policy, ClassMapMatchOption option) const;
  /// Whether a programming of any table of the policy still awaits the hardware's answer.
  bool programmingAwaitsOf(const PolicyMapSmKey& policy) const;
  /// Whether a programming of another table of the policy still awaits the hardware's answer.
  bool programmingAwaitsBeside(const PolicyMapSmKey& policy, ClassMapMatchOption option) const;
  /// Whether a programming of the policy's table of the option may have committed it in front of the fallbacks
  /// unseen: it still awaits the hardware's answer, or has had a success whose end is still to come.
  bool commitUnsettled(const PolicyMapSmKey& policy, ClassMapMatchOption option) const;
  /// The same, of another table of the policy.
  bool commitUnsettledBeside(const PolicyMapSmKey& policy, ClassMapMatchOption option) const;
  /// Whether a programming of the table made before `time` for the interface's removal still awaits the hardware's
  /// answer: the hardware binds the interface there until it has taken that programming's commit.
  bool removalAwaits(const Table& table, Ovnet::IntfId intf, std::optional<Selto::Time> time) const;
  /// Whether a programming of the table later than `time` still awaits the hardware's answer.
  bool laterProgrammingAwaits(const Table& table, Selto::Time time) const;
  /// Whether the awaited programmings were made by the policy that the name stands for now, not by one that it had
  /// before.
  bool ofCurrentPolicy(const std::pair<const Table, AwaitedTable>& entry) const;
  /// Whether a programming of the table made after `time` has succeeded: the table that the interfaces meet is its own.
  bool succeededSince(const Table& table, std::optional<Selto::Time> time) const;

  /// For each table, its programmings whose outcome is cached but still awaits the hardware's answer, parked for a
  /// batch or the run's commit, until the last of them is answered or their policy goes. Each entry is of one policy's
  /// data: a programming of a policy made again by the same name starts the entry anew.
  std::map<Table, AwaitedTable> awaited_;
  /// For each table, the programmings that the hardware has answered with a success while their operations are still
  /// to end, as they wait for the rest of their update type: the success, not yet told, has put the table in front of
  /// the fallbacks, and an end that a later refusal overtakes binds none of them again.
  std::map<Table, std::set<Selto::Time>> takenUnended_;
  /// For each table, the interfaces whose fallback a programming of it has overtaken, with the time of the latest such
  /// programming: they were never bound, and stand in if a programming of the table is refused, whether the overtaking
  /// one still awaits the hardware's answer or has succeeded, unless the refused one was made before it and a
  /// programming made since has succeeded. Kept until the policy's reviews close, the policy goes, or a refusal of the
  /// table reaches them; the close of one interface's review alone keeps them, and a refusal in a later review finds
  /// them.
  std::map<Table, std::map<Ovnet::IntfId, Selto::Time>> overtaken_;
  /// For each table, the interfaces whose binding to it has been taken off to be made again, in another VRF or where
  /// it was, until the interface's next addition to the table ends, refused or not: a refusal of the programming that
  /// serves that addition reads it as a binding that the interface had.
  std::map<Table, std::set<Ovnet::IntfId>> remade_;
  /// A refused binding's record: the ports whose binding to the table was refused, and when the latest was carried
  /// out.
  struct RefusedBinding {
    std::set<Ovnet::IntfId> ports;
    Selto::Time at = 0;
  };
  /// An interface's refused bindings, by table, whether one of them opened its review, and whether they held back a
  /// success of the policy's programming that closed the policy's other reviews: that close is owed here once the last
  /// of them ends.
  struct RefusedBindings {
    bool openedReview = false;
    bool closeHeld = false;
    std::map<Table, RefusedBinding> tables;
  };
  /// For each interface whose binding to its primary's tables was refused while its fallback was called in or stood in,
  /// where bindings are separate calls, each table and its refused ports. A table's record holds the interface's review
  /// against every close but that of a programming of the table carried out after the refusal, which bound the
  /// interface there with the policy's others, and a binding of each of its ports to the table that succeeds, or a
  /// removal of it from the table that the hardware carries out, carried out after it; the review that the records
  /// opened closes once none is left. Kept until then, until the review closes otherwise or stands for an interface
  /// without a primary (`standInWithoutPrimary`), a rewrite of the policy begins, or the policy goes; a refusal of one
  /// interface's binding holds no other interface's review. A fallback taken off and bound again in another VRF keeps
  /// them.
  std::map<Ovnet::IntfId, RefusedBindings> refusedBindings_;
  /// For each interface whose binding to a policy's tables was refused, where bindings are separate calls, as its
  /// primary or as its fallback, whether or not a fallback was there to call in, each table and its refused ports:
  /// until a binding of each of those ports to the table carried out after it succeeds, a removal of each from the
  /// table carried out after it ends, whatever the hardware answered, or the policy goes. A removal, as a binding, is
  /// carried out when it asks the hardware, not when it was asked for: a removal asked for before the refused binding
  /// was carried out, and carried out after it, ends it. A programming of the table carried out after it, which binds
  /// the interface with the policy's others, ends it too (`succeeded_`). A fallback that comes to exist meanwhile, made
  /// or configured, is owed there.
  std::map<Ovnet::IntfId, std::map<Table, RefusedBinding>> owedByRefusedBindings_;
  /// For each table, the ports whose removal from it the hardware refused, with the time at which that removal was
  /// carried out, until an addition of the port to the table carried out after it ends, or the policy's removal deletes
  /// the table: the policy's data has forgotten them, but the hardware may still bind them there, also after the
  /// policy has gone, to the table that a policy made again by its name makes anew. An addition carried out before the
  /// removal, whose end comes after its refusal, as it waits for its batch's answer, bound nothing that the refusal had
  /// not left bound. Where a port-channel's members are bound one by one, the port is the member, which may leave the
  /// port-channel and be added as itself.
  std::map<Table, std::map<Ovnet::IntfId, Selto::Time>> unremoved_;
  /// For each table whose delete, made for a removal that took a port's last binding off with it, the hardware
  /// refused, that port, with the time at which the removal was carried out, until an addition of the port to the
  /// table carried out after it ends, or a programming of the table for another request carried out after it does,
  /// which makes the table again or deletes it: the policy's data has let the table go, but the hardware still binds
  /// the port there, also after the policy has gone. One carried out before the removal, whose end comes after its
  /// refusal, changed nothing of that. Keyed by the port, as `unremoved_` is.
  std::map<Table, std::map<Ovnet::IntfId, Selto::Time>> undeleted_;
  /// For each table, the ports whose removal a programming of it made without them, under that programming's time,
  /// until the hardware answers for it: until then its commit has not taken them off, and they meet the table. Only a
  /// removal that programs the policy, and awaits an answer, is here.
  std::map<Table, std::map<Selto::Time, Ovnet::IntfId>> removalsAwaited_;
  /// For each table whose latest refused programming took the table that the interfaces bound to it met (it replaced
  /// the table, or came with the hardware's answer and left a table that its commit may have bound in front), the time
  /// of that programming and the interfaces bound to the table then, whether or not a fallback was there to call in:
  /// until a later programming of the table succeeds, the hardware takes a delete of it, or the policy goes. A fallback
  /// that comes to exist meanwhile is owed on those interfaces; one bound to the table since met nothing that it took.
  struct TookTable {
    Selto::Time at{};
    std::set<Ovnet::IntfId> met;
  };
  std::map<Table, TookTable> tookTable_;
  /// For each table, the time of the latest programming whose success has ended, whether or not it left its option a
  /// table: a refusal of an earlier programming of the table, read after it, took nothing from the interfaces.
  std::map<Table, Selto::Time> succeeded_;
  /// For each table whose refused programming has called fallbacks in, or found them standing in, since its policy's
  /// reviews last closed, its own programming last succeeded and the hardware last took a delete of it, the time of the
  /// latest such programming: also of a refusal that reached overtaken fallbacks under review, and, for a refused
  /// binding, of the time at which the binding was carried out. A success of an earlier programming of the table, which
  /// may end after it, closes none of the reviews; nor does a success of another table of the policy, which did not
  /// program this one.
  std::map<Table, Selto::Time> keptIn_;
  /// The tables whose latest refusal in `keptIn_` was of an update in place: the old rules stay working, bound where
  /// they were. Elsewhere the refused table was deleted, or made anew and never committed. Read only beside a `keptIn_`
  /// entry, which `keptInBy` writes together with it; it is not pruned when that entry goes.
  std::set<Table> refusedInPlace_;
  /// For each table, the interfaces under review whose standing fallback a held success of its programming did not
  /// bind again over it, as the limit keeps it: its commit put the table in front of the fallback there, and a refusal
  /// of the table that leaves it there leaves a failed table in front. Until the fallback is called in there again, or
  /// the review closes, or the policy goes.
  std::map<Table, std::set<Ovnet::IntfId>> leftInFront_;
  /// For each interface under review whose standing fallback the limit kept from being bound again over a table of its
  /// primary that a commit may have put in front of it, that primary: the fallbacks then led back from the fallback to
  /// it. Until the fallback is called in there again, or the review closes, or the primary goes.
  std::map<Ovnet::IntfId, PolicyMapSmKey> keptBehind_;
  /// Of those, the interfaces where the limit kept it so round a ring (`countedAgainstReview`), which it does only
  /// while the fallback's own last programming of some table has failed: once none has, it is bound again there. Kept
  /// beside the `keptBehind_` entry, and forgotten with it.
  std::set<Ovnet::IntfId> keptForItsFailure_;
  /// The policies whose programming of a table succeeded while a refusal of another table kept the reviews open. They
  /// close once a success of each such table has overtaken its refusal, unless a rewrite has begun since.
  std::set<PolicyMapSmKey> closeHeld_;
  /// The policies whose refusals have kept fallbacks in (`keptIn_`) since a rewrite of them last began, or their
  /// reviews last closed: where the delete of a refused table with an interface's last binding ends the last such
  /// refusal, or an interface's success that leaves its option no table overtakes it, the reviews that they held close
  /// as a held success closes them. Not after a rewrite has begun since, whose success alone closes them.
  std::set<PolicyMapSmKey> refusalsHold_;
  /// The tables whose last delete the hardware refused: it holds them still, bound where they were, though the
  /// policy's data has let them go, and a success that leaves their option no table may have asked nothing of the
  /// hardware. Until a delete of the table that the hardware takes, or the policy's removal.
  std::set<Table> keptByTheHardware_;
  /// The interfaces whose standing fallback the refusal of a programming made to bind a policy as another interface's
  /// fallback, where a binding as a fallback leads from the fallback back to that policy, has bound again since their
  /// review opened, or since the last change of the configuration: once for each review and each such change.
  std::set<Ovnet::IntfId> boundByFallbackBindings_;
  /// When each open review opened: its first call-in since it was last closed. A review raised otherwise, as where a
  /// move of the interface raises it again, has none, and reads as opened before every request.
  std::map<Ovnet::IntfId, Selto::Time> openedAt_;
  /// The interfaces whose standing fallback the success of such a programming, held back by a refusal that keeps the
  /// reviews open, has bound again since their review opened, where that binding again counts against the review: once
  /// for each review.
  std::set<Ovnet::IntfId> boundByHeldFallbackBindings_;
  /// The interfaces whose standing fallback the held success of a programming made to bind a policy as another
  /// interface's fallback has bound again since their review opened.
  std::set<Ovnet::IntfId> boundAgainOverHeld_;
  /// The interfaces whose overtaken fallback the refusal of a programming made to bind, as another interface's
  /// fallback, the policy that it stands in for there has called in since their review opened: once for each review.
  std::set<Ovnet::IntfId> calledInByOvertaking_;
};

}  // namespace PolicyMap
