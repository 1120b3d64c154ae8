#pragma once

// The disassembler object the debugger's Korva front end asks for one instruction: it sets the
// context's disassembler up for the instruction's ISA mode, runs it over an eight-word code
// window, lays its text out as a line of mnemonic and operand column, and turns its flow word
// into the generic flow-control flags.

#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "korvasim/korva_register_reader.h"
#include "korvasim/library_context.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvadisasm {

// Flags of a record; the low bits are the generic flow-control flags.
constexpr std::uint32_t kRecordNotDisassembled = 0x80000000u;
constexpr std::uint32_t kRecordFlowControl = 0x20000;
constexpr std::uint32_t kRecordTrap = 0x10;
constexpr std::uint32_t kRecordExceptionReturn = 0x8;
constexpr std::uint32_t kRecordReturn = 0x4;
constexpr std::uint32_t kRecordCall = 0x2;
constexpr std::uint32_t kRecordBranch = 0x1;
constexpr std::uint32_t kRecordTargetUnresolved = 0x8000;
constexpr std::uint32_t kRecordPaired = 0x1000000;
constexpr std::uint32_t kRecordAfterPrefix = 0x2000000;

// Library options: mark addresses in the text for symbol substitution; classify flow-control
// instructions and compute their targets.
constexpr std::uint32_t kOptionAddressMarks = 0x40000;
constexpr std::uint32_t kOptionFlowTargets = 4;

// The byte that marks an address in the text which the generic layer may replace by a symbol.
constexpr unsigned char kAddressMark = 0xA2;

// One text line: its text, its columns, and the separator between them.
struct DisassemblyLine {
    std::string text;
    std::vector<std::string> columns;
    char separator = ',';
};

struct DisassemblyRecord {
    TargetAddress address;
    // Always exactly one.
    std::vector<DisassemblyLine> lines;
    std::uint32_t flags = kRecordNotDisassembled;
    // 4, or 8 for a paired instruction.
    std::int32_t length = 0;
    TargetAddress target;
    bool isFlow = false;
    // The disassembler's text as it produced it.
    std::string text;
};

// The code words a window holds before and after the instruction (word 4 of 8).
std::uint32_t KorvaWindowWordsBefore();
std::uint32_t KorvaWindowWordsAfter();

class Disasm {
public:
    // Over the given context, or a new one when it is empty (std::runtime_error "Failed to
    // allocate context for disassembler" when none can be made).
    explicit Disasm(LibraryContextPtr context = LibraryContextPtr());

    // Sets the context's disassembler up for an instruction at the address in the ISA mode.
    void Configure(std::uint32_t address, std::uint32_t isaMode);
    // Disassembles window word 4, the instruction at the address. The reader serves the
    // flow-target evaluation only.
    DisassemblyRecord Disassemble(const std::uint32_t window[8], const TargetAddress& address,
                                  std::uint32_t isaMode, std::uint32_t options,
                                  const RegisterReader& reader);

    const LibraryContextPtr& context() const { return context_; }

    // The target of a flow-control instruction word at the address, found by evaluating it on
    // the thread's live registers (read through the reader); adds the call, return, branch and
    // target-unresolved bits to the record's flags by the word, the class code and the
    // disassembler's flow word.
    std::uint32_t FlowTarget(std::uint32_t word, std::uint32_t address, DisassemblyRecord& record,
                             const RegisterReader& reader, std::uint32_t classCode,
                             std::uint32_t disFlags);

private:
    LibraryContextPtr context_;
    // The set-up last made: the same one again leaves the name tables and layers as they are
    // (decoding never changes them), which saves rebuilding them for every instruction.
    bool configured_ = false;
    std::uint32_t configuredVersion_ = 0;
    std::uint32_t configuredLayers_ = 0;
};

// The disassembler's text as a line: the mnemonic part (with the prefix columns) as its text,
// the operands as its one column.
DisassemblyLine FormatDisassemblyLine(const std::string& text, bool dsp);
// "DWORD" with the word, and the message behind "     ; " when it is more than white space.
DisassemblyLine FormatUndecodableLine(std::uint32_t word, const std::string& message);
// The mark byte, then "0x" and at least eight lower-case hexadecimal digits.
std::string AddressMarkText(std::uint32_t address);

// What the symbol callback hands the disassembler: the formatter's text of an address in a
// terminated buffer.
struct SymbolTextRecord {
    std::function<std::string(std::uint32_t)> formatter;
    char buffer[1024];
};
// data is a SymbolTextRecord; null when the formatter is empty or throws.
const char* SymbolTextCallback(std::uintptr_t data, std::uint32_t address);

} // namespace korvadisasm
