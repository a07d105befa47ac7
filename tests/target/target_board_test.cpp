// The simulated board itself: the fault tests of the writer are only as
// good as the board's own protocol.
#include "target/target_board.h"

#include <gtest/gtest.h>

#include "platform/virtual_serial.h"
#include "target/virtual_target.h"

namespace gx5t::target {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame is 133 bytes: 57h, the page number high byte first, 128 data bytes equal to fill, then
// the checksum high byte first. Page 103h starts 57h 01h 03h. A sum_error other than 0 keeps the
// length but makes the checksum disagree with the data.
Bytes Frame(int page, std::uint8_t fill, int sum_error = 0) {
  Bytes f = {0x57, static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page & 0xFF)};
  std::vector<std::uint8_t> data(128, fill);
  f.insert(f.end(), data.begin(), data.end());
  unsigned sum = PageChecksum(page, data.data()) + static_cast<unsigned>(sum_error);
  f.push_back(static_cast<std::uint8_t>(sum >> 8 & 0xFF));
  f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  return f;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
TargetFaults Good() { return TargetFaults(); }
TargetFaults With(void (*set)(TargetFaults&)) {
  TargetFaults f;
  set(f);
  return f;
}
// Leaves off the low checksum byte: the board gets 132 of 133 bytes and stays inside the frame
// until the gap ends it.
Bytes Torn(Bytes frame) {
  frame.pop_back();
  return frame;
}
// 00h has to come first; a 5Ah ahead of it gets no echo.
const Bytes kSync = {0x00, 0x5A};
const Bytes kCommand = {0xAA, 0x55, 0xA0};
// The two checksum bytes expected from the board after it programs a page, high byte first,
// computed from page and fill as in Frame. An error of 0x100 raises the high byte by one, 0x101
// both bytes, as long as the low byte is not FFh.
Bytes Sum(int page, std::uint8_t fill, int error = 0) {
  std::vector<std::uint8_t> data(128, fill);
  unsigned s = PageChecksum(page, data.data()) + static_cast<unsigned>(error);
  return {static_cast<std::uint8_t>(s >> 8 & 0xFF), static_cast<std::uint8_t>(s & 0xFF)};
}

// The members are built in the order they are declared: port takes clock, and target takes both,
// so clock has to stay first and target last.
struct Bench {
  explicit Bench(TargetFaults faults = {}) : port(clock), target(clock, port, std::move(faults)) {
    port.SetSpeed(115200);
  }
  void Send(const Bytes& bytes) {
    port.Write(bytes.data(), bytes.size());
    // Two virtual seconds give the answers to this segment time to arrive before the next one is
    // sent, and are a long enough silence for the board to drop a torn frame.
    clock.AdvanceTo(clock.Now() + 2);
  }
  Bytes Answers() const {
    Bytes got;
    for (const auto& b : port.received()) got.push_back(b.value);
    return got;
  }
  VirtualClock clock;
  VirtualSerialPort port;
  VirtualTarget target;
};

// The answers to all segments are compared as one byte string: the echoed synchronisation bytes,
// 05h or 15h for a frame, the same for a command, and two checksum bytes after an accepted
// command. So 00 5A 15 15 reads as synchronised, frame refused, command refused.
TEST(TargetBoard, AnswersByTheProtocol) {
  struct Case {
    const char* name;
    bool dtr, rts;
    TargetFaults faults;
    std::vector<Bytes> segments;  // sent 2 s apart
    Bytes answers;
    std::vector<int> programmed;
  } cases[] = {
      {"unpowered it is silent", false, true, Good(), {kSync}, {}, {}},
      {"powered with MD low it runs its application, not the loader", true, false, Good(), {kSync}, {}, {}},
      {"echoes the synchronisation bytes", true, true, Good(), {kSync}, {0x00, 0x5A}, {}},
      {"5Ah before any 00h is no synchronisation", true, true, Good(), {{0x5A, 0x00, 0x5A}}, {0x00, 0x5A}, {}},
      {"a frame before synchronisation is ignored", true, true, Good(), {Frame(0x103, 0x11), kCommand}, {}, {}},
      {"a good frame is acknowledged and programmed on the command", true, true, Good(),
       {kSync, Frame(3, 0x11), kCommand}, Cat({{0x00, 0x5A, 0x05, 0x05}, Sum(3, 0x11)}), {3}},
      {"a frame with a wrong sum is refused, and so is the command after it", true, true, Good(),
       {kSync, Frame(3, 0x11, 1), kCommand}, {0x00, 0x5A, 0x15, 0x15}, {}},
      {"a command without a frame is refused", true, true, Good(), {kSync, kCommand}, {0x00, 0x5A, 0x15}, {}},
      {"a torn frame is dropped after the gap and the next one counts", true, true, Good(),
       {kSync, Torn(Frame(4, 0x22)), Frame(4, 0x22), kCommand},
       Cat({{0x00, 0x5A, 0x05, 0x05}, Sum(4, 0x22)}), {4}},
      {"noise before each ACK", true, true, With([](TargetFaults& f) { f.noise = 2; }), {kSync, Frame(1, 0), kCommand},
       Cat({{0x00, 0x5A, 0x41, 0x41, 0x05, 0x41, 0x41, 0x05}, Sum(1, 0)}), {1}},
      {"a wrong checksum reported", true, true, With([](TargetFaults& f) { f.wrong_checksums = 1; }), {kSync, Frame(1, 0), kCommand},
       Cat({{0x00, 0x5A, 0x05, 0x05}, Sum(1, 0, 1)}), {1}},
      {"a checksum reported wrong in its high byte", true, true,
       With([](TargetFaults& f) {
         f.wrong_checksums = 1;
         f.wrong_checksum_bytes = WrongChecksumBytes::kHigh;
       }),
       {kSync, Frame(1, 0), kCommand}, Cat({{0x00, 0x5A, 0x05, 0x05}, Sum(1, 0, 0x100)}), {1}},
      {"a checksum reported wrong in both bytes", true, true,
       With([](TargetFaults& f) {
         f.wrong_checksums = 1;
         f.wrong_checksum_bytes = WrongChecksumBytes::kBoth;
       }),
       {kSync, Frame(1, 0), kCommand}, Cat({{0x00, 0x5A, 0x05, 0x05}, Sum(1, 0, 0x101)}), {1}},
      {"NAK to good frames", true, true, With([](TargetFaults& f) { f.nak_frames = 1; }), {kSync, Frame(1, 0), Frame(1, 0), kCommand},
       Cat({{0x00, 0x5A, 0x15, 0x05, 0x05}, Sum(1, 0)}), {1}},
      {"a dropped byte tears the frame", true, true, With([](TargetFaults& f) { f.drop_bytes = {2}; }), {kSync, Frame(1, 0), kCommand},
       {0x00, 0x5A, 0x15}, {}},
      // The 00h page high byte of the next frame is taken for a sync byte.
      {"a reset after a page wants synchronisation again", true, true, With([](TargetFaults& f) { f.reset_after_pages = 1; }),
       {kSync, Frame(1, 0x11), kCommand, Frame(2, 0x11), kCommand},
       Cat({{0x00, 0x5A, 0x05, 0x05}, Sum(1, 0x11), {0x00}}), {1}},
  };
  for (const Case& c : cases) {
    Bench b(c.faults);
    // The lines are set before the first segment because they decide whether the loader hears it:
    // DTR off leaves the board unpowered, DTR on with RTS off starts its application.
    b.port.SetModemLines(c.dtr, c.rts);
    for (const Bytes& s : c.segments) b.Send(s);
    EXPECT_EQ(b.Answers(), c.answers) << c.name;
    std::vector<int> pages;
    for (const auto& p : b.target.board().programmed()) pages.push_back(p.page);
    EXPECT_EQ(pages, c.programmed) << c.name;
  }
}

// Each wrong byte is one more than the right one, without a carry into the
// other byte: a wrong low byte never shows as a wrong high byte.
TEST(TargetBoard, AWrongChecksumIsWrongInTheBytesChosen) {
  struct Case {
    std::uint16_t right;
    WrongChecksumBytes which;
    std::uint16_t reported;
  } cases[] = {
      {0x1234, WrongChecksumBytes::kLow, 0x1235},  {0x1234, WrongChecksumBytes::kHigh, 0x1334},
      {0x1234, WrongChecksumBytes::kBoth, 0x1335}, {0x12FF, WrongChecksumBytes::kLow, 0x1200},
      {0xFF34, WrongChecksumBytes::kHigh, 0x0034}, {0xFFFF, WrongChecksumBytes::kBoth, 0x0000},
  };
  for (const Case& c : cases) {
    const std::uint16_t reported = WrongChecksum(c.right, c.which);
    EXPECT_EQ(reported, c.reported) << std::hex << c.right << " " << static_cast<int>(c.which);
    // The low byte has to differ exactly when it was chosen, and the high byte likewise. With kLow
    // 12FFh becomes 1200h: FFh wraps to 00h and 12h stays.
    EXPECT_EQ((reported & 0xFF) != (c.right & 0xFF), c.which != WrongChecksumBytes::kHigh);
    EXPECT_EQ((reported >> 8) != (c.right >> 8), c.which != WrongChecksumBytes::kLow);
  }
}

TEST(TargetBoard, AnswersLateByTheirDelaysAndNotAtAllOnceSwitchedOff) {
  TargetFaults faults;
  faults.ack_delay = 0.5;
  faults.checksum_delay = 0.25;
  Bench b(faults);
  b.port.SetModemLines(true, true);
  b.Send(Cat({kSync, Frame(7, 0x33)}));
  const double frame_end = b.port.sent().back().time;
  ASSERT_EQ(b.port.received().size(), 3u);
  // The ACK is due its delay plus 11 bit times after the end of the frame: 11 / 115200 s is about
  // 95 us.
  EXPECT_NEAR(b.port.received()[2].time - frame_end, 0.5 + 11.0 / 115200, 1e-6);
  b.port.Write(kCommand.data(), kCommand.size());
  const double command_end = b.port.sent().back().time;
  b.clock.AdvanceTo(b.clock.Now() + 2);
  ASSERT_EQ(b.port.received().size(), 6u);
  // Bytes 3, 4 and 5 are the command's ACK and the two checksum bytes; the checksum delay applies
  // before each of the two, not once for the pair.
  EXPECT_NEAR(b.port.received()[4].time - b.port.received()[3].time, 0.25, 1e-6);
  EXPECT_NEAR(b.port.received()[5].time - b.port.received()[4].time, 0.25, 1e-6);
  EXPECT_GT(b.port.received()[3].time - command_end, 0.5);
  // Power goes before a late answer leaves: it never comes.
  b.port.Write(kCommand.data(), kCommand.size());
  // 0.1 s is less than the 0.5 s answer delay, so the lines drop while the answer is still pending
  // and the count stays at 6.
  b.clock.AdvanceTo(b.clock.Now() + 0.1);
  b.port.SetModemLines(false, false);
  b.clock.AdvanceTo(b.clock.Now() + 2);
  EXPECT_EQ(b.port.received().size(), 6u);
}

TEST(TargetFlash, ErasedUntilWrittenAndImagedFromAddressZero) {
  TargetFlash flash;
  std::array<std::uint8_t, kPageBytes> page{};
  page.fill(0x12);
  EXPECT_EQ(flash.HighestWritten(), -1);
  EXPECT_TRUE(flash.Image().empty());
  flash.Program(2, page.data());
  flash.Program(kFlashPages - 1, page.data());
  EXPECT_TRUE(flash.Written(2));
  EXPECT_FALSE(flash.Written(1));
  EXPECT_EQ(flash.Page(1)[0], 0xFF);
  EXPECT_EQ(flash.Page(kFlashPages - 1)[127], 0x12);
  EXPECT_EQ(flash.HighestWritten(), kFlashPages - 1);
  const auto image = flash.Image();
  ASSERT_EQ(image.size(), static_cast<std::size_t>(kFlashPages) * kPageBytes);  // 8 MB
  EXPECT_EQ(image[0], 0xFF);
  // At 128 bytes a page, page 2 covers offsets 256 to 383. Both its ends and the first byte after
  // it are checked, so an image shifted by a byte or a page would fail.
  EXPECT_EQ(image[2 * kPageBytes], 0x12);
  EXPECT_EQ(image[3 * kPageBytes - 1], 0x12);
  EXPECT_EQ(image[3 * kPageBytes], 0xFF);
}

}  // namespace
}  // namespace gx5t::target
