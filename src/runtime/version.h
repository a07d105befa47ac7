#pragma once
// What --version says: the tool's version on the first line, the build
// (the source revision and the build type, taken when the build was
// configured) on the second.
#include <string>

namespace gx5t {

// For "gx5t" the first line is the one the tool has always given; other
// programs of the package ("gx5t-target") name themselves and the version.
std::string VersionText(const std::string& program);
// The version and the build in one line, as a production record names
// them: "1.33 git 1a2b3c4".
std::string BuildName();

}  // namespace gx5t
