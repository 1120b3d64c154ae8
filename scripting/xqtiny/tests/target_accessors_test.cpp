/*
 * Checks how tiny_accessor turns script memory requests into probe requests, and how
 * comms_target_accessor reads words and moves registers. The tests run an accessor over a
 * RecordingMemoryDevice and look at both the bytes moved and the requests recorded, since right
 * bytes alone would not show a needless or badly sized transfer. Through a view, script bytes are
 * packed `stride` to a unit: the unit index is (address - scriptBase) / stride, and the probe
 * address is targetBase + index * unitSize.
 */
#include "scripting/xqtiny/target_accessors.h"

#include "protocol/errors/error.h"
#include "scripting/xqtiny/tests/support/recording_memory_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Scripting::MemoryViews;
using Scripting::MemoryViewTranslation;
using Scripting::tiny_accessor;
using xqtiny_test::MemoryRequest;
using xqtiny_test::RecordingMemoryDevice;
using bytes = std::vector<std::uint8_t>;

// The recorder doesn't keep the selector, so no check here depends on its values.
const Nail::TargetSelector target(0, 1);

TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// Script memory of type 0 from 0x100, `stride` bytes per unit of 4 (or 16) bytes of probe
// memory type 16 from 0x8000, up to 0x8040.
MemoryViews View(std::uint32_t stride, std::uint32_t unit, std::uint32_t mask = 0xFFFFFFFFu,
                 std::uint32_t shift = 0) {
    MemoryViewTranslation view;
    view.scriptBase = At(0x100);
    view.stride = stride;
    view.targetBase = At(0x8000);
    // Exclusive: the view spans 0x40 target bytes, which is 16 units of 4 or 4 units of 16.
    view.limit = TargetAddress(0x8040, TargetAddress::kind_64);
    view.unitSize = unit;
    view.targetType = 16;
    view.mask = mask;
    view.shift = shift;
    // The key is the script's memory type, so the view applies to requests of type 0 and turns
    // them into type 16.
    return {{0, view}};
}

// Starts at 1 so that data bytes stand out from padding and from memory never written, which both
// read as 0.
bytes Sequence(std::size_t n, std::uint8_t first = 1) {
    bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(first + i);
    }
    return out;
}

// The protocol error the call raised.
Nail::Error::any Raised(const std::function<void()>& call) {
    // An exception of another type is not caught here and fails the test by itself.
    try {
        call();
    } catch (const Nail::Error::any& error) {
        return error;
    }
    // The function must return a value, which rules out a fatal assertion, so it records a failure
    // and returns an error numbered 0, which the callers' number checks reject as well.
    ADD_FAILURE() << "nothing raised";
    return Nail::Error::any(0, 0, "", 0);
}

// A stride of 0 marks the case that runs without a view; its unit is then unused.
struct TranslationCase {
    const char* what;
    std::uint32_t stride;
    std::uint32_t unit;
    std::uint64_t address; // script address of the write and the read back
    std::size_t length;
    MemoryRequest write;       // the probe request of the write
    std::uint64_t targetStart; // where the target bytes are checked
    bytes target;              // target bytes after the write
};

TEST(TargetAccessorsTest, ViewsCarryScriptBytesInTheTargetsUnits) {
    // In the stride 3 row, six bytes fill two units of 4, each with three data bytes and a zero.
    // In the stride 12 row, 0x10C lies 12 bytes past the script base, which is unit 1, so the
    // write starts at 0x8000 + 16 = 0x8010 and 24 bytes take two units.
    const TranslationCase cases[] = {
        {"no view for the type", 0, 0, 0x2002, 6, {true, 0, 0x2002, 1, 6, {}}, 0x2002, Sequence(6)},
        {"stride equal to the unit",
         4,
         4,
         0x104,
         8,
         {true, 16, 0x8004, 4, 2, {}},
         0x8004,
         Sequence(8)},
        {"stride 3 in units of 4",
         3,
         4,
         0x100,
         6,
         {true, 16, 0x8000, 4, 2, {}},
         0x8000,
         {1, 2, 3, 0, 4, 5, 6, 0}},
        {"stride 12 in units of 16",
         12,
         16,
         0x10C,
         24,
         {true, 16, 0x8010, 16, 2, {}},
         0x8010,
         {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 0, 0, 0, 0,
          13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 0, 0, 0, 0}},
    };
    for (const TranslationCase& c : cases) {
        RecordingMemoryDevice device;
        const MemoryViews views = c.stride == 0 ? MemoryViews() : View(c.stride, c.unit);
        tiny_accessor accessor(0, device, target, views);
        const bytes data = Sequence(c.length);
        accessor.Write(0, At(c.address), static_cast<std::uint32_t>(c.length), data.data(), 1,
                       std::nullopt);
        // Whole units need no read beforehand, so the write must be the sole request. The
        // assertion also guards the index below.
        ASSERT_EQ(device.requests.size(), 1u) << c.what;
        EXPECT_EQ(device.requests[0].Text(), c.write.Text()) << c.what;
        EXPECT_EQ(device.Bytes(c.targetStart, c.target.size()), c.target) << c.what;

        // 0xEE occurs in none of the data, so a byte the read fails to fill shows up in the
        // comparison.
        bytes back(c.length, 0xEE);
        accessor.Read(0, At(c.address), static_cast<std::uint32_t>(c.length), back.data(), 1,
                      std::nullopt);
        EXPECT_EQ(back, data) << c.what;
        MemoryRequest read = c.write;
        read.write = false;
        EXPECT_EQ(device.requests.back().Text(), read.Text()) << c.what;
    }
}

TEST(TargetAccessorsTest, AReadInsideUnitsReturnsTheRequestedBytes) {
    RecordingMemoryDevice device;
    // The 0xF0 to 0xF2 bytes lie past the stride in their units and must never reach the script.
    device.Fill(0x8000, {1, 2, 3, 0xF0, 4, 5, 6, 0xF1, 7, 8, 9, 0xF2});
    tiny_accessor accessor(0, device, target, View(3, 4));
    bytes got(5);
    // Script offsets 1 to 5 are bytes 1 and 2 of unit 0 and bytes 0 to 2 of unit 1, so two whole
    // units are read and the third is left alone.
    accessor.Read(0, At(0x101), 5, got.data(), 1, std::nullopt);
    EXPECT_EQ(got, (bytes{2, 3, 4, 5, 6}));
    EXPECT_EQ(device.requests.back().Text(), "read 16 0x8000 4 2");
}

TEST(TargetAccessorsTest, AWriteIntoPartOfAUnitKeepsTheBytesBesideIt) {
    RecordingMemoryDevice device;
    device.Fill(0x8000, {1, 2, 3, 0xF0, 4, 5, 6, 0xF1});
    tiny_accessor accessor(0, device, target, View(3, 4));
    const bytes data = {0xA1, 0xA2, 0xA3};
    // Offset 2 is the last script byte of unit 0, and the other two bytes open unit 1. Script
    // bytes 1, 2 and 6 and the filler bytes 0xF0 and 0xF1 have to survive.
    accessor.Write(0, At(0x102), 3, data.data(), 1, std::nullopt);
    EXPECT_EQ(device.Bytes(0x8000, 8), (bytes{1, 2, 0xA1, 0xF0, 0xA2, 0xA3, 6, 0xF1}));
    // Both units are fetched in one read, patched and put back in one write, in that order.
    ASSERT_EQ(device.requests.size(), 2u);
    EXPECT_EQ(device.requests[0].Text(), "read 16 0x8000 4 2");
    EXPECT_EQ(device.requests[1].Text(), "write 16 0x8000 4 2");
}

TEST(TargetAccessorsTest, WordTransformsApplyOnTheWayToAndFromTheTarget) {
    struct Case {
        std::uint32_t mask;
        std::uint32_t shift;
        std::uint32_t written; // the script's word
        std::uint32_t stored;  // the target's word
        std::uint32_t readBack;
    };
    // The rows pin the order of the steps: a write masks, then shifts right. 0xAABBCCDD under mask
    // 0xFFFFFF00 and shift 8 becomes 0xAABBCC00 and then 0x00AABBCC; shifting first would give
    // 0x00AABB00. Reading shifts left again, and the bits lost on the way come back as 0.
    const Case cases[] = {
        {0xFFFFFFFFu, 0, 0xAABBCCDDu, 0xAABBCCDDu, 0xAABBCCDDu},
        {0x0000FFFFu, 0, 0xAABBCCDDu, 0x0000CCDDu, 0x0000CCDDu},
        {0xFFFFFF00u, 8, 0xAABBCCDDu, 0x00AABBCCu, 0xAABBCC00u},
        {0xFFFFFFFFu, 36, 0x12345678u, 0x01234567u, 0x12345670u}, // shift counted modulo 32
    };
    for (const Case& c : cases) {
        RecordingMemoryDevice device;
        tiny_accessor accessor(0, device, target, View(4, 4, c.mask, c.shift));
        accessor.Write(0, At(0x100), 1, &c.written, 4, std::nullopt);
        std::uint32_t stored = 0;
        const bytes raw = device.Bytes(0x8000, 4);
        // Copied in the host's byte order, the same in which the script's word was handed over.
        std::memcpy(&stored, raw.data(), 4);
        EXPECT_EQ(stored, c.stored) << std::hex << c.mask << " " << c.shift;
        std::uint32_t back = 0;
        accessor.Read(0, At(0x100), 1, &back, 4, std::nullopt);
        EXPECT_EQ(back, c.readBack) << std::hex << c.mask << " " << c.shift;
    }
}

TEST(TargetAccessorsTest, APartialUnitWriteThroughALossyTransformIsRefused) {
    RecordingMemoryDevice device;
    device.Fill(0x8000, {0xFF, 0xFF, 0xFF, 0xFF});
    // Writing one of a unit's three script bytes means keeping its neighbours, but the mask drops
    // the upper half of the word, so they can't be rebuilt from what a read gives. Memory filled
    // with 0xFF would show any zeros written back.
    tiny_accessor accessor(0, device, target, View(3, 4, 0x0000FFFFu, 0));
    const std::uint8_t data = 0x11;
    EXPECT_THROW(accessor.Write(0, At(0x101), 1, &data, 1, std::nullopt), std::runtime_error);
    EXPECT_EQ(device.Bytes(0x8000, 4), (bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // A read before the refusal is allowed, a write is not.
    for (const MemoryRequest& request : device.requests) {
        EXPECT_FALSE(request.write);
    }
}

TEST(TargetAccessorsTest, RequestsOutsideAViewAreRefusedNotWrapped) {
    struct Case {
        const char* what;
        std::uint64_t address;
        std::uint32_t count;
    };
    // The view holds 16 units of 3 bytes: script bytes 0x100 to 0x12F.
    const Case cases[] = {
        {"below the script base", 0xFF, 2},
        {"far below the script base", 0x0, 4},
        {"past the limit", 0x12E, 4},
        {"starting past the limit", 0x200, 1},
        {"running past the top of the address space", 0x100, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        RecordingMemoryDevice device;
        tiny_accessor accessor(0, device, target, View(3, 4));
        bytes buffer(16);
        const Nail::Error::any error = Raised([&] {
            // The huge count gets a null buffer, so the refusal has to come before the buffer is
            // touched.
            accessor.Read(0, At(c.address), c.count, c.count < 16 ? buffer.data() : nullptr, 1,
                          std::nullopt);
        });
        EXPECT_EQ(error.Number(), 0xD0002u) << c.what;
        // The accessor itself must refuse: the device would have recorded the request even when
        // raising an error.
        EXPECT_TRUE(device.requests.empty()) << c.what;
    }
    // The last bytes the view holds are still reachable.
    RecordingMemoryDevice device;
    tiny_accessor accessor(0, device, target, View(3, 4));
    bytes last(3);
    // 0x12D is 45 bytes past the script base, the start of unit 15, so the request goes to 0x8000
    // + 15 * 4 = 0x803C and ends exactly at the limit.
    accessor.Read(0, At(0x12D), 3, last.data(), 1, std::nullopt);
    EXPECT_EQ(device.requests.back().Text(), "read 16 0x803c 4 1");
}

TEST(TargetAccessorsTest, ShortTransfersNameWhatMovedAndTheTransfer) {
    struct Case {
        bool write;
        std::uint32_t shortBy;
        std::optional<std::int32_t> asid;
        const char* detail;
        const char* context;
    };
    // The count in the detail is the 4 elements asked for less shortBy, with "No" in place of 0.
    // The asid prints as at least two hex digits, so 5 gives 0x05 and 0x1ab stays whole, and a
    // missing one prints as <current>.
    const Case cases[] = {
        {false, 4, std::nullopt, "No elements read.",
         "address=0x00001000, count=4, element=4, type=0x07, asid=<current>"},
        {true, 1, 5, "Only 3 elements written.",
         "address=0x00001000, count=4, element=4, type=0x07, asid=0x05"},
        {false, 2, 0x1ab, "Only 2 elements read.",
         "address=0x00001000, count=4, element=4, type=0x07, asid=0x1ab"},
    };
    for (const Case& c : cases) {
        RecordingMemoryDevice device;
        device.memory_short_by = c.shortBy;
        // Built without views, so the context shows the script's own address and type.
        tiny_accessor accessor(0, device, target);
        std::uint32_t words[4] = {};
        const Nail::Error::any error = Raised([&] {
            if (c.write) {
                accessor.Write(7, At(0x1000), 4, words, 4, c.asid);
            } else {
                accessor.Read(7, At(0x1000), 4, words, 4, c.asid);
            }
        });
        EXPECT_EQ(error.Number(), 0xD0002u);
        EXPECT_EQ(error.detail, c.detail);
        EXPECT_EQ(error.context, c.context);
        EXPECT_NE(std::string(error.what()).find("CON: The address is not mapped in the MMU"),
                  std::string::npos)
            << error.what();
    }
}

TEST(TargetAccessorsTest, ProbeErrorsPassOnWithTheTranslatedTransfer) {
    RecordingMemoryDevice device;
    device.failNext = "refused";
    tiny_accessor accessor(0, device, target, View(3, 4));
    bytes buffer(6);
    const Nail::Error::any error =
        Raised([&] { accessor.Read(0, At(0x103), 6, buffer.data(), 1, 9); });
    EXPECT_EQ(error.Number(), 0x50002u);
    EXPECT_EQ(error.detail, "refused");
    // The context describes the probe's transfer, not the script's: 0x103 is the start of unit 1,
    // at 0x8004, and six bytes make two units. It carries no asid, so that is checked on the
    // recorded request.
    EXPECT_EQ(error.context, "address=0x00008004, count=2, element=4, type=0x10");
    // A refused request is recorded as well, so a size of 1 also shows that the accessor did not
    // try again.
    ASSERT_EQ(device.requests.size(), 1u);
    EXPECT_EQ(device.requests[0].asid, std::optional<std::uint32_t>(9));
}

TEST(TargetAccessorsTest, TheDescriptionAccessorReadsWordsAsTheProbeGivesThem) {
    for (std::uint32_t order : {0u, 1u}) {
        auto device = std::make_shared<RecordingMemoryDevice>();
        device->core_config.target = order;
        device->Fill(0x2000, {0x12, 0x34, 0x56, 0x78});
        Scripting::comms_target_accessor accessor(device, target, 6);
        // The bytes 12 34 56 78 read as a little-endian word under both settings of
        // core_config.target, so the accessor must not swap by that setting.
        EXPECT_EQ(accessor.read_word(At(0x2000), 3), 0x78563412u) << order;
        ASSERT_EQ(device->requests.size(), 1u);
        EXPECT_EQ(device->requests[0].Text(), "read 3 0x2000 4 1");
        EXPECT_EQ(device->requests[0].asid, std::nullopt);
    }
}

TEST(TargetAccessorsTest, TheDescriptionAccessorMovesRegistersByIndex) {
    auto device = std::make_shared<RecordingMemoryDevice>(VrellSerialNum::Simulator);
    device->Set(88, 0x80000482);
    Scripting::comms_target_accessor accessor(device, target, 4);
    EXPECT_EQ(accessor.read_registers({88})[0].to_uint64(), 0x80000482u);
    accessor.write_registers({90}, {integer_variant(std::uint32_t{7})});
    EXPECT_EQ(device->Value(90), 7u);
    // A register that keeps its value against writes is not writable; one that takes it is,
    // and gets its own value back.
    device->fixedBits[91] = ~std::uint64_t{0};
    // Set goes around the fixed bits, which is why the register can still be given a value after
    // all its bits were fixed.
    device->Set(91, 0x1234);
    EXPECT_FALSE(accessor.has_register(91));
    EXPECT_TRUE(accessor.has_register(90));
    // Testing a register writes to it, so the 7 stored earlier must be back afterwards.
    EXPECT_EQ(device->Value(90), 7u);
}

} // namespace
