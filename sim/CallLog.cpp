/*
 * Records operations as printable calls, and makes chosen ones fail or set off effects. `perform`
 * is the hub: it shows a call to the observers, lets `strike` apply the waiting faults, records
 * the call, and does the work unless an error came up. Counts and texts are then drawn from the
 * recorded list.
 */
#include "sim/CallLog.h"

#include <algorithm>

namespace Sim {
namespace {

// Lists the exceptions, so a new operation counts as changing the tables until it is added here.
bool changesTables(Operation operation) {
  using enum Operation;
  constexpr std::array others = {hwInit,           validateDefaultActions,    cacheFieldSets,     cacheUdfs,
                                 maybeAddOldRules, setAsyncAddRuleInProgress, beginUpdateActions, endUpdateActions,
                                 getCountForRule};
  return std::ranges::count(others, operation) == 0;
}

}  // namespace

// The names must follow the enum's numbering; `at` throws for a number above 3.
std::string_view shortName(PolicyMap::ClassMapMatchOption option) {
  constexpr std::array<std::string_view, 4> names = {"ipv4", "ipv6", "mac", "mpls"};
  return names.at(Selto::numberOf(option));
}

Selto::String Call::strDesc() const {
  std::string text(stringValue(operation));
  for (const std::string_view word : {policy.view(), option ? shortName(*option) : "", detail.view()}) {
    if (!word.empty()) text.append(" ").append(word);
  }
  if (!error.empty()) text.append(" failed: ").append(error);
  return text;
}

size_t CallLog::count(Operation operation) const { return std::ranges::count(calls_, operation, &Call::operation); }

std::vector<std::string> CallLog::texts(const Operations& operations) const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) {
    if (operations.empty() ? changesTables(call.operation) : operations.contains(call.operation)) {
      texts.emplace_back(call.strDesc());
    }
  }
  return texts;
}

std::vector<std::string> CallLog::take(const Operations& operations) {
  std::vector<std::string> taken = texts(operations);
  clear();
  return taken;
}

Selto::String CallLog::perform(Call call, const std::function<Selto::String()>& work) {
  for (const auto& observer : observers_) observer(call);
  Selto::String error = strike(call);
  // The work may log further calls and make the vector move its elements, so the place is kept as
  // an index and not as a reference.
  const size_t index = calls_.size();
  calls_.push_back(std::move(call));
  if (error.empty() && work) error = work();
  // The work may also have cleared the log, which leaves no entry to update.
  if (index < calls_.size()) calls_[index].error = error;
  return error;
}

// With `after` 2 and `times` 1, two matching calls pass, the third is struck, and the fault is
// removed. Effects are copied and run after the loop, because one may inject or clear faults and
// so change the list being walked.
Selto::String CallLog::strike(const Call& call) {
  Selto::String error;
  std::vector<std::function<void()>> effects;
  for (Fault& fault : faults_) {
    if (fault.operation != call.operation || (!fault.policy.empty() && fault.policy != call.policy)) continue;
    // A call fails only once, so a second error waits for the next.
    if (fault.times == 0 || (!error.empty() && !fault.error.empty())) continue;
    if (fault.after > 0) {
      --fault.after;
      continue;
    }
    --fault.times;
    if (error.empty()) error = fault.error;
    if (fault.effect) effects.push_back(fault.effect);
  }
  faults_.remove_if([](const Fault& fault) { return fault.times == 0; });
  for (const auto& effect : effects) effect();
  return error;
}

}  // namespace Sim
