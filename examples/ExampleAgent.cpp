// A tour of the library, on the software switch. Sim::Hardware is the part that a platform replaces with its own
// hardware helper, and Sim::Agent shows how to construct and start the service-policy state machine.

#include <filesystem>

#include "platform/runtime/Ringlog.h"
#include "platform/runtime/Toggle.h"
#include "sim/Agent.h"
#include "sim/Hardware.h"

using namespace Sim;

namespace {

void heading(std::string_view text) { fmt::print("\n== {}\n", text); }

// Asks about both interfaces, as the QoS tour binds its policies to the two alike.
void printStatus(const Agent& agent, const char* policy) {
  for (const char* intf : {"Ethernet1", "Ethernet2"}) {
    fmt::print("{} on {}: {}\n", policy, intf, agent.installed(policy, intf));
  }
}

// Looks a packet up in the software switch's tables directly. The policy is printed along with the
// class, since after an overflow the answer may come from the fallback.
void send(Hardware& hardware, Ovnet::IntfId intf, uint16_t port) {
  const Hit hit = hardware.lookUp(intf, {.destination = "10.0.0.5", .dport = port});
  fmt::print("{}, port {}: {}\n", intf, port, hit ? hit.policy + "/" + hit.className : "no match");
}

// Takes one agent through four stages, each building on the state that the last one left. Every
// change is followed by `settle` before the hardware or the status is read, because the writes
// alone do not wait for the programming to finish.
void qualityOfService() {
  // Updating by rule is what lets the third stage move rules instead of adding them all again.
  const auto hardware = Selto::make<Hardware>(Mode{.inPlace = InPlace::byRule});
  // Roomy enough for the first lists, of two rules and a few inline ones, and too small for the
  // twenty of the last stage.
  hardware->capacityIs(12);
  Agent agent(hardware);
  agent.start();

  heading("A QoS policy, with a fallback, on two interfaces");
  const Rule toServers = permit(tcp).to("10.0.0.0/24");
  agent.setAcl("servers", {toServers.toPort(80), toServers.toPort(443)});
  agent.setClassMap("web", {ipv4("servers")});
  // Class order matters: "rest" permits everything, so it must follow "web" to get only what that
  // leaves.
  agent.setPolicy("edge", {{{"web", {count()}}, {"rest", {count(), police()}, {inlineRules({permit()})}}}});
  agent.setPolicy("safe", {{{"all", {police()}, {inlineRules({permit()})}}}});
  agent.apply("Ethernet1", {.primary = "edge", .fallback = "safe"});
  agent.apply("Ethernet2", {.primary = "edge", .fallback = "safe"});
  agent.settle();
  fmt::print("{}", hardware->dump());
  printStatus(agent, "edge");

  heading("Packets are counted");
  send(*hardware, "Ethernet1", 443);
  send(*hardware, "Ethernet2", 80);
  send(*hardware, "Ethernet2", 22);
  // Ports 443 and 80 fall to "web" and port 22 to "rest", so this should print 2 and 1.
  fmt::print("hits: web {}, rest {}\n", agent.classHits("edge", "web"), agent.classHits("edge", "rest"));

  heading("A new rule goes in, and the others move");
  // Drops the calls of the first programming, so that the loop below sees those of the edit alone.
  hardware->calls().clear();
  // The list is given whole. Port 22 goes first, which pushes 80 and 443 from places 0 and 1 to 1
  // and 2.
  agent.setAcl("servers", {toServers.toPort(22), toServers.toPort(80), toServers.toPort(443)});
  agent.settle();
  for (const Call& call : hardware->calls().all()) {
    // Keeps the steps that work on ranges of rules, and leaves out the single `addRule` calls
    // beneath them.
    const bool isStep = call.operation == Operation::tryAddRules || call.operation == Operation::tryMoveRules;
    if (isStep && call.policy == "edge") fmt::print("{}\n", call);
  }
  // The same packet matched "rest" before the edit, and now belongs to "web".
  send(*hardware, "Ethernet2", 22);

  heading("The table overflows, and the fallback carries the traffic");
  Rules tooMany;
  // Ports 8000 to 8019, twenty rules against a capacity of 12.
  for (uint16_t port = 8000; port < 8020; ++port) tooMany.push_back(toServers.toPort(port));
  agent.setAcl("servers", tooMany);
  agent.settle();
  printStatus(agent, "edge");
  printStatus(agent, "safe");
  send(*hardware, "Ethernet1", 8000);
}

void policyBasedRouting() {
  const auto hardware = Selto::make<Hardware>();
  Agent agent(hardware, {.mapType = PolicyMap::MapType::pbr, .resolveNexthops = true});
  agent.start();

  heading("A PBR class waits for its nexthop");
  agent.setRouted("Ethernet3");
  agent.setPolicy("steer", {{{"all", {setNexthop({"192.0.2.9"})}, {inlineRules({permit()})}}}});
  agent.apply("Ethernet3", {.primary = "steer"});
  agent.settle();
  fmt::print("{}", hardware->dump());

  heading("The nexthop resolves");
  // The policy is not touched: a route for the address named in `setNexthop` is the only change
  // between the two dumps.
  agent.forwarding.setRoute("192.0.2.9", {.index = 7});
  agent.settle();
  fmt::print("{}", hardware->dump());
}

}  // namespace

int main() {
  // A real agent keeps the system's folders.
  const std::filesystem::path ownFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // Both folders are set before the first agent is constructed.
  Ringlog::traceFolderIs(ownFolder);
  Vek::toggleFolderIs(ownFolder);

  qualityOfService();
  policyBasedRouting();
}
