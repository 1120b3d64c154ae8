#include "protocol/messages/register_list_text.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/printed_text.h"
#include "protocol/messages/text_form.h"
#include "targets/abi.h"
#include "targets/register_naming.h"

namespace {

using namespace messages_test;

PrintOptions options(targets::abi::type abi, uint32_t descriptor_order, uint32_t value_order) {
    PrintOptions o;
    o.abi = abi;
    o.variable_params_order = descriptor_order;
    o.register_data_order = value_order;
    return o;
}

// The name=value items of a laid-out list, with the column padding taken out.
std::vector<std::string> items_of(const std::string& text) {
    std::string joined;
    for (char c : text) {
        if (c == '=') {
            while (!joined.empty() && joined.back() == ' ') {
                joined.pop_back();
            }
        }
        joined += c;
    }
    std::istringstream in(joined);
    std::vector<std::string> items;
    for (std::string item; in >> item;) {
        items.push_back(item);
    }
    return items;
}

// Descriptors (2: v0, 4 bytes), (4: a0, 1 byte), (35: f3, 8 bytes) and a 16-byte value block,
// in both byte orders of each part.
TEST(RegisterListText, ValuesInSlotsInEitherOrder) {
    struct Case {
        uint32_t descriptor_order;
        uint32_t value_order;
        const char* descriptors;
        const char* values;
    };
    const Case cases[] = {
        {1, 1, "000000020000000400000004000000010000002300000008",
         "112233440000005a0102030405060708"},
        {0, 0, "020000000400000004000000010000002300000008000000",
         "443322115a0000000807060504030201"},
        {1, 0, "000000020000000400000004000000010000002300000008",
         "443322115a0000000807060504030201"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> descriptors = bytes_of(c.descriptors);
        const std::vector<uint8_t> values = bytes_of(c.values);
        const PrintOptions o = options(targets::abi::o32, c.descriptor_order, c.value_order);
        EXPECT_EQ(Nail::FormatRegisterList(o, view_of(descriptors), view_of(values)),
                  kRow + "v0=11223344 a0=5a f3=0102030405060708 ");
        EXPECT_EQ(Nail::FormatRegisterList(o, view_of(descriptors)), "v0 a0 f3");
    }
    // A 1-byte value is the low byte of its word: the other three bytes do not show.
    const std::vector<uint8_t> one = bytes_of("0000000400000001");
    EXPECT_EQ(Nail::FormatRegisterList(options(targets::abi::o32, 1, 1), view_of(one),
                                       view_of(bytes_of("ffffff5a"))),
              kRow + "a0=5a ");
    EXPECT_EQ(Nail::FormatRegisterList(options(targets::abi::o32, 1, 0), view_of(one),
                                       view_of(bytes_of("5affffff"))),
              kRow + "a0=5a ");
}

TEST(RegisterListText, RowsOfSixWithColumnWidths) {
    // v0 at v1 a0 a1 a2 | Status: column 0 is as wide as "Status".
    const std::vector<xq::register_entry> entries = {{2, 4}, {1, 4}, {3, 4}, {4, 4},
                                                     {5, 4}, {6, 4}, {84, 4}};
    std::vector<uint8_t> values;
    for (uint8_t i = 1; i <= 7; ++i) {
        values.insert(values.end(), {0, 0, 0, i});
    }
    EXPECT_EQ(Nail::FormatRegisterList(options(targets::abi::o32, 1, 1), entries, view_of(values)),
              kRow + "v0    =00000001 at=00000002 v1=00000003 a0=00000004 a1=00000005 " +
                  "a2=00000006 " + kRow + "Status=00000007 ");
}

TEST(RegisterListText, WalkStopsAtTheLastWholeValue) {
    const std::vector<xq::register_entry> entries = {{2, 4}, {3, 16}, {4, 4}};
    // Heap copies of exact size, so a read past them is caught.
    for (std::size_t size : {0u, 3u, 4u, 19u}) {
        const std::vector<uint8_t> values(size, 0x11);
        const std::string text =
            Nail::FormatRegisterList(options(targets::abi::o32, 1, 1), entries, view_of(values));
        if (size == 0) {
            EXPECT_EQ(text, "v0 v1 a0");
        } else if (size == 3) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(text, kRow + "v0=11111111 ");
        }
    }
    // Sizes that have no value text, or that no block holds, end or pass without a read.
    const std::vector<xq::register_entry> odd = {{2, 3}, {3, 0}, {4, 0xFFFFFFFFu}, {5, 4}};
    const std::vector<uint8_t> values(8, 0x22);
    EXPECT_EQ(Nail::FormatRegisterList(options(targets::abi::o32, 1, 1), odd, view_of(values)),
              kRow + "v0= v1= ");
    // A descriptor area with a partial descriptor: only whole ones count.
    const std::vector<uint8_t> descriptors = bytes_of("00000002000000040000");
    EXPECT_EQ(Nail::FormatRegisterList(options(targets::abi::o32, 1, 1), view_of(descriptors)),
              "v0");
}

TEST(RegisterListText, WideValuesInBothOrders) {
    const std::vector<xq::register_entry> entries = {{367, 16}};
    const std::vector<uint8_t> values = bytes_of("000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(Nail::FormatRegisterList(options(targets::abi::o32, 1, 1), entries, view_of(values)),
              kRow + "w0=000102030405060708090a0b0c0d0e0f ");
    EXPECT_EQ(Nail::FormatRegisterList(options(targets::abi::o32, 1, 0), entries, view_of(values)),
              kRow + "w0=0f0e0d0c0b0a09080706050403020100 ");
    // Names without a table entry, and schemes without naming, still print.
    EXPECT_EQ(Nail::FormatRegisterList(options(targets::abi::korva, 1, 1),
                                       std::vector<xq::register_entry>{{5000, 4}}, MessageView()),
              "<reg:0x1388>");
    EXPECT_EQ(Nail::FormatRegisterList(options(targets::abi::sh_renesas, 1, 1),
                                       std::vector<xq::register_entry>{{2, 4}}, MessageView()),
              "<bad abi:2 index:0x2>");
}

// Random lists checked against Python's own reading of the same bytes.
TEST(RegisterListText, RandomListsMatchPython) {
    std::mt19937 random(11);
    const uint32_t sizes[] = {1, 2, 4, 8, 16};
    const std::vector<uint32_t> indexes = targets::register_indexes(targets::abi::n64);
    std::string input;
    std::string ours;
    for (int round = 0; round < 30; ++round) {
        const uint32_t order = random() % 2;
        std::vector<xq::register_entry> entries(1 + random() % 14);
        std::string names;
        std::size_t slots = 0;
        for (xq::register_entry& entry : entries) {
            entry.index = indexes[random() % indexes.size()];
            entry.size = sizes[random() % 5];
            names += (names.empty() ? "" : ";") +
                     targets::register_display_name(targets::abi::n64, entry.index) + ":" +
                     std::to_string(entry.size);
            slots += entry.size < 4 ? 4 : entry.size;
        }
        // Sometimes too few bytes for the whole list.
        std::vector<uint8_t> values(random() % 3 == 0 ? random() % (slots + 1) : slots);
        std::string hex;
        for (uint8_t& b : values) {
            b = static_cast<uint8_t>(random());
            static const char digits[] = "0123456789abcdef";
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        input += std::to_string(order) + " " + names + " " + (hex.empty() ? "-" : hex) + "\n";
        ours += Nail::FormatRegisterList(options(targets::abi::n64, 1, order), entries,
                                         view_of(values)) +
                "|\n";
    }
    const std::string script = R"(
import sys
for line in sys.argv[1].strip().split('\n'):
    order, names, hexdata = line.split(' ')
    data = b'' if hexdata == '-' else bytes.fromhex(hexdata)
    regs = [(n.split(':')[0], int(n.split(':')[1])) for n in names.split(';')]
    if not data:
        print(' '.join(n for n, s in regs) + '|')
        continue
    pairs, pos = [], 0
    for name, size in regs:
        width = 4 if size < 4 else size
        if pos + width > len(data):
            break
        value = int.from_bytes(data[pos:pos + width], 'big' if order == '1' else 'little')
        if size < 4:
            value &= (1 << (8 * size)) - 1
        pairs.append((name, format(value, '0%dx' % (2 * size))))
        pos += width
    widths = [0] * 6
    for i, (name, _) in enumerate(pairs):
        widths[i % 6] = max(widths[i % 6], len(name))
    text = ''
    for i, (name, value) in enumerate(pairs):
        if i % 6 == 0:
            text += '\n' + ' ' * 11
        text += name.ljust(widths[i % 6]) + '=' + value + ' '
    print(text + '|')
)";
    EXPECT_EQ(ours, test_support::run_python(script, {input}));
}

// The 32-byte xq read_registers request: entries (2, 4) and (35, 8), little-endian.
TEST(RegisterListText, XqMessageWrappers) {
    // Header (sequence number 0x1234, core 1, thread 0, payload 22), reserved, num_registers,
    // then the entries.
    const std::vector<uint8_t> request =
        bytes_of(std::string("4a011234010100000016") + "0000" + "00000002" + "0200000004000000" +
                 "2300000008000000");
    ASSERT_EQ(request.size(), 32u);
    const MessageView rq = view_of(request);
    const PrintOptions o = options(targets::abi::o32, 0, 0);
    EXPECT_EQ(Nail::XqRegisterRequestText(o, rq), "registers=v0 f3");
    EXPECT_EQ(Nail::XqRegisterReplyText(o, MessageView(), rq), "registers=v0 f3");
    const std::vector<uint8_t> values = bytes_of("78563412f0debc9a78563412");
    EXPECT_EQ(Nail::XqRegisterReplyText(o, view_of(values), rq),
              "registers=" + kRow + "v0=12345678 f3=123456789abcdef0 ");

    // write_registers: num_registers says how many entries come before the values.
    const std::vector<uint8_t> write = bytes_of("49000000010000000012000000000001"
                                                "0200000004000000"
                                                "0000000100000002");
    EXPECT_EQ(Nail::XqRegisterRequestText(options(targets::abi::o32, 0, 1), view_of(write)),
              "registers=" + kRow + "v0=00000001 ");
    // The bytes behind the payload are not values; a count above the entries present takes
    // only those, and a count of 0 leaves no register to print.
    std::vector<uint8_t> counted = write;
    counted[15] = 9;
    EXPECT_EQ(Nail::XqRegisterRequestText(options(targets::abi::o32, 0, 1), view_of(counted)),
              "registers=" + kRow + "v0=00000001 ");
    counted[15] = 0;
    EXPECT_EQ(Nail::XqRegisterRequestText(options(targets::abi::o32, 0, 1), view_of(counted)),
              "registers=");
}

TEST(RegisterListText, TamselMessageWrappers) {
    // num_registers 1, entry (29: sp, 4), value 0xdeadbeef.
    std::vector<uint8_t> request = bytes_of("0028002900000000000100000000000000000000"
                                            "ffffffff000000010000001d00000004deadbeef");
    const PrintOptions o = options(targets::abi::o32, 1, 1);
    EXPECT_EQ(Nail::TslRegisterRequestText(o, view_of(request)),
              "registers=" + kRow + "sp=deadbeef ");
    EXPECT_EQ(Nail::TslRegisterReplyText(o, view_of(bytes_of("00000007")), view_of(request)),
              "registers=" + kRow + "sp=00000007 ");
    // A length field longer than the message: only the bytes present are read.
    request[1] = 0x60;
    EXPECT_EQ(Nail::TslRegisterRequestText(o, view_of(request)),
              "registers=" + kRow + "sp=deadbeef ");
    // A message too short for its count field fails instead of reading past it.
    const std::vector<uint8_t> cut(request.begin(), request.begin() + 26);
    EXPECT_THROW(Nail::TslRegisterRequestText(o, view_of(cut)), std::out_of_range);
}

std::vector<uint8_t> rmw_request(uint32_t operation) {
    // guest 0, tc -1, operation, two entries (v0, at), new_value, modify_mask.
    std::vector<uint8_t> request = bytes_of("0040005f000000000000000000000000"
                                            "00000000ffffffff0000000000000002"
                                            "00000000000000000000000000000000"
                                            "00000002000000040000000100000004");
    request[24] = static_cast<uint8_t>(operation >> 24);
    request[25] = static_cast<uint8_t>(operation >> 16);
    request[26] = static_cast<uint8_t>(operation >> 8);
    request[27] = static_cast<uint8_t>(operation);
    return request;
}

TEST(RegisterListText, ReadModWriteRegistersReply) {
    const PrintOptions o = options(targets::abi::o32, 1, 1);
    const std::vector<uint8_t> both = rmw_request(0x600);
    const std::vector<uint8_t> reply =
        tsl_reply_bytes(95, bytes_of("00000001000000020000000300000004"));
    EXPECT_EQ(Nail::TslReadModWriteRegistersReplyText(o, view_of(reply), view_of(both)),
              "old_values=" + kRow + "v0=00000001 at=00000002, new_values=" + kRow +
                  "v0=00000003 at=00000004");
    // Halves are whole words: 18 bytes give 8 and 8.
    const std::vector<uint8_t> odd =
        tsl_reply_bytes(95, bytes_of("000000010000000200000003000000040505"));
    EXPECT_EQ(Nail::TslReadModWriteRegistersReplyText(o, view_of(odd), view_of(both)),
              "old_values=" + kRow + "v0=00000001 at=00000002, new_values=" + kRow +
                  "v0=00000003 at=00000004");
    EXPECT_EQ(
        Nail::TslReadModWriteRegistersReplyText(o, view_of(reply), view_of(rmw_request(0x400))),
        "new_values=" + kRow + "v0=00000001 at=00000002");
    EXPECT_EQ(
        Nail::TslReadModWriteRegistersReplyText(o, view_of(reply), view_of(rmw_request(0x200))),
        "old_values=" + kRow + "v0=00000001 at=00000002");
    EXPECT_EQ(
        Nail::TslReadModWriteRegistersReplyText(o, view_of(reply), view_of(rmw_request(0x001))),
        "");
}

TEST(RegisterListText, ContextRegisters) {
    PrintOptions o = options(targets::abi::o32, 1, 1);
    // The general context's first registers; the walk ends at the last whole value.
    const std::vector<uint8_t> ten = bytes_of("0000000100000002ffff");
    EXPECT_EQ(Nail::FormatContextRegisters(o, 1, 1, 0, 0, view_of(ten)),
              "name=general registers=" + kRow + "zero=00000001 at=00000002 ");
    const std::string names = Nail::FormatContextRegisters(o, 1, 1, 0, 0, MessageView());
    const std::string head = "name=general registers=zero at v0 v1 ";
    const std::string tail = " ra hi lo pc Status Cause EPC BadVAddr";
    ASSERT_GT(names.size(), head.size() + tail.size());
    EXPECT_EQ(names.substr(0, head.size()), head);
    EXPECT_EQ(names.substr(names.size() - tail.size()), tail);

    // 8-byte values: 32-bit words in the data order, the word order apart.
    const std::vector<uint8_t> d0 = bytes_of("0102030405060708");
    EXPECT_EQ(Nail::FormatContextRegisters(o, 1, 1, 1, 276, view_of(d0)),
              "name=floating_point_double registers=" + kRow + "d0=0102030405060708 ");
    EXPECT_EQ(Nail::FormatContextRegisters(o, 0, 0, 1, 276, view_of(d0)),
              "name=floating_point_double registers=" + kRow + "d0=0807060504030201 ");
    EXPECT_EQ(Nail::FormatContextRegisters(o, 1, 0, 1, 276, view_of(d0)),
              "name=floating_point_double registers=" + kRow + "d0=0506070801020304 ");
    // 16-byte values the same way.
    const std::vector<uint8_t> w0 = bytes_of("000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(Nail::FormatContextRegisters(o, 1, 1, 9, 0, view_of(w0)),
              "name=msa registers=" + kRow + "w0=000102030405060708090a0b0c0d0e0f ");
    EXPECT_EQ(Nail::FormatContextRegisters(o, 0, 0, 9, 0, view_of(w0)),
              "name=msa registers=" + kRow + "w0=0f0e0d0c0b0a09080706050403020100 ");
    EXPECT_EQ(Nail::FormatContextRegisters(o, 1, 0, 9, 0, view_of(w0)),
              "name=msa registers=" + kRow + "w0=0c0d0e0f08090a0b0405060700010203 ");

    // Registers of 1 byte take one byte each: Jov's DS0 to DS3 follow the 32 data registers.
    o.abi = targets::abi::jov;
    std::vector<uint8_t> block(32 * 4, 0);
    block.insert(block.end(), {0xa0, 0xa1, 0xa2, 0xa3, 0x11, 0x22, 0x33, 0x44});
    const std::vector<std::string> items =
        items_of(Nail::FormatContextRegisters(o, 1, 1, 0, 0, view_of(block)));
    ASSERT_EQ(items.size(), 39u);
    EXPECT_EQ(items[0], "name=general");
    EXPECT_EQ(items[1], "registers=");
    EXPECT_EQ(items[34], "DS0=a0");
    EXPECT_EQ(items[37], "DS3=a3");
    EXPECT_EQ(items[38], "OPADD0=11223344");

    o.abi = targets::abi::sh_renesas;
    try {
        Nail::FormatContextRegisters(o, 1, 1, 0, 0, view_of(ten));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "No context support for abi sh_renesas");
    }
}

TEST(RegisterListText, ContextModeNames) {
    EXPECT_EQ(Nail::ContextModeName(0), "general");
    EXPECT_EQ(Nail::ContextModeName(12), "real_time_trace_ctrl");
    EXPECT_EQ(Nail::ContextModeName(0xFFFFFFFFu), "bad_context");
    EXPECT_EQ(Nail::ContextModeName(0xFFFF), "<unknown value for context_mode : 0000ffff>");
}

TEST(RegisterListText, SmallDecoders) {
    EXPECT_EQ(Nail::OperationWordText(0x100),
              "restore:0 new_values:0 old_values:0 op:00 atomic:0 unused_bits:00000100");
    EXPECT_EQ(Nail::OperationWordText(0x0603),
              "restore:0 new_values:1 old_values:1 op:01 atomic:1 unused_bits:00000000");
    EXPECT_EQ(Nail::OperationWordText(0xFFFFFFFFu),
              "restore:1 new_values:1 old_values:1 op:7f atomic:1 unused_bits:fffff100");

    const Nail::CoreByteOrders core = Nail::DecodeCoreByteOrders(0xE2);
    EXPECT_TRUE(core.command);
    EXPECT_FALSE(core.memory_data);
    EXPECT_TRUE(core.register_data && core.variable_params && core.channel_data);
    EXPECT_FALSE(core.target);
    EXPECT_EQ(core.spare, 0xA0);

    const Nail::ProbeByteOrders probe = Nail::DecodeProbeByteOrders(0x1E5);
    EXPECT_TRUE(probe.command_little);
    EXPECT_FALSE(probe.memory_data_little);
    EXPECT_TRUE(probe.register_data_little);
    EXPECT_FALSE(probe.variable_params_little || probe.channel_data_little);
    EXPECT_EQ(probe.rest, 0x1E0u);

    EXPECT_EQ(Nail::Swap64(0x0102030405060708ull), 0x0807060504030201ull);
    EXPECT_EQ(Nail::ByteText(0x5a, 16, 4, '0'), "005a");
    EXPECT_EQ(Nail::ByteText(5, 2, 8, '.'), ".....101");
    EXPECT_EQ(Nail::ByteText(255, 10, 0, ' '), "255");
    EXPECT_EQ(Nail::ByteText(0, 16, 100, '0'), std::string(64, '0'));
    EXPECT_THROW(Nail::ByteText(1, 1, 2, '0'), std::invalid_argument);
    EXPECT_EQ(Nail::ByteOrderText(1), "big");
    EXPECT_EQ(Nail::ByteOrderText(0), "little");
    EXPECT_EQ(Nail::ByteOrderText(2), "little");
    EXPECT_EQ(Nail::RegisterValueSlot(1), 4u);
    EXPECT_EQ(Nail::RegisterValueSlot(2), 4u);
    EXPECT_EQ(Nail::RegisterValueSlot(7), 4u);
    EXPECT_EQ(Nail::RegisterValueSlot(16), 16u);
}

} // namespace
