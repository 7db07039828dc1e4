/*
 * Ends the process on a failed assertion, after printing its place, condition and any message to
 * stderr.
 */
#include "platform/runtime/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace Vek {

void failAssertion(const char* file, int line, std::string_view text, std::string_view message) {
  fmt::print(stderr, "{}:{}: assertion failed: {}{}{}\n", file, line, text, message.empty() ? "" : ": ", message);
  std::abort();
}

}  // namespace Vek
