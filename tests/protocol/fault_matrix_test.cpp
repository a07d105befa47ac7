// The writer against a board that misbehaves in every way the simulated
// board can: each fault with the result it must give, and across all of
// them the rule that matters most: "completed" is only ever printed when
// every page was acknowledged, programmed and confirmed by a matching
// checksum, so the flash holds the image.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>

#include "support/write_rig.h"

namespace gx5t {
namespace {

using testing::Page;
using testing::SflFile;
using testing::WriteRig;

constexpr const char* kCompleted = " The writing of flash ROM completed.";
constexpr auto kLow = target::WrongChecksumBytes::kLow;
constexpr auto kHigh = target::WrongChecksumBytes::kHigh;
constexpr auto kBoth = target::WrongChecksumBytes::kBoth;

// Three pages in which no byte of a frame is 5Ah (a reset board would
// otherwise find its synchronisation in the data) and no checksum byte is
// ACK or NAK (a late checksum byte must not pass for an answer).
std::vector<Page> MatrixImage() {
  std::vector<Page> pages;
  for (int n = 0; n < 3; ++n) {
    Page p{n, std::vector<std::uint8_t>(128)};
    for (int i = 0; i < 128; ++i) {
      auto b = static_cast<std::uint8_t>(n * 37 + i * 11 + 3);
      p.bytes[static_cast<std::size_t>(i)] = b == 0x5A ? 0x5B : b;
    }
    pages.push_back(p);
  }
  return pages;
}

struct Outcome {
  std::vector<std::string> lines;
  bool completed = false;
  bool returned_to_menu = false;
  int ng = 0;
  testing::WireWrite wire;
  int checksum_pairs = 0;
  std::set<int> flash_pages;
  bool line_off = false;  // channel closed, DTR and RTS low, board unpowered
  std::string property_failure;  // empty when "completed" told the truth
};

// Runs F1 against a board with `faults`; `vanish_at_page` pulls the adapter
// the moment the board programs that page.
Outcome RunWrite(const target::TargetFaults& faults, int vanish_at_page = -1) {
  WriteRig w(faults);
  const std::vector<Page> image = MatrixImage();
  w.rig.WriteFile("APP.SFL", SflFile(image));
  w.rig.keyboard.At(1000, "x");  // answers whichever key prompt comes
  if (vanish_at_page >= 0)
    w.target().SetProgrammedHook([&w, vanish_at_page](int page) {
      if (page == vanish_at_page) w.port().Vanish();
    });

  Outcome o;
  o.lines = w.Write(3);
  o.completed = testing::Contains(o.lines, kCompleted);
  o.returned_to_menu = w.returned_to_menu;
  o.ng = w.app().write.NgCode;
  o.wire = testing::ReadWire(w.port().sent());
  for (const std::string& l : o.lines) o.checksum_pairs += l.rfind("  PC Checksum = $", 0) == 0;
  for (int p = 0; p < 8; ++p)
    if (w.target().flash().Written(p)) o.flash_pages.insert(p);
  o.line_off = !w.app().rt.serial.IsOpen() && !w.port().dtr() && !w.port().rts() &&
               w.target().state() == target::TargetBoard::State::kOff;

  if (o.completed) {
    if (!w.FlashHolds(WriteRig::Expected(image))) o.property_failure = "the flash does not hold the image";
    for (const Page& p : image) {
      const target::TargetBoard::Programmed* last = nullptr;
      for (const auto& entry : w.target().programmed())
        if (entry.page == p.number) last = &entry;
      if (!last || last->reported != last->checksum)
        o.property_failure = "page " + std::to_string(p.number) + " was not confirmed";
    }
    if (o.ng != 0) o.property_failure = "completed with NgCode " + std::to_string(o.ng);
  }
  return o;
}

TEST(FaultMatrix, EachFaultGivesItsResult) {
  const std::set<int> all = {0, 1, 2};
  struct Case {
    const char* name;
    std::function<void(target::TargetFaults&)> fault;
    int vanish_at_page;
    int ng;
    const char* last_line;  // before the key prompt
    int frames, commands, checksum_pairs;
    std::set<int> flash;
  } cases[] = {
      {"a good board", [](auto&) {}, -1, 0, nullptr, 3, 3, 0, all},
      {"NAK once", [](auto& f) { f.nak_frames = 1; }, -1, 0, nullptr, 4, 3, 0, all},
      {"NAK twice", [](auto& f) { f.nak_frames = 2; }, -1, 3, " The NACK error occurred.", 2, 1, 0, {}},
      {"NAK to the command once", [](auto& f) { f.nak_commands = 1; }, -1, 0, nullptr, 4, 4, 0, all},
      {"NAK to the command twice", [](auto& f) { f.nak_commands = 2; }, -1, 3, " The NACK error occurred.", 2, 2, 0,
       {}},
      {"wrong checksum once", [](auto& f) { f.wrong_checksums = 1; }, -1, 0, nullptr, 4, 4, 1, all},
      {"wrong checksum twice", [](auto& f) { f.wrong_checksums = 2; }, -1, 4, " The checksum error occurred.", 2, 2,
       2, {0}},
      // A writer that compared only the low byte would take these for good.
      {"wrong high checksum byte once", [](auto& f) { f.wrong_checksums = 1; f.wrong_checksum_bytes = kHigh; }, -1, 0,
       nullptr, 4, 4, 1, all},
      {"wrong high checksum byte twice", [](auto& f) { f.wrong_checksums = 2; f.wrong_checksum_bytes = kHigh; }, -1,
       4, " The checksum error occurred.", 2, 2, 2, {0}},
      {"both checksum bytes wrong twice", [](auto& f) { f.wrong_checksums = 2; f.wrong_checksum_bytes = kBoth; }, -1,
       4, " The checksum error occurred.", 2, 2, 2, {0}},
      {"noise before every ACK", [](auto& f) { f.noise = 3; }, -1, 0, nullptr, 3, 3, 0, all},
      // A byte lost in a frame: the board drops the torn frame, the writer
      // times out and sends it again.
      {"a dropped byte", [](auto& f) { f.drop_bytes = {5}; }, -1, 0, nullptr, 4, 3, 0, all},
      // Lost in the second frame too: the command then finds no frame and
      // is refused.
      {"a dropped byte in both attempts", [](auto& f) { f.drop_bytes = {5, 138}; }, -1, 3,
       " The NACK error occurred.", 2, 1, 0, {}},
      {"answers 0.9 s late", [](auto& f) { f.ack_delay = 0.9; }, -1, 0, nullptr, 3, 3, 0, all},
      {"answers 1.1 s late", [](auto& f) { f.ack_delay = 1.1; }, -1, 2, " The ACK time-out error occurred.", 2, 1,
       0, {0}},
      // The checksum's second is counted from the ACK: the low byte comes
      // 1.1 s after the command, 0.4 s after the ACK.
      {"ACK 0.7 s late, checksum bytes 0.2 s apart", [](auto& f) { f.ack_delay = 0.7; f.checksum_delay = 0.2; }, -1,
       0, nullptr, 3, 3, 0, all},
      {"checksum bytes 0.45 s apart", [](auto& f) { f.checksum_delay = 0.45; }, -1, 0, nullptr, 3, 3, 0, all},
      // The high byte comes 0.55 s after the ACK, the low byte 1.1 s after.
      {"checksum bytes 0.55 s apart", [](auto& f) { f.checksum_delay = 0.55; }, -1, 2,
       " The ACK time-out error occurred.", 2, 2, 0, {0}},
      {"no board", [](auto& f) { f.silent = true; }, -1, 1,
       " The synchronization didn't come off in the rule time.", 0, 0, 0, {}},
      {"a reset after the first page", [](auto& f) { f.reset_after_pages = 1; }, -1, 2,
       " The ACK time-out error occurred.", 3, 2, 0, {0}},
      {"the adapter pulled while page 1 is programmed", [](auto&) {}, 1, 0, "  I/O Error!! Err CODE =  68", 2, 2, 0,
       {0, 1}},
  };
  for (const Case& c : cases) {
    target::TargetFaults faults;
    c.fault(faults);
    Outcome o = RunWrite(faults, c.vanish_at_page);
    EXPECT_EQ(o.property_failure, "") << c.name;
    EXPECT_EQ(o.completed, c.last_line == nullptr) << c.name;
    EXPECT_EQ(o.ng, c.ng) << c.name;
    ASSERT_GE(o.lines.size(), 2u) << c.name;
    EXPECT_EQ(o.lines.back(), "   Press any key !!") << c.name;
    if (c.last_line) {
      EXPECT_EQ(o.lines[o.lines.size() - 2], c.last_line) << c.name;
    } else {
      EXPECT_EQ(o.lines[o.lines.size() - 3].rfind(" In the Flash writing time", 0), 0u) << c.name;
    }
    EXPECT_TRUE(o.wire.well_formed) << c.name;
    EXPECT_EQ(static_cast<int>(o.wire.frames.size()), c.frames) << c.name;
    EXPECT_EQ(o.wire.commands, c.commands) << c.name;
    EXPECT_EQ(o.checksum_pairs, c.checksum_pairs) << c.name;
    EXPECT_EQ(o.flash_pages, c.flash) << c.name;
    EXPECT_EQ(o.returned_to_menu, c.vanish_at_page >= 0) << c.name;
    EXPECT_TRUE(o.line_off) << c.name;
  }
}

TEST(FaultMatrix, TheImageIsFitForTheMatrix) {
  for (const Page& p : MatrixImage()) {
    const std::uint16_t sum = target::PageChecksum(p.number, p.bytes.data());
    for (std::uint16_t reported :
         {sum, target::WrongChecksum(sum, kLow), target::WrongChecksum(sum, kHigh), target::WrongChecksum(sum, kBoth)})
      for (int b : {reported >> 8, reported & 0xFF}) {
        EXPECT_NE(b, 0x5A);
        EXPECT_NE(b, 0x05);
        EXPECT_NE(b, 0x15);
      }
    for (int b : {p.number >> 8, p.number & 0xFF}) {
      EXPECT_NE(b, 0x5A);
      EXPECT_NE(b, 0x05);
      EXPECT_NE(b, 0x15);
    }
    for (std::uint8_t b : p.bytes) EXPECT_NE(b, 0x5A);
  }
}

// Faults in every combination the board can show at once: whatever the
// writer makes of them, "completed" is the truth.
TEST(FaultMatrix, CompletedIsPrintedOnlyWhenEveryPageWasConfirmed) {
  std::mt19937 random(20010221);
  int completed = 0, failed = 0;
  for (int run = 0; run < 200; ++run) {
    // Each fault is absent more often than not, so that some runs succeed.
    auto pick = [&](std::initializer_list<double> from) {
      return random() % 2 ? 0.0 : *(from.begin() + random() % from.size());
    };
    target::TargetFaults f;
    f.nak_frames = static_cast<int>(pick({1, 2, 3}));
    f.nak_commands = static_cast<int>(pick({1, 2}));
    f.wrong_checksums = static_cast<int>(pick({1, 2, 4}));
    f.wrong_checksum_bytes = std::array{kLow, kHigh, kBoth}[random() % 3];
    f.noise = static_cast<int>(pick({1, 3}));
    f.ack_delay = pick({0.5, 0.95, 1.05});
    f.checksum_delay = pick({0.3, 0.49, 0.6});
    f.reset_after_pages = static_cast<int>(pick({1, 2}));
    for (int d = static_cast<int>(pick({1, 2})); d > 0; --d) f.drop_bytes.insert(1 + static_cast<long>(random() % 700));
    Outcome o = RunWrite(f);
    EXPECT_EQ(o.property_failure, "") << "run " << run;
    EXPECT_TRUE(o.line_off) << "run " << run;
    if (!o.completed) {
      EXPECT_TRUE(o.ng >= 1 && o.ng <= 4) << "run " << run << " NgCode " << o.ng;
    }
    (o.completed ? completed : failed)++;
  }
  // The sweep reaches both endings.
  EXPECT_GT(completed, 10);
  EXPECT_GT(failed, 20);
}

// The other direction: faults that each stay inside their limit, in any
// mix, never make a write fail. Inside the limits: the board awake within
// the 3 s of synchronisation, every ACK within 1 s of the frame or command,
// both checksum bytes within 1 s of the ACK, any noise before the ACKs, and
// at most one failed attempt in the whole image (a page has one extra).
TEST(FaultMatrix, AMixInsideEveryLimitCompletes) {
  std::mt19937 random(20261224);
  auto one_of = [&](std::initializer_list<double> from) { return *(from.begin() + random() % from.size()); };
  for (int run = 0; run < 150; ++run) {
    target::TargetFaults f;
    f.boot_time = one_of({0, 1.0, 2.5});
    f.noise = static_cast<int>(one_of({0, 1, 3, 10}));
    f.ack_delay = one_of({0, 0.3, 0.7, 0.95});
    f.checksum_delay = one_of({0, 0.2, 0.45, 0.49});
    std::string attempt = "none";
    switch (random() % 5) {
      case 0: break;
      case 1: f.nak_frames = 1; attempt = "a frame NAK"; break;
      case 2: f.nak_commands = 1; attempt = "a command NAK"; break;
      case 3:
        f.wrong_checksums = 1;
        f.wrong_checksum_bytes = std::array{kLow, kHigh, kBoth}[random() % 3];
        attempt = "a wrong checksum";
        break;
      case 4: {
        // Any byte of a page's frame or command but the frame's first (57h):
        // without it the board would read the page number's 00h as the
        // start of a new synchronisation.
        const long byte = static_cast<long>(random() % 3) * 136 + 2 + static_cast<long>(random() % 135);
        f.drop_bytes = {byte};
        attempt = "byte " + std::to_string(byte) + " lost";
        break;
      }
    }
    Outcome o = RunWrite(f);
    const std::string mix = "run " + std::to_string(run) + ": boot " + std::to_string(f.boot_time) + " s, noise " +
                            std::to_string(f.noise) + ", ACK +" + std::to_string(f.ack_delay) + " s, checksum +" +
                            std::to_string(f.checksum_delay) + " s, " + attempt;
    EXPECT_TRUE(o.completed) << mix << ", NgCode " << o.ng;
    EXPECT_EQ(o.ng, 0) << mix;
    EXPECT_EQ(o.property_failure, "") << mix;
    EXPECT_EQ(o.flash_pages, (std::set<int>{0, 1, 2})) << mix;
    EXPECT_TRUE(o.line_off) << mix;
  }
}

}  // namespace
}  // namespace gx5t
