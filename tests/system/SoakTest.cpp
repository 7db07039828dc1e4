// A soak test: one agent lives through a long random series of changes, with faults injected all along, and must then
// agree with a plain reading of its configuration and with a fresh agent that was given only the final configuration.
//
// Values come from small sets, so that names, rules and interfaces collide. Each seed gives one run, and a failing run
// prints its seed and its changes. Replay one with SOAK_FIRST=<seed> SOAK_SEEDS=1. Here the seeds are fixed; `make
// soak` starts at a seed drawn from the clock, so that each of its runs explores histories that none has tried before.
//
// The environment chooses the runs: SOAK_FIRST (1) and SOAK_SEEDS (4) the seeds, SOAK_CHANGES (200) the length of each,
// SOAK_SHARD of SOAK_SHARDS the share of the seeds that this process takes, SOAK_MAX_FAILURES (3) the failed runs after
// which it stops, and SOAK_VERBOSE prints the bindings after each change, the hardware calls and the final tables.

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>

#include "tests/system/Run.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

using Soak::Run;
using Soak::Stream;

// Reporting.

uint64_t fromEnvironment(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

struct Running {
  uint64_t seed = 0;
  const Run* soak = nullptr;
};
Running running;

void printRun(FILE* out) {
  if (!running.soak) return;
  fmt::print(out, "\nseed {} failed, after these changes:\n", running.seed);
  for (const std::string& change : running.soak->changes()) fmt::print(out, "  {}\n", change);
  fmt::print(out, "replay with SOAK_FIRST={} SOAK_SEEDS=1\n", running.seed);
  std::fflush(out);
}

/// An assertion or a sanitizer ends the process. It prints the run before it goes.
void printOnDeath() {
  printRun(stderr);
  running.soak = nullptr;
}

int failedParts() {
  const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result.total_part_count(); ++i) failed += result.GetTestPartResult(i).failed();
  return failed;
}

void installDeathReport() {
  static bool installed = false;
  if (std::exchange(installed, true)) return;
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(printOnDeath);
#endif
  std::signal(SIGABRT, [](int signal) {
    printOnDeath();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  });
}

/// Lives through one seed's run, and says whether it ended as it should.
bool runSeed(uint64_t seed, Stream stream, uint64_t changes, Soak::Draws draws = Soak::Draws::latest) {
  const Vek::SteppedClock clock;
  Run soak(seed, stream, draws);
  running = {seed, &soak};
  const int failedBefore = failedParts();
  soak.run(changes);
  const bool passed = failedParts() == failedBefore;
  if (!passed) printRun(stdout);
  running.soak = nullptr;
  return passed;
}

void soakSeeds(Stream stream, std::string_view name) {
  installDeathReport();
  const uint64_t first = fromEnvironment("SOAK_FIRST", 1);
  const uint64_t count = fromEnvironment("SOAK_SEEDS", 4);
  const uint64_t changes = fromEnvironment("SOAK_CHANGES", 200);
  const uint64_t shard = fromEnvironment("SOAK_SHARD", 0);
  const uint64_t shards = std::max<uint64_t>(1, fromEnvironment("SOAK_SHARDS", 1));
  const uint64_t maxFailures = fromEnvironment("SOAK_MAX_FAILURES", 3);

  uint64_t ran = 0;
  uint64_t failedRuns = 0;
  for (uint64_t seed = first; seed < first + count && failedRuns < maxFailures; ++seed) {
    if (seed % shards != shard) continue;
    failedRuns += !runSeed(seed, stream, changes);
    ++ran;
  }
  fmt::print("soak{}: {} runs of {} changes, {} failed\n", name, ran, changes, failedRuns);
}

TEST(Soak, ManyRandomChangesEndAsAFreshAgentWould) { soakSeeds(Stream::qos, ""); }

/// The same changes on policy-based routing, with IPv6 lists and classes, and nexthops that the forwarding agent
/// resolves: a packet's class gives its nexthop.
TEST(Soak, PbrPoliciesEndAsAFreshAgentWould) { soakSeeds(Stream::pbr, " pbr"); }

/// PBR, or tap aggregation, with every kind of forwarding action, while the routes, nexthop groups, tunnels, neighbours
/// and VTEPs that resolve them change: a packet's class gives what forwards it.
TEST(Soak, ForwardingActionsOfEveryKindEndAsAFreshAgentWould) { soakSeeds(Stream::forwarding, " forwarding"); }

/// QoS policies whose classes also match MAC lists, MPLS and field sets, with the MAC lists in tables of their own or
/// in the IP tables, and the actions that the QoS runs leave out. Field sets change and go, and the policies that name
/// them must be programmed again.
TEST(Soak, MatchesOfEveryKindEndAsAFreshAgentWould) { soakSeeds(Stream::matches, " matches"); }

/// Seeds that once failed, so that what they found stays mended. Each is a test of its own, named by its kind and seed,
/// so that they run side by side. Each replays the history that it failed with: one found before a round of draws was
/// added skips those draws, and one found in a longer run runs as long.
struct FoundSeed {
  Stream stream;
  uint64_t seed;
  Soak::Draws draws = Soak::Draws::asFound;
  uint64_t changes = 200;
};
const std::vector<FoundSeed> foundSeeds = {
    {Stream::qos, 2044277},
    {Stream::matches, 2026532},
    {Stream::matches, 2038310},
    {Stream::matches, 2060921},
    {Stream::matches, 2068615},
    {Stream::matches, 2073929},
    {Stream::matches, 2075685},
    {Stream::forwarding, 1008148},
    {Stream::forwarding, 1033517},
    {Stream::forwarding, 2021685},
    {Stream::forwarding, 2056576},
    {Stream::forwarding, 2081537},
    // Found on fresh starts while the ones above were mended, and mended with them.
    {Stream::qos, 516643149810},
    {Stream::qos, 518413628387},
    {Stream::pbr, 519213359773},
    {Stream::forwarding, 518933201170},
    {Stream::forwarding, 518933211085},
    {Stream::matches, 516643148228},
    {Stream::matches, 517153271903},
    {Stream::matches, 517228114921},
    {Stream::pbr, 519583400000},
    {Stream::pbr, 519583945329},
    // A removal named the VRF that an interface had left, where a programming had bound it in the new one already.
    {Stream::pbr, 517359060496},
    {Stream::pbr, 517359060564},
    {Stream::pbr, 517359060752},
    // With MAC rules in the IP tables, one table's failed programming lost the record of those in the other.
    {Stream::matches, 519583233673},
    {Stream::matches, 519583236438},
    {Stream::matches, 519583516867},
    // The same, seen through the rule entries once counters were read, and through a class-wide action.
    {Stream::matches, 526194084499},
    {Stream::matches, 527055189850},
    // An interface's addition was taken as covered by a programming that its policy's later rewrite, applied nowhere,
    // had outdated.
    {Stream::matches, 525551920876},
    // The soak replaced an interface's IP status in a VRF without turning routing on there, as the fresh agent's
    // routing of the interface did: with layer-2 interfaces refused, only the fresh agent bound it.
    {Stream::qos, 179854333209},
    {Stream::qos, 179854333421},
    {Stream::qos, 179854333999},
    {Stream::qos, 179854334310},
    {Stream::qos, 179854334450},
    {Stream::qos, 179854335636},
    {Stream::qos, 179854335714},
    {Stream::qos, 179854335748},
    {Stream::qos, 179854341872},
    {Stream::qos, 179854344267},
    {Stream::qos, 179854347295},
    {Stream::pbr, 179854332715},
    {Stream::pbr, 179854332771},
    {Stream::pbr, 179854333448},
    {Stream::pbr, 179854336077},
    {Stream::pbr, 179854343684},
    {Stream::pbr, 179854343803},
    {Stream::pbr, 179854344018},
    {Stream::pbr, 179854344626},
    {Stream::pbr, 179854346705},
    {Stream::matches, 179854334728},
    {Stream::matches, 179854337077},
    {Stream::matches, 179854340102},
    {Stream::matches, 179854342051},
    {Stream::matches, 179854342759},
    {Stream::matches, 179854342820},
    {Stream::matches, 179854344135},
    {Stream::matches, 179854344256},
    {Stream::matches, 179854344682},
    {Stream::matches, 179854345926},
    {Stream::matches, 179854347305},
    // Once fallbacks were compared where no review was open: a fallback stayed bound for good beside a primary whose
    // classes matched nothing, and one never came in where its primary went before the primary's machine was made.
    {Stream::qos, 179854387946},
    {Stream::qos, 179854510253},
    // The comparison of failed statuses left out too few of the failures that faults injected once had left: a failed
    // batch fails every request that it carries, also one that only created and deleted an option without rules ...
    {Stream::forwarding, 179854366916},
    {Stream::pbr, 179854366862},
    {Stream::forwarding, 179854366814},
    {Stream::qos, 179854367259},
    {Stream::pbr, 179854366771},
    {Stream::pbr, 179854366831},
    // ... but not one that failed on its own, which keeps its error ...
    {Stream::qos, 179854367043},
    // ... and a failed batch commit fails the batch that carries it ...
    {Stream::forwarding, 179854385436},
    {Stream::qos, 179854385677},
    {Stream::pbr, 179854387617},
    {Stream::pbr, 179854387661},
    {Stream::pbr, 179854386974},
    {Stream::matches, 179854386814},
    {Stream::qos, 179854387187},
    {Stream::qos, 179854387511},
    {Stream::forwarding, 179854386711},
    {Stream::matches, 179854385651},
    {Stream::matches, 179854385895},
    // ... an interface's change joins the batch though its table's programming failed before it, as does a later
    // programming of that table, while one that timed out keeps its time-out ...
    {Stream::pbr, 179854399996},
    {Stream::matches, 179854396794},
    {Stream::pbr, 179854399491},
    {Stream::forwarding, 179854398847},
    // ... and a rule that fails in its range form and is added again in the data-and-mask form fails nothing.
    {Stream::matches, 179854438472},
    {Stream::qos, 179854434453},
    {Stream::pbr, 179854439190},
    {Stream::matches, 179854433718},
    {Stream::matches, 179854435642},
    {Stream::qos, 179854438115},
    // An interface whose primary was also its fallback kept the policy for the family that still routed, and let go
    // of the other's queued request too early: once neither routed, that request bound it after the agent had let go.
    {Stream::qos, 179859845909},
    {Stream::qos, 179859850706},
    {Stream::qos, 179859915842},
    // The soak took a port-channel's status for a member that the hardware lacked, where each member is bound.
    {Stream::qos, 179863934092},
    {Stream::qos, 179863935345},
    // Once port-channels were bound member by member: a programming between two members' requests of a move bound
    // every member in the new VRF, so the removal of one that was still in the old one named the wrong VRF.
    {Stream::pbr, 179854336569},
    {Stream::pbr, 179854562251},
    {Stream::pbr, 179854641581},
    {Stream::pbr, 179854647523},
    {Stream::pbr, 179854653784},
    {Stream::pbr, 179854818073},
    {Stream::pbr, 179854828587},
    // The removal of a primary, configured again before the removal was carried out, ended the fallback review that
    // it had opened, and left the interfaces to the new primary, which the hardware refused for its deny rules.
    {Stream::qos, 179875254851},
    // A change of an interface's own state (its address, VRF or routing) ended the review of its fallback, which stood
    // in for a primary whose rewrite had failed, and left the interface with nothing.
    {Stream::qos, 179875252436},
    {Stream::forwarding, 179875252525},
    {Stream::matches, 179875252876},
    {Stream::matches, 179875253989},
    {Stream::matches, 179875254790},
    {Stream::forwarding, 179875255414},
    {Stream::pbr, 179875256082},
    // The soak asked a primary that had failed to have the fallback stand in as a fresh agent's does, where no review
    // had called the fallback in: a primary newly bound, a fallback newly configured, a rewrite that calls in no
    // fallback, or a success of another family that ended the review.
    {Stream::forwarding, 179875252775},
    {Stream::pbr, 179875252876},
    {Stream::matches, 179875253850},
    {Stream::pbr, 179875253867},
    {Stream::forwarding, 179875253923},
    {Stream::pbr, 179875254315},
    {Stream::forwarding, 179875255287},
    {Stream::matches, 179875255340},
    {Stream::pbr, 179875255598},
    {Stream::forwarding, 179875255905},
    {Stream::forwarding, 179875256133},
    // Once failed statuses were compared: a programming that could not create, recreate or begin to update its policy
    // kept that call's error, where the soak took the error of the delete that cleared up after it ...
    {Stream::qos, 179875253215},
    {Stream::qos, 179875255170},
    {Stream::qos, 179875255824},
    {Stream::pbr, 179875255536},
    {Stream::forwarding, 179875255942},
    {Stream::forwarding, 179875256014},
    {Stream::matches, 179875254134},
    {Stream::matches, 179875254141},
    // ... nor that of the delete by which a programming clears what its last one left, which the create replaces ...
    {Stream::qos, 320000030292},
    {Stream::forwarding, 320000033869},
    {Stream::matches, 320000030526},
    // ... a failed batch that moves an interface left the failure of its addition, and none of its removal ...
    {Stream::pbr, 320000033730},
    // ... and a port-channel kept the failure of a member whose binding had failed, where the soak let another
    // member's success clear it.
    {Stream::qos, 179875255402},
    {Stream::qos, 179875255675},
    {Stream::forwarding, 179875253227},
    // Of the primaries refused for their deny rules, the fallback stood in in the fresh agent only, or until a change
    // of the interface's own state ended its review.
    {Stream::qos, 179875252615},
    {Stream::qos, 179875253036},
    {Stream::qos, 179875253324},
    {Stream::qos, 179875253441},
    {Stream::qos, 179875254134},
    {Stream::qos, 179875255278},
    {Stream::qos, 179875256346},
    {Stream::pbr, 179875253710},
    {Stream::pbr, 179875254582},
    {Stream::pbr, 179875255972},
    {Stream::forwarding, 179875252542},
    {Stream::forwarding, 179875255064},
    {Stream::forwarding, 179875255639},
    {Stream::forwarding, 179875255772},
    {Stream::forwarding, 179875256058},
    {Stream::matches, 179875255231},
    {Stream::matches, 179875255848},
    {Stream::matches, 179875256228},
    // Once a fallback had to stand in under review where its primary failed: one made anew, by a restart too, or
    // configured while the review was open beside a primary that existed is not bound until the review is raised again.
    {Stream::qos, 350000000105},
    {Stream::qos, 350000000361},
    {Stream::qos, 350000001209},
    // Once a rule's nexthop group had to be the configured one or none: without tap aggregation, a group action that
    // went left the rules forwarding to its group.
    {Stream::forwarding, 350000001321},
    // Once a fallback was compared where its primary does not exist: one made anew under a review beside a primary
    // that existed was not bound when that primary was renamed to one that does not exist.
    {Stream::qos, 350000116237},
    // The soak took for a stand-in that a change of the interface's own state ended one that a success of its primary
    // in another family ended, of a request queued before the change or set off by that of another interface, one
    // beside a fallback configured since, and one whose interface was not eligible for a while.
    {Stream::matches, 371000009146},
    {Stream::pbr, 179875253470},
    {Stream::pbr, 310000022189},
    {Stream::pbr, 310000028872},
    {Stream::qos, 310000034641},
    {Stream::pbr, 380000005323},
    // The soak counted a review that bound no fallback, or a fallback configured since, as a stand-in that a change of
    // the interface's own state had ended.
    {Stream::qos, 373000005002},
    {Stream::qos, 373000082946},
    {Stream::pbr, 373000026051},
    {Stream::pbr, 373000076941},
    {Stream::pbr, 373000095412},
    {Stream::forwarding, 373000008946},
    {Stream::forwarding, 373000042672},
    {Stream::forwarding, 373000046181},
    {Stream::forwarding, 373000058900},
    {Stream::forwarding, 373000097271},
    // Once a fallback deleted and configured again under review beside a primary that existed was taken for the one it
    // replaced, where the new state machine took the old one's address, and so had to be bound.
    {Stream::qos, 373000020266},
    {Stream::qos, 373000024680},
    {Stream::qos, 373000036380},
    {Stream::qos, 373000091948},
    {Stream::pbr, 373000092046},
    {Stream::qos, 390000000404},
    {Stream::qos, 390000008330},
    {Stream::qos, 390000012701},
    {Stream::qos, 390000015129},
    {Stream::matches, 390000014778},
    {Stream::matches, 410000018833},
    // A fallback configured under a review that bound none, beside a primary deleted before its machine was made, was
    // never called in.
    {Stream::qos, 373000050432},
    // Without tap aggregation, a nexthop-group action whose group changed left the rules forwarding to the old group.
    {Stream::forwarding, 373000029870},
    // A fallback standing in for its primary was not bound on an option, or on a member that joined, where the primary
    // had been programmed after the fallback's request without a table for that option.
    {Stream::pbr, 373000054183},
    {Stream::pbr, 373000061573},
    {Stream::pbr, 373000063239},
    {Stream::pbr, 373000093742},
    {Stream::pbr, 410000001267},
    {Stream::pbr, 410000018159},
    {Stream::forwarding, 373000055760},
    {Stream::forwarding, 179875996624},
    {Stream::forwarding, 179875999759},
    {Stream::forwarding, 179876070197},
    {Stream::matches, 179875995033},
    {Stream::matches, 179875999499},
    // A fallback whose request the primary's programming overtook never came where the hardware then refused that
    // programming, in its batch or its run's commit.
    {Stream::qos, 182856173288},
    {Stream::pbr, 182856097467},
    {Stream::pbr, 373000050229},
    {Stream::forwarding, 182856186275},
    {Stream::forwarding, 373000090487},
    {Stream::forwarding, 373000090942},
    {Stream::matches, 350000000463},
    {Stream::matches, 373000005496},
    {Stream::matches, 373000044112},
    // The soak took a failed in-place step's error from a rule inside it that had gone in as data and mask.
    {Stream::pbr, 400000013139},
    // A fallback made the primary while its move to a new VRF waited, with stashes per request, was never bound there.
    {Stream::pbr, 182856186286},
    // A fallback's install was dropped as overtaken by a deleted primary that its machine programmed before it went.
    {Stream::pbr, 373000087201},
    // An interface that was its own fallback moved while its addition waited in the queue: asked again in the new VRF,
    // it was never taken out of the old one, where that addition then bound it.
    {Stream::pbr, 810000005310},
    // An aggregation action that left a class whose action sets kept its group left the rules aggregating to it.
    {Stream::forwarding, 850000010972},
    // With the helper's other capabilities drawn: a rule that names ACK or RST and established asked for both flags.
    {Stream::qos, 600000000006, Soak::Draws::capabilities},
    {Stream::forwarding, 600000000161, Soak::Draws::capabilities},
    {Stream::pbr, 600000000045, Soak::Draws::capabilities},
    // A port-channel, or a subinterface, that a reprogramming removal took out kept its status.
    {Stream::qos, 600000000216, Soak::Draws::capabilities},
    {Stream::pbr, 600000000064, Soak::Draws::capabilities},
    {Stream::pbr, 600000000161, Soak::Draws::capabilities},
    // The soak's switch lost a binding that a later batch's commit named where an earlier batch that bound it failed.
    {Stream::pbr, 610000000780, Soak::Draws::capabilities},
    {Stream::pbr, 610000001141, Soak::Draws::capabilities},
    // The soak read no forwarding where an interface in no VRF meets the default VRF's action.
    {Stream::pbr, 600000000026, Soak::Draws::capabilities},
    // The soak compared the class states of a policy whose interfaces it leaves out.
    {Stream::qos, 610000000118, Soak::Draws::capabilities},
    {Stream::qos, 610000001569, Soak::Draws::capabilities},
    {Stream::qos, 610000001947, Soak::Draws::capabilities},
    // Two policies that were each other's fallback called each other in for as long as the hardware refused both.
    {Stream::pbr, 610000000134, Soak::Draws::capabilities},
    {Stream::matches, 610000001007, Soak::Draws::capabilities},
    {Stream::matches, 610000001008, Soak::Draws::capabilities},
    // The soak compared the "no action" that a VRF's forwarding leaves its class as the VRF leaves the policy's map,
    // where an interface bound by configuration keeps the table in that VRF.
    {Stream::pbr, 1911000001024, Soak::Draws::capabilities},
    {Stream::pbr, 1911000000721, Soak::Draws::capabilities},
    {Stream::pbr, 1911000001946, Soak::Draws::capabilities},
    {Stream::pbr, 1911000002299, Soak::Draws::capabilities},
    {Stream::pbr, 1911000000724, Soak::Draws::capabilities},
    {Stream::pbr, 1911000001828, Soak::Draws::capabilities},
    {Stream::pbr, 1911000002620, Soak::Draws::capabilities},
    {Stream::pbr, 1911000001709, Soak::Draws::capabilities},
    {Stream::pbr, 1911000000750, Soak::Draws::capabilities},
    {Stream::pbr, 1911000002358, Soak::Draws::capabilities},
    {Stream::pbr, 1911000001576, Soak::Draws::capabilities},
    {Stream::pbr, 1911000000106, Soak::Draws::capabilities},
    {Stream::pbr, 1911000001851, Soak::Draws::capabilities},
    {Stream::pbr, 870000001302, Soak::Draws::capabilities},
    {Stream::pbr, 870000003546, Soak::Draws::capabilities},
    {Stream::pbr, 890000000288, Soak::Draws::capabilities},
    {Stream::pbr, 890000000512, Soak::Draws::capabilities},
    // The soak compared the nexthop that the rules of a policy in no VRF keep after a change that asked for no rewrite.
    {Stream::pbr, 1915000010492, Soak::Draws::capabilities},
    // A removal that waited while its policy was made again reprogrammed the successor, whose table then went with its
    // predecessor's deletion: "failed: no such policy" once the faults were healed.
    {Stream::qos, 1911000000534, Soak::Draws::capabilities},
    {Stream::matches, 1911000001853, Soak::Draws::capabilities},
    {Stream::forwarding, 1935000000459, Soak::Draws::capabilities},
    // A refused update of an MPLS class's action, where the helper updates no list's actions, was never programmed
    // again: the MPLS table kept the action that the class had lost.
    {Stream::matches, 610000000911, Soak::Draws::capabilities},
    // The soak's switch kept a binding that a removal let go when its reprogramming was refused before the commit, and
    // did not count it as one that the agent has forgotten: once the faults were healed, the soak took it for one that
    // nothing had asked for ...
    {Stream::qos, 1911000000160, Soak::Draws::capabilities},
    {Stream::forwarding, 1911000001856, Soak::Draws::capabilities},
    {Stream::forwarding, 610000001015, Soak::Draws::capabilities},
    {Stream::forwarding, 600000000041, Soak::Draws::capabilities},
    {Stream::qos, 1911000002177, Soak::Draws::capabilities},
    {Stream::pbr, 1911000002790, Soak::Draws::capabilities},
    {Stream::pbr, 890000000602, Soak::Draws::capabilities},
    {Stream::forwarding, 1911000000517, Soak::Draws::capabilities},
    {Stream::matches, 1911000001352, Soak::Draws::capabilities},
    {Stream::matches, 1911000001692, Soak::Draws::capabilities},
    {Stream::qos, 1925000003698, Soak::Draws::capabilities},
    {Stream::pbr, 1925000004707, Soak::Draws::capabilities},
    {Stream::pbr, 1925000008707, Soak::Draws::capabilities},
    {Stream::forwarding, 1925000000865, Soak::Draws::capabilities},
    {Stream::forwarding, 1925000006656, Soak::Draws::capabilities},
    {Stream::matches, 1925000007835, Soak::Draws::capabilities},
    // ... and, while the faults stood, took the packets that met such a binding for a breach.
    {Stream::qos, 1925000005307, Soak::Draws::capabilities},
    {Stream::qos, 1925000005676, Soak::Draws::capabilities},
    {Stream::qos, 1925000008036, Soak::Draws::capabilities},
    {Stream::pbr, 1925000000559, Soak::Draws::capabilities},
    {Stream::pbr, 1925000002725, Soak::Draws::capabilities},
    {Stream::forwarding, 1925000006268, Soak::Draws::capabilities},
    {Stream::forwarding, 1925000007604, Soak::Draws::capabilities},
    {Stream::matches, 1925000008533, Soak::Draws::capabilities},
    // A stand-in stayed behind the primary's first table, which its commit had bound over it, where a later programming
    // of the primary was refused at once while the first still awaited its answer.
    {Stream::forwarding, 1911000001548, Soak::Draws::capabilities},
    {Stream::matches, 890000000636, Soak::Draws::capabilities},
    // The soak read a resolved VTEP for a redirect to VXLAN in a policy applied in no VRF.
    {Stream::forwarding, 1911000001968, Soak::Draws::capabilities},
    {Stream::forwarding, 1945000002894, Soak::Draws::capabilities},
    // The soak took a table that the engine refuses for its rules, with no call refused, for one programmed.
    {Stream::pbr, 1974000000385, Soak::Draws::promise},
    {Stream::pbr, 1974000000950, Soak::Draws::promise},
    {Stream::pbr, 1974000001098, Soak::Draws::promise},
    {Stream::forwarding, 1974000001181, Soak::Draws::promise},
    {Stream::forwarding, 1974000000888, Soak::Draws::promise},
    // The switch kept a binding that a refused reprogramming for its removal left, without counting it forgotten.
    {Stream::pbr, 1974000000248, Soak::Draws::promise},
    {Stream::forwarding, 1974000000461, Soak::Draws::promise},
    // The soak took a refused delete, and an interface's create and delete of an empty option, for a success.
    {Stream::pbr, 1974000001692, Soak::Draws::promise},
    // A policy's request for a table that it left empty ended the review while another table's rewrite was refused.
    {Stream::pbr, 1974000000266, Soak::Draws::promise},
    // The soak took a refused batch for every batch then open, where the batches are answered one at a time.
    {Stream::pbr, 1974000001296, Soak::Draws::promise},
    // The soak's switch left a table that recreatePolicy made again behind the tables bound since, so that a fallback
    // bound again by its rewrite stayed behind the primary's table that a refused batch had bound over it.
    {Stream::pbr, 1987000001466, Soak::Draws::promise},
    {Stream::matches, 1987000001201, Soak::Draws::promise},
    {Stream::qos, 1987000001795, Soak::Draws::promise},
    {Stream::qos, 1987000001734, Soak::Draws::promise},
    // A refused batch left the option's programming unmarked while its request awaited other batches: the next
    // programming updated in place from rules that the hardware never took.
    {Stream::pbr, 1987000001859, Soak::Draws::promise},
    // The switch made one rule of the engine's rules that share a key, and so compared its lists the other way.
    {Stream::matches, 1987000000826, Soak::Draws::promise},
    // The soak compared the class states of a fallback that stands in, which a fresh agent need not have bound.
    {Stream::pbr, 1987000001156, Soak::Draws::promise},
    {Stream::forwarding, 1987000000046, Soak::Draws::promise},
    // The soak took a batch's refusal for that of a later programming of the same table, which a later commit carried.
    {Stream::qos, 2110000003660, Soak::Draws::promise},
    // Where interface changes reprogram the policy, the switch kept a fallback bound again by an update in place behind
    // the primary's table that a refused batch had bound over it.
    {Stream::qos, 2110000004124, Soak::Draws::promise},
    // The soak missed that the fallback's own last programming had failed for a rule that the switch cannot take, since
    // its list changed after.
    {Stream::qos, 2110000000897, Soak::Draws::promise},
    // A review that began before its fallback was made bound nothing, and the primary's refusal left it so.
    {Stream::qos, 2110000005251, Soak::Draws::promise},
    // Requests that an earlier programming served echoed its success for one table after another table's refusal.
    {Stream::pbr, 2110000005016, Soak::Draws::promise},
    // The soak took a deletion that its batch refused for a success, and a refusal of a programming that deleted the
    // table bound the fallbacks under review again.
    {Stream::matches, 2110000004750, Soak::Draws::promise},
    // A refusal at its begin found the fallback standing in and kept nothing of it, so an earlier success of another
    // table that ended after it closed the review; nor did it bind the fallback again in front of that table.
    {Stream::pbr, 2110000000995, Soak::Draws::promise},
    // The soak missed that the fallback's last programming had failed for a rule that the switch cannot take, since its
    // list changed after without programming it again.
    {Stream::matches, 2110000004361, Soak::Draws::promise},
    // The soak took a fallback made in the change during whose calls a queued request's refusal came for one made
    // before it.
    {Stream::qos, 2110000004645, Soak::Draws::promise},
    // A success of another table, made to bind the primary as a fallback elsewhere, put its table in front of the
    // fallback that a later refusal kept in.
    {Stream::forwarding, 2133000000071, Soak::Draws::promise},
    // A fallback that a programming overtook stayed unbound where a later programming of the table was refused at once.
    {Stream::matches, 2110000003798, Soak::Draws::promise},
    {Stream::matches, 2110000000771, Soak::Draws::promise},
    {Stream::qos, 2110000002923, Soak::Draws::promise},
    // A failed table named the refusal of its last programming's class order, which a new order alone does not redo.
    {Stream::forwarding, 2110000003453, Soak::Draws::promise},
    // A failed addition was failed again by an earlier programming's late success, over a later one that bound it.
    {Stream::qos, 2110000005731, Soak::Draws::promise},
    // The soak took a fallback refused by the same batch answer as its primary, but finished first, for one that stood.
    {Stream::forwarding, 2110000002928, Soak::Draws::promise},
    // A refusal that found the fallback standing in did not hold its review against an earlier table's late success,
    // nor did that success bind the fallback again in front of the table that it had recreated.
    {Stream::matches, 2110000005057, Soak::Draws::promise},
    {Stream::forwarding, 2110000001522, Soak::Draws::promise},
    // Nor did the late success of a table made first, which its creation bound in front of the fallback.
    {Stream::pbr, 2110000001362, Soak::Draws::promise},
    {Stream::pbr, 2110000003672, Soak::Draws::promise},
    // The software switch took a binding made again in a later batch for one forgotten where its removal's batch
    // failed, and cleared it up.
    {Stream::matches, 2110000003978, Soak::Draws::promise},
    {Stream::matches, 2110000004423, Soak::Draws::promise},
    // A refused batch commit, whose batch was answered only after the next programming, left that one to update in
    // place from the refused rules.
    {Stream::pbr, 2110000005594, Soak::Draws::promise},
    // An earlier programming's late refusal wrote its failure over the outcome of a later one that had ended first.
    {Stream::qos, 2120000005818, Soak::Draws::promise},
    {Stream::qos, 2134000000118, Soak::Draws::promise},
    {Stream::pbr, 2120000000771, Soak::Draws::promise},
    // Where the operations are asynchronous, the soak took a batch's refusal for that of every call since the answer
    // before, not of those that joined the batch.
    {Stream::pbr, 2120000002976, Soak::Draws::promise},
    {Stream::matches, 2120000005188, Soak::Draws::promise},
    // The soak took a failed batch commit for a refusal of the batches that an earlier commit had carried, where
    // batches are answered one at a time.
    {Stream::qos, 2120000001527, Soak::Draws::promise},
    // A failed primary's binding that followed its interface into another VRF was made after the fallback's, which
    // stood in there already, and took its packets.
    {Stream::pbr, 2120000003712, Soak::Draws::promise},
    // A fallback's addition carried out after its review had closed was refused, and called in the fallback of its own
    // interfaces, whose addition, carried out after its review had closed in turn, called in the first, for good.
    {Stream::forwarding, 2120000005175, Soak::Draws::promise},
    // The soak kept a fallback's status where only the fresh agent had it stand in beside a primary with a table that
    // holds a rule the switch cannot take, though the order of its tables' outcomes decides.
    {Stream::pbr, 2210000001059, Soak::Draws::promise},
    {Stream::forwarding, 2210000004796, Soak::Draws::promise},
    {Stream::forwarding, 2210000001494, Soak::Draws::promise},
    {Stream::forwarding, 2210000004310, Soak::Draws::promise},
    // A redirect to VXLAN kept the VTEP that its last VRF had resolved, once no VRF of the policy followed it.
    {Stream::forwarding, 2210000001523, Soak::Draws::promise},
    {Stream::forwarding, 2210000000159, Soak::Draws::promise},
    // A refusal of a table's first programming kept the fallback in, and an earlier success of another table, answered
    // after it, ended no review.
    {Stream::pbr, 2210000004917, Soak::Draws::promise},
    {Stream::forwarding, 2210000004125, Soak::Draws::promise},
    {Stream::forwarding, 2210000003727, Soak::Draws::promise},
    {Stream::matches, 2210000004920, Soak::Draws::promise},
    {Stream::matches, 2210000002395, Soak::Draws::promise},
    {Stream::pbr, 2210000003136, Soak::Draws::promise},
    {Stream::forwarding, 2210000001215, Soak::Draws::promise},
    // The soak took a primary's refusal in a call of its own, which comes at once, for one that came with its batch's
    // answer, and counted a success of the fallback between the two as the fallback's last programming before it.
    {Stream::forwarding, 2210000000627, Soak::Draws::promise},
    {Stream::pbr, 2210000002113, Soak::Draws::promise},
    {Stream::matches, 2210000003180, Soak::Draws::promise},
    {Stream::matches, 2210000002967, Soak::Draws::promise},
    {Stream::qos, 2320000003040, Soak::Draws::promise},
    {Stream::matches, 2320000001003, Soak::Draws::promise},
    {Stream::pbr, 2320000000404, Soak::Draws::promise},
    {Stream::qos, 2380000000084, Soak::Draws::promise},
    {Stream::pbr, 2380000000147, Soak::Draws::promise},
    {Stream::forwarding, 2380000001713, Soak::Draws::promise},
    // The soak missed that a fallback's commit whose answer never came was refused when it timed out, and owed the
    // fallback a stand-in where its own last programming had failed.
    {Stream::forwarding, 2210000004463, Soak::Draws::promise},
    {Stream::pbr, 2210000004425, Soak::Draws::promise},
    {Stream::forwarding, 2210000002889, Soak::Draws::promise},
    {Stream::forwarding, 2210000004598, Soak::Draws::promise},
    {Stream::pbr, 2210000004468, Soak::Draws::promise},
    // With batch commits, the software switch kept a binding that a refused commit dropped, with no batch commit after,
    // without marking it forgotten, so it was not cleared up.
    {Stream::matches, 2210000000516, Soak::Draws::promise},
    // The soak took the table that a refused programming cleared for one that the interface had met, where the table
    // seen bound there had been deleted before, and the cleared one, made after it, was bound nowhere.
    {Stream::forwarding, 2210000002927, Soak::Draws::promise},
    // A fallback that became the primary again while its addition as the fallback waited behind its removal as the
    // primary asked for nothing more, and that addition was dropped as the fallback's, taken off the interface.
    {Stream::pbr, 2210000004985, Soak::Draws::promise},
    {Stream::forwarding, 2350000000051, Soak::Draws::promise},
    {Stream::qos, 2320000004829, Soak::Draws::promise},
    {Stream::pbr, 2400000002636, Soak::Draws::promise},
    // Where two policies are each other's fallback and interface changes reprogram them, the soak owed the fallback the
    // front, which the primary's commit for the other interface takes with its working table, and no order can keep.
    {Stream::forwarding, 2210000002030, Soak::Draws::promise},
    {Stream::forwarding, 2210000004402, Soak::Draws::promise},
    {Stream::forwarding, 2340000000228, Soak::Draws::promise},
    {Stream::pbr, 2210000000895, Soak::Draws::promise},
    {Stream::pbr, 2210000004194, Soak::Draws::promise},
    {Stream::pbr, 2320000003835, Soak::Draws::promise},
    // Two policies each other's fallback: each refused unbinding of one, an update in place for an interface change
    // that kept its table, called the other in on its own interfaces, whose success closed its reviews, for good.
    {Stream::matches, 2150000000145, Soak::Draws::promise},
    // A refused programming for an interface's addition kept no fallback in there, though an earlier programming of
    // the same addition had bound the interface to the table that it replaced.
    {Stream::matches, 2320000005188, Soak::Draws::promise},
    // The soak took a refused create, which left the option as it found it, for a refusal of the table that the
    // interface met, where the hardware still bound a table whose delete it had refused before.
    {Stream::forwarding, 2400000002980, Soak::Draws::promise},
    // Where the operations are asynchronous and batches are answered one at a time, the soak read a batch's refusal,
    // for the promise, as that of the calls since the answer before, and missed a refused programming that joined it.
    {Stream::pbr, 2400000002149, Soak::Draws::promise},
    // A refusal that ended with its update type's later batch, after a later programming of the same table had
    // succeeded and closed the review, called the fallback in again for good.
    {Stream::forwarding, 2420000001917, Soak::Draws::promise},
    // A fallback's installation that a programming of the primary overtook was forgotten once that programming had
    // succeeded, so that a later refusal of the table, with the review still open, left the interface without it.
    {Stream::pbr, 2420000000404, Soak::Draws::promise},
    // A refused programming for a port-channel whose fallback is its own primary was taken for one that binds the
    // policy as a fallback, so it bound no fallback again where the same run's new table of the policy stood in front.
    {Stream::qos, 2490000000383, Soak::Draws::promise},
    // The check took a table that it had seen bound on an interface, before the change that bound another primary
    // there, for one that the interface met, and asked for a fallback where the new primary's addition was refused.
    {Stream::pbr, 2490000000324, Soak::Draws::promise},
    {Stream::pbr, 2560000001467, Soak::Draws::promise},
    // The check held a refusal of one table against the primary after a later success had closed the review, once an
    // update in place of another table, which took no table away, was refused.
    {Stream::pbr, 2490000001053, Soak::Draws::promise},
    {Stream::pbr, 2490000001109, Soak::Draws::promise},
    {Stream::forwarding, 2560000001686, Soak::Draws::promise},
    {Stream::pbr, 2560000000823, Soak::Draws::promise},
    // Where an earlier programming's batch ended, a refused addition's outcome gave a status to an interface that the
    // hardware had lost.
    {Stream::qos, 2610000004134, Soak::Draws::promise},
    // A programming made to bind a primary under review as another interface's fallback, refused after its commit,
    // left its table in front of the fallback that stood in for it: it bound no fallback again.
    {Stream::qos, 2350000000098, Soak::Draws::promise},
    {Stream::qos, 2520000007249, Soak::Draws::promise},
    // Three policies, each the fallback of the next: each such refusal binds the fallback again once for each review.
    {Stream::qos, 2460000003147, Soak::Draws::promise},
    {Stream::pbr, 2460000000069, Soak::Draws::promise},
    {Stream::forwarding, 2460000002564, Soak::Draws::promise},
    // The late success of a programming made before an interface's own binding, which a refused commit dropped, wrote
    // that interface installed.
    {Stream::pbr, 2340000000056, Soak::Draws::promise},
    {Stream::qos, 2520000002547, Soak::Draws::promise},
    // Where batches are answered one at a time, the check took the first answer after a fallback's programming for its
    // own, and missed that the batch which carried it was refused, so that the fallback's last programming had failed.
    {Stream::forwarding, 2520000005586, Soak::Draws::promise},
    // The check held a refused rewrite of one table against the primary after a success of another, between two
    // checks, had closed the review, once a later update in place, which took no table away, was refused.
    {Stream::pbr, 2610000012665, Soak::Draws::promise},
    // The check took the binding that a refused programming for the interface's own addition had made, at a commit that
    // the batch's answer then refused, for a table that the interface had met before, and asked for its fallback.
    {Stream::matches, 2610000009318, Soak::Draws::promise},
    // A fallback taken off where a review closed, refused after its commit, left its table in front of the fallback
    // that stood in on its own interface: the limit on bindings made as a fallback must not count the taking off.
    {Stream::pbr, 2660000000652, Soak::Draws::promise},
    // The late success of a programming carried out before an interface's own binding, which the hardware refused,
    // wrote that interface installed where a rewrite merged into its request had made that request the later of the
    // two.
    {Stream::pbr, 2730000005012, Soak::Draws::promise},
    {Stream::pbr, 2730000006554, Soak::Draws::promise},
    {Stream::pbr, 2730000007556, Soak::Draws::promise},
    {Stream::pbr, 2730000002901, Soak::Draws::promise},
    {Stream::pbr, 2730000004138, Soak::Draws::promise},
    {Stream::pbr, 2730000008559, Soak::Draws::promise},
    // A binding as a fallback that the configuration asked late in a review, whose commit put its table in front of the
    // fallback standing in for it, bound none again: an earlier refusal had spent the review's limit on its success.
    {Stream::pbr, 2730000004495, Soak::Draws::promise},
    {Stream::pbr, 2730000005951, Soak::Draws::promise},
    // An interface's addition, waiting while it left and came back, was taken as covered by a programming that its
    // policy's later change, ignored where the policy was applied nowhere and held no table, had outdated.
    {Stream::pbr, 2700000013232, Soak::Draws::promise},
    // A refused binding kept its status only against programmings requested before it, and a request that the queue
    // had merged into an earlier one takes the later time: its programming, carried out first, wrote installed.
    {Stream::forwarding, 2720000000506, Soak::Draws::promise},
    {Stream::forwarding, 2690000000638, Soak::Draws::promise},
    {Stream::pbr, 2680000000822, Soak::Draws::promise},
    {Stream::pbr, 2740000001466, Soak::Draws::promise},
    {Stream::pbr, 2740000001782, Soak::Draws::promise},
    // Where bindings are calls of their own, a programming of the primary's table carried out after the fallback was
    // asked for dropped the fallback's installation there as overtaken, though the interface's binding to that table,
    // made after the programming, was refused: the interface met no table for that option.
    {Stream::forwarding, 2740000000418, Soak::Draws::promise},
    {Stream::forwarding, 2740000000425, Soak::Draws::promise},
    {Stream::pbr, 2750000000582, Soak::Draws::promise},
    {Stream::forwarding, 2750000000324, Soak::Draws::promise},
    // The success of a binding as a fallback bound the standing fallbacks again only once for each review.
    {Stream::pbr, 2740000002321, Soak::Draws::promise},
    // The switch forgot a binding that a refused removal left where an earlier batch was answered before its own.
    {Stream::pbr, 2800000004208, Soak::Draws::promise},
    // A refused programming made to bind a primary under review as another interface's fallback, refused after its
    // commit, left its table in front of the fallback that stood in for it.
    {Stream::pbr, 2610000016993, Soak::Draws::promise},
    // The check took the binding that a refused first programming made at its own commit for a table that the
    // interface had met.
    {Stream::matches, 2700000009326, Soak::Draws::promise},
    // Failed on a library before the mends above, and passes since; which of them mended it was not traced.
    {Stream::matches, 2700000014938, Soak::Draws::promise},
    // Failed where the status writer ordered a refused binding by the requests' times and the limit spent the review's
    // budget on a success.
    {Stream::pbr, 2730000006168, Soak::Draws::promise},
    {Stream::forwarding, 2730000003493, Soak::Draws::promise},
    {Stream::forwarding, 2730000000928, Soak::Draws::promise},
    {Stream::forwarding, 2730000000077, Soak::Draws::promise},
    // The check, once the faults were healed, took the fallback for the table in front where its primary, of two
    // policies that are each other's fallback, had put its own working table in front of it.
    {Stream::forwarding, 2800000031052, Soak::Draws::promise},
    // The switch placed a table on a member by the member's own binding that a refused removal left, not by its later
    // binding through the port-channel, and so put a failed primary in front of the fallback bound over it.
    {Stream::qos, 2730000003124, Soak::Draws::promise},
    // Failed where an interface's move took its primary's binding off, and the binding in its new VRF was refused for
    // the table's refused update in place, which had called no fallback in: the interface met no table.
    {Stream::forwarding, 2800000021738, Soak::Draws::promise},
    // Failed where a change of the interface's fallback behaviour made the primary's binding again and ended the
    // review, which took off the fallback that stood in for the failed primary.
    {Stream::matches, 2800000006355, Soak::Draws::promise},
    // Passes on the library before that mend, and failed on an earlier form of it, which kept the review but left the
    // primary's binding, made again on a table whose programming had gone through, in front of the fallback.
    {Stream::pbr, 2730000001512, Soak::Draws::promise},
    // Failed where the late success of an interface's addition, covered by an earlier programming, spoke for the
    // interface whose binding, made again since, the hardware had refused.
    {Stream::forwarding, 2810000001884, Soak::Draws::promise},
    // The success of the primary's IPv6 table ended the review while its IPv4 table's refusal stood, so the IPv4
    // packets met no table.
    {Stream::matches, 2700000009094, Soak::Draws::promise},
    // Failed where a success held back by another table's refusal kept a fallback that the limit may not bind again
    // behind the primary's new table, and where the software switch took the first of a table's two bindings on an
    // interface, not the one bound last.
    {Stream::pbr, 2730000001854, Soak::Draws::promise},
    {Stream::pbr, 2730000003355, Soak::Draws::promise},
    // Failed where the refused programming for an interface's addition took the table that its refused removal had
    // left bound there: the policy's data had forgotten the interface, so no fallback was called in.
    {Stream::matches, 2960000001709, Soak::Draws::promise},
    // Looped where three policies that are each other's fallback in a ring bound each other again through the held
    // successes of their bindings as fallbacks, each of which programmed the next.
    {Stream::matches, 2940000001288, Soak::Draws::promise},
    // The success of a table of a policy bound as its pair's fallback closed the pair's review under the limit while
    // the refused table, deleted, left the interface's packets no table.
    {Stream::matches, 2930000001631, Soak::Draws::promise},
    {Stream::matches, 2930000000171, Soak::Draws::promise},
    {Stream::matches, 2980000000355, Soak::Draws::promise},
    {Stream::pbr, 2730000000973, Soak::Draws::promise},
    {Stream::pbr, 2730000003911, Soak::Draws::promise},
    {Stream::matches, 2990000000931, Soak::Draws::promise},
    {Stream::forwarding, 2990000001392, Soak::Draws::promise},
    {Stream::pbr, 2990000001883, Soak::Draws::promise},
    {Stream::matches, 2990000002469, Soak::Draws::promise},
    {Stream::forwarding, 3010000000298, Soak::Draws::promise},
    {Stream::pbr, 3010000001058, Soak::Draws::promise},
    {Stream::pbr, 3010000001914, Soak::Draws::promise},
    {Stream::pbr, 3000000000986, Soak::Draws::promise},
    // A moved interface's removal and addition each reprogrammed its primary's table, and both were refused: the
    // addition's refusal took the table that the interface still met, and called no fallback in there.
    {Stream::pbr, 2730000004761, Soak::Draws::promise},
    // Failed where the check took the table that the interface's removal had deleted for the one that the refused
    // programming of its addition, made again in the same run, replaced.
    {Stream::forwarding, 2990000001463, Soak::Draws::promise},
    // The success of a table of a policy bound as its pair's fallback closed the pair's review under the limit while
    // the refused table, made anew and never committed, left the interface's packets no table.
    {Stream::matches, 3030000001153, Soak::Draws::promise},
    {Stream::pbr, 3030000001332, Soak::Draws::promise},
    {Stream::forwarding, 3040000000326, Soak::Draws::promise},
    // Failed where that close was held back by a refused table that the fallback's own failed table could not carry
    // either, so the fallback stayed behind the primary's working table.
    {Stream::pbr, 3040000000803, Soak::Draws::promise},
    // A policy deleted and made again under its name while a programming of the first one awaited its batch's answer:
    // that programming's refusal kept the new one's fallback in for a table that the new one never had.
    {Stream::pbr, 3060000000304, Soak::Draws::promise},
    // Failed where a refusal of a programming made to bind a policy as another interface's fallback called in the
    // fallbacks that it overtook only once for each review: they were owed a stand-in.
    {Stream::pbr, 3100000000448, Soak::Draws::promise},
    {Stream::pbr, 3100000001874, Soak::Draws::promise},
    // Failed where the check took the table that it had seen bound on an interface, before the answer to the commit of
    // its removal's reprogramming bound the table anew without it, for the one that the refused programming of its
    // addition replaced.
    {Stream::qos, 3080000000980, Soak::Draws::promise},
    {Stream::qos, 3200000001690, Soak::Draws::promise},
    {Stream::qos, 3300000003908, Soak::Draws::promise},
    {Stream::forwarding, 3400000001997, Soak::Draws::promise},
    // Did not settle where two policies were each other's fallback and the hardware refused every commit: each
    // binding as a fallback overtook the other's binding as a fallback on the other interface, and its refusal called
    // that one in again.
    {Stream::pbr, 3010000000073, Soak::Draws::promise},
    {Stream::pbr, 3300000006741, Soak::Draws::promise},
    // Passes, and fails where the held success of taking a policy off as a fallback is held to the limit on bindings
    // as a fallback, which binds no fallback again there that is the primary of the interface it was taken off.
    {Stream::pbr, 3840000000463, Soak::Draws::promise},
    // Failed where a pair's review stayed open after the success of a table made anew for the binding as a fallback,
    // held back only by a table refused as its update in place began, which kept its old rules working.
    {Stream::matches, 3850000005350, Soak::Draws::promise},
    // Failed where the check took a commit that the hardware refused with its asynchronous result, after the batch
    // answer that had refused the fallback's own programmings, for one refused at once, before that answer.
    {Stream::pbr, 3710000000513, Soak::Draws::promise},
    // Failed where a policy's table made anew to bind it as another interface's fallback was committed in front of the
    // fallback standing in for it on its own interface, and was not bound again, being that interface's primary, though
    // a binding that programs nothing again cannot start two policies binding each other.
    {Stream::matches, 3300000004969, Soak::Draws::promise},
    {Stream::matches, 3300000013767, Soak::Draws::promise},
    {Stream::forwarding, 3880000002404, Soak::Draws::promise},
    {Stream::pbr, 3880000006482, Soak::Draws::promise},
    // A change of the fallback behaviour made the primary's binding again after its update in place that changed no
    // rule was refused late: the new binding was refused for that failure, and called no fallback in.
    {Stream::forwarding, 3300000017098, Soak::Draws::promise},
    // A batch refused the empty table that an interface's addition had made and deleted, after a later programming of
    // the table had ended well and overtaken the fallback's binding: that refusal kept the fallback in for good.
    {Stream::matches, 3900000005719, Soak::Draws::promise},
    // Failed where the check dated the refusal of a commit whose asynchronous result was lost by the next answer of
    // batches, not by the timeout of its wait, and so read the fallback's programmings made after that timeout in
    // place of its refused ones before it.
    {Stream::qos, 3910000005743, Soak::Draws::promise},
    // Failed where the check took the refused update in place of a policy's old machine, made in the calls that made
    // the policy again, for the last programming of the new machine, which had no table of that option.
    {Stream::pbr, 4000000011508, Soak::Draws::promise},
    // An interface moved out of a VRF and asked into it again while the move waited: a later addition there, merged,
    // superseded the removal from before the move, so the binding stayed behind, and the removal from the VRF that the
    // failed table had not bound it in met it.
    {Stream::pbr, 4000000009360, Soak::Draws::promise},
    // The success that overtook the last refusal holding another table's success back ended while a programming of
    // another table of the policy awaited its batch: that one, which left its option without a table, closed nothing.
    {Stream::forwarding, 4000000015819, Soak::Draws::promise},
    // A member of a port-channel bound one by one left it while the hardware refused every commit: the removal from the
    // port-channel, an update in place, left the port bound, and its own addition deleted that table and was refused.
    {Stream::matches, 4000000030398, Soak::Draws::promise},
    // Failed where the check took a removal's commit, which its asynchronous result had put into effect, for one that
    // awaited its batch's answer: the refused addition after it replaced no table that the interface still met.
    {Stream::pbr, 4400000005781, Soak::Draws::promise},
    // Failed where the check asked a fallback to stand in with a table that its own programming had deleted, as an
    // option left without rules, though the hardware refused that delete and kept its rules where they were bound.
    {Stream::qos, 4700000002944, Soak::Draws::promise},
    // Left a pair's fallback with no status where its primary failed: the one call-in that the refusal of the other's
    // binding as a fallback may make in a review was overtaken again by a later programming of the primary.
    {Stream::matches, 4700000014890, Soak::Draws::promise},
    // Failed where the check let only a pair, not a ring of three, keep the primary's working table in front of a
    // fallback that the limit may not bind again, once the primary's binding as another one's fallback reprogrammed it.
    {Stream::matches, 4700000001913, Soak::Draws::promise},
    {Stream::matches, 4700000017624, Soak::Draws::promise},
    // Left a refused binding of a policy as another one's fallback in front of the fallback standing in for it: the
    // limit counted it against the review, spent by a pair that had gone, though no way led back to that policy.
    {Stream::matches, 4800000024794, Soak::Draws::promise},
    // Failed where the check took a fallback's move out of the VRF that its interface had left, heard only when the
    // fallback was called in again, for a gap in front of the failed primary.
    {Stream::pbr, 4900000080246, Soak::Draws::promise},
    {Stream::forwarding, 4900000039605, Soak::Draws::promise},
    // Left a primary's table made anew in front of the fallback standing in for it: its success, answered while its
    // request waited for another policy's batch, was overtaken by a refusal in place at once for another interface.
    {Stream::pbr, 4900000070580, Soak::Draws::promise},
    {Stream::forwarding, 4900000007948, Soak::Draws::promise},
    // Left the fallback out where a port's addition made its primary's table again and was refused: the hardware had
    // refused the delete that took the port's last binding off with that table, and still bound the port there.
    {Stream::pbr, 4950000003440, Soak::Draws::promise},
    // Failed where the check took the delete of a policy's removal for that of an MPLS recreate refused changes
    // before, and owed the fallback a stand-in for a table that the policy, made again without MPLS rules, never had.
    {Stream::matches, 4900000074609, Soak::Draws::promise},
    // Left the fallback out where a port's addition took its primary's table and was refused: the hardware had refused
    // the port's removal, and the late success of an addition carried out before that removal let the record go.
    {Stream::qos, 5100000000062, Soak::Draws::promise},
    // Failed where the check took a fallback whose addition the hardware had refused for the table in front, once a
    // programming that left its old binding behind the primary's had written it installed there.
    {Stream::forwarding, 4900000026537, Soak::Draws::promise},
    // Left a primary's table in front of its standing fallback: the held success of a binding as a fallback counted
    // against the review round a ring, though the fallback was bound as no interface's primary, and led back to none.
    {Stream::pbr, 5400000040784, Soak::Draws::promise},
    // Failed where the check dated by the commit's own call the refusal of a commit that the hardware refused and whose
    // asynchronous result it then lost, not by the timeout of its wait, and so missed the fallback's refusal answered
    // by batches between the two.
    {Stream::pbr, 5400000082968, Soak::Draws::timeouts},
    // Failed where the forwarding runs' comparison kept the next hop of the rules of a policy whose VRF map had
    // emptied, which no action state machine is left to write again, as the pbr runs' comparison already leaves it out.
    {Stream::forwarding, 5400000063059, Soak::Draws::timeouts},
    // These two failed where the check's reading of a ring of three took no refusal of a rule that the switch cannot
    // take for the fallback's failed last programming, and so did not let the primary's table stay in front.
    {Stream::forwarding, 5400000029120, Soak::Draws::timeouts},
    {Stream::matches, 5400000024556, Soak::Draws::timeouts},
    // An update of a table's actions is no programming of it. The check took one for the fallback's last programming
    // of the table: it landed in the batch after the refused one that carried that programming, and so hid the failed
    // last programming that keeps the fallback out when the primary is refused. And a fallback's own failed last
    // programming keeps it out only where the configured fallbacks lead from it back to the refused primary: here they
    // lead nowhere, and its working IPv6 table must take the IPv6 packets that the primary's refusal left.
    {Stream::pbr, 5600000019939, Soak::Draws::timeouts},
    // The way back through the fallbacks is read when the refusal comes. These two were pairs then, so the failed
    // fallback rightly stayed out; a later change of another interface broke the pair, and the check, reading the
    // configuration as it stood at its own time, asked for a stand-in that nothing was bound to call in.
    {Stream::qos, 5700000000128, Soak::Draws::timeouts},
    {Stream::qos, 5700000008962, Soak::Draws::timeouts},
    // An interface that the hardware lacks carries nothing, and so takes no part in how far a class is installed. One
    // that the hardware lost while its binding waited stays recorded in the policy, and was counted as an interface
    // with nothing installed: every class of the policy read partly installed where a fresh agent, which never records
    // it, read installed.
    {Stream::forwarding, 5600000040803, Soak::Draws::timeouts},
    // Failed where the check took each batch's answer for that of every batch closed before it, where batches are
    // answered one at a time: a removal from the VRF that the port left and its addition in the new one, refused in
    // the two batches after the answered one, left the port bound in the old VRF, and the agent, which forgets and
    // records a port whatever the hardware answered, rightly named the new one when it took the port off.
    {Stream::forwarding, 5600000075369, Soak::Draws::timeouts},
    // A success is its table's latest outcome even where it leaves the option no table and was made for an
    // interface's request. Such a one was not recorded, so the refusal of an earlier programming of that table, whose
    // operation ended after it, was read as taking the table, and held back for good the later success of the other
    // table that should have sent the fallback away.
    {Stream::matches, 5600000013839, Soak::Draws::timeouts},
    // A refusal that comes with the hardware's answer, of a programming that left its option a table, took the table
    // that the interface meets even where it made the option's first: its commit may have bound that table in front of
    // the fallback. Read as a first programming's refusal, it held back no success, and the success of the policy's
    // other table in the same rewrite took the fallback off, leaving the refused table, or none, to the packets.
    {Stream::pbr, 5690000000217, Soak::Draws::timeouts},
    // A fallback that stands in is not taken off for its own failed programming where the primary's refused table was
    // left without working rules. The success of a policy's other table, made to bind it as its pair's fallback, closed
    // the pair's review under the limit because the fallback's own programming had just been refused; taking it off
    // then programmed it anew, and the interface's packets met no table.
    {Stream::matches, 5600000074902, Soak::Draws::timeouts},
    // Where the operations are asynchronous, an interface's call ends with its own answer or its time-out and joins no
    // batch. The check's comparison read a refused batch as the refusal of the binding's earlier calls, which their own
    // answers had ended, and so replaced the time-out that the binding's later call, whose answer was lost, rightly
    // left standing.
    {Stream::pbr, 5900000063679, Soak::Draws::timeouts},
    // An interface that the hardware loses once its binding is taken in stays recorded in the policy, so the removal
    // of the policy's other interfaces is not that of its last: the table stays, bound nowhere, with the actions of the
    // VRF that the lost interface brings, until that interface goes too. A fresh agent never takes the binding in and
    // has neither. The check compared them; here the removal reprogrammed the policy, and its refusal left the table
    // not committed.
    {Stream::forwarding, 5900000012027, Soak::Draws::timeouts},
    // Where two policies are each other's fallback and interface changes reprogram them, the one that committed last
    // stands in front on both interfaces, and an update in place that the hardware refuses at its begin leaves that
    // table's committed rules in front as any refused update in place does. The check took such a refusal for one that
    // took the table away, and so demanded the fallback in front where the pair's limit rightly leaves the primary.
    {Stream::matches, 6000000000585, Soak::Draws::timeouts},
    {Stream::matches, 6000000076752, Soak::Draws::timeouts},
    // Where batches are answered one at a time, a commit taken by the hardware before the answer to a refused later
    // programming of its table decides what that programming replaced, though its own answer came after the refused one
    // began. The check read the removal of a port from the VRF that it left as still to come, and so took the refusal
    // of its addition in the new one for that of the table that the port met, and asked for the fallback there.
    {Stream::forwarding, 6000000027454, Soak::Draws::timeouts},
    // A held success that the limit keeps from binding the standing fallback again leaves its table in front of that
    // fallback, and a later refusal of the same table that leaves it there binds the fallback again, as a refusal
    // does wherever a commit of the policy may have put a table in front of it, as far as the limit lets it. Once the
    // limit's one such binding for the review is spent, the refused table that kept its rules stays in front, and the
    // check reads it as the primary's table of a pair, failed.
    {Stream::matches, 6000000044560, Soak::Draws::timeouts},
    // An interface's own binding that a refused batch commit dropped wrote its failure when its update type ended,
    // after a later programming had made the table anew and bound the interface again with the rest.
    {Stream::pbr, 6300000022253, Soak::Draws::timeouts},
    // A port that the hardware still binds to a table whose delete it refused stays bound there after the policy has
    // gone, and a policy made again by the same name makes that table anew: the refusal of the programming made for the
    // port's addition takes the table that the port met, and the fallback stands in.
    {Stream::matches, 6300000003988, Soak::Draws::timeouts},
    // An interface that moves into another VRF keeps its primary, and its binding is taken off to be made again. Where
    // interface changes reprogram the policy and the interface is the table's last, the removal deletes the table and
    // the addition makes it again: a refusal of that programming took the table that the interface met, and the
    // fallback stands in, as for a binding made again by a call of its own.
    {Stream::forwarding, 6300000007828, Soak::Draws::timeouts},
    // Where MAC rules live in the IP tables, a MAC list's rules are held by the policy's IPv4 and IPv6 tables, and the
    // policy records no interface for MAC: a table kept for an interface that the hardware lost keeps the MAC list's
    // rule entries with it. The check looked for a MAC table among those kept, found none, and so compared the entry
    // of an IPv6 table bound nowhere with a fresh agent that never made it.
    {Stream::matches, 6300000091297, Soak::Draws::timeouts},
    // A refusal of a table that held fallbacks in kept holding them after the hardware took the delete of that table,
    // which the last interface's removal made: no success of the table would come, so every later success of the
    // policy's other tables was held back, and bound the fallback again beside a primary that worked.
    {Stream::forwarding, 6420000001088, Soak::Draws::timeouts},
    // Where bindings are separate calls, a held success of a table made anew to bind its policy as the fallback of the
    // other policy of a pair binds the fallback that stands in for it again every time: its commit put the table in
    // front anew. Only a success that a covered programming took counts against the review, else the second such
    // commit in one review left a working primary in front of a fallback that read installed.
    {Stream::pbr, 6460000002644, Soak::Draws::timeouts},
    // A refusal that comes with the hardware's answer, of a programming that left its option a table, took the table of
    // every interface that its commit names, the one whose addition made the option's first table among them: with
    // batch commits, the run's commit binds the new table there before the batch is refused. Read as an addition's
    // refusal that took nothing, it left the refused primary's table in front of a fallback that never came in.
    {Stream::forwarding, 6510000013241, Soak::Draws::timeouts},
    // A policy that is its interface's own fallback stands in for nothing there, yet its rewrite opens the review, and
    // only a programming's success closes it: with no programming forced, a change that programs no rule left the
    // review open beside a working primary, and the next fallback configured, or a change of the fallback behaviour,
    // called that fallback in over it.
    {Stream::qos, 6570000012891, Soak::Draws::timeouts},
    // An interface that the hardware loses once its binding is taken in still counts among those that its policy is
    // active on, so a VRF that only it brings stays in the policy's VRF map, with the class actions of that VRF and
    // their status, beside the VRFs of the interfaces that remain. A fresh agent never takes the binding in and has
    // none. The check left out that status only where the policy was active on lost interfaces alone.
    {Stream::forwarding, 6610000004033, Soak::Draws::timeouts},
    // A change of a port-channel's members makes the primary's bindings of the other members again where the
    // port-channel has moved into another VRF unheard since they were made; a fallback that stands in, bound there
    // already, must be bound again over them, or the primary's table is in front of it on those members.
    {Stream::pbr, 6610000034039, Soak::Draws::timeouts},
    // Where bindings are calls of their own, a refused binding of an interface to its primary calls the fallback in as
    // a refusal of the table does, and so only as far as the limit lets it: a fallback whose own last programming of a
    // table failed, and from which the configured fallbacks lead back to the refused policy, stays out, here where the
    // fallback is the primary that the interface moves from. The check of refused bindings asked for it all the same.
    {Stream::pbr, 6730000000182, Soak::Draws::timeouts},
    {Stream::forwarding, 6730000000096, Soak::Draws::timeouts},
    // A fallback called in by a refused binding of its primary is bound by a call of its own, which the hardware may
    // refuse too: its table is not bound there, and it reads that failure. The check of refused bindings asked for it
    // in front.
    {Stream::pbr, 6730000000017, Soak::Draws::timeouts},
    {Stream::forwarding, 6730000000380, Soak::Draws::timeouts},
    // A fallback is owed wherever the primary's last programming of the interface's table was refused where it took
    // that table, whether the fallback existed then or was made or configured since: one that came to exist after the
    // refusal stayed out, and the interface met no table.
    {Stream::qos, 6741000000361, Soak::Draws::timeouts},
    {Stream::pbr, 6741000000071, Soak::Draws::timeouts},
    {Stream::pbr, 6741000000280, Soak::Draws::timeouts},
    {Stream::forwarding, 6741000000129, Soak::Draws::timeouts},
    {Stream::matches, 6741000000253, Soak::Draws::timeouts},
    {Stream::matches, 6741000000294, Soak::Draws::timeouts},
    // A refused binding of an interface to one table of its primary holds the review that called the fallback in
    // against the success of another table's programming; that success, where it makes its table anew, commits it with
    // the interface in front of the fallback, which must be bound again over it while the review stays open.
    {Stream::pbr, 6750000000951, Soak::Draws::timeouts},
    {Stream::forwarding, 6750000000063, Soak::Draws::timeouts},
    // A refusal that took a primary's table owes a late fallback only on the interfaces that were bound to the table
    // then: an interface bound to the primary after it met nothing that the refusal took, and had its fallback called
    // in by its own binding's configuration, which then left the options that it gained later without the fallback.
    {Stream::pbr, 6750000001419, Soak::Draws::timeouts},
    {Stream::pbr, 6750000000118, Soak::Draws::timeouts},
    {Stream::pbr, 6750000001423, Soak::Draws::timeouts},
    // A programming of a table carried out after an interface's refused binding to it binds the interface there,
    // whether its success closes the reviews or is held back by the refusal of another table: the held success of the
    // first table left that table's refused binding on record, so the second table's success closed every review but
    // that interface's, and the fallback stayed in front of a primary that works.
    {Stream::forwarding, 6760000000969, Soak::Draws::timeouts},
    {Stream::pbr, 6765000000435, Soak::Draws::timeouts},
    {Stream::pbr, 6765000001464, Soak::Draws::timeouts},
    // Where bindings are separate calls, a refused binding is the interface's programming of its primary's table: a
    // fallback configured or made for the interface after it is owed there, as after a refused programming, until the
    // binding is made or a programming of the table binds the interface. It stayed out, and the packets met no table.
    {Stream::matches, 6760000000855, Soak::Draws::timeouts},
    {Stream::pbr, 6760000000947, Soak::Draws::timeouts},
    // The same holds of a binding refused while the policy stood in as the interface's fallback, which the
    // configuration then made the interface's primary, keeping the binding: the fallback configured with it stayed out.
    {Stream::qos, 6799000003621, Soak::Draws::timeouts},
    // A refused binding owes the fallback only while the interface stays bound to that table: once the interface is
    // taken off, its next binding speaks for itself. The record outlived the removal, so a fallback configured when the
    // interface was bound again came in, and stood in front of a primary made anew whose programmings all succeeded.
    {Stream::pbr, 6810000000059, Soak::Draws::timeouts},
    {Stream::pbr, 6810000012287, Soak::Draws::timeouts},
    {Stream::pbr, 6840000007509, Soak::Draws::timeouts},
    {Stream::forwarding, 6840000000368, Soak::Draws::timeouts},
    // A success of the primary's programming whose close refused bindings of the interface held back is owed that
    // close once the last of those bindings succeeds. One answer refused a rewrite and the bindings that a move into
    // another VRF made; once both were made again, the rewrite's success ended first and was held by the bindings, and
    // their success closed only a review that they had opened: the fallback stayed in front of a primary that worked.
    {Stream::pbr, 6850000092168, Soak::Draws::timeouts},
    {Stream::forwarding, 6850000008435, Soak::Draws::timeouts},
    // The limit keeps a standing fallback behind its primary's working table only while the fallbacks lead from it back
    // to that primary: a change that ends the way back binds it again. Round a ring whose every programming fails for
    // an option without rules, the hardware refusing its delete, the limit left the primary's table in front, and it
    // stayed there after the configuration broke the ring. A programming whose delete the hardware refuses has failed,
    // as the engine reads it, so the soak's reading of a ring counts such a fallback as refused.
    {Stream::pbr, 6850000094132, Soak::Draws::timeouts},
    // A TTL takes effect only through a routing action, so whether it is idle on a rule is judged on the VRFs that the
    // comparison keeps: the routing action of a VRF that only a fallback's binding brought kept the TTL in, and was
    // then left out with the fallback, so the soaked rule showed a TTL that forwarded nothing and the fresh one did
    // not.
    {Stream::forwarding, 6850000045911, Soak::Draws::timeouts},
    // A refused update in place that changes no rule keeps its table bound where it was, and no further: the interface
    // whose addition makes again a binding that a programming took off is no longer bound there, unless the hardware
    // refused that removal, so the refusal takes its table and its fallback stands in. It stayed out, and the packets
    // met no table.
    {Stream::forwarding, 6850000044575, Soak::Draws::timeouts},
    // A removal of an interface from a table is told by when it was carried out, as a binding is, not by when it was
    // asked for: a removal carried out after the interface's refused binding ends what that refusal owes. The binding,
    // asked for first and refused for the failure of the table's last programming, was carried out after the removal
    // was asked for, and the removal, timed by its request, left the refusal standing: when the configuration bound
    // the interface to the primary again with a fallback, the fallback came in and stayed beside a primary that worked.
    {Stream::forwarding, 6850000065620, Soak::Draws::timeouts},
    // A refused binding speaks for its interface only while no programming of its table carried out after it has
    // succeeded: read after such a success, it calls no fallback in, holds no review and leaves nothing owed. The
    // hardware's refusal of a binding, taken off since, waited behind the interface's later requests; the interface
    // came back with a fallback, its binding refused at once for the table's failure, and the programming that followed
    // bound it and succeeded. The old refusal, read last, called the fallback in again in front of a primary that
    // worked.
    {Stream::pbr, 6880000043483, Soak::Draws::timeouts},
    // A standing fallback that its interface's move into another VRF takes off is bound again there by the fallback's
    // next call for that table, whichever call that is: an addition of the interface, or a programming of the table,
    // whose commit binds every interface that the policy's data lists, in the VRF that the data names. The fallback's
    // own last programming of the table had been refused, so its addition in the new VRF was refused at once, and its
    // next programming bound the interface there with the others; the soak's reading took only an addition as binding
    // it again, and called the move's removal a gap.
    {Stream::forwarding, 6880000085598, Soak::Draws::timeouts},
    // A delete of a refused table with another interface's last binding that ends the last refusal of the policy that
    // held its reviews closes them, as the success that overtakes that refusal does, unless a rewrite has begun since.
    // The primary's first table, made for its binding as another interface's fallback, was refused with the batch
    // commit and called the fallback in; when that interface's own primary worked, taking the primary off it deleted
    // the table, and the fallback stayed for good in front of a primary whose every table worked.
    {Stream::pbr, 6900000017190, Soak::Draws::timeouts},
    // A fallback that the configuration puts in place of one that stands in is held, as any fallback owed is, by the
    // primary's refusals that took the interface's tables before it came. The one that it replaced had never been
    // made, so the refusal of the primary's IPv4 table held nothing; the success of its IPv6 table, answered after the
    // new fallback came in, closed the review, and the IPv4 packets met no table.
    {Stream::pbr, 6940000052726, Soak::Draws::timeouts},
    // The same rule in a forwarding run, updating in place by rule: the fallback that stood in had been deleted, and
    // the one configured in its place was left out by the success of the primary's other table.
    {Stream::forwarding, 6940000004651, Soak::Draws::timeouts},
    // A port-channel that read installed for a policy whose programming the hardware then refused, at change 598 of
    // 1,000: a member that had just joined had not reported, so the failure of the other member left the port-channel
    // reading the success that it denied.
    {Stream::pbr, 7011000003342, Soak::Draws::timeouts, 1000},
    // A fallback keeps in front only the tables that carry its interface's packets: taking off one of another option,
    // whose own rewrite the hardware refused after a recreate, leaves no gap. The fallback stood in on an interface
    // with its IPv6 table; its IPv4 table held no rule, and the interface's move into another VRF took it off there
    // while its addition in the new VRF waited for that table's next programming.
    {Stream::pbr, 7030000000466, Soak::Draws::timeouts},
    // A binding of an interface to one of its primary's tables that the hardware refused, and that called in a fallback
    // configured after it, held the review after the interface had left that table: its move into a VRF that routes
    // nothing took it off the primary's IPv4 table, and the success of the primary's MPLS table left the fallback in
    // front there.
    {Stream::matches, 7173000125472, Soak::Draws::timeouts},
    // The same cause on a forwarding run, where the interface's primary and fallback changed places.
    {Stream::forwarding, 7172000230172, Soak::Draws::timeouts},
    // A refused binding to a table of the primary called the fallback in when the interface came back to the primary,
    // and held back the close of its review. The programming of that table for the interface then succeeded, deleting
    // the table whose option had lost its rules, and the fallback stayed in front of the primary's working table.
    {Stream::forwarding, 7172000206333, Soak::Draws::timeouts},
    // The same cause, on a run of every kind of match.
    {Stream::matches, 7203000015722, Soak::Draws::timeouts},
    // Interface changes reprogram the policy, batches are answered alone. An interface's removal was a commit in place
    // without it, which the hardware refused; the removal itself ended only after the interface came back with a
    // fallback, and the refused rewrite of the table made for that addition called no fallback in there.
    {Stream::qos, 7300000204912, Soak::Draws::timeouts},
    // An interface's binding refused by its batch's answer wrote its failure when its update type ended, after a
    // rewrite carried out since had made the table anew; that rewrite's answer came after an update in place had been
    // carried out, so the later outcome was written for it and the table was not marked as made anew.
    {Stream::forwarding, 7322000005773, Soak::Draws::timeouts, 1000},
    // A change of a class's actions that no action machine follows reaches the rules all the same. The policy stood in
    // as a fallback on an interface in a VRF that routes nothing, so its VRF map was empty and it had no machine for
    // the actions that are kept for each VRF. A class matching both families changed those actions while another
    // class came in over IPv4: the IPv4 table was programmed again, and the IPv6 table kept the old actions for good.
    {Stream::forwarding, 7302000093034, Soak::Draws::timeouts},
    // The same cause without action updates: the policy, primary on such an interface, made no call at all for the
    // change, and kept its class's old actions until the soak touched its failed policies.
    {Stream::forwarding, 7302000199507, Soak::Draws::timeouts},
    // The same cause for a redirect to VXLAN added to a class while its policy was in no VRF: the rules kept the class
    // without it, where a fresh agent wrote it. The comparison no longer leaves out what the rules of such a policy
    // forward with, since the rules follow the configuration there too.
    {Stream::forwarding, 7342000000725, Soak::Draws::timeouts},
    // An interface moved into another VRF while its fallback stood in, heard late: the fallback was taken off in the
    // VRF that it left, and the hardware's `batchInProgress` held its addition in the new one past the check, which
    // took the removal for a gap. The check now judges such a removal by the fallback's next call for the table.
    {Stream::pbr, 7541000013018, Soak::Draws::timeouts},
    // Interface changes reprogram the policy, and the helper answers asynchronously. An interface's removal made the
    // primary's MPLS table anew, and the hardware refused its commit; before the result came, the interface was given
    // the primary's fallback as its own primary, with the primary as its fallback. The engine read the refusal with the
    // result, where that way back kept out the fallback whose own last programming had failed, but the check walked
    // the configuration in force at the commit. It now walks the one in force when the result came.
    {Stream::matches, 7543000036262, Soak::Draws::timeouts},
    // Conditional in place, batch commits with batch results answered one at a time. A removal's commit was refused,
    // which marked the table at once; then an earlier programming's success was answered and cleared that mark, so
    // the next change, an addition to the refused rules, updated in place where the hardware held the old ones.
    {Stream::qos, 7530000134658, Soak::Draws::timeouts},
    // An interface's binding refused by the batch commit that carried it wrote its failure when its update type ended,
    // after an update in place carried out since had committed the table, binding the interface with the rest: only a
    // table made anew was taken to have bound it again.
    {Stream::forwarding, 7392000260740, Soak::Draws::timeouts},
    // Interface changes reprogram the policy, three policies are each other's fallback round a ring, and the helper
    // answers asynchronously with batches answered one at a time. A held success of the primary's IPv6 table, made to
    // bind it as another interface's fallback, did not bind its fallback again over it: the review had counted one such
    // binding, and the fallback's own IPv4 table had just been refused. Then the fallback's IPv4 programming went
    // through, its IPv6 one was dropped as overtaken by that success, and the primary's table stayed in front, the
    // review still open for its refused IPv4 table. The fallback is now bound again once its own programming works.
    {Stream::forwarding, 8502000000263, Soak::Draws::timeouts, 1000},
    // Port-channel members bound one by one, and a pair: Port-Channel1 has the primary p with the fallback q, and
    // Ethernet1 the primary q with the fallback p. Both IPv4 tables hold a rule that the switch cannot take, so each
    // stands in for the other, and the limit kept q behind p's tables on the port-channel. Ethernet1 then joined it:
    // the change took Ethernet1's own bindings off, which ended the way back and bound q again on the members, the
    // joining one among them, before p's binding of the new member was asked for. So p's MPLS table took that
    // member's packets, though q stood in and read installed. A standing fallback is now bound again over a joining
    // member's binding to the primary wherever its own binding of the member was asked for first.
    {Stream::matches, 8303000053658, Soak::Draws::timeouts},
    // Port-channel members bound one by one, batch results answered all at once. A member's binding to p was refused
    // beside a programming of p carried out before it, so p's success, answered after, held Port-Channel1's review
    // back for that refusal. Port-Channel1 was then given a primary that does not exist, so q stood in for good; but
    // the held close outlived the old primary, and p's next programming, made for another interface, closed the
    // review. A review raised because the interface has no primary now forgets what held the one before.
    {Stream::forwarding, 9302000096905, Soak::Draws::timeouts},
    // The VRF hook silenced, batch results and commits. Ethernet1's move into the default VRF brought its primary p
    // only the IPv4 table, and the fallback r, called in later, was bound to both. When the move was heard at last,
    // p's binding of the IPv6 table that Ethernet1 had gained came after r's, and took its packets. A standing
    // fallback is now bound again over the primary's binding of a table that the interface gains.
    {Stream::forwarding, 9502000035703, Soak::Draws::timeouts},
    // Batches answered one at a time. r's update in place of its IPv4 table was refused in one batch, and its binding
    // of that table on Ethernet3 went through in the next. The check took the binding for the table's last
    // programming, and so expected r in front where the limit round the pair rightly kept it out for that refusal.
    {Stream::matches, 9853000008549, Soak::Draws::timeouts, 1000},
    // Tap aggregation, interface changes reprogram the policy, batches answered one at a time, and every recreate
    // refused, so that each removal of a fallback took its table away and each addition made it anew. p and r are each
    // other's fallback. A close asked for a fallback's removal, which waited while the other's refusal called that
    // fallback in again; carried out, it was refused in turn and called the other in, without end. A removal that
    // waited so is now left out: the addition behind it binds the fallback again.
    {Stream::forwarding, 9952000080639, Soak::Draws::timeouts},
    // The hardware lost Ethernet1, the only interface that brought p into the default VRF. The soaked agent kept the
    // VTEP that p's VXLAN redirects resolved to there, which a fresh agent, for which Ethernet1 is not active, lacks;
    // the check left out the other actions' status of such a VRF, but not that line.
    {Stream::forwarding, 10042000051956, Soak::Draws::timeouts},
    // In place by rule, asynchronous. p's IPv6 table, with a rule that the switch cannot take, was refused while
    // Ethernet3 was bound to it; p then lost that class while no interface was bound to it. Ethernet3 named p as its
    // fallback, and then as its primary while p's IPv6 addition still waited: the refusal was owed, and called q in.
    // The addition then left its option no table, and an interface's request closed no review, so q stayed beside a
    // p that worked. One that overtakes the last refusal that held the reviews now closes them.
    {Stream::pbr, 10061000008357, Soak::Draws::timeouts, 1000},
    // Port-channels bound whole. q stood in for p on Port-Channel1 and read installed there, while p's IPv4 table,
    // made anew since, was bound after it and took the packets; q's binding again was refused. The check looked for
    // that refusal under the member's name, where the binding is the port-channel's own, and so expected q in front.
    {Stream::pbr, 10231000002706, Soak::Draws::timeouts},
    // Asynchronous. p's IPv4 programming was refused long before Ethernet2, bound to p alone, was given the fallback r
    // with a new behaviour: r was owed and called in, and the change took p's binding off and asked for it again. The
    // removal closed the review that the refused binding held, and the new binding, refused for the table's failure,
    // found r kept out by the limit, through Ethernet1 with r as its primary and p as its fallback, and r's own refused
    // delete. The check judged the limit only when p's programming was refused.
    {Stream::matches, 10263000028956, Soak::Draws::timeouts},
    // The same cause with batch results: Ethernet2's new behaviour took off and asked again for its binding to r, whose
    // IPv4 table had been refused for want of room, and the limit then kept q out, through Ethernet3 with q as its
    // primary and r as its fallback, and q's own refused rule.
    {Stream::pbr, 10261000155746, Soak::Draws::timeouts},
    // Port-channel members bound one by one, batches answered one at a time. q was given to Port-Channel1, and the
    // binding of its member Ethernet2 was refused while Ethernet1's, made by q's commit, still waited for its answer:
    // so the port-channel's own status stayed unwritten, and stayed so once Ethernet1 left it. The check touched only
    // policies whose failure an interface's own status shows, and left q unbound where a fresh agent binds it.
    {Stream::qos, 10240000373232, Soak::Draws::timeouts},
};

std::string nameOf(const FoundSeed& found) {
  static constexpr std::string_view kinds[] = {"qos", "pbr", "forwarding", "matches"};
  return fmt::format("{}_{}", kinds[static_cast<size_t>(found.stream)], found.seed);
}
void PrintTo(const FoundSeed& found, std::ostream* out) { *out << nameOf(found); }

class SeedThatOnceFailed : public testing::TestWithParam<FoundSeed> {};

TEST_P(SeedThatOnceFailed, NowPasses) {
  installDeathReport();
  EXPECT_TRUE(runSeed(GetParam().seed, GetParam().stream, GetParam().changes, GetParam().draws));
}

INSTANTIATE_TEST_SUITE_P(Soak, SeedThatOnceFailed, testing::ValuesIn(foundSeeds),
                         [](const testing::TestParamInfo<FoundSeed>& info) { return nameOf(info.param); });

}  // namespace
