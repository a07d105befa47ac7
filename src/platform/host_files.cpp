#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"

namespace gx5t {

namespace {

char UpperAZ(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAZ(a[i]) != UpperAZ(b[i])) return false;
  return true;
}

std::string UpperName(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = UpperAZ(c);
  return u;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

[[noreturn]] void Fail(int code, const std::string& what, int err = 0) {
  throw Failure(code, err ? what + ": " + std::strerror(err) : what);
}

[[noreturn]] void FailErrno(const std::string& what, bool missing_is_file = true) {
  int err = errno;
  Fail(FailureCodeForErrno(err, missing_is_file), what, err);
}

// A name the DOS program could not have opened: wildcards, a colon after
// the drive, control characters.
bool IsLegalComponent(const std::string& part, bool wildcards) {
  for (char c : part) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == ':') return false;
    if (!wildcards && (c == '*' || c == '?')) return false;
  }
  return true;
}

bool IsDirectory(const std::string& host_path) {
  struct stat st {};
  return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The status of a directory, for the refusal of a name that ends in a separator.
struct stat DirectoryStat() {
  struct stat st {};
  st.st_mode = S_IFDIR;
  return st;
}

std::string Canonical(const std::string& host_dir) {
  char* real = realpath(host_dir.c_str(), nullptr);
  if (!real) return host_dir;
  std::string s = real;
  std::free(real);
  return s;
}

std::vector<std::string> SplitHost(const std::string& relative) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : relative) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The entry of `dir` called `name`: exactly that name if it exists,
// otherwise the first (in byte order) whose name differs only in case.
// Returns "" when there is none.
std::string FindEntry(const std::string& dir, const std::string& name) {
  struct stat st {};
  if (lstat(Join(dir, name).c_str(), &st) == 0) return name;
  if (errno != ENOENT) FailErrno(Join(dir, name), false);
  DIR* d = opendir(dir.c_str());
  if (!d) FailErrno(dir, false);
  std::string found;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (EqualIgnoringCase(entry, name) && (found.empty() || entry < found)) found = entry;
  }
  closedir(d);
  return found;
}

// What a file name must lead to: a regular file. A directory, a FIFO, a
// device or a socket is refused before it is opened, so that no open waits
// for a writer and no device is touched.
void RefuseUnlessRegular(const struct stat& st, const std::string& dos_path) {
  if (S_ISREG(st.st_mode)) return;
  const char* what = S_ISDIR(st.st_mode)                         ? "a directory"
                     : S_ISFIFO(st.st_mode)                      ? "a FIFO (named pipe)"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                     : S_ISSOCK(st.st_mode)                      ? "a socket"
                                                                 : "not a regular file";
  const std::string text = dos_path + " is " + what + ", not a file";
  throw Failure(kBadFileName, text, text);
}

// A file and the name it is shown by.
struct NamedFile {
  std::string host_path, shown;
};

void CheckOutputAgainst(const NamedFile& output, const std::vector<NamedFile>& inputs) {
  struct stat out {};
  if (stat(output.host_path.c_str(), &out) != 0) {
    if (errno == ENOENT) return;  // a new file (or a link to one): the open says what else is wrong
    FailErrno("open " + output.shown);
  }
  RefuseUnlessRegular(out, output.shown);
  for (const NamedFile& input : inputs) {
    struct stat in {};
    if (stat(input.host_path.c_str(), &in) != 0) continue;
    if (in.st_dev != out.st_dev || in.st_ino != out.st_ino) continue;
    const std::string text = output.shown + " is the same file as " + input.shown + ", which this run reads";
    throw Failure(kBadFileName, text, text);
  }
}

// Opens `path` (which names `dos_path`) without waiting, whatever it turns
// out to be, and keeps the descriptor only for a regular file.
int OpenRegular(const std::string& path, const std::string& dos_path, int flags, const char* verb) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    RefuseUnlessRegular(st, dos_path);
  } else if (errno != ENOENT || !(flags & O_CREAT)) {
    FailErrno(std::string(verb) + " " + dos_path);
  }
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) FailErrno(std::string(verb) + " " + dos_path);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // it changed since the look
    close(fd);
    RefuseUnlessRegular(st, dos_path);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// An open text file. Plain reads and writes go straight to the descriptor
// (a write failure is reported at the line that failed); a replacing file
// writes to `temp_` and takes the place of `target_` only in Close().
//
// Reading keeps one buffer: the bytes of the line being read and what came
// after it in the last read. Each read appends one 64 KB piece after the
// consumed part has been dropped, and only the new bytes are searched for
// the line end, so the buffer holds one line and one piece whatever the
// size of the file. A line longer than kMaxLineLength fails.
class HostTextFile : public TextFile {
 public:
  HostTextFile(int fd, std::string name, std::string target = {}, std::string temp = {})
      : fd_(fd), name_(std::move(name)), target_(std::move(target)), temp_(std::move(temp)) {}
  // A file read from bytes already read whole (a held file): the same
  // lines, line numbers and refusals as from the disk.
  HostTextFile(const std::string& bytes, std::string name)
      : fd_(-1), name_(std::move(name)), buffer_(bytes), eof_(true) {}
  ~HostTextFile() override {
    if (fd_ >= 0) Abandon();  // never replace a file from a destructor
  }

  bool AtEnd() override {
    Fill(2);
    std::size_t left = buffer_.size() - pos_;
    // A Ctrl-Z as the very last byte is the DOS end-of-file mark, no line.
    return left == 0 || (left == 1 && eof_ && buffer_[pos_] == '\x1a');
  }

  std::string ReadLine() override { return std::string(ReadLineView()); }

  std::string_view ReadLineView() override {
    if (AtEnd()) Fail(kInputPastEnd, "input past end of " + name_);
    for (;;) {
      const void* lf = std::memchr(buffer_.data() + scan_, '\n', buffer_.size() - scan_);
      if (lf || eof_) {
        std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) : buffer_.size();
        ++line_number_;
        std::size_t length = end - pos_;
        if (length > 0 && buffer_[end - 1] == '\r') --length;
        if (length > kMaxLineLength) LineTooLong();
        const std::string_view line(buffer_.data() + pos_, length);
        pos_ = scan_ = lf ? end + 1 : end;
        return line;
      }
      scan_ = buffer_.size();
      if (buffer_.size() - pos_ > kMaxLineLength + 1) {  // + 1: a CR that may end it
        ++line_number_;
        LineTooLong();
      }
      Fill(buffer_.size() - pos_ + 1);
    }
  }

  void TapReads(ReadTap tap) override {
    tap_ = std::move(tap);
    if (tap_ && (!buffer_.empty() || eof_)) tap_(buffer_, eof_);  // a held file is read already
  }

  void WriteLine(std::string_view line) override {
    std::string data(line);
    data += "\r\n";
    Write(data);
  }

  void Write(std::string_view text) override {
    if (fd_ < 0) Fail(kBadChannel, name_ + " is closed");
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed_ = true;
        FailErrno("write " + name_);
      }
      done += static_cast<std::size_t>(n);
    }
  }

  std::string ReadBack(std::uint64_t offset, std::size_t size) override {
    if (fd_ < 0) Fail(kBadChannel, name_ + " is closed");
    std::string text(size, '\0');
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = pread(fd_, text.data() + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailErrno("read back " + name_);
      if (n == 0) Fail(kInputPastEnd, "read back past the end of " + name_);
      done += static_cast<std::size_t>(n);
    }
    return text;
  }

  void Overwrite(std::uint64_t offset, std::string_view text) override {
    if (fd_ < 0) Fail(kBadChannel, name_ + " is closed");
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed_ = true;
        FailErrno("write " + name_);
      }
      done += static_cast<std::size_t>(n);
    }
  }

  void Close() override {
    if (fd_ < 0) return;
    if (temp_.empty()) {
      bool writing = (fcntl(fd_, F_GETFL) & O_ACCMODE) != O_RDONLY;
      int synced = writing ? fsync(fd_) : 0;
      int err = errno;
      int closed = close(fd_);
      if (closed != 0) err = errno;
      fd_ = -1;
      if (synced != 0 || closed != 0) Fail(FailureCodeForErrno(err), "close " + name_, err);
      return;
    }
    if (failed_) {  // the failing write was reported; the old file stays
      Abandon();
      return;
    }
    int err = 0;
    if (fsync(fd_) != 0) err = errno;
    if (close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    if (err == 0 && rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
      unlink(temp_.c_str());
      Fail(FailureCodeForErrno(err), "save " + name_, err);
    }
    // Make the rename itself durable.
    std::string dir = target_.substr(0, target_.rfind('/'));
    int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
  }

  void Abandon() override {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
  }

 private:
  static constexpr std::size_t kPiece = 65536;

  [[noreturn]] void LineTooLong() const {
    const std::string text = name_ + " line " + std::to_string(line_number_) + ": longer than " +
                             std::to_string(kMaxLineLength) + " characters";
    throw Failure(kBadInputData, text, text);
  }

  // Reads until at least `want` bytes are buffered beyond pos_ or the end.
  void Fill(std::size_t want) {
    if (eof_ || buffer_.size() - pos_ >= want) return;
    if (fd_ < 0) Fail(kBadChannel, name_ + " is closed");
    if (pos_ > 0) {  // what was read as lines goes before anything is added
      buffer_.erase(0, pos_);
      scan_ -= pos_;
      pos_ = 0;
    }
    while (!eof_ && buffer_.size() < want) {
      const std::size_t have = buffer_.size();
      buffer_.resize(have + kPiece);
      ssize_t n = read(fd_, buffer_.data() + have, kPiece);
      buffer_.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailErrno("read " + name_);
      if (n == 0) eof_ = true;
      if (tap_) tap_(std::string_view(buffer_).substr(have), eof_);
    }
  }

  int fd_;
  std::string name_;    // the DOS name, for messages
  std::string target_;  // replacing only: the file to replace
  std::string temp_;    // replacing only: where the new text goes
  bool failed_ = false;
  std::string buffer_;
  std::size_t pos_ = 0;   // where the next line begins
  std::size_t scan_ = 0;  // how far the next line has been searched for its end
  long line_number_ = 0;  // of the last line read
  bool eof_ = false;
  ReadTap tap_;
};

}  // namespace

bool MatchesDosPattern(const std::string& pattern, const std::string& name) {
  // Iterative glob with one back-tracking point for the last "*".
  std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || UpperAZ(pattern[p]) == UpperAZ(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (p == pattern.size()) return true;
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
    return MatchesDosPattern(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

HostFileSystem::HostFileSystem(std::string start_dir) : start_dir_(std::move(start_dir)) {
  if (start_dir_.empty()) {
    char* cwd = getcwd(nullptr, 0);
    start_dir_ = cwd ? cwd : "/";
    std::free(cwd);
  }
  start_dir_ = Canonical(start_dir_);
  drives_['C'] = Drive{"/", {}};
  PlaceStart();
}

void HostFileSystem::MapDrive(char letter, const std::string& host_dir) {
  char l = UpperAZ(letter);
  if (l < 'A' || l > 'Z') Fail(kBadFileName, std::string("no drive letter: ") + letter);
  if (!IsDirectory(host_dir)) Fail(kPathNotFound, "drive " + std::string(1, l) + ": " + host_dir + " is not a directory");
  drives_[l] = Drive{Canonical(host_dir), {}};
  if (!moved_) PlaceStart();
}

void HostFileSystem::PlaceStart() {
  std::size_t best = 0;
  bool found = false;
  current_ = 'C';
  for (auto& [letter, drive] : drives_) {
    const std::string& root = drive.root;
    bool holds = root == "/" || start_dir_ == root ||
                 (start_dir_.size() > root.size() && start_dir_.compare(0, root.size(), root) == 0 &&
                  start_dir_[root.size()] == '/');
    drive.cwd = holds ? SplitHost(start_dir_.substr(root == "/" ? 0 : root.size())) : std::vector<std::string>{};
    if (holds && (!found || root.size() > best)) {
      best = root.size();
      current_ = letter;
      found = true;
    }
  }
}

HostFileSystem::Drive& HostFileSystem::DriveFor(char letter) {
  char l = UpperAZ(letter);
  auto it = drives_.find(l);
  if (it == drives_.end()) Fail(kDiskNotReady, std::string("drive ") + l + ": is not mapped");
  if (!IsDirectory(it->second.root))
    Fail(kDiskNotReady, std::string("drive ") + l + ": " + it->second.root + " is not there");
  return it->second;
}

HostFileSystem::Located HostFileSystem::Locate(const std::string& dos_path, bool with_leaf, bool wildcards) {
  Located at;
  std::string rest = dos_path;
  at.letter = current_;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    at.letter = UpperAZ(rest[0]);
    rest.erase(0, 2);
  }
  if (rest.find('\0') != std::string::npos) Fail(kBadFileName, "bad file name");
  Drive& drive = DriveFor(at.letter);
  bool absolute = !rest.empty() && IsSeparator(rest[0]);
  bool names_dir = rest.empty() || IsSeparator(rest.back());

  std::vector<std::string> parts;
  std::string part;
  for (char c : rest) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  if (with_leaf && !names_dir && !parts.empty() && parts.back() != "." && parts.back() != "..") {
    at.leaf = parts.back();
    parts.pop_back();
    if (!IsLegalComponent(at.leaf, wildcards)) Fail(kBadFileName, "bad file name: " + dos_path);
  }

  at.dirs = absolute ? std::vector<std::string>{} : drive.cwd;
  for (const std::string& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (!at.dirs.empty()) at.dirs.pop_back();
      continue;
    }
    if (!IsLegalComponent(p, false)) Fail(kBadFileName, "bad file name: " + dos_path);
    std::string dir = drive.root;
    for (const std::string& d : at.dirs) dir = Join(dir, d);
    std::string name = FindEntry(dir, p);
    if (name.empty() || !IsDirectory(Join(dir, name))) Fail(kPathNotFound, "path not found: " + dos_path);
    at.dirs.push_back(name);
  }
  at.dir = drive.root;
  for (const std::string& d : at.dirs) at.dir = Join(at.dir, d);
  return at;
}

std::string HostFileSystem::ExistingOrTyped(const Located& at, bool* exists) {
  std::string name = FindEntry(at.dir, at.leaf);
  *exists = !name.empty();
  return Join(at.dir, *exists ? name : at.leaf);
}

std::string HostFileSystem::HostPath(const std::string& dos_path) {
  Located at = Locate(dos_path, true);
  if (at.leaf.empty()) return at.dir;
  bool exists = false;
  return ExistingOrTyped(at, &exists);
}

std::unique_ptr<TextFile> HostFileSystem::OpenRead(const std::string& dos_path) {
  Located at = Locate(dos_path, true);
  if (at.leaf.empty()) RefuseUnlessRegular(DirectoryStat(), dos_path);
  bool exists = false;
  std::string path = ExistingOrTyped(at, &exists);
  if (const auto held = held_.find(path); held != held_.end())
    return std::make_unique<HostTextFile>(held->second, dos_path);
  if (!exists) Fail(kFileNotFound, "file not found: " + dos_path);
  int fd = OpenRegular(path, dos_path, O_RDONLY, "open");
  return std::make_unique<HostTextFile>(fd, dos_path);
}

const std::string& HostFileSystem::Hold(const std::string& dos_path) {
  Located at = Locate(dos_path, true);
  if (at.leaf.empty()) RefuseUnlessRegular(DirectoryStat(), dos_path);
  bool exists = false;
  const std::string path = ExistingOrTyped(at, &exists);
  if (const auto held = held_.find(path); held != held_.end()) return held->second;
  if (!exists) Fail(kFileNotFound, "file not found: " + dos_path);
  const int fd = OpenRegular(path, dos_path, O_RDONLY, "open");
  std::string bytes;
  // The first piece takes the whole file as it stands and one byte more,
  // so that a small file costs no large zeroed buffer; a file that grows
  // meanwhile is read on in pieces.
  constexpr std::size_t kPiece = 1 << 20;
  struct stat st {};
  std::size_t piece = fstat(fd, &st) == 0 && st.st_size >= 0
                          ? std::min(static_cast<std::size_t>(st.st_size), kMaxHeldFile) + 1
                          : kPiece;
  for (;;) {
    if (bytes.size() > kMaxHeldFile) {
      close(fd);
      throw Failure(kBadInputData, dos_path + " is larger than " + std::to_string(kMaxHeldFile >> 20) + " MB");
    }
    const std::size_t have = bytes.size();
    bytes.resize(have + piece);
    const ssize_t n = read(fd, bytes.data() + have, piece);
    bytes.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
    // A short read is the end but for a file that grows; one small read proves it.
    piece = n == static_cast<ssize_t>(piece) ? kPiece : 4096;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      Fail(FailureCodeForErrno(err), "read " + dos_path, err);
    }
    if (n == 0) break;
  }
  close(fd);
  return held_.emplace(path, std::move(bytes)).first->second;
}

std::unique_ptr<TextFile> HostFileSystem::Create(const std::string& dos_path) {
  Located at = Locate(dos_path, true);
  if (at.leaf.empty()) RefuseUnlessRegular(DirectoryStat(), dos_path);
  bool exists = false;
  std::string path = ExistingOrTyped(at, &exists);
  int fd = OpenRegular(path, dos_path, O_WRONLY | O_CREAT | O_TRUNC, "create");
  return std::make_unique<HostTextFile>(fd, dos_path);
}

namespace {

// Temporary save files are named ".gx5t-save-PID-N". One whose process is
// gone was left by a program that was killed in the middle of a save: it
// is removed when the next save comes to its directory. A process that
// still runs (this one, another instance) keeps its own.
void RemoveAbandonedSaves(const std::string& dir) {
  static const std::string kPrefix = ".gx5t-save-";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(entry.c_str() + kPrefix.size(), &end, 10);
    if (pid <= 0 || end == nullptr || *end != '-') continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlink(Join(dir, entry).c_str());
  }
  closedir(d);
}

}  // namespace

std::unique_ptr<TextFile> HostFileSystem::CreateReplacing(const std::string& dos_path) {
  Located at = Locate(dos_path, true);
  if (at.leaf.empty()) RefuseUnlessRegular(DirectoryStat(), dos_path);
  bool exists = false;
  std::string target = ExistingOrTyped(at, &exists);
  struct stat st {};
  mode_t mode = 0;
  if (exists) {
    // Replace what the link points to, not the link.
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) target = Canonical(target);
    if (stat(target.c_str(), &st) != 0) FailErrno("open " + dos_path);
    RefuseUnlessRegular(st, dos_path);
    if (access(target.c_str(), W_OK) != 0) FailErrno("open " + dos_path);
    mode = st.st_mode & 07777;
  }
  std::string dir = target.substr(0, target.rfind('/'));
  if (dir.empty()) dir = "/";
  RemoveAbandonedSaves(dir);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = Join(dir, ".gx5t-save-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    // 0666 less the umask, as a new file gets; an old file's mode is kept.
    int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // read back too
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) FailErrno("create " + dos_path);
    if (exists) fchmod(fd, mode);
    return std::make_unique<HostTextFile>(fd, dos_path, target, temp);
  }
  Fail(kPermissionDenied, "no temporary name free beside " + dos_path);
}

bool HostFileSystem::Exists(const std::string& dos_path) {
  try {
    Located at = Locate(dos_path, true);
    if (at.leaf.empty()) return false;
    bool exists = false;
    std::string path = ExistingOrTyped(at, &exists);
    return exists && !IsDirectory(path);
  } catch (const Failure&) {
    return false;
  }
}

void HostFileSystem::CheckOutput(const std::string& dos_output, const std::vector<std::string>& dos_inputs) {
  std::vector<NamedFile> inputs;
  for (const std::string& input : dos_inputs) {
    try {
      inputs.push_back({HostPath(input), input});
    } catch (const Failure&) {
      // not there: nothing to replace
    }
  }
  CheckOutputAgainst({HostPath(dos_output), dos_output}, inputs);
}

void CheckOutputFile(const std::string& output, const std::vector<std::string>& inputs) {
  std::vector<NamedFile> named;
  for (const std::string& input : inputs) named.push_back({input, input});
  CheckOutputAgainst({output, output}, named);
}

bool SameHostFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string HostFileSystem::CurrentDir() {
  std::string dir = std::string(1, current_) + ":\\";
  const Drive& drive = drives_.at(current_);
  for (std::size_t i = 0; i < drive.cwd.size(); ++i) dir += (i ? "\\" : "") + drive.cwd[i];
  return dir;
}

void HostFileSystem::ChangeDir(const std::string& dos_path) {
  Located at = Locate(dos_path, false);
  if (!IsDirectory(at.dir)) Fail(kPathNotFound, "path not found: " + dos_path);
  drives_.at(at.letter).cwd = at.dirs;
  moved_ = true;
}

void HostFileSystem::ChangeDrive(char letter) {
  if (!std::isalpha(static_cast<unsigned char>(letter))) Fail(kBadFileName, std::string("no drive letter: ") + letter);
  DriveFor(letter);
  current_ = UpperAZ(letter);
  moved_ = true;
}

std::vector<std::string> HostFileSystem::List(const std::string& pattern) {
  Located at = Locate(pattern, true, /*wildcards=*/true);
  std::string leaf = at.leaf.empty() ? "*.*" : at.leaf;
  DIR* d = opendir(at.dir.c_str());
  if (!d) FailErrno("list " + pattern, false);
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;  // hidden, and our own save files
    if (!MatchesDosPattern(leaf, name)) continue;
    struct stat st {};
    if (stat(Join(at.dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string ua = UpperName(a), ub = UpperName(b);
    return ua != ub ? ua < ub : a < b;
  });
  return names;
}

}  // namespace gx5t
