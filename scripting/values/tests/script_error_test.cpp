#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>

namespace {

using namespace Scripting;

struct ClassCase {
    std::function<std::shared_ptr<Error>()> make;
    const char* name;
    // Which intermediate bases the class has.
    bool invalid_arg;
    bool target;
    bool load_program;
};

template <class E>
std::function<std::shared_ptr<Error>()> maker() {
    return [] { return std::make_shared<E>("message", "arg"); };
}

TEST(ScriptErrorTest, EveryClassNamesItselfAndKeepsItsClassThroughCloneAndRethrow) {
    const ClassCase cases[] = {
        {maker<Error>(), "Error", false, false, false},
        {[] { return std::make_shared<NoScriptSupport>("arg"); }, "NoScriptSupport", false, false,
         false},
        {maker<BreakpointError>(), "BreakpointError", false, false, false},
        {maker<ExecutionStateError>(), "ExecutionStateError", false, false, false},
        {maker<InvalidArgError>(), "InvalidArgError", true, false, false},
        {maker<ArgumentNotSuppliedError>(), "ArgumentNotSuppliedError", true, false, false},
        {maker<CallBackError>(), "CallBackError", true, false, false},
        {maker<ExpressionEvaluationError>(), "ExpressionEvaluationError", true, false, false},
        {maker<InvalidConversion>(), "InvalidConversion", true, false, false},
        {maker<NotAnELF>(), "NotAnELF", false, false, false},
        {maker<OperationCancelled>(), "OperationCancelled", false, false, false},
        {maker<ProfilerError>(), "ProfilerError", false, false, false},
        {maker<ProgramFileError>(), "ProgramFileError", false, false, false},
        {maker<TargetError>(), "TargetError", false, true, false},
        {maker<AssertionFailed>(), "AssertionFailed", false, true, false},
        {maker<CoreDisabled>(), "CoreDisabled", false, true, false},
        {maker<CoreOffline>(), "CoreOffline", false, true, false},
        {maker<FailedToConnectToProbe>(), "FailedToConnectToProbe", false, true, false},
        {maker<LoadProgramFileError>(), "LoadProgramFileError", false, true, true},
        {maker<LoadProgramFileNonFatalError>(), "LoadProgramFileNonFatalError", false, true, true},
        {maker<ResetOccurred>(), "ResetOccurred", false, true, false},
        {maker<TargetAlreadyConnected>(), "TargetAlreadyConnected", false, true, false},
        {maker<TargetDisconnected>(), "TargetDisconnected", false, true, false},
        {maker<TargetInvalid>(), "TargetInvalid", false, true, false},
        {maker<TargetNotFound>(), "TargetNotFound", false, true, false},
        {maker<UnrecoverableMemoryFault>(), "UnrecoverableMemoryFault", false, true, false},
        {[] { return std::make_shared<ThreadInvalidError>(); }, "ThreadInvalidError", false, false,
         false},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Error> original = c.make();
        EXPECT_EQ(original->ScriptClassName(), c.name);
        const std::shared_ptr<Error> clone = original->Clone();
        const Error& original_ref = *original;
        const Error& clone_ref = *clone;
        EXPECT_NE(clone.get(), original.get());
        EXPECT_EQ(typeid(clone_ref), typeid(original_ref));
        EXPECT_EQ(clone->ScriptClassName(), c.name);
        EXPECT_STREQ(clone->what(), original->what());
        EXPECT_EQ(dynamic_cast<InvalidArgError*>(clone.get()) != nullptr, c.invalid_arg);
        EXPECT_EQ(dynamic_cast<TargetError*>(clone.get()) != nullptr, c.target);
        EXPECT_EQ(dynamic_cast<LoadProgramFileError*>(clone.get()) != nullptr, c.load_program);
        try {
            clone->Rethrow();
        } catch (const Error& raised) {
            EXPECT_EQ(typeid(raised), typeid(original_ref));
            EXPECT_EQ(raised.ScriptClassName(), c.name);
            EXPECT_EQ(raised.message(), original->message());
            EXPECT_EQ(raised.argument_name(), original->argument_name());
        }
    }
}

TEST(ScriptErrorTest, TextCarriesTheParameterNameWhenThereIsOne) {
    const std::pair<InvalidArgError, const char*> cases[] = {
        {InvalidArgError("Unexpected list", "size"), "Unexpected list in parameter 'size'"},
        {InvalidArgError("Unexpected list", ""), "Unexpected list"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.first.what(), c.second);
    }
    InvalidArgError renamed("Bad", "a");
    renamed.set_argument_name("b");
    EXPECT_STREQ(renamed.what(), "Bad in parameter 'b'");
    EXPECT_STREQ(TargetError("only a message").what(), "only a message");
    EXPECT_STREQ(NoScriptSupport().what(),
                 "NoScriptSupport : Cannot access foreign object without script support module");
    EXPECT_STREQ(NoScriptSupport("obj").what(),
                 "NoScriptSupport : Cannot access foreign object without script support module in "
                 "parameter 'obj'");
    EXPECT_STREQ(ThreadInvalidError().what(),
                 "XQscript or XQtinyscript was called from the wrong system thread.\n\n    This "
                 "exception will only be called when thread checking has been enabled.");
    EXPECT_THROW(ThrowError("e"), Error);
    try {
        ThrowInvalidArg("m", "n");
    } catch (const InvalidArgError& e) {
        EXPECT_STREQ(e.what(), "m in parameter 'n'");
    }
}

TEST(ScriptErrorTest, ProbeConnectionFailureCopiesItsFiles) {
    const FailedToConnectToProbe original("no probe", "", {{"log.txt", "line"}}, "detail");
    const std::shared_ptr<Error> clone = original.Clone();
    const auto& copy = dynamic_cast<const FailedToConnectToProbe&>(*clone);
    EXPECT_EQ(copy.files(), original.files());
    EXPECT_EQ(copy.detail(), "detail");
    try {
        clone->Rethrow();
    } catch (const FailedToConnectToProbe& raised) {
        EXPECT_EQ(raised.files().at("log.txt"), "line");
    }
}

TEST(ScriptErrorTest, DeferredErrorKeepsTheFirstErrorOfAnotherThreadAndRaisesItOnce) {
    DeferredError place;
    EXPECT_FALSE(place.HasDeferredException());
    place.ThrowDeferredException(); // nothing parked: returns
    std::thread worker([&] {
        try {
            throw LoadProgramFileNonFatalError("partly loaded");
        } catch (const Error& e) {
            place.DeferException(e);
        }
        place.DeferException(CallBackError("second", ""));
    });
    worker.join();
    ASSERT_TRUE(place.HasDeferredException());
    try {
        place.ThrowDeferredException();
        ADD_FAILURE() << "nothing raised";
    } catch (const TargetError& e) {
        EXPECT_EQ(e.ScriptClassName(), "LoadProgramFileNonFatalError");
        EXPECT_STREQ(e.what(), "partly loaded");
    }
    EXPECT_FALSE(place.HasDeferredException());
    place.DeferException(Error("x"));
    place.Clear();
    EXPECT_FALSE(place.HasDeferredException());
}

} // namespace
