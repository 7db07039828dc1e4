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
/// An interface is under review, and its configured fallback is bound to it, while its primary cannot be counted on to
/// carry its traffic: while it names no primary that exists and may be bound there; from the moment a rewrite of the
/// primary begins (a change of the policy, or of a list, class or other item that it uses); from the refusal of a
/// programming of the primary that replaced the interface's table, whatever request it was made for (one made for the
/// interface's own addition replaced it only where an earlier programming had bound the interface there already, on any
/// of its ports, as a port-channel's members are bound one by one, and no removal has taken it off since: one that the
/// hardware refused left the port bound, even where it was a member of a port-channel that it has left, as did a
/// refused delete of the table that took the port's last binding off with it, though the policy's data lets that table
/// go and the programming makes it again, and one whose answer is still to come has not taken it off yet); and from the
/// refusal of a binding that is made again, for the failure of the table's last programming, since the removal before
/// it took the binding that the interface met off: the one that follows the interface into another VRF, and the one
/// made again where it was, as a change of its fallback behaviour makes it. It lasts until a programming of the primary
/// succeeds, and of each of its tables whose refusal took the table that the interface met. A programming has succeeded
/// when the hardware says so: where the hardware answers with batches or with the run's commit, a programming is only
/// cached until then, and may still be refused. So:
/// - a review opens, and the fallback is called in, where the primary goes missing, its rewrite begins, a programming
///   of it that replaced the interface's table is refused, or the interface's binding made again, in the VRF that it
///   moved into or where it was, is refused for the failure of the table's last programming;
/// - an update in place that changes no rule, as a programming made only for an interface change does, and is refused
///   before its run commits, replaced no table: the table keeps the rules that it had, bound where it was. It calls in
///   no fallback on the policy's other interfaces;
/// - it closes where a programming of the primary succeeds and no later programming of the same table awaits the
///   hardware's answer; where one does, the close waits for that answer, and its outcome decides. A success of a
///   programming made before one whose refusal called fallbacks in, or found them standing in, closes nothing, though
///   it may end after it: where batches answer, or where a request ends with the outcome of an earlier programming that
///   served it. A refusal of a table's first programming keeps none in: it took no table that the interface met, unless
///   the hardware still bound there the port of the interface whose addition it was made for, as above. A change that
///   programs nothing closes it only where the primary's last programming has not failed;
/// - a success speaks for the table that it programmed. Each request names one table, so the successful request that
///   removes the interfaces from the review is read table by table: while a refusal of another table of the primary
///   that called fallbacks in, or found them standing in, stands, since no later programming of that table has
///   succeeded, the success closes nothing, and that table's packets keep meeting the fallback. Once a success of that
///   table overtakes the last such refusal, even one that leaves the option without a table, as the policy has no
///   rules for it any more, the held success closes the reviews, unless a rewrite of the policy has begun since; where
///   a programming of the policy still awaits the hardware's answer then, the close waits for the last of them, and
///   its success closes them, whether or not it left its option a table;
/// - such a success binds the fallbacks under review again, as its commit may have put its table in front of them;
/// - a fallback made only after its review began was never bound: a refusal of the primary calls it in, and so does
///   its making where the primary's last programming had been refused;
/// - a refusal that comes with the hardware's answer calls in again the fallbacks under review, since the run's commit
///   may have put the refused table in front of them. So does a refusal at once while an earlier programming of the
///   policy awaits the hardware's answer, or has had a success from it whose end is still to come, as it waits for the
///   other requests of its update type: that one's commit may have bound the table in front of them, whatever request
///   the programming was made for, and its end, which the refusal overtakes, binds none again. And any refusal of a
///   programming of a table, at once or late, calls in those whose installation a programming of the table overtook
///   while their review stayed open, whether that one still awaits the answer or has succeeded: they were never bound,
///   and the table that overtook them is no longer what it made. Not so a refusal of a programming made before the one
///   that overtook them, once that one or a later one has succeeded: the hardware holds the table that the success
///   made, and they wait for a refusal of that or a later one;
/// - but a refusal that ends after a later programming of the same table has succeeded, as one may where the requests
///   of its update type wait for a later batch, took nothing that the interfaces meet now: the hardware holds the later
///   programming's table. It calls in and keeps in none of the fallbacks of the policy's interfaces, beyond those that
///   a programming overtook no later than the refused one, or after that success;
/// - a programming made by a policy that has been made again since, by the name of the interface's primary, speaks
///   for none of the new policy's tables, refused or not, however late the hardware answers it, nor is it one of theirs
///   that awaits the answer, whose outcome a close waits for: its tables were the ones that the first policy's removal
///   deletes;
/// - it also closes where the interface's binding changes so that no fallback is to stand in: where another primary is
///   bound in its place, or no fallback is configured. A change that keeps the interface bound to the same primary, of
///   its own state or of its fallback behaviour, closes none, though it may make the primary's binding again: the
///   fallback stays bound all along, and is bound again over the primary's new binding, which may put the primary's
///   table in front of it.
///
/// One limit holds for all of it. Binding a fallback programs it, and the outcome of that programming, a refusal or a
/// success while a refusal keeps reviews open, binds or calls in the fallbacks of its own interfaces, which may be the
/// first policy again; so does taking it off where a review closes. Policies that are each other's fallback, in pairs
/// or in rings, would bind each other for as long as the hardware refuses them. So a refusal of the primary calls in
/// no fallback that does not stand in where the fallback's own last programming has failed (those that a programming
/// overtook excepted: they were never bound, though a refusal of a programming made to bind its policy as another
/// interface's fallback, standing in there for the very fallback that it overtook, calls that one in only once for each
/// review where that fallback's own last programming has failed, as its binding, refused too, overtakes the first
/// policy's binding on the other interface in turn; and that one call-in binds it, as no later programming of the
/// primary overtakes its installation in that review, since no later refusal of that kind would call it in again), and
/// the outcome of a programming made to bind a policy as another interface's fallback binds a fallback that stands in
/// again only so far: where interface changes reprogram the policy, its success binds again every one but the primary
/// of the interface that it was made for, the policy that it stands in for there; elsewhere a binding programs only a
/// table that the policy lacks, or whose last programming failed, which that success has made, so the success binds
/// every one again, the primary of that interface too, over the table that its commit put in front; its refusal binds
/// each again, once for each review of the interface where a binding as a fallback leads from that fallback back to the
/// refused policy (the interfaces where the fallback is the primary have a fallback that is that policy, or leads back
/// to it so), and else every time: there binding it again cannot bind the refused policy again in turn. The success is
/// counted against the review only where that binding was made again itself by the held success of another binding as a
/// fallback, and the fallback to bind again has a failed last programming: policies that are each other's fallback in a
/// ring, each with a table that the hardware refuses, would else bind each other round the ring, each binding's held
/// success binding the next, for as long as the hardware refuses them. There it binds each again once for each review.
/// Elsewhere it is not counted: each binding as a fallback that the configuration, a rewrite or a refusal asks, however
/// late in the review, commits its table in front of the fallbacks anew, and a fallback whose last programming has not
/// failed is bound again over it. Taking a policy off as a fallback is not limited so: its refusal may leave its table
/// in front of the fallback of its own interfaces, whatever bindings as a fallback have bound that fallback again
/// before. And where such a success is held back only by refusals of other tables made before it, the fallback that it
/// may not bind again would stand behind a table that works and reads installed: there its success closes the
/// interface's review, as it would without them, unless one of those refusals left its option without a table that
/// works, deleted after the refusal or made anew and never committed (only a refused update in place leaves the old
/// rules working), where the fallback's own last programming of that option has not failed: those packets then meet no
/// table of the policy but the fallback's.
///
/// The review is the global data's `reviewIntfFallbackPolicy` counter: raising it binds the configured fallback, and
/// removing it unbinds the fallback (ServicePolicySm::handleReviewIntfFallbackPolicy). This class alone raises and
/// removes it. The bindings, the policies and the operations tell it what has happened, and it keeps what it must
/// remember of the programmings that still await the hardware.
class FallbackReviews final : public ServicePolicyComponent, public FallbackReviewEvents {
 public:
  explicit FallbackReviews(ServicePolicySm& sm) : ServicePolicyComponent(sm) {}

  // What the bindings tell it.

  /// The interface's fallback binding is to follow the configuration, which names `configured`, or no fallback.
  /// Returns false where the interface has a primary that exists, so that no fallback is called in.
  bool fallbackConfigured(Ovnet::IntfId intf, const Selto::String& configured);
  /// The interface's primary binding has been taken off: the configuration names none.
  void primaryTakenOff(Ovnet::IntfId intf);
  /// The interface's primary binding has been brought in line with the configuration. `keptPrimary` says that it stays
  /// bound to the same primary: only the interface's own state, or its fallback behaviour, changed; `primaryMoved`,
  /// that the primary's binding followed the interface into another VRF, and so was made again; `behaviourChanged`,
  /// that it was made again for a change of the fallback behaviour.
  void primaryHandled(Ovnet::IntfId intf, bool policyChange, bool keptPrimary, bool primaryMoved,
                      bool behaviourChanged);
  /// A policy's state machine has been made, and may be the fallback of interfaces that have no primary, or whose
  /// primary was refused under a review that found no fallback to bind.
  void policyMade(const PolicyMapSm& sm);
  /// A policy that never had a state machine is no longer configured: the interfaces that name it as their primary
  /// have none.
  void primaryGoneBeforeItsMachine(const Selto::String& name);
  /// A list, a class or another item that the policy uses has changed, and its rewrite begins.
  void usedItemChanges(const Selto::String& policyName);

  // What the policies tell it.

  void configurationChanges(const PolicyMapSmKey& policy) override;
  void policyGoes(const PolicyMapSmKey& policy) override;
  void changeProgrammedNothing(const PolicyMapSmKey& policy) override;

  // What the operations tell it.

  /// The programming of the request's option at `timeProgrammed` awaits the hardware's answer.
  void awaitsAnswer(const PolicyUpdateRequest& request, Selto::Time timeProgrammed);
  /// The hardware has answered for the operation's programming.
  void answered(const Operation& operation, const Selto::String& error);
  /// The primary's last programming of the option, made at `overtakenBy`, covers the fallback's installation on the
  /// interface. Returns whether that installation is dropped: not where the review's one call-in by the refusal of a
  /// programming made to bind the other policy of a pair as a fallback has been made.
  bool fallbackOvertaken(const PolicyMapSmKey& primary, ClassMapMatchOption option, Ovnet::IntfId intf,
                         Selto::Time overtakenBy);
  /// The interface's binding to the policy's table of the option is taken off, and is to be made again: in the VRF
  /// that the interface has moved into, or where it was.
  void bindingMadeAgain(const PolicyMapSmKey& policy, ClassMapMatchOption option, Ovnet::IntfId intf);
  /// The operation has ended, with `error` as its outcome for the policy.
  void operationEnded(const Operation& operation, const Selto::String& error);

 private:
  bool underReview(Ovnet::IntfId intf) const;
  /// One table of a policy: a policy and a match option.
  using Table = std::pair<PolicyMapSmKey, ClassMapMatchOption>;
  /// What is remembered of a table's programmings while some await the hardware's answer.
  struct AwaitedTable {
    /// The data of the policy that made them: a policy made again by the same name has data of its own.
    Selto::Ptr<PolicyMapSmCommonData> policyData;
    /// The times of the programmings that await it.
    std::set<Selto::Time> programmings;
    /// A programming has succeeded while a later one awaited: the later one's success ends the reviews.
    bool closeDeferred = false;
  };

  /// Raises the review, which binds the fallback configured now. Where a review is open already, it runs again: the
  /// open one may have bound no fallback, or one that the configuration has replaced since.
  void callIn(Ovnet::IntfId intf);
  void close(Ovnet::IntfId intf);
  /// The hardware has refused the operation's programming of its policy, at once or `late`, with its answer: calls in
  /// the fallbacks of the interfaces that name the policy as their primary, where that programming took their table.
  void callInForRefused(const Operation& operation, bool late);
  /// The interface's binding made again, whose removal took the one before off, has ended with `error`: where it was
  /// refused for the failure of the table's last programming, the interface meets no table of its primary, and its
  /// fallback stands in.
  void remadeBindingEnded(const Operation& operation, const Selto::String& error);
  /// What the operation's end, with `error` as its outcome for the policy, tells of the policy's programming.
  void programmingEnded(const Operation& operation, const Selto::String& error);
  /// The programming of the table that `refused` names has been refused, at once or late: calls in the fallbacks whose
  /// installation a programming of the table overtook, where their review is open: not where the refused programming
  /// was made before the one that overtook them, and that one or a later one has succeeded.
  void callInOvertaken(const Table& table, const Operation& refused);
  /// Whether the refusal of a programming that overtook the installation of the interface's fallback may call it in:
  /// always, unless the programming was made to bind its policy as another interface's fallback, standing in there for
  /// the policy that this interface's fallback is, whose own last programming has failed; there once for each review.
  bool mayCallInOvertaken(Ovnet::IntfId intf, const Operation& refused);
  /// Closes the review of each interface that names the policy as its primary and is bound to it.
  void closeReviewsOf(const PolicyMapSmKey& policy);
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
  /// refusal stands beside it, which keeps them open, and binds the fallbacks again over its table.
  void closeUnlessRefusalStands(const Operation& operation, const Table& table);
  /// A programming of the operation's table has succeeded while a later refusal, or one of another table, keeps the
  /// reviews open: its commit may have bound the table in front of the fallbacks, which are bound again as far as
  /// `mayBindAgainOver` lets it.
  void bindAgainOver(const Operation& operation);
  /// Whether the outcome of the operation's programming, `refused` or not, may bind or call in the interface's
  /// fallback: one that does not stand in, only where its own last programming has not failed; one that stands in,
  /// always, unless the programming was made to bind its policy as another interface's fallback and either succeeded,
  /// interface changes reprogram the policy and the fallback is that interface's primary, or was refused, a binding as
  /// a fallback leads from the fallback back to that policy, and one such refusal has bound it again in this review.
  bool mayBind(Ovnet::IntfId intf, const Operation& operation, bool refused);
  /// Whether the configured bindings lead from the policy `from` back to the policy `to`: an interface whose primary
  /// is `from` has the fallback `to`, or one that leads back to it so.
  bool fallbackLeadsBackTo(const Selto::String& from, const Selto::String& to) const;
  /// Whether the success of the operation's programming, held back by a refusal that keeps the reviews open, may bind
  /// the interface's standing fallback again: as `mayBind` says, and only once for each review where that binding
  /// again counts against it.
  bool mayBindAgainOver(Ovnet::IntfId intf, const Operation& operation);
  /// Whether a held success of the operation's programming that binds the interface's fallback again counts against
  /// its review: where the programming was made to bind its policy as another interface's fallback, that binding was
  /// made again by the held success of such a programming itself, and the fallback to bind again has a failed last
  /// programming.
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

  std::map<Table, AwaitedTable> awaited_;
  /// For each table, the programmings that the hardware has answered with a success while their operations are still
  /// to end, as they wait for the rest of their update type: the success, not yet told, has put the table in front of
  /// the fallbacks, and an end that a later refusal overtakes binds none of them again.
  std::map<Table, std::set<Selto::Time>> takenUnended_;
  /// For each table, the interfaces whose fallback a programming of it has overtaken, with the time of the latest such
  /// programming, until their review closes: they were never bound, and stand in if a programming of the table is
  /// refused, whether the overtaking one still awaits the hardware's answer or has succeeded, unless the refused one
  /// was made before it and a programming made since has succeeded.
  std::map<Table, std::map<Ovnet::IntfId, Selto::Time>> overtaken_;
  /// For each table, the interfaces whose binding to it has been taken off to be made again, in another VRF or where
  /// it was, until the binding made again ends.
  std::map<Table, std::set<Ovnet::IntfId>> remade_;
  /// For each table, the ports whose removal from it the hardware refused, until their next addition to it ends: the
  /// policy's data has forgotten them, but the hardware may still bind them there. Where a port-channel's members are
  /// bound one by one, the port is the member, which may leave the port-channel and be added as itself.
  std::map<Table, std::set<Ovnet::IntfId>> unremoved_;
  /// For each table whose delete, made for a removal that took a port's last binding off with it, the hardware
  /// refused, that port, until its next addition to the table ends or a programming of the table for another request
  /// does, which makes the table again or deletes it: the policy's data has let the table go, but the hardware still
  /// binds the port there.
  std::map<Table, std::set<Ovnet::IntfId>> undeleted_;
  /// For each table, the ports whose removal a programming of it made without them, under that programming's time,
  /// until the hardware answers for it: until then its commit has not taken them off, and they meet the table.
  std::map<Table, std::map<Selto::Time, Ovnet::IntfId>> removalsAwaited_;
  /// For each table, the time of the latest programming whose success has ended.
  std::map<Table, Selto::Time> succeeded_;
  /// For each table whose refused programming has called fallbacks in, or found them standing in, since its policy's
  /// reviews last closed and its own programming last succeeded, the time of the latest such programming. A success of
  /// an earlier programming of the table, which may end after it, closes none of the reviews; nor does a success of
  /// another table of the policy, which did not program this one.
  std::map<Table, Selto::Time> keptIn_;
  /// The tables of `keptIn_` whose latest such refusal was of an update in place: the old rules stay working, bound
  /// where they were. Elsewhere the refused table was deleted, or made anew and never committed.
  std::set<Table> refusedInPlace_;
  /// The policies whose programming of a table succeeded while a refusal of another table kept the reviews open. They
  /// close once a success of each such table has overtaken its refusal, unless a rewrite has begun since.
  std::set<PolicyMapSmKey> closeHeld_;
  /// The interfaces whose standing fallback the refusal of a programming made to bind a policy as another interface's
  /// fallback, where a binding as a fallback leads from the fallback back to that policy, has bound again since their
  /// review opened: once for each review.
  std::set<Ovnet::IntfId> boundByFallbackBindings_;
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
