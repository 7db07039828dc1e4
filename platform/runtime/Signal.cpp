#include "platform/runtime/Signal.h"

#include <vector>

#include "platform/runtime/Reactor.h"

namespace Selto {

Subscription::Subscription(const Signal& signal, const Vek::Reactor* owner) : signal_(&signal), owner_(owner) {
  if (!signal.first_) {
    signal.first_ = this;
    return;
  }
  next_ = signal.first_;
  previous_ = next_->previous_;
  previous_->next_ = next_->previous_ = this;
}

Subscription::~Subscription() { cancel(); }

void Subscription::cancel() {
  if (!signal_) return;
  if (signal_->first_ == this) signal_->first_ = next_ == this ? nullptr : next_;
  previous_->next_ = next_;
  next_->previous_ = previous_;
  signal_ = nullptr;
}

void Subscription::offer(const void* change) {
  if (!signal_ || (owner_ && !owner_->listening())) return;
  const Ptr<const Vek::Reactor> keepAlive(owner_);
  deliver(change);
}

Signal::~Signal() {
  while (first_) first_->cancel();
}

// Delivery goes over a copy of the list, so handlers may change the list itself as they like. The copies of nested
// deliveries are stacked in one vector, which soon stops growing. It is never destroyed, for the sake of static nodes.
void Signal::publish(const void* change) const noexcept {
  static auto& stack = *new std::vector<Ptr<Subscription>>;

  const size_t begin = stack.size();
  Subscription* subscription = first_;
  do {
    stack.emplace_back(subscription);
    subscription = subscription->next_;
  } while (subscription != first_);

  for (size_t i = begin, end = stack.size(); i < end; ++i) std::exchange(stack[i], nullptr)->offer(change);
  stack.resize(begin);
}

}  // namespace Selto
