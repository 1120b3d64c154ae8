// A way for the tests to reach a core of the Korva family from scripts before the product has a
// Korva thread model: the tests' model thread (sixteen 32-bit registers over the target's comms)
// serves the Qlv1 processor code, so that a demonstration probe "demo qlv1 ..." makes a target
// of that family, whose comms hold a recorded Korva trace. Python reaches it with ctypes, in the
// test build of the module only; a Java program, which cannot, has it served from the module's
// load by setting XQ_TEST_KORVA_STAND_IN in its environment.

#include "debug/tests/support/model_thread.h"
#include "debug/threads/thread_factory.h"

#include <cstdlib>
#include <memory>

// 0 once the model serves the code, for the rest of the process.
extern "C" __attribute__((visibility("default"))) int xq_test_serve_korva_cores() {
    thread_factory::RegisterModel(
        thread_factory::ThreadModel::qlv1,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor, CGenericTarget*,
           zel::logger&, CGenericThread*) -> std::unique_ptr<CGenericThread> {
            return std::make_unique<xq_test::model_thread>(comms, id, processor);
        });
    return 0;
}

namespace {

const bool served_from_load =
    std::getenv("XQ_TEST_KORVA_STAND_IN") != nullptr && xq_test_serve_korva_cores() == 0;

} // namespace
