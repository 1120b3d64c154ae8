/*
 * Checks the part of the thread view that deals with program files: handing out a symbol table
 * record together with its locks, refreshing a thread's program file context and following a
 * shared library loader. The record keeps the symbol lock and the registry lock until it is filled
 * again or destroyed, so the tests probe from other threads whether the locks are free at each
 * stage.
 */
#include "debug/facade/tests/view_operations_fixture.h"

#include "debug/download/download_request.h"
#include "debug/facade/locked_symbol_table.h"
#include "debug/threads/program_file_context.h"
#include "objfile/tests/support/symbol_lock_probe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using fops_test::text_of;
using test_support::message_of;

// A thread's view of program files that counts what it is asked.
class counting_context : public ProgramFileContext {
public:
    ProgramFileContainer* programFile() override { return nullptr; }
    bool UsesOverlays() override { return false; }
    void ClearSyncAddresses() override {}
    void ShareFrom(ProgramFileContext&, std::uint32_t) override {}
    // The one call that is counted; the other overrides give just enough of an answer to make the
    // class usable.
    void Refresh() override { ++refreshes; }

    int refreshes = 0;
};

// Stands in for a program file without overlays. The lock test needs only its address, which makes
// the record report a program file.
class no_overlays : public ProgramFileContainer {
public:
    handles::OverlayAreaHandle OverlayAreaOf(const TargetAddress&) override {
        return handles::NullOverlayAreaHandle();
    }
    handles::OverlayHandle LoadedOverlayIn(const handles::OverlayAreaHandle&) override {
        return handles::NullOverlayHandle();
    }
};

class program_file_view_test : public fops_test::view_fixture {
protected:
    CVORN::ThreadView& view = facade.threadView;
};

TEST_F(program_file_view_test, unknown_threads_raise_and_hold_nothing) {
    const std::vector<std::pair<const char*, std::function<void(const STPID&)>>> calls = {
        {"GetSymbolTable",
         [&](const STPID& id) {
             // The record lives inside the lambda, so it is destroyed while the exception passes
             // through, before the lock checks after the loop.
             LockedSymbolTable record;
             view.GetSymbolTable(record, id);
         }},
        {"UpdateProgramFiles", [&](const STPID& id) { view.UpdateProgramFiles(id); }},
        {"InstallSharedLibraryNotifier",
         [&](const STPID& id) {
             CDownLoadRequest request;
             request.path = "/bin/true";
             view.InstallSharedLibraryNotifier(id, request);
         }},
    };
    for (const STPID& id : MissingThreads()) {
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.first) + " " + text_of(id));
            EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { call.second(id); }),
                      InvalidIdentifier(id));
        }
    }
    EXPECT_TRUE(objfile_testing::SymbolLockFreeForOthers());
    std::thread other([&] { EXPECT_TRUE(view.TestConnectThread(Thread(0))); });
    // A registry lock left behind would keep the other thread waiting and hang the test here.
    other.join();
    // A record that holds nothing has no program file.
    EXPECT_FALSE(CVORN::ThreadView::HasProgramFile(LockedSymbolTable()));
}

TEST_F(program_file_view_test, the_symbol_table_record_holds_both_locks_until_it_goes) {
    // Kept on the heap so that the test can choose the moment the record, and with it the locks,
    // goes away.
    auto record = std::make_unique<LockedSymbolTable>();
    view.GetSymbolTable(*record, Thread(0));
    EXPECT_FALSE(CVORN::ThreadView::HasProgramFile(*record));
    EXPECT_EQ(SymbolAccessLock::Global().nesting(), 1);
    EXPECT_FALSE(objfile_testing::SymbolLockFreeForOthers());
    // The registry lock is held too: the holder is the registry's.
    EXPECT_NE(record->registryLock, nullptr);
    // The thread found under it comes with the record.
    ASSERT_NE(record->thread, nullptr);
    EXPECT_EQ(record->thread, facade.FindThread(Thread(0)));

    // Filled again: the old locks are given back, not stacked.
    no_overlays files;
    {
        // The record already holds the registry lock on this thread, so this hold nests inside it.
        // The braces end it before the record is filled again.
        VornLockHolder lock = facade.LockRegistry();
        facade.FindTarget(Core())->SetProgramFile(&files);
    }
    view.GetSymbolTable(*record, Thread(1));
    // Still 1, although the record has been filled twice; stacked locks would show 2.
    EXPECT_EQ(SymbolAccessLock::Global().nesting(), 1);
    EXPECT_TRUE(CVORN::ThreadView::HasProgramFile(*record));
    EXPECT_EQ(record->programFile, &files);
    EXPECT_EQ(record->thread, facade.FindThread(Thread(1)));
    EXPECT_NE(record->thread, facade.FindThread(Thread(0)));

    record.reset();
    EXPECT_TRUE(objfile_testing::SymbolLockFreeForOthers());
    std::thread other([&] { EXPECT_TRUE(view.TestConnectThread(Thread(0))); });
    other.join();
    VornLockHolder lock = facade.LockRegistry();
    // The container is a local of this test while the target belongs to the fixture and outlives
    // it, so the pointer has to be taken back before the test returns.
    facade.FindTarget(Core())->SetProgramFile(nullptr);
}

TEST_F(program_file_view_test, program_file_refreshes_reach_the_thread_s_view) {
    // Without a view of program files they do nothing.
    view.UpdateProgramFiles(Thread(0));
    // Nor is a loader followed: there is no program file to name one.
    CDownLoadRequest request;
    request.path = "/bin/true";
    view.InstallSharedLibraryNotifier(Thread(0), request);
    EXPECT_FALSE(Made(0).GetSharedLibraryState().Installed());

    auto context = std::make_unique<counting_context>();
    // Taken before ownership moves to the thread. The object itself stays where it is, so the
    // counter can still be read through this reference.
    counting_context& seen = *context;
    Made(1).SetProgramFileContext(std::move(context));
    view.UpdateProgramFiles(Thread(1));
    EXPECT_EQ(seen.refreshes, 1);
}

} // namespace
