#pragma once

// The name under which a shader's source text is saved: the last component of the program
// file's first raw file name, or "shader_src".

#include <string>

namespace shader {

// rawFileName is null when the program file names no file. A ':' would not survive every file
// system, and a name that is empty, "." or ".." would stand for the new directory or its parent
// rather than a file in it, so those become "shader_src".
std::string ShaderSourceFileName(const std::string* rawFileName);

} // namespace shader
