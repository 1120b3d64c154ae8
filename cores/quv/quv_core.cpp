#include "cores/quv/quv_core.h"

#include "cores/access/access_clock.h"
#include "cores/access/channel_manager.h"
#include "cores/access/target_comms_korva.h"
#include "cores/framework/memory/read_mod_write.h"
#include "cores/soc/core_creation.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_manager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quv {

namespace core_text {
const char* const suspend_failed = "suspend failed\n";
const char* const resume_failed = "resume failed\n";
const char* const execute_failed = "execute failed";
const char* const bad_target_status = "Bad system status in target inquiry";
const char* const bad_inquiry_status = "Bad system status in inquiry\n";
const char* const inquiry_failed = "xq_target_inquiry failed";
const char* const core_offline = "Core offline";
} // namespace core_text

namespace {

namespace status = korva::system_status;

constexpr std::uint32_t jov_family = 0x0F01u;
constexpr int quv_versions[5] = {220, 230, 310, 320, 330};
constexpr std::uint32_t quv_320_id = 0x0F010004u;
constexpr std::uint64_t poll_ms = 10000;
constexpr std::uint64_t failed_poll_ms = 5000;
constexpr unsigned most_failures = 2;

[[noreturn]] void raise(std::uint8_t code, const char* text) {
    exceptions::raise_category_error(code, text);
}

// A transfer of part of a word would leave the rest of it unread or unwritten while it reports
// success: it is refused.
void require_whole_words(std::uint64_t bytes) {
    if (bytes % 4 != 0) {
        raise(exceptions::code::bad_parameter, "the Jov's memory moves whole 32-bit words");
    }
}

std::uint32_t load_u32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void store_u32(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Bytes a register of the size takes in the value buffer, and how far the buffer moves on.
std::size_t value_bytes(std::uint32_t size) {
    return size <= 4 ? 4 : size;
}

template <typename Visit>
void for_each_register(request_bytes entries, std::size_t value_room, Visit visit) {
    std::size_t position = 0;
    for (std::size_t i = 0; i + 8 <= entries.size; i += 8) {
        const std::uint32_t number = load_u32(entries.data + i);
        const std::uint32_t size = load_u32(entries.data + i + 4);
        // Sizes the value buffer has no layout for would be written past their own room.
        if (size != 1 && size != 2 && size != 4 && size != 8 && size != 16) {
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

} // namespace

int quv_version_of(std::uint32_t sys_core_id, std::uint32_t core_rev) {
    if ((sys_core_id >> 16) != jov_family) {
        return 220;
    }
    const std::uint32_t type = sys_core_id & 0xFFFFu;
    if (type >= 1 && type <= 5) {
        return quv_versions[type - 1];
    }
    if (core_rev == 0) {
        return 420;
    }
    return static_cast<int>(100 * (core_rev >> 16 & 0xFFu) + 10 * (core_rev >> 8 & 0xFFu) + 110);
}

std::uint32_t jov_block_base(std::uint32_t sys_core_id, std::uint32_t jov_index) {
    const std::uint32_t index = sys_core_id == quv_320_id ? jov_index & 7u : 0u;
    return quv_bus::block_area + jov_block_offsets[index];
}

quv_core::quv_core(const quv_core_setup& setup)
    : soc_(setup.soc_number), core_(setup.core_number), settings_(setup.settings),
      clock_(setup.clock != nullptr ? setup.clock : &access_clock::system()), jtag_(setup.jtag),
      descriptor_(setup.descriptor), expected_id_(setup.expected_id), poll_timer_(*clock_),
      jov_index_(setup.jov_index) {
    if (descriptor_ == nullptr || setup.table == nullptr) {
        raise(exceptions::code::command_fatal, "Quv core without its chain description");
    }
    channels_ = std::make_unique<channels::channel_manager>(static_cast<int>(soc_),
                                                            static_cast<int>(core_), 0, *clock_);
    comms_ = std::make_unique<target_comms_korva>(static_cast<int>(soc_), static_cast<int>(core_),
                                                  nullptr, setup.jtag, setup.table);
    comms_->simple_action_value(0, comms_action::zelslow_poll_bits, 7);
    try {
        chain_identity_ = comms_->get_zeljtag_pnp_64();
    } catch (const std::exception& e) {
        log(server_log_level::warning, "quv_core", "%s\n", e.what());
    }
    reg_block_ = std::make_unique<treg_base>();
    status_ = std::make_unique<korva::core_status_tracker>(*comms_, static_cast<int>(soc_),
                                                           static_cast<int>(core_), nullptr);
    if (status_->update_status(true, true) == status::ready) {
        configured_ = configure_core();
    }
}

quv_core::~quv_core() {
    // The models refer to the block, the execution model and the comms: users first.
    context_.reset();
    memory_.reset();
    execution_.reset();
    status_.reset();
}

void quv_core::log(int level, const char* source, const char* format, ...) const {
    char text[900];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_message(static_cast<int>(soc_), static_cast<int>(core_), level, source, "%s", text);
}

void quv_core::sleep_ms(std::uint64_t ms) {
    clock_->sleep_us(ms * 1000);
}

quv_core_settings quv_core::settings() const {
    quv_core_settings s;
    if (settings_ == nullptr) {
        return s;
    }
    const settings_record& probe = settings_->probe_values();
    s.halt_after_reset = probe.probe.halt_after_reset;
    s.reset_duration = probe.probe.reset_duration;
    s.post_reset_delay = probe.probe.post_reset_delay;
    s.reset_on_connect = probe.probe.reset_on_connect;
    s.jtag_clock = probe.probe.jtag_clock;
    return s;
}

void quv_core::require_configured() const {
    if (!configured_ || !context_) {
        raise(exceptions::code::not_available, core_text::core_offline);
    }
}

void quv_core::check_thread(std::uint32_t thread) const {
    if (thread != 0) {
        raise(exceptions::code::bad_parameter, "thread out of range");
    }
}

// ---------------------------------------------------------------------------------------------
// Configuration and start-up

bool quv_core::read_memory_layout() {
    std::uint32_t words[6] = {};
    if (!execution_->bus().read_block(reg_block_->block_base + jov_register::memory_layout, 6,
                                      words)) {
        return false;
    }
    reg_block_->mmr_start = words[0];
    reg_block_->mmr_len = words[1];
    reg_block_->perip_start = words[2];
    reg_block_->perip_len = words[3];
    reg_block_->code_start = words[4];
    reg_block_->code_len = words[5];
    return true;
}

bool quv_core::configure_core() {
    const char* source = "configure_core";
    // A description that does not say who resets the system resets the single Jov.
    if (descriptor_->reset_master == tdd::not_given) {
        descriptor_->reset_master = 0;
    }
    jov_bus bus(*comms_);
    // The description keeps the identification words once read, so that a later configuration
    // and the host's view of the chain table both see the words of the core. A word of 0 or -1
    // there has not been read (0 is no Jov's id, and a revision of 0 says nothing).
    const auto cached = [](std::uint32_t word) { return word != 0 && word != tdd::not_given; };
    if (!sys_core_id_known_ && cached(descriptor_->core_id_reg)) {
        sys_core_id_ = descriptor_->core_id_reg;
        sys_core_id_known_ = true;
    }
    if (!core_rev_known_ && cached(descriptor_->core_config2)) {
        core_rev_ = descriptor_->core_config2;
        core_rev_known_ = true;
    }
    if (!sys_core_id_known_) {
        std::uint32_t id = 0;
        if (!bus.read(quv_bus::jov_core_id, id)) {
            log(server_log_level::error, source, "Failed to %s.\n", "read the JOV SYS Core ID");
            return false;
        }
        sys_core_id_ = id;
        sys_core_id_known_ = true;
        descriptor_->core_id_reg = sys_core_id_;
        log(server_log_level::info, source, "JOV SYS Core ID 0x%08x\n", sys_core_id_);
    }
    if (!core_rev_known_) {
        core_rev_ = 0;
        const std::uint32_t type = sys_core_id_ & 0xFFFFu;
        if ((sys_core_id_ >> 16) == jov_family && (type < 1 || type > 5)) {
            std::uint32_t rev = 0;
            if (bus.read(quv_bus::core_revision, rev)) {
                core_rev_ = rev;
                log(server_log_level::info, source, "JOV Core core rev 0x%08x\n", core_rev_);
            }
        }
        core_rev_known_ = true;
        descriptor_->core_config2 = core_rev_;
    }
    quv_version_ = quv_version_of(sys_core_id_, core_rev_);
    log(server_log_level::info, source, "QUV Version %d\n", quv_version_);

    // The models refer to the block and to each other: the users go first.
    context_.reset();
    memory_.reset();
    execution_.reset();
    reg_block_ = std::make_unique<treg_base>();
    reg_block_->block_base = jov_block_base(sys_core_id_, jov_index_);
    execution_ = std::make_unique<texecution_quv>(*reg_block_, *comms_, static_cast<int>(core_),
                                                  static_cast<int>(soc_), jtag_.get());
    execution_->sys_core_id = sys_core_id_;
    // When the layout cannot be read the defaults stay.
    read_memory_layout();
    execution_->set_debug_access(true);
    memory_ = std::make_unique<tmemory_quv>(*reg_block_, *comms_, *execution_,
                                            static_cast<int>(core_), static_cast<int>(soc_));
    context_ = std::make_unique<tcontext_quv>(static_cast<int>(soc_), static_cast<int>(core_),
                                              *reg_block_, *comms_, *execution_);
    inquiry_failures_ = 0;
    return true;
}

bool quv_core::set_core_identity(std::uint32_t, std::uint32_t id) {
    identity_cached_ = true;
    sys_core_id_ = id;
    return true;
}

void quv_core::on_connect_target(std::uint32_t force_reset_event) {
    identity_confirmed_ = true;
    if (force_reset_event != 0) {
        status_->note_event(korva::core_event::reset_latch, true);
    }
    status_->note_event(korva::core_event::reset_latch, false);
    log(server_log_level::info, "on_connect_target", "Attempting to reset the target...\n");
    if (!target_reset_and_startup(settings().reset_on_connect)) {
        log(server_log_level::error, "on_connect_target",
            "Error, target connect was not successful!\n");
    }
}

void quv_core::reset(std::uint32_t, reset_type, std::uint32_t) {
    log(server_log_level::info, "reset", "reset\n");
    status_->note_event(korva::core_event::reset_latch, true);
    if (!target_reset_and_startup(true)) {
        raise(exceptions::code::command_fatal, core_text::execute_failed);
    }
    status_->note_event(korva::core_event::reset_latch, false);
}

bool quv_core::target_reset_and_startup(bool do_reset) {
    const char* source = "target_reset_and_startup";
    const quv_core_settings s = settings();
    const bool single = descriptor_->reset_master == 0;
    log(server_log_level::info, source, "    Startup options:\n");
    log(server_log_level::info, source, "      %salt after target reset.\n",
        s.halt_after_reset ? "H" : "Do not h");
    log(server_log_level::info, source, "      JTAG clock frequency = %uHz\n", s.jtag_clock);
    log(server_log_level::info, "reset_vrell_state", "Reseting state\n");
    status_->clear_latched_events();
    if (configured_ && execution_) {
        execution_->debug_access = false;
    }
    const std::uint8_t st = status_->update_status(true, true);
    bool reset_now = do_reset;
    switch (st) {
    case status::disabled:
        log(server_log_level::warning, source, "    Debug support is disabled.\n");
        return false;
    case status::absent:
        log(server_log_level::warning, source, "    System is powered off.\n");
        return false;
    case 3:
        log(server_log_level::warning, source, "    System is currently held in a reset state.\n");
        return false;
    case status::offline:
    case status::in_reset:
        log(server_log_level::warning, source,
            st == status::offline ? "    Core is currently in an offline state.\n"
                                  : "    Core is currently held in an reset state.\n");
        if (!do_reset) {
            return false;
        }
        break;
    default:
        if (!do_reset) {
            log(server_log_level::warning, source, "    Target Reset\n");
        }
        break;
    }
    if (reset_now) {
        reset_target(single);
        if (!comms_->simple_action(0, comms_action::is_powered)) {
            log(server_log_level::error, source, "Error, Target can't be reset.\n");
            status_->set_status(status::needs_start);
            return false;
        }
    }
    if (!configured_ || !enable_debug_support(s.halt_after_reset, single)) {
        log(server_log_level::error, source, "Error, debug support failed.\n");
        status_->set_status(status::needs_start);
        return false;
    }
    log(server_log_level::warning, source, "    Debug support enabled.\n");
    status_->set_status(status::ready);
    return true;
}

void quv_core::reset_target(bool single) {
    const char* source = "reset_target";
    const quv_core_settings s = settings();
    if (single) {
        log(server_log_level::warning, source, " Reseting Single JOV only\n");
        if (comms_->simple_action(0, comms_action::has_zeljtag_v12_min)) {
            comms_->assert_reset(comms_reset::soft, true);
        } else {
            jov_bus(*comms_).write(reg_block_->block_base + jov_register::control,
                                   jov_control::reset);
        }
        sleep_ms(10);
        status_->note_event(korva::core_event::reset_latch, true);
    } else {
        log(server_log_level::info, source, "    Issuing Reset\n");
        comms_->assert_reset(comms_reset::system, false);
        sleep_ms(s.reset_duration);
        comms_->assert_reset(comms_reset::system, true);
        log(server_log_level::info, source, "    Reset Issued\n");
        sleep_ms(s.post_reset_delay);
    }
    status_->set_reset_expected(true);
    status_->update_status(true, true);
}

bool quv_core::enable_debug_support(bool halt, bool skip_port_reset) {
    const char* source = "enable_debug_support";
    log(server_log_level::info, source, "    enabling debug support...\n");
    if (!skip_port_reset) {
        comms_->assert_reset(comms_reset::tap_both, true);
    }
    comms_->simple_action_enable(0, comms_action::is_korva_slow, true);
    std::uint32_t id = 0;
    if (!jov_bus(*comms_).read(quv_bus::jov_core_id, id)) {
        log(server_log_level::error, source, "Failed to %s.\n", "read KORVA_ID");
        return false;
    }
    set_core_identity(expected_id_, id);
    log(server_log_level::info, source,
        "    JOV Core version: Group %x, Id %x, Configuration %x \n", id >> 24, id >> 16 & 0xFFu,
        id & 0xFFFFu);
    static const char* const versions[5] = {
        ("\tQUV system version (assumption made on JOV id) : *** reporting zero which could be "
         "QUV210 but it has no debug port !!!\n"),
        "\tQUV system version (assumption made on JOV id) : 220\n",
        "\tQUV system version (assumption made on JOV id) : 230\n",
        "\tQUV system version (assumption made on JOV id) : 310\n",
        "\tQUV system version (assumption made on JOV id) : 320\n"};
    if ((id & 0xFFFFu) < 5) {
        log(server_log_level::info, source, "%s", versions[id & 0xFFFFu]);
    }
    if (!read_thread_info(halt)) {
        log(server_log_level::error, source, "Failed to %s.\n", "initialise threads");
        return false;
    }
    return true;
}

bool quv_core::read_thread_info(bool halt) {
    const char* source = "read_thread_info";
    if (!execution_->is_halted() && halt) {
        const bool ok = execution_->halt();
        log(server_log_level::warning, source, "%s Suspending quv thread \n",
            ok ? "      " : "FAILED");
    }
    std::uint32_t pc = 0;
    if (!execution_->read_pc(pc)) {
        return false;
    }
    log(server_log_level::info, source, "     QUV Thread     PC=0x%08lx, state is %s\n",
        static_cast<unsigned long>(pc), execution_->is_halted() ? "Stopped" : "Enabled");
    return true;
}

// ---------------------------------------------------------------------------------------------
// Monitoring and inquiry

bool quv_core::monitor_target(std::uint32_t attention, bool poll) {
    const char* source = "monitor_target";
    if (!poll) {
        monitoring_ = false;
        return true;
    }
    if (!monitoring_) {
        return true;
    }
    bool forced = false;
    bool poll_now = attention != 0;
    if (first_poll_) {
        poll_timer_.start(poll_ms);
        first_poll_ = false;
        poll_now = true;
    }
    if (poll_now && inquiry_failures_ <= most_failures) {
        forced = true;
        status_->update_status(true, true);
    } else if (status_->get_status() == status::ready) {
        if (poll_now) {
            forced = true;
        }
        if (status_->update_status(false, true) != status::ready) {
            poll_timer_.expire();
        }
    }
    if (!poll_timer_.expired()) {
        return true;
    }
    if (inquiry_failures_ > most_failures) {
        inquiry_failures_ = most_failures;
    }
    // The timer paces the polls of a core that is not ready: without a poll of the JTAG status
    // a core seen off line (or in reset) at the port's status register would never be seen back.
    const std::uint8_t st =
        status_->update_status(forced || status_->get_status() != status::ready, true);
    if (!identity_confirmed_) {
        identity_confirmed_ = true;
        if (comms_->identify_scan() != expected_id_ ||
            comms_->get_zeljtag_pnp_64() != chain_identity_) {
            log(server_log_level::warning, source, "Target has changed!\n");
            return false;
        }
    }
    if (st == last_status_) {
        return true;
    }
    last_status_ = st;
    std::uint64_t next = poll_ms;
    switch (st) {
    case status::disabled:
        log(server_log_level::info, source, "Target is running with no debug support.\n");
        break;
    case status::needs_start:
        log(server_log_level::info, source,
            "Target is not ready (needs manual reset and start up).\n");
        next = 5000;
        break;
    case status::absent:
        log(server_log_level::info, source, "Target is powered off.\n");
        identity_confirmed_ = false;
        return false;
    case 3:
        log(server_log_level::info, source, "Target is currently in a hard reset state!\n");
        break;
    case status::ready:
        // A core that was not ready when it was made is configured now, and from then on
        // answers as configured.
        if (!configured_) {
            configured_ = configure_core();
        }
        log(server_log_level::info, source, "Core is Ready \n");
        break;
    case status::offline:
        log(server_log_level::info, source, "Core is currently offline!\n");
        next = 3000;
        break;
    case status::in_reset:
        log(server_log_level::info, source, "Core is currently in reset!\n");
        next = 5000;
        break;
    default:
        log(server_log_level::info, source,
            "Error, 'quv_processor::monitor_target()', bad system status.\n");
        break;
    }
    poll_timer_.start(next);
    return true;
}

core_state quv_core::get_state(std::uint32_t thread, std::int32_t, bool full) {
    core_state record;
    const std::uint8_t s = status_->get_status();
    switch (s) {
    case status::disabled:
        record.state = core_state_code::running_no_debug;
        return record;
    case status::needs_start:
        record.state = core_state_code::target_not_ready;
        return record;
    case status::absent:
        record.state = core_state_code::powered_off;
        return record;
    case 3:
        record.state = core_state_code::in_reset;
        return record;
    case status::offline:
    case status::in_reset:
        record.state = core_state_code::core_offline;
        return record;
    case status::ready:
        break;
    default:
        log(server_log_level::error, "get_state", "bad sys_stat in 'xq_target_inquiry().'\n");
        raise(exceptions::code::command_fatal, core_text::bad_target_status);
    }
    if (!configured_) {
        record.state = core_state_code::core_offline;
        return record;
    }
    check_thread(thread);
    if (!full) {
        inquiry_failures_ = 0;
        return record;
    }
    if (build_inquiry_details(record, thread)) {
        inquiry_failures_ = 0;
        return record;
    }
    log(server_log_level::error, "get_state", "xq_target_inquiry failed\n");
    ++inquiry_failures_;
    if (inquiry_failures_ > most_failures) {
        poll_timer_.start(failed_poll_ms);
        status_->set_status(status::offline);
    } else {
        status_->set_status(status::needs_start);
    }
    raise(exceptions::code::busy, core_text::inquiry_failed);
}

bool quv_core::build_inquiry_details(core_state& record, std::uint32_t) {
    const std::uint32_t word = execution_->read_status();
    std::uint32_t pc = 0;
    if (!execution_->read_pc(pc)) {
        return false;
    }
    const std::uint32_t reason = quv_version_ < 450 ? word >> 28 & 3u : word >> 20 & 7u;
    if ((word & jov_control::running) != 0) {
        suspend_state_ = 0;
        record.state = core_state_code::running;
        record.pc = pc;
        execution_->state = run_state::running;
        return true;
    }
    std::uint32_t flags = reason;
    switch (reason) {
    case 0:
        suspend_state_ = 9;
        execution_->state = run_state::halted_reason_0;
        break;
    case 1:
        suspend_state_ = context_->is_breakpoint_address(pc) ? 1 : 0;
        execution_->state = run_state::halted;
        break;
    case 2:
        if (!breakpoint_rewound_ && pc != 0) {
            std::uint32_t code[3] = {};
            bool match = false;
            const bool variable = quv_version_ >= 450 && (sys_core_id_ & 0xFFFFu) > 15;
            if (variable) {
                if (!memory_->code_read(12 * ((pc - 1) / 4), 3, code)) {
                    return false;
                }
                // The bytes of the word as the code read gives it (first and third words
                // swapped).
                std::uint8_t bytes[12];
                std::memcpy(bytes, code, 12);
                const std::uint8_t* at = bytes + 3 * ((pc - 1) % 4);
                match = at[0] == 0x35 && at[1] == 0xFF && at[2] == 0xFF;
            } else {
                if (!memory_->code_read(12 * (pc - 1), 3, code)) {
                    return false;
                }
                // Host order back to target order.
                match = code[2] == 0xFFFFFFE6u && code[1] == 0xFFFFFFFFu && code[0] == 0xFFFFFFFFu;
            }
            if (match) {
                breakpoint_rewound_ = true;
                if (!execution_->write_pc(pc - 1)) {
                    return false;
                }
                pc -= 1;
            }
        }
        suspend_state_ = 2;
        execution_->state = run_state::halted;
        break;
    case 3:
        flags = 0x83;
        suspend_state_ = 4;
        execution_->state = run_state::halted;
        break;
    case 4:
        suspend_state_ = 0;
        execution_->state = run_state::halted;
        break;
    default:
        log(server_log_level::warning, "build_inquiry_details", "Unknown halt state: %d\n",
            static_cast<int>(reason));
        suspend_state_ = 0;
        execution_->state = run_state::halted;
        break;
    }
    if (reason != 2) {
        breakpoint_rewound_ = false;
    }
    record.pc = pc;
    record.detail_2 = 0;
    static const std::uint8_t states[10] = {1, 7, 6, 1, 3, 5, 2, 1, 10, 8};
    if (suspend_state_ > 9) {
        std::printf("Unknown m_suspend_state = %u", suspend_state_);
        raise(exceptions::code::command_fatal, core_text::bad_inquiry_status);
    }
    if (suspend_state_ == 3) {
        flags |= 0x100;
    } else if (suspend_state_ == 4) {
        flags |= 0x80;
    }
    record.state = states[suspend_state_];
    record.detail_1 = flags;
    monitoring_ = true;
    return true;
}

std::uint32_t quv_core::status_flags() {
    return status_->get_flags();
}

void quv_core::reset_event_history() {
    status_->clear_reported_events();
}

// ---------------------------------------------------------------------------------------------
// Run control

void quv_core::suspend(std::uint32_t thread, std::int32_t) {
    require_configured();
    check_thread(thread);
    if (!execution_->halt()) {
        raise(exceptions::code::command_fatal, core_text::suspend_failed);
    }
}

std::uint32_t quv_core::resume(const std::vector<thread_selector>& targets, bool step, bool) {
    require_configured();
    // Every thread is checked before the Jov runs: a refused list leaves it as it was.
    for (const thread_selector& target : targets) {
        check_thread(target.thread);
    }
    for (std::size_t n = 0; n < targets.size(); ++n) {
        // The core interface carries one step, not a count.
        if (!execution_->resume(step ? 1 : 0)) {
            raise(exceptions::code::command_fatal, core_text::resume_failed);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Memory

bool quv_core::read_memory(std::uint32_t thread, std::uint32_t, std::uint32_t,
                           std::uint32_t memory_type, std::uint32_t, std::uint32_t element_count,
                           std::uint32_t element_size, std::uint64_t address, reply_area buffer) {
    require_configured();
    check_thread(thread);
    // The Jov moves whole words, never more than the reply holds.
    const std::uint64_t bytes = std::uint64_t{element_count} * element_size;
    if (bytes > buffer.capacity || address > 0xFFFFFFFFu) {
        raise(exceptions::code::bad_parameter, "memory request does not fit the buffer");
    }
    require_whole_words(bytes);
    const auto words = static_cast<std::uint32_t>(bytes / 4);
    if (words == 0) {
        return true;
    }
    std::vector<std::uint32_t> scratch(words);
    if (!memory_->read_memory(memory_type, static_cast<std::uint32_t>(address), 4, scratch.data(),
                              words, false)) {
        return false;
    }
    std::memcpy(buffer.data, scratch.data(), 4u * words);
    return true;
}

bool quv_core::write_memory(std::uint32_t thread, std::uint32_t, std::uint32_t,
                            std::uint32_t memory_type, std::uint32_t, std::uint32_t element_count,
                            std::uint32_t element_size, std::uint64_t address, request_bytes data) {
    require_configured();
    check_thread(thread);
    const std::uint64_t bytes = std::uint64_t{element_count} * element_size;
    if (bytes > data.size || address > 0xFFFFFFFFu) {
        raise(exceptions::code::bad_parameter, "memory request does not fit the buffer");
    }
    require_whole_words(bytes);
    const auto words = static_cast<std::uint32_t>(bytes / 4);
    if (words == 0) {
        return true;
    }
    std::vector<std::uint32_t> scratch(words);
    std::memcpy(scratch.data(), data.data, 4u * words);
    if (!memory_->write_memory(memory_type, static_cast<std::uint32_t>(address), 4, scratch.data(),
                               words, false)) {
        return false;
    }
    if (memory_type == memory_type::code) {
        execution_->code_written = true;
    }
    return true;
}

std::uint32_t quv_core::read_mod_write(std::uint32_t thread, std::uint32_t,
                                       std::uint32_t operation_count, std::uint32_t memory_type,
                                       std::uint32_t, const rmw_operation& operation,
                                       std::uint32_t element_size, std::uint64_t address,
                                       std::uint64_t new_value, std::uint64_t modify_mask,
                                       reply_area buffer) {
    require_configured();
    memory::rmw_options options;
    options.restore = operation.restore != 0;
    options.read_back = operation.new_values != 0;
    options.return_old = operation.old_values != 0;
    options.operation = operation.op;
    std::vector<std::uint8_t> output(memory::rmw_output_size, 0);
    const std::uint32_t written = memory::read_mod_write(
        *memory_, thread, operation_count, static_cast<std::uint8_t>(memory_type), options,
        element_size, TargetAddress(address & 0xFFFFFFFFu, TargetAddress::kind_32), new_value,
        modify_mask, output.data());
    if (written > buffer.capacity || (written != 0 && buffer.data == nullptr)) {
        raise(exceptions::code::bad_parameter, "Read-modify-write results do not fit the reply");
    }
    if (written != 0) {
        std::memcpy(buffer.data, output.data(), written);
    }
    return written;
}

// ---------------------------------------------------------------------------------------------
// Registers and contexts

void quv_core::read_register_list(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                  const register_list_out& registers) {
    require_configured();
    check_thread(thread);
    execution_->set_debug_access(true);
    for_each_register(registers.entries, registers.values.capacity,
                      [&](std::uint32_t number, std::uint32_t size, std::size_t position) {
                          std::uint32_t value = 0;
                          // A register that cannot be read fails the list: a 0 in its place
                          // would be taken for the register's value.
                          if (!context_->read_register(number, value)) {
                              raise(exceptions::code::command_fatal, "register read failed");
                          }
                          std::memset(registers.values.data + position, 0, value_bytes(size));
                          store_u32(registers.values.data + position, size == 1   ? value & 0xFFu
                                                                      : size == 2 ? value & 0xFFFFu
                                                                                  : value);
                      });
}

void quv_core::write_register_list(std::uint32_t thread, std::uint32_t, std::uint32_t,
                                   const register_list_in& registers) {
    require_configured();
    check_thread(thread);
    // The whole list is checked before anything is written: a refused list leaves every
    // register as it was, not the ones before the entry at fault changed.
    for_each_register(registers.entries, registers.values.size,
                      [](std::uint32_t number, std::uint32_t, std::size_t) {
                          if (!tcontext_quv::reaches_register(number)) {
                              raise(exceptions::code::command_fatal, "register write failed");
                          }
                      });
    execution_->set_debug_access(true);
    for_each_register(registers.entries, registers.values.size,
                      [&](std::uint32_t number, std::uint32_t size, std::size_t position) {
                          std::uint32_t value = load_u32(registers.values.data + position);
                          value = size == 1 ? value & 0xFFu : size == 2 ? value & 0xFFFFu : value;
                          if (!context_->write_register(number, value)) {
                              raise(exceptions::code::command_fatal, "register write failed");
                          }
                      });
}

bool quv_core::access_context(std::uint32_t thread, std::uint32_t, std::uint32_t,
                              std::uint32_t kind, std::uint16_t size, reply_area buffer,
                              bool read) {
    require_configured();
    check_thread(thread);
    if (size > buffer.capacity) {
        raise(exceptions::code::bad_parameter, "context does not fit the buffer");
    }
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, general_context_words * 4), 0);
    if (read) {
        std::uint16_t got = size;
        if (!context_->read_context(kind, bytes.data(), got)) {
            return false;
        }
        // A context of no bytes may come without a buffer at all.
        if (size > 0) {
            std::memcpy(buffer.data, bytes.data(), std::min<std::size_t>(got, size));
        }
        return true;
    }
    if (size > 0) {
        std::memcpy(bytes.data(), buffer.data, size);
    }
    return context_->write_context(kind, bytes.data(), size);
}

// ---------------------------------------------------------------------------------------------
// What a Jov does not offer

// ---------------------------------------------------------------------------------------------
// The factory

std::shared_ptr<core> create_quv_core(const core_model_request& request) {
    if (!request.descriptor || request.descriptor->form() != tdd::core_form::korva ||
        request.context == nullptr) {
        raise(exceptions::code::command_fatal, "Quv core without a Korva description");
    }
    quv_core_setup setup;
    setup.soc_number = request.soc_index;
    setup.core_number = request.core_index;
    setup.jov_index = request.quv_index;
    setup.jtag = request.context->jtag;
    setup.table = request.context->table;
    setup.descriptor = static_cast<tdd::korva_core*>(request.descriptor.get());
    setup.settings = request.context->settings;
    setup.expected_id = request.context->jtag_id;
    auto made = std::make_shared<quv_core>(setup);
    made->on_connect_target(0);
    return made;
}

void register_quv_core_model() {
    set_core_model_factory(core_model::quv, &create_quv_core);
}

} // namespace quv
