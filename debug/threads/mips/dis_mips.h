#pragma once

// The disassembler front end of MIPS threads (classic, release 6, microMIPS and MIPS16e code):
// each call drives a class-based MIPS disassembler of its own over a model of the request and
// the thread, and turns its text and flow answers into a DisassemblyResult. The decoders that
// the thread's step, stop and breakpoint rules use decode through the same front end.

#include "debug/targets/target_disassembly.h"
#include "debug/threads/mips/isa/mips_isa_geometry.h"
#include "debug/threads/mips/stop/mips_stop_host.h"
#include "disasm/carbon_disassembler_model.h"
#include "foundation/numbers/integer_variant.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class CThreadMIPS;

namespace disasm {
class MipsDisassembler;
}

// The ISA word of an instruction whose ISA code is 0: sized as 4-byte code, switched like
// MIPS32 code.
constexpr std::uint32_t IsaUnspecified = 0x10000000u;

class Dis_MIPS : public CGenericDisassembler {
public:
    explicit Dis_MIPS(CThreadMIPS& thread);

    // False when the bytes became a ".word" (misaligned, undecodable or unreadable code).
    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override;
    std::uint32_t GetSupportedIsaModes() override { return 0xFF000000u; }

private:
    // A ".word" of n bytes (a value of 1, 2 or 4 bytes; any other n reads 4).
    void EmitWordDirective(std::uint32_t isa, std::uint32_t n);
    CThreadMIPS& mips_;
};

// The register and memory model a Dis_MIPS call gives its class-based disassembler: instruction
// bytes from the request's buffer (target memory outside it), the ISA and byte order of the
// thread, and the thread's registers for branch evaluation (0 for a register it cannot read).
class mips_dis : public disasm::CarbonDisassemblerModelIF {
public:
    mips_dis(disasm::MipsDisassembler& disassembler, const DisassemblyRequest& request,
             CThreadMIPS& thread)
        : disassembler_(&disassembler), request_(&request), thread_(&thread) {}

    void ReadMemory(std::uint64_t address, std::uint32_t byteCount, std::uint32_t& bytesRead,
                    std::uint8_t* buffer) override;
    std::uint32_t GetIsaMode(std::uint64_t address) override;
    bool IsBigEndian() override;
    std::uint32_t GetDefaultIsaMode() override { return 0; }
    std::uint64_t ReadGpr(std::uint32_t index) override;
    std::int64_t ReadGprSigned(std::uint32_t index) override;
    long double ReadFpr(std::uint32_t index) override;
    int ReadFpConditionCode(std::uint32_t cc) override;
    std::uint32_t ReadDspControl() override;
    std::uint64_t ReadCp0Register(const disasm::Cp0RegisterRef& reg) override;
    std::string GetCp0RegisterName(const disasm::Cp0RegisterRef& reg) override;
    std::array<std::uint8_t, 16> ReadMsaRegister(std::uint32_t) override { return {}; }
    // The marker byte 0xA2 and "0x" with 8 hexadecimal digits (16 in 64-bit code), which the
    // target layer replaces by a symbol; with show_isa compressed code's addresses have bit 0.
    std::string GetAddressText(std::uint64_t address, bool compressedCode) override;

    // The smallest instruction of an ISA word.
    static std::uint32_t MinInstructionSize(std::uint32_t isa);
    // The call's disassembler, which the model serves.
    disasm::MipsDisassembler& disassembler() const { return *disassembler_; }

    // Register indices of the MIPS thread.
    static constexpr std::uint32_t kFcsr = 71;
    static constexpr std::uint32_t kCp0Base = 72;
    static constexpr std::uint32_t kDspControl = 334;
    static constexpr std::uint32_t kFprBase = 335;

private:
    // The register's value; none when it cannot be read.
    std::optional<integer_variant> Read(std::uint32_t index);
    TargetAddress Address(std::uint64_t value) const;

    disasm::MipsDisassembler* disassembler_;
    const DisassemblyRequest* request_;
    CThreadMIPS* thread_;
    // The last answer of GetIsaMode: a call asks it for the same address several times.
    std::optional<std::pair<std::uint64_t, std::uint32_t>> lastIsa_;
};

namespace mips_thread {

// The instruction at the address as the thread's front end decodes it from the thread's
// memory, with the branch target evaluated when tracing; none when it cannot be read or became
// a ".word".
std::optional<DisassemblyResult> DecodeInstructionAt(CThreadMIPS& thread,
                                                     const TargetAddress& address, bool tracing);

// The instruction geometry's view of a decode: size, flow flags (a trap is no load or store)
// and delay-slot size.
std::optional<mips_isa::DecodedInstruction> GeometryDecode(CThreadMIPS& thread,
                                                           const TargetAddress& address);

// The stop and step rules' decoder: size, flow flags and the known target of each instruction.
class FrontEndInstructionDecoder : public mips_stop::CMipsInstructionDecoder {
public:
    explicit FrontEndInstructionDecoder(CThreadMIPS& thread) : thread_(thread) {}
    bool Decode(const TargetAddress& address, mips_stop::MipsDecodedInstruction& decoded) override;

private:
    CThreadMIPS& thread_;
};

} // namespace mips_thread
