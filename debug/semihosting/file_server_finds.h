#pragma once

// The find states behind the target's findfirst and findnext: one table for the process, keyed
// by find handle, each state the directory searched, the names found and the next one to hand
// out. The thread that made a handle holds it in its target's file system; the state goes when
// that holder lets go.

#include "debug/semihosting/file_server_file_system.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FileServerFindState {
    std::string directory;
    std::vector<std::string> names;
    int index = 0;
};

// One entry as the target's find result block carries it.
struct FileServerFindEntry {
    std::uint32_t size = 0;
    std::uint32_t attributes = 0;
    std::string name;
};

class FileServerFinds {
public:
    static std::map<int, FileServerFindState>& Table();

    // The names of the directory matching the wildcard pattern ('*' any run, letter case
    // ignored): "." and ".." first when they match, then the directory's own in the host's order.
    static std::vector<std::string> MatchingNames(const std::string& directory,
                                                  const std::string& pattern);
    // The lowest handle not in the table, which now holds the state.
    static int Insert(FileServerFindState state);
    // A holder whose release removes the handle's state.
    static FileServerFileSystem::FindHandle Hold(int handle);
    // The next entry of the handle; 0, or the errno of the failure (the index then stays).
    static int Next(int handle, FileServerFindEntry& entry);

    // 268 bytes: size, attributes (both swapped for a big-endian target), the name and its NUL.
    static std::vector<std::uint8_t> ResultBlock(const FileServerFindEntry& entry, bool bigEndian);
    static constexpr std::size_t kResultBlockSize = 268;
    static constexpr std::size_t kNameSize = 260;
};
