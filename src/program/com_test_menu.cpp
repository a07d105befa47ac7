#include "program/com_test_menu.h"

#include <cstdio>

#include "config/config_file.h"
#include "program/app.h"
#include "serial/com_port.h"
#include "serial/line_control.h"

namespace gx5t {

namespace {

std::string HexAddress(std::uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", address);
  return text;
}

// The menu's own view of the lines. Each flag is the level the program has
// put on its line: opening the link raises both lines and closing it drops
// both, so the flags follow. The texts therefore show the real levels also
// when a line is switched off while the link is open and after the link is
// closed with a line switched on before. (With ComBase 0, on machine type
// "N", keys 1 and 2 find no register to switch and only the flag changes.)
struct TestMenuState {
  bool power = false;
  bool mode = false;
  bool link = false;
};

void DrawTestMenu(App& app, const TestMenuState& s) {
  Console& con = app.rt.console;
  con.PrintLine();
  con.Cls();
  con.PrintLine(" 1: +5V ON/OFF, 2: MD ON/OFF, 3: RS232C ON/OFF, 4: COM Port Change,  R: RETURN");
  con.PrintLine();
  con.PrintLine("  Comadd = $" + HexAddress(app.link.ComBase));
  con.PrintLine(s.power ? "   +5V CNTL ON  DTR(4pin)= H (+12V)" : "   +5V CNTL OFF DTR(4pin)= L (-12V)");
  con.PrintLine(s.mode ? "    MD CNTL ON  RTS(4pin)= H (+12V)" : "    MD CNTL OFF RTS(4pin)= L (-12V)");
  con.PrintLine(s.link ? "    RS232C ON " : "    RS232C OFF");
  con.PrintLine();
}

void CloseLink(App& app, TestMenuState& s) {
  s.link = s.power = s.mode = false;
  CloseComPort(app.rt);
}

// Closes the link if it is open and switches both lines off at the current
// port, and the flags follow: what leaving does, and what key 4 does before
// the port changes, so that no board is left powered on a port the menu no
// longer shows.
void SwitchAllOff(App& app, TestMenuState& s) {
  if (s.link) CloseLink(app, s);
  s.power = s.mode = false;
  SetPowerLine(app.rt, app.link, 0);
  SetModeLine(app.rt, app.link, 0);
}

void RunComTestMenu(App& app) {
  TestMenuState s;
  for (;;) {
    DrawTestMenu(app, s);
    const std::string key = ReadMenuKey(app.rt);
    if (key == "1") {
      s.power = !s.power;
      SetPowerLine(app.rt, app.link, s.power ? 1 : 0);
    } else if (key == "2") {
      s.mode = !s.mode;
      SetModeLine(app.rt, app.link, s.mode ? 1 : 0);
    } else if (key == "3") {
      if (s.link) {
        CloseLink(app, s);
      } else {
        s.link = s.power = s.mode = true;
        OpenComPort(app.rt, app.link, app.start.MachineType);
      }
    } else if (key == "4") {
      SwitchAllOff(app, s);
      ChooseComPort(app.rt, app.link, app.Config, app.start.MachineType);
      WriteConfig(app.rt, app.Config, app.start.ConfigFileName);
    } else if (key == "R") {
      break;
    }
  }
  SwitchAllOff(app, s);
}

}  // namespace

void ComTestMenu(App& app) {
  try {
    RunComTestMenu(app);
  } catch (const Failure&) {
    // The trap runs the menu again or leaves it; either way the target is
    // not left powered by a line switched on here.
    try {
      app.rt.serial.Close();
      SetPowerLine(app.rt, app.link, 0);
      SetModeLine(app.rt, app.link, 0);
    } catch (const Failure&) {
    }
    throw;
  }
}

}  // namespace gx5t
