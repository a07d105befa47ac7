#include "platform/faulty_files.h"

#include <algorithm>

#include "platform/failure.h"

namespace gx5t {

// A file being written whose line writes fail after a limit. A replacing
// file that met a failure is abandoned on Close, as the host file is.
class FaultyTextFile : public TextFile {
 public:
  FaultyTextFile(std::unique_ptr<TextFile> inner, FaultyFileSystem& owner, int limit, int code,
                 int read_limit = -1, int read_code = 0)
      : inner_(std::move(inner)), owner_(owner), limit_(limit), code_(code), read_limit_(read_limit),
        read_code_(read_code) {}

  bool AtEnd() override { return inner_->AtEnd(); }
  std::string ReadLine() override {
    if (read_limit_ >= 0 && read_ >= read_limit_) throw Failure(read_code_, "injected read failure");
    ++read_;
    return inner_->ReadLine();
  }
  void TapReads(ReadTap tap) override { inner_->TapReads(std::move(tap)); }
  void WriteLine(std::string_view line) override {
    Count(1);
    inner_->WriteLine(line);
  }
  void Write(std::string_view text) override {
    Count(static_cast<int>(std::count(text.begin(), text.end(), '\n')));
    inner_->Write(text);
  }
  std::string ReadBack(std::uint64_t offset, std::size_t size) override { return inner_->ReadBack(offset, size); }
  void Overwrite(std::uint64_t offset, std::string_view text) override { inner_->Overwrite(offset, text); }
  void Close() override {
    if (failed_) {
      inner_->Abandon();
    } else {
      inner_->Close();
    }
  }
  void Abandon() override { inner_->Abandon(); }

 private:
  // Counts `lines` written, failing instead when they pass the limit.
  void Count(int lines) {
    if (limit_ >= 0 && written_ + lines > limit_) {
      failed_ = true;
      ++owner_.failed_writes_;
      throw Failure(code_, "injected write failure");
    }
    written_ += lines;
  }

  std::unique_ptr<TextFile> inner_;
  FaultyFileSystem& owner_;
  int limit_;
  int code_;
  int read_limit_;
  int read_code_;
  int written_ = 0;
  int read_ = 0;
  bool failed_ = false;
};

std::string FaultyFileSystem::Key(const std::string& dos_path) {
  std::string key;
  for (char c : dos_path) key += c == '/' ? '\\' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return key;
}

void FaultyFileSystem::Heal() {
  write_open_code_ = 0;
  write_limit_ = -1;
  write_code_ = 0;
  read_limit_ = -1;
  read_code_ = 0;
  open_codes_.clear();
}

void FaultyFileSystem::CheckOpen(const std::string& dos_path) {
  std::string key = Key(dos_path);
  for (const auto& [name, code] : open_codes_) {
    bool matches = key == name;
    if (!matches && name.find('\\') == std::string::npos && name.find(':') == std::string::npos &&
        key.size() > name.size()) {
      char before = key[key.size() - name.size() - 1];
      matches = key.compare(key.size() - name.size(), name.size(), name) == 0 && (before == '\\' || before == ':');
    }
    if (matches) throw Failure(code, "injected open failure: " + dos_path);
  }
}

std::unique_ptr<TextFile> FaultyFileSystem::Writing(std::unique_ptr<TextFile> file) {
  return std::make_unique<FaultyTextFile>(std::move(file), *this, write_limit_, write_code_);
}

std::unique_ptr<TextFile> FaultyFileSystem::OpenRead(const std::string& dos_path) {
  CheckOpen(dos_path);
  auto file = inner_.OpenRead(dos_path);
  if (read_limit_ < 0) return file;
  return std::make_unique<FaultyTextFile>(std::move(file), *this, -1, 0, read_limit_, read_code_);
}

std::unique_ptr<TextFile> FaultyFileSystem::Create(const std::string& dos_path) {
  CheckOpen(dos_path);
  if (write_open_code_) throw Failure(write_open_code_, "injected: write-protected");
  return Writing(inner_.Create(dos_path));
}

std::unique_ptr<TextFile> FaultyFileSystem::CreateReplacing(const std::string& dos_path) {
  CheckOpen(dos_path);
  if (write_open_code_) throw Failure(write_open_code_, "injected: write-protected");
  return Writing(inner_.CreateReplacing(dos_path));
}

}  // namespace gx5t
