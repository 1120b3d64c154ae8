#include "disasm/cached_model.h"

#include "disasm/isa_mode_text.h"
#include "disasm/tests/support/memory_stand_in.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using disasm_test::memory_stand_in;
using disasm_test::Spans;
using bytes = std::vector<std::uint8_t>;
using spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// size bytes at base, the byte at address a holding the low 8 bits of a.
memory_stand_in Code(std::uint64_t base = 0x1000, std::size_t size = 256) {
    bytes content(size);
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<std::uint8_t>(base + i);
    }
    return memory_stand_in(base, content, disasm::IsaMips32);
}

// Uses the same formula as Code, so it holds for every base; a byte served from a wrong address
// differs unless the distance is a multiple of 256.
bytes Expected(std::uint64_t address, std::size_t count) {
    bytes out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(address + i);
    }
    return out;
}

TargetAddress At(std::uint64_t value, std::uint32_t space = 0) {
    return TargetAddress(value, TargetAddress::kind_32, space);
}

// The bytes delivered, the buffer behind them left as it was.
bytes Read(disasm::model& memory, const TargetAddress& address, std::uint64_t count) {
    bytes out(count + 4, 0xEE);
    const std::uint64_t got = memory.read_memory(address, count, 1, out.data(), 0);
    // Starting at the delivered count, not the requested one, also covers the undelivered tail of
    // a short read, beside the four guard bytes.
    for (std::size_t i = got; i < out.size(); ++i) {
        EXPECT_EQ(out[i], 0xEE) << "byte " << i << " written behind the " << got << " delivered";
    }
    out.resize(got);
    return out;
}

bytes Read(disasm::model& memory, std::uint64_t address, std::uint64_t count) {
    return Read(memory, At(address), count);
}

// (start, length) of each cached block, checking that no two overlap or touch.
spans Blocks(const disasm::cached_model& cache) {
    spans out;
    const TargetAddress* previous = nullptr;
    std::uint64_t previousEnd = 0;
    for (const auto& block : cache.cached_blocks()) {
        EXPECT_FALSE(block.second.empty()) << block.first.ToString();
        // Blocks of different spaces may hold equal addresses, so only neighbours in one space are
        // compared. The comparison is strict: a block that starts where the previous one ends
        // should have been merged into it.
        if (previous != nullptr && previous->space == block.first.space) {
            EXPECT_LT(previousEnd, block.first.value) << "blocks overlap or touch";
        }
        previous = &block.first;
        previousEnd = block.first.value + block.second.size();
        out.emplace_back(block.first.value, block.second.size());
    }
    return out;
}

TEST(CachedModel, ReadsOnlyTheGapsAndMergesWhatItReads) {
    struct step {
        std::uint64_t address;
        std::uint64_t count;
        spans reads;  // what reaches the stand-in
        spans blocks; // the cache afterwards
    };
    const struct {
        const char* what;
        // The steps of a case share one cache, so each starts from the blocks the step before
        // left. A cached block shortens a read where it covers the request's first or last byte;
        // blocks wholly inside are read again in one go. With 0x1000..0x1003 and 0x1008..0x100B
        // cached, 12 bytes at 0x1000 need only the 4 at 0x1004, while 16 bytes at 0x1000 around
        // blocks at 0x1004 and 0x1008 are read whole.
        std::vector<step> steps;
    } cases[] = {
        {"a read once, then served from the cache",
         {{0x1000, 8, {{0x1000, 8}}, {{0x1000, 8}}}, {0x1002, 4, {}, {{0x1000, 8}}}}},
        {"the gap between two blocks joins them",
         {{0x1000, 4, {{0x1000, 4}}, {{0x1000, 4}}},
          {0x1008, 4, {{0x1008, 4}}, {{0x1000, 4}, {0x1008, 4}}},
          {0x1000, 12, {{0x1004, 4}}, {{0x1000, 12}}}}},
        {"a read after a block's end extends it",
         {{0x1000, 4, {{0x1000, 4}}, {{0x1000, 4}}}, {0x1002, 8, {{0x1004, 6}}, {{0x1000, 10}}}}},
        {"a read before a block joins it",
         {{0x1010, 8, {{0x1010, 8}}, {{0x1010, 8}}}, {0x100C, 8, {{0x100C, 4}}, {{0x100C, 12}}}}},
        {"a read just before a block touches it and joins it",
         {{0x1010, 8, {{0x1010, 8}}, {{0x1010, 8}}}, {0x100C, 4, {{0x100C, 4}}, {{0x100C, 12}}}}},
        {"a read just after a block's end joins it",
         {{0x1000, 4, {{0x1000, 4}}, {{0x1000, 4}}}, {0x1004, 4, {{0x1004, 4}}, {{0x1000, 8}}}}},
        {"blocks inside a read go into one",
         {{0x1004, 2, {{0x1004, 2}}, {{0x1004, 2}}},
          {0x1008, 2, {{0x1008, 2}}, {{0x1004, 2}, {0x1008, 2}}},
          {0x1000, 16, {{0x1000, 16}}, {{0x1000, 16}}}}},
        {"a read apart from a block stays apart",
         {{0x1000, 4, {{0x1000, 4}}, {{0x1000, 4}}},
          {0x1020, 4, {{0x1020, 4}}, {{0x1000, 4}, {0x1020, 4}}}}},
    };
    for (const auto& c : cases) {
        memory_stand_in code = Code();
        disasm::cached_model cache(code);
        for (const step& s : c.steps) {
            code.reads.clear();
            EXPECT_EQ(Read(cache, s.address, s.count), Expected(s.address, s.count)) << c.what;
            EXPECT_EQ(Spans(code), s.reads) << c.what << " at " << std::hex << s.address;
            EXPECT_EQ(Blocks(cache), s.blocks) << c.what << " at " << std::hex << s.address;
        }
    }
}

TEST(CachedModel, AShortGapReadDeliversNothingBehindIt) {
    memory_stand_in code = Code();
    disasm::cached_model cache(code);
    ASSERT_EQ(Read(cache, 0x1000, 4).size(), 4u);
    ASSERT_EQ(Read(cache, 0x100C, 4).size(), 4u);
    // The gap delivers 2 of its 8 bytes: the cached block behind it is not delivered.
    code.readLimit = 2;
    code.reads.clear();
    // Bytes 0x1002 and 0x1003 come from the cache and two more from the gap read, which asks only
    // up to the end of the request at 0x100A.
    EXPECT_EQ(Read(cache, 0x1002, 8), Expected(0x1002, 4));
    EXPECT_EQ(Spans(code), (spans{{0x1004, 6}}));
    EXPECT_EQ(Blocks(cache), (spans{{0x1000, 6}, {0x100C, 4}}));
    code.reads.clear();
    // Six cached bytes and two from the gap make 8. The four at 0x100C are cached but left out,
    // because the returned count can only describe an unbroken run from the start.
    EXPECT_EQ(Read(cache, 0x1000, 16), Expected(0x1000, 8));
    EXPECT_EQ(Spans(code), (spans{{0x1006, 6}}));
    // A gap that delivers nothing leaves the front part, and nothing at all outside a block.
    code.readLimit = 0;
    code.reads.clear();
    EXPECT_EQ(Read(cache, 0x1006, 4), Expected(0x1006, 2));
    EXPECT_EQ(Read(cache, 0x1040, 4), bytes());
    EXPECT_EQ(Spans(code), (spans{{0x1008, 2}, {0x1040, 4}}));
    EXPECT_EQ(Blocks(cache), (spans{{0x1000, 8}, {0x100C, 4}}));
    // What a short read left out is asked for again next time; a failure there passes out
    // although the front part is cached.
    code.readLimit = ~std::uint64_t{0};
    code.reads.clear();
    // The memory ends at 0x1100, so 4 of the 8 bytes arrive; the next read finds two bytes cached
    // and fails on the two beyond the end.
    EXPECT_EQ(Read(cache, 0x10FC, 8), Expected(0x10FC, 4));
    EXPECT_THROW(Read(cache, 0x10FE, 4), std::runtime_error);
    EXPECT_EQ(Spans(code), (spans{{0x10FC, 8}, {0x1100, 2}}));
}

TEST(CachedModel, AddressSpacesNeverShareABlock) {
    memory_stand_in code = Code(0, 0x100);
    disasm::cached_model cache(code);
    ASSERT_EQ(Read(cache, At(0x10), 8).size(), 8u);
    // The same value in space 1: the stand-in refuses every space but 0, and nothing of space 0
    // is delivered for it.
    EXPECT_THROW(Read(cache, At(0x10, 1), 4), std::runtime_error);
    // This range reaches into the cached block of space 0. A lookup that ignored the space would
    // ask for only the 4 bytes at 0x0C; the logged length of 8 rules that out.
    EXPECT_THROW(Read(cache, At(0x0C, 1), 8), std::runtime_error);
    EXPECT_EQ(Spans(code), (spans{{0x10, 8}, {0x10, 4}, {0x0C, 8}}));
    EXPECT_EQ(code.reads.back().address.space, 1u);
    EXPECT_EQ(Blocks(cache), (spans{{0x10, 8}}));
}

TEST(CachedModel, AReadUnderAnotherFlagByteIsServedFromTheSameBytes) {
    memory_stand_in code = Code();
    disasm::cached_model cache(code);
    ASSERT_EQ(Read(cache, 0x1000, 8).size(), 8u);
    code.reads.clear();
    TargetAddress flagged = At(0x1004);
    flagged.flag = 1;
    EXPECT_EQ(Read(cache, flagged, 8), Expected(0x1004, 8));
    // Bytes 0x1004 to 0x1007 came from the block cached without the flag, and the new bytes join
    // that block.
    EXPECT_EQ(Spans(code), (spans{{0x1008, 4}}));
    EXPECT_EQ(Blocks(cache), (spans{{0x1000, 12}}));
}

TEST(CachedModel, ANullBufferOnlyFillsTheCache) {
    memory_stand_in code = Code();
    disasm::cached_model cache(code);
    // The full count is returned though nothing is copied; 0x1010 + 40 = 0x1038 is the end of the
    // loop below.
    EXPECT_EQ(cache.read_memory(At(0x1010), 40, 4, nullptr, 0), 40u);
    EXPECT_EQ(Blocks(cache), (spans{{0x1010, 40}}));
    code.reads.clear();
    for (std::uint64_t at = 0x1010; at < 0x1038; at += 4) {
        EXPECT_EQ(Read(cache, at, 4), Expected(at, 4));
    }
    EXPECT_TRUE(code.reads.empty());
}

TEST(CachedModel, UnitAndAttributeGoToTheUnderlyingModelAndCachedBytesServeAnyOther) {
    memory_stand_in code = Code();
    disasm::cached_model cache(code);
    bytes out(8);
    EXPECT_EQ(cache.read_memory(At(0x1000), 8, 4, out.data(), 7), 8u);
    ASSERT_EQ(code.reads.size(), 1u);
    EXPECT_EQ(code.reads[0].unit, 4u);
    EXPECT_EQ(code.reads[0].attribute, 7u);
    EXPECT_EQ(cache.read_memory(At(0x1002), 4, 2, out.data(), 3), 4u);
    // Still one read: neither the unit nor the attribute is part of what identifies a cached byte.
    EXPECT_EQ(code.reads.size(), 1u);
}

TEST(CachedModel, LargeGapsAreReadInBoundedPiecesOfWholeUnits) {
    const std::uint64_t size = 3 * disasm::cached_model::max_gap_read + 100;
    memory_stand_in code = Code(0x10000, size);
    disasm::cached_model cache(code);
    EXPECT_EQ(cache.read_memory(At(0x10000), size, 12, nullptr, 0), size);
    // A piece is the largest multiple of the unit within 0x10000, a number that has to agree with
    // max_gap_read: 65536 - 4 = 65532. The size of 196708 then takes three such pieces and a last
    // one of 112 bytes.
    const std::uint64_t piece = 0x10000 - 0x10000 % 12;
    spans expected;
    for (std::uint64_t done = 0; done < size; done += piece) {
        expected.emplace_back(0x10000 + done, std::min(piece, size - done));
    }
    EXPECT_EQ(Spans(code), expected);
    EXPECT_EQ(Blocks(cache), (spans{{0x10000, size}}));
    // A piece that comes back short ends the gap there.
    memory_stand_in shorter = Code(0x10000, disasm::cached_model::max_gap_read + 10);
    disasm::cached_model other(shorter);
    // The second piece brings only 10 bytes, so the third and fourth are not asked for.
    EXPECT_EQ(other.read_memory(At(0x10000), 4 * disasm::cached_model::max_gap_read, 1, nullptr, 0),
              disasm::cached_model::max_gap_read + 10);
    EXPECT_EQ(Spans(shorter), (spans{{0x10000, 0x10000}, {0x20000, 0x10000}}));
}

TEST(CachedModel, AReadStopsAtTheTopOfTheAddressSpace) {
    memory_stand_in code = Code(0xFFFFFF00u, 256);
    disasm::cached_model cache(code);
    EXPECT_EQ(Read(cache, 0xFFFFFFFEu, 8), (bytes{0xFE, 0xFF}));
    // Address plus count overflows 64 bits here, so the end has to be limited without relying on
    // that sum.
    EXPECT_EQ(cache.read_memory(At(0xFFFFFF00u), ~std::uint64_t{0}, 1, nullptr, 0), 256u);
    for (const auto& read : code.reads) {
        EXPECT_LE(read.address.value + read.length, 0x100000000ull);
    }
    EXPECT_EQ(Blocks(cache), (spans{{0xFFFFFF00u, 256}}));
    EXPECT_EQ(cache.read_memory(At(0x1000), 0, 1, nullptr, 0), 0u);
}

TEST(CachedModel, RegistersAreReadOnceAndFailuresAreNotKept) {
    memory_stand_in code = Code();
    code.failing = {71};
    disasm::cached_model cache(code);
    EXPECT_EQ(cache.read_register(31).to_uint64(), 31u);
    EXPECT_EQ(cache.read_register(31).to_uint64(), 31u);
    EXPECT_EQ(cache.read_register(2).to_uint64(), 2u);
    EXPECT_THROW(cache.read_register(71), std::runtime_error);
    EXPECT_THROW(cache.read_register(71), std::runtime_error);
    // Register 31 was requested twice but fetched once; 71 appears twice because its failure was
    // not remembered.
    EXPECT_EQ(code.registerReads, (std::vector<std::uint32_t>{31, 2, 71, 71}));
}

TEST(CachedModel, FailuresOfTheUnderlyingReadPassOutAndCacheNothing) {
    memory_stand_in code = Code();
    disasm::cached_model cache(code);
    try {
        Read(cache, 0x2000, 4);
        FAIL() << "read unmapped memory";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "unmapped 0x00002000");
    }
    EXPECT_TRUE(Blocks(cache).empty());
}

TEST(CachedModel, OtherOperationsReachTheUnderlyingModelEveryTime) {
    memory_stand_in code = Code();
    disasm::cached_model cache(code);
    EXPECT_EQ(cache.isa_mode(At(0x1000)), disasm::IsaMips32);
    EXPECT_EQ(cache.big_endian(), 1);
    EXPECT_EQ(cache.abi(), targets::abi::o32);
    EXPECT_EQ(cache.address_size(), TargetAddress::kind_32);
    // The answer repeats the name and both numbers, which shows that the arguments arrive in their
    // order.
    EXPECT_EQ(cache.symbol_text("main", 2, 3), "<main,2,3>");
    EXPECT_EQ(cache.address_text(At(0x80)), "0x00000080");
    EXPECT_EQ(cache.read_error_text(), "Failed to read memory (Memory not configured in MMU)");
    EXPECT_EQ(cache.cpu_info(), code.cpu_info());
}

} // namespace
