// The printers on real programs of both byte orders and both widths, field by field against
// what readelf reads from the same files.

#include "objfile/elf/elf_printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

namespace {

using namespace ELFDefinitions;

#ifdef XQ_ELF_PRINTER_SAMPLES

// The argument's type picks the width, so Sample::Field can serve the two, four and eight byte
// fields of both forms with one call. There is no overload for single bytes, which have no byte
// order: e_ident, st_info and st_other are used as they stand.
std::uint16_t Reversed(std::uint16_t value) {
    return __builtin_bswap16(value);
}
std::uint32_t Reversed(std::uint32_t value) {
    return __builtin_bswap32(value);
}
std::uint64_t Reversed(std::uint64_t value) {
    return __builtin_bswap64(value);
}

// Compile-time choice of the 32-bit records. The checks take Narrow or Wide as their Form and
// reach the record types through it, so one template body covers both widths.
struct Narrow {
    using EHdr = Elf32_EHdr;
    using PHdr = Elf32_PHdr;
    using SHdr = Elf32_SHdr;
    using Sym = Elf32_Sym;
    // Hex digits of a full address, 32 bits / 4. The checks compare column lengths with it to show
    // that values are zero-padded to the whole width.
    static constexpr std::size_t digits = 8;
};

// Must offer the same member names as Narrow, because the check templates look them up in either
// one.
struct Wide {
    using EHdr = Elf64_EHdr;
    using PHdr = Elf64_PHdr;
    using SHdr = Elf64_SHdr;
    using Sym = Elf64_Sym;
    static constexpr std::size_t digits = 16;
};

// One sample program: its bytes, and the records read from them as the file holds them.
struct Sample {
    std::string path;
    // The whole file. Contents hands out pointers into this string, so it must stay alive and
    // unchanged while they are in use.
    std::string bytes;
    bool wide = false;
    // True when the file's byte order differs from the host's. It steers Field and is also passed
    // to the printers that take a swap argument.
    bool swap = false;

    // Records from At stay in file order, so a number has to pass through here before it is used
    // as an offset, count or type. The records themselves go to the printers unconverted, since
    // reading either order is part of what is being tested.
    template <typename T>
    T Field(T value) const {
        return swap ? Reversed(value) : value;
    }

    // Copies a record out of the file. An offset outside the file is reported as a test failure
    // and yields an all-zero record, so the caller carries on without reading past the end.
    template <typename Record>
    Record At(std::uint64_t offset) const {
        Record record{};
        // The first comparison has to come first: it keeps the unsigned subtraction from wrapping.
        // With 100 bytes and offset 90, 10 bytes remain, too few for a 52-byte header.
        if (offset > bytes.size() || bytes.size() - offset < sizeof record) {
            ADD_FAILURE() << "record at " << offset << " lies outside " << path;
            return record;
        }
        // A copy rather than a cast, since the offset need not be aligned for the record type.
        std::memcpy(&record, bytes.data() + offset, sizeof record);
        return record;
    }

    // The bytes of a section, as a pointer and size into the file.
    template <typename Form>
    std::pair<const char*, std::size_t> Contents(const typename Form::SHdr& section) const {
        const std::uint64_t offset = Field(section.sh_offset);
        const std::uint64_t size = Field(section.sh_size);
        // Same order of tests as in At, so a huge offset or size cannot wrap round and pass.
        if (offset > bytes.size() || bytes.size() - offset < size) {
            ADD_FAILURE() << "section contents outside " << path;
            // The empty result stops the callers that copy from it: CheckSymbols finds no index
            // below a count of 0, and CheckABIFlags asserts a minimum size first.
            return {nullptr, 0};
        }
        return {bytes.data() + offset, static_cast<std::size_t>(size)};
    }

    // Section headers in table order, so that the position in the vector is the ELF section index
    // which e_shstrndx and sh_link refer to. The headers are left in file order.
    template <typename Form>
    std::vector<typename Form::SHdr> Sections() const {
        const auto header = At<typename Form::EHdr>(0);
        std::vector<typename Form::SHdr> sections;
        for (unsigned i = 0; i < Field(header.e_shnum); ++i) {
            // Entries are taken to lie one record size apart. With 40-byte headers and e_shoff
            // 0x1234, entry 2 is read at 4660 + 80 = 4740.
            sections.push_back(At<typename Form::SHdr>(
                Field(header.e_shoff) + std::uint64_t{i} * sizeof(typename Form::SHdr)));
        }
        return sections;
    }

    // Runs readelf on the same file. The wide option -W keeps a record on one line, which the line
    // patterns of the checks depend on. A failed run is recorded but its output is still returned;
    // the checks that count matching lines then fail as well.
    std::string Readelf(const char* option) const {
        const test_support::program_result result =
            test_support::run_program({XQ_READELF, option, "-W", path});
        EXPECT_TRUE(result.succeeded()) << option << " " << path;
        return result.output;
    }
};

// Loads the four programs and works out width and byte order from the identification bytes, then
// holds these against the file name: in "be32" the character at 0 gives the order and the one at 2
// the width.
std::vector<Sample> Samples() {
    std::vector<Sample> samples;
    for (const char* name : {"be32", "le32", "be64", "le64"}) {
        Sample sample;
        sample.path = std::string(XQ_ELF_PRINTER_SAMPLES) + "/sample_" + name + ".elf";
        sample.bytes = test_support::file_contents(sample.path);
        EXPECT_GT(sample.bytes.size(), 64u) << sample.path;
        // EXPECT_GT does not leave the function, so a missing or short file must be skipped here
        // before its identification bytes are read. ForEachSample notices the gap, since it
        // expects four samples.
        if (sample.bytes.size() <= 64) {
            continue;
        }
        sample.wide = sample.bytes[EI_CLASS] == ELFCLASS64;
        const bool big = sample.bytes[EI_DATA] == ELFDATA2MSB;
        EXPECT_EQ(big, name[0] == 'b') << sample.path;
        EXPECT_EQ(sample.wide, name[2] == '6') << sample.path;
        const std::uint16_t probe = 1;
        // The first byte in memory of a 16-bit 1 is 1 on a little-endian host and 0 on a
        // big-endian one.
        const bool host_little = *reinterpret_cast<const unsigned char*>(&probe) == 1;
        // Equal flags mean different orders: a big-endian file on a little-endian host gives true
        // == true, hence a swap; a little-endian file there gives false == true, hence none.
        sample.swap = big == host_little;
        samples.push_back(std::move(sample));
    }
    return samples;
}

// Strips blanks at both ends but leaves tabs alone. Text of nothing but blanks needs the early
// return, as substr would throw when started at npos.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Parsing stops at the first character that is not a digit, so "52 (bytes)" gives 52, and base 16
// accepts a leading 0x. Text without digits, such as the empty string of a missing readelf label,
// makes std::stoull throw.
std::uint64_t Number(const std::string& text, int base) {
    return std::stoull(text, nullptr, base);
}

// The text that both forms of a printer give; they must agree.
template <typename Record, typename... Arguments>
std::string Printed(const Record& record, Arguments... arguments) {
    // One text comes from calling Print on the stream, the other from streaming the object that
    // Show returns. A mismatch is reported, and the checks go on with the text of Print.
    std::ostringstream direct;
    Print(direct, record, arguments...);
    std::ostringstream bound;
    bound << Show(record, arguments...);
    EXPECT_EQ(direct.str(), bound.str());
    return direct.str();
}

// "Label:   value" lines of readelf -h.
std::map<std::string, std::string> ReadelfHeader(const Sample& sample) {
    std::map<std::string, std::string> fields;
    for (const std::string& line : test_support::output_lines(sample.Readelf("-h"))) {
        // Splitting at the first colon leaves later colons in the value.
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            // The second "Version" is that of the header's field, the first the identification's.
            std::string label = Trimmed(line.substr(0, colon));
            if (fields.count(label)) {
                label += " field";
            }
            fields[label] = Trimmed(line.substr(colon + 1));
        }
    }
    return fields;
}

// Turns the printer's "name = value" lines and readelf's "label: value" lines into two maps, then
// compares them field by field, after converting the spelling of one side where the two differ.
template <typename Form>
void CheckHeader(const Sample& sample) {
    const std::string text = Printed(sample.At<typename Form::EHdr>(0));
    const std::vector<std::string> lines = test_support::output_lines(text);
    // One line for the record name, one for the magic bytes and 16 for fields. Stopping here
    // protects the fixed indices 0 and 1 below.
    ASSERT_EQ(lines.size(), 18u) << text;
    // The number in brackets is the record's size in hex: 0x40 is 64 bytes, 0x34 is 52.
    EXPECT_EQ(lines[0], sample.wide ? "Elf64_EHdr(40)" : "Elf32_EHdr(34)");
    EXPECT_EQ(lines[1], "e_ident[EI_MAG0:EI_MAG3] = [7f, E, L, F]");
    std::map<std::string, std::string> ours;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const auto equals = lines[i].find(" = ");
        ASSERT_NE(equals, std::string::npos) << lines[i];
        ours[lines[i].substr(0, equals)] = lines[i].substr(equals + 3);
    }
    std::map<std::string, std::string> theirs = ReadelfHeader(sample);

    // Drops the "ELF" of readelf's "ELF32", so that "ELFCLASS" + "32" matches. If the label were
    // missing, substr(3) on the empty string would throw.
    EXPECT_EQ(ours["e_ident[EI_CLASS]"], "ELFCLASS" + theirs["Class"].substr(3));
    EXPECT_EQ(ours["e_ident[EI_DATA]"], theirs["Data"].find("big endian") != std::string::npos
                                            ? "ELFDATA2MSB"
                                            : "ELFDATA2LSB");
    EXPECT_EQ(theirs["Version"], "1 (current)");
    EXPECT_EQ(ours["e_ident[EI_VERSION]"], "EV_CURRENT");
    EXPECT_EQ(Number(theirs["Version field"], 16), 1u);
    EXPECT_EQ(ours["e_version"], "EV_CURRENT");
    // Keeps the word before the first blank: "EXEC (Executable file)" becomes "ET_EXEC".
    EXPECT_EQ(ours["e_type"], "ET_" + theirs["Type"].substr(0, theirs["Type"].find(' ')));
    EXPECT_EQ(theirs["Machine"].substr(0, 4), "MIPS");
    EXPECT_EQ(ours["e_machine"], "EM_MIPS");

    // Checks the padding, then returns the value. Addresses and offsets widen with the form, so
    // e_entry takes 2 + 16 characters in a 64-bit header, while e_flags takes 2 + 8 in both.
    const auto hex = [&](const char* field) {
        const std::string& value = ours[field];
        EXPECT_EQ(value.size(), 2 + (std::string(field) == "e_flags" ? 8 : Form::digits))
            << field << " = " << value;
        return Number(value, 16);
    };
    EXPECT_EQ(hex("e_entry"), Number(theirs["Entry point address"], 16));
    // readelf writes the two table offsets in decimal and the printer in hex, hence the different
    // bases.
    EXPECT_EQ(hex("e_phoff"), Number(theirs["Start of program headers"], 10));
    EXPECT_EQ(hex("e_shoff"), Number(theirs["Start of section headers"], 10));
    EXPECT_EQ(hex("e_flags"), Number(theirs["Flags"], 16));
    const std::pair<const char*, const char*> decimals[] = {
        {"e_ehsize", "Size of this header"},
        {"e_phentsize", "Size of program headers"},
        {"e_phnum", "Number of program headers"},
        {"e_shentsize", "Size of section headers"},
        {"e_shnum", "Number of section headers"},
        {"e_shstrndx", "Section header string table index"},
    };
    // Going through Number and back drops units such as "(bytes)" from readelf's text, while the
    // printer's text has to be the bare decimal number.
    for (const auto& field : decimals) {
        EXPECT_EQ(ours[field.first], std::to_string(Number(theirs[field.second], 10)))
            << field.first;
    }
}

// readelf's section type names and ours.
std::string SectionTypeName(const std::string& readelf_name) {
    // Types that the two sides spell differently. Several have no name in the printer, which falls
    // back to the hex value.
    static const std::map<std::string, std::string> special = {
        {"MIPS_ABIFLAGS", "SHT_PROC_7000002a"}, {"MIPS_REGINFO", "SHT_PROC_70000006"},
        {"MIPS_OPTIONS", "SHT_PROC_7000000d"},  {"MIPS_DWARF", "SHT_PROC_MIPS_DWARF"},
        {"GNU_ATTRIBUTES", "SHT_6ffffff5"},
    };
    static const char* const plain[] = {"NULL",    "PROGBITS", "SYMTAB", "STRTAB", "RELA",  "HASH",
                                        "DYNAMIC", "NOTE",     "NOBITS", "REL",    "DYNSYM"};
    const auto found = special.find(readelf_name);
    if (found != special.end()) {
        return found->second;
    }
    if (std::find(std::begin(plain), std::end(plain), readelf_name) != std::end(plain)) {
        return "SHT_" + readelf_name;
    }
    // An unlisted type fails with its own message, so a sample with a new section type calls for
    // an entry here after looking at what the printer gives.
    ADD_FAILURE() << "no name known for readelf's section type " << readelf_name;
    return std::string();
}

// Pairs readelf's section lines with the headers by the index in brackets. The printed text is cut
// at fixed columns up to the flags and split at blanks after them.
template <typename Form>
void CheckSections(const Sample& sample) {
    const auto header = sample.At<typename Form::EHdr>(0);
    const std::vector<typename Form::SHdr> sections = sample.Sections<Form>();
    ASSERT_LT(sample.Field(header.e_shstrndx), sections.size());
    const auto names = sample.Contents<Form>(sections[sample.Field(header.e_shstrndx)]);

    // Groups: 1 index, 2 name, 3 type, 4 address, 5 offset, 6 size, 7 entry size, 8 flags, 9 link,
    // 10 info, 11 alignment. Groups 7 and 11 are matched but not compared. The name is lazy and
    // may be empty, as it is for section 0.
    const std::regex readelf_line(
        R"(^\s*\[\s*(\d+)\] (.*?)\s+(\S+)\s+([0-9a-f]+) ([0-9a-f]+) )"
        R"(([0-9a-f]+) ([0-9a-f]{2}) +([A-Za-z]*) +(\d+) +(\d+) +(\d+)$)");
    std::size_t compared = 0;
    for (const std::string& line : test_support::output_lines(sample.Readelf("-S"))) {
        std::smatch theirs;
        if (!std::regex_match(line, theirs, readelf_line)) {
            continue;
        }
        const std::size_t index = Number(theirs[1], 10);
        ASSERT_LT(index, sections.size()) << line;
        // The last argument is the one that turns on the DSP flag names; these programs are
        // printed without them.
        const std::string text =
            Printed(sections[index], names.first, names.second, sample.swap, false);
        SCOPED_TRACE(text);
        const std::string label = sample.wide ? "Elf64_SHdr " : "Elf32_SHdr ";
        ASSERT_EQ(text.substr(0, 11), label);
        // Label, name, type and flags take 11, 40, 18 and 35 characters, so they start at 0, 11,
        // 51 and 69 and the numbers follow from 104. The assertion keeps the substr calls below in
        // range.
        ASSERT_GT(text.size(), 11u + 40 + 18 + 35);
        EXPECT_EQ(Trimmed(text.substr(11, 40)), theirs[2].str());
        EXPECT_EQ(Trimmed(text.substr(51, 18)), SectionTypeName(theirs[3]));

        const std::string flags = text.substr(69, 35);
        const std::string letters = theirs[8];
        const std::pair<char, const char*> named[] = {
            {'W', " SHF_WRITE"}, {'A', " SHF_ALLOC"}, {'X', " SHF_EXECINSTR"}};
        // Checked both ways: a flag must be printed if readelf shows its letter and must be absent
        // if it does not.
        for (const auto& flag : named) {
            EXPECT_EQ(flags.find(flag.second) != std::string::npos,
                      letters.find(flag.first) != std::string::npos)
                << flag.second;
        }
        // Letters for flags that the printer does not name one by one. It gathers such bits into a
        // single "SHF?" item, so one letter from this set is enough to require it.
        EXPECT_EQ(flags.find(" SHF?") != std::string::npos,
                  letters.find_first_of("MSILOGTCoD") != std::string::npos);

        std::istringstream rest(text.substr(104));
        std::string address, offset, size;
        std::uint64_t link = 0, info = 0;
        rest >> address >> offset >> size >> link >> info;
        for (const std::string* column : {&address, &offset, &size}) {
            EXPECT_EQ(column->size(), Form::digits);
        }
        EXPECT_EQ(Number(address, 16), Number(theirs[4], 16));
        EXPECT_EQ(Number(offset, 16), Number(theirs[5], 16));
        EXPECT_EQ(Number(size, 16), Number(theirs[6], 16));
        EXPECT_EQ(link, Number(theirs[9], 10));
        EXPECT_EQ(info, Number(theirs[10], 10));
        ++compared;
    }
    // Without this count, a pattern that no longer matched readelf's lines would let the test pass
    // with nothing compared.
    EXPECT_EQ(compared, sections.size());
}

// Unlike SectionTypeName, an unlisted name just gets the "PT_" prefix; a wrong guess then shows up
// in the caller's comparison.
std::string SegmentTypeName(const std::string& readelf_name) {
    static const std::map<std::string, std::string> special = {
        {"ABIFLAGS", "PT_MIPS_ABIFLAGS"},    {"REGINFO", "PT_MIPS_REGINFO"},
        {"OPTIONS", "PT_MIPS_OPTIONS"},      {"GNU_STACK", "PT_OS_6474e551"},
        {"GNU_EH_FRAME", "PT_GNU_EH_FRAME"},
    };
    const auto found = special.find(readelf_name);
    return found != special.end() ? found->second : "PT_" + readelf_name;
}

template <typename Form>
void CheckSegments(const Sample& sample) {
    const auto header = sample.At<typename Form::EHdr>(0);
    const std::regex readelf_line(R"(^\s+(\S+)\s+0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) )"
                                  R"(0x([0-9a-f]+) 0x([0-9a-f]+) ([RWE ]{3}) 0x([0-9a-f]+)$)");
    // The printer puts the memory size before the file size and the offset after the addresses,
    // while readelf starts with the offset. That is why the group numbers cross below: our 5 meets
    // their 2, and our 7 meets their 5.
    const std::regex our_line(
        R"(^Elf(32|64)_PHdr (\S+) +vaddr=0x([0-9a-f]+) paddr=0x([0-9a-f]+) )"
        R"(ofs=0x([0-9a-f]+) msz=0x([0-9a-f]+) fsz=0x([0-9a-f]+) flags =(.*)$)");
    // readelf's segment lines carry no number, so the nth matching line is paired with the nth
    // program header.
    unsigned index = 0;
    for (const std::string& line : test_support::output_lines(sample.Readelf("-l"))) {
        std::smatch theirs;
        if (!std::regex_match(line, theirs, readelf_line)) {
            continue;
        }
        ASSERT_LT(index, sample.Field(header.e_phnum));
        const auto segment = sample.At<typename Form::PHdr>(
            sample.Field(header.e_phoff) + std::uint64_t{index} * sizeof(typename Form::PHdr));
        const std::string text = Printed(segment, sample.swap);
        std::smatch ours;
        ASSERT_TRUE(std::regex_match(text, ours, our_line)) << text;
        SCOPED_TRACE(text);
        EXPECT_EQ(ours[1].str(), sample.wide ? "64" : "32");
        // The type is padded to 18 columns.
        EXPECT_EQ(text.find(" vaddr="), 11 + std::max<std::size_t>(18, ours[2].length()));
        EXPECT_EQ(ours[2].str(), SegmentTypeName(theirs[1]));
        for (int column = 3; column <= 7; ++column) {
            EXPECT_EQ(ours[column].length(), Form::digits);
        }
        EXPECT_EQ(Number(ours[3], 16), Number(theirs[3], 16));
        EXPECT_EQ(Number(ours[4], 16), Number(theirs[4], 16));
        EXPECT_EQ(Number(ours[5], 16), Number(theirs[2], 16));
        EXPECT_EQ(Number(ours[6], 16), Number(theirs[6], 16));
        EXPECT_EQ(Number(ours[7], 16), Number(theirs[5], 16));
        // readelf lists the letters as R, W, E, the printer goes from the lowest bit up. "R E"
        // therefore becomes " PF_X PF_R", with the leading blank that the pattern leaves in group
        // 8.
        const std::string letters = theirs[7];
        std::string flags;
        flags += letters.find('E') != std::string::npos ? " PF_X" : "";
        flags += letters.find('W') != std::string::npos ? " PF_W" : "";
        flags += letters.find('R') != std::string::npos ? " PF_R" : "";
        EXPECT_EQ(ours[8].str(), flags);
        ++index;
    }
    EXPECT_EQ(index, sample.Field(header.e_phnum));
    // Guards against a file without segments, for which both counts would agree at 0.
    EXPECT_GT(index, 0u);
}

// Spells out readelf's three abbreviations; a plain section number such as "5" becomes "SHN_5".
std::string IndexName(const std::string& readelf_index) {
    if (readelf_index == "UND") {
        return "SHN_UNDEF";
    }
    if (readelf_index == "ABS") {
        return "SHN_ABS";
    }
    if (readelf_index == "COM") {
        return "SHN_COMMON";
    }
    return "SHN_" + readelf_index;
}

// Reads the symbols straight from the first SHT_SYMTAB section, whose sh_link gives the index of
// its string table, and pairs them with readelf's lines by symbol number.
template <typename Form>
void CheckSymbols(const Sample& sample) {
    const std::vector<typename Form::SHdr> sections = sample.Sections<Form>();
    const auto symtab = std::find_if(sections.begin(), sections.end(), [&](const auto& section) {
        return sample.Field(section.sh_type) == SHT_SYMTAB;
    });
    ASSERT_NE(symtab, sections.end());
    ASSERT_LT(sample.Field(symtab->sh_link), sections.size());
    const auto strings = sample.Contents<Form>(sections[sample.Field(symtab->sh_link)]);
    const auto table = sample.Contents<Form>(*symtab);

    const std::regex readelf_line(
        R"(^\s*(\d+): ([0-9a-f]+) +(\S+) (\S+) +(\S+) +(\S+) +(\S+) ?(.*)$)");
    const char* const visibilities[] = {"DEFAULT", "INTERNAL", "HIDDEN", "PROTECTED"};
    std::size_t compared = 0;
    // readelf -s lists dynamic symbols too, so the final count fits programs whose one symbol
    // table is the SHT_SYMTAB section.
    for (const std::string& line : test_support::output_lines(sample.Readelf("-s"))) {
        std::smatch theirs;
        if (!std::regex_match(line, theirs, readelf_line)) {
            continue;
        }
        const std::size_t index = Number(theirs[1], 10);
        // Must precede the memcpy: it keeps the copy inside the table, and fails for the null
        // pointer and zero size of a bad section.
        ASSERT_LT(index, table.second / sizeof(typename Form::Sym)) << line;
        typename Form::Sym symbol;
        std::memcpy(&symbol, table.first + index * sizeof symbol, sizeof symbol);
        const std::string text = Printed(symbol, strings.first, strings.second, sample.swap);
        SCOPED_TRACE(text);

        // No column before the name contains a quote, so the first one opens the name and the last
        // character closes it. Quotes inside the name do no harm.
        const auto quote = text.find('"');
        ASSERT_NE(quote, std::string::npos);
        ASSERT_EQ(text.back(), '"');
        std::istringstream columns(text.substr(0, quote));
        std::string binding, type, other, value, size, shndx, name_offset;
        columns >> binding >> type >> other >> value >> size >> shndx >> name_offset;
        EXPECT_EQ(binding, "STB_" + theirs[5].str());
        EXPECT_EQ(type, "STT_" + theirs[4].str());
        EXPECT_EQ(other.size(), 2u);
        // The low two bits of st_other are the visibility, and the array is in the order of those
        // codes: 0x02 selects "HIDDEN".
        EXPECT_STREQ(visibilities[Number(other, 16) & 3], theirs[6].str().c_str());
        EXPECT_EQ(value.size(), Form::digits);
        EXPECT_EQ(size.size(), Form::digits);
        EXPECT_EQ(Number(value, 16), Number(theirs[2], 16));
        // Base 0 accepts decimal as well as 0x, which readelf uses for large sizes.
        EXPECT_EQ(Number(size, 16), Number(theirs[3], 0));
        EXPECT_EQ(shndx, IndexName(theirs[7]));
        EXPECT_EQ(name_offset.size(), 8u);
        // readelf names section symbols by their sections; the printer shows the symbol's own
        // (empty) name.
        const std::string name = text.substr(quote + 1, text.size() - quote - 2);
        EXPECT_EQ(name, theirs[4] == "SECTION" ? "" : theirs[8].str());
        // The binding and type columns have fixed widths, so the type starts in one place.
        EXPECT_EQ(text.find(" STT_"), 14u);
        ++compared;
    }
    EXPECT_EQ(compared, table.second / sizeof(typename Form::Sym));
    EXPECT_GT(compared, 10u);
}

// readelf's names of the extensions that the printer names.
const std::map<std::string, std::string> ase_names = {
    {"DSP ASE", " ASE_DSP"},
    {"DSP R2 ASE", " ASE_DSPR2"},
    {"Enhanced VA Scheme", " ASE_EVA"},
    {"MCU (MicroController) ASE", " ASE_MCU"},
    {"MDMX ASE", " ASE_MDMX"},
    {"MIPS-3D ASE", " ASE_MIPS3D"},
    {"MT ASE", " ASE_MT"},
    {"SmartMIPS ASE", " ASE_SNARTMIPS"},
    {"VZ ASE", " ASE_VIRT"},
    {"MSA ASE", " ASE_MSA"},
    {"MIPS16 ASE", " ASE_MIPS16"},
    {"microMIPS ASE", " ASE_MICRMIPS"},
    {"XPA ASE", " ASE_XPA"},
};

// Rebuilds the printer's one-line text from the several lines of readelf -A and compares the
// whole, so the order of the extensions has to agree too.
template <typename Form>
void CheckABIFlags(const Sample& sample) {
    const std::vector<typename Form::SHdr> sections = sample.Sections<Form>();
    const auto found = std::find_if(sections.begin(), sections.end(), [&](const auto& section) {
        return sample.Field(section.sh_type) == SHT_MIPS_ABIFLAGS;
    });
    ASSERT_NE(found, sections.end());
    const auto contents = sample.Contents<Form>(*found);
    ASSERT_GE(contents.second, sizeof(Elf_ABIFlags_v0));
    Elf_ABIFlags_v0 flags;
    std::memcpy(&flags, contents.first, sizeof flags);
    const std::string text = Printed(flags, sample.swap);

    std::string expected;
    bool in_ases = false;
    for (const std::string& line : test_support::output_lines(sample.Readelf("-A"))) {
        // The prefix is 24 characters long, so substr(24) leaves the version number.
        if (line.rfind("MIPS ABI Flags Version: ", 0) == 0) {
            expected = "ABIFlags v" + line.substr(24);
        } else if (line.rfind("ISA: ", 0) == 0) {
            std::string isa = line.substr(5);
            std::transform(isa.begin(), isa.end(), isa.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            expected += " " + isa;
        } else if (line == "ASEs:") {
            // Tab-indented lines after this one are extensions, until a line of another kind
            // clears the flag.
            in_ases = true;
        } else if (in_ases && !line.empty() && line[0] == '\t') {
            const auto name = ase_names.find(line.substr(1));
            if (name != ase_names.end()) {
                expected += name->second;
            } else {
                // An extension missing from ase_names fails here; "None" is the one unknown line
                // allowed.
                EXPECT_EQ(line, "\tNone");
            }
        } else {
            in_ases = false;
        }
    }
    EXPECT_EQ(text, expected);
    // Makes sure that the samples carry extensions at all: two empty lists would agree and show
    // nothing.
    EXPECT_NE(text.find(sample.wide ? " ASE_MSA" : " ASE_DSP ASE_MT"), std::string::npos) << text;
}

// The width is known at run time but the checks need it as a type, so the choice is made here. An
// ASSERT in a check returns from that check alone, and the loop goes on to the next sample.
template <template <typename> class Check>
void ForEachSample() {
    const std::vector<Sample> samples = Samples();
    EXPECT_EQ(samples.size(), 4u);
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.path);
        if (sample.wide) {
            Check<Wide>::Run(sample);
        } else {
            Check<Narrow>::Run(sample);
        }
    }
}

// A function template cannot be passed as a template argument, so this and the four structs below
// wrap the checks for ForEachSample.
template <typename Form>
struct HeaderCheck {
    static void Run(const Sample& sample) { CheckHeader<Form>(sample); }
};
template <typename Form>
struct SectionCheck {
    static void Run(const Sample& sample) { CheckSections<Form>(sample); }
};
template <typename Form>
struct SegmentCheck {
    static void Run(const Sample& sample) { CheckSegments<Form>(sample); }
};
template <typename Form>
struct SymbolCheck {
    static void Run(const Sample& sample) { CheckSymbols<Form>(sample); }
};
template <typename Form>
struct ABIFlagsCheck {
    static void Run(const Sample& sample) { CheckABIFlags<Form>(sample); }
};

TEST(ELFPrintersOnPrograms, FileHeadersAgreeWithReadelf) {
    ForEachSample<HeaderCheck>();
}

TEST(ELFPrintersOnPrograms, SectionHeadersAgreeWithReadelf) {
    ForEachSample<SectionCheck>();
}

TEST(ELFPrintersOnPrograms, ProgramHeadersAgreeWithReadelf) {
    ForEachSample<SegmentCheck>();
}

TEST(ELFPrintersOnPrograms, SymbolsAgreeWithReadelf) {
    ForEachSample<SymbolCheck>();
}

TEST(ELFPrintersOnPrograms, ABIFlagsAgreeWithReadelf) {
    ForEachSample<ABIFlagsCheck>();
}

#else

// Fails rather than skips, so a build without the tools cannot look as if the comparison had
// passed.
TEST(ELFPrintersOnPrograms, NeedTheMipsToolchainsAndReadelf) {
    GTEST_FAIL() << "no MIPS cross compilers or readelf in this build";
}

#endif

} // namespace
