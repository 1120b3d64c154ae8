#include "cores/access/target_comms.h"

#include "cores/access/tests/support/null_target_comms.h"
#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using comms::register_entry;
using comms::register_list;

namespace {

TEST(target_comms, action_names_for_log_lines) {
    struct name_case {
        std::uint32_t code;
        const char* name;
    };
    const name_case cases[] = {
        {0, "is_powered"},
        {9, "ack_reset"},
        {16, "is_big_endian"},
        {24, "resume_no_run_check"},
        {31, "zelslow_poll_bits"},
        {32, "<unknown action: 32>"},
        {4294967295u, "<unknown action: 4294967295>"},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(comms_action::name(c.code), c.name);
    }
    EXPECT_EQ(comms_action::name(comms_action::zelslow_poll_bits), "zelslow_poll_bits");
}

TEST(target_comms, one_argument_trace_action_passes_value_zero) {
    access_testing::null_target_comms comms(3, 4);
    target_comms& base = comms;
    base.trace_action(5);
    base.trace_action(6, 9);
    EXPECT_EQ(comms.trace_actions,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 0}, {6, 9}}));
    EXPECT_EQ(base.soc_index(), 3);
    EXPECT_EQ(base.core_index(), 4);
}

TEST(target_comms, cache_access_flags_text) {
    struct flags_case {
        std::uint32_t bits;
        const char* text;
    };
    const flags_case cases[] = {
        {0x00000000, "eva:0 skip_invalid:0 tag_only:0 unused_bits:00"},
        {0x00000001, "eva:1 skip_invalid:0 tag_only:0 unused_bits:00"},
        {0x0000FF00, "eva:0 skip_invalid:1 tag_only:0 unused_bits:00"},
        {0x00020000, "eva:0 skip_invalid:0 tag_only:1 unused_bits:00"},
        {0xAB808080, "eva:1 skip_invalid:1 tag_only:1 unused_bits:ab"},
    };
    for (const flags_case& c : cases) {
        EXPECT_EQ(comms::cache_access_flags{c.bits}.text(), c.text);
    }
}

TEST(register_list, values_are_packed_low_word_first) {
    const std::vector<register_entry> entries = {{10, 4}, {11, 8}, {12, 1}, {13, 16}, {14, 2}};
    std::vector<std::uint32_t> words(9, 0xEEEEEEEE);
    register_list list(entries, words);
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list.value_word_count(), 9u);

    list.set_value(0, integer_variant(std::uint32_t{0x11223344}));
    list.set_value(1, integer_variant(std::uint64_t{0x8877665544332211}));
    list.set_value(2, integer_variant(std::uint32_t{0x1FF})); // keeps its low byte
    list.set_value(3, integer_variant::from_bytes(std::uint64_t{0x0102030405060708}, 16, false));
    list.set_value(4, integer_variant(std::uint16_t{0xBEEF}));
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0x11223344, 0x44332211, 0x88776655, 0xFF,
                                                 0x05060708, 0x01020304, 0, 0, 0xBEEF}));

    EXPECT_EQ(list.value(1).to_uint64(), 0x8877665544332211u);
    EXPECT_EQ(list.value(1).width(), 8u);
    EXPECT_EQ(list.value(2).to_uint32(), 0xFFu);
    EXPECT_EQ(list.value(2).width(), 1u);
    EXPECT_EQ(list.value(3).to_uint64(), 0x0102030405060708u);
    EXPECT_EQ(list.value(3).width(), 16u);
    EXPECT_EQ(list.value_words(4)[0], 0xBEEFu);
}

TEST(register_list, bad_sizes_and_short_buffers_are_refused) {
    std::vector<std::uint32_t> words(2);
    const std::vector<std::vector<register_entry>> refused = {
        {{1, 3}},         // no such size
        {{1, 0}},         // nor 0
        {{1, 4}, {2, 8}}, // needs 3 words
        {{1, 16}},        // needs 4 words
    };
    for (const auto& entries : refused) {
        try {
            register_list list(entries, words);
            ADD_FAILURE() << "accepted " << entries.size() << " entries";
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.category(), 2);
            EXPECT_EQ(e.code(), 3);
        }
    }
    const std::vector<register_entry> fits = {{1, 8}};
    EXPECT_EQ(register_list(fits, words).value_word_count(), 2u);
}

} // namespace
