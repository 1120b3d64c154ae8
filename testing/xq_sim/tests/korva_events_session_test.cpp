// A Korva core's life end to end: the protocol client drives the real XQ-sim program serving the
// jtag_chain_server program's Korva debug port over the socket TAP. The host resets and starts
// the core as a reset master or slave, with and without "halt after reset"; the core's program
// gates its clock, resets it or holds it in reset behind the debugger's back at a moment the test
// chooses, and the host sees the event bits and states of its inquiries; a program announces an
// asynchronous request ring of hostile size and mask, which the server services in one bounded
// pass. The chain server's counts of what happened to its core (kept in plain words the host
// reads) and its words are the oracle.

#include "testing/xq_sim/tests/korva_session_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace korva_session_support;

// Where the chain server keeps its counts, by the words of its record.
constexpr std::uint32_t record_at = local_memory + 0xF00;
enum record_word : std::uint32_t {
    hard_resets = 0,
    soft_resets = 1,
    event_resets = 2,
    gated_clocks = 3,
    availability = 5,
    availability_writes = 6,
};

// Inquiry states of the core (the low 32 bits of the state).
constexpr std::uint64_t state_running = 0;
constexpr std::uint64_t state_core_offline = 13;

// A program at 0x200 that raises an SoC event, then counts in D0.2 for ever.
constexpr std::uint32_t event_program = 0x200;
std::string event_program_words(std::uint32_t event_word) {
    return ",mem=0x200:" + std::to_string(event_word) +
           ",mem=0x204:0xA1020001,mem=0x208:0xA300FFFF";
}
constexpr std::uint32_t event_word(std::uint32_t kind, std::uint32_t reads) {
    return 0xA5000000u | kind << 16 | reads;
}

// A program's Ruv request with the code (the low 20 bits of the SWITCH word) as the variant's
// programs write it: a SWITCH word, or on a Pyrn the one-unit Vantle form of the trap, whose bits
// 0 to 7 carry code bits 1 to 3, 9, 16 and 17, 22 and 23.
std::uint32_t ruv_request(const variant_case& variant, std::uint32_t code) {
    if (variant.switch_words) {
        return 0xAF000000u | code;
    }
    EXPECT_EQ(code & ~0xC3020Eu, 0u) << "no one-unit Vantle form for the code";
    return 0x9F00u | (code >> 1 & 7u) | (code >> 9 & 1u) << 3 | (code >> 16 & 3u) << 4 |
           (code >> 22 & 3u) << 6;
}
constexpr std::uint32_t host_announce_code = 0x30002;
constexpr std::uint32_t bios_code = 0x30208;

// A chain session with the record of the chain server's counts, the core's info log and the
// inquiries of this file.
class korva_events_chain : public korva_chain_session {
public:
    korva_events_chain() = default;
    explicit korva_events_chain(const std::string& label) : korva_chain_session(label) {}

    // The variant's port with the program of the other session tests and the record, plus the
    // description items given.
    void start_with(const variant_case& variant, const std::string& items) {
        start("korva,pnp=" + std::to_string(variant.pnp_id) + "," + korva_program +
              ",record=" + std::to_string(record_at) + items);
    }

    std::uint32_t record(record_word word) { return read_words(record_at + 4 * word, 1)[0]; }

    void write_flag(const char* name, bool on) {
        device().WriteSetting(core_target, name, integer_variant(std::uint32_t{on ? 1u : 0u}),
                              Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
    }

    std::string info_log() { return device().ReadDiagnosticFile(core_target, "XQ Info Log"); }

    // Looks at the core until the inquiry satisfies done (or a bound of looks is reached); the
    // server's monitor runs between the looks. What is waited for comes from the server's own
    // clock, a second or more apart: the looks are spaced so that waiting costs neither side
    // its processor, and the bound (a minute of looks) is far beyond any wait the server makes.
    template <typename Done>
    Nail::TamselStatus inquire_until(Done done) {
        constexpr auto look_spacing = std::chrono::milliseconds(5);
        constexpr int most_looks = 12000;
        Nail::TamselStatus status;
        for (int i = 0; i < most_looks; ++i) {
            status = device().InquiryTarget(core_target, 0);
            if (done(status)) {
                break;
            }
            std::this_thread::sleep_for(look_spacing);
        }
        return status;
    }
};

// Runs body(case, session) for every case at once, each on a chain session of its own with the
// variant's port and the items items_of(case) gives. What the cases wait for is the core model's
// own time (the pause after a reset, the monitor's periodic look), which passes for all of them
// side by side. The sessions are started here one after another and go in the reverse order of
// their making (each names the client's configuration folder while it lives); a request that
// fails fails its case, as it would fail a test's body.
template <typename Case, std::size_t count, typename Items, typename Body>
void korva_events_side_by_side(const variant_case& variant, const Case (&cases)[count],
                               Items items_of, Body body) {
    std::vector<std::unique_ptr<korva_events_chain>> sessions;
    struct last_made_first_gone {
        std::vector<std::unique_ptr<korva_events_chain>>& made;
        ~last_made_first_gone() {
            while (!made.empty()) {
                made.pop_back();
            }
        }
    } ending{sessions};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sessions.push_back(std::make_unique<korva_events_chain>(c.name));
        sessions.back()->start_with(variant, items_of(c));
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    std::vector<std::thread> running;
    for (std::size_t k = 0; k < count; ++k) {
        running.emplace_back([&, k] {
            SCOPED_TRACE(cases[k].name);
            try {
                body(cases[k], *sessions[k]);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            sessions[k]->stop();
        });
    }
    for (std::thread& one : running) {
        one.join();
    }
}

class KorvaEventsSessionTest : public ::testing::TestWithParam<variant_case>,
                               protected korva_events_chain {
protected:
    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim or the chain server is not built here";
        }
    }

    void TearDown() override { stop(); }

    void start_with(const std::string& items) { korva_events_chain::start_with(GetParam(), items); }

    // Places the program's Ruv request with the code, followed by a breakpoint, in the variant's
    // form, and gives the PC to run it from: a SWITCH word in local memory, or on a Pyrn the
    // Vantle units of a Vantle code window, whose physical units lie at half the offset.
    std::uint32_t place_request(std::uint32_t code) {
        if (GetParam().switch_words) {
            write_words(logf_at, {ruv_request(GetParam(), code), breakpoint_word});
            return logf_at;
        }
        constexpr std::uint32_t vantle_code = 0x08900000u;
        constexpr std::uint32_t physical = (vantle_code >> 1 & 0x003FFFFFu) | 0x08800000u;
        constexpr std::uint32_t vantle_breakpoint = 0xA400u;
        write_words(physical, {vantle_breakpoint << 16 | ruv_request(GetParam(), code)});
        return vantle_code;
    }
};

// Start-up as the debug system says: a reset master is reset through the hard reset line, a
// reset slave (KDBG_DIAG bit 6) with the soft reset; the reset the server asked for is neither
// logged as one behind its back nor told to the host as a reset event.
TEST_P(KorvaEventsSessionTest, StartUpResetsAsMasterOrSlave) {
    struct mode_case {
        const char* name;
        const char* items;
        const char* detected;
        const char* reset_kind;
        record_word counted;
        record_word not_counted;
    };
    const mode_case modes[] = {
        {"master", "", "    Master Debug System Detected !\n", "    Target is a Reset Master \n",
         hard_resets, soft_resets},
        {"slave", ",diag=0x40", "    Slave Debug System Detected !\n",
         "    Target is a Reset Slave \n", soft_resets, hard_resets},
    };
    korva_events_side_by_side(
        GetParam(), modes, [](const mode_case& mode) { return std::string(mode.items); },
        [](const mode_case& mode, korva_events_chain& session) {
            Nail::IDevice& device = session.device();
            stop_monitoring(device);
            device.Reset(core_target, Nail::ResetType::hard_halt, true);
            const std::string log = session.info_log();
            EXPECT_NE(log.find(mode.detected), std::string::npos) << log;
            EXPECT_NE(log.find(mode.reset_kind), std::string::npos) << log;
            EXPECT_NE(log.find("    Debug support enabled.\n"), std::string::npos) << log;
            // Named by the capability its TXENABLE reports (the chain's threads are general
            // ones).
            EXPECT_NE(log.find("    Thread 0 is GP , PC=0x"), std::string::npos) << log;
            EXPECT_EQ(log.find("history of reset"), std::string::npos) << log;
            EXPECT_GE(session.record(mode.counted), 1u);
            EXPECT_EQ(session.record(mode.not_counted), 0u);

            // The host asked for the reset: no reset event is told to it.
            const Nail::TamselStatus status = device.InquiryTarget(core_target, 0);
            EXPECT_FALSE(status.reset_occurred);
            EXPECT_FALSE(status.target_powered_off);
            EXPECT_NE(status.state & 0xFFFFFFFFu, state_running);
        });
}

// A target whose own start-up runs thread 0 after every reset: "halt after reset" stops it during
// the start-up; without it the thread goes on counting and start-up gives it time to do so.
TEST_P(KorvaEventsSessionTest, HaltAfterResetDecidesWhetherTheThreadRunsOn) {
    struct halt_case {
        const char* name;
        bool halt;
    };
    const halt_case halts[] = {{"halt after reset", true}, {"running on", false}};
    korva_events_side_by_side(
        GetParam(), halts, [](const halt_case&) { return std::string(",boot=1"); },
        [](const halt_case& c, korva_events_chain& session) {
            const bool halt = c.halt;
            Nail::IDevice& device = session.device();
            stop_monitoring(device);
            session.write_flag("halt after reset", halt);
            device.Reset(core_target, Nail::ResetType::hard_halt, true);
            const std::string log = session.info_log();
            EXPECT_NE(log.find(halt ? "      Halt after target reset.\n"
                                    : "      Do not halt after target reset.\n"),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("Thread 0 running, allow time for it to initialise other threads"),
                      halt ? std::string::npos : log.find("Thread 0 running"))
                << log;
            const Nail::TamselStatus status = device.InquiryTarget(core_target, 0);
            if (halt) {
                EXPECT_NE(status.state & 0xFFFFFFFFu, state_running);
                EXPECT_LE(status.pc, 4u);
                EXPECT_EQ(session.read_register(pc_register), status.pc);
            } else {
                EXPECT_EQ(status.state & 0xFFFFFFFFu, state_running);
                device.Suspend({core_target});
                EXPECT_GT(session.read_register(d0_register), 0u);
            }
        });
}

// The core's program gates the clock, resets the core or holds it in reset behind the
// debugger's back; the host's inquiries follow the core off line and back, and a reset is told
// as the reset event. What the host waits for is the server's periodic look at the core, a
// second apart and five seconds after a core held in reset.
TEST_P(KorvaEventsSessionTest, EventsBehindTheDebuggersBackReachTheHost) {
    struct event_case {
        const char* name;
        std::uint32_t word;
        bool goes_offline;
        std::vector<const char*> logged;
        record_word counted;
        bool reset_event;
    };
    const char* const gone_offline = "Core has gone offline (clocks and/or power gated off) \n";
    const char* const reconnected = "Core has come back online re-connecting \n";
    const char* const history = "JTAG Status reports history of reset - doing nothing!!\n";
    const event_case events[] = {
        {"gated clock", event_word(1, 2), true, {gone_offline, reconnected}, gated_clocks, false},
        {"reset", event_word(2, 0), false, {history}, event_resets, true},
        {"held in reset",
         event_word(3, 2),
         true,
         {"Core is currently in reset!\n", history},
         event_resets,
         true},
    };
    korva_events_side_by_side(
        GetParam(), events, [](const event_case& event) { return event_program_words(event.word); },
        [](const event_case& event, korva_events_chain& session) {
            Nail::IDevice& device = session.device();
            device.Reset(core_target, Nail::ResetType::hard_halt, true);
            device.ResetEventHistory(core_target);
            device.WriteRegistersByIndex(core_target, {pc_register},
                                         {integer_variant(event_program)}, korva_abi);
            device.Resume({core_target}, 0);

            if (event.goes_offline) {
                const Nail::TamselStatus gone =
                    session.inquire_until([](const Nail::TamselStatus& s) {
                        return (s.state & 0xFFFFFFFFu) == state_core_offline;
                    });
                EXPECT_EQ(gone.state & 0xFFFFFFFFu, state_core_offline);
                const Nail::TamselStatus back =
                    session.inquire_until([](const Nail::TamselStatus& s) {
                        return (s.state & 0xFFFFFFFFu) != state_core_offline;
                    });
                EXPECT_NE(back.state & 0xFFFFFFFFu, state_core_offline) << session.info_log();
            }
            const Nail::TamselStatus told = session.inquire_until([&](const Nail::TamselStatus& s) {
                return !event.reset_event || s.reset_occurred;
            });
            EXPECT_EQ(told.reset_occurred, event.reset_event);
            EXPECT_FALSE(told.target_powered_off);
            const std::string log = session.info_log();
            for (const char* line : event.logged) {
                EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
            }
            stop_monitoring(device);
            EXPECT_EQ(session.record(event.counted), 1u);
        });
}

// A program announces its host block and an asynchronous ring whose size word (also its index
// mask) is all ones and whose positions never meet (each variant in its own form of the request):
// the server reads no more than 4 KiB and the header, services each entry it holds once, stops
// after one pass, and the LogF request of the ring's first entry arrives on channel 1 without the
// thread stopping for it.
TEST_P(KorvaEventsSessionTest, AnAsynchronousRingOfHostileSizeIsServicedInOneBoundedPass) {
    start_with("");
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    constexpr std::uint32_t block = local_memory + 0x4000;
    constexpr std::uint32_t kick = local_memory + 0x4100;
    constexpr std::uint32_t ring = local_memory + 0x5000;
    constexpr std::uint32_t done_word = local_memory + 0x4200;
    constexpr std::uint32_t request_stack = local_memory + 0x4400;
    constexpr std::uint32_t format_at = local_memory + 0x4500;
    constexpr std::uint32_t announce_stack = local_memory + 0x4800;
    constexpr std::uint32_t async_switch = 0x3FC00u;
    constexpr std::uint32_t logf_code = logf_word & 0xFFFFFu;
    // A write position no whole number of entries reaches.
    constexpr std::uint32_t never_met = 7;
    constexpr std::uint32_t most_entries = (0x1000 + 32 + 4 - 16) / 16;

    const std::string format = "async %d of %x";
    write_words(format_at, text_words(format));
    write_words(request_stack - 12, {0x2Au, 46u, format_at});
    write_words(block, {0, kick, ring});
    write_words(kick, {0});
    write_words(done_word, {0});
    write_words(ring, {0, never_met, 0xFFFFFFFFu, 0});
    // The first entry a LogF switch of thread 0, the next an unhandled class; the rest of the
    // ring reads as zeros (unhandled commands).
    write_words(ring + 16, {async_switch, logf_code, request_stack, done_word, 0x7Cu, 0, 0, 0});

    write_words(announce_stack - 4, {block});
    const std::uint32_t request_pc = place_request(host_announce_code);
    device().WriteRegistersByIndex(core_target, {pc_register, a0_register},
                                   {integer_variant(request_pc), integer_variant(announce_stack)},
                                   korva_abi);
    device().Resume({core_target}, 0);
    EXPECT_EQ(wait_for_stop().pc, request_pc + 4) << info_log();

    const std::string expected = python_format(format, "46, 0x2A");
    std::vector<std::uint8_t> text(expected.size() + 1, 0xEE);
    std::uint32_t moved = 0;
    device().ReadChannel(core_target, 1, static_cast<std::uint32_t>(text.size()), text.data(),
                         5000000, &moved);
    EXPECT_EQ(std::string(text.begin(), text.begin() + moved), expected + std::string(1, '\0'));
    stop_monitoring(device());
    EXPECT_EQ(read_words(done_word, 1)[0], 1u);
    EXPECT_EQ(read_words(kick, 1)[0], 1u);
    // One pass: the read position moved over every entry the capped copy holds, then stopped.
    EXPECT_EQ(read_words(ring + 12, 1)[0], 16 * most_entries);
    const std::string log = info_log();
    EXPECT_NE(log.find("Asynchronous ring of 0xffffffff bytes read as 0x1000"), std::string::npos)
        << log;
}

// The host's changes of the core's settings reach the core: "force availability" writes the
// SoC's availability register with the new value at once.
TEST_P(KorvaEventsSessionTest, AvailabilityFollowsTheHostsSetting) {
    start_with("");
    stop_monitoring(device());
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "forced" : "not forced");
        const std::uint32_t writes = record(availability_writes);
        device().WriteSetting(core_target, "force availability",
                              integer_variant(std::uint32_t{on ? 1u : 0u}),
                              Nail::kSettingTypeUnsigned32, Nail::SettingScope::core);
        EXPECT_GT(record(availability_writes), writes);
        EXPECT_EQ(record(availability), on ? 1u : 0u);
    }
}

// PC sampling of the JTAG core: with the sampling settings naming the core and a thread, each
// ready look of the monitor writes the thread's marker records into the profiler channel.
TEST_P(KorvaEventsSessionTest, SamplingWritesMarkerRecordsIntoTheProfilerChannel) {
    start_with("");
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    for (const auto& [name, value] : {std::pair<const char*, std::uint32_t>{"sampling soc num", 0},
                                      {"sampling core num", 0},
                                      {"sampling threads", 1},
                                      {"sampling duration", 10}}) {
        device().WriteSetting(core_target, name, integer_variant(value),
                              Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
    }
    constexpr std::uint32_t record_bytes = 11;
    std::vector<std::uint8_t> got(2 * record_bytes, 0);
    std::uint32_t moved = 0;
    device().ReadChannel(core_target, 4, static_cast<std::uint32_t>(got.size()), got.data(),
                         5000000, &moved);
    ASSERT_GE(moved, record_bytes) << info_log();
    // '=', the thread in three bytes, two zero bytes, the marker of a sample with room to spare.
    const std::vector<std::uint8_t> expected = {'=', 0, 0, 0, 0, 0, 0xCE, 0xFA, 0xE1, 0xAC, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + record_bytes), expected);
}

// Each variant's programs make their Ruv requests in their own form (a Pyrn's in Vantle code): a
// BIOS character goes out to the host's channel, and the program goes on past its request.
TEST_P(KorvaEventsSessionTest, EachVariantsRuvRequestsReachTheHost) {
    start_with("");
    device().Reset(core_target, Nail::ResetType::hard_halt, true);
    constexpr std::uint32_t stack = local_memory + 0x1800;
    constexpr std::uint32_t channel = 5;
    constexpr std::uint32_t out_chr = 2;
    constexpr std::uint32_t request_type = 3;
    const std::uint32_t request_pc = place_request(bios_code);
    // Below the stack pointer: the result word, then function, channel, character, two unused
    // arguments and the request type, from the highest address down.
    const words slots = {0xFFFFFFFFu, out_chr, channel, 'P', 0, 0, request_type};
    write_words(stack - 8 - 4 * static_cast<std::uint32_t>(slots.size() - 1),
                words(slots.rbegin(), slots.rend()));
    device().WriteRegistersByIndex(core_target, {pc_register, a0_register},
                                   {integer_variant(request_pc), integer_variant(stack)},
                                   korva_abi);
    device().Resume({core_target}, 0);
    EXPECT_EQ(wait_for_stop().pc, request_pc + 4) << info_log();
    std::uint8_t got = 0;
    std::uint32_t moved = 0;
    device().ReadChannel(core_target, channel, 1, &got, 2000000, &moved);
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(got, 'P');
    EXPECT_EQ(read_words(stack - 8, 1)[0], 0u);
}

INSTANTIATE_TEST_SUITE_P(variants, KorvaEventsSessionTest, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<variant_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
