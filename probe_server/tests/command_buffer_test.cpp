#include "probe_server/command_buffer.h"

#include "foundation/base/exceptions.h"
#include "probe_server/tests/support/loopback_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using loopback_test::bytes;
using loopback_test::hex;
using loopback_test::python;

constexpr std::uint16_t none = target_selector::no_thread_context;

// A command header as the host lays it out.
bytes header(std::uint16_t total, std::uint16_t command, std::uint32_t word, std::uint16_t flags,
             std::uint16_t soc, std::uint16_t core, std::uint16_t thread) {
    const std::uint32_t fields[] = {std::uint32_t{total} << 16 | command, word,
                                    std::uint32_t{flags} << 16 | soc,
                                    std::uint32_t{core} << 16 | thread};
    bytes out;
    for (const auto f : fields) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(f >> shift));
        }
    }
    return out;
}

TEST(CommandBufferTest, HeaderFields) {
    const struct {
        std::uint16_t total;
        std::uint16_t flags;
        std::uint16_t soc, core, thread;
        std::uint16_t payload;
        bool run;
        target_selector selector;
    } cases[] = {
        {16, 0, 0, 1, 0x0385, 0, false, {0, 1, 5, 3}},
        {17, 1, 0, 1, 0x0305, 1, true, {0, 1, 5, none}},
        {48, 0xFFFE, 2, 3, 0x0080, 32, false, {2, 3, 0, 0}},
        {65535, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 65519, true, {65535, 65535, 127, 255}},
        {300, 3, 7, 0, 0x007F, 284, true, {7, 0, 127, none}},
        {0x21c, 0, 0, 0, 0, 524, false, {0, 0, 0, none}},
        {16, 2, 0, 0, 0xFF7F, 0, false, {0, 0, 127, none}},
        // Lengths below the header never wrap to a payload of about 64 KiB.
        {15, 0, 0, 0, 0, 0, false, {0, 0, 0, none}},
        {1, 0, 0, 0, 0, 0, false, {0, 0, 0, none}},
        {0, 0, 0, 0, 0, 0, false, {0, 0, 0, none}},
    };
    for (const auto& c : cases) {
        const bytes command = header(c.total, 36, 0x12345678, c.flags, c.soc, c.core, c.thread);
        EXPECT_EQ(command_payload_length(command.data()), c.payload) << c.total;
        EXPECT_EQ(command_run_flag(command.data()), c.run) << c.flags;
        const target_selector selector = read_target_selector(command.data());
        EXPECT_EQ(selector, c.selector) << target_selector_text(selector);
    }
}

// The reply layouts as Python's struct module packs them: header, then zeros.
std::string expected_reply(std::uint16_t total, std::uint16_t command, std::uint32_t word) {
    return python("import struct,sys\n"
                  "n,c,w=map(int,sys.argv[1:])\n"
                  "print((struct.pack('>HHI8x',n,c,w)+bytes(n-16)).hex())",
                  {std::to_string(total), std::to_string(command), std::to_string(word)});
}

TEST(CommandBufferTest, PresetRepliesAreValidEmptyRepliesOfTheirLength) {
    const struct {
        std::uint16_t command;
        std::uint16_t fixed_length;
        std::uint16_t expected_length;
    } cases[] = {
        {0, 16, 16},  {36, 16, 16}, {35, 45, 45}, // read_core_config: ends at an odd offset
        {42, 0, 16},                              // never shorter than the header
        {1, 16, 536}, // connect and read_probe_info always get their whole layout
        {6, 0, 201},
    };
    for (const auto& c : cases) {
        bytes command = header(40, c.command, 0xCAFEF00D, 1, 2, 3, 0x0281);
        command.resize(40, 0x55);
        bytes reply(1024, 0xAA);
        const target_selector selector =
            preset_reply(command.data(), reply.data(), 24, c.fixed_length);
        EXPECT_EQ(selector, (target_selector{2, 3, 1, 2}));
        const bytes preset(reply.begin(), reply.begin() + c.expected_length);
        EXPECT_EQ(hex(preset), expected_reply(c.expected_length, c.command, 0xCAFEF00D))
            << c.command;
        // Nothing past the fixed layout is touched.
        EXPECT_EQ(reply[c.expected_length], 0xAA) << c.command;
    }
}

TEST(CommandBufferTest, WholeRepliesAreClearedToTheirLengths) {
    const struct {
        void (*init)(std::uint8_t*);
        std::uint16_t command;
        std::uint16_t length;
    } cases[] = {{init_connect_reply, 1, 536}, {init_probe_info_reply, 6, 201}};
    for (const auto& c : cases) {
        bytes reply(600, 0xAA);
        c.init(reply.data());
        EXPECT_EQ(hex(bytes(reply.begin(), reply.begin() + c.length)),
                  expected_reply(c.length, c.command, 0));
        EXPECT_EQ(reply[c.length], 0xAA) << "nothing beyond the reply is touched";
    }
}

TEST(CommandBufferTest, ShortPayloadsAreRefusedBeforeTheReplyIsTouched) {
    const struct {
        std::uint16_t total;
        std::size_t parameter_size;
        bool refused;
    } cases[] = {
        {16, 0, false},  {16, 1, true}, {47, 32, true}, {48, 32, false},
        {49, 32, false}, {15, 1, true}, {0, 1, true},   {65535, 65519, false},
    };
    for (const auto& c : cases) {
        bytes command = header(c.total, 36, 1, 0, 0, 0, 0);
        command.resize(65536, 0);
        bytes reply(64, 0xAA);
        try {
            preset_reply(command.data(), reply.data(), c.parameter_size, 48);
            EXPECT_FALSE(c.refused) << c.total << " " << c.parameter_size;
            EXPECT_EQ(reply[0], 0);
            EXPECT_EQ(reply[1], 48);
        } catch (const exceptions::base_exception& e) {
            EXPECT_TRUE(c.refused) << c.total << " " << c.parameter_size;
            EXPECT_EQ(e.category(), 2);
            EXPECT_EQ(e.code(), 3);
            EXPECT_STREQ(e.what(), "Not enough parameter data");
            EXPECT_EQ(reply, bytes(64, 0xAA));
        }
    }
}

TEST(CommandBufferTest, HeaderPiecesWriteOnlyTheirOwnBytes) {
    bytes reply(32, 0xAA);
    init_reply_header(reply.data(), 0x1234);
    EXPECT_EQ(hex(reply), "001012340000000000000000000000"
                          "00" +
                              std::string(32, 'a'));
    const bytes command = header(99, 0x0102, 0x03040506, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    echo_request_header(reply.data(), command.data());
    set_reply_length(reply.data(), 0xBEEF);
    EXPECT_EQ(hex(reply), "beef01020304050600000000000000"
                          "00" +
                              std::string(32, 'a'));
}

TEST(CommandBufferTest, FixedStringsAreCutAtTheirWidthWithoutTerminator) {
    const std::string long_name(100, 'n');
    const struct {
        std::size_t width;
        std::string text;
        std::string field;
    } cases[] = {
        {16, "Virtual Probe", std::string("Virtual Probe") + std::string(3, '\0')},
        {16, "", std::string(16, '\0')},
        {96, std::string(95, 'n'), std::string(95, 'n') + '\0'},
        {96, std::string(96, 'n'), std::string(96, 'n')},
        {96, long_name, std::string(96, 'n')},
        {0, "x", ""},
    };
    for (const auto& c : cases) {
        std::vector<char> field(c.width + 1, '#');
        put_fixed_string(reinterpret_cast<std::uint8_t*>(field.data()), c.width, c.text);
        EXPECT_EQ(std::string(field.data(), c.width), c.field) << c.width;
        EXPECT_EQ(field[c.width], '#') << c.width;
    }
}

TEST(CommandBufferTest, ProbeInfoFieldsTileTheReply) {
    namespace info = command_buffer::probe_info;
    // Each field starts where the one before it ends; the reply ends after the last word.
    const std::size_t layout[][2] = {
        {info::probe_name_offset, info::probe_name_size},
        {info::probe_kind_offset, info::probe_kind_size},
        {info::configuration_name_offset, info::configuration_name_size},
        {info::build_date_offset, info::build_date_size},
        {info::build_time_offset, info::build_time_size},
        {info::version_offset, 16},
        {info::capability_offset, 4},
        {info::marker_offset, 1},
        {info::trailing_word_offset, 4},
    };
    std::size_t next = command_buffer::header_size;
    for (const auto& field : layout) {
        EXPECT_EQ(field[0], next);
        next = field[0] + field[1];
    }
    EXPECT_EQ(next, info::reply_size);
}

} // namespace
