/*
 * Turns the command-line words into a HostOptions and translates between host paths and DOS names.
 * ParseHostOptions has the words sorted into options and operands, takes the drive and port
 * mappings first, then joins the operands into the tail and passes it to SetConfigName. That order
 * matters, because an absolute host path becomes a DOS name through the drives already in the
 * struct. Failures are not thrown here: the first one found is left as text in the error field,
 * which callers must test before using the rest.
 */
#include "program/host_options.h"

#include <filesystem>

#include "platform/command_line.h"

namespace gx5t {

namespace {

// "X=DIR" -> ('X', "DIR"); false when malformed.
bool SplitAssignment(const std::string& text, std::string* key, std::string* value) {
  auto eq = text.find('=');
  // Splits at the first "=", so a value may hold more of them. "=DIR", "X=" and "X" are all
  // refused, which leaves both outputs untouched.
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
  *key = text.substr(0, eq);
  *value = text.substr(eq + 1);
  return true;
}

// Changes only ASCII a to z, so the result does not depend on the locale and other bytes stay as
// they are.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A word of the command tail that begins with one "-": the option -K or -KZX
// (in any case, trailing blanks and all, which the program then reads as
// it reads them), or a configuration name, which ends in "CFG".
bool IsTailWord(const std::string& word) {
  if (word.rfind("--", 0) == 0) return false;  // a long option, known or not
  std::string w = Upper(word);
  // Tested before the blanks are dropped: "-old.cfg" passes, while "-old.cfg " with a trailing
  // blank does not.
  if (w.size() >= 3 && w.compare(w.size() - 3, 3, "CFG") == 0) return true;
  while (!w.empty() && w.back() == ' ') w.pop_back();
  return w == "-K" || w == "-KZX";
}

// Takes --drive X=DIR or --port N=DEVICE into `o`; false (and o.error)
// when the value is malformed.
bool TakeAssignment(const std::string& option, const std::string& v, HostOptions& o) {
  std::string key, value;
  if (!SplitAssignment(v, &key, &value)) {
    o.error = option + " " + v + ": expected " + (option == "--drive" ? "X=DIR" : "N=DEVICE");
    return false;
  }
  if (option == "--drive") {
    // A key of any other length becomes 0, which the range test below then refuses. A lower-case
    // letter is folded, so "d=/data" is stored under 'D'.
    char letter = key.size() == 1 ? Upper(key)[0] : 0;
    if (letter < 'A' || letter > 'Z') {
      o.error = "--drive " + v + ": the drive is one letter A to Z";
      return false;
    }
    o.drives[letter] = value;
  } else {
    if (key.size() != 1 || key[0] < '1' || key[0] > '4') {
      o.error = "--port " + v + ": the port is 1 to 4";
      return false;
    }
    // The digit becomes the number itself: '3' is stored under 3. A repeated port replaces the
    // earlier device.
    o.ports[key[0] - '0'] = value;
  }
  return true;
}

}  // namespace

std::vector<OptionSpec> HostOptionSpecs() { return {{"drive", true}, {"port", true}}; }

// Stops at the first malformed value; mappings taken before it stay in `o`. Other options are
// passed over, so a caller may add its own to the specs.
bool ReadHostOptions(const CommandLine& line, HostOptions& o) {
  for (const GivenOption& given : line.options)
    if ((given.name == "drive" || given.name == "port") && !TakeAssignment("--" + given.name, given.value, o))
      return false;
  return true;
}

void SetConfigName(const std::string& name, HostOptions& o) {
  o.tail = name;
  // Only a leading "/" marks a host path; a relative or DOS name goes through unchanged. When no
  // drive holds the file, the tail keeps the host path and the error is set.
  if (!o.tail.empty() && o.tail[0] == '/') {
    std::string dos = DosNameForHostPath(o.tail, o.drives, &o.error);
    if (!dos.empty()) o.tail = dos;
  }
}

HostOptions ParseHostOptions(const std::vector<std::string>& args) {
  HostOptions o;
  std::vector<OptionSpec> specs = HostOptionSpecs();
  specs.insert(specs.end(), {{"trace", true}, {"help", false, 'h'}, {"version", false}});
  const CommandLine line = ParseCommandLine(args, specs, IsTailWord);
  if (!line.error.empty()) {
    o.error = line.error;
    return o;
  }
  if (!ReadHostOptions(line, o)) return o;
  o.help = line.Has("help");
  o.version = line.Has("version");
  o.trace = line.Last("trace");
  std::string tail;
  for (std::size_t i = 0; i < line.operands.size(); ++i) {
    const std::string& word = line.operands[i];
    // Before "--" a word beginning with "-" is an option or -K, -KZX.
    if (i < line.operands_before_end && word.size() == 1 && word[0] == '-') {
      o.error = "unknown option -";
      return o;
    }
    // Words split by the shell are rejoined, so MY and A.CFG give "MY A.CFG".
    tail += (i == 0 ? "" : " ") + word;
  }
  SetConfigName(tail, o);
  return o;
}

std::string DosNameForHostPath(const std::string& host_path, const std::map<char, std::string>& drives,
                               std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // File and drive roots are both resolved through symbolic links, so that they compare by real
  // location. If that fails, the file's path is only tidied as text.
  fs::path file = fs::weakly_canonical(host_path, ec);
  if (ec) file = fs::path(host_path).lexically_normal();
  // A copy, so the default C: never enters the caller's mappings.
  std::map<char, std::string> roots = drives;
  if (!roots.count('C')) roots['C'] = "/";
  char best = 0;
  fs::path best_rest;
  std::size_t best_depth = 0;
  for (const auto& [letter, dir] : roots) {
    fs::path root = fs::weakly_canonical(dir, ec);
    if (ec) continue;
    fs::path rest = file.lexically_relative(root);
    // Empty means the two paths cannot be related; a leading ".." means the file lies outside this
    // drive.
    if (rest.empty() || *rest.begin() == "..") continue;
    std::size_t depth = std::distance(root.begin(), root.end());
    // With D: at /home/op, /home/op/b/A.CFG fits C: at depth 1 and D: at depth 3, giving
    // "D:\b\A.CFG". On equal depth the earlier letter stays.
    if (best == 0 || depth > best_depth) {
      best = letter;
      best_rest = rest;
      best_depth = depth;
    }
  }
  if (best == 0) {
    *error = host_path + " is on no drive (C: is " + roots['C'] + "); map its directory with --drive";
    return "";
  }
  std::string name = std::string(1, best) + ":";
  for (const fs::path& part : best_rest)
    if (part != ".") name += "\\" + part.string();
  return name;
}

const char* HostUsage() {
  return "usage: gx5t [--drive X=DIR]... [--port N=DEVICE]... [--] [CONFIG.CFG | -K | -KZX]\n"
         "\n"
         "Writes firmware into the flash ROM of the target board on a serial port.\n"
         "\n"
         "  CONFIG.CFG       the configuration to use (without it, a start menu lists\n"
         "                   the configurations of the current directory); a DOS name\n"
         "                   (D:BENCH.CFG, \\CFG\\A.CFG below the start directory) or\n"
         "                   a host path (bench/A.CFG, /home/op/bench/A.CFG)\n"
         "  -K               extended functions: F2, F3, F5, F6, F7\n"
         "  -KZX             extended functions and the flash ID setting\n"
         "  --drive X=DIR    serve drive X: from host directory DIR (C: is / unless mapped)\n"
         "  --port N=DEVICE  serve COMN from the tty DEVICE (default COM1-4 = /dev/ttyS0-3),\n"
         "                   e.g. --port 1=/dev/ttyUSB0, or from a network serial\n"
         "                   server (ser2net): --port 1=rfc2217://HOST:PORT\n"
         "  --               the words after it are the configuration name or option\n"
         "  --help, --version\n"
         "\n"
         "The options may stand before or after the configuration name.\n";
}

std::string HostHelp(const std::vector<std::string>& com_devices) {
  std::string text = HostUsage();
  text +=
      "\n"
      "Esc (F11 on machine type N) ends the program, also in the middle of a write.\n"
      "Before the configuration is loaded (the start menu, the file and path\n"
      "questions after a failed open) no end key is bound yet: Ctrl-C leaves.\n"
      "\n"
      "COM ports with these options:\n";
  // Index 0 is COM1, hence the added one.
  for (std::size_t i = 0; i < com_devices.size(); ++i)
    text += "  COM" + std::to_string(i + 1) + " = " + com_devices[i] + "\n";
  return text;
}

}  // namespace gx5t
