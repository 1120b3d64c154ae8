#include "objfile/elf/elf_generics.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "symbols/symbol_table_maker.h"

namespace {

// The real ELF files built for these tests, each with what readelf says of its header.
struct Sample {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::map<std::string, std::string> readelf;
    bool is64 = false;
    bool big = false;
};

std::map<std::string, std::string> readelf_header(const std::string& path) {
    const test_support::program_result run =
        test_support::run_program({XQ_READELF, "-h", "-W", path});
    EXPECT_TRUE(run.succeeded()) << path;
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    while (at < run.output.size()) {
        std::size_t end = run.output.find('\n', at);
        if (end == std::string::npos)
            end = run.output.size();
        const std::string line = run.output.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::size_t key = line.find_first_not_of(' ');
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        fields[line.substr(key, colon - key)] =
            value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = [] {
        std::vector<Sample> list;
        const std::string dir = XQ_ELF_SAMPLES;
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr)
            return list;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("tiny_", 0) != 0)
                continue;
            Sample s;
            s.path = dir + "/" + name;
            const std::string contents = test_support::file_contents(s.path);
            s.bytes.assign(contents.begin(), contents.end());
            s.readelf = readelf_header(s.path);
            s.is64 = s.readelf["Class"] == "ELF64";
            s.big = s.readelf["Data"].find("big endian") != std::string::npos;
            list.push_back(std::move(s));
        }
        ::closedir(d);
        return list;
    }();
    return all;
}

// The leading number of a readelf value ("64 (bytes into file)", "0x1", "0xa0000401, noreorder").
std::uint64_t number(const std::string& text) {
    return std::stoull(text, nullptr, text.rfind("0x", 0) == 0 ? 16 : 10);
}

using objfile_testing::OptionRawFile;

struct Outcome {
    bool accepted = false;
    int error = 0;
    std::string text;
    std::string detail;
    bool failed = false;
    std::vector<int> warnings;
    std::shared_ptr<CELFGenericsBase> generics;
    std::uint32_t machine = 0;
};

struct Reader {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;

    explicit Reader(int kind = 0) : mux(CObjFileMux::Create(&manager, 0, kind)) {}

    Outcome read(std::vector<std::uint8_t> bytes, std::map<int, bool> options = {}) {
        OptionRawFile raw(std::move(bytes), std::move(options));
        Outcome o;
        o.generics = ReadELFIdentification(raw, *mux);
        o.accepted = o.generics && ReadELFHeaders(raw, *mux, *o.generics, o.machine);
        o.error = mux->ErrorNumber();
        o.text = mux->ErrorText();
        o.detail = mux->ErrorDetail();
        o.failed = mux->IsFailed();
        for (const ObjFileWarning& w : mux->Warnings())
            o.warnings.push_back(w.number);
        return o;
    }
};

TEST(ELFGenerics, SamplesWereBuilt) {
    // Five compilers, a program and an object each.
    ASSERT_EQ(samples().size(), 10u) << "in " << XQ_ELF_SAMPLES;
    int wide = 0, big = 0;
    for (const Sample& s : samples()) {
        wide += s.is64;
        big += s.big;
    }
    EXPECT_EQ(wide, 6);
    EXPECT_EQ(big, 4);
}

TEST(ELFGenerics, HeaderFieldsAgreeWithReadelf) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.path);
        Reader r;
        const Outcome o = r.read(s.bytes);
        ASSERT_TRUE(o.accepted) << o.error << " " << o.text;
        EXPECT_EQ(o.error, 0);
        EXPECT_TRUE(o.warnings.empty());
        CELFGenericsBase& g = *o.generics;
        const std::map<std::string, std::string>& h = s.readelf;
        EXPECT_EQ(g.Is64(), s.is64);
        EXPECT_EQ(g.IsSwapped(), s.big);
        const std::string type = h.at("Type");
        const bool executable = type.rfind("EXEC", 0) == 0;
        ASSERT_TRUE(executable || type.rfind("REL", 0) == 0) << type;
        EXPECT_EQ(g.HeaderType(), executable ? 2 : 1);
        EXPECT_EQ(g.IsExecutable(), executable);
        const std::string machine = h.at("Machine");
        const std::uint16_t expected_machine = machine == "MIPS R3000" ? 8
                                               : machine == "Advanced Micro Devices X86-64"
                                                   ? 62
                                                   : 0xffff;
        EXPECT_EQ(g.HeaderMachine(), expected_machine) << machine;
        EXPECT_EQ(o.machine, expected_machine);
        EXPECT_EQ(g.HeaderVersion(), number(h.at("Version")));
        EXPECT_EQ(g.HeaderEntry(), number(h.at("Entry point address")));
        EXPECT_EQ(g.HeaderProgramOffset(), number(h.at("Start of program headers")));
        EXPECT_EQ(g.HeaderSectionOffset(), number(h.at("Start of section headers")));
        EXPECT_EQ(g.HeaderFlags(), number(h.at("Flags")));
        EXPECT_EQ(g.HeaderSize(), number(h.at("Size of this header")));
        EXPECT_EQ(g.HeaderProgramEntrySize(), number(h.at("Size of program headers")));
        EXPECT_EQ(g.HeaderProgramCount(), number(h.at("Number of program headers")));
        EXPECT_EQ(g.HeaderSectionEntrySize(), number(h.at("Size of section headers")));
        EXPECT_EQ(g.HeaderSectionCount(), number(h.at("Number of section headers")));
        EXPECT_EQ(g.HeaderSectionNameIndex(), number(h.at("Section header string table index")));
        // What the readers go on with: the counts and the tables read whole.
        EXPECT_EQ(g.SectionCount(), g.HeaderSectionCount());
        EXPECT_EQ(g.SectionNameIndex(), g.HeaderSectionNameIndex());
        EXPECT_EQ(g.SectionHeadersRead(), g.HeaderSectionCount());
        EXPECT_EQ(g.ProgramCount(), executable ? g.HeaderProgramCount() : 0);
        EXPECT_EQ(g.ProgramHeadersRead(), executable ? g.HeaderProgramCount() : 0u);
        ASSERT_NE(g.Header(), nullptr);
        EXPECT_EQ(std::memcmp(g.Header(), s.bytes.data(), s.is64 ? 64 : 52), 0);
    }
}

// Header fields by their place in the two header layouts of the ELF standard.
enum Field {
    f_type,
    f_machine,
    f_version,
    f_phoff,
    f_shoff,
    f_phentsize,
    f_phnum,
    f_shentsize,
    f_shnum,
    f_shstrndx
};

struct Image {
    std::vector<std::uint8_t> bytes;
    bool is64;
    bool big;

    static std::pair<std::size_t, std::size_t> place(Field f, bool is64) {
        switch (f) {
        case f_type:
            return {16, 2};
        case f_machine:
            return {18, 2};
        case f_version:
            return {20, 4};
        case f_phoff:
            return {is64 ? 32u : 28u, is64 ? 8u : 4u};
        case f_shoff:
            return {is64 ? 40u : 32u, is64 ? 8u : 4u};
        case f_phentsize:
            return {is64 ? 54u : 42u, 2};
        case f_phnum:
            return {is64 ? 56u : 44u, 2};
        case f_shentsize:
            return {is64 ? 58u : 46u, 2};
        case f_shnum:
            return {is64 ? 60u : 48u, 2};
        case f_shstrndx:
            return {is64 ? 62u : 50u, 2};
        }
        return {0, 0};
    }
    std::uint64_t get_at(std::size_t at, std::size_t width) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i)
            v |= std::uint64_t(bytes.at(at + (big ? width - 1 - i : i))) << (8 * i);
        return v;
    }
    void put_at(std::size_t at, std::size_t width, std::uint64_t v) {
        for (std::size_t i = 0; i < width; ++i)
            bytes.at(at + (big ? width - 1 - i : i)) = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::uint64_t get(Field f) const { return get_at(place(f, is64).first, place(f, is64).second); }
    void put(Field f, std::uint64_t v) { put_at(place(f, is64).first, place(f, is64).second, v); }
    std::uint64_t all_ones() const { return is64 ? ~std::uint64_t(0) : 0xffffffffu; }

    // The section-name string table's header: sh_name, sh_type, sh_offset and sh_size.
    std::size_t names_header() const {
        return static_cast<std::size_t>(get(f_shoff) + get(f_shstrndx) * get(f_shentsize));
    }
    void put_names_name(std::uint64_t v) { put_at(names_header(), 4, v); }
    void put_names_type(std::uint64_t v) { put_at(names_header() + 4, 4, v); }
    void put_names_offset(std::uint64_t v) {
        put_at(names_header() + (is64 ? 24 : 16), is64 ? 8 : 4, v);
    }
    std::uint64_t names_size() const {
        return get_at(names_header() + (is64 ? 32 : 20), is64 ? 8 : 4);
    }
    std::size_t section_table_end() const {
        return static_cast<std::size_t>(get(f_shoff) + get(f_shnum) * get(f_shentsize));
    }
    std::size_t program_table_end() const {
        return static_cast<std::size_t>(get(f_phoff) + get(f_phnum) * get(f_phentsize));
    }
    void cut(std::size_t length) { bytes.resize(length); }
};

const std::map<int, std::string>& message_texts() {
    static const std::map<int, std::string> texts = {
        {0, ""},
        {47003, "unable to read header"},
        {47004, "not an ELF"},
        {47005, "invalid ELF version/type/machine/class"},
        {47006, "unable to determine swappedness"},
        {47008, "Unix core files not supported"},
        {47009, "raw section table entry size conflict"},
        {47010, "section table offset invalid"},
        {47012, "section names section index invalid"},
        {47013, "section names section not a string table section"},
        {47014, "section names section name not '.shstrtab'"},
        {47016, "raw program table entry size conflict"},
        {47017, "program header table larger than file"},
        {47023, "section name offset invlid"},
        {47095, "64 bit support is only permitted for MIPS cpu's"},
    };
    return texts;
}

TEST(ELFGenerics, DamagedFilesAreRefusedWithTheirMessage) {
    struct Case {
        const char* what;
        // -1 for every file, else only for files of this width (0 ELF32, 1 ELF64).
        int width;
        bool programs_only;
        std::function<void(Image&)> damage;
        int message;
    };
    const Case cases[] = {
        {"nothing", -1, false, [](Image&) {}, 0},
        {"empty", -1, false, [](Image& i) { i.cut(0); }, 47004},
        {"3 bytes", -1, false, [](Image& i) { i.cut(3); }, 47004},
        {"the magic only", -1, false, [](Image& i) { i.cut(4); }, 47003},
        {"20 bytes", -1, false, [](Image& i) { i.cut(20); }, 47003},
        {"one short of the identification", -1, false, [](Image& i) { i.cut(23); }, 47003},
        {"the identification only", -1, false, [](Image& i) { i.cut(24); }, 47003},
        {"one short of the header", -1, false, [](Image& i) { i.cut(i.is64 ? 63 : 51); }, 47003},
        {"the header only", -1, false, [](Image& i) { i.cut(i.is64 ? 64 : 52); }, 47010},
        {"one short of the section table", -1, false,
         [](Image& i) { i.cut(i.section_table_end() - 1); }, 47010},
        {"no section table, one short of the program table", -1, true,
         [](Image& i) {
             i.put(f_shoff, 0);
             i.cut(i.program_table_end() - 1);
         },
         47017},
        {"no section table, the program table ends the file", -1, true,
         [](Image& i) {
             i.put(f_shoff, 0);
             i.cut(i.program_table_end());
         },
         0},
        {"bad magic", -1, false, [](Image& i) { i.bytes[1] = 'e'; }, 47004},
        {"data encoding 0", -1, false, [](Image& i) { i.bytes[5] = 0; }, 47006},
        {"data encoding 3", -1, false, [](Image& i) { i.bytes[5] = 3; }, 47006},
        {"class 0", -1, false, [](Image& i) { i.bytes[4] = 0; }, 47005},
        {"class 3", -1, false, [](Image& i) { i.bytes[4] = 3; }, 47005},
        {"identification version 0", -1, false, [](Image& i) { i.bytes[6] = 0; }, 47005},
        {"e_version 0", -1, false, [](Image& i) { i.put(f_version, 0); }, 47005},
        {"e_type 0", -1, false, [](Image& i) { i.put(f_type, 0); }, 47005},
        {"unknown machine 183", -1, false, [](Image& i) { i.put(f_machine, 183); }, 47005},
        {"a core file", -1, false, [](Image& i) { i.put(f_type, 4); }, 47008},
        {"ARM as ELF64", 1, false, [](Image& i) { i.put(f_machine, 40); }, 47095},
        {"ARM as ELF32", 0, false, [](Image& i) { i.put(f_machine, 40); }, 0},
        {"section entry size 0", -1, false, [](Image& i) { i.put(f_shentsize, 0); }, 47009},
        {"section entry size one more", -1, false,
         [](Image& i) { i.put(f_shentsize, i.get(f_shentsize) + 1); }, 47009},
        {"program entry size one less", -1, true,
         [](Image& i) { i.put(f_phentsize, i.get(f_phentsize) - 1); }, 47016},
        {"section table offset wraps", -1, false,
         [](Image& i) { i.put(f_shoff, i.all_ones() - 0xff); }, 47010},
        {"section table offset at the end", -1, false,
         [](Image& i) { i.put(f_shoff, i.bytes.size()); }, 47010},
        {"program table offset wraps", -1, true,
         [](Image& i) { i.put(f_phoff, i.all_ones() - 0x1f); }, 47017},
        {"program table offset at the end", -1, true,
         [](Image& i) { i.put(f_phoff, i.bytes.size()); }, 47017},
        {"name table index equal to the count", -1, false,
         [](Image& i) { i.put(f_shstrndx, i.get(f_shnum)); }, 47012},
        {"name table not a string table", -1, false, [](Image& i) { i.put_names_type(1); }, 47013},
        {"name table's own name at its size", -1, false,
         [](Image& i) { i.put_names_name(i.names_size()); }, 47023},
        {"name table's own name another", -1, false, [](Image& i) { i.put_names_name(1); }, 47014},
        {"name table offset wraps", -1, false,
         [](Image& i) { i.put_names_offset(i.all_ones() - 2); }, 47014},
    };
    for (const Sample& s : samples()) {
        for (const Case& c : cases) {
            const bool executable = s.readelf.at("Type").rfind("EXEC", 0) == 0;
            if ((c.width >= 0 && c.width != int(s.is64)) || (c.programs_only && !executable))
                continue;
            SCOPED_TRACE(s.path + ": " + c.what);
            Image image{s.bytes, s.is64, s.big};
            c.damage(image);
            Reader r;
            const Outcome o = r.read(image.bytes);
            EXPECT_EQ(o.error, c.message);
            EXPECT_EQ(o.text, message_texts().at(c.message));
            EXPECT_EQ(o.accepted, c.message == 0);
            EXPECT_EQ(o.failed, c.message != 0);
            if (c.message != 47005) {
                EXPECT_EQ(o.detail, "");
            }
        }
    }
}

// The sample with another machine number, read with the given raw-file options.
Outcome read_with_machine(const Sample& s, std::uint16_t machine,
                          std::map<int, bool> options = {}) {
    Image image{s.bytes, s.is64, s.big};
    image.put(f_machine, machine);
    Reader r;
    return r.read(image.bytes, std::move(options));
}

TEST(ELFGenerics, InvalidHeaderDetailShowsTheCommonHeader) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.path);
        const Outcome o = read_with_machine(s, 183);
        ASSERT_EQ(o.error, 47005);
        EXPECT_EQ(
            o.detail.rfind("Elf_EHdr_common(18)\n\te_ident[EI_MAG0:EI_MAG3] = [7f, E, L, F]\n", 0),
            0u)
            << o.detail;
        // Eight lines, the machine read in the file's byte order.
        EXPECT_EQ(std::count(o.detail.begin(), o.detail.end(), '\n'), 8);
        EXPECT_NE(o.detail.find("\te_machine = 183\n"), std::string::npos) << o.detail;
    }
}

TEST(ELFGenerics, MachineZeroIsAcceptedWithAWarning) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.path);
        const Outcome o = read_with_machine(s, 0);
        EXPECT_TRUE(o.accepted);
        EXPECT_EQ(o.machine, 0u);
        EXPECT_EQ(o.warnings, std::vector<int>{47649});
        // Without the machine check the file's machine is not looked at: an ELF64 ARM passes.
        const Outcome u = read_with_machine(s, 40, {{raw_option_check_machine, false}});
        EXPECT_TRUE(u.accepted) << u.error;
        EXPECT_EQ(u.machine, 0u);
        EXPECT_TRUE(u.warnings.empty());
    }
}

TEST(ELFGenerics, RawFileOptionsDecideTablesAndExecutable) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.path);
        const bool executable = s.readelf.at("Type").rfind("EXEC", 0) == 0;
        // Without option 1 the section table is not read, so a bad one goes unseen.
        Image image{s.bytes, s.is64, s.big};
        image.put(f_shentsize, 0);
        Reader r;
        const Outcome o = r.read(image.bytes, {{raw_option_section_headers, false}});
        EXPECT_TRUE(o.accepted) << o.error;
        EXPECT_EQ(o.generics->SectionHeadersRead(), 0u);
        EXPECT_EQ(o.generics->SectionCount(), 0);
        // Option 4 makes a relocatable file executable; a program is one anyway.
        Reader linked;
        const Outcome l = linked.read(s.bytes, {{raw_option_linked_image, true}});
        ASSERT_TRUE(l.accepted);
        EXPECT_TRUE(l.generics->IsExecutable());
        EXPECT_EQ(l.generics->ProgramHeadersRead(), executable ? l.generics->ProgramCount() : 0u);
    }
}

TEST(ELFGenerics, AddressKindOfTheMultiplexerDecides) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.path);
        for (int kind : {0, 1, 2}) {
            Reader r(kind);
            const Outcome o = r.read(s.bytes);
            const bool refused = kind == 1 && s.is64;
            EXPECT_EQ(o.accepted, !refused) << kind;
            EXPECT_EQ(o.error, refused ? 47096 : 0) << kind;
            if (refused) {
                EXPECT_EQ(o.text,
                          "The ELF address size is incompatible with the target address size.");
            }
            // A 32-bit file in a 64-bit multiplexer turns on its address conversions.
            const bool mixed = kind == 2 && !s.is64;
            EXPECT_EQ(r.mux->ExtendAddress(0x80000000u), mixed ? 0xffffffff80000000u : 0x80000000u)
                << kind;
        }
    }
}

TEST(ELFGenerics, TheIdentificationAloneBuildsAnEmptyAccessObject) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.path);
        CRawFileFromImageArray raw(std::make_shared<const RawFileBytes>(s.bytes));
        Reader r;
        const std::shared_ptr<CELFGenericsBase> g = ReadELFIdentification(raw, *r.mux);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->Is64(), s.is64);
        EXPECT_EQ(g->IsSwapped(), s.big);
        EXPECT_EQ(g->Header(), nullptr);
        EXPECT_EQ(g->HeaderMachine(), 0);
        EXPECT_EQ(g->HeaderEntry(), 0u);
        EXPECT_FALSE(g->IsExecutable());
        EXPECT_EQ(g->SectionCount(), 0);
        EXPECT_EQ(g->ProgramCount(), 0);
        EXPECT_EQ(g->SectionNameIndex(), 0);
    }
}

TEST(ELFGenerics, SupportedMachines) {
    const std::vector<int> supported = {0,   3,   8,     10,    40,    62,    95,
                                        174, 249, 19796, 21047, 52445, 52446, 52447};
    int count = 0;
    for (int m = 0; m <= 0xffff; ++m) {
        const bool expected = std::find(supported.begin(), supported.end(), m) != supported.end();
        EXPECT_EQ(IsSupportedMachine(static_cast<std::uint16_t>(m)), expected) << m;
        count += IsSupportedMachine(static_cast<std::uint16_t>(m));
    }
    EXPECT_EQ(count, 14);
}

// ---- symbols ----

template <class Sym>
Sym symbol(bool big, std::uint32_t name, std::uint64_t value, std::uint64_t size,
           unsigned char info, unsigned char other, std::uint16_t section) {
    Sym s{};
    const auto order = [big](auto v) {
        using T = decltype(v);
        if (!big)
            return v;
        T r = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            r = static_cast<T>((r << 8) | ((v >> (8 * i)) & 0xff));
        return r;
    };
    s.st_name = order(name);
    s.st_value = order(static_cast<decltype(s.st_value)>(value));
    s.st_size = order(static_cast<decltype(s.st_size)>(size));
    s.st_info = info;
    s.st_other = other;
    s.st_shndx = order(section);
    return s;
}

template <class Address, class Sym>
void check_symbols(bool big) {
    SCOPED_TRACE(std::string(sizeof(Address) == 8 ? "ELF64" : "ELF32") +
                 (big ? " big" : " little"));
    CELFGenerics<Address> g(big);
    const char strings[] = "\0main\0counter\0tail";
    const std::uint32_t table_size = sizeof(strings) - 1; // "tail" is not terminated within
    const std::uint64_t high = sizeof(Address) == 8 ? 0x123456789abcdef0u : 0x9abcdef0u;

    const Sym function = symbol<Sym>(big, 1, high, 0x40, 0x12, 0xf0, 3);
    EXPECT_EQ(g.SymbolBinding(&function), 1);
    EXPECT_EQ(g.SymbolType(&function), 2);
    EXPECT_TRUE(g.IsCompressedCodeSymbol(&function));
    EXPECT_STREQ(g.SymbolName(&function, strings, table_size), "main");
    EXPECT_EQ(g.SymbolValue(&function), high);
    EXPECT_EQ(g.SymbolSize(&function), 0x40u);
    EXPECT_EQ(g.SymbolSection(&function, false, true, 7), 3);
    EXPECT_EQ(g.SymbolSection(&function, true, false, 7), 0xff20);

    const Sym micro = symbol<Sym>(big, 6, 0x100, 8, 0x21, 0x80, 0xfff1);
    EXPECT_EQ(g.SymbolBinding(&micro), 2);
    EXPECT_EQ(g.SymbolType(&micro), 1);
    EXPECT_TRUE(g.IsCompressedCodeSymbol(&micro));
    EXPECT_STREQ(g.SymbolName(&micro, strings, table_size), "counter");
    EXPECT_EQ(g.SymbolSize(&micro), 4u); // absolute: 4 whatever is recorded

    const Sym undefined = symbol<Sym>(big, 0, 0, 0x10, 0x10, 0, 0);
    EXPECT_FALSE(g.IsCompressedCodeSymbol(&undefined));
    EXPECT_STREQ(g.SymbolName(&undefined, strings, table_size), "");
    EXPECT_EQ(g.SymbolSize(&undefined), 0u);
    EXPECT_EQ(g.SymbolSection(&undefined, true, true, 7), 7);
    EXPECT_EQ(g.SymbolSection(&undefined, false, true, 7), 0);

    const Sym unsized = symbol<Sym>(big, table_size, 0x200, 0, 0x12, 0, 2);
    EXPECT_THROW(g.SymbolSize(&unsized), CELFGenericsBase::size_exception);
    EXPECT_STREQ(g.SymbolName(&unsized, strings, table_size), ""); // st_name equal to the size
    try {
        g.SymbolSize(&unsized);
    } catch (const CELFGenericsBase::size_exception& e) {
        EXPECT_STREQ(e.what(), "more work required");
    }
    // A name that runs off the end of its table is none.
    const Sym runs_off = symbol<Sym>(big, 14, 0, 4, 0, 0, 2);
    EXPECT_STREQ(g.SymbolName(&runs_off, strings, table_size), "");
    EXPECT_STREQ(g.SymbolName(&runs_off, strings, table_size + 1), "tail");

    EXPECT_EQ(g.SymbolBinding(nullptr), 12);
    EXPECT_EQ(g.SymbolType(nullptr), 0);
    EXPECT_FALSE(g.IsCompressedCodeSymbol(nullptr));
    EXPECT_STREQ(g.SymbolName(nullptr, strings, table_size), "");
    EXPECT_EQ(g.SymbolValue(nullptr), 0u);
    EXPECT_EQ(g.SymbolSize(nullptr), 0u);
    EXPECT_EQ(g.SymbolSection(nullptr, true, true, 7), 0xff20);
}

TEST(ELFGenerics, SymbolFieldsInBothWidthsAndOrders) {
    for (bool big : {false, true}) {
        check_symbols<unsigned int, ELFDefinitions::Elf32_Sym>(big);
        check_symbols<unsigned long long, ELFDefinitions::Elf64_Sym>(big);
    }
}

} // namespace

namespace {

// readelf's sections of a file: name -> (type, offset, size).
struct ReadelfSection {
    std::string type;
    std::uint64_t index = 0, offset = 0, size = 0;
};

std::map<std::string, ReadelfSection> readelf_sections(const std::string& path) {
    const test_support::program_result run =
        test_support::run_program({XQ_READELF, "-S", "-W", path});
    EXPECT_TRUE(run.succeeded()) << path;
    std::map<std::string, ReadelfSection> sections;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t close = line.find(']');
        if (line.find("  [") != 0 || close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        std::string name, address, offset, size;
        ReadelfSection s;
        if (!(fields >> name >> s.type >> address >> offset >> size) || name == "NULL" ||
            name == "Name")
            continue;
        s.index = std::stoull(line.substr(3, close - 3));
        s.offset = std::stoull(offset, nullptr, 16);
        s.size = std::stoull(size, nullptr, 16);
        sections[name] = s;
    }
    return sections;
}

ELFFileSections sections_of(const std::vector<std::uint8_t>& bytes,
                            const std::vector<std::string>& names, bool& read) {
    CRawFileFromImageArray raw(std::make_shared<const RawFileBytes>(bytes));
    ELFFileSections found;
    read = ReadELFSections(raw, names, found);
    return found;
}

} // namespace

TEST(ELFGenerics, SectionsReadByNameAreReadelfsBytes) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.path);
        const std::map<std::string, ReadelfSection> expected = readelf_sections(s.path);
        ASSERT_NE(expected.count(".text"), 0u);
        std::vector<std::string> names{".no_such_section"};
        for (const auto& [name, section] : expected)
            names.push_back(name);
        bool read = false;
        const ELFFileSections found = sections_of(s.bytes, names, read);
        ASSERT_TRUE(read);
        EXPECT_EQ(found.big_endian, s.big);
        std::map<std::string, std::vector<std::uint8_t>> want;
        for (const auto& [name, section] : expected)
            if (section.type != "NOBITS")
                want[name].assign(s.bytes.begin() + static_cast<std::ptrdiff_t>(section.offset),
                                  s.bytes.begin() +
                                      static_cast<std::ptrdiff_t>(section.offset + section.size));
        EXPECT_EQ(found.sections, want);
        // Only the sections asked for are read.
        const ELFFileSections text = sections_of(s.bytes, {".text"}, read);
        ASSERT_TRUE(read);
        ASSERT_EQ(text.sections.size(), 1u);
        EXPECT_EQ(text.sections.at(".text"), want.at(".text"));
    }
}

TEST(ELFGenerics, SectionsOfADamagedFileAreReadOnlyWithinIt) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.path);
        const std::map<std::string, ReadelfSection> expected = readelf_sections(s.path);
        const ReadelfSection text = expected.at(".text");
        const Image whole{s.bytes, s.is64, s.big};
        // A field of .text's section header.
        const auto put_text = [&](Image& i, std::size_t field, std::uint64_t value) {
            i.put_at(static_cast<std::size_t>(i.get(f_shoff) + text.index * i.get(f_shentsize)) +
                         field,
                     i.is64 ? 8 : 4, value);
        };
        struct Case {
            const char* what;
            std::function<void(Image&)> damage;
            bool read;
            // Whether .text is among the sections read.
            bool text;
        };
        const Case cases[] = {
            {"nothing", [](Image&) {}, true, true},
            {"no ELF file", [](Image& i) { i.bytes[0] = 0; }, false, false},
            {"no section table", [](Image& i) { i.put(f_shoff, 0); }, false, false},
            {"section table past the end",
             [](Image& i) { i.put(f_shoff, i.bytes.size() - i.get(f_shentsize) + 1); }, false,
             false},
            {"section table at the top of the offsets",
             [](Image& i) { i.put(f_shoff, i.all_ones()); }, false, false},
            {"names table past the end",
             [](Image& i) { i.put_names_offset(i.bytes.size() - i.names_size() + 1); }, false,
             false},
            {"names index beyond the table", [](Image& i) { i.put(f_shstrndx, i.get(f_shnum)); },
             false, false},
            {".text's bytes past the end",
             [&](Image& i) { put_text(i, i.is64 ? 32 : 20, i.bytes.size() - text.offset + 1); },
             true, false},
            {".text's size all ones",
             [&](Image& i) { put_text(i, i.is64 ? 32 : 20, i.all_ones()); }, true, false},
            {".text's offset at the top",
             [&](Image& i) { put_text(i, i.is64 ? 24 : 16, i.all_ones()); }, true, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Image damaged = whole;
            c.damage(damaged);
            bool read = false;
            const ELFFileSections found = sections_of(damaged.bytes, {".text", ".shstrtab"}, read);
            EXPECT_EQ(read, c.read);
            EXPECT_EQ(found.sections.count(".text") != 0, c.text);
            if (c.read)
                EXPECT_EQ(found.sections.count(".shstrtab"), 1u);
        }
    }
}
