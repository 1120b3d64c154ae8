#include "scripting/module_version.h"

#ifndef XQ_VERSION
#error "XQ_VERSION must be defined by the build"
#endif

namespace Scripting {

std::string ModuleVersion() {
    return XQ_VERSION;
}

} // namespace Scripting
