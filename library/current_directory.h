#pragma once

// The process's working directory, where readers look for a file that no search path holds.

#include <string>

// Throws file_ops::system_error when the system cannot tell it (the directory was removed).
std::string CurrentDirectory();
