#pragma once

// The instruction decoder of the Jov DSP, reached through the external decoder interface. The
// decoder turns the bytes of one Jov instruction (a very long instruction word of up to thirteen
// busy slots) into one text line per busy slot and the flow-control flags of the whole word. It
// knows nothing of threads or models: the caller's CThreadInterface tells it the core's identity
// and the one register it ever asks for.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace disasm {

// Flags of ExternalDisassemblyResult::flags; the same bit values as the thread road's and the
// engine road's result flags.
constexpr std::uint32_t JOV_FLOW_BRANCH = 0x28001;
constexpr std::uint32_t JOV_FLOW_CALL = 0x28002;
constexpr std::uint32_t JOV_FLOW_RETURN = 0x28004;
constexpr std::uint32_t JOV_NOT_INSTRUCTION = 0x80000000u;

// The marker byte that an operand carrying a value has as its text: the symbol or address of
// the operand's first value goes there.
constexpr char JOV_VALUE_MARKER = '\xA0';

// Bits of ExternalDisassemblyRequest::options: the low four bits of the option word.
constexpr std::uint16_t JOV_OPTION_OPSTRINGS = 0x1;
constexpr std::uint16_t JOV_OPTION_EFFADDRS = 0x2;
constexpr std::uint16_t JOV_OPTION_TRACING = 0x4;
constexpr std::uint16_t JOV_OPTION_MUST_ALIGN = 0x8;

// Bits of ExternalDisassemblyRequest::format.
constexpr std::uint16_t JOV_FORMAT_HEXVALS = 0x1;
constexpr std::uint16_t JOV_FORMAT_UPPERCASE = 0x2;
constexpr std::uint16_t JOV_FORMAT_SYMBOLICS = 0x4;
constexpr std::uint16_t JOV_FORMAT_OPTION_80000 = 0x8;
constexpr std::uint16_t JOV_FORMAT_SHOW_ISA = 0x10;

// Who the decoder is decoding for: CORE_ID (its low 16 bits are the core variant), CORE_REV
// (carried, not used) and the version word of the core's configuration (byte 2 the major, byte 1
// the minor version number; 0 when the core has none).
struct CoreIdentity {
    std::uint32_t core_id = 0;
    std::uint32_t core_rev = 0;
    std::uint32_t version_word = 0;
};

// The decoder's only window on the target. The caller owns it and keeps it alive for the call.
class CThreadInterface {
public:
    virtual ~CThreadInterface() = default;
    // Asked once at the start of every Disassemble.
    virtual CoreIdentity GetCoreIdentity() = 0;
    // The value of a register as size bytes in host order into buffer; byteSize receives the
    // register's size in bytes. The decoder asks only for "RAMN_START" with a 4-byte buffer.
    virtual bool ReadRegisterByName(const char* name, void* buffer, std::uint32_t size,
                                    std::uint32_t* byteSize) = 0;
    // Part of the interface for the thread's sake; the decoder never calls these three.
    virtual bool ReadMemory(std::uint32_t wordAddress, std::uint32_t ignored, std::uint32_t count,
                            std::uint32_t access, void* buffer, std::uint32_t memorySpace) = 0;
    virtual bool ReadInstructionBytes(std::uint32_t wordAddress, std::uint32_t ignored,
                                      std::uint32_t count, void* buffer,
                                      std::uint32_t memorySpace) = 0;
    virtual bool DecodeInstructionBytes(void* destination, const void* source,
                                        std::uint32_t count) = 0;
};

// What the caller asks to have decoded; read-only to the decoder, which reads from
// bytes + offset up to bytes + size.
struct ExternalDisassemblyRequest {
    // Bits 0-3 of the option word (JOV_OPTION_*).
    std::uint16_t options = 0;
    // JOV_FORMAT_* flags.
    std::uint16_t format = 0;
    // The caller's address of the instruction; only next_address is derived from it.
    std::uint64_t address = 0;
    std::uint32_t offset = 0;
    // Instruction bytes in memory order.
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
};

// An address that an operand stands for, for symbolic display later.
struct ExternalOperandValue {
    std::uint8_t is_address = 1;
    // The address in decimal digits.
    std::string text;
    // The number of registers the instruction transfers.
    std::uint32_t width = 0;
    // Memory-region hint for the symbol lookup.
    std::uint32_t hint = 0;
};

struct ExternalOperand {
    std::string text;
    std::vector<ExternalOperandValue> values;
};

struct ExternalInstruction {
    std::string mnemonic;
    std::vector<ExternalOperand> operands;
};

// Filled by the decoder from an empty record.
struct ExternalDisassemblyResult {
    std::uint32_t flags = 0;
    // The instruction's length in bytes: 3, 6 or 12.
    std::uint32_t size = 0;
    std::uint64_t next_address = 0;
    // Expression texts of a branch condition and target; the Jov decoder leaves them empty.
    std::string condition_text;
    std::string target_text;
    // One per busy slot in slot order, and the further instructions of the special forms.
    std::vector<ExternalInstruction> instructions;
};

class CExternalDisassembler {
public:
    virtual ~CExternalDisassembler() = default;
    // True when an instruction was decoded; false when the buffer ends before the instruction
    // does, and for the one two-word pattern that has no meaning. Unknown encodings otherwise
    // come back as text and JOV_NOT_INSTRUCTION, never as false and never as an exception.
    virtual bool Disassemble(const ExternalDisassemblyRequest& request,
                             ExternalDisassemblyResult& result, CThreadInterface& thread) = 0;
};

class CExternalJOVDisassembler : public CExternalDisassembler {
public:
    bool Disassemble(const ExternalDisassemblyRequest& request, ExternalDisassemblyResult& result,
                     CThreadInterface& thread) override;
};

boost::shared_ptr<CExternalDisassembler> CreateJovExternalDisassembler();

} // namespace disasm
