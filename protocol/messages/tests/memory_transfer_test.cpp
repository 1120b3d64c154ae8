#include "protocol/messages/memory_transfer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/errors/error.h"

namespace {

using Nail::MemoryAccess;

TargetAddress at32(uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}
TargetAddress at64(uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_64);
}

std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(MemoryTransfer, RangesFromStartAndLength) {
    const struct {
        TargetAddress start;
        uint64_t length;
        uint64_t end;
    } cases[] = {
        {at32(0x1000), 0x20, 0x1020},
        {at32(0xFFFFFF00), 0x100, 0},
        {at32(0), 0, 0},
        {at32(0x80000000), 0x80000000, 0},
        {at64(0xFFFFFFFF00000000ull), 0x100000000ull, 0},
        {at64(0x100000000ull), 0x100, 0x100000100ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.ToString() + " + " + std::to_string(c.length));
        const zel::address_range range = Nail::range_from_length(c.start, c.length);
        EXPECT_EQ(range.start, c.start.value);
        EXPECT_EQ(range.end, c.end);
        EXPECT_EQ(range.kind, c.start.kind);
        EXPECT_EQ(Nail::range_length(range), c.length);
    }
    EXPECT_EQ(failure_of([] {
                  Nail::range_from_length(at32(0xFFFFFF00), 0x101);
              }).rfind("Address range invalid : ", 0),
              0u);
    EXPECT_THROW(Nail::range_from_length(at64(0xFFFFFFFFFFFFFFF0ull), 0x11),
                 zel::invalid_range_error);
}

std::vector<std::pair<uint64_t, uint64_t>> chunks_of(const zel::address_range& range,
                                                     uint64_t largest) {
    std::vector<std::pair<uint64_t, uint64_t>> chunks;
    const auto positions = Nail::split_range(range, largest);
    for (auto it = positions.first; it != positions.second; it.advance()) {
        chunks.emplace_back(it.chunk.start, Nail::range_length(it.chunk));
        if (chunks.size() > 1000) {
            ADD_FAILURE() << "the splitting does not end";
            break;
        }
    }
    return chunks;
}

TEST(MemoryTransfer, Splitting) {
    using Chunks = std::vector<std::pair<uint64_t, uint64_t>>;
    const struct {
        const char* name;
        zel::address_range range;
        uint64_t largest;
        Chunks chunks;
    } cases[] = {
        {"three chunks", zel::address_range(at32(0x1000), 2400), 1020,
         Chunks{{0x1000, 1020}, {0x1000 + 1020, 1020}, {0x1000 + 2040, 360}}},
        {"exact multiple", zel::address_range(at32(0x1000), 2040), 1020,
         Chunks{{0x1000, 1020}, {0x1000 + 1020, 1020}}},
        {"one short chunk", zel::address_range(at32(0x1000), 10), 1020, Chunks{{0x1000, 10}}},
        {"empty", zel::address_range(at32(0x1000), 0), 1020, Chunks{}},
        {"to the top of 32 bits", zel::address_range(at32(0xFFFFFF00), 0x100), 0x100,
         Chunks{{0xFFFFFF00, 0x100}}},
        {"to the top in pieces", zel::address_range(at32(0xFFFFFF00), 0x100), 0x60,
         Chunks{{0xFFFFFF00, 0x60}, {0xFFFFFF60, 0x60}, {0xFFFFFFC0, 0x40}}},
        {"64-bit", zel::address_range(at64(0x7FFFFFFFF0ull), 0x30), 0x20,
         Chunks{{0x7FFFFFFFF0ull, 0x20}, {0x8000000010ull, 0x10}}},
        {"largest chunk beyond the range", zel::address_range(at32(0), 5), ~uint64_t{0},
         Chunks{{0, 5}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chunks_of(c.range, c.largest), c.chunks) << c.name;
    }
}

TEST(MemoryTransfer, EmptyRangeBeginsAtItsEnd) {
    const auto positions = Nail::split_range(zel::address_range(at32(0x40), 0), 16);
    EXPECT_TRUE(positions.first == positions.second);
    // No chunk size can split a range of no bytes wrongly, so 0 is taken there.
    const auto zero = Nail::split_range(zel::address_range(at32(0x40), 0), 0);
    EXPECT_TRUE(zero.first == zero.second);
}

TEST(MemoryTransfer, ChunksOfNoBytesAreRefused) {
    EXPECT_THROW(Nail::split_range(zel::address_range(at32(0x40), 4), 0), Nail::Error::any);
}

TEST(MemoryTransfer, AnotherChunkFollows) {
    const auto positions = Nail::split_range(zel::address_range(at32(0x1000), 30), 10);
    std::vector<bool> follows;
    for (auto it = positions.first; it != positions.second; it.advance()) {
        follows.push_back(Nail::another_chunk_follows(it, positions.second));
    }
    EXPECT_EQ(follows, (std::vector<bool>{true, true, false}));
}

TEST(MemoryTransfer, LargestChunks) {
    const struct {
        MemoryAccess access;
        uint32_t payload;
        uint32_t element_size;
        uint64_t chunk;
    } cases[] = {
        {MemoryAccess::xq_read, 1024, 4, 1020},
        {MemoryAccess::xq_read, 1024, 8, 1016},
        {MemoryAccess::xq_read, 1024, 1, 1022},
        {MemoryAccess::xq_read, 1024, 2, 1022},
        {MemoryAccess::xq_write, 1024, 1, 1014},
        {MemoryAccess::xq_write, 1024, 4, 1012},
        {MemoryAccess::xq_write, 1024, 8, 1008},
        {MemoryAccess::tsl_read, 1024, 8, 1024},
        {MemoryAccess::tsl_read, 1023, 4, 1020},
        {MemoryAccess::tsl_write, 1024, 4, 992},
        {MemoryAccess::tsl_write, 1500, 8, 1464},
        {MemoryAccess::xq_read, 65535, 16, 65520},
        // Element sizes that are not powers of two still get whole elements.
        {MemoryAccess::xq_read, 1024, 3, 1020},
        {MemoryAccess::xq_read, 1024, 6, 1020},
        {MemoryAccess::xq_read, 12, 10, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nail::LargestChunk(c.access, c.payload, c.element_size), c.chunk)
            << int(c.access) << " " << c.payload << " " << c.element_size;
    }
    // No room for one element.
    EXPECT_THROW(Nail::LargestChunk(MemoryAccess::xq_read, 2, 1), Nail::Error::any);
    EXPECT_THROW(Nail::LargestChunk(MemoryAccess::xq_read, 0, 1), Nail::Error::any);
    EXPECT_THROW(Nail::LargestChunk(MemoryAccess::tsl_write, 39, 8), Nail::Error::any);
    EXPECT_THROW(Nail::LargestChunk(MemoryAccess::tsl_read, 1024, 0), Nail::Error::any);
}

// A device's setting store that records what the guard does with it.
class FakeSettings : public Nail::SettingAccess {
public:
    integer_variant ReadSetting(const Nail::TargetSelector& target,
                                const std::string& name) override {
        calls.push_back("read " + name + " " + Nail::TargetSelectorText(target));
        if (fail_read) {
            throw std::runtime_error("read failed");
        }
        return value;
    }
    void WriteSetting(const Nail::TargetSelector& target, const std::string& name,
                      const integer_variant& written, uint32_t size, bool per_core) override {
        calls.push_back("write " + name + " " + Nail::TargetSelectorText(target) + " " +
                        written.to_string() + " " + std::to_string(size) +
                        (per_core ? " per-core" : ""));
        if (fail_writes > 0) {
            --fail_writes;
            throw std::runtime_error("write failed");
        }
        value = written;
    }

    integer_variant value = uint32_t{0};
    bool fail_read = false;
    int fail_writes = 0;
    std::vector<std::string> calls;
};

const std::string kRead = "read Use Current ASID s0c0t0";
const std::string kWriteZero = "write Use Current ASID s0c0t0 0x00000000 4";

TEST(MemoryTransfer, AsidGuardLeavesAZeroSettingAlone) {
    FakeSettings settings;
    { Nail::AsidSettingGuard guard(settings, 5u); }
    EXPECT_EQ(settings.calls, std::vector<std::string>{kRead});
}

TEST(MemoryTransfer, AsidGuardDoesNothingWithoutAnAsid) {
    FakeSettings settings;
    settings.value = uint32_t{1};
    { Nail::AsidSettingGuard guard(settings, std::nullopt); }
    EXPECT_TRUE(settings.calls.empty());
}

TEST(MemoryTransfer, AsidGuardClearsAndRestores) {
    FakeSettings settings;
    settings.value = uint32_t{1};
    {
        Nail::AsidSettingGuard guard(settings, 0x1234u);
        EXPECT_EQ(settings.value, integer_variant(uint32_t{0}));
    }
    EXPECT_EQ(settings.calls,
              (std::vector<std::string>{kRead, kWriteZero,
                                        "write Use Current ASID s0c0t0 0x00000001 4"}));
    EXPECT_EQ(settings.value, integer_variant(uint32_t{1}));
}

TEST(MemoryTransfer, AsidGuardRestoresWhenTheAccessFails) {
    FakeSettings settings;
    settings.value = uint32_t{1};
    try {
        Nail::AsidSettingGuard guard(settings, 1u);
        throw std::runtime_error("access failed");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "access failed");
    }
    EXPECT_EQ(settings.value, integer_variant(uint32_t{1}));
    EXPECT_EQ(settings.calls.size(), 3u);
}

TEST(MemoryTransfer, AsidGuardFailures) {
    {
        // A failed read stops the access before any write.
        FakeSettings settings;
        settings.fail_read = true;
        EXPECT_THROW(Nail::AsidSettingGuard(settings, 1u), std::runtime_error);
        EXPECT_EQ(settings.calls, std::vector<std::string>{kRead});
    }
    {
        // A failed first write stops it too, and there is nothing to restore.
        FakeSettings settings;
        settings.value = uint32_t{1};
        settings.fail_writes = 1;
        EXPECT_THROW(Nail::AsidSettingGuard(settings, 1u), std::runtime_error);
        EXPECT_EQ(settings.calls, (std::vector<std::string>{kRead, kWriteZero}));
    }
    {
        // A failed restore stays inside the guard.
        FakeSettings settings;
        settings.value = uint32_t{1};
        {
            Nail::AsidSettingGuard guard(settings, 1u);
            settings.fail_writes = 1;
        }
        EXPECT_EQ(settings.calls.size(), 3u);
        EXPECT_EQ(settings.value, integer_variant(uint32_t{0}));
    }
}

} // namespace
