// The MIPS64r6 memory model on a VP of the simulated DBU cluster, through the real DBU comms and
// the monitor in the VP's debug segment, in both byte orders: the 32-bit compatibility segments
// and the xkphys windows reach the same physical memory that the VP's core holds, code written
// under deferred coherence is flushed once per area, and physical words are reached through
// ckseg1.

#include "cores/mips/model/memory_mips64r6.h"

#include "probe_server/probe/tests/support/failure.h"
#include "probe_server/server_exception.h"
#include "testing/mips_board/tests/mips64r6_vp_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace xq_testing {
namespace {

using vp_model::no_asid;
using vp_model::vp_under_model;

class Mips64r6MemoryBoard : public ::testing::TestWithParam<bool> {};

TEST_P(Mips64r6MemoryBoard, SegmentsReachTheSamePhysicalMemory) {
    vp_under_model vp(GetParam());
    ASSERT_TRUE(vp.in_debug);
    const std::vector<std::uint32_t> data{0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    struct row {
        const char* what;
        std::uint64_t written_at;
        std::uint64_t physical;
        std::uint64_t read_at[3];
    };
    const row rows[] = {
        {"ckseg0",
         0xFFFFFFFF80009000u,
         0x9000,
         {0xFFFFFFFFA0009000u, 0x9000000000009000u, 0x9800000000009000u}},
        {"ckseg1",
         0xFFFFFFFFA0009100u,
         0x9100,
         {0xFFFFFFFF80009100u, 0x9000000000009100u, 0x9800000000009100u}},
        {"xkphys CCA 2",
         0x900000000000A000u,
         0xA000,
         {0xFFFFFFFF8000A000u, 0xFFFFFFFFA000A000u, 0x980000000000A000u}},
        {"xkphys CCA 3",
         0x980000000000A100u,
         0xA100,
         {0xFFFFFFFF8000A100u, 0xFFFFFFFFA000A100u, 0x900000000000A100u}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        vp.write(0, r.written_at, data);
        EXPECT_EQ(vp.physical_word(r.physical + 4), data[1]);
        for (const std::uint64_t address : r.read_at) {
            EXPECT_EQ(vp.read(0, address, data.size()), data) << std::hex << address;
        }
    }
    // A read long enough for a block transfer, with fast reads on: the words are the same
    // whichever transfer the comms make of it.
    std::vector<std::uint32_t> block(32);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = 0xB10C0000u + static_cast<std::uint32_t>(i);
    }
    vp.write(0, 0xFFFFFFFFA000D000u, block);
    vp.core->settings().ejtag.fast_reads = 1;
    EXPECT_EQ(vp.read(0, 0xFFFFFFFF8000D000u, block.size()), block);
}

TEST_P(Mips64r6MemoryBoard, DebugRegionsAndUnmappedSegments) {
    vp_under_model vp(GetParam());
    ASSERT_TRUE(vp.in_debug);
    EXPECT_EQ(vp.read(0, 0xFFFFFFFFFF200000u, 2),
              (std::vector<std::uint32_t>{0xDEADDEADu, 0xDEADDEADu}));
    // The DBU comms offer no monitor buffer: no monitor regions and no DRSEG.
    const memory::map& map = vp.model->map();
    EXPECT_EQ(map.descriptors(0).at(map.holding(0, 0xFFFFFFFF80000000u)).name,
              "kseg0 (32bit Compat)");
    EXPECT_TRUE(vp.model->map().descriptors(1).empty());
    // Without an address translation the mapped segments are refused, and the VP's memory is
    // not touched.
    for (const std::uint64_t address :
         {0x1000ull, 0x0000000100000000ull, 0xC000000000000000ull, 0xFFFFFFFFC0000000ull}) {
        try {
            vp.read(0, address, 1);
            ADD_FAILURE() << std::hex << address;
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.code(), 13);
        }
    }
}

TEST_P(Mips64r6MemoryBoard, DeferredCodeWritesAndPhysicalWords) {
    vp_under_model vp(GetParam());
    ASSERT_TRUE(vp.in_debug);
    vp.model->set_icache_coherency_mode(1);
    for (std::uint64_t offset = 0; offset < 0x40; offset += 4) {
        vp.write(0, 0xFFFFFFFF8000B000u + offset, {static_cast<std::uint32_t>(offset)});
    }
    ASSERT_EQ(vp.model->pending_code_writes().size(), 1u);
    EXPECT_EQ(vp.model->pending_code_writes()[0].range.end, 0xFFFFFFFF8000B040u);
    vp.model->flush_pending_code_writes();
    EXPECT_TRUE(vp.model->pending_code_writes().empty());
    EXPECT_EQ(vp.physical_word(0xB03C), 0x3Cu);

    std::uint32_t value = 0;
    ASSERT_TRUE(vp.model->write_physical_word(0, 0xC008, 0xFEEDC0DEu));
    EXPECT_EQ(vp.physical_word(0xC008), 0xFEEDC0DEu);
    ASSERT_TRUE(vp.model->read_physical_word(0, 0xB004, value));
    EXPECT_EQ(value, 4u);
    // Beyond ckseg1 a TLB mapping would be needed, which needs an address translation.
    EXPECT_FALSE(vp.model->read_physical_word(0, 0x20000000, value));
}

// Elements of 16 bytes move their 16 x count bytes into the VP's physical memory; elements of 3
// bytes are refused with a bad parameter before anything moves.
TEST_P(Mips64r6MemoryBoard, MipsMemoryElementSize) {
    vp_under_model vp(GetParam());
    ASSERT_TRUE(vp.in_debug);
    const std::uint64_t at = 0xFFFFFFFFA0009300u;
    const std::uint64_t physical = 0x9300;
    const std::vector<std::uint32_t> before(8, 0x0E1E0E1Eu);
    vp.write(0, at, before);
    const std::vector<std::uint32_t> sent{0x16160001u, 0x16160002u, 0x16160003u, 0x16160004u,
                                          0x16160005u, 0x16160006u, 0x16160007u, 0x16160008u};
    ASSERT_TRUE(vp.model->write(0, 0, 0, 0, no_asid, 16, 2, vp.at(at), sent.data()));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(vp.physical_word(physical + 4 * i), sent[i]) << i;
    }
    std::vector<std::uint32_t> got(sent.size(), 0xEEEEEEEEu);
    ASSERT_TRUE(vp.model->read(0, 0, 0, 0, no_asid, 16, 2, vp.at(at), got.data()));
    EXPECT_EQ(got, sent);

    vp.write(0, at, before);
    // What each refusal raised: category 2, code 3 and its text.
    std::vector<std::uint32_t> untouched(4, 0xEEEEEEEEu);
    const session_test::failure read = session_test::failure_of(
        [&] { vp.model->read(0, 0, 0, 0, no_asid, 3, 4, vp.at(at), untouched.data()); });
    const session_test::failure written = session_test::failure_of(
        [&] { vp.model->write(0, 0, 0, 0, no_asid, 3, 4, vp.at(at), sent.data()); });
    for (const session_test::failure& f : {read, written}) {
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, exceptions::code::bad_parameter);
        EXPECT_EQ(f.text, "memory element size not supported");
    }
    EXPECT_EQ(untouched, std::vector<std::uint32_t>(4, 0xEEEEEEEEu));
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(vp.physical_word(physical + 4 * i), before[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Mips64r6MemoryBoard, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

} // namespace
} // namespace xq_testing
