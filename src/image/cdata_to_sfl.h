#pragma once
// C data files to SFL: the individual data image.
//
// A table starts at a heading line that begins with "BYTE _ROM"; its
// address literal gives the page, which the table starts. From the
// heading's "{" to the "}" that closes it (or a ";") come the byte
// literals ("0X" and one or two digits), read as a C compiler reads them:
// comments are no data, anything else is refused. Each table becomes one
// page line, bytes the table does not supply being "FF". Comment lines
// ("//") outside tables pass into the SFL file as text.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "image/sfl_format.h"

namespace gx5t {

class Runtime;

// `line` with every comment ("//" to the end, "/* */") replaced by blanks,
// its length kept; string and character literals are not searched for
// comments. `in_comment` says whether a "/*" comment is open before the
// line, and becomes whether one is open after it.
std::string MaskComments(std::string_view line, bool& in_comment);
// "+", the four-digit page number of the heading's start address, ":".
// The address is the 0x literal after "@" when the declaration has one
// (IAR's placement), else the first 0x literal of the line in a comment or
// in the declaration before its "{", never one inside "[...]" (the array's
// size). A heading without such an address, an address that is not a
// hexadecimal literal, that is not the start of a page or that lies beyond
// page FFFF throws RefusedLine (13): each would put the table where the
// program does not look for it.
std::string ParseTableHeading(std::string_view heading);
// The input name as typed, with ".C" appended unless it ends in "C" or "c".
std::string CDataInputName(std::string_view typed);

class CDataToSflConverter {
 public:
  explicit CDataToSflConverter(SflOutput& out);

  // Takes one input line as read. False when it is the line "END" outside
  // a table and a comment: the caller reads no further line and calls
  // Finish(). A heading that ParseTableHeading refuses, or a table element
  // that is not a byte literal, throws RefusedLine (13); a table of more
  // than 128 literals, RefusedLine (9).
  bool FeedLine(std::string_view line);
  // After the last line: writes the page line of a table left open, with
  // a warning. Throws Failure (13) when the file held no table.
  void Finish();
  std::vector<ConversionWarning> Warnings() const { return warnings_; }

  bool InTable() const { return in_table_; }

  // The byte texts of the page being collected.
  std::array<std::string, kPageSize> PageTexts;

 private:
  void TableText(std::string_view code);
  void WritePage();

  SflOutput& out_;
  long line_number_ = 0;
  bool in_comment_ = false;  // a "/*" comment is open
  bool in_table_ = false;
  int depth_ = 0;            // the braces open in the table
  bool need_byte_ = false;   // after "{" or ",": a "," would leave an empty element
  std::string heading_;
  long heading_line_ = 0;
  std::size_t next_ = 0;  // the entry of PageTexts the next literal fills
  std::string line_;
  std::string code_;  // line_ with its comments blanked
  std::string page_line_;
  std::vector<ConversionWarning> warnings_;
  bool wrote_a_page_ = false;
};

// The conversion itself, on names already complete: what the file utility
// menu runs once it has the names, and what `gx5t convert --c-table` runs. Returns
// no warnings; the flag is that of ConvertHexFile.
std::vector<std::string> ConvertCDataFile(Runtime& rt, const std::string& input, const std::string& output,
                                          bool refuse_warnings = false);

}  // namespace gx5t
