#pragma once

// The two concrete MIPS thread classes: what depends on the width of the core. A 32-bit core
// found under a 64-bit processor type is a CThreadMIPS64 whose values stay as the core holds
// them and whose addresses are sign-extended.

#include "debug/threads/mips/mips_thread.h"

namespace mips_thread {

// The ABI a program file's ABI kind selects for a 32-bit or 64-bit thread.
std::uint32_t AbiForProgramKind(std::uint32_t abiKind, bool sixtyFourBit);
// The ABI a 64-bit thread runs a program of that ABI kind under; currentAbi for unknown kinds.
std::uint32_t EffectiveAbiForProgramKind(std::uint32_t abiKind, std::uint32_t currentAbi);

} // namespace mips_thread

class CThreadMIPS32 : public CThreadMIPS {
public:
    CThreadMIPS32(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                  CGenericTarget* target, CGenericThread* parent);

    bool GetBreakpointValueLimits(std::uint32_t kind, std::uint32_t& width, std::uint64_t& maximum,
                                  std::uint64_t& mask, bool& supported) override;
    void OnProgramFileLoaded(std::uint32_t aseWord, std::uint32_t abiKind) override;
    std::uint32_t GetGeneralRegisterBlockSize() override { return 156; }
    std::uint32_t GetDspRegisterBlockSize() override { return mips_thread::kDspBlockSize; }
    std::uint32_t GetStandardIsaMode() override;
    std::uint32_t GetMicroMipsIsaMode() override;
    std::uint32_t GetNanoMipsIsaMode() override;
    void BuildRegisterList() override;
};
