#include "debug/threads/models/gdbserver_thread.h"

#include "debug/targets/target.h"
#include "debug/targets/target_disassembly.h"
#include "debug/threads/models/model_support.h"

using thread_models::NoRegister;

CThreadGdbServer::CThreadGdbServer(const STPID& id, const CommsPtr& comms,
                                   const ProcessorEntry& processor, CGenericTarget* target,
                                   CGenericThread* parent)
    : CGenericThread(id, comms, processor, nullptr, target, nullptr, parent, 1) {
    SetStopCount(11, 0);
}

bool CThreadGdbServer::Connect(bool stateProcessing, bool& madeConnection) {
    return CGenericThread::Connect(stateProcessing, madeConnection);
}

void CThreadGdbServer::Disconnect() {
    CGenericThread::Disconnect();
}

// The gdbserver itself has no boot modes: its first real process answers for it.
std::vector<CGenericThread::BootMode> CThreadGdbServer::GetBootModes() {
    if (parent() == nullptr && target() != nullptr) {
        for (std::size_t index = 0; index < target()->GetThreadCount(); ++index) {
            CGenericThread* child = target()->GetThread(index);
            if (child != nullptr && child->parent() == this &&
                child->GetProcessorType() != kShaderType) {
                return child->GetBootModes();
            }
        }
    }
    return CGenericThread::GetBootModes();
}

RegisterSpecification CThreadGdbServer::GetPCRegister() {
    return NoRegister();
}

RegisterSpecification CThreadGdbServer::GetSPRegister() {
    return NoRegister();
}

RegisterSpecification CThreadGdbServer::GetFramePointerRegister() {
    return NoRegister();
}

std::shared_ptr<CGenericDisassembler> CThreadGdbServer::CreateDisassembler() {
    return std::make_shared<Dummy_Dis>(*this, 4);
}
