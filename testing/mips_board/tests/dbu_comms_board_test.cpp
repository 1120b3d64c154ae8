// The probe's DBU comms driving the simulated DBU cluster through its TAP: run control (halt
// through the GIC, the monitor loaded and prepared, resume walked to the monitor's DERET),
// VPs started only to be halted, reset acknowledgement, halt after reset, the throttles and the
// status actions, in both byte orders, in process, over the socket TAP and out of process.

#include "cores/access/dbu/target_comms_dbu.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/monitor/dbu_monitor_image.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_record.h"
#include "probe_server/probe/tests/support/failure.h"
#include "probe_server/tests/support/diagnostic_log.h"
#include "targets/abi.h"
#include "targets/mips_register_naming.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>

namespace xq_testing {
namespace {

using dbu_board::front_end;
using dbu_board::polling_clock;
using dbu_board::tap_board;

constexpr std::uint64_t program_pc = 0xFFFFFFFF80004560ull;
constexpr std::uint32_t global_throttle = 1u << 0;

// Everything the info, error and verbose logs hold.
std::string access_log() {
    return log_test::diagnostic_log("XQ Info Log") + log_test::diagnostic_log("XQ Error Log") +
           log_test::diagnostic_log("XQ Verbose Log");
}

std::uint64_t program_value(unsigned r) {
    return 0x3C3C000000000000ull | (std::uint64_t{r} << 40) | (0x01010101u * r);
}

struct comms_case {
    front_end front;
    cpu_byte_order order;
};

std::string name_of(const ::testing::TestParamInfo<comms_case>& info) {
    return std::string(info.param.front == front_end::in_process ? "in_process" : "socket") +
           (info.param.order == cpu_byte_order::big ? "_big" : "_little");
}

// The cluster on the chain and the comms of one of its cores on the probe's DBU register
// layer.
struct comms_board {
    // step_budget: the VPs' steps per capture (0: the board's default).
    explicit comms_board(const comms_case& c, unsigned cores = 1, unsigned vps = 2,
                         unsigned core = 0, std::uint32_t cpc_revision = 0x300,
                         std::size_t step_budget = 0)
        : board(c.front, config(c.order, cores, vps, cpc_revision, step_budget)) {
        settings = default_settings().core;
        target_comms_dbu::setup s;
        s.regs = std::make_shared<dbu_regs_tap_impl>(board.jtag, board.position);
        s.core = static_cast<int>(core);
        s.settings = &settings;
        s.clock = &clock;
        comms = std::make_unique<target_comms_dbu>(s);
    }
    ~comms_board() { comms.reset(); }

    static dbu_cluster_config config(cpu_byte_order order, unsigned cores, unsigned vps,
                                     std::uint32_t cpc_revision, std::size_t step_budget) {
        dbu_cluster_config c;
        if (step_budget != 0) {
            c.step_budget = step_budget;
        }
        c.byte_order = order;
        c.cores = cores;
        c.vps = vps;
        c.cpc_revision = cpc_revision;
        return c;
    }
    // A VP of core 0 in a program outside debug mode.
    void place_program(unsigned vp) {
        auto cluster = board.cluster();
        mips64::cpu& cpu = cluster->vp(0, vp).cpu();
        for (unsigned r = 1; r < 32; ++r) {
            cpu.set_gpr(r, program_value(r) + vp);
        }
        cpu.set_pc(program_pc + 0x100 * vp);
    }
    bool in_debug_mode(unsigned core, unsigned vp) {
        return board.cluster()->vp(core, vp).in_debug_mode();
    }
    bool action(unsigned thread, std::uint32_t code) { return comms->simple_action(thread, code); }
    bool enable(unsigned thread, std::uint32_t code, bool on) {
        return comms->simple_action_enable(thread, code, on);
    }

    tap_board board;
    polling_clock clock;
    core_part settings;
    std::unique_ptr<target_comms_dbu> comms;
};

class DbuCommsBoard : public ::testing::TestWithParam<comms_case> {
protected:
    void SetUp() override {
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
    }
    void TearDown() override { server_log_detail::reset_for_tests(); }
};

// A running VP halted through the GIC break runs the freshly loaded monitor in debug mode; the
// monitor prepared, its resume walks it to the DERET and the VP is back in its program at
// DEPC with its registers, out of debug mode; a second round trip finds the monitor loaded.
TEST_P(DbuCommsBoard, HaltsAndResumesARunningVp) {
    comms_board b(GetParam());
    b.place_program(1);
    EXPECT_TRUE(b.action(1, comms_action::is_powered));
    EXPECT_TRUE(b.action(1, comms_action::core_is_powered));
    EXPECT_TRUE(b.action(1, comms_action::thread_is_online));
    EXPECT_TRUE(b.action(1, comms_action::is_running));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(b.action(1, comms_action::halt));
        EXPECT_TRUE(b.in_debug_mode(0, 1));
        EXPECT_FALSE(b.in_debug_mode(0, 0)) << "only the VP halted";
        EXPECT_FALSE(b.action(1, comms_action::is_running));
        EXPECT_TRUE(b.action(0, comms_action::is_running));
        EXPECT_EQ(b.comms->saved_running(1), 3u);
        EXPECT_TRUE(b.comms->monitor().is_loaded());
        EXPECT_TRUE(b.action(1, comms_action::do_on_halt));
        {
            auto cluster = b.board.cluster();
            EXPECT_EQ(cluster->vp(0, 1).depc(), program_pc + 0x100);
            EXPECT_EQ(cluster->vp(0, 1).local_throttle(), 1u);
        }

        ASSERT_TRUE(b.action(1, comms_action::resume));
        EXPECT_FALSE(b.in_debug_mode(0, 1));
        EXPECT_TRUE(b.action(1, comms_action::is_running));
        auto cluster = b.board.cluster();
        dbu_core& vp = cluster->vp(0, 1);
        EXPECT_TRUE(vp.running());
        EXPECT_EQ(vp.cpu().pc(), program_pc + 0x100);
        for (unsigned r = 1; r < 32; ++r) {
            EXPECT_EQ(vp.cpu().gpr(r), program_value(r) + 1) << "r" << r;
        }
        EXPECT_EQ(cluster->control() & global_throttle, 0u);
        EXPECT_EQ(cluster->rb_header(), 0u);
    }
    const std::string log = log_test::diagnostic_log("XQ Info Log");
    const std::size_t first = log.find("Loading Monitor......");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Loading Monitor......", first + 1), std::string::npos) << "loaded once";
}

// A VP that was not running is started with halt-after-reset set and comes up in debug mode;
// its VC control 2 is as it was, acknowledged; its resume stops it again.
TEST_P(DbuCommsBoard, HaltsAVpThatWasNotRunningAndStopsItOnResume) {
    comms_board b(GetParam());
    b.board.cluster()->vp(0, 1).stop();
    EXPECT_FALSE(b.action(1, comms_action::thread_is_online));

    ASSERT_TRUE(b.action(1, comms_action::halt));
    {
        auto cluster = b.board.cluster();
        const dbu_core& vp = cluster->vp(0, 1);
        EXPECT_TRUE(vp.running());
        EXPECT_TRUE(vp.in_debug_mode());
        EXPECT_EQ(vp.vc_control2(), 3u);
    }
    EXPECT_EQ(b.comms->saved_running(1), 1u);
    EXPECT_TRUE(b.action(1, comms_action::thread_is_online));
    EXPECT_TRUE(b.action(1, comms_action::do_on_halt));

    EXPECT_TRUE(b.action(1, comms_action::resume));
    EXPECT_FALSE(b.action(1, comms_action::thread_is_online));
    auto cluster = b.board.cluster();
    EXPECT_FALSE(cluster->vp(0, 1).running());
    EXPECT_FALSE(cluster->vp(0, 1).in_debug_mode());
    EXPECT_TRUE(cluster->vp(0, 0).running());
}

// A board reset sets the reset-occurred flags; acknowledging clears them and reports it once.
TEST_P(DbuCommsBoard, AcknowledgesABoardReset) {
    struct ack_case {
        std::uint32_t action;
        const char* source;
    };
    const ack_case cases[] = {{comms_action::ack_reset, "ack_reset_"},
                              {comms_action::ack_reset_no_timeout, "ack_reset_no_timeout_"}};
    for (const ack_case& c : cases) {
        SCOPED_TRACE(c.source);
        comms_board b(GetParam(), 2, 1, 1);
        EXPECT_FALSE(b.action(0, comms_action::did_reset_occur));
        EXPECT_TRUE(b.action(0, c.action)) << "nothing to acknowledge";
        EXPECT_EQ(access_log().find("Reset Acknowledged"), std::string::npos);

        b.board.hard_reset();
        EXPECT_TRUE(b.action(0, comms_action::did_reset_occur));
        EXPECT_TRUE(b.action(0, c.action));
        EXPECT_FALSE(b.action(0, comms_action::did_reset_occur));
        const std::string log = access_log();
        EXPECT_NE(log.find(std::string(c.source) +
                           std::string(25 - std::string(c.source).size(), ' ') +
                           " : Reset Acknowledged [thread 0]"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("cpc_rocc:1 reset_cause:0 dbu_rocc:0 cm_rocc:0 core5_rocc:0 "
                           "core4_rocc:0 core3_rocc:0 core2_rocc:0 core1_rocc:1 core0_rocc:1"),
                  std::string::npos)
            << log;
        EXPECT_EQ(b.board.cluster()->vp(1, 0).vc_control2(), 3u);
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
    }
}

// With halt after reset set, VPs come out of the next board reset in debug mode at the debug
// vector; cleared, they run from the reset vector. Set for all, every VP of every core.
TEST_P(DbuCommsBoard, HaltsAfterReset) {
    struct reset_case {
        const char* name;
        std::uint32_t action;
        bool enable;
        bool vp0_halts;
        bool others_halt;
    };
    const reset_case cases[] = {
        {"this VP", comms_action::set_halt_after_reset, true, true, false},
        {"this VP, cleared", comms_action::set_halt_after_reset, false, false, false},
        {"all", comms_action::set_halt_after_reset_all, true, true, true},
        {"all, cleared", comms_action::set_halt_after_reset_all, false, false, false},
    };
    for (const reset_case& c : cases) {
        SCOPED_TRACE(c.name);
        comms_board b(GetParam(), 2, 2);
        if (!c.enable) {
            // Set first, so that clearing it is seen.
            EXPECT_TRUE(b.enable(0, c.action, true));
        }
        EXPECT_TRUE(b.enable(0, c.action, c.enable));
        b.board.hard_reset();
        EXPECT_TRUE(b.action(0, comms_action::ack_reset));
        auto cluster = b.board.cluster();
        for (unsigned core = 0; core < 2; ++core) {
            for (unsigned vp = 0; vp < 2; ++vp) {
                SCOPED_TRACE("core " + std::to_string(core) + " VP " + std::to_string(vp));
                const dbu_core& v = cluster->vp(core, vp);
                const bool halts = core == 0 && vp == 0 ? c.vp0_halts : c.others_halt;
                EXPECT_EQ(v.in_debug_mode(), halts && v.running());
                // Entered at the reset vector (it has run on in the empty DMXSEG since).
                if (v.in_debug_mode()) {
                    EXPECT_EQ(v.depc(), mips64::cpu::reset_vector);
                }
            }
        }
        EXPECT_TRUE(cluster->vp(0, 0).running());
    }
}

// A VP halted by a reset is halted again as it stands and resumed from the reset vector.
TEST_P(DbuCommsBoard, ResumesAVpHaltedByAReset) {
    comms_board b(GetParam());
    EXPECT_TRUE(b.action(0, comms_action::load_monitor) == false);
    EXPECT_TRUE(b.enable(0, comms_action::set_halt_after_reset, true));
    b.board.hard_reset();
    ASSERT_TRUE(b.in_debug_mode(0, 0));
    ASSERT_TRUE(b.action(0, comms_action::halt));
    EXPECT_TRUE(b.action(0, comms_action::do_on_halt));
    ASSERT_TRUE(b.action(0, comms_action::resume));
    auto cluster = b.board.cluster();
    EXPECT_FALSE(cluster->vp(0, 0).in_debug_mode());
    EXPECT_EQ(cluster->vp(0, 0).cpu().pc(), mips64::cpu::reset_vector);
}

// The global throttle is the control register's bit 0; the local one freezes the halted VP's
// monitor and lets it go again, after which the VP still resumes.
TEST_P(DbuCommsBoard, SetsTheThrottles) {
    comms_board b(GetParam());
    EXPECT_FALSE(b.enable(0, comms_action::set_global_throttle, true));
    EXPECT_TRUE(b.board.cluster()->global_throttle());
    EXPECT_FALSE(b.enable(0, comms_action::set_global_throttle, false));
    EXPECT_FALSE(b.board.cluster()->global_throttle());

    b.place_program(0);
    ASSERT_TRUE(b.action(0, comms_action::halt));
    EXPECT_FALSE(b.enable(0, comms_action::local_throttle, true));
    EXPECT_EQ(b.board.cluster()->vp(0, 0).local_throttle(), 0u);
    EXPECT_TRUE(b.in_debug_mode(0, 0));
    EXPECT_FALSE(b.enable(0, comms_action::local_throttle, false));
    EXPECT_EQ(b.board.cluster()->vp(0, 0).local_throttle(), 1u);
    ASSERT_TRUE(b.action(0, comms_action::resume));
    EXPECT_FALSE(b.in_debug_mode(0, 0));
    EXPECT_EQ(b.board.cluster()->vp(0, 0).cpu().pc(), program_pc);
}

// The byte order, from the CPC when its revision is above 0x2FF, else from the GCR.
TEST_P(DbuCommsBoard, TellsTheByteOrder) {
    for (std::uint32_t revision : {0x2FFu, 0x300u}) {
        SCOPED_TRACE(revision);
        comms_board b(GetParam(), 1, 1, 0, revision);
        EXPECT_EQ(b.action(0, comms_action::is_big_endian),
                  GetParam().order == cpu_byte_order::big);
    }
}

// A core the power controller has powered down is not halted.
TEST_P(DbuCommsBoard, DoesNotHaltAPoweredDownCore) {
    comms_board b(GetParam(), 2, 1, 1);
    std::uint64_t power_down = rrb_cpc::command_power_down;
    b.board.cluster()->ring_bus().access({{rrb_destination::cpc, 1, 0}, 0}, rrb_offset::cpc_cl_cmd,
                                         true, true, power_down);
    EXPECT_FALSE(b.action(0, comms_action::core_is_powered));
    EXPECT_FALSE(b.action(0, comms_action::halt));
    EXPECT_FALSE(b.in_debug_mode(1, 0));
}

INSTANTIATE_TEST_SUITE_P(Boards, DbuCommsBoard,
                         ::testing::Values(comms_case{front_end::in_process,
                                                      cpu_byte_order::little},
                                           comms_case{front_end::in_process, cpu_byte_order::big},
                                           comms_case{front_end::socket, cpu_byte_order::little}),
                         name_of);

// The debug monitor's commands that fail (an unknown type, requests of two commands that run past
// the RAM) fail with the same texts with the DMXSEG exchanges queued and one by one, deliver the
// same words before the failure, and leave the command word and the VP's registers the same; so
// does a command posted to a monitor left busy.
TEST_P(DbuCommsBoard, MonitorFailuresAreTheSameQueuedOrNot) {
    // The monitor's idle loop runs the budget at every capture: a small one keeps the
    // one-by-one side short.
    constexpr std::size_t budget = 200;
    comms_board queued(GetParam(), 1, 2, 0, 0x300, budget);
    comms_board stepwise(GetParam(), 1, 2, 0, 0x300, budget);
    stepwise.settings.ejtag.queued_scans = false;
    comms_board* boards[2] = {&queued, &stepwise};
    for (comms_board* side : boards) {
        comms_board& b = *side;
        b.place_program(1);
        ASSERT_TRUE(b.action(1, comms_action::halt));
        ASSERT_TRUE(b.action(1, comms_action::do_on_halt));
    }
    // 4 KiB of the end of the RAM and 256 bytes beyond, as 32-bit words of virtual memory.
    const auto past_the_ram = [](std::vector<std::uint8_t>& bytes) {
        constexpr std::uint64_t ram_end = 0xFFFFFFFF80100000ull;
        memory::request r(
            0, zel::make_range(ram_end - 0x1000, ram_end + 0x100, TargetAddress::kind_64),
            bytes.data(), static_cast<std::uint8_t>(0));
        r.width = 4;
        r.type = dbu_monitor_type::virtual_memory;
        return r;
    };
    struct failing_case {
        const char* what;
        std::function<void(dbu_monitor&, std::vector<std::uint8_t>&, comms_board&)> work;
        bool fails;
        // How the failure's text begins, where the case names it.
        const char* failure_begins = nullptr;
    };
    const failing_case cases[] = {
        {"an unknown type",
         [](dbu_monitor& m, std::vector<std::uint8_t>& bytes, comms_board&) {
             m.read_generic(0, 4, 77, 8, false, bytes.data());
         },
         true},
        {"a read of two commands that runs past the RAM",
         [&](dbu_monitor& m, std::vector<std::uint8_t>& bytes, comms_board&) {
             memory::request r = past_the_ram(bytes);
             m.read_memory(r);
         },
         true},
        {"a write of two commands that runs past the RAM",
         [&](dbu_monitor& m, std::vector<std::uint8_t>& bytes, comms_board&) {
             m.write(past_the_ram(bytes), false);
         },
         true},
        {"a command posted to a monitor left busy",
         [](dbu_monitor& m, std::vector<std::uint8_t>& bytes, comms_board& b) {
             b.board.cluster()->set_dmxseg_word(dbu_monitor_block::command_offset,
                                                dbu_monitor_block::busy);
             m.read_generic(0, 32, dbu_monitor_type::gpr, 8, false, bytes.data());
         },
         false},
        // The VPs stand still: the monitor never takes the command, and the wait for it ends
        // after its time with the time-out. The shortest time there is: every clock reading is
        // 10 us, and the queued wait reads the clock once a list of up to 256 polls, so each
        // millisecond costs it some 25,000 polls of the board (at 5 ms, 14 s of the 15 that the
        // whole test took under the sanitizers).
        {"a monitor that never answers",
         [](dbu_monitor& m, std::vector<std::uint8_t>& bytes, comms_board& b) {
             const std::uint32_t kept = b.settings.dbu.monitor_command_timeout;
             b.settings.dbu.monitor_command_timeout = 1;
             dbu_cluster::set_stalled(true);
             const auto undo = [&] {
                 dbu_cluster::set_stalled(false);
                 b.settings.dbu.monitor_command_timeout = kept;
             };
             try {
                 m.read_generic(0, 32, dbu_monitor_type::gpr, 8, false, bytes.data());
             } catch (...) {
                 undo();
                 throw;
             }
             undo();
         },
         true, "Timed out waiting for command (0x1 - Read, type 0x1 - GPR) to complete."},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string failures[2];
        std::vector<std::uint8_t> bytes[2];
        std::uint32_t command_words[2] = {};
        std::vector<std::uint8_t> gprs[2];
        for (int side = 0; side < 2; ++side) {
            comms_board& b = *boards[side];
            bytes[side].assign(0x1100, 0x5A);
            for (std::size_t i = 0; i < bytes[side].size(); i += 7) {
                bytes[side][i] = static_cast<std::uint8_t>(i);
            }
            failures[side] =
                session_test::failure_of([&] { c.work(b.comms->monitor(), bytes[side], b); }).text;
            command_words[side] = b.board.cluster()->dmxseg_word(dbu_monitor_block::command_offset);
            gprs[side].assign(32 * 8, 0);
            b.comms->monitor().read_generic(0, 32, dbu_monitor_type::gpr, 8, false,
                                            gprs[side].data());
        }
        EXPECT_EQ(failures[0], failures[1]);
        EXPECT_EQ(failures[0] != "no error", c.fails) << failures[0];
        if (c.failure_begins != nullptr) {
            EXPECT_EQ(failures[0].rfind(c.failure_begins, 0), 0u) << failures[0];
        }
        EXPECT_TRUE(bytes[0] == bytes[1]) << "the words delivered differ";
        EXPECT_EQ(command_words[0], command_words[1]);
        EXPECT_TRUE(gprs[0] == gprs[1]) << "the registers differ";
    }
}

std::uint32_t register_named(const char* name) {
    return targets::mips::register_index(targets::abi::n64, name);
}

// Random reads and writes of ring-bus registers, on a bus that now and then holds its valid bits
// back for a few captures or fails a transaction once (which the RRB reset and the retry mend),
// with each transaction's scans queued and one by one: the same values and failures, as many
// transactions on the bus, and in the end the same registers; queued, never more round trips.
TEST_P(DbuCommsBoard, RingBusTransactionsAreTheSameQueuedOrNot) {
    comms_board queued(GetParam());
    comms_board stepwise(GetParam());
    stepwise.settings.ejtag.queued_scans = false;
    comms_board* boards[2] = {&queued, &stepwise};
    struct ring_register {
        const char* name;
        std::uint32_t thread;
        // The bits a write may change (0: read only here).
        std::uint64_t writable;
    };
    const ring_register registers[] = {
        {"gic_teamid_lo", 0, ~0ull},
        {"gic_teamid_hi", 0, ~0ull},
        {"gic_sh_teamid_ext", 0, ~0ull},
        {"dbu_drseg_vccontrol2", 1, 0x3},
        {"gcr_config", 0, 0},
        {"cpc_revision_reg", 0, 0},
        {"gic_sh_debugm_status", 1, 0},
    };
    const unsigned holds[] = {0, 0, 0, 1, 2, 5};
    const std::uint32_t seed =
        static_cast<std::uint32_t>(::testing::UnitTest::GetInstance()->random_seed());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto below = [&](std::size_t n) {
        return static_cast<std::size_t>(
            std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
    };
    std::uint64_t trips[2] = {};
    for (int op = 0; op < 40; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        const ring_register& r = registers[below(std::size(registers))];
        const bool write = r.writable != 0 && below(2) == 0;
        const std::uint64_t value = ((std::uint64_t{random()} << 32) | random()) & r.writable;
        const unsigned hold = holds[below(std::size(holds))];
        const std::uint32_t fail_code =
            below(6) == 0 ? static_cast<std::uint32_t>(1 + below(3)) : 0;
        std::string failures[2];
        std::uint64_t values[2] = {};
        for (int side = 0; side < 2; ++side) {
            comms_board& b = *boards[side];
            b.board.cluster()->ring_bus().hold_valid(hold);
            if (fail_code != 0) {
                b.board.cluster()->ring_bus().fail_once(fail_code);
            }
            const std::uint64_t before = b.board.jtag->round_trips();
            failures[side] =
                session_test::failure_of([&] {
                    if (write) {
                        b.comms->write_other_core_rrb_reg(0, r.thread, register_named(r.name),
                                                          value);
                    } else {
                        values[side] =
                            b.comms->read_other_core_rrb_reg(0, r.thread, register_named(r.name));
                    }
                }).text;
            trips[side] += b.board.jtag->round_trips() - before;
        }
        EXPECT_EQ(failures[0], failures[1]);
        EXPECT_EQ(values[0], values[1]) << r.name;
    }
    for (comms_board* b : boards) {
        b->board.cluster()->ring_bus().hold_valid(0);
    }
    EXPECT_EQ(queued.board.cluster()->ring_bus().transactions(),
              stepwise.board.cluster()->ring_bus().transactions());
    for (const ring_register& r : registers) {
        EXPECT_EQ(queued.comms->read_other_core_rrb_reg(0, r.thread, register_named(r.name)),
                  stepwise.comms->read_other_core_rrb_reg(0, r.thread, register_named(r.name)))
            << r.name;
    }
    EXPECT_LE(trips[0], trips[1]);
}

// What one ring-bus transaction waits for over the socket TAP, queued and one by one, on a bus
// on time and on one that holds every valid bit back: on time a read is one list and a write
// two (its closing scan waits to see the data taken); late, the polls go one by one after the
// list, as they would without it.
TEST(DbuCommsRingBusRoundTrips, QueuedTransactionsWaitLess) {
    struct trips_case {
        bool write;
        unsigned hold;
        std::uint64_t queued;
        std::uint64_t stepwise;
    };
    const trips_case cases[] = {
        {false, 0, 1, 3},
        {true, 0, 2, 4},
        // The request taken after hold + 2 captures, the data after hold + 1 more; the list
        // holds two of the first and one of the second.
        {false, 2, 1 + 2 + 3, 4 + 3},
        {true, 2, 1 + 2 + 3 + 3, 4 + 3 + 3},
    };
    for (const trips_case& c : cases) {
        SCOPED_TRACE(std::string(c.write ? "write" : "read") + ", hold " + std::to_string(c.hold));
        std::uint64_t trips[2] = {};
        std::uint64_t values[2] = {};
        for (int side = 0; side < 2; ++side) {
            comms_board b(comms_case{front_end::socket, cpu_byte_order::little});
            b.settings.ejtag.queued_scans = side == 0;
            const std::uint32_t index = register_named("gic_teamid_hi");
            // The selectors set beforehand, so that only the transaction counts.
            b.comms->read_other_core_rrb_reg(0, 0, index);
            b.board.cluster()->ring_bus().hold_valid(c.hold);
            const std::uint64_t before = b.board.jtag->round_trips();
            if (c.write) {
                b.comms->write_other_core_rrb_reg(0, 0, index, 0x1234);
            } else {
                values[side] = b.comms->read_other_core_rrb_reg(0, 0, index);
            }
            trips[side] = b.board.jtag->round_trips() - before;
            b.board.cluster()->ring_bus().hold_valid(0);
            if (c.write) {
                values[side] = b.comms->read_other_core_rrb_reg(0, 0, index);
            }
        }
        EXPECT_EQ(trips[0], c.queued);
        EXPECT_EQ(trips[1], c.stepwise);
        EXPECT_EQ(values[0], values[1]);
    }
}

#ifdef XQ_MIPS_BOARD_PROGRAM
// Out of process: the mips_board program serves the cluster on its socket TAP; one halt and
// resume round trip, seen through the GIC's debug-mode status.
TEST(DbuCommsBoardProgram, HaltsAndResumesOverTheSocketTap) {
    for (const char* description : {"dbu,endian=little,vps=2", "dbu,endian=big"}) {
        SCOPED_TRACE(description);
        dbu_board::board_program program(XQ_MIPS_BOARD_PROGRAM,
                                         {"irlen=5,idcode=0x2000124f", description}, {5, 5});
        ASSERT_TRUE(program.started());
        polling_clock clock;
        target_comms_dbu::setup s;
        s.regs = std::make_shared<dbu_regs_tap_impl>(program.jtag, 1);
        s.clock = &clock;
        target_comms_dbu comms(s);
        EXPECT_TRUE(comms.simple_action(0, comms_action::is_running));
        ASSERT_TRUE(comms.simple_action(0, comms_action::halt));
        EXPECT_FALSE(comms.simple_action(0, comms_action::is_running));
        EXPECT_TRUE(comms.simple_action(0, comms_action::do_on_halt));
        ASSERT_TRUE(comms.simple_action(0, comms_action::resume));
        EXPECT_TRUE(comms.simple_action(0, comms_action::is_running));
        EXPECT_EQ(comms.simple_action(0, comms_action::is_big_endian),
                  std::string(description).find("big") != std::string::npos);
    }
}
#endif

} // namespace
} // namespace xq_testing
