#pragma once

#include <vector>

#include "platform/runtime/Entity.h"
#include "platform/runtime/SharedMap.h"
#include "platform/schema/Fib.h"
#include "platform/schema/Nexthop.h"

// The shared-memory tables through which the forwarding agent is asked to put a FEC into the hardware, and answers.

namespace Krelt::FibGen {

struct Fec {
  Fib::FecId fecId{};
  std::vector<Umo::NexthopVia> via{};

  SELTO_FIELDS(Fec, fecId, via);
};

}  // namespace Krelt::FibGen

namespace Umo {

struct HwFecIdRequest {
  Krelt::Fib::FecId fecId{};

  SELTO_FIELDS(HwFecIdRequest, fecId);
};

class FecIdToHwFecIdRequest : public Selto::Node {
 public:
  KRELT_MAP(hwFecIdRequest, Selto::unnumbered, Krelt::Fib::FecId, HwFecIdRequest);
  /// The FECs that the requester defines itself. That of a tunnel needs no entry.
  KRELT_MAP(fecGen, Selto::unnumbered, Krelt::Fib::FecId, Krelt::FibGen::Fec);

  void hwFecIdRequestIs(const HwFecIdRequest& request) { hwFecIdRequestIs(request.fecId, request); }
  void fecGenIs(const Krelt::FibGen::Fec& fec) { fecGenIs(fec.fecId, fec); }
};

struct FecToHwFecId {
  Krelt::Fib::FecId fecId{};
  NexthopIndex hwFecId{};

  SELTO_FIELDS(FecToHwFecId, fecId, hwFecId);
};

class FecIdToHwFecIdResponse : public Selto::Node {
 public:
  /// An absent entry reads as the invalid index.
  KRELT_MAP(fecToHwFecId, 258, Krelt::Fib::FecId, FecToHwFecId);

  void fecToHwFecIdIs(const FecToHwFecId& response) { fecToHwFecIdIs(response.fecId, response); }
};

}  // namespace Umo
