#include "disasm/cached_model.h"

#include "disasm/isa_mode_text.h"
#include "disasm/tests/support/memory_stand_in.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using disasm_test::memory_stand_in;
using reads = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// 256 bytes at 0x1000, byte i holding i.
boost::shared_ptr<memory_stand_in> Code(std::uint64_t base = 0x1000, std::size_t size = 256) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return boost::make_shared<memory_stand_in>(base, bytes, disasm::IsaMips32);
}

std::vector<std::uint8_t> Read(disasm::model& memory, std::uint64_t address, std::uint64_t count,
                               std::uint32_t kind = TargetAddress::kind_32) {
    std::vector<std::uint8_t> out(count, 0xEE);
    out.resize(memory.ReadMemory(TargetAddress(address, kind), count, 1, out.data(), 0));
    return out;
}

TEST(CachedModel, ReadsWholePagesOnceAndServesLaterReadsFromThem) {
    const auto code = Code();
    disasm::cached_model cache(code);
    EXPECT_EQ(Read(cache, 0x1006, 4), (std::vector<std::uint8_t>{6, 7, 8, 9}));
    EXPECT_EQ(Read(cache, 0x1000, 2), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(Read(cache, 0x103E, 2), (std::vector<std::uint8_t>{0x3E, 0x3F}));
    EXPECT_EQ(code->reads, (reads{{0x1000, 64}}));
    // Across a page boundary: the next page is read once.
    EXPECT_EQ(Read(cache, 0x103E, 4), (std::vector<std::uint8_t>{0x3E, 0x3F, 0x40, 0x41}));
    EXPECT_EQ(Read(cache, 0x1044, 2), (std::vector<std::uint8_t>{0x44, 0x45}));
    EXPECT_EQ(code->reads, (reads{{0x1000, 64}, {0x1040, 64}}));
    EXPECT_EQ(cache.InnerReads(), 2u);
}

TEST(CachedModel, APreloadServesTheDecodingThatFollows) {
    const auto code = Code();
    disasm::cached_model cache(code);
    cache.Preload(TargetAddress(0x1010, TargetAddress::kind_32), 40);
    for (std::uint64_t at = 0x1010; at < 0x1038; at += 4) {
        EXPECT_EQ(Read(cache, at, 4).size(), 4u);
    }
    EXPECT_EQ(code->reads, (reads{{0x1010, 40}}));
}

TEST(CachedModel, AReadPastTheEndOfMemoryDeliversWhatIsThere) {
    const auto code = Code(0x1000, 0x46);
    disasm::cached_model cache(code);
    EXPECT_EQ(Read(cache, 0x1042, 8), (std::vector<std::uint8_t>{0x42, 0x43, 0x44, 0x45}));
    // The short page is remembered: nothing lies beyond it.
    EXPECT_EQ(Read(cache, 0x1044, 4), (std::vector<std::uint8_t>{0x44, 0x45}));
    EXPECT_EQ(code->reads.size(), 1u);
}

TEST(CachedModel, APageThatCannotBeReadLeavesTheRequestToTheWrappedModel) {
    // Memory starts in the middle of a page: the page read fails, the request itself does not.
    const auto code = Code(0x1010, 16);
    disasm::cached_model cache(code);
    EXPECT_EQ(Read(cache, 0x1014, 4), (std::vector<std::uint8_t>{4, 5, 6, 7}));
    EXPECT_EQ(code->reads, (reads{{0x1000, 64}, {0x1014, 4}}));
    // Unreadable memory reports the wrapped model's own failure for the address asked.
    try {
        Read(cache, 0x2000, 4);
        FAIL() << "read unmapped memory";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "unmapped 0x00002000");
    }
}

TEST(CachedModel, AReadNeverWrapsPastTheTopOfA32BitSpace) {
    const auto code = Code(0xFFFFFF00u, 256);
    disasm::cached_model cache(code);
    EXPECT_EQ(Read(cache, 0xFFFFFFFEu, 8), (std::vector<std::uint8_t>{0xFE, 0xFF}));
    cache.Preload(TargetAddress(0xFFFFFFFCu, TargetAddress::kind_32), 100);
    for (const auto& read : code->reads) {
        EXPECT_LE(read.first + read.second, 0x100000000ull);
    }
}

TEST(CachedModel, OtherOperationsReachTheWrappedModel) {
    const auto code = Code();
    disasm::cached_model cache(code);
    EXPECT_EQ(cache.GetIsaMode(), disasm::IsaMips32);
    EXPECT_EQ(cache.GetByteOrder(), 1);
    EXPECT_EQ(cache.GetAbi(), 6);
    EXPECT_EQ(cache.FormatSymbol("main"), "<main>");
    EXPECT_EQ(cache.FormatAddress(TargetAddress(0x80, TargetAddress::kind_32)), "0x00000080");
    EXPECT_EQ(cache.ReadRegister(31).to_uint64(), 31u);
    EXPECT_EQ(&cache.GetCpuInfo(), &code->GetCpuInfo());
}

} // namespace
