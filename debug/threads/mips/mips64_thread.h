#pragma once

#include "debug/threads/mips/mips32_thread.h"

class CThreadMIPS64 : public CThreadMIPS {
public:
    CThreadMIPS64(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                  CGenericTarget* target, CGenericThread* parent);

    // True for programs of 64-bit (or unknown) architectures.
    bool HasSixtyFourBitRegisters() const;
    bool GetBreakpointValueLimits(std::uint32_t kind, std::uint32_t& width, std::uint64_t& maximum,
                                  std::uint64_t& mask, bool& supported) override;
    // The program's architecture code (0 unknown) is taken up with the file.
    void OnProgramFileLoaded(std::uint32_t aseWord, std::uint32_t abiKind) override;
    void SetProgramArchitecture(std::uint32_t architecture) { programArchitecture_ = architecture; }
    void TakeProgramRecord(std::uint32_t architecture, std::uint32_t abiKind) override {
        programArchitecture_ = architecture;
        programAbiKind_ = abiKind;
    }
    std::uint32_t GetEffectiveAbi() override;
    bool HasEightByteLaneDataTriggers() override { return true; }
    std::uint32_t GetGeneralRegisterBlockSize() override { return 312; }
    std::uint32_t GetDspRegisterBlockSize() override { return mips_thread::kDspBlockSize; }
    std::uint32_t GetStandardIsaMode() override;
    std::uint32_t GetMicroMipsIsaMode() override;
    std::uint32_t GetNanoMipsIsaMode() override;
    void BuildRegisterList() override;

private:
    // The ABI kind of the loaded program file; 0 while none is loaded.
    std::uint32_t programAbiKind_ = 0;
    std::uint32_t programArchitecture_ = 0;
};
