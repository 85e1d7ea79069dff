// The main function of every test program: runs the tests, then ends the run as the program does,
// so background work a test started finishes before the exit handlers destroy what it uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dispatch/DispatchEnd.h"

namespace {

// Work a test left running gets this long to finish after the last test.
constexpr double kSecondsForBackgroundWork = 30;

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
  return DispatchEndRun(status, kSecondsForBackgroundWork);
}
