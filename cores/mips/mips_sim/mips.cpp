#include "cores/mips/mips_sim/mips.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/simulator_target_view.h"
#include "cores/mips/mips_sim/mips_sim_commands.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "targets/abi.h"
#include "targets/mips_register_naming.h"
#include "targets/register_context.h"
#include "targets/register_descriptor_tables.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t family_mips64 = 9;

constexpr char run_state_failed_text[] = "Failed in call to RunState";
constexpr char exited_format[] =
    "RunState has returned MDIStatusExited, exit code = %d. Debug support may be limited and the "
    "target may not allow execution to continue.";
constexpr char third_party_text[] =
    "RunState has returned MDIStatusNotRunning, but our last state is Running, so some third "
    "party has called RunState and lost that state information.";
constexpr char already_in_reset_text[] =
    "Did not reset MIPS because it is already in reset (probably this is a slave).";
constexpr char connected_text[] = "Connected To MIPS";
constexpr char cache_operation_failed_format[] =
    "cache_operation(thread=%d, address=%08x, line_size=%08x, operation=%08x, count=%08x, "
    "flags=%08x) failed err code %d";
constexpr char cache_operation64_failed_format[] =
    "cache_operation(thread=%d, address=%016llx, line_size=%08x, operation=%08x, count=%08x, "
    "flags=%08x) failed err code %d";

// Register indices.
constexpr std::uint32_t reg_hi = 64;
constexpr std::uint32_t reg_pc = 66;
constexpr std::uint32_t reg_prid = 87;
constexpr std::uint32_t reg_config[] = {88, 120, 152, 184, 216, 248};
constexpr std::uint32_t reg_config6 = 280;
constexpr std::uint32_t reg_config7 = 312;
constexpr std::uint32_t reg_mvpconf0 = 136;
constexpr std::uint32_t reg_cmgcrbase = 183;

constexpr std::uint32_t cp0_first_index = 72;
constexpr std::uint32_t cp0_memory_type = 3;
constexpr std::uint32_t fpu_control_memory_type = 2;
constexpr std::uint32_t tlb_memory_type = 22;

constexpr std::uint64_t debug_exception_vector = 0xBFC00480u;
constexpr std::uint64_t sign_extension = 0xFFFFFFFF00000000u;

constexpr std::uint32_t config_more = 0x80000000u;
constexpr std::uint32_t config3_cmgcr = 1u << 29;
constexpr std::uint32_t mvpconf0_pvpe_shift = 10;
constexpr std::uint32_t mvpconf0_pvpe_mask = 0xFu << mvpconf0_pvpe_shift;

constexpr std::uint32_t core_description_words = 28;

// How far a registered memory reaches.
enum class extent { whole_space, fixed, gprs, accumulators, pc, cp0, tlb };

struct memory_entry {
    const char* name;
    std::uint8_t host_type;
    std::uint8_t resource;
    extent reach;
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t base;
    std::uint32_t unit;
};

// The memories the processor registers, in order.
constexpr memory_entry memory_entries[] = {
    {"physical ram", 0, 25, extent::whole_space, 0, 0, 0, 1},
    {"MDIMIPEJTAG(drseg)", 1, 26, extent::whole_space, 0, 0, 0, 4},
    {"MDIMIPCPU", 16, 1, extent::gprs, 0, 0, 0, 4},
    {"MDIMIPHILO", 17, 3, extent::accumulators, 0, 0, 0, 4},
    {"MDIMIPPC", 18, 2, extent::pc, 0, 0, 0, 4},
    {"MDIMIPFP", 19, 18, extent::fixed, 0, 0x80, 0, 4},
    {"MDIMIPFPR", 20, 28, extent::fixed, 0, 0x100, 0, 4},
    {"MDIMIPDSP", 21, 29, extent::fixed, 0, 4, 0, 4},
    {"MDIMIPCP0", 3, 10, extent::cp0, 0, 0, 0, 4},
    {"MDIMIPCP1", 3, 12, extent::fixed, 0x40000, 0x40100, 0x40000, 4},
    {"MDIMIPCP2", 3, 14, extent::fixed, 0x80000, 0x80400, 0x80000, 4},
    {"MDIMIPCP3", 3, 16, extent::fixed, 0xC0000, 0xC0400, 0xC0000, 4},
    {"MDIMIPCP0C", 2, 11, extent::fixed, 0, 0x400, 0, 4},
    {"MDIMIPCP1C", 2, 13, extent::fixed, 0x40000, 0x40400, 0x40000, 4},
    {"MDIMIPCP2C", 2, 15, extent::fixed, 0x80000, 0x80400, 0x80000, 4},
    {"MDIMIPCP3C", 2, 17, extent::fixed, 0xC0000, 0xC0400, 0xC0000, 4},
    {"Code breakpoints", 6, 255, extent::fixed, 0, 0x100000, 0, 4},
    {"Data breakpoints", 7, 254, extent::fixed, 0, 0x100000, 0, 4},
    {"Translate Lookaside Buffers", 22, 4, extent::tlb, 0, 0, 0, 4},
    {"ICache Tags", 23, 7, extent::whole_space, 0, 0, 0, 4},
    {"ICache Data", 24, 20, extent::whole_space, 0, 0, 0, 4},
    {"DCache Tags", 25, 8, extent::whole_space, 0, 0, 0, 4},
    {"DCache Data", 26, 21, extent::whole_space, 0, 0, 0, 4},
    {"MSA w registers", 27, 39, extent::fixed, 0, 0x200, 0, 4},
    {"MSA Conf", 28, 40, extent::fixed, 0, 0x20, 0, 4},
};

// Resources that are registered whatever the simulator says it has.
bool always_registered(std::uint8_t resource) {
    return resource == 26 || resource == 254 || resource == 255;
}

// The floating-point control registers: index and control register number.
constexpr std::pair<std::uint32_t, std::uint32_t> fpu_controls[] = {
    {67, 0}, {68, 25}, {70, 28}, {69, 26}, {71, 31}};

std::uint64_t swapped(std::uint64_t value, std::uint32_t size) {
    return size == 8 ? __builtin_bswap64(value)
                     : __builtin_bswap32(static_cast<std::uint32_t>(value));
}

std::vector<std::uint32_t> index_run(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> indexes;
    for (std::uint32_t i = first; i <= last; ++i) {
        indexes.push_back(i);
    }
    return indexes;
}

} // namespace

mips::mips(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view)
    : processor_base(utilities), view_(view), wide_(view.description().family == family_mips64),
      table_(wide_ ? targets::abi::n64 : targets::abi::o32), cache_policy_(view) {
    build_register_table();
    const std::uint32_t units[] = {1, 2, 4, 8};
    for (std::size_t i = 0; i < accessors_.size(); ++i) {
        const std::uint32_t unit = units[i];
        accessors_[i] = memory::make_mapping_accessor(
            &view_,
            [this, unit](memory::request& r) {
                const auto found = resources_.find(static_cast<std::uint8_t>(r.type));
                if (found != resources_.end()) {
                    r.type = found->second;
                }
                r.width = unit;
            },
            &cache_policy_);
    }
    thread_count_ = static_cast<std::uint32_t>(view_.thread_count());
}

mips::~mips() = default;

void mips::build_register_table() {
    const targets::abi::type kind = table_.abi();
    const std::uint32_t address_kind = address_size_kind();
    for (registers::descriptor d : mips_processor_registers) {
        d.sz = targets::register_size_by_number(kind, d.idx);
        d.address.kind = address_kind;
        if (wide_) {
            if (d.idx < 32) {
                d.address.value *= 2;
            }
        } else {
            d.address.value &= 0xFFFFFFFFu;
        }
        table_.set(d);
    }
    const std::uint32_t size = wide_ ? 8 : 4;
    // The class word the static descriptors carry: all four attributes for 32-bit targets.
    const std::uint32_t cp0_attributes =
        wide_ ? registers::attribute::readable | registers::attribute::writable |
                    registers::attribute::m
              : registers::attribute::memory_mapped | registers::attribute::readable |
                    registers::attribute::writable;
    for (std::uint32_t select = 0; select < 8; ++select) {
        for (std::uint32_t reg = 0; reg < 32; ++reg) {
            const std::uint32_t n = 32 * select + reg;
            table_.set(
                registers::descriptor{cp0_first_index + n, size, cp0_attributes, cp0_memory_type,
                                      TargetAddress(std::uint64_t{n} * size, address_kind), 0});
        }
    }
    for (const auto& [index, number] : fpu_controls) {
        registers::descriptor d = table_.lookup(index);
        d.sz = targets::register_size_by_number(kind, index);
        d.unit = fpu_control_memory_type;
        d.address = TargetAddress((0x10000u + std::uint64_t{number}) * d.sz, address_kind);
        table_.set(d);
    }
}

void mips::ioctl(std::uint32_t thread, std::uint32_t code, std::uint32_t count,
                 std::uint32_t* words) {
    view_.ioctl(thread, code, count, words);
}

void mips::transfer_register(std::uint32_t thread, std::uint32_t index, std::uint8_t* bytes,
                             std::uint32_t& size, bool write) {
    const registers::descriptor& d = table_.lookup(index);
    size = d.sz == 8 ? 8 : 4;
    memory::request r(thread,
                      zel::address_range(TargetAddress(d.address.value, address_size_kind()), size),
                      bytes, static_cast<std::uint8_t>(d.unit));
    if (write) {
        utilities().memory().write(r);
    } else {
        utilities().memory().read(r);
    }
}

integer_variant mips::read_register(std::uint32_t thread, std::uint32_t index) {
    std::uint8_t bytes[8] = {};
    std::uint32_t size = 0;
    transfer_register(thread, index, bytes, size, false);
    if (size == 8) {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes, 8);
        return integer_variant(value);
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return integer_variant(value);
}

void mips::write_register(std::uint32_t thread, std::uint32_t index, const integer_variant& value) {
    std::uint8_t bytes[8] = {};
    const std::uint64_t wide_value = value.to_uint64();
    const auto narrow_value = static_cast<std::uint32_t>(wide_value);
    const std::uint32_t size = table_.lookup(index).sz == 8 ? 8 : 4;
    if (size == 8) {
        std::memcpy(bytes, &wide_value, 8);
    } else {
        std::memcpy(bytes, &narrow_value, 4);
    }
    std::uint32_t written = 0;
    transfer_register(thread, index, bytes, written, true);
}

std::uint64_t mips::read_plain(std::uint32_t thread, std::uint32_t index) {
    const integer_variant value = read_register(thread, index);
    return is_big_endian() ? swapped(value.to_uint64(), value.width()) : value.to_uint64();
}

const registers::simple_table& mips::register_table(std::uint32_t) {
    return table_;
}

memory::accessor& mips::memory() {
    return utilities().memory();
}

bool mips::is_big_endian() {
    return view_.description().big_endian != 0;
}

std::uint32_t mips::address_size_kind() {
    return wide_ ? TargetAddress::kind_64 : TargetAddress::kind_32;
}

std::uint32_t mips::pc_register_index() {
    return reg_pc;
}

void mips::acknowledge_event(std::uint32_t, thread_status_record&) {}

mips::run_state_value mips::run_state(std::uint32_t thread) {
    std::uint32_t words[3] = {0, 0, 0};
    ioctl(thread, mips_sim_command::run_state, 3, words);
    if (words[0] != 0) {
        throw exceptions::connection_lost(run_state_failed_text);
    }
    const run_state_value reported{words[1], words[2]};
    const auto last = last_state_of(thread);
    if (reported.first == mips_run_state::exited) {
        if (!last || last->first != mips_run_state::exited) {
            utilities().log(zel::log_level::error, std::string(),
                            zel::format_text(exited_format, static_cast<int>(reported.second)));
        }
        set_last_state(thread, reported);
        return reported;
    }
    if (reported.first == mips_run_state::not_running) {
        // The simulator reports a stop once; afterwards it says "not running", and what the
        // thread stopped for is what this processor kept. A thread never seen before keeps
        // this answer.
        if (!last) {
            set_last_state(thread, reported);
            return reported;
        }
        if (last->first == mips_run_state::running) {
            utilities().log(zel::log_level::warning, std::string(), third_party_text);
            set_last_state(thread, {mips_run_state::halted, last->second});
        }
        return *last_state_of(thread);
    }
    if (!utilities().target_settings().use_mdi_to_simulate_sdbbp() &&
        reported.first == mips_run_state::breakpoint) {
        std::uint64_t pc = read_plain(thread, reg_pc);
        std::uint64_t vector = debug_exception_vector;
        if (wide_) {
            vector |= sign_extension;
        } else {
            pc &= 0xFFFFFFFFu;
        }
        if (pc == vector) {
            std::uint32_t words19[3] = {0, 0, 0};
            ioctl(thread, mips_sim_command::debug_exception_break, 3, words19);
        }
    }
    set_last_state(thread, reported);
    return reported;
}

bool mips::is_stopped(std::uint32_t thread) {
    const std::uint32_t state = run_state(thread).first;
    return state != mips_run_state::resumed && state != mips_run_state::running;
}

std::uint32_t mips::stop_reason(std::uint32_t thread, const integer_variant&, std::uint32_t) {
    const auto [state, detail] = run_state(thread);
    if ((state & (mips_run_state::flag_a | mips_run_state::flag_b)) != 0) {
        return 7;
    }
    switch (state) {
    case mips_run_state::not_running:
    case mips_run_state::halted:
        return 0;
    case mips_run_state::steps_done:
        return 6;
    case mips_run_state::exited:
    case mips_run_state::exception:
        return 4;
    case mips_run_state::breakpoint:
        return detail == 1 ? 2 : detail == 2 ? 3 : 1;
    case mips_run_state::user_breakpoint:
        return 1;
    case mips_run_state::in_reset:
        return 7;
    default:
        return 8;
    }
}

std::uint32_t mips::handle_break(std::uint32_t, std::uint32_t, const integer_variant&) {
    return 3;
}

std::uint16_t mips::halt_code(std::uint32_t thread, std::uint32_t kind, const integer_variant& pc) {
    std::uint16_t status = 0;
    if (kind == 1 || kind == 2) {
        status = 0x4000;
    } else if (kind == 3) {
        status = 0x8000;
    }
    if ((pc.to_uint64() & 1u) != 0) {
        status |= 0x1;
    }
    std::uint32_t flag = 0;
    ioctl(thread, mips_sim_command::thread_status_flag, 1, &flag);
    if (flag != 0) {
        status |= 0x8;
    }
    return status;
}

boost::shared_ptr<registers::context> mips::context_registers(std::uint32_t type,
                                                              std::uint32_t variant) {
    static const std::uint32_t fpu_control_order[] = {67, 68, 70, 69, 71};
    std::vector<std::uint32_t> indexes;
    std::string name;
    switch (type) {
    case 0:
        name = "GP";
        indexes = index_run(0, 31);
        indexes.insert(indexes.end(), {64, 65, 66, 84, 85, 86, 80});
        break;
    case 1:
        name = "FPU";
        indexes = variant == 276 ? index_run(335, 366) : index_run(32, 63);
        indexes.insert(indexes.end(), std::begin(fpu_control_order), std::end(fpu_control_order));
        break;
    case 5:
        name = "DSP";
        indexes = index_run(328, 334);
        break;
    case 9:
        name = "MSA";
        indexes = index_run(367, 406);
        break;
    default:
        return {};
    }
    return boost::make_shared<registers::context>(indexes.begin(), indexes.end(), name);
}

void mips::resume(std::uint32_t thread, bool single_step) {
    for (std::uint32_t t = 0; t < thread_count_; ++t) {
        cache_policy_.apply_pending(t);
    }
    ioctl(thread, single_step ? mips_sim_command::single_step : mips_sim_command::run, 0, nullptr);
    set_last_state(thread, {mips_run_state::resumed, 0});
}

void mips::halt(std::uint32_t thread) {
    ioctl(thread, mips_sim_command::halt, 0, nullptr);
    const auto last = last_state_of(thread);
    if (last && last->first == mips_run_state::resumed) {
        forget_last_state(thread);
    }
}

void mips::reset(bool soft) {
    const std::uint32_t reason = is_stopped(0) ? stop_reason(0, integer_variant(), 0) : 8;
    view_.reset_target();
    if (!soft) {
        if (reason == 7) {
            utilities().info(already_in_reset_text);
        } else {
            view_.hard_reset();
        }
    }
    forget_last_states();
}

std::uint32_t mips::core_config() {
    // As cpu_info reads it: the identity word, not its bytes in the target's order.
    return static_cast<std::uint32_t>(read_plain(0, reg_prid));
}

void mips::connect() {
    utilities().info(connected_text);
}

void mips::prepare_run(std::uint32_t thread) {
    cache_policy_.flush_thread(thread);
}

std::shared_ptr<memory::basic_accessor> mips::accessor_of_unit(std::uint32_t unit) const {
    switch (unit) {
    case 0:
    case 1:
        return accessors_[0];
    case 2:
        return accessors_[1];
    case 4:
        return accessors_[2];
    case 8:
        return accessors_[3];
    default:
        return {};
    }
}

void mips::register_memory(memory::registrar& registrar) {
    const std::uint32_t kind = address_size_kind();
    for (const memory_entry& entry : memory_entries) {
        if (!view_.has_memory_type(entry.resource) && !always_registered(entry.resource)) {
            continue;
        }
        zel::address_range range;
        range.kind = kind;
        range.start = entry.start;
        switch (entry.reach) {
        case extent::whole_space:
            range.start = 0;
            range.end = 0;
            range.flag = 1;
            break;
        case extent::fixed:
            range.end = entry.end;
            break;
        case extent::gprs:
            range.end = 32u * std::uint64_t{table_.lookup(0).sz};
            break;
        case extent::accumulators:
            range.end = 12u * std::uint64_t{table_.lookup(reg_hi).sz};
            break;
        case extent::pc:
            range.end = table_.lookup(reg_pc).sz;
            break;
        case extent::cp0:
            range.end = wide_ ? 0x800 : 0x400;
            break;
        case extent::tlb:
            range.end = wide_ ? 0x20000 : 0x10000;
            break;
        }
        std::shared_ptr<memory::basic_accessor> accessor;
        if (entry.base != 0) {
            accessor = memory::make_cache_policy_accessor(&view_, 0 - entry.base, entry.resource,
                                                          &cache_policy_);
        } else {
            accessor = accessor_of_unit(entry.unit);
            if (!accessor) {
                continue;
            }
            resources_[entry.host_type] = entry.resource;
            // A memory the simulator moves in bytes takes requests of any length and start.
            if (entry.unit <= 1) {
                registrar.set_alignment(entry.host_type, 1);
            }
        }
        registrar.add_descriptor(entry.host_type,
                                 memory::descriptor(range, accessor, entry.name, true));
    }
}

std::uint32_t mips::dcl_event_support() {
    return view_.dcl_events_supported() ? 15 : 0;
}

void mips::cache_operation(std::uint32_t thread, std::uint32_t address, std::uint32_t line_size,
                           std::uint32_t operation, std::uint32_t count, std::uint32_t flags) {
    std::uint32_t words[5] = {address, line_size, operation, count, flags};
    ioctl(thread, mips_sim_command::cache_operation, 5, words);
    if (words[0] != 0) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text(cache_operation_failed_format, static_cast<int>(thread), address,
                             line_size, operation, count, flags, static_cast<int>(words[0])));
    }
}

void mips::cache_operation64(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                             std::uint32_t operation, std::uint32_t count, std::uint32_t flags) {
    std::uint32_t words[6] = {
        static_cast<std::uint32_t>(address),      line_size, operation, count, flags,
        static_cast<std::uint32_t>(address >> 32)};
    ioctl(thread, mips_sim_command::cache_operation, 6, words);
    if (words[0] != 0) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text(cache_operation64_failed_format, static_cast<int>(thread),
                             static_cast<unsigned long long>(address), line_size, operation, count,
                             flags, static_cast<int>(words[0])));
    }
}

std::vector<std::uint8_t> mips::get_tcs(std::uint32_t thread) {
    std::vector<std::uint32_t> words(256, 0);
    ioctl(thread, mips_sim_command::thread_contexts, 256, words.data());
    std::vector<std::uint8_t> contexts;
    for (std::uint32_t word : words) {
        if (word == 0xFFFFFFFFu) {
            break;
        }
        contexts.push_back(static_cast<std::uint8_t>(word));
    }
    return contexts;
}

void mips::set_active_tc(std::uint32_t thread, std::uint32_t tc) {
    ioctl(thread, mips_sim_command::active_thread_context, 1, &tc);
}

void mips::tlb_transfer(std::uint32_t thread, std::uint32_t index, std::uint32_t* words,
                        std::uint32_t count, bool write) {
    const std::uint64_t size = 4u * std::uint64_t{count};
    memory::request r(thread,
                      zel::address_range(TargetAddress(index * size, address_size_kind()), size),
                      reinterpret_cast<std::uint8_t*>(words), tlb_memory_type);
    if (write) {
        utilities().memory().write(r);
    } else {
        utilities().memory().read(r);
    }
}

simulator::tlb_entry mips::read_tlb(std::uint32_t thread, std::uint32_t index) {
    simulator::tlb_entry entry;
    if (wide_) {
        std::uint32_t w[8] = {};
        tlb_transfer(thread, index, w, 8, false);
        entry.entry_lo0 = w[0] | std::uint64_t{w[1]} << 32;
        entry.entry_lo1 = w[2] | std::uint64_t{w[3]} << 32;
        entry.entry_hi = w[4] | std::uint64_t{w[5]} << 32;
        entry.page_mask_32 = w[6];
        // The host writes an entry back from its 64-bit page mask: fill it too, so that a read
        // entry written back is the same entry.
        entry.page_mask = w[6] | std::uint64_t{w[7]} << 32;
    } else {
        std::uint32_t w[4] = {};
        tlb_transfer(thread, index, w, 4, false);
        entry.entry_lo0 = w[0];
        entry.entry_lo1 = w[1];
        entry.entry_hi = w[2];
        entry.page_mask_32 = w[3];
        entry.page_mask = w[3];
    }
    return entry;
}

void mips::write_tlb(std::uint32_t thread, std::uint32_t index, const simulator::tlb_entry& entry) {
    if (wide_) {
        std::uint32_t w[8] = {static_cast<std::uint32_t>(entry.entry_lo0),
                              static_cast<std::uint32_t>(entry.entry_lo0 >> 32),
                              static_cast<std::uint32_t>(entry.entry_lo1),
                              static_cast<std::uint32_t>(entry.entry_lo1 >> 32),
                              static_cast<std::uint32_t>(entry.entry_hi),
                              static_cast<std::uint32_t>(entry.entry_hi >> 32),
                              static_cast<std::uint32_t>(entry.page_mask),
                              static_cast<std::uint32_t>(entry.page_mask >> 32)};
        tlb_transfer(thread, index, w, 8, true);
    } else {
        std::uint32_t w[4] = {static_cast<std::uint32_t>(entry.entry_lo0),
                              static_cast<std::uint32_t>(entry.entry_lo1),
                              static_cast<std::uint32_t>(entry.entry_hi),
                              static_cast<std::uint32_t>(entry.page_mask)};
        tlb_transfer(thread, index, w, 4, true);
    }
}

std::vector<std::uint8_t> mips::read_cache(std::uint32_t, std::uint32_t, std::uint32_t,
                                           std::uint32_t, std::uint32_t, std::uint32_t) {
    return {};
}

void mips::write_cache(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

void mips::remote_breakpoint(std::uint32_t thread, bool insert, std::uint32_t type,
                             std::uint64_t address) {
    std::uint32_t words[4] = {insert ? 1u : 0u, type, static_cast<std::uint32_t>(address),
                              static_cast<std::uint32_t>(address >> 32)};
    ioctl(thread, mips_sim_command::remote_breakpoint, wide_ ? 4 : 3, words);
}

std::shared_ptr<const simulator::core_description> mips::cpu_info() {
    auto description = std::make_shared<simulator::core_description>();
    std::vector<std::uint32_t>& w = description->words;
    w.assign(core_description_words, 0xFFFFFFFFu);
    w[0] = core_description_words * 4;
    w[1] = wide_ ? 37 : 32;
    const auto low = [this](std::uint32_t index) {
        return static_cast<std::uint32_t>(read_plain(0, index));
    };
    bool config3_read = false;
    for (std::size_t i = 0; i < std::size(reg_config); ++i) {
        w[4 + i] = low(reg_config[i]);
        config3_read = config3_read || i == 3;
        if ((w[4 + i] & config_more) == 0) {
            break;
        }
    }
    w[10] = low(reg_config6);
    w[11] = low(reg_config7);
    w[2] = 0xFFFFFFFFu;
    std::uint32_t mvpconf0 = low(reg_mvpconf0);
    const std::uint32_t contexts =
        std::min((mvpconf0 & mvpconf0_pvpe_mask) >> mvpconf0_pvpe_shift, 0xFFFFFFFEu) + 1;
    const std::uint32_t n = std::min(contexts, thread_count_);
    mvpconf0 =
        (mvpconf0 & ~mvpconf0_pvpe_mask) | (((n - 1) << mvpconf0_pvpe_shift) & mvpconf0_pvpe_mask);
    w[12] = mvpconf0;
    w[3] = low(reg_prid);
    w[13] = thread_count_;
    w[16] = 0;
    // Word 7 holds Config3 only when the chain of Config registers reached it; otherwise it
    // keeps its all-ones filler, whose bit 29 says nothing about a coherence manager.
    if (config3_read && (w[7] & config3_cmgcr) != 0) {
        const std::uint64_t address = read_plain(0, reg_cmgcrbase) * 16;
        const std::uint32_t size = wide_ ? 8 : 4;
        std::uint8_t bytes[8] = {};
        memory::request r(
            0,
            zel::address_range(
                TargetAddress(wide_ ? address : address & 0xFFFFFFFFu, address_size_kind()), size),
            bytes, 0);
        utilities().memory().read(r);
        std::uint64_t value = 0;
        if (size == 8) {
            std::memcpy(&value, bytes, 8);
        } else {
            std::uint32_t word = 0;
            std::memcpy(&word, bytes, 4);
            value = word;
        }
        w[16] = static_cast<std::uint32_t>(is_big_endian() ? swapped(value, size) : value);
    }
    return description;
}
