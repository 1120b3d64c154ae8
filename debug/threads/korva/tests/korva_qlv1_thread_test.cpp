/*
 * Builds QLV1 and Oskelt threads over a model comms and checks the register lists, context
 * loading, stop decoding, breakpoint clearing and stepping answers they give. The comms serves
 * register blocks from byte vectors and logs calls as text, so a test prepares the blocks or
 * status words first, calls the thread, then compares both the answer and the logged traffic.
 * Breakpoint tests swap in a comms that answers register block 8 from a break controller model.
 * Where the two models differ, both run over the same table of cases with one expected column
 * each.
 */
#include "debug/threads/korva/korva_qlv1_thread.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/korva/tests/korva_test_support.h"
#include "debug/threads/models/model_support.h"
#include "library/korva_config.h"
#include "testing/ubc_model/ubc_model.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Identity words by core-table row: row 0 has the full DSP, row 8 a DSP the configuration
// chooses (none of these words chooses the full one), row 9 none.
constexpr std::uint32_t kFullDspCore = 0x01000000;
constexpr std::uint32_t kReducedDspCore = 0x02008000;
constexpr std::uint32_t kNoDspCore = 0x01019000;

// A comms whose UBC block (register block 8) is the break controller of the tests.
class ubc_comms : public xq_test::model_comms {
public:
    // The layout fixes the size of the block: the two-channel tests fill four words, while the
    // six-channel block is moved as 80 bytes, that is 20 words.
    explicit ubc_comms(xq_test::ubc_model::layout layout) : ubc(layout) {}

    // Block 8 is answered whatever the target is. Other types must still reach the base, because
    // threads built on this comms also read their status words and contexts through it.
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override {
        if (type != 8) {
            return model_comms::ReadRegisterBuffer(target, type, buffer, size);
        }
        // This path bypasses the base, so the call is logged here by hand in the form the other
        // blocks use. It is logged before the read is tried, so a failing read leaves its entry
        // too.
        calls.push_back("ReadRegisterBuffer 8 " + std::to_string(size));
        return ubc.Read(buffer, size);
    }
    bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                             std::uint32_t size) override {
        if (type != 8) {
            return model_comms::WriteRegisterBuffer(target, type, buffer, size);
        }
        // CallsOf("WriteRegisterBuffer") compares this exact text, so the size must stay in it: a
        // write of the whole six-channel block appears as "WriteRegisterBuffer 8 80".
        calls.push_back("WriteRegisterBuffer 8 " + std::to_string(size));
        return ubc.Write(buffer, size);
    }

    // Public so that a test can set the words and make reads fail directly, without going through
    // the logged calls.
    xq_test::ubc_model ubc;
};

using korva_test::HardwareThread;
using korva_test::PutWord;
using korva_test::WordAt;

// Model has to be named by the caller. The comms parameter is not a template parameter, so a
// pointer to a derived comms such as ubc_comms converts to CommsPtr. The caller owns the thread
// and shares the comms with it, which lets a test change blocks after construction.
template <class Model>
std::unique_ptr<Model> Make(const CommsPtr& comms, std::uint32_t idWord, std::uint16_t thread = 0) {
    // The processor type comes from the model while the core comes from the identity word, so one
    // identity word can be tried on both models.
    return std::make_unique<Model>(
        HardwareThread(thread), comms,
        korva_test::Processor(Model::kProcessorType, korva_test::KorvaCore(idWord)), nullptr,
        nullptr);
}

// Blocks of the QLV1 context, as the comms hands them out: general 392 bytes, control 152,
// accumulators 128, DSP 160.
void ServeBlocks(xq_test::model_comms& comms) {
    // The keys are the category bits, which is why loaded categories can be combined by OR. The
    // sizes add up to 832 bytes, which places the blocks at 0, 392, 544 and 672 of the whole
    // context. The bytes start as zero, so a test sets just the words it looks at.
    comms.registerBlocks[2] = std::vector<std::uint8_t>(392);
    comms.registerBlocks[2048] = std::vector<std::uint8_t>(152);
    comms.registerBlocks[512] = std::vector<std::uint8_t>(128);
    comms.registerBlocks[1024] = std::vector<std::uint8_t>(160);
}

// GoogleTest constructs a new fixture for each test, so blocks and logged calls do not leak from
// one test into another.
class KorvaQlv1Test : public ::testing::Test {
protected:
    // Held by a pointer that can be replaced, because tests looping over cores or models put a new
    // comms here for each round.
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
};

// ---- Register list. ----

struct Listed {
    std::uint32_t number;
    // Empty for number 47, which can therefore be looked up by number but has no name to ask for.
    const char* name;
    // The byte offset in the whole 832-byte context.
    std::uint32_t offset;
    std::uint32_t size;
    // Compared with the entry's valueKind. It is 1 in all rows but number 47, a second view of the
    // TXSTATUS word, which has 8.
    std::uint32_t accessKind;
    // Compared with contextClass, and the key of the register block that holds the value.
    std::uint32_t category;
};

// Samples taken mostly at the ends of the number ranges. Control registers sit at 392 + 4 *
// number, so TXTIMERI (13) is at 444. The eight-byte accumulators overlay their halves: AC0.0 at
// 544 covers LAC0.0 at 544 and MAC0.0 at 548, and AC0.7 starts at 544 + 7 * 8 = 600.
const Listed kQlv1Registers[] = {
    {80, "D0Re0", 0, 4, 1, 2},          {81, "D0Ar6", 4, 4, 1, 2},
    {84, "D0FrT", 16, 4, 1, 2},         {85, "D0.5", 20, 4, 1, 2},
    {111, "D0.31", 124, 4, 1, 2},       {112, "D1Re0", 128, 4, 1, 2},
    {116, "D1RtP", 144, 4, 1, 2},       {143, "D1.31", 252, 4, 1, 2},
    {48, "A0StP", 256, 4, 1, 2},        {49, "A0FrP", 260, 4, 1, 2},
    {50, "A0.2", 264, 4, 1, 2},         {63, "A0.15", 316, 4, 1, 2},
    {64, "A1GbP", 320, 4, 1, 2},        {65, "A1LbP", 324, 4, 1, 2},
    {79, "A1.15", 380, 4, 1, 2},        {40, "PC", 384, 4, 1, 2},
    {41, "PCX", 388, 4, 1, 2},          {47, "", 400, 4, 8, 2048},
    {0, "TXENABLE", 392, 4, 1, 2048},   {2, "TXSTATUS", 400, 4, 1, 2048},
    {13, "TXTIMERI", 444, 4, 1, 2048},  {24, "TXAMAREG0", 488, 4, 1, 2048},
    {31, "TXIDLECYC", 516, 4, 1, 2048}, {32, "TXSTAT", 520, 4, 1, 2048},
    {37, "TXPOLLI", 540, 4, 1, 2048},   {160, "LAC0.0", 544, 4, 1, 512},
    {161, "MAC0.0", 548, 4, 1, 512},    {175, "MAC0.7", 604, 4, 1, 512},
    {275, "AC0.0", 544, 8, 1, 512},     {282, "AC0.7", 600, 8, 1, 512},
    {176, "LAC1.0", 608, 4, 1, 512},    {191, "MAC1.7", 668, 4, 1, 512},
    {283, "AC1.0", 608, 8, 1, 512},     {290, "AC1.7", 664, 8, 1, 512},
    {208, "PI0.0", 672, 4, 1, 1024},    {211, "PI0.3", 684, 4, 1, 1024},
    {212, "PI1.0", 688, 4, 1, 1024},    {215, "PI1.3", 700, 4, 1, 1024},
    {192, "PR0.0", 704, 4, 1, 1024},    {200, "PR1.0", 736, 4, 1, 1024},
    {207, "PR1.7", 764, 4, 1, 1024},    {144, "T0", 768, 4, 1, 1024},
    {154, "TA", 808, 4, 1, 1024},       {159, "TF", 828, 4, 1, 1024},
};

TEST_F(KorvaQlv1Test, Qlv1ListsEveryRegisterAtItsContextPlace) {
    auto thread = Make<CThreadQLV1>(comms, kFullDspCore);
    for (const Listed& r : kQlv1Registers) {
        SCOPED_TRACE(r.number);
        ThreadRegisterEntry entry;
        // An ASSERT, because the checks below would compare an entry that was never filled in.
        ASSERT_TRUE(thread->registerList().FindByNumber(r.number, entry));
        EXPECT_EQ(entry.name, r.name);
        EXPECT_EQ(entry.contextClass, r.category);
        // An entry's own offset counts from the start of its block, so the block's place is added
        // first. TXSTATUS gives 392 + 8 = 400.
        EXPECT_EQ(thread->GetRegisterBlockOffset(entry.contextClass) + entry.contextOffset,
                  r.offset);
        EXPECT_EQ(entry.size, r.size);
        EXPECT_EQ(entry.valueKind, r.accessKind);
    }
    // 32 + 32 data, 16 + 16 address, PC, PCX, the status view; 22 control and 6 trigger
    // registers; 2 x (16 halves + 8 accumulators); 8 PI, 16 PR and 16 templates.
    EXPECT_EQ(thread->registerList().Entries().size(), 99u + 28u + 48u + 40u);
    // Numbers from the gaps: 14, 20 and 23 lie between TXTIMERI and TXAMAREG0, 38 and 39 follow
    // TXPOLLI, 42 and 46 lie between PCX and the view at 47, 216 follows PI1.3 and 291 follows
    // AC1.7.
    for (std::uint32_t absent : {14u, 20u, 23u, 38u, 39u, 42u, 46u, 216u, 248u, 291u}) {
        ThreadRegisterEntry entry;
        EXPECT_FALSE(thread->registerList().FindByNumber(absent, entry)) << absent;
    }
}

TEST_F(KorvaQlv1Test, RegistersReadFromTheirBlocksThroughTheComms) {
    ServeBlocks(*comms);
    // Offsets here count within the block. Byte 8 of block 2048 is TXSTATUS, bytes 8 and 12 of
    // block 512 are the two halves of AC0.1, and byte 96 of block 1024 is T0, since 672 + 96 =
    // 768.
    PutWord(comms->registerBlocks[2], 4, 0x11112222);
    PutWord(comms->registerBlocks[2], 388, 0x33334444);
    PutWord(comms->registerBlocks[2048], 8, 0x55556666);
    PutWord(comms->registerBlocks[512], 8, 0x77778888);
    PutWord(comms->registerBlocks[512], 12, 0x9999AAAA);
    PutWord(comms->registerBlocks[1024], 96, 0xBBBBCCCC);
    auto thread = Make<CThreadQLV1>(comms, kFullDspCore);
    // AC0.1 joins two neighbouring words with the lower address in the low half, so LAC0.1
    // supplies 0x77778888 and the word after it supplies 0x9999AAAA.
    const struct {
        const char* name;
        std::uint64_t value;
    } cases[] = {
        {"D0Ar6", 0x11112222},  {"PCX", 0x33334444},           {"TXSTATUS", 0x55556666},
        {"LAC0.1", 0x77778888}, {"AC0.1", 0x9999AAAA77778888}, {"T0", 0xBBBBCCCC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        integer_variant value;
        // The explicit std::string selects the lookup by name; the 47u further down selects the
        // one by number.
        ASSERT_TRUE(thread->ReadRegister(std::string(c.name), value));
        // Eight bytes are compared even for four-byte registers, so the upper half must be zero.
        // T0 has its top bit set and would show a sign extension.
        EXPECT_EQ(value.low_bytes(8), c.value);
    }
    // The nameless view of TXSTATUS reads the same word.
    integer_variant view;
    ASSERT_TRUE(thread->ReadRegister(47u, view));
    EXPECT_EQ(view.low_bytes(4), 0x55556666u);
}

TEST_F(KorvaQlv1Test, CategoryZeroLoadsTheCategoriesTheCoreHasInOrder) {
    const struct {
        std::uint32_t idWord;
        // The OR of the categories read, for example 2 | 2048 | 512 = 2562 for the reduced DSP.
        std::uint32_t loaded;
        std::vector<std::string> reads;
    } cases[] = {
        {kFullDspCore,
         2 | 2048 | 512 | 1024,
         {"ReadRegisterBuffer 2 392", "ReadRegisterBuffer 2048 152", "ReadRegisterBuffer 512 128",
          "ReadRegisterBuffer 1024 160"}},
        {kReducedDspCore,
         2 | 2048 | 512,
         {"ReadRegisterBuffer 2 392", "ReadRegisterBuffer 2048 152", "ReadRegisterBuffer 512 128"}},
        {kNoDspCore, 2 | 2048, {"ReadRegisterBuffer 2 392", "ReadRegisterBuffer 2048 152"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.idWord);
        // A new comms per core starts with an empty call log, so the reads compared below belong
        // to this core alone.
        comms = boost::make_shared<xq_test::model_comms>();
        ServeBlocks(*comms);
        auto thread = Make<CThreadQLV1>(comms, c.idWord);
        // What was read is kept while the connection lasts.
        ThreadConnection connection(*thread, false);
        ASSERT_TRUE(thread->FetchContext(0));
        // The order matters as well as the set: general, control, accumulators, then DSP, ending
        // early where the core lacks a block.
        EXPECT_EQ(comms->CallsOf("ReadRegisterBuffer"), c.reads);
        EXPECT_EQ(thread->ValidContexts(), c.loaded);
    }
}

TEST_F(KorvaQlv1Test, CategoryZeroStopsAtTheFirstBlockThatFails) {
    ServeBlocks(*comms);
    // With its block gone the control read fails. It is the second in the order, so the failure
    // comes after one success and with two categories still to go.
    comms->registerBlocks.erase(2048);
    auto thread = Make<CThreadQLV1>(comms, kFullDspCore);
    // Declared after the thread it refers to, so it is destroyed before the thread is.
    ThreadConnection connection(*thread, false);
    EXPECT_FALSE(thread->FetchContext(0));
    EXPECT_EQ(
        comms->CallsOf("ReadRegisterBuffer"),
        (std::vector<std::string>{"ReadRegisterBuffer 2 392", "ReadRegisterBuffer 2048 152"}));
    // The general block that was read before the failure stays valid; the failed category is not
    // marked, and 512 and 1024 were not asked for.
    EXPECT_EQ(thread->ValidContexts(), 2u);
}

TEST_F(KorvaQlv1Test, CoresWithoutTheFullDspListFewerDspRegisters) {
    auto reduced = Make<CThreadQLV1>(comms, kReducedDspCore);
    auto none = Make<CThreadQLV1>(comms, kNoDspCore);
    ThreadRegisterEntry entry;
    // Numbers 160 and 290 are the first half and the last accumulator of category 512, which the
    // reduced DSP keeps. Numbers 192, 208 and 144 belong to category 1024, which it lacks, so the
    // total drops by 40.
    EXPECT_TRUE(reduced->registerList().FindByNumber(160, entry));
    EXPECT_TRUE(reduced->registerList().FindByNumber(290, entry));
    EXPECT_FALSE(reduced->registerList().FindByNumber(192, entry));
    EXPECT_FALSE(reduced->registerList().FindByNumber(208, entry));
    EXPECT_FALSE(reduced->registerList().FindByNumber(144, entry));
    EXPECT_EQ(reduced->registerList().Entries().size(), 99u + 28u + 48u);
    EXPECT_FALSE(none->registerList().FindByNumber(160, entry));
    EXPECT_FALSE(none->registerList().FindByNumber(275, entry));
    EXPECT_EQ(none->registerList().Entries().size(), 99u + 28u);
}

TEST_F(KorvaQlv1Test, OskeltWithoutTheFullDspLacksTheUpperRegisters) {
    auto full = Make<CThreadOskelt>(comms, kFullDspCore);
    auto reduced = Make<CThreadOskelt>(comms, kReducedDspCore);
    // The rows probe both sides of the ranges that go missing: 5 and 10 are absent while 4 and 11
    // stay, and likewise 52 to 55, 68 onwards, 88 to 95 and 120 to 127. Numbers 14, 23 and 38 are
    // in neither model.
    const struct {
        std::uint32_t number;
        bool withFull;
        bool withoutFull;
    } cases[] = {
        {14, false, false}, {23, false, false}, {38, false, false}, {4, true, true},
        {5, true, false},   {10, true, false},  {11, true, true},   {52, true, false},
        {55, true, false},  {56, true, true},   {68, true, false},  {72, true, true},
        {87, true, true},   {88, true, false},  {95, true, false},  {96, true, true},
        {120, true, false}, {127, true, false}, {128, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(full->IsRegisterPresent(c.number), c.withFull);
        EXPECT_EQ(reduced->IsRegisterPresent(c.number), c.withoutFull);
        ThreadRegisterEntry entry;
        // The list and IsRegisterPresent must agree, or a register would be listed that the thread
        // calls absent.
        EXPECT_EQ(reduced->registerList().FindByNumber(c.number, entry), c.withoutFull);
    }
}

// ---- Stops. ----

TEST_F(KorvaQlv1Test, StopReasonsRefineTheCommonDecoding) {
    // The models part in three rows: {1, 0x30}, {1, 0x34} and {2, 0x0C} are 11, a hardware break,
    // on Oskelt but 10 or 13 on QLV1. No register block 8 is served here, so {2, 0x1C} stays 13 on
    // QLV1; the next test supplies that block.
    const struct {
        std::uint16_t kind;
        std::uint16_t detail;
        std::uint32_t qlv1;
        std::uint32_t oskelt;
    } cases[] = {
        {0, 255, 4, 4},    {0, 254, 5, 5},    {0, 0, 6, 6},      {0, 252, 7, 7},
        {0, 253, 8, 8},    {0, 1, 9, 9},      {0, 32, 10, 10},   {0, 33, 13, 13},
        {1, 0x130, 9, 9},  {1, 0x80, 12, 12}, {1, 0xB0, 12, 12}, {1, 0x30, 10, 11},
        {1, 0x34, 13, 11}, {1, 0x04, 13, 13}, {1, 0x40, 10, 10}, {2, 0x1C, 13, 13},
        {2, 0x0C, 13, 11}, {2, 0x10, 13, 13}, {14, 0, 15, 15},   {15, 7, 16, 16},
        {3, 0, 13, 13},    {16, 0, 13, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << std::hex << c.detail);
        comms->statusWords = StatusWords(c.kind, c.detail);
        auto qlv1 = Make<CThreadQLV1>(comms, kFullDspCore);
        auto oskelt = Make<CThreadOskelt>(comms, kFullDspCore);
        // DecodeRunStatus takes no argument and works on the words the thread holds, so they have
        // to be read from the comms first.
        ASSERT_TRUE(qlv1->ReadStatusWords());
        ASSERT_TRUE(oskelt->ReadStatusWords());
        EXPECT_EQ(qlv1->ErrorCode(), StatusWords(c.kind, c.detail));
        EXPECT_EQ(qlv1->DecodeRunStatus(), c.qlv1);
        EXPECT_EQ(oskelt->DecodeRunStatus(), c.oskelt);
    }
}

TEST_F(KorvaQlv1Test, Qlv1MemoryFaultIsAHardwareBreakWhenItsChannelHit) {
    auto ubc = boost::make_shared<ubc_comms>(xq_test::ubc_model::layout::two_channel);
    // Channel 1 armed for hardware thread 0 whose count byte wrapped to 0.
    ubc->ubc.words = {0x2004, 0x00007FF8, 0, 0};
    // The same status words decode to 13 when no channel accounts for the fault, so the 11
    // expected below comes from the channel block.
    ubc->statusWords = StatusWords(2, 0x1C);
    auto thread = Make<CThreadQLV1>(ubc, kFullDspCore);
    ASSERT_TRUE(thread->ReadStatusWords());
    EXPECT_EQ(thread->DecodeRunStatus(), 11u);
    // Armed for the other hardware thread, the channel says nothing about this one.
    ubc->ubc.words = {0x2004, 0x00007FF9, 0, 0};
    // The status words are not read again, yet the answer changes with the block: the channels are
    // looked at on each decode and not kept from the first one. The two settings differ in bit 0
    // of the second word alone.
    EXPECT_EQ(thread->DecodeRunStatus(), 13u);
}

TEST_F(KorvaQlv1Test, StopTextsNameTheCause) {
    // A kind without a text of its own leaves the cause as it was but still empties the kind text,
    // as the rows for kinds 3 and 15 show. Details of kind 12 are Linux signal numbers, 11 being
    // SIGSEGV.
    const struct {
        std::uint16_t kind;
        std::uint16_t detail;
        const char* cause;
        const char* kindText;
    } cases[] = {
        {1, 0x130, "SWITCH instruction", "GENERAL"},
        {1, 0x3C, "Memory Fault::Protection Violation", "Memory Fault"},
        {1, 0x34, "HARD-BREAK", "GENERAL"},
        {1, 0x44, "Unknown instruction", "GENERAL"},
        {1, 0x14, "Memory Fault::General Violation", "Unknown instruction"},
        {1, 0x28, "Privilege Violation", "GENERAL"},
        {1, 0x0C, "Memory Fault", "GENERAL"},
        {1, 4, "Undefined Instruction", "GENERAL"},
        {0, 0x44, "Unknown exception type 0x0044", "GENERAL"},
        {0, 0, "STOPPED", "GENERAL"},
        {0, 1, "RUNNING...", "GENERAL"},
        {0, 6, "Prefetch Aborted (Instruction fetch memory aborted)", "GENERAL"},
        {0, 10, "Data Abort (Data Access memory abort)", "GENERAL"},
        {0, 11, "NMI", "GENERAL"},
        {0, 32, "Soft Break", "GENERAL"},
        {0, 252, "TRACED", "GENERAL"},
        {0, 253, "BREAKPOINT", "GENERAL"},
        {0, 254, "SOFT-RESET", "GENERAL"},
        {0, 255, "HARD-RESET", "GENERAL"},
        {2, 0, "Memory Fault", ""},
        {2, 0x20, "Memory Fault::Page Fault", "Memory Fault"},
        {12, 11, "Invalid memory reference", "Linux Signal"},
        {12, 99, "Unknown signal", "Linux Signal"},
        {13, 5, "Failed whilst stopping", "Thread Failure"},
        {14, 0, "PAUSED", ""},
        {3, 0, "unchanged", ""},
        {15, 0, "unchanged", ""},
    };
    auto thread = Make<CThreadOskelt>(comms, kFullDspCore);
    for (const auto& c : cases) {
        // std::hex takes effect after the kind, so the row {0, 255} is reported as "0 ff".
        SCOPED_TRACE(testing::Message() << c.kind << " " << std::hex << c.detail);
        // Both strings start with marker values, so a text that was written, emptied or left alone
        // can be told apart.
        std::string kindText = "stale";
        std::string cause = "unchanged";
        // The words are passed in, so no status read is needed and one thread can serve all rows.
        thread->DescribeErrorCode(StatusWords(c.kind, c.detail), kindText, cause);
        EXPECT_EQ(cause, c.cause);
        EXPECT_EQ(kindText, c.kindText);
    }
}

TEST_F(KorvaQlv1Test, HardwareBreakClearsTheBreakStateOfTheCore) {
    // TXSTATUS with break state 0x0C0000, bit 22 and bit 16; CT.28 gives the base of the entry
    // word, which Oskelt adjusts and QLV1 leaves alone.
    for (const bool oskelt : {true, false}) {
        SCOPED_TRACE(oskelt ? "Oskelt" : "QLV1");
        comms = boost::make_shared<xq_test::model_comms>();
        ServeBlocks(*comms);
        // Byte 8 is TXSTATUS. Clearing 0x0C0000 from 0x004D1234 leaves 0x00411234, so bits 22 and
        // 16 must survive the write.
        PutWord(comms->registerBlocks[2048], 8, 0x004D1234);
        // Byte 112 is CT.28, as 4 * 28 = 112. From the value 0x01234567 the entry word is found at
        // 0x81234500: the low byte is dropped and the top bit is set.
        PutWord(comms->registerBlocks[2048], 112, 0x01234567);
        // Stored low byte first, this is the word 0x8007ABCD. Oskelt turns it into 0x8000ABCD, so
        // just the third byte changes.
        comms->PutBytes(0x81234500, {0xCD, 0xAB, 0x07, 0x80});
        std::unique_ptr<CThreadQLV1> thread;
        if (oskelt) {
            thread = Make<CThreadOskelt>(comms, kFullDspCore);
        } else {
            thread = Make<CThreadQLV1>(comms, kFullDspCore);
        }
        thread->OnHaltStatus(11);
        EXPECT_EQ(WordAt(comms->registerBlocks[2048], 8), 0x00411234u);
        EXPECT_EQ(comms->GetBytes(0x81234500, 4),
                  (std::vector<std::uint8_t>{
                      0xCD, 0xAB, oskelt ? std::uint8_t{0x00} : std::uint8_t{0x07}, 0x80}));
        // Other stop reasons leave the core alone.
        comms->ClearCalls();
        // The log was emptied just before, so even a read made for another stop reason would fail
        // the check.
        thread->OnHaltStatus(8);
        EXPECT_TRUE(comms->calls.empty());
    }
}

// ---- Breakpoints. ----

TEST_F(KorvaQlv1Test, OskeltClearsOnlyTheChannelsOfItsHardwareThread) {
    auto ubc = boost::make_shared<ubc_comms>(xq_test::ubc_model::layout::six_channel);
    // Gives the words distinct non-zero values, so that a channel cleared by mistake or a word
    // written to the wrong place shows in the comparison.
    for (std::size_t w = 0; w < ubc->ubc.words.size(); ++w) {
        ubc->ubc.words[w] = 0x1000 + static_cast<std::uint32_t>(w) * 4;
    }
    // Data channel 1 and code channel 8 belong to hardware thread 1, the rest to thread 0 or 2.
    ubc->ubc.words[1] = 0xFF000001;
    // The low bits of these words name the owning hardware thread, so 0xFF000002 belongs to thread
    // 2.
    ubc->ubc.words[7] = 0xFF000002;
    ubc->ubc.words[13] = 0xFF000000;
    ubc->ubc.words[15] = 0xFF000001;
    ubc->ubc.words[17] = 0xFF000002;
    ubc->ubc.words[19] = 0xFF000000;
    // Copied after the setup and before the clearing. Two word pairs are then zeroed, 0 and 1 for
    // the data channel, 14 and 15 for the code channel; the remaining 16 words must come back
    // unchanged.
    std::vector<std::uint32_t> expected = ubc->ubc.words;
    expected[0] = expected[1] = 0;
    expected[14] = expected[15] = 0;
    auto thread = Make<CThreadOskelt>(ubc, kFullDspCore, 1);
    ASSERT_EQ(thread->GetHardwareThreadNumber(), 1u);
    EXPECT_TRUE(thread->ClearOwnHardwareBreakpoints());
    EXPECT_EQ(ubc->ubc.words, expected);
    // The block is read once, changed and written back whole, not channel by channel: 20 words
    // make the single write of 80 bytes.
    EXPECT_EQ(ubc->ubc.reads, 1);
    EXPECT_EQ(ubc->ubc.writes, 1);
    EXPECT_EQ(ubc->CallsOf("WriteRegisterBuffer"),
              (std::vector<std::string>{"WriteRegisterBuffer 8 80"}));
}

TEST_F(KorvaQlv1Test, Qlv1ClearsItsChannelsOfTheTwoChannelBlock) {
    auto ubc = boost::make_shared<ubc_comms>(xq_test::ubc_model::layout::two_channel);
    // The first pair belongs to thread 0 and is cleared. The second has 1 in the low bits of
    // 0xFF0001, so it belongs to the other thread and stays.
    ubc->ubc.words = {0x2004, 0xFF7FF8, 0x3001, 0xFF0001};
    auto thread = Make<CThreadQLV1>(ubc, kFullDspCore, 0);
    thread->ClearHardwareTriggers();
    EXPECT_EQ(ubc->ubc.words, (std::vector<std::uint32_t>{0, 0, 0x3001, 0xFF0001}));
    // A block that cannot be read is left alone.
    ubc->ubc.failReads = true;
    ubc->ubc.words = {0x2004, 0xFF7FF8, 0, 0};
    EXPECT_FALSE(thread->ClearOwnHardwareBreakpoints());
    EXPECT_EQ(ubc->ubc.words, (std::vector<std::uint32_t>{0x2004, 0xFF7FF8, 0, 0}));
    // The one write is that of the first clearing. Writing after a failed read would put words in
    // the controller that did not come from it.
    EXPECT_EQ(ubc->ubc.writes, 1);
}

TEST_F(KorvaQlv1Test, BreakpointRequestsTheControllersServe) {
    auto qlv1 = Make<CThreadQLV1>(comms, kFullDspCore);
    auto oskelt = Make<CThreadOskelt>(comms, kFullDspCore);
    // QLV1 is narrower for type 1, which it takes with mechanism 0 at placement 0 or as the
    // planted break word, and it refuses type 3. For type 2 the two models agree in all rows.
    const struct {
        std::uint32_t type, mechanism, placement;
        bool qlv1, oskelt;
    } cases[] = {
        {1, 0, 0, true, true},
        {1, 2, 0, false, true},
        {1, 0, 3, false, true},
        {1, 2, 3, false, true},
        {1, 1, 0, false, false},
        {2, 0, 0, true, true},
        {2, 2, 3, true, true},
        {2, 1, 0, false, false},
        {2, 0, 4, false, false},
        {3, 0, 0, false, true},
        {3, 2, 3, false, true},
        {4, 0, 0, false, false},
        // A code breakpoint planted as a break word, and nothing else of a software request.
        {1, 1, 1, true, true},
        {1, 1, 4, false, false},
        {2, 1, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.mechanism << " " << c.placement);
        EXPECT_EQ(qlv1->SupportsBreakpointKind(c.type, c.mechanism, c.placement), c.qlv1);
        EXPECT_EQ(oskelt->SupportsBreakpointKind(c.type, c.mechanism, c.placement), c.oskelt);
    }
    EXPECT_TRUE(oskelt->IsBreakpointKindSupported(0, 2));
    EXPECT_FALSE(oskelt->IsBreakpointKindSupported(0, 1));
}

TEST_F(KorvaQlv1Test, Qlv1AlwaysUsesSoftwareBreakpoints) {
    auto qlv1 = Make<CThreadQLV1>(comms, kFullDspCore);
    qlv1->SetUseSoftBreaks(false);
    // Starts as true, so the check below proves that the call wrote false.
    bool changeable = true;
    EXPECT_TRUE(qlv1->GetUseSoftBreaks(changeable));
    EXPECT_FALSE(changeable);
    // The qualified name bypasses the override and asks the base for its stored setting. It is
    // still true, so the request to turn soft breaks off was dropped and not merely hidden.
    EXPECT_TRUE(qlv1->CGenericThread::GetUseSoftBreaks(changeable));

    auto oskelt = Make<CThreadOskelt>(comms, kFullDspCore);
    oskelt->SetUseSoftBreaks(false);
    EXPECT_FALSE(oskelt->GetUseSoftBreaks(changeable));
    EXPECT_TRUE(changeable);
}

TEST_F(KorvaQlv1Test, StepMethodsAndBreakSupportFlags) {
    auto qlv1 = Make<CThreadQLV1>(comms, kFullDspCore);
    auto oskelt = Make<CThreadOskelt>(comms, kFullDspCore);
    for (std::uint32_t kind : {0u, 1u, 2u, 7u}) {
        EXPECT_EQ(qlv1->GetBreakpointSupportFlags(kind), 2u) << kind;
        EXPECT_EQ(oskelt->GetBreakpointSupportFlags(kind), 2u) << kind;
    }
    EXPECT_TRUE(qlv1->SupportsSoftwareBreakpoints());

    // name, thread, Linux with a stub, answer, default method, user choice applies.
    struct Case {
        const char* name;
        // Not owned: the unique_ptrs above keep both threads alive for the whole table.
        CThreadQLV1* thread;
        bool linuxStub;
        bool answer;
        bool userChoice;
    };
    const Case cases[] = {
        {"QLV1", qlv1.get(), false, true, true},
        {"QLV1 through the Linux stub", qlv1.get(), true, true, true},
        {"Oskelt", oskelt.get(), false, true, true},
        {"Oskelt through the Linux stub", oskelt.get(), true, false, false},
    };
    for (const Case& c : cases) {
        // A reference into the thread, so the setting outlasts the row. Each row writes both
        // fields, which keeps it independent of the row before.
        COSInfo& os = c.thread->GetOSInfo();
        os.osKind = c.linuxStub ? COSInfo::kLinux : COSInfo::kNoOS;
        os.hasStub = c.linuxStub;
        bool defaultMethod = true;
        // Starts as the opposite of the expected value, as defaultMethod does, so an output that
        // is not written fails the check.
        bool userChoice = !c.userChoice;
        EXPECT_EQ(c.thread->GetStepMethod(defaultMethod, userChoice), c.answer) << c.name;
        EXPECT_FALSE(defaultMethod) << c.name;
        EXPECT_EQ(userChoice, c.userChoice) << c.name;
    }
}

TEST_F(KorvaQlv1Test, ModeListsAndTriggerLimits) {
    auto qlv1 = Make<CThreadQLV1>(comms, kFullDspCore);
    auto oskelt = Make<CThreadOskelt>(comms, kFullDspCore);
    // The 7 already there must survive, because modes are appended. QLV1 is asked first with the
    // same vector, so the final {7, 3, 2} also proves that it added nothing.
    std::vector<std::uint32_t> modes{7};
    EXPECT_EQ(qlv1->GetModeList(0, modes), 0u);
    EXPECT_EQ(oskelt->GetModeList(0, modes), 15u);
    EXPECT_EQ(modes, (std::vector<std::uint32_t>{7, 3, 2}));
    std::uint32_t width = 0;
    std::uint64_t maximum = 0;
    std::uint64_t mask = 0;
    bool supported = false;
    // 0x7FFC is the largest multiple of 4 that fits in 15 bits; for type 2 the maximum 0x7FF8 is
    // the largest multiple of 8. The masks follow suit, with the low three and the low four bits
    // clear.
    ASSERT_TRUE(qlv1->GetBreakpointValueLimits(1, width, maximum, mask, supported));
    EXPECT_EQ(width, 15u);
    EXPECT_EQ(maximum, 0x7FFCu);
    EXPECT_EQ(mask, 0xFFF8u);
    EXPECT_TRUE(supported);
    ASSERT_TRUE(qlv1->GetBreakpointValueLimits(2, width, maximum, mask, supported));
    EXPECT_EQ(maximum, 0x7FF8u);
    EXPECT_EQ(mask, 0xFFF0u);
}

} // namespace
