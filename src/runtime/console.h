#pragma once
// The DOS text console on the 80 x 25 display: a cursor, an output region of
// rows that scrolls by itself, print zones of 14 columns, the plain number
// form, and line input after a "? " prompt. Every call takes pending events
// first and is one trapped action.
#include <string>
#include <vector>
#include <string_view>

namespace gx5t {

class Runtime;

// The plain number form: " 12 ", "-3.5 ", at most seven significant digits.
std::string PlainNumber(double value);
// The number a text holds, as a number question reads it; false when the
// text is not a number (an empty text reads as 0).
bool ParseNumberEntry(std::string_view text, double* value);

class Console {
 public:
  explicit Console(Runtime& rt) : rt_(rt) {}

  // Clears the output region and puts the cursor at its top.
  void Cls();
  // Output region (rows first..last); the cursor goes to its first row.
  void ViewPrint(int first, int last);
  void Locate(int row, int col = 1);
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  void SetColour(int colour) { colour_ = colour; }

  void Print(std::string_view text);  // no line end
  void PrintLine(std::string_view text = {});
  void PrintNumber(double value);  // plain form, no line end
  void NextZone();
  // Names one after another in print zones, the last line ended.
  void PrintInZones(const std::vector<std::string>& names);
  void Bell();

  // "prompt? " (or prompt alone without the question mark) and one line of
  // text ended by Enter. The typed line is echoed.
  std::string InputLine(std::string_view prompt, bool question_mark = true);
  // A number question: refuses what is not a number with "Redo from start".
  double InputNumber(std::string_view prompt);

  // A failure the operator must know of is on the screen: before the screen
  // is next cleared or redrawn, PressAnyKey waits, unless the operator has
  // been asked something (a key, a line) since.
  void KeepOnScreen() { unseen_ = true; }
  void Seen() { unseen_ = false; }
  // Called before every clearing and redrawing of the screen.
  void LetTheOperatorSee();

 private:
  void NewLine();
  void PutText(std::string_view text);
  std::string ReadTypedLine();
  Runtime& rt_;
  int top_ = 1, bottom_ = 25;
  int row_ = 1, col_ = 1;
  int colour_ = 7;
  bool unseen_ = false;
};

// Shared keyboard operations of every menu.
void DiscardKeys(Runtime& rt);
// Waits for one keystroke; returns the second character of an extended key,
// upper-cased, as one character.
std::string ReadMenuKey(Runtime& rt);
void PressAnyKey(Runtime& rt);

}  // namespace gx5t
