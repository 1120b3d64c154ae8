/*
 * Pins down how CPYRN and CPYRN2 behave: which class a type code makes, core ids, Vantle
 * addresses, stop texts, breakpoints, stepping and register layout. The fixture builds threads
 * directly on one model of the probe link, so a test can preload register blocks in it or assert
 * that a call sent nothing. Many tests walk a table of inputs and expected answers and put the row
 * in a trace, so that a failure names it. CPYRN2 is often driven through a CPYRN pointer, the way
 * callers of the base class reach it.
 */
#include "debug/threads/korva/pyrn_thread.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/korva/korva_thread_models.h"
#include "debug/threads/korva/tests/korva_test_support.h"
#include "debug/threads/thread_factory.h"
#include "library/korva_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using korva_test::HardwareThread;
using korva_test::PutWord;

// The Pyrn core ids: kind 9 (bits 12-15) with and without the Pyrn 2 bit.
constexpr std::uint32_t kPyrnId = 0x1029000;
constexpr std::uint32_t kPyrn2Id = 0x1029800;

// GoogleTest builds a new fixture for each test, so recorded calls and preloaded blocks do not
// leak from one test to the next. Within a test all threads made here share the one comms object,
// so a check that nothing was sent has to clear the recorded calls first.
class PyrnTest : public ::testing::Test {
protected:
    template <class Model>
    std::unique_ptr<Model> Make(std::uint32_t type, std::uint32_t id) {
        return std::make_unique<Model>(HardwareThread(0), comms,
                                       korva_test::Processor(type, korva_test::KorvaCore(id)),
                                       nullptr, nullptr);
    }
    std::unique_ptr<CPYRN> MakePyrn(std::uint32_t id = kPyrnId) {
        return Make<CPYRN>(CPYRN::kProcessorType, id);
    }
    std::unique_ptr<CPYRN2> MakePyrn2(std::uint32_t type = 0x1298, std::uint32_t id = kPyrn2Id) {
        return Make<CPYRN2>(type, id);
    }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
};

// Each row uses core id 0, so the type code alone decides the class. The checks compare exact
// types, because a CPYRN2 is also a CPYRN and a dynamic_cast to CPYRN would accept both.
TEST_F(PyrnTest, FactoryMakesPyrnAndPyrn2ByTypeCode) {
    thread_models::RegisterKorvaModels();
    xq_test::recording_logger logger;
    const struct {
        std::uint32_t type;
        bool pyrn2;
    } cases[] = {{0x1220, false}, {0x1221, true}, {0x1298, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type);
        std::unique_ptr<CGenericThread> thread = CreateThread(
            HardwareThread(0), comms, korva_test::Processor(c.type, korva_test::KorvaCore(0)),
            nullptr, logger, nullptr);
        ASSERT_NE(thread, nullptr);
        const CGenericThread& made = *thread;
        EXPECT_EQ(typeid(made) == typeid(CPYRN2), c.pyrn2);
        EXPECT_EQ(typeid(made) == typeid(CPYRN), !c.pyrn2);
    }
}

TEST_F(PyrnTest, NoDspRamOnACoreWithADsp) {
    // Core kind 8 has a DSP, which on a Korva IP core brings the DSP RAM memory types.
    auto ip = Make<CThreadKorvaIP>(0x1200, 0x1028000);
    // The IP core serves as the control: it shows that this id has a DSP and that the first DSP
    // RAM type does appear on another Korva model. Without it, the absence checked below could
    // just mean that id 0x1028000 brings no such types at all.
    ASSERT_TRUE(ip->HasDsp(2));
    EXPECT_EQ(ip->GetMemoryTypes().count(CThreadKorvaIP::kFirstDspRamType), 1u);
    auto pyrn = MakePyrn(0x1028000);
    auto pyrn2 = MakePyrn2(0x1221, 0x1028000);
    for (CPYRN* thread : {pyrn.get(), static_cast<CPYRN*>(pyrn2.get())}) {
        SCOPED_TRACE(typeid(*thread).name());
        EXPECT_TRUE(thread->HasDsp(2));
        EXPECT_FALSE(thread->IsReducedDsp());
        const MemoryTypeMap types = thread->GetMemoryTypes();
        for (std::uint32_t type = CThreadKorvaIP::kFirstDspRamType;
             type <= CThreadKorvaIP::kLastDspRamType; ++type) {
            EXPECT_EQ(types.count(type), 0u) << type;
        }
    }
}

// A configured id of 0 is replaced by the model's own default. Any other id in the table is kept
// as given by CPYRN, even with the Pyrn 2 bit, while CPYRN2 sets bit 0x800 in it: 0x1028000
// becomes 0x1028800, and 0x1029830, which has the bit already, stays as it is.
TEST_F(PyrnTest, CoreIdDefaults) {
    const struct {
        std::uint32_t type;
        std::uint32_t configured;
        std::uint32_t used;
    } cases[] = {
        {0x1220, 0, 0x1029000},         {0x1220, 0x1028000, 0x1028000},
        {0x1220, 0x1029800, 0x1029800}, {0x1221, 0, 0x1029800},
        {0x1298, 0, 0x1029800},         {0x1298, 0x1029000, 0x1029800},
        {0x1221, 0x1028000, 0x1028800}, {0x1298, 0x1029830, 0x1029830},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << " " << c.configured);
        std::unique_ptr<CPYRN> thread =
            c.type == 0x1220 ? MakePyrn(c.configured) : MakePyrn2(c.type, c.configured);
        EXPECT_EQ(thread->Config().id_word(), c.used);
    }
}

TEST_F(PyrnTest, VantleByCoreKindAndAddress) {
    const struct {
        std::uint32_t id;
        bool vantle;
    } kinds[] = {{0x1029000, true}, {0x1028000, true}, {0x1022000, false}, {0x102A000, false}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(testing::Message() << std::hex << k.id);
        EXPECT_EQ(MakePyrn(k.id)->HasVantle(), k.vantle);
        EXPECT_EQ(MakePyrn2(0x1221, k.id)->HasVantle(), k.vantle);
    }
    auto pyrn = MakePyrn();
    // The accepted addresses all have bits 20 and 23 set, whatever bit 31 is. 0x00800000 lacks bit
    // 20 and 0x00100000 lacks bit 23; 0x02900000 and 0x04900000 have both, but also bit 25 or 26,
    // and are refused.
    const struct {
        std::uint32_t address;
        bool code;
    } addresses[] = {
        {0x00900000, true},  {0x009FFFFC, true},  {0x80B00000, true},  {0x00D00000, true},
        {0x00800000, false}, {0x00100000, false}, {0x02900000, false}, {0x04900000, false},
    };
    for (const auto& a : addresses) {
        SCOPED_TRACE(testing::Message() << std::hex << a.address);
        const TargetAddress address(a.address, 1);
        EXPECT_EQ(pyrn->IsVantleCodeAddress(address), a.code);
        std::uint8_t minimum = 0;
        std::uint8_t maximum = 0;
        ASSERT_TRUE(pyrn->GetMinMaxInstrSizesAtAddress(address, minimum, maximum));
        EXPECT_EQ(maximum, a.code ? 8 : 4);
    }
}

// Both models get the same status words, so each row shows where they agree or part. With kind 1,
// detail 0x0C is an unknown exception to CPYRN and a memory fault to CPYRN2; with kind 0 the same
// detail is unknown to both. Unknown exception types print the detail as four lower-case hex
// digits, 0x1C as 0x001c.
TEST_F(PyrnTest, StopCauseTexts) {
    const struct {
        std::uint16_t kind;
        std::uint16_t detail;
        const char* pyrnCause;
        const char* pyrnKind;
        const char* pyrn2Cause;
        const char* pyrn2Kind;
    } cases[] = {
        {2, 0x10, "Unknown exception type 0x0010", "GENERAL", "Memory Fault::General Violation",
         "Memory Fault"},
        {2, 0x00, "Unknown exception type 0x0000", "GENERAL", "Memory Fault", ""},
        {2, 0x20, "Unknown exception type 0x0020", "GENERAL", "Unknown exception type 0x0020",
         "Memory Fault"},
        {1, 0x08, "Unknown exception type 0x0008", "GENERAL", "Unknown exception type 0x0008",
         "GENERAL"},
        {1, 0x0C, "Unknown exception type 0x000c", "GENERAL", "Memory Fault", "GENERAL"},
        {1, 0x1C, "Unknown exception type 0x001c", "GENERAL", "Memory Fault::General Violation",
         "Memory Fault"},
        {1, 0x130, "SWITCH instruction", "GENERAL", "SWITCH instruction", "GENERAL"},
        {1, 0x44, "Unknown instruction", "GENERAL", "Unknown instruction", "GENERAL"},
        {1, 0x14, "Unknown instruction", "GENERAL", "Memory Fault::General Violation",
         "Unknown instruction"},
        {1, 0x34, "Unknown instruction", "GENERAL", "Unknown exception type 0x0034",
         "Unknown instruction"},
        {1, 0x04, "Undefined Instruction", "GENERAL", "Undefined Instruction", "GENERAL"},
        {0, 0x0C, "Unknown exception type 0x000c", "GENERAL", "Unknown exception type 0x000c",
         "GENERAL"},
    };
    auto pyrn = MakePyrn();
    auto pyrn2 = MakePyrn2();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << std::hex << c.detail);
        // The kind text must be overwritten even when the answer is empty, as CPYRN2 gives for
        // kind 2 with detail 0. An empty start value would hide a call that left the string alone.
        std::string kindText = "stale";
        std::string cause;
        pyrn->DescribeErrorCode(StatusWords(c.kind, c.detail), kindText, cause);
        EXPECT_EQ(cause, c.pyrnCause);
        EXPECT_EQ(kindText, c.pyrnKind);
        kindText = "stale";
        cause.clear();
        pyrn2->DescribeErrorCode(StatusWords(c.kind, c.detail), kindText, cause);
        EXPECT_EQ(cause, c.pyrn2Cause);
        EXPECT_EQ(kindText, c.pyrn2Kind);
    }
}

// Type 1 is accepted with mechanism and placement both 0 or both 1. The table refuses it with
// mechanism 2 or placements 3 and 4, and refuses types 2 to 4 in each combination it tries.
TEST_F(PyrnTest, SoftwareBreakpointsOnly) {
    auto pyrn = MakePyrn();
    auto pyrn2 = MakePyrn2();
    const struct {
        std::uint32_t type, mechanism, placement;
        bool accepted;
    } cases[] = {
        {1, 0, 0, true},
        {1, 2, 0, false},
        {1, 0, 3, false},
        {1, 2, 3, false},
        {1, 0, 4, false},
        {2, 0, 0, false},
        {2, 2, 3, false},
        {3, 0, 0, false},
        {3, 2, 3, false},
        {4, 0, 0, false},
        // Planted as a break word, as on every Korva core.
        {1, 1, 1, true},
        {2, 1, 1, false},
    };
    for (CPYRN* thread : {pyrn.get(), static_cast<CPYRN*>(pyrn2.get())}) {
        SCOPED_TRACE(typeid(*thread).name());
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.type << " " << c.mechanism << " " << c.placement);
            EXPECT_EQ(thread->SupportsBreakpointKind(c.type, c.mechanism, c.placement), c.accepted);
        }
        for (std::uint32_t kind : {0u, 1u, 2u, 3u}) {
            EXPECT_FALSE(thread->IsBreakpointKindSupported(0, kind)) << kind;
        }
        // The call returns true and yet reports no support, so a caller has to look at the
        // supported argument and not just at the return value. The 99s and the initial true prove
        // that all four outputs were written.
        std::uint32_t width = 99;
        std::uint64_t maximum = 99;
        std::uint64_t mask = 99;
        bool supported = true;
        EXPECT_TRUE(thread->GetBreakpointValueLimits(1, width, maximum, mask, supported));
        EXPECT_EQ(width, 0u);
        EXPECT_EQ(maximum, 0u);
        EXPECT_EQ(mask, 0u);
        EXPECT_FALSE(supported);
        // No break unit to clear: nothing goes to the probe.
        comms->ClearCalls();
        EXPECT_TRUE(thread->ClearOwnHardwareBreakpoints());
        thread->ClearHardwareTriggers();
        EXPECT_TRUE(comms->calls.empty()) << comms->calls.front();

        // Turning soft breaks off has no effect on these models: the getter still answers true and
        // marks the choice as not changeable. The last check names the base class to bypass
        // virtual dispatch, and its answer is still true as well.
        thread->SetUseSoftBreaks(false);
        bool changeable = true;
        EXPECT_TRUE(thread->GetUseSoftBreaks(changeable));
        EXPECT_FALSE(changeable);
        EXPECT_TRUE(thread->CGenericThread::GetUseSoftBreaks(changeable));
    }
}

TEST_F(PyrnTest, StepMethodsLoopsAndCalls) {
    auto pyrn = MakePyrn();
    auto pyrn2 = MakePyrn2();
    // The flags start as the opposite of what is expected, so each has to be written by the call:
    // CPYRN turns both to false, and CPYRN2, started with true and false, swaps them.
    bool defaultMethod = true;
    bool userChoice = true;
    EXPECT_FALSE(pyrn->GetStepMethod(defaultMethod, userChoice));
    EXPECT_FALSE(defaultMethod);
    EXPECT_FALSE(userChoice);
    defaultMethod = true;
    userChoice = false;
    EXPECT_TRUE(pyrn2->GetStepMethod(defaultMethod, userChoice));
    EXPECT_FALSE(defaultMethod);
    EXPECT_TRUE(userChoice);

    for (CPYRN* thread : {pyrn.get(), static_cast<CPYRN*>(pyrn2.get())}) {
        comms->ClearCalls();
        TargetAddress target(0x1234, 1);
        EXPECT_FALSE(thread->GetHardwareLoopTarget(TargetAddress(0x80000000, 1), target));
        TargetAddress returnAddress;
        std::uint32_t state = 7;
        std::string message = "stale";
        EXPECT_FALSE(thread->BuildFunctionCall(TargetAddress(0x80001000, 1), CGenericTypeHandle(),
                                               {}, returnAddress, state, message));
        EXPECT_EQ(message, "");
        // Neither looks at the target.
        EXPECT_TRUE(comms->calls.empty()) << comms->calls.front();
    }
}

// Category 0 is the whole context: the general block of 392 bytes followed by the control block of
// 160, together 552, which is why category 2048 starts at 392. A category without a block answers
// kNoBlock, size 0 and a null context; the last check ties null to size 0 in both directions.
TEST_F(PyrnTest, RegisterBlocks) {
    const struct {
        std::uint32_t category;
        std::uint32_t offset;
        std::uint32_t size;
    } cases[] = {
        {0, 0, 552},
        {2, 0, 392},
        {2048, 392, 160},
        {512, CThreadKorva::kNoBlock, 0},
        {1024, CThreadKorva::kNoBlock, 0},
        {0x4000, CThreadKorva::kNoBlock, 0},
        {4, CThreadKorva::kNoBlock, 0},
        {8, CThreadKorva::kNoBlock, 0},
    };
    auto pyrn = MakePyrn();
    auto pyrn2 = MakePyrn2();
    for (CPYRN* thread : {pyrn.get(), static_cast<CPYRN*>(pyrn2.get())}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.category);
            EXPECT_EQ(thread->GetRegisterBlockOffset(c.category), c.offset);
            EXPECT_EQ(thread->GetRegisterBlockSize(c.category), c.size);
            EXPECT_EQ(thread->GetContextSize(c.category), c.size);
            EXPECT_EQ(thread->GetContext(c.category) == nullptr, c.size == 0);
        }
    }
}

// The register list of the layout: number, name, offset in the whole context, category.
struct ListedRegister {
    std::uint32_t number;
    std::string name;
    std::uint32_t offset;
    std::uint32_t category;
    bool operator==(const ListedRegister& other) const {
        return number == other.number && name == other.name && offset == other.offset &&
               category == other.category;
    }
};

std::ostream& operator<<(std::ostream& out, const ListedRegister& r) {
    return out << r.number << " " << r.name << " @" << r.offset << " c" << r.category;
}

// Offsets count from the start of the whole context, and the order of entries matters because the
// vectors are compared element by element. Within a group the offset rises by 4 with each number:
// D1Re0 is number 112 at 128, so number 113 lies at 132.
std::vector<ListedRegister> ExpectedList(bool pyrn2) {
    std::vector<ListedRegister> list = {
        {80, "D0Re0", 0, 2},    {81, "D0Ar6", 4, 2},    {82, "D0Ar4", 8, 2},
        {83, "D0Ar2", 12, 2},   {84, "D0FrT", 16, 2},   {85, "D0.5", 20, 2},
        {86, "D0.6", 24, 2},    {87, "D0.7", 28, 2},    {112, "D1Re0", 128, 2},
        {113, "D1Ar5", 132, 2}, {114, "D1Ar3", 136, 2}, {115, "D1Ar1", 140, 2},
        {116, "D1RtP", 144, 2}, {117, "D1.5", 148, 2},  {118, "D1.6", 152, 2},
        {119, "D1.7", 156, 2},  {48, "A0StP", 256, 2},  {49, "A0FrP", 260, 2},
        {50, "A0.2", 264, 2},   {51, "A0.3", 268, 2},   {64, "A1GbP", 320, 2},
        {65, "A1LbP", 324, 2},  {66, "A1.2", 328, 2},   {67, "A1.3", 332, 2},
        {40, "PC", 384, 2},
    };
    if (pyrn2) {
        list.push_back({41, "PCX", 388, 2});
    }
    // The unnamed register 47 shares offset 400 with TXSTATUS, so an offset alone does not
    // identify a register.
    list.push_back({47, "", 400, 2048});
    // The named control registers lie at 392 + 4 * number: TXTIMER, number 4, at 408, TXTIMERI,
    // number 13, at 444, and TXGPIOO, number 39, at 548, the last word of the 552 bytes.
    const std::vector<ListedRegister> control = {
        {0, "TXENABLE", 392, 2048}, {1, "TXMODE", 396, 2048},  {2, "TXSTATUS", 400, 2048},
        {3, "TXRPT", 404, 2048},    {4, "TXTIMER", 408, 2048},
    };
    list.insert(list.end(), control.begin(), control.end());
    if (pyrn2) {
        list.push_back({13, "TXTIMERI", 444, 2048});
    }
    const std::vector<ListedRegister> rest = {
        {30, "TXTACTCYC", 512, 2048}, {31, "TXIDLECYC", 516, 2048}, {32, "TXSTAT", 520, 2048},
        {33, "TXMASK", 524, 2048},    {34, "TXSTATI", 528, 2048},   {35, "TXMASKI", 532, 2048},
        {36, "TXPOLL", 536, 2048},    {37, "TXPOLLI", 540, 2048},   {38, "TXGPIOI", 544, 2048},
        {39, "TXGPIOO", 548, 2048},
    };
    list.insert(list.end(), rest.begin(), rest.end());
    return list;
}

std::vector<ListedRegister> ListOf(CPYRN& thread) {
    std::vector<ListedRegister> list;
    for (const ThreadRegisterEntry& e : thread.registerList().Entries()) {
        // An entry's contextOffset counts from the start of its own category's block, so the
        // block's offset is added before comparing with ExpectedList. TXENABLE, at 0 in the
        // control block, comes out as 392.
        list.push_back({e.number, e.name,
                        thread.GetRegisterBlockOffset(e.contextClass) + e.contextOffset,
                        e.contextClass});
    }
    return list;
}

TEST_F(PyrnTest, RegisterListFollowsTheLayout) {
    auto pyrn = MakePyrn();
    auto pyrn2 = MakePyrn2();
    EXPECT_EQ(ListOf(*pyrn), ExpectedList(false));
    EXPECT_EQ(ListOf(*pyrn2), ExpectedList(true));
}

// Being listed and being present are different things: 34, 35 and 37 are in CPYRN's expected list
// but absent here, while 144 and 216 are present on both models without a list entry.
TEST_F(PyrnTest, RegistersPresent) {
    const struct {
        std::uint32_t number;
        bool pyrn;
        bool pyrn2;
    } cases[] = {
        {0, true, true},     {4, true, true},     {5, false, false},  {12, false, false},
        {13, false, true},   {14, false, false},  {20, false, false}, {29, false, false},
        {30, true, true},    {31, true, true},    {33, true, true},   {34, false, true},
        {35, false, true},   {36, true, true},    {37, false, true},  {38, true, true},
        {39, true, true},    {40, true, true},    {48, true, true},   {51, true, true},
        {52, false, false},  {56, false, false},  {63, false, false}, {64, true, true},
        {72, false, false},  {79, false, false},  {80, true, true},   {88, false, false},
        {96, false, false},  {111, false, false}, {112, true, true},  {120, false, false},
        {128, false, false}, {143, false, false}, {144, true, true},  {216, true, true},
    };
    auto pyrn = MakePyrn();
    auto pyrn2 = MakePyrn2();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(pyrn->IsRegisterPresent(c.number), c.pyrn);
        EXPECT_EQ(pyrn2->IsRegisterPresent(c.number), c.pyrn2);
    }
}

TEST_F(PyrnTest, RegistersReadFromTheirBlocks) {
    std::vector<std::uint8_t> general(392);
    std::vector<std::uint8_t> control(160);
    // Offsets in these vectors count from the start of the block, not of the context: TXSTATUS is
    // at 8, which is 400 less 392, and TXGPIOO at 156, which is 548 less 392.
    PutWord(general, 384, 0x00900010);
    PutWord(general, 388, 0x80000004);
    PutWord(general, 4 * 3, 0x0000D0A2);
    PutWord(general, 320 + 4, 0x0000A1B1);
    PutWord(control, 8, 0x00040000);
    PutWord(control, 128 + 4 * 7, 0x7EA57000);
    comms->registerBlocks[2] = general;
    comms->registerBlocks[2048] = control;
    auto pyrn2 = MakePyrn2();
    const struct {
        const char* name;
        std::uint32_t value;
    } cases[] = {
        {"PC", 0x00900010},    {"PCX", 0x80000004},      {"D0Ar2", 0x0000D0A2},
        {"A1LbP", 0x0000A1B1}, {"TXSTATUS", 0x00040000}, {"TXGPIOO", 0x7EA57000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        integer_variant value;
        ASSERT_TRUE(pyrn2->ReadRegister(c.name, value));
        EXPECT_EQ(value.low_bytes(4), c.value);
    }
}

} // namespace
