/*
 * Gives the thread factory one maker for each small model, so that threads of these kinds can be
 * built without the factory's callers naming their classes.
 */
#include "debug/threads/models/thread_models.h"

#include "debug/threads/models/arm_thread.h"
#include "debug/threads/models/custom_register_thread.h"
#include "debug/threads/models/gdbserver_thread.h"
#include "debug/threads/models/i386_thread.h"
#include "debug/threads/models/jov/jov_thread.h"
#include "debug/threads/thread_factory.h"

namespace thread_models {
namespace {

// A model fits here only if it can be constructed from the id, comms, processor, target and
// parent, in that order; the factory's logger is dropped.
template <class Model>
ThreadMaker MakerOf() {
    return [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
              CGenericTarget* target, zel::logger&,
              CGenericThread* parent) -> std::unique_ptr<CGenericThread> {
        return std::make_unique<Model>(id, comms, processor, target, parent);
    };
}

} // namespace

// The test setups call this repeatedly in one process, so it must stay fit for repeated calls.
void RegisterSmallModels() {
    using thread_factory::ThreadModel;
    thread_factory::RegisterModel(ThreadModel::arm7, MakerOf<CThreadARM7>());
    thread_factory::RegisterModel(ThreadModel::gdbServer, MakerOf<CThreadGdbServer>());
    thread_factory::RegisterModel(ThreadModel::crb, MakerOf<CThreadCRB>());
    thread_factory::RegisterModel(ThreadModel::i386, MakerOf<CThreadi386>());
    // The Jov DSP cores of the Quv platform.
    thread_factory::RegisterModel(ThreadModel::jov, MakerOf<CThreadJOV>());
}

} // namespace thread_models
