#pragma once

#include <string>
#include <string_view>

namespace Vek {

/// A feature toggle. Its file is one JSON object from names to booleans, and is read once, on first use. A missing
/// file or name means the default. So does a malformed file, after one message on standard error.
struct Toggle {
  std::string_view file{};
  std::string_view name{};
  bool defaultState = true;
};

bool getToggleState(const Toggle& toggle);

/// Where toggle files are read from now on. The default is "/etc/toggles".
void toggleFolderIs(std::string folder);

/// Forces a toggle for as long as it lives. For tests.
class ToggleOverride {
 public:
  ToggleOverride(const Toggle& toggle, bool state);
  ToggleOverride(const ToggleOverride&) = delete;
  ~ToggleOverride();

 private:
  friend bool getToggleState(const Toggle&);

  const Toggle toggle_;
  const bool state_;
};

}  // namespace Vek
