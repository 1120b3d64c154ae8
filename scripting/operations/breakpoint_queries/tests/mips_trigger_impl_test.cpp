// The trigger objects over the triggers of a MIPS core whose comparators are the debug-register
// stand-in's; and the handler writing them to the board's core through XQ-sim.

#include "scripting/operations/breakpoint_queries/mips_trigger_impl.h"

#include "debug/breakpoints/mips/tests/mips_trigger_bench.h"
#include "debug/threads/mips/mips_thread.h"
#include "scripting/operations/run_control/tests/board_handler.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using mips_trigger_test::bench;

// The triggers of a core's two instruction and two data comparators (type 0 instruction, 1
// data), made once each, as a unit keeps them.
class trigger_model {
public:
    trigger_model() : core_(mips_trigger_test::Profile(false)) {}

    // Makes a trigger on the first request and returns the same shared one afterwards, so objects
    // for one comparator work on common settings. A type or index outside 0 to 1 gives null.
    std::shared_ptr<MipsTrigger> GetTrigger(int type, int index) {
        if (type < 0 || type > 1 || index < 0 || index >= 2) {
            return nullptr;
        }
        // Instruction triggers take slots 0 and 1, data triggers slots 2 and 3: type 1 with index
        // 1 gives 1 * 2 + 1 = 3.
        auto& slot = triggers_[static_cast<std::size_t>(type * 2 + index)];
        if (!slot) {
            slot = core_.trigger(type == 1, index);
        }
        return slot;
    }
    // Gives up only the model's own shares. A trigger still held by an object lives on, and the
    // next GetTrigger for its slot makes a new one.
    void Drop() { triggers_ = {}; }
    bench& core() { return core_; }

private:
    // Declared before triggers_ and so destroyed after it: the model's shares of the triggers are
    // released while the core they were made from still exists.
    bench core_;
    std::array<std::shared_ptr<MipsTrigger>, 4> triggers_;
};

// Each call makes a new script object, but two calls with the same type and index wrap the same
// trigger.
std::unique_ptr<Scripting::MipsTriggerImpl> Handed(trigger_model& model, int type, int index) {
    return std::make_unique<Scripting::MipsTriggerImpl>(model.GetTrigger(type, index));
}

// Returns the text of the std::runtime_error that the call throws. A call that throws nothing
// yields a text no refusal uses, so a missing failure shows up as a mismatch; an exception of
// another kind passes through and fails the test.
std::string Failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "nothing raised";
}

// Every operation of the object reaches the trigger: what is set through the object is what the
// trigger holds, and what the trigger holds is what the object answers.
TEST(MipsTriggerImpl, EveryOperationIsTheTriggersOwn) {
    trigger_model model;
    // A data trigger is used because an instruction trigger refuses the data value, value mask,
    // address mask and invert operations. held and the script object refer to the same
    // MipsTrigger.
    const std::shared_ptr<MipsTrigger> held = model.GetTrigger(1, 0);
    const auto trigger = Handed(model, 1, 0);
    // One row per property: set writes through the script object, then held and object read the
    // same property directly and through the object. Both must give expected.
    struct forward {
        const char* name;
        std::function<void(Scripting::IMipsTrigger&)> set;
        std::function<std::uint64_t(Scripting::IMipsTrigger&)> object;
        std::function<std::uint64_t(MipsTrigger&)> held;
        std::uint64_t expected;
    };
    // Several inputs are wider than their field on purpose, and expected is what remains: ASID
    // 0x1AB becomes 0xAB, TC 0x105 becomes 5, value mask 0x1FF becomes 0xF, primed index 0x13
    // becomes 3 and guest 0x1FE becomes 0xFE.
    const std::vector<forward> forwards = {
        {"address", [](auto& t) { t.setAddrOffset(0x80001234u); },
         [](auto& t) { return t.getAddrOffset(); }, [](auto& t) { return t.getAddrOffset(); },
         0x80001234u},
        {"mask", [](auto& t) { t.setAddrMask(0xFFF); }, [](auto& t) { return t.getAddrMask(); },
         [](auto& t) { return t.getAddrMask(); }, 0xFFF},
        {"range", [](auto& t) { t.setMaskRange(2); },
         [](auto& t) { return std::uint64_t(t.getMaskRange()); },
         [](auto& t) { return std::uint64_t(t.getMaskRange()); }, 2},
        {"asid", [](auto& t) { t.setAsid(0x1AB); },
         [](auto& t) { return std::uint64_t(t.getAsid()); },
         [](auto& t) { return std::uint64_t(t.getAsid()); }, 0xAB},
        {"asid used", [](auto& t) { t.setAsidUsed(true); },
         [](auto& t) { return std::uint64_t(t.isAsidUsed()); },
         [](auto& t) { return std::uint64_t(t.isAsidUsed()); }, 1},
        {"tc", [](auto& t) { t.setTc(0x105); }, [](auto& t) { return std::uint64_t(t.getTc()); },
         [](auto& t) { return std::uint64_t(t.getTc()); }, 5},
        {"tc used", [](auto& t) { t.setTcUsed(true); },
         [](auto& t) { return std::uint64_t(t.isTcUsed()); },
         [](auto& t) { return std::uint64_t(t.isTcUsed()); }, 1},
        {"value", [](auto& t) { t.setDataValue(0x9ABCDEF0u); },
         [](auto& t) { return t.getDataValue(); }, [](auto& t) { return t.getDataValue(); },
         0x9ABCDEF0u},
        {"vmask", [](auto& t) { t.setVmask(0x1FF); },
         [](auto& t) { return std::uint64_t(t.getVmask()); },
         [](auto& t) { return std::uint64_t(t.getVmask()); }, 0xF},
        {"amask", [](auto& t) { t.setAmask(0x3C); },
         [](auto& t) { return std::uint64_t(t.getAmask()); },
         [](auto& t) { return std::uint64_t(t.getAmask()); }, 0x3C},
        {"tuple", [](auto& t) { t.setTuple(true); },
         [](auto& t) { return std::uint64_t(t.isTuple()); },
         [](auto& t) { return std::uint64_t(t.isTuple()); }, 1},
        {"qualified", [](auto& t) { t.setQualified(true); },
         [](auto& t) { return std::uint64_t(t.isQualified()); },
         [](auto& t) { return std::uint64_t(t.isQualified()); }, 1},
        {"primed", [](auto& t) { t.setPrimed(true); },
         [](auto& t) { return std::uint64_t(t.isPrimed()); },
         [](auto& t) { return std::uint64_t(t.isPrimed()); }, 1},
        {"primed index", [](auto& t) { t.setPrimedIndex(0x13); },
         [](auto& t) { return std::uint64_t(t.getPrimedIndex()); },
         [](auto& t) { return std::uint64_t(t.getPrimedIndex()); }, 3},
        {"invert", [](auto& t) { t.setInvert(true); },
         [](auto& t) { return std::uint64_t(t.isInvert()); },
         [](auto& t) { return std::uint64_t(t.isInvert()); }, 1},
        {"action", [](auto& t) { t.setAction(12); },
         [](auto& t) { return std::uint64_t(t.getAction()); },
         [](auto& t) { return std::uint64_t(t.getAction()); }, 12},
        {"guest used", [](auto& t) { t.setGuestUsed(true); },
         [](auto& t) { return std::uint64_t(t.isGuestUsed()); },
         [](auto& t) { return std::uint64_t(t.isGuestUsed()); }, 1},
        {"guest", [](auto& t) { t.setGuest(0x1FE); },
         [](auto& t) { return std::uint64_t(t.getGuest()); },
         [](auto& t) { return std::uint64_t(t.getGuest()); }, 0xFE},
        {"cycle", [](auto& t) { t.setCycle(2); },
         [](auto& t) { return std::uint64_t(t.getCycle()); },
         [](auto& t) { return std::uint64_t(t.getCycle()); }, 0},
    };
    // The rows run in order on one trigger, so settings of earlier rows are still in place when
    // later ones are checked.
    for (const forward& f : forwards) {
        SCOPED_TRACE(f.name);
        f.set(*trigger);
        EXPECT_EQ(f.held(*held), f.expected);
        EXPECT_EQ(f.object(*trigger), f.expected);
    }
    // The pass count set is written; the one read is the core's live counter.
    trigger->setPassCount(7);
    // Setting the count changes only the trigger's image; this call carries the 7 into the pass
    // count register.
    held->writeRegisters();
    EXPECT_EQ(model.core().model->value(drseg::bp_register::ejtag_dbpc0), 7u);
    // Changing the register behind the trigger's back shows where the getter reads: it must answer
    // 4, not the 7 that was set.
    model.core().model->set(drseg::bp_register::ejtag_dbpc0, 4);
    EXPECT_EQ(trigger->getPassCount(), 4);
    EXPECT_FALSE(trigger->isEnable());
    // IMipsTrigger can only ask for the enable state, so the test switches it on the trigger
    // itself; scripts go through the handler's EnableTrigger.
    held->setEnable(true);
    EXPECT_TRUE(trigger->isEnable());
}

TEST(MipsTriggerImpl, TwoObjectsOfOneComparatorShareItsSettings) {
    trigger_model model;
    const auto first = Handed(model, 0, 1);
    const auto second = Handed(model, 0, 1);
    // The neighbouring comparator is the counter-check: its address must still be 0 after the
    // settings of comparator 1 changed.
    const auto other = Handed(model, 0, 0);
    first->setAddrOffset(0x80000200);
    first->setAsidUsed(true);
    EXPECT_EQ(second->getAddrOffset(), 0x80000200u);
    EXPECT_TRUE(second->isAsidUsed());
    EXPECT_EQ(other->getAddrOffset(), 0u);
}

TEST(MipsTriggerImpl, AnObjectKeepsItsTriggerAfterTheModelDroppedIt) {
    trigger_model model;
    // A weak pointer does not keep the trigger alive, so expired() tells whether the model or the
    // script object still owns it.
    std::weak_ptr<MipsTrigger> kept = model.GetTrigger(1, 1);
    auto trigger = Handed(model, 1, 1);
    trigger->setAddrOffset(0x80000400);
    // From here on the script object is the only owner of the trigger.
    model.Drop();
    ASSERT_FALSE(kept.expired());
    EXPECT_EQ(trigger->getAddrOffset(), 0x80000400u);
    // Freeing the object frees the trigger with it.
    trigger.reset();
    EXPECT_TRUE(kept.expired());
}

TEST(MipsTriggerImpl, TheTriggersFailuresPassThroughAndKeepTheOtherSettings) {
    trigger_model model;
    const auto instruction = Handed(model, 0, 0);
    const auto data = Handed(model, 1, 0);
    instruction->setAddrOffset(0x80001000);
    // A valid cycle is set first, so that the register check at the end shows what the refused
    // cycles did to it.
    data->setCycle(2);
    struct refusal {
        std::function<void()> call;
        const char* text;
    };
    // The cycle limits depend on the kind of trigger: the instruction trigger refuses 1, while the
    // data trigger refuses 0 and 4. Both report the same text.
    const std::vector<refusal> refusals = {
        {[&] { instruction->getDataValue(); }, "No Data values on Instruction triggers"},
        {[&] { instruction->setDataValue(1); }, "No Data values on Instruction triggers"},
        {[&] { instruction->getVmask(); }, "No value mask on Instruction triggers"},
        {[&] { instruction->setVmask(1); }, "No value mask on Instruction triggers"},
        {[&] { instruction->getAmask(); }, "No data address mask on Instruction triggers"},
        {[&] { instruction->setAmask(1); }, "No data address mask on Instruction triggers"},
        {[&] { instruction->isInvert(); }, "No invert value compare mask on Instruction triggers"},
        {[&] { instruction->setInvert(true); },
         "No invert value compare mask on Instruction triggers"},
        {[&] { instruction->setCycle(1); }, "Invalid TriggerCycle for execution triggers"},
        {[&] { data->setCycle(0); }, "Invalid TriggerCycle for execution triggers"},
        {[&] { data->setCycle(4); }, "Invalid TriggerCycle for execution triggers"},
    };
    for (const refusal& r : refusals) {
        EXPECT_EQ(Failure(r.call), r.text);
    }
    // Cycle 0, refused by the data trigger, is the one accepted here. The address set before the
    // refusals must still be there.
    instruction->setCycle(0);
    EXPECT_EQ(instruction->getCycle(), 0);
    EXPECT_EQ(instruction->getAddrOffset(), 0x80001000u);
    // A refused cycle leaves the data comparator matching no access.
    model.GetTrigger(1, 0)->writeRegisters();
    // Bits 12 and 13 leave loads and stores out of the match. The earlier cycle 2 stands for bit
    // 12 alone, so finding both bits set (0x3000) shows that the refused cycle replaced it.
    EXPECT_EQ(model.core().model->value(drseg::bp_register::ejtag_dbc0) & (3u << 12), 3u << 12);
}

// ---- The handler on the board ----

class MipsTriggerBoardTest : public run_control_test::BoardHandlerTest {};

// The handler writes a trigger through its own comparator, and sends the writes at once; the
// enable bits and the trace action entry follow the flag.
TEST_P(MipsTriggerBoardTest, TriggersAreWrittenAndSwitchedThroughTheirComparator) {
    // This core is separate from the board. The handler's target is the board, yet the writes land
    // in this bench's registers, because a trigger carries its own comparator.
    mips_trigger_test::bench core(mips_trigger_test::Profile(false),
                                  mips_trigger_test::scheme::trace_bpc, true);
    const std::shared_ptr<MipsTrigger> held = core.trigger(false, 1);
    Scripting::MipsTriggerImpl trigger(held);
    trigger.setAddrOffset(0x80000200);
    handler.ApplyMipsTrigger(&trigger);
    // The trigger has index 1, so its address belongs in the register one after the first
    // comparator's.
    EXPECT_EQ(core.model->value(drseg::bp_register::ejtag_iba0 + 1), 0x80000200u);
    // Switching sets the state first, then writes.
    handler.EnableTrigger(&trigger, true);
    // The mask 5 keeps bits 0 and 2, the two enable bits. Switched on, only bit 0 may be set;
    // switched off, both must be clear.
    EXPECT_EQ(core.model->value(drseg::bp_register::ejtag_ibc0 + 1) & 5u, 1u);
    EXPECT_EQ(core.action(223), 0x30000000u);
    EXPECT_TRUE(trigger.isEnable());
    handler.EnableTrigger(&trigger, false);
    EXPECT_EQ(core.model->value(drseg::bp_register::ejtag_ibc0 + 1) & 5u, 0u);
    EXPECT_FALSE(trigger.isEnable());
    // A null object changes nothing.
    core.model->clear_log();
    handler.ApplyMipsTrigger(nullptr);
    handler.EnableTrigger(nullptr, true);
    EXPECT_TRUE(core.model->log().empty());
}

// The board's core hands out the triggers of its data comparators; what a script sets reaches
// the comparator's registers (read back past the thread's register cache) when it is applied or
// switched. The instruction comparators have no trigger set yet.
TEST_P(MipsTriggerBoardTest, TheBoardsDataTriggersAreWrittenToItsComparators) {
    // Reads one register of the board's core by number. The connection and the registry lock last
    // only for this call, so the handler calls between the reads do not run under them. A thread
    // that is not a MIPS one fails the test and reads as 0.
    const auto board_register = [this](std::uint32_t id) {
        CVORN::ScopedConnection connection(facade, thread);
        VornLockHolder lock = facade.LockRegistry();
        auto* mips = dynamic_cast<CThreadMIPS*>(facade.FindThread(thread));
        EXPECT_NE(mips, nullptr);
        return mips == nullptr ? 0 : mips->ReadRegisterById(id).to_uint64();
    };
    // The number of data comparators sits in bits 24 to 27 of this status register: a value of
    // 0x02000000 would give 2.
    const std::uint32_t count = static_cast<std::uint32_t>(board_register(813) >> 24) & 0xF;
    ASSERT_GT(count, 0u);
    // These cover an instruction trigger, an unknown type, negative indexes for both types, and
    // the first index past the last data comparator.
    for (const auto& request : std::vector<std::array<int, 2>>{
             {0, 0}, {2, 0}, {0, -1}, {1, -1}, {1, static_cast<int>(count)}}) {
        // The caller owns what GetMipsTrigger returns, so the delete frees an object that is
        // handed out against expectation.
        EXPECT_EQ(Raised([&] { delete handler.GetMipsTrigger(request[0], request[1]); }),
                  "InvalidArgError: Invalid type or index");
    }
    const std::uint32_t counter = symbols.at("facade_counter");
    std::unique_ptr<Scripting::IMipsTrigger> trigger(handler.GetMipsTrigger(1, 0));
    // A second object for the same comparator; the checks below set through one and read or switch
    // through the other.
    std::unique_ptr<Scripting::IMipsTrigger> again(handler.GetMipsTrigger(1, 0));
    ASSERT_NE(trigger, nullptr);
    trigger->setAddrOffset(counter);
    trigger->setAddrMask(0x3);
    trigger->setCycle(2);
    trigger->setAsid(0x12);
    EXPECT_EQ(again->getAddrOffset(), counter);
    // The setters touch only the trigger's image, so the address register still holds 0 until
    // ApplyMipsTrigger writes it.
    EXPECT_EQ(board_register(814), 0u);
    handler.ApplyMipsTrigger(trigger.get());
    // Only the low 32 bits are compared, since the register is read as a 64-bit value whose upper
    // half does not matter here.
    EXPECT_EQ(board_register(814) & 0xFFFFFFFFu, counter);
    EXPECT_EQ(board_register(829) & 0xFFFFFFFFu, 0x3u);
    // Cycle 2 selects stores: bit 12 is set to leave loads out, and bit 13 stays clear so that
    // stores match.
    EXPECT_EQ(board_register(859) & (3u << 12), 1u << 12);
    // Switched on through the second object and seen through the first, as both share one trigger.
    handler.EnableTrigger(again.get(), true);
    EXPECT_EQ(board_register(859) & 5u, 1u);
    EXPECT_TRUE(trigger->isEnable());
    handler.EnableTrigger(trigger.get(), false);
    EXPECT_EQ(board_register(859) & 5u, 0u);
    // Switching off clears the enable bits but leaves the comparator's address in place.
    EXPECT_EQ(board_register(814) & 0xFFFFFFFFu, counter);
    // The program has not run into a trigger, so the answer is the class for none, 0, with index
    // -1.
    const Scripting::Any hit = handler.GetTriggeredTrigger();
    EXPECT_EQ(hit.get_element(0).ToInteger(), 0);
    EXPECT_EQ(hit.get_element(1).ToInteger(), -1);
}

// A data trigger a script arms on the stores to the counter stops the running program there:
// the core halts by itself with the comparator's hit bit set and the counter not yet grown.
TEST_P(MipsTriggerBoardTest, AScriptsDataTriggerStopsTheProgramAtTheStoreOfTheCounter) {
    // The core is halted first so that the counter cannot grow between reading it below and the
    // call to Run.
    Halt();
    const std::uint32_t counter = symbols.at("facade_counter");
    std::unique_ptr<Scripting::IMipsTrigger> trigger(handler.GetMipsTrigger(1, 0));
    ASSERT_NE(trigger, nullptr);
    trigger->setAddrOffset(counter);
    // A mask of 0 leaves no address bit out of the compare, so the address must match the
    // counter's in full.
    trigger->setAddrMask(0);
    trigger->setCycle(2);
    // Every value lane left out of the compare: any store matches.
    trigger->setVmask(0xF);
    // No ApplyMipsTrigger is needed before this: switching the trigger also writes the settings
    // made above.
    handler.EnableTrigger(trigger.get(), true);
    const std::uint32_t before = Counter();
    EXPECT_TRUE(handler.Run());
    ASSERT_TRUE(Halts());
    // The core must stop before the store takes effect, so the counter still has its old value.
    EXPECT_EQ(Counter(), before);
    std::uint64_t status = 0;
    {
        // The connection and the lock end with this block, before the handler is called again
        // below.
        CVORN::ScopedConnection connection(facade, thread);
        VornLockHolder lock = facade.LockRegistry();
        auto* mips = dynamic_cast<CThreadMIPS*>(facade.FindThread(thread));
        ASSERT_NE(mips, nullptr);
        status = mips->ReadRegisterById(813).to_uint64();
    }
    // The low 15 bits are the comparators' hit bits. Exactly 1 means that comparator 0 matched and
    // no other did.
    EXPECT_EQ(status & 0x7FFFu, 1u);
    // Switched off, the program runs on past the store.
    handler.EnableTrigger(trigger.get(), false);
    EXPECT_TRUE(handler.Run());
    // The counter has to get past the value that the held-back store would have written.
    EXPECT_TRUE(CounterMovesOn(before + 1));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MipsTriggerBoardTest, ::testing::Values(true, false),
                         run_control_test::ByteOrderName);

} // namespace
