#include "bsp/packages/ziz_files.h"

#include "library/package_locations.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace bsp {

std::vector<std::string> DefaultZizDirectories() {
    try {
        return HardwareDefinitionDirectories();
    } catch (const std::runtime_error&) {
        // Without a home directory only an explicitly given package can be used.
        return {};
    }
}

std::string ZizFileOfCore(const TargetCoreRecord& core) {
    return core.zizFile;
}

std::vector<std::string> ListZizFiles(const std::string& pattern,
                                      const std::vector<std::string>& directories,
                                      file_ops::filesystem& fs) {
    return ListFilesInDirectories(pattern, directories, fs);
}

std::string ResolveZizFile(const std::string& name, const std::vector<std::string>& directories,
                           file_ops::filesystem& fs) {
    return FindInDirectories(name, directories, fs);
}

std::string ResolveLinkedFile(const std::string& referring_file, const std::string& name,
                              const std::vector<std::string>& directories,
                              file_ops::filesystem& fs) {
    return FindBesideOrInDirectories(referring_file, name, directories, fs);
}

std::int32_t FileTime(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return static_cast<std::int32_t>(std::time(nullptr));
    }
    return static_cast<std::int32_t>(std::max(status.st_mtime, status.st_ctime));
}

} // namespace bsp
