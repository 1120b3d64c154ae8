// The MIPS64r6 address translation on a VP of the simulated DBU cluster, through the real DBU
// comms' TLB operations, in both byte orders: the VP's TLB decides what is mapped for which ASID
// and access, mapped reads reach the physical memory the entries name, and physical words
// reached through a temporary mapping leave the TLB as it was.

#include "cores/mips/model/translation_mips64r6.h"

#include "probe_server/server_exception.h"
#include "testing/mips_board/tests/mips64r6_translation_cases.h"
#include "testing/mips_board/tests/mips64r6_vp_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace xq_testing {
namespace {

using vp_model::vp_under_model;
namespace cases = mips64r6_translation_cases;

class Mips64r6TranslationBoard : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(vp.in_debug);
        ASSERT_NE(vp.translation, nullptr);
        const dbu_board::locked_cluster c = vp.board.cluster();
        auto& cp0 = c->core().cpu().cp0();
        ASSERT_NO_FATAL_FAILURE(cases::leave_error_level(cp0));
        for (const cases::tlb_values& e : cases::kernel_entries()) {
            ASSERT_NO_FATAL_FAILURE(cases::write_tlb(cp0, e));
        }
    }
    bool mapped(std::uint64_t start, std::uint64_t end, std::uint32_t asid, bool write) {
        std::vector<mips_memory::tlb_entry> entries;
        return vp.translation->address_range_mapped(
            0, zel::make_range(start, end, TargetAddress::kind_64), asid, write, 0, entries);
    }

    vp_under_model vp{GetParam(), true};
};

TEST_P(Mips64r6TranslationBoard, TheVpsTlbDecides) {
    for (const cases::mapped_case& r : cases::kernel_mapped_cases()) {
        EXPECT_EQ(mapped(r.start, r.start + r.bytes, r.asid, r.write), r.physical.has_value())
            << r.what;
    }
}

TEST_P(Mips64r6TranslationBoard, MappedAccessesReachTheEntriesMemory) {
    const std::vector<std::uint32_t> data{0x01020304u, 0xA0B0C0D0u};
    std::uint64_t entry_hi = 0;
    {
        const dbu_board::locked_cluster c = vp.board.cluster();
        entry_hi = c->core().cpu().cp0().read(10, 0).value_or(0);
        auto& memory = c->core().cpu().memory();
        ASSERT_TRUE(memory.store(0xDFFC, 4, data[0]));
        ASSERT_TRUE(memory.store(0xE000, 4, data[1]));
    }
    std::vector<std::uint32_t> words(2, 0);
    ASSERT_TRUE(vp.model->read(0, 0, 0, mips_memory::space::virtual_memory, 5, 4, 2,
                               vp_under_model::at(0x400FFC), words.data()));
    EXPECT_EQ(words, data);
    // The odd page is read-only, and ASID 6 has no entry.
    EXPECT_THROW(vp.model->write(0, 0, 0, mips_memory::space::virtual_memory, 5, 4, 1,
                                 vp_under_model::at(0x401000), data.data()),
                 exceptions::mmu_address_not_mapped);
    EXPECT_THROW(vp.model->read(0, 0, 0, mips_memory::space::virtual_memory, 6, 4, 1,
                                vp_under_model::at(0x400000), words.data()),
                 exceptions::mmu_address_not_mapped);
    // The access's ASID was the VP's only for the access.
    const dbu_board::locked_cluster c = vp.board.cluster();
    EXPECT_EQ(c->core().cpu().cp0().read(10, 0).value_or(0), entry_hi);
}

TEST_P(Mips64r6TranslationBoard, PhysicalWordsThroughATemporaryMapping) {
    std::uint64_t before[3] = {0, 0, 0};
    {
        const dbu_board::locked_cluster c = vp.board.cluster();
        const auto& entry = c->core().cpu().cp0().tlb(0);
        before[0] = entry.entry_hi;
        before[1] = entry.entry_lo0;
        before[2] = entry.entry_lo1;
        ASSERT_TRUE(c->core().cpu().memory().store(0xE458, 4, 0x5EED1234u));
    }
    std::uint32_t value = 0;
    ASSERT_TRUE(vp.translation->access_via_mmu(0, 0xE458, value, true));
    EXPECT_EQ(value, 0x5EED1234u);
    value = 0xC0FFEE00u;
    ASSERT_TRUE(vp.translation->access_via_mmu(0, 0xE45C, value, false));
    EXPECT_EQ(vp.physical_word(0xE45C), 0xC0FFEE00u);
    const dbu_board::locked_cluster c = vp.board.cluster();
    const auto& entry = c->core().cpu().cp0().tlb(0);
    EXPECT_EQ(entry.entry_hi, before[0]);
    EXPECT_EQ(entry.entry_lo0, before[1]);
    EXPECT_EQ(entry.entry_lo1, before[2]);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Mips64r6TranslationBoard, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "big" : "little";
                         });

} // namespace
} // namespace xq_testing
