/*
 * Decodes one 32-bit ARM instruction word into mnemonic and operand text and, when the request
 * asks for it, works out from the live registers and memory where the instruction goes or what it
 * accesses. Disassemble extracts the common register fields, Classify turns the bit pattern into a
 * class number, and Format uses that number to pick the formatter that writes the line. Some
 * formatters then call an Evaluate method, which reads registers and memory through the thread and
 * adds references and flow flags. The formatters share the cached fields and valid_; one that
 * clears valid_ makes Disassemble replace the line with a data constant.
 */
#include "debug/threads/models/arm_disassembler.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_memory.h"

#include <array>
#include <string>

namespace {

// Indexed by bits 31 to 28 of the instruction. Entries 2 and 3 show both accepted spellings of the
// same condition, so the text "cs/hs" is intended to appear whole in the mnemonic.
const std::array<const char*, 16> kConditions = {
    "eq", "ne", "cs/hs", "cc/lo", "mi", "pl", "vs", "vc",
    "hi", "ls", "ge",    "lt",    "gt", "le", "al", "nv",
};
constexpr std::uint32_t kAlways = 14;
constexpr std::uint32_t kNever = 15;

const std::array<const char*, 16> kDataProcessing = {
    "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
    "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn",
};
// 2: rd, rn, operand 2 (with "s"); 1: rn, operand 2 (never "s"); 0: rd, operand 2 (with "s").
const std::array<int, 16> kDataProcessingPattern = {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 2, 0, 2, 0};
constexpr std::uint32_t kMov = 13;

const std::array<const char*, 4> kShifts = {"lsl", "lsr", "asr", "ror"};
constexpr std::uint32_t kLsl = 0;
constexpr std::uint32_t kLsr = 1;
constexpr std::uint32_t kAsr = 2;
constexpr std::uint32_t kRor = 3;

const char* const kDataConstant = directive_texts::kLong;

// CPSR fields.
constexpr std::uint32_t kFlagN = 1u << 31;
constexpr std::uint32_t kFlagZ = 1u << 30;
constexpr std::uint32_t kFlagC = 1u << 29;
constexpr std::uint32_t kFlagV = 1u << 28;
// Bit 4 of the CPSR mode field. Every mode in kBanks has it set, so ReadRegister can refuse a CPSR
// without it before searching the table.
constexpr std::uint32_t kMode32 = 0x10;

// Register indices of the ARM thread model.
constexpr std::uint32_t kCpsrIndex = 16;
// Marks a register that the model does not keep; it must be tested before the value is used as an
// index.
constexpr std::uint32_t kNoIndex = ~0u;
constexpr std::uint32_t kPc = 15;

// One processor mode and the model indices that r8 to r14 and the SPSR have in it. The registers
// r8 to r12 are taken as five consecutive indices, so only the first is stored: in mode 0x11, r10
// is 23 + 2 = 25.
struct ModeBank {
    std::uint32_t mode;
    // First index of r8 to r12, then r13, r14 and the SPSR; kNoIndex where the model keeps no
    // register of the mode.
    std::uint32_t r8;
    std::uint32_t r13;
    std::uint32_t r14;
    std::uint32_t spsr;
};

// The model keeps no interrupt-mode bank: in IRQ mode r13, r14 and the SPSR are not readable
// (FIQ's registers would give wrong return addresses).
const std::array<ModeBank, 7> kBanks = {{
    {0x10, 8, 13, 14, kCpsrIndex},
    {0x1F, 8, 13, 14, kCpsrIndex},
    {0x11, 23, 28, 29, 30},
    {0x12, 8, kNoIndex, kNoIndex, kNoIndex},
    {0x13, 8, 31, 32, 33},
    {0x17, 8, 39, 40, 41},
    {0x1B, 8, 35, 36, 37},
}};

std::string RegisterText(std::uint32_t n) {
    return "r" + std::to_string(n);
}

std::string UnsignedText(const char* prefix, std::uint32_t n) {
    return prefix + std::to_string(n);
}

// The count is reduced modulo 32 because C++ leaves a shift by the full width undefined. A count
// of 32 therefore returns the value unchanged, not 0, and a caller that means a shift by 32 must
// handle it itself.
std::uint32_t ShiftLeft32(std::uint32_t value, std::uint32_t n) {
    return value << (n % 32);
}

std::uint32_t ShiftRight32(std::uint32_t value, std::uint32_t n) {
    return value >> (n % 32);
}

// Builds the braced list of a block transfer from its 16-bit mask. Runs within r0 to r12 are
// joined with a dash, while sp, lr and pc are always named singly: 0x40F1 gives "{r0,r4-r7,lr}".
// An empty mask gives "{}".
std::string RegisterList(std::uint32_t list) {
    std::string text;
    auto add = [&text](const std::string& entry) {
        if (!text.empty()) {
            text += ",";
        }
        text += entry;
    };
    for (std::uint32_t n = 0; n <= 12; ++n) {
        if ((list >> n & 1u) == 0) {
            continue;
        }
        std::uint32_t last = n;
        while (last < 12 && (list >> (last + 1) & 1u) != 0) {
            ++last;
        }
        add(last > n ? RegisterText(n) + "-" + RegisterText(last) : RegisterText(n));
        // Continues after the end of the run, so that its registers are not listed a second time.
        n = last;
    }
    const char* const high[] = {"sp", "lr", "pc"};
    for (std::uint32_t n = 13; n <= 15; ++n) {
        if ((list >> n & 1u) != 0) {
            add(high[n - 13]);
        }
    }
    return "{" + text + "}";
}

} // namespace

std::uint32_t RotateRight32(std::uint32_t value, std::uint32_t n) {
    n %= 32;
    // A count of 0 is returned early because the left shift would otherwise be by 32, which is
    // undefined.
    return n == 0 ? value : (value >> n) | (value << (32 - n));
}

std::uint32_t ArithmeticShiftRight32(std::uint32_t value, std::uint32_t n) {
    const bool negative = (value & 0x80000000u) != 0;
    n %= 32;
    if (n == 0) {
        return negative ? 0xFFFFFFFFu : value;
    }
    const std::uint32_t shifted = value >> n;
    // Fills the vacated high bits with ones for a negative value without relying on a signed
    // shift: 0x80000000 by 4 gives 0x08000000 | 0xF0000000 = 0xF8000000.
    return negative ? shifted | ~(0xFFFFFFFFu >> n) : shifted;
}

std::uint32_t CountSetBits(std::uint32_t value) {
    std::uint32_t count = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit: 0x8030 takes three
    // passes.
    for (; value != 0; value &= value - 1) {
        ++count;
    }
    return count;
}

// Always returns true, because a word without a valid form is still shown, as a data constant.
// Begin must come before the Field calls, since it hands over the request whose word they take
// apart, and valid_ is reset first because a formatter may clear it.
bool Dis_Arm::Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) {
    valid_ = true;
    Begin(request, result, 4);
    // These are bit positions rather than roles: the multiply formatters find the destination in
    // rn_ or in both rd_ and rn_, so check the encoding before trusting the name.
    rm_ = static_cast<std::uint8_t>(Field(3, 0));
    rs_ = static_cast<std::uint8_t>(Field(11, 8));
    rd_ = static_cast<std::uint8_t>(Field(15, 12));
    rn_ = static_cast<std::uint8_t>(Field(19, 16));
    op_ = static_cast<std::uint8_t>(Field(27, 25));
    const int decodedClass = Classify();
    if (decodedClass == 21) {
        valid_ = false;
    } else {
        Format(decodedClass);
    }
    SetIsaMode(kIsaMode);
    // Tested only after formatting, since a class can be recognised and its formatter still reject
    // the particular bit combination.
    if (valid_) {
        SetSize(4, false);
    } else {
        EmitDataConstant();
    }
    return true;
}

// Returns the index of the formatter in the table of Format. Bits 27 to 25 settle most classes;
// the value 0 is shared by register data processing, multiplies, swaps, status register moves and
// the halfword transfers, which the code after the switch separates.
int Dis_Arm::Classify() const {
    const std::uint32_t opcode = Field(24, 21);
    switch (op_) {
    case 1:
        // The opcodes of teq and cmn with the set-flags bit clear encode an msr with an immediate;
        // with the bit set they are the ordinary comparisons.
        return (opcode == 9 || opcode == 11) && !Bit(20) ? 6 : 0;
    case 2:
        return 9;
    case 3:
        return Bit(4) ? 20 : 10;
    case 4:
        return 14;
    case 5:
        return 18;
    case 6:
        return 17;
    case 7:
        return Bit(24) ? 19 : (Bit(4) ? 16 : 15);
    default:
        break;
    }
    const bool multiplyOrTransfer = Bit(7) && Bit(4);
    // Bits 7 and 4 both set mean a multiply, a swap or an extra transfer. Nonzero bits 6 and 5
    // single out the transfer, as they give its size and sign.
    const bool extraTransfer = multiplyOrTransfer && Field(6, 5) != 0;
    // The comparison opcodes without the set-flags bit are reused for mrs, msr, bx and swp. Extra
    // transfers must be kept out here: 0xE14100B2, a strh with a negative pre-indexed offset,
    // matches the other three tests and would otherwise come out as a swp.
    if (Bit(24) && !Bit(23) && !Bit(20) && !extraTransfer) {
        if (Bit(21)) {
            return Bit(4) ? 8 : 7;
        }
        return Bit(4) ? 13 : 5;
    }
    // For the remaining words, bit 4 clear means a shift by a constant. With bit 4 set, bit 7
    // clear means a shift by a register, and bit 7 set leaves the multiplies and the extra
    // transfers.
    if (!Bit(4)) {
        return 1;
    }
    if (!Bit(7)) {
        return 2;
    }
    if (!extraTransfer) {
        return Bit(23) ? 4 : 3;
    }
    return Bit(22) ? 11 : 12;
}

// The order of the table must match the numbers that Classify returns, 0 to 20. The index is not
// checked, so a new class needs its entry at the same position.
void Dis_Arm::Format(int decodedClass) {
    using Formatter = void (Dis_Arm::*)();
    // By class number.
    static const Formatter kFormatters[] = {
        &Dis_Arm::FormatDataProcessingImmediate,
        &Dis_Arm::FormatDataProcessingShiftImmediate,
        &Dis_Arm::FormatDataProcessingShiftRegister,
        &Dis_Arm::FormatMultiply,
        &Dis_Arm::FormatMultiplyLong,
        &Dis_Arm::FormatMrs,
        &Dis_Arm::FormatMsrImmediate,
        &Dis_Arm::FormatMsrRegister,
        &Dis_Arm::FormatBx,
        &Dis_Arm::FormatLoadStoreImmediate,
        &Dis_Arm::FormatLoadStoreRegister,
        &Dis_Arm::FormatHalfwordImmediate,
        &Dis_Arm::FormatHalfwordRegister,
        &Dis_Arm::FormatSwap,
        &Dis_Arm::FormatLoadStoreMultiple,
        &Dis_Arm::FormatCoprocessorData,
        &Dis_Arm::FormatCoprocessorTransfer,
        &Dis_Arm::FormatCoprocessorLoadStore,
        &Dis_Arm::FormatBranch,
        &Dis_Arm::FormatSwi,
        &Dis_Arm::FormatUndefined,
    };
    (this->*kFormatters[decodedClass])();
}

// Appends the suffix to the mnemonic already set, so it must follow SetMnemonic and precede any
// size or "s" suffix: a conditional byte load reads "ldreqb". The always condition is left
// unwritten.
void Dis_Arm::AppendCondition() {
    const std::uint32_t condition = Field(31, 28);
    if (condition != kAlways) {
        AppendMnemonic(0, kConditions[condition]);
    }
}

void Dis_Arm::AppendRegister(std::uint32_t operand, std::uint32_t n) {
    AppendOperandText(0, operand, RegisterText(n));
}

void Dis_Arm::AppendSetFlags() {
    if (Bit(20)) {
        AppendMnemonic(0, "s");
    }
}

// Writes the mnemonic and the leading registers, and returns the number of the next free operand,
// where the caller puts operand 2. That is 2 for "add r0, r1, ..." but 1 for "cmp r1, ..." and
// "mov r0, ...".
std::uint32_t Dis_Arm::FormatDataProcessingHead() {
    const std::uint32_t opcode = Field(24, 21);
    SetMnemonic(0, kDataProcessing[opcode]);
    AppendCondition();
    switch (kDataProcessingPattern[opcode]) {
    case 2:
        AppendSetFlags();
        AppendRegister(0, rd_);
        AppendRegister(1, rn_);
        return 2;
    case 1:
        AppendRegister(0, rn_);
        return 1;
    default:
        AppendSetFlags();
        AppendRegister(0, rd_);
        return 1;
    }
}

// Gives the text of a shift by a constant. Type ror with amount 0 encodes rrx, and lsl with amount
// 0 is no shift at all; that gives an empty string unless alwaysWritten asks for "lsl #0".
std::string Dis_Arm::ImmediateShiftText(bool alwaysWritten) const {
    const std::uint32_t type = Field(6, 5);
    const std::uint32_t amount = Field(11, 7);
    if (type == kRor && amount == 0) {
        return "rrx";
    }
    if (amount == 0 && type == kLsl && !alwaysWritten) {
        return std::string();
    }
    // An immediate lsr or asr of 0 encodes a shift by 32.
    const std::uint32_t shown = amount == 0 && (type == kLsr || type == kAsr) ? 32 : amount;
    return std::string(kShifts[type]) + " #" + NumberText(static_cast<std::int32_t>(shown));
}

void Dis_Arm::FormatDataProcessingImmediate() {
    const std::uint32_t operand = FormatDataProcessingHead();
    AppendOperandText(0, operand, "#");
    // An 8-bit value rotated right by twice the 4-bit count: 0xFF with count 12 is rotated by 24
    // and shown as 0xFF00.
    AppendOperandHex(0, operand, RotateRight32(Field(7, 0), 2 * Field(11, 8)));
}

void Dis_Arm::FormatDataProcessingShiftImmediate() {
    const std::uint32_t operand = FormatDataProcessingHead();
    AppendRegister(operand, rm_);
    const std::string shift = ImmediateShiftText(false);
    if (!shift.empty()) {
        AppendOperandText(0, operand + 1, shift);
    }
    // A plain register move into pc is a jump whose target can be evaluated. Other shift amounts,
    // and ror with amount 0, which is rrx and needs the carry, are left without a reference.
    if (Field(24, 21) == kMov && rd_ == kPc && Field(11, 7) == 0 && Field(6, 5) != kRor &&
        WantTracing()) {
        EvaluateMovPc();
    }
}

void Dis_Arm::FormatDataProcessingShiftRegister() {
    const std::uint32_t operand = FormatDataProcessingHead();
    AppendRegister(operand, rm_);
    AppendOperandText(0, operand + 1, std::string(kShifts[Field(6, 5)]) + " ");
    AppendRegister(operand + 1, rs_);
}

void Dis_Arm::FormatMultiply() {
    SetMnemonic(0, Bit(21) ? "mla" : "mul");
    AppendCondition();
    AppendSetFlags();
    // In a multiply the destination sits in bits 19 to 16, which are cached as rn_, and the
    // accumulator in bits 15 to 12, cached as rd_. So 0xE0010392 reads "mul r1, r2, r3".
    AppendRegister(0, rn_);
    AppendRegister(1, rm_);
    AppendRegister(2, rs_);
    if (Bit(21)) {
        AppendRegister(3, rd_);
    }
}

void Dis_Arm::FormatMultiplyLong() {
    const char* const names[] = {"umull", "umlal", "smull", "smlal"};
    SetMnemonic(0, names[(Bit(22) ? 2 : 0) + (Bit(21) ? 1 : 0)]);
    AppendCondition();
    AppendSetFlags();
    // The low half of the 64-bit result is in bits 15 to 12 and is written first, the high half in
    // bits 19 to 16.
    AppendRegister(0, rd_);
    AppendRegister(1, rn_);
    AppendRegister(2, rm_);
    AppendRegister(3, rs_);
}

void Dis_Arm::FormatMrs() {
    SetMnemonic(0, "mrs");
    AppendCondition();
    AppendRegister(0, rd_);
    AppendOperandText(0, 1, Bit(22) ? "spsr" : "cpsr");
}

void Dis_Arm::PsrOperand() {
    // A field mask of exactly one field names it; any other mask adds nothing.
    static const char* const kFields[16] = {"",   "_c", "_x", "", "_s", "", "", "",
                                            "_f", "",   "",   "", "",   "", "", ""};
    // Both calls append to operand 0, so the field suffix joins the register name, as in "cpsr_c".
    AppendOperandText(0, 0, Bit(22) ? "spsr" : "cpsr");
    AppendOperandText(0, 0, kFields[Field(19, 16)]);
}

void Dis_Arm::FormatMsrImmediate() {
    SetMnemonic(0, "msr");
    AppendCondition();
    PsrOperand();
    AppendOperandText(0, 1, "#");
    AppendOperandHex(0, 1, RotateRight32(Field(7, 0), 2 * Field(11, 8)));
}

void Dis_Arm::FormatMsrRegister() {
    SetMnemonic(0, "msr");
    AppendCondition();
    PsrOperand();
    AppendRegister(1, rm_);
}

void Dis_Arm::FormatBx() {
    SetMnemonic(0, "bx");
    AppendCondition();
    AppendRegister(0, rm_);
}

// Shared start of the word and byte transfers. It also writes the transferred register as operand
// 0, so its callers begin at operand 1.
void Dis_Arm::WordTransferMnemonic() {
    SetMnemonic(0, Bit(20) ? "ldr" : "str");
    AppendCondition();
    if (Bit(22)) {
        AppendMnemonic(0, "b");
    }
    // Post-indexed with writeback: the user-mode (translated) access.
    if (!Bit(24) && Bit(21)) {
        AppendMnemonic(0, "t");
    }
    AppendRegister(0, rd_);
}

void Dis_Arm::FormatLoadStoreImmediate() {
    WordTransferMnemonic();
    const std::uint32_t offset = Field(11, 0);
    if (Bit(24)) {
        // EvaluateLiteral writes the operand only when it returns true. It may record the
        // reference and still return false, and then the bracketed form has to be written here.
        if (rn_ != kPc || !EvaluateLiteral()) {
            AppendPreIndexedImmediate();
        }
        if (Bit(21)) {
            AppendOperandText(0, 1, "!");
        }
        return;
    }
    AppendOperandText(0, 1, "[");
    AppendRegister(1, rn_);
    AppendOperandText(0, 1, "]");
    AppendOperandText(0, 2, Bit(23) ? "#" : "#-");
    AppendOperandHex(0, 2, offset);
}

void Dis_Arm::AppendPreIndexedImmediate() {
    AppendOperandText(0, 1, "[");
    AppendRegister(1, rn_);
    AppendOperandText(0, 1, Bit(23) ? ", #" : ", #-");
    AppendOperandHex(0, 1, Field(11, 0));
    AppendOperandText(0, 1, "]");
}

void Dis_Arm::FormatLoadStoreRegister() {
    WordTransferMnemonic();
    std::uint32_t operand = 1;
    AppendOperandText(0, 1, "[");
    AppendRegister(1, rn_);
    if (Bit(24)) {
        AppendOperandText(0, 1, ", ");
    } else {
        AppendOperandText(0, 1, "]");
        // With post-indexing the bracket closes after the base, and the offset becomes an operand
        // of its own; with pre-indexing it stays inside operand 1, as in "[r1, -r2, lsl #2]".
        operand = 2;
    }
    if (!Bit(23)) {
        AppendOperandText(0, operand, "-");
    }
    AppendRegister(operand, rm_);
    AppendOperandText(0, operand, ", " + ImmediateShiftText(true));
    if (Bit(24)) {
        AppendOperandText(0, 1, "]");
        if (Bit(21)) {
            AppendOperandText(0, 1, "!");
        }
    }
    // Only a load into pc changes the flow of control, so the address is evaluated for that case
    // alone, and only when tracing is asked for.
    if (Bit(20) && rd_ == kPc && WantTracing()) {
        EvaluateLoadPcRegister();
    }
}

// Formats the halfword and signed transfers for both offset kinds. It may reject the word through
// valid_, and does so before writing any text; post-indexing with bit 21 set is one such case.
void Dis_Arm::FormatHalfword(bool immediate) {
    const bool signedTransfer = Bit(6);
    const bool half = Bit(5);
    if ((!signedTransfer && !half) || (!Bit(24) && Bit(21))) {
        valid_ = false;
        return;
    }
    SetMnemonic(0, Bit(20) ? "ldr" : "str");
    AppendCondition();
    AppendMnemonic(0, signedTransfer ? (half ? "sh" : "sb") : "h");
    AppendRegister(0, rd_);
    std::string offset = Bit(23) ? "" : "-";
    if (immediate) {
        // The 8-bit offset is split around the type bits, high half in bits 11 to 8 and low half
        // in bits 3 to 0: 0xA and 0x4 give 0xA4.
        offset = "#" + offset + HexText(Field(11, 8) * 16 + Field(3, 0));
    } else {
        offset += RegisterText(rm_);
    }
    AppendOperandText(0, 1, "[");
    AppendRegister(1, rn_);
    if (Bit(24)) {
        // The bracket opened in operand 1 closes in operand 2 here, so the two texts belong
        // together.
        AppendOperandText(0, 2, offset + "]");
        if (Bit(21)) {
            AppendOperandText(0, 2, "!");
        }
    } else {
        AppendOperandText(0, 1, "]");
        AppendOperandText(0, 2, offset);
    }
}

void Dis_Arm::FormatHalfwordImmediate() {
    FormatHalfword(true);
}

void Dis_Arm::FormatHalfwordRegister() {
    FormatHalfword(false);
}

void Dis_Arm::FormatSwap() {
    SetMnemonic(0, "swp");
    AppendCondition();
    if (Bit(22)) {
        AppendMnemonic(0, "b");
    }
    AppendRegister(0, rd_);
    AppendRegister(1, rm_);
    AppendOperandText(0, 2, "[");
    AppendRegister(2, rn_);
    AppendOperandText(0, 2, "]");
}

void Dis_Arm::FormatLoadStoreMultiple() {
    const bool load = Bit(20);
    const std::uint32_t pu = Field(24, 23);
    SetMnemonic(0, load ? "ldm" : "stm");
    AppendCondition();
    // The three tables are indexed by bits 24 and 23. The stack names depend on direction, because
    // a load undoes what a store did: "fd" is increment-after for ldm (index 1) and
    // decrement-before for stm (index 2).
    static const char* const kLoadStack[] = {"fa", "fd", "ea", "ed"};
    static const char* const kStoreStack[] = {"ed", "ea", "fd", "fa"};
    static const char* const kPlain[] = {"da", "ia", "db", "ib"};
    if (Bit(21)) {
        AppendMnemonic(0, load ? kLoadStack[pu] : kStoreStack[pu]);
    } else {
        AppendMnemonic(0, kPlain[pu]);
    }
    AppendRegister(0, rn_);
    if (Bit(21)) {
        AppendOperandText(0, 0, "!");
    }
    AppendOperandText(0, 1, RegisterList(Field(15, 0)));
    if (Bit(22)) {
        AppendOperandText(0, 1, "^");
    }
    // Called without a condition, as the method itself checks what the request wants.
    EvaluateLoadStoreMultiple();
}

void Dis_Arm::FormatCoprocessorData() {
    SetMnemonic(0, "cdp");
    AppendCondition();
    AppendOperandText(0, 0, UnsignedText("p", Field(11, 8)));
    AppendOperandNumber(0, 1, static_cast<std::int32_t>(Field(23, 20)));
    AppendOperandText(0, 2, UnsignedText("c", Field(15, 12)));
    AppendOperandText(0, 3, UnsignedText("c", Field(19, 16)));
    AppendOperandText(0, 4, UnsignedText("c", Field(3, 0)));
    AppendOperandNumber(0, 5, static_cast<std::int32_t>(Field(7, 5)));
}

void Dis_Arm::FormatCoprocessorTransfer() {
    SetMnemonic(0, Bit(20) ? "mrc" : "mcr");
    AppendCondition();
    AppendOperandText(0, 0, UnsignedText("p", Field(11, 8)));
    AppendOperandNumber(0, 1, static_cast<std::int32_t>(Field(23, 21)));
    AppendRegister(2, rd_);
    AppendOperandText(0, 3, UnsignedText("c", Field(19, 16)));
    AppendOperandText(0, 4, UnsignedText("c", Field(3, 0)));
    AppendOperandNumber(0, 5, static_cast<std::int32_t>(Field(7, 5)));
}

void Dis_Arm::FormatCoprocessorLoadStore() {
    // With neither pre-indexing nor writeback there is no form that this formatter writes, so the
    // word becomes a data constant.
    if (!Bit(24) && !Bit(21)) {
        valid_ = false;
        return;
    }
    SetMnemonic(0, Bit(20) ? "ldc" : "stc");
    AppendCondition();
    AppendOperandText(0, 0, UnsignedText("p", Field(11, 8)));
    AppendOperandText(0, 1, UnsignedText("cr", Field(15, 12)));
    // The 8-bit field counts words, so a field of 2 is an offset of 8 bytes.
    const std::uint32_t offset = Field(7, 0) * 4;
    AppendOperandText(0, 2, "[");
    AppendRegister(2, rn_);
    if (!Bit(24)) {
        AppendOperandText(0, 2, "]");
    }
    if (offset != 0) {
        AppendOperandText(0, 2, Bit(23) ? ", #" : ", #-");
        AppendOperandHex(0, 2, offset);
    }
    if (Bit(24)) {
        AppendOperandText(0, 2, "]");
        if (Bit(21)) {
            AppendOperandText(0, 2, "!");
        }
    }
}

void Dis_Arm::FormatBranch() {
    if (WantOperandText()) {
        SetMnemonic(0, Bit(24) ? "bl" : "b");
        AppendCondition();
    } else {
        EnsureLine(0);
    }
    const std::uint32_t address = InstructionAddress();
    std::uint32_t field = Field(23, 0);
    // Sign-extends the 24-bit field, so that backward branches work through 32-bit wraparound. A
    // field of 0xFFFFFE becomes -2, and address + 8 - 8 is the branch itself.
    if ((field & 0x800000u) != 0) {
        field |= 0xFF000000u;
    }
    const std::uint32_t low = address + 8 + 4 * field;
    TargetAddress target = MakeAddress(low);
    // In a thread whose addresses are not 32-bit, a target with bit 31 set is sign-extended:
    // 0x80001000 becomes 0xFFFFFFFF80001000.
    if (target.kind != TargetAddress::kind_32 && (low & 0x80000000u) != 0) {
        target.value |= 0xFFFFFFFF00000000ull;
    }
    if (WantTracing()) {
        SetFlags(DISASM_FLOW_CONTROL | (Bit(24) ? DISASM_CALL : DISASM_BRANCH));
    }
    if (WantEffectiveAddresses()) {
        // The reference names where execution goes next, given the current flags: the target if
        // the branch is taken, otherwise the following instruction.
        SetFirstReference(0, 0, ConditionPasses() ? target : MakeAddress(address + 4), 4);
    }
    if (WantSymbolics()) {
        AppendOperandText(0, 0, std::string(1, static_cast<char>(operand_markers::kNumber)));
    }
    AppendOperandNumber(0, 0, static_cast<std::int32_t>(low));
}

void Dis_Arm::FormatSwi() {
    SetMnemonic(0, "swi");
    AppendCondition();
    AppendOperandHex(0, 0, Field(23, 0));
}

void Dis_Arm::FormatUndefined() {
    SetMnemonic(0, "undef");
    AppendCondition();
}

void Dis_Arm::EmitDataConstant() {
    // A formatter may have written part of the line before it found the word has no form.
    Result().lines.clear();
    // The formatters that clear valid_ do so before they set any reference, so only the text and
    // the flow flags are reset here.
    Result().flowFlags = 0;
    SetMnemonic(0, kDataConstant);
    SetOperandHex(0, 1, 4, word());
    SetSize(4, false);
}

// ---- Evaluation against the live registers ----

bool Dis_Arm::ConditionPasses() {
    const std::uint32_t condition = Field(31, 28);
    if (condition == kAlways) {
        return true;
    }
    if (condition == kNever) {
        return false;
    }
    std::uint32_t cpsr = 0;
    if (!ReadRegister(kCpsr, cpsr)) {
        return false;
    }
    const bool n = (cpsr & kFlagN) != 0;
    const bool z = (cpsr & kFlagZ) != 0;
    const bool c = (cpsr & kFlagC) != 0;
    const bool v = (cpsr & kFlagV) != 0;
    switch (condition) {
    case 0:
        return z;
    case 1:
        return !z;
    case 2:
        return c;
    case 3:
        return !c;
    case 4:
        return n;
    case 5:
        return !n;
    case 6:
        return v;
    case 7:
        return !v;
    case 8:
        return c && !z;
    case 9:
        return !c || z;
    case 10:
        return n == v;
    case 11:
        return n != v;
    case 12:
        return !z && n == v;
    default:
        return z || n != v;
    }
}

// Translates an architectural register number into the model's index for the current processor
// mode and reads it. The low registers and the CPSR need no mode; all others, pc included, need a
// readable CPSR with a mode listed in kBanks. On failure value may already hold the CPSR, so
// callers must check the result before using it.
bool Dis_Arm::ReadRegister(std::uint32_t reg, std::uint32_t& value) {
    auto read = [this, &value](std::uint32_t index) {
        integer_variant read;
        if (!thread().ReadRegisterInFrame(
                RegisterSpecification{index, 0, CGenericThread::kNoRegister}, read, true, -1) ||
            !read.valid()) {
            return false;
        }
        value = read.to_uint32();
        return true;
    };
    if (reg < 8 || reg == kCpsr) {
        return read(reg < 8 ? reg : kCpsrIndex);
    }
    if (reg > kSpsr) {
        return false;
    }
    std::uint32_t cpsr = 0;
    if (!read(kCpsrIndex)) {
        return false;
    }
    cpsr = value;
    if ((cpsr & kMode32) == 0) {
        return false;
    }
    const std::uint32_t mode = cpsr & 0x1F;
    for (const ModeBank& bank : kBanks) {
        if (bank.mode != mode) {
            continue;
        }
        std::uint32_t index = kNoIndex;
        if (reg <= 12) {
            index = bank.r8 + (reg - 8);
        } else if (reg == 13) {
            index = bank.r13;
        } else if (reg == 14) {
            index = bank.r14;
        } else if (reg == kPc) {
            index = kPc;
        } else {
            index = bank.spsr;
        }
        // In mode 0x13, r13 is read from index 31. In mode 0x12, r10 is read from index 10, but
        // r13 has no index and the read fails.
        return index != kNoIndex && read(index);
    }
    return false;
}

std::uint32_t Dis_Arm::ReadPc() {
    std::uint32_t value = 0;
    return ReadRegister(kPc, value) ? value : 0;
}

// Shifts right by one and moves the carry flag into bit 31: with the carry set, 3 becomes
// 0x80000001.
std::uint32_t Dis_Arm::RotateRightExtend(std::uint32_t value) {
    std::uint32_t cpsr = 0;
    if (!ReadRegister(kCpsr, cpsr)) {
        return value;
    }
    return ((cpsr & kFlagC) != 0 ? 0x80000000u : 0) | (value >> 1);
}

TargetAddress Dis_Arm::MakeAddress(std::uint32_t value) const {
    return TargetAddress(value, thread().addressKind(), 0, 0);
}

std::uint32_t Dis_Arm::InstructionAddress() const {
    return static_cast<std::uint32_t>(CurrentAddress().value);
}

// Reads up to 4 bytes, the size of the buffer; a larger size would overrun it. The value is
// written only when the whole read succeeds.
bool Dis_Arm::ReadWord(std::uint32_t address, std::uint32_t size, std::uint32_t& value) {
    std::array<std::uint8_t, 4> bytes{};
    MemoryAccessOptions options;
    options.width = 1;
    if (!thread()
             .ReadMemoryChecked(MakeAddress(address), size, bytes.data(), options)
             .AllSucceeded()) {
        return false;
    }
    // Cleared first because a 1-byte read fills only part of the word.
    value = 0;
    thread().CopyInTargetOrder(size, &value, bytes.data(), true);
    return true;
}

// Works out the target of a move into pc. The flow flags are set even when the register cannot be
// read, so the instruction is still known to leave the sequence; the set-flags bit makes it an
// exception return instead of a plain return.
void Dis_Arm::EvaluateMovPc() {
    const std::uint32_t address = InstructionAddress();
    if (ConditionPasses()) {
        std::uint32_t value = 0;
        if (ReadRegister(rm_, value)) {
            // A zero immediate lsr or asr is a shift by 32.
            switch (Field(6, 5)) {
            case kLsr:
                value = 0;
                break;
            case kAsr:
                value = ArithmeticShiftRight32(value, 0);
                break;
            default:
                break;
            }
            SetFirstReference(0, 0, MakeAddress(value), 4);
        }
    } else {
        SetFirstReference(0, 0, MakeAddress(address + 4), 4);
    }
    SetFlags(DISASM_FLOW_CONTROL | (Bit(20) ? DISASM_EXCEPTION_RETURN : DISASM_RETURN));
}

// Handles a transfer relative to pc. The return value says only whether the loaded constant was
// written as the operand text, not whether a reference was set.
bool Dis_Arm::EvaluateLiteral() {
    if (!TestOptionBit19() && !WantEffectiveAddresses() && !WantSymbolics()) {
        return false;
    }
    const std::uint32_t offset = Field(11, 0);
    const std::uint32_t size = Bit(22) ? 1 : 4;
    // The pc reads as the instruction's address plus 8, so at 0x8000 an added offset of 0x10 gives
    // 0x8018. Subtracting from 0u keeps a negative offset in defined unsigned arithmetic.
    const std::uint32_t literal = InstructionAddress() + 8 + (Bit(23) ? offset : 0u - offset);
    if (WantEffectiveAddresses()) {
        if (Bit(20)) {
            SetFirstReference(0, 0, MakeAddress(literal), size);
        } else {
            SetSecondReference(0, 0, MakeAddress(literal), size);
        }
    }
    std::uint32_t value = 0;
    if (TestOptionBit19() && ReadWord(literal, size, value)) {
        AppendOperandText(0, 1, "#");
        if (WantSymbolics()) {
            AppendOperandText(0, 1, std::string(1, static_cast<char>(operand_markers::kNumber)));
        }
        AppendOperandHex(0, 1, value);
        return true;
    }
    return false;
}

void Dis_Arm::EvaluateLoadPcRegister() {
    std::uint32_t base = 0;
    std::uint32_t offset = 0;
    if (rn_ == kPc) {
        base = ReadPc() + 8;
    } else if (!ReadRegister(rn_, base)) {
        return;
    }
    if (!ReadRegister(rm_, offset)) {
        return;
    }
    const std::uint32_t amount = Field(11, 7);
    switch (Field(6, 5)) {
    case kAsr:
        offset = ArithmeticShiftRight32(offset, amount);
        break;
    case kRor:
        // A ror amount of 0 encodes rrx, which needs the carry flag and so goes through
        // RotateRightExtend.
        offset = amount == 0 ? RotateRightExtend(offset) : RotateRight32(offset, amount);
        break;
    // A zero immediate lsr is a shift by 32.
    case kLsr:
        offset = amount == 0 ? 0 : ShiftRight32(offset, amount);
        break;
    default:
        offset = ShiftLeft32(offset, amount);
        break;
    }
    if (ConditionPasses()) {
        std::uint32_t loaded = 0;
        if (ReadWord(Bit(23) ? base + offset : base - offset, 4, loaded)) {
            SetFirstReference(0, 0, MakeAddress(loaded), 0);
        }
    } else {
        SetFirstReference(0, 0, MakeAddress(InstructionAddress() + 4), 0);
    }
    SetFlags(DISASM_FLOW_CONTROL | DISASM_BRANCH);
}

// Adds the accessed address and, for a load that includes pc, the return target read from memory.
// The two are independent: the first depends on effective addresses being wanted, the second on
// tracing.
void Dis_Arm::EvaluateLoadStoreMultiple() {
    const bool effective = WantEffectiveAddresses();
    const bool returns = WantTracing() && Bit(20) && Bit(15);
    if (!effective && !returns) {
        return;
    }
    // A base that cannot be read gives no addresses: one worked out from 0 would be a wrong
    // return target.
    std::uint32_t base = 0;
    const bool known = ReadRegister(rn_, base);
    const std::uint32_t pu = Field(24, 23);
    // The decrement-before and increment-before forms move the base one word before the first
    // access; the other two start at the base itself.
    if (pu == 2) {
        base -= 4;
    } else if (pu == 3) {
        base += 4;
    }
    if (effective && known) {
        SetSecondReference(0, 0, MakeAddress(base), 4);
    }
    if (!returns) {
        return;
    }
    if (!ConditionPasses()) {
        SetFirstReference(0, 0, MakeAddress(InstructionAddress() + 4), 4);
    } else if (known) {
        // The pc is the highest register and is loaded from the highest address. Going up, that is
        // the last word: {r4-r7,pc} with a base of 0x1000 loads pc from 0x1000 + 4 * 4 = 0x1010.
        // Going down, it is the adjusted base already. The count is at least 1 here because bit 15
        // is set.
        if (Bit(23)) {
            base += (CountSetBits(Field(15, 0)) - 1) * 4;
        }
        std::uint32_t loaded = 0;
        if (ReadWord(base, 4, loaded)) {
            SetFirstReference(0, 0, MakeAddress(loaded), 4);
        }
    }
    // Set even when the target could not be read, so the instruction still counts as a return; the
    // "^" form, bit 22, is marked as an exception return.
    SetFlags(DISASM_FLOW_CONTROL | (Bit(22) ? DISASM_EXCEPTION_RETURN : DISASM_RETURN));
}
