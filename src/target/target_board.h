#pragma once
// The target board's side of the flash writing link, as a simulation: a
// board that answers only while powered (DTR) and in write mode (MD, on
// RTS, high), echoes the synchronisation bytes 00h and 5Ah, takes 133-byte
// page frames (57h, page high, page low, 128 data bytes, sum high, sum low)
// with ACK 05h or NAK 15h on the frame's sum, programs the page on the
// command AAh 55h A0h and answers ACK and its own 16-bit checksum of the
// programmed page. It keeps a 65536-page flash (8 MB, FFh when erased,
// allocated page by page) that tests read back byte for byte.
//
// Every fault it can show is a setting of TargetFaults. The board knows
// nothing of how bytes travel: a TargetLink gives it the time, runs its
// timers and puts its answers on the wire (the virtual UART in virtual time,
// or a pseudo-terminal in real time).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace gx5t::target {

constexpr int kFlashPages = 65536;
constexpr int kPageBytes = 128;
constexpr std::uint8_t kSyncFirst = 0x00, kSyncSecond = 0x5A;
constexpr std::uint8_t kWriteCommand = 0x57;
constexpr std::uint8_t kProgram1 = 0xAA, kProgram2 = 0x55, kProgram3 = 0xA0;
constexpr std::uint8_t kBoardAck = 0x05, kBoardNak = 0x15;
constexpr std::uint8_t kNoiseByte = 0x41;
// A frame or command whose next byte does not come within this time is
// dropped, so a lost byte cannot shift every later frame.
constexpr double kFrameGapTimeout = 0.25;

// Which bytes of a wrong checksum report are wrong (each one more than it
// should be): a writer that compares only one byte of the two is caught.
enum class WrongChecksumBytes { kLow, kHigh, kBoth };

struct TargetFaults {
  bool silent = false;           // no board: never answers, never programs
  double turnaround = 0;         // the board's own time before each answer, s
  double boot_time = 0;          // after entering write mode the board takes no byte for this long, s
  double echo_delay = 0;         // each synchronisation echo takes this long; bytes meanwhile are missed, s
  double ack_delay = 0;          // extra before each ACK or NAK, s
  double checksum_delay = 0;     // extra before each of the two checksum bytes, s
  int noise = 0;                 // noise bytes (41h) sent ahead of every ACK or NAK
  std::set<long> drop_bytes;     // frame and command bytes lost, numbered from 1 after synchronisation
  int nak_frames = 0;            // the first n frames are answered NAK, good or not
  int nak_commands = 0;          // the first n program commands are answered NAK
  int wrong_checksums = 0;       // the first n programmed pages report a wrong checksum
  WrongChecksumBytes wrong_checksum_bytes = WrongChecksumBytes::kLow;  // and which bytes of it
  int reset_after_pages = 0;     // after the n-th programmed page (0: never) the board resets
};

// The board's flash: 65536 pages of 128 bytes, erased (FFh) until written.
class TargetFlash {
 public:
  TargetFlash();
  // The page as the flash holds it (FFh throughout when never written).
  std::array<std::uint8_t, kPageBytes> Page(int page) const;
  bool Written(int page) const { return pages_[static_cast<std::size_t>(page)] != nullptr; }
  void Program(int page, const std::uint8_t* bytes);
  // The highest page written, -1 when none.
  int HighestWritten() const { return highest_; }
  // Pages 0 to HighestWritten() as one raw image (unwritten pages FFh).
  std::vector<std::uint8_t> Image() const;

 private:
  std::vector<std::unique_ptr<std::array<std::uint8_t, kPageBytes>>> pages_;
  int highest_ = -1;
};

// What the board sits on.
class TargetLink {
 public:
  virtual ~TargetLink() = default;
  virtual double Now() = 0;
  // Runs `what` at time `t` (soon, when `t` has passed).
  virtual void At(double t, std::function<void()> what) = 0;
  // Puts a byte on the wire now, behind the bytes sent before it.
  virtual void Send(std::uint8_t value) = 0;
};

class TargetBoard {
 public:
  enum class State { kOff, kSyncFirst, kSyncSecond, kReady, kFrame, kCommand };
  // One page programmed: what the board reported and what it should have.
  struct Programmed {
    int page;
    std::uint16_t reported;
    std::uint16_t checksum;
  };

  TargetBoard(TargetLink& link, TargetFaults faults = {});

  // DTR (the +5V supply control) and RTS (the MD mode input) as they are now.
  void OnLines(bool dtr, bool rts);
  // A byte from the writer has fully arrived, now.
  void OnByte(std::uint8_t value);

  // Called after each page is programmed (the flash file of the program).
  void SetProgrammedHook(std::function<void(int page)> hook) { on_programmed_ = std::move(hook); }

  State state() const { return state_; }
  const TargetFlash& flash() const { return flash_; }
  const std::vector<Programmed>& programmed() const { return programmed_; }
  int frames() const { return frames_; }
  int commands() const { return commands_; }
  // How often the board entered write mode (power and MD high).
  int mode_entries() const { return mode_entries_; }
  TargetFaults& faults() { return faults_; }

 private:
  bool Answering() const { return state_ != State::kOff && !faults_.silent; }
  // Sends `bytes` at time `at` (not before the answers decided earlier),
  // unless the board is switched off or reset before then. Returns the time.
  double Answer(double at, std::vector<std::uint8_t> bytes);
  void Echo(std::uint8_t value);
  // Forgets the session; `cancel` also drops the answers not yet sent.
  void Reset(State to, bool cancel);
  void EndFrame();
  void EndCommand();
  void ArmGapTimer();

  TargetLink& link_;
  TargetFaults faults_;
  TargetFlash flash_;
  State state_ = State::kOff;
  bool dtr_ = false, rts_ = false;
  std::uint64_t generation_ = 0;  // bumped by every reset: answers of an older one are not sent
  double answer_free_ = 0;        // answers leave in the order they were decided
  double awake_at_ = 0;           // end of the boot time
  double echo_busy_until_ = 0;    // a slow echo in progress
  long counted_bytes_ = 0;        // frame and command bytes since synchronisation
  std::uint64_t bytes_seen_ = 0;
  std::vector<std::uint8_t> collect_;
  bool page_pending_ = false;
  int pending_page_ = 0;
  std::array<std::uint8_t, kPageBytes> pending_bytes_{};
  int frames_ = 0, commands_ = 0, mode_entries_ = 0;
  std::vector<Programmed> programmed_;
  std::function<void(int)> on_programmed_;
};

// `checksum` with its low, high or both bytes one more than they are.
std::uint16_t WrongChecksum(std::uint16_t checksum, WrongChecksumBytes which);

// The 16-bit sum the board answers for a page: page high, page low and the
// 128 bytes, modulo 65536.
std::uint16_t PageChecksum(int page, const std::uint8_t* bytes);

}  // namespace gx5t::target
