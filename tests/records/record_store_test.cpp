/*
 * Exercises the record database against real files, from plain queries to killed processes. A
 * helper builds complete rows that differ in board, status, time and station, and rows are
 * compared through their formatted JSON line. Most tests write through one store, let it go out of
 * scope and read through another, so what they see has been through the file. The refusal tests
 * prepare an unusable database and expect the error when it is opened for writing, before a row is
 * at stake. The last two fork child processes, because crash survival and locking between writers
 * cannot be shown within one process.
 */
#include "records/record_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "support/test_files.h"

namespace gx5t {
namespace {

// Builds a full row whose details follow from the status. Status 0 gives no retries and 65 pages,
// the 64 and 1 pages of the two images together; any other status gives one retry and 12 pages.
// The ng_code repeats a status from 1 to 4 and is 0 otherwise. The kill test rebuilds rows from
// their id, status and start time, so the result must depend on the arguments alone.
ProductionRecord Board(const std::string& board_id, int status, const std::string& start,
                       const std::string& station = "line-3") {
  ProductionRecord r;
  r.build = "1.33 git abc";
  r.station = station;
  r.operator_name = "op";
  r.board_id = board_id;
  r.config = "/w/BENCH.CFG";
  r.config_sha256 = std::string(64, 'c');
  r.mode = "all";
  r.port = "COM1";
  r.device = "/dev/ttyUSB0";
  r.images = {{"/w/APP.SFL", std::string(64, 'a'), 64, "E4DE"}, {"/w/ID.SFL", std::string(64, 'b'), 1, "0080"}};
  r.retries = status == 0 ? 0 : 1;
  r.pages_written = status == 0 ? 65 : 12;
  r.start_time = start;
  r.end_time = start;
  r.seconds = 0.9;
  r.status = status;
  r.ng_code = status >= 1 && status <= 4 ? status : 0;
  r.message = status == 0 ? "The writing of flash ROM completed." : "The NACK error occurred.";
  return r;
}

// Comparing the formatted lines covers the fields in one step and shows both records in full on a
// mismatch. A difference that the text form does not show would pass, so raw bytes need a check of
// their own.
void ExpectSame(const ProductionRecord& a, const ProductionRecord& b) {
  EXPECT_EQ(FormatRecordLine(a), FormatRecordLine(b));
}

TEST(RecordStore, GivesBackEveryFieldAndAnswersByTimeBoardAndStatus) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/records.db";
  ProductionRecord odd = Board("SN-0001", 0, "2026-12-24T08:00:00.000Z");
  odd.board_id = "";  // none given: NULL, as the log's null
  odd.stable_device = "/dev/serial/by-id/usb-FTDI_A1";
  odd.firmware_checksum = "E4DE";
  // The path mixes valid UTF-8 with a lone 0xFF byte, which is not valid in UTF-8, so the column
  // has to keep bytes and not merely text.
  odd.images = {{"/w/Pr\xC3\xBC" "f/\xFF.SFL", "", -1, ""}};
  // Quotes and SQL inside a value must come back as plain data.
  odd.message = "line with 'quotes' and \"more\"; DROP TABLE writes; --";
  const ProductionRecord rows[] = {odd, Board("SN-0002", 3, "2026-12-24T09:30:00.000Z"),
                                   Board("SN-0002", 0, "2026-12-25T07:00:00.000Z")};
  {
    RecordStore store = RecordStore::OpenForWriting(path);
    for (const ProductionRecord& r : rows) store.Add(r);
  }
  RecordStore store = RecordStore::OpenForReading(path);
  const auto all = store.List({});
  ASSERT_EQ(all.size(), 3u);
  ExpectSame(all[0], odd);
  // Compares the path's own bytes, not their escaped form in the record line.
  EXPECT_EQ(all[0].images[0].path, odd.images[0].path);
  ExpectSame(all[1], rows[1]);
  ExpectSame(all[2], rows[2]);

  struct Query {
    RecordFilter filter;
    std::vector<std::string> starts;
  };
  // An empty since or board_id and an unset status leave that condition out, while status 0 is a
  // real condition that selects the completed writes. The start of a timestamp is enough for
  // since: "2026-12-24T09" leaves out the row of 08:00 and takes the one of 09:30. The id made of
  // SQL must match no row instead of widening the query.
  const Query queries[] = {
      {{"2026-12-24T09", "", {}}, {"2026-12-24T09:30:00.000Z", "2026-12-25T07:00:00.000Z"}},
      {{"2026-12-25", "", {}}, {"2026-12-25T07:00:00.000Z"}},
      {{"", "SN-0002", {}}, {"2026-12-24T09:30:00.000Z", "2026-12-25T07:00:00.000Z"}},
      {{"", "SN-0002", 3}, {"2026-12-24T09:30:00.000Z"}},
      {{"", "' OR 1=1 --", {}}, {}},
      {{"", "", 0}, {"2026-12-24T08:00:00.000Z", "2026-12-25T07:00:00.000Z"}},
  };
  for (const Query& q : queries) {
    std::vector<std::string> starts;
    for (const ProductionRecord& r : store.List(q.filter)) starts.push_back(r.start_time);
    EXPECT_EQ(starts, q.starts) << q.filter.since << " " << q.filter.board_id;
  }
}

// Results are grouped by day, station and images, and within a group a board counts once, by its
// last write. For 2026-12-24 on line-3 there are 7 writes but 5 boards: A, B, C and two without an
// id. A, B and one unnamed board pass, C and the other unnamed one fail. A alone is rework, since
// it passed after a failure; C went the other way.
TEST(RecordStore, YieldCountsBoardsByTheirLastWriteAndReworkAfterAFailure) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/records.db";
  {
    RecordStore store = RecordStore::OpenForWriting(path);
    const ProductionRecord rows[] = {
        Board("A", 3, "2026-12-24T08:00:00.000Z"), Board("A", 0, "2026-12-24T08:05:00.000Z"),  // reworked
        Board("B", 0, "2026-12-24T08:01:00.000Z"),                                           // first time
        Board("C", 0, "2026-12-24T08:02:00.000Z"), Board("C", 1, "2026-12-24T08:06:00.000Z"),  // failed last
        Board("", 0, "2026-12-24T08:03:00.000Z"),  Board("", 2, "2026-12-24T08:04:00.000Z"),  // no id: a board each
        Board("A", 0, "2026-12-24T09:00:00.000Z", "line-4"),                                 // another station
        Board("A", 0, "2026-12-25T08:00:00.000Z"),                                           // another day
    };
    for (const ProductionRecord& r : rows) store.Add(r);
  }
  RecordStore store = RecordStore::OpenForReading(path);
  const auto rows = store.Yield({});
  // Stops here on a wrong count, because the loop below indexes want by the position in rows.
  ASSERT_EQ(rows.size(), 3u);
  const std::string images = "/w/APP.SFL + /w/ID.SFL";
  struct Want {
    std::string day, station;
    int writes, boards, passed, failed, rework;
  };
  const Want want[] = {{"2026-12-24", "line-3", 7, 5, 3, 2, 1},
                       {"2026-12-24", "line-4", 1, 1, 1, 0, 0},
                       {"2026-12-25", "line-3", 1, 1, 1, 0, 0}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].day, want[i].day);
    EXPECT_EQ(rows[i].station, want[i].station);
    EXPECT_EQ(rows[i].images, images);
    EXPECT_EQ(rows[i].images_sha256, std::string(64, 'a') + " + " + std::string(64, 'b'));
    EXPECT_EQ(rows[i].writes, want[i].writes) << i;
    EXPECT_EQ(rows[i].boards, want[i].boards) << i;
    EXPECT_EQ(rows[i].passed, want[i].passed) << i;
    EXPECT_EQ(rows[i].failed, want[i].failed) << i;
    EXPECT_EQ(rows[i].rework, want[i].rework) << i;
  }
  // The since filter applies to the yield too and leaves just the group of the second day.
  EXPECT_EQ(store.Yield({"2026-12-25", "", {}}).size(), 1u);
}

// A database the write could not record into is found when it is opened.
TEST(RecordStore, ADatabaseThatCannotTakeARowIsRefusedAtOpen) {
  testing::TempDir dir;
  // No SQLite header stands at the start of this file, unlike the two databases damaged below.
  dir.Write("garbage.db", std::string(8192, '\x5A'));
  {
    RecordStore store = RecordStore::OpenForWriting(dir.path() + "/newer.db");
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() + "/newer.db").c_str(), &raw), SQLITE_OK);
  // The database is created properly first, so the raised schema number is the one thing that can
  // get it refused.
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  // A page of the table overwritten in place: the header still says SQLite.
  {
    RecordStore store = RecordStore::OpenForWriting(dir.path() + "/damaged.db");
    // 200 rows make the file long enough to have table content at byte 12288, where the junk goes.
    for (int i = 0; i < 200; ++i) store.Add(Board("SN-" + std::to_string(i), 0, "2026-12-24T08:00:00.000Z"));
  }
  {
    const int fd = open((dir.path() + "/damaged.db").c_str(), O_WRONLY);
    const std::string junk(4096, '\x01');
    ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 3 * 4096), 4096);
    close(fd);
  }
  struct Case {
    std::string path, says;
  };
  const Case cases[] = {
      {dir.path() + "/garbage.db", "not a database"},
      {dir.path() + "/newer.db", "schema 99"},
      {dir.path() + "/damaged.db", "damaged"},
      {dir.path() + "/no/such/dir/records.db", "cannot be opened"},
      {dir.path(), "cannot be opened"},
  };
  for (const Case& c : cases) {
    try {
      // Opening alone has to throw; reaching the next line means the database was accepted. The
      // message is then searched for the words that name the cause, so that one refusal cannot
      // pass for another.
      RecordStore::OpenForWriting(c.path);
      ADD_FAILURE() << c.path << " was taken";
    } catch (const RecordStoreError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(RecordStore, ALockHeldLongerThanTheBusyTimeIsRefused) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/records.db";
  { RecordStore::OpenForWriting(path); }
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // An exclusive transaction on a second connection keeps the database locked until the COMMIT
  // below.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    // A short busy time keeps the test quick: the open has to give up after it and not wait for a
    // holder that never lets go meanwhile.
    RecordStore::OpenForWriting(path, 200);
    ADD_FAILURE() << "a locked database was taken";
  } catch (const RecordStoreError& e) {
    EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
  }
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // The same call succeeds once the lock is gone, so the refusal came from the lock and left no
  // lasting mark.
  EXPECT_NO_THROW(RecordStore::OpenForWriting(path, 200));
}

// The database is created while the directory is still writable and made read-only afterwards, so
// the refusal concerns an existing, valid file. Root gets a read-only mount, other users get file
// modes.
TEST(RecordStore, AReadOnlyDatabaseIsRefusedAtOpen) {
  testing::TempDir dir;
  const std::string mount = dir.path() + "/ro";
  std::filesystem::create_directories(mount);
  const std::string path = mount + "/records.db";
  bool mounted = false;
  if (geteuid() == 0) {
    // root writes through file modes: a file system mounted read-only is
    // what refuses it.
    mounted = ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!mounted) GTEST_SKIP() << "running as root without the right to mount a read-only file system";
  }
  { RecordStore::OpenForWriting(path); }
  if (mounted) {
    // A remount changes the flags of the same tmpfs, so the database written to it stays in place.
    ASSERT_EQ(::mount("tmpfs", mount.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
  } else {
    chmod(path.c_str(), 0444);
    // The directory loses its write permission as well, since SQLite creates its journal files
    // beside the database.
    chmod(mount.c_str(), 0555);
  }
  try {
    RecordStore::OpenForWriting(path);
    ADD_FAILURE() << "a read-only database was taken";
  } catch (const RecordStoreError& e) {
    EXPECT_NE(std::string(e.what()).find("read"), std::string::npos) << e.what();
  }
  // MNT_DETACH takes the mount out of the tree at once, even if something still has it in use.
  if (mounted) umount2(mount.c_str(), MNT_DETACH);
}

// Children that add rows as fast as they can and say which ones committed.
pid_t StartAdding(const std::string& path, const std::string& prefix, int rows, int report_fd) {
  // The parent returns with the child's pid. The child never returns from this function: it leaves
  // through _exit, so it neither runs on into the rest of the tests nor flushes the output buffers
  // it inherited. Its exit code is 0 when all rows are in, 2 after an exception and 3 when a
  // report could not be written.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  try {
    // The long busy time lets writers that compete for the lock wait their turn instead of
    // failing.
    RecordStore store = RecordStore::OpenForWriting(path, 30000);
    for (int i = 0; i < rows; ++i) {
      // Every fifth row, starting with row 0, is a failed write, so both kinds of row are in the
      // file.
      store.Add(Board(prefix + std::to_string(i), i % 5 == 0 ? 4 : 0, "2026-12-24T08:00:00.000Z"));
      if (report_fd >= 0) {
        const int n = i;
        // The number is sent after Add has returned, so each number in the pipe stands for a row
        // the store has acknowledged. Sent earlier, it would make the parent expect rows that were
        // never committed.
        if (write(report_fd, &n, sizeof n) != sizeof n) _exit(3);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    _exit(2);
  }
  _exit(0);
}

// Each round starts a writer on the same file, kills it and notes how many rows it had
// acknowledged. Later rounds therefore open a database that a killed process left behind. The rows
// are checked once, after the last round.
TEST(RecordStore, AKillDuringCommitsLosesNoCommittedRowAndLeavesNoHalfRow) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/records.db";
  std::map<std::string, int> committed;  // prefix: rows acknowledged
  for (int round = 0; round < 6; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string prefix = "R" + std::to_string(round) + "-";
    // A million rows are far more than the writer can add before the kill, so it is still busy
    // when the signal comes.
    const pid_t pid = StartAdding(path, prefix, 1000000, fds[1]);
    // The parent must give up its own copy of the write end. While it is open, the draining loop
    // below would never see the end of the pipe and would hang.
    close(fds[1]);
    // Killed after a different number of commits each round, while it is
    // in the middle of the next.
    int last = -1, n = 0;
    while (last < 20 + round * 37 && read(fds[0], &n, sizeof n) == sizeof n) last = n;
    // The loop above stops at index 20 in round 0 and at 205 in round 5, so the kill comes at
    // different stages of the file's growth.
    kill(pid, SIGKILL);
    while (read(fds[0], &n, sizeof n) == sizeof n) last = n;  // what it acknowledged before the kill
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed: " << status;
    // Rows are numbered from 0, so the last acknowledged index plus one is their count; with no
    // acknowledgement, last is still -1 and the count is 0.
    committed[prefix] = last + 1;
  }
  // Opened for writing, because a database that the kills had damaged would be refused here.
  RecordStore store = RecordStore::OpenForWriting(path);
  std::map<std::string, std::set<int>> found;
  for (const ProductionRecord& r : store.List({})) {
    const auto dash = r.board_id.find('-');
    // The id splits after its dash: "R3-17" is row 17 of the round with prefix "R3-".
    found[r.board_id.substr(0, dash + 1)].insert(std::stoi(r.board_id.substr(dash + 1)));
    ASSERT_EQ(r.images.size(), 2u) << r.board_id << " is half a row";
    ExpectSame(r, Board(r.board_id, r.status, r.start_time));
  }
  for (const auto& [prefix, rows] : committed) {
    const std::set<int>& got = found[prefix];
    // Every acknowledged row is there, and at most the one being committed
    // when the kill came besides.
    for (int i = 0; i < rows; ++i) EXPECT_TRUE(got.count(i)) << prefix << i << " was committed and is lost";
    // One row more is allowed because the kill can fall between the commit and the report of it.
    EXPECT_LE(got.size(), static_cast<std::size_t>(rows) + 1) << prefix;
    // With no gaps from 0 upwards, the highest index plus one equals the number of rows: indexes 0
    // to 40 make 41.
    EXPECT_EQ(*got.rbegin() + 1, static_cast<int>(got.size())) << prefix << ": rows missing in between";
  }
}

// The parent does not create the database first, so the writers also compete to set it up. All
// children are waited for before the rows are counted.
TEST(RecordStore, SixteenWritersAtOnceLoseNoRow) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/records.db";
  constexpr int kWriters = 16, kRows = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) children.push_back(StartAdding(path, "W" + std::to_string(w) + "-", kRows, -1));
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::set<std::string> ids;
  for (const ProductionRecord& r : RecordStore::OpenForReading(path).List({})) ids.insert(r.board_id);
  // The ids differ by writer and row, so 16 times 25 gives 400 distinct ones, and a single lost
  // row shows as a smaller set.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kWriters * kRows));
}

}  // namespace
}  // namespace gx5t
