#pragma once
// A file system that fails on purpose, for tests: it wraps another one and
// makes chosen actions fail with chosen codes, as a write-protected disk, a
// full disk or a drive that is not ready would.
#include <map>
#include <memory>
#include <string>

#include "platform/files.h"

namespace gx5t {

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  // Every open for writing (Create, CreateReplacing) fails with `code`:
  // 70 for a write-protected disk.
  void FailWriteOpens(int code) { write_open_code_ = code; }
  // In every file opened for writing from now on, the line writes after
  // the first `lines` fail with `code` (61: the disk is full); a Write of
  // several lines fails when it would pass the limit. A replacing
  // file that met such a failure does not replace the old one.
  void FailWritesAfter(int lines, int code) {
    write_limit_ = lines;
    write_code_ = code;
  }
  // Opens (for reading or writing) of `dos_path` fail with `code`, e.g. 71
  // for a drive that is not ready. Compared without regard to case and
  // separator; a name without a directory matches it in any directory.
  void FailOpen(const std::string& dos_path, int code) { open_codes_[Key(dos_path)] = code; }
  // In every file opened for reading from now on, the line reads after the
  // first `lines` fail with `code` (a bad sector, say).
  void FailReadsAfter(int lines, int code) {
    read_limit_ = lines;
    read_code_ = code;
  }
  // Every failure set up before is gone.
  void Heal();

  // How many line writes failed on purpose.
  int failed_writes() const { return failed_writes_; }

  std::unique_ptr<TextFile> OpenRead(const std::string& dos_path) override;
  std::unique_ptr<TextFile> Create(const std::string& dos_path) override;
  std::unique_ptr<TextFile> CreateReplacing(const std::string& dos_path) override;
  bool Exists(const std::string& dos_path) override { return inner_.Exists(dos_path); }
  void CheckOutput(const std::string& dos_output, const std::vector<std::string>& dos_inputs) override {
    inner_.CheckOutput(dos_output, dos_inputs);
  }
  std::string CurrentDir() override { return inner_.CurrentDir(); }
  void ChangeDir(const std::string& dos_path) override { inner_.ChangeDir(dos_path); }
  void ChangeDrive(char letter) override { inner_.ChangeDrive(letter); }
  std::vector<std::string> List(const std::string& pattern) override { return inner_.List(pattern); }

 private:
  friend class FaultyTextFile;
  static std::string Key(const std::string& dos_path);
  void CheckOpen(const std::string& dos_path);
  std::unique_ptr<TextFile> Writing(std::unique_ptr<TextFile> file);

  FileSystem& inner_;
  int write_open_code_ = 0;
  int write_limit_ = -1;
  int write_code_ = 0;
  int failed_writes_ = 0;
  int read_limit_ = -1;
  int read_code_ = 0;
  std::map<std::string, int> open_codes_;
};

}  // namespace gx5t
