/*
 * Supplies the 64-bit answers for the shared MIPS thread code and keeps the ABI kind and
 * architecture code of the program. Loading a file records the ABI kind and selects the thread's
 * ABI from it; GetEffectiveAbi later combines the recorded kind with that ABI. The register-width
 * query depends only on the architecture code, which OnProgramFileLoaded does not set.
 */
#include "debug/threads/mips/mips64_thread.h"

#include "debug/threads/mips/isa/mips_isa_modes.h"
#include "targets/mips_config.h"

using mips_thread::AbiForProgramKind;
using mips_thread::EffectiveAbiForProgramKind;

CThreadMIPS64::CThreadMIPS64(const STPID& id, const CommsPtr& comms,
                             const ProcessorEntry& processor, CGenericTarget* target,
                             CGenericThread* parent)
    : CThreadMIPS(id, comms, processor, target, parent, TargetAddress::kind_64, disasm::IsaMips64) {
    FinishConstruction(abi());
}

bool CThreadMIPS64::HasSixtyFourBitRegisters() const {
    // Code 0 is the initial value, so a thread that has been given no architecture reports 64-bit
    // registers.
    switch (programArchitecture_) {
    case 0:
    case 7:
    case 9:
    case 11:
    case 13:
        return true;
    default:
        return false;
    }
}

bool CThreadMIPS64::GetBreakpointValueLimits(std::uint32_t kind, std::uint32_t& width,
                                             std::uint64_t& maximum, std::uint64_t& mask,
                                             bool& supported) {
    if (kind != 1 && kind != 6) {
        return false;
    }
    width = 64;
    maximum = ~std::uint64_t{0};
    mask = ~std::uint64_t{0};
    supported = true;
    return true;
}

void CThreadMIPS64::OnProgramFileLoaded(std::uint32_t aseWord, std::uint32_t abiKind) {
    // Recorded before the file is taken up, so that a GetEffectiveAbi call from then on sees the
    // new kind.
    programAbiKind_ = abiKind;
    TakeUpProgramFile(aseWord, AbiForProgramKind(abiKind, true));
}

std::uint32_t CThreadMIPS64::GetEffectiveAbi() {
    // Kind 0 has no case in the mapping, so before a program is loaded the current ABI comes back
    // unchanged. Kind 1 gives o32 here although loading selected o64.
    return EffectiveAbiForProgramKind(programAbiKind_, abi());
}

std::uint32_t CThreadMIPS64::GetStandardIsaMode() {
    return mips_isa::StandardIsaMode(true, Configuration().has_r6_instruction_set());
}

std::uint32_t CThreadMIPS64::GetMicroMipsIsaMode() {
    return mips_isa::MicroMipsIsaMode(true, Configuration().has_r6_instruction_set());
}

void CThreadMIPS64::BuildRegisterList() {
    BuildMipsRegisterList();
}

std::uint32_t CThreadMIPS64::GetNanoMipsIsaMode() {
    return mips_isa::NanoMipsIsaMode(true);
}
