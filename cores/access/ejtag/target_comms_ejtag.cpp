#include "cores/access/ejtag/target_comms_ejtag.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/target_address.h"
#include "foundation/text/strings.h"
#include "targets/mips_register_naming.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace ejtag_comms_text {
const char* const invalid_memory_type = "Invalid Memory Type";
const char* const tcb_reg_single_read = "TCB Reg Read must be single 32bit read only";
const char* const read_mod_write_unsupported = "Read Mod Write not support for this register";
const char* const register_index_out_of_range = "Register Index out of range\n";
const char* const unknown_action = "Unknown Action %d\n";
const char* const unsupported_callback = "Unsupported callback type\n";
const char* const byte_count_not_words = "EJTAG memory access must be a whole number of words";
const char* const range_too_long = "Memory range too long for an EJTAG transfer";
const char* const tap_register_out_of_range = "EJTAG register code out of range";
} // namespace ejtag_comms_text

namespace {

const char* const entry_line = "\n";
const char* const invalid_memory_type_line = "Invalid Memory Type\n";
const char* const no_engine_text = "EJTAG target comms need a debug engine";
const char* const no_buffer_text = "Memory request without a buffer";

constexpr std::uint32_t word_bytes = 4;
constexpr std::uint32_t trace_word_bytes = 8;
constexpr std::uint64_t space_32 = std::uint64_t{1} << 32;

// Register indices of the MIPS register table that the comms treats itself.
namespace reg {
constexpr std::uint32_t tap_first = 687; // + instruction code
constexpr std::uint32_t tap_codes = 32;
constexpr std::uint32_t idcode = 688;
constexpr std::uint32_t impcode = 690;
constexpr std::uint32_t address = 695;
constexpr std::uint32_t data = 696;
constexpr std::uint32_t ecr = 697;
constexpr std::uint32_t trace_first = 703;
constexpr std::uint32_t pcsample = 707;
constexpr std::uint32_t trace_last = 709;
constexpr std::uint32_t itcb_tw = 920;
constexpr std::uint32_t scratch = 7655;
constexpr std::uint32_t tcbtw = 7718;
} // namespace reg

// The widths of a PC sample scan.
constexpr unsigned pc_sample_bits_32 = 41;
constexpr unsigned pc_sample_bits_64 = 92;

// Callback kinds.
constexpr std::uint32_t callback_reset = 0;
constexpr std::uint32_t callback_timeout = 1;
constexpr std::uint32_t callback_thread_value = 2;

// PRId company field values whose debug-segment registers are written by code sequences even
// over APB.
constexpr std::uint32_t prid_company_aa = 0xAA;
constexpr std::uint32_t prid_company_ab = 0xAB;

// Index ranges of the register classes, inclusive.
struct route_range {
    std::uint32_t first;
    std::uint32_t last;
    ejtag_register_route route;
};

constexpr route_range routes[] = {
    {0, 686, ejtag_register_route::code_sequence},
    {687, 718, ejtag_register_route::ejtag_regs},
    {719, 919, ejtag_register_route::drseg},
    {920, 926, ejtag_register_route::itcb_regs},
    {927, 1050, ejtag_register_route::drseg},
    {1065, 1079, ejtag_register_route::drseg},
    {7655, 7655, ejtag_register_route::ejtag_regs},
    {7656, 7685, ejtag_register_route::drseg},
    {7698, 7713, ejtag_register_route::drseg},
    {7714, 7745, ejtag_register_route::tcbdata_regs},
    {0x4000, 0x9FFF, ejtag_register_route::drseg},
    {40960, 41471, ejtag_register_route::code_sequence},
};

// ---- register values in a run ----

// A run's entries with the first value word of each.
template <typename Step>
void for_each_entry(const register_run& run, Step step) {
    std::uint32_t* words = run.values;
    for (std::size_t i = 0; i < run.count; ++i) {
        const comms::register_entry& entry = run.entries[i];
        step(entry, words);
        words += comms::value_words(entry.size);
    }
}

// Stores a value of up to 128 bits (low, high) into an entry's words by its size.
void store_value(std::uint32_t* words, std::uint32_t size, std::uint64_t low,
                 std::uint64_t high = 0) {
    switch (size) {
    case 1:
        words[0] = static_cast<std::uint32_t>(low & 0xFFu);
        break;
    case 2:
        words[0] = static_cast<std::uint32_t>(low & 0xFFFFu);
        break;
    case 4:
        words[0] = static_cast<std::uint32_t>(low);
        break;
    case 8:
        words[0] = static_cast<std::uint32_t>(low);
        words[1] = static_cast<std::uint32_t>(low >> 32);
        break;
    case 16:
        words[0] = static_cast<std::uint32_t>(low);
        words[1] = static_cast<std::uint32_t>(low >> 32);
        words[2] = static_cast<std::uint32_t>(high);
        words[3] = static_cast<std::uint32_t>(high >> 32);
        break;
    default:
        break;
    }
}

// The low 64 bits of an entry's value.
std::uint64_t load_value(const std::uint32_t* words, std::uint32_t size) {
    if (size <= word_bytes) {
        return words[0];
    }
    return std::uint64_t{words[0]} | (std::uint64_t{words[1]} << 32);
}

// ---- the register accessors ----

using accessor_context = target_comms_ejtag::accessor_context;

class accessor {
public:
    virtual void read(accessor_context& context, std::uint32_t thread,
                      const register_run& run) const = 0;
    virtual void write(accessor_context& context, std::uint32_t thread,
                       const register_run& run) const = 0;
    virtual ~accessor() = default;
};

class ejtag_code_sequence_accessor : public accessor {
public:
    void read(accessor_context& context, std::uint32_t thread,
              const register_run& run) const override {
        context.engine.read_regs(thread, run);
    }
    void write(accessor_context& context, std::uint32_t thread,
               const register_run& run) const override {
        context.engine.write_regs(thread, run);
    }
};

// Whether the debug-segment registers are moved by the engine's code sequences rather than by
// the bus's own register access: always over a TAP, and for writes on the cores that need them.
bool drseg_by_code(ejtag& engine, bool read) {
    if (!engine.is_apb_attached()) {
        return true;
    }
    if (read) {
        return false;
    }
    const std::uint32_t company = (engine.prid() >> 8) & 0xFFu;
    return company == prid_company_aa || company == prid_company_ab;
}

class drseg_accessor : public accessor {
public:
    void read(accessor_context& context, std::uint32_t thread,
              const register_run& run) const override {
        if (drseg_by_code(context.engine, true)) {
            context.engine.read_regs(thread, run);
        } else {
            context.engine.read_drseg_regs(thread, run);
        }
    }
    void write(accessor_context& context, std::uint32_t thread,
               const register_run& run) const override {
        if (drseg_by_code(context.engine, false)) {
            context.engine.write_regs(thread, run);
        } else {
            context.engine.write_drseg_regs(thread, run);
        }
    }
};

bool is_trace_register(std::uint32_t index) {
    return index >= reg::trace_first && index <= reg::trace_last && index != reg::pcsample;
}

class ejtag_regs_accessor : public accessor {
    // The registers read with one plain 32-bit call.
    struct plain_read {
        std::uint32_t index;
        std::uint32_t (ejtag::*read)(std::uint32_t thread);
    };
    static constexpr plain_read plain_reads[] = {{reg::idcode, &ejtag::read_idcode},
                                                 {reg::impcode, &ejtag::read_impcode},
                                                 {reg::address, &ejtag::read_address},
                                                 {reg::data, &ejtag::read_data},
                                                 {reg::ecr, &ejtag::read_ecr}};

public:
    void read(accessor_context& context, std::uint32_t thread,
              const register_run& run) const override {
        ejtag& engine = context.engine;
        for_each_entry(run, [&](const comms::register_entry& entry, std::uint32_t* words) {
            for (const auto& plain : plain_reads) {
                if (plain.index == entry.index) {
                    store_value(words, entry.size, (engine.*plain.read)(thread));
                    return;
                }
            }
            switch (entry.index) {
            case reg::pcsample: {
                std::uint32_t sample[4] = {0, 0, 0, 0};
                engine.read_pc_sample(thread, sample,
                                      context.is_64bit ? pc_sample_bits_64 : pc_sample_bits_32, 1);
                store_value(words, entry.size,
                            std::uint64_t{sample[0]} | (std::uint64_t{sample[1]} << 32),
                            std::uint64_t{sample[2]} | (std::uint64_t{sample[3]} << 32));
                return;
            }
            case reg::scratch:
                store_value(words, entry.size, context.scratch[thread]);
                return;
            default:
                if (is_trace_register(entry.index)) {
                    store_value(words, entry.size, engine.read_trace_reg(thread, entry.index));
                }
                return;
            }
        });
    }
    void write(accessor_context& context, std::uint32_t thread,
               const register_run& run) const override {
        ejtag& engine = context.engine;
        for_each_entry(run, [&](const comms::register_entry& entry, std::uint32_t* words) {
            const std::uint64_t value = load_value(words, entry.size);
            const auto low = static_cast<std::uint32_t>(value);
            switch (entry.index) {
            case reg::data:
                engine.write_data(thread, low);
                return;
            case reg::address:
                engine.write_address(thread, low);
                return;
            case reg::ecr:
                // The host's value goes in as given, so it can clear the reset-occurred bit.
                engine.write_ecr(thread, low, true);
                return;
            case reg::scratch:
                context.scratch[thread] = low;
                return;
            default:
                if (is_trace_register(entry.index)) {
                    engine.write_trace_reg(thread, entry.index, value);
                }
                return;
            }
        });
    }
};

class ejtag_tcbdataregs_accessor : public accessor {
public:
    void read(accessor_context& context, std::uint32_t thread,
              const register_run& run) const override {
        for_each_entry(run, [&](const comms::register_entry& entry, std::uint32_t* words) {
            store_value(words, entry.size,
                        context.engine.read_tcbdata_register(thread, entry.index));
        });
    }
    void write(accessor_context& context, std::uint32_t thread,
               const register_run& run) const override {
        for_each_entry(run, [&](const comms::register_entry& entry, std::uint32_t* words) {
            if (entry.index != reg::tcbtw) {
                context.engine.write_tcbdata_register(thread, entry.index,
                                                      load_value(words, entry.size));
            }
        });
    }
};

class ejtag_itcb_regs_accessor : public accessor {
public:
    void read(accessor_context& context, std::uint32_t thread,
              const register_run& run) const override {
        for_each_entry(run, [&](const comms::register_entry& entry, std::uint32_t* words) {
            const std::uint64_t value = entry.index == reg::itcb_tw
                                            ? context.engine.read_trace_word(thread, true)
                                            : context.engine.read_trace_reg(thread, entry.index);
            store_value(words, entry.size, value);
        });
    }
    void write(accessor_context& context, std::uint32_t thread,
               const register_run& run) const override {
        for_each_entry(run, [&](const comms::register_entry& entry, std::uint32_t* words) {
            if (entry.index != reg::itcb_tw) {
                context.engine.write_trace_reg(thread, entry.index, load_value(words, entry.size));
            }
        });
    }
};

const ejtag_code_sequence_accessor code_sequence_instance;
const ejtag_regs_accessor ejtag_regs_instance;
const drseg_accessor drseg_instance;
const ejtag_itcb_regs_accessor itcb_instance;
const ejtag_tcbdataregs_accessor tcbdata_instance;

const accessor* accessor_of(ejtag_register_route route) {
    switch (route) {
    case ejtag_register_route::code_sequence:
        return &code_sequence_instance;
    case ejtag_register_route::ejtag_regs:
        return &ejtag_regs_instance;
    case ejtag_register_route::drseg:
        return &drseg_instance;
    case ejtag_register_route::itcb_regs:
        return &itcb_instance;
    case ejtag_register_route::tcbdata_regs:
        return &tcbdata_instance;
    case ejtag_register_route::none:
        break;
    }
    return nullptr;
}

// ---- memory requests ----

// What a request addresses, checked: the start and end as the engine takes them and the byte
// count.
struct request_span {
    address_record start;
    address_record end;
    std::uint32_t bytes = 0;
};

request_span span_of(const memory::request& request) {
    const zel::address_range& range = request.range;
    const bool narrow = range.kind == TargetAddress::kind_32;
    const std::uint64_t start = narrow ? (range.start & 0xFFFFFFFFu) : range.start;
    const std::uint64_t end = narrow ? (range.end & 0xFFFFFFFFu) : range.end;
    std::uint64_t length = 0;
    if (end > start) {
        length = end - start;
    } else if (end == start) {
        // With the flag set the range is the whole address space.
        if (range.flag != 0) {
            if (!narrow) {
                exceptions::raise_category_error(exceptions::code::bad_parameter,
                                                 ejtag_comms_text::range_too_long);
            }
            length = space_32;
        }
    } else if (end == 0) {
        // Up to the top of the address space.
        length = narrow ? space_32 - start : 0 - start;
    } else {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         ejtag_comms_text::range_too_long);
    }
    if (length > 0xFFFFFFFFu) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         ejtag_comms_text::range_too_long);
    }
    if (length % word_bytes != 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         ejtag_comms_text::byte_count_not_words);
    }
    if (length != 0 && request.buffer == nullptr) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, no_buffer_text);
    }
    const std::uint32_t kind = narrow ? ejtag_addressing::size_32 : ejtag_addressing::size_64;
    request_span span;
    span.start = address_record(start, kind, static_cast<std::uint8_t>(request.type));
    span.end = span.start.advanced(length);
    span.bytes = static_cast<std::uint32_t>(length);
    return span;
}

// The request's bytes as host-order words, copied so that the engine always works on an
// aligned buffer of its own.
std::vector<std::uint32_t> words_of(const memory::request& request, std::uint32_t bytes) {
    std::vector<std::uint32_t> words((bytes + word_bytes - 1) / word_bytes, 0);
    if (bytes != 0) {
        std::memcpy(words.data(), request.buffer, bytes);
    }
    return words;
}

void deliver(memory::request& request, const std::vector<std::uint32_t>& words,
             std::uint32_t bytes) {
    if (bytes != 0) {
        std::memcpy(request.buffer, words.data(), bytes);
    }
}

// The instruction code of a type-31 request, which must be exactly one word.
std::uint32_t tap_register_code(const request_span& span) {
    if (span.bytes != word_bytes) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         ejtag_comms_text::tcb_reg_single_read);
    }
    const std::uint64_t code = span.start.address / word_bytes;
    if (code >= reg::tap_codes) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         ejtag_comms_text::tap_register_out_of_range);
    }
    return static_cast<std::uint32_t>(code);
}

// Entries first to end of the list, as the engine and the accessors take them.
register_run run_of(const comms::register_list& registers, std::size_t first, std::size_t end) {
    register_run run;
    if (end > first) {
        run.entries = &registers.entry(first);
        run.count = end - first;
        // The accessors write the values of a read; a write only reads them.
        run.values = const_cast<std::uint32_t*>(registers.value_words(first));
    }
    return run;
}

integer_variant variant_of(std::uint64_t value, bool is_64bit) {
    if (is_64bit) {
        return integer_variant(value);
    }
    return integer_variant(static_cast<std::uint32_t>(value));
}

} // namespace

bool ejtag_memory_type::is_ordinary(std::uint32_t type) noexcept {
    return type == 0 || type == 5 || type == 9 || type == 10 || type == 11;
}

ejtag_register_route ejtag_route_of(std::uint32_t index) noexcept {
    for (const route_range& r : routes) {
        if (index >= r.first && index <= r.last) {
            return r.route;
        }
    }
    return ejtag_register_route::none;
}

target_comms_ejtag::target_comms_ejtag(int soc_index, int core_index,
                                       comms::scan_chain_state* chain_state,
                                       std::shared_ptr<ejtag> engine, bool is_64bit)
    : target_comms(soc_index, core_index, chain_state), engine_(std::move(engine)),
      is_64bit_(is_64bit) {
    if (!engine_) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, no_engine_text);
    }
}

target_comms_ejtag::~target_comms_ejtag() {
    // A core left halted outlives its comms, and whoever takes it over next knows nothing of
    // the fast monitor: the words it displaced go back now (a monitor locked in the cache
    // leaves it), as they would before the core ran again.
    try {
        if (engine_.use_count() == 1 && engine_->fast_monitor_loaded() && !engine_->is_running(0)) {
            engine_->restore_fast_stub_ram(0);
        }
    } catch (const std::exception& e) {
        log_message(soc_index(), core_index(), server_log_level::error, "restore_fast_stub_ram",
                    "%s\n", e.what());
    }
}

void target_comms_ejtag::log_entry(int level, const char* source) const {
    log_message(soc_index(), core_index(), level, source, "%s", entry_line);
}

void target_comms_ejtag::refuse_memory_type(const char* source) const {
    log_message(soc_index(), core_index(), server_log_level::error, source, "%s",
                invalid_memory_type_line);
    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                     ejtag_comms_text::invalid_memory_type);
}

void target_comms_ejtag::cache_info_once() {
    if (!target_info_cached_) {
        engine_->cache_target_info();
        target_info_cached_ = true;
    }
}

int target_comms_ejtag::assert_reset(std::uint32_t kind, bool assert) {
    log_entry(server_log_level::debug, "assert_reset");
    engine_->assert_reset(kind, assert);
    return 0;
}

bool target_comms_ejtag::simple_action(std::uint32_t thread, std::uint32_t action) {
    log_entry(server_log_level::clam, "simple_action");
    switch (action) {
    case comms_action::is_powered:
        return engine_->is_powered(thread);
    case comms_action::halt: {
        const bool halted = engine_->enter_debug(thread);
        if (target_info_cached_) {
            return halted;
        }
        if (!halted) {
            return false;
        }
        engine_->cache_target_info();
        target_info_cached_ = true;
        return true;
    }
    case comms_action::resume:
    case comms_action::resume_no_run_check:
        engine_->do_on_resume(thread);
        return engine_->exit_debug(thread, true);
    case comms_action::resume_delayed:
        engine_->do_on_resume(thread);
        return engine_->exit_debug(thread, false);
    case comms_action::do_on_halt:
        engine_->do_on_halt(thread);
        return true;
    case comms_action::do_on_resume:
        engine_->do_on_resume(thread);
        return true;
    case comms_action::reset_state:
        engine_->reset_state();
        target_info_cached_ = false;
        return true;
    case comms_action::ack_reset:
        return engine_->ack_reset(thread, false);
    case comms_action::ack_reset_no_timeout:
        return engine_->ack_reset_no_timeout(thread);
    case comms_action::setup_debug_start:
        return engine_->setup_debug_start(thread);
    case comms_action::fast_monitor_loaded:
        return engine_->fast_monitor_loaded();
    case comms_action::remove_fast_monitor:
        engine_->restore_fast_stub_ram(thread);
        return true;
    case comms_action::cache_target_info:
        engine_->cache_target_info();
        target_info_cached_ = true;
        return true;
    case comms_action::is_big_endian:
        cache_info_once();
        return engine_->is_big_endian();
    case comms_action::is_running:
        return engine_->is_running(thread);
    case comms_action::did_reset_occur:
        return engine_->did_reset_occur(thread);
    case comms_action::core_is_powered:
    case comms_action::thread_is_online:
        return true;
    default:
        log_message(soc_index(), core_index(), server_log_level::error, "simple_action",
                    ejtag_comms_text::unknown_action, static_cast<int>(action));
        return false;
    }
}

bool target_comms_ejtag::simple_action_enable(std::uint32_t thread, std::uint32_t action,
                                              bool enable) {
    log_entry(server_log_level::debug, "simple_action_enable");
    switch (action) {
    case comms_action::set_halt_after_reset:
        return engine_->set_halt_after_reset(thread, enable);
    case comms_action::set_halt_after_reset_all:
        return engine_->set_halt_after_reset_all(thread, enable);
    case comms_action::ack_reset:
        return engine_->ack_reset(thread, enable);
    case comms_action::assert_dint:
        engine_->assert_dint(thread, enable);
        return true;
    default:
        log_message(soc_index(), core_index(), server_log_level::error, "simple_action_enable",
                    ejtag_comms_text::unknown_action, static_cast<int>(action));
        return false;
    }
}

bool target_comms_ejtag::read_mod_wr_reg(std::uint32_t thread, std::uint32_t index,
                                         const integer_variant& value,
                                         const integer_variant& keep_mask) {
    log_entry(server_log_level::debug, "read_mod_wr_reg");
    const std::uint32_t size = ejtag_register_size(index, is_64bit_);
    if (size != 4 && size != 8) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         ejtag_comms_text::read_mod_write_unsupported);
    }
    std::vector<comms::register_entry> entries{{index, size}};
    std::vector<std::uint32_t> values(comms::value_words(size), 0);
    comms::register_list list(entries, values);
    read_register_list(thread, list);
    const std::uint64_t old = list.value(0).to_uint64();
    if (size == 4) {
        const std::uint32_t merged =
            value.to_uint32() | (keep_mask.to_uint32() & static_cast<std::uint32_t>(old));
        list.set_value(0, integer_variant(merged));
    } else {
        const std::uint64_t merged = value.to_uint64() | (keep_mask.to_uint64() & old);
        list.set_value(0, integer_variant(merged));
    }
    write_register_list(thread, list);
    return true;
}

void target_comms_ejtag::read_var_len_reg(std::uint32_t thread, std::uint32_t index,
                                          std::uint32_t bits, std::uint32_t* buffer,
                                          std::uint32_t count) {
    if (index == reg::pcsample) {
        engine_->read_pc_sample(thread, buffer, bits, count);
    }
}

void target_comms_ejtag::route_registers(std::uint32_t thread,
                                         const comms::register_list& registers, bool read) {
    accessor_context context{*engine_, is_64bit_, scratch_};
    const auto hand_over = [&](const accessor* owner, std::size_t first, std::size_t end) {
        const register_run run = run_of(registers, first, end);
        if (read) {
            owner->read(context, thread, run);
        } else {
            owner->write(context, thread, run);
        }
    };

    const accessor* open = nullptr;
    std::size_t first = 0;
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const std::uint32_t index = registers.entry(i).index;
        const accessor* owner = accessor_of(ejtag_route_of(index));
        // A 64-bit engine's code moves a debug-segment register as a doubleword: one that lies
        // off a doubleword would end the sequence in an address error, after the registers
        // before it in the list had changed. Nothing reaches it.
        if (owner == &drseg_instance && is_64bit_ &&
            targets::mips::breakpoint_register_offset(index) % 8 != 0 &&
            drseg_by_code(*engine_, read)) {
            owner = nullptr;
        }
        if (owner == nullptr) {
            log_message(soc_index(), core_index(), server_log_level::error, "get_accessor", "%s",
                        ejtag_comms_text::register_index_out_of_range);
            exceptions::raise_category_error(exceptions::code::bad_parameter,
                                             ejtag_comms_text::register_index_out_of_range);
        }
        if (owner != open) {
            if (open != nullptr) {
                hand_over(open, first, i);
            }
            open = owner;
            first = i;
        }
    }
    if (open != nullptr) {
        hand_over(open, first, registers.size());
    }
}

void target_comms_ejtag::read_register_list(std::uint32_t thread, comms::register_list& registers) {
    route_registers(thread, registers, true);
}

void target_comms_ejtag::write_register_list(std::uint32_t thread,
                                             const comms::register_list& registers) {
    route_registers(thread, registers, false);
}

void target_comms_ejtag::read_tc_register_list(std::uint32_t thread, std::uint32_t first_tc,
                                               comms::register_list& registers,
                                               std::uint32_t tc_count) {
    if (registers.value_word_count() * static_cast<std::size_t>(tc_count) >
        registers.value_capacity()) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text("Register list holds values for fewer than %u thread contexts",
                             tc_count));
    }
    engine_->read_tc_regs(thread, first_tc, run_of(registers, 0, registers.size()), tc_count);
}

void target_comms_ejtag::write_tc_register_list(std::uint32_t thread, std::uint32_t tc,
                                                const comms::register_list& registers) {
    engine_->write_tc_regs(thread, tc, run_of(registers, 0, registers.size()));
}

bool target_comms_ejtag::read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t tc,
                                            std::uint32_t index, const integer_variant& value,
                                            const integer_variant& keep_mask) {
    engine_->read_mod_wr_tc_reg(thread, tc, index, value.to_uint64(), keep_mask.to_uint64());
    return true;
}

bool target_comms_ejtag::read(memory::request& request, bool fast) {
    log_entry(server_log_level::debug, "read");
    const std::uint32_t type = request.type;
    const bool known = ejtag_memory_type::is_ordinary(type) || type == ejtag_memory_type::drseg ||
                       type == ejtag_memory_type::eva_user ||
                       type == ejtag_memory_type::tap_register ||
                       type == ejtag_memory_type::trace || type == ejtag_memory_type::trace_second;
    if (!known) {
        refuse_memory_type("read");
    }
    const request_span span = span_of(request);
    const std::uint32_t thread = request.thread;
    const std::uint32_t words = span.bytes / word_bytes;

    if (type == ejtag_memory_type::tap_register) {
        const std::uint32_t code = tap_register_code(span);
        const auto value =
            static_cast<std::uint32_t>(engine_->read_trace_reg(thread, reg::tap_first + code));
        std::memcpy(request.buffer, &value, sizeof value);
        return true;
    }
    if (span.bytes == 0) {
        return true;
    }
    std::vector<std::uint32_t> buffer(words, 0);
    bool result = true;
    if (type == ejtag_memory_type::trace || type == ejtag_memory_type::trace_second) {
        // The block read scans the TAP's trace data register, the first source only: the
        // second (the iFlowtrace words in the debug register segment) is read word by word.
        if (fast && type == ejtag_memory_type::trace) {
            // Only whole trace words fit; a last half word stays 0.
            const std::uint32_t count = span.bytes / trace_word_bytes;
            if (count != 0) {
                engine_->read_trace_block(thread, count, buffer.data());
                for (std::uint32_t k = 0; k < count; ++k) {
                    std::swap(buffer[2 * k], buffer[2 * k + 1]);
                }
            }
        } else {
            const bool second = type == ejtag_memory_type::trace_second;
            for (std::uint32_t done = 0; done < span.bytes; done += trace_word_bytes) {
                const std::uint64_t value = engine_->read_trace_word(thread, second);
                const std::uint32_t k = done / word_bytes;
                buffer[k] = static_cast<std::uint32_t>(value);
                // The last trace word of a request that ends mid-word gives its low half only.
                if (k + 1 < words) {
                    buffer[k + 1] = static_cast<std::uint32_t>(value >> 32);
                }
            }
        }
    } else if (type == ejtag_memory_type::drseg) {
        engine_->read_drseg(thread, span.start, buffer.data(), words);
    } else if (type == ejtag_memory_type::eva_user) {
        engine_->block_read32_eva_user(thread, span.start, buffer.data(), words);
    } else if (fast) {
        result = engine_->fast_mode_read(thread, span.start, span.end, buffer.data());
    } else {
        engine_->block_read32(thread, span.start, buffer.data(), words);
    }
    deliver(request, buffer, span.bytes);
    return result;
}

bool target_comms_ejtag::write(const memory::request& request, bool code, bool fast) {
    log_entry(server_log_level::debug, "write");
    const std::uint32_t type = request.type;
    const bool known = ejtag_memory_type::is_ordinary(type) || type == ejtag_memory_type::drseg ||
                       type == ejtag_memory_type::eva_user ||
                       type == ejtag_memory_type::tap_register;
    if (!known) {
        refuse_memory_type("write");
    }
    const request_span span = span_of(request);
    const std::uint32_t thread = request.thread;
    const std::uint32_t words = span.bytes / word_bytes;

    if (type == ejtag_memory_type::tap_register) {
        const std::uint32_t instruction = tap_register_code(span);
        std::uint32_t value = 0;
        std::memcpy(&value, request.buffer, sizeof value);
        engine_->write_trace_reg(thread, reg::tap_first + instruction, value);
        return true;
    }
    if (span.bytes == 0) {
        return true;
    }
    const std::vector<std::uint32_t> source = words_of(request, span.bytes);
    if (type == ejtag_memory_type::drseg) {
        engine_->write_drseg(thread, span.start, source.data(), words);
    } else if (type == ejtag_memory_type::eva_user) {
        engine_->block_write32_eva_user(thread, span.start, source.data(), words);
    } else if (fast) {
        return engine_->fast_mode_write(thread, span.start, span.end, source.data());
    } else {
        engine_->block_write32(thread, span.start, source.data(), words, code);
    }
    return true;
}

bool target_comms_ejtag::read_list(std::vector<memory::request>& requests, bool fast) {
    log_entry(server_log_level::debug, "read_list");
    for (memory::request& request : requests) {
        read(request, fast);
    }
    return true;
}

bool target_comms_ejtag::write_list(const std::vector<memory::request>& requests, bool fast) {
    log_entry(server_log_level::debug, "write_list");
    for (const memory::request& request : requests) {
        write(request, true, fast);
    }
    return true;
}

bool target_comms_ejtag::read_cache_line(std::uint32_t thread, const zel::address_range& range,
                                         std::uint32_t line_size, std::uint32_t cache_kind,
                                         std::vector<std::uint64_t>& out,
                                         comms::cache_access_flags flags,
                                         const std::vector<std::uint32_t>& tag_registers,
                                         const std::vector<std::uint32_t>& data_registers,
                                         std::uint32_t core_value) {
    log_entry(server_log_level::debug, "read_cache_line");
    return engine_->read_cache_line(thread, static_cast<std::uint32_t>(range.start), line_size,
                                    cache_kind, out, flags.bits, tag_registers, data_registers,
                                    core_value);
}

bool target_comms_ejtag::write_cache_line(std::uint32_t thread, const zel::address_range& range,
                                          std::uint32_t line_size, std::uint32_t cache_kind,
                                          const std::vector<std::uint64_t>& words,
                                          comms::cache_access_flags flags,
                                          const std::vector<std::uint32_t>& tag_registers,
                                          const std::vector<std::uint32_t>& data_registers,
                                          std::uint32_t core_value) {
    log_entry(server_log_level::debug, "write_cache_line");
    // The words are the tag-only registers' values followed by the line's data words, and the
    // tag list holds the tag-only registers followed by the data registers of offset 0: the
    // tag list's values are the first words, the data groups start after the tag-only ones.
    const std::size_t tag_only = static_cast<std::size_t>(
        std::count_if(tag_registers.begin(), tag_registers.end(), [&](std::uint32_t r) {
            return std::find(data_registers.begin(), data_registers.end(), r) ==
                   data_registers.end();
        }));
    const std::size_t tag_count = std::min(tag_registers.size(), words.size());
    const std::vector<std::uint64_t> tag_values(words.begin(),
                                                words.begin() + static_cast<long>(tag_count));
    const std::size_t data_first = std::min(tag_only, words.size());
    const std::vector<std::uint64_t> data_values(words.begin() + static_cast<long>(data_first),
                                                 words.end());
    // The index kind the engine asks for is that of a MIPS core.
    constexpr std::uint32_t index_kind = 0;
    return engine_->write_cache_line(thread, static_cast<std::uint32_t>(range.start), line_size,
                                     cache_kind, tag_registers, tag_values, flags.bits,
                                     data_registers, data_values, core_value, index_kind);
}

void target_comms_ejtag::cache_op(std::uint32_t thread, const zel::address_range& range,
                                  std::uint32_t line_size, std::uint32_t operation,
                                  std::uint32_t line_count, std::uint32_t flags) {
    log_entry(server_log_level::debug, "cache_op");
    const address_record start(static_cast<std::uint32_t>(range.start), ejtag_addressing::size_32);
    engine_->cache_op(thread, start, line_size, operation, line_count, flags);
}

bool target_comms_ejtag::tlb_read(std::uint32_t thread, std::uint32_t index,
                                  integer_variant& entry_hi, integer_variant& entry_lo0,
                                  integer_variant& entry_lo1, integer_variant& page_mask,
                                  integer_variant& guest_ctl1, integer_variant& memory_map_id,
                                  bool with_guest_ctl1, bool guest_tlb, bool with_memory_map_id) {
    log_entry(server_log_level::debug, "tlb_read");
    std::uint64_t lo0 = 0;
    std::uint64_t lo1 = 0;
    std::uint64_t hi = 0;
    std::uint64_t mask = 0;
    std::uint64_t gc1 = 0;
    std::uint64_t mmid = 0;
    const bool result = engine_->tlb_read(thread, index, lo0, lo1, hi, mask, gc1, mmid,
                                          with_guest_ctl1, guest_tlb, with_memory_map_id);
    entry_hi = variant_of(hi, is_64bit_);
    entry_lo0 = variant_of(lo0, is_64bit_);
    entry_lo1 = variant_of(lo1, is_64bit_);
    page_mask = variant_of(mask, is_64bit_);
    guest_ctl1 = variant_of(gc1, is_64bit_);
    memory_map_id = variant_of(mmid, is_64bit_);
    return result;
}

bool target_comms_ejtag::tlb_write(std::uint32_t thread, std::uint32_t index,
                                   const integer_variant& entry_hi,
                                   const integer_variant& entry_lo0,
                                   const integer_variant& entry_lo1,
                                   const integer_variant& page_mask,
                                   const integer_variant& guest_ctl1,
                                   const integer_variant& memory_map_id, bool with_guest_ctl1,
                                   bool guest_tlb, bool with_memory_map_id) {
    log_entry(server_log_level::debug, "tlb_write");
    return engine_->tlb_write(thread, index, entry_lo0.to_uint64(), entry_lo1.to_uint64(),
                              entry_hi.to_uint64(), page_mask.to_uint64(), guest_ctl1.to_uint64(),
                              memory_map_id.to_uint64(), with_guest_ctl1, guest_tlb,
                              with_memory_map_id);
}

void target_comms_ejtag::scan_fdc(std::uint32_t thread, std::uint32_t channel,
                                  std::uint32_t& tx_word, std::uint32_t& rx_word, bool no_tx,
                                  bool& rx_valid, bool rx_wanted, bool& tx_blocked,
                                  std::uint32_t& rx_channel) {
    log_entry(server_log_level::debug, "scan_fdc");
    engine_->scan_fdc(thread, channel, tx_word, rx_word, no_tx, rx_valid, rx_wanted, tx_blocked,
                      rx_channel);
}

std::uint32_t target_comms_ejtag::tlb_probe(std::uint32_t thread, const integer_variant& entry_hi,
                                            integer_variant& entry_lo0, integer_variant& entry_lo1,
                                            integer_variant& page_mask, integer_variant& guest_ctl1,
                                            integer_variant& memory_map_id, bool with_guest_ctl1,
                                            bool guest_tlb, bool with_memory_map_id) {
    log_entry(server_log_level::debug, "tlb_probe");
    std::uint64_t lo0 = 0;
    std::uint64_t lo1 = 0;
    std::uint64_t mask = 0;
    std::uint64_t gc1 = guest_ctl1.to_uint64();
    std::uint64_t mmid = memory_map_id.to_uint64();
    const std::uint32_t result =
        engine_->tlb_probe(thread, entry_hi.to_uint64(), lo0, lo1, mask, gc1, mmid, with_guest_ctl1,
                           guest_tlb, with_memory_map_id);
    entry_lo0 = variant_of(lo0, is_64bit_);
    entry_lo1 = variant_of(lo1, is_64bit_);
    page_mask = variant_of(mask, is_64bit_);
    guest_ctl1 = variant_of(gc1, is_64bit_);
    memory_map_id = variant_of(mmid, is_64bit_);
    return result;
}

void target_comms_ejtag::sync_code_writes(std::uint32_t thread, std::uint64_t start,
                                          std::uint64_t end, std::uint32_t address_kind,
                                          std::uint32_t, bool flag) {
    log_entry(server_log_level::debug, "sync_code_writes");
    if (address_kind == TargetAddress::kind_32) {
        start &= 0xFFFFFFFFu;
        end &= 0xFFFFFFFFu;
    }
    engine_->sync_code_writes(thread, start, end, flag);
}

std::uint32_t* target_comms_ejtag::get_fast_monitor_buff(std::uint32_t) {
    log_entry(server_log_level::debug, "get_fast_monitor_buff");
    return engine_->get_fast_monitor_buff();
}

int target_comms_ejtag::trace_action(std::uint32_t action, std::uint32_t value) {
    return engine_->trace_action(static_cast<int>(action), static_cast<int>(value));
}

std::optional<std::uint64_t> target_comms_ejtag::trace_status(std::uint32_t query) {
    const integer_variant info = engine_->trace_info(query);
    if (!info.valid()) {
        return std::nullopt;
    }
    return info.to_uint64();
}

int target_comms_ejtag::trace_command(std::uint32_t command, std::uint32_t* argument) {
    return engine_->trace_command(static_cast<int>(command), argument);
}

void target_comms_ejtag::register_basic_callback(std::uint32_t kind,
                                                 const basic_callback& callback) {
    log_entry(server_log_level::debug, "register_basic_callback");
    if (kind == callback_reset || kind == callback_timeout) {
        engine_->register_basic_callback(kind, callback);
        return;
    }
    log_message(soc_index(), core_index(), server_log_level::warning, "register_basic_callback",
                "%s", ejtag_comms_text::unsupported_callback);
}

void target_comms_ejtag::register_thread_val_callback(std::uint32_t kind,
                                                      const thread_value_callback& callback) {
    log_entry(server_log_level::debug, "register_thread_val_callback");
    if (kind == callback_thread_value) {
        engine_->register_thread_val_callback(kind, callback);
        return;
    }
    log_message(soc_index(), core_index(), server_log_level::warning,
                "register_thread_val_callback", "%s", ejtag_comms_text::unsupported_callback);
}
