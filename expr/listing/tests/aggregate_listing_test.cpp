// The listings of structures, arrays and pointer targets in the display texts of values on a
// thread holding a small program of aggregates (its little-endian build, whose initialised data
// the model thread's memory holds): member lines with their padding and limits, element lines
// with their labels, pointer chains and their bound, and the texts of the structures that are
// not listed.

#include "expr/context/expression_context.h"
#include "expr/listing/aggregate_listing.h"
#include "expr/target/target_read_cache.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The program's initialised and zeroed sections put into the comms' memory.
void PutProgramSections(xq_test::model_comms& comms, const std::string& elf) {
    const test_support::program_result listed =
        test_support::run_program({XQ_MIPS_READELF, "-S", "-W", elf});
    ASSERT_TRUE(listed.succeeded());
    test_support::scratch_directory scratch;
    for (const std::string& line : test_support::output_lines(listed.output)) {
        const std::size_t close = line.find(']');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        std::string name, type, at, offset, size;
        if (!(fields >> name >> type >> at >> offset >> size))
            continue;
        const std::uint64_t address = std::strtoull(at.c_str(), nullptr, 16);
        const std::size_t length = std::strtoull(size.c_str(), nullptr, 16);
        if (name == ".bss") {
            comms.PutBytes(address, std::vector<std::uint8_t>(length, 0));
            continue;
        }
        if (name != ".data" && name != ".pairs" && name != ".arrays")
            continue;
        const std::string bytes = scratch.path() + "section.bin";
        ASSERT_TRUE(test_support::run_program({XQ_MIPS_OBJCOPY, "-O", "binary",
                                               std::string("--only-section=") + name, elf, bytes})
                        .succeeded());
        std::ifstream in(bytes, std::ios::binary);
        comms.PutBytes(address, std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                                          std::istreambuf_iterator<char>()));
    }
}

expr_test::FixtureThread& ListingThread() {
    static expr_test::FixtureThread* on = [] {
        auto* made = new expr_test::FixtureThread(XQ_LISTING_PROGRAM, TargetAddress::kind_32);
        PutProgramSections(*made->comms, XQ_LISTING_PROGRAM);
        return made;
    }();
    return *on;
}

// The program with damaged debug information: its float pointer type points to itself (the
// DW_AT_type of its DIE, found with llvm-dwarfdump, made the DIE's own offset). Empty when the
// DIE does not have the expected form.
std::string SelfPointingProgram(const test_support::scratch_directory& scratch) {
    const test_support::program_result dumped =
        test_support::run_program({XQ_LLVM_DWARFDUMP, "--debug-info", "-v", XQ_LISTING_PROGRAM});
    const test_support::program_result sections =
        test_support::run_program({XQ_MIPS_READELF, "-S", "-W", XQ_LISTING_PROGRAM});
    if (!dumped.succeeded() || !sections.succeeded())
        return std::string();
    std::uint64_t infoOffset = 0;
    for (const std::string& line : test_support::output_lines(sections.output)) {
        std::istringstream fields(line.substr(line.find(']') + 1));
        std::string name, type, at, offset;
        if (line.find(']') != std::string::npos && fields >> name >> type >> at >> offset &&
            name == ".debug_info")
            infoOffset = std::strtoull(offset.c_str(), nullptr, 16);
    }
    const std::vector<std::string> lines = test_support::output_lines(dumped.output);
    std::uint64_t patchAt = 0;
    std::uint32_t self = 0;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        const std::size_t tag = lines[i].find(":   DW_TAG_pointer_type [");
        // The reference's unit-relative offset, its digits after "(cu + ".
        const std::string reference = "DW_AT_type [DW_FORM_ref4]\t(cu + ";
        const std::size_t ref = lines[i + 2].find(reference + "0x");
        // The size is a byte of the DIE, or (DWARF 5) a constant of its abbreviation.
        const bool sizeByte =
            lines[i + 1].find("DW_AT_byte_size [DW_FORM_data1]") != std::string::npos;
        const bool sizeInAbbreviation =
            lines[i + 1].find("DW_AT_byte_size [DW_FORM_implicit_const]") != std::string::npos;
        if (tag == std::string::npos || ref == std::string::npos ||
            !(sizeByte || sizeInAbbreviation) ||
            lines[i + 2].find("\"float\"") == std::string::npos)
            continue;
        const std::uint64_t die = std::strtoull(lines[i].c_str(), nullptr, 16);
        const std::size_t code = lines[i].find('[', tag);
        const std::uint64_t relative =
            std::strtoull(lines[i + 2].c_str() + ref + reference.size(), nullptr, 16);
        const std::size_t open = lines[i + 2].find("{0x");
        const std::uint64_t absolute = std::strtoull(lines[i + 2].c_str() + open + 1, nullptr, 16);
        // A one-byte abbreviation code, and the size's byte, come before the reference.
        if (std::strtoul(lines[i].c_str() + code + 1, nullptr, 10) >= 128 || open == 0)
            return std::string();
        patchAt = infoOffset + die + (sizeByte ? 2 : 1);
        self = static_cast<std::uint32_t>(die - (absolute - relative));
    }
    if (infoOffset == 0 || patchAt == 0)
        return std::string();
    std::ifstream in(XQ_LISTING_PROGRAM, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (patchAt + 4 > bytes.size())
        return std::string();
    for (int i = 0; i < 4; ++i)
        bytes[patchAt + i] = static_cast<char>((self >> (8 * i)) & 0xff);
    const std::string path = scratch.path() + "self_pointing.elf";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    return path;
}

ExpressionValue EvaluatedOn(CGenericThread& thread, const std::string& text) {
    const ValueOrError result = EvaluateExpression(&thread, text, ExpressionOptions());
    EXPECT_TRUE(result.HasValue()) << text << ": " << result.ErrorText();
    return result.HasValue() ? result.Get() : ExpressionValue();
}

ExpressionValue Evaluated(const std::string& text) {
    const ValueOrError result =
        EvaluateExpression(&ListingThread().thread, text, ExpressionOptions());
    EXPECT_TRUE(result.HasValue()) << text << ": " << result.ErrorText();
    return result.HasValue() ? result.Get() : ExpressionValue();
}

ValueFormat Format(std::uint32_t flags, bool location = false) {
    ValueFormat format;
    format.Set(0, flags, true, true, location);
    return format;
}

std::string Display(const std::string& text, std::uint32_t flags, bool location = false) {
    return Evaluated(text).ToDisplayString(Format(flags, location), 1, text, "", nullptr);
}

// The address of an object as the display writes it.
std::string AddressOf(const std::string& text) {
    const ExpressionValue at = Evaluated("&" + text);
    return "0x" + (std::stringstream() << std::hex << at.AsUInt64()).str();
}

// A member line: the name padded to 16 columns, " : ", the text and two spaces.
std::string Line(const std::string& indent, const std::string& name, const std::string& text) {
    std::string padded = name;
    padded.resize(16, ' ');
    return indent + padded + " : " + text + "  \n";
}

// An int in the child format; a zero takes no prefix.
std::string Number(int n) {
    if (n == 0)
        return "0 (0)";
    return std::to_string(n) + " (0x" + (std::stringstream() << std::hex << n).str() + ")";
}

struct ListingCase {
    const char* what;
    std::string text;
    std::uint32_t flags;
    bool location;
    std::string expected;
};

TEST(AggregateListing, EdgeCaseTexts) {
    expr_test::FixtureThread& on = ListingThread();
    ASSERT_TRUE(on.loaded);
    const std::string twentyLines = [&] {
        std::string lines = Line("  ", "first", "{@" + AddressOf("t.first") + "}");
        for (int i = 1; i < 16; ++i)
            lines += Line("  ", "m" + std::to_string(i), Number(100 + i));
        return lines + "  ...  \n";
    }();
    const std::string tenMoreLines = [&] {
        std::string lines;
        for (int i = 0; i < 15; ++i)
            lines += Line("  ", "e" + std::to_string(i), Number(10 + i));
        // The first base is the sixteenth line; its members are listed, the second base not.
        lines += Line(
            "  ", "tenBase", "\n  {\n" + [] {
                std::string own;
                for (int i = 0; i < 10; ++i)
                    own += Line("    ", "c" + std::to_string(i), Number(i));
                return own;
            }() + "  } @ " + AddressOf("m"));
        return lines + "  ...  \n";
    }();
    std::string forty = AddressOf("forty");
    for (int i = 0; i < 16; ++i)
        forty += "\n[" + std::string(i < 10 ? " " : "") + std::to_string(i) + "] : " + Number(i);
    forty += "\n...";
    const std::vector<ListingCase> cases = {
        {"a structure listed", "s", 0x22, false,
         "\n{\n" + Line("  ", "a", Number(1)) + Line("  ", "b", Number(2)) + "} @ 0x1000"},
        {"not listed", "s", 0x02, false, "{...}"},
        {"not listed, with its location", "s", 0x02, true, "{@0x1000}"},
        {"prefix only drops the listing", "s", 0x40, false, "{...}"},
        {"prefix only with the alternate lists", "s", 0x60, false,
         "\n{\n" + Line("  ", "a", Number(1)) + Line("  ", "b", Number(2)) + "} @ 0x1000"},
        {"nested two levels below the top", "o", 0x22, false,
         "\n{\n" +
             Line("  ", "mid",
                  "\n  {\n" + Line("    ", "in", "{@" + AddressOf("o.mid.in") + "}") +
                      Line("    ", "y", Number(12)) + "  } @ " + AddressOf("o.mid")) +
             Line("  ", "z", Number(13)) + "} @ " + AddressOf("o")},
        {"twenty members list sixteen", "t", 0x22, false,
         "\n{\n" + twentyLines + "} @ " + AddressOf("t")},
        {"base-class lines after the own", "d", 0x22, false,
         "\n{\n" + Line("  ", "d1", Number(5)) + Line("  ", "d2", Number(6)) +
             Line("  ", "base",
                  "\n  {\n" + Line("    ", "b1", Number(3)) + Line("    ", "b2", Number(4)) +
                      "  } @ " + AddressOf("d")) +
             "} @ " + AddressOf("d")},
        {"own and base members share the limit", "m", 0x22, false,
         "\n{\n" + tenMoreLines + "} @ " + AddressOf("m")},
        {"an array of three", "a", 0x22, false,
         "0x2000\n[ 0] : " + Number(7) + "\n[ 1] : " + Number(8) + "\n[ 2] : " + Number(9)},
        {"an array of forty", "forty", 0x22, false, forty},
        {"an array not listed", "a", 0x02, false, "0x2000"},
        {"an array of structures", "pairs", 0x22, false,
         AddressOf("pairs") + "\n[ 0] : \n  {\n" + Line("    ", "a", Number(21)) +
             Line("    ", "b", Number(22)) + "  } @ " + AddressOf("pairs[0]") + "\n[ 1] : \n  {\n" +
             Line("    ", "a", Number(23)) + Line("    ", "b", Number(24)) + "  } @ " +
             AddressOf("pairs[1]")},
        {"a pointer to an int", "p", 0x22, false, AddressOf("five") + " -> " + Number(5)},
        {"a pointer not followed", "p", 0x02, false, AddressOf("five")},
        {"a null pointer", "nullPointer", 0x22, false, "0"},
        {"a void pointer's target fails", "untyped", 0x22, false, AddressOf("five")},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Display(c.text, c.flags, c.location), c.expected);
    }
}

// Each listed object's bytes are read from the target once, its members, elements and targets
// decoded from them: the comms' record counts the reads of one operation that evaluates a text
// and displays it (the display texts are those of the edge cases).
TEST(AggregateListing, EachListedObjectIsReadOnce) {
    expr_test::FixtureThread& on = ListingThread();
    ASSERT_TRUE(on.loaded);
    struct Reads {
        const char* text;
        int reads;
    };
    // s: its two members; o: the outer structure's bytes hold the nested ones; d: its own and
    // its base's members; pairs: the array's bytes hold both structures; forty: the sixteen
    // elements listed; p: the pointer and its target; p3: each pointer of the chain and the int.
    for (const Reads& c : {Reads{"s", 1}, Reads{"o", 1}, Reads{"d", 1}, Reads{"a", 1},
                           Reads{"pairs", 1}, Reads{"forty", 1}, Reads{"p", 2}, Reads{"p3", 4}}) {
        SCOPED_TRACE(c.text);
        const std::string alone = Display(c.text, 0x22);
        on.comms->ClearCalls();
        const TargetReadCache::Scope operation(&on.thread);
        EXPECT_EQ(Display(c.text, 0x22), alone);
        EXPECT_EQ(on.comms->CountOf("ReadDataBuffer"), c.reads);
        // The listed variable is located once: every part's text names it again and takes its
        // address as the operation found it.
        const TargetReadCache* kept = TargetReadCache::Of(&on.thread);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->FixedAddressesKept(), 1u);
        const std::size_t found = kept->FixedAddressesFound();
        EXPECT_GE(found, 1u);
        // A display within the same operation reads nothing again and locates nothing again.
        EXPECT_EQ(Display(c.text, 0x22), alone);
        EXPECT_EQ(on.comms->CountOf("ReadDataBuffer"), c.reads);
        EXPECT_EQ(kept->FixedAddressesKept(), 1u);
        EXPECT_EQ(kept->FixedAddressesFound(), 2 * found + 1);
    }
}

// What one operation read answers its later displays until the memory changes: a write between
// two listings in the same operation shows in the second.
TEST(AggregateListing, AWriteBetweenTwoListingsShows) {
    expr_test::FixtureThread& on = ListingThread();
    ASSERT_TRUE(on.loaded);
    const TargetReadCache::Scope operation(&on.thread);
    const ExpressionValue value = Evaluated("s");
    const std::string before =
        "\n{\n" + Line("  ", "a", Number(1)) + Line("  ", "b", Number(2)) + "} @ 0x1000";
    EXPECT_EQ(value.ToDisplayString(Format(0x22), 1, "s", "", nullptr), before);
    on.comms->ClearCalls();
    EXPECT_EQ(value.ToDisplayString(Format(0x22), 1, "s", "", nullptr), before);
    EXPECT_EQ(on.comms->CountOf("ReadDataBuffer"), 0);
    const ExpressionValue b = Evaluated("&s.b");
    const std::uint8_t seven[4] = {7, 0, 0, 0};
    ASSERT_TRUE(on.thread
                    .WriteMemoryChecked(TargetAddress(b.AsUInt64(), TargetAddress::kind_32), 4,
                                        seven, MemoryAccessOptions())
                    .AllSucceeded());
    EXPECT_EQ(on.comms->GetBytes(b.AsUInt64(), 4), std::vector<std::uint8_t>(seven, seven + 4));
    EXPECT_EQ(value.ToDisplayString(Format(0x22), 1, "s", "", nullptr),
              "\n{\n" + Line("  ", "a", Number(1)) + Line("  ", "b", Number(7)) + "} @ 0x1000");
    const std::uint8_t two[4] = {2, 0, 0, 0};
    ASSERT_TRUE(on.thread
                    .WriteMemoryChecked(TargetAddress(b.AsUInt64(), TargetAddress::kind_32), 4, two,
                                        MemoryAccessOptions())
                    .AllSucceeded());
    EXPECT_EQ(value.ToDisplayString(Format(0x22), 1, "s", "", nullptr), before);
}

// A structure held in a register shows the register's name as its location.
TEST(AggregateListing, StructureInARegister) {
    expr_test::FixtureThread& on = ListingThread();
    ASSERT_TRUE(on.loaded);
    ThreadRegisterEntry entry;
    entry.number = 2;
    entry.name = "v0";
    entry.size = 4;
    entry.valueKind = 1;
    on.thread.registerList().Add(entry);
    ExpressionValue held = Evaluated("s");
    held.valueIsAddress = false;
    held.registerList = {RegisterSpecification{2, 0, 0xffffffffu}};
    EXPECT_EQ(held.ToDisplayString(Format(0x02, true), 1, "s", "", nullptr), "{@v0}");
    EXPECT_EQ(held.ToDisplayString(Format(0x02, false), 1, "s", "", nullptr), "{...}");
}

// Members that cannot be evaluated show "???"; the listing goes on.
TEST(AggregateListing, MembersThatFailShowQuestionMarks) {
    expr_test::FixtureThread& on = ListingThread();
    ASSERT_TRUE(on.loaded);
    // The value is s's, its text one that names nothing: every member fails.
    const ExpressionValue value = Evaluated("s");
    EXPECT_EQ(value.ToDisplayString(Format(0x22), 1, "no_such_object", "", nullptr),
              "\n{\n" + Line("  ", "a", "???") + Line("  ", "b", "???") + "} @ 0x1000");
    // Elements and targets that fail are left out.
    EXPECT_EQ(Evaluated("a").ToDisplayString(Format(0x22), 1, "no_such_object", "", nullptr),
              "0x2000");
    EXPECT_EQ(Evaluated("p").ToDisplayString(Format(0x22), 1, "no_such_object", "", nullptr),
              AddressOf("five"));
}

// A chain of pointers is followed a bounded number of levels: ten levels of pointer show the
// first eight targets, and the last of those its address alone.
TEST(AggregateListing, PointerChainsAreBounded) {
    expr_test::FixtureThread& on = ListingThread();
    ASSERT_TRUE(on.loaded);
    std::string expected = AddressOf("p9");
    for (int level = 9; level > 9 - aggregate_listing::kPointerLevelLimit; --level)
        expected += " -> " + AddressOf(level == 1 ? "five" : "p" + std::to_string(level - 1));
    EXPECT_EQ(Display("p10", 0x22), expected);
    // A pointer type that points to itself in damaged debug information, its pointer to itself
    // in memory: were every dereference to give the same pointer again, the bound would end
    // the chain.
    test_support::scratch_directory scratch;
    const std::string damaged = SelfPointingProgram(scratch);
    ASSERT_FALSE(damaged.empty());
    expr_test::FixtureThread self(damaged, TargetAddress::kind_32);
    ASSERT_TRUE(self.loaded);
    PutProgramSections(*self.comms, damaged);
    // Whatever type the readers make of it, its display ends, having followed at most the
    // bound's number of pointers.
    const std::string shown =
        EvaluatedOn(self.thread, "loopy").ToDisplayString(Format(0x22), 1, "loopy", "", nullptr);
    EXPECT_EQ(shown.rfind(AddressOf("loopy"), 0), 0u) << shown;
    std::size_t followed = 0;
    for (std::size_t at = shown.find(" -> "); at != std::string::npos;
         at = shown.find(" -> ", at + 1))
        ++followed;
    EXPECT_LE(followed, static_cast<std::size_t>(aggregate_listing::kPointerLevelLimit)) << shown;
    // Three levels end at the int.
    EXPECT_EQ(Display("p3", 0x22), AddressOf("p2") + " -> " + AddressOf("p1") + " -> " +
                                       AddressOf("five") + " -> " + Number(5));
}

} // namespace
