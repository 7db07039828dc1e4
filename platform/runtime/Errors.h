#pragma once

#include <stdexcept>

namespace Vek {

/// Raised by a base operation that a derived type must override in order to use it.
class NoImplementationException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace Vek
