#include "simulators/target/sim_handler.h"

#include "cores/framework/virtual_vrell_utilities.h"
#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"
#include "probe_server/serve_loop.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "simulators/channels/store.h"
#include "simulators/target/memory_writer.h"
#include "simulators/target/sim_command_layout.h"

#include <algorithm>
#include <array>
#include <vector>

// Run control of simulator targets: halting for commands and for the host, running and
// stepping, the inquiry of run state, the idle step, channels, breakpoints the simulator keeps
// and the thread contexts of a thread. The processor halts and runs; the thread states remember
// why a thread is halted.

namespace simulator {

namespace {

// Tries of the processor's wait for a halted thread.
constexpr std::uint32_t stop_tries = 2000;
// The simulator's own error for a thread that did not stop.
constexpr std::uint8_t not_stopped_code = 9;

const char* const not_stopped_format = "Thread %d did not not stop on request";
const char* const enabling_idle_text = "Enabling idle processing due to inquiry";
const char* const bad_breakpoint_type_text = "unsupported breakpoint type";
const char* const too_many_tcs_text = "more tcs present that buffer size=256";
const char* const no_channels_text = "The target has no channels";
const char* const too_many_steps_format =
    "Step count %u is more than the %u steps one resume takes";

// Every step is a call into the simulator made while the serve loop waits, so a count near
// 2^32 would hold the server for hours; a host single-steps far fewer instructions at a time.
constexpr std::uint32_t max_steps = 0x10000;

// The thread context set while an inquiry names none.
constexpr std::uint32_t no_active_tc = 255;
constexpr std::size_t max_tcs = 256;

// The inquiry reply: stop address, status, detail, flags, then the channel bitmap.
constexpr std::size_t inquiry_stop_address = payload;
constexpr std::size_t inquiry_status_field = payload + 8;
constexpr std::size_t inquiry_detail_field = payload + 16;
constexpr std::size_t inquiry_flags_field = payload + 24;
constexpr std::size_t inquiry_bitmap = payload + 32;
constexpr std::size_t bitmap_bytes = 32;

// Entries of suspend and resume: two selector numbers and a thread word, little-endian.
constexpr std::size_t entry_size = 12;
constexpr std::uint32_t entry_thread_mask = 0x7FFF;
constexpr std::uint32_t entry_has_context = 0x8000;

struct thread_entry {
    std::uint32_t thread;
    std::uint16_t thread_context;
};

// The threads a suspend or resume addresses in this handler, in order: a host names the first of
// its targets in the header and the others in the payload (as the probe's own sessions read the
// list), so the request's own thread comes first, then the entries from offset that address this
// handler (the selector's SoC and core), each thread once.
std::vector<thread_entry> entries_for(const command_view& command, std::size_t offset,
                                      const target_selector& selector) {
    std::vector<thread_entry> entries{{selector.thread, selector.thread_context}};
    const std::size_t size = command.size();
    const std::size_t count = offset > size ? 0 : (size - offset) / entry_size;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + i * entry_size;
        if (command.le32(at) != selector.soc || command.le32(at + 4) != selector.core) {
            continue;
        }
        const std::uint32_t word = command.le32(at + 8);
        const std::uint16_t context = (word & entry_has_context)
                                          ? static_cast<std::uint16_t>(word >> 16)
                                          : target_selector::no_thread_context;
        const thread_entry entry{word & entry_thread_mask, context};
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const thread_entry& e) {
            return e.thread == entry.thread && e.thread_context == entry.thread_context;
        });
        if (!listed) {
            entries.push_back(entry);
        }
    }
    return entries;
}

} // namespace

// ---- halting ----

void sim_handler::stop_thread(target_selector selector) {
    halt_thread(selector.thread, selector.thread_context, true);
}

void sim_handler::halt_thread(std::uint32_t thread, std::uint16_t thread_context,
                              bool for_command) {
    processor& core = select_processor(thread, thread_context);
    const bool was_running = !core.is_stopped(thread);
    bool noted_for_command = for_command;
    if (was_running) {
        try {
            core.halt(thread);
            core.wait_for_stop(thread, stop_tries);
        } catch (const exceptions::tc_error&) {
            if (!for_command) {
                throw;
            }
            // The command goes on without the halt: the thread is let go again.
            core.resume(thread, false);
            noted_for_command = false;
        } catch (const exceptions::category<255>& e) {
            if (e.code() != not_stopped_code) {
                throw;
            }
            utilities_->error(zel::format_text(not_stopped_format, static_cast<int>(thread)));
        }
    }
    thread_states_.note_halt(thread, was_running, noted_for_command);
}

void sim_handler::suspend(target_selector selector, const command_view& command, reply_buffer&) {
    const std::vector<thread_entry> entries = entries_for(command, payload, selector);
    // Every thread number is checked before any thread is halted.
    for (const thread_entry& e : entries) {
        if (e.thread >= sim_target::thread_context_slots) {
            select_processor(e.thread, e.thread_context);
        }
    }
    for (const thread_entry& e : entries) {
        halt_thread(e.thread, e.thread_context, false);
    }
}

void sim_handler::resume(target_selector selector, const command_view& command, reply_buffer&) {
    if (command.payload_size() < 4) {
        return;
    }
    const std::uint32_t steps = command.u32(payload);
    const std::vector<thread_entry> entries = entries_for(command, payload + 4, selector);
    for (const thread_entry& e : entries) {
        if (e.thread >= sim_target::thread_context_slots) {
            select_processor(e.thread, e.thread_context);
        }
    }
    if (steps > max_steps && !entries.empty()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text(too_many_steps_format, steps, max_steps));
    }
    for (const thread_entry& e : entries) {
        processor& core = select_processor(selector.thread, selector.thread_context);
        if (!core.is_stopped(e.thread)) {
            thread_states_.clear_halt_marks(e.thread);
            continue;
        }
        if (steps == 0) {
            thread_states_.set_stepping(e.thread, false);
            select_processor(selector.thread, selector.thread_context).resume(e.thread, false);
            thread_states_.clear_halt_marks(e.thread);
            continue;
        }
        for (std::uint32_t n = 0; n < steps; ++n) {
            if (n != 0) {
                utilities_->canceller().check();
            }
            thread_states_.set_stepping(e.thread, true);
            select_processor(selector.thread, selector.thread_context).resume(e.thread, true);
            thread_states_.clear_halt_marks(e.thread);
        }
    }
}

// ---- inquiry ----

void sim_handler::inquiry(target_selector selector, const command_view&, reply_buffer& reply) {
    const std::uint32_t thread = selector.thread;
    if (thread >= sim_target::thread_context_slots) {
        // Refused as every other command on such a thread is.
        select_processor(thread, selector.thread_context);
    }
    if (!idle_processing_active_) {
        utilities_->info(enabling_idle_text);
        idle_processing_active_ = true;
    }

    std::uint32_t status = sim_target::powered_off_status();
    std::uint32_t detail = 0;
    std::uint64_t stop_address = 0;
    std::array<std::uint8_t, bitmap_bytes> bitmap{};
    if (core_disabled_) {
        sim_target::run_state disabled;
        disabled.state = sim_target::signal_state::debugging_disabled;
        status = sim_target::inquiry_status(disabled, false).first;
    } else if (processor_) {
        const bool names_context = selector.thread_context != target_selector::no_thread_context;
        if (names_context) {
            processor_->set_active_tc(thread, selector.thread_context & 0xFFu);
        }
        sim_target::run_state record;
        try {
            record = thread_states_.inquire(*processor_, thread);
        } catch (...) {
            if (names_context) {
                processor_->set_active_tc(thread, no_active_tc);
                selected_tc_[thread] = target_selector::no_thread_context;
            }
            throw;
        }
        if (names_context) {
            // The next command that names the context selects it again.
            processor_->set_active_tc(thread, no_active_tc);
            selected_tc_[thread] = target_selector::no_thread_context;
        }
        stop_address = record.stop_address;
        const bool refresh = refresh_pending_->exchange(false);
        const auto answer = sim_target::inquiry_status(record, refresh);
        status = answer.first;
        detail = answer.second;

        auto channels = channels_of(thread);
        for (std::int32_t n : channels->channel_numbers()) {
            // The bitmap has a bit for channels 0 to 255 only.
            if (n < 0 || static_cast<std::size_t>(n) >= bitmap_bytes * 8) {
                continue;
            }
            if (channels->host_end(n)->data_available() != 0) {
                bitmap[static_cast<std::size_t>(n) / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
            }
        }
    }
    reply.put_u64(inquiry_stop_address, stop_address);
    reply.put_u64(inquiry_status_field, status);
    reply.put_u64(inquiry_detail_field, detail);
    reply.put_u64(inquiry_flags_field, 0);
    reply.put_bytes(inquiry_bitmap, bitmap.data(), bitmap.size());
}

// ---- idle step ----

void sim_handler::idle() {
    if (memory_writer_) {
        memory_writer_->wait_idle();
    }
    poll_profilers();
    for (std::uint32_t thread = 0; thread < thread_count(); ++thread) {
        if (idle_processing_active_ && idle_polling_enabled_) {
            processor_->poll_thread(thread_states_.tracker(), thread);
        }
        run_timed_event(thread);
    }
    run_scheduled_events();
}

// ---- channels ----

void sim_handler::read_channel(target_selector selector, const command_view& command,
                               reply_buffer& reply) {
    if (!processor_) {
        return;
    }
    const auto number = static_cast<std::int32_t>(command.u32(payload));
    const std::uint32_t wanted = command.u32(payload + 4);
    auto channels = channels_of(selector.thread);
    auto end = channels->host_end(number);
    // No more than the reply holds after its count word.
    const std::size_t room = reply.limit() > payload + 4 ? reply.limit() - payload - 4 : 0;
    const auto n =
        static_cast<std::uint32_t>(std::min<std::size_t>({end->data_available(), wanted, room}));
    std::vector<std::uint8_t> bytes(n);
    end->read(bytes.data(), n);
    reply.put_bytes(payload + 4, bytes.data(), n);
    reply.put_u32(payload, n);
    reply.set_payload_length(std::size_t{n} + 4);
}

void sim_handler::write_channel(target_selector selector, const command_view& command,
                                reply_buffer& reply) {
    if (!processor_) {
        return;
    }
    const auto number = static_cast<std::int32_t>(command.u32(payload));
    const std::uint32_t count = command.u32(payload + 4);
    auto channels = channels_of(selector.thread);
    auto end = channels->host_end(number);
    // No more than the request carries.
    const auto carried = static_cast<std::uint32_t>(
        std::min<std::size_t>(count, command.payload_size() > 8 ? command.payload_size() - 8 : 0));
    if (end->space() < carried) {
        reply.put_u32(payload, 0);
        return;
    }
    end->write(command.data() + payload + 8, carried);
    reply.put_u32(payload, carried);
}

void sim_handler::channel_status(target_selector selector, const command_view& command,
                                 reply_buffer& reply) {
    const auto number = static_cast<std::int32_t>(command.u32(payload));
    auto channels = channels_of(selector.thread);
    auto end = channels->host_end(number);
    reply.put_u32(payload, end->data_available());
    reply.put_u32(payload + 4, end->space());
}

std::shared_ptr<sim_channels::store> sim_handler::channels_of(std::uint32_t thread) {
    auto channels = utilities_->sample_channels(static_cast<std::int32_t>(thread));
    if (!channels) {
        exceptions::raise_category_error(exceptions::code::not_available, no_channels_text);
    }
    return channels;
}

// ---- breakpoints and thread contexts ----

void sim_handler::remote_breakpoint(target_selector selector, const command_view& command,
                                    reply_buffer&) {
    const std::uint8_t type = command.u8(payload);
    const bool insert = command.u8(payload + 1) != 0;
    const std::uint64_t address = command.u64(payload + 8);
    if (type != 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, bad_breakpoint_type_text);
    }
    select_processor(selector.thread, selector.thread_context)
        .remote_breakpoint(selector.thread, insert, type, address);
}

void sim_handler::get_tcs(target_selector selector, const command_view&, reply_buffer& reply) {
    const std::vector<std::uint8_t> tcs =
        select_processor(selector.thread, selector.thread_context).get_tcs(selector.thread);
    if (tcs.size() > max_tcs) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, too_many_tcs_text);
    }
    reply.put_bytes(payload, tcs.data(), tcs.size());
    reply.set_payload_length(tcs.size());
}

} // namespace simulator
