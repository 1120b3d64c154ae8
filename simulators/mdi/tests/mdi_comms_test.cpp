// The MDI links over the stand-in simulator: the library loaded from a simulator home as the
// server loads the real one, the simulator process started from that home (or already running
// for a remote link), and calls crossing a real socket between the two.

#include "simulators/mdi/mdi_comms.h"

#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "probe_server/server_exception.h"
#include "simulators/comms/all_comms_factory.h"
#include "simulators/comms/tests/comms_test_support.h"
#include "simulators/mdi/make_mdi_comms.h"
#include "simulators/mdi/tulk_process.h"
#include "simulators/simcore_comms.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using comms_test::failure_of;
using comms_test::recording_logger;
using test_support::scoped_environment;

// A simulator home whose bin/Linux32 holds the stand-in simulator and the given library.
class simulator_home {
public:
    // The directories come first because a symlink needs an existing parent. Whatever library is
    // passed, it is linked under the one name libMDI_RSPMIPS.so, so an incomplete library can take
    // the place of the usual one.
    explicit simulator_home(const std::string& library = XQ_FAKE_MDI) {
        fs::create_directories(bin());
        fs::create_symlink(XQ_FAKE_TULK, bin() + "/mips-tulk");
        fs::create_symlink(library, bin() + "/libMDI_RSPMIPS.so");
    }
    std::string path() const { return scratch_.path() + "home"; }
    std::string bin() const { return path() + "/bin/Linux32"; }

private:
    test_support::scratch_directory scratch_;
};

zel::address_range range32(std::uint32_t start, std::uint32_t length) {
    return zel::make_range32(start, length);
}

class MdiCommsTest : public ::testing::Test {
protected:
    // settings_ is a member so that the settings outlive the link, which is a local of the test. A
    // further call replaces and frees the earlier settings; the loop over target groups has
    // destroyed its previous link by then. logger_ serves as both logs, so logged() sees the lines
    // of either.
    std::shared_ptr<simulator::simulator_comms> local(const std::string& env = "",
                                                      const std::string& filter = "") {
        settings_ = comms_test::settings_with({{"sim", "mdi_tulk:Default/"},
                                               {"imperas-home", home_.path()},
                                               {"env", env},
                                               {"filter-cores", filter},
                                               {"use-mdi-to-simulate-sdbbp", "true"},
                                               {"write-through-breakpoint-op-codes", "false"}});
        return simulator::make_mdi_comms(*settings_, logger_, logger_);
    }

    bool logged(const std::string& part) const {
        for (const auto& line : logger_.snapshot()) {
            if (line.text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    scoped_environment version_{"FAKE_MDI_VERSION", nullptr};
    scoped_environment capabilities_{"FAKE_MDI_CAPABILITIES", nullptr};
    scoped_environment groups_{"FAKE_MDI_GROUPS", nullptr};
    scoped_environment host_{"IMPERAS_MDI_HOST", nullptr};
    scoped_environment port_{"IMPERAS_MDI_PORT", nullptr};
    scoped_environment path_{"PATH", std::getenv("PATH")};
    scoped_environment library_path_{"LD_LIBRARY_PATH", nullptr};
    simulator_home home_;
    std::unique_ptr<config::target_settings_impl> settings_;
    recording_logger logger_;
};

TEST_F(MdiCommsTest, ThreadContextsOfACoreFormOneTargetAndEachCoreItsOwn) {
    // Each core reads as name, thread contexts, address width and byte order: alpha has two
    // contexts and is 32-bit little-endian, beta has one and is 64-bit big-endian. Targets keep
    // this order, so alpha is target 0.
    auto link = local("FAKE_TULK_CORES=alpha:2:32:little,beta:1:64:big");
    ASSERT_EQ(link->target_count(), 2);
    EXPECT_EQ(link->thread_count(0), 2);
    EXPECT_EQ(link->thread_count(1), 1);
    const auto& first = link->target(0).description();
    EXPECT_EQ(first.family, 5u);
    EXPECT_EQ(first.kind, 6u);
    EXPECT_EQ(first.big_endian, 0u);
    const auto& second = link->target(1).description();
    EXPECT_EQ(second.family, 9u);
    EXPECT_EQ(second.kind, 9u);
    EXPECT_EQ(second.big_endian, 1u);
    // One 64-bit device makes every address of the link 64-bit.
    EXPECT_EQ(static_cast<simulator::mdi_comms&>(*link).address_size_kind(), 2u);
    EXPECT_TRUE(logged("Info (GDBT_WAIT)"));
    EXPECT_TRUE(logged("MDIConnect succeeded, capabilities are TargetGroups"));
    // The library's output reaches the log without its line end.
    EXPECT_TRUE(logged("Connected to the stand-in simulator"));
    // Needed beside the check above, whose substring match would also succeed with the line end
    // still attached.
    EXPECT_FALSE(logged("Connected to the stand-in simulator\r"));
}

TEST_F(MdiCommsTest, TargetGroupsAreWalkedWhenTheLibraryHasThem) {
    struct group_case {
        const char* name;
        const char* capabilities;
        const char* groups;
        std::vector<std::string> expected;
    };
    // 0x10 is the target-group capability bit. With it set, the reserved group at index 0 still
    // counts towards the two found, and the group opened is the one at index 1.
    const group_case cases[] = {
        {"without target groups", "0", "", {"MDIConnect succeeded, capabilities are "}},
        {"a reserved group first",
         "0x10",
         "reserved,sim",
         {"  target group 0 is reserved, ignoring", "Found 2 target groups",
          "Opening target group 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before local() so that both are in place while the link is built; being declared
        // before the link, they also outlast it.
        scoped_environment capabilities("FAKE_MDI_CAPABILITIES", c.capabilities);
        scoped_environment groups("FAKE_MDI_GROUPS", c.groups);
        logger_.clear();
        auto link = local();
        EXPECT_EQ(link->target_count(), 1);
        for (const auto& text : c.expected) {
            EXPECT_TRUE(logged(text)) << text;
        }
    }
}

TEST_F(MdiCommsTest, MemoryAndRegistersTravelToTheSimulatorAndBack) {
    auto link = local();
    std::vector<std::uint8_t> data(4096);
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes (1, 8, 15 and so on),
    // so swapped bytes or a shift of fewer than 256 show up.
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    // Type 24 is physical and type 25 virtual memory. The kernel segment address 0x80001000 maps
    // to physical 0x1000 by dropping its top three bits, so the virtual read below must find these
    // bytes.
    link->write_memory(0, 0, range32(0x1000, 4096), data.data(), 24);
    std::vector<std::uint8_t> back(4096);
    // Through the kernel segment onto the same physical bytes, read in pieces.
    link->read_memory(0, 0, range32(0x80001000, 4096), back.data(), 25);
    EXPECT_EQ(back, data);
    // The thread contexts of a core share its memory.
    std::vector<std::uint8_t> six(6);
    link->read_memory(0, 1, range32(0x1000, 6), six.data(), 24);
    EXPECT_EQ(six, std::vector<std::uint8_t>(data.begin(), data.begin() + 6));

    // Registers are addressed by byte: register 5 of type 1 starts at 4 * 5 = 20.
    const std::uint32_t gpr = 0x12345678;
    link->write_memory(0, 0, range32(4 * 5, 4), reinterpret_cast<const std::uint8_t*>(&gpr), 1);
    std::uint32_t read = 0;
    link->read_memory(0, 0, range32(4 * 5, 4), reinterpret_cast<std::uint8_t*>(&read), 1);
    EXPECT_EQ(read, gpr);
    // Registers are per thread context.
    link->read_memory(0, 1, range32(4 * 5, 4), reinterpret_cast<std::uint8_t*>(&read), 1);
    // The variable still held 0x12345678 from thread 0, so the zero must come from this read.
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(link->has_memory_type(0, 24));
}

TEST_F(MdiCommsTest, RunControlStepsRunsToABreakpointAndStops) {
    auto link = local();
    std::uint32_t reset_words[1] = {};
    // Command 4 resets the core, which puts the program counter (type 2, offset 0) at the MIPS
    // reset address 0xBFC00000.
    link->ioctl(0, 0, 4, 0, reset_words);
    std::uint32_t pc = 0;
    link->read_memory(0, 0, range32(0, 4), reinterpret_cast<std::uint8_t*>(&pc), 2);
    EXPECT_EQ(pc, 0xBFC00000u);
    // Three steps of 4 bytes each: 0xBFC00000 + 12 = 0xBFC0000C.
    std::uint32_t step[2] = {3, 0};
    link->ioctl(0, 0, 6, 2, step);
    link->read_memory(0, 0, range32(0, 4), reinterpret_cast<std::uint8_t*>(&pc), 2);
    EXPECT_EQ(pc, 0xBFC0000Cu);

    // Command 16 takes 1 to set or 0 to clear in its first word and the address in its third. The
    // address lies ahead of the program counter, so the run started by command 7 comes upon it.
    std::uint32_t set[4] = {1, 0, 0xBFC00100u, 0};
    link->ioctl(0, 0, 16, 4, set);
    link->ioctl(0, 0, 7, 0, nullptr);
    // Word 1 of command 8's answer is the run state in the interface's numbers: 6 for a
    // breakpoint, 2 for running, 1 for not running.
    std::uint32_t state[3] = {};
    link->ioctl(0, 0, 8, 3, state);
    EXPECT_EQ(state[0], 0u);
    EXPECT_EQ(state[1], 6u);
    EXPECT_EQ(state[2], 1u) << "the breakpoint is one of the link's";
    link->read_memory(0, 0, range32(0, 4), reinterpret_cast<std::uint8_t*>(&pc), 2);
    EXPECT_EQ(pc, 0xBFC00100u);

    // Cleared, the next run runs until stopped.
    std::uint32_t clear[4] = {0, 0, 0xBFC00100u, 0};
    // The clear names the same address as the set. With no breakpoint left, the next state is
    // running, until command 5 stops the core.
    link->ioctl(0, 0, 16, 4, clear);
    link->ioctl(0, 0, 7, 0, nullptr);
    link->ioctl(0, 0, 8, 3, state);
    EXPECT_EQ(state[1], 2u);
    link->ioctl(0, 0, 5, 0, nullptr);
    link->ioctl(0, 0, 8, 3, state);
    EXPECT_EQ(state[1], 1u);

    std::uint32_t count[1] = {};
    link->ioctl(0, 0, 15, 1, count);
    EXPECT_EQ(count[0], 2u);
    for (std::uint32_t code : {3u, 20u}) {
        const auto failure = failure_of([&] { link->ioctl(0, 0, code, 0, nullptr); });
        EXPECT_EQ(failure.category, 2u);
        EXPECT_EQ(failure.code, 9u);
        EXPECT_EQ(failure.message,
                  "Command " + std::to_string(code) + " not available in this comms type");
    }
}

// The target's reset reaches the simulator: the core is back at the reset vector.
TEST_F(MdiCommsTest, ResettingATargetResetsTheSimulatorsCore) {
    auto link = local();
    // Moves the core off the reset address first; otherwise the check after the reset would hold
    // even if nothing had happened.
    std::uint32_t step[2] = {3, 0};
    link->ioctl(0, 0, 6, 2, step);
    std::uint32_t pc = 0;
    link->read_memory(0, 0, range32(0, 4), reinterpret_cast<std::uint8_t*>(&pc), 2);
    EXPECT_NE(pc, 0xBFC00000u);
    link->reset_target(0);
    link->read_memory(0, 0, range32(0, 4), reinterpret_cast<std::uint8_t*>(&pc), 2);
    EXPECT_EQ(pc, 0xBFC00000u);
}

TEST_F(MdiCommsTest, ABreakpointOpCodeWrittenBecomesASimulatorBreakpoint) {
    auto link = local();
    const std::uint32_t original = 0x24020001, sdbbp = 0x7000003F;
    // The original word goes in first, so the read after the second write can tell a kept word
    // from an overwritten one.
    link->write_memory(0, 0, range32(0x80000200, 4),
                       reinterpret_cast<const std::uint8_t*>(&original), 25);
    link->write_memory(0, 0, range32(0x80000200, 4), reinterpret_cast<const std::uint8_t*>(&sdbbp),
                       25);
    std::uint32_t word = 0;
    link->read_memory(0, 0, range32(0x80000200, 4), reinterpret_cast<std::uint8_t*>(&word), 25);
    EXPECT_EQ(word, original) << "the op-code stays out of memory";
    std::uint32_t state[3] = {};
    // The variable word holds 0x24020001 here and serves as the new program counter. That is below
    // the breakpoint at 0x80000200, whereas the reset address 0xBFC00000 lies above it.
    link->ioctl(0, 0, 4, 0, nullptr);
    link->write_memory(0, 0, range32(0, 4), reinterpret_cast<const std::uint8_t*>(&word), 2);
    link->ioctl(0, 0, 7, 0, nullptr);
    link->ioctl(0, 0, 8, 3, state);
    EXPECT_EQ(state[1], 6u);
    EXPECT_EQ(state[2], 1u);
    // Writing the instruction back removes it.
    link->write_memory(0, 0, range32(0x80000200, 4),
                       reinterpret_cast<const std::uint8_t*>(&original), 25);
    link->ioctl(0, 0, 4, 0, nullptr);
    link->write_memory(0, 0, range32(0, 4), reinterpret_cast<const std::uint8_t*>(&word), 2);
    link->ioctl(0, 0, 7, 0, nullptr);
    link->ioctl(0, 0, 8, 3, state);
    EXPECT_EQ(state[1], 2u);
}

// Which writes become breakpoints depends on the instruction sets the core's configuration
// registers name.
TEST_F(MdiCommsTest, BreakpointOpCodesAreRecognisedForTheCoresInstructionSets) {
    struct op_code_case {
        const char* name;
        std::uint32_t config3;
        std::uint32_t config1;
        std::uint32_t written;
        std::uint32_t size;
        bool taken;
    };
    const std::uint32_t before = 0x11112222;
    // Bit 14 of Config3 stands for microMIPS only, bit 2 of Config1 for MIPS16e. A 16-bit op-code
    // comes beside a half that memory already holds: 0x111146C0 over 0x11112222 changes only the
    // lower half. The 32-bit microMIPS SDBBP appears as 0xDB7C0000 because its first halfword,
    // 0x0000, has the lower address.
    const op_code_case cases[] = {
        {"MIPS32 SDBBP", 0, 0, 0x7000003F, 4, true},
        {"MIPS32 BREAK", 0, 0, 0x0000000D, 4, true},
        {"other data", 0, 0, 0x24020001, 4, false},
        {"microMIPS SDBBP16 beside an unchanged half", 1u << 14, 0, 0x111146C0, 4, true},
        {"MIPS32 SDBBP on a microMIPS-only core", 1u << 14, 0, 0x7000003F, 4, false},
        {"microMIPS 32-bit SDBBP", 1u << 14, 0, 0xDB7C0000, 4, true},
        {"MIPS16e SDBBP in the upper half", 0, 0x4, 0xE8012222, 4, true},
        {"MIPS16e op-code without MIPS16e", 0, 0, 0xE8012222, 4, false},
        {"a 2-byte write", 0, 0, 0x0000000D, 2, false},
    };
    // One link serves all cases, so both registers are rewritten each time, and the address moves
    // on by 0x10 to keep clear of breakpoints that earlier cases left.
    auto link = local();
    std::uint32_t address = 0x80000400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Type 10 is the CP0 space: Config is register 16 and each select adds 32, so Config3 is
        // at 4 * (16 + 96) = 448 and Config1, written next, at 4 * 48 = 192.
        link->write_memory(0, 0, range32(4 * (16 + 32 * 3), 4),
                           reinterpret_cast<const std::uint8_t*>(&c.config3), 10);
        link->write_memory(0, 0, range32(4 * (16 + 32 * 1), 4),
                           reinterpret_cast<const std::uint8_t*>(&c.config1), 10);
        link->write_memory(0, 0, range32(address, 4),
                           reinterpret_cast<const std::uint8_t*>(&before), 25);
        link->write_memory(0, 0, range32(address, c.size),
                           reinterpret_cast<const std::uint8_t*>(&c.written), 25);
        std::uint32_t word = 0;
        link->read_memory(0, 0, range32(address, 4), reinterpret_cast<std::uint8_t*>(&word), 25);
        // A 2-byte write replaces only the low half of the word: 0x000D over 0x11112222 gives
        // 0x1111000D. A taken op-code leaves 0x11112222.
        const std::uint32_t mask = c.size == 4 ? 0xFFFFFFFFu : 0xFFFFu;
        EXPECT_EQ(word, c.taken ? before : (before & ~mask) | (c.written & mask));
        address += 0x10;
    }
}

TEST_F(MdiCommsTest, InParkModeAStoppedThreadIsParkedWithItsProgramCounter) {
    settings_ = comms_test::settings_with({{"sim", "mdi_tulk:Default/"},
                                           {"imperas-home", home_.path()},
                                           {"use-mdi-to-simulate-sdbbp", "true"},
                                           {"use-mdi-park-to-simulate-multi-threading", "true"}});
    auto link = simulator::make_mdi_comms(*settings_, logger_, logger_);
    link->ioctl(0, 0, 4, 0, nullptr);
    std::uint32_t set[4] = {1, 0, 0xBFC00040u, 0};
    link->ioctl(0, 0, 16, 4, set);
    link->ioctl(0, 0, 7, 0, nullptr);
    std::uint32_t state[3] = {};
    link->ioctl(0, 0, 8, 3, state);
    EXPECT_EQ(state[1], 6u) << "the stop is reported once";
    // The second query, with no command between, finds the thread parked: state 1 and no
    // breakpoint, while the program counter still reads as the stop address.
    link->ioctl(0, 0, 8, 3, state);
    EXPECT_EQ(state[1], 1u);
    EXPECT_EQ(state[2], 0u);
    std::uint32_t pc = 0;
    link->read_memory(0, 0, range32(0, 4), reinterpret_cast<std::uint8_t*>(&pc), 2);
    EXPECT_EQ(pc, 0xBFC00040u);
    // A step unparks the thread first.
    std::uint32_t step[1] = {1};
    // One word is enough here, where other tests also pass a second one of 0. The breakpoint at
    // 0xBFC00040 is still set and does not hold the step back: 0x40 + 4 = 0x44.
    link->ioctl(0, 0, 6, 1, step);
    link->read_memory(0, 0, range32(0, 4), reinterpret_cast<std::uint8_t*>(&pc), 2);
    EXPECT_EQ(pc, 0xBFC00044u);
}

TEST_F(MdiCommsTest, ALinkWithoutTargetsRefusesTargetCommandsInsteadOfIndexingNothing) {
    // The filter matches no core, so the link is built without targets. thread_count answers 0 for
    // a missing target, while the command and the memory read raise.
    auto link = local("", "nothing_matches");
    EXPECT_EQ(link->target_count(), 0);
    EXPECT_EQ(link->thread_count(0), 0);
    EXPECT_THROW(link->ioctl(0, 0, 5, 0, nullptr), exceptions::simulator_bad_target_index);
    std::uint8_t byte = 0;
    EXPECT_THROW(link->read_memory(0, 0, range32(0, 1), &byte, 24),
                 exceptions::simulator_bad_target_index);
}

TEST_F(MdiCommsTest, TheCloseCommandStopsTheSimulatorAndEndsServing) {
    auto link = local();
    // The command ends in an exception even when it works; code 5 goes with the requested close.
    const auto failure = failure_of([&] { link->ioctl(0, 0, 18, 0, nullptr); });
    EXPECT_EQ(failure.code, 5u);
    EXPECT_EQ(failure.message, "The XQ-sim has been requested to close");
    // The link is still alive here, so this line does not come from its destruction.
    EXPECT_TRUE(logged("Simulator has closed"));
}

TEST_F(MdiCommsTest, ARemoteLinkReachesASimulatorThatRunsAlready) {
    recording_logger simulator_log;
    // Started without a link and with its own log. The process is declared before the link, so the
    // simulator outlives the link that uses it.
    auto process = simulator::start_tulk({home_.bin() + "/mips-tulk"}, home_.bin(), home_.path(),
                                         "Linux32", "", simulator_log, simulator_log);
    // start_tulk leaves the port in this process's environment. The copy is taken before the
    // variable is unset, since getenv's pointer may not be used after that.
    const std::string port = std::getenv("IMPERAS_MDI_PORT");
    settings_ = comms_test::settings_with(
        {{"sim", "mdi_remote_tulk:localhost:" + port}, {"imperas-home", home_.path()}});
    ::unsetenv("IMPERAS_MDI_PORT");
    auto link = simulator::make_mdi_comms(*settings_, logger_, logger_);
    EXPECT_EQ(link->target_count(), 1);
    EXPECT_TRUE(logged("Connecting to simulator on localhost:" + port));
    // The variable was removed before the link was made, so this value was put back by the link
    // from its sim setting.
    EXPECT_EQ(std::string(std::getenv("IMPERAS_MDI_PORT")), port);
}

TEST_F(MdiCommsTest, TheSimulatorGetsItsHomeAndTheEnvAssignmentsButTheServerDoesNot) {
    recording_logger log, output;
    // Spaces separate the assignments and commas stay inside a value: the env text holds three
    // variables, the first naming the ones the simulator is to print.
    auto process = simulator::start_tulk(
        {home_.bin() + "/mips-tulk"}, home_.bin(), home_.path(), "Linux32",
        "FAKE_TULK_SHOW=A,B,IMPERAS_RUNTIME,IMPERAS_HOME A=1 B=2", log, output);
    // Gives up the test's hold on the process, which stops the simulator; its output is examined
    // after that.
    process.reset();
    std::vector<std::string> shown;
    for (const auto& line : output.snapshot()) {
        if (line.text.rfind("show ", 0) == 0) {
            shown.push_back(line.text);
        }
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"show A=1", "show B=2", "show IMPERAS_RUNTIME=OVPsimMIPS",
                                        "show IMPERAS_HOME=" + home_.path()}));
    EXPECT_EQ(std::getenv("A"), nullptr);
    // Lines before readiness go to both logs, later ones to the simulator's own.
    EXPECT_FALSE(log.lines.empty());
    EXPECT_EQ(output.lines.back().text, "Simulator has closed");
    EXPECT_NE(log.lines.back().text, "Simulator has closed");
}

// The simulator is killed when it never gets ready; its text is logged all the same.
TEST_F(MdiCommsTest, ALongLineIsCutInto512ByteLines) {
    recording_logger log;
    // Both logs are this one recorder, yet each piece is expected once: 512 + 512 + 76 = 1100
    // characters.
    EXPECT_THROW(simulator::start_tulk({home_.bin() + "/mips-tulk"}, home_.bin(), home_.path(),
                                       "Linux32", "FAKE_TULK_MODE=long", log, log),
                 exceptions::handshake_failed);
    std::vector<std::size_t> lengths;
    for (const auto& line : log.snapshot()) {
        if (!line.text.empty() && line.text[0] == 'x') {
            lengths.push_back(line.text.size());
        }
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{512, 512, 76}));
}

TEST_F(MdiCommsTest, TheDebugVectorTrapMakesTheSimulatorEnterDebugMode) {
    settings_ =
        comms_test::settings_with({{"sim", "mdi_tulk:Default/"}, {"imperas-home", home_.path()}});
    auto link = simulator::make_mdi_comms(*settings_, logger_, logger_);
    // Filled with ones so that the zero expected in the second word can only come from the read.
    std::uint32_t trap[2] = {1, 1};
    link->read_memory(0, 0, range32(0xBFC00480u, 8), reinterpret_cast<std::uint8_t*>(trap), 25);
    // 0x4200001F is DERET, the MIPS return from debug mode, and the zero after it a NOP;
    // 0xBFC00480 is the debug exception vector.
    EXPECT_EQ(trap[0], 0x4200001Fu);
    EXPECT_EQ(trap[1], 0u);
    // From the reset address the run reaches the trap 0x480 bytes on, although this test sets no
    // breakpoint itself.
    link->ioctl(0, 0, 4, 0, nullptr);
    link->ioctl(0, 0, 7, 0, nullptr);
    std::uint32_t state[3] = {};
    link->ioctl(0, 0, 8, 3, state);
    EXPECT_EQ(state[1], 6u);
    EXPECT_EQ(state[2], 1u);
    std::uint32_t pc = 0;
    link->read_memory(0, 0, range32(0, 4), reinterpret_cast<std::uint8_t*>(&pc), 2);
    EXPECT_EQ(pc, 0xBFC00480u);
    // The debug-mode step steps over the trap and keeps the breakpoint there.
    link->ioctl(0, 0, 19, 0, nullptr);
    link->read_memory(0, 0, range32(0, 4), reinterpret_cast<std::uint8_t*>(&pc), 2);
    EXPECT_EQ(pc, 0xBFC00484u);
    // Only another run from the reset address can show that stepping off the trap did not remove
    // it.
    link->ioctl(0, 0, 4, 0, nullptr);
    link->ioctl(0, 0, 7, 0, nullptr);
    link->ioctl(0, 0, 8, 3, state);
    EXPECT_EQ(state[1], 6u);
}

// Every way of failing to attach is a failed link that tells why, never a failed session.
TEST_F(MdiCommsTest, FailuresToAttachBecomeFailedLinksWithTheirReason) {
    // This home's library lacks an entry point. The name expected for it below is the last in
    // mdi_entry_points, so the lookups before it succeeded.
    simulator_home incomplete(XQ_FAKE_MDI_INCOMPLETE);
    struct failure_case {
        const char* name;
        const char* version;
        std::string home;
        const char* sim;
        const char* env;
        const char* expected;
    };
    // The version range reads oldest:newest, with the major number above the low 16 bits: 0x20021
    // is 2.33, 0x20030 is 2.48 and 0x2001f is 2.31. The wanted 0x20020 lies just outside both
    // ranges.
    const failure_case cases[] = {
        {"oldest above 2.32", "0x20021:0x20030", home_.path(), "mdi_tulk:Default/", "",
         "MDI Version invalid. wanted 2.32 but available are Oldest: 2.33, Newest: 2.48"},
        {"newest below 2.32", "0x20000:0x2001f", home_.path(), "mdi_tulk:Default/", "",
         "MDI Version invalid. wanted 2.32 but available are Oldest: 2.0, Newest: 2.31"},
        {"missing entry point", "", incomplete.path(), "mdi_tulk:Default/", "",
         "MDIGetStopWatchMode"},
        {"simulator exits", "", home_.path(), "mdi_tulk:Default/", "FAKE_TULK_MODE=exit:3",
         "Tulk closed with error code=3 before signalling readiness\n    cmdline = \""},
        {"no simulator directory", "", home_.path() + "/none", "mdi_tulk:Default/", "",
         "Simulator process could not be found"},
        {"no platform for a command", "", home_.path(), "mdi_tulk:tulk -x", "",
         "Simulator process could not be found"},
    };
    auto factory = simulator::mdi_comms_factory(simulator::mdi_link_creator());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scoped_environment version("FAKE_MDI_VERSION", c.version);
        settings_ =
            comms_test::settings_with({{"sim", c.sim}, {"imperas-home", c.home}, {"env", c.env}});
        recording_logger log;
        // The factory does not raise: a failed attachment still gives a link, without targets, and
        // the reason comes out when a target is asked for.
        auto link = factory.create(*settings_, log, 0);
        EXPECT_EQ(link->target_count(), 0);
        const auto failure = failure_of([&] { link->target(0); });
        EXPECT_EQ(failure.category, 3u);
        EXPECT_NE(failure.message.find(c.expected), std::string::npos) << failure.message;
        // Calling back() on an empty vector is undefined, hence the ASSERT. The last line has to
        // name the sim setting at its start, as in "Failed to attach to mdi_tulk:Default/ : ".
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(
            log.lines.back().text.rfind(std::string("Failed to attach to ") + c.sim + " : ", 0), 0u)
            << log.lines.back().text;
    }
}

TEST_F(MdiCommsTest, ASimulatorThatNeverTellsItIsReadyIsKilled) {
    settings_ = comms_test::settings_with({{"sim", "mdi_tulk:Default/"},
                                           {"imperas-home", home_.path()},
                                           {"env", "FAKE_TULK_MODE=silent"}});
    // make_mdi_comms is called directly, so the failure is raised here instead of becoming a
    // failed link as it does through the factory.
    const auto failure =
        failure_of([&] { simulator::make_mdi_comms(*settings_, logger_, logger_); });
    EXPECT_EQ(failure.code, 2u);
    EXPECT_EQ(failure.message.rfind("Timed out waiting Tulk to signal readiness, the Tulk process "
                                    "has been terminated",
                                    0),
              0u);
}

TEST_F(MdiCommsTest, AHardResetOfTheReconnectableKindStartsAFreshSimulator) {
    simulator::all_comms_factory registry;
    settings_ =
        comms_test::settings_with({{"sim", "mdi_tulk:Default/"}, {"imperas-home", home_.path()}});
    // The pointer owns the link and the reference below looks into it; the cast raises
    // std::bad_cast if the registry makes another kind of object.
    auto created = registry.create(*settings_, logger_, 0);
    auto& link = dynamic_cast<simulator::simulator_comms&>(*created);
    ASSERT_EQ(link.target_count(), 1);
    const std::uint32_t word = 0xCAFEF00D;
    link.write_memory(0, 0, range32(0x40, 4), reinterpret_cast<const std::uint8_t*>(&word), 24);
    std::uint32_t read = 0;
    link.read_memory(0, 0, range32(0x40, 4), reinterpret_cast<std::uint8_t*>(&read), 24);
    EXPECT_EQ(read, word);
    // The same reference stays usable afterwards: the simulator behind it is replaced, not the
    // object. The variable read still holds 0xCAFEF00D, so the zero below is a fresh answer.
    link.hard_reset();
    link.read_memory(0, 0, range32(0x40, 4), reinterpret_cast<std::uint8_t*>(&read), 24);
    EXPECT_EQ(read, 0u) << "the new simulator starts with empty memory";
}

} // namespace
