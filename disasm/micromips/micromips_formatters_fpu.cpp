// The 32-bit microMIPS floating-point forms: the paired-single and four-operand forms with the
// release-6 minimum, maximum, select and fused forms; the arithmetic, unary and compare forms,
// whose format and condition suffixes come from fields of the word. A suffix the field refuses
// leaves the instruction text empty.

#include "disasm/micromips/micromips_format_support.h"

namespace disasm {
namespace micromips_format {
namespace {

// The fmt suffix of a two-bit field: ".s", ".d", ".ps" before release 6; null when refused.
const char* FormatSuffix(const Instruction& in, unsigned field) {
    // Both values that give no suffix end the decode: callers hand the result to WithSuffix, which
    // turns null into NoInstruction. Value 3 is refused in every release, value 2 only from
    // release 6 on.
    switch (field) {
    case 0:
        return ".s";
    case 1:
        return ".d";
    case 2:
        return Release6At(in) ? nullptr : ".ps";
    default:
        return nullptr;
    }
}

// Names the source format of a conversion to double. Field 0 gives ".s", 1 ".w", 2 ".l", and 3
// gives null, which WithSuffix refuses. No release test is made, unlike in FormatSuffix.
const char* ConvertToDoubleSource(unsigned field) {
    static const char* const suffixes[] = {".s", ".w", ".l", nullptr};
    // The mask keeps the index inside the four entries whatever the caller passes.
    return suffixes[field & 3];
}

// The same layout for conversions to single. Only entry 0 differs, since the source there is ".d"
// and not ".s".
const char* ConvertToSingleSource(unsigned field) {
    static const char* const suffixes[] = {".d", ".w", ".l", nullptr};
    return suffixes[field & 3];
}

// All sixteen entries are filled, so a compare that uses this table can be refused only for its
// format field. For example, field 2 gives ".eq" and field 12 gives ".lt".
const char* ConditionRelease2(unsigned field) {
    static const char* const suffixes[] = {".f",   ".un",  ".eq", ".ueq",  ".olt", ".ult",
                                           ".ole", ".ule", ".sf", ".ngle", ".seq", ".ngl",
                                           ".lt",  ".nge", ".le", ".ngt"};
    return suffixes[field & 15];
}

// The release-6 conditions use five bits, and the null slots 16, 20 to 24 and 28 to 31 are
// refused. Adding 8 to a filled slot of 0 to 7 or 17 to 19 gives its signalling partner: 2 is
// ".eq" and 10 is ".seq".
const char* ConditionRelease6(unsigned field) {
    static const char* const suffixes[32] = {
        ".af",   ".un",  ".eq",   ".ueq",  ".lt",   ".ult",  ".le",   ".ule",
        ".saf",  ".sun", ".seq",  ".sueq", ".slt",  ".sult", ".sle",  ".sule",
        nullptr, ".or",  ".une",  ".ne",   nullptr, nullptr, nullptr, nullptr,
        nullptr, ".sor", ".sune", ".sne",  nullptr, nullptr, nullptr, nullptr};
    return suffixes[field & 31];
}

// Adds a suffix after the mnemonic (the mnemonic first when asked); a refused suffix empties the
// instruction text.
Status WithSuffix(Instruction& in, const char* suffix, bool mnemonic = true) {
    // Passing false lets a caller add a second suffix to text that already starts with the
    // mnemonic, as Compare does for the format after the condition.
    if (mnemonic)
        in.Put(in.mn);
    if (suffix == nullptr) {
        // The mnemonic, and perhaps a first suffix, is already in the text by now. Without the
        // clear, a refused word would leave half an instruction behind.
        in.text.clear();
        return NoInstruction;
    }
    // No space follows the suffix, so callers begin their operand format with one, as in " %s,%s".
    in.Put(suffix);
    return Ok;
}

// Operands print from rd down to rs, destination first. Each refusal comes before anything is
// printed, so there is no partial text to clear here, unlike on the WithSuffix path.
Status MultiplyAdd(Instruction& in) {
    const char* const mn = in.mn;
    const unsigned a = in.rs();
    const unsigned b = in.rt();
    const unsigned c = in.rd();
    switch (in.id) {
    // The fourth operand is a general register taken from the sa field, while the other three are
    // floating-point registers.
    case 60:
        return in.Print("%s %s,%s,%s,%s", mn, F(c), F(b), F(a), G(in.sa()));
    case 91:
    case 172:
    case 173:
    case 176:
    case 177:
        return in.Print("%s %s,%s,%s", mn, F(c), F(b), F(a));
    // The format comes from the whole sa field: zero prints ".s", any other value ".d".
    case 424:
    case 425:
    case 426:
    case 427:
        return in.Print("%s%s %s,%s,%s", mn, in.sa() != 0 ? ".d" : ".s", F(c), F(b), F(a));
    case 428:
    case 429:
        // These forms have one source only, so the unused rd field must be zero, and bit 10 must
        // be clear as well.
        if (c != 0 || in.Bit(10))
            return NoInstruction;
        return in.Print("%s%s %s,%s", mn, in.Bit(9) ? ".d" : ".s", F(b), F(a));
    case 430:
    case 433:
    case 434:
    case 435:
    case 436:
        // Bit 10 has to be clear, which leaves bit 9 alone to choose between ".s" and ".d".
        if (in.Bit(10))
            return NoInstruction;
        return in.Print("%s%s %s,%s,%s", mn, in.Bit(9) ? ".d" : ".s", F(c), F(b), F(a));
    default:
        // The four-operand group is matched by range. Its extra source sits in the sa field and
        // prints second, between the destination and rt. Other ids give Failed, meaning the id
        // does not belong here, whereas NoInstruction means the word was refused.
        if (in.id >= 244 && in.id <= 255)
            return in.Print("%s %s,%s,%s,%s", mn, F(c), F(in.sa()), F(b), F(a));
        return Failed;
    }
}

Status Arithmetic(Instruction& in) {
    const unsigned a = in.rs();
    const unsigned b = in.rt();
    const unsigned c = in.rd();
    switch (in.id) {
    // The two-operand form keeps its format in bits 14..13 and its destination in rs, so rs prints
    // first. The other groups here use bits 9..8 and put the destination in rd.
    case 54:
        if (WithSuffix(in, FormatSuffix(in, in.Bits(14, 13))) != Ok)
            return NoInstruction;
        return in.Print(" %s,%s", F(a), F(b));
    case 56:
    case 99:
    case 161:
    case 207:
        if (WithSuffix(in, FormatSuffix(in, in.Bits(9, 8))) != Ok)
            return NoInstruction;
        return in.Print(" %s,%s,%s", F(c), F(b), F(a));
    case 145:
    case 149:
        if (WithSuffix(in, FormatSuffix(in, in.Bits(9, 8))) != Ok)
            return NoInstruction;
        // The last operand is a general register, not a floating-point one, although the mnemonic
        // carries a format suffix.
        return in.Print(" %s,%s,%s", F(c), F(b), G(a));
    default:
        return Failed;
    }
}

// Each case only picks a suffix, and the shared tail prints it with the two registers. A new case
// must either set the suffix or return by itself, because a suffix left null is refused.
Status Unary(Instruction& in) {
    const char* suffix = nullptr;
    switch (in.id) {
    case 80:
    case 81:
    case 90:
    case 95:
    case 105:
    case 106:
    case 180:
    case 183:
    case 184:
    case 185:
    case 200:
    case 237:
    case 238:
        // A one-bit format has no refused value, so these ids get past WithSuffix for any word.
        suffix = in.Bit(14) ? ".d" : ".s";
        break;
    case 141:
    case 164:
        suffix = FormatSuffix(in, in.Bits(14, 13));
        break;
    case 89:
        suffix = ConvertToDoubleSource(in.Bits(14, 13));
        break;
    case 92:
        suffix = ConvertToSingleSource(in.Bits(14, 13));
        break;
    case 93:
    case 94:
        // These two take no suffix, so they must return before the tail, which would treat the
        // null as a refusal.
        return in.Print("%s %s,%s", in.mn, F(in.rs()), F(in.rt()));
    default:
        return Failed;
    }
    if (WithSuffix(in, suffix) != Ok)
        return NoInstruction;
    return in.Print(" %s,%s", F(in.rs()), F(in.rt()));
}

Status Compare(Instruction& in) {
    const unsigned a = in.rs();
    const unsigned b = in.rt();
    switch (in.id) {
    case 78: {
        // The condition has to come before the format in the text. The short circuit also matters:
        // after a refused condition the text is empty, and a format suffix must not be added to
        // it.
        if (WithSuffix(in, ConditionRelease2(in.Bits(9, 6))) != Ok ||
            WithSuffix(in, FormatSuffix(in, in.Bits(11, 10)), false) != Ok)
            return NoInstruction;
        // Condition code 0 is left implicit. A field of 2 prints "$fcc2," before the registers.
        const unsigned cc = in.Bits(15, 13);
        if (cc != 0)
            return in.Print(" $fcc%d,%s,%s", static_cast<int>(cc), F(b), F(a));
        return in.Print(" %s,%s", F(b), F(a));
    }
    case 143:
    case 147:
        if (WithSuffix(in, FormatSuffix(in, in.Bits(10, 9))) != Ok)
            return NoInstruction;
        // Here the condition code is a source operand and prints last, even when it is 0.
        return in.Print(" %s,%s,$fcc%d", F(a), F(b), static_cast<int>(in.Bits(15, 13)));
    case 437:
    case 438:
        if (WithSuffix(in, ConditionRelease6(in.Bits(10, 6))) != Ok)
            return NoInstruction;
        // The format follows from the id, not from a field, and joins the text directly after the
        // condition. The result goes to the floating-point register in rd, so no condition code is
        // printed.
        return in.Print("%s %s,%s,%s", in.id == 437 ? ".s" : ".d", F(in.rd()), F(b), F(a));
    default:
        return Failed;
    }
}

} // namespace
} // namespace micromips_format

// The four entry points below differ only in the formatter they call. Each builds an Instruction
// from its arguments and returns the formatter's status unchanged. The unnamed string parameter is
// unused.
CarbonDisassemblerIF::Status
FormatMicroMipsFpuMultiplyAdd(std::uint32_t id, std::uint32_t word, const char* mnemonic,
                              std::uint64_t address, std::string&, std::string& text,
                              std::uint64_t& nextAddress, CarbonDisassemblerModelIF& model) {
    micromips_format::Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    return micromips_format::MultiplyAdd(in);
}

CarbonDisassemblerIF::Status FormatMicroMipsFpuArith(std::uint32_t id, std::uint32_t word,
                                                     const char* mnemonic, std::uint64_t address,
                                                     std::string&, std::string& text,
                                                     std::uint64_t& nextAddress,
                                                     CarbonDisassemblerModelIF& model) {
    micromips_format::Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    return micromips_format::Arithmetic(in);
}

CarbonDisassemblerIF::Status FormatMicroMipsFpuConvert(std::uint32_t id, std::uint32_t word,
                                                       const char* mnemonic, std::uint64_t address,
                                                       std::string&, std::string& text,
                                                       std::uint64_t& nextAddress,
                                                       CarbonDisassemblerModelIF& model) {
    micromips_format::Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    return micromips_format::Unary(in);
}

CarbonDisassemblerIF::Status FormatMicroMipsFpuCompare(std::uint32_t id, std::uint32_t word,
                                                       const char* mnemonic, std::uint64_t address,
                                                       std::string&, std::string& text,
                                                       std::uint64_t& nextAddress,
                                                       CarbonDisassemblerModelIF& model) {
    micromips_format::Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    return micromips_format::Compare(in);
}

} // namespace disasm
