#include "debug/memory/memory_accessor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

MemoryAccessRequest Rule(std::int32_t direction, std::uint64_t start, std::uint64_t end,
                         std::int32_t size = 4, std::int32_t mode = kModeNone) {
    return MemoryAccessRequest(direction, At(start), At(end), size, mode);
}

// Target memory behind a scripted comms: bytes it holds (0xee where nothing was written), the
// calls it was asked, and faults on request: a cap on the bytes the next call moves, a failing
// call.
class model_memory : public MemoryAccessor::Accessor {
public:
    void Read(std::int32_t type, const TargetAddress& start, std::uint64_t length, void* data,
              std::int32_t size, std::uint64_t& done, std::uint32_t pass) override {
        const std::uint64_t moved = Begin("read", type, start, length, size, pass);
        auto* out = static_cast<std::uint8_t*>(data);
        for (std::uint64_t i = 0; i < moved; ++i) {
            const auto found = bytes.find(start.value + i);
            out[i] = found == bytes.end() ? 0xee : found->second;
        }
        done = moved;
    }
    void Write(std::int32_t type, const TargetAddress& start, std::uint64_t length,
               const void* data, std::int32_t size, std::uint64_t& done,
               std::uint32_t pass) override {
        const std::uint64_t moved = Begin("write", type, start, length, size, pass);
        const auto* in = static_cast<const std::uint8_t*>(data);
        for (std::uint64_t i = 0; i < moved; ++i) {
            bytes[start.value + i] = in[i];
        }
        done = moved;
    }
    void ReadModifyWrite(std::int32_t type, const TargetAddress& start, std::uint64_t length,
                         MemoryAccessor::ReadModifyWriteValue value, std::int32_t size,
                         std::uint64_t& done, std::uint32_t pass) override {
        const std::uint64_t moved = Begin("rmw", type, start, length, size, pass);
        for (std::uint64_t i = 0; i < moved; ++i) {
            std::uint8_t& b = bytes[start.value + i];
            const auto shift = 8 * ((start.value + i) % 4);
            const auto v = static_cast<std::uint8_t>(value.value >> shift);
            const auto m = static_cast<std::uint8_t>(value.mask >> shift);
            b = static_cast<std::uint8_t>((b & ~m) | (v & m));
        }
        lastOptions = value.options;
        done = moved;
    }

    std::string Bytes(std::uint64_t start, std::uint64_t count) const {
        std::string text;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto found = bytes.find(start + i);
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", found == bytes.end() ? 0xee : found->second);
            text += hex;
        }
        return text;
    }

    std::map<std::uint64_t, std::uint8_t> bytes;
    std::vector<std::string> calls;
    // Caps the bytes moved by the call of that number (from 0).
    std::map<std::size_t, std::uint64_t> caps;
    std::size_t failingCall = ~std::size_t{0};
    std::uint32_t lastOptions = 0;

private:
    std::uint64_t Begin(const char* what, std::int32_t type, const TargetAddress& start,
                        std::uint64_t length, std::int32_t size, std::uint32_t pass) {
        char text[96];
        std::snprintf(text, sizeof text, "%s %llx+%llx/%d", what,
                      static_cast<unsigned long long>(start.value),
                      static_cast<unsigned long long>(length), size);
        EXPECT_EQ(type, 3);
        EXPECT_EQ(pass, 77u);
        const std::size_t call = calls.size();
        calls.push_back(text);
        if (call == failingCall) {
            throw std::runtime_error("probe link lost");
        }
        const auto cap = caps.find(call);
        return cap == caps.end() ? length : std::min(length, cap->second);
    }
};

const MemoryAccessDescriptor kContext = {3, 0, 0, 0};

std::string Summary(const MemoryAccessResults& results) {
    std::string text;
    for (const MemoryAccessResult& r : results) {
        char piece[96];
        std::snprintf(piece, sizeof piece, "%s%llx+%llx:%d", text.empty() ? "" : " ",
                      static_cast<unsigned long long>(r.address.value),
                      static_cast<unsigned long long>(r.length), r.code);
        text += piece;
        if (!r.text.empty()) {
            text += "(" + r.text + ")";
        }
    }
    return text;
}

std::string Joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& c : calls) {
        text += (text.empty() ? "" : ", ") + c;
    }
    return text;
}

TEST(MemoryAccessor, ReadsWalkTheRules) {
    struct Case {
        const char* what;
        MemoryAccessRequests rules;
        std::int32_t unit;
        bool fixed;
        std::int32_t mode;
        std::uint64_t start;
        std::uint64_t length;
        std::map<std::size_t, std::uint64_t> caps;
        std::size_t failingCall;
        const char* results;
        const char* calls;
    };
    const std::size_t none = ~std::size_t{0};
    const std::vector<Case> cases = {
        {"bytes outside every rule are refused",
         {Rule(3, 0x100, 0x1ff)},
         1,
         false,
         0,
         0xf0,
         0x120,
         {},
         none,
         "f0+10:1 100+100:0 200+10:1",
         "read 100+100/4"},
        {"a misaligned read is widened to whole units",
         {Rule(3, 0, 0xfff)},
         1,
         false,
         0,
         0x101,
         3,
         {},
         none,
         "101+3:0",
         "read 100+4/4"},
        {"a short transfer leaves the rest of its KiB unmapped and goes on",
         {Rule(3, 0, 0xffff)},
         1,
         false,
         0,
         0x400,
         0x1000,
         {{0, 0x300}},
         none,
         "400+300:0 700+100:5 800+c00:0",
         "read 400+1000/4, read 800+c00/4"},
        {"a one-shot rule refuses a plain read and the walk goes on",
         {Rule(1, 0, 0xff, 4, kModeOneShot), Rule(3, 0x100, 0x1ff)},
         1,
         false,
         0,
         0,
         0x200,
         {},
         none,
         "0+100:2 100+100:0",
         "read 100+100/4"},
        {"a one-shot read reaches it",
         {Rule(1, 0, 0xff, 4, kModeOneShot)},
         1,
         false,
         1,
         0,
         0x100,
         {},
         none,
         "0+100:0",
         "read 0+100/4"},
        {"a plain-only rule refuses a one-shot read",
         {Rule(1, 0, 0xff, 4, kModeIgnoreSim)},
         1,
         false,
         1,
         0,
         0x100,
         {},
         none,
         "0+100:1",
         ""},
        {"a fixed unit of 0 reads single bytes",
         {Rule(3, 0, 0xff, 4)},
         0,
         true,
         0,
         0x11,
         5,
         {},
         none,
         "11+5:0",
         "read 11+5/1"},
        {"a fixed unit overrides the rule's size",
         {Rule(3, 0, 0xff, 4)},
         2,
         true,
         0,
         0x11,
         4,
         {},
         none,
         "11+4:0",
         "read 10+6/2"},
        {"a comms failure ends the walk over the rest of the range",
         {Rule(3, 0, 0xff), Rule(3, 0x100, 0x1ff)},
         1,
         false,
         0,
         0x80,
         0x100,
         {},
         1,
         "80+80:0 100+80:4(probe link lost)",
         "read 80+80/4, read 100+80/4"},
        {"a rule without an access size is refused, not divided by",
         {Rule(3, 0, 0xff, 0)},
         1,
         false,
         0,
         0x10,
         0x10,
         {},
         none,
         "10+10:7",
         ""},
        {"an empty range reads nothing",
         {Rule(3, 0, 0xff)},
         1,
         false,
         0,
         0x10,
         0,
         {},
         none,
         "",
         ""},
        {"no rules at all", {}, 1, false, 0, 0x10, 0x10, {}, none, "10+10:1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model_memory memory;
        for (std::uint64_t a = 0; a < 0x2000; ++a) {
            memory.bytes[a] = static_cast<std::uint8_t>(a * 7 + 1);
        }
        memory.caps = c.caps;
        memory.failingCall = c.failingCall;
        MemoryAccessor accessor(c.rules, c.unit, c.fixed, &memory);
        std::vector<std::uint8_t> buffer(c.length, 0x55);
        const MemoryAccessResults results =
            accessor.Read(kContext, At(c.start), c.length, buffer.data(), c.mode, 77);
        EXPECT_EQ(Summary(results), c.results);
        EXPECT_EQ(Joined(memory.calls), c.calls);
        // Every byte the results call read holds the target's value.
        std::uint64_t offset = 0;
        for (const MemoryAccessResult& r : results) {
            for (std::uint64_t i = 0; i < r.length && r.code == 0; ++i) {
                ASSERT_EQ(buffer[offset + i], memory.bytes[r.address.value + i])
                    << std::hex << r.address.value + i;
            }
            offset += r.length;
        }
        EXPECT_EQ(offset, c.length);
    }
}

TEST(MemoryAccessor, MisalignedWritesPatchThePartialUnits) {
    struct Case {
        const char* what;
        std::int32_t unit;
        std::uint64_t start;
        std::uint64_t length;
        std::map<std::size_t, std::uint64_t> caps;
        const char* results;
        const char* calls;
    };
    const std::vector<Case> cases = {
        {"two bytes inside one unit", 4, 0x101, 2, {}, "101+2:0", "read 100+4/4, write 100+4/4"},
        {"aligned whole units go straight", 4, 0x100, 8, {}, "100+8:0", "write 100+8/4"},
        {"both ends partial",
         4,
         0x102,
         8,
         {},
         "102+8:0",
         "read 100+4/4, read 108+4/4, write 100+c/4"},
        {"only the last unit partial", 4, 0x100, 6, {}, "100+6:0", "read 104+4/4, write 100+8/4"},
        // p + n spans three units of 12 bytes, more than n + 16 bytes.
        {"twelve-byte units", 12, 11, 14, {}, "b+e:0", "read 0+c/12, read 18+c/12, write 0+24/12"},
        {"a short unit read fails the chunk",
         4,
         0x101,
         2,
         {{0, 2}},
         "101+2:4(Comms read 2 bytes instead of 4 bytes in read mod write operation for "
         "misaligned access)",
         "read 100+4/4"},
        {"a short write counts from the caller's first byte",
         4,
         0x102,
         8,
         {{2, 5}},
         "102+3:0 105+5:5",
         "read 100+4/4, read 108+4/4, write 100+c/4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model_memory memory;
        memory.caps = c.caps;
        const MemoryAccessRequests rules = {Rule(3, 0, 0xffff, c.unit == 12 ? 4 : c.unit)};
        MemoryAccessor accessor(rules, c.unit, true, &memory);
        std::vector<std::uint8_t> data(c.length);
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(0x10 + i);
        }
        const MemoryAccessResults results =
            accessor.Write(kContext, At(c.start), c.length, data.data(), 0, 77);
        EXPECT_EQ(Summary(results), c.results);
        EXPECT_EQ(Joined(memory.calls), c.calls);
        if (results.AllSucceeded()) {
            std::string expected;
            for (std::uint8_t b : data) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x", b);
                expected += hex;
            }
            EXPECT_EQ(memory.Bytes(c.start, c.length), expected);
            // The bytes around the write keep their (never written) value.
            EXPECT_EQ(memory.Bytes(c.start - 1, 1), "ee");
            EXPECT_EQ(memory.Bytes(c.start + c.length, 1), "ee");
        }
    }
}

TEST(MemoryAccessor, WritesFollowTheRules) {
    model_memory memory;
    const MemoryAccessRequests rules = {Rule(1, 0, 0xff), Rule(2, 0x100, 0x1ff)};
    MemoryAccessor accessor(rules, 4, false, &memory);
    const std::vector<std::uint8_t> data(0x200, 0xab);
    EXPECT_EQ(Summary(accessor.Write(kContext, At(0), data.size(), data.data(), 0, 77)),
              "0+100:1 100+100:0");
    EXPECT_EQ(memory.Bytes(0xfe, 4), "eeeeabab");
}

TEST(MemoryAccessor, ReadModifyWritePassesTheValueUnchanged) {
    model_memory memory;
    memory.bytes[0x100] = 0x11;
    memory.bytes[0x101] = 0x22;
    const MemoryAccessRequests rules = {Rule(3, 0x100, 0x1ff), Rule(1, 0x200, 0x2ff)};
    MemoryAccessor accessor(rules, 4, false, &memory);
    const MemoryAccessResults results = accessor.ReadModifyWrite(
        kContext, At(0x100), 0x104, MemoryAccessor::ReadModifyWriteValue{0x0000ff00, 0x0000ffff, 5},
        0, 77);
    EXPECT_EQ(Summary(results), "100+100:0 200+4:1");
    EXPECT_EQ(Joined(memory.calls), "rmw 100+100/4");
    EXPECT_EQ(memory.Bytes(0x100, 2), "00ff");
    EXPECT_EQ(memory.lastOptions, 5u);
}

TEST(MemoryAccessor, UnitsAndAccessSizes) {
    const MemoryAccessRequests rules;
    EXPECT_EQ(MemoryAccessor(rules, 4, true, nullptr).ToUnits(10), 2u);
    EXPECT_EQ(MemoryAccessor(rules, 0, true, nullptr).ToUnits(10), 10u);
    const std::int32_t set = 1;
    const std::int32_t clear = 0;
    EXPECT_EQ(MemoryAccessor::ChooseAccessSize(2, &set, 4), 2);
    EXPECT_EQ(MemoryAccessor::ChooseAccessSize(2, &clear, 4), 4);
    EXPECT_EQ(MemoryAccessor::ChooseAccessSize(0, &set, 4), 4);
    EXPECT_EQ(MemoryAccessor::ChooseAccessSize(2, nullptr, 4), 4);
}

} // namespace
