/*
 * Checks the coherence manager model against a comms that serves registers from a table and
 * records each call and memory transfer. The fixture puts one record in a chain table, seeds the
 * configuration word and only then builds the model, because construction reads that word and
 * keeps it in the record. The tap type of the row decides whether the model asks for EJTAG
 * register numbers or for the debug-segment ones. Tests compare the recorded calls and transfers
 * with what is expected, and for a refused request they check that nothing was recorded.
 * Construction leaves a read of its own in the list, so tests clear the calls before the step they
 * measure.
 */
#include "cores/mips/model/mips_cm.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/tests/support/context_fakes.h"
#include "cores/mips/model/tests/support/fake_mips_comms.h"
#include "probe_server/probe/settings_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mips_context_testing::table_comms;
using mips_model_testing::error_of;
using mips_model_testing::log_text;

// The same configuration word under two numbers: this one for the EJTAG kinds, the next for the
// kinds behind a debug unit.
constexpr std::uint32_t ejtag_config = 7714;
constexpr std::uint32_t drseg_config = 7710;
// Controls A to E in the order the trace text prints them. The two lists run in parallel, so the
// same position means the same control: 704 here is 7700 in the other. A change of order in one
// breaks both the text test and the comparison of the recorded read.
const std::vector<std::uint32_t> ejtag_controls{703, 704, 706, 708, 709};
const std::vector<std::uint32_t> drseg_controls{7699, 7700, 7708, 7709, 7711};

// Registers from a table (the trace control block's state), and memory transfers recorded and
// answered with bytes that follow from their address, so that a misrouted transfer shows.
class cm_comms : public table_comms {
public:
    // The end is exclusive: 4 bytes at 64 are recorded as 64 to 68. The code flag and the data
    // carry information for writes only; a read stores false and an empty vector.
    struct transfer {
        std::string what;
        std::uint32_t type;
        std::uint64_t start;
        std::uint64_t end;
        bool fast;
        bool code;
        std::vector<std::uint8_t> data;
    };

    // Each byte is the low 8 bits of address plus offset plus type, so type 32 at 0x1000 starts
    // with 0x20. The buffer is filled and the transfer recorded even when the answer is set to
    // false.
    bool read(memory::request& r, bool fast) override {
        const std::uint64_t length = zel::size(r.range);
        for (std::uint64_t i = 0; i < length; ++i) {
            r.buffer[i] = static_cast<std::uint8_t>(r.range.start + i + r.type);
        }
        transfers.push_back({"read", r.type, r.range.start, r.range.end, fast, false, {}});
        return answer;
    }
    // Copies the bytes, because the request only points at the caller's buffer and the test
    // compares them after the call has returned.
    bool write(const memory::request& r, bool code, bool fast) override {
        transfers.push_back({"write", r.type, r.range.start, r.range.end, fast, code,
                             std::vector<std::uint8_t>(r.buffer, r.buffer + zel::size(r.range))});
        return answer;
    }

    std::vector<transfer> transfers;
    // Set to false, it makes reads and writes report failure after they have been recorded.
    bool answer = true;
};

// A coherence manager on a one-row chain table of the given kind.
struct cm_fixture {
    // The model is given the settings, the table and the record inside it, so all of these are
    // declared before it. Members are destroyed in reverse order, and the model therefore goes
    // first.
    settings_manager settings;
    tdd::chain_table table;
    std::shared_ptr<cm_comms> comms = std::make_shared<cm_comms>();
    std::unique_ptr<mips_cm> cm;

    explicit cm_fixture(std::uint32_t kind = tdd::tap_types::mips_ejtag,
                        std::uint64_t config_word = 0) {
        tdd::soc row;
        row.tap_type = kind;
        row.cores.push_back(std::make_shared<tdd::mips_core>(tdd::core_kinds::mips_cm));
        table.rows.push_back(row);
        // Both numbers get the same word, so a test that does not care about the access kind need
        // not know which one is read.
        comms->registers[ejtag_config] = config_word;
        comms->registers[drseg_config] = config_word;
        // Comes last: the model reads the configuration word while it is built, and the record
        // must be in the table by then.
        cm = make();
    }
    // Can be called again for a second model on the same record, comms and settings. The
    // construction tests use this to see what outlives a single model.
    std::unique_ptr<mips_cm> make() {
        return std::make_unique<mips_cm>(0, 2, comms, &table, &record(), settings);
    }
    // The cast holds because the constructor puts a mips_core, and nothing else, in this place.
    tdd::mips_core& record() { return static_cast<tdd::mips_core&>(*table.rows[0].cores[0]); }
    std::string text() {
        std::ostringstream out;
        cm->trace_config_text(out);
        return out.str();
    }
};

const std::uint32_t dbu_kinds[] = {tdd::tap_types::mips_oci, tdd::tap_types::mips_oci_behind_mux,
                                   tdd::tap_types::mips_oci_apb};
// The kind named mips_cm_behind_mux belongs here, with the EJTAG numbers, while
// mips_oci_behind_mux is among the debug unit kinds. Being behind a mux does not decide the form.
const std::uint32_t ejtag_kinds[] = {tdd::tap_types::mips_ejtag, tdd::tap_types::mips_cm,
                                     tdd::tap_types::mips_mdh, tdd::tap_types::mips_cm_behind_mux};

// Goes through the seven kinds and expects one read each. The seeded 0x1234567880ABCDEF must come
// out as 0x80ABCDEF both in the record and in the model.
TEST(mips_cm_construction, reads_the_tcb_configuration_word_once_per_record) {
    struct kind_case {
        std::uint32_t kind;
        std::uint32_t index;
    };
    std::vector<kind_case> cases;
    for (auto k : ejtag_kinds) {
        cases.push_back({k, ejtag_config});
    }
    for (auto k : dbu_kinds) {
        cases.push_back({k, drseg_config});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The word's low half only is kept; the other form reads differently, so a read of the
        // wrong one shows.
        cm_fixture f(c.kind, 0x1234567880ABCDEFull);
        f.comms->registers[c.index == ejtag_config ? drseg_config : ejtag_config] = 0x5555;
        EXPECT_EQ(f.record().tcbconfig, 0x80ABCDEFu);
        EXPECT_EQ(f.cm->tcb_config(), 0x80ABCDEFu);
        // Nothing has been cleared since the comms was made, so this counts the reads of
        // construction itself.
        ASSERT_EQ(f.comms->calls_made.size(), 1u);
        // The index in the recorded call tells which form was asked for: 7714 for an EJTAG kind,
        // 7710 for a debug unit kind.
        EXPECT_EQ(f.comms->calls_made[0],
                  (table_comms::call{"read", 0, -1, std::vector<std::uint32_t>{c.index}}));

        // A second coherence manager on the same record takes the cached word.
        f.comms->registers[c.index] = 7;
        // The register now reads 7. A second model that read it again would add a call and report
        // 7 instead of the word kept in the record.
        auto second = f.make();
        EXPECT_EQ(f.comms->calls_made.size(), 1u);
        EXPECT_EQ(second->tcb_config(), 0x80ABCDEFu);
    }
}

TEST(mips_cm_construction, registers_with_the_settings_and_logs_its_block) {
    // The level is global to the process, so it is kept here and put back right after the model is
    // built; otherwise later tests would run with it changed.
    const int level = global_log_level();
    set_log_level(server_log_level::info);
    cm_fixture f;
    set_log_level(level);
    EXPECT_NE(log_text("XQ Info Log").find("MIPS CM Block at soc 0 core 2\n"), std::string::npos);
    // Another model for the same SoC and core finds the values written for this one.
    f.cm->own_settings().mips.trace_fast = true;
    // The first model is gone before the second is made, so the value found below must have been
    // held by the settings manager and not by the model.
    f.cm.reset();
    auto again = f.make();
    EXPECT_TRUE(again->own_settings().mips.trace_fast);
    EXPECT_EQ(again->soc_number(), 0u);
    EXPECT_EQ(again->core_number(), 2u);
}

// With neither table nor record there is no tap type to go by. The model then uses the EJTAG
// number, counts as not behind a debug unit, and must hold the word itself.
TEST(mips_cm_construction, without_a_record_keeps_its_own) {
    settings_manager settings;
    auto comms = std::make_shared<cm_comms>();
    comms->registers[ejtag_config] = 0x42;
    mips_cm cm(1, 0, comms, nullptr, nullptr, settings);
    EXPECT_EQ(cm.tcb_config(), 0x42u);
    EXPECT_FALSE(cm.behind_debug_unit());
}

// The five controls are read anew for the text, while the configuration line uses the word taken
// at construction: one read of five registers is expected, without the configuration register in
// it. Values print as 8 hex digits of their low half, so 0x1234567800000004 gives 0x00000004.
TEST(mips_cm_trace_config, text_holds_the_registers_of_the_socs_naming) {
    struct text_case {
        std::uint32_t kind;
        const std::vector<std::uint32_t>* indexes;
        std::uint64_t config;
        std::vector<std::uint64_t> values;
        const char* expected;
    };
    const text_case cases[] = {
        {tdd::tap_types::mips_ejtag,
         &ejtag_controls,
         0x0000ABCD,
         {0x10, 0xDEADBEEF, 0x3, 0x1234567800000004ull, 0xA},
         "[section 1]\nVERSION=1.0\nCore=cm\nTCBCONTROLA=0x00000010\nTCBCONTROLB=0xdeadbeef\n"
         "TCBCONTROLC=0x00000003\nTCBCONTROLD=0x00000004\nTCBCONTROLE=0x0000000a\n"
         "TCBCONFIG=0x0000abcd\n[section 2]\n[section 3]\n"},
        {tdd::tap_types::mips_ejtag,
         &ejtag_controls,
         0,
         {0, 0, 0, 0, 0},
         "[section 1]\nVERSION=1.0\nCore=cm\nTCBCONTROLA=0x00000000\nTCBCONTROLB=0x00000000\n"
         "TCBCONTROLC=0x00000000\nTCBCONTROLD=0x00000000\nTCBCONTROLE=0x00000000\n"
         "TCBCONFIG=0x00000000\n[section 2]\n[section 3]\n"},
        // Behind a debug unit the debug-segment forms hold the values, read from the comms.
        {tdd::tap_types::mips_oci,
         &drseg_controls,
         0x80000001,
         {0x1, 0x2, 0x3, 0x4, 0xFFFFFFFF},
         "[section 1]\nVERSION=1.0\nCore=cm\nTCBCONTROLA=0x00000001\nTCBCONTROLB=0x00000002\n"
         "TCBCONTROLC=0x00000003\nTCBCONTROLD=0x00000004\nTCBCONTROLE=0xffffffff\n"
         "TCBCONFIG=0x80000001\n[section 2]\n[section 3]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        cm_fixture f(c.kind, c.config);
        for (std::size_t i = 0; i < 5; ++i) {
            f.comms->registers[(*c.indexes)[i]] = c.values[i];
        }
        // Drops the read made by construction, so that the single call expected below is the one
        // for the text.
        f.comms->calls_made.clear();
        EXPECT_EQ(f.text(), c.expected);
        // One list read of the five registers.
        ASSERT_EQ(f.comms->calls_made.size(), 1u);
        EXPECT_EQ(f.comms->calls_made[0], (table_comms::call{"read", 0, -1, *c.indexes}));
    }
}

TEST(mips_cm_trace_config, comms_failures_pass_through) {
    // Replaces the table lookup altogether: it either throws or leaves the list as it was.
    struct failing_comms : cm_comms {
        void read_register_list(std::uint32_t, comms::register_list&) override {
            if (fail) {
                throw exceptions::command_error(1, "scan failed");
            }
        }
        bool fail = false;
    };
    settings_manager settings;
    auto comms = std::make_shared<failing_comms>();
    mips_cm cm(0, 0, comms, nullptr, nullptr, settings);
    // Set only now because construction reads a register too and would throw before there was a
    // model to test.
    comms->fail = true;
    std::ostringstream out;
    EXPECT_EQ(error_of([&] { cm.trace_config_text(out); }),
              std::make_pair(1, std::string("scan failed")));
    // The stream is still empty, so the registers are read before the first line of text goes out.
    // A failed read leaves no half-written configuration behind.
    EXPECT_EQ(out.str(), "");
}

// Type 31 is the register block and type 32 the trace data. The end is address plus count times
// size: 5 registers of 4 bytes from 68 end at 88. The fast setting applies to trace data alone,
// which is why the second row turns it on and still expects a slow transfer.
TEST(mips_cm_memory, regions_route_to_the_comms) {
    struct memory_case {
        const char* what;
        bool trace_fast;
        std::uint32_t type;
        std::uint64_t address;
        std::uint32_t count;
        std::uint32_t size;
        cm_comms::transfer expected;
    };
    const memory_case cases[] = {
        {"tcb register", false, 31, 64, 1, 4, {"read", 31, 64, 68, false, false, {}}},
        {"tcb registers", true, 31, 68, 5, 4, {"read", 31, 68, 88, false, false, {}}},
        {"trace data", false, 32, 0x1000, 4, 8, {"read", 32, 0x1000, 0x1020, false, false, {}}},
        {"trace data fast", true, 32, 0, 2, 4, {"read", 32, 0, 8, true, false, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cm_fixture f;
        f.cm->own_settings().mips.trace_fast = c.trace_fast;
        // Four spare bytes marked 0xEE follow the request, so that a transfer running too long is
        // noticed.
        std::vector<std::uint8_t> buffer(c.count * c.size + 4, 0xEE);
        EXPECT_TRUE(f.cm->read_memory(0, 0, 0, c.type, 0, c.count, c.size, c.address,
                                      reply_area{buffer.data(), buffer.size()}));
        ASSERT_EQ(f.comms->transfers.size(), 1u);
        const auto& t = f.comms->transfers[0];
        EXPECT_EQ(t.what, c.expected.what);
        EXPECT_EQ(t.type, c.expected.type);
        EXPECT_EQ(t.start, c.expected.start);
        EXPECT_EQ(t.end, c.expected.end);
        EXPECT_EQ(t.fast, c.expected.fast);
        // The comms' bytes reach the caller's buffer, and nothing beyond the request.
        for (std::uint32_t i = 0; i < c.count * c.size; ++i) {
            EXPECT_EQ(buffer[i], static_cast<std::uint8_t>(c.address + i + c.type));
        }
        EXPECT_EQ(buffer[c.count * c.size], 0xEE);
    }
}

// Covers the two sides of the 32-bit limit. From 0xFFFFFFF8, two words end at 2^32 exactly and are
// allowed; four words would run 8 bytes past it and are refused.
TEST(mips_cm_memory, requests_stop_at_the_top_of_the_space) {
    cm_fixture f;
    std::vector<std::uint8_t> buffer(16, 0);
    // Ending exactly at 2^32 the request reaches the last word.
    EXPECT_TRUE(f.cm->read_memory(0, 0, 0, 32, 0, 2, 4, 0xFFFFFFF8u,
                                  reply_area{buffer.data(), buffer.size()}));
    ASSERT_EQ(f.comms->transfers.size(), 1u);
    EXPECT_EQ(f.comms->transfers[0].start, 0xFFFFFFF8u);
    // An end of 0 stands for 2^32 here. It is less than the start, so code that compares the two
    // directly would take the range for an empty or reversed one.
    EXPECT_EQ(f.comms->transfers[0].end, 0u);
    // The last byte of the request is at 0xFFFFFFFF. Adding the type 32 and keeping 8 bits gives
    // 0x1F, which shows that all 8 bytes were transferred.
    EXPECT_EQ(buffer[7], static_cast<std::uint8_t>(0xFFFFFFFFu + 32));
    // Past it the end is cut to all ones, which the aligned regions refuse: nothing wraps
    // around to address 0.
    EXPECT_EQ(error_of([&] {
                  f.cm->read_memory(0, 0, 0, 32, 0, 4, 4, 0xFFFFFFF8u,
                                    reply_area{buffer.data(), buffer.size()});
              }).first,
              3);
    // Still the one transfer from the first request; the refused one never got to the comms.
    EXPECT_EQ(f.comms->transfers.size(), 1u);
}

TEST(mips_cm_memory, writes_reach_only_the_tcb_registers) {
    cm_fixture f;
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(f.cm->write_memory(0, 0, 0, 31, 0, 2, 4, 72, request_bytes{data, sizeof data}));
    ASSERT_EQ(f.comms->transfers.size(), 1u);
    const auto& t = f.comms->transfers[0];
    EXPECT_EQ(t.what, "write");
    EXPECT_EQ(t.type, 31u);
    EXPECT_EQ(t.start, 72u);
    EXPECT_EQ(t.end, 80u);
    // Writes to the register block go out with the code flag set and are not fast.
    EXPECT_TRUE(t.code);
    EXPECT_FALSE(t.fast);
    EXPECT_EQ(t.data, std::vector<std::uint8_t>(data, data + 8));

    // The refusal goes by region and not by address: 0x40 is where the register block starts under
    // type 31, and 0xFFFFFFFC is the last word of the space.
    for (std::uint64_t address : {0ull, 0x40ull, 0xFFFFFFFCull}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(error_of([&] {
                      f.cm->write_memory(0, 0, 0, 32, 0, 1, 4, address, request_bytes{data, 4});
                  }),
                  std::make_pair(3, std::string("Cannot Write Trace Data Region.")));
    }
    EXPECT_EQ(f.comms->transfers.size(), 1u);
}

// The first two rows have too little room: 4 words need 16 bytes but get 12, and 2 words need 8
// but get 4. The others have room enough, so it is their address or type that gets them refused.
// Address 60 is the word just below the block, which starts at 64.
TEST(mips_cm_memory, refusals_reach_no_comms) {
    struct refusal_case {
        const char* what;
        bool write;
        std::uint32_t type;
        std::uint64_t address;
        std::uint32_t count;
        std::size_t room;
    };
    const refusal_case cases[] = {
        {"read past the buffer", false, 32, 0, 4, 12},
        {"write past the data", true, 31, 64, 2, 4},
        {"register below the block", false, 31, 60, 1, 4},
        {"register past the block", false, 31, 88, 2, 8},
        {"unmapped space", false, 0, 0x80000000u, 1, 4},
        {"unmapped space write", true, 5, 0, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cm_fixture f;
        std::vector<std::uint8_t> buffer(c.room, 0);
        const auto error = error_of([&] {
            if (c.write) {
                f.cm->write_memory(0, 0, 0, c.type, 0, c.count, 4, c.address,
                                   request_bytes{buffer.data(), buffer.size()});
            } else {
                f.cm->read_memory(0, 0, 0, c.type, 0, c.count, 4, c.address,
                                  reply_area{buffer.data(), buffer.size()});
            }
        });
        // Only the failure itself is required, since the rows are refused for different reasons
        // and the code is left open.
        EXPECT_NE(error.first, 0);
        EXPECT_TRUE(f.comms->transfers.empty());
    }
}

// Unlike the refusals above, these requests are valid and do reach the comms. Its false answer
// must turn into an error with code 1 and not into a false return value that a caller could
// overlook.
TEST(mips_cm_memory, a_transfer_the_comms_refuses_fails) {
    cm_fixture f;
    f.comms->answer = false;
    std::uint8_t buffer[4] = {};
    const std::uint8_t data[4] = {};
    const auto failed = std::make_pair(1, std::string("Coherence manager memory access failed"));
    EXPECT_EQ(error_of([&] {
                  f.cm->read_memory(0, 0, 0, 32, 0, 1, 4, 0, reply_area{buffer, sizeof buffer});
              }),
              failed);
    EXPECT_EQ(error_of([&] {
                  f.cm->write_memory(0, 0, 0, 31, 0, 1, 4, 64, request_bytes{data, sizeof data});
              }),
              failed);
}

// Host register entries (index, size) and values, little-endian words.
std::vector<std::uint8_t> host_words(const std::vector<std::uint32_t>& words) {
    // The lowest byte goes first: 704, which is 0x2C0, becomes C0 02 00 00.
    std::vector<std::uint8_t> bytes;
    for (auto w : words) {
        for (int b = 0; b < 4; ++b) {
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
        }
    }
    return bytes;
}

TEST(mips_cm_registers, lists_go_through_the_context) {
    cm_fixture f;
    f.comms->registers[704] = 0x11;
    f.comms->registers[7655] = 0x22;
    // Given a value so that the test can tell the model's own 0 from what the comms would have
    // answered.
    f.comms->registers[10] = 0x33; // a general register: the CM has none
    f.comms->calls_made.clear();
    const auto entries = host_words({704, 4, 10, 4, 7655, 4});
    // Filled with 0xEE so that the 0 expected for register 10 must really have been written into
    // the reply.
    std::vector<std::uint8_t> reply(12, 0xEE);
    f.cm->read_register_list(
        0, 0, 0xFFFF,
        register_list_out{{entries.data(), entries.size()}, {reply.data(), reply.size()}});
    EXPECT_EQ(reply, host_words({0x11, 0, 0x22}));

    const auto values = host_words({0x99, 0x77, 0x55});
    // The same three registers as in the read. The middle value, 0x77, is dropped without an
    // error, and the entries around it still get their own values.
    f.cm->write_register_list(
        0, 0, 0xFFFFFFFF,
        register_list_in{{entries.data(), entries.size()}, {values.data(), values.size()}});
    EXPECT_EQ(f.comms->registers[704], 0x99u);
    EXPECT_EQ(f.comms->registers[7655], 0x55u);
    EXPECT_EQ(f.comms->registers[10], 0x33u);

    // The operation adds 1 to register 704, which holds 0x99 from the write above. The old reply
    // must show 0x99, the new one 0x9A, and the comms must end with 0x9A.
    rmw_operation op;
    op.op = 1; // add
    op.old_values = 1;
    op.new_values = 1;
    const auto one = host_words({704, 4});
    std::vector<std::uint8_t> old_reply(4, 0), new_reply(4, 0);
    f.cm->read_mod_write_registers(
        0, 0, 0xFFFF, op, 1, 0xFFFFFFFF,
        register_list_out{{one.data(), one.size()}, {old_reply.data(), old_reply.size()}},
        register_list_out{{one.data(), one.size()}, {new_reply.data(), new_reply.size()}});
    EXPECT_EQ(old_reply, host_words({0x99}));
    EXPECT_EQ(new_reply, host_words({0x9A}));
    EXPECT_EQ(f.comms->registers[704], 0x9Au);

    // A reply too small for the values is refused before the comms is asked.
    const auto calls = f.comms->calls_made.size();
    // Three registers of 4 bytes need 12 bytes, and the reply offers 8. The list is refused as a
    // whole; the two values that would fit are not read.
    EXPECT_EQ(error_of([&] {
                  f.cm->read_register_list(
                      0, 0, 0xFFFF,
                      register_list_out{{entries.data(), entries.size()}, {reply.data(), 8}});
              }).first,
              3);
    EXPECT_EQ(f.comms->calls_made.size(), calls);
    // So is a register no category holds.
    const auto unknown = host_words({50000, 4});
    // Contrast with register 10: that one is known but absent from this block and reads as 0,
    // while 50000 is not known at all and is an error.
    EXPECT_EQ(error_of([&] {
                  f.cm->read_register_list(0, 0, 0xFFFF,
                                           register_list_out{{unknown.data(), unknown.size()},
                                                             {reply.data(), reply.size()}});
              }).first,
              3);
}

// The host uses the EJTAG names whatever the access kind, and the model translates: 703 goes out
// as 7699 and 7714 as 7710. Register 688 has a single form and goes out unchanged.
TEST(mips_cm_registers, behind_a_debug_unit_name_the_debug_segment_forms) {
    cm_fixture f(tdd::tap_types::mips_oci, 0x77);
    f.comms->registers[drseg_controls[0]] = 0xA;
    f.comms->registers[688] = 0x1D;
    f.comms->calls_made.clear();
    // Control A and the configuration word by their EJTAG names, the identification between.
    const auto entries = host_words({ejtag_controls[0], 4, 688, 4, ejtag_config, 4});
    std::vector<std::uint8_t> reply(12, 0xEE);
    f.cm->read_register_list(
        0, 0, 0xFFFF,
        register_list_out{{entries.data(), entries.size()}, {reply.data(), reply.size()}});
    EXPECT_EQ(reply, host_words({0xA, 0x1D, 0x77}));
    // Three separate reads, in the order of the host's list. The configuration word is read again
    // here and not taken from the copy kept at construction.
    const std::vector<table_comms::call> reads{{"read", 0, -1, {drseg_controls[0]}},
                                               {"read", 0, -1, {688}},
                                               {"read", 0, -1, {drseg_config}}};
    EXPECT_EQ(f.comms->calls_made, reads);

    // A list with a register behind TCBDATA is refused before the comms is asked.
    f.comms->calls_made.clear();
    // The first entry is valid and could be written. The whole list has to be checked before the
    // first write, or the trace block would be left partly changed when 7719 is refused.
    const auto refused = host_words({ejtag_controls[1], 4, 7719, 4});
    const auto values = host_words({1, 2});
    EXPECT_EQ(error_of([&] {
                  f.cm->write_register_list(
                      0, 0, 0xFFFF,
                      register_list_in{{refused.data(), refused.size()}, {values.data(), 8}});
              }),
              std::make_pair(3, std::string(mips_cm_text::unreachable)));
    EXPECT_TRUE(f.comms->calls_made.empty());
}

// Operations without a meaning for this block fail with code 9, apart from the channel, which
// fails with code 1 and its own text. Plain queries get fixed answers instead: one thread, one
// TAP, a running state.
TEST(mips_cm_refusals, are_those_of_a_core_without_threads_or_channels) {
    cm_fixture f;
    EXPECT_EQ(error_of([&] { f.cm->get_tc_status(0); }),
              std::make_pair(9, std::string("command not supported")));
    EXPECT_EQ(error_of([&] { f.cm->channel(); }),
              std::make_pair(1, std::string("No Channel on CM")));
    std::uint32_t list_id = 0;
    EXPECT_EQ(error_of([&] { f.cm->dcl_setup_command_list(0, 0, {}, list_id); }).first, 9);
    EXPECT_EQ(f.cm->register_abi(), 4u);
    EXPECT_EQ(f.cm->read_core_config(), 0u);
    EXPECT_EQ(f.cm->thread_count(), 1u);
    EXPECT_EQ(f.cm->tap_count(), 1u);
    EXPECT_TRUE(f.cm->monitor_target(0, false));
    EXPECT_EQ(f.cm->get_state(0, -1, true).state, core_state_code::running);
    // The register does exist and can be reached through a register list; the single register read
    // still gives back an invalid value.
    EXPECT_FALSE(f.cm->read_register(0, 0, 0, 704).valid());
}

// Bit 0 of control B tells a running trace. To stop it the model clears bit 0, sets bit 31 and
// keeps the rest, upper half included: 0x100000105 becomes 0x180000104.
TEST(mips_cm_linked_event, a_running_trace_is_stopped) {
    struct event_case {
        std::uint32_t kind;
        std::uint32_t control_b;
        std::uint64_t before;
        std::uint64_t after;
        bool written;
    };
    // The second and fourth rows have bit 0 clear and expect no write. In the fourth, bit 31 is
    // set already and must stay as it is.
    const event_case cases[] = {
        {tdd::tap_types::mips_ejtag, 704, 0x0000000100000105ull, 0x0000000180000104ull, true},
        {tdd::tap_types::mips_ejtag, 704, 0x104, 0x104, false},
        {tdd::tap_types::mips_oci, 7700, 0x1, 0x80000000, true},
        {tdd::tap_types::mips_oci_behind_mux, 7700, 0x80000000, 0x80000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        cm_fixture f(c.kind);
        f.comms->registers[c.control_b] = c.before;
        f.comms->calls_made.clear();
        f.cm->on_linked_core_event();
        EXPECT_EQ(f.comms->registers[c.control_b], c.after);
        // The read comes first because the new value is built from the old one. It is expected in
        // every row, the write only where a trace was running.
        std::vector<table_comms::call> expected{{"read", 0, -1, {c.control_b}}};
        if (c.written) {
            expected.push_back({"write", 0, -1, {c.control_b}});
        }
        EXPECT_EQ(f.comms->calls_made, expected);
    }
}

// Takes away one needed part at a time: first the transport, then, with the transport given, the
// settings. Each gap must give error 1 before a model comes out.
TEST(mips_cm_factory, makes_the_cm_over_the_request_transport) {
    settings_manager settings;
    tdd::chain_table table;
    tdd::soc row;
    row.tap_type = tdd::tap_types::mips_oci;
    auto descriptor = std::make_shared<tdd::mips_core>(tdd::core_kinds::mips_cm);
    row.cores.push_back(descriptor);
    table.rows.push_back(row);
    creation_context context;
    // The context holds plain pointers to locals. They are declared ahead of the model made below
    // and so outlive it.
    context.table = &table;
    context.settings = &settings;
    auto comms = std::make_shared<cm_comms>();
    comms->registers[drseg_config] = 0x77;

    core_model_request request;
    request.soc_index = 0;
    request.core_index = 1;
    request.descriptor = descriptor;
    request.context = &context;
    EXPECT_EQ(error_of([&] { make_mips_cm(request); }).first, 1);
    request.transport = comms;
    context.settings = nullptr;
    EXPECT_EQ(error_of([&] { make_mips_cm(request); }).first, 1);
    // The same request, now complete, must succeed: the failed attempts may not have spoiled it.
    context.settings = &settings;

    auto made = make_mips_cm(request);
    ASSERT_TRUE(made);
    // The word came from 7710, as the row is of a debug unit kind, and was stored in the
    // descriptor that the request shares with the table.
    EXPECT_EQ(descriptor->tcbconfig, 0x77u);
    std::ostringstream out;
    made->trace_config_text(out);
    EXPECT_NE(out.str().find("TCBCONFIG=0x00000077\n"), std::string::npos);
}

} // namespace
