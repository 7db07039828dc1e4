/*
 * Turns port conditions into ranges and rules into text. portSpecToRanges collects inclusive
 * ranges in the caller's array and returns their number, or a special result if nothing can match
 * or the array is too small. The ruleStr methods build their line in a RuleText, which puts a
 * space before every word and drops the first one at the end.
 */
#include "platform/schema/AclRule.h"

#include <fmt/compile.h>

#include <algorithm>

namespace Acl {
namespace {

constexpr int highestPort = 65535;

/// Collects ranges, passing over empty ones.
class RangeList {
 public:
  RangeList(U16FieldRange* ranges, unsigned capacity) : ranges_(ranges), capacity_(capacity) {}

  void add(int low, int high) {
    if (low > high) return;
    // Past the capacity, ranges are counted but not stored, which is how result() notices the
    // overflow. The bounds are int, so that a caller may pass -1 or 65536 as one end of an empty
    // range.
    if (count_ < capacity_) ranges_[count_] = {static_cast<uint16_t>(low), static_cast<uint16_t>(high)};
    ++count_;
  }
  int result() const {
    if (count_ == 0) return noPortMatches;
    return count_ > capacity_ ? tooManyPortRanges : static_cast<int>(count_);
  }

 private:
  U16FieldRange* const ranges_;
  const unsigned capacity_;
  unsigned count_ = 0;
};

/// Visits each distinct port in ascending order. The lists are short, and this needs no copy.
template <class Visit>
void forEachPort(const std::vector<uint16_t>& ports, Visit visit) {
  // Each pass finds the smallest port above the last one. The list 443, 80, 80 gives 80, then 443,
  // and the next pass finds nothing and returns.
  for (int last = -1;;) {
    int next = highestPort + 1;
    for (const int port : ports) {
      if (port > last) next = std::min(next, port);
    }
    if (next > highestPort) return;
    visit(last = next);
  }
}

/// A rule's text, built word by word.
class RuleText {
 public:
  RuleText(Action action, bool filterOnly) {
    if (!filterOnly) word(stringValue(action));
  }

  void word(std::string_view text) {
    text_.push_back(' ');
    text_.append(text);
  }
  void number(uint32_t value) { fmt::format_to(fmt::appender(text_), FMT_COMPILE(" {}"), value); }
  template <class Number>
  void field(std::string_view name, const std::optional<Number>& value) {
    if (!value) return;
    word(name);
    number(*value);
  }

  void protocol(uint8_t proto, std::string_view anyName, bool numeric) {
    const std::string_view name = proto == IpProto::any    ? anyName
                                  : proto == IpProto::tcp  ? "tcp"
                                  : proto == IpProto::udp  ? "udp"
                                  : proto == IpProto::sctp ? "sctp"
                                                           : "";
    // A protocol without a name here is written as a number even if numeric is false.
    numeric || name.empty() ? number(proto) : word(name);
  }
  void endPoint(const Ovnet::IpGenPrefix& prefix, const PortSpec& spec) {
    // The empty word adds just the space that separates the prefix from the text before it.
    word(prefix ? "" : "any");
    prefix.appendTo(text_);
    if (spec.oper != PortOper::any) word(stringValue(spec.oper));
    for (const uint16_t port : spec.ports) number(port);
  }
  void endPoint(const std::optional<Ovnet::EthAddr>& address) { address ? word(address->stringValue()) : word("any"); }

  // Skips the leading space, so at least one word must have been written.
  Selto::String finish() const { return std::string_view(text_.data() + 1, text_.size() - 1); }

 private:
  fmt::memory_buffer text_;
};

}  // namespace

int portSpecToRanges(U16FieldRange* ranges, unsigned capacity, const PortSpec& spec) {
  RangeList list(ranges, capacity);
  const std::vector<uint16_t>& ports = spec.ports;
  switch (spec.oper) {
    case PortOper::any:
      // Returns before result(), which would report an empty list as noPortMatches.
      return 0;
    case PortOper::eq:
      forEachPort(ports, [&](int port) { list.add(port, port); });
      break;
    // Adds the gaps between the listed ports. For 80 and 443 these are 0-79, 81-442 and 444-65535.
    // Port 0 gives the empty range 0 to -1, which add() drops, and neighbouring ports leave no gap
    // between them.
    case PortOper::neq: {
      int low = 0;
      // The exchange hands over the start of the current gap and moves low just past this port.
      forEachPort(ports, [&](int port) { list.add(std::exchange(low, port + 1), port - 1); });
      list.add(low, highestPort);
      break;
    }
    case PortOper::lt:
      // Below port 0 there is nothing, so the range is empty and the result is noPortMatches. A
      // list that does not hold exactly one port ends the same way.
      if (ports.size() == 1) list.add(0, ports[0] - 1);
      break;
    case PortOper::gt:
      if (ports.size() == 1) list.add(ports[0] + 1, highestPort);
      break;
    case PortOper::range:
      // Both ends are included. If the first port is the higher one, the range counts as empty.
      if (ports.size() == 2) list.add(ports[0], ports[1]);
      break;
  }
  return list.result();
}

template <AclType type>
Selto::String IpRuleConfigOf<type>::ruleStr(bool filterOnly, bool numeric) const {
  RuleText text(action, filterOnly);
  text.protocol(filter.proto, type == AclType::ipv4 ? "ip" : "ipv6", numeric);
  text.endPoint(filter.source, filter.sport);
  text.endPoint(filter.destination, filter.dport);
  if (filter.tcpFlag) text.field("flags", std::optional(filter.tcpFlag));
  if (filter.established) text.word("established");
  if (filter.ttlOper != TtlOper::none || filter.ttl) {
    text.word("ttl");
    text.field(stringValue(filter.ttlOper), std::optional(filter.ttl));
  }
  text.field("ecn", filter.ecn);
  text.field("vlan", filter.vlan);
  text.field("vni", filter.vni);
  if (!filter.nexthopGroup.empty()) {
    text.word("nexthop-group");
    text.word(filter.nexthopGroup);
  }
  return text.finish();
}

// The template's body is in this source file, so it is instantiated here for both address
// families.
template Selto::String IpRuleConfig::ruleStr(bool, bool) const;
template Selto::String Ip6RuleConfig::ruleStr(bool, bool) const;

// The second flag has no effect, since no protocol is written.
Selto::String MacRuleConfig::ruleStr(bool filterOnly, bool) const {
  RuleText text(action, filterOnly);
  text.endPoint(filter.source);
  text.endPoint(filter.destination);
  text.field("ethertype", filter.etherType);
  text.field("vlan", filter.vlan);
  return text.finish();
}

}  // namespace Acl
