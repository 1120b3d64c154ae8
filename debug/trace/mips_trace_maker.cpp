// The trace layer's maker of the MIPS trace objects: the support object over the core's
// configuration and the words the core holds now.

#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/mips/mips_trace_methods.h"
#include "debug/threads/target_thread_context.h"
#include "debug/trace/trace_config_words.h"

#include <stdexcept>

namespace {

class trace_layer_maker : public mips_trace::TraceMethodMaker {
public:
    std::unique_ptr<IMIPSTrace> MakePDTrace(CThreadMIPS&) override {
        throw std::runtime_error("No trace methods are available");
    }
    std::unique_ptr<IMIPSTrace> MakeIFlowTrace(CThreadMIPS&) override {
        throw std::runtime_error("No trace methods are available");
    }
    ITcbRevSupport* MakeTraceSupport(CThreadMIPS& thread) override {
        const TargetThreadContext* context = thread.targetContext();
        return trace_config::MakeTcbRevSupport(
            thread.Configuration(),
            context != nullptr ? context->traceConfiguration : thread.DefaultTraceConfiguration());
    }
};

} // namespace

namespace mips_trace {

std::shared_ptr<TraceMethodMaker> DefaultTraceMethodMaker() {
    return std::make_shared<trace_layer_maker>();
}

} // namespace mips_trace
