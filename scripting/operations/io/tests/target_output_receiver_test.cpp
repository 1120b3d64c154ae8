// The registrations of writers and readers over a facade with one demonstration target: the text
// the registry's notifier hands on reaches the object registered for exactly that target and
// kind, input requests are answered by the target's reader, a failing writer raises once on the
// next call, and the receiver withdraws from the registry when the handler goes.

#include "scripting/operations/io/target_output_receiver.h"

#include "debug/facade/vorn.h"
#include "scripting/handler/target_output.h"
#include "scripting/operations/io/output_kinds.h"
#include "scripting/operations/tests/support/demo_handler_session.h"
#include "scripting/values/any.h"
#include "scripting/values/lang_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using operations_test::DemoHandlerSession;
using namespace Scripting;

// A script object of a small model language: write records its text (or fails), read answers
// the size in "x".
struct model_object {
    // The flags select which methods the object claims to have and whether calling them throws, so
    // one type can play a writer, a reader or a broken object.
    bool writes = true;
    bool reads = false;
    bool fails = false;
    std::vector<std::string> written;
};

// The least a script language must provide for callbacks here: method lookup and method calls
// work, while plain calls and attributes throw, so an unexpected use shows up as an error.
class model_language : public CheckedLangSupport<kind_id(kind_object), no_kind, no_kind, no_kind,
                                                 no_kind, no_kind, no_kind, no_kind> {
public:
    // Refers to the very object the test holds, which is how a test can read written or set fails
    // after registration.
    static model_object& of(const Any& value) { return value.payload_as<model_object>(); }

    // Answers from the object's flags. With writes set to false, registering the object as a
    // writer is refused with InvalidArgError.
    bool has_method(const Any& value, const std::string& name, const std::string&) const override {
        return (name == "write" && of(value).writes) || (name == "read" && of(value).reads);
    }
    Any call(const Any& value, const Any&) const override {
        throw Error("not callable", value.name());
    }
    Any call_method(const Any& value, const std::string& method,
                    const Any& arguments) const override {
        model_object& object = of(value);
        // Checked before the method name, so a failing object fails for reads as well as writes,
        // and a failed write records nothing.
        if (object.fails) {
            throw Error("the object failed");
        }
        if (method == "write") {
            object.written.push_back(Any::ToString(arguments));
            return Any();
        }
        // Any method other than write is taken as a read of the given size: 3 answers "xxx".
        return Any(std::string(static_cast<std::size_t>(arguments.ToInteger()), 'x'));
    }
    Any get_attribute(const Any& value, const std::string&) const override {
        throw Error("no attributes", value.name());
    }
    void set_attribute(const Any& value, const std::string&, const Any&) const override {
        throw Error("no attributes", value.name());
    }
};

// Script values made by Object keep the address of this instance, so it lives at namespace scope
// and outlasts the tests' values.
const model_language model;

// Wraps the model object as a script value of object kind. The pointer is shared, so the test and
// the registered callback work on one model_object.
Any Object(const std::shared_ptr<model_object>& object) {
    return Any(&model,
               type_in_language(std::uint32_t{kind_object} << type_bits::kind_shift, language_ruby),
               object, "callback");
}

// Drives the handler's registration methods from one side and the facade's notifier from the
// other, with the model objects in between as the script's callbacks.
class OutputRegistrationTest : public ::testing::Test {
protected:
    // Takes the setter as a member pointer so that one helper serves every kind. The returned
    // object lets the test see what arrived.
    std::shared_ptr<model_object> Registered(void (Handler::*set)(const Any&)) {
        auto object = std::make_shared<model_object>();
        (session->handler.*set)(Object(object));
        return object;
    }
    // Enters at the notifier, so the text takes the whole path through the receiver and the
    // handler to the writer.
    void Output(const STPID& thread, std::uint32_t kind, const std::string& text) {
        session->facade.notifier().Output(thread, kind, text);
    }

    // Declared first because the two identifiers below are built from it.
    std::optional<DemoHandlerSession> session{std::in_place};
    STPID thread = session->Thread();
    // An identifier of another target, for which nothing is registered.
    STPID elsewhere = STPID::ForThread(STPIDCore(session->probe, 0, 1), 0);
};

// Each kind goes through the same three steps: a first writer, its replacement, and removal by a
// false value.
TEST_F(OutputRegistrationTest, TextReachesTheWriterOfItsTargetAndKind) {
    struct kind_case {
        const char* name;
        void (Handler::*set)(const Any&);
        std::uint32_t kind;
    };
    // The type of the set member selects the overload that takes a value. The kinds are single
    // bits, so shifting one left by one in the loop gives a different kind: standard output, 2,
    // becomes standard error, 4.
    const kind_case cases[] = {
        {"standard output", &Handler::SetStandardOutput, output_kind::standard_output},
        {"standard error", &Handler::SetStandardError, output_kind::standard_error},
        {"thread exit", &Handler::SetThreadExitHandler, output_kind::thread_exit},
        {"shared libraries", &Handler::SetSharedLibLogger, output_kind::shared_libraries},
        {"LogF", &Handler::SetLogF, output_kind::logf},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = Registered(c.set);
        Output(thread, c.kind, "one");
        // Another kind, another target: not this writer's.
        Output(thread, c.kind << 1, "other kind");
        // Same kind but another core, which shows that the target is part of the match.
        Output(elsewhere, c.kind, "other target");
        EXPECT_EQ(first->written, std::vector<std::string>{"one"});

        // A later object replaces the first.
        const auto second = Registered(c.set);
        Output(thread, c.kind, "two");
        // Still just "one": the replaced writer hears nothing more.
        EXPECT_EQ(first->written, std::vector<std::string>{"one"});
        EXPECT_EQ(second->written, std::vector<std::string>{"two"});

        // A false value drops the writer.
        (session->handler.*c.set)(Any(false));
        Output(thread, c.kind, "three");
        // The text "three" went nowhere, neither to the dropped writer nor back to an earlier one.
        EXPECT_EQ(second->written, std::vector<std::string>{"two"});
    }
}

// A channel's callback is a writer of the channel's kind, registered as the other writers are:
// channel 1 shares its kind with LogF, and an empty value switches the channel's writer off.
TEST_F(OutputRegistrationTest, ChannelCallbacksAreWritersOfTheChannelsKind) {
    // Channel 2 has the kind 0x10000 shifted left once, 0x20000, and channel 3 has 0x40000. The
    // writer must hear the former and not the latter.
    auto channelTwo = std::make_shared<model_object>();
    session->handler.ChannelSetCallback(2, Object(channelTwo));
    Output(thread, 0x20000, "two");
    Output(thread, 0x40000, "three");
    Output(elsewhere, 0x20000, "other target");
    EXPECT_EQ(channelTwo->written, std::vector<std::string>{"two"});

    // LogF and channel 1 are one registration under kind 0x10000. The channel callback set
    // afterwards therefore replaces this writer, which ends up with no text at all.
    const auto logf = Registered(&Handler::SetLogF);
    auto channelOne = std::make_shared<model_object>();
    session->handler.ChannelSetCallback(1, Object(channelOne));
    Output(thread, output_kind::logf, "one");
    EXPECT_EQ(channelOne->written, std::vector<std::string>{"one"});
    EXPECT_TRUE(logf->written.empty());

    // An empty value and a false one both switch a writer off, so each is tried on one of the
    // channels.
    session->handler.ChannelSetCallback(2, Any());
    session->handler.ChannelSetCallback(1, Any(false));
    Output(thread, 0x20000, "dropped");
    Output(thread, output_kind::logf, "dropped");
    EXPECT_EQ(channelTwo->written, std::vector<std::string>{"two"});
    EXPECT_EQ(channelOne->written, std::vector<std::string>{"one"});

    // An object that cannot write is refused and leaves the channel as it was.
    session->handler.ChannelSetCallback(2, Object(channelTwo));
    auto reader = std::make_shared<model_object>();
    reader->writes = false;
    // The writer is made before any registration is touched, so the throw leaves channelTwo in
    // place and "kept" reaches it.
    EXPECT_THROW(session->handler.ChannelSetCallback(2, Object(reader)), InvalidArgError);
    Output(thread, 0x20000, "kept");
    EXPECT_EQ(channelTwo->written, (std::vector<std::string>{"two", "kept"}));
}

// The same rule for standard output. The refused object can read, which shows that having some
// method is not enough and write itself is required.
TEST_F(OutputRegistrationTest, AnObjectThatCannotWriteRegistersNothing) {
    const auto writer = Registered(&Handler::SetStandardOutput);
    auto reader = std::make_shared<model_object>();
    reader->writes = false;
    reader->reads = true;
    EXPECT_THROW(session->handler.SetStandardOutput(Object(reader)), InvalidArgError);
    Output(thread, output_kind::standard_output, "kept");
    EXPECT_EQ(writer->written, std::vector<std::string>{"kept"});
}

// The script's error does not come out of the notifier's Output, which the target's text drives;
// it is kept until the script next calls the handler. Reporting it clears it, so the second
// GetCurrentTarget succeeds.
TEST_F(OutputRegistrationTest, AFailingWriterRaisesOnceOnTheNextCall) {
    const auto writer = Registered(&Handler::SetStandardOutput);
    writer->fails = true;
    Output(thread, output_kind::standard_output, "lost");
    EXPECT_THROW(session->handler.GetCurrentTarget(), Error);
    EXPECT_EQ(session->handler.GetCurrentTarget(), thread.ToString());
}

// ReadInput returns 0 while nobody supplies input and 1 once the receiver does, whether or not the
// particular target has a reader.
TEST_F(OutputRegistrationTest, InputRequestsAreAnsweredByTheTargetsReader) {
    std::string text = "stale";
    // Before a reader was registered nobody supplies input.
    EXPECT_EQ(session->facade.notifier().ReadInput(thread, 3, text), 0u);

    auto reader = std::make_shared<model_object>();
    reader->writes = false;
    reader->reads = true;
    session->handler.SetStandardInput(Object(reader));
    // The requested size, 3, reaches the reader and comes back as three characters.
    EXPECT_EQ(session->facade.notifier().ReadInput(thread, 3, text), 1u);
    EXPECT_EQ(text, "xxx");
    // Another target has no reader: empty input.
    EXPECT_EQ(session->facade.notifier().ReadInput(elsewhere, 3, text), 1u);
    EXPECT_EQ(text, "");

    // Removing the reader leaves the receiver in place as supplier, so the request is still
    // answered with 1, but the text is now empty.
    session->handler.SetStandardInput();
    EXPECT_EQ(session->facade.notifier().ReadInput(thread, 3, text), 1u);
    EXPECT_EQ(text, "");
}

// Uses the receiver directly with a recording Logger and reader, without the handler's writers, so
// its own bookkeeping can be observed.
TEST(target_output_receiver, ChannelSubscriptionsAndWithdrawal) {
    // One object plays both faces, as the handler does. It is declared before the session and the
    // receiver and so outlives both, as the receiver's references require.
    struct recording : Logger, StandardInputReader {
        void Log(const STPID&, std::uint32_t kind, const std::string& text) override {
            heard.push_back(std::to_string(kind) + " " + text);
        }
        std::string ReadStandardInput(const STPID&, std::int32_t count) override {
            return std::string(static_cast<std::size_t>(count), 'y');
        }
        std::vector<std::string> heard;
    } handler;
    DemoHandlerSession session;
    const STPID thread = session.Thread();
    std::string text;
    {
        // Lives in an inner scope so that it is destroyed while the facade is still there to be
        // asked afterwards.
        TargetOutputReceiver receiver(session.facade, handler, handler);
        receiver.Subscribe(thread, 3);
        // Repeating a subscription or its removal must do nothing, and one Unsubscribe is enough
        // to undo both calls.
        receiver.Subscribe(thread, 3);
        EXPECT_TRUE(receiver.IsSubscribed(thread, 3));
        EXPECT_FALSE(receiver.IsSubscribed(thread, 4));
        receiver.Unsubscribe(thread, 3);
        receiver.Unsubscribe(thread, 3);
        EXPECT_FALSE(receiver.IsSubscribed(thread, 3));
        // Deliberately left subscribed, so the destructor has a channel listener to withdraw as
        // well as the two notifier places.
        receiver.Subscribe(thread, 5);

        receiver.ReceiveOutput();
        receiver.SupplyInput();
        // Sent through the notifier's sink, not the channel listener. The kind is 0x10000 shifted
        // left by 4, which is 1048576, the number in the recorded line.
        session.facade.notifier().Output(thread, output_kind::OfChannel(5), "data");
        EXPECT_EQ(session.facade.notifier().ReadInput(thread, 2, text), 1u);
        EXPECT_EQ(text, "yy");
    }
    // Gone: the notifier drops output and has no supplier.
    session.facade.notifier().Output(thread, output_kind::standard_output, "late");
    // Back to 0, the answer given when there is no supplier.
    EXPECT_EQ(session.facade.notifier().ReadInput(thread, 2, text), 0u);
    // A single entry shows both that "data" was delivered once and that "late" was dropped.
    EXPECT_EQ(handler.heard, std::vector<std::string>{"1048576 data"});
}

TEST(output_kinds, ChannelsOfKinds) {
    struct channel_case {
        std::uint32_t kind;
        std::uint32_t channel;
    };
    // Covers kinds below channel 1, which give 0, both ends of the range, and mixed bits. In
    // 0x30000 the bits of channels 1 and 2 are set and the lower one wins; in 0x10002 the standard
    // output bit is ignored.
    for (const channel_case& c :
         {channel_case{output_kind::standard_output, 0},
          channel_case{output_kind::shared_libraries, 0}, channel_case{output_kind::logf, 1},
          channel_case{0x20000, 2}, channel_case{0x80000000u, 16}, channel_case{0x30000, 1},
          channel_case{0x10002, 1}}) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(output_kind::ChannelOf(c.kind), c.channel);
    }
    // The highest channel is 0x10000 shifted left by 15, the top bit of the 32-bit kind, so there
    // is no room for a channel 17.
    EXPECT_EQ(output_kind::OfChannel(16), 0x80000000u);
}

} // namespace
