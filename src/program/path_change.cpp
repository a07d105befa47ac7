#include "program/path_change.h"

#include "program/app.h"
#include "runtime/data_path.h"

namespace gx5t {

namespace {

// Makes the data directory of the stored path current, with its drive.
// "D:SFL" lies below the current directory of D, which stays: changing
// into it would put its files below it twice (D:SFL\SFL\).
void EnterDataPath(App& app, const std::string& stored) {
  FileSystem& files = app.rt.os.files;
  const std::string p = stored.substr(0, stored.size() - 1);  // without the final "\"
  if (FromRoot(stored)) {
    files.ChangeDir(NamesDrive(p) && p.size() == 2 ? stored : p);  // "D:" is stored as "D:\", the root
    if (NamesDrive(p)) files.ChangeDrive(p[0]);
  } else if (NamesDrive(p)) {
    files.ChangeDrive(p[0]);
  } else {
    const std::string& start = app.start.StartDir;
    files.ChangeDir(DataDirectory(p, start));
    if (NamesDrive(start)) files.ChangeDrive(start[0]);
  }
}

}  // namespace

void PathChange(App& app) {
  app.rt.console.PrintLine();
  app.rt.console.PrintLine("         EXAMPLE C:\\***\\***");
  std::string p = app.rt.console.InputLine("  Input PATH=", /*question_mark=*/false);
  // Enter alone keeps the data path, the directory and the drive: it would
  // otherwise make the root the data path ("\"), where the images are not.
  if (p.empty()) return;
  if (p.back() == '\\') p.pop_back();
  app.Config.SetConfigValue(kRowPath, p + "\\");
  if (p.empty()) return;  // "\": the root of the current drive, changing nothing
  // A change the file system refuses leaves directory and drive as they
  // were; the dialogue says nothing of it.
  try {
    EnterDataPath(app, p + "\\");
  } catch (const Failure&) {
  }
}

}  // namespace gx5t
