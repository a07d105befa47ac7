#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#define NCURSES_NOMACROS
#include <curses.h>

#include "platform/keyboard.h"

namespace gx5t {
namespace {

constexpr int N = KeyDecoder::kNothing;

// The codes as one burst, then nothing for a second.
std::vector<std::string> Decode(const std::vector<int>& codes, double step = 0.0001) {
  KeyDecoder decoder;
  double t = 0;
  std::vector<std::string> keys;
  for (int code : codes) {
    decoder.Feed(code, t += step);
    while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  }
  decoder.Feed(KeyDecoder::kNothing, t + 1);
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

// Pieces read at the times given, with reads that find nothing every
// millisecond in between, as the terminal is read; then nothing for a
// second. Each key with the time it came out.
struct Timed {
  double time;
  std::string bytes;
};
std::vector<std::pair<double, std::string>> DecodeTimed(const std::vector<Timed>& pieces) {
  KeyDecoder decoder;
  std::vector<std::pair<double, std::string>> keys;
  auto take = [&](double t) {
    while (decoder.HasKey()) keys.emplace_back(t, decoder.TakeKey());
  };
  double t = 0;
  for (const Timed& piece : pieces) {
    for (; t < piece.time; t += 0.001) {
      decoder.Feed(KeyDecoder::kNothing, t);
      take(t);
    }
    for (unsigned char c : piece.bytes) decoder.Feed(c, piece.time);
    take(piece.time);
  }
  for (double end = t + 1; t < end; t += 0.001) {
    decoder.Feed(KeyDecoder::kNothing, t);
    take(t);
  }
  return keys;
}

std::vector<std::string> KeysOf(const std::vector<std::pair<double, std::string>>& timed) {
  std::vector<std::string> keys;
  for (const auto& [t, k] : timed) keys.push_back(k);
  return keys;
}

std::vector<int> Bytes(const std::string& s) {
  std::vector<int> codes;
  for (char c : s) codes.push_back(static_cast<unsigned char>(c));
  return codes;
}

std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Keys = std::vector<std::string>;
const std::string kEsc = keys::kEsc;
std::string Ext(char scan) { return keys::Extended(scan); }

TEST(KeyDecoder, OnlyALoneEscReadsAsEsc) {
  struct Case {
    const char* what;
    std::vector<int> codes;
    Keys keys;
  } cases[] = {
      {"lone Esc", {27, N}, {kEsc}},
      {"unknown CSI", Then(Bytes("\x1b[999~"), {N}), {}},
      {"Ctrl-Up", Then(Bytes("\x1b[1;5A"), {N}), {}},
      {"Shift-F1 in CSI form", Then(Bytes("\x1b[1;2P"), {N}), {}},
      {"Alt-x", {27, 'x', N}, {}},
      {"Alt-Esc", {27, 27, N}, {}},
      {"Alt with a sequence", Then(Bytes("\x1b\x1b[A"), {N}), {}},
      {"Alt with a key ncurses knew", {27, KEY_F(1), N}, {}},
      {"Esc O alone", {27, 'O', N}, {}},
      {"an OSC reply", Then(Bytes("\x1b]11;rgb:0000/0000/0000\x07z"), {N}), {"z"}},
      {"an OSC reply ended by ST", Then(Bytes("\x1b]0;t\x1b\\z"), {N}), {"z"}},
      {"an OSC reply cut by a sequence", Then(Bytes("\x1b]0;t\x1b[Az"), {N}), {Ext('H'), "z"}},
      {"charset selection", Then(Bytes("\x1b(Bz"), {N}), {"z"}},
      {"bracketed paste start", Then(Bytes("\x1b[200~hi"), {N}), {"h", "i"}},
      {"a sequence cut short by a new one", Then(Bytes("\x1b[1\x1b[A"), {N}), {Ext('H')}},
      {"known sequence then a lone Esc", Then(Bytes("\x1b[A\x1b"), {N}), {Ext('H'), kEsc}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.codes), c.keys) << c.what;
}

TEST(KeyDecoder, ASequenceSplitByUpTo100msDecodesAsItsKey) {
  struct Case {
    const char* what;
    std::vector<Timed> pieces;
    std::string key;
  } cases[] = {
      {"F1 (SS3), Esc then OP", {{0.1, "\x1b"}, {0.2, "OP"}}, keys::F(1)},
      {"F1 (SS3), Esc O then P", {{0.1, "\x1bO"}, {0.2, "P"}}, keys::F(1)},
      {"F1 byte by byte", {{0.1, "\x1b"}, {0.2, "O"}, {0.3, "P"}}, keys::F(1)},
      {"F11 (CSI), Esc then [23~", {{0.1, "\x1b"}, {0.2, "[23~"}}, keys::F(11)},
      {"F11 byte by byte", {{0.1, "\x1b"}, {0.2, "["}, {0.3, "2"}, {0.4, "3"}, {0.5, "~"}}, keys::F(11)},
      {"F1 (Linux console)", {{0.1, "\x1b["}, {0.2, "[A"}}, keys::F(1)},
      {"cursor up", {{0.1, "\x1b["}, {0.2, "A"}}, Ext('H')},
  };
  for (const Case& c : cases) EXPECT_EQ(KeysOf(DecodeTimed(c.pieces)), Keys{c.key}) << c.what;
}

TEST(KeyDecoder, ALoneEscIsTakenAfterItsWaitAndWithinAQuarterSecond) {
  auto keys = DecodeTimed({{0.1, "\x1b"}});
  ASSERT_EQ(KeysOf(keys), Keys{kEsc});
  EXPECT_GT(keys[0].first, 0.1 + 0.1);   // a sequence split by 100 ms is still waited for
  EXPECT_LT(keys[0].first, 0.1 + 0.25);  // and the operator's Esc is not felt to lag

  // Then a key pressed after the wait is a key of its own.
  EXPECT_EQ(KeysOf(DecodeTimed({{0.1, "\x1b"}, {0.5, "a"}})), (Keys{kEsc, "a"}));
  // Two Escs pressed apart are two Escs.
  EXPECT_EQ(KeysOf(DecodeTimed({{0.1, "\x1b"}, {0.5, "\x1b"}})), (Keys{kEsc, kEsc}));
}

TEST(KeyDecoder, APendingLoneEscIsKeptWhenTheNextReadComesLate) {
  // The program was busy: the read after the Esc comes a second later, and
  // finds nothing, or finds the next key.
  for (int next : {N, int('x'), int('['), 27}) {
    KeyDecoder decoder;
    decoder.Feed(27, 0.0);
    decoder.Feed(next, 1.0);
    ASSERT_TRUE(decoder.HasKey()) << next;
    EXPECT_EQ(decoder.TakeKey(), kEsc) << next;
    if (next == 'x') {
      EXPECT_EQ(decoder.TakeKey(), "x");
    }
  }
}

// A control string from the terminal that never ends (a stray OSC) is
// dropped like any cut sequence: the keys after it come through.
TEST(KeyDecoder, AControlStringWithoutItsEndIsDroppedAndTheNextKeysCome) {
  EXPECT_EQ(KeysOf(DecodeTimed({{0.1, "\x1b]11;rgb:00"}, {0.5, "z"}, {0.6, "\x1b[A"}})), (Keys{"z", Ext('H')}));
}

TEST(KeyDecoder, APartialSequenceIsDroppedNotEsc) {
  KeyDecoder decoder;
  decoder.Feed(27, 0.0);
  decoder.Feed('[', 0.0);
  decoder.Feed('1', 0.0);
  decoder.Feed(N, 0.001);  // the rest may still come: nothing yet
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed(N, 0.5);  // it never came
  EXPECT_FALSE(decoder.Pending());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed('q', 0.6);
  EXPECT_EQ(decoder.TakeKey(), "q");

  // The rest arriving late belongs to no sequence either.
  decoder.Feed(27, 1.0);
  decoder.Feed('[', 1.0);
  decoder.Feed('2', 1.0);
  decoder.Feed('~', 2.0);
  EXPECT_EQ(decoder.TakeKey(), "~");
  EXPECT_FALSE(decoder.HasKey());
}

TEST(KeyDecoder, SequencesTheTerminalLibraryDidNotKnow) {
  struct Case {
    const char* seq;
    std::string key;
  } cases[] = {
      {"\x1b[A", Ext('H')},    {"\x1b[B", Ext('P')},     {"\x1b[C", Ext('M')},     {"\x1b[D", Ext('K')},
      {"\x1b[H", Ext('G')},    {"\x1b[F", Ext('O')},     {"\x1b[1~", Ext('G')},    {"\x1b[4~", Ext('O')},
      {"\x1b[2~", Ext('R')},   {"\x1b[3~", Ext('S')},    {"\x1b[5~", Ext('I')},    {"\x1b[6~", Ext('Q')},
      {"\x1bOP", keys::F(1)},  {"\x1bO1P", keys::F(1)}, {"\x1bOS", keys::F(4)},   {"\x1b[11~", keys::F(1)}, {"\x1b[15~", keys::F(5)},
      {"\x1b[17~", keys::F(6)}, {"\x1b[21~", keys::F(10)}, {"\x1b[23~", keys::F(11)}, {"\x1b[24~", keys::F(12)},
      {"\x1b[[A", keys::F(1)}, {"\x1b[[E", keys::F(5)},  {"\x1bOA", Ext('H')},     {"\x1bOM", keys::kEnter},
      {"\x1bOp", "0"},         {"\x1bOy", "9"},          {"\x1bOk", "+"},          {"\x1b[Z", Ext(0x0F)},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(Then(Bytes(c.seq), {N})), Keys{c.key}) << &c.seq[1];
}

TEST(KeyDecoder, KeysTheTerminalLibraryDecoded) {
  struct Case {
    int code;
    std::string key;
  } cases[] = {
      {KEY_F(1), std::string("\0;", 2)}, {KEY_F(7), std::string("\0A", 2)},   {KEY_F(10), std::string("\0D", 2)},
      {KEY_F(11), std::string("\0\x85", 2)}, {KEY_F(12), std::string("\0\x86", 2)},
      {KEY_F(13), Ext(0x54)},  // Shift-F1, not F1
      {KEY_F(25), Ext(0x5E)},  // Ctrl-F1
      {KEY_F(49), Ext(0x68)},  // Alt-F1 (xterm's numbering)
      {KEY_F(59), Ext(static_cast<char>(0x8B))},  // Alt-F11
      {KEY_UP, Ext('H')},      {KEY_DOWN, Ext('P')},  {KEY_LEFT, Ext('K')}, {KEY_RIGHT, Ext('M')},
      {KEY_HOME, Ext('G')},    {KEY_END, Ext('O')},   {KEY_PPAGE, Ext('I')}, {KEY_NPAGE, Ext('Q')},
      {KEY_IC, Ext('R')},      {KEY_DC, Ext('S')},    {KEY_ENTER, "\r"},     {KEY_BACKSPACE, "\b"},
      {'\r', "\r"},            {'\n', "\r"},          {127, "\b"},           {8, "\b"},
      {'a', "a"},              {'Z', "Z"},            {0xE9, "\xe9"},        {0, Ext(3)},
  };
  for (const Case& c : cases) {
    Keys expected = c.key.empty() ? Keys{} : Keys{c.key};
    EXPECT_EQ(Decode({c.code, N}), expected) << c.code;
  }
  EXPECT_EQ(Decode({KEY_MOUSE, N}), Keys{});
}

}  // namespace
}  // namespace gx5t
