#include "debug/targets/exec_trace_manager.h"

Scripting::Any NamedAnyValue(const ExecFrame::NamedValues::value_type& element) {
    return Scripting::Any(element.second);
}
