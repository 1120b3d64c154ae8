#include "debug/tests/support/directory_listing.h"

#include <dirent.h>

#include <algorithm>

namespace xq_test {

std::vector<std::string> DirectoryNames(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            names.push_back(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace xq_test
