#pragma once

// Where package files are looked for, and how a name becomes a path: the default search
// directories, the listing of one kind of file over the search directories, the resolution of
// a named or linked file, and a file's time stamp.

#include "debug/interfaces/target_core_record.h"
#include "foundation/os/file_system.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bsp {

// The installed package's description directories, the user's own first; none when they
// cannot be found.
std::vector<std::string> DefaultZizDirectories();

// The package file configured for the core; empty for automatic search.
std::string ZizFileOfCore(const TargetCoreRecord& core);

// The files matching the pattern ("*.soc"), directory by directory, each directory's sorted by
// name, and of files with the same name only the first.
std::vector<std::string> ListZizFiles(const std::string& pattern,
                                      const std::vector<std::string>& directories,
                                      file_ops::filesystem& fs);

// A non-empty relative name joined to the first directory where it exists; otherwise the name.
std::string ResolveZizFile(const std::string& name, const std::vector<std::string>& directories,
                           file_ops::filesystem& fs);

// A file named by another: looked for beside the referring file first, then as ResolveZizFile.
std::string ResolveLinkedFile(const std::string& referring_file, const std::string& name,
                              const std::vector<std::string>& directories,
                              file_ops::filesystem& fs);

// The later of the file's modification and status-change times, in seconds; the current time
// when the file cannot be examined.
std::int32_t FileTime(const std::string& path);

} // namespace bsp
