#include "platform/rfc2217_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/host_exit.h"

namespace gx5t {

namespace {

// Telnet (RFC 854) and its COM-PORT-OPTION (RFC 2217).
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5,
                       kPurgeData = 12;
constexpr std::uint8_t kServerOffset = 100;  // an answer carries the command's code + 100
constexpr std::uint8_t kParityNone = 1, kTwoStopBits = 2, kNoFlowControl = 1;
constexpr std::uint8_t kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
constexpr std::uint8_t kPurgeReceive = 1;

constexpr char kInUse[] = "in use";

constexpr double kMaxWaitSlice = 0.020;   // seconds; key events stay responsive
constexpr double kWriteStallLimit = 2.0;  // seconds the socket may take nothing
constexpr double kDrainMargin = 0.010;    // seconds for the network beyond the wire time

bool Wanted(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead || option == kComPort; }

double Monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int ToPollMs(double seconds) { return static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000)); }

// The connections held open, for the exit cleanup that may run inside a
// signal handler: it sends DTR off and RTS off on each.
constexpr int kSlots = 8;
std::atomic<int> g_open[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};

void DropNetworkLinesForExit() {
  static const std::uint8_t drop[] = {kIac, kSb, kComPort, kSetControl, kRtsOff, kIac, kSe,
                                      kIac, kSb, kComPort, kSetControl, kDtrOff, kIac, kSe};
  for (auto& slot : g_open) {
    int fd = slot.load();
    if (fd >= 0) (void)send(fd, drop, sizeof drop, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

void Record(int fd) {
  AddEmergencyCleanup(DropNetworkLinesForExit);
  for (auto& slot : g_open) {
    int expected = -1;
    if (slot.compare_exchange_strong(expected, fd)) return;
  }
}

void Forget(int fd) {
  for (auto& slot : g_open) {
    int expected = fd;
    slot.compare_exchange_strong(expected, -1);
  }
}

bool SplitAddress(const std::string& device, std::string* host, std::string* service) {
  static const std::string kScheme = "rfc2217://";
  if (device.compare(0, kScheme.size(), kScheme) != 0) return false;
  std::string rest = device.substr(kScheme.size());
  std::size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
    *host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    *host = rest.substr(0, colon);
  }
  *service = rest.substr(colon + 1);
  if (host->empty() || service->empty() || service->size() > 5) return false;
  if (!std::all_of(service->begin(), service->end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const long port = std::stol(*service);
  return port >= 1 && port <= 65535;
}

}  // namespace

bool IsRfc2217Address(const std::string& device) { return device.compare(0, 10, "rfc2217://") == 0; }

Rfc2217Port::Rfc2217Port(Clock& clock, std::string address, NoteSink note)
    : clock_(clock), address_(std::move(address)), note_(std::move(note)) {
  if (!SplitAddress(address_, &host_, &service_))
    throw DeviceFailure(kDeviceUnavailable, address_ + " is not a network port; write it rfc2217://HOST:PORT");
  Open();
}

Rfc2217Port::~Rfc2217Port() { Release(); }

void Rfc2217Port::Lost(const std::string& what) {
  Lose(DeviceFailure(kDeviceUnavailable, host_ + ":" + service_ + " (" + address_ + "): " + what));
}

void Rfc2217Port::Open() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int err = getaddrinfo(host_.c_str(), service_.c_str(), &hints, &found))
    Lost(std::string("cannot find the host: ") + gai_strerror(err));
  const double limit = Monotonic() + kAnswerTimeout;
  int last_error = ETIMEDOUT;
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    int err = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int ready;
      do ready = poll(&p, 1, ToPollMs(limit - Monotonic()));
      while (ready < 0 && errno == EINTR);
      socklen_t len = sizeof err;
      if (ready <= 0)
        err = ETIMEDOUT;
      else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    }
    if (err == 0) {
      fd_ = fd;
    } else {
      last_error = err;
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (fd_ < 0) Lost(std::string("cannot connect: ") + std::strerror(last_error));
  Record(fd_);
  int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  decoder_.Reset();
  std::fill(std::begin(local_), std::end(local_), Option::kNo);
  std::fill(std::begin(remote_), std::end(remote_), Option::kNo);
  std::fill(std::begin(answers_), std::end(answers_), 0);
  option_refused_ = false;
  line_commands_sent_ = line_replies_ = 0;
  lines_unconfirmed_ = false;
  tx_free_ = 0;
  opening_ = true;
  try {
    Negotiate();
    SetFormat(kSetDataSize, 8, "8 data bits");
    SetFormat(kSetParity, kParityNone, "no parity");
    SetFormat(kSetStopSize, kTwoStopBits, "2 stop bits");
    SetFormat(kSetControl, kNoFlowControl, "no flow control");
    dtr_ = rts_ = true;  // not known: both are sent
    SetModemLines(false, false);
    SetSpeed(9600);
    DiscardInput();
    opening_ = false;
  } catch (...) {
    opening_ = false;
    Release();
    throw;
  }
}

// Binary both ways (no CR NUL), no go-ahead, and the COM port option on
// this end; a server that refuses the option cannot serve as a port.
void Rfc2217Port::Negotiate() {
  const std::uint8_t ask[] = {kIac, kWill, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary,
                              kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead};
  local_[kComPort] = local_[kBinary] = local_[kSuppressGoAhead] = Option::kWantYes;
  remote_[kBinary] = remote_[kSuppressGoAhead] = Option::kWantYes;
  // The server's greeting first (ser2net sends its own requests at once):
  // a server that refuses this client says why and hangs up, and with our
  // requests unread on its side its hang-up would be a reset that loses
  // what it said.
  const std::uint64_t before = received_bytes_;
  AwaitAnswer(kLineReplyWait, [&] { return received_bytes_ > before; });
  SendRaw(ask, sizeof ask);
  if (!AwaitAnswer(kAnswerTimeout, [&] { return local_[kComPort] == Option::kYes || option_refused_; }))
    Lost("no answer to the serial port option (RFC 2217) within " + std::to_string(int(kAnswerTimeout)) + " s");
  if (option_refused_) Lost("the server refuses the serial port option (RFC 2217)");
}

void Rfc2217Port::Release() {
  if (fd_ < 0) return;
  if (!gone() && (dtr_ || rts_)) {
    const std::uint8_t rts_off[] = {kRtsOff};
    const std::uint8_t dtr_off[] = {kDtrOff};
    try {
      SendCommand(kSetControl, rts_off, 1);
      SendCommand(kSetControl, dtr_off, 1);
    } catch (const Failure&) {
    }
  }
  Forget(fd_);
  close(fd_);
  fd_ = -1;
}

void Rfc2217Port::SendRaw(const std::uint8_t* data, std::size_t n) {
  if (gone() || fd_ < 0) Lost("the connection was lost");
  const double limit = Monotonic() + kWriteStallLimit;
  while (n > 0) {
    ssize_t sent = send(fd_, data, n, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      n -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN) HungUp(std::string("the connection was lost: ") + std::strerror(errno));
    double left = limit - Monotonic();
    if (left <= 0) Lost("the server takes no data");
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, ToPollMs(std::min(left, kMaxWaitSlice)));
  }
}

void Rfc2217Port::SendCommand(std::uint8_t command, const std::uint8_t* value, std::size_t n) {
  std::string frame = {char(kIac), char(kSb), char(kComPort), char(command)};
  for (std::size_t i = 0; i < n; ++i) {
    frame += char(value[i]);
    if (value[i] == kIac) frame += char(kIac);
  }
  frame += {char(kIac), char(kSe)};
  SendRaw(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
}

void Rfc2217Port::Pump(double seconds) {
  if (gone() || fd_ < 0) Lost("the connection was lost");
  if (seconds > 0) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ToPollMs(seconds)) <= 0) return;  // nothing, or a signal: the caller looks at its clock
  }
  std::uint8_t buffer[4096];
  const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
  if (got > 0) {
    received_bytes_ += static_cast<std::uint64_t>(got);
    // Acknowledged at once, not ~40 ms later with data of ours: a server
    // that sends without TCP_NODELAY (ser2net does) holds its next small
    // segment, the rest of an answer, until the last one is acknowledged.
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    const std::string overrun = decoder_.Take(buffer, static_cast<std::size_t>(got), *this);
    if (!overrun.empty()) Lost("the server sends " + overrun);
    return;
  }
  if (got == 0) HungUp("the server closed the connection");
  if (errno == EINTR || errno == EAGAIN) return;
  HungUp(std::string("the connection was lost: ") + std::strerror(errno));
}

void Rfc2217Port::HungUp(const std::string& what) {
  // ser2net (kickolduser: false) tells a second client so in text, then
  // hangs up (a reset, when what the client sent is still unread).
  // The text may still wait in the socket, behind what failed.
  if (opening_) {
    std::string said(decoder_.data().begin(), decoder_.data().end());
    char buffer[4096];
    ssize_t n;
    for (int piece = 0; piece < 4 && (n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0; ++piece)
      said.append(buffer, static_cast<std::size_t>(n));
    const std::size_t at = said.find(kInUse);
    if (at != std::string::npos) {
      const std::size_t line = said.find_last_of("\n\xF0,", at);  // after a Telnet command or a line
      const std::string text = said.substr(line == std::string::npos ? 0 : line + 1, at - (line == std::string::npos ? 0 : line + 1) + std::strlen(kInUse));
      Lost("port in use at the server: another client has it (the server says \"" + text + "\")");
    }
  }
  Lost(what);
}

// Each side of each option is agreed once (RFC 1143 without the queue):
// an answer is sent only when the state changes, so nothing loops.
void Rfc2217Port::Negotiation(std::uint8_t verb, std::uint8_t option) {
  auto reply = [&](std::uint8_t answer) {
    const std::uint8_t frame[] = {kIac, answer, option};
    SendRaw(frame, sizeof frame);
  };
  const bool wanted = Wanted(option);
  switch (verb) {
    case kDo:
      if (!wanted) {
        reply(kWont);
      } else if (local_[option] != Option::kYes) {
        if (local_[option] == Option::kNo) reply(kWill);
        local_[option] = Option::kYes;
      }
      return;
    case kDont:
      if (option == kComPort) option_refused_ = true;
      if (local_[option] == Option::kYes) reply(kWont);
      local_[option] = Option::kNo;
      return;
    case kWill:
      // The server's echo of our bytes would reach the protocol as answers.
      if (!wanted || option == kComPort) {
        reply(kDont);
      } else if (remote_[option] != Option::kYes) {
        if (remote_[option] == Option::kNo) reply(kDo);
        remote_[option] = Option::kYes;
      }
      return;
    case kWont:
      if (remote_[option] == Option::kYes) reply(kDont);
      remote_[option] = Option::kNo;
      return;
  }
}

void Rfc2217Port::Subnegotiation(std::string_view sub) {
  if (sub.size() < 2 || std::uint8_t(sub[0]) != kComPort) return;
  const std::uint8_t code = std::uint8_t(sub[1]);
  if (code < kServerOffset || code >= kServerOffset + 16) return;  // notifications: modem and line state
  const int command = code - kServerOffset;
  ++answers_[command];
  // What came before the answer to a purge was read before the purge.
  if (command == kPurgeData) decoder_.data().clear();
  answered_value_[command] = sub.size() >= 3 ? std::uint8_t(sub[2]) : 0;
  if (command == kSetBaudRate)
    answered_speed_ = sub.size() < 6 ? 0
                                     : std::uint32_t(std::uint8_t(sub[2])) << 24 | std::uint32_t(std::uint8_t(sub[3])) << 16 |
                                           std::uint32_t(std::uint8_t(sub[4])) << 8 | std::uint8_t(sub[5]);
  if (command == kSetControl && sub.size() >= 3) {
    const std::uint8_t v = std::uint8_t(sub[2]);
    if (v == kDtrOn || v == kDtrOff || v == kRtsOn || v == kRtsOff) ++line_replies_;
  }
}

bool Rfc2217Port::AwaitAnswer(double seconds, const std::function<bool()>& done) {
  const double limit = Monotonic() + seconds;
  for (;;) {
    Pump(0);
    if (done()) return true;
    const double left = limit - Monotonic();
    if (left <= 0) return false;
    Pump(left);
    if (done()) return true;
  }
}

void Rfc2217Port::SetFormat(std::uint8_t command, std::uint8_t value, const char* what) {
  const int before = answers_[command];
  SendCommand(command, &value, 1);
  if (!AwaitAnswer(kAnswerTimeout, [&] { return answers_[command] > before; }))
    Lost(std::string("no answer to the command for ") + what + " within " + std::to_string(int(kAnswerTimeout)) + " s");
  if (answered_value_[command] != value) Lost(std::string("the server does not set ") + what);
}

void Rfc2217Port::SetSpeed(unsigned bits_per_second) {
  const std::uint8_t value[] = {std::uint8_t(bits_per_second >> 24), std::uint8_t(bits_per_second >> 16),
                                std::uint8_t(bits_per_second >> 8), std::uint8_t(bits_per_second)};
  const int before = answers_[kSetBaudRate];
  SendCommand(kSetBaudRate, value, sizeof value);
  if (!AwaitAnswer(kAnswerTimeout, [&] { return answers_[kSetBaudRate] > before; }))
    Lost("no answer to the speed command within " + std::to_string(int(kAnswerTimeout)) + " s");
  if (answered_speed_ == 0)
    throw DeviceFailure(kIllegalArgument, address_ + " does not take " + std::to_string(bits_per_second) + " bit/s");
  // A board spoken to at another speed than the configuration's reads
  // nothing but garbage.
  if (answered_speed_ != bits_per_second)
    Lost("the server sets " + std::to_string(answered_speed_) + " bit/s, not " + std::to_string(bits_per_second));
  speed_ = answered_speed_;
}

void Rfc2217Port::SetModemLines(bool dtr, bool rts) {
  std::string commands;
  auto add = [&](std::uint8_t value) {
    commands += {char(kIac), char(kSb), char(kComPort), char(kSetControl), char(value), char(kIac), char(kSe)};
    ++line_commands_sent_;
  };
  // One command a line, so one line switches before the other: MD (RTS)
  // never stays high while +5V (DTR) is off on the way. Power comes first
  // and goes last.
  if (rts_ && !rts) {
    add(kRtsOff);
    if (dtr != dtr_) add(dtr ? kDtrOn : kDtrOff);
  } else {
    if (dtr != dtr_) add(dtr ? kDtrOn : kDtrOff);
    if (rts != rts_) add(rts ? kRtsOn : kRtsOff);
  }
  if (commands.empty()) return;
  SendRaw(reinterpret_cast<const std::uint8_t*>(commands.data()), commands.size());
  dtr_ = dtr;
  rts_ = rts;
  if (lines_unconfirmed_) return;
  if (AwaitAnswer(kLineReplyWait, [&] { return unconfirmed_line_commands() == 0; })) return;
  lines_unconfirmed_ = true;
  if (note_)
    note_(address_ + ": the server does not confirm DTR and RTS commands; they are sent unconfirmed from now on");
}

void Rfc2217Port::Write(const std::uint8_t* data, std::size_t n) {
  std::string escaped;
  escaped.reserve(n + 8);
  for (std::size_t i = 0; i < n; ++i) {
    escaped += char(data[i]);
    if (data[i] == kIac) escaped += char(kIac);
  }
  SendRaw(reinterpret_cast<const std::uint8_t*>(escaped.data()), escaped.size());
  tx_free_ = std::max(Monotonic(), tx_free_) + n * 11.0 / std::max(1u, speed_);
}

std::size_t Rfc2217Port::Read(std::uint8_t* buffer, std::size_t capacity) {
  Pump(0);
  auto& received = decoder_.data();
  std::size_t n = std::min(capacity, received.size());
  std::copy_n(received.begin(), n, buffer);
  received.erase(received.begin(), received.begin() + static_cast<long>(n));
  return n;
}

std::size_t Rfc2217Port::ReadWithin(std::uint8_t* buffer, std::size_t capacity, double until) {
  const double left = until - clock_.Now();
  if (decoder_.data().empty() && left > 0) Pump(std::min(left, kMaxWaitSlice));
  return Read(buffer, capacity);
}

void Rfc2217Port::Drain() {
  if (gone() || fd_ < 0) Lost("the connection was lost");
  const double until = tx_free_ + kDrainMargin;
  for (double left; (left = until - Monotonic()) > 0;) {
    timespec pause{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
    nanosleep(&pause, nullptr);
  }
}

// The server purges when the command reaches it; until its answer comes,
// what arrives was read before. A server that does not answer leaves the
// bytes on their way at that moment to chance; it is no failure.
void Rfc2217Port::DiscardInput() {
  const std::uint8_t value[] = {kPurgeReceive};
  const int before = answers_[kPurgeData];
  SendCommand(kPurgeData, value, 1);
  decoder_.data().clear();
  AwaitAnswer(kLineReplyWait, [&] { return answers_[kPurgeData] > before; });
}

}  // namespace gx5t
