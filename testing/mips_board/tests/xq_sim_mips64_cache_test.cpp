// The caches of the board's 64-bit cores through XQ-sim, end to end: the protocol client reads and
// writes whole cache lines of the core on its EJTAG TAP and of a DBU VP, in both byte orders.
// A 64-bit core's lines come as doublewords (word size 8): the tag, then the line's data with the
// word at the lower address in the low half. Lines that Fetch and Lock and Fill bring in are
// checked against what the program stored there, as the client reads memory, and against the
// program's own count; lines written by index read back as written. On the EJTAG core, large
// transfers run through the fast monitor locked in the instruction cache.

#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Nail::CacheFlags;
using Nail::CacheReadResult;
using xq_sim_board::session;

constexpr std::uint32_t abi_n64 = 9;
constexpr std::uint32_t reg_count = 4;

// The I6400-class caches of the board's cores: 256 sets of 4 ways of 64-byte lines, one tag
// register and two data registers each.
constexpr std::uint32_t line_bytes = 64;
constexpr std::uint32_t sets = 256;
constexpr std::uint32_t ways = 4;
constexpr std::uint32_t doublewords = line_bytes / 8;
constexpr std::uint32_t values_per_line = 1 + doublewords;

constexpr std::uint32_t icache = 0;
constexpr std::uint32_t dcache = 1;
// CACHE operations: cache in bits 1..0, operation in 4..2.
constexpr std::uint32_t index_writeback_invalidate_d = 0x01;
constexpr std::uint32_t fill_i = 0x14;
constexpr std::uint32_t fetch_and_lock_d = 0x1D;

// The 64-bit cores' TagLo: physical address bits 31..12, valid bit 9, lock bit 5.
constexpr std::uint64_t tag_valid = 1u << 9;
constexpr std::uint64_t tag_lock = 1u << 5;
constexpr std::uint64_t tag_address = 0xFFFFF000u;

// The program's count, stored in ckseg0 (physical 0x8000) on every pass of its loop.
constexpr std::uint64_t counter_address = 0xFFFFFFFF80008000ull;
constexpr std::uint64_t ckseg0 = 0xFFFFFFFF80000000ull;

std::uint64_t physical_of(std::uint64_t ckseg0_address) {
    return ckseg0_address - ckseg0;
}
std::uint32_t set_of(std::uint64_t address) {
    return static_cast<std::uint32_t>((address / line_bytes) % sets);
}

using xq_sim_board::attachment64;

// How XQ-sim reaches the core: its EJTAG TAP, or a DBU's TAP with one core.
struct board_case {
    const char* name;
    attachment64 way;
    bool big_endian;
};

// The EJTAG cases first.
const board_case board_cases[] = {
    {"EjtagLittle", attachment64::ejtag, false},
    {"EjtagBig", attachment64::ejtag, true},
    {"DbuLittle", attachment64::dbu_tap, false},
    {"DbuBig", attachment64::dbu_tap, true},
};

std::string case_name(const ::testing::TestParamInfo<board_case>& info) {
    return info.param.name;
}

// The lines of one ReadCache: per set, per way, the tag then (unless tags only) the data.
struct cache_lines {
    CacheReadResult counts;
    std::vector<std::uint64_t> values;
    std::uint32_t per_way = 0;

    std::uint64_t tag(std::uint32_t set, std::uint32_t way) const {
        return values.at((set * ways + way) * per_way);
    }
    std::vector<std::uint64_t> data(std::uint32_t set, std::uint32_t way) const {
        const auto first = values.begin() + (set * ways + way) * per_way + 1;
        return std::vector<std::uint64_t>(first, first + (per_way - 1));
    }
};

class XqSimMips64CacheTest : public ::testing::TestWithParam<board_case> {
protected:
    void SetUp() override {
        if (!xq_sim_board::available64()) {
            GTEST_FAIL() << "XQ-sim, the board or the 64-bit programs are not built here";
        }
        const board_case& c = GetParam();
        elf_ = xq_sim_board::program64("dbu_counter", c.big_endian);
        const std::string tap = xq_sim_board::tap64(c.way, c.big_endian, elf_, 1);
        session_ =
            std::make_unique<session>(std::vector<std::string>{"--tap", tap}, "mips64 cache");
        device_ = &session_->device();
        session_->halt();
        session_->wait_stopped();
    }
    void TearDown() override { session_.reset(); }

    cache_lines read_lines(std::uint32_t type, std::uint32_t first_set, std::uint32_t count,
                           const CacheFlags& flags = {}) {
        cache_lines lines;
        lines.per_way = flags.tag_only != 0 ? 1 : values_per_line;
        lines.values.assign(lines.per_way * ways * count, 0x5A5A5A5A5A5A5A5Aull);
        lines.counts = device_->ReadCache(session_->core, type, first_set * line_bytes, count, ways,
                                          flags, lines.values.data(),
                                          static_cast<std::uint32_t>(lines.values.size() * 8));
        EXPECT_EQ(lines.counts.tag_count, 1u);
        EXPECT_EQ(lines.counts.data_count, flags.tag_only != 0 ? 0u : 2u);
        EXPECT_EQ(lines.counts.word_size, 8u);
        return lines;
    }
    void write_lines(std::uint32_t type, std::uint32_t first_set, std::uint32_t count,
                     const std::vector<std::uint64_t>& values) {
        device_->WriteCache(session_->core, type, first_set * line_bytes, count, ways, 1, 2, 0, 8,
                            0, values.data(), static_cast<std::uint32_t>(values.size() * 8));
    }
    // Words in the host's order; each moves all or the test fails.
    std::vector<std::uint32_t> read_words(std::uint64_t address, std::uint32_t count) {
        std::vector<std::uint32_t> words(count, 0xDEADBEEF);
        std::uint32_t done = 0;
        device_->ReadMemory(session_->core, 0, TargetAddress(address, TargetAddress::kind_64), 4,
                            count, words.data(), done, xq_sim_board::host_order, nullptr,
                            std::nullopt);
        EXPECT_EQ(done, count);
        return words;
    }
    void write_words(std::uint64_t address, const std::vector<std::uint32_t>& words) {
        std::uint32_t done = 0;
        device_->WriteMemory(session_->core, 0, TargetAddress(address, TargetAddress::kind_64), 4,
                             static_cast<std::uint32_t>(words.size()), words.data(), done,
                             xq_sim_board::host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, words.size());
    }
    // A line of memory as the client reads it, as doublewords in address order.
    std::vector<std::uint64_t> memory_line(std::uint64_t address) {
        const std::vector<std::uint32_t> words =
            read_words(address & ~std::uint64_t{line_bytes - 1}, line_bytes / 4);
        std::vector<std::uint64_t> line;
        for (std::uint32_t k = 0; k < doublewords; ++k) {
            line.push_back(words[2 * k] | std::uint64_t{words[2 * k + 1]} << 32);
        }
        return line;
    }
    // The way of the address's set whose tag shows it valid (and locked when asked); -1: none.
    int way_holding(const cache_lines& lines, std::uint64_t address, bool locked) const {
        const std::uint64_t wanted =
            (physical_of(address) & tag_address) | tag_valid | (locked ? tag_lock : 0);
        for (std::uint32_t w = 0; w < ways; ++w) {
            if ((lines.tag(0, w) & (tag_address | tag_valid | tag_lock)) == wanted) {
                return static_cast<int>(w);
            }
        }
        return -1;
    }

    std::string elf_;
    std::unique_ptr<session> session_;
    Nail::IDevice* device_ = nullptr;
};

// Fill and Fetch and Lock bring the program's loop and its count into the caches: the lines read
// as the memory the client reads, and the count's doubleword is the program's count register
// (or one behind it, when the halt came between the add and the store).
TEST_P(XqSimMips64CacheTest, LinesHoldWhatTheProgramStored) {
    const std::uint64_t loop =
        xq_sim_board::symbol_address64(xq_sim_board::nm64_file(), elf_, "count_loop");
    struct line_case {
        const char* what;
        std::uint32_t type;
        std::uint64_t address;
        std::uint32_t op;
        bool locked;
    };
    const line_case cases[] = {
        {"the loop's code", icache, loop, fill_i, false},
        {"the count", dcache, counter_address, fetch_and_lock_d, true},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        device_->CacheOperation(session_->core, c.address, line_bytes, c.op, 1, 0);
        const cache_lines lines = read_lines(c.type, set_of(c.address), 1);
        const int way = way_holding(lines, c.address, c.locked);
        ASSERT_GE(way, 0) << "no way holds the line";
        const std::vector<std::uint64_t> data = lines.data(0, static_cast<std::uint32_t>(way));
        EXPECT_EQ(data, memory_line(c.address));
        if (c.type == dcache) {
            const std::uint64_t stored = data.at((c.address % line_bytes) / 8);
            // The doubleword the core stored, from the line's words in address order.
            const std::uint64_t count =
                GetParam().big_endian ? (stored >> 32 | stored << 32) : stored;
            const std::uint64_t live =
                device_->ReadRegistersByIndex(session_->core, {reg_count}, abi_n64)
                    .at(0)
                    .to_uint64();
            EXPECT_TRUE(count == live || count + 1 == live) << count << " vs " << live;
        }
    }
}

// Lines written by index read back with the tags written, in both caches; the data where the
// core's line writes take it (through the DBU; the EJTAG engine writes a line's data only on the
// cores it knows to take it, which the board's I6400 class is not). An index invalidate then
// clears the valid bit of the way it names only.
TEST_P(XqSimMips64CacheTest, WrittenLinesReadBack) {
    // A set near the end; one set per request keeps the DBU's line-by-line reads short.
    const std::uint32_t set = sets - 3;
    const bool data_written = GetParam().way == attachment64::dbu_tap;
    for (const std::uint32_t type : {icache, dcache}) {
        SCOPED_TRACE(type == icache ? "instruction cache" : "data cache");
        std::vector<std::uint64_t> before_data;
        if (!data_written) {
            before_data = read_lines(type, set, 1).values;
        }
        std::vector<std::uint64_t> written;
        for (std::uint32_t w = 0; w < ways; ++w) {
            written.push_back((0x00345000u + 0x1000u * (w + type)) | tag_valid);
            for (std::uint32_t k = 0; k < doublewords; ++k) {
                written.push_back(0xC0DE000000000000ull | std::uint64_t{type} << 40 |
                                  std::uint64_t{w} << 32 | (0xFEED0000u + k));
            }
        }
        write_lines(type, set, 1, written);
        const cache_lines after = read_lines(type, set, 1);
        for (std::uint32_t w = 0; w < ways; ++w) {
            SCOPED_TRACE(testing::Message() << "way " << w);
            const std::uint32_t first = w * values_per_line;
            EXPECT_EQ(after.tag(0, w), written[first]);
            const std::vector<std::uint64_t>& source = data_written ? written : before_data;
            const std::vector<std::uint64_t> data(source.begin() + first + 1,
                                                  source.begin() + first + values_per_line);
            EXPECT_EQ(after.data(0, w), data);
        }
    }

    // Index Writeback Invalidate of way 1 of the data cache set: the valid bit of that way goes,
    // the others keep theirs.
    const std::uint64_t index_address =
        ckseg0 + std::uint64_t{line_bytes} * sets + std::uint64_t{set} * line_bytes;
    device_->CacheOperation(session_->core, index_address, line_bytes, index_writeback_invalidate_d,
                            1, 0);
    CacheFlags tags_only;
    tags_only.tag_only = 1;
    const cache_lines tags = read_lines(dcache, set, 1, tags_only);
    ASSERT_EQ(tags.values.size(), std::size_t{ways});
    for (std::uint32_t w = 0; w < ways; ++w) {
        EXPECT_EQ(tags.tag(0, w), (0x00346000u + 0x1000u * w) | (w == 1 ? 0 : tag_valid)) << w;
    }
}

// The fast monitor at its default address (the start of ckseg0) with "lock monitor in cache",
// on the EJTAG core: a 64 KiB block goes out and comes back through it while its lines are locked
// in the instruction cache and memory under it keeps its own words; running removes it.
class XqSimMips64FastMonitorTest : public XqSimMips64CacheTest {
protected:
    std::uint64_t setting(const char* name) {
        return device_->ReadSetting(session_->core, name).to_uint64();
    }
    // Every instruction cache line of the 64-byte monitor at the start of ckseg0 locked.
    bool monitor_locked() {
        const cache_lines lines = read_lines(icache, 0, 1);
        return way_holding(lines, ckseg0, true) >= 0;
    }
};

TEST_P(XqSimMips64FastMonitorTest, BlocksMoveThroughTheLockedMonitor) {
    ASSERT_EQ(setting("lock monitor in cache"), 1u);
    ASSERT_EQ(setting("fast monitor address"), 0x80000000u);
    ASSERT_NE(setting("fast writes"), 0u);
    const std::vector<std::uint32_t> under_monitor = read_words(ckseg0, 16);
    EXPECT_FALSE(monitor_locked());

    // Out through ckseg1 and back through ckseg0 (the core model streams both through the
    // monitor).
    constexpr std::uint64_t scratch = 0x80000u;
    constexpr std::uint64_t ckseg1 = 0xFFFFFFFFA0000000ull;
    std::vector<std::uint32_t> block(0x4000);
    for (std::uint32_t i = 0; i < block.size(); ++i) {
        block[i] = 0x5A5A5A5Au ^ (i * 0x9E3779B9u);
    }
    write_words(ckseg1 + scratch, block);
    EXPECT_TRUE(monitor_locked());
    EXPECT_EQ(read_words(ckseg0 + scratch, static_cast<std::uint32_t>(block.size())), block);
    EXPECT_TRUE(monitor_locked());
    EXPECT_EQ(read_words(ckseg0, 16), under_monitor);
    EXPECT_EQ(setting("lock monitor in cache"), 1u);

    // Running removes the monitor and leaves memory with its own words.
    session_->resume();
    session_->halt();
    session_->wait_stopped();
    EXPECT_FALSE(monitor_locked());
    EXPECT_EQ(read_words(ckseg0, 16), under_monitor);
}

// New code written through ckseg0 over code the instruction cache holds: the write streams
// through the monitor, no line of the old code stays valid in the instruction cache, and the
// program runs the new code.
TEST_P(XqSimMips64FastMonitorTest, CodeWrittenOverCachedCodeRunsWithNoStaleLineLeft) {
    // daddiu $4, $4, 1 (the loop's count) and daddiu $4, $0, 0x77 in its place.
    constexpr std::uint32_t counting = 0x64840001u;
    constexpr std::uint32_t constant = 0x64040077u;
    const std::uint64_t loop =
        xq_sim_board::symbol_address64(xq_sim_board::nm64_file(), elf_, "count_loop");
    const std::uint64_t first = loop & ~std::uint64_t{line_bytes - 1};
    // Two lines: more than the core model writes the slow way.
    constexpr std::uint32_t count = 2 * line_bytes / 4;
    std::vector<std::uint32_t> code = read_words(first, count);
    const std::size_t at = static_cast<std::size_t>((loop - first) / 4);
    ASSERT_EQ(code.at(at), counting);
    code[at] = constant;
    const auto line_cached = [&](std::uint64_t line) {
        return way_holding(read_lines(icache, set_of(line), 1), line, false) >= 0;
    };
    for (std::uint64_t line = first; line < first + 4 * count; line += line_bytes) {
        device_->CacheOperation(session_->core, line, line_bytes, fill_i, 1, 0);
        ASSERT_TRUE(line_cached(line)) << std::hex << line;
    }
    EXPECT_FALSE(monitor_locked());

    write_words(first, code);
    // Only a fast transfer loads the monitor.
    EXPECT_TRUE(monitor_locked());
    for (std::uint64_t line = first; line < first + 4 * count; line += line_bytes) {
        EXPECT_FALSE(line_cached(line)) << std::hex << line;
    }
    EXPECT_EQ(read_words(first, count), code);

    session_->resume();
    session_->halt();
    session_->wait_stopped();
    EXPECT_EQ(device_->ReadRegistersByIndex(session_->core, {reg_count}, abi_n64).at(0).to_uint64(),
              0x77u);
}

// The monitor placed where the program stores its count, locked in the cache and in memory: each
// halt's transfers reload it over what the program stored while it ran, and taking it out before
// a run gives memory the program's latest count, never an older one.
TEST_P(XqSimMips64FastMonitorTest, AProgramStoringOverTheMonitorsPlaceLeavesFastTransfersWorking) {
    constexpr std::uint64_t scratch = ckseg0 + 0x80000u;
    const auto count_register = [&] {
        return device_->ReadRegistersByIndex(session_->core, {reg_count}, abi_n64)
            .at(0)
            .to_uint64();
    };
    // The count in memory, from its two words in address order.
    const auto stored_count = [&] {
        const std::vector<std::uint32_t> words = read_words(counter_address, 2);
        const std::uint64_t low_first = words[0] | std::uint64_t{words[1]} << 32;
        return GetParam().big_endian ? (low_first >> 32 | low_first << 32) : low_first;
    };
    const auto run_a_while = [&] {
        session_->resume();
        session_->halt();
        session_->wait_stopped();
    };
    device_->WriteSetting(session_->core, "fast monitor address",
                          integer_variant(static_cast<std::uint32_t>(counter_address)), 4,
                          Nail::SettingScope::core);
    for (const std::uint32_t lock : {1u, 0u}) {
        SCOPED_TRACE(lock != 0 ? "locked in the cache" : "in memory");
        device_->WriteSetting(session_->core, "lock monitor in cache", integer_variant(lock), 4,
                              Nail::SettingScope::core);
        for (std::uint32_t pass = 0; pass < 2; ++pass) {
            std::vector<std::uint32_t> block(0x1000);
            for (std::uint32_t i = 0; i < block.size(); ++i) {
                block[i] = (0x9E3779B9u * (i + 1)) ^ (pass << 24) ^ lock;
            }
            write_words(scratch, block);
            EXPECT_EQ(read_words(scratch, static_cast<std::uint32_t>(block.size())), block);
            run_a_while();
            // The halt may fall between the count's add and its store.
            const std::uint64_t live = count_register();
            const std::uint64_t stored = stored_count();
            EXPECT_TRUE(stored == live || stored + 1 == live) << stored << " vs " << live;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XqSimMips64FastMonitorTest,
                         ::testing::Values(board_cases[0], board_cases[1]), case_name);

INSTANTIATE_TEST_SUITE_P(Attachments, XqSimMips64CacheTest, ::testing::ValuesIn(board_cases),
                         case_name);

} // namespace
