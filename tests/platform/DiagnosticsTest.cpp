/*
 * Checks tracing, assertions, logging, the ring log and toggles by what they leave behind:
 * captured lines, the output of a dying process, or files on disk. The file-based tests share a
 * fixture that points the ring log and the toggles at a scratch folder before the test body runs.
 */
#include "tests/support/Diagnostics.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "platform/runtime/Assert.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Ringlog.h"
#include "platform/runtime/Toggle.h"

VEK_TRACE_FACILITY("Probe");

namespace {

using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(Trace, EvaluatesNothingWhileItsLevelIsOff) {
  const Testing::TraceCapture capture("Probe");
  // Bit n of the mask stands for level n, so 1 << 5 turns on level 5 and leaves 4 off. Had the
  // level 4 call evaluated its argument, the captured line would read "five 2".
  Vek::TraceHandle::named("Probe").levelMaskIs(1 << 5);
  int evaluated = 0;
  VEK_TRACE(4, "four {}", ++evaluated);
  VEK_TRACE(5, "five {}", ++evaluated);
  EXPECT_THAT(capture.lines, ElementsAre("five 1"));
}

TEST(Assert, ReportsItsTextAndMessage) {
  // The text given to the macro takes the place of the condition's source in the report, so "1 >
  // 2" does not appear there.
  EXPECT_DEATH(VEK_ASSERT_AS(1 > 2, "sf", "needs {}", "a filter"), "assertion failed: sf: needs a filter");
}

TEST(Log, TakesNamesAsArgumentsAndHoldsBackRepetitions) {
  const Vek::SteppedClock clock;
  const Testing::LogCapture capture;
  const Vek::LogDescriptor descriptor{"NAME", "%s in %s.", "", "", 6};
  Vek::LogHandle handle(&descriptor, 10, 1.0, 0, 0b01);
  // The directives sit in an argument and must come out verbatim; used as a format they would read
  // arguments that do not exist.
  Vek::log(handle, "%s%n", "a");
  // Held back although "b" is new, because with this handle only the first argument tells
  // repetitions apart. "other" therefore passes at once, and the same first argument passes again
  // after the clock has moved by 11.
  Vek::log(handle, "%s%n", "b");
  Vek::log(handle, "other", "c");
  clock.advance(11);
  Vek::log(handle, "%s%n", "d");
  EXPECT_THAT(capture.messages, ElementsAre("NAME: %s%n in a.", "NAME: other in c.", "NAME: %s%n in d."));
}

class Files : public testing::Test {
 protected:
  Files() {
    Ringlog::traceFolderIs(folder.path());
    Vek::toggleFolderIs(folder.path());
  }
  std::string path(const std::string& name) const { return folder.path() + "/" + name; }
  std::vector<std::string> sortedLines(const std::string& name) const {
    std::vector<std::string> lines;
    std::ifstream file(path(name));
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // A ring overwrites its oldest slot, so the order of lines in the file need not be the order
    // of writing.
    std::ranges::sort(lines);
    return lines;
  }

  // Members are destroyed in reverse order, so the ring goes before the folder that holds its
  // file.
  const Testing::ScratchFolder folder;
  Ringlog::TraceHandle ring;
};

TEST_F(Files, RingKeepsTheLatestRecordsOfEachLevelThroughACrash) {
  const auto writeAndCrash = [&] {
    // Level 0 gets two lines and level 1 gets one, which makes the file three lines long. Of
    // records 0 to 4 only 3 and 4 remain, and the flood at level 0 cannot push out the block at
    // level 1.
    ring.open("agent.rl", {2, 1});
    { RINGLOG_BLOCK(ring, 1, "block {}", "a\nb"); }
    for (int i = 0; i < 5; ++i) RINGLOG(ring, 0, "record {} {}", i, std::string(1000, 'x'));
    // Abort runs no destructors, so whatever the file shows was written without a final flush or
    // close. The death test runs this in a child process, and the parent reads the file
    // afterwards.
    std::abort();
  };
  EXPECT_DEATH(writeAndCrash(), "");
  EXPECT_THAT(sortedLines("agent.rl"),
              ElementsAre(ContainsRegex(" 1 +[0-9]+ block a b"), HasSubstr("record 3"), HasSubstr("record 4")));
  EXPECT_EQ(std::filesystem::file_size(path("agent.rl")), 3 * Ringlog::TraceHandle::lineSize);
}

TEST_F(Files, RingStaysInsideItsFolder) {
  // The slash is replaced by an underscore, which turns a path out of the folder into a plain file
  // name inside it.
  EXPECT_TRUE(ring.open("../out.rl", {1}));
  EXPECT_TRUE(std::filesystem::exists(path(".._out.rl")));

  std::ofstream(path("precious")) << "keep\n";
  std::filesystem::create_symlink(path("precious"), path("link.rl"));
  // Opening through the link would overwrite its target. Logging after the refusal must leave that
  // target untouched as well.
  EXPECT_FALSE(ring.open("link.rl", {1}));
  RINGLOG(ring, 0, "lost");
  EXPECT_THAT(sortedLines("precious"), ElementsAre("keep"));
}

TEST_F(Files, TogglesAreReadOnceAndFallBackToTheirDefaults) {
  std::ofstream(path("good.json")) << R"({"Off": false})";
  std::ofstream(path("bad.json")) << R"({"Off": false, "Other": 3})";
  EXPECT_FALSE(Vek::getToggleState({"good.json", "Off"}));
  EXPECT_TRUE(Vek::getToggleState({"good.json", "Unlisted"}));
  EXPECT_TRUE(Vek::getToggleState({"missing.json", "Off"}));

  testing::internal::CaptureStderr();
  // One value that is not a boolean discards the whole file, so even the valid "Off": false gives
  // way to the default of true. Two queries produce a single line on stderr, since the file is not
  // read again.
  EXPECT_TRUE(Vek::getToggleState({"bad.json", "Off"}));
  EXPECT_TRUE(Vek::getToggleState({"bad.json", "Other"}));
  EXPECT_EQ(std::ranges::count(testing::internal::GetCapturedStderr(), '\n'), 1);

  // With the file gone, the false expected after the override ends can only come from what was
  // read earlier.
  std::filesystem::remove(path("good.json"));
  {
    const Vek::ToggleOverride on({"good.json", "Off"}, true);
    EXPECT_TRUE(Vek::getToggleState({"good.json", "Off"}));
  }
  EXPECT_FALSE(Vek::getToggleState({"good.json", "Off"}));
}

}  // namespace
