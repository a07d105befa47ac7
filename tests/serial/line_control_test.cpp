/*
 * Calls SetPowerLine and SetModeLine on a virtual machine and checks each result twice: the
 * register value read back, and the DTR and RTS levels at the port. Switching on adds one bit to
 * what was there, while switching off keeps at most the other line's bit. SetUpMachine has to come
 * first, since it gives the link its base address.
 */
#include "serial/line_control.h"

#include <gtest/gtest.h>

#include "support/serial_fixtures.h"

namespace gx5t {
namespace {

using testing::Lines;
using testing::LinesAt;
using testing::Rig;
using testing::SetUpMachine;

TEST(LineSwitches, ReadModifyWriteTheModemControlRegister) {
  constexpr std::uint16_t kMcr = 0x2FC;
  struct Case {
    std::uint8_t before;
    void (*switch_line)(Runtime&, const SerialLink&, int);
    int state;
    std::uint8_t after;
    Lines lines;
  } cases[] = {
      {0x00, SetPowerLine, 1, 0x01, {true, false}},
      {0x02, SetPowerLine, 1, 0x03, {true, true}},
      {0x1F, SetPowerLine, 0, 0x02, {false, true}},  // off keeps only the other line
      {0x0B, SetPowerLine, 0, 0x02, {false, true}},  // OUT2 goes as well
      {0x03, SetPowerLine, 2, 0x02, {false, true}},  // only 1 means on
      {0x00, SetModeLine, 1, 0x02, {false, true}},
      {0x1F, SetModeLine, 0, 0x01, {true, false}},
      {0x03, SetModeLine, -1, 0x01, {true, false}},
      {0x10, SetPowerLine, 1, 0x11, {false, false}},  // loopback holds the outputs off
  };
  for (const Case& c : cases) {
    Rig rig;
    SetUpMachine(rig, "I", "2");
    // Preloading through the UART makes the switch read the old value back: from 0x02, power on
    // must give 0x03, where a plain write of 0x01 would drop RTS.
    rig.app.rt.uart.Out(kMcr, c.before);
    c.switch_line(rig.app.rt, rig.app.link, c.state);
    EXPECT_EQ(rig.app.rt.uart.In(kMcr), c.after) << int(c.before) << " " << c.state;
    EXPECT_EQ(LinesAt(rig.ports.port(2), rig.clock.Now()), c.lines) << int(c.before) << " " << c.state;
  }
}

TEST(LineSwitches, TouchNoDeviceWithoutABaseAddress) {
  Rig rig;
  // Type "N" is the case with no base address.
  SetUpMachine(rig, "N", "1");
  // Any use of a device would now fail.
  for (int p = 1; p <= 4; ++p) rig.ports.Refuse(p, kDeviceUnavailable);
  EXPECT_NO_THROW(SetPowerLine(rig.app.rt, rig.app.link, 1));
  EXPECT_NO_THROW(SetModeLine(rig.app.rt, rig.app.link, 1));
  EXPECT_NO_THROW(SetPowerLine(rig.app.rt, rig.app.link, 0));
}

}  // namespace
}  // namespace gx5t
