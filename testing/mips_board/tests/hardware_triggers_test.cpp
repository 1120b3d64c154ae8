#include "testing/mips_board/hardware_triggers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace xq_testing {
namespace {

// The CPU the watch asks for the ASID, which none of these comparators uses.
class no_cpu_needed : public board_cpu {
public:
    unsigned register_bits() const noexcept override { return 32; }
    bool big_endian() const noexcept override { return true; }
    std::uint64_t pc() const override { return 0; }
    void set_pc(std::uint64_t) override {}
    board_outcome run(std::uint64_t = 0) override { return {}; }
    board_outcome run_slice(std::uint64_t) override { return {}; }
    void request_stop() noexcept override {}
    board_outcome step_instruction() override { return {}; }
    board_outcome settle() override { return {}; }
    board_debug_step step_debug(std::uint64_t, std::uint32_t, board_debug_handler&) override {
        return {};
    }
    void reset_debug_flow() noexcept override {}
    bool fetch_debug_code(std::uint64_t, std::uint32_t&, int&) override { return false; }
    void reset_core() override {}
    std::uint32_t asid() override {
        ADD_FAILURE() << "the ASID was read for a comparator without ASIDuse";
        return 0;
    }
};

TEST(HardwareTriggers, RegistersKeepWhatTheirFieldsHold) {
    struct register_case {
        const char* what;
        std::uint32_t offset;
        std::uint32_t written;
        std::uint32_t read;
    };
    const register_case cases[] = {
        {"IBA3", 0x1400, 0x80001235, 0x80001235},
        {"IBM0", 0x1108, 0xFFFFFFFF, 0xFFFFFFFF},
        {"IBASID1", 0x1210, 0x00000A07, 0x00000A07},
        // BE, TE, the thread qualifier, TC use and value, ASIDuse.
        {"IBC2", 0x1318, 0xFFFFFFFF, 0xFFC0000D},
        {"IBC of a comparator the core lacks", 0x1518, 0xFFFFFFFF, 0},
        {"no value register on an instruction comparator", 0x1120, 0x1234, 0},
        {"complex control of an instruction comparator", 0x1128, 0x1234, 0},
        {"DBA1", 0x2200, 0x80004002, 0x80004002},
        {"DBV0", 0x2120, 0xCAFEF00D, 0xCAFEF00D},
        // The instruction comparator's bits plus IVM, BLM, NoLB, NoSB and BAI.
        {"DBC0", 0x2118, 0xFFFFFFFF, 0xFFC3F0FF},
        {"DBA of a comparator the core lacks", 0x2300, 0x80000000, 0},
        {"pass counter of a data comparator", 0x2130, 0x5, 0},
        {"IBS: counts and ASIDsup are read only", 0x1000, 0xFFFFFFFF, 0x44000000},
        {"DBS", 0x2000, 0, 0x42000000},
    };
    for (const register_case& c : cases) {
        SCOPED_TRACE(c.what);
        hardware_triggers triggers(4, 2, true);
        triggers.write(c.offset, c.written);
        EXPECT_EQ(triggers.read(c.offset), c.read);
    }
}

TEST(HardwareTriggers, CountsAreCutToFifteenAndNoneReadZero) {
    const hardware_triggers many(20, 16, false);
    EXPECT_EQ(many.read(0x1000), 0x4F000000u);
    EXPECT_EQ(many.read(0x2000), 0x4F000000u);
    const hardware_triggers none(0, 0, false);
    EXPECT_EQ(none.read(0x1000), 0u);
    EXPECT_EQ(none.read(0x2000), 0u);
    EXPECT_FALSE(hardware_triggers::claims(0x0000));
    EXPECT_TRUE(hardware_triggers::claims(0x1000));
    EXPECT_TRUE(hardware_triggers::claims(0x2FFF));
    EXPECT_FALSE(hardware_triggers::claims(0x3000));
}

TEST(HardwareTriggers, BreakStatusBitsClearOnlyByWritingZero) {
    no_cpu_needed cpu;
    hardware_triggers triggers(4, 2, true);
    for (unsigned n : {0u, 3u}) {
        triggers.write(0x1100 + 0x100 * n, 0x80000100);
        triggers.write(0x1118 + 0x100 * n, trigger_control::te);
    }
    EXPECT_FALSE(triggers.breaks_before(0xFFFFFFFF80000100u, std::nullopt, cpu));
    EXPECT_EQ(triggers.read(0x1000), 0x44000009u);
    // Writing 1 keeps a bit, writing 0 clears it.
    triggers.write(0x1000, 0x8);
    EXPECT_EQ(triggers.read(0x1000), 0x44000008u);
    triggers.write(0x1000, 0);
    EXPECT_EQ(triggers.read(0x1000), 0x44000000u);
}

TEST(HardwareTriggers, OnlyEnabledComparatorsArmTheWatch) {
    no_cpu_needed cpu;
    hardware_triggers triggers(4, 2, false);
    // Address 0 with a full mask would match every instruction, but nothing is enabled.
    triggers.write(0x1108, 0xFFFFFFFF);
    EXPECT_FALSE(triggers.armed());
    EXPECT_FALSE(triggers.breaks_before(0xFFFFFFFF80000100u, std::nullopt, cpu));
    EXPECT_EQ(triggers.read(0x1000), 0x44000000u);
    triggers.write(0x2218, trigger_control::be);
    EXPECT_TRUE(triggers.armed());
    triggers.reset();
    EXPECT_FALSE(triggers.armed());
}

} // namespace
} // namespace xq_testing
