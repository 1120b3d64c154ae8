#include "debug/facade/vorn.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/comms/comms_factory.h"
#include "debug/comms/probe_description.h"
#include "debug/comms/probe_lock.h"
#include "debug/registry/global_target.h"
#include "debug/targets/exec_trace_manager.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/test_registry.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/korva/korva_ip_thread.h"
#include "debug/threads/korva/pyrn_thread.h"
#include "debug/threads/models/arm_thread.h"
#include "debug/threads/models/custom_register_thread.h"
#include "debug/threads/models/gdbserver_thread.h"
#include "debug/threads/models/i386_thread.h"
#include "debug/threads/models/jov/jov_thread.h"
#include "debug/threads/shader/shader_thread.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <boost/make_shared.hpp>

namespace {

using test_support::message_of;
using xq_test::model_comms;

template <typename Id>
std::string text_of(const Id& id) {
    std::ostringstream out;
    out << id;
    return out.str();
}

// The entry-point patterns, opened up for the tests.
class open_view : public CVORN::View {
public:
    using View::OnLockedThread;
    using View::OnTarget;
    using View::OnTargetOrThrow;
    using View::OnThread;
    using View::OnThreadOrThrow;
    using View::View;
};

// A facade with one probe whose comms is a model: one SoC, one core with the hardware threads
// given. Probe locks live in a scratch directory.
class facade_test : public ::testing::Test {
protected:
    facade_test()
        : maker(comms_factory::probe_protocol_key,
                [this](zel::logger&, const CommsNotifier& notify) {
                    comms = boost::make_shared<model_comms>(notify);
                    return CommsPtr(comms);
                }) {
        facade.registry().SetLockDirectory(locks.path());
    }

    static ProbeDescription Description(std::uint32_t processorType = CGenericThread::kMips32,
                                        std::size_t threads = 2) {
        ProbeDescription description(xq_test::kTestProbe, "tcp", {});
        ConnectedCore& core = description.AddSoC().AddCore();
        for (std::uint32_t index = 0; index < threads; ++index) {
            ProcessorEntry entry;
            entry.socIndex = 0;
            entry.coreIndex = 0;
            entry.index = index;
            entry.processorType = processorType;
            entry.cpuInfo = boost::make_shared<xq_test::configured_cpu>();
            core.processors.push_back(entry);
        }
        return description;
    }

    std::vector<STPIDCore> Connect(std::uint32_t processorType = CGenericThread::kMips32) {
        return facade.ConnectTargets(Description(processorType), log);
    }

    static STPIDCore Core() { return STPIDCore(xq_test::kTestProbe, 0, 0); }
    static STPID Thread(std::uint16_t n) { return STPID::ForThread(Core(), n); }

    // Whether another process could take the probe's lock now.
    std::string SeenFromOtherProcess() {
        const std::string name = ProbeLockName(xq_test::kTestProbe);
        const std::string directory = locks.path();
        test_support::forked_child child([&](test_support::child_side& side) {
            recursive_mutex mutex(name, directory);
            try {
                RecursiveLock<zel::named_mutex> lock(mutex.mutex, mutex.count, 0);
                side.send("free");
            } catch (const CVrellLockFail&) {
                side.send("busy");
            }
        });
        const std::string answer = child.receive();
        EXPECT_EQ(child.wait(), 0);
        return answer;
    }

    test_support::scratch_directory locks;
    xq_test::core_models models;
    boost::shared_ptr<model_comms> comms;
    comms_factory::ScopedMaker maker;
    xq_test::recording_logger log;
    CVORN facade;
    open_view view{facade};
};

TEST_F(facade_test, starts_empty_with_its_settings_and_loggers) {
    EXPECT_FALSE(facade.HoldsKeptLock());
    EXPECT_TRUE(facade.GetConnectedProbes().empty());
    ASSERT_NE(facade.debuggerSettings().Find("ReadCodeDataFromPFileMode"), nullptr);
    EXPECT_EQ(*facade.debuggerSettings().Find("ReadCodeDataFromPFileMode"), 1);
    EXPECT_EQ(facade.debuggerSettings().values.size(), 1u);
    EXPECT_EQ(facade.defaultFileServerSettings().currentDirectory, "/");
    EXPECT_TRUE(facade.defaultFileServerSettings().output);
    EXPECT_FALSE(facade.defaultFileServerSettings().verbose);

    // A logger added to the facade hears each child logger; after removal it hears nothing.
    xq_test::recording_logger listener;
    facade.AddLogger(listener);
    for (const char* channel : {"comms", "target", "scan"}) {
        facade.log().channel(channel).error(std::string("through ") + channel);
    }
    facade.RemoveLogger(listener);
    facade.log().channel("comms").error("after removal");
    std::string heard;
    for (const auto& line : listener.lines) {
        heard += line.second + "\n";
    }
    EXPECT_NE(heard.find("through comms"), std::string::npos) << heard;
    EXPECT_NE(heard.find("through target"), std::string::npos) << heard;
    EXPECT_NE(heard.find("through scan"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("after removal"), std::string::npos) << heard;
}

TEST_F(facade_test, connects_lists_and_removes_probes) {
    const std::vector<STPIDCore> cores = Connect();
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(text_of(cores[0]), text_of(Core()));
    ASSERT_EQ(facade.GetConnectedProbes().size(), 1u);
    EXPECT_EQ(facade.GetConnectedProbes()[0], xq_test::kTestProbe);
    EXPECT_EQ(facade.GetProbeTargets(xq_test::kTestProbe).size(), 1u);

    EXPECT_TRUE(facade.IsValidThread(Thread(0)));
    EXPECT_TRUE(facade.IsValidThread(Thread(1)));
    EXPECT_FALSE(facade.IsValidThread(Thread(7)));
    EXPECT_FALSE(facade.IsValidThread(STPID()));

    facade.RemoveProbe(xq_test::kTestProbe);
    EXPECT_TRUE(facade.GetConnectedProbes().empty());
    EXPECT_FALSE(facade.IsValidThread(Thread(0)));
    // Removing it again changes nothing.
    facade.RemoveProbe(xq_test::kTestProbe);

    const std::string unknown =
        message_of<Scripting::TargetInvalid>([&] { facade.GetProbeTargets(xq_test::kTestProbe); });
    EXPECT_NE(unknown.find("Not connected to probe "), std::string::npos) << unknown;
}

TEST_F(facade_test, patterns_answer_neutral_or_raise_on_a_miss) {
    Connect();
    auto pc_kind = [](CGenericThread& thread) { return static_cast<int>(thread.id().kind); };
    auto threads = [](CGenericTarget& target) { return static_cast<int>(target.GetThreadCount()); };
    EXPECT_EQ(view.OnTarget(Core(), -1, threads), 2);
    EXPECT_EQ(view.OnThread(Thread(1), -1, pc_kind), 3);
    EXPECT_EQ(view.OnThreadOrThrow(Thread(1), pc_kind), 3);
    EXPECT_EQ(view.OnLockedThread(Thread(1), pc_kind), 3);

    const STPIDCore otherSoC(xq_test::kTestProbe, 4, 0);
    const STPIDCore otherProbe(VrellSerialNum(VrellSerialNum::Demo, "mips"), 0, 0);
    for (const STPIDCore& missing : {otherSoC, otherProbe, STPIDCore(xq_test::kTestProbe, 0, 3)}) {
        SCOPED_TRACE(text_of(missing));
        EXPECT_EQ(view.OnTarget(missing, -1, threads), -1);
        EXPECT_EQ(view.OnThread(STPID::ForThread(missing, 0), -1, pc_kind), -1);
        EXPECT_EQ(
            message_of<Scripting::TargetInvalid>([&] { view.OnTargetOrThrow(missing, threads); }),
            "Invalid Target Identifier: " + text_of(missing));
        EXPECT_EQ(
            message_of<Scripting::TargetInvalid>([&] { facade.targetView.LockTarget(missing); }),
            "Target invalid : " + text_of(missing));
    }
    // The target exists, the thread does not.
    EXPECT_EQ(
        message_of<Scripting::TargetInvalid>([&] { facade.threadView.LockThread(Thread(5)); }),
        "Invalid Target Identifier: " + text_of(Thread(5)));
    EXPECT_EQ(
        message_of<Scripting::TargetInvalid>([&] { view.OnThreadOrThrow(Thread(5), pc_kind); }),
        "Invalid Target Identifier: " + text_of(Thread(5)));

    // After the registry is emptied every neutral pattern answers its neutral value, and the
    // lock is free again after each throw.
    facade.ClearTargets();
    EXPECT_EQ(view.OnTarget(Core(), -1, threads), -1);
    EXPECT_EQ(view.OnThread(Thread(1), -1, pc_kind), -1);
    EXPECT_EQ(SeenFromOtherProcess(), "free");
}

TEST_F(facade_test, a_locked_reference_looks_its_object_up_again) {
    Connect();
    const LockedRef<CGenericThread> thread = facade.threadView.LockThread(Thread(1));
    const LockedRef<CGenericTarget> target = facade.targetView.LockTarget(Core());
    const LockedRef<Probe> probe = facade.LockProbe(xq_test::kTestProbe);
    EXPECT_EQ(thread.Acquire().object, thread.found());
    EXPECT_EQ(target.Acquire().object, target.found());
    EXPECT_EQ(probe.Acquire().object, probe.found());

    // Gone while the registry was unlocked: the second lock raises the first lock's error.
    facade.RemoveProbe(xq_test::kTestProbe);
    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { thread.Acquire(); }),
              "Invalid Target Identifier: " + text_of(Thread(1)));
    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { target.Acquire(); }),
              "Target invalid : " + text_of(Core()));
    EXPECT_NE(message_of<Scripting::TargetInvalid>([&] {
                  probe.Acquire();
              }).find("Not connected to probe "),
              std::string::npos);

    // Registered again meanwhile (as another kind of core): the reference reaches the new
    // objects, never the destroyed ones.
    Connect(CGenericThread::kMips64);
    const auto again = thread.Acquire();
    EXPECT_EQ(again->description().processorType, CGenericThread::kMips64);
    EXPECT_EQ(again.object, models.made.back());
    EXPECT_EQ(target.Acquire()->GetThreadCount(), 2u);
    EXPECT_EQ(probe.Acquire()->GetProbeId(), xq_test::kTestProbe);

    // A reference without a relock function cannot be acquired.
    EXPECT_THROW(LockedRef<CGenericThread>().Acquire(), std::bad_function_call);
}

TEST_F(facade_test, an_object_made_for_a_thread_outlives_its_reference_but_not_its_thread) {
    Connect();
    struct helper {
        explicit helper(CGenericThread& thread) : id(thread.id()) {}
        STPID id;
    };
    std::weak_ptr<helper> watch;
    LockedRef<helper>::Held held;
    {
        const LockedRef<helper> made = facade.HoldForThread<helper>(
            Thread(1), [](CGenericThread& thread) { return std::make_shared<helper>(thread); });
        watch = std::shared_ptr<helper>(made.Acquire().owner);
        held = made.Acquire();
        EXPECT_EQ(held->id, Thread(1));
        held = LockedRef<helper>::Held();
        held = made.Acquire();
    }
    // The reference is gone; the lock taken through it keeps the object.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(held->id, Thread(1));
    held = LockedRef<helper>::Held();
    EXPECT_TRUE(watch.expired());

    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] {
                  facade.HoldForThread<helper>(Thread(6), [](CGenericThread& thread) {
                      return std::make_shared<helper>(thread);
                  });
              }),
              "Invalid Target Identifier: " + text_of(Thread(6)));
    // The thread it serves went while the registry was unlocked.
    const LockedRef<helper> orphan = facade.HoldForThread<helper>(
        Thread(0), [](CGenericThread& thread) { return std::make_shared<helper>(thread); });
    facade.ClearTargets();
    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { orphan.Acquire(); }),
              "Invalid Target Identifier: " + text_of(Thread(0)));
}

// A thread model whose objects take the first free one of two fixed places, so that a thread
// made again after the registry was emptied lands where its predecessor was.
class same_place_thread : public xq_test::core_thread {
public:
    using core_thread::core_thread;

    static void* operator new(std::size_t size) {
        if (size > sizeof(same_place_thread)) {
            throw std::bad_alloc();
        }
        for (place& p : places) {
            if (!p.used) {
                p.used = true;
                return p.bytes;
            }
        }
        throw std::bad_alloc();
    }
    static void operator delete(void* object) {
        for (place& p : places) {
            if (p.bytes == object) {
                p.used = false;
            }
        }
    }

private:
    struct place {
        alignas(std::max_align_t) unsigned char bytes[sizeof(xq_test::core_thread) + 64];
        bool used = false;
    };
    static place places[2];
};

same_place_thread::place same_place_thread::places[2];

TEST_F(facade_test, an_object_made_for_a_thread_refuses_a_thread_made_again_in_its_place) {
    thread_factory::ScopedModel placed(
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
           CGenericTarget* target, zel::logger&, CGenericThread* parent) {
            return std::unique_ptr<CGenericThread>(
                new same_place_thread(id, comms, processor, target, parent));
        });
    Connect();
    struct helper {
        explicit helper(CGenericThread& thread) : made(&thread) {}
        CGenericThread* made;
    };
    const LockedRef<helper> held = facade.HoldForThread<helper>(
        Thread(0), [](CGenericThread& thread) { return std::make_shared<helper>(thread); });
    const CGenericThread* before = facade.threadView.LockThread(Thread(0)).found();
    EXPECT_NO_THROW(held.Acquire());

    // Another thread of this process replaces the registry's threads while the reference waits.
    std::thread replacer([&] {
        facade.ClearTargets();
        facade.ConnectTargets(Description(), log);
    });
    replacer.join();
    const auto again = facade.threadView.LockThread(Thread(0)).Acquire();
    // The new thread sits at the old one's address, yet it is another thread.
    ASSERT_EQ(again.object, before);
    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { held.Acquire(); }),
              "Invalid Target Identifier: " + text_of(Thread(0)));
    // A reference made for the new thread reaches it.
    const LockedRef<helper> fresh = facade.HoldForThread<helper>(
        Thread(0), [](CGenericThread& thread) { return std::make_shared<helper>(thread); });
    EXPECT_EQ(fresh.Acquire()->made, again.object);
}

TEST_F(facade_test, a_connected_thread_keeps_the_registry_locked_until_a_disconnect) {
    Connect();
    EXPECT_EQ(SeenFromOtherProcess(), "free");
    bool newly = false;
    EXPECT_TRUE(facade.threadView.ConnectThread(Thread(0), newly));
    EXPECT_TRUE(newly);
    EXPECT_TRUE(facade.HoldsKeptLock());
    EXPECT_EQ(SeenFromOtherProcess(), "busy");

    // Another thread of this process waits in its next entry point.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        facade.IsValidThread(Thread(0));
        entered = true;
    });

    // A second thread joins the kept lock; connecting an open thread again is not new.
    EXPECT_TRUE(facade.threadView.ConnectThread(Thread(1), newly));
    EXPECT_TRUE(newly);
    EXPECT_TRUE(facade.threadView.ConnectThread(Thread(1), newly));
    EXPECT_FALSE(newly);
    EXPECT_FALSE(entered);

    // The lock goes with its last holder, in either order and either way of letting go.
    facade.threadView.DisconnectThread(Thread(1));
    EXPECT_TRUE(facade.HoldsKeptLock());
    EXPECT_EQ(SeenFromOtherProcess(), "busy");
    facade.threadView.DisconnectThread(Thread(0));
    EXPECT_FALSE(facade.HoldsKeptLock());
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(SeenFromOtherProcess(), "free");

    EXPECT_TRUE(facade.threadView.ConnectThread(Thread(0), newly));
    EXPECT_TRUE(facade.threadView.ConnectThread(Thread(1), newly));
    facade.threadView.ForceDisconnectThread(Thread(0));
    EXPECT_TRUE(facade.HoldsKeptLock());
    EXPECT_EQ(SeenFromOtherProcess(), "busy");
    facade.threadView.ForceDisconnectThread(Thread(1));
    EXPECT_FALSE(facade.HoldsKeptLock());
    EXPECT_EQ(SeenFromOtherProcess(), "free");

    // A holder that left the registry holds the lock no more: the next holder to go drops it.
    EXPECT_TRUE(facade.threadView.ConnectThread(Thread(0), newly));
    facade.ClearTargets();
    Connect();
    EXPECT_TRUE(facade.threadView.ConnectThread(Thread(1), newly));
    EXPECT_EQ(SeenFromOtherProcess(), "busy");
    facade.threadView.DisconnectThread(Thread(1));
    EXPECT_FALSE(facade.HoldsKeptLock());
    EXPECT_EQ(SeenFromOtherProcess(), "free");
    EXPECT_EQ(message_of<Scripting::TargetInvalid>(
                  [&] { facade.threadView.ConnectThread(Thread(9), newly); }),
              "Invalid Target Identifier: " + text_of(Thread(9)));
    EXPECT_FALSE(newly);
}

TEST_F(facade_test, destroying_the_facade_releases_a_kept_lock) {
    auto own = std::make_unique<CVORN>();
    own->registry().SetLockDirectory(locks.path());
    own->ConnectTargets(Description(), log);
    bool newly = false;
    ASSERT_TRUE(own->threadView.ConnectThread(Thread(0), newly));
    ASSERT_TRUE(own->HoldsKeptLock());
    EXPECT_EQ(SeenFromOtherProcess(), "busy");
    own.reset();
    EXPECT_EQ(SeenFromOtherProcess(), "free");
}

TEST_F(facade_test, a_scoped_connection_selects_and_restores) {
    Connect();
    {
        // Nothing selected yet: connects the thread, and disconnects it at the end.
        CVORN::ScopedConnection scoped(facade, Thread(1));
        EXPECT_TRUE(scoped.Succeeded());
        EXPECT_EQ(comms->GetCurrentSTPID(), Thread(1));
    }
    EXPECT_EQ(*models.disconnected, std::vector<STPID>{Thread(1)});
    EXPECT_FALSE(facade.HoldsKeptLock());

    // Thread 0 selected: a scoped connection for it changes nothing.
    bool newly = false;
    ASSERT_TRUE(facade.threadView.ConnectThread(Thread(0), newly));
    models.disconnected->clear();
    {
        CVORN::ScopedConnection scoped(facade, Thread(0));
        EXPECT_TRUE(scoped.Succeeded());
    }
    EXPECT_TRUE(models.disconnected->empty());
    EXPECT_EQ(comms->GetCurrentSTPID(), Thread(0));

    // Thread 1 while thread 0 is selected: thread 0 is selected again afterwards.
    {
        CVORN::ScopedConnection scoped(facade, Thread(1));
        EXPECT_TRUE(scoped.Succeeded());
        EXPECT_EQ(comms->GetCurrentSTPID(), Thread(1));
    }
    EXPECT_EQ(comms->GetCurrentSTPID(), Thread(0));

    // An unknown target: nothing happens, no success.
    CVORN::ScopedConnection missing(facade,
                                    STPID::ForThread(STPIDCore(xq_test::kTestProbe, 2, 0), 0));
    EXPECT_FALSE(missing.Succeeded());
    facade.threadView.DisconnectThread(Thread(0));
}

// Records what the notifier hands on.
struct recorded_callback {
    std::vector<STPID> ids;
    NOTIFICATION_STATUS answer = 7;
    TargetNotifier::Callback Get() {
        return [this](const STPID& id, APPNOTIFY, const CNotifyParmeter&) {
            ids.push_back(id);
            return answer;
        };
    }
};

TEST_F(facade_test, notifications_reach_the_callback_per_thread) {
    Connect();
    recorded_callback recorded;
    facade.notifier().SetCallback(recorded.Get());

    struct Case {
        STPID id;
        std::vector<STPID> reached;
        NOTIFICATION_STATUS answer;
    };
    STPID tc = Thread(1);
    tc.tc = 2;
    const Case cases[] = {
        {STPID::ForCoreContext(Core()), {Thread(0), Thread(1)}, 7},
        {Thread(1), {Thread(1)}, 7},
        {tc, {tc}, 7},
        // No target for the identifier: 1, and the callback is not called.
        {STPID::ForThread(STPIDCore(xq_test::kTestProbe, 3, 0), 0), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text_of(c.id));
        recorded.ids.clear();
        // Through the comms, as a comms reports an event.
        EXPECT_EQ(comms->Notify(c.id, 12, CNotifyParmeter(3, 4)), c.answer);
        EXPECT_EQ(recorded.ids, c.reached);
    }

    // An empty callback installs the default one, which answers 0; the previous one comes back.
    TargetNotifier::Callback previous = facade.notifier().SetCallback({});
    recorded.ids.clear();
    EXPECT_EQ(previous(Thread(0), 1, CNotifyParmeter()), 7);
    EXPECT_EQ(facade.NotifyTarget(Thread(0), 12, CNotifyParmeter()), 0);
    EXPECT_EQ(recorded.ids, std::vector<STPID>{Thread(0)});
}

TEST_F(facade_test, events_a_comms_reports_reach_the_breakpoint_managers_listener_first) {
    Connect();
    std::vector<std::string> heard;
    facade.notifier().SetCallback(
        [&heard](const STPID& id, APPNOTIFY kind, const CNotifyParmeter&) {
            heard.push_back("scripts " + text_of(id) + " " + std::to_string(kind));
            return NOTIFICATION_STATUS(0);
        });
    CGenericTarget* target = nullptr;
    {
        const VornLockHolder lock = facade.LockRegistry();
        target = facade.FindTarget(Core());
    }
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->GetBreakpointManager());
    target->GetBreakpointManager()->SetNotificationCallback(
        [&heard](const STPID& id, std::uint32_t kind, const COSInfo* info) {
            heard.push_back("listener " + text_of(id) + " " + std::to_string(kind) +
                            (info == nullptr ? " without OS information"
                                             : " OS kind " + std::to_string(info->osKind)));
        });
    STPID process = Thread(0);
    process.softwareThread = 300;
    EXPECT_EQ(comms->Notify(Thread(1), 20, CNotifyParmeter()), 0);
    EXPECT_EQ(comms->Notify(process, 16, CNotifyParmeter()), 0);
    // The record that goes with an event is the empty one.
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "listener " + text_of(Thread(1)) + " 20 OS kind 0",
                         "scripts " + text_of(Thread(1)) + " 20",
                         "listener " + text_of(process) + " 16 OS kind 0",
                         "scripts " + text_of(process) + " 16",
                     }));
    target->GetBreakpointManager()->SetNotificationCallback({});
}

struct recorded_io : TargetNotifier::OutputSink,
                     TargetNotifier::InputProvider,
                     TargetNotifier::InputRequestListener {
    std::vector<std::string> events;
    void Output(const STPID&, std::uint32_t kind, const std::string& text) override {
        events.push_back("output " + std::to_string(kind) + " " + text);
    }
    std::string ReadInput(const STPID&, std::uint32_t count) override {
        return std::string(count, 'x');
    }
    void InputRequested(const STPID&, std::uint32_t count) override {
        events.push_back("requested " + std::to_string(count));
    }
};

struct answering_handler : AssertNotify {
    explicit answering_handler(NOTIFICATION_STATUS answer) : answer(answer) {}
    NOTIFICATION_STATUS Notify(const STPID&, const TargetAddress&, const std::string& message,
                               const std::string&, std::int32_t) override {
        heard.push_back(message);
        return answer;
    }
    NOTIFICATION_STATUS answer;
    std::vector<std::string> heard;
};

TEST(target_notifier, routes_output_input_and_assertions) {
    TargetNotifier notifier;
    const STPID id;
    std::string text = "stale";

    // Nothing installed: output is dropped, input answers 0, an assertion 1.
    notifier.Output(id, 0x10000, "lost");
    EXPECT_EQ(notifier.ReadInput(id, 3, text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(notifier.Assert(id, TargetAddress(0x80001000, TargetAddress::kind_32), "failed",
                              "main.c", 12),
              1);

    recorded_io io;
    notifier.SetOutputSink(&io);
    notifier.SetInputRequestListener(&io);
    notifier.Output(id, 16, "served");
    EXPECT_EQ(notifier.ReadInput(id, 4, text), 3u);
    notifier.SetInputProvider(&io);
    EXPECT_EQ(notifier.ReadInput(id, 2, text), 1u);
    EXPECT_EQ(text, "xx");
    EXPECT_EQ(io.events, (std::vector<std::string>{"output 16 served", "requested 4"}));

    // Every handler is told; the answer is the last that differed from 1.
    answering_handler normal(1), special(5);
    notifier.AddAssertHandler(&normal);
    notifier.AddAssertHandler(&special);
    notifier.AddAssertHandler(&special);
    EXPECT_EQ(notifier.Assert(id, TargetAddress(), "first", "a.c", 1), 5);
    notifier.RemoveAssertHandler(&special);
    EXPECT_EQ(notifier.Assert(id, TargetAddress(), "second", "a.c", 2), 1);
    EXPECT_EQ(normal.heard, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(special.heard, std::vector<std::string>{"first"});
}

TEST_F(facade_test, execution_trace_records_are_taken_once) {
    STPID thread;
    thread.Assign(STPIDCore(VrellSerialNum("ZA-zez 00042"), 0, 0), 3, 0, 2);
    facade.execTrace().RecordStatus(thread, 8, 1, TargetAddress(0x80001000, 1));
    facade.FrameDetails(thread, 0, Scripting::Any(std::string("main")));
    facade.RecordExecutionFrame(thread, "x", Scripting::Any(1u), "1");
    facade.execTrace().CompleteFrame(thread, {});
    const Scripting::Any records = facade.GetExecutionTraceMessages();
    ASSERT_EQ(records.size(), 1u);
    const Scripting::Any record = records.get_element(0);
    ASSERT_EQ(record.type(), Scripting::any_map_any);
    const auto& fields = record.payload_as<std::map<std::string, Scripting::Any>>();
    EXPECT_EQ(Scripting::Any::ToString(fields.at("pc")), "0x80001000");
    EXPECT_EQ(fields.at("call_stack_frames").size(), 1u);
    EXPECT_EQ(fields.at("eval_expressions").size(), 1u);
    EXPECT_EQ(facade.GetExecutionTraceMessages().size(), 0u);
}

TEST_F(facade_test, policies_reach_the_registry_without_the_lock) {
    facade.AcquireTargetsExclusively();
    EXPECT_TRUE(facade.registry().ExclusiveAcquisition());
    facade.EnableAllMemory(xq_test::kTestProbe);
    EXPECT_TRUE(facade.registry().AllMemoryEnabledFor(xq_test::kTestProbe));
    // Exclusive acquisition holds the connection lock from now on; it survives a clear.
    Connect();
    facade.ClearTargets();
    EXPECT_TRUE(facade.registry().ExclusiveAcquisition());
}

TEST(facade_global, is_one_object) {
    EXPECT_EQ(&CVORN::Global(), &CVORN::Global());
}

// The product's facade brings the small, Korva and shader thread models with it; processor types
// whose models are not part of the product, and codes that name no processor, are still refused.
TEST(facade_global, registers_the_small_thread_models) {
    CVORN::Global();
    auto comms = boost::make_shared<model_comms>();
    xq_test::capture_logger logger;
    const STPID id = STPID::ForThread(STPIDCore(xq_test::kTestProbe, 0, 0), 0);
    const auto make = [&](std::uint32_t type) {
        ProcessorEntry entry;
        entry.processorType = type;
        return CreateThread(id, comms, entry, nullptr, logger, nullptr);
    };
    const struct {
        std::uint32_t type;
        std::function<bool(CGenericThread&)> is_model;
    } made[] = {
        {0x0801, [](CGenericThread& t) { return dynamic_cast<CThreadARM7*>(&t) != nullptr; }},
        {0x4000, [](CGenericThread& t) { return dynamic_cast<CThreadCRB*>(&t) != nullptr; }},
        {0xF000, [](CGenericThread& t) { return dynamic_cast<CThreadi386*>(&t) != nullptr; }},
        {0xFE00, [](CGenericThread& t) { return dynamic_cast<CThreadGdbServer*>(&t) != nullptr; }},
        {0x1800, [](CGenericThread& t) { return dynamic_cast<CThreadJOV*>(&t) != nullptr; }},
        {0x1000, [](CGenericThread& t) { return typeid(t) == typeid(CThreadQLV1); }},
        {0x1100, [](CGenericThread& t) { return typeid(t) == typeid(CThreadOskelt); }},
        {0x1299, [](CGenericThread& t) { return typeid(t) == typeid(CThreadKorvaIP); }},
        {0x1301, [](CGenericThread& t) { return typeid(t) == typeid(CThreadKorva2); }},
        {0x1220, [](CGenericThread& t) { return typeid(t) == typeid(CPYRN); }},
        {0x1298, [](CGenericThread& t) { return typeid(t) == typeid(CPYRN2); }},
        {0xFD00, [](CGenericThread& t) { return typeid(t) == typeid(CThreadShader); }},
    };
    for (const auto& c : made) {
        const std::unique_ptr<CGenericThread> thread = make(c.type);
        ASSERT_TRUE(thread) << std::hex << c.type;
        EXPECT_TRUE(c.is_model(*thread)) << std::hex << c.type;
        EXPECT_EQ(thread->id(), id);
    }
    for (std::uint32_t type : {0x0800u, 0x1201u, 0x2003u, 0x3fffu, 0x4001u, 0xFFFFu}) {
        EXPECT_EQ(message_of<std::runtime_error>([&] { make(type); }),
                  "Processor type not recognised")
            << std::hex << type;
    }
}

} // namespace
