// Every CIE and FDE of the fixture programs' .debug_frame, and of .eh_frame in the programs
// built with unwind tables, printed by the call-frame entry dump and compared with readelf
// --debug-dump=frames: length, identifier, version, augmentation, alignment factors, return
// address column and the FDE's address range.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/dumps/call_frame_dump.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/tests/support/dumped_die_tree.h"
#include "symbols/dwarf/tests/support/dwarf_fixture_sections.h"

namespace {

using namespace symbols;

// One entry as readelf shows it, in our dump's words.
struct ShownFrameEntry {
    std::string section;
    std::uint64_t offset = 0;
    std::string text;
};

std::string FrameHex8(std::uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(v));
    return text;
}

// readelf's entries, each turned into the line our dump should print.
std::vector<ShownFrameEntry> ReadelfEntries(const std::string& elf, bool wide) {
    const auto dump = test_support::run_program({XQ_READELF, "--debug-dump=frames", elf});
    EXPECT_TRUE(dump.succeeded());
    const std::regex section(R"(^Contents of the (\.\w+) section)");
    const std::regex entry(
        R"(^([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) (CIE|FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.([0-9a-f]+)))");
    const std::regex field(
        R"(^  (Version|Augmentation|Code alignment factor|Data alignment factor|Return address column):\s+(.*)$)");
    std::vector<ShownFrameEntry> found;
    std::string current;
    for (const std::string& line : test_support::output_lines(dump.output)) {
        std::smatch m;
        if (std::regex_search(line, m, section)) {
            current = m[1];
        } else if (std::regex_search(line, m, entry)) {
            ShownFrameEntry e{current, std::stoull(m[1], nullptr, 16),
                              FrameHex8(std::stoull(m[2], nullptr, 16))};
            if (m[4] == "CIE") {
                e.text += " CIE";
            } else {
                const int digits = wide ? 16 : 8;
                char range[48];
                std::snprintf(range, sizeof range, " %0*llx:%0*llx", digits,
                              std::stoull(m[5], nullptr, 16), digits,
                              std::stoull(m[6], nullptr, 16));
                e.text += " FDE(CIE=" + FrameHex8(std::stoull(m[3], nullptr, 16)) + ")" + range;
            }
            found.push_back(e);
        } else if (!found.empty() && std::regex_search(line, m, field)) {
            const std::string name = m[1], value = m[2];
            std::string& text = found.back().text;
            if (name == "Version")
                text += " ver=" + value;
            else if (name == "Augmentation" && value != "\"\"")
                text += " aug=" + value.substr(1, value.size() - 2);
            else if (name == "Code alignment factor")
                text += " caf=" + value;
            else if (name == "Data alignment factor")
                text += " daf=" + value;
            else if (name == "Return address column")
                text += " rarcol=" + value;
        }
    }
    return found;
}

TEST(DWCFIFixtures, EveryEntryIsReadelfs) {
    std::vector<std::string> programs;
    for (const dwarf_testing::QueryFixture& fixture : dwarf_testing::QueryFixtures())
        programs.push_back(fixture.elf);
    for (const char* name : {"unwound_o32be", "unwound_n64el"})
        programs.push_back(std::string(XQ_DUMPS_FRAME_PROGRAMS) + "/" + name + ".elf");
    std::size_t cies = 0, fdes = 0, eh = 0;
    for (const std::string& elf : programs) {
        SCOPED_TRACE(elf);
        std::ifstream file(elf, std::ios::binary);
        char ident[6] = {};
        ASSERT_TRUE(file.read(ident, sizeof ident));
        const bool wide = ident[4] == 2;
        const bool swap = (ident[5] == 2) != DWARF2Defs::HostIsBigEndian();
        const auto sections =
            dwarf_testing::DumpProgramSections(elf, XQ_LLVM_OBJCOPY, {".debug_frame", ".eh_frame"});
        for (const ShownFrameEntry& e : ReadelfEntries(elf, wide)) {
            SCOPED_TRACE(e.section + " " + FrameHex8(e.offset));
            const std::vector<std::uint8_t>& bytes = sections.at(e.section);
            ASSERT_LT(e.offset, bytes.size());
            const std::uint8_t* at = bytes.data() + e.offset;
            const std::uint8_t* end = bytes.data() + bytes.size();
            const bool in_eh = e.section == ".eh_frame";
            std::ostringstream out;
            if (wide)
                DWARF2Defs::DW_CFI64(at, end).Print(out, swap, in_eh);
            else
                DWARF2Defs::DW_CFI(at, end).Print(out, swap, in_eh);
            EXPECT_EQ(out.str(), e.text);
            (e.text.find(" CIE") != std::string::npos ? cies : fdes) += 1;
            eh += in_eh ? 1 : 0;
        }
    }
    EXPECT_GT(cies, 10u);
    EXPECT_GT(fdes, 50u);
    EXPECT_GT(eh, 10u);
}

} // namespace
