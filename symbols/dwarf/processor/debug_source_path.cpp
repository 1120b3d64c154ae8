#include "symbols/dwarf/processor/debug_source_path.h"

#include "symbols/path_components.h"

namespace symbols {

const char* ResolveDebugSourcePath(std::string& buffer, const char* directory, const char* name) {
    const std::string leaf = name == nullptr ? std::string() : std::string(name);
    if (directory == nullptr || *directory == '\0')
        buffer = NormalisePath(leaf, '/');
    else if (leaf.empty())
        buffer = NormalisePath(directory, '/');
    else
        buffer = NormalisePath(JoinPath(directory, leaf, '/'), '/');
    return buffer.c_str();
}

} // namespace symbols
