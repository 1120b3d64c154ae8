/*
 * Reduces a raw path to a plain file name that can be created inside a directory: "src/a:b.cl"
 * becomes "a_b.cl", while "src/" leaves nothing and falls back.
 */
#include "debug/threads/shader/shader_source_name.h"

#include <algorithm>

namespace shader {

std::string ShaderSourceFileName(const std::string* rawFileName) {
    const std::string fallback = "shader_src";
    if (rawFileName == nullptr)
        return fallback;
    const std::size_t slash = rawFileName->rfind('/');
    std::string name = slash == std::string::npos ? *rawFileName : rawFileName->substr(slash + 1);
    std::replace(name.begin(), name.end(), ':', '_');
    if (name.empty() || name == "." || name == "..")
        return fallback;
    return name;
}

} // namespace shader
