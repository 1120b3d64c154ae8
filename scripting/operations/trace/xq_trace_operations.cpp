// The probe's own trace capture for the current target: the six setup words, the capture
// state, dumps of captured data into target memory and the captured packets.

#include "foundation/text/strings.h"
#include "protocol/client/device_records.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/trace/thread_profiler.h"
#include "scripting/operations/trace/xq_trace_packet.h"
#include "scripting/values/any.h"
#include "scripting/values/element_list.h"

#include <memory>
#include <vector>

namespace Scripting {

namespace {

const char* const setup_failed = "XQTrace: Failed to setup XQTrace";
const char* const read_setup_failed = "XQTrace: Failed to get configuration";
const char* const state_failed = "XQTrace: Failed to get state";
const char* const dump_progress_failed = "XQTrace: Failed to get dump progress";
const char* const dump_failed = "XQTrace: Failed to request dump data";
const char* const packet_failed_format = "Failed to retrieve XQ trace packet %d";

constexpr int default_packet_element_type = 4;
// What a thread without probe trace memory reports while its profiler has a collection state.
constexpr std::uint32_t state_without_trace_memory = 2;

} // namespace

bool Handler::XQTraceSetup(std::uint32_t word0, std::uint32_t word1, std::int32_t word2,
                           std::uint32_t word3, std::uint32_t word4) {
    BeginCall();
    const STPID target = CurrentTarget();
    const Nail::TraceConfig setup = {word0, word1, static_cast<std::uint32_t>(word2),
                                     word3, word4, 0};
    if (!registry_->commsView.WriteTraceConfig(target, setup)) {
        throw Error(setup_failed);
    }
    return true;
}

Any Handler::XQTraceReadSetup() {
    BeginCall();
    const STPID target = CurrentTarget();
    Nail::TraceConfig setup = {};
    if (!registry_->commsView.ReadTraceConfig(target, setup)) {
        throw Error(read_setup_failed);
    }
    return Any::FromUInt32Vector(std::vector<std::uint32_t>(setup.begin(), setup.end()));
}

std::uint32_t Handler::XQTraceGetState() {
    BeginCall();
    const STPID target = CurrentTarget();
    if (ProfilerFeature(*registry_, target, probe_trace_memory_feature)) {
        std::uint32_t state = 0;
        std::uint32_t progress = 0;
        if (!registry_->commsView.PollXQTrace(target, state, progress)) {
            throw Error(state_failed);
        }
        return state;
    }
    return ProfilerFeature(*registry_, target, collection_state_feature)
               ? state_without_trace_memory
               : 0;
}

std::uint32_t Handler::XQTraceDumpProgress() {
    BeginCall();
    const STPID target = CurrentTarget();
    std::uint32_t state = 0;
    std::uint32_t progress = 0;
    if (!registry_->commsView.PollXQTrace(target, state, progress)) {
        throw Error(dump_progress_failed);
    }
    return progress;
}

void Handler::XQTraceDumpData(int number, const Any& address, const Any& count) {
    BeginCall();
    const STPID target = CurrentTarget();
    const CVORN::ScopedConnection connection(*registry_, target);
    const std::uint32_t words = ToUInt32(count, target);
    const TargetAddress start = ToAddressValue(address, target);
    if (!registry_->commsView.DumpXQTraceData(target, static_cast<std::uint32_t>(number),
                                              static_cast<std::uint32_t>(start.value), words)) {
        throw Error(dump_failed);
    }
}

Any Handler::XQTraceGetPacket(std::uint32_t packet) {
    return XQTraceGetPacket(packet, default_packet_element_type);
}

Any Handler::XQTraceGetPacket(std::uint32_t packet, int elementType) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    CheckElementType(elementType);
    std::vector<std::uint8_t> buffer(xq_trace_packet_capacity, 0);
    std::uint32_t length = 0;
    if (!registry_->commsView.GetXQTracePacket(target, packet, xq_trace_packet_capacity, 0,
                                               length)) {
        throw Error(zel::format_text(packet_failed_format, static_cast<int>(packet)));
    }
    const std::uint32_t bytes = XQTracePacketBytes(length);
    return ListFromMemoryBlock(buffer.data(), bytes / ElementTypeSize(elementType), elementType);
}

} // namespace Scripting
