#include "program/path_change.h"

#include <cctype>

#include "program/app.h"

namespace gx5t {

void PathChange(App& app) {
  app.rt.console.PrintLine();
  app.rt.console.PrintLine("         EXAMPLE C:\\***\\***");
  std::string p = app.rt.console.InputLine("  Input PATH=", /*question_mark=*/false);
  // Enter alone keeps the data path, the directory and the drive: it would
  // otherwise make the root the data path ("\"), where the images are not.
  if (p.empty()) return;
  if (p.back() == '\\') p.pop_back();
  app.Config.SetConfigValue(kRowPath, p + "\\");
  // A change the file system refuses leaves directory and drive as they
  // were; the dialogue says nothing of it.
  try {
    if (!p.empty()) app.rt.os.files.ChangeDir(p);
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
      app.rt.os.files.ChangeDrive(p[0]);
  } catch (const Failure&) {
  }
}

}  // namespace gx5t
