// The probe's DBU register layer and DMXSEG access against the simulated DBU, in process and
// over the socket TAP.

#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/dmxseg_access.h"

#include "probe_server/probe/settings_record.h"
#include "probe_server/probe/tests/support/failure.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using namespace dbu_board;

struct board_case {
    front_end front;
    std::uint32_t size_code;
    cpu_byte_order order;
};

void PrintTo(const board_case& c, std::ostream* out) {
    *out << (c.front == front_end::in_process ? "in process" : "socket") << ", size code "
         << c.size_code << ", " << (c.order == cpu_byte_order::big ? "big" : "little") << " endian";
}

// The DBU behind a plain TAP, with the probe's DMXSEG access on its register layer.
struct board : tap_board {
    explicit board(const board_case& c)
        : tap_board(c.front, cluster_config(c.order, c.size_code)),
          access(std::make_unique<dmxseg_access>(*regs, &settings)) {}
    ~board() { access.reset(); }

    core_part settings = default_settings().core;
    std::unique_ptr<dmxseg_access> access;
};

class DbuRegsBoard : public ::testing::TestWithParam<board_case> {};

TEST_P(DbuRegsBoard, ReadsIdentityAndKeepsControl) {
    board b(GetParam());
    EXPECT_EQ(b.regs->read_idcode(), default_dbu_idcode);
    EXPECT_EQ(b.regs->read_impcode(), default_dbu_impcode);
    const std::uint32_t size = GetParam().size_code << dbu_control_bit::dx_size_shift;
    EXPECT_EQ(b.regs->read_control(), size);
    b.regs->write_control(dbu_control_bit::global_throttle | dbu_control_bit::pending_access);
    EXPECT_EQ(b.regs->read_control(), size | dbu_control_bit::global_throttle);
    // The read writes back what it found.
    EXPECT_EQ(b.regs->read_control(), size | dbu_control_bit::global_throttle);
    EXPECT_EQ(b.regs->write_slave_addr(0x123456u), 0u);
    EXPECT_EQ(b.regs->write_slave_addr(0x000042u), 0x123456u);
}

TEST_P(DbuRegsBoard, MovesWordsThroughTheExchange) {
    board b(GetParam());
    dmxseg_access& a = *b.access;
    struct word_case {
        std::uint32_t offset;
        std::uint32_t value;
    };
    const word_case words[] = {{0x000, 0x11111111u},
                               {0x004, 0x22222222u},
                               {0x008, 0x33333333u},
                               {0x014, 0x44444444u},
                               {0x3FFC, 0x55555555u}};
    for (const word_case& w : words) {
        a.write32(dmxseg_base + w.offset, w.value);
    }
    for (const word_case& w : words) {
        SCOPED_TRACE(w.offset);
        EXPECT_EQ(b.cluster()->dmxseg_word(w.offset), w.value);
        EXPECT_EQ(a.read32(dmxseg_base + w.offset), w.value);
    }
    a.write64(dmxseg_base + 0x100, 0x8877665544332211ull);
    a.write64(dmxseg_base + 0x10C, 0x0123456789ABCDEFull);
    EXPECT_EQ(b.cluster()->dmxseg_word(0x100), 0x44332211u);
    EXPECT_EQ(b.cluster()->dmxseg_word(0x104), 0x88776655u);
    EXPECT_EQ(b.cluster()->dmxseg_word(0x10C), 0x89ABCDEFu);
    EXPECT_EQ(b.cluster()->dmxseg_word(0x110), 0x01234567u);
    EXPECT_EQ(a.read64(dmxseg_base + 0x100), 0x8877665544332211ull);
    EXPECT_EQ(a.read64(dmxseg_base + 0x10C), 0x0123456789ABCDEFull);
    // Runs of consecutive accesses rely on the DBU moving on where the position cache expects.
    const std::size_t before = b.cluster()->accesses();
    for (std::uint32_t i = 0; i < 8; ++i) {
        a.write32(dmxseg_base + 0x200 + 4 * i, 0xC0DE0000u + i);
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(a.read32(dmxseg_base + 0x200 + 4 * i), 0xC0DE0000u + i);
    }
    EXPECT_EQ(b.cluster()->accesses() - before, 16u);
}

TEST_P(DbuRegsBoard, MovesBlocks) {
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
            EXPECT_EQ(b.cluster()->dmxseg_word(static_cast<std::uint32_t>(start) + 4 * i), out[i]);
        }
        std::vector<std::uint32_t> in(out.size(), 0);
        a.block_read(request_over(start, in.size() * 4, width, in));
        EXPECT_EQ(in, out);
    }
}

TEST_P(DbuRegsBoard, ReportsFaults) {
    board b(GetParam());
    dmxseg_access& a = *b.access;
    const std::uint64_t beyond = dmxseg_base + b.cluster()->dmxseg_bytes();
    char address[32];
    std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(beyond));
    struct fault_case {
        const char* what;
        unsigned hold;
        std::string text;
    };
    const fault_case cases[] = {
        {"beyond the window", 0,
         "DMXSEG read of address " + std::string(address) +
             " completed with an error. (1 - DMX access outside of memory range.)"},
        {"late but in time", 10, "no error"},
        {"never done", 60,
         "DMXSEG read of address " + std::string(address) + " timed out waiting for completion."},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        b.cluster()->hold_completion(c.hold);
        const std::uint64_t at = c.hold == 10 ? dmxseg_base : beyond;
        EXPECT_EQ(session_test::failure_of([&] { a.read32(at); }).text, c.text);
        b.regs->write_control(dbu_control_bit::rrb_reset | dbu_control_bit::pending_access);
    }
    b.cluster()->hold_completion(0);
    b.hard_reset();
    const dmxseg_error_state reset = a.dmxseg_error();
    EXPECT_EQ(reset.code, 2u);
    EXPECT_EQ(std::string(reset.text),
              "Reset occurred in one or more cores. Query CPC to determine which one(s).");
    b.cluster()->fail_accesses(true);
    EXPECT_EQ(session_test::failure_of([&] { a.write32(dmxseg_base + 8, 1); }).text,
              "DMXSEG write to address 0xffffffffff200008 of value 0x00000001 completed with an "
              "error. (3 - Both reset and DMX access range errors occurred.)");
}

// Words both ways over the Fast Debug Channel through the probe's FDC scan.
TEST_P(DbuRegsBoard, MovesFastDebugChannelWords) {
    board b(GetParam());
    check_fdc_both_ways(*b.regs, [&b] { return b.cluster(); });
}

#ifdef XQ_MIPS_BOARD_PROGRAM
// The mips_board program serves the DBU, behind another TAP, over its socket TAP.
TEST(DbuRegsBoardProgram, ServesTheDbuOverTheSocketTap) {
    struct program_case {
        const char* description;
        std::uint32_t size_code;
    };
    const program_case cases[] = {{"dbu,endian=little", 1}, {"dbu,endian=big,dmxseg=2", 2}};
    for (const program_case& c : cases) {
        SCOPED_TRACE(c.description);
        board_program program(XQ_MIPS_BOARD_PROGRAM, {"irlen=5,idcode=0x2000124f", c.description},
                              {5, 5});
        ASSERT_TRUE(program.started());
        dbu_regs_tap_impl regs(program.jtag, 1);
        dmxseg_access access(regs, nullptr);
        EXPECT_EQ(regs.read_idcode(), default_dbu_idcode);
        EXPECT_EQ(regs.read_control(), c.size_code << dbu_control_bit::dx_size_shift);
        access.write64(dmxseg_base + 0x40, 0x0123456789ABCDEFull);
        access.write32(dmxseg_base + 0x4C, 0xFEEDFACEu);
        EXPECT_EQ(access.read32(dmxseg_base + 0x44), 0x01234567u);
        EXPECT_EQ(access.read64(dmxseg_base + 0x48), 0xFEEDFACE00000000ull);
        const std::uint64_t beyond = dmxseg_base + (std::uint64_t{0x4000} << (c.size_code - 1));
        EXPECT_EQ(session_test::failure_of([&] { access.read64(beyond); }).code, 1);
        EXPECT_EQ(access.dmxseg_error().code, 1u);
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(
    FrontEnds, DbuRegsBoard,
    ::testing::Values(board_case{front_end::in_process, 1, cpu_byte_order::big},
                      board_case{front_end::in_process, 3, cpu_byte_order::little},
                      board_case{front_end::socket, 1, cpu_byte_order::little},
                      board_case{front_end::socket, 2, cpu_byte_order::big}));

} // namespace
} // namespace xq_testing
