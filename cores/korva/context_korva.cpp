#include "cores/korva/context_korva.h"

#include "cores/korva/execution_korva.h"
#include "cores/korva/korva_debug_port.h"
#include "cores/korva/korva_description.h"
#include "cores/korva/register_memory.h"
#include "foundation/log/server_log.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace korva {

namespace {

constexpr std::uint32_t cpu_mode = 5;
constexpr std::uint32_t read_bit = 0x10000u;
constexpr std::uint32_t unit_bits = 0x0F000000u;
constexpr std::uint32_t trace_bit = 0x200000u;
constexpr std::uint32_t tr_offset = 0x800;
constexpr std::uint32_t pyrn_stride = 4;
constexpr std::uint32_t korva_stride = 8;
constexpr std::uint32_t transfer_data_specifier = 0x02000000u;
constexpr std::uint32_t transfer_request_specifier = 0x02000001u;
constexpr std::uint32_t old_kind = 1;
constexpr std::uint32_t privilege_register = 0x06000004u;
constexpr std::uint32_t privilege_bit = 4;
constexpr std::uint32_t status_shown = 0x7C001Fu;
constexpr std::uint32_t mask_register = register_number::tr + 3;

// The register number of a core-register specifier, for the registers a saved context holds.
std::uint32_t number_of(std::uint32_t specifier) {
    if ((specifier & 0x20000u) != 0) {
        return 0;
    }
    const std::uint32_t index = specifier >> 4 & 0x1Fu;
    switch (specifier & 0xFu) {
    case 1:
        return index < 16 ? register_number::d0 + index : 0;
    case 2:
        return index < 16 ? register_number::d1 + index : 0;
    case 3:
        return index < 8 ? register_number::a0 + index : 0;
    case 4:
        return index < 8 ? register_number::a1 + index : 0;
    case 5:
        return index == 0 ? register_number::pc_alias : 0;
    default:
        return 0;
    }
}

constexpr std::uint32_t unit_offsets[16] = {context_korva::no_address,
                                            0xFF00,
                                            0xFFF0,
                                            0x20000,
                                            0x20500,
                                            0x20700,
                                            0x30010,
                                            0x30080,
                                            0x30200,
                                            0x30300,
                                            0x30400,
                                            0x30000,
                                            context_korva::no_address,
                                            context_korva::no_address,
                                            context_korva::no_address,
                                            context_korva::no_address};

// The control registers after CT.31 in a CR block, as TR numbers.
constexpr std::uint32_t cr_tail[8] = {36, 33, 37, 35, 36, 37, 38, 39};

bool in(std::uint32_t n, std::uint32_t first, std::uint32_t last) {
    return n >= first && n <= last;
}

} // namespace

context_korva::context_korva(const description& core, korva_debug_port& port,
                             register_memory& memory, int log_soc, int log_core)
    : core_(core), port_(port), memory_(memory),
      interlock_(port, core.register_base + unit_offsets[2] + 8), log_soc_(log_soc),
      log_core_(log_core), use_interlock_(core.use_interlock),
      negotiate_lock2_(core.negotiate_lock2), thread_count_(core.thread_count()) {}

bool context_korva::valid_thread(std::uint16_t thread) const {
    return thread < max_threads && thread < thread_count_;
}

bool context_korva::logged_false(const char* source, const char* text) const {
    log_message(log_soc_, log_core_, server_log_level::error, source, "%s", text);
    return false;
}

bool context_korva::has_control(std::uint16_t thread, std::uint32_t n) const {
    const std::uint32_t code = core_.code_of(thread);
    const bool new_kind = core_.kind == 4 || core_.kind == 5;
    switch (code) {
    case 0:
    case 8:
    case 10:
    case 11:
        return new_kind ? n != 21 : !in(n, 20, 22);
    case 12:
    case 14:
    case 15:
        return in(n, 0, 4) || in(n, 11, 13) || (new_kind ? in(n, 16, 20) : in(n, 16, 19)) ||
               (new_kind ? in(n, 24, 31) : in(n, 23, 31));
    case thread_code::pyrn:
        return in(n, 0, 4) || n == 13 || n == 30 || n == 31;
    default:
        return n == 0 || n == 2;
    }
}

bool context_korva::core_specifier(std::uint32_t number, std::uint16_t thread, std::uint32_t& out) {
    std::uint32_t unit = 0;
    std::uint32_t index = 0;
    if (number == register_number::pc || number == register_number::pc_alias) {
        unit = 5;
    } else if (number == register_number::pcx || number == register_number::pcx_alias) {
        unit = 5;
        index = 1;
    } else if (in(number, register_number::a0, register_number::a0 + 7)) {
        unit = 3;
        index = number - register_number::a0;
    } else if (in(number, register_number::a1, register_number::a1 + 7)) {
        unit = 4;
        index = number - register_number::a1;
    } else if (in(number, register_number::d0, register_number::d0 + 15)) {
        unit = 1;
        index = number - register_number::d0;
    } else if (in(number, register_number::d1, register_number::d1 + 15)) {
        unit = 2;
        index = number - register_number::d1;
    } else if (in(number, register_number::fx, register_number::fx + 15)) {
        unit = 9;
        index = number - register_number::fx;
    } else {
        return false;
    }
    out = unit | index << 4 | std::uint32_t{thread} << 12;
    return true;
}

std::uint32_t context_korva::register_address(std::uint32_t specifier, std::uint16_t thread) const {
    const std::uint32_t unit = specifier >> 24 & 0xFu;
    const std::uint32_t index = specifier & 0xFFFFFu;
    if (core_.code_of(thread) == thread_code::pyrn) {
        switch (unit) {
        case 2:
            return core_.register_base + 0xF8 + index * pyrn_stride;
        case 9:
            return core_.register_base + 0x100 + index * pyrn_stride;
        case 13:
        case 14:
            return core_.register_base + index * pyrn_stride;
        default:
            return no_address;
        }
    }
    if (unit_offsets[unit] == no_address) {
        return no_address;
    }
    return core_.register_base + unit_offsets[unit] + index * korva_stride;
}

std::uint32_t context_korva::transfer_request_address() const {
    return register_address(transfer_request_specifier, 0);
}

std::uint32_t context_korva::transfer_data_address() const {
    return register_address(transfer_data_specifier, 0);
}

void context_korva::reset_interlock() {
    if (use_interlock_) {
        interlock_.initialise();
    }
}

std::uint32_t context_korva::control_address(std::uint16_t thread, std::uint32_t number) const {
    const std::uint32_t stride =
        core_.code_of(thread) == thread_code::pyrn ? pyrn_stride : korva_stride;
    std::uint32_t address =
        core_.register_base | std::uint32_t{thread} << 12 | (number & 0xFFu) * stride;
    if ((number & trace_bit) != 0) {
        address |= tr_offset;
    }
    return address;
}

context_korva::location context_korva::locate(std::uint16_t thread, std::uint32_t number,
                                              const char* missing_control) const {
    location where;
    const bool shown = missing_control != nullptr;
    if (!valid_thread(thread)) {
        if (shown) {
            std::printf("Bad thread (thread %d reg 0x%08x)\n", thread, number);
        }
        return where;
    }
    if (core_specifier(number, thread, where.value)) {
        where.path = location::core;
        return where;
    }
    if ((number & unit_bits) != 0) {
        where.value = register_address(number, thread);
        where.path = where.value == no_address ? location::none : location::memory;
        return where;
    }
    if (number < 32 || (number & trace_bit) != 0) {
        if (shown && number < 32 && !has_control(thread, number)) {
            std::printf(missing_control, number, thread);
        }
        where.value = control_address(thread, number);
        where.path = location::memory;
        return where;
    }
    // Nothing is reached: the register does not exist, which must not look like a value.
    if (shown) {
        std::printf("Bad reg - unknown unit 0x%x (reg 0x%08x, thread %d)\n", number >> 20 & 0xFu,
                    number, thread);
    }
    return where;
}

std::uint32_t* context_korva::served(std::uint16_t thread, std::uint32_t number) {
    if (!valid_thread(thread) || !indirections_[thread].active) {
        return nullptr;
    }
    saved_context& copy = indirections_[thread].copy;
    return number < 32 ? copy.control(number) : copy.core(number);
}

bool context_korva::read_register(std::uint16_t thread, std::uint32_t number, std::uint32_t& out) {
    if (number == register_number::hwstatkorva && execution_ != nullptr &&
        core_.code_of(thread) == thread_code::pyrn) {
        out = execution_->halted_mask(thread);
        return true;
    }
    if (valid_thread(thread) && indirections_[thread].active) {
        const indirection& i = indirections_[thread];
        if (number == register_number::txstatus) {
            out = (i.live_status & 0xFF83FFE0u) | i.status_override;
            return true;
        }
        if (const std::uint32_t* word = served(thread, number)) {
            out = *word;
            return true;
        }
    }
    const location where =
        locate(thread, number, "Error, 'read_reg()', CT.%d not available on thread %d\n");
    switch (where.path) {
    case location::core:
        return read_reg_cpu(where.value, out, thread);
    case location::memory:
        return memory_.read_word(thread, where.value, out);
    default:
        return false;
    }
}

bool context_korva::write_register(std::uint16_t thread, std::uint32_t number,
                                   std::uint32_t value) {
    if (number == register_number::hwstatkorva && execution_ != nullptr &&
        core_.code_of(thread) == thread_code::pyrn) {
        execution_->clear_halt_mask(value);
        return true;
    }
    if (valid_thread(thread) && indirections_[thread].active) {
        indirection& i = indirections_[thread];
        if (number == register_number::txstatus) {
            // The stop reason shown is the context's; the live register keeps its own.
            i.status_override = value & status_shown;
            value = (value & ~status_shown) | (i.live_status & status_shown);
        } else if (std::uint32_t* word = served(thread, number)) {
            *word = value;
            return true;
        }
    }
    const location where =
        locate(thread, number, "Error, 'write_reg()', CT.%d not avalilable on thread %d\n");
    switch (where.path) {
    case location::core:
        return write_reg_cpu(where.value, value, thread);
    case location::memory:
        return memory_.write_word(thread, where.value, value);
    default:
        return false;
    }
}

bool context_korva::reaches_register(std::uint16_t thread, std::uint32_t number) {
    if (number == register_number::hwstatkorva && execution_ != nullptr &&
        core_.code_of(thread) == thread_code::pyrn) {
        return true;
    }
    if (served(thread, number) != nullptr) {
        return true;
    }
    return locate(thread, number, nullptr).path != location::none;
}

bool context_korva::read_pc_pair(std::uint16_t thread, std::uint32_t& a, std::uint32_t& b) {
    return read_register(thread, register_number::pc_alias, a) &&
           read_register(thread, register_number::a0, b);
}

bool context_korva::failed_with(const std::exception& e, std::uint16_t thread, const char* source) {
    // The thread is selected again, so that no LOCK2 request is left standing.
    if (negotiate_lock2_) {
        try {
            port_.select_thread(thread);
        } catch (const std::exception&) {
            log_message(log_soc_, log_core_, server_log_level::warning, source,
                        "Debug port timed out while potentially holding LOCK2!! \n");
        }
    }
    log_message(log_soc_, log_core_, server_log_level::exception, source, "%s\n", e.what());
    return false;
}

bool context_korva::read_reg_cpu(std::uint32_t specifier, std::uint32_t& out,
                                 std::uint16_t thread) {
    specifier |= read_bit;
    const char* source = "read_reg_cpu";
    try {
        if (use_interlock_) {
            if (!interlock_.claim(thread, specifier)) {
                return logged_false(source, "read_reg_cpu (a) failed\n");
            }
            if (negotiate_lock2_ &&
                !port_.transfer(1, port_command::write + debug_register::ctrl1,
                                (std::uint32_t{thread} << 4) + ctrl1::conditional_lock2_request)) {
                return logged_false(source, "read_reg_cpu (b) failed\n");
            }
        } else if (negotiate_lock2_) {
            if (!port_.write_via_lock2(transfer_request_address(), specifier, thread, cpu_mode)) {
                return logged_false(source, "read_reg_cpu (c) failed\n");
            }
        } else if (!port_.write_register(transfer_request_address(), specifier, cpu_mode, thread)) {
            return logged_false(source, "read_reg_cpu (d) failed\n");
        }
        if (!port_.read_register(transfer_data_address(), out, cpu_mode, thread)) {
            return logged_false(source, "read_reg_cpu (e) failed\n");
        }
        if (use_interlock_ && !interlock_.release(thread)) {
            return logged_false(source, "read_reg_cpu (f) failed\n");
        }
        if (negotiate_lock2_ && !port_.select_thread(thread)) {
            return logged_false(source, "read_reg_cpu (g) failed\n");
        }
        return true;
    } catch (const std::exception& e) {
        return failed_with(e, thread, source);
    }
}

bool context_korva::write_reg_cpu(std::uint32_t specifier, std::uint32_t value,
                                  std::uint16_t thread) {
    const char* source = "write_reg_cpu";
    try {
        if (use_interlock_ && !interlock_.claim(thread, specifier | read_bit)) {
            return logged_false(source, "write_reg_cpu (a) failed\n");
        }
        if (!port_.write_register(transfer_data_address(), value, cpu_mode, thread)) {
            return logged_false(source, "write_reg_cpu (b) failed\n");
        }
        if (negotiate_lock2_) {
            if (!port_.write_via_lock2(transfer_request_address(), specifier, thread, cpu_mode)) {
                return logged_false(source, "write_reg_cpu (c) failed\n");
            }
        } else if (!port_.write_register(transfer_request_address(), specifier, cpu_mode, thread)) {
            return logged_false(source, "write_reg_cpu (d) failed\n");
        }
        if (use_interlock_ && !interlock_.release(thread)) {
            return logged_false(source, "write_reg_cpu (e) failed\n");
        }
        if (negotiate_lock2_ && !port_.select_thread(thread)) {
            return logged_false(source, "write_reg_cpu (f) failed\n");
        }
        return true;
    } catch (const std::exception& e) {
        return failed_with(e, thread, source);
    }
}

// One word of a register block: a core register (value its specifier), a memory-mapped
// register (value its number), or a filler word.
struct context_korva::slot {
    enum kind { filler, core, mapped, unavailable } path = filler;
    std::uint32_t value = 0;
};

namespace {

constexpr std::uint32_t dsp_extended = 0x20000u;
constexpr std::uint32_t dspacc_bases[4] = {0x20101, 0x20181, 0x20102, 0x20182};
constexpr std::uint32_t dspacc_first_words[4] = {0, 1, 16, 17};

bool dsp_thread(std::uint32_t code) {
    return code == thread_code::dsp;
}

} // namespace

std::vector<context_korva::slot> context_korva::layout(std::uint32_t kind, std::uint16_t thread,
                                                       const char*& refusal) const {
    const std::uint32_t code = core_.code_of(thread);
    const std::uint32_t t = std::uint32_t{thread} << 12;
    std::vector<slot> slots;
    auto core_reg = [&](std::uint32_t specifier) { slots.push_back({slot::core, specifier}); };
    switch (kind) {
    case context_kind::gpr:
        for (std::uint32_t u = 1; u <= 4; ++u) {
            const bool data = u <= 2;
            const std::size_t end = slots.size() + (data ? 32 : 16);
            auto add = [&](std::uint32_t index) { core_reg(u | index << 4 | t); };
            std::uint32_t next = 0;
            for (; next < (data ? 8u : 4u); ++next) {
                add(next);
            }
            const bool reg8 = code == 0 || ((code == 8 || code == 10 || code == 11) &&
                                            (core_.dsp_variant == 0 || core_.dsp_variant == 2));
            if (data && reg8) {
                add(next++);
            }
            if (dsp_thread(code)) {
                for (; next < (data ? 16u : 8u); ++next) {
                    add(next);
                }
            }
            const std::uint32_t extended =
                data ? core_.extended_data_registers : core_.extended_address_registers;
            if (extended < (data ? 33u : 17u)) {
                for (std::uint32_t i = 0; i < extended / 2 && slots.size() < end; ++i) {
                    add((data ? 16u : 8u) + i);
                }
            }
            slots.resize(end);
        }
        core_reg(5 | t);
        core_reg(5 | 1u << 4 | t);
        break;
    case context_kind::fpu: {
        if (!core_.fpu) {
            refusal = "no FPU\n";
            break;
        }
        const std::uint32_t n = code == 0 || code == 10 || code == 12 || code == 14 ? 16
                                : code == 11 || code == 15                          ? 8
                                                                                    : 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            core_reg(t | (9 + 16 * i));
        }
        break;
    }
    case context_kind::ubc:
        if (code == thread_code::pyrn) {
            refusal = "PYRN_THREAD has no UBC\n";
            break;
        }
        for (const auto& range :
             {std::pair<std::uint32_t, std::uint32_t>{0x08, 0x0D}, {0x10, 0x15}, {0x00, 0x07}}) {
            for (std::uint32_t n = range.first; n <= range.second; ++n) {
                slots.push_back({slot::mapped, 0x01000000u + n});
            }
        }
        break;
    case context_kind::dspacc:
        if (!dsp_thread(code)) {
            refusal = "not a DSP thread\n";
            break;
        }
        slots.resize(32);
        for (unsigned b = 0; b < 4; ++b) {
            for (std::uint32_t j = 0; j < 4; ++j) {
                slots[dspacc_first_words[b] + 2 * j] = {slot::core, (dspacc_bases[b] | t) + 16 * j};
            }
        }
        break;
    case context_kind::cr:
        for (std::uint32_t n = 0; n < 32; ++n) {
            slots.push_back({has_control(thread, n) ? slot::mapped : slot::unavailable, n});
        }
        for (const std::uint32_t n : cr_tail) {
            const bool absent = core_.kind == old_kind && n >= 38;
            slots.push_back(
                {absent ? slot::unavailable : slot::mapped, register_number::tr + (n - 32)});
        }
        break;
    case context_kind::dspext:
        if (!dsp_thread(code)) {
            refusal = "not a DSP thread\n";
            break;
        }
        // The thread's own extended registers: each specifier names the thread as every other
        // transfer does.
        for (std::uint32_t i = 0; i < 32; ++i) {
            core_reg(t | (0x20001u + ((i & 3u) << 4 | ((i >> 2) & 1u) | ((i >> 3) & 3u) << 6)));
        }
        for (std::uint32_t j = 0; j < 16; ++j) {
            core_reg(t | (dsp_extended + 16 * j));
        }
        break;
    case context_kind::trace:
        if (core_.trace_enable != 1) {
            refusal = "no trace\n";
            break;
        }
        for (std::uint32_t i = 0; i < 5; ++i) {
            core_reg(t | (8 + 16 * i));
        }
        break;
    default:
        break;
    }
    return slots;
}

namespace {

const char* block_name(std::uint32_t kind) {
    switch (kind) {
    case context_kind::gpr:
        return "GPR";
    case context_kind::cr:
        return "CR";
    case context_kind::dspacc:
        return "DSPACC";
    case context_kind::dspext:
        return "DSPEXT";
    default:
        return nullptr;
    }
}

const char* kind_name(std::uint32_t kind) {
    switch (kind) {
    case context_kind::fpu:
        return "FPU";
    case context_kind::ubc:
        return "UBC";
    case context_kind::dspacc:
        return "DSPACC";
    case context_kind::dspext:
        return "DSPEXT";
    case context_kind::trace:
        return "trace";
    default:
        return "GPR";
    }
}

bool known_kind(std::uint32_t kind) {
    switch (kind) {
    case context_kind::gpr:
    case context_kind::fpu:
    case context_kind::ubc:
    case context_kind::dspacc:
    case context_kind::cr:
    case context_kind::dspext:
    case context_kind::trace:
        return true;
    default:
        return false;
    }
}

} // namespace

context_korva::block_cache* context_korva::cache_of(std::uint32_t kind, std::uint16_t thread) {
    cache& c = caches_[thread];
    switch (kind) {
    case context_kind::gpr:
        return &c.gpr;
    case context_kind::cr:
        return &c.cr;
    case context_kind::ubc:
        return &c.ubc;
    case context_kind::dspacc:
        return &c.dspacc;
    case context_kind::dspext:
        return &c.dspext;
    default:
        return nullptr;
    }
}

bool context_korva::read_slot(const slot& where, std::uint16_t thread, std::uint32_t& value) {
    switch (where.path) {
    case slot::core:
        if (const std::uint32_t* word = served(thread, number_of(where.value))) {
            value = *word;
            return true;
        }
        return read_reg_cpu(where.value, value, thread);
    case slot::mapped:
        if (where.value == mask_register && indirections_[thread].active) {
            value = indirections_[thread].mask_word & 0xFFFFu;
            return true;
        }
        return read_register(thread, where.value, value);
    case slot::unavailable:
        value = unavailable_control;
        return true;
    default:
        value = absent_register;
        return true;
    }
}

bool context_korva::write_slot(const slot& where, std::uint16_t thread, std::uint32_t value) {
    switch (where.path) {
    case slot::core:
        if (std::uint32_t* word = served(thread, number_of(where.value))) {
            *word = value;
            return true;
        }
        return write_reg_cpu(where.value, value, thread);
    case slot::mapped:
        if (where.value == mask_register && indirections_[thread].active) {
            std::uint32_t& mask = indirections_[thread].mask_word;
            mask = (mask & 0xFFFF0000u) | (value & 0xFFFFu);
            return true;
        }
        return write_register(thread, where.value, value);
    default:
        return true;
    }
}

bool context_korva::set_context_indirection(std::uint16_t thread, std::uint32_t signal,
                                            std::uint32_t context_address, std::uint32_t mask_word,
                                            std::uint32_t mask_address) {
    if (!valid_thread(thread)) {
        std::printf("Bad value (thread=%d)", thread);
        return false;
    }
    indirection& i = indirections_[thread];
    if (i.active) {
        std::printf("Secontext_korvaIndirection() but already set!");
        i.active = false;
    }
    log_message(log_soc_, log_core_, server_log_level::debug, "set_context_indirection",
                "\t[%d] Set Context Indirection\n", thread);
    const bool fast = uses_extended_context(thread);
    if (!i.copy.read(memory_, thread, context_address, fast)) {
        i.copy.clear();
        return false;
    }
    const std::uint32_t mask = i.copy.mask();
    i.status_override = fast && (mask & 1u << 28) != 0 ? mask & status_shown
                                                       : (signal & 15u) << 18 | (mask & 0x40001Fu);
    if (!read_register(thread, register_number::txstatus, i.live_status)) {
        i.copy.clear();
        return false;
    }
    i.mask_word = mask_word;
    i.mask_address = mask_address;
    i.active = true;
    return true;
}

bool context_korva::remove_context_indirection(std::uint16_t thread) {
    if (!valid_thread(thread)) {
        std::printf("Bad value (thread=%d)", thread);
        return false;
    }
    indirection& i = indirections_[thread];
    if (!i.active) {
        // No copy was read: writing one back would overwrite the target's saved context.
        std::printf("RemoveContextIndirection() but not set!");
        return false;
    }
    log_message(log_soc_, log_core_, server_log_level::debug, "remove_context_indirection",
                "\t[%d] Remove Context Indirection\n", thread);
    std::uint32_t& mask = i.copy.mask();
    mask = (mask & 0xFFBFFFE0u) | (i.status_override & 0x40001Fu);
    i.active = false;
    const bool written = i.copy.write(memory_, thread);
    i.copy.clear();
    return memory_.write_word(thread, i.mask_address, i.mask_word) && written;
}

bool context_korva::is_indirected(std::uint16_t thread) const {
    if (!valid_thread(thread)) {
        std::printf("Bad value (thread=%d)", thread);
        return false;
    }
    return indirections_[thread].active;
}

bool context_korva::refuse_block(std::uint32_t kind, std::uint16_t thread, const char* refusal,
                                 bool write) const {
    const char* source = write ? "write_context" : "read_context";
    if (!valid_thread(thread)) {
        log_message(log_soc_, log_core_, server_log_level::error, source,
                    "Thread %d does not exist.\n", thread);
        return true;
    }
    if (!known_kind(kind)) {
        std::printf(write ? "Error, 'write_context()', context %d.\n"
                          : "Error, 'read_context()', context %d.\n",
                    kind);
        return true;
    }
    if (refusal != nullptr) {
        log_message(log_soc_, log_core_, server_log_level::error, source,
                    "%s_context_%s: failed - %s", write ? "write" : "read", kind_name(kind),
                    refusal);
        return true;
    }
    return false;
}

bool context_korva::read_context(std::uint32_t kind, std::uint16_t thread, std::uint32_t* buffer,
                                 std::uint32_t& size) {
    const char* refusal = nullptr;
    const std::vector<slot> slots =
        valid_thread(thread) ? layout(kind, thread, refusal) : std::vector<slot>{};
    if (refuse_block(kind, thread, refusal, false)) {
        return false;
    }
    const auto total = static_cast<std::uint32_t>(slots.size());
    const std::uint32_t words = size / 4;
    if (words > total) {
        const char* name = block_name(kind);
        if (name != nullptr) {
            log_message(log_soc_, log_core_, server_log_level::warning, "read_context",
                        "Read %s context %d out of %d\n", name, total, words);
        } else {
            log_message(log_soc_, log_core_, server_log_level::warning, "read_context",
                        "Requested size (%d) bigger than actual (%d)\n", words, total);
        }
    }
    block_cache* c = cache_of(kind, thread);
    const std::uint32_t n = std::min(words, total);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t value = 0;
        if (!read_slot(slots[i], thread, value)) {
            if (c != nullptr) {
                c->valid = 0;
            }
            return false;
        }
        buffer[i] = value;
        if (c != nullptr) {
            c->words[i] = value;
        }
    }
    if (c != nullptr) {
        c->valid = n;
    }
    size = n * 4;
    return true;
}

bool context_korva::write_context(std::uint32_t kind, std::uint16_t thread,
                                  const std::uint32_t* buffer, std::uint32_t size) {
    const char* refusal = nullptr;
    const std::vector<slot> slots =
        valid_thread(thread) ? layout(kind, thread, refusal) : std::vector<slot>{};
    if (refuse_block(kind, thread, refusal, true)) {
        return false;
    }
    const auto total = static_cast<std::uint32_t>(slots.size());
    std::uint32_t words = size / 4;
    if (words > total) {
        std::printf("index=%d context_size=%d, too much transfered!\n", words, total);
        words = total;
    }
    if (kind == context_kind::dspacc) {
        // Whole bases only: the first two from 16 words, all four from 32.
        words = words < 16 ? 0 : words < 32 ? 16 : 32;
    }
    block_cache* c = cache_of(kind, thread);
    for (std::uint32_t i = 0; i < words; ++i) {
        if (c != nullptr && i < c->valid && c->words[i] == buffer[i]) {
            continue;
        }
        if (!write_slot(slots[i], thread, buffer[i])) {
            if (c != nullptr) {
                c->valid = std::min(c->valid, i);
            }
            return false;
        }
        if (c != nullptr && slots[i].path != slot::filler && slots[i].path != slot::unavailable) {
            c->words[i] = buffer[i];
        }
    }
    if (c != nullptr) {
        // Filler and unavailable words hold what a read gives, not what was written.
        for (std::uint32_t i = c->valid; i < words; ++i) {
            if (slots[i].path == slot::filler || slots[i].path == slot::unavailable) {
                c->words[i] = slots[i].path == slot::filler ? absent_register : unavailable_control;
            }
        }
        c->valid = std::max(c->valid, words);
    }
    return true;
}

void context_korva::clear_cached_state(std::uint16_t thread) {
    if (thread < max_threads) {
        caches_[thread] = cache{};
    }
}

void context_korva::clear_all() {
    for (unsigned t = 0; t < max_threads; ++t) {
        clear_cached_state(static_cast<std::uint16_t>(t));
        indirections_[t] = indirection{};
    }
}

std::uint32_t context_korva::cached_gpr_words(std::uint16_t thread) const {
    return thread < max_threads ? caches_[thread].gpr.valid : 0;
}

bool context_korva::set_thread_and_priv(std::uint16_t thread) {
    if (thread > 3) {
        std::printf("thread number = %d!\n", thread);
        return false;
    }
    if (core_.code_of(thread) == thread_code::pyrn) {
        std::printf("Set_Thread_and_Priv() not available for PYRN");
    }
    return write_register(thread, privilege_register, std::uint32_t{thread} | privilege_bit);
}

bool context_korva::thread_has_priv(std::uint16_t thread) {
    if (thread > 3) {
        std::printf("thread number = %d!\n", thread);
        return false;
    }
    if (core_.code_of(thread) == thread_code::pyrn) {
        std::printf("Thread_has_Priv() not available for PYRN");
    }
    std::uint32_t value = 0;
    return read_register(thread, privilege_register, value) && (value & privilege_bit) != 0;
}

bool context_korva::uses_extended_context(std::uint16_t thread) {
    if (core_.code_of(thread) == thread_code::pyrn) {
        return false;
    }
    std::uint32_t value = 0;
    return read_register(thread, register_number::txdivtime, value) && (value & 0x8000u) != 0;
}

} // namespace korva
