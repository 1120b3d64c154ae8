// The common prologue and epilogue analyses over the toy instruction set (see toy_call_stack.h),
// whose code the test thread's memory holds; and the function a frame finds, from the DWARF
// fixtures' debug information and from their ELF symbols alone, against addr2line and nm.

#include "debug/callstack/call_stack.h"

#include "debug/tests/support/frame_thread.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/toy_call_stack.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/text/strings.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using xq_test::frame_thread;
using xq_test::model_comms;
using xq_test::toy_call_stack;
namespace toy = xq_test::toy;

namespace {

constexpr std::uint32_t P = toy::kPrologue;
constexpr std::uint32_t S = toy::kCertainStart;
constexpr std::uint32_t R = toy::kRestore;
constexpr std::uint32_t J = toy::kReturn;
constexpr std::uint32_t A = toy::kStackAccess;
constexpr std::uint32_t O = toy::kOrdinary;

TargetAddress At(std::uint64_t address) {
    return TargetAddress(address, TargetAddress::kind_32);
}

// Two functions: f at 0x1000 (a prologue of two instructions, a stack access and two restoring
// instructions before its return at 0x101c) and g at 0x1020 (a certain start, its return at
// 0x1034 and the instruction after it, a delay slot where the toy has them).
class PrologueAnalysisTest : public ::testing::Test {
protected:
    PrologueAnalysisTest()
        : comms(boost::make_shared<model_comms>()), thread(comms, TargetAddress::kind_32),
          stack(thread) {
        comms->strictMemory = true;
        std::vector<std::uint8_t> code =
            xq_test::ToyCode({P, P, O, O, A, R, R, J, S, P, O, O, R, J, O, O});
        code.resize(0x80, 0);
        comms->PutBytes(0x1000, code);
        // Ordinary code before f.
        comms->PutBytes(0x0f80, std::vector<std::uint8_t>(0x80, 0));
    }

    std::uint32_t Analyse(std::uint64_t address, TargetAddress& start, TargetAddress& end,
                          bool& framePointer, std::uint32_t mode = 0) {
        bool second = false;
        return stack.AnalyseFunctionPrologue(false, At(address), start, end, framePointer, second,
                                             4, false, mode);
    }

    // The toy's scan from the pc: its result and where it stopped.
    struct Scan {
        TargetAddress result;
        TargetAddress stop;
    };
    Scan ScanFrom(std::uint64_t pc, FunctionStartHint& hint) {
        Scan scan;
        TargetAddress epilogueStart;
        TargetAddress epilogueEnd;
        bool sawEpilogue = false;
        stack.ScanForPrologue(At(pc), hint, scan.result, scan.stop, epilogueStart, epilogueEnd,
                              sawEpilogue, false);
        return scan;
    }

    boost::shared_ptr<model_comms> comms;
    frame_thread thread;
    toy_call_stack stack;
};

TEST_F(PrologueAnalysisTest, TheAnalysisFindsTheStartAndScoresThePrologue) {
    const struct {
        std::uint64_t address;
        std::uint32_t mode;
        std::uint32_t score;
        std::uint64_t start;
        std::uint64_t end;
        bool framePointer;
    } cases[] = {
        // In f's body: back to its prologue, which scores 1.
        {0x100c, 0, 1, 0x1000, 0x1020, false},
        {0x1004, 0, 1, 0x1000, 0x1020, false},
        {0x1000, 0, 1, 0x1000, 0x1020, false},
        // In g: its certain start, the certain score, and a frame pointer.
        {0x1028, 0, 2, 0x1020, 0x1038, true},
        {0x1020, 1, 2, 0x1020, 0x1038, true},
        // After g's return the walk back meets an epilogue: no prologue.
        {0x1040, 0, 0, 0, 0, false},
        // Code that cannot be read has none.
        {0x5000, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        TargetAddress start;
        TargetAddress end;
        bool framePointer = true;
        EXPECT_EQ(Analyse(c.address, start, end, framePointer, c.mode), c.score)
            << std::hex << c.address;
        if (c.score != 0) {
            EXPECT_EQ(start.value, c.start) << std::hex << c.address;
            EXPECT_EQ(end.value, c.end) << std::hex << c.address;
        }
        EXPECT_EQ(framePointer, c.framePointer) << std::hex << c.address;
    }
}

TEST_F(PrologueAnalysisTest, TheEpilogueExtentHoldsThePcsBetweenTheRestoresAndTheReturn) {
    const struct {
        std::uint64_t address;
        bool delaySlots;
        bool found;
        std::uint64_t start;
        std::uint64_t end;
    } cases[] = {
        // From a restoring instruction: up to the last one, the return lying outside.
        {0x1014, false, true, 0x1014, 0x101c},
        {0x1018, false, true, 0x1014, 0x101c},
        // From the return: the restoring instructions before it and the return itself.
        {0x101c, false, true, 0x1014, 0x1020},
        // Just after the return, and the stack access before the restores: not in an epilogue.
        {0x1020, false, false, 0, 0},
        {0x1010, false, false, 0, 0},
        {0x1008, false, false, 0, 0},
        // g's return with a delay slot: the slot belongs to the epilogue.
        {0x1034, true, true, 0x1030, 0x103c},
        {0x1038, true, true, 0x1030, 0x103c},
        {0x1038, false, false, 0, 0},
        {0x103c, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        stack.delaySlots = c.delaySlots;
        TargetAddress start;
        TargetAddress end;
        EXPECT_EQ(stack.FindEpilogueExtent(At(c.address), start, end, 4, false), c.found)
            << std::hex << c.address << " " << c.delaySlots;
        if (c.found) {
            EXPECT_EQ(start.value, c.start) << std::hex << c.address;
            EXPECT_EQ(end.value, c.end) << std::hex << c.address;
        }
    }
}

TEST_F(PrologueAnalysisTest, TheBackwardScanTakesTheBestCandidateAndStopsAtCertainOnes) {
    const struct {
        std::uint64_t pc;
        bool found;
        std::uint64_t result;
        std::uint64_t stop;
    } cases[] = {
        // In f's prologue: the first candidate scores as well as any before it.
        {0x1004, true, 0x1004, 0x0ffc},
        // In g: the candidate whose analysis is certain ends the scan.
        {0x1024, true, 0x1024, 0},
        {0x1020, true, 0x1020, 0},
        // An ordinary instruction stops the scan where it is, with nothing found.
        {0x100c, false, 0, 0x100c},
    };
    for (const auto& c : cases) {
        FunctionStartHint hint;
        const Scan scan = ScanFrom(c.pc, hint);
        EXPECT_EQ(!IsNullCallStackAddress(scan.result), c.found) << std::hex << c.pc;
        if (c.found) {
            EXPECT_EQ(scan.result.value, c.result) << std::hex << c.pc;
        }
        EXPECT_EQ(IsNullCallStackAddress(scan.stop) ? 0 : scan.stop.value, c.stop)
            << std::hex << c.pc;
        EXPECT_FALSE(hint.IsSet());
    }
    // A hint that names the pc answers at once.
    FunctionStartHint hint;
    hint.Set(At(0x100c));
    EXPECT_EQ(ScanFrom(0x100c, hint).result.value, 0x100cu);
    EXPECT_TRUE(hint.IsSet());
}

TEST_F(PrologueAnalysisTest, TheSearchesAreBoundedAndEndAtTheBottomOfTheAddressSpace) {
    // 300 prologue instructions: no search goes more than 1024 bytes below where it started.
    std::vector<std::uint32_t> run(300, P);
    std::vector<std::uint8_t> code = xq_test::ToyCode(run);
    code.resize(0x500, 0);
    comms->PutBytes(0x2000, code);
    const std::uint64_t pc = 0x2000 + 4 * 299;
    TargetAddress start;
    TargetAddress end;
    bool framePointer = false;
    EXPECT_EQ(Analyse(pc, start, end, framePointer), 1u);
    EXPECT_LE(pc - start.value, 1024u);
    EXPECT_GT(start.value, 0x2000u);

    FunctionStartHint hint;
    const Scan scan = ScanFrom(pc, hint);
    ASSERT_FALSE(IsNullCallStackAddress(scan.result));
    EXPECT_LE(pc - scan.result.value, 1024u);

    // Prologue instructions from address 0: the walks end at the bottom without throwing.
    std::vector<std::uint8_t> bottom = xq_test::ToyCode({P, P, P, O});
    bottom.resize(32, 0);
    comms->PutBytes(0, bottom);
    thread.ResetMemoryCache();
    EXPECT_NO_THROW(Analyse(0x8, start, end, framePointer));
    Scan bottomScan;
    EXPECT_NO_THROW(bottomScan = ScanFrom(0x8, hint));
    EXPECT_TRUE(IsNullCallStackAddress(bottomScan.result) || bottomScan.result.value <= 0x8u);
}

// ---- Function identification over the DWARF fixtures. ----

struct FixtureFunction {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::string name;
};

// nm's defined functions with a size, by name.
std::map<std::string, FixtureFunction> NmFunctions(const std::string& elf) {
    std::map<std::string, FixtureFunction> functions;
    static const std::regex line_form(R"(^([0-9a-f]+) ([0-9a-f]+) [Tt] ([A-Za-z_][A-Za-z0-9_]*)$)");
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             "mips-linux-gnu-nm -S --defined-only '" + elf + "' 2>/dev/null"))) {
        std::smatch m;
        if (std::regex_match(line, m, line_form)) {
            FixtureFunction function;
            function.start = std::stoull(m[1], nullptr, 16);
            function.size = std::stoull(m[2], nullptr, 16);
            function.name = m[3];
            functions[function.name] = function;
        }
    }
    return functions;
}

// addr2line's function name at the address.
std::string Addr2lineFunction(const std::string& elf, std::uint64_t address) {
    const std::vector<std::string> lines = test_support::output_lines(test_support::shell_output(
        "mips-linux-gnu-addr2line -f -e '" + elf + "' " +
        zel::format_text("0x%llx", static_cast<unsigned long long>(address)) + " 2>/dev/null"));
    return lines.empty() ? std::string() : lines.front();
}

// The parameter names llvm-dwarfdump gives the function, in order.
std::vector<std::string> DwarfdumpParameters(const std::string& elf, const std::string& name) {
    std::vector<std::string> names;
    bool parameter = false;
    static const std::regex named(R"re(DW_AT_name\s+\("([^"]*)"\))re");
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output("llvm-dwarfdump-14 --name='" + name +
                                        "' --show-children '" + elf + "' 2>/dev/null"))) {
        if (line.find("DW_TAG_") != std::string::npos) {
            parameter = line.find("DW_TAG_formal_parameter") != std::string::npos;
            continue;
        }
        std::smatch m;
        if (parameter && std::regex_search(line, m, named)) {
            names.push_back(m[1]);
            parameter = false;
        }
    }
    return names;
}

// The parameter types gdb's ptype gives the function, "," between them (none for "void").
std::string GdbParameterTypes(const std::string& elf, const std::string& name) {
    static const std::regex typed(R"(^type = .*\((.*)\)$)");
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             "gdb-multiarch -batch -ex 'ptype " + name + "' '" + elf + "' 2>/dev/null"))) {
        std::smatch m;
        if (std::regex_match(line, m, typed)) {
            const std::string list = m[1];
            return list == "void" ? std::string() : std::regex_replace(list, std::regex(", "), ",");
        }
    }
    return "?";
}

std::string FixtureElf(const std::string& wanted) {
    std::ifstream manifest(XQ_DWARF_FIXTURES_MANIFEST);
    std::string name;
    std::string elf;
    std::string walk;
    while (manifest >> name >> elf >> walk) {
        if (name == wanted) {
            return elf;
        }
    }
    return std::string();
}

// The program on a thread of the toy stack.
struct ProgramOnThread {
    explicit ProgramOnThread(const std::string& elf)
        : comms(boost::make_shared<model_comms>()), thread(comms, TargetAddress::kind_32),
          stack(thread) {
        thread.SetProgramFileContext(std::make_unique<ProgramFileContext>(
            thread, CObjFileManager::Create(symbols::DwarfTableMaker())));
        ProgramFileContext& context = *thread.GetProgramFileContext();
        loaded = context.ProgramFile()->LoadProgram(elf, false, false, false, nullptr).second != 0;
        context.useFrame = false;
    }
    ~ProgramOnThread() { thread.SetCallStack(nullptr); }

    boost::shared_ptr<model_comms> comms;
    frame_thread thread;
    toy_call_stack stack;
    bool loaded = false;
};

TEST(FunctionIdentification, FromTheDebugInformationAndFromTheElfSymbolsAlone) {
    const std::string elf = FixtureElf("c_be_dwarf2_O0");
    ASSERT_FALSE(elf.empty());
    test_support::scratch_directory scratch;
    const std::string stripped = scratch.path() + "stripped.elf";
    ASSERT_EQ(std::system(("mips-linux-gnu-objcopy --strip-debug --remove-section=.pdr '" + elf +
                           "' '" + stripped + "'")
                              .c_str()),
              0);
    const std::map<std::string, FixtureFunction> functions = NmFunctions(elf);
    ASSERT_GT(functions.size(), 3u);
    const struct {
        const std::string* program;
        std::uint32_t source;
    } programs[] = {{&elf, CStackFrame::kFromDebugInformation},
                    {&stripped, CStackFrame::kFromElfSymbol}};
    for (const auto& p : programs) {
        SCOPED_TRACE(*p.program);
        ProgramOnThread on(*p.program);
        ASSERT_TRUE(on.loaded);
        int checked = 0;
        for (const auto& [name, function] : functions) {
            if (function.size < 8) {
                continue;
            }
            const std::uint64_t inside = function.start + 4;
            SCOPED_TRACE(name);
            // A function that the debug information does not describe (addr2line names none)
            // is found by its ELF symbol.
            std::uint32_t source = p.source;
            if (source == CStackFrame::kFromDebugInformation) {
                const std::string described = Addr2lineFunction(elf, inside);
                if (described == "??") {
                    source = CStackFrame::kFromElfSymbol;
                } else {
                    ASSERT_EQ(described, name);
                }
            }
            for (const std::uint64_t pc : {function.start, inside}) {
                const std::shared_ptr<CStackFrame> frame = on.stack.CreateStandaloneFrame(At(pc));
                EXPECT_EQ(frame->symbolSource, source);
                EXPECT_EQ(frame->functionStart.value, function.start);
                EXPECT_EQ(on.stack.GetFunctionName(frame->functionSymbol), name);
                EXPECT_EQ(frame->GetFrameInfo()->CallSiteValue().value, pc);
                EXPECT_NE(frame->keptFrameInfo, nullptr);
                // Its text: the name with the offset into the function.
                const std::uint64_t offset = pc - function.start;
                const std::string hex =
                    zel::format_text("0x%llx", static_cast<unsigned long long>(offset));
                const std::string expected =
                    source == CStackFrame::kFromDebugInformation
                        ? name + "() + " + hex
                        : "(" + name + (offset != 0 ? " + " + hex : std::string()) + ")";
                FrameTextOptions options;
                EXPECT_EQ(on.stack.FormatFrame(*frame, options), expected);
                options.withAddress = true;
                EXPECT_EQ(on.stack.FormatFrame(*frame, options),
                          At(pc).ToString() + ":  " + expected);
                EXPECT_EQ(on.stack.FormatFunctionOffset(*frame, 0),
                          (source == CStackFrame::kFromDebugInformation ? "&`" : "`") + name +
                              "` + " + hex);
                if (source == CStackFrame::kFromDebugInformation) {
                    // The parameters by name, as the debug information has them, and by type,
                    // as gdb shows them.
                    std::string names;
                    for (const std::string& parameter : DwarfdumpParameters(elf, name)) {
                        names += (names.empty() ? "" : ",") + parameter;
                    }
                    FrameTextOptions listed;
                    listed.withNames = true;
                    EXPECT_EQ(on.stack.FormatFrame(*frame, listed),
                              name + "(" + names + ") + " + hex);
                    listed.withNames = false;
                    listed.withTypes = true;
                    EXPECT_EQ(on.stack.FormatFrame(*frame, listed),
                              name + "(" + GdbParameterTypes(elf, name) + ") + " + hex);
                }
            }
            ++checked;
        }
        EXPECT_GT(checked, 3);
        // An address no function holds: no function, the pc as its start.
        const std::shared_ptr<CStackFrame> nowhere = on.stack.CreateStandaloneFrame(At(0x10));
        EXPECT_EQ(nowhere->symbolSource, CStackFrame::kNoFunction);
        EXPECT_EQ(nowhere->functionStart.value, 0x10u);
    }
}

} // namespace
