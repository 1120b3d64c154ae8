// The break codes of the breakpoints of one breakpoint list and the search for the breakpoint that
// owns a break word, on a target of a two-thread Korva 2 core over a model comms. Breakpoints are
// made and filed as the target makes them for a script; the planted words are read back from the
// comms' memory, the codes in use from the list's pool. The expected words are the SWITCH break
// words 0xAFFF0000 plus the code, lowest free code first.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/targets/target.h"
#include "debug/tests/support/breakpoint_thread.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/korva/korva_ip_thread.h"
#include "debug/threads/korva/korva_thread_models.h"
#include "library/korva_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using korva_breakpoints::BreakInstruction;

constexpr std::uint32_t kKorva2Type = 0x1301;
// The program's words: four counter increments.
constexpr std::uint64_t kCode = 0x10000000;
const std::uint32_t kProgram[] = {0xA1000001, 0xA1000002, 0xA1000004, 0xA1000008};

Bytes Word(std::uint32_t word) {
    return {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
            std::uint8_t(word >> 24)};
}

TargetAddress At(std::uint64_t address) {
    return TargetAddress(address, TargetAddress::kind_32);
}

// A Korva 2 core of two hardware threads, made by the thread factory into a target whose
// breakpoint list comes with its SoC.
class KorvaBreakCodesTest : public ::testing::Test {
protected:
    KorvaBreakCodesTest() {
        thread_models::RegisterKorvaModels();
        for (std::size_t k = 0; k < std::size(kProgram); ++k) {
            comms->PutBytes(kCode + 4 * k, Word(kProgram[k]));
        }
        ConnectedCore connected = xq_test::MipsCore({0, 1}, kKorva2Type);
        for (ProcessorEntry& processor : connected.processors) {
            processor.cpuInfo =
                boost::make_shared<targets::korva::config>(0x02011000, 0, 0x14000100, 0, 2);
        }
        environment.soc = &soc;
        target =
            std::make_unique<CGenericTarget>(STPIDCore(xq_test::kTestProbe, 0, 1), connected, comms,
                                             &shared, logger, nullptr, nullptr, &environment);
    }

    CThreadKorva& Thread(int n) {
        auto* thread = dynamic_cast<CThreadKorva*>(target->GetThread(n));
        EXPECT_NE(thread, nullptr);
        return *thread;
    }
    BreakpointIdentifier Plant(int thread, std::uint64_t address) {
        std::string message;
        const BreakpointIdentifier filed =
            target->CreateFiledBreakpoint(Thread(thread), xq_test::CodeRequest(address), message);
        EXPECT_FALSE(filed.IsEmpty()) << message;
        return filed;
    }
    CBreakpointSoft* Planted(const BreakpointIdentifier& location) {
        return dynamic_cast<CBreakpointSoft*>(
            target->GetBreakpointManager()
                ->FindByName(&Thread(0), FormatBreakpointName(location), true)
                .breakpoint);
    }
    Bytes Memory(std::uint64_t address) { return comms->GetBytes(address, 4); }
    const ref_counted_unique_index& CodePool() {
        return *target->GetBreakpointManager()->indexMap()->at(0);
    }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    SocTargets soc;
    TargetEnvironment environment;
    FileServerSettings shared;
    xq_test::recording_logger logger;
    std::unique_ptr<CGenericTarget> target;
};

TEST_F(KorvaBreakCodesTest, BreakpointsOfTheListOnTwoThreadsTakeDistinctCodes) {
    ASSERT_TRUE(target->GetBreakpointManager());
    const BreakpointIdentifier first = Plant(0, kCode + 4);
    const BreakpointIdentifier second = Plant(1, kCode + 8);
    EXPECT_EQ(Memory(kCode + 4), Word(0xAFFF0000));
    EXPECT_EQ(Memory(kCode + 8), Word(0xAFFF0001));
    // The list's pool holds both codes; it is the SoC's.
    EXPECT_EQ(target->GetBreakpointManager()->indexMap(), soc.breakpointIndices);
    EXPECT_EQ(CodePool().first(), 0u);
    EXPECT_EQ(CodePool().limit(), 0xFFFFu);
    EXPECT_TRUE(CodePool().InUse(0));
    EXPECT_TRUE(CodePool().InUse(1));
    EXPECT_EQ(CodePool().InUseCount(), 2u);

    // Cleared, the first breakpoint gives its code back and the program's word returns; the
    // next breakpoint of the list, on the other thread, takes that code.
    ASSERT_TRUE(Thread(0).ClearBreakpoint(first));
    EXPECT_EQ(Memory(kCode + 4), Word(kProgram[1]));
    EXPECT_FALSE(CodePool().InUse(0));
    Plant(1, kCode + 12);
    EXPECT_EQ(Memory(kCode + 12), Word(0xAFFF0000));
    EXPECT_EQ(Memory(kCode + 8), Word(0xAFFF0001));
    EXPECT_EQ(CodePool().InUseCount(), 2u);
    // Asking the size of a break takes no code.
    EXPECT_EQ(Thread(0).GetBreakpointInstructionSize(At(kCode)), 4);
    EXPECT_EQ(CodePool().InUseCount(), 2u);
    ASSERT_TRUE(Thread(1).ClearBreakpoint(second));
    EXPECT_EQ(Memory(kCode + 8), Word(kProgram[2]));
    EXPECT_EQ(CodePool().InUseCount(), 1u);
}

TEST_F(KorvaBreakCodesTest, TheOwnerOfAPlantedWordIsFoundFromTheOtherThread) {
    const BreakpointIdentifier onFirst = Plant(0, kCode + 4);
    const BreakpointIdentifier onSecond = Plant(1, kCode + 8);
    CBreakpointSoft* first = Planted(onFirst);
    CBreakpointSoft* second = Planted(onSecond);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A numbered word as a stop sees it: the word in memory, with the code its breakpoint holds.
    const auto numbered = [&](CBreakpointSoft* breakpoint, std::uint64_t address) {
        BreakInstruction instruction;
        instruction.bytes = Memory(address);
        instruction.reservation =
            std::static_pointer_cast<const std::uint32_t>(breakpoint->opcode().token);
        return instruction;
    };
    const auto unnumbered = [](std::uint32_t word) {
        BreakInstruction instruction;
        instruction.bytes = Word(word);
        return instruction;
    };
    // A word of the list's pool that no breakpoint planted.
    const BreakOpcode spare = Thread(0).SoftwareBreakOpcode(At(kCode), 0);
    ASSERT_EQ(spare.bytes, Word(0xAFFF0002));
    BreakInstruction foreign;
    foreign.bytes = spare.bytes;
    foreign.reservation = std::static_pointer_cast<const std::uint32_t>(spare.token);

    struct Case {
        const char* name;
        int asking;
        std::uint64_t address;
        BreakInstruction instruction;
        // The breakpoint found, null for none.
        CBreakpointSoft* owner;
        int ownerThread;
    } cases[] = {
        {"the first's word from the second thread", 1, kCode + 4, numbered(first, kCode + 4), first,
         0},
        {"the second's word from the first thread", 0, kCode + 8, numbered(second, kCode + 8),
         second, 1},
        // A numbered word names its breakpoint wherever it is asked about.
        {"the first's word asked at another address", 1, kCode + 12, numbered(first, kCode + 4),
         first, 0},
        {"the asking thread's own breakpoint", 0, kCode + 4, numbered(first, kCode + 4), nullptr,
         0},
        {"a numbered word of the pool nobody planted", 1, kCode + 4, foreign, nullptr, 0},
        {"a SWITCH word without a code where no breakpoint is", 1, kCode + 12,
         unnumbered(0xAFFF0123), nullptr, 0},
        {"a SWITCH word without a code at the first's address", 1, kCode + 4,
         unnumbered(0xAFFF0123), first, 0},
        {"the unnumbered word at the second's address", 0, kCode + 8, unnumbered(0xAFFFFFFF),
         second, 1},
        {"a program word at a breakpoint", 1, kCode + 4, unnumbered(kProgram[1]), nullptr, 0},
        {"the Vantle break in core code", 1, kCode + 4, unnumbered(0xFFFF9FFF), nullptr, 0},
    };
    for (const Case& c : cases) {
        std::vector<GatheredBreakpoint> found{GatheredBreakpoint()};
        const bool any =
            Thread(c.asking).FindSoftwareBreakpointsAt(At(c.address), c.instruction, found);
        EXPECT_EQ(any, c.owner != nullptr) << c.name;
        if (c.owner == nullptr) {
            EXPECT_TRUE(found.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].breakpoint, c.owner) << c.name;
        EXPECT_EQ(found[0].thread, &Thread(c.ownerThread)) << c.name;
        const BreakpointIdentifier& filed = c.owner == first ? onFirst : onSecond;
        EXPECT_EQ(found[0].id, static_cast<std::uint32_t>(filed.number)) << c.name;
    }

    // A suppressed breakpoint is not in memory and owns nothing.
    ASSERT_TRUE(second->Suppress(Thread(1)));
    EXPECT_EQ(Memory(kCode + 8), Word(kProgram[2]));
    std::vector<GatheredBreakpoint> found;
    EXPECT_FALSE(Thread(0).FindSoftwareBreakpointsAt(At(kCode + 8), unnumbered(0xAFFF0001), found));
    EXPECT_TRUE(found.empty());
}

TEST_F(KorvaBreakCodesTest, BreakpointsOfBothThreadsAtOneAddressShareItsWord) {
    const BreakpointIdentifier onFirst = Plant(0, kCode + 4);
    const BreakpointIdentifier onSecond = Plant(1, kCode + 4);
    // Memory holds one word there: the first's, which the second takes with its code.
    EXPECT_EQ(Memory(kCode + 4), Word(0xAFFF0000));
    EXPECT_EQ(CodePool().InUseCount(), 1u);
    EXPECT_EQ(Planted(onSecond)->opcode().bytes, Word(0xAFFF0000));
    // Both own the word; each thread finds the other's.
    BreakInstruction planted;
    planted.bytes = Memory(kCode + 4);
    planted.reservation =
        std::static_pointer_cast<const std::uint32_t>(Planted(onFirst)->opcode().token);
    std::vector<GatheredBreakpoint> found;
    ASSERT_TRUE(Thread(0).FindSoftwareBreakpointsAt(At(kCode + 4), planted, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].breakpoint, Planted(onSecond));
    ASSERT_TRUE(Thread(1).FindSoftwareBreakpointsAt(At(kCode + 4), planted, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].breakpoint, Planted(onFirst));
    planted.reservation.reset();

    // The first cleared leaves the word for the second; the second cleared puts the program's
    // word back, and the code is free.
    ASSERT_TRUE(Thread(0).ClearBreakpoint(onFirst));
    EXPECT_EQ(Memory(kCode + 4), Word(0xAFFF0000));
    EXPECT_TRUE(CodePool().InUse(0));
    ASSERT_TRUE(Thread(1).ClearBreakpoint(onSecond));
    EXPECT_EQ(Memory(kCode + 4), Word(kProgram[1]));
    EXPECT_EQ(CodePool().InUseCount(), 0u);
    // With nothing planted there any more, a new breakpoint takes the lowest free code again.
    Plant(1, kCode + 8);
    EXPECT_EQ(Memory(kCode + 8), Word(0xAFFF0000));
}

} // namespace
