#include "scripting/handler/trace/trace_thread.h"

namespace Scripting {

TraceThread::~TraceThread() = default;

void TraceThread::destroy() {
    delete this;
}

} // namespace Scripting
