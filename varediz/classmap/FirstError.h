#pragma once

#include "platform/runtime/String.h"

namespace PolicyMap {

/// The outcome of a series of hardware calls that goes on after a failure.
class FirstError {
 public:
  /// Takes the result of one call, and says whether that call failed.
  bool note(const Selto::String& result) {
    if (text_.empty()) text_ = result;
    return !result.empty();
  }

  explicit operator bool() const { return !text_.empty(); }
  const Selto::String& text() const { return text_; }

 private:
  Selto::String text_;
};

}  // namespace PolicyMap
