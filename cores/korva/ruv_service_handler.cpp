#include "cores/korva/ruv_service_handler.h"

#include "cores/access/channel_manager.h"
#include "cores/korva/context_korva.h"
#include "cores/korva/execution_korva.h"
#include "cores/korva/korva_description.h"
#include "cores/korva/ruv_memory.h"
#include "foundation/log/server_log.h"
#include "foundation/text/ruv_log_format.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace korva {

namespace {

constexpr std::uint32_t low_20_bits = 0xFFFFFu;
constexpr std::uint32_t log_channel = 1;
constexpr std::uint32_t bios_request_type = 3;
constexpr std::uint32_t last_channel = 31;
constexpr std::uint32_t max_buffer = 0x10000;
constexpr std::uint32_t ring_header_bytes = 32;
constexpr std::uint32_t entry_bytes = 16;
constexpr std::uint32_t first_entry = 16;
constexpr std::uint32_t async_class_unhandled = 0x7Cu;
constexpr std::uint32_t async_class_switch = 0x3FC00u;
constexpr std::uint32_t async_code_bits = 0x7FFFFFu;
constexpr unsigned async_thread_shift = 26;
constexpr std::uint32_t thread_trigger = 0x200000u;
constexpr std::uint32_t all_ones = 0xFFFFFFFFu;

namespace bios_function {
constexpr std::uint32_t in_chr = 1;
constexpr std::uint32_t out_chr = 2;
constexpr std::uint32_t rd_buf = 3;
constexpr std::uint32_t wr_buf = 4;
constexpr std::uint32_t rd_stat = 5;
} // namespace bios_function

// Stack words of a BIOS call, below A0_0.
namespace bios_slot {
constexpr std::uint32_t result = 8;
constexpr std::uint32_t function = 12;
constexpr std::uint32_t channel = 16;
constexpr std::uint32_t first = 20;
constexpr std::uint32_t second = 24;
constexpr std::uint32_t third = 28;
constexpr std::uint32_t type = 32;
} // namespace bios_slot

constexpr int debug = server_log_level::debug;
constexpr int info = server_log_level::info;
constexpr int warning = server_log_level::warning;

void alignment_warning(std::uint32_t a0_0) {
    if (a0_0 % 8 != 0) {
        std::printf("WARNING: *** regA0_0=0x%08x we expect it 64bit aligned***\n", a0_0);
    }
}

} // namespace

// The words of a LogF call on the target stack: word i lies at A0_0 - 4 - 4i (word 0 the
// format's address); doubles keep their low word 8-byte aligned on the stack.
class ruv_service_handler::stack_arguments : public zel::ruv_log_source {
public:
    stack_arguments(ruv_service_handler& handler, std::uint16_t thread, std::uint32_t a0_0)
        : handler_(handler), thread_(thread), a0_0_(a0_0) {}

    bool word(std::size_t index, std::uint32_t& out) override {
        if (failed_) {
            return false;
        }
        const auto found = words_.find(index);
        if (found != words_.end()) {
            out = found->second;
            return true;
        }
        if (!handler_.read(thread_, address_of(index), out)) {
            failed_ = true;
            return false;
        }
        words_[index] = out;
        return true;
    }

    std::string text(std::uint32_t address) override {
        std::string t;
        if (!failed_ && !handler_.read_korva_string(thread_, address, t)) {
            failed_ = true;
        }
        return t;
    }

    bool pad_before_double(std::size_t index) override { return (address_of(index + 1) & 7u) != 0; }

    bool failed() const noexcept { return failed_; }

private:
    std::uint32_t address_of(std::size_t index) const {
        return a0_0_ - 4u - 4u * static_cast<std::uint32_t>(index);
    }

    ruv_service_handler& handler_;
    std::uint16_t thread_;
    std::uint32_t a0_0_;
    std::map<std::size_t, std::uint32_t> words_;
    bool failed_ = false;
};

ruv_service_handler::ruv_service_handler(const description& core, ruv_memory& memory,
                                         context_korva& context, execution_korva& execution,
                                         channels::channel_manager& channels, int log_soc,
                                         int log_core)
    : core_(core), memory_(memory), context_(context), execution_(execution), channels_(channels),
      log_soc_(log_soc), log_core_(log_core),
      thread_count_(static_cast<std::uint16_t>(std::min(core.thread_count(), max_threads))) {}

bool ruv_service_handler::valid(std::uint16_t thread) const {
    return thread < thread_count_ && thread < max_threads;
}

bool ruv_service_handler::read(std::uint16_t thread, std::uint32_t address, std::uint32_t& out) {
    return memory_.read_word(thread, address, out);
}

bool ruv_service_handler::write(std::uint16_t thread, std::uint32_t address, std::uint32_t value) {
    return memory_.write_word(thread, address, value);
}

void ruv_service_handler::thread_ready(std::uint16_t thread, bool left_running) {
    if (!valid(thread)) {
        std::printf("Bad value (thread=%d)\n", thread);
        return;
    }
    suspending_[thread] = false;
    switch_pending_[thread] = left_running || execution_.is_running(thread);
}

void ruv_service_handler::clear() {
    announce_ = 0;
}

bool ruv_service_handler::switch_handling(std::uint16_t thread) {
    const char* source = "korva_switch_handle";
    if (!valid(thread)) {
        std::printf("Bad value (thread=%d)\n", thread);
        return false;
    }
    if (context_.is_indirected(thread)) {
        return true;
    }
    std::uint32_t pc = 0;
    std::uint32_t a0_0 = 0;
    std::uint32_t instruction = 0;
    std::uint32_t size = 0;
    if (!context_.read_pc_pair(thread, pc, a0_0) ||
        !memory_.read_instruction(thread, pc, instruction, size)) {
        return false;
    }
    if (size == 0) {
        log_message(log_soc_, log_core_, debug, source, "[%d] Stopped 0x%08x\n", thread, pc);
        return true;
    }
    bool handled = false;
    if (!core_switch_handle(thread, pc, instruction, a0_0, handled)) {
        return false;
    }
    if (!handled) {
        if (instruction == ruv_code::unexpected_trap) {
            log_message(log_soc_, log_core_, debug, source, "[%d] RuvUnExpXXX 0x%08x\n", thread,
                        pc);
            if (!unexpected_trap(thread, pc, a0_0, handled)) {
                return false;
            }
        } else {
            log_message(log_soc_, log_core_, debug, source, "[%d] Stopped at SWI-%08x 0x%08x\n",
                        thread, instruction, pc);
        }
    }
    if (!handled) {
        return true;
    }
    return finish_switch(thread, pc, size);
}

bool ruv_service_handler::finish_switch(std::uint16_t thread, std::uint32_t pc,
                                        std::uint32_t size) {
    if (suspending_[thread]) {
        return context_.write_register(thread, register_number::pc_alias, pc + size) &&
               execution_.acknowledge_stop(thread);
    }
    return prepare_resume(thread) && execution_.resume_at(pc + size, thread);
}

bool ruv_service_handler::suspend_step(std::uint16_t thread) {
    if (core_.kind != 0) {
        return true;
    }
    if (!valid(thread)) {
        std::printf("Bad value (suspend_threads=%d)", thread);
        return false;
    }
    suspending_[thread] = true;
    if (switch_pending_[thread]) {
        switch_pending_[thread] = false;
        if (!switch_handling(thread)) {
            return false;
        }
    }
    suspending_[thread] = false;
    return true;
}

bool ruv_service_handler::prepare_resume(std::uint16_t thread) {
    if (!valid(thread)) {
        std::printf("Bad value (resuming_thread=%d)", thread);
        return false;
    }
    if (execution_.is_running(thread)) {
        return true;
    }
    switch_pending_[thread] = true;
    if (context_.is_indirected(thread)) {
        if (!context_.remove_context_indirection(thread)) {
            return false;
        }
        std::uint32_t pc = 0;
        std::uint32_t instruction = 0;
        std::uint32_t size = 0;
        if (!context_.read_register(thread, register_number::pc_alias, pc) ||
            !memory_.read_instruction(thread, pc, instruction, size)) {
            return false;
        }
        if (size == 0) {
            std::printf("should be a switch statement (instruction 0x%08x, switch_len %d)",
                        instruction, size);
        }
        if (!context_.write_register(thread, register_number::pc_alias, pc + size)) {
            return false;
        }
        if (context_.is_indirected(thread)) {
            std::printf("UseIndirection should be false! (thread %d)", thread);
        }
    }
    return memory_.pre_resume_flush(thread);
}

bool ruv_service_handler::core_switch_handle(std::uint16_t thread, std::uint32_t pc,
                                             std::uint32_t instruction, std::uint32_t a0_0,
                                             bool& handled) {
    const char* source = "core_switch_handle";
    if (!valid(thread)) {
        std::printf("Bad value (thread=%d)\n", thread);
        return false;
    }
    auto named = [&](int level, const char* with_pc, const char* without_pc) {
        if (pc != 0) {
            log_message(log_soc_, log_core_, level, source, with_pc, thread, pc);
        } else {
            log_message(log_soc_, log_core_, level, source, without_pc, thread);
        }
    };
    switch (instruction & low_20_bits) {
    case ruv_code::logf:
        named(debug, "[%d] RuvLogF 0x%08x\n", "[%d] RuvLogF\n");
        return logf(thread, a0_0, handled);
    case ruv_code::host_announce:
        named(info, "[%d] RuvHostAnnounce 0x%08x\n", "[%d] RuvHostAnnounce\n");
        if (!host_announce(thread, a0_0)) {
            return false;
        }
        handled = true;
        return true;
    case ruv_code::host_end:
        named(info, "[%d] RuvHostEnd 0x%08x\n", "[%d] RuvHostEnd\n");
        if (announce_ == 0) {
            return false;
        }
        announce_ = 0;
        handled = true;
        return true;
    case ruv_code::op_bios:
        named(debug, "[%d] RuvOPBios 0x%08x\n", "[%d] RuvOPBios\n");
        return bios(thread, a0_0, handled);
    default:
        return true;
    }
}

bool ruv_service_handler::host_announce(std::uint16_t thread, std::uint32_t a0_0) {
    alignment_warning(a0_0);
    std::uint32_t block = 0;
    std::uint32_t ring = 0;
    std::uint32_t size = 0;
    std::uint32_t change = 0;
    std::uint32_t kick = 0;
    if (!read(thread, a0_0 - 4, block) || !read(thread, block + 8, ring) ||
        !read(thread, ring + 8, size) || !read(thread, ring + 4, change) ||
        !read(thread, block + 4, kick)) {
        return false;
    }
    if (size > max_ring_bytes) {
        log_message(log_soc_, log_core_, warning, "core_switch_handle",
                    "[%d] Asynchronous ring of 0x%x bytes read as 0x%x\n", thread, size,
                    max_ring_bytes);
        size = max_ring_bytes;
    }
    announce_ = block;
    ccb_ = ring;
    ccb_size_ = size + ring_header_bytes;
    ccb_seen_ = ~change;
    kick_ = kick;
    return true;
}

bool ruv_service_handler::read_korva_string(std::uint16_t thread, std::uint32_t address,
                                            std::string& text) {
    text.clear();
    for (std::uint32_t at = address;; at += 4) {
        std::uint32_t word = 0;
        if (!read(thread, at, word)) {
            return false;
        }
        for (int b = 0; b < 4; ++b) {
            const char c = static_cast<char>(word >> (8 * b) & 0xFFu);
            if (c == '\0') {
                return true;
            }
            if (text.size() == max_text) {
                log_message(log_soc_, log_core_, warning, "read_korva_string",
                            "String too long, truncating to %dbytes\n", max_text + 1);
                return true;
            }
            text += c;
        }
    }
}

bool ruv_service_handler::logf(std::uint16_t thread, std::uint32_t a0_0, bool& handled) {
    alignment_warning(a0_0);
    std::uint32_t format_address = 0;
    std::string format;
    if (!read(thread, a0_0 - 4, format_address) ||
        !read_korva_string(thread, format_address, format)) {
        return false;
    }
    stack_arguments arguments(*this, thread, a0_0);
    const zel::ruv_log_output out = zel::format_ruv_log_text(format, arguments, max_arguments);
    if (arguments.failed()) {
        return false;
    }
    for (const char c : out.unknown) {
        log_message(log_soc_, log_core_, warning, "parse_args", "LogF, unknown specifier '%c'\n",
                    c);
    }
    if (out.open_at_end) {
        log_message(log_soc_, log_core_, warning, "parse_args",
                    "Incomplete specifier at end of line.\n");
    }
    if (out.over_limit != 0) {
        log_message(log_soc_, log_core_, warning, "parse_args",
                    "Too many specifiers, replacing with a %% (max=%d)\n", max_arguments);
    }
    handled = logf_in_channel(out.text, thread);
    for (const auto& [index, count] : out.counts) {
        std::uint32_t address = 0;
        if (!arguments.word(index, address)) {
            return false;
        }
        if (address % 4 != 0) {
            log_message(log_soc_, log_core_, warning, "parse_args",
                        "arg %d address=0x%08x, not 32bit aligned.\n", static_cast<int>(index - 1),
                        address);
            continue;
        }
        if (!write(thread, address, count)) {
            return false;
        }
    }
    return true;
}

bool ruv_service_handler::logf_in_channel(const std::string& text, std::uint16_t thread) {
    // The text goes with its zero byte when it is shorter than the channel's piece.
    std::vector<std::uint8_t> bytes(
        text.begin(), text.begin() + std::min<std::size_t>(text.size(), channel_text));
    if (bytes.size() < channel_text) {
        bytes.push_back(0);
    }
    const auto n = static_cast<std::uint32_t>(bytes.size());
    if (channels_.channel_space(log_channel, thread, channels::internal_client) < n) {
        log_message(log_soc_, log_core_, warning, "logf_in_channel",
                    "LogF pending but channel full...\n");
        return false;
    }
    return channels_.write_channel(log_channel, thread, channels::internal_client, bytes.data(),
                                   n) == n;
}

bool ruv_service_handler::bios(std::uint16_t thread, std::uint32_t a0_0, bool& handled) {
    const char* source = "processRuvOPBios";
    std::uint32_t function = 0;
    if (!read(thread, a0_0 - bios_slot::function, function)) {
        return false;
    }
    if (function < bios_function::in_chr || function > bios_function::rd_stat) {
        return true;
    }
    std::uint32_t type = 0;
    std::uint32_t channel = 0;
    if (!read(thread, a0_0 - bios_slot::type, type) ||
        !read(thread, a0_0 - bios_slot::channel, channel)) {
        return false;
    }
    std::uint32_t result = bios_result::bad_argument;
    if (type != bios_request_type) {
        log_message(log_soc_, log_core_, warning, source, "[%d] Bad OP_BIOSCALL value (%d) \n",
                    thread, type);
    } else if (channel > last_channel) {
        log_message(log_soc_, log_core_, warning, source, "[%d] Channel number too large (%d) \n",
                    thread, channel);
    } else {
        bool done = false;
        switch (function) {
        case bios_function::in_chr:
            done = bios_in_chr(thread, channel, result);
            break;
        case bios_function::out_chr:
            done = bios_out_chr(thread, channel, a0_0, result);
            break;
        case bios_function::rd_buf:
        case bios_function::wr_buf:
            done = bios_buffer(thread, channel, a0_0, function == bios_function::rd_buf, result);
            break;
        default:
            done = bios_rd_stat(thread, channel, a0_0, result);
            break;
        }
        if (!done) {
            return false;
        }
    }
    if (!write(thread, a0_0 - bios_slot::result, result)) {
        return false;
    }
    handled = true;
    return true;
}

bool ruv_service_handler::bios_in_chr(std::uint16_t thread, std::uint32_t channel,
                                      std::uint32_t& result) {
    result = bios_result::no_data;
    if (channels_.channel_data_available(channel, thread, channels::internal_client) > 0) {
        std::uint8_t byte = 0;
        result = channels_.read_channel(channel, thread, channels::internal_client, &byte, 1) == 1
                     ? byte
                     : bios_result::read_failed;
    }
    log_message(log_soc_, log_core_, debug, "bios_in_chr", "%x Bios_InChr(%d)\n", result, channel);
    return true;
}

bool ruv_service_handler::bios_out_chr(std::uint16_t thread, std::uint32_t channel,
                                       std::uint32_t a0_0, std::uint32_t& result) {
    std::uint32_t character = 0;
    if (!read(thread, a0_0 - bios_slot::first, character)) {
        return false;
    }
    if (character > 0xFF) {
        result = bios_result::bad_argument;
    } else if (channels_.channel_space(channel, thread, channels::internal_client) < 1) {
        result = bios_result::no_room;
    } else {
        const auto byte = static_cast<std::uint8_t>(character);
        result = channels_.write_channel(channel, thread, channels::internal_client, &byte, 1) == 1
                     ? bios_result::success
                     : bios_result::not_taken;
    }
    log_message(log_soc_, log_core_, debug, "bios_out_chr", "%x Bios_OutChr(%d,%x)\n", result,
                channel, character);
    return true;
}

namespace {

// The words that cover a byte buffer of the target.
struct covered_words {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t offset = 0;

    covered_words(std::uint32_t address, std::uint32_t bytes)
        : first(address & ~3u), offset(address & 3u) {
        count = (offset + bytes + 3) / 4;
    }
};

// Whether a buffer of that many bytes at the address stays below the top of the address space.
bool fits(std::uint32_t address, std::uint32_t bytes) {
    return std::uint64_t{address} + bytes <= std::uint64_t{1} << 32;
}

} // namespace

bool ruv_service_handler::bios_buffer(std::uint16_t thread, std::uint32_t channel,
                                      std::uint32_t a0_0, bool to_target, std::uint32_t& result) {
    const char* source = to_target ? "bios_rd_buf" : "bios_wr_buf";
    const char* name = to_target ? "RdBuf" : "WrBuf";
    std::uint32_t length = 0;
    std::uint32_t buffer = 0;
    std::uint32_t result_address = 0;
    if (!read(thread, a0_0 - bios_slot::first, length) ||
        !read(thread, a0_0 - bios_slot::second, buffer) ||
        !read(thread, a0_0 - bios_slot::third, result_address)) {
        return false;
    }
    if (result_address % 4 != 0 || length >= max_buffer || !fits(buffer, length)) {
        result = result_address % 4 != 0 || length < max_buffer ? bios_result::bad_argument
                                                                : bios_result::too_long;
        log_message(log_soc_, log_core_, debug, source, "%x Bios_%s(%d,%x,%x,%x(-))\n", result,
                    name, channel, length, buffer, result_address);
        return true;
    }
    const std::uint32_t n = std::min(
        to_target ? channels_.channel_data_available(channel, thread, channels::internal_client)
                  : channels_.channel_space(channel, thread, channels::internal_client),
        length);
    if (n > 0) {
        const covered_words cover(buffer, n);
        std::vector<std::uint8_t> bytes(std::size_t{cover.count} * 4);
        auto load = [&](std::uint32_t k) {
            std::uint32_t word = 0;
            if (!read(thread, cover.first + 4 * k, word)) {
                return false;
            }
            for (int b = 0; b < 4; ++b) {
                bytes[4 * k + b] = static_cast<std::uint8_t>(word >> (8 * b));
            }
            return true;
        };
        // Into the target, only the partial words at either end are read, so that the
        // target's own bytes around the buffer stay as they are.
        for (std::uint32_t k = 0; k < cover.count; ++k) {
            const bool partial = (k == 0 && cover.offset != 0) ||
                                 (k == cover.count - 1 && (cover.offset + n) % 4 != 0);
            if ((!to_target || partial) && !load(k)) {
                return false;
            }
        }
        std::uint8_t* data = bytes.data() + cover.offset;
        const std::uint32_t moved =
            to_target
                ? channels_.read_channel(channel, thread, channels::internal_client, data, n)
                : channels_.write_channel(channel, thread, channels::internal_client, data, n);
        if (moved != n) {
            log_message(log_soc_, log_core_, server_log_level::error, source,
                        "%s() failed (trans=%d)\n", source, moved);
            return false;
        }
        for (std::uint32_t k = 0; to_target && k < cover.count; ++k) {
            std::uint32_t word = 0;
            for (int b = 3; b >= 0; --b) {
                word = word << 8 | bytes[4 * k + b];
            }
            if (!write(thread, cover.first + 4 * k, word)) {
                return false;
            }
        }
    }
    if (!write(thread, result_address, n)) {
        return false;
    }
    result = bios_result::success;
    log_message(log_soc_, log_core_, debug, source, "%x Bios_%s(%d,%x,%x,%x(=%x))\n", result, name,
                channel, length, buffer, result_address, n);
    return true;
}

bool ruv_service_handler::bios_rd_stat(std::uint16_t thread, std::uint32_t channel,
                                       std::uint32_t a0_0, std::uint32_t& result) {
    const char* source = "bios_rd_stat";
    std::uint32_t address = 0;
    if (!read(thread, a0_0 - bios_slot::third, address)) {
        return false;
    }
    if (address % 4 != 0) {
        result = bios_result::bad_argument;
        log_message(log_soc_, log_core_, debug, source, "%x Bios_WrBuf(%d,%x(-,-))\n", result,
                    channel, address);
        return true;
    }
    const std::uint32_t waiting =
        channels_.channel_data_available(channel, thread, channels::internal_client);
    const std::uint32_t space = channels_.channel_space(channel, thread, channels::internal_client);
    if (!write(thread, address, waiting) || !write(thread, address + 4, space)) {
        return false;
    }
    result = bios_result::success;
    log_message(log_soc_, log_core_, debug, source, "%x Bios_WrBuf(%d,%x(=%x,%x))\n", result,
                channel, address, space, waiting);
    return true;
}

bool ruv_service_handler::unexpected_trap(std::uint16_t thread, std::uint32_t pc,
                                          std::uint32_t a0_0, bool& handled) {
    const char* source = "processRuvUnExpXXX";
    if (context_.is_indirected(thread)) {
        std::printf("UseIndirection should be false! (thread %d)", thread);
    }
    const bool extended = context_.uses_extended_context(thread);
    std::uint32_t context_address = 0;
    std::uint32_t further = 0;
    std::uint32_t stacked_pc = 0;
    std::uint32_t instruction = 0;
    std::uint32_t size = 0;
    std::uint32_t signal = 0;
    std::uint32_t trigger = 0;
    const std::uint32_t pc_slot = extended ? 44 : 4;
    if (!read(thread, a0_0 - 12, context_address) || !read(thread, a0_0 - 16, further) ||
        !read(thread, context_address + pc_slot, stacked_pc) ||
        !memory_.read_instruction(thread, stacked_pc, instruction, size) ||
        !read(thread, a0_0 - 20, signal) || !read(thread, a0_0 - 24, trigger)) {
        return false;
    }
    log_message(log_soc_, log_core_, debug, "read_stacked_registers",
                "PC=0x%08x [0x%08x] @0x%08x\n", stacked_pc, instruction, context_address + pc_slot);
    log_message(log_soc_, log_core_, debug, "read_stacked_registers",
                "Pre fixup sig_num %d, trigger\n", signal);
    const std::uint32_t instruction_signal = instruction >> 22 & 3u;
    if (!extended && signal == 0 && instruction_signal != 0) {
        signal = instruction_signal;
    }
    if ((trigger == 4 || extended) && signal <= 3 && instruction >> 24 == switch_top_byte) {
        if (signal != instruction_signal) {
            std::printf("Bad SigNum %d (Instruction=0x%08x)", signal, instruction);
        }
        trigger = 0;
    }
    log_message(log_soc_, log_core_, debug, "read_stacked_registers",
                "Post fixup sig_num %d, trigger\n", signal);

    std::uint32_t shown = 0;
    if (trigger == 0) {
        shown = 0;
    } else if ((trigger == 4 &&
                (signal == 1 || signal == 2 || signal == 3 || signal == 5 || signal == 7 ||
                 signal == 9 || signal == 11 || signal == 13 || signal == 15)) ||
               (extended && signal == 18)) {
        shown = signal;
    } else {
        return true;
    }
    if (!context_.set_context_indirection(thread, shown, context_address, further, a0_0 - 8)) {
        return false;
    }
    execution_.set_state(thread, thread_state::halt_seen);
    const std::uint32_t now = execution_.update_state(thread, false);
    auto context_lines = [&](int level) {
        log_message(log_soc_, log_core_, level, source, "\tA0_0 (Empty Ascending Stack) = 0x%08x\n",
                    a0_0);
        log_message(log_soc_, log_core_, level, source, "\tCTX address = 0x%08x\n",
                    context_address);
    };
    if (now != thread_state::stopped_other) {
        log_message(log_soc_, log_core_, info, source,
                    "\tSW Exception or HardBreak: SigNum = 0x%08x, Trigger = 0x%08x\n", signal,
                    trigger);
        context_lines(debug);
        log_message(log_soc_, log_core_, debug, source, "\tPC = 0x%08x, Instruction = 0x%08x\n",
                    stacked_pc, instruction);
        log_message(log_soc_, log_core_, debug, source, "\tSigNum = 0x%08x, Trigger = 0x%08x\n",
                    signal, trigger);
        log_message(log_soc_, log_core_, debug, source, "\tThread State = %d\n", now);
        return true;
    }
    if (trigger != 0) {
        if (stacked_pc == all_ones && !read(thread, context_address + 4, stacked_pc)) {
            return false;
        }
        log_message(log_soc_, log_core_, warning, source,
                    "UseIndirection = false we are stopped at the OP_RUV_UNHANDLED (thread %d)\n",
                    thread);
        context_lines(warning);
        log_message(log_soc_, log_core_, warning, source, "\tPC = 0x%08x, Instruction = 0x%08x\n",
                    stacked_pc, instruction);
        log_message(log_soc_, log_core_, warning, source, "\tSigNum = 0x%08x, Trigger = 0x%08x\n",
                    signal, trigger);
        return true;
    }
    if (!context_.is_indirected(thread) || size == 0) {
        return true;
    }
    // The interrupted context itself stands on a SWITCH: serve it there.
    std::uint32_t inner_pc = 0;
    std::uint32_t inner_a0_0 = 0;
    if (!context_.read_pc_pair(thread, inner_pc, inner_a0_0)) {
        return false;
    }
    bool inner_handled = false;
    if (!core_switch_handle(thread, inner_pc, instruction, inner_a0_0, inner_handled)) {
        return false;
    }
    if (!inner_handled) {
        log_message(log_soc_, log_core_, warning, source, "[%d] Stopped at SWI-%08x 0x%08x\n",
                    thread, instruction, pc);
        context_lines(debug);
        log_message(log_soc_, log_core_, debug, source, "\tIndirected A0_0 = 0x%08x\n", inner_a0_0);
        log_message(log_soc_, log_core_, debug, source,
                    "\tIndirected PC = 0x%08x, Instruction = 0x%08x\n", inner_pc, instruction);
        log_message(log_soc_, log_core_, debug, source, "\tSigNum = 0x%08x, Trigger = 0x%08x\n",
                    signal, trigger);
        return true;
    }
    if (!context_.write_register(thread, register_number::pc_alias, inner_pc + size) ||
        !context_.remove_context_indirection(thread)) {
        return false;
    }
    handled = true;
    return true;
}

bool ruv_service_handler::service_async(std::uint16_t thread) {
    const char* source = "service_async";
    if (!valid(thread) || announce_ == 0) {
        return false;
    }
    std::uint32_t change = 0;
    if (!read(thread, ccb_ + 4, change) || change == ccb_seen_) {
        return false;
    }
    ccb_seen_ = change;
    std::vector<std::uint32_t> copy(ccb_size_ / 4 + 1);
    for (std::uint32_t k = 0; k < copy.size(); ++k) {
        if (!read(thread, ccb_ + 4 * k, copy[k])) {
            return false;
        }
    }
    const std::uint64_t copy_bytes = std::uint64_t{copy.size()} * 4;
    const std::uint32_t write_position = copy[1];
    const std::uint32_t mask = copy[2];
    std::uint32_t& read_position = copy[3];
    // One pass over the entries the copy can hold, whatever the positions say.
    const std::uint64_t most = (copy_bytes - first_entry) / entry_bytes;
    bool consumed = false;
    bool kick = false;
    for (std::uint64_t seen = 0; read_position != write_position && seen < most; ++seen) {
        const std::uint64_t at = first_entry + std::uint64_t{read_position & mask & ~15u};
        if (at + entry_bytes > copy_bytes) {
            log_message(log_soc_, log_core_, warning, source,
                        "[%d] Async entry outside the ring (0x%x), discarding the rest\n", thread,
                        read_position);
            break;
        }
        const std::uint32_t* entry = &copy[at / 4];
        const std::uint32_t kind = entry[0];
        const std::uint32_t request = entry[1];
        if ((kind & async_class_unhandled) != 0) {
            log_message(log_soc_, log_core_, debug, source,
                        "[%d] Unhandled async class, discarding\n", thread);
        } else if ((kind & async_class_switch) == async_class_switch) {
            const auto requester = static_cast<std::uint16_t>(request >> async_thread_shift);
            bool handled = false;
            if (!valid(requester)) {
                log_message(log_soc_, log_core_, debug, source,
                            "[%d] Async switch of thread %d, discarding\n", thread, requester);
            } else if (!core_switch_handle(requester, 0, request & async_code_bits, entry[2],
                                           handled)) {
                log_message(log_soc_, log_core_, debug, source,
                            "[%d] Failed async switch, discarding\n", thread);
            } else if (!handled) {
                log_message(log_soc_, log_core_, debug, source,
                            "[%d] Unhandled async switch, discarding\n", thread);
            }
            write(thread, entry[3], 1);
            if (valid(requester)) {
                context_.write_register(requester, thread_trigger, 1);
            }
            kick = true;
        } else {
            log_message(log_soc_, log_core_, debug, source,
                        "[%d] Unhandled async command, discarding\n", thread);
        }
        read_position += entry_bytes;
        consumed = true;
    }
    // Only the read position goes back: the program may have added entries meanwhile.
    if (consumed && !write(thread, ccb_ + 12, read_position)) {
        log_message(log_soc_, log_core_, debug, source, "[%d] CCB write back failed\n", thread);
    }
    if (kick && !write(thread, kick_, 1)) {
        log_message(log_soc_, log_core_, debug, source, "[%d] kick write back failed\n", thread);
    }
    return true;
}

} // namespace korva
