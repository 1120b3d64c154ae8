/*
 * Decodes one nanoMIPS instruction into mnemonic, operands, size and flow flags, and on request
 * predicts where execution goes next. Disassemble reads up to three halfwords, lets the decoder
 * turn them into text, a kind and an instruction id, and derives the flags from the kind. For
 * tracing, ComputeNextAddress calls Evaluate, which picks a rule by id and reads the thread's
 * registers, and for a restore its stack. A prediction that fails only marks the target unknown;
 * the decoded instruction still stands.
 */
#include "debug/threads/mips/nanomips_disassembler.h"

#include "disasm/nanomips/nanomips_operands.h"

#include "debug/threads/mips/mips_thread.h"
#include "disasm/nanomips/nanomips_decoder.h"
#include "symbols/split_string.h"
#include "targets/abi.h"
#include "targets/mips_config.h"
#include "targets/register_naming.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

namespace {

// The decoder's kinds.
constexpr std::int32_t kKindTrap = 0;
constexpr std::int32_t kKindExceptionReturn = 2;
constexpr std::int32_t kKindCall = 3;
constexpr std::int32_t kKindReturn = 4;
constexpr std::int32_t kKindBranch = 5;

constexpr std::uint32_t kRegisterSp = 29;
constexpr std::uint32_t kRegisterRa = 31;
// CP0 register names start at this index of the p32 scheme.
constexpr std::uint32_t kCp0NameBase = 72;
// JRC through ra: a return.
constexpr std::uint16_t kJrcRa = 0xDBE0;

// Decoder instruction ids that have a next-address rule.
namespace id {
// These must agree with the numbers the decoder returns, not with any instruction encoding. An id
// with no case in Evaluate leaves the target unknown.
constexpr std::int32_t Teq = 87, Tne = 139, Syscall16 = 103, Syscall32 = 338, Break16 = 631,
                       Break32 = 362;
constexpr std::int32_t Bc32 = 164, Balc32 = 531, MoveBalc = 282, Bc16 = 533, Balc16 = 456;
constexpr std::int32_t Jrc = 244, Jalrc16 = 455, Jalrc32 = 530, JalrcHb = 151, Brsc = 301,
                       Balrsc = 529;
constexpr std::int32_t Beqc32 = 411, Bnec32 = 203, Bgec = 153, Bltc = 324, Bgeuc = 54, Bltuc = 254;
constexpr std::int32_t Beqic = 119, Bneic = 68, Bgeic = 613, Bltic = 70, Bgeiuc = 427, Bltiuc = 593;
constexpr std::int32_t Bbeqzc = 323, Bbnezc = 23;
constexpr std::int32_t Beqc16 = 19, Bnec16 = 545, Beqzc16 = 197, Bnezc16 = 316;
constexpr std::int32_t RestoreJrc16 = 136, RestoreJrc32 = 403;
} // namespace id

// Shifting 2 and not 1 keeps the shift below 32 even for a full word: bits 31 to 0 shift the 2 out
// entirely, and 0 - 1 gives a mask of all ones. For bits 20 to 16 the mask is 31. high must not be
// below low.
std::uint32_t Bits(std::uint32_t value, unsigned high, unsigned low) {
    return (value >> low) & ((2u << (high - low)) - 1u);
}

// An offset whose sign the encoding keeps in bit 0: bits high..1 in place, bit 0 as the sign
// bit of a width-bit number.
std::int64_t SignInBitZero(std::uint32_t value, unsigned high, unsigned width) {
    // Example with high 9 and width 11: 0x3FF keeps 0x3FE, its set bit 0 adds 0x400 and every bit
    // from 11 up, and the result is -2. With bit 0 clear, 0x3FE stays 1022.
    std::uint64_t magnitude = value & ((2ull << high) - 2ull);
    if ((value & 1u) != 0) {
        magnitude |= 1ull << (width - 1);
        magnitude |= ~((1ull << width) - 1ull);
    }
    return static_cast<std::int64_t>(magnitude);
}

// The sum wraps at 32 bits for a 32-bit address, and for any address of a 32-bit core: its
// addresses come zero-extended in 64-bit ones too.
TargetAddress Offset(const TargetAddress& address, std::int64_t offset, bool thirtyTwoBits) {
    // The copy keeps the address's kind, space and flag. A negative offset is added as its two's
    // complement, so in 32 bits 4 plus -8 gives 0xFFFFFFFC.
    TargetAddress sum = address;
    sum += integer_variant(static_cast<std::uint64_t>(offset));
    if (thirtyTwoBits) {
        sum.value &= 0xFFFFFFFFu;
    }
    return sum;
}

// Takes only the kind from the other address; space and flag become 0, unlike in Offset.
TargetAddress FromValue(std::uint64_t value, const TargetAddress& like) {
    return TargetAddress(value, like.kind, 0, 0);
}

std::string ConvertCase(const std::string& text, bool upper) {
    std::string converted = text;
    for (char& c : converted) {
        // The cast matters because toupper and tolower are undefined for negative values, which a
        // plain char may hold.
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
    }
    return converted;
}

// Kinds without a case, 1 among them, give 0, and Disassemble then looks for no target.
std::uint32_t FlowFlagsOfKind(std::int32_t kind) {
    switch (kind) {
    case kKindTrap:
        return DISASM_FLOW_CONTROL | DISASM_TRAP;
    case kKindExceptionReturn:
        return DISASM_FLOW_CONTROL | DISASM_EXCEPTION_RETURN;
    case kKindCall:
        return DISASM_FLOW_CONTROL | DISASM_CALL;
    case kKindReturn:
        return DISASM_FLOW_CONTROL | DISASM_RETURN;
    case kKindBranch:
        return DISASM_FLOW_CONTROL | DISASM_BRANCH;
    default:
        return 0;
    }
}

// The subset test of the core's configuration: a nanoMIPS core with Config5 bit 21 set.
std::uint32_t AttributeMask(const targets::mips::config& config) {
    return config.nanomips_config5_bit21() ? Dis_nanoMIPS::kSubsetAttributes : 0xFFFFFFFFu;
}

} // namespace

std::string NanoMipsCp0Name(std::int32_t flag, std::uint32_t reg, std::uint32_t select) {
    if (flag != 0) {
        return std::string();
    }
    // Each select spans 32 names: register 12 gives index 84 under select 0 and 116 under select
    // 1. The 0xFF mask makes selects repeat after 7, so the index stays within 72 to 327.
    const std::uint32_t index = kCp0NameBase + ((select * 32 + (reg & 0x1Fu)) & 0xFFu);
    return targets::register_name(targets::abi::p32, index);
}

// Maps the three-bit register code of the 16-bit branches to a full register number. The range
// test protects the table access, and its exception becomes a failed prediction in
// ComputeNextAddress.
std::uint32_t NanoMipsGpr3(std::uint32_t code) {
    if (code >= 8) {
        throw nanoMIPSBranchCalculationError("Invalid gpr3 mapping");
    }
    return static_cast<std::uint32_t>(disasm::NanoMipsGpr3[code]);
}

// Returns false when nothing could be decoded, but even then the result is filled in as a two-byte
// directive.
bool Dis_nanoMIPS::Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) {
    Begin(request, result, 2);
    // Halfwords beyond the request's bytes read as 0 and bytesGiven says how far the real ones
    // go: an instruction longer than that is not decoded from made-up bytes.
    std::uint16_t halfwords[3] = {0, 0, 0};
    std::uint32_t bytesGiven = 0;
    for (std::uint32_t k = 0; k < 3; ++k) {
        if (!ReadUnit(request.offset + 2 * k, &halfwords[k], 2)) {
            break;
        }
        bytesGiven += 2;
    }
    // The reference cast throws std::bad_cast for a thread that is not a CThreadMIPS, so this
    // disassembler works with MIPS threads only.
    const targets::mips::config& config = dynamic_cast<CThreadMIPS&>(thread()).Configuration();

    disasm::NanoMipsDecodeContext context;
    // A 32-bit core's addresses are 32-bit ones, whatever kind the request gives them: the
    // decoder writes them in eight digits and its sums wrap at 32 bits.
    context.address = CurrentAddress();
    if (Narrow(context.address)) {
        context.address = TargetAddress(context.address.value, TargetAddress::kind_32,
                                        context.address.space, context.address.flag);
    }
    context.attribute_mask = AttributeMask(config);
    context.isa_mode = request.isaMode;
    context.mark_addresses = true;
    context.size_variant = false;
    context.cp0_register_name = &NanoMipsCp0Name;

    std::string text;
    std::int32_t kind = 0;
    std::int32_t instructionId = 0;
    const std::int32_t bits =
        disasm::NanoMipsDisassemble(context, halfwords, text, kind, instructionId);
    // With one readable halfword, an instruction of 32 bits needs 4 bytes against 2 given and is
    // refused.
    if (bits < 0 || static_cast<std::uint32_t>(bits) / 8 > bytesGiven) {
        EmitCasedWordDirective(kIsaMode);
        return false;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(bits) / 8;

    const std::vector<std::string> pieces =
        symbols::SplitString(ConvertCase(text, WantUpperCase()), " \t\n\r\v");
    // Empty decoder text leaves a single space as the mnemonic, not an empty string.
    SetMnemonic(0, pieces.empty() ? std::string(" ") : pieces[0]);
    if (pieces.size() >= 2) {
        // The remaining pieces are rejoined with single spaces, so a tab or other separator in the
        // decoder's text does not reach the operands.
        std::string operands = pieces[1];
        for (std::size_t k = 2; k < pieces.size(); ++k) {
            operands += " " + pieces[k];
        }
        SetOperandText(0, 0, operands);
    }
    SetSize(length, false);
    Result().longForm = length > 2 ? 1 : 0;
    SetIsaMode(kIsaMode);
    SetTargetIsaMode(kIsaMode);

    // The match needs the exact halfword as well as the id, so a jump through another register
    // keeps the decoder's kind. It must precede both uses of kind below.
    if (instructionId == id::Jrc && halfwords[0] == kJrcRa) {
        kind = kKindReturn;
    }
    SetFlags(FlowFlagsOfKind(kind));
    if (WantTracing() && FlowFlagsOfKind(kind) != 0) {
        TargetAddress target;
        std::uint32_t extraFlags = 0;
        // Gets the address already narrowed above, so the target has the same kind as the one the
        // decoder worked with.
        if (ComputeNextAddress(context.address, instructionId, target, length, halfwords,
                               extraFlags)) {
            SetFirstReference(0, 0, target, 0);
            AddFlags(extraFlags);
        } else {
            AddFlags(DISASM_TARGET_UNKNOWN);
        }
    }
    return true;
}

// Stands in for an instruction that could not be decoded by showing one halfword as data. The
// flags are cleared so that it does not count as flow control.
void Dis_nanoMIPS::EmitCasedWordDirective(std::uint32_t isa) {
    constexpr std::uint32_t bytes = 2;
    std::uint16_t value = 0;
    ReadUnit(Request().offset, &value, bytes);
    SetMnemonic(0, ConvertCase(".word", WantUpperCase()));
    SetOperandHex(0, 0, bytes, value);
    SetSize(bytes, false);
    Result().longForm = 0;
    SetFlags(0);
    SetIsaMode(isa);
    SetTargetIsaMode(isa);
}

// Throws instead of returning a status so that Evaluate can compare registers inside one
// expression; ComputeNextAddress turns the exception into false.
integer_variant Dis_nanoMIPS::ReadGpr(std::uint32_t n, const char* failure) {
    integer_variant value;
    if (n >= 32 || !thread().ReadRegister(n, value)) {
        throw nanoMIPSBranchCalculationError(failure);
    }
    return value;
}

std::uint64_t Dis_nanoMIPS::ReadGprUnsigned(std::uint32_t n) {
    // Register 0 is zero by definition in MIPS, so it is answered without reading the thread.
    return n == 0 ? 0 : ReadGpr(n, "Unsigned Register Lookup Error").to_uint64();
}

// Signed comparisons depend on the width chosen here: a 32-bit register holding 0xFFFFFFFF must
// read as -1, not 4294967295, or a branch on less than zero would be predicted as not taken. The
// 64-bit reading needs both the p64 ABI and a value wider than 4 bytes.
std::int64_t Dis_nanoMIPS::ReadGprSigned(std::uint32_t n) {
    if (n == 0) {
        return 0;
    }
    const integer_variant value = ReadGpr(n, "Signed Register Lookup Error");
    // A register of 32 bits keeps its sign in bit 31 under either ABI.
    return thread().abi() == targets::abi::p64 && value.width() > 4
               ? value.to_int64()
               : static_cast<std::int64_t>(value.to_int32());
}

// Either condition is enough, and the thread is asked only when the address is not already of the
// 32-bit kind.
bool Dis_nanoMIPS::Narrow(const TargetAddress& address) const {
    return address.kind == TargetAddress::kind_32 ||
           !dynamic_cast<CThreadMIPS&>(thread()).Is64Bit();
}

// Reports an unreadable register by returning false, where ReadGpr throws, and then leaves target
// untouched.
bool Dis_nanoMIPS::NanoMipsTargetFromRegister(std::uint32_t n, const TargetAddress& address,
                                              TargetAddress& target) {
    integer_variant value;
    if (!thread().ReadRegister(n, value)) {
        return false;
    }
    target = FromValue(value.to_uint64(), address);
    return true;
}

bool Dis_nanoMIPS::ComputeNextAddress(const TargetAddress& address, std::int32_t id,
                                      TargetAddress& target, std::uint32_t length,
                                      const std::uint16_t halfwords[3], std::uint32_t& extraFlags) {
    // Only the branch calculation error becomes false; any other exception passes through to the
    // caller of Disassemble.
    try {
        return Evaluate(address, id, target, length, halfwords, extraFlags);
    } catch (const nanoMIPSBranchCalculationError&) {
        return false;
    }
}

// Conditions and jump targets come from the registers as they are now, so the answer holds only
// while the thread is stopped just before this instruction.
bool Dis_nanoMIPS::Evaluate(const TargetAddress& address, std::int32_t instructionId,
                            TargetAddress& target, std::uint32_t length,
                            const std::uint16_t halfwords[3], std::uint32_t& extraFlags) {
    const bool narrow = Narrow(address);
    const std::uint32_t hw = halfwords[0];
    // The first halfword is the upper half: 0x1234 followed by 0x5678 gives 0x12345678. All fields
    // below are cut out before the id is looked at, so each has meaning only for encodings that
    // contain it; the 16-bit cases use the ones taken from hw.
    const std::uint32_t word = (hw << 16) | halfwords[1];
    const std::uint32_t rs = Bits(word, 20, 16);
    const std::uint32_t rt = Bits(word, 25, 21);
    const std::uint64_t u7 = Bits(word, 17, 11);
    const std::uint32_t bit = Bits(word, 16, 11);
    const std::int64_t s26 = SignInBitZero(word, 24, 26);
    const std::int64_t s22 = SignInBitZero(word, 20, 22);
    const std::int64_t s15 = SignInBitZero(word, 13, 15);
    const std::int64_t s12 = SignInBitZero(word, 10, 12);
    const std::int64_t s11 = SignInBitZero(hw, 9, 11);
    const std::int64_t s8 = SignInBitZero(hw, 6, 8);
    // Counts halfwords and has no sign, so these branches only go forward, by 0 to 30 bytes.
    const std::int64_t u5 = static_cast<std::int64_t>(Bits(hw, 3, 0) * 2);

    // A conditional branch: the following instruction, plus the offset when taken.
    auto conditional = [&](std::uint32_t size, bool taken, std::int64_t offset) {
        // An untaken branch still has a known target, the next instruction. Offsets count from the
        // end of the instruction, hence size is added either way.
        target = Offset(address, size + (taken ? offset : 0), narrow);
        return true;
    };
    auto relative = [&](std::uint32_t size, std::int64_t offset) {
        // The offset was cut out for one instruction size, so a different decoded length means no
        // prediction.
        if (length != size) {
            return false;
        }
        target = Offset(address, size + offset, narrow);
        return true;
    };
    auto scaledRegister = [&]() {
        if (length != 4) {
            return false;
        }
        integer_variant value;
        if (!thread().ReadRegister(rs, value)) {
            return false;
        }
        // The register counts halfwords from the next instruction: a value of 3 leads to address +
        // 4 + 6.
        target = Offset(address, 4 + static_cast<std::int64_t>(2 * value.to_uint64()), narrow);
        return true;
    };

    switch (instructionId) {
    case id::Teq:
    case id::Tne:
    case id::Syscall16:
    case id::Syscall32:
    case id::Break16:
    case id::Break32:
        // The target is the instruction after the trap, and the extra flag says so; the exception
        // handler's address is not predicted.
        target = Offset(address, length, narrow);
        extraFlags = DISASM_TARGET_IS_NEXT;
        return true;

    case id::Bc32:
    case id::Balc32:
        return relative(4, s26);
    case id::MoveBalc:
        return relative(4, s22);
    case id::Bc16:
    case id::Balc16:
        return relative(2, s11);

    case id::Jrc:
        return NanoMipsTargetFromRegister(Bits(hw, 9, 5), address, target);
    case id::Jalrc16:
        return length == 2 && NanoMipsTargetFromRegister(Bits(hw, 9, 5), address, target);
    case id::Jalrc32:
    case id::JalrcHb:
        return length == 4 && NanoMipsTargetFromRegister(rs, address, target);
    case id::Brsc:
    case id::Balrsc:
        return scaledRegister();

    case id::Beqc32:
        return conditional(4, ReadGprUnsigned(rs) == ReadGprUnsigned(rt), s15);
    case id::Bnec32:
        return conditional(4, ReadGprUnsigned(rs) != ReadGprUnsigned(rt), s15);
    case id::Bgec:
        return conditional(4, ReadGprSigned(rs) >= ReadGprSigned(rt), s15);
    case id::Bltc:
        return conditional(4, ReadGprSigned(rs) < ReadGprSigned(rt), s15);
    case id::Bgeuc:
        return conditional(4, ReadGprUnsigned(rs) >= ReadGprUnsigned(rt), s15);
    case id::Bltuc:
        return conditional(4, ReadGprUnsigned(rs) < ReadGprUnsigned(rt), s15);
    case id::Beqic:
        return conditional(4, ReadGprUnsigned(rt) == u7, s12);
    case id::Bneic:
        return conditional(4, ReadGprUnsigned(rt) != u7, s12);
    case id::Bgeic:
        // The immediate is 0 to 127 even in the signed comparisons, so a register holding -1 is
        // less than all of its values.
        return conditional(4, ReadGprSigned(rt) >= static_cast<std::int64_t>(u7), s12);
    case id::Bltic:
        return conditional(4, ReadGprSigned(rt) < static_cast<std::int64_t>(u7), s12);
    case id::Bgeiuc:
        return conditional(4, ReadGprUnsigned(rt) >= u7, s12);
    case id::Bltiuc:
        return conditional(4, ReadGprUnsigned(rt) < u7, s12);
    case id::Bbeqzc:
        // The bit number runs to 63, so the shift has to be done on the 64-bit value.
        return conditional(4, ((ReadGprUnsigned(rt) >> bit) & 1u) == 0, s12);
    case id::Bbnezc:
        return conditional(4, ((ReadGprUnsigned(rt) >> bit) & 1u) != 0, s12);
    case id::Beqc16:
        return conditional(2,
                           ReadGprUnsigned(NanoMipsGpr3(Bits(hw, 9, 7))) ==
                               ReadGprUnsigned(NanoMipsGpr3(Bits(hw, 6, 4))),
                           u5);
    case id::Bnec16:
        return conditional(2,
                           ReadGprUnsigned(NanoMipsGpr3(Bits(hw, 9, 7))) !=
                               ReadGprUnsigned(NanoMipsGpr3(Bits(hw, 6, 4))),
                           u5);
    case id::Beqzc16:
        return conditional(2, ReadGprUnsigned(NanoMipsGpr3(Bits(hw, 9, 7))) == 0, s8);
    case id::Bnezc16:
        return conditional(2, ReadGprUnsigned(NanoMipsGpr3(Bits(hw, 9, 7))) != 0, s8);

    case id::RestoreJrc16:
        // ra is the first saved register when bit 9 is set and the second otherwise. Bits 7 to 4
        // are used in place, which makes the frame size a multiple of 16, up to 240.
        return RestoreTarget(address, Bits(hw, 9, 9) != 0 ? 0 : 1,
                             static_cast<std::int32_t>(Bits(hw, 3, 0)), hw & 0xF0u, target);
    case id::RestoreJrc32:
        // The saved list starts at register rt and runs upwards, so ra, number 31, sits 31 - rt
        // places in. The count drops by one when bit 2 is set, and the masked frame size is a
        // multiple of 8.
        return RestoreTarget(address, 31 - static_cast<std::int32_t>(rt),
                             static_cast<std::int32_t>(Bits(word, 19, 16)) -
                                 static_cast<std::int32_t>(Bits(word, 2, 2)),
                             word & 0xFF8u, target);
    default:
        return false;
    }
}

// Finds the return address of a restore that also jumps. Slots are 4 bytes and run down from the
// top of the frame. With index 1, limit 2 and frame size 16 the slot is sp + 16 - 8, or sp + 8.
bool Dis_nanoMIPS::RestoreTarget(const TargetAddress& address, std::int32_t index,
                                 std::int32_t limit, std::uint32_t frameSize,
                                 TargetAddress& target) {
    if (index >= limit) {
        // ra is not among the restored registers.
        return NanoMipsTargetFromRegister(kRegisterRa, address, target);
    }
    // sp must still have its value from before the restore, since the frame size is added to it
    // here.
    integer_variant sp;
    if (!thread().ReadRegister(kRegisterSp, sp)) {
        return false;
    }
    const TargetAddress slot =
        Offset(FromValue(sp.to_uint64(), address),
               static_cast<std::int64_t>(frameSize) - (static_cast<std::int64_t>(index) * 4 + 4),
               Narrow(address));
    std::array<std::uint8_t, 4> bytes{};
    MemoryAccessOptions options;
    // A partial read counts as failure, so no target is built from incomplete bytes.
    if (!thread().ReadMemoryChecked(slot, bytes.size(), bytes.data(), options).AllSucceeded()) {
        return false;
    }
    std::uint32_t saved = 0;
    // The bytes are in the target's order and have to be converted before use as a number. The
    // saved address is 32 bits wide and widens with zeros.
    thread().CopyInTargetOrder(4, &saved, bytes.data(), true);
    target = FromValue(saved, address);
    return true;
}
