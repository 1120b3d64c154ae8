#include "debug/threads/models/custom_register_thread.h"

#include "debug/targets/target_disassembly.h"
#include "debug/threads/models/model_support.h"

using thread_models::NoRegister;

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

MemoryTypeMap CThreadCRB::GetMemoryTypes() {
    return thread_models::RamMemoryTypes(0);
}

MemoryTypeDescription CThreadCRB::GetMemoryTypeDescription(std::uint32_t memoryType) {
    return thread_models::RamRegionInfo(memoryType);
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
