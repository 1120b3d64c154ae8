#include "objfile/obj_file_mux_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/support/thrown_message.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"
#include "objfile/tests/support/elf_fixture_path.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/symbol_table_maker.h"

namespace {

using objfile_testing::ElfFixturePath;
using objfile_testing::LoadedProgram;

constexpr std::uint64_t shared_offset = 0x40000000;

std::string hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%08llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

// Whether another thread finds the manager's lock free.
bool lock_is_free(CObjFileManagerImpl& manager) {
    return std::async(std::launch::async,
                      [&] {
                          std::unique_lock<std::recursive_mutex> probe(manager.CacheLock(),
                                                                       std::try_to_lock);
                          return probe.owns_lock();
                      })
        .get();
}

// A program whose second member is bound to another program's running operation: the
// outermost operation fails on it, names it by the last component of its path, and leaves the
// members it had already bound free again, so that a third program over them still works.
TEST(CObjFileMuxContext, AFailedOutermostSetUpLeavesNoMemberBound) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    LoadedProgram other(manager, 0, ElfFixturePath("o32_be"));
    LoadedProgram both(manager, 0, ElfFixturePath("board_demo_be"));
    LoadedProgram third(manager, 0, ElfFixturePath("board_demo_be"));
    const std::uint32_t a = other.Add(ElfFixturePath("shared_be"), shared_offset);
    const std::uint32_t b = both.Add(ElfFixturePath("shared_be"), shared_offset);
    CObjFile* shared = both.mux->FileOfOwner(b);
    CObjFile* main = both.mux->PrimaryFile();
    ASSERT_EQ(other.mux->FileOfOwner(a), shared);
    ASSERT_EQ(third.mux->PrimaryFile(), main);

    {
        CObjFileMuxContext running(*other.mux, "running");
        ASSERT_EQ(shared->OwningMux(), other.mux.get());
        EXPECT_EQ(test_support::message_of<ObjFile::internal_processing_error>(
                      [&] { CObjFileMuxContext c(*both.mux, "Elements"); }),
                  "setup_context(Elements) libfixture_be.so in " + hex(both.mux.get()) +
                      " already has a multiplexer " + hex(other.mux.get()));
        EXPECT_EQ(both.mux->ContextDepth(), 0);
        EXPECT_EQ(main->OwningMux(), nullptr);
        EXPECT_EQ(shared->OwningMux(), other.mux.get());
        CObjFileMuxContext works(*third.mux, "works");
        EXPECT_EQ(main->OwningMux(), third.mux.get());
    }
    EXPECT_EQ(main->OwningMux(), nullptr);
    EXPECT_EQ(shared->OwningMux(), nullptr);
    // Once the other operation has ended, the program is used as before.
    EXPECT_GT(both.mux->SectionTable()->Elements(), 0);
}

TEST(CObjFileMuxContext, NestingIsBoundedAndChecksTheOutermostBinding) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    LoadedProgram p(manager, 0, ElfFixturePath("board_demo_be"));
    const std::uint32_t shared = p.Add(ElfFixturePath("shared_be"), shared_offset);
    CObjFile* member = p.mux->FileOfOwner(shared);

    std::vector<std::unique_ptr<CObjFileMuxContext>> nested;
    for (int i = 0; i < 1001; ++i)
        nested.push_back(std::make_unique<CObjFileMuxContext>(*p.mux, "deep"));
    EXPECT_EQ(p.mux->ContextDepth(), 1001);
    EXPECT_EQ(test_support::message_of<ObjFile::internal_processing_error>(
                  [&] { CObjFileMuxContext c(*p.mux, "deeper"); }),
              "CObjFileMuxContext::setup_context(deeper) context depth excessively large in " +
                  hex(p.mux.get()));
    EXPECT_EQ(p.mux->ContextDepth(), 1001);
    while (nested.size() > 1)
        nested.pop_back();

    // A member that lost its binding while the outer operation runs is refused by the next
    // nested one, and the end of the outer operation reports it.
    member->SetObjFileMux(nullptr);
    EXPECT_EQ(test_support::message_of<ObjFile::internal_processing_error>(
                  [&] { CObjFileMuxContext c(*p.mux, "inner"); }),
              "CObjFileMuxContext::setup_context(inner) libfixture_be.so doesn't have a "
              "multiplexer");
    EXPECT_EQ(p.mux->ContextDepth(), 1);
    CObjFileMuxContext* outer = nested.back().release();
    EXPECT_EQ(test_support::message_of<ObjFile::internal_processing_error>([&] { delete outer; }),
              "~CObjFileMuxContext(deep) libfixture_be.so has a multiplexer not same as " +
                  hex(p.mux.get()));
    EXPECT_EQ(p.mux->ContextDepth(), 0);
    EXPECT_EQ(p.mux->PrimaryFile()->OwningMux(), nullptr);
}

// Only a program made with locking holds the manager's lock while an operation runs, so that
// an operation of another such program waits for it.
TEST(CObjFileMuxContext, OnlyLockingProgramsHoldTheManagersLock) {
    for (const int lock : {0, 1}) {
        CObjFileManagerImpl manager{symbols::TableMaker()};
        LoadedProgram p(manager, lock, ElfFixturePath("board_demo_be"));
        ASSERT_TRUE(lock_is_free(manager));
        {
            CObjFileMuxContext c(*p.mux, "held");
            EXPECT_EQ(lock_is_free(manager), lock == 0) << lock;
            EXPECT_EQ(p.mux->PrimaryFile()->OwningMux(), p.mux.get());
        }
        EXPECT_TRUE(lock_is_free(manager)) << lock;
    }
}

// A byte source without a name.
class UnnamedRawFile : public objfile_testing::NamedRawFile {
public:
    UnnamedRawFile() : NamedRawFile("unnamed", 7) {}
    const char* Name() override { return nullptr; }
};

TEST(CObjFileMuxContext, AFileWithoutANameIsNamedByItsAddress) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    const std::vector<objfile_testing::FakeSection> sections{
        {".text", 0x80000000, 0x100, objfile_testing::fake_code_section}};
    manager.SetPathOpener([&](const std::string&, CObjFileMux& m) {
        return std::shared_ptr<CObjFile>(std::make_shared<objfile_testing::FakeObjFile>(
            std::make_shared<UnnamedRawFile>(), m, sections, 1, objfile_testing::FakeBehaviour()));
    });
    LoadedProgram first(manager, 0, "/work/unnamed.elf");
    LoadedProgram second(manager, 0, "/work/unnamed.elf");
    CObjFile* file = first.mux->PrimaryFile();
    ASSERT_EQ(second.mux->PrimaryFile(), file);
    CObjFileMuxContext running(*first.mux, "running");
    EXPECT_EQ(test_support::message_of<ObjFile::internal_processing_error>(
                  [&] { CObjFileMuxContext c(*second.mux, "Elements"); }),
              "setup_context(Elements) " + hex(file) + " in " + hex(second.mux.get()) +
                  " already has a multiplexer " + hex(first.mux.get()));
}

// The sections of a program counted in one operation of its own.
int sections_in_one_operation(CObjFileMux& mux) {
    CObjFileMuxContext scope(mux, "walk");
    CSectionTable& table = *mux.SectionTable();
    int count = 0;
    for (TableRange<handles::SectionHandle> r = table.begin(); r != table.end();
         r.current = table.iterate(r.next))
        count += table.IsABadHandle(r.current) ? 0 : 1;
    return count;
}

// A locking program, its sections counted without and with the shared object it then holds.
struct LockingProgramWithSharedObject {
    LockingProgramWithSharedObject() {
        alone = sections_in_one_operation(mux);
        owner = program.Add(shared, shared_offset);
        both = sections_in_one_operation(mux);
    }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    LoadedProgram program{manager, 1, ElfFixturePath("board_demo_be")};
    CObjFileMux& mux = *program.mux;
    const std::string shared = ElfFixturePath("shared_be");
    int alone = 0;
    std::uint32_t owner = 0;
    int both = 0;
};

// While one thread's operation on a locking program runs, another thread's unload of a member
// waits for it to end, and an operation that only tries stands aside; a program without the lock
// flag, used by one thread, never waits.
TEST(CObjFileMuxContext, ALockingProgramsMembersStayWhileAnotherThreadsOperationRuns) {
    LockingProgramWithSharedObject p;
    CObjFileMux& mux = p.mux;
    const std::string& shared = p.shared;
    const std::uint32_t owner = p.owner;
    const int alone = p.alone, both = p.both;
    ASSERT_GT(both, alone);

    std::future<int> unloaded;
    {
        CObjFileMuxContext running(mux, "running");
        EXPECT_FALSE(std::async(std::launch::async, [&] {
                         CObjFileMuxContext tried(mux, "tried", std::try_to_lock);
                         return tried.Entered();
                     }).get());
        EXPECT_EQ(mux.ContextDepth(), 1) << "the operation that stood aside left no trace";
        unloaded = std::async(std::launch::async, [&] { return mux.Unload(shared); });
        // Long enough for the unload to have removed the member, had it not waited.
        EXPECT_EQ(unloaded.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        EXPECT_EQ(sections_in_one_operation(mux), both);
        EXPECT_EQ(mux.FileOfOwner(owner)->OwningMux(), &mux);
    }
    EXPECT_TRUE(unloaded.get());
    EXPECT_EQ(sections_in_one_operation(mux), alone);
    EXPECT_EQ(mux.FileOfOwner(owner), mux.EndFile());
    {
        CObjFileMuxContext tried(mux, "tried", std::try_to_lock);
        EXPECT_TRUE(tried.Entered());
        EXPECT_EQ(mux.PrimaryFile()->OwningMux(), &mux);
    }
    EXPECT_EQ(mux.PrimaryFile()->OwningMux(), nullptr);

    LoadedProgram unlocked(p.manager, 0, ElfFixturePath("o32_be"));
    CObjFileMuxContext running(*unlocked.mux, "running");
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    CObjFileMuxContext tried(*unlocked.mux, "tried", std::try_to_lock);
                    return tried.Entered() && unlocked.mux->ContextDepth() == 2;
                }).get());
}

// A locking program whose shared object one thread loads and unloads again and again while
// another walks its sections: every walk sees the program with or without the shared object,
// whole, and no operation of either thread finds a member bound wrongly.
TEST(CObjFileMuxContext, ALockingProgramChangesItsMembersOnlyBetweenTheOperationsOfOtherThreads) {
    LockingProgramWithSharedObject p;
    CObjFileMux& mux = p.mux;
    const std::string& shared = p.shared;
    const int alone = p.alone, both = p.both;
    ASSERT_GT(both, alone);
    ASSERT_TRUE(mux.Unload(shared));

    std::atomic<bool> loading{true};
    std::atomic<bool> failed{false};
    std::string loader_failure, walker_failure;
    std::thread loader([&] {
        for (int round = 0; round < 200 && !failed; ++round) {
            try {
                if (mux.LoadSharedObject(shared, shared_offset, nullptr, nullptr, true) == 0)
                    loader_failure = "load: " + mux.ErrorText();
                else if (!mux.Unload(shared))
                    loader_failure = "the unload found nothing";
            } catch (const std::exception& e) {
                loader_failure = e.what();
            }
            if (!loader_failure.empty())
                failed = true;
        }
        loading = false;
    });
    int walks = 0;
    for (; walks < 1000000 && !failed && (loading || walks < 100); ++walks) {
        try {
            const int seen = sections_in_one_operation(mux);
            if (seen != alone && seen != both)
                walker_failure = std::to_string(seen) + " sections";
        } catch (const std::exception& e) {
            walker_failure = e.what();
        }
        if (!walker_failure.empty())
            failed = true;
    }
    loader.join();
    EXPECT_EQ(loader_failure, "");
    EXPECT_EQ(walker_failure, "");
    EXPECT_EQ(mux.ContextDepth(), 0);
    EXPECT_EQ(sections_in_one_operation(mux), alone);
    EXPECT_EQ(mux.PrimaryFile()->OwningMux(), nullptr);
}

} // namespace
