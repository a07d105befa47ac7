// The real terminal code on a pseudo-terminal: each case runs a
// HostTerminal in a child process on its own pty, types at it and looks at
// what it wrote and at the tty modes it left behind.
#include "platform/host_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host_clock.h"

namespace gx5t {
namespace {

constexpr const char* kAltScreenOn = "\x1b[?1049h";
constexpr const char* kAltScreenOff = "\x1b[?1049l";

// A child process on a pty of its own, TERM=xterm.
class PtyChild {
 public:
  PtyChild(int cols, int rows, const std::function<void(int report_fd)>& body) {
    int report[2];
    if (pipe(report) != 0) throw std::runtime_error("pipe");
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    // The modes before are read before the child exists: once it runs, it
    // may have changed them before the parent is scheduled again.
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave_, &before_);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      close(master_);
      if (login_tty(slave_) != 0) _exit(98);
      close(report[0]);
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      setenv("TERM", "xterm", 1);
      try {
        body(report[1]);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        _exit(99);
      }
      _exit(0);
    }
    close(report[1]);
    report_ = report[0];
    fcntl(report_, F_SETFL, O_NONBLOCK);
    // The slave stays open here too: its modes can be read after the child is gone.
  }
  ~PtyChild() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
    close(report_);
  }

  // Reads what the child wrote until `text` shows up (true) or time is up.
  bool WaitFor(const std::string& text, double seconds = 5) {
    double until = MonotonicSeconds() + seconds;
    while (output_.find(text) == std::string::npos) {
      if (MonotonicSeconds() > until) return false;
      Pump(0.02);
    }
    return true;
  }
  void Send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  // The terminal goes away: its other end closes, as when the window or
  // the ssh connection is closed.
  void HangUp() {
    close(master_);
    master_ = -1;
  }
  void Resize(int cols, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);  // the child gets SIGWINCH
  }
  // Waits for the child to end; returns its wait status (-1 when it did not).
  int Wait(double seconds = 5) {
    double until = MonotonicSeconds() + seconds;
    while (MonotonicSeconds() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        Pump(0.05);
        return status;
      }
      Pump(0.01);
    }
    return -1;
  }

  const std::string& output() const { return output_; }
  std::string report() {
    char buf[4096];
    ssize_t n;
    while ((n = read(report_, buf, sizeof buf)) > 0) report_text_.append(buf, n);
    return report_text_;
  }
  termios before() const { return before_; }
  termios now() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

 private:
  void Pump(double seconds) {
    if (master_ < 0) {
      HostClock().SleepUntil(MonotonicSeconds() + seconds);
      return;
    }
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(seconds * 1000)) > 0) {
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) output_.append(buf, n);
    }
  }
  pid_t pid_ = -1;
  int master_ = -1, slave_ = -1, report_ = -1;
  bool ended_ = false;
  termios before_{};
  std::string output_;
  std::string report_text_;
};

std::string Hex(const std::string& key) {
  std::string s;
  char buf[4];
  for (unsigned char c : key) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    s += buf;
  }
  return s;
}

// Draws a line, then reports each key (hex, one a line) until Esc.
void KeysUntilEsc(int report_fd) {
  HostTerminal term;
  term.Put(1, 1, "READY", 15);
  term.Flush();
  double until = MonotonicSeconds() + 10;
  while (MonotonicSeconds() < until) {
    std::string k = term.Poll();
    if (k.empty()) {
      term.WaitForKey(MonotonicSeconds() + 0.05);
      continue;
    }
    std::string line = Hex(k) + "\n";
    (void)!write(report_fd, line.data(), line.size());
    if (k == "\x1b") return;
  }
  _exit(98);  // no Esc came
}

TEST(HostTerminal, ReadsKeysFromARealTerminal) {
  PtyChild child(80, 25, KeysUntilEsc);
  ASSERT_TRUE(child.WaitFor("READY")) << child.output();
  child.Send("\x1bOA");       // cursor up as xterm's keypad mode sends it
  child.Send("\x1b[A");       // and in the normal mode, which ncurses does not know here
  child.Send("\x1b[1;9X");    // no key at all: must not read as Esc
  child.Send("\x1bOP");       // F1
  child.Send("\x1b[23~");     // F11
  child.Send("ab\r\x7f");
  HostClock().SleepUntil(MonotonicSeconds() + 0.2);
  double sent = MonotonicSeconds();
  child.Send("\x1b");  // a lone Esc
  int status = child.Wait();
  double took = MonotonicSeconds() - sent;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(child.report(), "0048\n0048\n003B\n0085\n61\n62\n0D\n08\n1B\n");
  EXPECT_LT(took, 0.5);  // a lone Esc takes effect without a felt delay
}

TEST(HostTerminal, ASequenceSplitOnTheWayIsItsKeyNotEsc) {
  PtyChild child(80, 25, KeysUntilEsc);
  ASSERT_TRUE(child.WaitFor("READY")) << child.output();
  const std::vector<std::string> kF1Pieces[] = {{"\x1b", "OP"}, {"\x1bO", "P"}, {"\x1b", "[11~"}, {"\x1b[1", "1~"}};
  for (const auto& pieces : kF1Pieces) {
    for (const std::string& piece : pieces) {
      child.Send(piece);
      HostClock().SleepUntil(MonotonicSeconds() + 0.08);  // a laggy link
    }
  }
  child.Send("\x1b");
  int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(child.report(), "003B\n003B\n003B\n003B\n1B\n");
}

// With the hang-up signal ignored (nohup, a wrapper that traps it), the
// terminal's going away is seen all the same, and soon: by a program that
// waits for a key, and by one that only looks for keys between the steps
// of its work (a write), well within a second. The child says when it saw
// it, on the monotonic clock both processes share.
TEST(HostTerminal, SeesTheTerminalGoAwayWithinASecond) {
  for (bool busy : {false, true}) {
    PtyChild child(80, 25, [busy](int report_fd) {
      signal(SIGHUP, SIG_IGN);
      HostTerminal term;
      term.Put(1, 1, "READY", 15);
      term.Flush();
      double until = MonotonicSeconds() + 10;
      while (!term.Gone()) {
        if (MonotonicSeconds() > until) _exit(98);
        if (!term.Poll().empty()) continue;
        if (busy)
          usleep(1000);  // a step of the work
        else
          term.WaitForKey(MonotonicSeconds() + 0.05);
      }
      const std::string seen = "GONE " + std::to_string(MonotonicSeconds()) + "\n";
      (void)!write(report_fd, seen.data(), seen.size());
      term.Restore();
    });
    ASSERT_TRUE(child.WaitFor("READY")) << child.output();
    usleep(100000);  // the child is in its loop
    const double hung_up = MonotonicSeconds();
    child.HangUp();
    int status = child.Wait(12);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "98: not seen within 10 s";
    ASSERT_EQ(child.report().rfind("GONE ", 0), 0u) << child.report();
    EXPECT_LT(std::stod(child.report().substr(5)) - hung_up, 1.0) << (busy ? "busy" : "waiting for a key");
  }
}

// Refused before anything of the terminal is touched, with a reason.
TEST(HostTerminal, RefusesATerminalItCannotDrive) {
  struct Case {
    const char* term;  // nullptr: unset
    const char* reason;
  } cases[] = {
      {nullptr, "TERM is not set"},
      {"no-such-terminal-type", "does not know the terminal type \"no-such-terminal-type\""},
      {"dumb", "\"dumb\" cannot place the cursor"},
  };
  for (const Case& c : cases) {
    PtyChild child(80, 25, [&](int report_fd) {
      if (c.term) setenv("TERM", c.term, 1); else unsetenv("TERM");
      try {
        HostTerminal term;
      } catch (const TerminalUnusable& e) {
        (void)!write(report_fd, e.what(), std::strlen(e.what()));
        _exit(0);
      }
      _exit(97);
    });
    int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << c.reason;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.reason;
    EXPECT_NE(child.report().find(c.reason), std::string::npos) << child.report();
    EXPECT_EQ(child.output().find(kAltScreenOn), std::string::npos) << c.reason;
  }
}

[[gnu::noinline]] void FailStartUp() { throw std::runtime_error("start-up failed"); }

// Every way out puts the tty modes back and leaves the alternate screen.
TEST(HostTerminal, RestoresTheTerminalOnEveryWayOut) {
  struct Case {
    const char* way;
    std::function<void()> leave;
    int exit_code;  // or the signal, below
    int signal;
  } cases[] = {
      {"return", [] {}, 0, 0},
      {"exit()", [] { std::exit(3); }, 3, 0},
      // Escaping a noexcept function goes where an exception escaping main goes.
      {"uncaught exception", []() noexcept { FailStartUp(); }, 0, SIGABRT},
      {"abort()", [] { std::abort(); }, 0, SIGABRT},
      {"SIGSEGV", [] { raise(SIGSEGV); }, 0, SIGSEGV},
      {"SIGTERM", [] { raise(SIGTERM); }, 0, SIGTERM},
      {"SIGINT", [] { raise(SIGINT); }, 0, SIGINT},
      {"SIGHUP", [] { raise(SIGHUP); }, 0, SIGHUP},
  };
  for (const Case& c : cases) {
    PtyChild child(80, 25, [&](int) {
      HostTerminal term;
      term.Put(25, 1, "DRAWN", 7);
      term.Flush();
      // While the program runs the tty is in its own modes.
      termios t{};
      tcgetattr(0, &t);
      if (t.c_lflag & (ECHO | ICANON)) _exit(97);
      c.leave();
    });
    int status = child.Wait();
    ASSERT_NE(status, -1) << c.way;
    if (c.signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.way << " status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code) << c.way << " status " << status;
    }
    const std::string& out = child.output();
    EXPECT_NE(out.find("DRAWN"), std::string::npos) << c.way;
    std::size_t on = out.rfind(kAltScreenOn), off = out.rfind(kAltScreenOff);
    EXPECT_TRUE(on != std::string::npos && off != std::string::npos && off > on) << c.way;
    termios before = child.before(), after = child.now();
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.way;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << c.way;
    EXPECT_EQ(after.c_oflag, before.c_oflag) << c.way;
    if (std::string(c.way) == "uncaught exception") {
      // The message comes after the restore, on the shell's screen.
      std::size_t message = out.find("start-up failed");
      EXPECT_TRUE(message != std::string::npos && message > off) << out;
    }
  }
}

TEST(HostTerminal, SurvivesResizingAndSaysWhenTooSmall) {
  PtyChild child(80, 25, KeysUntilEsc);
  ASSERT_TRUE(child.WaitFor("READY"));
  child.Resize(60, 20);
  child.Send("x");  // the resize is taken at the next read
  EXPECT_TRUE(child.WaitFor("gx5t needs 80x24, this terminal is 60x20")) << child.output();
  child.Resize(10, 1);
  child.Send("y");
  child.Resize(80, 24);
  child.Send("z\x1b");
  int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(child.report(), "78\n79\n7A\n1B\n");
}

}  // namespace
}  // namespace gx5t
