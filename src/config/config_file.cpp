#include "config/config_file.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "runtime/app.h"
#include "runtime/text.h"

namespace gx5t {

std::vector<std::string> ListFiles(App& app, const std::string& pattern) {
  std::vector<std::string> names;
  app.rt.trap.Run([&] {
    app.rt.events.Check();
    names = app.rt.os.files.List(pattern);
  });
  return names;
}

void NewConfigName(App& app, std::string& name) {
  app.rt.console.PrintInZones(ListFiles(app, "*.cfg"));
  name = app.rt.console.InputLine(" Type an New CFG file name.");
  name = WithDefaultExtension(name, "CFG", ".CFG");
}

void ReadConfig(App& app, std::string& name) {
  if (name.empty()) NewConfigName(app, name);
  app.rt.file2.OpenForRead(name);
  while (!app.rt.file2.AtEnd()) {
    std::string line = Normalise(app.rt.file2.ReadLine());
    if (line == "END") break;
    if (line.empty() || line.back() != ';') continue;
    line.pop_back();
    std::string key = "NG DATA", value = "NG DATA";
    if (auto eq = line.find('='); eq != std::string::npos) {
      key = line.substr(0, eq);
      value = line.substr(eq + 1);
    }
    for (int row = 1; row <= ConfigTable::kRows; ++row) {
      if (app.Config.Key(row) != key) continue;
      app.Config.SetConfigValue(row, value);
      app.rt.console.PrintLine(app.Config.Key(row) + " = " + value);
    }
  }
  app.rt.file2.Close();
}

namespace {

// A name that holds something other than a configuration (an image file
// named in a recovery dialogue, say) must not be overwritten by a save.
bool HoldsOtherThanConfig(App& app, const std::string& name) {
  try {
    if (!app.rt.os.files.Exists(name)) return false;
    auto file = app.rt.os.files.OpenRead(name);
    bool is_config = !file->AtEnd() && Normalise(file->ReadLine()) == UpperAZ(kConfigHeader);
    file->Close();
    return !is_config;
  } catch (const Failure&) {
    return false;  // unreadable: the save itself reports what is wrong
  }
}

}  // namespace

void WriteConfig(App& app, const std::string& name) {
  app.rt.console.PrintLine(name);
  if (HoldsOtherThanConfig(app, name)) {
    app.rt.console.PrintLine("  This file is not a configuration file: the configuration was not saved.");
    app.rt.console.Bell();
    app.rt.console.KeepOnScreen();
    return;
  }
  const int passed_over = app.rt.trap.PassedOver();
  app.rt.file2.OpenForWrite(name);
  app.rt.file2.WriteLine(kConfigHeader);
  for (int row = 1; row <= ConfigTable::kRows; ++row) {
    if (app.Config.Key(row).empty()) continue;
    app.rt.file2.WriteLine(app.Config.Key(row) + "=" + app.Config.ConfigValue(row) + ";");
  }
  app.rt.file2.WriteLine("END");
  app.rt.file2.Close();
  // The failures scrolled by one after another: say in one line what they
  // came to (the previous file, if any, is left whole).
  if (app.rt.trap.PassedOver() != passed_over) {
    app.rt.console.PrintLine("  The configuration was not saved.");
    app.rt.console.KeepOnScreen();
  }
}

double NumberInText(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != ' ') s += c;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits_start = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  if (i == digits_start || (i == digits_start + 1 && s[digits_start] == '.')) return 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      std::string number = s.substr(0, j);
      for (char& c : number)
        if (c == 'D' || c == 'd') c = 'E';
      return std::strtod(number.c_str(), nullptr);
    }
  }
  return std::strtod(s.substr(0, i).c_str(), nullptr);
}

void ComSpeedDivisor(App& app) {
  std::string s = app.Config.ConfigValue(kRowComSpeed);
  app.rt.console.Print(s);
  app.rt.console.NextZone();
  app.rt.console.PrintLine(PlainNumber(static_cast<double>(s.size())));
  // A speed text too short to hold a unit (an empty entry in a new
  // configuration) means the speed is not set: BaudDivisor stays as it is.
  if (s.size() < 3) return;
  s.resize(s.size() - 3);
  app.rt.console.PrintLine(s);
  double v = NumberInText(s);
  app.rt.console.Print(s);
  app.rt.console.NextZone();
  app.rt.console.PrintLine(PlainNumber(v));
  app.rt.trap.Run([&] {
    if (v == 0) throw Failure(kDivisionByZero);
    app.BaudDivisor = std::floor(115200.0 / v);
  });
}

}  // namespace gx5t
