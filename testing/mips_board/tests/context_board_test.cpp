// The register context of a MIPS32 core against the simulated board core through the real EJTAG
// transport: register lists split over the accessors, the floating-point registers following
// Status.CU1, register blocks in the target's byte order and read-modify-write of registers.
// The context's view of its core is a small stand-in that answers from the board's own Config
// registers; the board has no coherence manager, so the memory model is never asked.

#include "testing/mips_board/tests/board_chain.h"
#include "testing/mips_board/tests/board_context_view.h"
#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include "cores/mips/model/context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace ejtag_comms_scenario;

constexpr std::uint32_t cp0_status = 84;
constexpr std::uint32_t cp0_config3 = 72 + 32 * 3 + 16;
constexpr std::uint32_t fpr_f2 = 32 + 2;
constexpr std::uint32_t status_cu1 = 1u << 29;

class context_board : public ::testing::TestWithParam<xq_testing::cpu_byte_order> {
protected:
    void SetUp() override {
        if (ejtag_board::programs_dir().empty()) {
            GTEST_FAIL() << "the board programs were not built";
        }
        board = std::make_unique<board_chain>(GetParam());
        comms = make_ejtag_transport(board->request());
        ASSERT_NE(comms, nullptr);
        ASSERT_TRUE(comms->simple_action(0, comms_action::halt));
        big = GetParam() == xq_testing::cpu_byte_order::big;
        ctx = std::make_unique<context_mips32>(
            std::make_unique<board_context_view>(read_register(*comms, cp0_config3),
                                                 read_register(*comms, cp0_prid), big),
            comms);
    }

    std::unique_ptr<board_chain> board;
    std::shared_ptr<target_comms> comms;
    std::unique_ptr<context_mips32> ctx;
    bool big = true;
};

TEST_P(context_board, register_lists_agree_with_the_transport) {
    write_register(*comms, gpr_t0, 0x01234567u);
    const std::vector<std::uint32_t> direct =
        read_registers(*comms, {gpr_t0, reg_pc, cp0_prid, 688, gpr_sp});

    std::vector<comms::register_entry> entries{
        {gpr_t0, 4}, {reg_pc, 4}, {cp0_prid, 4}, {688, 4}, {gpr_sp, 4}};
    std::vector<std::uint32_t> values(entries.size(), 0xEEEEEEEEu);
    comms::register_list list(entries, values);
    ctx->read_register_list(0, 0, -1, list);
    EXPECT_EQ(values, direct);

    // A pc written through the context reaches the target and is served from the cache.
    ctx->write_register(0, 0, -1, reg_pc, integer_variant(std::uint32_t{0x80001234u}));
    EXPECT_EQ(read_register(*comms, reg_pc), 0x80001234u);
    EXPECT_EQ(ctx->read_register(0, 0, -1, reg_pc).to_uint32(), 0x80001234u);
}

TEST_P(context_board, floating_point_registers_follow_cu1) {
    const std::uint32_t status = read_register(*comms, cp0_status);
    write_register(*comms, cp0_status, status & ~status_cu1);
    EXPECT_EQ(ctx->read_register(0, 0, -1, fpr_f2).to_uint32(), 0u);

    ctx->write_register(0, 0, -1, cp0_status, integer_variant(status | status_cu1));
    if ((read_register(*comms, cp0_status) & status_cu1) == 0) {
        GTEST_SKIP() << "the board core keeps CU1 clear";
    }
    ctx->write_register(0, 0, -1, fpr_f2, integer_variant(std::uint32_t{0x3F800000u}));
    EXPECT_EQ(read_register(*comms, fpr_f2), 0x3F800000u);
    EXPECT_EQ(ctx->read_register(0, 0, -1, fpr_f2).to_uint32(), 0x3F800000u);
}

TEST_P(context_board, general_block_moves_in_the_target_byte_order) {
    write_register(*comms, gpr_t0, 0xA1B2C3D4u);
    // The general block starts with zero, at, v0, v1, a0-a3, t0: t0 is its ninth register.
    std::vector<std::uint8_t> buffer(9 * 4, 0xEE);
    ASSERT_TRUE(ctx->context_block(0, 0, -1, buffer.data(), buffer.size(), 0, 0, true));
    const std::vector<std::uint8_t> t0(buffer.begin() + 32, buffer.end());
    EXPECT_EQ(t0, big ? (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3, 0xD4})
                      : (std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));

    buffer[32] = 0x11;
    buffer[33] = 0x22;
    buffer[34] = 0x33;
    buffer[35] = 0x44;
    ASSERT_TRUE(ctx->context_block(0, 0, -1, buffer.data(), buffer.size(), 0, 0, false));
    EXPECT_EQ(read_register(*comms, gpr_t0), big ? 0x11223344u : 0x44332211u);
}

TEST_P(context_board, read_mod_write_changes_the_masked_bits) {
    write_register(*comms, gpr_t0, 0x12345678u);
    std::vector<comms::register_entry> entries{{gpr_t0, 4}};
    std::vector<std::uint32_t> old_values(1, 0);
    std::vector<std::uint32_t> new_values(1, 0);
    comms::register_list list(entries, old_values);
    comms::register_list result(entries, new_values);
    // Exclusive or of the low half, read back.
    ctx->read_mod_write_registers(0, 0, -1, (2u << 24) | (1u << 8), 0xFFFFFFFFu, 0x0000FFFFu, list,
                                  result);
    EXPECT_EQ(old_values[0], 0x12345678u);
    EXPECT_EQ(new_values[0], 0x1234A987u);
    EXPECT_EQ(read_register(*comms, gpr_t0), 0x1234A987u);
}

INSTANTIATE_TEST_SUITE_P(byte_orders, context_board,
                         ::testing::Values(xq_testing::cpu_byte_order::big,
                                           xq_testing::cpu_byte_order::little));

} // namespace
