#include "debug/osaware/rtos_comms_impl.h"

#include "debug/tests/support/test_target.h"
#include "debug/tests/support/threadx_kernel_image.h"
#include "debug/threads/generic_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A kernel plug-in with no list of its own, for the base's services.
class context_plugin : public RTOSCommsImpl {
public:
    using RTOSCommsImpl::RTOSCommsImpl;
    void UpdateThreadList() override {}
    RtosValue ThreadNameValue(const ThreadEntry&) override { return RtosValue(); }
    int EndContextRecord() override { return 2; }
};

constexpr std::uint64_t kContext = 0x3000;
constexpr std::uint32_t kWords = 38;

// A saved-context type of 4-byte members in register order: at, v[0], v[1], a[0]..a[3],
// t[0]..t[7], s[0]..s[7], t2[0], t2[1], k[0], k[1], gp, sp, fp, ra, hi, lo, epc, status.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> ContextLayout() {
    std::map<std::uint32_t, std::string> names;
    ContextRecord record;
    RTOSCommsImpl::FillMipsContextMemberNames(record);
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> layout;
    std::uint64_t offset = 0;
    for (const auto& [reg, member] : record.registerMembers) {
        if (layout.count(member) == 0) {
            layout[member] = {offset, 4};
            offset += 4;
        }
    }
    return layout;
}

class RtosContextRecordTest : public ::testing::Test {
protected:
    RtosContextRecordTest() : installed(image) {
        image->layouts["KRN_CTX_T"] = ContextLayout();
        image->typeSizes["KRN_CTX_T"] = 4 * image->layouts["KRN_CTX_T"].size();
        board.target.MapAllMemory();
        for (const auto& [member, place] : image->layouts["KRN_CTX_T"]) {
            const std::uint32_t value = 0xC0DE0000u + static_cast<std::uint32_t>(place.first);
            board.comms->PutBytes(kContext + place.first, {static_cast<std::uint8_t>(value),
                                                           static_cast<std::uint8_t>(value >> 8),
                                                           static_cast<std::uint8_t>(value >> 16),
                                                           static_cast<std::uint8_t>(value >> 24)});
        }
    }

    CGenericThread& core() { return *board.target.GetThread(0); }
    std::uint32_t Expected(const std::string& member) {
        return 0xC0DE0000u + static_cast<std::uint32_t>(image->layouts["KRN_CTX_T"][member].first);
    }

    std::shared_ptr<xq_test::threadx_kernel_image> image =
        std::make_shared<xq_test::threadx_kernel_image>();
    xq_test::installed_kernel_image installed;
    xq_test::one_core_target board;
};

std::uint32_t Word(const std::vector<std::uint8_t>& block, std::size_t word) {
    std::uint32_t value = 0;
    std::memcpy(&value, block.data() + 4 * word, 4);
    return value;
}

TEST_F(RtosContextRecordTest, ARecordLoadsIntoTheRegisterImageAndBack) {
    context_plugin plugin(core());
    std::map<std::uint32_t, ContextRecord> records;
    RTOSCommsImpl::FillMipsContextMemberNames(records[0]);
    RTOSCommsImpl::FillMipsContextMemberNames(records[1]);
    // gp has no place in this record: its word keeps the core's value.
    records[0].registerMembers.erase(28);
    plugin.PrepareContextRecords(records, "KRN_CTX_T");
    ASSERT_EQ(records.size(), 2u);
    ContextRecord& record = records[0];
    EXPECT_EQ(record.typeName, "KRN_CTX_T");
    EXPECT_EQ(record.members.at("epc").offset, image->layouts["KRN_CTX_T"]["epc"].first);
    ASSERT_TRUE(RTOSCommsImpl::LoadContextRecord(core(), TargetAddress(kContext, 1), record));

    std::vector<std::uint8_t> block(kWords * 4, 0xEE);
    ASSERT_TRUE(RTOSCommsImpl::LoadRegisterImage32(core(), record, block.data(), block.size()));
    EXPECT_EQ(Word(block, 0), 0xEEEEEEEEu);
    EXPECT_EQ(Word(block, 28), 0xEEEEEEEEu);
    EXPECT_EQ(Word(block, 36), 0xEEEEEEEEu);
    EXPECT_EQ(Word(block, 1), Expected("at"));
    EXPECT_EQ(Word(block, 2), Expected("v[0]"));
    EXPECT_EQ(Word(block, 31), Expected("ra"));
    EXPECT_EQ(Word(block, 32), Expected("hi"));
    EXPECT_EQ(Word(block, 33), Expected("lo"));
    EXPECT_EQ(Word(block, 35), Expected("status"));
    // The pc and the exception pc are both the one member.
    EXPECT_EQ(Word(block, 34), Expected("epc"));
    EXPECT_EQ(Word(block, 37), Expected("epc"));

    // Back: a changed stack pointer reaches memory; the other members stay.
    std::uint32_t sp = 0x80004000;
    std::memcpy(block.data() + 29 * 4, &sp, 4);
    ASSERT_TRUE(RTOSCommsImpl::StoreRegisterImage32(core(), record, block.data(), block.size()));
    ASSERT_TRUE(RTOSCommsImpl::StoreContextRecord(core(), TargetAddress(kContext, 1), record));
    const std::uint64_t at = kContext + image->layouts["KRN_CTX_T"]["sp"].first;
    EXPECT_EQ(board.comms->GetBytes(at, 4), (std::vector<std::uint8_t>{0x00, 0x40, 0x00, 0x80}));
    const std::uint64_t ra = kContext + image->layouts["KRN_CTX_T"]["ra"].first;
    const std::uint32_t raValue = Expected("ra");
    EXPECT_EQ(board.comms->GetBytes(ra, 4),
              (std::vector<std::uint8_t>{static_cast<std::uint8_t>(raValue),
                                         static_cast<std::uint8_t>(raValue >> 8),
                                         static_cast<std::uint8_t>(raValue >> 16),
                                         static_cast<std::uint8_t>(raValue >> 24)}));
}

// A block of fewer than the image's 38 words is no general-register block: it is refused, and
// neither it nor what lies behind it changes.
TEST_F(RtosContextRecordTest, ARegisterImageIsFilledOnlyWhenTheBlockHoldsEveryWord) {
    context_plugin plugin(core());
    ContextRecord record;
    RTOSCommsImpl::FillMipsContextMemberNames(record);
    plugin.PrepareContextRecord(record, "KRN_CTX_T");
    ASSERT_TRUE(RTOSCommsImpl::LoadContextRecord(core(), TargetAddress(kContext, 1), record));
    for (const std::size_t words : {16u, 34u, 37u}) {
        std::vector<std::uint8_t> buffer(kWords * 4 + 16, 0x5A);
        EXPECT_FALSE(RTOSCommsImpl::LoadRegisterImage32(core(), record, buffer.data(), words * 4))
            << words;
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(kWords * 4 + 16, 0x5A)) << words;
        ContextRecord copy = record;
        EXPECT_FALSE(RTOSCommsImpl::StoreRegisterImage32(core(), copy, buffer.data(), words * 4))
            << words;
        EXPECT_TRUE(copy.values.at("sp").present()) << words;
    }
}

} // namespace
