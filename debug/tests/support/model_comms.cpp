#include "debug/tests/support/model_comms.h"

#include "debug/gdb/gdb_client.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace xq_test {

namespace {

std::string Entry(const std::string& name, std::initializer_list<std::uint64_t> arguments) {
    std::ostringstream text;
    text << name;
    for (std::uint64_t argument : arguments) {
        text << ' ' << argument;
    }
    return text.str();
}

std::string FirstWord(const std::string& entry) {
    return entry.substr(0, entry.find(' '));
}

} // namespace

model_comms::model_comms(CommsNotifier notifier)
    : CGenericCommsImpl(logger_, notifier ? std::move(notifier) : RecordingNotifier()) {}

CommsNotifier model_comms::RecordingNotifier() {
    return [this](const STPID& target, APPNOTIFY kind, const CNotifyParmeter& parameter) {
        notifications.push_back(target.ToString() + " " + std::to_string(kind) + " " +
                                std::to_string(parameter.words[1]) + " " +
                                std::to_string(parameter.words[2]));
        return NOTIFICATION_STATUS{0};
    };
}

bool model_comms::Record(const std::string& entry) {
    calls.push_back(entry);
    const auto raised = raising.find(FirstWord(entry));
    if (raised != raising.end()) {
        throw std::runtime_error(raised->second);
    }
    return failing.count(FirstWord(entry)) != 0;
}

std::vector<std::string> model_comms::CallsOf(const std::string& name) const {
    std::vector<std::string> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [&](const std::string& entry) { return FirstWord(entry) == name; });
    return found;
}

int model_comms::CountOf(const std::string& name) const {
    return static_cast<int>(CallsOf(name).size());
}

void model_comms::PutBytes(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t byte : bytes) {
        memory[address++] = byte;
    }
}

std::vector<std::uint8_t> model_comms::GetBytes(std::uint64_t address, std::uint64_t count) const {
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto found = memory.find(address + i);
        bytes.push_back(found == memory.end() ? 0 : found->second);
    }
    return bytes;
}

bool model_comms::Inquiry(const STPID&, StatusWords& words) {
    if (Record("Inquiry")) {
        return false;
    }
    words = statusWords;
    return true;
}

bool model_comms::ReadRegister(const STPID&, std::uint32_t type, integer_variant& value,
                               std::uint32_t index) {
    if (Record(Entry("ReadRegister", {type, index}))) {
        return false;
    }
    auto found = registers.find(type);
    if (found == registers.end()) {
        return false;
    }
    value = found->second;
    return true;
}

bool model_comms::WriteRegister(const STPID&, std::uint32_t type, const integer_variant& value,
                                std::uint32_t index) {
    if (Record(Entry("WriteRegister", {type, index}))) {
        return false;
    }
    registers[type] = value;
    return true;
}

bool model_comms::ReadRegisterBuffer(const STPID&, std::uint32_t type, void* buffer,
                                     std::uint32_t size) {
    if (Record(Entry("ReadRegisterBuffer", {type, size}))) {
        return false;
    }
    auto found = registerBlocks.find(type);
    if (found == registerBlocks.end() || buffer == nullptr) {
        return false;
    }
    std::memset(buffer, 0, size);
    std::memcpy(buffer, found->second.data(), std::min<std::size_t>(size, found->second.size()));
    return true;
}

bool model_comms::WriteRegisterBuffer(const STPID&, std::uint32_t type, const void* buffer,
                                      std::uint32_t size) {
    if (Record(Entry("WriteRegisterBuffer", {type, size}))) {
        return false;
    }
    auto found = registerBlocks.find(type);
    if (found == registerBlocks.end() || buffer == nullptr) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    found->second.assign(bytes, bytes + size);
    return true;
}

std::vector<integer_variant> model_comms::ReadRegisters(const STPID&,
                                                        const std::vector<std::uint32_t>& ids) {
    std::ostringstream entry;
    entry << "ReadRegisters";
    for (std::uint32_t id : ids) {
        entry << ' ' << id;
    }
    if (Record(entry.str())) {
        throw std::runtime_error("ReadRegisters refused");
    }
    std::vector<integer_variant> values;
    for (std::uint32_t id : ids) {
        auto found = registers.find(id);
        if (absentRegisters.count(id) != 0) {
            values.push_back(integer_variant(std::uint32_t{0}));
        } else {
            values.push_back(found == registers.end() ? integer_variant() : found->second);
        }
    }
    return values;
}

void model_comms::WriteRegisters(const STPID&, const std::vector<std::uint32_t>& ids,
                                 const std::vector<integer_variant>& values) {
    std::ostringstream entry;
    entry << "WriteRegisters";
    for (std::uint32_t id : ids) {
        entry << ' ' << id;
    }
    if (Record(entry.str())) {
        throw std::runtime_error("WriteRegisters refused");
    }
    for (std::size_t i = 0; i < ids.size() && i < values.size(); ++i) {
        if (absentRegisters.count(ids[i]) == 0) {
            registers[ids[i]] = values[i];
        }
    }
}

bool model_comms::ReadDataBuffer(const STPID&, std::uint32_t memoryType,
                                 const TargetAddress& address, std::uint64_t size, void* data,
                                 std::uint32_t accessSize, std::uint64_t& transferred,
                                 std::uint32_t) {
    transferred = 0;
    if (Record(Entry("ReadDataBuffer", {memoryType, address.value, size, accessSize}))) {
        return false;
    }
    auto* bytes = static_cast<std::uint8_t*>(data);
    auto at = memory.lower_bound(address.value);
    for (std::uint64_t i = 0; i < size; ++i) {
        if (IsUnmapped(address.value + i)) {
            return false;
        }
        const bool present = at != memory.end() && at->first == address.value + i;
        if (!present && strictMemory) {
            return false;
        }
        bytes[i] = present ? at->second : 0;
        if (present) {
            ++at;
        }
        ++transferred;
    }
    return true;
}

Nail::ReadModWriteResult model_comms::ReadModWrite(const STPID&, std::uint32_t memoryType,
                                                   const TargetAddress& address,
                                                   std::uint32_t value, std::uint32_t mask,
                                                   const Nail::ReadModWriteOptions& options) {
    const std::uint64_t words = std::uint64_t{options.further_bits} + 1;
    if (Record(Entry("ReadModWrite",
                     {memoryType, address.value, words, value, mask, options.restore}))) {
        throw std::runtime_error("ReadModWrite failed");
    }
    for (std::uint64_t w = 0; w < words; ++w) {
        const std::uint64_t at = address.value + 4 * w;
        std::uint32_t old = 0;
        for (std::uint32_t b = 0; b < 4; ++b) {
            const auto found = memory.find(at + b);
            old |= std::uint32_t{found == memory.end() ? std::uint8_t{0} : found->second}
                   << (8 * b);
        }
        const std::uint32_t word = (old & ~mask) | (value & mask);
        for (std::uint32_t b = 0; b < 4; ++b) {
            memory[at + b] = static_cast<std::uint8_t>(word >> (8 * b));
        }
    }
    return Nail::ReadModWriteResult();
}

bool model_comms::WriteDataBuffer(const STPID&, std::uint32_t memoryType,
                                  const TargetAddress& address, std::uint64_t size,
                                  const void* data, std::uint32_t accessSize,
                                  std::uint64_t& transferred, std::uint32_t) {
    transferred = 0;
    if (Record(Entry("WriteDataBuffer", {memoryType, address.value, size, accessSize}))) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Bytes in address order, each placed beside the one before: long writes stay quick.
    auto at = memory.lower_bound(address.value);
    for (std::uint64_t i = 0; i < size; ++i) {
        if (IsUnmapped(address.value + i)) {
            return false;
        }
        if (droppedStores.count(address.value + i) == 0) {
            at = std::next(memory.insert_or_assign(at, address.value + i, bytes[i]));
        }
        ++transferred;
    }
    return true;
}

bool model_comms::IsUnmapped(std::uint64_t address) const {
    for (const auto& range : unmapped) {
        if (address >= range.first && address < range.second) {
            return true;
        }
    }
    return false;
}

bool model_comms::Reset(const STPID&, std::uint32_t kind) {
    return !Record(Entry("Reset", {kind}));
}

bool model_comms::GetTargetStatus(const STPID&, std::uint32_t& first, std::uint32_t& second) {
    if (Record("GetTargetStatus")) {
        return false;
    }
    first = status;
    second = statusDetail;
    return true;
}

bool model_comms::Run(const STPID&, std::uint32_t runStatus, std::uint32_t mode, bool defer,
                      const std::vector<STPID>& others) {
    if (Record(Entry("Run", {runStatus, mode, defer ? 1u : 0u, others.size()}))) {
        return false;
    }
    status = 9;
    return true;
}

bool model_comms::Stop(const STPID&, bool defer) {
    if (Record(Entry("Stop", {defer ? 1u : 0u}))) {
        return false;
    }
    status = 2;
    return true;
}

bool model_comms::StopPending(const STPID&) {
    return !Record("StopPending") && stopPending;
}

bool model_comms::RunPending(const STPID&) {
    return !Record("RunPending") && runPending;
}

bool model_comms::UpdateStatus(const STPID&, bool force) {
    return !Record(Entry("UpdateStatus", {force ? 1u : 0u}));
}

bool model_comms::UpdateThreadList(const STPID&, std::uint32_t& word) {
    return !Record(Entry("UpdateThreadList", {word}));
}

bool model_comms::GetProcessId(const STPID&, std::uint32_t& id) {
    if (Record("GetProcessId")) {
        return false;
    }
    id = processId;
    return true;
}

bool model_comms::GetActiveThread(const STPID&, STPID& active) {
    if (Record("GetActiveThread")) {
        return false;
    }
    active = activeThread;
    return true;
}

void model_comms::ProgramChanged(const STPID& thread, std::uint32_t flag) {
    Record("ProgramChanged " + FormatThreadName(thread) + " " + std::to_string(flag));
}

bool model_comms::ConfigureSampling(const STPID&, std::uint32_t duration, std::uint32_t threads,
                                    std::uint32_t oversamples) {
    return !Record(Entry("ConfigureSampling", {duration, threads, oversamples}));
}

bool model_comms::ValidateChannel(const STPID&, std::uint32_t channel) {
    return !Record(Entry("ValidateChannel", {channel})) && channels.count(channel) != 0;
}

bool model_comms::ChannelDataReady(const STPID&, std::uint32_t channel, bool& ready) {
    if (Record(Entry("ChannelDataReady", {channel}))) {
        return false;
    }
    auto found = channels.find(channel);
    if (found == channels.end()) {
        return false;
    }
    ready = !found->second.empty();
    return true;
}

bool model_comms::ReadChannel(const STPID&, std::uint32_t channel, std::uint32_t size,
                              std::uint32_t& count, void* buffer, bool, std::uint32_t) {
    count = 0;
    if (Record(Entry("ReadChannel", {channel, size}))) {
        return false;
    }
    auto found = channels.find(channel);
    if (found == channels.end() || buffer == nullptr) {
        return false;
    }
    auto& queue = found->second;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (count < size && !queue.empty()) {
        bytes[count++] = queue.front();
        queue.pop_front();
    }
    auto refill = channelRefill.find(channel);
    if (refill != channelRefill.end()) {
        queue.insert(queue.end(), refill->second, static_cast<std::uint8_t>('x'));
    }
    return true;
}

bool model_comms::WriteChannel(const STPID&, std::uint32_t channel, std::uint32_t size,
                               std::uint32_t& count, void* buffer, bool, std::uint32_t) {
    count = 0;
    if (Record(Entry("WriteChannel", {channel, size}))) {
        return false;
    }
    if (channels.count(channel) == 0 || buffer == nullptr) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    channelWrites[channel].insert(channelWrites[channel].end(), bytes, bytes + size);
    count = size;
    return true;
}

bool model_comms::AcquireTarget(const STPID&) {
    return !Record("AcquireTarget");
}

bool model_comms::ReleaseTarget(const STPID&) {
    return !Record("ReleaseTarget");
}

bool model_comms::CheckTargetAvailable(const STPID&) {
    Record("CheckTargetAvailable");
    SetTargetState(stateOnCheck, 0);
    return available;
}

bool model_comms::ReadStatusPC(const STPID&, integer_variant& value) {
    if (Record("GetStatusPC")) {
        return false;
    }
    value = integer_variant(pc);
    return true;
}

void model_comms::ResetThreadState(const STPID& target) {
    Record("ResetThreadState " + target.ToString());
}

bool model_comms::AskRemoteAgent(const std::string& packet) {
    if (remoteAgent == nullptr)
        return true;
    try {
        return remoteAgent->SendCommand(packet) == "OK";
    } catch (const CGdbPacketLayer::ClientError&) {
        return false;
    }
}

// Recorded with the identifier's text, then the four words.
bool model_comms::SetRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                      std::uint64_t address, std::uint32_t size,
                                      std::uint32_t instruction) {
    if (Record(Entry("SetRemoteBreakpoint " + target.ToString(),
                     {type, address, size, instruction}))) {
        return false;
    }
    return AskRemoteAgent(gdb_remote::BreakpointPayload(true, type, address, size));
}

bool model_comms::ClearRemoteBreakpoint(const STPID& target, std::uint32_t type,
                                        std::uint64_t address, std::uint32_t size,
                                        std::uint32_t instruction) {
    if (Record(Entry("ClearRemoteBreakpoint " + target.ToString(),
                     {type, address, size, instruction}))) {
        return false;
    }
    return AskRemoteAgent(gdb_remote::BreakpointPayload(false, type, address, size));
}

} // namespace xq_test
