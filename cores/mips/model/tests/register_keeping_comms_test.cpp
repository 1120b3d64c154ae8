// Register keeping over a fake transport with a register file: a second read within one halt
// reaches no transport, and after every operation that may change a register the next read is
// fresh. The fake's registers are changed behind the keeper's back before each operation, so a
// value still served from what was kept shows as the old one.

#include "cores/mips/model/register_keeping_comms.h"

#include "cores/mips/model/tests/support/fake_mips_comms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using mips_model_testing::fake_mips_comms;

// General registers are indexed by their MIPS number: $t0 is 8 and $sp is 29.
constexpr std::uint32_t gpr_t0 = 8;
constexpr std::uint32_t gpr_sp = 29;
constexpr std::uint32_t reg_hi = 64;
// The three CP0 registers below, Count, Cause and Debug, can change while the thread is halted, so
// a kept copy of them could go stale with no operation to blame.
constexpr std::uint32_t cp0_count = mips_reg::cp0(9, 0);
constexpr std::uint32_t cp0_cause = mips_reg::cp0(13, 0);
constexpr std::uint32_t cp0_debug = mips_reg::cp0(23, 0);

// A transport whose memory read can be made to fail or throw, and which can report a reset in
// the middle of a register read, as the EJTAG engine does when it finds the reset bit.
class target : public fake_mips_comms {
public:
    // The answer given by both memory reads: done returns true, failed returns false and thrown
    // raises an exception.
    enum class memory_answer { done, failed, thrown };
    memory_answer memory = memory_answer::done;
    bool reset_during_read = false;
    bool throttle_fails = false;
    // Counts calls, not registers: one list of three registers adds 1 here, while the fake's own
    // `reads` log gets an entry for each register.
    std::uint32_t list_reads = 0;

    // The throttle changes and register and memory reads that reached the target, in order.
    std::vector<std::string> events;

    bool simple_action_enable(std::uint32_t thread, std::uint32_t action, bool enable) override {
        if (action == comms_action::local_throttle) {
            // Thrown before the event is logged or the fake is told, so a failed throttle change
            // leaves no trace of having happened.
            if (throttle_fails) {
                throw std::runtime_error("Timed out waiting for the thread to freeze");
            }
            events.push_back((enable ? "freeze " : "unfreeze ") + std::to_string(thread));
        }
        return fake_mips_comms::simple_action_enable(thread, action, enable);
    }

    // The request is left untouched; the tests look only at the result and at whether the call got
    // here. Unlike this one, read_list logs no event.
    bool read(memory::request&, bool) override {
        events.push_back("memory");
        return answer_memory();
    }
    bool read_list(std::vector<memory::request>&, bool) override { return answer_memory(); }
    void read_register_list(std::uint32_t thread, comms::register_list& list) override {
        ++list_reads;
        events.push_back("registers");
        // Fires before the values are delivered, so the keeper learns of the reset while its own
        // read is still under way. Nothing happens unless a callback was registered first.
        if (reset_during_read && reset_callback) {
            reset_callback(thread, true);
        }
        fake_mips_comms::read_register_list(thread, list);
    }

private:
    bool answer_memory() const {
        if (memory == memory_answer::thrown) {
            throw std::runtime_error("no access");
        }
        return memory == memory_answer::done;
    }
};

// Shares the target with the keeper, so a test can change registers through `inner` without the
// keeper noticing. The keeper is built from `inner`, which therefore has to be declared first.
struct keeper_fixture {
    std::shared_ptr<target> inner = std::make_shared<target>();
    register_keeping_comms keeper{inner};

    // Reads through the keeper and returns one word for each index, in the order asked.
    std::vector<std::uint32_t> read(std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                                    std::uint32_t size = 4) {
        std::vector<comms::register_entry> entries;
        for (std::uint32_t index : indexes) {
            entries.push_back({index, size});
        }
        // The buffer needs room for every value at the given size; a 4-byte entry takes one word.
        std::vector<std::uint32_t> values(entries.size() * comms::value_words(size), 0);
        comms::register_list list(entries, values);
        keeper.read_register_list(thread, list);
        std::vector<std::uint32_t> low;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Only the lowest word is returned, so an 8-byte read is compared by its low half.
            low.push_back(list.value_words(i)[0]);
        }
        return low;
    }
    void write(std::uint32_t thread, std::uint32_t index, std::uint32_t value) {
        std::vector<comms::register_entry> entries{{index, 4}};
        std::vector<std::uint32_t> values{value};
        keeper.write_register_list(thread, comms::register_list(entries, values));
    }
    // What the core model does around each host command on a core with a local throttle: lifts
    // the freeze of the halted thread (clearing its frozen mark) and freezes it again, with
    // whatever the command does in between.
    void refreeze(std::uint32_t thread, const std::function<void()>& between = {}) {
        // Clearing the mark is a register write, yet it must not drop the kept values, or every
        // host command would cost a fresh read.
        write(thread, mips_reg::ejtag_scratch, 0);
        // The keeper holds this back until something needs the target. If `between` needs nothing
        // from it, neither throttle change is passed on.
        keeper.simple_action_enable(thread, comms_action::local_throttle, false);
        if (between) {
            between();
        }
        keeper.simple_action_enable(thread, comms_action::local_throttle, true);
    }
    // The register indexes that reached the fake, in order; only this half of each logged pair is
    // used.
    std::vector<std::uint32_t> indexes_read() const {
        std::vector<std::uint32_t> indexes;
        for (const auto& r : inner->reads) {
            indexes.push_back(r.second);
        }
        return indexes;
    }
};

TEST(register_keeping_comms, second_read_within_a_halt_reaches_no_transport) {
    keeper_fixture f;
    f.inner->reg(gpr_t0) = 0x11;
    f.inner->reg(gpr_sp) = 0x22;
    f.inner->reg(mips_reg::status) = 0x33;
    const std::vector<std::uint32_t> list{gpr_t0, gpr_sp, mips_reg::status};

    EXPECT_EQ(f.read(0, list), (std::vector<std::uint32_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(f.inner->list_reads, 1u);
    EXPECT_EQ(f.read(0, list), (std::vector<std::uint32_t>{0x11, 0x22, 0x33}));
    // A shorter list is served too, because values are kept by register and not by the list they
    // were read with.
    EXPECT_EQ(f.read(0, {gpr_sp}), (std::vector<std::uint32_t>{0x22}));
    EXPECT_EQ(f.inner->list_reads, 1u) << "kept values were read again";
    EXPECT_EQ(f.keeper.kept_count(), 3u);
}

TEST(register_keeping_comms, registers_that_change_while_halted_are_read_every_time) {
    keeper_fixture f;
    for (std::uint32_t index : {cp0_count, cp0_cause, cp0_debug, mips_reg::ejtag_ecr}) {
        SCOPED_TRACE(index);
        // The fixture is shared by all four registers, so the log is cleared to show this one's
        // two reads alone.
        f.inner->reads.clear();
        f.inner->reg(index) = 1;
        EXPECT_EQ(f.read(0, {index}), std::vector<std::uint32_t>{1});
        // Changed without telling the keeper: a kept value would come back as 1.
        f.inner->reg(index) = 2;
        EXPECT_EQ(f.read(0, {index}), std::vector<std::uint32_t>{2});
        EXPECT_EQ(f.indexes_read(), (std::vector<std::uint32_t>{index, index}));
    }
    // None of the eight reads above may have left a value behind.
    EXPECT_EQ(f.keeper.kept_count(), 0u);
}

TEST(register_keeping_comms, only_the_entries_not_kept_are_read_in_list_order) {
    keeper_fixture f;
    // Keeps both registers, which still hold 0 in the fake; the log is then cleared so that only
    // the mixed read shows.
    f.read(0, {gpr_t0, gpr_sp});
    f.inner->reads.clear();
    f.inner->reg(cp0_cause) = 0xC0;
    f.inner->reg(reg_hi) = 0x41;
    // Slots 1 and 3 come from what is kept, slots 0 and 2 from the target. Each fetched value has
    // to return to the caller's slot, not to its place in the shorter list sent on.
    EXPECT_EQ(f.read(0, {cp0_cause, gpr_t0, reg_hi, gpr_sp}),
              (std::vector<std::uint32_t>{0xC0, 0, 0x41, 0}));
    EXPECT_EQ(f.indexes_read(), (std::vector<std::uint32_t>{cp0_cause, reg_hi}));
}

TEST(register_keeping_comms, values_are_kept_per_thread_and_per_size) {
    keeper_fixture f;
    f.inner->reg(gpr_t0, 0) = 0x10;
    f.inner->reg(gpr_t0, 1) = 0x11;
    EXPECT_EQ(f.read(0, {gpr_t0}), std::vector<std::uint32_t>{0x10});
    EXPECT_EQ(f.read(1, {gpr_t0}), std::vector<std::uint32_t>{0x11});
    // With the register changed, serving the 8-byte read from the kept 4-byte value would give
    // 0x10.
    f.inner->reg(gpr_t0, 0) = 0x20;
    // A read of another size is a different question: it goes to the transport.
    EXPECT_EQ(f.read(0, {gpr_t0}, 8), std::vector<std::uint32_t>{0x20});
    // One read for thread 0, one for thread 1 and one for the other size.
    EXPECT_EQ(f.inner->list_reads, 3u);
}

TEST(register_keeping_comms, a_general_register_write_is_kept_as_written) {
    keeper_fixture f;
    f.read(0, {gpr_t0, gpr_sp, mips_reg::status});
    f.write(0, gpr_t0, 0xAB);
    EXPECT_EQ(f.inner->reg(gpr_t0), 0xABu) << "the write reached the target";
    // $t0 shows the written value without a read, and the write leaves $sp and status kept, so the
    // count stays at the first read's 1.
    EXPECT_EQ(f.read(0, {gpr_t0, gpr_sp, mips_reg::status}),
              (std::vector<std::uint32_t>{0xAB, 0, 0}));
    EXPECT_EQ(f.inner->list_reads, 1u);
}

// Every operation after which a kept value must not be served: each changes the target's
// registers behind the keeper, runs the operation through the keeper, and reads again.
struct invalidation_case {
    const char* name;
    // Starts with thread 0 halted, 1 and 2 kept for $t0 and status, and 3 and 4 already in the
    // target. It must leave the target at 3 and 4 and read no register list itself, since the
    // values and the number of reads are both checked afterwards.
    std::function<void(keeper_fixture&)> operation;
};

// Several cases write or modify one register, yet $t0 and status must be read afresh as well:
// these operations drop everything kept for the thread, not just the register they name. Writes on
// thread 1 count too, and go to its own copy in the fake, so thread 0 still holds 3 and 4.
const invalidation_case invalidations[] = {
    {"resume", [](keeper_fixture& f) { f.keeper.simple_action(0, comms_action::resume); }},
    {"delayed resume",
     [](keeper_fixture& f) { f.keeper.simple_action(0, comms_action::resume_delayed); }},
    {"single-step resume",
     [](keeper_fixture& f) { f.keeper.simple_action(0, comms_action::resume_no_run_check); }},
    {"halt", [](keeper_fixture& f) { f.keeper.simple_action(0, comms_action::halt); }},
    {"reset state",
     [](keeper_fixture& f) { f.keeper.simple_action(0, comms_action::reset_state); }},
    {"system reset", [](keeper_fixture& f) { f.keeper.assert_reset(comms_reset::system, false); }},
    {"reset reported by the transport",
     [](keeper_fixture& f) { f.inner->reset_callback(0, true); }},
    {"running thread found",
     [](keeper_fixture& f) {
         // The query changes nothing itself, but a thread found running may have changed any
         // register since the last read. The same query on a halted thread keeps the values.
         f.inner->halted[0] = false;
         EXPECT_TRUE(f.keeper.simple_action(0, comms_action::is_running));
     }},
    {"reset found",
     [](keeper_fixture& f) {
         // Only the answer "yes" drops the values; the keeping test below asks the same question
         // and gets "no".
         f.inner->answers[comms_action::did_reset_occur] = true;
         EXPECT_TRUE(f.keeper.simple_action(0, comms_action::did_reset_occur));
     }},
    {"power loss found",
     [](keeper_fixture& f) {
         // As with the reset check, it is the answer that matters: a powered thread keeps its
         // values.
         f.inner->powered = false;
         EXPECT_FALSE(f.keeper.simple_action(0, comms_action::is_powered));
     }},
    {"single-step bit set",
     [](keeper_fixture& f) { f.keeper.simple_action_enable(0, comms_action::assert_dint, true); }},
    {"CP0 write", [](keeper_fixture& f) { f.write(0, cp0_debug, 0x100); }},
    {"PC write", [](keeper_fixture& f) { f.write(0, mips_reg::pc, 0x80001000u); }},
    {"$zero write", [](keeper_fixture& f) { f.write(0, 0, 1); }},
    {"HI write", [](keeper_fixture& f) { f.write(0, reg_hi, 1); }},
    {"other thread's CP0 write", [](keeper_fixture& f) { f.write(1, mips_reg::status, 1); }},
    {"register read-modify-write",
     [](keeper_fixture& f) {
         // Data and mask are both 0, so the fake's $sp is not the point; $t0 and status must be
         // read again all the same.
         f.keeper.read_mod_wr_reg(0, gpr_sp, integer_variant(0u), integer_variant(0u));
     }},
    {"per-TC write",
     [](keeper_fixture& f) {
         // The fake's TC is the thread's own: the write is what the next read must show.
         std::vector<comms::register_entry> entries{{gpr_t0, 4}};
         // The same 3 the target already holds in $t0, so the check shared by all cases still
         // fits.
         std::vector<std::uint32_t> values{3};
         f.keeper.write_tc_register_list(0, 1, comms::register_list(entries, values));
     }},
    {"per-TC read-modify-write",
     [](keeper_fixture& f) {
         f.keeper.read_mod_wr_tc_reg(0, 1, gpr_t0, integer_variant(0u), integer_variant(0u));
     }},
    {"memory write",
     [](keeper_fixture& f) {
         const memory::request request{};
         f.keeper.write(request, false, false);
     }},
    {"memory list write", [](keeper_fixture& f) { f.keeper.write_list({}, false); }},
    {"failed memory read",
     [](keeper_fixture& f) {
         // A successful memory read keeps the values; one that reports failure must not.
         f.inner->memory = target::memory_answer::failed;
         memory::request request{};
         EXPECT_FALSE(f.keeper.read(request, false));
     }},
    {"memory read that threw",
     [](keeper_fixture& f) {
         // The exception has to reach the caller, and the values have to be dropped on this path
         // as well.
         f.inner->memory = target::memory_answer::thrown;
         memory::request request{};
         EXPECT_THROW(f.keeper.read(request, false), std::runtime_error);
     }},
    {"failed memory list read",
     [](keeper_fixture& f) {
         f.inner->memory = target::memory_answer::failed;
         // An empty list is enough, since the target's answer does not depend on it.
         std::vector<memory::request> requests;
         EXPECT_FALSE(f.keeper.read_list(requests, false));
     }},
    {"cache line read (scratch registers)",
     [](keeper_fixture& f) {
         // A read by name, but it counts as a change to the registers, unlike a successful memory
         // read.
         std::vector<std::uint64_t> out;
         f.keeper.read_cache_line(0, zel::address_range{}, 16, 0, out, {}, {}, {}, 0);
     }},
    {"cache line write",
     [](keeper_fixture& f) {
         f.keeper.write_cache_line(0, zel::address_range{}, 16, 0, {}, {}, {}, {}, 0);
     }},
    {"cache operation",
     [](keeper_fixture& f) { f.keeper.cache_op(0, zel::address_range{}, 16, 0, 1, 0); }},
    {"code write sync",
     [](keeper_fixture& f) { f.keeper.sync_code_writes(0, 0, 16, 0, 0, false); }},
    {"TLB read",
     [](keeper_fixture& f) {
         // The results are ignored; only the effect on the kept values is checked. Even a TLB read
         // counts as an operation that may change registers.
         integer_variant a, b, c, d, e, g;
         f.keeper.tlb_read(0, 0, a, b, c, d, e, g, false, false, false);
     }},
    {"TLB write",
     [](keeper_fixture& f) {
         const integer_variant z(0u);
         f.keeper.tlb_write(0, 0, z, z, z, z, z, z, false, false, false);
     }},
    {"TLB probe",
     [](keeper_fixture& f) {
         integer_variant b, c, d, e, g;
         f.keeper.tlb_probe(0, integer_variant(0u), b, c, d, e, g, false, false, false);
     }},
    {"trace action", [](keeper_fixture& f) { f.keeper.trace_action(9, 1); }},
    {"frozen thread run between the freezes",
     [](keeper_fixture& f) {
         // Unfreezing and freezing alone keep the values, so it is the run in between that has to
         // drop them.
         f.refreeze(0, [&f] {
             f.keeper.simple_action(0, comms_action::resume);
             f.keeper.simple_action(0, comms_action::halt);
         });
     }},
    {"frozen thread stepped between the freezes",
     [](keeper_fixture& f) {
         f.refreeze(0, [&f] { f.keeper.simple_action(0, comms_action::resume_no_run_check); });
     }},
    {"freeze that failed",
     [](keeper_fixture& f) {
         // No lifted freeze is waiting here, so the request goes straight to the target and its
         // exception comes back to the caller. The thread's state is then in doubt and the next
         // read must be fresh.
         f.inner->throttle_fails = true;
         EXPECT_THROW(f.keeper.simple_action_enable(0, comms_action::local_throttle, true),
                      std::runtime_error);
     }},
    {"scratch register written with a CP0 register",
     [](keeper_fixture& f) {
         // A write of the scratch register alone keeps the values, but that must not extend to a
         // list that also names another register. Status is written as 4, the value the shared
         // check expects.
         std::vector<comms::register_entry> entries{{mips_reg::ejtag_scratch, 4},
                                                    {mips_reg::status, 4}};
         std::vector<std::uint32_t> values{0, 4};
         f.keeper.write_register_list(0, comms::register_list(entries, values));
     }},
    {"reset the core model saw elsewhere", [](keeper_fixture& f) { f.keeper.forget(); }},
};

TEST(register_keeping_comms, every_operation_that_may_change_registers_makes_the_next_read_fresh) {
    for (const invalidation_case& c : invalidations) {
        SCOPED_TRACE(c.name);
        keeper_fixture f;
        // Without a callback registered through the keeper, the target's reset_callback would be
        // empty and the case that calls it would throw.
        f.keeper.register_basic_callback(0, [](std::uint32_t, bool) {});
        f.inner->halted[0] = true;
        f.inner->reg(gpr_t0) = 1;
        f.inner->reg(mips_reg::status) = 2;
        ASSERT_EQ(f.read(0, {gpr_t0, mips_reg::status}), (std::vector<std::uint32_t>{1, 2}));
        // Changed after the values were kept, so a stale answer shows as 1 and 2 instead of 3 and
        // 4.
        f.inner->reg(gpr_t0) = 3;
        f.inner->reg(mips_reg::status) = 4;
        c.operation(f);
        EXPECT_EQ(f.read(0, {gpr_t0, mips_reg::status}), (std::vector<std::uint32_t>{3, 4}));
        // One read before the operation and one after it, the second fetching both registers in a
        // single call.
        EXPECT_EQ(f.inner->list_reads, 2u);
    }
}

// Queries, successful memory reads and channel scans change no register: what is kept stays.
TEST(register_keeping_comms, queries_and_memory_reads_keep_the_values) {
    // Uses the same struct as the table above with the opposite expectation: after each operation
    // the next read must not reach the target.
    const invalidation_case keeping[] = {
        {"halted thread found",
         [](keeper_fixture& f) {
             EXPECT_FALSE(f.keeper.simple_action(0, comms_action::is_running));
         }},
        {"no reset found",
         [](keeper_fixture& f) {
             EXPECT_FALSE(f.keeper.simple_action(0, comms_action::did_reset_occur));
         }},
        {"powered",
         [](keeper_fixture& f) {
             EXPECT_TRUE(f.keeper.simple_action(0, comms_action::is_powered));
         }},
        {"memory read",
         [](keeper_fixture& f) {
             // The target's memory answer is `done` by default, so this read succeeds.
             memory::request request{};
             EXPECT_TRUE(f.keeper.read(request, true));
         }},
        {"status", [](keeper_fixture& f) { f.keeper.get_status(); }},
        {"frozen thread unfrozen and frozen again", [](keeper_fixture& f) { f.refreeze(0); }},
        {"other thread refrozen", [](keeper_fixture& f) { f.refreeze(1); }},
        {"frozen mark written",
         [](keeper_fixture& f) { f.write(0, mips_reg::ejtag_scratch, 0xF802C); }},
        {"channel scan",
         [](keeper_fixture& f) {
             // The scan's outputs are not checked; they only give the call somewhere to write.
             std::uint32_t tx = 0, rx = 0, channel = 0;
             bool valid = false, blocked = false;
             f.keeper.scan_fdc(0, 0, tx, rx, true, valid, true, blocked, channel);
         }},
    };
    for (const invalidation_case& c : keeping) {
        SCOPED_TRACE(c.name);
        keeper_fixture f;
        f.inner->halted[0] = true;
        f.inner->reg(gpr_t0) = 1;
        f.read(0, {gpr_t0});
        c.operation(f);
        EXPECT_EQ(f.read(0, {gpr_t0}), std::vector<std::uint32_t>{1});
        // This is the real check: $t0 never changes in this test, so its value alone could not
        // tell a kept answer from a fresh one.
        EXPECT_EQ(f.inner->list_reads, 1u);
    }
}

// A halted thread leaves debug mode only when told to run or by a reset: its running check is
// answered from what was found until anything else happens; the reset check always asks.
TEST(register_keeping_comms, a_halted_thread_stays_halted_until_something_changes) {
    keeper_fixture f;
    f.inner->halted[0] = true;
    EXPECT_FALSE(f.keeper.simple_action(0, comms_action::is_running));
    EXPECT_FALSE(f.keeper.simple_action(0, comms_action::is_running));
    EXPECT_FALSE(f.keeper.simple_action(0, comms_action::did_reset_occur));
    EXPECT_FALSE(f.keeper.simple_action(0, comms_action::did_reset_occur));
    // The second running check was answered by the keeper, while both reset checks went through.
    EXPECT_EQ(f.inner->action_count(comms_action::is_running), 1u);
    EXPECT_EQ(f.inner->action_count(comms_action::did_reset_occur), 2u);
    EXPECT_TRUE(f.keeper.simple_action(1, comms_action::is_running)) << "thread 1 runs";

    // Resumed, the thread is asked again.
    f.keeper.simple_action(0, comms_action::resume);
    EXPECT_TRUE(f.keeper.simple_action(0, comms_action::is_running));
    // No keeper call announces this halt. The next check still sees it, because only "halted" is
    // remembered and "running" is asked again each time.
    f.inner->halted[0] = true;
    EXPECT_FALSE(f.keeper.simple_action(0, comms_action::is_running));
    // So after a reset is found.
    f.inner->halted[0] = false;
    f.inner->answers[comms_action::did_reset_occur] = true;
    EXPECT_TRUE(f.keeper.simple_action(0, comms_action::did_reset_occur));
    EXPECT_TRUE(f.keeper.simple_action(0, comms_action::is_running));
    // Five checks reached the target: the first on thread 0, one on thread 1, then those after the
    // resume, after the new halt and after the reset.
    EXPECT_EQ(f.inner->action_count(comms_action::is_running), 5u);
}

// The lifting of a freeze waits for the next call that needs the target; a freeze set again
// before then was never lifted. Status queries do not need the thread's monitor.
TEST(register_keeping_comms, a_freeze_lifted_and_set_again_unseen_costs_nothing) {
    const struct {
        const char* name;
        std::function<void(keeper_fixture&)> between;
        // What the target must have seen, in order. An empty list means that neither the unfreeze
        // nor the freeze was passed on.
        std::vector<std::string> events;
    } cases[] = {
        {"nothing", [](keeper_fixture&) {}, {}},
        {"kept registers read", [](keeper_fixture& f) { f.read(0, {gpr_t0}); }, {}},
        {"queries",
         [](keeper_fixture& f) {
             // None of these three needs the thread unfrozen, so the waiting lift stays where it
             // is.
             f.keeper.simple_action(0, comms_action::is_running);
             f.keeper.simple_action(0, comms_action::did_reset_occur);
             f.keeper.simple_action(0, comms_action::thread_is_online);
         },
         {}},
        {"a register not kept read",
         [](keeper_fixture& f) { f.read(0, {cp0_count}); },
         {"unfreeze 0", "registers", "freeze 0"}},
        {"memory read",
         [](keeper_fixture& f) {
             // A memory read needs the target, so the lift is passed on first, and the later
             // freeze is then a real one.
             memory::request request{};
             f.keeper.read(request, true);
         },
         {"unfreeze 0", "memory", "freeze 0"}},
        {"other thread frozen",
         [](keeper_fixture& f) {
             // Freezing thread 1 reaches the target, so thread 0's lift goes ahead of it. Holding
             // it back would leave thread 0 frozen during an action its caller issued after
             // unfreezing it.
             f.keeper.simple_action_enable(1, comms_action::local_throttle, true);
         },
         {"unfreeze 0", "freeze 1", "freeze 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keeper_fixture f;
        f.inner->halted[0] = true;
        f.read(0, {gpr_t0});
        // Removes the "registers" event of the read above, so that only the refreeze and what
        // happens inside it are compared.
        f.inner->events.clear();
        f.refreeze(0, [&] { c.between(f); });
        EXPECT_EQ(f.inner->events, c.events);
        // $t0 stays kept even when the lift did reach the target, and Count, read in one of the
        // cases, is not added.
        EXPECT_EQ(f.keeper.kept_count(), 1u);
    }
}

TEST(register_keeping_comms, a_lifted_freeze_is_passed_on_before_the_keeper_goes) {
    auto inner = std::make_shared<target>();
    {
        register_keeping_comms keeper(inner);
        keeper.simple_action_enable(2, comms_action::local_throttle, false);
        // Still waiting: nothing has needed the target so far.
        EXPECT_TRUE(inner->events.empty());
    }
    // The destructor passes the lift on; otherwise thread 2 would stay frozen with nobody left to
    // release it.
    EXPECT_EQ(inner->events, std::vector<std::string>{"unfreeze 2"});
}

TEST(register_keeping_comms, a_reset_reported_during_a_read_keeps_nothing_of_it) {
    keeper_fixture f;
    // The target reports a reset only through a registered callback, so without this line the read
    // would look like an ordinary one.
    f.keeper.register_basic_callback(0, [](std::uint32_t, bool) {});
    f.inner->reset_during_read = true;
    f.read(0, {gpr_t0});
    // The values arrived after the reset notice, but the read began before it, so they cannot be
    // taken as belonging to the new state.
    EXPECT_EQ(f.keeper.kept_count(), 0u);
    f.inner->reset_during_read = false;
    f.read(0, {gpr_t0});
    f.read(0, {gpr_t0});
    // The first read kept nothing, the second fetched again and kept its value, and the third was
    // served from that.
    EXPECT_EQ(f.inner->list_reads, 2u);
}

TEST(register_keeping_comms, callbacks_reach_the_caller_and_outlive_the_keeper) {
    auto inner = std::make_shared<target>();
    std::vector<std::uint32_t> seen;
    {
        register_keeping_comms keeper(inner);
        keeper.register_basic_callback(0,
                                       [&](std::uint32_t thread, bool) { seen.push_back(thread); });
        inner->reset_callback(2, true);
    }
    // The keeper is gone but its callback is still installed in the shared target. It must still
    // reach the caller without touching the destroyed keeper.
    inner->reset_callback(3, false);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{2, 3}));
}

} // namespace
