#pragma once

// The handler's tables of real-time trace objects and statistical profilers, one of each per
// target thread, and of the raw trace files scripts read; the tables own the objects and live
// as long as the handler.

#include "debug/targets/stpid.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/trace/profiler_table.h"
#include "scripting/handler/trace/raw_trace_file_table.h"
#include "scripting/handler/trace/real_time_trace_data.h"

#include <map>
#include <memory>

namespace Scripting {

class Handler::TraceState {
public:
    ProfilerTable profilers;
    std::map<STPID, std::shared_ptr<RealTimeTraceData>> traces;
    RawTraceFileTable rawFiles;
};

} // namespace Scripting
