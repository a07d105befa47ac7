/*
 * Gives each row its fixed key, in the order of ConfigRow, and empties every value along with it.
 */
#include "config/config_table.h"

namespace gx5t {

void ConfigTable::SetKeys() {
  static const char* const kKeys[kRows] = {
      "PC$", "COM_PORT", "INDIVIDUAL_DATA_FILE", "INDIVIDUAL_DATA_START_PAGE", "COM_SPEED",
      "APP_PRG", "BO$", "PATH$", "FLASH WRITING LAST ADDRESS", "ID"};
  for (int i = 0; i < kRows; ++i) rows_[i] = Row{kKeys[i], ""};
}

}  // namespace gx5t
