#include "program/config_change_menu.h"

#include <algorithm>

#include "image/sfl_format.h"
#include "program/speed_menu.h"
#include "program/app.h"
#include "runtime/text.h"

namespace gx5t {

std::string ScrambleId(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ kIdScrambleMask);
  return out;
}

namespace {

// An answer that is no last address is asked for again: a write would
// refuse it (ConfigurationFault).
void AddressDialogue(App& app) {
  Console& con = app.rt.console;
  std::string address = Normalise(con.InputLine(" Please input Flash writing last address (hex) "));
  while (!IsLastAddress(address)) {
    con.PrintLine(" The last address is hexadecimal, 0 to " + HexDigits(kHighestLastAddress, 6) + ".");
    address = Normalise(con.InputLine(" Please input Flash writing last address (hex) "));
  }
  app.Config.SetConfigValue(kRowFlashWritingLastAddress, address);
  ComputeStopMarker(app);
  app.Config.SetConfigValue(kRowIndividualDataStartPage,
                            Normalise(con.InputLine(" Please input Individual Data Start PAGE (hex) ")));
}

// A stored ID shorter than 16 characters (a new configuration holds an
// empty one) is shown with blanks for the characters it lacks.
void IdDialogue(App& app) {
  Console& con = app.rt.console;
  std::string present = ScrambleId(app.Config.ConfigValue(kRowId));
  present.resize(kIdLength, ' ');
  con.PrintLine(" Present ID : " + present);
  // Scrambled, another character could become a line end that splits the
  // file, or a letter its reader upper-cases: only printable ASCII is taken.
  std::string id = con.InputLine(" Please, type new ID within 16 character.");
  while (!std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
    con.PrintLine(" The ID takes printable ASCII characters only.");
    id = con.InputLine(" Please, type new ID within 16 character.");
  }
  id.resize(kIdLength, ' ');
  con.PrintLine("New ID = " + id);
  app.Config.SetConfigValue(kRowId, ScrambleId(id));
  con.PrintLine();
}

void DrawConfigChangeMenu(App& app) {
  Console& con = app.rt.console;
  con.Cls();
  con.PrintLine();
  con.PrintLine(" 1:COM SET, 2:Application Program File SET, 3:Individual Data File SET");
  con.PrintLine(" 4:End Address SET");
  if (app.start.FlashIdUnlocked()) con.Print(" 5:Flash ID SET,");
  con.PrintLine(" R:Return");
}

}  // namespace

void ConfigChangeMenu(App& app) {
  for (;;) {
    DrawConfigChangeMenu(app);
    const std::string key = ReadMenuKey(app.rt);
    if (key == "1") {
      std::string speed_text;
      SpeedMenu(app, speed_text);
    } else if (key == "2") {
      app.Config.SetConfigValue(kRowAppPrg, app.rt.console.InputLine(" Please input Application Program File name "));
    } else if (key == "3") {
      app.Config.SetConfigValue(kRowIndividualDataFile,
                                app.rt.console.InputLine(" Please input Individual Data File name "));
    } else if (key == "4") {
      AddressDialogue(app);
    } else if (key == "5" && app.start.FlashIdUnlocked()) {
      IdDialogue(app);
    } else if (key == "R") {
      return;
    }
  }
}

}  // namespace gx5t
