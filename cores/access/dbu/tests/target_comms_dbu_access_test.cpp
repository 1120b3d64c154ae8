// The register, memory, cache and ring-bus half of the DBU comms, over DBU registers in front of
// a MIPS64 release 6 core that runs the real debug monitor, with a small register ring bus
// behind the request-buffer registers.

#include "cores/access/dbu/target_comms_dbu.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/tests/support/fake_dbu_regs.h"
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
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using access_test::logged;
using access_test::logged_text;
using access_testing::fake_dbu_regs;
using access_testing::monitor_dbu_regs;
using session_test::failure_of;

// Log tags and own-core slave addresses of a rig carry core 1, a nonzero core number, so one that
// dropped the core field would not match. The board rig passes core 0 instead.
constexpr int soc = 0;
constexpr int core = 1;
constexpr std::uint64_t kseg0 = 0xFFFFFFFF80000000ull;

// Builds the selector word of a ring-bus endpoint: destination from bit 12 up, core from bit 6, VP
// in the low six bits. slave(34, 1, 0) gives 0x22000 | 0x40 = 0x22040. Nothing is masked, so a
// core number or VP of 64 or more would spill into the next field.
constexpr std::uint32_t slave(std::uint32_t destination, std::uint32_t core_number,
                              std::uint32_t vp) {
    return (destination << 12) | (core_number << 6) | vp;
}

// The start value of a general register, different for each number and different in its two
// halves, so a swapped register or a lost upper word shows. Register 2 holds 0xA5A5020002020202:
// the number sits in bits 40 to 47 and again in each of the four low bytes.
std::uint64_t program_value(unsigned r) {
    return 0xA5A5000000000000ull | (std::uint64_t{r} << 40) | (0x01010101u * r);
}

// Fills in the transport's setup and adjusts the caller's settings and clock on the way. The setup
// holds plain pointers to both, and to the chain state if there is one, so they must outlive the
// transport. The registers come in by value, which leaves the rig its own share of them.
target_comms_dbu::setup setup_for(std::shared_ptr<dbu_regs> regs, int core_number,
                                  core_part& settings, access_testing::stepping_clock& clock,
                                  comms::scan_chain_state* chain) {
    settings.dbu.monitor_command_timeout = 5;
    settings.ejtag.fpga_fast_read = false;
    settings.ejtag.fpga_fast_write = false;
    clock.tick_us = 1;
    target_comms_dbu::setup s;
    s.regs = std::move(regs);
    s.soc = soc;
    s.core = core_number;
    s.settings = &settings;
    s.chain_state = chain;
    s.clock = &clock;
    return s;
}

// The transport over DBU registers with a ring bus whose registers the test sets, and a
// monitor that answers every command at once without doing anything.
struct rig {
    explicit rig(bool big = false, comms::scan_chain_state* chain = nullptr)
        : regs(std::make_shared<fake_dbu_regs>()),
          comms(setup_for(regs, core, settings, clock, chain)) {
        regs->serve_commands = true;
        // Puts 2 in the field from bit 12 up, which the register dump prints as dx_Size. Tests
        // that compare the whole control word, such as the bus-error one, count on this 0x2000.
        regs->control = 2u << 12;
        // The byte order as the power controller reports it.
        regs->set_rb_register(slave(33, core, 0), 0x20, 0x300);
        // Revision 0x300 makes the CPC word at 0x140 the source of the byte order, so its lowest
        // bit decides here. The GCR word is left out of it.
        regs->set_rb_register(slave(33, core, 0), 0x140, big ? 1 : 0);
    }
    // Counts the recorded register calls that start with the prefix. rfind with position 0 can
    // match only at the start of the string, so a prefix that appears later in a call is not
    // counted.
    std::size_t count(const std::string& prefix) const {
        return static_cast<std::size_t>(
            std::count_if(regs->calls.begin(), regs->calls.end(),
                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    // The commands posted to the monitor: (command, type).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> posted() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
        for (std::uint32_t word : regs->posted) {
            // The command is the low byte and the type the 16 bits above it; the top byte is
            // dropped. A posted word of 0x00000A09 comes out as (9, 10), a read of many CP0
            // registers.
            found.emplace_back(word & 0xFFu, (word >> 8) & 0xFFFFu);
        }
        return found;
    }

    // Members are initialised in the order they are declared, and building the transport writes to
    // the settings and the clock and takes their addresses. With comms declared ahead of them,
    // their own initialisation would run later and undo what setup_for had set.
    core_part settings = default_settings().core;
    access_testing::stepping_clock clock;
    std::shared_ptr<fake_dbu_regs> regs;
    target_comms_dbu comms;
};

// The transport over the simulated board's DBU cluster, whose VP runs the real monitor.
struct board_rig {
    // This transport sits on core 0, so logged_by_rig, whose tag names core 1, does not find its
    // lines. The size code picks the monitor's data buffer; the compression test passes 1 for the
    // small one.
    explicit board_rig(bool big, std::uint32_t size_code = 2)
        : regs(std::make_shared<monitor_dbu_regs>(big, size_code)),
          comms(setup_for(regs, 0, settings, clock, nullptr)) {
        // Starts at 1 because register 0 of a MIPS core is hard-wired to zero and holds no value.
        for (unsigned r = 1; r < 32; ++r) {
            regs->cpu().set_gpr(r, program_value(r));
        }
        regs->cpu().set_pc(kseg0 + 0x1230);
    }
    // The monitor loaded and the VP in debug mode.
    void start() {
        // The load has to come first: entering debug mode runs the monitor, which must be in place
        // by then.
        comms.monitor().load(false);
        // A failed ASSERT leaves only this helper and not the test that called it, so the test
        // goes on and reports further failures of its own.
        ASSERT_TRUE(regs->enter());
    }

    core_part settings = default_settings().core;
    access_testing::stepping_clock clock;
    std::shared_ptr<monitor_dbu_regs> regs;
    target_comms_dbu comms;
};

// Whether the logs hold the text as the transport of the rig (SoC 0, core 1) logged it.
bool logged_by_rig(int level, const char* source, const std::string& text) {
    // Indexed by log level, so the order of the tags is the order of the levels, 0 to 8. Each tag
    // is four characters wide, padded with a space where needed, because the log head is matched
    // character by character.
    static const char* const tags[] = {"off ", "exc ", "err ", "warn", "info",
                                       "dbg ", "clam", "jtag", "mem "};
    char head[96];
    // The source name is cut or padded to exactly 25 characters. An error from read_dbu_reg is
    // looked up as ":s0c1:err : read_dbu_reg", 13 spaces of padding, then " : " and the text.
    std::snprintf(head, sizeof head, ":s%dc%d:%s: %-25.25s : ", soc, core, tags[level], source);
    // Searches everything logged since the last reset. A loop that expects the same text in more
    // than one case must clear the logs between them, or an earlier line would satisfy a later
    // check.
    return logged_text().find(head + text) != std::string::npos;
}

// Builds a request over the caller's buffer, given as a length in bytes; the range ends at start +
// length. Reads store straight into that buffer, so it must hold length bytes and live as long as
// the request is used. The type is narrowed to eight bits, so 255 is the largest that arrives
// unchanged.
memory::request request_of(std::uint64_t start, std::uint64_t length, std::uint32_t width,
                           std::uint32_t type, void* buffer,
                           std::uint32_t kind = TargetAddress::kind_64) {
    memory::request r(0, zel::make_range(start, start + length, kind),
                      static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t>(type));
    // The constructor call above does not pass the access width, so it is set afterwards. The
    // thread is handled the same way by the tests that need one.
    r.width = width;
    return r;
}

class DbuComms : public access_test::logged_test {};

// --- the register-to-ring-bus mapping ---

TEST_F(DbuComms, register_indices_map_to_their_ring_bus_location) {
    // wide_in is the width the caller asks for and wide the width it gets. A word register such as
    // perfcnt0, or an offset with bit 2 set, turns a wide request into a word access, while a
    // request for a word stays one.
    struct case_t {
        std::uint32_t index;
        bool wide_in;
        std::uint32_t destination;
        std::uint32_t offset;
        bool wide;
    };
    // Debug-segment registers have no fixed destination: they are reached at the number of the
    // core itself, so their rows expect 3. The fixed destinations in the table are 24, 33, 34 and
    // 36.
    constexpr std::uint32_t own = 3; // the caller's core
    const case_t cases[] = {
        {722, true, own, 0x1000, true},  // ejtag_ibs: the table's debug-segment offset
        {1065, false, own, 0x0, false},  // dbu_drseg_vccontrol1
        {1066, true, own, 0x8, true},    // dbu_drseg_vccontrol2
        {1073, true, own, 0x1D8, true},  // two indices, one register
        {1074, true, own, 0x1D8, true},  //
        {1076, true, own, 0x1B0, false}, // perfcnt0: a word register
        {0x8010, true, own, 0x80, true}, // 64-bit debug-segment words
        {0x4003, true, own, 0xC, false}, // 32-bit ones
        {1080, true, 34, 0x0, true},     // gcr_config
        {1120, false, 34, 0x140, false}, // gcr_sys_config
        {1291, true, 34, 0x2010, true},  // gcr_cl_config
        {1307, true, 34, 0x6008, true},  // gcr_db_tcbcontrolb
        {1441, false, 33, 0x20, false},  // cpc_revision_reg
        {1452, true, 33, 0x2030, true},  // cpc_cl_vp_running_reg
        {4549, true, 24, 0x60A0, true},  // gic_sh_debugm_status
        {4550, true, 24, 0x8000, true},  // gic_vl_ctl
        {4551, true, 24, 0x8004, false}, // a word offset is never a 64-bit access
        {4583, true, 24, 4583 * 4 + 14568 + 4, true},
        {4585, true, 24, 4585 * 4 + 14568 + 8, false},
        {4589, true, 24, 4589 * 4 + 14568 + 12, true},
        {4591, true, 24, 4591 * 4 + 14568 + 16, false},
        {7690, true, 36, 0x120, true},   // dbu_tf_data0
        {7700, true, own, 0x3010, true}, // drseg_tcbcontrolb
        {7709, true, own, 0x3080, true}, // drseg_tcbcontrold
        {41472, true, 36, 352, true},    // dbu_tf_stuser
        {41473, true, 36, 360, true},    // dbu_tf_stcontrol
        {41514, true, 33, 0x140, true},  // cpc_sys_config
        {42516, true, 33, 0x2090, true}, // cpc_cl_config
    };
    // The offsets follow from the index. 0x8010 is the 16th doubleword, 16 * 8 = 0x80, and 0x4003
    // the third word, 3 * 4 = 0xC. Index 4583 gives 18332 + 14568 + 4 = 0x8088, a multiple of 8
    // and so wide; 4585 gives 18340 + 14568 + 8 = 0x8094, which has bit 2 set and stays a word.
    for (const case_t& c : cases) {
        const rrb_location at = get_rrb_dest_from_index(c.index, own, c.wide_in);
        EXPECT_EQ(at.destination, c.destination) << c.index;
        EXPECT_EQ(at.offset, c.offset) << c.index;
        EXPECT_EQ(at.wide, c.wide) << c.index;
    }
}

TEST_F(DbuComms, indices_without_a_ring_bus_location_are_refused) {
    struct case_t {
        std::uint32_t index;
        const char* text;
        bool logged_line;
    };
    // Both ends of the range and the holes inside it. The last text spells "Access" with a
    // capital, unlike the others, and the strings are compared exactly. 1075 is refused by its
    // exception alone, with no line in the log.
    const case_t cases[] = {
        {1075, "Register No longer exists\n", false},
        {1064, "Register Index out of range for RRB access\n", true},
        {100, "Register Index out of range for RRB access\n", true},
        // Below the DBU space's first register the offset would wrap around.
        {7622, "Register Index out of range for RRB access\n", true},
        {42517, "Register Index out of range for RRB Access\n", true},
    };
    for (const case_t& c : cases) {
        // Three of the cases share one text. Without the reset, the line logged for 1064 would
        // also pass for 100 and 7622.
        server_log_detail::reset_for_tests();
        const session_test::failure f =
            failure_of([&] { get_rrb_dest_from_index(c.index, 0, true); });
        EXPECT_EQ(f.code, exceptions::code::bad_parameter) << c.index;
        EXPECT_EQ(f.text, c.text) << c.index;
        // The lookup is a free function with no transport behind it, so its line does not carry
        // the rig's SoC and core and cannot be matched through logged_by_rig.
        EXPECT_EQ(logged(255, server_log_level::error, "get_rrb_dest_from_index", c.text),
                  c.logged_line)
            << c.index;
    }
}

// The error code is a two-bit field of the control register, so these four names cover every value
// it can take.
TEST_F(DbuComms, bus_error_names) {
    EXPECT_STREQ(rb_error_text(0), "No error");
    EXPECT_STREQ(rb_error_text(1), "Endpoint Unavailable Error (EUE)");
    EXPECT_STREQ(rb_error_text(2), "Destination Not Found Error (DNFE)");
    EXPECT_STREQ(rb_error_text(3), "Bus Parity Error (BPE)");
}

// --- ring-bus transactions ---

TEST_F(DbuComms, ring_bus_reads_and_writes_reach_the_destination_register) {
    // slave and offset say where the fake bus keeps the register, apart from the transport's own
    // mapping. stored is always the full doubleword around that offset, even for a word register.
    struct case_t {
        std::uint32_t index;
        std::uint32_t target_core;
        std::uint32_t thread;
        std::uint32_t slave;
        std::uint32_t offset;
        std::uint64_t stored;
        std::uint64_t read; // what the read answers
    };
    const case_t cases[] = {
        // Word registers reach the half their offset selects.
        {1080, 0, 0, slave(34, 0, 0), 0x0, 0x1111222233334444ull, 0x33334444},
        {1441, 2, 0, slave(33, 2, 0), 0x20, 0x0000000500000300ull, 0x300},
        {4551, 0, 0, slave(24, 0, 0), 0x8004, 0x9999888877776666ull, 0x99998888},
        // 64-bit words, and a VP's debug segment on its own core.
        {0x8010, 3, 2, slave(3, 3, 2), 0x80, 0x0123456789ABCDEFull, 0x0123456789ABCDEFull},
        {1066, 1, 3, slave(1, 1, 3), 0x8, 7, 7},
        // The PC-sampling words are read whole: a sample's valid bit is bit 63.
        {1069, 0, 1, slave(0, 0, 1), 0x1F8, 0xBFFFFFFF80001234ull, 0xBFFFFFFF80001234ull},
        {1068, 2, 0, slave(2, 2, 0), 0x100, 0x0000000100000003ull, 0x0000000100000003ull},
    };
    for (const case_t& c : cases) {
        // A new rig for each case starts with nothing selected and no registers left over from the
        // case before.
        rig r;
        r.regs->set_rb_register(c.slave, c.offset, c.stored);
        EXPECT_EQ(r.comms.read_other_core_rrb_reg(c.target_core, c.thread, c.index), c.read)
            << c.index;
        r.comms.write_other_core_rrb_reg(c.target_core, c.thread, c.index, 0xFEEDFACE0BADF00Dull);
        // Writes are 64-bit where the offset allows it.
        const bool word_offset = (c.offset & 4) != 0;
        // Index 1080 is read as a word but written as a doubleword, so both halves change. Index
        // 4551 sits at 0x8004 and takes only the low word of the value, into the upper half:
        // 0x9999888877776666 becomes 0x0BADF00D77776666.
        EXPECT_EQ(r.regs->rb_register(c.slave, c.offset),
                  word_offset ? (0xBADF00Dull << 32) | (c.stored & 0xFFFFFFFFull)
                              : 0xFEEDFACE0BADF00Dull)
            << c.index;
    }
}

TEST_F(DbuComms, the_selectors_are_written_only_when_they_change) {
    // Stands for the state of one TAP that both transports use. Each rig still has its own fake
    // registers, so a selector written through a never shows up in the calls of b.
    comms::scan_chain_state chain;
    rig a(false, &chain);
    rig b(false, &chain);
    a.comms.read_other_core_rrb_reg(0, 1, 1080);
    // Index 1081 has the same destination, core and VP as 1080, so the selectors from the first
    // read still hold and neither is written again.
    a.comms.read_other_core_rrb_reg(0, 1, 1081);
    EXPECT_EQ(a.count("slave"), 1u);
    EXPECT_EQ(a.count("cluster"), 1u);
    a.comms.read_other_core_rrb_reg(0, 1, 1441); // the CPC
    a.comms.read_other_core_rrb_reg(0, 2, 1441); // another VP
    a.comms.write_other_core_rrb_reg(0, 2, 1441, 0);
    // One write for the GCR, one for the move to the CPC and one for the change from VP 1 to VP 2.
    // The write to 1441 goes to the same endpoint as the read before it and adds none.
    EXPECT_EQ(a.count("slave"), 3u);
    EXPECT_EQ(a.count("cluster"), 1u);
    // The shared state holds the last selector, 33 << 12 | 2 = 0x21002, and it is compared with
    // this value that the next access decides whether to write.
    EXPECT_EQ(chain.slave_address, static_cast<std::int64_t>(slave(33, 0, 2)));
    // A second transport on the same TAP trusts what the first wrote...
    b.comms.read_other_core_rrb_reg(0, 2, 1442);
    EXPECT_EQ(b.count("slave"), 0u);
    // ...until someone writes the register by its index.
    b.comms.write_dbu_reg(dbu_register_index::slave_address, 0);
    b.comms.read_other_core_rrb_reg(0, 2, 1442);
    // One write is the call by index itself; the other comes from the read, which no longer relies
    // on the remembered selector and has to select the CPC again.
    EXPECT_EQ(b.count("slave"), 2u);
    // The cluster selector has now been written through b as well, although only the slave address
    // was written by index.
    EXPECT_EQ(b.count("cluster"), 1u);
    // A TAP reset or a state reset puts the selectors back to their reset values: both are
    // written again. A reset of the system line leaves the TAP alone.
    const struct {
        const char* name;
        std::function<void()> reset;
        bool forgets;
    } resets[] = {
        {"system line", [&] { b.comms.assert_reset(comms_reset::system, true); }, false},
        {"TMS", [&] { b.comms.assert_reset(comms_reset::tap_state_machine, true); }, true},
        {"nTRST", [&] { b.comms.assert_reset(comms_reset::tap_trst, true); }, true},
        {"state reset", [&] { b.comms.simple_action(0, comms_action::reset_state); }, true},
    };
    // The order of the rows matters only in that the selectors are valid when each begins. The
    // read after every reset sees to that, since it selects again whatever was forgotten.
    for (const auto& r : resets) {
        SCOPED_TRACE(r.name);
        // The counts grow over the whole test, so each case looks at the difference. The read in
        // between goes to the endpoint already selected, so a new selector write can come only
        // from the reset.
        const std::size_t slave_before = b.count("slave");
        const std::size_t cluster_before = b.count("cluster");
        r.reset();
        b.comms.read_other_core_rrb_reg(0, 2, 1442);
        EXPECT_EQ(b.count("slave") - slave_before, r.forgets ? 1u : 0u);
        EXPECT_EQ(b.count("cluster") - cluster_before, r.forgets ? 1u : 0u);
    }
}

TEST_F(DbuComms, a_bus_error_resets_the_ring_bus_and_tries_once_more) {
    // failures is how many transactions in a row the fake bus answers with the error. One leaves
    // the retry to succeed; two use up the first try and the only retry, and the call fails.
    struct case_t {
        bool write;
        unsigned failures;
        std::uint32_t code;
        const char* error; // empty: the retry succeeds
    };
    const case_t cases[] = {
        {false, 1, 2, ""},
        {true, 1, 1, ""},
        {false, 2, 2, "Error during RB Access (2 - Destination Not Found Error (DNFE))"},
        {true, 2, 3, "Error during RB Access (3 - Bus Parity Error (BPE))"},
    };
    for (const case_t& c : cases) {
        server_log_detail::reset_for_tests();
        rig r;
        // The read cases expect this value back, and the write cases replace it with 0xCD.
        r.regs->set_rb_register(slave(34, 0, 0), 0x140, 0xAB);
        r.regs->rb_failures = c.failures;
        r.regs->rb_error_code = c.code;
        std::uint64_t value = 0;
        const session_test::failure f = failure_of([&] {
            if (c.write) {
                r.comms.write_other_core_rrb_reg(0, 0, 1120, 0xCD);
            } else {
                value = r.comms.read_other_core_rrb_reg(0, 0, 1120);
            }
        });
        // The logged line ends in a newline; the text of the exception has none. That is why the
        // table's error strings are not reused here.
        const std::string rb_error =
            (std::string("Error during RB Access (") + std::to_string(c.code) + " - " +
             rb_error_text(c.code) + ")\n");
        EXPECT_TRUE(logged_by_rig(server_log_level::exception, "scan_until_valid", rb_error))
            << logged_text();
        EXPECT_TRUE(logged_by_rig(server_log_level::warning, "scan_until_valid",
                                  "Resetting RRB and re-trying\n"));
        EXPECT_EQ(r.count("rrb reset"), 1u);
        // Two transactions in every case, whether or not the second succeeds: there is no third
        // try.
        EXPECT_EQ(r.regs->rb_transactions, 2u);
        if (*c.error == '\0') {
            // failure_of answers "no error" when the call throws nothing, so a recovered bus error
            // stays hidden from the caller and shows only in the log.
            EXPECT_EQ(f.text, "no error");
            EXPECT_EQ(c.write ? r.regs->rb_register(slave(34, 0, 0), 0x140) : value,
                      c.write ? 0xCDu : 0xABu);
            // Bits 6 and 7 of the control register hold the error code. Left set, they would make
            // the next access look failed as well.
            EXPECT_EQ((r.regs->read_control() >> 6) & 3, 0u) << "the reset cleared the error";
            continue;
        }
        EXPECT_EQ(f.code, exceptions::code::command_fatal);
        EXPECT_EQ(f.text, c.error);
        // The same register is read with 32 bits and written with 64, since offset 0x140 is a
        // multiple of 8. The destination is in decimal here, while the dump below shows the same
        // 34 in hex as dest_id:22.
        const std::string failure = std::string("RRB ") + (c.write ? "write" : "read") +
                                    " failed - ClusterID:0 DestID:34 (GCR) CoreID:0 VPEID:0 "
                                    "addr:0x140 size:" +
                                    (c.write ? "64" : "32") + "\n";
        EXPECT_TRUE(logged_by_rig(server_log_level::error, "log_failure", failure))
            << logged_text();
        // The dump of the registers with their fields, as the failure left them.
        EXPECT_TRUE(logged_by_rig(server_log_level::info, "dump_regs",
                                  "Slave Address   0x00022000 (vpe_id:0 core_id:00 dest_id:22)\n"))
            << logged_text();
        // Control starts as 0x2000 from the rig. The failure adds the occurred bit, 0x100, and the
        // code shifted left by 6: code 2 gives 0x2180 and code 3 gives 0x21C0. Hence just one
        // digit of the text depends on the case.
        const std::string control =
            (std::string("Control         0x000021") + (c.code == 2 ? "8" : "c") +
             "0 (gt:0 pracc:0 rrb_reset:0 dxerr:0 rberr:" + std::to_string(c.code) +
             " rb_buserr_occured:1 dx_Size:2 dx_fdcsize:0)\n");
        EXPECT_TRUE(logged_by_rig(server_log_level::info, "dump_regs", control)) << logged_text();
    }
}

TEST_F(DbuComms, a_register_that_never_shows_valid_times_out_after_one_retry) {
    rig r;
    r.clock.tick_us = 1000; // a hundred polls to the time-out
    // The time-out takes the same way as a bus error: reset the ring bus once, try again, then
    // give up with a fatal error and a dump.
    r.regs->rb_never_valid = true;
    const session_test::failure f =
        failure_of([&] { r.comms.read_other_core_rrb_reg(core, 0, 1452); });
    EXPECT_EQ(f.code, exceptions::code::command_fatal);
    EXPECT_EQ(f.text, "Time Out on RB Access waiting for rbaddr.valid = 1");
    EXPECT_TRUE(logged_by_rig(server_log_level::error, "scan_until_valid",
                              "Time Out on RB Access waiting for rbaddr.valid = 1\n"));
    EXPECT_EQ(r.count("rrb reset"), 1u);
    // The address field starts at bit 2 of the register, so offset 0x2030 is shown as 0x2030 / 4 =
    // 0x80C in it, while the whole register still reads 0x00002030.
    EXPECT_TRUE(
        logged_by_rig(server_log_level::info, "dump_regs",
                      "RB Addr         0x00002030 (valid:0 err:0 addr:0080c wr:0 inc:0 sz:0 "
                      "unused:00)\n"))
        << logged_text();
    EXPECT_TRUE(logged_by_rig(server_log_level::error, "log_failure",
                              "RRB read failed - ClusterID:0 DestID:33 (CPC) CoreID:1 VPEID:0 "
                              "addr:0x2030 size:32\n"));
}

// --- the DBU's own registers ---

TEST_F(DbuComms, dbu_registers_by_index) {
    rig r;
    r.regs->control = 0x2000;
    // The same layout as slave() builds: destination 34, core 1, VP 0.
    r.regs->slave_address = 0x22040;
    r.regs->cluster_address = 0x5;
    EXPECT_EQ(r.comms.read_dbu_reg(dbu_register_index::control), 0x2000u);
    EXPECT_EQ(r.comms.read_dbu_reg(dbu_register_index::slave_address), 0x22040u);
    EXPECT_EQ(r.comms.read_dbu_reg(dbu_register_index::cluster_address), 0x5u);
    EXPECT_EQ(r.comms.read_dbu_reg(dbu_register_index::rb_bus_error_info), 0u);

    struct case_t {
        std::uint32_t index;
        bool write;
        const char* text;
        const char* source;
    };
    // Reads are refused for indices that are no DBU register. The three writes go to registers
    // that exist but only answer reads; the bus error info, for one, was read just above.
    const case_t refused[] = {
        {1050, false, "Register Index out of range dbu regs\n", "read_dbu_reg"},
        {1064, false, "Register Index out of range dbu regs\n", "read_dbu_reg"},
        {dbu_register_index::idcode, true, "Register Index out of range for dbu regs\n",
         "write_dbu_reg"},
        {dbu_register_index::rb_header, true, "Register Index out of range for dbu regs\n",
         "write_dbu_reg"},
        {dbu_register_index::rb_bus_error_info, true, "Register Index out of range for dbu regs\n",
         "write_dbu_reg"},
    };
    for (const case_t& c : refused) {
        server_log_detail::reset_for_tests();
        const session_test::failure f = failure_of([&] {
            if (c.write) {
                r.comms.write_dbu_reg(c.index, 0);
            } else {
                r.comms.read_dbu_reg(c.index);
            }
        });
        EXPECT_EQ(f.code, exceptions::code::bad_parameter) << c.index;
        EXPECT_EQ(f.text, c.text) << c.index;
        // The logged line has one wording for both directions, with "for dbu regs", while the
        // exception of a read leaves out the "for". So the text of the table is not used for the
        // log.
        EXPECT_TRUE(logged_by_rig(server_log_level::error, c.source,
                                  "Register Index out of range for dbu regs\n"))
            << c.index;
    }
}

TEST_F(DbuComms, dx_fdcsize_is_kept_to_what_the_dmxseg_allows) {
    struct case_t {
        std::uint32_t fdc_size;
        std::uint32_t dx_size; // of the control register before
        std::uint32_t written;
    };
    // A size of 0 is kept as it is. Any other is raised to at least 3 and held to at most 5, or to
    // at most 3 when the DX size is below 2. So 6 with DX size 2 becomes 5, and 4 with DX size 1
    // becomes 3.
    const case_t cases[] = {
        {0, 0, 0}, {1, 4, 3}, {2, 4, 3}, {3, 0, 3}, {4, 1, 3},
        {4, 2, 4}, {5, 3, 5}, {6, 2, 5}, {7, 7, 5}, {7, 0, 3},
    };
    for (const case_t& c : cases) {
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        rig r;
        r.regs->control = c.dx_size << 12;
        // The new value has a DX size of 1 in its own bits, 0x1000, yet 4 is accepted when the
        // register held 2 before. The limit comes from the register's present content, not from
        // the value being written.
        r.comms.write_dbu_reg(dbu_register_index::control, (c.fdc_size << 16) | 0x1001);
        EXPECT_EQ(r.regs->control, (c.written << 16) | 0x1001) << c.fdc_size << "/" << c.dx_size;
        // The warning is expected exactly when the size had to be changed. The remaining bits,
        // 0x1001, are written in either case.
        EXPECT_EQ(logged_by_rig(server_log_level::warning, "write_dbu_reg",
                                "Trying to set DX_FDCSIZE to an invalid value, ignoring.\n"),
                  c.written != c.fdc_size)
            << c.fdc_size << "/" << c.dx_size;
    }
}

TEST_F(DbuComms, the_byte_order_comes_from_the_cpc_or_the_gcr) {
    struct case_t {
        std::uint64_t revision;
        std::uint64_t cpc_config;
        std::uint64_t gcr_config;
        bool big;
    };
    // The revision 0x300 is the first for which the CPC decides; 0x2FF still goes by the GCR. The
    // two configuration words always disagree, so asking the wrong one gives the wrong byte order.
    const case_t cases[] = {
        {0x300, 1, 0, true}, {0x300, 0, 1, false}, {0x2FF, 1, 0, false}, {0x2FF, 0, 1, true}};
    for (const case_t& c : cases) {
        rig r;
        r.regs->set_rb_register(slave(33, core, 0), 0x20, c.revision);
        r.regs->set_rb_register(slave(33, core, 0), 0x140, c.cpc_config);
        r.regs->set_rb_register(slave(34, core, 0), 0x140, c.gcr_config);
        EXPECT_EQ(r.comms.is_big_endian(), c.big) << std::hex << c.revision;
    }
}

// --- register lists ---

class DbuCommsOrders : public access_test::logged_test,
                       public ::testing::WithParamInterface<bool> {};

// Runs every DbuCommsOrders test twice, once little and once big endian. The name generator puts
// the byte order in the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(both, DbuCommsOrders, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

TEST_F(DbuComms, register_lists_go_to_the_monitor_in_runs) {
    struct case_t {
        const char* name;
        // Pairs of a register index and its size in bytes. A run is a stretch of consecutive
        // indices of one type that goes to the monitor as a single command, so the number of
        // posted pairs is the number of runs.
        std::vector<comms::register_entry> entries;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> posted; // (command, type)
    };
    // Registers 1 to 3 and then 66 make two commands, as the type changes from 1 to 2. 1 followed
    // by 3 and 4 also makes two, both of type 1, because 2 is missing. Floating-point control
    // registers are posted one at a time, even the neighbours 69 and 70.
    const case_t cases[] = {
        {"general registers, then pc", {{1, 8}, {2, 8}, {3, 8}, {66, 8}}, {{1, 1}, {1, 2}}},
        {"general registers, then f0", {{1, 8}, {2, 8}, {3, 8}, {32, 4}}, {{1, 1}, {1, 18}}},
        {"a gap starts a run", {{1, 8}, {3, 8}, {4, 8}}, {{1, 1}, {1, 1}}},
        {"hi and lo are no monitor registers", {{64, 8}, {65, 8}}, {}},
        {"CP0 in one list", {{72 + 12, 8}, {72 + 13, 8}, {72 + 14, 8}}, {{9, 10}}},
        {"floating-point control, one each",
         {{67, 4}, {69, 4}, {70, 4}},
         {{1, 13}, {1, 13}, {1, 13}}},
        {"MSA vectors", {{367, 16}, {368, 16}}, {{1, 39}}},
        {"guest CP0", {{431, 8}, {432, 8}}, {{9, 99}}},
        {"the ring bus between two runs", {{5, 8}, {1080, 4}, {6, 8}}, {{1, 1}, {1, 1}}},
    };
    for (const case_t& c : cases) {
        rig r;
        // Four words for each entry is room enough for the largest size used, the 16 bytes of an
        // MSA vector.
        std::vector<std::uint32_t> values(4 * c.entries.size(), 0xEEEEEEEE);
        comms::register_list list(c.entries.data(), c.entries.size(), values.data(), values.size());
        r.comms.read_register_list(0, list);
        EXPECT_EQ(r.posted(), c.posted) << c.name;
        // Drops the commands of the read, so the comparison below sees only those of the write.
        r.regs->posted.clear();
        r.comms.write_register_list(0, list);
        // Writes go in the same runs: write many for CP0, write otherwise.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> writes = c.posted;
        for (auto& p : writes) {
            // Command 9 reads many CP0 registers and 10 writes them; 1 and 2 are the read and
            // write for all other types. The types themselves stay the same in both directions.
            p.first = p.first == 9 ? 10 : 2;
        }
        EXPECT_EQ(r.posted(), writes) << c.name;
    }
}

TEST_P(DbuCommsOrders, values_go_in_by_each_entry_size) {
    board_rig r(GetParam());
    r.start();
    // Exactly the words the sizes take: any store past them shows under the address sanitizer.
    const std::vector<comms::register_entry> entries{{1, 4}, {2, 8}, {3, 2}, {1080, 8}, {4, 1}};
    // The sizes 4, 8, 2, 8 and 1 take 1 + 2 + 1 + 2 + 1 = 7 words. An entry smaller than a word
    // still uses a whole one.
    std::vector<std::uint32_t> values(7, 0xEEEEEEEE);
    comms::register_list list(entries, values);
    r.comms.read_register_list(0, list);
    EXPECT_EQ(values[0], static_cast<std::uint32_t>(program_value(1)));
    // An eight-byte value is stored low word first in both byte orders: register 2 gives
    // 0x02020202 and then 0xA5A50200.
    EXPECT_EQ(values[1], static_cast<std::uint32_t>(program_value(2)));
    EXPECT_EQ(values[2], static_cast<std::uint32_t>(program_value(2) >> 32));
    // A short entry is cut to its size and the rest of its word cleared, so the filler must be
    // gone: register 3 gives 0x00000303.
    EXPECT_EQ(values[3], program_value(3) & 0xFFFF);
    EXPECT_EQ(values[4], 0u) << "gcr_config: one core";
    EXPECT_EQ(values[5], 0u);
    EXPECT_EQ(values[6], program_value(4) & 0xFF);
}

TEST_P(DbuCommsOrders, written_registers_read_back) {
    board_rig r(GetParam());
    r.start();
    // Two general registers, the pc and the VP's VC control 2 word on the ring bus.
    const std::vector<comms::register_entry> entries{{7, 8}, {8, 8}, {66, 8}, {1066, 4}};
    // Two words for each of the three 8-byte registers, low word first, and one for the ring-bus
    // word. The pc is therefore 0xFFFFFFFF80002000.
    std::vector<std::uint32_t> values{0x11111111, 0x22222222, 0x33333333, 0x44444444,
                                      0x80002000, 0xFFFFFFFF, 0x40};
    const comms::register_list list(entries, values);
    r.comms.write_register_list(0, list);
    // Looks at the simulated VP itself. Reading back through the transport alone would not notice
    // a write and a read that both went to the same wrong place.
    EXPECT_EQ(r.regs->vp().vc_control2(), 0x40u);
    std::vector<std::uint32_t> back(values.size(), 0);
    comms::register_list readback(entries, back);
    r.comms.read_register_list(0, readback);
    EXPECT_EQ(back, values);
    // The single-register read returns the two words of register 8 joined, with the second word of
    // the pair on top.
    EXPECT_EQ(r.comms.read_register_impl(0, 8), 0x4444444433333333ull);
    r.comms.write_register_impl(0, 9, 0x0102030405060708ull);
    EXPECT_EQ(r.comms.read_register_impl(0, 9), 0x0102030405060708ull);
}

// A list with a register no write reaches is refused before any of it is written: the general
// registers, the pc and the ring-bus word named before it keep their values.
TEST_P(DbuCommsOrders, a_refused_register_list_writes_none_of_its_registers) {
    board_rig r(GetParam());
    r.start();
    const std::vector<comms::register_entry> kept{{7, 8}, {8, 8}, {66, 8}, {1066, 4}};
    std::vector<std::uint32_t> before(7, 0);
    comms::register_list before_list(kept, before);
    r.comms.read_register_list(0, before_list);
    // An EJTAG TAP register, a fixed GIC local one, one below the ring bus's range and the DBU's
    // IDCODE, each after the others.
    for (const std::uint32_t refused : {688u, 7622u, 1064u, 1051u}) {
        SCOPED_TRACE(refused);
        std::vector<comms::register_entry> entries = kept;
        // The refused register comes last. A transport that checked each entry only when it got to
        // it would have written the four kept registers by then.
        entries.push_back({refused, 4});
        // The first seven words all differ from what the registers hold, so a partial write would
        // show; the eighth belongs to the refused register.
        std::vector<std::uint32_t> values{0x11111111, 0x22222222, 0x33333333, 0x44444444,
                                          0x80002000, 0xFFFFFFFF, 0x40,       1};
        const comms::register_list list(entries, values);
        EXPECT_EQ(failure_of([&] { r.comms.write_register_list(0, list); }).code,
                  exceptions::code::bad_parameter);
        std::vector<std::uint32_t> after(7, 0);
        comms::register_list after_list(kept, after);
        r.comms.read_register_list(0, after_list);
        EXPECT_EQ(after, before);
        // The last of the seven words is the ring-bus register, checked at the VP as well as
        // through the list.
        EXPECT_EQ(r.regs->vp().vc_control2(), before[6]);
    }
}

TEST_F(DbuComms, registers_the_transport_cannot_reach_are_refused) {
    struct case_t {
        std::uint32_t index;
        bool write;
    };
    // 7622 reads as 0 but has no place on the ring bus to be written to; dbu_fdc has none.
    const case_t cases[] = {{688, true}, {7622, true}, {1064, false}, {1064, true}};
    rig r;
    for (const case_t& c : cases) {
        server_log_detail::reset_for_tests();
        const std::vector<comms::register_entry> entries{{c.index, 4}};
        std::vector<std::uint32_t> values{0};
        comms::register_list list(entries, values);
        const session_test::failure f = failure_of([&] {
            if (c.write) {
                r.comms.write_register_list(0, list);
            } else {
                r.comms.read_register_list(0, list);
            }
        });
        EXPECT_EQ(f.code, exceptions::code::bad_parameter) << c.index;
        // Which text appears depends on where the index is turned down: in the sorting of the list
        // or in the ring-bus mapping. Either counts as refused.
        EXPECT_TRUE(f.text == "Register Index out of range\n" ||
                    f.text == "Register Index out of range for RRB access\n")
            << c.index << ": " << f.text;
    }
    // The fixed GIC local registers and the registers the DBU does not have read as 0.
    const std::vector<comms::register_entry> entries{{7622, 4}, {7654, 4}, {64, 8}, {920, 4}};
    // The filler tells a register reported as 0 from one whose word was never stored. The five
    // words are 1 + 1 + 2 + 1, as register 64 has eight bytes.
    std::vector<std::uint32_t> values(5, 0xEEEEEEEE);
    comms::register_list list(entries, values);
    r.comms.read_register_list(0, list);
    EXPECT_EQ(values, std::vector<std::uint32_t>(5, 0));
}

// --- memory ---

TEST_P(DbuCommsOrders, memory_goes_through_the_monitor_for_every_ordinary_type) {
    board_rig r(GetParam());
    r.start();
    for (std::uint32_t type : {0u, 5u, 9u, 10u, 11u, 25u}) {
        // Each type gets its own 256 bytes, from 0x4000 for type 0 to 0x5900 for type 25, so a
        // value found there cannot have been left by another type.
        const std::uint64_t address = kseg0 + 0x4000 + 0x100 * type;
        std::vector<std::uint32_t> data{0x11223344u + type, 0x55667788u, 0x99AABBCCu, type};
        EXPECT_TRUE(r.comms.write(request_of(address, 16, 4, type, data.data()), false, false));
        for (std::size_t i = 0; i < data.size(); ++i) {
            std::uint64_t word = 0;
            // Reads the simulated memory directly, which is addressed physically, hence the kseg0
            // base taken off. The words must match in either byte order.
            ASSERT_TRUE(r.regs->cpu().memory().load(address - kseg0 + 4 * i, 4, word));
            EXPECT_EQ(word, data[i]) << type;
        }
        std::vector<std::uint32_t> back(4, 0);
        memory::request read = request_of(address, 16, 4, type, back.data());
        EXPECT_TRUE(r.comms.read(read, false));
        EXPECT_EQ(back, data) << type;
    }
    // A 32-bit address is the core's sign-extended one, whatever its upper half holds.
    std::vector<std::uint32_t> back(4, 0);
    memory::request read32 =
        request_of(0xDEAD000080004000ull, 16, 4, 0, back.data(), TargetAddress::kind_32);
    EXPECT_TRUE(r.comms.read(read32, false));
    // The low half 0x80004000 extends to 0xFFFFFFFF80004000, which is where the loop stored the
    // data of type 0, so its first word comes back as 0x11223344 + 0.
    EXPECT_EQ(back[0], 0x11223344u);
    // The list write stores the same words that the list read has just fetched, so memory is
    // unchanged by it.
    std::vector<memory::request> list{read32};
    EXPECT_TRUE(r.comms.read_list(list, false));
    EXPECT_TRUE(r.comms.write_list(list, false));
}

TEST_P(DbuCommsOrders, compressed_and_plain_writes_leave_the_same_memory) {
    // Compressible bytes, long enough for blocks after the first plain one of the small
    // data buffer to go compressed.
    std::vector<std::uint8_t> data(12000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A 24-character pattern repeats, and all its bytes go up by one every 1000 bytes. The
        // data thus packs well, yet a block put in the wrong thousand would differ.
        data[i] = static_cast<std::uint8_t>("compressed monitor data "[i % 24] + i / 1000);
    }
    for (std::uint32_t width : {1u, 2u, 4u, 8u}) {
        // Size code 1 selects the small data buffer, which splits the 12000 bytes into several
        // blocks. That matters because the first block goes plain and only later ones can be
        // compressed.
        board_rig r(GetParam(), 1);
        r.start();
        r.regs->engine = true;
        // The two areas are 0x20000 bytes apart and the data takes 0x2EE0, so the writes cannot
        // overlap.
        const std::uint64_t plain = kseg0 + 0x20000;
        const std::uint64_t packed = kseg0 + 0x40000;
        // The transport holds a pointer to these settings, so a change here takes effect on the
        // next write without building a new transport.
        r.settings.dbu.monitor_data_compression = false;
        EXPECT_TRUE(
            r.comms.write(request_of(plain, data.size(), width, 0, data.data()), false, false));
        r.settings.dbu.monitor_data_compression = true;
        r.regs->calls.clear();
        EXPECT_TRUE(
            r.comms.write(request_of(packed, data.size(), width, 0, data.data()), false, false));
        // This call marks a compressed block. Without the check, the test would also pass if both
        // writes had gone plain and compression had never run.
        EXPECT_NE(
            std::find(r.regs->calls.begin(), r.regs->calls.end(), "data 0xcafebeefdeadf00d start"),
            r.regs->calls.end())
            << "no block went compressed";
        std::vector<std::uint8_t> a(data.size()), b(data.size());
        ASSERT_TRUE(r.regs->cpu().memory().read(plain - kseg0, a.data(), a.size()));
        ASSERT_TRUE(r.regs->cpu().memory().read(packed - kseg0, b.data(), b.size()));
        // Both copies are taken from the simulated memory and not through the transport, so a
        // fault in reading cannot hide a difference.
        EXPECT_TRUE(a == b) << "width " << width;
        // And either reads back as written.
        std::vector<std::uint8_t> back(data.size());
        memory::request read = request_of(packed, data.size(), width, 0, back.data());
        EXPECT_TRUE(r.comms.read(read, false));
        EXPECT_TRUE(back == data) << "width " << width;
    }
}

TEST_F(DbuComms, the_dbu_space_moves_whole_doublewords) {
    rig r;
    // The DBU space is one for the whole cluster: it is addressed with core 0 although this rig's
    // transport belongs to core 1.
    const std::uint32_t space = slave(36, 0, 0);
    r.regs->set_rb_register(space, 0x100, 0x1111111122222222ull);
    r.regs->set_rb_register(space, 0x108, 0x3333333344444444ull);
    std::vector<std::uint32_t> back(4, 0);
    memory::request read = request_of(0x100, 16, 8, 31, back.data());
    EXPECT_TRUE(r.comms.read(read, false));
    // Each doubleword arrives low word first: 0x1111111122222222 fills the buffer as 0x22222222,
    // 0x11111111.
    EXPECT_EQ(back, (std::vector<std::uint32_t>{0x22222222, 0x11111111, 0x44444444, 0x33333333}));
    std::vector<std::uint32_t> data{0xAAAA0000, 0xBBBB0000};
    EXPECT_TRUE(r.comms.write(request_of(0x110, 8, 8, 31, data.data()), false, false));
    EXPECT_EQ(r.regs->rb_register(space, 0x110), 0xBBBB0000AAAA0000ull);

    struct case_t {
        std::uint64_t start;
        std::uint64_t length;
        std::uint32_t width;
    };
    // Each case breaks one rule and keeps the others: a width of 4, a length that is no multiple
    // of 8, and a start that is not aligned to 8.
    const case_t refused[] = {{0x100, 16, 4}, {0x100, 12, 8}, {0x104, 8, 8}};
    for (const case_t& c : refused) {
        std::vector<std::uint32_t> buffer(4, 0);
        for (bool writing : {false, true}) {
            r.regs->rb_transactions = 0;
            memory::request q = request_of(c.start, c.length, c.width, 31, buffer.data());
            const session_test::failure f = failure_of([&] {
                if (writing) {
                    r.comms.write(q, false, false);
                } else {
                    r.comms.read(q, false);
                }
            });
            EXPECT_EQ(f.code, exceptions::code::bad_parameter);
            EXPECT_EQ(f.text, " Only 64bit word accesses are supported.");
            // The check comes before the first access, so a refused request has moved nothing, not
            // even the aligned part of a 12-byte one.
            EXPECT_EQ(r.regs->rb_transactions, 0u);
        }
    }
}

TEST_F(DbuComms, the_trace_funnel_is_read_in_blocks_of_64_bytes) {
    rig r;
    const std::uint32_t space = slave(36, 0, 0);
    for (std::uint32_t k = 0; k < 8; ++k) {
        // Eight registers from 0x120 to 0x158 make up one 64-byte block. The halves differ, 0xA0 +
        // k above and k below, so the word order can be seen.
        r.regs->set_rb_register(space, 0x120 + 8 * k, (std::uint64_t{0xA0 + k} << 32) | k);
    }
    std::vector<std::uint32_t> back(32, 0);
    memory::request read = request_of(0, 128, 4, 32, back.data());
    EXPECT_TRUE(r.comms.read(read, false));
    // 128 bytes are two blocks of eight doublewords, with one bus transaction for each doubleword.
    EXPECT_EQ(r.regs->rb_transactions, 16u);
    for (std::uint32_t k = 0; k < 16; ++k) {
        // The second block comes from the same eight registers again, hence the k % 8; the address
        // does not move on through the space. The high word leads here, the reverse of the DBU
        // space read above.
        EXPECT_EQ(back[2 * k], 0xA0 + k % 8) << "high word first";
        EXPECT_EQ(back[2 * k + 1], k % 8);
    }
    // 100 bytes would end inside the second block, and a part of a block is not handed out.
    memory::request partial = request_of(0, 100, 4, 32, back.data());
    const session_test::failure f = failure_of([&] { r.comms.read(partial, false); });
    EXPECT_EQ(f.code, exceptions::code::bad_parameter);
    EXPECT_EQ(f.text,
              "Trace data must be read in multiples of trace funnel width (ie 64 bytes / 512 bits");
}

TEST_F(DbuComms, other_memory_types_are_refused) {
    struct case_t {
        std::uint32_t type;
        bool write;
        const char* source;
    };
    // Type 32, the trace funnel, is here only as a write, since it can be read.
    const case_t cases[] = {
        {1, false, "read"}, {7, true, "write"}, {32, true, "write"}, {255, false, "read"}};
    rig r;
    for (const case_t& c : cases) {
        server_log_detail::reset_for_tests();
        std::vector<std::uint32_t> buffer(16, 0);
        memory::request q = request_of(0, 64, 8, c.type, buffer.data());
        const session_test::failure f = failure_of([&] {
            if (c.write) {
                r.comms.write(q, false, false);
            } else {
                r.comms.read(q, false);
            }
        });
        EXPECT_EQ(f.code, exceptions::code::bad_parameter);
        EXPECT_EQ(f.text, "Unknown memory type.");
        // The number of the type is found only in the log; the exception's text does not carry it.
        EXPECT_TRUE(logged_by_rig(server_log_level::exception, c.source,
                                  "Unknown memory type (" + std::to_string(c.type) + ")\n"));
    }
}

TEST_F(DbuComms, thread_numbers_past_the_core_are_refused_before_any_access) {
    rig r;
    // Clears whatever building the rig may have recorded, so that the check for no calls at the
    // end speaks of the refused operations alone.
    r.regs->calls.clear();
    std::vector<std::uint32_t> words(4, 0);
    const std::vector<comms::register_entry> entries{{1080, 4}};
    comms::register_list list(entries, words);
    integer_variant v0, v1, v2, v3, v4, v5;
    std::uint32_t w0 = 0, w1 = 0, w2 = 0;
    bool b0 = false, b1 = false;
    std::vector<std::uint64_t> line;
    const zel::address_range range = zel::make_range(kseg0, kseg0 + 32, TargetAddress::kind_64);
    const std::vector<std::uint32_t> tags{1080, 1081}, data{1082, 1083};
    // The functions capture the locals above by reference and run in the loop below, while those
    // are still alive. A core has VPs 0 to 3, so 4 is the first number refused; 5, 15 and 16 lie
    // further out.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"read_register_list", [&] { r.comms.read_register_list(4, list); }},
        {"write_register_list", [&] { r.comms.write_register_list(5, list); }},
        {"read_register_impl", [&] { r.comms.read_register_impl(4, 1080); }},
        {"read_other_core_rrb_reg", [&] { r.comms.read_other_core_rrb_reg(0, 4, 1080); }},
        {"write_other_core_rrb_reg", [&] { r.comms.write_other_core_rrb_reg(0, 15, 1080, 0); }},
        {"read",
         [&] {
             memory::request q = request_of(kseg0, 16, 4, 0, words.data());
             q.thread = 4;
             r.comms.read(q, false);
         }},
        {"write",
         [&] {
             // Type 31 goes over the ring bus and not through the monitor, so together with the
             // read above both memory paths are covered.
             memory::request q = request_of(0, 8, 8, 31, words.data());
             q.thread = 16;
             r.comms.write(q, false, false);
         }},
        {"cache_op", [&] { r.comms.cache_op(4, range, 32, 1, 1, 0); }},
        {"read_cache_line",
         [&] { r.comms.read_cache_line(4, range, 32, 1, line, {}, tags, data, 0); }},
        {"write_cache_line",
         [&] { r.comms.write_cache_line(4, range, 32, 1, line, {}, tags, data, 0); }},
        {"tlb_read", [&] { r.comms.tlb_read(4, 0, v0, v1, v2, v3, v4, v5, false, false, false); }},
        {"tlb_write",
         [&] { r.comms.tlb_write(4, 0, v0, v1, v2, v3, v4, v5, false, false, false); }},
        {"tlb_probe", [&] { r.comms.tlb_probe(4, v0, v1, v2, v3, v4, v5, false, false, false); }},
        {"scan_fdc", [&] { r.comms.scan_fdc(4, 0, w0, w1, false, b0, false, b1, w2); }},
    };
    for (const auto& op : operations) {
        const session_test::failure f = failure_of(op.second);
        EXPECT_EQ(f.code, exceptions::code::bad_parameter) << op.first;
        // Only the common part of the message is checked, with the name of the operation in the
        // output to tell which one failed.
        EXPECT_NE(f.text.find("out of range"), std::string::npos) << op.first << ": " << f.text;
    }
    EXPECT_TRUE(r.regs->calls.empty());
    // A check made after selecting the endpoint or posting a command would show up here, even if
    // the call still ended in the right exception.
    EXPECT_EQ(r.regs->rb_transactions, 0u);
}

// --- caches ---

// Cache lines over registers whose values the test sets: 64-bit debug-segment words on the
// ring bus stand in for the tag and data registers, so every value's path shows.
struct cache_rig : rig {
    explicit cache_rig(bool big) : rig(big) {}
    static constexpr std::uint32_t tag0 = 0x8010, data_lo = 0x8011, data_hi = 0x8012;
    // Indices from 0x8000 are doublewords of the debug segment: the tag is at 0x80, DataLo at 0x88
    // and DataHi at 0x90.
    std::uint32_t offset_of(std::uint32_t index) const { return (index - 0x8000) * 8; }
    void set(std::uint32_t index, std::uint64_t value) {
        // The core number appears twice because a debug segment's destination is the core itself,
        // as in the mapping test.
        regs->set_rb_register(slave(core, core, 0), offset_of(index), value);
    }
    std::uint64_t value(std::uint32_t index) const {
        return regs->rb_register(slave(core, core, 0), offset_of(index));
    }
    // The caller's lists: the data registers high first on a big-endian core, low first else;
    // the tag register followed by the data list.
    std::vector<std::uint32_t> data(bool big) const {
        return big ? std::vector<std::uint32_t>{data_hi, data_lo}
                   : std::vector<std::uint32_t>{data_lo, data_hi};
    }
    std::vector<std::uint32_t> tags(bool big) const {
        // With two data registers this gives three entries. The reader tells the tag registers
        // from the data registers by the difference in length between the two lists, so the data
        // list must be the tail of this one.
        std::vector<std::uint32_t> all{tag0};
        const std::vector<std::uint32_t> d = data(big);
        all.insert(all.end(), d.begin(), d.end());
        return all;
    }
    // Cache operations posted to the monitor.
    std::size_t cache_ops() const {
        const auto p = posted();
        // Command 6 with type 0 is one cache operation. The monitor only acknowledges it, so the
        // registers keep the values the test gave them.
        return static_cast<std::size_t>(std::count(p.begin(), p.end(), std::make_pair(6u, 0u)));
    }
};

TEST_P(DbuCommsOrders, cache_lines_read_as_tags_then_data) {
    const bool big = GetParam();
    struct case_t {
        const char* name;
        // 1 is the data cache and 0 the instruction cache. Of the flags, 0x10000 asks for tags
        // only and 0x100 skips the data of invalid lines; 0x10100 is both.
        std::uint32_t kind;
        std::uint32_t flags;
        std::uint64_t tag0;
        std::vector<std::uint64_t> expected;
        std::size_t cache_ops;
    };
    // 0x1A0, used for the invalid lines, has bit 9 clear.
    constexpr std::uint64_t t0 = 0x00000000000002A0ull; // valid (bit 9)
    // DataLo: the data cache's words are its low word, the instruction cache's doublewords
    // all of it (in memory order on a big-endian core). DataHi is never read.
    constexpr std::uint64_t d = 0x3333333344444444ull;
    const std::uint64_t d_i = big ? 0x4444444433333333ull : d;
    // Stands in the result for data that was skipped, so the line keeps its length and the caller
    // can still find the next one.
    constexpr std::uint64_t filler = 0xDEADC0DEDEADC0DEull;
    // The 16-byte line takes four operations as data-cache words and two as instruction
    // doublewords. The first operation brings the tag as well, so tags cost none extra. A
    // tags-only read of the instruction cache still reports the data that came with the tag; one
    // of the data cache does not.
    const case_t cases[] = {
        {"data cache", 1, 0, t0, {t0, 0x4444444444444444ull, 0x4444444444444444ull}, 4},
        {"instruction cache", 0, 0, t0, {t0, d_i, d_i}, 2},
        {"tags only", 0, 0x10000, t0, {t0, d_i}, 1},
        {"data cache tags only", 1, 0x10000, t0, {t0}, 1},
        {"skip invalid, valid line",
         1,
         0x100,
         t0,
         {t0, 0x4444444444444444ull, 0x4444444444444444ull},
         4},
        {"skip invalid data line", 1, 0x100, 0x1A0, {0x1A0, filler, filler}, 1},
        {"skip invalid instruction line", 0, 0x100, 0x1A0, {0x1A0, filler, filler}, 1},
        {"skip invalid, tags only", 0, 0x10100, 0x1A0, {0x1A0, d_i}, 1},
    };
    for (const case_t& c : cases) {
        cache_rig r(big);
        r.set(cache_rig::tag0, c.tag0);
        r.set(cache_rig::data_lo, d);
        // A pattern found in no expected result, so any read of DataHi would show.
        r.set(cache_rig::data_hi, 0x5A5A5A5A5A5A5A5Aull);
        // Results are added behind what the list already holds; a call that cleared it would lose
        // this first entry.
        std::vector<std::uint64_t> out{0x77};
        const zel::address_range range =
            zel::make_range(kseg0 + 0x100, kseg0 + 0x110, TargetAddress::kind_64);
        EXPECT_TRUE(r.comms.read_cache_line(0, range, 16, c.kind, out, {c.flags}, r.tags(big),
                                            r.data(big), 0))
            << c.name;
        std::vector<std::uint64_t> expected{0x77};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected) << c.name;
        EXPECT_EQ(r.cache_ops(), c.cache_ops) << c.name;
    }
    // A tags-only caller may name the tag register alone.
    cache_rig r(big);
    r.set(cache_rig::tag0, t0);
    std::vector<std::uint64_t> out;
    const zel::address_range range = zel::make_range(kseg0, kseg0 + 0x10, TargetAddress::kind_64);
    EXPECT_TRUE(r.comms.read_cache_line(0, range, 16, 0, out, {0x10000}, {cache_rig::tag0}, {}, 0));
    // With no data registers named, the doubleword that a tags-only instruction read otherwise
    // adds is left out.
    EXPECT_EQ(out, std::vector<std::uint64_t>{t0});
}

TEST_P(DbuCommsOrders, a_cache_line_written_reads_back_the_same) {
    const bool big = GetParam();
    // A data line of four words; an instruction line of one doubleword, which reads back whole
    // (DataLo keeps only the last value written).
    struct case_t {
        std::uint32_t kind;
        std::uint32_t line_size;
        std::vector<std::uint64_t> words;
        // How many data operations the line takes: a 16-byte data line is four words, an 8-byte
        // instruction line a single doubleword.
        std::size_t data_positions;
    };
    const case_t cases[] = {
        {1, 16, {0x2A0, 0x5555555566666666ull, 0x7777777788888888ull}, 4},
        {0, 8, {0x2A0, 0x5555555566666666ull}, 1},
    };
    for (const case_t& c : cases) {
        cache_rig r(big);
        const zel::address_range range =
            zel::make_range(kseg0 + 0x200, kseg0 + 0x200 + c.line_size, TargetAddress::kind_64);
        EXPECT_TRUE(r.comms.write_cache_line(0, range, c.line_size, c.kind, c.words, {},
                                             r.tags(big), r.data(big), 0));
        EXPECT_EQ(r.value(cache_rig::tag0), 0x2A0u);
        EXPECT_EQ(r.value(cache_rig::data_hi), 0u) << "DataHi is left alone";
        // The tag goes in at the line's start, then the data of every position, with ErrCtl
        // read, set and put back around them.
        const std::pair<std::uint32_t, std::uint32_t> cache_op{6, 0}, read_cp0{9, 10},
            write_cp0{10, 10};
        // For the data line this makes eight commands: the tag, the read and write of ErrCtl, four
        // data operations and the write that restores it. The tag is stored before ErrCtl is
        // changed, and the restore must come last so that later cache operations behave normally.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sequence{cache_op, read_cp0,
                                                                      write_cp0};
        sequence.insert(sequence.end(), c.data_positions, cache_op);
        sequence.push_back(write_cp0);
        EXPECT_EQ(r.posted(), sequence) << c.kind;
        if (c.kind == 0) {
            std::vector<std::uint64_t> back;
            EXPECT_TRUE(r.comms.read_cache_line(0, range, c.line_size, c.kind, back, {},
                                                r.tags(big), r.data(big), 0));
            // On a big-endian core reading swaps the halves of the doubleword, so the write has to
            // swap them too for the same value to come back.
            EXPECT_EQ(back, c.words);
        } else {
            // The last word stored is the upper half of the last doubleword, so within each
            // doubleword the low half goes first.
            EXPECT_EQ(r.value(cache_rig::data_lo) & 0xFFFFFFFFu, 0x77777777u);
        }
        // Holds the tag entry but no data for the line, so it is refused and not filled up with
        // zeros.
        const std::vector<std::uint64_t> short_line(1, 0);
        const session_test::failure f = failure_of([&] {
            r.comms.write_cache_line(0, range, c.line_size, c.kind, short_line, {}, r.tags(big),
                                     r.data(big), 0);
        });
        EXPECT_EQ(f.code, exceptions::code::bad_parameter) << c.kind;
    }
}

TEST_F(DbuComms, only_the_first_level_caches_have_lines) {
    rig r;
    std::vector<std::uint64_t> out;
    const zel::address_range range = zel::make_range(kseg0, kseg0 + 32, TargetAddress::kind_64);
    // Here the text is checked through what() of a runtime_error and not through failure_of. The
    // ADD_FAILURE after the call catches the case where nothing is thrown.
    try {
        r.comms.read_cache_line(0, range, 32, 2, out, {}, {}, {}, 0);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Only I/DCache are supported for ReadCache on Pendrel.");
    }
    try {
        r.comms.write_cache_line(0, range, 32, 3, out, {}, {}, {}, 0);
        ADD_FAILURE() << "write";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Only I/DCache are supported for WriteCache on Pendrel.");
    }
    EXPECT_TRUE(logged_by_rig(server_log_level::debug, "check_cache_type",
                              "cache_type=3 throwing Only I/DCache are supported for WriteCache on "
                              "Pendrel.\n"));
    // Lists without the extra register have none to give up.
    const session_test::failure f = failure_of([&] {
        // One tag entry against two data registers: taking the data list off the end would leave
        // less than nothing, so the lists are refused before their lengths are subtracted.
        r.comms.read_cache_line(0, range, 32, 1, out, {}, {1080}, {1081, 1082}, 0);
    });
    EXPECT_EQ(f.code, exceptions::code::bad_parameter);
}

TEST_F(DbuComms, trace_status_is_empty_without_the_probes_trace_engine) {
    rig r;
    // The absence is reported as an empty value and not as an exception, so a caller must test it
    // before use.
    EXPECT_FALSE(r.comms.trace_status(3).has_value());
}

} // namespace
