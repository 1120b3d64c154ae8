// The raw ".debug" reader of DWARF version 1: the byte order of a 64 KiB big-endian section
// assembled into an object file, positioning, the start check and the entry checks over
// hand-made sections, with the reports they make.

#include "symbols/dwarf/records/dwarf1_raw_debug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/tests/support/dwarf_raw_reporter_support.h"
#include "symbols/dwarf/tests/support/dwarf_section_bytes.h"

namespace {

using dwarf_testing::SectionBytes;
using symbols::CDWARF1RawDebug;
using Dwarf1Reports = std::vector<std::pair<int, std::string>>;

// A copy exactly as large as the section, so that the sanitizer sees any read past it.
struct Dwarf1ExactSection {
    explicit Dwarf1ExactSection(const std::vector<std::uint8_t>& bytes)
        : size(static_cast<std::uint32_t>(bytes.size())), data(new std::uint8_t[bytes.size()]) {
        if (!bytes.empty())
            std::memcpy(data.get(), bytes.data(), bytes.size());
    }
    std::uint32_t size;
    std::unique_ptr<std::uint8_t[]> data;
};

const std::string& BigSectionObject() {
    static const std::string path = std::string(XQ_DWARF1_ENTRIES) + "/dwarf1_big_section_be.o";
    return path;
}

std::vector<std::uint8_t> BigSectionBytes() {
    test_support::scratch_directory scratch;
    const std::string file = scratch.path() + "debug.bin";
    test_support::shell_output(std::string(XQ_LLVM_OBJCOPY) + " --dump-section .debug=" + file +
                               " " + BigSectionObject() + " " + scratch.path() + "rest.o");
    const std::string contents = test_support::file_contents(file);
    return std::vector<std::uint8_t>(contents.begin(), contents.end());
}

// Where each entry of the big section is, what it says of its sibling, and what the reader
// must find there whichever way it was made.
void ExpectBigSectionEntries(CDWARF1RawDebug& raw) {
    struct Case {
        std::uint32_t offset;
        bool found;
        std::uint32_t length, sibling, sibling_length;
    };
    const Case cases[] = {
        {0x000, true, 0x100, 0x110, 0xfef0},
        {0x100, true, 0x010, 0x110, 0xfef0},
        // The padding runs to the end of the section: there is no entry after it.
        {0x110, false, 0, 0, 0},
        {0x10000, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::uint8_t* entry = raw.Entry(c.offset);
        EXPECT_EQ(entry != nullptr, c.found) << c.offset;
        if (!c.found || entry == nullptr)
            continue;
        EXPECT_EQ(entry, raw.Contents() + c.offset) << c.offset;
        EXPECT_EQ(raw.EntryLength(), c.length) << c.offset;
        EXPECT_EQ(raw.SiblingOffset(), c.sibling) << c.offset;
        EXPECT_EQ(raw.SiblingLength(), c.sibling_length) << c.offset;
    }
}

// A section of 64 KiB whose first entry is 256 bytes long: in the other byte order that
// length reads as 0x10000, no larger than the section, so only the file can tell the order.
TEST(DWARF1RawDebug, ABigEndianSectionOf64KiBIsReadInTheFilesByteOrder) {
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram program(manager, 1, BigSectionObject());
    CObjFile* file = program.mux->FileOfOwner(program.main_owner);
    ASSERT_NE(file, nullptr);
    const CObjFileMuxContext context(*program.mux, "BigEndianSectionOf64KiB");
    dwarf_testing::KeepingRawReporter reporter;
    CDWARF1RawDebug raw(file, &reporter);
    EXPECT_EQ(raw.NeedsByteSwap(), !symbols::DWARF2Defs::HostIsBigEndian());
    EXPECT_EQ(raw.Size(), 0x10000u);
    ASSERT_NE(raw.Contents(), nullptr);
    // What a guess from the first length, read in host order, would have to go on.
    if (!symbols::DWARF2Defs::HostIsBigEndian())
        EXPECT_EQ(symbols::DWARF2Defs::FieldAt<std::uint32_t>(raw.Contents(), false), 0x10000u);
    raw.StartCheck();
    ExpectBigSectionEntries(raw);
    EXPECT_EQ(reporter.warnings, Dwarf1Reports());

    // The same bytes handed over with the file's byte order read the same way.
    const Dwarf1ExactSection section(BigSectionBytes());
    ASSERT_EQ(section.size, 0x10000u);
    dwarf_testing::KeepingRawReporter bytes_reporter;
    CDWARF1RawDebug from_bytes(section.data.get(), section.size, 0x70, true, &bytes_reporter);
    from_bytes.StartCheck();
    ExpectBigSectionEntries(from_bytes);
    EXPECT_EQ(bytes_reporter.warnings, Dwarf1Reports());
}

// An entry with a sibling attribute, written in the host's order.
SectionBytes& Dwarf1Entry(SectionBytes& s, std::uint32_t length, std::uint16_t tag,
                          std::uint32_t sibling) {
    s.u32(length).u16(tag).u16(0x0012).u32(sibling);
    for (std::uint32_t i = 12; i < length; ++i)
        s.u8(0);
    return s;
}

TEST(DWARF1RawDebug, PositioningChecksTheEntryAndReportsWhatIsWrong) {
    const bool host_big = symbols::DWARF2Defs::HostIsBigEndian();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t offset;
        bool checking;
        // The offset of the entry returned, or -1 for none; the reports; the entry fields.
        std::int64_t found;
        std::vector<int> reports;
        std::uint32_t length, sibling, sibling_length;
    };
    SectionBytes two{host_big, {}};
    Dwarf1Entry(Dwarf1Entry(two, 12, 0x11, 12), 16, 0x14, 28);
    SectionBytes padded{host_big, {}};
    padded.u32(10).u16(0).u32(0);
    Dwarf1Entry(padded, 12, 0x11, 22);
    SectionBytes short_padding{host_big, {}};
    short_padding.u32(6).u16(0);
    Dwarf1Entry(short_padding, 12, 0x11, 18);
    SectionBytes named_first{host_big, {}};
    named_first.u32(12).u16(0x11).u16(0x0038).u32(0);
    SectionBytes too_long{host_big, {}};
    too_long.u32(16).u16(0x11).u16(0x0012).u32(12);
    SectionBytes cut_length{host_big, {}};
    Dwarf1Entry(cut_length, 12, 0x11, 12).u16(0);
    SectionBytes sibling_short{host_big, {}};
    Dwarf1Entry(sibling_short, 12, 0x11, 12).u32(6).u16(0x14);
    SectionBytes sibling_outside{host_big, {}};
    Dwarf1Entry(sibling_outside, 12, 0x11, 40);
    // The sibling's length word would run past the section's end: it is not read.
    SectionBytes sibling_word_cut{host_big, {}};
    Dwarf1Entry(sibling_word_cut, 12, 0x11, 10);
    const Case cases[] = {
        {"first of two", two.bytes, 0, true, 0, {}, 12, 12, 16},
        {"second of two", two.bytes, 12, true, 12, {}, 16, 28, 4},
        {"at the section size", two.bytes, 28, true, -1, {}, 0, 0xFFFFFFFFu, 4},
        {"past the section", two.bytes, 1000, true, -1, {}, 0, 0xFFFFFFFFu, 4},
        {"padding of 10 stepped over", padded.bytes, 0, true, 10, {}, 12, 22, 4},
        {"padding of 6", short_padding.bytes, 0, true, -1, {47044}, 0, 0xFFFFFFFFu, 4},
        {"padding of 6 unchecked", short_padding.bytes, 0, false, 6, {}, 12, 18, 4},
        {"first attribute the name", named_first.bytes, 0, true, -1, {47040}, 0, 0xFFFFFFFFu, 4},
        {"first attribute the name unchecked",
         named_first.bytes,
         0,
         false,
         0,
         {},
         12,
         0xFFFFFFFFu,
         4},
        {"entry past the section", too_long.bytes, 0, true, -1, {47061}, 0, 0xFFFFFFFFu, 4},
        {"entry past the section unchecked", too_long.bytes, 0, false, 0, {}, 16, 12, 4},
        {"length word cut short", cut_length.bytes, 12, true, -1, {47061}, 0, 0xFFFFFFFFu, 4},
        {"sibling shorter than an entry", sibling_short.bytes, 0, true, 0, {}, 12, 12, 4},
        {"sibling outside", sibling_outside.bytes, 0, true, 0, {}, 12, 40, 4},
        {"sibling's length word cut short", sibling_word_cut.bytes, 0, true, 0, {}, 12, 10, 4},
        {"sibling's length word cut short unchecked",
         sibling_word_cut.bytes,
         0,
         false,
         0,
         {},
         12,
         10,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dwarf1ExactSection section(c.bytes);
        dwarf_testing::KeepingRawReporter reporter;
        CDWARF1RawDebug raw(section.data.get(), section.size, 0x34, host_big, &reporter);
        if (!c.checking)
            raw.EndChecking();
        const std::uint8_t* entry = raw.Entry(c.offset);
        std::vector<int> reports;
        for (const auto& w : reporter.warnings)
            reports.push_back(w.first);
        EXPECT_EQ(reports, c.reports);
        if (c.found < 0) {
            EXPECT_EQ(entry, nullptr);
            EXPECT_EQ(raw.EntryEnd(), nullptr);
        } else {
            EXPECT_EQ(entry, section.data.get() + c.found);
            EXPECT_EQ(raw.EntryLength(), c.length);
            EXPECT_EQ(raw.SiblingOffset(), c.sibling);
            EXPECT_EQ(raw.SiblingLength(), c.sibling_length);
            // The entry ends inside the section, whatever its length says.
            const std::uint64_t left = c.bytes.size() - static_cast<std::uint64_t>(c.found);
            EXPECT_EQ(raw.EntryEnd(), entry + std::min<std::uint64_t>(c.length, left));
        }
        // Asking again for the same offset gives the same answer, and for an entry found
        // reports nothing more.
        EXPECT_EQ(raw.Entry(c.offset), entry);
        if (entry != nullptr)
            EXPECT_EQ(reporter.warnings.size(), c.reports.size());
    }
}

TEST(DWARF1RawDebug, AnEntryRefusedWhileCheckingIsReturnedOnceTheChecksStop) {
    const bool host_big = symbols::DWARF2Defs::HostIsBigEndian();
    SectionBytes s{host_big, {}};
    s.u32(12).u16(0x11).u16(0x0038).u32(0);
    const Dwarf1ExactSection section(s.bytes);
    dwarf_testing::KeepingRawReporter reporter;
    CDWARF1RawDebug raw(section.data.get(), section.size, 0x34, host_big, &reporter);
    EXPECT_EQ(raw.Entry(0), nullptr);
    ASSERT_EQ(reporter.warnings.size(), 1u);
    EXPECT_EQ(reporter.warnings[0].first, 47040);
    raw.EndChecking();
    EXPECT_FALSE(raw.Checking());
    EXPECT_EQ(raw.Entry(0), section.data.get());
    EXPECT_EQ(reporter.warnings.size(), 1u);
}

TEST(DWARF1RawDebug, TheStartCheckReadsTheFirstSiblingOnlyWhenItIsThere) {
    const bool host_big = symbols::DWARF2Defs::HostIsBigEndian();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint64_t data_offset;
        Dwarf1Reports reports;
    };
    SectionBytes good{host_big, {}};
    Dwarf1Entry(good, 12, 0x11, 12);
    SectionBytes far{host_big, {}};
    Dwarf1Entry(far, 12, 0x11, 13);
    SectionBytes eleven{host_big, {}};
    eleven.u32(11).u16(0x11).u16(0x0012).u16(0).u8(0);
    const Case cases[] = {
        {"a good section", good.bytes, 0x34, {}},
        {"at file offset 0", good.bytes, 0, {{47053, ".debug file offset = 0x00000000"}}},
        {"sibling past the section", far.bytes, 0x34, {{47041, ".debug[0x00000000]"}}},
        {"11 bytes: no sibling word to read", eleven.bytes, 0x34, {}},
        {"empty", {}, 0x34, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dwarf1ExactSection section(c.bytes);
        dwarf_testing::KeepingRawReporter reporter;
        CDWARF1RawDebug raw(c.bytes.empty() ? nullptr : section.data.get(), section.size,
                            c.data_offset, host_big, &reporter);
        raw.StartCheck();
        EXPECT_EQ(reporter.warnings, c.reports);
    }
}

} // namespace
