#pragma once

#include <string>

namespace Scripting {

// The version of this build of the scripting library, as "major.minor.patch".
std::string ModuleVersion();

} // namespace Scripting
