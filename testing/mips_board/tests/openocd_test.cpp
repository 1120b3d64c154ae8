// OpenOCD, an independent debugger, drives the simulated board through its remote_bitbang front
// end: its mips_m4k target halts the core, reads and writes registers and memory, single-steps,
// and stops at a software breakpoint on demo_tick. What it sees is checked against the demo
// program as the MIPS binutils describe it (nm, objdump) and against the core itself. Then the
// mips_board program: its two ports, its default program in either byte order, its refusals.

#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/tests/support/child_process.h"
#include "testing/jtag_chain/tests/support/loopback_client.h"
#include "testing/mips_board/mips_core.h"
#include "testing/mips_board/tests/openocd_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace xq_testing {
namespace {

// SDBBP, the instruction OpenOCD plants for a software breakpoint.
constexpr std::uint32_t sdbbp = 0x7000003f;
constexpr std::uint32_t kseg0 = 0x80000000;

std::string demo_elf(cpu_byte_order order) {
    return std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_demo_" +
           (order == cpu_byte_order::big ? "be" : "le") + ".elf";
}

// The whole standard output of a shell command.
std::string command_output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    ::pclose(pipe);
    return output;
}

// The program's symbols as nm lists them ("ffffffff80001050 T demo_tick").
std::map<std::string, std::uint32_t> symbols_of(const std::string& elf) {
    std::map<std::string, std::uint32_t> symbols;
    std::istringstream lines(command_output(std::string(XQ_MIPS_NM) + " " + elf));
    std::string value;
    std::string kind;
    std::string name;
    while (lines >> value >> kind >> name) {
        symbols[name] = static_cast<std::uint32_t>(std::stoull(value, nullptr, 16));
    }
    return symbols;
}

// The instruction words of the program as objdump disassembles them, by address.
std::map<std::uint64_t, std::uint32_t> code_of(const std::string& elf) {
    return disassembled_words(command_output(std::string(XQ_MIPS_OBJDUMP) + " -d " + elf));
}

// The hexadecimal number after "prefix" in text ("r4 (/32): 0x0000002a" with "): ").
std::uint32_t number_after(const std::string& text, const std::string& prefix) {
    const std::size_t at = text.rfind(prefix);
    if (at == std::string::npos) {
        throw std::runtime_error("no \"" + prefix + "\" in \"" + text + "\"");
    }
    return static_cast<std::uint32_t>(std::stoul(text.substr(at + prefix.size()), nullptr, 16));
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

const char* endian_name(cpu_byte_order order) {
    return order == cpu_byte_order::big ? "big" : "little";
}

// The board in this process (so the test can look at the core), served over remote_bitbang,
// and OpenOCD attached to it through its Tcl port.
class OpenOcdOnTheBoard : public ::testing::TestWithParam<cpu_byte_order> {
protected:
    void SetUp() override {
        if (::access(XQ_OPENOCD, X_OK) != 0) {
            GTEST_FAIL() << "openocd is not installed";
        }
        const cpu_byte_order order = GetParam();
        symbols = symbols_of(demo_elf(order));
        code = code_of(demo_elf(order));
        ASSERT_TRUE(symbols.count("demo_tick") && symbols.count("demo_counter") &&
                    symbols.count("demo_buffer") && symbols.count("_start"));

        mips_core_config config;
        config.byte_order = order;
        config.elf = demo_elf(order);
        auto tap = mips_core::make_tap(config);
        core = std::dynamic_pointer_cast<mips_core>(tap->target());
        ASSERT_TRUE(core);
        chain = std::make_shared<chain_model>(std::vector<std::shared_ptr<device>>{tap});
        openocd.start(XQ_OPENOCD, chain, "mips_m4k", endian_name(order));
    }

    void TearDown() override { openocd.stop(); }

    std::string eval(const std::string& command) { return openocd.eval(command); }
    std::uint32_t reg(unsigned gpr) {
        return number_after(eval("reg r" + std::to_string(gpr)), "): ");
    }
    std::uint32_t reg(const std::string& name) { return number_after(eval("reg " + name), "): "); }
    std::uint32_t mdw(std::uint32_t address) {
        return number_after(eval("mdw " + hex(address)), ": ");
    }
    std::uint32_t symbol(const std::string& name) { return symbols.at(name); }

    // Sets a breakpoint on demo_tick, runs to it and takes it away again.
    void run_to_demo_tick() {
        eval("bp " + hex(symbol("demo_tick")) + " 4");
        eval("resume");
        eval("wait_halt 30000");
        ASSERT_EQ(reg("pc"), symbol("demo_tick"));
        eval("rbp " + hex(symbol("demo_tick")));
    }

    // A word of the core's memory at a kseg0 address, read around the debugger.
    std::uint32_t core_word(std::uint32_t address) {
        return core->with_core([&](unicorn_cpu& cpu, debug_unit&) {
            return cpu.read_word(address - kseg0).value_or(0xdeadbeef);
        });
    }

    std::map<std::string, std::uint32_t> symbols;
    std::map<std::uint64_t, std::uint32_t> code;
    std::shared_ptr<mips_core> core;
    std::shared_ptr<chain_model> chain;
    openocd_attachment openocd;
};

TEST_P(OpenOcdOnTheBoard, HaltsAndReadsTheProgramAndItsRegisters) {
    eval("halt");
    EXPECT_NE(eval("targets").find("halted"), std::string::npos);
    const bool in_debug =
        core->with_core([](unicorn_cpu&, debug_unit& unit) { return unit.in_debug_mode(); });
    EXPECT_TRUE(in_debug);

    // The PC is in the program's code, and is where the core will come back to. In the demo's
    // MIPS16e code it has the ISA bit, as DEPC has.
    const std::uint32_t pc = reg("pc");
    EXPECT_TRUE(code.count(pc & ~1u)) << hex(pc);
    EXPECT_EQ(pc, core->with_core([](unicorn_cpu&, debug_unit& unit) {
        return static_cast<std::uint32_t>(unit.depc());
    }));
    // The stack pointer is inside the program's stack.
    const std::uint32_t sp = reg(29);
    EXPECT_GE(sp, symbol("_stack_bottom"));
    EXPECT_LE(sp, symbol("_stack_top"));
    // Registers as the core holds them (GPRs and HI/LO, read around the debugger).
    for (unsigned gpr : {1u, 4u, 6u, 8u, 31u}) {
        EXPECT_EQ(reg(gpr), core->with_core([&](unicorn_cpu& cpu, debug_unit&) {
            return cpu.gpr(gpr);
        })) << gpr;
    }

    // The code reads as objdump shows it, word by word, from _start on.
    const std::uint32_t start = symbol("_start");
    const std::string words = eval("mdw " + hex(start) + " 8");
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t word = code.at(start + 4 * i);
        char text[16];
        std::snprintf(text, sizeof text, "%08x", word);
        EXPECT_NE(words.find(text), std::string::npos) << hex(start + 4 * i) << " in " << words;
    }
    // Halted, the program's counter stands still.
    EXPECT_EQ(mdw(symbol("demo_counter")), mdw(symbol("demo_counter")));
    EXPECT_EQ(mdw(symbol("demo_counter")), core_word(symbol("demo_counter")));
}

TEST_P(OpenOcdOnTheBoard, BreaksOnDemoTickAgainAndAgain) {
    const std::uint32_t tick = symbol("demo_tick");
    eval("halt");
    eval("bp " + hex(tick) + " 4");
    eval("resume");
    eval("wait_halt 30000");
    EXPECT_EQ(reg("pc"), tick);
    // The breakpoint is an SDBBP in the core's memory, hidden from neither side.
    EXPECT_EQ(core_word(tick), sdbbp);
    // demo_tick(round) runs once per round, counting: its argument is the rounds so far.
    const std::uint32_t round = reg(4);
    EXPECT_EQ(mdw(symbol("demo_counter")), round);

    // Resuming steps over the breakpoint and the next round stops there again.
    eval("resume");
    eval("wait_halt 30000");
    EXPECT_EQ(reg("pc"), tick);
    EXPECT_EQ(reg(4), round + 1);
    EXPECT_EQ(mdw(symbol("demo_counter")), round + 1);
    // The round before filled its slot of the ring buffer with round * 3 + 1.
    EXPECT_EQ(mdw(symbol("demo_buffer") + 4 * (round % 64)), round * 3 + 1);

    // Removed, the original instruction is back and the program runs on past it.
    eval("rbp " + hex(tick));
    EXPECT_EQ(core_word(tick), code.at(tick));
    eval("resume");
    // Until the program has counted on (however slowly a loaded machine lets it run).
    for (int polls = 0; polls < 1000000 && core_word(symbol("demo_counter")) <= round + 1; ++polls)
        std::this_thread::yield();
    eval("halt");
    EXPECT_GT(mdw(symbol("demo_counter")), round + 1);
}

TEST_P(OpenOcdOnTheBoard, StepsOneInstructionAtATime) {
    eval("halt");
    run_to_demo_tick();
    const std::uint32_t tick = symbol("demo_tick");
    const std::uint32_t round = reg(4);
    // The first two instructions of demo_tick, as objdump shows them: sll v1,a0,0x1 and
    // lui a1,0x8000.
    ASSERT_EQ(code.at(tick), 0x00041840u);
    ASSERT_EQ(code.at(tick + 4), 0x3c058000u);
    eval("step");
    EXPECT_EQ(reg("pc"), tick + 4);
    EXPECT_EQ(reg(3), round << 1);
    eval("step");
    EXPECT_EQ(reg("pc"), tick + 8);
    EXPECT_EQ(reg(5), 0x80000000u);
    // The core agrees: halted in debug mode, coming back to the next instruction.
    EXPECT_EQ(core->with_core([](unicorn_cpu&, debug_unit& unit) {
        return unit.in_debug_mode() ? static_cast<std::uint32_t>(unit.depc()) : 0u;
    }),
              tick + 8);
}

TEST_P(OpenOcdOnTheBoard, WritesRegistersAndMemoryThatTheProgramThenUses) {
    eval("halt");
    run_to_demo_tick();
    const std::uint32_t round = reg(4);

    // Register: demo_tick's argument. It fills slot 1000 % 64 = 40 with 3001. (OpenOCD writes
    // registers back when the core resumes.)
    eval("reg r4 " + hex(1000));
    EXPECT_EQ(reg(4), 1000u);
    // Memory: the counter, which the program then increments.
    eval("mww " + hex(symbol("demo_counter")) + " 0x10000");
    EXPECT_EQ(core_word(symbol("demo_counter")), 0x10000u);

    eval("bp " + hex(symbol("demo_tick")) + " 4");
    eval("resume");
    eval("wait_halt 30000");
    EXPECT_EQ(mdw(symbol("demo_buffer") + 4 * 40), 3001u);
    EXPECT_EQ(mdw(symbol("demo_counter")), 0x10001u);
    // The main loop kept its own round count.
    EXPECT_EQ(reg(4), round + 1);
}

TEST_P(OpenOcdOnTheBoard, ByteAndHalfwordAccessesUseTheCoresByteOrder) {
    eval("halt");
    // A word of the ring buffer the halted program leaves alone.
    const std::uint32_t word = symbol("demo_buffer") + 4 * 63;
    eval("mww " + hex(word) + " 0x11223344");
    eval("mwb " + hex(word + 1) + " 0xab");
    eval("mwh " + hex(word + 2) + " 0xcdef");
    const bool big = GetParam() == cpu_byte_order::big;
    // Byte 1 and halfword 2 of the word, in memory order.
    const std::uint32_t expected = big ? 0x11abcdefu : 0xcdefab44u;
    EXPECT_EQ(mdw(word), expected);
    EXPECT_EQ(core_word(word), expected);
    std::uint8_t bytes[4] = {};
    core->with_core([&](unicorn_cpu& cpu, debug_unit&) {
        return cpu.read_physical(word - kseg0, bytes, sizeof bytes);
    });
    EXPECT_EQ(bytes[1], 0xab);
    EXPECT_EQ(number_after(eval("mdb " + hex(word + 1)), ": "), 0xabu);
    EXPECT_EQ(number_after(eval("mdh " + hex(word + 2)), ": "), 0xcdefu);
    EXPECT_EQ(number_after(eval("mdb " + hex(word + 3)), ": "), big ? 0xefu : 0xcdu);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, OpenOcdOnTheBoard,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little),
                         [](const auto& info) { return std::string(endian_name(info.param)); });

// The mips_board program, started with its standard input on a pipe (closing it ends the
// program).
struct board_ports {
    std::uint16_t socket_tap = 0;
    std::uint16_t bitbang = 0;
};

board_ports read_ports(child_process& board) {
    board_ports ports;
    const auto ready = board.line();
    const auto bitbang = board.line();
    if (!ready || !bitbang || ready->rfind("ready ", 0) != 0 ||
        bitbang->rfind("bitbang ", 0) != 0) {
        throw std::runtime_error("unexpected start of mips_board: " + board.seen());
    }
    ports.socket_tap = static_cast<std::uint16_t>(std::stoul(ready->substr(6)));
    ports.bitbang = static_cast<std::uint16_t>(std::stoul(bitbang->substr(8)));
    return ports;
}

// Runs OpenOCD on a remote_bitbang port with the given commands after init; its output.
std::string openocd_commands(std::uint16_t port, cpu_byte_order order,
                             const std::vector<std::string>& commands) {
    std::vector<std::string> argv =
        openocd_arguments(XQ_OPENOCD, {port, "mips_m4k", endian_name(order), "disabled"});
    for (const std::string& c : commands) {
        argv.push_back("-c");
        argv.push_back(c);
    }
    child_process openocd(argv);
    std::string output = openocd.rest();
    EXPECT_EQ(openocd.wait(), 0) << output;
    return output;
}

class MipsBoardProgram : public ::testing::TestWithParam<cpu_byte_order> {
protected:
    void SetUp() override {
        if (::access(XQ_OPENOCD, X_OK) != 0) {
            GTEST_FAIL() << "openocd is not installed";
        }
    }
};

TEST_P(MipsBoardProgram, RunsTheDemoInItsByteOrderForOpenOcd) {
    const cpu_byte_order order = GetParam();
    child_process board(
        {XQ_MIPS_BOARD_PROGRAM, "--tap", std::string("mips32,endian=") + endian_name(order)});
    const board_ports ports = read_ports(board);
    EXPECT_NE(ports.socket_tap, ports.bitbang);
    const std::uint32_t start = symbols_of(demo_elf(order)).at("_start");
    const std::uint32_t first = code_of(demo_elf(order)).at(start);
    const std::string output = openocd_commands(
        ports.bitbang, order, {"halt", "echo \"first=[mdw " + hex(start) + "]\"", "shutdown"});
    EXPECT_NE(output.find(std::string("tap/device found: ") + board_idcode_text), std::string::npos)
        << output;
    char expected[64];
    std::snprintf(expected, sizeof expected, "first=%s: %08x", hex(start).c_str(), first);
    EXPECT_NE(output.find(expected), std::string::npos) << output;
    board.close_input();
    EXPECT_EQ(board.wait(), 0) << board.rest();
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MipsBoardProgram,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little),
                         [](const auto& info) { return std::string(endian_name(info.param)); });

TEST(MipsBoardProgramSetup, ServesTheSameChainOnBothPorts) {
    // The socket-TAP port: one IR scan of the core's five bits captures 00001; the bitbang
    // port then finds the instruction that scan left (BYPASS, all ones) and clocks through it.
    child_process board({XQ_MIPS_BOARD_PROGRAM, "--elf", "none"});
    const board_ports ports = read_ports(board);
    {
        loopback_client tap(ports.socket_tap, 60);
        tap.send(std::string("\0\0\0\0\0\0\0\x05\x1f", 9));
        EXPECT_EQ(tap.receive(9), std::string("\0\0\0\0\0\0\0\x05\x01", 9));
    }

    // Run-Test/Idle -> Select-DR -> Capture-DR -> Shift-DR; BYPASS captures 0, then a 1 in.
    {
        loopback_client bb(ports.bitbang, 60);
        bb.send("26"
                "04"
                "04"
                "0R5R"
                "Q");
        EXPECT_EQ(bb.receive(2), "01");
    }
    board.close_input();
    EXPECT_EQ(board.wait(), 0);
}

TEST(MipsBoardProgramSetup, RefusesBadArgumentsAndProgramsItCannotLoad) {
    struct row {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const std::string le_demo = demo_elf(cpu_byte_order::little);
    const row rows[] = {
        {{"--elf", "/etc/hostname"}, 1, "not an ELF file"},
        {{"--elf", le_demo}, 1, "little-endian"},
        {{"--elf", "/nonexistent/program.elf"}, 1, "/nonexistent/program.elf"},
        {{"--tap", "mips32,endian=sideways"}, 2, "endian"},
        {{"--profile", "Z80"}, 2, "Z80"},
        {{"--port", "65536"}, 2, "65536"},
        {{"--bitbang-port"}, 2, "--bitbang-port"},
        {{"--frobnicate", "1"}, 2, "--frobnicate"},
    };
    for (const row& r : rows) {
        std::vector<std::string> argv{XQ_MIPS_BOARD_PROGRAM};
        argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
        child_process board(argv);
        const std::string output = board.rest();
        EXPECT_EQ(board.wait(), r.status) << r.arguments.front() << ": " << output;
        EXPECT_NE(output.find(r.message), std::string::npos) << output;
        EXPECT_EQ(output.find("ready"), std::string::npos) << output;
    }
}

} // namespace
} // namespace xq_testing
