// OpenOCD, an independent EJTAG host, drives the board's MIPS64 release 6 core through its
// mips_mips64 target over remote_bitbang, on the 64-bit counting program (dbu_counter.S): halt,
// the 64-bit registers, ckseg0 memory both ways, resets, and XQ-sim taking the core over after
// it, halted or running.
// OpenOCD's debug code is written for MIPS64 before release 6: the instructions of it the core
// refuses (reserved-instruction exceptions in debug mode, which the debug unit records) are
// pinned per command, and each is checked against the release-6 GNU assembler, which must not
// produce that word for the instruction's text. Only big-endian cores: OpenOCD answers a
// little-endian core's instruction fetches with the two words of a doubleword in big-endian lanes.

#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/mips_board/mips64_core.h"
#include "testing/mips_board/tests/openocd_peer.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

// The values the program loads (dbu_counter.S), by register, and the counter it stores.
const std::map<unsigned, std::uint64_t> program_constants = {{2, 5ull << 32},
                                                             {3, (5ull << 32) + 7},
                                                             {5, 0xFFFFFFFF80008000ull},
                                                             {6, 0x0123456789ABCDEFull},
                                                             {7, 0xFEDCBA9876543210ull},
                                                             {16, 0x8000A5A55A5A0001ull}};
constexpr std::uint64_t counter_address = 0xFFFFFFFF80008000ull;
// Free RAM, far above the program.
constexpr std::uint64_t scratch_address = 0xFFFFFFFF80080000ull;
constexpr std::uint64_t ckseg0_physical_mask = 0x1FFFFFFFull;
// OpenOCD's software breakpoint: SDBBP as MIPS64 encoded it before release 6 (SPECIAL2).
constexpr std::uint32_t legacy_sdbbp = 0x7000003F;
constexpr int reserved_instruction = mips64::exc::reserved_instruction;
// Registers OpenOCD's debug code borrows and restores at its end.
constexpr unsigned scratch_at = 1;
constexpr unsigned scratch_t7 = 15;

std::string program_elf() {
    return std::string(XQ_MIPS64_BOARD_PROGRAMS) + "/mips64_dbu_counter_be.elf";
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string output_of(const std::vector<std::string>& arguments) {
    return test_support::run_program(arguments).output;
}

// The program's instruction words by address, as the release-6 objdump disassembles them.
std::map<std::uint64_t, std::uint32_t> code_of(const std::string& elf) {
    return disassembled_words(output_of({XQ_MIPS64_OBJDUMP, "-d", elf}));
}

// The instruction a big-endian word is before release 6, as the MIPS64 release 2 disassembler
// names it ("mflo $2"); empty when it knows none.
std::string legacy_text(const test_support::scratch_directory& scratch, std::uint32_t word) {
    const std::string file = scratch.path() + "word.bin";
    const char bytes[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
                           static_cast<char>(word >> 8), static_cast<char>(word)};
    std::ofstream(file, std::ios::binary).write(bytes, sizeof bytes);
    std::istringstream lines(output_of({XQ_MIPS_OBJDUMP, "-D", "-b", "binary", "-m", "mips:isa64r2",
                                        "-EB", "-M", "gpr-names=numeric,cp0-names=numeric", file}));
    std::string line;
    while (std::getline(lines, line)) {
        // "   0:\t00001012 \tmflo\t$2"
        const std::size_t tab = line.find('\t', line.find(":\t") + 2);
        if (line.find("   0:\t") == 0 && tab != std::string::npos) {
            std::string text = line.substr(tab + 1);
            for (char& c : text) {
                c = c == '\t' ? ' ' : c;
            }
            return text.rfind(".word", 0) == 0 ? std::string() : text;
        }
    }
    return {};
}

// Whether the release-6 assembler makes this very word from the text (it refuses removed
// instructions, and encodes re-encoded ones differently).
bool release6_encodes(const test_support::scratch_directory& scratch, const std::string& text,
                      std::uint32_t word) {
    const std::string source = scratch.path() + "insn.s";
    const std::string object = scratch.path() + "insn.o";
    std::ofstream(source) << ".set noreorder\n.set noat\n" << text << "\n";
    if (!test_support::run_program({XQ_MIPS64_AS, "-EB", "-o", object, source}).succeeded()) {
        return false;
    }
    const std::map<std::uint64_t, std::uint32_t> encoded = code_of(object);
    return encoded.count(0) != 0 && encoded.at(0) == word;
}

// The numbers after "prefix" in text, each as hexadecimal ("0xffffffff80001000: 3c058000
// 34a58000" after ": ").
std::vector<std::uint64_t> numbers_after(const std::string& text, const std::string& prefix) {
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos) {
        throw std::runtime_error("no \"" + prefix + "\" in \"" + text + "\"");
    }
    std::istringstream fields(text.substr(at + prefix.size()));
    std::vector<std::uint64_t> numbers;
    for (std::string field; fields >> field;) {
        numbers.push_back(std::stoull(field, nullptr, 16));
    }
    return numbers;
}

// The board's big-endian MIPS64 core in this process, running the counting program, served over
// remote_bitbang (and the socket TAP, for XQ-sim), with OpenOCD attached through its Tcl port.
class OpenOcdOnTheMips64Core : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(XQ_OPENOCD, X_OK) != 0) {
            GTEST_FAIL() << "openocd is not installed";
        }
        code = code_of(program_elf());
        loop = xq_sim_board::symbol_address64(XQ_MIPS64_NM, program_elf(), "count_loop");
        start = xq_sim_board::symbol_address64(XQ_MIPS64_NM, program_elf(), "__start");
        ASSERT_TRUE(code.count(start) && code.count(loop));

        mips64_core_config config;
        config.byte_order = cpu_byte_order::big;
        config.elf = program_elf();
        config.free_running = free_running;
        auto tap = mips64_core::make_tap(config);
        core = std::dynamic_pointer_cast<mips64_core>(tap->target());
        ASSERT_TRUE(core);
        chain = std::make_shared<chain_model>(std::vector<std::shared_ptr<device>>{tap});
        openocd.start(XQ_OPENOCD, chain, "mips_mips64", "big");
    }

    void TearDown() override { openocd.stop(); }

    std::string eval(const std::string& command) { return openocd.eval(command); }
    std::uint64_t reg(unsigned gpr) {
        return numbers_after(eval("reg r" + std::to_string(gpr)), "): ").at(0);
    }
    // count elements of a size (w: 4 bytes, d: 8, h: 2, b: 1) from address.
    std::vector<std::uint64_t> read(char size, std::uint64_t address, unsigned count) {
        const std::string command =
            std::string("md") + size + " " + hex(address) + " " + std::to_string(count);
        std::vector<std::uint64_t> values = numbers_after(eval(command), ": ");
        EXPECT_EQ(values.size(), count) << command;
        return values;
    }

    // Bytes of the core's memory in memory order, read around the debugger.
    std::vector<std::uint8_t> core_bytes(std::uint64_t address, unsigned count) {
        return core->with_core([&](mips64_board_cpu& cpu, debug_unit&) {
            std::vector<std::uint8_t> bytes;
            for (unsigned i = 0; i < count; ++i) {
                std::uint64_t value = 0xEE;
                cpu.memory().load((address + i) & ckseg0_physical_mask, 1, value);
                bytes.push_back(static_cast<std::uint8_t>(value));
            }
            return bytes;
        });
    }
    // Runs the program's three-instruction loop once more around the debugger (the core runs
    // freely too, but how far it gets by itself is up to the machine).
    void run_loop_once() {
        core->with_core([](mips64_board_cpu& cpu, debug_unit&) {
            for (int i = 0; i < 3; ++i) {
                cpu.step_instruction();
            }
            return 0;
        });
    }
    std::uint64_t core_gpr(unsigned index) {
        return core->with_core(
            [&](mips64_board_cpu& cpu, debug_unit&) { return cpu.core().gpr(index); });
    }
    bool in_debug_mode() {
        return core->with_core(
            [](mips64_board_cpu&, debug_unit& unit) { return unit.in_debug_mode(); });
    }
    std::uint64_t depc() {
        return core->with_core([](mips64_board_cpu&, debug_unit& unit) { return unit.depc(); });
    }
    // The words debug code had refused from the first-th recorded exception on, each checked to
    // be a reserved-instruction exception in dmseg.
    std::vector<std::uint32_t> refused_since(std::size_t first) {
        return core->with_core([&](mips64_board_cpu&, debug_unit& unit) {
            std::vector<std::uint32_t> words;
            const auto& taken = unit.debug_exceptions();
            for (std::size_t i = first; i < taken.size(); ++i) {
                EXPECT_EQ(taken[i].code, reserved_instruction) << hex(taken[i].pc);
                EXPECT_EQ(taken[i].pc >> 20, 0xFFFFFFFFFF2ull) << hex(taken[i].pc);
                words.push_back(taken[i].word.value_or(0));
            }
            return words;
        });
    }
    // OpenOCD's view of the 32 GPRs.
    std::vector<std::uint64_t> openocd_gprs() {
        std::vector<std::uint64_t> values;
        for (unsigned index = 0; index < 32; ++index) {
            values.push_back(reg(index));
        }
        return values;
    }
    // XQ-sim on the same chain, over the socket TAP.
    std::unique_ptr<xq_sim_board::session> attach_xq_sim() {
        socket_tap = std::make_unique<chain_server>(chain, chain_protocol::socket_tap);
        socket_tap->start();
        return std::make_unique<xq_sim_board::session>(socket_tap->port(), "openocd64 core");
    }
    // XQ-sim's view of the 32 GPRs and the PC, in the n64 naming.
    static std::vector<std::uint64_t> xq_sim_registers(xq_sim_board::session& xq) {
        constexpr std::uint32_t abi_n64 = 9;
        constexpr std::uint32_t reg_pc = 66;
        std::vector<std::uint32_t> ids;
        for (std::uint32_t index = 0; index < 32; ++index) {
            ids.push_back(index);
        }
        ids.push_back(reg_pc);
        std::vector<std::uint64_t> values;
        for (const integer_variant& value :
             xq.device().ReadRegistersByIndex(xq_sim_board::core0, ids, abi_n64)) {
            values.push_back(value.to_uint64());
        }
        EXPECT_EQ(values.size(), ids.size());
        values.resize(ids.size());
        return values;
    }
    static std::vector<std::uint64_t> xq_sim_words(xq_sim_board::session& xq, std::uint64_t address,
                                                   std::uint32_t count) {
        std::vector<std::uint32_t> words(count, 0xDEADBEEF);
        std::uint32_t done = 0;
        xq.device().ReadMemory(xq_sim_board::core0, 0,
                               TargetAddress(address, TargetAddress::kind_64), 4, count,
                               words.data(), done, xq_sim_board::host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, count);
        return std::vector<std::uint64_t>(words.begin(), words.end());
    }

    std::size_t refusals() {
        return core->with_core(
            [](mips64_board_cpu&, debug_unit& unit) { return unit.debug_exceptions().size(); });
    }

    // Whether the program runs by itself (otherwise only as the test steps it).
    bool free_running = true;
    std::map<std::uint64_t, std::uint32_t> code;
    std::uint64_t loop = 0;
    std::uint64_t start = 0;
    std::shared_ptr<mips64_core> core;
    std::shared_ptr<chain_model> chain;
    openocd_attachment openocd;
    std::unique_ptr<chain_server> socket_tap;
};

TEST_F(OpenOcdOnTheMips64Core, HaltsAndReadsThe64BitRegisters) {
    eval("halt");
    EXPECT_NE(eval("targets").find("halted"), std::string::npos);
    EXPECT_TRUE(in_debug_mode());
    // Stopped in the loop's three instructions.
    EXPECT_GE(depc(), loop);
    EXPECT_LT(depc(), loop + 12);

    // Whole 64-bit values: a half lost, swapped or sign-extended shows.
    for (const auto& [index, value] : program_constants) {
        EXPECT_EQ(reg(index), value) << "r" << index;
    }
    // Every GPR as the core holds it, but the two OpenOCD borrows: its register dump ends in
    // an instruction release 6 removed, so the code that gives them back never runs and the
    // core keeps OpenOCD's dmseg addresses in them (OpenOCD's own copy is right).
    for (unsigned index = 0; index < 32; ++index) {
        if (index == scratch_at || index == scratch_t7) {
            EXPECT_EQ(core_gpr(index) >> 20, 0xFFFFFFFFFF2ull) << "r" << index;
            continue;
        }
        EXPECT_EQ(reg(index), core_gpr(index)) << "r" << index;
    }
    // The count the loop last stored is its register's, or one behind it.
    const std::uint64_t count = reg(4);
    const std::uint64_t stored = read('d', counter_address, 1).at(0);
    EXPECT_GT(count, 0u);
    EXPECT_TRUE(stored == count || stored + 1 == count) << stored << " " << count;
}

TEST_F(OpenOcdOnTheMips64Core, ReadsAndWritesCkseg0Memory) {
    eval("halt");
    // The code as objdump shows it, by words, doublewords, halfwords and bytes.
    const std::vector<std::uint64_t> words = read('w', start, 8);
    const std::vector<std::uint64_t> doublewords = read('d', start, 4);
    const std::vector<std::uint64_t> halves = read('h', start, 2);
    const std::vector<std::uint64_t> bytes = read('b', start, 4);
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(words.at(i), code.at(start + 4 * i)) << i;
    }
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(doublewords.at(i),
                  std::uint64_t{code.at(start + 8 * i)} << 32 | code.at(start + 8 * i + 4))
            << i;
    }
    const std::uint32_t first = code.at(start);
    EXPECT_EQ(halves, (std::vector<std::uint64_t>{first >> 16, first & 0xFFFF}));
    EXPECT_EQ(bytes, (std::vector<std::uint64_t>{first >> 24, (first >> 16) & 0xFF,
                                                 (first >> 8) & 0xFF, first & 0xFF}));

    // Writes of each size land in the core's memory in big-endian order.
    eval("mwd " + hex(scratch_address) + " 0x0102030405060708");
    eval("mww " + hex(scratch_address + 8) + " 0x8899aabb");
    eval("mwh " + hex(scratch_address + 12) + " 0xccdd");
    eval("mwb " + hex(scratch_address + 14) + " 0xee");
    eval("mwb " + hex(scratch_address + 15) + " 0xff");
    EXPECT_EQ(core_bytes(scratch_address, 16),
              (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x88, 0x99,
                                         0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
    EXPECT_EQ(read('d', scratch_address, 2),
              (std::vector<std::uint64_t>{0x0102030405060708ull, 0x8899aabbccddeeffull}));
}

// Per command, the instructions of OpenOCD's debug code the core refuses; every other
// instruction of it (dmtc0/dmfc0 of DESAVE, ld/sd, lw/sw/lh/sh/lb/sb, synci, sync, b, deret) the
// core runs. One OpenOCD session, the rows in order. (Hardware breakpoints and watchpoints are
// refused by OpenOCD itself: this core has none.)
TEST_F(OpenOcdOnTheMips64Core, RefusesOnlyTheInstructionsRelease6Removed) {
    // mflo $2: the register dump saves LO (HI, the PC and CP0 would follow).
    // mtlo $2: the register restore before the core runs (HI, the PC and CP0 would follow).
    constexpr std::uint32_t mflo_v0 = 0x00001012;
    constexpr std::uint32_t mtlo_v0 = 0x00400013;
    struct row {
        const char* what;
        std::vector<std::string> commands;
        bool succeeds;
        std::vector<std::uint32_t> refused;
    };
    const row rows[] = {
        {"halt", {"halt"}, true, {mflo_v0}},
        {"memory reads",
         {"mdw " + hex(start) + " 4", "mdd " + hex(start) + " 2", "mdh " + hex(start),
          "mdb " + hex(start)},
         true,
         {}},
        {"memory writes",
         {"mww " + hex(scratch_address) + " 1", "mwd " + hex(scratch_address) + " 2",
          "mwh " + hex(scratch_address) + " 3", "mwb " + hex(scratch_address) + " 4"},
         true,
         {}},
        {"software breakpoint set and removed",
         {"bp " + hex(loop) + " 4", "rbp " + hex(loop)},
         true,
         {}},
        // A step restores the registers, runs one instruction and dumps them again.
        {"step", {"step"}, true, {mtlo_v0, mflo_v0}},
        // OpenOCD reports the failed restore, but leaves debug mode all the same.
        {"resume", {"resume"}, false, {mtlo_v0}},
        // Through the reset line: the core stops at the reset vector and is dumped there.
        {"reset halt", {"reset_config srst_only", "reset halt"}, true, {mflo_v0}},
        {"reset run", {"reset run"}, true, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::size_t before = refusals();
        bool succeeded = true;
        for (const std::string& command : r.commands) {
            succeeded &= openocd.try_eval(command).rfind("ERROR", 0) == std::string::npos;
        }
        EXPECT_EQ(succeeded, r.succeeds);
        EXPECT_EQ(refused_since(before), r.refused);
    }
    EXPECT_FALSE(in_debug_mode());

    // Each refused word is an instruction before release 6 that the release-6 assembler does
    // not encode so.
    test_support::scratch_directory scratch;
    for (const std::uint32_t word : {mflo_v0, mtlo_v0}) {
        const std::string text = legacy_text(scratch, word);
        EXPECT_FALSE(text.empty()) << hex(word);
        EXPECT_FALSE(release6_encodes(scratch, text, word)) << text;
    }
    // The instructions OpenOCD's code uses that release 6 keeps, the same way.
    for (const std::uint32_t word : {0x40a2f800u /* dmtc0 $2,$31 */, 0xdc410008u /* ld $1,8($2) */,
                                     0x053f0000u /* synci 0($9) */, 0x4200001fu /* deret */}) {
        EXPECT_TRUE(release6_encodes(scratch, legacy_text(scratch, word), word)) << hex(word);
    }
}

// OpenOCD resets the core through remote_bitbang's reset line: "reset halt" stops it at the
// reset vector, "reset run" lets it run the program from there.
TEST_F(OpenOcdOnTheMips64Core, ResetsThroughTheResetLine) {
    constexpr std::uint64_t reset_vector = 0xFFFFFFFFBFC00000ull;
    eval("reset_config srst_only");
    eval("reset halt");
    EXPECT_NE(eval("targets").find("halted"), std::string::npos);
    ASSERT_TRUE(in_debug_mode());
    EXPECT_EQ(depc(), reset_vector);
    eval("reset run");
    EXPECT_NE(eval("targets").find("running"), std::string::npos);
    EXPECT_FALSE(in_debug_mode());
}

// The core runs only as the test steps it, so that the first exception it takes is the one
// looked at.
class OpenOcdOnAStoppedMips64Core : public OpenOcdOnTheMips64Core {
protected:
    OpenOcdOnAStoppedMips64Core() { free_running = false; }
};

// OpenOCD plants the SDBBP of MIPS64 before release 6; the core takes it for the reserved
// instruction it now is, in normal mode, instead of entering debug mode.
TEST_F(OpenOcdOnAStoppedMips64Core, SoftwareBreakpointIsNotARelease6Sdbbp) {
    test_support::scratch_directory scratch;
    EXPECT_EQ(legacy_text(scratch, legacy_sdbbp), "sdbbp");
    EXPECT_FALSE(release6_encodes(scratch, "sdbbp", legacy_sdbbp));

    eval("halt");
    eval("bp " + hex(loop) + " 4");
    EXPECT_EQ(core_bytes(loop, 4), (std::vector<std::uint8_t>{0x70, 0x00, 0x00, 0x3F}));
    openocd.try_eval("resume");
    ASSERT_FALSE(in_debug_mode());
    // From the boot ROM through the program's start to the breakpoint, until an exception.
    const auto [cause, epc] = core->with_core([](mips64_board_cpu& cpu, debug_unit&) {
        mips64::cp0& cp0 = cpu.core().cp0();
        for (int i = 0; i < 64 && (cp0.read(mips64::cp0_reg::status, 0).value_or(0) &
                                   mips64::status_bit::exl) == 0;
             ++i) {
            cpu.step_instruction();
        }
        return std::make_pair(cp0.read(mips64::cp0_reg::cause, 0).value_or(0),
                              cp0.read(mips64::cp0_reg::epc, 0).value_or(0));
    });
    EXPECT_FALSE(in_debug_mode());
    EXPECT_EQ(cause & mips64::cause_bit::exc_code_mask,
              static_cast<std::uint64_t>(reserved_instruction) << 2);
    EXPECT_EQ(epc, loop);
}

// XQ-sim takes the core over after OpenOCD resumed it and reads what OpenOCD read: the same
// registers and memory, but for the counter, which ran on, and the three registers OpenOCD's
// failed restore left as it had them: $2 holding the LO value OpenOCD meant for mtlo, $1 and $15
// its dmseg addresses.
TEST_F(OpenOcdOnTheMips64Core, XqSimReadsWhatOpenOcdReadAndLeft) {
    constexpr unsigned lo_register = 2;
    constexpr unsigned counter_register = 4;
    eval("halt");
    const std::vector<std::uint64_t> gprs = openocd_gprs();
    const std::uint64_t lo = numbers_after(eval("reg lo"), "): ").at(0);
    const std::vector<std::uint64_t> words = read('w', start, 8);
    openocd.try_eval("resume");
    openocd.stop();
    ASSERT_FALSE(in_debug_mode());
    run_loop_once();

    const auto xq = attach_xq_sim();
    xq->halt();
    const Nail::TamselStatus stopped = xq->wait_stopped();
    const std::vector<std::uint64_t> values = xq_sim_registers(*xq);
    EXPECT_EQ(values[32], stopped.pc);
    EXPECT_GE(stopped.pc, loop);
    EXPECT_LT(stopped.pc, loop + 12);
    for (unsigned index = 0; index < 32; ++index) {
        if (index == scratch_at || index == scratch_t7) {
            EXPECT_EQ(values[index] >> 20, 0xFFFFFFFFFF2ull) << "r" << index;
        } else if (index == lo_register) {
            EXPECT_EQ(values[index], lo);
        } else if (index == counter_register) {
            EXPECT_GT(values[index], gprs[index]);
        } else {
            EXPECT_EQ(values[index], gprs[index]) << "r" << index;
        }
    }
    EXPECT_EQ(xq_sim_words(*xq, start, 8), words);
    xq->resume();
}

// XQ-sim attached to the core OpenOCD left halted in debug mode (at the debug vector, with
// OpenOCD's dmseg addresses in $1 and $15) reads the registers and memory OpenOCD read, and the
// core's own PC; resumed, the program runs on with its registers as XQ-sim found them.
TEST_F(OpenOcdOnTheMips64Core, XqSimTakesOverTheCoreOpenOcdLeftHalted) {
    eval("halt");
    std::vector<std::uint64_t> gprs = openocd_gprs();
    const std::vector<std::uint64_t> words = read('w', start, 8);
    openocd.stop();
    ASSERT_TRUE(in_debug_mode());
    const std::uint64_t halted_at = depc();
    gprs[scratch_at] = core_gpr(scratch_at);
    gprs[scratch_t7] = core_gpr(scratch_t7);

    const auto xq = attach_xq_sim();
    std::vector<std::uint64_t> values = xq_sim_registers(*xq);
    EXPECT_EQ(values[32], halted_at);
    values.pop_back();
    EXPECT_EQ(values, gprs);
    EXPECT_EQ(xq_sim_words(*xq, start, 8), words);

    // The registers XQ-sim borrowed are the core's again when it runs on.
    xq->resume();
    ASSERT_FALSE(in_debug_mode());
    run_loop_once();
    EXPECT_EQ(core_gpr(scratch_at), gprs[scratch_at]);
    EXPECT_EQ(core_gpr(scratch_t7), gprs[scratch_t7]);
    EXPECT_GT(core_gpr(4), gprs[4]);
}

} // namespace
} // namespace xq_testing
