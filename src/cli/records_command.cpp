/*
 * Answers a query on the record database as a table, CSV or JSON lines. The arguments are parsed
 * and checked into a filter first, then the store is opened and yields either the matching records
 * or the yield rows, and one writer prints them. The rows are fetched whole before printing
 * starts, so a store error while fetching leaves no partial listing. Usage errors are found before
 * the database is opened and so take precedence over a database that cannot be read.
 */
#include "cli/records_command.h"

#include <cstdio>
#include <iostream>
#include <optional>

#include "cli/subcommands.h"
#include "platform/command_line.h"
#include "cli/write_board.h"
#include "platform/host_output.h"
#include "records/record_store.h"

namespace gx5t {

namespace {

const char* kUsage =
    "usage: gx5t records [--db FILE] [--since TIME] [--board-id ID] [--status N]\n"
    "                    [--yield] [--csv | --json]\n"
    "\n"
    "Lists the boards written with --db FILE (default gx5t-records.db), oldest first:\n"
    "time, station, board, device, mode, status, NgCode, pages, seconds, firmware\n"
    "checksum and message.\n"
    "\n"
    "  --since TIME     rows started at or after TIME (UTC): today, 2026-12-24 or\n"
    "                   2026-12-24T08:00[:SS[.mmm]]\n"
    "  --board-id ID    the rows of one board\n"
    "  --status N       the rows whose write ended with exit status N (0: completed)\n"
    "  --yield          per UTC day, station and image: writes, boards, passed\n"
    "                   (last write completed), failed (last write did not), rework\n"
    "                   (passed after a failed write); boards are told apart by\n"
    "                   their board id, a row without one is a board of its own\n"
    "  --csv            comma-separated values with a header line, every field\n"
    "  --json           one JSON object a line: the rows as the log holds them\n"
    "\n"
    "Exit status 0 when listed (also nothing), 7 when the database cannot be read,\n"
    "64 for a usage error.\n";

// The length test comes first, so a text that ends too early gives false instead of a read past
// its end.
bool Digits(const std::string& s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b,c becomes "a""b,c".
std::string Csv(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string Fixed(double value, int decimals) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Puts one value per image into a single field. An empty value keeps its place between the
// separators, so the nth part of each images column belongs to the same image: page counts of 12
// and unknown give "12 + ".
std::string Joined(const ProductionRecord& r, std::string (*field)(const RecordImage&)) {
  std::string out;
  for (std::size_t i = 0; i < r.images.size(); ++i) out += (i ? " + " : "") + field(r.images[i]);
  return out;
}

void WriteCsv(std::ostream& out, const std::vector<ProductionRecord>& rows) {
  out << "schema,build,station,operator,board_id,config,config_sha256,mode,port,device,stable_device,"
         "images,images_sha256,images_pages,images_checksum,firmware_checksum,retries,pages_written,"
         "start_time,end_time,seconds,status,ng_code,message\n";
  for (const ProductionRecord& r : rows) {
    // The order must match the header line above, column for column; a field added to one has to
    // be added to the other at the same place.
    const std::string fields[] = {
        std::to_string(r.schema), r.build, r.station, r.operator_name, r.board_id, r.config, r.config_sha256,
        r.mode, r.port, r.device, r.stable_device,
        Joined(r, [](const RecordImage& i) { return i.path; }),
        Joined(r, [](const RecordImage& i) { return i.sha256; }),
        Joined(r, [](const RecordImage& i) { return i.pages >= 0 ? std::to_string(i.pages) : std::string(); }),
        Joined(r, [](const RecordImage& i) { return i.image_checksum; }),
        r.firmware_checksum, std::to_string(r.retries), std::to_string(r.pages_written), r.start_time, r.end_time,
        Fixed(r.seconds, 3), std::to_string(r.status), std::to_string(r.ng_code), r.message};
    bool first = true;
    for (const std::string& f : fields) {
      out << (first ? "" : ",") << Csv(RecordText(f));
      first = false;
    }
    out << "\n";
  }
}

// Fills up with blanks but never cuts: a longer text is shown whole and pushes the rest of its row
// to the right.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

void WriteTable(std::ostream& out, const std::vector<ProductionRecord>& rows) {
  out << "start (UTC)               station       board          device              mode        status NG pages  "
         "seconds firmware message\n";
  for (const ProductionRecord& r : rows) {
    // The widths include the gap to the next column and match the heading, so both change
    // together. Empty board, device and checksum show as "-" to keep the columns readable; the
    // message comes last because its length is open.
    out << Padded(r.start_time, 26) << Padded(RecordText(r.station), 14)
        << Padded(r.board_id.empty() ? "-" : RecordText(r.board_id), 15)
        << Padded(r.device.empty() ? "-" : RecordText(r.device), 20) << Padded(r.mode, 12)
        << Padded(std::to_string(r.status), 7) << Padded(std::to_string(r.ng_code), 3)
        << Padded(std::to_string(r.pages_written), 7) << Padded(Fixed(r.seconds, 2), 8)
        << Padded(r.firmware_checksum.empty() ? "-" : r.firmware_checksum, 9) << RecordText(r.message) << "\n";
  }
}

// Gives "-" when there is nothing to divide by, so a row without boards shows no percentage.
std::string Percent(int part, int whole) { return whole > 0 ? Fixed(100.0 * part / whole, 1) + "%" : "-"; }

// Writes the same counts in each format. JSON needs no header because each object names its keys,
// and the caller has already refused csv together with json.
void WriteYield(std::ostream& out, const std::vector<YieldRow>& rows, bool csv, bool json) {
  if (csv) out << "day,station,images,images_sha256,writes,boards,passed,failed,rework\n";
  else if (!json)
    out << "day         station       writes boards passed failed rework first-pass images\n";
  for (const YieldRow& y : rows) {
    if (csv) {
      out << y.day << "," << Csv(RecordText(y.station)) << "," << Csv(RecordText(y.images)) << ","
          << Csv(y.images_sha256) << "," << y.writes << "," << y.boards << "," << y.passed << "," << y.failed
          << "," << y.rework << "\n";
    } else if (json) {
      out << "{\"day\":\"" << y.day << "\",\"station\":" << RecordJsonText(y.station)
          << ",\"images\":" << RecordJsonText(y.images) << ",\"images_sha256\":" << RecordJsonText(y.images_sha256)
          << ",\"writes\":" << y.writes << ",\"boards\":" << y.boards << ",\"passed\":" << y.passed
          << ",\"failed\":" << y.failed << ",\"rework\":" << y.rework << "}\n";
    } else {
      out << Padded(y.day, 12) << Padded(RecordText(y.station), 14) << Padded(std::to_string(y.writes), 7)
          << Padded(std::to_string(y.boards), 7) << Padded(std::to_string(y.passed), 7)
          << Padded(std::to_string(y.failed), 7) << Padded(std::to_string(y.rework), 7)
          << Padded(Percent(y.passed - y.rework, y.boards), 11) << RecordText(y.images) << "\n";
    }
  }
}

}  // namespace

// Brings the text into the form of start_time and accepts it at the first length that ends a
// complete part. A short result works as a lower bound because a prefix sorts before every longer
// time that begins with it: 2026-12-24 comes before 2026-12-24T00:00.
std::string SinceTime(const std::string& text, const std::string& today) {
  if (text == "today") return today;
  std::string t = text;
  // A kept Z would spoil the comparison, as it sorts after the colon: 08:00Z would come after
  // 08:00:30.
  if (!t.empty() && t.back() == 'Z') t.pop_back();
  if (t.size() > 10 && t[10] == ' ') t[10] = 'T';
  // YYYY-MM-DD, then THH:MM, :SS, .m to .mmm, each optional in turn.
  const bool date = t.size() >= 10 && Digits(t, 0, 4) && t[4] == '-' && Digits(t, 5, 2) && t[7] == '-' && Digits(t, 8, 2);
  if (!date) return "";
  if (t.size() == 10) return t;
  if (!(t.size() >= 16 && t[10] == 'T' && Digits(t, 11, 2) && t[13] == ':' && Digits(t, 14, 2))) return "";
  if (t.size() == 16) return t;
  if (!(t.size() >= 19 && t[16] == ':' && Digits(t, 17, 2))) return "";
  if (t.size() == 19) return t;
  // Lengths 21 to 23 mean one to three digits after the point; a point with nothing behind it has
  // length 20 and is refused.
  if (!(t.size() >= 21 && t.size() <= 23 && t[19] == '.' && Digits(t, 20, t.size() - 20))) return "";
  return t;
}

int RunRecordsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Shared by the usage errors below: prints the reason, then the whole help text, and hands back
  // the status to return.
  const auto usage = [&](const std::string& e) {
    err << "gx5t records: " << e << "\n\n" << kUsage;
    return exit_status::kUsage;
  };
  const CommandLine line = ParseCommandLine(args, {{"db", true},
                                                   {"since", true},
                                                   {"board-id", true},
                                                   {"status", true},
                                                   {"yield", false},
                                                   {"csv", false},
                                                   {"json", false},
                                                   {"help", false, 'h'}});
  if (!line.error.empty()) return usage(line.error);
  // Help is answered before the operands and values are looked at, and needs no database.
  if (line.Has("help")) {
    out << kUsage;
    return 0;
  }
  if (!line.operands.empty()) return usage("unknown argument: " + line.operands[0]);
  const std::string db = line.Last("db", kDefaultRecordDatabase), since = line.Last("since"),
                    board_id = line.Last("board-id"), status = line.Last("status");
  const bool yield = line.Has("yield"), csv = line.Has("csv"), json = line.Has("json");
  if (csv && json) return usage("--csv and --json: one of them");
  if (db.empty()) return usage("--db needs a file");
  RecordFilter filter;
  filter.board_id = board_id;
  if (!since.empty()) {
    // The first ten characters of the UTC timestamp are the date, so "today" begins at midnight
    // UTC and not at local midnight.
    filter.since = SinceTime(since, UtcTimestamp().substr(0, 10));
    if (filter.since.empty()) return usage("--since " + since + ": today, 2026-12-24 or 2026-12-24T08:00");
  }
  if (!status.empty()) {
    char* end = nullptr;
    const long n = std::strtol(status.c_str(), &end, 10);
    // Text left after the number, as in 7x, or no number at all leaves end short of the terminator
    // and is refused. A value too large for long is clamped by strtol and then fails the range
    // test.
    if (*end != '\0' || n < 0 || n > 255) return usage("--status " + status + ": an exit status, 0 to 255");
    filter.status = static_cast<int>(n);
  }
  try {
    RecordStore store = RecordStore::OpenForReading(db);
    if (yield) {
      WriteYield(out, store.Yield(filter), csv, json);
    } else {
      const auto rows = store.List(filter);
      // Without --csv or --json the rows go out as the table.
      if (json) for (const ProductionRecord& r : rows) out << FormatRecordLine(r) << "\n";
      else if (csv) WriteCsv(out, rows);
      else WriteTable(out, rows);
    }
  } catch (const RecordStoreError& e) {
    err << "gx5t records: " << e.what() << "\n";
    // This is the status 7 that the help text gives for a database that cannot be read.
    return exit_status::kConfiguration;
  }
  out.flush();
  return 0;
}

int RunRecords(const std::vector<std::string>& args) { return RunRecordsCommand(args, std::cout, std::cerr); }

}  // namespace gx5t
