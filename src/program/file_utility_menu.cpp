#include "program/file_utility_menu.h"

#include "image/hex_to_sfl.h"
#include "image/cdata_to_sfl.h"
#include "runtime/app.h"

namespace gx5t {

void FileUtilityMenu(App& app) {
  app.rt.console.Cls();
  app.rt.console.PrintLine();
  app.rt.console.PrintLine(" The file utility menu.");
  app.rt.console.PrintLine(" 1: It changes HEX file into the SFL file for the writing. ");
  app.rt.console.PrintLine(" 2: It changes individual C file into the SFL form file for the writing.");
  const std::string key = ReadMenuKey(app.rt);
  if (key == "1") {
    ConvertHexToSfl(app);
  } else if (key == "2") {
    ConvertCDataToSfl(app);
  }
  // The screen stays as the converter left it until the menu is redrawn.
}

}  // namespace gx5t
