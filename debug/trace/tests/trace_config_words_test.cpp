// The trace configuration words and the objects that edit them: fresh words, every flag method
// against its bit (read back as the raw word through GetWords), the counted filters, the
// multi-bit fields, the capture mode, the refusals with their messages (words unchanged), and the
// support object's revision tests and shared words. The core configurations are real ones built
// from PRId and Config words, and a MIPS thread hands out the support object over its own words.

#include "debug/trace/trace_config_words.h"

#include "debug/tests/support/model_comms.h"
#include "debug/threads/mips/mips32_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/tests/support/thrown_message.h"

namespace {

using test_support::message_of;

// These two masks serve twice: the tests OR them into the Config3 word they build, and
// SupportRevisions tests the same bits to work out which answers to expect.
constexpr std::uint32_t kPdTrace = 1u << 0; // Config3.TL
constexpr std::uint32_t kIFlow = 1u << 8;   // Config3.ITL

// Only Config3 and the revision vary between cores. Bit 31 is set in each of the first three
// Config words because in MIPS it says that another Config register follows, so the chain reaches
// the config3 value at index 3. The revision is assigned after construction, which lets a test
// pair any revision with any Config3 word.
std::unique_ptr<targets::mips::config> Core(std::uint32_t config3, std::int32_t revision) {
    auto core = std::make_unique<targets::mips::config>(
        0x00019300, 0, 0xFFFFFFFFu,
        std::vector<std::uint32_t>{0x80008000u, 0x80000002u, 0x80000000u, config3});
    core->tcb_rev = revision;
    return core;
}

struct support_fixture {
    // The defaults describe a PDtrace core of revision 6 with fresh words. The 7 handed to
    // InitialTraceConfigWords lands in the clock ratio field of word 4.
    explicit support_fixture(std::uint32_t config3 = kPdTrace, std::int32_t revision = 6,
                             TraceConfigWords words = InitialTraceConfigWords(7))
        : core(Core(config3, revision)), support(trace_config::MakeTcbRevSupport(*core, words)) {}
    // Must stay declared before support: members are initialized in declaration order, and the
    // support initializer dereferences this pointer. It also means the core is destroyed last.
    std::unique_ptr<targets::mips::config> core;
    std::unique_ptr<ITcbRevSupport> support;
};

TEST(TraceConfigWords, FreshWordsAnswerTheDefaults) {
    // 0x443D has bits 0, 2, 3, 4, 5, 10 and 14 set, which are the seven flags expected to be true
    // below. 0x70004 is clock ratio 7 above a sync period of 4.
    EXPECT_EQ(InitialTraceConfigWords(7),
              (TraceConfigWords{0x443D, 0, 0, 0, 0x70004, 0, 0, 0, 0, 0}));
    // A different argument changes the ratio half of word 4 alone; the sync period stays 4.
    EXPECT_EQ(InitialTraceConfigWords(2)[4], 0x20004u);
    support_fixture fixture;
    std::unique_ptr<ITcbRev6> pd(fixture.support->getTcbRev6());
    EXPECT_TRUE(pd->isEnableInitially());
    EXPECT_TRUE(pd->isInhibitOverflow());
    EXPECT_TRUE(pd->isUser());
    EXPECT_TRUE(pd->isKernel());
    EXPECT_TRUE(pd->isSupervisor());
    EXPECT_TRUE(pd->isException());
    EXPECT_TRUE(pd->isTraceTcInfo());
    EXPECT_FALSE(pd->isDebug());
    EXPECT_FALSE(pd->isEnableTrace());
    EXPECT_EQ(pd->getSyncPeriod(), 4);
    EXPECT_EQ(pd->getClockRatio(), ITcbRevAll::CR_1_TO_8);
    // True because bit 13 of word 0 is clear: this flag is stored inverted.
    EXPECT_TRUE(pd->isCapturePc());
    // Word 5 is 0 here, without even the PC bit. The lookup adds that bit, giving 1, the word for
    // PC_ONLY.
    EXPECT_EQ(pd->getMode(), ITcbRev0::PC_ONLY);
}

// One row of the flag table: where the bit lives, and how to read and write it through the
// interface. The name only labels failures.
struct flag_case {
    const char* name;
    std::size_t word;
    unsigned bit;
    std::function<bool(ITcbRev6&)> get;
    std::function<void(ITcbRev6&, bool)> set;
};

// Builds a row from the method names. The getter's name is also turned into the row's label, and
// the lambdas capture nothing, so one row works on the fresh object made for each fill.
#define PD_FLAG(word, bit, getter, setter)                                                         \
    flag_case {                                                                                    \
#getter, word, bit,                                                                        \
            [](ITcbRev6 & c) { return c.getter(); }, [](ITcbRev6 & c, bool on) { c.setter(on); }   \
    }

// Each flag sets exactly its bit and clears exactly it, starting from all ones and all zeros.
TEST(TraceConfigWords, EachPdFlagOwnsItsBit) {
    // Word 0 has gaps at bits 13, 16, 17 and 18. Bit 13 is the inverted PC capture flag, with its
    // own test, and 16 to 18 are set through the iFlowtrace object in IflowFields. Bit 0 of word 5
    // is covered by the capture modes.
    const flag_case cases[] = {
        PD_FLAG(0, 0, isInhibitOverflow, setInhibitOverflow),
        PD_FLAG(0, 1, isStopWhenFull, setStopWhenFull),
        PD_FLAG(0, 2, isKernel, setKernel),
        PD_FLAG(0, 3, isSupervisor, setSupervisor),
        PD_FLAG(0, 4, isException, setException),
        PD_FLAG(0, 5, isUser, setUser),
        PD_FLAG(0, 6, isDebug, setDebug),
        PD_FLAG(0, 7, isInstMiss, setInstMiss),
        PD_FLAG(0, 8, isLoadStoreMiss, setLoadStoreMiss),
        PD_FLAG(0, 9, isFuncCallReturn, setFuncCallReturn),
        PD_FLAG(0, 10, isTraceTcInfo, setTraceTcInfo),
        PD_FLAG(0, 11, isCycleAccurate, setCycleAccurate),
        PD_FLAG(0, 12, isAllBranches, setAllBranches),
        PD_FLAG(0, 14, isEnableInitially, setEnableInitially),
        PD_FLAG(0, 15, isEnableTrace, setEnableTrace),
        PD_FLAG(0, 19, isFilteredDataTrace, setFilteredDataTrace),
        PD_FLAG(0, 20, isOffChip, setOffChip),
        PD_FLAG(0, 21, getPmTraceCounters, setPmTraceCounters),
        PD_FLAG(0, 22, isPmSyncPoints, setPmSyncPoints),
        PD_FLAG(0, 23, isPmBkptTrigger, setPmBkptTrigger),
        PD_FLAG(0, 24, isPmFuncCallReturn, setPmFuncCallReturn),
        PD_FLAG(0, 25, isPmOverflow, setPmOverflow),
        PD_FLAG(0, 26, isUTMEnable, setUTMEnable),
        PD_FLAG(0, 27, isTraceDCID, setTraceDCID),
        PD_FLAG(0, 28, getMsaDataTrace, setMsaDataTrace),
        PD_FLAG(0, 29, isEnhancedInstComplete, setEnhancedInstComplete),
        PD_FLAG(0, 30, isSystemTraceEnable, setSystemTraceEnable),
        PD_FLAG(0, 31, isSystemTraceCapture, setSystemTraceCapture),
        PD_FLAG(1, 0, isAddrTraceEnable, setAddrTraceEnable),
        PD_FLAG(1, 2, isCMInhibitOverflow, setCMInhibitOverflow),
        PD_FLAG(1, 3, isWriteBackCycles, setWriteBackCycles),
        PD_FLAG(1, 4, isCMEnableTrace, setCMEnableTrace),
        PD_FLAG(1, 5, isCMEnableTraceInitially, setCMEnableTraceInitially),
        PD_FLAG(5, 1, isCaptureLoadAddresses, setCaptureLoadAddresses),
        PD_FLAG(5, 2, isCaptureStoreAddresses, setCaptureStoreAddresses),
        PD_FLAG(5, 3, isCaptureLoadDataCycles, setCaptureLoadDataCycles),
        PD_FLAG(5, 4, isCaptureStoreDataCyles, setCaptureStoreDataCyles),
    };
    for (const flag_case& c : cases) {
        for (const std::uint32_t fill : {0u, 0xFFFFFFFFu}) {
            // A new fixture for each fill keeps one flag's writes from reaching the next. The
            // parentheses matter: they make ten words of this value, while braces would make a
            // list of two words.
            support_fixture fixture(kPdTrace, 6, TraceConfigWords(10, fill));
            std::unique_ptr<ITcbRev6> pd(fixture.support->getTcbRev6());
            const bool start = fill != 0;
            EXPECT_EQ(c.get(*pd), start) << c.name;
            c.set(*pd, !start);
            TraceConfigWords expected(10, fill);
            // XOR gives the expected word for both fills. For isDebug, bit 6, it turns 0 into 0x40
            // and 0xFFFFFFFF into 0xFFFFFFBF. Comparing all ten words also catches a setter that
            // writes into a neighbouring word.
            expected[c.word] ^= 1u << c.bit;
            EXPECT_EQ(pd->GetWords(), expected) << c.name;
            EXPECT_EQ(c.get(*pd), !start) << c.name;
            // Going back to the starting value covers the opposite direction, so both setting and
            // clearing are tried against each fill.
            c.set(*pd, start);
            EXPECT_EQ(pd->GetWords(), TraceConfigWords(10, fill)) << c.name;
        }
    }
}

TEST(TraceConfigWords, PcCaptureIsStoredInverted) {
    support_fixture fixture(kPdTrace, 6, TraceConfigWords(10, 0));
    std::unique_ptr<ITcbRev1> pd(fixture.support->getTcbRev1());
    // All-zero words already mean that the PC is captured; switching capture off is what sets bit
    // 13, 0x2000.
    EXPECT_TRUE(pd->isCapturePc());
    pd->setCapturePc(false);
    EXPECT_EQ(pd->GetWords()[0], 0x2000u);
    EXPECT_FALSE(pd->isCapturePc());
    pd->setCapturePc(true);
    EXPECT_EQ(pd->GetWords()[0], 0u);
}

TEST(TraceConfigWords, CountedFilters) {
    support_fixture fixture;
    std::unique_ptr<ITcbRev6> pd(fixture.support->getTcbRev6());
    // These filters store the selected number plus one and keep 0 for "all". With nothing selected
    // the TC getter therefore answers 0 - 1 = -1, and TC 3 is stored as 4.
    EXPECT_EQ(pd->getTraceSpecificTc(), -1);
    pd->setTraceSpecificTc(3);
    EXPECT_EQ(pd->GetWords()[7], 4u);
    EXPECT_EQ(pd->getTraceSpecificTc(), 3);
    EXPECT_FALSE(pd->isTraceAllTcs());
    // Leaving "all" when a TC is already selected must keep the selection, so the stored 4
    // survives. Only passing true clears the word.
    pd->setTraceAllTcs(false);
    EXPECT_EQ(pd->getTraceSpecificTc(), 3);
    pd->setTraceAllTcs(true);
    EXPECT_EQ(pd->GetWords()[7], 0u);
    EXPECT_EQ(pd->getTraceSpecificTc(), -1);

    EXPECT_TRUE(pd->isTraceAllCpus());
    EXPECT_EQ(pd->getTraceSpecificCpu(), -1);
    // With no CPU selected, leaving "all" has to pick one: the word becomes 1, which is CPU 0.
    pd->setTraceAllCpus(false);
    EXPECT_EQ(pd->GetWords()[8], 1u);
    EXPECT_EQ(pd->getTraceSpecificCpu(), 0);

    // Unlike the TC and CPU getters, this one answers 0 rather than -1 when there is no filter.
    // ASID 0 and "all processes" look the same here, so callers need isTraceAllProcesses to tell
    // them apart.
    EXPECT_EQ(pd->getTraceSpecificAsid(), 0);
    pd->setTraceSpecificAsid(0x12);
    EXPECT_EQ(pd->GetWords()[6], 0x13u);
    EXPECT_FALSE(pd->isTraceAllProcesses());
    // Turning the process filter off through PDtrace keeps the ASID.
    pd->setTraceAllProcesses(false);
    EXPECT_EQ(pd->GetWords()[6], 0x13u);
    pd->setTraceAllProcesses(true);
    EXPECT_EQ(pd->GetWords()[6], 0u);
    // From an empty word this changes nothing: no ASID is picked and the filter stays at "all".
    // The CPU and guest filters behave differently and select number 0 in the same situation.
    pd->setTraceAllProcesses(false);
    EXPECT_EQ(pd->GetWords()[6], 0u);

    EXPECT_EQ(pd->getTraceSpecificGuest(), 0);
    EXPECT_TRUE(pd->getTraceAllGuests());
    pd->setTraceSpecificGuest(5);
    EXPECT_EQ(pd->GetWords()[9], 6u);
    EXPECT_EQ(pd->getTraceSpecificGuest(), 5);
    pd->setTraceAllGuests(true);
    EXPECT_EQ(pd->GetWords()[9], 0u);
    // The guest filter follows the CPU one: leaving "all" with nothing selected stores 1, guest 0.
    // Its getter, however, answers 0 for "all", as the ASID getter does.
    pd->setTraceAllGuests(false);
    EXPECT_EQ(pd->GetWords()[9], 1u);
}

TEST(TraceConfigWords, MultiBitFields) {
    support_fixture fixture;
    std::unique_ptr<ITcbRev6> pd(fixture.support->getTcbRev6());
    // The sync period occupies the low 16 bits of word 4, so 0x12345 is cut to 0x2345. If the
    // extra bit got through, it would disturb the clock ratio, which starts at bit 16 and must
    // still read 7.
    pd->setSyncPeriod(0x12345);
    EXPECT_EQ(pd->GetWords()[4], 0x72345u);
    EXPECT_EQ(pd->getSyncPeriod(), 0x2345);
    EXPECT_EQ(pd->getClockRatio(), ITcbRevAll::CR_1_TO_8);
    pd->setClockRatio(ITcbRevAll::CR_2_TO_1);
    EXPECT_EQ(pd->GetWords()[4], 0x22345u);
    EXPECT_EQ(pd->getClockRatio(), ITcbRevAll::CR_2_TO_1);

    // A two-bit field at bits 6 and 7 of word 1: 7 is cut to 3, and 3 << 6 is 0xC0.
    pd->setTimingInfoLevel(7);
    EXPECT_EQ(pd->GetWords()[1], 0xC0u);
    EXPECT_EQ(pd->getTimingInfoLevel(), 3);
    // Indexed by port number, so the loop below can reach five separately named setters.
    const std::function<void(int)> setters[] = {
        [&](int v) { pd->setPort0Control(v); }, [&](int v) { pd->setPort1Control(v); },
        [&](int v) { pd->setPort2Control(v); }, [&](int v) { pd->setPort3Control(v); },
        [&](int v) { pd->setPort4Control(v); }};
    // Starts from the timing level just written, because the port setters must leave that field
    // alone.
    std::uint32_t word1 = 0xC0;
    for (unsigned port = 0; port < 5; ++port) {
        // Ports 0 to 4 get 1, 2, 3, 1, 2, each with a stray bit 4 that the setter must drop.
        // Unmasked, port 0 would write 0x11 << 8 = 0x1100 and spill into the field of port 2.
        setters[port](static_cast<int>(port % 3 + 1) | 0x10);
        // Each port has two bits, starting at bit 8. The additions are 0x100, 0x800, 0x3000,
        // 0x4000 and 0x20000, so the word ends as 0x279C0.
        word1 |= (port % 3 + 1) << (8 + 2 * port);
        EXPECT_EQ(pd->GetWords()[1], word1) << port;
    }
    EXPECT_EQ(pd->getPort0Control(), 1);
    EXPECT_EQ(pd->getPort1Control(), 2);
    EXPECT_EQ(pd->getPort2Control(), 3);
    EXPECT_EQ(pd->getPort3Control(), 1);
    EXPECT_EQ(pd->getPort4Control(), 2);

    pd->setOffChipStream(true);
    EXPECT_EQ(pd->GetWords()[3], 1u);
    EXPECT_TRUE(pd->getOffChipStream());
    // The direction shares bit 1 of word 0 with the stop-when-full flag: TRACE_FROM sets it,
    // turning 0x443D into 0x443F, and TRACE_TO clears it. Changing either one changes the other.
    pd->setOnChipToFrom(ITcbRevAll::TRACE_FROM);
    EXPECT_EQ(pd->GetWords()[0], 0x443Fu);
    EXPECT_TRUE(pd->isStopWhenFull());
    pd->setOnChipToFrom(ITcbRevAll::TRACE_TO);
    EXPECT_EQ(pd->GetWords()[0], 0x443Du);
    EXPECT_EQ(pd->getOnChipToFrom(), ITcbRevAll::TRACE_TO);
}

TEST(TraceConfigWords, CaptureModes) {
    support_fixture fixture;
    std::unique_ptr<ITcbRev0> pd(fixture.support->getTcbRev0());
    // Indexed by mode. Bit 0 is the PC, bits 1 and 2 are load and store addresses, bits 3 and 4
    // are load and store data. So 11 is 1 + 2 + 8, the PC with load addresses and data, and 21 is
    // 1 + 4 + 16, the same for stores.
    const std::uint32_t words[] = {1, 3, 5, 7, 11, 21, 31};
    for (int mode = 0; mode <= 6; ++mode) {
        pd->setMode(static_cast<ITcbRev0::Mode>(mode));
        EXPECT_EQ(pd->GetWords()[5], words[mode]) << mode;
        EXPECT_EQ(pd->getMode(), mode);
    }
    pd->setMode(ITcbRev0::PC_AND_STORE_ADDR_AND_DATA);
    EXPECT_EQ(pd->GetWords()[5], 21u);
    EXPECT_EQ(pd->getMode(), ITcbRev0::PC_AND_STORE_ADDR_AND_DATA);
    std::unique_ptr<ITcbRev1> same(fixture.support->getTcbRev1());
    // Clearing bit 2 through another object of the same support leaves 21 - 4 = 17, the PC and
    // store data without addresses. That is none of the seven mode words, so getMode falls back to
    // PC_ONLY.
    same->setCaptureStoreAddresses(false);
    EXPECT_EQ(pd->GetWords()[5], 17u);
    EXPECT_EQ(pd->getMode(), ITcbRev0::PC_ONLY);
    // A word without the PC bit is looked up with it.
    support_fixture bare(kPdTrace, 6, {0, 0, 0, 0, 0, 4, 0, 0, 0, 0});
    std::unique_ptr<ITcbRev0> b(bare.support->getTcbRev0());
    // The lookup uses 4 | 1 = 5.
    EXPECT_EQ(b->getMode(), ITcbRev0::PC_AND_STORE_ADDR);
}

// Values outside the seven modes, negative ones too, are refused before they pick a word.
TEST(TraceConfigWords, ModesOutsideTheSevenAreRefused) {
    support_fixture fixture;
    std::unique_ptr<ITcbRev0> pd(fixture.support->getTcbRev0());
    // Seeds word 5 with 3, neither zero nor the default, so that a refused call which still wrote
    // something would show.
    pd->setMode(ITcbRev0::PC_AND_LOAD_ADDR);
    // 7 and -1 lie just outside the valid range. The smallest int is written as a subtraction
    // because 2147483648 does not fit in an int, and the list needs a single element type.
    for (const int mode : {7, -1, -7, 1000, -2147483647 - 1}) {
        EXPECT_EQ(
            message_of<std::runtime_error>([&] { pd->setMode(static_cast<ITcbRev0::Mode>(mode)); }),
            "Invalid value trace mode.")
            << mode;
        EXPECT_EQ(pd->GetWords()[5], 3u) << mode;
    }
}

TEST(TraceConfigWords, RefusedOptions) {
    // Both trace bits are present, so one support object serves a PDtrace and an iFlowtrace
    // object. They share their words, which lets pd->GetWords() reveal a write made through iflow
    // as well.
    support_fixture fixture(kPdTrace | kIFlow, 3);
    std::unique_ptr<ITcbRev6> pd(fixture.support->getTcbRev6());
    std::unique_ptr<IIflowRev3> iflow(fixture.support->getIflowRev3());
    const TraceConfigWords before = pd->GetWords();
    const std::string pdOptions = "Invalid PDTrace options";
    const std::string iflowOptions = "Invalid iFlowtrace options";
    // Getters are refused as well as setters, and several setters are called with false: asking to
    // switch an unsupported option off throws just like switching it on.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { pd->isCalibrationMode(); }, pdOptions},
        {[&] { pd->setCalibrationMode(true); }, pdOptions},
        {[&] { pd->isHwDebugMode(); }, pdOptions},
        {[&] { pd->setHwDebugMode(true); }, pdOptions},
        {[&] { pd->isRecordImLsmFcr(); }, "isRecordImLsmFcr not implemented"},
        {[&] { pd->setRecordImLsmFcr(true); }, "setRecordImLsmFcr not implemented"},
        {[&] { pd->getProcessorId(); }, "getProcessorId not implemented"},
        {[&] { pd->setProcessorId(1); }, "setProcessorId not implemented"},
        {[&] { iflow->isDebug(); }, iflowOptions},
        {[&] { iflow->setDebug(true); }, iflowOptions},
        {[&] { iflow->isException(); }, iflowOptions},
        {[&] { iflow->setException(false); }, iflowOptions},
        {[&] { iflow->isSupervisor(); }, iflowOptions},
        {[&] { iflow->setSupervisor(false); }, iflowOptions},
        {[&] { iflow->isKernel(); }, iflowOptions},
        {[&] { iflow->setKernel(true); }, iflowOptions},
        {[&] { iflow->isUser(); }, iflowOptions},
        {[&] { iflow->setUser(false); }, iflowOptions},
        {[&] { iflow->isCycleAccurate(); }, iflowOptions},
        {[&] { iflow->setCycleAccurate(true); }, iflowOptions},
        {[&] { iflow->isAllBranches(); }, iflowOptions},
        {[&] { iflow->setAllBranches(true); }, iflowOptions},
        {[&] { iflow->isCalibrationMode(); }, iflowOptions},
        {[&] { iflow->setCalibrationMode(true); }, iflowOptions},
        {[&] { iflow->isHwDebugMode(); }, iflowOptions},
        {[&] { iflow->setHwDebugMode(true); }, iflowOptions},
    };
    for (const auto& [call, message] : cases) {
        EXPECT_EQ(message_of<std::runtime_error>(call), message);
        // Checked after each call against the same snapshot, since no refused call may leave a
        // trace for the next one.
        EXPECT_EQ(pd->GetWords(), before) << message;
    }
}

TEST(TraceConfigWords, IflowFields) {
    support_fixture fixture(kIFlow, 3, TraceConfigWords(10, 0));
    std::unique_ptr<IIflowRev3> iflow(fixture.support->getIflowRev3());
    // Each row pairs a setter with its word and bit. Some places are shared with PDtrace meanings:
    // bit 13 of word 0 is the inverted PC capture flag there, and bits 0 and 1 of word 5 are the
    // PC and load address bits of the capture mode. Filtered data trace is at word 5, bit 0 here
    // but at word 0, bit 19 through PDtrace.
    const std::pair<std::function<void(bool)>, std::pair<std::size_t, unsigned>> flags[] = {
        {[&](bool on) { iflow->setEnableSpecialTrace(on); }, {0, 13}},
        {[&](bool on) { iflow->setFuncCallReturn(on); }, {0, 9}},
        {[&](bool on) { iflow->setExcCallReturn(on); }, {0, 16}},
        {[&](bool on) { iflow->setBreakpointMatch(on); }, {0, 17}},
        {[&](bool on) { iflow->setDeltaCycleMode(on); }, {0, 18}},
        {[&](bool on) { iflow->setUTMEnable(on); }, {0, 26}},
        {[&](bool on) { iflow->setFilteredDataTrace(on); }, {5, 0}},
        {[&](bool on) { iflow->setExtendedFilteredDataTrace(on); }, {5, 1}},
    };
    // Accumulates along with the object, so every step also proves that the flags set earlier are
    // still there.
    TraceConfigWords expected(10, 0);
    for (const auto& [set, place] : flags) {
        set(true);
        expected[place.first] |= 1u << place.second;
        EXPECT_EQ(iflow->GetWords(), expected) << place.first << ":" << place.second;
    }
    EXPECT_TRUE(iflow->getEnableSpecialTrace());
    EXPECT_TRUE(iflow->getFuncCallReturn());
    EXPECT_TRUE(iflow->getExcCallReturn());
    EXPECT_TRUE(iflow->getBreakpointMatch());
    EXPECT_TRUE(iflow->getDeltaCycleMode());
    EXPECT_TRUE(iflow->isUTMEnable());
    EXPECT_TRUE(iflow->getFilteredDataTrace());
    EXPECT_TRUE(iflow->getExtendedFilteredDataTrace());

    // The field keeps the low two bits: 6 is binary 110, so 2 is stored and read back.
    iflow->setDeltaCycleDivide(6);
    EXPECT_EQ(iflow->GetWords()[2], 2u);
    EXPECT_EQ(iflow->deltaCycleDivide(), 2);
    // Turning the process filter off through iFlowtrace selects ASID 0.
    iflow->setTraceSpecificAsid(9);
    // ASID 9 was stored as 10; this call replaces it with 1. PDtrace would have left the 10 in
    // place.
    iflow->setTraceAllProcesses(false);
    EXPECT_EQ(iflow->GetWords()[6], 1u);
    EXPECT_FALSE(iflow->getTraceAllProcesses());
    iflow->setTraceAllProcesses(true);
    EXPECT_TRUE(iflow->getTraceAllProcesses());
    EXPECT_TRUE(iflow->isTraceAllProcesses());
    iflow->setTraceSpecificGuest(2);
    EXPECT_EQ(iflow->GetWords()[9], 3u);
    EXPECT_EQ(iflow->getTraceSpecificGuest(), 2);
    EXPECT_FALSE(iflow->getTraceAllGuests());
}

TEST(TraceConfigWords, SupportRevisions) {
    struct row {
        std::uint32_t config3;
        std::int32_t revision;
    };
    // Covers PDtrace alone, iFlowtrace alone, neither and both. The row with neither bit must fail
    // every revision test even though it has a valid revision number.
    const row rows[] = {{kPdTrace, 0}, {kPdTrace, 2}, {kPdTrace, 6},         {kIFlow, 2},
                        {kIFlow, 3},   {0, 2},        {kPdTrace | kIFlow, 3}};
    for (const row& r : rows) {
        support_fixture fixture(r.config3, r.revision);
        ITcbRevSupport& s = *fixture.support;
        const bool pd = (r.config3 & kPdTrace) != 0;
        const bool iflow = (r.config3 & kIFlow) != 0;
        // The position in the array is the revision number, which the loop below relies on.
        const bool revs[] = {s.isRev0(), s.isRev1(), s.isRev2(), s.isRev3(),
                             s.isRev4(), s.isRev5(), s.isRev6()};
        for (int n = 0; n <= 6; ++n) {
            // The core's revision counts only when its trace bit is present. For {kIFlow, 2} all
            // seven of these are false, and isIfRev2 alone answers true.
            EXPECT_EQ(revs[n], pd && n == r.revision) << r.config3 << " " << n;
        }
        EXPECT_EQ(s.isIfRev2(), iflow && r.revision == 2) << r.config3;
        EXPECT_EQ(s.isIfRev3(), iflow && r.revision == 3) << r.config3;
        EXPECT_FALSE(s.isIfRev0());
        EXPECT_FALSE(s.isBcm());
        // Every getter carries the core's revision, not its own number.
        const std::unique_ptr<ITcbRevAll> made[] = {std::unique_ptr<ITcbRevAll>(s.getTcbRev0()),
                                                    std::unique_ptr<ITcbRevAll>(s.getTcbRev6()),
                                                    std::unique_ptr<ITcbRevAll>(s.getIflowRev2()),
                                                    std::unique_ptr<ITcbRevAll>(s.getIflowRev3())};
        for (const auto& object : made) {
            // On a core of revision 2, the object from getTcbRev6 answers 2. The getters also hand
            // out objects when the matching trace bit is absent, as in the row with neither.
            EXPECT_EQ(object->getTcbRev(), r.revision);
        }
    }
}

TEST(TraceConfigWords, ObjectsOfOneSupportShareTheirWords) {
    TraceConfigWords core = InitialTraceConfigWords(7);
    support_fixture first(kPdTrace, 2, core);
    std::unique_ptr<ITcbRev2> a(first.support->getTcbRev2());
    std::unique_ptr<ITcbRev6> b(first.support->getTcbRev6());
    std::unique_ptr<IIflowRev3> c(first.support->getIflowRev3());
    // A write through one object must be visible through the others, across revisions and across
    // the PDtrace and iFlowtrace interfaces.
    a->setEnableTrace(true);
    EXPECT_TRUE(b->isEnableTrace());
    EXPECT_TRUE(c->isEnableTrace());
    c->setSyncPeriod(8);
    EXPECT_EQ(a->getSyncPeriod(), 8);
    EXPECT_EQ(b->getTcbRev(), 2);
    // The support object copied the words: the core's are as they were.
    EXPECT_EQ(core, InitialTraceConfigWords(7));
    // A second support object starts from the words the core holds when it is made.
    core = a->GetWords();
    support_fixture second(kPdTrace, 2, core);
    std::unique_ptr<ITcbRev0> d(second.support->getTcbRev0());
    // Shows both earlier writes carried over: 0x443D with the trace enable bit 15 is 0xC43D, and
    // the sync period of 8 sits under clock ratio 7.
    EXPECT_EQ(d->GetWords(), (TraceConfigWords{0xC43D, 0, 0, 0, 0x70008, 0, 0, 0, 0, 0}));
    // The second support has its own words, so clearing the flag here must leave the first group's
    // flag set.
    d->setEnableTrace(false);
    EXPECT_TRUE(a->isEnableTrace());
    // The words outlive the support object that made them.
    first.support.reset();
    // a and b still work on common words after the support object is gone, so the objects
    // themselves keep those words alive.
    b->setDebug(true);
    EXPECT_TRUE(a->isDebug());
    // Short word lists are filled to ten words.
    support_fixture shortWords(kPdTrace, 2, {1, 2});
    std::unique_ptr<ITcbRev0> e(shortWords.support->getTcbRev0());
    // The given words keep their places at the front and the remaining eight are zero.
    EXPECT_EQ(e->GetWords(), (TraceConfigWords{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A MIPS thread's support object is the trace layer's, over the thread's configuration and its
// words; each request makes a new one.
TEST(TraceConfigWords, TheThreadHandsOutSupportOverItsWords) {
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    ProcessorEntry entry;
    entry.processorType = 0x2000;
    entry.cpuInfo = boost::make_shared<targets::mips::config>(
        0x00019300, 0, 0xFFFFFFFFu,
        std::vector<std::uint32_t>{0x80008000u, 0x80000002u, 0x80000000u, kIFlow});
    CThreadMIPS32 thread(
        STPID::ForCore(STPIDCore(VrellSerialNum(VrellSerialNum::BusBlaster, "00044"), 0, 0)), comms,
        entry, nullptr, nullptr);
    // Set after the thread is built but before support is requested; isIfRev3 below depends on
    // this value.
    thread.Configuration().tcb_rev = 3;
    std::unique_ptr<ITcbRevSupport> support(thread.GetTcbRevSupport());
    // An ASSERT rather than an EXPECT, because the following lines dereference the pointer and the
    // test must stop if it is null.
    ASSERT_NE(support, nullptr);
    EXPECT_TRUE(support->isIfRev3());
    // The revision is 3, but Config3 carries only the iFlowtrace bit, so the PDtrace test must
    // fail.
    EXPECT_FALSE(support->isRev3());
    std::unique_ptr<IIflowRev3> iflow(support->getIflowRev3());
    EXPECT_EQ(iflow->GetWords(), thread.DefaultTraceConfiguration());
    std::unique_ptr<ITcbRevSupport> other(thread.GetTcbRevSupport());
    // The first object is still held at this point, so two different addresses do prove two
    // objects; had it been freed, the allocator could have reused its address.
    EXPECT_NE(other.get(), support.get());
}

} // namespace
