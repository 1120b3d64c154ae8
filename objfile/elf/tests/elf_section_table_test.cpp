// The ELF section table on real files built with the tests: sections and segments against
// readelf, debug relocations against readelf's relocation and symbol lists, and damaged files
// made by changing single fields of real ones.

#include "objfile/elf/elf_section_table.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/elf/elf_definitions.h"
#include "objfile/elf/elf_generics.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"
#include "objfile/support/debug_output.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "objfile/tests/support/readelf_view.h"
#include "symbols/symbol_table_maker.h"

namespace {

using namespace ELFDefinitions;
using Bytes = std::vector<std::uint8_t>;

#ifdef XQ_ELF_SAMPLES

// Loads sample ELF files into a CELFSectionTable and compares what the table answers with
// readelf's listing or with values worked out by hand. Image edits header fields in a copy of a
// sample's bytes; Loaded then runs identification, the header reader and the table's Load in its
// constructor and records an abort in a flag. Edits therefore have to be finished before Loaded is
// built. Debug relocation is a separate call after loading, so tests can copy contents first and
// compare afterwards. The sample-based tests depend on XQ_ELF_SAMPLES; the last three call static
// functions and need no files.
std::string sample_path(const std::string& name) {
    return std::string(XQ_ELF_SAMPLES) + "/" + name;
}

// Returns the entries whose names start with the prefix, since rfind with position 0 can match
// only at the start. readdir gives no particular order, so the sort keeps runs comparable. A
// directory that cannot be opened gives an empty list, and loops over that list then run no
// checks; SamplesWereBuilt catches this by counting the names.
std::vector<std::string> sample_names(const std::string& prefix) {
    std::vector<std::string> names;
    DIR* d = ::opendir(XQ_ELF_SAMPLES);
    if (d == nullptr)
        return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The text is a std::string that may hold zero bytes, so the copy goes by iterators and not as a C
// string.
Bytes sample_bytes(const std::string& name) {
    const std::string text = test_support::file_contents(sample_path(name));
    return Bytes(text.begin(), text.end());
}

// A failed run is recorded with EXPECT, which does not stop the test, and whatever was printed is
// still returned. Callers that loop over parsed output therefore need their own check that
// something was parsed.
std::string readelf(const std::vector<std::string>& options, const std::string& path) {
    std::vector<std::string> arguments{XQ_READELF};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(path);
    const test_support::program_result run = test_support::run_program(arguments);
    EXPECT_TRUE(run.succeeded()) << path;
    return run.output;
}

// getline drops the line ends, and a final newline adds no empty last line. The raw dump test
// relies on this when it compares the exact number of lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Takes up to 64 bits, with or without a 0x prefix. stoull throws when the text does not start
// with a number, so callers pass only text that a hexadecimal pattern has matched.
std::uint64_t hex(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

// An ELF image whose header fields can be read and changed in the file's byte order.
struct Image {
    // Public, so that tests can append to it. Header fields are read from here again on each call,
    // so a changed e_shoff or section count takes effect at once in the accessors below.
    Bytes bytes;

    // Nothing is checked here: the class and byte-order tests index the identification bytes
    // directly, so the image must at least hold a whole identification.
    explicit Image(Bytes b) : bytes(std::move(b)) {}
    bool wide() const { return bytes[EI_CLASS] == ELFCLASS64; }
    bool big() const { return bytes[EI_DATA] == ELFDATA2MSB; }

    // Builds the value byte by byte, so the host's byte order does not matter. The bytes 12 34
    // read with n = 2 give 0x1234 in a big-endian file and 0x3412 in a little-endian one. n may be
    // at most 8, and at() throws when the field reaches past the image.
    std::uint64_t get(std::uint64_t at, std::size_t n) const {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t byte = bytes.at(at + k);
            v |= big() ? byte << (8 * (n - 1 - k)) : byte << (8 * k);
        }
        return v;
    }
    // Stores the low n bytes of v and drops the rest, so a value too large for a 32-bit field is
    // cut silently. It never grows the image: room for new data has to be appended before it is
    // written.
    void put(std::uint64_t at, std::size_t n, std::uint64_t v) {
        for (std::size_t k = 0; k < n; ++k)
            bytes.at(at + k) =
                static_cast<std::uint8_t>(big() ? v >> (8 * (n - 1 - k)) : v >> (8 * k));
    }

    // The enumerators index the two tables in where(), so their order must match the rows there.
    enum Field { name, type, flags, addr, offset, size, link, info, align, entsize };
    // Gives the offset inside a section header and the width of the field for the file's class.
    // For example, size is {20, 4} in a 32-bit file and {32, 8} in a 64-bit one, while link stays
    // 4 bytes wide in both.
    std::pair<std::size_t, std::size_t> where(Field f) const {
        static const std::pair<std::size_t, std::size_t> narrow[] = {
            {0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4}, {32, 4}, {36, 4}};
        static const std::pair<std::size_t, std::size_t> wide_fields[] = {
            {0, 4}, {4, 4}, {8, 8}, {16, 8}, {24, 8}, {32, 8}, {40, 4}, {44, 4}, {48, 8}, {56, 8}};
        return wide() ? wide_fields[f] : narrow[f];
    }
    // The ELF header places e_shoff after the entry point and the program header offset, which are
    // 8 bytes each in the 64-bit class; hence 40 there and 32 in the 32-bit class.
    std::uint64_t shoff() const { return wide() ? get(40, 8) : get(32, 4); }
    // Taken from the class and not from e_shentsize, so the accessors keep working whatever that
    // header field holds.
    std::uint64_t shentsize() const { return wide() ? 64 : 40; }
    // This is the 16-bit count of the ELF header, so 65535 is the largest number of sections these
    // helpers can see.
    std::uint64_t shnum() const { return get(wide() ? 60 : 48, 2); }
    std::uint64_t shstrndx() const { return get(wide() ? 62 : 50, 2); }
    std::uint64_t section_at(std::uint64_t i) const { return shoff() + i * shentsize(); }
    std::uint64_t section(std::uint64_t i, Field f) const {
        const auto w = where(f);
        return get(section_at(i) + w.first, w.second);
    }
    void set_section(std::uint64_t i, Field f, std::uint64_t v) {
        const auto w = where(f);
        put(section_at(i) + w.first, w.second, v);
    }
    // Reads up to the next zero byte and looks at neither the table's size nor the image's end. It
    // needs an intact name table offset and name field, so look names up before damaging those; a
    // changed table size has no effect here.
    std::string section_name(std::uint64_t i) const {
        const std::uint64_t at = section(shstrndx(), offset) + section(i, name);
        return reinterpret_cast<const char*>(bytes.data() + at);
    }
    // Starts at 1 to pass over the null header and returns the first match. An unknown name
    // records a failure but returns 0, so the caller goes on with the null header unless it checks
    // for itself.
    std::uint64_t index_of(const std::string& n) const {
        for (std::uint64_t i = 1; i < shnum(); ++i)
            if (section_name(i) == n)
                return i;
        ADD_FAILURE() << "no section " << n;
        return 0;
    }

    // The order follows the 32-bit program header, where the flags come last. In the 64-bit header
    // they are the second field, which is why the last row of wide_fields in where() is {4, 4}.
    enum ProgramField { p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_flags };
    std::uint64_t phoff() const { return wide() ? get(32, 8) : get(28, 4); }
    std::uint64_t phnum() const { return get(wide() ? 56 : 44, 2); }
    std::pair<std::size_t, std::size_t> where(ProgramField f) const {
        static const std::pair<std::size_t, std::size_t> narrow[] = {
            {0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}};
        static const std::pair<std::size_t, std::size_t> wide_fields[] = {
            {0, 4}, {8, 8}, {16, 8}, {24, 8}, {32, 8}, {40, 8}, {4, 4}};
        return wide() ? wide_fields[f] : narrow[f];
    }
    // A program header takes 56 bytes in the 64-bit class and 32 in the other. j is not compared
    // with phnum(), so an index past the table reads whatever follows it, or throws at the end of
    // the image.
    std::uint64_t program(std::uint64_t j, ProgramField f) const {
        const auto w = where(f);
        return get(phoff() + j * (wide() ? 56 : 32) + w.first, w.second);
    }
    void set_program(std::uint64_t j, ProgramField f, std::uint64_t v) {
        const auto w = where(f);
        put(phoff() + j * (wide() ? 56 : 32) + w.first, w.second, v);
    }
};

using objfile_testing::OptionRawFile;

// A file read through the header reader into a section table.
struct Loaded {
    // Members are destroyed in reverse order of declaration: the table goes first, then the
    // generics, the fake file, the raw file and the mux, with the manager last. Keep this order,
    // because the later members are built from the earlier ones.
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    std::shared_ptr<OptionRawFile> raw;
    std::unique_ptr<objfile_testing::FakeObjFile> file;
    std::shared_ptr<CELFGenericsBase> generics;
    std::unique_ptr<CELFSectionTable> table;
    // The bytes as they were before loading, for comparing contents. The initialiser list copies
    // them before the constructor body moves the argument into the raw file.
    Bytes original;
    // Set when Load ended with processing_aborted. The table object still exists then and can be
    // queried.
    bool aborted = false;

    // The options are what the raw file answers when asked whether something is permitted, family
    // is handed on to the section table, and display asks for the raw header dump during loading.
    // The defaults suit an ordinary file with no special permissions.
    explicit Loaded(Bytes bytes, std::map<int, bool> options = {}, int family = 5,
                    bool display = false)
        : mux(CObjFileMux::Create(&manager, 0, 2)), original(bytes) {
        // From here on bytes is empty; use original for the contents.
        raw = std::make_shared<OptionRawFile>(std::move(bytes), std::move(options));
        generics = ReadELFIdentification(*raw, *mux);
        std::uint32_t machine = 0;
        // When the headers are refused, the constructor returns with table still null, so t() must
        // not be called. Damage cases therefore have to change fields the header reader accepts
        // and leave the refusal to Load.
        if (!generics || !ReadELFHeaders(*raw, *mux, *generics, machine)) {
            ADD_FAILURE() << "the header reader refused the file: " << mux->ErrorNumber();
            return;
        }
        objfile_testing::FakeBehaviour behaviour;
        behaviour.executable = generics->IsExecutable();
        file = std::make_unique<objfile_testing::FakeObjFile>(
            raw, *mux, std::vector<objfile_testing::FakeSection>{}, generics->Is64() ? 2 : 1,
            behaviour);
        file->SetObjFileMux(mux.get());
        // Has to come before Load, because the dump is written while the table loads.
        if (display)
            file->SetDisplayRawSectionTable();
        table = std::make_unique<CELFSectionTable>(*file, *generics, *raw, family);
        try {
            // Only processing_aborted is caught. Another exception leaves the constructor and
            // fails the test, so an unexpected error is not mistaken for a regular abort.
            table->Load();
        } catch (const ObjFile::processing_aborted& e) {
            // The exception names the file that was given up, which has to be the very object the
            // table was built on.
            EXPECT_EQ(e.file, file.get());
            aborted = true;
        }
    }
    CELFSectionTable& t() { return *table; }
    // Symbols are looked up through the table itself: the callback turns a symbol index into the
    // record SymbolRecordAt returns. The lambda holds a plain pointer, which is enough for the
    // length of this call.
    void relocate() {
        CELFSectionTable* at = table.get();
        table->ApplyDebugRelocations([at](std::uint64_t i) { return at->SymbolRecordAt(i); });
    }
};

using objfile_testing::ReadelfSection;
using objfile_testing::ReadelfSegment;

// The -W option keeps each section on one line however wide its columns are, which a parser
// working by lines needs.
std::vector<ReadelfSection> readelf_sections(const std::string& path) {
    return objfile_testing::ReadelfSections(readelf({"-S", "-W"}, path));
}

std::vector<ReadelfSegment> readelf_segments(const std::string& path) {
    return objfile_testing::ReadelfSegments(readelf({"-l", "-W"}, path));
}

// Decides the expected type of an unallocated PROGBITS section: debugging information when this is
// true, plain information otherwise. ".line" has to match exactly, whereas ".debug" is a prefix
// and so covers ".debug_info" and the like.
bool is_debug_name(const std::string& name) {
    return name.rfind(".debug", 0) == 0 || name == ".line";
}

// The sample tests loop over directory listings and would succeed without checking anything if the
// directory were empty. These counts turn such a silent success into a failure: five programs and
// five objects under tiny_, and five objects under debug_.
TEST(ELFSectionTable, SamplesWereBuilt) {
    // Five compilers: a program, an object and an object with debugging information each.
    EXPECT_EQ(sample_names("tiny_").size(), 10u) << "in " << XQ_ELF_SAMPLES;
    EXPECT_EQ(sample_names("debug_").size(), 5u) << "in " << XQ_ELF_SAMPLES;
}

// Every section and segment of every sample as readelf lists it.
TEST(ELFSectionTable, SectionsAndSegmentsMatchReadelf) {
    std::vector<std::string> names = sample_names("tiny_");
    for (const std::string& n : sample_names("debug_"))
        names.push_back(n);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // A fresh table for each sample, so nothing read or dropped for one file can influence the
        // next.
        Loaded l(sample_bytes(name));
        ASSERT_FALSE(l.aborted) << l.mux->ErrorText();
        CELFSectionTable& t = l.t();
        const std::vector<ReadelfSection> sections = readelf_sections(sample_path(name));
        const std::vector<ReadelfSegment> segments = readelf_segments(sample_path(name));
        ASSERT_FALSE(sections.empty());
        // The parsed list leaves out the null header at index 0, hence the + 1. With 10 listed
        // sections and 2 segments, the segments start at index 11 and Elements() is 13.
        EXPECT_EQ(t.FirstSegmentIndex(), sections.size() + 1);
        EXPECT_EQ(t.Elements(), static_cast<int>(sections.size() + 1 + segments.size()));
        EXPECT_EQ(t.HasSegments(), !segments.empty());
        bool any_relocations = false;
        for (const ReadelfSection& s : sections) {
            SCOPED_TRACE(s.name);
            const std::uint64_t i = s.index;
            const SectionInfo* e = t.Entry(i);
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(t.NameAt(i), s.name.c_str());
            // Looking a name up must lead back to the same index, which can hold only if no name
            // occurs twice in a sample.
            EXPECT_EQ(t.IndexOfName(s.name), static_cast<std::int64_t>(i));
            EXPECT_EQ(t.AddressAt(i), s.addr);
            // SizeAt answers in a signed 32-bit number, so the listed size is narrowed before
            // comparing; memory_size, compared next, is checked against the full value.
            EXPECT_EQ(t.SizeAt(i), static_cast<std::int32_t>(s.size));
            EXPECT_EQ(e->memory_size, s.size);
            // ELF lets 0 and 1 both mean that there is no alignment constraint. The table stores 1
            // for both, so users can divide by it or round with it.
            EXPECT_EQ(e->alignment, s.align == 0 ? 1 : s.align);
            EXPECT_EQ(e->file_offset, s.offset);
            std::uint8_t attributes = 0;
            if (s.flags.find('W') != std::string::npos)
                attributes |= section_writable;
            if (s.flags.find('A') != std::string::npos)
                attributes |= section_allocated;
            if (s.flags.find('X') != std::string::npos)
                attributes |= section_executable;
            EXPECT_EQ(t.AttributesAt(i), attributes);
            const bool alloc = (attributes & section_allocated) != 0;
            // -1 stands for no expectation: section types not named in the chain below are
            // compared in their other fields but not in their classification.
            int expected = -1;
            if (s.type == "NOBITS")
                expected = section_uninitialised;
            else if (s.type == "SYMTAB")
                expected = section_symboltable;
            else if (s.type == "STRTAB")
                expected = section_stringtable;
            else if (s.type == "REL" || s.type == "RELA")
                expected = section_relocations;
            else if (s.type == "PROGBITS" && alloc)
                expected = s.size == 0 ? section_uninitialised : section_standard;
            else if (s.type == "PROGBITS")
                expected = is_debug_name(s.name) ? section_debuginfo : section_information;
            else if (s.type == "MIPS_ABIFLAGS")
                expected = section_standard;
            // Type names without a branch above leave expected at -1 and skip this comparison.
            if (expected >= 0) {
                EXPECT_EQ(t.TypeAt(i), expected) << s.type;
            }
            if (s.type == "REL" || s.type == "RELA") {
                any_relocations = true;
                // For relocation sections sh_info is the index of the section they patch. The
                // table turns that round: the patched section's entry names its relocation
                // section.
                EXPECT_EQ(t.Entry(s.info)->relocation_index, static_cast<std::int32_t>(i));
            }
            if (s.type == "SYMTAB") {
                EXPECT_EQ(t.SymbolTableIndex(), static_cast<std::int32_t>(i));
                EXPECT_EQ(t.SymbolStringsIndex(), static_cast<std::int32_t>(s.link));
                // For example, a symbol table of 160 bytes with 16-byte records has 10 elements,
                // the null symbol included.
                EXPECT_EQ(e->element_count, s.size / s.entsize);
            }
            // Contents as the file holds them, except where loading dropped them.
            const CELFSectionTable::H h = t.HandleAt(1u, i);
            // These sections are let go while loading. Their contents pointer is null and reading
            // yields 0 bytes, although the file holds data for them; the comparison with the file
            // must therefore leave them out.
            const bool dropped =
                s.name == ".comment" || s.name == ".debug_aranges" || s.name == ".debug_pubnames";
            if (s.type == "NOBITS") {
                EXPECT_EQ(t.DataOffset(h), 0xffffffffu);
                EXPECT_EQ(t.GetContentsPtr(h), nullptr);
            } else if (dropped) {
                EXPECT_EQ(t.GetContentsPtr(h), nullptr);
                char byte;
                EXPECT_EQ(t.GetContents(h, 0, &byte, 1), 0);
            } else if (s.size != 0) {
                EXPECT_EQ(t.DataOffset(h), s.offset);
                // The buffer is 8 bytes longer than the section and all of it is asked for, so the
                // result shows that a read is cut at the section's end. The surplus is removed
                // before the bytes are compared.
                Bytes got(s.size + 8);
                EXPECT_EQ(t.GetContents(h, 0, got.data(), got.size()),
                          static_cast<std::int64_t>(s.size));
                got.resize(s.size);
                EXPECT_TRUE(std::equal(got.begin(), got.end(), l.original.begin() + s.offset));
                // An offset equal to the size is the first one past the contents and reads 0
                // bytes; it does not count as an error.
                EXPECT_EQ(t.GetContents(h, static_cast<std::uint32_t>(s.size), got.data(), 1), 0);
            }
        }
        EXPECT_EQ(t.HasRelocations(), any_relocations);
        // Starts at the highest address so that the first segment with memory replaces it.
        // Segments with no memory are left out below, since one with address 0 would otherwise
        // pull the lowest address to 0.
        std::uint64_t lowest = ~std::uint64_t(0);
        for (std::size_t j = 0; j < segments.size(); ++j) {
            const ReadelfSegment& p = segments[j];
            SCOPED_TRACE(p.type);
            const std::uint64_t i = t.FirstSegmentIndex() + j;
            const SectionInfo* e = t.Entry(i);
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(t.NameAt(i), "");
            // Segments have no names, so the entry's name is empty and name_offset holds the
            // program header number, counted from 0, instead of an offset into a string table.
            EXPECT_EQ(e->name_offset, j);
            EXPECT_EQ(e->address, p.vaddr);
            EXPECT_EQ(e->load_address, p.paddr);
            EXPECT_EQ(e->size, p.filesz);
            EXPECT_EQ(e->memory_size, p.memsz);
            EXPECT_EQ(e->file_offset, p.offset);
            // Unlike a section's alignment, a segment's is compared as listed, with no replacement
            // of 0 by 1.
            EXPECT_EQ(e->alignment, p.align);
            if (p.memsz != 0)
                lowest = std::min(lowest, p.vaddr);
            if (p.type == "LOAD") {
                EXPECT_EQ(e->type, section_standard);
                // readelf prints segment flags in three fixed columns, such as "R E" or "RW ".
                // That is why the tests below look at position 2 for execute and position 1 for
                // write.
                std::uint8_t attributes = section_s | section_allocated;
                if (p.flags[2] == 'E')
                    attributes |= section_executable;
                if (p.flags[1] == 'W')
                    attributes |= section_writable;
                EXPECT_EQ(e->attributes, attributes);
                // Only the p_filesz bytes are compared: where p_memsz is larger, the rest exists
                // in memory and not in the file.
                EXPECT_TRUE(std::equal(e->contents.data.get(), e->contents.data.get() + p.filesz,
                                       l.original.begin() + p.offset));
            } else if (p.type != "DYNAMIC" && p.type != "INTERP" && p.type != "PHDR") {
                // Segment types outside the ones handled here keep an entry, so that indices still
                // follow the program headers, but they are given no section type.
                EXPECT_EQ(e->type, section_invalid);
                EXPECT_EQ(e->attributes, section_s);
            }
            if (p.type == "ABIFLAGS") {
                EXPECT_EQ(t.MipsAbiFlagsSegment(), static_cast<std::int64_t>(i));
            }
        }
        if (!segments.empty()) {
            EXPECT_EQ(t.LowestAddress(), lowest);
        }
        // The raw file stays open for the contents that are read when first used.
        EXPECT_EQ(l.raw->closes, 0);
    }
}

// All contents are slices of one image, and every name lies inside the section-name table.
TEST(ELFSectionTable, ContentsShareOneImageAndNamesLieInTheirTable) {
    for (const std::string& name : sample_names("debug_")) {
        SCOPED_TRACE(name);
        Loaded l(sample_bytes(name));
        ASSERT_FALSE(l.aborted);
        CELFSectionTable& t = l.t();
        const ELFStringTable names = t.SectionNames();
        ASSERT_NE(names.bytes, nullptr);
        // The address at which file offset 0 would lie, worked out from the first section with
        // contents. Contents at file offset 0x40 have to sit 0x40 bytes above it, so a section
        // with a buffer of its own would give a different value.
        const std::uint8_t* first = nullptr;
        for (std::uint32_t i = 1; i < t.FirstSegmentIndex(); ++i) {
            const SectionInfo* e = t.Entry(i);
            ASSERT_GE(e->name, names.bytes);
            ASSERT_LT(e->name, names.bytes + names.size);
            // Entries without bytes have no pointer to compare. Among them are uninitialised
            // sections and those dropped during loading.
            if (e->contents.empty() || e->contents.size == 0)
                continue;
            if (first == nullptr)
                first = e->contents.data.get() - e->file_offset;
            EXPECT_EQ(e->contents.data.get() - e->file_offset, first) << "section " << i;
        }
    }
}

// Loading reads the headers and the tables it checks; the contents of the other sections are read
// from the file when they are first asked for, once.
TEST(ELFSectionTable, ContentsAreReadWhenFirstAsked) {
    for (const std::string& name : sample_names("debug_")) {
        SCOPED_TRACE(name);
        // The debug information made large: a MiB appended to the file is its new place.
        Image image(sample_bytes(name));
        const std::uint64_t info = image.index_of(".debug_info");
        // Taken before the bytes are appended, so it is the offset of the first new byte.
        // Appending at the end leaves the offsets of the existing sections as they were.
        const std::uint64_t at = image.bytes.size();
        const std::uint64_t size = std::uint64_t(1) << 20;
        // k * 7 alone would repeat every 256 bytes, as only the low byte is kept. The k / 251 term
        // shifts the pattern: k = 0 gives 0 but k = 256 gives 1792 + 1, whose low byte is 1. Data
        // read from a place 256 bytes away would thus be noticed.
        for (std::uint64_t k = 0; k < size; ++k)
            image.bytes.push_back(static_cast<std::uint8_t>(k * 7 + k / 251));
        image.set_section(info, Image::offset, at);
        image.set_section(info, Image::size, size);
        Loaded l(image.bytes);
        ASSERT_FALSE(l.aborted);
        CELFSectionTable& t = l.t();
        const std::uint64_t loaded = l.raw->bytes_read;
        // The limit is 262144 bytes, a quarter of the enlarged section. The sample's own headers
        // and tables fit under it, while reading the section during Load could not.
        EXPECT_LT(loaded, size / 4) << "loading read the debug information";
        const CELFSectionTable::H h = t.HandleAt(1u, info);
        ASSERT_EQ(t.Size(h), static_cast<std::int64_t>(size));
        std::vector<std::uint8_t> bytes(size);
        EXPECT_EQ(t.GetContents(h, 0, bytes.data(), bytes.size()), static_cast<std::int64_t>(size));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.bytes.begin() + at));
        const std::uint64_t after = l.raw->bytes_read;
        // The first request must read nearly the whole MiB, at least 943718 bytes. The small
        // allowance lets part of the section have been read along with the tables during loading.
        EXPECT_GE(after, loaded + size * 9 / 10);
        // The second request returns the same bytes without going to the file. ContentsPtrAt is
        // called twice in the next check and must give one stable pointer, so callers may keep it
        // while the table lives.
        EXPECT_EQ(t.GetContents(h, 0, bytes.data(), bytes.size()), static_cast<std::int64_t>(size));
        EXPECT_EQ(t.ContentsPtrAt(info), t.ContentsPtrAt(info));
        EXPECT_EQ(l.raw->bytes_read, after) << "the contents were read twice";
    }
}

// Headers in their thousands that all name the whole file cost no copies of it.
TEST(ELFSectionTable, SixtyFiveThousandHeadersShareTheImage) {
    Image image(sample_bytes("tiny_mipsisa64r6el-linux-gnuabi64.elf"));
    const std::uint64_t names = image.shstrndx();
    // A separate copy of the 64-byte header is needed because it is inserted into the very vector
    // it comes from; iterators into that vector would not be valid arguments for insert.
    const Bytes names_header(image.bytes.begin() + image.section_at(names),
                             image.bytes.begin() + image.section_at(names) + 64);
    const Bytes null_header(64, 0);
    // The final size is worked out before the table is appended, because the headers written below
    // must already state it. 65535 headers of 64 bytes add 4194240 bytes.
    const std::uint64_t file_size = image.bytes.size() + 65535 * 64;
    const std::uint64_t table_at = image.bytes.size();
    image.bytes.insert(image.bytes.end(), null_header.begin(), null_header.end());
    image.bytes.insert(image.bytes.end(), names_header.begin(), names_header.end());
    // Index 0 is the null header and index 1 the name table, so this loop adds the 65533 headers
    // from 2 to 65534. Each starts as a copy of the name table's header, keeps its name, and
    // becomes an unallocated PROGBITS section that covers the file from offset 0 to its end.
    for (int i = 2; i < 65535; ++i) {
        image.bytes.insert(image.bytes.end(), names_header.begin(), names_header.end());
        const std::uint64_t at = image.bytes.size() - 64;
        image.put(at + 4, 4, SHT_PROGBITS);
        image.put(at + 8, 8, 0);
        image.put(at + 24, 8, 0);
        image.put(at + 32, 8, file_size);
        image.put(at + 56, 8, 0);
    }
    // The ELF header is switched to the new table: e_shoff, then the count, then the name table's
    // index, now 1. 65535 is the largest count the 16-bit field can hold.
    image.put(40, 8, table_at);
    image.put(60, 2, 65535);
    image.put(62, 2, 1);
    ASSERT_EQ(image.bytes.size(), file_size);
    // A weak pointer observes the buffer without keeping it alive or adding to use_count. It is
    // declared outside the block so that it can still be asked after the table is gone.
    std::weak_ptr<std::uint8_t> shared;
    {
        Loaded l(image.bytes, {}, 5);
        ASSERT_FALSE(l.aborted) << l.mux->ErrorNumber() << " " << l.mux->ErrorText();
        CELFSectionTable& t = l.t();
        ASSERT_EQ(t.FirstSegmentIndex(), 65535u);
        const SectionInfo* second = t.Entry(2);
        ASSERT_EQ(second->contents.size, file_size);
        shared = second->contents.data;
        for (std::uint32_t i = 2; i < 65535; ++i) {
            // Compares the addresses of the buffers, not their bytes: equal contents in separate
            // copies would cost some 4 MiB for each header and fail here.
            ASSERT_EQ(t.Entry(i)->contents.data.get(), second->contents.data.get()) << i;
            ASSERT_EQ(t.Entry(i)->type, section_information);
        }
        // One buffer held by all of them (and by the section names).
        EXPECT_GE(shared.use_count(), 65533);
        // The headers from 1 on carry the same name, so this also shows that a lookup with
        // duplicates returns the lowest index.
        EXPECT_EQ(t.IndexOfName(".shstrtab"), 1);
    }
    // Once the table and raw file are destroyed no owner may remain; a cycle or a stray reference
    // would keep the whole image in memory.
    EXPECT_TRUE(shared.expired());
}

// Sections of the linked MIPS programs are found by address; the gaps between them are not.
TEST(ELFSectionTable, AddressLookupOnPrograms) {
    for (const std::string& name : sample_names("tiny_mips")) {
        // The prefix also matches the relocatable objects, whose sections have not been given
        // addresses yet, so only the linked programs are used.
        if (name.find(".elf") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        Loaded l(sample_bytes(name));
        ASSERT_FALSE(l.aborted);
        CELFSectionTable& t = l.t();
        // Half-open: end is the first address after the section.
        struct Range {
            std::uint64_t start, end, index;
        };
        std::vector<Range> ranges;
        std::uint64_t end = 0;
        for (const ReadelfSection& s : readelf_sections(sample_path(name))) {
            // Processor-specific sections such as .reginfo are not in the maps.
            const bool kind =
                s.type == "PROGBITS" || s.type == "NOBITS" || s.type == "MIPS_ABIFLAGS";
            // Sections without the A flag take no memory, and those of size 0 cover no address, so
            // neither can be found by address.
            if (!kind || s.flags.find('A') == std::string::npos || s.size == 0)
                continue;
            ranges.push_back({s.addr, s.addr + s.size, s.index});
            end = std::max(end, s.addr + s.size);
        }
        ASSERT_GE(ranges.size(), 3u);
        std::sort(ranges.begin(), ranges.end(),
                  [](const Range& a, const Range& b) { return a.start < b.start; });
        EXPECT_EQ(t.AddressRanges().size(), ranges.size());
        int gaps = 0;
        for (std::size_t k = 0; k < ranges.size(); ++k) {
            const Range& r = ranges[k];
            // Probes the first byte, one in the middle and the last byte. Selector 0 finds nothing
            // even inside a section, whereas the other two find it.
            for (std::uint64_t a : {r.start, r.start + (r.end - r.start) / 2, r.end - 1}) {
                EXPECT_EQ(t.IndexAtAddress(a, ~std::uint64_t(1), false),
                          static_cast<std::int64_t>(r.index));
                EXPECT_EQ(t.IndexAtAddress(a, 0x80000000u, false),
                          static_cast<std::int64_t>(r.index));
                EXPECT_EQ(t.IndexAtAddress(a, 0, false), -1);
            }
            // The probe is end + 1 and not end, because with some selectors a range still answers
            // for its own end address. A section ending at 0x200 before one at 0x300 is probed at
            // 0x201; if the next began at 0x201, the condition would leave the pair out.
            if (k + 1 < ranges.size() && r.end + 1 < ranges[k + 1].start) {
                ++gaps;
                for (std::uint64_t selector : {~std::uint64_t(1), std::uint64_t(0x80000000u),
                                               std::uint64_t(0), std::uint64_t(5)})
                    EXPECT_EQ(t.IndexAtAddress(r.end + 1, selector, false), -1) << selector;
            }
        }
        // Without at least one gap the checks for addresses that find nothing would not have run.
        EXPECT_GT(gaps, 0);
        // Only .text is code.
        const std::int64_t text = t.IndexOfName(".text");
        // With true as the last argument the lookup is limited to code, for which .text supplies
        // the single range.
        EXPECT_EQ(t.IndexAtAddress(t.AddressAt(text), 0x80000000u, true), text);
        EXPECT_EQ(t.CodeRanges().size(), 1u);
        EXPECT_EQ(t.EndAddress(), end);
        EXPECT_EQ(t.IndexAtAddress(end + 0x100, 0x80000000u, false), -1);
    }
}

// Each word a debug relocation patches holds the laid-out address of the symbol's section, the
// symbol's value and the addend, at the width of its type; no other byte changes.
TEST(ELFSectionTable, DebugRelocationsMatchReadelf) {
    for (const std::string& name : sample_names("debug_")) {
        SCOPED_TRACE(name);
        const std::string path = sample_path(name);
        Loaded l(sample_bytes(name));
        ASSERT_FALSE(l.aborted);
        CELFSectionTable& t = l.t();
        const bool wide = l.generics->Is64();
        const bool big = l.original[EI_DATA] == ELFDATA2MSB;
        // Contents before relocation.
        std::map<std::uint64_t, Bytes> before;
        // Collects the debug sections with a relocation section, before relocate() changes them. A
        // relocation_index of 0 means none, as index 0 is the null header. The copies serve twice:
        // as the source of addends stored in place and as the reference for untouched bytes.
        for (std::uint32_t i = 1; i < t.FirstSegmentIndex(); ++i) {
            const SectionInfo* e = t.Entry(i);
            // Dropped sections (.debug_aranges) are not relocated.
            if (e->type == section_debuginfo && e->relocation_index != 0 && !e->contents.empty())
                before[i] = Bytes(e->contents.data.get(), e->contents.data.get() + e->size);
        }
        ASSERT_FALSE(before.empty());
        l.relocate();
        // The allocated sections lie one after another.
        std::uint64_t next = 0;
        // The first listed section has no predecessor to compare with, so its own address is not
        // checked. After it, each must start exactly where the one before ended: sizes 0x20 and
        // 0x10 from address a put the third section at a + 0x30.
        bool first = true;
        for (std::uint32_t i = 1; i < t.FirstSegmentIndex(); ++i) {
            const SectionInfo* e = t.Entry(i);
            const bool listed = (e->type == section_standard || e->type == section_uninitialised) &&
                                (e->attributes & section_allocated);
            if (!listed)
                continue;
            if (!first) {
                EXPECT_EQ(e->address, next) << t.NameAt(i);
            }
            first = false;
            next = e->address + e->size;
        }
        // Symbol values and sections, from readelf.
        std::map<std::uint64_t, std::pair<std::uint64_t, std::string>> symbols;
        // The captures are the symbol's number, its value in hexadecimal and its section column;
        // size, type, binding and visibility are passed over. Headings and blank lines do not
        // match and so add nothing.
        static const std::regex symbol_row(
            R"(^\s*(\d+):\s+([0-9a-f]+)\s+\d+\s+\S+\s+\S+\s+\S+\s+(\S+).*$)");
        for (const std::string& line : lines_of(readelf({"-s", "-W"}, path))) {
            std::smatch m;
            if (std::regex_match(line, m, symbol_row))
                symbols[std::stoull(m[1])] = {hex(m[2]), m[3]};
        }
        ASSERT_FALSE(symbols.empty());
        // The relocations of the debug sections.
        static const std::regex heading(R"(^Relocation section '(\S+)' at offset.*$)");
        // Captures offset, info word and type name, then the sign and size of an addend if one is
        // printed. The addend group is optional because REL records carry none in the listing.
        // Lines that do not start with a hexadecimal offset are ignored.
        static const std::regex row(
            R"(^([0-9a-f]+)\s+([0-9a-f]+)\s+(R_\S+)\s+[0-9a-f]+\s+\S+(?:\s+([+-])\s+([0-9a-f]+))?\s*$)");
        std::map<std::uint64_t, std::vector<bool>> patched;
        // Section whose rows are being read; 0 means that the current heading is not a section
        // under test and its rows are skipped.
        std::uint64_t target = 0;
        int checked = 0;
        for (const std::string& line : lines_of(readelf({"-r", "-W"}, path))) {
            std::smatch m;
            if (std::regex_match(line, m, heading)) {
                std::string section = m[1];
                // Cuts the relocation prefix off by searching for the second dot:
                // ".rela.debug_info" has it at position 5 and ".rel.debug_info" at 4, and both
                // leave ".debug_info".
                section = section.substr(section.find('.', 1));
                // An unknown name gives -1, which the cast turns into a huge index that before
                // does not contain, so it ends up as 0 as well.
                target = before.count(static_cast<std::uint64_t>(t.IndexOfName(section)))
                             ? static_cast<std::uint64_t>(t.IndexOfName(section))
                             : 0;
                continue;
            }
            if (target == 0 || !std::regex_match(line, m, row))
                continue;
            const std::uint64_t offset = hex(m[1]);
            const std::uint64_t info = hex(m[2]);
            const std::string type = m[3];
            // ELF packs the symbol index above the type, with 32 bits for the type in the 64-bit
            // class and 8 in the other. A 32-bit info of 0x502 means symbol 5 and type 2.
            const std::uint64_t symbol = wide ? info >> 32 : info >> 8;
            // Stays 0 for a type not listed below, and the assertion then stops the test, since an
            // unknown width would make the comparison meaningless.
            unsigned width = 0;
            if (type == "R_MIPS_32" || type == "R_X86_64_32" || type == "R_X86_64_32S")
                width = 4;
            else if (type == "R_MIPS_64" || type == "R_X86_64_64")
                width = 8;
            ASSERT_NE(width, 0u) << "unexpected relocation type " << type;
            const Bytes& old = before[target];
            // Reads width bytes in the file's own byte order. It is used both on the copy taken
            // before relocation and on the patched contents, so the two are decoded alike.
            const auto word = [&](const std::uint8_t* at) {
                std::uint64_t v = 0;
                for (unsigned k = 0; k < width; ++k)
                    v |= big ? std::uint64_t(at[k]) << (8 * (width - 1 - k))
                             : std::uint64_t(at[k]) << (8 * k);
                return v;
            };
            // With REL records the addend is what the word held before relocation, so it has to
            // come from the saved copy. Where readelf prints an addend, that one replaces it.
            std::uint64_t addend = word(old.data() + offset);
            if (m[4].matched) {
                addend = hex(m[5]);
                // readelf prints sign and magnitude. Subtracting from 0 gives the 64-bit two's
                // complement, so "- 4" becomes 0xfffffffffffffffc and the addition below then
                // subtracts 4.
                if (m[4] == "-")
                    addend = 0 - addend;
            }
            ASSERT_TRUE(symbols.count(symbol)) << symbol;
            // The section column can also hold words such as UND or ABS, for which no section
            // address exists. The assertion demands a number before stoull converts it.
            const std::string ndx = symbols[symbol].second;
            ASSERT_TRUE(std::all_of(ndx.begin(), ndx.end(), ::isdigit)) << ndx;
            // The address is read after relocate(), when the sections have been laid out. A
            // section at 0x40, a symbol value of 0x8 and an addend of 0x10 give 0x58; for 4-byte
            // words the sum is then reduced to its low 32 bits.
            std::uint64_t expected = t.AddressAt(std::stoull(ndx)) + symbols[symbol].first + addend;
            if (width == 4)
                expected &= 0xffffffffu;
            EXPECT_EQ(word(t.Entry(target)->contents.data.get() + offset), expected)
                << t.NameAt(target) << " +" << offset << " " << type;
            // One mark for each byte of the section. The marks gather over all its relocations,
            // because resize leaves existing marks alone once the size is right.
            std::vector<bool>& marks = patched[target];
            marks.resize(old.size());
            for (unsigned k = 0; k < width; ++k)
                marks[offset + k] = true;
            ++checked;
        }
        // Guards against patterns that match nothing, in which case no word would have been
        // compared.
        EXPECT_GT(checked, 5);
        // Walks the unmarked bytes of the saved sections. A section that no row patched gets an
        // empty mark list from operator[], so k >= marks.size() makes the loop compare it in full.
        for (const auto& section : before) {
            const std::uint8_t* now = t.Entry(section.first)->contents.data.get();
            const std::vector<bool>& marks = patched[section.first];
            for (std::size_t k = 0; k < section.second.size(); ++k)
                if (k >= marks.size() || !marks[k]) {
                    ASSERT_EQ(now[k], section.second[k]) << t.NameAt(section.first) << " +" << k;
                }
        }
        // The relocation sections have served.
        for (const auto& section : before)
            EXPECT_TRUE(t.Entry(t.Entry(section.first)->relocation_index)->contents.empty());
    }
}

// A relocation whose word would end past its section changes nothing and touches nothing
// beyond it.
TEST(ELFSectionTable, RelocationOfAWordPastItsSectionIsSkipped) {
    for (const std::string& name : sample_names("debug_")) {
        SCOPED_TRACE(name);
        Image image(sample_bytes(name));
        const std::uint64_t info = image.index_of(".debug_info");
        // Found by its target in sh_info and not by its name, so the same code serves REL and RELA
        // samples. 0 means none was found, which the assertion after the loop rejects.
        std::uint64_t rel = 0;
        for (std::uint64_t i = 1; i < image.shnum(); ++i)
            if (image.section(i, Image::info) == info &&
                (image.section(i, Image::type) == SHT_REL ||
                 image.section(i, Image::type) == SHT_RELA))
                rel = i;
        ASSERT_NE(rel, 0u);
        // Every relocation now names the last two bytes of the section.
        const std::uint64_t size = image.section(info, Image::size);
        // The record size separates REL from RELA and the two classes. Only the first field of
        // each record, its offset of 4 or 8 bytes, is overwritten below; symbol, type and addend
        // stay valid, so the position alone is at fault.
        const std::uint64_t entry = image.section(rel, Image::entsize);
        const std::uint64_t at = image.section(rel, Image::offset);
        for (std::uint64_t k = 0; k < image.section(rel, Image::size) / entry; ++k)
            image.put(at + k * entry, image.wide() ? 8 : 4, size - 2);
        Loaded l(image.bytes);
        ASSERT_FALSE(l.aborted);
        const SectionInfo* e = l.t().Entry(info);
        // With a section of 100 bytes the records now point at offset 98, and a 4-byte word there
        // would cover 98 to 101. The copy is taken after loading and before relocation, so even a
        // change to the last two bytes shows.
        const Bytes old(e->contents.data.get(), e->contents.data.get() + e->size);
        l.relocate();
        EXPECT_TRUE(std::equal(old.begin(), old.end(), e->contents.data.get()));
    }
}

// Files damaged in one field: each ends loading with its message, and the table has no entries.
TEST(ELFSectionTable, DamagedFilesAbortWithTheirMessage) {
    // One damaged file: the sample, the edit, and the message number and detail text the load must
    // end with. An empty detail means that the message is given none.
    struct Case {
        const char* what;
        const char* sample;
        std::function<void(Image&)> damage;
        int message;
        const char* detail;
    };
    // The returned function captures by value because it runs after this call has ended. The
    // section is looked up only when the edit is applied, on the image of that case.
    const auto field = [](const char* section, Image::Field f, std::uint64_t v) {
        return [=](Image& image) { image.set_section(image.index_of(section), f, v); };
    };
    // Some values aim at arithmetic. The offset 0xfffffffffffffff0 plus a size above 16 passes
    // 2^64 and comes out small, so comparing that sum with the file size would accept it. The
    // string table sizes 0x100000010 and 0xffffffff00000010 both have 0x10 as their low 32 bits,
    // so they would look small if cut to that width.
    const std::vector<Case> cases = {
        {"symbol table link", "tiny_mips-linux-gnu.o", field(".symtab", Image::link, 999), 47015,
         "symbol table has invalid string table index"},
        {"symbol table link to a non-string table", "tiny_mipsel-linux-gnu.o",
         [](Image& i) { i.set_section(i.index_of(".symtab"), Image::link, i.index_of(".text")); },
         47028, ""},
        {"relocation target", "tiny_mipsel-linux-gnu.o", field(".rel.text", Image::info, 500),
         47015, "bad section index"},
        {"name past the table", "tiny_mipsisa64r6-linux-gnuabi64.o",
         field(".text", Image::name, 0x10000), 47023, ""},
        {"symbol entry size", "tiny_mipsisa64r6el-linux-gnuabi64.o",
         field(".symtab", Image::entsize, 16), 47018, ""},
        {"relocation with addend entry size", "tiny_mipsisa64r6-linux-gnuabi64.o",
         field(".rela.text", Image::entsize, 16), 47019, ""},
        {"relocation entry size", "tiny_mips-linux-gnu.o", field(".rel.text", Image::entsize, 12),
         47020, ""},
        {"string table entry size", "tiny_x86_64-linux-gnu.o", field(".strtab", Image::entsize, 2),
         47034, ""},
        {"dirty null header", "tiny_mips-linux-gnu.elf",
         [](Image& i) { i.set_section(0, Image::addr, 4); }, 47021, ""},
        {"contents past the end", "tiny_mipsel-linux-gnu.elf",
         field(".text", Image::offset, 0x7fffff00), 47011, ""},
        {"contents offset that wraps", "tiny_mipsisa64r6el-linux-gnuabi64.elf",
         field(".text", Image::offset, 0xfffffffffffffff0ull), 47011, ""},
        {"string table past the file", "tiny_mipsisa64r6-linux-gnuabi64.elf",
         field(".strtab", Image::size, 0x100000010ull), 47033, ""},
        {"string table size that wraps", "tiny_x86_64-linux-gnu.elf",
         [](Image& i) {
             const std::uint64_t s = i.index_of(".strtab");
             i.set_section(s, Image::size, 0xffffffff00000010ull);
         },
         47033, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image(sample_bytes(c.sample));
        c.damage(image);
        Loaded l(image.bytes);
        // The table exists only if the header reader accepted the file, so this shows that the
        // damage is found by Load and not earlier.
        ASSERT_TRUE(l.table);
        EXPECT_TRUE(l.aborted);
        EXPECT_EQ(l.mux->ErrorNumber(), c.message);
        EXPECT_EQ(l.mux->ErrorText(), ObjFileMessageText(c.message));
        EXPECT_EQ(l.mux->ErrorDetail(), c.detail);
        // Status 1 goes with an abandoned load; the inconsistent overlay in KorvaOverlaySections
        // gives 3 and loads on.
        EXPECT_EQ(l.mux->ProcessingStatus(), 1);
        // After an abort the table must not expose entries it had already read: it counts 0
        // elements and answers names and indices with -1.
        EXPECT_EQ(l.t().Elements(), 0);
        EXPECT_EQ(l.t().IndexOfName(".text"), -1);
        EXPECT_EQ(l.t().SizeAt(1), -1);
    }
}

// Uses the same edit as the "dirty null header" case above, which ends with message 47021 when the
// option is not given. With it the load goes on, and entry 0 still reports address 0 instead of
// the 4 written into the file.
TEST(ELFSectionTable, DirtyNullHeaderIsToleratedWhenTheFileAllowsIt) {
    Image image(sample_bytes("tiny_mips-linux-gnu.elf"));
    image.set_section(0, Image::addr, 4);
    Loaded l(image.bytes, {{raw_option_tolerate_null_section, true}});
    EXPECT_FALSE(l.aborted);
    EXPECT_EQ(l.mux->ErrorNumber(), 0);
    EXPECT_EQ(l.t().AddressAt(0), 0u);
    EXPECT_GT(l.t().IndexOfName(".text"), 0);
}

// The problem costs only the one section: loading continues with a single warning and no abort.
// The entry keeps its index and type but loses address, size, contents and its link to the
// relocation section, so relocate() has nothing to patch there.
TEST(ELFSectionTable, DebugSectionAtNonZeroAddressIsEmptied) {
    Image image(sample_bytes("debug_mipsel-linux-gnu.o"));
    const std::uint64_t info = image.index_of(".debug_info");
    image.set_section(info, Image::addr, 0x1000);
    Loaded l(image.bytes);
    ASSERT_FALSE(l.aborted);
    ASSERT_EQ(l.mux->Warnings().size(), 1u);
    EXPECT_EQ(l.mux->Warnings()[0].number, 47600);
    EXPECT_EQ(l.mux->Warnings()[0].detail,
              "debugging features associated with \".debug_info\" will be missing");
    const SectionInfo* e = l.t().Entry(info);
    EXPECT_EQ(e->address, 0u);
    EXPECT_EQ(e->size, 0u);
    EXPECT_EQ(e->relocation_index, 0);
    EXPECT_TRUE(e->contents.empty());
    EXPECT_EQ(l.t().TypeAt(info), section_debuginfo);
    // The other debug sections are still relocated.
    l.relocate();
    EXPECT_GT(l.t().SizeAt(static_cast<std::uint64_t>(l.t().IndexOfName(".debug_line"))), 0);
}

// A dynamic segment built into a real program: its DT_SYMENT must be the symbol record size; a
// segment without DT_SYMENT (-1 below) has no symbols either.
TEST(ELFSectionTable, DynamicSegmentSymbolsNeedTheirRecordSize) {
    for (const char* name : {"tiny_mips-linux-gnu.elf", "tiny_mipsisa64r6el-linux-gnuabi64.elf"}) {
        // 16 is the record size of the 32-bit class and 24 that of the 64-bit one, so each of them
        // is right for one sample and wrong for the other. The remaining values are wrong for
        // both.
        for (std::int64_t syment : {-1, 0, 1, 7, 16, 24, 1000}) {
            SCOPED_TRACE(std::string(name) + " DT_SYMENT " + std::to_string(syment));
            Image image(sample_bytes(name));
            const std::uint64_t symtab = image.index_of(".symtab");
            const std::uint64_t strtab = image.index_of(".strtab");
            const std::uint64_t sym_at = image.section(symtab, Image::offset);
            const std::uint64_t str_at = image.section(strtab, Image::offset);
            // The symbols are taken to reach from their table up to the string table, so this
            // order is needed for the length checked further down.
            ASSERT_LT(sym_at, str_at);
            const std::size_t word = image.wide() ? 8 : 4;
            // The old end of the file, where the dynamic array is appended.
            const std::uint64_t dyn_at = image.bytes.size();
            // The dynamic array names its tables by address: the first loaded segment is made
            // to reach over the symbol and string tables.
            std::uint64_t load = 0;
            while (load < image.phnum() && image.program(load, Image::p_type) != PT_LOAD)
                ++load;
            ASSERT_LT(load, image.phnum());
            const std::uint64_t from = image.program(load, Image::p_offset);
            ASSERT_LE(from, sym_at);
            const std::uint64_t vaddr = image.program(load, Image::p_vaddr);
            // The segment now runs from its own offset to the old end of the file, so an address
            // maps back to a file offset by plain subtraction. With from = 0 and vaddr = 0x400000,
            // a symbol table at offset 0x1000 has the address 0x401000.
            image.set_program(load, Image::p_filesz, dyn_at - from);
            image.set_program(load, Image::p_memsz, dyn_at - from);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> tags = {
                {DT_STRTAB, vaddr + (str_at - from)},
                {DT_STRSZ, image.section(strtab, Image::size)},
                {DT_SYMTAB, vaddr + (sym_at - from)}};
            // A negative value leaves the tag out altogether, which differs from a tag holding 0.
            if (syment >= 0)
                tags.emplace_back(DT_SYMENT, static_cast<std::uint64_t>(syment));
            tags.emplace_back(DT_NULL, 0);
            // Room first, then the values, because put() throws past the end. Each entry is a tag
            // word and a value word: 5 entries in a 32-bit file take 5 * 2 * 4 = 40 bytes.
            image.bytes.resize(image.bytes.size() + tags.size() * 2 * word);
            for (std::size_t k = 0; k < tags.size(); ++k) {
                image.put(dyn_at + 2 * k * word, word, tags[k].first);
                image.put(dyn_at + (2 * k + 1) * word, word, tags[k].second);
            }
            // The last program header (GNU_STACK) becomes the dynamic segment.
            const std::uint64_t j = image.phnum() - 1;
            image.set_program(j, Image::p_type, PT_DYNAMIC);
            image.set_program(j, Image::p_offset, dyn_at);
            image.set_program(j, Image::p_filesz, tags.size() * 2 * word);
            // The option makes the table take its dynamic information from the segment and not
            // from a section.
            Loaded l(image.bytes, {{raw_option_dynamic_from_segment, true}});
            ASSERT_FALSE(l.aborted);
            const std::uint64_t e = l.t().FirstSegmentIndex() + j;
            const SectionInfo* d = l.t().Entry(e);
            EXPECT_EQ(d->type, section_dynamic);
            // The link leads to the entry itself, since the string table belongs to the dynamic
            // segment and has no section of its own. It is there with its DT_STRSZ size whatever
            // DT_SYMENT holds.
            EXPECT_EQ(d->link, static_cast<std::int32_t>(e));
            EXPECT_EQ(l.t().StringTableOf(e).size, image.section(strtab, Image::size));
            const std::uint64_t record = image.wide() ? 24 : 16;
            if (syment == static_cast<std::int64_t>(record)) {
                // As many symbols as the symbol table holds.
                EXPECT_EQ(d->element_count, image.section(symtab, Image::size) / record);
                // The length is the distance between the two tables and not count times record
                // size, so it includes any padding in between.
                EXPECT_EQ(d->dynamic_symbols.size, str_at - sym_at);
                ASSERT_FALSE(d->dynamic_symbols.empty());
                EXPECT_EQ(std::memcmp(d->dynamic_symbols.data.get(), image.bytes.data() + sym_at,
                                      str_at - sym_at),
                          0);
                EXPECT_EQ(d->symbol_data_link, static_cast<std::int32_t>(e));
            } else {
                // A wrong or absent record size costs only the symbols: the load succeeds and the
                // strings checked above remain.
                EXPECT_EQ(d->element_count, 0u);
                EXPECT_TRUE(d->dynamic_symbols.empty());
            }
        }
    }
}

// The dynamic fixtures' dynamic segments against readelf -d: the string table DT_STRSZ bytes at
// DT_STRTAB, the symbols from DT_SYMTAB up to it, as many as DT_MIPS_SYMTABNO counts.
TEST(ELFSectionTable, DynamicSegmentTablesAreWhereReadelfShowsTheTags) {
    // Captures the tag name in parentheses and the value, in either base. It is used with
    // regex_search, so words after the value, such as a unit, do not matter.
    const std::regex entry(R"(^\s*0x[0-9a-f]+\s+\((\w+)\)\s+(0x[0-9a-f]+|[0-9]+))");
    int checked = 0;
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures) {
        if (std::string(f.traits).find("dynamic") == std::string::npos)
            continue;
        SCOPED_TRACE(f.name);
        // Each tag's last value, by readelf's name of it.
        std::map<std::string, std::uint64_t> tags;
        for (const std::string& line : lines_of(readelf({"-d", "-W"}, f.path))) {
            std::smatch found;
            if (std::regex_search(line, found, entry))
                tags[found[1]] = std::stoull(found[2], nullptr, 0);
        }
        // Checked before use because operator[] on the map would quietly supply 0 for an absent
        // tag.
        for (const char* name : {"STRTAB", "STRSZ", "SYMTAB", "SYMENT", "MIPS_SYMTABNO"})
            ASSERT_EQ(tags.count(name), 1u) << name;
        const std::string text = test_support::file_contents(f.path);
        Loaded l(Bytes(text.begin(), text.end()), {{raw_option_dynamic_from_segment, true}});
        ASSERT_FALSE(l.aborted);
        // The search starts at the segments, because a dynamic section would have the same type
        // and a lower index.
        std::uint64_t e = l.t().FirstSegmentIndex();
        while (e < static_cast<std::uint64_t>(l.t().SectionInfoCount()) &&
               l.t().TypeAt(e) != section_dynamic)
            ++e;
        ASSERT_LT(e, static_cast<std::uint64_t>(l.t().SectionInfoCount()));
        const SectionInfo* d = l.t().Entry(e);
        EXPECT_EQ(l.t().StringTableOf(e).size, tags["STRSZ"]);
        EXPECT_EQ(d->dynamic_strings.size, tags["STRSZ"]);
        // The string table's address ends the symbols here as well, and both tags are addresses in
        // the same segment, so their difference is a length in bytes.
        EXPECT_EQ(d->dynamic_symbols.size, tags["STRTAB"] - tags["SYMTAB"]);
        EXPECT_EQ(tags["SYMENT"], 16u);
        // The count comes from a tag of its own and is not derived from the length divided by 16,
        // so padding before the strings does not add symbols.
        EXPECT_EQ(d->element_count, tags["MIPS_SYMTABNO"]);
        ++checked;
    }
    // Fixtures are picked by their traits, so a renamed trait would leave the loop empty; the
    // fixed count prevents that.
    EXPECT_EQ(checked, 3);
}

// A section-name table that has lost its final zero: names that reach its end are cut there,
// in the table and in both dumps.
TEST(ELFSectionTable, UnterminatedNamesAreCutAtTheTableEnd) {
    for (const char* sample :
         {"tiny_mipsel-linux-gnu.elf", "tiny_mipsisa64r6-linux-gnuabi64.elf"}) {
        SCOPED_TRACE(sample);
        Image image(sample_bytes(sample));
        const std::uint64_t names = image.shstrndx();
        // Only the stated size shrinks by one. The zero byte is still in the file just behind the
        // table, and is overwritten below.
        const std::uint64_t size = image.section(names, Image::size) - 1;
        image.set_section(names, Image::size, size);
        // The text names the three bytes before the lost zero, and nothing after them is zero.
        const std::uint64_t text = image.index_of(".text");
        // For a shortened table of 100 bytes the name starts at 97, so the three bytes 97 to 99
        // are all of it that lies inside.
        image.set_section(text, Image::name, size - 3);
        const std::uint64_t end = image.section(names, Image::offset) + size;
        // Where the filling has to stop: at the section headers if they follow the table,
        // otherwise at the end of the file. Writing 'Z' into the headers would damage the file in
        // another way.
        const std::uint64_t stop = image.shoff() > end ? image.shoff() : image.bytes.size();
        ASSERT_GT(stop, end + 1);
        // Up to 64 bytes behind the table lose their zeros, so a reader that runs past the end
        // returns a visibly longer name and does not stop by luck at the old terminator.
        for (std::uint64_t k = end; k < std::min<std::uint64_t>(end + 64, stop); ++k)
            if (image.bytes[k] == 0)
                image.bytes[k] = 'Z';
        image.bytes.resize(std::max<std::uint64_t>(image.bytes.size(), end));
        Loaded l(image.bytes, {}, 5, true);
        ASSERT_FALSE(l.aborted) << l.mux->ErrorNumber();
        const std::string expected(reinterpret_cast<const char*>(image.bytes.data()) + end - 3, 3);
        EXPECT_STREQ(l.t().NameAt(text), expected.c_str());
        std::ostringstream detail;
        l.t().Print(detail, l.t().HandleAt(1u, text), 1, 0);
        // 7 is the length of "SInfo: " and 40 the width of the name column. Padding must follow
        // the three characters directly.
        EXPECT_EQ(detail.str().substr(0, 7 + 40),
                  "SInfo: " + ObjFileDebug::PadRight(expected, 40, ' '));
        std::ostringstream raw;
        l.t().DumpRawHeaders(raw);
        // The byte at end is now 'Z', so the expected name followed by "Z" would appear only if
        // the dump had read past the table.
        EXPECT_EQ(raw.str().find(expected + "Z"), std::string::npos);
    }
}

// The raw dump at load lists every section and program header once, with their names.
TEST(ELFSectionTable, RawDumpAtLoadAndDetailedForms) {
    std::ostringstream debug;
    // The stream is global state. The old one is put back right after loading and before the first
    // assertion that can leave the test, as debug is a local object.
    std::ostream* previous = ObjFileDebug::SetDebugStream(&debug);
    const std::string name = "tiny_mipsisa64r6el-linux-gnuabi64.elf";
    Loaded l(sample_bytes(name), {}, 5, true);
    ObjFileDebug::SetDebugStream(previous);
    ASSERT_FALSE(l.aborted);
    const std::vector<std::string> lines = lines_of(debug.str());
    const std::vector<ReadelfSection> sections = readelf_sections(sample_path(name));
    const std::vector<ReadelfSegment> segments = readelf_segments(sample_path(name));
    ASSERT_EQ(lines.size(), 1 + sections.size() + 1 + segments.size());
    EXPECT_EQ(lines[0].rfind("                Name", 0), 0u);
    for (const ReadelfSection& s : sections) {
        const std::string& line = lines[1 + s.index];
        EXPECT_EQ(line.rfind(std::to_string(s.index) + " ", 0), 0u) << line;
        EXPECT_NE(line.find(s.name), std::string::npos) << line;
    }
    for (std::size_t j = 0; j < segments.size(); ++j)
        EXPECT_EQ(lines[2 + sections.size() + j].rfind(std::to_string(j) + " ", 0), 0u);
    CELFSectionTable& t = l.t();
    std::ostringstream section, segment, bad;
    const std::uint64_t text = static_cast<std::uint64_t>(t.IndexOfName(".text"));
    t.Print(section, t.HandleAt(1u, text), 1, 0);
    EXPECT_EQ(section.str().rfind("SInfo: .text                                    standard", 0),
              0u)
        << section.str();
    // A section is printed with Addr alone, whereas a segment also shows its load address as
    // PAddr; the checks on the segment below look for that difference.
    EXPECT_NE(section.str().find(" Str/Sym/Rel:  0 Addr:"), std::string::npos);
    EXPECT_EQ(section.str().find("PAddr"), std::string::npos);
    t.Print(segment, t.HandleAt(1u, t.FirstSegmentIndex()), 1, 0);
    EXPECT_EQ(segment.str().rfind("SInfo:  ", 0), 0u) << segment.str();
    EXPECT_NE(segment.str().find(" PAddr:"), std::string::npos);
    EXPECT_NE(segment.str().find(" f Sec:  0 Prg:  0 ASpaceRam"), std::string::npos)
        << segment.str();
    // A special index has no entry behind it, so printing its handle writes nothing at all.
    t.Print(bad, t.HandleAt(1u, 0xfff1), 1, 0);
    EXPECT_EQ(bad.str(), "");
}

// The sample is a relocatable object and the owner number 3 is arbitrary; it only has to come back
// from the handles. The queries cover the edges of the index range: unknown names, special
// indices, the first index past the end, and one that does not fit in 32 bits.
TEST(ELFSectionTable, HandlesAndIndexQueries) {
    Loaded l(sample_bytes("tiny_mips-linux-gnu.o"));
    ASSERT_FALSE(l.aborted);
    CELFSectionTable& t = l.t();
    EXPECT_EQ(t.Handle(".nothing"), handles::NullSectionHandle());
    // Special indices belong to no file, so the owner passed in is replaced by special_owner.
    // SHN_ABS is accepted this way, while 0xfff3 gives the null handle.
    const CELFSectionTable::H special = t.HandleAt(3u, SHN_ABS);
    EXPECT_EQ(special.Owner(), handles::special_owner);
    EXPECT_TRUE(t.IsASpecialSectionHandle(special));
    EXPECT_FALSE(t.IsABadHandle(special));
    EXPECT_EQ(t.HandleAt(3u, 0xfff3), handles::NullSectionHandle());
    // The walk visits 1 to the last entry, then ends on the null handle.
    std::vector<std::uint64_t> visited;
    // iterate() returns the handle it was given and moves h on to the next, so the first index
    // recorded is 1. After the last entry h becomes the null handle, which IsABadHandle
    // recognises.
    CELFSectionTable::H h = t.FirstHandleForOwner(3);
    while (!t.IsABadHandle(h)) {
        EXPECT_EQ(h.Owner(), 3u);
        visited.push_back(t.iterate(h).Index());
    }
    EXPECT_EQ(h, handles::NullSectionHandle());
    ASSERT_EQ(visited.size(), static_cast<std::size_t>(t.Elements() - 1));
    EXPECT_EQ(visited.front(), 1u);
    EXPECT_EQ(visited.back(), static_cast<std::uint64_t>(t.Elements() - 1));
    const std::uint64_t bss = static_cast<std::uint64_t>(t.IndexOfName(".bss"));
    EXPECT_EQ(t.DataOffset(t.HandleAt(3u, bss)), 0xffffffffu);
    // An uninitialised section answers -1, unlike a dropped one, which answers 0. h only serves as
    // a buffer of at least one byte here, as the walk is finished.
    EXPECT_EQ(t.GetContents(t.HandleAt(3u, bss), 0, &h, 1), -1);
    EXPECT_EQ(t.ValidatedIndex(0xfff2), 0xfff2);
    EXPECT_EQ(t.ValidatedIndex(static_cast<std::uint32_t>(t.Elements())), -1);
    EXPECT_TRUE(t.IsBadSectionIndex(static_cast<std::uint64_t>(t.Elements())));
    EXPECT_FALSE(t.IsBadSectionIndex(0xfff1));
    // The low 32 bits of this index are 1, a valid section. The answer -1 shows that the index is
    // compared at full width and not cut first.
    EXPECT_EQ(t.Size(t.HandleAt(3u, 0x100000001ull)), -1);
    EXPECT_STREQ(t.Name(handles::NullSectionHandle()), "");
    // An index out of range still gives an object that can be asked, with type 0, so the result
    // can be used without a null check.
    EXPECT_EQ(t.SectionInfoAt(9999)->Type(), 0);
    EXPECT_EQ(t.SectionInfoAt(bss)->Type(), section_uninitialised);
    const std::uint64_t rel = static_cast<std::uint64_t>(t.IndexOfName(".rel.text"));
    // The question is whether a section is the target of relocations: .text is, while the section
    // that holds the records is not.
    EXPECT_FALSE(t.HasRelocations(t.HandleAt(3u, rel)));
    EXPECT_TRUE(
        t.HasRelocations(t.HandleAt(3u, static_cast<std::uint64_t>(t.IndexOfName(".text")))));
}

// With exactly two sections, the selectors decide what an address at a boundary finds.
TEST(ELFSectionTable, TwoSectionsAndTheSelectors) {
    Image image(sample_bytes("tiny_mipsel-linux-gnu.elf"));
    const std::uint64_t first = image.index_of(".text");
    const std::uint64_t second = image.index_of(".data");
    // Reduces the file to two allocated sections at [0x100, 0x200) and [0x300, 0x400). NOBITS
    // frees them from needing file contents at their new sizes. The symbol and string tables stay,
    // so names and links remain valid, and the rest become SHT_NULL.
    for (std::uint64_t i = 1; i < image.shnum(); ++i) {
        const std::string n = image.section_name(i);
        if (i == first || i == second) {
            image.set_section(i, Image::type, SHT_NOBITS);
            image.set_section(i, Image::flags, SHF_ALLOC | SHF_WRITE);
            image.set_section(i, Image::addr, i == first ? 0x100 : 0x300);
            image.set_section(i, Image::size, 0x100);
        } else if (n != ".symtab" && n != ".strtab" && n != ".shstrtab") {
            image.set_section(i, Image::type, SHT_NULL);
        }
    }
    Loaded l(image.bytes);
    ASSERT_FALSE(l.aborted);
    CELFSectionTable& t = l.t();
    ASSERT_EQ(t.AddressRanges().size(), 2u);
    const std::int64_t a = static_cast<std::int64_t>(first);
    const std::int64_t b = static_cast<std::int64_t>(second);
    // 0x200 is the first address after .text and before .data. Selectors ~1 and 7 still give it to
    // .text, while 0x80000000 treats the end as outside.
    EXPECT_EQ(t.IndexAtAddress(0x200, ~std::uint64_t(1), false), a);
    EXPECT_EQ(t.IndexAtAddress(0x200, 7, false), a);
    EXPECT_EQ(t.IndexAtAddress(0x200, 0x80000000u, false), -1);
    // The end of the last range is found with each of the three selectors, unlike the end of a
    // range that has another after it.
    for (std::uint64_t selector : {~std::uint64_t(1), std::uint64_t(0x80000000u), std::uint64_t(7)})
        EXPECT_EQ(t.IndexAtAddress(0x400, selector, false), b);
    EXPECT_EQ(t.IndexAtAddress(0xff, 0x80000000u, false), -1);
    EXPECT_EQ(t.EndAddress(), 0x400u);
}

// A section that reaches past the top of the address space ends at the top.
TEST(ELFSectionTable, RangesEndAtTheTopOfTheAddressSpace) {
    Image image(sample_bytes("tiny_mipsisa64r6-linux-gnuabi64.elf"));
    const std::uint64_t text = image.index_of(".text");
    // With a size above 16 the sum of address and size passes 2^64: a size of 0x100 would give the
    // end 0xf0, below the start. The range has to end at the highest address instead.
    image.set_section(text, Image::addr, 0xfffffffffffffff0ull);
    Loaded l(image.bytes);
    ASSERT_FALSE(l.aborted);
    CELFSectionTable& t = l.t();
    bool found = false;
    // Each map entry pairs a (start, end) key with the section index.
    for (const auto& range : t.AddressRanges())
        if (range.second == text) {
            EXPECT_EQ(range.first.first, 0xfffffffffffffff0ull);
            EXPECT_EQ(range.first.second, ~std::uint64_t(0));
            found = true;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(t.EndAddress(), ~std::uint64_t(0));
    EXPECT_EQ(t.IndexAtAddress(0xfffffffffffffff8ull, 0x80000000u, false),
              static_cast<std::int64_t>(text));
    // This low address would match if the end had wrapped round and the range had been taken to
    // continue from 0.
    EXPECT_EQ(t.IndexAtAddress(0x10, 0x80000000u, false), -1);
}

// The overlay sections of the Korva machines carry their identifier and area in sh_info; one
// without an area is reported as inconsistent and loads all the same.
TEST(ELFSectionTable, KorvaOverlaySections) {
    Image image(sample_bytes("tiny_mips-linux-gnu.elf"));
    // The 16-bit e_machine field of the ELF header, at the same offset in both classes.
    image.put(18, 2, 174);
    const std::uint64_t text = image.index_of(".text");
    const std::uint64_t data = image.index_of(".data");
    const std::uint64_t rodata = image.index_of(".rodata");
    image.set_section(text, Image::type, 0x80000001u);
    // The value is 0x30805. The checks below expect the identifier 5 from it, so the 0x800 bit is
    // not part of the identifier, and the layout area 2, one less than the 3 in the upper half.
    image.set_section(text, Image::info, (3u << 16) | 0x805u);
    image.set_section(data, Image::type, 0x80000001u);
    // The upper half is 0, so there is no area: OverlayAreaID() gives elf_overlay_none and
    // LayoutOverlayAreaID() -1, while the identifier 7 is still read.
    image.set_section(data, Image::info, 7);
    Loaded l(image.bytes, {}, 3);
    ASSERT_FALSE(l.aborted) << l.mux->ErrorNumber();
    CELFSectionTable& t = l.t();
    const SectionInfo* overlay = t.Entry(text);
    EXPECT_TRUE(overlay->IsOverlay());
    EXPECT_EQ(overlay->type, section_uninitialised);
    EXPECT_EQ(overlay->OverlayID(), 5);
    EXPECT_EQ(overlay->LayoutOverlayAreaID(), 2);
    EXPECT_EQ(t.OverlayIdOf(text), 5);
    EXPECT_TRUE(overlay->IsInLayout(false, 1, 174));
    const SectionInfo* no_area = t.Entry(data);
    EXPECT_TRUE(no_area->IsOverlay());
    EXPECT_EQ(no_area->OverlayID(), 7);
    EXPECT_EQ(no_area->OverlayAreaID(), elf_overlay_none);
    EXPECT_EQ(no_area->LayoutOverlayAreaID(), -1);
    // The message is left in the mux although Load returned normally, so an error number by itself
    // does not mean that the load was aborted; the status 3 tells the two apart.
    EXPECT_EQ(l.mux->ErrorNumber(), 47075);
    EXPECT_EQ(l.mux->ProcessingStatus(), 3);
    // A section that is no overlay is loaded only when overlays are not asked for.
    EXPECT_EQ(t.OverlayIdOf(rodata), elf_overlay_none);
    EXPECT_FALSE(t.Entry(rodata)->IsInLayout(false, 1, 174));
    EXPECT_TRUE(t.Entry(rodata)->IsInLayout(false, 0, 174));
}

// On the Quv family the memory flags of a section give its word size and address space, and
// each word size has an address map of its own.
TEST(ELFSectionTable, QuvMemoriesHaveTheirOwnMaps) {
    Image image(sample_bytes("tiny_mipsel-linux-gnu.elf"));
    const std::uint64_t text = image.index_of(".text");
    const std::uint64_t data = image.index_of(".data");
    const std::uint64_t rodata = image.index_of(".rodata");
    // The bits are added to the section's own flags, because it must stay allocated to be found by
    // address.
    image.set_section(data, Image::flags, image.section(data, Image::flags) | 0x10000000u);
    image.set_section(rodata, Image::flags, image.section(rodata, Image::flags) | 0x20000000u);
    Loaded l(image.bytes, {}, 4);
    ASSERT_FALSE(l.aborted);
    CELFSectionTable& t = l.t();
    const CELFSectionTable::H d = t.HandleAt(1u, data);
    const CELFSectionTable::H r = t.HandleAt(1u, rodata);
    // 0x10000000 leads to word size 2 in address space 9 and 0x20000000 to word size 3 in address
    // space 8. With neither bit, as in .text, the word size is 1.
    EXPECT_EQ(t.WordSize(d), 2);
    EXPECT_EQ(t.AddressSpace(d), 9);
    EXPECT_EQ(t.WordSize(r), 3);
    EXPECT_EQ(t.AddressSpace(r), 8);
    EXPECT_EQ(t.WordSize(t.HandleAt(1u, text)), 1);
    // With this family the ranges go into WordSizeRanges(), keyed by word size, and the common map
    // stays empty. IndexAtAddress still finds a section from its address alone, whichever map
    // holds it.
    EXPECT_TRUE(t.AddressRanges().empty());
    ASSERT_EQ(t.WordSizeRanges().size(), 3u);
    EXPECT_EQ(t.WordSizeRanges().at(2).size(), 1u);
    for (std::uint64_t i : {text, data, rodata})
        EXPECT_EQ(t.IndexAtAddress(t.AddressAt(i) + 4, ~std::uint64_t(1), false),
                  static_cast<std::int64_t>(i));
}

// A file taken for a linked image is not relocated unless its raw file says so; the relocation
// sections are dropped all the same.
TEST(ELFSectionTable, LinkedImagesAreRelocatedOnlyWhenAsked) {
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        Loaded l(sample_bytes("debug_mips-linux-gnu.o"));
        ASSERT_FALSE(l.aborted);
        // Set after loading, so the file is loaded as the object it is and only the relocation
        // step takes it for a linked image.
        l.file->SetExecutable(true);
        l.raw->SetPermits(raw_option_linked_image, asked);
        CELFSectionTable& t = l.t();
        const std::uint64_t info = static_cast<std::uint64_t>(t.IndexOfName(".debug_info"));
        const std::uint64_t data = static_cast<std::uint64_t>(t.IndexOfName(".data"));
        const SectionInfo* e = t.Entry(info);
        const Bytes old(e->contents.data.get(), e->contents.data.get() + e->size);
        // Noted before relocating, to reach the relocation section's entry afterwards.
        const std::int32_t rel = e->relocation_index;
        ASSERT_NE(rel, 0);
        l.relocate();
        EXPECT_TRUE(t.Entry(static_cast<std::uint64_t>(rel))->contents.empty());
        // The contents stay equal exactly when relocation was not asked for. The address of .data
        // shows the same for the layout: it is 0 in the object and changes only when the sections
        // are placed one after another.
        EXPECT_EQ(std::equal(old.begin(), old.end(), e->contents.data.get()), !asked);
        EXPECT_EQ(t.AddressAt(data) != 0, asked);
    }
}

#endif // XQ_ELF_SAMPLES

// A known name matches as a whole or when a dot follows it: ".text.startup" finds ".text", but
// ".textx" does not. Among several matches the longer wins, so ".rela.text" is not taken for
// ".rel" and ".debug_line_str" gets its own row.
TEST(ELFSectionTable, NameLookupTakesTheLongestKnownPrefix) {
    const struct {
        const char* name;
        const char* row;
    } cases[] = {
        {".rela.text", ".rela"},
        {".rel.dyn", ".rel"},
        {".text.startup", ".text"},
        {".textx", nullptr},
        {".text.unlikely", ".text"},
        {".textual", nullptr},
        {"text", nullptr},
        {".debug_info", ".debug_info"},
        {".debug_line_str", ".debug_line_str"},
        {".debug_frame.x", ".debug_frame"},
        {".data.rel.ro", ".data"},
        {".sbss", ".sbss"},
    };
    for (const auto& c : cases) {
        const ELFSectionNameRow* row = CELFSectionTable::LookupSectionName(c.name);
        if (c.row == nullptr)
            EXPECT_EQ(row, nullptr) << c.name;
        else
            EXPECT_TRUE(row != nullptr && std::string(row->name) == c.row) << c.name;
    }
    // A null name is allowed and finds no row.
    EXPECT_EQ(CELFSectionTable::LookupSectionName(nullptr), nullptr);
}

TEST(ELFSectionTable, Classification) {
    const ELFSectionNameRow* text = CELFSectionTable::LookupSectionName(".text");
    const ELFSectionNameRow* debug = CELFSectionTable::LookupSectionName(".debug_info");
    const ELFSectionNameRow* bss = CELFSectionTable::LookupSectionName(".bss");
    // Neighbouring cases differ in one input to show what decides. An allocated PROGBITS section
    // of size 0 counts as uninitialised, and so does one with the .bss row even at size 16. The
    // debug row counts for an unallocated PROGBITS section. SHT_MIPS_ABIFLAGS needs both SHF_ALLOC
    // and machine 8, and type 0x80000001 needs machine 174.
    const struct {
        std::uint32_t type;
        std::uint8_t flags;
        std::uint16_t machine;
        std::uint64_t size;
        const ELFSectionNameRow* row;
        int expected;
    } cases[] = {
        {SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 8, 16, nullptr, section_standard},
        {SHT_PROGBITS, SHF_ALLOC, 8, 0, text, section_uninitialised},
        {SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 8, 16, bss, section_uninitialised},
        {SHT_PROGBITS, 0, 8, 16, debug, section_debuginfo},
        {SHT_PROGBITS, 0, 8, 16, text, section_information},
        {SHT_NOTE, 0, 8, 16, nullptr, section_information},
        {SHT_NOTE, SHF_ALLOC, 8, 16, nullptr, section_standard},
        {SHT_NOTE, SHF_ALLOC, 8, 0, nullptr, section_uninitialised},
        {SHT_NOBITS, SHF_ALLOC, 8, 16, nullptr, section_uninitialised},
        {SHT_DYNSYM, 0, 8, 16, nullptr, section_symboltable},
        {SHT_REL, 0, 8, 16, nullptr, section_relocations},
        {SHT_HASH, 0, 8, 16, nullptr, section_hash},
        {SHT_DYNAMIC, 0, 8, 16, nullptr, section_dynamic},
        {SHT_MIPS_ABIFLAGS, SHF_ALLOC, 8, 24, nullptr, section_standard},
        {SHT_MIPS_ABIFLAGS, 0, 8, 24, nullptr, section_invalid},
        {SHT_MIPS_ABIFLAGS, SHF_ALLOC, 62, 24, nullptr, section_invalid},
        {SHT_MIPS_DWARF, 0, 8, 24, debug, section_debuginfo},
        {0x80000001u, SHF_ALLOC, 174, 24, nullptr, section_uninitialised},
        {0x80000001u, SHF_ALLOC, 8, 24, nullptr, section_invalid},
        {SHT_INIT_ARRAY, SHF_ALLOC, 8, 8, nullptr, section_invalid},
    };
    // flags is an 8-bit type that a stream would print as a character, hence the conversion to int
    // in the message.
    for (const auto& c : cases)
        EXPECT_EQ(CELFSectionTable::ClassifySection(c.type, c.flags, c.machine, c.size, c.row),
                  c.expected)
            << std::hex << c.type << " " << int(c.flags);
}

// Overlapping ranges where one contains the other are reduced to the larger. [0x100, 0x200)
// replaces the [0x120, 0x180) already there, together with its index, while [0x100, 0x110) is not
// added inside [0, 0x1000). The separate range at 0x2000 is simply added.
TEST(ELFSectionTable, RangeInsertion) {
    CELFSectionTable::AddressMap map;
    map.emplace(CELFSectionTable::RangeKey(0x120, 0x180), 1);
    CELFSectionTable::InsertRange(map, 0x100, 0x200, 2);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, CELFSectionTable::RangeKey(0x100, 0x200));
    EXPECT_EQ(map.begin()->second, 2u);
    CELFSectionTable::AddressMap wide;
    wide.emplace(CELFSectionTable::RangeKey(0, 0x1000), 1);
    CELFSectionTable::InsertRange(wide, 0x100, 0x110, 2);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide.begin()->second, 1u);
    CELFSectionTable::InsertRange(wide, 0x2000, 0x3000, 3);
    EXPECT_EQ(wide.size(), 2u);
}

} // namespace
