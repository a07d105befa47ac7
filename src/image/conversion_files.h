#pragma once
// What both converters do around their conversion: the two files of a
// conversion, which are closed on every path out of it, and the report of
// an input line a converter refuses. The converters run on a runtime alone;
// their menu entries, which ask the operator, are the program's.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/sfl_format.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "runtime/runtime.h"

namespace gx5t {

void CheckEvents(Runtime& rt);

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

// The SFL file of a conversion as a converter writes it. Lines gather in
// memory and reach the file a block at a time; a page line written earlier
// is read back from the file, or from the block still gathering, and
// rewritten in place. The text lines a converter passes through are also
// shown on the screen.
class SflFileOutput : public SflOutput {
 public:
  SflFileOutput(Runtime& rt, ConversionFile& file) : rt_(rt), file_(file) { pending_.reserve(kBlock + 2 * kPageLineLength); }
  std::uint64_t Add(std::string_view line, SflLineKind kind) override;
  std::string PageLineAt(std::uint64_t place) override;
  void ReplacePageLine(std::uint64_t place, std::string_view line) override;
  // Writes what is gathering.
  void Flush();

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 18;
  Runtime& rt_;
  ConversionFile& file_;
  std::string pending_;
  std::uint64_t flushed_ = 0;  // bytes in the file before pending_
};

// Shows each warning of a conversion on the screen, and keeps them there
// until the operator has seen them.
void ShowWarnings(Runtime& rt, const std::vector<std::string>& warnings);

// Feeds the input `input_name` to `converter` line by line until the end
// of the file or its end line, then finishes it and closes both files in
// order. A line the converter refuses fails the conversion, naming it.
// Returns the converter's warnings, each naming the file and the line;
// with `refuse_warnings` the first warning fails the conversion instead,
// before the SFL file takes its name.
template <class Converter>
std::vector<std::string> RunConversion(Runtime& rt, const std::string& input_name, ConversionFile& in,
                                       ConversionFile& out, SflFileOutput& sfl, Converter& converter,
                                       bool refuse_warnings) {
  long number = 0;
  for (;;) {
    CheckEvents(rt);
    if (in->AtEnd()) break;
    const std::string_view line = in->ReadLineView();
    ++number;
    try {
      if (!converter.FeedLine(line)) break;
    } catch (const RefusedLine& refused) {
      const std::string text = DescribeRefusal(input_name, number, line, refused.what());
      throw Failure(refused.code, text, text);
    }
  }
  try {
    converter.Finish();
  } catch (const Failure& failure) {
    const std::string text = input_name + ": " + failure.what();
    throw Failure(failure.code, text, text);
  }
  std::vector<std::string> warnings;
  for (const auto& warning : converter.Warnings())
    warnings.push_back(input_name + " line " + std::to_string(warning.line) + ": " + warning.text);
  if (refuse_warnings && !warnings.empty()) {
    const std::string text = warnings.front() + " (warnings are refused)";
    throw Failure(kBadInputData, text, text);
  }
  sfl.Flush();
  out.Close();
  in.Close();
  return warnings;
}

// Opens the input, proves and creates the output, and runs over them the
// converter that `make` builds on the SFL file.
template <class MakeConverter>
std::vector<std::string> ConvertFile(Runtime& rt, const std::string& input, const std::string& output,
                                     bool refuse_warnings, MakeConverter make) {
  rt.events.Check();
  ConversionFile in(rt.os.files.OpenRead(input));
  rt.os.files.CheckOutput(output, {input});
  rt.events.Check();
  ConversionFile out(rt.os.files.CreateReplacing(output));
  SflFileOutput sfl(rt, out);
  auto converter = make(sfl);
  return RunConversion(rt, input, in, out, sfl, converter, refuse_warnings);
}

}  // namespace gx5t
