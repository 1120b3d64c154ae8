// The DBU's register ring bus, driven by the probe's DBU register layer with the scan sequences
// of the probe's RRB access, in process and over the socket TAP.

#include "testing/mips_board/dbu_ring_bus.h"

#include "targets/abi.h"
#include "targets/mips_register_naming.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using namespace dbu_board;

// One run's parameters. Every DbuRingBus test is repeated for each pairing of front end and byte
// order listed in the instantiation below.
struct bus_case {
    front_end front;
    cpu_byte_order order;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a parameter through it,
// so a failure names its run, such as "socket, little endian", instead of dumping raw bytes.
void PrintTo(const bus_case& c, std::ostream* out) {
    *out << (c.front == front_end::in_process ? "in process" : "socket") << ", "
         << (c.order == cpu_byte_order::big ? "big" : "little") << " endian";
}

// Works on its own copy of the configuration, so board's constructor can set the byte order inside
// its initializer list while the caller's object stays as it was. The case's order replaces
// whatever order the configuration held.
dbu_cluster_config cluster_of(dbu_cluster_config config, cpu_byte_order order) {
    config.byte_order = order;
    return config;
}

// The DBU behind a plain TAP, two cores of two VPs unless configured otherwise, and the probe's
// ring-bus sequences on its register layer.
struct board : tap_board {
    // The tap_board base is built first, so regs exists by the time the host is built on it.
    explicit board(const bus_case& c, const dbu_cluster_config& config = two_by_two())
        : tap_board(c.front, cluster_of(config, c.order)), host(std::make_unique<rrb_host>(*regs)) {
    }
    // Drops the host while the base's register layer, which it was built on, still exists.
    ~board() { host.reset(); }
    // The default shape. With VPs numbered VP + 4 x core, its four VPs are bits 0, 1, 4 and 5,
    // which is where the mask 0x33 in the tests comes from.
    static dbu_cluster_config two_by_two() {
        dbu_cluster_config config;
        config.cores = 2;
        config.vps = 2;
        // Halted VPs run their debug code at every capture; a few steps each are plenty.
        config.step_budget = 64;
        return config;
    }

    std::unique_ptr<rrb_host> host;
};

// Where the probe's register indices land, by the index ranges of its RRB mapping: the
// model's offsets must be the ones the probe computes from the register table.
TEST(DbuRingBusMap, RegisterIndicesLandOnTheModelsOffsets) {
    // One linear stretch of the mapping, both ends inclusive: offset = index * scale + bias. The
    // factors are signed 64-bit because each bias is negative. Index 1289 gives 1289 * 8 - 2120 =
    // 0x2000, while 1288, the last one of the stretch before it, gives 0x680.
    struct range {
        std::uint32_t first, last;
        unsigned destination;
        std::int64_t scale, bias;
    };
    // The stretches do not overlap, so the order of the search does not matter, but they leave
    // gaps, such as 1306 to 1436, whose indices count as failures. One destination may own several
    // stretches: GCR has two and CPC three.
    const range ranges[] = {{1080, 1288, rrb_destination::gcr, 8, -8640},
                            {1289, 1305, rrb_destination::gcr, 8, -2120},
                            {1437, 1445, rrb_destination::cpc, 8, -11496},
                            {1446, 1456, rrb_destination::cpc, 8, -3376},
                            {1457, 4549, rrb_destination::gic, 8, -11656},
                            {4679, 7697, rrb_destination::dbu_dmxseg_normal, 8, -61232},
                            {41474, 42516, rrb_destination::cpc, 8, -331792}};
    // Turns a register index into a ring-bus offset and hands the destination back through the
    // reference. An index outside the stretches records a non-fatal failure, returns 0 and leaves
    // the destination as the caller set it.
    const auto land = [&](std::uint32_t index, unsigned& destination) -> std::uint32_t {
        // The drseg registers are remapped into the debug-segment range, 8 bytes apart.
        if (index == 1065 || index == 1066) {
            // The two drseg registers have no entry in the range table, so they are settled before
            // the search: 1065 gives offset 0 and 1066 gives offset 8. The cases below use the
            // same destination 0 for them.
            destination = 0;
            return (index - 1065) * 8;
        }
        for (const range& r : ranges) {
            if (index >= r.first && index <= r.last) {
                destination = r.destination;
                return static_cast<std::uint32_t>(index * r.scale + r.bias);
            }
        }
        ADD_FAILURE() << "index " << index << " outside the ranges";
        return 0;
    };
    struct map_case {
        const char* name;
        unsigned destination;
        std::uint32_t offset;
    };
    // Pairs each register name with the place the model gives it. The name goes through the n64
    // register table to an index, so a renumbered table shows up here as well as a moved offset.
    const map_case cases[] = {
        {"gcr_config", rrb_destination::gcr, rrb_offset::gcr_config},
        {"gcr_rev", rrb_destination::gcr, rrb_offset::gcr_rev},
        {"gcr_sys_config", rrb_destination::gcr, rrb_offset::gcr_sys_config},
        {"gcr_cl_config", rrb_destination::gcr, rrb_offset::gcr_cl_config},
        {"gcr_cl_id", rrb_destination::gcr, rrb_offset::gcr_cl_id},
        {"cpc_revision_reg", rrb_destination::cpc, rrb_offset::cpc_revision},
        {"cpc_rocc_ctl_reg", rrb_destination::cpc, rrb_offset::cpc_rocc_ctl},
        {"cpc_config", rrb_destination::cpc, rrb_offset::cpc_config},
        {"cpc_sys_config", rrb_destination::cpc, rrb_offset::cpc_sys_config},
        {"cpc_cl_cmd_reg", rrb_destination::cpc, rrb_offset::cpc_cl_cmd},
        {"cpc_cl_stat_conf_reg", rrb_destination::cpc, rrb_offset::cpc_cl_stat_conf},
        {"cpc_cl_vp_stop_reg", rrb_destination::cpc, rrb_offset::cpc_cl_vp_stop},
        {"cpc_cl_vp_run_reg", rrb_destination::cpc, rrb_offset::cpc_cl_vp_run},
        {"cpc_cl_vp_running_reg", rrb_destination::cpc, rrb_offset::cpc_cl_vp_running},
        {"gic_sh_config", rrb_destination::gic, rrb_offset::gic_sh_config},
        {"gic_revision", rrb_destination::gic, rrb_offset::gic_revision},
        {"gic_sh_dbg_config", rrb_destination::gic, rrb_offset::gic_sh_dbg_config},
        {"gic_sh_ejtag_brk", rrb_destination::gic, rrb_offset::gic_sh_ejtag_brk},
        {"gic_teamid_lo", rrb_destination::gic, rrb_offset::gic_sh_teamid_lo},
        {"gic_teamid_hi", rrb_destination::gic, rrb_offset::gic_sh_teamid_hi},
        {"gic_sh_teamid_ext", rrb_destination::gic, rrb_offset::gic_sh_teamid_ext},
        {"gic_sh_dint_part", rrb_destination::gic, rrb_offset::gic_sh_dint_part},
        {"gic_sh_debugm_status", rrb_destination::gic, rrb_offset::gic_sh_debugm_status},
        {"dbu_drseg_vccontrol1", 0, rrb_offset::drseg_vccontrol1},
        {"dbu_drseg_vccontrol2", 0, rrb_offset::drseg_vccontrol2},
        {"dbu_tf_control", rrb_destination::dbu_dmxseg_normal, rrb_offset::tf_control},
        {"dbu_tf_config", rrb_destination::dbu_dmxseg_normal, rrb_offset::tf_config},
        {"dbu_tf_writeptr", rrb_destination::dbu_dmxseg_normal, rrb_offset::tf_writeptr},
        {"dbu_tf_readptr", rrb_destination::dbu_dmxseg_normal, rrb_offset::tf_readptr},
        {"dbu_tf_data0", rrb_destination::dbu_dmxseg_normal, rrb_offset::tf_data},
    };
    for (const map_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set afresh for each case: if land finds no stretch, 99 stays in place and the
        // destination of an earlier case cannot pass for this one.
        unsigned destination = 99;
        const std::uint32_t offset =
            land(targets::mips::register_index(targets::abi::n64, c.name), destination);
        EXPECT_EQ(destination, c.destination);
        EXPECT_EQ(offset, c.offset);
    }
}

// Pins the packing of a slave address: VP from bit 0, core from bit 6, destination from bit 12.
// For CPC, core 5, VP 3 that is 0x21000 + 0x140 + 3 = 0x21143, and decoding must give the three
// parts back.
TEST(DbuRingBusMap, SlaveAddressFields) {
    const rrb_slave s{rrb_destination::cpc, 5, 3};
    EXPECT_EQ(s.encode(), (33u << 12) | (5u << 6) | 3u);
    const rrb_slave back = rrb_slave::decode(s.encode());
    EXPECT_EQ(back.destination, 33u);
    EXPECT_EQ(back.core, 5u);
    EXPECT_EQ(back.vp, 3u);
}

// Carries no state of its own. Each test builds its own board from GetParam(), so nothing written
// in one test reaches another.
class DbuRingBus : public ::testing::TestWithParam<bus_case> {};

TEST_P(DbuRingBus, ReadsEachEndpoint) {
    board b(GetParam());
    // The value both byte-order registers, GCR's and CPC's, must show: 1 for big endian, 0 for
    // little.
    const std::uint64_t big = GetParam().order == cpu_byte_order::big ? 1 : 0;
    // Equals 0x380200. The 7 from bit 19 up is the sequencer state that
    // PowersCoresAndRecordsResets extracts and expects of a core that is up.
    const std::uint64_t powered_up = (7ull << 19) | (2ull << 8);
    // With wide false only 32 bits are read, and adding 4 to the offset selects the upper half of
    // the 64-bit register.
    struct read_case {
        const char* what;
        rrb_slave slave;
        std::uint32_t offset;
        bool wide;
        std::uint64_t expected;
    };
    // Counts read as one less than the number: 1 for two cores, 1 for two VPs, and 3 from bit 16
    // up for four VPs in all. Both VPs of core 1 run from the start, hence 3. The CPC state
    // 0x380200 fits in 32 bits, so its low half equals the full value and its high half is 0.
    const read_case cases[] = {
        {"GCR core count", gcr(), rrb_offset::gcr_config, true, 1},
        {"GCR revision", gcr(), rrb_offset::gcr_rev, true, rrb_gcr_revision},
        {"GCR byte order", gcr(), rrb_offset::gcr_sys_config, true, big},
        {"GCR VPs of core 1", gcr(1), rrb_offset::gcr_cl_config, true, 1},
        {"GCR core id", gcr(1), rrb_offset::gcr_cl_id, true, 1},
        {"CPC revision", cpc(), rrb_offset::cpc_revision, true, 0x300},
        {"CPC byte order", cpc(), rrb_offset::cpc_sys_config, true, big},
        {"CPC no reset yet", cpc(), rrb_offset::cpc_rocc_ctl, true, 0},
        {"CPC core 1 powered", cpc(1), rrb_offset::cpc_cl_stat_conf, true, powered_up},
        {"CPC state, low half", cpc(1), rrb_offset::cpc_cl_stat_conf, false, powered_up},
        {"CPC state, high half", cpc(1), rrb_offset::cpc_cl_stat_conf + 4, false, 0},
        {"CPC VPs running", cpc(1), rrb_offset::cpc_cl_vp_running, true, 3},
        {"GIC VP count", gic(), rrb_offset::gic_sh_config, true, 3ull << 16},
        {"GIC revision", gic(), rrb_offset::gic_revision, true, rrb_gic_revision},
        {"GIC interrupt partition", gic(), rrb_offset::gic_sh_dint_part, true, 0x33},
        {"GIC none in debug mode", gic(), rrb_offset::gic_sh_debugm_status, true, 0},
        {"local throttle off", drseg(1, 1), rrb_offset::drseg_vccontrol1, true, 1},
        {"VC control 2 clear", drseg(1, 1), rrb_offset::drseg_vccontrol2, true, 0},
        {"unnamed offset", gic(), 0x7000, true, 0},
        {"DBU master", dbu_space(rrb_destination::dbu_master), 0x8, true, 0},
        {"trace funnel data", dbu_space(rrb_destination::dbu_dmxseg_normal), rrb_offset::tf_data,
         true, 0},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(b.host->value(c.slave, c.offset, c.wide), c.expected);
    }
    // None of the reads above may leave an error code behind, not even those of the unnamed GIC
    // offset and the DBU master, which answer with 0 instead of failing.
    EXPECT_EQ(b.host->rb_error(), 0u);
    // The window as the VPs reach it over the bus, low word first.
    b.cluster()->set_dmxseg_word(0x40, 0x89ABCDEFu);
    b.cluster()->set_dmxseg_word(0x44, 0x01234567u);
    // The word at the lower address is the low half in both byte orders, since these checks run
    // unchanged for big and little endian. A narrow read at 0x44 returns the upper word by itself,
    // not shifted.
    EXPECT_EQ(b.host->value(dbu_space(rrb_destination::dbu_dmxseg_debug), 0x40),
              0x0123456789ABCDEFull);
    EXPECT_EQ(b.host->value(dbu_space(rrb_destination::dbu_dmxseg_debug), 0x44, false),
              0x01234567u);
}

TEST_P(DbuRingBus, WritesEachEndpoint) {
    board b(GetParam());
    struct write_case {
        const char* what;
        rrb_slave slave;
        std::uint32_t offset;
        bool wide;
        std::uint64_t written;
        std::uint64_t read_back; // as a 64-bit read of the register
    };
    // The cases share one board and build on each other, so their order matters. The narrow write
    // of 0xCAFEF00D replaces only the upper half of the debug config and must keep 0x55667788 from
    // the case before; the team id and window cases pair up the same way. Some registers mask what
    // they take: 0x1C3 loses bit 8 and reads 0xC3, and a partition of 0xFF keeps only the four
    // existing VPs, 0x33.
    const write_case cases[] = {
        {"local throttle on", drseg(1, 0), rrb_offset::drseg_vccontrol1, true, 0, 0},
        {"VC control 2 flags", drseg(0, 1), rrb_offset::drseg_vccontrol2, true, 0x1C3, 0xC3},
        {"VC control 2, low half", drseg(0, 1), rrb_offset::drseg_vccontrol2, false, 0x07, 0x07},
        {"GIC debug config", gic(), rrb_offset::gic_sh_dbg_config, true, 0x1122334455667788ull,
         0x1122334455667788ull},
        {"GIC debug config, high half", gic(), rrb_offset::gic_sh_dbg_config + 4, false,
         0xCAFEF00Du, 0xCAFEF00D55667788ull},
        {"GIC team ids, low VPs", gic(), rrb_offset::gic_sh_teamid_lo, true, 0xFEDCBA9876543210ull,
         0xFEDCBA9876543210ull},
        {"GIC team ids, high VPs, low half", gic(), rrb_offset::gic_sh_teamid_hi, false,
         0x89ABCDEFu, 0x89ABCDEFu},
        {"GIC team ids, high VPs, high half", gic(), rrb_offset::gic_sh_teamid_hi + 4, false,
         0x01234567u, 0x0123456789ABCDEFull},
        {"GIC team id extension", gic(), rrb_offset::gic_sh_teamid_ext, true, 0x5A5A5A5A5A5A5A5Aull,
         0x5A5A5A5A5A5A5A5Aull},
        {"GIC partition, existing VPs only", gic(), rrb_offset::gic_sh_dint_part, true, 0xFF, 0x33},
        {"GIC partition narrowed", gic(), rrb_offset::gic_sh_dint_part, true, 0x12, 0x12},
        {"trace funnel control", dbu_space(rrb_destination::dbu_dmxseg_normal),
         rrb_offset::tf_control, true, 0xA5A5ull, 0xA5A5ull},
        {"trace funnel stcontrol", dbu_space(rrb_destination::dbu_dmxseg_normal),
         rrb_offset::tf_stcontrol, true, 0x5ull, 0x5ull},
        {"GCR is read only", gcr(), rrb_offset::gcr_config, true, 0xFF, 1},
        {"window double-word", dbu_space(rrb_destination::dbu_dmxseg_debug), 0x80, true,
         0xFEDCBA9876543210ull, 0xFEDCBA9876543210ull},
        {"window upper word", dbu_space(rrb_destination::dbu_dmxseg_debug), 0x84, false,
         0x0BADF00Du, 0x0BADF00D76543210ull},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        b.host->set(c.slave, c.offset, c.written, c.wide);
        // Rounds the offset down to its double-word, so after a narrow write the untouched half is
        // checked too: a write at 0x84 is read back at 0x80.
        EXPECT_EQ(b.host->value(c.slave, c.offset & ~7u), c.read_back);
    }
    // The state behind the registers.
    EXPECT_EQ(b.cluster()->vp(1, 0).local_throttle(), 0u);
    EXPECT_EQ(b.cluster()->vp(0, 1).vc_control2(), 0x07u);
    EXPECT_EQ(b.cluster()->vp(1, 1).local_throttle(), 1u);
    EXPECT_EQ(b.cluster()->ring_bus().dint_part(), 0x12u);
    // Team ids are four bits per VP, counted from the low end. TEAMID_LO 0xFEDCBA9876543210 gives
    // VP 0 team 0 and VP 15 team 0xF; TEAMID_HI 0x0123456789ABCDEF continues with 0xF for VP 16,
    // 0xE for VP 17 and 0 for VP 31. The registers hold ids even for VPs this cluster does not
    // have.
    EXPECT_EQ(b.cluster()->ring_bus().team_of(0), 0u);
    EXPECT_EQ(b.cluster()->ring_bus().team_of(15), 0xFu);
    EXPECT_EQ(b.cluster()->ring_bus().team_of(16), 0xFu);
    EXPECT_EQ(b.cluster()->ring_bus().team_of(17), 0xEu);
    EXPECT_EQ(b.cluster()->ring_bus().team_of(31), 0u);
    EXPECT_EQ(b.cluster()->dmxseg_word(0x80), 0x76543210u);
    EXPECT_EQ(b.cluster()->dmxseg_word(0x84), 0x0BADF00Du);
    EXPECT_EQ(b.host->rb_error(), 0u);
}

TEST_P(DbuRingBus, ReportsBusErrorsUntilTheRrbReset) {
    board b(GetParam());
    // One request that must fail, with the code it must leave. The cluster number is separate from
    // the slave address and is 0 for the board's own cluster.
    struct error_case {
        const char* what;
        rrb_slave slave;
        std::uint32_t cluster;
        std::uint32_t offset;
        bool write;
        std::uint32_t code;
    };
    const std::uint32_t beyond_window = 0x4000;
    // Two codes are told apart. An endpoint that is known but not built in, like the IOMMU or
    // memory, is unavailable. A reserved destination, an absent core, VP or cluster, or an offset
    // past the window is not found. Cores and VPs count from 0, so core 2 and VP 2 are the first
    // ones absent here.
    const error_case cases[] = {
        {"reserved destination", {40, 0, 0}, 0, 0, false, rrb_bus_error::destination_not_found},
        {"reserved destination, write",
         {40, 0, 0},
         0,
         0,
         true,
         rrb_bus_error::destination_not_found},
        {"IOMMU not built in",
         {rrb_destination::iommu0, 0, 0},
         0,
         0,
         false,
         rrb_bus_error::endpoint_unavailable},
        {"memory not built in, write",
         {rrb_destination::memory, 0, 0},
         0,
         0,
         true,
         rrb_bus_error::endpoint_unavailable},
        {"core beyond the cluster", drseg(2, 0), 0, 0, false, rrb_bus_error::destination_not_found},
        {"VP beyond the core", drseg(1, 2), 0, 8, true, rrb_bus_error::destination_not_found},
        {"another cluster", gcr(), 1, 0, false, rrb_bus_error::destination_not_found},
        {"core-local block of an absent core", cpc(4), 0, rrb_offset::cpc_cl_stat_conf, false,
         rrb_bus_error::destination_not_found},
        {"beyond the window", dbu_space(rrb_destination::dbu_dmxseg_debug), 0, beyond_window, false,
         rrb_bus_error::destination_not_found},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.what);
        rrb_host& h = *b.host;
        const rrb_host::outcome o = c.write ? h.write(c.slave, c.offset, 0x1234, true, c.cluster)
                                            : h.read(c.slave, c.offset, true, c.cluster);
        // A bus error is an answer: the transaction completes with the error flag set, unlike one
        // that never becomes valid and times out.
        EXPECT_FALSE(o.timed_out);
        EXPECT_TRUE(o.error);
        // Read once, so that the error code and the summary bit are checked in the same snapshot
        // of the control register.
        const std::uint32_t control = b.regs->read_control();
        EXPECT_EQ(rb_error_of(control), c.code);
        EXPECT_NE(control & dbu_control_bit::rb_bus_error, 0u);
        // The code stays through a good transaction and goes with the RRB reset.
        EXPECT_EQ(h.value(gcr(), rrb_offset::gcr_config), 1u);
        EXPECT_EQ(h.rb_error(), c.code);
        h.reset_rrb();
        // Both the code and the summary bit must be gone, otherwise the next case could pass on
        // this one's leftovers.
        EXPECT_EQ(b.regs->read_control() &
                      (dbu_control_bit::rb_error_mask | dbu_control_bit::rb_bus_error),
                  0u);
    }
}

TEST_P(DbuRingBus, FailsOnceOnRequest) {
    board b(GetParam());
    struct fault_case {
        const char* what;
        bool write;
        std::uint32_t code;
    };
    const fault_case cases[] = {{"read, parity", false, rrb_bus_error::parity},
                                {"write, unavailable", true, rrb_bus_error::endpoint_unavailable}};
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Arms a single failure with a code of the test's choosing. The request below is valid in
        // itself, so the error can come only from here.
        b.cluster()->ring_bus().fail_once(c.code);
        rrb_host& h = *b.host;
        // The same request is issued twice, first to meet the armed fault and then to show that
        // the fault is used up.
        const auto attempt = [&] {
            return c.write ? h.write(gic(), rrb_offset::gic_sh_dbg_config, 0x77)
                           : h.read(gic(), rrb_offset::gic_sh_dbg_config);
        };
        EXPECT_TRUE(attempt().error);
        EXPECT_EQ(h.rb_error(), c.code);
        // The probe resets the RRB and tries once more.
        h.reset_rrb();
        const rrb_host::outcome again = attempt();
        EXPECT_FALSE(again.error || again.timed_out);
        EXPECT_EQ(h.rb_error(), 0u);
    }
    // The write case comes last, so 0x77 here shows that its second attempt, the one reported as
    // good, took effect.
    EXPECT_EQ(b.host->value(gic(), rrb_offset::gic_sh_dbg_config), 0x77u);
}

// Checks how the probe's polling loops behave when the bus delays its valid bit by a number of
// captures. The host records in polls how many scans each loop of its last access needed.
TEST_P(DbuRingBus, HoldsValidBack) {
    board b(GetParam());
    rrb_host& h = *b.host;
    struct hold_case {
        unsigned hold;
    };
    const hold_case cases[] = {{0}, {1}, {4}};
    for (const hold_case& c : cases) {
        SCOPED_TRACE(c.hold);
        // The delay stays in force for every following transaction until it is set again, so both
        // the write and the read-back below are held.
        b.cluster()->ring_bus().hold_valid(c.hold);
        const std::size_t before = b.cluster()->ring_bus().transactions();
        // The written value contains the hold count, so each round stores a different one (0x40,
        // 0x41, 0x44) and the read-back cannot be satisfied by the round before.
        h.set(drseg(0, 1), rrb_offset::drseg_vccontrol2, 0x40 + c.hold);
        // Address taken after the hold (the first capture precedes the request), data ready,
        // write done.
        EXPECT_EQ(h.polls, (std::vector<unsigned>{c.hold + 2, c.hold + 1, c.hold + 1}));
        EXPECT_EQ(h.value(drseg(0, 1), rrb_offset::drseg_vccontrol2), 0x40 + c.hold);
        EXPECT_EQ(h.polls, (std::vector<unsigned>{c.hold + 2, c.hold + 1}));
        // However often the loops shifted the request in, two transactions.
        EXPECT_EQ(b.cluster()->ring_bus().transactions() - before, 2u);
    }
    // Held beyond the probe's patience, the transaction is abandoned by the RRB reset.
    b.cluster()->ring_bus().hold_valid(h.limit + 5);
    EXPECT_TRUE(h.read(gcr(), rrb_offset::gcr_config).timed_out);
    // The hold must be lifted before the retry, or the read after the reset would time out as
    // well.
    b.cluster()->ring_bus().hold_valid(0);
    h.reset_rrb();
    EXPECT_EQ(h.value(gcr(), rrb_offset::gcr_config), 1u);
}

// Walks the VPs of core 0 through stop, start, break and throttle. The steps depend on each other:
// each expected mask follows from the state the previous step left.
TEST_P(DbuRingBus, StopsStartsAndHaltsVps) {
    board b(GetParam());
    rrb_host& h = *b.host;
    // VP 0 of core 0 throttles itself when it enters debug mode: lui t0,0xFF30 (the debug
    // segment) and sw zero,0(t0), then a branch to itself.
    const std::uint32_t program[] = {0x3C08FF30u, 0xAD000000u, 0x1000FFFFu, 0};
    // Loaded before any VP enters debug mode, because halted VPs execute debug code as soon as the
    // probe scans.
    for (std::uint32_t i = 0; i < 4; ++i) {
        b.cluster()->set_dmxseg_word(0x200 + 4 * i, program[i]);
    }
    // One bit per VP of the given core, unlike in_debug, whose mask covers the cluster with VP + 4
    // x core.
    const auto running = [&](unsigned core) {
        return h.value(cpc(core), rrb_offset::cpc_cl_vp_running);
    };
    const auto in_debug = [&] { return h.value(gic(), rrb_offset::gic_sh_debugm_status); };
    EXPECT_EQ(running(0), 3u);
    EXPECT_EQ(in_debug(), 0u);

    // A stopped VP ignores the break; started with halt-after-reset it comes up halted.
    h.set(cpc(0), rrb_offset::cpc_cl_vp_stop, 2);
    EXPECT_EQ(running(0), 1u);
    EXPECT_FALSE(b.cluster()->vp(0, 1).running());
    h.set(gic(), rrb_offset::gic_sh_ejtag_brk, 2);
    EXPECT_EQ(in_debug(), 0u);
    // The halt flag must be set before the VP is started, since it acts at the start. It is
    // cleared right after the run command, and the VP stays in debug mode all the same.
    h.set(drseg(0, 1), rrb_offset::drseg_vccontrol2, 3 | vccontrol2_halt_after_reset);
    h.set(cpc(0), rrb_offset::cpc_cl_vp_run, 2);
    h.set(drseg(0, 1), rrb_offset::drseg_vccontrol2, 3);
    // A VP halted in debug mode still counts as running; only the stop command clears its bit.
    EXPECT_EQ(running(0), 3u);
    EXPECT_EQ(in_debug(), 2u);
    EXPECT_TRUE(b.cluster()->vp(0, 1).in_debug_mode());

    // The break on a running VP; it runs its debug code and throttles itself, which the
    // probe sees through its debug segment and undoes there.
    h.set(gic(), rrb_offset::gic_sh_ejtag_brk, 1);
    EXPECT_EQ(in_debug(), 3u);
    EXPECT_EQ(h.value(drseg(0, 0), rrb_offset::drseg_vccontrol1), 0u);
    // The step count proves the throttle. The next register read scans the chain again, which
    // would give the VP more steps, yet the count must not move. After 1 is written to the
    // throttle register it must grow, with the VP still in debug mode.
    const std::uint64_t throttled = b.cluster()->vp(0, 0).debug_steps();
    EXPECT_EQ(in_debug(), 3u);
    EXPECT_EQ(b.cluster()->vp(0, 0).debug_steps(), throttled);
    h.set(drseg(0, 0), rrb_offset::drseg_vccontrol1, 1);
    EXPECT_EQ(in_debug(), 3u);
    EXPECT_GT(b.cluster()->vp(0, 0).debug_steps(), throttled);

    // Stopping a VP takes it out of debug mode.
    h.set(cpc(0), rrb_offset::cpc_cl_vp_stop, 1);
    EXPECT_EQ(running(0), 2u);
    EXPECT_EQ(in_debug(), 2u);
    EXPECT_EQ(h.rb_error(), 0u);
}

// Only VPs named in the partition may enter debug mode on the interrupt line: 0x30 halts both VPs
// of core 1, 0x33 halts all four, and 0x00 halts none although the line is pulsed.
TEST_P(DbuRingBus, TheDebugInterruptReachesThePartition) {
    board b(GetParam());
    rrb_host& h = *b.host;
    struct partition_case {
        std::uint64_t partition;
        std::uint64_t halted;
    };
    const partition_case cases[] = {{0x01, 0x01}, {0x30, 0x30}, {0x00, 0x00}, {0x33, 0x33}};
    for (const partition_case& c : cases) {
        SCOPED_TRACE(c.partition);
        h.set(gic(), rrb_offset::gic_sh_dint_part, c.partition);
        b.pulse(chain_line::debug_interrupt, true);
        EXPECT_EQ(h.value(gic(), rrb_offset::gic_sh_debugm_status), c.halted);
        // Stopped and started again, every VP runs outside debug mode.
        for (unsigned core = 0; core < 2; ++core) {
            h.set(cpc(core), rrb_offset::cpc_cl_vp_stop, 3);
            h.set(cpc(core), rrb_offset::cpc_cl_vp_run, 3);
        }
        EXPECT_EQ(h.value(gic(), rrb_offset::gic_sh_debugm_status), 0u);
    }
}

// With teams on, a break or the debug interrupt that reaches one member of a team takes the
// whole team into debug mode; VP n is bit n (VP + 4 x core) everywhere, team numbers four bits
// per VP in TEAMID_LO (VPs 0-15) and TEAMID_HI (16-23 here: six cores of four VPs).
TEST_P(DbuRingBus, ABreakTakesTheTeamAlong) {
    // Places a team number in the field of VP n within its own register: team(5, 1) is 1 << 20,
    // and team(20, 7) is 7 << 16. The register is not chosen here, so ids for VPs 16 and up must
    // be put into hi by the caller.
    const auto team = [](unsigned n, std::uint64_t id) { return id << (4 * (n % 16)); };
    struct team_case {
        const char* what;
        std::uint64_t dbg_config;
        std::uint64_t lo, hi;
        bool by_line;      // the external debug interrupt instead of a break
        std::uint64_t hit; // break bits, or the interrupt partition
        std::uint64_t halted;
    };
    // Bit 0 of the config switches teams on; 0xFFFFFFFE leaves them off. With two teams, a break
    // on VP 1 (team 2) takes VP 4 along, giving 0x12, while VPs 0 and 9 of team 1 run on. Team 0
    // has to mean no team, since every VP without an id reads as 0 and would otherwise be halted
    // together.
    const team_case cases[] = {
        {"teams off", 0, team(0, 1) | team(5, 1), 0, false, 1u << 0, 1u << 0},
        {"a team of two", 1, team(0, 1) | team(5, 1), 0, false, 1u << 0, (1u << 0) | (1u << 5)},
        {"the other member breaks", 1, team(0, 1) | team(5, 1), 0, false, 1u << 5,
         (1u << 0) | (1u << 5)},
        {"two teams, one breaks", 1, team(0, 1) | team(1, 2) | team(4, 2) | team(9, 1), 0, false,
         1u << 1, (1u << 1) | (1u << 4)},
        {"a team over both registers", 1, team(3, 7), team(20, 7) | team(23, 6), false, 1u << 20,
         (1u << 3) | (1u << 20)},
        {"team 0 is no team", 1, team(0, 0) | team(1, 0), 0, false, 1u << 0, 1u << 0},
        {"other config bits are not teams", 0xFFFFFFFEull, team(0, 1) | team(5, 1), 0, false,
         1u << 0, 1u << 0},
        {"the interrupt partition's member brings its team", 1, team(2, 4) | team(13, 4), 0, true,
         1u << 2, (1u << 2) | (1u << 13)},
        {"the interrupt without teams", 0, team(2, 4) | team(13, 4), 0, true, 1u << 2, 1u << 2},
    };
    // Six cores of four VPs reach VP number 23, which brings TEAMID_HI into use. The step budget
    // is lower than in the two-by-two board, as up to 24 VPs may run debug code.
    dbu_cluster_config six_by_four;
    six_by_four.cores = 6;
    six_by_four.vps = 4;
    six_by_four.step_budget = 16;
    for (const team_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new board for each case, so no VP is still halted and no team id is left from the case
        // before.
        board b(GetParam(), six_by_four);
        rrb_host& h = *b.host;
        h.set(gic(), rrb_offset::gic_sh_teamid_lo, c.lo);
        h.set(gic(), rrb_offset::gic_sh_teamid_hi, c.hi);
        // Ids and config are written before the break or the pulse, because the team is looked up
        // when the hit arrives.
        h.set(gic(), rrb_offset::gic_sh_dbg_config, c.dbg_config);
        if (c.by_line) {
            h.set(gic(), rrb_offset::gic_sh_dint_part, c.hit);
            b.pulse(chain_line::debug_interrupt, true);
        } else {
            h.set(gic(), rrb_offset::gic_sh_ejtag_brk, c.hit);
        }
        EXPECT_EQ(h.value(gic(), rrb_offset::gic_sh_debugm_status), c.halted);
    }
    // A stopped member stays stopped: the break reaches running VPs only.
    board b(GetParam(), six_by_four);
    rrb_host& h = *b.host;
    // VPs 0 and 1 share team 1, and mask 2 stops VP 1. The break on VP 0 would give 3 if it
    // reached the stopped member; the expected 1 shows it does not.
    h.set(gic(), rrb_offset::gic_sh_teamid_lo, team(0, 1) | team(1, 1));
    h.set(gic(), rrb_offset::gic_sh_dbg_config, 1);
    h.set(cpc(0), rrb_offset::cpc_cl_vp_stop, 2);
    h.set(gic(), rrb_offset::gic_sh_ejtag_brk, 1);
    EXPECT_EQ(h.value(gic(), rrb_offset::gic_sh_debugm_status), 1u);
    EXPECT_FALSE(b.cluster()->vp(0, 1).running());
}

TEST_P(DbuRingBus, PowersCoresAndRecordsResets) {
    board b(GetParam());
    rrb_host& h = *b.host;
    // Takes the four state bits from bit 19 up: 0x380200 >> 19 is 7, a powered core.
    const auto seq_state = [&](unsigned core) {
        return (h.value(cpc(core), rrb_offset::cpc_cl_stat_conf) >> 19) & 0xF;
    };
    struct power_case {
        const char* what;
        std::uint32_t command;
        std::uint64_t state;
        std::uint64_t running;
        std::uint64_t rocc;
        bool drseg_reachable;
    };
    // The commands go to core 1 in sequence on one board, each starting from the state the last
    // one left. Power up starts only the first VP, so running is 1 and not the 3 of a fresh board.
    // Only the reset command sets the core's bit in the reset record, and bit 1 for core 1 is the
    // value 2.
    const power_case cases[] = {
        {"clock off", rrb_cpc::command_clock_off, 3, 0, 0, false},
        {"power down", rrb_cpc::command_power_down, 0, 0, 0, false},
        {"power up: the first VP runs", rrb_cpc::command_power_up, 7, 1, 0, true},
        {"reset", rrb_cpc::command_reset, 7, 1, 2, true},
    };
    for (const power_case& c : cases) {
        SCOPED_TRACE(c.what);
        h.set(cpc(1), rrb_offset::cpc_cl_cmd, c.command);
        EXPECT_EQ(seq_state(1), c.state);
        EXPECT_EQ(h.value(cpc(1), rrb_offset::cpc_cl_cmd), c.command);
        EXPECT_EQ(h.value(cpc(1), rrb_offset::cpc_cl_vp_running), c.running);
        EXPECT_EQ(h.value(cpc(), rrb_offset::cpc_rocc_ctl), c.rocc);
        // The debug segment belongs to the core, so it answers only while the core is up. With the
        // clock off or the power down the request ends as endpoint unavailable.
        const rrb_host::outcome o = h.read(drseg(1, 0), rrb_offset::drseg_vccontrol2);
        EXPECT_EQ(o.error, !c.drseg_reachable);
        if (!c.drseg_reachable) {
            EXPECT_EQ(h.rb_error(), rrb_bus_error::endpoint_unavailable);
            // The error code outlives good transactions, so it is cleared here before the next
            // command is tried.
            h.reset_rrb();
        }
        // Core 0 carries on.
        EXPECT_EQ(seq_state(0), 7u);
    }
    // The probe acknowledges the reset; the hard reset line marks every core and the CPC.
    h.set(cpc(), rrb_offset::cpc_rocc_ctl, rrb_cpc::rocc_acknowledge_mask);
    EXPECT_EQ(h.value(cpc(), rrb_offset::cpc_rocc_ctl), 0u);
    b.hard_reset();
    h.reset_rrb();
    // Both cores, bits 0 and 1, and the CPC's own bit are expected together.
    EXPECT_EQ(h.value(cpc(), rrb_offset::cpc_rocc_ctl), rrb_cpc::rocc_cpc | 3u);
    h.set(cpc(), rrb_offset::cpc_rocc_ctl, rrb_cpc::rocc_acknowledge_mask);
    EXPECT_EQ(h.value(cpc(), rrb_offset::cpc_rocc_ctl), 0u);
}

// The power controller's reset of a core resets its VPs: out of debug mode to the reset
// vector, and the first one, which the reset starts, into debug mode from there when its
// halt-after-reset is set. The other core carries on in debug mode.
TEST_P(DbuRingBus, CoreResetResetsItsVps) {
    // Every VP starts from this PC. Afterwards a VP still holding it in DEPC was left alone, and
    // one showing the reset vector was reset.
    constexpr std::uint64_t program_pc = 0xFFFFFFFF80002340ull;
    const bool halts[] = {false, true};
    for (const bool halt : halts) {
        SCOPED_TRACE(halt ? "halt after reset" : "running on");
        board b(GetParam());
        rrb_host& h = *b.host;
        for (unsigned core = 0; core < 2; ++core) {
            for (unsigned vp = 0; vp < 2; ++vp) {
                // The PC is set before the debug interrupt, because entering debug mode saves it
                // in DEPC, which the last check reads for core 0.
                b.cluster()->vp(core, vp).cpu().set_pc(program_pc);
                b.cluster()->vp(core, vp).debug_interrupt();
                // Throttled, so that the debug code does not move the PC meanwhile.
                b.cluster()->vp(core, vp).set_local_throttle(0);
            }
        }
        // Only VP 0 of core 1 gets the halt flag, written while it sits in debug mode, so the flag
        // has to survive the reset that follows.
        h.set(drseg(1, 0), rrb_offset::drseg_vccontrol2,
              3 | (halt ? vccontrol2_halt_after_reset : 0));
        h.set(cpc(1), rrb_offset::cpc_cl_cmd, rrb_cpc::command_reset);
        EXPECT_EQ(h.value(cpc(1), rrb_offset::cpc_cl_vp_running), 1u);
        // The two VPs of core 0 stay halted and give 0x03. VP 0 of core 1 is bit 4, so halting
        // after the reset adds 0x10 and makes 0x13.
        EXPECT_EQ(h.value(gic(), rrb_offset::gic_sh_debugm_status), halt ? 0x13u : 0x03u);
        EXPECT_EQ(b.cluster()->vp(1, 0).in_debug_mode(), halt);
        // The reset also undoes the throttle of 0 that was set above.
        EXPECT_EQ(b.cluster()->vp(1, 0).local_throttle(), 1u);
        // A halted VP has its PC in the debug code, so the reset vector is found in DEPC. One that
        // did not halt shows it in the PC itself.
        if (halt) {
            EXPECT_EQ(b.cluster()->vp(1, 0).depc(), mips64::cpu::reset_vector);
        } else {
            EXPECT_EQ(b.cluster()->vp(1, 0).cpu().pc(), mips64::cpu::reset_vector);
        }
        // VP 1 was reset but not started: it has left debug mode and waits at the reset vector.
        EXPECT_FALSE(b.cluster()->vp(1, 1).in_debug_mode());
        EXPECT_EQ(b.cluster()->vp(1, 1).cpu().pc(), mips64::cpu::reset_vector);
        EXPECT_TRUE(b.cluster()->vp(0, 0).in_debug_mode());
        EXPECT_EQ(b.cluster()->vp(0, 0).depc(), program_pc);
    }
}

// All four combinations of front end and byte order.
INSTANTIATE_TEST_SUITE_P(FrontEnds, DbuRingBus,
                         ::testing::Values(bus_case{front_end::in_process, cpu_byte_order::big},
                                           bus_case{front_end::in_process, cpu_byte_order::little},
                                           bus_case{front_end::socket, cpu_byte_order::little},
                                           bus_case{front_end::socket, cpu_byte_order::big}));

// The probe learns the byte order from the CPC when its revision is above 0x2FF, else from the
// GCR; the older CPC has no byte-order register.
TEST(DbuRingBusByteOrder, ComesFromTheCpcOrTheGcrByRevision) {
    struct order_case {
        std::uint32_t revision;
        cpu_byte_order order;
        std::uint64_t cpc_sys_config;
    };
    // The two revisions lie on either side of the threshold. At 0x2FF the CPC register reads 0
    // even on a big-endian board, so trusting it there would report little endian; the GCR has to
    // decide.
    const order_case cases[] = {{0x2FF, cpu_byte_order::big, 0},
                                {0x2FF, cpu_byte_order::little, 0},
                                {0x300, cpu_byte_order::big, 1},
                                {0x300, cpu_byte_order::little, 0}};
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.revision);
        dbu_cluster_config config;
        config.cpc_revision = c.revision;
        board b({front_end::in_process, c.order}, config);
        rrb_host& h = *b.host;
        const std::uint64_t revision = h.value(cpc(), rrb_offset::cpc_revision);
        EXPECT_EQ(revision, c.revision);
        EXPECT_EQ(h.value(cpc(), rrb_offset::cpc_sys_config), c.cpc_sys_config);
        // Applies the probe's rule to the revision just read over the bus. In either register bit
        // 0 set means big endian.
        const std::uint64_t value = revision > 0x2FF ? h.value(cpc(), rrb_offset::cpc_sys_config)
                                                     : h.value(gcr(), rrb_offset::gcr_sys_config);
        EXPECT_EQ((value & 1) != 0, c.order == cpu_byte_order::big);
    }
}

#ifdef XQ_MIPS_BOARD_PROGRAM
// The mips_board program serves the ring bus over its socket TAP, with the counts it is given.
TEST(DbuRingBusProgram, ServesTheRingBusOverTheSocketTap) {
    struct program_case {
        const char* description;
        std::uint64_t cores, vps, big;
    };
    // The second description gives no counts and must come up as one core with one VP, so both
    // count registers read 0.
    const program_case cases[] = {{"dbu,endian=little,cores=3,vps=2", 3, 2, 0},
                                  {"dbu,endian=big", 1, 1, 1}};
    for (const program_case& c : cases) {
        SCOPED_TRACE(c.description);
        board_program program(XQ_MIPS_BOARD_PROGRAM, {"irlen=5,idcode=0x2000124f", c.description},
                              {5, 5});
        // A fatal check, since all that follows talks to the started program.
        ASSERT_TRUE(program.started());
        // The DBU is the second TAP description passed to the program, so it is addressed as TAP
        // 1, counting from 0.
        dbu_regs_tap_impl regs(program.jtag, 1);
        rrb_host h(regs);
        EXPECT_EQ(h.value(gcr(), rrb_offset::gcr_config), c.cores - 1);
        EXPECT_EQ(h.value(gcr(), rrb_offset::gcr_cl_config), c.vps - 1);
        EXPECT_EQ(h.value(gcr(), rrb_offset::gcr_sys_config), c.big);
        h.set(drseg(0, 0), rrb_offset::drseg_vccontrol2, 0x21);
        EXPECT_EQ(h.value(drseg(0, 0), rrb_offset::drseg_vccontrol2), 0x21u);
        // VP 0 of core 0 exists in both configurations, so the break and the expected mask 1 hold
        // for either description.
        h.set(gic(), rrb_offset::gic_sh_ejtag_brk, 1);
        EXPECT_EQ(h.value(gic(), rrb_offset::gic_sh_debugm_status), 1u);
        EXPECT_TRUE(h.read({40, 0, 0}, 0).error);
        EXPECT_EQ(h.rb_error(), rrb_bus_error::destination_not_found);
        h.reset_rrb();
        EXPECT_EQ(h.rb_error(), 0u);
    }
}
#endif

} // namespace
} // namespace xq_testing
