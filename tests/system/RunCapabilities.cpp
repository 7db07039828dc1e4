// The capabilities of the helper, and the agent's configuration-driven eligibility, that a run draws from a stream of
// their own, so that the other draws of a seed stay as they were.

#include "tests/system/PlainReading.h"
#include "tests/system/Run.h"
#include "varediz/types/Toggles.h"

namespace Soak {

void Run::drawCapabilities() {
  Capabilities& can = capabilities_;
  RuleCapabilities& rules = world_.capabilities;
  // Each is drawn on its own, in every combination: none rules out another. Some do nothing without others, as
  // conditional in-place updates without updates in place, a forced pause without batches ("with `batchOperations`
  // clear those two flags are ignored"), or native established matches without TCP flags, and those runs show that
  // they do nothing.
  can.reprogramPolicyOnIntfChange = chance(0.3);
  can.conditionalInPlaceUpdate = chance(0.5);
  can.updateActionSupported = chance(0.7);
  can.updateClassStateSupported = chance(0.4);
  can.countersPerInterface = chance(0.4);
  can.expandFieldSets = chance(0.6);
  can.subRulesForL4Ports = chance(0.7);
  can.establishedSupported = chance(0.3);
  can.ackOrRstSupported = chance(0.3);
  can.forcedPauses = chance(0.3);
  can.ruleFeatures = chance(0.4);
  rules.ttl = chance(0.7);
  rules.onlyTtlEq = chance(0.3);
  rules.ecn = chance(0.5);
  rules.vlan = chance(0.7);
  rules.vni = chance(0.7);
  rules.tcpFlag = chance(0.7);
  can.configDriven = chance(0.3);
  can.configDrivenToggle = chance(0.7);
  log(
      fmt::format("reprograms on interface changes {}, conditional in place {}, updates actions {}, class states {}, "
                  "counters per interface {}, expands field sets {}, sub-rules for ports {}, forced pauses {}",
                  can.reprogramPolicyOnIntfChange, can.conditionalInPlaceUpdate, can.updateActionSupported,
                  can.updateClassStateSupported, can.countersPerInterface, can.expandFieldSets, can.subRulesForL4Ports,
                  can.forcedPauses));
  log(
      fmt::format("rules with more matches {}, ttl {}, only ttl eq {}, ecn {}, vlan {}, vni {}, tcp flags {}, "
                  "established {}, ack or rst {}, config driven {} with toggle {}",
                  can.ruleFeatures, rules.ttl, rules.onlyTtlEq, rules.ecn, rules.vlan, rules.vni, rules.tcpFlag,
                  can.establishedSupported, can.ackOrRstSupported, can.configDriven, can.configDrivenToggle));
  configDrivenToggle_.emplace(PolicyMap::Toggles::isConfigDriven, can.configDrivenToggle);
}

void Run::drawSlowTable() {
  // Only batches are answered at a pace, and only a queue of batches waits for `batchInProgress`.
  if (!mode_.batched) return;
  std::mt19937_64 slowTableDraw(seed_ ^ 0x2545f4914f6cdd1d);
  drawFrom(slowTableDraw, [&] {
    Capabilities& can = capabilities_;
    if (chance(0.5)) can.batchAnswerInterval = 0.02 + 0.01 * static_cast<double>(below(7));
    if (chance(0.5)) can.batchesInFlight = 1 + below(4);
  });
  const Capabilities& can = capabilities_;
  const std::string pace = can.batchAnswerInterval > 0
                               ? fmt::format("one at a time, {} ms apart", std::lround(can.batchAnswerInterval * 1000))
                               : "all at once";
  const std::string flowControl =
      can.batchesInFlight ? fmt::format("while {} are unanswered", can.batchesInFlight) : "never";
  log(fmt::format("batches answered {}, batchInProgress {}", pace, flowControl));
}

bool Run::settle(Agent& agent, const Hardware& hardware) {
  const auto owes = [&] { return hardware.batchAnswerInterval() > 0 && !hardware.unansweredBatches().empty(); };
  bool settled = agent.settle();
  for (int i = 0; i < 10'000 && owes(); ++i) {
    Vek::EventLoop::runFor(hardware.batchAnswerInterval());
    settled = agent.settle();
  }
  return settled && !owes();
}

void Run::applyCapabilities(SoakHardware& hardware) const {
  const Capabilities& can = capabilities_;
  const RuleCapabilities& rules = world_.capabilities;
  hardware.reprogramPolicyOnIntfChangeIs(can.reprogramPolicyOnIntfChange);
  hardware.conditionalInPlaceUpdateIs(can.conditionalInPlaceUpdate);
  hardware.updateActionSupportedIs(can.updateActionSupported);
  hardware.updateClassStateSupportedIs(can.updateClassStateSupported);
  hardware.countersPerInterfaceIs(can.countersPerInterface);
  hardware.expandFieldSetsIs(can.expandFieldSets);
  hardware.subRulesForL4PortsIs(can.subRulesForL4Ports);
  hardware.establishedSupportedIs(can.establishedSupported);
  hardware.ackOrRstSupportedIs(can.ackOrRstSupported);
  hardware.ttlSupportedIs(rules.ttl);
  hardware.onlyTtlEqSupportedIs(rules.onlyTtlEq);
  hardware.ecnSupportedIs(rules.ecn);
  hardware.vlanSupportedIs(rules.vlan);
  hardware.vniSupportedIs(rules.vni);
  hardware.tcpFlagSupportedIs(rules.tcpFlag);
  hardware.batchAnswerIntervalIs(can.batchAnswerInterval);
  hardware.batchesInFlightIs(can.batchesInFlight);
}

void Run::applyCapabilities(Agent& agent) const { agent.sm().isConfigDrivenIs(capabilities_.configDriven); }

void Run::addRuleFeatures(Rule& rule) {
  if (!capabilities_.ruleFeatures) return;
  drawCapability([&] {
    Acl::IpFilterBase& filter = rule.ip;
    if (chance(0.15)) {
      filter.ttlOper = pick({Acl::TtlOper::eq, Acl::TtlOper::other});
      filter.ttl = pick<uint8_t>({5, 64});
    }
    if (chance(0.1)) filter.ecn = pick<uint8_t>({1, 3});
    if (chance(0.1)) filter.vlan = pick<uint16_t>({10, 20});
    if (chance(0.1)) filter.vni = pick<uint32_t>({5000, 6000});
    if (filter.proto == tcp) {
      if (chance(0.15)) filter.tcpFlag = pick<uint8_t>({Acl::TcpFlag::syn, Acl::TcpFlag::ack, Acl::TcpFlag::rst});
      if (chance(0.2)) filter.established = true;
    }
  });
}

void Run::addPacketFeatures(Packet& packet, std::mt19937_64& stream) {
  if (!capabilities_.ruleFeatures) return;
  drawFrom(stream, [&] {
    packet.ttl = pick<uint8_t>({5, 64, 64});
    packet.ecn = pick<uint8_t>({0, 0, 1, 3});
    if (chance(0.5)) packet.vlan = pick<uint16_t>({10, 20});
    if (chance(0.5)) packet.vni = pick<uint32_t>({5000, 6000});
    if (packet.proto == tcp) {
      for (const uint8_t flag : {Acl::TcpFlag::syn, Acl::TcpFlag::ack, Acl::TcpFlag::rst}) {
        if (chance(0.4)) packet.tcpFlags |= flag;
      }
    }
  });
}

Packet Run::packetToCheck(bool standing) {
  Packet packet = standing ? drawFrom(promiseDraws_, [&] { return randomPacket(); }) : randomPacket();
  addPacketFeatures(packet, standing ? promiseDraws_ : capabilityDraws_);
  return packet;
}

void Run::pauseNowAndThen() {
  if (!capabilities_.forcedPauses) return;
  const size_t passes = drawCapability([&]() -> size_t { return chance(0.15) ? pick<size_t>({1, 5, 50}) : 0; });
  if (!passes) return;
  // On the line of the change before it, so that the changes keep their numbers.
  changes_.back() += fmt::format(", then forcedPause for {} passes", passes);
  hardware_->pauseFor(passes);
}

void Run::checkUntakenCalls() {
  SCOPED_TRACE("the calls that the switch could not take");
  for (const auto& [place, call] : hardware_->untakenCalls()) ADD_FAILURE() << call << ", call " << place;
}

void Run::checkCountersPerInterface() {
  SCOPED_TRACE("the named counters' entries for each interface");
  // With `countersPerInterface` "the counter writer is told of every interface that becomes active or inactive", and
  // the status's own list of the interfaces where the policy is active changes with it. Subinterfaces count with their
  // parents, and have no entry of their own.
  if (drawn_.sharedMemoryCounters || !agent_->status->countersPerInterface()) return;
  for (const auto& [name, status] : agent_->status->status()) {
    if (!status->packetDataStatus()) continue;
    std::set<std::string> active;
    for (const auto& [intf, flag] : status->intf()) {
      if (!Ovnet::SubIntfId::isSubIntfId(intf)) active.insert(std::string(intf.stringValue()));
    }
    for (const auto& [counter, data] : status->packetDataStatus()->packetData()) {
      std::set<std::string> counted;
      for (const auto& [intf, count] : data->perIntfCount()) counted.insert(std::string(intf.stringValue()));
      EXPECT_EQ(counted, active) << name << "'s counter " << counter;
    }
  }
}

void Run::checkEligibility() {
  SCOPED_TRACE("the interfaces that may take a policy");
  // "when the feature toggle "IsConfigDriven" is on and `isConfigDriven` is set, the interface is allowed"; else one
  // that is routed may pass the layer-3 test, and "otherwise an Ethernet, port-channel or internal recirculation
  // interface is allowed exactly when `allowL2Intf` is set".
  const Capabilities& can = capabilities_;
  if (drawn_.allowL2Intf || (can.configDriven && can.configDrivenToggle)) return;
  for (const auto& [name, status] : agent_->status->status()) {
    for (const auto& [intf, intfStatus] : status->intfStatus()) {
      const bool layer2 = Ovnet::EthIntfId::isEthIntfId(intf) || Ovnet::PortChannelIntfId::isPortChannelIntfId(intf);
      if (!layer2 || world_.routed.contains(std::string(intf.stringValue())) || intfStatus->installed().empty()) {
        continue;
      }
      ADD_FAILURE() << name << " has a status on " << intf << ", routed in no VRF, where layer-2 interfaces are not "
                    << "allowed and configuration-driven eligibility "
                    << (can.configDriven ? "has its toggle off" : "is off");
    }
  }
}

void Run::checkRefusals() {
  SCOPED_TRACE("the tables that the switch refuses for their rules");
  // "A rule that needs one of the first four fails its policy": the table of the option that holds it fails with its
  // error, and so may the policy's other options, whose programming the same request carries.
  const auto check = [&](const Selto::String& name, const std::string& where, PolicyMap::ClassMapMatchOption option,
                         const PolicyMap::InstalledStatus& installed) {
    const auto policy = world_.policies.find(name);
    if (policy == world_.policies.end() || option == Option::mpls) return;
    const std::set<std::string> own = refusalsOf(world_, policy->second, option);
    std::set<std::string> any;
    for (const auto each : Option::withAcls) any.merge(refusalsOf(world_, policy->second, each));
    const bool failed = installed.state == PolicyMap::InstalledState::failed;
    const std::string reason(installed.reason);
    const std::string text = fmt::format("{} {} on {} is {}", name, shortName(option), where, installed.strDesc());
    if (!own.empty()) {
      EXPECT_TRUE(failed && own.contains(reason))
          << text << ", where its rules give " << fmt::format("{}", fmt::join(own, " or "));
    } else if (failed && everyRefusal().contains(reason)) {
      EXPECT_TRUE(any.contains(reason)) << text << ", where the switch takes all of the policy's rules that give that";
    }
  };
  for (const auto& [name, status] : agent_->status->status()) {
    for (const auto& [intf, intfStatus] : status->intfStatus()) {
      for (const auto& [option, installed] : intfStatus->installed())
        check(name, std::string(intf.stringValue()), option, installed);
    }
    for (const auto& [lag, members] : status->lagMemberStatus()) {
      for (const auto& [member, intfStatus] : members->intfStatus()) {
        for (const auto& [option, installed] : intfStatus->installed()) {
          check(name, fmt::format("{} of {}", member, lag), option, installed);
        }
      }
    }
  }
}

}  // namespace Soak
