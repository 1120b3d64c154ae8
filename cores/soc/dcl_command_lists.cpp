#include "cores/soc/dcl_command_lists.h"

#include "cores/framework/dcl/exception.h"
#include "cores/framework/log_numbers.h"
#include "cores/soc/dcl_binding.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/probe/settings_manager.h"
#include "probe_server/probe/settings_record.h"

#include <limits>
#include <set>

namespace {

const char* const bad_version_text = "DCL version number is not 1";
const char* const exception_log_format = "DCL Exception: %s\n";
const char* const exception_reply_format = "DCL Exception in %s : %s";
const char* const instruction_format = "Executing DCL instruction: %s\n";
const char* const no_timed_ids_text = "No timed event ids left";
const char* const timeout_scale_setting = "timeout scale";
// The "timeout scale" value when no settings are given.
constexpr std::uint32_t default_timeout_scale = 50;

// Timed event ids, program-wide, never reused.
std::int32_t next_timed_event_id = dcl_timing::first_timed_event_id;

} // namespace

void dcl_timing::restart_timed_event_ids() noexcept {
    next_timed_event_id = dcl_timing::first_timed_event_id;
}

namespace {

std::uint32_t event_key(std::int32_t event_id) {
    return static_cast<std::uint32_t>(event_id);
}

// The part of an operation's name after its last ':'.
std::string short_name(const std::string& name) {
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Runs f; a failure of the command-list engine is logged under the operation's name and raised
// as code 3.
template <typename F>
auto engine_guard(std::uint32_t soc, std::uint32_t core, const char* operation, F&& f)
    -> decltype(f()) {
    try {
        return f();
    } catch (const dcl::exception& e) {
        log_message(static_cast<int>(soc), static_cast<int>(core), server_log_level::error,
                    operation, exception_log_format, e.what());
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text(exception_reply_format, short_name(operation).c_str(), e.what()));
    }
}

} // namespace

void debug_disassembler::on_execute_instruction(const std::string& line) {
    log_message(no_unit, no_core, server_log_level::info, "on_execute_instruction",
                instruction_format, line.c_str());
}

debug_disassembler& debug_disassembler::instance() {
    static debug_disassembler listener;
    return listener;
}

std::uint64_t dcl_timing::run_time_limit_us(std::uint32_t timeout_scale) {
    const std::uint32_t milliseconds = (timeout_scale * 500u) / 50u;
    return std::uint64_t{milliseconds} * 1000u;
}

dcl_capable_core::dcl_capable_core(std::uint32_t soc_number, std::uint32_t core_number,
                                   const settings_record* settings)
    : soc_number_(soc_number), core_number_(core_number), settings_(settings) {}

dcl_capable_core::~dcl_capable_core() = default;

void dcl_capable_core::check(std::uint32_t thread, std::uint32_t dcl_version) {
    if (dcl_version == 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, bad_version_text);
    }
    check_thread(thread);
}

void dcl_capable_core::check_thread(std::uint32_t thread) {
    if (thread >= thread_count()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, dcl_bad_thread_text);
    }
}

dcl_capable_core::thread_lists& dcl_capable_core::lists_of(std::uint32_t thread) {
    return threads_[thread];
}

std::uint32_t dcl_capable_core::timeout_scale() const {
    if (settings_ == nullptr) {
        return default_timeout_scale;
    }
    return settings_manager::get(*settings_, settings_manager::setting_id(timeout_scale_setting));
}

bool dcl_capable_core::dcl_setup_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                              const std::vector<std::uint32_t>& words,
                                              std::uint32_t& list_id) {
    check(thread, dcl_version);
    return engine_guard(soc_number_, core_number_, "dcl_setup_command_list", [&] {
        thread_lists& lists = lists_of(thread);
        if (!lists.binding) {
            lists.binding =
                make_dcl_context(*this, soc_number_, core_number_,
                                 static_cast<std::int32_t>(thread), channel(), lists.attachments);
        }
        auto decoded = dcl::decode(lists.binding, words);
        list_id = lists.next_id++;
        lists.lists[list_id] = std::move(decoded);
        return true;
    });
}

bool dcl_capable_core::dcl_remove_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                               std::uint32_t list_id) {
    check(thread, dcl_version);
    return engine_guard(soc_number_, core_number_, "dcl_remove_command_list", [&] {
        thread_lists& lists = lists_of(thread);
        lists.lists.erase(list_id);
        for (auto& event : lists.attachments) {
            event.second.erase(list_id);
        }
        return true;
    });
}

bool dcl_capable_core::dcl_attach_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                               std::uint32_t list_id, std::int32_t event_id) {
    check(thread, dcl_version);
    return engine_guard(soc_number_, core_number_, "dcl_attach_command_list", [&] {
        thread_lists& lists = lists_of(thread);
        dcl::find_command_list(lists.lists, list_id);
        if (event_id == dcl_event::run_now) {
            dcl_run(thread, list_id, event_id);
        } else {
            lists.attachments[event_key(event_id)].insert(list_id);
        }
        return true;
    });
}

bool dcl_capable_core::dcl_detach_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                               std::uint32_t list_id, std::int32_t event_id) {
    check(thread, dcl_version);
    return engine_guard(soc_number_, core_number_, "dcl_detach_command_list", [&] {
        lists_of(thread).attachments[event_key(event_id)].erase(list_id);
        return true;
    });
}

std::uint32_t dcl_capable_core::dcl_flush_all(std::uint32_t thread, std::uint32_t dcl_version,
                                              timer_event_list& timers) {
    check(thread, dcl_version);
    return engine_guard(soc_number_, core_number_, "dcl_flush_all", [&] {
        thread_lists& lists = lists_of(thread);
        lists.attachments.clear();
        lists.lists.clear();
        lists.next_id = lists.first_id;
        remove_timed_events(timers, core_number_, soc_number_, thread);
        for (auto it = timed_events_.begin(); it != timed_events_.end();) {
            it = it->second.thread == thread ? timed_events_.erase(it) : std::next(it);
        }
        return std::uint32_t{1};
    });
}

bool dcl_capable_core::dcl_remove_event(std::uint32_t thread, std::uint32_t dcl_version,
                                        std::int32_t event_id) {
    check(thread, dcl_version);
    lists_of(thread).attachments.erase(event_key(event_id));
    const auto timed = timed_events_.find(event_id);
    if (timed != timed_events_.end() && timed->second.thread == thread) {
        timer_event_list& timers = *timed->second.timers;
        timers.remove_if([&](const timer_event& e) {
            return e.id == event_id && e.soc == soc_number_ && e.core == core_number_ &&
                   e.list_id == thread;
        });
        timed_events_.erase(timed);
    }
    return true;
}

bool dcl_capable_core::dcl_setup_timed_event(std::uint32_t thread, std::uint32_t dcl_version,
                                             std::uint32_t period, std::uint32_t value,
                                             std::int32_t& event_id, timer_event_list& timers) {
    check(thread, dcl_version);
    if (period == dcl_timing::idle_period_us && value == 0) {
        event_id = dcl_event::idle;
        return true;
    }
    if (next_timed_event_id == std::numeric_limits<std::int32_t>::min()) {
        exceptions::raise_category_error(exceptions::code::command_fatal, no_timed_ids_text);
    }
    timer_event event;
    event.period = period / 1000u;
    event.id = next_timed_event_id--;
    event.soc = soc_number_;
    event.core = core_number_;
    event.list_id = thread;
    event.limited = value != 0;
    event.remaining = value;
    add_event(timers, event);
    timed_events_[event.id] = {thread, &timers};
    event_id = event.id;
    return true;
}

bool dcl_capable_core::dcl_run_periodic(std::int32_t event_id) {
    bool ran = false;
    const std::uint32_t threads = thread_count();
    for (auto& entry : threads_) {
        if (entry.first >= threads) {
            break;
        }
        const auto attached = entry.second.attachments.find(event_key(event_id));
        if (attached == entry.second.attachments.end()) {
            continue;
        }
        // A list may attach or detach lists while it runs: run the ids attached now.
        const std::set<std::uint32_t> ids = attached->second;
        for (const std::uint32_t id : ids) {
            dcl_run(entry.first, id, event_id);
            ran = true;
        }
    }
    return ran;
}

integer_variant dcl_capable_core::dcl_run(std::uint32_t thread, std::uint32_t list_id,
                                          std::int32_t event_id) {
    check_thread(thread);
    return engine_guard(soc_number_, core_number_, "dcl_run", [&] {
        const std::shared_ptr<dcl::decoded_command_list> list =
            dcl::find_command_list(lists_of(thread).lists, list_id);
        dcl::disassembler_listener* listener = global_log_level() >= server_log_level::info
                                                   ? &debug_disassembler::instance()
                                                   : nullptr;
        return dcl::run(*list, list_id, event_key(event_id), listener,
                        dcl_timing::run_time_limit_us(timeout_scale()));
    });
}

dcl::attach_map dcl_capable_core::attachments(std::uint32_t thread) const {
    const auto found = threads_.find(thread);
    return found == threads_.end() ? dcl::attach_map() : found->second.attachments;
}
