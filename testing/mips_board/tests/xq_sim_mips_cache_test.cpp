// The caches of the simulated MIPS board through XQ-sim: this project's protocol client reads and
// writes whole cache lines and runs cache operations on the board's L1 cache arrays, and moves
// large blocks through the fast monitor locked in the instruction cache. Tags are checked in the
// board's layout (physical address bits 35..12 in bits 31..8, valid bit 7, lock bit 5); line
// contents against memory as the client reads it.

#include "xq_sim_board_session.h"

namespace {

using namespace xq_sim_board;
using Nail::CacheFlags;
using Nail::CacheReadResult;

// Cache selectors and CACHE operations (the op field: cache in bits 1..0, operation in 4..2).
constexpr std::uint32_t icache = 0;
constexpr std::uint32_t dcache = 1;
constexpr std::uint32_t index_writeback_invalidate_d = 1;
constexpr std::uint32_t hit_invalidate_i = 16;
constexpr std::uint32_t hit_writeback_invalidate_d = 21;
constexpr std::uint32_t fetch_and_lock_i = 28;
constexpr std::uint32_t fetch_and_lock_d = 29;

constexpr std::uint32_t tag_valid = 0x80;
constexpr std::uint32_t tag_lock = 0x20;
// The tag bits a line shows: its address, valid and lock.
constexpr std::uint32_t tag_bits = 0xFFFFFF00u | tag_valid | tag_lock;
// What a read that skips invalid lines gives for their data words.
constexpr std::uint32_t invalid_filler = 0xDEADBEEF;

// Config1 register (CP0 16 select 1).
constexpr std::uint32_t cp0_config1 = 72 + 32 + 16;

constexpr std::uint32_t tag_of(std::uint32_t kseg0_address) {
    return ((kseg0_address & 0x1FFFFFFFu) >> 12) << 8;
}

// A board core and the geometry of its L1 caches (instruction and data alike on these cores),
// as its Config1 describes it.
struct board_case {
    const char* name;
    bool big_endian;
    const char* profile;
    std::uint32_t config1;
    std::uint32_t line;
    std::uint32_t sets;
    std::uint32_t ways;
    // Whether the core's cache lines take data written by index (not only tags).
    bool data_writable;
};

const board_case board_cases[] = {
    {"24Kf_big", true, "24Kf", 0x9E190C8Fu, 16, 64, 2, false},
    {"24Kf_little", false, "24Kf", 0x9E190C8Fu, 16, 64, 2, false},
    {"P5600_big", true, "P5600", 0xFEA3519Bu, 32, 256, 4, true},
};

// The lines of one ReadCache: per set, per way, the tag then (unless tags only) the data words.
struct cache_lines {
    CacheReadResult counts;
    std::vector<std::uint32_t> words;
    std::uint32_t per_way = 0;
    std::uint32_t ways = 0;

    std::uint32_t tag(std::uint32_t set, std::uint32_t way) const {
        return words.at((set * ways + way) * per_way);
    }
    std::vector<std::uint32_t> data(std::uint32_t set, std::uint32_t way) const {
        const auto first = words.begin() + (set * ways + way) * per_way + 1;
        return std::vector<std::uint32_t>(first, first + (per_way - 1));
    }
};

class XqSimMipsCacheTest : public ::testing::TestWithParam<board_case> {
protected:
    const board_case& board() const { return GetParam(); }

    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
        }
        symbols_ = symbols_of(program("demo", board().big_endian));
        for (const char* name : {"demo_tick", "demo_counter"}) {
            ASSERT_EQ(symbols_.count(name), 1u) << name;
        }
        std::string tap = std::string("mips32,profile=") + board().profile;
        if (!board().big_endian) {
            tap += ",endian=little";
        }
        session_ = std::make_unique<session>(std::vector<std::string>{"--tap", tap});
        device_ = &session_->device();
        session_->halt();
        ASSERT_EQ(session_->reg(cp0_config1), board().config1);
    }

    void TearDown() override { session_.reset(); }

    std::uint32_t at(const std::string& name) const { return symbols_.at(name).address; }
    std::uint32_t set_of(std::uint32_t address) const {
        return (address / board().line) % board().sets;
    }
    std::uint32_t index_address(std::uint32_t set, std::uint32_t way) const {
        return 0x80000000u + way * board().line * board().sets + set * board().line;
    }

    cache_lines read_lines(std::uint32_t type, std::uint32_t first_set, std::uint32_t count,
                           const CacheFlags& flags = {}) {
        cache_lines lines;
        lines.ways = board().ways;
        lines.per_way = 1 + (flags.tag_only != 0 ? 0 : board().line / 4);
        lines.words.assign(lines.per_way * lines.ways * count, 0x5A5A5A5Au);
        lines.counts = device_->ReadCache(core0, type, first_set * board().line, count,
                                          board().ways, flags, lines.words.data(),
                                          static_cast<std::uint32_t>(lines.words.size() * 4));
        EXPECT_EQ(lines.counts.tag_count, 1u);
        EXPECT_EQ(lines.counts.data_count, flags.tag_only != 0 ? 0u : 1u);
        EXPECT_EQ(lines.counts.word_size, 4u);
        return lines;
    }

    // The way of a set whose tag shows this address valid (and locked when asked); -1 when none.
    int way_holding(std::uint32_t type, std::uint32_t address, bool locked) {
        const cache_lines lines = read_lines(type, set_of(address), 1);
        const std::uint32_t wanted = tag_of(address) | tag_valid | (locked ? tag_lock : 0);
        for (std::uint32_t w = 0; w < board().ways; ++w) {
            if ((lines.tag(0, w) & tag_bits) == wanted) {
                return static_cast<int>(w);
            }
        }
        return -1;
    }

    std::map<std::string, symbol> symbols_;
    std::unique_ptr<session> session_;
    Nail::IDevice* device_ = nullptr;
};

// Fetch and Lock brings a line of memory into the cache: ReadCache shows its tag, valid and
// locked, and the words memory holds; a Hit Invalidate takes it out again.
TEST_P(XqSimMipsCacheTest, LockedLinesHoldTheirMemoryAndHitOperationsDropThem) {
    struct line_case {
        const char* what;
        std::uint32_t type;
        std::uint32_t address;
        std::uint32_t lock_op;
        std::uint32_t drop_op;
    };
    const line_case cases[] = {
        {"demo_tick code", icache, at("demo_tick"), fetch_and_lock_i, hit_invalidate_i},
        {"demo_counter data", dcache, at("demo_counter"), fetch_and_lock_d,
         hit_writeback_invalidate_d},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t line = c.address & ~(board().line - 1);
        const std::vector<std::uint32_t> memory = session_->read_words(line, board().line / 4);
        EXPECT_EQ(way_holding(c.type, c.address, false), -1);

        device_->CacheOperation(core0, c.address, board().line, c.lock_op, 1, 0);
        const cache_lines lines = read_lines(c.type, set_of(c.address), 1);
        int way = -1;
        for (std::uint32_t w = 0; w < board().ways; ++w) {
            if ((lines.tag(0, w) & tag_bits) == (tag_of(c.address) | tag_valid | tag_lock)) {
                way = static_cast<int>(w);
            }
        }
        ASSERT_GE(way, 0) << "no way holds the line";
        EXPECT_EQ(lines.data(0, static_cast<std::uint32_t>(way)), memory);
        if (c.type == dcache) {
            // The counter's own word of the line.
            EXPECT_EQ(
                lines.data(0, static_cast<std::uint32_t>(way)).at((c.address % board().line) / 4),
                session_->read_word(c.address));
        }

        device_->CacheOperation(core0, c.address, board().line, c.drop_op, 1, 0);
        const cache_lines dropped = read_lines(c.type, set_of(c.address), 1);
        EXPECT_EQ(dropped.tag(0, static_cast<std::uint32_t>(way)) & (tag_valid | tag_lock), 0u);
        // Skipping invalid lines gives filler for their data.
        CacheFlags skip;
        skip.skip_invalid = 1;
        const cache_lines skipped = read_lines(c.type, set_of(c.address), 1, skip);
        EXPECT_EQ(skipped.data(0, static_cast<std::uint32_t>(way)),
                  std::vector<std::uint32_t>(board().line / 4, invalid_filler));
    }
}

// Lines written by index read back as written (tags always; data where the core takes it), and
// an index invalidate clears only the valid and lock bits of the way and set it names.
TEST_P(XqSimMipsCacheTest, WrittenLinesReadBackAndIndexInvalidateClearsTheirValidBit) {
    const std::uint32_t set = board().sets - 3;
    const std::uint32_t words = 1 + board().line / 4;
    for (std::uint32_t type : {icache, dcache}) {
        SCOPED_TRACE(type == icache ? "instruction cache" : "data cache");
        const cache_lines before = read_lines(type, set, 2);
        std::vector<std::uint32_t> written;
        for (std::uint32_t s = 0; s < 2; ++s) {
            for (std::uint32_t w = 0; w < board().ways; ++w) {
                // Valid in way 0, an invalid tag elsewhere.
                written.push_back(tag_of(0x80345000u + 0x1000u * (4 * s + w + type)) |
                                  (w == 0 ? tag_valid : 0));
                for (std::uint32_t i = 1; i < words; ++i) {
                    written.push_back(0xC0DE0000u | (type << 12) | (s << 8) | (w << 4) | i);
                }
            }
        }
        device_->WriteCache(core0, type, set * board().line, 2, board().ways, 1, 1, 0, 4, 0,
                            written.data(), static_cast<std::uint32_t>(written.size() * 4));
        const cache_lines after = read_lines(type, set, 2);
        for (std::uint32_t s = 0; s < 2; ++s) {
            for (std::uint32_t w = 0; w < board().ways; ++w) {
                SCOPED_TRACE(testing::Message() << "set +" << s << " way " << w);
                const std::uint32_t first = (s * board().ways + w) * words;
                EXPECT_EQ(after.tag(s, w), written[first]);
                const std::vector<std::uint32_t> data(written.begin() + first + 1,
                                                      written.begin() + first + words);
                EXPECT_EQ(after.data(s, w), board().data_writable ? data : before.data(s, w));
            }
        }
    }

    // Index Writeback Invalidate of way 0 of the first data cache set written.
    device_->CacheOperation(core0, index_address(set, 0), board().line,
                            index_writeback_invalidate_d, 1, 0);
    CacheFlags tags_only;
    tags_only.tag_only = 1;
    const cache_lines tags = read_lines(dcache, set, 2, tags_only);
    EXPECT_EQ(tags.words.size(), 2u * board().ways);
    EXPECT_EQ(tags.tag(0, 0), tag_of(0x80345000u + 0x1000u));
    EXPECT_EQ(tags.tag(1, 0), tag_of(0x80345000u + 0x1000u * 5) | tag_valid);
}

// A write to the secondary cache is refused; the core answers afterwards.
TEST_P(XqSimMipsCacheTest, SecondaryCacheWritesAreRefused) {
    std::vector<std::uint32_t> words(1 + board().line / 4, 0);
    EXPECT_THROW(device_->WriteCache(core0, 2, 0, 1, 1, 1, 1, 0, 4, 0, words.data(),
                                     static_cast<std::uint32_t>(words.size() * 4)),
                 Nail::Error::any);
    EXPECT_EQ(read_lines(dcache, 0, 1).counts.word_size, 4u);
}

INSTANTIATE_TEST_SUITE_P(Boards, XqSimMipsCacheTest, ::testing::ValuesIn(board_cases),
                         [](const ::testing::TestParamInfo<board_case>& info) {
                             return info.param.name;
                         });

// The fast monitor at its default address (the start of kseg0) with "lock monitor in cache":
// large transfers run through it while its lines are locked in the instruction cache and memory
// under it keeps the program's words; switching the setting off and on between transfers moves
// the monitor out of the cache and back.
class XqSimFastMonitorCacheTest : public XqSimMipsCacheTest {
protected:
    std::uint32_t setting(const char* name) {
        return static_cast<std::uint32_t>(device_->ReadSetting(core0, name).to_uint64());
    }
    void set_setting(const char* name, std::uint32_t value) {
        device_->WriteSetting(core0, name, integer_variant(value), 4, Nail::SettingScope::core);
    }

    // Every instruction cache line of the 64-byte monitor at 0x80000000 locked in some way.
    bool monitor_locked() {
        for (std::uint32_t offset = 0; offset < 64; offset += board().line) {
            if (way_holding(icache, ram_first + offset, true) < 0) {
                return false;
            }
        }
        return true;
    }

    // 64 KiB out and back; fails the test on a difference.
    void move_block(std::uint32_t seed) {
        std::vector<std::uint32_t> block(0x4000);
        for (std::uint32_t i = 0; i < block.size(); ++i) {
            block[i] = seed ^ (i * 0x9E3779B9u);
        }
        session_->write_words(scratch_area, block);
        EXPECT_EQ(session_->read_words(scratch_area, static_cast<std::uint32_t>(block.size())),
                  block);
    }
};

TEST_P(XqSimFastMonitorCacheTest, MonitorLockedInTheCacheLeavesMemoryAlone) {
    ASSERT_EQ(setting("lock monitor in cache"), 1u);
    ASSERT_EQ(setting("fast monitor address"), ram_first);
    ASSERT_NE(setting("fast writes"), 0u);
    ASSERT_NE(setting("fast reads"), 0u);
    std::vector<std::uint32_t> program_words(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        program_words[i] = 0x600D0000u + i * 0x01010101u;
    }
    session_->write_words(ram_first, program_words);
    EXPECT_FALSE(monitor_locked());

    move_block(0x11111111u);
    EXPECT_TRUE(monitor_locked());
    EXPECT_EQ(setting("lock monitor in cache"), 1u);
    EXPECT_EQ(session_->read_words(ram_first, 16), program_words);

    // Off: the monitor leaves the cache; the next one runs from memory, which the client still
    // sees with the program's words.
    set_setting("lock monitor in cache", 0);
    EXPECT_FALSE(monitor_locked());
    EXPECT_EQ(session_->read_words(ram_first, 16), program_words);
    move_block(0x22222222u);
    EXPECT_FALSE(monitor_locked());
    EXPECT_EQ(session_->read_words(ram_first, 16), program_words);

    // On again: the monitor in memory must not show through, and the next transfer locks it.
    set_setting("lock monitor in cache", 1);
    EXPECT_EQ(session_->read_words(ram_first, 16), program_words);
    move_block(0x33333333u);
    EXPECT_TRUE(monitor_locked());
    EXPECT_EQ(session_->read_words(ram_first, 16), program_words);

    // Running removes the monitor and leaves memory with the program's words.
    session_->resume();
    session_->halt();
    EXPECT_FALSE(monitor_locked());
    EXPECT_EQ(session_->read_words(ram_first, 16), program_words);
    EXPECT_EQ(setting("lock monitor in cache"), 1u);
}

// XQ-sim letting go of a halted core (the client's probe reset drops its core models) gives the
// monitor's place back, locked in the cache or in memory: the next debugger, which knows nothing
// of the monitor, finds memory with the program's words and no line locked.
TEST_P(XqSimFastMonitorCacheTest, LettingGoOfAHaltedCoreGivesTheMonitorsPlaceBack) {
    std::vector<std::uint32_t> program_words(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        program_words[i] = 0x0DD50000u + i * 0x01010101u;
    }
    for (const std::uint32_t lock : {1u, 0u}) {
        SCOPED_TRACE(lock != 0 ? "locked in the cache" : "in memory");
        set_setting("lock monitor in cache", lock);
        session_->write_words(ram_first, program_words);
        move_block(0x44444444u + lock);
        ASSERT_EQ(monitor_locked(), lock != 0);

        device_->Reset(core0, Nail::ResetType::probe, false);
        device_->AutoDetect({});
        session_->halt();
        // Read word by word: no fast transfer, so no monitor of the new engine's own.
        for (std::uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(session_->read_word(ram_first + 4 * i), program_words[i]) << i;
        }
        EXPECT_FALSE(monitor_locked());
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XqSimFastMonitorCacheTest,
                         ::testing::Values(board_cases[0], board_cases[1]),
                         [](const ::testing::TestParamInfo<board_case>& info) {
                             return info.param.name;
                         });

} // namespace
