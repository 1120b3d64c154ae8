#include "debug/semihosting/file_server_path.h"

#include "library/path_value.h"
#include "symbols/path_components.h"

#include <algorithm>
#include <cerrno>

namespace {

std::string Joined(std::vector<std::string>::const_iterator first,
                   std::vector<std::string>::const_iterator last) {
    return path_util::JoinRange(first, last, '/');
}

} // namespace

bool IsSkippedComponent(const std::string& component) {
    return component == "\\" || component == "/" || component == ".";
}

bool IsEscapingComponent(const std::string& component) {
    return component == ".." || component.find(':') != std::string::npos;
}

int CountLeadingMatches(const std::vector<std::string>& first,
                        const std::vector<std::string>& second) {
    const std::size_t length = std::min(first.size(), second.size());
    int count = 0;
    for (std::size_t i = 0; i < length && second[i].find(first[i]) != std::string::npos; ++i) {
        ++count;
    }
    return count;
}

FileServerPaths ResolveFileServerPath(const std::string& root, const std::string& base,
                                      const std::string& path, bool refuseEscape, char separator) {
    const std::string full = symbols::JoinPath(base, path, '/');
    const path_util::Path split = path_util::SplitPath(full);
    const std::vector<std::string>& components = split.components;
    const auto start = std::find_if_not(components.begin(), components.end(), IsSkippedComponent);
    const std::string rest = Joined(start, components.end());

    if (refuseEscape) {
        // A network path names another host: its root would survive the join with the root.
        if (split.root_kind == path_util::kNetwork ||
            std::any_of(components.begin(), components.end(), IsEscapingComponent)) {
            throw FileServerError("Path '" + symbols::NormalisePath(full, separator) +
                                      "' attempts to access files outside of the FileServer "
                                      "root '" +
                                      root + "'",
                                  ENOENT, -1);
        }
        return {symbols::NormalisePath(symbols::JoinPath(root, rest, '/'), separator), "/" + rest};
    }
    if (split.root_kind == path_util::kRooted) {
        const std::string host =
            symbols::NormalisePath(Joined(components.begin(), components.end()), separator);
        return {host, host};
    }
    return {symbols::NormalisePath(symbols::JoinPath(root, rest, '/'), separator), rest};
}
