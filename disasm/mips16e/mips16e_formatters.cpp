// The MIPS16e formats: the 16-bit instructions and JAL/JALX by the formatter their entry names,
// and every instruction behind the EXTEND prefix by the one extended formatter.

#include "disasm/mips16e/mips16e_opcode_table.h"
#include "disasm/mips32_formatter_support.h"

#include <array>

namespace disasm {
namespace mips16e_format {

using mips32_format::Failed;
using mips32_format::G;
using mips32_format::Instruction;
using mips32_format::NoInstruction;
using mips32_format::NumericNames;
using mips32_format::Ok;
using mips32_format::Status;

// The 3-bit register fields name s0, s1, v0 to a3 whatever the naming scheme.
constexpr const char* three_bit_names[8] = {"s0", "s1", "v0", "v1", "a0", "a1", "a2", "a3"};

constexpr const char* hardware_register_names[4] = {"hwr_cpunum", "hwr_synci_step", "hwr_cc",
                                                    "hwr_ccres"};

const char* M16(std::uint32_t field) {
    return three_bit_names[field & 7];
}

// The hardware register's name: by number in the numeric scheme and from register 4 on.
const char* HardwareRegister(std::uint32_t number) {
    if (NumericNames() || number >= 4)
        return Mips32GprNumericNames[number & 31];
    return hardware_register_names[number];
}

std::int32_t Sext(std::uint32_t value, unsigned bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    const std::uint32_t field = value & ((sign << 1) - 1);
    return static_cast<std::int32_t>((field ^ sign) - sign);
}

std::uint64_t Offset(std::uint64_t address, std::int64_t offset) {
    return address + static_cast<std::uint64_t>(offset);
}

class Fields {
public:
    explicit Fields(const Instruction& in) : in_(in) {}
    std::uint32_t rx() const { return in_.Bits(10, 8); }
    std::uint32_t ry() const { return in_.Bits(7, 5); }
    std::uint32_t rz() const { return in_.Bits(4, 2); }
    // The extended immediates, gathered from the prefix and the instruction's low bits.
    std::uint32_t X16() const {
        return in_.Bits(20, 16) << 11 | in_.Bits(26, 21) << 5 | in_.Bits(4, 0);
    }
    std::uint32_t X15() const {
        return in_.Bits(19, 16) << 11 | in_.Bits(26, 20) << 4 | in_.Bits(3, 0);
    }
    std::uint32_t X9() const { return in_.Bits(24, 21) << 5 | in_.Bits(4, 0); }
    std::uint32_t SA() const { return in_.Bits(26, 22); }
    std::uint32_t SA6() const { return SA() + (in_.Bit(21) ? 32 : 0); }

private:
    const Instruction& in_;
};

// The address a JAL or JALX at the address goes to.
std::uint64_t JumpAddress(std::uint32_t word, std::uint64_t address) {
    const std::uint64_t index = (word >> 16 & 31) << 21 | (word >> 21 & 31) << 16 | (word & 0xFFFF);
    return (address & 0xF0000000u) + index * 4;
}

// The save and restore texts after the frame size: ra, then s0, s1 and the s-register range.
void AppendSavedRegisters(Instruction& in, std::uint32_t count) {
    const bool s0 = in.Bit(5);
    const bool s1 = in.Bit(4);
    if (in.Bit(6))
        in.Put(",ra");
    if (s0) {
        in.Put(",s0");
        if (s1)
            in.Append("-s%d", static_cast<int>(1 + count));
        else if (count != 0) {
            in.Put(",s2");
            if (count > 1)
                in.Append("-s%d", static_cast<int>(count + 1));
        }
    } else if (s1) {
        in.Put(",s1");
        if (count != 0)
            in.Append("-s%d", static_cast<int>(count + 1));
    } else if (count != 0) {
        in.Put(",s2");
        if (count > 1)
            in.Append("-s%d", static_cast<int>(count + 1));
    }
}

Status ExtendedSaveRestore(Instruction& in) {
    const std::uint32_t arguments = in.Bits(19, 16);
    in.Put(in.mn);
    in.Put(' ');
    if (in.id == 10) {
        if (arguments >= 4 && arguments <= 7)
            in.Put("a0, ");
        else if (arguments >= 8 && arguments <= 10)
            in.Put("a0-a1, ");
        else if (arguments == 12 || arguments == 13)
            in.Put("a0-a2, ");
        else if (arguments == 14)
            in.Put("a0-a3, ");
    }
    in.Append("%d", static_cast<int>((in.Bits(23, 20) * 16 + in.Bits(3, 0)) * 8));
    AppendSavedRegisters(in, in.Bits(26, 24));
    switch (arguments) {
    case 1:
    case 5:
    case 9:
    case 13:
        in.Put(",r7");
        break;
    case 2:
    case 6:
    case 10:
        in.Put(",r6-r7");
        break;
    case 3:
    case 7:
        in.Put(",r5-r7");
        break;
    case 11:
        in.Put(",r4-r7");
        break;
    case 15:
        in.Put(",<aregs 0xf - reserved?>");
        break;
    default:
        break;
    }
    return in.Done();
}

// A 16-bit format (or JAL/JALX): the text of the id, next address + 2 (+ 4 for the jumps).
Status Format16(Instruction& in) {
    const Fields f(in);
    const std::uint32_t rx = f.rx(), ry = f.ry();
    const std::uint64_t a = in.address;
    const char* mn = in.mn;
    Status status = Ok;
    switch (in.id) {
    case 16:
    case 27:
    case 75:
    case 76:
        status = f.rz() == rx ? in.Print("%s %s,%s", mn, M16(f.rz()), M16(ry))
                              : in.Print("%s %s,%s,%s", mn, M16(f.rz()), M16(rx), M16(ry));
        break;
    case 52:
    case 54:
    case 50:
    case 72: {
        const int shift = f.rz() == 0 ? 8 : static_cast<int>(f.rz());
        status = rx == ry ? in.Print("%s %s,%d", mn, M16(rx), shift)
                          : in.Print("%s %s,%s,%d", mn, M16(rx), M16(ry), shift);
        break;
    }
    case 39:
        status = in.Print(
            "%s %s", mn, in.AddressText(Offset(a + 2, Sext(in.Bits(10, 0) * 2, 12)), true).c_str());
        break;
    case 40:
    case 41:
        status = in.Print("%s %s,%s", mn, M16(rx),
                          in.AddressText(Offset(a + 2, Sext(in.Bits(7, 0) * 2, 9)), true).c_str());
        break;
    case 42:
    case 43:
        status = in.Print("%s %s", mn,
                          in.AddressText(Offset(a + 2, Sext(in.Bits(7, 0) * 2, 9)), true).c_str());
        break;
    case 12:
    case 13:
    case 14:
    case 15:
        status = in.Print("%s %s,%d", mn, M16(rx), static_cast<int>(in.Bits(7, 0)));
        break;
    case 59:
        status = in.Print("%s %s,%d", mn, M16(rx), Sext(in.Bits(7, 0), 8));
        break;
    case 57:
        status = in.Print("%s %s,sp,%d", mn, M16(rx), static_cast<int>(in.Bits(7, 0) * 4));
        break;
    case 58:
        status = in.Print("la %s,%s", M16(rx),
                          in.AddressText((a + in.Bits(7, 0) * 4) & ~std::uint64_t{3}).c_str());
        break;
    case 60:
    case 62:
        status = in.Print("%s %s,%d(sp)", mn, M16(rx), static_cast<int>(in.Bits(7, 0) * 4));
        break;
    case 61:
        status = in.Print("%s %s,%s", mn, M16(rx),
                          in.AddressText((a + in.Bits(7, 0) * 4) & ~std::uint64_t{3}).c_str());
        break;
    case 63:
        status = in.Print("%s ra,%d(sp)", mn, static_cast<int>(in.Bits(7, 0) * 4));
        break;
    case 94:
        status = in.Print("%s ra,%d(sp)", mn, static_cast<int>(in.Bits(7, 0) * 8));
        break;
    case 64:
    case 73:
        status = in.Print("%s sp,%d", mn, Sext(in.Bits(7, 0) * 8, 11));
        break;
    case 1:
    case 2:
    case 6:
    case 3:
    case 4:
    case 7:
    case 5:
    case 8:
    case 91:
    case 90:
    case 95: {
        const unsigned scale = in.id == 90 || in.id == 95                ? 8
                               : in.id == 5 || in.id == 8 || in.id == 91 ? 4
                               : in.id == 3 || in.id == 4 || in.id == 7  ? 2
                                                                         : 1;
        status =
            in.Print("%s %s,%d(%s)", mn, M16(ry), static_cast<int>(in.Bits(4, 0) * scale), M16(rx));
        break;
    }
    case 11:
    case 74:
        status = in.Print("%s %s,%s,%d", mn, M16(ry), M16(rx), Sext(in.Bits(3, 0), 4));
        break;
    case 86:
        status = in.Print("%s %s,%d", mn, M16(ry), Sext(in.Bits(4, 0), 5));
        break;
    case 87:
        status = in.Print("dla %s,%s", M16(ry),
                          in.AddressText((a + in.Bits(4, 0) * 4) & ~std::uint64_t{3}).c_str());
        break;
    case 88:
        status = in.Print("%s %s,sp,%d", mn, M16(ry), static_cast<int>(in.Bits(4, 0) * 4));
        break;
    case 89:
    case 93:
        status = in.Print("%s %s,%d(sp)", mn, M16(ry), static_cast<int>(in.Bits(4, 0) * 8));
        break;
    case 92:
        status = in.Print("%s %s,%s", mn, M16(ry),
                          in.AddressText((a + in.Bits(4, 0) * 8) & ~std::uint64_t{7}).c_str());
        break;
    case 17:
    case 18:
    case 22:
    case 25:
    case 26:
    case 28:
    case 37:
    case 38:
    case 77:
    case 78:
        status = in.Print("%s %s,%s", mn, M16(rx), M16(ry));
        break;
    case 20:
    case 21:
        status =
            rx == ry ? in.Print("%s %s", mn, M16(rx)) : in.Print("%s %s,%s", mn, M16(rx), M16(ry));
        break;
    case 53:
    case 55:
    case 51:
    case 82:
    case 83:
    case 84:
        status = in.Print("%s %s,%s", mn, M16(ry), M16(rx));
        break;
    case 23:
    case 24:
    case 29:
    case 30:
    case 96:
    case 97:
    case 35:
    case 36:
    case 45:
    case 46:
        status = in.Print("%s %s", mn, M16(rx));
        break;
    case 33:
    case 34:
    case 79:
    case 80:
        status = in.Print("%s zero,%s,%s", mn, M16(rx), M16(ry));
        break;
    case 81:
    case 85:
        status = in.Print("%s %s,%d", mn, M16(ry), rx == 0 ? 8 : static_cast<int>(rx));
        break;
    case 31:
    case 71:
        status = in.Bits(10, 5) != 0 ? in.Print("%s %d", mn, static_cast<int>(in.Bits(10, 5)))
                                     : in.Print("%s", mn);
        break;
    case 65:
        status = in.Print("%s %s,%s", mn, M16(ry), G(in.Bits(4, 0)));
        break;
    case 66:
        status = in.Bits(7, 0) == 0 ? in.Print("nop")
                                    : in.Print("%s %s,%s", mn, G(in.Bits(7, 5) + in.Bits(4, 3) * 8),
                                               M16(in.Bits(2, 0)));
        break;
    case 67:
    case 69:
        status = in.Print(in.Bit(7) ? "jrc %s" : "jr %s", M16(rx));
        break;
    case 68:
    case 70:
        status = in.Print("%s ra", mn);
        break;
    case 9:
    case 10:
        // A frame-size field of 0 stands for 128 bytes, the largest frame of the short form.
        in.Append("%s %d", mn, static_cast<int>(in.Bits(3, 0) == 0 ? 128 : in.Bits(3, 0) * 8));
        if (in.Bit(6))
            in.Put(",ra");
        if (in.Bit(5))
            in.Put(",s0");
        if (in.Bit(4))
            in.Put(in.Bit(5) ? "-s1" : ",s1");
        status = in.Done();
        break;
    case 44:
    case 47: {
        const std::uint64_t to = JumpAddress(in.word, a);
        status = in.Print("%s %s", mn, in.AddressText(to, in.id == 44).c_str());
        return status == Ok ? (in.nextAddress = a + 4, Ok) : status;
    }
    default:
        return Failed;
    }
    if (status == Ok)
        in.nextAddress = a + 2;
    return status;
}

Status FormatExtended(Instruction& in) {
    const Fields f(in);
    const std::uint32_t rx = f.rx(), ry = f.ry();
    const std::uint64_t a = in.address;
    const char* mn = in.mn;
    const std::int32_t s16 = Sext(f.X16(), 16);
    // The source of the MIPS16e2 conditional moves: zero, or the 3-bit register of bits 18..16.
    const char* const source = in.Bit(21) ? M16(in.Bits(18, 16)) : G(0);
    switch (in.id) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 90:
    case 91:
    case 95:
        return in.Print("%s %s,%d(%s)", mn, M16(ry), s16, M16(rx));
    case 11:
    case 74:
        return in.Print("%s %s,%s,%d", mn, M16(ry), M16(rx), Sext(f.X15(), 15));
    case 12:
    case 13:
        return in.Print("%s %s,%d", mn, M16(rx), static_cast<int>(f.X16()));
    case 14:
    case 15:
    case 59:
        return in.Print("%s %s,%d", mn, M16(rx), s16);
    case 86:
        return in.Print("%s %s,%d", mn, M16(ry), s16);
    case 57:
    case 104:
        return in.Print("%s %s,%s,%d", mn, M16(rx), G(in.id == 57 ? 29 : 28), s16);
    case 88:
        return in.Print("%s %s,sp,%d", mn, M16(ry), s16);
    case 58:
        return in.Print("la %s,%s", M16(rx),
                        in.AddressText(Offset(a & ~std::uint64_t{3}, s16)).c_str());
    case 61:
        return in.Print("%s %s,%s", mn, M16(rx),
                        in.AddressText(Offset(a & ~std::uint64_t{3}, s16)).c_str());
    case 87:
        return in.Print("dla %s,%s", M16(ry),
                        in.AddressText(Offset(a & ~std::uint64_t{3}, s16)).c_str());
    case 92:
        return in.Print("%s %s,%s", mn, M16(ry),
                        in.AddressText(Offset(a & ~std::uint64_t{7}, s16)).c_str());
    case 60:
    case 62:
        return in.Print("%s %s,%d(sp)", mn, M16(rx), s16);
    case 89:
    case 93:
        return in.Print("%s %s,%d(sp)", mn, M16(ry), s16);
    case 63:
    case 94:
        return in.Print("%s ra,%d(sp)", mn, s16);
    case 64:
    case 73:
        return in.Print("%s sp,%d", mn, s16);
    case 107:
    case 108:
    case 109:
    case 110:
    case 111:
    case 114:
    case 115:
    case 116:
        return in.Print("%s %s,%d(gp)", mn, M16(rx), s16);
    case 105:
    case 106:
    case 137:
    case 138:
        return in.Print("%s %s,0x%x", mn, M16(rx), f.X16());
    case 39:
    case 42:
    case 43:
        return in.Print("%s %s", mn,
                        in.AddressText(Offset(a + 4, Sext(f.X16() * 2, 17)), true).c_str());
    case 40:
    case 41:
        return in.Print("%s %s,%s", mn, M16(rx),
                        in.AddressText(Offset(a + 4, Sext(f.X16() * 2, 17)), true).c_str());
    case 50:
    case 52:
    case 54:
    case 72: {
        const int shift = static_cast<int>(in.id == 72 ? f.SA6() : f.SA());
        return rx == ry ? in.Print("%s %s,%d", mn, M16(rx), shift)
                        : in.Print("%s %s,%s,%d", mn, M16(rx), M16(ry), shift);
    }
    case 81:
    case 85:
        return in.Print("%s %s,%d", mn, M16(ry), static_cast<int>(f.SA6()));
    case 98:
        return in.Print("%s %s,%s,0x%x,0x%x", mn, M16(ry), in.Bit(21) ? M16(rx) : G(0), f.SA(),
                        in.Bits(20, 16) - f.SA() + 1);
    case 99:
        return in.Print("%s %s,%s,0x%x,0x%x", mn, M16(ry), M16(rx), f.SA(), in.Bits(20, 16) + 1);
    case 100:
        return in.Print("%s %s,%s", mn, M16(ry), HardwareRegister(in.Bits(20, 16)));
    case 101:
    case 103:
        return in.Print("%s", mn);
    case 102:
        return f.SA() != 0 ? in.Print("%s %d", mn, static_cast<int>(f.SA())) : in.Print("%s", mn);
    case 112:
    case 113:
    case 139:
    case 140: {
        const char* name = in.Bit(20) && in.id == 139   ? "lwr"
                           : in.Bit(20) && in.id == 140 ? "swr"
                                                        : mn;
        return in.Print("%s %s,%d(%s)", name, M16(rx), Sext(f.X9(), 9), M16(in.Bits(18, 16)));
    }
    case 117:
    case 118:
        return in.Print("%s 0x%x,%d(%s)", mn, in.Bits(20, 16), Sext(f.X9(), 9), M16(rx));
    case 119:
    case 120: {
        const std::uint32_t select = in.Bits(23, 21);
        if (NumericNames())
            return select != 0
                       ? in.Print("%s %s,$%d,%d", mn, M16(ry), static_cast<int>(in.Bits(4, 0)),
                                  static_cast<int>(select))
                       : in.Print("%s %s,$%d", mn, M16(ry), static_cast<int>(in.Bits(4, 0)));
        return in.Print("%s %s,%s", mn, M16(ry), in.Cp0Text(in.Bits(4, 0), select, "").c_str());
    }
    case 121:
    case 123:
        return in.Bits(23, 21) != 0 ? Failed : in.Print("%s %s", mn, M16(ry));
    case 122:
    case 124:
        return in.Bits(23, 21) != 0 ? Failed : in.Print("%s", mn);
    case 125:
    case 127:
    case 129:
    case 131:
        return in.Bits(23, 21) != 1 ? Failed : in.Print("%s %s", mn, M16(ry));
    case 126:
    case 128:
    case 130:
    case 132:
        return in.Bits(23, 21) != 1 ? Failed : in.Print("%s", mn);
    case 133:
    case 134:
        // Bits 20..19 must be zero; another value is no instruction (nothing to print).
        if (in.Bits(20, 19) != 0)
            return NoInstruction;
        return rx == ry ? in.Print("%s %s,%s", mn, M16(rx), source)
                        : in.Print("%s %s,%s,%s", mn, M16(rx), source, M16(ry));
    case 135:
    case 136:
        if (in.Bits(20, 19) != 0)
            return NoInstruction;
        return in.Print("%s %s,%s", mn, M16(rx), source);
    case 56: {
        const std::uint32_t mode = in.Mode();
        const bool copies =
            (mode & 0xFF000000u) == (Mips16e2Isa << Mips32IsaShift) && (mode & 0x40u) != 0;
        const std::uint32_t op = in.Bits(23, 21);
        if (in.Bits(26, 24) == 0 && copies && op <= 1)
            return in.Print(op == 0 ? "ucopyw %s, %s, %d, %d" : "copyw %s, %s, %d, %d", M16(rx),
                            M16(ry), static_cast<int>(in.Bits(20, 16) * 16),
                            static_cast<int>(in.Bits(4, 0) + 1));
        return in.Print("%s %d, %d, %d, %d, %d, %d", mn, static_cast<int>(in.Bits(26, 24)),
                        static_cast<int>(in.Bits(4, 0)), static_cast<int>(ry), static_cast<int>(rx),
                        static_cast<int>(in.Bits(20, 16)), static_cast<int>(op));
    }
    case 9:
    case 10:
        return ExtendedSaveRestore(in);
    default:
        return Failed;
    }
}

// The formatter each id's entry names outside the EXTEND path, read from the tree once.
struct FormatterOwners {
    FormatterOwners() {
        for (std::uint32_t major = 0; major < 32; ++major)
            if (major != 30)
                Visit(Mips16eOpcodeRoot[major], 0);
    }
    void Visit(const OpcodeEntry& entry, int depth) {
        if (entry.kind == KindSubtable) {
            if (entry.next.table == nullptr || depth > 6)
                return;
            for (std::uint32_t i = 0; i <= (entry.mask >> entry.shift); ++i)
                Visit(entry.next.table[i], depth + 1);
            return;
        }
        if (entry.kind != KindMips16eReserved && entry.kind != KindMips16eReservedToo &&
            entry.id < owner.size())
            owner[entry.id] = entry.next.formatter;
    }
    std::array<OpcodeFormatter, 160> owner{};
};

bool Serves(OpcodeFormatter formatter, std::uint32_t id) {
    static const FormatterOwners owners;
    return id < owners.owner.size() && owners.owner[id] == formatter;
}

Status Format(OpcodeFormatter self, std::uint32_t id, std::uint32_t word, const char* name,
              std::uint64_t address, std::string& text, std::uint64_t& nextAddress,
              CarbonDisassemblerModelIF& model) {
    if (!Serves(self, id))
        return Failed;
    Instruction in(id, word, name, address, text, nextAddress, model);
    return Format16(in);
}

} // namespace mips16e_format

#define XQ_MIPS16E_FORMATTER(name)                                                                 \
    CarbonDisassemblerIF::Status name(std::uint32_t id, std::uint32_t word, const char* mnemonic,  \
                                      std::uint64_t address, std::string&, std::string& text,      \
                                      std::uint64_t& nextAddress,                                  \
                                      CarbonDisassemblerModelIF& model) {                          \
        return mips16e_format::Format(name, id, word, mnemonic, address, text, nextAddress,        \
                                      model);                                                      \
    }

XQ_MIPS16E_FORMATTER(FormatMips16Shift)
XQ_MIPS16E_FORMATTER(FormatMips16Branch)
XQ_MIPS16E_FORMATTER(FormatMips16Jal)
XQ_MIPS16E_FORMATTER(FormatMips16Immediate)
XQ_MIPS16E_FORMATTER(FormatMips16Register)

#undef XQ_MIPS16E_FORMATTER

CarbonDisassemblerIF::Status FormatMips16Extended(std::uint32_t id, std::uint32_t word,
                                                  const char* mnemonic, std::uint64_t address,
                                                  std::string&, std::string& text,
                                                  std::uint64_t& nextAddress,
                                                  CarbonDisassemblerModelIF& model) {
    mips32_format::Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    return mips16e_format::FormatExtended(in);
}

} // namespace disasm
