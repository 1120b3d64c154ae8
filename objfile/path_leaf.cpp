#include "objfile/path_leaf.h"

std::string SplitPathLeaf(std::string& path) {
    std::string::size_type separator = path.find_last_of("/\\");
    if (separator != std::string::npos) {
        std::string leaf = path.substr(separator + 1);
        path.erase(separator == 0 ? 1 : separator);
        return leaf;
    }
    std::string::size_type colon = path.rfind(':');
    if (colon != std::string::npos) {
        std::string leaf = path.substr(colon + 1);
        path.erase(colon + 1);
        return leaf;
    }
    std::string leaf;
    leaf.swap(path);
    return leaf;
}
