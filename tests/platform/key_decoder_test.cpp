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

std::vector<std::string> Decode(const std::vector<int>& codes, double step = 0.0001) {
  KeyDecoder decoder;
  double t = 0;
  std::vector<std::string> keys;
  for (int code : codes) {
    decoder.Feed(code, t += step);
    while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  }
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
      {"Esc, then a key later", {27, N, 'a', N}, {kEsc, "a"}},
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
      {"charset selection", Then(Bytes("\x1b(Bz"), {N}), {"z"}},
      {"bracketed paste start", Then(Bytes("\x1b[200~hi"), {N}), {"h", "i"}},
      {"a sequence cut short by a new one", Then(Bytes("\x1b[1\x1b[A"), {N}), {Ext('H')}},
      {"known sequence then a lone Esc", Then(Bytes("\x1b[A\x1b"), {N}), {Ext('H'), kEsc}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.codes), c.keys) << c.what;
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
      {"\x1bOP", keys::F(1)},  {"\x1bOS", keys::F(4)},   {"\x1b[11~", keys::F(1)}, {"\x1b[15~", keys::F(5)},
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
