#pragma once

#include <cmath>
#include <cstdint>

#include "platform/runtime/Time.h"

namespace Interface {

/// The weight that an average over `interval` keeps after `elapsed` seconds.
inline double movingAvgCoeff(double elapsed, Selto::Duration interval) {
  return interval > 0 ? std::exp(-elapsed / interval) : 0;
}

/// The average rate after `bits` more have passed in `elapsed` seconds. It stays as it is unless time has gone forward.
inline double calculateNewAverage(double oldAverage, uint64_t bits, Selto::Duration elapsed, double coefficient) {
  return elapsed > 0 ? coefficient * oldAverage + (1 - coefficient) * static_cast<double>(bits) / elapsed : oldAverage;
}

}  // namespace Interface
