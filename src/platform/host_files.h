#pragma once
// The file seam over the host's POSIX file system, with DOS semantics.
//
// Drives: "X:" names a drive. C: is the host root "/" unless mapped;
// MapDrive maps any letter to a host directory (the --drive X=DIR option).
// A letter that names no drive, or a mapped directory that has gone, is a
// drive that is not ready (71).
//
// Paths: "\" and "/" are both separators. Each drive has its own current
// directory, and one drive is current. A path that begins with a separator
// starts at the root of its drive, any other at that drive's current
// directory. ".." goes up (not above the root), "." stays. Each component
// is looked up without regard to case (a to z): an exact match first, then
// a name that differs only in case, so the upper-cased APP.SFL of a
// configuration finds app.sfl. A new file gets its name as typed; a file
// that exists under another case is replaced under its own name.
//
// The current directory is held here, not in the process (no chdir), so
// several of these can live side by side in one process.
//
// Only regular files are opened: a name that leads to a directory, a FIFO,
// a device or a socket is refused before any open (64, with a line saying
// what it is), so no open waits for a writer and no device is touched.
//
// Failures throw Failure with the code of the failure kind: a missing file
// 53, a missing directory on the way 76, a bad name (wildcards, a control
// character, anything but a regular file where a file is meant) 64,
// permission denied or a read-only file system 70, a full disk 61, a drive
// that is not ready 71, a line longer than kMaxLineLength 13 (naming the
// file and the line); the rest through FailureCodeForErrno.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace gx5t {

class HostFileSystem : public FileSystem {
 public:
  // `start_dir` is the host directory the program is started in (the
  // process's working directory when empty). The current drive is the one
  // that holds it (C: at its path when no mapped drive does).
  explicit HostFileSystem(std::string start_dir = "");

  // Maps a drive letter to an existing host directory; throws Failure 76
  // (with a message naming the directory) when it is not one, 64 for a bad
  // letter. Mapping before the first ChangeDir or ChangeDrive places the
  // start again: the drive that holds the start directory with the longest
  // mapping becomes current, with the start directory as its current
  // directory.
  void MapDrive(char letter, const std::string& host_dir);

  // The host path a DOS path names: the existing file (whatever its case)
  // or, for a new one, the name as typed in the resolved directory.
  std::string HostPath(const std::string& dos_path);
  char CurrentDrive() const { return current_; }

  std::unique_ptr<TextFile> OpenRead(const std::string& dos_path) override;
  // Reads the file whole, now, and serves every later OpenRead of it from
  // those bytes: what a write counts, hashes and sends is one reading of
  // one file, whatever happens to the name meanwhile (a new image renamed
  // over it, a file changed in place). Returns the bytes; a second Hold of
  // the same file returns them again. Throws as OpenRead does, and 13 for
  // a file larger than kMaxHeldFile.
  const std::string& Hold(const std::string& dos_path);
  static constexpr std::size_t kMaxHeldFile = std::size_t{256} << 20;
  std::unique_ptr<TextFile> Create(const std::string& dos_path) override;
  // The new text goes to a hidden file beside the target; Close() makes it
  // reach the disk (fsync) and renames it over the target. A write that
  // failed, a failing Close, or Abandon() removes it and leaves the old
  // file whole. A read-only target is refused (70) as the open of a
  // read-only file for output is.
  std::unique_ptr<TextFile> CreateReplacing(const std::string& dos_path) override;
  // True when the path names an existing file (not a directory); false for
  // anything that cannot be resolved.
  bool Exists(const std::string& dos_path) override;
  // CheckOutputFile on the host paths the DOS paths name.
  void CheckOutput(const std::string& dos_output, const std::vector<std::string>& dos_inputs) override;
  std::string CurrentDir() override;
  void ChangeDir(const std::string& dos_path) override;
  void ChangeDrive(char letter) override;
  // Regular files only, no hidden (dot) files; a pattern may name a
  // directory too ("C:\WORK\*.CFG"). Sorted without regard to case.
  std::vector<std::string> List(const std::string& pattern) override;

 private:
  struct Drive {
    std::string root;               // canonical host directory
    std::vector<std::string> cwd;   // host names below the root
  };
  // A path taken apart and its directories resolved.
  struct Located {
    char letter = 'C';
    std::string dir;                // host path of the directory
    std::vector<std::string> dirs;  // host names below the drive root
    std::string leaf;               // final name as typed; "" when the path names a directory
  };

  Drive& DriveFor(char letter);
  Located Locate(const std::string& dos_path, bool with_leaf, bool wildcards = false);
  std::string ExistingOrTyped(const Located& at, bool* exists);
  void PlaceStart();

  std::map<char, Drive> drives_;
  std::map<std::string, std::string> held_;  // host path: the bytes read by Hold
  char current_ = 'C';
  std::string start_dir_;
  bool moved_ = false;
};

// The rule for every file the program writes, on host paths (a trace, a
// log, a database, an export, a converter's output): a name that does not
// exist yet, or a regular file. A FIFO, a device, a directory or a socket
// is refused, so no open blocks for a reader and no device is written; and
// an output that is the same file as one of `inputs` (device and inode,
// symbolic links followed, so a hard link or a link to an input counts) is
// refused, so no output replaces what the run reads. Throws Failure 64 with
// a line that names the output and what it is; an input that is not there
// is passed over.
void CheckOutputFile(const std::string& output, const std::vector<std::string>& inputs);

// `a` and `b` are one existing file or device (device and inode, symbolic
// links followed): two names of one board's tty.
bool SameHostFile(const std::string& a, const std::string& b);

// DOS name patterns: "*" and "?" wildcards, compared without regard to
// case (a to z). A pattern that ends in ".*" also matches the name without
// an extension ("*.*" matches README, APP.* matches APP).
bool MatchesDosPattern(const std::string& pattern, const std::string& name);

}  // namespace gx5t
