#include "debug/targets/target_disassembly.h"
#include "debug/threads/generic_thread.h"

#include <stdexcept>

std::shared_ptr<CGenericDisassembler> CGenericThread::CreateDisassembler() {
    return std::make_shared<Dummy_Dis>(*this, 4);
}

CGenericDisassembler& CGenericThread::GetDisassembler() {
    if (!disassembler_) {
        disassembler_ = CreateDisassembler();
        if (!disassembler_) {
            disassembler_ = CGenericThread::CreateDisassembler();
        }
    }
    return *disassembler_;
}

bool CGenericThread::DisassembleInstruction(const DisassemblyRequest& request,
                                            DisassemblyResult& result) {
    if (request.buffer == nullptr ||
        std::uint64_t(request.length) < std::uint64_t(GetMaxInstrSize()) + request.offset) {
        return false;
    }
    CGenericDisassembler& disassembler = GetDisassembler();
    if (request.isaMode != 0 && (request.isaMode & ~disassembler.GetSupportedIsaModes()) != 0) {
        throw std::runtime_error(disassembly_texts::kIsaNotSupported);
    }
    return disassembler.Disassemble(request, result);
}
