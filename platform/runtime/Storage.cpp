#include "platform/runtime/Storage.h"

#include <stdexcept>

namespace Selto {

void raiseNullArgument(const char* attribute) {
  throw std::invalid_argument(fmt::format("null pointer given for {}", attribute));
}

void raiseReinstantiation(const char* attribute) {
  throw std::logic_error(fmt::format("a member of {} cannot be re-instantiated with other arguments", attribute));
}

}  // namespace Selto
