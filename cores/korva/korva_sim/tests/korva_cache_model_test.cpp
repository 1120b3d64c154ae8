/*
 * Checks the cache models of several Korva cores against a target made of plain byte maps. A test
 * puts register, tag, LRU and line words into memory_target, builds a model on it and calls
 * refresh, which takes in the MMU mode, the sizes, and the enable and partition words. After
 * changing the MMU, enable or write-back setting the tests refresh again. Results are read from
 * the model's state, the target's memories, the addresses of word writes and the log.
 * enabled_caches prepares the common case of two enabled 16 KB caches, and hold places a line in
 * one of them.
 */
#include "cores/korva/korva_sim/korva_cache_model.h"

#include "cores/framework/memory/invalidate_all.h"
#include "foundation/numbers/address_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using korva_sim::cache_target;
using korva_sim::korva_cache_model;

constexpr std::uint32_t mmu_register = 0x04830010u;
// Memory types as memory_target numbers them. Each has its own address space, so offset 0 of the
// tag RAM and offset 0 of the line RAM are different bytes.
constexpr std::uint8_t line_ram = 12;
constexpr std::uint8_t data_tag_ram = 10;
constexpr std::uint8_t data_lru_ram = 11;
constexpr std::uint8_t code_tag_ram = 14;
constexpr std::uint8_t code_lru_ram = 15;
constexpr std::uint32_t data_config = 0x04830018u;
constexpr std::uint32_t code_config = 0x04830020u;
constexpr std::uint32_t data_partitions = 0x04830200u;
constexpr std::uint32_t code_partitions = 0x04830220u;
constexpr std::uint32_t data_locked_base = 0x048306C0u;
// One word per line of the code cache, 64 bytes apart: the word of line n is at this base plus n *
// 64.
constexpr std::uint32_t code_line_flush = 0x04500000u;
// Index 2 of the large table for both caches: 16 KB each.
constexpr std::uint32_t sixteen_kb_caches = (2u << 16) | (2u << 13);
// Every set of the cache to each thread, locally and globally.
constexpr std::uint32_t whole_partition = 0x0F0F;

// A core's memories by type, byte by byte; what the model logs.
class memory_target : public cache_target {
public:
    // Assembled from the byte map in the host's byte order, so words and single bytes share one
    // storage. The thread is ignored.
    std::uint32_t read_word(std::uint32_t, std::uint32_t address, std::uint8_t type) override {
        std::uint32_t word = 0;
        read_bytes(0, address, type, reinterpret_cast<std::uint8_t*>(&word), 4);
        return word;
    }
    // Only this entry records its address. Words placed by set or written through write_bytes
    // leave the list alone, so it holds the model's own word writes.
    void write_word(std::uint32_t, std::uint32_t address, std::uint32_t value,
                    std::uint8_t type) override {
        write_bytes(0, address, type, reinterpret_cast<const std::uint8_t*>(&value), 4);
        writes.push_back(address);
    }
    void read_bytes(std::uint32_t, std::uint32_t address, std::uint8_t type, std::uint8_t* out,
                    std::size_t length) override {
        // A byte that was never written reads as 0 and is not created by the read, so the size of
        // a type's map counts the bytes written to it.
        for (std::size_t i = 0; i < length; ++i) {
            const auto found = memories[type].find(address + static_cast<std::uint32_t>(i));
            out[i] = found == memories[type].end() ? 0 : found->second;
        }
    }
    void write_bytes(std::uint32_t, std::uint32_t address, std::uint8_t type,
                     const std::uint8_t* in, std::size_t length) override {
        for (std::size_t i = 0; i < length; ++i) {
            memories[type][address + static_cast<std::uint32_t>(i)] = in[i];
        }
    }
    std::uint32_t thread_count() override { return 1; }
    bool all_stopped() override { return stopped; }
    std::uint32_t mmu_config() override { return config_word; }
    // A type without an entry gives an empty optional, which is distinct from an extent of 0.
    std::optional<std::uint32_t> memory_units(std::uint8_t type) override {
        const auto found = units.find(type);
        return found == units.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
    }
    void log(int, const std::string& text) override { logged.push_back(text); }

    void set(std::uint32_t address, std::uint32_t value, std::uint8_t type = 0) {
        write_bytes(0, address, type, reinterpret_cast<const std::uint8_t*>(&value), 4);
    }
    std::uint32_t get(std::uint32_t address, std::uint8_t type = 0) {
        return read_word(0, address, type);
    }
    bool logged_text(const std::string& text) const {
        return std::find(logged.begin(), logged.end(), text) != logged.end();
    }

    // Type 0, the default of set and get, holds the memory-mapped registers as well as local
    // memory.
    std::map<std::uint8_t, std::map<std::uint32_t, std::uint8_t>> memories;
    std::map<std::uint8_t, std::uint32_t> units;
    std::vector<std::uint32_t> writes;
    std::vector<std::string> logged;
    // Cleared to make the model see a running thread, which puts the discovery of sizes off.
    bool stopped = true;
    std::uint32_t config_word = sixteen_kb_caches;
};

// A Korva 2 core with 16 KB caches (4 ways of 64 sets, tag shift 5), the MMU on, both caches
// enabled and thread 0 given every set.
struct enabled_caches {
    // Declared before the model that is built on it, so it is destroyed after the model.
    memory_target target;
    std::unique_ptr<korva_cache_model> model;

    explicit enabled_caches(std::uint32_t partition = whole_partition) {
        // The registers have to be written before the refresh that ends the constructor, since
        // that is when the model reads them.
        target.set(mmu_register, 7);
        target.set(data_config, 1);
        target.set(code_config, 1);
        target.set(data_partitions, partition);
        target.set(code_partitions, partition);
        model = std::make_unique<korva_sim::korva2_cache_model>(target, mmu_register);
        model->refresh();
    }
    // A valid line of the cache holding the address, in the way.
    void hold(std::uint32_t address, std::uint32_t way, bool data, bool live = true) {
        // For 0x08001040 in way 2 the set is 1 and the line is 1 + 2 * 64 = 129. Its tag word lies
        // at 4 * 129 = 516 and holds 0x400081: the address shifted right by 5, the low three bits
        // cleared and the valid bit set.
        const std::uint32_t set = (address >> 6) & 63;
        const std::uint32_t line = set + way * 64;
        target.set(4 * line, ((address >> 5) & ~7u) | 1u, data ? data_tag_ram : code_tag_ram);
        // The LRU RAM has one word per set with a bit per way, so the word is read and merged.
        // Writing it whole would lose the bits of other ways held in the same set.
        const std::uint8_t lru = data ? data_lru_ram : code_lru_ram;
        const std::uint32_t bits = target.get(4 * set, lru);
        target.set(4 * set, live ? bits | 1u << way : bits & ~(1u << way), lru);
    }
};

// The sizes double with the index: 4096 << 5 = 131072 in the large table and 64 << 5 = 2048 in the
// small one, which bit 26 selects for the data cache. Indices 6 and 7 give no cache in either
// table.
TEST(KorvaCacheModelTest, ConfiguredSizesComeFromTheirTableAndUnlistedIndicesHaveNoCache) {
    struct row {
        std::uint32_t word;
        bool data;
        std::uint32_t size;
    };
    const row rows[] = {
        {0u << 16, true, 4096},
        {5u << 16, true, 131072},
        {6u << 16, true, 0},
        {7u << 16, true, 0},
        {5u << 16 | 1u << 26, true, 2048},
        {0u << 16 | 1u << 26, true, 64},
        {6u << 16 | 1u << 26, true, 0},
        {7u << 16 | 1u << 26, true, 0},
        {3u << 13, false, 32768},
        {7u << 13 | 1u << 25, false, 0},
        // The other cache's flag and index change nothing.
        {7u << 13 | 1u << 25, true, 4096},
    };
    for (const row& r : rows) {
        EXPECT_EQ(korva_cache_model::configured_size(r.word, r.data), r.size)
            << std::hex << r.word << " data " << r.data;
    }
}

// Here the sizes come from the extents of the tag RAMs, not from the configuration word. An extent
// of 1024 is 256 tags of 4 bytes, one per 64-byte line, which makes 16384. An extent of 255 fits
// no size, so the code cache gets size 0 and a log line while the data cache is still set up.
TEST(KorvaCacheModelTest, TagRamExtentsGiveTheSizesOfKorvaIpCaches) {
    memory_target target;
    target.set(mmu_register, 7);
    target.units = {{data_tag_ram, 1024}, {code_tag_ram, 255}};
    target.set(data_config, 1);
    target.set(data_partitions, 0x0003);
    korva_sim::korvaip_cache_model model(target, mmu_register);
    model.refresh();
    EXPECT_EQ(model.state(true).size, 16384u);
    EXPECT_EQ(model.state(true).lines_per_way, 64u);
    EXPECT_EQ(model.state(true).tag_shift, 5u);
    // One unit of 4 sets for each step of the local size field: 3 gives 16 sets.
    EXPECT_EQ(model.state(true).local[0].offset, 0u);
    EXPECT_EQ(model.state(true).local[0].mask, 15u);
    EXPECT_EQ(model.state(false).size, 0u);
    EXPECT_TRUE(target.logged_text("Unable to identify icache size"));
    EXPECT_TRUE(target.logged_text("      1 size (discovered) = 16KB"));
    EXPECT_TRUE(target.logged_text("    1 enabled reading partition information"));
    EXPECT_EQ(model.mmu_mode(), 0u);
    // Without flush registers a whole flush is only reported.
    target.writes.clear();
    model.flush_all();
    EXPECT_TRUE(target.writes.empty());
    EXPECT_TRUE(target.logged_text("Error: This flushing mechanism is only valid on korva2"));
}

// Going to bypass drops the discovered sizes and not just the enables, so turning the MMU on again
// needs a new discovery, and that one waits until the threads have stopped.
TEST(KorvaCacheModelTest, TheBypassModeForgetsTheCachesAndPyrnCachesAreAlwaysBypassed) {
    enabled_caches c;
    EXPECT_TRUE(c.model->instruction_cache_enabled());
    EXPECT_TRUE(c.model->state(true).discovered);
    c.target.set(mmu_register, 0);
    c.model->refresh();
    EXPECT_TRUE(c.target.logged_text("  MMU state change : old=on new=bypass"));
    EXPECT_FALSE(c.model->state(true).discovered);
    EXPECT_FALSE(c.model->instruction_cache_enabled());
    EXPECT_EQ(c.model->state(false).size, 0u);

    // Running threads postpone the discovery.
    c.target.stopped = false;
    c.target.set(mmu_register, 7);
    c.model->refresh();
    EXPECT_TRUE(c.target.logged_text(
        "Cannot discover cache sizes when thread(s) are running, postpone discover"));
    EXPECT_FALSE(c.model->state(true).discovered);

    memory_target pyrn_target;
    // The register has the value that turns the MMU on for the other models; this one reports
    // bypass all the same.
    pyrn_target.set(mmu_register, 7);
    korva_sim::pyrn_cache_model pyrn(pyrn_target, mmu_register);
    pyrn.refresh();
    EXPECT_EQ(pyrn.mmu_mode(), korva_cache_model::mmu_bypass);
    EXPECT_FALSE(pyrn.state(true).discovered || pyrn.state(false).discovered);
}

// The locked view starts at 0x86000000, so its offset 0x78 stands for 0x08001078. Whether bytes
// are held is decided per line from the tags, so one request can be part held and part unheld.
TEST(KorvaCacheModelTest, LockedLinesAreReadAndWrittenLineByLineAndUnheldBytesReadAsDeadDead) {
    enabled_caches c;
    // Thread 0's locked lines start at 0x08001000: the view's offset 0x40 is 0x08001040.
    c.target.set(data_locked_base, 0x08001ABC);
    const std::uint32_t held = 0x08001040;
    c.hold(held, 2, true);
    // A line whose tag shares the expected bits but holds another address.
    c.hold(0x08001080, 1, true);
    // The tag becomes 0x400181 where 0x400081 would be a hit: the added 0x100 makes it the tag of
    // 0x08003080. Testing only that the expected bits are set would accept it, so the whole tag
    // has to match.
    c.target.set(4 * (((0x08001080u >> 6) & 63) + 64), (((0x08001080u >> 5) & ~7u) | 0x100u) | 1u,
                 data_tag_ram);
    const std::uint32_t line_at = (((held >> 6) & 63) + 2 * 64) * 64;
    for (std::uint32_t i = 0; i < 64; i += 4) {
        c.target.set(line_at + i, 0x11110000u + i, line_ram);
    }

    // From the view's 0x78 to 0x88: the last 8 bytes of the held line, then 8 of the next.
    std::vector<std::uint8_t> buffer(16, 0x55);
    // The 0x55 filler differs from both the held and the unheld contents, so a byte the read
    // leaves alone shows up.
    memory::request read(0, zel::make_range32(0x86000078u, 16), buffer.data(), 0);
    c.model->read_locked(read);
    std::uint32_t words[4];
    std::memcpy(words, buffer.data(), sizeof words);
    EXPECT_EQ(words[0], 0x11110038u);
    EXPECT_EQ(words[1], 0x1111003Cu);
    EXPECT_EQ(words[2], korva_sim::unheld_locked_word);
    EXPECT_EQ(words[3], korva_sim::unheld_locked_word);

    // An unaligned read of unheld bytes still gives the word's bytes at their positions.
    std::uint8_t odd[3] = {0x55, 0x55, 0x55};
    memory::request odd_read(0, zel::make_range32(0x86000081u, 3), odd, 0);
    c.model->read_locked(odd_read);
    // The unheld word lies in memory as AD DE AD DE. The request starts at byte 1 of a word, hence
    // DE, AD, DE.
    EXPECT_EQ(odd[0], 0xDE);
    EXPECT_EQ(odd[1], 0xAD);
    EXPECT_EQ(odd[2], 0xDE);

    // A write lands in the held line only.
    const std::uint32_t data[4] = {1, 2, 3, 4};
    memory::request write(0, zel::make_range32(0x86000078u, 16),
                          reinterpret_cast<const std::uint8_t*>(data), 0);
    const auto line_ram_before = c.target.memories[line_ram].size();
    c.model->write_locked(write);
    EXPECT_EQ(c.target.get(line_at + 0x38, line_ram), 1u);
    EXPECT_EQ(c.target.get(line_at + 0x3C, line_ram), 2u);
    // The held line already has its 64 bytes in the map, so an equal count shows that words 3 and
    // 4 created no bytes elsewhere in the line RAM.
    EXPECT_EQ(c.target.memories[line_ram].size(), line_ram_before);

    // A disabled cache holds nothing.
    c.target.set(data_config, 0);
    c.model->refresh();
    std::fill(buffer.begin(), buffer.end(), 0x55);
    c.model->read_locked(read);
    std::memcpy(words, buffer.data(), sizeof words);
    EXPECT_EQ(words[0], korva_sim::unheld_locked_word);
}

// A code patch in local memory, then the policy acts before the thread runs: under each policy
// the line that cached the old code no longer gives it.
TEST(KorvaCacheModelTest, ACodePatchIsSeenByTheNextRunUnderEachPolicy) {
    const std::uint32_t code = 0x08000100;
    struct row {
        const char* policy;
        bool refilled;
        bool flushed;
    };
    const row rows[] = {
        {"invalidate-all-using-lines", true, false},
        {"invalidate-all-using-flush", false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.policy);
        enabled_caches c;
        c.hold(code, 1, false);
        // A stale line in way 3 whose LRU bit is clear.
        c.hold(0x08000200, 3, false, false);
        c.target.set(code_line_flush + (((0x08000200u >> 6) & 63) + 3 * 64) * 64, 1);
        const std::uint32_t line_at = (((code >> 6) & 63) + 64) * 64;
        c.target.set(line_at, 0xAAAAAAAAu, line_ram);
        // Local memory has the new word while the line still has the old one, as right after the
        // host's write.
        c.target.set(code, 0xC0DE0001u);
        std::unique_ptr<cache::invalidate_all> policy;
        if (std::string(r.policy) == "invalidate-all-using-lines") {
            policy = std::make_unique<cache::invalidate_all_using_lines>(*c.model);
        } else {
            policy = std::make_unique<cache::invalidate_all_using_flush>(*c.model);
        }
        const std::uint32_t patch = 0xC0DE0001u;
        memory::request written(0, zel::make_range32(code, 4),
                                reinterpret_cast<const std::uint8_t*>(&patch), 0);
        policy->note_write(written);
        // Cleared after note_write, so the list checked below holds what apply_pending writes.
        c.target.writes.clear();
        policy->apply_pending(0);
        // The lines policy reads the live line again from memory and zeroes the flush word of the
        // stale one. The flush policy does neither and leaves 0xAAAAAAAA in the line RAM.
        EXPECT_EQ(c.target.get(line_at, line_ram) == 0xC0DE0001u, r.refilled);
        EXPECT_EQ(c.target.get(code_line_flush + (((0x08000200u >> 6) & 63) + 3 * 64) * 64) == 0,
                  r.refilled);
        // The list keeps addresses without values, so 0x04830038 is checked for having been
        // written and 0x04830040 for holding 1.
        const bool flushed = std::find(c.target.writes.begin(), c.target.writes.end(),
                                       0x04830038u) != c.target.writes.end() &&
                             c.target.get(0x04830040u) == 1;
        EXPECT_EQ(flushed, r.flushed);
    }
}

TEST(KorvaCacheModelTest, ZibCachesWriteBackByThreadAndMayHashTheirSets) {
    memory_target target;
    target.config_word = sixteen_kb_caches | 1u << 27;
    // MMU on, data sets hashed (bit 6 with bit 4 clear).
    target.set(mmu_register, 0x47);
    target.set(data_config, 1);
    target.set(data_partitions, whole_partition);
    korva_sim::zib_cache_model zib(target, mmu_register);
    zib.refresh();
    EXPECT_TRUE(zib.state(true).hashed);
    EXPECT_FALSE(zib.state(false).hashed);
    // The same 16 KB has 128 lines per way here against 64 in the Korva 2 model, so a set number
    // worked out for one does not fit the other.
    EXPECT_EQ(zib.state(true).lines_per_way, 128u);
    target.writes.clear();
    zib.flush_thread(0, true);
    zib.flush_thread(0, false);
    EXPECT_EQ(target.writes, (std::vector<std::uint32_t>{0x04830050u, 0x04830050u}));
    // Both flushes write one register, so the value left is that of the second call, the one for
    // the code cache.
    EXPECT_EQ(target.get(0x04830050u), 24u);

    // Without write-back nothing is asked.
    target.config_word = sixteen_kb_caches;
    // Write-back is bit 27 of the configuration word, which has just lost it; the model is
    // refreshed before the flush is tried again.
    zib.refresh();
    target.writes.clear();
    zib.flush_thread(0, true);
    EXPECT_TRUE(target.writes.empty());
}

} // namespace
