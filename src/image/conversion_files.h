#pragma once
// What both converters do around their conversion: the change into the
// data directory and back, the listing of the candidate input files, and
// the two files of a conversion, which are closed on every path out of it.
#include <memory>
#include <string>

#include "image/sfl_format.h"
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

// An open file of a conversion. Close() closes it in order; a file still
// open when the conversion is left by a failure or the end key is
// abandoned (closed, its content as far as it got).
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

// Feeds the input to `converter` line by line until the end of the file or
// its end line, then finishes it and closes both files in order.
template <class Converter>
void RunConversion(App& app, ConversionFile& in, ConversionFile& out, Converter& converter) {
  for (;;) {
    CheckEvents(app);
    if (in->AtEnd() || !converter.FeedLine(in->ReadLine())) break;
  }
  converter.Finish();
  out.Close();
  in.Close();
}

}  // namespace gx5t
