#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/runtime/SmControl.h"

namespace Testing {

using Lines = std::vector<std::string>;

inline const Qox::SmControl synchronous{.syncMode = Qox::SyncMode::synchronous};

/// A scheduler of its own, which has every scan and every reconciliation yield after each member.
struct Tasks {
  Tasks() { scheduler->forceYieldIs(true); }

  /// False if the tasks ran out first.
  bool run(int runs) const {
    while (runs > 0 && scheduler->runOne()) --runs;
    return runs == 0;
  }
  void finish() const { ASSERT_FALSE(run(10'000)); }

  const Selto::Ptr<Kesh::TaskScheduler> scheduler = Selto::make<Kesh::TaskScheduler>();
  const Qox::SmControl yielding{.scheduler = scheduler};
};

/// Calls `interrupt` at each point at which a start gives the loop back, each time in a new `World`, which is Tasks
/// with a `start(control)`. Then it lets the start finish, and calls `check`.
template <class World>
void atEveryYield(auto interrupt, auto check) {
  int runs = 0;
  for (bool unfinished = true; unfinished && !testing::Test::HasFailure(); ++runs) {
    SCOPED_TRACE(fmt::format("interrupted after {} task runs", runs));
    World world;
    world.start(world.yielding);
    unfinished = world.run(runs);
    interrupt(world);
    world.finish();
    EXPECT_TRUE(world.sm->idle());
    check(world);
  }
  EXPECT_GT(runs, 5) << "the start hardly yielded";
}

/// Lets whatever is scheduled run in vain.
inline void switchOffAndOn(auto& world) {
  world.sm->hasNotificationActiveIs(false);
  world.finish();
  world.sm->hasNotificationActiveIs(true);
}

/// As text.
Lines keysOf(const auto& map) {
  Lines lines;
  for (const auto& [key, value] : map) lines.push_back(fmt::format("{}", key));
  return lines;
}

}  // namespace Testing
