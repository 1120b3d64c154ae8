#include "scripting/operations/loading/program_load_options.h"

#include "debug/facade/vorn.h"
#include "foundation/log/logger.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/module_version.h"
#include "scripting/values/any.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(ProgramLoadFlags, FollowTheOptionsInOrder) {
    struct Case {
        std::uint32_t options;
        std::uint32_t flags;
    };
    const Case cases[] = {
        // Nothing chosen: the image and the symbols.
        {0x0, 0x2003},
        {0x1, 0x1},
        {0x2, 0x2},
        {0x3, 0x3},
        // Only the alone-of-its-kind option survives what came before it.
        {0x4, 0x8},
        {0x7, 0x8},
        {0xC, 0x8},
        // 0x8 keeps the default start.
        {0x8, 0x2013},
        {0x10, 0x2000},
        {0x14, 0x2008},
        {0x40, 0x2083},
        {0x80, 0x2103},
        {0x200, 0x6003},
        // 0x400 takes back 0x2000 where there is one.
        {0x400, 0x8003},
        {0x402, 0x8002},
        {0x410, 0x8000},
        // Run, stop-free bits, the start-up option and unknown bits change nothing here.
        {0x100, 0x2003},
        {0x20, 0x2003},
        {0x01000000, 0x2003},
        {0x80000000, 0x2003},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scripting::ProgramLoadFlags(c.options), c.flags) << std::hex << c.options;
    }
}

// The module's environment with a program load that succeeds without touching the target, as a
// loader does that has nothing to write: what the load options do around it shows alone.
class EmptyLoadEnvironment : public DSEnvironment {
public:
    using DSEnvironment::DSEnvironment;
    STPID LoadProgramFile(const std::string&, std::uint32_t, bool, const std::string&,
                          zel::bin_progress&, zel::logger&) override {
        ++loads;
        return CurrentTarget();
    }
    int loads = 0;
};

// The board running the facade tests' program behind XQ-sim, and a handler over it.
class ProgramLoadRunControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!facade_board::programs_available() || !xq_sim_probe::available()) {
            GTEST_FAIL() << "XQ-sim, the board or the MIPS cross tools are not built here";
        }
        elf = facade_board::program(true);
        server = std::make_unique<xq_sim_probe::served_probe>(
            std::vector<std::string>{"--tap", "mips32,endian=big", "--elf", elf}, "loading");
        facade.registry().SetLockDirectory(scratch.path());
        // XQ-sim's probe is hardware: its map is the boot page until all memory is enabled.
        facade.EnableAllMemory(xq_sim_probe::served_probe::identifier());
        const std::vector<STPID> found = handler.environment().AddTarget(
            xq_sim_probe::served_probe::identifier(), server->options(), log);
        ASSERT_FALSE(found.empty()) << log.text();
    }

    // Whether the core comes to a halt, asked a bounded number of times.
    bool Halts() {
        for (int asked = 0; asked < 100000 && handler.IsRunning(); ++asked) {
        }
        return !handler.IsRunning();
    }

    void Load(std::int32_t options, const Scripting::Any& start = Scripting::Any()) {
        handler.LoadProgramFileEx(elf, true, options, Scripting::Any(false), std::string(), start);
    }

    test_support::scratch_directory scratch;
    std::string elf;
    std::unique_ptr<xq_sim_probe::served_probe> server;
    facade_board::mips_models models;
    CVORN facade;
    facade_board::scan_answers log;
    EmptyLoadEnvironment* environment = new EmptyLoadEnvironment(&facade, LoadedModuleVersion());
    Scripting::Handler handler{environment};
};

TEST_F(ProgramLoadRunControlTest, TheTargetIsStoppedBeforeAndRunAfterALoadAsTheOptionsAsk) {
    ASSERT_TRUE(handler.IsRunning());
    // Without options the run state is left alone.
    Load(0);
    EXPECT_TRUE(handler.IsRunning());
    Load(0x1);
    EXPECT_FALSE(handler.IsRunning());
    // A stopped target is not stopped again; nothing runs it afterwards.
    Load(0x1);
    EXPECT_FALSE(handler.IsRunning());
    Load(0x100);
    EXPECT_TRUE(handler.IsRunning());
    // Stopped first, run afterwards.
    Load(0x101);
    EXPECT_TRUE(handler.IsRunning());
    EXPECT_EQ(environment->loads, 5);

    // A start address runs the loaded thread to it, with or without the run option.
    const std::uint32_t tick = facade_board::symbols(elf).at("facade_tick");
    for (std::int32_t options : {0x1, 0x101}) {
        SCOPED_TRACE(options);
        Load(options, Scripting::Any(tick));
        ASSERT_TRUE(Halts());
        const Scripting::Any pc = handler.GetThreadStatus().get_element(6);
        // The board's MIPS32 core is a 64-bit thread: its kseg0 PC reads sign-extended.
        EXPECT_EQ(pc.to_unsigned(), static_cast<std::uint64_t>(static_cast<std::int64_t>(
                                        static_cast<std::int32_t>(tick))));
        ASSERT_TRUE(handler.Run());
    }
}

} // namespace
