// The program-file context of a thread of a real target, over the board's demo program as the
// MIPS cross compiler built it: what its accessors answer, checked against the binutils' view of
// the same file.

#include "debug/threads/program_file_context.h"

#include "debug/download/download_request.h"
#include "debug/download/prog_file_sync_addresses.h"
#include "debug/download/program_file_deleter.h"
#include "debug/download/program_file_state.h"
#include "debug/download/progress.h"
#include "debug/targets/generic_handles.h"
#include "debug/targets/register_symbol_table.h"
#include "debug/tests/support/download_target.h"
#include "forwarding_table_maker.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/elf_location.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using xq_test::download_bench;

#if defined(XQ_MIPS_BOARD_PROGRAMS) && defined(XQ_MIPS_NM)
// Set when both the program directory and nm are known to the build. The helpers below also use
// XQ_MIPS_READELF and XQ_MIPS_OBJDUMP under this switch, so a build that defines the first two has
// to define those as well.
#define XQ_CONTEXT_HAS_BOARD_PROGRAMS 1
// Expands to a statement that does nothing, so the macro can be written with a semicolon in either
// configuration.
#define XQ_CONTEXT_FAIL_WITHOUT_BOARD() static_cast<void>(0)
#else
// GTEST_FAIL returns from the function it stands in, so a test that needs the board's programs
// stops here and is reported as failed, not skipped. It belongs directly in the test body, before
// the first use of a path.
#define XQ_CONTEXT_FAIL_WITHOUT_BOARD()                                                            \
    GTEST_FAIL() << "the board's programs were not built (no MIPS cross compiler)"
#endif

// The byte order picks the file: true gives the name ending in "_be.elf", false the one ending in
// "_le.elf". Without the board's programs the result is an empty path, which the tests do not
// reach because they fail first.
std::string BoardDemoProgram(bool big) {
#ifdef XQ_CONTEXT_HAS_BOARD_PROGRAMS
    return std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_demo_" + (big ? "be" : "le") + ".elf";
#else
    static_cast<void>(big);
    return std::string();
#endif
}

// The defined symbols nm lists: name to addresses (nm sign-extends the addresses of a 32-bit
// program to 64 bits; the board's programs are 32-bit).
std::map<std::string, std::set<std::uint64_t>> DemoNmSymbols(const std::string& path) {
    // A line is taken only if it has an address, a type and a name. The mask undoes the sign
    // extension: ffffffff80001000 from nm is stored as 80001000, the form in which the context's
    // tables give it.
    std::map<std::string, std::set<std::uint64_t>> out;
#ifdef XQ_CONTEXT_HAS_BOARD_PROGRAMS
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_MIPS_NM) + " --defined-only " + path))) {
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name)
            out[name].insert(std::stoull(address, nullptr, 16) & 0xFFFFFFFFu);
    }
#else
    static_cast<void>(path);
#endif
    return out;
}

// Returns the context that the target gave its thread, for tests that do not make their own. The
// reference stays tied to the bench, so it must not be used after the bench is gone. Throwing
// turns a missing context into a failed test instead of a null reference.
ProgramFileContext& ContextOfBench(download_bench& bench) {
    ProgramFileContext* context = bench.thread.GetProgramFileContext();
    if (context == nullptr)
        throw std::logic_error("the target made its thread without a program-file context");
    return *context;
}

// Puts the program into the context's program file and reads its tables.
void LoadDemoInto(ProgramFileContext& context, const std::string& path) {
    // The order matters: the file has to be in the multiplexer before LoadTables reads its
    // symbols. A failed assertion leaves this helper before the tables are read, and is recorded
    // against the test that called it.
    CObjFileMux* file = context.ProgramFile();
    ASSERT_NE(file->LoadProgram(path, false, false, false, nullptr).second, 0u)
        << file->ErrorText();
    DummyProgress quiet;
    context.LoadTables(quiet);
}

// Fixes the state from which the other tests start. Each accessor is compared with the object it
// should lead to, so that a context which returned a copy, or the table of another file, would be
// noticed.
TEST(ProgramFileContextAccessors, AFreshContextHoldsAnEmptyProgramFileAndTheDefaults) {
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    EXPECT_EQ(context.OwningThread(), &bench.thread);
    EXPECT_EQ(context.TargetID(), bench.thread.id());
    ASSERT_NE(context.ProgramFile(), nullptr);
    EXPECT_TRUE(context.ProgramFile()->Members().empty());
    EXPECT_FALSE(context.HasProgramFile());
    EXPECT_EQ(context.ProgramFileName(), "");
    EXPECT_EQ(context.ProgramFileDirectory(), "");
    // The program file's own (empty) tables, and the target's register table.
    EXPECT_EQ(context.HiSymbolTable(), context.ProgramFile()->HiSymbolTable());
    EXPECT_EQ(context.LoSymbolTable(), context.ProgramFile()->LoSymbolTable());
    EXPECT_EQ(context.SecondLoSymbolTable(), context.ProgramFile()->DynamicLoSymbolTable());
    // Guards against one low-level table being handed out twice: the static and the dynamic
    // symbols must be separate tables even while both are empty.
    EXPECT_NE(context.LoSymbolTable(), context.SecondLoSymbolTable());
    EXPECT_EQ(context.IOSymbolTable(), &bench.target.GetSymbolTable());
    EXPECT_EQ(context.SyncAddresses(), &context.State()->SyncAddresses());
    EXPECT_EQ(context.NameCache(), &context.State()->NameCache());
    // The generic handles' tables are the context's.
    HandleContext& handles = context;
    EXPECT_EQ(handles.HighLevelTable(), context.HiSymbolTable());
    EXPECT_EQ(handles.OwnTable(), context.IOSymbolTable());
    EXPECT_EQ(handles.FirstLowLevelTable(), context.LoSymbolTable());
    EXPECT_EQ(handles.SecondLowLevelTable(), context.SecondLoSymbolTable());

    // The defaults are written out as literals here, so a changed initial value in the context
    // shows up as a failure and has to be changed in both places on purpose.
    EXPECT_EQ(context.requestFlags, 0u);
    EXPECT_EQ(context.debugInfoOption, 1);
    EXPECT_EQ(context.overlaySupport, 1);
    EXPECT_EQ(context.loadAddresses, 0);
    EXPECT_EQ(context.loadSink, nullptr);
    EXPECT_TRUE(context.overlaySelectionCurrent);
    EXPECT_TRUE(context.useFrame);
    EXPECT_TRUE(context.overlayManagerBreakpoint.IsEmpty());
    EXPECT_TRUE(context.featureRecords.empty());
    EXPECT_EQ(context.overlayHandlingMode, 0u);
}

// Runs over both byte orders, since a reader that mixed them up would still succeed on one. The
// names and addresses come from nm, and the context's static symbol table has to contain them all.
TEST(ProgramFileContextAccessors, ALoadedDemoProgramGivesItsNameDirectoryAndNmsSymbols) {
    XQ_CONTEXT_FAIL_WITHOUT_BOARD();
    for (const bool big : {true, false}) {
        const std::string path = BoardDemoProgram(big);
        SCOPED_TRACE(path);
        download_bench bench;
        ProgramFileContext& context = ContextOfBench(bench);
        LoadDemoInto(context, path);
        EXPECT_TRUE(context.HasProgramFile());
        EXPECT_EQ(context.ProgramFileName(), path);
        EXPECT_EQ(context.ProgramFileDirectory(), XQ_MIPS_BOARD_PROGRAMS);

        symbols::CLoSymbolTable* first = context.LoSymbolTable();
        ASSERT_NE(first, nullptr);
        const auto nm = DemoNmSymbols(path);
        ASSERT_GT(nm.size(), 5u);
        ASSERT_EQ(nm.count("demo_tick"), 1u) << "the demo's breakpoint function";
        for (const auto& [name, addresses] : nm) {
            std::deque<handles::LoSymHandle> found;
            ASSERT_GT(first->LookUp(name.c_str(), found, -2), 0) << name;
            std::set<std::uint64_t> at;
            // The comparison goes one way: each address nm lists must be among those found, while
            // the table may know further symbols of that name. A name with two addresses in nm
            // therefore needs both in this set.
            for (const handles::LoSymHandle& h : found) {
                EXPECT_EQ(first->Name(h), name);
                at.insert(first->LabelAddr(h).value);
            }
            for (std::uint64_t address : addresses)
                EXPECT_EQ(at.count(address), 1u) << name << " at " << std::hex << address;
        }
        // A statically linked board program has no dynamic symbols.
        std::deque<handles::LoSymHandle> dynamic;
        EXPECT_EQ(context.SecondLoSymbolTable()->LookUp("demo_tick", dynamic, -2), 0);
        ASSERT_NE(context.HiSymbolTable(), nullptr);
    }
}

// Fills all the lists, calls one clearing method, and looks at which lists became empty. This pins
// the grouping by index, which cannot be seen from the method names.
TEST(ProgramFileContextAccessors, TheNameListsEmptyByGroupAndKeepTheirStorage) {
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    ProgramFileState& state = *context.State();
    // Three null entries are enough: the test looks at sizes and capacities and does not follow
    // the pointers.
    auto fill = [&] {
        for (std::size_t i = 0; i < ProgramFileState::kListCount; ++i)
            state.ListAt(i).assign(3, nullptr);
    };
    auto sizes = [&] {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < ProgramFileState::kListCount; ++i)
            out.push_back(state.ListAt(i).size());
        return out;
    };
    fill();
    context.ClearSyncAddresses();
    // ClearSyncAddresses empties lists 3, 4 and 6 and leaves 0, 1, 2 and 5 alone. The expected
    // vector also fixes the number of lists at seven, so adding a list means deciding here which
    // group it joins.
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{3, 3, 3, 0, 0, 3, 0}));
    EXPECT_GE(state.ListAt(3).capacity(), 3u) << "the storage stays";
    fill();
    context.ClearFirstAddressList();
    // The lists are filled anew first, because the previous call left three of them empty.
    // ClearFirstAddressList may touch list 0 and no other.
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{0, 3, 3, 3, 3, 3, 3}));
    EXPECT_GE(state.ListAt(0).capacity(), 3u);
}

// Nesting is the case that matters. If the guard simply set the flag to true at its end, the inner
// one would switch the frame back on while the outer lookup was still running.
TEST(ProgramFileContextAccessors, TheFrameIndependentLookupClearsTheUseFrameFlagForItsLife) {
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    {
        FrameIndependentLookup outer(context);
        EXPECT_FALSE(context.useFrame);
        {
            FrameIndependentLookup inner(context);
            EXPECT_FALSE(context.useFrame);
        }
        EXPECT_FALSE(context.useFrame) << "the inner guard restores what it found";
    }
    EXPECT_TRUE(context.useFrame);
}

// Builds scope symbols from one ELF symbol through different tables and checks when they count as
// bad, equal or ordered. The kind in the handle decides which of the context's tables is asked.
TEST(ProgramFileContextHandles, ScopeSymbolsOfTheDemoReachTheContextsTables) {
    XQ_CONTEXT_FAIL_WITHOUT_BOARD();
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    LoadDemoInto(context, BoardDemoProgram(true));

    // The null scope handle of every kind is bad; kind 0 names no table at all.
    for (int kind : {0, 1, 2, 3, 4})
        EXPECT_TRUE(generic_handles::IsBad(CGenericScopeHandle(&context, kind))) << kind;
    EXPECT_TRUE(generic_handles::IsBad(CGenericScopeSym()));

    std::deque<handles::LoSymHandle> found;
    // Exactly one match is required because the lambda below takes the front of this list, and
    // several matches would leave open which symbol is being compared.
    ASSERT_EQ(context.LoSymbolTable()->LookUp("demo_tick", found, -2), 1);
    // Makes a handle to the same low-level symbol for whichever table the kind selects. The
    // results for kinds 2 and 4 differ in nothing but the kind, so any inequality between them
    // comes from that alone.
    auto symbolOf = [&](int kind) {
        CGenericSymHandle symbol(&context, kind);
        symbol.low = found.front();
        return symbol;
    };
    const CGenericScopeSym first(symbolOf(2), CGenericScopeHandle(&context, 2));
    const CGenericScopeSym second(symbolOf(4), CGenericScopeHandle(&context, 4));
    // Through the first table the ELF symbol is good; the low-level kinds have no scope to test.
    EXPECT_FALSE(generic_handles::IsBad(symbolOf(2)));
    EXPECT_FALSE(generic_handles::IsBad(first));
    // The same ELF symbol through the first and the second low-level table: two symbols.
    EXPECT_FALSE(first == second);
    // The ordering has to separate what equality separates; otherwise a sorted container would
    // treat the two symbols as one and drop the second.
    EXPECT_TRUE(first < second);
    EXPECT_TRUE(first == symbolOf(2));
    EXPECT_FALSE(first == symbolOf(4));
    // A high-level scope symbol with a null scope is bad (the demo has no debug information
    // table here, so its symbol is too).
    EXPECT_TRUE(generic_handles::IsBad(
        CGenericScopeSym(CGenericSymHandle(&context, 1), CGenericScopeHandle(&context, 1))));
}

// --- The program file's life. ---

// A secondary cached state that counts its clears.
class counted_secondary_state : public CGenericThread::SecondaryCachedState {
public:
    void Clear(int level, int scope) override {
        // Counts the one combination of arguments the reload is expected to use. A clear with
        // another level or scope leaves the count at 0 and so fails the rows that expect 1.
        if (level == 1 && scope == 1)
            ++clears;
    }
    int clears = 0;
};

// Tells on which thread each program-file state died: the death-telling table maker gives every
// program file a high-level table that reports its destruction here, and a state's program file
// dies with the state.
struct StateDeathRecord {
    // Guards the list of threads, which the deleter's thread writes while the test's thread waits
    // on it.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;

    // Runs on whichever thread destroys the table, and that thread's id is the thing being
    // recorded. The waiting thread is woken after each entry and decides for itself whether there
    // are enough.
    void Died() {
        std::lock_guard<std::mutex> hold(lock);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }
    // Waits until at least this many deaths were recorded. The predicate covers deaths that
    // happened before the call, and the limit of twenty seconds turns a deleter that does nothing
    // into a false result instead of a hung test.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20),
                                [&] { return threads.size() >= count; });
    }
};

class death_telling_maker : public symbols_fixture::ForwardingTableMaker {
public:
    death_telling_maker(std::shared_ptr<const CSymbolTableMaker> previous, StateDeathRecord& record)
        : ForwardingTableMaker(std::move(previous)), record_(record) {}
    // Hands out the previous maker's table behind a second shared pointer. Both point to the same
    // table object; the second adds a deleter that reports when the program file lets go of it.
    std::shared_ptr<symbols::CHiSymbolTable> HiSymbolTableMux(CObjFileMux& mux) const override {
        std::shared_ptr<symbols::CHiSymbolTable> table = Previous().HiSymbolTableMux(mux);
        // The deleter captures the record through this local reference, not through the maker, so
        // it still works if the maker has been destroyed before the table. The record itself must
        // outlive all the tables.
        StateDeathRecord& record = record_;
        return std::shared_ptr<symbols::CHiSymbolTable>(
            table.get(), [table, &record](symbols::CHiSymbolTable*) mutable {
                // The deleter owns the real table through its captured copy. Releasing it before
                // the report means that a recorded death stands for a table already let go; the
                // lambda is mutable because the reset changes that copy.
                table.reset();
                record.Died();
            });
    }

private:
    StateDeathRecord& record_;
};

// A context of the bench's thread whose program files have death-telling tables.
std::unique_ptr<ProgramFileContext> DeathTellingContext(download_bench& bench,
                                                        StateDeathRecord& record) {
    // The context gets an object-file manager of its own, built on the reporting maker, so the
    // deaths recorded are those of this context's program files and not of the one the bench made.
    return std::make_unique<ProgramFileContext>(
        bench.thread, CObjFileManager::Create(
                          std::make_shared<death_telling_maker>(symbols::TableMaker(), record)));
}

TEST(ProgramFileContextLife, AReloadSwapsInAnEmptyStateAndTheOldOneDiesOnTheDeleter) {
    XQ_CONTEXT_FAIL_WITHOUT_BOARD();
    // Declared first so that it is destroyed last. The context still has a live state at the end
    // of the test, and that state's table reports its death here while the context goes.
    StateDeathRecord deaths;
    download_bench bench;
    const auto made = DeathTellingContext(bench, deaths);
    ProgramFileContext& context = *made;
    LoadDemoInto(context, BoardDemoProgram(true));
    // Both old pointers are kept for comparison alone. After the reload the objects behind them
    // belong to the deleter and may already be gone, so they must not be followed.
    ProgramFileState* before = context.State();
    CObjFileMux* file = context.ProgramFile();
    // Both fields are moved away from the values a new program starts with; otherwise the checks
    // after the reload would pass even if it reset nothing.
    context.overlaySelectionCurrent = false;
    context.programFileTime = 5;

    DummyProgress quiet;
    context.Reload(quiet, false);
    EXPECT_NE(context.State(), before);
    EXPECT_NE(context.ProgramFile(), file);
    EXPECT_FALSE(context.HasProgramFile());
    EXPECT_TRUE(context.ProgramFile()->Members().empty());
    EXPECT_TRUE(context.overlaySelectionCurrent);
    EXPECT_EQ(context.programFileTime, 0);
    std::deque<handles::LoSymHandle> found;
    EXPECT_EQ(context.LoSymbolTable()->LookUp("demo_tick", found, -2), 0);

    // The destruction happens on another thread at a time of its own, so the test has to wait
    // before it can look at the thread's id. The id then shows that the caller of Reload did not
    // pay for the destruction.
    ASSERT_TRUE(deaths.WaitFor(1));
    EXPECT_NE(deaths.threads.front(), std::this_thread::get_id());
    ProgramFileContext::StopStateDeleter();
    EXPECT_FALSE(DeleterRunning());
    EXPECT_EQ(DeleterQueueSize(), 0u);
}

TEST(ProgramFileContextLife, TheStateDeleterStopsOnlyOnceItsQueueIsEmpty) {
    StateDeathRecord deaths;
    download_bench bench;
    const auto made = DeathTellingContext(bench, deaths);
    ProgramFileContext& context = *made;
    DummyProgress quiet;
    // Three reloads hand over three states in quick succession, the first being the one the
    // context was made with. The fourth is still in use, so exactly three deaths are expected, not
    // four.
    for (int i = 0; i < 3; ++i) {
        context.Reload(quiet, true);
    }
    // Has to return after the queue has been worked off, not merely after asking the deleter to
    // end. The counts right below are therefore read without a wait.
    ProgramFileContext::StopStateDeleter();
    EXPECT_FALSE(DeleterRunning());
    EXPECT_EQ(DeleterQueueSize(), 0u);
    ASSERT_EQ(deaths.threads.size(), 3u) << "every queued state destroyed before the stop";
    for (const std::thread::id& id : deaths.threads)
        EXPECT_NE(id, std::this_thread::get_id());
    // A stop leaves nothing running; the next reload starts the deleter again.
    ProgramFileContext::StopStateDeleter();
    context.Reload(quiet, true);
    EXPECT_TRUE(DeleterRunning());
    ProgramFileContext::StopStateDeleter();
}

// Each row reloads a context whose derived state was filled beforehand and states what must be
// left. The result depends on the keep flag first, and on the kind of operating system only when
// nothing is kept.
TEST(ProgramFileContextLife, KeepDecidesWhatOfTheDerivedStateSurvivesAReload) {
    const struct {
        const char* name;
        bool keep;
        // Of the values tried without keep, 5 and 9 make the comms hear a program change, while 0,
        // 1 and 10 do not. That places the rows on both sides of the upper end of the kernel
        // range.
        std::uint32_t osKind;
        int secondaryClears;
        bool breakpointKept;
        bool featuresKept;
        // The comms hear that the kernel's threads are gone.
        bool osThreadsForgotten;
    } rows[] = {
        {"keep", true, 0, 0, true, true, false},
        {"keep, real-time kernel", true, 5, 0, true, true, false},
        {"no keep", false, 0, 1, false, false, false},
        {"no keep, Linux", false, 1, 1, false, false, false},
        {"no keep, real-time kernel", false, 5, 1, false, false, true},
        {"no keep, last kernel kind", false, 9, 1, false, false, true},
        {"no keep, child thread", false, 10, 1, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        download_bench bench;
        ProgramFileContext& context = ContextOfBench(bench);
        auto secondary = std::make_shared<counted_secondary_state>();
        bench.thread.SetSecondaryCachedState(secondary);
        bench.thread.osInfo().osKind = r.osKind;
        // Everything the reload may clear is given a value that differs from its default, so a row
        // can tell something kept from something that was empty all along.
        context.overlayManagerBreakpoint = BreakpointIdentifier(bench.thread.id(), 4);
        context.overlayHandlingMode = 1;
        context.featureRecords.push_back(FileServerFunction{"open", "open.c", true, {}, 0});
        context.State()->ActiveOverlays()[handles::OverlayAreaHandle(1, 0)] =
            handles::OverlayHandle(1, 2);
        // Drops the calls recorded while the bench was set up. The count below must come from the
        // reload alone.
        bench.comms->ClearCalls();

        DummyProgress quiet;
        context.Reload(quiet, r.keep);
        EXPECT_EQ(secondary->clears, r.secondaryClears);
        EXPECT_EQ(!context.overlayManagerBreakpoint.IsEmpty(), r.breakpointKept);
        // The overlay handling mode shares the fate of the breakpoint: both stay with keep and
        // both are reset without it, so one column of the table serves for the two.
        EXPECT_EQ(context.overlayHandlingMode, r.breakpointKept ? 1u : 0u);
        EXPECT_EQ(context.featureRecords.size(), r.featuresKept ? 1u : 0u);
        // Checked without looking at the row, since active overlays refer to the program that has
        // been replaced and must go even when the rest is kept.
        EXPECT_TRUE(context.State()->ActiveOverlays().empty());
        EXPECT_EQ(bench.comms->CountOf("ProgramChanged"), r.osThreadsForgotten ? 1 : 0);
        if (r.osThreadsForgotten)
            EXPECT_EQ(bench.comms->CallsOf("ProgramChanged").front(),
                      "ProgramChanged " + FormatThreadName(bench.thread.id()) + " 0");
        // The replaced state goes before the target's object files do.
        ProgramFileContext::StopStateDeleter();
    }
}

TEST(ProgramFileContextLife, ResettingTheDerivedStateAlwaysEmptiesTheActiveOverlays) {
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    // The reference may be used after both calls because ResetDerivedState works on the present
    // state. Reload would replace the state, and the reference with it.
    auto& active = context.State()->ActiveOverlays();
    active[handles::OverlayAreaHandle(1, 0)] = handles::OverlayHandle(1, 2);
    context.featureRecords.resize(2);
    // With keep set, the two feature records stay while the overlays go; the second call, without
    // keep, removes the records too. The order lets one context show both cases.
    context.ResetDerivedState(true);
    EXPECT_TRUE(active.empty());
    EXPECT_EQ(context.featureRecords.size(), 2u);
    context.ResetDerivedState(false);
    EXPECT_TRUE(context.featureRecords.empty());
}

// Tries the three sorts of thread with and without notification. A reload on the hardware thread
// is told for the thread and both its children, one on a child for that child alone.
TEST(ProgramFileContextLife, ReloadAndNotifyTellsSoftwareThreadsAndHardwareThreadsApart) {
    enum Thread { hardware, software, contextOnly };
    const struct {
        const char* name;
        Thread thread;
        bool notify;
        // What the comms hear, with the thread names abbreviated "hw", "sw" and "tc".
        std::vector<std::string> heard;
        // The change count kept by the hardware thread goes up by one for its own reload even when
        // nobody is notified, and stays at 0 when the reload was on a child.
        int hardwareChanges;
    } rows[] = {
        {"hardware, notified", hardware, true, {"hw 1", "sw 1", "tc 1"}, 1},
        {"hardware, quiet", hardware, false, {}, 1},
        {"software, notified", software, true, {"sw 1"}, 0},
        {"software, quiet", software, false, {}, 0},
        {"thread context only, notified", contextOnly, true, {"tc 1"}, 0},
        {"thread context only, quiet", contextOnly, false, {}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        download_bench bench;
        STPID sw = bench.thread.id();
        // The two children differ from the hardware thread in a single field each: one has a
        // software thread number, the other another thread context. The context has nothing but
        // the id to tell them apart by.
        sw.softwareThread = 3;
        STPID tc = bench.thread.id();
        tc.tc = 2;
        CGenericThread* swThread =
            bench.target.AddChildThread(sw, bench.thread, 0, 0, "sw", bench.logger);
        CGenericThread* tcThread =
            bench.target.AddChildThread(tc, bench.thread, 0, 0, "tc", bench.logger);
        ASSERT_NE(swThread, nullptr);
        ASSERT_NE(tcThread, nullptr);
        const std::map<std::string, std::string> names = {
            {FormatThreadName(bench.thread.id()), "hw"},
            {FormatThreadName(sw), "sw"},
            {FormatThreadName(tc), "tc"}};
        CGenericThread& thread = r.thread == hardware   ? bench.thread
                                 : r.thread == software ? *swThread
                                                        : *tcThread;
        // A separate context is made on the chosen thread so that all three sorts go through the
        // same code. It shares the bench's object-file manager, which must live until the replaced
        // state has been destroyed; hence the stop at the end of each row.
        ProgramFileContext context(thread, ContextOfBench(bench).ObjFileManager());
        bench.comms->ClearCalls();

        DummyProgress quiet;
        context.ReloadAndNotify(quiet, true, r.notify);
        std::vector<std::string> heard;
        for (const std::string& call : bench.comms->CallsOf("ProgramChanged")) {
            std::istringstream words(call);
            std::string operation, name, flag;
            words >> operation >> name >> flag;
            // Turns "ProgramChanged <name> 1" into "hw 1", "sw 1" or "tc 1". A call with a name
            // that was not expected is kept whole, so the failure message shows what was really
            // sent.
            heard.push_back(names.count(name) ? names.at(name) + " " + flag : call);
        }
        // The order in which the threads are told is not part of the rule. The expected lists are
        // written in sorted order, so sorting here is what makes the two comparable.
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, r.heard);
        EXPECT_EQ(bench.thread.programFileChanges, r.hardwareChanges);
        ProgramFileContext::StopStateDeleter();
    }
}

// One thread looks at the program over and over while the other reloads it. The reader may see a
// complete program or none, but not a program file with members whose symbols cannot be found.
TEST(ProgramFileContextLife, ALookupOnAnotherThreadNeverSeesAHalfEmptiedProgram) {
    XQ_CONTEXT_FAIL_WITHOUT_BOARD();
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    const std::string path = BoardDemoProgram(false);
    LoadDemoInto(context, path);
    std::atomic<bool> done{false};
    std::atomic<int> whole{0}, empty{0}, torn{0};
    std::thread reader([&] {
        while (!done) {
            // The lock is held for both questions, so they are about the same moment. Without it a
            // reload could come between the test for members and the lookup, and the reader would
            // count a torn program that did not exist.
            std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
            const bool members = !context.ProgramFile()->Members().empty();
            std::deque<handles::LoSymHandle> found;
            const bool symbol =
                members && context.LoSymbolTable()->LookUp("demo_tick", found, -2) == 1;
            // Three outcomes are counted: members with the symbol, no members, and members without
            // the symbol. The last is the forbidden one.
            if (members && symbol)
                ++whole;
            else if (!members)
                ++empty;
            else
                ++torn;
        }
    });
    DummyProgress quiet;
    // Twenty reloads at least, and more until the reader has looked once (on a loaded machine
    // it may not have run at all yet).
    const auto looked = [&] { return whole.load() + empty.load() + torn.load() > 0; };
    // Stops after twenty rounds if the reader has looked by then, and otherwise goes on up to
    // 2000. The upper limit keeps a reader that never gets to run from blocking the test; the
    // final check then reports it.
    for (int round = 0; round < 20 || (!looked() && round < 2000); ++round) {
        if (round >= 20) {
            std::this_thread::yield();
        }
        context.Reload(quiet, round % 2 == 0);
        // Loading the file and building its tables happen under one hold of the lock. Between the
        // reload and this line the reader can find the program empty, which is allowed; between
        // the two steps below it would find members without symbols.
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        ASSERT_NE(context.ProgramFile()->LoadProgram(path, false, false, false, nullptr).second,
                  0u);
        context.LoadTables(quiet);
    }
    // The reader has to be told and joined before the counters are read, and before the bench it
    // looks at goes out of scope.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(whole.load() + empty.load(), 0);
    ProgramFileContext::StopStateDeleter();
}

// Hands a loaded program from the hardware thread's context to that of a software thread, then
// reloads the source to show that the two share no program file.
TEST(ProgramFileContextLife, ATakenOverProgramFileIsACopyWithItsTablesBuilt) {
    XQ_CONTEXT_FAIL_WITHOUT_BOARD();
    download_bench bench;
    ProgramFileContext& source = ContextOfBench(bench);
    LoadDemoInto(source, BoardDemoProgram(true));
    DummyProgress sink;
    // Set so that the test can see that the taker inherits the progress sink along with the
    // program.
    source.loadSink = &sink;
    STPID sw = bench.thread.id();
    sw.softwareThread = 1;
    CGenericThread* child = bench.target.AddChildThread(sw, bench.thread, 0, 0, "sw", bench.logger);
    ASSERT_NE(child, nullptr);
    ProgramFileContext taker(*child, source.ObjFileManager());
    taker.LoadSymbols(source);
    EXPECT_NE(taker.ProgramFile(), source.ProgramFile());
    EXPECT_EQ(taker.ProgramFileName(), source.ProgramFileName());
    EXPECT_EQ(taker.loadSink, &sink);
    std::deque<handles::LoSymHandle> mine, theirs;
    ASSERT_EQ(taker.LoSymbolTable()->LookUp("main", mine, -2), 1);
    ASSERT_EQ(source.LoSymbolTable()->LookUp("main", theirs, -2), 1);
    // The handles come from two different tables, so each is resolved by its own table and the
    // addresses are compared, not the handles.
    EXPECT_EQ(taker.LoSymbolTable()->LabelAddr(mine.front()).value,
              source.LoSymbolTable()->LabelAddr(theirs.front()).value);
    // The copy lives on when the source's program goes.
    source.Reload(sink, false);
    EXPECT_EQ(taker.ProgramFileName(), BoardDemoProgram(true));
    ProgramFileContext::StopStateDeleter();
}

// --- Reads served from the program file. ---

// A program header as readelf lists it.
struct ElfSegmentRow {
    // Holds what is needed to find a segment's bytes in the file: where they start there, which
    // address they load to and how many the file has. The size in memory is left out, as bytes
    // beyond the file's part have no contents to compare.
    std::uint64_t offset = 0, address = 0, fileSize = 0;
    std::string flags;
};

std::vector<ElfSegmentRow> ReadelfLoadSegments(const std::string& path) {
    std::vector<ElfSegmentRow> out;
#ifdef XQ_CONTEXT_HAS_BOARD_PROGRAMS
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_MIPS_READELF) + " -lW " + path))) {
        std::istringstream words(line);
        std::string type, offset, address, physical, fileSize, memorySize, word;
        // Headings and segments of other types are rejected here. The wide listing keeps a program
        // header on one line, which this way of reading depends on.
        if (!(words >> type >> offset >> address >> physical >> fileSize >> memorySize) ||
            type != "LOAD")
            continue;
        ElfSegmentRow row{std::stoull(offset, nullptr, 16), std::stoull(address, nullptr, 16),
                          std::stoull(fileSize, nullptr, 16), ""};
        // readelf prints the flags with blanks in them, so "R E" arrives as two words and is
        // joined to "RE". The alignment that follows starts with "0x" and ends the loop.
        while (words >> word && word.rfind("0x", 0) != 0)
            row.flags += word;
        out.push_back(row);
    }
#else
    static_cast<void>(path);
#endif
    return out;
}

std::vector<std::uint8_t> ElfFileBytes(const std::string& path, std::uint64_t offset,
                                       std::uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(length);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    // The stream fails when the file has fewer bytes than were asked for, and the result is then
    // empty. A comparison thus fails clearly instead of running against a partly zero buffer.
    return in ? bytes : std::vector<std::uint8_t>();
}

// The contents of a section as objdump -s shows them, from its address on.
std::vector<std::uint8_t> ObjdumpSectionBytes(const std::string& path, const std::string& section,
                                              std::uint64_t& address) {
    std::vector<std::uint8_t> bytes;
#ifdef XQ_CONTEXT_HAS_BOARD_PROGRAMS
    bool first = true;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_MIPS_OBJDUMP) + " -s -j " + section + " " + path))) {
        // " 80001000 27bdffe8 afbf0014 ...  '...'"
        if (line.size() < 2 || line[0] != ' ' ||
            !std::isxdigit(static_cast<unsigned char>(line[1])))
            continue;
        // The first 45 characters hold a blank, eight address digits and four groups of a blank
        // with eight digits: 1 + 8 + 4 * 9 = 45. Cutting there keeps the text column out, which
        // could itself look like hex digits.
        std::istringstream words(line.substr(0, 45));
        std::string at, group;
        words >> at;
        // The caller wants the section's start, so only the first data line sets the address. The
        // later lines continue from it without a gap.
        if (first)
            address = std::stoull(at, nullptr, 16);
        first = false;
        while (words >> group)
            for (std::size_t i = 0; i + 1 < group.size(); i += 2)
                bytes.push_back(
                    static_cast<std::uint8_t>(std::stoul(group.substr(i, 2), nullptr, 16)));
    }
#else
    static_cast<void>(path);
    static_cast<void>(section);
    static_cast<void>(address);
#endif
    return bytes;
}

// Serving code from the program file spares the target a read, but is right only for ranges that
// lie within the executable segment. The rows try both edges, and the same rows are first run
// without a program.
TEST(ProgramFileContextReads, CodeIsServedFromTheProgramsExecutableSegmentStrictlyInside) {
    XQ_CONTEXT_FAIL_WITHOUT_BOARD();
    for (const bool big : {true, false}) {
        const std::string path = BoardDemoProgram(big);
        SCOPED_TRACE(path);
        const std::vector<ElfSegmentRow> segments = ReadelfLoadSegments(path);
        const auto code =
            std::find_if(segments.begin(), segments.end(), [](const ElfSegmentRow& s) {
                return s.flags.find('E') != std::string::npos;
            });
        const auto data =
            std::find_if(segments.begin(), segments.end(), [](const ElfSegmentRow& s) {
                return s.flags.find('E') == std::string::npos;
            });
        ASSERT_NE(code, segments.end());
        ASSERT_NE(data, segments.end());
        // The end is where the file's part of the segment stops, not the memory's part. With a
        // start of 0x80001000 and 0x200 bytes the end is 0x80001200: four bytes from 0x800011fb
        // are served, four from 0x800011fc, which reach the end exactly, are not.
        const std::uint64_t start = code->address, end = code->address + code->fileSize;

        download_bench bench;
        ProgramFileContext& context = ContextOfBench(bench);
        const struct {
            const char* name;
            std::uint64_t address;
            std::uint64_t length;
            bool served;
        } rows[] = {
            {"inside", start + 0x10, 16, true},
            {"all but the last byte", start, code->fileSize - 1, true},
            {"ending one byte before the end", end - 5, 4, true},
            {"ending exactly at the end", end - 4, 4, false},
            {"starting at the end", end, 4, false},
            {"starting before the segment", start - 4, 8, false},
            {"wrapping round the address space", 0xFFFFFFFCu, 8, false},
            {"in a segment without code", data->address, 4, false},
        };
        // Without a program file nothing is served.
        for (const auto& r : rows) {
            // The fill value 0xA5 makes it visible whether the buffer was written. A refused read
            // must leave it as it was, since the caller may go on to read the target into the same
            // buffer.
            std::vector<std::uint8_t> buffer(r.length, 0xA5);
            const MemoryAccessResults results =
                context.ReadFromProgramFile(TargetAddress(r.address, 1), r.length, buffer.data());
            ASSERT_EQ(results.Results().size(), 1u) << r.name;
            EXPECT_EQ(results.Results()[0].code, NotMapped) << r.name;
        }
        LoadDemoInto(context, path);
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            std::vector<std::uint8_t> buffer(r.length, 0xA5);
            const MemoryAccessResults results =
                context.ReadFromProgramFile(TargetAddress(r.address, 1), r.length, buffer.data());
            ASSERT_EQ(results.Results().size(), 1u);
            const MemoryAccessResult& result = results.Results()[0];
            EXPECT_EQ(result.address.value, r.address);
            EXPECT_EQ(result.length, r.length);
            EXPECT_EQ(result.code, r.served ? Successful : NotMapped);
            if (r.served)
                EXPECT_EQ(buffer, ElfFileBytes(path, code->offset + (r.address - start), r.length));
            else
                EXPECT_EQ(buffer, std::vector<std::uint8_t>(r.length, 0xA5)) << "nothing copied";
        }
        // The code as objdump shows it.
        std::uint64_t textAddress = 0;
        const std::vector<std::uint8_t> text = ObjdumpSectionBytes(path, ".text", textAddress);
        ASSERT_GT(text.size(), 16u);
        std::vector<std::uint8_t> read(text.size());
        // The whole section is read in one request. By the rule tried above this works because the
        // segment's part of the file goes on beyond the end of the section.
        EXPECT_TRUE(
            context.ReadFromProgramFile(TargetAddress(textAddress, 1), text.size(), read.data())
                .AllSucceeded());
        EXPECT_EQ(read, text);

        // The thread's checked read takes the code from the program where the target has no
        // memory.
        bench.comms->unmapped.emplace_back(textAddress, textAddress + text.size());
        MemoryAccessOptions request;
        request.memoryType[1] = 1;
        std::vector<std::uint8_t> checked(16, 0);
        EXPECT_TRUE(bench.thread
                        .ReadMemoryChecked(TargetAddress(textAddress, 1), checked.size(),
                                           checked.data(), request)
                        .AllSucceeded());
        EXPECT_EQ(checked, std::vector<std::uint8_t>(text.begin(), text.begin() + 16));
    }
}

// A segment whose stated size goes past the end of the file cannot be trusted for any of its
// bytes, so the whole of it is refused.
TEST(ProgramFileContextReads, ASegmentClaimingMoreThanTheFileHoldsServesNothing) {
    XQ_CONTEXT_FAIL_WITHOUT_BOARD();
    // The demo's code segment with a file size past the end of the file (big-endian ELF32:
    // e_phoff at 28, e_phentsize at 42, e_phnum at 44; p_filesz at 16, p_memsz at 20 and
    // p_flags at 24 of a program header).
    const std::string path = BoardDemoProgram(true);
    std::vector<std::uint8_t> image = ElfFileBytes(path, 0, std::filesystem::file_size(path));
    ASSERT_FALSE(image.empty());
    // Reads a big-endian number of the given size: the bytes 00 20 give (0 << 8) | 0x20 = 32. The
    // access through at() throws if a header field points outside the image.
    auto get = [&](std::size_t at, int size) {
        std::uint32_t v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | image.at(at + static_cast<std::size_t>(i));
        return v;
    };
    // Writes four bytes from the last to the first, taking the lowest eight bits each time, which
    // puts the highest byte first as the big-endian file needs.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 3; i >= 0; --i, v >>= 8)
            image.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v);
    };
    const std::uint32_t headers = get(28, 4), size = get(42, 2), count = get(44, 2);
    bool patched = false;
    for (std::uint32_t i = 0; i < count && !patched; ++i) {
        const std::size_t at = headers + i * size;
        // In the ELF standard type 1 is a loadable segment and the lowest flag bit marks it
        // executable. The first such header is changed and the loop ends there.
        if (get(at, 4) == 1 && (get(at + 24, 4) & 1) != 0) {
            // The size in memory grows together with the size in the file, as a segment may not
            // have more bytes in the file than in memory. That way the reader meets one
            // inconsistency, the missing bytes, and not two.
            put(at + 16, get(at + 16, 4) + 0x10000);
            put(at + 20, get(at + 20, 4) + 0x10000);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    test_support::scratch_directory scratch;
    const std::string copy = scratch.path() + "claims_more.elf";
    // The stream is a temporary, so it is closed at the end of this statement and the file is
    // complete on disk before the program is loaded from it.
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    CObjFileMux* file = context.ProgramFile();
    if (file->LoadProgram(copy, false, false, false, nullptr).second == 0u)
        GTEST_FAIL() << "the reader refuses the file: " << file->ErrorText();
    DummyProgress quiet;
    context.LoadTables(quiet);
    // The address is taken from the unchanged program, as the change touched the sizes and not
    // where the segment loads.
    const std::uint64_t start = ReadelfLoadSegments(path).front().address;
    for (const std::uint64_t offset : {std::uint64_t(0x10), std::uint64_t(0x1010 + 0x100)}) {
        std::vector<std::uint8_t> buffer(16, 0xA5);
        const MemoryAccessResults results =
            context.ReadFromProgramFile(TargetAddress(start + offset, 1), 16, buffer.data());
        ASSERT_EQ(results.Results().size(), 1u);
        EXPECT_EQ(results.Results()[0].code, NotMapped) << std::hex << offset;
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(16, 0xA5));
    }
}

// --- Sizes of types at the thread's location. ---

ObjFileExprPtr SizeExpressionOf(const std::vector<CObjFileExpr::Operand>& operations) {
    // Appends the operations in the order given, which is also the order of evaluation: the
    // computed size in the table below puts 4 and 8 before the addition that uses them.
    auto expression = std::make_shared<symbols::CELFLocation>();
    for (const CObjFileExpr::Operand& operation : operations)
        expression->Append(operation);
    return expression;
}

// Only an expression that is a plain constant gives a size, and a negative constant counts as 0. A
// size of 0 can therefore also mean unknown, as the last two rows show.
TEST(ProgramFileContextSizes, SizeExpressionsGiveTheirConstantAndNothingNegative) {
    using Operand = CObjFileExpr::Operand;
    const struct {
        const char* name;
        ObjFileExprPtr expression;
        std::int32_t size;
    } rows[] = {
        {"no expression", nullptr, 0},
        {"a signed constant", SizeExpressionOf({Operand(CObjFileExpr::ok_literal32s, 12)}), 12},
        {"an unsigned constant", SizeExpressionOf({Operand(CObjFileExpr::ok_literal32u, 16)}), 16},
        {"a negative constant", SizeExpressionOf({Operand(CObjFileExpr::ok_literal32s, -4)}), 0},
        // Sizes the target must compute are unknown until the thread evaluates locations.
        {"a register's value", SizeExpressionOf({Operand(CObjFileExpr::ok_register, 5)}), 0},
        {"a computed size",
         SizeExpressionOf({Operand(CObjFileExpr::ok_literal32s, 4),
                           Operand(CObjFileExpr::ok_literal32s, 8),
                           Operand(CObjFileExpr::ok_arith_add)}),
         0},
    };
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    for (const auto& r : rows) {
        // The constant rows are evaluated a second time below. An evaluation that consumed its
        // operations would give the right size once and 0 afterwards.
        EXPECT_EQ(context.EvaluateSizeExpression(r.expression), r.size) << r.name;
        // Evaluating leaves the expression whole for the next reader.
        if (r.expression && r.expression->IsConstant())
            EXPECT_EQ(context.EvaluateSizeExpression(r.expression), r.size) << r.name;
    }
}

TEST(ProgramFileContextSizes, SizesAreTakenAtTheThreadsPCUnlessTheFrameMustNotMatter) {
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    // The target's PC, as the probe reports it with the run status and in the PC register.
    bench.comms->pc = 0x80001050u;
    bench.comms->registers[xq_test::download_thread::kPC] = integer_variant(0x80001050u);
    EXPECT_EQ(context.SizeEvaluationBase(), TargetAddress(0x80001050u, 1));
    {
        FrameIndependentLookup independent(context);
        EXPECT_EQ(context.SizeEvaluationBase(), TargetAddress(0xFFFFFFFFu, 1));
    }
    EXPECT_EQ(context.SizeEvaluationBase(), TargetAddress(0x80001050u, 1));
    // A thread that cannot report its PC gives the all-ones address too.
    bench.comms->Fail("GetStatusPC");
    bench.comms->Fail("ReadRegister");
    bench.comms->Fail("ReadRegisters");
    bench.thread.InvalidateContext();
    EXPECT_EQ(context.SizeEvaluationBase(), TargetAddress(0xFFFFFFFFu, 1));
}

// --- The frame PC kept for one expression. ---

TEST(ProgramFileContextFrame, AHoldReadsThePCOnceOverOneConnectionAndEachStopReadsItAgain) {
    // Counts the requests that reach the comms to show when the frame's PC is read from the target
    // and when the held value answers. The bench's PC is changed between the steps so that an old
    // value can be told from a new one.
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    const auto pcAt = [&](bool frameRelative) {
        TargetAddress pc;
        EXPECT_TRUE(context.FramePC(pc, frameRelative));
        return pc.value;
    };
    bench.comms->pc = 0x80001050u;
    // Without a hold every question connects and asks the target.
    bench.comms->ClearCalls();
    EXPECT_EQ(pcAt(true), 0x80001050u);
    // How many requests a single question costs is measured here instead of being assumed. The
    // calls are not cleared before the second question, so the total must then be twice this
    // number.
    const int readsOfOne = bench.comms->CountOf("GetStatusPC");
    EXPECT_EQ(pcAt(true), 0x80001050u);
    EXPECT_EQ(bench.comms->CountOf("GetStatusPC"), 2 * readsOfOne);

    const struct {
        const char* stop;
        std::uint64_t pc;
    } stops[] = {{"the first stop", 0x80001050u}, {"a stop further on", 0x80002000u}};
    for (const auto& stop : stops) {
        bench.comms->pc = stop.pc;
        // Gives the thread a new stop, so that nothing remembered from the previous row may be
        // used and the row starts with a real read.
        bench.thread.SetStopCount(1, 0);
        bench.comms->ClearCalls();
        {
            // Holds may nest. The inner one must join the outer one's value, and the two questions
            // that follow, with and without the frame, must both get the PC of this stop.
            const FramePCHold outer(&context);
            const FramePCHold inner(&context);
            EXPECT_EQ(pcAt(true), stop.pc) << stop.stop;
            EXPECT_EQ(pcAt(false), stop.pc) << stop.stop;
            // From here on nothing reaches the target.
            bench.comms->ClearCalls();
            EXPECT_EQ(context.SizeEvaluationBase().value, stop.pc) << stop.stop;
            // The scopes returned are of no interest here. The calls are made because finding the
            // current scope needs the PC, and must not ask the target for it.
            context.CurrentScope(true);
            context.CurrentScope(false);
            // The target moving on without a stop the thread saw changes nothing held.
            bench.comms->pc = stop.pc + 4;
            EXPECT_EQ(pcAt(true), stop.pc) << stop.stop;
            EXPECT_EQ(bench.comms->CountOf("CheckTargetAvailable"), 0) << stop.stop;
            EXPECT_EQ(bench.comms->CountOf("GetStatusPC"), 0) << stop.stop;
        }
        // After the hold the target is asked again.
        EXPECT_EQ(pcAt(true), stop.pc + 4) << stop.stop;
    }

    // A stop inside the hold, and a forgotten frame (a register written, a call), read again.
    bench.comms->pc = 0x80003000u;
    // Lives to the end of the test, so the two changes that follow both happen inside one hold:
    // first a new stop, then an explicit request to forget the frame.
    const FramePCHold hold(&context);
    EXPECT_EQ(pcAt(true), 0x80003000u);
    bench.comms->pc = 0x80003010u;
    bench.thread.SetStopCount(1, 0);
    EXPECT_EQ(pcAt(true), 0x80003010u);
    bench.comms->pc = 0x80003020u;
    context.ForgetHeldFrame();
    EXPECT_EQ(pcAt(true), 0x80003020u);
}

// The program's member files that the multiplexer binds to itself for an operation.
std::vector<CObjFile*> BoundMembers(CObjFileMux& file) {
    // Shows from outside whether an operation is open: while one is, the members name the
    // multiplexer as their owner. Members that are themselves extended files are not counted.
    std::vector<CObjFile*> bound;
    for (CObjFile* m = file.FirstFile(); m != file.EndFile(); m = file.NextFile(m))
        if (m->AsExtendedObjFile() == nullptr && m->OwningMux() == &file)
            bound.push_back(m);
    return bound;
}

// Watches the binding of the program's members to see how long a hold keeps its operation open: to
// the end of the outermost hold, or until a reload replaces the file.
TEST(ProgramFileContextFrame, AHoldKeepsOneOperationOfTheProgramFileUntilItEndsOrTheFileChanges) {
    XQ_CONTEXT_FAIL_WITHOUT_BOARD();
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    LoadDemoInto(context, BoardDemoProgram(true));
    // Refers to the file of the first program. After the reload further down it must not be used,
    // which is why the checks from there on ask the context for its present file.
    CObjFileMux& file = *context.ProgramFile();
    symbols::CLoSymbolTable* low = context.LoSymbolTable();
    ASSERT_NE(low, nullptr);
    std::deque<handles::LoSymHandle> found;
    ASSERT_GT(low->LookUp("main", found, -2), 0);
    const TargetAddress main = low->LabelAddr(found.front());
    // Outside a hold each operation binds the members for its own length only.
    EXPECT_TRUE(BoundMembers(file).empty());
    {
        const FramePCHold outer(&context);
        // The end of this inner hold must not release the members while the outer one still needs
        // them.
        const FramePCHold inner(&context);
        EXPECT_FALSE(BoundMembers(file).empty());
        // The operations inside answer as outside.
        found.clear();
        EXPECT_GT(low->LookUp("main", found, -2), 0);
        EXPECT_EQ(low->LabelAddr(found.front()), main);
        EXPECT_FALSE(BoundMembers(file).empty());
    }
    EXPECT_TRUE(BoundMembers(file).empty());

    // A reload inside a hold lets the old program file go; the new one's operations make their
    // own scope, and the end of the hold touches neither.
    {
        const FramePCHold hold(&context);
        EXPECT_FALSE(BoundMembers(file).empty());
        DummyProgress quiet;
        // (The old file may be gone already: the end of the hold must not reach it.)
        context.Reload(quiet, true);
        LoadDemoInto(context, BoardDemoProgram(false));
        found.clear();
        ASSERT_GT(context.LoSymbolTable()->LookUp("main", found, -2), 0);
        // The hold was made for the old file and does not carry over: the lookup above bound the
        // new members for its own length and released them, although the hold is still alive.
        EXPECT_TRUE(BoundMembers(*context.ProgramFile()).empty());
    }
    EXPECT_TRUE(BoundMembers(*context.ProgramFile()).empty());
    // The old state dies on the deleter while its manager lives.
    ProgramFileContext::StopStateDeleter();
    // A hold made after the reload holds the new program file.
    const FramePCHold later(&context);
    EXPECT_FALSE(BoundMembers(*context.ProgramFile()).empty());
}

// Asks for type sizes through the context's size object and directly from the table. The two must
// agree, and for basic types neither may cost a request to the target.
TEST(ProgramFileContextSizes, TheSizeContextAnswersTheTypesOfTheProgramsTable) {
    XQ_CONTEXT_FAIL_WITHOUT_BOARD();
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    LoadDemoInto(context, BoardDemoProgram(true));
    symbols::CHiSymbolTable* table = context.HiSymbolTable();
    ASSERT_NE(table, nullptr);
    const std::shared_ptr<symbols::CHiSymbolTable::CSizeContext> sizes = context.SizeContext();
    const struct {
        CHiSymbolTableTypes::BasicType kind;
        int size;
    } rows[] = {{CHiSymbolTableTypes::bt_char, 1},
                {CHiSymbolTableTypes::bt_short, 2},
                {CHiSymbolTableTypes::bt_int, 4},
                {CHiSymbolTableTypes::bt_long, 4}};
    bench.comms->pc = 0x80001050u;
    for (const auto& r : rows) {
        // The handle is made with the size in bytes and again in bits, 4 and 32 for an int, so the
        // table needs no debug information to answer for it.
        const auto type = table->MakeBasicTypeHandle(r.kind, r.size, 8 * r.size, 0);
        // Cleared for each row, so that a request for the PC is charged to the type that caused
        // it.
        bench.comms->ClearCalls();
        EXPECT_EQ(sizes->TypeSize(type), r.size) << r.kind;
        EXPECT_EQ(sizes->TypeSize(type), table->Size(type, *sizes)) << r.kind;
        // Only an array's size can depend on where the thread is: no other asks for the PC.
        EXPECT_EQ(bench.comms->CountOf("GetStatusPC"), 0) << r.kind;
        EXPECT_EQ(sizes->ElementCount(type), 0) << "a basic type has no element count";
    }
    // No symbol without debug information: no size.
    EXPECT_EQ(sizes->SymbolSize(handles::NullHiSymHandle()), 0);
}

// --- What the context forwards to its state. ---

TEST(ProgramFileContextForwarders, ALoadEmptiesItsMessagesAndTheSourceQuestionsReachTheState) {
    XQ_CONTEXT_FAIL_WITHOUT_BOARD();
    download_bench bench;
    ProgramFileContext& context = ContextOfBench(bench);
    // Without a program: no source files, the null handle and its empty entry.
    EXPECT_TRUE(context.AllSourceFiles().Empty());
    EXPECT_EQ(context.SourceFileHandle("demo.c"), handles::NullFileHandle());
    EXPECT_TRUE(context.SourceFileInfo(handles::NullFileHandle()).IsEmpty());
    EXPECT_FALSE(context.HasSource(handles::NullFileHandle()));

    DummyProgress quiet;
    CDownLoadRequest request;
    request.path = BoardDemoProgram(true) + ".missing";
    request.flags = download_request::kSymbols;
    // The string is filled beforehand to show that Load empties it instead of appending, after a
    // failed load as well as after a good one.
    std::string messages = "left from before";
    // Load returns an error text, with the empty string for success. The file does not exist, so
    // some text must come back and the context must still be without a program.
    EXPECT_NE(context.Load(request, messages, quiet), "");
    EXPECT_EQ(messages.find("left from before"), std::string::npos);
    EXPECT_FALSE(context.HasProgramFile());

    request.path = BoardDemoProgram(true);
    // Filled again, because the failed load has already removed the old text and the check after
    // the good load would prove nothing.
    messages = "left from before";
    EXPECT_EQ(context.Load(request, messages, quiet), "") << messages;
    EXPECT_EQ(messages.find("left from before"), std::string::npos);
    EXPECT_EQ(context.ProgramFileName(), request.path);
    EXPECT_EQ(context.requestFlags, download_request::kSymbols);
    // The context keeps a pointer to the caller's progress object and not a copy, so the object
    // has to live as long as the context may report to it.
    EXPECT_EQ(context.loadSink, &quiet);
    // The program's source files are those its file table lists.
    const SourceFileEntryList files = context.AllSourceFiles();
    // Each listed entry is looked up again by its own handle. The list and the single queries must
    // agree on which file it is and on whether its source is available.
    for (const SourceFileEntry& entry : files) {
        EXPECT_EQ(context.SourceFileInfo(entry.File()).File(), entry.File());
        EXPECT_EQ(context.HasSource(entry.File()), entry.HasSource());
    }
    // Loading can replace the context's state, so the deleter is stopped here, before the bench
    // and the object files it owns are destroyed.
    ProgramFileContext::StopStateDeleter();
}

} // namespace

#undef XQ_CONTEXT_FAIL_WITHOUT_BOARD
#undef XQ_CONTEXT_HAS_BOARD_PROGRAMS
