/*
 * Passes a reactor's active and zombie switches on to its followers, and does nothing when a mark
 * is unchanged.
 */
#include "platform/runtime/Reactor.h"

namespace Vek {

Reactor::Follower::Follower(Reactor& owner) : owner_(owner) { owner_.followers_.push_back(this); }

Reactor::Follower::~Follower() { std::erase(owner_.followers_, this); }

void Reactor::hasNotificationActiveIs(bool active) {
  if (active == active_) return;
  active_ = active;
  switchedOff_ = !active;

  // Set directly, so followers hear only followActive, while listening() stays false until the
  // earlier mark is restored.
  const bool wasZombie = std::exchange(zombie_, true);
  for (Follower* follower : followers_) follower->followActive(active);
  handleNotificationSwitch(active);
  zombie_ = wasZombie;
}

void Reactor::vekDoZombieReactors(bool zombie) {
  if (zombie == zombie_) return;
  zombie_ = zombie;
  for (Follower* follower : followers_) follower->followZombie(zombie);
}

}  // namespace Vek
