#include "runtime/serial_channel.h"

#include <algorithm>
#include <limits>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/text.h"

namespace gx5t {

namespace {

struct PortSettings {
  int port = 0;
  unsigned speed = 0;
};

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) parts.push_back(part);
  return parts;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "COM1:9600,N,8,2,BIN,CD0,CS0,DS0". The line format is always 8 data bits,
// no parity, 2 stop bits; the options only switch off waiting for the modem
// inputs, which this channel never does anyway.
PortSettings ParseOpenString(const std::string& open_string) {
  std::string text = UpperAZ(open_string);
  if (text.size() < 5 || text.compare(0, 3, "COM") != 0 || text[4] != ':') throw Failure(kBadFileName, open_string);
  PortSettings parsed;
  parsed.port = text[3] - '0';
  if (parsed.port < 1 || parsed.port > 4) throw Failure(kDeviceUnavailable, open_string);
  std::vector<std::string> parts = SplitCommas(text.substr(5));
  if (parts.size() < 4 || !AllDigits(parts[0]) || parts[0].size() > 7) throw Failure(kIllegalArgument, open_string);
  parsed.speed = static_cast<unsigned>(std::strtoul(parts[0].c_str(), nullptr, 10));
  if (parsed.speed == 0 || parsed.speed > 115200) throw Failure(kIllegalArgument, open_string);
  if (parts[1] != "N" || parts[2] != "8" || parts[3] != "2") throw Failure(kIllegalArgument, open_string);
  for (std::size_t i = 4; i < parts.size(); ++i) {
    const std::string& o = parts[i];
    if (o != "BIN" && o != "CD0" && o != "CS0" && o != "DS0") throw Failure(kIllegalArgument, open_string);
  }
  return parsed;
}

}  // namespace

bool OpenStringTaken(const std::string& open_string) {
  try {
    ParseOpenString(open_string);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

void SerialChannel::Open(const std::string& open_string) {
  if (port_) throw Failure(kChannelAlreadyOpen);
  PortSettings parsed = ParseOpenString(open_string);
  SerialPort& port = rt_.os.ports.Port(parsed.port);
  port.DiscardInput();
  rt_.uart.ProgramForOpen(parsed.port, parsed.speed);
  port_ = &port;
  port_number_ = parsed.port;
  ClearReceived();
  held_count_ = 0;
  write_ahead_ = 0;
  last_byte_start_ = std::numeric_limits<double>::lowest();  // the line is idle: the first byte goes at once
  NoticeMissingLines(parsed.port, port);
}

// Said once per port and run, in the work area, as the first line of the
// operation that opened the link: the data path works, but the target's
// +5V and MD inputs will not follow the program.
void SerialChannel::NoticeMissingLines(int number, const SerialPort& port) {
  if (port.HasModemLines() || lines_notice_given_[number - 1]) return;
  lines_notice_given_[number - 1] = true;
  rt_.console.PrintLine("  COM" + std::to_string(number) +
                         ": this device has no modem lines; DTR (+5V) and RTS (MD) do not switch.");
}

void SerialChannel::Close() {
  if (!port_) return;
  SerialPort* port = port_;
  port_ = nullptr;  // closed whatever the drain says
  ClearReceived();
  try {
    SendHeld(*port);
    port->Drain();
  } catch (const Failure&) {
    // The lines drop even when the drain fails; the drain's failure is
    // the one reported.
    try {
      rt_.uart.ProgramForClose(port_number_);
    } catch (const Failure&) {
    }
    throw;
  }
  rt_.uart.ProgramForClose(port_number_);
}

// The driver is asked only when the queue is empty: what it holds beyond
// that is taken at the next look, as the PC's queue took bytes whenever
// its interrupt came.
int SerialChannel::BytesWaiting() {
  if (!port_) throw Failure(kBadChannel);
  SendHeld(*port_);
  if (received_.empty()) Receive(port_->Read(buffer_, sizeof buffer_));
  return static_cast<int>(received_.size() - taken_);
}

// Takes `n` bytes from buffer_ and, when they filled it, what else the
// driver holds.
void SerialChannel::Receive(std::size_t n) {
  while (n > 0) {
    received_.insert(received_.end(), buffer_, buffer_ + n);
    n = n == sizeof buffer_ ? port_->Read(buffer_, sizeof buffer_) : 0;
  }
}

// The queue is only added to when it is empty, so it is emptied, keeping
// its buffer, when its last byte is taken.
std::uint8_t SerialChannel::ReadByte() {
  if (received_.empty() && BytesWaiting() == 0) return 0;
  const std::uint8_t b = received_[taken_++];
  if (taken_ == received_.size()) ClearReceived();
  return b;
}

void SerialChannel::ClearReceived() {
  received_.clear();
  taken_ = 0;
}

// The byte enters the UART when the one before it has been shifted out; the
// queue counts as empty again from that moment, as on the PC, so bytes leave
// back to back at line speed with no round trip to the driver per byte.
void SerialChannel::WriteByte(std::uint8_t value) {
  if (!port_) throw Failure(kBadChannel);
  if (held_count_ == held_.size()) SendHeld(*port_);  // only a window longer than the queue fills it
  double byte_time = 11.0 / std::max(1u, port_->Speed());
  last_byte_start_ = std::max(ReadClock(), last_byte_start_ + byte_time);
  held_[held_count_++] = value;
  if (write_ahead_ <= 0) SendHeld(*port_);
}

// Emptied before the write, so that a write that fails sends no byte twice.
void SerialChannel::SendHeld(SerialPort& port) {
  if (held_count_ == 0) return;
  const std::size_t count = held_count_;
  held_count_ = 0;
  port.Write(held_.data(), count);
}

// FreeSpace() with a fresh reading of the clock.
int SerialChannel::FreeSpaceNow() {
  if (!port_) throw Failure(kBadChannel);
  return ReadClock() >= last_byte_start_ - write_ahead_ ? kTransmitCapacity : kTransmitCapacity - 1;
}

double SerialChannel::ReadClock() { return clock_seen_ = rt_.os.clock.Now(); }

void SerialChannel::WaitForInput(double until) {
  if (!port_) {
    rt_.os.clock.SleepUntil(until);
    return;
  }
  SendHeld(*port_);
  if (!received_.empty()) return;
  Receive(port_->ReadWithin(buffer_, sizeof buffer_, until));
}

// With a write-ahead window the wait lasts until half the window has
// drained, so the next bytes go to the driver together, not one per
// wake-up, and a wake-up that comes late (a loaded machine) still finds
// bytes on the line: with a quarter left, late wake-ups left the line idle
// for up to 1.3 % of a 1024-page write.
void SerialChannel::WaitForFreeSpace() {
  if (!port_) return;
  SendHeld(*port_);
  rt_.os.clock.SleepUntil(last_byte_start_ - write_ahead_ / 2);
}

}  // namespace gx5t
