/*
 * Checks which of a thread's memory caches may answer a read and what makes them forget. Three
 * caches are involved: one for the time the thread is halted, one for a single connection and one
 * for the code and constants of the loaded program file. Most tests plant bytes in a model comms,
 * read them through the thread, change them behind its back and read again. Old bytes then mean
 * that a cache answered, and the count of comms reads confirms it. Two hardware threads on one
 * core show that a write or a run of one also affects the other's cache.
 */
#include "debug/threads/generic_thread.h"

#include "debug/targets/exec_trace_manager.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/program_file_context.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"

#include "elf_fixtures.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_test::model_comms;

// Lies in the range that the fixture adds to both memory maps; kUncacheable lies outside it.
constexpr std::uint64_t kCacheable = 0x1000;
constexpr std::uint64_t kUncacheable = 0x3000;

TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// Counts upwards from first, so Bytes(1, 4) is 1, 2, 3, 4 and Bytes(0x80, 32) ends at 0x9f.
// Different starting values tell old contents from new.
std::vector<std::uint8_t> Bytes(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(first + i));
    }
    return bytes;
}

// Notes how many blocks came with each completed frame, and reports recording as switched on or
// off by the test.
class recording_trace : public ExecTraceManager {
public:
    bool recording = false;
    std::vector<std::size_t> entries;
    bool IsRecording(const STPID&) override { return recording; }
    void CompleteFrame(const STPID&, const std::vector<Scripting::Any>& blocks) override {
        entries.push_back(blocks.size());
    }
};

// Two hardware threads of one core on a model comms; both maps call 0x1000..0x1fff cacheable.
class ThreadMemoryCaches : public ::testing::Test {
protected:
    ThreadMemoryCaches()
        : target(core, xq_test::MipsCore({0, 1}), comms, &shared, logger),
          thread(*target.GetThread(0)), sibling(*target.GetThread(1)) {
        // Each thread has a memory map of its own, so the range has to be added to both.
        for (CGenericThread* t : {&thread, &sibling}) {
            t->GetMemoryMap(0)->AddCacheableRange(TargetAddress(kCacheable, 1),
                                                  TargetAddress(kCacheable + 0xfff, 1));
        }
        comms->PutBytes(kCacheable, Bytes(1, 8));
        comms->PutBytes(kUncacheable, Bytes(1, 8));
    }

    static std::vector<std::uint8_t> Read(CGenericThread& t, std::uint64_t address,
                                          std::size_t size = 4) {
        // Filled with a value that the tests do not plant, so bytes the read failed to fill stand
        // out in a comparison.
        std::vector<std::uint8_t> bytes(size, 0xEE);
        const MemoryAccessResults results =
            t.ReadMemoryChecked(At(address), size, bytes.data(), MemoryAccessOptions());
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        return bytes;
    }
    // Reads in a connection of its own, so only what outlives a connection can answer.
    static std::vector<std::uint8_t> ReadAlone(CGenericThread& t, std::uint64_t address) {
        ThreadConnection connection(t, false);
        return Read(t, address);
    }
    // Counts since the last ClearCalls, so a test clears the calls just before the reads it wants
    // to measure.
    int CommsReads() const { return comms->CountOf("ReadDataBuffer"); }

    xq_test::core_models models;
    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    const STPIDCore core{xq_test::kTestProbe, 0, 1};
    // Built from the core, comms, settings and logger, so it is declared after them; the two
    // thread references come from it and follow it.
    CGenericTarget target;
    CGenericThread& thread;
    CGenericThread& sibling;
};

TEST_F(ThreadMemoryCaches, TheStopCacheKeepsBytesOnlyOfAHaltedThreadsCacheableRanges) {
    const struct {
        const char* what;
        std::uint32_t runState;
        std::uint64_t address;
        // Comms reads for two identical reads: 1 means the second was answered from a cache, 2
        // means nothing was kept.
        int commsReads;
    } cases[] = {
        {"halted, cacheable range", 2, kCacheable, 1},
        {"never recorded halted", 0, kCacheable, 2},
        {"stopped but not recorded halted", 1, kCacheable, 2},
        {"running", 3, kCacheable, 2},
        {"halted, range the map does not call cacheable", 2, kUncacheable, 2},
    };
    for (const auto& c : cases) {
        thread.SetRunState(c.runState);
        comms->ClearCalls();
        EXPECT_EQ(ReadAlone(thread, c.address), Bytes(1, 4)) << c.what;
        EXPECT_EQ(ReadAlone(thread, c.address), Bytes(1, 4)) << c.what;
        EXPECT_EQ(CommsReads(), c.commsReads) << c.what;
        // Within one connection the connection's cache keeps to the same rule.
        thread.ResetStopAndConnectCaches();
        // The caches were emptied just above. Otherwise bytes kept from the first half would bring
        // the count for the halted, cacheable row down to 0.
        comms->ClearCalls();
        ThreadConnection connection(thread, false);
        Read(thread, c.address);
        Read(thread, c.address);
        EXPECT_EQ(CommsReads(), c.commsReads) << c.what << " (one connection)";
    }
}

TEST_F(ThreadMemoryCaches, AWriteLeavesNoThreadOfTheCoreWithTheOldBytes) {
    // Both threads are halted and read first, so each has the old bytes in its own stop cache
    // before the write.
    thread.SetRunState(2);
    sibling.SetRunState(2);
    ReadAlone(thread, kCacheable);
    ReadAlone(sibling, kCacheable);
    const std::vector<std::uint8_t> data = {0xA0, 0xA1};
    {
        ThreadConnection connection(thread, false);
        EXPECT_FALSE(
            thread.WriteMemoryChecked(At(kCacheable + 1), 2, data.data(), MemoryAccessOptions())
                .AnyFailed());
    }
    comms->ClearCalls();
    // The write starts one byte in, so 1, 2, 3, 4 becomes 1, 0xA0, 0xA1, 4.
    const std::vector<std::uint8_t> expected = {1, 0xA0, 0xA1, 4};
    EXPECT_EQ(ReadAlone(thread, kCacheable), expected);
    EXPECT_EQ(ReadAlone(sibling, kCacheable), expected);
    // One fresh read for each thread: the writer's cache and the sibling's had both given up the
    // old bytes.
    EXPECT_EQ(CommsReads(), 2);
}

TEST_F(ThreadMemoryCaches, WhatMayChangeTheMemoryEmptiesTheStopCache) {
    const std::vector<std::uint8_t> changed = {9, 9, 9, 9};
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"run state change", [&] { thread.SetRunState(3); }},
        {"new PC",
         [&] {
             // The PC has to move in the comms first, so that RefreshPC finds a new value.
             comms->pc += 4;
             thread.RefreshPC();
         }},
        {"fill", [&] { thread.FillMemory(At(0x1800), 4, 0, 0, 0, 0); }},
        {"hard reset found", [&] { thread.ForgetStopTimeState(); }},
        {"the sibling ran", [&] { sibling.SetRunState(3); }},
        // Another client may have written the memory since the last call.
        {"a script call began", [&] { ++comms->readsEpoch; }},
    };
    for (const auto& c : cases) {
        // The previous row may have left either thread running and the cache filled with its
        // changed bytes, so each row starts again from halted threads and empty caches.
        thread.SetRunState(2);
        sibling.SetRunState(2);
        thread.ResetStopAndConnectCaches();
        comms->PutBytes(kCacheable, Bytes(1, 4));
        ReadAlone(thread, kCacheable);
        // Goes straight into the model's memory, so no thread learns of it. This is what makes an
        // answer from the cache recognisable.
        comms->PutBytes(kCacheable, changed);
        // Unchanged as far as the debugger knows: still answered from the cache.
        ASSERT_EQ(ReadAlone(thread, kCacheable), Bytes(1, 4)) << c.what;
        c.change();
        // Halted again, so the cache is allowed to answer. New bytes then show that it was
        // emptied, not merely passed over while the thread ran.
        thread.SetRunState(2);
        EXPECT_EQ(ReadAlone(thread, kCacheable), changed) << c.what;
    }
}

TEST_F(ThreadMemoryCaches, AResumedThreadKeepsNothingUntilItsRunStateIsRecorded) {
    thread.SetRunState(2);
    ReadAlone(thread, kCacheable);
    thread.ResumeThread(6, false, {});
    comms->ClearCalls();
    // The run state still says halted, but the core was told to run.
    ASSERT_EQ(thread.runState(), 2u);
    ReadAlone(thread, kCacheable);
    ReadAlone(thread, kCacheable);
    // Neither read was kept, although the recorded run state alone would have allowed it.
    EXPECT_EQ(CommsReads(), 2);
    thread.SetRunState(2);
    ReadAlone(thread, kCacheable);
    ReadAlone(thread, kCacheable);
    // The count runs on from 2: the first read after the recorded halt goes to the comms, and the
    // second is answered from the cache.
    EXPECT_EQ(CommsReads(), 3);
}

TEST_F(ThreadMemoryCaches, TheConnectCacheLastsOneConnection) {
    thread.SetRunState(2);
    {
        ThreadConnection connection(thread, false);
        Read(thread, kCacheable);
        // The four bytes read lie in a single block.
        EXPECT_EQ(thread.GetConnectCache().Contents().size(), 1u);
    }
    EXPECT_TRUE(thread.GetConnectCache().Contents().empty());
    comms->ClearCalls();
    {
        ThreadConnection connection(thread, false);
        EXPECT_TRUE(thread.GetConnectCache().Contents().empty());
        // The stop cache still answers; the connection's cache fills again from it.
        Read(thread, kCacheable);
        EXPECT_EQ(thread.GetConnectCache().Contents().size(), 1u);
    }
    // Both the fill of the new connection's cache and its answer came without the target, from
    // bytes that the stop cache kept across the two connections.
    EXPECT_EQ(CommsReads(), 0);
}

TEST_F(ThreadMemoryCaches, AConnectionHeldOpenOverARunningCoreReadsFreshBytes) {
    // With 0 nothing may be cached in the first place. With 2 the first read is cached, and the
    // change to running has to drop it while the connection is still open.
    for (std::uint32_t runState : {0u, 2u}) {
        thread.SetRunState(runState);
        comms->PutBytes(kCacheable, Bytes(1, 4));
        ThreadConnection held(thread, false);
        EXPECT_EQ(Read(thread, kCacheable), Bytes(1, 4));
        if (runState == 2) {
            // The target finds the core running while the connection stays open.
            thread.SetRunState(3);
        }
        comms->PutBytes(kCacheable, Bytes(7, 4));
        EXPECT_EQ(Read(thread, kCacheable), Bytes(7, 4)) << runState;
    }
}

TEST_F(ThreadMemoryCaches, TheTranslatedMemoryOfTheBaseThreadIsItsPlainMemory) {
    const std::shared_ptr<TranslatedMemoryReaderWriter> memory = thread.GetTranslatedMemory();
    const MemoryAccessDescriptor code{0, 1, 1, 0};
    ThreadConnection held(thread, false);
    const std::vector<std::uint8_t> data = Bytes(0x30, 8);
    // The bytes turn up in the model at the very address given, so no translation took place on
    // the way.
    EXPECT_TRUE(memory->Write(code, At(kUncacheable), 8, data.data(), 0, 0, 4).AllSucceeded());
    EXPECT_EQ(comms->GetBytes(kUncacheable, 8), data);
    // New contents planted in the model, at an address outside the cacheable range, show that the
    // read comes from the target and not from the write above.
    comms->PutBytes(kUncacheable, Bytes(0x50, 8));
    std::vector<std::uint8_t> bytes(8, 0);
    EXPECT_TRUE(memory->Read(code, At(kUncacheable), 8, bytes.data(), 0, 0, 4).AllSucceeded());
    EXPECT_EQ(bytes, Bytes(0x50, 8));
}

// A section of a program file as readelf lists it.
struct ListedSection {
    std::uint64_t address = 0;
    std::uint64_t size = 0;
};

// Maps section names to address and size by parsing readelf's wide listing. The sample line below
// gives .text the address 0x400110 and the size 0xa0.
std::map<std::string, ListedSection> ListedSections(const std::string& elf) {
    std::map<std::string, ListedSection> sections;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output("readelf -SW " + elf))) {
        // "  [ 3] .text  PROGBITS  00400110 000110 0000a0 ..."
        const std::size_t close = line.find(']');
        if (line.find('[') == std::string::npos || close == std::string::npos) {
            continue;
        }
        // Fields are split after the bracket because a one-digit index is padded with a space,
        // which would shift the columns.
        std::istringstream fields(line.substr(close + 1));
        std::string name, type, address, offset, size;
        // The first section has no name, so its columns move up by one and it is stored as "NULL"
        // with zeros, which no lookup here asks for.
        if (fields >> name >> type >> address >> offset >> size) {
            try {
                // In the heading the size column holds the word "Size", which does not start with
                // a hex digit, so stoull throws.
                sections[name] = {std::stoull(address, nullptr, 16),
                                  std::stoull(size, nullptr, 16)};
            } catch (const std::logic_error&) {
                // The heading line.
            }
        }
    }
    return sections;
}

// The program-file cache keeps blocks only where the code and constant data of the thread's
// loaded program file lie, and an uncached access goes around it to the target.
TEST_F(ThreadMemoryCaches, TheProgramFileCacheKeepsOnlyTheProgramFilesCodeAndConstants) {
    // By default reads go through the connection's cache. The thread is never recorded as halted
    // in this test, so the stop cache plays no part in the counts below.
    EXPECT_EQ(&thread.GetReaderCache(), &thread.GetConnectCache());
    thread.SetUseProgFileCache(true);
    EXPECT_EQ(&thread.GetReaderCache(), &thread.GetProgFileCache());
    // A 32-bit MIPS program whose code and writable data each hold a whole 32-byte block, and
    // the first such block of each.
    const auto wholeBlock = [](const std::map<std::string, ListedSection>& sections,
                               const char* name) -> std::uint64_t {
        const auto found = sections.find(name);
        if (found == sections.end()) {
            return 0;
        }
        // Rounds up to the next multiple of 32. For address 0x400110 and size 0xa0 the start is
        // 0x400120, and the block's end at 0x400140 lies within the section's end at 0x4001b0. A
        // result of 0 means that no whole block fits.
        const std::uint64_t start = (found->second.address + 31) & ~std::uint64_t{31};
        return start + 32 <= found->second.address + found->second.size ? start : 0;
    };
    const xq_testing::elf_fixture* program = nullptr;
    std::uint64_t codeBlock = 0;
    std::uint64_t dataBlock = 0;
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures) {
        // Once a program is chosen the rest are skipped, because another pass would overwrite
        // codeBlock and dataBlock with another file's addresses.
        if (program != nullptr || std::string(f.machine) != "mips" || f.width != 32 ||
            std::string(f.kind) != "exec") {
            continue;
        }
        const std::map<std::string, ListedSection> sections = ListedSections(f.path);
        codeBlock = wholeBlock(sections, ".text");
        dataBlock = wholeBlock(sections, ".data");
        if (codeBlock != 0 && dataBlock != 0) {
            program = &f;
        }
    }
    ASSERT_NE(program, nullptr) << "no program with a whole block of code and of data";
    thread.SetProgramFileContext(std::make_unique<ProgramFileContext>(
        thread, CObjFileManager::Create(symbols::TableMaker())));
    // The file belongs to the context, which the thread now owns, so this pointer is good only
    // while that context stays in place.
    CObjFileMux* file = thread.GetProgramFileContext()->ProgramFile();
    ASSERT_NE(file->LoadProgram(program->path, false, false, false, nullptr).second, 0u)
        << file->ErrorText();
    const struct {
        const char* what;
        std::uint64_t address;
        bool kept;
    } cases[] = {
        {"code", codeBlock, true},
        {"writable data, which the program changes as it runs", dataBlock, false},
        {"memory no section covers", 0x2000, false},
    };
    MemoryAccessOptions code;
    code.memoryType = {0, 1, 1, 0};
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> written = Bytes(0x40, 32);
        {
            // This connection closes before the read below, so its own cache cannot supply the
            // written bytes.
            ThreadConnection connection(thread, false);
            EXPECT_TRUE(
                thread.WriteMemoryChecked(At(c.address), 32, written.data(), code).Succeeded())
                << c.what;
        }
        // The target changes the memory behind the host's back.
        comms->PutBytes(c.address, Bytes(0x80, 32));
        comms->ClearCalls();
        std::vector<std::uint8_t> bytes(32, 0);
        EXPECT_TRUE(thread.ReadMemoryChecked(At(c.address), 32, bytes.data(), code).Succeeded())
            << c.what;
        EXPECT_EQ(bytes, c.kept ? written : Bytes(0x80, 32)) << c.what;
        // For the code block the write itself left the bytes in the cache, so the read returns
        // 0x40 onwards with no comms call. The other two rows fetch 0x80 onwards with one call.
        EXPECT_EQ(CommsReads(), c.kept ? 0 : 1) << c.what;
        // The verify read of a program load asks the target whatever the cache kept.
        MemoryAccessOptions uncached = code;
        uncached.uncached = true;
        comms->ClearCalls();
        EXPECT_TRUE(thread.ReadMemoryChecked(At(c.address), 32, bytes.data(), uncached).Succeeded())
            << c.what;
        EXPECT_EQ(bytes, Bytes(0x80, 32)) << c.what;
        // For the code row the cache still holds 0x40 onwards, yet the bytes come from the target
        // at the cost of one read.
        EXPECT_EQ(CommsReads(), 1) << c.what;
    }
    // A hard reset forgets what the cache kept.
    thread.ForgetStopTimeState();
    ReadAlone(thread, codeBlock);
    // The calls were last cleared before the final row's uncached read. That read and this one
    // make 2, so the code block was no longer cached.
    EXPECT_EQ(CommsReads(), 2);
}

TEST_F(ThreadMemoryCaches, TheStopCachesBlocksGoToTheTraceRecorderWhenItRecords) {
    recording_trace trace;
    target.SetExecTraceManager(&trace);
    thread.SetRunState(2);
    ReadAlone(thread, kCacheable);
    // Far enough from the first address to fall into a second block, hence the 2 expected below.
    ReadAlone(thread, kCacheable + 0x40);
    thread.RecordStopCacheBlocks();
    EXPECT_TRUE(trace.entries.empty());
    trace.recording = true;
    thread.RecordStopCacheBlocks();
    ASSERT_EQ(trace.entries.size(), 1u);
    // Both blocks arrive in one frame, so the earlier call, made while nothing was recording, did
    // not use them up.
    EXPECT_EQ(trace.entries[0], 2u);
    // The trace manager is local to the test and the target belongs to the fixture, which lives
    // longer. Detaching it keeps the target from holding a pointer to a destroyed object.
    target.SetExecTraceManager(nullptr);
}

} // namespace
