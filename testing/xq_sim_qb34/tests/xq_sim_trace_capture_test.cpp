// The board's trace captured by the QB34 probe, end to end: the host's trace commands reach
// XQ-sim, whose MIPS32 core model drives the probe's trace unit through the probe's own TAP; the
// scan engine stand-in's capture memory is filled by the board's trace port. XQ-sim, the board
// and the engine run in the rig (xq_sim_qb34), which the test feeds and drains through its
// control lines; what the probe sent to the host is compared with what the port emitted.

#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"
#include "testing/mips_board/trace_control_block.h"

#include "foundation/tests/support/scratch_directory.h"
#include "foundation/text/strings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef XQ_SIM_QB34_RIG
const char* const rig_file = XQ_SIM_QB34_RIG;
#else
const char* const rig_file = nullptr;
#endif

using bytes = std::vector<std::uint8_t>;

const Nail::TargetSelector core0(0, 0);

// One unit of the probe's DDR buffer, the size every capture here asks for.
constexpr std::uint64_t one_unit = 0x400000;
// The port's trace: source type 2 (sampled by the port) at 50 MHz, so the probe watches the
// trace clock's lock.
constexpr std::uint32_t port_option = 2 | (50u << 8);
constexpr std::uint32_t status_overflow = 0xFFFFFFFFu;

namespace command {
constexpr std::uint32_t stop = 0;
constexpr std::uint32_t single = 1;
constexpr std::uint32_t circular = 2;
constexpr std::uint32_t streaming = 3;
constexpr std::uint32_t read = 4;
} // namespace command

bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bytes slice(const bytes& all, std::uint64_t from, std::uint64_t count) {
    if (from + count > all.size()) {
        ADD_FAILURE() << "slice [" << from << ", +" << count << ") of " << all.size();
        return {};
    }
    return bytes(all.begin() + static_cast<long>(from),
                 all.begin() + static_cast<long>(from + count));
}

// The number after "key=" in a reply such as "state mode=2 port=1 ...".
std::uint64_t field(const std::string& reply, const std::string& key) {
    const std::size_t at = reply.find(" " + key + "=");
    if (at == std::string::npos) {
        ADD_FAILURE() << key << " not in " << reply;
        return 0;
    }
    return std::stoull(reply.substr(at + key.size() + 2));
}

// A trace control block's registers as the board holds them.
struct tcb_values {
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t c;
    std::uint32_t d;
    std::uint32_t e;
    std::uint32_t config;
};

// The lines of a configuration text section that show a block's registers.
std::string control_lines(const tcb_values& v) {
    return zel::format_text("TCBCONTROLA=0x%08x\nTCBCONTROLB=0x%08x\nTCBCONTROLC=0x%08x\n"
                            "TCBCONTROLD=0x%08x\nTCBCONTROLE=0x%08x\nTCBCONFIG=0x%08x\n",
                            v.a, v.b, v.c, v.d, v.e, v.config);
}

// The board core's profile.
const xq_testing::cpu_profile& board_profile() {
    return xq_testing::find_cpu_profile("24Kf", xq_testing::cpu_byte_order::big);
}

// The board core's section: its block's registers, then the configuration words of its profile
// (with a trace control block, so Config3.TL set; it has no Config7 and no guest IDs).
std::string core_section(const tcb_values& block) {
    const xq_testing::cpu_profile& profile = board_profile();
    return "[section 1]\nVERSION=4.0\nCore=0\n" + control_lines(block) +
           zel::format_text("CONFIG=0x%08x\nCONFIG1=0x%08x\nCONFIG3=0x%08x\nCONFIG4=0x%08x\n"
                            "CONFIG5=0x%08x\nCONFIG7=0x00000000\nPRID=0x%08x\nIFCTL=0x00000000\n"
                            "IFCTL2=0x00000000\nTCBSYS=0x00000000\nguestIDBitWidth=0x00000000\n"
                            "[section 2]\n",
                            profile.config[0], profile.config[1], profile.config[3] | 1u,
                            profile.config[4], profile.config[5], profile.prid);
}

class xq_sim_trace_capture : public ::testing::Test {
protected:
    void SetUp() override {
        if (rig_file == nullptr || programs_dir() == nullptr) {
            GTEST_FAIL() << "the rig or the board programs were not built";
        }
        ASSERT_EQ(::mkfifo(control_path().c_str(), 0600), 0);
        ASSERT_EQ(::mkdir(home().c_str(), 0700), 0);
        std::ofstream(attribute_path()).flush();
        const std::string core = "mips32,halted,tcb,elf=" + xq_sim_board::program("demo", true);
        std::vector<std::string> arguments{"--tap", core,        "--frame",
                                           "256",   "--control", control_path()};
        const std::vector<std::string> more = chain_arguments();
        arguments.insert(arguments.end(), more.begin(), more.end());
        session_ = std::make_unique<xq_sim_board::session>(
            rig_file, arguments, "qb34:", "Quillbox 34 rig",
            std::vector<std::string>{"XQ_SIM_TRACE_HOME=" + home(),
                                     "XQ_SIM_TRACE_ATTRIBUTE=" + attribute_path()});
        control_.open(control_path());
        ASSERT_TRUE(control_.good());
    }

    // Rig options that put more on the chain after the core.
    virtual std::vector<std::string> chain_arguments() const { return {}; }

    static const char* programs_dir() { return xq_sim_board::programs_folder(); }
    std::string control_path() const { return scratch_.path() + "control"; }
    std::string attribute_path() const { return scratch_.path() + "qb34_trace_file"; }
    std::string home() const { return scratch_.path() + "trace/"; }

    // One control line to the rig; its reply.
    std::string rig(const std::string& line) {
        control_ << line << '\n' << std::flush;
        return session_->server().wait_for("rig: ");
    }
    std::uint64_t feed(std::uint64_t count) {
        const std::string reply = rig("feed " + std::to_string(count));
        return std::stoull(reply.substr(reply.find(' ') + 1));
    }
    std::uint64_t drain(std::uint64_t count) {
        const std::string reply = rig("drain " + std::to_string(count));
        return std::stoull(reply.substr(reply.find(' ') + 1));
    }
    // Everything the board's port emitted so far.
    bytes emitted() {
        const std::string path = scratch_.path() + "emitted";
        rig("emitted " + path);
        return file_bytes(path);
    }
    // What the probe sent to the host, as its driver wrote it to the file the host named.
    bytes saved(const std::string& name) {
        const std::string reply = rig("save");
        EXPECT_NE(reply.find(home() + name), std::string::npos) << reply;
        return file_bytes(home() + name);
    }

    // XQ-sim logs from its own thread: a line may come before the rig's reply to the control
    // line that caused it (and be passed over by that wait) or only after.
    void expect_logged(const std::string& text) {
        test_support::peer_program& server = session_->server();
        if (server.seen().find(text) == std::string::npos) {
            server.wait_for(text);
        }
    }

    Nail::IDevice& device() { return session_->device(); }
    void configure(std::uint32_t cmd, std::uint32_t type, std::uint32_t size,
                   std::uint64_t offset = 0, const std::string& file = std::string()) {
        device().ConfigureTrace(core0, cmd, type, size, 0, offset, file);
    }
    Nail::TraceState poll() { return device().PollTrace(core0); }
    // Polls the capture until its state is no longer `from` (the probe's monitoring step acts
    // in XQ-sim's idle time); the deadline only guards against a hang.
    Nail::TraceState poll_until_not(std::uint32_t from) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Nail::TraceState state = poll();
        while (state.status == from && std::chrono::steady_clock::now() < deadline) {
            state = poll();
        }
        EXPECT_NE(state.status, from) << "the capture stayed in state " << from;
        return state;
    }
    // The board's values of a trace control block ("core" or "manager").
    tcb_values board_tcb(const std::string& which) {
        const std::string reply = rig("tcb " + which);
        const auto word = [&reply](const char* key) {
            return static_cast<std::uint32_t>(field(reply, key));
        };
        return tcb_values{word("a"), word("b"), word("c"), word("d"), word("e"), word("config")};
    }
    std::uint32_t core_state() { return xq_sim_board::session::state_of(session_->state()); }
    void wait_core_running() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (core_state() != xq_sim_board::state_running &&
               std::chrono::steady_clock::now() < deadline) {
        }
        EXPECT_EQ(core_state(), xq_sim_board::state_running) << "the core was not resumed";
    }

    test_support::scratch_directory scratch_;
    std::unique_ptr<xq_sim_board::session> session_;
    std::ofstream control_;
};

TEST_F(xq_sim_trace_capture, buffer_captures_read_back_what_the_board_emitted) {
    struct capture_case {
        const char* name;
        std::uint32_t command;
        std::uint64_t fed;
        // The captured size the host sees, and where in what was fed the captured data starts.
        std::uint64_t captured;
        std::uint64_t first_byte;
        // A part read: offset into the captured data and length.
        std::uint64_t part_offset;
        std::uint32_t part_length;
    };
    const capture_case cases[] = {
        {"single", command::single, 0x3000, 0x3000, 0, 0x1000, 0x800},
        {"single that filled up", command::single, one_unit + 0x2000, one_unit, 0, 0x100, 0x40},
        {"circular", command::circular, 0x3000, 0x3000, 0, 0x2ff0, 0x10},
        // The oldest data starts right after the last byte written, and a part read runs
        // across the top of the memory.
        {"circular wrapped", command::circular, one_unit + 0x10100, one_unit, 0x10100,
         one_unit - 0x10900, 0x1000},
    };
    for (const capture_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = field(rig("state"), "emitted");
        configure(c.command, port_option, 1);
        EXPECT_EQ(field(rig("state"), "mode"), c.command);
        EXPECT_EQ(field(rig("state"), "size"), one_unit);
        ASSERT_EQ(feed(c.fed), c.fed);
        const Nail::TraceState running = poll();
        if (c.captured == c.fed) {
            EXPECT_EQ(running.status, c.command);
            EXPECT_EQ(running.data_count, c.captured);
        }
        configure(command::stop, 0, 0);
        EXPECT_EQ(poll().status, 0u);
        EXPECT_EQ(poll().data_count, c.captured);
        // The stopped port takes nothing more from the board.
        EXPECT_EQ(feed(0x100), 0u);

        const bytes all = emitted();
        ASSERT_EQ(all.size(), before + c.fed);
        const std::string whole_name = std::string("read/") + std::to_string(c.command) + "_" +
                                       std::to_string(before) + ".raw";
        configure(command::read, 0, 0, 0, whole_name);
        EXPECT_TRUE(saved(whole_name) == slice(all, before + c.first_byte, c.captured));

        const std::string part_name = "read/part_" + std::to_string(before) + ".raw";
        configure(command::read, 0, c.part_length, c.part_offset, part_name);
        EXPECT_TRUE(saved(part_name) ==
                    slice(all, before + c.first_byte + c.part_offset, c.part_length));

        // Past the captured data the host is refused, with the reason.
        try {
            configure(command::read, 0, 1, c.captured + 1, part_name);
            ADD_FAILURE() << "a read past the captured data was taken";
        } catch (const Nail::Error::any& e) {
            EXPECT_NE(e.detail.find("offset should be less than the captured trace data"),
                      std::string::npos)
                << e.detail;
        }
    }
}

TEST_F(xq_sim_trace_capture, a_full_stream_holds_the_core_until_the_probe_drained_it) {
    // Values of the trace control block's registers, which the configuration text of the
    // stream must show (TCBCONTROLA, C, D, E).
    const std::vector<std::uint32_t> control_indices = {703, 706, 708, 709};
    const std::vector<std::uint32_t> control_values = {0x12340001, 0x00005678, 0x9abc0000,
                                                       0x00000010};
    std::vector<integer_variant> written;
    for (std::uint32_t value : control_values) {
        written.emplace_back(value);
    }
    device().WriteRegistersByIndex(core0, control_indices, written, xq_sim_board::abi_o32);

    configure(command::streaming, port_option, 0, 0, "stream/run.raw");
    EXPECT_EQ(poll().status, command::streaming);
    EXPECT_EQ(field(rig("state"), "mode"), command::streaming);

    // The core alone on the chain: its section is all the file holds.
    EXPECT_EQ(file_text(home() + "stream/run.tcf"),
              core_section({control_values[0], 0, control_values[1], control_values[2],
                            control_values[3], xq_testing::default_tcb_config}));

    // Half full, with a little drained: the host sees what went through.
    ASSERT_EQ(feed(one_unit / 2), one_unit / 2);
    ASSERT_EQ(drain(0x1000), 0x1000u);
    EXPECT_EQ(poll().data_count, 0x1000u);
    EXPECT_EQ(core_state(), xq_sim_board::state_running);

    // Past the high mark: the probe pauses the port and XQ-sim halts the running core.
    const std::uint64_t high = one_unit / 16 * 14 + 0x100;
    ASSERT_EQ(feed(high - (one_unit / 2 - 0x1000)), high - (one_unit / 2 - 0x1000));
    EXPECT_GE(field(rig("state"), "fill"), 14u);
    session_->wait_stopped();
    EXPECT_EQ(field(rig("state"), "port"), 0u);
    EXPECT_EQ(feed(0x100), 0u);
    EXPECT_EQ(poll().status, command::streaming);

    // Drained below the low mark: the port goes on and the held core runs again.
    ASSERT_EQ(drain(high - one_unit / 16), high - one_unit / 16);
    expect_logged("It's safe to continue");
    wait_core_running();
    EXPECT_EQ(field(rig("state"), "port"), 1u);
    EXPECT_EQ(feed(0x100), 0x100u);

    drain(one_unit);
    configure(command::stop, 0, 0);
    EXPECT_EQ(poll().status, 0u);
    EXPECT_EQ(field(rig("state"), "mode"), 0u);
    // Every byte the port emitted reached the host, in order.
    const bytes all = emitted();
    EXPECT_EQ(all.size(), high + 0x1000 + 0x100);
    EXPECT_TRUE(saved("stream/run.raw") == all);
}

TEST_F(xq_sim_trace_capture, overflow_and_a_lost_trace_clock_end_the_capture) {
    struct fault_case {
        const char* name;
        std::uint32_t command;
        // Control lines that break the capture after 0x1000 bytes were fed.
        std::vector<std::string> fault;
        std::uint32_t status;
        // What the host polls once the capture ended in state 0.
        std::uint64_t reported;
        const char* logged;
    };
    const fault_case cases[] = {
        {"stream overflow",
         command::streaming,
         {"feed " + std::to_string(one_unit)},
         status_overflow,
         0,
         "PDtrace Overflow (dma_status: 00040000)"},
        {"dma error",
         command::circular,
         {"dma 0x80000000"},
         status_overflow,
         0,
         "PDtrace Overflow (dma_status: 80000000)"},
        {"trace clock lost",
         command::circular,
         {"pll 0"},
         0,
         0x1000,
         "Trace clock is not stable, PLL failed to remain locked"},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.command, port_option, 1, 0,
                  c.command == command::streaming ? "fault/stream.raw" : "");
        ASSERT_EQ(feed(0x1000), 0x1000u);
        for (const std::string& line : c.fault) {
            rig(line);
        }
        const Nail::TraceState ended = poll_until_not(c.command);
        EXPECT_EQ(ended.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(ended.data_count, c.reported);
        }
        expect_logged(c.logged);
        // The probe's capture was stopped: the port takes nothing more.
        EXPECT_EQ(field(rig("state"), "mode"), 0u);
        EXPECT_EQ(feed(0x100), 0u);
        rig("pll 1");
        // The core was never held, and a new capture starts cleanly.
        EXPECT_EQ(core_state(), xq_sim_board::state_running);
        configure(command::circular, port_option, 1);
        EXPECT_EQ(poll().status, command::circular);
        configure(command::stop, 0, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// A coherence manager after the core

const Nail::TargetSelector manager(1, 0);
// The manager's block: 1 KiB of trace memory (the core's is the board's default).
constexpr std::uint32_t manager_config = 0x00040023u;

// The manager's TAP follows the core's on the chain: detection makes it the next SoC, a
// coherence manager's, and the configuration file of a capture of the core carries the
// manager's section after the core's.
class xq_sim_trace_capture_with_manager : public xq_sim_trace_capture {
protected:
    std::vector<std::string> chain_arguments() const override {
        return {"--cm", "cm,tcbconfig=" + std::to_string(manager_config)};
    }
};

TEST_F(xq_sim_trace_capture_with_manager,
       the_configuration_file_holds_both_blocks_as_the_board_does) {
    // TCBCONTROLA, B, C, D, E.
    const std::vector<std::uint32_t> control_indices = {703, 704, 706, 708, 709};
    const auto write_controls = [this, &control_indices](const Nail::TargetSelector& target,
                                                         const std::vector<std::uint32_t>& values) {
        std::vector<integer_variant> written(values.begin(), values.end());
        device().WriteRegistersByIndex(target, control_indices, written, xq_sim_board::abi_o32);
    };
    // The core's trace stays off (B = 0, E without the counters).
    write_controls(core0, {0x0badcafe, 0, 0x00001234, 0x56780000, 0x00000020});
    // Control B takes a write with its write-enable bit set, which the board never shows.
    write_controls(manager, {0x12345678, 0x80000301, 0x0000cafe, 0x00ff0000, 0x00000003});

    struct file_case {
        const char* name;
        std::uint32_t command;
        const char* file;
        // Written to the manager's control A first: the file shows the block as it is now.
        std::uint32_t manager_a;
    };
    const file_case cases[] = {
        {"read", command::read, "cm/read.raw", 0x00a0a0a0},
        {"streaming", command::streaming, "cm/stream.raw", 0x00b0b0b0},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        device().WriteRegistersByIndex(manager, {703}, {integer_variant(c.manager_a)},
                                       xq_sim_board::abi_o32);
        if (c.command == command::read) {
            configure(command::single, port_option, 1);
            ASSERT_EQ(feed(0x1000), 0x1000u);
            configure(command::stop, 0, 0);
            configure(command::read, 0, 0, 0, c.file);
            EXPECT_EQ(saved(c.file).size(), 0x1000u);
        } else {
            configure(command::streaming, port_option, 0, 0, c.file);
            EXPECT_EQ(poll().status, command::streaming);
        }

        const tcb_values core_block = board_tcb("core");
        const tcb_values manager_block = board_tcb("manager");
        EXPECT_EQ(manager_block.a, c.manager_a);
        EXPECT_EQ(manager_block.b, 0x00000301u);
        EXPECT_EQ(manager_block.config, manager_config);
        EXPECT_EQ(core_block.a, 0x0badcafeu);

        std::string tcf = c.file;
        tcf.replace(tcf.size() - 4, 4, ".tcf");
        EXPECT_EQ(file_text(home() + tcf),
                  core_section(core_block) + "[section 1]\nVERSION=1.0\nCore=cm\n" +
                      control_lines(manager_block) + "[section 2]\n[section 3]\n");

        if (c.command == command::streaming) {
            configure(command::stop, 0, 0);
            EXPECT_EQ(poll().status, 0u);
        }
    }
}

} // namespace
