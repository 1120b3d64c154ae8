/*
 * Runs targets::mips::read_cache and its helpers against a simulated core. cache_target answers a
 * cache operation by loading the four registers of a row with values that spell out set, way and
 * byte; read_cache reads them into the output buffer, and the tests check that buffer and the
 * recorded reads, operations and writes. A read is expected to save the row first, run its
 * operations and put the saved values back at the end, also after a failure. The later tests cover
 * value storing, the refused cache write, the writability probe and the splitting of long runs.
 */
#include "targets/cache_reader.h"

#include "targets/tests/support/mips_register_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using targets::mips::cache_geometry;
using targets::mips::cache_reader;

// Cache registers of the three rows: TagHi, TagLo, DataHi, DataLo.
struct row {
    std::uint32_t tag_hi, tag_lo, data_hi, data_lo;
};
// By the numbering of the register name table, 72 + register + 32 * select, these are registers 28
// (lo) and 29 (hi): selects 0 and 1 here, 2 and 3 in the next row, 4 and 5 in the last. 164, for
// instance, is 72 + 28 + 64.
constexpr row instruction_row{101, 100, 133, 132};
constexpr row data_row{165, 164, 197, 196};
constexpr row outer_row{229, 228, 261, 260};

// Values the simulated cache loads: the low word names the register, set, way and byte offset;
// the high word tells 8-byte elements apart from 4-byte ones.
std::uint64_t tag_lo_value(std::uint32_t set, std::uint32_t way, bool valid) {
    // The way starts at bit 8 and the set at bit 12, so set 1, way 1 of a valid line has the low
    // word 0x1180. Bit 0x80 is the only difference between a valid and an invalid line.
    return 0x1111000000000000ull | (set << 12) | (way << 8) | (valid ? 0x80 : 0);
}
std::uint64_t tag_hi_value(std::uint32_t set, std::uint32_t way) {
    return 0x2222000000000000ull | 0x7A000000u | (set << 12) | (way << 8);
}
std::uint64_t data_lo_value(std::uint32_t set, std::uint32_t way, std::uint32_t byte) {
    // The byte offset has the low 8 bits to itself, enough for lines up to 256 bytes; longer ones
    // would run into the way.
    return 0x3333000000000000ull | 0xD0000000u | (set << 12) | (way << 8) | byte;
}
std::uint64_t data_hi_value(std::uint32_t set, std::uint32_t way, std::uint32_t byte) {
    return 0x4444000000000000ull | 0xE0000000u | (set << 12) | (way << 8) | byte;
}

// A core whose Index Load Tag operations load the cache registers from a simulated cache, set
// by set and way by way from the start of the unmapped cached segment.
class cache_target : public test_support::register_file_base<targets::mips::cache_accessor> {
public:
    struct operation {
        TargetAddress address;
        std::uint32_t line_size;
        std::uint32_t code;
        std::uint32_t line_count;
        std::uint32_t flags;
    };

    // Wherever operations run, these must match the geometry given to read_cache, since
    // cache_operation decodes addresses with them.
    cache_target(std::uint32_t sets, std::uint32_t line) : sets_(sets), line_(line) {
        // What the registers hold before a read, to be found again after it.
        for (const row& r : {instruction_row, data_row, outer_row}) {
            for (std::uint32_t index : {r.tag_hi, r.tag_lo, r.data_hi, r.data_lo}) {
                // The index is part of the value, so values restored to the wrong registers show.
                // place leaves no trace in events, which is why tests can expect events to be
                // empty after construction.
                place(index, 0x5EED0000u + index);
            }
        }
    }

    void mark_invalid(std::uint32_t set, std::uint32_t way) { invalid_.insert({set, way}); }
    // nth counts from 1, as the operation is recorded before the comparison; the default 0 never
    // matches.
    void fail_operation(std::size_t nth) { failing_operation_ = nth; }

    void cache_operation(const TargetAddress& address, std::uint32_t line_size, std::uint32_t code,
                         std::uint32_t line_count, std::uint32_t flags) override {
        // Recorded before any throw, so a refused operation still counts in operations and events.
        operations.push_back({address, line_size, code, line_count, flags});
        events.push_back("operation");
        if (operations.size() == failing_operation_) {
            throw std::runtime_error("cache operation refused");
        }
        // The low two bits of code choose the cache and the bits above them the operation, so 5 is
        // operation 1 on cache 1.
        if ((code >> 2) != 1) {
            throw std::logic_error("not an Index Load Tag");
        }
        const std::uint32_t cache = code & 3;
        const row& r = cache == 0 ? instruction_row : cache == 1 ? data_row : outer_row;
        // With 128 sets of 32 bytes a way spans 4096 bytes: offset 4096 + 32 + 28 gives way 1, set
        // 60 / 32 = 1 and byte 28.
        const std::uint64_t offset = address.value - 0x80000000u;
        const std::uint32_t way = static_cast<std::uint32_t>(offset / (sets_ * line_));
        const std::uint32_t set = static_cast<std::uint32_t>(offset % (sets_ * line_) / line_);
        const std::uint32_t byte = static_cast<std::uint32_t>(offset % line_);
        // An invalid line differs in its tag alone. Its data registers load as usual, which lets a
        // test tell a skipped line from one that was read anyway.
        place(r.tag_lo, tag_lo_value(set, way, invalid_.count({set, way}) == 0));
        place(r.tag_hi, tag_hi_value(set, way));
        place(r.data_lo, data_lo_value(set, way, byte));
        place(r.data_hi, data_hi_value(set, way, byte));
    }

    std::vector<integer_variant>
    read_registers(const std::vector<std::uint32_t>& indexes) override {
        // events keeps reads, writes and operations in one sequence, which the separate records
        // cannot show.
        events.push_back("read");
        return register_file_base::read_registers(indexes);
    }

    void write_registers(const std::vector<std::uint32_t>& indexes,
                         const std::vector<integer_variant>& values) override {
        events.push_back("write");
        register_file_base::write_registers(indexes, values);
    }

    std::vector<operation> operations;
    std::vector<std::string> events;

private:
    std::uint32_t sets_;
    std::uint32_t line_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> invalid_;
    std::size_t failing_operation_ = 0;
};

cache_geometry geometry(std::uint32_t line, std::uint32_t ways, std::uint32_t sets,
                        std::uint32_t tags, std::uint32_t data) {
    cache_geometry g;
    g.present = true;
    g.line_size = line;
    g.associativity = ways;
    g.sets_per_way = sets;
    g.tag_size = tags;
    g.data_size = data;
    return g;
}

std::vector<std::uint32_t> words_of(const std::vector<std::uint8_t>& bytes) {
    // Copying avoids casting a byte pointer to a wider type, and the words come out in host order.
    // Bytes beyond the last whole word are dropped.
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::vector<std::uint64_t> doublewords_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint64_t> words(bytes.size() / 8);
    std::memcpy(words.data(), bytes.data(), words.size() * 8);
    return words;
}

// The four registers of a row hold what they held before the read.
void expect_restored(const cache_target& target, const row& r) {
    for (std::uint32_t index : {r.tag_hi, r.tag_lo, r.data_hi, r.data_lo}) {
        EXPECT_EQ(target.value(index), 0x5EED0000u + index) << index;
    }
}

TEST(CacheReaderTest, WholeCacheInDataMode) {
    // Two ways of two sets of 16-byte lines; little-endian, one tag and one data register.
    cache_target target(2, 16);
    // This line is still read in full, since the request below does not ask to skip invalid lines;
    // only its tag lacks 0x80.
    target.mark_invalid(1, 0);
    const int big_endian = 0;
    const cache_reader reader{target, big_endian};
    // Four entries of 4 tag bytes and 16 data bytes each.
    std::vector<std::uint8_t> out(80);
    targets::mips::read_cache(reader, 1, false, false, TargetAddress(0, TargetAddress::kind_32),
                              out.size(), out.data(), 4, geometry(16, 2, 2, 1, 1), false);
    const std::vector<std::uint32_t> expected{
        0x00000080, 0xD0000000, 0xD0000004, 0xD0000008, 0xD000000C, // set 0, way 0
        0x00000180, 0xD0000100, 0xD0000104, 0xD0000108, 0xD000010C, // set 0, way 1
        0x00001000, 0xD0001000, 0xD0001004, 0xD0001008, 0xD000100C, // set 1, way 0 (invalid)
        0x00001180, 0xD0001100, 0xD0001104, 0xD0001108, 0xD000110C, // set 1, way 1
    };
    EXPECT_EQ(words_of(out), expected);
    ASSERT_EQ(target.operations.size(), 16u);
    // Ways change fastest, and a way spans 2 * 16 = 0x20 bytes, so the second entry starts at
    // 0x80000020 and the third goes back to way 0, set 1 at 0x80000010.
    const std::uint64_t line_starts[] = {0x80000000, 0x80000020, 0x80000010, 0x80000030};
    for (std::size_t i = 0; i < target.operations.size(); ++i) {
        const auto& op = target.operations[i];
        // One data register yields 4 bytes per operation, so a 16-byte line takes four operations,
        // 4 bytes apart.
        EXPECT_EQ(op.address.value, line_starts[i / 4] + 4 * (i % 4)) << i;
        EXPECT_EQ(op.address.kind, TargetAddress::kind_64);
        EXPECT_EQ(op.code, 5u); // Index Load Tag of the primary data cache
        EXPECT_EQ(op.line_size, 16u);
        EXPECT_EQ(op.line_count, 1u);
        EXPECT_EQ(op.flags, 0u);
    }
    expect_restored(target, data_row);
    EXPECT_EQ(target.events.front(), "read");
    EXPECT_EQ(target.events.back(), "write");
    // The single write is the one that puts the saved values back.
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].indexes,
              (std::vector<std::uint32_t>{data_row.tag_hi, data_row.tag_lo, data_row.data_hi,
                                          data_row.data_lo}));
}

TEST(CacheReaderTest, PositionGivesSetAndWay) {
    // 32-byte lines, 4-byte elements, one tag register: entries of 36 bytes. Entry 5 of a 4-way
    // cache is set 1, way 1.
    cache_target target(128, 32);
    const int big_endian = 0;
    const cache_reader reader{target, big_endian};
    std::vector<std::uint8_t> out(36);
    targets::mips::read_cache(reader, 0, false, false,
                              TargetAddress(36 * 5, TargetAddress::kind_32), out.size(), out.data(),
                              4, geometry(32, 4, 128, 1, 1), false);
    ASSERT_EQ(target.operations.size(), 8u);
    // A way is 128 * 32 = 4096 bytes, so way 1, set 1 starts at 4096 + 32; the eighth and last
    // step lies 28 bytes further.
    EXPECT_EQ(target.operations[0].address.value, 0x80000000u + 4096 + 32);
    EXPECT_EQ(target.operations[7].address.value, 0x80000000u + 4096 + 32 + 28);
    EXPECT_EQ(target.operations[0].code, 4u);
    EXPECT_EQ(words_of(out)[0], 0x00001180u);
}

TEST(CacheReaderTest, RegisterOrderFollowsTheByteOrder) {
    // Tag and data pairs go out high register first on a big-endian target and low register first
    // on a little-endian one. The first read of a line fetches tags and data together, the further
    // ones data alone.
    const struct {
        int big_endian;
        std::vector<std::uint32_t> first;
        std::vector<std::uint32_t> further;
        std::vector<std::uint32_t> line; // the first entry's words
    } cases[] = {
        {1,
         {101, 100, 133, 132},
         {133, 132},
         {0x7A000000, 0x00000080, 0xE0000000, 0xD0000000, 0xE0000008, 0xD0000008, 0xE0000010,
          0xD0000010, 0xE0000018, 0xD0000018}},
        {0,
         {100, 101, 132, 133},
         {132, 133},
         {0x00000080, 0x7A000000, 0xD0000000, 0xE0000000, 0xD0000008, 0xE0000008, 0xD0000010,
          0xE0000010, 0xD0000018, 0xE0000018}},
    };
    for (const auto& c : cases) {
        cache_target target(64, 32);
        const cache_reader reader{target, c.big_endian};
        std::vector<std::uint8_t> out(40);
        targets::mips::read_cache(reader, 0, false, false, TargetAddress(0, 1), out.size(),
                                  out.data(), 4, geometry(32, 2, 64, 2, 2), false);
        // The saving read comes first and names the registers in the same order for either byte
        // order.
        std::vector<std::vector<std::uint32_t>> expected{{101, 100, 133, 132}, c.first};
        for (int step = 1; step < 4; ++step) {
            expected.push_back(c.further);
        }
        EXPECT_EQ(target.reads, expected) << c.big_endian;
        EXPECT_EQ(words_of(out), c.line) << c.big_endian;
        // Two data registers give 8 bytes per operation, so 32 bytes take four, the last at 3 * 8
        // = 0x18.
        ASSERT_EQ(target.operations.size(), 4u);
        EXPECT_EQ(target.operations[3].address.value, 0x80000018u);
    }
}

TEST(CacheReaderTest, TagModeReadsOnlyTags) {
    cache_target target(4, 32);
    const int big_endian = 1;
    const cache_reader reader{target, big_endian};
    std::vector<std::uint8_t> out(32);
    // Eight-byte elements, two tag registers: entries of 16 bytes; two entries from entry 3
    // (set 1, way 1 of a 2-way cache).
    targets::mips::read_cache(reader, 2, true, true, TargetAddress(48, 1), out.size(), out.data(),
                              8, geometry(32, 2, 4, 2, 2), false);
    // Entry 3 is set 3 / 2 = 1, way 3 % 2 = 1; entry 4 is set 2, way 0.
    const std::vector<std::uint64_t> expected{tag_hi_value(1, 1), tag_lo_value(1, 1, true),
                                              tag_hi_value(2, 0), tag_lo_value(2, 0, true)};
    EXPECT_EQ(doublewords_of(out), expected);
    // Tags need one operation per entry, although the lines have 32 bytes.
    ASSERT_EQ(target.operations.size(), 2u);
    EXPECT_EQ(target.operations[0].code, 6u);
    EXPECT_EQ(target.operations[0].address.value, 0x80000000u + 1 * 4 * 32 + 1 * 32);
    EXPECT_EQ(target.operations[1].address.value, 0x80000000u + 2 * 32);
    EXPECT_EQ(target.reads[1], (std::vector<std::uint32_t>{229, 228}));
    expect_restored(target, outer_row);
}

TEST(CacheReaderTest, InvalidLinesAreSkippedWithAMarker) {
    // The operation that loads an invalid tag has loaded the first data too, so that much is
    // stored for real and the marker fills the rest: with 4-byte elements, one real word for one
    // data register and two for two. Eight-byte elements use a marker of eight bytes.
    const struct {
        std::uint32_t element;
        std::uint32_t data_registers;
        std::vector<std::uint64_t> line;
    } cases[] = {
        {4,
         1,
         {0x00000000, 0xD0000000, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF,
          0xDEADBEEF, 0xDEADBEEF}},
        {4,
         2,
         {0x00000000, 0xD0000000, 0xE0000000, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF,
          0xDEADBEEF, 0xDEADBEEF}},
        {8,
         1,
         {tag_lo_value(0, 0, false), data_lo_value(0, 0, 0), 0xCAFEF00DDEADBEEF, 0xCAFEF00DDEADBEEF,
          0xCAFEF00DDEADBEEF}},
    };
    for (const auto& c : cases) {
        cache_target target(64, 32);
        target.mark_invalid(0, 0);
        const int big_endian = 0;
        const cache_reader reader{target, big_endian};
        const std::uint32_t entry = c.element + 32;
        std::vector<std::uint8_t> out(2 * entry);
        targets::mips::read_cache(reader, 1, false, true, TargetAddress(0, 1), out.size(),
                                  out.data(), c.element, geometry(32, 2, 64, 1, c.data_registers),
                                  false);
        const std::vector<std::uint8_t> first(out.begin(), out.begin() + entry);
        if (c.element == 4) {
            const std::vector<std::uint32_t> words = words_of(first);
            EXPECT_EQ(std::vector<std::uint64_t>(words.begin(), words.end()), c.line);
        } else {
            EXPECT_EQ(doublewords_of(first), c.line);
        }
        // The invalid line cost one operation; the valid one (set 0, way 1) all of its steps.
        const std::uint32_t steps = 32 / (c.element * c.data_registers);
        EXPECT_EQ(target.operations.size(), 1 + steps) << c.element << " " << c.data_registers;
        // The second operation already belongs to the next entry, one way of 64 * 32 bytes further
        // on.
        EXPECT_EQ(target.operations[1].address.value, 0x80000000u + 64 * 32);
    }
}

TEST(CacheReaderTest, MisalignedRequestsAreRefusedBeforeAnyAccess) {
    // Position and count must both be multiples of an entry, which is tags * element plus, outside
    // tag mode, the 32 bytes of the line: 4 * 1 + 32 = 36 or 8 * 2 + 32 = 48. In the last case the
    // position 48 fits and only the count 40 does not.
    const struct {
        bool tag_only;
        std::uint32_t element;
        std::uint32_t tags;
        std::uint64_t position;
        std::uint64_t count;
        const char* message;
    } cases[] = {
        {true, 4, 2, 4, 8, "Cache tag access must be aligned correctly (8 bytes)"},
        {true, 4, 2, 0, 12, "Cache tag access must be aligned correctly (8 bytes)"},
        {true, 8, 1, 4, 8, "Cache tag access must be aligned correctly (8 bytes)"},
        {false, 4, 1, 4, 36, "Cache access must be aligned correctly (36 bytes)"},
        {false, 8, 2, 48, 40, "Cache access must be aligned correctly (48 bytes)"},
    };
    for (const auto& c : cases) {
        cache_target target(64, 32);
        const int big_endian = 0;
        const cache_reader reader{target, big_endian};
        std::vector<std::uint8_t> out(64);
        try {
            targets::mips::read_cache(reader, 0, c.tag_only, false, TargetAddress(c.position, 1),
                                      c.count, out.data(), c.element,
                                      geometry(32, 2, 64, c.tags, 1), false);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_TRUE(target.events.empty());
    }
}

TEST(CacheReaderTest, UnreadableShapesAreRefusedBeforeAnyAccess) {
    // A step covers the element size times the data registers, and a line must hold a whole number
    // of steps: 12 bytes with steps of 4 * 2 = 8 do not, nor do 4 bytes with a step of 8.
    const struct {
        std::uint32_t cache;
        std::uint32_t element;
        cache_geometry shape;
        bool tag_only;
    } cases[] = {
        {0, 2, geometry(32, 2, 64, 1, 1), true},  // element size
        {4, 4, geometry(32, 2, 64, 1, 1), true},  // cache id
        {0, 4, geometry(32, 0, 64, 1, 1), true},  // no ways
        {0, 4, geometry(0, 2, 64, 1, 1), false},  // no lines to read data from
        {0, 8, geometry(4, 2, 64, 1, 1), false},  // a line smaller than one step
        {0, 4, geometry(12, 2, 64, 1, 2), false}, // a line that is not whole steps
    };
    for (const auto& c : cases) {
        cache_target target(64, 32);
        const int big_endian = 0;
        const cache_reader reader{target, big_endian};
        std::vector<std::uint8_t> out(256);
        // A request of one entry, so that only the shape is wrong.
        const std::uint64_t entry = (c.element == 8 ? 8 : 4) + (c.tag_only ? 0 : c.shape.line_size);
        // std::invalid_argument is a logic_error, so callers can tell a wrong shape from a
        // misaligned request, which is reported as a runtime_error.
        EXPECT_THROW(targets::mips::read_cache(reader, c.cache, c.tag_only, false,
                                               TargetAddress(0, 1), entry, out.data(), c.element,
                                               c.shape, false),
                     std::invalid_argument)
            << c.cache << " " << c.element;
        EXPECT_TRUE(target.events.empty());
    }
}

TEST(CacheReaderTest, CachesPickTheirRegisterRow) {
    // Cache 3 uses the same registers as cache 2, and use_row0 sends caches 1 and 3 to the first
    // row.
    const struct {
        std::uint32_t cache;
        bool use_row0;
        row registers;
    } cases[] = {
        {0, false, instruction_row}, {1, false, data_row},       {2, false, outer_row},
        {3, false, outer_row},       {1, true, instruction_row}, {3, true, instruction_row},
    };
    for (const auto& c : cases) {
        cache_target target(64, 32);
        const int big_endian = 1;
        const cache_reader reader{target, big_endian};
        std::vector<std::uint8_t> out(8);
        targets::mips::read_cache(reader, c.cache, true, false, TargetAddress(0, 1), out.size(),
                                  out.data(), 4, geometry(32, 2, 64, 2, 2), c.use_row0);
        const std::vector<std::uint32_t> saved{c.registers.tag_hi, c.registers.tag_lo,
                                               c.registers.data_hi, c.registers.data_lo};
        EXPECT_EQ(target.reads[0], saved);
        EXPECT_EQ(target.reads[1],
                  (std::vector<std::uint32_t>{c.registers.tag_hi, c.registers.tag_lo}));
        EXPECT_EQ(target.writes.back().indexes, saved);
        // use_row0 changes only which registers are used; the operation still names the cache
        // itself.
        EXPECT_EQ(target.operations[0].code, 4 + c.cache);
    }
}

TEST(CacheReaderTest, FailedReadGivesTheCacheRegistersTheirValuesBack) {
    // 72 bytes are two entries of eight operations each, so 1, 5 and 9 fail at the very start,
    // within the first line and at the start of the second.
    for (std::size_t failing = 1; failing <= 9; failing += 4) {
        cache_target target(64, 32);
        target.fail_operation(failing);
        const int big_endian = 0;
        const cache_reader reader{target, big_endian};
        std::vector<std::uint8_t> out(72);
        try {
            targets::mips::read_cache(reader, 1, false, false, TargetAddress(0, 1), out.size(),
                                      out.data(), 4, geometry(32, 2, 64, 1, 1), false);
            ADD_FAILURE() << failing;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cache operation refused");
        }
        expect_restored(target, data_row);
        EXPECT_EQ(target.events.back(), "write");
    }
}

TEST(CacheReaderTest, FirstFailureIsReportedWhenRestoringFailsToo) {
    cache_target target(64, 32);
    target.fail_operation(2);
    // Operation 1 has changed the registers by the time operation 2 fails, so restoring is
    // attempted and fails as well. The caller must still learn of the cause and not of the
    // follow-up.
    target.fail_writes();
    const int big_endian = 0;
    const cache_reader reader{target, big_endian};
    std::vector<std::uint8_t> out(36);
    try {
        targets::mips::read_cache(reader, 1, false, false, TargetAddress(0, 1), out.size(),
                                  out.data(), 4, geometry(32, 2, 64, 1, 1), false);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cache operation refused");
    }
    EXPECT_EQ(target.writes.size(), 1u);
}

TEST(CacheReaderTest, UnreadableCacheRegisterFailsBeforeAnyOperation) {
    cache_target target(64, 32);
    // With one data register in little-endian order data_hi is not part of the output, but it is
    // saved with the row, so the read has to stop while nothing has changed.
    target.fail_reads_of(data_row.data_hi);
    const int big_endian = 0;
    const cache_reader reader{target, big_endian};
    std::vector<std::uint8_t> out(36);
    EXPECT_THROW(targets::mips::read_cache(reader, 1, false, false, TargetAddress(0, 1), out.size(),
                                           out.data(), 4, geometry(32, 2, 64, 1, 1), false),
                 std::runtime_error);
    EXPECT_TRUE(target.operations.empty());
    // No register was overwritten yet, so there is nothing to put back.
    EXPECT_TRUE(target.writes.empty());
}

TEST(CacheReaderTest, StoredValuesAreElementsInHostOrder) {
    cache_target target(1, 4);
    const int big_endian = 1;
    const cache_reader reader{target, big_endian};
    // The first value is wider than a 4-byte element and loses its high half; the second is
    // narrower than an 8-byte one and is filled up with zeros.
    const std::vector<integer_variant> values{integer_variant(std::uint64_t(0x1122334455667788)),
                                              integer_variant(std::uint32_t(0xAABBCCDD))};
    std::uint8_t four[8];
    // The result points past the last byte written, so a caller can store the next values there.
    // big_endian is 1 here and has no effect on the byte order within an element.
    EXPECT_EQ(targets::mips::store_values(reader, values, four, 4), four + 8);
    std::uint32_t words[2];
    std::memcpy(words, four, 8);
    EXPECT_EQ(words[0], 0x55667788u);
    EXPECT_EQ(words[1], 0xAABBCCDDu);
    std::uint8_t eight[16];
    EXPECT_EQ(targets::mips::store_values(reader, values, eight, 8), eight + 16);
    std::uint64_t doublewords[2];
    std::memcpy(doublewords, eight, 16);
    EXPECT_EQ(doublewords[0], 0x1122334455667788u);
    EXPECT_EQ(doublewords[1], 0xAABBCCDDu);
}

TEST(CacheReaderTest, WritingCachesIsRefused) {
    cache_target target(1, 4);
    const int big_endian = 0;
    const cache_reader reader{target, big_endian};
    const std::uint8_t in[8] = {};
    try {
        targets::mips::write_cache(reader, 0, true, TargetAddress(0, 1), 8, in, 4,
                                   geometry(32, 2, 64, 1, 1), false);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cache write not implemented.");
    }
    EXPECT_TRUE(target.events.empty());
}

TEST(CacheReaderTest, WritableRegisters) {
    // The probe writes a pattern and takes a change of value as proof. A 32-bit register reads
    // back 0xDEADBEEF, not the whole pattern, and still counts as writable, whereas one that
    // already held the pattern shows no change and is reported as not writable. The second write,
    // which brings the old value back, happens only after a change.
    const struct {
        std::uint64_t value;
        std::uint64_t mask;
        bool writable;
        std::size_t writes;
    } cases[] = {
        {0x12345678, ~0ull, true, 2},          // takes the pattern, then its value
        {0x12345678, 0xFFFFFFFF, true, 2},     // a 32-bit register
        {0x12345678, 0, false, 1},             // ignores writes
        {0xCAFEF00DDEADBEEF, ~0ull, false, 1}, // already held the pattern
    };
    for (const auto& c : cases) {
        test_support::register_file target;
        target.place(300, c.value);
        target.mask_writes(300, c.mask);
        EXPECT_EQ(targets::mips::is_register_writable(300, target), c.writable) << c.value;
        EXPECT_EQ(target.writes.size(), c.writes);
        EXPECT_EQ(target.writes[0].values[0].to_uint64(), 0xCAFEF00DDEADBEEFu);
        EXPECT_EQ(target.value(300), c.value);
    }
}

TEST(CacheReaderTest, WritabilityProbeLeavesNoPatternWhenTheReadBackFails) {
    test_support::register_file target;
    target.place(300, 0x1234);
    target.fail_reads_of(300, 2);
    EXPECT_THROW(targets::mips::is_register_writable(300, target), std::runtime_error);
    // The pattern is already in the register when the read-back fails, so the old value has to be
    // written back before the error leaves the probe.
    EXPECT_EQ(target.value(300), 0x1234u);
}

TEST(CacheReaderTest, LongRunsAreSplit) {
    const TargetAddress start(0x80001000, TargetAddress::kind_32);
    using pieces = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
    const struct {
        TargetAddress start;
        std::uint32_t line, count, max;
        pieces expected;
    } cases[] = {
        {start, 32, 14, 255, {{0x80001000, 7}, {0x80001000 + 255, 7}}},
        {start, 32, 3, 255, {{0x80001000, 3}}},
        {start, 32, 8, 255, {{0x80001000, 7}, {0x80001000 + 255, 1}}},
        {start, 16, 0, 255, {{0x80001000, 0}}},
        // Later pieces keep to whole pieces: the third starts in line 14, not beyond.
        {start, 32, 21, 255, {{0x80001000, 7}, {0x80001000 + 255, 7}, {0x80001000 + 479, 7}}},
        {start,
         32,
         3000,
         0x7FFF,
         {{0x80001000, 1023}, {0x80001000 + 0x7FFF, 1023}, {0x80001000 + 0xFFDF, 954}}},
        // A line longer than the maximum: one line per piece, a line apart.
        {start, 256, 3, 255, {{0x80001000, 1}, {0x80001100, 1}, {0x80001200, 1}}},
        // 32-bit addresses wrap.
        {TargetAddress(0xFFFFFF00, TargetAddress::kind_32),
         32,
         14,
         255,
         {{0xFFFFFF00, 7}, {0xFFFFFFFF, 7}}},
        {TargetAddress(0xFFFFFF80, TargetAddress::kind_32),
         32,
         21,
         255,
         {{0xFFFFFF80, 7}, {0x0000007F, 7}, {0x0000015F, 7}}},
    };
    for (const auto& c : cases) {
        const auto result = targets::mips::split_cache_operation(c.start, c.line, c.count, c.max);
        pieces actual;
        std::uint32_t total = 0;
        for (const auto& piece : result) {
            actual.emplace_back(piece.first.value, piece.second);
            EXPECT_EQ(piece.first.kind, c.start.kind);
            total += piece.second;
        }
        EXPECT_EQ(actual, c.expected) << c.count << " lines of " << c.line;
        // The pieces must add up to the request, as in 1023 + 1023 + 954 = 3000; a request for no
        // lines still gives one piece, of 0 lines.
        EXPECT_EQ(total, c.count);
    }
}

TEST(CacheReaderTest, TheLongestRunIsWalkedPieceByPiece) {
    // Every line count a host may ask, with lines longer than a piece reaches: one piece per
    // line, four thousand million of them. The walk hands out the first ones at once, and the
    // caller's error ends it there.
    struct stop {};
    const TargetAddress start(0x80001000, TargetAddress::kind_32);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> seen;
    // stop is a type of this test alone, so the check passes only if the callback's own exception
    // comes through unchanged.
    EXPECT_THROW(targets::mips::for_each_cache_operation_piece(
                     start, 256, 0xFFFFFFFFu, 255,
                     [&](const targets::mips::cache_operation_piece& piece) {
                         seen.emplace_back(piece.first.value, piece.second);
                         if (seen.size() == 3) {
                             throw stop{};
                         }
                     }),
                 stop);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{
                        {0x80001000, 1}, {0x80001100, 1}, {0x80001200, 1}}));
}

} // namespace
