// Profile files as the program that starts a task sees them, before the task
// reads them: whether the settings it will find there can be read at all.
#pragma once

#include <filesystem>
#include <string>

namespace win16 {

// Why the profile `name` (a bare name is a file of the Windows directory, as
// GetPrivateProfileString finds it) is there and cannot be read whole: no
// permission, a directory or a FIFO in its place, more than the largest
// profile we read. Empty when it reads, and when there is none (a missing
// profile reads as the defaults, as in Windows).
std::string profileReadProblem(const char* name, const std::filesystem::path& windowsDirectory);

}  // namespace win16
