// The calibration that gx5t gang hands to each board's write: a write
// given one skips start-up's 2-second measurement and uses it; a write
// given none measures as start-up always has. The hidden option refuses
// values that are no calibration.
#include <gtest/gtest.h>

#include "cli/write_command.h"
#include "cli_rig.h"

namespace gx5t {
namespace {

using testing::CliRig;

bool Measured(const CliRig& r) {
  for (const auto& line : r.lines)
    if (line.find("Now measuring basic timer") != std::string::npos) return true;
  return false;
}

TEST(HandedInCalibration, AWriteGivenOneSkipsTheMeasurementAndUsesIt) {
  for (double handed_in : {0.0, 100.0}) {
    SCOPED_TRACE(handed_in);
    CliRig r;
    r.dir.Write("BOARD.CFG", testing::BoardConfig());
    r.dir.Write("APP.SFL", testing::SflFile({testing::MakePage(0), testing::MakePage(1)}));
    r.app.LoopsPerMs = handed_in;
    const double start = r.clock.Now();
    const WriteOutcome o = r.Write();
    EXPECT_TRUE(o.completed) << o.message;
    if (handed_in > 0) {
      EXPECT_FALSE(Measured(r));
      EXPECT_EQ(r.app.LoopsPerMs, handed_in);
      EXPECT_LT(r.clock.Now() - start, 2.0);  // virtual time: no 2-second count
    } else {
      EXPECT_TRUE(Measured(r));
      EXPECT_GT(r.app.LoopsPerMs, 0);
      EXPECT_GE(r.clock.Now() - start, 2.0);
    }
  }
}

TEST(HandedInCalibration, TheWriteCommandTakesOnlyAPositiveNumber) {
  EXPECT_EQ(ParseWriteCommand({"--loops-per-ms", "37102.5", "BOARD.CFG"}).loops_per_ms, 37102.5);
  EXPECT_EQ(ParseWriteCommand({"BOARD.CFG"}).loops_per_ms, 0);
  for (const char* bad : {"0", "-3", "12x", "nan", "inf"})
    EXPECT_EQ(ParseWriteCommand({"--loops-per-ms", bad, "BOARD.CFG"}).error, std::string("--loops-per-ms ") + bad + ": not a calibration");
}

}  // namespace
}  // namespace gx5t
