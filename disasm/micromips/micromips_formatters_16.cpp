// The 16-bit microMIPS formats: the three-bit logic, arithmetic, load and store forms, the
// five-bit register moves and jumps, the stack and global-pointer forms, the register lists and
// the branches. Bit numbers are those of the 16-bit unit.

#include "disasm/micromips/micromips_format_support.h"

namespace disasm {
namespace micromips_format {
namespace {

// Which of the four 16-bit formatters the opcode table gives an id: 0 logic, 1 five-bit
// registers, 2 three-bit registers, 3 immediates and branches; -1 for an id of no 16-bit form.
int Group16(std::uint32_t id) {
    switch (id) {
    case 8:
    case 40:
    case 41:
    case 53:
        return 0;
    case 5:
    case 17:
    case 18:
    case 23:
    case 24:
    case 25:
    case 34:
    case 36:
    case 37:
    case 38:
    case 49:
        return 1;
    case 3:
    case 6:
    case 7:
    case 16:
    case 26:
    case 27:
    case 29:
    case 31:
    case 39:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47:
    case 48:
    case 51:
    case 542:
        return 2;
    case 2:
    case 4:
    case 9:
    case 10:
    case 14:
    case 28:
    case 33:
    case 528:
    case 529:
    case 541:
        return 3;
    default:
        return id >= 530 && id <= 540 ? 2 : -1;
    }
}

constexpr std::uint32_t andi16_immediates[16] = {128, 1,  2,  3,  4,  7,   8,     15,
                                                 16,  31, 32, 63, 64, 255, 32768, 65535};
constexpr int addiur2_immediates[8] = {1, 4, 8, 12, 16, 20, 24, -1};
constexpr unsigned movep_sources[8] = {0, 17, 2, 3, 16, 18, 19, 20};
constexpr unsigned movep_first[8] = {5, 5, 6, 4, 4, 4, 4, 4};
constexpr unsigned movep_second[8] = {6, 7, 7, 21, 22, 5, 6, 7};

// The register lists of lwm16 and swm16, by the count field.
constexpr const char* register_lists[4] = {"s0,ra", "s0-s1,ra", "s0-s2,ra", "s0-s3,ra"};
constexpr const char* numeric_register_lists[4] = {"$16,$31", "$16-$17,$31", "$16-$18,$31",
                                                   "$16-$19,$31"};

// The source of sb16, sh16 and sw16: 0 is register 0, the others three-bit registers.
const char* StoreSource(unsigned field) {
    return field == 0 ? GprName(0) : G3(field);
}

// The stack adjustment of addiusp from bits 9..1.
int StackAdjustment(std::uint32_t unit) {
    const unsigned f = (unit >> 1) & 0x1FF;
    if (f == 0)
        return 1024;
    if (f == 1)
        return 1028;
    if ((f & 0x100) == 0)
        return static_cast<int>(f) * 4;
    const int g = static_cast<int>(f & 0xFF);
    return g < 254 ? (g - 256) * 4 : (g - 512) * 4;
}

// The address a 16-bit branch reaches: offset field of bits high..0, counted in halfwords from
// the next halfword.
std::uint64_t BranchTarget16(const Instruction& in, unsigned high) {
    return in.address + 2 + static_cast<std::uint64_t>(in.SignedBits(high, 0) * 2);
}

Status Format16(Instruction& in) {
    const char* const mn = in.mn;
    const bool numeric = NumericNames();
    const char* const sp = numeric ? "$29" : "sp";
    switch (in.id) {
    case 8:
    case 41:
    case 53:
        return in.Print("%s %s,%s,%s", mn, G3(in.Bits(5, 3)), G3(in.Bits(5, 3)), G3(in.Bits(2, 0)));
    case 40:
        return in.Print("%s %s,%s", mn, G3(in.Bits(5, 3)), G3(in.Bits(2, 0)));
    case 531:
    case 532:
    case 533:
        return in.Print("%s %s,%s,%s", mn, G3(in.Bits(9, 7)), G3(in.Bits(9, 7)), G3(in.Bits(6, 4)));
    case 530:
        return in.Print("%s %s,%s", mn, G3(in.Bits(9, 7)), G3(in.Bits(6, 4)));
    case 5:
        return in.Print("%s %s,%s,%d", mn, G(in.Bits(9, 5)), G(in.Bits(9, 5)), in.SignedBits(4, 1));
    case 3:
        return in.Print("%s %s,%s,%d", mn, G3(in.Bits(9, 7)), G3(in.Bits(6, 4)),
                        addiur2_immediates[in.Bits(3, 1)]);
    case 2:
        return in.Print("%s %s,%s,%d", mn, G3(in.Bits(9, 7)), sp,
                        static_cast<int>(in.Bits(6, 1) * 4));
    case 4:
        return in.Print("%s %s,%s,%d", mn, sp, sp, StackAdjustment(in.word));
    case 6:
    case 47:
        if (Release6At(in))
            return in.Print("%s %s,%s,%s", mn, G3(in.Bits(3, 1)), G3(in.Bits(9, 7)),
                            G3(in.Bits(6, 4)));
        return in.Print("%s %s,%s,%s", mn, G3(in.Bits(9, 7)), G3(in.Bits(3, 1)), G3(in.Bits(6, 4)));
    case 7:
        return in.Print("%s %s,%s,0x%x", mn, G3(in.Bits(9, 7)), G3(in.Bits(6, 4)),
                        andi16_immediates[in.Bits(3, 0)]);
    case 45:
    case 46: {
        const unsigned shift = in.Bits(3, 1);
        return in.Print("%s %s,%s,%d", mn, G3(in.Bits(9, 7)), G3(in.Bits(6, 4)),
                        shift == 0 ? 8 : static_cast<int>(shift));
    }
    case 28: {
        const unsigned value = in.Bits(6, 0);
        return in.Print("%s %s,%d", mn, G3(in.Bits(9, 7)),
                        value == 127 ? -1 : static_cast<int>(value));
    }
    case 38:
        if (in.Bits(9, 0) == 0)
            return in.Print("nop");
        return in.Print("%s %s,%s", mn, G(in.Bits(9, 5)), G(in.Bits(4, 0)));
    case 39:
    case 542: {
        const unsigned destination = in.Bits(9, 7);
        const unsigned source = in.id == 39 ? in.Bits(3, 1) : in.Bits(3, 3) * 4 + in.Bits(1, 0);
        return in.Print("%s %s,%s,%s,%s", mn, G(movep_first[destination]),
                        G(movep_second[destination]), G(movep_sources[source]),
                        G(movep_sources[in.Bits(6, 4)]));
    }
    case 26: {
        const unsigned offset = in.Bits(3, 0);
        return in.Print("%s %s,%d(%s)", mn, G3(in.Bits(9, 7)),
                        offset == 15 ? -1 : static_cast<int>(offset), G3(in.Bits(6, 4)));
    }
    case 27:
    case 29:
        return in.Print("%s %s,%d(%s)", mn, G3(in.Bits(9, 7)),
                        static_cast<int>(in.Bits(3, 0) * (in.id == 27 ? 2 : 4)), G3(in.Bits(6, 4)));
    case 42:
    case 44:
    case 48: {
        const unsigned scale = in.id == 42 ? 1 : in.id == 44 ? 2 : 4;
        return in.Print("%s %s,%d(%s)", mn, StoreSource(in.Bits(9, 7)),
                        static_cast<int>(in.Bits(3, 0) * scale), G3(in.Bits(6, 4)));
    }
    case 33: {
        const std::uint32_t scaled = in.Bits(6, 0) * 4;
        const int offset = static_cast<int>((scaled ^ 0x100u) - 0x100u);
        return in.Print(numeric ? "%s %s,%d($28)" : "%s %s,%d(gp)", mn, G3(in.Bits(9, 7)), offset);
    }
    case 34:
    case 49:
        return in.Print(numeric ? "%s %s,%d($29)" : "%s %s,%d(sp)", mn, G(in.Bits(9, 5)),
                        static_cast<int>(in.Bits(4, 0) * 4));
    case 17:
    case 18:
    case 23:
    case 25:
    case 36:
    case 37:
        return in.Print("%s %s", mn, G(in.Bits(4, 0)));
    case 536:
    case 537:
        return in.Print("%s %s", mn, G(in.Bits(9, 5)));
    case 24:
        return in.Print("%s %d", mn, static_cast<int>(in.Bits(4, 0) * 4));
    case 538:
        return in.Print("%s %d", mn, static_cast<int>(in.Bits(9, 5) * 4));
    case 16:
    case 43:
        if (in.Bits(3, 0) != 0)
            return in.Print("%s 0x%x", mn, in.Bits(3, 0));
        return in.Print("%s", mn);
    case 539:
    case 540:
        if (in.Bits(9, 6) != 0)
            return in.Print("%s 0x%x", mn, in.Bits(9, 6));
        return in.Print("%s", mn);
    case 31:
    case 51:
        return in.Print("%s %s,%d(sp)", mn, register_lists[in.Bits(5, 4)],
                        static_cast<int>(in.Bits(3, 0) * 4));
    case 534:
    case 535:
        if (numeric)
            return in.Print("%s %s,%d($29)", mn, numeric_register_lists[in.Bits(9, 8)],
                            static_cast<int>(in.Bits(7, 4) * 4));
        return in.Print("%s %s,%d(sp)", mn, register_lists[in.Bits(9, 8)],
                        static_cast<int>(in.Bits(7, 4) * 4));
    case 9:
    case 541:
        return in.Print("%s %s", mn, CodeText(in, BranchTarget16(in, 9)).c_str());
    case 10:
    case 14:
    case 528:
    case 529:
        return in.Print("%s %s,%s", mn, G3(in.Bits(9, 7)),
                        CodeText(in, BranchTarget16(in, 6)).c_str());
    default:
        return Failed;
    }
}

// One of the four formatters: the ids of its group only.
Status Formatter16(int group, std::uint32_t id, std::uint32_t word, const char* mnemonic,
                   std::uint64_t address, std::string& text, std::uint64_t& nextAddress,
                   CarbonDisassemblerModelIF& model) {
    if (Group16(id) != group)
        return Failed;
    Instruction in(id, word & 0xFFFF, mnemonic, address, text, nextAddress, model);
    return Done16(in, Format16(in));
}

} // namespace
} // namespace micromips_format

// The four formatters the table names, each serving the ids of its group.
#define XQ_MICROMIPS_FORMATTER_16(name, group)                                                     \
    CarbonDisassemblerIF::Status name(std::uint32_t id, std::uint32_t word, const char* mnemonic,  \
                                      std::uint64_t address, std::string&, std::string& text,      \
                                      std::uint64_t& nextAddress,                                  \
                                      CarbonDisassemblerModelIF& model) {                          \
        return micromips_format::Formatter16(group, id, word, mnemonic, address, text,             \
                                             nextAddress, model);                                  \
    }

XQ_MICROMIPS_FORMATTER_16(FormatMicroMips16Logic, 0)
XQ_MICROMIPS_FORMATTER_16(FormatMicroMips16Reg5, 1)
XQ_MICROMIPS_FORMATTER_16(FormatMicroMips16Reg3, 2)
XQ_MICROMIPS_FORMATTER_16(FormatMicroMips16Immediate, 3)

#undef XQ_MICROMIPS_FORMATTER_16

} // namespace disasm
