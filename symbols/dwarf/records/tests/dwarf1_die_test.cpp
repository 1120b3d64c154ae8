// The DWARF version 1 entry reader over ".debug" sections assembled from data/dwarf1_entries.s
// in both byte orders, read entry by entry against data/dwarf1_entries.expected; its find
// operations; the raw reader's checks; and reads that stop at the entry's end, with the checks
// on or off.

#include "symbols/dwarf/records/dwarf1_die.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_reporter.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace {

using namespace symbols;
using Bytes = std::vector<std::uint8_t>;

// Keeps every warning; anything that would end the processing fails the test.
class RecordingReporter : public CSilentRawReporter {
public:
    // Number and text in the order they were reported. EntryPrinter keeps an index into this list,
    // so it must not be cleared while a printer is in use.
    std::vector<std::pair<int, std::string>> warnings;

    // ADD_FAILURE only records the failure and returns, so the throw is what keeps the
    // [[noreturn]] promise and leaves the reader's code.
    [[noreturn]] void Abort(int id, const std::string& text, bool) override {
        ADD_FAILURE() << "abort " << id << " " << text;
        throw std::runtime_error("aborted");
    }
    void Warning(int id, const std::string& text, const void*) override {
        warnings.emplace_back(id, text);
    }
    int OperatingMode() override { return 1; }
};

// The assembled section of one byte order and its entries' labels by offset.
struct AssembledSection {
    // The raw contents of ".debug"; a reader built on them points into this vector, so the section
    // must outlive it.
    Bytes bytes;
    // Every symbol that has a value, including the "_end" ones, for seeking by label.
    std::map<std::string, std::uint32_t> labels;
    // The reverse of labels, for printing offsets as names. Labels ending in "_end" are left out,
    // since the end of one entry can be the start of the next and would hide its name.
    std::map<std::uint32_t, std::string> names;
};

// Takes the bytes from llvm-objcopy and the labels from nm, both run on the same object, so the
// tests name entries by label and stay right when the assembly source shifts them.
AssembledSection Assemble(const std::string& order) {
    AssembledSection s;
    const std::string object = std::string(XQ_DWARF1_ENTRIES) + "/dwarf1_entries_" + order + ".o";
    test_support::scratch_directory scratch;
    const std::string file = scratch.path() + "debug.bin";
    test_support::shell_output(std::string(XQ_LLVM_OBJCOPY) + " --dump-section .debug=" + file +
                               " " + object + " " + scratch.path() + "rest.o");
    const std::string contents = test_support::file_contents(file);
    s.bytes.assign(contents.begin(), contents.end());
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_MIPS_NM) + " " + object))) {
        std::istringstream fields(line);
        std::string value, kind, name;
        // A defined symbol has three fields. An undefined one has no value and yields only two, so
        // it is passed over.
        if (!(fields >> value >> kind >> name))
            continue;
        // In a relocatable object a symbol's value is its offset in its section, printed by nm in
        // hexadecimal without a prefix.
        const std::uint32_t offset = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        s.labels[name] = offset;
        // The length is tested first, because size() - 4 would wrap for a shorter name.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, "_end") != 0)
            s.names[offset] = name;
    }
    return s;
}

// The digit count is a minimum: 0x12 with 4 gives 0x0012 and with 0 gives 0x12. The buffer holds
// the prefix, all sixteen digits of a 64-bit value and the NUL.
std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// One entry as the expected file writes it, reading every attribute in turn.
class EntryPrinter {
public:
    // Keeps references only, so the reader, reporter and section must live as long as the printer.
    EntryPrinter(CDWARF1DIE& die, RecordingReporter& reporter, const AssembledSection& section)
        : die_(die), reporter_(reporter), section_(section) {}

    // Seeks to the label, reads the tag and then takes attribute names and values strictly in
    // turn. Warnings are written right after the line whose reading caused them, so the expected
    // file fixes their place as well as their text.
    std::string Entry(const std::string& label) {
        // Drops the text of the previous entry, as one printer serves the whole section.
        out_.str("");
        die_.Seek(section_.labels.at(label));
        out_ << label << ":";
        // A null entry has a length but no tag or attributes to read.
        if (die_.IsNull()) {
            out_ << " null length=" << die_.EntryLength() << "\n";
            Reports();
            return out_.str();
        }
        // Returns to the start of the entry so that the tag is the next thing read; the attribute
        // walk continues from where ReadTag stops.
        die_.Rewind();
        const DIEKind kind = die_.ReadTag();
        out_ << " tag=" << Hex(die_.RawTag(), 4) << " kind=" << kind
             << " external=" << die_.IsExternal() << " length=" << die_.EntryLength()
             << " sibling=" << Offset(die_.SiblingOffset()) << "\n";
        Reports();
        while (die_.HasMoreAttributes()) {
            const DIEAttribute code = die_.ReadAttributeName();
            out_ << "  name=" << Hex(die_.RawAttributeName(), 4) << " at=" << code
                 << " class=" << die_.FormClass() << " ";
            // A refused block has not been stepped over, so the walk ends here instead of taking
            // its bytes for attribute names.
            if (!Value()) {
                out_ << "\n";
                Reports();
                break;
            }
            out_ << "\n";
            Reports();
        }
        return out_.str();
    }

private:
    // An offset without a label is printed as eight hexadecimal digits, so a reference into the
    // middle of an entry stays visible in the comparison.
    std::string Offset(std::uint64_t offset) const {
        const auto name = section_.names.find(static_cast<std::uint32_t>(offset));
        return name != section_.names.end() ? name->second : Hex(offset, 8);
    }
    // False when the value could not be read.
    bool Value() {
        // The class belongs to the attribute name read last and decides which reader fits; each
        // branch that reads also moves the position to the next attribute.
        switch (die_.FormClass()) {
        case fc_address:
            out_ << Hex(die_.ReadAddress(), 8);
            return true;
        case fc_reference:
            out_ << Offset(die_.ReadReference());
            return true;
        case fc_data:
            out_ << Hex(die_.ReadConstant(), 0);
            return true;
        case fc_string:
            out_ << '"' << die_.ReadString() << '"';
            return true;
        case fc_block: {
            const std::uint8_t* bytes = nullptr;
            const std::uint32_t length = die_.ReadBlock(bytes);
            // The pointer, not the length, tells a refused block from an empty one: both can have
            // length 0.
            if (bytes == nullptr) {
                out_ << "block refused";
                return false;
            }
            out_ << "block " << length << ":";
            for (std::uint32_t i = 0; i < length; ++i) {
                // One blank, two digits and the NUL fill the four characters exactly.
                char b[4];
                std::snprintf(b, sizeof(b), " %02x", bytes[i]);
                out_ << b;
            }
            return true;
        }
        // A class with no value to show is marked with a dash and the walk goes on.
        default:
            out_ << "-";
            return true;
        }
    }
    // Writes only the warnings that came in since the last call, each on a line starting with "!".
    void Reports() {
        for (; reported_ < reporter_.warnings.size(); ++reported_)
            out_ << "! " << reporter_.warnings[reported_].first << " "
                 << reporter_.warnings[reported_].second << "\n";
    }

    CDWARF1DIE& die_;
    RecordingReporter& reporter_;
    const AssembledSection& section_;
    std::ostringstream out_;
    // Runs on across entries and is not reset by Entry, so no warning is printed twice.
    std::size_t reported_ = 0;
};

// The parameter is the byte order, "be" or "le", which also forms part of the object's file name.
class DWARF1Entries : public ::testing::TestWithParam<const char*> {};

TEST_P(DWARF1Entries, EntriesReadAsTheirSourceSays) {
    const AssembledSection section = Assemble(GetParam());
    // The label "finish" marks the end of the source, so equal numbers show that the whole section
    // was extracted and that labels count from its start.
    ASSERT_EQ(section.bytes.size(), section.labels.at("finish"));
    RecordingReporter reporter;
    CDWARF1DIE die(section.bytes.data(), static_cast<std::uint32_t>(section.bytes.size()), 0x34,
                   std::string(GetParam()) == "be", nullptr, 5, &reporter);
    EXPECT_TRUE(reporter.warnings.empty());
    EXPECT_EQ(die.NeedsSwap(), (std::string(GetParam()) == "be") != DWARF2Defs::HostIsBigEndian());
    EXPECT_EQ(die.SectionSize(), section.bytes.size());
    EXPECT_STREQ(die.SectionName(), ".debug");
    EXPECT_EQ(die.Version(), 1);
    EXPECT_EQ(die.ProcessorFamily(), 5);
    EntryPrinter printer(die, reporter, section);
    std::string expected, actual;
    // The expected file drives the test: a line that starts with neither a blank nor "!" opens an
    // entry, and its label up to the colon says which entry to read. An entry that the file leaves
    // out is not visited.
    for (const std::string& line :
         test_support::output_lines(test_support::file_contents(XQ_DWARF1_ENTRIES_EXPECTED))) {
        if (line.empty() || line[0] == '#')
            continue;
        expected += line + "\n";
        if (line[0] != ' ' && line[0] != '!')
            actual += printer.Entry(line.substr(0, line.find(':')));
    }
    EXPECT_EQ(actual, expected);
}

// Covers searches by one code, by a counted list and by a list without a count, and what each
// leaves behind when nothing matches.
TEST_P(DWARF1Entries, FindOperationsWalkTheAttributes) {
    const AssembledSection section = Assemble(GetParam());
    RecordingReporter reporter;
    CDWARF1DIE die(section.bytes.data(), static_cast<std::uint32_t>(section.bytes.size()), 0x34,
                   std::string(GetParam()) == "be", nullptr, 5, &reporter);
    auto seek = [&](const char* label) { return die.Seek(section.labels.at(label)); };
    ASSERT_TRUE(seek("counter"));
    EXPECT_EQ(die.EntryOffset(), section.labels.at("counter"));
    EXPECT_EQ(die.SiblingOffset(), section.labels.at("local"));
    EXPECT_TRUE(die.SiblingIsEntry());
    ASSERT_TRUE(die.FindAttribute(at_name));
    EXPECT_STREQ(die.ReadString(), "counter");
    // The length of the text just read, without its NUL: seven for "counter".
    EXPECT_EQ(die.LastLength(), 7u);
    ASSERT_TRUE(die.FindAttribute(at_const_value));
    // Eight different bytes, so swapping the bytes but not the two halves of the value, or the
    // reverse, would show.
    EXPECT_EQ(die.ReadConstant(), 0x0123456789abcdefull);
    EXPECT_FALSE(die.FindAnyAttribute(OriginAttributeCodes));
    // Only high_pc: the second code of the two matches.
    ASSERT_TRUE(seek("function"));
    const DIEAttribute pcs[] = {at_low_pc, at_high_pc};
    // Goes in as the number of codes and comes out as the index of the one that matched, so it has
    // to be set again before another search.
    std::uint32_t count = 2;
    EXPECT_TRUE(die.FindAttributeIndex(pcs, count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(die.ReadAddress(), 0x00400080u);
    EXPECT_TRUE(die.FindAttribute(at_address_space));
    EXPECT_EQ(die.ReadConstant(), 3u);
    const DIEAttribute absent[] = {at_bit_size, at_upper_bound};
    count = 2;
    // With no match the count keeps its value of 2, which is not a valid index into the list.
    EXPECT_FALSE(die.FindAttributeIndex(absent, count));
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(seek("unit"));
    count = 2;
    EXPECT_TRUE(die.FindAttributeIndex(pcs, count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(die.ReadAddress(), 0x00400000u);
    ASSERT_TRUE(seek("local"));
    // No count is passed for this list, so at_invalid closes it.
    const DIEAttribute types[] = {at_user_def_type, at_fund_type, at_invalid};
    ASSERT_TRUE(die.FindAnyAttribute(types));
    EXPECT_EQ(die.ReadReference(), section.labels.at("structure"));
    // A text read through the wrong class is the empty text, and nothing moves.
    EXPECT_STREQ(die.ReadString(), "");
    // The null entry and an offset past the section have nothing to find.
    ASSERT_TRUE(seek("null"));
    EXPECT_TRUE(die.IsNull());
    EXPECT_FALSE(die.HasMoreAttributes());
    EXPECT_FALSE(die.FindAttribute(at_sibling));
    // Offset 0x1000 is past the section. The seek fails and leaves the reader on a null entry, not
    // on the one it held before.
    EXPECT_FALSE(die.Seek(0x1000));
    EXPECT_TRUE(die.IsNull());
    EXPECT_FALSE(die.HasMoreAttributes());
    EXPECT_FALSE(die.FindAttribute(at_name));
    // The two walks of the function past its 0x8041 attribute; an offset past the end is no
    // entry and no fault.
    std::vector<int> ids;
    for (const auto& w : reporter.warnings)
        ids.push_back(w.first);
    // Compares the complete list, so the failed seek and the searches on null entries are also
    // shown to report nothing.
    EXPECT_EQ(ids, (std::vector<int>{47072, 47072}));
}

// A loaded ELF file with ".debug" and no ".debug_info" gets a version 1 reader whose entry
// reader reads that section of the file.
TEST_P(DWARF1Entries, ALoadedFileReadsItsOwnDebugSection) {
    // Assembled here only for its size and label offsets; the reader under test gets its bytes
    // from the object file loaded below.
    const AssembledSection section = Assemble(GetParam());
    const std::string object =
        std::string(XQ_DWARF1_ENTRIES) + "/dwarf1_entries_" + GetParam() + ".o";
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram program(manager, 1, object);
    CObjFile* file = program.mux->FileOfOwner(program.main_owner);
    ASSERT_NE(file, nullptr);
    const CObjFileMuxContext context(*program.mux, "ALoadedFileReadsItsOwnDebugSection");
    // The casts give null when the loaded file got another kind of table or reader, and each
    // assertion stops the test before that pointer is used.
    auto* reader = dynamic_cast<CDWARF*>(program.mux->HiSymbolTableOf(file));
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->AsDWARF1(), nullptr);
    auto* die = dynamic_cast<CDWARF1DIE*>(&reader->DIEReader());
    ASSERT_NE(die, nullptr);
    EXPECT_EQ(die->SectionSize(), section.bytes.size());
    EXPECT_EQ(die->NeedsSwap(), (std::string(GetParam()) == "be") != DWARF2Defs::HostIsBigEndian());
    ASSERT_TRUE(die->Seek(section.labels.at("counter")));
    ASSERT_TRUE(die->FindAttribute(at_name));
    EXPECT_STREQ(die->ReadString(), "counter");
}

// Runs each TEST_P of the fixture once per byte order, so one of the two runs needs swapping on
// any host.
INSTANTIATE_TEST_SUITE_P(ByteOrders, DWARF1Entries, ::testing::Values("be", "le"));

// Entries written as bytes in the host's order.
class EntryBytes {
public:
    // The value's bytes are copied as they lie in memory. Readers over them must therefore be told
    // the host's order, which keeps swapping out of these tests.
    EntryBytes& u16(std::uint16_t v) { return put(&v, 2); }
    EntryBytes& u32(std::uint32_t v) { return put(&v, 4); }
    // Leaves out the terminating NUL, so a text placed last is cut off at the section's end.
    EntryBytes& text(const char* t) { return put(t, std::strlen(t)); }
    // Read at the end of a chain of calls on a temporary; the table rows copy it before the
    // temporary goes away.
    Bytes bytes;

private:
    EntryBytes& put(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

TEST(DWARF1RawChecks, EntryProblemsAreReportedAndTheEntryIsUnusable) {
    struct Case {
        const char* what;
        Bytes bytes;
        // The section's offset in its file. Zero draws warning 47053 from the constructor, yet the
        // entry can still be found.
        std::uint64_t dataOffset;
        // The warnings of construction, then of seeking offset 0.
        std::vector<int> start, seek;
        bool found;
    };
    // The good entry has 12 bytes: length 4, tag 2, sibling name 2, sibling value 4. Its sibling
    // 12 is the section's end and is accepted, while 13 is reported. Padding of length 6 is
    // refused with 47044, and padding of length 8 is found.
    const Case cases[] = {
        {"a good entry",
         EntryBytes().u32(12).u16(0x11).u16(0x12).u32(12).bytes,
         0x34,
         {},
         {},
         true},
        {"file offset 0",
         EntryBytes().u32(12).u16(0x11).u16(0x12).u32(12).bytes,
         0,
         {47053},
         {},
         true},
        {"sibling past the section",
         EntryBytes().u32(12).u16(0x11).u16(0x12).u32(13).bytes,
         0x34,
         {47041},
         {},
         true},
        {"entry past the section",
         EntryBytes().u32(16).u16(0x11).u16(0x12).u32(12).bytes,
         0x34,
         {},
         {47061},
         false},
        {"length below 4", EntryBytes().u32(2).u32(0).u32(0).bytes, 0x34, {}, {47061}, false},
        {"short padding", EntryBytes().u32(6).u16(0).u32(0).u16(0).bytes, 0x34, {}, {47044}, false},
        {"padding then an entry",
         EntryBytes().u32(8).u16(0).u16(0).u32(12).u16(0x11).u16(0x12).u32(20).bytes,
         0x34,
         {},
         {},
         true},
        {"first attribute not the sibling",
         EntryBytes().u32(12).u16(0x11).u16(0x38).u32(0).bytes,
         0x34,
         {},
         {47040},
         false},
        {"tag without attributes",
         EntryBytes().u32(6).u16(0x11).u32(4).bytes,
         0x34,
         {},
         {47040},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingReporter reporter;
        CDWARF1DIE die(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), c.dataOffset,
                       DWARF2Defs::HostIsBigEndian(), nullptr, 5, &reporter);
        std::vector<int> ids;
        for (const auto& w : reporter.warnings)
            ids.push_back(w.first);
        EXPECT_EQ(ids, c.start);
        // Cleared so that the second list holds only what the seek reports, apart from the
        // constructor's warnings.
        reporter.warnings.clear();
        EXPECT_EQ(die.Seek(0), c.found);
        ids.clear();
        for (const auto& w : reporter.warnings)
            ids.push_back(w.first);
        EXPECT_EQ(ids, c.seek);
        // After a failed seek the reader must count as standing on a null entry, so callers may
        // test either result.
        EXPECT_EQ(die.IsNull(), !c.found);
    }
}

// With the checks off an entry that runs past the section is read, but only up to the section's
// end: a text without its NUL, a value cut short and a block longer than what is left are not
// taken, and every walk ends.
TEST(DWARF1RawChecks, ReadsStopAtTheSectionEndWithoutTheChecks) {
    // Each entry claims 0x100 bytes and breaks off elsewhere: in a name, two bytes into an
    // address, four bytes into an eight-byte constant, two bytes into a nine-byte block, inside a
    // block's own length, before the sibling's value, and straight after the tag.
    const Bytes cases[] = {
        EntryBytes().u32(0x100).u16(0x07).u16(0x12).u32(0).u16(0x38).text("cut").bytes,
        EntryBytes().u32(0x100).u16(0x07).u16(0x12).u32(0).u16(0x0111).u16(1).bytes,
        EntryBytes().u32(0x100).u16(0x07).u16(0x12).u32(0).u16(0x01c7).u32(1).bytes,
        EntryBytes().u32(0x100).u16(0x07).u16(0x12).u32(0).u16(0x0023).u16(9).u16(1).bytes,
        EntryBytes().u32(0x100).u16(0x07).u16(0x12).u32(0).u16(0x00f4).u16(0).bytes,
        EntryBytes().u32(0x100).u16(0x07).u16(0x12).bytes,
        EntryBytes().u32(0x100).u16(0x07).bytes,
    };
    for (const Bytes& bytes : cases) {
        // A copy exactly as large as the section, so that the sanitizer sees any read past it.
        const std::unique_ptr<std::uint8_t[]> section(new std::uint8_t[bytes.size()]);
        std::memcpy(section.get(), bytes.data(), bytes.size());
        RecordingReporter reporter;
        CDWARF1DIE die(section.get(), static_cast<std::uint32_t>(bytes.size()), 0x34,
                       DWARF2Defs::HostIsBigEndian(), nullptr, 5, &reporter);
        // While the checks are on, the claimed length is enough to refuse the entry. This has to
        // be tried before EndChecking, after which the same seek succeeds.
        EXPECT_FALSE(die.Seek(0));
        die.EndChecking();
        ASSERT_TRUE(die.Seek(0));
        // The name without its NUL is found but not taken.
        if (die.FindAttribute(at_name))
            EXPECT_STREQ(die.ReadString(), "");
        // The search for the name has moved the position, so the walk starts again from the tag.
        die.Rewind();
        die.ReadTag();
        // Turns a walk that makes no progress into a failure instead of a hang. The longest
        // section here has 18 bytes and an attribute name takes two, so 100 is far more than a
        // working walk needs.
        int steps = 0;
        while (die.HasMoreAttributes() && steps < 100) {
            ++steps;
            die.ReadAttributeName();
            const std::uint8_t* block = nullptr;
            switch (die.FormClass()) {
            case fc_string:
                EXPECT_STREQ(die.ReadString(), "");
                break;
            case fc_block:
                // A refused block gives length 0 and leaves the pointer null; SkipValue must then
                // still be able to move on or end the walk.
                EXPECT_EQ(die.ReadBlock(block), 0u);
                EXPECT_EQ(block, nullptr);
                die.SkipValue();
                break;
            default:
                die.SkipValue();
            }
        }
        EXPECT_LT(steps, 100);
        // With the walk finished nothing is left to read, and both readers answer 0 without
        // touching bytes beyond the section.
        EXPECT_EQ(die.ReadReference(), 0u);
        EXPECT_EQ(die.ReadConstant(), 0u);
    }
}

TEST(DWARF1Codes, TagsAndAttributeNumbersMapToTheSharedCodes) {
    // Several tags share a kind: 0x0007 and 0x000c are both variables, 0x0006 and 0x0014 both
    // functions. No producer is passed, so 0x8002 and 0x8003 map by number alone, and unmapped
    // tags give dk_invalid.
    const std::pair<std::uint16_t, DIEKind> tags[] = {
        {0x0000, dk_padding},
        {0x0001, dk_array},
        {0x0003, dk_invalid},
        {0x0006, dk_function},
        {0x0007, dk_variable},
        {0x000c, dk_variable},
        {0x0011, dk_compile_unit},
        {0x0012, dk_invalid},
        {0x0014, dk_function},
        {0x001d, dk_inlined_function},
        {0x001f, dk_ptr_to_member},
        {0x0022, dk_invalid},
        {0x0023, dk_invalid},
        {0x4000, dk_invalid},
        {0x8002, dk_gnu_function_template},
        {0x8003, dk_gnu_class_template},
        {0x8004, dk_invalid},
    };
    for (const auto& t : tags)
        EXPECT_EQ(CDWARF1DIE::KindOfTag(t.first), t.second) << std::hex << t.first;
    // The numbers include the form in their low four bits, as 0x0038 ends in 8, the string form.
    // Different numbers can share a code: 0x0292, 0x0308 and 0x030f are all at_virtual, while
    // 0x0310 is at_invalid.
    const std::pair<std::uint16_t, DIEAttribute> names[] = {
        {0x0000, at_padding},       {0x0012, at_sibling},       {0x0038, at_name},
        {0x0047, at_invalid},       {0x01b8, at_comp_dir},      {0x0292, at_virtual},
        {0x02b2, at_specification}, {0x0308, at_virtual},       {0x030f, at_virtual},
        {0x0310, at_invalid},       {0x2005, at_address_space}, {0x2006, at_invalid},
        {0x8041, at_invalid},
    };
    for (const auto& n : names)
        EXPECT_EQ(CDWARF1DIE::AttributeCode(n.first), n.second) << std::hex << n.first;
}

} // namespace
