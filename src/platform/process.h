#pragma once
// The running program's own file and simple file tests.

#include <string>
#include <string_view>

namespace kerv::platform {

/// Full path of the program file.
std::string programPath();
/// Folder of the program file, with a trailing separator.
std::string programDir();
/// True when the path names something that is not a folder. When its status
/// cannot be read for a reason other than "does not exist", a directory listing
/// of its folder decides.
bool fileExists(const std::string& path);
/// The file system's name of a path kept as CP1250 text (as every text of the
/// configuration is): this file system names files in UTF-8.
std::string fileSystemName(std::string_view cp1250Path);

}  // namespace kerv::platform
