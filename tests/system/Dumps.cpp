#include "tests/system/Dumps.h"

#include <regex>
#include <sstream>

#include "platform/schema/EgressRedirect.h"
#include "platform/schema/PolicyPublicStatus.h"
#include "sim/CallLog.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/MatchOption.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Soak {

namespace {

using ActionsEdit = std::function<void(std::vector<std::string>&)>;

/// A rule with its actions, the list after " => ", as `edit` leaves them; a line without actions as it is.
/// "  c1/a#0: permit tcp any any => setNexthop(10.9.0.2 default), default: setNexthop 8, red: setNexthop 8"
std::string withActionsEdited(const std::string& rule, const ActionsEdit& edit) {
  const size_t arrow = rule.find(" => ");
  if (arrow == std::string::npos) return rule;
  std::vector<std::string> actions;
  std::istringstream split(rule.substr(arrow + 4));
  for (std::string action; std::getline(split >> std::ws, action, ',');) actions.push_back(action);
  edit(actions);
  return fmt::format("{} => {}", rule.substr(0, arrow), fmt::join(actions, ", "));
}

/// The dump with the actions of each of its rules edited.
std::string withRulesEdited(const std::string& text, const ActionsEdit& edit) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    kept += (line.starts_with("  ") ? withActionsEdited(line, edit) : line) + "\n";
  }
  return kept;
}

/// The dump with the actions of each rule edited, knowing its policy and class: "[p] ipv4", then its bindings and its
/// rules, "  c1/a#0: permit tcp any any => actionSet(s1 s2)".
std::string withRulesOfClassesEdited(const std::string& text,
                                     const std::function<void(const std::string& policy, const std::string& className,
                                                              std::vector<std::string>&)>& edit) {
  std::string kept;
  std::string policyName;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[")) policyName = line.substr(1, line.find(']') - 1);
    const size_t slash = line.find('/');
    if (!line.starts_with("  ") || slash == std::string::npos) {
      kept += line + "\n";
      continue;
    }
    const std::string className = line.substr(2, slash - 2);
    kept += withActionsEdited(line, [&](std::vector<std::string>& actions) { edit(policyName, className, actions); }) +
            "\n";
  }
  return kept;
}

/// The text without the lines that `leftOut` names.
std::string withoutLines(const std::string& text, const std::function<bool(const std::string&)>& leftOut) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!leftOut(line)) kept += line + "\n";
  }
  return kept;
}

/// The sequence number of the list's rule that has this identifier, or "?" where the list has none.
std::string sequenceOf(const Agent& agent, PolicyMap::ClassMapMatchOption option, const Selto::String& list,
                       Kesh::UniqueId rule) {
  const auto lists = agent.aclConfig->config(PolicyMap::aclTypeOf(option));
  const auto listed = lists ? lists->acl(list) : nullptr;
  if (const auto version = listed ? listed->currCfg() : nullptr) {
    for (const auto& [sequence, id] : version->ruleBySequence()) {
      if (id == rule) return fmt::format("{}", sequence);
    }
  }
  return "?";
}

/// "10.0.0.1 in default flags 4 via 10.9.0.2 on Ethernet5", "10.0.0.1 in red flags 4 by request, no via", or "nothing"
/// for the empty record. A request by identifier is told by its type alone: the identifier is not shown.
std::string describe(const Umo::ResolvedNexthopInfo& resolved) {
  if (resolved == Umo::ResolvedNexthopInfo()) return "nothing";
  const Umo::NexthopSet& set = resolved.nexthopSet;
  std::vector<std::string> vias;
  for (const Umo::NexthopVia& via : resolved.viasActive) {
    vias.push_back(via.mplsLabel == Umo::noMplsLabel
                       ? fmt::format("{} on {}", via.hop, via.intfId)
                       : fmt::format("{} on {} label {}", via.hop, via.intfId, via.mplsLabel));
  }
  return fmt::format("{} in {} flags {}{}{}", fmt::join(set.nexthop, " "), set.vrfName, set.flags,
                     set.requestType == Umo::NexthopRequestType::byRequestId ? " by request" : "",
                     vias.empty() ? ", no via" : fmt::format(" via {}", fmt::join(vias, ", ")));
}

/// "p c1 ipv4 list 10 a" for each list of each match option, and "p c1 ipv4 list 10 a rule 20" for each rule entry
/// below it, by the rule's sequence number in the list; the counts are left out, as the traffic check sends packets
/// through the soaked switch alone.
/// A PBR class shows its forwarding in each VRF, "p c1 in red: setNexthop ttl 5 group ''", and the nexthops that it
/// resolved there with their vias, "p c1 in red resolved: 10.0.0.1 in default flags 4 via 10.9.0.2 on Ethernet5". A
/// nexthop requested by identifier carries in its record the identifier of its request, and for each request "a fresh
/// `Umo::RequestId` is made from a new `Kesh::UniqueId`", which depends on how many were made before. Only that
/// identifier is left out. A class that redirects to VXLAN shows the VTEP that it resolved to in each VRF, "p c1 vtep
/// in red: 17", or "none".
std::string classStatusText(const Agent& agent, const std::string& prefix, const PolicyMap::ClassMapStatus& status) {
  std::string text;
  const auto out = std::back_inserter(text);
  if (status.classState() != PolicyMap::ClassState::unknown) {
    fmt::format_to(out, "{} state {}\n", prefix, status.classState());
  }
  for (const auto& [type, action] : status.action()) fmt::format_to(out, "{} action {}\n", prefix, type);
  if (const auto* pbr = dynamic_cast<const PolicyMap::PbrClassMapStatus*>(&status)) {
    for (const auto& [vrf, forwarding] : pbr->pbrClassMapVrfStatus()) {
      fmt::format_to(out, "{} in {}: {} ttl {} group '{}'\n", prefix, vrf, forwarding->actionType(), forwarding->ttl(),
                     forwarding->nexthopGroup());
      fmt::format_to(out, "{} in {} resolved: {}\n", prefix, vrf, describe(forwarding->resolvedNexthopInfo()));
    }
    for (const auto& [vrf, vxlan] : pbr->pbrRedirectVxlanClassMapVrfStatus()) {
      const Umo::NexthopIndex index = vxlan->resolvedVtepNexthopIndex();
      fmt::format_to(out, "{} vtep in {}: {}\n", prefix, vrf, index ? fmt::format("{}", index.value) : "none");
    }
  }
  for (const auto& [option, match] : status.match()) {
    fmt::format_to(out, "{} {}\n", prefix, shortName(option));
    for (const auto& [seq, list] : match->acl()) {
      const std::string listed = fmt::format("{} {} list {} {}", prefix, shortName(option), seq, list->name());
      fmt::format_to(out, "{}\n", listed);
      std::set<std::string> rules;
      for (const auto& [id, hits] : list->ruleStatus()) rules.insert(sequenceOf(agent, option, list->name(), id));
      for (const auto& [id, counts] : list->ruleCounterStatus()) {
        rules.insert(sequenceOf(agent, option, list->name(), id));
      }
      for (const std::string& rule : rules) fmt::format_to(out, "{} rule {}\n", listed, rule);
    }
  }
  return text;
}

}  // namespace

std::string tapAggText(const Agent& agent) {
  std::string text;
  const auto out = std::back_inserter(text);
  const TapAgg::PmapGroupConfig& config = *agent.tapAggGroups;
  for (const auto& [name, group] : config.tapAggInternalGroupToIdMap()) {
    fmt::format_to(out, "{}: {} {}\n", name, fmt::join(group->aggGroup().keys(), " "),
                   fmt::join(group->aggIntf().keys(), " "));
  }
  for (const auto& [name, links] : config.tapAggInternalGroupToActionSetIdMap()) {
    fmt::format_to(out, "{} links {}\n", name, fmt::join(links->tapAggInternalGroupToIdMap().keys(), " "));
  }
  for (const auto& [name, group] : config.tapAggInternalNexthopGroupMap()) {
    fmt::format_to(out, "{} via {}\n", name, fmt::join(group->nexthopGroup().keys(), " "));
  }
  for (const auto& [key, entry] : agent.egressRedirects->groupNameToIntfIdMap()) {
    fmt::format_to(out, "{} redirects {}\n", key.className, fmt::join(entry->redirectIntfList().keys(), " "));
  }
  return text;
}

std::string withoutGroupsOf(const std::string& tapAggText, const std::set<std::string>& policies) {
  return withoutLines(tapAggText, [&](const std::string& line) {
    // A group is named after its policy and class, as "grpmap%p%c" or "graset%p%c%s1".
    const std::string name = line.substr(0, line.find(' '));
    const size_t first = name.find('%');
    const size_t second = name.find('%', first + 1);
    return second != std::string::npos && policies.contains(name.substr(first + 1, second - first - 1));
  });
}

std::string installedText(const Agent& agent) {
  std::string text;
  const auto out = std::back_inserter(text);
  for (const auto& [name, policy] : agent.status->status()) {
    for (const auto& [intf, intfStatus] : policy->intfStatus()) {
      for (const auto& [option, installed] : intfStatus->installed()) {
        fmt::format_to(out, "{} on {} {}: {}\n", name, intf, shortName(option), installed.strDesc());
      }
    }
    for (const auto& [lag, members] : policy->lagMemberStatus()) {
      for (const auto& [member, intfStatus] : members->intfStatus()) {
        for (const auto& [option, installed] : intfStatus->installed()) {
          fmt::format_to(out, "{} on {} in {} {}: {}\n", name, member, lag, shortName(option), installed.strDesc());
        }
      }
    }
  }
  for (const auto& [name, policy] : agent.publicStatus->status()) {
    for (const auto& [intf, intfStatus] : policy->intfStatus()) {
      for (const auto& [match, installed] : intfStatus->status()) {
        fmt::format_to(out, "{} on {} public {}: {}\n", name, intf, match, installed.strDesc());
      }
    }
    for (const auto& [vrf, vrfStatus] : policy->vrfStatus()) {
      for (const auto& [match, installed] : vrfStatus->status()) {
        fmt::format_to(out, "{} in {} public {}: {}\n", name, vrf, match, installed.strDesc());
      }
    }
  }
  return text;
}

std::string statusText(const Agent& agent) {
  std::string text = installedText(agent);
  const auto out = std::back_inserter(text);
  for (const auto& [name, policy] : agent.status->status()) {
    for (const auto& [className, classStatus] : policy->cmap()) {
      fmt::format_to(out, "{} has {}\n", name, className);
      text += classStatusText(agent, fmt::format("{} {}", name, className), *classStatus);
    }
  }
  return text;
}

std::string withoutFallbacks(const std::string& text, const World& world, std::set<std::string>* leftOutTables) {
  const auto isFallbackOn = [&](const std::string& policy, const std::string& intf) {
    const auto binding = world.bindings.find(Selto::String(intf));
    return binding != world.bindings.end() && binding->second.fallback == policy && binding->second.primary != policy &&
           world.policies.contains(binding->second.primary) && world.reviewed.contains(binding->first);
  };
  std::string kept;
  std::string table;  // the lines of the hardware table being read
  std::string tableName;
  std::string tableOption;
  bool tableBound = false;
  bool tableLeftOut = false;
  std::set<std::string> keptVrfs, leftOutVrfs;  // of the table's bindings
  const auto endTable = [&] {
    if (tableBound || !tableLeftOut) kept += table;
    if (!tableBound && tableLeftOut && leftOutTables) leftOutTables->insert(tableName + " " + tableOption);
    table.clear();
    tableBound = tableLeftOut = false;
    keptVrfs.clear();
    leftOutVrfs.clear();
  };
  const auto withoutLeftOutVrfs = [&](const std::string& rule) {
    return withActionsEdited(rule, [&](std::vector<std::string>& actions) {
      std::erase_if(actions, [&](const std::string& action) {
        const std::string vrf = action.substr(0, action.find(':'));
        return action.find(':') != std::string::npos && leftOutVrfs.contains(vrf) && !keptVrfs.contains(vrf);
      });
    });
  };
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;) words.push_back(word);
    if (line.starts_with("[")) {
      endTable();
      tableName = line.substr(1, line.find(']') - 1);
      tableOption = words.size() >= 2 ? words[1] : "";
      table = line + "\n";
    } else if (line.starts_with("  ")) {
      // "  on Ethernet1 in red", "  on Ethernet1 of Port-Channel1 in default", or a rule
      const bool binding = words.size() >= 2 && words[0] == "on";
      const std::string intf = words.size() >= 4 && words[2] == "of" ? words[3] : binding ? words[1] : "";
      if (binding && isFallbackOn(tableName, intf)) {
        tableLeftOut = true;
        leftOutVrfs.insert(words.back());
        continue;
      }
      if (binding) keptVrfs.insert(words.back());
      tableBound = tableBound || binding;
      table += (binding ? line : withoutLeftOutVrfs(line)) + "\n";
    } else {
      endTable();
      // "p on Ethernet1 ipv4: installed", "p on Ethernet1 in Port-Channel1 ipv4: installed", "p has c1"
      const bool status = words.size() >= 3 && words[1] == "on";
      const std::string intf = words.size() >= 5 && words[3] == "in" ? words[4] : status ? words[2] : "";
      if (!status || !isFallbackOn(words[0], intf)) kept += line + "\n";
    }
  }
  endTable();
  return kept;
}

namespace {

/// The tables, as "p ipv4", that `withoutFallbacks` leaves out of the hardware dump.
std::set<std::string> fallbackOnlyTables(const std::string& hardwareDump, const World& world) {
  std::set<std::string> tables;
  withoutFallbacks(hardwareDump, world, &tables);
  return tables;
}

/// The tables of the hardware dump that have rules in effect, as "p ipv4".
std::set<std::string> committedTables(const std::string& hardwareDump) {
  std::set<std::string> tables;
  std::istringstream lines(hardwareDump);
  for (std::string line; std::getline(lines, line);) {
    // "[p] ipv4", or "[p] ipv4 (not committed)"
    if (!line.starts_with("[") || line.ends_with(" (not committed)")) continue;
    const size_t close = line.find(']');
    tables.insert(fmt::format("{} {}", line.substr(1, close - 1), line.substr(close + 2)));
  }
  return tables;
}

}  // namespace

std::string withoutRuleEntriesHeldByFallbacks(const std::string& statusText, const std::string& hardwareDump,
                                              const std::string& otherHardwareDump, const World& world) {
  std::set<std::string> leftOut = fallbackOnlyTables(hardwareDump, world);
  leftOut.merge(fallbackOnlyTables(otherHardwareDump, world));
  const std::set<std::string> committed = committedTables(hardwareDump);
  const std::set<std::string> otherCommitted = committedTables(otherHardwareDump);
  const auto differs = [&](const std::string& policy, const std::string& option) {
    // The tables that hold the rules of a list of the option: its own, and for MAC where "MAC rules live in the IP
    // rule tables", those too.
    std::vector<std::string> tables = {policy + " " + option};
    if (option == "mac" && world.matchMacInIpDb) {
      tables.push_back(policy + " ipv4");
      tables.push_back(policy + " ipv6");
    }
    const auto holds = [&](const std::set<std::string>& held) {
      return std::ranges::any_of(tables, [&](const std::string& table) { return held.contains(table); });
    };
    return holds(leftOut) && holds(committed) != holds(otherCommitted);
  };
  static const std::regex ruleEntry("([^ ]+) [^ ]+ ([^ ]+) list [0-9]+ [^ ]+ rule [^ ]+");
  return withoutLines(statusText, [&](const std::string& line) {
    std::smatch entry;
    return std::regex_match(line, entry, ruleEntry) && differs(entry[1].str(), entry[2].str());
  });
}

std::string withoutTablesBoundNowhere(const std::string& hardwareDump, const std::set<std::string>& tables) {
  std::string kept;
  std::vector<std::string> block;
  std::string table;
  const auto endBlock = [&] {
    const bool boundNowhere =
        std::ranges::none_of(block, [](const std::string& line) { return line.starts_with("  on "); });
    if (!tables.contains(table) || !boundNowhere) {
      for (const std::string& line : block) kept += line + "\n";
    }
    block.clear();
  };
  std::istringstream lines(hardwareDump);
  for (std::string line; std::getline(lines, line);) {
    // "[p] ipv4", or "[p] ipv4 (not committed)", then the table's bindings and rules, indented.
    if (line.starts_with("[")) {
      endBlock();
      const size_t close = line.find(']');
      const std::string option = line.substr(close + 2, line.find(' ', close + 2) - close - 2);
      table = fmt::format("{} {}", line.substr(1, close - 1), option);
    }
    block.push_back(line);
  }
  endBlock();
  return kept;
}

std::string withoutRuleEntriesOfTables(const std::string& statusText, const std::set<std::string>& tables) {
  static const std::regex ruleEntry("([^ ]+) [^ ]+ ([^ ]+) list [0-9]+ [^ ]+ rule [^ ]+");
  return withoutLines(statusText, [&](const std::string& line) {
    std::smatch entry;
    return std::regex_match(line, entry, ruleEntry) &&
           tables.contains(fmt::format("{} {}", entry[1].str(), entry[2].str()));
  });
}

std::string withoutActionStatusOfVrfs(const std::string& statusText,
                                      const std::map<std::string, std::set<std::string>>& vrfs) {
  // "p c in red: setNexthop ...", "p c in red resolved: ...", "p c vtep in red: 4"
  static const std::regex perVrf("([^ ]+) [^ ]+ (?:vtep )?in ([^ ]+)( resolved)?: .*");
  return withoutLines(statusText, [&](const std::string& line) {
    std::smatch entry;
    if (!std::regex_match(line, entry, perVrf)) return false;
    const auto of = vrfs.find(entry[1].str());
    return of != vrfs.end() && of->second.contains(entry[2].str());
  });
}

std::string withoutStatuses(const std::string& installedText, const std::function<bool(const StatusLine&)>& leftOut) {
  return withoutLines(installedText, [&](const std::string& line) {
    // "p on Ethernet1 ipv4: installed", "p on Ethernet1 in Port-Channel1 ipv4: ...", "p on Ethernet1 public ipv4: ...",
    // "p in red public ipv4: ..."
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return false;
    std::vector<std::string> words;
    std::istringstream split(line.substr(0, colon));
    for (std::string word; split >> word;) words.push_back(word);
    if (words.size() < 4) return false;
    StatusLine status{.policy = words[0], .option = words.back(), .status = line.substr(colon + 2)};
    if (words[1] == "in") {
      status.vrf = words[2];
    } else if (words[3] == "in" && words.size() == 6) {
      status.intf = fmt::format("{} of {}", words[2], words[4]);
    } else {
      status.intf = words[2];
    }
    return leftOut(status);
  });
}

std::string withoutUnresolvedVteps(const std::string& text) {
  static const std::regex unresolved("[^ ]+ [^ ]+ vtep in [^ ]+: none");
  return withoutLines(text, [](const std::string& line) { return std::regex_match(line, unresolved); });
}

std::string withoutUntrackedActions(const std::string& text, bool mirroring) {
  return withRulesEdited(text, [mirroring](std::vector<std::string>& actions) {
    std::erase_if(actions, [mirroring](const std::string& action) {
      return action == "count" || action.starts_with("count(") || (!mirroring && action.starts_with("mirror("));
    });
    if (std::ranges::none_of(actions, [](const std::string& action) { return action.starts_with("setNexthop("); })) {
      std::erase_if(actions, [](const std::string& action) { return action.ends_with(": noAction"); });
    }
  });
}

std::map<std::string, std::set<std::string>> vrfMapsOf(const Agent& agent) {
  std::map<std::string, std::set<std::string>> maps;
  for (const auto& [key, sm] : agent.sm().policyMapSm()) {
    std::set<std::string>& vrfs = maps[std::string(key.name)];
    if (const auto policy = sm->policyCommonData()) {
      for (const auto& [vrf, flag] : policy->vrfMap()->vrf()) vrfs.emplace(vrf);
    }
  }
  return maps;
}

std::string withoutActionsOutsideVrfMaps(const std::string& text,
                                         const std::map<std::string, std::set<std::string>>& vrfMaps) {
  static const std::set<std::string> none;
  return withRulesOfClassesEdited(
      text, [&](const std::string& policyName, const std::string&, std::vector<std::string>& actions) {
        const auto found = vrfMaps.find(policyName);
        const std::set<std::string>& vrfMap = found == vrfMaps.end() ? none : found->second;
        std::erase_if(actions, [&](const std::string& action) {
          static constexpr std::string_view noAction = ": noAction";
          return action.ends_with(noAction) && !vrfMap.contains(action.substr(0, action.size() - noAction.size()));
        });
      });
}

std::string withoutActions(const std::string& text, const std::function<bool(const std::string&)>& leftOut) {
  return withRulesEdited(text, [&](std::vector<std::string>& actions) { std::erase_if(actions, leftOut); });
}

std::string withoutNoActions(const std::string& text) {
  return withoutActions(text, [](const std::string& action) { return action.ends_with(": noAction"); });
}

std::string withoutIdleActionSets(const std::string& text, const World& world) {
  const auto withDestination = [&](const std::string& policyName, const std::string& className) {
    std::set<std::string> names;
    const auto policy = world.policies.find(Selto::String(policyName));
    if (policy == world.policies.end()) return names;
    for (const Class& listed : policy->second.classes) {
      if (listed.name != className) continue;
      for (const Action& each : listed.actions) {
        const auto sets = each.as<PolicyMap::ActionSet>();
        if (!sets) continue;
        for (const auto& [name, set] : sets->namedActionSet()) {
          const auto& destination = set->destination();
          if (destination && !(destination->aggGroup().empty() && destination->aggIntf().empty()))
            names.emplace(name.view());
        }
      }
    }
    return names;
  };
  return withRulesOfClassesEdited(
      text, [&](const std::string& policyName, const std::string& className, std::vector<std::string>& actions) {
        const std::set<std::string> named = withDestination(policyName, className);
        for (std::string& action : actions) {
          if (!action.starts_with("actionSet(")) continue;
          std::vector<std::string> names;
          std::istringstream split(action.substr(10, action.size() - 11));
          for (std::string name; split >> name;) {
            if (named.contains(name)) names.push_back(name);
          }
          action = names.empty() ? "" : fmt::format("actionSet({})", fmt::join(names, " "));
        }
        std::erase(actions, "");
      });
}

std::string configuredGroupOf(const World& world, const std::string& policyName, const std::string& className) {
  const auto policy = world.policies.find(Selto::String(policyName));
  if (policy == world.policies.end()) return "";
  for (const Class& listed : policy->second.classes) {
    if (listed.name != className) continue;
    for (const Action& each : listed.actions) {
      if (const auto group = each.as<PolicyMap::SetNexthopGroup>()) {
        return fmt::format("{}", fmt::join(group->nexthopGroup(), " "));
      }
    }
  }
  return "";
}

std::string withoutConfiguredGroups(const std::string& text, const World& world) {
  return withRulesOfClassesEdited(
      text, [&](const std::string& policyName, const std::string& className, std::vector<std::string>& actions) {
        std::erase(actions, fmt::format("setNexthopGroup({})", configuredGroupOf(world, policyName, className)));
      });
}

std::string withoutIdleTtls(const std::string& text) {
  static const std::regex routing("[^ ]+: setNexthop(Group)?( .*)?");
  return withRulesEdited(text, [](std::vector<std::string>& actions) {
    if (std::ranges::any_of(actions, [](const std::string& action) { return std::regex_match(action, routing); }))
      return;
    std::erase_if(actions, [](const std::string& action) { return action.starts_with("setTtl("); });
  });
}

}  // namespace Soak
