/*
 * Lists up to 20 configuration files and turns the number typed into a file name, with a number
 * outside the table raised as a failure inside the error trap.
 */
#include "program/start_menu.h"

#include <array>
#include <vector>

#include "config/config_file.h"
#include "program/app.h"
#include "runtime/text.h"

namespace gx5t {

std::string StartMenu(App& app) {
  std::array<std::string, 41> slots;
  app.rt.console.Cls();
  app.rt.console.PrintLine(" GX5T.EXE Start Menu");
  std::vector<std::string> names = ListFiles(app.rt, "*.cfg");
  for (std::size_t i = 0; i < names.size() && i < 20; ++i) slots[i + 1] = names[i];
  for (int j = 1; j <= 20 && !slots[j].empty(); ++j) {
    const std::string number = (j < 10 ? " " : "") + std::to_string(j);  // right-aligned in two columns
    app.rt.console.PrintLine("  " + number + " : " + slots[j]);
  }
  double k = RoundHalfEven(app.rt.console.InputNumber(" Select No "));
  std::string chosen;
  app.rt.trap.Run([&] {
    if (k < 0 || k > 40) throw Failure(kIndexOutOfRange);
    // Slot 0 and slots 21 to 40 are never filled, so those numbers give an empty name.
    chosen = slots[static_cast<std::size_t>(k)];
  });
  return chosen;
}

}  // namespace gx5t
