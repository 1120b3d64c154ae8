// The expression table on the served board: XQ-sim serves the simulated board running the
// expression fixture (each byte order, DWARF version and optimisation), stopped by a breakpoint
// where gdb's `break expr_fixture.c:N` puts it (N the stop line of expr_stop). The board's RAM
// and registers at the stop are written as an ELF core; gdb-multiarch, given the fixture's ELF
// and that core, first reads back the registers and globals the board holds, then answers
// `print`, `print/x` and `whatis` for every row of the table, and EvaluateExpression on the
// board's thread (with the ELF's symbols) must give the same value and type. Rows where the
// evaluator differs from C on purpose are checked against the table's own value and type;
// malformed texts give their messages; `file:line` texts are gdb's `info line` addresses; and
// in mode 1 no text touches the board (its RAM and registers read back unchanged). At -O0 the
// Linux build stopped at the same line under qemu-user gives gdb the same values as the board's
// core for every row that names no address.

#include "debug/download/progress.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "foundation/tests/support/gdb_batch.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "testing/expr_fixtures/elf_core_writer.h"
#include "testing/expr_fixtures/expression_table.h"
#include "testing/facade_peer/facade_board_runs.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The board's RAM: the least the board takes, all of it in the core.
constexpr std::uint32_t kTableBoardRam = 64u << 10;
constexpr std::uint32_t kTableBoardRamBase = 0x80000000u;

struct table_board_case {
    std::string name;
    bool bigEndian;
    std::string elf;
    std::string linuxProgram;
};

std::vector<table_board_case> TableBoardCases() {
    std::vector<table_board_case> cases;
    std::ifstream manifest(XQ_EXPR_FIXTURES_MANIFEST);
    std::string name, order, dwarf, opt, board, linux_program;
    while (manifest >> name >> order >> dwarf >> opt >> board >> linux_program)
        cases.push_back({name, order == "be", board, linux_program});
    return cases;
}

// What follows " = " in a gdb answer; empty when gdb gave no value.
std::string TableAnswer(const std::string& answer) {
    const std::size_t at = answer.find(" = ");
    return at == std::string::npos ? std::string() : answer.substr(at + 3);
}

// The first address gdb names in an answer ("... at address 0x80001100 <expr_stop+84> ...").
std::uint64_t TableAddressIn(const std::string& answer) {
    const std::size_t at = answer.find("0x");
    return at == std::string::npos ? 0 : std::strtoull(answer.c_str() + at, nullptr, 16);
}

std::string TableHex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The value's bits cut to its type's size, as gdb's print/x shows them.
std::string TableHexOf(const ExpressionValue& value) {
    const std::int32_t size = value.type.Size(true);
    std::uint64_t bits = value.ToLargeInt().to_uint64();
    if (size > 0 && size < 8)
        bits &= (std::uint64_t(1) << (8 * size)) - 1;
    return TableHex(bits);
}

// Whether gdb's print answer is the value: integers by their number (a character's number
// before its literal), truth values as true and false, enumerators by name, floating values by
// their number within a millionth; pointers are compared by print/x alone.
bool TablePrintMatches(const ExpressionValue& value, const std::string& printed,
                       std::string& shown) {
    const std::string first = printed.substr(0, printed.find(' '));
    if (value.type.IsFloating()) {
        const double ours = value.value.to_double();
        const double theirs = std::strtod(printed.c_str(), nullptr);
        shown = std::to_string(ours);
        return std::fabs(ours - theirs) <= 1e-6 * std::fmax(1.0, std::fabs(theirs));
    }
    if (value.type.IsPointer() || value.type.IsArray())
        return true;
    if (value.type.IsBool()) {
        shown = value.ToLargeInt().to_uint64() != 0 ? "true" : "false";
        return shown == printed;
    }
    if (value.type.IsEnum()) {
        shown = value.EnumText();
        if (!shown.empty())
            return shown == printed;
    }
    const variant number = value.ToLargeInt();
    shown = value.type.IsUnsigned() ? std::to_string(number.to_uint64())
                                    : std::to_string(number.to_int64());
    return shown == first;
}

// What differs between the value and gdb's print, print/x and (unless empty) whatis answers;
// empty when nothing does.
std::string TableDifferences(const ExpressionValue& value, const std::string& printed,
                             const std::string& hex, const std::string& type) {
    std::string differences;
    std::string shown;
    if (!TablePrintMatches(value, TableAnswer(printed), shown))
        differences += " value " + shown;
    if (!value.type.IsFloating() && TableHexOf(value) != TableAnswer(hex))
        differences += " hex " + TableHexOf(value);
    if (!type.empty() && "type = " + value.TypeNameText(0) != type)
        differences += " type " + value.TypeNameText(0);
    return differences;
}

// gdb's answers to the commands after `core-file`, in order. gdb goes on after an internal error
// of its own (it has one at -O1 for a 64-bit parameter in a register pair), which it reports on
// its standard error (kept in errors, a file): the command that met it answers the error's text.
std::vector<std::string> TableGdbAnswers(const std::string& elf, const std::string& core,
                                         const std::vector<std::string>& commands,
                                         const std::string& errors) {
    // The shell only sends gdb's standard error to the file; the arguments pass untouched.
    std::vector<std::string> arguments = {"/bin/sh",
                                          "-c",
                                          "errors=$1; shift; exec \"$@\" 2>\"$errors\"",
                                          "sh",
                                          errors,
                                          XQ_GDB,
                                          "-batch",
                                          "-nx",
                                          "-ex",
                                          "set width 0",
                                          "-ex",
                                          "maint set internal-error quit no",
                                          "-ex",
                                          "maint set internal-error corefile no",
                                          "-ex",
                                          "python import sys",
                                          "-ex",
                                          "file " + elf,
                                          "-ex",
                                          "core-file " + core};
    // A marker before each command on both streams separates the answers and the errors.
    for (const std::string& command : commands)
        arguments.insert(arguments.end(), {"-ex", "echo @@@\\n", "-ex",
                                           "python sys.stderr.write('@@@\\n')", "-ex", command});
    const test_support::program_result run = test_support::run_program(arguments);
    const auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        for (const std::string& line : test_support::output_lines(text)) {
            if (line == "@@@")
                parts.emplace_back();
            else if (!parts.empty())
                parts.back() += line;
        }
        return parts;
    };
    std::vector<std::string> answers = split(run.output);
    std::ifstream written(errors);
    const std::vector<std::string> failures =
        split(std::string(std::istreambuf_iterator<char>(written), {}));
    answers.resize(commands.size());
    for (std::size_t i = 0; i < failures.size() && i < answers.size(); ++i) {
        if (failures[i].find("internal-error") != std::string::npos)
            answers[i] = failures[i];
    }
    return answers;
}

// Whether an open row's variants (alternatives separated by blanks, each tags joined by '+')
// name the fixture: every tag of an alternative is a part of its name (be, le, dwarf2, O1...).
bool TableRowOpenIn(const std::string& variants, const std::string& fixture) {
    std::istringstream alternatives(variants);
    std::string alternative;
    while (alternatives >> alternative) {
        bool all = true;
        std::istringstream tags(alternative);
        std::string tag;
        while (std::getline(tags, tag, '+'))
            all = all && ("_" + fixture + "_").find("_" + tag + "_") != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

// The address the line map gives line N of the fixture: of the line table's rows of the line
// (llvm-dwarfdump's), the lowest address that addr2line places on the line (the map, as
// addr2line, keeps the last row at an address); 0 when there is none.
std::uint64_t TablePartLineAddress(const std::string& elf, int line) {
    const test_support::program_result rows =
        test_support::run_program({XQ_LLVM_DWARFDUMP, "--debug-line", elf});
    EXPECT_TRUE(rows.succeeded()) << rows.output;
    std::vector<std::string> candidates;
    for (const std::string& text : test_support::output_lines(rows.output)) {
        std::istringstream fields(text);
        std::string address;
        int number = 0;
        if (text.rfind("0x", 0) == 0 && fields >> address >> number && number == line &&
            text.find("end_sequence") == std::string::npos)
            candidates.push_back(address);
    }
    if (candidates.empty())
        return 0;
    std::vector<std::string> asked = {XQ_MIPS_ADDR2LINE, "-e", elf};
    asked.insert(asked.end(), candidates.begin(), candidates.end());
    const test_support::program_result placed = test_support::run_program(asked);
    const std::vector<std::string> lines = test_support::output_lines(placed.output);
    std::uint64_t lowest = 0;
    const std::string wanted = "expr_fixture.c:" + std::to_string(line);
    for (std::size_t i = 0; i < candidates.size() && i < lines.size(); ++i) {
        const std::string& at = lines[i];
        const std::size_t end = at.find(' ');
        const std::string place = at.substr(0, end);
        if (place.size() < wanted.size() ||
            place.compare(place.size() - wanted.size(), wanted.size(), wanted) != 0)
            continue;
        const std::uint64_t address = std::strtoull(candidates[i].c_str(), nullptr, 16);
        if (lowest == 0 || address < lowest)
            lowest = address;
    }
    return lowest;
}

// Whether gdb gave no value: an error (its answer is empty), an optimised-out value or its own
// internal error.
bool TableGdbHasNoValue(const std::string& printed) {
    return printed.empty() || printed.find("<optimized out>") != std::string::npos ||
           printed.find("internal-error") != std::string::npos;
}

// gdb's answers to the commands with the Linux build stopped under qemu-user where gdb's break
// of the line puts it, in order; empty without qemu here. The emulator is ended by its process
// identifier whatever became of gdb.
std::vector<std::string> TableQemuAnswers(const table_board_case& c, int line,
                                          const std::vector<std::string>& commands) {
#if defined(XQ_QEMU_MIPS) && defined(XQ_QEMU_MIPSEL)
    const std::string qemu = c.bigEndian ? XQ_QEMU_MIPS : XQ_QEMU_MIPSEL;
    std::vector<std::string> asked = {
        "python import sys; sys.path.insert(0, '" + std::string(XQ_GDB_QEMU_SESSION_DIR) + "')",
        "python import gdb_qemu_session",
        "python table_emulator = gdb_qemu_session.start('" + qemu + "', '" + c.linuxProgram + "')",
        "python print(table_emulator.pid)",
        "break expr_fixture.c:" + std::to_string(line),
        "continue"};
    asked.insert(asked.end(), commands.begin(), commands.end());
    asked.push_back("python table_emulator.kill(); table_emulator.wait()");
    std::vector<std::string> got = test_support::gdb_batch_answers(XQ_GDB, c.linuxProgram, asked);
    const long pid = std::strtol(got.at(3).c_str(), nullptr, 10);
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    got.erase(got.begin(), got.begin() + 6);
    got.resize(commands.size());
    return got;
#else
    (void)c;
    (void)line;
    (void)commands;
    return {};
#endif
}

// Whether a gdb row's value names no address of its build (so that the board's build and the
// Linux build give the same): no register, no address-of, no pointer or array type.
bool TableRowIsAddressFree(const expr_table::row& row, const std::string& type) {
    return row.kind == "gdb" && row.text.find_first_of("$&") == std::string::npos &&
           type.find_first_of("*[(") == std::string::npos;
}

class ExpressionTableBoardTest : public facade_board::served_board_runs,
                                 public ::testing::TestWithParam<table_board_case> {
protected:
    void SetUp() override {
        if (!facade_board::programs_available() || !xq_sim_probe::available())
            GTEST_FAIL() << "XQ-sim, the board or its program is not built here";
    }
    // The board running the fixture. Its core runs flat out from its start until the test halts
    // it: what can be asked of the tools without the board is asked before.
    void StartTableBoard() {
        start_with(GetParam().bigEndian, "expr_table_board", GetParam().elf,
                   ",ram=" + std::to_string(kTableBoardRam));
    }
    void TearDown() override {
        if (server)
            finish(HasFailure());
    }

    std::vector<std::uint8_t> ReadRam(const STPID& id) {
        std::vector<std::uint8_t> bytes(kTableBoardRam, 0xEE);
        MemoryAccessOptions request;
        request.width = 4;
        const MemoryAccessResults results = facade.threadView.ReadMemory(
            id, TargetAddress(kTableBoardRamBase, 1), bytes.size(), bytes.data(), request);
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        return bytes;
    }

    // The general registers, hi, lo and the PC, as the 32-bit core holds them.
    std::vector<std::uint32_t> ReadTableRegisters(const STPID& id) {
        std::vector<std::string> names;
        for (int i = 1; i < 32; ++i)
            names.push_back(facade_board::gpr_name(i));
        names.insert(names.end(), {"hi", "lo", "pc"});
        const std::vector<integer_variant> values = facade.threadView.ReadRegisters(id, names);
        std::vector<std::uint32_t> words;
        for (const integer_variant& value : values)
            words.push_back(static_cast<std::uint32_t>(value.to_uint64()));
        EXPECT_EQ(words.size(), names.size());
        words.resize(names.size());
        return words;
    }

    // The ELF's symbols on the board's thread, as a program load gives them.
    void LoadTableSymbols(CGenericThread& thread) {
        auto made = std::make_unique<ProgramFileContext>(
            thread, CObjFileManager::Create(symbols::DwarfTableMaker()));
        ASSERT_NE(made->ProgramFile()->LoadProgram(elf, false, false, false, nullptr).second, 0u);
        DummyProgress quiet;
        made->LoadTables(quiet);
        thread.SetProgramFileContext(std::move(made));
    }
};

TEST_P(ExpressionTableBoardTest, RowsMatchGdbOnTheBoardsCore) {
    const std::vector<expr_table::row> rows = expr_table::read_rows(XQ_EXPR_TABLE);
    ASSERT_GT(rows.size(), 150u);
    const int stopLine = expr_table::marker_line(XQ_EXPR_FIXTURE_SOURCE, "stop");

    // Where gdb's break of the stop line puts the breakpoint.
    const std::vector<std::string> placed = test_support::gdb_batch_answers(
        XQ_GDB, GetParam().elf, {"info line expr_fixture.c:" + std::to_string(stopLine)});
    const auto stop = static_cast<std::uint32_t>(TableAddressIn(placed.at(0)));
    ASSERT_NE(stop, 0u) << placed.at(0);

    StartTableBoard();
    STPID id;
    ASSERT_TRUE(ConnectAndStop(id));
    // The program runs again from its entry (the start-up code clears .bss), to the first stop.
    ASSERT_TRUE(facade.threadView.WriteRegister(
        id, "pc", integer_variant(facade_board::core_address(symbols.at("_start"))), false));
    std::string message;
    ASSERT_FALSE(
        BreakAt(id, facade_board::core_address(stop), message, TargetAddress::kind_64).IsEmpty())
        << message;
    EXPECT_TRUE(Request(id, run_requests::kRun));
    facade.threadView.DisconnectThread(id);
    ASSERT_TRUE(WaitForStatus(id, "INTERRUPTED")) << RequestState(id);

    ASSERT_TRUE(ConnectThread(id));
    const std::vector<std::uint8_t> ram = ReadRam(id);
    const std::vector<std::uint32_t> registers = ReadTableRegisters(id);
    facade.threadView.DisconnectThread(id);
    ASSERT_EQ(registers.back(), stop);

    elf_core::o32_registers state;
    for (int i = 1; i < 32; ++i)
        state.gpr[i] = registers[i - 1];
    state.hi = registers[31];
    state.lo = registers[32];
    state.pc = registers[33];
    const elf_core::program_header_facts facts = elf_core::read_program_facts(elf);
    const std::string core = scratch.path() + "board.core";
    elf_core::write_o32_core(core, facts.bigEndian, facts.flags, state,
                             {{kTableBoardRamBase, ram}});

    // gdb's answers: first the state it reads from the core, then three for each row.
    std::vector<std::string> commands = {"echo", "print/x $sp", "print/x $pc", "print/x $ra",
                                         "x/4xw &g_array"};
    const std::size_t firstRow = commands.size();
    for (const expr_table::row& row : rows) {
        if (row.kind == "line") {
            const std::string at =
                "expr_fixture.c:" +
                std::to_string(expr_table::marker_line(XQ_EXPR_FIXTURE_SOURCE, row.text));
            commands.insert(commands.end(), {"info line " + at, "echo", "echo"});
        } else if (row.kind == "as") {
            commands.insert(commands.end(), {"print " + row.second, "print/x " + row.second,
                                             "whatis " + row.second});
        } else {
            commands.insert(commands.end(),
                            {"print " + row.text, "print/x " + row.text, "whatis " + row.text});
        }
    }
    const std::vector<std::string> answers =
        TableGdbAnswers(elf, core, commands, scratch.path() + "gdb.errors");

    // The board's stop holds what a real CPU's does: the Linux build under qemu-user at the same
    // line gives the same values for the rows that name no address (gdb's own failure at -O1
    // aside, where only -O0 is compared).
    if (GetParam().name.find("_O0") != std::string::npos) {
        const std::vector<std::string> rowCommands(commands.begin() + firstRow, commands.end());
        const std::vector<std::string> onQemu = TableQemuAnswers(GetParam(), stopLine, rowCommands);
        std::size_t agreed = 0;
        for (std::size_t r = 0; r < rows.size() && !onQemu.empty(); ++r) {
            const std::string& type = answers[firstRow + 3 * r + 2];
            if (!TableRowIsAddressFree(rows[r], type))
                continue;
            EXPECT_EQ(TableAnswer(onQemu[3 * r]), TableAnswer(answers[firstRow + 3 * r]))
                << rows[r].text;
            EXPECT_EQ(onQemu[3 * r + 2], type) << rows[r].text;
            ++agreed;
        }
        if (!onQemu.empty())
            EXPECT_GT(agreed, 80u);
    }
    EXPECT_EQ(TableAnswer(answers[1]), TableHex(state.gpr[29]));
    EXPECT_EQ(TableAnswer(answers[2]), TableHex(state.pc));
    EXPECT_EQ(TableAnswer(answers[3]), TableHex(state.gpr[31]));
    const std::string examined = answers[4].substr(answers[4].find(':') + 1);
    std::istringstream words(examined);
    for (std::uint32_t i = 0, word = 0; i < 4 && words >> std::hex >> word; ++i) {
        const std::size_t at = symbols.at("g_array") - kTableBoardRamBase + 4 * i;
        std::uint32_t read = 0;
        for (std::size_t b = 0; b < 4; ++b)
            read |= std::uint32_t(ram[at + b]) << (8 * (GetParam().bigEndian ? 3 - b : b));
        EXPECT_EQ(word, read) << "g_array[" << i << "]";
    }

    ASSERT_TRUE(ConnectThread(id));
    {
        const auto held = facade.LockRegistry();
        CGenericThread* thread = facade.FindThread(id);
        ASSERT_NE(thread, nullptr);
        LoadTableSymbols(*thread);
        // The board's MIPS32 core, served by the 64-bit thread class, runs 32-bit operation.
        EXPECT_FALSE(thread->Is64Bit());
        std::size_t compared = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const expr_table::row& row = rows[r];
            const std::string& printed = answers[firstRow + 3 * r];
            const std::string& hex = answers[firstRow + 3 * r + 1];
            const std::string& type = answers[firstRow + 3 * r + 2];
            std::string text = row.text;
            if (row.kind == "line")
                text = "expr_fixture.c:" +
                       std::to_string(expr_table::marker_line(XQ_EXPR_FIXTURE_SOURCE, row.text));
            SCOPED_TRACE(row.kind + " row '" + text + "': gdb " + printed + " | " + hex + " | " +
                         type);
            const ValueOrError outcome = EvaluateExpression(thread, text, ExpressionOptions());
            // The line map's own answer, in the fixtures after "part:".
            const bool mapAnswer = row.kind == "line" && row.second.rfind("part:", 0) == 0 &&
                                   TableRowOpenIn(row.second.substr(5), GetParam().name);
            if (mapAnswer) {
                ++compared;
                const std::uint64_t mapped = TablePartLineAddress(
                    elf, expr_table::marker_line(XQ_EXPR_FIXTURE_SOURCE, row.text));
                EXPECT_NE(TableHex(mapped), TableHex(TableAddressIn(printed)))
                    << "gdb gives the line map's answer: make it a plain line row";
                if (mapped == 0) {
                    EXPECT_EQ(outcome.ErrorText(),
                              "Cannot find a code address for given file/line");
                } else {
                    ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
                    EXPECT_EQ(TableHex(outcome.Get().ToLargeInt().to_uint64() & 0xffffffffu),
                              TableHex(mapped));
                }
                continue;
            }
            // A row open for its type alone has gdb's value and another type.
            const bool typeOpen = row.kind == "open" && row.second == "type";
            const bool open = (row.kind == "open" || row.kind == "line") && !typeOpen &&
                              TableRowOpenIn(row.second, GetParam().name);
            if (open && TableGdbHasNoValue(printed))
                continue;
            if ((row.kind == "gdb" || row.kind == "open") && TableGdbHasNoValue(printed)) {
                // gdb has no value there; the evaluator must not make one up, unless gdb failed
                // by its own fault.
                if (printed.find("internal-error") == std::string::npos)
                    EXPECT_FALSE(outcome.HasValue()) << "ours " << TableHexOf(outcome.Get());
                continue;
            }
            ++compared;
            if (row.kind == "error") {
                EXPECT_FALSE(outcome.HasValue());
                EXPECT_EQ(outcome.ErrorText(), row.second);
                continue;
            }
            if (!outcome.HasValue()) {
                if (!open)
                    ADD_FAILURE() << outcome.ErrorText();
                continue;
            }
            const ExpressionValue& value = outcome.Get();
            if (row.kind == "line") {
                const std::string ours = TableHex(value.ToLargeInt().to_uint64() & 0xffffffffu);
                if (open)
                    EXPECT_NE(ours, TableHex(TableAddressIn(printed))) << "the row is mended";
                else
                    EXPECT_EQ(ours, TableHex(TableAddressIn(printed)));
                continue;
            }
            std::string shown;
            if (row.kind == "part") {
                // The evaluator's own answer, where C (and gdb) differ on purpose: the value as
                // the evaluation stored it.
                shown = value.type.IsUnsigned() ? std::to_string(value.value.to_uint64())
                                                : std::to_string(value.value.to_int64());
                EXPECT_EQ(shown, row.second);
                EXPECT_EQ(value.TypeNameText(0), row.third);
                continue;
            }
            const std::string differences =
                TableDifferences(value, printed, hex, row.kind == "as" ? std::string() : type);
            if (typeOpen) {
                EXPECT_EQ(TableDifferences(value, printed, hex, ""), "");
                EXPECT_NE("type = " + value.TypeNameText(0), type) << "the type is mended";
            } else if (open) {
                EXPECT_NE(differences, "") << "the row matches gdb now: make it a gdb row";
            } else {
                EXPECT_EQ(differences, "");
            }
        }
        // gdb answered most rows.
        EXPECT_GT(compared, rows.size() * 9 / 10);
    }
    facade.threadView.DisconnectThread(id);
}

TEST_P(ExpressionTableBoardTest, ModeOneTouchesNothing) {
    const std::vector<expr_table::row> rows = expr_table::read_rows(XQ_EXPR_TABLE);
    StartTableBoard();
    STPID id;
    ASSERT_TRUE(ConnectAndStop(id));
    const std::vector<std::uint8_t> ram = ReadRam(id);
    const std::vector<std::uint32_t> registers = ReadTableRegisters(id);
    {
        const auto held = facade.LockRegistry();
        CGenericThread* thread = facade.FindThread(id);
        ASSERT_NE(thread, nullptr);
        LoadTableSymbols(*thread);
        ExpressionOptions options;
        options.mode = 1;
        options.allowFunctionCalls = true;
        std::vector<std::string> texts = {"add(2, 3)", "expr_spin()", "$pc", "g_int"};
        for (const expr_table::row& row : rows)
            texts.push_back(row.text);
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            EXPECT_EQ(EvaluateExpression(thread, text, options).ErrorText(),
                      "Invalid operating mode for expression evaluator");
        }
    }
    facade.threadView.ResetMemoryCache(id);
    EXPECT_EQ(ReadRam(id), ram);
    EXPECT_EQ(ReadTableRegisters(id), registers);
    facade.threadView.DisconnectThread(id);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExpressionTableBoardTest, ::testing::ValuesIn(TableBoardCases()),
                         [](const ::testing::TestParamInfo<table_board_case>& info) {
                             return info.param.name;
                         });

} // namespace
