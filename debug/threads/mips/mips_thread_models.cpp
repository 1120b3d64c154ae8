/*
 * Hands the factory a maker function for each of the two thread classes, both stamped from one
 * template; no thread is built until the factory calls a maker.
 */
#include "debug/threads/mips/mips_thread_models.h"

#include "debug/threads/mips/mips64_thread.h"
#include "debug/threads/thread_factory.h"

namespace thread_models {
namespace {

template <class Model>
ThreadMaker MipsMakerOf() {
    // The lambda captures nothing, and the logger it is passed goes unused.
    return [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
              CGenericTarget* target, zel::logger&,
              CGenericThread* parent) -> std::unique_ptr<CGenericThread> {
        return std::make_unique<Model>(id, comms, processor, target, parent);
    };
}

} // namespace

void RegisterMipsModels() {
    using thread_factory::ThreadModel;
    thread_factory::RegisterModel(ThreadModel::mips32, MipsMakerOf<CThreadMIPS32>());
    thread_factory::RegisterModel(ThreadModel::mips64, MipsMakerOf<CThreadMIPS64>());
}

} // namespace thread_models
