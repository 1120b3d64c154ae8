#include "debug/threads/models/custom_register_thread.h"

#include "debug/targets/target_disassembly.h"
#include "debug/threads/models/model_breakpoints.h"

namespace {

RegisterSpecification NoRegister() {
    RegisterSpecification reg;
    reg.number = ThreadRegisterEntry::kNoNumber;
    reg.instance = CGenericThread::kNoRegister;
    return reg;
}

} // namespace

CThreadCRB::CThreadCRB(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                       CGenericTarget* target, CGenericThread* parent)
    : CGenericThread(id, comms, processor, nullptr, target, nullptr, parent, 1) {
    SetStopCount(11, 0);
    SetStopCount(4, 0);
}

bool CThreadCRB::Connect(bool stateProcessing, bool& madeConnection) {
    return CGenericThread::Connect(stateProcessing, madeConnection);
}

void CThreadCRB::Disconnect() {
    CGenericThread::Disconnect();
}

bool CThreadCRB::CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                                  const CBreakpointRequest&) {
    breakpoint.reset();
    return false;
}

MemoryTypeMap CThreadCRB::GetMemoryTypes() {
    MemoryTypeMap types;
    MemoryTypeInfo ram;
    ram.number = 0;
    ram.name = "Ram";
    ram.value = 0;
    types[0] = ram;
    return types;
}

// Single bytes of 8 bits, with no extent of their own and no alias.
MemoryTypeDetails CThreadCRB::GetMemoryRegionInfo(std::uint32_t memoryType) {
    if (memoryType != 0) {
        return MemoryTypeDetails();
    }
    MemoryTypeDetails details;
    details.accessUnit = 1;
    details.aliasType = MemoryTypeDetails::kNoAlias;
    details.widthBits = 8;
    details.firstUnit = 0;
    details.unitCount = 0;
    details.flags = 0;
    return details;
}

RegisterSpecification CThreadCRB::GetPCRegister() {
    return NoRegister();
}

RegisterSpecification CThreadCRB::GetSPRegister() {
    return NoRegister();
}

RegisterSpecification CThreadCRB::GetFramePointerRegister() {
    return NoRegister();
}

std::shared_ptr<CGenericDisassembler> CThreadCRB::CreateDisassembler() {
    return std::make_shared<Dummy_Dis>(*this, 4);
}

bool CThreadCRB::GetSingleStepSupport(bool& hardware, bool& software) {
    hardware = false;
    software = false;
    return false;
}
