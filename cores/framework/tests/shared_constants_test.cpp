#include "cores/framework/shared_constants.h"

#include "cores/framework/memory/range_operations.h"
#include "foundation/log/server_log.h"
#include "probe_server/tests/support/diagnostic_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> texts(const char* const* first, std::size_t count) {
    return std::vector<std::string>(first, first + count);
}

TEST(SharedConstantsTest, NameListsInTheirOrder) {
    EXPECT_EQ(
        texts(dcl_names.data(), dcl_names.size()),
        (std::vector<std::string>{"null", "var", "host_channel", "target_channel", "trigger", "end",
                                  "_vrell_timer", "_us_timer", "_current_thread", "_initial_thread",
                                  "_list_id", "_event_id", "_channel_space", "_channel_ready"}));
    EXPECT_EQ(texts(cache_names.data(), cache_names.size()),
              (std::vector<std::string>{"ICache", "DCache", "L3Cache", "L2Cache"}));
}

TEST(SharedConstantsTest, KorvaMemoriesAndAddresses) {
    EXPECT_EQ(korva_core_memories[0].first_type, 16);
    EXPECT_STREQ(korva_core_memories[0].name, "Code");
    EXPECT_EQ(korva_core_memories[0].base, 0x80000000u);
    EXPECT_EQ(korva_core_memories[1].first_type, 24);
    EXPECT_STREQ(korva_core_memories[1].name, "Data");
    EXPECT_EQ(korva_core_memories[1].base, 0x82000000u);

    EXPECT_EQ(korva_range_a.text(), "[0x08000000, 0x80000000)");
    EXPECT_EQ(korva_range_b.text(), "[0x88000000, 0xffff0000)");
    EXPECT_EQ(korva_address_p.ToString(), "0x86000000");
    EXPECT_EQ(korva_address_q.ToString(), "0x86000000");
    EXPECT_EQ(korva_address_r.ToString(), "0x88000000");
    EXPECT_EQ(korva_range_p_r.text(), "[0x86000000, 0x88000000)");
    EXPECT_TRUE(zel::is_empty(korva_range_p_q));
    EXPECT_EQ(korva_range_q_r.text(), "[0x86000000, 0x88000000)");
    for (const auto* r : {&korva_range_a, &korva_range_b, &korva_range_p_r}) {
        EXPECT_EQ(r->kind, TargetAddress::kind_32);
    }
}

TEST(SharedConstantsTest, DescriptionPatternsYieldTheirFirstGroup) {
    const struct {
        const char* text;
        const char* type;
        const char* page_size;
    } cases[] = {
        {"type:ram pagesize:4096", "ram", "4096"},
        {"size:16", "unknown", "unknown"},
        {"pagesize:64 type:flash-1_a", "flash-1_a", "64"},
        {"type:", "", "unknown"},
        {"type:rom,type:ram", "rom", "unknown"},
        {"pagesize:12k", "unknown", "12"},
        {"", "unknown", "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(memory_type_of(c.text), c.type);
        EXPECT_EQ(page_size_of(c.text), c.page_size);
    }
    EXPECT_STREQ(memory_type_pattern, "type\\:([a-zA-Z0-9_-]*)");
    EXPECT_STREQ(page_size_pattern, "pagesize\\:([0-9]*)");
}

TEST(SharedConstantsTest, ProfilerMessage) {
    std::vector<std::uint8_t> expected(26, 0);
    expected[0] = 0x41;
    expected[25] = 3;
    EXPECT_EQ(
        std::vector<std::uint8_t>(profiler_fixed_message.begin(), profiler_fixed_message.end()),
        expected);
}

TEST(SharedConstantsTest, RingBusDestinationNames) {
    const struct {
        std::uint32_t id;
        const char* name;
    } cases[] = {
        {0, "Core 0"},
        {3, "Core 3"},
        {5, "Core 5"},
        {6, "Reserved"},
        {15, "Reserved"},
        {16, "IOMMU0"},
        {17, "IOMMU1"},
        {18, "Reserved"},
        {24, "GIC"},
        {25, "UGCR"},
        {26, "Memory"},
        {27, "Reserved"},
        {28, "MMIO0"},
        {29, "MMIO1"},
        {32, "CM Master"},
        {33, "CPC"},
        {34, "GCR"},
        {35, "DBU Master"},
        {36, "DBU dmxseg_normal"},
        {37, "DBU dmxseg_debug"},
        {38, "Reserved"},
        {0xffffffff, "Reserved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(rrb_destination_name(c.id), c.name);
    }
}

TEST(SharedConstantsTest, FailureTexts) {
    EXPECT_EQ(rrb_failure_text("read", 1, 33, 2, 1, 0x1f001000, false),
              "RRB read failed - ClusterID:1 DestID:33 (CPC) CoreID:2 VPEID:1 addr:0x1f001000 "
              "size:32\n");
    EXPECT_EQ(rrb_failure_text("write", 0, 4, 0, 3, 0x8, true),
              "RRB write failed - ClusterID:0 DestID:4 (Core 4) CoreID:0 VPEID:3 addr:0x8 "
              "size:64\n");
    EXPECT_EQ(mcm_read_failed_text(0xbeef), "m_mcm Read Failed 0x0000beef");
    EXPECT_EQ(debug_port_thread_failed_text(3), "failed to set debug port thread 3");
    EXPECT_EQ(erase_start_unaligned_text(0x1000),
              "Start address not aligned to erase block size 0x00001000");
    EXPECT_EQ(erase_end_unaligned_text(0x20000),
              "End address not aligned to erase block size 0x00020000");
}

TEST(SharedConstantsTest, ARingBusFailureIsLoggedAsAnErrorOfItsCore) {
    log_rrb_failure(1, 2, "read", 0, 26, 1, 0, 0x40, false);
    const std::string log = log_test::diagnostic_log("XQ Error Log");
    const std::string line = "s1c2:" + log.substr(log.rfind("s1c2:") + 5, std::string::npos);
    EXPECT_NE(line.find("log_failure"), std::string::npos) << line;
    EXPECT_NE(line.find(": RRB read failed - ClusterID:0 DestID:26 (Memory) CoreID:1 VPEID:0 "
                        "addr:0x40 size:32\n"),
              std::string::npos)
        << line;
}

} // namespace
