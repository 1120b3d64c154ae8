#include "debug/threads/korva/korva_qlv1_thread.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/korva/korva_thread_models.h"
#include "debug/threads/korva/tests/korva_test_support.h"
#include "debug/threads/models/model_support.h"
#include "debug/threads/thread_factory.h"
#include "foundation/log/logger.h"
#include "library/korva_config.h"
#include "targets/cpu_info.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using korva_test::HardwareThread;
using korva_test::KorvaCore;
using korva_test::Processor;

class KorvaThreadTest : public ::testing::Test {
protected:
    template <class Model>
    std::unique_ptr<Model> Make(std::uint32_t idWord, const STPID& id = HardwareThread(0)) {
        return std::make_unique<Model>(
            id, comms, Processor(Model::kProcessorType, KorvaCore(idWord)), nullptr, nullptr);
    }

    const targets::korva::config& ConfigOf(CThreadKorva& thread) { return thread.Config(); }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
};

// ---- Creation. ----

TEST_F(KorvaThreadTest, FactoryMakesTheFirstTwoGenerationsByTypeCode) {
    thread_models::RegisterKorvaModels();
    xq_test::recording_logger logger;
    for (std::uint32_t type : {0x1000u, 0x1100u}) {
        SCOPED_TRACE(type);
        std::unique_ptr<CGenericThread> thread = CreateThread(
            HardwareThread(0), comms, Processor(type, KorvaCore(0)), nullptr, logger, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(thread->GetProcessorType(), type);
        auto* qlv1 = dynamic_cast<CThreadQLV1*>(thread.get());
        ASSERT_NE(qlv1, nullptr);
        EXPECT_EQ(dynamic_cast<CThreadOskelt*>(thread.get()) != nullptr, type == 0x1100);
        ThreadRegisterEntry entry;
        EXPECT_TRUE(thread->registerList().FindByName("TXSTATUS", entry));
        EXPECT_EQ(entry.number, 2u);
    }
    // A code between the Korva codes that names no core has no model.
    EXPECT_THROW(CreateThread(HardwareThread(0), comms, Processor(0x1201, KorvaCore(0)), nullptr,
                              logger, nullptr),
                 std::runtime_error);
}

TEST_F(KorvaThreadTest, ThreadOfAnotherFamilyGetsTheDefaultKorvaConfiguration) {
    const boost::shared_ptr<targets::cpu_info> foreign =
        boost::make_shared<xq_test::configured_cpu>();
    CThreadQLV1 qlv1(HardwareThread(0), comms, Processor(0x1000, foreign), nullptr, nullptr);
    EXPECT_EQ(ConfigOf(qlv1).id_word(), 0x1000000u);
    EXPECT_EQ(ConfigOf(qlv1).thread_count(), 4u);
    CThreadQLV1 none(HardwareThread(0), comms, Processor(0x1000, nullptr), nullptr, nullptr);
    EXPECT_EQ(ConfigOf(none).id_word(), 0x1000000u);
    // Core-table row 0: 16 data and 8 address registers per unit.
    EXPECT_EQ(none.GetConfigDataRegisterCount(), 16u);
    EXPECT_EQ(none.GetConfigAddressRegisterCount(), 8u);
}

TEST_F(KorvaThreadTest, CoreIdDefaultsByClassAndHardwareThread) {
    const struct {
        std::uint32_t type;
        std::uint16_t thread;
        std::uint32_t given;
        std::uint32_t expected;
    } cases[] = {
        {0x1000, 0, 0, 0x1000000}, {0x1000, 3, 0, 0x1000000},   {0x1000, 0, 0x1234, 0x1234},
        {0x1100, 0, 0, 0x1010000}, {0x1100, 1, 0, 0x1010000},   {0x1100, 2, 0, 0x101C000},
        {0x1100, 3, 0, 0x101C000}, {0x1100, 2, 0x2000, 0x2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << " " << c.thread);
        std::unique_ptr<CThreadQLV1> thread;
        if (c.type == 0x1000) {
            thread = Make<CThreadQLV1>(c.given, HardwareThread(c.thread));
        } else {
            thread = Make<CThreadOskelt>(c.given, HardwareThread(c.thread));
        }
        EXPECT_EQ(ConfigOf(*thread).id_word(), c.expected);
        EXPECT_EQ(thread->GetHardwareThreadNumber(), c.thread);
    }
}

TEST_F(KorvaThreadTest, OverlayRecordLetsTheModeBeSet) {
    auto thread = Make<CThreadQLV1>(0);
    const OverlayHandling handling = thread->GetOverlayHandling();
    OverlayHandling expected;
    expected.words[OverlayHandling::kStatusWord] = 2;
    expected.words[2] = 2;
    EXPECT_EQ(handling.words, expected.words);
}

// ---- Names. ----

TEST_F(KorvaThreadTest, ProcessorNameTellsTheDspKind) {
    const struct {
        std::uint32_t idWord;
        const char* expected;
    } cases[] = {
        // Row 0 has the full DSP, row 8 a DSP chosen by configuration (none of the words here
        // chooses the full one), row 9 none.
        {0x01010000, "korva core DSP"}, {0x02008000, "korva core LDSP"}, {0x01019000, "korva core"},
        {0x0100F000, "korva core"},     {0x01000000, "korva core"},      {0x0100FFFF, "korva core"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.idWord);
        auto thread = Make<CThreadQLV1>(c.idWord);
        EXPECT_EQ(thread->GetProcessorName(), c.expected);
        const CGenericThread& base = *thread;
        EXPECT_EQ(base.GetProcessorName(), c.expected);
    }
}

TEST_F(KorvaThreadTest, CoreNameIsTheConfigurationsNotTheDefaultText) {
    auto thread = Make<CThreadQLV1>(0x01020003);
    EXPECT_EQ(thread->GetCoreName("family"), ConfigOf(*thread).name());
    EXPECT_NE(thread->GetCoreName("family"), "family");
    EXPECT_EQ(thread->GetCoreName("family").rfind("KORVA-", 0), 0u);
}

// ---- Register numbering, pairs and halves. ----

TEST_F(KorvaThreadTest, RegisterPairsJoinTheTwoUnits) {
    auto thread = Make<CThreadQLV1>(0);
    const struct {
        std::uint32_t number;
        bool paired;
        std::uint32_t partner;
    } cases[] = {
        {80, true, 112},   {111, true, 143}, {48, true, 64},    {63, true, 79},    {160, true, 161},
        {190, true, 191},  {176, true, 177}, {161, false, 161}, {191, false, 191}, {47, false, 47},
        {112, false, 112}, {64, false, 64},  {40, false, 40},   {275, false, 275}, {2, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        RegisterSpecification partner;
        bool half = true;
        EXPECT_EQ(thread->GetRegisterPartner(c.number, 3, 7, partner, half), c.paired);
        EXPECT_FALSE(half);
        EXPECT_EQ(partner.number, c.partner);
        EXPECT_EQ(partner.flags, c.paired ? 0 : 3);
        EXPECT_EQ(partner.instance, c.paired ? CGenericThread::kNoRegister : 7u);
    }
}

TEST_F(KorvaThreadTest, LowAccumulatorsSplitIntoTheirHalves) {
    auto thread = Make<CThreadQLV1>(0);
    const struct {
        std::uint32_t number;
        std::uint32_t low;
    } split[] = {{275, 160}, {277, 164}, {278, 166}, {283, 176}, {286, 182}};
    for (const auto& c : split) {
        SCOPED_TRACE(c.number);
        std::vector<CGenericThread::SubRegisterPiece> pieces;
        ASSERT_TRUE(thread->ExtractSubRegister(thread_models::Register(c.number), pieces));
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[0].number, c.low);
        EXPECT_EQ(pieces[0].offset, 0u);
        EXPECT_EQ(pieces[0].count, 4u);
        EXPECT_EQ(pieces[0].part, 0);
        EXPECT_EQ(pieces[0].instance, CGenericThread::kNoRegister);
        EXPECT_EQ(pieces[1].number, c.low + 1);
        EXPECT_EQ(pieces[1].offset, 4u);
        EXPECT_EQ(pieces[1].count, 4u);
    }
    for (std::uint32_t whole : {279u, 282u, 287u, 290u, 274u, 291u, 160u}) {
        SCOPED_TRACE(whole);
        std::vector<CGenericThread::SubRegisterPiece> pieces;
        EXPECT_FALSE(thread->ExtractSubRegister(thread_models::Register(whole), pieces));
        EXPECT_TRUE(pieces.empty());
    }
    // A list that already holds parts gets two more and the answer is false.
    std::vector<CGenericThread::SubRegisterPiece> pieces(1);
    EXPECT_FALSE(thread->ExtractSubRegister(thread_models::Register(277), pieces));
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].number, 164u);
    EXPECT_EQ(pieces[2].number, 165u);
}

TEST_F(KorvaThreadTest, SpecialRegistersAreThePcAndTheFirstAddressRegisters) {
    auto thread = Make<CThreadQLV1>(0);
    EXPECT_EQ(thread->GetPCRegister().number, 40u);
    EXPECT_EQ(thread->GetSPRegister().number, 48u);
    EXPECT_EQ(thread->GetFramePointerRegister().number, 49u);
    EXPECT_EQ(thread->GetSPRegister().instance, CGenericThread::kNoRegister);
    EXPECT_EQ(thread->GetRegisterNameByIndex(48, 0, CGenericThread::kNoRegister), "A0StP");
    EXPECT_EQ(thread->GetRegisterNameByIndex(49, 0, CGenericThread::kNoRegister), "A0FrP");
}

} // namespace
