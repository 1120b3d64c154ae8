#include "scripting/operations/tests/support/demo_handler_session.h"

#include "debug/registry/global_target.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/module_version.h"
#include "scripting/values/any.h"

#include <memory>

namespace operations_test {

namespace {

CVORN& WithLocksIn(CVORN& facade, const std::string& directory) {
    facade.registry().SetLockDirectory(directory);
    return facade;
}

} // namespace

DemoHandlerSession::DemoHandlerSession(const std::string& serial)
    : handler(new DSEnvironment(&WithLocksIn(facade, scratch.path()), LoadedModuleVersion())),
      probe(VrellSerialNum::Demo, serial) {
    handler.AddTarget(Scripting::Any(probe.ToString()));
}

DemoHandlerSession::~DemoHandlerSession() = default;

STPID DemoHandlerSession::Thread() const {
    return STPID::ForThread(STPIDCore(probe, 0, 0), 0);
}

} // namespace operations_test
