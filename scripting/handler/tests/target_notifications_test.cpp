// The target list's event side over a real facade with one demonstration target: notifications
// raised through the registry become per-thread events and bookkeeping for the next pass,
// resets stay pending per probe until acknowledged, prompts wait for the script, and threads an
// operating system announces are made on the next pass without any being lost.

#include "scripting/handler/target_list.h"

#include "debug/facade/vorn.h"
#include "debug/registry/global_target.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Scripting::Any;

// The value as "type word:value" text; a mapping as its entries in name order.
std::string Describe(const Any& value) {
    if (value.empty()) {
        return "empty";
    }
    if (value.type() == Scripting::any_map_any) {
        std::string text;
        for (const auto& [name, entry] : value.payload_as<std::map<std::string, Any>>()) {
            text += (text.empty() ? "" : " ") + name + "=" + Describe(entry);
        }
        return text;
    }
    char type[16];
    std::snprintf(type, sizeof type, "%x:", value.type());
    const bool isSigned = (value.type() & 0x8000) != 0;
    return type +
           (isSigned ? std::to_string(value.ToInteger()) : std::to_string(value.to_unsigned()));
}

std::vector<std::string> Describe(const std::vector<TargetEvent>& events) {
    std::vector<std::string> texts;
    for (const TargetEvent& event : events) {
        texts.push_back(std::to_string(event.kind) + " {" + Describe(event.value) + "} '" +
                        event.text + "'");
    }
    return texts;
}

// A parameter of type 1, as an operating system announces a thread with.
CNotifyParmeter Announcement(std::uint32_t param, std::uint32_t processType,
                             std::uint32_t additional, const std::string& text) {
    CNotifyParmeter parameter;
    parameter.words = {1, 0, 0, param, processType};
    parameter.word = additional;
    parameter.text = text;
    return parameter;
}

class TargetNotificationsTest : public ::testing::Test {
protected:
    TargetNotificationsTest() {
        facade.registry().SetLockDirectory(scratch.path());
        list.SetThreadCallbacks(&callbacks);
        thread = list.AddProbe(nullptr, probe, Nail::OptionMap()).front();
        // What the MIPS thread announced of its own while it was made and connected, taken so
        // that each test starts from an empty queue.
        connectionEvents = Describe(list.TakeThreadEvents(thread));
    }

    // Through the registry, as a comms or target raises it.
    NOTIFICATION_STATUS Raise(const STPID& id, APPNOTIFY kind, const CNotifyParmeter& parameter) {
        const VornLockHolder lock = facade.LockRegistry();
        return facade.NotifyTarget(id, kind, parameter);
    }

    STPID SoftwareThread(std::uint16_t number) const {
        STPID id = thread;
        id.softwareThread = number;
        return id;
    }

    void Announce(std::uint16_t number) {
        list.OnTargetNotification(SoftwareThread(number), 15,
                                  Announcement(0, 0, 0, "thread " + std::to_string(number)));
    }

    // Makes the MIPS32 thread; a software thread logs that it is made, thread 2 fails with a
    // runtime error, thread 3 with another failure, and thread 1 announces thread 5 meanwhile.
    std::unique_ptr<CGenericThread> Make(const STPID& id, const CommsPtr& comms,
                                         const ProcessorEntry& processor, CGenericTarget* target,
                                         zel::logger& logger, CGenericThread* parent) {
        if (id.softwareThread != 0) {
            logger.log(20, "scan", "making " + std::to_string(id.softwareThread));
            made.push_back(id.softwareThread);
            if (id.softwareThread == 2) {
                throw std::runtime_error("thread 2 cannot be made");
            }
            if (id.softwareThread == 3) {
                throw std::logic_error("thread 3 breaks the scan");
            }
            if (id.softwareThread == 1 && announceDuringScan) {
                Announce(5);
            }
        }
        return std::make_unique<CThreadMIPS32>(id, comms, processor, target, parent);
    }

    std::string ScanLog() const { return list.GetDiagnosticFile(probe, scan_target_log); }

    test_support::scratch_directory scratch;
    std::vector<std::uint16_t> made;
    bool announceDuringScan = false;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32,
                                     [this](const STPID& id, const CommsPtr& comms,
                                            const ProcessorEntry& processor, CGenericTarget* target,
                                            zel::logger& logger, CGenericThread* parent) {
                                         return Make(id, comms, processor, target, logger, parent);
                                     }};
    CVORN facade;
    CTargetList list{&facade};
    handler_test::RemovedTargets callbacks;
    const VrellSerialNum probe{VrellSerialNum::Demo, "mips"};
    STPID thread;
    std::vector<std::string> connectionEvents;
};

// Connecting the thread reads the core's state: its register context is dropped, and the core
// is seen starting and then stopped.
TEST_F(TargetNotificationsTest, TheThreadAnnouncesItsConnectionBeforeAnyRaisedEvent) {
    EXPECT_EQ(connectionEvents,
              (std::vector<std::string>{"34 {NotifyType=28204:0 Reason=28204:0 State=28204:0} ''",
                                        "3 {NotifyType=28204:0 Reason=28204:0 State=28204:5} ''",
                                        "2 {NotifyType=28204:0 Reason=28204:0 State=28204:4} ''"}));
    EXPECT_TRUE(list.TakeThreadEvents(thread).empty());
}

TEST_F(TargetNotificationsTest, NotificationsBecomeEventsOfTheirThread) {
    CNotifyParmeter state;
    state.words = {0, 5, 2, 0, 0};
    state.text = "dropped for type 0";
    CNotifyParmeter small;
    small.words[0] = 2;
    const std::int16_t minusThree = -3;
    std::memcpy(small.data.data(), &minusThree, sizeof minusThree);
    small.data[16] = 2; // signed
    small.data[20] = 2; // two bytes
    CNotifyParmeter wide;
    wide.words[0] = 7;
    std::memset(wide.data.data(), 0xff, 16);
    wide.data[16] = 1; // unsigned
    wide.data[20] = 8;
    CNotifyParmeter none;
    none.words[0] = 3;

    struct event_case {
        APPNOTIFY kind;
        CNotifyParmeter parameter;
        std::string expected;
    };
    const event_case cases[] = {
        {1, state, "1 {NotifyType=28204:0 Reason=28204:2 State=28204:5} ''"},
        {16, Announcement(4, 9, 0x80000001u, "task"),
         "16 {Additional=28204:-2147483647 NotifyType=28204:1 Param=28204:4 ProcType=28204:9} "
         "'task'"},
        {21, small, "21 {NotifyType=28204:2 Value=28202:-3} ''"},
        {22, wide, "22 {NotifyType=28204:7 Value=20208:18446744073709551615} ''"},
        {23, none, "23 {NotifyType=28204:3 Value=empty} ''"},
    };
    std::vector<std::string> expected;
    for (const event_case& c : cases) {
        EXPECT_EQ(Raise(thread, c.kind, c.parameter), 0);
        expected.push_back(c.expected);
    }
    EXPECT_EQ(Describe(list.TakeThreadEvents(thread)), expected);
    // The queue was handed over whole.
    EXPECT_TRUE(list.TakeThreadEvents(thread).empty());
    EXPECT_TRUE(list.TakeThreadEvents(SoftwareThread(9)).empty());
}

TEST_F(TargetNotificationsTest, PromptsWaitForTheScript) {
    const std::string prompt =
        "_ASSERT() encountered at address %s.\n\nExpr : %s\nFile : %s\nLine : %s\n\nDo you wish "
        "to stop (Stop), continue execution (Continue)\nor disable this _ASSERT (Ignore)";
    auto filled = [&prompt](const char* address, const char* expression, const char* file,
                            const char* line) {
        char text[512];
        std::snprintf(text, sizeof text, prompt.c_str(), address, expression, file, line);
        return std::string(text);
    };
    struct prompt_case {
        TargetAddress address;
        std::string message;
        std::string file;
        std::int32_t line;
        std::string value;
        std::string text;
    };
    const prompt_case cases[] = {
        {TargetAddress(4096, TargetAddress::kind_32), "", "", -1, "20204:4096",
         filled("0x00001000", "<no message>", "<no file>", "<no line>")},
        {TargetAddress(0x80001234abcdULL, TargetAddress::kind_64), "x > 0", "main.c", 42,
         "20208:140737793797069", filled("0x000080001234abcd", "x > 0", "main.c", "42")},
        {TargetAddress(16, TargetAddress::kind_unset), "m", "f", -7, "empty",
         filled("0x0000000000000010", "m", "f", "-7")},
    };
    for (const prompt_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(list.Notify(thread, c.address, c.message, c.file, c.line), 3);
        const std::vector<TargetEvent> events = list.TakeThreadEvents(thread);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, 30);
        EXPECT_EQ(Describe(events[0].value), c.value);
        EXPECT_EQ(events[0].text, c.text);
    }
    // The registry's assertion listeners include the list while it lives: an assertion the
    // registry announces becomes the same prompt.
    EXPECT_EQ(facade.notifier().Assert(thread, cases[0].address, "", "", -1), 3);
    const std::vector<TargetEvent> announced = list.TakeThreadEvents(thread);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].text, cases[0].text);

    // A program's read of standard input waits only once delayed input is on.
    std::string input = "left";
    EXPECT_EQ(facade.notifier().ReadInput(thread, 64, input), 0u);
    EXPECT_TRUE(list.TakeThreadEvents(thread).empty());
    list.EnableDelayedStdInput();
    EXPECT_EQ(facade.notifier().ReadInput(thread, 64, input), 3u);
    EXPECT_EQ(input, "");
    EXPECT_EQ(Describe(list.TakeThreadEvents(thread)),
              std::vector<std::string>{"32 {28204:64} ''"});
}

TEST(TargetListAssertions, TheListLeavesTheAssertionListenersWhenItGoes) {
    CVORN facade;
    {
        CTargetList list(&facade);
        EXPECT_EQ(facade.notifier().Assert(STPID(), TargetAddress(), "", "", 0), 3);
    }
    EXPECT_EQ(facade.notifier().Assert(STPID(), TargetAddress(), "", "", 0), 1);
}

TEST_F(TargetNotificationsTest, ResetsStayPendingUntilAcknowledged) {
    const VrellSerialNum other(VrellSerialNum::Demo, "other");
    EXPECT_FALSE(list.IsResetPending(probe));
    Raise(thread, 12, CNotifyParmeter());
    Raise(thread, 12, CNotifyParmeter());
    EXPECT_TRUE(list.IsResetPending(probe));
    EXPECT_FALSE(list.IsResetPending(other));
    // Refreshing the reset target leaves the reset pending.
    list.ProcessPendingTargets(nullptr);
    list.ProcessPendingTargets(nullptr);
    EXPECT_TRUE(list.IsResetPending(probe));
    EXPECT_TRUE(facade.IsValidThread(thread));
    // Both resets, and the thread's register context dropped when the refresh reads it again.
    EXPECT_EQ(
        Describe(list.TakeThreadEvents(thread)),
        (std::vector<std::string>{"12 {NotifyType=28204:0 Reason=28204:0 State=28204:0} ''",
                                  "12 {NotifyType=28204:0 Reason=28204:0 State=28204:0} ''",
                                  "34 {NotifyType=28204:0 Reason=28204:0 State=28204:0} ''"}));

    list.AcknowledgeReset(probe);
    EXPECT_FALSE(list.IsResetPending(probe));
    list.AcknowledgeReset(probe);

    // A probe the registry does not know loses its pending reset before the failure.
    list.OnTargetNotification(STPID::ForThread(STPIDCore(other, 0, 0), 0), 12, CNotifyParmeter());
    EXPECT_TRUE(list.IsResetPending(other));
    try {
        list.AcknowledgeReset(other);
        ADD_FAILURE() << "no failure";
    } catch (const Scripting::TargetInvalid& e) {
        EXPECT_STREQ(e.what(), "Not connected to probe demo other");
    }
    EXPECT_FALSE(list.IsResetPending(other));
    EXPECT_FALSE(list.IsResetPending(probe));
}

TEST_F(TargetNotificationsTest, TheLoadedTargetIsTheThreadAnnouncedLast) {
    const STPID elsewhere = STPID::ForThread(STPIDCore(probe, 0, 1), 0);
    struct loaded_case {
        bool announce;
        STPID asked;
        STPID expected;
    };
    const loaded_case cases[] = {
        {false, thread, thread},
        {true, thread, SoftwareThread(7)},
        {true, elsewhere, elsewhere},
    };
    for (const loaded_case& c : cases) {
        SCOPED_TRACE(c.asked.ToString());
        if (c.announce) {
            Raise(SoftwareThread(7), 15, Announcement(0, 0, 0, "t"));
        }
        EXPECT_EQ(list.TakeLoadedTarget(c.asked), c.expected);
        // The record is empty afterwards, whatever was answered.
        EXPECT_EQ(list.TakeLoadedTarget(thread), thread);
    }
    Announce(7);
    list.ClearLoadedTarget();
    EXPECT_EQ(list.TakeLoadedTarget(thread), thread);
}

TEST_F(TargetNotificationsTest, AnnouncedThreadsAreMadeOnTheNextPass) {
    const std::string scanned = ScanLog();
    list.OnTargetNotification(SoftwareThread(1), 15, Announcement(4, 9, 2, "first"));
    const std::vector<std::string> events = Describe(list.TakeThreadEvents(SoftwareThread(1)));
    EXPECT_EQ(events, std::vector<std::string>{"15 {Additional=28204:2 NotifyType=28204:1 "
                                               "Param=28204:4 ProcType=28204:9} 'first'"});
    Announce(2);
    EXPECT_FALSE(facade.IsValidThread(SoftwareThread(1)));
    list.ProcessPendingTargets(nullptr);
    EXPECT_EQ(made, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_TRUE(facade.IsValidThread(SoftwareThread(1)));
    EXPECT_FALSE(facade.IsValidThread(SoftwareThread(2)));
    // The failed thread's lines reach the scan log with the others.
    EXPECT_EQ(ScanLog(), scanned + "\nmaking 1\nmaking 2");

    // A pass with nothing logged leaves the log as it was.
    list.ProcessPendingTargets(nullptr);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(ScanLog(), scanned + "\nmaking 1\nmaking 2");

    // A target that went away is reported and leaves the registry on the next pass.
    Raise(SoftwareThread(1), 17, CNotifyParmeter());
    EXPECT_TRUE(facade.IsValidThread(SoftwareThread(1)));
    list.ProcessPendingTargets(nullptr);
    EXPECT_EQ(callbacks.removed, std::vector<std::string>{SoftwareThread(1).ToString()});
    EXPECT_FALSE(facade.IsValidThread(SoftwareThread(1)));
}

TEST_F(TargetNotificationsTest, AFailedPassKeepsTheThreadsItDidNotReach) {
    announceDuringScan = true;
    Announce(1);
    Announce(3);
    Announce(4);
    EXPECT_THROW(list.ProcessPendingTargets(nullptr), std::logic_error);
    EXPECT_EQ(made, (std::vector<std::uint16_t>{1, 3}));
    announceDuringScan = false;
    // Thread 4 was announced before thread 5 and is made first.
    list.ProcessPendingTargets(nullptr);
    EXPECT_EQ(made, (std::vector<std::uint16_t>{1, 3, 4, 5}));
    for (std::uint16_t number : {1, 4, 5}) {
        EXPECT_TRUE(facade.IsValidThread(SoftwareThread(number))) << number;
    }
    EXPECT_FALSE(facade.IsValidThread(SoftwareThread(3)));
}

TEST_F(TargetNotificationsTest, DisconnectDropsEventsAndAnnouncementsButNotResets) {
    Raise(thread, 12, CNotifyParmeter());
    Announce(1);
    list.Disconnect();
    EXPECT_TRUE(list.TakeThreadEvents(thread).empty());
    EXPECT_TRUE(list.TakeThreadEvents(SoftwareThread(1)).empty());
    EXPECT_TRUE(list.IsResetPending(probe));
    list.ProcessPendingTargets(nullptr);
    EXPECT_TRUE(made.empty());
}

} // namespace
