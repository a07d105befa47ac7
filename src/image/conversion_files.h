#pragma once
// What both converters do around their conversion: the change into the
// data directory and back, the listing of the candidate input files, the
// two files of a conversion, which are closed on every path out of it, and
// the report of an input line a converter refuses.
#include <memory>
#include <string>
#include <string_view>

#include "image/sfl_format.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace gx5t {

class App;
void CheckEvents(App& app);

// Makes the data directory (the "PATH$" value) the current directory; one
// trapped action. False when nothing changed (an empty value names the
// current directory, or the change failed and the trap went on), so that
// the return to the parent directory is made only after a change.
bool EnterDataDirectory(App& app);
// Changes to the parent directory (".."); one trapped action.
void LeaveDataDirectory(App& app);
// Prints the names matching `pattern` in print zones; one trapped action.
// No match is a failure (file not found), as a directory listing reports it.
void ListMatchingFiles(App& app, const std::string& pattern);

// An input line a converter refuses, with the reason in a few words.
// RunConversion passes it on as the failure of the conversion, with the
// input file, the line number and the line's text shown under the trap's
// message.
struct RefusedLine : Failure {
  RefusedLine(int code, const std::string& reason) : Failure(code, reason) {}
};

// "PROG.HEX line 12: <reason>: "<the line, its start if long>"".
std::string DescribeRefusal(std::string_view file, long line_number, std::string_view line, std::string_view reason);

// An open file of a conversion. Close() closes it in order; a file still
// open when the conversion is left by a failure or the end key is
// abandoned: an input is closed, an output opened with CreateReplacing is
// removed, so a file of its name stays as it was.
class ConversionFile {
 public:
  explicit ConversionFile(std::unique_ptr<TextFile> file) : file_(std::move(file)) {}
  ConversionFile(const ConversionFile&) = delete;
  ConversionFile& operator=(const ConversionFile&) = delete;
  ~ConversionFile();

  TextFile* operator->() const { return file_.get(); }
  void Close();

 private:
  std::unique_ptr<TextFile> file_;
};

// Where a converter's output lines go: every line to the SFL file, the text
// lines it passes through also to the screen.
SflLineSink WriteTo(App& app, ConversionFile& out);

// Feeds the input `input_name` to `converter` line by line until the end
// of the file or its end line, then finishes it and closes both files in
// order. A line the converter refuses fails the conversion, naming it.
template <class Converter>
void RunConversion(App& app, const std::string& input_name, ConversionFile& in, ConversionFile& out,
                   Converter& converter) {
  long number = 0;
  for (;;) {
    CheckEvents(app);
    if (in->AtEnd()) break;
    const std::string line = in->ReadLine();
    ++number;
    try {
      if (!converter.FeedLine(line)) break;
    } catch (const RefusedLine& refused) {
      const std::string text = DescribeRefusal(input_name, number, line, refused.what());
      throw Failure(refused.code, text, text);
    }
  }
  converter.Finish();
  out.Close();
  in.Close();
}

}  // namespace gx5t
