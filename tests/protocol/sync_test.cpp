#include "protocol/sync.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/write_rig.h"

namespace gx5t {
namespace {

using testing::WriteRig;

constexpr const char* kOk00 = " The synchronization came off. 00h OK !!";
constexpr const char* kOk5A = " The synchronization came off. 5Ah OK !!";  // its trailing blank is not on screen
constexpr const char* kNoSync = " The synchronization doesn't come off !!";

std::vector<std::string> RunSynchronise(WriteRig& w, double* elapsed = nullptr) {
  const std::size_t before = w.rig.Lines().size();
  const double start = w.rig.clock.Now();
  Synchronise(w.app().rt, w.app().write, WriteSettingsOf(w.app()));
  if (elapsed) *elapsed = w.rig.clock.Now() - start;
  auto all = w.rig.Lines();
  return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
}

// When the program handed over its first sync byte: the start of step 1.
double FirstSyncByteHandedOver(WriteRig& w) { return w.port().sent().at(0).time - 11.0 / 115200; }

TEST(Synchronise, AnEchoingBoardSynchronisesAndIsLeftPoweredWithTheChannelOpen) {
  WriteRig w;
  auto lines = RunSynchronise(w);
  EXPECT_EQ(lines, (std::vector<std::string>{kOk00, kOk5A}));
  EXPECT_EQ(w.app().write.NgCode, 0);
  EXPECT_TRUE(w.app().rt.serial.IsOpen());
  EXPECT_TRUE(w.port().dtr());
  EXPECT_TRUE(w.port().rts());
  EXPECT_EQ(w.target().state(), target::TargetBoard::State::kReady);
  // One sync byte in flight at a time, each handed over on its own: when
  // the first echo has come, only the byte arriving with it, the one on the
  // wire and the one just queued are still to go.
  const auto& sent = w.port().sent();
  EXPECT_EQ(w.port().writes(), sent.size());
  const double first_echo = w.port().received().at(0).time;
  int later = 0;
  for (const auto& b : sent) later += b.value == 0x00 && b.time > first_echo;
  EXPECT_LE(later, 3);
  // Only 00h, then only 5Ah, each as long as its answer had not come.
  std::size_t i = 0;
  while (i < sent.size() && sent[i].value == 0x00) ++i;
  EXPECT_GT(i, 0u);
  while (i < sent.size() && sent[i].value == 0x5A) ++i;
  EXPECT_EQ(i, sent.size());
}

TEST(Synchronise, WithoutABoardOnlyStepOneRunsAndFailsAfterThreeSeconds) {
  target::TargetFaults faults;
  faults.silent = true;
  WriteRig w(faults);
  const int bells = w.rig.display.bells();
  double elapsed = 0;
  auto lines = RunSynchronise(w, &elapsed);
  EXPECT_EQ(lines, (std::vector<std::string>{kNoSync}));
  EXPECT_EQ(w.rig.display.bells() - bells, 2);
  EXPECT_EQ(w.app().write.NgCode, 1);
  for (const auto& b : w.port().sent()) ASSERT_EQ(b.value, 0x00);  // step 2 never ran
  const double step_start = FirstSyncByteHandedOver(w);
  EXPECT_GT(w.rig.clock.Now() - step_start, 3.0);
  EXPECT_LT(w.rig.clock.Now() - step_start, 3.001);
  // The sync bytes went back to back the whole time: about 3 s of them.
  EXPECT_NEAR(static_cast<double>(w.port().sent().size()), 3.0 * 115200 / 11, 3);
  // Still powered and open: the write sequence switches off.
  EXPECT_TRUE(w.app().rt.serial.IsOpen());
}

TEST(Synchronise, EachStepHasThreeSeconds) {
  struct Case {
    const char* name;
    double boot_time, echo_delay;
    std::vector<std::string> lines;
  } cases[] = {
      // The board starts answering 2.95 s after step 1 began (it entered
      // write mode 50 ms before the step).
      {"step 1 answered within 3 s", 3.0, 0, {kOk00, kOk5A}},
      {"step 1 answered after 3 s", 3.1, 0, {kNoSync}},
      // A board that takes d for each echo and misses bytes meanwhile: step
      // 1 ends after d; a 00h still on its way is echoed next, so the 5Ah
      // comes back 2d after step 2 began.
      {"step 2 answered within 3 s", 0, 1.4, {kOk00, kOk5A}},
      {"step 2 answered after 3 s", 0, 1.6, {kOk00, kNoSync}},
  };
  for (const Case& c : cases) {
    target::TargetFaults faults;
    faults.boot_time = c.boot_time;
    faults.echo_delay = c.echo_delay;
    WriteRig w(faults);
    auto lines = RunSynchronise(w);
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(w.app().write.NgCode, c.lines.back() == kNoSync ? 1 : 0) << c.name;
  }
}

// A far end that answers each byte through a function of the test.
class ScriptedPeer : public SerialPeer {
 public:
  ScriptedPeer(VirtualSerialPort& port, std::function<void(std::uint8_t)> answer)
      : port_(port), answer_(std::move(answer)) {
    port_.Attach(this);
  }
  ~ScriptedPeer() override { port_.Attach(nullptr); }
  void OnByte(std::uint8_t value) override { answer_(value); }
  void OnLines(bool, bool) override {}

 private:
  VirtualSerialPort& port_;
  std::function<void(std::uint8_t)> answer_;
};

TEST(SyncStep, OnlyTheByteSentEndsAStep) {
  WriteRig w;
  // Answers 5Ah to everything for its first 200 answers, then echoes.
  int answers = 0;
  ScriptedPeer peer(w.port(), [&](std::uint8_t v) {
    w.port().PeerSend(++answers <= 200 ? 0x5A : v);
  });
  auto lines = RunSynchronise(w);
  EXPECT_EQ(lines, (std::vector<std::string>{kOk00, kOk5A}));
  // Step 1 went on through the 200 wrong answers.
  std::size_t zeros = 0;
  for (const auto& b : w.port().sent()) zeros += b.value == 0x00;
  EXPECT_GT(zeros, 200u);
}

TEST(SyncStep, LeftoverAnswersOfStepOneDoNotEndStepTwo) {
  WriteRig w;
  // The first 00h is answered by 150 00h, which keep arriving during step
  // 2 and are dropped there one per pass; a 5Ah is answered only once 400
  // bytes have been seen.
  int seen = 0;
  ScriptedPeer peer(w.port(), [&](std::uint8_t v) {
    ++seen;
    if (v == 0x00 && seen == 1)
      for (int i = 0; i < 150; ++i) w.port().PeerSend(0x00);
    if (v == 0x5A && seen > 400) w.port().PeerSend(0x5A);
  });
  auto lines = RunSynchronise(w);
  EXPECT_EQ(lines, (std::vector<std::string>{kOk00, kOk5A}));
  EXPECT_EQ(w.app().write.NgCode, 0);
  EXPECT_GT(seen, 400);
}

// +5V first, 10 ms before the opening's first MD pulse (the opening's
// 2.5 ms come on top); the link open 50 ms before the first sync byte.
TEST(Synchronise, PowersTheBoard10msBeforeTheOpeningAndWaits50msBeforeTheFirstSyncByte) {
  WriteRig w;
  RunSynchronise(w);
  const auto& trace = w.port().line_trace();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_TRUE(trace[0].dtr && !trace[0].rts) << "+5V alone first";
  EXPECT_TRUE(trace[1].dtr && trace[1].rts) << "then the opening raises MD";
  const double powered_to_pulse = trace[1].time - trace[0].time;
  EXPECT_GE(powered_to_pulse, 0.0125 - 1e-9);
  EXPECT_LT(powered_to_pulse, 0.0135);
  const double open_to_sync = FirstSyncByteHandedOver(w) - trace.back().time;
  EXPECT_TRUE(trace.back().dtr && trace.back().rts);
  EXPECT_GE(open_to_sync, 0.050 - 1e-9);
  EXPECT_LT(open_to_sync, 0.051);
}

// Bytes that came after the last write, and that nothing read, wait in
// the driver until the next one: the next synchronisation does not take
// them for the board's answers. Here the board has gone silent; its old
// bytes hold a 00h and a 5Ah behind more than a flush's 100 bytes.
TEST(Synchronise, BytesLeftFromBeforeTheWriteAreNoAnswer) {
  WriteRig w;
  RunSynchronise(w);
  ASSERT_EQ(w.app().write.NgCode, 0);
  w.app().rt.serial.Close();
  ScriptedPeer silent(w.port(), [](std::uint8_t) {});
  for (int i = 0; i < 100; ++i) w.port().PeerSend(0x41);
  w.port().PeerSend(0x00);
  for (int i = 0; i < 100; ++i) w.port().PeerSend(0x41);
  w.port().PeerSend(0x5A);
  w.rig.clock.AdvanceTo(w.rig.clock.Now() + 1);
  auto lines = RunSynchronise(w);
  EXPECT_EQ(lines, (std::vector<std::string>{kNoSync}));
  EXPECT_EQ(w.app().write.NgCode, 1);
}

TEST(Synchronise, AChannelThatDoesNotOpenFailsAtOnceWithoutFloodingTheScreen) {
  WriteRig w;
  w.rig.ports.Refuse(1, kPermissionDenied);  // a tty the operator may not open
  double elapsed = 0;
  auto lines = RunSynchronise(w, &elapsed);
  EXPECT_EQ(w.app().write.NgCode, 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kNoSync)), 1);
  // The opening's own failures are reported; no message per sync byte.
  EXPECT_LT(lines.size(), 20u);
  EXPECT_LT(elapsed, 0.5);
}

}  // namespace
}  // namespace gx5t
