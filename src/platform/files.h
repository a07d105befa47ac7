#pragma once
// The file seam, with DOS semantics: drive letters, "\" or "/" as separators,
// a current directory per drive, and names matched without regard to case.
// Every failure throws Failure with the code of the failure kind.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gx5t {

// The longest line a text file may hold, far above any line of a
// configuration, SFL, HEX, S-record or C file: a read of a longer line
// fails (code 13), so a file that is no text cannot fill the memory or hold
// its reader for long.
inline constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

// An open text file. Lines are byte strings without their line end.
class TextFile {
 private:
  std::string line_;  // ReadLineView's line where a file keeps none of its own

 public:
  virtual ~TextFile() = default;
  virtual bool AtEnd() = 0;
  // Reads up to LF (a CR before it is dropped). Throws at the end of file,
  // and for a line longer than kMaxLineLength.
  virtual std::string ReadLine() = 0;
  // The same without a copy: the view is valid until the next read. For a
  // reader of many lines (a converter's input).
  virtual std::string_view ReadLineView() {
    line_ = ReadLine();
    return line_;
  }
  // Hands `tap` every byte read from the file, in order, from its first
  // (set it before the first read): the bytes the reader's lines come from,
  // line ends and all. `whole` is true with the piece that ends the file.
  using ReadTap = std::function<void(std::string_view bytes, bool whole)>;
  virtual void TapReads(ReadTap tap) = 0;
  // Writes the line followed by CR LF.
  virtual void WriteLine(std::string_view line) = 0;
  // Writes `text` as it stands: whole lines, each with its line end, in
  // one go, so that a long output costs few writes.
  virtual void Write(std::string_view text) = 0;
  // In a file opened with CreateReplacing: `size` bytes of what has been
  // written, from byte `offset` on, and their replacement by as many
  // others: a line written earlier, read and rewritten in place.
  virtual std::string ReadBack(std::uint64_t offset, std::size_t size) = 0;
  virtual void Overwrite(std::uint64_t offset, std::string_view text) = 0;
  // Flushes and closes; a file opened with CreateReplacing takes the place
  // of the old one only here, when every line reached the disk.
  virtual void Close() = 0;
  // Closes after a failure elsewhere: a replacing file leaves the old one
  // in place.
  virtual void Abandon() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<TextFile> OpenRead(const std::string& dos_path) = 0;
  // Creates or truncates.
  virtual std::unique_ptr<TextFile> Create(const std::string& dos_path) = 0;
  // Writes to a temporary file beside the target and renames it into place
  // on Close, so that a failed save leaves the previous file whole.
  virtual std::unique_ptr<TextFile> CreateReplacing(const std::string& dos_path) = 0;
  virtual bool Exists(const std::string& dos_path) = 0;
  // The rule for every file the program writes: `dos_output` is a new name
  // or a regular file, and not the same file as any of `dos_inputs` (the
  // files the run reads), so no output replaces what it is made from.
  // Throws Failure 64 with a line naming both; an input that is not there
  // is passed over. Called before anything is opened or sent.
  virtual void CheckOutput(const std::string& dos_output, const std::vector<std::string>& dos_inputs) = 0;
  // The current drive and directory in DOS form: "C:\HOME\OP" ("C:\" at a root).
  virtual std::string CurrentDir() = 0;
  // Changes the current directory of the drive the path names (or of the
  // current drive); does not change the current drive.
  virtual void ChangeDir(const std::string& dos_path) = 0;
  virtual void ChangeDrive(char letter) = 0;
  // Names (no directory) in the current directory matching a DOS pattern
  // such as "*.CFG", compared without regard to case, in sorted order.
  virtual std::vector<std::string> List(const std::string& pattern) = 0;
};

}  // namespace gx5t
