// A Linux application's shared libraries followed through its dynamic loader: a thread of a
// model target, whose comms reach the Linux stub stand-in over UDP, runs a dynamically linked
// MIPS program that names our own loader as its interpreter and maps Debian's libc and libm and
// a library of our own. Symbols are read back through the program file and compared with nm.

#include "debug/threads/shared_libraries.h"

#include "debug/breakpoints/generic_breakpoint.h"
#include "debug/download/progress.h"
#include "debug/osaware/linux_comms.h"
#include "debug/osaware/no_os_comms.h"
#include "debug/osaware/os_stub_transports.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/lo_symbol_table.h"
#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using xq_test::download_bench;
using xq_test::linux_stub_stand_in;

#ifdef XQ_SHARED_LIBRARY_FIXTURES
#define XQ_FAIL_WITHOUT_FIXTURES() static_cast<void>(0)
const std::string kFixtures = XQ_SHARED_LIBRARY_FIXTURES;
const std::string kSystemLibraries = XQ_MIPS_SYSTEM_LIBRARIES;
#else
#define XQ_FAIL_WITHOUT_FIXTURES()                                                                 \
    GTEST_FAIL() << "the dynamic program was not built (no MIPS cross compiler)"
const std::string kFixtures;
const std::string kSystemLibraries;
#endif

std::string Fixture(const std::string& name) {
    return kFixtures + "/" + name;
}

// nm -D's value of a defined dynamic symbol of the file; nothing when it has none.
std::optional<std::uint64_t> NmDynamic(const std::string& path, const std::string& name) {
#ifdef XQ_SHARED_LIBRARY_NM
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_SHARED_LIBRARY_NM) + " -D --defined-only " + path))) {
        std::istringstream words(line);
        std::string value, type, symbol;
        if (words >> value >> type >> symbol && (symbol == name || symbol == name + "@@GLIBC_2.0"))
            return std::stoull(value, nullptr, 16);
    }
#else
    static_cast<void>(path);
    static_cast<void>(name);
#endif
    return std::nullopt;
}

void PutWord(Bytes& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A record of the loader's list with the length given.
void PutRecord(Bytes& out, std::uint32_t length, std::uint32_t base, const std::string& name,
               bool terminated = true) {
    PutWord(out, length);
    PutWord(out, base);
    out.insert(out.end(), name.begin(), name.end());
    if (terminated)
        out.push_back(0);
}

// What reaches the target's shared-library channel.
class channel_sink : public TargetNotifier::OutputSink {
public:
    void Output(const STPID& id, std::uint32_t kind, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kind == kSharedLibraryNotification)
            texts_.push_back(text);
        ids_.push_back(id);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> taken;
        taken.swap(texts_);
        return taken;
    }
    std::vector<STPID> Ids() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<STPID> ids_;
};

// The model target's thread with a channel, search paths and the Linux stub behind its comms.
struct library_bench : download_bench {
    library_bench() {
        target.SetNotifier(&notifier);
        notifier.SetOutputSink(&sink);
        shared.searchPaths = {kFixtures, kSystemLibraries};
        transport = xq::debug::ConnectOSStubAt(stub.AddressText());
        // Software breakpoints of the MIPS break instruction.
        thread.breakOpcode = {0x00, 0x00, 0x00, 0x0d};
        thread.SetUseSoftBreaks(true);
        thread.breakpointKinds = {1};
        thread.SetComms(CommsPtr(new xq::debug::LinuxAppComms(comms, transport)));
    }
    ~library_bench() {
        ProgramFileContext::StopStateDeleter();
        target.SetNotifier(nullptr);
    }

    ProgramFileContext& context() { return *thread.GetProgramFileContext(); }
    CObjFileMux& file() { return *context().ProgramFile(); }
    void LoadProgram(const std::string& path) {
        ASSERT_NE(file().LoadProgram(path, false, false, false, nullptr).second, 0u)
            << file().ErrorText();
        DummyProgress quiet;
        context().LoadTables(quiet);
    }
    // The thread stands at the loader's entry, the loader mapped at bias.
    void StandAtLoaderEntry(std::uint64_t bias) {
        const std::uint64_t entry = ElfEntry(Fixture("xq-ld.so.1"));
        comms->pc = static_cast<std::uint32_t>(entry + bias);
        comms->registers[xq_test::download_thread::kPC] =
            integer_variant(static_cast<std::uint32_t>(entry + bias));
        thread.InvalidateContext();
    }
    static std::uint64_t ElfEntry(const std::string& path) {
        const std::string header = test_support::shell_output("readelf -h " + path);
        const std::string::size_type at = header.find("Entry point address:");
        return at == std::string::npos ? 0 : std::stoull(header.substr(at + 20), nullptr, 16);
    }
    // The values the thread's program file gives a symbol, through its low-level tables (the
    // main program's call stubs of a library function among them).
    std::set<std::uint64_t> SymbolValues(const std::string& name) {
        std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
        std::set<std::uint64_t> values;
        for (const auto& entry : context().LoSymbolTables()) {
            std::deque<handles::LoSymHandle> found;
            if (entry.first != nullptr)
                entry.first->LookUp(name.c_str(), found, -2);
            for (const handles::LoSymHandle& symbol : found)
                values.insert(entry.first->AbsAddr(symbol).value);
        }
        return values;
    }
    std::map<std::string, std::uint64_t> Members() {
        std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
        std::map<std::string, std::uint64_t> members;
        for (const ObjFileMember& member : file().Members())
            members[member.name] = member.base.value;
        return members;
    }
    // The shared-library breakpoints of the thread at the address.
    std::size_t NotifierBreakpointsAt(std::uint64_t address) {
        std::size_t count = 0;
        for (const CGenericThread::GatheredBreakpointEntry& entry :
             thread.BreakpointsAt(TargetAddress(address, 1), 0, 0, 0)) {
            const CBreakpointRequest request = entry.breakpoint->GetDetails(true);
            count += request.trigger_callback && !request.trigger_start;
        }
        return count;
    }

    TargetNotifier notifier;
    channel_sink sink;
    linux_stub_stand_in stub;
    std::shared_ptr<xq::debug::SocketTransport> transport;
};

TEST(SharedLibraryFiles, AreFoundByTheirLastComponentInTheSearchPathsInOrder) {
    test_support::scratch_directory first, second;
    std::ofstream(second.path() + "libz.so.1") << "z";
    std::ofstream(first.path() + "libq.so") << "q";
    std::ofstream(second.path() + "libq.so") << "q";
    std::filesystem::create_symlink(second.path() + "libz.so.1", first.path() + "libzz.so");
    std::filesystem::create_symlink(first.path() + "gone", first.path() + "dangling.so");
    const std::string a = first.path().substr(0, first.path().size() - 1);
    const std::string b = second.path();
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::string library;
        std::string found;
    };
    const Case cases[] = {
        {"in the second directory", {a, b}, "/lib/libz.so.1", b + "libz.so.1"},
        {"the first directory wins", {a, b}, "libq.so", a + "/libq.so"},
        {"a link is followed", {a, b}, "/usr/lib/libzz.so", a + "/libzz.so"},
        {"a dangling link is no file", {a, b}, "dangling.so", ""},
        {"in none", {a, b}, "/lib/libnone.so", ""},
        {"an empty name", {a, b}, "", ""},
        {"no directories", {}, "libq.so", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindSharedLibraryFile(c.paths, c.library), c.found);
    }
}

TEST(LoadedObjectLists, ParseTheRecordsTheStubSendsAndEndAtDamagedOnes) {
    SharedLibraryState known;
    known.Loaded().insert(SharedLibrary{"/host/libold.so", "libold.so", TargetAddress(0x5000, 1)});
    Bytes good;
    PutWord(good, 0);
    PutRecord(good, 16, 0x7000, "libb.so");
    PutRecord(good, 20, 0x6000, "libold.so");
    good.resize(good.size() + 2);
    PutRecord(good, 16, 0x8000, "libb.so");
    PutRecord(good, 12, 0, "");
    good.resize(good.size() + 3);
    struct Case {
        const char* name;
        Bytes list;
        std::uint32_t valid;
        std::vector<std::string> names;
    };
    std::vector<Case> cases;
    cases.push_back({"every record; the first of a name wins",
                     good,
                     static_cast<std::uint32_t>(good.size()),
                     {"", "libb.so", "libold.so"}});
    cases.push_back(
        {"a count past the buffer is capped", good, 100000, {"", "libb.so", "libold.so"}});
    cases.push_back({"only the valid bytes", good, 4 + 16, {"libb.so"}});
    Bytes zero;
    PutWord(zero, 0);
    PutRecord(zero, 16, 0x7000, "liba.so");
    PutRecord(zero, 0, 0x8000, "libz.so");
    PutRecord(zero, 16, 0x9000, "libq.so");
    cases.push_back({"a length of 0 ends the list",
                     zero,
                     static_cast<std::uint32_t>(zero.size()),
                     {"liba.so"}});
    Bytes shortRecord;
    PutWord(shortRecord, 0);
    PutRecord(shortRecord, 16, 0x7000, "liba.so");
    PutRecord(shortRecord, 9, 0x8000, "libz.so");
    cases.push_back({"a length inside the name ends it",
                     shortRecord,
                     static_cast<std::uint32_t>(shortRecord.size()),
                     {"liba.so"}});
    Bytes pastEnd;
    PutWord(pastEnd, 0);
    PutRecord(pastEnd, 16, 0x7000, "liba.so");
    PutRecord(pastEnd, 64, 0x8000, "libz.so");
    cases.push_back({"a record past the valid bytes ends it",
                     pastEnd,
                     static_cast<std::uint32_t>(pastEnd.size()),
                     {"liba.so"}});
    Bytes wrapping;
    PutWord(wrapping, 0);
    PutRecord(wrapping, 16, 0x7000, "liba.so");
    PutRecord(wrapping, 0xFFFFFFF0u, 0x8000, "libz.so");
    cases.push_back({"a length that wraps the offset ends it",
                     wrapping,
                     static_cast<std::uint32_t>(wrapping.size()),
                     {"liba.so"}});
    Bytes open;
    PutWord(open, 0);
    PutRecord(open, 16, 0x7000, "liba.so");
    PutRecord(open, 16, 0x8000, "libunterminated", false);
    cases.push_back({"a name without its NUL ends it",
                     open,
                     static_cast<std::uint32_t>(open.size()),
                     {"liba.so"}});
    Bytes head;
    PutWord(head, 0);
    PutRecord(head, 16, 0x7000, "liba.so");
    PutWord(head, 16);
    cases.push_back(
        {"a head cut short ends it", head, static_cast<std::uint32_t>(head.size()), {"liba.so"}});
    cases.push_back({"a state word alone", Bytes{0, 0, 0, 0}, 4, {}});
    cases.push_back({"nothing valid", good, 0, {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedLibrarySet parsed = ParseLoadedObjectList(known, c.list, c.valid, 1);
        std::vector<std::string> names;
        for (const SharedLibrary& library : parsed)
            names.push_back(library.name);
        EXPECT_EQ(names, c.names);
    }
    // A known name keeps its record; a new one gets its base, of the address kind asked.
    const SharedLibrarySet parsed =
        ParseLoadedObjectList(known, good, static_cast<std::uint32_t>(good.size()), 2);
    EXPECT_EQ(parsed.find("libold.so")->path, "/host/libold.so");
    EXPECT_EQ(parsed.find("libold.so")->base, TargetAddress(0x5000, 1));
    EXPECT_EQ(parsed.find("libb.so")->base, TargetAddress(0x7000, 2));
    EXPECT_EQ(parsed.find("libb.so")->base.kind, 2u);
    EXPECT_EQ(parsed.find("libb.so")->path, "");
}

TEST(LoaderSymbols, AreLookedUpAsGivenThenWithAnUnderscore) {
    XQ_FAIL_WITHOUT_FIXTURES();
    library_bench bench;
    // Before a program file the thread knows no symbol.
    EXPECT_EQ(LookUpLoaderSymbol(bench.thread, "_dl_debug_state"), kLoaderSymbolMissing);
    const std::string loader = Fixture("xq-ld.so.1");
    bench.LoadProgram(loader);
    const std::optional<std::uint64_t> state = NmDynamic(loader, "_dl_debug_state");
    const std::optional<std::uint64_t> data = NmDynamic(loader, "_dl_debug_addr");
    ASSERT_TRUE(state && data);
    ASSERT_FALSE(NmDynamic(loader, "dl_debug_state"));
    const struct {
        const char* name;
        std::uint64_t value;
    } cases[] = {
        {"_dl_debug_state", *state},
        // Only the name with the underscore is the loader's.
        {"dl_debug_state", *state},
        {"dl_debug_addr", *data},
        {"xq_no_such_loader_symbol", kLoaderSymbolMissing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookUpLoaderSymbol(bench.thread, c.name), c.value) << c.name;
}

TEST(SharedLibraryNotifier, IsPlantedOnTheLoadersFunctionWithTheBiasOfItsEntry) {
    XQ_FAIL_WITHOUT_FIXTURES();
    library_bench bench;
    const std::string program = Fixture("xq_dynamic_program");
    bench.LoadProgram(program);
    constexpr std::uint64_t kBias = 0x77f00000;
    bench.StandAtLoaderEntry(kBias);
    const std::optional<std::uint64_t> notifier =
        NmDynamic(Fixture("xq-ld.so.1"), "_dl_debug_state");
    const std::optional<std::uint64_t> data = NmDynamic(Fixture("xq-ld.so.1"), "_dl_debug_addr");
    ASSERT_TRUE(notifier && data);

    InstallSharedLibraryNotifier(bench.thread, program);
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>());
    ASSERT_TRUE(bench.thread.GetSharedLibraryState().Installed());
    EXPECT_EQ(bench.thread.GetSharedLibraryLoaderAddress(), TargetAddress(*data + kBias, 1));
    EXPECT_EQ(bench.NotifierBreakpointsAt(*notifier + kBias), 1u);
    // The thread's own program is back, the loader's symbols are not in it.
    EXPECT_EQ(bench.context().ProgramFileName(), program);
    EXPECT_TRUE(bench.SymbolValues("_dl_debug_addr").empty());

    // Installed once: another program or another PC changes nothing.
    bench.StandAtLoaderEntry(0x10000000);
    InstallSharedLibraryNotifier(bench.thread, program);
    EXPECT_EQ(bench.thread.GetSharedLibraryLoaderAddress(), TargetAddress(*data + kBias, 1));
    EXPECT_EQ(bench.NotifierBreakpointsAt(*notifier + 0x10000000), 0u);

    // The stop there asks the stub for the list of the loader's data.
    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.stub.ListRequests(),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(*data + kBias)});
}

TEST(SharedLibraryNotifier, ReportsWhyItIsNotInstalled) {
    XQ_FAIL_WITHOUT_FIXTURES();
    test_support::scratch_directory debianLoader;
    // Debian's loader has _r_debug, not the loader data this debugger follows.
    std::filesystem::create_symlink(kSystemLibraries + "/ld.so.1",
                                    debianLoader.path() + "xq-ld.so.1");
    const std::string notInstalled = shared_library_text::notifier_not_installed;
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::string program;
        bool pcReadable;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"no search paths",
         {},
         "xq_dynamic_program",
         true,
         {"No shared library search paths defined, symbols for shared libs will not be "
          "loaded.\n"}},
        {"no loader in them",
         {kSystemLibraries},
         "xq_dynamic_program",
         true,
         {"Unable to find dynamic loader library - /lib/xq-ld.so.1, debug information for "
          "shared libraries will not be loaded\n"}},
        {"a loader without the loader symbols",
         {debianLoader.path()},
         "xq_dynamic_program",
         true,
         {notInstalled}},
        {"no PC", {kFixtures}, "xq_dynamic_program", false, {notInstalled}},
        {"a program without an interpreter", {kFixtures}, "xq-ld.so.1", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library_bench bench;
        bench.shared.searchPaths = c.paths;
        bench.LoadProgram(Fixture(c.program));
        bench.StandAtLoaderEntry(0x77f00000);
        if (!c.pcReadable) {
            bench.comms->Fail("GetStatusPC");
            bench.comms->Fail("ReadRegister");
            bench.comms->Fail("ReadRegisters");
            bench.thread.InvalidateContext();
        }
        InstallSharedLibraryNotifier(bench.thread, Fixture(c.program));
        EXPECT_EQ(bench.sink.Take(), c.texts);
        EXPECT_FALSE(bench.thread.GetSharedLibraryState().Installed());
        // Not even at the all-ones address of a loader symbol not found, plus the bias.
        EXPECT_EQ(bench.NotifierBreakpointsAt(0xFFFFFFFFu + 0x77f00000u), 0u);
        EXPECT_EQ(bench.context().ProgramFileName(), Fixture(c.program));
        // Every attempt tries again.
        InstallSharedLibraryNotifier(bench.thread, Fixture(c.program));
        EXPECT_EQ(bench.sink.Take(), c.texts);
    }
    // The interpreter is the one the file named gives, whatever program the thread holds.
    library_bench bench;
    bench.shared.searchPaths.clear();
    bench.LoadProgram(Fixture("xq-ld.so.1"));
    InstallSharedLibraryNotifier(bench.thread, Fixture("xq_dynamic_program"));
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>{shared_library_text::no_search_paths});
    InstallSharedLibraryNotifier(bench.thread, Fixture("libxqshared.so"));
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>());
}

TEST(SharedLibraryUpdates, FollowTheLoadersListThroughTheStub) {
    XQ_FAIL_WITHOUT_FIXTURES();
    library_bench bench;
    const std::string program = Fixture("xq_dynamic_program");
    bench.LoadProgram(program);
    const std::string own = Fixture("libxqshared.so");
    const std::string libc = kSystemLibraries + "/libc.so.6";
    const std::string libm = kSystemLibraries + "/libm.so.6";
    bench.stub.MapObject("", 0);
    bench.stub.MapObject("/lib/libxqshared.so", 0x77e00000);
    bench.stub.MapObject("/lib/libc.so.6", 0x77c00000);
    bench.stub.MapObject("/lib/libm.so.6", 0x77a00000);

    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.sink.Take(),
              std::vector<std::string>({"0x77c00000 Loaded symbols for " + libc + "\n",
                                        "0x77a00000 Loaded symbols for " + libm + "\n",
                                        "0x77e00000 Loaded symbols for " + own + "\n"}));
    std::map<std::string, std::uint64_t> members = bench.Members();
    EXPECT_EQ(members[own], 0x77e00000u);
    EXPECT_EQ(members[libc], 0x77c00000u);
    EXPECT_EQ(members[libm], 0x77a00000u);
    // A library symbol at its base is nm's value plus the base.
    struct Symbol {
        std::string file;
        const char* name;
        std::uint64_t base;
    };
    for (const Symbol& s : {Symbol{own, "xq_library_twice", 0x77e00000},
                            Symbol{own, "xq_library_counter", 0x77e00000},
                            Symbol{libc, "printf", 0x77c00000}, Symbol{libm, "sqrt", 0x77a00000}}) {
        SCOPED_TRACE(s.name);
        const std::optional<std::uint64_t> nm = NmDynamic(s.file, s.name);
        ASSERT_TRUE(nm);
        EXPECT_EQ(bench.SymbolValues(s.name).count(*nm + s.base), 1u);
    }

    // The same list again: nothing to do, nothing said.
    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>());
    // A library under a known name at another base keeps its record and is not reloaded.
    bench.stub.UnmapObject("/lib/libxqshared.so");
    bench.stub.MapObject("/lib/libxqshared.so", 0x76000000);
    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>());
    EXPECT_EQ(bench.Members()[own], 0x77e00000u);

    // While the loader changes its list nothing is loaded or unloaded.
    bench.stub.BeginChange();
    bench.stub.UnmapObject("/lib/libm.so.6");
    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>());
    EXPECT_EQ(bench.Members().count(libm), 1u);
    bench.stub.EndChange();
    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>({"Unloaded symbols for " + libm + "\n"}));
    EXPECT_EQ(bench.Members().count(libm), 0u);
    EXPECT_EQ(bench.SymbolValues("sqrt").count(*NmDynamic(libm, "sqrt") + 0x77a00000), 0u);
    EXPECT_EQ(bench.SymbolValues("printf").count(*NmDynamic(libc, "printf") + 0x77c00000), 1u);

    // A library that is not found is reported, recorded, and not tried again.
    bench.stub.MapObject("/lib/libnowhere.so", 0x75000000);
    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.sink.Take(),
              std::vector<std::string>({"Failed to load symbols for /lib/libnowhere.so\n"}));
    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>());
    ASSERT_EQ(bench.thread.GetSharedLibraryState().Loaded().count("/lib/libnowhere.so"), 1u);

    // A new main program is loaded in the old one's place, and the libraries again into it, each
    // with the record the thread knew; the other record of base 0 is passed over.
    bench.stub.UnmapObject("");
    bench.stub.MapObject("/opt/xq-ld.so.1", 0);
    bench.stub.MapObject("/usr/bin/zz_main", 0);
    bench.thread.HandleSharedLibraryEvent();
    const std::string loader = Fixture("xq-ld.so.1");
    EXPECT_EQ(bench.sink.Take(),
              std::vector<std::string>({"Loaded symbols for new main program " + loader + "\n",
                                        "0x77c00000 Loaded symbols for " + libc + "\n",
                                        "Failed to load symbols for /lib/libnowhere.so\n",
                                        "0x77e00000 Loaded symbols for " + own + "\n"}));
    EXPECT_EQ(bench.context().ProgramFileName(), loader);
    EXPECT_EQ(bench.Members()[own], 0x77e00000u);
    EXPECT_EQ(bench.SymbolValues("_dl_debug_state"),
              std::set<std::uint64_t>{*NmDynamic(loader, "_dl_debug_state")});
    EXPECT_TRUE(bench.SymbolValues("main").empty());

    // A reply without even the list's state word changes nothing.
    bench.stub.UnmapObject("/lib/libc.so.6");
    bench.stub.ReplaceList({}, 0);
    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>());
    EXPECT_EQ(bench.Members().count(libc), 1u);
    EXPECT_EQ(bench.Members().count(own), 1u);
    bench.stub.ReplaceList(bench.stub.LoadedObjectList(), 3);
    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>());
    EXPECT_EQ(bench.Members().count(libc), 1u);

    // A list the stub cannot deliver changes nothing.
    bench.stub.unanswered = 1000;
    bench.thread.HandleSharedLibraryEvent();
    EXPECT_EQ(bench.sink.Take(), std::vector<std::string>());
    EXPECT_EQ(bench.Members().count(libc), 1u);
}

// The fuzz program starts from lists the stand-in writes.
TEST(LoadedObjectLists, TheFuzzSeedsAreListsTheStandInWrites) {
#ifdef XQ_LOADED_OBJECT_SEEDS
    linux_stub_stand_in stub;
    for (const auto& [name, base] :
         std::vector<std::pair<std::string, std::uint32_t>>{{"", 0},
                                                            {"/lib/liba.so", 0x77e00000},
                                                            {"/lib/libb.so.6", 0x77c00000},
                                                            {"/lib/libnone.so", 0x77a00000}})
        stub.MapObject(name, base);
    Bytes list = stub.LoadedObjectList();
    Bytes seed(5, 0);
    seed[1] = static_cast<std::uint8_t>(list.size());
    seed[2] = static_cast<std::uint8_t>(list.size() >> 8);
    seed.insert(seed.end(), list.begin(), list.end());
    std::ifstream file(std::string(XQ_LOADED_OBJECT_SEEDS) + "/libraries_32", std::ios::binary);
    const Bytes read((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, seed);
#else
    GTEST_FAIL() << "the seeds' folder is not known to this build";
#endif
}

TEST(SharedLibraryUpdates, TakeAtMostTheBufferFromTheStub) {
    namespace stub_protocol = xq::debug::OSStubComms;
    linux_stub_stand_in stub;
    const auto transport = xq::debug::ConnectOSStubAt(stub.AddressText());
    const CommsPtr raw(new xq_test::model_comms());
    xq::debug::LinuxAppComms linuxApp(raw, transport);
    Bytes list;
    PutWord(list, 0);
    PutRecord(list, 16, 0x7000, "liba.so");
    Bytes buffer(kLoadedObjectListSize, 0xAA);
    std::uint32_t valid = 0;
    // A list longer than the buffer: the buffer's worth is taken.
    Bytes longList = list;
    longList.resize(kLoadedObjectListSize + 100, 0x11);
    stub.ReplaceList(longList);
    ASSERT_TRUE(linuxApp.ReadLoadedObjectList(STPID(), buffer.data(), kLoadedObjectListSize,
                                              TargetAddress(0x1234, 1), valid));
    EXPECT_EQ(valid, kLoadedObjectListSize);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), longList.begin()));
    // A stub whose reply claims more than it sent is not believed.
    stub.ReplaceList(list, 0x100000);
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    EXPECT_FALSE(linuxApp.ReadLoadedObjectList(STPID(), buffer.data(), kLoadedObjectListSize,
                                               TargetAddress(0x1234, 1), valid));
    EXPECT_EQ(valid, 0u);
    EXPECT_EQ(buffer, Bytes(kLoadedObjectListSize, 0));
    // A whole list: the buffer is emptied first; other comms know no list.
    stub.ReplaceList(list);
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    xq::debug::LinuxKernelComms kernel(raw, transport);
    ASSERT_TRUE(linuxApp.ReadLoadedObjectList(STPID(), buffer.data(), kLoadedObjectListSize,
                                              TargetAddress(0x89abcdef, 1), valid));
    EXPECT_EQ(valid, list.size());
    EXPECT_TRUE(std::equal(list.begin(), list.end(), buffer.begin()));
    EXPECT_EQ(buffer[list.size()], 0u);
    EXPECT_EQ(buffer.back(), 0u);
    EXPECT_FALSE(kernel.ReadLoadedObjectList(STPID(), buffer.data(), kLoadedObjectListSize,
                                             TargetAddress(0x89abcdef, 1), valid));
    EXPECT_EQ(valid, 0u);
    EXPECT_EQ(stub.ListRequests(), (std::vector<std::uint32_t>{0x1234, 0x1234, 0x89abcdef}));
    // The request carried the loader address in the key parameter of command 117.
    const Bytes request = stub.Requests().back();
    EXPECT_EQ(request[0], stub_protocol::STUB_READ_OS_OBJECT);
    EXPECT_EQ(Bytes(request.begin() + 20, request.end()), (Bytes{0x89, 0xab, 0xcd, 0xef}));
}

} // namespace
