// The board's DBU cluster as an APB device behind the debug hub: the probe's APB register layer
// over the hub accessor over the in-process chain, driving the same cluster the DBU TAP drives.

#include "testing/mips_board/dbu_apb_port.h"

#include "cores/access/access_clock.h"
#include "cores/access/dbu/dbu_regs_apb_impl.h"
#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "cores/access/mdh_apb_accessor.h"
#include "cores/framework/memory/range_operations.h"
#include "probe_server/probe/settings_record.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/debug_hub_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/dbu_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace xq_testing {
namespace {

struct board_case {
    cpu_byte_order order;
    std::uint32_t size_code;
};

std::ostream& operator<<(std::ostream& out, const board_case& c) {
    return out << (c.order == cpu_byte_order::big ? "big" : "little") << " endian, size code "
               << c.size_code;
}

// Moves on by a fixed step at every reading, so that a poll's time-out is a number of polls
// however slowly the model runs.
class polling_clock : public access_clock {
public:
    std::uint64_t now_us() override { return now_ += 10; }
    void sleep_us(std::uint64_t microseconds) override { now_ += microseconds; }

private:
    std::uint64_t now_ = 1000000;
};

// A hub on the chain with a memory-mapped device in slot 0 and the DBU in slot 1, so that the
// accessor's device selection matters; with_tap puts the cluster's own TAP behind the hub too.
struct board {
    explicit board(const board_case& c, bool with_tap = false) {
        dbu_cluster_config config;
        config.byte_order = c.order;
        config.dmxseg_size_code = c.size_code;
        cluster = std::make_shared<dbu_cluster>(config);
        debug_hub_config hub_config;
        hub_config.devices.push_back({});
        apb_device_config dbu_device;
        dbu_device.kind = apb_device_kind::dbu;
        hub_config.devices.push_back(dbu_device);
        hub = std::make_shared<debug_hub_model>(hub_config);
        hub->attach_port(1, std::make_shared<dbu_apb_port>(cluster));
        std::vector<std::shared_ptr<device>> devices{hub};
        if (with_tap) {
            devices.push_back(std::make_shared<dbu_tap>(cluster));
        }
        chain = std::make_shared<chain_model>(devices);
        jtag = std::make_shared<model_tap>(chain);
        if (with_tap) {
            tap_regs = std::make_unique<dbu_regs_tap_impl>(jtag, 1);
        }
        accessor = std::make_shared<apb_utils::mdh_apb_accessor>(jtag, 0, 1, nullptr);
        regs = std::make_unique<dbu_regs_apb_impl>(accessor, clock);
        access = std::make_unique<dmxseg_access>(*regs, &settings);
    }
    ~board() {
        access.reset();
        regs.reset();
        tap_regs.reset();
        accessor.reset();
    }

    polling_clock clock;
    std::shared_ptr<dbu_cluster> cluster;
    std::shared_ptr<debug_hub_model> hub;
    std::shared_ptr<chain_model> chain;
    std::shared_ptr<tap> jtag;
    std::shared_ptr<apb_utils::mdh_apb_accessor> accessor;
    core_part settings = default_settings().core;
    std::unique_ptr<dbu_regs_apb_impl> regs;
    std::unique_ptr<dbu_regs_tap_impl> tap_regs;
    std::unique_ptr<dmxseg_access> access;
};

memory::request request_over(std::uint64_t start, std::uint64_t length, std::uint32_t width,
                             std::vector<std::uint32_t>& words) {
    memory::request r(0, zel::make_range(start, start + length, TargetAddress::kind_64),
                      reinterpret_cast<std::uint8_t*>(words.data()), std::uint8_t{0});
    r.width = width;
    return r;
}

std::uint32_t pattern(std::uint32_t offset) {
    return 0xA5000000u ^ (offset * 0x01010101u) ^ 0x5A5A0000u;
}

// The probe's ring-bus sequences over the register layer, each polling loop bounded.
struct rrb_host {
    dbu_regs& regs;
    static constexpr unsigned limit = 20;

    bool poll_address(std::uint32_t value) {
        for (unsigned i = 0; i < limit; ++i) {
            if ((regs.write_rb_addr(value) & rrb_address_bit::valid) != 0) {
                return true;
            }
        }
        return false;
    }
    void select(rrb_slave slave) {
        regs.write_cluster_addr(0);
        regs.write_slave_addr(slave.encode());
    }
    std::uint64_t read(rrb_slave slave, std::uint32_t offset) {
        select(slave);
        EXPECT_TRUE(poll_address((offset & rrb_address_bit::offset_mask) | rrb_address_bit::wide |
                                 rrb_address_bit::valid));
        for (unsigned i = 0; i < limit; ++i) {
            std::uint32_t status = 0;
            const std::uint64_t value = regs.read_rb_data(status);
            if ((status & dbu_data_status::valid) != 0) {
                EXPECT_EQ(status & dbu_data_status::error, 0u);
                reset();
                return value;
            }
        }
        ADD_FAILURE() << "no data for offset 0x" << std::hex << offset;
        return 0;
    }
    void write(rrb_slave slave, std::uint32_t offset, std::uint64_t value) {
        select(slave);
        EXPECT_TRUE(poll_address((offset & rrb_address_bit::offset_mask) | rrb_address_bit::wide |
                                 rrb_address_bit::write));
        bool taken = false;
        for (unsigned i = 0; i < limit && !taken; ++i) {
            std::uint32_t status = 0;
            regs.write_rb_data(static_cast<std::uint32_t>(value),
                               static_cast<std::uint32_t>(value >> 32), 1, status);
            taken = (status & dbu_data_status::valid) != 0;
        }
        EXPECT_TRUE(taken);
        EXPECT_TRUE(poll_address(0));
        reset();
    }
    void reset() {
        regs.write_control(dbu_control_bit::rrb_reset | dbu_control_bit::pending_access);
    }
};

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
        EXPECT_EQ(host.read(rrb_slave{rrb_destination::gcr, 0, 0}, c.offset), c.expected);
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
    const rrb_slave gic{rrb_destination::gic, 0, 0};
    // Values that need every part of the 66-bit register: both words and the top two bits.
    const std::uint64_t values[] = {0x1122334455667788ull, 0xC000000000000003ull,
                                    0x00000000FFFFFFFFull, 0xFFFFFFFF00000000ull};
    for (const std::uint64_t v : values) {
        SCOPED_TRACE(::testing::Message() << "0x" << std::hex << v);
        host.write(gic, rrb_offset::gic_sh_dbg_config, v);
        EXPECT_EQ(host.read(gic, rrb_offset::gic_sh_dbg_config), v);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, DbuApb,
                         ::testing::Values(board_case{cpu_byte_order::big, 1},
                                           board_case{cpu_byte_order::little, 1},
                                           board_case{cpu_byte_order::little, 3}));

} // namespace
} // namespace xq_testing
