#pragma once

// The one place where processor type codes meet thread classes. A target never names a thread
// class: it hands the processor entry of a hardware thread, or of a child thread a script asks
// for, to CreateThread, which builds the model registered for the entry's processor type code.
// Every thread model registers itself under the codes it serves; a code no model serves fails.

#include "debug/comms/comms.h"
#include "debug/targets/stpid.h"
#include "debug/threads/processor_entry.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zel {
class logger;
}

class CGenericTarget;
class CGenericThread;

// Builds one thread model. A model that takes no parent receives none.
using ThreadMaker = std::function<std::unique_ptr<CGenericThread>(
    const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor, CGenericTarget* target,
    zel::logger& logger, CGenericThread* parent)>;

namespace thread_factory {

// The thread models a processor type code stands for. Codes outside this list name no processor
// at all; codes inside it fail too until the model of their processor is registered.
enum class ThreadModel {
    none,
    arm7,
    qlv1,
    oskelt,
    korvaIp,
    pyrn,
    pyrn2,
    korva2,
    jov,
    mips32,
    mips64,
    mipsCoherenceManager,
    crb,
    i386,
    shader,
    gdbServer,
};

ThreadModel ModelForProcessorType(std::uint32_t processorType);

// Makes maker the builder of every processor type code of model, replacing any earlier one.
void RegisterModel(ThreadModel model, ThreadMaker maker);
void UnregisterModel(ThreadModel model);

// Registers a model for the lifetime of the object (a model of the tests, for example). While it
// lives it serves the model's codes in place of any maker RegisterModel gave, earlier or later;
// the newest scoped model wins.
class ScopedModel {
public:
    ScopedModel(ThreadModel model, ThreadMaker maker);
    ScopedModel(const ScopedModel&) = delete;
    ScopedModel& operator=(const ScopedModel&) = delete;
    ~ScopedModel();

private:
    ThreadModel model;
};

} // namespace thread_factory

// Builds the thread of processor.processorType; the caller owns it. Throws std::runtime_error
// "Processor type not recognised" for a code no registered model serves. The coherence manager
// model is built without the parent. A maker that throws leaves nothing behind.
std::unique_ptr<CGenericThread> CreateThread(const STPID& id, const CommsPtr& comms,
                                             const ProcessorEntry& processor,
                                             CGenericTarget* target, zel::logger& logger,
                                             CGenericThread* parent);
