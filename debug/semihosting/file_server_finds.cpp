#include "debug/semihosting/file_server_finds.h"

#include "foundation/os/file_system.h"
#include "foundation/text/regex_filter.h"
#include "foundation/text/string_utils.h"
#include "symbols/path_components.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

std::map<int, FileServerFindState>& FileServerFinds::Table() {
    static std::map<int, FileServerFindState> table;
    return table;
}

std::vector<std::string> FileServerFinds::MatchingNames(const std::string& directory,
                                                        const std::string& pattern) {
    std::string expression = pattern;
    zel::wildcard_to_regex(expression);
    std::vector<std::string> names = zel::filter_matching_icase({".", ".."}, expression);
    const std::vector<std::string> listed =
        zel::filter_matching_icase(file_ops::list_directory(directory), expression);
    names.insert(names.end(), listed.begin(), listed.end());
    return names;
}

int FileServerFinds::Insert(FileServerFindState state) {
    std::map<int, FileServerFindState>& table = Table();
    int handle = 0;
    while (table.count(handle) != 0) {
        ++handle;
    }
    table.emplace(handle, std::move(state));
    return handle;
}

FileServerFileSystem::FindHandle FileServerFinds::Hold(int handle) {
    return FileServerFileSystem::FindHandle(
        handle, [](long held) { Table().erase(static_cast<int>(held)); });
}

int FileServerFinds::Next(int handle, FileServerFindEntry& entry) {
    const auto found = Table().find(handle);
    if (found == Table().end()) {
        return EINVAL;
    }
    FileServerFindState& state = found->second;
    if (state.index < 0 || static_cast<std::size_t>(state.index) >= state.names.size()) {
        return ENOENT;
    }
    const std::string& name = state.names[static_cast<std::size_t>(state.index)];
    if (name.size() >= kNameSize) {
        return ENOMEM;
    }
    struct stat status {};
    if (::stat(symbols::JoinPath(state.directory, name, '/').c_str(), &status) == -1) {
        return errno;
    }
    entry.size = static_cast<std::uint32_t>(status.st_size);
    entry.attributes =
        ((status.st_mode & 0x4000) != 0 ? 0x10u : 0u) | ((status.st_mode & 0222) == 0 ? 0x01u : 0u);
    entry.name = name;
    ++state.index;
    return 0;
}

std::vector<std::uint8_t> FileServerFinds::ResultBlock(const FileServerFindEntry& entry,
                                                       bool bigEndian) {
    std::vector<std::uint8_t> block(kResultBlockSize, 0);
    const std::uint32_t words[] = {entry.size, entry.attributes};
    for (std::size_t w = 0; w < 2; ++w) {
        for (std::size_t n = 0; n < 4; ++n) {
            block[4 * w + (bigEndian ? 3 - n : n)] = static_cast<std::uint8_t>(words[w] >> (8 * n));
        }
    }
    std::copy(entry.name.begin(), entry.name.begin() + std::min(entry.name.size(), kNameSize - 1),
              block.begin() + 8);
    return block;
}
