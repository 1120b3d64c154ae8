// The OS awareness's program-file context for one operation, on a thread of a real target: when
// the thread gets a fresh context, and what the temporary one leaves behind when the thread's
// own comes back.

#include "debug/osaware/scoped_program_file_context.h"

#include "debug/download/program_file_state.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using xq_test::download_bench;

TEST(ScopedProgramFileContext, AFreshContextStandsInForOneOperationAndThenGoes) {
    const struct {
        const char* name;
        std::uint32_t osKind;
        bool asked;
        bool swapped;
        // The temporary one forgets the kernel's threads as it goes.
        bool osThreadsForgotten;
    } rows[] = {
        {"no OS", 0, false, false, false},
        {"no OS, asked", 0, true, true, false},
        {"Linux", 1, false, true, false},
        {"real-time kernel", 5, false, false, false},
        {"real-time kernel, asked", 5, true, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        download_bench bench;
        bench.thread.osInfo().osKind = r.osKind;
        ProgramFileContext* own = bench.thread.GetProgramFileContext();
        ASSERT_NE(own, nullptr);
        own->featureRecords.resize(1);
        bench.comms->ClearCalls();
        {
            ScopedProgramFileContext scoped(bench.thread, r.asked);
            EXPECT_EQ(scoped.Swapped(), r.swapped);
            ProgramFileContext* now = bench.thread.GetProgramFileContext();
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(now != own, r.swapped);
            if (r.swapped) {
                EXPECT_EQ(now->OwningThread(), &bench.thread);
                EXPECT_EQ(now->ObjFileManager(), own->ObjFileManager());
                EXPECT_FALSE(now->HasProgramFile());
                EXPECT_TRUE(now->featureRecords.empty());
                now->featureRecords.resize(3);
            }
        }
        EXPECT_EQ(bench.thread.GetProgramFileContext(), own);
        EXPECT_EQ(own->featureRecords.size(), 1u) << "the thread's own context is untouched";
        EXPECT_EQ(bench.comms->CountOf("ProgramChanged"), r.osThreadsForgotten ? 1 : 0);
    }
}

TEST(ScopedProgramFileContext, AThreadWithoutAContextWorksWithoutOne) {
    download_bench bench;
    bench.thread.SetProgramFileContext(nullptr);
    {
        ScopedProgramFileContext scoped(bench.thread, true);
        EXPECT_FALSE(scoped.Swapped());
        EXPECT_EQ(bench.thread.GetProgramFileContext(), nullptr);
    }
    EXPECT_EQ(bench.thread.GetProgramFileContext(), nullptr);
    RestoreProgramFileContext(bench.thread, nullptr);
    EXPECT_EQ(bench.thread.GetProgramFileContext(), nullptr);
}

} // namespace
