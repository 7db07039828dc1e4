#include "varediz/actions/NexthopSm.h"

#include "platform/schema/NexthopResolution.h"
#include "varediz/actions/PbrFwdActionSmBase.h"
#include "varediz/types/NexthopUsers.h"
#include "varediz/types/PolicyMapGlobalData.h"

VEK_TRACE_FACILITY("Varediz");

#define TRACE_ENTRY(level) VEK_TRACE(level, "{}::{}", fmt::ptr(this), __func__)

namespace PolicyMap {

class NexthopSm::AnswerWatcher : public Vek::Reactor {
 public:
  using Answer = Umo::NexthopIndexAndL2AdjKey;

  AnswerWatcher(NexthopSm& owner, const Selto::Ptr<const Answer>& answer)
      : owner_(owner),
        answer_(answer),
        indexWatch_(watch(answer, Answer::nexthopIndexField, &AnswerWatcher::handleChange)),
        viasWatch_(watch(answer, Answer::viasActiveField, &AnswerWatcher::handleChange)) {}

 private:
  void handleChange() { owner_.handleNexthopIndex(answer_->key()); }

  NexthopSm& owner_;
  const Selto::Ptr<const Answer> answer_;
  const Selto::Watch indexWatch_;
  const Selto::Watch viasWatch_;
};

NexthopSm::NexthopSm(const Selto::Ptr<PolicyMapTypeStatus>& status,
                     const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                     const Selto::Ptr<Umo::NexthopConfig>& nexthopConfig,
                     const Selto::Ptr<const Umo::NexthopStatus>& nexthopStatus,
                     const Selto::Ptr<const Kesh::TimerWheel>& timerWheel)
    : status_(status),
      globalCommonData_(globalCommonData),
      nexthopConfig_(nexthopConfig),
      nexthopStatus_(nexthopStatus),
      timerWheel_(timerWheel),
      statusWatch_(watch(nexthopStatus, Umo::NexthopStatus::nexthopIndexAndL2AdjKeyField, &NexthopSm::handleAnswer)),
      answerWatchers_(*this),
      nexthopRequestCleanupClock_(timerWheel ? timerWheel->createTimer(*this, &NexthopSm::cleanupStaleNexthopRequest)
                                             : nullptr) {
  handleInitialized();
  if (!nexthopStatus) return;
  for (const auto& [set, answer] : nexthopStatus->nexthopIndexAndL2AdjKey())
    answerWatchers_.emplace(set, *this, answer);
}

NexthopSm::~NexthopSm() = default;

void NexthopSm::handleInitialized() {
  TRACE_ENTRY(8);
  if (nexthopRequestCleanupClock_) nexthopRequestCleanupClock_->arm(cleanupStaleNexthopRequestInterval());
}

void NexthopSm::handleAnswer(const Umo::NexthopSet& nexthopSet) {
  handleNexthopIndex(nexthopSet);
  const auto answer = nexthopStatus()->nexthopIndexAndL2AdjKey(nexthopSet);
  if (!answer) return void(answerWatchers_.erase(nexthopSet));

  const bool replacesAnother = answerWatchers_.contains(nexthopSet);
  answerWatchers_.emplace(nexthopSet, *this, answer);
  if (replacesAnother) handleNexthopIndex(nexthopSet);
}

void NexthopSm::handleNexthopIndex(const Umo::NexthopSet& nexthopSet) {
  TRACE_ENTRY(7);
  const auto answer = nexthopStatus()->nexthopIndexAndL2AdjKey(nexthopSet);
  if (answer && !answer->nexthopIndex()) return;
  if (const auto users = globalCommonData()->nexthopActionSmColl(nexthopSet)) {
    for (const auto& actionSm : users->actionSm()) actionSm->handleActionResolution();
  }
}

void NexthopSm::doHandleUnresolvedNexthopAction(PbrUnresolvedNexthopAction setting) {
  TRACE_ENTRY(8);
  globalCommonData()->pbrUnresolvedNexthopActionIs(setting);
  const auto applyTo = [setting](const auto& usersByTarget) {
    for (const auto& [target, users] : usersByTarget) {
      for (const auto& actionSm : users->actionSm()) actionSm->handleUnresolvedNexthopAction(setting);
    }
  };
  applyTo(globalCommonData()->nexthopActionSmColl());
  applyTo(globalCommonData()->nexthopGroupActionSmColl());
}

void NexthopSm::cleanupStaleNexthopRequest() {
  TRACE_ENTRY(8);
  const auto config = globalCommonData()->nexthopConfig();
  for (const Umo::NexthopSet& set : config->nexthopRequest()) {
    if (!globalCommonData()->pbrNexthopSetRefCountHas(set)) config->nexthopRequestDel(set);
  }
  if (nexthopRequestCleanupClock_) nexthopRequestCleanupClock_->stop();
}

}  // namespace PolicyMap
