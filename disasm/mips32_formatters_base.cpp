// The classic MIPS32/MIPS64 formats: jumps, immediates and branches, loads and stores, and the
// save/restore macro. The register forms live in mips32_formatters_register.cpp.

#include "disasm/mips32_formatter_support.h"

#include <cstring>

namespace disasm {

namespace mips32_format {

namespace {

constexpr std::array<OpcodeFormatter, FormatterIdCount> FormattersById() {
    std::array<OpcodeFormatter, FormatterIdCount> table{};
    for (std::uint32_t id = 0; id < FormatterIdCount; ++id)
        table[id] = mips32_build::FormatterFor(id);
    return table;
}

} // namespace

constexpr std::array<OpcodeFormatter, FormatterIdCount> FormatterById = FormattersById();

void Instruction::Put(const char* piece) {
    // As printf prints a null text.
    if (piece == nullptr)
        piece = "(null)";
    // Most pieces are names of a few characters: copied as they are scanned.
    char* out = pending_ + pendingLength_;
    char* const limit = pending_ + sizeof pending_;
    for (; *piece != 0; ++piece) {
        if (out == limit) {
            pendingLength_ = sizeof pending_;
            Spill();
            out = pending_;
        }
        *out++ = *piece;
    }
    pendingLength_ = static_cast<std::size_t>(out - pending_);
}

void Instruction::Spill() {
    spilled_.append(pending_, pendingLength_);
    pendingLength_ = 0;
}

void Instruction::AppendList(const char* format, va_list args) {
    // Every instruction's text is printed here: the text is built through a local cursor, the
    // members brought up to date only where the buffer spills and at the end.
    char* out = pending_ + pendingLength_;
    char* const limit = pending_ + sizeof pending_;
    const auto put = [&](char c) {
        if (out == limit) {
            pendingLength_ = sizeof pending_;
            Spill();
            out = pending_;
        }
        *out++ = c;
    };
    // The digits of a number, last first, put in their order.
    const auto putDigits = [&](const char* last, const char* first) {
        while (last != first)
            put(*--last);
    };
    for (const char* at = format; *at != 0; ++at) {
        if (*at != '%') {
            put(*at);
            continue;
        }
        ++at;
        switch (*at) {
        case 's': {
            const char* piece = va_arg(args, const char*);
            // As printf prints a null text.
            if (piece == nullptr)
                piece = "(null)";
            for (; *piece != 0; ++piece)
                put(*piece);
            continue;
        }
        case 'd':
        case 'u': {
            std::uint32_t magnitude;
            if (*at == 'd') {
                const int number = va_arg(args, int);
                magnitude = static_cast<std::uint32_t>(number);
                if (number < 0) {
                    put('-');
                    magnitude = 0u - magnitude;
                }
            } else {
                magnitude = va_arg(args, unsigned);
            }
            char digits[10];
            char* last = digits;
            do {
                *last++ = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            putDigits(last, digits);
            continue;
        }
        case 'x': {
            std::uint32_t value = va_arg(args, unsigned);
            char digits[8];
            char* last = digits;
            do {
                *last++ = "0123456789abcdef"[value & 0xFu];
                value >>= 4;
            } while (value != 0);
            putDigits(last, digits);
            continue;
        }
        case '%':
            put('%');
            continue;
        default:
            // No format here has another conversion; this one is printed as it stands.
            put('%');
            if (*at == 0) {
                pendingLength_ = static_cast<std::size_t>(out - pending_);
                return;
            }
            put(*at);
            continue;
        }
    }
    pendingLength_ = static_cast<std::size_t>(out - pending_);
}

void Instruction::Append(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendList(format, args);
    va_end(args);
}

Status Instruction::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendList(format, args);
    va_end(args);
    return Done();
}

Status Instruction::Done() {
    if (!spilled_.empty()) {
        text += spilled_;
        spilled_.clear();
    }
    text.append(pending_, pendingLength_);
    pendingLength_ = 0;
    nextAddress = address + 4;
    return Ok;
}

} // namespace mips32_format

std::string mips32_format::Instruction::Cp0Text(unsigned number, unsigned select,
                                                const char* separator) const {
    const Cp0RegisterRef reference{0, static_cast<std::uint8_t>(number),
                                   static_cast<std::uint8_t>(select)};
    const std::string name = model.GetCp0RegisterName(reference);
    if (!name.empty())
        return name;
    return format_text("$%u,%s%u", number, separator, select);
}

CarbonDisassemblerIF::Status FormatMips32JumpTarget(std::uint32_t id, std::uint32_t word,
                                                    const char* mnemonic, std::uint64_t address,
                                                    std::string&, std::string& text,
                                                    std::uint64_t& nextAddress,
                                                    CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32JumpTarget, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    switch (id) {
    case 34:   // j
    case 35:   // jal
    case 38: { // jalx
        // The jump stays in the 256 MB region of its delay slot; a 64-bit mode keeps the delay
        // slot's upper half.
        const std::uint64_t slot = address + 4;
        std::uint64_t target = ((slot & 0xF0000000u) | (in.Bits(25, 0) << 2)) & 0xFFFFFFFFu;
        if (in.Mode64())
            target |= slot & 0xFFFFFFFF00000000u;
        return in.Print("%s %s", mnemonic, in.AddressText(target, id == 38).c_str());
    }
    case 190: // c2
        return in.Print("%s 0x%x", mnemonic, in.Bits(24, 0));
    default: // bc, balc
        return in.Print("%s %s", mnemonic, in.T26().c_str());
    }
}

namespace mips32_format {
namespace {

// "rt,offset(base)" of the classic loads and stores, with the data register's name.
Status Memory(Instruction& in, const char* data) {
    return in.Print("%s %s,%d(%s)", in.mn, data, in.s16(), G(in.rs()));
}

// "rt, offset(base)" of the EVA loads and stores, whose offset is 9 bits.
Status EvaMemory(Instruction& in, const char* mnemonic) {
    return in.Print("%s %s, %d(%s)", mnemonic, G(in.rt()), in.SignedBits(15, 7), G(in.rs()));
}

// "mn rs,target" of the one-register branches.
Status BranchRs(Instruction& in, const char* mnemonic) {
    return in.Print("%s %s,%s", mnemonic, G(in.rs()), in.T16().c_str());
}

// The paired (word-pair) forms of the EVA sce and lle, release 6 only.
Status EvaLinked(Instruction& in, const char* pairMnemonic) {
    if (!in.Bit(6))
        return EvaMemory(in, in.mn);
    if (in.Release6() && in.Bits(10, 7) == 0)
        return in.Print("%s %s,%s,(%s)", pairMnemonic, G(in.rt()), G(in.rd()), G(in.rs()));
    return Failed;
}

// The condition-code branches: the code is named only when it is not 0, unless always is set.
Status ConditionBranch(Instruction& in, const char* codePrefix, bool always) {
    in.Put(in.mn);
    in.Put(' ');
    const unsigned cc = in.Bits(20, 18);
    if (always || cc != 0)
        in.Append("%s%u,", codePrefix, cc);
    return in.Done(in.T16());
}

} // namespace
} // namespace mips32_format

CarbonDisassemblerIF::Status FormatMips32Immediate(std::uint32_t id, std::uint32_t word,
                                                   const char* mnemonic, std::uint64_t address,
                                                   std::string&, std::string& text,
                                                   std::uint64_t& nextAddress,
                                                   CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32Immediate, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    const unsigned rs = in.rs(), rt = in.rt();
    switch (id) {
    case 2:   // addi
    case 19:  // slti
    case 20:  // sltiu
    case 251: // daddi
    case 253: // daddiu
        return in.Print("%s %s,%s,%d", mnemonic, G(rt), G(rs), in.s16());
    case 3: // addiu
        if (rs == 0)
            return in.Print("li %s,%d", G(rt), in.s16());
        return in.Print("%s %s,%s,%d", mnemonic, G(rt), G(rs), in.s16());
    case 79: // andi
    case 85: // xori
        return in.Print("%s %s,%s,0x%x", mnemonic, G(rt), G(rs), in.u16());
    case 83: // ori
        if (rs == 0)
            return in.Print("li %s,0x%x", G(rt), in.u16());
        return in.Print("%s %s,%s,0x%x", mnemonic, G(rt), G(rs), in.u16());
    case 80: // lui
        return in.Print("%s %s,0x%x", mnemonic, G(rt), in.u16());
    case 109: // teqi
    case 111: // tgei
    case 112: // tgeiu
    case 115: // tlti
    case 116: // tltiu
    case 119: // tnei
        return in.Print("%s %s,%d", mnemonic, G(rs), in.s16());
    case 26: // beq
        if (rs == 0 && rt == 0)
            return in.Print("b %s", in.T16().c_str());
        if (rt == 0)
            return BranchRs(in, "beqz");
        return in.Print("%s %s,%s,%s", mnemonic, G(rs), G(rt), in.T16().c_str());
    case 33: // bne
        if (rt == 0)
            return BranchRs(in, "bnez");
        return in.Print("%s %s,%s,%s", mnemonic, G(rs), G(rt), in.T16().c_str());
    case 120: // beql
    case 127: // bnel
        if (rt == 0)
            return BranchRs(in, id == 120 ? "beqzl" : "bnezl");
        return in.Print("%s %s,%s,%s", mnemonic, G(rs), G(rt), in.T16().c_str());
    case 27: // bgez
        if (rs == 0)
            return in.Print("b %s", in.T16().c_str());
        return BranchRs(in, mnemonic);
    case 28: // bgezal
        if (rs == 0)
            return in.Print("bal %s", in.T16().c_str());
        if (in.Release6())
            return NoInstruction;
        return BranchRs(in, mnemonic);
    case 32: // bltzal
        if (in.Release6()) {
            if (rs != 0)
                return NoInstruction;
            return in.Print("nal %s", in.T16().c_str());
        }
        return BranchRs(in, mnemonic);
    case 29:  // bgtz
    case 30:  // blez
    case 31:  // bltz
    case 121: // bgezall
    case 122: // bgezl
    case 123: // bgtzl
    case 124: // blezl
    case 125: // bltzall
    case 126: // bltzl
        return BranchRs(in, mnemonic);
    case 45:  // lb
    case 46:  // lbu
    case 47:  // lh
    case 48:  // lhu
    case 49:  // ll
    case 50:  // lw
    case 51:  // lwl
    case 52:  // lwr
    case 54:  // sb
    case 55:  // sc
    case 56:  // sh
    case 57:  // sw
    case 58:  // swl
    case 59:  // swr
    case 288: // ldl
    case 289: // ldr
    case 290: // sdl
    case 291: // sdr
    case 292: // lld
    case 293: // ld
    case 294: // lwu
    case 295: // sd
    case 296: // scd
        return Memory(in, G(rt));
    case 164: // ldc1
    case 167: // lwc1
    case 170: // sdc1
    case 173: // swc1
        return Memory(in, F(rt));
    case 53:  // pref
    case 203: // cache
        return in.Print("%s 0x%x,%d(%s)", mnemonic, rt, in.s16(), G(rs));
    case 61: // synci
        return in.Print("%s %d(%s)", mnemonic, in.s16(), G(rs));
    case 64: // cachee
        return in.Print("%s 0x%x, %d(%s)", mnemonic, rt, in.SignedBits(15, 7), G(rs));
    case 62: // lwle
    case 63: // lwre
    case 65: // sbe
    case 66: // she
    case 68: // swe
    case 69: // swle
    case 70: // swre
    case 72: // lbue
    case 73: // lhue
    case 74: // lbe
    case 75: // lhe
    case 77: // lwe
        return EvaMemory(in, mnemonic);
    case 67: // sce
        return EvaLinked(in, "scwpe");
    case 76: // lle
        return EvaLinked(in, "llwpe");
    case 71: // prefe
        return in.Print("%s 0x%x,%d(%s)", mnemonic, rt, in.SignedBits(15, 7), G(rs));
    case 141: // bc1f
    case 142: // bc1t
    case 186: // bc1fl
    case 187: // bc1tl
        return ConditionBranch(in, "$fcc", false);
    case 188: // bc2f
    case 189: // bc2t
    case 201: // bc2fl
    case 202: // bc2tl
        return ConditionBranch(in, "$cc", false);
    case 659: // bc1any2f
    case 660: // bc1any2t
    case 661: // bc1any4f
    case 662: // bc1any4t
        return ConditionBranch(in, "$fcc", true);
    case 191: // ldc2
    case 192: // lwc2
    case 193: // sdc2
    case 194: // swc2
        return in.Print("%s $%u,%d(%s)", mnemonic, rt, in.s16(), G(rs));
    case 198:   // mfhc2
    case 200: { // mthc2
        if (!in.Release6())
            return in.Print("%s %s,0x%x", mnemonic, G(rt), in.u16());
        const std::uint32_t low = in.Bits(10, 0);
        if (low == 0)
            return in.Print("%s %s,%s", mnemonic, G(rt), G(in.rd()));
        if (in.rd() != 0)
            return in.Print("%s %s,%s,%u", mnemonic, G(rt), G(in.rd()), low);
        return in.Print("%s %s,0x%x", mnemonic, G(rt), low);
    }
    case 204:   // di
    case 297:   // dmt
    case 298:   // dvpe
    case 944: { // dvp
        // Bit 5 turns di, dmt and dvpe into their enables ei, emt and evpe. For dvp the bit
        // means the opposite: dvp has it set and evp clear.
        std::string finished =
            rt == 0 ? std::string(mnemonic) : format_text("%s %s", mnemonic, G(rt));
        if (in.Bit(5) != (id == 944))
            finished[0] = 'e';
        return in.Done(finished);
    }
    case 346: // bposge32
    case 347: // bposge32c
    case 348: // bposge64
        return in.Print("%s %s", mnemonic, in.T16().c_str());
    case 946: // aset, aclr
        return in.Print("%s 0x%x,%d(%s)", in.Bit(15) ? mnemonic : "aclr", in.Bits(14, 12),
                        in.SignedBits(11, 0), G(rs));
    default:
        return Failed;
    }
}

CarbonDisassemblerIF::Status FormatMips32SaveRestore(std::uint32_t id, std::uint32_t word,
                                                     const char* mnemonic, std::uint64_t address,
                                                     std::string&, std::string& text,
                                                     std::uint64_t& nextAddress,
                                                     CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32SaveRestore, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    if (in.Bit(14))
        return Failed;
    const unsigned aregs = in.Bits(18, 15);
    const unsigned xsregs = in.Bits(25, 23);
    const bool s0 = in.Bit(11), s1 = in.Bit(10);
    const unsigned frame = (in.Bits(22, 19) * 16 + in.Bits(9, 6)) * 8;

    std::string finished;
    if (in.Bit(13)) {
        finished = "save ";
        // The arguments saved to the caller's frame.
        if (aregs >= 4 && aregs <= 7)
            finished += "a0,";
        else if (aregs >= 8 && aregs <= 10)
            finished += "a0-a1,";
        else if (aregs == 12 || aregs == 13)
            finished += "a0-a2,";
        else if (aregs == 14)
            finished += "a0-a3,";
    } else {
        finished = "restore ";
    }
    finished += format_text("%u", frame);
    if (in.Bit(12))
        finished += ",ra";

    // The static registers as one range; s0 alone before s2.. is listed apart.
    int first = -1, last = -1;
    if (!s0 && !s1) {
        if (xsregs != 0)
            first = 2, last = static_cast<int>(xsregs) + 1;
    } else if (!s0 && s1) {
        first = 1, last = xsregs == 0 ? 1 : static_cast<int>(xsregs) + 1;
    } else if (s0 && !s1) {
        if (xsregs == 0) {
            first = 0, last = 0;
        } else {
            finished += ",s0";
            first = 2, last = static_cast<int>(xsregs) + 1;
        }
    } else {
        first = 0, last = xsregs == 0 ? 1 : static_cast<int>(xsregs) + 1;
    }
    if (first >= 0) {
        finished += format_text(",s%d", first);
        if (last > first)
            finished += format_text("-s%d", last);
    }

    // The arguments held in static registers.
    switch (aregs) {
    case 1:
    case 5:
    case 9:
    case 13:
        finished += ",r7";
        break;
    case 2:
    case 6:
    case 10:
        finished += ",r6-r7";
        break;
    case 3:
    case 7:
        finished += ",r5-r7";
        break;
    case 11:
        finished += ",r4-r7";
        break;
    case 15:
        finished += ",<aregs 0xf - reserved?>";
        break;
    default:
        break;
    }
    return in.Done(finished);
}

} // namespace disasm
