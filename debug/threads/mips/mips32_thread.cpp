/*
 * Supplies the 32-bit answers that the shared MIPS thread code asks for through virtual calls, and
 * maps a program file's ABI kind to an ABI. Loading a program turns its ABI kind into an ABI and
 * hands that to TakeUpProgramFile with the ASE word. The instruction-set queries read the release
 * 6 flag from the current configuration on each call, so they follow the configuration rather than
 * a value fixed at construction. The mapping functions also serve the 64-bit thread.
 */
#include "debug/threads/mips/mips32_thread.h"

#include "debug/threads/mips/isa/mips_isa_modes.h"
#include "targets/mips_config.h"

namespace mips_thread {

// Kind 9 gives n64 on a 64-bit thread but o32 on a 32-bit one. Kinds without a case, such as 0, 5
// and 6, give o32 at either width.
std::uint32_t AbiForProgramKind(std::uint32_t abiKind, bool sixtyFourBit) {
    namespace abi = targets::abi;
    switch (abiKind) {
    case 1:
    case 2:
        return sixtyFourBit ? abi::o64 : abi::o32;
    case 3:
    case 4:
        return sixtyFourBit ? abi::n64 : abi::n32;
    case 7:
    case 8:
        return sixtyFourBit ? abi::p64 : abi::p32;
    case 9:
        return sixtyFourBit ? abi::n64 : abi::o32;
    default:
        return abi::o32;
    }
}

// The kind alone decides here, not the thread width: kind 3 gives n32, where AbiForProgramKind
// gives a 64-bit thread n64.
std::uint32_t EffectiveAbiForProgramKind(std::uint32_t abiKind, std::uint32_t currentAbi) {
    namespace abi = targets::abi;
    switch (abiKind) {
    case 1:
    case 2:
        return abi::o32;
    case 3:
        return abi::n32;
    case 4:
    case 5:
    case 6:
    case 9:
        return abi::n64;
    case 7:
    case 8:
        return abi::p64;
    default:
        return currentAbi;
    }
}

} // namespace mips_thread

using mips_thread::AbiForProgramKind;

CThreadMIPS32::CThreadMIPS32(const STPID& id, const CommsPtr& comms,
                             const ProcessorEntry& processor, CGenericTarget* target,
                             CGenericThread* parent)
    : CThreadMIPS(id, comms, processor, target, parent, TargetAddress::kind_32, disasm::IsaMips32) {
    FinishConstruction(abi());
}

bool CThreadMIPS32::GetBreakpointValueLimits(std::uint32_t kind, std::uint32_t& width,
                                             std::uint64_t& maximum, std::uint64_t& mask,
                                             bool& supported) {
    // For kinds other than 1 and 6 the output parameters stay untouched, so a caller must check
    // the result before using them.
    if (kind != 1 && kind != 6) {
        return false;
    }
    width = 32;
    maximum = 0xFFFFFFFFu;
    mask = 0xFFFFFFFFu;
    supported = true;
    return true;
}

void CThreadMIPS32::OnProgramFileLoaded(std::uint32_t aseWord, std::uint32_t abiKind) {
    TakeUpProgramFile(aseWord, AbiForProgramKind(abiKind, false));
}

std::uint32_t CThreadMIPS32::GetStandardIsaMode() {
    return mips_isa::StandardIsaMode(false, Configuration().has_r6_instruction_set());
}

std::uint32_t CThreadMIPS32::GetMicroMipsIsaMode() {
    return mips_isa::MicroMipsIsaMode(false, Configuration().has_r6_instruction_set());
}

void CThreadMIPS32::BuildRegisterList() {
    BuildMipsRegisterList();
}

std::uint32_t CThreadMIPS32::GetNanoMipsIsaMode() {
    return mips_isa::NanoMipsIsaMode(false);
}
