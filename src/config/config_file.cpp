/*
 * Moves the configuration between the table and its text file, and turns speed texts into UART
 * divisors and back. Loading matches lines to rows by key, so the table's keys must be set before
 * ReadConfig runs; saving goes through the rows in order and first checks that the target is free
 * or already a configuration. The speed functions share one rule, 115200 divided by one value and
 * rounded down gives the other, and rest on NumberInText for reading the text.
 */
#include "config/config_file.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "config/config_table.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace gx5t {

std::vector<std::string> ListFiles(Runtime& rt, const std::string& pattern) {
  std::vector<std::string> names;
  rt.trap.Run([&] {
    rt.events.Check();
    names = rt.os.files.List(pattern);
  });
  return names;
}

void NewConfigName(Runtime& rt, std::string& name) {
  rt.console.PrintInZones(ListFiles(rt, "*.cfg"));
  name = rt.console.InputLine(" Type an New CFG file name.");
  name = WithDefaultExtension(name, "CFG", ".CFG");
}

void ReadConfig(Runtime& rt, ConfigTable& config, std::string& name) {
  if (name.empty()) NewConfigName(rt, name);
  rt.file2.OpenForRead(name);
  while (!rt.file2.AtEnd()) {
    std::string line = Normalise(rt.file2.ReadLine());
    if (line == "END") break;
    // The header line has no ";" at its end, so it is passed over here like any other foreign
    // line. "END" has none either, which is why it is tested first.
    if (line.empty() || line.back() != ';') continue;
    line.pop_back();
    // A line without "=" keeps this text as its key; no row set by SetKeys has it, so the line
    // changes nothing.
    std::string key = "NG DATA", value = "NG DATA";
    // The split is at the first "=", so a value may hold more of them: "PATH$=A=B;" gives the
    // value "A=B".
    if (auto eq = line.find('='); eq != std::string::npos) {
      key = line.substr(0, eq);
      value = line.substr(eq + 1);
    }
    // A key that occurs twice in the file is set twice, and the later line wins.
    for (int row = 1; row <= ConfigTable::kRows; ++row) {
      if (config.Key(row) != key) continue;
      config.SetConfigValue(row, value);
      rt.console.PrintLine(config.Key(row) + " = " + value);
    }
  }
  rt.file2.Close();
}

namespace {

// A name that holds something other than a configuration (an image file
// named in a recovery dialogue, say) must not be overwritten by a save.
bool HoldsOtherThanConfig(Runtime& rt, const std::string& name) {
  try {
    if (!rt.os.files.Exists(name)) return false;
    auto file = rt.os.files.OpenRead(name);
    // The line read is normalised, so the constant must be put in upper case to compare equal. An
    // empty file counts as something other than a configuration.
    bool is_config = !file->AtEnd() && Normalise(file->ReadLine()) == UpperAZ(kConfigHeader);
    file->Close();
    return !is_config;
  } catch (const Failure&) {
    return false;  // unreadable: the save itself reports what is wrong
  }
}

}  // namespace

void WriteConfig(Runtime& rt, const ConfigTable& config, const std::string& name) {
  rt.console.PrintLine(name);
  if (HoldsOtherThanConfig(rt, name)) {
    rt.console.PrintLine("  This file is not a configuration file: the configuration was not saved.");
    rt.console.Bell();
    rt.console.KeepOnScreen();
    return;
  }
  // The file steps below return no result; a change in this count is how a failed one is noticed
  // at the end.
  const int passed_over = rt.trap.PassedOver();
  rt.file2.OpenForWrite(name);
  rt.file2.WriteLine(kConfigHeader);
  for (int row = 1; row <= ConfigTable::kRows; ++row) {
    if (config.Key(row).empty()) continue;
    rt.file2.WriteLine(config.Key(row) + "=" + config.ConfigValue(row) + ";");
  }
  rt.file2.WriteLine("END");
  rt.file2.Close();
  // The failures scrolled by one after another: say in one line what they
  // came to (the previous file, if any, is left whole).
  if (rt.trap.PassedOver() != passed_over) {
    rt.console.PrintLine("  The configuration was not saved.");
    rt.console.KeepOnScreen();
  }
}

double NumberInText(const std::string& text) {
  // Spaces go first, even between digits: "96 00" reads as 9600.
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
  // No digit at all, or a lone ".", is no number.
  if (i == digits_start || (i == digits_start + 1 && s[digits_start] == '.')) return 0;
  // An exponent counts only when a digit follows it: "2E" reads as 2. D is taken as E, so "1.5D3"
  // becomes "1.5E3", 1500.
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
  // strtod sees only the part checked above, so the other forms it knows are not read: "0x10"
  // gives 0.
  return std::strtod(s.substr(0, i).c_str(), nullptr);
}

void ComSpeedDivisor(Runtime& rt, const ConfigTable& config, double& baud_divisor) {
  std::string s = config.ConfigValue(kRowComSpeed);
  rt.console.Print(s);
  rt.console.NextZone();
  rt.console.PrintLine(PlainNumber(static_cast<double>(s.size())));
  // A speed text too short to hold a unit (an empty entry in a new
  // configuration) means the speed is not set: BaudDivisor stays as it is.
  if (s.size() < 3) return;
  // The last three characters are cut as the unit, whatever they are: "9600BPS" leaves "9600", and
  // the divisor becomes 12.
  s.resize(s.size() - 3);
  rt.console.PrintLine(s);
  double v = NumberInText(s);
  rt.console.Print(s);
  rt.console.NextZone();
  rt.console.PrintLine(PlainNumber(v));
  rt.trap.Run([&] {
    // Thrown before the assignment, so a speed of zero leaves baud_divisor as it was.
    if (v == 0) throw Failure(kDivisionByZero);
    baud_divisor = std::floor(115200.0 / v);
  });
}

// `divisor` must not be 0. The division is in integers and drops the fraction: 7 gives 16457.
long SpeedOfDivisor(int divisor) { return 115200L / divisor; }

int DivisorOfSpeed(double speed) {
  // Written as a negation so that a NaN is turned away too.
  if (!(speed > 0)) return 0;
  const double divisor = std::floor(115200.0 / speed);
  // The range is tested before the cast, because converting a double that does not fit an int is
  // undefined.
  if (!(divisor >= kLowestDivisor && divisor <= kHighestDivisor)) return 0;
  const int d = static_cast<int>(divisor);
  // Working back exposes a rounded divisor: 46080 gives 2.5, cut to 2, whose speed is 57600, so
  // the result is 0.
  return static_cast<double>(SpeedOfDivisor(d)) == speed ? d : 0;
}

}  // namespace gx5t
