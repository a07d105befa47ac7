// A write from a script measures no busy wait: nobody watches the
// measurement's screen, and its 2 seconds were most of what a short write
// cost. Its pauses wait on the clock from the first one on.
#include <gtest/gtest.h>

#include "cli_rig.h"

namespace gx5t {
namespace {

using testing::CliRig;

TEST(UnattendedWrite, MeasuresNothingAndStartsAtOnce) {
  CliRig r;
  r.dir.Write("BOARD.CFG", testing::BoardConfig());
  r.dir.Write("APP.SFL", testing::SflFile({testing::MakePage(0), testing::MakePage(1)}));
  const double start = r.clock.Now();
  const WriteOutcome o = r.Write();
  EXPECT_TRUE(o.completed) << o.message;
  for (const auto& line : r.lines) EXPECT_EQ(line.find("Now measuring basic timer"), std::string::npos) << line;
  EXPECT_EQ(r.app.rt.timing.LoopsPerMs, 0);
  // Power-on 10 ms, the direct opening's three line steps of 2.5 ms, 50 ms:
  // then the first sync byte, whose 11 bit times end it on the wire.
  const auto& sent = r.ports.port(1).sent();
  ASSERT_FALSE(sent.empty());
  const double first_byte = sent.front().time - start;
  EXPECT_GE(first_byte, 0.0675 + 11.0 / 115200 - 1e-9);
  EXPECT_LT(first_byte, 0.0675 + 11.0 / 115200 + 0.0001);
}

}  // namespace
}  // namespace gx5t
