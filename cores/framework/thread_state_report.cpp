#include "cores/framework/thread_state_report.h"

#include "cores/framework/core.h"
#include "cores/framework/simulator_processor.h"
#include "foundation/base/exceptions.h"

namespace {

const char* const thread_out_of_range_text = "Thread number out of range";
const char* const unsettled_text = "Thread state did not settle";

constexpr std::uint8_t code_failed = 1;
constexpr std::uint8_t code_bad_parameter = 3;

// Run modes the report tells apart.
constexpr std::uint32_t run_mode_exception = 1;
constexpr std::uint32_t run_mode_reset = 2;

// Sub-codes of the reported states.
constexpr std::uint8_t detail_halted = 1;
constexpr std::uint8_t detail_halted_kind_5 = 2;
constexpr std::uint8_t detail_step_after_reset = 7;
constexpr std::uint8_t detail_step = 8;

thread_state_record running_record() {
    thread_state_record record;
    record.state = core_state_code::running;
    record.pc = integer_variant(running_thread_pc);
    return record;
}

thread_status_record& entry_of(thread_tracker& tracker, std::uint32_t thread) {
    if (thread >= tracking::max_threads) {
        exceptions::raise_category_error(code_bad_parameter, thread_out_of_range_text);
    }
    if (tracker.size() <= thread) {
        tracker.resize(std::size_t{thread} + 1);
    }
    return tracker[thread];
}

integer_variant read_pc(simulator::processor& processor, std::uint32_t thread) {
    integer_variant pc = processor.read_register(thread, processor.pc_register_index());
    if (processor.is_big_endian()) {
        pc.byte_swap();
    }
    return pc;
}

} // namespace

thread_state_record stored_record(const thread_status_record& entry) {
    thread_state_record record;
    record.state = entry.status[0];
    record.detail = entry.status[1];
    record.flag_1 = entry.status[2];
    record.flag_2 = entry.status[3];
    record.halt_code = static_cast<std::uint16_t>(entry.status[4] | (entry.status[5] << 8));
    record.pc = entry.value;
    return record;
}

void store_record(thread_status_record& entry, const thread_state_record& record) {
    entry.status = {record.state,
                    record.detail,
                    record.flag_1,
                    record.flag_2,
                    static_cast<std::uint8_t>(record.halt_code & 0xff),
                    static_cast<std::uint8_t>(record.halt_code >> 8)};
    entry.value = record.pc;
}

void begin_new_run(thread_status_record& entry) {
    entry.flags[tracking::latched_request] = entry.flags[tracking::request];
    entry.run_mode = 0;
    entry.flags[tracking::request] = 0;
    entry.marked = false;
    entry.mode_flags[tracking::last_command] = 0;
    entry.mode_flags[tracking::stopped_by_request] = 0;
    entry.mode_flags[tracking::event_pending] = 1;
}

void note_host_resume(thread_tracker& tracker, std::uint32_t thread) {
    begin_new_run(entry_of(tracker, thread));
}

thread_state_record report_thread_state(thread_tracker& tracker, simulator::processor& processor,
                                        std::uint32_t thread) {
    // A moved program counter is read again and judged afresh, without asking about the thread
    // itself again.
    bool pc_moved = false;
    for (unsigned round = 0; round < tracking::max_evaluations; ++round) {
        if (!pc_moved) {
            if (processor.held()) {
                thread_state_record record;
                clear_record(record);
                record.state = core_state_code::running_no_debug;
                return record;
            }
            if (!processor.is_stopped(thread)) {
                begin_new_run(entry_of(tracker, thread));
                return running_record();
            }
        }
        pc_moved = false;
        thread_status_record& entry = entry_of(tracker, thread);
        if (entry.mode_flags[tracking::event_pending]) {
            processor.acknowledge_event(thread, entry);
            entry.mode_flags[tracking::event_pending] = 0;
        }
        const integer_variant pc = read_pc(processor, thread);
        if (entry.marked && pc == entry.value) {
            return stored_record(entry);
        }

        const bool stopped_by_request = entry.mode_flags[tracking::stopped_by_request] != 0;
        const bool by_command = stopped_by_request || entry.mode_flags[tracking::last_command];
        std::uint32_t kind = processor.stop_reason(thread, pc, 0);
        bool run_mode_record = false;
        if (kind == simulator::stop_kind::other) {
            if (entry.flags[tracking::latched_request]) {
                kind = simulator::stop_kind::debug_break;
            } else if (by_command) {
                kind = simulator::stop_kind::none;
            } else if (entry.run_mode != 0) {
                run_mode_record = true;
            } else {
                kind = simulator::stop_kind::by_probe;
            }
        } else if (kind == simulator::stop_kind::single_step || entry.run_mode == run_mode_reset) {
            run_mode_record = true;
        }

        thread_state_record record;
        if (run_mode_record) {
            if (entry.run_mode == run_mode_exception) {
                record.state = core_state_code::exception;
                record.detail = 0;
            } else {
                record.state = core_state_code::single_stepped;
                record.detail =
                    entry.run_mode == run_mode_reset ? detail_step_after_reset : detail_step;
            }
        } else {
            record.state = core_state_code::halted_by_probe;
            record.detail = detail_halted;
            bool resolve = false;
            switch (kind) {
            case simulator::stop_kind::debug_break:
                record.flag_1 = 1;
                break;
            case simulator::stop_kind::second_halt:
                record.detail = detail_halted_kind_5;
                break;
            case simulator::stop_kind::none:
                if (by_command) {
                    if (stopped_by_request) {
                        record.state = core_state_code::stopped;
                        record.detail = 0;
                    }
                    record.flag_2 = 1;
                } else {
                    resolve = true;
                }
                break;
            case simulator::stop_kind::breakpoint_1:
            case simulator::stop_kind::breakpoint_2:
            case simulator::stop_kind::breakpoint_3:
                resolve = true;
                break;
            default:
                break;
            }
            if (resolve) {
                const std::uint32_t outcome = processor.handle_break(thread, kind, pc);
                if (outcome == simulator::break_result::runs_on) {
                    entry.marked = false;
                    return running_record();
                }
                if (outcome == simulator::break_result::evaluate_again) {
                    continue;
                }
                if (outcome == simulator::break_result::pc_moved) {
                    pc_moved = true;
                    continue;
                }
            }
        }
        record.halt_code = processor.halt_code(thread, kind, pc);
        record.pc = pc;
        store_record(entry, record);
        entry.marked = true;
        return record;
    }
    exceptions::raise_category_error(code_failed, unsettled_text);
}

bool request_flag(const thread_tracker& tracker, std::uint32_t thread) {
    return thread < tracker.size() && tracker[thread].flags[tracking::request] != 0;
}

void clear_record(thread_state_record& record) {
    record.state = 0;
    record.detail = 0;
    record.flag_1 = 0;
    record.flag_2 = 0;
    record.halt_code = 0;
    record.pc = integer_variant();
}
