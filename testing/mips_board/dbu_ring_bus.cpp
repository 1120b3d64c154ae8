/*
 * Runs one register transaction at a time for the request-buffer scans and holds the state of the
 * endpoints behind them. update_address() starts a transaction: a read goes through access() at
 * once and parks its result in data_, while a write waits for update_data() to bring the value.
 * The capture methods report progress from phase_ and the wait counters, and showing the final
 * status returns phase_ to idle. access() checks the target, turns the offset into a double-word
 * offset and a mask, and calls read_register() or write_register(), which pick the endpoint.
 */
#include "testing/mips_board/dbu_ring_bus.h"

#include "testing/mips_board/dbu_core.h"
#include "testing/mips_board/dbu_tap.h"

#include <optional>

namespace xq_testing {

namespace {

// Clears bits 0-2, so the endpoint switches compare double-word offsets only; access() takes bit 2
// from the unmasked offset to choose the half.
constexpr std::uint32_t offset_bits = 0xFFFF8u;
constexpr std::uint32_t core_local_block = 0x2000;
constexpr unsigned error_code_shift = 6;
constexpr std::uint32_t bus_error_flag = 1u << 8;
constexpr unsigned vps_per_core_bits = 4;

// Takes the bits under mask from value and the others from old, which is how a 32-bit write leaves
// the other half of a register alone: merge(0xAB, 0x0C, 0x0F) is 0xAC.
std::uint64_t merge(std::uint64_t old, std::uint64_t value, std::uint64_t mask) {
    return (old & ~mask) | (value & mask);
}

// The trace funnel's storage registers, in the order of trace_funnel_.
int trace_funnel_slot(std::uint32_t offset8) {
    switch (offset8) {
    case rrb_offset::tf_control:
        return 0;
    case rrb_offset::tf_config:
        return 1;
    case rrb_offset::tf_writeptr:
        return 2;
    case rrb_offset::tf_stuser:
        return 3;
    case rrb_offset::tf_stcontrol:
        return 4;
    default:
        // Callers index trace_funnel_ only when the slot is not negative. The read pointer has no
        // slot, so without trace memory a write to it is dropped.
        return -1;
    }
}

} // namespace

dbu_ring_bus::dbu_ring_bus(dbu_cluster& cluster)
    : cluster_(cluster), power_(cluster.config().cores) {
    const dbu_cluster_config& c = cluster.config();
    // trace_blocks_ is indexed by destination number: one block per core first, then the manager's
    // at index c.cores. The order must stay, since the register paths use the destination as the
    // index directly.
    trace_blocks_.assign(c.cores, trace_control_block(c.tcb_config));
    // The manager's block needs a free destination up to last_core; with six cores, 0-5 are taken
    // and it gets none.
    if (c.cm_tcb_config && c.cores <= rrb_destination::last_core) {
        trace_blocks_.emplace_back(*c.cm_tcb_config);
    }
    if (const std::optional<std::uint32_t> funnel = trace_funnel_config(c)) {
        funnel_.emplace(*funnel);
    }
    // Out of reset the external debug interrupt reaches every VP.
    dint_part_ = 0;
    for (unsigned core = 0; core < cluster.config().cores; ++core) {
        for (unsigned vp = 0; vp < cluster.config().vps; ++vp) {
            // Bit number is VP + 4 x core, whatever the number of VPs built: core 1's VP 2 is bit
            // 6.
            dint_part_ |= 1u << (vp + vps_per_core_bits * core);
        }
    }
}

// Uses up one held-back capture per call and stays true once the count is zero. With a hold of 2,
// the first two calls return false and the third returns true.
bool dbu_ring_bus::waited(unsigned& wait) {
    if (wait > 0) {
        --wait;
        return false;
    }
    return true;
}

std::uint32_t dbu_ring_bus::capture_address() {
    std::uint32_t status = 0;
    switch (phase_) {
    case phase::idle:
        break;
    case phase::reading:
    case phase::write_address:
        // Acceptance is latched, so later captures keep showing valid until the data phase moves
        // the transaction on. A failed read is not reported here; its error bit comes with the
        // data.
        if (!accepted_ && waited(address_wait_)) {
            accepted_ = true;
        }
        status = accepted_ ? rrb_address_bit::valid : 0u;
        break;
    case phase::write_data_taken:
        if (waited(address_wait_)) {
            // The write's completion is shown once: this capture also frees the engine, and the
            // next one shows no valid bit unless a new request has been accepted.
            status = rrb_address_bit::valid | (result_error_ != 0 ? rrb_address_bit::error : 0u);
            phase_ = phase::idle;
        }
        break;
    }
    // The probe's own bits 0 and 1 are replaced by the status, so a valid bit it shifted in cannot
    // be mistaken for an acceptance.
    return (address_ & ~(rrb_address_bit::valid | rrb_address_bit::error)) | status;
}

void dbu_ring_bus::update_address(std::uint32_t value, std::uint32_t slave_address,
                                  std::uint32_t cluster_address) {
    address_ = value & 0xFFFFFFu;
    // Polling loops shift the same request again until they see it taken.
    if (phase_ != phase::idle) {
        return;
    }
    const bool write = (value & rrb_address_bit::write) != 0;
    // The write bit wins when both request bits are set. With neither set the scan only stores the
    // address, which is how a probe polls for a write's completion without starting anything.
    const bool read = !write && (value & rrb_address_bit::valid) != 0;
    if (!read && !write) {
        return;
    }
    ++transactions_;
    // Destination and cluster are latched at the start, so slave or cluster addresses passed with
    // repeated scans cannot redirect the transaction under way.
    target_ = {rrb_slave::decode(slave_address), cluster_address & 0xFFu};
    accepted_ = false;
    ready_shown_ = false;
    // Both waits are loaded now, but data_wait_ starts to run down only after the address has been
    // accepted.
    address_wait_ = hold_;
    data_wait_ = hold_;
    if (write) {
        phase_ = phase::write_address;
        return;
    }
    std::uint64_t value_read = 0;
    // An armed fault is used up here and takes the place of the access, so a read failed this way
    // has no side effect on the endpoint.
    std::uint32_t error = fail_code_;
    fail_code_ = 0;
    if (error == 0) {
        // The endpoint is read at request time, not when the data are captured. Side effects, such
        // as the PC register losing its valid bit, therefore happen once however many captures
        // follow.
        error = access(target_, value & rrb_address_bit::offset_mask,
                       (value & rrb_address_bit::wide) != 0, false, value_read);
    }
    finish_with(error);
    // A failed read delivers 0, not whatever the endpoint or an earlier transaction left behind.
    data_ = error == 0 ? value_read : 0;
    phase_ = phase::reading;
}

dbu_ring_bus::data_capture dbu_ring_bus::capture_data() {
    std::uint32_t status = 0;
    // The order of the tests matters: waited() changes the counter, so it must not run before the
    // address capture has shown the request accepted.
    if (phase_ == phase::reading && accepted_ && waited(data_wait_)) {
        status = rrb_address_bit::valid | (result_error_ != 0 ? rrb_address_bit::error : 0u);
        // Delivering the data ends the read. data_ itself stays, so a further capture returns the
        // same value with status 0.
        phase_ = phase::idle;
    } else if (phase_ == phase::write_address) {
        // Worked out afresh on each capture, because update_data() may take the value only from
        // the scan that saw the buffer ready.
        ready_shown_ = accepted_ && waited(data_wait_);
        status = ready_shown_ ? rrb_address_bit::valid : 0u;
    }
    return {data_, status};
}

void dbu_ring_bus::update_data(std::uint64_t data, std::uint32_t command_bits) {
    // Only the scan whose capture showed the buffer ready delivers the data, so a polling
    // loop writes the register once however often it shifts the value in.
    if (phase_ == phase::write_address) {
        if (ready_shown_ && (command_bits & 1u) != 0) {
            data_ = data;
            // The armed fault is tested when the write would reach the endpoint, so a write failed
            // this way leaves the register unchanged.
            std::uint32_t error = fail_code_;
            fail_code_ = 0;
            if (error == 0) {
                std::uint64_t value = data;
                error = access(target_, address_ & rrb_address_bit::offset_mask,
                               (address_ & rrb_address_bit::wide) != 0, true, value);
            }
            finish_with(error);
            phase_ = phase::write_data_taken;
            // The completion gets a full hold of its own, counted by capture_address().
            address_wait_ = hold_;
        }
        // Readiness lasts for one update only; a scan that left command bit 0 clear must capture
        // ready again before its data count.
        ready_shown_ = false;
        return;
    }
    // With no transaction under way the register simply keeps what is scanned in. During a read
    // the shifted-in value is dropped, since storing it would overwrite the result waiting in
    // data_.
    if (phase_ == phase::idle) {
        data_ = data;
    }
}

// result_error_ belongs to the current transaction and is cleared by a success, while error_code_
// and bus_error_ stay set through later successes. A later failure replaces the code.
void dbu_ring_bus::finish_with(std::uint32_t error) {
    result_error_ = error;
    if (error != 0) {
        error_code_ = error;
        bus_error_ = true;
    }
}

std::uint32_t dbu_ring_bus::control_bits() const noexcept {
    // Error code 2 gives 0x80 for the code and 0x100 for the flag, so 0x180.
    return (error_code_ << error_code_shift) | (bus_error_ ? bus_error_flag : 0u);
}

// Endpoint registers, the hold count and a fault armed by fail_once() survive this reset; only the
// transaction and the recorded error go.
void dbu_ring_bus::reset() {
    phase_ = phase::idle;
    accepted_ = false;
    ready_shown_ = false;
    address_wait_ = 0;
    data_wait_ = 0;
    error_code_ = 0;
    bus_error_ = false;
}

// Raises flags only: core power states and the VPs are not changed here, and the recorded bus
// error stays until reset(). The accepted and ready marks need no clearing, as the next request
// sets them again.
void dbu_ring_bus::hard_reset() {
    phase_ = phase::idle;
    for (unsigned core = 0; core < power_.size(); ++core) {
        rocc_ |= 1ull << core;
    }
    rocc_ |= rrb_cpc::rocc_cpc;
}

void dbu_ring_bus::external_debug_interrupt() {
    break_vps(dint_part_);
}

// n = 18 falls in word 1 with shift 8, so its team is bits 8-11 of the HI register. Words from 2
// up return 0, which keeps the EXT register plain storage.
unsigned dbu_ring_bus::team_of(unsigned n) const noexcept {
    const std::size_t word = n / gic_team_vps_per_register;
    if (word >= 2) {
        return 0;
    }
    const unsigned shift = (n % gic_team_vps_per_register) * gic_team_bits;
    return static_cast<unsigned>((gic_teams_[word] >> shift) & ((1u << gic_team_bits) - 1));
}

void dbu_ring_bus::break_vps(std::uint64_t bits) {
    const dbu_cluster_config& c = cluster_.config();
    const unsigned last = vps_per_core_bits * c.cores;
    // Teams are looked up from the original bits while members are added to reached. One pass is
    // enough because a VP has a single team, so an added member cannot bring in another team. If
    // VPs 0 and 5 share team 1, bits 0x1 become 0x21: VP 0 of core 0 and VP 1 of core 1.
    std::uint64_t reached = bits;
    if ((gic_dbg_config_ & gic_dbg_config_team_break) != 0) {
        for (unsigned n = 0; n < last; ++n) {
            const unsigned team = team_of(n);
            if (((bits >> n) & 1u) == 0 || team == 0) {
                continue;
            }
            for (unsigned m = 0; m < last; ++m) {
                if (team_of(m) == team) {
                    reached |= 1ull << m;
                }
            }
        }
    }
    // Walking the configured cores and VPs drops bits that name none, so cluster_.vp() is asked
    // only for pairs within the configuration.
    for (unsigned core = 0; core < c.cores; ++core) {
        for (unsigned vp = 0; vp < c.vps; ++vp) {
            if ((reached >> (vp + vps_per_core_bits * core)) & 1u) {
                cluster_.vp(core, vp).debug_interrupt();
            }
        }
    }
}

bool dbu_ring_bus::core_powered(unsigned core) const {
    if (core >= power_.size()) {
        return false;
    }
    const std::uint32_t state = power_[core].seq_state;
    // State 6 counts as powered as well as 7; clock off (3) and powered down (0) do not. run_vps()
    // and check_target() both rely on this test.
    return state == rrb_cpc::seq_coherent || state == rrb_cpc::seq_coherent - 1;
}

// Runs before each register access, and its answer is what lets the register methods index
// trace_blocks_, power_ and the VPs without range checks of their own.
std::uint32_t dbu_ring_bus::check_target(const rrb_target& target, std::uint32_t offset8) const {
    const dbu_cluster_config& c = cluster_.config();
    if (target.cluster != 0) {
        return rrb_bus_error::destination_not_found;
    }
    const unsigned d = target.slave.destination;
    if (d <= rrb_destination::last_core) {
        // Must come before the core test, which would reject this destination as one past the last
        // core. Another VP number falls through and is not found.
        if (d == c.cores && d < trace_blocks_.size() && target.slave.vp == 0) {
            return rrb_bus_error::none; // the coherence manager's trace control block
        }
        if (d >= c.cores || target.slave.vp >= c.vps) {
            return rrb_bus_error::destination_not_found;
        }
        // A core's debug segment is gone while the core is powered down.
        return core_powered(d) ? rrb_bus_error::none : rrb_bus_error::endpoint_unavailable;
    }
    switch (d) {
    case rrb_destination::gic:
    case rrb_destination::dbu_master:
    case rrb_destination::dbu_dmxseg_normal:
    case rrb_destination::dbu_dmxseg_debug:
        return rrb_bus_error::none;
    case rrb_destination::cpc:
    case rrb_destination::gcr:
        // Below 0x2000 the registers are shared and the core field is ignored. From 0x2000 up the
        // core selects a local block and, for the CPC, indexes power_, so it has to exist.
        return offset8 >= core_local_block && target.slave.core >= c.cores
                   ? rrb_bus_error::destination_not_found
                   : rrb_bus_error::none;
    // Named on the bus but not built into this cluster.
    case rrb_destination::iommu0:
    case rrb_destination::iommu1:
    case rrb_destination::ugcr:
    case rrb_destination::memory:
    case rrb_destination::mmio0:
    case rrb_destination::mmio1:
    case rrb_destination::cm_master:
        return rrb_bus_error::endpoint_unavailable;
    default:
        return rrb_bus_error::destination_not_found;
    }
}

std::uint32_t dbu_ring_bus::access(const rrb_target& target, std::uint32_t offset, bool wide,
                                   bool write, std::uint64_t& value) {
    const std::uint32_t offset8 = offset & offset_bits;
    std::uint32_t error = check_target(target, offset8);
    if (error != rrb_bus_error::none) {
        return error;
    }
    // A 32-bit access at 0x144 becomes double-word 0x140 with shift 32: a write moves its value to
    // bits 32-63 under mask 0xFFFFFFFF00000000, and a read brings those bits down.
    const unsigned shift = !wide && (offset & 4u) != 0 ? 32 : 0;
    if (write) {
        const std::uint64_t mask = wide ? ~0ull : 0xFFFFFFFFull << shift;
        const std::uint64_t shifted = wide ? value : (value & 0xFFFFFFFFull) << shift;
        write_register(target, offset8, shifted, mask, error);
        return error;
    }
    // The whole register is read even for a 32-bit access, so reading either half of a PC-sampling
    // PC register clears its valid bit.
    const std::uint64_t whole = read_register(target, offset8, error);
    value = wide ? whole : (whole >> shift) & 0xFFFFFFFFull;
    return error;
}

std::uint64_t dbu_ring_bus::read_gcr(unsigned core, std::uint32_t offset8) const {
    const dbu_cluster_config& c = cluster_.config();
    switch (offset8) {
    case rrb_offset::gcr_config:
        // Counts are reported less one here and in the local configuration register: four cores
        // read 3.
        return c.cores - 1;
    case rrb_offset::gcr_rev:
        return rrb_gcr_revision;
    case rrb_offset::gcr_sys_config:
        return c.byte_order == cpu_byte_order::big ? 1u : 0u;
    case rrb_offset::gcr_cl_config:
        return c.vps - 1;
    case rrb_offset::gcr_cl_id:
        return core;
    default:
        return 0;
    }
}

std::uint64_t dbu_ring_bus::read_cpc(unsigned core, std::uint32_t offset8) const {
    const dbu_cluster_config& c = cluster_.config();
    switch (offset8) {
    case rrb_offset::cpc_revision:
        return c.cpc_revision;
    case rrb_offset::cpc_rocc_ctl:
        return rocc_;
    case rrb_offset::cpc_sys_config:
        // Older controllers leave the byte order to the GCR.
        return c.cpc_revision > 0x2FF && c.byte_order == cpu_byte_order::big ? 1u : 0u;
    case rrb_offset::cpc_cl_cmd:
        return power_[core].last_command;
    case rrb_offset::cpc_cl_stat_conf:
        // After a power-up command in the coherent state this reads 3 | 2 << 8 | 7 << 19 =
        // 0x380203.
        return power_[core].last_command |
               (std::uint64_t{rrb_cpc::power_up_policy} << rrb_cpc::power_up_policy_shift) |
               (std::uint64_t{power_[core].seq_state} << rrb_cpc::seq_state_shift);
    case rrb_offset::cpc_cl_vp_running:
        return running_vps(core);
    default:
        return 0;
    }
}

std::uint64_t dbu_ring_bus::read_gic(std::uint32_t offset8) const {
    const dbu_cluster_config& c = cluster_.config();
    switch (offset8) {
    case rrb_offset::gic_sh_config:
        // The field holds the number of VPs less one: two cores of four VPs give 7 << 16 =
        // 0x70000.
        return std::uint64_t{c.cores * c.vps - 1} << 16;
    case rrb_offset::gic_revision:
        return rrb_gic_revision;
    case rrb_offset::gic_sh_dbg_config:
        return gic_dbg_config_;
    case rrb_offset::gic_sh_teamid_lo:
        return gic_teams_[0];
    case rrb_offset::gic_sh_teamid_hi:
        return gic_teams_[1];
    case rrb_offset::gic_sh_teamid_ext:
        return gic_teams_[2];
    case rrb_offset::gic_sh_dint_part:
        return dint_part_;
    case rrb_offset::gic_sh_debugm_status:
        return debug_mode_vps();
    default:
        return 0;
    }
}

std::uint64_t dbu_ring_bus::read_register(const rrb_target& target, std::uint32_t offset8,
                                          std::uint32_t& error) {
    const unsigned d = target.slave.destination;
    if (d <= rrb_destination::last_core) {
        // The trace block is asked first and the VP number plays no part, so a core's VPs see the
        // same trace registers. Offsets it does not claim go on to the VP's own registers.
        if (const std::optional<std::uint32_t> word = trace_blocks_[d].read_drseg(offset8)) {
            return *word;
        }
        // The coherence manager has a trace block but no VPs, so cluster_.vp() must not be reached
        // for it.
        if (d >= cluster_.config().cores) {
            return 0;
        }
        dbu_core& vp = cluster_.vp(d, target.slave.vp);
        if (dbu_pc_sampler::owns(offset8)) {
            return vp.pc_sampler().read(offset8);
        }
        if (offset8 == rrb_offset::drseg_vccontrol1) {
            return vp.local_throttle();
        }
        return offset8 == rrb_offset::drseg_vccontrol2 ? vp.vc_control2() : 0u;
    }
    switch (d) {
    case rrb_destination::gcr:
        return read_gcr(target.slave.core, offset8);
    case rrb_destination::cpc:
        return read_cpc(target.slave.core, offset8);
    case rrb_destination::gic:
        return read_gic(offset8);
    case rrb_destination::dbu_dmxseg_normal: {
        if (funnel_) {
            return read_funnel(offset8);
        }
        if (offset8 >= rrb_offset::tf_data &&
            offset8 < rrb_offset::tf_data + 8 * trace_data_.size()) {
            // Offset 0x130 is 0x10 past the first data register and shows word 2.
            return trace_data_[(offset8 - rrb_offset::tf_data) / 8];
        }
        const int slot = trace_funnel_slot(offset8);
        return slot >= 0 ? trace_funnel_[static_cast<std::size_t>(slot)] : 0;
    }
    case rrb_destination::dbu_dmxseg_debug:
        // The DMXSEG window as the VPs reach it over the bus: low word first.
        if (offset8 + 8 > cluster_.dmxseg_bytes()) {
            error = rrb_bus_error::destination_not_found;
            return 0;
        }
        return (std::uint64_t{cluster_.dmxseg_word(offset8 + 4)} << 32) |
               cluster_.dmxseg_word(offset8);
    default:
        return 0;
    }
}

void dbu_ring_bus::write_register(const rrb_target& target, std::uint32_t offset8,
                                  std::uint64_t value, std::uint64_t mask, std::uint32_t& error) {
    const unsigned d = target.slave.destination;
    const unsigned core = target.slave.core;
    if (d <= rrb_destination::last_core) {
        // A write of a trace register's low half (where it sits) writes it.
        if ((mask & 0xFFFFFFFFu) != 0 &&
            trace_blocks_[d].write_drseg(offset8, static_cast<std::uint32_t>(value))) {
            return;
        }
        if (d >= cluster_.config().cores) {
            return;
        }
        dbu_core& vp = cluster_.vp(d, target.slave.vp);
        if (dbu_pc_sampler::owns(offset8)) {
            // The old value is the control register's whichever sampling register is addressed;
            // that is enough because the sampler's write() ignores the other offsets.
            vp.pc_sampler().write(offset8, merge(vp.pc_sampler().control(), value, mask));
        } else if (offset8 == rrb_offset::drseg_vccontrol1) {
            vp.set_local_throttle(
                static_cast<std::uint32_t>(merge(vp.local_throttle(), value, mask)));
        } else if (offset8 == rrb_offset::drseg_vccontrol2) {
            vp.set_vc_control2(static_cast<std::uint32_t>(merge(vp.vc_control2(), value, mask)));
        }
        return;
    }
    switch (d) {
    case rrb_destination::cpc:
        switch (offset8) {
        case rrb_offset::cpc_rocc_ctl:
            // Ones clear and zeros leave alone: with flags 0x80000003, writing 1 leaves
            // 0x80000002. Masking with the access keeps a 32-bit write to its own half.
            rocc_ &= ~(value & mask & rrb_cpc::rocc_acknowledge_mask);
            break;
        case rrb_offset::cpc_cl_cmd:
            // A 32-bit write of the upper half carries no command. Without this test it would be
            // recorded as command 0 and replace last_command.
            if ((mask & 0xF) != 0) {
                cpc_command(core, static_cast<std::uint32_t>(value & 0xF));
            }
            break;
        case rrb_offset::cpc_cl_vp_stop:
            stop_vps(core, value & mask);
            break;
        case rrb_offset::cpc_cl_vp_run:
            run_vps(core, value & mask);
            break;
        default:
            break;
        }
        return;
    case rrb_destination::gic:
        switch (offset8) {
        case rrb_offset::gic_sh_dbg_config:
            gic_dbg_config_ = merge(gic_dbg_config_, value, mask);
            break;
        case rrb_offset::gic_sh_teamid_lo:
            gic_teams_[0] = merge(gic_teams_[0], value, mask);
            break;
        case rrb_offset::gic_sh_teamid_hi:
            gic_teams_[1] = merge(gic_teams_[1], value, mask);
            break;
        case rrb_offset::gic_sh_teamid_ext:
            gic_teams_[2] = merge(gic_teams_[2], value, mask);
            break;
        case rrb_offset::gic_sh_ejtag_brk:
            // The write acts at once and stores nothing, so this offset reads 0.
            break_vps(value & mask);
            break;
        case rrb_offset::gic_sh_dint_part: {
            std::uint32_t all = 0;
            const dbu_cluster_config& c = cluster_.config();
            for (unsigned k = 0; k < c.cores; ++k) {
                for (unsigned vp = 0; vp < c.vps; ++vp) {
                    all |= 1u << (vp + vps_per_core_bits * k);
                }
            }
            // Bits of VPs the cluster lacks cannot be set: with two cores of two VPs the mask is
            // 0x33, so writing 0xFF reads back as 0x33.
            dint_part_ = static_cast<std::uint32_t>(merge(dint_part_, value, mask)) & all;
            break;
        }
        default:
            break;
        }
        return;
    case rrb_destination::dbu_dmxseg_normal: {
        if (funnel_) {
            write_funnel(offset8, value, mask);
            return;
        }
        const int slot = trace_funnel_slot(offset8);
        if (slot >= 0) {
            std::uint64_t& reg = trace_funnel_[static_cast<std::size_t>(slot)];
            reg = merge(reg, value, mask);
        }
        return;
    }
    case rrb_destination::dbu_dmxseg_debug: {
        if (offset8 + 8 > cluster_.dmxseg_bytes()) {
            error = rrb_bus_error::destination_not_found;
            return;
        }
        const std::uint64_t old = (std::uint64_t{cluster_.dmxseg_word(offset8 + 4)} << 32) |
                                  cluster_.dmxseg_word(offset8);
        // Both words are read and written back, so a 32-bit write puts the untouched half back as
        // it was.
        const std::uint64_t now = merge(old, value, mask);
        cluster_.set_dmxseg_word(offset8, static_cast<std::uint32_t>(now));
        cluster_.set_dmxseg_word(offset8 + 4, static_cast<std::uint32_t>(now >> 32));
        return;
    }
    default:
        // The GCR's modelled registers and everything unnamed are read only.
        return;
    }
}

void dbu_ring_bus::cpc_command(unsigned core, std::uint32_t command) {
    core_power& p = power_[core];
    // Recorded before the switch, so the command and status registers show a command even when it
    // has no effect.
    p.last_command = command;
    const std::uint64_t all = (1ull << cluster_.config().vps) - 1;
    switch (command) {
    case rrb_cpc::command_clock_off:
        stop_vps(core, all);
        p.seq_state = rrb_cpc::seq_clock_off;
        break;
    case rrb_cpc::command_power_down:
        stop_vps(core, all);
        p.seq_state = rrb_cpc::seq_powered_down;
        break;
    case rrb_cpc::command_power_up:
        // Power up on a core that is already powered changes no state, so its VPs are not started
        // a second time.
        if (!core_powered(core)) {
            p.seq_state = rrb_cpc::seq_coherent;
            // A core comes up with its first VP running.
            run_vps(core, 1);
        }
        break;
    case rrb_cpc::command_reset:
        stop_vps(core, all);
        for (unsigned vp = 0; vp < cluster_.config().vps; ++vp) {
            cluster_.vp(core, vp).reset();
        }
        // The state is set before run_vps(), which does nothing for an unpowered core. This
        // command also brings back a core that was off.
        p.seq_state = rrb_cpc::seq_coherent;
        rocc_ |= 1ull << core;
        run_vps(core, 1);
        break;
    default:
        break;
    }
}

void dbu_ring_bus::run_vps(unsigned core, std::uint64_t bits) {
    if (!core_powered(core)) {
        return;
    }
    for (unsigned vp = 0; vp < cluster_.config().vps; ++vp) {
        if ((bits >> vp) & 1u) {
            dbu_core& v = cluster_.vp(core, vp);
            // The halt bit is looked at when the VP starts, so a probe has to set it before the
            // run command or power-up that starts the VP.
            v.start((v.vc_control2() & vccontrol2_halt_after_reset) != 0);
        }
    }
}

// Unlike run_vps() this does not ask for power. Bits beyond the configured VPs are ignored in
// both.
void dbu_ring_bus::stop_vps(unsigned core, std::uint64_t bits) {
    for (unsigned vp = 0; vp < cluster_.config().vps; ++vp) {
        if ((bits >> vp) & 1u) {
            cluster_.vp(core, vp).stop();
        }
    }
}

std::uint64_t dbu_ring_bus::running_vps(unsigned core) const {
    std::uint64_t bits = 0;
    for (unsigned vp = 0; vp < cluster_.config().vps; ++vp) {
        if (cluster_.vp(core, vp).running()) {
            // Bits are numbered within the core, as in the run and stop registers;
            // debug_mode_vps() uses the cluster-wide VP + 4 x core numbering instead.
            bits |= 1ull << vp;
        }
    }
    return bits;
}

std::uint64_t dbu_ring_bus::debug_mode_vps() const {
    std::uint64_t bits = 0;
    const dbu_cluster_config& c = cluster_.config();
    for (unsigned core = 0; core < c.cores; ++core) {
        for (unsigned vp = 0; vp < c.vps; ++vp) {
            if (cluster_.vp(core, vp).in_debug_mode()) {
                bits |= 1ull << (vp + vps_per_core_bits * core);
            }
        }
    }
    return bits;
}

std::uint64_t dbu_ring_bus::read_funnel(std::uint32_t offset8) {
    trace_control_block& f = *funnel_;
    constexpr std::uint32_t data_bytes = 8 * std::tuple_size<decltype(trace_data_)>::value;
    if (offset8 >= rrb_offset::tf_data && offset8 < rrb_offset::tf_data + data_bytes) {
        const std::uint32_t at = offset8 - rrb_offset::tf_data;
        const std::uint64_t pointer = f.read_register(tcb_number::read_pointer);
        // The byte position wraps at the end of the memory before it is divided into a word index.
        // With 1024 bytes, a read pointer of 1016 and register 2 (at = 16), 1032 wraps to 8, which
        // is word 1.
        const std::uint64_t word = f.memory()[(pointer + at) % f.memory_bytes() / 8];
        // Reading the last register moves the pointer, so a reader takes the eight in ascending
        // order; read earlier, it would make the remaining registers show the next 64 bytes.
        if (at + 8 == data_bytes) {
            f.write_register(tcb_number::read_pointer, pointer + data_bytes);
        }
        return word;
    }
    switch (offset8) {
    case rrb_offset::tf_control:
        return f.control_value(trace_control_block::control::b);
    case rrb_offset::tf_config:
        return f.config();
    case rrb_offset::tf_writeptr:
        return f.read_register(tcb_number::write_pointer);
    case rrb_offset::tf_readptr:
        return f.read_register(tcb_number::read_pointer);
    default: {
        // Of the stored registers only TFSTUSER and TFSTCONTROL get here; the trace control block
        // answers for the others.
        const int slot = trace_funnel_slot(offset8);
        return slot >= 0 ? trace_funnel_[static_cast<std::size_t>(slot)] : 0;
    }
    }
}

void dbu_ring_bus::write_funnel(std::uint32_t offset8, std::uint64_t value, std::uint64_t mask) {
    trace_control_block& f = *funnel_;
    switch (offset8) {
    case rrb_offset::tf_control:
        f.set_control(trace_control_block::control::b,
                      static_cast<std::uint32_t>(
                          merge(f.control_value(trace_control_block::control::b), value, mask)));
        return;
    // Handled by itself because the default case would find a slot for this offset and store the
    // value.
    case rrb_offset::tf_config:
        return;
    case rrb_offset::tf_writeptr:
        // The pointer is merged with its present value, so a 32-bit write changes only the half it
        // addresses before the block takes the result.
        f.write_register(tcb_number::write_pointer,
                         merge(f.read_register(tcb_number::write_pointer), value, mask));
        return;
    case rrb_offset::tf_readptr:
        f.write_register(tcb_number::read_pointer,
                         merge(f.read_register(tcb_number::read_pointer), value, mask));
        return;
    default: {
        const int slot = trace_funnel_slot(offset8);
        if (slot >= 0) {
            std::uint64_t& reg = trace_funnel_[static_cast<std::size_t>(slot)];
            reg = merge(reg, value, mask);
        }
        return;
    }
    }
}

} // namespace xq_testing
