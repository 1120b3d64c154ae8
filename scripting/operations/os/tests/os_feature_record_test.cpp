// The OS-feature record in the twelve words a thread keeps it in, the slots of the OS types,
// and what a feature change answers and changes for each slot state; and the handler's
// operations that change the record of a demonstration thread through the facade.

#include "scripting/operations/os/os_feature_record.h"

#include "debug/registry/global_target.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using Scripting::OsFeatureRecord;

TEST(OsFeatureRecordTest, TheWordsHoldValueBytesStatesStatusAndMode) {
    OverlayHandling handling;
    // Word 1, 0x00010100, holds slots 4 to 7 as 0, 1, 1, 0. Slot 3 has state 3, which is none of
    // the known states: the conversion carries it over unchecked, and only a feature change
    // refuses it.
    handling.words = {0x04030201u, 0x00010100u, 0, 1, 2, 3, 2, 2, 1, 0, 2, 1};
    const OsFeatureRecord record = OsFeatureRecord::FromHandling(handling);
    EXPECT_EQ(record.values, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 0, 1, 1, 0}));
    EXPECT_EQ(record.states, (std::array<std::uint32_t, 8>{0, 1, 2, 3, 2, 2, 1, 0}));
    EXPECT_EQ(record.status, 2);
    EXPECT_EQ(record.mode, 1);
    // Converting back must give all twelve words again, the unknown state included.
    EXPECT_EQ(record.ToHandling(), handling);
    // The default record of a thread the registry does not know: status 1, mode 0.
    OverlayHandling unknown;
    unknown.words[10] = 1;
    EXPECT_EQ(OsFeatureRecord::FromHandling(unknown).status, 1);
    EXPECT_EQ(OsFeatureRecord::FromHandling(unknown).mode, 0);
}

TEST(OsFeatureRecordTest, OsTypesTwoToNineHaveTheirSlots) {
    // The index is the OS type. The order is not a plain offset: type 2 takes slot 4, types 3 to 6
    // take slots 0 to 3, and types 7 to 9 take slots 5 to 7.
    const int expected[] = {-1, -1, 4, 0, 1, 2, 3, 5, 6, 7, -1};
    for (std::uint32_t type = 0; type <= 10; ++type) {
        EXPECT_EQ(OsFeatureRecord::SlotOf(type), expected[type]) << type;
    }
    // The largest unsigned value must not wrap round into the valid range.
    EXPECT_EQ(OsFeatureRecord::SlotOf(0xFFFFFFFFu), -1);
}

TEST(OsFeatureRecordTest, AChangeAnswersByTheSlotState) {
    struct change_case {
        std::uint32_t state;
        std::uint8_t value;
        std::uint8_t newValue;
        std::int32_t answer;
        bool changed;
    };
    // Refused states answer negative numbers, which cannot be mistaken for a held value of 0 or 1.
    // In the last case the value is already there, so it is answered but changed stays false.
    const change_case cases[] = {
        {OsFeatureRecord::kStateUnknown, 0, 1, -1, false},
        {OsFeatureRecord::kStateUnavailable, 0, 1, -2, false},
        {OsFeatureRecord::kStateAvailable, 0, 1, 0, true},
        {OsFeatureRecord::kStateAvailable, 1, 0, 1, true},
        {OsFeatureRecord::kStateAvailable, 1, 1, 1, false},
    };
    for (const change_case& c : cases) {
        OsFeatureRecord record;
        record.states[3] = c.state;
        record.values[3] = c.value;
        // Starts as true so that the cases expecting false prove that ChangeFeature resets it.
        bool changed = true;
        EXPECT_EQ(record.ChangeFeature(3, c.newValue, changed), c.answer) << c.state;
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(record.values[3], c.changed ? c.newValue : c.value);
    }
    OsFeatureRecord invalid;
    // The first number past the three known states.
    invalid.states[0] = 3;
    bool changed = false;
    try {
        invalid.ChangeFeature(0, 1, changed);
        ADD_FAILURE() << "an invalid state was taken";
    } catch (const Scripting::InvalidArgError& e) {
        EXPECT_STREQ(e.what(), "Invalid OS status");
        // The record does not know which script argument was at fault, so the name is empty; it
        // shows as "()" in the texts of the handler tests below.
        EXPECT_EQ(e.argument_name(), "");
    }
}

// A thread that keeps an OS-feature record of its own, as the models of OS-aware threads do;
// the others share the thread layer's default, which nothing changes.
class recording_thread : public xq_test::model_thread {
public:
    recording_thread(const CommsPtr& comms, const STPID& id, const ProcessorEntry& processor)
        : model_thread(comms, id, processor) {
        // Done in the constructor, so the thread has its own record before a test stores into it.
        MakeOwnOverlayHandling();
    }
};

class OsFeatureOperationsTest : public ::testing::Test {
protected:
    OsFeatureOperationsTest() {
        facade.registry().SetLockDirectory(scratch.path());
        // The first element of the answer names the new target. The handler's operations take that
        // text, while the facade calls below need the thread id resolved from it.
        target =
            handler.AddTarget(Scripting::Any(std::string("demo mips"))).get_element(0).to_string();
        thread = handler.ResolveTarget(target, false);
    }

    // Reads through the facade rather than the handler, so a test sees what was stored and not
    // just what an operation answered.
    OsFeatureRecord Record() {
        return OsFeatureRecord::FromHandling(facade.threadView.GetOverlayHandlingMode(thread));
    }
    void Store(const OsFeatureRecord& record) {
        // Replaces all twelve words at once; a test that wants to keep the other slots must start
        // from Record().
        facade.threadView.SetOverlayHandlingMode(thread, record.ToHandling());
    }
    // The class, text and argument name of what the action raises.
    static std::string Raised(const std::function<void()>& action) {
        // Catching the base class covers InvalidArgError as well, and the script class name in the
        // text tells the two apart.
        try {
            action();
        } catch (const Scripting::Error& e) {
            return e.ScriptClassName() + ": " + e.message() + " (" + e.argument_name() + ")";
        }
        return "nothing raised";
    }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor, CGenericTarget*,
           zel::logger&, CGenericThread*) {
            return std::unique_ptr<CGenericThread>(new recording_thread(comms, id, processor));
        }};
    CVORN facade;
    Scripting::Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
    std::string target;
    STPID thread;
};

TEST_F(OsFeatureOperationsTest, FeaturesChangeOnlyInAvailableSlots) {
    // Types 2 and 5 are available, holding 0 and 1, and type 3 is unavailable. Type 4 is not set,
    // so its zero state means unknown.
    OsFeatureRecord record;
    record.states[OsFeatureRecord::SlotOf(2)] = OsFeatureRecord::kStateAvailable;
    record.states[OsFeatureRecord::SlotOf(3)] = OsFeatureRecord::kStateUnavailable;
    record.states[OsFeatureRecord::SlotOf(5)] = OsFeatureRecord::kStateAvailable;
    record.values[OsFeatureRecord::SlotOf(5)] = 1;
    Store(record);
    using Scripting::Any;
    // The answer is the value held before the change, so the first setting to 1 answers 0 and
    // repeating it answers 1.
    const Any single = handler.SetOSFeature(target, Any(2), 0, 1);
    EXPECT_EQ(single.type(), Scripting::any_int32);
    EXPECT_EQ(single.ToInteger(), 0);
    EXPECT_EQ(Record().values[OsFeatureRecord::SlotOf(2)], 1);
    // The value it already has: answered, and the record stays as it is.
    EXPECT_EQ(handler.SetOSFeature(target, Any(2), 0, 1).ToInteger(), 1);
    // One answer for each type, in list order: type 2 held 1, type 3 is unavailable (-2), type 4
    // is unknown (-1) and type 5 held 1. A refused slot does not stop the types after it.
    const Any listed =
        handler.SetOSFeature(target, Any(std::vector<Any>{Any(2), Any(3), Any(4), Any(5)}), 0, 0);
    EXPECT_EQ(listed.type(), Scripting::any_list_any);
    EXPECT_EQ(listed.ToInt32Vector(), (std::vector<std::int32_t>{1, -2, -1, 1}));
    EXPECT_EQ(Record().values[OsFeatureRecord::SlotOf(2)], 0);
    EXPECT_EQ(Record().values[OsFeatureRecord::SlotOf(5)], 0);
    // A one-element list answers a one-element list.
    EXPECT_EQ(handler.SetOSFeature(target, Any(std::vector<Any>{Any(2)}), 0, 1).ToInt32Vector(),
              (std::vector<std::int32_t>{0}));
    // The types before a bad one have been changed when it is refused.
    EXPECT_EQ(Raised([&] {
                  handler.SetOSFeature(target, Any(std::vector<Any>{Any(2), Any(11)}), 0, 0);
              }),
              "InvalidArgError: Invalid OS type (OSType)");
    // The call before had set this value to 1, so 0 shows that type 2 was written before type 11
    // was refused.
    EXPECT_EQ(Record().values[OsFeatureRecord::SlotOf(2)], 0);
    // Starts from the stored record so that type 2 stays available; the last two refusals then
    // come from their arguments and not from the slot's state.
    record = Record();
    record.states[OsFeatureRecord::SlotOf(4)] = 7;
    Store(record);
    EXPECT_EQ(Raised([&] { handler.SetOSFeature(target, Any(4), 0, 1); }),
              "InvalidArgError: Invalid OS status ()");
    EXPECT_EQ(Raised([&] { handler.SetOSFeature(target, Any(2), 1, 1); }),
              "InvalidArgError: Invalid OSFeature (OSFeature)");
    EXPECT_EQ(Raised([&] { handler.SetOSFeature(target, Any(2), 0, -1); }),
              "InvalidArgError: Invalid NewValue (NewValue)");
}

TEST_F(OsFeatureOperationsTest, OverlayHandlingModesFollowTheOsStatus) {
    struct mode_case {
        std::int32_t status;
        std::int32_t answer;
        std::int32_t modeAfter;
    };
    // The status plays the part that a slot's state plays for features: 0 answers -1 and 1 answers
    // -2, both leaving mode 1 in place, while 2 answers the old mode 1 and stores 2.
    for (const mode_case& c : {mode_case{0, -1, 1}, mode_case{1, -2, 1}, mode_case{2, 1, 2}}) {
        OsFeatureRecord record;
        record.status = c.status;
        record.mode = 1;
        Store(record);
        EXPECT_EQ(handler.SetOverlayHandlingMode(target, 2), c.answer) << c.status;
        EXPECT_EQ(handler.GetOverlayHandlingMode(target), c.modeAfter) << c.status;
    }
    OsFeatureRecord record;
    // A status past the known three raises the same text as an invalid slot state, even though the
    // requested mode 0 is valid.
    record.status = 3;
    Store(record);
    EXPECT_EQ(Raised([&] { handler.SetOverlayHandlingMode(target, 0); }),
              "InvalidArgError: Invalid OS status ()");
    // The mode is refused before the target is read.
    EXPECT_EQ(Raised([&] { handler.SetOverlayHandlingMode("nonsense", 3); }),
              "InvalidArgError: OverlayMode must be 0, 1 or 2 (OverlayMode)");
}

TEST_F(OsFeatureOperationsTest, OsDebuggingWithoutAStub) {
    EXPECT_EQ(Raised([&] { handler.EnableOSDebug(target); }),
              "Error: Unable to connect to debug stub, please check connection or debug stub "
              "version ()");
    // Passing false raises nothing on the same target, so the stub is only demanded by the default
    // call above.
    EXPECT_EQ(Raised([&] { handler.EnableOSDebug(target, false); }), "nothing raised");
}

} // namespace
