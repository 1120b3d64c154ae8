/*
 * Turns the bytes of one instruction into lines of mnemonic and operand text, then replaces marked
 * operand parts by symbol names. A front end first calls Begin, which makes a request and a result
 * current and fetches the first unit; the helpers that use either one throw until then. On the
 * target's side, the thread is looked up, its bytes are read when the caller's will not do, the
 * thread decodes them, and the symbol pass runs last because it consumes the markers left in the
 * operand texts. Where instruction lengths vary, an instruction that runs across a synchronisation
 * address or the program counter gives way to a data directive that stops at or before that point.
 */
#include "debug/targets/target_disassembly.h"

#include "debug/targets/sync_addresses.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/run_requests.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

const char* const kNullPointer = "Null pointer";

// size bytes in the thread's byte order as a value; sizes up to 4.
std::uint32_t DecodeValue(CGenericThread& thread, std::uint32_t size, const std::uint8_t* bytes) {
    // Starts at zero because the copy fills only size bytes, and the remaining ones must not hold
    // stray data.
    std::uint32_t value = 0;
    thread.CopyInTargetOrder(size, &value, bytes, true);
    return value;
}

std::uint64_t DecodeValue64(CGenericThread& thread, const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    thread.CopyInTargetOrder(8, &value, bytes, true);
    return value;
}

// The cast matters: the operand marker bytes 0xA0 to 0xA3 are negative where char is signed, and
// isxdigit is undefined for such values.
bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool StartsWithHexPrefix(const std::string& text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The address text used where no symbol covers an address.
std::string AddressOrSymbol(ProgramFileContext& context, const TargetAddress& address,
                            std::uint32_t flags, std::int32_t argument) {
    // The lookup needs somewhere to put the address it found; only the name is used here.
    TargetAddress lookedUp;
    std::string symbol = context.AddressToSymbol(address, lookedUp, flags, argument);
    return symbol.empty() ? address.ToString() : symbol;
}

} // namespace

// Restores the values of the member initialisers, so a result can be used for one instruction
// after another without keeping old lines or flags.
void DisassemblyResult::Reset() {
    size = 2;
    flag = 0;
    delaySlotSize = 0;
    flowFlags = 0;
    reserved = 0;
    longForm = 0;
    isaMode = 0;
    nextIsaMode = 0;
    lines.clear();
}

CGenericDisassembler::CGenericDisassembler(CGenericThread& thread) : thread_(thread) {}

CGenericDisassembler::~CGenericDisassembler() = default;

namespace {

std::uint32_t UnitSize(std::uint32_t size) {
    return size == 1 || size == 2 || size == 4 ? size : 4;
}

} // namespace

// Keeps pointers, not copies, so both objects must outlive the use of the helpers. They are set
// before the fetch because the fetch reads through Request(). A refused fetch is not reported
// here; it shows only as a word() of 0. Lines already in the result stay, so a result that is used
// again needs a Reset first.
void CGenericDisassembler::Begin(const DisassemblyRequest& request, DisassemblyResult& result,
                                 std::uint32_t unitSize) {
    unitSize = UnitSize(unitSize);
    request_ = &request;
    result_ = &result;
    result.size = static_cast<std::uint8_t>(unitSize);
    FetchFirstUnit(unitSize);
}

bool CGenericDisassembler::ReadUnit(std::uint32_t offset, void* destination,
                                    std::uint32_t unitSize) {
    unitSize = UnitSize(unitSize);
    // The offset is compared with the length before the subtraction, which therefore cannot wrap.
    // With length 8 and offset 6, two bytes remain: a 2-byte unit is read and a 4-byte unit is
    // refused.
    const DisassemblyRequest& request = Request();
    // The thread checks the buffer against its longest instruction, but a front end may read
    // further units, and a caller may hand in a request of its own.
    if (request.buffer == nullptr || offset > request.length ||
        request.length - offset < unitSize) {
        return false;
    }
    thread_.CopyInTargetOrder(unitSize, destination, request.buffer + offset, true);
    return true;
}

bool CGenericDisassembler::FetchFirstUnit(std::uint32_t unitSize) {
    std::uint32_t value = 0;
    const bool read = ReadUnit(Request().offset, &value, unitSize);
    // Overwritten on failure too, so the word of an earlier instruction cannot show through.
    word_ = read ? value : 0;
    return read;
}

const DisassemblyRequest& CGenericDisassembler::Request() const {
    if (request_ == nullptr) {
        throw std::logic_error(kNullPointer);
    }
    return *request_;
}

DisassemblyResult& CGenericDisassembler::Result() const {
    if (result_ == nullptr) {
        throw std::logic_error(kNullPointer);
    }
    return *result_;
}

TargetAddress CGenericDisassembler::CurrentAddress() const {
    TargetAddress address = Request().address;
    address += Request().offset;
    return address;
}

// Writes the size and the raw flag together, so a later call also replaces the flag. The size is
// stored in one byte and has to stay below 256.
void CGenericDisassembler::SetSize(std::uint32_t size, bool rawOpcode) {
    Result().size = static_cast<std::uint8_t>(size);
    // The byte that the shader front end sets for its raw opcodes and the raw disassembly of the
    // scripts passes on.
    Result().flag = rawOpcode ? 1 : 0;
}

void CGenericDisassembler::SetIsaMode(std::uint32_t isaMode) {
    Result().isaMode = isaMode;
}

void CGenericDisassembler::SetTargetIsaMode(std::uint32_t isaMode) {
    Result().nextIsaMode = isaMode;
}

void CGenericDisassembler::SetDelaySlotSize(std::uint32_t bytes) {
    Result().delaySlotSize = static_cast<std::uint8_t>(bytes);
}

void CGenericDisassembler::SetHalfwordOrder(bool halfwordOrder) {
    Result().longForm = halfwordOrder ? 1 : 0;
}

// Replaces all flags, including those AddFlags has gathered, so it belongs before any AddFlags
// call.
void CGenericDisassembler::SetFlags(std::uint32_t bits) {
    Result().flowFlags = bits;
}

void CGenericDisassembler::AddFlags(std::uint32_t bits) {
    Result().flowFlags |= bits;
}

bool CGenericDisassembler::HasOption(std::uint32_t bit) const {
    return (Request().options & bit) != 0;
}

bool CGenericDisassembler::WantOperandText() const {
    return HasOption(disassembly_options::kOpStrings);
}

bool CGenericDisassembler::WantEffectiveAddresses() const {
    return HasOption(disassembly_options::kEffAddrs);
}

bool CGenericDisassembler::WantTracing() const {
    return HasOption(disassembly_options::kTracing);
}

bool CGenericDisassembler::WantUpperCase() const {
    return HasOption(disassembly_options::kUpperCase);
}

bool CGenericDisassembler::WantHexValues() const {
    return HasOption(disassembly_options::kHexVals);
}

bool CGenericDisassembler::WantSymbolics() const {
    return HasOption(disassembly_options::kSymbolics);
}

bool CGenericDisassembler::TestOptionBit19() const {
    return HasOption(disassembly_options::LiteralValues);
}

void CGenericDisassembler::EnsureLine(std::uint32_t line) {
    std::vector<DisassembledLine>& lines = Result().lines;
    if (lines.size() <= line) {
        // Widened before adding one, so that where size_t has 64 bits the highest index cannot
        // wrap to a size of 0. Index 2 on an empty list gives three lines. Growing may move the
        // lines, so references taken earlier must not be used afterwards.
        lines.resize(std::size_t{line} + 1);
    }
}

void CGenericDisassembler::EnsureOperand(std::uint32_t line, std::uint32_t operand) {
    // The line has to exist before its operands are reached, and the reference is taken only after
    // the list of lines has grown.
    EnsureLine(line);
    std::vector<OperandText>& operands = Result().lines[line].operands;
    if (operands.size() <= operand) {
        operands.resize(std::size_t{operand} + 1);
    }
}

void CGenericDisassembler::SetMnemonic(std::uint32_t line, const std::string& text) {
    EnsureLine(line);
    Result().lines[line].mnemonic = text;
}

// Unlike SetMnemonic, this depends on the operand text option: without it the line is created but
// the suffix is dropped.
void CGenericDisassembler::AppendMnemonic(std::uint32_t line, const std::string& text) {
    EnsureLine(line);
    if (WantOperandText()) {
        Result().lines[line].mnemonic += text;
    }
}

void CGenericDisassembler::SetOperandText(std::uint32_t line, std::uint32_t operand,
                                          const std::string& text) {
    EnsureOperand(line, operand);
    if (WantOperandText()) {
        Result().lines[line].operands[operand].text = text;
    }
}

void CGenericDisassembler::AppendOperandText(std::uint32_t line, std::uint32_t operand,
                                             const std::string& text) {
    EnsureOperand(line, operand);
    if (WantOperandText()) {
        Result().lines[line].operands[operand].text += text;
    }
}

void CGenericDisassembler::AppendOperandNumber(std::uint32_t line, std::uint32_t operand,
                                               std::int32_t value) {
    AppendOperandText(line, operand, NumberText(value));
}

void CGenericDisassembler::AppendOperandHex(std::uint32_t line, std::uint32_t operand,
                                            std::uint32_t value) {
    AppendOperandText(line, operand, HexText(value));
}

void CGenericDisassembler::SetOperandHex(std::uint32_t line, std::uint32_t operand, std::uint32_t,
                                         std::uint32_t value) {
    SetOperandText(line, operand, HexText(value));
}

// Stored whether or not operand text was asked for. SymbolizeOperands uses the address when the
// operand's text holds the kAddress1 marker; the width plays no part there.
void CGenericDisassembler::SetFirstReference(std::uint32_t line, std::uint32_t operand,
                                             const TargetAddress& address, std::uint32_t width) {
    EnsureOperand(line, operand);
    OperandText& target = Result().lines[line].operands[operand];
    target.address1 = address;
    target.value1 = width;
}

// The counterpart for the kAddress2 marker; an operand can carry both references at once.
void CGenericDisassembler::SetSecondReference(std::uint32_t line, std::uint32_t operand,
                                              const TargetAddress& address, std::uint32_t width) {
    EnsureOperand(line, operand);
    OperandText& target = Result().lines[line].operands[operand];
    target.address2 = address;
    target.value2 = width;
}

// The hexadecimal form shows the 32-bit pattern without a sign: -1 gives "0xffffffff" under the
// option and "-1" otherwise.
std::string CGenericDisassembler::NumberText(std::int32_t value) const {
    if (WantHexValues()) {
        return HexText(static_cast<std::uint32_t>(value));
    }
    return (boost::format("%d") % value).str();
}

std::string CGenericDisassembler::HexText(std::uint32_t value) {
    return (boost::format("0x%x") % value).str();
}

Dummy_Dis::Dummy_Dis(CGenericThread& thread, std::uint32_t unitSize)
    : CGenericDisassembler(thread), unit_size(unitSize) {}

// Succeeds even when the buffer does not hold a whole unit; the word is then 0 and is shown as
// "0x0" if operand text was asked for.
bool Dummy_Dis::Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) {
    Begin(request, result, unit_size);
    EmitDataWord(word());
    return true;
}

void Dummy_Dis::EmitDataWord(std::uint32_t value) {
    SetMnemonic(0, disassembly_texts::kDataWord);
    SetOperandHex(0, 1, unit_size, value);
    SetSize(unit_size, false);
}

// Does no length check, so the caller must supply at least width readable bytes. The value is
// padded to a fixed number of digits: the bytes 34 12 at width 2 give "1234" in a little-endian
// thread and "3412" in a big-endian one.
std::string FormatMemoryValue(CGenericThread& thread, std::uint32_t width,
                              const std::uint8_t* bytes) {
    switch (width) {
    case 1:
        return (boost::format("%02X") % DecodeValue(thread, 1, bytes)).str();
    case 2:
        return (boost::format("%04X") % DecodeValue(thread, 2, bytes)).str();
    case 3:
    case 4:
        // A 3-byte unit is read as its own 3 bytes, never past them.
        return (boost::format("%08X") % DecodeValue(thread, width, bytes)).str();
    case 8:
        // The 8-byte form has lower-case digits, unlike the other widths.
        return (boost::format("%016x") % DecodeValue64(thread, bytes)).str();
    case 12:
        // Three separate 4-byte values in buffer order; the thread's byte order applies within
        // each one, not across all twelve bytes.
        return (boost::format("%08X%08X%08X") % DecodeValue(thread, 4, bytes) %
                DecodeValue(thread, 4, bytes + 4) % DecodeValue(thread, 4, bytes + 8))
            .str();
    default:
        return std::string();
    }
}

// Picks one directive that fits into the given bytes, not necessarily filling them: 6 gives width
// 3 when the smallest instruction has 3 bytes and width 4 otherwise, while 3 without such
// instructions gives width 2. Zero counts as 1, so a listing always moves on. Callers must advance
// by the result's size, not by the count they passed. Apart from the size and the lines, the
// result keeps what it held.
void EmitDataDirective(std::uint32_t bytes, CGenericThread& thread,
                       const DisassemblyRequest& request, DisassemblyResult& result) {
    std::uint32_t width = 4;
    if ((bytes == 3 || bytes == 6 || bytes == 9) && thread.GetMinInstrSize() == 3) {
        width = 3;
    } else if (bytes <= 1) {
        width = 1;
    } else if (bytes <= 3) {
        width = 2;
    }
    result.size = static_cast<std::uint8_t>(width);
    result.lines.clear();
    DisassembledLine line;
    line.mnemonic = width == 3   ? directive_texts::kInvalid
                    : width == 4 ? directive_texts::kLong
                    : width == 2 ? directive_texts::kWord
                                 : directive_texts::kByte;
    OperandText operand;
    // The value is shown only when the caller's bytes hold all of it.
    if (width != 3 && request.buffer != nullptr && request.offset <= request.length &&
        request.length - request.offset >= width) {
        operand.text = FormatMemoryValue(thread, width, request.buffer + request.offset);
    }
    // Only the mnemonic needs this, since the widths shown here already format with upper-case
    // digits.
    if (request.options & disassembly_options::kUpperCase) {
        for (char& c : line.mnemonic) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    line.operands.push_back(operand);
    result.lines.push_back(line);
}

// Asks for neither operand strings nor symbols. The base class's text writers therefore leave
// operand texts empty, and the symbol flags of 0 passed on are not used.
bool CGenericTarget::DisassembleAddress(const STPID& thread, const TargetAddress& address,
                                        DisassemblyResult& result, bool mustAlign, bool tracing) {
    using namespace disassembly_options;
    DisassemblyRequest request;
    request.address = address;
    request.options = kHexVals | kEffAddrs;
    if (tracing) {
        request.options |= kTracing;
    }
    if (mustAlign) {
        request.options |= kMustAlign;
    }
    return DisassembleRequest(thread, request, result, 0);
}

// Decodes from bytes read through the thread, whatever buffer the request brings. The result is
// reset before the first check, so an unknown thread or a failed read leaves it empty.
bool CGenericTarget::DisassembleRequest(const STPID& id, const DisassemblyRequest& request,
                                        DisassemblyResult& result, std::uint32_t symbolFlags) {
    result.Reset();
    CGenericThread* thread = FindThread(id);
    if (thread == nullptr) {
        return false;
    }
    // An address counts units while the offset counts bytes: with 2-byte units, an offset of 4
    // moves the address by 2. The lower bound of 1 keeps a reported unit of 0 from causing a
    // division by zero.
    const std::uint8_t unit = std::max<std::uint8_t>(thread->GetBytesPerAddressUnit(), 1);
    CGenericThread::InstructionBytes bytes;
    bytes.address = request.address;
    bytes.address += request.offset / unit;
    if (!thread->ReadInstructionBytes(bytes)) {
        return false;
    }
    DisassemblyRequest copy = request;
    // These four fields are taken together from the fetched bytes, because address and offset must
    // describe the same buffer. The buffer belongs to the local object and is gone after the
    // return.
    copy.address = bytes.address;
    copy.buffer = bytes.bytes.data();
    copy.length = static_cast<std::uint32_t>(bytes.bytes.size());
    copy.offset = bytes.offset;
    const bool decoded = thread->DisassembleInstruction(copy, result);
    if (decoded && (request.options & disassembly_options::kSymbolics)) {
        SymbolizeOperands(id, request, result, symbolFlags);
    }
    return decoded;
}

// Decodes for a listing. Resynchronisation applies only if the smallest and largest instruction
// sizes at the address differ; with a fixed size the decoded instruction stands, and a failure
// gets no directive.
bool CGenericTarget::DisassembleSynced(const STPID& id, const DisassemblyRequest& request,
                                       DisassemblyResult& result, std::uint32_t symbolFlags) {
    CGenericThread* thread = FindThread(id);
    if (thread == nullptr) {
        return false;
    }
    result.Reset();
    std::uint8_t minimum = 0;
    std::uint8_t maximum = 0;
    thread->GetMinMaxInstrSizesAtAddress(request.address, minimum, maximum);
    DisassemblyRequest copy = request;
    copy.options |= disassembly_options::kMustAlign;
    bool decoded = false;
    // The caller's bytes are used only if the longest possible instruction fits after the offset:
    // with a maximum of 4 and an offset of 6, a length of 10 will do and 9 sends the request to
    // the thread's own memory. A maximum of 0 skips the length test. The sum is made in 64 bits so
    // that a large offset cannot wrap.
    if (copy.buffer != nullptr &&
        (maximum == 0 || std::uint64_t(copy.length) >= std::uint64_t(maximum) + copy.offset)) {
        decoded = thread->DisassembleInstruction(copy, result);
    } else {
        decoded = DisassembleRequest(id, copy, result, symbolFlags);
    }
    if (minimum != maximum) {
        // The answer is false although the result is filled: it holds a directive of at most the
        // smallest instruction size, which a listing can show and step over.
        if (!decoded) {
            EmitDataDirective(minimum, *thread, copy, result);
            return false;
        }
        const std::uint32_t unit = std::max<std::uint8_t>(thread->GetBytesPerAddressUnit(), 1);
        TargetAddress instruction = request.address;
        instruction += request.offset / unit;
        bool replaced = false;
        ProgramFileContext* context = thread->GetProgramFileContext();
        SyncAddresses* sync = context != nullptr ? context->GetSyncAddresses() : nullptr;
        if (sync != nullptr) {
            // Distances here are in address units. With 1-byte units, a 4-byte instruction at
            // 0x100 and a distance of 2, a 2-byte directive is emitted and the next line starts at
            // 0x102. A distance of 0, or one at or beyond the instruction's end, keeps the
            // instruction.
            const std::uint32_t distance = sync->FindNextSync(
                instruction, static_cast<std::uint8_t>(result.size / unit), minimum / unit);
            if (distance != 0 && distance * unit < result.size) {
                EmitDataDirective(distance * unit, *thread, copy, result);
                replaced = true;
            }
        }
        TargetAddress pc;
        // The program counter is considered only if no synchronisation address has already
        // replaced the instruction. It must not lie before the instruction, or the unsigned
        // subtraction below would wrap. If it is the instruction's own address, the distance is 0
        // and the instruction stays.
        if (!replaced && thread->ReadPC(pc) && !(pc < instruction)) {
            const std::uint64_t distance = (pc.value - instruction.value) / unit;
            if (distance != 0 && distance * unit < result.size) {
                EmitDataDirective(static_cast<std::uint32_t>(distance * unit), *thread, copy,
                                  result);
            }
        }
    } else if (!decoded) {
        return false;
    }
    if (request.options & disassembly_options::kSymbolics) {
        SymbolizeOperands(id, request, result, symbolFlags);
    }
    return true;
}

// Rebuilds each operand text with its markers resolved. Without a thread or a program file context
// the texts are left untouched, markers included.
void CGenericTarget::SymbolizeOperands(const STPID& id, const DisassemblyRequest& request,
                                       DisassemblyResult& result, std::uint32_t symbolFlags) {
    CGenericThread* thread = FindThread(id);
    if (thread == nullptr || thread->GetProgramFileContext() == nullptr) {
        return;
    }
    ProgramFileContext& context = *thread->GetProgramFileContext();
    ThreadEvaluationOptions options;
    options.radix = (request.options & disassembly_options::kHexVals) ? 16 : 10;
    for (DisassembledLine& line : result.lines) {
        for (OperandText& operand : line.operands) {
            const std::string& text = operand.text;
            std::string rebuilt;
            for (std::size_t i = 0; i < text.size(); ++i) {
                const auto c = static_cast<unsigned char>(text[i]);
                // An address marker stands for the rest of the operand: the symbol or plain
                // address is added, and whatever follows the marker is not copied.
                if (c == operand_markers::kAddress1 || c == operand_markers::kAddress2) {
                    const bool first = c == operand_markers::kAddress1;
                    rebuilt += AddressOrSymbol(context, first ? operand.address1 : operand.address2,
                                               symbolFlags,
                                               first ? operand.symbolArg1 : operand.symbolArg2);
                    break;
                }
                if (c == operand_markers::kEnd) {
                    continue;
                }
                if (c != operand_markers::kNumber) {
                    rebuilt += text[i];
                    continue;
                }
                // Takes the number together with any characters before its first hexadecimal
                // digit. For the marker followed by "#0x1f)", number becomes "#0x1f" and copying
                // resumes at the bracket.
                std::size_t begin = i + 1;
                std::size_t end = begin;
                while (end < text.size() && !IsHexDigit(text[end])) {
                    ++end;
                }
                // The prefix is stepped over as a whole, because x is no hexadecimal digit and the
                // run would otherwise end after the 0. At the end of the text, compare sees an
                // empty piece and does not match.
                if (text.compare(end, 2, "0x") == 0 || text.compare(end, 2, "0X") == 0) {
                    end += 2;
                }
                while (end < text.size() && IsHexDigit(text[end])) {
                    ++end;
                }
                const std::string number = text.substr(begin, end - begin);
                // Strips the leading characters again, so that "#0x1f" is evaluated as "0x1f".
                std::size_t digits = 0;
                while (digits < number.size() && !IsHexDigit(number[digits])) {
                    ++digits;
                }
                const std::string value = number.substr(digits);
                EvaluationResult evaluated = EvaluateInThread(*thread, value, options);
                // Digits that give no value as they stand are tried once more as hexadecimal, "1f"
                // as "0x1f". Text that already has the prefix gets no second try.
                if (!evaluated.hasValue && !StartsWithHexPrefix(value)) {
                    evaluated = EvaluateInThread(*thread, "0x" + value, options);
                }
                std::string symbol;
                TargetAddress lookedUp;
                if (evaluated.hasValue) {
                    // The lowest bit is cleared for the lookup, so 0x1001 finds the symbol at
                    // 0x1000.
                    symbol = context.AddressToSymbol(
                        TargetAddress(evaluated.value & ~std::uint64_t(1), thread->addressKind()),
                        lookedUp, symbolFlags, -2);
                }
                // A symbol replaces the leading characters along with the digits; without one, the
                // number goes back as it was, only without its marker.
                if (!symbol.empty()) {
                    rebuilt += symbol;
                } else {
                    rebuilt += number;
                }
                // The loop's own increment then lands on end, the first character after the
                // number.
                i = end - 1;
            }
            operand.text = rebuilt;
        }
    }
}
