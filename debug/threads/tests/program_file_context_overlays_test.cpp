// The overlay view of a thread's program-file context over the overlay program the MIPS cross
// compiler linked with two OVERLAY statements: its areas and overlays against readelf's view of
// the file, the texts, the selection by hand, and the overlays the program's overlay manager makes
// active, its stops answered from the manager's tables in the target's memory.

#include "debug/threads/program_file_context.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/download/program_file_state.h"
#include "debug/download/progress.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/tests/support/download_target.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "objfile/tests/support/readelf_view.h"
#include "symbols/lo_symbol_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using xq_test::download_bench;

#if defined(XQ_OVERLAY_FIXTURE) && defined(XQ_OVERLAY_MANAGER_FIXTURE) && defined(XQ_KERNEL_FIXTURE)
#define XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES() static_cast<void>(0)
const char* const kOverlayProgram = XQ_OVERLAY_FIXTURE;
const char* const kOtherManagerProgram = XQ_OVERLAY_MANAGER_FIXTURE;
const char* const kKernelProgram = XQ_KERNEL_FIXTURE;
#else
#define XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES()                                                        \
    GTEST_FAIL() << "the overlay programs were not built (no MIPS cross compiler)"
const char* const kOverlayProgram = "";
const char* const kOtherManagerProgram = "";
const char* const kKernelProgram = "";
#endif

// An overlay section as readelf lists it.
struct listed_overlay {
    std::string name;
    std::uint64_t address = 0;
    std::uint64_t size = 0;
};
// The overlay sections readelf lists, grouped into areas by their address, in address order.
std::vector<std::vector<listed_overlay>> ReadelfOverlayAreas(const std::string& path) {
    std::map<std::uint64_t, std::vector<listed_overlay>> areas;
    for (const auto& section :
         objfile_testing::ReadelfSections(test_support::shell_output("readelf -S -l -W " + path))) {
        if (section.name.rfind(".overlay_", 0) == 0) {
            areas[section.addr].push_back({section.name, section.addr, section.size});
        }
    }
    std::vector<std::vector<listed_overlay>> out;
    for (auto& [address, overlays] : areas) {
        static_cast<void>(address);
        out.push_back(overlays);
    }
    return out;
}

// The names of the symbols readelf -s lists in the section, in index order; a section's own
// symbol is named after its section.
std::vector<std::string> ReadelfSymbolsInSection(const std::string& path,
                                                 const std::string& section) {
    std::string index;
    for (const auto& s :
         objfile_testing::ReadelfSections(test_support::shell_output("readelf -S -l -W " + path))) {
        if (s.name == section) {
            index = std::to_string(s.index);
        }
    }
    std::vector<std::string> names;
    std::istringstream lines(test_support::shell_output("readelf -s -W " + path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) {
            f.push_back(w);
        }
        if (f.size() >= 7 && f[6] == index && !index.empty()) {
            names.push_back(f.size() >= 8 ? f[7] : "");
        }
    }
    return names;
}

// The value of a symbol as readelf -s lists it; 0 when it is not there.
std::uint64_t ReadelfSymbol(const std::string& path, const std::string& name) {
    return objfile_testing::ReadelfSymbolValue(test_support::shell_output("readelf -s -W " + path),
                                               name)
        .value_or(0);
}

// Breakpoint-manager events as the target hands them on.
class recording_notifier : public TargetNotifier {
public:
    void NotifyBreakpointManager(CGenericTarget&, const std::vector<STPID>&, std::uint32_t code,
                                 const BreakpointNotice& notice) override {
        events.emplace_back(code, notice);
    }
    // The (area, overlay) index pairs of the overlay activations, in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Activations() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& [code, notice] : events) {
            if (code == ProgramFileContext::kOverlayActivatedEvent && notice.words.size() == 5) {
                out.emplace_back(notice.words[2], notice.words[4]);
            }
        }
        return out;
    }
    std::vector<std::pair<std::uint32_t, BreakpointNotice>> events;
};

// The memory where the tests lay out the overlay manager's tables.
constexpr std::uint64_t kTables = 0x80050000;
constexpr std::uint64_t kDescriptor = kTables + 0x10;
constexpr std::uint64_t kOverlayTable = kTables + 0x40;
constexpr std::uint64_t kPlacements = kTables + 0x100;
constexpr std::uint64_t kNames = kTables + 0x200;
constexpr std::uint64_t kReturnAddress = 0x80010100;

// A download bench whose thread plants a break op-code, carries the overlay manager's registers
// (each a single register of the comms) and an OS-feature record of its own, with the overlay
// program's tables read into its context.
struct overlay_bench : download_bench {
    static constexpr std::uint8_t kBreak[4] = {0x00, 0x00, 0x00, 0x0D};

    overlay_bench() {
        thread.breakOpcode.assign(kBreak, kBreak + 4);
        thread.SetUseSoftBreaks(true);
        thread.breakpointKinds = {1};
        thread.UseOwnOSFeatures();
        target.SetNotifier(&notifier);
        for (std::uint32_t role : {ProgramFileContext::kOverlayDescriptorRegister,
                                   ProgramFileContext::kOverlayEntryRegister,
                                   ProgramFileContext::kOverlayRequestRegister,
                                   ProgramFileContext::kOverlayReturnRegister,
                                   ProgramFileContext::kOverlayResumeRegister,
                                   ProgramFileContext::kOverlayResultRegister}) {
            ThreadRegisterEntry entry;
            entry.number = role;
            entry.size = 4;
            entry.name = "r" + std::to_string(role);
            thread.registerList().Add(entry);
            comms->registers[role] = integer_variant(std::uint32_t(0));
        }
    }
    // A load (of an overlay binary) leaves replaced program-file states on the deleter, whose
    // program files use the target's object-file manager: they go before the target does.
    ~overlay_bench() {
        ProgramFileContext::StopStateDeleter();
        target.SetNotifier(nullptr);
    }

    ProgramFileContext& context() { return *thread.GetProgramFileContext(); }

    void Load(const std::string& path) {
        CObjFileMux* file = context().ProgramFile();
        ASSERT_NE(file->LoadProgram(path, false, true, false, nullptr).second, 0u)
            << file->ErrorText();
        DummyProgress quiet;
        context().LoadTables(quiet);
    }

    void SetOverlayWord(std::uint32_t word) {
        OverlayHandling features = thread.GetOverlayHandling();
        features.words[OverlayHandling::kOverlayWord] = word;
        thread.SetOverlayHandling(features);
    }

    // A value of the manager's tables, in the thread's byte order.
    void Put(std::uint64_t address, std::uint32_t value, std::uint32_t size = 4) {
        std::uint16_t half = static_cast<std::uint16_t>(value);
        const void* data = size == 2 ? static_cast<const void*>(&half) : &value;
        ASSERT_TRUE(thread
                        .WriteMemoryValue(TargetAddress(address, 1), size, data,
                                          MemoryAccessDescriptor{}, 2, 0)
                        .AllSucceeded());
    }
    void PutText(std::uint64_t address, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            comms->memory[address + i] = static_cast<std::uint8_t>(text[i]);
        }
    }
    // The manager's descriptor (named "ovm") pointing at the overlay table, and entry k of the
    // table: used or not, placed at an address, with the binary of the given name.
    void Descriptor() {
        Put(kDescriptor - 4, 3, 2);
        PutText(kDescriptor, "ovm");
        Put(kDescriptor + 8, static_cast<std::uint32_t>(kOverlayTable));
    }
    void Entry(std::uint32_t k, bool used, std::uint64_t placedAt, const std::string& binary) {
        const std::uint64_t record = kOverlayTable + 16 * k;
        const std::uint64_t placement = kPlacements + 0x20 * k;
        const std::uint64_t name = kNames + 0x100 * k + 4;
        Put(record + 4, static_cast<std::uint32_t>(placement));
        Put(record + 8, used ? 1u : 0u);
        Put(record + 12, static_cast<std::uint32_t>(name));
        Put(placement + 16, static_cast<std::uint32_t>(placedAt));
        Put(name - 4, static_cast<std::uint32_t>(binary.size()), 2);
        PutText(name, binary);
    }
    // The registers of a stop at the manager's entry.
    void Stop(std::uint32_t entry, std::uint32_t code) {
        comms->registers[ProgramFileContext::kOverlayDescriptorRegister] =
            integer_variant(static_cast<std::uint32_t>(kDescriptor));
        comms->registers[ProgramFileContext::kOverlayEntryRegister] = integer_variant(entry);
        comms->registers[ProgramFileContext::kOverlayRequestRegister] = integer_variant(code);
        comms->registers[ProgramFileContext::kOverlayReturnRegister] =
            integer_variant(static_cast<std::uint32_t>(kReturnAddress));
        comms->registers[ProgramFileContext::kOverlayResumeRegister] =
            integer_variant(std::uint32_t(0));
        comms->registers[ProgramFileContext::kOverlayResultRegister] =
            integer_variant(std::uint32_t(0x5A5A));
    }
    std::uint32_t Register(std::uint32_t role) {
        return static_cast<std::uint32_t>(comms->registers[role].to_uint64());
    }
    // The overlay breakpoints of the thread (origin 3), with their requests.
    std::vector<CBreakpointRequest> OverlayBreakpoints() {
        std::vector<CBreakpointRequest> out;
        for (const BreakpointListEntry& entry :
             thread.BreakpointsRaw(0, breakpoint_origins::kNeverHalts, 0)) {
            out.push_back(entry.request);
        }
        return out;
    }
    bool BreakPlantedAt(std::uint64_t address) {
        for (std::size_t i = 0; i < 4; ++i) {
            const auto found = comms->memory.find(address + i);
            if (found == comms->memory.end() || found->second != kBreak[i]) {
                return false;
            }
        }
        return true;
    }
    handles::OverlayAreaHandle Area(std::size_t i) {
        ProgramFileContext::OverlayAreaList areas;
        context().OverlayAreaCount(&areas);
        return areas.at(i);
    }
    handles::OverlayHandle Overlay(std::size_t area, std::size_t i) {
        ProgramFileContext::OverlayList overlays;
        context().ProgramFile()->Overlays(Area(area), overlays);
        return overlays.at(i);
    }
    // The manager's entry stop as the target hands it over: the request of the manager's
    // breakpoint.
    CBreakpointRequest ManagerRequest() {
        for (const CBreakpointRequest& request : OverlayBreakpoints()) {
            if (request.overlay_event == ProgramFileContext::kOverlayManagerEntry) {
                return request;
            }
        }
        ADD_FAILURE() << "no overlay-manager breakpoint";
        return CBreakpointRequest();
    }

    recording_notifier notifier;
};

std::string Hex(std::uint64_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

TEST(ProgramFileContextOverlays, AProgramWithoutOverlaysHasNoAreas) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    overlay_bench bench;
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "the kernel program" : "nothing loaded");
        if (loaded) {
            bench.Load(kKernelProgram);
        }
        ProgramFileContext& context = bench.context();
        EXPECT_EQ(context.OverlayAreaCount(), 0);
        EXPECT_EQ(context.OverlayAreaString(0), "No Overlay Areas");
        EXPECT_EQ(context.OverlayCount(0), -1);
        EXPECT_EQ(context.CurrentOverlay(0), -1);
        EXPECT_EQ(context.ActiveOverlayIndex(0), -1);
        EXPECT_EQ(context.OverlayString(0, 0), "No Overlays for Area 0");
        EXPECT_FALSE(context.HasOverlayIDs());
    }
}

TEST(ProgramFileContextOverlays, AreasAndOverlaysAreThoseReadelfShows) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    overlay_bench bench;
    bench.Load(kOverlayProgram);
    ProgramFileContext& context = bench.context();
    const auto areas = ReadelfOverlayAreas(kOverlayProgram);
    ASSERT_EQ(areas.size(), 2u);
    ASSERT_EQ(context.OverlayAreaCount(), 2);
    for (std::size_t a = 0; a < areas.size(); ++a) {
        SCOPED_TRACE(a);
        const std::int32_t area = static_cast<std::int32_t>(a);
        std::uint64_t end = 0;
        for (const listed_overlay& overlay : areas[a]) {
            end = std::max(end, overlay.address + overlay.size);
        }
        EXPECT_EQ(context.OverlayAreaString(area),
                  Hex(areas[a].front().address) + " [" + Hex(end - areas[a].front().address) + "]");
        ASSERT_EQ(context.OverlayCount(area), static_cast<std::int32_t>(areas[a].size()));
        for (std::size_t o = 0; o < areas[a].size(); ++o) {
            // Without debug information an overlay has no name: the text is the size and the
            // name of the first ELF symbol in it, its section's symbol.
            EXPECT_EQ(context.OverlayString(area, static_cast<std::int32_t>(o)),
                      "[" + Hex(areas[a][o].size) + "] " + areas[a][o].name);
            // The state's caches number them the same.
            std::int64_t index = -1;
            EXPECT_TRUE(context.OverlayIndexInArea(bench.Area(a), bench.Overlay(a, o), index));
            EXPECT_EQ(index, static_cast<std::int64_t>(o));
            handles::OverlayHandle at;
            EXPECT_TRUE(context.OverlayAtIndex(bench.Area(a), o, at));
            EXPECT_EQ(at, bench.Overlay(a, o));
            // The linkage table lists the overlay's symbols as readelf does, in index order.
            const std::vector<std::string> expected =
                ReadelfSymbolsInSection(kOverlayProgram, areas[a][o].name);
            ASSERT_FALSE(expected.empty());
            symbols::CLoSymbolTable* low = context.LoSymbolTables().front().first;
            ASSERT_NE(low, nullptr);
            symbols::CLoSymbolTable::ListH list =
                low->OverlayedSymbols(bench.Overlay(a, o), bench.Overlay(a, o));
            EXPECT_EQ(low->Count(list), static_cast<int>(expected.size()));
            std::vector<std::string> listed;
            for (handles::LoSymHandle h = low->NextOverlayedSymbol(list); !low->IsABadHandle(h);
                 h = low->NextOverlayedSymbol(list)) {
                listed.push_back(low->Name(h));
            }
            EXPECT_EQ(listed, expected);
        }
        std::int64_t index = -1;
        EXPECT_TRUE(context.OverlayAreaIndex(bench.Area(a), index));
        EXPECT_EQ(index, static_cast<std::int64_t>(a));
        // Nothing the manager made active yet.
        EXPECT_EQ(context.ActiveOverlayIndex(area), -1);
    }
    // Positions outside the lists.
    handles::OverlayHandle untouched = handles::AnyOverlayHandle();
    EXPECT_FALSE(context.OverlayAtIndex(bench.Area(1), 3, untouched));
    EXPECT_EQ(untouched, handles::AnyOverlayHandle());
}

TEST(ProgramFileContextOverlays, PositionsOutsideTheListsAnswerMinusOneOrTheirTexts) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    overlay_bench bench;
    bench.Load(kOverlayProgram);
    ProgramFileContext& context = bench.context();
    const struct {
        std::int32_t area;
        std::int32_t overlay;
        std::string areaText;
        std::int32_t count;
        std::string overlayText;
    } cases[] = {
        {2, 0, "Overlay Area Index 2 out of range [0-1]", -1, "No Overlays for Area 2"},
        {-1, 0, "No Overlay Areas", -1, "No Overlays for Area -1"},
        {1, 5, "", 3, "Overlay Index 5 out of range [0-2] for Area 1"},
        {0, 2, "", 2, "Overlay Index 2 out of range [0-1] for Area 0"},
        {0, -1, "", 2, "No Overlays for Area 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.area) + "," + std::to_string(c.overlay));
        if (!c.areaText.empty()) {
            EXPECT_EQ(context.OverlayAreaString(c.area), c.areaText);
        }
        EXPECT_EQ(context.OverlayCount(c.area), c.count);
        EXPECT_EQ(context.OverlayString(c.area, c.overlay), c.overlayText);
        if (c.count < 0) {
            EXPECT_EQ(context.CurrentOverlay(c.area), -1);
            EXPECT_EQ(context.ActiveOverlayIndex(c.area), -1);
        }
    }
}

TEST(ProgramFileContextOverlays, TheSelectionByHandIsTheProgramFilesAndMinusOneMeansAny) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    overlay_bench bench;
    bench.Load(kOverlayProgram);
    ProgramFileContext& context = bench.context();
    CObjFileMux& file = *context.ProgramFile();
    context.SetCurrentOverlay(1, 2);
    EXPECT_EQ(context.CurrentOverlay(1), 2);
    EXPECT_EQ(file.GetOverlay(bench.Area(1)), bench.Overlay(1, 2));
    // Outside the list: nothing changes.
    for (std::int32_t outside : {3, -2}) {
        context.SetCurrentOverlay(1, outside);
        EXPECT_EQ(context.CurrentOverlay(1), 2) << outside;
    }
    context.SetCurrentOverlay(5, 0);
    context.SetCurrentOverlay(1, -1);
    EXPECT_EQ(file.GetOverlay(bench.Area(1)), handles::AnyOverlayHandle());
    EXPECT_EQ(context.CurrentOverlay(1), -1);
    // The other area kept its own.
    context.SetCurrentOverlay(0, 1);
    context.SetCurrentOverlay(1, 0);
    EXPECT_EQ(context.CurrentOverlay(0), 1);
    EXPECT_EQ(context.CurrentOverlay(1), 0);
}

TEST(ProgramFileContextOverlays, TheManagersBreakpointGoesFourBytesPastEitherOfItsNames) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    const struct {
        const char* program;
        const char* symbol;
    } cases[] = {{kOverlayProgram, "__RUVOverlay"}, {kOtherManagerProgram, "___RUVOverlay"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        overlay_bench bench;
        bench.Load(c.program);
        const std::uint64_t manager = ReadelfSymbol(c.program, c.symbol) & 0xFFFFFFFFu;
        ASSERT_NE(manager, 0u);
        ProgramFileContext& context = bench.context();
        context.InstallOverlayManagerBreakpoint();
        EXPECT_EQ(context.overlayHandlingMode, 1u);
        const std::vector<CBreakpointRequest> placed = bench.OverlayBreakpoints();
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed.front().address.value, manager + 4);
        EXPECT_EQ(placed.front().overlay_event, ProgramFileContext::kOverlayManagerEntry);
        EXPECT_FALSE(context.overlayManagerBreakpoint.IsEmpty());
        // The break op-code is in the target's memory there.
        EXPECT_TRUE(bench.BreakPlantedAt(manager + 4));
        // Each area starts with its first overlay active and selected, and the breakpoint
        // manager heard of both.
        for (std::int32_t area : {0, 1}) {
            EXPECT_EQ(context.ActiveOverlayIndex(area), 0);
            EXPECT_EQ(context.CurrentOverlay(area), 0);
        }
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> activated = {
            {static_cast<std::uint32_t>(bench.Area(0).Index()),
             static_cast<std::uint32_t>(bench.Overlay(0, 0).Index())},
            {static_cast<std::uint32_t>(bench.Area(1).Index()),
             static_cast<std::uint32_t>(bench.Overlay(1, 0).Index())}};
        EXPECT_EQ(bench.notifier.Activations(), activated);
        // Installed again, the old breakpoint goes first.
        context.InstallOverlayManagerBreakpoint();
        EXPECT_EQ(bench.OverlayBreakpoints().size(), 1u);
    }
}

TEST(ProgramFileContextOverlays, NoManagerBreakpointWithoutOverlaysOrWithOverlayWordTwo) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    const struct {
        const char* program;
        std::uint32_t overlayWord;
    } cases[] = {{kKernelProgram, 0}, {kOverlayProgram, OverlayHandling::kNoOverlayManager}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        overlay_bench bench;
        bench.SetOverlayWord(c.overlayWord);
        bench.Load(c.program);
        ProgramFileContext& context = bench.context();
        context.InstallOverlayManagerBreakpoint();
        EXPECT_EQ(context.overlayHandlingMode, 0u);
        EXPECT_TRUE(context.overlayManagerBreakpoint.IsEmpty());
        EXPECT_TRUE(bench.OverlayBreakpoints().empty());
        EXPECT_TRUE(bench.notifier.Activations().empty());
    }
}

// An overlay program with the manager's breakpoint in place, its tables in memory, and a user
// breakpoint in the program's resident code.
struct manager_bench : overlay_bench {
    static constexpr std::uint64_t kUserBreakpoint = 0x80010010;

    manager_bench() {
        Load(kOverlayProgram);
        context().InstallOverlayManagerBreakpoint();
        notifier.events.clear();
        Descriptor();
        CBreakpointRequest user(breakpoint_types::kCode, false);
        user.address = TargetAddress(kUserBreakpoint, 1);
        user.location_expression = user.address.ToString();
        std::string message;
        EXPECT_FALSE(target.CreateFiledBreakpoint(thread, user, message).IsEmpty()) << message;
    }
};

TEST(ProgramFileContextOverlays, AManagerStopActivatesTheEntrysOverlayAndResumesAtItsReturn) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    const std::string missing = "no_such_overlay.bin";
    const struct {
        const char* what;
        std::uint32_t code;
        std::uint32_t entry;
        std::uint64_t placedAt;
        std::string binary;
        // The expected area's position, and overlay's (-1: any overlay), and result register.
        std::int32_t area;
        std::int32_t overlay;
        bool anyOverlay;
        std::uint32_t result;
    } cases[] = {
        {"a plain request", 1, 1, 0x80024010, "", 1, -1, true, 0},
        {"a binary that cannot be loaded", 2, 2, 0x80024000, missing, 1, 2, false, 0xFFFFFFFF},
        {"the first area's second overlay", 2, 1, 0x80020004, missing, 0, 1, false, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager_bench bench;
        bench.Entry(c.entry, true, c.placedAt, c.binary);
        bench.Stop(c.entry, c.code);
        bench.logger.lines.clear();
        ProgramFileContext& context = bench.context();
        EXPECT_EQ(context.OverlayEvent(bench.ManagerRequest()), 1);
        EXPECT_EQ(bench.Register(ProgramFileContext::kOverlayResumeRegister), kReturnAddress);
        EXPECT_EQ(bench.Register(ProgramFileContext::kOverlayResultRegister), c.result);
        handles::OverlayHandle active;
        EXPECT_TRUE(context.ActiveOverlay(bench.Area(static_cast<std::size_t>(c.area)), active));
        if (c.anyOverlay) {
            EXPECT_EQ(active, handles::AnyOverlayHandle());
            EXPECT_EQ(context.ProgramFile()->GetOverlay(bench.Area(1)),
                      handles::AnyOverlayHandle());
        } else {
            EXPECT_EQ(context.ActiveOverlayIndex(c.area), c.overlay);
            EXPECT_EQ(context.CurrentOverlay(c.area), c.overlay);
        }
        ASSERT_EQ(bench.notifier.Activations().size(), 1u);
        EXPECT_EQ(bench.notifier.Activations().front().first,
                  static_cast<std::uint32_t>(bench.Area(static_cast<std::size_t>(c.area)).Index()));
        // A failed binary is told once, with the file it was looked for as.
        std::size_t told = 0;
        for (const auto& [level, line] : bench.logger.lines) {
            told += level == 40 && line.find("Could not load overlay binary from ") == 0;
        }
        EXPECT_EQ(told, c.result != 0 ? 1u : 0u);
        // The breakpoints are back on the target.
        EXPECT_TRUE(bench.BreakPlantedAt(manager_bench::kUserBreakpoint));
        EXPECT_TRUE(bench.BreakPlantedAt(bench.ManagerRequest().address.value));
    }
}

TEST(ProgramFileContextOverlays, AStopOnAnUnusedEntryLeavesTheSelectionAndPutsTheBreakpointsBack) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    manager_bench bench;
    ProgramFileContext& context = bench.context();
    context.SetCurrentOverlay(1, 2);
    bench.Entry(0, false, 0x80024000, "");
    bench.Stop(0, 1);
    EXPECT_EQ(context.OverlayEvent(bench.ManagerRequest()), 1);
    // The null overlay is recorded for the null area; the program file's selection stays.
    handles::OverlayHandle active = handles::AnyOverlayHandle();
    EXPECT_TRUE(context.ActiveOverlay(handles::NullOverlayAreaHandle(), active));
    EXPECT_EQ(active, handles::NullOverlayHandle());
    EXPECT_EQ(context.CurrentOverlay(1), 2);
    EXPECT_EQ(context.CurrentOverlay(0), 0);
    // Every breakpoint is on the target again: none left suppressed by the stop.
    EXPECT_TRUE(bench.BreakPlantedAt(manager_bench::kUserBreakpoint));
    EXPECT_TRUE(bench.BreakPlantedAt(bench.ManagerRequest().address.value));
    EXPECT_EQ(bench.Register(ProgramFileContext::kOverlayResultRegister), 0u);
}

TEST(ProgramFileContextOverlays, TheBinarysNameIsReadToItsLengthAndNoFurther) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    manager_bench bench;
    // The name's length says four bytes; more text follows it in memory, and no zero.
    bench.Entry(1, true, 0x80024000, "ab.bXYZXYZXYZ");
    bench.Put(kNames + 0x100 + 4 - 4, 4, 2);
    bench.Stop(1, ProgramFileContext::kLoadOverlayBinaryRequest);
    bench.logger.lines.clear();
    EXPECT_EQ(bench.context().OverlayEvent(bench.ManagerRequest()), 1);
    const std::string expected =
        std::filesystem::path(kOverlayProgram).parent_path().string() + "/ab.b";
    std::size_t named = 0;
    for (const auto& [level, line] : bench.logger.lines) {
        static_cast<void>(level);
        if (line.find("Could not load overlay binary from ") != std::string::npos) {
            EXPECT_NE(line.find("from " + expected + ":\n\n"), std::string::npos) << line;
            EXPECT_EQ(line.find("XYZ"), std::string::npos) << line;
            ++named;
        }
    }
    EXPECT_EQ(named, 1u);
}

TEST(ProgramFileContextOverlays, AnOverlayBinaryIsLoadedOntoTheTarget) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    manager_bench bench;
    // An absolute name stays as it is: the kernel program, whose code lands in its place.
    bench.Entry(2, true, 0x80024000, kKernelProgram);
    bench.Stop(2, ProgramFileContext::kLoadOverlayBinaryRequest);
    EXPECT_EQ(bench.context().OverlayEvent(bench.ManagerRequest()), 1);
    EXPECT_EQ(bench.Register(ProgramFileContext::kOverlayResultRegister), 0u);
    const std::uint64_t start = ReadelfSymbol(kKernelProgram, "_start") & 0xFFFFFFFFu;
    bool written = false;
    for (std::uint64_t a = start; a < start + 16; ++a) {
        written = written || bench.comms->memory.count(a) != 0;
    }
    EXPECT_TRUE(written) << "nothing written at the binary's _start";
    // The loaded binary is not the thread's program.
    EXPECT_EQ(bench.context().ProgramFileName(), std::string(kOverlayProgram));
}

TEST(ProgramFileContextOverlays, StopsThatCannotBeAnsweredAreNotHandled) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    manager_bench bench;
    ProgramFileContext& context = bench.context();
    // A descriptor in memory the target does not have.
    bench.Entry(1, true, 0x80024000, "");
    bench.Stop(1, 1);
    bench.comms->registers[ProgramFileContext::kOverlayDescriptorRegister] =
        integer_variant(std::uint32_t(0x90000010));
    bench.comms->unmapped.push_back({0x90000000, 0x90001000});
    EXPECT_EQ(context.OverlayEvent(bench.ManagerRequest()), 0);
    // A register that cannot be read.
    bench.Stop(1, 1);
    bench.thread.registerList().Clear();
    EXPECT_EQ(context.OverlayEvent(bench.ManagerRequest()), 0);
    // Another event kind, or no manager followed.
    CBreakpointRequest other = bench.ManagerRequest();
    other.overlay_event = 0;
    EXPECT_EQ(context.OverlayEvent(other), 0);
    context.overlayHandlingMode = 0;
    EXPECT_EQ(context.OverlayEvent(bench.ManagerRequest()), 0);
    EXPECT_TRUE(bench.notifier.Activations().empty());
}

TEST(ProgramFileContextOverlays, ADeferredChangeCompletesAtTheManagersReturn) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    manager_bench bench;
    bench.SetOverlayWord(1);
    ProgramFileContext& context = bench.context();
    bench.Entry(1, true, 0x80020010, "");
    bench.Stop(1, 1);
    EXPECT_EQ(context.OverlayEvent(bench.ManagerRequest()), 0);
    EXPECT_TRUE(bench.notifier.Activations().empty());
    CBreakpointRequest deferred;
    bool found = false;
    for (const CBreakpointRequest& request : bench.OverlayBreakpoints()) {
        if (request.overlay_event == ProgramFileContext::kDeferredOverlayActivation) {
            deferred = request;
            found = true;
        }
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(deferred.address.value, kReturnAddress);
    EXPECT_TRUE(deferred.overlay_deferred);
    EXPECT_EQ(deferred.action_overlay_area, bench.Area(0));
    EXPECT_EQ(deferred.action_overlay, handles::AnyOverlayHandle());
    EXPECT_TRUE(bench.BreakPlantedAt(kReturnAddress));
    // Its stop makes the overlay active and answers that the stop is not handled here.
    EXPECT_EQ(context.OverlayEvent(deferred), 0);
    handles::OverlayHandle active;
    EXPECT_TRUE(context.ActiveOverlay(bench.Area(0), active));
    EXPECT_EQ(active, handles::AnyOverlayHandle());
    EXPECT_EQ(bench.notifier.Activations().size(), 1u);
}

TEST(ProgramFileContextOverlays, AFrameRefreshSelectsTheActiveOverlaysAgainAfterAChoiceByHand) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    manager_bench bench;
    ProgramFileContext& context = bench.context();
    ProgramFileContainer* container = context.programFile();
    ASSERT_NE(container, nullptr);
    // The script's choice through the container leaves the selection not current.
    container->SetCurrentOverlay(1, 2);
    EXPECT_FALSE(context.overlaySelectionCurrent);
    EXPECT_EQ(container->CurrentOverlay(1), 2);
    context.ReapplyActiveOverlays();
    EXPECT_TRUE(context.overlaySelectionCurrent);
    EXPECT_EQ(container->CurrentOverlay(1), 0);
    // While current, a choice made directly stays.
    context.SetCurrentOverlay(1, 1);
    context.ReapplyActiveOverlays();
    EXPECT_EQ(context.CurrentOverlay(1), 1);
}

TEST(ProgramFileContextOverlays, TheContainerPlacesAnAddressInItsAreaAndTheAreasSelection) {
    XQ_OVERLAYS_FAIL_WITHOUT_FIXTURES();
    manager_bench bench;
    ProgramFileContainer& container = *bench.context().programFile();
    container.SetCurrentOverlay(1, 2);
    const std::pair<std::uint64_t, std::pair<std::int32_t, std::int32_t>> cases[] = {
        {0x80020000, {0, 0}},
        {0x80024004, {1, 2}},
        {0x80010000, {-1, -1}},
        {0x80040000, {-1, -1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(container.OverlayOfAddress(TargetAddress(c.first, 1)), c.second) << c.first;
    }
    container.SetCurrentOverlay(1, -1);
    EXPECT_EQ(container.OverlayOfAddress(TargetAddress(0x80024004, 1)), std::make_pair(1, -1));
}

} // namespace
