// A way for the tests to reach a core of the Korva family from scripts before the product has a
// Korva thread model: the tests' model thread (sixteen 32-bit registers over the target's comms)
// serves the Qlv1 processor code, so that a demonstration probe "demo qlv1 ..." makes a target
// of that family, whose comms hold a recorded Korva trace. Python reaches it with ctypes, in the
// test build of the module only; a Java program, which cannot, has it served from the module's
// load by setting XQ_TEST_KORVA_STAND_IN in its environment. A test may also have the
// demonstration comms hold no Korva trace recording (xq_test_hold_korva_trace_recording), as
// the comms of a probe without one do.

#include "debug/comms/comms_factory.h"
#include "debug/comms/demo_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/thread_factory.h"
#include "debug/trace/korva_trace_recording.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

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

// Whether the stand-in's demonstration comms hand out their recorded Korva trace; read at each
// request, so that one switch reaches the comms already made.
std::atomic<bool> korva_recording_held{true};

// The demonstration comms, whose Korva trace recording is there only while the switch holds it.
class switched_recording_comms : public CDemoProcComms {
public:
    switched_recording_comms(zel::logger& logger, CommsNotifier notify)
        : CDemoProcComms(logger, std::move(notify)) {}

    std::unique_ptr<KorvaTraceRecording> MakeKorvaTraceRecording(const STPID& target) override {
        if (!korva_recording_held.load()) {
            return nullptr;
        }
        return CDemoProcComms::MakeKorvaTraceRecording(target);
    }
};

} // namespace

// Whether the demonstration comms hold their recorded Korva trace (held non-zero) or none (0).
// The first call has the demonstration comms made from then on switched; those made before it
// (a Disconnect drops them) keep their recording. Returns 0.
extern "C" __attribute__((visibility("default"))) int xq_test_hold_korva_trace_recording(int held) {
    static const bool switched = [] {
        comms_factory::SetMaker(comms_factory::demo_key,
                                [](zel::logger& logger, const CommsNotifier& notify) -> CommsPtr {
                                    return CommsPtr(new switched_recording_comms(logger, notify));
                                });
        return true;
    }();
    static_cast<void>(switched);
    korva_recording_held.store(held != 0);
    return 0;
}
