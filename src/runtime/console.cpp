#include "runtime/console.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/runtime.h"

namespace gx5t {

std::string PlainNumber(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7G", value);
  std::string s = buf;
  // Exponents as the PC console shows them: "1E+07", not "1E+007".
  auto e = s.find('E');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    char sign = exp[0];
    exp = exp.substr(1);
    while (exp.size() > 2 && exp[0] == '0') exp.erase(0, 1);
    s = mant + "E" + sign + exp;
  }
  // A fraction below one has no leading zero: ".5", "-.25".
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  return (value < 0 ? "" : " ") + s + " ";
}

bool ParseNumberEntry(std::string_view text, double* value) {
  std::string s(text);
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.empty()) {
    *value = 0;
    return true;
  }
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == 'e' ||
          c == 'E' || c == 'd' || c == 'D'))
      return false;
  for (char& c : s)
    if (c == 'd' || c == 'D') c = 'E';
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

void Console::LetTheOperatorSee() {
  // Not from inside the trap: its own dialogue goes on below its message.
  if (unseen_ && !rt_.trap.Running()) PressAnyKey(rt_);
}

void Console::Cls() {
  LetTheOperatorSee();
  rt_.events.Check();
  rt_.os.display.ClearRows(top_, bottom_);
  row_ = top_;
  col_ = 1;
  rt_.os.display.SetCursor(row_, col_);
  rt_.os.display.Flush();
}

void Console::ViewPrint(int first, int last) {
  rt_.events.Check();
  top_ = first;
  bottom_ = last;
  row_ = top_;
  col_ = 1;
}

void Console::Locate(int row, int col) {
  rt_.events.Check();
  row_ = row;
  col_ = col;
  rt_.os.display.SetCursor(row_, col_);
}

void Console::NewLine() {
  col_ = 1;
  if (row_ < bottom_) {
    ++row_;
  } else {
    rt_.os.display.ScrollUp(top_, bottom_);
  }
}

// Writes text from the cursor, wrapping at the display's right edge; a
// line that exactly fills the row leaves the cursor waiting at its end, so
// the line end that follows does not add an empty row.
void Console::PutText(std::string_view text) {
  const int columns = rt_.os.display.Columns();
  while (!text.empty()) {
    if (col_ > columns) NewLine();
    std::size_t room = static_cast<std::size_t>(columns - col_ + 1);
    std::string_view part = text.substr(0, room);
    rt_.os.display.Put(row_, col_, part, colour_);
    col_ += static_cast<int>(part.size());
    text.remove_prefix(part.size());
  }
  rt_.os.display.SetCursor(row_, col_ > kScreenCols ? kScreenCols : col_);
}

void Console::Print(std::string_view text) {
  rt_.events.Check();
  PutText(text);
  rt_.os.display.Flush();
}

void Console::PrintLine(std::string_view text) {
  rt_.events.Check();
  PutText(text);
  NewLine();
  rt_.os.display.SetCursor(row_, col_);
  rt_.os.display.Flush();
}

void Console::PrintNumber(double value) { Print(PlainNumber(value)); }

void Console::NextZone() {
  rt_.events.Check();
  int next = ((col_ - 1) / 14 + 1) * 14 + 1;
  if (next > kScreenCols - 13) {
    NewLine();
  } else {
    col_ = next;
  }
}

void Console::PrintInZones(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    Print(name);
    NextZone();
  }
  if (col_ != 1) PrintLine();
}

void Console::Bell() {
  rt_.events.Check();
  rt_.os.display.Bell();
}

std::string Console::ReadTypedLine() {
  Seen();
  std::string line;
  for (;;) {
    rt_.events.WaitForKeystroke();
    std::string k = rt_.events.TakeKeystroke();
    if (k == keys::kEnter || k == "\n") break;
    if (k == keys::kBackspace || k == "\x7f") {
      if (!line.empty()) {
        line.pop_back();
        if (col_ > 1) {
          --col_;
          rt_.os.display.Put(row_, col_, " ", colour_);
          rt_.os.display.SetCursor(row_, col_);
        }
      }
    } else if (k.size() == 1 && static_cast<unsigned char>(k[0]) >= 0x20) {
      line += k;
      PutText(k);
    }
    rt_.os.display.Flush();
  }
  NewLine();
  rt_.os.display.SetCursor(row_, col_);
  rt_.os.display.Flush();
  return line;
}

// A line some of whose keystrokes were lost (the keyboard buffer
// overflowed) is never taken: what is left of it is dropped and the
// question is asked again.
std::string Console::InputLine(std::string_view prompt, bool question_mark) {
  for (;;) {
    Print(prompt);
    if (question_mark) Print("? ");
    std::string line = ReadTypedLine();
    if (!rt_.events.TakeKeysLost()) return line;
    PrintLine("  Keys were lost: the line is not taken. Type it again.");
    DiscardKeys(rt_);
  }
}

double Console::InputNumber(std::string_view prompt) {
  for (;;) {
    double v = 0;
    if (ParseNumberEntry(InputLine(prompt), &v)) return v;
    PrintLine("Redo from start");
  }
}

void DiscardKeys(Runtime& rt) {
  while (!rt.events.TakeKeystroke().empty()) {
  }
  rt.events.TakeKeysLost();  // nothing of a cut line is left to refuse
}

std::string ReadMenuKey(Runtime& rt) {
  rt.console.Seen();
  DiscardKeys(rt);
  rt.events.WaitForKeystroke();
  std::string k = rt.events.TakeKeystroke();
  char c = k.size() == 2 ? k[1] : k[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return std::string(1, c);
}

void PressAnyKey(Runtime& rt) {
  if (rt.Unattended) return;  // no one to press it
  rt.console.Seen();
  DiscardKeys(rt);
  rt.console.PrintLine("   Press any key !! ");
  rt.events.WaitForKeystroke();
  rt.events.TakeKeystroke();
}

}  // namespace gx5t
