// A way for the tests to make a library thread fail with a script exception, as a script callback
// run on a program load's worker does: the error is raised and caught on a thread of its own and
// handed there to the process's handler, which keeps a copy for the script's next call. Python
// reaches it with ctypes (under the interpreter lock; the thread never enters the interpreter) in
// the test build of the module only.

#include "scripting/handler/create_xq.h"
#include "scripting/handler/handler.h"
#include "scripting/values/script_error.h"

#include <cstring>
#include <string>
#include <thread>

namespace {

using Raiser = void (*)(const std::string& message, const std::string& argument);

template <class E>
void RaiseAs(const std::string& message, const std::string& argument) {
    throw E(message, argument);
}

struct FailureClass {
    const char* name;
    Raiser raise;
};

template <class E>
constexpr FailureClass Entry() {
    return {E::class_name, &RaiseAs<E>};
}

// The classes whose copies the handler operations make.
const FailureClass failure_classes[] = {
    Entry<Scripting::BreakpointError>(),
    Entry<Scripting::ExecutionStateError>(),
    Entry<Scripting::ProfilerError>(),
    Entry<Scripting::AssertionFailed>(),
    Entry<Scripting::CoreDisabled>(),
    Entry<Scripting::CoreOffline>(),
    Entry<Scripting::ExpressionEvaluationError>(),
    Entry<Scripting::ResetOccurred>(),
    Entry<Scripting::TargetAlreadyConnected>(),
    Entry<Scripting::TargetDisconnected>(),
    Entry<Scripting::TargetInvalid>(),
    Entry<Scripting::UnrecoverableMemoryFault>(),
};

} // namespace

// 0 once the thread has failed and handed its error over; -1 for a class it does not raise.
extern "C" __attribute__((visibility("default"))) int
xq_test_fail_on_library_thread(const char* class_name, const char* message, const char* argument) {
    const FailureClass* chosen = nullptr;
    for (const FailureClass& c : failure_classes) {
        if (std::strcmp(c.name, class_name) == 0) {
            chosen = &c;
        }
    }
    if (chosen == nullptr) {
        return -1;
    }
    Scripting::Handler* const handler = CreateXQ();
    const std::string text = message;
    const std::string name = argument;
    std::thread worker([chosen, handler, &text, &name] {
        try {
            chosen->raise(text, name);
        } catch (const Scripting::Error& error) {
            handler->DeferException(error);
        }
    });
    worker.join();
    return 0;
}
