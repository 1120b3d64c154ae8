#include "testing/mips_board/dbu_core.h"

#include "testing/mips_board/dbu_tap.h"
#include "testing/mips_board/elf64_image.h"

#include <stdexcept>

namespace xq_testing {

namespace {

constexpr unsigned dexccode_shift = 10;
constexpr std::uint64_t dexccode_mask = 0x1Fu << dexccode_shift;
// What says why the VP is in debug mode: DBD, DSS, DBp, DDBL, DDBS, DIB, DINT.
constexpr std::uint64_t entry_causes = dbu_debug_bit::delay_slot | 0x3Fu;
// The CP0 registers debug mode owns: Debug, DEPC, DESAVE; and GlobalNumber.
constexpr unsigned debug_reg = 23;
constexpr unsigned depc_reg = 24;
constexpr unsigned desave_reg = 31;
constexpr unsigned global_number_reg = 3;
constexpr unsigned global_number_sel = 1;
// Debug.DExcCode of a bus error on a fetch and of an SDBBP in debug mode.
constexpr int instruction_bus_error = 6;
constexpr int breakpoint = 9;

// The boot ROM a program gets: at the reset vector, a jump to the entry (a ckseg0/ckseg1
// address, which LUI sign-extends).
constexpr std::uint64_t boot_rom_physical = 0x1FC00000u;
constexpr std::uint64_t boot_rom_bytes = 0x10000u;

// Every VP of the cluster sees its coherence manager.
mips64::core_features cluster_features() {
    mips64::core_features features;
    features.coherence_manager = true;
    return features;
}

// The VPs' CP0 profile: the cluster's PRId where it names one. A cluster with trace funnel
// memory has EJTAG and trace logic, as a debugger asks Config1 and Config3 before it traces.
mips64::cp0_profile profile_of(const dbu_cluster_config& config, bool big_endian) {
    mips64::cp0_profile profile = mips64::i6400_profile(big_endian, cluster_features());
    if (config.prid) {
        profile.prid = *config.prid;
    }
    if (trace_funnel_config(config)) {
        profile.config[1] |= mips64::config_bit::config1_ep;
        profile.config[3] |= mips64::config_bit::config3_tl;
    }
    return profile;
}

} // namespace

std::shared_ptr<mips64::physical_memory> make_dbu_memory(bool big_endian) {
    auto memory = std::make_shared<mips64::physical_memory>(big_endian);
    memory->map_ram(0, dbu_core::ram_bytes);
    return memory;
}

std::uint64_t load_dbu_program(dbu_cluster& cluster, const std::string& path) {
    mips64::physical_memory& memory = cluster.memory();
    const std::uint64_t entry = elf64_image::read_file(path).load_into(memory);
    if (memory.ram_pointer(boot_rom_physical, boot_rom_bytes) == nullptr) {
        memory.map_ram(boot_rom_physical, boot_rom_bytes);
    }
    constexpr std::uint32_t lui_t9 = 0x3C190000u;
    constexpr std::uint32_t ori_t9_t9 = 0x37390000u;
    constexpr std::uint32_t jr_t9 = 0x03200009u; // jalr $0, $25
    constexpr std::uint32_t nop = 0;
    const std::uint32_t words[] = {lui_t9 | static_cast<std::uint32_t>((entry >> 16) & 0xFFFFu),
                                   ori_t9_t9 | static_cast<std::uint32_t>(entry & 0xFFFFu), jr_t9,
                                   nop};
    std::uint64_t at = boot_rom_physical;
    for (const std::uint32_t word : words) {
        memory.store(at, 4, word);
        at += 4;
    }
    const dbu_cluster_config& config = cluster.config();
    for (unsigned core = 0; core < config.cores; ++core) {
        for (unsigned vp = 0; vp < config.vps; ++vp) {
            dbu_core& v = cluster.vp(core, vp);
            v.set_runs_program(true);
            if (!v.in_debug_mode()) {
                v.cpu().set_pc(mips64::cpu::reset_vector);
            }
        }
    }
    return entry;
}

dbu_core::dbu_core(dbu_cluster& cluster, std::shared_ptr<mips64::physical_memory> memory,
                   unsigned core, unsigned vp)
    : cluster_(cluster), memory_(std::move(memory)),
      cpu_(profile_of(cluster.config(), memory_->big_endian()), memory_),
      big_(memory_->big_endian()),
      global_number_((std::uint64_t{core & 0xFFu} << 8) | (vp & 0xFFu)),
      debug_(dbu_debug_bit::count_dm) {
    // Exceptions of the program park the VP instead of vectoring to handlers it lacks.
    cpu_.stop_on_exception = true;
    cpu_.reset();
}

dbu_core::~dbu_core() = default;

void dbu_core::enter_debug_mode(std::uint64_t pc, bool in_delay_slot, std::uint64_t cause) {
    depc_ = pc;
    debug_ = (debug_ & ~entry_causes) | dbu_debug_bit::debug_mode | cause |
             (in_delay_slot ? dbu_debug_bit::delay_slot : 0u);
    in_debug_ = true;
    pc_ = dbu_debug_vector;
    cpu_.reset_debug_flow();
}

void dbu_core::debug_interrupt() {
    if (in_debug_ || !running_) {
        return;
    }
    // Between a branch and its delay slot the branch is where the program goes on.
    const bool slot = cpu_.in_delay_slot();
    enter_debug_mode(slot ? cpu_.pc() - 4 : cpu_.pc(), slot, dbu_debug_bit::interrupt);
}

void dbu_core::start(bool halt) {
    if (running_) {
        return;
    }
    running_ = true;
    if (halt) {
        debug_interrupt();
    }
}

void dbu_core::stop() {
    running_ = false;
    held_ = false;
    released_ = false;
    if (in_debug_) {
        debug_ &= ~dbu_debug_bit::debug_mode;
        in_debug_ = false;
        cpu_.reset_debug_flow();
    }
}

std::uint32_t dbu_core::held_offset() const noexcept {
    return static_cast<std::uint32_t>(pc_ - dmxseg_base);
}

void dbu_core::reset() {
    in_debug_ = false;
    held_ = false;
    released_ = false;
    parked_.reset();
    pc_ = 0;
    depc_ = 0;
    desave_ = 0;
    debug_ = dbu_debug_bit::count_dm;
    vc_control1_ = 1;
    cpu_.reset();
    cpu_.reset_debug_flow();
}

bool dbu_core::step() {
    if (!running_) {
        return false;
    }
    return in_debug_ ? step_debug() : run_normal(1) == 1;
}

bool dbu_core::step_debug() {
    last_step_registers_only_ = false;
    if (held_) {
        if (cluster_.global_throttle() && !released_) {
            return false;
        }
        held_ = false;
        released_ = false;
    } else {
        if (vc_control1_ == 0) {
            return false;
        }
        if (cluster_.global_throttle() && pc_ % 4 == 0 && in_window(pc_, 4)) {
            held_ = true;
            return false;
        }
    }
    if (pc_ % 4 != 0 || !in_window(pc_, 4)) {
        exception_in_debug_mode(instruction_bus_error);
        return true;
    }
    const std::uint32_t word = cluster_.dmxseg_word(static_cast<std::uint32_t>(pc_ - dmxseg_base));
    ++steps_;
    executing_ = true;
    const mips64::debug_step_result r = cpu_.step_debug(pc_, word, *this);
    executing_ = false;
    last_step_registers_only_ = r.only_registers && deferred_.empty();
    switch (r.status) {
    case mips64::debug_status::done:
        pc_ = r.next_pc;
        break;
    case mips64::debug_status::stalled:
        break;
    case mips64::debug_status::deret:
        debug_ &= ~dbu_debug_bit::debug_mode;
        in_debug_ = false;
        parked_.reset();
        cpu_.reset_debug_flow();
        cpu_.set_pc(depc_);
        break;
    case mips64::debug_status::sdbbp:
        exception_in_debug_mode(breakpoint);
        break;
    case mips64::debug_status::exception:
        exception_in_debug_mode(r.exception_code);
        break;
    }
    finish_instruction();
    if (r.status == mips64::debug_status::deret && (debug_ & dbu_debug_bit::single_step) != 0) {
        single_step();
    }
    return true;
}

void dbu_core::single_step() {
    run_normal(1);
    // A branch and its delay slot are one step.
    if (!in_debug_ && !parked_ && cpu_.in_delay_slot()) {
        run_normal(1);
    }
    if (!in_debug_ && !parked_) {
        enter_debug_mode(cpu_.pc(), false, dbu_debug_bit::single_stepped);
    }
}

void dbu_core::defer_effect(std::function<void()> effect) {
    if (!executing_) {
        effect();
        return;
    }
    // Debug steps are single instructions already; a run goes on only after the effect.
    if (deferred_.empty() && !in_debug_) {
        cpu_.request_stop();
    }
    deferred_.push_back(std::move(effect));
}

void dbu_core::finish_instruction() {
    if (deferred_.empty()) {
        return;
    }
    std::vector<std::function<void()>> effects;
    effects.swap(deferred_);
    for (const std::function<void()>& effect : effects) {
        effect();
    }
}

std::size_t dbu_core::run_normal(std::size_t budget) {
    if (!runs_program_ || parked_ || budget == 0) {
        return 0;
    }
    // A run ends where a PC sample is due, so the sample lands on its period.
    const std::uint64_t to_sample = pc_sampler_.instructions_to_sample();
    if (to_sample != 0 && to_sample < budget) {
        budget = static_cast<std::size_t>(to_sample);
    }
    executing_ = true;
    trace_control_block* funnel =
        global_number_ == 0 ? cluster_.ring_bus().trace_funnel() : nullptr;
    const mips64::run_result r =
        funnel != nullptr && funnel->recording() ? run_recorded(*funnel, budget) : cpu_.run(budget);
    executing_ = false;
    pc_sampler_.advance(r.instructions, cpu_.pc(),
                        cpu_.cp0().read(mips64::cp0_reg::entry_hi, 0).value_or(0));
    // A run with deferred effects ended right after the instruction that deferred them.
    finish_instruction();
    switch (r.reason) {
    case mips64::stop::sdbbp:
        // The interpreter leaves the PC at the SDBBP, or at its branch in a delay slot.
        enter_debug_mode(cpu_.pc(), r.in_delay_slot, dbu_debug_bit::breakpoint);
        return static_cast<std::size_t>(r.instructions) + 1;
    case mips64::stop::exception:
    case mips64::stop::syscall:
        parked_ = r.exception_code;
        return static_cast<std::size_t>(r.instructions);
    case mips64::stop::requested:
    case mips64::stop::budget:
        break;
    }
    return static_cast<std::size_t>(r.instructions);
}

mips64::run_result dbu_core::run_recorded(trace_control_block& funnel, std::size_t budget) {
    mips64::run_result total;
    total.reason = mips64::stop::budget;
    for (std::size_t i = 0; i < budget; ++i) {
        const std::uint64_t pc = cpu_.pc();
        mips64::run_result one = cpu_.step();
        if (one.instructions != 0) {
            funnel.executed(pc);
        }
        one.instructions += total.instructions;
        total = one;
        if (one.reason != mips64::stop::budget && one.reason != mips64::stop::requested) {
            break;
        }
    }
    return total;
}

void dbu_core::run(std::size_t budget) {
    // A monitor waiting for the probe spins on the window, which nothing but the probe changes
    // between two captures: once a stretch of debug steps that wrote nothing brings the VP back
    // to the same PC and registers, the rest of the budget would only go round again. Whole
    // rounds are counted instead of run; the steps left over run as usual, so the VP ends where
    // running them all would leave it.
    constexpr std::size_t anchor_span = 64;
    bool anchored = false;
    std::uint64_t anchor_pc = 0;
    std::size_t anchor_taken = 0;
    mips64::debug_state anchor_state;
    std::size_t taken = 0;
    while (taken < budget && running_) {
        if (in_debug_) {
            if (anchored && pc_ == anchor_pc && taken > anchor_taken) {
                const mips64::debug_state now = cpu_.current_debug_state();
                if (now == anchor_state) {
                    const std::size_t period = taken - anchor_taken;
                    const std::size_t rounds = (budget - taken) / period * period;
                    steps_ += rounds;
                    taken += rounds;
                    anchored = false;
                    if (taken >= budget) {
                        return;
                    }
                } else {
                    anchor_state = now;
                    anchor_taken = taken;
                }
            } else if (!anchored || taken - anchor_taken >= anchor_span) {
                anchored = true;
                anchor_pc = pc_;
                anchor_taken = taken;
                anchor_state = cpu_.current_debug_state();
            }
            if (!step_debug()) {
                return;
            }
            ++taken;
            if (!last_step_registers_only_) {
                anchored = false;
            }
            continue;
        }
        anchored = false;
        const std::size_t ran = run_normal(budget - taken);
        if (ran == 0 || (!in_debug_ && parked_)) {
            return;
        }
        taken += ran;
    }
}

void dbu_core::stand_in_cp0(unsigned reg, unsigned sel, std::uint64_t value, bool writable) {
    stand_ins_[{reg, sel}] = stand_in{value, writable, {}};
}

std::uint64_t dbu_core::stand_in_value(unsigned reg, unsigned sel) const {
    return stand_ins_.at({reg, sel}).value;
}

const std::vector<std::uint64_t>& dbu_core::stand_in_writes(unsigned reg, unsigned sel) const {
    return stand_ins_.at({reg, sel}).writes;
}

bool dbu_core::in_window(std::uint64_t address, unsigned size) const {
    return address >= dmxseg_base && address - dmxseg_base + size <= cluster_.dmxseg_bytes();
}

bool dbu_core::claims(std::uint64_t address) {
    return (address >= dmxseg_base && address < dmxseg_base + (1u << 20)) ||
           (address >= dbu_drseg_base && address < dbu_drseg_base + dbu_drseg_size);
}

std::optional<std::uint64_t> dbu_core::load(std::uint64_t address, unsigned size) {
    if (address >= dbu_drseg_base) {
        return address == dbu_drseg_base ? vc_control1_ : 0;
    }
    if (!in_window(address, size)) {
        // Beyond the window the bus answers zeros, as the probe's exchange would refuse it.
        return 0;
    }
    const auto offset = static_cast<std::uint32_t>(address - dmxseg_base);
    // The window holds words as the probe moves them: a word at its offset reads the same for
    // the core in either byte order, and narrower lanes sit where the byte order puts them.
    if (size == 8) {
        const std::uint64_t first = cluster_.dmxseg_word(offset);
        const std::uint64_t second = cluster_.dmxseg_word(offset + 4);
        return big_ ? (first << 32) | second : (second << 32) | first;
    }
    const std::uint32_t word = cluster_.dmxseg_word(offset & ~3u);
    const unsigned lane = offset & 3u;
    const unsigned shift = big_ ? 8 * (4 - size - lane) : 8 * lane;
    const std::uint64_t mask = size == 4 ? 0xFFFFFFFFull : (1ull << (8 * size)) - 1;
    return (word >> shift) & mask;
}

bool dbu_core::store(std::uint64_t address, unsigned size, std::uint64_t value) {
    if (address >= dbu_drseg_base) {
        if (address == dbu_drseg_base) {
            vc_control1_ = static_cast<std::uint32_t>(value);
        }
        return true;
    }
    if (!in_window(address, size)) {
        return true;
    }
    const auto offset = static_cast<std::uint32_t>(address - dmxseg_base);
    if (size == 8) {
        const auto high = static_cast<std::uint32_t>(value >> 32);
        const auto low = static_cast<std::uint32_t>(value);
        cluster_.set_dmxseg_word(offset, big_ ? high : low);
        cluster_.set_dmxseg_word(offset + 4, big_ ? low : high);
        return true;
    }
    const std::uint32_t at = offset & ~3u;
    const unsigned lane = offset & 3u;
    const unsigned shift = big_ ? 8 * (4 - size - lane) : 8 * lane;
    const std::uint64_t mask = (size == 4 ? 0xFFFFFFFFull : (1ull << (8 * size)) - 1) << shift;
    const std::uint64_t word = cluster_.dmxseg_word(at);
    cluster_.set_dmxseg_word(
        at, static_cast<std::uint32_t>((word & ~mask) | ((value << shift) & mask)));
    return true;
}

std::optional<std::uint64_t> dbu_core::read_cp0(unsigned reg, unsigned sel) {
    if (const auto found = stand_ins_.find({reg, sel}); found != stand_ins_.end()) {
        return found->second.value;
    }
    if (reg == global_number_reg && sel == global_number_sel) {
        return global_number_;
    }
    if (sel != 0) {
        return std::nullopt;
    }
    if (reg == debug_reg) {
        return debug_;
    }
    if (reg == depc_reg) {
        return depc_;
    }
    if (reg == desave_reg) {
        return desave_;
    }
    return std::nullopt;
}

bool dbu_core::refuses_cp0_write(unsigned reg, unsigned sel) {
    const auto found = stand_ins_.find({reg, sel});
    return found != stand_ins_.end() && !found->second.writable;
}

bool dbu_core::write_cp0(unsigned reg, unsigned sel, std::uint64_t value) {
    if (const auto found = stand_ins_.find({reg, sel}); found != stand_ins_.end()) {
        if (!found->second.writable) {
            return false;
        }
        found->second.value = value;
        found->second.writes.push_back(value);
        return true;
    }
    if (reg == global_number_reg && sel == global_number_sel) {
        // Read only: the write is ignored.
        return true;
    }
    if (sel != 0) {
        return false;
    }
    if (reg == debug_reg) {
        constexpr std::uint64_t writable = dbu_debug_bit::count_dm | dbu_debug_bit::single_step;
        debug_ = (debug_ & ~writable) | (value & writable);
        return true;
    }
    if (reg == depc_reg) {
        depc_ = value;
        return true;
    }
    if (reg == desave_reg) {
        desave_ = value;
        return true;
    }
    return false;
}

void dbu_core::exception_in_debug_mode(int code) {
    debug_ = (debug_ & ~dexccode_mask) |
             ((static_cast<std::uint64_t>(code) << dexccode_shift) & dexccode_mask);
    pc_ = dbu_debug_vector;
    cpu_.reset_debug_flow();
}

} // namespace xq_testing
