#include "symbols/path_components.h"

namespace symbols {

int PathRootKind(const std::string& path) {
    return static_cast<int>(file_ops::path_type_of(path));
}

std::string JoinPath(const std::string& directory, const std::string& path, char separator) {
    // A directory text that carries its terminator ends like one ending in a separator.
    if (!directory.empty() && directory.back() == '\0' && PathRootKind(path) == 0)
        return directory + path;
    return file_ops::join_path(directory, path, separator);
}

std::vector<std::string> SplitPathComponents(std::string& path) {
    std::string consumed;
    consumed.swap(path);
    return file_ops::path_components(std::move(consumed));
}

std::string NormalisePath(const std::string& path, char separator) {
    return file_ops::normalise_path(path, separator);
}

} // namespace symbols
