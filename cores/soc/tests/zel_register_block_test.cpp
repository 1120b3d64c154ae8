/*
 * Drives a register block, made for core 1 of a two-core table row, against a modelled port. An
 * access runs from the block through the polling adaptor to the model TAP, then over the chain
 * into the port. Tests can therefore look at both ends: the port's words and access history, and
 * the TAP's scan count. Read buffers whose contents are compared start out as 0xEE, which shows
 * the bytes a read left alone. The cases run from whole words to accesses that start or end inside
 * one, the top of the 32-bit space, a short buffer and a TAP that refuses poll bits.
 */
#include "cores/soc/register_blocks.h"

#include "cores/access/target_comms_korva.h"
#include "foundation/base/exceptions.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/tap_adaptor.h"
#include "probe_server/probe/settings_manager.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using xq_testing::korva_port_model;

// A Korva SoC whose core 1 is a register block, on the chain model behind the software TAPs'
// polled transfers.
class zel_register_block_test : public ::testing::Test {
protected:
    // The objects are built from the target outwards, because each one takes the one before it:
    // port, chain, model TAP, adaptor. The row's cores are pushed in index order, so the register
    // block lands at index 1, the core that block() asks for.
    zel_register_block_test() {
        port = std::make_shared<korva_port_model>();
        chain = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{port});
        raw = std::make_shared<xq_testing::model_tap>(chain);
        jtag = std::make_shared<zel_slow_tap_adaptor>(raw);
        tdd::soc row;
        row.ir_length = 4;
        row.tap_type = tdd::tap_types::zel;
        row.core_count = 2;
        for (std::uint32_t kind :
             {tdd::core_kinds::korva_pyrn, tdd::core_kinds::custom_register_block}) {
            auto core = std::make_shared<tdd::korva_core>(kind);
            core->j_zel = 2;
            core->j_zel_f = 3;
            core->j_zel_m = 4;
            row.cores.push_back(core);
        }
        table.rows = {row};
    }

    // Without an argument the block runs on the polling adaptor. The table and settings are handed
    // over as plain pointers to fixture members.
    std::shared_ptr<zel_register_block> block(std::shared_ptr<tap> t = nullptr) {
        return make_zel_register_block(t ? t : jtag, 0, 1, nullptr, {}, &table, &settings,
                                       placeholder_kind::register_block, {}, 0);
    }

    settings_manager settings;
    std::shared_ptr<korva_port_model> port;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<xq_testing::model_tap> raw;
    std::shared_ptr<zel_slow_tap_adaptor> jtag;
    tdd::chain_table table;
};

TEST_F(zel_register_block_test, memory_moves_through_the_korva_port) {
    auto b = block();
    ASSERT_TRUE(b->comms());
    // Making the block is expected to leave the adaptor with poll mask 7; no memory access has run
    // yet.
    EXPECT_EQ(jtag->poll_mask(), 7u);
    // Host order: the words as Python's struct.pack('<3I', 0x11223344, 0xA5A5F00D, 1) gives them.
    const std::uint8_t bytes[12] = {0x44, 0x33, 0x22, 0x11, 0x0d, 0xf0,
                                    0xa5, 0xa5, 0x01, 0x00, 0x00, 0x00};
    EXPECT_TRUE(b->write_memory(0, 0, 0, 0, 0, 3, 4, 0x2000, {bytes, sizeof bytes}));
    EXPECT_EQ(port->word(0x2000), 0x11223344u);
    EXPECT_EQ(port->word(0x2004), 0xA5A5F00Du);
    EXPECT_EQ(port->word(0x2008), 1u);

    // A fourth word follows the three written ones, so the read of 4 x 4 bytes fills 16 of the 20
    // bytes. Its lowest byte, 0x10, has to land in back[12], and back[16] has to keep its 0xEE.
    port->set_word(0x200C, 0x76543210);
    std::uint8_t back[20];
    std::fill(std::begin(back), std::end(back), 0xEE);
    EXPECT_TRUE(b->read_memory(0, 0, 0, 0, 0, 4, 4, 0x2000, {back, sizeof back}));
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 12),
              std::vector<std::uint8_t>(bytes, bytes + 12));
    EXPECT_EQ(back[12], 0x10);
    EXPECT_EQ(back[15], 0x76);
    EXPECT_EQ(back[16], 0xEE);
}

TEST_F(zel_register_block_test, elements_that_end_inside_a_word_keep_the_rest_of_it) {
    auto b = block();
    port->set_word(0x300, 0x44332211);
    port->set_word(0x304, 0x88776655);
    const std::uint8_t halves[6] = {0xA1, 0xA2, 0xB1, 0xB2, 0xC1, 0xC2};
    // Three halves make 6 bytes: the first four fill 0x300, and C1 C2 replace only the low half of
    // 0x304, whose upper half stays 0x8877.
    EXPECT_TRUE(b->write_memory(0, 0, 0, 0, 0, 3, 2, 0x300, {halves, sizeof halves}));
    EXPECT_EQ(port->word(0x300), 0xB2B1A2A1u);
    EXPECT_EQ(port->word(0x304), 0x8877C2C1u);

    std::uint8_t back[8];
    std::fill(std::begin(back), std::end(back), 0xEE);
    // The fifth byte comes from 0x308, a word the test never set, and is expected as 0. The three
    // bytes after it stay untouched.
    EXPECT_TRUE(b->read_memory(0, 0, 0, 0, 0, 5, 1, 0x304, {back, sizeof back}));
    const std::uint8_t expected[8] = {0xC1, 0xC2, 0x77, 0x88, 0x00, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8),
              std::vector<std::uint8_t>(expected, expected + 8));
}

// The port takes word addresses only: an access that starts inside a word reaches its bytes
// through the words that hold them, and a write keeps the bytes around it.
TEST_F(zel_register_block_test, accesses_that_start_inside_a_word_reach_their_own_bytes) {
    struct read_case {
        std::uint32_t address;
        std::uint32_t element_size;
        std::uint32_t count;
        std::vector<std::uint8_t> bytes;
    };
    // In address order the bytes from 0x300 are 11 22 33 44 55 66 77 88, so two bytes from 0x305
    // are 66 77. The cases at 0x302 cross from the first word into the second.
    const read_case reads[] = {
        {0x305, 1, 2, {0x66, 0x77}},
        {0x307, 1, 1, {0x88}},
        {0x302, 1, 5, {0x33, 0x44, 0x55, 0x66, 0x77}},
        {0x302, 2, 3, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {0x301, 1, 3, {0x22, 0x33, 0x44}},
    };
    auto b = block();
    for (const read_case& c : reads) {
        SCOPED_TRACE(c.address);
        port->set_word(0x300, 0x44332211);
        port->set_word(0x304, 0x88776655);
        // Two spare bytes at the end show a read that stores more than was asked for.
        std::vector<std::uint8_t> back(c.bytes.size() + 2, 0xEE);
        EXPECT_TRUE(b->read_memory(0, 0, 0, 0, 0, c.count, c.element_size, c.address,
                                   {back.data(), back.size()}));
        std::vector<std::uint8_t> expected = c.bytes;
        expected.insert(expected.end(), {0xEE, 0xEE});
        EXPECT_EQ(back, expected);
    }

    struct write_case {
        std::uint32_t address;
        std::vector<std::uint8_t> bytes;
        std::uint32_t word0;
        std::uint32_t word1;
    };
    // For 0x303 the byte B1 becomes the top byte of the first word, while B2 and B3 become the two
    // low bytes of the second: 0xB1332211 and 0x8877B3B2.
    const write_case writes[] = {
        {0x301, {0xA1, 0xA2}, 0x44A2A111, 0x88776655},
        {0x303, {0xB1, 0xB2, 0xB3}, 0xB1332211, 0x8877B3B2},
        {0x307, {0xC1}, 0x44332211, 0xC1776655},
        {0x302, {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6}, 0xD2D12211, 0xD6D5D4D3},
    };
    for (const write_case& c : writes) {
        SCOPED_TRACE(c.address);
        port->set_word(0x300, 0x44332211);
        port->set_word(0x304, 0x88776655);
        // The last case ends exactly at 0x307, so this word must come through every write
        // unchanged.
        port->set_word(0x308, 0x0C0B0A09);
        EXPECT_TRUE(b->write_memory(0, 0, 0, 0, 0, static_cast<std::uint32_t>(c.bytes.size()), 1,
                                    c.address, {c.bytes.data(), c.bytes.size()}));
        EXPECT_EQ(port->word(0x300), c.word0);
        EXPECT_EQ(port->word(0x304), c.word1);
        EXPECT_EQ(port->word(0x308), 0x0C0B0A09u);
    }
}

TEST_F(zel_register_block_test, a_read_passing_4_gib_ends_at_the_top_of_the_space) {
    auto b = block();
    port->set_word(0xFFFFFFF8u, 0x01020304);
    port->set_word(0xFFFFFFFCu, 0x05060708);
    // Word 0 gets a value of its own, so that a read wrapping round to address 0 would show in
    // back[8].
    port->set_word(0, 0x0BADF00D);
    std::uint8_t back[16];
    std::fill(std::begin(back), std::end(back), 0xEE);
    // Clears the history so that the access count below covers the read alone, which has to be the
    // two words at the top.
    port->clear_history();
    // The upper half of the address is not used; the range ends at 0 and holds 8 bytes.
    EXPECT_TRUE(b->read_memory(0, 0, 0, 0, 0, 4, 4, 0x1FFFFFFF8ull, {back, sizeof back}));
    EXPECT_EQ(back[0], 0x04);
    EXPECT_EQ(back[7], 0x05);
    EXPECT_EQ(back[8], 0xEE);
    EXPECT_EQ(port->accesses().size(), 2u);
}

TEST_F(zel_register_block_test, a_buffer_too_small_is_refused_before_any_scan) {
    auto b = block();
    port->clear_history();
    // Counted after the block is made, so only the refused read could change it. Three elements of
    // 4 bytes need 12 bytes and the buffer has 8.
    const std::uint64_t scans = raw->scans();
    std::uint8_t bytes[8] = {};
    try {
        b->read_memory(0, 0, 0, 0, 0, 3, 4, 0, {bytes, sizeof bytes});
        // Without this, a read that returned normally would go unnoticed here.
        ADD_FAILURE() << "no error";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), 3);
    }
    EXPECT_EQ(raw->scans(), scans);
}

TEST_F(zel_register_block_test, a_tap_without_poll_bits_still_gets_its_comms) {
    // The plain model TAP emulates no polled transfers and refuses poll bits: the block is
    // made all the same, with its comms.
    auto b = block(raw);
    // The raw TAP takes the adaptor's place here, so having comms at all shows that the refusal
    // did not stop the factory.
    EXPECT_TRUE(b->comms());
    EXPECT_EQ(b->comms()->device(), 0u);
    EXPECT_EQ(b->reason(), placeholder_kind::register_block);
}

} // namespace
