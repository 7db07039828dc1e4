#include "varediz/actions/RedirectTunnelActionSm.h"

#include "platform/schema/HwFec.h"
#include "platform/schema/PolicyActionKinds.h"
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/StructuredFilter.h"
#include "varediz/notify/TunnelStatusChangeNotificationRegistry.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RedirectRefCounts.h"
#include "varediz/types/SharedEntry.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

#define TRACE_TUNNEL_ENTRY()                                                                                        \
  POLICY_TRACE_AND_RECORD(8, "policy: {}, class: {}, tunnelIntfId: {}, tunnelFecId: {}", policyName(), className(), \
                          tunnelIntf_, tunnelFecId_)

// Every machine hears every answer. What it says while it sorts them is recorded only if it is also traced.
#define TRACE_SORTING(level, ...)                                                                 \
  do {                                                                                            \
    if (VekDefaultFacility::handle().enabled(level)) POLICY_TRACE_AND_RECORD(level, __VA_ARGS__); \
  } while (false)

namespace PolicyMap {
namespace {

Ovnet::IpGenPrefix zeroPrefix(uint8_t length) { return {Ovnet::IpGenAddr(Ovnet::AddressFamily::ipv4), length}; }

/// Stands for a match that is not a rule. No configured prefix has its length.
PolicyVpn::RuleKey unsupportedMatch() {
  constexpr uint8_t impossibleLength = 255;
  return {zeroPrefix(impossibleLength), zeroPrefix(impossibleLength)};
}

PolicyVpn::RuleKey ruleKeyOf(const Selto::Ptr<const ClassMapSubConfig>& classMap) {
  const auto filter = classMap ? classMap->getStructuredFilter() : nullptr;
  if (!filter || filter->source().size() > 1 || filter->destination().size() > 1) return unsupportedMatch();
  const auto only = [](const auto& prefixes) { return prefixes.empty() ? zeroPrefix(0) : *prefixes.begin(); };
  return {only(filter->source()), only(filter->destination())};
}

}  // namespace

RedirectTunnelActionSm::RedirectTunnelActionSm(
    const Selto::Ptr<PolicyMapGlobalData>& globalCommonData, const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
    const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const Action>& action,
    const ActionSmKey& actionSmKey, Selto::Ptr<Umo::FecIdToHwFecIdRequest> hwFecIdReq,
    Selto::Ptr<const Umo::FecIdToHwFecIdResponse> hwFecIdResp,
    Selto::Ptr<PolicyVpn::TunnelIntfRuleTable> tunnelIntfRuleTable,
    Selto::Ptr<const PolicyVpn::TunnelIntfEncapIdTable> tunnelIntfEncapIdTable)
    : ActionSm(globalCommonData, policyCommonData, classCommonData, action, actionSmKey),
      hwFecIdReq_(std::move(hwFecIdReq)),
      hwFecIdResp_(std::move(hwFecIdResp)),
      tunnelIntfRuleTable_(std::move(tunnelIntfRuleTable)),
      tunnelIntfEncapIdTable_(std::move(tunnelIntfEncapIdTable)),
      hwFecWatch_(watch(hwFecIdResp_, Umo::FecIdToHwFecIdResponse::fecToHwFecIdField,
                        &RedirectTunnelActionSm::handleHwFecIdResponse)),
      encapIdWatch_(watch(tunnelIntfEncapIdTable_, PolicyVpn::TunnelIntfEncapIdTable::encapIdField,
                          &RedirectTunnelActionSm::handleTunnelEncapId)) {}

Selto::String RedirectTunnelActionSm::policyName() const { return policyCommonData()->name(); }
Selto::String RedirectTunnelActionSm::className() const { return classCommonData()->name(); }

// The action and the class's match.

void RedirectTunnelActionSm::handleInitialized() {
  POLICY_TRACE_AND_RECORD(8, "policy: {}, class: {}", policyName(), className());
  assertActionOfType(ActionType::redirectTunnel);
  initializedIs(true);
  handleClassMap();
  handleAction();
}

void RedirectTunnelActionSm::handleAction() {
  if (!initialized()) return;
  const auto redirect = actionAs<RedirectTunnel>();
  const Ovnet::IntfId wanted = redirect ? redirect->tunnelIntf() : Ovnet::IntfId();
  POLICY_TRACE_AND_RECORD(8, "policy: {}, class: {}, oldTunnelIntfId: {}, newTunnelIntfId: {}, oldTunnelFecId: {}",
                          policyName(), className(), tunnelIntf_, wanted, tunnelFecId_);
  if (wanted == tunnelIntf_) return;

  cleanupAction();
  leaveRegistry();
  tunnelIntf_ = wanted;
  enterRegistry();
  if (!globalCommonData()->greTunnelEncapUsesRedirectTunnel() && hwFecIdReq()) {
    tunnelFecId_ = Krelt::Fib::FecId::hierarchicalIntfIdToFecId(tunnelIntf_);
    setupAction();
  }
  kick();
}

void RedirectTunnelActionSm::handleClassMap() {
  if (!initialized()) return;
  renewRegistration();
  if (globalCommonData()->greTunnelEncapUsesRedirectTunnel()) return;

  POLICY_TRACE_AND_RECORD(8, "oldSrcPrefix {}, oldDstPrefix {},  policy: {}, class: {}", srcPrefix().address,
                          dstPrefix().address, policyName(), className());
  followMatch();
  POLICY_TRACE_AND_RECORD(2, "srcPrefix {}, dstPrefix {},  policy: {}, class: {}", srcPrefix().address,
                          dstPrefix().address, policyName(), className());
}

void RedirectTunnelActionSm::followMatch() {
  const auto wanted = ruleKeyOf(classCommonData()->classMap());
  if (wanted == ruleKey_) return;

  if (wanted == unsupportedMatch()) {
    cleanupAction();
    ruleKey_ = wanted;
  } else {
    deleteMatch();
    ruleKey_ = wanted;
    setupAction();
  }
  kick();
}

void RedirectTunnelActionSm::cleanup() {
  if (!initialized()) return;
  TRACE_TUNNEL_ENTRY();
  cleanupAction();
  leaveRegistry();
  kick();
}

void RedirectTunnelActionSm::addToRegistry() {
  if (const auto registry = globalCommonData()->tunnelStatusChangeNotificationRegistry()) {
    registry->addEncapNotifiee(tunnelIntf_, this);
  }
}

void RedirectTunnelActionSm::deleteFromRegistry() {
  if (const auto registry = globalCommonData()->tunnelStatusChangeNotificationRegistry()) {
    registry->deleteEncapNotifiee(tunnelIntf_, this);
  }
}

bool RedirectTunnelActionSm::isMatchSupported() const {
  const bool supported = ruleKey_ != unsupportedMatch();
  TRACE_SORTING(5, "{}", supported ? "Supported" : "Not supported");
  return supported;
}

// The class's share in the tunnel's rules.

void RedirectTunnelActionSm::setupAction() {
  TRACE_TUNNEL_ENTRY();
  if (!isMatchSupported()) {
    POLICY_TRACE_AND_RECORD(5, "Match rule not supported, skipping setup. Policy: {}, class: {}", policyName(),
                            className());
    return;
  }
  if (!tunnelIntf_) {
    POLICY_TRACE_AND_RECORD(5, "Tunnel interface not yet set, skipping setup. Policy: {}, class: {}", policyName(),
                            className());
    return;
  }
  if (!tunnelIntfRuleTable() || !tunnelIntfEncapIdTable() || !hwFecIdResp() || !hwFecIdReq()) {
    POLICY_TRACE_AND_RECORD(5, "Missing resources required for hwFecId approach");
    return;
  }

  const auto counts = globalCommonData()->redirectTunnelRulesRefCountIs(tunnelIntf_);
  POLICY_TRACE_AND_RECORD(2, "ruleKey {}, tunnelIntfId: {}", ruleKey_, tunnelIntf_);
  if (counts->ruleRefCount().empty()) addHwFecRequest();
  if (counts->ruleRefCountInc(ruleKey_) == 1) {
    POLICY_TRACE_AND_RECORD(2, "Adding ruleKey {} for tunnelIntfId: {} to the rule table", ruleKey_, tunnelIntf_);
    tunnelIntfRuleTable()->intfRuleMapIs(tunnelIntf_)->ruleIs(ruleKey_);
  }
  takeKnownAnswers();
}

void RedirectTunnelActionSm::takeKnownAnswers() {
  const auto entry = tunnelIntfEncapIdTable()->encapIdGet({tunnelIntf_, ruleKey_});
  if (entry) {
    POLICY_TRACE_AND_RECORD(2, "EncapId {} already present for intfId {}, ruleKey {}", entry->encapId, tunnelIntf_,
                            ruleKey_);
  }
  // Without an entry, the class may still hold the identifier of its former rule.
  classCommonData()->redirectTunnelEncapIdIs(entry ? entry->encapId : PolicyVpn::noEncapId);

  if (const auto response = sharedEntry(hwFecIdResp()->fecToHwFecId(), tunnelFecId_)) {
    POLICY_TRACE_AND_RECORD(2, "Hardware fecId {} already present for fecId {}", response->hwFecId, tunnelFecId_);
    setRedirectTunnelNexthopIndex();
  }
}

/// The tunnel and its FEC stay, for the rule that is to follow.
void RedirectTunnelActionSm::deleteMatch() {
  POLICY_TRACE_AND_RECORD(8, "srcPrefix {}, dstPrefix {}, policy: {}, class: {}, tunnelIntf {}", srcPrefix().address,
                          dstPrefix().address, policyName(), className(), tunnelIntf_);
  if (const auto counts = globalCommonData()->redirectTunnelRulesRefCount(tunnelIntf_)) releaseRule(*counts);
}

void RedirectTunnelActionSm::cleanupAction() {
  TRACE_TUNNEL_ENTRY();
  if (globalCommonData()->greTunnelEncapUsesRedirectTunnel()) {
    POLICY_TRACE_AND_RECORD(8, "RedirectTunnelActionSm is being used to track policies using greTunnelStatus entries");
    return;
  }
  if (!isMatchSupported()) {
    POLICY_TRACE_AND_RECORD(5, "Match rule not supported, skipping cleanup. Policy: {}, class: {}", policyName(),
                            className());
    return;
  }

  const auto counts = globalCommonData()->redirectTunnelRulesRefCount(tunnelIntf_);
  if (counts && releaseRule(*counts) && counts->ruleRefCount().empty()) {
    globalCommonData()->redirectTunnelRulesRefCountDel(tunnelIntf_);
    POLICY_TRACE_AND_RECORD(2, "Deleting tunnelIntfId: {} from rule table", tunnelIntf_);
    if (tunnelIntfRuleTable()) tunnelIntfRuleTable()->intfRuleMapDel(tunnelIntf_);
    deleteHwFecRequest();
  }
  classCommonData()->redirectTunnelNexthopIndexIs({});
  classCommonData()->redirectTunnelEncapIdIs(PolicyVpn::noEncapId);
}

/// Says whether the class was the rule's last user, so that the rule has gone.
bool RedirectTunnelActionSm::releaseRule(RedirectTunnelRulesRefCount& counts) {
  if (!counts.ruleRefCountHas(ruleKey_)) return false;
  POLICY_TRACE_AND_RECORD(2, "Decrementing ref count for ruleKey {} for tunnelIntfId: {}", ruleKey_, tunnelIntf_);
  if (counts.ruleRefCountDec(ruleKey_) > 0) return false;

  counts.ruleRefCountDel(ruleKey_);
  POLICY_TRACE_AND_RECORD(2, "Deleting ruleKey {} for tunnelIntfId: {} from rule table", ruleKey_, tunnelIntf_);
  if (const auto rules = tunnelIntfRuleTable() ? tunnelIntfRuleTable()->intfRuleMap(tunnelIntf_) : nullptr) {
    rules->ruleDel(ruleKey_);
  }
  return true;
}

void RedirectTunnelActionSm::addHwFecRequest() {
  POLICY_TRACE_AND_RECORD(8, "Allocating hardware fec for tunnelIntf: {}, policy: {}, class: {}, fecId: {}",
                          tunnelIntf_, policyName(), className(), tunnelFecId_);
  hwFecIdReq()->hwFecIdRequestIs({tunnelFecId_});
}

void RedirectTunnelActionSm::deleteHwFecRequest() {
  POLICY_TRACE_AND_RECORD(8, "Releasing hardware fec for tunnelIntf: {}, policy: {}, class: {}, fecId: {}", tunnelIntf_,
                          policyName(), className(), tunnelFecId_);
  if (hwFecIdReq()) hwFecIdReq()->hwFecIdRequestDel(tunnelFecId_);
}

// The answers.

void RedirectTunnelActionSm::handleHwFecIdResponse(Krelt::Fib::FecId fecId) {
  if (!initialized()) return;
  TRACE_SORTING(8, "policy: {}, class: {}, fecId: {}", policyName(), className(), fecId);
  if (fecId != tunnelFecId_) {
    TRACE_SORTING(5, "Not my tunnel fecId, ignoring hardware fec response. policy: {}, class: {}, fecId: {}",
                  policyName(), className(), fecId);
    return;
  }
  if (!isMatchSupported()) {
    TRACE_SORTING(5, "Match rule not supported, ignoring hardware fec response. policy: {}, class: {}, fecId: {}",
                  policyName(), className(), fecId);
    return;
  }

  if (const auto response = sharedEntry(hwFecIdResp()->fecToHwFecId(), fecId)) {
    POLICY_TRACE_AND_RECORD(2, "Add hardware fecId {} for fecId {}", response->hwFecId, fecId);
    setRedirectTunnelNexthopIndex();
  } else {
    POLICY_TRACE_AND_RECORD(2, "Delete hardware fecId for fecId {}", fecId);
    classCommonData()->redirectTunnelNexthopIndexIs({});
  }
  kick();
}

void RedirectTunnelActionSm::handleTunnelEncapId(const PolicyVpn::TunnelIntfEncapIdKey& key) {
  if (!initialized()) return;
  TRACE_SORTING(8, "intfId {}, ruleKey {},  policy: {}, class: {}", key.intfId, key.ruleKey, policyName(), className());
  if (key.intfId != tunnelIntf_) {
    TRACE_SORTING(5, "Not my tunnel interface {}, ignoring encapId entry for intfId {}", tunnelIntf_, key.intfId);
    return;
  }
  if (!isMatchSupported()) {
    TRACE_SORTING(5, "Match rule not supported, ignoring encapId entry. policy: {}, class: {}, intfId{}, ruleKey: {}",
                  policyName(), className(), key.intfId, key.ruleKey);
    return;
  }
  if (key.ruleKey != ruleKey_) {
    TRACE_SORTING(5, "Not my rule key, ignoring encapId entry for rule key {}", key.ruleKey);
    return;
  }

  if (const auto entry = tunnelIntfEncapIdTable()->encapIdGet(key)) {
    POLICY_TRACE_AND_RECORD(2, "Add encapId intfId {}, ruleKey {}, encapId{}, policy: {}, class: {}", key.intfId,
                            key.ruleKey, entry->encapId, policyName(), className());
    classCommonData()->redirectTunnelEncapIdIs(entry->encapId);
  } else {
    POLICY_TRACE_AND_RECORD(2, "Delete encapId intfId {}, ruleKey {}, policy: {}, class: {}", key.intfId, key.ruleKey,
                            policyName(), className());
    classCommonData()->redirectTunnelEncapIdIs(PolicyVpn::noEncapId);
  }
  setRedirectTunnelNexthopIndex();
  kick();
}

void RedirectTunnelActionSm::setRedirectTunnelNexthopIndex() {
  POLICY_TRACE_AND_RECORD(8, "");
  Umo::NexthopIndex index;
  if (classCommonData()->redirectTunnelEncapId() != PolicyVpn::noEncapId) {
    if (hwFecIdResp()) index = sharedEntry(hwFecIdResp()->fecToHwFecId(), tunnelFecId_).valueOrDefault().hwFecId;
    POLICY_TRACE_AND_RECORD(2, "Setting hardware fecId {} for fecId {}", index, tunnelFecId_);
  }
  classCommonData()->redirectTunnelNexthopIndexIs(index);
}

Selto::Ptr<RedirectTunnelActionSm> redirectTunnelActionSmFactory(
    const Selto::Ptr<PolicyMapGlobalData>& globalCommonData, const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
    const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const Action>& action,
    const ActionSmKey& actionSmKey, const Selto::Ptr<Umo::FecIdToHwFecIdRequest>& hwFecIdReq,
    const Selto::Ptr<const Umo::FecIdToHwFecIdResponse>& hwFecIdResp,
    const Selto::Ptr<PolicyVpn::TunnelIntfRuleTable>& tunnelIntfRuleTable,
    const Selto::Ptr<const PolicyVpn::TunnelIntfEncapIdTable>& tunnelIntfEncapIdTable) {
  return RedirectTunnelActionSm::RedirectTunnelActionSmIs(globalCommonData, policyCommonData, classCommonData, action,
                                                          actionSmKey, hwFecIdReq, hwFecIdResp, tunnelIntfRuleTable,
                                                          tunnelIntfEncapIdTable);
}

}  // namespace PolicyMap
