// gx5t gang over scripted child processes: the command line, the command
// line of each board's write (read back by the write's own parser), boards
// that end every way a write can end (and ways it should not: a crash, a
// zero status without a result), a board that says nothing for a long
// time while the others finish, SIGTERM passed on once to every write,
// the JSON Lines with their devices, the redrawn progress lines, the
// summary and the exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/gang_command.h"
#include "cli/gang_events.h"
#include "cli/json.h"
#include "cli/write_command.h"
#include "platform/host_files.h"
#include "support/test_files.h"
#include "platform/child_processes.h"
#include "platform/failure.h"
#include "platform/virtual_clock.h"
#include "program/host_options.h"

namespace gx5t {
namespace {

// A child's script: output at given waits (the gang's Wait calls, counted
// from 1), its end at a given wait, or at the wait after a signal.
struct Script {
  std::multimap<int, std::string> output;
  int end_at = 1;
  int status = 0;
  bool ends_on_signal = false;  // ends with a result event and 128 + the signal
  bool fails_to_start = false;
  // Written just before the end, after the gang's last read of a running
  // child: there to read only once the end is seen.
  std::string last_words;
};

class ScriptedChildren : public ChildProcesses {
 public:
  ScriptedChildren(VirtualClock& clock, std::vector<Script> scripts) : clock_(clock), scripts_(std::move(scripts)) {}

  int Start(const std::vector<std::string>& argv) override {
    const std::size_t n = started.size();
    if (scripts_.at(n).fails_to_start) {
      scripts_.erase(scripts_.begin() + static_cast<long>(n));
      throw Failure(kOutOfMemory, "cannot start " + argv[0] + ": no memory");
    }
    started.push_back(argv);
    signals.emplace_back();
    pending_.emplace_back();
    ended_.push_back(false);
    return static_cast<int>(n);
  }
  void Wait(double until) override {
    ++waits;
    clock_.AdvanceTo(std::min(until, clock_.Now() + 0.01));
    for (std::size_t i = 0; i < started.size(); ++i) {
      Script& s = scripts_[i];
      if (ended_[i]) continue;
      auto [from, to] = s.output.equal_range(waits);
      for (auto it = from; it != to; ++it) pending_[i] += it->second;
      if (waits >= s.end_at) ended_[i] = true;
    }
  }
  std::string Read(int child) override {
    std::string text;
    std::swap(text, pending_.at(static_cast<std::size_t>(child)));
    return text;
  }
  std::optional<int> Ended(int child) override {
    const auto i = static_cast<std::size_t>(child);
    if (!ended_.at(i)) return std::nullopt;
    pending_[i] += scripts_[i].last_words;
    scripts_[i].last_words.clear();
    return scripts_[i].status;
  }
  void Signal(int child, int signal) override {
    const auto i = static_cast<std::size_t>(child);
    EXPECT_FALSE(ended_[i]) << "a signal to a write that has ended";
    signals[i].push_back(signal);
    Script& s = scripts_[i];
    if (s.ends_on_signal && signal != SIGCONT) {  // SIGCONT only lets a stopped write go on
      s.output.emplace(waits + 1, Result(128 + signal, 0, "ended by a signal; the write is not complete"));
      s.end_at = waits + 1;
      s.status = 128 + signal;
    }
  }

  static std::string Result(int status, int ng_code, const std::string& message, const char* checksum = nullptr) {
    JsonObject o;
    o.Text("event", "result").Integer("status", status).Integer("ng_code", ng_code).Integer("pages", 2).Number("seconds", 1.25);
    if (checksum) o.Text("firmware_checksum", checksum); else o.Null("firmware_checksum");
    return o.Text("message", message).str() + "\n";
  }
  static std::string StartEvent(const std::string& device, int pages) {
    return JsonObject().Text("event", "start").Text("port", "COM1").Text("device", device).Text("stable_device", "")
               .Raw("images", "[{\"file\":\"C:\\\\APP.SFL\",\"pages\":2}]").Integer("pages", pages).str() + "\n";
  }
  static std::string Page(int done, int total) {
    return JsonObject().Text("event", "page").Integer("number", done - 1).Integer("done", done).Integer("total", total)
               .Number("seconds", 0.1 * done).str() + "\n";
  }

  std::vector<std::vector<std::string>> started;
  std::vector<std::vector<int>> signals;
  int waits = 0;

 private:
  VirtualClock& clock_;
  std::vector<Script> scripts_;
  std::vector<std::string> pending_;
  std::vector<bool> ended_;
};

// Output streams kept in memory.
class Streams {
 public:
  Streams() : out(open_memstream(&out_buf_, &out_size_)), err(open_memstream(&err_buf_, &err_size_)) {}
  ~Streams() {
    std::fclose(out);
    std::fclose(err);
    std::free(out_buf_);
    std::free(err_buf_);
  }
  std::string Out() { std::fflush(out); return std::string(out_buf_, out_size_); }
  std::string Err() { std::fflush(err); return std::string(err_buf_, err_size_); }
  std::FILE* out;
  std::FILE* err;

 private:
  char* out_buf_ = nullptr;
  char* err_buf_ = nullptr;
  std::size_t out_size_ = 0, err_size_ = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

struct GangRun {
  explicit GangRun(std::vector<Script> scripts, std::vector<std::string> args, std::function<int()> signal = [] { return 0; })
      : children(clock, std::move(scripts)), command(ParseGangCommand(args)) {
    EXPECT_EQ(command.error, "");
    GangSeams seams{children, clock, signal};
    GangReporter reporter(command.progress, streams.out, streams.err);
    boards = RunGangBoards(command, "/opt/gx5t", seams, reporter);
    status = GangExitStatus(boards);
    reporter.Summary(boards, status);
  }
  VirtualClock clock;
  ScriptedChildren children;
  GangCommand command;
  Streams streams;
  std::vector<GangBoard> boards;
  int status = -1;
};

Script GoodBoard(const std::string& device, int end_at = 4) {
  Script s;
  s.output.emplace(1, ScriptedChildren::StartEvent(device, 2));
  s.output.emplace(2, ScriptedChildren::Page(1, 2));
  s.output.emplace(3, ScriptedChildren::Page(2, 2));
  s.output.emplace(end_at, ScriptedChildren::Result(0, 0, "The writing of flash ROM completed.", "12AB"));
  s.end_at = end_at;
  s.status = 0;
  return s;
}

// A write's result line reaches the gang in two reads, or only after the
// write has ended: either way the board completed.
TEST(GangRun, AResultSplitAcrossReadsOrReadAfterTheEndCounts) {
  const std::string result = ScriptedChildren::Result(0, 0, "The writing of flash ROM completed.", "12AB");
  Script split = GoodBoard("A");
  split.output.erase(4);
  split.output.emplace(4, result.substr(0, 12));  // {"event":"res
  split.output.emplace(5, result.substr(12));
  split.end_at = 5;
  Script late = GoodBoard("B");
  late.output.erase(4);
  late.last_words = result;
  GangRun run({split, late}, {"--progress", "none", "BENCH.CFG", "A", "B"});
  ASSERT_EQ(run.boards.size(), 2u);
  for (const GangBoard& b : run.boards) {
    EXPECT_TRUE(b.has_result) << b.device;
    EXPECT_EQ(b.status, 0) << b.device;
    EXPECT_EQ(b.firmware_checksum, "12AB") << b.device;
  }
  EXPECT_EQ(run.status, 0);
}

TEST(GangCommandLine, OptionsDevicesAndRefusals) {
  GangCommand c = ParseGangCommand({"--mode", "all", "--log=/var/log/gx5t", "BENCH.CFG", "--progress", "json",
                                    "/dev/ttyUSB0", "--drive", "D=/srv", "rfc2217://fixture:4001", "--drive=E=/e"});
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.mode_name, "all");
  EXPECT_EQ(c.log, "/var/log/gx5t");
  EXPECT_EQ(c.progress, ProgressKind::kJson);
  EXPECT_TRUE(c.progress_given);
  EXPECT_EQ(c.config, "BENCH.CFG");
  EXPECT_EQ(c.devices, (std::vector<std::string>{"/dev/ttyUSB0", "rfc2217://fixture:4001"}));
  EXPECT_EQ(c.drives, (std::vector<std::string>{"D=/srv", "E=/e"}));

  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  const Bad bad[] = {
      {{}, "no configuration given"},
      {{"BENCH.CFG"}, "no device given"},
      {{"IMAGE.SFL", "/dev/ttyUSB0"}, "not a configuration (NAME.CFG): IMAGE.SFL"},
      {{"BENCH.CFG", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB0"},
       "the device /dev/ttyUSB0 is given twice: one board per device"},
      {{"--mode", "fast", "BENCH.CFG", "/dev/ttyUSB0"}, "--mode fast: app, all or individual"},
      {{"--progress", "lines", "BENCH.CFG", "/dev/ttyUSB0"}, "--progress lines: bar, json or none"},
      {{"--port", "1=/dev/ttyS0", "BENCH.CFG", "/dev/ttyUSB0"}, "unknown option --port"},
      {{"BENCH.CFG", "/dev/ttyUSB0", "--log"}, "--log needs a value"},
  };
  for (const Bad& b : bad) EXPECT_EQ(ParseGangCommand(b.args).error, b.error) << b.args.size();
  EXPECT_TRUE(ParseGangCommand({"--help"}).help);
  EXPECT_EQ(ParseGangCommand({"BENCH.CFG", "=SN-1"}).error, "no device before the board id in =SN-1");
  EXPECT_EQ(ParseGangCommand({"BENCH.CFG", "/dev/ttyUSB0=A", "/dev/ttyUSB0=B"}).error,
            "the device /dev/ttyUSB0 is given twice: one board per device");
  // A link and the node it names are one board.
  testing::TempDir dir;
  dir.Write("ttyFAKE0", "");
  dir.Write("ttyFAKE1", "");
  const std::string node = dir.path() + "/ttyFAKE0", other = dir.path() + "/ttyFAKE1", link = dir.path() + "/by-id";
  ASSERT_EQ(symlink(node.c_str(), link.c_str()), 0);
  EXPECT_EQ(RepeatedDevice({node, other, link}, SameHostFile), link);
  EXPECT_EQ(RepeatedDevice({node, other, "rfc2217://fixture:4001"}, SameHostFile), "");
  // After "--" a device may begin with a dash.
  EXPECT_EQ(ParseGangCommand({"BENCH.CFG", "--", "-odd-name"}).devices, std::vector<std::string>{"-odd-name"});
}

TEST(GangCommandLine, BoardIdsComeFromTheCommandLineOrAFile) {
  GangCommand c = ParseGangCommand({"BENCH.CFG", "/dev/ttyUSB0=SN-1", "/dev/ttyUSB1", "/dev/ttyUSB2"});
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.devices, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"}));
  EXPECT_EQ(TakeBoardIds("# fixture 3\r\n/dev/ttyUSB1 = SN-2\n\n/dev/ttyUSB0=SN-1\n/dev/ttyUSB9=SN-9\n", c), "");
  EXPECT_EQ(c.board_ids, (std::vector<std::string>{"SN-1", "SN-2", ""}));
  const std::pair<std::string, std::string> bad[] = {
      {"/dev/ttyUSB2 SN-3\n", "line 1 is not DEVICE=ID: /dev/ttyUSB2 SN-3"},
      {"/dev/ttyUSB2=A\n/dev/ttyUSB2=B\n", "line 2 names /dev/ttyUSB2 again"},
      {"/dev/ttyUSB0=SN-7\n", "/dev/ttyUSB0 has the board id SN-1 on the command line and SN-7 in the file"},
  };
  for (const auto& [text, error] : bad) {
    GangCommand again = c;
    EXPECT_EQ(TakeBoardIds(text, again), error);
  }
}

// The write's own parsers read the command line the gang builds: the
// progress as JSON (at the progress lines' rate unless passed on), the mode, the log, every COM
// port served by the board's device, the drives, the configuration.
TEST(GangCommandLine, EachBoardsWriteReadsItsCommandLineAsMeant) {
  GangCommand gang = ParseGangCommand({"--mode", "individual", "--log", "shared.log", "--db", "line3.db",
                                       "--station", "line-3", "--operator", "kim", "--drive", "D=/srv/fw",
                                       "D:BENCH.CFG", "rfc2217://10.0.0.7:4001=SN-0042", "/dev/ttyUSB1"});
  ASSERT_EQ(gang.error, "");
  gang.image_sha256 = {std::string(64, 'a'), std::string(64, 'b')};
  const auto argv = BoardWriteCommand(gang, "/usr/bin/gx5t", gang.devices[0]);
  ASSERT_GE(argv.size(), 2u);
  EXPECT_EQ(argv[0], "/usr/bin/gx5t");
  EXPECT_EQ(argv[1], "write");
  WriteCommand write = ParseWriteCommand({argv.begin() + 2, argv.end()});
  EXPECT_EQ(write.error, "");
  EXPECT_EQ(write.progress, ProgressKind::kJson);
  EXPECT_EQ(write.mode, 2);
  EXPECT_EQ(write.log, "shared.log");
  EXPECT_EQ(write.db, "line3.db");
  EXPECT_EQ(write.station, "line-3");
  EXPECT_EQ(write.operator_name, "kim");
  EXPECT_EQ(write.board_id, "SN-0042");
  EXPECT_EQ(write.image_sha256, gang.image_sha256);
  // The second board has no id.
  const auto second = BoardWriteCommand(gang, "gx5t", gang.devices[1]);
  EXPECT_EQ(ParseWriteCommand({second.begin() + 2, second.end()}).board_id, "");
  const HostOptions& host = write.host;
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(host.ports.at(n), "rfc2217://10.0.0.7:4001") << "COM" << n;
  EXPECT_EQ(host.drives.at('D'), "/srv/fw");
  EXPECT_EQ(host.tail, "D:BENCH.CFG");

  // The pages come at the rate the progress lines are drawn, unless the
  // gang passes every event on as JSON.
  EXPECT_EQ(write.progress_interval, GangReporter::kDrawInterval);
  for (const char* progress : {"none", "bar", "json"}) {
    GangCommand g = ParseGangCommand({"--progress", progress, "BENCH.CFG", "/dev/ttyUSB3"});
    const auto a = BoardWriteCommand(g, "gx5t", "/dev/ttyUSB3");
    const WriteCommand w = ParseWriteCommand({a.begin() + 2, a.end()});
    EXPECT_EQ(w.error, "") << progress;
    EXPECT_EQ(w.progress, ProgressKind::kJson) << progress;
    if (std::string(progress) == "json")
      EXPECT_FALSE(w.progress_interval) << "every event passed on as it comes";
    else
      EXPECT_EQ(w.progress_interval, GangReporter::kDrawInterval) << progress;
  }

  // Without a log the write gets no --log.
  GangCommand plain = ParseGangCommand({"BENCH.CFG", "/dev/ttyUSB3"});
  const auto plain_argv = BoardWriteCommand(plain, "gx5t", "/dev/ttyUSB3");
  WriteCommand bare = ParseWriteCommand({plain_argv.begin() + 2, plain_argv.end()});
  EXPECT_EQ(bare.error, "");
  EXPECT_EQ(bare.log, "");
  EXPECT_EQ(bare.db, "");
  EXPECT_EQ(bare.mode, 3);
}

// Each way a board can end, side by side: the status is that of the first
// board on the command line that did not complete, a crash and a zero
// status without a result are failures, and the boards that completed
// keep their rows.
TEST(GangRun, EveryBoardEndsOnItsOwnAndTheFirstFailureInDeviceOrderGivesTheStatus) {
  Script silent;
  silent.output.emplace(1, ScriptedChildren::StartEvent("B", 2));
  silent.output.emplace(5, " The synchronization doesn't come off !!\n");
  silent.output.emplace(6, ScriptedChildren::Result(1, 1, "The synchronization didn't come off in the rule time."));
  silent.end_at = 6;
  silent.status = 1;
  Script crashed;  // two pages, then gone without a word
  crashed.output.emplace(1, ScriptedChildren::StartEvent("C", 2));
  crashed.output.emplace(2, ScriptedChildren::Page(1, 2));
  crashed.end_at = 3;
  crashed.status = 128 + SIGSEGV;
  Script mute;  // status 0 but no result
  mute.end_at = 2;
  mute.status = 0;
  Script pulled;
  pulled.output.emplace(1, ScriptedChildren::StartEvent("E", 2));
  pulled.output.emplace(2, ScriptedChildren::Page(1, 2));
  pulled.output.emplace(3, " Err CODE =  68 \n");
  pulled.output.emplace(3, ScriptedChildren::Result(6, 0, "Err CODE = 68: /dev/pts/9 vanished"));
  pulled.end_at = 3;
  pulled.status = 6;

  GangRun run({GoodBoard("A", 7), silent, crashed, mute, pulled}, {"--progress", "none", "BENCH.CFG", "A", "B", "C", "D", "E"});
  ASSERT_EQ(run.boards.size(), 5u);
  EXPECT_EQ(run.status, 1);  // B is the first that did not complete
  const int want_status[] = {0, 1, 128 + SIGSEGV, 70, 6};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(run.boards[i].ended);
    EXPECT_EQ(run.boards[i].status, want_status[i]) << run.boards[i].device;
  }
  EXPECT_EQ(run.boards[0].firmware_checksum, "12AB");
  EXPECT_EQ(run.boards[0].done, 2);
  EXPECT_EQ(run.boards[1].ng_code, 1);
  EXPECT_EQ(run.boards[2].done, 1);
  EXPECT_FALSE(run.boards[2].has_result);
  EXPECT_EQ(run.boards[3].message, "the write ended without a result");
  EXPECT_EQ(run.boards[4].message, "Err CODE = 68: /dev/pts/9 vanished");

  const auto out = Lines(run.streams.Out());
  ASSERT_EQ(out.size(), 2u + 5u + 4u) << run.streams.Out();
  EXPECT_EQ(out[0], "gx5t gang: 5 boards, 1 completed, 4 to rework (exit status 1)");
  EXPECT_EQ(out[1], " #  device  result                  NgCode  seconds  checksum");
  EXPECT_EQ(out[2], " 1  A       completed                    0     1.25  12AB");
  EXPECT_EQ(out[3], " 2  B       no synchronisation           1     1.25  -");
  EXPECT_EQ(out[4], " 3  C       killed by SIGSEGV            -        -  -");
  EXPECT_EQ(out[5], " 4  D       internal fault               -        -  -");
  EXPECT_EQ(out[6], " 5  E       device failure               0     1.25  -");
  EXPECT_EQ(out[7], "Rework board 2 on B: The synchronization didn't come off in the rule time. (exit status 1)");
  EXPECT_EQ(out[8], "Rework board 3 on C: the write ended: killed by SIGSEGV (exit status 139)");
  EXPECT_EQ(out[9], "Rework board 4 on D: the write ended without a result (exit status 70)");
  EXPECT_EQ(out[10], "Rework board 5 on E: Err CODE = 68: /dev/pts/9 vanished (exit status 6)");
  EXPECT_EQ(run.streams.Err(), "");  // none: no progress lines

  // The log holds a line for every board: the writes that reported wrote
  // their own; the gang writes those of the two that did not.
  ProductionRecord base;
  base.station = "bench";
  base.start_time = "2026-12-24T04:00:00.000Z";
  const auto log = UnreportedRecords(run.command, run.boards, base);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].device, "C");
  EXPECT_EQ(log[0].status, 139);
  EXPECT_EQ(log[0].config, "BENCH.CFG");
  EXPECT_EQ(log[0].station, "bench");
  EXPECT_EQ(log[0].firmware_checksum, "");
  EXPECT_EQ(log[1].device, "D");
}

TEST(GangRun, AWriteThatCannotStartFailsAloneAndTheOthersComplete) {
  Script cannot;
  cannot.fails_to_start = true;
  GangRun run({GoodBoard("A"), cannot, GoodBoard("C")}, {"--progress", "none", "BENCH.CFG", "A", "B", "C"});
  EXPECT_EQ(run.status, 70);
  EXPECT_EQ(run.boards[0].status, 0);
  EXPECT_EQ(run.boards[1].status, 70);
  EXPECT_EQ(run.boards[1].message, "the write could not be started: cannot start /opt/gx5t: no memory");
  EXPECT_EQ(run.boards[2].status, 0);
  EXPECT_EQ(run.children.started.size(), 2u);
}

// A board that says nothing for a long time holds up no other: the
// others' pages are taken and drawn as they come, and they end while it
// is still starting.
TEST(GangRun, ABoardThatSaysNothingHoldsUpNoOther) {
  Script slow = GoodBoard("S", 40);
  slow.output = {{38, ScriptedChildren::StartEvent("S", 2)}, {40, ScriptedChildren::Result(0, 0, "done", "12AB")}};
  // A line cut in two between reads is read whole.
  Script split = GoodBoard("Q");
  const std::string page = ScriptedChildren::Page(1, 2);
  split.output.erase(2);
  split.output.emplace(2, page.substr(0, 17));
  split.output.emplace(3, page.substr(17));
  GangRun run({slow, GoodBoard("A"), split}, {"--progress", "bar", "BENCH.CFG", "S", "A", "Q"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.boards[2].done, 2);
  // The frames of the progress drawing: one where A and Q have completed
  // while S is still starting.
  const std::string err = run.streams.Err();
  bool seen = false;
  std::size_t start = 0;
  for (std::size_t next; !seen && (next = err.find("\x1b[3A", start + 1)) != std::string::npos; start = next) {
    const std::string frame = err.substr(start, next - start);
    seen = frame.find("S       0/?         pages      starting") != std::string::npos &&
           frame.find("A       2/2         pages 100% completed") != std::string::npos &&
           frame.find("Q       2/2         pages 100% completed") != std::string::npos;
  }
  EXPECT_TRUE(seen) << err;
  EXPECT_GE(run.children.waits, 40);
}

// SIGTERM (or SIGINT) is passed on to every write still running, once,
// however long the gang keeps seeing it; the gang waits for every write
// to end as the end key ends it, a board that had completed stays
// completed, and the status is the signal's.
TEST(GangRun, ASignalIsPassedOnOnceToEveryRunningWriteAndAllAreWaitedFor) {
  Script a = GoodBoard("A", 1000), b = GoodBoard("B", 1000);
  a.ends_on_signal = b.ends_on_signal = true;
  Script late = GoodBoard("L", 1000);  // takes its time to end after the signal
  late.output.emplace(12, ScriptedChildren::Result(143, 0, "ended by a signal; the write is not complete"));
  late.end_at = 12;
  late.status = 143;
  Script done = GoodBoard("D", 3);
  int waits_seen = 0;
  GangRun run({done, a, b, late}, {"--progress", "none", "BENCH.CFG", "D", "A", "B", "L"},
              [&] { return ++waits_seen > 5 ? SIGTERM : 0; });
  EXPECT_EQ(run.status, 143);
  EXPECT_TRUE(run.children.signals[0].empty());  // D had completed
  // Each followed by SIGCONT: a write stopped by job control ends too.
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(run.children.signals[static_cast<std::size_t>(i)], (std::vector<int>{SIGTERM, SIGCONT})) << i;
  EXPECT_EQ(run.boards[0].status, 0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(run.boards[static_cast<std::size_t>(i)].status, 143);
  EXPECT_GE(run.children.waits, 12);  // the late one was waited for
  EXPECT_NE(run.streams.Out().find(" 4  L       ended by SIGTERM"), std::string::npos) << run.streams.Out();
}

// --progress json: every line is one JSON object with its board's device
// (the start event's own device field replaced, not doubled), plain lines
// of a write as failure "line" events, and the summary last.
TEST(GangRun, JsonLinesCarryTheirDeviceAndEndWithTheSummary) {
  Script failing;
  failing.output.emplace(1, ScriptedChildren::StartEvent("/dev/pts/8", 2));
  failing.output.emplace(2, "{\"event\":\"line\",\"text\":\" It start synchronous detection. \"}\n");
  failing.output.emplace(3, "gx5t write: The NACK error occurred. (exit status 3)\n");
  failing.output.emplace(3, ScriptedChildren::Result(3, 3, "The NACK error occurred."));
  failing.end_at = 3;
  failing.status = 3;
  GangRun run({GoodBoard("/dev/pts/7"), failing}, {"--progress", "json", "BENCH.CFG", "/dev/pts/7", "rfc2217://h:1"});
  EXPECT_EQ(run.status, 3);
  const auto lines = Lines(run.streams.Out());
  ASSERT_FALSE(lines.empty());
  std::map<std::string, int> events_of;
  for (const std::string& line : lines) {
    auto e = JsonLine::Read(line);
    ASSERT_TRUE(e) << line;
    std::size_t count = 0;
    for (std::size_t at = line.find("\"device\""); at != std::string::npos; at = line.find("\"device\"", at + 1)) ++count;
    if (e->Text("event") == "summary") continue;
    EXPECT_EQ(count, 1u) << line;
    ++events_of[e->Text("device").value_or("?")];
  }
  EXPECT_EQ(events_of["/dev/pts/7"], 4);  // start, two pages, result
  EXPECT_EQ(events_of["rfc2217://h:1"], 4);  // start, line, the plain line, result
  EXPECT_EQ(events_of.size(), 2u);
  bool found_plain = false;
  for (const std::string& line : lines) {
    auto e = JsonLine::Read(line);
    if (e->Text("text") == "gx5t write: The NACK error occurred. (exit status 3)") {
      found_plain = true;
      EXPECT_EQ(e->Text("event"), "line");
      EXPECT_EQ(e->Raw("failure"), "true");
      EXPECT_EQ(e->Text("device"), "rfc2217://h:1");
    }
  }
  EXPECT_TRUE(found_plain);
  auto summary = JsonLine::Read(lines.back());
  EXPECT_EQ(summary->Text("event"), "summary");
  EXPECT_EQ(summary->Number("status"), 3);
  EXPECT_EQ(summary->Raw("rework"), "[\"rfc2217://h:1\"]");
  EXPECT_NE(summary->Raw("boards")->find("\"firmware_checksum\":\"12AB\""), std::string::npos);
  EXPECT_EQ(run.streams.Err(), "");
}

// The progress lines redraw in place: each drawing after the first goes
// back up over the lines drawn, and clears each line to its end; drawings
// come at most every 0.1 s but the last always comes.
TEST(GangProgress, LinesAreRedrawnInPlaceAtABoundedRate) {
  Streams s;
  GangReporter reporter(ProgressKind::kBar, s.out, s.err);
  std::vector<GangBoard> boards(2);
  boards[0].device = "/dev/ttyUSB0";
  boards[1].device = "/dev/ttyUSB1";
  boards[0].started = true;
  boards[0].total = 256;
  reporter.Draw(boards, 1.0, false);
  boards[0].done = 128;
  reporter.Draw(boards, 1.05, false);  // too soon
  reporter.Draw(boards, 1.11, false);
  boards[1].ended = true;
  boards[1].status = 1;
  reporter.Draw(boards, 1.12, true);
  EXPECT_EQ(s.Err(),
            "\r/dev/ttyUSB0  0/256       pages 0%   synchronising\x1b[K\n"
            "\r/dev/ttyUSB1  0/?         pages      starting\x1b[K\n"
            "\x1b[2A"
            "\r/dev/ttyUSB0  128/256     pages 50%  writing\x1b[K\n"
            "\r/dev/ttyUSB1  0/?         pages      starting\x1b[K\n"
            "\x1b[2A"
            "\r/dev/ttyUSB0  128/256     pages 50%  writing\x1b[K\n"
            "\r/dev/ttyUSB1  0/?         pages      no synchronisation\x1b[K\n");
  EXPECT_EQ(s.Out(), "");
}

TEST(GangEvents, TheWritersJsonReadsBackAndPassesOnUnchanged) {
  const std::string line = JsonObject()
                               .Text("event", "start")
                               .Text("device", "/dev/pts/3")
                               .Raw("images", "[{\"file\":\"C:\\\\A}\\\".SFL\",\"pages\":2},{\"file\":\"B\",\"pages\":null}]")
                               .Text("text", std::string("caf\xe9 \"quoted\" \\"))
                               .Number("seconds", 1.5)
                               .Integer("pages", -4)
                               .Null("sum")
                               .str();
  auto e = JsonLine::Read(line);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->str(), line);
  EXPECT_EQ(e->Text("text"), std::string("caf\xe9 \"quoted\" \\"));
  EXPECT_EQ(e->Number("seconds"), 1.5);
  EXPECT_EQ(e->Number("pages"), -4);
  EXPECT_EQ(e->Raw("sum"), "null");
  EXPECT_FALSE(e->Number("sum"));
  EXPECT_FALSE(e->Text("seconds"));
  EXPECT_FALSE(e->Raw("absent"));
  e->Set("device", "\"/dev/ttyUSB0\"");
  e->Set("board", "2");
  EXPECT_EQ(e->str().substr(0, 54), "{\"event\":\"start\",\"board\":2,\"device\":\"/dev/ttyUSB0\",\"im");

  const char* not_objects[] = {"", "plain text", "{", "{\"a\":}", "{\"a\":1} x", "{\"a\":tru}", "[1,2]",
                               "{\"a\":\"open}", "{\"a\":[1,2}", "{a:1}", "{\"a\":1,}", "{\"a\":\"\\q\"}"};
  for (const char* text : not_objects) EXPECT_FALSE(JsonLine::Read(text)) << text;
  EXPECT_TRUE(JsonLine::Read("{}"));
  EXPECT_TRUE(JsonLine::Read(" { \"a\" : 1 , \"b\" : true } "));
}

}  // namespace
}  // namespace gx5t
