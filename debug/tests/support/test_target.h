#pragma once

// A core of the tests for targets: a thread model registered with the thread factory for the
// MIPS processor types (it keeps the target and parent it was made with and can refuse to
// connect), and a processor configuration with settings.

#include "debug/targets/target.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/thread_factory.h"
#include "foundation/log/logger.h"
#include "scripting/xqtiny/tests/support/recording_logger.h"
#include "targets/cpu_info.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xq_test {

using recording_logger = xqtiny_test::RecordingLogger;

class configured_cpu : public targets::fixed_cpu_info {
public:
    explicit configured_cpu(targets::property_list settings = {})
        : fixed_cpu_info("test core", 5), settings(std::move(settings)) {}
    targets::property_list properties() const override { return settings; }
    boost::shared_ptr<targets::cpu_info> clone() const override;

    targets::property_list settings;
};

class core_thread : public model_thread {
public:
    core_thread(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                CGenericTarget* target, CGenericThread* parent);
    ~core_thread() override;

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;
    // The processor's own name, as the MIPS models refine their family name.
    std::string GetCoreName(const std::string& familyName) override;
    // The breakpoint kinds listed in breakpointKinds, else the base's answer.
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                std::uint32_t kind) override;

    // Set to make every connection attempt fail.
    bool refuseConnect = false;
    int connectAttempts = 0;
    std::vector<std::uint32_t> breakpointKinds;
    // Disconnections of this thread, counted in a record that outlives it.
    std::shared_ptr<std::vector<STPID>> disconnected;
    std::shared_ptr<std::vector<STPID>> destroyed;
};

// Registers core_thread for the MIPS32, MIPS64 and coherence-manager processor types while it
// lives, and keeps what the factory made.
class core_models {
public:
    core_models();
    std::vector<core_thread*> made;
    std::shared_ptr<std::vector<STPID>> disconnected = std::make_shared<std::vector<STPID>>();
    std::shared_ptr<std::vector<STPID>> destroyed = std::make_shared<std::vector<STPID>>();

private:
    ThreadMaker Maker();
    thread_factory::ScopedModel mips32;
    thread_factory::ScopedModel mips64;
    thread_factory::ScopedModel coherenceManager;
};

extern const VrellSerialNum kTestProbe;

// A MIPS core (core 1 of SoC 0) whose hardware threads are listed in the order given.
ConnectedCore MipsCore(const std::vector<std::uint32_t>& threadOrder,
                       std::uint32_t processorType = 0x2000,
                       const targets::property_list& settings = {});

// A MIPS32 target of one hardware thread (core 1 of SoC 0) on a model comms, with what it needs.
struct one_core_target {
    one_core_target();
    core_models models;
    boost::shared_ptr<model_comms> comms;
    FileServerSettings shared;
    recording_logger logger;
    const STPIDCore core;
    CGenericTarget target;
};

} // namespace xq_test
