/*
 * Turns the argument list into a HostOptions value and holds the usage text. Parsing takes options
 * up to the first word that is none, or past a bare --, and returns at the first error with what
 * was read until then. The same index then carries on through the remaining words, which become
 * the tail.
 */
#include "shell/host_options.h"

namespace gx5t {

namespace {

// "X=DIR" -> ('X', "DIR"); false when malformed.
bool SplitAssignment(const std::string& text, std::string* key, std::string* value) {
  auto eq = text.find('=');
  // Both sides must be non-empty, so "X=" and "=DIR" are refused. Only the first = splits:
  // "1=/dev/a=b" gives the value "/dev/a=b".
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
  *key = text.substr(0, eq);
  *value = text.substr(eq + 1);
  return true;
}

}  // namespace

HostOptions ParseHostOptions(const std::vector<std::string>& args) {
  HostOptions o;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--drive" || a == "--port") {
      if (i + 1 == args.size()) {
        o.error = a + " needs a value";
        return o;
      }
      std::string key, value;
      const std::string& v = args[++i];
      if (!SplitAssignment(v, &key, &value)) {
        o.error = a + " " + v + ": expected " + (a == "--drive" ? "X=DIR" : "N=DEVICE");
        return o;
      }
      if (a == "--drive") {
        // A key that is not exactly one character becomes 0 and fails the range check below. Lower
        // case is raised first, so c=DIR and C=DIR fill the same entry and the later one stays.
        char letter = key.size() == 1 ? key[0] : 0;
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') {
          o.error = "--drive " + v + ": the drive is one letter A to Z";
          return o;
        }
        o.drives[letter] = value;
      } else {
        if (key.size() != 1 || key[0] < '1' || key[0] > '4') {
          o.error = "--port " + v + ": the port is 1 to 4";
          return o;
        }
        o.ports[key[0] - '0'] = value;
      }
    } else if (a == "--") {
      ++i;
      break;
    } else {
      // An unknown word is no error here: -K or a configuration name starts the tail, and a --port
      // after it is passed on as text.
      break;
    }
  }
  for (; i < args.size(); ++i) o.tail += (o.tail.empty() ? "" : " ") + args[i];
  return o;
}

const char* HostUsage() {
  return "usage: gx5t [--drive X=DIR]... [--port N=DEVICE]... [CONFIG.CFG | -K | -KZX]\n"
         "\n"
         "Writes firmware into the flash ROM of the target board on a serial port.\n"
         "\n"
         "  CONFIG.CFG       the configuration to use (without it, a start menu lists\n"
         "                   the configurations of the current directory)\n"
         "  -K               extended functions: F2, F3, F5, F6, F7\n"
         "  -KZX             extended functions and the flash ID setting\n"
         "  --drive X=DIR    serve drive X: from host directory DIR (C: is / unless mapped)\n"
         "  --port N=DEVICE  serve COMN from the tty DEVICE (default COM1-4 = /dev/ttyS0-3),\n"
         "                   e.g. --port 1=/dev/ttyUSB0, or from a network serial\n"
         "                   server (ser2net): --port 1=rfc2217://HOST:PORT\n"
         "  --help, --version\n"
         "\n"
         "Esc (F11 on machine type N) ends the program.\n";
}

}  // namespace gx5t
