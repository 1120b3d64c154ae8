/*
 * Pins down the exact text of the ELF printers with hand-made values and records, so no program
 * files or outside tools are needed. Single values are tried first, including ones without a name,
 * then whole headers, sections, symbols, segments and ABI flags. Most tests fill a record in host
 * order, stream what Show returns through Text and compare the result with a literal. For the
 * other byte order, BigEndian turns the bytes of the listed fields and the expected text stays the
 * same or is spelled out anew. Blanks count throughout, because the printers pad their columns.
 */
#include "objfile/elf/elf_printers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

namespace {

using namespace ELFDefinitions;

// Uses a fresh stream with default formatting, so the result depends on the printable alone.
std::string Text(const ELFPrintable& printable) {
    std::ostringstream out;
    out << printable;
    return out.str();
}

TEST(ELFEnumerationPrinters, NameEveryValueAsTheDumpsShowIt) {
    // Pairs a printable with its whole text. Leading and trailing blanks belong to it: " SHN_5
    // " is a padded column.
    struct Case {
        ELFPrintable printable;
        const char* text;
    };
    // Values without a name have a fallback, decimal in some families (EV?16777216) and hex in
    // others (EM_00b7). The top four bits of section flags are read as one code: 0x30000000 is
    // SHF_WL16, not the names of 0x10000000 and 0x20000000 together. The bool permits DSP names,
    // but the other flags matter too: with true, 0x10000000 reads SHF_VANTLE beside 0x6 and
    // SHF_DSPD0RAMA beside 0x3. Segment flags between the named bits and the top four print
    // nothing, so 0x0ffffff8 gives an empty text.
    const Case cases[] = {
        {ShowELFClass(0), "ELFCLASSNONE"},
        {ShowELFClass(2), "ELFCLASS64"},
        {ShowELFClass(9), "ELFCLASS?9"},
        {ShowDataEncoding(1), "ELFDATA2LSB"},
        {ShowDataEncoding(2), "ELFDATA2MSB"},
        {ShowDataEncoding(3), "ELFDATA?3"},
        {ShowVersion(0), "EV_NONE"},
        {ShowVersion(1), "EV_CURRENT"},
        {ShowVersion(16777216), "EV?16777216"},
        {ShowFileType(2), "ET_EXEC"},
        {ShowFileType(4), "ET_CORE"},
        {ShowFileType(0xff00), " ET_PROC_ff00"},
        {ShowFileType(0xffff), " ET_PROC_ffff"},
        {ShowFileType(5), "ET?5"},
        {ShowMachine(8), "EM_MIPS"},
        {ShowMachine(10), "EM_MIPS_RS3_LE"},
        {ShowMachine(62), "EM_X86_64"},
        {ShowMachine(249), "EM_NANOMIPS"},
        {ShowMachine(19796), "EM_ZOMP_KORVA"},
        {ShowMachine(52447), "EM_JOV3"},
        {ShowMachine(183), "EM_00b7"},
        {ShowMachine(6), "EM_0006"},
        {ShowMachine(0xbeef), "EM_beef"},
        {ShowSegmentType(0), "PT_NULL"},
        {ShowSegmentType(6), "PT_PHDR"},
        {ShowSegmentType(7), "PT_00000007"},
        {ShowSegmentType(0x6474e550), "PT_GNU_EH_FRAME"},
        {ShowSegmentType(0x6474e551), "PT_OS_6474e551"},
        {ShowSegmentType(0x70000000), "PT_MIPS_REGINFO"},
        {ShowSegmentType(0x70000003), "PT_MIPS_ABIFLAGS"},
        {ShowSegmentType(0x70000004), "PT_PROC_70000004"},
        {ShowSegmentType(0x80000000), "PT_80000000"},
        {ShowSegmentFlags(0x80000005), " PF_X PF_R PF?80000000"},
        {ShowSegmentFlags(0x7), " PF_X PF_W PF_R"},
        {ShowSegmentFlags(0x0ffffff8), ""},
        {ShowSectionType(1), "SHT_PROGBITS"},
        {ShowSectionType(12), "SHT_RELO_ST40"},
        {ShowSectionType(14), "SHT_0000000e"},
        {ShowSectionType(0x7000001e), "SHT_PROC_MIPS_DWARF"},
        {ShowSectionType(0x7000002a), "SHT_PROC_7000002a"},
        {ShowSectionType(0x6ffffff5), "SHT_6ffffff5"},
        {ShowSectionFlags(0x10000006, false), " SHF_ALLOC SHF_EXECINSTR SHF_VANTLE"},
        {ShowSectionFlags(0x10000006, true), " SHF_ALLOC SHF_EXECINSTR SHF_VANTLE"},
        {ShowSectionFlags(0x10000003, true), " SHF_WRITE SHF_ALLOC SHF_DSPD0RAMA"},
        {ShowSectionFlags(0x30000000, false), " SHF_WL16"},
        {ShowSectionFlags(0x20000000, true), " SHF_DSPD0RAMB"},
        {ShowSectionFlags(0x40000000, false), " SHF_WL96"},
        {ShowSectionFlags(0xc0000000, true), " SHF_DSPD1RAMA"},
        {ShowSectionFlags(0x80000000, false), " SHF_PROC_0x8"},
        {ShowSectionFlags(0x80000000, true), " SHF_DSPD1RAMB"},
        {ShowSectionFlags(0x100, false), " SHF?00000100"},
        {ShowSectionFlags(0x20000032, false), " SHF_ALLOC SHF_WL24 SHF?00000030"},
        {ShowSectionIndex(0), " SHN_UNDEF "},
        {ShowSectionIndex(5), " SHN_5     "},
        {ShowSectionIndex(123), " SHN_123   "},
        {ShowSectionIndex(65279), " SHN_65279 "},
        {ShowSectionIndex(0xff03), " SHN_3 "},
        {ShowSectionIndex(0xff20), " SHN_BAD   "},
        {ShowSectionIndex(0xfff1), " SHN_ABS   "},
        {ShowSectionIndex(0xfff2), " SHN_COMMON"},
        {ShowSectionIndex(0xfff3), " SHN?fff3  "},
        {ShowSymbolBinding(0), " STB_LOCAL "},
        {ShowSymbolBinding(1), " STB_GLOBAL"},
        {ShowSymbolBinding(2), " STB_WEAK  "},
        {ShowSymbolBinding(10), " STB?10"},
        {ShowSymbolBinding(13), " STB_PROC_13"},
        {ShowSymbolType(0), " STT_NOTYPE "},
        {ShowSymbolType(2), " STT_FUNC   "},
        {ShowSymbolType(3), " STT_SECTION"},
        {ShowSymbolType(4), " STT_FILE   "},
        {ShowSymbolType(6), " STT?6"},
        {ShowSymbolType(15), " STT_PROC_15"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.printable), c.text);
    }
}

TEST(ELFEnumerationPrinters, LeaveTheStreamsFormatAsTheyFoundIt) {
    std::ostringstream out;
    // Settings that would show if a printer took them over: capital hex digits, numbers in base 16
    // and '#' as padding.
    out << std::uppercase << std::hex << std::setfill('#');
    const std::ios_base::fmtflags flags = out.flags();
    PrintFileType(out, 0xff01);
    PrintMachine(out, 0xab);
    PrintSectionIndex(out, 0xfff9);
    PrintSymbolType(out, 7);
    // Lower-case digits, zeros in EM_00ab and blanks after SHN?fff9 show that the printers choose
    // their own format. The four texts run together because they share one stream.
    EXPECT_EQ(out.str(), " ET_PROC_ff01EM_00ab SHN?fff9   STT?7");
    // Flags and fill are checked separately, since flags() does not cover the fill character.
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.fill(), '#');
}

// The bytes of a record laid out in big-endian order, as a file of that order holds it.
template <typename Record>
Record BigEndian(Record record, std::initializer_list<std::pair<std::size_t, std::size_t>> fields) {
    // Fields are given as pairs of offset and size, and the bytes of each are reversed in place.
    // Starting from a little-endian host, a 2-byte 2 stored as 02 00 becomes 00 02. Bytes not
    // listed keep their place, which suits single-byte fields; listing a field twice would undo
    // its reversal.
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (const auto& field : fields) {
        std::reverse(bytes + field.first, bytes + field.first + field.second);
    }
    return record;
}

// A filled-in header in host order. Its values and mips32_header_text must change together:
// e_phoff 52 appears there as 0x00000034, e_ehsize 52 as plain decimal.
Elf32_EHdr MipsExecutable32() {
    Elf32_EHdr header{};
    // The nine bytes not given are zero, so copying all 16 leaves the rest of e_ident cleared.
    const unsigned char ident[16] = {0x7f, 'E', 'L', 'F', ELFCLASS32, ELFDATA2LSB, 1};
    std::memcpy(header.e_ident, ident, sizeof ident);
    header.e_type = ET_EXEC;
    header.e_machine = EM_MIPS;
    header.e_version = EV_CURRENT;
    header.e_entry = 0x80001000;
    header.e_phoff = 52;
    header.e_shoff = 0x1234;
    header.e_flags = 0x70001005;
    header.e_ehsize = 52;
    header.e_phentsize = 32;
    header.e_phnum = 3;
    header.e_shentsize = 40;
    header.e_shnum = 17;
    header.e_shstrndx = 16;
    return header;
}

// A format for WithEncoding, with one %s for the encoding name. Any other percent sign added here
// would be taken as a conversion.
const char* const mips32_header_text = "Elf32_EHdr(34)\n"
                                       "e_ident[EI_MAG0:EI_MAG3] = [7f, E, L, F]\n"
                                       "e_ident[EI_CLASS] = ELFCLASS32\n"
                                       "e_ident[EI_DATA] = %s\n"
                                       "e_ident[EI_VERSION] = EV_CURRENT\n"
                                       "e_type = ET_EXEC\n"
                                       "e_machine = EM_MIPS\n"
                                       "e_version = EV_CURRENT\n"
                                       "e_entry = 0x80001000\n"
                                       "e_phoff = 0x00000034\n"
                                       "e_shoff = 0x00001234\n"
                                       "e_flags = 0x70001005\n"
                                       "e_ehsize = 52\n"
                                       "e_phentsize = 32\n"
                                       "e_phnum = 3\n"
                                       "e_shentsize = 40\n"
                                       "e_shnum = 17\n"
                                       "e_shstrndx = 16\n";

std::string WithEncoding(const char* format, const char* encoding) {
    char text[1024];
    // snprintf cuts text that does not fit in the buffer, so a much longer format would need a
    // larger one. The return copies the array into a string before it goes away.
    std::snprintf(text, sizeof text, format, encoding);
    return text;
}

// Covers offsets 16 to 51, all that follows the 16 identification bytes, which have no byte order.
// The header is taken by value, so the caller's copy keeps its order.
Elf32_EHdr Reversed(Elf32_EHdr header) {
    return BigEndian(header, {{16, 2},
                              {18, 2},
                              {20, 4},
                              {24, 4},
                              {28, 4},
                              {32, 4},
                              {36, 4},
                              {40, 2},
                              {42, 2},
                              {44, 2},
                              {46, 2},
                              {48, 2},
                              {50, 2}});
}

TEST(ELFHeaderPrinters, ReadTheHeaderInEitherByteOrder) {
    const Elf32_EHdr little = MipsExecutable32();
    EXPECT_EQ(Text(Show(little)), WithEncoding(mips32_header_text, "ELFDATA2LSB"));

    Elf32_EHdr big = Reversed(little);
    // A single byte, so it can be set after the reversal. It has to be: Reversed leaves the
    // encoding at little-endian, which would contradict the turned fields.
    big.e_ident[EI_DATA] = ELFDATA2MSB;
    EXPECT_EQ(Text(Show(big)), WithEncoding(mips32_header_text, "ELFDATA2MSB"));

    // Without a data encoding the version field decides.
    big.e_ident[EI_DATA] = ELFDATANONE;
    // The version bytes are 00 00 00 01, which is 1 in big-endian order but 16777216 in
    // little-endian.
    EXPECT_EQ(Text(Show(big)), WithEncoding(mips32_header_text, "ELFDATANONE"));
}

TEST(ELFHeaderPrinters, AHeaderWithABadVersionKeepsTheOrderItsEncodingNames) {
    // The detail of an "invalid ELF version" report: the other fields still read right.
    Elf32_EHdr little = MipsExecutable32();
    little.e_version = 5;
    std::string expected = WithEncoding(mips32_header_text, "ELFDATA2LSB");
    // Replaces the 22 characters of the line for e_version. The search text starts with the field
    // name, so it cannot hit the EI_VERSION line, which also ends in EV_CURRENT.
    expected.replace(expected.find("e_version = EV_CURRENT"), 22, "e_version = EV?5");
    EXPECT_EQ(Text(Show(little)), expected);

    // Here a 5 in the version says nothing about the order, so the encoding byte has to decide.
    // The expected text keeps its "EV?5" from above and changes just in the encoding name.
    Elf32_EHdr big = Reversed(little);
    big.e_ident[EI_DATA] = ELFDATA2MSB;
    expected.replace(expected.find("ELFDATA2LSB"), 11, "ELFDATA2MSB");
    EXPECT_EQ(Text(Show(big)), expected);
}

TEST(ELFHeaderPrinters, TheCommonPartIsIndented) {
    Elf_EHdr_common common{};
    const Elf32_EHdr full = MipsExecutable32();
    // The common part is the start of the full header: 16 + 2 + 2 + 4 = 24 bytes, printed as 18 in
    // hex.
    std::memcpy(&common, &full, sizeof common);
    EXPECT_EQ(Text(Show(common)), "Elf_EHdr_common(18)\n"
                                  "\te_ident[EI_MAG0:EI_MAG3] = [7f, E, L, F]\n"
                                  "\te_ident[EI_CLASS] = ELFCLASS32\n"
                                  "\te_ident[EI_DATA] = ELFDATA2LSB\n"
                                  "\te_ident[EI_VERSION] = EV_CURRENT\n"
                                  "\te_type = ET_EXEC\n"
                                  "\te_machine = EM_MIPS\n"
                                  "\te_version = EV_CURRENT\n");
}

TEST(ELFHeaderPrinters, The64BitHeaderWidensTheAddresses) {
    Elf64_EHdr header{};
    const unsigned char ident[16] = {0x7f, 'E', 'L', 'F', ELFCLASS64, ELFDATA2LSB, 1};
    std::memcpy(header.e_ident, ident, sizeof ident);
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_entry = 0xffffffff80001000ULL;
    header.e_phoff = 64;
    // Needs more than 32 bits, so a narrowed read would lose the leading 1.
    header.e_shoff = 0x123456789ULL;
    header.e_flags = 7;
    header.e_ehsize = 64;
    const std::string text = Text(Show(header));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Elf64_EHdr(40)");
    // The newlines at both ends tie the match to whole, neighbouring lines.
    EXPECT_NE(text.find("\ne_type = ET_DYN\ne_machine = EM_X86_64\n"), std::string::npos);
    // e_flags stays at eight digits while the addresses and offsets grow to sixteen.
    EXPECT_NE(text.find("\ne_entry = 0xffffffff80001000\ne_phoff = 0x0000000000000040\n"
                        "e_shoff = 0x0000000123456789\ne_flags = 0x00000007\ne_ehsize = 64\n"),
              std::string::npos)
        << text;
}

// A section-name table: "", ".text", then a name that the table's end cuts.
const char names[] = "\0.text\0.unterminated";
// Leaves out the terminator that the compiler adds, so the last name has no zero byte inside the
// table: 1 + 5 + 1 + 13 = 20 bytes.
const std::size_t names_size = sizeof names - 1;

// Tries name offsets inside, at the end of and far beyond the 20-byte table. A name may start in
// the middle of another: offset 14 skips ".unterm" and gives "inated". A name without a terminator
// has to end at the table's size.
TEST(ELFSectionPrinter, ReadsNamesOnlyInsideTheTable) {
    Elf32_SHdr section{};
    section.sh_type = SHT_PROGBITS;
    section.sh_flags = SHF_ALLOC | SHF_EXECINSTR;
    section.sh_addr = 0x80001000;
    section.sh_offset = 0x1000;
    section.sh_size = 0x20;
    section.sh_link = 3;
    section.sh_info = 12345;
    // Padding worked out from the column widths: SHT_PROGBITS fills 12 of 18 characters, and the
    // two flags with their leading blanks fill 10 + 14 = 24 of 35.
    const std::string columns = std::string(18 - 12, ' ') + " SHF_ALLOC SHF_EXECINSTR" +
                                std::string(35 - 24, ' ') +
                                " 80001000 00001000 00000020    3 12345";
    struct Case {
        std::uint32_t name;
        const char* shown;
    };
    const Case cases[] = {
        {1, ".text"},
        {7, ".unterminated"},
        {14, "inated"},
        // At and past the end of the table: nothing.
        {20, ""},
        {0x7fffffff, ""},
    };
    for (const Case& c : cases) {
        // Just the name offset changes between cases, so the columns after it have to stay where
        // they are.
        section.sh_name = c.name;
        EXPECT_EQ(Text(Show(section, names, names_size, false, false)),
                  "Elf32_SHdr " + std::string(c.shown) +
                      std::string(40 - std::strlen(c.shown), ' ') + "SHT_PROGBITS" + columns)
            << c.name;
    }
    // Without a table the offset stands in for the name and the columns shift left.
    section.sh_name = 0xabc;
    EXPECT_EQ(Text(Show(section, nullptr, 0, false, false)),
              "Elf32_SHdr 00000abcSHT_PROGBITS" + columns);
}

TEST(ELFSectionPrinter, OnlyThe32BitFormNamesDspFlags) {
    Elf32_SHdr narrow{};
    narrow.sh_flags = 0x40000000;
    Elf64_SHdr wide{};
    // The low half equals the flags of the 32-bit section, and bit 32 is set as well. The last
    // check below shows that this upper bit is not reported as an unknown flag.
    wide.sh_flags = 0x0000000140000000ULL;
    const std::string narrow_text = Text(Show(narrow, names, names_size, false, true));
    const std::string wide_text = Text(Show(wide, names, names_size, false, true));
    // The blank after the name makes sure that the whole name is matched and not the start of a
    // longer one.
    EXPECT_NE(narrow_text.find(" SHF_DSPD1RAMA "), std::string::npos) << narrow_text;
    EXPECT_NE(wide_text.find(" SHF_WL96 "), std::string::npos) << wide_text;
    EXPECT_EQ(wide_text.find("SHF?"), std::string::npos) << wide_text;
}

TEST(ELFSymbolPrinter, EscapesTheName) {
    // The \xe9 has to stay last in the literal: a hex escape takes in all hex digits that follow
    // it.
    const char table[] = "\0tab\there \"quoted\" caf\xe9";
    Elf32_Sym symbol{};
    symbol.st_name = 1;
    symbol.st_value = 0x80001000;
    symbol.st_size = 0x40;
    // The binding is in the upper four bits and the type in the lower: (1 << 4) | 2 = 0x12.
    symbol.st_info = (STB_GLOBAL << 4) | STT_FUNC;
    // The column for st_other shows the raw byte in hex, here 80.
    symbol.st_other = 0x80;
    symbol.st_shndx = 5;
    EXPECT_EQ(Text(Show(symbol, table, sizeof table, false)),
              "  STB_GLOBAL   STT_FUNC    80 80001000 00000040  SHN_5      00000001 "
              "\"tab\\there \\\"quoted\\\" caf\\xe9\"");

    // A big-endian symbol of the 64-bit form, whose name lies outside the table.
    Elf64_Sym wide{};
    wide.st_name = 0x100;
    wide.st_value = 0x1122334455667788ULL;
    wide.st_size = 8;
    wide.st_info = (STB_WEAK << 4) | STT_OBJECT;
    wide.st_shndx = SHN_COMMON;
    // st_info and st_other, at offsets 4 and 5, are single bytes and so are not listed.
    wide = BigEndian(wide, {{0, 4}, {6, 2}, {8, 8}, {16, 8}});
    // Offset 0x100 is past the 24-byte table, so the name is empty, yet the offset column still
    // shows it.
    EXPECT_EQ(Text(Show(wide, table, sizeof table, true)),
              "  STB_WEAK     STT_OBJECT  00 1122334455667788 0000000000000008  SHN_COMMON "
              "00000100 \"\"");
}

TEST(ELFSegmentPrinter, PadsTheTypeAndListsTheFlags) {
    Elf32_PHdr segment{};
    segment.p_type = PT_LOAD;
    segment.p_offset = 0x1000;
    segment.p_vaddr = 0x80001000;
    segment.p_paddr = 0x00001000;
    segment.p_filesz = 0x200;
    segment.p_memsz = 0x300;
    // The order in which the flags are combined has no effect: the text runs from the lowest bit
    // up, PF_X before PF_R.
    segment.p_flags = PF_R | PF_X;
    EXPECT_EQ(Text(Show(segment, false)),
              "Elf32_PHdr PT_LOAD            vaddr=0x80001000 paddr=0x00001000 ofs=0x00001000 "
              "msz=0x00000300 fsz=0x00000200 flags = PF_X PF_R");
}

TEST(ELFABIFlagsPrinter, NamesTheIsaAndTheExtensions) {
    Elf_ABIFlags_v0 flags{};
    flags.isa_level = 32;
    flags.isa_rev = 2;
    // Two separate bits, 0x1 for ASE_DSP and 0x40 for ASE_MT; the bits between them must print
    // nothing.
    flags.ases = 0x1 | 0x40;
    EXPECT_EQ(Text(Show(flags, false)), "ABIFlags v0 mips32r2 ASE_DSP ASE_MT");

    // Every named bit in order; none above 0x1000; no revision 0.
    flags.isa_level = 64;
    flags.isa_rev = 0;
    flags.ases = 0xffffffff;
    // Reads as 1 once its two bytes are swapped, which the true below asks for. The all-ones
    // extension mask is the same in either order, and the ISA level and revision are single bytes.
    flags.version = 0x0100;
    EXPECT_EQ(Text(Show(flags, true)),
              "ABIFlags v1 mips64 ASE_DSP ASE_DSPR2 ASE_EVA ASE_MCU ASE_MDMX ASE_MIPS3D ASE_MT "
              "ASE_SNARTMIPS ASE_VIRT ASE_MSA ASE_MIPS16 ASE_MICRMIPS ASE_XPA");
}

} // namespace
