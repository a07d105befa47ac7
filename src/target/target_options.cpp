/*
 * Turns the command line into a TargetOptions value, whose faults part configures the simulated
 * board. Parsing is one pass over the arguments, with small lambdas that fetch an option's value,
 * convert it and store it in the right field. Nothing is thrown or printed for a bad argument: the
 * first problem is put into the error string, which also ends the loop, so the caller must look at
 * that string before using the other fields.
 */
#include "target/target_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "target/pty_io.h"

namespace gx5t::target {

namespace {

// Takes a whole decimal number from 0 to max and leaves *value untouched on failure. "12x" fails
// because end stops at the x, and "010" is ten, not octal.
bool ReadCount(const std::string& text, long max, long* value) {
  // strtol would turn an empty text into 0 with end on the terminator, which would pass the check
  // below.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise look like a new one.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || v > max) return false;
  *value = v;
  return true;
}


}  // namespace

// One string literal joined from its lines, so the caller has nothing to free. The option names
// and defaults are repeated here by hand and must be kept in step with the parser.
const char* TargetUsage() {
  return "Usage: gx5t-target [OPTION]...\n"
         "A simulated target board for gx5t, served on a pseudo-terminal. The first\n"
         "line printed is the path of its tty: give it to gx5t as --port 1=PATH.\n"
         "A pseudo-terminal carries no DTR or RTS, so the board counts as powered and\n"
         "in write mode all the time; a new write session begins with the sync bytes.\n"
         "\n"
         "  --speed BPS          the line speed in bit/s the answers are paced at, 11\n"
         "                       bit times a byte (default 115200)\n"
         "  --flash-out FILE     the written flash as a raw image from address 0 up to\n"
         "                       the highest page written (unwritten pages FFh); it is\n"
         "                       brought up to date after every programmed page\n"
         "  --verbose            print a line for every programmed page\n"
         "  --help               show this and exit\n"
         "  --version            show the version and the build and exit\n"
         "\n"
         "Faults, each on its own or together:\n"
         "  --silent             no board: nothing is ever answered\n"
         "  --turnaround S       the board's own time before every answer (seconds)\n"
         "  --boot-time S        after power-on the board takes no byte for S seconds\n"
         "  --echo-delay S       each sync echo takes S seconds; bytes meanwhile are missed\n"
         "  --ack-delay S        every ACK and NAK comes S seconds late\n"
         "  --checksum-delay S   each of the two checksum bytes comes S seconds after the\n"
         "                       byte before it\n"
         "  --noise N            N noise bytes (41h) before every ACK and NAK\n"
         "  --drop-byte N[,N...] lose the N-th byte of the frames and commands (counted\n"
         "                       from 1 after synchronisation); may be given again\n"
         "  --nak-frames N       answer the first N frames NAK, good or not\n"
         "  --nak-commands N     answer the first N program commands NAK\n"
         "  --wrong-checksums N  report a wrong checksum for the first N programmed pages\n"
         "  --wrong-checksum-bytes low|high|both\n"
         "                       which bytes of those checksums are wrong (default low)\n"
         "  --reset-after-pages N  reset after the N-th programmed page and wait for\n"
         "                       synchronisation again\n";
}

TargetOptions ParseTargetOptions(const std::vector<std::string>& args) {
  TargetOptions o;
  TargetFaults& f = o.faults;
  // An option given twice keeps its last value, except --drop-byte, which adds to its set.
  for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    // Refers to the option's own element, so messages still name the option after value() has
    // moved i on to its value.
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like: "--flash-out --silent" names a file
    // "--silent". Moving i on keeps the loop from reading the value as an option.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        o.error = a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    // The field may be int or long, so the number is read as a long and cast to the field's type;
    // max has to fit that type. On failure the field keeps its default.
    auto count = [&](long max, auto* field) {
      std::string v;
      long n = 0;
      if (!value(&v)) return;
      if (!ReadCount(v, max, &n))
        o.error = a + ": not a count: " + v;
      else
        *field = static_cast<std::remove_pointer_t<decltype(field)>>(n);
    };
    auto seconds = [&](double* field) {
      std::string v;
      // When the value is missing, && stops before ReadSeconds and the "needs a value" message
      // stays.
      if (value(&v) && !ReadSeconds(v, 3600, field)) o.error = a + ": not a time in seconds: " + v;
    };
    if (a == "--help" || a == "-h") {
      // Parsing goes on after --help, so a later bad argument can still set error beside it.
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--silent") {
      f.silent = true;
    } else if (a == "--flash-out") {
      // An empty name is refused because PtyTarget takes an empty flash_out to mean that no file
      // is wanted.
      if (value(&o.flash_out) && o.flash_out.empty()) o.error = "--flash-out needs a file name";
    } else if (a == "--speed") {
      count(4000000, &o.speed);
      // The byte time is 11 divided by the speed, so 0 cannot be used; at 115200 a byte takes
      // about 95 microseconds. The error test keeps a message count() has already set.
      if (o.error.empty() && o.speed == 0) o.error = "--speed must be above 0";
    } else if (a == "--turnaround") {
      seconds(&f.turnaround);
    } else if (a == "--boot-time") {
      seconds(&f.boot_time);
    } else if (a == "--echo-delay") {
      seconds(&f.echo_delay);
    } else if (a == "--ack-delay") {
      seconds(&f.ack_delay);
    } else if (a == "--checksum-delay") {
      seconds(&f.checksum_delay);
    } else if (a == "--noise") {
      count(1000, &f.noise);
    } else if (a == "--nak-frames") {
      count(1000000, &f.nak_frames);
    } else if (a == "--nak-commands") {
      count(1000000, &f.nak_commands);
    } else if (a == "--wrong-checksums") {
      count(1000000, &f.wrong_checksums);
    } else if (a == "--wrong-checksum-bytes") {
      std::string v;
      // value() has already set the error, so leaving the option loop here loses nothing.
      if (!value(&v)) break;
      if (v == "low")
        f.wrong_checksum_bytes = WrongChecksumBytes::kLow;
      else if (v == "high")
        f.wrong_checksum_bytes = WrongChecksumBytes::kHigh;
      else if (v == "both")
        f.wrong_checksum_bytes = WrongChecksumBytes::kBoth;
      else
        o.error = "--wrong-checksum-bytes: not low, high or both: " + v;
    } else if (a == "--reset-after-pages") {
      count(1000000, &f.reset_after_pages);
    } else if (a == "--drop-byte") {
      std::string list;
      if (!value(&list)) break;
      std::stringstream in(list);
      std::string item;
      // "3,7" gives the items 3 and 7, while "3,,7" has an empty item in the middle, which
      // ReadCount refuses.
      while (std::getline(in, item, ',')) {
        long n = 0;
        // The board numbers bytes from 1, so 0 would never match one.
        if (!ReadCount(item, 1000000000L, &n) || n == 0) {
          o.error = "--drop-byte: not a byte number: " + item;
          // Leaves the list loop only; the option loop then ends because error is set.
          break;
        }
        // A number given twice is kept once, as drop_bytes is a set.
        f.drop_bytes.insert(n);
      }
    } else {
      o.error = "unknown option: " + a;
    }
  }
  return o;
}

}  // namespace gx5t::target
