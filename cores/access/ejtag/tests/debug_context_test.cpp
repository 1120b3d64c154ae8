/*
 * Tests the memory that a 32-bit and a 64-bit debug context present to a core in debug mode: a
 * code block, a save area just below 0xFF280000 and a data region from that address up. The tests
 * play both sides, reaching the same storage by core address through data_read and data_write and
 * by index through saved, data_word and data_dword, so that the two mappings are checked against
 * each other. Code is set before it is fetched, and the push offset is reset before slots are
 * taken.
 */
#include "cores/access/ejtag/debug_context.h"

#include "foundation/base/exceptions.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using session_test::failure_of;

// googletest builds a new fixture for each test, so no code block, push offset or region word
// carries over; expectations of an untouched 0 rely on that.
class debug_context_test : public ::testing::Test {
protected:
    debug_context_mips32 context{0, 0};
};

TEST_F(debug_context_test, fetch_serves_block_then_four_nops_then_fails) {
    const std::vector<std::uint32_t> code{0x11111111u, 0x22222222u, 0x33333333u};
    context.set_code(code);
    EXPECT_EQ(context.fetch(0xFF200204u, 0), 0x11111111u);
    EXPECT_EQ(context.fetch(0xFF20020Cu, 0), 0x33333333u);
    // The block holds words 0 to 2, so indexes 3 to 6 (0xFF200210 to 0xFF20021C) answer 0, the
    // encoding of a MIPS NOP.
    for (std::uint32_t k = 3; k < 7; ++k) {
        EXPECT_EQ(context.fetch(0xFF200204u + 4 * k, 0), 0u) << k;
    }
    // Index 7 is at 0xFF200220, still inside the code region, hence the text about the block's
    // size and not the one about the region.
    const auto error =
        failure_of<exceptions::command_error>([&] { context.fetch(0xFF200204u + 4 * 7, 0); });
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.text, "EJTAG Instruction fetch beyond size of code block");
}

// start is subtracted from the word index: 0xFF200218 is word 5, and 5 - 5 gives word 0 of the
// block. Were start ignored, index 5 of a two-word block would fall among the trailing NOPs and
// answer 0.
TEST_F(debug_context_test, fetch_counts_words_from_start) {
    const std::vector<std::uint32_t> code{0xAAAAAAAAu, 0xBBBBBBBBu};
    context.set_code(code);
    // Word k at 0xFF200204 + 4 * (k + start).
    EXPECT_EQ(context.fetch(0xFF200204u + 4 * 5, 5), 0xAAAAAAAAu);
    EXPECT_EQ(context.fetch(0xFF200204u + 4 * 6, 5), 0xBBBBBBBBu);
    // A fetch before the block's start is not in the block.
    EXPECT_EQ(failure_of<exceptions::command_error>([&] { context.fetch(0xFF200204u, 5); }).code,
              1);
}

TEST_F(debug_context_test, fetch_outside_code_region_fails) {
    const std::vector<std::uint32_t> code{1};
    context.set_code(code);
    for (std::uint32_t address : {0xFF200200u, 0xFF280000u, 0x80000000u}) {
        const auto error =
            failure_of<exceptions::command_error>([&] { context.fetch(address, 0); });
        EXPECT_EQ(error.code, 1) << std::hex << address;
        EXPECT_EQ(error.text, "EJTAG Instruction fetch outside of code region");
    }
}

TEST_F(debug_context_test, save_offsets_and_save_area_addresses_agree) {
    EXPECT_EQ(context.save_offset(0), -4);
    // Save word i lies 4 * (i + 1) bytes below 0xFF280000, so word 6 gives -4 * 7 = -28.
    EXPECT_EQ(context.save_offset(6), -28);
    // The core stores save word i at 0xFF280000 - 4 * (i + 1).
    context.data_write(0xFF280000u - 4, 0x01010101u);
    context.data_write(0xFF280000u - 12, 0x03030303u);
    EXPECT_EQ(context.saved(0), 0x01010101u);
    EXPECT_EQ(context.saved(2), 0x03030303u);
    context.set_saved(5, 0x12345678u);
    EXPECT_EQ(context.data_read(0xFF280000u - 24), 0x12345678u);
    // The lowest save word is at the bottom of the save area.
    context.set_saved(1023, 0xCAFEF00Du);
    EXPECT_EQ(context.data_read(0xFF27F000u), 0xCAFEF00Du);
    // The area is 4096 bytes, so 1023 is the last index; the next one is refused for reads and
    // writes alike.
    EXPECT_EQ(failure_of<exceptions::command_error>([&] { context.saved(1024); }).code, 3);
    EXPECT_EQ(failure_of<exceptions::command_error>([&] { context.set_saved(1024, 0); }).code, 3);
}

// -64 is also the offset of save word 15, so pushed slots share storage with the save words from
// 15 on.
TEST_F(debug_context_test, push_and_pop_move_by_one_word) {
    context.reset_push_offset();
    EXPECT_EQ(context.push_slot(), -64);
    EXPECT_EQ(context.push_slot(), -68);
    // push_slot returns the offset and then moves down, while pop_slot moves up first: after two
    // pushes the next offset is -72, so the pops return -68 and then -64.
    EXPECT_EQ(context.pop_slot(), -68);
    EXPECT_EQ(context.pop_slot(), -64);
    EXPECT_EQ(context.push_slot(), -64);
    context.reset_push_offset();
    EXPECT_EQ(context.push_slot(), -64);
}

TEST_F(debug_context_test, push_never_leaves_the_save_area) {
    context.reset_push_offset();
    // Slots from -64 down to -4096 (the bottom of the save area, 0xFF27F000).
    for (int i = 0; i < (4096 - 64) / 4; ++i) {
        // These 1008 pushes take -64 down to -4092, which leaves exactly one slot for the check
        // after the loop.
        context.push_slot();
    }
    EXPECT_EQ(context.push_slot(), -4096);
    EXPECT_EQ(failure_of<exceptions::command_error>([&] { context.push_slot(); }).code, 3);
}

TEST_F(debug_context_test, data_region_maps_words_from_0xff280000) {
    context.data_write(0xFF280000u, 0xA0A0A0A0u);
    // Word 8191 is at 0xFF287FFC, the last of the region's 32 KiB.
    context.data_write(0xFF280000u + 4 * 8191, 0xB1B1B1B1u);
    EXPECT_EQ(context.data_word(0), 0xA0A0A0A0u);
    EXPECT_EQ(context.data_word(8191), 0xB1B1B1B1u);
    context.data_word(17) = 0x17171717u;
    EXPECT_EQ(context.data_read(0xFF280000u + 4 * 17), 0x17171717u);
    // The low address bits do not pick another word.
    EXPECT_EQ(context.data_read(0xFF280000u + 4 * 17 + 3), 0x17171717u);
}

TEST_F(debug_context_test, indexes_past_the_region_are_refused) {
    const auto word = failure_of<exceptions::command_error>([&] { context.data_word(8192); });
    EXPECT_EQ(word.code, 3);
    EXPECT_EQ(word.text, "Data index out of range");
    // 8192 words make 4096 doublewords, so 4095 (words 8190 and 8191) is accepted and the code 0
    // expected for it means that no error was raised.
    EXPECT_EQ(failure_of<exceptions::command_error>([&] { context.data_dword(4096); }).code, 3);
    EXPECT_EQ(failure_of<exceptions::command_error>([&] { context.data_dword(4095); }).code, 0);
}

TEST_F(debug_context_test, accesses_outside_the_regions_read_zero_and_drop) {
    context.data_word(0) = 5;
    // This is the first address past the region, index 8192. Word 0 is set beforehand to show that
    // the dropped write does not wrap round to the start. Unlike a fetch, such an access raises no
    // error.
    context.data_write(0xFF288000u, 0x99999999u);
    EXPECT_EQ(context.data_read(0xFF288000u), 0u);
    EXPECT_EQ(context.data_read(0xFF200100u), 0u);
    EXPECT_EQ(context.data_word(0), 5u);
}

TEST_F(debug_context_test, pointed_data_serves_the_callers_buffer_only) {
    std::vector<std::uint32_t> buffer(3, 0);
    // The length is in words. Core stores land directly in the buffer, so it must stay alive while
    // the context points at it.
    context.point_data_at(buffer.data(), buffer.size());
    context.data_write(0xFF280000u, 1);
    context.data_write(0xFF280008u, 3);
    // Beyond the caller's words nothing is written.
    context.data_write(0xFF28000Cu, 4);
    EXPECT_EQ(buffer, (std::vector<std::uint32_t>{1, 0, 3}));
    EXPECT_EQ(context.data_read(0xFF280008u), 3u);
    EXPECT_EQ(context.data_read(0xFF28000Cu), 0u);
    // The region itself was not touched, and comes back on reset.
    EXPECT_EQ(context.data_word(0), 0u);
    // Until this call data_word still read the context's own region while core accesses were
    // diverted to the buffer.
    context.reset_data_pointer();
    context.data_write(0xFF280000u, 7);
    EXPECT_EQ(context.data_word(0), 7u);
    EXPECT_EQ(buffer[0], 1u);
}

TEST_F(debug_context_test, use_saved_flags_start_set) {
    for (saved_copy which : {saved_copy::depc, saved_copy::tcbind, saved_copy::debug,
                             saved_copy::config, saved_copy::entryhi}) {
        EXPECT_TRUE(context.use_saved(which));
    }
    context.set_use_saved(saved_copy::debug, false);
    EXPECT_FALSE(context.use_saved(saved_copy::debug));
    EXPECT_TRUE(context.use_saved(saved_copy::depc));
}

// The 64-bit context: code from 0xFF200210, doubleword save slots, and byte, word and doubleword
// accesses to the regions.
class debug_context_64_test : public ::testing::Test {
protected:
    debug_context_mips64 context{0, 0};
};

// With two words of code, indexes 2 to 4 are NOPs and index 5, at 0xFF200224, is refused. The
// 32-bit context gives one NOP more and has a separate text for a fetch just past the block.
TEST_F(debug_context_64_test, fetch_serves_block_then_three_nops_then_fails) {
    const std::vector<std::uint32_t> code{0x11111111u, 0x22222222u};
    context.set_code(code);
    EXPECT_EQ(context.fetch(0xFF200210u, 0), 0x11111111u);
    EXPECT_EQ(context.fetch(0xFF200214u, 0), 0x22222222u);
    for (std::uint32_t k = 2; k < 5; ++k) {
        EXPECT_EQ(context.fetch(0xFF200210u + 4 * k, 0), 0u) << k;
    }
    EXPECT_EQ(context.fetch(0xFF200210u + 4 * 6, 5), 0x22222222u) << "counted from start";
    for (std::uint32_t address : {0xFF200210u + 4 * 5, 0xFF20020Cu, 0xFF200204u, 0xFF280000u}) {
        const auto error =
            failure_of<exceptions::command_error>([&] { context.fetch(address, 0); });
        EXPECT_EQ(error.code, 1) << std::hex << address;
        EXPECT_EQ(error.text, "EJTAG Instruction fetch outside of code region");
    }
}

TEST_F(debug_context_64_test, save_words_are_doublewords_below_0xff280000) {
    EXPECT_EQ(context.save_offset(0), -8);
    EXPECT_EQ(context.save_offset(6), -56);
    // The core's SD of save word 2 at 0xFF280000 - 24, and its LD back.
    context.data_write(0xFF280000u - 24, 0xFFFFFFFF80001234ull, 8);
    EXPECT_EQ(context.saved(2), 0xFFFFFFFF80001234ull);
    context.set_saved(4, 0x0123456789ABCDEFull);
    EXPECT_EQ(context.data_read(0xFF280000u - 40, 8), 0x0123456789ABCDEFull);
    // A word access takes its half of the slot (host order: the low half first).
    EXPECT_EQ(context.data_read(0xFF280000u - 40, 4), 0x89ABCDEFu);
    EXPECT_EQ(context.data_read(0xFF280000u - 36, 4), 0x01234567u);
    // 512 slots of 8 bytes fill the 4096 bytes, with slot 511 at -4096; save_offset itself refuses
    // the next index.
    EXPECT_EQ(failure_of<exceptions::command_error>([&] { context.save_offset(512); }).code, 3);
}

TEST_F(debug_context_64_test, push_slots_move_by_a_doubleword_within_the_save_area) {
    context.reset_push_offset();
    EXPECT_EQ(context.push_slot(), -64);
    EXPECT_EQ(context.push_slot(), -72);
    EXPECT_EQ(context.pop_slot(), -72);
    EXPECT_EQ(context.pop_slot(), -64);
    // Slots from -64 down to -4096 (the bottom of the save area, 0xFF27F000).
    for (int i = 0; i < (4096 - 64) / 8; ++i) {
        // These 504 pushes take -64 down to -4088 in steps of 8.
        context.push_slot();
    }
    EXPECT_EQ(context.push_slot(), -4096);
    EXPECT_EQ(failure_of<exceptions::command_error>([&] { context.push_slot(); }).code, 3);
}

TEST_F(debug_context_64_test, data_accesses_by_size) {
    const struct {
        std::uint32_t address;
        unsigned size;
        std::uint64_t value;
    } cases[] = {
        {0xFF280008u, 8, 0x1122334455667788ull}, {0xFF280010u, 4, 0xCAFEF00Du},
        {0xFF280014u, 4, 0x0BADBEEFu},           {0xFF280019u, 1, 0xA5u},
        {0xFF287FF8u, 8, 0xFEDCBA9876543210ull},
    };
    // The five accesses touch separate bytes, so their values are all still in place for the index
    // checks after the loop.
    for (const auto& c : cases) {
        context.data_write(c.address, c.value, c.size);
        EXPECT_EQ(context.data_read(c.address, c.size), c.value) << std::hex << c.address;
    }
    EXPECT_EQ(context.data_dword(1), 0x1122334455667788ull);
    // The two word stores share this doubleword, the one at the lower address (0xFF280010) in its
    // low half.
    EXPECT_EQ(context.data_dword(2), 0x0BADBEEFCAFEF00Dull);
    EXPECT_EQ(context.data_word(4), 0xCAFEF00Du);
    // 0xFF280019 is byte 1 of doubleword 3, so 0xA5 appears shifted left by 8 bits.
    EXPECT_EQ(context.data_dword(3), 0xA500ull);
    EXPECT_EQ(context.data_dword(4095), 0xFEDCBA9876543210ull);
    // Sizes the core cannot make here are dropped; outside the regions reads are 0.
    context.data_write(0xFF280020u, 0x1234, 2);
    context.data_write(0xFF280020u, 0x12345, 5);
    EXPECT_EQ(context.data_dword(4), 0u);
    EXPECT_EQ(context.data_read(0xFF280020u, 2), 0u);
    EXPECT_EQ(context.data_read(0xFF300000u, 8), 0u);
}

TEST_F(debug_context_64_test, pointed_data_serves_the_callers_buffer_only) {
    std::vector<std::uint32_t> buffer(3, 0);
    context.point_data_at(buffer.data(), buffer.size());
    context.data_write(0xFF280000u, 1, 4);
    context.data_write(0xFF280008u, 3, 4);
    // Beyond the caller's words nothing is written, whatever the size.
    context.data_write(0xFF28000Cu, 4, 4);
    // This store would cover words 2 and 3, but the buffer ends after word 2. It is dropped whole,
    // not split, so word 2 keeps its 3.
    context.data_write(0xFF280008u, 0x5555555555555555ull, 8);
    EXPECT_EQ(buffer, (std::vector<std::uint32_t>{1, 0, 3}));
    EXPECT_EQ(context.data_read(0xFF28000Cu, 4), 0u);
    context.reset_data_pointer();
    EXPECT_EQ(context.data_word(0), 0u);
}

} // namespace
