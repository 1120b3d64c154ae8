// A source line that the optimiser spread over several addresses, in the optimised line fixture
// (gdb too gives "break file:line" several locations there): the multiple breakpoint's parts lie
// on rows of the line in llvm-dwarfdump's line table, and every part is planted in the target's
// memory and taken out again.

#include "debug/breakpoints/multi_breakpoint.h"

#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/download/program_download.h"
#include "debug/download/progress.h"
#include "debug/targets/breakpoint_log_text.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/breakpoint_expressions.h"
#include "foundation/tests/support/gdb_batch.h"
#include "library/message_catalogue.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/dwarf/dwarf_readers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kGdb = "/usr/bin/gdb-multiarch";
const std::string kDwarfdump = "/usr/bin/llvm-dwarfdump-14";
const std::string kProgram = std::string(XQ_LINE_FIXTURES_DIR) + "/lines_o32_le_O2_dwarf5.elf";
// MIPS "break" in the fixture's (little-endian) byte order.
const std::vector<std::uint8_t> kBreak{0x0d, 0x00, 0x00, 0x00};

bool Present(const std::string& path) {
    return access(path.c_str(), X_OK) == 0 || access(path.c_str(), R_OK) == 0;
}

// The addresses gdb gives the locations of a breakpoint on the line of lines_main.c.
std::vector<std::uint64_t> GdbLocations(int line) {
    const std::string where = "lines_main.c:" + std::to_string(line);
    const std::vector<std::string> answers = test_support::gdb_batch_answers(
        kGdb, kProgram, {"break " + where, "info breakpoints"}, true);
    std::vector<std::uint64_t> addresses;
    const std::regex location("(0x[0-9a-f]+) in \\w+ at \\S*" + where + "\\b");
    std::istringstream lines(answers.at(1));
    for (std::string text; std::getline(lines, text);) {
        std::smatch found;
        if (std::regex_search(text, found, location)) {
            addresses.push_back(std::stoull(found[1].str(), nullptr, 16));
        }
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

// The lines llvm-dwarfdump's line table gives each address (rows of any file).
std::map<std::uint64_t, std::set<int>> DwarfdumpRows(const std::string& program = kProgram) {
    const std::string text =
        test_support::shell_output(kDwarfdump + " --debug-line '" + program + "'");
    std::map<std::uint64_t, std::set<int>> rows;
    const std::regex row("^0x([0-9a-f]{16})\\s+(\\d+)\\s");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_search(line, found, row)) {
            rows[std::stoull(found[1].str(), nullptr, 16)].insert(std::stoi(found[2].str()));
        }
    }
    return rows;
}

// The [start, end) of a section as readelf lists it; (0, 0) when it is not there.
std::pair<std::uint64_t, std::uint64_t> ReadelfSection(const std::string& program,
                                                       const std::string& name) {
    const std::string text = test_support::shell_output("readelf -S -W '" + program + "'");
    const std::regex row("\\]\\s+" + std::regex_replace(name, std::regex("\\."), "\\.") +
                         "\\s+\\S+\\s+([0-9a-f]+)\\s+[0-9a-f]+\\s+([0-9a-f]+)\\s");
    std::smatch found;
    if (!std::regex_search(text, found, row)) {
        return {0, 0};
    }
    const std::uint64_t start = std::stoull(found[1].str(), nullptr, 16);
    return {start, start + std::stoull(found[2].str(), nullptr, 16)};
}

// The code of the sequence of each statement row of a line, as llvm-dwarfdump lists the rows:
// row address -> [the sequence's first address, the address of its end_sequence).
std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>>
DwarfdumpSequencesOfLine(const std::string& program, int line) {
    const std::string text =
        test_support::shell_output(kDwarfdump + " --debug-line '" + program + "'");
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> sequences;
    const std::regex row("^0x([0-9a-f]{16})\\s+(\\d+)\\s.*");
    std::vector<std::uint64_t> pending;
    bool open = false;
    std::uint64_t start = 0;
    std::istringstream lines(text);
    for (std::string entry; std::getline(lines, entry);) {
        std::smatch found;
        if (!std::regex_match(entry, found, row)) {
            continue;
        }
        const std::uint64_t address = std::stoull(found[1].str(), nullptr, 16);
        if (!open) {
            open = true;
            start = address;
        }
        if (entry.find("end_sequence") != std::string::npos) {
            for (const std::uint64_t at : pending) {
                sequences[at] = {start, address};
            }
            pending.clear();
            open = false;
        } else if (std::stoi(found[2].str()) == line &&
                   entry.find("is_stmt") != std::string::npos) {
            pending.push_back(address);
        }
    }
    return sequences;
}

struct GdbLocation {
    std::uint64_t address;
    int line;
};

// gdb's locations of "break file:N" for every line N up to lines, in one run over the
// program: the line a breakpoint was asked on -> its locations (address and the line gdb moved
// it to), lowest address first. A line gdb places nowhere is left out.
std::map<int, std::vector<GdbLocation>> GdbLineLocations(const std::string& program, int lines,
                                                         const std::string& file) {
    std::vector<std::string> commands;
    for (int line = 1; line <= lines; ++line) {
        commands.push_back("break " + file + ":" + std::to_string(line));
    }
    commands.push_back("info breakpoints");
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(kGdb, program, commands, true);
    std::map<int, int> asked;
    const std::regex made("^Breakpoint (\\d+) at ");
    for (int line = 1; line <= lines; ++line) {
        std::smatch found;
        const std::string& answer = answers.at(static_cast<std::size_t>(line - 1));
        if (std::regex_search(answer, found, made)) {
            asked[std::stoi(found[1].str())] = line;
        }
    }
    std::map<int, std::vector<GdbLocation>> locations;
    const std::regex location("^(\\d+)(\\.\\d+)?\\s.*\\s(0x[0-9a-f]+) in \\w+ at \\S*" +
                              std::regex_replace(file, std::regex("\\."), "\\.") + ":(\\d+)");
    std::istringstream rows(answers.back());
    for (std::string text; std::getline(rows, text);) {
        std::smatch found;
        if (std::regex_search(text, found, location) && asked.count(std::stoi(found[1].str()))) {
            locations[asked.at(std::stoi(found[1].str()))].push_back(
                {std::stoull(found[3].str(), nullptr, 16), std::stoi(found[4].str())});
        }
    }
    for (auto& entry : locations) {
        std::sort(entry.second.begin(), entry.second.end(),
                  [](const GdbLocation& a, const GdbLocation& b) { return a.address < b.address; });
    }
    return locations;
}

class MultiBreakpointLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Present(kGdb) || !Present(kDwarfdump) || !Present(kProgram)) {
            GTEST_FAIL() << "gdb-multiarch, llvm-dwarfdump-14 or the optimised line fixture is "
                            "missing";
        }
        // Source positions are read by the expression evaluator.
        InstallBreakpointExpressions();
        bench.thread.breakOpcode = kBreak;
        Load(kProgram);
    }

    void Load(const std::string& program, bool overlays = false) {
        context = std::make_shared<ProgramFileContext>(
            bench.thread, CObjFileManager::Create(symbols::DwarfTableMaker()));
        CDownLoadRequest load;
        load.path = program;
        load.flags = download_request::kSymbols;
        load.overlaySupport = overlays ? 1 : 0;
        DummyProgressNoGUI progress;
        std::string error;
        ASSERT_EQ(context->LoadProgramFile(load, error, progress), "") << error;
        bench.thread.ExchangeProgramFileContext(context);
    }

    static CBreakpointRequest LineRequest(int line) {
        CBreakpointRequest request(1);
        request.is_source = true;
        request.source_file = "lines_main.c";
        request.source_line = line;
        return request;
    }

    static std::vector<std::uint64_t> PartAddresses(CMultiBreakpoint& breakpoint) {
        std::vector<std::uint64_t> addresses;
        for (std::size_t n = 0; n < breakpoint.PartCount(); ++n) {
            addresses.push_back(breakpoint.Part(n)->GetRequest(false).address.value);
        }
        std::sort(addresses.begin(), addresses.end());
        return addresses;
    }

    struct Compared {
        // Lines compared, and those of several parts.
        std::size_t lines = 0;
        std::size_t several = 0;
    };

    // For each of the file's first lines that gdb places on the line itself, a breakpoint on it
    // has one part at each of gdb's locations, is said to be at the lowest of them and keeps
    // the line asked for (though another line's record may name the address), and the
    // evaluator reads "file:line" as that lowest address. A line without code of its own, which
    // gdb moves to a later line, is left out.
    Compared CompareWithGdb(const std::string& program, const std::string& file, int lines) {
        Compared compared;
        EXPECT_TRUE(Present(program)) << program;
        Load(program);
        const std::map<int, std::vector<GdbLocation>> gdb = GdbLineLocations(program, lines, file);
        EXPECT_GT(gdb.size(), 5u);
        for (const auto& entry : gdb) {
            const int line = entry.first;
            SCOPED_TRACE("line " + std::to_string(line));
            bool exact = true;
            std::vector<std::uint64_t> expected;
            for (const GdbLocation& location : entry.second) {
                exact = exact && location.line == line;
                expected.push_back(location.address);
            }
            if (!exact) {
                continue;
            }
            ++compared.lines;
            compared.several += expected.size() > 1 ? 1 : 0;
            CBreakpointRequest request = LineRequest(line);
            request.source_file = file;
            CMultiBreakpoint breakpoint(bench.thread, request, true);
            EXPECT_TRUE(breakpoint.IsActive()) << breakpoint.GetLastError();
            EXPECT_EQ(PartAddresses(breakpoint), expected);
            EXPECT_EQ(breakpoint.GetRequest(false).address.value, expected.front());
            EXPECT_EQ(breakpoint.GetRequest(false).source_line, line);
            EXPECT_TRUE(breakpoint.Suppress(bench.thread));
            const BreakpointTextValue value =
                EvaluateBreakpointText(bench.thread, file + ":" + std::to_string(line));
            EXPECT_EQ(value.error, "");
            EXPECT_EQ(value.number, expected.front());
        }
        return compared;
    }

    // The addresses of a filed breakpoint: its parts', or its own for a breakpoint of one place.
    std::vector<std::uint64_t> FiledAddresses(const BreakpointIdentifier& id) {
        CGenericBreakpoint* filed =
            bench.breakpoints->FindByName(&bench.thread, FormatBreakpointName(id), false)
                .breakpoint;
        if (auto* multiple = dynamic_cast<CMultiBreakpoint*>(filed)) {
            return PartAddresses(*multiple);
        }
        return {filed->GetRequest(false).address.value};
    }

    // For each of the file's first lines that has no code of its own, which gdb's "break
    // file:line" moves to the next line that has: "file:line" names no code address, and a
    // breakpoint at "file:>=line" is where gdb puts the moved one, at each of its locations.
    // The number of lines compared.
    std::size_t CompareMovedLinesWithGdb(const std::string& program, const std::string& file,
                                         int lines) {
        std::size_t compared = 0;
        // A line of one place gets the ordinary software breakpoint.
        bench.thread.breakpointKinds = {1};
        bench.thread.SetUseSoftBreaks(true);
        Load(program);
        const std::map<int, std::vector<GdbLocation>> gdb = GdbLineLocations(program, lines, file);
        // The lines of the line table's rows, and those gdb places on themselves.
        std::set<int> rowLines;
        for (const auto& row : DwarfdumpRows(program)) {
            rowLines.insert(row.second.begin(), row.second.end());
        }
        std::set<int> placedOnThemselves;
        for (const auto& entry : gdb) {
            bool exact = true;
            for (const GdbLocation& location : entry.second) {
                exact = exact && location.line == entry.first;
            }
            if (exact) {
                placedOnThemselves.insert(entry.first);
            }
        }
        for (const auto& entry : gdb) {
            const int line = entry.first;
            // A line without rows that gdb moves to the next line with rows, one that it places
            // on itself (a move onto a function's first line, which gdb then takes past the
            // function's prologue to a later line, is left out).
            std::set<int> movedTo;
            std::vector<std::uint64_t> expected;
            for (const GdbLocation& location : entry.second) {
                movedTo.insert(location.line);
                expected.push_back(location.address);
            }
            if (rowLines.count(line) != 0 || movedTo.size() != 1 || *movedTo.begin() <= line ||
                placedOnThemselves.count(*movedTo.begin()) == 0 ||
                *rowLines.upper_bound(line) != *movedTo.begin()) {
                continue;
            }
            SCOPED_TRACE("line " + std::to_string(line));
            ++compared;
            const std::string exact = file + ":" + std::to_string(line);
            EXPECT_EQ(EvaluateBreakpointText(bench.thread, exact).error,
                      "Cannot find a code address for given file/line");
            CBreakpointRequest request(1);
            request.is_source = true;
            request.location_expression = file + ":>=" + std::to_string(line);
            std::string message;
            const BreakpointIdentifier made =
                bench.target.CreateFiledBreakpoint(bench.thread, request, message);
            if (made.IsEmpty()) {
                ADD_FAILURE() << message;
                continue;
            }
            const std::vector<std::uint64_t> addresses = FiledAddresses(made);
            EXPECT_EQ(addresses, expected);
            for (std::uint64_t address : addresses) {
                EXPECT_EQ(bench.comms->GetBytes(address, 4), kBreak) << std::hex << address;
            }
            EXPECT_TRUE(bench.thread.ClearBreakpoint(FormatBreakpointName(made)));
        }
        return compared;
    }

    // The overlays of the fixture's first area, by the name of the section (readelf) whose range
    // each has.
    std::map<std::string, handles::OverlayHandle>
    FirstAreaOverlays(const std::string& program, const handles::OverlayAreaHandle& area) {
        std::map<std::string, handles::OverlayHandle> named;
        CObjFileMux& file = *context->ProgramFile();
        std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
        ProgramFileContext::OverlayList list;
        file.Overlays(area, list);
        for (const char* name : {".overlay_a", ".overlay_b"}) {
            const std::pair<std::uint64_t, std::uint64_t> section = ReadelfSection(program, name);
            for (const handles::OverlayHandle& overlay : list) {
                if (std::make_pair(file.StartAddr(overlay).value, file.EndAddr(overlay).value) ==
                    section) {
                    named[name] = overlay;
                }
            }
        }
        return named;
    }

    // The target's breakpoint on the overlay fixture's inlined line, filed as made (made
    // names it); null, with a failure, when it is not one multiple breakpoint.
    CMultiBreakpoint* FileScaledLineBreakpoint(int line, BreakpointIdentifier& made) {
        CBreakpointRequest request(1);
        request.is_source = true;
        request.location_expression = "overlays.c:" + std::to_string(line);
        std::string message;
        made = bench.target.CreateFiledBreakpoint(bench.thread, request, message);
        if (made.IsEmpty()) {
            ADD_FAILURE() << message;
            return nullptr;
        }
        auto* multiple = dynamic_cast<CMultiBreakpoint*>(
            bench.breakpoints->FindByName(&bench.thread, FormatBreakpointName(made), false)
                .breakpoint);
        EXPECT_NE(multiple, nullptr);
        return multiple;
    }

    // The line of the overlay fixture's always-inlined function; 0 when the source lacks it.
    static int ScaledLine() {
        std::ifstream source(std::string(XQ_OVERLAY_LINES_SOURCE));
        std::string text;
        for (int number = 1; std::getline(source, text); ++number) {
            if (text.find("/* overlay:scaled */") != std::string::npos) {
                return number;
            }
        }
        return 0;
    }

    xq_test::download_bench bench;
    std::shared_ptr<ProgramFileContext> context;
};

TEST_F(MultiBreakpointLinesTest, PartsLieOnTheLinesRowsAndArePlanted) {
    const std::map<std::uint64_t, std::set<int>> rows = DwarfdumpRows();
    // The inner loop's condition and the outer loop: code the optimiser spread out.
    for (int line : {10, 19}) {
        SCOPED_TRACE("line " + std::to_string(line));
        // gdb too places the line at more than one address.
        ASSERT_GT(GdbLocations(line).size(), 1u);
        CMultiBreakpoint breakpoint(bench.thread, LineRequest(line), true);
        ASSERT_TRUE(breakpoint.IsActive()) << breakpoint.GetLastError();
        ASSERT_GT(breakpoint.PartCount(), 1u);
        const std::vector<std::uint64_t> parts = PartAddresses(breakpoint);
        EXPECT_EQ(std::set<std::uint64_t>(parts.begin(), parts.end()).size(), parts.size());
        for (std::uint64_t address : parts) {
            // Each part's address is a row of the line in the line table.
            ASSERT_EQ(rows.count(address), 1u) << std::hex << address;
            EXPECT_EQ(rows.at(address).count(line), 1u) << std::hex << address;
            EXPECT_EQ(bench.comms->GetBytes(address, 4), kBreak) << std::hex << address;
        }
        for (std::size_t n = 0; n < breakpoint.PartCount(); ++n) {
            const CBreakpointRequest part = breakpoint.Part(n)->GetRequest(false);
            EXPECT_EQ(part.location_expression, part.address.ToString());
            EXPECT_TRUE(breakpoint.Part(n)->IsPartOfMultiple());
        }
        // The first part is where the line starts; several parts: the multiple breakpoint
        // counts its own hits and reports no complex kind.
        EXPECT_EQ(breakpoint.GetRequest(false).address.value,
                  breakpoint.Part(0)->GetRequest(false).address.value);
        EXPECT_EQ(breakpoint.GetHitCount(false), 0);
        EXPECT_EQ(breakpoint.GetComplexInfo(), (std::pair<int, int>(0, -1)));
        // The multiple breakpoint is never inserted itself.
        EXPECT_FALSE(breakpoint.InstallOnTarget(bench.thread));
        ASSERT_TRUE(breakpoint.Suppress(bench.thread));
        for (std::uint64_t address : parts) {
            EXPECT_EQ(bench.comms->GetBytes(address, 4), std::vector<std::uint8_t>(4, 0));
        }
        // Activating again plants every part again.
        ASSERT_TRUE(breakpoint.Activate(bench.thread));
        for (std::uint64_t address : parts) {
            EXPECT_EQ(bench.comms->GetBytes(address, 4), kBreak) << std::hex << address;
        }
    }
}

TEST_F(MultiBreakpointLinesTest, PartsAreWhereGdbPutsTheLinesLocations) {
    // Unoptimised and optimised code, DWARF 4 and 5, both byte orders: a breakpoint on each
    // line of the main file has one part at each of gdb's locations of "break file:line" (its
    // statement rows, the lowest of each scope), and is said to be at the lowest of them.
    for (const char* name : {"lines_o32_le_dwarf4", "lines_o32_be_dwarf5", "lines_o32_le_O2_dwarf4",
                             "lines_o32_le_O2_dwarf5"}) {
        SCOPED_TRACE(name);
        const Compared compared = CompareWithGdb(
            std::string(XQ_LINE_FIXTURES_DIR) + "/" + name + ".elf", "lines_main.c", 24);
        EXPECT_GT(compared.lines, 5u);
    }
}

TEST_F(MultiBreakpointLinesTest, EveryLineOfTheSplitLineFixtureIsWhereGdbPutsIt) {
    // The split-line fixture at -O2, both byte orders: an inlined line in three pieces, loops
    // and main's statements whose rows carry discriminators (consecutive rows of one line that
    // are one place), and main in a sequence of its own whose lines start with rows that are no
    // statements.
    for (const char* order : {"le", "be"}) {
        SCOPED_TRACE(order);
        const Compared compared =
            CompareWithGdb(std::string(XQ_SPLIT_LINES_FIXTURES) + "/split_lines_" + order + ".elf",
                           "split_lines.c", 44);
        EXPECT_GE(compared.lines, 20u);
        EXPECT_GT(compared.several, 2u);
    }
}

TEST_F(MultiBreakpointLinesTest, ALineWithoutCodeIsRefusedAndItsAtOrAfterFormIsWhereGdbMovesIt) {
    // Blank lines, comments, declarations and braces between statements, in unoptimised and
    // optimised code and in the split-line fixture, where the next line with code may lie in
    // several pieces.
    std::size_t compared = 0;
    for (const std::string& program :
         {std::string(XQ_LINE_FIXTURES_DIR) + "/lines_o32_le_dwarf4.elf",
          std::string(XQ_LINE_FIXTURES_DIR) + "/lines_o32_le_O2_dwarf5.elf"}) {
        SCOPED_TRACE(program);
        compared += CompareMovedLinesWithGdb(program, "lines_main.c", 24);
    }
    for (const char* order : {"le", "be"}) {
        SCOPED_TRACE(order);
        compared += CompareMovedLinesWithGdb(std::string(XQ_SPLIT_LINES_FIXTURES) +
                                                 "/split_lines_" + order + ".elf",
                                             "split_lines.c", 44);
    }
    EXPECT_GT(compared, 8u);
}

TEST_F(MultiBreakpointLinesTest, TheTargetMakesASplitLineOneBreakpointWithAPartAtEachPiece) {
    // As a script asks: the location text alone, the line not yet known.
    const std::string program = std::string(XQ_SPLIT_LINES_FIXTURES) + "/split_lines_le.elf";
    ASSERT_TRUE(Present(program));
    Load(program);
    const std::map<int, std::vector<GdbLocation>> gdb =
        GdbLineLocations(program, 44, "split_lines.c");
    const auto asked = [](const std::string& location, std::int32_t mechanism) {
        CBreakpointRequest request(1);
        request.is_source = true;
        request.location_expression = location;
        request.mechanism = mechanism;
        return request;
    };
    const auto filed = [&](const BreakpointIdentifier& id) {
        return bench.breakpoints->FindByName(&bench.thread, FormatBreakpointName(id), false)
            .breakpoint;
    };
    const std::vector<GdbLocation>& inlined = gdb.at(17);
    ASSERT_EQ(inlined.size(), 3u);
    std::string message;
    const BreakpointIdentifier split =
        bench.target.CreateFiledBreakpoint(bench.thread, asked("split_lines.c:17", 0), message);
    ASSERT_FALSE(split.IsEmpty()) << message;
    auto* multiple = dynamic_cast<CMultiBreakpoint*>(filed(split));
    ASSERT_NE(multiple, nullptr);
    EXPECT_EQ(multiple->PartCount(), inlined.size());
    for (const GdbLocation& location : inlined) {
        EXPECT_EQ(bench.comms->GetBytes(location.address, 4), kBreak)
            << std::hex << location.address;
    }
    EXPECT_EQ(multiple->GetRequest(false).address.value, inlined.front().address);
    // The ordinary way serves a line of one piece, hardware, a one-shot breakpoint and a
    // location that names nothing (which it reports: nothing is said here).
    CBreakpointRequest oneShot = asked("split_lines.c:17", 0);
    oneShot.origin = breakpoint_origins::kOneShot;
    const std::size_t warnings = bench.logger.lines.size();
    for (const CBreakpointRequest& request :
         {asked("split_lines.c:33", 0), asked("split_lines.c:17", 2), oneShot,
          asked("split_lines.c:4000", 0), asked("no_such_file.c:17", 0)}) {
        SCOPED_TRACE(request.location_expression);
        EXPECT_EQ(bench.target.CreateSplitLineBreakpoint(bench.thread, request), nullptr);
    }
    EXPECT_EQ(bench.logger.lines.size(), warnings);
    // Hardware where the thread has no comparators: the line is refused as a single hardware
    // breakpoint would be, rather than covered at one piece.
    std::string refused;
    EXPECT_TRUE(
        bench.target.CreateFiledBreakpoint(bench.thread, asked("split_lines.c:17", 2), refused)
            .IsEmpty());
    EXPECT_EQ(refused, Messages[msg::kNoBreakResources].str());
    // Taking the breakpoint out takes out every part.
    ASSERT_TRUE(bench.thread.ClearBreakpoint(FormatBreakpointName(split)));
    for (const GdbLocation& location : inlined) {
        EXPECT_NE(bench.comms->GetBytes(location.address, 4), kBreak)
            << std::hex << location.address;
    }
}

TEST_F(MultiBreakpointLinesTest, OneFailingPartDoesNotKeepTheOthersPlanted) {
    CMultiBreakpoint breakpoint(bench.thread, LineRequest(10), true);
    ASSERT_GT(breakpoint.PartCount(), 1u);
    const std::vector<std::uint64_t> parts = PartAddresses(breakpoint);
    // The last part's memory goes away: that part cannot be taken out.
    bench.comms->unmapped.emplace_back(parts.back(), parts.back() + 4);
    EXPECT_FALSE(breakpoint.Suppress(bench.thread));
    EXPECT_FALSE(breakpoint.IsActive());
    EXPECT_FALSE(breakpoint.IsEnabled());
    EXPECT_FALSE(breakpoint.GetLastError().empty());
    for (std::size_t n = 0; n + 1 < parts.size(); ++n) {
        EXPECT_EQ(bench.comms->GetBytes(parts[n], 4), std::vector<std::uint8_t>(4, 0));
    }
    bench.comms->unmapped.clear();
}

TEST_F(MultiBreakpointLinesTest, AnUnknownFileGivesOneInvalidPart) {
    CBreakpointRequest request = LineRequest(10);
    request.source_file = "no_such_file.c";
    // The location does not resolve: the one part for the invalid request is made all the
    // same, and nothing is planted.
    CMultiBreakpoint breakpoint(bench.thread, request, true);
    EXPECT_EQ(breakpoint.PartCount(), 1u);
    EXPECT_FALSE(breakpoint.IsEnabled());
}

TEST_F(MultiBreakpointLinesTest, HardwarePartsMoveToSoftwareWhenSoftwareWillDo) {
    // The factory makes the parts it is asked for, the first ones marked as hardware.
    std::vector<std::int32_t> mechanisms;
    bench.breakpoints->SetPartFactory([&](CGenericThread& on, const CBreakpointRequest& request,
                                          bool, bool activate, CBreakpoint&, std::string&) {
        CBreakpointRequest copy = request;
        copy.mechanism = request.mechanism == 1 ? 1 : 2;
        mechanisms.push_back(copy.mechanism);
        return std::unique_ptr<CGenericBreakpoint>(new CBreakpointSoft(
            on, copy, on.SoftwareBreakOpcode(copy.address, 0), activate, false));
    });
    CMultiBreakpoint breakpoint(bench.thread, LineRequest(10), true);
    ASSERT_GT(breakpoint.PartCount(), 1u);
    const std::size_t parts = breakpoint.PartCount();
    const std::vector<std::uint64_t> before = PartAddresses(breakpoint);
    // One part is replaced per call, by a software part at the same address.
    for (std::size_t n = 0; n < parts; ++n) {
        EXPECT_TRUE(breakpoint.Rebalance(bench.thread)) << n;
    }
    EXPECT_FALSE(breakpoint.Rebalance(bench.thread));
    EXPECT_EQ(breakpoint.PartCount(), parts);
    EXPECT_EQ(PartAddresses(breakpoint), before);
    for (std::size_t n = 0; n < parts; ++n) {
        EXPECT_EQ(breakpoint.Part(n)->GetRequest(false).mechanism, 1);
        EXPECT_TRUE(breakpoint.Part(n)->IsPartOfMultiple());
    }
    for (std::uint64_t address : before) {
        EXPECT_EQ(bench.comms->GetBytes(address, 4), kBreak) << std::hex << address;
    }
    // A suppressed breakpoint has nothing to move.
    ASSERT_TRUE(breakpoint.Suppress(bench.thread));
    EXPECT_FALSE(breakpoint.Rebalance(bench.thread));
    // Parts that are hardware because the request asked for hardware keep their comparators.
    CBreakpointRequest hardware = LineRequest(10);
    hardware.mechanism = 2;
    CMultiBreakpoint asked(bench.thread, hardware, true);
    ASSERT_GT(asked.PartCount(), 1u);
    EXPECT_FALSE(asked.Rebalance(bench.thread));
    for (std::size_t n = 0; n < asked.PartCount(); ++n) {
        EXPECT_EQ(asked.Part(n)->GetRequest(false).mechanism, 2);
    }
    bench.breakpoints->SetPartFactory(BreakpointManager::PartFactory());
}

TEST_F(MultiBreakpointLinesTest, PartsInAnOverlayAreaArePlantedOnlyWhileTheirOverlayIsMapped) {
    // The inlined line of the overlay fixture has a piece in resident code, one at the start of
    // the first area (overlay_a's code, where overlay_b's code lies too) and one past overlay_a's
    // end that only overlay_b's code reaches.
    const std::string program = std::string(XQ_LINE_FIXTURES_DIR) + "/overlay_lines_be.elf";
    ASSERT_TRUE(Present(program)) << program;
    Load(program, true);
    const std::pair<std::uint64_t, std::uint64_t> a = ReadelfSection(program, ".overlay_a");
    const std::pair<std::uint64_t, std::uint64_t> b = ReadelfSection(program, ".overlay_b");
    ASSERT_EQ(a.first, b.first);
    ASSERT_LT(a.second, b.second);
    ProgramFileContext::OverlayAreaList areas;
    ASSERT_EQ(context->OverlayAreaCount(&areas), 2);
    const std::map<std::string, handles::OverlayHandle> overlays =
        FirstAreaOverlays(program, areas.at(0));
    ASSERT_EQ(overlays.size(), 2u);
    const int line = ScaledLine();
    ASSERT_GT(line, 0);
    const std::map<std::uint64_t, std::set<int>> rows = DwarfdumpRows(program);
    context->ActivateOverlay(areas.at(0), overlays.at(".overlay_a"));

    BreakpointIdentifier made;
    CMultiBreakpoint* multiple = FileScaledLineBreakpoint(line, made);
    ASSERT_NE(multiple, nullptr);
    // Each part: its address (a row of the line) -> the overlay it belongs to (none outside
    // the areas).
    std::map<std::uint64_t, std::string> parts;
    for (std::size_t n = 0; n < multiple->PartCount(); ++n) {
        const CBreakpointRequest part = multiple->Part(n)->GetRequest(false);
        ASSERT_EQ(rows.count(part.address.value), 1u) << std::hex << part.address.value;
        EXPECT_EQ(rows.at(part.address.value).count(line), 1u) << std::hex << part.address.value;
        std::string owner = part.in_overlayed_area ? "any" : "none";
        for (const auto& [name, overlay] : overlays) {
            if (part.in_overlayed_area && !part.any_overlay && part.overlay == overlay) {
                owner = name;
            }
        }
        EXPECT_EQ(part.in_overlayed_area, part.overlay_area == areas.at(0));
        parts[part.address.value] = owner;
    }
    ASSERT_EQ(parts.size(), 3u);
    std::uint64_t resident = 0;
    std::uint64_t shared = 0;
    std::uint64_t beyond = 0;
    for (const auto& [address, owner] : parts) {
        if (address < a.first || address >= b.second) {
            resident = address;
            EXPECT_EQ(owner, "none");
        } else if (address < a.second) {
            // Both overlays' code holds it: it is the selected overlay's.
            shared = address;
            EXPECT_EQ(owner, ".overlay_a");
        } else {
            beyond = address;
            EXPECT_EQ(owner, ".overlay_b");
        }
    }
    ASSERT_NE(resident * shared * beyond, 0u);
    const auto planted = [&](std::uint64_t address) {
        return bench.comms->GetBytes(address, 4) == kBreak;
    };
    // The overlay manager maps one overlay after the other, and back: a part is in memory only
    // while its overlay is.
    for (const char* mapped : {".overlay_a", ".overlay_b", ".overlay_a"}) {
        SCOPED_TRACE(mapped);
        context->ActivateOverlay(areas.at(0), overlays.at(mapped));
        EXPECT_TRUE(planted(resident));
        EXPECT_EQ(planted(shared), std::string(mapped) == ".overlay_a");
        EXPECT_EQ(planted(beyond), std::string(mapped) == ".overlay_b");
    }
    EXPECT_TRUE(multiple->IsActive());
    ASSERT_TRUE(bench.thread.ClearBreakpoint(FormatBreakpointName(made)));
    for (std::uint64_t address : {resident, shared, beyond}) {
        EXPECT_FALSE(planted(address)) << std::hex << address;
    }
}

TEST_F(MultiBreakpointLinesTest, APieceWhereTwoOverlaysLieBelongsToTheOverlayWhoseRowsNamedIt) {
    // In the first fixture overlay_b's piece lies past overlay_a's code; in the second,
    // overlay_a's code covers both overlays' pieces. Whichever overlay is mapped when the
    // breakpoint is made, each piece belongs to the section whose code is the sequence of rows
    // that named it (llvm-dwarfdump's sequences against readelf's sections), and is planted
    // only while that overlay is mapped.
    const int line = ScaledLine();
    ASSERT_GT(line, 0);
    for (const char* fixture : {"overlay_lines_be.elf", "overlay_shared_lines_be.elf"}) {
        const std::string program = std::string(XQ_LINE_FIXTURES_DIR) + "/" + fixture;
        ASSERT_TRUE(Present(program)) << program;
        const std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> sequences =
            DwarfdumpSequencesOfLine(program, line);
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> sections;
        for (const char* name : {".overlay_a", ".overlay_b"}) {
            sections[ReadelfSection(program, name)] = name;
        }
        const std::pair<std::uint64_t, std::uint64_t> a = ReadelfSection(program, ".overlay_a");
        const std::pair<std::uint64_t, std::uint64_t> b = ReadelfSection(program, ".overlay_b");
        for (const char* selected : {".overlay_a", ".overlay_b"}) {
            SCOPED_TRACE(std::string(fixture) + " made while " + selected + " is mapped");
            Load(program, true);
            ProgramFileContext::OverlayAreaList areas;
            ASSERT_EQ(context->OverlayAreaCount(&areas), 2);
            const std::map<std::string, handles::OverlayHandle> overlays =
                FirstAreaOverlays(program, areas.at(0));
            ASSERT_EQ(overlays.size(), 2u);
            context->ActivateOverlay(areas.at(0), overlays.at(selected));
            BreakpointIdentifier made;
            CMultiBreakpoint* multiple = FileScaledLineBreakpoint(line, made);
            ASSERT_NE(multiple, nullptr);
            // Each part's address -> the overlay expected ("none" outside the areas) and the one
            // it has.
            std::map<std::uint64_t, std::pair<std::string, std::string>> owners;
            std::size_t covered = 0;
            for (std::size_t n = 0; n < multiple->PartCount(); ++n) {
                const CBreakpointRequest part = multiple->Part(n)->GetRequest(false);
                const std::uint64_t at = part.address.value;
                ASSERT_EQ(sequences.count(at), 1u) << std::hex << at;
                const auto section = sections.find(sequences.at(at));
                const std::string expected = section == sections.end() ? "none" : section->second;
                std::string owner = part.in_overlayed_area ? "any" : "none";
                for (const auto& [name, overlay] : overlays) {
                    if (part.in_overlayed_area && !part.any_overlay && part.overlay == overlay) {
                        owner = name;
                    }
                }
                owners[at] = {expected, owner};
                covered += at >= a.first && at < a.second && at >= b.first && at < b.second;
            }
            ASSERT_EQ(owners.size(), 3u);
            // Both overlays' pieces lie where both overlays' code does in the second fixture.
            EXPECT_EQ(covered, std::string(fixture) == "overlay_shared_lines_be.elf" ? 2u : 1u);
            for (const auto& [at, pair] : owners) {
                EXPECT_EQ(pair.second, pair.first) << std::hex << at;
            }
            for (const char* mapped : {".overlay_a", ".overlay_b", ".overlay_a"}) {
                SCOPED_TRACE(std::string(mapped) + " mapped");
                context->ActivateOverlay(areas.at(0), overlays.at(mapped));
                for (const auto& [at, pair] : owners) {
                    EXPECT_EQ(bench.comms->GetBytes(at, 4) == kBreak,
                              pair.first == "none" || pair.first == mapped)
                        << std::hex << at;
                }
            }
            ASSERT_TRUE(bench.thread.ClearBreakpoint(FormatBreakpointName(made)));
        }
    }
}

} // namespace
