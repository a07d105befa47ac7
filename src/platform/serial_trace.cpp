/*
 * Wraps a set of ports and writes what passes through them to a TraceWriter as timed lines.
 * TracingPorts keeps one TracingPort per number from 1 to 4; it forwards a call to the inner port
 * first and records the event once that has returned, so a call that failed leaves a failure line
 * instead. The tracers share the owner's clock, origin and writer, so their times count from one
 * zero. The inner ports, the clock and the writer are held by reference and must outlive this
 * object.
 */
#include "platform/serial_trace.h"

#include <cinttypes>
#include <cstdio>

#include "platform/clock.h"
#include "platform/failure.h"

namespace gx5t {

class TracingPorts::TracingPort : public SerialPort {
 public:
  TracingPort(TracingPorts& owner, int number, SerialPort& inner) : owner_(owner), number_(number), inner_(inner) {}

  void SetSpeed(unsigned bps) override {
    Guard([&] { inner_.SetSpeed(bps); });
    Event("speed " + std::to_string(bps));
  }
  unsigned Speed() const override { return inner_.Speed(); }
  void SetModemLines(bool dtr, bool rts) override {
    Guard([&] { inner_.SetModemLines(dtr, rts); });
    // DTR is bit 0 and RTS bit 1, so DTR on with RTS off gives 1. A repeated state is still
    // forwarded but adds no line; the initial -1 matches none of 0 to 3, so the first call is
    // recorded.
    const int state = (dtr ? 1 : 0) | (rts ? 2 : 0);
    if (state == lines_) return;
    lines_ = state;
    Event(std::string("lines DTR=") + (dtr ? "1" : "0") + " RTS=" + (rts ? "1" : "0") +
          (inner_.HasModemLines() ? "" : " (the device has no modem lines)"));
    owner_.out_.Flush();
  }
  bool HasModemLines() const override { return inner_.HasModemLines(); }
  void Write(const std::uint8_t* data, std::size_t n) override {
    Guard([&] { inner_.Write(data, n); });
    if (n > 0) Bytes("out", data, n);
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override {
    std::size_t n = 0;
    Guard([&] { n = inner_.Read(buffer, capacity); });
    if (n > 0) Bytes("in", buffer, n);
    return n;
  }
  std::size_t ReadWithin(std::uint8_t* buffer, std::size_t capacity, double until) override {
    owner_.out_.Flush();
    std::size_t n = 0;
    Guard([&] { n = inner_.ReadWithin(buffer, capacity, until); });
    if (n > 0) Bytes("in", buffer, n);
    return n;
  }
  void Drain() override { Guard([&] { inner_.Drain(); }); }
  void DiscardInput() override {
    Guard([&] { inner_.DiscardInput(); });
    Event("discard input");
  }
  bool gone() const override { return inner_.gone(); }
  void Reopen() override {
    Guard([&] { inner_.Reopen(); });
    // The re-opening set the lines itself, so the state last recorded no longer holds; -1 makes
    // the next SetModemLines write its line even when it asks for the same state as before.
    lines_ = -1;
    Event("reopen");
  }

  SerialPort& inner() const { return inner_; }
  void Event(std::string_view what) {
    char stamp[32];
    const double us = (owner_.clock_.Now() - owner_.origin_) * 1e6;
    std::snprintf(stamp, sizeof stamp, "%" PRId64 " port %d ", static_cast<std::int64_t>(us), number_);
    line_ = stamp;
    line_ += what;
    owner_.out_.Line(line_);
  }

 private:
  template <class F>
  void Guard(F&& f) {
    // Failure is caught by reference and thrown on with a bare throw, so a derived type such as
    // DeviceAbsent reaches the caller intact.
    try {
      f();
    } catch (const Failure& failure) {
      Event("failed " + std::to_string(failure.code) + " " + failure.what());
      owner_.out_.Flush();
      throw;
    }
  }
  void Bytes(const char* direction, const std::uint8_t* data, std::size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    bytes_ = direction;
    for (std::size_t i = 0; i < n; ++i) {
      bytes_ += ' ';
      // High four bits first: A5h becomes "A5".
      bytes_ += kHex[data[i] >> 4];
      bytes_ += kHex[data[i] & 15];
    }
    Event(bytes_);
  }

  TracingPorts& owner_;
  int number_;
  SerialPort& inner_;
  int lines_ = -1;
  std::string line_, bytes_;
};

TracingPorts::TracingPorts(SerialPorts& inner, Clock& clock, TraceWriter& out)
    : inner_(inner), clock_(clock), out_(out), origin_(clock.Now()) {
  out_.Line(kTraceHeading);
}

TracingPorts::~TracingPorts() { out_.Flush(); }

// A device that was lost is opened afresh through its tracer, so that the
// trace shows it; the inner Port() is asked every time all the same.
SerialPort& TracingPorts::Port(int number) {
  // The range is checked before indexing; slot 0 stays empty so that a port number is its own
  // index.
  if (number >= 1 && number <= 4 && ports_[static_cast<std::size_t>(number)])
    ReopenIfLost(*ports_[static_cast<std::size_t>(number)]);
  SerialPort* inner = nullptr;
  try {
    inner = &inner_.Port(number);
  } catch (const Failure& failure) {
    Failed(number, failure);
    throw;
  }
  if (number < 1 || number > 4) return *inner;
  auto& slot = ports_[static_cast<std::size_t>(number)];
  // A tracer is tied to one inner object, so it is replaced when the inner set hands out another
  // one.
  if (!slot || &slot->inner() != inner) {
    slot = std::make_unique<TracingPort>(*this, number, *inner);
    slot->Event("open");
  }
  return *slot;
}

// An absent device is no failure here either: the inner ports decide, and
// a port that is there is traced from its open on.
bool TracingPorts::OpenIfPresent(int number) {
  try {
    if (!inner_.OpenIfPresent(number)) return false;
  } catch (const Failure& failure) {
    Failed(number, failure);
    throw;
  }
  // Called for its effect: it makes the tracer, and with it the "open" line, if there is none yet.
  Port(number);
  return true;
}

void TracingPorts::Failed(int number, const Failure& failure) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%" PRId64 " port %d failed ",
                static_cast<std::int64_t>((clock_.Now() - origin_) * 1e6), number);
  out_.Line(stamp + std::to_string(failure.code) + " " + failure.what());
  out_.Flush();
}

void TracingPorts::DropAllLines() {
  // This goes past the tracers, so the event is written for them below.
  inner_.DropAllLines();
  for (auto& port : ports_)
    if (port) port->Event("lines dropped");
  out_.Flush();
}

}  // namespace gx5t
