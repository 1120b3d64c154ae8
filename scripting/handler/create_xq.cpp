#include "scripting/handler/create_xq.h"

#include "debug/facade/vorn.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/module_version.h"

#include <memory>
#include <mutex>

namespace {

// The handler is never destroyed: target teardown at exit belongs to the facade.
std::mutex creation_mutex;
Scripting::Handler* the_handler = nullptr;

Scripting::Handler* CreateHandlerOnce() {
    const std::lock_guard<std::mutex> lock(creation_mutex);
    if (the_handler == nullptr) {
        auto environment = std::make_unique<DSEnvironment>(&CVORN::Global(), LoadedModuleVersion());
        the_handler = new Scripting::Handler(environment.release());
    }
    return the_handler;
}

} // namespace

namespace Scripting {

void SetThreadName(const std::string&) {
    // Nothing in the system reads thread names.
}

} // namespace Scripting

Scripting::Handler* CreateXQ() {
    return CreateHandlerOnce();
}

Scripting::Handler* CreateXQ(int) {
    return CreateHandlerOnce();
}
