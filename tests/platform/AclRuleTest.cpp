/*
 * Compares port conditions with the ranges computed from them and checks that rules print distinct
 * text. A small reference predicate answers for one port at a time, and the first test holds it
 * against the computed ranges over all 65536 ports. The second test covers the results that stand
 * for something other than a number of ranges. The last one collects rule texts in a set, where
 * two filters that print alike would collide.
 */
#include "platform/schema/AclRule.h"

#include <gmock/gmock.h>

namespace Acl {
namespace {

// The list lookup never indexes the vector, so eq and neq also work on an empty list. The other
// operators read ports[0], and range reads ports[1] too, so a spec passed here must hold that many
// ports.
bool matches(const PortSpec& spec, int port) {
  const bool listed = std::find(spec.ports.begin(), spec.ports.end(), port) != spec.ports.end();
  switch (spec.oper) {
    case PortOper::eq:
      return listed;
    case PortOper::neq:
      return !listed;
    case PortOper::lt:
      return port < spec.ports[0];
    case PortOper::gt:
      return port > spec.ports[0];
    default:
      return spec.ports[0] <= port && port <= spec.ports[1];
  }
}

TEST(PortSpec, RangesCoverExactlyTheMatchingPorts) {
  // Duplicates count once and neighbours stay separate: eq {443, 80, 81, 80} gives 80, 81 and 443.
  // For neq the gaps count: {7, 6, 100} leaves 0-5, 8-99 and 101-65535, while {0, 65535} leaves
  // just 1-65534.
  const std::pair<PortSpec, int> cases[] = {
      {{PortOper::eq, {443, 80, 81, 80}}, 3}, {{PortOper::eq, {0, 65535}}, 2},    {{PortOper::neq, {7, 6, 100}}, 3},
      {{PortOper::neq, {0, 65535}}, 1},       {{PortOper::lt, {1}}, 1},           {{PortOper::gt, {65534}}, 1},
      {{PortOper::range, {5, 5}}, 1},         {{PortOper::range, {0, 65535}}, 1},
  };
  for (const auto& [spec, expectedCount] : cases) {
    U16FieldRange ranges[3];
    ASSERT_EQ(portSpecToRanges(ranges, 3, spec), expectedCount) << spec;
    // The counter is an int because a 16-bit one would wrap from 65535 to 0 and never end the
    // loop.
    for (int port = 0; port <= 65535; ++port) {
      const auto covers = [port](U16FieldRange range) { return range.low <= port && port <= range.high; };
      // The bool compares as 0 or 1, so a port covered by two overlapping ranges fails just like
      // one that is missed.
      ASSERT_EQ(std::count_if(ranges, ranges + expectedCount, covers), matches(spec, port)) << spec << " " << port;
    }
  }
}

TEST(PortSpec, NeitherTooManyRangesNorNoneAreTakenForAny) {
  // With room for two ranges, neq {10, 20} does not fit, as it leaves 0-9, 11-19 and 21-65535. A
  // default spec sets no condition and gives 0, whereas a condition that no port can meet has a
  // result of its own.
  U16FieldRange ranges[2];
  EXPECT_EQ(portSpecToRanges(ranges, 2, {}), 0);
  const std::pair<PortSpec, int> cases[] = {
      {{PortOper::eq, {1, 2, 3}}, tooManyPortRanges},
      {{PortOper::neq, {10, 20}}, tooManyPortRanges},
      {{PortOper::eq, {}}, noPortMatches},
      {{PortOper::lt, {0}}, noPortMatches},
      {{PortOper::gt, {65535}}, noPortMatches},
      {{PortOper::range, {9, 8}}, noPortMatches},
      {{PortOper::range, {9}}, noPortMatches},
  };
  for (const auto& [spec, result] : cases) EXPECT_EQ(portSpecToRanges(ranges, 2, spec), result) << spec;
}

TEST(RuleStr, TellsEveryFieldApart) {
  const IpFilterBase filters[] = {
      {},
      {.proto = IpProto::tcp},
      {.proto = 47},
      {.source = "0.0.0.0/0"},
      {.destination = "0.0.0.0/0"},
      {.sport = {PortOper::eq, {1}}},
      {.dport = {PortOper::eq, {1}}},
      {.dport = {PortOper::neq, {1}}},
      {.dport = {PortOper::eq, {1, 2}}},
      {.tcpFlag = 1},
      {.established = true},
      {.ttlOper = TtlOper::eq},
      {.ttlOper = TtlOper::eq, .ttl = 1},
      {.ttlOper = TtlOper::other, .ttl = 1},
      {.ecn = 0},
      {.vlan = 0},
      {.vni = 0},
      {.nexthopGroup = "g"},
  };
  std::set<Selto::String> texts;
  for (const Action action : {Action::permit, Action::deny}) {
    for (const IpFilterBase& filter : filters) {
      // The set is shared by both actions, so the 18 filters must yield 36 different texts; a
      // repeated text makes insert return false.
      EXPECT_TRUE(texts.insert(IpRuleConfig{{action}, filter}.ruleStr(false, false)).second) << filter;
    }
  }
  const IpRuleConfig web{{}, {.proto = IpProto::tcp, .destination = "10.0.0.0/24", .dport = {PortOper::eq, {80, 443}}}};
  EXPECT_EQ(web.ruleStr(false, false), "permit tcp any 10.0.0.0/24 eq 80 443");
}

}  // namespace
}  // namespace Acl
