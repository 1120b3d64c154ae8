#include "cores/korva/korva_core.h"

#include "cores/access/access_clock.h"
#include "cores/access/channel_manager.h"
#include "cores/access/korva_register_port.h"
#include "cores/access/target_comms_korva.h"
#include "cores/framework/memory/read_mod_write.h"
#include "cores/korva/context_korva.h"
#include "cores/korva/execution_pyrn.h"
#include "cores/korva/mcm.h"
#include "cores/mips/model/tprofiler.h"
#include "cores/soc/simple_trace.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/basic_accessor.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_core.h"
#include "probe_server/probe/settings_manager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace korva {

namespace core_text {
const char* const execute_failed = "execute failed";
const char* const suspend_failed = "suspend failed";
const char* const resume_failed_2 = "resume failed 2";
const char* const resume_failed_3 = "resume failed 3";
const char* const lock_failed = "failed to get lock";
const char* const bad_system_status = "Bad system status in target inquiry";
const char* const read_64bit = "Trying to read a 64 bit address on a 32bit target";
const char* const write_64bit = "Trying to write a 64 bit address on a 32bit target";
const char* const inquiry_failed = "xq_target_inquiry failed";
const char* const core_offline = "Core offline";
const char* const pyrn_locked_up = "PYRN 1.2 Memory Fault has locked up chip!!";
const char* const register_read_failed = "register read failed";
const char* const register_write_failed = "register write failed";
const char* const failed_to_read_ct0 = "failed to read ct0";
} // namespace core_text

namespace {

// The ring store of the core's host channels.
constexpr std::uint32_t channel_store_bytes = 0x5E1000u;
constexpr std::uint64_t inquiry_watch_ms = 50;
constexpr std::uint64_t offline_pause_ms = 3000;
constexpr unsigned most_failures = 4;

[[noreturn]] void raise(std::uint8_t code, const char* text) {
    exceptions::raise_category_error(code, text);
}

std::uint32_t load_u32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void store_u32(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Bytes a register of the size takes in the value buffer.
std::size_t value_bytes(std::uint32_t size) {
    return size <= 2 ? 4 : size;
}

bool size_known(std::uint32_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8 || size == 16;
}

std::uint32_t masked(std::uint32_t value, std::uint32_t size) {
    if (size == 1) {
        return value & 0xFFu;
    }
    if (size == 2) {
        return value & 0xFFFFu;
    }
    return value;
}

// Calls visit(number, size, position) for each (register number, size) entry of the list in
// order, position being where the register's value lies in a value buffer of value_room bytes;
// a size this model does not know, or a value past the buffer, refuses the list there.
template <typename Visit>
void for_each_register(request_bytes entries, std::size_t value_room, Visit visit) {
    std::size_t position = 0;
    for (std::size_t i = 0; i + 8 <= entries.size; i += 8) {
        const std::uint32_t number = load_u32(entries.data + i);
        const std::uint32_t size = load_u32(entries.data + i + 4);
        if (!size_known(size)) {
            raise(exceptions::code::bad_parameter, "register size not supported");
        }
        const std::size_t bytes = value_bytes(size);
        if (position + bytes > value_room) {
            raise(exceptions::code::bad_parameter, "register values do not fit the buffer");
        }
        visit(number, size, position);
        position += bytes;
    }
}

// The memory model as the read-modify-write engine sees it.
class model_accessor : public memory::basic_accessor {
public:
    model_accessor(memory_model& model, std::uint32_t size) : model_(model), size_(size) {}

    void read(memory::request& r) override {
        if (!model_.read(request_of(r), r.buffer)) {
            raise(exceptions::code::command_fatal, "read failed");
        }
    }
    void write(const memory::request& r) override {
        if (!model_.write(request_of(r), r.buffer)) {
            raise(exceptions::code::command_fatal, "write failed");
        }
    }

private:
    memory_request request_of(const memory::request& r) const {
        memory_request out;
        out.thread = static_cast<std::uint16_t>(r.thread);
        out.type = r.type;
        out.address = static_cast<std::uint32_t>(r.range.start);
        const std::uint32_t bytes = korva_request_bytes(r);
        out.size = bytes % size_ == 0 ? size_ : 1;
        out.count = bytes / out.size;
        return out;
    }

    memory_model& model_;
    std::uint32_t size_;
};

} // namespace

// Registers the core with the session's settings for its Korva settings and passes the host's
// changes of the ones the core acts on at once.
class korva_core::settings_link : public settings_core {
public:
    settings_link(korva_core& core, settings_manager& settings)
        : settings_core(settings, core.soc_, core.core_, core_kinds::korva_core), core_(core) {}

    void on_force_availability(std::uint32_t value) override {
        core_.set_force_availability(value != 0);
    }
    void on_vantle_translations(std::uint32_t value) override {
        // Taken by the memory model when the core is set up; until then the start-up reads it.
        if (core_.set_up_) {
            core_.set_vantle_translations(value != 0);
        }
    }

private:
    korva_core& core_;
};

korva_core::korva_core(const korva_core_setup& setup)
    : non_mips_core(setup.soc_number, setup.core_number,
                    setup.settings != nullptr ? &setup.settings->probe_values() : nullptr),
      soc_(setup.soc_number), core_(setup.core_number), settings_(setup.settings),
      clock_(setup.clock != nullptr ? setup.clock : &access_clock::system()),
      descriptor_(setup.descriptor), expected_id_(setup.expected_id), poll_timer_(*clock_) {
    if (descriptor_ == nullptr || setup.table == nullptr) {
        raise(exceptions::code::command_fatal, "Korva core without its chain description");
    }
    channels_ = std::make_unique<channels::channel_manager>(
        static_cast<int>(soc_), static_cast<int>(core_), channel_store_bytes, *clock_);
    comms_ = std::make_unique<target_comms_korva>(static_cast<int>(soc_), static_cast<int>(core_),
                                                  nullptr, setup.jtag, setup.table);
    comms_->simple_action_value(0, comms_action::zelslow_poll_bits, 7);
    description_ = description_of(*descriptor_);
    thread_count_ = static_cast<std::uint16_t>(description_.thread_count());
    try {
        chain_identity_ = comms_->get_zeljtag_pnp_64();
    } catch (const std::exception& e) {
        log(server_log_level::warning, "korva_core", "%s\n", e.what());
    }
    if (settings_ != nullptr) {
        settings_link_ = std::make_unique<settings_link>(*this, *settings_);
    }
}

korva_core::~korva_core() {
    // The models refer to each other and to the ports: the users go first.
    settings_link_.reset();
    trace_.reset();
    register_port_.reset();
    profiler_.reset();
    ruv_.reset();
    cache_.reset();
    execution_.reset();
    context_.reset();
    memory_.reset();
    mcm_.reset();
    debug_port_.reset();
    status_.reset();
}

void korva_core::log(int level, const char* source, const char* format, ...) const {
    char text[900];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_message(static_cast<int>(soc_), static_cast<int>(core_), level, source, "%s", text);
}

void korva_core::sleep_ms(std::uint64_t ms) {
    clock_->sleep_us(ms * 1000);
}

korva_core_settings korva_core::settings() const {
    korva_core_settings s;
    if (settings_ == nullptr) {
        return s;
    }
    const settings_record& probe = settings_->probe_values();
    s.halt_after_reset = probe.probe.halt_after_reset;
    s.reset_duration = probe.probe.reset_duration;
    s.post_reset_delay = probe.probe.post_reset_delay;
    s.settle_after_reset = probe.probe.settle_after_reset;
    s.reset_on_connect = probe.probe.reset_on_connect;
    s.jtag_clock = probe.probe.jtag_clock;
    const core_part& own = settings_->core_entry(soc_, core_);
    s.force_availability = own.korva.force_availability;
    s.vantle_translations = own.korva.vantle_translations;
    return s;
}

void korva_core::start_tracking() {
    status_ = std::make_unique<core_status_tracker>(*comms_, static_cast<int>(soc_),
                                                    static_cast<int>(core_), nullptr);
    if (status_->update_status(true, false) == system_status::ready) {
        create_target_models();
        set_up_ = true;
    }
}

bool korva_core::read_chain_word(std::uint32_t address, std::uint32_t& out) {
    try {
        comms_->simple_action_value(0, comms_action::zelslow_poll_bits, 1);
        std::uint8_t bytes[4] = {};
        if (!comms_->read_slow(address, 4, bytes)) {
            return false;
        }
        out = load_u32(bytes);
        return true;
    } catch (const std::exception& e) {
        log(server_log_level::error, "read_chain_word", "%s\n", e.what());
        return false;
    }
}

bool korva_core::write_chain_word(std::uint32_t address, std::uint32_t value) {
    try {
        comms_->simple_action_value(0, comms_action::zelslow_poll_bits, 1);
        std::uint8_t bytes[4] = {};
        store_u32(bytes, value);
        return comms_->write_slow(address, 4, bytes);
    } catch (const std::exception& e) {
        log(server_log_level::error, "write_chain_word", "%s\n", e.what());
        return false;
    }
}

void korva_core::build_common_models(std::unique_ptr<memory_model> memory) {
    memory_ = std::move(memory);
    context_ = std::make_unique<context_korva>(description_, *debug_port_, *memory_,
                                               static_cast<int>(soc_), static_cast<int>(core_));
    // Pyrn cores keep their own halt mask and recover from their lock-up.
    if (core_variant() == 4) {
        execution_ =
            std::make_unique<execution_pyrn>(*this, *context_, *debug_port_, thread_count_,
                                             static_cast<int>(soc_), static_cast<int>(core_));
    } else {
        execution_ =
            std::make_unique<execution_korva>(*this, *context_, *debug_port_, thread_count_,
                                              static_cast<int>(soc_), static_cast<int>(core_));
    }
    context_->set_execution(execution_.get());
    memory_->set_execution(execution_.get());
    const model_parts parts = parts_for_models();
    const model_kit& kit = current_model_kit();
    if (kit.make_ruv) {
        ruv_ = kit.make_ruv(parts, *memory_, *context_, *execution_);
    }
    if (!ruv_) {
        ruv_ = std::make_unique<no_ruv_services>();
    }
    profiler_ = std::make_unique<korva_tprofiler>(
        settings_ != nullptr ? &settings_->probe_values().probe : nullptr, channels_.get(),
        thread_count_);
}

void korva_core::build_trace() {
    register_port_ = std::make_unique<korva_register_port>(*comms_);
    trace_ = std::make_unique<trace_simple>(
        static_cast<int>(soc_), static_cast<int>(core_), *channels_, *register_port_,
        [this](bool on) {
            if (mcm_) {
                mcm_->set_tracing_active(on);
            }
        },
        *clock_);
}

void korva_core::sample_and_trace() {
    if (profiler_) {
        profiler_->run(soc_, core_);
    }
    if (!trace_ || description_.trace_enable != 1) {
        return;
    }
    try {
        trace_->get_data();
    } catch (const exceptions::base_exception& e) {
        log(server_log_level::exception, "monitor_target",
            " Get Trace Data threw General "
            "Exception \n");
        log(server_log_level::exception, "monitor_target", "%s\n", e.what());
    } catch (const std::exception&) {
        log(server_log_level::exception, "monitor_target",
            " Get Trace Data threw unknown exception \n");
    }
}

model_parts korva_core::parts_for_models() {
    model_parts parts;
    parts.comms = comms_.get();
    parts.core = &description_;
    parts.port = debug_port_.get();
    parts.mcm_port = mcm_.get();
    parts.log_soc = static_cast<int>(soc_);
    parts.log_core = static_cast<int>(core_);
    parts.variant = core_variant();
    parts.channels = channels_.get();
    return parts;
}

void korva_core::require_set_up() const {
    if (!set_up_) {
        raise(exceptions::code::not_available, core_text::core_offline);
    }
}

std::uint16_t korva_core::checked_thread(std::uint32_t thread) const {
    if (!is_valid_thread(thread)) {
        raise(exceptions::code::bad_parameter, "thread out of range");
    }
    return static_cast<std::uint16_t>(thread);
}

bool korva_core::is_valid_thread(std::uint32_t thread) const {
    return thread < thread_count_ && thread < max_threads;
}

// ---------------------------------------------------------------------------------------------
// Run control and inquiry

void korva_core::reset(std::uint32_t, reset_type, std::uint32_t) {
    log(server_log_level::info, "reset", "reset\n");
    if (!target_reset_and_startup(true)) {
        raise(exceptions::code::command_fatal, core_text::execute_failed);
    }
}

void korva_core::suspend(std::uint32_t thread, std::int32_t) {
    require_set_up();
    const std::uint16_t t = checked_thread(thread);
    if (!execution_->halt(t) || !ruv_->suspend_step(t)) {
        raise(exceptions::code::command_fatal, core_text::suspend_failed);
    }
}

std::uint32_t korva_core::resume(const std::vector<thread_selector>& targets, bool step, bool) {
    require_set_up();
    // Every thread is checked before any of them changes: a refused list leaves them as they
    // were.
    for (const thread_selector& target : targets) {
        checked_thread(target.thread);
    }
    for (const thread_selector& target : targets) {
        if (!execution_->set_step_mode(target.thread, false)) {
            raise(exceptions::code::command_fatal, core_text::resume_failed_2);
        }
    }
    for (const thread_selector& target : targets) {
        const std::uint16_t t = target.thread;
        if (!ruv_->prepare_resume(t) || !execution_->run(t, step ? 1 : 0)) {
            raise(exceptions::code::command_fatal, core_text::resume_failed_3);
        }
    }
    return 0;
}

core_state korva_core::get_state(std::uint32_t thread, std::int32_t tc_id, bool full) {
    core_state record;
    const std::uint8_t s = status_->get_status();
    if (s > system_status::in_reset) {
        log(server_log_level::error, "get_state", "%s\n", core_text::bad_system_status);
        raise(exceptions::code::command_fatal, core_text::bad_system_status);
    }
    switch (s) {
    case system_status::disabled:
        record.state = core_state_code::running_no_debug;
        return record;
    case system_status::needs_start:
        record.state = core_state_code::target_not_ready;
        return record;
    case system_status::absent:
        record.state = core_state_code::powered_off;
        return record;
    case 3:
        record.state = core_state_code::in_reset;
        return record;
    case system_status::offline:
    case system_status::in_reset:
        record.state = core_state_code::core_offline;
        return record;
    default:
        break;
    }
    if (!set_up_) {
        record.state = core_state_code::core_offline;
        return record;
    }
    const std::uint16_t t = checked_thread(thread);
    if (execution_->is_running(t) || !full) {
        record.state = core_state_code::running;
        return record;
    }
    if (build_inquiry_details(record, t)) {
        inquiry_failures_ = 0;
        return record;
    }
    log(server_log_level::error, "get_state", "xq_target_inquiry(%d) failed\n", t);
    if (core_variant() == 4 && execution_->bellydown_read()) {
        raise(exceptions::code::memory_fault, core_text::pyrn_locked_up);
    }
    ++inquiry_failures_;
    if (inquiry_failures_ > most_failures) {
        poll_timer_.start(offline_pause_ms);
        status_->set_status(system_status::offline);
    } else {
        status_->set_status(system_status::needs_start);
    }
    (void)tc_id;
    raise(exceptions::code::busy, core_text::inquiry_failed);
}

bool korva_core::build_inquiry_details(core_state& record, std::uint16_t thread) {
    const char* source = "build_inquiry_details";
    std::uint32_t pc = 0;
    if (!context_->read_register(thread, register_number::pc_alias, pc)) {
        log(server_log_level::error, source, "suspend inq read PC failed. Thread %d\n", thread);
        return false;
    }
    record.pc = pc;
    std::uint32_t txstatus = 0;
    if (!context_->read_register(thread, register_number::txstatus, txstatus)) {
        log(server_log_level::error, source, "suspend inq read TXSTATUS failed. Thread %d\n",
            thread);
        return false;
    }
    if ((txstatus >> 28) == 0xFu) {
        port_timer watch(*clock_);
        watch.start(inquiry_watch_ms);
        while (!watch.expired()) {
            if (!comms_->simple_action(0, comms_action::is_powered)) {
                log(server_log_level::info, source, "Target has gone offline\n");
                monitor_target(0, true);
                status_->update_status(false, false);
                record = get_state(thread, 0, true);
                return true;
            }
        }
        log(server_log_level::info, source, "Target has changed\n");
        status_->update_status(true, false);
    }
    std::uint32_t hwstat = 0;
    if (!context_->read_register(thread, register_number::hwstatkorva, hwstat)) {
        log(server_log_level::error, source, "suspend inq read HWSTATKORVA failed. Thread %d\n",
            thread);
        return false;
    }
    std::uint32_t flags = (txstatus >> 16) & 0x7Fu;
    if ((txstatus & (1u << 23)) != 0) {
        flags |= 1u << 9;
    }
    if (context_->is_indirected(thread)) {
        flags |= 1u << 10;
    }
    flags |= ((hwstat >> (4 * thread)) & 0xFu) << 12;
    run_report report;
    report.flags = flags;
    execution_->report_state(report, thread);
    record.state = report.state;
    record.detail_1 = report.flags;
    if (record.state == core_state_code::running_no_debug && core_variant() == 4) {
        record.state = core_state_code::pyrn_locked_up;
        raise(exceptions::code::memory_fault, core_text::pyrn_locked_up);
    }
    monitoring_ = true;
    return true;
}

std::uint32_t korva_core::status_flags() {
    return status_->get_flags();
}

void korva_core::reset_event_history() {
    status_->clear_reported_events();
}

void korva_core::thread_setup_hook(std::uint16_t) {}

// ---------------------------------------------------------------------------------------------
// Memory

bool korva_core::read_memory(std::uint32_t thread, std::uint32_t, std::uint32_t,
                             std::uint32_t memory_type, std::uint32_t, std::uint32_t element_count,
                             std::uint32_t element_size, std::uint64_t address, reply_area buffer) {
    const memory_request request = checked_request(thread, memory_type, element_count, element_size,
                                                   address, buffer.capacity, true);
    return memory_->read(request, buffer.data);
}

bool korva_core::write_memory(std::uint32_t thread, std::uint32_t, std::uint32_t,
                              std::uint32_t memory_type, std::uint32_t, std::uint32_t element_count,
                              std::uint32_t element_size, std::uint64_t address,
                              request_bytes data) {
    const memory_request request = checked_request(thread, memory_type, element_count, element_size,
                                                   address, data.size, false);
    return memory_->write(request, data.data);
}

memory_request korva_core::checked_request(std::uint32_t thread, std::uint32_t memory_type,
                                           std::uint32_t element_count, std::uint32_t element_size,
                                           std::uint64_t address, std::size_t room,
                                           bool read) const {
    if (address > 0xFFFFFFFFull) {
        raise(exceptions::code::bad_parameter,
              read ? core_text::read_64bit : core_text::write_64bit);
    }
    require_set_up();
    if (std::uint64_t{element_count} * element_size > room) {
        raise(exceptions::code::bad_parameter, "memory request does not fit its buffer");
    }
    memory_request request;
    request.thread = static_cast<std::uint16_t>(thread);
    request.type = memory_type;
    request.address = static_cast<std::uint32_t>(address);
    request.count = element_count;
    request.size = element_size;
    return request;
}

std::uint32_t korva_core::read_mod_write(std::uint32_t thread, std::uint32_t,
                                         std::uint32_t operation_count, std::uint32_t memory_type,
                                         std::uint32_t, const rmw_operation& operation,
                                         std::uint32_t element_size, std::uint64_t address,
                                         std::uint64_t new_value, std::uint64_t modify_mask,
                                         reply_area buffer) {
    require_set_up();
    const std::uint16_t t = checked_thread(thread);
    const bool locked = operation.atomic != 0;
    if (locked && !debug_port_->request_LOCK2(t, port_status::ready)) {
        raise(exceptions::code::command_fatal, core_text::lock_failed);
    }
    struct unlock {
        korva_debug_port& port;
        bool active;
        std::uint16_t thread;
        ~unlock() {
            if (active) {
                port.unrequest_LOCK2(thread);
            }
        }
    } release{*debug_port_, locked, t};
    memory::rmw_options options;
    options.restore = operation.restore != 0;
    options.read_back = operation.new_values != 0;
    options.return_old = operation.old_values != 0;
    options.operation = operation.op;
    std::vector<std::uint8_t> output(memory::rmw_output_size, 0);
    model_accessor accessor(*memory_, element_size == 0 ? 1 : element_size);
    const std::uint32_t written = memory::read_mod_write(
        accessor, t, operation_count, static_cast<std::uint8_t>(memory_type), options, element_size,
        TargetAddress(address, TargetAddress::kind_32), new_value, modify_mask, output.data());
    if (written > buffer.capacity || (written != 0 && buffer.data == nullptr)) {
        raise(exceptions::code::bad_parameter, "Read-modify-write results do not fit the reply");
    }
    if (written != 0) {
        std::memcpy(buffer.data, output.data(), written);
    }
    return written;
}

// ---------------------------------------------------------------------------------------------
// Registers

void korva_core::read_register_list(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                    const register_list_out& registers) {
    require_set_up();
    const std::uint16_t t = checked_thread(thread);
    for_each_register(registers.entries, registers.values.capacity,
                      [&](std::uint32_t number, std::uint32_t size, std::size_t position) {
                          std::uint32_t value = 0;
                          // A register that cannot be read fails the list: a 0 in its place
                          // would be taken for the register's value.
                          if (!context_->read_register(t, number, value)) {
                              raise(exceptions::code::command_fatal,
                                    core_text::register_read_failed);
                          }
                          std::memset(registers.values.data + position, 0, value_bytes(size));
                          store_u32(registers.values.data + position, masked(value, size));
                      });
}

void korva_core::write_register_list(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                     const register_list_in& registers) {
    require_set_up();
    const std::uint16_t t = checked_thread(thread);
    // The whole list is checked before anything is written: a refused list leaves every
    // register as it was, not the ones before the entry at fault changed.
    for_each_register(registers.entries, registers.values.size,
                      [&](std::uint32_t number, std::uint32_t, std::size_t) {
                          if (!context_->reaches_register(t, number)) {
                              raise(exceptions::code::command_fatal,
                                    core_text::register_write_failed);
                          }
                      });
    // A write can still fail on the way. Before any register has changed the list is refused;
    // once one has, the others are still written and the failure is only logged: a refusal
    // would tell the host that the registers it named are as they were.
    bool changed = false;
    for_each_register(
        registers.entries, registers.values.size,
        [&](std::uint32_t number, std::uint32_t size, std::size_t position) {
            const std::uint32_t value = masked(load_u32(registers.values.data + position), size);
            if (context_->write_register(t, number, value)) {
                changed = true;
            } else if (!changed) {
                raise(exceptions::code::command_fatal, core_text::register_write_failed);
            } else {
                log(server_log_level::error, "write_register_list", "%s (register 0x%x)\n",
                    core_text::register_write_failed, number);
            }
        });
}

bool korva_core::access_context(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                std::uint32_t kind, std::uint16_t size, reply_area buffer,
                                bool read) {
    require_set_up();
    const std::uint16_t t = checked_thread(thread);
    if (size > buffer.capacity || size % 4 != 0) {
        raise(exceptions::code::bad_parameter, "context does not fit the buffer");
    }
    std::vector<std::uint32_t> words(size / 4u, 0);
    if (read) {
        std::uint32_t bytes = size;
        if (!context_->read_context(kind, t, words.data(), bytes)) {
            return false;
        }
        // An empty context has no words (and may come with no buffer).
        const std::size_t copied = std::min<std::size_t>(bytes, size);
        if (copied != 0) {
            std::memcpy(buffer.data, words.data(), copied);
        }
        return true;
    }
    if (size != 0) {
        std::memcpy(words.data(), buffer.data, size);
    }
    return context_->write_context(kind, t, words.data(), size);
}

integer_variant korva_core::read_register(std::uint32_t, std::uint32_t, std::uint32_t,
                                          std::uint32_t) {
    return integer_variant(std::uint32_t{0});
}

// ---------------------------------------------------------------------------------------------
// What Korva cores do not offer

} // namespace korva
