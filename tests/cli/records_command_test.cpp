/*
 * Runs the records command in-process against a temporary database and checks its exit status and
 * the text on its two streams. Rows built in memory go in through the record store, and the
 * expected JSON comes from the same rows through FormatRecordLine. The other tests cover the
 * arguments and databases the command refuses, and how a --since value becomes a prefix of a start
 * time.
 */
#include "cli/records_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "records/record_store.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

// Only board, status and start vary between rows; the message follows the status, and start and
// end are the same time.
ProductionRecord Row(const std::string& board, int status, const std::string& start) {
  ProductionRecord r;
  r.build = "1.33";
  r.station = "line-3";
  r.operator_name = "op";
  r.board_id = board;
  r.config = "/w/BENCH.CFG";
  r.mode = "app";
  // The comma and quotes in the path force the CSV output to quote the field and double its inner
  // quotes.
  r.images = {{"/w/APP, \"v2\".SFL", std::string(64, 'a'), 64, "E4DE"}};
  r.start_time = r.end_time = start;
  r.status = status;
  r.message = status == 0 ? "The writing of flash ROM completed." : "The NACK error occurred.";
  return r;
}

struct Ran {
  int status;
  std::string out, err;
};

Ran Records(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunRecordsCommand(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(RecordsCommand, ListsFiltersAndCountsTheRowsOfTheDatabase) {
  testing::TempDir dir;
  const std::string db = dir.path() + "/r.db";
  const ProductionRecord rows[] = {Row("SN-1", 3, "2026-12-24T08:00:00.000Z"), Row("SN-1", 0, "2026-12-24T08:10:00.000Z"),
                                   Row("SN-2", 1, "2026-12-25T09:00:00.000Z")};
  {
    RecordStore store = RecordStore::OpenForWriting(db);
    for (const ProductionRecord& r : rows) store.Add(r);
  }
  // --json gives back the log's lines.
  Ran json = Records({"--db", db, "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, FormatRecordLine(rows[0]) + "\n" + FormatRecordLine(rows[1]) + "\n" + FormatRecordLine(rows[2]) + "\n");
  // Which failed since the 25th.
  Ran failed = Records({"--db", db, "--since", "2026-12-25", "--status", "1", "--json"});
  EXPECT_EQ(failed.out, FormatRecordLine(rows[2]) + "\n");
  // The value is joined with = here, while the other options take it as the next argument.
  Ran board = Records({"--db", db, "--board-id=SN-1", "--csv"});
  std::istringstream lines(board.out);
  std::string header, line;
  std::getline(lines, header);
  EXPECT_EQ(header.rfind("schema,build,station,", 0), 0u) << header;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    EXPECT_NE(line.find(",\"/w/APP, \"\"v2\"\".SFL\","), std::string::npos) << line;  // quoted as CSV quotes
  }
  EXPECT_EQ(n, 2);
  Ran yield = Records({"--db", db, "--yield", "--csv"});
  // SN-1 failed at 08:00 and passed at 08:10: two writes of one board, passed once, reworked once
  // and not counted as failed. SN-2 failed its only write a day later.
  EXPECT_EQ(yield.out,
            "day,station,images,images_sha256,writes,boards,passed,failed,rework\n"
            "2026-12-24,line-3,\"/w/APP, \"\"v2\"\".SFL\"," + std::string(64, 'a') + ",2,1,1,0,1\n"
            "2026-12-25,line-3,\"/w/APP, \"\"v2\"\".SFL\"," + std::string(64, 'a') + ",1,1,0,1,0\n");
  Ran table = Records({"--db", db});
  // Three rows and one line more.
  EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 4) << table.out;
}

TEST(RecordsCommand, RefusesWhatItCannotAnswer) {
  testing::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  // Status 7 is for a database that cannot be used, 64 for arguments refused with no --db given.
  const Case cases[] = {
      {{"--db", dir.path() + "/missing.db"}, 7, "cannot be opened"},
      {{"--db", "/dev/null"}, 7, "holds no records"},
      {{"--since", "yesterday"}, 64, "--since yesterday"},
      {{"--since", "2026-12-24T8:00"}, 64, "--since"},
      {{"--status", "x"}, 64, "--status x"},
      {{"--csv", "--json"}, 64, "one of them"},
      {{"--verbose"}, 64, "--verbose"},
      {{"extra"}, 64, "unknown argument: extra"},
  };
  for (const Case& c : cases) {
    Ran run = Records(c.args);
    EXPECT_EQ(run.status, c.status) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

TEST(RecordsCommand, SinceTakesADayOrATimeAsThePrefixOfTheStartTime) {
  // An empty result means refused: an hour without minutes, another date order, four fraction
  // digits. The Z is dropped because 05.5 is a prefix of 05.500Z and 05.5Z is not.
  const std::pair<std::string, std::string> cases[] = {
      {"today", "2026-12-25"}, {"2026-12-24", "2026-12-24"}, {"2026-12-24 08:00", "2026-12-24T08:00"},
      {"2026-12-24T08:00:05.5Z", "2026-12-24T08:00:05.5"}, {"2026-12-24T08", ""}, {"24.12.2026", ""},
      {"2026-12-24T08:00:05.1234", ""},
  };
  for (const auto& [text, since] : cases) EXPECT_EQ(SinceTime(text, "2026-12-25"), since) << text;
}

}  // namespace
}  // namespace gx5t
