// The context's address-range map and address aliases: every change of the map is told to the
// breakpoint managers, made or refused, and read back through the map's own listing; a new
// state starts with an empty map; aliases come from the thread's memory map. On the served
// board, the kseg1 view of the demo program's kseg0 code is an alias of it, through the MIPS
// thread's own memory map, and both addresses read the same bytes.

#include "debug/download/program_file_state.h"
#include "debug/download/progress.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/run_requests.h"
#include "objfile/obj_file_manager.h"
#include "symbols/symbol_table_maker.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The breakpoint events of the target: code and the record's code and word count.
class MapNoticeRecorder : public TargetNotifier {
public:
    void NotifyBreakpointManager(CGenericTarget&, const std::vector<STPID>& ids, std::uint32_t code,
                                 const BreakpointNotice& info) override {
        EXPECT_EQ(ids.size(), 1u);
        events.push_back(std::to_string(code) + ":" + std::to_string(info.code) + ":" +
                         std::to_string(info.words.size()));
    }
    std::vector<std::string> events;
};

// Every alias the context yields for the address, in order.
std::vector<TargetAddress> AllAliases(ProgramFileContext& context, const TargetAddress& address) {
    context.ResetAliases(address);
    std::vector<TargetAddress> found;
    TargetAddress alias;
    while (context.NextAlias(alias) && found.size() < 16) {
        found.push_back(alias);
    }
    return found;
}

// The map's listing through the context: each group's ranges as "start-end" texts.
std::vector<std::vector<std::string>> MapListing(ProgramFileContext& context) {
    std::vector<std::vector<std::string>> groups;
    context.BeginMapList();
    symbols::AddressRangeMap::Entries entries;
    while (context.NextMapListEntry(entries)) {
        std::vector<std::string> group;
        for (const auto& [start, end] : entries) {
            group.push_back(start.ToString() + "-" + end.ToString());
        }
        groups.push_back(group);
        entries.clear();
    }
    return groups;
}

TEST(ProgramFileContextMaps, ChangesOfTheMapAreToldAndReadBackThroughTheListing) {
    xq_test::one_core_target made;
    MapNoticeRecorder notifier;
    made.target.SetNotifier(&notifier);
    CGenericThread& thread = *made.target.GetThread(0);
    ProgramFileContext context(thread, CObjFileManager::Create(symbols::TableMaker()));
    const std::uint32_t kind = thread.addressKind();
    const auto at = [&](std::uint64_t value) { return TargetAddress(value, kind); };

    EXPECT_TRUE(context.MapAddressRange(at(0x80001000), at(0x80002000), at(0x80100000)));
    EXPECT_FALSE(context.MapAddressRange(at(0x80003000), at(0x80004000), at(0x80100800)));
    EXPECT_FALSE(context.UnmapAddressRange(at(0x80005000), at(0x80006000)));
    EXPECT_FALSE(context.UnmapAddressRange(at(0x80001000), at(0x80002000)));
    // Every change, made or refused, is told once with an empty record.
    EXPECT_EQ(notifier.events, std::vector<std::string>(4, "11:0:0"));
    EXPECT_EQ(MapListing(context),
              (std::vector<std::vector<std::string>>{
                  {at(0x80001000).ToString() + "-" + at(0x80002000).ToString(),
                   at(0x80100000).ToString() + "-" + at(0x80101000).ToString()}}));

    TargetAddress out;
    bool changed = false;
    EXPECT_TRUE(context.TranslateAddress(at(0x80001234), out, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(out, at(0x80100234));
    EXPECT_EQ(out.kind, kind);
    EXPECT_TRUE(context.ReverseTranslateAddress(out, out, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(out, at(0x80001234));
    // The state's map is the one the context answers from.
    ASSERT_NE(context.State(), nullptr);
    EXPECT_EQ(context.State()->AddressMap().RegionCount(), 2u);

    // A reload starts with an empty map.
    DummyProgressNoGUI progress;
    context.Reload(progress, false);
    EXPECT_TRUE(MapListing(context).empty());
    EXPECT_TRUE(context.TranslateAddress(at(0x80001234), out, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(out, at(0x80001234));

    EXPECT_TRUE(context.MapAddressRange(at(0x1000), at(0x2000), at(0x9000)));
    context.ClearAddressRangeMaps();
    EXPECT_TRUE(MapListing(context).empty());
    EXPECT_FALSE(context.UnmapAddressRange(at(0x9000), at(0x9000)));
    EXPECT_EQ(notifier.events.size(), 7u);
}

TEST(ProgramFileContextMaps, WithoutAStateNothingIsMappedAndNoAliasFound) {
    ProgramFileContext context;
    const TargetAddress a(0x1000, TargetAddress::kind_32);
    EXPECT_FALSE(context.MapAddressRange(a, TargetAddress(0x2000, TargetAddress::kind_32),
                                         TargetAddress(0x8000, TargetAddress::kind_32)));
    TargetAddress out;
    bool changed = true;
    EXPECT_TRUE(context.TranslateAddress(a, out, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(out, a);
    EXPECT_TRUE(context.ReverseTranslateAddress(a, out, changed));
    EXPECT_TRUE(MapListing(context).empty());
    EXPECT_TRUE(AllAliases(context, a).empty());
}

// Aliases through the thread's memory map: the address first, then each other view, never the
// address twice; an address outside every alias block has only itself.
TEST(ProgramFileContextMaps, AliasesComeFromTheThreadsMemoryMap) {
    xq_test::one_core_target made;
    CGenericThread& thread = *made.target.GetThread(0);
    ProgramFileContext context(thread, CObjFileManager::Create(symbols::TableMaker()));
    const std::uint32_t kind = thread.addressKind();
    const auto at = [&](std::uint64_t value) { return TargetAddress(value, kind); };
    const MemoryMapPtr map = thread.GetMemoryMap(0);
    map->DefineAliasBlock(at(0x1000), at(0x1fff), 1, false);
    map->DefineAliasBlock(at(0x8000), at(0x8fff), 1, false);
    map->DefineAliasBlock(at(0x9000), at(0x97ff), 1, false);

    EXPECT_EQ(AllAliases(context, at(0x1900)),
              (std::vector<TargetAddress>{at(0x1900), at(0x8900)}));
    EXPECT_EQ(AllAliases(context, at(0x1100)),
              (std::vector<TargetAddress>{at(0x1100), at(0x8100), at(0x9100)}));
    EXPECT_EQ(AllAliases(context, at(0x9100)),
              (std::vector<TargetAddress>{at(0x9100), at(0x1100), at(0x8100)}));
    EXPECT_EQ(AllAliases(context, at(0x3000)), std::vector<TargetAddress>{at(0x3000)});
    // The iterator starts over at each reset, even halfway through.
    context.ResetAliases(at(0x1100));
    TargetAddress alias;
    ASSERT_TRUE(context.NextAlias(alias));
    ASSERT_TRUE(context.NextAlias(alias));
    EXPECT_EQ(alias, at(0x8100));
    EXPECT_EQ(AllAliases(context, at(0x8200)),
              (std::vector<TargetAddress>{at(0x8200), at(0x1200), at(0x9200)}));
}

// The board's demo program runs from kseg0; XQ-sim serves the board, and the facade's MIPS
// thread knows kseg1 as the uncached view of the same memory.
class ProgramFileContextMapsBoard : public ::testing::TestWithParam<bool>,
                                    protected facade_board::served_board {
protected:
    void SetUp() override {
        if (!xq_sim_probe::available() || xq_sim_programs::programs_folder() == nullptr ||
            xq_sim_programs::nm_file() == nullptr) {
            GTEST_FAIL() << "XQ-sim, the board or its demo program is not built here";
        }
        const std::string demo = std::string(xq_sim_programs::programs_folder()) +
                                 "/mips_board_demo_" + (GetParam() ? "be" : "le") + ".elf";
        start_with(GetParam(), "context maps", demo, ",halted");
    }
    void TearDown() override { finish(HasFailure()); }

    std::vector<std::uint8_t> Read(const STPID& id, const TargetAddress& address) {
        std::vector<std::uint8_t> bytes(16, 0xEE);
        MemoryAccessOptions request;
        request.width = 4;
        const MemoryAccessResults results =
            facade.threadView.ReadMemory(id, address, bytes.size(), bytes.data(), request);
        EXPECT_FALSE(results.AnyFailed()) << results.FailureText();
        return bytes;
    }
};

TEST_P(ProgramFileContextMapsBoard, TheKseg1ViewOfTheDemosCodeIsAnAliasOfItsKseg0Address) {
    const std::vector<STPIDCore> targets = facade_board::connect_probe(
        facade, xq_sim_probe::served_probe::identifier(), server->options(), log);
    ASSERT_EQ(targets.size(), 1u) << log.text();
    const STPID id = facade_board::first_thread(targets.at(0));
    bool newlyConnected = false;
    ASSERT_TRUE(facade.threadView.ConnectThread(id, newlyConnected));
    {
        auto target = facade.targetView.LockTarget(id.corePart).Acquire();
        EXPECT_TRUE(run_requests::SetStopState(*target, id, run_requests::kStop, TargetAddress(),
                                               "", false));
    }
    facade.threadView.DisconnectThread(id);
    ASSERT_TRUE(facade.threadView.ConnectThread(id, newlyConnected));

    const std::uint32_t kseg0 = symbols.at("demo_tick");
    ASSERT_EQ(kseg0 >> 29, 4u) << std::hex << kseg0;
    const std::uint32_t kseg1 = kseg0 + 0x20000000u;
    CGenericThread* thread = facade.threadView.LockThread(id).Acquire().object;
    ProgramFileContext context(*thread, CObjFileManager::Create(symbols::TableMaker()));
    const std::uint32_t kind = thread->addressKind();
    // The board description read again on the halted core: bringing the map up to date on a
    // stopped thread gives a core without segment control the classic kseg pair.
    ASSERT_TRUE(thread->IsStopped());
    thread->ClearUserRegions();
    const TargetAddress uncached(facade_board::core_address(kseg1), kind);
    const TargetAddress cached(facade_board::core_address(kseg0), kind);
    EXPECT_EQ(AllAliases(context, uncached), (std::vector<TargetAddress>{uncached, cached}));
    EXPECT_EQ(AllAliases(context, cached), (std::vector<TargetAddress>{cached, uncached}));
    // Outside both segments the code's address has no other view.
    const TargetAddress user(0x00400000, kind);
    EXPECT_EQ(AllAliases(context, user), std::vector<TargetAddress>{user});

    // Both views read the program's bytes.
    const std::vector<std::uint8_t> code = facade_board::dumped_bytes(elf, kseg0, 16);
    EXPECT_EQ(Read(id, cached), code);
    EXPECT_EQ(Read(id, uncached), code);
    facade.threadView.DisconnectThread(id);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ProgramFileContextMapsBoard, ::testing::Bool());

} // namespace
