#include "cores/access/dbu/dbu_monitor.h"

#include "cores/access/dbu/dmxseg_access.h"
#include "cores/access/dbu/monitor/dbu_monitor_image.h"
#include "cores/access/tests/support/logged_test.h"
#include "cores/access/tests/support/monitor_dbu_regs.h"
#include "cores/access/tests/support/stepping_clock.h"
#include "cores/framework/memory/range_operations.h"
#include "foundation/base/exceptions.h"
#include "probe_server/probe/settings_record.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using access_test::logged;
using access_test::logged_text;
using access_testing::monitor_dbu_regs;
using session_test::failure_of;

namespace block = dbu_monitor_block;

constexpr std::uint32_t ready = block::ready;
constexpr std::uint32_t busy = block::busy;
constexpr int soc = 0;
constexpr int core = 1;

// Kernel segment 0: unmapped, so the address is the core's physical RAM address plus this.
constexpr std::uint64_t kseg0 = 0xFFFFFFFF80000000ull;

std::uint64_t program_value(unsigned r) {
    return 0xA5A5000000000000ull | (std::uint64_t{r} << 40) | (0x01010101u * r);
}
constexpr std::uint64_t program_pc = 0xFFFFFFFF80001230ull;

struct byte_order {
    const char* name;
    bool big;
};

void PrintTo(const byte_order& order, std::ostream* out) {
    *out << order.name;
}

// A core with a DBU whose DMXSEG the real monitor runs out of, and the host's monitor over it.
class rig {
public:
    rig(bool big, std::uint32_t size_code, int core_number = core,
        std::size_t capture_steps = monitor_dbu_regs::default_capture_steps)
        : regs(big, size_code, capture_steps), access(regs, &settings),
          monitor(access, &settings, soc, core_number, clock) {
        settings.dbu.monitor_command_timeout = 5;
        // Words go through the exchange registers, so that the calls show each word written;
        // the transfer engine serves the non-blocking writes.
        settings.ejtag.fpga_fast_read = false;
        settings.ejtag.fpga_fast_write = false;
        clock.tick_us = 1;
        for (unsigned r = 1; r < 32; ++r) {
            regs.cpu().set_gpr(r, program_value(r));
        }
        regs.cpu().set_pc(program_pc);
    }

    // The monitor loaded and the thread in debug mode. As the DBU comms do, the host looks
    // for a monitor first; the load goes through the transfer engine, which spares the scans
    // of the exchange (the exchange's own loads have the load tests).
    void start() {
        ASSERT_FALSE(monitor.is_loaded());
        const bool engine = regs.engine;
        const core_part kept = settings;
        regs.engine = true;
        settings.ejtag.fpga_fast_read = true;
        settings.ejtag.fpga_fast_write = true;
        monitor.load(true);
        regs.engine = engine;
        settings = kept;
        ASSERT_TRUE(regs.enter());
    }

    std::uint32_t command_word() const { return regs.word(block::command_offset); }

    std::uint64_t memory_value(std::uint64_t address, unsigned size) {
        std::uint64_t value = 0;
        EXPECT_TRUE(regs.cpu().memory().load(address - kseg0, size, value));
        return value;
    }

    core_part settings = default_settings().core;
    access_testing::stepping_clock clock;
    monitor_dbu_regs regs;
    dmxseg_access access;
    dbu_monitor monitor;
};

memory::request request_of(std::uint64_t start, std::uint64_t length, std::uint32_t width,
                           std::uint32_t type, void* buffer) {
    memory::request r(0, zel::make_range(start, start + length, TargetAddress::kind_64),
                      static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t>(type));
    r.width = width;
    return r;
}

std::string hex_of(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(value));
    return text;
}

std::vector<std::uint8_t> pattern(std::size_t length, bool compressible) {
    std::vector<std::uint8_t> bytes(length);
    std::uint32_t seed = 0x1234567;
    for (std::size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = compressible ? static_cast<std::uint8_t>("debug monitor "[i % 14] + (i / 997))
                                : static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

class DbuMonitorTest : public access_test::logged_test,
                       public ::testing::WithParamInterface<byte_order> {};

INSTANTIATE_TEST_SUITE_P(both, DbuMonitorTest,
                         ::testing::Values(byte_order{"little", false}, byte_order{"big", true}),
                         [](const ::testing::TestParamInfo<byte_order>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(DbuMonitorTest, load_leaves_an_intact_monitor_of_the_expected_version) {
    struct case_t {
        std::uint32_t size_code;
        std::uint32_t layout;
        std::uint32_t guard_offset;
        std::uint32_t buffer_size;
    };
    for (const case_t& c :
         {case_t{1, 3, 0x3D00, 4096}, case_t{2, 5, 0x6D00, 16384}, case_t{7, 5, 0x6D00, 16384}}) {
        SCOPED_TRACE(c.size_code);
        rig r(GetParam().big, c.size_code);
        r.monitor.load(true);
        EXPECT_EQ((r.regs.control() >> 16) & 7, c.layout);
        EXPECT_EQ(r.monitor.buffer_size(), c.buffer_size);
        EXPECT_EQ(r.regs.word(c.guard_offset), 0x47465542u);
        EXPECT_EQ(r.regs.word(c.guard_offset + 4), 0x44524155u);
        EXPECT_TRUE(r.monitor.is_loaded());
        EXPECT_TRUE(r.monitor.is_expected_version());
        const dbu_monitor::version_record version = r.monitor.get_version();
        EXPECT_EQ(version.id, 0x4E4F4D44u);
        EXPECT_EQ(version.version, (std::array<std::uint8_t, 4>{0, 2, 1, 11}));
        EXPECT_TRUE(
            logged(255, 4, "get_version", "Debug Monitor Version: 0.2.1.11 (ID:0x4e4f4d44)\n"));
        EXPECT_NE(logged_text().find("monitor load of 15624 size took 0 ms"), std::string::npos);
        // The image runs: the entry code saves the thread and waits for commands.
        EXPECT_TRUE(r.regs.enter());
    }
}

TEST_P(DbuMonitorTest, load_verification_finds_a_word_that_did_not_take) {
    struct case_t {
        bool verify;
        bool engine_reads;
        const char* error;
    };
    const case_t cases[] = {
        {true, false, "Debug monitor load verification failed."},
        {true, true, "Debug monitor load verification failed."},
        {false, false, "no error"},
    };
    for (const case_t& c : cases) {
        rig r(GetParam().big, 2);
        r.regs.engine = c.engine_reads;
        r.settings.ejtag.fpga_fast_read = c.engine_reads;
        // One bit of a word of the monitor's code does not take.
        r.regs.stuck_word =
            std::make_pair(0x2000u, dbu_monitor_image::words[0x2000 / 4] ^ 0x10000u);
        const session_test::failure f = failure_of([&] { r.monitor.load(c.verify); });
        EXPECT_EQ(f.text, c.error);
        if (c.verify) {
            EXPECT_EQ(f.category, 2);
            EXPECT_EQ(f.code, 1);
            EXPECT_TRUE(logged(255, 1, "log_and_raise", std::string(c.error) + "\n"));
        }
    }
}

TEST_P(DbuMonitorTest, a_damaged_monitor_is_not_loaded) {
    struct case_t {
        std::uint32_t offset;
        std::uint32_t value;
        const char* log; // nullptr: nothing logged
    };
    const case_t cases[] = {
        {0x000, 0x4E4F4D45, nullptr},
        {0x1FC, 0x12345678,
         "Instruction buffer guard is invalid (0x12345678), therefore monitor is invalid.\n"},
        {0x6D00, 0,
         "Data buffer guard is invalid (0x4452415500000000), therefore monitor is "
         "invalid.\n"},
        {0x6D04, 1,
         "Data buffer guard is invalid (0x0000000147465542), therefore monitor is "
         "invalid.\n"},
        // The small layout's guard is of no interest with a large data buffer.
        {0x3D00, 0, nullptr},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.offset);
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        rig r(GetParam().big, 2);
        r.monitor.load(false);
        r.regs.set_word(c.offset, c.value);
        EXPECT_EQ(r.monitor.is_loaded(), c.offset == 0x3D00);
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(255, 3, "is_loaded", c.log)) << logged_text();
        }
    }
    // And with the small layout the guard is the image's last doubleword.
    rig small(GetParam().big, 1);
    small.monitor.load(false);
    small.regs.set_word(0x3D00, 0);
    EXPECT_FALSE(small.monitor.is_loaded());
}

TEST_P(DbuMonitorTest, is_loaded_learns_the_layout_only_when_the_control_register_has_none) {
    struct case_t {
        std::uint32_t size_code; // the DBU's
        std::uint32_t layout;    // bits 18..16 of the control register before
        std::uint32_t layout_after;
        std::uint32_t size_code_after;
    };
    const case_t cases[] = {
        {1, 0, 3, 1},
        {2, 0, 5, 2},
        // Already set up: nothing changes, not even the size code remembered (1 at first).
        {2, 5, 5, 1},
    };
    for (const case_t& c : cases) {
        rig r(GetParam().big, c.size_code);
        // The image as another session left it.
        for (std::uint32_t i = 0; i < dbu_monitor_image::word_count; ++i) {
            r.regs.set_word(4 * i, dbu_monitor_image::words[i]);
        }
        r.regs.write_control(c.layout << 16);
        EXPECT_TRUE(r.monitor.is_loaded());
        EXPECT_EQ(r.regs.control(), (c.size_code << 12) | (c.layout_after << 16));
        EXPECT_EQ(r.monitor.size_code(), c.size_code_after);
    }
}

TEST_P(DbuMonitorTest, an_8kb_dmxseg_is_refused) {
    const std::string text = "8KB DMXSEG too small for monitor, we need at least 16KB of DMXSEG.";
    rig r(GetParam().big, 0);
    const session_test::failure load = failure_of([&] { r.monitor.load(true); });
    EXPECT_EQ(load.category, 2);
    EXPECT_EQ(load.code, 1);
    EXPECT_EQ(load.text, text);
    EXPECT_EQ(r.regs.word(0), 0u) << "nothing loaded";
    // What fits of the image is never taken for a loaded monitor: its data guard lies beyond
    // the window.
    for (std::uint32_t i = 0; 4 * i < r.regs.cluster().dmxseg_bytes(); ++i) {
        r.regs.set_word(4 * i, dbu_monitor_image::words[i]);
    }
    const session_test::failure loaded = failure_of([&] { r.monitor.is_loaded(); });
    EXPECT_EQ(loaded.category, 2);
    EXPECT_EQ(loaded.code, 1);
    EXPECT_EQ(loaded.text, "DMXSEG read of address 0xffffffffff203d00 completed with an error. (1 "
                           "- DMX access outside of memory range.)");
}

TEST_P(DbuMonitorTest, save_area_entry_level_and_stop_count) {
    rig r(GetParam().big, 2);
    r.start();
    std::vector<std::uint64_t> save = r.monitor.read_save_area();
    ASSERT_EQ(save.size(), 62u);
    // The monitor saved the thread's GPRs and PC there.
    for (unsigned g = 1; g < 32; ++g) {
        EXPECT_EQ(save[(0x020 - 0x008) / 8 + g], program_value(g)) << g;
    }
    EXPECT_EQ(save[(0x120 - 0x008) / 8], program_pc);
    EXPECT_EQ(save[(0x018 - 0x008) / 8], 1u) << "entry level";
    for (std::size_t i = 0; i < save.size(); ++i) {
        save[i] = 0x0101010101010101ull * i;
    }
    r.monitor.write_save_area(save);
    EXPECT_EQ(r.monitor.read_save_area(), save);
    EXPECT_EQ(r.regs.word(0x1F8), 0u) << "the save area stops short of the stop-count mask";
    r.monitor.clear_entry_level();
    EXPECT_EQ(r.regs.word(0x018), 0u);
    EXPECT_EQ(r.regs.word(0x01C), 0u);

    struct case_t {
        int core;
        std::uint32_t thread;
        bool enable;
        std::uint32_t before;
        std::uint32_t after;
    };
    const case_t cases[] = {
        {1, 1, true, 0, 0x80000020},
        {0, 0, true, 0x10, 0x80000011},
        {7, 3, true, 0, 0x80000000 | (1u << 31)},
        {3, 22, true, 0, 0x80000004},
        {1, 1, false, 0x10, 0x10},
    };
    for (const case_t& c : cases) {
        rig s(GetParam().big, 2, c.core);
        s.regs.set_word(0x1F8, c.before);
        s.monitor.set_stop_count(c.thread, c.enable);
        EXPECT_EQ(s.regs.word(0x1F8), c.after) << c.core << "/" << c.thread;
    }
}

TEST_P(DbuMonitorTest, registers_through_the_monitor) {
    rig r(GetParam().big, 2);
    r.start();
    // GPRs 1 to 31 in one command, and the PC.
    std::vector<std::uint64_t> gprs(31);
    memory::request gpr_request = request_of(1, 31, 8, dbu_monitor_type::gpr, gprs.data());
    r.monitor.read_registers(gpr_request);
    for (unsigned g = 1; g < 32; ++g) {
        EXPECT_EQ(gprs[g - 1], program_value(g)) << g;
    }
    // CP0 registers travel in lists: PRId and Config as the core has them; the KScratch
    // registers (31, 2..7) written and read back.
    std::vector<std::uint64_t> ids(2);
    memory::request id_request = request_of(15, 2, 8, dbu_monitor_type::cp0, ids.data());
    r.monitor.read_registers(id_request);
    EXPECT_EQ(ids[0], r.regs.cpu().cp0().read(15, 0).value_or(1));
    EXPECT_EQ(ids[1], r.regs.cpu().cp0().read(16, 0).value_or(1));

    const std::vector<std::uint32_t> kscratch = {31 + 32 * 2, 31 + 32 * 3, 31 + 32 * 4,
                                                 31 + 32 * 5, 31 + 32 * 6, 31 + 32 * 7};
    const std::vector<std::uint64_t> values = {
        1, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0x123456789ABCDEF0ull,
        0, 0x55AA55AA55AA55AAull};
    r.monitor.write_many(kscratch, dbu_monitor_type::cp0, values);
    for (unsigned sel = 2; sel < 8; ++sel) {
        EXPECT_EQ(r.regs.cpu().cp0().read(31, sel).value_or(1), values[sel - 2]) << sel;
    }
    std::vector<std::uint64_t> back(kscratch.size());
    r.monitor.read_many(kscratch, dbu_monitor_type::cp0,
                        reinterpret_cast<std::uint8_t*>(back.data()));
    EXPECT_EQ(back, values);

    // Two GPRs immediately: 16 bytes from the immediate data.
    std::uint64_t pair[2] = {0, 0};
    r.monitor.read_generic(7, 2, dbu_monitor_type::gpr, 8, true,
                           reinterpret_cast<std::uint8_t*>(pair));
    EXPECT_EQ(pair[0], program_value(7));
    EXPECT_EQ(pair[1], program_value(8));
    const std::uint64_t written[2] = {0x7777, 0x8888};
    r.monitor.write_generic(7, 2, dbu_monitor_type::gpr, 8, true,
                            reinterpret_cast<const std::uint8_t*>(written), false);

    // Written GPRs and PC reach the thread when it resumes.
    std::uint64_t gpr5 = 0x1122334455667788ull;
    r.monitor.write_registers(request_of(5, 1, 8, dbu_monitor_type::gpr, &gpr5));
    std::uint64_t pc = program_pc + 0x40;
    r.monitor.write_registers(request_of(0, 1, 8, dbu_monitor_type::pc, &pc));
    r.monitor.resume();
    EXPECT_TRUE(logged_text().find("monitor command - resume \n") != std::string::npos);
    EXPECT_EQ(r.command_word() & (ready | busy), 0u);
    ASSERT_TRUE(r.regs.settle());
    EXPECT_EQ(r.regs.vc_control1(), 0u) << "throttled until the host lets it go";
    ASSERT_TRUE(r.regs.release());
    EXPECT_EQ(r.regs.cpu().pc(), program_pc + 0x40);
    EXPECT_EQ(r.regs.cpu().gpr(5), 0x1122334455667788ull);
    EXPECT_EQ(r.regs.cpu().gpr(7), 0x7777u);
    EXPECT_EQ(r.regs.cpu().gpr(8), 0x8888u);
    EXPECT_EQ(r.regs.cpu().gpr(9), program_value(9));
}

TEST_P(DbuMonitorTest, freeze_throttles_the_thread_in_debug_mode) {
    rig r(GetParam().big, 2);
    r.start();
    const unsigned before = r.regs.commands_served;
    r.monitor.freeze();
    EXPECT_EQ(r.regs.commands_served, before + 1);
    ASSERT_TRUE(r.regs.settle());
    EXPECT_EQ(r.regs.vc_control1(), 0u);
    EXPECT_TRUE(r.regs.in_debug_mode());
}

TEST_P(DbuMonitorTest, memory_of_every_element_size_round_trips) {
    struct case_t {
        std::uint32_t size_code;
        std::uint32_t width;
        std::uint64_t length;
        unsigned commands; // for the write and for the read
    };
    const case_t cases[] = {
        {2, 1, 7, 1},     {2, 2, 10, 1},   {2, 4, 64, 1},        {2, 8, 4096 + 24, 1},
        {1, 4, 10000, 3}, {1, 8, 4096, 1}, {2, 8, 16384 * 2, 2}, {1, 1, 4097, 2},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length) + ", code " +
                     std::to_string(c.size_code));
        rig r(GetParam().big, c.size_code);
        r.start();
        const std::uint64_t address = kseg0 + 0x10000;
        std::vector<std::uint8_t> data = pattern(static_cast<std::size_t>(c.length), false);
        unsigned served = r.regs.commands_served;
        r.monitor.write(
            request_of(address, c.length, c.width, dbu_monitor_type::virtual_memory, data.data()),
            false);
        EXPECT_EQ(r.regs.commands_served - served, c.commands);
        // Each element is the host's value in the core's byte order.
        for (std::uint64_t at = 0; at + c.width <= c.length; at += c.width) {
            std::uint64_t element = 0;
            std::memcpy(&element, data.data() + at, c.width);
            ASSERT_EQ(r.memory_value(address + at, c.width), element) << at;
        }
        std::vector<std::uint8_t> back(data.size() + 8, 0xEE);
        served = r.regs.commands_served;
        memory::request read =
            request_of(address, c.length, c.width, dbu_monitor_type::virtual_memory, back.data());
        r.monitor.read_memory(read);
        EXPECT_EQ(r.regs.commands_served - served, c.commands);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
        EXPECT_EQ(back[data.size()], 0xEE) << "nothing past the request";
    }
}

TEST_P(DbuMonitorTest, the_code_flag_tells_the_monitor_what_was_written) {
    // 1: data, 0: code, whichever path the write takes.
    struct case_t {
        bool compression;
        std::uint64_t length;
        bool code;
    };
    const case_t cases[] = {
        {false, 64, false}, {false, 64, true}, {true, 20000, false}, {true, 20000, true}};
    for (const case_t& c : cases) {
        rig r(GetParam().big, 2);
        r.start();
        r.settings.dbu.monitor_data_compression = c.compression;
        r.regs.engine = true;
        r.regs.set_word(0xFD4, c.code ? 1 : 0);
        std::vector<std::uint8_t> data = pattern(static_cast<std::size_t>(c.length), true);
        r.monitor.write(
            request_of(kseg0 + 0x20000, c.length, 4, dbu_monitor_type::virtual_memory, data.data()),
            c.code);
        EXPECT_EQ(r.regs.word(0xFD4), c.code ? 0u : 1u);
    }
}

TEST_P(DbuMonitorTest, compressed_writes) {
    struct case_t {
        const char* name;
        std::uint32_t size_code;
        std::uint32_t width;
        std::uint64_t length;
        bool compressible;
        bool engine;
        bool compression;
        unsigned commands;
        bool compressed; // any block went compressed
    };
    const case_t cases[] = {
        {"128 bytes never compressed", 2, 4, 128, true, true, true, 1, false},
        {"256 bytes: two plain 128-byte commands", 2, 4, 256, true, true, true, 2, false},
        {"compressible, large buffer", 2, 4, 100000, true, true, true, 4, true},
        {"compressible, small buffer", 1, 8, 30000, true, true, true, 4, true},
        {"compressible, bytes", 2, 1, 40000, true, true, true, 3, true},
        {"incompressible goes plain", 2, 4, 40000, false, true, true, 4, false},
        {"no transfer engine", 2, 4, 40000, true, false, true, 3, false},
        {"compression off", 2, 4, 40000, true, true, false, 3, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        rig r(GetParam().big, c.size_code);
        r.start();
        r.settings.dbu.monitor_data_compression = c.compression;
        r.regs.engine = c.engine;
        r.regs.calls.clear();
        r.monitor.set_big_endian(GetParam().big);
        const std::uint64_t address = kseg0 + 0x30000;
        std::vector<std::uint8_t> data =
            pattern(static_cast<std::size_t>(c.length), c.compressible);
        const unsigned served = r.regs.commands_served;
        r.monitor.write(
            request_of(address, c.length, c.width, dbu_monitor_type::virtual_memory, data.data()),
            false);
        EXPECT_EQ(r.regs.commands_served - served, c.commands);
        std::vector<std::uint8_t> in_memory(data.size());
        ASSERT_TRUE(r.regs.cpu().memory().read(address - kseg0, in_memory.data(), data.size()));
        if (c.width == 1) {
            EXPECT_TRUE(in_memory == data);
        } else {
            for (std::uint64_t at = 0; at < c.length; at += c.width) {
                std::uint64_t element = 0;
                std::memcpy(&element, data.data() + at, c.width);
                ASSERT_EQ(r.memory_value(address + at, c.width), element) << at;
            }
        }
        EXPECT_EQ(r.regs.word(0x008), 0u);
        EXPECT_EQ(r.regs.word(0x00C), 0u);
        const bool non_blocking =
            std::any_of(r.regs.calls.begin(), r.regs.calls.end(), [](const std::string& call) {
                return call.rfind("non-blocking write", 0) == 0;
            });
        EXPECT_EQ(non_blocking, c.engine && c.compression && c.length > 128);
        // A compressed block is announced by the marker at 0x008.
        const bool marked = std::find(r.regs.calls.begin(), r.regs.calls.end(),
                                      "data 0xcafebeefdeadf00d start") != r.regs.calls.end();
        EXPECT_EQ(marked, c.compressed);

        EXPECT_EQ(
            logged_text().find(":s0c0:warn: write                     : Estimated compression "
                               "speed lower than FPGA write speed.\n") != std::string::npos,
            non_blocking)
            << logged_text();
    }
}

TEST_P(DbuMonitorTest, a_failed_compressed_write_clears_the_marker_and_the_command) {
    struct case_t {
        const char* name;
        unsigned failing_command; // answered with response 3 from this command on
        bool write_status;
        const char* error;
    };
    const case_t cases[] = {
        {"the monitor rejects the compressed block", 2, true,
         "Command failed with response code 3 - Unknown type (DExcCode 0 - Interrupt)"},
        {"the engine fails the transfer", 99, false, "FPGA block write failed!"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        rig r(GetParam().big, 2);
        r.start();
        r.settings.dbu.monitor_data_compression = true;
        r.regs.engine = true;
        r.regs.engine_result = c.write_status;
        r.regs.answer = 3;
        r.regs.answer_from = r.regs.commands_served + c.failing_command;
        std::vector<std::uint8_t> data = pattern(40000, true);
        std::string error;
        try {
            r.monitor.write(request_of(kseg0 + 0x30000, data.size(), 4,
                                       dbu_monitor_type::virtual_memory, data.data()),
                            false);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(r.regs.word(0x008), 0u);
        EXPECT_EQ(r.regs.word(0x00C), 0u);
        EXPECT_EQ(r.command_word() & (ready | busy), 0u);
    }
}

TEST_P(DbuMonitorTest, cache_operations_go_in_runs) {
    struct case_t {
        std::uint32_t line_size;
        std::uint32_t count;
        unsigned commands;
        std::uint32_t last_count;
        std::uint64_t last_address;
    };
    const std::uint64_t start = kseg0 + 0x40000;
    const case_t cases[] = {
        {64, 3, 1, 3, start},
        {64, 10, 4, 1, start + 9 * 64},
        {16, 32, 3, 2, start + 30 * 16},
        {512, 2, 2, 1, start + 512},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.count);
        rig r(GetParam().big, 2);
        r.start();
        const unsigned served = r.regs.commands_served;
        // Hit Writeback Invalidate of the data cache, no flags.
        r.monitor.cache_op(TargetAddress(start, TargetAddress::kind_64), c.line_size, 0x15, c.count,
                           0);
        EXPECT_EQ(r.regs.commands_served - served, c.commands);
        // A run may start anywhere in its first line.
        const std::uint64_t last = r.regs.word(0xFC4) | std::uint64_t{r.regs.word(0xFC8)} << 32;
        EXPECT_EQ((last - start) / c.line_size, (c.last_address - start) / c.line_size);
        EXPECT_EQ(r.regs.word(0xFCC), c.last_count);
        EXPECT_EQ(r.regs.word(0xFD0), 0u);
        EXPECT_EQ(r.regs.word(0xFD4), c.line_size);
        EXPECT_EQ(r.regs.word(0xFD8), 0x15u);
        EXPECT_EQ(r.regs.word(0xFDC), 0u);
    }
}

TEST_P(DbuMonitorTest, tlb_write_read_and_probe) {
    rig r(GetParam().big, 2);
    r.start();
    const std::uint64_t entry_hi = 0x0000000012344000ull | 0x21;
    const std::uint64_t entry_lo0 = (0x2345ull << 6) | 0x17;
    const std::uint64_t entry_lo1 = (0x2346ull << 6) | 0x17;
    const std::uint64_t page_mask = 0;
    r.monitor.tlb_write(5, integer_variant(entry_hi), integer_variant(entry_lo0),
                        integer_variant(entry_lo1), integer_variant(page_mask),
                        integer_variant(std::uint32_t{0}), integer_variant(std::uint32_t{0}), false,
                        false, false);
    const auto& entry = r.regs.cpu().cp0().tlb(5);
    EXPECT_EQ(entry.entry_hi, entry_hi);
    EXPECT_EQ(entry.entry_lo0, entry_lo0);
    EXPECT_EQ(entry.entry_lo1, entry_lo1);

    integer_variant hi, lo0, lo1, mask, guest_ctl1, mmid;
    r.monitor.tlb_read(5, hi, lo0, lo1, mask, guest_ctl1, mmid, false, false, false);
    EXPECT_EQ(hi.to_uint64(), entry_hi);
    EXPECT_EQ(lo0.to_uint64(), entry_lo0);
    EXPECT_EQ(lo1.to_uint64(), entry_lo1);
    EXPECT_EQ(mask.to_uint64(), page_mask);
    EXPECT_EQ(r.command_word() & (ready | busy), 0u);

    integer_variant out0(std::uint64_t{0xDEAD}), out1(std::uint64_t{0xDEAD}),
        out2(std::uint64_t{0xDEAD}), probe_mmid(std::uint32_t{7});
    EXPECT_EQ(r.monitor.tlb_probe(integer_variant(entry_hi), out0, out1, out2,
                                  integer_variant(std::uint32_t{0}), probe_mmid, false, false,
                                  false),
              5);
    EXPECT_EQ(out0.to_uint64(), entry_lo0);
    EXPECT_EQ(out1.to_uint64(), entry_lo1);
    EXPECT_EQ(out2.to_uint64(), page_mask);

    integer_variant none0(std::uint64_t{0xDEAD}), none1(std::uint64_t{0xBEEF}),
        none2(std::uint64_t{0xF00D}), none_mmid(std::uint32_t{7});
    EXPECT_LT(r.monitor.tlb_probe(integer_variant(std::uint64_t{0x0000000055550000ull}), none0,
                                  none1, none2, integer_variant(std::uint32_t{0}), none_mmid, false,
                                  false, false),
              0);
    EXPECT_EQ(none0.to_uint64(), 0xDEADu);
    EXPECT_EQ(none1.to_uint64(), 0xBEEFu);
    EXPECT_EQ(none2.to_uint64(), 0xF00Du);
    EXPECT_EQ(none_mmid.to_uint64(), 7u);
    EXPECT_EQ(r.command_word() & (ready | busy), 0u);
}

TEST_P(DbuMonitorTest, failed_commands_leave_the_command_word_idle) {
    struct case_t {
        const char* name;
        std::uint64_t address;
        std::uint32_t type;
        std::uint32_t size;
        const char* error;
    };
    const case_t cases[] = {
        // A mapped kernel address with an empty TLB: the load takes a TLB refill.
        {"TLB miss", 0xFFFFFFFFC0001000ull, dbu_monitor_type::virtual_memory, 4,
         "Command failed with response code 1 - Command triggered a re-entry to debug mode "
         "(DExcCode 2 - TLB Exception (Load or fetch))"},
        {"no such type", 0x1000, 77, 4,
         "Command failed with response code 3 - Unknown type (DExcCode 0 - Interrupt)"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        rig r(GetParam().big, 2);
        r.start();
        std::uint32_t word = 0;
        const session_test::failure f = failure_of([&] {
            r.monitor.read_generic(c.address, 1, c.type, c.size, false,
                                   reinterpret_cast<std::uint8_t*>(&word));
        });
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 1);
        EXPECT_EQ(f.text, c.error);
        EXPECT_EQ(r.command_word() & (ready | busy), 0u);
        EXPECT_TRUE(logged(255, 1, "log_and_raise", std::string(c.error) + "\n"));
        const std::string detail =
            "monitor command -read generic failed addr = 0x" + hex_of(c.address) +
            ", count = 1, type = " + std::to_string(c.type) + ", size = 4, imm = 0\n";
        EXPECT_NE(logged_text().find(detail), std::string::npos) << logged_text();
        // The monitor goes on serving.
        std::uint64_t value = 0;
        r.monitor.read_generic(3, 1, dbu_monitor_type::gpr, 8, false,
                               reinterpret_cast<std::uint8_t*>(&value));
        EXPECT_EQ(value, program_value(3));
    }
}

TEST_P(DbuMonitorTest, scripted_answers_are_reported_by_name) {
    struct case_t {
        std::uint32_t answer;
        const char* error; // nullptr: success
    };
    const case_t cases[] = {
        {0, nullptr},
        {4u << 3, nullptr},
        {(4u << 3) | 1,
         "Command failed with response code 1 - Command triggered a re-entry to debug mode "
         "(DExcCode 4 - Address Error (load or fetch))"},
        {(31u << 3) | 2, "Command failed with response code 2 - Unknown command (DExcCode 31 - "
                         "Reserved)"},
        {(30u << 3) | 5, "Command failed with response code 5 - unknown (DExcCode 30 - Cache Err)"},
        {(20u << 3) | 7, "Command failed with response code 7 - unknown (DExcCode 20 - Reserved)"},
    };
    for (const case_t& c : cases) {
        rig r(GetParam().big, 2);
        r.regs.answer = c.answer;
        const std::string text = failure_of([&] { r.monitor.freeze(); }).text;
        EXPECT_EQ(text, c.error ? c.error : "no error");
        EXPECT_EQ(r.command_word() & (ready | busy), 0u);
        if (c.error == nullptr) {
            r.monitor.write_command(dbu_monitor_command::freeze, 0, 8, true, false, true);
            EXPECT_EQ(r.monitor.wait_for_command(1), c.answer >> 3);
        }
    }
}

TEST_P(DbuMonitorTest, commands_that_never_finish_time_out) {
    struct case_t {
        bool stuck; // busy set, never finished; else never touched
        const char* error;
    };
    const case_t cases[] = {
        {false, "Timed out waiting for command (0x8 - Freeze (self local throttle), type 0x0 - "
                "unknown) to complete. (monitor never set the busy flag)"},
        {true, "Timed out waiting for command (0x8 - Freeze (self local throttle), type 0x0 - "
               "unknown) to complete."},
    };
    for (const case_t& c : cases) {
        rig r(GetParam().big, 2);
        r.clock.tick_us = 100;
        r.regs.asleep = !c.stuck;
        r.regs.stuck = c.stuck;
        const session_test::failure f = failure_of([&] { r.monitor.freeze(); });
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 1);
        EXPECT_EQ(f.text, c.error);
        EXPECT_EQ(r.command_word() & (ready | busy), 0u);
        EXPECT_EQ(r.command_word() & 0xFF, 8u) << "the command byte is kept";
    }
    // The type posted is named in the message; a larger multiplier waits longer.
    rig r(GetParam().big, 2);
    r.clock.tick_us = 100;
    r.regs.asleep = true;
    r.monitor.write_command(dbu_monitor_command::read_many, dbu_monitor_type::guest_cp0, 8, true,
                            false, true);
    const std::uint64_t before = r.clock.now_us();
    EXPECT_EQ(failure_of([&] { r.monitor.wait_for_command(3); }).text,
              "Timed out waiting for command (0x9 - Read many, type 0x63 - guest CP0) to "
              "complete. (monitor never set the busy flag)");
    EXPECT_GE(r.clock.now_us() - before, 3u * 5000u);
    const session_test::failure zero = failure_of([&] { r.monitor.wait_for_command(0); });
    EXPECT_EQ(zero.category, 2);
    EXPECT_EQ(zero.code, 1);
    EXPECT_EQ(zero.text, "Invalid wait_for_command multiplier.");
}

TEST_P(DbuMonitorTest, a_monitor_left_busy_is_forced_idle_before_the_next_command) {
    struct case_t {
        std::uint32_t left;
        const char* log; // nullptr: none
    };
    const case_t cases[] = {
        {busy | 0x0901, "DBU monitor was not in the Idle state (ready=0 busy=1)\n"},
        {ready | busy | 0x0901, "DBU monitor was not in the Idle state (ready=1 busy=1)\n"},
        {0x0901, nullptr},
    };
    for (const case_t& c : cases) {
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        // A monitor that does not run between commands leaves the word as it is.
        rig r(GetParam().big, 2, core, 0);
        r.start();
        r.regs.set_word(0xFC0, c.left);
        std::uint64_t value = 0;
        r.monitor.read_generic(4, 1, dbu_monitor_type::gpr, 8, false,
                               reinterpret_cast<std::uint8_t*>(&value));
        EXPECT_EQ(value, program_value(4));
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(255, 3, "write_command", c.log)) << logged_text();
        } else {
            EXPECT_EQ(logged_text().find("not in the Idle state"), std::string::npos);
        }
    }
}

TEST_P(DbuMonitorTest, command_words_as_posted) {
    struct case_t {
        std::uint32_t size;
        std::uint32_t word; // 0: refused
    };
    const case_t cases[] = {
        {1, 0x80000000},  {2, 0x81000000}, {4, 0x82000000}, {8, 0x83000000},
        {16, 0x84000000}, {0, 0},          {3, 0},          {32, 0},
    };
    for (const case_t& c : cases) {
        rig r(GetParam().big, 2);
        r.regs.asleep = true;
        r.regs.set_word(0xFC0, 0x38000000); // bits 29..27: zero when posted
        const session_test::failure f = failure_of([&] {
            r.monitor.write_command(dbu_monitor_command::write_many, 0xABCD, c.size, true, false,
                                    true);
        });
        if (c.word == 0) {
            EXPECT_EQ(f.text, "Got unknown command size " + std::to_string(c.size));
            EXPECT_EQ(f.code, 1);
        } else {
            EXPECT_EQ(f.text, "no error");
            EXPECT_EQ(r.command_word(), c.word | 0xABCD00 | 10) << c.size;
        }
    }
    // clear_command keeps everything but ready and busy; reset_command clears it all.
    rig r(GetParam().big, 2);
    r.regs.set_word(0xFC0, 0xFFFFFFFF);
    r.monitor.clear_command();
    EXPECT_EQ(r.command_word(), 0x3FFFFFFFu);
    r.monitor.reset_command();
    EXPECT_EQ(r.command_word(), 0u);
}

TEST_P(DbuMonitorTest, register_lists_and_their_limits) {
    // Register indices travel with their two 5-bit fields exchanged.
    struct entry_case {
        std::uint32_t index;
        std::uint64_t entry;
    };
    const entry_case entries[] = {{0x45, 0xA2}, {0, 0},        {31, 0x3E0},
                                  {32, 1},      {0xFF, 0x3E7}, {0x3FF, 0x3FF}};
    rig r(GetParam().big, 2);
    r.regs.answer = 0;
    std::vector<std::uint32_t> indices;
    for (const entry_case& e : entries) {
        indices.push_back(e.index);
    }
    std::vector<std::uint64_t> values(indices.size());
    r.monitor.read_many(indices, dbu_monitor_type::guest_cp0,
                        reinterpret_cast<std::uint8_t*>(values.data()));
    for (std::size_t i = 0; i < indices.size(); ++i) {
        EXPECT_EQ(r.regs.word(0x2D00 + 8 * i), entries[i].entry) << entries[i].index;
        EXPECT_EQ(values[i], entries[i].entry) << "the buffer read back after the command";
    }
    EXPECT_EQ(r.regs.word(0xFCC), indices.size());
    std::vector<std::uint64_t> written(indices.size(), 0x1111222233334444ull);
    r.monitor.write_many(indices, dbu_monitor_type::cp0, written);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        EXPECT_EQ(r.regs.word(0x2D00 + 16 * i), entries[i].entry);
        EXPECT_EQ(r.regs.word(0x2D08 + 16 * i), 0x33334444u);
        EXPECT_EQ(r.regs.word(0x2D0C + 16 * i), 0x11112222u);
    }

    // Only CP0 and guest CP0 travel in lists.
    for (const std::uint32_t type : {1u, 2u, 12u, 25u, 97u}) {
        const session_test::failure read =
            failure_of([&] { r.monitor.read_many({1}, type, nullptr); });
        EXPECT_EQ(read.code, 3);
        EXPECT_EQ(read.text,
                  "Incorrect memory type (" + std::to_string(type) + ") for read many command.");
        const session_test::failure write =
            failure_of([&] { r.monitor.write_many({1}, type, {0}); });
        EXPECT_EQ(write.code, 3);
        EXPECT_EQ(write.text,
                  "Incorrect memory type (" + std::to_string(type) + ") for write many command.");
    }

    // Register requests are cut into commands of at most max_elements registers.
    struct chunk_case {
        std::uint32_t type;
        std::uint32_t width;
        std::uint32_t first;
        std::uint32_t count;
        bool write;
        unsigned commands;
        std::uint32_t last_count;
    };
    const chunk_case chunks[] = {
        {dbu_monitor_type::cp0, 8, 0, 60, false, 1, 60},
        // Until the monitor is loaded the buffer is taken to be the small one.
        {dbu_monitor_type::cp0, 8, 0, 513, false, 2, 1},
        {dbu_monitor_type::cp0, 8, 10, 257, true, 2, 1},
        {dbu_monitor_type::cp0, 8, 10, 256, true, 1, 256},
        {dbu_monitor_type::gpr, 8, 0, 32, false, 1, 32},
        {dbu_monitor_type::double_float, 8, 0, 60, false, 2, 8},
        {dbu_monitor_type::msa_w, 16, 0, 32, true, 2, 6},
    };
    for (const chunk_case& c : chunks) {
        rig s(GetParam().big, 2);
        s.regs.answer = 0;
        std::vector<std::uint8_t> buffer(std::size_t{c.count} * c.width + 64);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            buffer[i] = static_cast<std::uint8_t>(i);
        }
        memory::request request = request_of(c.first, c.count, c.width, c.type, buffer.data());
        if (c.write) {
            s.monitor.write_registers(request);
        } else {
            s.monitor.read_registers(request);
        }
        EXPECT_EQ(s.regs.commands_served, c.commands) << c.type << "/" << c.count;
        EXPECT_EQ(s.regs.word(0xFCC), c.last_count) << c.type << "/" << c.count;
    }
}

TEST_P(DbuMonitorTest, immediate_transfers_hold_at_most_16_bytes) {
    rig r(GetParam().big, 2);
    r.regs.answer = 0;
    std::uint8_t data[32] = {};
    const session_test::failure read =
        failure_of([&] { r.monitor.read_generic(0, 3, 1, 8, true, data); });
    EXPECT_EQ(read.category, 2);
    EXPECT_EQ(read.code, 3);
    EXPECT_EQ(read.text, "Immediate read size cannot exceed 16 bytes.");
    const session_test::failure write =
        failure_of([&] { r.monitor.write_generic(0, 17, 25, 1, true, data, false); });
    EXPECT_EQ(write.code, 3);
    EXPECT_EQ(write.text, "Immediate write size cannot exceed 16 bytes.");
    EXPECT_EQ(r.regs.commands_served, 0u);
    r.monitor.read_generic(0, 16, 25, 1, true, data);
    r.monitor.write_generic(0, 4, 25, 4, true, data, false);
    EXPECT_EQ(r.regs.commands_served, 2u);
}

TEST(DbuMonitorTables, access_sizes_and_element_limits) {
    struct size_case {
        std::uint32_t type;
        std::uint32_t size; // 0: none
    };
    const size_case sizes[] = {{1, 8},   {2, 8},  {10, 8}, {12, 8}, {19, 8},
                               {97, 8},  {99, 8}, {13, 4}, {18, 4}, {40, 4},
                               {39, 16}, {25, 0}, {4, 0},  {98, 0}, {0, 0}};
    for (const size_case& c : sizes) {
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        if (c.size != 0) {
            EXPECT_EQ(dbu_monitor::get_access_size(c.type), c.size) << c.type;
            continue;
        }
        const session_test::failure f = failure_of([&] { dbu_monitor::get_access_size(c.type); });
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 3);
        EXPECT_EQ(f.text, "No access size found for memory type");
        EXPECT_TRUE(logged(255, 1, "get_access_size",
                           "No access size found for memory type " + std::to_string(c.type)));
    }
    server_log_detail::reset_for_tests();

    struct limit_case {
        std::uint32_t type;
        std::uint32_t command;
        std::uint32_t buffer;
        std::uint32_t most;
    };
    const limit_case limits[] = {
        {10, 9, 16384, 2048}, {99, 9, 4096, 512}, {10, 10, 16384, 1024}, {1, 10, 4096, 256},
        {10, 1, 16384, 52},   {99, 2, 4096, 52},  {13, 1, 4096, 52},     {40, 2, 16384, 52},
        {97, 1, 4096, 52},    {39, 1, 16384, 26}, {1, 1, 16384, 2048},   {2, 2, 4096, 512},
    };
    for (const limit_case& c : limits) {
        EXPECT_EQ(dbu_monitor::max_elements(c.type, c.command, c.buffer), c.most)
            << c.type << "/" << c.command << "/" << c.buffer;
    }
}

TEST(DbuMonitorTables, names) {
    EXPECT_STREQ(dbu_monitor_command_name(8), "Freeze (self local throttle)");
    EXPECT_STREQ(dbu_monitor_command_name(11), "unknown");
    EXPECT_STREQ(dbu_monitor_type_name(98), "guest TLB");
    EXPECT_STREQ(dbu_monitor_type_name(3), "unknown");
    EXPECT_STREQ(dbu_monitor_exception_name(14), "MSA FPE");
    EXPECT_STREQ(dbu_monitor_exception_name(26), "DSP Disabled");
}

} // namespace
