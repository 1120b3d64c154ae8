#pragma once

// One instruction of a thread as text: the records a disassembler fills, the base of the
// disassembler front ends with the fallback front end that only shows data, and the data
// directives a listing shows where bytes cannot be decoded. The target's own operations
// (reading bytes, re-synchronising listings, symbol names) are in
// target_disassembly_operations.h inside CGenericTarget.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGenericThread;

// Disassembler option bits.
namespace disassembly_options {
constexpr std::uint32_t kOpStrings = 0x1;
constexpr std::uint32_t kEffAddrs = 0x2;
constexpr std::uint32_t kTracing = 0x4;
constexpr std::uint32_t kMustAlign = 0x8;
constexpr std::uint32_t kUpperCase = 0x2000;
constexpr std::uint32_t kHexVals = 0x10000;
constexpr std::uint32_t kSymbolics = 0x40000;
constexpr std::uint32_t LiteralValues = 0x80000;
constexpr std::uint32_t kShowIsa = 0x100000;
} // namespace disassembly_options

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
    // Bytes the line takes.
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
    // Makes request and result current, sets the result's length to size (1, 2 or 4; any other
    // size counts as 4) and fetches that many bytes at the instruction's offset.
    void BeginInstruction(const DisassemblyRequest& request, DisassemblyResult& result,
                          std::uint32_t size);
    // The size bytes at the instruction's offset as a value in the thread's byte order; false
    // when the request's buffer does not hold them.
    bool FetchWord(std::uint32_t size);
    // std::logic_error "Null pointer" when no instruction is begun.
    const DisassemblyRequest& Request() const;
    DisassemblyResult& Result() const;
    TargetAddress CurrentAddress() const;
    std::uint32_t fetchedWord() const { return fetchedWord_; }

private:
    CGenericThread& thread_;
    const DisassemblyRequest* request_ = nullptr;
    DisassemblyResult* result_ = nullptr;
    std::uint32_t fetchedWord_ = 0;
};

// The front end of threads whose instructions this library cannot decode: every instruction is
// shown as one data directive of the front end's instruction size.
class Dummy_Dis : public CGenericDisassembler {
public:
    Dummy_Dis(CGenericThread& thread, std::uint32_t instructionSize);

    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override;
    std::uint32_t GetSupportedIsaModes() override { return 0; }
    std::uint32_t instructionSize() const { return instructionSize_; }

private:
    std::uint32_t instructionSize_;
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
} // namespace disassembly_texts
