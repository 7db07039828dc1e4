/*
 * Answers requests for nexthops, groups, hardware FECs and discovery from four private maps that
 * the setters fill. A change to a watched request or to one of the maps arms a single timer, and
 * answer() then works through all the tables in one round. Each round covers requested and already
 * answered keys alike, so it can write, renew or delete an answer. The maps must be changed
 * through the setters, since those also arm the timer. The queries read the tables directly and
 * start no round.
 */
#include "sim/ForwardingAgent.h"

namespace Sim {
namespace {

using Krelt::Fib::FecId;
using NexthopDiscovery::anyVrf;
using Selto::make;

/// The keys of either collection.
template <class Requests, class Answers>
auto keysOf(const Requests& requests, const Answers& answers) {
  // The result is a copy, so answers can be deleted while a caller loops over it. With requests a
  // and b and answers b and c, it holds a, b and c, and the answer to c is then found to have no
  // request and is removed.
  std::set<typename Requests::Key> keys;
  for (const auto& key : requests.keys()) keys.insert(key);
  for (const auto& key : answers.keys()) keys.insert(key);
  return keys;
}

// A missing key gives the invalid index, the same as a stored invalid one, and adds nothing to the
// map.
template <class Key>
Umo::NexthopIndex indexIn(const std::map<Key, Umo::NexthopIndex>& indexes, const Key& key) {
  const auto found = indexes.find(key);
  return found == indexes.end() ? Umo::NexthopIndex() : found->second;
}

}  // namespace

ForwardingAgent::ForwardingAgent()
    : nexthopConfig(make<Umo::NexthopConfig>()),
      nexthopStatus(make<Umo::NexthopStatus>()),
      nexthopGroupConfig(make<Umo::NexthopGroupConfig>()),
      nexthopGroupStatus(make<Umo::NexthopGroupStatus>()),
      hwFecIdReq(make<Umo::FecIdToHwFecIdRequest>()),
      hwFecIdResp(make<Umo::FecIdToHwFecIdResponse>()),
      discoveryRequest(make<NexthopDiscovery::AllNexthopDiscoveryRequest>()),
      discoveryResponse(make<NexthopDiscovery::AllNexthopDiscoveryResponse>()) {
  // The callback takes no key, since a round goes over all of them anyway.
  const auto serve = [this](const auto& table, auto field) {
    watches_.push_back(watch(table, field, &ForwardingAgent::answerSoon));
  };
  serve(nexthopGroupConfig, Umo::NexthopGroupConfig::nexthopGroupRequestField);
  serve(hwFecIdReq, Umo::FecIdToHwFecIdRequest::hwFecIdRequestField);
  // A FEC's definition is watched as well as its request, because hwFecIdOf reads the vias and a
  // changed definition can change the answer.
  serve(hwFecIdReq, Umo::FecIdToHwFecIdRequest::fecGenField);
  // This also creates the entry for `anyVrf`, which hasRequests and answerDiscovery use without a
  // null check.
  serve(discoveryRequest->requestIs(anyVrf), NexthopDiscovery::NexthopDiscoveryRequest::intfIdField);
  // This table needs the key, because answerNexthop treats a set whose request was just written
  // differently from one that merely gets a new route.
  watches_.push_back(watch(nexthopConfig, Umo::NexthopConfig::nexthopRequestField, [this](const Umo::NexthopSet& set) {
    touchedSets_.insert(set);
    answerSoon();
  }));
}

ForwardingAgent::~ForwardingAgent() = default;

void ForwardingAgent::setRoute(const Ovnet::IpGenAddr& address, const Route& route, const L3::VrfName& vrf) {
  routes_[{vrf, address}] = route;
  answerSoon();
}

void ForwardingAgent::withdrawRoute(const Ovnet::IpGenAddr& address, const L3::VrfName& vrf) {
  routes_.erase({vrf, address});
  answerSoon();
}

void ForwardingAgent::setGroup(const Selto::String& name, Umo::NexthopIndex index) {
  // An invalid index is stored and not erased. The next round reads it as unknown and deletes the
  // answer.
  groups_[name] = index;
  answerSoon();
}

void ForwardingAgent::setTunnel(Ovnet::IntfId tunnel, Umo::NexthopIndex hwFecId) {
  // Requests name a FEC and not an interface, so the tunnel is converted to its FecId here.
  tunnels_[FecId::hierarchicalIntfIdToFecId(tunnel)] = hwFecId;
  answerSoon();
}

void ForwardingAgent::setNeighbours(Ovnet::IntfId intf, std::set<Ovnet::IpGenAddr> addresses, const L3::VrfName& vrf) {
  // Replaces the whole earlier set for the interface, along with its VRF.
  neighbours_[intf] = {std::move(addresses), vrf};
  answerSoon();
}

void ForwardingAgent::withdrawNeighbours(Ovnet::IntfId intf) {
  neighbours_.erase(intf);
  answerSoon();
}

// Nexthop sets are searched among the answers, whose keys carry the identifier. Groups are
// answered by name, so the identifier is first turned into a name through the requests. An unset
// identifier matches nothing.
Umo::NexthopIndex ForwardingAgent::follow(Umo::RequestId requestId) const {
  if (!requestId) return {};
  for (const auto& [set, entry] : nexthopStatus->nexthopIndexAndL2AdjKey()) {
    if (set.requestId == requestId) return entry->nexthopIndex();
  }
  for (const auto& [name, request] : nexthopGroupConfig->nexthopGroupSet()) {
    if (request.requestId == requestId) return nexthopGroupStatus->nexthopIndex(name);
  }
  return {};
}

// Looks only at requests, so this can be true while follow() still gives the invalid index.
bool ForwardingAgent::isAsked(Umo::RequestId requestId) const {
  if (!requestId) return false;
  for (const auto& set : nexthopConfig->nexthopRequest()) {
    if (set.requestId == requestId) return true;
  }
  for (const auto& [name, request] : nexthopGroupConfig->nexthopGroupSet()) {
    if (request.requestId == requestId) return true;
  }
  return false;
}

bool ForwardingAgent::hasRequests() const {
  return !nexthopConfig->nexthopRequest().empty() || !nexthopGroupConfig->nexthopGroupRequest().empty() ||
         !nexthopGroupConfig->nexthopGroupSet().empty() || !hwFecIdReq->hwFecIdRequest().empty() ||
         !hwFecIdReq->fecGen().empty() || !discoveryRequest->request(anyVrf)->intfId().empty();
}

void ForwardingAgent::answer() {
  // Emptied before the answers are written, so a set touched from here on is kept for the next
  // round.
  const auto touched = std::exchange(touchedSets_, {});
  for (const auto& set : keysOf(nexthopConfig->nexthopRequest(), nexthopStatus->nexthopIndexAndL2AdjKey())) {
    answerNexthop(set, touched.contains(set));
  }
  for (const auto& name : keysOf(nexthopGroupConfig->nexthopGroupRequest(), nexthopGroupStatus->nexthopIndex())) {
    answerGroup(name);
  }
  for (const FecId fecId : keysOf(hwFecIdReq->hwFecIdRequest(), hwFecIdResp->fecToHwFecId())) answerFec(fecId);
  answerDiscovery();
  // Counted last, so that whoever waits for the counter finds all the answers of the round in
  // place.
  roundsInc();
}

// Addresses without a route are skipped. If the first of three has none and the others have routes
// with indexes 7 and 8, the answer has index 7 and two vias.
void ForwardingAgent::answerNexthop(const Umo::NexthopSet& set, bool isNewRequest) {
  Umo::NexthopIndex index;
  std::set<Umo::NexthopVia> vias;
  for (const auto& address : set.nexthop) {
    const auto route = routes_.find({set.vrfName, address});
    if (route == routes_.end()) continue;
    if (!index) index = {route->second.index};
    vias.insert({address, route->second.intf});
  }
  if (!index || !nexthopConfig->nexthopRequestHas(set)) return void(nexthopStatus->nexthopIndexAndL2AdjKeyDel(set));

  // A request that was removed and written again waits for an answer of its own, even if that is the same.
  auto entry = nexthopStatus->nexthopIndexAndL2AdjKey(set);
  if (!entry || isNewRequest) entry = make<Umo::NexthopIndexAndL2AdjKey>(set);
  // New vias go in before old ones come out, so a change from via A to via B passes through both
  // and never leaves the entry without a via.
  for (const auto& via : vias) entry->viasActiveIs(via);
  for (const auto& via : entry->viasActive()) {
    if (!vias.contains(via)) entry->viasActiveDel(via);
  }
  entry->nexthopIndexIs(index);
  nexthopStatus->nexthopIndexAndL2AdjKeyPut(set, entry);
}

void ForwardingAgent::answerGroup(const Selto::String& name) {
  const Umo::NexthopIndex index = indexIn(groups_, name);
  // Needs both a known index and a standing request. If either is missing, an earlier answer is
  // deleted.
  if (index && nexthopGroupConfig->nexthopGroupRequest(name)) {
    nexthopGroupStatus->nexthopIndexIs(name, index);
  } else {
    nexthopGroupStatus->nexthopIndexDel(name);
  }
}

void ForwardingAgent::answerFec(FecId fecId) {
  const Umo::NexthopIndex hwFecId = hwFecIdOf(fecId);
  if (hwFecId && hwFecIdReq->hwFecIdRequestHas(fecId)) {
    hwFecIdResp->fecToHwFecIdIs({fecId, hwFecId});
  } else {
    hwFecIdResp->fecToHwFecIdDel(fecId);
  }
}

// A FEC without vias is looked up as a tunnel. Otherwise only the first via counts, and a route
// must match both its hop and its interface: the same hop on another interface gives no index. The
// VRF is not compared, so the first match in the map's order, by VRF and then address, is taken.
Umo::NexthopIndex ForwardingAgent::hwFecIdOf(FecId fecId) const {
  const auto vias = hwFecIdReq->fecGen(fecId).via;
  if (vias.empty()) return indexIn(tunnels_, fecId);
  for (const auto& [destination, route] : routes_) {
    if (destination.second == vias.front().hop && route.intf == vias.front().intfId) return {route.index};
  }
  return {};
}

void ForwardingAgent::answerDiscovery() {
  const auto request = discoveryRequest->request(anyVrf);
  const auto response = discoveryResponse->responseIs(anyVrf);
  for (const Ovnet::IntfId intf : keysOf(request->intfId(), response->nexthopSetPerIntf())) {
    // The check for neighbours comes first so that at() cannot throw. An interface that is no
    // longer requested, or has no neighbours set, loses its answer.
    if (request->intfIdHas(intf) && neighbours_.contains(intf)) {
      response->nexthopSetPerIntfIs(intf, neighbours_.at(intf));
    } else {
      response->nexthopSetPerIntfDel(intf);
    }
  }
}

}  // namespace Sim
