// The network serial port against servers that misbehave on purpose, on
// loopback: each a thread of the test that answers as a proper RFC 2217
// server would, except where its case says otherwise. The port must fail
// with 68 within its time-outs, whatever the server sends, and never take
// a setting the server did not confirm. The floods are also run against
// the real program (gx5t write), which must end by itself with status 6
// and without growing.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_rig.h"
#include "platform/failure.h"
#include "platform/host_clock.h"
#include "platform/rfc2217_port.h"
#include "support/real_time_rig.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

using Bytes = std::string;

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240,
                        kNop = 241, kComPort = 44, kBinary = 0;

// What the server does with a connection.
enum class Behaviour {
  kProper,               // answers every request as asked
  kFloodAfterNegotiation,  // proper until the purge of the opening is answered, then data without end
  kFloodBeforeNegotiation, // data without end from the start, nothing answered
  kRandomBytes,          // random bytes without end
  kEndlessSubnegotiation,  // IAC SB COM-PORT and then never IAC SE
  kNopFlood,             // IAC NOP without end
  kWillWontPingPong,     // WILL BINARY, WONT BINARY, ... without end
};

// One command of the client, taken apart: a negotiation (verb, option) or
// a sub-negotiation (its body, IAC IAC undone).
struct Command {
  unsigned char verb = 0;  // kSb for a sub-negotiation
  unsigned char option = 0;
  Bytes body;
};

// A loopback RFC 2217 server in a thread: it serves one connection after
// another until it is destroyed. `answer` may change what a command gets
// back (the proper answer is passed in).
class HostileServer {
 public:
  using Answer = std::function<Bytes(const Command&, const Bytes& proper)>;

  explicit HostileServer(Behaviour behaviour, Answer answer = {}) : behaviour_(behaviour), answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no listener");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HostileServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  std::string host_port() const { return "127.0.0.1:" + std::to_string(port_); }
  // The client's commands so far, over every connection.
  std::vector<Command> commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c < 0) continue;
      Connection(c);
      close(c);
    }
  }

  // False once the client has gone or the server stops.
  bool Send(int c, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && !stop_) {
      const ssize_t n = send(c, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN) return false;
      if (!ReadClient(c)) return false;  // a full socket: keep taking what the client sends
      pollfd p{c, POLLOUT, 0};
      poll(&p, 1, 5);
    }
    return !stop_;
  }

  // Takes what the client sent and answers it; false once it has gone.
  bool ReadClient(int c) {
    char buffer[4096];
    const ssize_t n = recv(c, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    for (ssize_t i = 0; i < n; ++i)
      if (!Parse(c, static_cast<unsigned char>(buffer[i]))) return false;
    return true;
  }

  bool Parse(int c, unsigned char byte) {
    switch (state_) {
      case 0:
        if (byte == kIac) state_ = 1;
        return true;
      case 1:
        if (byte == kSb) {
          command_ = {kSb, 0, {}};
          state_ = 3;
        } else if (byte >= kWill && byte <= kDont) {
          command_ = {byte, 0, {}};
          state_ = 2;
        } else {
          state_ = 0;
        }
        return true;
      case 2:
        command_.option = byte;
        state_ = 0;
        return Answered(c);
      case 3:
        if (byte == kIac) state_ = 4; else command_.body += static_cast<char>(byte);
        return true;
      default:
        if (byte == kIac) {
          command_.body += static_cast<char>(byte);
          state_ = 3;
          return true;
        }
        state_ = 0;
        return byte != kSe || Answered(c);
    }
  }

  bool Answered(int c) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(command_);
    }
    if (behaviour_ != Behaviour::kProper && behaviour_ != Behaviour::kFloodAfterNegotiation) return true;
    Bytes proper;
    const Command& k = command_;
    if (k.verb == kWill) proper = {char(kIac), char(kDo), char(k.option)};
    if (k.verb == kDo) proper = {char(kIac), char(kWill), char(k.option)};
    if (k.verb == kSb && k.body.size() >= 2 && static_cast<unsigned char>(k.body[0]) == kComPort) {
      proper = {char(kIac), char(kSb), char(kComPort), char(static_cast<unsigned char>(k.body[1]) + 100)};
      for (char b : k.body.substr(2)) {
        proper += b;
        if (static_cast<unsigned char>(b) == kIac) proper += b;
      }
      proper += {char(kIac), char(kSe)};
      if (static_cast<unsigned char>(k.body[1]) == 12) purged_ = true;  // the opening's last command
    }
    return Send(c, answer_ ? answer_(k, proper) : proper);
  }

  // What the behaviour sends of its own accord, a piece at a time.
  Bytes Unasked() {
    switch (behaviour_) {
      case Behaviour::kProper:
        return {};
      case Behaviour::kFloodAfterNegotiation:
        return purged_ ? Bytes(65536, 'A') : Bytes();
      case Behaviour::kFloodBeforeNegotiation:
        return Bytes(65536, 'A');
      case Behaviour::kRandomBytes: {
        Bytes b(65536, '\0');
        for (char& x : b) x = static_cast<char>(random_());
        return b;
      }
      case Behaviour::kEndlessSubnegotiation:
        return sent_any_ ? Bytes(65536, 'S') : Bytes{char(kIac), char(kSb), char(kComPort), char(101)};
      case Behaviour::kNopFlood: {
        Bytes b;
        for (int i = 0; i < 32768; ++i) b += {char(kIac), char(kNop)};
        return b;
      }
      case Behaviour::kWillWontPingPong: {
        Bytes b;
        for (int i = 0; i < 8192; ++i) b += {char(kIac), char(kWill), char(kBinary), char(kIac), char(kWont), char(kBinary)};
        return b;
      }
    }
    return {};
  }

  void Connection(int c) {
    state_ = 0;
    purged_ = sent_any_ = false;
    while (!stop_) {
      if (!ReadClient(c)) return;
      const Bytes more = Unasked();
      if (more.empty()) {
        pollfd p{c, POLLIN, 0};
        poll(&p, 1, 5);
        continue;
      }
      sent_any_ = true;
      if (!Send(c, more)) return;
    }
  }

  const Behaviour behaviour_;
  const Answer answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Command> commands_;
  int state_ = 0;
  Command command_;
  bool purged_ = false, sent_any_ = false;
  std::mt19937 random_{2217};
};

// Opens the port on `server` (and, when it opened, runs `use`); the
// failure it ended in, with the time it took.
struct Outcome {
  bool failed = false;
  int code = 0;
  std::string text;
  double seconds = 0;
};
Outcome OpenAndUse(const std::string& address, const std::function<void(Rfc2217Port&)>& use = {}) {
  HostClock clock;
  Outcome o;
  const double start = clock.Now();
  try {
    Rfc2217Port port(clock, address);
    if (use) use(port);
  } catch (const Failure& f) {
    o.failed = true;
    o.code = f.code;
    o.text = f.what();
  }
  o.seconds = clock.Now() - start;
  return o;
}

// Reads for `seconds` as the writer does: wait, read a byte or a few.
void ReadLikeTheWriter(Rfc2217Port& port, double seconds) {
  HostClock clock;
  const double until = clock.Now() + seconds;
  while (clock.Now() < until) {
    std::uint8_t b[3];
    port.ReadWithin(b, sizeof b, std::min(until, clock.Now() + 0.05));
  }
}

// Whatever a server sends, the port fails with 68 naming it, within the
// time-out of the wait it was in (3 s for the opening, the writer's own
// reading after it).
TEST(Rfc2217HostileServers, EveryFloodEndsIn68WithinItsTimeOut) {
  struct Case {
    Behaviour behaviour;
    const char* name;
    const char* says;
  } cases[] = {
      {Behaviour::kFloodAfterNegotiation, "flood after negotiation", "bytes of data arrived unread"},
      {Behaviour::kFloodBeforeNegotiation, "flood before negotiation", "bytes of data arrived unread"},
      {Behaviour::kRandomBytes, "random bytes", ""},
      {Behaviour::kEndlessSubnegotiation, "endless sub-negotiation", "a sub-negotiation longer than"},
      {Behaviour::kNopFlood, "IAC NOP flood", "no answer to the serial port option"},
      {Behaviour::kWillWontPingPong, "WILL/WONT ping-pong", ""},
  };
  for (const Case& c : cases) {
    HostileServer server(c.behaviour);
    const Outcome o = OpenAndUse(server.address(), [](Rfc2217Port& port) { ReadLikeTheWriter(port, 10); });
    EXPECT_TRUE(o.failed) << c.name << ": the port served for 10 s";
    EXPECT_EQ(o.code, kDeviceUnavailable) << c.name;
    EXPECT_NE(o.text.find(server.host_port()), std::string::npos) << c.name << ": " << o.text;
    EXPECT_NE(o.text.find(c.says), std::string::npos) << c.name << ": " << o.text;
    // The opening's 3 s and a margin for a loaded machine.
    EXPECT_LT(o.seconds, 3.0 + 1.5) << c.name << ": " << o.text;
  }
}

// The proper server, and the same server giving one wrong answer: a
// setting the server did not make is never taken.
TEST(Rfc2217HostileServers, ASettingTheServerAnswersOtherwiseIsRefused) {
  auto answering = [](int command, Bytes value) {
    return [command, value](const Command& k, const Bytes& proper) {
      if (k.verb != kSb || static_cast<unsigned char>(k.body[1]) != command) return proper;
      return Bytes{char(kIac), char(kSb), char(kComPort), char(command + 100)} + value + Bytes{char(kIac), char(kSe)};
    };
  };
  {
    HostileServer proper(Behaviour::kProper);
    const Outcome o = OpenAndUse(proper.address(), [](Rfc2217Port& port) {
      port.SetSpeed(115200);
      EXPECT_EQ(port.Speed(), 115200u);
    });
    EXPECT_FALSE(o.failed) << o.text;
  }
  struct Case {
    int command;
    Bytes value;
    const char* says;
  } cases[] = {
      {2, {7}, "does not set 8 data bits"},
      {3, {2}, "does not set no parity"},
      {4, {1}, "does not set 2 stop bits"},
      {5, {3}, "does not set no flow control"},
      {1, {0, 0, 0x12, char(0xC0)}, "sets 4800 bit/s, not 9600"},
      {2, {}, "does not set 8 data bits"},  // an answer without its value
  };
  for (const Case& c : cases) {
    HostileServer server(Behaviour::kProper, answering(c.command, c.value));
    const Outcome o = OpenAndUse(server.address());
    EXPECT_TRUE(o.failed) << c.says << ": opened";
    EXPECT_EQ(o.code, kDeviceUnavailable) << c.says;
    EXPECT_NE(o.text.find(c.says), std::string::npos) << o.text;
  }
  // The opening is right; a later speed the server changes is refused too.
  HostileServer rounding(Behaviour::kProper, [](const Command& k, const Bytes& proper) {
    if (k.verb != kSb || k.body[1] != 1 || k.body.substr(2) != Bytes{0, 1, char(0xC2), 0}) return proper;
    return Bytes{char(kIac), char(kSb), char(kComPort), char(101), 0, 1, char(0xC1), char(0xFF), char(0xFF), char(kIac), char(kSe)};
  });
  const Outcome o = OpenAndUse(rounding.address(), [](Rfc2217Port& port) { port.SetSpeed(115200); });
  EXPECT_TRUE(o.failed);
  EXPECT_NE(o.text.find("sets 115199 bit/s, not 115200"), std::string::npos) << o.text;
}

// Negotiation: the server may not take the COM-PORT option itself (its
// echo of our commands would read as answers), and a request repeated by
// the server is not answered again, so no two ends can loop.
TEST(Rfc2217HostileServers, NegotiationRefusesTheServersComPortAndAnswersOnce) {
  HostileServer server(Behaviour::kProper, [](const Command& k, const Bytes& proper) {
    if (k.verb != kWill || k.option != kComPort) return proper;
    Bytes extra = {char(kIac), char(kWill), char(kComPort)};
    for (int i = 0; i < 3; ++i) extra += {char(kIac), char(kDo), char(kBinary)};
    return proper + extra;
  });
  const Outcome o = OpenAndUse(server.address(), [](Rfc2217Port& port) { ReadLikeTheWriter(port, 0.3); });
  EXPECT_FALSE(o.failed) << o.text;
  int dont_com_port = 0, do_com_port = 0, will_binary = 0;
  for (const Command& k : server.commands()) {
    dont_com_port += k.verb == kDont && k.option == kComPort;
    do_com_port += k.verb == kDo && k.option == kComPort;
    will_binary += k.verb == kWill && k.option == kBinary;
  }
  EXPECT_EQ(dont_com_port, 1);
  EXPECT_EQ(do_com_port, 0);
  EXPECT_EQ(will_binary, 1) << "the request at the opening only";
}

// A connection the server's host never completes (its listen queue is
// full, so the handshake is dropped) is no connection: 68 after 3 s.
TEST(Rfc2217HostileServers, AConnectionThatIsNeverCompletedFailsAfterTheTimeOut) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  // Fill the queue: connections that are never accepted.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  usleep(100000);
  const Outcome o = OpenAndUse("rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  for (int f : fillers) close(f);
  close(listener);
  EXPECT_TRUE(o.failed) << "taken as connected";
  EXPECT_EQ(o.code, kDeviceUnavailable);
  EXPECT_NE(o.text.find("cannot connect"), std::string::npos) << o.text;
  EXPECT_GE(o.seconds, Rfc2217Port::kAnswerTimeout - 0.05);
  EXPECT_LT(o.seconds, Rfc2217Port::kAnswerTimeout + 1.5);
}

// The protocol cannot say when the server's device has sent the bytes, so
// Drain waits for their wire time: 110 bytes at 1200 bit/s take 1.0 s.
TEST(Rfc2217HostileServers, DrainWaitsForTheWireTimeOfWhatWasWritten) {
  HostileServer server(Behaviour::kProper);
  const Outcome o = OpenAndUse(server.address(), [](Rfc2217Port& port) {
    port.SetSpeed(1200);
    const std::vector<std::uint8_t> bytes(110, 0x55);
    HostClock clock;
    const double start = clock.Now();
    port.Write(bytes.data(), bytes.size());
    port.Drain();
    EXPECT_GE(clock.Now() - start, 110 * 11 / 1200.0);
  });
  EXPECT_FALSE(o.failed) << o.text;
}

// The real program on each server: `gx5t write` ends by itself, with the
// device failure's status, and its memory stays where it is with a server
// that merely says nothing.
struct ProgramRun {
  int status = -1;  // exit status, or 128 + the signal
  double seconds = 0;
  long peak_rss_kb = 0;
};

ProgramRun RunWrite(const testing::TempDir& dir, const std::string& address, double kill_after) {
  const std::string program = testing::BuiltProgram("gx5t");
  const std::string port = "1=" + address;
  const std::string stderr_path = dir.path() + "/stderr.txt";
  const double start = MonotonicSeconds();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.path().c_str()) != 0 || out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    execl(program.c_str(), program.c_str(), "write", "--port", port.c_str(), "RUN.CFG", static_cast<char*>(nullptr));
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  // The program's own high-water mark (the fork before its exec does not
  // count), read until it ends.
  const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
  for (;;) {
    std::ifstream in(status_file);
    bool exec_done = false;  // before, the status is the forked test's
    for (std::string line; std::getline(in, line);) {
      if (line == "Name:\tgx5t") exec_done = true;
      if (exec_done && line.compare(0, 6, "VmHWM:") == 0) run.peak_rss_kb = std::max(run.peak_rss_kb, std::stol(line.substr(6)));
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (MonotonicSeconds() - start > kill_after) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(5000);
  }
  run.seconds = MonotonicSeconds() - start;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(Rfc2217HostileServers, TheProgramEndsEachWriteByItselfWithStatus6AndWithoutGrowing) {
  testing::TempDir dir;
  dir.Write("RUN.CFG", testing::BoardConfig());
  dir.Write("APP.SFL", testing::MakePageImage(4, [](int page, int i) { return page + i; }).sfl);
  // A listener that never answers: what the program needs without a flood.
  HostileServer quiet(Behaviour::kProper, [](const Command&, const Bytes&) { return Bytes(); });
  const ProgramRun base = RunWrite(dir, quiet.address(), 30);
  EXPECT_EQ(base.status, 6);
  struct Case {
    Behaviour behaviour;
    const char* name;
  } cases[] = {
      {Behaviour::kFloodAfterNegotiation, "flood after negotiation"},
      {Behaviour::kFloodBeforeNegotiation, "flood before negotiation"},
      {Behaviour::kRandomBytes, "random bytes"},
      {Behaviour::kEndlessSubnegotiation, "endless sub-negotiation"},
      {Behaviour::kNopFlood, "IAC NOP flood"},
      {Behaviour::kWillWontPingPong, "WILL/WONT ping-pong"},
  };
  std::printf("%-26s %8s %7s %12s\n", "server", "seconds", "status", "peak RSS kB");
  std::printf("%-26s %8.2f %7d %12ld\n", "silent (for comparison)", base.seconds, base.status, base.peak_rss_kb);
  for (const Case& c : cases) {
    HostileServer server(c.behaviour);
    const ProgramRun run = RunWrite(dir, server.address(), 30);
    std::string said = dir.Read("stderr.txt");
    for (std::size_t at; (at = said.find('\n')) != std::string::npos;) said[at] = '|';
    std::printf("%-26s %8.2f %7d %12ld  %s\n", c.name, run.seconds, run.status, run.peak_rss_kb, said.c_str());
    EXPECT_EQ(run.status, 6) << c.name << ": " << dir.Read("stderr.txt");
    // Each wait of the run (the opening at start-up and again at the write,
    // 3 s each) and a margin for a loaded machine.
    EXPECT_LT(run.seconds, 2 * Rfc2217Port::kAnswerTimeout + 3) << c.name;
    EXPECT_LT(run.peak_rss_kb, base.peak_rss_kb + 8 * 1024) << c.name;
    EXPECT_NE(dir.Read("stderr.txt").find(server.host_port()), std::string::npos) << dir.Read("stderr.txt");
  }
}

}  // namespace
}  // namespace gx5t
