// What the program-file context finds in a kernel-shaped program the MIPS cross compiler built:
// the file-server functions by name and source file (and what the override variable changes),
// the real-time operating system its symbols reveal, and the file-server hooks written into the
// target's memory, read back from the comms; a write the target refuses is retried later.

#include "debug/threads/program_file_context.h"

#include "debug/download/progress.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/tests/support/download_target.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/mips/stop/mips_semihosting.h"
#include "forwarding_table_maker.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/readelf_view.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using xq_test::download_bench;

#if defined(XQ_KERNEL_FIXTURE) && defined(XQ_KERNEL_FIXTURE_TABLE) && defined(XQ_OVERLAY_FIXTURE)
#define XQ_OS_FEATURES_FAIL_WITHOUT_FIXTURES() static_cast<void>(0)
const char* const kKernelProgram = XQ_KERNEL_FIXTURE;
const char* const kOverlayProgram = XQ_OVERLAY_FIXTURE;
#else
#define XQ_OS_FEATURES_FAIL_WITHOUT_FIXTURES()                                                     \
    GTEST_FAIL() << "the kernel program was not built (no MIPS cross compiler)"
const char* const kKernelProgram = "";
const char* const kOverlayProgram = "";
#endif

// The value of a symbol as readelf -s lists it, as the 32-bit thread sees it.
std::uint64_t SymbolValue(const std::string& path, const std::string& name) {
    const std::optional<std::uint64_t> value = objfile_testing::ReadelfSymbolValue(
        test_support::shell_output("readelf -s -W " + path), name);
    if (!value) {
        ADD_FAILURE() << "readelf lists no " << name;
    }
    return value.value_or(0) & 0xFFFFFFFFu;
}

// Sets the override variable for its life, and puts the previous state back.
class override_variable {
public:
    explicit override_variable(const char* value) {
        const char* before = std::getenv(ProgramFileContext::kFileServerCheckOverride);
        if (before != nullptr) {
            previous_ = before;
        }
        if (value != nullptr) {
            setenv(ProgramFileContext::kFileServerCheckOverride, value, 1);
        } else {
            unsetenv(ProgramFileContext::kFileServerCheckOverride);
        }
    }
    ~override_variable() {
        if (previous_) {
            setenv(ProgramFileContext::kFileServerCheckOverride, previous_->c_str(), 1);
        } else {
            unsetenv(ProgramFileContext::kFileServerCheckOverride);
        }
    }
    override_variable(const override_variable&) = delete;
    override_variable& operator=(const override_variable&) = delete;

private:
    std::optional<std::string> previous_;
};

class event_notifier : public TargetNotifier {
public:
    void NotifyBreakpointManager(CGenericTarget&, const std::vector<STPID>&, std::uint32_t code,
                                 const BreakpointNotice& notice) override {
        // A type-1 record whose param word is the kind detected.
        if (code == ProgramFileContext::kOSDetectedEvent && notice.code == 1 &&
            notice.words.size() == 5) {
            detected.push_back(notice.words[2]);
        }
    }
    std::vector<std::uint32_t> detected;
};

// A download bench with the kernel program's tables in its thread's context, the MIPS
// file-server functions and a four-byte patch, and an OS-feature record of the thread's own.
struct kernel_bench : download_bench {
    static constexpr std::uint8_t kPatch[4] = {0x70, 0x00, 0x00, 0x7F};

    explicit kernel_bench(const char* program = kKernelProgram) {
        // The thread's context reads the kernel program's debug information with the DWARF
        // readers, as the debugger's own program files do.
        thread.SetProgramFileContext(std::make_unique<ProgramFileContext>(
            thread, CObjFileManager::Create(symbols::DwarfTableMaker())));
        thread.UseOwnOSFeatures();
        target.SetNotifier(&notifier);
        for (const mips_stop::MipsSemihostingSymbol& symbol :
             mips_stop::GetSemihostingBreakpointSymbols()) {
            thread.fileServerFunctions.push_back(
                {symbol.function, symbol.sourceFile, false, TargetAddress(), symbol.callNumber});
        }
        thread.fileServerPatch.assign(kPatch, kPatch + 4);
        // The thread stands at the program's entry.
        comms->registers[xq_test::download_thread::kPC] =
            integer_variant(static_cast<std::uint32_t>(SymbolValue(program, "_start")));
        CObjFileMux* file = context().ProgramFile();
        EXPECT_NE(file->LoadProgram(program, false, false, false, nullptr).second, 0u)
            << file->ErrorText();
        DummyProgress quiet;
        context().LoadTables(quiet);
    }
    ~kernel_bench() {
        ProgramFileContext::StopStateDeleter();
        target.SetNotifier(nullptr);
    }

    ProgramFileContext& context() { return *thread.GetProgramFileContext(); }

    void Allow(const std::vector<std::uint32_t>& kinds) {
        OverlayHandling features;
        for (std::uint32_t kind : kinds) {
            const int slot = OverlayHandling::SlotOfKind(kind);
            features.words[static_cast<std::size_t>(slot) / 4] |= 1u << (8 * (slot % 4));
            features.words[OverlayHandling::kValueWord + static_cast<std::size_t>(slot)] = 2;
        }
        thread.SetOverlayHandling(features);
    }
    // Whether the comms' memory holds the patch at the symbol.
    bool Patched(const std::string& symbol) {
        const std::uint64_t at = SymbolValue(kKernelProgram, symbol);
        for (std::size_t i = 0; i < 4; ++i) {
            const auto found = comms->memory.find(at + i);
            if (found == comms->memory.end() || found->second != kPatch[i]) {
                return false;
            }
        }
        return true;
    }
    bool Found(const std::string& name) {
        for (const FileServerFunction& record : context().featureRecords) {
            if (record.name == name) {
                return record.found;
            }
        }
        return false;
    }

    event_notifier notifier;
};

TEST(ProgramFileContextOSFeatures, FileServerFunctionsComeFromTheirSourceFileUnlessOverridden) {
    XQ_OS_FEATURES_FAIL_WITHOUT_FIXTURES();
    kernel_bench bench;
    const struct {
        const char* name;
        const char* expected;
        const char* variable;
        bool found;
    } cases[] = {
        // From the expected file; any file when none is expected.
        {"write", "mdi-io/write.c", nullptr, true},
        {"write", "", nullptr, true},
        // Defined in another source file: only with the variable set to a non-empty value.
        {"read", "mdi-io/read.c", nullptr, false},
        {"read", "mdi-io/read.c", "", false},
        {"read", "mdi-io/read.c", "1", true},
        {"read", "", nullptr, true},
        // Only an ELF symbol: when no file is expected or the variable is set.
        {"open", "mdi-io/open.c", nullptr, false},
        {"open", "", nullptr, true},
        {"open", "mdi-io/open.c", "yes", true},
        // Not there; a variable of the debug information is no function.
        {"fstat", "", "1", false},
        {"_kernel", "", "1", false},
        {"xTaskCreate", "", nullptr, true},
        {"k_thread_create", "", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from '" + c.expected + "' with " +
                     (c.variable != nullptr ? "'" + std::string(c.variable) + "'" : "no variable"));
        const override_variable variable(c.variable);
        TargetAddress address(0x1234, 1);
        EXPECT_EQ(bench.context().FindSymbolAddress(c.name, address, c.expected), c.found);
        if (c.found) {
            EXPECT_EQ(address.value, SymbolValue(kKernelProgram, c.name));
        }
    }
}

TEST(ProgramFileContextOSFeatures, TheFirstAllowedKernelOfTheTableIsDetected) {
    XQ_OS_FEATURES_FAIL_WITHOUT_FIXTURES();
    const struct {
        const char* what;
        std::vector<std::uint32_t> allowed;
        std::uint32_t current;
        std::vector<std::uint32_t> events;
        std::uint32_t detected;
    } cases[] = {
        // FreeRTOS's entry comes before Zephyr's.
        {"both allowed", {6, 9}, 0, {6}, 6},
        {"Zephyr allowed", {9}, 0, {9}, 9},
        // Detected but not allowed: recorded (the last kernel found), not announced.
        {"none allowed", {}, 0, {}, 9},
        {"other kernels allowed", {2, 3, 5}, 0, {}, 9},
        // The thread already runs under FreeRTOS: no news about it, the search goes on.
        {"already FreeRTOS", {6}, 6, {}, 9},
        {"already FreeRTOS, Zephyr allowed", {6, 9}, 6, {9}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kernel_bench bench;
        bench.Allow(c.allowed);
        bench.thread.osInfo().osKind = c.current;
        bench.context().DetectOS();
        EXPECT_EQ(bench.notifier.detected, c.events);
        EXPECT_EQ(bench.thread.osInfo().detectedOsKind, c.detected);
    }
}

TEST(ProgramFileContextOSFeatures, HooksGoWhereTheirFunctionsAreFoundAndMoreWithTheVariable) {
    XQ_OS_FEATURES_FAIL_WITHOUT_FIXTURES();
    kernel_bench bench;
    ProgramFileContext& context = bench.context();
    {
        const override_variable variable(nullptr);
        context.ApplyOSFeatures(true);
    }
    EXPECT_TRUE(bench.Patched("write"));
    EXPECT_TRUE(bench.Found("write"));
    for (const char* name : {"read", "open"}) {
        EXPECT_FALSE(bench.Patched(name)) << name;
        EXPECT_FALSE(bench.Found(name)) << name;
    }
    // The next application finds the rest under the variable and writes the found one again.
    for (std::uint64_t a = 0; a < 4; ++a) {
        bench.comms->memory.erase(SymbolValue(kKernelProgram, "write") + a);
    }
    {
        const override_variable variable("1");
        context.ApplyOSFeatures(false);
    }
    for (const char* name : {"write", "read", "open"}) {
        EXPECT_TRUE(bench.Patched(name)) << name;
        EXPECT_TRUE(bench.Found(name)) << name;
    }
    EXPECT_FALSE(bench.Found("fstat"));
}

TEST(ProgramFileContextOSFeatures, TheOSInformationsBreakInstructionIsThePatch) {
    XQ_OS_FEATURES_FAIL_WITHOUT_FIXTURES();
    kernel_bench bench;
    COSInfo& info = bench.thread.osInfo();
    info.osKind = 6;
    info.breakInstructionSize = 2;
    info.breakInstruction = {0xAB, 0xCD, 0xEF, 0x01, 0, 0, 0, 0};
    const std::uint64_t at = SymbolValue(kKernelProgram, "write");
    EXPECT_EQ(bench.thread.ReadOSStructure(TargetAddress(at, 1)),
              (std::vector<std::uint8_t>{0xAB, 0xCD}));
    bench.context().InstallFileServerHooks();
    EXPECT_EQ(bench.comms->memory[at], 0xAB);
    EXPECT_EQ(bench.comms->memory[at + 1], 0xCD);
    EXPECT_EQ(bench.comms->memory[at + 2], 0u);
}

TEST(ProgramFileContextOSFeatures, AHookTheTargetRefusesIsReportedAndTriedAgain) {
    XQ_OS_FEATURES_FAIL_WITHOUT_FIXTURES();
    kernel_bench bench;
    const std::uint64_t at = SymbolValue(kKernelProgram, "write");
    bench.comms->unmapped.push_back({at, at + 4});
    bench.logger.lines.clear();
    bench.context().InstallFileServerHooks();
    EXPECT_FALSE(bench.Found("write"));
    EXPECT_FALSE(bench.Patched("write"));
    std::size_t warned = 0;
    const std::string address = TargetAddress(at, 1).ToString();
    for (const auto& [level, line] : bench.logger.lines) {
        if (level == 30 && line.find("write") != std::string::npos &&
            line.find(address) != std::string::npos) {
            ++warned;
        }
    }
    EXPECT_EQ(warned, 1u);
    // Once the memory takes writes, the next application puts the hook there.
    bench.comms->unmapped.clear();
    bench.context().InstallFileServerHooks();
    EXPECT_TRUE(bench.Found("write"));
    EXPECT_TRUE(bench.Patched("write"));
}

TEST(ProgramFileContextOSFeatures, TheNoOSFeaturesLoadOptionLeavesEverythingAlone) {
    XQ_OS_FEATURES_FAIL_WITHOUT_FIXTURES();
    for (const char* program : {kKernelProgram, kOverlayProgram}) {
        SCOPED_TRACE(program);
        kernel_bench bench(program);
        bench.thread.breakOpcode = {0, 0, 0, 0x0D};
        bench.thread.SetUseSoftBreaks(true);
        bench.thread.breakpointKinds = {1};
        bench.Allow({6, 9});
        ProgramFileContext& context = bench.context();
        context.requestFlags = ProgramFileContext::kNoOSFeaturesLoad;
        context.ApplyOSFeatures(true);
        EXPECT_TRUE(bench.notifier.detected.empty());
        EXPECT_EQ(bench.thread.osInfo().detectedOsKind, 0u);
        EXPECT_TRUE(context.featureRecords.empty());
        EXPECT_TRUE(context.overlayManagerBreakpoint.IsEmpty());
        EXPECT_TRUE(bench.comms->memory.empty());
        // Without the option the same program gets them.
        context.requestFlags = 0;
        context.ApplyOSFeatures(true);
        EXPECT_FALSE(bench.comms->memory.empty());
    }
}

// A table whose one function, "write", lies in class scope 10, which lies in 11, which lies in 10
// again: damaged debug information whose scopes never reach a file.
class looping_scopes_table : public symbols::CDefaultHiSymbolTable {
public:
    using symbols::CDefaultHiSymbolTable::CDefaultHiSymbolTable;
    using symbols::CDefaultHiSymbolTable::EnclosingScope;
    using symbols::CDefaultHiSymbolTable::IsABadHandle;
    using symbols::CDefaultHiSymbolTable::Kind;
    using symbols::CDefaultHiSymbolTable::LookUp;

    bool IsABadHandle(const SymH& s) override { return s.Index() != 7; }
    bool IsABadHandle(const ScopeH& s) override { return s.Index() < 10 || s.Index() > 11; }
    int LookUp(const ScopeH&, const ScopeH&, const char* name, std::vector<SymH>& out,
               int) override {
        if (std::string(name) != "write") {
            return 0;
        }
        out.push_back(SymH(1, 7));
        return 1;
    }
    ScopeH EnclosingScope(const SymH&) override { return ScopeH(1, 10); }
    ScopeH EnclosingScope(const ScopeH& s, bool) override {
        return ScopeH(1, s.Index() == 10 ? 11 : 10);
    }
    ScopeKind Kind(const ScopeH&) override { return sc_class; }
    SymbolKind Kind(const SymH&) override { return sk_func; }
    const char* Name(const SymH&) override { return "write"; }
    std::uint64_t LabelAddrImpl(const SymH&) override { return 0x80001000; }
};

using looping_scopes_maker = symbols_fixture::MuxHiTableMaker<looping_scopes_table>;

TEST(ProgramFileContextOSFeatures, TheWalkToTheFileScopeEndsOnScopesThatLoop) {
    const auto comms = boost::make_shared<xq_test::model_comms>();
    xq_test::model_thread thread(comms);
    ProgramFileContext context(
        thread,
        CObjFileManager::Create(std::make_shared<looping_scopes_maker>(symbols::TableMaker())));
    ASSERT_NE(dynamic_cast<looping_scopes_table*>(context.HiSymbolTable()), nullptr);
    context.useFrame = false;
    const override_variable variable(nullptr);
    TargetAddress address(0x1234, 1);
    // The function is found, but its file never is: no file-server function.
    EXPECT_FALSE(context.FindSymbolAddress("write", address, "mdi-io/write.c"));
    EXPECT_EQ(address.value, 0x1234u);
    // Without a file to check it is taken.
    EXPECT_TRUE(context.FindSymbolAddress("write", address, ""));
    EXPECT_EQ(address.value, 0x80001000u);
}

} // namespace
