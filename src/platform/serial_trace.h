#pragma once
// A byte trace of the serial ports, as a decorator of the port seam, so it
// works for every kind of port: every byte each way with its time, every
// change of DTR and RTS, speed changes, input discarded, failures. One
// event a line, readable as text; times are monotonic microseconds from
// the start of the trace:
//   # gx5t serial trace; times in microseconds from the start
//   0 port 1 open
//   52 port 1 speed 115200
//   60 port 1 lines DTR=1 RTS=1
//   10412 port 1 out 00
//   10655 port 1 in 00
//   12003 port 1 failed 68 /dev/ttyUSB0: read: Input/output error
//   950120 port 1 reopen
// The traced port forwards every method of the seam, gone() and Reopen()
// included; the seam has no defaults, so one left out does not compile.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_port.h"

namespace gx5t {

class Clock;
struct Failure;

// Where the trace lines go (a file on the host, a string in tests).
class TraceWriter {
 public:
  virtual ~TraceWriter() = default;
  virtual void Line(std::string_view line) = 0;  // without its line end
  // Called when the program is about to wait: what is written so far
  // should reach its file.
  virtual void Flush() = 0;
};

// The first line of every trace: what tells an earlier trace, which a new
// one may replace, from any other file.
inline constexpr std::string_view kTraceHeading = "# gx5t serial trace; times in microseconds from the start";

class TracingPorts : public SerialPorts {
 public:
  TracingPorts(SerialPorts& inner, Clock& clock, TraceWriter& out);
  ~TracingPorts() override;

  SerialPort& Port(int number) override;
  bool OpenIfPresent(int number) override;
  void DropAllLines() override;

 private:
  class TracingPort;
  // A port that could not be opened, as one trace line.
  void Failed(int number, const Failure& failure);
  SerialPorts& inner_;
  Clock& clock_;
  TraceWriter& out_;
  double origin_;
  std::array<std::unique_ptr<TracingPort>, 5> ports_;
};

}  // namespace gx5t
