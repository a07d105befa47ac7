#include "platform/host_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/faulty_files.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

int CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& f) {
    return f.code;
  }
  return 0;
}

std::string DosForm(char letter, const std::string& host_path) {
  std::string dos = std::string(1, letter) + ":";
  for (char c : host_path) dos += c == '/' ? '\\' : c;
  return dos;
}

std::vector<std::string> HostEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Drive C: is `c`, drive D: is `d`; the program starts at the root of C:.
class DosPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    c.Write("app.sfl", "A\n");
    c.Write("Work/Site.cfg", "S\n");
    c.Write("Work/sub/deep.hex", "H\n");
    d.Write("Data/FILE.SFL", "F\n");
    files.MapDrive('C', c.path());
    files.MapDrive('D', d.path());
  }
  std::string InC(const std::string& rel) { return fs::canonical(c.path()).string() + "/" + rel; }
  std::string InD(const std::string& rel) { return fs::canonical(d.path()).string() + "/" + rel; }

  TempDir c, d;
  HostFileSystem files{c.path()};
};

TEST_F(DosPaths, ResolvesDrivesDirectoriesAndCase) {
  struct Case {
    std::vector<std::string> cd;  // ChangeDir before, "D" alone: ChangeDrive
    std::string path;
    std::string expected;  // "C/..." or "D/..." host path, or "" for the code
    int code;
  } cases[] = {
      {{}, "APP.SFL", "C/app.sfl", 0},
      {{}, "\\WORK\\SITE.CFG", "C/Work/Site.cfg", 0},
      {{}, "work/site.cfg", "C/Work/Site.cfg", 0},
      {{}, "c:\\Work\\SUB\\Deep.Hex", "C/Work/sub/deep.hex", 0},
      {{}, "C:WORK\\SITE.CFG", "C/Work/Site.cfg", 0},
      {{}, "D:\\DATA\\file.sfl", "D/Data/FILE.SFL", 0},
      {{}, "WORK\\New.Cfg", "C/Work/New.Cfg", 0},  // a new file: the name as typed
      {{"WORK"}, "SITE.CFG", "C/Work/Site.cfg", 0},
      {{"WORK"}, "..\\APP.SFL", "C/app.sfl", 0},
      {{"WORK"}, "\\APP.SFL", "C/app.sfl", 0},  // a leading separator starts at the drive root
      {{"WORK"}, "SUB\\.\\..\\SITE.CFG", "C/Work/Site.cfg", 0},
      {{"WORK\\SUB"}, "C:..\\SITE.CFG", "C/Work/Site.cfg", 0},
      {{}, "..\\..\\..\\APP.SFL", "C/app.sfl", 0},  // not above the root
      // Each drive keeps its own directory; changing D's does not change the drive.
      {{"D:\\DATA"}, "APP.SFL", "C/app.sfl", 0},
      {{"D:\\DATA"}, "D:FILE.SFL", "D/Data/FILE.SFL", 0},
      {{"D:\\DATA", "WORK"}, "D:FILE.SFL", "D/Data/FILE.SFL", 0},
      {{"D:\\DATA", "WORK", "D"}, "FILE.SFL", "D/Data/FILE.SFL", 0},
      {{"D:\\DATA", "WORK", "D"}, "C:SITE.CFG", "C/Work/Site.cfg", 0},
      {{"D:\\DATA", "D"}, "\\DATA\\FILE.SFL", "D/Data/FILE.SFL", 0},
      {{}, "\\NOPE\\A.CFG", "", kPathNotFound},
      {{}, "APP.SFL\\A.CFG", "", kPathNotFound},  // a file is no directory
      {{}, "Q:\\A.CFG", "", kDiskNotReady},       // a letter that names no drive
      {{}, "A*.CFG", "", kBadFileName},
      {{}, "WORK\\A?.CFG", "", kBadFileName},
  };
  for (const Case& k : cases) {
    HostFileSystem fs_(c.path());
    fs_.MapDrive('C', c.path());
    fs_.MapDrive('D', d.path());
    for (const std::string& step : k.cd) {
      if (step == "D") fs_.ChangeDrive('d');
      else fs_.ChangeDir(step);
    }
    std::string what = k.path + " after " + ::testing::PrintToString(k.cd);
    if (k.code) {
      EXPECT_EQ(CodeOf([&] { fs_.HostPath(k.path); }), k.code) << what;
    } else {
      std::string expected = k.expected[0] == 'C' ? InC(k.expected.substr(2)) : InD(k.expected.substr(2));
      EXPECT_EQ(fs_.HostPath(k.path), expected) << what;
    }
  }
}

TEST_F(DosPaths, CurrentDirInDosFormWithTheHostsCase) {
  EXPECT_EQ(files.CurrentDir(), "C:\\");
  files.ChangeDir("work\\SUB");
  EXPECT_EQ(files.CurrentDir(), "C:\\Work\\sub");
  files.ChangeDir("..");
  EXPECT_EQ(files.CurrentDir(), "C:\\Work");
  files.ChangeDir("\\");
  EXPECT_EQ(files.CurrentDir(), "C:\\");
  files.ChangeDir("d:data");
  EXPECT_EQ(files.CurrentDir(), "C:\\");  // the drive stays
  files.ChangeDrive('d');
  EXPECT_EQ(files.CurrentDir(), "D:\\Data");
  EXPECT_EQ(files.CurrentDrive(), 'D');
}

TEST_F(DosPaths, RefusedChangesLeaveDirectoryAndDrive) {
  files.ChangeDir("WORK");
  EXPECT_EQ(CodeOf([&] { files.ChangeDir("NOPE"); }), kPathNotFound);
  EXPECT_EQ(CodeOf([&] { files.ChangeDir("APP.SFL"); }), kPathNotFound);
  EXPECT_EQ(CodeOf([&] { files.ChangeDir("\\APP.SFL"); }), kPathNotFound);
  EXPECT_EQ(CodeOf([&] { files.ChangeDrive('Q'); }), kDiskNotReady);
  EXPECT_EQ(files.CurrentDir(), "C:\\Work");
  // A mapped directory that has gone is a drive that is not ready.
  fs::remove_all(d.path());
  EXPECT_EQ(CodeOf([&] { files.ChangeDrive('D'); }), kDiskNotReady);
  EXPECT_EQ(CodeOf([&] { files.OpenRead("D:\\DATA\\FILE.SFL"); }), kDiskNotReady);
  EXPECT_EQ(files.CurrentDir(), "C:\\Work");
}

TEST_F(DosPaths, OpenFailuresCarryTheirCodes) {
  EXPECT_EQ(CodeOf([&] { files.OpenRead("NOPE.CFG"); }), kFileNotFound);
  EXPECT_EQ(CodeOf([&] { files.OpenRead("\\NOPE\\A.CFG"); }), kPathNotFound);
  EXPECT_EQ(CodeOf([&] { files.OpenRead("WORK\\"); }), kBadFileName);  // a name ending in "\"
  EXPECT_EQ(CodeOf([&] { files.OpenRead("WORK"); }), kBadFileName);    // a directory
  EXPECT_EQ(CodeOf([&] { files.OpenRead(""); }), kBadFileName);
  EXPECT_EQ(CodeOf([&] { files.Create("WORK"); }), kBadFileName);
  EXPECT_EQ(CodeOf([&] { files.OpenRead(std::string(300, 'A')); }), kBadFileName);
  EXPECT_TRUE(files.Exists("app.SFL"));
  EXPECT_FALSE(files.Exists("WORK"));
  EXPECT_FALSE(files.Exists("NOPE.CFG"));
  EXPECT_FALSE(files.Exists("Q:\\NOPE.CFG"));
}

TEST(HostFileSystemStart, StartsOnTheDriveThatHoldsTheStartDirectory) {
  TempDir t;
  t.Write("Work/sub/x", "");
  std::string root = fs::canonical(t.path()).string();
  {
    HostFileSystem files(t.path() + "/Work/sub");  // nothing mapped: C: is the host root
    EXPECT_EQ(files.CurrentDir(), DosForm('C', root + "/Work/sub"));
  }
  {
    HostFileSystem files(t.path() + "/Work/sub");
    files.MapDrive('D', t.path());
    files.MapDrive('e', t.path() + "/Work");  // the longest mapping wins
    EXPECT_EQ(files.CurrentDir(), "E:\\sub");
    EXPECT_EQ(files.HostPath("D:X"), root + "/Work/sub/x");  // D: is there too
    EXPECT_EQ(files.HostPath("C:X"), root + "/Work/sub/x");
  }
  {
    TempDir elsewhere;
    HostFileSystem files(t.path() + "/Work");
    files.MapDrive('C', elsewhere.path());  // C: moved away from the start
    EXPECT_EQ(files.CurrentDir(), "C:\\");
  }
  {
    HostFileSystem files(t.path());
    files.ChangeDir("Work");
    files.MapDrive('D', t.path() + "/Work/sub");  // after a change the start stays put
    EXPECT_EQ(files.CurrentDir(), DosForm('C', root + "/Work"));
  }
  {
    HostFileSystem files;
    EXPECT_EQ(CodeOf([&] { files.MapDrive('D', t.path() + "/nope"); }), kPathNotFound);
    EXPECT_EQ(CodeOf([&] { files.MapDrive('1', t.path()); }), kBadFileName);
  }
}

TEST(DosPatterns, MatchLikeDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.CFG", "site.cfg", true},      {"*.CFG", "SITE.CFG.BAK", false}, {"*.*", "README", true},
      {"*.*", "a.b.c", true},           {"APP.*", "app", true},            {"APP.*", "APPX", false},
      {"?.CFG", "A.CFG", true},         {"?.CFG", "AB.CFG", false},        {"A*B*C", "axxbyyc", true},
      {"A*B*C", "axxbyy", false},       {"*", "anything.x", true},         {"*.hex", "FW.HEX", true},
      {"*.SFL", "fw.sf", false},        {"??", "A", false},
  };
  for (const Case& k : cases) EXPECT_EQ(MatchesDosPattern(k.pattern, k.name), k.matches) << k.pattern << " " << k.name;
}

TEST(DosListing, ListsMatchingFilesSortedWithTheirOwnNames) {
  TempDir t;
  for (const char* name : {"b.CFG", "A.cfg", "c.Cfg.bak", "README", "x.hex", ".hidden.cfg", "sub.cfg/inner.cfg"})
    t.Write(name, "");
  HostFileSystem files(t.path());
  files.MapDrive('C', t.path());
  using V = std::vector<std::string>;
  EXPECT_EQ(files.List("*.CFG"), (V{"A.cfg", "b.CFG"}));  // no directories, no hidden files
  EXPECT_EQ(files.List("*.*"), (V{"A.cfg", "b.CFG", "c.Cfg.bak", "README", "x.hex"}));
  EXPECT_EQ(files.List("*.HEX"), (V{"x.hex"}));
  EXPECT_EQ(files.List("SUB.CFG\\*.cfg"), (V{"inner.cfg"}));
  EXPECT_EQ(files.List("*.SFL"), V{});
  EXPECT_EQ(CodeOf([&] { files.List("NOPE\\*.*"); }), kPathNotFound);
}

TEST(DosTextFiles, ReadsLinesEndedByCrLfOrLf) {
  TempDir t;
  t.Write("a.txt", std::string("one\r\ntwo\n\r\nhi\xe9\x01 \nlast") + "\r");
  t.Write("dos.txt", "only\r\n\x1a");
  t.Write("empty.txt", "");
  HostFileSystem files(t.path());
  files.MapDrive('C', t.path());
  auto f = files.OpenRead("A.TXT");
  std::vector<std::string> lines;
  while (!f->AtEnd()) lines.push_back(f->ReadLine());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "hi\xe9\x01 ", "last"}));
  EXPECT_EQ(CodeOf([&] { f->ReadLine(); }), kInputPastEnd);
  f->Close();

  auto dos = files.OpenRead("DOS.TXT");  // a Ctrl-Z at the end marks the end
  EXPECT_EQ(dos->ReadLine(), "only");
  EXPECT_TRUE(dos->AtEnd());
  EXPECT_TRUE(files.OpenRead("EMPTY.TXT")->AtEnd());
}

TEST(DosTextFiles, WritesCrLfAndReplacesUnderTheExistingName) {
  TempDir t;
  t.Write("Site.cfg", "old text\r\n");
  HostFileSystem files(t.path());
  files.MapDrive('C', t.path());
  auto f = files.CreateReplacing("SITE.CFG");
  f->WriteLine("one");
  EXPECT_EQ(t.Read("Site.cfg"), "old text\r\n");  // untouched until Close
  f->WriteLine("two");
  f->Close();
  EXPECT_EQ(t.Read("Site.cfg"), "one\r\ntwo\r\n");
  EXPECT_EQ(HostEntries(t.path()), (std::vector<std::string>{"Site.cfg"}));  // no temporary file left

  auto n = files.Create("New.Cfg");
  n->WriteLine("x");
  n->Close();
  auto r = files.CreateReplacing("Fresh.CFG");
  r->WriteLine("y");
  r->Close();
  EXPECT_EQ(t.Read("New.Cfg"), "x\r\n");
  EXPECT_EQ(t.Read("Fresh.CFG"), "y\r\n");
}

// Of names that differ from the one asked only in case, the first in byte
// order, whichever the directory lists first.
TEST(DosPathsCase, OfSeveralNamesInAnotherCaseTheFirstInByteOrderIsTaken) {
  for (bool upper_first : {true, false}) {
    TempDir t;
    for (const char* name : upper_first ? std::vector<const char*>{"Two.cfg", "two.CFG"}
                                        : std::vector<const char*>{"two.CFG", "Two.cfg"})
      t.Write(name, name);
    HostFileSystem files(t.path());
    files.MapDrive('C', t.path());
    EXPECT_EQ(files.HostPath("TWO.CFG"), fs::canonical(t.path()).string() + "/Two.cfg") << upper_first;
  }
}

// A name that is a link is saved through: what it points to gets the new
// text, the link stays a link.
TEST(DosTextFiles, ASaveUnderALinkReplacesWhatItPointsTo) {
  TempDir t;
  t.Write("bench/target.cfg", "old\r\n");
  ASSERT_EQ(symlink("bench/target.cfg", (t.path() + "/LINK.CFG").c_str()), 0);
  HostFileSystem files(t.path());
  files.MapDrive('C', t.path());
  auto f = files.CreateReplacing("LINK.CFG");
  f->WriteLine("new");
  f->Close();
  struct stat st {};
  ASSERT_EQ(lstat((t.path() + "/LINK.CFG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(t.Read("bench/target.cfg"), "new\r\n");
  EXPECT_EQ(HostEntries(t.path() + "/bench"), (std::vector<std::string>{"target.cfg"}));
}

TEST(DosTextFiles, KeepsTheModeOfTheReplacedFile) {
  TempDir t;
  t.Write("a.cfg", "old\r\n");
  std::string path = t.path() + "/a.cfg";
  chmod(path.c_str(), 0640);
  HostFileSystem files(t.path());
  files.MapDrive('C', t.path());
  auto f = files.CreateReplacing("A.CFG");
  f->WriteLine("new");
  f->Close();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Every way a replacing save can fail leaves the old file byte for byte.
class FailedSave : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Write("site.cfg", kOld);
    files.MapDrive('C', t.path());
  }
  void ExpectOldFileWhole() {
    EXPECT_EQ(t.Read("site.cfg"), kOld);
    EXPECT_EQ(HostEntries(t.path()), (std::vector<std::string>{"site.cfg"}));
  }
  static constexpr const char* kOld = "GX5T CONFIG\r\nPC$=I;\r\nEND\r\n";
  TempDir t;
  HostFileSystem files{t.path()};
};

// The text is on the disk, but it cannot take the name (a directory has
// taken it meanwhile): the save fails, never reports a file that is not there.
TEST_F(FailedSave, TheFinalRenameFails) {
  auto f = files.CreateReplacing("SITE.CFG");
  f->WriteLine("new");
  fs::remove(t.path() + "/site.cfg");
  t.Write("site.cfg/keep", "");
  EXPECT_NE(CodeOf([&] { f->Close(); }), 0);
  EXPECT_EQ(HostEntries(t.path()), (std::vector<std::string>{"site.cfg"}));  // no temporary file left
}

TEST_F(FailedSave, AbandonedSave) {
  auto f = files.CreateReplacing("SITE.CFG");
  f->WriteLine("half");
  f->Abandon();
  ExpectOldFileWhole();
}

TEST_F(FailedSave, SaveDroppedWithoutClose) {
  files.CreateReplacing("SITE.CFG")->WriteLine("half");
  ExpectOldFileWhole();
}

TEST_F(FailedSave, HostWriteFailureMidSave) {
  // A real write failure from the host: the file size limit (EFBIG) makes
  // the third line fail as a full disk would.
  auto f = files.CreateReplacing("SITE.CFG");
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string line(40, 'x');
  int code1 = CodeOf([&] { f->WriteLine(line); });
  int code2 = CodeOf([&] { f->WriteLine(line); });
  int code3 = CodeOf([&] { f->WriteLine(line); });
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(code1, 0);
  EXPECT_EQ(code2, 0);
  EXPECT_EQ(code3, kDiskFull);
  f->WriteLine("END");  // the disk has room again: the save is spoilt all the same
  f->Close();
  ExpectOldFileWhole();
}

TEST_F(FailedSave, InjectedDiskFullAfterTwoLines) {
  FaultyFileSystem faulty(files);
  faulty.FailWritesAfter(2, kDiskFull);
  auto f = faulty.CreateReplacing("SITE.CFG");
  f->WriteLine("1");
  f->WriteLine("2");
  EXPECT_EQ(CodeOf([&] { f->WriteLine("3"); }), kDiskFull);
  EXPECT_EQ(CodeOf([&] { f->WriteLine("4"); }), kDiskFull);
  f->Close();
  EXPECT_EQ(faulty.failed_writes(), 2);
  ExpectOldFileWhole();
}

TEST_F(FailedSave, InjectedWriteProtection) {
  FaultyFileSystem faulty(files);
  faulty.FailWriteOpens(kPermissionDenied);
  EXPECT_EQ(CodeOf([&] { faulty.CreateReplacing("SITE.CFG"); }), kPermissionDenied);
  EXPECT_EQ(CodeOf([&] { faulty.Create("OTHER.CFG"); }), kPermissionDenied);
  EXPECT_EQ(faulty.OpenRead("SITE.CFG")->ReadLine(), "GX5T CONFIG");  // reading still works
  ExpectOldFileWhole();
}

TEST(FaultyFiles, FailsOpensOfTheNamedFile) {
  TempDir t;
  t.Write("A/x.cfg", "1\r\n");
  t.Write("A/y.cfg", "2\r\n");
  HostFileSystem files(t.path());
  files.MapDrive('C', t.path());
  FaultyFileSystem faulty(files);
  faulty.FailOpen("X.CFG", kDiskNotReady);
  faulty.FailOpen("c:/a/y.cfg", kDiskMediaError);
  EXPECT_EQ(CodeOf([&] { faulty.OpenRead("C:\\A\\x.cfg"); }), kDiskNotReady);
  EXPECT_EQ(CodeOf([&] { faulty.OpenRead("A\\X.CFG"); }), kDiskNotReady);
  EXPECT_EQ(CodeOf([&] { faulty.CreateReplacing("C:\\A\\Y.CFG"); }), kDiskMediaError);
  EXPECT_EQ(faulty.OpenRead("A\\Y.CFG")->ReadLine(), "2");  // another spelling of the path
  faulty.Heal();
  EXPECT_EQ(faulty.OpenRead("A\\X.CFG")->ReadLine(), "1");
}

TEST(FailureCodes, HostErrorsMapOntoTheTrapsCodes) {
  struct Case {
    int err;
    bool missing_is_file;
    int code;
  } cases[] = {
      {ENOENT, true, kFileNotFound}, {ENOENT, false, kPathNotFound}, {ENOTDIR, true, kPathNotFound},
      {EACCES, true, kPermissionDenied}, {EROFS, true, kPermissionDenied}, {ENOSPC, true, kDiskFull},
      {EDQUOT, true, kDiskFull},       {ENAMETOOLONG, true, kBadFileName}, {EISDIR, true, kBadFileName},
      {EIO, true, kDiskMediaError},    {ENOMEDIUM, true, kDiskNotReady},  {EMFILE, true, kTooManyFiles},
      {EXDEV, true, kFileAccessError},
  };
  for (const Case& k : cases) EXPECT_EQ(FailureCodeForErrno(k.err, k.missing_is_file), k.code) << k.err;
}

// Only regular files are opened. A FIFO would hold the open (and the
// program with it) until some writer came, a device would be read or
// written as it is; both are refused before any open, saying what they are.
// (A second descriptor holds the FIFO open, so that an open that did not
// refuse it would come back rather than wait.)
TEST(DosTextFiles, RefusesWhatIsNoRegularFile) {
  TempDir t;
  t.Write("Work/x", "");
  const std::string fifo = t.path() + "/PIPE.HEX";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int holder = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  HostFileSystem files(t.path());
  files.MapDrive('C', t.path());
  files.MapDrive('Z', "/dev");
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"PIPE.HEX", "PIPE.HEX is a FIFO (named pipe), not a file"},
      {"pipe.hex", "pipe.hex is a FIFO (named pipe), not a file"},
      {"Z:\\NULL", "Z:\\NULL is a device, not a file"},
      {"Z:\\FULL", "Z:\\FULL is a device, not a file"},  // every write would find the disk full
      {"WORK", "WORK is a directory, not a file"},
      {"WORK\\", "WORK\\ is a directory, not a file"},
  };
  for (const Case& c : cases) {
    const std::function<std::unique_ptr<TextFile>()> opens[] = {
        [&] { return files.OpenRead(c.name); },
        [&] { return files.Create(c.name); },
        [&] { return files.CreateReplacing(c.name); },
    };
    for (const auto& open_it : opens) {
      try {
        open_it();
        ADD_FAILURE() << c.name << " was opened";
      } catch (const Failure& f) {
        EXPECT_EQ(f.code, kBadFileName) << c.name;
        EXPECT_EQ(f.advice, c.shown);  // shown under the trap's message
      }
    }
  }
  close(holder);
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_EQ(HostEntries(t.path()), (std::vector<std::string>{"PIPE.HEX", "Work"}));
}

// A line is read up to kMaxLineLength characters; a longer one fails,
// naming the file and the line, before more than that is held.
TEST(DosTextFiles, ALineLongerThanTheLimitFailsNamingIt) {
  TempDir t;
  const std::string longest(kMaxLineLength, 'A');
  t.Write("ok.txt", "first\r\n" + longest + "\r\nlast");
  t.Write("long.txt", "first\n" + longest + "B\nlast\n");
  t.Write("binary.bin", std::string(3 * kMaxLineLength, '\0'));  // no line end at all
  HostFileSystem files(t.path());
  files.MapDrive('C', t.path());

  auto ok = files.OpenRead("OK.TXT");
  EXPECT_EQ(ok->ReadLine(), "first");
  EXPECT_EQ(ok->ReadLine(), longest);
  EXPECT_EQ(ok->ReadLine(), "last");
  EXPECT_TRUE(ok->AtEnd());

  struct Case {
    const char* name;
    int lines_before;
    const char* shown;
  } cases[] = {
      {"LONG.TXT", 1, "LONG.TXT line 2: longer than 1048576 characters"},
      {"BINARY.BIN", 0, "BINARY.BIN line 1: longer than 1048576 characters"},
  };
  for (const Case& c : cases) {
    auto f = files.OpenRead(c.name);
    for (int i = 0; i < c.lines_before; ++i) f->ReadLine();
    try {
      f->ReadLine();
      ADD_FAILURE() << c.name << ": the long line was read";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, kBadInputData) << c.name;
      EXPECT_EQ(failure.advice, c.shown);
    }
  }
}

// Peak resident memory (KB) of a child process that reads `dos_name`
// line by line to its end.
long PeakKbOfAChildReading(HostFileSystem& files, const std::string& dos_name) {
  const pid_t pid = fork();
  if (pid == 0) {
    int status = 0;
    try {
      auto f = files.OpenRead(dos_name);
      while (!f->AtEnd()) f->ReadLine();
    } catch (...) {
      status = 1;
    }
    _exit(status);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dos_name;
  return usage.ru_maxrss;
}

// The reader holds the line being read and one piece of the file, however
// large the file: also when no line ever ends where a read of 64 KB ends
// (CR LF lines of 48 characters after a header of 36). AddressSanitizer
// holds freed memory back for a while, so the resident size of a sanitized
// build tells nothing of what the reader holds.
TEST(DosTextFiles, ReadingAFileHoldsOneLineAndOnePieceOfIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory resident";
#endif
  TempDir t;
  {
    const std::string header = "S0110000626967202020202020202020D6\r\n";
    const std::string record = "S3150000000000112233445566778899AABBCCDDEEFF00\r\n";
    std::string big = header, small = header;
    while (big.size() < (32u << 20)) big += record;
    while (small.size() < (1u << 20)) small += record;
    t.Write("big.s37", big);
    t.Write("small.s37", small);
  }
  HostFileSystem files(t.path());
  files.MapDrive('C', t.path());
  const long small_kb = PeakKbOfAChildReading(files, "SMALL.S37");
  const long big_kb = PeakKbOfAChildReading(files, "BIG.S37");
  EXPECT_LT(big_kb - small_kb, 4 * 1024) << "1 MB: " << small_kb << " KB, 32 MB: " << big_kb << " KB";
}

// A save killed half-way leaves its temporary file behind; the next save in
// that directory removes it once its process is gone, and leaves those of
// programs that still run.
TEST(DosTextFiles, ASaveRemovesTemporaryFilesLeftByAKilledProgram) {
  testing::TempDir dir;
  pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stale = ".gx5t-save-" + std::to_string(gone) + "-1";
  const std::string running = ".gx5t-save-" + std::to_string(getppid()) + "-7";  // the test's parent runs
  dir.Write(stale, "half a configuration");
  dir.Write(running, "a save in progress");
  dir.Write(".gx5t-saved-notes", "not a temporary file");
  HostFileSystem files(dir.path());
  files.MapDrive('C', dir.path());
  auto f = files.CreateReplacing("C:\\SITE.CFG");
  f->WriteLine("END");
  f->Close();
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/" + stale));
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/" + running));
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/.gx5t-saved-notes"));
  EXPECT_EQ(dir.Read("SITE.CFG"), "END\r\n");
}

}  // namespace
}  // namespace gx5t

namespace gx5t {
namespace {

// Every output of the program goes only to a new name or a regular file
// that is none of the run's inputs, however it is named.
TEST(OutputFiles, RefusesAnInputUnderAnyNameAndWhatIsNoRegularFile) {
  TempDir t;
  t.Write("APP.SFL", "+0000:00\r\n");
  t.Write("RUN.CFG", "cfg\r\n");
  t.Write("Work/x", "");
  const std::string dir = t.path();
  ASSERT_EQ(symlink((dir + "/APP.SFL").c_str(), (dir + "/link.sfl").c_str()), 0);
  ASSERT_EQ(link((dir + "/RUN.CFG").c_str(), (dir + "/hard.cfg").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  const std::vector<std::string> inputs = {dir + "/RUN.CFG", dir + "/APP.SFL", dir + "/GONE.SFL"};
  struct Case {
    std::string output, says;  // "" when it is taken
  } cases[] = {
      {dir + "/new.log", ""},
      {dir + "/Work/x", ""},
      {dir + "/GONE.SFL", ""},  // an input that is not there is nothing to replace
      {dir + "/APP.SFL", dir + "/APP.SFL is the same file as " + dir + "/APP.SFL, which this run reads"},
      {dir + "/Work/../APP.SFL", "is the same file as " + dir + "/APP.SFL,"},
      {dir + "/link.sfl", "is the same file as " + dir + "/APP.SFL,"},
      {dir + "/hard.cfg", "is the same file as " + dir + "/RUN.CFG,"},
      {dir + "/fifo", dir + "/fifo is a FIFO (named pipe), not a file"},
      {dir + "/Work", dir + "/Work is a directory, not a file"},
      {"/dev/full", "/dev/full is a device, not a file"},
      {"/dev/null", "/dev/null is a device, not a file"},
  };
  for (const Case& c : cases) {
    try {
      CheckOutputFile(c.output, inputs);
      EXPECT_EQ(c.says, "") << c.output << " was taken";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kBadFileName) << c.output;
      EXPECT_NE(c.says, "") << c.output << ": " << f.what();
      EXPECT_NE(std::string(f.what()).find(c.says), std::string::npos) << f.what();
      EXPECT_EQ(f.advice, f.what());
    }
  }

  // The same rule on DOS paths, found without regard to case, shown by the
  // names the program was given.
  HostFileSystem files(dir);
  files.MapDrive('C', dir);
  EXPECT_NO_THROW(files.CheckOutput("OUT.SFL", {"APP.SFL", "RUN.CFG"}));
  EXPECT_NO_THROW(files.CheckOutput("APP.SFL", {"RUN.CFG", "NONE.HEX"}));
  try {
    files.CheckOutput("C:\\LINK.SFL", {"RUN.CFG", "app.sfl"});
    ADD_FAILURE() << "the link to the input was taken";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, kBadFileName);
    EXPECT_EQ(std::string(f.what()), "C:\\LINK.SFL is the same file as app.sfl, which this run reads");
  }
  EXPECT_EQ(CodeOf([&] { files.CheckOutput("FIFO", {}); }), kBadFileName);
  EXPECT_EQ(HostEntries(dir), (std::vector<std::string>{"APP.SFL", "RUN.CFG", "Work", "fifo", "hard.cfg", "link.sfl"}));
}

}  // namespace
}  // namespace gx5t

namespace gx5t {
namespace {

TEST(HeldFile, EveryLaterReadGetsTheBytesReadWhenItWasHeld) {
  testing::TempDir dir;
  dir.Write("APP.SFL", "first\r\nsecond\n\x1a");
  HostFileSystem files(dir.path());
  files.MapDrive('C', dir.path());
  EXPECT_EQ(files.Hold("app.sfl"), "first\r\nsecond\n\x1a");
  // A new image renamed over the name, the old one changed in place.
  dir.Write("NEW.SFL", "other\n");
  std::filesystem::rename(dir.path() + "/NEW.SFL", dir.path() + "/APP.SFL");
  for (int pass = 0; pass < 2; ++pass) {
    auto file = files.OpenRead("APP.SFL");
    std::vector<std::string> lines;
    while (!file->AtEnd()) lines.push_back(file->ReadLine());
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
    EXPECT_THROW(file->ReadLine(), Failure);
    file->Close();
  }
  EXPECT_EQ(files.Hold("APP.SFL"), "first\r\nsecond\n\x1a");
  dir.Write("LONG.SFL", std::string(kMaxLineLength + 1, 'x') + "\n");
  files.Hold("LONG.SFL");
  auto longer = files.OpenRead("LONG.SFL");
  EXPECT_THROW(longer->ReadLine(), Failure);
  EXPECT_THROW(files.Hold("MISSING.SFL"), Failure);
}

}  // namespace
}  // namespace gx5t
