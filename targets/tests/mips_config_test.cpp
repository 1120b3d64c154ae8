/*
 * Checks how the description of a MIPS core is built and what it answers. A config is made
 * directly from raw words, from a live target or from a stored record. For the live path the tests
 * place words in a register_file, which logs transfers, so they can compare the exact reads and
 * writes as well as the decoded answers. make_config comes first, and read_configuration then
 * refines the same object with shadow sets, performance counters and guest ids through further
 * accesses. Register words are written out as bit patterns, so a shifted field shows as a wrong
 * answer.
 */
#include "targets/mips_config.h"

#include "targets/mips_register_naming.h"
#include "targets/tests/support/mips_register_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using targets::mips::config;
using test_support::register_file;

constexpr auto cp0 = targets::mips::cp0_index;

constexpr std::uint32_t fir = 67;
constexpr std::uint32_t status = cp0(12, 0);
constexpr std::uint32_t prid = cp0(15, 0);
constexpr std::uint32_t mvpconf0 = cp0(0, 2);
constexpr std::uint32_t srsctl = cp0(12, 2);
constexpr std::uint32_t guestctl0 = cp0(12, 6);
constexpr std::uint32_t guestctl1 = cp0(10, 4);

std::uint32_t config_reg(std::uint32_t n) {
    return cp0(16, n);
}

// The order matters: the live test compares the first transfer with this list element by element.
// Config6 and Config7 are not part of it.
const std::vector<std::uint32_t> identification_registers{
    prid, status, cp0(16, 0), cp0(16, 1), cp0(16, 2), cp0(16, 3), cp0(16, 4), cp0(16, 5)};

// A MIPS32 release 2 core of company 1, processor id 0x93, revision 0x78, running big-endian.
// Config0 0x80008482: Config1 follows, BE, AT 0 (MIPS32), AR 1 (release 2), MT 1 (TLB), K0 2.
// Config1 0x9EA3519F: Config2 follows, 16 TLB entries, both L1 caches 256 sets x 32 bytes x 4
// ways, performance counters, watch registers, MIPS16e, EJTAG and an FPU.
// Config2 0x80000000: Config3 follows, no L2 or L3. Config3 0x00002420: last, UserLocal, DSP,
// vectored interrupts. Status 0x21000000: CU1 and MX set. FIR 0x007F9378: 64-bit registers,
// L, W, 3D, PS, D and S formats.
struct mips32_core {
    // Inside the struct prid, status and fir are register contents, while the constants of the
    // same names above are register indexes. The place functions use both, so the qualifier
    // decides which one is meant.
    static constexpr std::uint32_t prid = 0x00019378;
    static constexpr std::uint32_t status = 0x21000000;
    static constexpr std::uint32_t config0 = 0x80008482;
    // Sizes are stored in coded form. The TLB field in bits 25-30 is 15 and means 16 entries; the
    // instruction cache fields 2, 4 and 3 mean 64 << 2 = 256 sets, 2 << 4 = 32 bytes and 3 + 1 = 4
    // ways.
    static constexpr std::uint32_t config1 = 0x9EA3519F;
    static constexpr std::uint32_t config2 = 0x80000000;
    static constexpr std::uint32_t config3 = 0x00002420;
    static constexpr std::uint32_t fir = 0x007F9378;
};

// A MIPS64 release 6 core, little-endian, company 1, processor id 0xA6, revision 0x20.
// Config0 0x80004A03: AT 2 (MIPS64), AR 2 (release 6), MT 4 (VTLB and FTLB), K0 3.
// Config1 0xFEA3519B: 64 TLB entries, L1 caches as above, performance counters, EJTAG, FPU,
// no MIPS16e. Config2 0x80000747: L2 of 8192 sets x 32 bytes x 8 ways. Config3 0x90803C20:
// MSA, virtualization, UserLocal, RXI, DSP rev 2 and DSP, vectored interrupts. Config4
// 0x90000000: extended ASID. Config5 0x08000000: MSA enabled. Status 0x24000000: CU1, FR.
// FIR 0x00F3A620: 2008 NaN, 64-bit registers, L, W, D and S formats.
struct mips64_core {
    static constexpr std::uint32_t prid = 0x0001A620;
    static constexpr std::uint32_t status = 0x24000000;
    static constexpr std::uint32_t config0 = 0x80004A03;
    static constexpr std::uint32_t config1 = 0xFEA3519B;
    // Bits 25-30 are all ones here, 63, which gives the 64 entries.
    static constexpr std::uint32_t config2 = 0x80000747;
    static constexpr std::uint32_t config3 = 0x90803C20;
    static constexpr std::uint32_t config4 = 0x90000000;
    static constexpr std::uint32_t config5 = 0x08000000;
    static constexpr std::uint32_t fir = 0x00F3A620;
};

// Places the eight registers that make_config asks for in its first transfer. Words beyond the end
// of configs become 0, and since a zero word has bit 31 clear, it also ends the chain of Config
// words.
void place_identification(register_file& target, std::uint32_t prid_word, std::uint32_t status_word,
                          const std::vector<std::uint32_t>& configs) {
    target.place(prid, prid_word);
    target.place(status, status_word);
    for (std::uint32_t n = 0; n < 6; ++n) {
        target.place(config_reg(n), n < configs.size() ? configs[n] : 0);
    }
}

void place_mips32(register_file& target) {
    // Config3 has bit 31 clear, so the last two words lie behind the end of the chain. They are
    // nonzero on purpose of the check: if they were decoded, has_config_register(4) would be true.
    place_identification(target, mips32_core::prid, mips32_core::status,
                         {mips32_core::config0, mips32_core::config1, mips32_core::config2,
                          mips32_core::config3, 0x12345678, 0x9ABCDEF0});
    target.place(fir, mips32_core::fir);
    target.place(srsctl, 0);
}

void place_mips64(register_file& target) {
    place_identification(target, mips64_core::prid, mips64_core::status,
                         {mips64_core::config0, mips64_core::config1, mips64_core::config2,
                          mips64_core::config3, mips64_core::config4, mips64_core::config5});
    target.place(fir, mips64_core::fir);
    target.place(srsctl, 0x0C000000); // three shadow sets
    // Bit 31 in a control register announces one more counter. With it set in all three, the count
    // is four, one more than the number of control registers read.
    target.place(cp0(25, 0), 0x80000000);
    target.place(cp0(25, 2), 0x80000000);
    target.place(cp0(25, 4), 0x80000000);
    target.place(guestctl0, 0x00400000); // GuestCtl1 exists
    // The nonzero value makes it visible whether a probe that overwrites this register puts the
    // old contents back.
    target.place(guestctl1, 0x00000005);
    target.mask_writes(guestctl1, 0x3F); // six guest id bits
}

TEST(MipsConfigTest, LiveTargetIsReadInOneTransferAndDecoded) {
    register_file target;
    place_mips32(target);
    auto core = targets::mips::make_config(target);
    // An assertion rather than an expectation, because the next two lines index into the log.
    ASSERT_GE(target.reads.size(), 2u);
    EXPECT_EQ(target.reads[0], identification_registers);
    // Status has the FPU enabled, so FIR is read; Config3 bit 2 is clear, so MVPConf0 is not asked
    // for along with it.
    EXPECT_EQ(target.reads[1], std::vector<std::uint32_t>{fir});
    EXPECT_TRUE(target.writes.empty());

    EXPECT_EQ(core->prid(), mips32_core::prid);
    EXPECT_EQ(core->status(), mips32_core::status);
    // A live target yields no DCR here, and all ones stands for a word that is absent.
    EXPECT_EQ(core->dcr(), 0xFFFFFFFFu);
    EXPECT_EQ(core->fir(), mips32_core::fir);
    EXPECT_FALSE(core->has_config_register(4));
    EXPECT_EQ(core->config_register(3), mips32_core::config3);
    EXPECT_EQ(core->company_id(), 1u);
    EXPECT_EQ(core->processor_id(), 0x93u);
    EXPECT_EQ(core->revision(), 0x78u);
    EXPECT_EQ(core->name(), "MIPS core 0x93");
    EXPECT_EQ(core->company_name(), "Zelphine");
    EXPECT_TRUE(core->is_big_endian());
    EXPECT_EQ(core->architecture(), targets::architecture::mips32);
    EXPECT_EQ(core->address_width(), 32u);
    EXPECT_TRUE(core->is_valid());
    EXPECT_TRUE(core->has_mmu());
    EXPECT_TRUE(core->has_fpu());
    EXPECT_TRUE(core->has_ejtag());
    EXPECT_TRUE(core->has_mips_16e());
    EXPECT_TRUE(core->has_perf_counters());
    EXPECT_TRUE(core->has_dsp1());
    EXPECT_FALSE(core->has_dsp2());
    EXPECT_FALSE(core->has_r6_instruction_set());
    EXPECT_TRUE(core->has_mips32());
    EXPECT_FALSE(core->has_micro_mips());
    EXPECT_TRUE(core->dsp_enabled());
    EXPECT_TRUE(core->fpu_enabled());
    // FIR reports 64-bit registers while Status bit 26 (FR) is clear, so doubles are held in
    // register pairs although the largest register size is still 64.
    EXPECT_TRUE(core->fpu_split_64bit_mode());
    EXPECT_EQ(core->fpu_max_register_size(), 64u);
    EXPECT_TRUE(core->has_3d());
    EXPECT_TRUE(core->fpu_supports_paired_registers_fixed());
    EXPECT_EQ(core->num_tc(), 1u);
    EXPECT_EQ(core->num_vpe(), 1u);
}

TEST(MipsConfigTest, ConfigWordsInUseEndWithTheFirstWithoutTheMoreBit) {
    // kept is the position of the first word with bit 31 clear, plus one. In the first row Config2
    // is the first such word, so three words count and the set bits after it are ignored. In the
    // last row no word ends the chain, and the count stops at the six that were read.
    const struct {
        std::vector<std::uint32_t> words;
        std::uint32_t kept;
    } cases[] = {
        {{0x80000000, 0x80000000, 0x00000000, 0x80000000, 0x80000000, 0x80000000}, 3},
        {{0x00000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000}, 1},
        {{0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x00000000}, 6},
        {{0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000, 0x80000000}, 6},
    };
    for (const auto& c : cases) {
        register_file target;
        place_identification(target, 0x00019300, 0, c.words);
        auto core = targets::mips::make_config(target);
        // Runs past the six words read, so that Config6 and Config7 are shown to be absent too.
        for (std::uint32_t n = 0; n < 8; ++n) {
            EXPECT_EQ(core->has_config_register(n), n < c.kept) << c.kept << " " << n;
        }
    }
    // Config3 absent: the core runs the MIPS instruction set and not microMIPS.
    register_file target;
    // Config3 has an instruction set field of 1, which would mean microMIPS only, but Config2 ends
    // the chain before it. The field must not be used.
    place_identification(target, 0x00019300, 0, {0x80000000, 0x80000000, 0x00000000, 0x80004000});
    auto core = targets::mips::make_config(target);
    EXPECT_FALSE(core->has_config_register(3));
    EXPECT_TRUE(core->has_mips32());
    EXPECT_FALSE(core->has_micro_mips());
}

TEST(MipsConfigTest, FloatingPointAndThreadRegistersAreReadWhenTheCoreHasThem) {
    // Config1 bit 0 is the FPU, Status bit 29 enables it, Config3 bit 2 is MT.
    const struct {
        std::uint32_t config1;
        std::uint32_t status;
        std::uint32_t config3;
        std::vector<std::vector<std::uint32_t>> further_reads;
    } cases[] = {
        {0x80000001, 0x20000000, 0x00000004, {{fir, mvpconf0}}},
        {0x80000001, 0x20000000, 0x00000000, {{fir}}},
        {0x80000001, 0x00000000, 0x00000004, {{mvpconf0}}},
        {0x80000000, 0x20000000, 0x00000004, {{mvpconf0}}},
        {0x80000001, 0x00000000, 0x00000000, {}},
    };
    for (const auto& c : cases) {
        register_file target;
        place_identification(target, 0x00019300, c.status,
                             {0x80000000, c.config1, 0x80000000, c.config3});
        target.place(fir, 0x00010000);
        // Both fields hold the count less one: bits 0-7 are 3 and bits 10-13 are 3, so each count
        // is 4.
        target.place(mvpconf0, 0x00000C03); // 4 virtual processors, 4 thread contexts
        auto core = targets::mips::make_config(target);
        // Drops the identification transfer. The rest is compared in full, so an extra read fails
        // the test as well as a missing one.
        const std::vector<std::vector<std::uint32_t>> further(target.reads.begin() + 1,
                                                              target.reads.end());
        EXPECT_EQ(further, c.further_reads) << c.config1 << " " << c.status << " " << c.config3;
        const bool mt = c.config3 != 0;
        EXPECT_EQ(core->num_tc(), mt ? 4u : 1u);
        EXPECT_EQ(core->num_vpe(), mt ? 4u : 1u);
    }
}

TEST(MipsConfigTest, Config7IsReadOnlyForTheCoresThatHaveIt) {
    // The read needs company 1, processor id 0xA0 or 0xA1 among the ids tried, Config1 bit 2 and
    // Config5 bit 14. Each row marked false breaks one of these. The second row has revision 0xFF,
    // which must not matter.
    const struct {
        std::uint32_t prid;
        std::uint32_t config1;
        std::uint32_t config5;
        bool read;
    } cases[] = {
        {0x0001A000, 0x80000004, 0x00004000, true},  {0x0001A1FF, 0x80000004, 0x00004000, true},
        {0x0001A200, 0x80000004, 0x00004000, false}, {0x0001A000, 0x80000000, 0x00004000, false},
        {0x0001A000, 0x80000004, 0x00000000, false}, {0x0002A000, 0x80000004, 0x00004000, false},
    };
    for (const auto& c : cases) {
        register_file target;
        place_identification(
            target, c.prid, 0,
            {0x80000000, c.config1, 0x80000000, 0x80000000, 0x80000000, c.config5});
        // Config5 ends the chain in these rows, so Config7 can only be present through its
        // separate read. The word has just bits 22 and 23 set, the two that are queried below.
        target.place(config_reg(7), 0x00C00000);
        auto core = targets::mips::make_config(target);
        EXPECT_EQ(core->reads_config7(), c.read) << std::hex << c.prid;
        EXPECT_EQ(core->has_config_register(7), c.read);
        EXPECT_EQ(core->config7_bit22(), c.read);
        EXPECT_EQ(core->config7_bit23(), c.read);
    }
}

TEST(MipsConfigTest, CoreTableRowsAreChosenByIdRevisionAndUnits) {
    // Config0 MT (bits 7-9) gives the MMU, Config1 bit 0 the FPU.
    const struct {
        std::uint32_t prid;
        bool fpu;
        bool mmu;
        const char* name;
    } cases[] = {
        {0x0001A900, false, true, "Pendrel"},
        {0x0001B0FF, true, false, "Pendrax"},
        {0x00030401, false, false, "Au1200"},
        {0x00030402, false, false, "Au1250"},
        {0x00030512, false, false, "Au1210"},
        {0x00E10200, false, false, "JZ4780"},
        {0x00018800, true, false, "MIPS core 0x88 with FPU"},
        {0x00018800, false, true, "MIPS core 0x88"},
        {0x00019100, false, true, "MIPS core 0x91 with MMU"},
        {0x00019100, true, false, "MIPS core 0x91"},
        {0x00018000, false, false, "MIPS core 0x80"},
        {0x0001B200, false, false, "MIPS core 0xb2"},
        {0x00018200, true, true, ""},
        {0x0001B300, true, true, ""},
        {0x00030612, false, false, ""},
        {0x00019300 | 0xFF, false, false, "MIPS core 0x93"},
    };
    for (const auto& c : cases) {
        const config core(c.prid, 0, 0xFFFFFFFF,
                          {c.mmu ? 0x80000080u : 0x80000000u, c.fpu ? 1u : 0u});
        EXPECT_EQ(core.cpu_name(), c.name) << std::hex << c.prid;
        EXPECT_FALSE(core.core_row_fourth_flag());
    }
}

TEST(MipsConfigTest, DisplayNamesOfCoresWithoutARowComeFromTheCompanyTemplate) {
    // A matching row wins over the template, as 0x00030512 shows beside 0x00030612. What the
    // template prints depends on the company: company 0 shows its number and company 1 does not,
    // though both share a company name, and company 3 adds the revision. An unlisted company gets
    // an empty company name but still a usable display name.
    const struct {
        std::uint32_t prid;
        const char* name;
        const char* company;
    } cases[] = {
        {0x00070512, "Toshiba(proc_id=0x05)", "Toshiba"},
        {0x00EE0512, "Unknown MIPS(company=0xee, proc_id=0x05)", ""},
        {0x00030612, "Au1xxx(proc_id=0x06, revision=0x12)", "AMD/Alchemy"},
        {0x00030512, "Au1210", "AMD/Alchemy"},
        {0x00000512, "MIPS(company=0x00, proc_id=0x05)", "Zelphine"},
        {0x00018212, "MIPS(proc_id=0x82)", "Zelphine"},
        {0x000D0A00, "Cavium(proc_id=0x0a)", "Cavium"},
        {0x00E10200, "JZ4780", "Ingenic"},
    };
    for (const auto& c : cases) {
        const config core(c.prid, 0, 0xFFFFFFFF, {0x80000000, 0});
        EXPECT_EQ(core.name(), c.name);
        EXPECT_EQ(core.company_name(), c.company);
    }
}

TEST(MipsConfigTest, NamedRowsHaveBreakpointsAndCacheRegisterCodes) {
    // No FPU, Config0 MT 1, DCR absent.
    const config core(0x0001A900, 0, 0xFFFFFFFF,
                      {0x80000080, 0x80000000 | (4u << 19) | (4u << 10)});
    EXPECT_EQ(core.cpu_name(), "Pendrel");
    EXPECT_EQ(core.name(), "Pendrel");
    EXPECT_TRUE(core.has_instruction_breakpoints());
    EXPECT_TRUE(core.has_data_breakpoints());
    EXPECT_TRUE(core.pc_sampling());
    EXPECT_TRUE(core.data_sampling());
    EXPECT_FALSE(core.has_cbt());
    EXPECT_FALSE(core.shared_cache_regs());
    EXPECT_EQ(core.l1_icache_geometry().tag_size, 1u);
    EXPECT_EQ(core.l1_icache_geometry().data_size, 2u);
    EXPECT_EQ(core.l1_dcache_geometry().tag_size, 1u);
    EXPECT_EQ(core.l1_dcache_geometry().data_size, 2u);
    // Config2 is not given, so there is no L2 cache and its tag register has code 0.
    EXPECT_EQ(core.cache_register_code(targets::mips::l2_cache_tag), 0u);
}

TEST(MipsConfigTest, CacheGeometryFollowsTheConfigFields) {
    // Config1 IS 7, IL 4, IA 3 (the instruction cache); DS 1, DL 3, DA 1 (the data cache).
    const std::uint32_t config1 =
        (7u << 22) | (4u << 19) | (3u << 16) | (1u << 13) | (3u << 10) | (1u << 7);
    // Config2 SS 7, SL 4, SA 7 (L2); TS 2, TL 0 (no L3).
    const std::uint32_t config2 = (2u << 24) | (7u << 8) | (4u << 4) | 7u;
    const config core(0x00019300, 0, 0xFFFFFFFF, {0x80000000, 0x80000000 | config1, config2});
    const struct {
        targets::mips::cache_geometry geometry;
        bool present;
        std::uint32_t line_size;
        std::uint32_t ways;
        std::uint32_t sets;
    } cases[] = {
        {core.l1_icache_geometry(), true, 32, 4, 32},
        {core.l1_dcache_geometry(), true, 16, 2, 128},
        {core.l2_cache_geometry(), true, 32, 8, 8192},
        {core.l3_cache_geometry(), false, 0, 1, 256},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.geometry.present, c.present);
        EXPECT_EQ(c.geometry.line_size, c.line_size);
        EXPECT_EQ(c.geometry.associativity, c.ways);
        EXPECT_EQ(c.geometry.sets_per_way, c.sets);
        EXPECT_EQ(c.geometry.tag_size, 1u); // codes unknown
        EXPECT_EQ(c.geometry.data_size, 1u);
    }
    // Level 2 and 3 fields of 7 mean 8192 sets; only the L1 fields reuse 7 for 32.
    EXPECT_EQ(core.l2_cache_geometry().sets_per_way, 8192u);
}

TEST(MipsConfigTest, InstructionSetReleasesAndDspRevisions) {
    // Config0 AR in bits 10-12; Config3 MMAR in bits 18-20, ISA in 14-15, DSP2P bit 11.
    const struct {
        std::uint32_t config0;
        bool has_config3;
        std::uint32_t config3;
        bool r6;
        bool nanomips;
        bool dsp2;
        bool dsp3;
    } cases[] = {
        {0x80000400, true, 0x00000800, false, false, true, false}, // release 2, DSP rev 2
        {0x80000800, true, 0x00000800, true, false, false, true},  // release 6
        {0x80000800, true, 0x00084800, true, false, false, true},  // release 6, MMAR 2
        {0x80000800, true, 0x000C4800, false, true, false, true},  // nanoMIPS
        {0x80000800, true, 0x000C0800, false, false, true, false}, // MMAR 3 without ISA 1
        {0x80000800, false, 0, true, false, false, false},         // Config3 absent
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> configs{c.config0, 0x80000000, 0x80000000};
        if (c.has_config3) {
            configs.push_back(c.config3);
        } else {
            // Clears the more bit in Config2, so that the words themselves agree with Config3
            // being left out.
            configs[2] = 0;
        }
        const config core(0x00019300, 0, 0xFFFFFFFF, configs);
        EXPECT_EQ(core.has_r6_instruction_set(), c.r6) << std::hex << c.config3;
        EXPECT_EQ(core.is_nanomips(), c.nanomips) << std::hex << c.config3;
        EXPECT_EQ(core.has_dsp2(), c.dsp2) << std::hex << c.config3;
        EXPECT_EQ(core.has_dsp3(), c.dsp3) << std::hex << c.config3;
    }
}

TEST(MipsConfigTest, AbsentDebugWordsAnswerFalse) {
    // Both 0 and all ones count as absent. The second value is the harder case: it has the CBT,
    // sampling and breakpoint bits set, so the presence check has to come before any bit test.
    for (std::uint32_t absent : {0u, 0xFFFFFFFFu}) {
        config core(0x00019300, 0, absent, {0x80000000, 0});
        core.ibs = 0xFFFFFFFF;
        core.dbs = absent;
        core.cbtc = absent;
        EXPECT_FALSE(core.has_cbt());
        EXPECT_FALSE(core.pc_sampling());
        EXPECT_FALSE(core.data_sampling());
        EXPECT_FALSE(core.has_instruction_breakpoints());
        EXPECT_FALSE(core.has_data_breakpoints());
        EXPECT_FALSE(core.has_breakpoint_info());
        EXPECT_FALSE(core.bp_supports_lvc());
        EXPECT_FALSE(core.bp_supports_svc());
        EXPECT_FALSE(core.inst_bp_supports_asid());
        EXPECT_EQ(core.num_inst_bkpts(), 0u);
        // SoCs of kind 8 sample without saying so.
        core.soc_kind = 8;
        // The kind of SoC is enough for both sampling answers even without a DCR, but it does not
        // extend to complex breaks.
        EXPECT_TRUE(core.pc_sampling());
        EXPECT_TRUE(core.data_sampling());
        EXPECT_FALSE(core.has_cbt());
    }
}

TEST(MipsConfigTest, DebugWordsDescribeBreakpointsAndComplexBreaks) {
    // DCR: InstBrk (16), DataBrk (17), CBT (10), PC sampling (9). IBS: ASID support, 6
    // breakpoints. DBS: ASID support, no load or store value compares, 4 breakpoints, shared.
    // CBTC: pass counters, tuples and the stopwatch.
    config core(0x00019300, 0, 0x00030600, {0x80000000, 0});
    // Bits 24-27 hold the number of breakpoints, 6 here and 4 in dbs, and bit 30 is ASID support.
    // Bit 15 marks shared breakpoints and is set in dbs only.
    core.ibs = 0x46000000;
    core.dbs = 0x74008000;
    core.cbtc = 0x00000013;
    EXPECT_TRUE(core.has_breakpoint_info());
    EXPECT_EQ(core.num_inst_bkpts(), 6u);
    EXPECT_EQ(core.num_data_bkpts(), 4u);
    EXPECT_TRUE(core.inst_bp_supports_asid());
    EXPECT_TRUE(core.data_bp_supports_asid());
    // The two value compare bits in dbs are negative: being set, they say that the compare is
    // missing.
    EXPECT_FALSE(core.bp_supports_lvc());
    EXPECT_FALSE(core.bp_supports_svc());
    EXPECT_FALSE(core.inst_bp_shared());
    EXPECT_TRUE(core.data_bp_shared());
    EXPECT_TRUE(core.has_cbt());
    EXPECT_TRUE(core.cbt_has_pass_count());
    EXPECT_TRUE(core.cbt_has_tuples());
    EXPECT_FALSE(core.cbt_has_qualified());
    EXPECT_FALSE(core.cbt_has_primed());
    EXPECT_TRUE(core.cbt_has_stopwatch_timer());
    EXPECT_TRUE(core.pc_sampling());
    EXPECT_FALSE(core.data_sampling());
    // Without DataBrk in DCR the data breakpoints are not counted.
    config no_data(0x00019300, 0, 0x00010000, {0x80000000, 0});
    no_data.dbs = 0x74008000;
    EXPECT_EQ(no_data.num_data_bkpts(), 0u);
}

TEST(MipsConfigTest, ValidityNeedsRealConfig0AndConfig1) {
    // A Config1 of 0 is accepted, although a zero debug word counts as absent; for the Config
    // words only a missing word or all ones makes the core invalid.
    const struct {
        std::vector<std::uint32_t> configs;
        bool valid;
    } cases[] = {
        {{0x80000000, 0}, true},
        {{0x80000000}, false},
        {{}, false},
        {{0xFFFFFFFF, 0x80000000}, false},
        {{0x80000000, 0xFFFFFFFF}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config(0x00019300, 0, 0, c.configs).is_valid(), c.valid) << c.configs.size();
    }
    // Without Config0 the core counts as MIPS32.
    EXPECT_TRUE(config(0x00019300, 0, 0, {}).is_mips32());
    EXPECT_EQ(config(0x00019300, 0, 0, {}).address_width(), 32u);
}

TEST(MipsConfigTest, ReadConfigurationRefinesFromTheLiveTarget) {
    register_file target;
    place_mips64(target);
    target.place(cp0(29, 1), 0); // IDataHi
    target.place(cp0(29, 3), 0); // DDataHi
    target.place(cp0(29, 5), 0); // L23DataHi
    auto core = targets::mips::make_config(target);
    EXPECT_EQ(core->architecture(), targets::architecture::mips64);
    EXPECT_EQ(core->address_width(), 64u);
    EXPECT_FALSE(core->is_big_endian());
    // make_config leaves counters, guest ids and shadow sets at their defaults; they are only
    // found by read_configuration. The single shadow set is the normal register set.
    EXPECT_FALSE(core->perf_counters_known());
    EXPECT_EQ(core->num_guest(), 0);
    EXPECT_EQ(core->shadow_sets(), 1u);
    // Cache register codes were filled when the description was made.
    EXPECT_EQ(core->l1_icache_geometry().tag_size, 1u);
    EXPECT_EQ(core->l1_icache_geometry().data_size, 2u);
    EXPECT_EQ(core->l2_cache_geometry().data_size, 2u);
    EXPECT_EQ(core->cache_register_code(targets::mips::l3_cache_tag), 0u);

    // Differs from the word placed first, so the new value shows that Status was really reread.
    // Bit 29 stays set, which keeps FIR among the expected reads.
    target.place(status, 0x20000000);
    // The logs still hold the transfers of make_config, which would otherwise mix with those
    // compared below.
    target.reads.clear();
    target.asked.clear();
    core->read_configuration(target);
    EXPECT_EQ(core->status(), 0x20000000u);
    // SRSCtl gives the highest set number in bits 26-29. It is 3, so there are 4 sets, counting
    // set 0.
    EXPECT_EQ(core->shadow_sets(), 4u);
    EXPECT_TRUE(core->has_shadow_registers());
    EXPECT_TRUE(core->perf_counters_known());
    EXPECT_EQ(core->num_perf_counters(), 4);
    // The probe reads GuestCtl1, writes 0xFF, reads back and restores the old value. Only six bits
    // can be written, so 0x3F returns and 0x3F + 1 = 64 ids are counted. That is why the register
    // appears twice in the reads and twice in the writes.
    EXPECT_EQ(core->num_guest(), 64);
    EXPECT_EQ(target.value(guestctl1), 5u);
    EXPECT_TRUE(target.asked.empty()); // every code was known already
    const std::vector<std::vector<std::uint32_t>> expected{
        {status},    {fir},       {srsctl},   {cp0(25, 0), cp0(25, 2), cp0(25, 4)},
        {guestctl0}, {guestctl1}, {guestctl1}};
    EXPECT_EQ(target.reads, expected);
    ASSERT_EQ(target.writes.size(), 2u);
    EXPECT_EQ(target.writes[0].values[0].to_uint64(), 0xFFu);
    // The register is written as a 32-bit value even though this core is a 64-bit one.
    EXPECT_TRUE(target.writes[0].values[0].is_uint32());
    EXPECT_EQ(target.writes[1].values[0].to_uint64(), 5u);

    // A second run rereads Status, FIR and SRSCtl but counts the counters only once.
    target.reads.clear();
    // A repeated count would now end at 1, so the 4 below shows that the first result is kept.
    target.place(cp0(25, 0), 0);
    core->read_configuration(target);
    EXPECT_EQ(core->num_perf_counters(), 4);
    for (const auto& read : target.reads) {
        EXPECT_NE(read.front(), cp0(25, 0));
    }
}

TEST(MipsConfigTest, PerformanceCountersFollowTheMoreBit) {
    // Counting stops at the first control register without bit 31, whatever the later ones hold.
    // In the third row the first says more and the second does not, which gives 2. The last row
    // has Config1 bit 4 clear: the count is 0, but it is a known 0.
    const struct {
        std::uint32_t config1;
        std::uint32_t ctl0, ctl1, ctl2;
        std::int32_t count;
    } cases[] = {
        {0x80000010, 0x80000000, 0x80000000, 0x80000000, 4},
        {0x80000010, 0x80000000, 0x80000000, 0x00000000, 3},
        {0x80000010, 0x80000000, 0x00000000, 0x80000000, 2},
        {0x80000010, 0x00000000, 0x80000000, 0x80000000, 1},
        {0x80000000, 0x80000000, 0x80000000, 0x80000000, 0},
    };
    for (const auto& c : cases) {
        register_file target;
        place_identification(target, 0x00019300, 0, {0x80000000, c.config1, 0});
        target.place(srsctl, 0);
        target.place(cp0(25, 0), c.ctl0);
        target.place(cp0(25, 2), c.ctl1);
        target.place(cp0(25, 4), c.ctl2);
        auto core = targets::mips::make_config(target);
        core->read_configuration(target);
        EXPECT_TRUE(core->perf_counters_known());
        EXPECT_EQ(core->num_perf_counters(), c.count);
    }
}

TEST(MipsConfigTest, GuestIdsAreCountedOnlyWhenGuestCtl1Exists) {
    register_file target;
    // Config3 bit 23 announces virtualization, so GuestCtl0 is read; its bit 22 then decides
    // whether GuestCtl1 may be touched.
    place_identification(target, 0x00019300, 0, {0x80000000, 0x80000000, 0x80000000, 0x00800000});
    target.place(srsctl, 0);
    target.place(guestctl0, 0); // no GuestCtl1
    auto core = targets::mips::make_config(target);
    core->read_configuration(target);
    EXPECT_EQ(core->num_guest(), 0);
    EXPECT_TRUE(target.writes.empty());
    // GuestCtl0 is the final transfer, which shows that the probe stops there without reading
    // GuestCtl1.
    EXPECT_EQ(target.reads.back(), std::vector<std::uint32_t>{guestctl0});
}

TEST(MipsConfigTest, FailedGuestProbeGivesGuestCtl1ItsValueBack) {
    register_file target;
    place_mips64(target);
    // The first read must succeed, because it supplies the value to restore. By the time the
    // second one fails the register has already been overwritten, so the error path has to write 5
    // back before the exception leaves.
    target.fail_reads_of(guestctl1, 2); // the read-back after setting the id bits
    auto core = targets::mips::make_config(target);
    EXPECT_THROW(core->read_configuration(target), std::runtime_error);
    EXPECT_EQ(target.value(guestctl1), 5u);
    // The count is stored only after a complete probe, so a failure leaves the default of 0.
    EXPECT_EQ(core->num_guest(), 0);
    // What the earlier steps found stays.
    EXPECT_EQ(core->shadow_sets(), 4u);
    EXPECT_EQ(core->num_perf_counters(), 4);
}

TEST(MipsConfigTest, AccessorFailuresPassOutUnchanged) {
    {
        register_file target;
        place_identification(target, 0x00019300, 0, {0x80000000, 0});
        // Config3 belongs to the first transfer, so the failure comes before any word is available
        // to decode.
        target.fail_reads_of(config_reg(3));
        try {
            targets::mips::make_config(target);
            // Reached only if no exception was thrown, which would otherwise let the test pass
            // without checking the message.
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot read register 184");
        }
    }
    {
        // Refinement keeps Status when SRSCtl cannot be read.
        register_file target;
        place_mips32(target);
        auto core = targets::mips::make_config(target);
        // Bit 29 is clear, so FIR is not read and SRSCtl is the next access after Status. The new
        // Status is stored at once, while the counters come later and stay unknown.
        target.place(status, 0x00400000);
        target.fail_reads_of(srsctl);
        EXPECT_THROW(core->read_configuration(target), std::runtime_error);
        EXPECT_EQ(core->status(), 0x00400000u);
        EXPECT_FALSE(core->perf_counters_known());
    }
}

TEST(MipsConfigTest, ConfigurationRecordDescribesTheCore) {
    // In the record, words 4 to 11 hold Config0 to Config7. Words that a test does not set keep
    // the record's own defaults.
    targets::core_config_record record;
    record.words[targets::core_config_record::dcr] = 0x00030600;
    record.words[targets::core_config_record::prid] = 0x0001A900;
    // Config0 to Config3, Config3 last; Config4 to Config7 not read.
    record.words[4] = 0x80000080;
    record.words[5] = 0x80000000;
    record.words[6] = 0x80000000;
    record.words[7] = 0x00000004; // MT
    // Bits 0-7 are 1, giving 2 thread contexts. Bits 10-13 are also 1 and would give 2 virtual
    // processors, so the explicit count of 3 in the next line differs on purpose to show which
    // source is used.
    record.words[targets::core_config_record::mvpconf0] = 0x00000401;
    record.words[targets::core_config_record::vpe_count] = 3;
    record.words[targets::core_config_record::ibs] = 0x46000000;
    record.words[targets::core_config_record::dbs] = 0x74008000;
    record.words[targets::core_config_record::cbtc] = 0x13;
    record.words[targets::core_config_record::trace_word_length] = 64;
    targets::soc_record soc;
    soc.words[targets::soc_record::kind] = 5;
    soc.words[targets::soc_record::num_cores] = 4;

    auto core = targets::mips::make_config(record, soc, false);
    EXPECT_EQ(core->cpu_name(), "Pendrel");
    EXPECT_EQ(core->dcr(), 0x00030600u);
    EXPECT_EQ(core->status(), 0u);
    EXPECT_EQ(core->fir(), 0u);
    EXPECT_EQ(core->config_registers().size(), 4u);
    EXPECT_TRUE(core->has_cm()); // recognised by its PRId
    EXPECT_EQ(core->ibs, 0x46000000u);
    EXPECT_EQ(core->dbs, 0x74008000u);
    EXPECT_EQ(core->cbtc, 0x13u);
    EXPECT_EQ(core->soc_kind, 5);
    EXPECT_EQ(core->num_cores, 4);
    EXPECT_EQ(core->mvpconf0(), 0x401u);
    EXPECT_EQ(core->num_tc(), 2u);
    EXPECT_EQ(core->num_vpe(), 3u); // the explicit count wins
    EXPECT_EQ(core->trace_word_length(), 64);

    // Without MT the MVPConf0 word is not taken; an unread VP count is absent.
    record.words[7] = 0;
    record.words[targets::core_config_record::vpe_count] = 0xFFFFFFFF;
    record.words[targets::core_config_record::prid] = 0x00019300;
    auto plain = targets::mips::make_config(record, soc, false);
    EXPECT_EQ(plain->mvpconf0(), 0u);
    EXPECT_EQ(plain->num_vpe(), 1u);
    EXPECT_FALSE(plain->has_cm());
    // The last argument turns has_cm on for a core whose id does not do so by itself.
    EXPECT_TRUE(targets::mips::make_config(record, soc, true)->has_cm());
}

TEST(MipsConfigTest, RecordConfigWordsRunUpToEightAndConfig7ComesFromItsWord) {
    targets::core_config_record record;
    record.words[targets::core_config_record::prid] = 0x0001A000;
    // All eight Config words chain; Config1 has MIPS16e, Config5 bit 14.
    for (std::size_t i = 4; i <= 11; ++i) {
        record.words[i] = 0x80000000;
    }
    record.words[5] = 0x80000004;
    record.words[9] = 0x80004000;
    record.words[11] = 0x80C00000;
    auto core = targets::mips::make_config(record, targets::soc_record(), false);
    EXPECT_EQ(core->config_registers().size(), 8u);
    EXPECT_TRUE(core->config7_bit22());

    // Chain ending at Config5: Config7 is added from word 11 because the core has one.
    record.words[9] = 0x00004000;
    core = targets::mips::make_config(record, targets::soc_record(), false);
    // Config0 to Config5 are six words and Config7 makes seven. The set has a hole at Config6, so
    // the size must not be taken as the highest Config number plus one.
    EXPECT_EQ(core->config_registers().size(), 7u);
    EXPECT_FALSE(core->has_config_register(6));
    EXPECT_EQ(core->config_register(7), 0x80C00000u);
}

TEST(MipsConfigTest, CloneIsAnIndependentCopy) {
    register_file target;
    place_mips64(target);
    auto core = targets::mips::make_config(target);
    core->set_breakpoint_features(3, 1);
    core->ibs = 0x42000000;
    auto copy = core->clone();
    // clone returns a more general type. Casting to a reference throws if the copy is not a MIPS
    // config, so no null check is needed.
    auto& mips_copy = dynamic_cast<config&>(*copy);
    EXPECT_EQ(mips_copy.config_registers(), core->config_registers());
    EXPECT_EQ(mips_copy.ibs, 0x42000000u);
    EXPECT_EQ(mips_copy.breakpoint_range_support(), 3u);
    EXPECT_EQ(copy->properties(), core->properties());
    // Refining only the copy shows that the two share no state: its counters become known and the
    // original's do not.
    mips_copy.read_configuration(target);
    EXPECT_TRUE(mips_copy.perf_counters_known());
    EXPECT_FALSE(core->perf_counters_known());
}

TEST(MipsConfigTest, ListedProcessorIds) {
    for (std::uint32_t id :
         {0x95u, 0x97u, 0x99u, 0x9Au, 0xA0u, 0xA1u, 0xA2u, 0xA3u, 0xA4u, 0xA7u, 0xA8u, 0xABu}) {
        EXPECT_TRUE(targets::mips::listed_processor_id(id, 0)) << id;
        EXPECT_TRUE(targets::mips::listed_processor_id(id, 1)) << id;
        EXPECT_FALSE(targets::mips::listed_processor_id(id, 2)) << id;
    }
    for (std::uint32_t id : {0x93u, 0x96u, 0xA9u, 0xB0u, 0u}) {
        EXPECT_FALSE(targets::mips::listed_processor_id(id, 0)) << id;
    }
}

TEST(MipsConfigTest, PresenceOfWords) {
    // The two absent values are 0 and all ones. Their direct neighbours, 1 and 0xFFFFFFFE, count
    // as real words, so the test has to be for equality and not for a range.
    EXPECT_FALSE(targets::is_present(0));
    EXPECT_FALSE(targets::is_present(0xFFFFFFFF));
    EXPECT_TRUE(targets::is_present(1));
    EXPECT_TRUE(targets::is_present(0xFFFFFFFE));
}

} // namespace
