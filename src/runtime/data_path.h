#pragma once
// Where the data path (the configuration's "PATH$", ending in "\" or
// empty) puts the image files.
#include <string>

namespace gx5t {

// "C:\WORK", "D:SFL": the drive named.
bool NamesDrive(const std::string& path);
// "C:\WORK", "\WORK", "D:\": from the root of a drive, whatever directory
// is current.
bool FromRoot(const std::string& path);

// The directory `path` names, to put an image's name after. A path from a
// root or with a drive stands as it is, and an empty one is the current
// directory. Any other ("SFL\", "..\IMG\") lies below the start directory
// (`start_dir`: "C:\BENCH", or "C:" at a root), as the menu shows it and as
// the next start-up reads it from the saved configuration: the current
// directory may have become the data directory itself, and the path is not
// taken below it a second time.
std::string DataDirectory(const std::string& path, const std::string& start_dir);

}  // namespace gx5t
