#include "objfile/path_leaf.h"

#include "foundation/os/path_name.h"

std::string SplitPathLeaf(std::string& path) {
    return file_ops::split_last(path);
}

std::pair<std::string, std::string> PathLeaf(std::string path) {
    return file_ops::split_path(std::move(path));
}
