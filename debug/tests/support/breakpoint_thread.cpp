#include "debug/tests/support/breakpoint_thread.h"

#include <algorithm>
#include <stdexcept>

namespace xq_test {

const std::vector<std::uint8_t> breakpoint_thread::kBreakOpcode{0x0d, 0x00, 0x05, 0x00};

namespace {

ProcessorEntry OfType(std::uint32_t processorType) {
    ProcessorEntry entry;
    entry.processorType = processorType;
    return entry;
}

} // namespace

breakpoint_thread::breakpoint_thread(const CommsPtr& comms, TargetThreadContext& context,
                                     int hardwareThread, CGenericThread* parent,
                                     std::uint32_t processorType)
    : model_thread(comms, ThreadId(hardwareThread), OfType(processorType)) {
    targetContext_ = &context;
    parent_ = parent;
    logger = &warnings;
}

breakpoint_thread::breakpoint_thread(const CommsPtr& comms, TargetThreadContext& context,
                                     const STPID& id, CGenericThread* parent)
    : model_thread(comms, id) {
    targetContext_ = &context;
    parent_ = parent;
    logger = &warnings;
}

breakpoint_thread::breakpoint_thread(const CommsPtr& comms, TargetThreadContext& context,
                                     const STPID& id, const ProcessorEntry& processor,
                                     CGenericThread* parent)
    : model_thread(comms, id, processor) {
    targetContext_ = &context;
    parent_ = parent;
    logger = &warnings;
}

STPID breakpoint_thread::ThreadId(int hardwareThread, std::uint16_t softwareThread,
                                  std::uint8_t tc) {
    const STPIDCore core(VrellSerialNum("ZA-zez 00042"), 0, 0);
    STPID id = hardwareThread < 0
                   ? STPID::ForCore(core)
                   : STPID::ForThread(core, static_cast<std::uint16_t>(hardwareThread));
    id.softwareThread = softwareThread;
    id.tc = tc;
    return id;
}

bool breakpoint_thread::ReadPC(TargetAddress& address) {
    address = pc;
    return hasPC;
}

std::vector<std::uint8_t> breakpoint_thread::GetBreakpointInstruction(const TargetAddress&,
                                                                      std::uint32_t) {
    return kBreakOpcode;
}

bool breakpoint_thread::IsBreakpointInstructionAt(const TargetAddress&,
                                                  const std::vector<std::uint8_t>& bytes) {
    return bytes == kBreakOpcode;
}

std::int32_t breakpoint_thread::GetBreakpointInstructionSize(const TargetAddress&) {
    return static_cast<std::int32_t>(kBreakOpcode.size());
}

bool breakpoint_thread::SupportsBreakpointKind(std::uint32_t, std::uint32_t, std::uint32_t kind) {
    return std::find(supportedKinds.begin(), supportedKinds.end(), kind) != supportedKinds.end();
}

bool breakpoint_thread::OnBreakpointTrigger(const STPID& id, bool stop) {
    triggers.emplace_back(id, stop);
    return triggerAnswer;
}

std::shared_ptr<CGenericDisassembler> breakpoint_thread::CreateDisassembler() {
    if (failingDisassembler) {
        throw std::runtime_error("no disassembler for this core");
    }
    return CGenericThread::CreateDisassembler();
}

CBreakpointRequest CodeRequest(std::uint64_t address, std::int32_t condition,
                               std::int32_t trigger) {
    CBreakpointRequest request(1);
    request.location_expression = TargetAddress(address, TargetAddress::kind_32).ToString();
    request.breakpoint_condition = condition;
    request.trigger = trigger;
    request.mechanism = 1;
    request.creation_kind = 1;
    return request;
}

std::string CoveredAddresses(CGenericBreakpoint& breakpoint, CGenericThread& thread,
                             const TargetAddress& from, const TargetAddress& to) {
    const std::uint64_t count = to.value - from.value + 1;
    std::vector<std::uint8_t> bitmap(count / 8 + 1, 0);
    breakpoint.GetAffectedData(thread, from, to, true, bitmap.data());
    std::string bits;
    for (std::uint64_t bit = 0; bit < count; ++bit) {
        bits += (bitmap[bit / 8] & (0x80 >> (bit % 8))) != 0 ? '1' : '0';
    }
    return bits;
}

} // namespace xq_test
