#pragma once
// The simulated board in real time on a pseudo-terminal: the writer opens
// the tty end, the board sits on the master end. Bytes are taken as they
// come and counted as arrived 11 bit times after the wire is free at the
// chosen speed; answers are paced the same way, so the writer sees the
// timing of a real line. A pseudo-terminal has no DTR or RTS: the board
// counts as powered and in write mode throughout, and a session begins
// with the synchronisation bytes (or whenever the writer reopens the tty).
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "target/target_board.h"
#include "target/target_options.h"

namespace gx5t::target {

class PtyTarget : public TargetLink {
 public:
  // Opens the pseudo-terminal and the flash file; throws std::runtime_error.
  explicit PtyTarget(const TargetOptions& options);
  ~PtyTarget() override;
  PtyTarget(const PtyTarget&) = delete;
  PtyTarget& operator=(const PtyTarget&) = delete;

  const std::string& tty_path() const { return tty_path_; }
  // Serves until `stop` is set (by a signal handler).
  void Serve(const volatile std::sig_atomic_t& stop);
  TargetBoard& board() { return board_; }

  // TargetLink. While a timed event runs, Now() is that event's time, so a
  // late wake-up does not push every later answer back.
  double Now() override;
  void At(double t, std::function<void()> what) override;
  void Send(std::uint8_t value) override;

 private:
  void RunDueEvents();
  void TakeInput(double now);
  void SessionEnded();
  void StoreProgrammedPage(int page);
  double ByteTime() const { return 11.0 / options_.speed; }

  TargetOptions options_;
  TargetBoard board_;
  int master_ = -1;
  int flash_fd_ = -1;
  int flash_pages_in_file_ = 0;
  std::string tty_path_;
  bool writer_present_ = false;
  double event_time_ = -1;  // the time of the event running, -1 when none
  double rx_free_ = 0;      // when the writer-to-board wire is free
  double tx_free_ = 0;      // when the board-to-writer wire is free
  std::uint64_t sequence_ = 0;
  std::multimap<std::pair<double, std::uint64_t>, std::function<void()>> events_;
};

}  // namespace gx5t::target
