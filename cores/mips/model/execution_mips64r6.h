#pragma once

// The execution model of MIPS64 release 6 cores, over EJTAG or behind a debug unit (DBU). It
// shares halting, resuming and stepping with the MIPS32 model (execution_mips) and adds the
// hardware side of these cores: no MT thread contexts; a halted thread is kept halted while its
// siblings run by the core's local throttle; teams stop together either through the GIC team
// registers (SoCs reached through a DBU) or through each thread's EJTAG break group.
//
// The per-thread tables hold four threads. A DBU core may report more VPs than that: a thread
// of four or more is refused with category 2, code 3, and a team member whose position lies
// beyond the team registers, the debug-interrupt participation mask or the break group is
// refused with code 3 before anything is written.

#include "cores/mips/model/execution_mips.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class mips_core;

class execution_mips64r6 : public execution_mips {
public:
    // Virtual processors that the two 64-bit GIC team registers hold a 4-bit team number for.
    static constexpr std::uint32_t team_register_vps = 32;
    // Bits of the EJTAG break group.
    static constexpr std::uint32_t break_group_bits = 32;

    // Over a real core. The core answers uses_generic_halt with the absence of a local
    // throttle: a core without one unfreezes a thread by halting it again.
    execution_mips64r6(mips_core& core, target_comms& comms, context& ctx);
    // Over any view of a core (tests).
    execution_mips64r6(std::unique_ptr<core_view> core, target_comms& comms, context& ctx);
    ~execution_mips64r6() override;

    bool background_monitor() override;
    // lazy is not used: a thread is throttled as soon as it is known to be halted.
    void freeze(std::uint32_t thread, bool lazy) override;
    // No MT thread contexts on these cores: nothing to check, read, print or bind.
    bool check_mt_status_all(std::uint32_t, tc_status_record&) override { return false; }
    void read_tc_status(std::uint32_t, tc_status_record&) override {}
    void print_tc_status(std::uint32_t, const tc_status_record&) override {}
    int bind_tc(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t target) override {
        return static_cast<int>(target);
    }
    // members: sorted by core, then thread; team: the host's team number (nibble team + 1).
    void set_cross_trigger(std::uint32_t thread, const std::vector<thread_selector>& members,
                           std::uint32_t core_count, std::uint32_t threads_per_core,
                           std::uint32_t team, bool cached_only) override;
    void disable_cross_trigger(std::uint32_t thread) override;
    void restore_cross_trigger(std::uint32_t thread, std::uint32_t other, bool force) override;
    // Nothing else can be tried on these cores.
    bool handle_halt_fail(std::uint32_t) override { return false; }
    // A hook for derived models; does nothing here.
    virtual void extension_hook() {}

    // The GIC team values requested and last written, and the participation mask; empty until
    // first set.
    const integer_variant& teamid_lo_cached(std::uint32_t thread) const {
        return of(teamid_lo_cached_, thread);
    }
    const integer_variant& teamid_lo_written(std::uint32_t thread) const {
        return of(teamid_lo_written_, thread);
    }
    const integer_variant& teamid_hi_cached(std::uint32_t thread) const {
        return of(teamid_hi_cached_, thread);
    }
    const integer_variant& teamid_hi_written(std::uint32_t thread) const {
        return of(teamid_hi_written_, thread);
    }
    const integer_variant& dint_part(std::uint32_t thread) const { return of(dint_part_, thread); }

private:
    using per_thread_values = std::array<integer_variant, max_threads>;

    static const integer_variant& of(const per_thread_values& values, std::uint32_t thread) {
        check_thread(thread);
        return values[thread];
    }
    bool has_local_throttle() { return !core().uses_generic_halt(); }
    void set_team_ids(std::uint32_t thread, const std::vector<thread_selector>& members,
                      std::uint32_t core_count, std::uint32_t team, bool cached_only);
    void set_break_group(std::uint32_t thread, const std::vector<thread_selector>& members,
                         std::uint32_t core_count, std::uint32_t threads_per_core,
                         bool cached_only);
    void disable_break_group(std::uint32_t thread);
    void restore_break_group(std::uint32_t thread, std::uint32_t other, bool force);
    void write_team_ids(std::uint32_t thread, const char* source, const integer_variant& lo,
                        const integer_variant& hi);
    void write_break_group(std::uint32_t thread, const integer_variant& mask);

    per_thread_values teamid_lo_cached_;
    per_thread_values teamid_lo_written_;
    per_thread_values teamid_hi_cached_;
    per_thread_values teamid_hi_written_;
    per_thread_values dint_part_;
};
