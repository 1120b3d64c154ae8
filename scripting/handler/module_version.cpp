#include "scripting/handler/module_version.h"

namespace {

// The banner is a text a reader of the library file can search for, so it is kept in the file
// as one literal rather than built at run time.
const ModuleVersion module_version{8,
                                   6,
                                   5,
                                   1513346799,
                                   "zelkin Release Build",
                                   "$ZELVersion: 8.6.5.1513346799 zelkin Release Build $"};

} // namespace

const ModuleVersion& LoadedModuleVersion() {
    return module_version;
}
