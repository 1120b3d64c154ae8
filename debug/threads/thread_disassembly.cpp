#include "debug/targets/target_disassembly.h"
#include "debug/threads/generic_thread.h"

#include <stdexcept>

std::shared_ptr<CGenericDisassembler> CGenericThread::CreateDisassembler() {
    return std::make_shared<Dummy_Dis>(*this, 4);
}

CGenericDisassembler& CGenericThread::GetDisassembler() {
    // A thread that uses its parent's breakpoints decodes with its parent's front end too.
    CGenericThread& owner = GetBreakpointThread();
    if (&owner != this) {
        return owner.GetDisassembler();
    }
    if (!disassembler_) {
        try {
            disassembler_ = CreateDisassembler();
        } catch (const std::runtime_error&) {
            disassembler_.reset();
        }
        if (!disassembler_) {
            disassembler_ = CGenericThread::CreateDisassembler();
        }
    }
    return *disassembler_;
}

bool CGenericThread::DisassembleInstruction(const DisassemblyRequest& request,
                                            DisassemblyResult& result) {
    // A request without bytes is refused as one too short for the longest instruction is: the
    // front ends read its units without looking again.
    if (request.buffer == nullptr ||
        std::uint64_t(request.length) < std::uint64_t(GetMaxInstrSize()) + request.offset) {
        return false;
    }
    result.Reset();
    CGenericDisassembler& disassembler = GetDisassembler();
    if (request.isaMode != 0 && (request.isaMode & disassembler.GetSupportedIsaModes()) == 0) {
        throw std::runtime_error(disassembly_texts::kIsaNotSupported);
    }
    return disassembler.Disassemble(request, result);
}
