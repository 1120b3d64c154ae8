#include "debug/facade/tests/view_operations_fixture.h"

#include "debug/facade/vorn_profiler_interface.h"
#include "debug/tests/support/stand_in_call_stack.h"
#include "debug/threads/program_file_context.h"
#include "protocol/client/tests/support/recording_progress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using fops_test::text_of;
using test_support::message_of;

class thread_view_more_test : public fops_test::view_fixture {
protected:
    CVORN::ThreadView& view = facade.threadView;

    std::string Path(const std::string& name) const { return files.path() + name; }
    std::vector<std::uint8_t> FileBytes(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    test_support::scratch_directory files;
    test_support::recording_progress progress;
    const MemoryAccessDescriptor ram{};
};

TEST_F(thread_view_more_test, unknown_threads_raise) {
    std::ofstream(Path("in.bin")) << "data";
    const std::vector<std::pair<const char*, std::function<void(const STPID&)>>> calls = {
        {"LoadBinaryFile",
         [&](const STPID& id) {
             view.LoadBinaryFile(id, Path("in.bin"), TargetAddress(0x1000, 1), 0, 4, ram, progress);
         }},
        {"SaveBinaryFile",
         [&](const STPID& id) {
             view.SaveBinaryFile(id, Path("out.bin"), TargetAddress(0x1000, 1), 4, ram, progress);
         }},
        {"GetProgramFile", [&](const STPID& id) { view.GetProgramFile(id); }},
        {"GetCallStack", [&](const STPID& id) { view.GetCallStack(id); }},
        {"GetTraceSupport", [&](const STPID& id) { view.GetTraceSupport(id); }},
        {"GetRealTimeTrace", [&](const STPID& id) { view.GetRealTimeTrace(id); }},
        {"GetDownloader", [&](const STPID& id) { view.GetDownloader(id); }},
    };
    for (const STPID& id : MissingThreads()) {
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.first) + " " + text_of(id));
            EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { call.second(id); }),
                      InvalidIdentifier(id));
        }
    }
    // Nothing was written, and nothing stays locked.
    EXPECT_TRUE(comms->memory.empty());
    std::thread other([&] { EXPECT_TRUE(view.TestConnectThread(Thread(0))); });
    other.join();
}

TEST_F(thread_view_more_test, binary_files_go_to_and_come_from_thread_memory) {
    std::ofstream(Path("in.bin"), std::ios::binary) << "headerPAYLOAD";
    view.LoadBinaryFile(Thread(0), Path("in.bin"), TargetAddress(0x2000, 1), 6, 7, ram, progress);
    EXPECT_EQ(comms->GetBytes(0x2000, 7),
              (std::vector<std::uint8_t>{'P', 'A', 'Y', 'L', 'O', 'A', 'D'}));
    view.SaveBinaryFile(Thread(1), Path("out.bin"), TargetAddress(0x2001, 1), 5, ram, progress);
    EXPECT_EQ(FileBytes("out.bin"), (std::vector<std::uint8_t>{'A', 'Y', 'L', 'O', 'A'}));
    // The transfers opened and closed their own connections.
    EXPECT_FALSE(facade.HoldsKeptLock());

    // A thread connected by the script stays connected after a transfer joined its connection.
    bool newlyConnected = false;
    ASSERT_TRUE(view.ConnectThread(Thread(0), newlyConnected));
    view.SaveBinaryFile(Thread(0), Path("joined.bin"), TargetAddress(0x2000, 1), 2, ram, progress);
    {
        ThreadConnection inner(Made(0), false);
        EXPECT_TRUE(inner.IsConnected());
        EXPECT_FALSE(inner.MadeConnection());
    }
    view.DisconnectThread(Thread(0));
    EXPECT_EQ(FileBytes("joined.bin"), (std::vector<std::uint8_t>{'P', 'A'}));

    // A comms that refuses the accesses: the transfers name the failing stretch.
    comms->Fail("WriteDataBuffer");
    EXPECT_EQ(message_of<Scripting::Error>([&] {
                  view.LoadBinaryFile(Thread(0), Path("in.bin"), TargetAddress(0x3000, 1), 0, 4,
                                      ram, progress);
              }),
              "Error writing 4 bytes memory at 0x3000");
    comms->Heal("WriteDataBuffer");
    comms->Fail("ReadDataBuffer");
    EXPECT_EQ(message_of<Scripting::Error>([&] {
                  view.SaveBinaryFile(Thread(0), Path("out2.bin"), TargetAddress(0x2000, 1), 4, ram,
                                      progress);
              }),
              "Error reading 4 bytes from memory at 0x2000");
}

TEST_F(thread_view_more_test, objects_of_later_subsystems_are_those_the_thread_holds) {
    // Nothing set them yet.
    EXPECT_EQ(view.GetProgramFile(Thread(0)), nullptr);
    EXPECT_EQ(view.GetCallStack(Thread(0)), nullptr);
    EXPECT_EQ(view.GetTraceSupport(Thread(0)), nullptr);

    xq_test::stand_in_call_stack stack(Made(1));
    Made(1).SetCallStack(&stack);
    EXPECT_EQ(view.GetCallStack(Thread(1)), &stack);
    EXPECT_EQ(view.GetCallStack(Thread(0)), nullptr);
    Made(1).SetCallStack(nullptr);
}

TEST_F(thread_view_more_test, the_profiler_interface_finds_its_thread_under_the_registry_lock) {
    CVornProfilerInterface* profiler = view.GetRealTimeTrace(Thread(1));
    ASSERT_NE(profiler, nullptr);
    EXPECT_EQ(view.GetRealTimeTrace(Thread(1)), profiler);
    EXPECT_NE(view.GetRealTimeTrace(Thread(0)), profiler);

    const LockedThread target = profiler->GetLockedThread();
    {
        auto held = target.Acquire();
        EXPECT_EQ(held.object, &Made(1));
        // Held under the lock of the registry the thread's target belongs to.
        EXPECT_NE(held.lock, nullptr);
    }
    // Gone with its probe; a thread registered again under the identifier is found instead.
    facade.RemoveProbe(Core().probe);
    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { target.Acquire(); }),
              InvalidIdentifier(Thread(1)));
    facade.ConnectTargets(Description(), log);
    auto again = target.Acquire();
    ASSERT_NE(again.object, nullptr);
    EXPECT_EQ(text_of(again->id()), text_of(Thread(1)));
}

TEST_F(thread_view_more_test, a_downloader_stays_bound_to_its_thread) {
    const LockedRef<CTextObjectFile::Downloader> downloader = view.GetDownloader(Thread(0));
    {
        auto held = downloader.Acquire();
        ASSERT_NE(held.object, nullptr);
        EXPECT_NE(held.lock, nullptr);
        // Its writes go to the thread's memory, unaligned and of odd length as well.
        const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};
        EXPECT_TRUE(held->Write(TargetAddress(0x4001, 1), bytes.size(), bytes.data()));
        EXPECT_EQ(comms->GetBytes(0x4001, 7), bytes);
        // A write the comms refuses answers false.
        comms->Fail("WriteDataBuffer");
        EXPECT_FALSE(held->Write(TargetAddress(0x5000, 1), bytes.size(), bytes.data()));
        comms->Heal("WriteDataBuffer");
    }
    // Its thread went with the probe: refused.
    facade.RemoveProbe(Core().probe);
    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { downloader.Acquire(); }),
              InvalidIdentifier(Thread(0)));
}

} // namespace
