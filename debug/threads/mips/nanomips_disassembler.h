#pragma once

// The disassembler front end of nanoMIPS threads: one 16-, 32- or 48-bit instruction a call
// through the table-driven nanoMIPS decoder, with the flow flags of its kind and, when tracing,
// the address execution goes to next, worked out from the thread's live registers and stack.

#include "debug/targets/target_disassembly.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// A register read or register mapping that the next-address evaluation cannot do.
class nanoMIPSBranchCalculationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name of a CP0 register in the decoder's text: empty when flag is not 0, else the
// preferred p32 name of register index 72 + ((select * 32 + reg) & 0xFF), reg taken to 5 bits.
std::string NanoMipsCp0Name(std::int32_t flag, std::uint32_t reg, std::uint32_t select);
// The general register of a 3-bit register code (0 to 3: 16 to 19, 4 to 7: themselves).
std::uint32_t NanoMipsGpr3(std::uint32_t code);

class Dis_nanoMIPS : public CGenericDisassembler {
public:
    // The ISA-mode word of every nanoMIPS instruction, and of the modes served.
    static constexpr std::uint32_t kIsaMode = 0x0D000000u;
    static constexpr std::uint32_t kSupportedIsaModes = 0xFF000000u;
    // The attribute mask of a core that implements the nanoMIPS subset: privileged, debug,
    // microcontroller and user-defined groups.
    static constexpr std::uint32_t kSubsetAttributes = 0x0D800000u;

    explicit Dis_nanoMIPS(CGenericThread& thread) : CGenericDisassembler(thread) {}

    // True when the decoder took the instruction; false for the two-byte ".word" fallback.
    // std::bad_cast when the thread is no MIPS thread or its description no MIPS one.
    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override;
    std::uint32_t GetSupportedIsaModes() override { return kSupportedIsaModes; }

    // Where execution goes after the instruction of that decoder id and length (2, 4 or 6) at
    // address: true with target (and FlowTargetIsNext in extraFlags for traps) when it can be
    // worked out, false for an id without a rule, a mismatched length or a failed read.
    bool ComputeNextAddress(const TargetAddress& address, std::int32_t id, TargetAddress& target,
                            std::uint32_t length, const std::uint16_t halfwords[3],
                            std::uint32_t& extraFlags);

    std::uint64_t ReadGprUnsigned(std::uint32_t n);
    std::int64_t ReadGprSigned(std::uint32_t n);

private:
    // General register n (below 32); nanoMIPSBranchCalculationError(failure) when it cannot be.
    integer_variant ReadGpr(std::uint32_t n, const char* failure);
    bool Evaluate(const TargetAddress& address, std::int32_t id, TargetAddress& target,
                  std::uint32_t length, const std::uint16_t halfwords[3],
                  std::uint32_t& extraFlags);
    // Whether sums wrap at 32 bits: a 32-bit address, or any address of a 32-bit core (whose
    // addresses may come zero-extended in 64-bit ones).
    bool Narrow(const TargetAddress& address) const;
    bool NanoMipsTargetFromRegister(std::uint32_t n, const TargetAddress& address,
                                    TargetAddress& target);
    bool RestoreTarget(const TargetAddress& address, std::int32_t index, std::int32_t limit,
                       std::uint32_t frameSize, TargetAddress& target);
    // The two-byte ".word" of the first halfword, in capitals under the uppercase option.
    void EmitCasedWordDirective(std::uint32_t isa);
};
