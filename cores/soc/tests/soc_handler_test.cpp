/*
 * Drives a soc_handler over a simulated JTAG chain and compares its core calls, scans, table rows
 * and error codes with exact expected values. The fixture owns the chain, TAP, table, settings and
 * SoC list and gives the handler pointers to them, so a test can change a line, a row or a setting
 * while the handler is in use. Replaced core factories make recording cores that append to one
 * shared log; a test clears the log, calls the handler and reads the log back. Factories are
 * global, so they must be set before a handler loads or detects its cores, and they are cleared
 * when the fixture ends.
 */
#include "cores/soc/soc_handler.h"

#include "cores/access/channel_manager.h"
#include "cores/access/tests/support/null_target_comms.h"
#include "cores/framework/dummy_core.h"
#include "cores/soc/register_blocks.h"
#include "cores/soc/tests/support/recording_core.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_manager.h"
#include "probe_server/server_exception.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/debug_hub_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::call_log;
using test_support::recording_core;
using xq_testing::chain_line;
using xq_testing::chain_model;

// A model TAP that also records the multi-TAP scans of a team start.
class team_tap : public xq_testing::model_tap {
public:
    using model_tap::model_tap;
    // Chooses between the two ways of starting a team: true leads the handler to multi_ir_scan and
    // multi_dr_scan, false to one scan_sequence per register and target.
    bool multi_tap_scans() const override { return multi; }
    // Notes the scan first and then lets the model carry it out, so the simulated chain still
    // moves through its states as it would without the recording.
    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override {
        // Scans are kept just while multi-TAP scans are switched off, and a scan without input
        // data is skipped because there is no first word to note.
        if (!multi && in != nullptr) {
            single_scans.push_back({position, type, bits, in[0]});
        }
        model_tap::scan_sequence(position, type, bits, quantity, in, out, select);
    }
    // One scan as the fallback path of a team start issues it. The value is the first input word,
    // which is enough here because the compared scans are 5 and 32 bits long.
    struct single_scan {
        unsigned position;
        int type;
        unsigned bits;
        std::uint32_t value;
        bool operator==(const single_scan& o) const {
            return position == o.position && type == o.type && bits == o.bits && value == o.value;
        }
    };
    std::vector<single_scan> single_scans;
    // Keeps the arguments without passing them to the model, so no bits shift on the chain. A
    // second call overwrites the first; ir_scans tells how many there were, and 0 shows that no
    // team start took this path.
    void multi_ir_scan(const scan_items& items, unsigned before, unsigned after) override {
        ir_items = items;
        ir_before = before;
        ir_after = after;
        ++ir_scans;
    }
    void multi_dr_scan(const scan_items& items, unsigned before, unsigned after) override {
        dr_items = items;
        dr_before = before;
        dr_after = after;
    }
    scan_items ir_items;
    scan_items dr_items;
    // The before and after values are the numbers of TAPs on either side of the scanned group,
    // taken from the last multi-TAP scan. They keep 0 when none ran.
    unsigned ir_before = 0;
    unsigned ir_after = 0;
    unsigned dr_before = 0;
    unsigned dr_after = 0;
    int ir_scans = 0;
    bool multi = true;
};

// A register that captures the given values one after another, the last one from then on.
class sequence_register : public xq_testing::shift_register {
public:
    // The list must hold at least one value, because the capture takes size() - 1 as its last
    // index and that would wrap around for an empty list.
    explicit sequence_register(std::vector<std::uint32_t> values)
        : shift_register(32), values_(std::move(values)) {}

protected:
    xq_testing::bit_vector capture_value() override {
        // The index stops at the last element while next_ keeps counting. With {2, 0} the captures
        // give 2, then 0, then 0 again for as long as the register is read.
        const std::uint32_t value = values_[std::min(next_, values_.size() - 1)];
        ++next_;
        return xq_testing::to_bits(value, 32);
    }

private:
    std::vector<std::uint32_t> values_;
    std::size_t next_ = 0;
};

// A transport that stands for the real debug access.
using fake_comms = access_testing::null_target_comms;

// These values steer autodetection in the tests below: ejtag_impcode ends in a row of kind
// mips_ejtag, dbu_impcode in mips_oci once cores have been counted, and mdh_impcode in mips_mdh.
constexpr std::uint32_t ejtag_impcode = 0x20000800;
constexpr std::uint32_t dbu_impcode = 0x00001801;
constexpr std::uint32_t mdh_impcode = 0x00002000;

// A TAP with an IDCODE but no IMPCODE register. The instruction length matters to detection: the
// tests use a length of 4 for a TAP that the handler does not recognise.
std::shared_ptr<xq_testing::device> plain_device(std::uint32_t idcode, unsigned ir_length = 5) {
    xq_testing::device_config config;
    config.ir_length = ir_length;
    config.idcode = idcode;
    return std::make_shared<xq_testing::device>(config);
}

// A TAP with IDCODE and an IMPCODE register, and a CONTROL register that reads 0.
std::shared_ptr<xq_testing::device> impcode_device(std::uint32_t idcode, std::uint32_t impcode) {
    // The TAP keeps the default instruction length of 5. The register numbers 3 and 10 are the
    // instructions 0x03 and 0x0A that the team start tests expect for IMPCODE and CONTROL.
    auto d = plain_device(idcode);
    d->add_register(3, std::make_shared<xq_testing::constant_register>(32, impcode));
    d->add_register(10, std::make_shared<xq_testing::value_register>(32, 0));
    return d;
}

// Holds what a handler needs to live. Tests create it before their handlers, so the handlers' raw
// pointers to the table, settings, timers and SoC list stay valid until the handlers are gone.
struct fixture {
    // The chain is initialised before the TAP that is built on it, which relies on the declaration
    // order of the two members. The number of rows must exceed the highest SoC number that a test
    // uses.
    explicit fixture(std::vector<std::shared_ptr<xq_testing::device>> devices, std::size_t rows = 1)
        : chain(std::make_shared<chain_model>(std::move(devices))),
          jtag(std::make_shared<team_tap>(chain)) {
        table.rows.resize(rows);
        // Polling has to be on for the idle step to reach the cores; with it off, do_idle returns
        // true without calling them.
        settings.probe_values().probe.polling = true;
        // Gives EJTAG TAPs a transport without hardware. Tests that need a DBU or APB transport
        // register their own factory, and one test depends on there being none for the DBU.
        set_transport_factory(debug_access::ejtag_tap, [](const transport_request&) {
            return std::make_shared<fake_comms>();
        });
    }
    // The registered lambdas capture this fixture or locals of a test, so they must not outlive
    // it. Clearing them also gives the next test an empty registry, which the test of a missing
    // core model depends on.
    ~fixture() { clear_core_factories(); }

    // Builds a handler but loads no cores; the caller goes on with load_table, autodetect_tap,
    // autodetect or probe. The table row is looked up by SoC number, so it must exist by then.
    std::shared_ptr<soc_handler> make(std::uint32_t soc_number,
                                      soc_handler_services services = {}) {
        soc_creation creation;
        creation.soc_number = soc_number;
        creation.jtag = jtag;
        creation.events = &timers;
        creation.table = &table;
        creation.settings = &settings;
        creation.socs = &socs;
        auto made = std::make_shared<soc_handler>(creation, std::move(services));
        // The list grows in the order of creation. A handler for SoC 1 made alone is therefore at
        // index 0, and a test that links two SoCs has to make SoC 0 first.
        socs.push_back(made);
        return made;
    }

    // Every MIPS32 core the factory makes is a recording core.
    void record_mips32() {
        // The factory stores each core in fakes as well as returning it, so a test can change the
        // state or results of the very object the handler is using. For a single SoC, fakes[i] is
        // core i.
        set_core_model_factory(core_model::mips32, [this](const core_model_request& request) {
            auto made = std::make_shared<recording_core>(log, request.core_index);
            fakes.push_back(made);
            // A copy is kept so that tests can check the thread count, TAP number and core index
            // after the handler has finished with the request.
            requests.push_back(request);
            return made;
        });
    }

    // A SoC of n recording cores built from its table row (a chain of EJTAG TAPs).
    std::shared_ptr<soc_handler> with_cores(std::uint32_t soc_number, std::uint32_t n) {
        // The factory and the row have to be ready before load_table runs, because loading takes
        // the core descriptors from the row and asks the factory for the models.
        record_mips32();
        tdd::soc& row = table.rows[soc_number];
        row.tap_type = tdd::tap_types::mips_ejtag;
        row.core_count = n;
        // One TAP per core. This places core i at the chain position reached after the TAPs of
        // earlier SoCs plus i, which the team start tests rely on.
        row.taps_per_soc = n;
        for (std::uint32_t i = 0; i < n; ++i) {
            row.cores.push_back(std::make_shared<tdd::mips_core>(tdd::core_kinds::mips));
        }
        auto handler = make(soc_number);
        handler->load_table();
        // Drops whatever loading has logged, so a test can compare the whole log with the calls it
        // causes itself.
        log->clear();
        return handler;
    }

    std::shared_ptr<chain_model> chain;
    std::shared_ptr<team_tap> jtag;
    tdd::chain_table table;
    settings_manager settings;
    timer_event_list timers;
    // Declared after the table, settings and timers and so destroyed before them: handlers kept
    // alive by this list go while the objects they point at still exist.
    soc_list socs;
    // Shared by the recording cores of this fixture, which is what makes the order of calls across
    // several cores visible.
    std::shared_ptr<call_log> log = std::make_shared<call_log>();
    std::vector<std::shared_ptr<recording_core>> fakes;
    std::vector<core_model_request> requests;
};

// Enough 5-bit TAPs for the SoCs that are loaded from the table. They carry no IMPCODE register,
// since these SoCs are described by their rows and not by probing.
std::vector<std::shared_ptr<xq_testing::device>> four_taps() {
    return {plain_device(0x11), plain_device(0x22), plain_device(0x33), plain_device(0x44)};
}

// Runs the call and returns the (code, text) it failed with; (0, "") when it did not fail.
std::pair<int, std::string> failure_of(const std::function<void()>& call) {
    // Catches just the server's exception type. A plain std::runtime_error would pass through and
    // fail the test, so a returned pair also shows that the handler has converted the error.
    try {
        call();
    } catch (const exceptions::base_exception& e) {
        return {e.code(), e.what()};
    }
    return {0, ""};
}

// Tells that an entry is present, not when or how often it was logged. Tests in which the order or
// the absence of further calls matters compare the whole log instead.
bool logged(const call_log& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// ---------------------------------------------------------------------------------------------
// Core checks and forwarding

struct checked_operation {
    // One handler operation reduced to a call that takes a core number, so that the same core
    // checks can be tried on many operations. The name identifies the operation in a failure
    // message.
    const char* name;
    std::function<void(soc_handler&, std::uint32_t)> call;
    // Whether the operation also refuses a core that reports itself offline.
    bool online;
};

// The arguments other than the core number are acceptable ones, so a failure can be put down to
// the core check. For a usable core the same calls go through without an error.
std::vector<checked_operation> checked_operations() {
    // Static because the lambdas keep pointers to it in area and data and run after this function
    // has returned. The 64 bytes hold the largest transfer asked for below, 2 items of 4 bytes or
    // 8 bytes of context.
    static std::uint8_t bytes[64] = {};
    const reply_area area{bytes, sizeof bytes};
    const request_bytes data{bytes, sizeof bytes};
    return {
        {"suspend", [](soc_handler& s, std::uint32_t c) { s.suspend(c, 0, -1); }, true},
        {"read_memory",
         [area](soc_handler& s, std::uint32_t c) {
             s.read_memory(c, 0, 0, 0, 0, 0, 4, 2, 0, area);
         },
         true},
        {"write_memory",
         [data](soc_handler& s, std::uint32_t c) {
             s.write_memory(c, 0, 0, 0, 0, 0, 4, 2, 0, data);
         },
         true},
        {"read_context",
         [area](soc_handler& s, std::uint32_t c) { s.read_context(c, 0, 0, 0, 1, 8, area); }, true},
        {"cache_op", [](soc_handler& s, std::uint32_t c) { s.cache_op(c, 0, 0, 0, 0, 0, 0); },
         true},
        {"get_tc_status", [](soc_handler& s, std::uint32_t c) { s.get_tc_status(c, 0); }, true},
        {"reset_event_history",
         [](soc_handler& s, std::uint32_t c) { s.reset_event_history(c, 0, 0); }, true},
        {"read_core_config",
         [](soc_handler& s, std::uint32_t c) {
             core_config_record r;
             s.read_core_config(c, r);
         },
         true},
        {"dcl_flush_all", [](soc_handler& s, std::uint32_t c) { s.dcl_flush_all(c, 0, 1); }, true},
        {"flash_device_remove",
         [](soc_handler& s, std::uint32_t c) { s.flash_device_remove(c, 0, "x"); }, true},
        {"read_register_list",
         [](soc_handler& s, std::uint32_t c) { s.read_register_list(c, 0, 0, 0, {}); }, false},
        {"bind_tc", [](soc_handler& s, std::uint32_t c) { s.bind_tc(c, 0, 1, 0); }, false},
        {"reset", [](soc_handler& s, std::uint32_t c) { s.reset(c, 0, reset_type::hard_run); },
         false},
    };
}

TEST(soc_handler, core_numbers_beyond_the_count_are_refused_before_any_core_is_asked) {
    fixture f(four_taps());
    // With two cores the valid numbers are 0 and 1, so the calls below use 2, the first number
    // that has to be refused.
    auto handler = f.with_cores(0, 2);
    for (const auto& op : checked_operations()) {
        f.log->clear();
        const auto failure = failure_of([&] { op.call(*handler, 2); });
        EXPECT_EQ(failure.first, 3) << op.name;
        EXPECT_EQ(failure.second, "Invalid Core Number") << op.name;
        // An empty log shows that the refusal comes from the handler's own check, before even the
        // state of a core is asked.
        EXPECT_TRUE(f.log->empty()) << op.name;
    }
}

TEST(soc_handler, an_offline_core_is_refused_by_online_operations_only) {
    // Both states count as offline for the core check, so the whole table of operations runs once
    // for each of them.
    for (const std::uint8_t state :
         {core_state_code::core_offline, core_state_code::target_not_ready}) {
        fixture f(four_taps());
        auto handler = f.with_cores(0, 2);
        // Core 0 stays online. A check that looked at the wrong core would let the online
        // operations on core 1 through.
        f.fakes[1]->state = state;
        for (const auto& op : checked_operations()) {
            f.log->clear();
            const auto failure = failure_of([&] { op.call(*handler, 1); });
            if (op.online) {
                EXPECT_EQ(failure.first, 9) << op.name;
                EXPECT_EQ(failure.second, "Core offline") << op.name;
                EXPECT_TRUE(f.log->empty()) << op.name;
            } else {
                EXPECT_EQ(failure.first, 0) << op.name << " " << failure.second;
                // A call that returned without an error could also have done nothing; the entry in
                // the log proves that it reached the core.
                EXPECT_FALSE(f.log->empty()) << op.name;
            }
        }
    }
}

TEST(soc_handler, memory_reads_forward_count_and_size_in_the_core_order) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    std::uint8_t buffer[32] = {};
    // The handler takes the item size before the count, here 4 and then 6, while the core takes
    // the count first, hence "6,4" in the log. The result is the byte count, 4 * 6 = 24, and
    // 0x80001000 is logged in decimal as 2147487744.
    EXPECT_EQ(handler->read_memory(1, 3, 0, 0, 5, 0, 4, 6, 0x80001000u, {buffer, sizeof buffer}),
              24);
    EXPECT_TRUE(logged(*f.log, "read_memory:1:3,5,6,4,2147487744"));

    // A core that answers false makes the read return 0 bytes, which tells the caller about the
    // failure without an exception.
    f.fakes[1]->memory_result = false;
    EXPECT_EQ(handler->read_memory(1, 3, 0, 0, 5, 0, 4, 6, 0, {buffer, sizeof buffer}), 0);

    // An address that the MMU does not map is reported in the same way as a declined read, with 0
    // bytes. It is the exception type that makes the difference, as the next case shows.
    f.fakes[1]->fail = [] { throw exceptions::mmu_address_not_mapped("Memory not mapped in mmu"); };
    EXPECT_EQ(handler->read_memory(1, 3, 0, 0, 5, 0, 4, 6, 0, {buffer, sizeof buffer}), 0);

    // Other errors are not turned into an empty read: they reach the caller with code 1 and the
    // original text.
    f.fakes[1]->fail = [] { throw std::runtime_error("bus error"); };
    const auto failure = failure_of([&] {
        handler->read_memory(1, 3, 0, 0, 5, 0, 4, 6, 0, {buffer, sizeof buffer});
    });
    EXPECT_EQ(failure, std::make_pair(1, std::string("bus error")));
}

TEST(soc_handler, memory_counts_that_do_not_fit_the_buffers_are_refused) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 1);
    // Large enough for the third case, where the buffer has room and the reply length alone
    // decides.
    std::vector<std::uint8_t> big(0x20000);
    struct case_t {
        std::uint32_t size;
        std::uint32_t count;
        std::size_t buffer;
        // A read also has to fit the 16-bit length of its reply.
        bool write_refused;
    };
    // The first case needs 4 * 9 = 36 bytes and has 32. The second needs 2^32 bytes, a product
    // that becomes 0 in 32 bits and would then seem to fit. The third needs 65536 bytes, one more
    // than a 16-bit length can express, so the read is refused and the write goes through.
    for (const case_t c : {case_t{4, 9, 32, true}, case_t{0x10000, 0x10000, 32, true},
                           case_t{1, 0x10000, big.size(), false}}) {
        f.log->clear();
        EXPECT_EQ(
            failure_of([&] {
                handler->read_memory(0, 0, 0, 0, 0, 0, c.size, c.count, 0, {big.data(), c.buffer});
            }).first,
            3);
        EXPECT_TRUE(f.log->empty());
        EXPECT_EQ(
            failure_of([&] {
                handler->write_memory(0, 0, 0, 0, 0, 0, c.size, c.count, 0, {big.data(), c.buffer});
            }).first,
            c.write_refused ? 3 : 0);
    }
}

TEST(soc_handler, a_write_the_core_declines_fails_with_write_memory_failed) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 1);
    std::uint8_t data[8] = {};
    // The same write succeeds first. That shows the later failure comes from the core's answer and
    // not from the arguments.
    handler->write_memory(0, 0, 0, 0, 0, 0, 4, 2, 0x10, {data, sizeof data});
    // A declined write raises an error, unlike a declined read, because a write has no byte count
    // in which to report that nothing was transferred.
    f.fakes[0]->memory_result = false;
    EXPECT_EQ(failure_of([&] {
                  handler->write_memory(0, 0, 0, 0, 0, 0, 4, 2, 0x10, {data, sizeof data});
              }),
              std::make_pair(1, std::string("Write Memory Failed")));
}

TEST(soc_handler, contexts_the_core_cannot_access_are_invalid) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 1);
    std::uint8_t bytes[16] = {};
    // Reading and writing share one core call. The last number in the log tells them apart: 1 for
    // a read and 0 for a write.
    EXPECT_EQ(handler->read_context(0, 0, 0, 0, 2, 16, {bytes, sizeof bytes}), 16);
    EXPECT_TRUE(logged(*f.log, "access_context:0:0,2,16,1"));
    handler->write_context(0, 0, 0, 0, 2, 16, {bytes, sizeof bytes});
    EXPECT_TRUE(logged(*f.log, "access_context:0:0,2,16,0"));
    // When the core answers false, both directions fail with code 3, and the text names the
    // operation that was asked for.
    f.fakes[0]->context_result = false;
    EXPECT_EQ(failure_of([&] {
                  handler->read_context(0, 0, 0, 0, 2, 16, {bytes, 16});
              }),
              std::make_pair(3, std::string("read_context : Invalid register context")));
    EXPECT_EQ(failure_of([&] {
                  handler->write_context(0, 0, 0, 0, 2, 16, {bytes, 16});
              }),
              std::make_pair(3, std::string("write_context : Invalid register context")));
    // A context larger than what the host sent or has room for.
    EXPECT_EQ(failure_of([&] { handler->read_context(0, 0, 0, 0, 2, 17, {bytes, 16}); }).first, 3);
    EXPECT_EQ(failure_of([&] { handler->write_context(0, 0, 0, 0, 2, 17, {bytes, 16}); }).first, 3);
}

TEST(soc_handler, command_list_operations_reach_the_core_in_its_argument_order) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 1);
    // Two words as the host sends them, in the little-endian order of variable parameters; the
    // stray byte after them is no word.
    const std::uint8_t words[] = {0x78, 0x56, 0x34, 0x12, 0x2A, 0x00, 0x00, 0x00, 0xFF};
    std::uint32_t id = 0;
    // The nine bytes give two words, 0x12345678 and 0x2A. The list id comes back through the last
    // argument, apart from the return value.
    EXPECT_EQ(handler->dcl_setup_command_list(0, 0, 1, {}, {words, sizeof words}, id), 1u);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(f.fakes[0]->dcl_words, (std::vector<std::uint32_t>{0x12345678u, 42u}));
    // List ids are unsigned at the handler and signed at the core, so 0xFFFFFFFE arrives as -2.
    // The idle step below uses the same id.
    handler->dcl_detach_command_list(0, 0, 1, 7, 0xFFFFFFFEu);
    EXPECT_TRUE(logged(*f.log, "dcl_detach_command_list:0:7,-2"));
    std::uint32_t event = 0;
    handler->dcl_setup_timed_event(0, 0, 1, 2000, 3, event);
    // A negative event id comes back through the unsigned output as the same bits, so -48 is seen
    // as 0xFFFFFFD0.
    EXPECT_EQ(event, static_cast<std::uint32_t>(-48));
    // The answer is whether a list ran: a run that failed and a bad core number (logged, not
    // raised) ran none.
    EXPECT_TRUE(handler->dcl_run_periodic(0, 0, 0xFFFFFFFEu));
    EXPECT_TRUE(logged(*f.log, "dcl_run_periodic:0:-2"));
    f.fakes[0]->periodic_result = false;
    EXPECT_FALSE(handler->dcl_run_periodic(0, 0, 0xFFFFFFFEu));
    f.fakes[0]->periodic_result = true;
    // The same call now raises an error inside the core, and the caller still gets a plain false.
    f.fakes[0]->fail = [] { exceptions::raise_category_error(3, "bad list"); };
    EXPECT_FALSE(handler->dcl_run_periodic(0, 0, 0xFFFFFFFEu));
    EXPECT_FALSE(handler->dcl_run_periodic(9, 0, 0xFFFFFFFEu));
}

TEST(soc_handler, tlb_entries_go_to_the_core_and_come_back) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 1);
    std::uint64_t lo0 = 1, lo1 = 2, hi = 3, mask = 4;
    std::uint32_t guestctl1 = 5, further = 6;
    // The third and fourth arguments change places on the way to the core: 17, 1 is logged as
    // 1,17. The values after them are passed by reference and can be changed by the core.
    handler->tlb_access(0, 2, 17, 1, 0, lo0, lo1, hi, mask, guestctl1, further);
    EXPECT_TRUE(logged(*f.log, "tlb_access:0:2,1,17,0"));
    // hi went in as 3, so the 4 shows that the core's change reaches the caller. lo0 was left
    // alone and keeps its value.
    EXPECT_EQ(hi, 4u);
    EXPECT_EQ(lo0, 1u);
}

// ---------------------------------------------------------------------------------------------
// Inquiry

TEST(soc_handler, inquiry_fills_the_record_from_state_and_status_flags) {
    struct case_t {
        std::uint32_t flags;
        std::uint32_t detail_2;
        bool reset_occurred;
        bool powered_off;
        std::uint32_t flags_high;
    };
    // Bit 0x20000 of the status flags means that a reset occurred and bit 0x10000 that the target
    // is powered off; the last case sets both. The two top bits of detail_2 are cut off for
    // flags_high, so 0xC0000001 becomes 1 while 0x3FFFFFFF passes unchanged.
    for (const case_t c :
         {case_t{0, 0x1234, false, false, 0x1234}, case_t{0x20000, 0, true, false, 0},
          case_t{0x10000, 0x3FFFFFFF, false, true, 0x3FFFFFFF},
          case_t{0x30000, 0xC0000001, true, true, 1}}) {
        fixture f(four_taps());
        auto handler = f.with_cores(0, 2);
        // Core 1 is used so that an inquiry answered from core 0 would show up as wrong values.
        recording_core& k = *f.fakes[1];
        k.state = core_state_code::sw_break;
        k.pc = 0x123456789ABCDEF0ull;
        k.detail_1 = 0xAABBCCDD;
        k.detail_2 = c.detail_2;
        k.flags = c.flags;
        inquiry_result result;
        handler->inquiry(1, 2, 3, result);
        EXPECT_EQ(result.pc, 0x123456789ABCDEF0ull);
        EXPECT_EQ(result.status, core_state_code::sw_break);
        EXPECT_EQ(result.status_data, 0u);
        EXPECT_EQ(result.flags_low, 0xAABBCCDDu);
        EXPECT_EQ(result.flags_high, c.flags_high);
        EXPECT_EQ(result.reset_occurred, c.reset_occurred);
        EXPECT_EQ(result.target_powered_off, c.powered_off);
        // The core is prepared before its state is read, so this entry has to be the first one in
        // the log.
        EXPECT_EQ(f.log->front(), "prepare_inquiry:1");
        EXPECT_TRUE(logged(*f.log, "get_state:1:2,3"));
    }
}

TEST(soc_handler, after_power_is_lost_inquiry_answers_powered_off_for_any_core) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    // Lowering the line does not inform the handler by itself in this test. The idle step that
    // follows notices the loss and clears power_seen, which the inquiries then go by.
    f.chain->set_line(chain_line::target_power, false);
    EXPECT_TRUE(handler->do_idle(operating_mode::table));
    EXPECT_FALSE(handler->power_seen());
    f.log->clear();
    // Core 7 does not exist, yet it gets the same answer. Lost power is looked at before the core
    // number, so no "Invalid Core Number" is raised here.
    for (const std::uint32_t c : {0u, 1u, 7u}) {
        inquiry_result result;
        // A value that is not 0 shows that the handler clears the program counter instead of
        // leaving what the caller had in the record.
        result.pc = 99;
        handler->inquiry(c, 0, -1, result);
        EXPECT_EQ(result.status, core_state_code::powered_off);
        EXPECT_EQ(result.pc, 0u);
        EXPECT_TRUE(result.reset_occurred);
        EXPECT_TRUE(result.target_powered_off);
        EXPECT_EQ(result.flags_high, 0u);
    }
    EXPECT_TRUE(f.log->empty());
}

// ---------------------------------------------------------------------------------------------
// Idle step

TEST(soc_handler, idle_step_without_polling_or_monitoring_touches_no_core) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    // The handler reads this setting at the idle step, so switching it after the cores are loaded
    // takes effect at once.
    f.settings.probe_values().probe.polling = false;
    EXPECT_TRUE(handler->do_idle(operating_mode::table));
    EXPECT_TRUE(f.log->empty());

    f.settings.probe_values().probe.polling = true;
    // This handler is made but loads no cores, so it monitors nothing and answers false. Polling
    // is switched on again first, since the step returns true when polling is off.
    auto unmonitored = f.make(0);
    EXPECT_FALSE(unmonitored->do_idle(operating_mode::table));
}

TEST(soc_handler, idle_step_monitors_each_core_then_runs_its_idle_lists) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    EXPECT_TRUE(handler->do_idle(operating_mode::table));
    // Monitoring and idle lists alternate core by core; the handler does not monitor both cores
    // before running their lists. -2 is the id under which the idle lists are run.
    EXPECT_EQ(*f.log, (call_log{"monitor_target:0:0,1", "dcl_run_periodic:0:-2",
                                "monitor_target:1:0,1", "dcl_run_periodic:1:-2"}));
}

TEST(soc_handler, idle_step_follows_target_power) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    f.chain->set_line(chain_line::target_power, false);
    // When the power goes, the cores are monitored one last time so that they can take note, but
    // their idle lists are not run. The step still answers true.
    EXPECT_TRUE(handler->do_idle(operating_mode::autodetect));
    EXPECT_EQ(*f.log, (call_log{"monitor_target:0:0,1", "monitor_target:1:0,1"}));
    f.log->clear();
    // Told once per loss.
    EXPECT_TRUE(handler->do_idle(operating_mode::autodetect));
    EXPECT_TRUE(f.log->empty());
    // Power back after autodetection: rediscover, without asking any core.
    f.chain->set_line(chain_line::target_power, true);
    EXPECT_FALSE(handler->do_idle(operating_mode::autodetect));
    EXPECT_TRUE(handler->power_seen());
    EXPECT_TRUE(f.log->empty());
}

TEST(soc_handler, idle_step_reports_a_changed_target_of_core_0_in_autodetect_mode) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    // In autodetect mode a false answer from core 0 ends the step at once: neither its idle lists
    // nor core 1 are reached, and the step returns false so that discovery can run again.
    f.fakes[0]->monitor_result = false;
    EXPECT_FALSE(handler->do_idle(operating_mode::autodetect));
    EXPECT_EQ(*f.log, (call_log{"monitor_target:0:0,1"}));
    f.log->clear();
    // In table mode the same answer changes nothing. The four entries are one monitoring call and
    // one idle list run for each of the two cores.
    EXPECT_TRUE(handler->do_idle(operating_mode::table));
    EXPECT_EQ(f.log->size(), 4u);
}

TEST(soc_handler, idle_step_swallows_core_errors) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 1);
    // An error of the server's own kind is dropped and the step still counts as successful.
    f.fakes[0]->fail = [] { exceptions::raise_category_error(1, "scan failed"); };
    EXPECT_TRUE(handler->do_idle(operating_mode::table));
    // An int is no std::exception, so a catch-all handler alone can stop it. The step then answers
    // false instead of letting it escape.
    f.fakes[0]->fail = [] { throw 42; };
    EXPECT_FALSE(handler->do_idle(operating_mode::table));
}

// ---------------------------------------------------------------------------------------------
// Reset, resume, teams

TEST(soc_handler, reset_tells_the_other_cores_before_and_after) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 3);
    // The middle core is reset so that there is a neighbour on either side. The order matters: the
    // others are warned first, then the core is reset and its event history cleared, then the
    // others are told that it is over.
    handler->reset(1, 0, reset_type::hard_halt);
    EXPECT_EQ(*f.log,
              (call_log{"prepare_other_core_reset:0", "prepare_other_core_reset:2", "reset:1:0,3,1",
                        "reset_event_history:1", "other_core_reset:0", "other_core_reset:2"}));
}

TEST(soc_handler, resume_of_several_targets_prepares_runs_of_one_core) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    // Targets are grouped by neighbouring entries of the same core and not sorted. Core 1 twice,
    // core 0, core 1 again gives three calls with 2, 1 and 1 targets, which keeps the order the
    // host asked for.
    const std::vector<target_id> targets{
        {0, 1, 0, -1}, {0, 1, 0, -1}, {0, 0, 0, -1}, {0, 1, 0, -1}};
    handler->resume(targets, 0);
    // The last number is 1 when the core is to prepare the resume for a common start, as it is
    // with several targets. A resume of one target passes 0.
    EXPECT_EQ(*f.log, (call_log{"resume:1:2,0,1", "resume:0:1,0,1", "resume:1:1,0,1"}));
    // Nothing was left prepared: no team start.
    EXPECT_EQ(f.jtag->ir_scans, 0);
}

TEST(soc_handler, resume_of_one_offline_target_asks_nothing) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 1);
    f.fakes[0]->state = core_state_code::core_offline;
    // The offline check comes before the resume, so the core's log stays empty.
    EXPECT_EQ(failure_of([&] { handler->resume({{0, 0, 0, -1}}, 1); }).second, "Core offline");
    EXPECT_TRUE(f.log->empty());
    f.fakes[0]->state = core_state_code::stopped;
    handler->resume({{0, 0, 0, -1}}, 1);
    EXPECT_EQ(*f.log, (call_log{"resume:0:1,1,0"}));
}

TEST(soc_handler, resume_of_several_targets_asks_no_core_when_one_is_refused) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    f.fakes[1]->state = core_state_code::core_offline;
    // In both cases the first target is a usable core 0. It must not be resumed when a later
    // target is refused, so the whole list has to be checked before the first call.
    const struct {
        const char* name;
        std::vector<target_id> targets;
        const char* failure;
    } cases[] = {
        {"a core past the last", {{0, 0, 0, -1}, {0, 7, 0, -1}}, "Invalid Core Number"},
        {"an offline core", {{0, 0, 0, -1}, {0, 1, 0, -1}}, "Core offline"},
    };
    for (const auto& c : cases) {
        f.log->clear();
        EXPECT_EQ(failure_of([&] { handler->resume(c.targets, 0); }).second, c.failure) << c.name;
        EXPECT_TRUE(f.log->empty()) << c.name;
    }
}

TEST(soc_handler, team_start_scans_control_for_targets_and_impcode_for_the_others) {
    fixture f(four_taps(), 2);
    // SoC 0 takes one TAP, which puts the two cores of SoC 1 at chain positions 1 and 2. Without
    // this the TAP counts before and after the group would differ.
    f.table.rows[0].taps_per_soc = 1;
    auto handler = f.with_cores(1, 2);
    // A result of 1 tells the handler that a thread was left prepared and needs a team start. Core
    // 1 is listed twice below because a single target would not be prepared.
    f.fakes[1]->resume_result = 1;
    handler->resume({{1, 1, 0, -1}, {1, 1, 0, -1}}, 0);
    EXPECT_EQ(f.jtag->ir_scans, 1);
    // Items follow chain order. Core 0 is no target and gets IMPCODE (0x03), a register whose scan
    // does not start it; core 1 gets CONTROL (0x0A).
    EXPECT_EQ(f.jtag->ir_items, (tap::scan_items{{0x03, 5}, {0x0A, 5}}));
    // The count is in TAPs and not in bits. Of the four TAPs, one comes before the two scanned
    // ones and one after, although each of them has a 5-bit instruction register.
    EXPECT_EQ(f.jtag->ir_before, 1u);
    EXPECT_EQ(f.jtag->ir_after, 1u);
    // The same data word is sent to both TAPs, since the instruction scan before it has already
    // decided which of them takes it into CONTROL.
    EXPECT_EQ(f.jtag->dr_items, (tap::scan_items{{0x8000C000u, 32}, {0x8000C000u, 32}}));
    EXPECT_EQ(f.jtag->dr_before, 1u);
    EXPECT_EQ(f.jtag->dr_after, 1u);
}

TEST(soc_handler, team_start_without_multi_tap_scans_scans_control_of_each_target) {
    fixture f(four_taps(), 2);
    f.table.rows[0].taps_per_soc = 1;
    auto handler = f.with_cores(1, 2);
    // From here on single scans are recorded and the multi-TAP ones must not be used.
    f.jtag->multi = false;
    f.fakes[0]->resume_result = 1;
    f.fakes[1]->resume_result = 1;
    f.jtag->single_scans.clear();
    handler->resume({{1, 0, 0, -1}, {1, 1, 0, -1}}, 0);
    EXPECT_EQ(f.jtag->ir_scans, 0);
    using scan = team_tap::single_scan;
    // For each target the instruction scan selects CONTROL and the data scan writes it, in that
    // order, before the next target is handled. Positions 1 and 2 are the one TAP of SoC 0 plus
    // the core index.
    EXPECT_EQ(f.jtag->single_scans, (std::vector<scan>{{1, scan_kind::ir_scan, 5, 0x0A},
                                                       {1, scan_kind::dr_scan, 32, 0x8000C000u},
                                                       {2, scan_kind::ir_scan, 5, 0x0A},
                                                       {2, scan_kind::dr_scan, 32, 0x8000C000u}}));
}

TEST(soc_handler, team_start_only_on_a_chain_of_ejtag_taps_and_only_for_threads_that_exist) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    f.fakes[0]->resume_result = 1;
    // Core 0 has still been told to report a prepared thread, so the missing scan is due to the
    // kind in the row. The row is read at the resume and not copied when the cores are loaded.
    f.table.rows[0].tap_type = soc_kind::mips_mdh;
    handler->resume({{0, 0, 0, -1}, {0, 1, 0, -1}}, 0);
    EXPECT_EQ(f.jtag->ir_scans, 0);
    // A thread the core does not have is refused, not scanned beyond its TAPs.
    f.table.rows[0].tap_type = soc_kind::mips_ejtag;
    // team_start is called directly, without the resume step before it. Thread 3 of core 1 would
    // lie beyond the TAPs of this SoC, so the call fails with code 3 before a scan.
    EXPECT_EQ(failure_of([&] { handler->team_start({{0, 1, 3, -1}}); }).first, 3);
    EXPECT_EQ(f.jtag->ir_scans, 0);
}

TEST(soc_handler, teams_of_one_member_are_not_made) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    // The call succeeds without effect: no core is told and no team is stored. Deleting that
    // number later is therefore a deletion of an unknown team, which is ignored too.
    handler->create_team({{0, 1, 0, -1}}, 4);
    EXPECT_TRUE(f.log->empty());
    EXPECT_TRUE(handler->teams().empty());
    handler->delete_team(4);
    EXPECT_TRUE(f.log->empty());
}

TEST(soc_handler, deleting_a_team_restarts_members_that_it_stopped) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    const std::vector<target_id> members{{0, 0, 0, -1}, {0, 1, 0, -1}};
    handler->create_team(members, 3);
    // The numbers after the core are the thread, the number of members and the team number. Each
    // member core is told the size of the whole team.
    EXPECT_TRUE(logged(*f.log, "create_team:0:0,2,3"));
    EXPECT_TRUE(logged(*f.log, "create_team:1:0,2,3"));
    ASSERT_EQ(handler->teams().count(3), 1u);
    // Core 0 ran before and is halted after; core 1 was halted all along.
    f.fakes[0]->later_states = {core_state_code::running, core_state_code::stopped};
    f.fakes[1]->state = core_state_code::stopped;
    f.log->clear();
    handler->delete_team(3);
    // The last number is 0 for the core that was running before the deletion and 1 for the one
    // that was already stopped.
    EXPECT_TRUE(logged(*f.log, "delete_team:0:0,3,0"));
    EXPECT_TRUE(logged(*f.log, "delete_team:1:0,3,1"));
    EXPECT_TRUE(logged(*f.log, "resume:0:1,0,0"));
    // Core 1 had been halted before, so resuming it would start a core that the user has stopped.
    EXPECT_FALSE(logged(*f.log, "resume:1:1,0,0"));
    EXPECT_TRUE(handler->teams().empty());
}

// ---------------------------------------------------------------------------------------------
// Enabling and disabling cores

TEST(soc_handler, a_disabled_core_stands_aside_for_a_placeholder_and_comes_back) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    // The pointer is kept to show that enabling brings back the same object, with its state,
    // instead of making a new core.
    const std::shared_ptr<core> real = handler->cores()[1];
    handler->enable_core(1, 0);
    EXPECT_TRUE(handler->is_disabled(1));
    inquiry_result result;
    handler->inquiry(1, 0, -1, result);
    EXPECT_EQ(result.status, core_state_code::debugging_disabled);
    // Disabling a second time must not put the placeholder aside as if it were the real core, or
    // the next enable would bring back the placeholder.
    handler->enable_core(1, 0);
    handler->enable_core(1, 1);
    EXPECT_EQ(handler->cores()[1], real);
    EXPECT_FALSE(handler->is_disabled(1));
    // Enabling an enabled core leaves it in place.
    handler->enable_core(1, 1);
    EXPECT_EQ(handler->cores()[1], real);
    EXPECT_EQ(failure_of([&] { handler->enable_core(2, 0); }).first, 3);
}

// ---------------------------------------------------------------------------------------------
// Finding the cores

TEST(soc_handler, autodetect_builds_a_mips32_core_at_an_ejtag_tap) {
    // The TAP at position 0 belongs to SoC 0, whose row claims one TAP. Detection of SoC 1
    // therefore starts at position 1, where the EJTAG TAP is.
    fixture f({plain_device(0x11, 4), impcode_device(0x5A5A5A5B, ejtag_impcode)}, 2);
    f.table.rows[0].taps_per_soc = 1;
    f.record_mips32();
    auto handler = f.make(1);
    // Both values go in and out: detection starts from them and leaves them at the place where the
    // next SoC begins. The slot stays at 0 because no debug hub is involved.
    std::int32_t position = 1;
    std::int32_t hub = 0;
    handler->autodetect_tap(5, position, hub);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(hub, 0);
    EXPECT_TRUE(handler->found_by_detection());
    EXPECT_EQ(handler->core_count(), 1u);
    ASSERT_EQ(f.fakes.size(), 1u);
    EXPECT_EQ(handler->cores()[0], f.fakes[0]);
    EXPECT_EQ(f.requests[0].tap_number, 1u);
    // Core 0 receives a place to report how many cores its SoC has; the next test makes use of it.
    ASSERT_NE(f.requests[0].soc_core_count, nullptr);
    const tdd::soc& row = f.table.rows[1];
    EXPECT_EQ(row.tap_type, soc_kind::mips_ejtag);
    EXPECT_EQ(row.jtag_id, 0x5A5A5A5Bu);
    ASSERT_EQ(row.cores.size(), 1u);
    EXPECT_EQ(row.cores[0]->core_zel_id, tdd::core_kinds::mips);
    std::uint32_t words[2] = {};
    handler->read_soc_config(words);
    // The first word is the IDCODE of the TAP and the second the number of cores.
    EXPECT_EQ(words[0], 0x5A5A5A5Bu);
    EXPECT_EQ(words[1], 1u);
}

TEST(soc_handler, autodetect_counts_the_cores_that_core_0_reports_but_not_past_the_chain) {
    fixture f({impcode_device(0x77, ejtag_impcode), impcode_device(0x77, ejtag_impcode)});
    set_core_model_factory(core_model::mips32, [&f](const core_model_request& request) {
        // The pointer can be null, so the report is made just when the request asks for it.
        if (request.soc_core_count != nullptr) {
            *request.soc_core_count = 4;
        }
        auto made = std::make_shared<recording_core>(f.log, request.core_index);
        f.fakes.push_back(made);
        return made;
    });
    auto handler = f.make(0);
    std::int32_t position = 0;
    std::int32_t hub = 0;
    // Core 0 reports 4 cores but the chain has 2 TAPs left, so the count is cut to 2. The row, the
    // list of cores and the spanned TAPs have to agree on that number.
    handler->autodetect_tap(5, position, hub);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(handler->core_count(), 2u);
    EXPECT_EQ(handler->cores().size(), 2u);
    EXPECT_EQ(f.table.rows[0].core_count, 2u);
    EXPECT_EQ(handler->taps_spanned(), 2u);
}

TEST(soc_handler, autodetect_without_a_model_leaves_a_placeholder_for_the_core) {
    fixture f({impcode_device(0x77, ejtag_impcode)});
    // No factory for mips32 is registered here. The TAP is still recognised and recorded in the
    // row, but a placeholder with the reason creation_failed takes the core's place.
    auto handler = f.make(0);
    std::int32_t position = 0;
    std::int32_t hub = 0;
    handler->autodetect_tap(5, position, hub);
    ASSERT_EQ(handler->cores().size(), 1u);
    auto* placeholder = dynamic_cast<dummy_core*>(handler->cores()[0].get());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->reason(), placeholder_kind::creation_failed);
    EXPECT_EQ(f.table.rows[0].tap_type, soc_kind::mips_ejtag);
    EXPECT_EQ(position, 1);
}

TEST(soc_handler, autodetect_turns_what_it_cannot_use_into_a_placeholder) {
    struct case_t {
        const char* name;
        unsigned ir_length;
        bool powered;
        std::uint32_t reason;
    };
    // Both cases end the same way: an instruction length of 4 is not recognised, and a length of 5
    // is of no use without power.
    for (const case_t c : {case_t{"unrecognised", 4, true, placeholder_kind::no_taps},
                           case_t{"unpowered", 5, false, placeholder_kind::no_taps}}) {
        // The second TAP shows that detection moves on by one position and does not give up on the
        // rest of the chain.
        fixture f({plain_device(0x99, c.ir_length), plain_device(0x98)});
        f.chain->set_line(chain_line::target_power, c.powered);
        auto handler = f.make(0);
        std::int32_t position = 0;
        std::int32_t hub = 0;
        handler->autodetect_tap(static_cast<std::uint8_t>(c.ir_length), position, hub);
        EXPECT_EQ(position, 1) << c.name;
        ASSERT_EQ(handler->cores().size(), 1u) << c.name;
        auto* placeholder = dynamic_cast<dummy_core*>(handler->cores()[0].get());
        ASSERT_NE(placeholder, nullptr) << c.name;
        EXPECT_EQ(placeholder->reason(), c.reason) << c.name;
        EXPECT_EQ(handler->core_count(), 1u);
        // The row itself becomes a placeholder here, unlike the case of a missing core model,
        // where it keeps the kind of the TAP.
        EXPECT_EQ(f.table.rows[0].tap_type, soc_kind::placeholder) << c.name;
        EXPECT_FALSE(handler->found_by_detection());
    }
}

TEST(soc_handler, a_failed_probe_empties_the_soc_and_fails_with_the_reason) {
    fixture f({plain_device(0x99, 4)});
    auto handler = f.make(0);
    // A descriptor from before is put into the row, so that the test can see the failed probe
    // remove it.
    f.table.rows[0].cores.push_back(std::make_shared<tdd::mips_core>(tdd::core_kinds::mips));
    std::uint32_t position = 0;
    // probe passes the reason on as an error and leaves no cores, whereas autodetect_tap turns the
    // same problem into a placeholder.
    EXPECT_EQ(failure_of([&] { handler->probe(true, position); }),
              std::make_pair(1, std::string("Unrecognised TAP")));
    EXPECT_TRUE(handler->cores().empty());
    EXPECT_TRUE(f.table.rows[0].cores.empty());
    EXPECT_EQ(f.table.rows[0].core_count, 0u);
    // With no cores left even number 0 is out of range, so the call is refused and does not touch
    // an empty list.
    EXPECT_EQ(failure_of([&] { handler->suspend(0, 0, -1); }).first, 3);
}

TEST(soc_handler, a_debug_hub_without_devices_leaves_a_soc_without_cores) {
    auto hub = plain_device(0x1234);
    hub->add_register(3, std::make_shared<xq_testing::constant_register>(32, mdh_impcode));
    // The hub shows one device when it is recognised, none when they are counted.
    hub->add_register(4, std::make_shared<sequence_register>(std::vector<std::uint32_t>{2, 0}));
    fixture f({hub});
    auto handler = f.make(0);
    std::int32_t position = 0;
    std::int32_t slot = 0;
    handler->autodetect_tap(5, position, slot);
    EXPECT_EQ(position, 1);
    // This SoC counts as found although it has no cores: the row keeps the kind mips_mdh and no
    // placeholder is added. The calls that follow check that an empty core list is handled.
    EXPECT_EQ(handler->core_count(), 0u);
    EXPECT_TRUE(handler->cores().empty());
    EXPECT_EQ(f.table.rows[0].core_count, 0u);
    EXPECT_EQ(f.table.rows[0].tap_type, soc_kind::mips_mdh);
    // Starting values other than 0 show that the count of 0 is really written.
    std::uint32_t words[2] = {9, 9};
    handler->read_soc_config(words);
    EXPECT_EQ(words[1], 0u);
    inquiry_result result;
    EXPECT_EQ(failure_of([&] { handler->inquiry(0, 0, -1, result); }).second,
              "Invalid Core Number");
    EXPECT_EQ(failure_of([&] { handler->suspend(0, 0, -1); }).first, 3);
    // The channel state of a missing core is 0 and not an error, while inquiry and suspend refuse
    // the same number.
    EXPECT_EQ(handler->channel_state(0, 0), 0);
    EXPECT_TRUE(handler->do_idle(operating_mode::table));
    // There is no core to receive the event, so the call just has to return.
    handler->on_linked_core_event();
}

struct fake_oci : oci_bus {
    // The scripted answers, called in order. A function instead of a number lets an entry throw,
    // which is how a failing bus read is played.
    std::vector<std::function<std::uint32_t()>> reads;
    std::vector<std::pair<std::uint32_t, bool>> resets;
    void power_up_coherence_manager() override {}
    std::uint32_t read_gcr_config() override {
        auto next = reads.front();
        // The last entry stays in the list, so further reads repeat it and front() has something
        // to return. The list must not start out empty.
        if (reads.size() > 1) {
            reads.erase(reads.begin());
        }
        return next();
    }
    void assert_reset(std::uint32_t kind, bool assert) override {
        resets.emplace_back(kind, assert);
    }
};

TEST(soc_handler, the_oci_bus_core_count_refuses_registers_that_read_all_ones) {
    const auto value = [](std::uint32_t v) { return [v] { return v; }; };
    // The return type is written out because the body has no return statement; a deduced type
    // would be void, and the lambda would not fit into the list of reads.
    const auto broken = []() -> std::uint32_t {
        exceptions::raise_category_error(1, "RRB timeout");
    };
    struct case_t {
        const char* name;
        std::vector<std::function<std::uint32_t()>> reads;
        bool reset_on_connect;
        std::uint32_t cores;
    };
    // The low part of the register holds one less than the number of cores: 0x00000001 gives 2 and
    // 0x00000102 gives 3. All ones is taken as a register that did not answer and gives 0. A
    // failed read is tried again just when reset_on_connect is set.
    const std::vector<case_t> cases{
        {"two cores", {value(0x00000001)}, false, 2},
        {"all ones", {value(0xFFFFFFFF)}, false, 0},
        {"failed read", {broken}, false, 0},
        {"retried", {broken, value(0x00000102)}, true, 3},
        {"retried all ones", {broken, value(0xFFFFFFFF)}, true, 0},
        {"retried failing", {broken, broken}, true, 0},
    };
    for (const auto& c : cases) {
        fixture f({impcode_device(0x4444, dbu_impcode)});
        f.settings.probe_values().probe.reset_on_connect = c.reset_on_connect;
        // Kept outside the bus object, since the handler owns that one and may have released it by
        // the time the resets are compared.
        std::vector<std::pair<std::uint32_t, bool>> resets;
        soc_handler_services services;
        services.oci = [&c, &resets](const transport_request& request) {
            EXPECT_EQ(request.tap_type, soc_kind::mips_oci);
            // Sends the resets to the test's list in place of the object's own, while the scripted
            // reads are taken over from the base.
            struct forwarding : fake_oci {
                std::vector<std::pair<std::uint32_t, bool>>* out = nullptr;
                void assert_reset(std::uint32_t kind, bool assert) override {
                    out->emplace_back(kind, assert);
                }
            };
            auto fwd = std::make_unique<forwarding>();
            fwd->reads = c.reads;
            fwd->out = &resets;
            return std::unique_ptr<oci_bus>(std::move(fwd));
        };
        auto handler = f.make(0, services);
        std::int32_t position = 0;
        std::int32_t slot = 0;
        handler->autodetect_tap(5, position, slot);
        EXPECT_EQ(position, 1) << c.name;
        if (c.cores == 0) {
            // When no cores can be counted, the SoC still gets one placeholder, so its core list
            // is not empty and the reason can be read from it.
            ASSERT_EQ(handler->cores().size(), 1u) << c.name;
            auto* placeholder = dynamic_cast<dummy_core*>(handler->cores()[0].get());
            ASSERT_NE(placeholder, nullptr) << c.name;
            EXPECT_EQ(placeholder->reason(), placeholder_kind::no_oci_cores) << c.name;
        } else {
            EXPECT_EQ(handler->core_count(), c.cores) << c.name;
            EXPECT_EQ(handler->cores().size(), c.cores) << c.name;
            EXPECT_EQ(f.table.rows[0].tap_type, soc_kind::mips_oci) << c.name;
        }
        if (c.reset_on_connect) {
            // The reset for the second try is a fixed sequence, and it is the same whether or not
            // the second read succeeds. Without reset_on_connect even a failed read causes no
            // reset.
            EXPECT_EQ(resets, (std::vector<std::pair<std::uint32_t, bool>>{
                                  {0, false}, {0, true}, {2, false}}))
                << c.name;
        } else {
            EXPECT_TRUE(resets.empty()) << c.name;
        }
    }
}

// Core 0's transport behind a DBU: records register writes and answers gcr_config.
struct oci_comms : fake_comms {
    std::uint32_t gcr_config = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> written;
    std::vector<comms::register_entry> read;
    bool read_mod_wr_reg(std::uint32_t, std::uint32_t index, const integer_variant& value,
                         const integer_variant& keep) override {
        // The handler passes 0 as the bits to keep, so the value replaces the whole register.
        EXPECT_EQ(keep.to_uint64(), 0u);
        written.emplace_back(index, value.to_uint64());
        return true;
    }
    void read_register_list(std::uint32_t, comms::register_list& registers) override {
        // The entry is recorded before its value is set, so the test sees the request as the
        // handler made it. The answer goes back through the same list.
        for (std::size_t i = 0; i < registers.size(); ++i) {
            read.push_back(registers.entry(i));
            registers.set_value(i, integer_variant(std::uint64_t{gcr_config}));
        }
    }
};

TEST(soc_handler, without_an_oci_reader_the_cores_are_counted_through_core_0s_transport) {
    struct case_t {
        const char* name;
        bool transport;
        std::uint32_t gcr_config;
        std::uint32_t cores;
    };
    for (const case_t c :
         {case_t{"three cores", true, 0x00000102, 3}, case_t{"all ones", true, 0xFFFFFFFF, 0},
          case_t{"no transport", false, 0, 0}}) {
        fixture f({impcode_device(0x4444, dbu_impcode)});
        // The factory may be called again for the cores themselves after the counting. Keeping the
        // transports in order lets the test pick the first one.
        std::vector<std::shared_ptr<oci_comms>> made;
        // Without a DBU transport there is no way to read the count, and the result is the same
        // placeholder as for a register of all ones.
        if (c.transport) {
            set_transport_factory(debug_access::dbu_tap, [&](const transport_request&) {
                auto comms = std::make_shared<oci_comms>();
                comms->gcr_config = c.gcr_config;
                made.push_back(comms);
                return comms;
            });
        }
        auto handler = f.make(0);
        std::int32_t position = 0;
        std::int32_t slot = 0;
        handler->autodetect_tap(5, position, slot);
        EXPECT_EQ(position, 1) << c.name;
        if (c.cores == 0) {
            ASSERT_EQ(handler->cores().size(), 1u) << c.name;
            EXPECT_EQ(dynamic_cast<dummy_core&>(*handler->cores()[0]).reason(),
                      placeholder_kind::no_oci_cores)
                << c.name;
        } else {
            EXPECT_EQ(handler->core_count(), c.cores) << c.name;
            EXPECT_EQ(f.table.rows[0].tap_type, soc_kind::mips_oci) << c.name;
        }
        if (c.transport) {
            // The counting transport is the first made; the power-up control register
            // ("cpc_pwrup_ctl_reg", 1443) gets 1, then gcr_config (1080) is read whole.
            ASSERT_FALSE(made.empty()) << c.name;
            EXPECT_EQ(made[0]->written,
                      (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{1443, 1}}))
                << c.name;
            ASSERT_EQ(made[0]->read.size(), 1u) << c.name;
            EXPECT_EQ(made[0]->read[0].index, 1080u) << c.name;
            EXPECT_EQ(made[0]->read[0].size, 8u) << c.name;
        }
    }
}

struct fake_slot : apb_slot_reader {
    identity id;
    std::function<std::uint32_t(std::uint32_t)> words;
    identity identify() override { return id; }
    // Without a function the words read as 0, so a test that cares just about the identity of the
    // slot can leave it out.
    std::uint32_t read_word(std::uint32_t offset) override { return words ? words(offset) : 0; }
};

TEST(soc_handler, a_coherent_system_on_the_hub_gives_its_cores_and_the_manager) {
    fixture f({plain_device(0x1)});
    f.record_mips32();
    std::vector<std::uint32_t> slots;
    // Notes the slot of each transport that is made. The order of these numbers shows which core
    // was given which slot.
    set_transport_factory(debug_access::ejtag_apb, [&slots](const transport_request& request) {
        slots.push_back(request.apb_device_index);
        return std::make_shared<fake_comms>();
    });
    // The manager has its own factory, which does not add to requests. That is why two requests
    // are expected below for a SoC of three cores.
    set_core_model_factory(core_model::mips_cm, [&f](const core_model_request& request) {
        auto made = std::make_shared<recording_core>(f.log, request.core_index);
        f.fakes.push_back(made);
        return made;
    });
    soc_handler_services services;
    services.apb_slot = [](std::uint32_t slot) {
        auto reader = std::make_unique<fake_slot>();
        if (slot == 2) {
            reader->id.kind = apb_device_kind::coherent_system;
            reader->words = [](std::uint32_t) { return 0x00000001u; }; // two cores
        } else {
            // VPE blocks: the first two share all bits but their numbers.
            reader->words = [](std::uint32_t offset) -> std::uint32_t {
                // The second block is read 256 bytes after the first, at 264 instead of 8. Their
                // values differ in low bits, and other offsets give 1, which does not match, so
                // the count ends at two threads.
                switch (offset) {
                case 8:
                    return 0x80000002u;
                case 264:
                    return 0x800007FEu;
                default:
                    return 0x1u;
                }
            };
        }
        return std::unique_ptr<apb_slot_reader>(std::move(reader));
    };
    auto handler = f.make(0, services);
    std::uint32_t position = 0;
    std::uint32_t slot = 2;
    handler->autodetect(true, position, slot);
    // The system takes three slots, the manager's at 2 and those of its two cores at 3 and 4, so
    // the next SoC starts at slot 5. The chain position does not move.
    EXPECT_EQ(slot, 5u);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(handler->core_count(), 3u);
    ASSERT_EQ(f.requests.size(), 2u);
    EXPECT_EQ(f.requests[0].thread_count, 2u);
    EXPECT_EQ(f.requests[1].core_index, 1u);
    // Cores at the slots after the manager's, the manager last at its own slot.
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{3, 4, 2}));
    const tdd::soc& row = f.table.rows[0];
    EXPECT_EQ(row.tap_type, soc_kind::mips_mdh);
    // For a SoC on the hub this field holds the slot where it starts, not a position in the chain.
    EXPECT_EQ(row.pos_in_chain, 2u);
    ASSERT_EQ(row.cores.size(), 3u);
    EXPECT_EQ(row.cores[2]->core_zel_id, tdd::core_kinds::mips_cm);
    EXPECT_TRUE(logged(*f.log, "on_connect_target:2"));
}

TEST(soc_handler, an_apb_slot_without_a_core_becomes_a_hub_placeholder_and_moves_on) {
    fixture f({plain_device(0x1)});
    soc_handler_services services;
    services.apb_slot = [](std::uint32_t) {
        auto reader = std::make_unique<fake_slot>();
        // The slot answers and is identified, but its kind has no core. The row therefore keeps
        // the kind of the hub, and the reason no_apb_cores tells this case from a dead slot.
        reader->id.kind = apb_device_kind::coresight_rom_table;
        return std::unique_ptr<apb_slot_reader>(std::move(reader));
    };
    auto handler = f.make(0, services);
    std::uint32_t position = 0;
    std::uint32_t slot = 3;
    handler->autodetect(true, position, slot);
    // The slot moves on by one even though nothing usable was found, otherwise discovery would
    // stay at the same device.
    EXPECT_EQ(slot, 4u);
    EXPECT_EQ(position, 0u);
    ASSERT_EQ(handler->cores().size(), 1u);
    EXPECT_EQ(dynamic_cast<dummy_core&>(*handler->cores()[0]).reason(),
              placeholder_kind::no_apb_cores);
    EXPECT_EQ(f.table.rows[0].tap_type, soc_kind::mips_mdh);
}

TEST(soc_handler, load_table_links_a_coherence_manager_to_the_soc_before_it) {
    fixture f(four_taps(), 2);
    // SoC 0 is made and loaded first, so it is already in the list when the manager's SoC looks
    // for the cores that it belongs to.
    auto first = f.with_cores(0, 2);
    set_core_model_factory(core_model::mips_cm, [&f](const core_model_request& request) {
        // Adding 10 to the index tells the manager's entries from those of core 0 of the first
        // SoC.
        auto made = std::make_shared<recording_core>(f.log, 10 + request.core_index);
        f.fakes.push_back(made);
        return made;
    });
    tdd::soc& row = f.table.rows[1];
    row.tap_type = tdd::tap_types::mips_ejtag;
    row.cores.push_back(std::make_shared<tdd::mips_core>(tdd::core_kinds::mips_cm));
    auto second = f.make(1);
    second->load_table();
    EXPECT_EQ(second->core_count(), 1u);
    EXPECT_FALSE(second->found_by_detection());
    ASSERT_TRUE(f.fakes[0]->callback);
    ASSERT_TRUE(f.fakes[1]->callback);
    f.log->clear();
    // An event of a core in the first SoC reaches the manager in the second one through the
    // callback that load_table has installed.
    f.fakes[1]->callback();
    EXPECT_EQ(*f.log, (call_log{"on_linked_core_event:10"}));
    // The callback outlives the handler harmlessly.
    f.socs.pop_back();
    // Both owners of the handler let go here. The manager core itself lives on in fakes, so the
    // empty log shows that the callback runs through the handler and does nothing once that is
    // gone.
    second.reset();
    f.log->clear();
    f.fakes[0]->callback();
    EXPECT_TRUE(f.log->empty());
}

TEST(soc_handler, releasing_cores_keeps_only_detected_descriptors) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    // The SoC came from the table and not from detection, so the descriptors in its row are
    // removed together with the cores.
    handler->release_cores();
    EXPECT_TRUE(handler->cores().empty());
    EXPECT_TRUE(f.table.rows[0].cores.empty());
    EXPECT_EQ(failure_of([&] { handler->suspend(0, 0, -1); }).first, 3);
}

TEST(soc_handler, trace_configuration_comes_from_every_core_that_is_not_offline) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 3);
    f.fakes[1]->state = core_state_code::core_offline;
    std::ostringstream out;
    handler->write_trace_config(out);
    // The offline core is left out without an error, and the output of the other two keeps the
    // order of the cores.
    EXPECT_EQ(out.str(), "core0;core2;");
}

TEST(soc_handler, channel_operations_need_a_core_with_channels) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 1);
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(failure_of([&] {
                  // These recording cores have no channel manager. Moving data then fails with
                  // code 1, while asking for the state gives 0, even for a core that does not
                  // exist.
                  handler->read_channel(0, 0, 1, 4, {bytes, 4});
              }),
              std::make_pair(1, std::string("No Channel on Dummy Cores")));
    EXPECT_EQ(handler->channel_state(0, 0), 0);
    EXPECT_EQ(handler->channel_state(5, 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Host channels through the cores' channel managers

TEST(soc_handler, host_channels_are_the_core_managers_seen_as_the_external_client) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 2);
    // Each core gets its own manager, so data that reaches the wrong core can be seen.
    for (const auto& k : f.fakes) {
        k->host_channels =
            std::make_shared<channels::channel_manager>(0, 0, channels::profiler_capacity);
    }
    channels::channel_manager& second = *f.fakes[1]->host_channels;
    const std::uint8_t from_target[] = {1, 2, 3, 4, 5};
    // Writing as the internal client plays the target's side of the channel. The manager takes the
    // channel before the thread, here 2 and 1, while the handler below takes the core, the thread
    // and then the channel.
    ASSERT_EQ(second.write_channel(2, 1, channels::internal_client, from_target, 5), 5u);

    EXPECT_EQ(handler->channel_data_available(1, 1, 2), 5u);
    EXPECT_EQ(handler->channel_data_available(0, 1, 2), 0u);
    // The state has one bit per channel that holds data for the host, so channel 2 gives 4. Thread
    // 0 of the same core has no data and gives 0.
    EXPECT_EQ(handler->channel_state(1, 1), 1 << 2);
    EXPECT_EQ(handler->channel_state(1, 0), 0);
    inquiry_result result;
    handler->inquiry(1, 1, -1, result);
    // An inquiry carries the same channel bits for its thread, so the host learns about waiting
    // data without a further request.
    EXPECT_EQ(result.further[0], 1u << 2);

    std::uint8_t buffer[8] = {};
    // Eight bytes are asked for and five are there. The call returns what it has, and the
    // channel's bit is clear afterwards.
    EXPECT_EQ(handler->read_channel(1, 1, 2, 8, {buffer, sizeof buffer}), 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 5),
              std::vector<std::uint8_t>(from_target, from_target + 5));
    EXPECT_EQ(handler->channel_state(1, 1), 0);

    const std::uint8_t from_host[] = {9, 8, 7};
    // The space is measured first and compared with the later value, so the test does not depend
    // on the capacity of the channel.
    const std::uint32_t space = handler->channel_space(1, 0, 3);
    EXPECT_EQ(handler->write_channel(1, 0, 3, 3, {from_host, sizeof from_host}), 3u);
    EXPECT_EQ(handler->channel_space(1, 0, 3), space - 3);
    std::uint8_t taken[4] = {};
    EXPECT_EQ(second.read_channel(3, 0, channels::internal_client, taken, 4), 3u);
    EXPECT_EQ(taken[2], 7u);

    // More than the request carries, or than the reply holds, is refused before the channel.
    EXPECT_EQ(failure_of([&] {
                  // The request carries 3 bytes and claims 4. The count is checked against the
                  // buffer first, which keeps the copy inside the request.
                  handler->write_channel(1, 0, 3, 4, {from_host, sizeof from_host});
              }).first,
              3);
    EXPECT_EQ(failure_of([&] { handler->read_channel(1, 0, 3, 9, {buffer, 8}); }).first, 3);
    // A thread beyond the manager's: its own error, and no channel status.
    EXPECT_EQ(failure_of([&] { handler->channel_space(1, 4, 3); }).first, 1);
    EXPECT_EQ(handler->channel_state(1, 4), 0);
}

TEST(soc_handler, channel_state_marks_a_profiler_backlog_from_its_threshold) {
    fixture f(four_taps());
    auto handler = f.with_cores(0, 1);
    f.fakes[0]->host_channels =
        std::make_shared<channels::channel_manager>(0, 0, channels::profiler_capacity);
    // One byte below the threshold. The state then shows just the data bit of channel 4, which is
    // 16.
    const std::vector<std::uint8_t> samples(soc_handler::profiler_backlog - 1, 0x5A);
    ASSERT_EQ(f.fakes[0]->host_channels->write_channel(4, 0, channels::internal_client,
                                                       samples.data(),
                                                       static_cast<std::uint32_t>(samples.size())),
              samples.size());
    EXPECT_EQ(handler->channel_state(0, 0), 1 << 4);
    const std::uint8_t one = 0;
    ASSERT_EQ(f.fakes[0]->host_channels->write_channel(4, 0, channels::internal_client, &one, 1),
              1u);
    // The single byte more reaches the threshold, so bit 6 joins bit 4 and the state becomes 16 +
    // 64 = 80.
    EXPECT_EQ(handler->channel_state(0, 0), (1 << 4) | (1 << 6));
}

TEST(soc_handler, socs_of_one_channel_manager_serve_every_core_from_core_0) {
    struct case_t {
        std::uint32_t kind;
        bool shared;
    };
    for (const case_t c :
         {case_t{soc_kind::mips_oci, true}, case_t{soc_kind::mips_oci_apb, true},
          case_t{soc_kind::mips_oci_behind_mux, true}, case_t{soc_kind::mips_ejtag, false}}) {
        fixture f(four_taps());
        auto handler = f.with_cores(0, 2);
        f.fakes[0]->host_channels = std::make_shared<channels::channel_manager>(0, 0, 0);
        f.fakes[1]->host_channels = std::make_shared<channels::channel_manager>(0, 1, 0);
        // The kind is changed after loading. The handler looks at the row when a channel is used,
        // so the same two cores can be tried as different kinds of SoC.
        f.table.rows[0].tap_type = c.kind;
        const std::uint8_t byte = 1;
        f.fakes[0]->host_channels->write_channel(0, 0, channels::internal_client, &byte, 1);
        // The byte was written to core 0's manager, but core 1 is asked. For the shared kinds core
        // 1's own manager is passed over and the byte is seen; for mips_ejtag it is not.
        EXPECT_EQ(handler->channel_data_available(1, 0, 0), c.shared ? 1u : 0u) << c.kind;
        EXPECT_EQ(handler->channel_state(1, 0), c.shared ? 1 : 0) << c.kind;
    }
}

// ---------------------------------------------------------------------------------------------
// Devices on the APB bus of a debug hub, through the hub's own accessor

using xq_testing::apb_device_config;
using hub_kind = xq_testing::apb_device_kind;

apb_device_config apb_device(hub_kind kind, bool powered = true) {
    apb_device_config device;
    device.kind = kind;
    device.powered = powered;
    return device;
}

// A plain TAP at position 0 and the hub at position 1 with these devices. Rows: SoC 0 for the
// plain TAP, SoC 1 for the hub, then one per further device, none taking a TAP of its own (as
// discovery leaves them).
struct hub_fixture : fixture {
    explicit hub_fixture(const std::vector<apb_device_config>& devices)
        : fixture({plain_device(0x11, 4), make_hub(devices)}, 2 + devices.size()) {
        // The first row is left alone because its SoC does own a TAP. If later rows claimed TAPs
        // too, the computed position of the hub would be too high.
        for (std::size_t r = 1; r < table.rows.size(); ++r) {
            table.rows[r].taps_per_soc = 0;
        }
        hub = std::dynamic_pointer_cast<xq_testing::debug_hub_model>(chain->device_at(1));
        set_transport_factory(debug_access::ejtag_apb, [this](const transport_request& request) {
            transports.push_back(request);
            return std::make_shared<fake_comms>();
        });
    }

    // Static because it runs while the base class is being initialised, before the members of this
    // object exist.
    static std::shared_ptr<xq_testing::device>
    make_hub(const std::vector<apb_device_config>& devices) {
        xq_testing::debug_hub_config config;
        config.idcode = 0x4D444801;
        config.devices = devices;
        return std::make_shared<xq_testing::debug_hub_model>(config);
    }

    // Autodetects the hub's SoC at the hub's position, or a later device's SoC at its slot.
    std::shared_ptr<soc_handler> detect(std::uint32_t soc_number, std::int32_t slot) {
        auto handler = make(soc_number);
        // Detection starts at the hub's TAP for each device, and the slot says which device on its
        // bus is meant.
        std::int32_t position = 1;
        std::int32_t at = slot;
        handler->autodetect_tap(5, position, at);
        positions.emplace_back(position, at);
        return handler;
    }

    std::shared_ptr<xq_testing::debug_hub_model> hub;
    std::vector<transport_request> transports;
    // The chain position and slot after each detect.
    std::vector<std::pair<std::int32_t, std::int32_t>> positions;
};

TEST(soc_handler, a_memory_mapped_block_on_the_hub_serves_words_through_its_apb_slot) {
    hub_fixture f({apb_device(hub_kind::memory_mapped)});
    ASSERT_NE(f.hub, nullptr);
    f.hub->set_word(0, 0x10, 0x11223344);
    f.hub->set_word(0, 0x14, 0x55667788);
    auto handler = f.detect(1, 0);
    // Starting at slot 0 moves the position past the hub's TAP, from 1 to 2. SoCs detected at
    // later slots leave the position as it is and move just the slot.
    EXPECT_EQ(f.positions.back(), std::make_pair(2, 1));
    EXPECT_EQ(handler->core_count(), 1u);
    ASSERT_EQ(handler->cores().size(), 1u);
    auto* block = dynamic_cast<mips_register_block*>(handler->cores()[0].get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->reason(), placeholder_kind::apb_register_block);
    const tdd::soc& row = f.table.rows[1];
    EXPECT_EQ(row.tap_type, soc_kind::mips_mdh);
    EXPECT_EQ(row.pos_in_chain, 0u);
    EXPECT_EQ(row.jtag_id, 0x4D444801u);
    ASSERT_EQ(row.cores.size(), 1u);
    EXPECT_EQ(row.cores[0]->core_zel_id, tdd::core_kinds::custom_register_block);

    std::uint8_t words[8] = {};
    EXPECT_EQ(handler->read_memory(0, 0, 0, 0, 0, 0, 4, 2, 0x10, {words, sizeof words}), 8);
    // Each 32-bit word comes out with its lowest byte first, so 0x11223344 is stored as 44 33 22
    // 11. The write below uses the same order.
    const std::uint8_t expected[8] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    EXPECT_TRUE(std::equal(words, words + 8, expected));
    const std::uint8_t data[4] = {0xEF, 0xBE, 0xAD, 0xDE};
    handler->write_memory(0, 0, 0, 0, 0, 0, 4, 1, 0x20, {data, sizeof data});
    EXPECT_EQ(f.hub->word(0, 0x20), 0xDEADBEEFu);
    // The list of writes shows that the word was written exactly once, which matters for registers
    // that act on being written.
    EXPECT_EQ(f.hub->writes(0, 0x20), (std::vector<std::uint32_t>{0xDEADBEEFu}));
    // Halves are not words of the block; the handler passes the block's refusal on as a failed
    // read (code 1) with its text.
    EXPECT_EQ(failure_of([&] {
                  handler->read_memory(0, 0, 0, 0, 0, 0, 2, 1, 0x10, {words, sizeof words});
              }),
              std::make_pair(1, std::string(register_block_text::word_accesses_only)));

    inquiry_result result;
    handler->inquiry(0, 0, -1, result);
    EXPECT_EQ(result.status, core_state_code::running);
    EXPECT_EQ(failure_of([&] { handler->inquiry(1, 0, -1, result); }).second,
              "Invalid Core Number");
    f.chain->set_line(chain_line::target_power, false);
    // There is no idle step between the loss of power and this inquiry, so the register block
    // finds out about it by itself.
    handler->inquiry(0, 0, -1, result);
    EXPECT_EQ(result.status, core_state_code::powered_off);
}

TEST(soc_handler, each_kind_of_apb_device_becomes_its_core_or_a_placeholder) {
    struct case_t {
        const char* name;
        apb_device_config device;
        // The core's placeholder reason, or none for a core model.
        std::uint32_t reason;
        std::uint32_t tap_type;
        std::uint32_t descriptor_kind;
    };
    const std::vector<case_t> cases{
        {"memory block", apb_device(hub_kind::memory_mapped), placeholder_kind::apb_register_block,
         soc_kind::mips_mdh, tdd::core_kinds::custom_register_block},
        {"second memory block", apb_device(hub_kind::memory_mapped_alt),
         placeholder_kind::apb_register_block, soc_kind::mips_mdh,
         tdd::core_kinds::custom_register_block},
        {"challenge interface", apb_device(hub_kind::challenge),
         placeholder_kind::apb_register_block, soc_kind::mips_mdh, tdd::core_kinds::hethra},
        {"rom table", apb_device(hub_kind::coresight_rom), placeholder_kind::no_apb_cores,
         soc_kind::mips_mdh, tdd::core_kinds::ignore},
        {"unpowered block", apb_device(hub_kind::memory_mapped, false), placeholder_kind::no_taps,
         soc_kind::placeholder, tdd::core_kinds::ignore},
        {"empty slot", apb_device(hub_kind::empty), placeholder_kind::no_taps,
         soc_kind::placeholder, tdd::core_kinds::ignore},
    };
    for (const case_t& c : cases) {
        // The first device just fills slot 0, so that the one under test is found at slot 1, away
        // from the start of the hub.
        hub_fixture f({apb_device(hub_kind::memory_mapped), c.device});
        // The first device is not detected beforehand. Detection at slot 1 depends on the given
        // slot alone.
        auto handler = f.detect(2, 1);
        EXPECT_EQ(f.positions.back(), std::make_pair(1, 2)) << c.name;
        ASSERT_EQ(handler->cores().size(), 1u) << c.name;
        auto* placeholder = dynamic_cast<dummy_core*>(handler->cores()[0].get());
        ASSERT_NE(placeholder, nullptr) << c.name;
        EXPECT_EQ(placeholder->reason(), c.reason) << c.name;
        // A register block is a kind of dummy_core, so the cast to dummy_core succeeds in all the
        // cases. This check separates working blocks from plain placeholders.
        EXPECT_EQ(dynamic_cast<mips_register_block*>(placeholder) != nullptr,
                  c.reason == placeholder_kind::apb_register_block)
            << c.name;
        const tdd::soc& row = f.table.rows[2];
        EXPECT_EQ(row.tap_type, c.tap_type) << c.name;
        ASSERT_EQ(row.cores.size(), 1u) << c.name;
        EXPECT_EQ(row.cores[0]->core_zel_id, c.descriptor_kind) << c.name;
    }
}

TEST(soc_handler, cores_on_the_hub_get_transports_at_the_hubs_position_and_their_slots) {
    hub_fixture f({apb_device(hub_kind::memory_mapped), apb_device(hub_kind::mips_core)});
    f.record_mips32();
    auto handler = f.detect(2, 1);
    ASSERT_EQ(f.fakes.size(), 1u);
    EXPECT_EQ(handler->cores()[0], f.fakes[0]);
    ASSERT_EQ(f.transports.size(), 1u);
    // The TAP number is the hub's position in the chain and the device index is the slot on its
    // bus. Both are 1 in this arrangement.
    EXPECT_EQ(f.transports[0].tap_number, 1u);
    EXPECT_EQ(f.transports[0].apb_device_index, 1u);
    EXPECT_EQ(f.transports[0].tap_type, soc_kind::mips_mdh);
    EXPECT_EQ(f.requests[0].thread_count, 1u);
}

TEST(soc_handler, the_idle_step_tells_each_core_on_the_hub_the_power_of_its_slot) {
    // A coherent system of two cores: the manager at slot 0, the cores at slots 1 and 2.
    apb_device_config cps = apb_device(hub_kind::cps);
    // The manager's device reports two cores, and these must be present in the slots right after
    // it.
    cps.cores = 2;
    hub_fixture f({cps, apb_device(hub_kind::mips_core), apb_device(hub_kind::mips_core, false)});
    f.record_mips32();
    set_core_model_factory(core_model::mips_cm, [&f](const core_model_request& request) {
        auto made = std::make_shared<recording_core>(f.log, request.core_index);
        f.fakes.push_back(made);
        return made;
    });
    auto handler = f.detect(1, 0);
    ASSERT_EQ(handler->core_count(), 3u);
    EXPECT_EQ(f.positions.back(), std::make_pair(2, 3));
    // The bits follow the order of the cores and not that of the slots. Core 0 at slot 1 has
    // power, core 1 at slot 2 has none, and the manager is core 2 at slot 0 with power: binary
    // 101.
    EXPECT_EQ(handler->core_power_mask(), 0x5u);
    f.log->clear();
    EXPECT_TRUE(handler->do_idle(operating_mode::table));
    // The number after the core is its power bit. The core without power is still monitored, which
    // is how it learns of its state, and its idle lists run as well.
    EXPECT_EQ(*f.log,
              (call_log{"monitor_target:0:1,1", "dcl_run_periodic:0:-2", "monitor_target:1:0,1",
                        "dcl_run_periodic:1:-2", "monitor_target:2:1,1", "dcl_run_periodic:2:-2"}));
    f.hub->set_powered(1, false);
    f.hub->set_powered(2, true);
    // With slot 1 off and slot 2 on the mask turns into binary 110, so the power is read from the
    // hub at each call and not remembered.
    EXPECT_EQ(handler->core_power_mask(), 0x6u);
    // A SoC that is not on a hub's APB bus has no power bits to read.
    fixture plain(four_taps());
    // The second fixture replaces the global factories and clears them at its end, so it has to
    // come after the last use of the first one's.
    EXPECT_EQ(plain.with_cores(0, 2)->core_power_mask(), 0u);
}

} // namespace
