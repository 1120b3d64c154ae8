// The plain OS-awareness decorator over a raw comms that records which thread every request
// named: each operation is mapped, forwarded or answered by the decorator itself, run requests
// reach the raw comms with their thread list normalised, and decorators never stack.

#include "debug/osaware/no_os_comms.h"
#include "foundation/log/logger_tee.h"

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A raw comms that records "<operation> <thread>" for every request naming a thread, and
// answers the OS questions unlike the decorator would, so that a forwarded answer shows.
class osaware_recording_comms : public CGenericCommsImpl {
public:
    osaware_recording_comms() : CGenericCommsImpl(quiet_, CommsNotifier()) {}

    // Requests in the order they arrived, one entry per call. The tests compare this list as a
    // whole, so a repeated or extra request fails them as surely as a wrong one; it must be
    // cleared where one comms serves two checks.
    std::vector<std::string> calls;

    // Writes the thread exactly as the raw comms received it, so the text tells a mapped thread
    // from an unmapped one: under the pairing layer's mapping, thread 4 is noted as "Stop 2/1",
    // and without it as "Stop 2/4".
    void Note(const std::string& operation, const STPID& target) {
        calls.push_back(operation + " " + Name(target));
    }
    // Only the kind and the software thread go into the text, so ids that differ in serial number,
    // core or TC look the same in a comparison.
    static std::string Name(const STPID& target) {
        return std::to_string(target.kind) + "/" + std::to_string(target.softwareThread);
    }

    void ProgramChanged(const STPID& target, std::uint32_t) override {
        Note("ProgramChanged", target);
    }
    std::vector<std::string> GetDiagnosticFileList(const STPID& target) override {
        Note("GetDiagnosticFileList", target);
        return {};
    }
    std::string GetDiagnosticFile(const STPID& target, const std::string&) override {
        Note("GetDiagnosticFile", target);
        return {};
    }
    std::vector<std::string> ReadSettingList(const STPID& target) override {
        Note("ReadSettingList", target);
        return {};
    }
    void WriteSetting(const STPID& target, const std::string&, const integer_variant&,
                      std::uint32_t) override {
        Note("WriteSetting", target);
    }
    integer_variant ReadSetting(const STPID& target, const std::string&) override {
        Note("ReadSetting", target);
        return {};
    }
    bool Inquiry(const STPID& target, StatusWords&) override {
        Note("Inquiry", target);
        return true;
    }
    bool ReadRegister(const STPID& target, std::uint32_t, integer_variant&,
                      std::uint32_t) override {
        Note("ReadRegister", target);
        return true;
    }
    bool WriteRegister(const STPID& target, std::uint32_t, const integer_variant&,
                       std::uint32_t) override {
        Note("WriteRegister", target);
        return true;
    }
    std::vector<integer_variant> ReadRegisters(const STPID& target,
                                               const std::vector<std::uint32_t>&) override {
        Note("ReadRegisters", target);
        return {};
    }
    void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>&,
                        const std::vector<integer_variant>&) override {
        Note("WriteRegisters", target);
    }
    bool ReadRegisterBuffer(const STPID& target, std::uint32_t, void*, std::uint32_t) override {
        Note("ReadRegisterBuffer", target);
        return true;
    }
    bool ReadDataBuffer(const STPID& target, std::uint32_t, const TargetAddress&, std::uint64_t,
                        void*, std::uint32_t, std::uint64_t&, std::uint32_t) override {
        Note("ReadDataBuffer", target);
        return true;
    }
    bool WriteDataBuffer(const STPID& target, std::uint32_t, const TargetAddress&, std::uint64_t,
                         const void*, std::uint32_t, std::uint64_t&, std::uint32_t) override {
        Note("WriteDataBuffer", target);
        return true;
    }
    bool Reset(const STPID& target, std::uint32_t) override {
        Note("Reset", target);
        return true;
    }
    bool GetTargetStatus(const STPID& target, std::uint32_t& status,
                         std::uint32_t& detail) override {
        Note("GetTargetStatus", target);
        status = 6;
        detail = 0;
        return true;
    }
    // Both parts of this answer differ from the decorator's own: the word is overwritten with
    // 0x5555 and the result is false, while the decorator must return true and leave the word
    // alone.
    bool UpdateThreadList(const STPID& target, std::uint32_t& word) override {
        Note("UpdateThreadList", target);
        word = 0x5555;
        return false;
    }
    // The further threads are listed as received, without sorting or merging, so their order and
    // the absence of duplicates are the decorator's doing. Each name brings its own leading space:
    // an empty list becomes "[ ]", and threads 1 and 2 become "[ 2/1 2/2 ]".
    bool Run(const STPID& target, std::uint32_t, std::uint32_t, bool,
             const std::vector<STPID>& others) override {
        std::string list;
        for (const STPID& other : others) {
            list += " " + Name(other);
        }
        calls.push_back("Run " + Name(target) + " [" + list + " ]");
        return true;
    }
    bool Stop(const STPID& target, bool) override {
        Note("Stop", target);
        return true;
    }
    bool StopPending(const STPID& target) override {
        Note("StopPending", target);
        return true;
    }
    bool TakePendingRunStop(const STPID& target, bool&, bool&) override {
        Note("TakePendingRunStop", target);
        return true;
    }
    bool IsBreakpointStop(const STPID& target, std::uint32_t, StatusWords) override {
        Note("IsBreakpointStop", target);
        return true;
    }
    bool UpdateStatus(const STPID& target, bool) override {
        Note("UpdateStatus", target);
        return true;
    }
    // Nothing is written to the buffer, so the count is set to 0 to tell the caller that the call
    // succeeded without delivering any data.
    bool ReadChannel(const STPID& target, std::uint32_t, std::uint32_t, std::uint32_t& count, void*,
                     bool, std::uint32_t) override {
        Note("ReadChannel", target);
        count = 0;
        return true;
    }
    bool QueryStubState(const STPID& target, std::uint32_t) override {
        Note("QueryStubState", target);
        return true;
    }
    bool GetActiveThread(const STPID& first, STPID& active) override {
        Note("GetActiveThread", first);
        active = first;
        return true;
    }
    std::uint32_t GetCoreConfigWord(const STPID& target) override {
        Note("GetCoreConfigWord", target);
        return 0x1234;
    }
    bool EnableCore(const STPID& target, bool) override {
        Note("EnableCore", target);
        return true;
    }
    // The opposite of the decorator's own answer in both the flag and the result.
    bool IsCoreDebuggable(const STPID& target, bool& debuggable) override {
        Note("IsCoreDebuggable", target);
        debuggable = false;
        return false;
    }
    void ResetThreadState(const STPID& target) override { Note("ResetThreadState", target); }
    void SetActiveTc(const STPID& target, std::uint32_t) override { Note("SetActiveTc", target); }
    Nail::TlbEntry ReadTLB(const STPID& target, std::uint32_t, std::uint32_t) override {
        Note("ReadTLB", target);
        return {};
    }
    // The decorator must answer 0 and true by itself; 77 or false in a test means that this answer
    // was passed on.
    bool GetProcessId(const STPID& target, std::uint32_t& processId) override {
        Note("GetProcessId", target);
        processId = 77;
        return false;
    }
    VersionRecord GetOSVersion() override {
        calls.push_back("GetOSVersion");
        return VersionRecord(1, 2, 3, 4, "raw");
    }
    // This operation and the next name a probe by serial number, not a thread, so there is nothing
    // to map and the entry is the bare operation name.
    void ForgetKeptStatus(const VrellSerialNum&) override { calls.push_back("ForgetKeptStatus"); }
    void DoubtKeptStatus(const VrellSerialNum&) override { calls.push_back("DoubtKeptStatus"); }
    bool TakeStatusChangedElsewhere(const STPID& target) override {
        Note("TakeStatusChangedElsewhere", target);
        return true;
    }
    // The 7 here and the 9 of the next method differ on purpose: the case table checks both
    // values, so a decorator that forwarded one question to the other method would fail.
    std::uint64_t KeptHaltStamp(const STPID& target) override {
        Note("KeptHaltStamp", target);
        return 7;
    }
    std::uint64_t KeptReadsEpoch(const STPID& target) override {
        Note("KeptReadsEpoch", target);
        return 9;
    }
    // The identity, so the mapping seen in the entries comes from the decorator alone. Neither
    // this method nor the four below it leave an entry, so an empty list does not show that they
    // were not called.
    STPID TranslateSTPID(const STPID& target) override { return target; }
    Nail::OptionMap GetProbeOptions(const VrellSerialNum&) override { return {}; }
    bool AcquireTarget(const STPID&) override { return true; }
    bool ReleaseTarget(const STPID&) override { return true; }
    bool CheckTargetAvailable(const STPID&) override { return true; }

private:
    zel::logger_tee quiet_;
};

STPIDCore OSAwareCore() {
    return STPIDCore(VrellSerialNum(), 0, 0);
}

// Software thread n of the core's hardware thread 0.
STPID OSAwareThread(std::uint16_t number) {
    STPID id = STPID::ForThread(OSAwareCore(), 0);
    id.softwareThread = number;
    return id;
}

// An OS layer that runs software threads two to a hardware thread: n and n + 2 are one thread,
// and it refuses thread 9.
class osaware_pairing_comms : public NoOSComms {
public:
    using NoOSComms::NoOSComms;

    // The parity of the number picks the result: 4 % 2 + 1 is 1, and 7 % 2 + 1 is 2. Applying it
    // twice gives another answer (4 to 1, then 1 to 2), so a decorator that mapped a request twice
    // would be caught by the expected "2/1".
    STPID TranslateSTPID(const STPID& target) override {
        // The check comes before the arithmetic, which would otherwise turn 9 into a valid 2. The
        // exception leaves through whichever decorator method asked for the mapping.
        if (target.softwareThread == 9) {
            throw std::runtime_error("thread 9 is not known");
        }
        STPID mapped = target;
        mapped.softwareThread = static_cast<std::uint16_t>(target.softwareThread % 2 + 1);
        return mapped;
    }
};

// The order of the members matters: the decorator's initialiser reads raw, so raw must be
// declared, and thereby constructed, first. Keeping the pointer beside the decorator lets a test
// inspect the entries after a call.
struct OSAwareDecorated {
    boost::shared_ptr<osaware_recording_comms> raw{new osaware_recording_comms()};
    osaware_pairing_comms decorator{raw};
};

TEST(NoOSComms, EachOperationIsMappedForwardedOrAnsweredByTheDecorator) {
    // Thread 4 maps to 1; a mapped operation reaches the raw comms as "2/1", a forwarded one
    // as "2/4", and one the decorator answers itself does not reach it.
    const STPID thread = OSAwareThread(4);
    // The operation is only a label for failure messages. An expected value of nullptr means that
    // the raw comms must not be reached at all; otherwise it is the single entry that must appear.
    struct Case {
        const char* operation;
        std::function<void(NoOSComms&)> call;
        const char* expected;
    };
    // Arguments shared by the cases. The lambdas capture them by reference, so they must outlive
    // the loop below, and an output left by one case is still there for the next; no case depends
    // on such a value.
    std::uint32_t word = 0;
    std::uint32_t detail = 0;
    std::uint64_t transferred = 0;
    std::uint8_t bytes[8] = {};
    integer_variant value;
    StatusWords status;
    bool flag = false;
    bool other = false;
    STPID active;
    const TargetAddress address(0x1000, TargetAddress::kind_32);
    const std::vector<Case> cases = {
        {"ReadSetting", [&](NoOSComms& c) { c.ReadSetting(thread, "x"); }, "ReadSetting 2/1"},
        {"ProgramChanged", [&](NoOSComms& c) { c.ProgramChanged(thread, 1); },
         "ProgramChanged 2/1"},
        {"Inquiry", [&](NoOSComms& c) { c.Inquiry(thread, status); }, "Inquiry 2/1"},
        {"ReadRegister", [&](NoOSComms& c) { c.ReadRegister(thread, 2, value, 1); },
         "ReadRegister 2/1"},
        {"ReadRegisters",
         [&](NoOSComms& c) {
             c.ReadRegisters(thread, {1, 2});
         },
         "ReadRegisters 2/1"},
        {"WriteRegisters", [&](NoOSComms& c) { c.WriteRegisters(thread, {1}, {value}); },
         "WriteRegisters 2/1"},
        {"ReadRegisterBuffer", [&](NoOSComms& c) { c.ReadRegisterBuffer(thread, 2, bytes, 8); },
         "ReadRegisterBuffer 2/1"},
        {"ReadDataBuffer",
         [&](NoOSComms& c) { c.ReadDataBuffer(thread, 0, address, 4, bytes, 4, transferred, 0); },
         "ReadDataBuffer 2/1"},
        {"WriteDataBuffer",
         [&](NoOSComms& c) { c.WriteDataBuffer(thread, 0, address, 4, bytes, 4, transferred, 0); },
         "WriteDataBuffer 2/1"},
        {"Reset", [&](NoOSComms& c) { c.Reset(thread, 0); }, "Reset 2/1"},
        {"GetTargetStatus", [&](NoOSComms& c) { c.GetTargetStatus(thread, word, detail); },
         "GetTargetStatus 2/1"},
        {"Stop", [&](NoOSComms& c) { c.Stop(thread, false); }, "Stop 2/1"},
        {"ReadChannel", [&](NoOSComms& c) { c.ReadChannel(thread, 3, 8, word, bytes, false, 0); },
         "ReadChannel 2/1"},
        {"TakePendingRunStop", [&](NoOSComms& c) { c.TakePendingRunStop(thread, flag, other); },
         "TakePendingRunStop 2/1"},
        {"IsBreakpointStop", [&](NoOSComms& c) { c.IsBreakpointStop(thread, 2, status); },
         "IsBreakpointStop 2/1"},
        {"UpdateStatus", [&](NoOSComms& c) { c.UpdateStatus(thread, true); }, "UpdateStatus 2/1"},
        {"SetActiveTc", [&](NoOSComms& c) { c.SetActiveTc(thread, 1); }, "SetActiveTc 2/1"},
        {"StopPending", [&](NoOSComms& c) { c.StopPending(thread); }, "StopPending 2/4"},
        {"GetActiveThread", [&](NoOSComms& c) { c.GetActiveThread(thread, active); },
         "GetActiveThread 2/4"},
        {"GetCoreConfigWord", [&](NoOSComms& c) { c.GetCoreConfigWord(thread); },
         "GetCoreConfigWord 2/4"},
        {"ReadTLB", [&](NoOSComms& c) { c.ReadTLB(thread, 0, 0); }, "ReadTLB 2/4"},
        {"ForgetKeptStatus", [&](NoOSComms& c) { c.ForgetKeptStatus(VrellSerialNum()); },
         "ForgetKeptStatus"},
        {"DoubtKeptStatus", [&](NoOSComms& c) { c.DoubtKeptStatus(VrellSerialNum()); },
         "DoubtKeptStatus"},
        {"TakeStatusChangedElsewhere",
         [&](NoOSComms& c) { EXPECT_TRUE(c.TakeStatusChangedElsewhere(thread)); },
         "TakeStatusChangedElsewhere 2/1"},
        {"KeptHaltStamp", [&](NoOSComms& c) { EXPECT_EQ(c.KeptHaltStamp(thread), 7u); },
         "KeptHaltStamp 2/1"},
        {"KeptReadsEpoch", [&](NoOSComms& c) { EXPECT_EQ(c.KeptReadsEpoch(thread), 9u); },
         "KeptReadsEpoch 2/1"},
        {"UpdateThreadList", [&](NoOSComms& c) { c.UpdateThreadList(thread, word); }, nullptr},
        {"QueryStubState", [&](NoOSComms& c) { c.QueryStubState(thread, 0); }, nullptr},
        {"EnableCore", [&](NoOSComms& c) { c.EnableCore(thread, true); }, nullptr},
        {"IsCoreDebuggable", [&](NoOSComms& c) { c.IsCoreDebuggable(thread, flag); }, nullptr},
        {"ResetThreadState", [&](NoOSComms& c) { c.ResetThreadState(thread); },
         "ResetThreadState 2/1"},
        {"GetProcessId", [&](NoOSComms& c) { c.GetProcessId(thread, word); }, nullptr},
        {"GetOSVersion", [&](NoOSComms& c) { c.GetOSVersion(); }, nullptr},
        {"BeginThreadUpdate", [&](NoOSComms& c) { c.BeginThreadUpdate(); }, nullptr},
    };
    // Each case gets its own raw comms and decorator, so no entry or state carries over. The call
    // goes through a NoOSComms reference, yet the pairing layer's mapping applies because
    // TranslateSTPID is virtual.
    for (const Case& c : cases) {
        OSAwareDecorated made;
        c.call(made.decorator);
        if (c.expected == nullptr) {
            EXPECT_TRUE(made.raw->calls.empty()) << c.operation << " reached the raw comms";
        } else {
            // A one-element list is compared with everything recorded, so the request must arrive
            // once, with the right name and thread, and with no helper request before or after it.
            EXPECT_EQ(made.raw->calls, std::vector<std::string>{c.expected}) << c.operation;
        }
    }
}

TEST(NoOSComms, OwnAnswersDoNotDependOnTheRawComms) {
    OSAwareDecorated made;
    const STPID thread = OSAwareThread(2);

    // Starts at a value that is neither the raw comms' 0x5555 nor 0, so both a forwarded call and
    // a cleared word would show.
    std::uint32_t status = 6;
    EXPECT_TRUE(made.decorator.UpdateThreadList(thread, status));
    EXPECT_EQ(status, 6u) << "the status word is left as the status read gave it";

    // Starts at 5, so the 0 below proves that the decorator wrote its answer rather than leaving
    // the output untouched.
    std::uint32_t key = 5;
    EXPECT_TRUE(made.decorator.GetProcessId(thread, key));
    EXPECT_EQ(key, 0u);

    bool available = false;
    EXPECT_TRUE(made.decorator.IsCoreDebuggable(thread, available));
    EXPECT_TRUE(available);
    EXPECT_FALSE(made.decorator.EnableCore(thread, true));
    EXPECT_FALSE(made.decorator.QueryStubState(thread, 0));

    // The raw comms would give major version 1 and the name "raw"; 0 and the fixed text can only
    // be the decorator's own.
    const VersionRecord version = made.decorator.GetOSVersion();
    EXPECT_EQ(version.major, 0);
    EXPECT_EQ(version.name, "unknown OS version");
    EXPECT_TRUE(made.raw->calls.empty());
}

TEST(NoOSComms, RunRequestsNameEachFurtherThreadOnceInIdentifierOrder) {
    OSAwareDecorated made;
    // 5 and 3 are one thread (2), 4, 6 and 2 another (1); the primary thread 7 becomes 2.
    ASSERT_TRUE(made.decorator.Run(OSAwareThread(7), 6, 0, false,
                                   {OSAwareThread(5), OSAwareThread(4), OSAwareThread(3),
                                    OSAwareThread(6), OSAwareThread(2)}));
    // The five threads map to 2, 1, 2, 1 and 1, which leaves 1 and 2 once each, in ascending
    // order. Thread 2 stays in the list although the primary thread is 2 as well: only the further
    // threads are merged with each other, not with the primary.
    EXPECT_EQ(made.raw->calls, std::vector<std::string>{"Run 2/2 [ 2/1 2/2 ]"});

    // Without this the second comparison would also see the first Run entry.
    made.raw->calls.clear();
    // An empty list stays empty: the decorator does not add the primary thread to it.
    ASSERT_TRUE(made.decorator.Run(OSAwareThread(1), 6, 0, false, {}));
    EXPECT_EQ(made.raw->calls, std::vector<std::string>{"Run 2/2 [ ]"});
}

TEST(NoOSComms, ARefusedThreadStopsTheRequestBeforeTheRawComms) {
    OSAwareDecorated made;
    std::uint32_t key = 5;
    // The decorator answers this operation itself, but it still maps the thread first, so an
    // unknown thread is refused here too instead of being given process id 0.
    EXPECT_THROW(made.decorator.GetProcessId(OSAwareThread(9), key), std::runtime_error);
    EXPECT_THROW(made.decorator.ResetThreadState(OSAwareThread(9)), std::runtime_error);
    EXPECT_THROW(made.decorator.ReadRegisters(OSAwareThread(9), {1}), std::runtime_error);
    // The primary thread 1 is accepted and only the further one is refused, so the whole list has
    // to be mapped before anything is forwarded; otherwise a run request would already have gone
    // out.
    EXPECT_THROW(made.decorator.Run(OSAwareThread(1), 6, 0, false, {OSAwareThread(9)}),
                 std::runtime_error);
    EXPECT_TRUE(made.raw->calls.empty());
    // Still the starting value, because the mapping throws before the output is written.
    EXPECT_EQ(key, 5u);
}

// A layer of another kind over a raw comms, which names that comms as its raw comms.
class osaware_other_layer : public osaware_recording_comms {
public:
    // Being a recording comms itself, this layer would keep an entry for a request sent to it by
    // mistake, and that request would then be absent from the comms below.
    explicit osaware_other_layer(CommsPtr below) : below_(std::move(below)) {}
    // A plain pointer that owns nothing; it stays valid only as long as this layer holds below_.
    CGenericComms* GetRawComms() override { return below_.get(); }

private:
    CommsPtr below_;
};

TEST(NoOSComms, DecoratorsNeverStackAndKeepTheirRawCommsAlive) {
    const boost::shared_ptr<osaware_recording_comms> raw(new osaware_recording_comms());
    const CommsPtr first(new NoOSComms(raw));
    const CommsPtr second(new osaware_pairing_comms(first));
    NoOSComms third(second);
    // The cast gives the braced list one element type, as a range-for needs: the address of third
    // would otherwise be a NoOSComms pointer beside two CGenericComms pointers.
    for (CGenericComms* decorator :
         {first.get(), second.get(), static_cast<CGenericComms*>(&third)}) {
        EXPECT_EQ(dynamic_cast<NoOSComms&>(*decorator).raw().get(), raw.get());
        EXPECT_EQ(decorator->GetRawComms(), raw.get());
    }
    // The outer decorator's own mapping applies, not the one it was built over.
    std::uint32_t status = 0;
    std::uint32_t detail = 0;
    // The plain decorator leaves thread 4 as it is. Had the pairing decorator beneath it still
    // taken part, the entry would read "2/1".
    third.GetTargetStatus(OSAwareThread(4), status, detail);
    EXPECT_EQ(raw->calls, std::vector<std::string>{"GetTargetStatus 2/4"});

    // Over a layer of another kind the decorator talks to that layer's raw comms, and keeps the
    // layer (which owns it) alive.
    boost::weak_ptr<osaware_recording_comms> below;
    // Declared outside the block so that it outlives the test's own pointer to the lowest comms.
    std::unique_ptr<NoOSComms> over;
    {
        // This pointer ends with the block. From then on the lowest comms lives only through the
        // decorator's hold on the layer, and the weak pointer observes that without adding an
        // owner.
        const boost::shared_ptr<osaware_recording_comms> lowest(new osaware_recording_comms());
        below = lowest;
        over.reset(new NoOSComms(CommsPtr(new osaware_other_layer(lowest))));
    }
    // Fatal on failure, because the lines below dereference the locked pointer, which would be
    // null.
    ASSERT_FALSE(below.expired());
    EXPECT_EQ(over->raw().get(), below.lock().get());
    over->Stop(OSAwareThread(3), false);
    EXPECT_EQ(below.lock()->calls, std::vector<std::string>{"Stop 2/3"});
    // Destroying the decorator must release the layer and with it the lowest comms; an ownership
    // cycle or a stray extra owner would keep the weak pointer valid.
    over.reset();
    EXPECT_TRUE(below.expired());
}

} // namespace
