/*
 * Runs typed element reads and writes against a device model that records its requests, and checks
 * the elements or the memory contents together with the exact requests sent. The table tests build
 * a fresh device, an accessor with a byte order and a transfer for each case, then turn the case's
 * element size into a C++ type to call the templates. One test goes through a whole connection
 * with a big-endian and a little-endian core, where the byte order comes from the core's
 * configuration instead of a constructor argument. The last one covers the conversion of script
 * values into elements.
 */
#include "scripting/xqtiny/typed_memory.h"

#include "foundation/numbers/address_range.h"
#include "protocol/errors/error.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/tests/support/recording_memory_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Scripting::tiny_accessor;
using Scripting::TypedTransfer;
using xqtiny_test::RecordingMemoryDevice;
using bytes = std::vector<std::uint8_t>;

const Nail::TargetSelector target(0, 0);

TargetAddress At(std::uint64_t value, std::uint32_t kind = TargetAddress::kind_32) {
    return TargetAddress(value, kind);
}

// Flattens the log so that one comparison covers the number, order and shape of the requests. A
// text such as "read 31 0x1008 8 1" gives the direction, memory type, address, element size and
// element count.
std::vector<std::string> Texts(const RecordingMemoryDevice& device) {
    std::vector<std::string> out;
    for (const auto& request : device.requests) {
        out.push_back(request.Text());
    }
    return out;
}

// Memory from 0x1000 holding 0x10, 0x11, ... for 64 bytes.
void Prefill(RecordingMemoryDevice& device, std::uint64_t at = 0x1000) {
    // Each byte is 0x10 plus its offset, so a value tells which address it came from: 0x13 can
    // only be offset 3. With 64 bytes the values end at 0x4F and never repeat.
    bytes content(64);
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>(0x10 + i);
    }
    device.Fill(at, content);
}

struct ReadCase {
    const char* what;
    std::int32_t order; // target byte order
    std::uint64_t address;
    std::uint32_t size; // element size
    std::uint32_t count;
    std::int32_t type;
    // Goes into the transfer as its last member. An 8-byte read is sent as one 8-byte element only
    // if this is set and the memory type is a wide one: type 31 with it gives "8 1", type 32
    // without it gives "4 2", and type 0 stays at words even with it.
    bool wideDirect;
    std::vector<std::string> requests;
    // Held as 64-bit numbers whatever the element size, so that one table serves all four widths.
    std::vector<std::uint64_t> values;
};

std::vector<std::uint64_t> ReadValues(const TypedTransfer& transfer, const ReadCase& c) {
    std::vector<std::uint64_t> out;
    // Only the type of the argument matters; its value is not used. It gives T, which a plain
    // lambda could not take as a template argument.
    auto take = [&](auto zero) {
        using T = decltype(zero);
        std::vector<T> values(c.count);
        Scripting::ReadElements<T>(transfer, At(c.address), c.count, values.data(), c.type,
                                   std::nullopt);
        // T is unsigned, so widening to 64 bits adds zeros and a byte such as 0xFF would not turn
        // into a negative number.
        out.assign(values.begin(), values.end());
    };
    switch (c.size) {
    case 1:
        take(std::uint8_t{});
        break;
    case 2:
        take(std::uint16_t{});
        break;
    case 4:
        take(std::uint32_t{});
        break;
    default:
        take(std::uint64_t{});
        break;
    }
    return out;
}

TEST(TypedMemoryTest, ReadsAreWordAlignedAndInTheScriptsByteOrder) {
    // Requests are rounded out to whole words. Two words at 0x1002 cover 0x1002 to 0x1009, which
    // becomes 0x1000 to 0x100B, hence three words; the elements are then cut out of the bytes from
    // offset 2, and big-endian order makes 12 13 14 15 into 0x12131415. A halfword at 0x1003 ends
    // at 0x1004 and so needs two words.
    const ReadCase cases[] = {
        {"3 bytes inside a word",
         0,
         0x1001,
         1,
         3,
         0,
         true,
         {"read 0 0x1000 4 1"},
         {0x11, 0x12, 0x13}},
        {"an aligned word, little-endian",
         0,
         0x1000,
         4,
         1,
         0,
         true,
         {"read 0 0x1000 4 1"},
         {0x13121110}},
        {"an aligned word, big-endian",
         1,
         0x1000,
         4,
         1,
         0,
         true,
         {"read 0 0x1000 4 1"},
         {0x10111213}},
        {"words not aligned",
         1,
         0x1002,
         4,
         2,
         0,
         true,
         {"read 0 0x1000 4 3"},
         {0x12131415, 0x16171819}},
        {"a halfword across a word boundary",
         1,
         0x1003,
         2,
         1,
         0,
         true,
         {"read 0 0x1000 4 2"},
         {0x1314}},
        {"halfwords, little-endian",
         0,
         0x1004,
         2,
         2,
         0,
         true,
         {"read 0 0x1004 4 1"},
         {0x1514, 0x1716}},
        {"64-bit elements of a wide type from a simulator",
         0,
         0x1008,
         8,
         1,
         31,
         true,
         {"read 31 0x1008 8 1"},
         {0x1F1E1D1C1B1A1918}},
        {"64-bit elements of a wide type from a hardware probe",
         0,
         0x1008,
         8,
         1,
         32,
         false,
         {"read 32 0x1008 4 2"},
         {0x1F1E1D1C1B1A1918}},
        {"64-bit elements of an ordinary type",
         1,
         0x1008,
         8,
         1,
         0,
         true,
         {"read 0 0x1008 4 2"},
         {0x18191A1B1C1D1E1F}},
    };
    for (const ReadCase& c : cases) {
        RecordingMemoryDevice device;
        // Filling leaves no entry in the log: the expected requests hold the reads alone.
        Prefill(device);
        tiny_accessor accessor(c.order, device, target);
        const TypedTransfer transfer{accessor, 0, c.wideDirect};
        // Has to run before the request check below, since this call is what fills the log.
        EXPECT_EQ(ReadValues(transfer, c), c.values) << c.what;
        EXPECT_EQ(Texts(device), c.requests) << c.what;
    }
}

// The range ends at 0xFFFFFFFD + 3 = 0x100000000, one past the last 32-bit address. That end is
// allowed, so a range check must not work with an end cut to 32 bits, where it would be 0 and lie
// below the start.
TEST(TypedMemoryTest, TheLastBytesBelowTheTopOfA32BitSpaceAreReadable) {
    RecordingMemoryDevice device;
    device.Fill(0xFFFFFFFCu, {1, 2, 3, 4});
    tiny_accessor accessor(0, device, target);
    const TypedTransfer transfer{accessor, 0, true};
    std::uint8_t got[3] = {};
    Scripting::ReadElements<std::uint8_t>(transfer, At(0xFFFFFFFDu), 3, got, 0, std::nullopt);
    EXPECT_EQ(bytes(got, got + 3), (bytes{2, 3, 4}));
    EXPECT_EQ(Texts(device), (std::vector<std::string>{"read 0 0xfffffffc 4 1"}));
}

TEST(TypedMemoryTest, ALengthPastTheAddressSpaceIsRefusedBeforeAnyRequest) {
    struct Case {
        const char* what;
        std::uint64_t address;
        std::uint32_t kind;
        std::uint32_t count; // of 64-bit elements
    };
    // In the second case 3 elements are 24 bytes, and 0xFFFFFFF0 + 24 is 0x100000008, past the
    // 32-bit top. In the third, 16 bytes from 0xFFFFFFFFFFFFFFF8 wrap round to 8 even in 64-bit
    // arithmetic, so comparing the sum with a limit would not notice it.
    const Case cases[] = {
        // count * 8 is 2^32 + 0x10: cut to 32 bits it would be a 16-byte read at 0x10.
        {"a length that only fits in 64 bits", 0x10, TargetAddress::kind_32, 0x20000002u},
        {"a range that runs past the top", 0xFFFFFFF0u, TargetAddress::kind_32, 3},
        {"a 64-bit range that runs past the top", 0xFFFFFFFFFFFFFFF8ull, TargetAddress::kind_64, 2},
    };
    for (const Case& c : cases) {
        RecordingMemoryDevice device;
        tiny_accessor accessor(0, device, target);
        const TypedTransfer transfer{accessor, 0, true};
        // The null buffer goes with a count that is not zero, so the refusal must also come before
        // the buffer is touched. The same holds for the write below.
        EXPECT_THROW(Scripting::ReadElements<std::uint64_t>(transfer, At(c.address, c.kind),
                                                            c.count, nullptr, 0, std::nullopt),
                     zel::invalid_range_error)
            << c.what;
        EXPECT_THROW(Scripting::WriteElements<std::uint64_t>(transfer, At(c.address, c.kind),
                                                             c.count, nullptr, 0, std::nullopt),
                     zel::invalid_range_error)
            << c.what;
        // Both calls used the same device, so one check covers the read and the write.
        EXPECT_TRUE(device.requests.empty()) << c.what;
    }
}

struct WriteCase {
    const char* what;
    std::int32_t order;
    std::uint64_t address;
    std::uint32_t size;
    std::vector<std::uint64_t> values;
    std::vector<std::string> requests;
    bytes memory; // 0x1000 to 0x100f afterwards
};

TEST(TypedMemoryTest, WritesMergePartialWordsAndStoreTheTargetsByteOrder) {
    // A word that is only partly covered is read first, so that its other bytes survive the write.
    // The halfword at 0x1002 leaves 0x10 and 0x11 in place and stores A1 B2 or B2 A1 by byte
    // order. The word at 0x1006 ends at 0x1009 and touches two words in part; both are read in one
    // request and written back in one. Ranges made of whole words skip the read, whatever the
    // element size.
    const WriteCase cases[] = {
        {"a halfword at offset 2, big-endian",
         1,
         0x1002,
         2,
         {0xA1B2},
         {"read 0 0x1000 4 1", "write 0 0x1000 4 1"},
         {0x10, 0x11, 0xA1, 0xB2, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
          0x1F}},
        {"a halfword at offset 2, little-endian",
         0,
         0x1002,
         2,
         {0xA1B2},
         {"read 0 0x1000 4 1", "write 0 0x1000 4 1"},
         {0x10, 0x11, 0xB2, 0xA1, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
          0x1F}},
        {"8 aligned bytes: no read",
         1,
         0x1000,
         1,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {"write 0 0x1000 4 2"},
         {1, 2, 3, 4, 5, 6, 7, 8, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}},
        {"aligned words, big-endian",
         1,
         0x1004,
         4,
         {0xA0A1A2A3, 0xB0B1B2B3},
         {"write 0 0x1004 4 2"},
         {0x10, 0x11, 0x12, 0x13, 0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3, 0x1C, 0x1D, 0x1E,
          0x1F}},
        {"a word across two words, little-endian",
         0,
         0x1006,
         4,
         {0xA0A1A2A3},
         {"read 0 0x1004 4 2", "write 0 0x1004 4 2"},
         {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0xA3, 0xA2, 0xA1, 0xA0, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
          0x1F}},
        {"an aligned 64-bit value goes as words",
         1,
         0x1008,
         8,
         {0x0102030405060708},
         {"write 0 0x1008 4 2"},
         {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const WriteCase& c : cases) {
        RecordingMemoryDevice device;
        Prefill(device);
        tiny_accessor accessor(c.order, device, target);
        const TypedTransfer transfer{accessor, 0, true};
        const auto n = static_cast<std::uint32_t>(c.values.size());
        auto put = [&](auto zero) {
            using T = decltype(zero);
            // Narrows the table's 64-bit numbers to the element type; the values in each case fit
            // its size.
            const std::vector<T> values(c.values.begin(), c.values.end());
            Scripting::WriteElements<T>(transfer, At(c.address), n, values.data(), 0, std::nullopt);
        };
        switch (c.size) {
        case 1:
            put(std::uint8_t{});
            break;
        case 2:
            put(std::uint16_t{});
            break;
        case 4:
            put(std::uint32_t{});
            break;
        default:
            put(std::uint64_t{});
            break;
        }
        EXPECT_EQ(Texts(device), c.requests) << c.what;
        // Compares all 16 bytes and not just the written ones, so that damage to neighbouring
        // bytes shows up too.
        EXPECT_EQ(device.Bytes(0x1000, 16), c.memory) << c.what;
    }
}

TEST(TypedMemoryTest, AMisalignedWriteWhoseFirstReadFailsWritesNothing) {
    RecordingMemoryDevice device;
    Prefill(device);
    // Makes the next request fail. The failed request still enters the log, which is why the read
    // is expected there below.
    device.failNext = "no access";
    tiny_accessor accessor(0, device, target);
    const TypedTransfer transfer{accessor, 0, true};
    const std::uint8_t value = 0xAA;
    // The byte at 0x1001 needs the rest of its word, so the read comes first. With that read
    // failed there is nothing to merge with, and writing anyway would destroy the three other
    // bytes. The last argument, 3, is the ASID that must reach the device with the read.
    EXPECT_THROW(Scripting::WriteElements<std::uint8_t>(transfer, At(0x1001), 1, &value, 0, 3),
                 Nail::Error::any);
    EXPECT_EQ(Texts(device), (std::vector<std::string>{"read 0 0x1000 4 1"}));
    EXPECT_EQ(device.requests[0].asid, std::optional<std::uint32_t>(3));
    EXPECT_EQ(device.Bytes(0x1000, 2), (bytes{0x10, 0x11}));
}

TEST(TypedMemoryTest, TheSelectedTargetsConfigurationGivesTheByteOrder) {
    // The two configurations differ only in bit 15 of the first word, the BE bit of the MIPS
    // Config register.
    const std::array<std::uint32_t, 4> bigEndian = {0x80008482, 0x80000000, 0x80000000, 0};
    const std::array<std::uint32_t, 4> littleEndian = {0x80000482, 0x80000000, 0x80000000, 0};
    xqtiny_test::TinyOnModel t(
        "Simulator sim", xqtiny_test::BoardOf({{xqtiny_test::MipsCore(0x19300, 0, bigEndian),
                                                xqtiny_test::MipsCore(0x19300, 0, littleEndian)}}));
    const Scripting::TargetSelection big{0, 0, 0, 0};
    const Scripting::TargetSelection little{1, 0, 1, 0};
    // Nothing to move: nothing is asked of the probe, not even the target's configuration.
    EXPECT_TRUE(
        Scripting::ReadMemoryElements<std::uint32_t>(t.tiny, big, At(0x1000), 0, 0, std::nullopt)
            .empty());
    Scripting::WriteMemoryElements<std::uint16_t>(t.tiny, big, At(0x1000), {}, 0, std::nullopt);
    // Has to stand before the transfers below, which move data and need the core's configuration
    // for the byte order.
    EXPECT_TRUE(t.tiny.cpuInfoCache.empty());

    Scripting::WriteMemoryElements<std::uint32_t>(t.tiny, big, At(0x1000), {0x11223344}, 0,
                                                  std::nullopt);
    Scripting::WriteMemoryElements<std::uint32_t>(t.tiny, little, At(0x1004), {0x11223344}, 0,
                                                  std::nullopt);
    // Taken straight from the model's memory, so that a byte order mistake made alike in writing
    // and reading cannot cancel itself out.
    std::vector<std::uint8_t> stored;
    for (std::uint64_t at = 0x1000; at < 0x1008; ++at) {
        stored.push_back(t.probe().memory.at(at));
    }
    EXPECT_EQ(stored, (bytes{0x11, 0x22, 0x33, 0x44, 0x44, 0x33, 0x22, 0x11}));
    // Reads the little-endian core's bytes 44 33 22 11 through the big-endian one: the selection
    // decides the order, not who wrote the data.
    EXPECT_EQ(
        Scripting::ReadMemoryElements<std::uint16_t>(t.tiny, big, At(0x1004), 2, 0, std::nullopt),
        (std::vector<std::uint16_t>{0x4433, 0x2211}));
}

// A value that already has the element's width is taken as it is. A wider integer keeps its low
// bits without an error: 0x1234 gives the byte 0x34, 0x12345 the halfword 0x2345. Text is not
// converted but refused.
TEST(TypedMemoryTest, ElementsComeFromScriptValuesOfTheirWidthOrAreCut) {
    EXPECT_EQ(Scripting::ByteFromAny(Scripting::Any(static_cast<unsigned char>(0xAB))), 0xAB);
    EXPECT_EQ(Scripting::ByteFromAny(Scripting::Any(0x1234)), 0x34);
    EXPECT_EQ(Scripting::HalfwordFromAny(Scripting::Any(static_cast<unsigned short>(0xBEEF))),
              0xBEEF);
    EXPECT_EQ(Scripting::HalfwordFromAny(Scripting::Any(0x12345)), 0x2345);
    EXPECT_THROW(Scripting::ByteFromAny(Scripting::Any("abc")), Scripting::InvalidConversion);
}

} // namespace
