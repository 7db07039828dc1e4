/*
 * Runs two independent flows that meet outside this class. Requests become tunnel config entries,
 * one for each VTEP, and next hops from the tunnel status become responses, again one for each
 * VTEP. Since several requests or several status entries can share a VTEP, requestsTo_ and
 * nextHopsTo_ remember who shares it, and an output is deleted when the last of them has gone. The
 * handlers update these maps first and let the result decide between writing and deleting.
 */
#include "varediz/dataflow/RedirectVxlanConverterSm.h"

#include "platform/schema/Nexthop.h"
#include "varediz/dataflow/engine/CollectionInput.h"
#include "varediz/dataflow/engine/KeyedOutput.h"
#include "varediz/types/RedirectVxlanHwFecColl.h"

namespace PolicyMap {

using namespace Dataflow;

namespace {

constexpr uint8_t tunnelFlags = 0x40;

/// The source is IPv4, whatever the VTEP is.
Umo::TunnelKey tunnelTo(const Ovnet::IpGenAddr& vtep) {
  // The key depends on the VTEP alone, so requests that differ in other fields get the same
  // tunnel. noteNextHop relies on this too: it builds the key again to find the status of the
  // tunnel configured here.
  return {.src = Ovnet::IpGenAddr(Ovnet::AddressFamily::ipv4), .dst = vtep, .vrf = 0, .genId = 1};
}

}  // namespace

RedirectVxlanConverterSm::RedirectVxlanConverterSm(Selto::Ptr<const RedirectVxlanHwFecRequestColl> requests,
                                                   Selto::Ptr<const Umo::UmoTunnelStatus> status,
                                                   Selto::Ptr<Umo::UmoTunnelConfig> config,
                                                   Selto::Ptr<RedirectVxlanHwFecResponseColl> responses,
                                                   const Qox::SmControl& control)
    : Converter("RedirectVxlanConverterSm", "RedirectVxlanConverterSm", control),
      vxlanHwFecReqColl_(std::move(requests)),
      tunnelStatus_(std::move(status)),
      tunnelConfig_(std::move(config)),
      vxlanHwFecRespColl_(std::move(responses)) {
  DATAFLOW_REQUIRE(vxlanHwFecReqColl());
  DATAFLOW_REQUIRE(tunnelStatus());
  DATAFLOW_REQUIRE(tunnelConfig());
  DATAFLOW_REQUIRE(vxlanHwFecRespColl());

  // Both outputs are set before start is called, because the handlers of the inputs use responses_
  // and tunnels_ without a null test. Each output shares its pipeline name with the input that
  // feeds it.
  responses_ = addOutput<KeyedOutput<RedirectVxlanTunnelInfo>>(
      "vxlanHwFecRespCollResponse", {"qox_pipeline1"}, &vxlanHwFecRespColl()->response(),
      [this](const RedirectVxlanTunnelInfo& tunnelInfo) { vxlanHwFecRespColl()->responseDel(tunnelInfo); });
  tunnels_ = addOutput<KeyedOutput<Umo::TunnelKey>>(
      "tunnelConfigTunnelConfigEntry", {"qox_pipeline0"}, &tunnelConfig()->tunnelConfigEntry(),
      [this](const Umo::TunnelKey& key) { tunnelConfig()->tunnelConfigEntryDel(key); });

  const auto onRequest = [this](const auto& tunnelInfo, const auto&, const auto& now) {
    handleRequest(tunnelInfo, now.has_value());
  };
  start({.sources = {
             {1, "qox_pipeline1",
              childrenInput(*this, "TunnelStatusSm1", tunnelStatus(), Umo::UmoTunnelStatus::tunnelStatusEntryField,
                            std::bind_front(&RedirectVxlanConverterSm::nextHopInput, this))},
             {0, "qox_pipeline0",
              memberInput(*this, "VxlanHwFecReqCollSm0", vxlanHwFecReqColl(),
                          RedirectVxlanHwFecRequestColl::requestField, "request", onRequest)},
         }});
}

Selto::Ptr<RedirectVxlanConverterSm> RedirectVxlanConverterSm::RedirectVxlanConverterSmIs(
    const Selto::Ptr<const RedirectVxlanHwFecRequestColl>& vxlanHwFecReqColl,
    const Selto::Ptr<const Umo::UmoTunnelStatus>& tunnelStatus, const Selto::Ptr<Umo::UmoTunnelConfig>& tunnelConfig,
    const Selto::Ptr<RedirectVxlanHwFecResponseColl>& vxlanHwFecRespColl, const Qox::SmControl& control) {
  return Vek::makeActive<RedirectVxlanConverterSm>(vxlanHwFecReqColl, tunnelStatus, tunnelConfig, vxlanHwFecRespColl,
                                                   control);
}

// Makes the input for one status entry. Scan and change read the next hop when they run, not when
// the input is made, and the removal passes no value at all.
Selto::Ptr<Input> RedirectVxlanConverterSm::nextHopInput(const Umo::TunnelKey& key,
                                                         Selto::Ptr<const Umo::UmoTunnelStatusEntry> entry) {
  const auto onNextHopId = [this, key, entry] { handleNextHopId(key, entry->nextHopId()); };
  return Selto::make<ValueInput>(*this, "TunnelStatusEntrySm2", entry, Umo::UmoTunnelStatusEntry::nextHopIdField,
                                 ValueInput::Handlers{.scan = onNextHopId,
                                                      .change = onNextHopId,
                                                      .deleteAll = [this, key] { handleNextHopId(key, std::nullopt); },
                                                      .completesLikeTop = true});
}

// The tunnel is deleted with its last request. Say requests A and B share a VTEP: when A goes,
// noteRequest still holds B and returns true, so nothing is deleted; when B goes too, it returns
// false and the entry is removed.
void RedirectVxlanConverterSm::handleRequest(const RedirectVxlanTunnelInfo& tunnelInfo, bool requested) {
  DATAFLOW_TRACE(7, "Line 27: from( vxlanHwFecReqColl.request[] ): tunnelInfo={} maybeValue={}", tunnelInfo,
                 shownMember(requested));
  const Umo::TunnelKey key = tunnelTo(tunnelInfo.remoteVtep);
  tunnels_->markSeen(key);
  const bool stillWanted = noteRequest(tunnelInfo, requested);
  if (requested) {
    const Umo::UmoTunnelConfigEntry entry{key, tunnelFlags};
    DATAFLOW_TRACE(7, "into( tunnelConfig.tunnelConfigEntry[ tunnelKey ] ): inserting k1={}, value={}", key, entry);
    checkIntoKey("tunnelConfig.tunnelConfigEntry[ tunnelKey ]", entry.key, key);
    tunnelConfig()->tunnelConfigEntryIs(entry);
  } else if (!stillWanted) {
    DATAFLOW_TRACE(7, "into( tunnelConfig.tunnelConfigEntry[ tunnelKey ] ): deleting k1={}", key);
    tunnelConfig()->tunnelConfigEntryDel(key);
  }
}

void RedirectVxlanConverterSm::handleNextHopId(const Umo::TunnelKey& tunnelKey,
                                               std::optional<Umo::UmoNextHopId> nexthopId) {
  DATAFLOW_TRACE(7, "Line 39: from( tunnelStatus.tunnelStatusEntry[].nextHopId ): tunnelKey={} nexthopId={}", tunnelKey,
                 shown(nexthopId));
  // An entry that has already left the collection counts as removed, whatever next hop was read
  // from it. Otherwise its old value would be noted again and answered.
  if (!tunnelStatus()->tunnelStatusEntryHas(tunnelKey)) nexthopId.reset();
  // Keeps just the destination of the tunnel, so status entries that differ in the rest of the key
  // write to one response.
  const RedirectVxlanTunnelInfo tunnelInfo{.remoteVtep = tunnelKey.dst};
  responses_->markSeen(tunnelInfo);
  if (const auto answer = noteNextHop(tunnelKey, nexthopId)) {
    DATAFLOW_TRACE(7, "into( vxlanHwFecRespColl.response[ tunnelInfo ] ): inserting k1={}, value={}", tunnelInfo,
                   *answer);
    vxlanHwFecRespColl()->responseIs(tunnelInfo, Umo::NexthopIndex{*answer});
  } else {
    DATAFLOW_TRACE(7, "into( vxlanHwFecRespColl.response[ tunnelInfo ] ): deleting k1={}", tunnelInfo);
    vxlanHwFecRespColl()->responseDel(tunnelInfo);
  }
}

// Returns whether the VTEP still has a request. Removing an unknown request is harmless to the
// map: the lookup may create an empty set, but it is erased again below.
bool RedirectVxlanConverterSm::noteRequest(const RedirectVxlanTunnelInfo& tunnelInfo, bool requested) {
  auto& requests = requestsTo_[tunnelInfo.remoteVtep];
  if (requested) {
    requests.insert(tunnelInfo);
  } else {
    requests.erase(tunnelInfo);
  }
  if (!requests.empty()) return true;
  requestsTo_.erase(tunnelInfo.remoteVtep);
  return false;
}

// Returns the next hop to answer with, or nothing if the VTEP has none left. A new value wins at
// once, whichever tunnel it comes from. After a removal the tunnel configured here is preferred,
// then the first remaining key. Say that tunnel has next hop 5 and another to the same VTEP then
// reports 9: the answer is 9, goes back to 5 when the other is removed, and is empty once both are
// gone.
std::optional<Umo::UmoNextHopId> RedirectVxlanConverterSm::noteNextHop(const Umo::TunnelKey& key,
                                                                       std::optional<Umo::UmoNextHopId> nexthopId) {
  auto& nextHops = nextHopsTo_[key.dst];
  if (nexthopId) return nextHops[key] = *nexthopId;

  nextHops.erase(key);
  if (const auto own = nextHops.find(tunnelTo(key.dst)); own != nextHops.end()) return own->second;
  if (!nextHops.empty()) return nextHops.begin()->second;
  // The reference nextHops is dead after this erase and must not be used below it.
  nextHopsTo_.erase(key.dst);
  return std::nullopt;
}

}  // namespace PolicyMap
