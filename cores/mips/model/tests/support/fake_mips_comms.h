/*
 * Answers core-model calls from state that a test sets up beforehand, and logs those calls for the
 * test to check afterwards. Halt and resume flip a per-thread flag that the running query reads
 * back, while register writes land in the same maps that later reads answer from, so a model sees
 * its own changes. Scripted answers override the defaults for most other actions. The fixture
 * wires settings, a one-row chain table and the comms into a core but does not connect it, so
 * tests can still set registers first.
 */
#pragma once

// A target comms standing for a small MIPS32 core: per-thread run state that halt and resume
// change, a register file (0 where nothing was set), scripted FDC scans, and a log of the
// calls the core models make. Enough for the core models to connect, halt and read.

#include "cores/access/tests/support/null_target_comms.h"
#include "cores/mips/model/mips32_core.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_manager.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mips_model_testing {

// The whole named diagnostic log ("XQ Error Log", "XQ Info Log" ...).
inline std::string log_text(const char* name) {
    unsigned total = 0;
    // With no buffer, this first call only fetches the length that sizes the string; the second
    // call fills it. An empty log skips the second call.
    read_diagnostic_log(name, nullptr, 0, 0, total);
    std::string text(total, '\0');
    if (total != 0) {
        read_diagnostic_log(name, &text[0], total, 0, total);
    }
    return text;
}

// The code and text of the server error an action raises; code 0 and "no error" otherwise.
template <typename Action>
std::pair<int, std::string> error_of(Action action) {
    // Only exceptions::base_exception is turned into a pair; an exception of another type leaves
    // this function and reaches the test.
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return {e.code(), e.what()};
    }
    return {0, "no error"};
}

// The arguments of one scan_fdc call as they came in, before any answer was written back.
struct fdc_scan {
    std::uint32_t thread;
    std::uint32_t channel;
    std::uint32_t tx_word;
    bool no_tx;
    bool rx_wanted;
};

// What one scripted FDC scan answers.
struct fdc_answer {
    // These defaults are also the answer once the script has run out: not blocked and nothing
    // received.
    bool blocked = false;
    bool rx_valid = false;
    std::uint32_t rx_word = 0;
    std::uint32_t rx_channel = 0;
};

class fake_mips_comms : public access_testing::null_target_comms {
public:
    bool powered = true;
    std::array<bool, 4> halted{};
    // Answers of simple_action codes other than the run-control ones (default true).
    std::map<std::uint32_t, bool> answers;
    // Per thread: register index -> value.
    std::array<std::map<std::uint32_t, std::uint32_t>, 4> registers;
    // Register indexes read, in order, per thread.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
    // Both write paths log thread and register index here but not the value, which has to be read
    // from registers.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    // Holds the thread as the caller passed it, not reduced to 0..3, and includes
    // simple_action_enable calls without their flag.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> actions;
    std::vector<std::pair<std::uint32_t, bool>> resets;
    std::vector<fdc_scan> scans;
    // Taken from the front, one per scan.
    std::deque<fdc_answer> fdc_answers;
    std::vector<std::string> cache_calls;
    // The last callback registered for kind 0. The fake never calls it itself; a test invokes it
    // to play a reset.
    basic_callback reset_callback;

    // Index comes first here, while the logs store the thread first. The thread is not masked, so
    // it must be 0 to 3. Access through this reference is not logged, so test setup does not show
    // up in reads or writes.
    std::uint32_t& reg(std::uint32_t index, std::uint32_t thread = 0) {
        return registers[thread][index];
    }
    // Matches a read on any thread.
    bool was_read(std::uint32_t index) const {
        for (const auto& r : reads) {
            if (r.second == index) {
                return true;
            }
        }
        return false;
    }
    std::size_t action_count(std::uint32_t action) const {
        std::size_t n = 0;
        for (const auto& a : actions) {
            n += a.second == action ? 1 : 0;
        }
        return n;
    }

    int assert_reset(std::uint32_t kind, bool level) override {
        resets.emplace_back(kind, level);
        return 0;
    }
    bool simple_action(std::uint32_t thread, std::uint32_t action) override {
        actions.emplace_back(thread, action);
        // Keeps the index inside the four-entry arrays: thread 5, for example, uses the state of
        // thread 1.
        const std::uint32_t t = thread & 3u;
        switch (action) {
        case comms_action::is_powered:
            return powered;
        case comms_action::core_is_powered:
            // Follows powered unless the test scripts this action, so a powered target with an
            // unpowered core can be set up.
            return answer(action, powered);
        case comms_action::halt:
            halted[t] = true;
            return true;
        case comms_action::resume:
        case comms_action::resume_delayed:
        case comms_action::resume_no_run_check:
            halted[t] = false;
            return true;
        case comms_action::is_running:
            return !halted[t];
        case comms_action::did_reset_occur:
            // Defaults to false, unlike the other scripted actions, so that a reset is reported
            // only when a test asks for one.
            return answer(action, false);
        default:
            return answer(action, true);
        }
    }
    bool simple_action_enable(std::uint32_t thread, std::uint32_t action, bool) override {
        actions.emplace_back(thread, action);
        return true;
    }
    bool read_mod_wr_reg(std::uint32_t thread, std::uint32_t index, const integer_variant& value,
                         const integer_variant& keep_mask) override {
        writes.emplace_back(thread, index);
        std::uint32_t& r = reg(index, thread & 3u);
        // Bits in keep_mask survive and value is ORed in without being masked. With r = 0x12,
        // keep_mask = 0xF0 and value = 0x05 the result is 0x15; a zero mask replaces the whole
        // register.
        r = value.to_uint32() | (keep_mask.to_uint32() & r);
        return true;
    }
    void read_register_list(std::uint32_t thread, comms::register_list& list) override {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint32_t index = list.entry(i).index;
            reads.emplace_back(thread, index);
            list.set_value(i, integer_variant(registers[thread & 3u][index]));
        }
    }
    void write_register_list(std::uint32_t thread, const comms::register_list& list) override {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint32_t index = list.entry(i).index;
            writes.emplace_back(thread, index);
            registers[thread & 3u][index] = list.value(i).to_uint32();
        }
    }
    void read_tc_register_list(std::uint32_t thread, std::uint32_t, comms::register_list& list,
                               std::uint32_t) override {
        // The TC number is ignored: here a TC shares the register file of the thread it is reached
        // through.
        read_register_list(thread, list);
    }
    void write_tc_register_list(std::uint32_t thread, std::uint32_t,
                                const comms::register_list& list) override {
        write_register_list(thread, list);
    }
    bool read_cache_line(std::uint32_t, const zel::address_range& range, std::uint32_t,
                         std::uint32_t cache, std::vector<std::uint64_t>& out,
                         comms::cache_access_flags, const std::vector<std::uint32_t>& tags,
                         const std::vector<std::uint32_t>&, std::uint32_t) override {
        cache_calls.push_back("read " + std::to_string(cache) + " " + std::to_string(range.start));
        // The tags come back as the line's data, appended to out without clearing it; with no tags
        // out stays as it was and the read still succeeds.
        for (std::uint32_t t : tags) {
            out.push_back(t);
        }
        return true;
    }
    bool write_cache_line(std::uint32_t, const zel::address_range&, std::uint32_t, std::uint32_t,
                          const std::vector<std::uint64_t>&, comms::cache_access_flags,
                          const std::vector<std::uint32_t>&, const std::vector<std::uint32_t>&,
                          std::uint32_t) override {
        cache_calls.push_back("write");
        return true;
    }
    void cache_op(std::uint32_t, const zel::address_range&, std::uint32_t, std::uint32_t,
                  std::uint32_t, std::uint32_t) override {
        cache_calls.push_back("op");
    }
    void scan_fdc(std::uint32_t thread, std::uint32_t channel, std::uint32_t& tx, std::uint32_t& rx,
                  bool no_tx, bool& rx_valid, bool rx_wanted, bool& blocked,
                  std::uint32_t& rx_channel) override {
        // Logged before the outputs are assigned, so the entry keeps the word offered for sending;
        // tx itself is left unchanged.
        scans.push_back({thread, channel, tx, no_tx, rx_wanted});
        fdc_answer a;
        if (!fdc_answers.empty()) {
            a = fdc_answers.front();
            fdc_answers.pop_front();
        }
        blocked = a.blocked;
        rx_valid = a.rx_valid;
        // Set even when rx_valid is false, so the caller has to test the flag before using the
        // word.
        rx = a.rx_word;
        rx_channel = a.rx_channel;
    }
    void register_basic_callback(std::uint32_t kind, const basic_callback& callback) override {
        // Registrations of other kinds are dropped.
        if (kind == 0) {
            reset_callback = callback;
        }
    }

private:
    bool answer(std::uint32_t action, bool otherwise) const {
        auto it = answers.find(action);
        return it == answers.end() ? otherwise : it->second;
    }
};

// A MIPS core model (MIPS32 unless given) over the fake comms with the session's settings
// store and a one-row chain table of the given access kind.
template <typename Core>
struct basic_core_fixture {
    // The core receives raw pointers to settings and table. Members are destroyed in reverse
    // order, so core, declared last, goes before both.
    settings_manager settings;
    tdd::chain_table table;
    std::shared_ptr<fake_mips_comms> comms = std::make_shared<fake_mips_comms>();
    std::unique_ptr<Core> core;

    // `given` replaces the plain fake comms by a derived one (null: the plain one).
    explicit basic_core_fixture(std::uint32_t access_kind = tdd::tap_types::mips_ejtag,
                                std::uint32_t core_number = 0, std::uint32_t core_count = 1,
                                std::shared_ptr<fake_mips_comms> given = nullptr) {
        // Has to precede the setup below, which hands comms to the core.
        if (given) {
            comms = std::move(given);
        }
        settings.probe_values().probe.reset_duration = 0;
        settings.probe_values().probe.post_reset_delay = 0;
        tdd::soc row;
        row.tap_type = access_kind;
        row.core_count = core_count;
        // core_number indexes these records, so it must be less than core_count.
        for (std::uint32_t i = 0; i < core_count; ++i) {
            row.cores.push_back(std::make_shared<tdd::mips_core>());
        }
        table.rows.push_back(row);
        mips_core_setup setup;
        setup.soc_number = 0;
        setup.core_number = core_number;
        setup.comms = comms;
        // Taken from the table's copy of the row. The cast holds because each record was created
        // as a tdd::mips_core above.
        setup.config_record = static_cast<tdd::mips_core*>(table.rows[0].cores[core_number].get());
        setup.settings = &settings;
        setup.system = &table;
        core = std::make_unique<Core>(setup);
    }

    tdd::mips_core& record() { return core->config_record(); }
};

using core_fixture = basic_core_fixture<mips32_core>;

} // namespace mips_model_testing
