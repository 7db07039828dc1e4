#pragma once

#include <map>
#include <set>
#include <vector>

#include "platform/runtime/Timer.h"
#include "platform/schema/HwFec.h"
#include "platform/schema/NexthopDiscovery.h"
#include "platform/schema/NexthopGroup.h"
#include "platform/schema/NexthopResolution.h"

namespace Sim {

/// The agent that knows the routes. It answers the requests in its tables on a later pass of the event loop, again
/// whenever a route changes, and removes the answer to a request that has gone or can no longer be met.
///
///   forwarding.setRoute("10.0.0.1", {7});
///   forwarding.setGroup("uplinks", {8});
class ForwardingAgent : public Vek::Reactor {
 public:
  struct Route {
    uint64_t index = 0;
    Ovnet::IntfId intf = "Ethernet48";
  };

  ForwardingAgent();
  ~ForwardingAgent() override;

  /// A set of addresses gets a via for each that has a route, and the index of the lowest of these. A FEC that its
  /// requester defines gets the index of the route that its first via names.
  void setRoute(const Ovnet::IpGenAddr& address, const Route& route, const L3::VrfName& vrf = L3::defaultVrf());
  void withdrawRoute(const Ovnet::IpGenAddr& address, const L3::VrfName& vrf = L3::defaultVrf());
  /// The invalid index withdraws the group, or the tunnel's hardware FEC.
  void setGroup(const Selto::String& name, Umo::NexthopIndex index);
  void setTunnel(Ovnet::IntfId tunnel, Umo::NexthopIndex hwFecId);
  /// What is to be discovered on the interface.
  void setNeighbours(Ovnet::IntfId intf, std::set<Ovnet::IpGenAddr> addresses,
                     const L3::VrfName& vrf = L3::defaultVrf());
  void withdrawNeighbours(Ovnet::IntfId intf);

  /// The present answer to the request that has this identifier, as a platform that follows identifiers would find it.
  Umo::NexthopIndex follow(Umo::RequestId requestId) const;
  /// Whether a nexthop or group request has this identifier, answered or not.
  bool isAsked(Umo::RequestId requestId) const;
  /// Whether any table holds a request.
  bool hasRequests() const;

  /// Rises after each round of answers.
  SELTO_COUNTER(rounds, Selto::unnumbered, uint32_t);

  const Selto::Ptr<Umo::NexthopConfig> nexthopConfig;
  const Selto::Ptr<Umo::NexthopStatus> nexthopStatus;
  const Selto::Ptr<Umo::NexthopGroupConfig> nexthopGroupConfig;
  const Selto::Ptr<Umo::NexthopGroupStatus> nexthopGroupStatus;
  const Selto::Ptr<Umo::FecIdToHwFecIdRequest> hwFecIdReq;
  const Selto::Ptr<Umo::FecIdToHwFecIdResponse> hwFecIdResp;
  const Selto::Ptr<NexthopDiscovery::AllNexthopDiscoveryRequest> discoveryRequest;
  const Selto::Ptr<NexthopDiscovery::AllNexthopDiscoveryResponse> discoveryResponse;

 private:
  void answerSoon() { timer_.arm(); }
  void answer();
  void answerNexthop(const Umo::NexthopSet& set, bool isNewRequest);
  void answerGroup(const Selto::String& name);
  void answerFec(Krelt::Fib::FecId fecId);
  void answerDiscovery();
  Umo::NexthopIndex hwFecIdOf(Krelt::Fib::FecId fecId) const;

  std::map<std::pair<L3::VrfName, Ovnet::IpGenAddr>, Route> routes_;
  std::map<Selto::String, Umo::NexthopIndex> groups_;
  std::map<Krelt::Fib::FecId, Umo::NexthopIndex> tunnels_;
  std::map<Ovnet::IntfId, NexthopDiscovery::DiscoveredNexthopSet> neighbours_;
  /// Those whose request was written or removed since the last round.
  std::set<Umo::NexthopSet> touchedSets_;

  std::vector<Selto::Watch> watches_;
  Vek::Timer timer_{*this, &ForwardingAgent::answer};
};

}  // namespace Sim
