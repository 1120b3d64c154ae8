// Trace capture of the current target's probe group, through the environment, which leads the
// group's members and its trace owner; and the probe's off-chip trace capture, through the
// target's comms.

#include "debug/facade/vorn.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/trace/trace_memory_reader.h"
#include "scripting/operations/memory/memory_thread_access.h"
#include "scripting/values/any.h"
#include "scripting/values/element_list.h"
#include "scripting/values/result_builders.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace Scripting {

namespace {

// Unsigned 8-bit integers.
constexpr int byte_element_type = 1;
constexpr int raw_element_type = 0;

// The block read of the scripts' memory operations, in bytes of memory type 0: what a decoder
// is served is what ReadMemoryBlock gives a script. The read holds the registry and the
// target, not the handler, which the reader may outlive.
TraceMemoryReader::MemoryRead TargetMemoryRead(CVORN& registry, const STPID& target) {
    return [&registry, target](const TargetAddress& address, std::uint32_t length,
                               std::uint8_t* buffer) {
        CVORN::ScopedConnection connection(registry, target);
        const TargetAddress start =
            memory_access::ByteAddress(registry, target, 0, address, length);
        MemoryAccessOptions request;
        request.memoryType = memory_access::AccessTypeOf(0, false);
        request.width = 1;
        // Planted software breakpoints are hidden, as in what scripts read.
        request.masking = 1;
        const MemoryAccessResults results =
            memory_access::ReadMemory(registry, target, start, length, buffer, request);
        // A hard failure fails the read as it fails a script's.
        if (!results.NoHardFailure()) {
            throw Error(memory_access::ResultsText(results));
        }
        return results.AllSucceeded();
    };
}

} // namespace

void Handler::StartTrace() {
    BeginCall();
    environment_->StartTrace(CheckedCurrentTarget(true));
}

void Handler::StopTrace() {
    BeginCall();
    environment_->StopTrace(CheckedCurrentTarget(true));
}

Any Handler::ReadTrace(std::uint32_t count) {
    return ReadTrace(count, true);
}

Any Handler::ReadTrace(std::uint32_t count, bool flag) {
    BeginCall();
    const std::vector<std::uint8_t> bytes =
        environment_->ReadTrace(CheckedCurrentTarget(true), count, flag);
    return ListFromMemoryBlock(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                               byte_element_type);
}

Any Handler::CollectTrace(std::uint32_t count) {
    return CollectTrace(count, true);
}

// The same bytes as one raw block: trace words are raw data, never a text.
Any Handler::CollectTrace(std::uint32_t count, bool flag) {
    const std::vector<std::uint8_t> bytes = ReadTrace(count, flag).ToUInt8Vector();
    return ListFromMemoryBlock(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                               raw_element_type);
}

std::string Handler::GetTraceConfiguration() {
    BeginCall();
    return environment_->GetTraceConfiguration(CheckedCurrentTarget(true));
}

void Handler::InitTraceCalibration(int value) {
    BeginCall();
    environment_->InitTraceCalibration(CheckedCurrentTarget(true), value);
}

void Handler::TraceCalibrate(int value, bool flag) {
    BeginCall();
    environment_->TraceCalibrate(CheckedCurrentTarget(true), value, flag);
}

std::int32_t Handler::ProbeWidth() {
    BeginCall();
    return environment_->ProbeWidth(CheckedCurrentTarget(true));
}

std::int32_t Handler::GetTraceTypes() {
    BeginCall();
    return environment_->GetTraceTypes(CheckedCurrentTarget(true));
}

TraceThread* Handler::TraceMemorySource(std::int32_t port, bool capture,
                                        const std::string& directory) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    return new TraceMemoryReader(*registry_, target, port, capture, directory,
                                 TargetMemoryRead(*registry_, target));
}

Any Handler::OfcPollTrace() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const OfcTraceStatus status = registry_->commsView.OfcPollTrace(target.corePart);
    return MakeTuple(std::get<0>(status), std::get<2>(status));
}

Any Handler::OfcConfigureTrace(const std::string& command, const std::string& type) {
    return OfcConfigureTrace(command, type, 0, 0, 0, std::string());
}

Any Handler::OfcConfigureTrace(const std::string& command, const std::string& type,
                               std::uint32_t connectionOrSize) {
    return OfcConfigureTrace(command, type, connectionOrSize, 0, 0, std::string());
}

Any Handler::OfcConfigureTrace(const std::string& command, const std::string& type,
                               std::uint32_t connectionOrSize, std::uint32_t channelOrPort) {
    return OfcConfigureTrace(command, type, connectionOrSize, channelOrPort, 0, std::string());
}

Any Handler::OfcConfigureTrace(const std::string& command, const std::string& type,
                               std::uint32_t connectionOrSize, std::uint32_t channelOrPort,
                               std::uint64_t offset) {
    return OfcConfigureTrace(command, type, connectionOrSize, channelOrPort, offset, std::string());
}

Any Handler::OfcConfigureTrace(const std::string& command, const std::string& type,
                               std::uint32_t connectionOrSize, std::uint32_t channelOrPort,
                               std::uint64_t offset, const std::string& fileName) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    // The comms take the offset as its low and high words; they carry no file name yet, so a
    // probe that writes the capture to a file of its own choosing uses its default.
    (void)fileName;
    const std::pair<std::uint32_t, std::uint32_t> answer = registry_->commsView.OfcConfigureTrace(
        target.corePart, command, type, connectionOrSize, channelOrPort,
        static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(offset >> 32), 0);
    return MakeTuple(answer.first, answer.second);
}

} // namespace Scripting
