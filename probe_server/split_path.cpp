#include "probe_server/split_path.h"

namespace {

const char* const separators = "/\\";

} // namespace

std::string split_path(std::string& path) {
    const auto last = path.find_last_of(separators);
    if (last == std::string::npos) {
        const auto colon = path.rfind(':');
        std::string name = colon == std::string::npos ? path : path.substr(colon + 1);
        path.erase(colon == std::string::npos ? 0 : colon + 1);
        return name;
    }
    std::string name = path.substr(last + 1);
    const auto kept = path.find_last_not_of(separators, last);
    if (kept == std::string::npos) {
        path.erase(1); // the root separator
    } else if (path[kept] == ':') {
        path.erase(kept + 2); // the drive colon and the separator after it
    } else {
        path.erase(kept + 1);
    }
    return name;
}
