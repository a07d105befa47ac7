/*
 * Plays a flash-programming board as a state machine fed one byte at a time. OnLines starts or
 * ends a session, and OnByte walks it from the two sync bytes to ready, then gathers a frame or a
 * command. A good frame parks its page in pending_bytes_, and the command that follows writes it
 * to the flash and reports a checksum. Nothing here waits: answers and timeouts are callbacks
 * handed to the link, and they compare counters saved when they were scheduled with the current
 * ones to find out whether they still apply.
 */
#include "target/target_board.h"

#include <algorithm>

namespace gx5t::target {

// Starts as 65536 null pointers, where null means erased, so page memory is allocated on first
// write.
TargetFlash::TargetFlash() : pages_(kFlashPages) {}

std::array<std::uint8_t, kPageBytes> TargetFlash::Page(int page) const {
  std::array<std::uint8_t, kPageBytes> bytes;
  // at() throws std::out_of_range for a page outside 0 to 65535; a negative page turns into a huge
  // index and throws too.
  const auto& stored = pages_.at(static_cast<std::size_t>(page));
  if (stored)
    bytes = *stored;
  else
    bytes.fill(0xFF);
  return bytes;
}

void TargetFlash::Program(int page, const std::uint8_t* bytes) {
  auto& stored = pages_.at(static_cast<std::size_t>(page));
  if (!stored) stored = std::make_unique<std::array<std::uint8_t, kPageBytes>>();
  std::copy_n(bytes, kPageBytes, stored->begin());
  highest_ = std::max(highest_, page);
}

std::vector<std::uint8_t> TargetFlash::Image() const {
  std::vector<std::uint8_t> image;
  // With nothing written highest_ is -1, so this reserves 0 bytes and the image stays empty. With
  // page 2 alone written the image is 3 * 128 = 384 bytes, the first 256 of them FFh.
  image.reserve(static_cast<std::size_t>(highest_ + 1) * kPageBytes);
  for (int page = 0; page <= highest_; ++page) {
    auto bytes = Page(page);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  return image;
}

std::uint16_t PageChecksum(int page, const std::uint8_t* bytes) {
  // Page 0102h adds 1 + 2 = 3, and 128 bytes of FFh add 32640, giving 32643 or 7F83h.
  unsigned sum = static_cast<unsigned>(page >> 8 & 0xFF) + static_cast<unsigned>(page & 0xFF);
  for (int i = 0; i < kPageBytes; ++i) sum += bytes[i];
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::uint16_t WrongChecksum(std::uint16_t checksum, WrongChecksumBytes which) {
  unsigned high = checksum >> 8, low = checksum & 0xFFu;
  // Each byte wraps on its own with no carry: 12FFh becomes 1200h for kLow, 13FFh for kHigh and
  // 1300h for kBoth.
  if (which != WrongChecksumBytes::kHigh) low = (low + 1) & 0xFFu;
  if (which != WrongChecksumBytes::kLow) high = (high + 1) & 0xFFu;
  return static_cast<std::uint16_t>(high << 8 | low);
}

TargetBoard::TargetBoard(TargetLink& link, TargetFaults faults) : link_(link), faults_(std::move(faults)) {}

// The flash, programmed_ and the frame and command counts survive, so faults on the "first n"
// count over the board's whole life, not per session.
void TargetBoard::Reset(State to, bool cancel) {
  if (cancel) ++generation_;
  state_ = to;
  collect_.clear();
  page_pending_ = false;
  counted_bytes_ = 0;
}

// The board runs its boot loader only when MD is high while it is powered;
// losing either line ends the session at once.
void TargetBoard::OnLines(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  const bool write_mode = dtr && rts;
  if (!write_mode) {
    if (state_ != State::kOff) Reset(State::kOff, true);
    return;
  }
  // Repeating the call with both lines still high leaves a running session alone.
  if (state_ == State::kOff) {
    ++mode_entries_;
    Reset(State::kSyncFirst, true);
    awake_at_ = link_.Now() + faults_.boot_time;
    echo_busy_until_ = 0;
  }
}

double TargetBoard::Answer(double at, std::vector<std::uint8_t> bytes) {
  // An answer due earlier than one already decided is moved to that one's time, so replies cannot
  // overtake each other.
  at = std::max(at, answer_free_);
  answer_free_ = at;
  const std::uint64_t generation = generation_;
  link_.At(at, [this, generation, bytes = std::move(bytes)] {
    // Checked when the answer falls due, not when it was decided, because a power loss in between
    // must silence it.
    if (generation != generation_ || state_ == State::kOff) return;
    for (std::uint8_t b : bytes) link_.Send(b);
  });
  return at;
}

// A slow echo keeps the board busy: sync bytes that arrive meanwhile are
// missed, as a board that handles one byte at a time would miss them.
void TargetBoard::Echo(std::uint8_t value) {
  const double now = link_.Now();
  // With an echo delay of 0.1 s and no turnaround, a byte at 1.00 is echoed at 1.10 and one at
  // 1.05 gets no echo.
  if (now < echo_busy_until_) return;
  const double at = Answer(now + faults_.turnaround + faults_.echo_delay, {value});
  if (faults_.echo_delay > 0) echo_busy_until_ = at;
}

void TargetBoard::ArmGapTimer() {
  const std::uint64_t generation = generation_;
  const std::uint64_t seen = bytes_seen_;
  link_.At(link_.Now() + kFrameGapTimeout, [this, generation, seen] {
    // Timers are not cancelled; a later byte makes them stale by moving bytes_seen_ on. Only the
    // timer of the last byte received can drop the partial frame or command.
    if (generation != generation_ || seen != bytes_seen_) return;
    if (state_ == State::kFrame || state_ == State::kCommand) {
      collect_.clear();
      state_ = State::kReady;
    }
  });
}

void TargetBoard::OnByte(std::uint8_t value) {
  if (!Answering() || link_.Now() < awake_at_) return;
  const bool collecting = state_ == State::kFrame || state_ == State::kCommand;
  const bool starts = state_ == State::kReady && (value == kWriteCommand || value == kProgram1);
  if (collecting || starts) {
    // Numbers start at 1, so 3 loses the page low byte of the first frame. Returning before
    // bytes_seen_ changes keeps the previous byte's gap timer valid, and it clears the frame that
    // is now one byte short.
    if (faults_.drop_bytes.count(++counted_bytes_)) return;  // lost on the way in
  }
  ++bytes_seen_;
  switch (state_) {
    case State::kOff:
      return;
    case State::kSyncFirst:
      if (value == kSyncFirst) {
        Echo(value);
        state_ = State::kSyncSecond;
      }
      return;
    case State::kSyncSecond:
      if (value == kSyncFirst) Echo(value);
      if (value == kSyncSecond) {
        Echo(value);
        state_ = State::kReady;
        counted_bytes_ = 0;
      }
      return;
    case State::kReady:
      if (value == kSyncFirst) {  // a new session begins
        // A pending page is forgotten here, but answers already scheduled still go out because the
        // generation stays the same.
        Reset(State::kSyncSecond, false);
        Echo(value);
      } else if (value == kSyncSecond) {
        Echo(value);  // late sync bytes of the session just begun
      } else if (starts) {
        // assign also throws away what the previous frame or command left in collect_.
        collect_.assign(1, value);
        state_ = value == kWriteCommand ? State::kFrame : State::kCommand;
        ArmGapTimer();
      }
      return;
    case State::kFrame:
      collect_.push_back(value);
      // 133 is the 57h, two page bytes, 128 data bytes and two sum bytes.
      if (collect_.size() == 133)
        EndFrame();
      else
        ArmGapTimer();
      return;
    case State::kCommand: {
      static constexpr std::uint8_t kCommand[3] = {kProgram1, kProgram2, kProgram3};
      // The size is 1 or 2 here, as the first command byte is stored on entry and the third ends
      // the state. A mismatch drops the command without an answer.
      if (value != kCommand[collect_.size()]) {
        collect_.clear();
        state_ = State::kReady;
        return;
      }
      collect_.push_back(value);
      if (collect_.size() == 3)
        EndCommand();
      else
        ArmGapTimer();
      return;
    }
  }
}

void TargetBoard::EndFrame() {
  state_ = State::kReady;
  ++frames_;
  unsigned sum = 0;
  // Bytes 1 to 130 are the page number and data; the leading 57h is not part of the sum.
  for (std::size_t i = 1; i <= 130; ++i) sum += collect_[i];
  const unsigned sent_sum = collect_[131] * 256u + collect_[132];
  // frames_ already counts this frame, so nak_frames = 2 refuses frames 1 and 2 and judges the
  // third on its sum.
  const bool good = (sum & 0xFFFF) == sent_sum && frames_ > faults_.nak_frames;
  // A refused frame also discards a page left pending by an earlier good one.
  page_pending_ = good;
  if (good) {
    pending_page_ = collect_[1] * 256 + collect_[2];
    std::copy_n(collect_.begin() + 3, kPageBytes, pending_bytes_.begin());
  }
  std::vector<std::uint8_t> answer(static_cast<std::size_t>(faults_.noise), kNoiseByte);
  answer.push_back(good ? kBoardAck : kBoardNak);
  Answer(link_.Now() + faults_.turnaround + faults_.ack_delay, std::move(answer));
}

void TargetBoard::EndCommand() {
  state_ = State::kReady;
  ++commands_;
  std::vector<std::uint8_t> answer(static_cast<std::size_t>(faults_.noise), kNoiseByte);
  const double ack_at = link_.Now() + faults_.turnaround + faults_.ack_delay;
  // A command uses up the pending page even when it is refused, so the writer must send the frame
  // again before another command can succeed.
  if (!page_pending_ || commands_ <= faults_.nak_commands) {
    page_pending_ = false;
    answer.push_back(kBoardNak);
    Answer(ack_at, std::move(answer));
    return;
  }
  page_pending_ = false;
  flash_.Program(pending_page_, pending_bytes_.data());
  const auto programmed = flash_.Page(pending_page_);
  const std::uint16_t checksum = PageChecksum(pending_page_, programmed.data());
  // Taken before this page is recorded: with wrong_checksums = 1 the first page sees 0 < 1 and is
  // wrong, the second sees 1 < 1 and is right.
  const bool wrong = static_cast<int>(programmed_.size()) < faults_.wrong_checksums;
  const std::uint16_t reported = wrong ? WrongChecksum(checksum, faults_.wrong_checksum_bytes) : checksum;
  programmed_.push_back({pending_page_, reported, checksum});
  if (on_programmed_) on_programmed_(pending_page_);

  answer.push_back(kBoardAck);
  double at = Answer(ack_at, std::move(answer));
  // Each delay counts from the answer before it: an ACK at t puts the high byte at t + d and the
  // low byte at t + 2d.
  at = Answer(at + faults_.checksum_delay, {static_cast<std::uint8_t>(reported >> 8)});
  Answer(at + faults_.checksum_delay, {static_cast<std::uint8_t>(reported & 0xFF)});

  if (faults_.reset_after_pages > 0 && static_cast<int>(programmed_.size()) == faults_.reset_after_pages)
    Reset(State::kSyncFirst, false);  // its last answers are already on their way
}

}  // namespace gx5t::target
