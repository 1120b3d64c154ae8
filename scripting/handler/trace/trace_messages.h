#pragma once

// The failures that the real-time trace objects of every trace system share.

namespace Scripting {
namespace trace_messages {

constexpr const char* invalid_thread = "The thread number specified is not valid";
constexpr const char* invalid_sample = "The sample number specified is not valid";
constexpr const char* invalid_metric = "The specified performance metric is not valid";
constexpr const char* unknown_search =
    "Real Time Trace SampleSearch(): Unknown operation specified";

} // namespace trace_messages
} // namespace Scripting
