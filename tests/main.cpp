#include <gmock/gmock.h>

#include "platform/runtime/Ringlog.h"
#include "platform/runtime/Toggle.h"
#include "tests/support/Diagnostics.h"

// Keeps every test away from the machine's own trace folder, toggles and syslog.
int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const Testing::ScratchFolder scratch;
  Ringlog::traceFolderIs(scratch.path());
  Vek::toggleFolderIs(scratch.path());
  Testing::discardLogs();
  Testing::traceFacilitiesNamedInEnvironment();
  return RUN_ALL_TESTS();
}
