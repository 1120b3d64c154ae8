// The release 6 formats of the MIPS32/MIPS64 formats: the new register operations, the
// re-encoded loads and stores, the PC-relative group and the compact branches with the
// instruction families that share their encodings. Operands are separated by ", ".

#include "disasm/mips32_formatter_support.h"

namespace disasm {

CarbonDisassemblerIF::Status FormatMips32R6Align(std::uint32_t id, std::uint32_t word,
                                                 const char* mnemonic, std::uint64_t address,
                                                 std::string&, std::string& text,
                                                 std::uint64_t& nextAddress,
                                                 CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32R6Align, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    switch (id) {
    // The byte position within a word needs two bits, 0 to 3; dalign below has a third bit for
    // positions 0 to 7 in a doubleword.
    case 868: // align
        return in.Print("%s %s, %s, %s, %u", mnemonic, G(in.rd()), G(in.rs()), G(in.rt()),
                        in.Bits(7, 6));
    case 869: // dalign
        return in.Print("%s %s, %s, %s, %u", mnemonic, G(in.rd()), G(in.rs()), G(in.rt()),
                        in.Bits(8, 6));
    // The bit swaps have one source, in rt; rs is not printed.
    default: // bitswap, dbitswap
        return in.Print("%s %s, %s", mnemonic, G(in.rd()), G(in.rt()));
    }
}

CarbonDisassemblerIF::Status FormatMips32R6LoadStore(std::uint32_t id, std::uint32_t word,
                                                     const char* mnemonic, std::uint64_t address,
                                                     std::string&, std::string& text,
                                                     std::uint64_t& nextAddress,
                                                     CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32R6LoadStore, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // Release 6 shortens these offsets to nine signed bits, -256 to 255, counted in bytes without
    // scaling. A field of 0x1f8 prints as -8.
    const std::int32_t offset = in.SignedBits(15, 7);
    // For these two ids rt is an operation or hint number and not a register, so it prints in
    // hexadecimal. They return before the test of bit 6, which has a meaning for the linked loads
    // and conditional stores alone.
    if (id == 872 || id == 875) // cache, pref
        return in.Print("%s 0x%x, %d(%s)", mnemonic, in.rt(), offset, G(in.rs()));
    // ll, sc, lld, scd; bit 6 selects the paired forms llwp, scwp, lldp and scdp.
    if (!in.Bit(6))
        return in.Print("%s %s, %d(%s)", mnemonic, G(in.rt()), offset, G(in.rs()));
    // The paired forms have no offset. Their second data register takes the upper five bits of the
    // offset field, and the four bits left over must be zero.
    if (in.Bits(10, 7) != 0)
        return Failed;
    // The paired name is built from the single one: the doubleword mnemonics already end in d and
    // need just a p, as in lld to lldp, while the word forms add wp, as in ll to llwp. Both format
    // strings take the same arguments.
    const bool doubleword = id == 874 || id == 877;
    return in.Print(doubleword ? "%sp %s, %s, (%s)" : "%swp %s, %s, (%s)", mnemonic, G(in.rt()),
                    G(in.rd()), G(in.rs()));
}

CarbonDisassemblerIF::Status FormatMips32R6PcRelative(std::uint32_t id, std::uint32_t word,
                                                      const char* mnemonic, std::uint64_t address,
                                                      std::string&, std::string& text,
                                                      std::uint64_t& nextAddress,
                                                      CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32R6PcRelative, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    // The PC-relative loads and address operations have their destination in rs, while aui, daui
    // and the coprocessor 2 transfers use rt as the first operand.
    const unsigned rs = in.rs(), rt = in.rt();
    switch (id) {
    case 880: // lapc
    case 881: // lwpc
    case 882: // lwupc
        // The 19-bit signed field counts words from this instruction. The cast to unsigned comes
        // before the multiplication, so a negative offset wraps modulo 2^64 and the sum still
        // comes out right: at address 0x1000 a field of -2 gives 0xff8.
        return in.Print(
            "%s %s, %s", mnemonic, G(rs),
            in.AddressText(address + static_cast<std::uint64_t>(in.SignedBits(18, 0)) * 4).c_str());
    case 883: // ldpc: doublewords from the aligned address
        // The low three address bits are cleared before the offset is added. At address 0x1004 a
        // field of 1 gives 0x1000 + 8 = 0x1008, not 0x100c.
        return in.Print("%s %s, %s", mnemonic, G(rs),
                        in.AddressText((address & ~std::uint64_t{7}) +
                                       static_cast<std::uint64_t>(in.SignedBits(17, 0)) * 8)
                            .c_str());
    // The immediate is an upper half, so the field is printed as it stands and no target address
    // is worked out.
    case 884: // auipc
    case 885: // aluipc
        return in.Print("%s %s, 0x%x", mnemonic, G(rs), in.u16());
    case 931: // aui
        // Release 6 treats lui as aui with the zero register as source, so the familiar name is
        // printed. daui below has no such short form.
        if (rs == 0)
            return in.Print("lui %s, 0x%x", G(rt), in.u16());
        return in.Print("%s %s, %s, 0x%x", mnemonic, G(rt), G(rs), in.u16());
    case 932: // daui
        return in.Print("%s %s, %s, 0x%x", mnemonic, G(rt), G(rs), in.u16());
    // One register is both source and destination, so rs is printed twice.
    case 933: // dahi
    case 934: // dati
        return in.Print("%s %s, %s, 0x%x", mnemonic, G(rs), G(rs), in.u16());
    // The offset shrinks to eleven signed bits, -1024 to 1023, and the base moves to bits 15..11.
    // rt is a coprocessor 2 register, shown by plain number.
    case 925: // lwc2
    case 926: // swc2
    case 927: // ldc2
    case 928: // sdc2
        return in.Print("%s $%u, %d(%s)", mnemonic, rt, in.SignedBits(10, 0), G(in.Bits(15, 11)));
    default: // sigrie
        if (rs != 0)
            return Failed;
        return in.Print("%s 0x%x", mnemonic, in.u16());
    }
}

CarbonDisassemblerIF::Status FormatMips32R6Register(std::uint32_t id, std::uint32_t word,
                                                    const char* mnemonic, std::uint64_t address,
                                                    std::string&, std::string& text,
                                                    std::uint64_t& nextAddress,
                                                    CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32R6Register, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    const unsigned rs = in.rs(), rt = in.rt(), rd = in.rd();
    // The common order of operands: destination rd, then rs, then rt.
    auto three = [&]() { return in.Print("%s %s, %s, %s", mnemonic, G(rd), G(rs), G(rt)); };
    // Floating-point operations: .s or .d by bit 21.
    const char* fmt = in.Bit(21) ? ".d" : ".s";
    switch (id) {
    // The word stores the shift amount less one, so fields 0 to 3 print as 0x1 to 0x4. dlsa is
    // also refused outside 64-bit mode.
    case 886: // lsa
    case 887: // dlsa
        if (in.Bits(10, 8) != 0 || (id == 887 && !in.Mode64()))
            return NoInstruction;
        return in.Print("%s %s, %s, %s, 0x%x", mnemonic, G(rd), G(rs), G(rt), in.Bits(7, 6) + 1);
    case 888: // sdbbp
        // A code of zero is left out, and the bare mnemonic is printed.
        if (in.Bits(25, 6) != 0)
            return in.Print("%s 0x%x", mnemonic, in.Bits(25, 6));
        return in.Done(mnemonic);
    case 889: // clz
    case 890: // clo
    case 891: // dclz
    case 892: // dclo
        if (in.sa() == 0) {
            // With sa 0 these are the accumulator moves that release 6 keeps for DSP.
            if (!in.DspPresent())
                return NoInstruction;
            // The mnemonic passed in is that of a count instruction, so funct has to tell the
            // moves apart. Moves from an accumulator have its number in rs and write rd; moves to
            // one have it in rd and read rs.
            switch (in.funct()) {
            case 0x10:
                return in.Print("%s %s, $ac%u", "mfhi", G(rd), rs);
            case 0x11:
                return in.Print("%s %s, $ac%u", "mthi", G(rs), rd);
            case 0x12:
                return in.Print("%s %s, $ac%u", "mflo", G(rd), rs);
            default:
                return in.Print("%s %s, $ac%u", "mtlo", G(rs), rd);
            }
        }
        return in.Print("%s %s, %s", mnemonic, G(rd), G(rs));
    case 893: // div
    case 894: // mod
    case 895: // divu
    case 896: // modu
    case 897: // dmul
    case 898: // dmuh
    case 899: // dmulu
    case 900: // dmuhu
    case 901: // mul
    case 902: // muh
    case 903: // mulu
    case 904: // muhu
    case 905: // ddiv
    case 906: // dmod
    case 907: // ddivu
    case 908: // dmodu
        // Just the top three bits of sa must be zero. The lower two are part of the encoding and
        // separate quotient from remainder and low product from high: div has sa 2 and mod has sa
        // 3.
        if (in.Bits(10, 8) != 0)
            return NoInstruction;
        return three();
    case 909: // seleqz
    case 910: // selnez
        // Here no bit of sa is spare for a variant, so the whole field must be zero.
        if (in.sa() != 0)
            return NoInstruction;
        return three();
    // In the floating-point encodings the destination is in the sa bits, the first source in rd
    // and the second in rt. These two have a single source.
    case 916: // rint
    case 917: // class
        return in.Print("%s%s %s, %s", mnemonic, fmt, F(in.sa()), F(rd));
    // The seleqz and selnez meant here are the floating-point ones; the general-register pair has
    // ids 909 and 910 above.
    default: // cmp.cond, maddf, msubf, min, max, mina, maxa, sel, seleqz, selnez
        return in.Print("%s%s %s, %s, %s", mnemonic, fmt, F(in.sa()), F(rd), F(rt));
    }
}

CarbonDisassemblerIF::Status
FormatMips32R6CompactBranch(std::uint32_t id, std::uint32_t word, const char* mnemonic,
                            std::uint64_t address, std::string&, std::string& text,
                            std::uint64_t& nextAddress, CarbonDisassemblerModelIF& model) {
    using namespace mips32_format;
    if (!Serves(FormatMips32R6CompactBranch, id))
        return Failed;
    Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    const unsigned rs = in.rs(), rt = in.rt();
    // The register is a parameter because the one operand that remains is rt in some forms and rs
    // in others.
    auto two = [&](const char* name, unsigned r) {
        return in.Print("%s %s, %s", name, G(r), in.T16().c_str());
    };
    auto three = [&](const char* name) {
        return in.Print("%s %s, %s, %s", name, G(rs), G(rt), in.T16().c_str());
    };
    switch (id) {
    case 911: // bc1eqz
    case 912: // bc1nez
        return in.Print("%s %s, %s", mnemonic, F(rt), in.T16().c_str());
    case 929: // bc2nez
    case 930: // bc2eqz
        return in.Print("%s $%u, %s", mnemonic, rt, in.T16().c_str());
    // The order of the two register numbers is part of the encoding. For id 935, rs = 5 and rt = 3
    // is bovc, rs = 3 and rt = 5 is beqc, and rs = 0 and rt = 5 is beqzalc. The comparison comes
    // first so that both fields zero gives bovc.
    case 935: // bovc, beqc, beqzalc
    case 936: // bnvc, bnec, bnezalc
        if (rs >= rt)
            return three(mnemonic);
        if (rs != 0)
            return three(id == 935 ? "beqc" : "bnec");
        return two(id == 935 ? "beqzalc" : "bnezalc", rt);
    // With rt zero ruled out first, rs == rt below means two equal registers other than zero. For
    // id 937, rs = 0 and rt = 4 is blezc, both 4 is bgezc, and two different nonzero registers are
    // bgec.
    case 937: // bgec, blezc, bgezc
    case 938: // bltc, bgtzc, bltzc
        if (rt == 0)
            return NoInstruction;
        if (rs == 0)
            return two(id == 937 ? "blezc" : "bgtzc", rt);
        if (rs == rt)
            return two(id == 937 ? "bgezc" : "bltzc", rs);
        return three(mnemonic);
    // The same field tests as the group above, except that rt zero is a valid instruction: the
    // older branch, which tests rs.
    case 939: // bgeuc, blezalc, bgezalc, and blez of the old encoding
    case 940: // bltuc, bgtzalc, bltzalc, and bgtz of the old encoding
        if (rt == 0)
            return two(id == 939 ? "blez" : "bgtz", rs);
        if (rs == 0)
            return two(id == 939 ? "blezalc" : "bgtzalc", rt);
        if (rs == rt)
            return two(id == 939 ? "bgezalc" : "bltzalc", rs);
        return three(mnemonic);
    // A nonzero rs is the register to compare, with a 21-bit branch offset. With rs zero the upper
    // offset bits hold rt, the jump register, and the low 16 bits are a signed byte offset,
    // printed unscaled. An offset of zero shortens jic to jrc.
    case 941: // beqzc, jic, jrc
        if (rs != 0)
            return in.Print("%s %s, %s", mnemonic, G(rs), in.T21().c_str());
        if (in.u16() != 0)
            return in.Print("jic %s, %d", G(rt), in.s16());
        return in.Print("jrc %s", G(rt));
    // The same split as for beqzc, but the linking jump keeps its name and prints its offset even
    // when that is zero.
    default: // bnezc, jialc
        if (rs != 0)
            return in.Print("%s %s, %s", mnemonic, G(rs), in.T21().c_str());
        return in.Print("jialc %s, %d", G(rt), in.s16());
    }
}

} // namespace disasm
