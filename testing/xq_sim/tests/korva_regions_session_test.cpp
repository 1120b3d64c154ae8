// A host reaches every memory region and register path of a Korva core end to end: the protocol
// client drives the real XQ-sim program serving the jtag_chain_server program's Korva debug port
// (Korva 2.1, Zib, Pyrn). The chain's core model is the oracle: what the host reads is checked
// against the words and registers the chain server was told to hold, and what it writes is read
// back through another path where the core has one. The core's own software takes the MCM port
// while the host reaches the core memories through it.

#include "testing/xq_sim/tests/korva_session_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace korva_session_support;

// Where the tests put the words of a short program (ordinary memory, as the Ruv requests).
constexpr std::uint32_t program_at = local_memory + 0x3100;
// The model's instruction that has the core's software take the MCM port until the debugger
// looked at its control register so many times (0xFFFF: for good).
constexpr std::uint32_t hold_mcm_word = 0xA5000000u;
constexpr std::uint32_t hold_forever = 0xFFFFu;
// Category 2, code 1: a failed access.
constexpr std::uint32_t access_failed = (1u << 16) | 2u;

// What the tests add to the session's core: words of global memory, of the system region and
// past the debug window, Vantle code units (where the units of the debugger's 0x00900000 lie),
// core memory units of other shapes (code unit 16 a 64 KiB ROM, data
// unit 24 64 KiB of RAM, data unit 25 a 64 KiB window on the last data unit, 31) and core
// registers of thread 0 behind the transfer port.
constexpr std::uint32_t global_memory = 0xB0000000u;
constexpr std::uint32_t system_word = 0x00300000u;
constexpr std::uint32_t debug_window = 0x87FFFF10u;
constexpr std::uint32_t vantle_view = 0x00900000u;
const std::string regions_program =
    ",mem=0xB0000000:0x610BA100,mem=0xB0000004:0x610BA104,mem=0x00300000:0x5E5A0000,"
    "mem=0x87FFFF34:0x0D0B0034,"
    "mem=0x00880000:0xBBBBAAAA,mem=0x00880004:0xDDDDCCCC,"
    "shape=16:rom:0x10000,shape=24:ram:0x10000,shape=25:ram:0x10000:31,unit=31:0x0:0x31313131,"
    // D0.3, D1.2, A0.1, A1.0, FX.0; DSP registers: unit 1 index 16 (an accumulator), unit 1
    // index 0 and unit 0 index 0 (extension registers).
    // A locked instruction-cache line: set 1, way 1 locked (lock RAM, unit 15), its tag for
    // physical 0x08000040 (tag RAM, unit 14: line 17) and its 16 words (line RAM, unit 12).
    "unit=15:0x4:0x2,unit=14:0x44:0x01000009,"
    "unit=12:0x440:0x11AE0000,unit=12:0x444:0x11AE0001,unit=12:0x448:0x11AE0002,"
    "unit=12:0x44C:0x11AE0003,"
    "reg=0:1:3:0xD0000003,reg=0:2:2:0xD1000002,reg=0:3:1:0xA0000001,reg=0:4:0:0xA1000000,"
    "reg=0:9:0:0xF0000000,xreg=0:1:16:0xACC00016,xreg=0:1:0:0xE0000100,xreg=0:0:0:0xE0000000,"
    // Thread 0 is a DSP thread (capability 0), so that it has the DSP contexts.
    "cap=0:0";

class KorvaRegionsSessionTest : public ::testing::TestWithParam<variant_case>,
                                protected korva_chain_session {
protected:
    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim or the chain server is not built here";
        }
        start("korva,pnp=" + std::to_string(GetParam().pnp_id) + "," + korva_program +
              regions_program);
        // The idle monitor stays on: it is what finds a thread stopped by its program.
        device().Reset(core_target, Nail::ResetType::hard_halt, true);
    }

    void TearDown() override { stop(); }

    // Runs the program's words from program_at up to the breakpoint after them.
    void run_program(const words& program) {
        words with_stop = program;
        with_stop.push_back(breakpoint_word);
        write_words(program_at, with_stop);
        device().WriteRegistersByIndex(core_target, {pc_register}, {integer_variant(program_at)},
                                       korva_abi);
        device().Resume({core_target}, 0);
        ASSERT_EQ(wait_for_stop().pc, program_at + 4 * static_cast<std::uint32_t>(program.size()))
            << device().ReadDiagnosticFile(core_target, "XQ Info Log");
    }

    bool pyrn() const { return std::string(GetParam().name) == "pyrn"; }

    // Elements of a memory type.
    template <typename Element>
    std::vector<Element> read_typed(std::uint32_t type, std::uint32_t address,
                                    std::uint32_t count) {
        std::vector<Element> out(count, static_cast<Element>(0xEEEEEEEEu));
        std::uint32_t done = 0;
        device().ReadMemory(core_target, type, TargetAddress(address, 0), sizeof(Element), count,
                            out.data(), done, std::nullopt, nullptr, std::nullopt);
        return out;
    }
    template <typename Element>
    void write_typed(std::uint32_t type, std::uint32_t address,
                     const std::vector<Element>& values) {
        std::uint32_t done = 0;
        device().WriteMemory(core_target, type, TargetAddress(address, 0), sizeof(Element),
                             static_cast<std::uint32_t>(values.size()), values.data(), done,
                             std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, values.size());
    }

    // The number of the failure a memory command raised (0 when it succeeded).
    template <typename Command>
    std::uint32_t failure_of(Command command, std::string* detail) {
        try {
            command();
        } catch (const Nail::Error::any& e) {
            if (detail != nullptr) {
                *detail = e.detail;
            }
            return e.Number();
        }
        return 0;
    }
};

TEST_P(KorvaRegionsSessionTest, AClaimOfTheMcmPortWaitsForTheSoftwareToGiveItBack) {
    // The software keeps the port for a few looks of the debugger: the claim waits them out
    // (a read or write made meanwhile would answer or lose the software's words).
    run_program({hold_mcm_word | 5u});
    EXPECT_EQ(read_words(core_code_memory, 2), (words{0xC0DE0001u, 0xC0DE0002u}));
    run_program({hold_mcm_word | 5u});
    const words written = {0x600D0001u, 0x600D0002u};
    write_words(core_data_memory + 0x80, written);
    run_program({hold_mcm_word | 5u});
    EXPECT_EQ(read_words(core_data_memory + 0x80, 2), written);
    EXPECT_EQ(read_words(core_data_memory, 1), (words{0xDA7A0001u}));
}

TEST_P(KorvaRegionsSessionTest, AClaimOfAPortTheSoftwareNeverGivesBackTimesOut) {
    run_program({hold_mcm_word | hold_forever});
    std::string detail;
    EXPECT_EQ(failure_of([this] { read_words(core_code_memory, 1); }, &detail), access_failed);
    EXPECT_NE(detail.find("failed to claim m_mcm port"), std::string::npos) << detail;
    const words written = {0xBAD0BAD0u};
    std::uint32_t done = 0;
    EXPECT_EQ(failure_of(
                  [&] {
                      device().WriteMemory(core_target, 0, TargetAddress(core_data_memory, 0), 4, 1,
                                           written.data(), done, std::nullopt, nullptr,
                                           std::nullopt);
                  },
                  nullptr),
              access_failed);
    // Plain memory does not need the port.
    EXPECT_EQ(read_words(local_memory, 2), (words{0x11111111u, 0x22222222u}));
}

// Where the memory maps of a Korva 2 (and Zib) and of a Pyrn differ: what a read of the
// address answers on each.
struct region_case {
    const char* region;
    std::uint32_t address;
    std::uint32_t korva_2;
    std::uint32_t pyrn;
};
constexpr std::uint32_t dead = 0xDEADDEADu;
const region_case region_cases[] = {
    {"global memory", global_memory + 4, 0x610BA104u, 0x610BA104u},
    {"system region", system_word, 0x5E5A0000u, 0x5E5A0000u},
    {"the lowest words (invalid on a Korva 2)", 0x100, dead, 0xA1010005u},
    // The register port's features word on the Pyrn.
    {"the top region (invalid on a Korva 2)", 0xFFFF0004u, dead, 1u},
    // No line locked in the cache; no memory there on a Pyrn.
    {"the locked cache lines", 0x84000000u, dead, dead},
    // Ordinary memory on a Korva 2; debug register 9 (nothing written) on a Pyrn.
    {"the debug window", debug_window + 4 * 9, 0x0D0B0034u, 0u},
};

TEST_P(KorvaRegionsSessionTest, EachRegionAnswersWithItsOwnWords) {
    for (const region_case& c : region_cases) {
        EXPECT_EQ(read_words(c.address, 1)[0], pyrn() ? c.pyrn : c.korva_2) << c.region;
    }
}

TEST_P(KorvaRegionsSessionTest, GlobalMemoryTakesWritesOfEveryElementSize) {
    write_words(global_memory + 0x10, {0x01020304u, 0x05060708u});
    EXPECT_EQ(read_words(global_memory + 0x10, 2), (words{0x01020304u, 0x05060708u}));
    EXPECT_EQ(read_words(global_memory, 2), (words{0x610BA100u, 0x610BA104u}));
}

TEST_P(KorvaRegionsSessionTest, LockedCacheLinesAreReadAndWrittenInTheCacheRams) {
    // Only a Korva 2 serves them; the others answer dead words there.
    const bool served = std::string(GetParam().name) == "korva_2_1";
    // Thread 0's instruction-cache view starts at physical 0x08000000, its global partition
    // is the whole cache; then the cache and the MMU are switched on, and the cache model
    // reads the partitions.
    write_words(0x04830680u, {0x08000000u});
    write_words(0x04830220u, {0x00000F00u});
    write_words(0x04830020u, {1u});
    write_words(0x04830028u, {1u});
    constexpr std::uint32_t line_view = 0x84000040u;
    EXPECT_EQ(read_words(line_view, 4),
              served ? (words{0x11AE0000u, 0x11AE0001u, 0x11AE0002u, 0x11AE0003u})
                     : words(4, dead));
    // A write inside the line goes to the line RAM.
    write_words(line_view + 8, {0x22AE0002u, 0x22AE0003u});
    EXPECT_EQ(read_words(line_view, 4),
              served ? (words{0x11AE0000u, 0x11AE0001u, 0x22AE0002u, 0x22AE0003u})
                     : words(4, dead));
    // No locked line holds the next line's addresses.
    EXPECT_EQ(read_words(line_view + 0x40, 1), (words{dead}));
}

TEST_P(KorvaRegionsSessionTest, TheDebugWindowReachesTheDebugPortRegistersOfAPyrn) {
    if (!pyrn()) {
        GTEST_SKIP() << "a Korva 2 has no debug window";
    }
    // Debug register 6 holds what was written.
    write_words(debug_window + 4 * 6, {0x00C0FFEEu});
    EXPECT_EQ(read_words(debug_window + 4 * 6, 1), (words{0x00C0FFEEu}));
}

// Words of the core memories. A Pyrn finds its units by probing them (unit 16 a 64 KiB ROM,
// unit 17 RAM after it; data unit 25 a window on unit 31 after the 64 KiB of unit 24); a Korva 2
// takes 1 MiB units from its description, so there the addresses stay in units 16 and 24, which
// repeat every 64 KiB. Either repeats its first MiB of code memory above it.
struct core_unit_case {
    const char* what;
    std::uint32_t address;
    std::uint32_t korva_2;
    std::uint32_t pyrn;
    // Whether a write there is kept on a Korva 2 and on a Pyrn.
    bool korva_2_keeps;
    bool pyrn_keeps;
};
const core_unit_case core_unit_cases[] = {
    {"the code ROM", core_code_memory, 0xC0DE0001u, 0xC0DE0001u, false, false},
    {"past the code ROM", core_code_memory + 0x10004u, 0xC0DE0002u, 0u, false, true},
    {"the repeated code memory", core_code_memory + 0x00100004u, 0xC0DE0002u, 0xC0DE0002u, false,
     false},
    {"the data window on unit 31", core_data_memory + 0x10000u, 0xDA7A0001u, 0x31313131u, true,
     true},
};

TEST_P(KorvaRegionsSessionTest, CoreMemoryUnitsOfEveryShape) {
    for (const core_unit_case& c : core_unit_cases) {
        EXPECT_EQ(read_words(c.address, 1)[0], pyrn() ? c.pyrn : c.korva_2) << c.what;
    }
    for (const core_unit_case& c : core_unit_cases) {
        const std::uint32_t before = read_words(c.address + 0x20, 1)[0];
        // A ROM may refuse the write or drop it: either way it keeps its word.
        failure_of([&] { write_words(c.address + 0x20, {0x0BAD0000u | c.address >> 16}); },
                   nullptr);
        const bool kept = pyrn() ? c.pyrn_keeps : c.korva_2_keeps;
        EXPECT_EQ(read_words(c.address + 0x20, 1)[0], kept ? 0x0BAD0000u | c.address >> 16 : before)
            << c.what;
    }
    // The data unit before the window keeps its own words.
    EXPECT_EQ(read_words(core_data_memory, 1), (words{0xDA7A0001u}));
}

TEST_P(KorvaRegionsSessionTest, TheVantleCodeViewShowsOneUnitPerWord) {
    // Vantle on for thread 0 (its CT.29 bit 7) where the core has the switch; a Pyrn always
    // shows Vantle code there. Units live at half the view's offset in the Vantle window.
    constexpr std::uint32_t ct29 = 0x048000E8u;
    constexpr std::uint32_t vantle_code_type = 2;
    constexpr std::uint32_t vantle_data_type = 1;
    constexpr std::uint32_t units_at = 0x00880000u;
    if (!pyrn()) {
        write_words(ct29, {0x80u});
    }
    EXPECT_EQ(read_typed<std::uint32_t>(vantle_code_type, vantle_view, 4),
              (words{0xFFFFAAAAu, 0xFFFFBBBBu, 0xFFFFCCCCu, 0xFFFFDDDDu}));
    // A view that starts at the second unit of a word.
    EXPECT_EQ(read_typed<std::uint32_t>(vantle_code_type, vantle_view + 4, 2),
              (words{0xFFFFBBBBu, 0xFFFFCCCCu}));
    // Writes keep the low 16 bits of each word, packed two units a word.
    write_typed(vantle_code_type, vantle_view + 8, words{0xFFFF1111u, 0x00002222u});
    EXPECT_EQ(read_typed<std::uint32_t>(vantle_code_type, vantle_view, 4),
              (words{0xFFFFAAAAu, 0xFFFFBBBBu, 0xFFFF1111u, 0xFFFF2222u}));
    EXPECT_EQ(read_typed<std::uint32_t>(vantle_data_type, units_at, 2),
              (words{0xBBBBAAAAu, 0x22221111u}));
    // The view's 16-bit units are the memory's halves.
    EXPECT_EQ(read_typed<std::uint16_t>(vantle_data_type, units_at, 2),
              (std::vector<std::uint16_t>{0xAAAAu, 0xBBBBu}));
    write_typed(vantle_data_type, units_at + 8, std::vector<std::uint16_t>{0x3333u, 0x4444u});
    EXPECT_EQ(read_typed<std::uint32_t>(vantle_data_type, units_at + 8, 1), (words{0x44443333u}));
}

// Core registers behind the transfer port, by their register numbers, and where the general
// context block has them.
struct core_register_case {
    const char* name;
    std::uint32_t number;
    std::uint32_t value;
    // Its word in the general context (-1: not there).
    int general_word;
};
const core_register_case core_registers[] = {
    {"D0.3", 83, 0xD0000003u, 3},  {"D1.2", 114, 0xD1000002u, 34}, {"A0.1", 49, 0xA0000001u, 65},
    {"A1.0", 64, 0xA1000000u, 80}, {"FX.0", 291, 0xF0000000u, -1},
};
constexpr std::uint32_t general_context = 0;
constexpr std::uint32_t general_bytes = 98 * 4;

TEST_P(KorvaRegionsSessionTest, CoreRegistersComeThroughTheTransferPort) {
    for (const core_register_case& c : core_registers) {
        EXPECT_EQ(read_register(c.number), c.value) << c.name;
    }
    std::vector<integer_variant> general;
    device().ReadRegister(core_target, general_context, general_bytes, general, korva_abi);
    for (const core_register_case& c : core_registers) {
        if (c.general_word >= 0) {
            ASSERT_GT(general.size(), static_cast<std::size_t>(c.general_word));
            EXPECT_EQ(general[c.general_word].to_uint64(), c.value) << c.name;
        }
    }
    // Written one by one, then read back alone and in the block.
    for (const core_register_case& c : core_registers) {
        device().WriteRegistersByIndex(core_target, {c.number},
                                       {integer_variant(c.value ^ 0x0000FFFFu)}, korva_abi);
    }
    for (const core_register_case& c : core_registers) {
        EXPECT_EQ(read_register(c.number), c.value ^ 0x0000FFFFu) << c.name;
    }
    general.clear();
    device().ReadRegister(core_target, general_context, general_bytes, general, korva_abi);
    ASSERT_GT(general.size(), 80u);
    EXPECT_EQ(general[3].to_uint64(), 0xD000FFFCu);
    // A block write changes the registers whose words changed.
    general[3] = integer_variant(std::uint32_t{0x12345678u});
    device().WriteRegister(core_target, general_context, general_bytes, general, korva_abi);
    EXPECT_EQ(read_register(83), 0x12345678u);
    EXPECT_EQ(read_register(114), 0xD100FFFDu);
}

TEST_P(KorvaRegionsSessionTest, ControlRegistersAreTheWordsOfTheirThreadsWindow) {
    // CT.4 of thread 0: 8 bytes a register, 4 on a Pyrn.
    const std::uint32_t ct4 = 0x04800000u + (pyrn() ? 4u : 8u) * 4;
    write_words(ct4, {0x0000C704u});
    EXPECT_EQ(read_register(4), 0x0000C704u);
    device().WriteRegistersByIndex(core_target, {4}, {integer_variant(std::uint32_t{0xC705u})},
                                   korva_abi);
    EXPECT_EQ(read_words(ct4, 1), (words{0x0000C705u}));
    constexpr std::uint32_t config_context = 8;
    std::vector<integer_variant> config;
    device().ReadRegister(core_target, config_context, 40 * 4, config, korva_abi);
    ASSERT_GT(config.size(), 4u);
    EXPECT_EQ(config[4].to_uint64(), 0xC705u);
    if (pyrn()) {
        return;
    }
    // TR.3: the CT window with bit 11.
    write_words(0x04800800u + 8 * 3, {0x7A000003u});
    EXPECT_EQ(read_register(0x200003u), 0x7A000003u);
}

TEST_P(KorvaRegionsSessionTest, UnitRegistersAreTheWordsOfTheirUnitsWindow) {
    if (pyrn()) {
        GTEST_SKIP() << "a Pyrn thread has no break or trigger units";
    }
    // UBC register 8 (unit 1) and halt trigger 1 (unit 4).
    write_words(0x0480FF00u + 8 * 8, {0x0BC00008u});
    EXPECT_EQ(read_register(0x01000008u), 0x0BC00008u);
    constexpr std::uint32_t hardbreak_context = 2;
    std::vector<integer_variant> ubc;
    device().ReadRegister(core_target, hardbreak_context, 20 * 4, ubc, korva_abi);
    ASSERT_FALSE(ubc.empty());
    EXPECT_EQ(ubc[0].to_uint64(), 0x0BC00008u);
    device().WriteRegistersByIndex(core_target, {0x04000001u}, {integer_variant(std::uint32_t{1})},
                                   korva_abi);
    EXPECT_EQ(read_words(0x04820500u + 8, 1), (words{1u}));
}

TEST_P(KorvaRegionsSessionTest, DspContextsHoldTheExtendedRegisters) {
    if (pyrn()) {
        GTEST_SKIP() << "a Pyrn thread is no DSP thread";
    }
    constexpr std::uint32_t accumulators = 5;
    constexpr std::uint32_t extension = 9;
    std::vector<integer_variant> acc;
    device().ReadRegister(core_target, accumulators, 32 * 4, acc, korva_abi);
    ASSERT_FALSE(acc.empty());
    EXPECT_EQ(acc[0].to_uint64(), 0xACC00016u);
    std::vector<integer_variant> ext;
    device().ReadRegister(core_target, extension, 48 * 4, ext, korva_abi);
    ASSERT_GT(ext.size(), 32u);
    EXPECT_EQ(ext[0].to_uint64(), 0xE0000100u);
    EXPECT_EQ(ext[32].to_uint64(), 0xE0000000u);
}

TEST_P(KorvaRegionsSessionTest, AnUnexpectedTrapShowsTheInterruptedContextInstead) {
    if (!GetParam().switch_words) {
        GTEST_SKIP() << "the chain's core runs no Vantle code";
    }
    // The program traps (a Ruv request for an unexpected exception): the words below its stack
    // pointer name the saved context, the mask word to put back, the signal and the trigger.
    constexpr std::uint32_t unexpected_trap_word = 0xAFC20208u;
    constexpr std::uint32_t stack = local_memory + 0x1800;
    constexpr std::uint32_t context = local_memory + 0x1C00;
    constexpr std::uint32_t interrupted_pc = 0x100;
    write_words(stack - 24, {4u, 5u, 0x0000AA55u, context});
    // The saved context: save mask, PC, D0.n and D1.n pairs, TXRPT, TXBPOBITS, TXMODE, a kept
    // word, A0.n and A1.n pairs.
    words saved(30, 0);
    saved[1] = interrupted_pc;
    for (std::uint32_t n = 0; n < 8; ++n) {
        saved[2 + 2 * n] = 0x5D000000u + n;
        saved[3 + 2 * n] = 0x5D100000u + n;
    }
    for (std::uint32_t n = 0; n < 4; ++n) {
        saved[22 + 2 * n] = 0x5A000000u + n;
        saved[23 + 2 * n] = 0x5A100000u + n;
    }
    write_words(context, saved);
    write_words(program_at, {unexpected_trap_word, breakpoint_word});
    device().WriteRegistersByIndex(core_target, {pc_register, a0_register},
                                   {integer_variant(program_at), integer_variant(stack)},
                                   korva_abi);
    device().Resume({core_target}, 0);
    const Nail::TamselStatus status = wait_for_stop();
    EXPECT_NE(status.state & 0xFFFFFFFFu, 0u);
    // The registers the context saved come from it; the others stay the thread's own.
    EXPECT_EQ(read_register(pc_register), interrupted_pc)
        << device().ReadDiagnosticFile(core_target, "XQ Info Log");
    EXPECT_EQ(read_register(d0_register + 2), 0x5D000002u);
    EXPECT_EQ(read_register(112 + 3), 0x5D100003u);
    EXPECT_EQ(read_register(a0_register + 1), 0x5A000001u);
    EXPECT_EQ(read_register(64 + 3), 0x5A100003u);
    EXPECT_EQ(read_register(a0_register), 0x5A000000u);
    // D0.3 of thread 0 was set on the chain: D0.3 is saved, so the context's word shows.
    EXPECT_EQ(read_register(d0_register + 3), 0x5D000003u);
    // A write while the context is shown goes into it.
    device().WriteRegistersByIndex(core_target, {d0_register + 2},
                                   {integer_variant(std::uint32_t{0x0E0E0E0Eu})}, korva_abi);
    EXPECT_EQ(read_register(d0_register + 2), 0x0E0E0E0Eu);
}

// The probes whose TAPs have no scan engine for the fast Korva blocks: the FTDI stand-in
// (libusb) and the XQtiny stand-in, each with a chain of one Korva debug port. Its core has the
// fast access select, so plain memory moves in fast blocks.
#ifdef XQ_FAKE_LIBUSB
const char* const fake_libusb_file = XQ_FAKE_LIBUSB;
#else
const char* const fake_libusb_file = nullptr;
#endif
#ifdef XQ_FAKE_XQTINY
const char* const fake_xqtiny_file = XQ_FAKE_XQTINY;
#else
const char* const fake_xqtiny_file = nullptr;
#endif

struct probe_case {
    const char* name;
    const char* const* library;
    // The probe's "sim" setting, and the variable that describes the stand-in's chain.
    const char* sim;
    const char* chain_variable;
    // Whether the library's folder is the probe's search path (else LD_LIBRARY_PATH).
    bool search_path;
};
const probe_case probes[] = {
    {"ftdi", &fake_libusb_file, "busblaster:Dual RS232-HS-FT000046", "FAKE_LIBUSB_CHAIN", false},
    {"xqtiny", &fake_xqtiny_file, "tinytap:sim", "FAKE_XQTINY_CHAIN", true},
};

class KorvaFastBlockProbeTest : public ::testing::TestWithParam<probe_case>,
                                protected korva_chain_session {
protected:
    void SetUp() override {
        const probe_case& probe = GetParam();
        if (xq_sim_file() == nullptr || *probe.library == nullptr) {
            GTEST_FAIL() << "XQ-sim or the probe's stand-in library is not built here";
        }
        const std::string folder = std::filesystem::path(*probe.library).parent_path().string();
        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream out(ini);
        out << "[" << name_ << "]\nsim=" << probe.sim << "\n" << xq_sim_programs::settled_chain;
        std::vector<std::string> given = {
            std::string("USER=") + server_user, "HOME=" + scratch_.path(),
            "ZELKIN_USER_CONFIG=" + scratch_.path(), "FAKE_LIBUSB_SERIAL=FT000046",
            std::string(probe.chain_variable) + "=korva,pnp=4," + korva_program};
        if (probe.search_path) {
            out << "search-path=" << folder << "\n";
        } else {
            given.push_back("LD_LIBRARY_PATH=" + folder);
        }
        out.close();
        server_ = std::make_unique<peer_program>(
            ipc::process::argument_list{xq_sim_file(), "-ini=" + ini, "-name=" + name_},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, {"LOGNAME"})));
        connect_client();
        if (HasFatalFailure()) {
            return;
        }
        stop_monitoring(device());
        device().Reset(core_target, Nail::ResetType::hard_halt, true);
    }

    void TearDown() override { stop(); }
};

TEST_P(KorvaFastBlockProbeTest, PlainMemoryMovesInFastBlocks) {
    EXPECT_TRUE(info_log_has("Creating Korva 2.1 Processor Object"));
    EXPECT_EQ(read_words(local_memory, 2), (words{0x11111111u, 0x22222222u}));
    // A block of several fast transfers, written and read back; single words at its ends.
    words block(300);
    for (std::uint32_t k = 0; k < block.size(); ++k) {
        block[k] = 0x5A000000u + k * 0x01010101u;
    }
    write_words(local_memory + 0x400, block);
    EXPECT_EQ(read_words(local_memory + 0x400, static_cast<std::uint32_t>(block.size())), block);
    EXPECT_EQ(read_words(local_memory + 0x400 + 4 * 299, 1), (words{block[299]}));
    write_words(local_memory + 0x3FC, {0xF00DF00Du});
    EXPECT_EQ(read_words(local_memory + 0x3FC, 2), (words{0xF00DF00Du, block[0]}));
    // The core memories keep their own path.
    EXPECT_EQ(read_words(core_code_memory, 2), (words{0xC0DE0001u, 0xC0DE0002u}));
}

INSTANTIATE_TEST_SUITE_P(probes, KorvaFastBlockProbeTest, ::testing::ValuesIn(probes),
                         [](const ::testing::TestParamInfo<probe_case>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(variants, KorvaRegionsSessionTest, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<variant_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
