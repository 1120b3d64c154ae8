/*
 * Lets an execution model be driven without hardware. Run, halt, step and reset requests reach the
 * comms as action numbers and flip per-thread flags, while register traffic goes through a context
 * backed by maps. TC registers sit in one map inside the comms, so a TC value written through the
 * context is what a TC list read returns. The core view holds references to its values and its
 * context, and the context holds one to the comms, so the objects referred to must outlive their
 * users.
 */
#pragma once

// A small simulated MIPS core for the execution models' tests: comms whose threads run until
// halted and stay in debug mode until resumed (with on-line, reset and local-throttle state),
// a register file standing for the register context, and the core's view with its values.

#include "cores/access/tests/support/null_target_comms.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/execution_mips.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_record.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace mips_execution_testing {

// Register numbers as the MIPS register table gives them.
constexpr std::uint32_t r_pc = 66;
constexpr std::uint32_t r_status = 84;
constexpr std::uint32_t r_cause = 85;
constexpr std::uint32_t r_debug = 95;
constexpr std::uint32_t r_mvp_control = 104;
constexpr std::uint32_t r_vpe_control = 105;
constexpr std::uint32_t r_tc_status = 106;
constexpr std::uint32_t r_vpe_conf0 = 137;
constexpr std::uint32_t r_tc_bind = 138;
constexpr std::uint32_t r_tc_restart = 170;
constexpr std::uint32_t r_tc_halt = 202;
constexpr std::uint32_t r_ecr = 697;
constexpr std::uint32_t r_tcbcontrolb = 704;
constexpr std::uint32_t r_brk_group = 7654;
constexpr std::uint32_t r_gic_other = 4582;
constexpr std::uint32_t r_scratch = 7655;

// Action numbers that simple_action and simple_action_enable branch on. They are compared as plain
// numbers, so they have to equal the ones the model sends.
constexpr std::uint32_t halt = 1;
constexpr std::uint32_t resume = 2;
constexpr std::uint32_t ack_reset = 9;
constexpr std::uint32_t ack_reset_no_timeout = 10;
constexpr std::uint32_t is_running = 17;
constexpr std::uint32_t did_reset_occur = 18;
constexpr std::uint32_t local_throttle = 21;
constexpr std::uint32_t resume_no_run_check = 24;
constexpr std::uint32_t thread_is_online = 26;

// One register access seen by the fakes: (thread, TC, index, value); TC -1 for the thread's own.
using reg_access = std::tuple<std::uint32_t, int, std::uint32_t, std::uint32_t>;

// Comms over a small simulated core: threads run until halted, a halted thread stays in debug
// mode until resumed. Registers of a TC live in tc_regs.
class fake_comms : public access_testing::null_target_comms {
public:
    bool hw_running[4] = {true, true, true, true};
    bool halt_works = true;
    // Each halt made while this is above zero lowers it by one, returns false and leaves the
    // thread running; with 2, the third halt is the first that can work.
    int halt_failures = 0;      // so many halts fail before they work again
    bool stick_running = false; // a step never ends
    bool reset_pending[4] = {};
    bool online[4] = {true, true, true, true};
    bool ack_works = true;      // acknowledging a reset through simple_action
    bool throttled[4] = {};     // the local throttle of each thread
    bool refuse_resume[4] = {}; // a resume of the thread is answered false
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> tc_regs; // (tc, index)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> actions;             // (thread, action)
    std::vector<reg_access> rmw; // read_mod_wr_reg / _tc_reg: (thread, TC, index, value)
    // Runs parallel to rmw: element i is the keep mask passed with rmw[i], so both lists must be
    // cleared together.
    std::vector<std::uint32_t> rmw_keep;
    // Polls are counted here and not listed in actions, so a test can check how often the model
    // asked without the polls disturbing the order of requests.
    int running_polls = 0;
    int reset_polls = 0;
    // The two callbacks are only stored; a test calls them itself to play the part of the
    // transport.
    basic_callback monitor;
    thread_value_callback thread_value;

    // Queries return before the request is recorded, so actions holds only requests to do
    // something. A request is recorded even when it is then refused. An action with no branch of
    // its own is recorded and answered true.
    bool simple_action(std::uint32_t thread, std::uint32_t action) override {
        check(thread);
        if (action == is_running) {
            ++running_polls;
            return hw_running[thread];
        }
        if (action == did_reset_occur) {
            ++reset_polls;
            return reset_pending[thread];
        }
        if (action == thread_is_online) {
            return online[thread];
        }
        actions.emplace_back(thread, action);
        if (action == ack_reset || action == ack_reset_no_timeout) {
            // A successful acknowledgement clears the flag; with ack_works false the flag keeps
            // its value, so the model goes on seeing the reset.
            reset_pending[thread] = reset_pending[thread] && !ack_works;
            return ack_works;
        }
        if (action == halt) {
            // The countdown is tested before halt_works, so a limited run of failures can be
            // followed by either success or lasting failure.
            if (halt_failures > 0) {
                --halt_failures;
                return false;
            }
            if (halt_works) {
                hw_running[thread] = false;
            }
            return halt_works;
        }
        // Only the plain resume can be refused; resume_no_run_check passes this test even for a
        // thread marked in refuse_resume.
        if (action == resume && refuse_resume[thread]) {
            return false;
        }
        if (action == resume || action == resume_no_run_check) {
            hw_running[thread] = true;
            // A step starts and ends inside this one call, so the next is_running poll answers
            // false. With stick_running the thread stays running, which lets a test reach the
            // model's handling of a step that does not finish.
            if (action == resume_no_run_check && !stick_running) {
                hw_running[thread] = false; // one step, back in debug mode
            }
        }
        return true;
    }
    bool simple_action_enable(std::uint32_t thread, std::uint32_t action, bool on) override {
        check(thread);
        actions.emplace_back(thread, action);
        if (action == local_throttle) {
            throttled[thread] = on;
        }
        // This path clears the pending reset whatever ack_works or the on argument says, so a test
        // can make the simple_action acknowledgement fail and this one succeed.
        if (action == ack_reset) {
            reset_pending[thread] = false;
        }
        return true;
    }
    // Records the access and changes no register, so a later read still gives the old value; tests
    // check the value and keep mask from the two lists. The -1 marks a register of the thread
    // itself.
    bool read_mod_wr_reg(std::uint32_t thread, std::uint32_t index, const integer_variant& value,
                         const integer_variant& keep) override {
        rmw.emplace_back(thread, -1, index, value.to_uint32());
        rmw_keep.push_back(keep.to_uint32());
        return true;
    }
    bool read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t tc, std::uint32_t index,
                            const integer_variant& value, const integer_variant& keep) override {
        rmw.emplace_back(thread, static_cast<int>(tc), index, value.to_uint32());
        rmw_keep.push_back(keep.to_uint32());
        return true;
    }
    void read_tc_register_list(std::uint32_t, std::uint32_t first_tc, comms::register_list& list,
                               std::uint32_t count) override {
        // Results are laid out TC by TC in one run of words, starting at the first entry's
        // storage, which must have room for count times the list size. With two registers and
        // first_tc 1, words 0 and 1 belong to TC 1 and words 2 and 3 to TC 2.
        std::uint32_t* words = list.value_words(0);
        std::size_t at = 0;
        for (std::uint32_t tc = first_tc; tc < first_tc + count; ++tc) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                words[at++] = tc_regs[{tc, list.entry(i).index}];
            }
        }
    }
    void register_basic_callback(std::uint32_t kind, const basic_callback& cb) override {
        // Callbacks of other kinds are dropped, so registering one does not replace the stored
        // callback.
        if (kind == 1) {
            monitor = cb;
        }
    }
    void register_thread_val_callback(std::uint32_t kind,
                                      const thread_value_callback& cb) override {
        if (kind == 2) {
            thread_value = cb;
        }
    }
    // Creates the register as 0 when it is not there yet. The reference stays valid while other
    // registers are added, since map insertion does not move elements.
    std::uint32_t& tc(std::uint32_t tc, std::uint32_t index) { return tc_regs[{tc, index}]; }
    // The simulated core has four threads; a model must never ask for another.
    static void check(std::uint32_t thread) {
        if (thread >= 4) {
            throw std::out_of_range("thread beyond the simulated core");
        }
    }
    // Counts over all threads; a test that cares which thread was addressed has to look at actions
    // itself.
    int count_of(std::uint32_t action) const {
        int n = 0;
        for (const auto& a : actions) {
            n += a.second == action ? 1 : 0;
        }
        return n;
    }
};

// Gives the context base class a core view to own. The answers are constants, and the register
// reads and writes overridden below do not consult it.
class unused_context_core : public context::core_view {
public:
    int soc_number() const override { return 0; }
    int core_number() const override { return 0; }
    std::uint32_t register_abi() override { return 6; }
    bool big_endian() override { return true; }
    bool mt_present() const override { return false; }
    std::uint32_t config(unsigned) const override { return 0; }
    std::uint32_t prid() const override { return 0; }
    int bound_tc(std::uint32_t) const override { return -1; }
    bool core_other() const override { return false; }
    void set_core_other(bool) override {}
    std::int64_t read_gcr(std::uint32_t, std::uint32_t, std::uint32_t) override { return 0; }
    void write_gcr(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    bool read_phys32(std::uint32_t, std::uint64_t, std::uint32_t&) override { return false; }
    bool write_phys32(std::uint32_t, std::uint64_t, std::uint32_t) override { return false; }
};

// A register file: per-thread registers, and per-TC ones (shared with the comms) when a TC is
// named. Every write is recorded in order.
class fake_context : public context {
public:
    // The pointer is dereferenced here, so it must not be null.
    explicit fake_context(const std::shared_ptr<fake_comms>& comms)
        : context(std::make_unique<unused_context_core>(), comms), comms_(*comms) {}

    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> regs; // (thread, index)
    std::vector<reg_access> writes;
    // Every write with its whole value: (thread, index, value).
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>> wide_writes;
    // 0 means no failure, so register 0 itself cannot be made to fail. The same holds for writes.
    std::uint32_t throw_on_read = 0;  // a register whose reads fail
    std::uint32_t throw_on_write = 0; // a register whose writes fail
    int pc_invalidations = 0;

    integer_variant read_register(std::uint32_t thread, std::uint32_t, int tc,
                                  std::uint32_t index) override {
        if (index == throw_on_read && index != 0) {
            throw std::runtime_error("scan failed");
        }
        // A TC of 0 or above selects the registers shared with the comms, and a negative one the
        // thread's own. A register not set before reads as 0 in both maps.
        if (tc >= 0) {
            return integer_variant(comms_.tc_regs[{static_cast<std::uint32_t>(tc), index}]);
        }
        return integer_variant(regs[{thread, index}]);
    }
    void write_register(std::uint32_t thread, std::uint32_t, int tc, std::uint32_t index,
                        const integer_variant& value) override {
        // Thrown before anything is recorded or stored, so a failed write shows in neither list
        // and the old value stays.
        if (index == throw_on_write && index != 0) {
            throw std::runtime_error("scan failed");
        }
        // This list and the register maps keep the low 32 bits; only wide_writes has the upper
        // half. A write of 0x100000002 therefore reads back as 2.
        writes.emplace_back(thread, tc, index, value.to_uint32());
        wide_writes.emplace_back(thread, index, value.to_uint64());
        if (tc >= 0) {
            comms_.tc_regs[{static_cast<std::uint32_t>(tc), index}] = value.to_uint32();
        } else {
            regs[{thread, index}] = value.to_uint32();
        }
    }
    void invalidate_pc(std::uint32_t) override { ++pc_invalidations; }
    regaccessor& get_accessor(register_state&, std::uint32_t, int, std::uint32_t) override {
        return null_;
    }
    // Sets up or inspects a register without adding to writes, so preparation by a test is not
    // mixed with what the model wrote.
    std::uint32_t& at(std::uint32_t thread, std::uint32_t index) { return regs[{thread, index}]; }
    // Writes of one register, in order.
    std::vector<reg_access> writes_of(std::uint32_t index) const {
        std::vector<reg_access> found;
        for (const auto& w : writes) {
            if (std::get<2>(w) == index) {
                found.push_back(w);
            }
        }
        return found;
    }

private:
    fake_comms& comms_;
};

// Holds both the answers of the core view and the records it makes. The view refers to this object
// instead of copying it, so a test can change a value between two calls to the model.
struct core_values {
    std::uint32_t soc = 0;
    std::uint32_t core = 0;
    std::uint32_t threads = 1;
    std::uint32_t soc_cores = 1;
    std::uint32_t access_kind = 6; // EJTAG over a TAP
    bool mt = false;
    std::int32_t tcs = 1;
    std::int32_t teams = 0;
    std::int32_t cps_cores = 1;
    bool generic_halt = true;
    bool no_ints_on_step = false;
    core_part settings;
    // Indexed by thread number without a range check, so thread numbers must stay below four.
    std::int32_t last_halted[4] = {-1, -1, -1, -1};
    std::vector<std::uint32_t> per_thread_resets;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> core_other_opens; // (core, vpe)
    int core_other_closes = 0;
};

class fake_core : public execution_mips::core_view {
public:
    // Core-other addressing goes through ctx: a fake_context, or a real context on a board.
    fake_core(core_values& v, context& ctx) : v_(v), ctx_(ctx) {}
    std::uint32_t soc_number() const override { return v_.soc; }
    std::uint32_t core_number() const override { return v_.core; }
    std::uint32_t thread_count() override { return v_.threads; }
    std::uint32_t soc_core_count() const override { return v_.soc_cores; }
    std::uint32_t access_kind() const override { return v_.access_kind; }
    bool mt_present() const override { return v_.mt; }
    std::int32_t tc_count() const override { return v_.tcs; }
    std::int32_t team_count() const override { return v_.teams; }
    std::int32_t cps_core_count() const override { return v_.cps_cores; }
    bool uses_generic_halt() override { return v_.generic_halt; }
    bool disable_ints_on_hw_single_step() override { return v_.no_ints_on_step; }
    std::int32_t last_halted_tc(std::uint32_t thread) const override {
        return v_.last_halted[thread];
    }
    void set_last_halted_tc(std::int32_t tc, std::uint32_t thread) override {
        v_.last_halted[thread] = tc;
    }
    void reset_per_thread_state(std::uint32_t thread) override {
        // Nothing is reset; the thread number is noted so that tests can check when and for whom
        // the model asked.
        v_.per_thread_resets.push_back(thread);
    }
    const core_part& settings() override { return v_.settings; }
    void open_core_other(std::uint32_t thread, std::uint32_t core_number,
                         std::uint32_t vpe) override {
        v_.core_other_opens.emplace_back(core_number, vpe);
        // Core and VPE are packed into one number, so core 3 with VPE 1 writes 7. Going through
        // the context puts the write in order among the other register writes, which lets a test
        // see what was accessed while the other core was addressed.
        ctx_.write_register(thread, 0, -1, r_gic_other, 2 * core_number + vpe);
    }
    void close_core_other() override {
        ++v_.core_other_closes;
        // Writes the number that core 0 with VPE 0 would give. The counter beside it lets a test
        // compare closes with opens.
        ctx_.write_register(0, 0, -1, r_gic_other, std::uint32_t{0});
    }

private:
    core_values& v_;
    context& ctx_;
};

// Builds the string from the returned count, so the unused zero bytes of the buffer stay out of
// it. One call offers room for 1 << 20 = 1048576 bytes, and the total reported by the reader is
// not used.
inline std::string info_log() {
    std::vector<char> buffer(1 << 20);
    unsigned total = 0;
    const unsigned copied = read_diagnostic_log("XQ Info Log", buffer.data(),
                                                static_cast<unsigned>(buffer.size()), 0, total);
    return std::string(buffer.data(), copied);
}
} // namespace mips_execution_testing
