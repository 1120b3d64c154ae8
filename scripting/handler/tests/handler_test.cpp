// The handler's call frame: pending target work before a parked callback failure, the first
// failure kept, per-target output and input callbacks, and what a removed target drops.

#include "scripting/handler/handler.h"

#include "foundation/log/logger.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/target_list.h"
#include "scripting/values/callback_adaptors.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::Handler;

// An environment that records what the handler asks of it and can fail its pending work.
class RecordingEnvironment : public Scripting::Environment {
public:
    // Binds to the caller's list instead of keeping its own, so the entries can still be read
    // after the handler has destroyed this object. The list must outlive the environment, whose
    // destructor also writes to it.
    explicit RecordingEnvironment(std::vector<std::string>& calls) : calls_(calls) {}
    ~RecordingEnvironment() override { calls_.push_back("destroyed"); }

    // No registry stands behind this environment, so the tests that use it cover only what the
    // handler does by itself.
    CVORN* Registry() override { return nullptr; }
    STPID CurrentTarget() override { return STPID(); }
    void Disconnect() override { calls_.push_back("Disconnect"); }
    void GetProfiler() override { throw Scripting::Error("none"); }
    void GetInternalSimulator() override { throw Scripting::Error("none"); }
    // The parked-failure test compares the handler's version with this text, so the two must
    // change together.
    std::string GetVersion() override { return "8.6.5"; }
    std::string GetName() override { return "RE-dadozi"; }
    void RegisterThreadCallbacks(ThreadCallbacks* callbacks) override {
        // The call is recorded before the possible throw, so a registration that fails still
        // appears in the list. A null pointer gets an entry of its own and would break the
        // comparisons with the expected list.
        calls_.push_back(callbacks != nullptr ? "RegisterThreadCallbacks" : "null callbacks");
        if (failRegistration) {
            throw Scripting::Error("cannot register");
        }
    }
    void ProcessPendingTargets(zel::logger&) override {
        calls_.push_back("ProcessPendingTargets");
        if (!pendingFailure.empty()) {
            // The text is copied out first because the member is cleared before the throw.
            // Clearing makes the failure a single one: the next call gets through the pending work
            // and can reach a parked failure.
            const std::string text = pendingFailure;
            pendingFailure.clear();
            throw Scripting::TargetError(text);
        }
    }

    // The overrides from here on return empty values or do nothing, and record nothing, so a call
    // to one of them leaves no trace in the list.
    STPID GetFirstTarget() override { return STPID(); }
    STPID GetNextTarget(const STPID&) override { return STPID(); }
    void SelectTarget(const STPID&, const std::string&) override {}
    STPID GetFirstThread() override { return STPID(); }
    STPID GetNextThread(const STPID&) override { return STPID(); }
    std::vector<VrellSerialNum> GetConnectedProbes() override { return {}; }
    std::vector<STPID> AddTarget(const VrellSerialNum&, const Nail::OptionMap&,
                                 zel::logger&) override {
        return {};
    }
    std::vector<STPID> UseTarget(const VrellSerialNum&, const Nail::OptionMap&,
                                 zel::logger&) override {
        return {};
    }
    std::vector<STPID> GetAllTargets() override { return {}; }
    std::map<VrellSerialNum, ScanFailure> GetUnconnectedTargets() override { return {}; }
    bool RemoveTarget(const VrellSerialNum&) override { return false; }
    std::vector<std::string> GetDiagnosticFileList(const VrellSerialNum&) override { return {}; }
    std::string GetDiagnosticFile(const VrellSerialNum&, const std::string&) override {
        return std::string();
    }
    std::vector<STPID> GetChildThreads(const STPID&) override { return {}; }
    std::vector<STPIDCore> GetBoardSupport(const VrellSerialNum&) override { return {}; }
    std::uint32_t EnableOSDebug(const STPID&) override { return 0; }
    void DisableOSDebug(const STPID&) override {}
    std::uint32_t NumTraceEntries(const STPID&) override { return 0; }
    void SetTraceConfig(const STPID&, const std::vector<std::uint32_t>&) override {}
    std::vector<std::uint32_t> GetTraceConfig(const STPID&) override { return {}; }
    std::uint32_t GetTraceWordSize(const STPID&) override { return 0; }
    void StartTrace(const STPID&) override {}
    void StopTrace(const STPID&) override {}
    std::vector<std::uint8_t> ReadTrace(const STPID&, std::uint32_t, bool) override { return {}; }
    void InitTraceCalibration(const STPID&, std::int32_t) override {}
    void TraceCalibrate(const STPID&, std::int32_t, bool) override {}
    std::int32_t ProbeWidth(const STPID&) override { return 0; }
    std::string GetTraceConfiguration(const STPID&) override { return std::string(); }
    std::int32_t GetTraceTypes(const STPID&) override { return 0; }
    bool CreateBreakpoint(const STPID&, std::uint32_t&, const CBreakpointRequest&, bool,
                          std::string&, std::uint32_t) override {
        return false;
    }

    // Empty means that pending work succeeds; any other text is thrown once as a TargetError.
    std::string pendingFailure;
    bool failRegistration = false;

private:
    std::vector<std::string>& calls_;
};

// Member order matters here. The handler is declared last and so destroyed first, while the list
// that the environment's destructor appends to is still alive. The plain environment pointer is
// only for setting up failures and is valid as long as the handler is.
class HandlerTest : public ::testing::Test {
protected:
    HandlerTest() : environment(new RecordingEnvironment(calls)), handler(environment) {}

    // The class name and text of what the call raises; empty when it raises nothing.
    static std::string Raised(Handler& h) {
        try {
            // BeginCall runs the pending work and then raises a parked failure, so a single call
            // reports at most one of the two, and the pending one wins.
            h.BeginCall();
        } catch (const Scripting::Error& e) {
            return e.ScriptClassName() + ": " + e.what();
        }
        return std::string();
    }

    std::vector<std::string> calls;
    RecordingEnvironment* environment;
    Handler handler;
};

// A writer and a reader that keep what passes through them.
class TextWriter : public Scripting::Writer {
public:
    void write(const std::string& text) override { written += text; }
    std::string written;
};
class TextReader : public Scripting::Reader {
public:
    // The answer is as long as the requested size, so "rrr" for a request of 3 shows that the size
    // arrived unchanged.
    std::string read(std::int32_t size) override { return std::string(size, 'r'); }
};

// The identifiers differ only in n and share probe and core, so tests using Thread(0) and
// Thread(1) show that callbacks are told apart by thread, not just by probe.
STPID Thread(int n) {
    return STPID::ForThread(STPIDCore(VrellSerialNum(VrellSerialNum::Demo, "d"), 0, 0), n);
}

TEST_F(HandlerTest, ParkedFailureIsRaisedOnceWithItsClassAfterThePendingWork) {
    // The fixture has only constructed the handler so far: registration belongs to construction
    // and happens once, with a non-null pointer.
    EXPECT_EQ(calls, std::vector<std::string>{"RegisterThreadCallbacks"});
    EXPECT_EQ(Raised(handler), "");
    EXPECT_FALSE(handler.HasDeferredException());

    handler.DeferException(Scripting::LoadProgramFileNonFatalError("first", "Path"));
    // The second failure is dropped, not queued. Further down "first" is raised, and the call
    // after it raises nothing.
    handler.DeferException(Scripting::InvalidArgError("second"));
    EXPECT_TRUE(handler.HasDeferredException());

    // Version and name do not run the call frame: the failure stays parked.
    EXPECT_EQ(handler.GetVersion(), "8.6.5");
    EXPECT_TRUE(handler.HasDeferredException());

    // A failure of the pending work comes first and the parked one waits.
    environment->pendingFailure = "scan failed";
    EXPECT_EQ(Raised(handler), "TargetError: scan failed");
    EXPECT_TRUE(handler.HasDeferredException());

    // Emptied so that the comparison below sees only what the next BeginCall does.
    calls.clear();
    try {
        handler.BeginCall();
        ADD_FAILURE() << "nothing raised";
    } catch (const Scripting::TargetError& e) {
        // The failure was parked as a more specific class than the one caught here. Its script
        // class name and its parameter suffix must both survive the parking.
        EXPECT_EQ(e.ScriptClassName(), "LoadProgramFileNonFatalError");
        EXPECT_STREQ(e.what(), "first in parameter 'Path'");
    }
    EXPECT_EQ(calls, std::vector<std::string>{"ProcessPendingTargets"});
    EXPECT_FALSE(handler.HasDeferredException());
    EXPECT_EQ(Raised(handler), "");

    // A parked failure survives Disconnect.
    handler.DeferException(Scripting::CallBackError("from a callback"));
    handler.Disconnect();
    // The repeated call checks that a second disconnect does not drop the parked failure either.
    handler.Disconnect();
    EXPECT_EQ(Raised(handler), "CallBackError: from a callback");
}

TEST_F(HandlerTest, ScriptCallbackFailureParksThroughTheHandlersDeferer) {
    // A script object that fails: the adaptor returns its default and the handler keeps the
    // failure for the next call.
    struct FailingReader : Scripting::Reader {
        // Not owned. It has to be set before the first read and must stay alive for as long as
        // reads can happen.
        Scripting::ExceptionDeferer* deferer;
        std::string read(std::int32_t) override {
            try {
                throw Scripting::CallBackError("read failed", "reader");
            } catch (const Scripting::Error& e) {
                // With the handler as deferer this returns and the read ends with the empty
                // default. With the pass-through deferer it throws from here, so the return below
                // is never reached.
                deferer->DeferException(e);
            }
            return std::string();
        }
    };
    auto reader = boost::make_shared<FailingReader>();
    reader->deferer = &handler;
    handler.SetStandardInputReader(Thread(0), reader);
    EXPECT_EQ(handler.ReadStandardInput(Thread(0), 4), "");
    // The empty text above would also come back if no reader were registered; this failure is what
    // proves that the reader ran.
    EXPECT_EQ(Raised(handler), "CallBackError: read failed in parameter 'reader'");

    // The pass-through deferer raises at once instead.
    Scripting::PassThroughExceptions passThrough;
    reader->deferer = &passThrough;
    EXPECT_THROW(handler.ReadStandardInput(Thread(0), 4), Scripting::CallBackError);
    EXPECT_FALSE(passThrough.HasDeferredException());
    // The failure went straight to the caller, so the handler must not have kept a copy for its
    // next call.
    EXPECT_EQ(Raised(handler), "");
}

TEST_F(HandlerTest, OutputAndInputGoToTheCallbacksOfTheirTargetAndKind) {
    auto breakpoints = boost::make_shared<TextWriter>();
    auto libraries = boost::make_shared<TextWriter>();
    auto other = boost::make_shared<TextWriter>();
    handler.SetTargetCallback(Thread(0), 1, breakpoints);
    handler.SetTargetCallback(Thread(0), 64, libraries);
    handler.SetTargetCallback(Thread(1), 1, other);
    handler.SetStandardInputReader(Thread(0), boost::make_shared<TextReader>());

    struct log_case {
        int thread;
        std::uint32_t kind;
        const char* text;
    };
    // Kinds are matched whole, not bit by bit: 65 is 64 + 1, yet "x" reaches neither writer of
    // thread 0. "y" has a known thread but an unregistered kind, and "z" a thread without
    // callbacks, so both vanish without an error.
    for (const log_case& c : {log_case{0, 1, "a"}, log_case{0, 64, "b"}, log_case{0, 65, "x"},
                              log_case{1, 1, "c"}, log_case{1, 64, "y"}, log_case{2, 1, "z"}}) {
        handler.Log(Thread(c.thread), c.kind, c.text);
    }
    EXPECT_EQ(breakpoints->written, "a");
    EXPECT_EQ(libraries->written, "b");
    EXPECT_EQ(other->written, "c");
    EXPECT_EQ(handler.ReadStandardInput(Thread(0), 3), "rrr");
    // A thread without a reader gives empty text whatever size is asked for.
    EXPECT_EQ(handler.ReadStandardInput(Thread(1), 3), "");

    // A removed target drops every kind and its reader; other targets keep theirs.
    EXPECT_FALSE(handler.TargetRemoved(Thread(0)));
    // The test's own pointers keep the writers alive after the removal, so their unchanged text
    // shows that the handler stopped passing output on to them.
    handler.Log(Thread(0), 1, "gone");
    handler.Log(Thread(0), 64, "gone");
    handler.Log(Thread(1), 1, "d");
    EXPECT_EQ(breakpoints->written, "a");
    EXPECT_EQ(libraries->written, "b");
    EXPECT_EQ(other->written, "cd");
    EXPECT_EQ(handler.ReadStandardInput(Thread(0), 3), "");

    // An empty writer unregisters.
    handler.SetTargetCallback(Thread(1), 1, nullptr);
    handler.Log(Thread(1), 1, "e");
    EXPECT_EQ(other->written, "cd");
}

TEST(HandlerConstructionTest, FailedConstructionFreesTheEnvironment) {
    std::vector<std::string> calls;
    auto* environment = new RecordingEnvironment(calls);
    // Has to be set before the handler is built, because registration runs inside its constructor.
    environment->failRegistration = true;
    // A constructor that throws gets no destructor call, so the handler must free the environment
    // while it fails. The pointer is dangling afterwards.
    EXPECT_THROW(Handler{environment}, Scripting::Error);
    // Read from the test's own list, which outlives the environment; "destroyed" coming last shows
    // that the environment was freed after the failed registration.
    EXPECT_EQ(calls, (std::vector<std::string>{"RegisterThreadCallbacks", "destroyed"}));
}

} // namespace
