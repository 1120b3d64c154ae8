// The floating-point formats of the MIPS32/MIPS64 formats: the COP1 arithmetic, conversions,
// compares and conditional moves, whose format suffix comes from the fmt field, and the COP1X
// multiply-adds, whose suffix is part of the mnemonic.

#include "disasm/mips32_formatter_support.h"

namespace disasm {

namespace mips32_format {
namespace {

// The formats an operation allows, one bit per fmt value of the suffix table.
enum FormatSet : unsigned {
    Single = 1u << 0,
    Double = 1u << 1,
    Word = 1u << 2,
    Long = 1u << 3,
    Paired = 1u << 4,
};

// The suffix of the fmt field and its bit; an fmt without a suffix has bit 0.
struct FormatSuffix {
    const char* text;
    unsigned bit;
};

FormatSuffix SuffixOf(unsigned fmt) {
    switch (fmt) {
    case 16:
        return {".s", Single};
    case 17:
        return {".d", Double};
    case 20:
        return {".w", Word};
    case 21:
        return {".l", Long};
    case 22:
        return {".ps", Paired};
    default:
        return {"", 0};
    }
}

// The arithmetic formats: paired single went away in release 6.
unsigned DefaultSet(const Instruction& in) {
    return in.Release6() ? Single | Double : Single | Double | Paired;
}

// A floating-point operation's text: the mnemonic, the suffix when fmt is allowed, then the
// operands. A refused fmt leaves the caller's text as it was (the text is only built so far).
class FloatText {
public:
    FloatText(Instruction& in, const char* mnemonic) : in(in) { in.Put(mnemonic); }
    // Adds the fmt suffix when allowed; false when not.
    bool Suffix(unsigned allowed) {
        const FormatSuffix suffix = SuffixOf(in.rs());
        if ((suffix.bit & allowed) == 0)
            return false;
        in.Put(suffix.text);
        return true;
    }
    Status Refuse() { return NoInstruction; }

private:
    Instruction& in;
};

} // namespace
} // namespace mips32_format

CarbonDisassemblerIF::Status FormatMips32FpuArith(std::uint32_t id, std::uint32_t word,
                                                  const char* mnemonic, std::uint64_t address,
                                                  std::string&, std::string& text,
                                                  std::uint64_t& nextAddress,
                                                  CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32FpuArith, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    const char* fd = F(in.sa());
    const char* fs = F(in.rd());
    const char* ft = F(in.rt());
    const unsigned fmt = in.rs();

    // The forms that print as one whole text.
    switch (id) {
    case 150: // cvt.s.pl
        return in.Print("%s %s,%s", mnemonic, fd, fs);
    case 156: // pll.ps
    case 157: // plu.ps
    case 158: // pul.ps
    case 159: // puu.ps
        if (in.Release6())
            return NoInstruction;
        return in.Print("%s %s,%s,%s", mnemonic, fd, fs, ft);
    case 653: // addr.ps
    case 654: // mulr.ps
        return in.Print("%s %s,%s,%s", mnemonic, fd, fs, ft);
    case 152: // cvt.s
        if (fmt == 22)
            return in.Print("%s.pu %s,%s", mnemonic, fd, fs);
        break;
    case 149: // cvt.ps
        if (in.rt() == 0 && fmt == 20) {
            if (in.Release6())
                return NoInstruction;
            return in.Print("cvt.ps.pw %s,%s", fd, fs);
        }
        break;
    default:
        break;
    }

    // The operands: fd,fs; fd,fs,ft; or fd,fs and the general register rt.
    enum { Two, Three, Conditional } operands = Two;
    unsigned allowed = 0;
    const char* printed = mnemonic;
    switch (id) {
    case 128: // abs
    case 134: // neg
    case 179: // mov
    case 656: // recip1
    case 657: // rsqrt1
        allowed = DefaultSet(in), operands = Two;
        break;
    case 129: // add
    case 140: // sub
    case 133: // mul
    case 655: // recip2
    case 658: // rsqrt2
        allowed = DefaultSet(in), operands = Three;
        break;
    case 130: // div
        allowed = Single | Double, operands = Three;
        break;
    case 139: // sqrt
    case 137: // recip
    case 138: // rsqrt
    case 145: // ceil.l
    case 146: // ceil.w
    case 154: // floor.l
    case 155: // floor.w
    case 160: // round.l
    case 161: // round.w
    case 162: // trunc.l
    case 163: // trunc.w
    case 148: // cvt.l
        allowed = Single | Double, operands = Two;
        break;
    case 147: // cvt.d
        allowed = Single | Word | Long, operands = Two;
        break;
    case 152: // cvt.s
        allowed = Double | Word | Long, operands = Two;
        break;
    case 153: // cvt.w, and cvt.pw of paired single
        if (fmt == 22)
            printed = "cvt.pw";
        allowed = DefaultSet(in), operands = Two;
        break;
    case 149: // cvt.ps
        allowed = in.Release6() ? Word : Single | Word;
        operands = in.rt() != 0 ? Three : Two;
        break;
    case 181: // movn
    case 183: // movz
        allowed = in.Release6() ? 0 : Single | Double | Paired;
        operands = Conditional;
        break;
    default:
        return Failed;
    }
    FloatText out(in, printed);
    if (!out.Suffix(allowed))
        return out.Refuse();
    switch (operands) {
    case Two:
        return in.Print(" %s,%s", fd, fs);
    case Three:
        return in.Print(" %s,%s,%s", fd, fs, ft);
    default:
        return in.Print(" %s,%s,%s", fd, fs, G(in.rt()));
    }
}

CarbonDisassemblerIF::Status FormatMips32FpuCompare(std::uint32_t id, std::uint32_t word,
                                                    const char* mnemonic, std::uint64_t address,
                                                    std::string&, std::string& text,
                                                    std::uint64_t& nextAddress,
                                                    CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32FpuCompare, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    const unsigned cc = in.Bits(10, 8);
    const char* fs = F(in.rd());
    const char* ft = F(in.rt());
    const bool absolute = id >= 663; // cabs.cond of MIPS-3D
    FloatText out(in, mnemonic);
    if (absolute) {
        if (!out.Suffix(DefaultSet(in)))
            return out.Refuse();
        return in.Print(" $fcc%u,%s,%s", cc, fs, ft);
    }
    // Release 6 compares into a register (cmp.cond) instead.
    if (!out.Suffix(in.Release6() ? 0 : Single | Double | Paired))
        return out.Refuse();
    if (cc != 0)
        return in.Print(" $fcc%u,%s,%s", cc, fs, ft);
    return in.Print(" %s,%s", fs, ft);
}

CarbonDisassemblerIF::Status FormatMips32FpuMoveCond(std::uint32_t id, std::uint32_t word,
                                                     const char* mnemonic, std::uint64_t address,
                                                     std::string&, std::string& text,
                                                     std::uint64_t& nextAddress,
                                                     CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32FpuMoveCond, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    FloatText out(in, mnemonic);
    if (!out.Suffix(in.Release6() ? 0 : Single | Double | Paired))
        return out.Refuse();
    return in.Print(" %s,%s,$fcc%u", F(in.sa()), F(in.rd()), in.Bits(20, 18));
}

CarbonDisassemblerIF::Status FormatMips32FpuMultiplyAdd(std::uint32_t id, std::uint32_t word,
                                                        const char* mnemonic, std::uint64_t address,
                                                        std::string&, std::string& text,
                                                        std::uint64_t& nextAddress,
                                                        CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32FpuMultiplyAdd, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    const char* fd = F(in.sa());
    const char* fs = F(in.rd());
    const char* ft = F(in.rt());
    if (id == 144) // alnv.ps
        return in.Print("%s %s,%s,%s,%s", mnemonic, fd, fs, ft, G(in.rs()));
    return in.Print("%s %s,%s,%s,%s", mnemonic, fd, F(in.rs()), fs, ft);
}

} // namespace disasm
