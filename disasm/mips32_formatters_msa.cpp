// The MSA (SIMD) formats of the MIPS32/MIPS64 formats, one formatter per MSA instruction format.
// Operands are separated by ", "; the data format of most instructions is a suffix chosen by a
// field of the word.

#include "disasm/mips32_formatter_support.h"

namespace disasm {

namespace mips32_format {
namespace {

// The data-format suffix of a 2-bit df field.
const char* Df(unsigned index) {
    // The table order is the encoding itself: 0 is .b, 1 is .h, 2 is .w and 3 is .d, so reordering
    // it would change the suffix of each instruction that calls Df.
    static const char* const suffixes[] = {".b", ".h", ".w", ".d"};
    return index < 4 ? suffixes[index] : "";
}

// Bits takes the high bit first and includes both ends, so this is a five-bit number from 0 to 31.
// In some element formats the same bits name a general or control register, and the code there
// reads them directly.
unsigned Wd(const Instruction& in) {
    return in.Bits(10, 6);
}
// The first source vector. Loads, stores, fill and insert use these bits for a general register
// instead.
unsigned Ws(const Instruction& in) {
    return in.Bits(15, 11);
}
// The second source vector, and the register that the MSA branches test.
unsigned Wt(const Instruction& in) {
    return in.Bits(20, 16);
}

} // namespace
} // namespace mips32_format

// Prints the mnemonic as it was passed in, with no data-format suffix added, since the 8-bit
// immediate takes up bits 23..16 and no df field is read. The immediate is unsigned: a field of
// all ones prints as 0xff, not as -1.
CarbonDisassemblerIF::Status FormatMsaI8(std::uint32_t id, std::uint32_t word, const char* mnemonic,
                                         std::uint64_t address, std::string&, std::string& text,
                                         std::uint64_t& nextAddress,
                                         CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    // A refused id returns before an Instruction is built, so text and nextAddress have not been
    // handed to anything yet. The other formatters open with the same check.
    if (!Serves(FormatMsaI8, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    return in.Print("%s %s, %s, 0x%x", mnemonic, W(Wd(in)), W(Ws(in)), in.Bits(23, 16));
}

// The whole-register operations work on all the bits of a vector, so there is no element size to
// show and the mnemonic stands alone.
CarbonDisassemblerIF::Status FormatMsaVec(std::uint32_t id, std::uint32_t word,
                                          const char* mnemonic, std::uint64_t address, std::string&,
                                          std::string& text, std::uint64_t& nextAddress,
                                          CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMsaVec, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    return in.Print("%s %s, %s, %s", mnemonic, W(Wd(in)), W(Ws(in)), W(Wt(in)));
}

// The element size comes from the id and not from the word. This relies on the ids from 701 on
// running in groups of four in the order b, h, w, d; an id inserted among them would shift the
// scaling of those after it.
CarbonDisassemblerIF::Status FormatMsaMi10(std::uint32_t id, std::uint32_t word,
                                           const char* mnemonic, std::uint64_t address,
                                           std::string&, std::string& text,
                                           std::uint64_t& nextAddress,
                                           CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMsaMi10, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // ld.b .. ld.d and st.b .. st.d: the offset counts elements.
    const std::int32_t elementSize = 1 << ((id - 701) % 4);
    // The field is a signed ten-bit count from -512 to 511, and the text shows bytes. For id 704
    // the element size is 1 << 3 = 8, so a field of -2 prints as -16. The base is a general
    // register, hence G and not W.
    return in.Print("%s %s, %d(%s)", mnemonic, W(Wd(in)), in.SignedBits(25, 16) * elementSize,
                    G(in.Bits(15, 11)));
}

CarbonDisassemblerIF::Status FormatMsaI5(std::uint32_t id, std::uint32_t word, const char* mnemonic,
                                         std::uint64_t address, std::string&, std::string& text,
                                         std::uint64_t& nextAddress,
                                         CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMsaI5, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // Two bits, so all four suffixes can occur, and they sit in the same place for each id of this
    // format.
    const char* df = Df(in.Bits(22, 21));
    switch (id) {
    // ldi has no source vector. Its immediate reaches down over the bits that hold ws elsewhere,
    // which gives ten signed bits, -512 to 511.
    case 700: // ldi
        return in.Print("%s%s %s, %d", mnemonic, df, W(Wd(in)), in.SignedBits(20, 11));
    // These treat the five-bit immediate as signed, -16 to 15, and print it in decimal: a field of
    // 0x1f shows as -1.
    case 691: // maxi_s
    case 693: // mini_s
    case 695: // ceqi
    case 696: // clti_s
    case 698: // clei_s
        return in.Print("%s%s %s, %s, %d", mnemonic, df, W(Wd(in)), W(Ws(in)),
                        in.SignedBits(20, 16));
    // The same five bits taken as unsigned, so 0x1f stays 0x1f. A served id that is not named
    // above also lands here, so a new signed operation needs a case of its own.
    default: // addvi, subvi, maxi_u, mini_u, clti_u, clei_u
        return in.Print("%s%s %s, %s, 0x%x", mnemonic, df, W(Wd(in)), W(Ws(in)), in.Bits(20, 16));
    }
}

CarbonDisassemblerIF::Status FormatMsaBit(std::uint32_t id, std::uint32_t word,
                                          const char* mnemonic, std::uint64_t address, std::string&,
                                          std::string& text, std::uint64_t& nextAddress,
                                          CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMsaBit, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // The 7-bit df/m field: the leading bits give the format, the rest the bit number.
    const unsigned m = in.Bits(22, 16);
    // Neither variable has an initial value: each branch below sets both or returns, and a new
    // branch must do the same.
    const char* df;
    unsigned value;
    // The highest clear bit of m picks the format, so the tests have to run from the top down.
    // With m = 0x6b, bits 6 and 5 are set and bit 4 is clear, giving .h and bit number 0xb. With m
    // = 0x05 bit 5 is clear too, but bit 6 decides first and the result is .d with bit 5. Values
    // from 0x78 to 0x7f match no format.
    if ((m & 0x40) == 0)
        df = ".d", value = m & 0x3F;
    else if ((m & 0x20) == 0)
        df = ".w", value = m & 0x1F;
    else if ((m & 0x10) == 0)
        df = ".h", value = m & 0xF;
    else if ((m & 0x08) == 0)
        df = ".b", value = m & 7;
    else
        return NoInstruction;
    return in.Print("%s%s %s, %s, 0x%x", mnemonic, df, W(Wd(in)), W(Ws(in)), value);
}

CarbonDisassemblerIF::Status FormatMsa3R(std::uint32_t id, std::uint32_t word, const char* mnemonic,
                                         std::uint64_t address, std::string&, std::string& text,
                                         std::uint64_t& nextAddress,
                                         CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMsa3R, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // The index is kept beside its suffix because the widening operations below test it as a
    // number.
    const unsigned dfIndex = in.Bits(22, 21);
    const char* df = Df(dfIndex);
    switch (id) {
    // The third operand is an element index held in a general register, so it prints in brackets
    // through G.
    case 769: // sld
    case 770: // splat
        return in.Print("%s%s %s, %s[%s]", mnemonic, df, W(Wd(in)), W(Ws(in)), G(in.rt()));
    // The suffix names the result elements, which are twice as wide as the source elements. A .h
    // result is built from bytes, so a .b result would need sources of four bits.
    case 763: // dotp_s
    case 764: // dotp_u
    case 765: // dpadd_s
    case 766: // dpadd_u
    case 767: // dpsub_s
    case 768: // dpsub_u
    case 780: // hadd_s
    case 781: // hadd_u
    case 782: // hsub_s
    case 783: // hsub_u
        // These widen: there is no byte result.
        if (dfIndex == 0)
            return NoInstruction;
        break;
    default:
        break;
    }
    return in.Print("%s%s %s, %s, %s", mnemonic, df, W(Wd(in)), W(Ws(in)), W(Wt(in)));
}

CarbonDisassemblerIF::Status FormatMsaElm(std::uint32_t id, std::uint32_t word,
                                          const char* mnemonic, std::uint64_t address, std::string&,
                                          std::string& text, std::uint64_t& nextAddress,
                                          CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMsaElm, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // The 6-bit df/n field: the leading bits give the format, the rest the element index.
    const unsigned n = in.Bits(21, 16);
    // A null df marks a field that fits no format. The accepted values of n are 0x00 to 0x0f for
    // .b, 0x20 to 0x27 for .h, 0x30 to 0x33 for .w, and 0x38 and 0x39 for .d. For example, n =
    // 0x25 gives .h with index 5. The wider the element, the fewer index bits remain.
    const char* df = nullptr;
    unsigned index = 0;
    if ((n & 0x30) == 0)
        df = ".b", index = n & 0xF;
    else if ((n & 0x38) == 0x20)
        df = ".h", index = n & 7;
    else if ((n & 0x3C) == 0x30)
        df = ".w", index = n & 3;
    else if ((n & 0x3E) == 0x38)
        df = ".d", index = n & 1;

    if (df == nullptr) {
        // The control-register moves and move.v hide in the format that has no df.
        if (n == 0x3E) {
            // The mnemonic passed in belongs to sldi, splati or copy_s, so these cases print names
            // of their own. The two control moves mirror each other: ctcmsa has the control
            // register as destination in bits 10..6, cfcmsa has it as source in bits 15..11.
            switch (id) {
            case 784: // sldi
                return in.Print("ctcmsa %s, %s", MC(in.Bits(10, 6)), G(in.Bits(15, 11)));
            case 785: // splati
                return in.Print("cfcmsa %s, %s", G(in.Bits(10, 6)), MC(in.Bits(15, 11)));
            case 786: // copy_s
                return in.Print("move.v %s, %s", W(Wd(in)), W(Ws(in)));
            default:
                break;
            }
        }
        return NoInstruction;
    }
    // df is not null from here on, and df[1] is the letter after the dot.
    const bool doubleword = df[1] == 'd';
    switch (id) {
    case 784: // sldi
    case 785: // splati
        return in.Print("%s%s %s, %s[0x%x]", mnemonic, df, W(Wd(in)), W(Ws(in)), index);
    // The destination is a general register although it sits in the wd bits. A doubleword element
    // needs a 64-bit register, so .d exists in 64-bit mode alone.
    case 786: // copy_s
    case 787: // copy_u
        if (doubleword && !in.Mode64())
            return NoInstruction;
        return in.Print("%s%s %s, %s[0x%x]", mnemonic, df, G(in.Bits(10, 6)), W(Ws(in)), index);
    // The reverse of copy: the element is on the destination side and the general register is the
    // source, with the same 64-bit condition for .d.
    case 788: // insert
        if (doubleword && !in.Mode64())
            return NoInstruction;
        return in.Print("%s%s %s[0x%x], %s", mnemonic, df, W(Wd(in)), index, G(in.Bits(15, 11)));
    // insve takes element 0 of the source by definition, so that index is literal text and just
    // the destination index comes from the word.
    default: // insve
        return in.Print("%s%s %s[0x%x], %s[0]", mnemonic, df, W(Wd(in)), index, W(Ws(in)));
    }
}

CarbonDisassemblerIF::Status FormatMsa2R(std::uint32_t id, std::uint32_t word, const char* mnemonic,
                                         std::uint64_t address, std::string&, std::string& text,
                                         std::uint64_t& nextAddress,
                                         CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMsa2R, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // This format keeps df in bits 17..16, lower than the three-register format, because the bits
    // above belong to the opcode.
    const unsigned dfIndex = in.Bits(17, 16);
    // fill is the one operation here whose source is a general register; the flag selects both the
    // mode check and the register naming.
    const bool fill = id == 838;
    // fill.d reads a 64-bit general register.
    if (fill && dfIndex == 3 && !in.Mode64())
        return NoInstruction;
    // The same five bits are a vector or a general register number, and the choice is made when
    // printing.
    const unsigned source = in.Bits(15, 11);
    return in.Print("%s%s %s, %s", mnemonic, Df(dfIndex), W(Wd(in)), fill ? G(source) : W(source));
}

CarbonDisassemblerIF::Status FormatMsa2RF(std::uint32_t id, std::uint32_t word,
                                          const char* mnemonic, std::uint64_t address, std::string&,
                                          std::string& text, std::uint64_t& nextAddress,
                                          CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMsa2RF, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // Floating-point formats need one bit for the size: clear is single (.w), set is double (.d).
    return in.Print("%s%s %s, %s", mnemonic, in.Bit(16) ? ".d" : ".w", W(Wd(in)), W(Ws(in)));
}

CarbonDisassemblerIF::Status FormatMsa3RF(std::uint32_t id, std::uint32_t word,
                                          const char* mnemonic, std::uint64_t address, std::string&,
                                          std::string& text, std::uint64_t& nextAddress,
                                          CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMsa3RF, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // One size bit has two readings, chosen by id: set means .w for the operations listed below
    // and .d for the others. With the bit clear, mul_q prints .h while an ordinary floating-point
    // operation prints .w.
    const bool wide = in.Bit(21);
    const char* df;
    switch (id) {
    case 813: // fexdo
    case 814: // ftq
    case 822: // mul_q
    case 823: // madd_q
    case 824: // msub_q
    case 828: // mulr_q
    case 829: // maddr_q
    case 830: // msubr_q
        // Fixed-point and narrowing operations work on halfwords and words.
        df = wide ? ".w" : ".h";
        break;
    default:
        df = wide ? ".d" : ".w";
        break;
    }
    return in.Print("%s%s %s, %s, %s", mnemonic, df, W(Wd(in)), W(Ws(in)), W(Wt(in)));
}

CarbonDisassemblerIF::Status FormatMsaBranch(std::uint32_t id, std::uint32_t word,
                                             const char* mnemonic, std::uint64_t address,
                                             std::string&, std::string& text,
                                             std::uint64_t& nextAddress,
                                             CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMsaBranch, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // The tested vector is in the wt bits because the low 16 bits hold the branch offset. The
    // string from T16 is a temporary that lives until the end of this full expression, so its
    // c_str() is valid throughout the call to Print.
    return in.Print("%s %s, %s", mnemonic, W(Wt(in)), in.T16().c_str());
}

} // namespace disasm
