#include "debug/threads/generic_thread.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/thrown_message.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Python's struct places the same values: units in the host's order (little-endian here), or
// reversed; wide values as 32-bit words in the order asked for.
const char* const kModel = R"PY(
import struct, sys
value = int(sys.argv[1], 0)
for case in sys.argv[2:]:
    size, swap, order = (int(v) for v in case.split(','))
    if size == 1:
        out = bytes([value & 0xff])
    elif size in (2, 4):
        out = struct.pack('<H' if size == 2 else '<I', value & ((1 << (8 * size)) - 1))
        if swap: out = out[::-1]
    else:
        words = [(value >> (32 * i)) & 0xffffffff for i in range(size // 4)]
        if order == 1: words.reverse()
        out = b''.join(struct.pack('>I' if swap else '<I', w) for w in words)
    print(out.hex())
)PY";

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

} // namespace

TEST(GenericThreadServices, StoresValuesInTargetOrderAsPythonDoes) {
    struct Case {
        std::uint32_t size;
        bool swap;
        std::uint32_t wordOrder;
    };
    std::vector<Case> cases;
    for (std::uint32_t size : {1u, 2u, 4u, 8u, 16u}) {
        for (bool swap : {false, true}) {
            for (std::uint32_t order : {0u, 1u}) {
                cases.push_back({size, swap, order});
            }
        }
    }
    std::vector<std::string> arguments{"0x0102030405060708a9aaabacadaeafb0"};
    for (const Case& c : cases) {
        arguments.push_back(std::to_string(c.size) + "," + (c.swap ? "1" : "0") + "," +
                            std::to_string(c.wordOrder));
    }
    std::istringstream expected(test_support::run_python(kModel, arguments));
    // The same number, least significant byte first.
    const std::array<std::uint8_t, 16> bytes{0xb0, 0xaf, 0xae, 0xad, 0xac, 0xab, 0xaa, 0xa9,
                                             0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    const integer_variant value = integer_variant::from_bytes(bytes.data(), 16, false);
    ASSERT_TRUE(value.valid());
    for (const Case& c : cases) {
        SCOPED_TRACE(arguments[&c - cases.data() + 1]);
        std::array<std::uint8_t, 20> buffer;
        buffer.fill(0xee);
        CGenericThread::StoreValueInTargetOrder(value, c.size, c.swap, c.wordOrder, buffer.data());
        std::string line;
        ASSERT_TRUE(std::getline(expected, line));
        EXPECT_EQ(Hex(buffer.data(), c.size), line);
        // Nothing past the value is touched.
        EXPECT_EQ(buffer[c.size], 0xee);
    }
}

TEST(GenericThreadServices, RefusesOtherSizesWithoutWriting) {
    std::array<std::uint8_t, 8> buffer;
    buffer.fill(0xee);
    EXPECT_THROW(CGenericThread::StoreValueInTargetOrder(integer_variant(std::uint32_t{7}), 3,
                                                         false, 0, buffer.data()),
                 std::runtime_error);
    EXPECT_EQ(buffer[0], 0xee);
}

TEST(GenericThreadServices, FindsRegisterRequestsInTheRegisterList) {
    xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    ThreadRegisterEntry pc;
    pc.number = 37;
    pc.name = "PC";
    pc.size = 4;
    pc.contextClass = CGenericThread::kMainContext;
    pc.contextOffset = 8;
    thread.registerList().Add(pc);

    const ThreadRegisterEntry found = thread.GetRegisterRequest(37);
    EXPECT_EQ(found.name, "PC");
    EXPECT_EQ(found.contextOffset, 8u);
    EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { thread.GetRegisterRequest(38); }),
              "Register not found");
}
