/*
 * Builds the processors, cores and threads that target tests run on. core_models registers a maker
 * with the thread factory, and the core_thread objects it makes write their disconnection and
 * destruction into vectors shared with core_models. MipsCore describes a core, and one_core_target
 * joins models, comms and target into one fixture.
 */
#include "debug/tests/support/test_target.h"

#include <algorithm>

#include <boost/make_shared.hpp>

namespace xq_test {

const VrellSerialNum kTestProbe("ZA-zez 00042");

boost::shared_ptr<targets::cpu_info> configured_cpu::clone() const {
    return boost::make_shared<configured_cpu>(*this);
}

core_thread::core_thread(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                         CGenericTarget* target, CGenericThread* parent)
    : model_thread(comms, id, processor) {
    target_ = target;
    parent_ = parent;
}

core_thread::~core_thread() {
    // Null unless core_models or a test has set the record.
    if (destroyed) {
        destroyed->push_back(id());
    }
}

bool core_thread::SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                         std::uint32_t kind) {
    if (std::find(breakpointKinds.begin(), breakpointKinds.end(), kind) != breakpointKinds.end()) {
        return true;
    }
    return model_thread::SupportsBreakpointKind(type, mode, kind);
}

bool core_thread::Connect(bool stateProcessing, bool& madeConnection) {
    // Counted before the refusal, so refused attempts show up in connectAttempts too.
    ++connectAttempts;
    if (refuseConnect) {
        madeConnection = false;
        return false;
    }
    return model_thread::Connect(stateProcessing, madeConnection);
}

void core_thread::Disconnect() {
    if (disconnected) {
        disconnected->push_back(id());
    }
    model_thread::Disconnect();
}

std::string core_thread::GetCoreName(const std::string&) {
    return description().cpuInfo->name();
}

core_models::core_models()
    : mips32(thread_factory::ThreadModel::mips32, Maker()),
      mips64(thread_factory::ThreadModel::mips64, Maker()),
      coherenceManager(thread_factory::ThreadModel::mipsCoherenceManager, Maker()) {}

ThreadMaker core_models::Maker() {
    // Captures this, so the core_models object must stay in place while registered. The records
    // are read when a thread is made, not when the maker is.
    return [this](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                  CGenericTarget* target, zel::logger&, CGenericThread* parent) {
        std::unique_ptr<core_thread> thread(new core_thread(id, comms, processor, target, parent));
        thread->disconnected = disconnected;
        thread->destroyed = destroyed;
        // A plain pointer: ownership passes to the caller below, and the entry dangles once the
        // thread is destroyed.
        made.push_back(thread.get());
        return std::unique_ptr<CGenericThread>(std::move(thread));
    };
}

ConnectedCore MipsCore(const std::vector<std::uint32_t>& threadOrder, std::uint32_t processorType,
                       const targets::property_list& settings) {
    ConnectedCore core;
    core.probe = kTestProbe;
    core.socIndex = 0;
    core.index = 1;
    for (std::uint32_t index : threadOrder) {
        ProcessorEntry entry;
        entry.socIndex = 0;
        entry.coreIndex = 1;
        entry.index = index;
        entry.processorType = processorType;
        entry.cpuInfo = boost::make_shared<configured_cpu>(settings);
        core.processors.push_back(entry);
    }
    return core;
}

// The indexes 0 and 1 match those MipsCore sets. models is declared before target, so the thread
// models are registered before the target is built and outlive it.
one_core_target::one_core_target()
    : comms(boost::make_shared<model_comms>()), core(kTestProbe, 0, 1),
      target(core, MipsCore({0}), comms, &shared, logger) {}

} // namespace xq_test
