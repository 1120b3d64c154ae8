#pragma once

// DBU registers in front of a small cluster reached over the register ring bus, for tests of
// the DBU comms' run control. The ring bus of fake_dbu_regs carries the transactions (with its
// polls and faults); this model gives the registers behind it their meaning: per core the
// power state, per VP whether it runs and is in debug mode and its two VC control words, the
// GIC's debug interrupt partition and debug-mode status, the CPC's reset-occurred flags. A
// break or a start with halt-after-reset takes a VP into debug mode; commands posted to the
// monitor's command word are answered at once (a freeze or resume throttles the VP named for
// it). The read-buffer header plays a script of held fetches, one per release through the
// control register. Every ring-bus transaction is recorded as a line of text.
//
// Faults on request: reset flags that no acknowledgement clears, VPs deaf to the break, a
// monitor that never throttles itself, a header that repeats its last fetch forever.

#include "cores/access/tests/support/fake_dbu_regs.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace access_testing {

class fake_rrb_cluster : public fake_dbu_regs {
public:
    static constexpr unsigned max_cores = 6;
    static constexpr unsigned max_vps = 4;

    // Register offsets of the endpoints (CPC and GCR core-local blocks from 0x2000).
    static constexpr std::uint32_t cpc_revision = 0x20;
    static constexpr std::uint32_t cpc_rocc_ctl = 0x40;
    static constexpr std::uint32_t cpc_sys_config = 0x140;
    static constexpr std::uint32_t cpc_cl_cmd = 0x2000;
    static constexpr std::uint32_t cpc_cl_stat_conf = 0x2008;
    static constexpr std::uint32_t cpc_cl_vp_stop = 0x2020;
    static constexpr std::uint32_t cpc_cl_vp_run = 0x2028;
    static constexpr std::uint32_t cpc_cl_vp_running = 0x2030;
    static constexpr std::uint32_t gcr_config = 0x0;
    static constexpr std::uint32_t gcr_sys_config = 0x140;
    static constexpr std::uint32_t gcr_cl_config = 0x2010;
    static constexpr std::uint32_t gic_sh_ejtag_brk = 0x6010;
    static constexpr std::uint32_t gic_sh_dint_part = 0x6090;
    static constexpr std::uint32_t gic_sh_debugm_status = 0x60A0;
    static constexpr std::uint32_t vccontrol1 = 0x0;
    static constexpr std::uint32_t vccontrol2 = 0x8;

    struct vp_state {
        bool running = true;
        bool debug_mode = false;
        std::uint64_t vccontrol1 = 1;
        std::uint64_t vccontrol2 = 0;
    };
    struct core_state {
        bool powered = true;
        // cpc_cl_stat_conf_reg bits 8-9.
        std::uint32_t power_policy = 2;
        std::array<vp_state, max_vps> vps{};
    };

    fake_rrb_cluster(unsigned cores, unsigned vps);

    vp_state& vp(unsigned core, unsigned number) { return cores_.at(core).vps.at(number); }
    core_state& core(unsigned number) { return cores_.at(number); }

    // Ring-bus transactions: "read|write <unit> <offset> c<core> v<vp>", writes with " = 0x..".
    // Units: "gcr", "cpc", "gic", "core<N>", or the destination number.
    std::vector<std::string> bus;
    // The transactions that wrote the unit's register at the offset, by value.
    std::vector<std::uint64_t> writes_to(const std::string& unit, std::uint32_t offset) const;
    // Commands the monitor answered, by command code.
    std::vector<std::uint32_t> commands;

    std::uint64_t rocc = 0;
    std::uint64_t dint_part = 0;
    bool rocc_sticky = false;
    bool deaf_to_break = false;
    bool never_throttles = false;
    std::uint32_t revision = 0x300;
    bool big_endian = false;
    // The held fetches the header shows, one released per control write that clears the
    // pending-access bit under the global throttle; 0 once they are gone unless the last
    // one repeats.
    std::deque<std::uint64_t> fetches;
    bool repeat_last_fetch = false;
    // Header reads that find nothing held before the script starts.
    unsigned empty_reads = 0;
    // The VP a freeze or resume command throttles.
    unsigned command_core = 0;
    unsigned command_vp = 0;

    // A held fetch as the header shows it.
    static std::uint64_t fetch(unsigned core, unsigned vp, std::uint32_t offset,
                               unsigned destination = 37, unsigned type = 2);

    std::uint32_t write_rb_addr(std::uint32_t value) override;
    std::uint64_t write_rb_data(std::uint32_t low, std::uint32_t high, std::uint32_t command,
                                std::uint32_t& status) override;
    std::uint64_t read_rbheader() override;
    void write_control(std::uint32_t value) override;
    std::uint64_t write_dxdata(std::uint32_t low, std::uint32_t high, std::uint32_t command,
                               std::uint32_t& status) override;

private:
    std::uint64_t read_register(unsigned destination, unsigned core, unsigned vp,
                                std::uint32_t offset);
    void write_register(unsigned destination, unsigned core, unsigned vp, std::uint32_t offset,
                        std::uint64_t value);
    void record(bool write, std::uint32_t offset, std::uint64_t value);
    void serve_command();

    unsigned vps_;
    std::vector<core_state> cores_;
    // The request of the transaction under way.
    std::uint32_t request_ = 0;
};

} // namespace access_testing
