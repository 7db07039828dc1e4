/*
 * Answers toggle queries from the live overrides first, then from the toggle's file, then from its
 * default. Files are read on demand and kept in one process-wide table, which a change of folder
 * empties.
 */
#include "platform/runtime/Toggle.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

namespace Vek {
namespace {

using States = std::map<std::string, bool, std::less<>>;

struct Toggles {
  std::string folder = "/etc/toggles";
  std::map<std::string, States, std::less<>> files;
  std::vector<const ToggleOverride*> overrides;
};

// Never destroyed, since static destructors may ask.
Toggles& toggles() {
  static auto& instance = *new Toggles;
  return instance;
}

States readStates(const std::string& path) {
  std::ifstream file(path);
  // A file that cannot be opened gives an empty map, so its toggles take their defaults.
  if (!file) return {};
  try {
    return nlohmann::json::parse(file).get<States>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Ignoring %s, which is not a JSON object of booleans: %s\n", path.c_str(), error.what());
    return {};
  }
}

const States& statesOf(std::string_view file) {
  auto& files = toggles().files;
  if (const auto known = files.find(file); known != files.end()) return known->second;
  // Failed reads are stored as empty maps too, so they are not tried again until the folder
  // changes. The reference stays valid while other files are added, as map entries do not move.
  return files.emplace(file, readStates(toggles().folder + "/" + std::string(file))).first->second;
}

}  // namespace

bool getToggleState(const Toggle& toggle) {
  const auto& overrides = toggles().overrides;
  // Newest first, so an inner override hides an outer one for the same toggle.
  for (auto latest = overrides.rbegin(); latest != overrides.rend(); ++latest) {
    if ((*latest)->toggle_.name == toggle.name && (*latest)->toggle_.file == toggle.file) return (*latest)->state_;
  }
  const States& states = statesOf(toggle.file);
  const auto state = states.find(toggle.name);
  return state == states.end() ? toggle.defaultState : state->second;
}

void toggleFolderIs(std::string folder) {
  toggles().folder = std::move(folder);
  toggles().files.clear();
}

ToggleOverride::ToggleOverride(const Toggle& toggle, bool state) : toggle_(toggle), state_(state) {
  toggles().overrides.push_back(this);
}

// Erased by address, so overrides may end in any order.
ToggleOverride::~ToggleOverride() { std::erase(toggles().overrides, this); }

}  // namespace Vek
