// The trigger objects over a trigger model of the tests' own that keeps each trigger's settings;
// and the handler writing them to the board's core through XQ-sim.

#include "scripting/operations/breakpoint_queries/mips_trigger_impl.h"

#include "scripting/operations/run_control/tests/board_handler.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A comparator that stores every setting and refuses the data-only ones on instruction
// triggers, as a core's breakpoint unit does.
class kept_trigger : public MipsTriggerSettings {
public:
    explicit kept_trigger(bool data) : data_(data) {}

    bool WriteRegisters(CGenericThread& thread) override {
        written.push_back(thread.id());
        enabledWhenWritten.push_back(enabled_);
        return true;
    }
    bool isEnable() override { return enabled_; }
    int getCycle() override { return cycle_; }
    void setCycle(int cycle) override {
        if (data_ ? (cycle < 1 || cycle > 3) : cycle != 0) {
            throw std::runtime_error("Invalid TriggerCycle for execution triggers");
        }
        cycle_ = cycle;
    }
    std::uint64_t getAddrOffset() override { return address_; }
    void setAddrOffset(std::uint64_t address) override { address_ = address; }
    std::uint64_t getAddrMask() override { return mask_; }
    void setAddrMask(std::uint64_t mask) override { mask_ = mask; }
    int getMaskRange() override { return range_; }
    void setMaskRange(int range) override { range_ = range; }
    int getAsid() override { return asid_; }
    void setAsid(int asid) override { asid_ = asid & 0xFF; }
    bool isAsidUsed() override { return asidUsed_; }
    void setAsidUsed(bool used) override { asidUsed_ = used; }
    int getTc() override { return tc_; }
    void setTc(int tc) override { tc_ = tc & 0xFF; }
    bool isTcUsed() override { return tcUsed_; }
    void setTcUsed(bool used) override { tcUsed_ = used; }
    std::uint64_t getDataValue() override {
        DataOnly("No Data values on Instruction triggers");
        return value_;
    }
    void setDataValue(std::uint64_t value) override {
        DataOnly("No Data values on Instruction triggers");
        value_ = value;
    }
    int getVmask() override {
        DataOnly("No value mask on Instruction triggers");
        return vmask_;
    }
    void setVmask(int mask) override {
        DataOnly("No value mask on Instruction triggers");
        vmask_ = mask;
    }
    int getAmask() override {
        DataOnly("No data address mask on Instruction triggers");
        return amask_;
    }
    void setAmask(int mask) override {
        DataOnly("No data address mask on Instruction triggers");
        amask_ = mask;
    }
    bool isTuple() override { return tuple_; }
    void setTuple(bool tuple) override { tuple_ = tuple; }
    bool isQualified() override { return qualified_; }
    void setQualified(bool qualified) override { qualified_ = qualified; }
    bool isPrimed() override { return primed_; }
    void setPrimed(bool primed) override {
        primed_ = primed;
        if (primed) {
            tuple_ = false;
        } else {
            primedIndex_ = 0;
        }
    }
    int getPrimedIndex() override { return primedIndex_; }
    void setPrimedIndex(int index) override { primedIndex_ = index & 0xF; }
    int getPassCount() override { return passCount_; }
    void setPassCount(int count) override { passCount_ = count; }
    bool isInvert() override {
        DataOnly("No invert value compare mask on Instruction triggers");
        return invert_;
    }
    void setInvert(bool invert) override {
        DataOnly("No invert value compare mask on Instruction triggers");
        invert_ = invert;
    }
    int getAction() override { return action_; }
    void setAction(int action) override { action_ = action; }
    void setGuestUsed(bool used) override { guestUsed_ = used; }
    bool isGuestUsed() override { return guestUsed_; }
    void setGuest(int guest) override {
        guest_ = guest & 0xFF;
        guestUsed_ = false;
    }
    int getGuest() override { return guest_; }
    void setEnable(bool on) override { enabled_ = on; }

    std::vector<STPID> written;
    std::vector<bool> enabledWhenWritten;

private:
    void DataOnly(const char* text) const {
        if (!data_) {
            throw std::runtime_error(text);
        }
    }

    bool data_;
    bool enabled_ = false;
    int cycle_ = 0;
    std::uint64_t address_ = 0;
    std::uint64_t mask_ = 0;
    int range_ = 0;
    int asid_ = 0;
    bool asidUsed_ = false;
    int tc_ = 0;
    bool tcUsed_ = false;
    std::uint64_t value_ = 0;
    int vmask_ = 0;
    int amask_ = 0;
    bool tuple_ = false;
    bool qualified_ = false;
    bool primed_ = false;
    int primedIndex_ = 0;
    int passCount_ = 0;
    bool invert_ = false;
    int action_ = 0;
    bool guestUsed_ = false;
    int guest_ = 0;
};

// Two instruction and two data comparators.
class kept_trigger_model : public MipsTriggerModel {
public:
    std::shared_ptr<MipsTriggerSettings> GetTrigger(int type, int index) override {
        if (type < 0 || type > 1 || index < 0 || index >= 2) {
            return nullptr;
        }
        auto& slot = triggers_[static_cast<std::size_t>(type * 2 + index)];
        if (!slot) {
            slot = std::make_shared<kept_trigger>(type == 1);
        }
        return slot;
    }
    void Drop() { triggers_ = {}; }

private:
    std::array<std::shared_ptr<kept_trigger>, 4> triggers_;
};

std::unique_ptr<Scripting::MipsTriggerImpl> Handed(kept_trigger_model& model, int type, int index) {
    return std::make_unique<Scripting::MipsTriggerImpl>(model.GetTrigger(type, index));
}

std::string Failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "nothing raised";
}

TEST(MipsTriggerImpl, SettingsReadBackWhatWasStored) {
    kept_trigger_model model;
    const auto trigger = Handed(model, 1, 0);
    // The cycle and the range come back in the setters' own terms.
    for (const int cycle : {1, 2, 3}) {
        trigger->setCycle(cycle);
        EXPECT_EQ(trigger->getCycle(), cycle);
    }
    for (const int range : {0, 1, 2}) {
        trigger->setMaskRange(range);
        EXPECT_EQ(trigger->getMaskRange(), range);
    }
    trigger->setAddrOffset(0xFFFFFFFF80001234u);
    trigger->setAddrMask(0xFFF);
    trigger->setAsid(0x1AB);
    trigger->setTc(0x105);
    trigger->setPrimedIndex(0x13);
    trigger->setDataValue(0x123456789ABCDEF0u);
    trigger->setGuestUsed(true);
    trigger->setGuest(0x1FE);
    EXPECT_EQ(trigger->getAddrOffset(), 0xFFFFFFFF80001234u);
    EXPECT_EQ(trigger->getAddrMask(), 0xFFFu);
    EXPECT_EQ(trigger->getAsid(), 0xAB);
    EXPECT_EQ(trigger->getTc(), 0x05);
    EXPECT_EQ(trigger->getPrimedIndex(), 0x3);
    EXPECT_EQ(trigger->getDataValue(), 0x123456789ABCDEF0u);
    EXPECT_EQ(trigger->getGuest(), 0xFE);
    EXPECT_FALSE(trigger->isGuestUsed());
}

TEST(MipsTriggerImpl, TwoObjectsOfOneComparatorShareItsSettings) {
    kept_trigger_model model;
    const auto first = Handed(model, 0, 1);
    const auto second = Handed(model, 0, 1);
    const auto other = Handed(model, 0, 0);
    first->setAddrOffset(0x80000200);
    first->setAsidUsed(true);
    EXPECT_EQ(second->getAddrOffset(), 0x80000200u);
    EXPECT_TRUE(second->isAsidUsed());
    EXPECT_EQ(other->getAddrOffset(), 0u);
}

TEST(MipsTriggerImpl, AnObjectKeepsItsTriggerAfterTheModelDroppedIt) {
    kept_trigger_model model;
    std::weak_ptr<MipsTriggerSettings> kept = model.GetTrigger(1, 1);
    auto trigger = Handed(model, 1, 1);
    trigger->setPassCount(7);
    model.Drop();
    ASSERT_FALSE(kept.expired());
    EXPECT_EQ(trigger->getPassCount(), 7);
    // Freeing the object frees the trigger with it.
    trigger.reset();
    EXPECT_TRUE(kept.expired());
}

TEST(MipsTriggerImpl, TheModelsFailuresPassThroughAndKeepTheOtherSettings) {
    kept_trigger_model model;
    const auto instruction = Handed(model, 0, 0);
    const auto data = Handed(model, 1, 0);
    instruction->setAddrOffset(0x80001000);
    data->setCycle(2);
    struct refusal {
        std::function<void()> call;
        const char* text;
    };
    const std::vector<refusal> refusals = {
        {[&] { instruction->getDataValue(); }, "No Data values on Instruction triggers"},
        {[&] { instruction->setDataValue(1); }, "No Data values on Instruction triggers"},
        {[&] { instruction->getVmask(); }, "No value mask on Instruction triggers"},
        {[&] { instruction->setAmask(1); }, "No data address mask on Instruction triggers"},
        {[&] { instruction->isInvert(); }, "No invert value compare mask on Instruction triggers"},
        {[&] { instruction->setCycle(1); }, "Invalid TriggerCycle for execution triggers"},
        {[&] { data->setCycle(0); }, "Invalid TriggerCycle for execution triggers"},
        {[&] { data->setCycle(4); }, "Invalid TriggerCycle for execution triggers"},
    };
    for (const refusal& r : refusals) {
        EXPECT_EQ(Failure(r.call), r.text);
    }
    instruction->setCycle(0);
    EXPECT_EQ(instruction->getCycle(), 0);
    EXPECT_EQ(instruction->getAddrOffset(), 0x80001000u);
    EXPECT_EQ(data->getCycle(), 2);
}

// ---- The handler on the board ----

class MipsTriggerBoardTest : public run_control_test::BoardHandlerTest {};

TEST_P(MipsTriggerBoardTest, TriggersAreWrittenThroughTheCurrentTarget) {
    kept_trigger_model model;
    const std::shared_ptr<MipsTriggerSettings> settings = model.GetTrigger(0, 0);
    auto& kept = static_cast<kept_trigger&>(*settings);
    Scripting::MipsTriggerImpl trigger(settings);
    handler.ApplyMipsTrigger(&trigger);
    EXPECT_EQ(kept.written, std::vector<STPID>{thread});
    EXPECT_EQ(kept.enabledWhenWritten, std::vector<bool>{false});
    // Switching sets the state first, then writes.
    handler.EnableTrigger(&trigger, true);
    handler.EnableTrigger(&trigger, false);
    EXPECT_EQ(kept.enabledWhenWritten, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(trigger.isEnable());
    // A null object changes nothing.
    handler.ApplyMipsTrigger(nullptr);
    handler.EnableTrigger(nullptr, true);
    EXPECT_EQ(kept.written.size(), 3u);
}

TEST_P(MipsTriggerBoardTest, TheBoardsCoreHasNoTriggerModel) {
    for (const auto& request : std::vector<std::array<int, 2>>{{0, 0}, {1, 0}, {2, 0}, {0, -1}}) {
        EXPECT_EQ(Raised([&] { delete handler.GetMipsTrigger(request[0], request[1]); }),
                  "InvalidArgError: Invalid type or index");
    }
    const Scripting::Any hit = handler.GetTriggeredTrigger();
    EXPECT_EQ(hit.get_element(0).ToInteger(), 0);
    EXPECT_EQ(hit.get_element(1).ToInteger(), -1);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MipsTriggerBoardTest, ::testing::Values(true, false),
                         run_control_test::ByteOrderName);

} // namespace
