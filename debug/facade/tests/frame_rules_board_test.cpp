// Call-frame rules on the board's halted thread. XQ-sim serves the simulated board running a
// bare-metal build of the call-frame fixture's functions (a leaf, the frame pointer, many saved
// registers, a variable-length array, alloca); the facade halts its core at breakpoints in their
// prologues and bodies, and the program file's frame tables give the CFA and the saved
// registers' slots on the halted thread's $sp and $fp. gdb-multiarch, stopped at the same places
// of the Linux build of the same source under qemu-user, gives its own frame: "frame at" and
// "Saved registers", compared as CFA - $sp and slot - CFA, and the caller's pc, which the board's
// memory holds in the $ra slot that the rules give. At gdb's own stops in the same functions, the
// locals' and parameters' location programs run by the DWARF stack machine on the halted thread
// give gdb's addresses (as $sp offsets) and values.

#include "debug/threads/expression_thread_adapter.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/cfi/dwarf2_frame_file.h"
#include "symbols/symbol_table_maker.h"
#ifdef XQ_MACHINE_LOCATIONS_SCRIPT
#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/expressions/expression_translator.h"
#include "symbols/dwarf/machine/expression_machine.h"
#include "symbols/dwarf/tests/support/expression_context.h"
#include "symbols/dwarf/tests/support/gdb_stops.h"
#endif
#include "testing/facade_peer/facade_board_runs.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef XQ_FRAMES_ADDR2LINE
#define XQ_FRAMES_ADDR2LINE "addr2line"
#endif
#ifndef XQ_FRAMES_QEMU_O32_BE
#define XQ_FRAMES_QEMU_O32_BE ""
#define XQ_FRAMES_QEMU_O32_LE ""
#endif
#ifndef XQ_FRAMES_QEMU_N64_BE
#define XQ_FRAMES_QEMU_N64_BE ""
#define XQ_FRAMES_QEMU_N64_LE ""
#endif

namespace {

using frame_place = std::pair<std::string, std::uint32_t>;

struct frame_rules_case {
    // The programs frames_<name>.elf and frames_<name>_linux.
    const char* name;
    bool big_endian;
    bool wide;
    // The board's core kind.
    const char* core;
    const char* emulator;
    // The emulator's CPU; empty for its choice by the program file.
    const char* cpu;
    // The start-up code's entry, and where it loops once main has returned.
    const char* entry;
    const char* done;
    // The saved registers that one stop at least shows: s0 to s7 and $ra where the values live
    // in registers (-O2), $fp and $ra where they live in the frame (-O0).
    std::size_t most_slots;
};

// What a frame shows at one stop, as offsets: CFA - $sp, each saved register's slot - CFA (by
// program register number), and the place of the caller's pc (empty outside the program's own
// functions).
struct frame_shown {
    std::int64_t cfa_from_sp = 0;
    std::map<int, std::int64_t> slots;
    frame_place caller;
};

// The program's own functions: those of the fixture's units (the start-up code differs between
// the builds).
std::vector<std::string> frames_own_functions(const std::map<std::string, std::uint32_t>& symbols) {
    std::vector<std::string> functions;
    for (const auto& symbol : symbols) {
        if (symbol.first.rfind("cfi_", 0) == 0 || symbol.first == "main") {
            functions.push_back(symbol.first);
        }
    }
    return functions;
}

// The program register gdb names, among those the frames save; -1 for the others (pc).
int frames_gdb_register(const std::string& name) {
    if (name.size() == 2 && name[0] == 's' && name[1] >= '0' && name[1] <= '7') {
        return 16 + (name[1] - '0');
    }
    const std::map<std::string, int> named = {{"s8", 30}, {"ra", 31}, {"gp", 28}};
    const auto found = named.find(name);
    return found == named.end() ? -1 : found->second;
}

bool frames_is_call(const std::string& mnemonic) {
    static const std::set<std::string> calls = {"jal", "jalr", "bal", "balc", "jialc", "jalrc"};
    return calls.count(mnemonic) != 0;
}

// The source lines of the addresses in the file, as addr2line names them: the file's name (its
// folder left out) and the line.
std::vector<std::string> frames_source_lines(const std::string& elf,
                                             const std::vector<std::uint64_t>& addresses) {
    std::vector<std::string> arguments = {XQ_FRAMES_ADDR2LINE, "-e", elf};
    for (std::uint64_t address : addresses) {
        std::ostringstream text;
        text << "0x" << std::hex << address;
        arguments.push_back(text.str());
    }
    const test_support::program_result listed = test_support::run_program(arguments);
    EXPECT_TRUE(listed.succeeded()) << listed.output;
    std::vector<std::string> lines;
    for (const std::string& line : test_support::output_lines(listed.output)) {
        lines.push_back(line.substr(line.rfind('/') + 1));
    }
    return lines;
}

class FrameRulesBoardTest : public ::testing::TestWithParam<frame_rules_case>,
                            protected facade_board::served_board_runs {
protected:
    void SetUp() override {
        const frame_rules_case& c = GetParam();
        if (!facade_board::programs_available() || !xq_sim_probe::available()) {
            GTEST_FAIL() << "XQ-sim, the board or the MIPS cross tools are not built here";
        }
        board_elf_ = std::string(facade_board::programs_folder()) + "/frames_" + c.name + ".elf";
        linux_elf_ = std::string(facade_board::programs_folder()) + "/frames_" + c.name + "_linux";
        mask_ = c.wide ? ~std::uint64_t(0) : 0xFFFFFFFFu;
        loaded_ = std::make_unique<objfile_testing::LoadedProgram>(manager_, 0, board_elf_);
        ASSERT_NE(loaded_->main_owner, 0u) << board_elf_;
        CELFObj* file = loaded_->mux->FileOfOwner(loaded_->main_owner)->AsELFObj();
        ASSERT_NE(file, nullptr);
        context_ = std::make_unique<CObjFileMuxContext>(*loaded_->mux, "FrameRulesBoard");
        frames_ = symbols::CObjFileFrames::Make(*file, 1);
        ASSERT_NE(frames_, nullptr) << "no .debug_frame in " << board_elf_;
        // The board starts when the test first stops its core (StopAtEntry), which runs flat
        // out from its start: what the tools answer is asked before.
        elf = board_elf_;
        symbols = facade_board::symbols(board_elf_);
    }
    void TearDown() override {
        if (server != nullptr) {
            finish(HasFailure());
        }
    }

    // The breakpoints: in each own function's FDE its first address, the starts of its second
    // and third rows (in the prologue), and the return address of the first call inside its
    // longest row (the body, where a variable-length array or alloca has moved $sp).
    std::set<std::uint64_t> Points() {
        const std::vector<std::string> functions = frames_own_functions(symbols);
        std::set<std::uint32_t> starts;
        for (const std::string& function : functions) {
            starts.insert(symbols.at(function));
        }
        const std::map<std::uint32_t, facade_board::disassembled> code =
            facade_board::disassembly(board_elf_);
        std::set<std::uint64_t> points;
        for (const auto& entry : frames_->Raw().Map()) {
            if (starts.count(static_cast<std::uint32_t>(entry.low)) == 0) {
                continue;
            }
            const std::vector<symbols::FrameRow>& rows = frames_->fde_locations(entry.low).rows;
            points.insert(entry.low);
            for (std::size_t r = 1; r < 3 && r < rows.size(); ++r) {
                points.insert(rows[r].address);
            }
            std::uint64_t body = entry.low;
            std::uint64_t body_end = rows.size() > 1 ? rows[1].address : entry.high;
            for (std::size_t r = 1; r < rows.size(); ++r) {
                const std::uint64_t end = r + 1 < rows.size() ? rows[r + 1].address : entry.high;
                if (end - rows[r].address > body_end - body) {
                    body = rows[r].address;
                    body_end = end;
                }
            }
            for (std::uint64_t at = body; at < body_end; at += 4) {
                const auto found = code.find(static_cast<std::uint32_t>(at));
                if (found != code.end() && frames_is_call(found->second.mnemonic)) {
                    const std::uint64_t back = at + (found->second.mnemonic.back() == 'c' ? 4 : 8);
                    if (back < body_end) {
                        points.insert(back);
                    }
                    break;
                }
            }
        }
        return points;
    }

    // The frame on the halted thread: the rules of the board program's tables at its PC on its
    // $sp and $fp, the caller's pc from the $ra slot they give in board memory (or from $ra
    // while it has no rule).
    frame_shown BoardFrame(const STPID& thread, std::uint64_t pc,
                           const std::map<int, std::uint64_t>& registers) {
        frame_shown shown;
        const auto apply = [&](const symbols::CELFLocation& rule, const std::string& what,
                               std::uint64_t& value) {
            if (rule.OperandCount() != 2) {
                ADD_FAILURE() << what << " has no register+offset rule at " << std::hex << pc;
                return false;
            }
            const int base = static_cast<int>(rule.Operands()[0].Unsigned());
            if (registers.count(base) == 0) {
                ADD_FAILURE() << what << " is relative to register " << base;
                return false;
            }
            value = (registers.at(base) + rule.Operands()[1].Signed()) & mask_;
            return true;
        };
        std::uint64_t cfa = 0;
        if (!apply(frames_->CFARule(pc), "the CFA", cfa)) {
            return shown;
        }
        shown.cfa_from_sp = static_cast<std::int64_t>(cfa - registers.at(29));
        bool found = false;
        std::uint64_t caller = registers.at(31);
        for (std::uint32_t reg : frames_->RegistersWithRules(pc, found)) {
            std::uint64_t slot = 0;
            if (!apply(frames_->RegisterRule(static_cast<int>(reg), pc),
                       "register " + std::to_string(reg), slot)) {
                continue;
            }
            shown.slots[static_cast<int>(reg)] = static_cast<std::int64_t>(slot - cfa);
            if (reg == 31) {
                caller = Word(thread, slot);
            }
        }
        EXPECT_TRUE(found) << "no table at " << std::hex << pc;
        shown.caller = facade_board::place_among(symbols, frames_own_functions(symbols),
                                                 static_cast<std::uint32_t>(caller));
        return shown;
    }

    // The board's one thread, stopped and connected, its PC at the start-up code's entry: the
    // program ran once from reset, and runs again from there.
    void StopAtEntry(STPID& thread) {
        const frame_rules_case& c = GetParam();
        start_with(c.big_endian, "frame rules", board_elf_, "", c.core);
        const std::vector<STPIDCore> targets = facade_board::connect_probe(
            facade, xq_sim_probe::served_probe::identifier(), server->options(), log);
        ASSERT_EQ(targets.size(), 1u) << log.text();
        thread = facade_board::first_thread(targets.at(0));
        ASSERT_TRUE(ConnectThread(thread));
        EXPECT_TRUE(Request(thread, run_requests::kStop));
        facade.threadView.DisconnectThread(thread);
        ASSERT_TRUE(ConnectThread(thread));
        ASSERT_TRUE(facade.threadView.WriteRegister(
            thread, "pc", integer_variant(facade_board::core_address(symbols.at(GetParam().entry))),
            false));
    }

    // The address-size kind of the program's addresses.
    std::uint32_t Kind() const {
        return GetParam().wide ? TargetAddress::kind_64 : TargetAddress::kind_32;
    }

    // A word of the program's address width in board memory, in the program's byte order.
    std::uint64_t Word(const STPID& thread, std::uint64_t address) {
        const std::size_t size = GetParam().wide ? 8 : 4;
        std::vector<std::uint8_t> bytes(size, 0xEE);
        MemoryAccessOptions request;
        request.width = 4;
        const MemoryAccessResults results = facade.threadView.ReadMemory(
            thread, TargetAddress(address, Kind()), size, bytes.data(), request);
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= std::uint64_t(bytes[i]) << (8 * (GetParam().big_endian ? size - 1 - i : i));
        }
        return value;
    }

    // gdb's frames at the same places of the Linux build, by place.
    std::map<frame_place, frame_shown> GdbFrames(const std::set<frame_place>& places) {
        const frame_rules_case& c = GetParam();
        std::string addresses;
        for (const frame_place& place : places) {
            addresses += (addresses.empty() ? "" : ",") + std::to_string(LinuxAddress(place));
        }
        const std::map<std::string, std::uint32_t>& linux_symbols = LinuxSymbols();
        const std::vector<std::string> functions = frames_own_functions(linux_symbols);
        const std::string command = "timeout 300 " + std::string(XQ_GDB_MULTIARCH) +
                                    " -batch -nx -ex \"python qemu='" + c.emulator + "'; cpu='" +
                                    c.cpu + "'; program='" + linux_elf_ +
                                    "'; wide=" + (c.wide ? "True" : "False") + "; addresses=[" +
                                    addresses + "]\" -x " + XQ_FRAMES_GDB_SCRIPT + " 2>/dev/null";
        const std::regex stop(R"(^STOP ([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+)$)");
        const std::regex value(R"(^(CFA|CALLER) ([0-9a-f]+)$)");
        const std::regex saved(R"(^SAVED (\w+) ([0-9a-f]+)$)");
        std::map<frame_place, frame_shown> frames;
        frame_shown* current = nullptr;
        std::uint64_t sp = 0;
        std::uint64_t cfa = 0;
        std::map<int, std::uint64_t> slots;
        const auto close = [&]() {
            if (current != nullptr) {
                for (const auto& [reg, at] : slots) {
                    current->slots[reg] = static_cast<std::int64_t>(at - cfa);
                }
            }
            slots.clear();
        };
        std::smatch m;
        for (const std::string& line :
             test_support::output_lines(test_support::shell_output(command))) {
            if (std::regex_match(line, m, stop)) {
                close();
                const std::uint64_t pc = std::stoull(m[1], nullptr, 16);
                sp = std::stoull(m[2], nullptr, 16);
                current = &frames[facade_board::place_among(linux_symbols, functions,
                                                            static_cast<std::uint32_t>(pc))];
            } else if (current != nullptr && std::regex_match(line, m, value)) {
                const std::uint64_t at = std::stoull(m[2], nullptr, 16);
                if (m[1] == "CFA") {
                    cfa = at;
                    current->cfa_from_sp = static_cast<std::int64_t>(cfa - sp);
                } else {
                    current->caller = facade_board::place_among(linux_symbols, functions,
                                                                static_cast<std::uint32_t>(at));
                }
            } else if (current != nullptr && std::regex_match(line, m, saved) &&
                       frames_gdb_register(m[1]) >= 0) {
                slots[frames_gdb_register(m[1])] = std::stoull(m[2], nullptr, 16);
            }
        }
        close();
        return frames;
    }

    // The symbols of the Linux build, read once.
    const std::map<std::string, std::uint32_t>& LinuxSymbols() {
        if (linux_symbols_.empty()) {
            linux_symbols_ = facade_board::symbols(linux_elf_);
        }
        return linux_symbols_;
    }

    // The address of the place in the Linux build.
    std::uint64_t LinuxAddress(const frame_place& place) {
        const std::uint64_t high = GetParam().wide ? LinuxHighHalf() : 0;
        return high | (LinuxSymbols().at(place.first) + place.second);
    }

    // The upper half of the Linux n64 build's addresses, which nm's 32-bit view drops: that of
    // its entry (the 8 bytes at offset 24 of the ELF header).
    std::uint64_t LinuxHighHalf() {
        std::ifstream in(linux_elf_, std::ios::binary);
        std::uint8_t header[32] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        std::uint64_t entry = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            entry |= std::uint64_t(header[24 + i]) << (8 * (GetParam().big_endian ? 7 - i : i));
        }
        return entry & ~std::uint64_t(0xFFFFFFFFu);
    }

    std::string board_elf_;
    std::string linux_elf_;
    std::map<std::string, std::uint32_t> linux_symbols_;
    std::uint64_t mask_ = 0;
    CObjFileManagerImpl manager_{symbols::TableMaker()};
    std::unique_ptr<objfile_testing::LoadedProgram> loaded_;
    std::unique_ptr<CObjFileMuxContext> context_;
    std::unique_ptr<symbols::CObjFileFrames> frames_;
};

TEST_P(FrameRulesBoardTest, RulesOnTheHaltedThreadEqualGdbInfoFrameOfTheLinuxBuild) {
    const frame_rules_case& c = GetParam();
    ASSERT_STRNE(XQ_GDB_MULTIARCH, "");
    ASSERT_STRNE(c.emulator, "") << "no qemu-user for " << c.name;
    const std::set<std::uint64_t> points = Points();
    ASSERT_GE(points.size(), 15u);

    STPID thread;
    ASSERT_NO_FATAL_FAILURE(StopAtEntry(thread));
    std::map<std::uint64_t, std::string> planted;
    for (std::uint64_t at : points) {
        std::string message;
        const BreakpointIdentifier made = BreakAt(thread, at, message, Kind());
        ASSERT_FALSE(made.IsEmpty()) << std::hex << at << ": " << message;
        planted[at] = FormatBreakpointName(made);
    }
    const std::uint64_t done = facade_board::core_address(symbols.at(c.done)) & mask_;
    std::string message;
    ASSERT_FALSE(BreakAt(thread, done, message, Kind()).IsEmpty()) << message;
    facade.threadView.DisconnectThread(thread);

    // Each breakpoint once: cleared where it stopped the core (the leaf is called again and
    // again), the run goes on until the start-up code's loop.
    std::map<frame_place, frame_shown> board;
    std::map<frame_place, std::uint64_t> board_pcs;
    const std::vector<std::string> names = {"pc", "r29", "r30", "r31"};
    for (std::size_t run = 0; run <= points.size(); ++run) {
        ASSERT_TRUE(ConnectThread(thread));
        EXPECT_TRUE(Request(thread, run_requests::kRun));
        facade.threadView.DisconnectThread(thread);
        ASSERT_TRUE(WaitForStatus(thread, "INTERRUPTED")) << RequestState(thread);
        ASSERT_TRUE(ConnectThread(thread));
        const std::vector<integer_variant> values = facade.threadView.ReadRegisters(thread, names);
        ASSERT_EQ(values.size(), names.size());
        const std::uint64_t pc = values[0].to_uint64() & mask_;
        if (pc == (done & mask_)) {
            facade.threadView.DisconnectThread(thread);
            break;
        }
        const auto hit = planted.find(pc);
        ASSERT_NE(hit, planted.end()) << "stopped at " << std::hex << pc;
        const std::map<int, std::uint64_t> registers = {{29, values[1].to_uint64() & mask_},
                                                        {30, values[2].to_uint64() & mask_},
                                                        {31, values[3].to_uint64() & mask_}};
        const frame_place place = facade_board::place_among(symbols, frames_own_functions(symbols),
                                                            static_cast<std::uint32_t>(pc));
        board[place] = BoardFrame(thread, pc, registers);
        board_pcs[place] = pc;
        ASSERT_TRUE(facade.threadView.ClearBreakpoint(thread, hit->second));
        planted.erase(hit);
        facade.threadView.DisconnectThread(thread);
    }
    EXPECT_TRUE(planted.empty()) << planted.size() << " breakpoints never stopped the core";

    // A place is the same source point in both builds.
    std::set<frame_place> places;
    std::vector<std::uint64_t> in_board;
    std::vector<std::uint64_t> in_linux;
    for (const auto& stop : board) {
        places.insert(stop.first);
        in_board.push_back(board_pcs.at(stop.first));
        in_linux.push_back(LinuxAddress(stop.first));
    }
    const std::vector<std::string> lines = frames_source_lines(board_elf_, in_board);
    EXPECT_EQ(lines, frames_source_lines(linux_elf_, in_linux));
    EXPECT_EQ(lines.size(), places.size());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("cfi_", 0), 0u) << line;
    }
    const std::map<frame_place, frame_shown> gdb = GdbFrames(places);
    EXPECT_EQ(gdb.size(), places.size()) << "gdb stopped at too few of the places";
    std::size_t leaving_body = 0;
    std::size_t most_slots = 0;
    for (const auto& [place, ours] : board) {
        SCOPED_TRACE(place.first + "+" + std::to_string(place.second));
        const auto theirs = gdb.find(place);
        if (theirs == gdb.end()) {
            ADD_FAILURE() << "gdb did not stop here";
            continue;
        }
        EXPECT_EQ(ours.cfa_from_sp, theirs->second.cfa_from_sp);
        EXPECT_EQ(ours.slots, theirs->second.slots);
        // main's caller is the start-up code, which differs between the builds.
        if (place.first != "main") {
            EXPECT_FALSE(ours.caller.first.empty());
            EXPECT_EQ(ours.caller, theirs->second.caller);
        }
        leaving_body += ours.slots.count(31);
        most_slots = std::max(most_slots, ours.slots.size());
    }
    // The rules were tried where $ra was saved, not only at the functions' entries.
    EXPECT_GE(leaving_body, 5u);
    // And where all the registers of the program's largest frame were.
    EXPECT_GE(most_slots, c.most_slots);
}

#ifdef XQ_MACHINE_LOCATIONS_SCRIPT
// One expression of a function's frame base or of a local's location, over [low, high).
struct located_range {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::string hex;
};

const located_range* located_at(const std::vector<located_range>& ranges, std::uint64_t pc) {
    for (const located_range& range : ranges) {
        if (range.low <= pc && pc < range.high) {
            return &range;
        }
    }
    return nullptr;
}

// The locals and parameters at gdb's stops: gdb-multiarch stops once in each of the program's
// own functions of the Linux build under qemu-user, after their prologues (gdb's own breakpoint
// places), and the core of the board stops at the same places of the board build. There each
// local's location program of the board build (pyelftools reads them), translated under the
// function's frame base and our call-frame address rule and run by the stack machine on the
// halted thread, gives what gdb gives: a local in memory lies as far from $sp as gdb finds it
// (print &x), and its bytes in board memory, or the register or value the program leaves, are
// gdb's value (print/x x) where it is set (the parameters in memory, the values in registers).
// Values that need the registers on entry are not available here.
TEST_P(FrameRulesBoardTest, LocalsOnTheHaltedThreadAreWhereGdbFindsThemInTheLinuxBuild) {
    const frame_rules_case& c = GetParam();
    ASSERT_STRNE(XQ_GDB_MULTIARCH, "");
    ASSERT_STRNE(c.emulator, "") << "no qemu-user for " << c.name;
    std::map<std::string, std::vector<located_range>> bases;
    std::map<std::string, std::map<std::string, std::vector<located_range>>> locals;
    std::set<std::pair<std::string, std::string>> parameters;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string("/usr/bin/python3 ") + XQ_MACHINE_LOCATIONS_SCRIPT + " " + board_elf_))) {
        std::istringstream in(line);
        std::string word, function, name;
        located_range range;
        in >> word >> function;
        if (word == "FRAMEBASE" && (in >> std::hex >> range.low >> range.high >> range.hex)) {
            bases[function].push_back(range);
        } else if (word == "LOCAL" &&
                   (in >> name >> std::hex >> range.low >> range.high >> range.hex)) {
            locals[function][name].push_back(range);
        } else if (word == "PARAMETER" && (in >> name)) {
            parameters.insert({function, name});
        }
    }
    // The own functions with debug information (the fixture's data symbols share their prefix).
    std::vector<std::string> functions;
    std::string listed;
    for (const std::string& function : frames_own_functions(symbols)) {
        if (bases.count(function) != 0) {
            functions.push_back(function);
            listed += (listed.empty() ? "'" : ", '") + function + "'";
        }
    }
    const std::vector<dwarf_testing::GdbStop> stops = dwarf_testing::GdbStops(
        XQ_GDB_MULTIARCH, c.emulator, XQ_MACHINE_GDB_SCRIPT, linux_elf_, listed);
    ASSERT_EQ(stops.size(), functions.size()) << "gdb did not stop once in each function";

    // The board stops at the same places, once each, in the order gdb stopped.
    STPID thread;
    ASSERT_NO_FATAL_FAILURE(StopAtEntry(thread));
    std::map<std::uint64_t, std::string> planted;
    std::map<std::uint64_t, const dwarf_testing::GdbStop*> gdb_at;
    const std::map<std::string, std::uint32_t>& linux_symbols = LinuxSymbols();
    const std::vector<std::string> linux_functions = frames_own_functions(linux_symbols);
    for (const dwarf_testing::GdbStop& stop : stops) {
        const frame_place place = facade_board::place_among(linux_symbols, linux_functions,
                                                            static_cast<std::uint32_t>(stop.pc));
        ASSERT_EQ(place.first, stop.function);
        const std::uint64_t at =
            facade_board::core_address(symbols.at(place.first) + place.second) & mask_;
        gdb_at[at] = &stop;
        std::string message;
        const BreakpointIdentifier made = BreakAt(thread, at, message, Kind());
        ASSERT_FALSE(made.IsEmpty()) << std::hex << at << ": " << message;
        planted[at] = FormatBreakpointName(made);
    }
    facade.threadView.DisconnectThread(thread);

    std::size_t addresses = 0;
    std::size_t values = 0;
    const std::uint64_t done = facade_board::core_address(symbols.at(c.done)) & mask_;
    std::string message;
    ASSERT_TRUE(ConnectThread(thread));
    ASSERT_FALSE(BreakAt(thread, done, message, Kind()).IsEmpty()) << message;
    facade.threadView.DisconnectThread(thread);
    while (!planted.empty()) {
        ASSERT_TRUE(ConnectThread(thread));
        EXPECT_TRUE(Request(thread, run_requests::kRun));
        facade.threadView.DisconnectThread(thread);
        ASSERT_TRUE(WaitForStatus(thread, "INTERRUPTED")) << RequestState(thread);
        ASSERT_TRUE(ConnectThread(thread));
        const std::vector<integer_variant> at_pc = facade.threadView.ReadRegisters(thread, {"pc"});
        ASSERT_EQ(at_pc.size(), 1u);
        const std::uint64_t pc = at_pc[0].to_uint64() & mask_;
        ASSERT_NE(pc, done) << planted.size() << " places never reached";
        const auto hit = planted.find(pc);
        ASSERT_NE(hit, planted.end()) << "stopped at " << std::hex << pc;
        const dwarf_testing::GdbStop& stop = *gdb_at.at(pc);
        SCOPED_TRACE(stop.function);

        dwarf_testing::ExpressionContext context;
        context.big_endian = c.big_endian;
        context.address8 = c.wide;
        context.has_cfa = true;
        const symbols::CELFLocation& cfa = frames_->CFARule(pc);
        context.cfa.assign(cfa.Operands().begin(), cfa.Operands().end());
        const auto translate = [&](const std::string& hex) {
            return dwarf_testing::TranslatedHex(hex, context);
        };
        const located_range* base = located_at(bases[stop.function], pc);
        ASSERT_NE(base, nullptr) << "no frame base at " << std::hex << pc;
        const std::unique_ptr<symbols::CELFLocation> frame_base = translate(base->hex);
        ASSERT_TRUE(frame_base);
        context.frame_base.assign(frame_base->Operands().begin(), frame_base->Operands().end());
        context.has_die = true;
        context.die.symbol_kind = symbols::CDWARFEntry::ek_var;
        context.die.scope_kind = symbols::CDWARFEntry::sk_func;
        context.die.value_kind = symbols::CDWARFEntry::vk_lv;

        {
            auto halted = facade.threadView.LockThread(thread).Acquire();
            ExpressionThreadAdapter adapter(*halted.object);
            TargetAddress sp;
            ASSERT_TRUE(adapter.GetStackPointer(sp, true));
            for (const auto& [name, ranges] : locals[stop.function]) {
                const located_range* range = located_at(ranges, pc);
                const auto address = stop.addresses.find(name);
                const auto value = stop.values.find(name);
                if (range == nullptr ||
                    (address == stop.addresses.end() && value == stop.values.end())) {
                    continue;
                }
                const std::unique_ptr<symbols::CELFLocation> location = translate(range->hex);
                ASSERT_TRUE(location) << name;
                const std::uint32_t size = value != stop.values.end() ? value->second.first : 4;
                symbols::ExpressionMachine machine(adapter);
                try {
                    symbols::RunLocationProgram(machine, *location, static_cast<int>(size));
                } catch (const symbols::SymbolEvalFailure& failure) {
                    EXPECT_EQ(std::string(failure.what()), symbols::machine_text::kEntryValue)
                        << name;
                    continue;
                }
                ASSERT_EQ(machine.Depth(), 1u) << name;
                const bool computed =
                    location->Operands().back().Kind() == CObjFileExpr::ok_stack_value ||
                    location->Operands().front().Kind() == CObjFileExpr::ok_register;
                const std::uint64_t mask =
                    size >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * size)) - 1;
                // An address read from memory (a variable-length array's pointer slot) is not set
                // yet where gdb's address lies off the stack.
                bool read = false;
                for (const CObjFileExpr::Operand& operation : location->Operands()) {
                    read = read || operation.Kind() == CObjFileExpr::ok_stk_deref ||
                           operation.Kind() == CObjFileExpr::ok_stk_derefn;
                }
                if (read && address != stop.addresses.end() &&
                    ((address->second - stop.sp) & mask_) >= 0x10000) {
                    continue;
                }
                if (!computed && address != stop.addresses.end()) {
                    EXPECT_EQ((machine.TopValue() - sp.value) & mask_,
                              (address->second - stop.sp) & mask_)
                        << name << std::hex << " at " << machine.TopValue();
                    ++addresses;
                }
                // After the prologue only the parameters in memory are set: the locals' stack slots
                // hold what the stacks held before, which differ between the board and qemu.
                if (value == stop.values.end() ||
                    (!computed && parameters.count({stop.function, name}) == 0)) {
                    continue;
                }
                std::uint64_t held = machine.TopValue() & mask;
                if (!computed) {
                    std::vector<std::uint8_t> bytes(size, 0xEE);
                    MemoryAccessOptions request;
                    request.width = 1;
                    const MemoryAccessResults read = facade.threadView.ReadMemory(
                        thread, TargetAddress(machine.TopValue() & mask_, Kind()), size,
                        bytes.data(), request);
                    ASSERT_FALSE(read.AnyFailed()) << name << ": " << read.FailureText();
                    held = 0;
                    for (std::size_t i = 0; i < size; ++i) {
                        held |= std::uint64_t(bytes[i]) << (8 * (c.big_endian ? size - 1 - i : i));
                    }
                }
                EXPECT_EQ(held, value->second.second) << name << " (" << size << " bytes)";
                ++values;
            }
        }
        ASSERT_TRUE(facade.threadView.ClearBreakpoint(thread, hit->second));
        planted.erase(hit);
        facade.threadView.DisconnectThread(thread);
    }
    // Parameters and locals of every function: in memory at -O0, in registers at -O2.
    RecordProperty("addresses", static_cast<int>(addresses));
    RecordProperty("values", static_cast<int>(values));
    EXPECT_GE(addresses + values, c.most_slots == 2 ? 20u : 8u)
        << addresses << " addresses, " << values << " values";
}
#endif

void PrintTo(const frame_rules_case& c, std::ostream* out) {
    *out << c.name;
}

// The programs: o32 in both byte orders on the MIPS32 core, n64 in both on the MIPS64 release 6
// core (its Linux build on qemu's I6400, a release 6 CPU), and each ABI once at -O0.
const frame_rules_case frame_rules_cases[] = {
    {"o32_be", true, false, "mips32", XQ_FRAMES_QEMU_O32_BE, "", "_start", "_done", 9},
    {"o32_le", false, false, "mips32", XQ_FRAMES_QEMU_O32_LE, "", "_start", "_done", 9},
    {"n64_be", true, true, "mips64", XQ_FRAMES_QEMU_N64_BE, "I6400", "__start", "c_done", 9},
    {"n64_le", false, true, "mips64", XQ_FRAMES_QEMU_N64_LE, "I6400", "__start", "c_done", 9},
    {"o32_be_O0", true, false, "mips32", XQ_FRAMES_QEMU_O32_BE, "", "_start", "_done", 2},
    {"n64_le_O0", false, true, "mips64", XQ_FRAMES_QEMU_N64_LE, "I6400", "__start", "c_done", 2},
};

INSTANTIATE_TEST_SUITE_P(Programs, FrameRulesBoardTest, ::testing::ValuesIn(frame_rules_cases),
                         [](const ::testing::TestParamInfo<frame_rules_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
