#include "varediz/classmap/SubRuleExpansion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>

#include "platform/runtime/Trace.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/RuleSet.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

constexpr Acl::U16FieldRange anyPort{0, 0xffff};

/// One side of a sub-rule: a low and a high port, or a value and a mask.
struct PortMatch {
  bool isRange;
  uint16_t data;
  uint16_t mask;
};

/// The size of the largest aligned block of ports that starts at `low` and does not pass `high`.
uint32_t blockSize(uint32_t low, uint32_t high) {
  const uint32_t alignment = 1u << std::countr_zero(static_cast<uint16_t>(low));
  return std::min(alignment, std::bit_floor(high - low + 1));
}

PortMatch block(uint32_t low, uint32_t size) {
  return {false, static_cast<uint16_t>(low), static_cast<uint16_t>(~(size - 1))};
}

/// The source or the destination ports of a rule; at first, any port.
class Ports {
 public:
  /// Says whether the ports of `spec` fit in the ranges. Where it matches none, there are none, and so no sub-rules.
  bool narrowTo(const Acl::PortSpec& spec) {
    const int count = Acl::portSpecToRanges(ranges_.data(), ranges_.size(), spec);
    if (count == Acl::tooManyPortRanges) return false;
    if (count == Acl::noPortMatches) count_ = 0;
    if (count > 0) count_ = count;
    return true;
  }

  bool none() const { return count_ == 0; }

  /// Spends no range checker on a single port, nor on a side that is all one block.
  template <class Visit>
  void forEachRange(Visit visit) const {
    for (const auto [low, high] : ranges()) {
      const uint32_t size = high - low + 1;
      const bool asMask = size == 1 || (count_ == 1 && blockSize(low, high) == size);
      visit(asMask ? block(low, size) : PortMatch{true, low, high});
    }
  }

  /// The fewest blocks that cover each range, from low to high.
  template <class Visit>
  void forEachBlock(Visit visit) const {
    for (const auto range : ranges()) {
      for (uint32_t low = range.low; low <= range.high;) {
        const uint32_t size = blockSize(low, range.high);
        visit(block(low, size));
        low += size;
      }
    }
  }

 private:
  std::span<const Acl::U16FieldRange> ranges() const { return {ranges_.data(), count_}; }

  std::array<Acl::U16FieldRange, 11> ranges_{anyPort};
  size_t count_ = 1;
};

/// A rule needs the second when it matches established connections and the platform cannot: one for ACK, one for RST.
struct TcpFlagVariants {
  uint8_t first = 0;
  std::optional<uint8_t> second = std::nullopt;
};

TcpFlagVariants tcpFlagVariants(const Acl::IpFilterBase& filter, const PolicyMapAclHelper& helper) {
  constexpr uint8_t ackOrRst = 0xff;
  if (filter.proto != Acl::IpProto::tcp) return {};
  const uint8_t flags = filter.tcpFlag;
  if (!filter.established || helper.establishedSupported()) return {flags};
  if (flags == 0 && helper.ackOrRstSupported()) return {ackOrRst};

  // A connection is established once ACK or RST is set: a rule that names either flag already asks for one, and adding
  // the other would ask for both.
  if ((flags & (Acl::TcpFlag::ack | Acl::TcpFlag::rst)) != 0) return {flags};
  return {static_cast<uint8_t>(flags | Acl::TcpFlag::ack), static_cast<uint8_t>(flags | Acl::TcpFlag::rst)};
}

bool hasPorts(uint8_t proto) {
  return proto == Acl::IpProto::tcp || proto == Acl::IpProto::udp || proto == Acl::IpProto::sctp;
}

void addSubRules(RuleSet& ruleSet, uint8_t tcpFlag, const Ports& sources, const Ports& destinations) {
  const auto next = [tcpFlag](const SubRules& form, PortMatch source, PortMatch destination) {
    const SubRuleNum number{static_cast<uint32_t>(form.size())};
    return SubRuleData{tcpFlag,          source.isRange,   source.data, source.mask, destination.isRange,
                       destination.data, destination.mask, number};
  };

  sources.forEachRange([&](PortMatch source) {
    destinations.forEachRange([&](PortMatch destination) {
      const SubRuleData subRule = next(ruleSet.rangeSubRule(), source, destination);
      VEK_TRACE(9, "Adding range subrule {}", subRule);
      ruleSet.rangeSubRuleIs(subRule);
    });
  });
  sources.forEachBlock([&](PortMatch source) {
    destinations.forEachBlock([&](PortMatch destination) {
      const SubRuleData subRule = next(ruleSet.dataMaskSubRule(), source, destination);
      VEK_TRACE(9, "Adding data/mask subrule {}", subRule);
      ruleSet.dataMaskSubRuleIs(subRule);
    });
  });
}

}  // namespace

bool expandSubRules(RuleSet& ruleSet, const Acl::IpFilterBase& filter, const PolicyMapAclHelper& helper) {
  VEK_TRACE(5, "Calculating subrules for {}", ruleSet.ruleKey());
  Ports sources;
  Ports destinations;
  if (helper.subRulesForL4Ports() && hasPorts(filter.proto)) {
    VEK_TRACE(5, "Processing portspecs source {} {} destination {} {}", filter.sport.oper,
              Selto::toText(filter.sport.ports), filter.dport.oper, Selto::toText(filter.dport.ports));
    const bool sourcesFit = sources.narrowTo(filter.sport);
    if (!destinations.narrowTo(filter.dport) || !sourcesFit) return false;
    if (sources.none() || destinations.none()) VEK_TRACE(5, "{} matches no port: no subrules", ruleSet.ruleKey());
  }

  const TcpFlagVariants variants = tcpFlagVariants(filter, helper);
  addSubRules(ruleSet, variants.first, sources, destinations);
  if (variants.second) addSubRules(ruleSet, *variants.second, sources, destinations);
  return true;
}

}  // namespace PolicyMap
