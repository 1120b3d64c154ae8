#include "cores/mips/model/mips_cm.h"

#include "cores/access/target_comms.h"
#include "cores/framework/memory/mapping_accessor.h"
#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/context.h"
#include "cores/mips/model/host_register_list.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>

namespace mips_cm_text {
const char* const no_channel = "No Channel on CM";
const char* const trace_data_write = "Cannot Write Trace Data Region.";
const char* const access_failed = "Coherence manager memory access failed";
const char* const trace_config_text =
    "[section 1]\nVERSION=1.0\nCore=cm\nTCBCONTROLA=0x%08x\nTCBCONTROLB=0x%08x\n"
    "TCBCONTROLC=0x%08x\nTCBCONTROLD=0x%08x\nTCBCONTROLE=0x%08x\nTCBCONFIG=0x%08x\n"
    "[section 2]\n[section 3]\n";
const char* const unreachable = "Trace control block register not reachable through the debug unit";
const char* const window_words = "Trace control block registers are accessed as whole words";
} // namespace mips_cm_text

namespace {

const char* const log_source = "mips_cm";

// The view the register context has of the coherence manager: no threads, configuration,
// thread contexts or memory-mapped blocks of its own.
class cm_view : public context::core_view {
public:
    cm_view(int soc, int core) : soc_(soc), core_(core) {}
    int soc_number() const override { return soc_; }
    int core_number() const override { return core_; }
    std::uint32_t register_abi() override { return 4; }
    bool big_endian() override { return false; }
    bool mt_present() const override { return false; }
    std::uint32_t config(unsigned) const override { return 0; }
    std::uint32_t prid() const override { return 0; }
    int bound_tc(std::uint32_t) const override { return -1; }
    bool core_other() const override { return false; }
    void set_core_other(bool) override {}
    std::int64_t read_gcr(std::uint32_t, std::uint32_t, std::uint32_t) override { return -1; }
    void write_gcr(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    bool read_phys32(std::uint32_t, std::uint64_t, std::uint32_t&) override { return false; }
    bool write_phys32(std::uint32_t, std::uint64_t, std::uint32_t) override { return false; }

private:
    int soc_;
    int core_;
};

// The debug-segment form of a trace control block register named in either form; 0 for other
// registers.
std::uint32_t drseg_form(std::uint32_t index) {
    using mips_cm_layout::drseg_registers;
    using mips_cm_layout::ejtag_registers;
    if (index == ejtag_registers.config || index == drseg_registers.config) {
        return drseg_registers.config;
    }
    for (std::size_t i = 0; i < 5; ++i) {
        if (index == ejtag_registers.control[i] || index == drseg_registers.control[i]) {
            return drseg_registers.control[i];
        }
    }
    return 0;
}

// TCBDATA and the registers reached through it: a debug unit has no way to them but the
// configuration word.
bool unreachable_behind_debug_unit(std::uint32_t index) {
    constexpr std::uint32_t tcbdata = 705;
    return drseg_form(index) == 0 &&
           (index == tcbdata || context::category_of(index) == context::tcb_data);
}

// The trace control block registers of a run as their debug-segment forms, through the comms.
class drseg_tcb_accessor : public context::regaccessor {
public:
    void read(target_comms& comms, context::register_state&, std::uint32_t thread, std::uint32_t,
              int, comms::register_list& run) override {
        const std::vector<comms::register_entry> entries = drseg_entries(run);
        comms::register_list list(entries.data(), entries.size(), run.value_words(0),
                                  run.value_word_count());
        comms.read_register_list(thread, list);
    }
    void write(target_comms& comms, context::register_state&, std::uint32_t thread, std::uint32_t,
               int, const comms::register_list& run) override {
        const std::vector<comms::register_entry> entries = drseg_entries(run);
        // The list only reads the values of a write.
        const comms::register_list list(entries.data(), entries.size(),
                                        const_cast<std::uint32_t*>(run.value_words(0)),
                                        run.value_word_count());
        comms.write_register_list(thread, list);
    }

private:
    static std::vector<comms::register_entry> drseg_entries(const comms::register_list& run) {
        std::vector<comms::register_entry> entries;
        for (std::size_t i = 0; i < run.size(); ++i) {
            entries.push_back(
                comms::register_entry{drseg_form(run.entry(i).index), run.entry(i).size});
        }
        return entries;
    }
};

// The coherence manager's context behind a debug unit: the trace control block registers go to
// the debug segment, the rest as on any SoC. A list naming a register the debug unit cannot reach
// is refused whole, before any of it is read or written.
class debug_unit_cm_context : public context_mipscm {
public:
    using context_mipscm::context_mipscm;

    void write_register_list(std::uint32_t thread, std::uint32_t unit, int tc,
                             const comms::register_list& list, bool use_accessors) override {
        check_reachable(list);
        context_mipscm::write_register_list(thread, unit, tc, list, use_accessors);
    }
    void read_register_list(std::uint32_t thread, std::uint32_t unit, int tc,
                            comms::register_list& list, bool use_accessors) override {
        check_reachable(list);
        context_mipscm::read_register_list(thread, unit, tc, list, use_accessors);
    }
    regaccessor& get_accessor(register_state& state, std::uint32_t thread, int tc,
                              std::uint32_t index) override {
        if (drseg_form(index) != 0) {
            return tcb_;
        }
        return context_mipscm::get_accessor(state, thread, tc, index);
    }

private:
    void check_reachable(const comms::register_list& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint32_t index = list.entry(i).index;
            if (unreachable_behind_debug_unit(index)) {
                log_message(core().soc_number(), core().core_number(), server_log_level::error,
                            "check_reachable", "Register %u: %s\n", index,
                            mips_cm_text::unreachable);
                exceptions::raise_category_error(exceptions::code::bad_parameter,
                                                 mips_cm_text::unreachable);
            }
        }
    }

    drseg_tcb_accessor tcb_;
};

// A comms transfer that answers false has moved nothing: that is a failure, not an empty
// success.
void check_transfer(bool done) {
    if (!done) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         mips_cm_text::access_failed);
    }
}

// The request of a memory command: from the address to address + count * size. An end of
// exactly 2^32 is the top of the space (end 0 in a range), so the last words stay reachable; an
// end beyond it is cut to all ones, which no aligned region accepts.
memory::request memory_request(std::uint32_t thread, std::uint32_t memory_type,
                               std::uint32_t element_count, std::uint32_t element_size,
                               std::uint64_t address, std::uint8_t* buffer) {
    const std::uint64_t end = address + static_cast<std::uint64_t>(element_count) * element_size;
    memory::request r;
    r.thread = thread;
    r.type = static_cast<std::uint8_t>(memory_type);
    r.width = element_size;
    r.buffer = buffer;
    r.range.start = address;
    constexpr std::uint64_t top = 0x100000000ull;
    r.range.end = end == top ? 0 : (end > top ? 0xFFFFFFFFu : end);
    r.range.kind = TargetAddress::kind_32;
    return r;
}

void check_room(std::uint32_t element_count, std::uint32_t element_size, std::size_t room,
                const void* data) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(element_count) * element_size;
    if (bytes > room || (bytes != 0 && data == nullptr)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "Memory access does not fit the buffer");
    }
}

} // namespace

mips_cm::mips_cm(std::uint32_t soc_number, std::uint32_t core_number,
                 std::shared_ptr<target_comms> comms, tdd::chain_table* system,
                 tdd::mips_core* description, settings_manager& settings)
    : settings_core(settings, soc_number, core_number, core_kinds::coherence_manager),
      comms_(std::move(comms)), system_(system), own_description_(tdd::core_kinds::mips_cm),
      description_(description != nullptr ? description : &own_description_) {
    auto view =
        std::make_unique<cm_view>(static_cast<int>(soc_number), static_cast<int>(core_number));
    if (behind_debug_unit()) {
        context_ = std::make_unique<debug_unit_cm_context>(std::move(view), comms_);
    } else {
        context_ = std::make_unique<context_mipscm>(std::move(view), comms_);
    }
    add_regions();
    log_message(static_cast<int>(soc_number), static_cast<int>(core_number), server_log_level::info,
                log_source, "MIPS CM Block at soc %d core %d\n", static_cast<int>(soc_number),
                static_cast<int>(core_number));
    read_tcb_config();
}

mips_cm::~mips_cm() = default;

bool mips_cm::behind_debug_unit() const {
    if (system_ == nullptr || soc_number() >= system_->rows.size()) {
        return false;
    }
    const std::uint32_t kind = system_->rows[soc_number()].tap_type;
    return kind == tdd::tap_types::mips_oci || kind == tdd::tap_types::mips_oci_behind_mux ||
           kind == tdd::tap_types::mips_oci_apb;
}

const mips_cm_layout::tcb_register_set& mips_cm::tcb_registers() const {
    return behind_debug_unit() ? mips_cm_layout::drseg_registers : mips_cm_layout::ejtag_registers;
}

void mips_cm::add_regions() {
    // Behind a debug unit the comms' memory type 31 is the debug unit's own register space, not
    // the trace control block: the window's words go to the registers they stand for instead.
    auto registers = std::make_shared<memory::boost_fn_accessor>(
        [this](memory::request& r) {
            if (behind_debug_unit()) {
                read_window(r);
            } else {
                check_transfer(comms_->read(r, false));
            }
        },
        [this](const memory::request& r) {
            if (behind_debug_unit()) {
                write_window(r);
            } else {
                check_transfer(comms_->write(r, true, false));
            }
        });
    zel::address_range tcb_range;
    tcb_range.start = mips_cm_layout::tcb_register_first;
    tcb_range.end = mips_cm_layout::tcb_register_end;
    map_.add_descriptor(
        mips_cm_layout::tcb_register_space,
        memory::descriptor(tcb_range, registers, "Trace Control Block Registers", true));

    auto trace = std::make_shared<memory::boost_fn_accessor>(
        [this](memory::request& r) {
            check_transfer(comms_->read(r, own_settings().mips.trace_fast));
        },
        [](const memory::request&) {
            exceptions::raise_category_error(exceptions::code::bad_parameter,
                                             mips_cm_text::trace_data_write);
        });
    zel::address_range whole;
    whole.flag = 1;
    map_.add_descriptor(mips_cm_layout::trace_data_space,
                        memory::descriptor(whole, trace, "Trace Data", true));
}

namespace {

// The registers of a window request, one per word. TCBDATA and the PC sample register, between
// the controls in the window, are none a debug unit reaches.
std::vector<comms::register_entry> window_entries(const memory::request& r) {
    const std::uint64_t length = zel::size(r.range);
    if (r.range.start % 4 != 0 || length % 4 != 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         mips_cm_text::window_words);
    }
    std::vector<comms::register_entry> entries;
    for (std::uint64_t at = r.range.start; at < r.range.start + length; at += 4) {
        const auto index = static_cast<std::uint32_t>(mips_cm_layout::ejtag_tap_first + at / 4);
        if (drseg_form(index) == 0) {
            exceptions::raise_category_error(exceptions::code::bad_parameter,
                                             mips_cm_text::unreachable);
        }
        entries.push_back(comms::register_entry{index, 4});
    }
    return entries;
}

} // namespace

void mips_cm::read_window(memory::request& r) {
    const std::vector<comms::register_entry> entries = window_entries(r);
    std::vector<std::uint32_t> words(entries.size(), 0);
    comms::register_list list(entries, words);
    context_->read_register_list(r.thread, 0, -1, list);
    std::memcpy(r.buffer, words.data(), words.size() * 4);
}

void mips_cm::write_window(const memory::request& r) {
    const std::vector<comms::register_entry> entries = window_entries(r);
    std::vector<std::uint32_t> words(entries.size(), 0);
    std::memcpy(words.data(), r.buffer, words.size() * 4);
    const comms::register_list list(entries, words);
    context_->write_register_list(r.thread, 0, -1, list);
}

void mips_cm::read_tcb(const std::uint32_t* indexes, std::size_t count, std::uint64_t* values) {
    std::vector<comms::register_entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back(comms::register_entry{indexes[i], 8});
    }
    std::vector<std::uint32_t> words(2 * count, 0);
    comms::register_list list(entries, words);
    context_->read_register_list(0, 0, -1, list);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = list.value(i).to_uint64();
    }
}

void mips_cm::write_tcb(std::uint32_t index, std::uint64_t value) {
    const comms::register_entry entry{index, 8};
    std::uint32_t words[2] = {static_cast<std::uint32_t>(value),
                              static_cast<std::uint32_t>(value >> 32)};
    comms::register_list list(&entry, 1, words, 2);
    context_->write_register_list(0, 0, -1, list);
}

void mips_cm::read_tcb_config() {
    if (description_->tcbconfig != tdd::not_given) {
        return;
    }
    std::uint64_t value = 0;
    read_tcb(&tcb_registers().config, 1, &value);
    description_->tcbconfig = static_cast<std::uint32_t>(value);
}

bool mips_cm::read_memory(std::uint32_t thread, std::uint32_t, std::uint32_t,
                          std::uint32_t memory_type, std::uint32_t, std::uint32_t element_count,
                          std::uint32_t element_size, std::uint64_t address, reply_area buffer) {
    check_room(element_count, element_size, buffer.capacity, buffer.data);
    memory::request r =
        memory_request(thread, memory_type, element_count, element_size, address, buffer.data);
    map_.read(r);
    return true;
}

bool mips_cm::write_memory(std::uint32_t thread, std::uint32_t, std::uint32_t,
                           std::uint32_t memory_type, std::uint32_t, std::uint32_t element_count,
                           std::uint32_t element_size, std::uint64_t address, request_bytes data) {
    check_room(element_count, element_size, data.size, data.data);
    const memory::request r = memory_request(thread, memory_type, element_count, element_size,
                                             address, const_cast<std::uint8_t*>(data.data));
    map_.write(r);
    return true;
}

void mips_cm::write_register_list(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                                  const register_list_in& registers) {
    host_register_list list = decode_register_entries(registers.entries);
    load_register_values(list, registers.values);
    comms::register_list run(list.entries, list.values);
    context_->write_register_list(thread, guest_id, context_tc(tc_id), run);
}

void mips_cm::read_register_list(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                                 const register_list_out& registers) {
    host_register_list list = decode_register_entries(registers.entries);
    check_register_room(list, registers.values);
    comms::register_list run(list.entries, list.values);
    context_->read_register_list(thread, guest_id, context_tc(tc_id), run);
    store_register_values(list, registers.values);
}

void mips_cm::read_mod_write_registers(std::uint32_t thread, std::uint32_t guest_id,
                                       std::uint32_t tc_id, const rmw_operation& operation,
                                       std::uint64_t new_value, std::uint64_t modify_mask,
                                       const register_list_out& old_values,
                                       const register_list_out& new_values) {
    host_rmw_lists lists = decode_rmw_lists(operation, old_values, new_values);
    comms::register_list old_run(lists.old_list.entries, lists.old_list.values);
    comms::register_list new_run(lists.new_list.entries, lists.new_list.values);
    context_->read_mod_write_registers(thread, guest_id, context_tc(tc_id),
                                       context_rmw_flags(operation), new_value, modify_mask,
                                       old_run, new_run);
    store_rmw_values(lists, operation, old_values, new_values);
}

tc_status_result mips_cm::get_tc_status(std::uint32_t) {
    exceptions::raise_category_error(exceptions::code::not_available, core_text::not_supported);
}

channels::channel_manager& mips_cm::channel() {
    exceptions::raise_category_error(exceptions::code::command_fatal, mips_cm_text::no_channel);
}

void mips_cm::trace_config_text(std::ostream& out) {
    std::uint64_t control[5] = {};
    read_tcb(tcb_registers().control, 5, control);
    char text[512];
    const int length =
        std::snprintf(text, sizeof text, mips_cm_text::trace_config_text,
                      static_cast<unsigned>(control[0]), static_cast<unsigned>(control[1]),
                      static_cast<unsigned>(control[2]), static_cast<unsigned>(control[3]),
                      static_cast<unsigned>(control[4]), static_cast<unsigned>(tcb_config()));
    out.write(text, length);
}

void mips_cm::on_linked_core_event() {
    const std::uint32_t index = tcb_registers().control[mips_cm_layout::control_b];
    std::uint64_t value = 0;
    read_tcb(&index, 1, &value);
    if ((value & mips_cm_layout::trace_enable) == 0) {
        return;
    }
    write_tcb(index, (value & ~mips_cm_layout::trace_enable) | mips_cm_layout::write_registers);
}

std::shared_ptr<core> make_mips_cm(const core_model_request& request) {
    if (!request.transport) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         "Coherence manager without debug transport");
    }
    const creation_context* context = request.context;
    if (context == nullptr || context->settings == nullptr) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         "Coherence manager without settings store");
    }
    tdd::mips_core* description = nullptr;
    if (request.descriptor && request.descriptor->form() == tdd::core_form::mips) {
        description = static_cast<tdd::mips_core*>(request.descriptor.get());
    }
    return std::make_shared<mips_cm>(request.soc_index, request.core_index, request.transport,
                                     context->table, description, *context->settings);
}
