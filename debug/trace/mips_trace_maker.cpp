// The trace layer's maker of the MIPS trace objects: the PDtrace and iFlowtrace methods, and the
// support object over the core's configuration and the words the core holds now.

#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/mips/mips_trace_methods.h"
#include "debug/trace/mips_trace_methods.h"
#include "debug/trace/trace_config_words.h"

#include <utility>

namespace {

// The coherence manager describes no core: its method sees the configuration of a plain
// little-endian one with all-zero registers.
struct manager_configuration {
    targets::mips::config core{0, 0, 0, {}};
};

class coherence_manager_trace : private manager_configuration, public PDTrace {
public:
    // The manager's TAP registers come in the host's order.
    explicit coherence_manager_trace(CGenericThread& thread)
        : PDTrace(thread, core, std::make_unique<ejtagTCBregAccessor>(thread, false, true)) {}
};

class trace_layer_maker : public mips_trace::TraceMethodMaker {
public:
    // Cores whose PRId company and processor read 0x01B0 reach their TCB as registers of the
    // register table; every other core through EJTAG.
    std::unique_ptr<IMIPSTrace> MakePDTrace(CThreadMIPS& thread) override {
        const targets::mips::config& core = thread.Configuration();
        std::unique_ptr<TCBregAccessor> accessor;
        if (((core.prid() >> 8) & 0xFFFFu) == 0x01B0) {
            accessor = std::make_unique<mdhTCBregAccessor>(thread);
        } else {
            accessor = std::make_unique<ejtagTCBregAccessor>(thread, core.is_big_endian(), false);
        }
        return std::make_unique<PDTrace>(thread, core, std::move(accessor));
    }
    std::unique_ptr<IMIPSTrace> MakeIFlowTrace(CThreadMIPS& thread) override {
        return std::make_unique<IFlowTrace>(thread, thread.Configuration());
    }
    std::unique_ptr<IMIPSTrace> MakeCoherenceManagerTrace(CGenericThread& thread) override {
        return std::make_unique<coherence_manager_trace>(thread);
    }
    ITcbRevSupport* MakeTraceSupport(CThreadMIPS& thread) override {
        return trace_config::MakeTcbRevSupport(thread.Configuration(),
                                               mips_trace::CoreWords(thread));
    }
};

} // namespace

namespace mips_trace {

std::shared_ptr<TraceMethodMaker> DefaultTraceMethodMaker() {
    return std::make_shared<trace_layer_maker>();
}

} // namespace mips_trace
