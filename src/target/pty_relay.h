#pragma once
// gx5t-relay: a USB-serial adapter's latency in real time, between two
// pseudo-terminals. The writer opens the relay's own pty (its path is the
// first line the program prints); the relay holds the device it was given
// (gx5t-target's pty) and passes bytes each way after the delay of that
// direction, fixed or on a free-running tick, as the virtual UART models it
// (AdapterDelay). When the writer lets go of the pty, the relay lets go of
// the device for a moment, so the board there sees the session end too.
#include <csignal>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/virtual_serial.h"

namespace gx5t::target {

struct RelayOptions {
  AdapterDelay send;     // writer to device: --send-delay S | --send-tick S
  AdapterDelay receive;  // device to writer: --receive-delay S | --receive-tick S
  std::string device;
  bool help = false;
  std::string error;  // non-empty when the command line cannot be taken
};

RelayOptions ParseRelayOptions(const std::vector<std::string>& args);
const char* RelayUsage();

class PtyRelay {
 public:
  // Opens the pseudo-terminal and the device; throws std::runtime_error.
  explicit PtyRelay(const RelayOptions& options);
  ~PtyRelay();
  PtyRelay(const PtyRelay&) = delete;
  PtyRelay& operator=(const PtyRelay&) = delete;

  const std::string& tty_path() const { return tty_path_; }
  // Relays until `stop` is set (by a signal handler).
  void Serve(const volatile std::sig_atomic_t& stop);

 private:
  struct Held {
    double due;
    std::uint8_t value;
  };
  void OpenDevice();
  // Reads what `fd` has and holds it until `delay` lets it go; false when
  // the other end has hung up.
  bool Take(int fd, const AdapterDelay& delay, std::deque<Held>& held);
  void PassDue(std::deque<Held>& held, int to, double now);

  RelayOptions options_;
  int master_ = -1;
  int device_ = -1;
  std::string tty_path_;
  bool writer_present_ = false;
  std::deque<Held> to_device_, to_writer_;
};

}  // namespace gx5t::target
