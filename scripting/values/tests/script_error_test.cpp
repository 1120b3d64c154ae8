/*
 * Checks the script exception classes and the holder that carries an error from one thread to
 * another. An error has to keep its concrete class and its text through Clone and Rethrow, because
 * code holds it as a plain Error while catch blocks choose by class. DeferredError depends on
 * this: DeferException parks a copy, and ThrowDeferredException raises it on the calling thread
 * and leaves the place empty. Small templates make a factory, a thrower or a catcher for a given
 * class, so that the tests run as tables.
 */
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>

namespace {

using namespace Scripting;

// One row of the class table: how to make the error, the name it must report and the bases that a
// dynamic_cast must reach.
struct ClassCase {
    std::function<boost::shared_ptr<Error>()> make;
    const char* name;
    // Which intermediate bases the class has.
    bool invalid_arg;
    // Also true for the classes that set load_program, since those are target errors too.
    bool target;
    // True for LoadProgramFileError itself and for the class derived from it.
    bool load_program;
};

// Fits the classes built from a message and an argument name. NoScriptSupport takes only the
// argument and ThreadInvalidError nothing, so their rows write their own lambda.
template <class E>
std::function<boost::shared_ptr<Error>()> maker() {
    return [] { return boost::make_shared<E>("message", "arg"); };
}

// A class that fails to override the naming, cloning or raising of its base would act as that base
// here: a handler for the class would miss it, or the script would see the wrong name.
TEST(ScriptErrorTest, EveryClassNamesItselfAndKeepsItsClassThroughCloneAndRethrow) {
    const ClassCase cases[] = {
        {maker<Error>(), "Error", false, false, false},
        {[] { return boost::make_shared<NoScriptSupport>("arg"); }, "NoScriptSupport", false, false,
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
        {[] { return boost::make_shared<ThreadInvalidError>(); }, "ThreadInvalidError", false,
         false, false},
    };
    for (const ClassCase& c : cases) {
        // Adds the class name to any failure in this round of the loop.
        SCOPED_TRACE(c.name);
        const boost::shared_ptr<Error> original = c.make();
        EXPECT_EQ(original->ScriptClassName(), c.name);
        const boost::shared_ptr<Error> clone = original->Clone();
        // typeid gives the dynamic class when it is applied to a reference to a polymorphic
        // object; applied to the pointers it would only give the pointer type.
        const Error& original_ref = *original;
        const Error& clone_ref = *clone;
        EXPECT_NE(clone.get(), original.get());
        // Asks for exactly the same class. The casts below would also accept a derived one.
        EXPECT_EQ(typeid(clone_ref), typeid(original_ref));
        EXPECT_EQ(clone->ScriptClassName(), c.name);
        EXPECT_STREQ(clone->what(), original->what());
        EXPECT_EQ(dynamic_cast<InvalidArgError*>(clone.get()) != nullptr, c.invalid_arg);
        EXPECT_EQ(dynamic_cast<TargetError*>(clone.get()) != nullptr, c.target);
        EXPECT_EQ(dynamic_cast<LoadProgramFileError*>(clone.get()) != nullptr, c.load_program);
        try {
            // Called through a pointer to the base. A throw from the base's own code would cut the
            // object down to Error, which the typeid check in the handler would show.
            clone->Rethrow();
        } catch (const Error& raised) {
            EXPECT_EQ(typeid(raised), typeid(original_ref));
            EXPECT_EQ(raised.ScriptClassName(), c.name);
            EXPECT_EQ(raised.message(), original->message());
            EXPECT_EQ(raised.argument_name(), original->argument_name());
        }
    }
}

// The text is the message plus " in parameter '...'" when there is a name. With an empty name the
// message stands alone, without the suffix or empty quotes.
TEST(ScriptErrorTest, TextCarriesTheParameterNameWhenThereIsOne) {
    const std::pair<InvalidArgError, const char*> cases[] = {
        {InvalidArgError("Unexpected list", "size"), "Unexpected list in parameter 'size'"},
        {InvalidArgError("Unexpected list", ""), "Unexpected list"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.first.what(), c.second);
    }
    InvalidArgError renamed("Bad", "a");
    // The text must follow the new name: a text built once in the constructor and never renewed
    // would still say 'a'.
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
        // The message comes first and the parameter name second; swapped, the text would read "n
        // in parameter 'm'".
        ThrowInvalidArg("m", "n");
    } catch (const InvalidArgError& e) {
        EXPECT_STREQ(e.what(), "m in parameter 'n'");
    }
}

// This class carries more than a message and an argument name: a map of files and a detail text.
// Both have to be carried along by the clone, and the files are checked once more after raising.
TEST(ScriptErrorTest, ProbeConnectionFailureCopiesItsFiles) {
    const FailedToConnectToProbe original("no probe", "", {{"log.txt", "line"}}, "detail");
    const boost::shared_ptr<Error> clone = original.Clone();
    // A cast to a reference throws std::bad_cast if the clone has another class, so the test fails
    // here and does not read foreign fields.
    const auto& copy = dynamic_cast<const FailedToConnectToProbe&>(*clone);
    EXPECT_EQ(copy.files(), original.files());
    EXPECT_EQ(copy.detail(), "detail");
    try {
        clone->Rethrow();
    } catch (const FailedToConnectToProbe& raised) {
        EXPECT_EQ(raised.files().at("log.txt"), "line");
    }
}

// What a handler saw of an error it caught.
struct ErrorSeenByHandler {
    // The handler's findings are copied into strings, because the caught object may end with its
    // catch block.
    std::string name;
    std::string text;
    std::string argument;
};

// The throw happens when the function is called, not when the table is built. Each error carries
// message "m" and argument "a", which gives the text "m in parameter 'a'".
template <class E>
std::function<void()> raising() {
    return [] { throw E("m", "a"); };
}

// Raises what the place holds and catches it as Base only.
template <class Base>
std::function<ErrorSeenByHandler(DeferredError&)> caught_under() {
    // The place is passed in at the call, so one catcher can be stored in the table before any
    // place exists.
    return [](DeferredError& place) {
        try {
            place.ThrowDeferredException();
        } catch (const Base& e) {
            return ErrorSeenByHandler{e.ScriptClassName(), e.what(), e.argument_name()};
        }
        // Reached only if the place held nothing. An error that is not a Base leaves the lambda
        // and fails the test.
        return ErrorSeenByHandler{"nothing raised", "", ""};
    };
}

// The classes whose copies the handler operations make, each cloned on the thread that caught it
// and raised again on another, where a handler of its base catches it.
TEST(ScriptErrorTest, CopiesMadeOnAWorkerAreRaisedOnTheCallerUnderTheirBase) {
    struct Case {
        std::function<void()> raise;
        const char* name;
        // Catches by the base named in the row, not by the concrete class.
        std::function<ErrorSeenByHandler(DeferredError&)> catch_as_base;
    };
    const Case cases[] = {
        {raising<BreakpointError>(), "BreakpointError", caught_under<Error>()},
        {raising<ExecutionStateError>(), "ExecutionStateError", caught_under<Error>()},
        {raising<ProfilerError>(), "ProfilerError", caught_under<Error>()},
        {raising<AssertionFailed>(), "AssertionFailed", caught_under<TargetError>()},
        {raising<CoreDisabled>(), "CoreDisabled", caught_under<TargetError>()},
        {raising<CoreOffline>(), "CoreOffline", caught_under<TargetError>()},
        {raising<ExpressionEvaluationError>(), "ExpressionEvaluationError",
         caught_under<InvalidArgError>()},
        {raising<ResetOccurred>(), "ResetOccurred", caught_under<TargetError>()},
        {raising<TargetAlreadyConnected>(), "TargetAlreadyConnected", caught_under<TargetError>()},
        {raising<TargetDisconnected>(), "TargetDisconnected", caught_under<TargetError>()},
        {raising<TargetInvalid>(), "TargetInvalid", caught_under<TargetError>()},
        {raising<UnrecoverableMemoryFault>(), "UnrecoverableMemoryFault",
         caught_under<TargetError>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new place for each row, since a place keeps the first error it is given.
        DeferredError place;
        // The error must be caught inside the worker: an exception that leaves a thread's function
        // ends the whole program.
        std::thread worker([&] {
            try {
                c.raise();
            } catch (const Error& e) {
                place.DeferException(e);
            }
        });
        // Joining first makes the worker's writes visible here. The worker's own exception object
        // is gone by then, so the place must hold a copy.
        worker.join();
        const ErrorSeenByHandler seen = c.catch_as_base(place);
        // The concrete name survives the catch by base: CoreOffline caught as TargetError still
        // reports "CoreOffline".
        EXPECT_EQ(seen.name, c.name);
        EXPECT_EQ(seen.text, "m in parameter 'a'");
        EXPECT_EQ(seen.argument, "a");
        // Raising the error also took it out of the place.
        EXPECT_FALSE(place.HasDeferredException());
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
        // The place is already taken, so this second error is dropped. If it replaced the first,
        // the TargetError handler below would not catch it.
        place.DeferException(CallBackError("second", ""));
    });
    worker.join();
    ASSERT_TRUE(place.HasDeferredException());
    try {
        place.ThrowDeferredException();
        // Records a failure when the call returns without raising; otherwise the checks in the
        // handler would be skipped unnoticed.
        ADD_FAILURE() << "nothing raised";
    } catch (const TargetError& e) {
        EXPECT_EQ(e.ScriptClassName(), "LoadProgramFileNonFatalError");
        EXPECT_STREQ(e.what(), "partly loaded");
    }
    EXPECT_FALSE(place.HasDeferredException());
    place.DeferException(Error("x"));
    // Drops the parked error without raising it.
    place.Clear();
    EXPECT_FALSE(place.HasDeferredException());
}

} // namespace
