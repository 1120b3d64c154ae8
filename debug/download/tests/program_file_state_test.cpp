#include "debug/download/program_file_state.h"

#include "debug/download/prog_file_sync_addresses.h"
#include "debug/download/program_file_deleter.h"
#include "debug/download/progress.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/program_file_context.h"
#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/symbol_table_maker.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the deleter did, for the states below.
struct Journal {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> destroyed;
    std::vector<bool> underSymbolLock;
    std::vector<std::thread::id> threads;
    // A state with number blocker waits in its destructor until released.
    int blocker = -1;
    bool blocked = false;
    bool released = false;

    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20),
                                [&] { return destroyed.size() >= count; });
    }
};

class counted_state : public ProgramFileState {
public:
    counted_state(ProgramFileContext& context, Journal& journal, int number)
        : ProgramFileState(context, context.TargetID()), journal_(journal), number_(number) {}
    ~counted_state() override {
        std::unique_lock<std::mutex> hold(journal_.lock);
        if (number_ == journal_.blocker) {
            journal_.blocked = true;
            journal_.changed.notify_all();
            journal_.changed.wait(hold, [&] { return journal_.released; });
        }
        journal_.destroyed.push_back(number_);
        journal_.underSymbolLock.push_back(SymbolAccessLock::Global().nesting() > 0);
        journal_.threads.push_back(std::this_thread::get_id());
        journal_.changed.notify_all();
    }

private:
    Journal& journal_;
    int number_;
};

struct Fixture : ::testing::Test {
    Fixture()
        : thread(boost::make_shared<xq_test::model_comms>()),
          context(thread, CObjFileManager::Create(symbols::TableMaker())) {}
    ~Fixture() override { StopDeleter(); }
    std::unique_ptr<ProgramFileState> State(int number) {
        return std::make_unique<counted_state>(context, journal, number);
    }

    xq_test::model_thread thread;
    ProgramFileContext context;
    Journal journal;
};

using ProgramFileDeleter = Fixture;

TEST_F(ProgramFileDeleter, DestroysQueuedStatesOldestFirstOnOneWorkerUnderTheSymbolLock) {
    StopDeleter();
    EXPECT_FALSE(DeleterRunning()) << "a stop without a worker does nothing";
    EnqueueForDeletion(State(1));
    EnqueueForDeletion(State(2));
    EXPECT_TRUE(DeleterRunning());
    ASSERT_TRUE(journal.WaitFor(2));
    EXPECT_EQ(journal.destroyed, (std::vector<int>{1, 2}));
    EXPECT_EQ(journal.underSymbolLock, (std::vector<bool>{true, true}));
    EXPECT_EQ(journal.threads[0], journal.threads[1]);
    EXPECT_NE(journal.threads[0], std::this_thread::get_id());
    EXPECT_EQ(DeleterQueueSize(), 0u);

    // After a stop the next state starts a new worker.
    StopDeleter();
    EXPECT_FALSE(DeleterRunning());
    EnqueueForDeletion(State(3));
    EXPECT_TRUE(DeleterRunning());
    ASSERT_TRUE(journal.WaitFor(3));
    EnqueueForDeletion(nullptr);
    EXPECT_EQ(DeleterQueueSize(), 0u);
}

TEST_F(ProgramFileDeleter, AStopDuringADestructionLeavesTheRestQueuedForTheNextWorker) {
    journal.blocker = 1;
    EnqueueForDeletion(State(1));
    {
        std::unique_lock<std::mutex> hold(journal.lock);
        ASSERT_TRUE(journal.changed.wait_for(hold, std::chrono::seconds(20),
                                             [&] { return journal.blocked; }));
    }
    EnqueueForDeletion(State(2));
    EnqueueForDeletion(State(3));
    std::thread stopper([] { StopDeleter(); });
    // The stop waits for the state being destroyed; give it time to ask first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> hold(journal.lock);
        journal.released = true;
    }
    journal.changed.notify_all();
    stopper.join();
    EXPECT_FALSE(DeleterRunning());
    EXPECT_EQ(journal.destroyed, std::vector<int>{1});
    EXPECT_EQ(DeleterQueueSize(), 2u);

    EnqueueForDeletion(State(4));
    ASSERT_TRUE(journal.WaitFor(4));
    EXPECT_EQ(journal.destroyed, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ProgramFileDeleter, AStopDuringTheWaitEndsTheWorkerAtOnce) {
    EnqueueForDeletion(State(1));
    ASSERT_TRUE(journal.WaitFor(1));
    const auto start = std::chrono::steady_clock::now();
    StopDeleter();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(DeleterRunning());
}

using ProgramFileStateTest = Fixture;

TEST_F(ProgramFileStateTest, ClearingSwapsInAFreshStateAndQueuesTheOld) {
    ProgramFileState* before = context.State();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(&before->Context(), &context);
    EXPECT_EQ(before->Identifier(), thread.id());
    EXPECT_EQ(before->ProgramFile().address_kind(), static_cast<int>(thread.addressKind()));
    EXPECT_EQ(before->NameCache().Size(), 0u);
    EXPECT_EQ(before->NameCache().Capacity(), 1024u);
    EXPECT_EQ(context.GetSyncAddresses(), static_cast<SyncAddresses*>(&before->SyncAddresses()));
    before->ListAt(0).push_back(nullptr);
    context.programFileTime = 5;

    DummyProgress progress;
    context.Reload(progress, false);
    ProgramFileState* after = context.State();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_TRUE(after->ListAt(0).empty());
    EXPECT_EQ(context.programFileTime, 0);
    EXPECT_EQ(context.ProgramFileName(), "");
    EXPECT_EQ(context.GetSyncAddresses(), static_cast<SyncAddresses*>(&after->SyncAddresses()));
    // The old state reaches the deleter, which empties its queue.
    for (int i = 0; i < 200 && DeleterQueueSize() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(DeleterQueueSize(), 0u);
}

TEST_F(ProgramFileStateTest, ListsAndOverlayTablesOfAFileWithoutOverlays) {
    ProgramFileState& state = *context.State();
    for (std::size_t i = 0; i < ProgramFileState::kListCount; ++i)
        state.ListAt(i).push_back(nullptr);
    state.ClearAddressLists();
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < ProgramFileState::kListCount; ++i)
        sizes.push_back(state.ListAt(i).size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1, 1, 0, 0, 1, 0}));

    for (int round = 0; round < 2; ++round) {
        state.BuildOverlayTables();
        EXPECT_EQ(state.OverlayAreaArray(), nullptr);
        EXPECT_EQ(state.OverlayCount(), 0u);
        EXPECT_EQ(state.OverlayAreaIndex(handles::AnyOverlayAreaHandle()), -1);
    }
    EXPECT_FALSE(context.UsesOverlays());
}

// Records the object-file steps that reach the load's progress object.
class step_progress : public DummyProgressNoGUI {
public:
    bool ObjectFileStep(std::int32_t base, std::int32_t stage, std::int64_t, std::int64_t,
                        std::int32_t) override {
        bases.push_back(base);
        stages.push_back(stage);
        return true;
    }
    std::vector<std::int32_t> bases, stages;
};

// The path of the program loaded into the program file; empty, and the test failed, when it
// does not load.
std::string LoadO32(CObjFileMux& file) {
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures) {
        if (std::string(f.name) != "o32_be")
            continue;
        if (file.LoadProgram(f.path, false, false, false, nullptr).second != 0)
            return f.path;
        ADD_FAILURE() << f.path << ": " << file.ErrorText();
        return std::string();
    }
    ADD_FAILURE() << "no o32_be fixture";
    return std::string();
}

TEST_F(ProgramFileStateTest, SymbolsLoadThroughTheProgressAndAClearForgetsTheProgram) {
    CObjFileMux* file = context.ProgramFile();
    ASSERT_NE(LoadO32(*file), "");
    EXPECT_NE(context.ProgramFileName(), "");

    // The reader's tables are built now, reporting to the load's progress.
    step_progress progress;
    context.LoadTables(progress);
    ASSERT_FALSE(progress.bases.empty()) << "the reader's steps reach the load's progress";
    for (std::int32_t base : progress.bases)
        EXPECT_EQ(base, 47400);
    EXPECT_NE(std::find(progress.stages.begin(), progress.stages.end(), 47401),
              progress.stages.end());
    EXPECT_TRUE(file->HasSymbols());
    EXPECT_EQ(context.State()->OverlayAreaArray(), nullptr) << "the program has no overlays";

    context.Reload(progress, true);
    EXPECT_NE(context.ProgramFile(), file);
    EXPECT_EQ(context.ProgramFileName(), "");
    for (int i = 0; i < 200 && DeleterQueueSize() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(DeleterQueueSize(), 0u);
}

// An expression's evaluation holds one operation of the program file open for its length and
// takes the symbol lock inside it, while the deleter, holding the symbol lock, tears down an old
// program file of the same manager, which takes the operation lock. The held operation takes
// the symbol lock first, so the deleter waits for the evaluation instead of the two waiting for
// each other.
TEST_F(ProgramFileStateTest, TheDeleterWaitsForAnEvaluationsHeldOperation) {
    CObjFileMux* file = context.ProgramFile();
    ASSERT_NE(LoadO32(*file), "");
    {
        FramePCHold evaluation(&context);
        EXPECT_EQ(file->ContextDepth(), 1);
        EXPECT_EQ(SymbolAccessLock::Global().nesting(), 1) << "held with the operation";
        EnqueueForDeletion(State(1));
        // The deleter looks at its queue every 100 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::lock_guard<std::mutex> hold(journal.lock);
        EXPECT_TRUE(journal.destroyed.empty()) << "the deleter waits for the evaluation";
    }
    EXPECT_EQ(file->ContextDepth(), 0);
    ASSERT_TRUE(journal.WaitFor(1));
    EXPECT_EQ(journal.underSymbolLock, std::vector<bool>{true});
}

// The address and size of a section as readelf lists it; zero size when it lists none.
std::pair<std::uint64_t, std::uint64_t> ListedSection(const std::string& elf,
                                                      const std::string& name) {
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output("readelf -SW " + elf))) {
        const std::size_t close = line.find(']');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        std::string listed, type, address, offset, size;
        if (fields >> listed >> type >> address >> offset >> size && listed == name)
            return {std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)};
    }
    return {0, 0};
}

// A binary download asks, for every block it writes, whether the block is the program file's
// code (the program-file cache keeps only that), on the download's worker; meanwhile the
// loading thread goes on reading the same program file's tables and may load it again. The
// program file takes one operation at a time: the worker's question never fails, and it is
// answered as readelf lists the sections whenever the program is not busy.
TEST_F(ProgramFileStateTest, TheWorkersCodeQuestionsShareTheProgramFileWithTheSymbolLoad) {
    thread.SetProgramFileContext(std::make_unique<ProgramFileContext>(
        thread, CObjFileManager::Create(symbols::TableMaker())));
    CObjFileMux& file = *thread.GetProgramFileContext()->ProgramFile();
    const std::string path = LoadO32(file);
    ASSERT_NE(path, "");
    const auto code = ListedSection(path, ".text");
    const auto data = ListedSection(path, ".data");
    ASSERT_GE(code.second, 32u);
    ASSERT_GE(data.second, 32u);
    const TargetAddress codeAt(code.first, TargetAddress::kind_32);
    const TargetAddress dataAt(data.first, TargetAddress::kind_32);
    const MemoryAccessDescriptor memory{thread.MemoryTypeFor(0, codeAt), 1, 1, 0};
    ASSERT_TRUE(thread.IsProgramFileMemory(memory, codeAt, 32));

    std::atomic<bool> asking{true};
    std::atomic<bool> failed{false};
    std::string workerFailure, loadFailure;
    std::thread worker([&] {
        for (int asked = 0; asked < 20000 && !failed; ++asked) {
            try {
                thread.IsProgramFileMemory(memory, codeAt, 32);
                if (thread.IsProgramFileMemory(memory, dataAt, 32))
                    workerFailure = "writable data was called the program's code";
            } catch (const std::exception& e) {
                workerFailure = e.what();
            }
            if (!workerFailure.empty())
                failed = true;
        }
        asking = false;
    });
    int rounds = 0;
    for (; rounds < 100000 && !failed && (asking || rounds < 20); ++rounds) {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        try {
            // A load of the same program reads it again (UnloadAll, a new member).
            if (rounds % 3 == 0 && file.LoadProgram(path, false, false, false, nullptr).second == 0)
                loadFailure = "the load failed: " + file.ErrorText();
            file.SetupTables();
            file.LoSymbolTable();
            file.HiSymbolTable();
            file.FileTable();
            file.SectionTable()->Elements();
        } catch (const std::exception& e) {
            loadFailure = e.what();
        }
        if (!loadFailure.empty())
            failed = true;
    }
    worker.join();
    EXPECT_EQ(workerFailure, "");
    EXPECT_EQ(loadFailure, "");
    EXPECT_GE(rounds, 20);
    EXPECT_EQ(file.ContextDepth(), 0);
    EXPECT_TRUE(thread.IsProgramFileMemory(memory, codeAt, 32));
    EXPECT_FALSE(thread.IsProgramFileMemory(memory, dataAt, 32));
}

} // namespace
