#include "cores/mips/model/host_register_list.h"

#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <functional>

#include <vector>

namespace {

std::vector<std::uint8_t> le(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (auto w : words) {
        for (int b = 0; b < 4; ++b) {
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
        }
    }
    return bytes;
}

int code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return e.code();
    }
    return 0;
}

TEST(host_register_list, values_take_the_words_their_sizes_need) {
    // Sizes 1, 2 and 4 take one word, 8 two, 16 four; a trailing part entry is ignored.
    auto entries = le({5, 1, 6, 8, 7, 16, 8, 2});
    entries.push_back(0xAB);
    const auto list = decode_register_entries({entries.data(), entries.size()});
    ASSERT_EQ(list.entries.size(), 4u);
    EXPECT_EQ(list.indexes, (std::vector<std::uint32_t>{5, 6, 7, 8}));
    EXPECT_EQ(list.values.size(), 8u);
    EXPECT_EQ(list.value_bytes(), 32u);
}

TEST(host_register_list, short_buffers_and_bad_sizes_are_refused) {
    const auto entries = le({5, 4, 6, 8});
    host_register_list list = decode_register_entries({entries.data(), entries.size()});
    const auto values = le({1, 2, 3});
    std::vector<std::uint8_t> reply(12, 0);
    const auto bad_size = le({5, 3});
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"bad size",
         [&] {
             decode_register_entries({bad_size.data(), bad_size.size()});
         }},
        {"short values",
         [&] {
             load_register_values(list, {values.data(), 8});
         }},
        {"no values",
         [&] {
             load_register_values(list, {nullptr, 0});
         }},
        {"short reply",
         [&] {
             store_register_values(list, {reply.data(), 8});
         }},
        {"no reply",
         [&] {
             check_register_room(list, {nullptr, 12});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(code_of(c.second), 3);
    }
    EXPECT_EQ(reply, std::vector<std::uint8_t>(12, 0));

    load_register_values(list, {values.data(), values.size()});
    store_register_values(list, {reply.data(), reply.size()});
    EXPECT_EQ(reply, values);
}

TEST(host_register_list, rmw_flags_carry_operation_read_back_and_restore) {
    rmw_operation op;
    op.op = 2;
    op.new_values = 5;
    op.restore = 1;
    EXPECT_EQ(context_rmw_flags(op), 0x02000101u);
    op = rmw_operation{};
    EXPECT_EQ(context_rmw_flags(op), 0u);
}

} // namespace
