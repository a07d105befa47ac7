/*
 * Decides from the text alone whether a path stands as given or is joined below the start
 * directory.
 */
#include "runtime/data_path.h"

#include <cctype>

namespace gx5t {

bool NamesDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

bool FromRoot(const std::string& path) {
  // In "D:SFL" index 2 holds 'S', so the path is not from the root.
  const std::size_t at = NamesDrive(path) ? 2 : 0;
  return path.size() > at && (path[at] == '\\' || path[at] == '/');
}

std::string DataDirectory(const std::string& path, const std::string& start_dir) {
  if (path.empty() || NamesDrive(path) || FromRoot(path)) return path;
  return start_dir + "\\" + path;
}

}  // namespace gx5t
