// The board's DBU cluster as an APB device behind the debug hub: the probe's APB register layer
// over the hub accessor over the in-process chain, driving the same cluster the DBU TAP drives;
// and the cluster behind the hub as chain descriptions build it, in process and served by the
// mips_board program over its socket TAP.

#include "testing/mips_board/dbu_apb_port.h"

#include "cores/access/dbu/dbu_regs_apb_impl.h"
#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "cores/access/mdh_apb_accessor.h"
#include "probe_server/probe/settings_record.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using namespace dbu_board;

struct board_case {
    cpu_byte_order order;
    std::uint32_t size_code;
};

std::ostream& operator<<(std::ostream& out, const board_case& c) {
    return out << (c.order == cpu_byte_order::big ? "big" : "little") << " endian, size code "
               << c.size_code;
}

// The cluster behind a debug hub, with the probe's DMXSEG access on the APB register layer.
struct board : hub_board {
    explicit board(const board_case& c, bool with_tap = false)
        : hub_board(cluster_config(c.order, c.size_code), with_tap),
          access(std::make_unique<dmxseg_access>(*regs, &settings)) {}
    ~board() { access.reset(); }

    core_part settings = default_settings().core;
    std::unique_ptr<dmxseg_access> access;
};

std::uint32_t pattern(std::uint32_t offset) {
    return 0xA5000000u ^ (offset * 0x01010101u) ^ 0x5A5A0000u;
}

class DbuApb : public ::testing::TestWithParam<board_case> {};

TEST_P(DbuApb, ReadsIdentityAndControl) {
    board b(GetParam());
    EXPECT_EQ(b.regs->read_idcode(), default_dbu_idcode);
    EXPECT_EQ(b.regs->read_impcode(), default_dbu_impcode);
    const std::uint32_t size = GetParam().size_code << dbu_control_bit::dx_size_shift;
    EXPECT_EQ(b.regs->read_control(), size);
    b.regs->write_control(dbu_control_bit::global_throttle | dbu_control_bit::pending_access);
    EXPECT_TRUE(b.cluster->global_throttle());
    EXPECT_EQ(b.regs->read_control(), size | dbu_control_bit::global_throttle);
    b.regs->write_control(dbu_control_bit::pending_access);
    EXPECT_FALSE(b.cluster->global_throttle());
    // The boot control and the addresses reach the cluster, not a plain register file.
    b.regs->write_vpeboot(0x13u);
    EXPECT_EQ(b.cluster->boot_control(), 0x13u);
    b.regs->write_slave_addr(0x123456u);
    b.regs->write_cluster_addr(0x000042u);
    EXPECT_EQ(b.cluster->slave_address(), 0x123456u);
    EXPECT_EQ(b.cluster->cluster_address(), 0x42u);
    EXPECT_EQ(b.accessor->read32(dbu_apb_offset::slave_address), 0x123456u);
    // The other slot is untouched by the DBU's registers, and the DBU slot's identification
    // words, which the port leaves alone, still come from the hub.
    EXPECT_EQ(b.hub->word(0, dbu_apb_offset::slave_address), 0u);
    EXPECT_EQ(b.accessor->read32(0xFF4), identification_class(apb_device_kind::dbu) << 4);
}

TEST_P(DbuApb, ReadsAndWritesSingleWords) {
    board b(GetParam());
    const std::uint32_t offsets[] = {0x000, 0x004, 0x008, 0x014, 0x3FFC};
    for (const std::uint32_t offset : offsets) {
        b.cluster->set_dmxseg_word(offset, pattern(offset));
    }
    for (const std::uint32_t offset : offsets) {
        SCOPED_TRACE(offset);
        std::uint32_t word = 0;
        ASSERT_TRUE(b.regs->dmxseg_read32(offset, &word, 1));
        EXPECT_EQ(word, pattern(offset));
        const std::uint32_t written = ~pattern(offset);
        ASSERT_TRUE(b.regs->dmxseg_write32(offset, &written, 1));
        EXPECT_EQ(b.cluster->dmxseg_word(offset), written);
        // The neighbour in the same double-word keeps its value.
        const std::uint32_t other = offset ^ 4u;
        if (other < 0x4000) {
            bool listed = false;
            for (const std::uint32_t o : offsets) {
                listed = listed || o == other;
            }
            if (!listed) {
                EXPECT_EQ(b.cluster->dmxseg_word(other), 0u);
            }
        }
    }
    // Through the probe's DMXSEG access, which keeps its own position cache.
    dmxseg_access& a = *b.access;
    for (const std::uint32_t offset : offsets) {
        SCOPED_TRACE(offset);
        a.write32(dmxseg_base + offset, pattern(offset) + 1);
        EXPECT_EQ(b.cluster->dmxseg_word(offset), pattern(offset) + 1);
        EXPECT_EQ(a.read32(dmxseg_base + offset), pattern(offset) + 1);
    }
}

TEST_P(DbuApb, MovesBlocksOfEveryShape) {
    struct block_case {
        std::uint32_t offset;
        std::uint32_t count;
    };
    const block_case cases[] = {{0x100, 2}, {0x100, 3}, {0x104, 2},  {0x104, 4},
                                {0x200, 7}, {0x204, 9}, {0x300, 16}, {0x3FF0, 4}};
    for (const block_case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "offset 0x" << std::hex << c.offset << " count " << std::dec << c.count);
        board b(GetParam());
        // Fences on both sides catch a transfer that runs over.
        const std::uint32_t before = c.offset - 4;
        const std::uint32_t after = c.offset + 4 * c.count;
        b.cluster->set_dmxseg_word(before, 0xFEEDFACEu);
        if (after < b.cluster->dmxseg_bytes()) {
            b.cluster->set_dmxseg_word(after, 0xDEADBEEFu);
        }
        std::vector<std::uint32_t> out(c.count);
        for (std::uint32_t i = 0; i < c.count; ++i) {
            out[i] = pattern(c.offset + 4 * i);
        }
        ASSERT_TRUE(b.regs->dmxseg_write32(c.offset, out.data(), c.count));
        for (std::uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(b.cluster->dmxseg_word(c.offset + 4 * i), out[i]) << "word " << i;
        }
        EXPECT_EQ(b.cluster->dmxseg_word(before), 0xFEEDFACEu);
        if (after < b.cluster->dmxseg_bytes()) {
            EXPECT_EQ(b.cluster->dmxseg_word(after), 0xDEADBEEFu);
        }
        for (std::uint32_t i = 0; i < c.count; ++i) {
            b.cluster->set_dmxseg_word(c.offset + 4 * i, ~out[i]);
        }
        std::vector<std::uint32_t> in(c.count + 1, 0x11111111u);
        ASSERT_TRUE(b.regs->dmxseg_read32(c.offset, in.data(), c.count));
        for (std::uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(in[i], ~out[i]) << "word " << i;
        }
        EXPECT_EQ(in[c.count], 0x11111111u);
    }
}

TEST_P(DbuApb, MovesBlocksThroughTheProbesAccess) {
    board b(GetParam());
    dmxseg_access& a = *b.access;
    for (std::uint32_t width : {4u, 8u}) {
        SCOPED_TRACE(width);
        const std::uint64_t start = dmxseg_base + 0x1000 + 0x100 * width;
        std::vector<std::uint32_t> out(24);
        for (std::uint32_t i = 0; i < out.size(); ++i) {
            out[i] = 0x5A000000u + width * 0x1000 + i;
        }
        a.block_write(request_over(start, out.size() * 4, width, out));
        for (std::uint32_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(b.cluster->dmxseg_word(static_cast<std::uint32_t>(start) + 4 * i), out[i]);
        }
        std::vector<std::uint32_t> in(out.size(), 0);
        a.block_read(request_over(start, in.size() * 4, width, in));
        EXPECT_EQ(in, out);
    }
}

TEST_P(DbuApb, ReadsGcrRegistersOverTheRingBus) {
    board b(GetParam());
    struct read_case {
        const char* what;
        std::uint32_t offset;
        std::uint64_t expected;
    };
    const std::uint64_t big = GetParam().order == cpu_byte_order::big ? 1 : 0;
    const read_case cases[] = {{"core count", rrb_offset::gcr_config, 0},
                               {"revision", rrb_offset::gcr_rev, rrb_gcr_revision},
                               {"byte order", rrb_offset::gcr_sys_config, big}};
    rrb_host host{*b.regs};
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host.value(gcr(), c.offset), c.expected);
    }
}

TEST_P(DbuApb, SharesTheClusterWithTheTap) {
    board b(GetParam(), true);
    dbu_regs_tap_impl& tap = *b.tap_regs;
    EXPECT_EQ(tap.read_idcode(), default_dbu_idcode);
    // Settings made on one front end are what the other sees.
    b.regs->write_vpeboot(0x5u);
    EXPECT_EQ(b.accessor->read32(dbu_apb_offset::boot_control), 0x5u);
    tap.write_slave_addr(0x00ABCDu);
    EXPECT_EQ(b.accessor->read32(dbu_apb_offset::slave_address), 0x00ABCDu);
    tap.write_control(dbu_control_bit::global_throttle | dbu_control_bit::pending_access);
    EXPECT_EQ(b.regs->read_control() & dbu_control_bit::global_throttle,
              dbu_control_bit::global_throttle);
    tap.write_control(dbu_control_bit::pending_access);
    // Words written over one front end are read over the other, and the exchange's position is
    // one: the TAP's single read starts where the APB layer left its address.
    const std::uint32_t words[] = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
    ASSERT_TRUE(b.regs->dmxseg_write32(0x40, words, 3));
    dmxseg_access over_tap(tap, &b.settings);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(over_tap.read32(dmxseg_base + 0x40 + 4 * i), words[i]) << "word " << i;
    }
    over_tap.write32(dmxseg_base + 0x80, 0xCAFEF00Du);
    std::uint32_t back = 0;
    ASSERT_TRUE(b.regs->dmxseg_read32(0x80, &back, 1));
    EXPECT_EQ(back, 0xCAFEF00Du);
}

TEST_P(DbuApb, WritesWideValuesOverTheRingBus) {
    board b(GetParam());
    rrb_host host{*b.regs};
    // Values that need every part of the 66-bit register: both words and the top two bits.
    const std::uint64_t values[] = {0x1122334455667788ull, 0xC000000000000003ull,
                                    0x00000000FFFFFFFFull, 0xFFFFFFFF00000000ull};
    for (const std::uint64_t v : values) {
        SCOPED_TRACE(::testing::Message() << "0x" << std::hex << v);
        host.set(gic(), rrb_offset::gic_sh_dbg_config, v);
        EXPECT_EQ(host.value(gic(), rrb_offset::gic_sh_dbg_config), v);
    }
}

// Words both ways over the Fast Debug Channel through the APB layer's data and status pair.
TEST_P(DbuApb, MovesFastDebugChannelWords) {
    board b(GetParam());
    check_fdc_both_ways(*b.regs, [&b] { return b.cluster_locked(); });
}

// The read buffer over APB: the header's and the payload's upper words come through 120.
TEST_P(DbuApb, ShowsAHeldFetchAndWhatItReads) {
    board b(GetParam());
    EXPECT_EQ(b.regs->read_rbheader(), 0u);
    EXPECT_EQ(b.regs->read_rbpayload(), 0u);
    const std::uint32_t vector = static_cast<std::uint32_t>(dbu_debug_vector - dmxseg_base);
    b.cluster->set_dmxseg_word(vector, 0x00000000u);
    b.cluster->set_dmxseg_word(vector + 4, 0x4200001Fu);
    b.regs->write_control(dbu_control_bit::global_throttle | dbu_control_bit::pending_access);
    // The chain's debug interrupt line reaches the cluster behind the hub.
    b.regs->assert_dint(true);
    b.regs->assert_dint(false);
    EXPECT_EQ(b.regs->read_rbheader(), dbu_rb_header::fetch(0, 0, vector));
    EXPECT_EQ(b.regs->read_rbpayload(), 0x4200001F00000000ull);
    b.regs->write_control(dbu_control_bit::global_throttle);
    EXPECT_EQ(b.regs->read_rbheader(), dbu_rb_header::fetch(0, 0, vector + 4));
    EXPECT_EQ(b.regs->read_rbpayload(), 0x4200001F00000000ull);
}

INSTANTIATE_TEST_SUITE_P(Boards, DbuApb,
                         ::testing::Values(board_case{cpu_byte_order::big, 1},
                                           board_case{cpu_byte_order::little, 1},
                                           board_case{cpu_byte_order::little, 3}));

// "apb=dbu[:ITEM]..." in a hub's description builds a cluster of its own behind the hub for
// every chain built, with the dbu description's items; the probe's APB scan finds a DBU there.
TEST(DbuApbDescription, PutsAClusterBehindTheHub) {
    add_dbu_apb_port_kind();
    struct description_case {
        const char* text;
        std::uint32_t slot;
        std::uint64_t cores, vps, big;
        std::uint32_t idcode;
        bool powered;
        // A word outside the DBU's registers, which the description may set.
        std::uint32_t word_0x200;
    };
    const description_case cases[] = {
        {"mdh,apb=dbu", 0, 1, 1, 1, default_dbu_idcode, true, 0},
        {"mdh,apb=mmio,apb=dbu:endian=little:cores=3:vps=2:prid=0x1234", 1, 3, 2, 0,
         default_dbu_idcode, true, 0},
        {"mdh,apb=empty,apb=dbu:idcode=0x1234567f:0x200=0x55:cpcrev=0x2ff", 1, 1, 1, 1, 0x1234567Fu,
         true, 0x55},
        {"mdh,apb=dbu:off", 0, 1, 1, 1, default_dbu_idcode, false, 0},
    };
    for (const description_case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::shared_ptr<chain_model> chain = build_chain({parse_tap_description(c.text)});
        const auto jtag = std::make_shared<model_tap>(chain);
        polling_clock clock;
        const auto accessor =
            std::make_shared<apb_utils::mdh_apb_accessor>(jtag, 0, c.slot, nullptr, clock);
        if (!c.powered) {
            EXPECT_FALSE(accessor->is_powered());
            continue;
        }
        EXPECT_EQ(apb_utils::identify_apb_device(*accessor).kind,
                  static_cast<std::int32_t>(apb_device_kind::dbu));
        EXPECT_EQ(accessor->read32(0x200), c.word_0x200);
        dbu_regs_apb_impl regs(accessor, clock);
        EXPECT_EQ(regs.read_idcode(), c.idcode);
        rrb_host host(regs);
        EXPECT_EQ(host.value(gcr(), rrb_offset::gcr_config), c.cores - 1);
        EXPECT_EQ(host.value(gcr(), rrb_offset::gcr_cl_config), c.vps - 1);
        EXPECT_EQ(host.value(gcr(), rrb_offset::gcr_sys_config), c.big);
    }
    // Two chains of one description do not share a cluster.
    const tap_description d = parse_tap_description("mdh,apb=dbu");
    const auto first = std::make_shared<model_tap>(build_chain({d}));
    const auto second = std::make_shared<model_tap>(build_chain({d}));
    polling_clock clock;
    dbu_regs_apb_impl one(
        std::make_shared<apb_utils::mdh_apb_accessor>(first, 0, 0, nullptr, clock), clock);
    dbu_regs_apb_impl other(
        std::make_shared<apb_utils::mdh_apb_accessor>(second, 0, 0, nullptr, clock), clock);
    one.write_vpeboot(0x77u);
    EXPECT_EQ(std::make_shared<apb_utils::mdh_apb_accessor>(first, 0, 0, nullptr, clock)
                  ->read32(dbu_apb_offset::boot_control),
              0x77u);
    EXPECT_EQ(std::make_shared<apb_utils::mdh_apb_accessor>(second, 0, 0, nullptr, clock)
                  ->read32(dbu_apb_offset::boot_control),
              0u);

    const char* const bad[] = {"mdh,apb=dbu:cores=7", "mdh,apb=dbu:vps=0", "mdh,apb=dbu:frobs=1",
                               "mdh,apb=dbu:endian=middle", "mdh,apb=dbu:halted"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_tap_description(text), std::invalid_argument);
    }
}

#ifdef XQ_MIPS_BOARD_PROGRAM
// The mips_board program puts the cluster behind its hub: a probe out of process reaches it
// through the hub over the socket TAP, its DMXSEG window, its ring bus, its Fast Debug Channel
// and the chain's debug interrupt line.
TEST(DbuApbProgram, ServesTheClusterBehindTheHub) {
    struct program_case {
        const char* hub;
        std::uint64_t cores, big;
    };
    const program_case cases[] = {{"mdh,apb=mmio,apb=dbu:endian=little:cores=2", 2, 0},
                                  {"mdh,apb=empty,apb=dbu:endian=big:dmxseg=2", 1, 1}};
    for (const program_case& c : cases) {
        SCOPED_TRACE(c.hub);
        board_program program(XQ_MIPS_BOARD_PROGRAM, {"irlen=5,idcode=0x2000124f", c.hub}, {5, 5});
        ASSERT_TRUE(program.started());
        polling_clock clock;
        // The hub at chain position 1, the cluster in its slot 1.
        const auto accessor =
            std::make_shared<apb_utils::mdh_apb_accessor>(program.jtag, 1, 1, nullptr, clock);
        EXPECT_EQ(apb_utils::identify_apb_device(*accessor).kind,
                  static_cast<std::int32_t>(apb_device_kind::dbu));
        dbu_regs_apb_impl regs(accessor, clock);
        EXPECT_EQ(regs.read_idcode(), default_dbu_idcode);

        dmxseg_access access(regs, nullptr);
        access.write64(dmxseg_base + 0x40, 0x0123456789ABCDEFull);
        access.write32(dmxseg_base + 0x4C, 0xFEEDFACEu);
        EXPECT_EQ(access.read32(dmxseg_base + 0x44), 0x01234567u);
        EXPECT_EQ(access.read64(dmxseg_base + 0x48), 0xFEEDFACE00000000ull);
        std::vector<std::uint32_t> block(10);
        for (std::uint32_t i = 0; i < block.size(); ++i) {
            block[i] = pattern(i);
        }
        ASSERT_TRUE(regs.dmxseg_write32(0x104, block.data(), 10));
        std::vector<std::uint32_t> back(10, 0);
        ASSERT_TRUE(regs.dmxseg_read32(0x104, back.data(), 10));
        EXPECT_EQ(back, block);

        rrb_host host(regs);
        EXPECT_EQ(host.value(gcr(), rrb_offset::gcr_config), c.cores - 1);
        EXPECT_EQ(host.value(gcr(), rrb_offset::gcr_sys_config), c.big);
        host.set(gic(), rrb_offset::gic_sh_teamid_lo, 0x21);
        EXPECT_EQ(host.value(gic(), rrb_offset::gic_sh_teamid_lo), 0x21u);
        // The debug interrupt line, through the hub, takes the partition into debug mode.
        EXPECT_EQ(host.value(gic(), rrb_offset::gic_sh_debugm_status), 0u);
        regs.assert_dint(true);
        regs.assert_dint(false);
        EXPECT_EQ(host.value(gic(), rrb_offset::gic_sh_debugm_status), c.cores == 2 ? 0x11u : 1u);

        // Nothing from the program; the probe's words fill the program's receive queue.
        EXPECT_FALSE(scan_fdc(regs, 0, 0, false, true).rx_valid);
        EXPECT_EQ(fill_fdc(regs, 1, 0x600D0000u, fast_debug_channel::fifo_words + 1),
                  fast_debug_channel::fifo_words);
    }
}
#endif

} // namespace
} // namespace xq_testing
