#include "debug/threads/mips/mips32_thread.h"

#include "debug/tests/support/model_comms.h"
#include "debug/threads/mips/mem/mips_memory_map.h"
#include "debug/threads/mips/tests/support/mips_entry.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Config0 with the M bit (MIPS32); Config1 with the M bit and the L1 caches of a 24Kf: 64 sets
// (S 0) of 16-byte lines (L 3), two ways (A 1), the instruction cache in bits 24..16, the data
// cache in bits 15..7. A line size field of 0 says the cache is absent.
constexpr std::uint32_t kCacheConfig0 = 0x80000000u;
constexpr std::uint32_t kCacheConfig1Icache = 3u << 19 | 1u << 16;
constexpr std::uint32_t kCacheConfig1Dcache = 3u << 10 | 1u << 7;
constexpr std::uint32_t kCacheConfig1Both = 0x80000000u | kCacheConfig1Icache | kCacheConfig1Dcache;
constexpr std::uint32_t kCacheConfig1NoDcache = 0x80000000u | kCacheConfig1Icache;
// The board's caches: a line of one tag word and four data words a way, two ways a set.
constexpr std::size_t kCacheSetBytes = 2 * (4 + 16);

// The cache Hi registers the set-up asks about: ITagHi, IDataHi, DTagHi, DDataHi.
constexpr std::uint32_t kItagHi = 101;
constexpr std::uint32_t kIdataHi = 133;
constexpr std::uint32_t kDtagHi = 165;
constexpr std::uint32_t kDdataHi = 197;

// A probe that reads caches itself: each read fills the buffer it is given with a byte pattern
// and records the request and the buffer size it was given. Its core has no cache Hi registers,
// as the board's 24Kf.
class cache_reading_comms : public xq_test::model_comms {
public:
    cache_reading_comms() { absentRegisters = {kItagHi, kIdataHi, kDtagHi, kDdataHi}; }

    std::vector<std::uint32_t> sizes;
    std::vector<std::uint32_t> caches;

    Nail::CacheReadResult ReadCache(const STPID&, std::uint32_t cache, std::uint32_t, std::uint32_t,
                                    std::uint32_t, std::uint32_t, void* buffer,
                                    std::uint32_t size) override {
        calls.push_back("ReadCache");
        caches.push_back(cache);
        sizes.push_back(size);
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < size; ++i) {
            out[i] = static_cast<std::uint8_t>(0xA0 + i);
        }
        Nail::CacheReadResult result;
        result.tag_count = 1;
        result.data_count = 4;
        result.word_size = 4;
        return result;
    }
};

ProcessorEntry CacheCoreEntry(std::uint32_t config1) {
    return xq_test::mips_entry(0x2001, {kCacheConfig0, config1}, 0, 0x00019300);
}

// A core behind a BusBlaster, a probe kind that reads caches itself.
STPID BusBlasterCoreId() {
    return STPID::ForCore(STPIDCore(VrellSerialNum("BusBlaster 00044"), 0, 0));
}

// The selector of one set of a cache from its first line: kind the cache, index the byte index
// into a way, way the set count.
CGenericThread::CacheSelector OneSetOf(std::uint32_t cache) {
    CGenericThread::CacheSelector selector;
    selector.kind = cache;
    selector.index = 0;
    selector.way = 1;
    return selector;
}

std::string RefusalOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no refusal)";
}

TEST(MipsThreadCaches, TheBufferFormTakesOnlyABufferThatHoldsTheWholeResult) {
    auto comms = boost::make_shared<cache_reading_comms>();
    CThreadMIPS32 thread(BusBlasterCoreId(), comms, CacheCoreEntry(kCacheConfig1Both), nullptr,
                         nullptr);
    std::vector<std::uint8_t> lines;
    EXPECT_EQ(thread.ReadCache(OneSetOf(1), lines), 4u);
    ASSERT_EQ(lines.size(), kCacheSetBytes);
    ASSERT_EQ(comms->sizes, std::vector<std::uint32_t>{kCacheSetBytes});

    // Guard bytes after the place given: a short buffer is refused before the probe is asked,
    // and nothing lands in it or past it; a buffer of the whole result takes exactly it.
    const struct {
        std::size_t given;
        bool accepted;
    } cases[] = {{kCacheSetBytes - 1, false},
                 {0, false},
                 {kCacheSetBytes, true},
                 {kCacheSetBytes + 8, true}};
    for (const auto& c : cases) {
        comms->sizes.clear();
        std::vector<std::uint8_t> buffer(kCacheSetBytes + 16, 0x5C);
        const std::string refusal = RefusalOf(
            [&] { EXPECT_EQ(thread.ReadCacheInto(OneSetOf(1), buffer.data(), c.given), 4u); });
        if (c.accepted) {
            EXPECT_EQ(refusal, "(no refusal)") << c.given;
            EXPECT_EQ(comms->sizes, std::vector<std::uint32_t>{kCacheSetBytes}) << c.given;
            EXPECT_TRUE(std::equal(lines.begin(), lines.end(), buffer.begin())) << c.given;
        } else {
            EXPECT_EQ(refusal, "Cache read needs a buffer of 40 bytes; the buffer given holds " +
                                   std::to_string(c.given));
            EXPECT_TRUE(comms->sizes.empty()) << c.given;
        }
        for (std::size_t i = c.accepted ? kCacheSetBytes : 0; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0x5C) << "byte " << i << " of a buffer of " << c.given;
        }
    }
}

TEST(MipsThreadCaches, ACacheTheConfigurationLacksIsRefusedInBothForms) {
    auto comms = boost::make_shared<cache_reading_comms>();
    CThreadMIPS32 thread(BusBlasterCoreId(), comms, CacheCoreEntry(kCacheConfig1NoDcache), nullptr,
                         nullptr);
    std::vector<std::uint8_t> lines(3, 0x11);
    std::vector<std::uint8_t> buffer(64, 0x5C);
    EXPECT_EQ(RefusalOf([&] { thread.ReadCache(OneSetOf(1), lines); }),
              "Cache type 1 is not present on this core");
    EXPECT_EQ(RefusalOf([&] { thread.ReadCacheInto(OneSetOf(1), buffer.data(), buffer.size()); }),
              "Cache type 1 is not present on this core");
    EXPECT_TRUE(comms->sizes.empty());
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, 0x5C));

    // The instruction cache that the core has is read as usual.
    EXPECT_EQ(thread.ReadCache(OneSetOf(0), lines), 4u);
    EXPECT_EQ(lines.size(), kCacheSetBytes);
    EXPECT_EQ(comms->caches, std::vector<std::uint32_t>{0});
}

// The set-up writes each Hi register of the caches the core has and reads it back: lines carry
// a second tag word only where TagHi exists and the geometry reads data through DataHi only
// where DataHi exists; what the registers held is put back.
TEST(MipsThreadCaches, TheSetUpFindsTheHiRegistersTheCoreHas) {
    const struct {
        const char* name;
        std::set<std::uint32_t> present;
        std::uint32_t itag, idata, dtag, ddata;
    } cases[] = {
        {"none", {}, 1, 1, 1, 1},
        {"all", {kItagHi, kIdataHi, kDtagHi, kDdataHi}, 2, 2, 2, 2},
        {"IDataHi", {kIdataHi}, 1, 2, 1, 1},
        {"DTagHi", {kDtagHi}, 1, 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto comms = boost::make_shared<cache_reading_comms>();
        comms->absentRegisters.clear();
        for (std::uint32_t hi : {kItagHi, kIdataHi, kDtagHi, kDdataHi}) {
            if (c.present.count(hi) == 0) {
                comms->absentRegisters.insert(hi);
            } else {
                comms->registers[hi] = integer_variant(std::uint32_t{0x1200u + hi});
            }
        }
        CThreadMIPS32 thread(BusBlasterCoreId(), comms, CacheCoreEntry(kCacheConfig1Both), nullptr,
                             nullptr);
        const targets::mips::config& core = thread.Configuration();
        EXPECT_EQ(core.l1_icache_geometry().tag_size, c.itag);
        EXPECT_EQ(core.l1_icache_geometry().data_size, c.idata);
        EXPECT_EQ(core.l1_dcache_geometry().tag_size, c.dtag);
        EXPECT_EQ(core.l1_dcache_geometry().data_size, c.ddata);
        for (std::uint32_t hi : c.present) {
            EXPECT_EQ(comms->registers[hi].low_bytes(4), 0x1200u + hi) << "register " << hi;
        }
        // A read asks the probe for lines of one tag word a TagHi more.
        for (std::uint32_t cache : {0u, 1u}) {
            comms->sizes.clear();
            std::vector<std::uint8_t> lines;
            thread.ReadCache(OneSetOf(cache), lines);
            const std::uint32_t tags = cache == 0 ? c.itag : c.dtag;
            EXPECT_EQ(comms->sizes, std::vector<std::uint32_t>{2 * (4 * tags + 16)}) << cache;
        }
    }
}

// A core whose registers cannot be read at set-up keeps its cache register codes unknown (the
// properties give no tag or data size) and is built all the same.
TEST(MipsThreadCaches, ASetUpThatCannotReadTheRegistersLeavesTheHiRegistersUnknown) {
    auto comms = boost::make_shared<cache_reading_comms>();
    comms->Fail("ReadRegisters");
    CThreadMIPS32 thread(BusBlasterCoreId(), comms, CacheCoreEntry(kCacheConfig1Both), nullptr,
                         nullptr);
    EXPECT_GE(comms->CountOf("ReadRegisters"), 1);
    std::vector<std::string> names;
    for (const targets::property& property : thread.Configuration().properties()) {
        names.push_back(property.first);
    }
    for (const char* unknown : {"l1_icache_tag_size", "l1_icache_data_size", "l1_dcache_tag_size",
                                "l1_dcache_data_size"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), unknown), 0) << unknown;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "has_l1_icache"), 1);
    EXPECT_TRUE(comms->CallsOf("WriteRegisters").empty());
}

// Every word the evaluator reads asks the thread about its memory type's unit and width, and
// every access builds its requests from the type: the table of types is built once and again
// only after a change of what it is built from, each time with the same entries.
TEST(MipsThreadMemoryTypes, TheTableIsBuiltOnceUntilTheMapsTheProgramOrTheConfigurationChange) {
    auto comms = boost::make_shared<cache_reading_comms>();
    CThreadMIPS32 thread(BusBlasterCoreId(), comms, CacheCoreEntry(kCacheConfig1Both), nullptr,
                         nullptr);
    const MemoryTypeMap expected = mips_threads::MipsMemoryTypes();
    const auto askLikeAListing = [&thread] {
        for (int word = 0; word < 64; ++word) {
            std::uint32_t bytes = 0;
            std::uint32_t bits = 0;
            thread.MemoryWordInformation(0, bytes, bits);
            ASSERT_EQ(bytes, 1u);
            ASSERT_EQ(bits, 8u);
            ASSERT_TRUE(thread.IsAccessUnitSize(0, 1));
            ASSERT_FALSE(thread.HasMemoryType(5));
            ASSERT_EQ(thread.MemoryUnitSize(8), 1u);
        }
    };
    MemoryRegionRequest region;
    region.start = TargetAddress(0x80001000, TargetAddress::kind_32);
    region.end = TargetAddress(0x80002000, TargetAddress::kind_32);
    region.secondStart = region.start;
    region.secondEnd = region.end;
    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"none", [] {}},
        {"a loaded section's region", [&] { thread.AddLoadedSection(region); }},
        {"a program file loaded", [&] { thread.OnProgramFileLoaded(0, 0); }},
        {"the program files cleared", [&] { thread.OnProgramFilesCleared(); }},
        {"a configuration refresh", [&] { thread.RefreshConfiguration(0); }},
    };
    std::uint64_t builds = 0;
    for (const auto& c : changes) {
        c.make();
        askLikeAListing();
        builds += 1;
        EXPECT_EQ(thread.MemoryTypeBuilds(), builds) << c.change;
        askLikeAListing();
        EXPECT_EQ(thread.MemoryTypeBuilds(), builds) << c.change;
        const MemoryTypeMap types = thread.GetMemoryTypes();
        ASSERT_EQ(types.size(), expected.size()) << c.change;
        for (const auto& [number, info] : expected) {
            ASSERT_EQ(types.count(number), 1u) << c.change << " " << number;
            EXPECT_EQ(types.at(number).name, info.name) << c.change << " " << number;
            EXPECT_EQ(types.at(number).id, info.id) << c.change << " " << number;
        }
    }
}

} // namespace
