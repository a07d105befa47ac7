// gx5t convert, info and export: the image files from the command line.
#include <cstdio>
#include <map>

#include "cli/image_scan.h"
#include "cli/subcommands.h"
#include "cli/write_board.h"
#include "image/hex_to_sfl.h"
#include "image/cdata_to_sfl.h"
#include "image/sfl_format.h"
#include "platform/command_line.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_output.h"
#include "platform/host_serial_ports.h"
#include "platform/line_display.h"
#include "platform/prompt_answerer.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "program/error_table.h"

namespace gx5t {

namespace {

constexpr const char* kConvertUsage =
    "usage: gx5t convert [--start-page HEX] [--c-table] [--strict] INPUT OUTPUT\n"
    "\n"
    "Converts an Intel HEX or Motorola S-record file (with --c-table: a C file of\n"
    "BYTE _ROM tables) into an SFL image, as F5 does, without the menu or a\n"
    "configuration. Only pages below the start page are written (default FFFF: every\n"
    "page the SFL format can number). Warnings (bytes given twice with other values,\n"
    "no end-of-file record) go to stderr; --strict refuses the input instead. A\n"
    "refused input leaves OUTPUT as it was. Exit status 0, 5 when the input is\n"
    "refused, 64 for a usage error.\n";

constexpr const char* kInfoUsage =
    "usage: gx5t info [--start-page HEX] [--last-address HEX] FILE.SFL\n"
    "\n"
    "Shows the pages of an SFL image as the writer reads it: their count, the first\n"
    "and the last, the gaps between, and the firmware checksum the writer reports.\n"
    "--last-address (the configuration's FLASH WRITING LAST ADDRESS) gives the stop\n"
    "marker and where it stands; --start-page leaves out the pages from that page on,\n"
    "as a firmware write (F1) does.\n";

constexpr const char* kExportUsage =
    "usage: gx5t export FILE.SFL OUTPUT.hex|OUTPUT.bin\n"
    "\n"
    "Writes every page of an SFL image as Intel HEX, or as raw binary from address 0\n"
    "to the end of the highest page with FFh where no page is, so that the image can\n"
    "be checked with other tools (srec_cmp, cmp).\n";

// Hands back the usage status, so a caller can report and leave in one return statement. The
// message and the usage text both go to stderr; only a requested --help prints the usage on
// stdout.
int UsageError(const char* command, const std::string& error, const char* usage) {
  std::fprintf(stderr, "gx5t %s: %s\n\n%s", command, error.c_str(), usage);
  return exit_status::kUsage;
}

// Accepts one to eight digits, so the value fits in 32 bits. An empty text fails, and so does a
// prefix: "0x10" is refused at the x.
bool IsHex(const std::string& text) {
  if (text.empty() || text.size() > 8) return false;
  // The cast is needed because isxdigit is undefined for negative values, which a byte above 7Fh
  // gives where char is signed.
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Written by length, because a string_view need not end in a null byte.
void PutLine(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

// The name must be longer than the extension, so a file called just ".bin" does not match. That
// comparison also keeps the subtraction in substr from wrapping.
bool EndsWithNoCase(const std::string& name, const std::string& ext) {
  return name.size() > ext.size() && UpperAZ(name.substr(name.size() - ext.size())) == UpperAZ(ext);
}

}  // namespace

// Checks the arguments, then runs the conversion on a runtime of its own with no operator present.
// Wrong arguments end with the usage status before any host object is made, and a failed
// conversion ends with the image status.
int RunConvert(const std::vector<std::string>& args) {
  const CommandLine line = ParseCommandLine(args, {{"start-page", true}, {"c-table", false}, {"strict", false}, {"help", false, 'h'}});
  if (!line.error.empty()) return UsageError("convert", line.error, kConvertUsage);
  if (line.Has("help")) {
    std::fputs(kConvertUsage, stdout);
    return 0;
  }
  const std::string start_page = line.Last("start-page", "FFFF");
  const bool c_table = line.Has("c-table");
  const bool strict = line.Has("strict");
  // Checked with --c-table too, although only the hex conversion is given the start page.
  if (!IsHex(start_page)) return UsageError("convert", "--start-page " + start_page + ": a hexadecimal page", kConvertUsage);
  const std::vector<std::string>& operands = line.operands;
  if (operands.size() != 2) return UsageError("convert", "INPUT and OUTPUT are needed", kConvertUsage);

  // These objects are declared before the runtime that is built on them, so they are destroyed
  // after it. Keep that order, and keep the clock ahead of the ports that take it.
  HostClock clock;
  PromptAnswerer keys;
  HostFileSystem files;
  HostSerialPorts ports(clock);
  LineDisplay display([](std::string_view line, bool failure) { PutLine(failure ? stderr : stdout, line); },
                      IsTerminal(stderr));
  Runtime rt(Platform{clock, keys, display, files, ports});
  rt.Unattended = true;
  InstallUnattendedAnswers(rt);
  bool ended = false;
  std::vector<std::string> warnings;
  try {
    // One failing action, as the menu runs it.
    rt.trap.Run([&] {
      // Assigned inside the trapped action, so the list stays empty when the conversion throws.
      warnings = c_table ? ConvertCDataFile(rt, operands[0], operands[1], strict)
                         : ConvertHexFile(rt, operands[0], operands[1], UpperAZ(start_page), strict);
    });
  } catch (const ReturnToMenu&) {
    ended = true;
  }
  display.Finish();
  // A failure can show in two ways: ReturnToMenu reaches the catch above, or Run returns normally
  // and the trap has counted a failure it passed over. Both must be tested, or a failed conversion
  // could end with status 0. Without a recorded failure the message falls back to code 0 and a
  // general text.
  if (ended || rt.trap.PassedOver() > 0) {
    const auto& failure = rt.trap.LastFailure();
    std::fprintf(stderr, "gx5t convert: %s: Err CODE = %d: %s\n", operands[0].c_str(), failure ? failure->code : 0,
                 failure ? failure->what() : "the conversion failed");
    return exit_status::kImage;
  }
  // Reached only after a conversion without failure; warnings leave the exit status at 0.
  for (const std::string& warning : warnings) std::fprintf(stderr, "gx5t convert: warning: %s\n", warning.c_str());
  return 0;
}

// Turns the options into ImageRules, lets ScanImage read the file under them and prints the
// result. The numbers describe what the rules let through, so they change with --start-page and
// --last-address.
int RunInfo(const std::vector<std::string>& args) {
  const CommandLine line = ParseCommandLine(args, {{"start-page", true}, {"last-address", true}, {"help", false, 'h'}});
  if (!line.error.empty()) return UsageError("info", line.error, kInfoUsage);
  if (line.Has("help")) {
    std::fputs(kInfoUsage, stdout);
    return 0;
  }
  // An empty value counts as an option not given, here and in the tests below.
  const std::string start_page = line.Last("start-page"), last_address = line.Last("last-address");
  if (!start_page.empty() && !IsHex(start_page)) return UsageError("info", "--start-page " + start_page + ": a hexadecimal page", kInfoUsage);
  if (!last_address.empty() && !IsHex(last_address))
    return UsageError("info", "--last-address " + last_address + ": a hexadecimal address", kInfoUsage);
  const std::vector<std::string>& operands = line.operands;
  if (operands.size() != 1) return UsageError("info", "one FILE.SFL is needed", kInfoUsage);

  ImageRules rules;
  if (!last_address.empty()) {
    // The marker and the last page come from the same address and are set together; without the
    // option the rules keep their defaults, an empty marker and the highest page.
    rules.stop_marker = StopMarkerFor(last_address);
    rules.last_page = LastPageFor(last_address);
  }
  if (!start_page.empty()) {
    // The start page goes together with the firmware mode; without the option the mode stays
    // kWriteAll.
    rules.start_page = LenientHex(start_page);
    rules.write_mode = kWriteFirmware;
  }
  ImageScan scan;
  try {
    HostFileSystem files;
    auto file = files.OpenRead(operands[0]);
    scan = ScanImage(*file, rules);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "gx5t info: %s: Err CODE = %d: %s\n", operands[0].c_str(), failure.code, failure.what());
    return exit_status::kImage;
  }
  std::printf("file: %s\n", operands[0].c_str());
  // Counts page lines, not distinct pages: a page given twice adds 2.
  std::printf("pages: %zu\n", scan.pages.size());
  if (!scan.pages.empty()) {
    // The guard above is needed, since front, back and both iterators are invalid on an empty
    // list. First and last follow the file order, lowest and highest the numbers: lines for 0012,
    // 0010, 0011 give first 0012, last 0011, lowest 0010 and highest 0012.
    const auto [low, high] = std::minmax_element(scan.pages.begin(), scan.pages.end());
    std::printf("first page: %s\n", HexDigits(scan.pages.front(), 4).c_str());
    std::printf("last page: %s\n", HexDigits(scan.pages.back(), 4).c_str());
    std::printf("lowest page: %s\nhighest page: %s\n", HexDigits(*low, 4).c_str(), HexDigits(*high, 4).c_str());
    const auto gaps = PageGaps(scan.pages);
    std::string list;
    for (const std::string& gap : gaps) list += (list.empty() ? "" : " ") + gap;
    std::printf("gaps: %s\n", gaps.empty() ? "none" : list.c_str());
    std::map<std::uint32_t, int> seen;
    int repeated = 0;
    // The old count equals 1 only at the second sight of a page, so each repeated page adds one
    // however often it comes. Three lines for one page see 0, 1 and 2, and add 1 in total.
    for (std::uint32_t page : scan.pages) repeated += seen[page]++ == 1;
    if (repeated) std::printf("pages given more than once: %d\n", repeated);
  }
  std::printf("firmware checksum: $%s\n", HexDigits(scan.firmware_sum, 4).c_str());
  if (scan.refused_line) {
    std::printf("refused: line %d is not a page: %s; the writer stops there\n", scan.refused_line,
                scan.refusal.c_str());
  }
  if (!rules.stop_marker.empty()) {
    if (scan.stop_line)
      std::printf("stop marker: %s at line %d\n", rules.stop_marker.c_str(), scan.stop_line);
    else
      std::printf("stop marker: %s not in the file (every line is read)\n", rules.stop_marker.c_str());
  }
  // An image with no page to send or with a refused line fails, after everything found has been
  // printed. A stop marker that is not met does not change the status.
  return scan.pages.empty() || scan.refused_line ? exit_status::kImage : 0;
}

// Collects the pages in memory, builds the complete output there too, and writes it in one call at
// the end. A bad line or an image without pages therefore returns before WriteWholeFile is
// reached.
int RunExport(const std::vector<std::string>& args) {
  const CommandLine line = ParseCommandLine(args, {{"help", false, 'h'}});
  if (!line.error.empty()) return UsageError("export", line.error, kExportUsage);
  if (line.Has("help")) {
    std::fputs(kExportUsage, stdout);
    return 0;
  }
  const std::vector<std::string>& operands = line.operands;
  if (operands.size() != 2) return UsageError("export", "FILE.SFL and OUTPUT are needed", kExportUsage);
  // The extension of OUTPUT alone picks the format, in upper or lower case; any other is a usage
  // error, found before a file is opened.
  const bool binary = EndsWithNoCase(operands[1], ".bin");
  if (!binary && !EndsWithNoCase(operands[1], ".hex")) return UsageError("export", "OUTPUT ends in .hex or .bin", kExportUsage);
  try {
    // Runs before the input is read, and is told the input's name along with the output's.
    CheckOutputFile(operands[1], {operands[0]});
  } catch (const Failure& failure) {
    std::fprintf(stderr, "gx5t export: %s\n", failure.what());
    return exit_status::kImage;
  }

  std::map<std::uint32_t, PageBytes> pages;  // a page given again replaces the earlier one
  try {
    HostFileSystem files;
    auto file = files.OpenRead(operands[0]);
    for (long number = 1; !file->AtEnd(); ++number) {
      const ImageLine read = ReadImageLine(file->ReadLine(), "");
      if (read.kind == ImageLineKind::kNotAPage) {  // the writer refuses it too
        std::fprintf(stderr, "gx5t export: %s line %ld is not a page: %s\n", operands[0].c_str(), number,
                     read.problem.c_str());
        return exit_status::kImage;
      }
      // Lines that are neither a page nor refused are skipped, but the loop has still counted
      // them, so a message names the line's true place in the file.
      if (read.kind != ImageLineKind::kPage) continue;
      pages[read.page.page] = read.page.bytes;
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "gx5t export: %s: Err CODE = %d: %s\n", operands[0].c_str(), failure.code, failure.what());
    return exit_status::kImage;
  }
  // Must come before the output is built: rbegin on an empty map has no element to read.
  if (pages.empty()) {
    std::fprintf(stderr, "gx5t export: %s holds no page\n", operands[0].c_str());
    return exit_status::kImage;
  }
  std::string data;
  if (binary) {
    // The map is sorted by page number, so its last key is the highest page. If that is 2, the
    // data is three pages long, and a page never given stays FFh. The cast comes first so that the
    // product is computed in size_t and not in 32 bits.
    data.assign((static_cast<std::size_t>(pages.rbegin()->first) + 1) * kPageSize, '\xFF');
    for (const auto& [number, bytes] : pages)
      std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<long>(number) * kPageSize);
  } else {
    static const char kHex[] = "0123456789ABCDEF";
    // Appends one Intel HEX record: byte count, 16-bit offset, type, data and checksum, each byte
    // as two digits. For an upper address of 0001h the bytes 02 00 00 04 00 01 add up to 07h, so
    // the record is :020000040001F9.
    auto record = [&](std::uint32_t offset, int type, const std::uint8_t* bytes, int n) {
      // The cast keeps the low byte only, so adding the whole offset counts just its low half; the
      // high half comes from the shift.
      std::uint8_t sum = static_cast<std::uint8_t>(n + (offset >> 8) + offset + type);
      data += ':';
      auto pair = [&](std::uint8_t b) { data += kHex[b >> 4]; data += kHex[b & 15]; };
      pair(static_cast<std::uint8_t>(n));
      pair(static_cast<std::uint8_t>(offset >> 8));
      pair(static_cast<std::uint8_t>(offset));
      pair(static_cast<std::uint8_t>(type));
      for (int i = 0; i < n; ++i) {
        pair(bytes[i]);
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
      }
      // The two's complement of the sum, which makes all bytes of a record add up to zero modulo
      // 256.
      pair(static_cast<std::uint8_t>(-sum));
      data += "\r\n";
    };
    // A reader of Intel HEX starts with an upper address of 0, so data in the first 64 KiB needs
    // no type 4 record.
    std::uint32_t upper = 0;
    for (const auto& [number, bytes] : pages) {
      const std::uint32_t address = number * kPageSize;
      // Data records carry only 16 address bits. A type 4 record is due when the upper half
      // changes, and since the map runs upwards each 64 KiB block gets at most one. Address 1FF00h
      // gives the upper half 0001h and the offset FF00h.
      if ((address >> 16) != upper) {
        upper = address >> 16;
        const std::uint8_t ext[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
        record(0, 4, ext, 2);
      }
      // Each record takes 16 bytes, so kPageSize must stay a multiple of 16, or the last one would
      // read past the page.
      for (int i = 0; i < kPageSize; i += 16) record((address + i) & 0xFFFF, 0, bytes.data() + i, 16);
    }
    // The end-of-file record, :00000001FF. With a count of 0 the null pointer is not read.
    record(0, 1, nullptr, 0);
  }
  try {
    WriteWholeFile(operands[1], data);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "gx5t export: %s: %s\n", operands[1].c_str(), failure.what());
    return exit_status::kImage;
  }
  return 0;
}

}  // namespace gx5t
