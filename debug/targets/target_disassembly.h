#pragma once

// One instruction of a thread as text: the records a disassembler fills, the base of the
// disassembler front ends with the fallback front end that only shows data, and the data
// directives a listing shows where bytes cannot be decoded. The target's own operations
// (reading bytes, re-synchronising listings, symbol names) are in
// target_disassembly_operations.h inside CGenericTarget.

#include "disasm/disassembler.h"
#include "disasm/disassembler_options.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGenericThread;

// Disassembler option bits, as the option parser gives them.
namespace disassembly_options {
constexpr std::uint32_t kOpStrings = disasm::OptionOpStrings;
constexpr std::uint32_t kEffAddrs = disasm::OptionEffAddrs;
constexpr std::uint32_t kTracing = disasm::OptionTracing;
constexpr std::uint32_t kMustAlign = disasm::OptionMustAlign;
constexpr std::uint32_t kUpperCase = disasm::OptionUpperCase;
constexpr std::uint32_t kHexVals = disasm::OptionHexVals;
constexpr std::uint32_t kSymbolics = disasm::OptionSymbolics;
constexpr std::uint32_t LiteralValues = disasm::OptionBit19;
constexpr std::uint32_t kShowIsa = disasm::OptionShowIsa;
} // namespace disassembly_options

// Flow-control flags of a result. The kind bits, the unknown target and the flow-control bit
// are the engines' own; 0x10000 here means a delay slot of delaySlotSize bytes.
using disasm::DISASM_BRANCH;
using disasm::DISASM_CALL;
using disasm::DISASM_EXCEPTION_RETURN;
using disasm::DISASM_FLOW_CONTROL;
using disasm::DISASM_RETURN;
using disasm::DISASM_TARGET_UNKNOWN;
using disasm::DISASM_TRAP;
constexpr std::uint32_t DISASM_DELAY_SLOT = 0x10000;
// The target is simply the following instruction (a trap or system call returns there).
constexpr std::uint32_t DISASM_TARGET_IS_NEXT = 0x800;

// Marker bytes a disassembler writes into operand texts where a symbol may stand.
namespace operand_markers {
constexpr unsigned char kAddress1 = 0xA0;
constexpr unsigned char kAddress2 = 0xA1;
constexpr unsigned char kNumber = 0xA2;
constexpr unsigned char kEnd = 0xA3;
} // namespace operand_markers

struct DisassemblyRequest {
    // The first byte of buffer, or the instruction itself when there is no buffer.
    TargetAddress address;
    // Instruction bytes the caller supplies in target order; may be null.
    const std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    // Where the instruction starts in buffer, in bytes.
    std::uint32_t offset = 0;
    std::uint32_t options = 0;
    // 0: the thread's own instruction set.
    std::uint32_t isaMode = 0;
};

struct OperandText {
    std::string text;
    std::uint32_t value1 = 0;
    TargetAddress address1;
    std::int32_t symbolArg1 = 0;
    std::uint32_t value2 = 0;
    TargetAddress address2;
    std::int32_t symbolArg2 = 0;
};

struct DisassembledLine {
    std::string mnemonic;
    std::vector<OperandText> operands;
};

struct DisassemblyResult {
    // Bytes the line takes (a data word: its unit size).
    std::uint8_t size = 2;
    std::uint8_t flag = 0;
    std::uint8_t delaySlotSize = 0;
    std::uint32_t flowFlags = 0;
    std::uint8_t reserved = 0;
    std::uint8_t longForm = 0;
    std::uint32_t isaMode = 0;
    std::uint32_t nextIsaMode = 0;
    std::vector<DisassembledLine> lines;

    void Reset();
};

// The base of the disassembler front ends of the thread models.
class CGenericDisassembler {
public:
    explicit CGenericDisassembler(CGenericThread& thread);
    CGenericDisassembler(const CGenericDisassembler&) = delete;
    CGenericDisassembler& operator=(const CGenericDisassembler&) = delete;
    virtual ~CGenericDisassembler();

    // Decodes the instruction at the request's offset into result; false when it cannot.
    virtual bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) = 0;
    // The instruction-set mode bits the front end serves.
    virtual std::uint32_t GetSupportedIsaModes() = 0;

    CGenericThread& thread() const { return thread_; }

protected:
    // Unit sizes other than 1, 2 or 4 count as 4 in the helpers below.

    // Makes request and result current (they stay so after the call, until the next Begin),
    // sets the result's size to the unit size and fetches the first unit.
    void Begin(const DisassemblyRequest& request, DisassemblyResult& result,
               std::uint32_t unitSize);
    // The unit at the buffer offset in host order (the thread's byte order undone) into
    // destination, which holds unitSize bytes. False, with destination untouched, when the
    // request has no buffer or the unit does not lie wholly inside it.
    bool ReadUnit(std::uint32_t offset, void* destination, std::uint32_t unitSize);
    // word() = the unit at the request's offset, zero-extended; 0 when ReadUnit refuses it.
    bool FetchFirstUnit(std::uint32_t unitSize);
    // std::logic_error "Null pointer" before the first Begin.
    const DisassemblyRequest& Request() const;
    DisassemblyResult& Result() const;
    // The request's address plus its offset, wrapping at 32 bits for a 32-bit address.
    TargetAddress CurrentAddress() const;
    std::uint32_t word() const { return word_; }

    // The result's size and whether its opcode shows as raw bytes (its `flag`).
    void SetSize(std::uint32_t size, bool rawOpcode);
    void SetIsaMode(std::uint32_t isaMode);
    void SetTargetIsaMode(std::uint32_t isaMode);
    void SetDelaySlotSize(std::uint32_t bytes);
    void SetHalfwordOrder(bool halfwordOrder);
    void SetFlags(std::uint32_t bits);
    void AddFlags(std::uint32_t bits);

    // The request's option bits.
    bool WantOperandText() const;
    bool WantEffectiveAddresses() const;
    bool WantTracing() const;
    bool WantUpperCase() const;
    bool WantHexValues() const;
    bool WantSymbolics() const;
    bool TestOptionBit19() const;

    // Grow the result's lines (operands of a line) with empty ones until the index is valid;
    // they never shrink.
    void EnsureLine(std::uint32_t line);
    void EnsureOperand(std::uint32_t line, std::uint32_t operand);
    // Text writers. The mnemonic is always set; the others write only when the request asks
    // for operand text, but create the line and operand in any case.
    void SetMnemonic(std::uint32_t line, const std::string& text);
    void AppendMnemonic(std::uint32_t line, const std::string& text);
    void SetOperandText(std::uint32_t line, std::uint32_t operand, const std::string& text);
    void AppendOperandText(std::uint32_t line, std::uint32_t operand, const std::string& text);
    void AppendOperandNumber(std::uint32_t line, std::uint32_t operand, std::int32_t value);
    void AppendOperandHex(std::uint32_t line, std::uint32_t operand, std::uint32_t value);
    // The width is accepted and not used.
    void SetOperandHex(std::uint32_t line, std::uint32_t operand, std::uint32_t width,
                       std::uint32_t value);
    // The referenced address and access width of an operand; its symbol argument is kept.
    void SetFirstReference(std::uint32_t line, std::uint32_t operand, const TargetAddress& address,
                           std::uint32_t width);
    void SetSecondReference(std::uint32_t line, std::uint32_t operand, const TargetAddress& address,
                            std::uint32_t width);
    // "0x%x" under the hexvals option, else signed decimal.
    std::string NumberText(std::int32_t value) const;
    // "0x%x" whatever the options.
    static std::string HexText(std::uint32_t value);

private:
    bool HasOption(std::uint32_t bit) const;

    CGenericThread& thread_;
    const DisassemblyRequest* request_ = nullptr;
    DisassemblyResult* result_ = nullptr;
    std::uint32_t word_ = 0;
};

// The front end of threads whose instructions this library cannot decode: every instruction is
// shown as the data word of its first unit ("dc.x" and, in operand 1, the word in hexadecimal).
// It serves no instruction-set mode.
class Dummy_Dis : public CGenericDisassembler {
public:
    Dummy_Dis(CGenericThread& thread, std::uint32_t unitSize);

    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override;
    std::uint32_t GetSupportedIsaModes() override { return 0; }
    std::uint32_t instructionSize() const { return unit_size; }

protected:
    // Line 0 becomes "dc.x" with the value in operand 1 (operand 0 stays empty); the size is
    // the unit size, the opcode not raw.
    void EmitDataWord(std::uint32_t value);

private:
    std::uint32_t unit_size;
};

// Replaces the result's lines by one data directive covering the first bytes of n (see the
// directive widths in the source); its operand is the value when the request has a buffer.
void EmitDataDirective(std::uint32_t bytes, CGenericThread& thread,
                       const DisassemblyRequest& request, DisassemblyResult& result);

// The value of width bytes in the thread's byte order as hexadecimal text; empty for a width
// other than 1, 2, 3, 4, 8 or 12.
std::string FormatMemoryValue(CGenericThread& thread, std::uint32_t width,
                              const std::uint8_t* bytes);

// Directive mnemonics.
namespace directive_texts {
constexpr const char* kByte = "dc.b";
constexpr const char* kWord = "dc.w";
constexpr const char* kLong = "dc.l";
constexpr const char* kInvalid = "invalid";
} // namespace directive_texts

namespace disassembly_texts {
constexpr const char* kIsaNotSupported =
    "The ISA specified is not supported for this processor type";
constexpr const char* kDataWord = "dc.x";
} // namespace disassembly_texts
