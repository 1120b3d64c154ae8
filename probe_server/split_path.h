#pragma once

// Splits a path of either separator style ("/" or "\") into its directory and file name.

#include <string>

// Returns the text after the last separator and leaves in path the text before it without
// trailing separators; a root separator, and one separator after a drive colon, are kept
// ("/a" gives "/" and "a", "C:\\a" gives "C:\" and "a"). A path without separators but with a
// ":" keeps the text up to and including its last colon; a bare name leaves path empty and is
// returned whole.
std::string split_path(std::string& path);
