/*
 * Fills the configuration rows and the matching start and link state directly, so that a write can
 * run without the menu. ComputeStopMarker comes after the last-address row is stored; changing
 * that row later means calling it again.
 */
#include "support/write_setup.h"

#include "image/sfl_format.h"
#include "program/app.h"
#include "program/error_table.h"

namespace gx5t {

void SetUpUnattendedWrite(App& app, const std::string& start_page, const std::string& last_address) {
  app.Config.SetKeys();
  app.Config.SetConfigValue(kRowPc, "I");
  app.Config.SetConfigValue(kRowComPort, "1");
  app.Config.SetConfigValue(kRowIndividualDataFile, "ID.SFL");
  app.Config.SetConfigValue(kRowIndividualDataStartPage, start_page);
  app.Config.SetConfigValue(kRowComSpeed, " 115200 bps");
  app.Config.SetConfigValue(kRowAppPrg, "APP.SFL");
  app.Config.SetConfigValue(kRowBo, "48");
  app.Config.SetConfigValue(kRowFlashWritingLastAddress, last_address);
  app.start.MachineType = "I";
  app.link.SelectedPort = "1";
  // On a PC UART divisor 1 is 115200 bit/s, matching the speed row above.
  app.link.BaudDivisor = 1;
  app.link.BaudPrefix = "48";
  app.link.ComBase = 0x3F8;
  app.start.StartDir = "C:";
  InstallErrorTable(app);
  app.rt.MenuReady = true;
  ComputeStopMarker(app);
}

}  // namespace gx5t
