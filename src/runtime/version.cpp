#include "runtime/version.h"

// The build system defines these for this file alone, so that a new
// revision recompiles nothing else. The version is CMakeLists.txt's alone.
#ifndef GX5T_VERSION
#error "GX5T_VERSION comes from the build (CMakeLists.txt)"
#endif
#ifndef GX5T_BUILD_ID
#define GX5T_BUILD_ID "unknown"
#endif
#ifndef GX5T_BUILD_TYPE
#define GX5T_BUILD_TYPE ""
#endif

namespace gx5t {

std::string VersionText(const std::string& program) {
  std::string first = program == "gx5t"
                          ? "gx5t " GX5T_VERSION " (Flash Rom Writing Soft GX5T Ver1.33), Linux edition"
                          : program + " " GX5T_VERSION ", the simulated target board of gx5t";
  std::string build_type = GX5T_BUILD_TYPE;
  return first + "\nbuild " GX5T_BUILD_ID + (build_type.empty() ? "" : ", " + build_type) + "\n";
}

std::string BuildName() { return GX5T_VERSION " " GX5T_BUILD_ID; }

}  // namespace gx5t
