#pragma once

// The disassembler front end of ARM threads: one 32-bit A32 word a call, in the pre-unified
// syntax of architecture 4T (condition before the other suffixes, registers r0 to r15), with the
// flow, targets and effective addresses of branches, returns, literal loads and load-multiples
// worked out from the thread's live registers.

#include "debug/targets/target_disassembly.h"

#include <cstdint>

// Plain 32-bit arithmetic of the barrel shifter. Amounts are taken modulo 32; an arithmetic shift
// by 0 gives the sign in every bit (the encoding of a shift by 32).
std::uint32_t RotateRight32(std::uint32_t value, std::uint32_t n);
std::uint32_t ArithmeticShiftRight32(std::uint32_t value, std::uint32_t n);
std::uint32_t CountSetBits(std::uint32_t value);

class Dis_Arm : public CGenericDisassembler {
public:
    static constexpr std::uint32_t kIsaMode = 0x1000;
    // Register numbers of ReadRegister beyond r0 to r15.
    static constexpr std::uint32_t kCpsr = 16;
    static constexpr std::uint32_t kSpsr = 17;

    explicit Dis_Arm(CGenericThread& thread) : CGenericDisassembler(thread) {}

    // Always true: a word without a class becomes "dc.l".
    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override;
    std::uint32_t GetSupportedIsaModes() override { return kIsaMode; }

    // The evaluation against the live registers of the thread's selected frame.
    bool ConditionPasses();
    // r0 to r15 of the current processor mode, kCpsr, or kSpsr of the current mode. False when
    // the register cannot be read, the mode has no such bank, or the core is in a 26-bit mode.
    bool ReadRegister(std::uint32_t reg, std::uint32_t& value);
    std::uint32_t ReadPc();
    std::uint32_t RotateRightExtend(std::uint32_t value);

private:
    int Classify() const;
    void Format(int decodedClass);

    void AppendCondition();
    void AppendRegister(std::uint32_t operand, std::uint32_t n);
    // The "s" of data processing and multiplies when bit 20 is set.
    void AppendSetFlags();
    // Operands of a data-processing instruction before its second operand; the index of that one.
    std::uint32_t FormatDataProcessingHead();
    // Text of an immediate shift ("lsl #2", "rrx", "lsr #32"); empty for lsl #0.
    std::string ImmediateShiftText(bool alwaysWritten) const;

    void FormatDataProcessingImmediate();
    void FormatDataProcessingShiftImmediate();
    void FormatDataProcessingShiftRegister();
    void FormatMultiply();
    void FormatMultiplyLong();
    void FormatMrs();
    void FormatMsrImmediate();
    void FormatMsrRegister();
    void FormatBx();
    void FormatLoadStoreImmediate();
    void FormatLoadStoreRegister();
    void FormatHalfwordImmediate();
    void FormatHalfwordRegister();
    void FormatHalfword(bool immediate);
    void FormatSwap();
    void FormatLoadStoreMultiple();
    void FormatCoprocessorData();
    void FormatCoprocessorTransfer();
    void FormatCoprocessorLoadStore();
    void FormatBranch();
    void FormatSwi();
    void FormatUndefined();
    void EmitDataConstant();

    void PsrOperand();
    void WordTransferMnemonic();
    void AppendPreIndexedImmediate();
    void EvaluateMovPc();
    // Operand 1 of a pc-relative load as the loaded value; false when it is written as an address.
    bool EvaluateLiteral();
    void EvaluateLoadPcRegister();
    void EvaluateLoadStoreMultiple();

    TargetAddress MakeAddress(std::uint32_t value) const;
    std::uint32_t InstructionAddress() const;
    bool ReadWord(std::uint32_t address, std::uint32_t size, std::uint32_t& value);
    bool Bit(int n) const { return (word() >> n & 1u) != 0; }
    std::uint32_t Field(int high, int low) const {
        return (word() >> low) & ((2u << (high - low)) - 1u);
    }

    bool valid_ = true;
    std::uint8_t rm_ = 0;
    std::uint8_t rs_ = 0;
    std::uint8_t rd_ = 0;
    std::uint8_t rn_ = 0;
    std::uint8_t op_ = 0;
};
