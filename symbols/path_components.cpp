#include "symbols/path_components.h"

#include "foundation/os/path_name.h"

namespace symbols {

std::string JoinPath(const std::string& directory, const std::string& path, char separator) {
    return file_ops::join_path(directory, path, separator);
}

std::string LastPathComponents(const std::string& path, char separator) {
    return file_ops::normalise_path(path, separator);
}

} // namespace symbols
