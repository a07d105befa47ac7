#pragma once
// What the serial tests share: a rig set up as a machine of a given type on
// a given port, with calibrated delays, and readings of the virtual UART's
// traces.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "serial/com_port.h"
#include "support/test_rig.h"
#include "program/error_table.h"

namespace gx5t::testing {

// A rig whose DelayMs takes exactly the time asked for in virtual time.
inline void CalibrateForVirtualTime(Rig& rig) { rig.app.rt.timing.LoopsPerMs = 1.0 / (rig.clock.spin_cost() * 1000.0); }

inline void SetUpMachine(Rig& rig, const std::string& machine_type, const std::string& port) {
  rig.app.Config.SetKeys();
  rig.app.start.MachineType = machine_type;
  rig.app.link.SelectedPort = port;
  rig.app.rt.TextColour = machine_type == "N" ? 7 : 15;
  SetComBase(rig.app.link, machine_type);
  CalibrateForVirtualTime(rig);
}

// The trap answers failures from here on, as after start-up.
inline void TrapLive(Rig& rig) {
  InstallErrorTable(rig.app);
  rig.app.rt.MenuReady = true;
}

// An open channel at 115200 bit/s with nothing on the far end but bytes the
// test puts on the wire at given times.
struct OpenLine {
  OpenLine() {
    InstallErrorTable(rig.app);
    rig.app.rt.serial.Open("COM1:115200,N,8,2,BIN,CD0,CS0,DS0");
  }
  VirtualSerialPort& port() { return rig.ports.port(1); }
  // The far end starts sending `value` at `t` seconds from now.
  void PeerAt(double t, std::uint8_t value) {
    rig.clock.Schedule(rig.clock.Now() + t, [this, value] { port().PeerSend(value); });
  }
  int Waiting() { return rig.app.rt.serial.BytesWaiting(); }
  Rig rig;
};

struct Lines {
  bool dtr, rts;
  bool operator==(const Lines&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Lines& l) {
    return out << "DTR " << (l.dtr ? "high" : "low") << ", RTS " << (l.rts ? "high" : "low");
  }
};

// The levels of DTR and RTS at time t, from the trace of line changes.
inline Lines LinesAt(const VirtualSerialPort& port, double t) {
  Lines lines{false, false};
  for (const auto& change : port.line_trace())
    if (change.time <= t + 1e-12) lines = {change.dtr, change.rts};
  return lines;
}

inline bool Shown(const Rig& rig, const std::string& line) {
  auto lines = rig.Lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline int CountShown(const Rig& rig, const std::string& line) {
  auto lines = rig.Lines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A peer that notes the speed the port was set to, with the time.
struct SpeedWatcher : SerialPeer {
  explicit SpeedWatcher(VirtualClock& clock) : clock(clock) {}
  void OnByte(std::uint8_t) override {}
  void OnLines(bool, bool) override {}
  void OnSpeed(unsigned bits_per_second) override { changes.push_back({clock.Now(), bits_per_second}); }
  struct Change {
    double time;
    unsigned speed;
  };
  VirtualClock& clock;
  std::vector<Change> changes;
};

}  // namespace gx5t::testing
