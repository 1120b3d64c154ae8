/*
 * Supplies the shared parts of a debug transport: action names for log lines, the register list
 * that maps typed register values onto a flat buffer of 32-bit words, and the dispatch of reset
 * kinds to the TAP. A register list fixes each entry's word offset once, at construction, and its
 * later reads and writes rely on those offsets without checking again. The transport base class
 * keeps only log indices and a borrowed pointer to the selector state.
 */
#include "cores/access/target_comms.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "jtag/tap/tap.h"

#include <array>

namespace comms_action {
namespace {
// The position is the action code, so the order must follow the constants. An initialiser list
// that is too short still compiles and leaves null pointers, from which name() cannot build a
// string.
const std::array<const char*, count> names = {
    "is_powered",
    "halt",
    "resume",
    "resume_delayed",
    "do_on_halt",
    "do_on_resume",
    "reset_state",
    "set_halt_after_reset",
    "set_halt_after_reset_all",
    "ack_reset",
    "ack_reset_no_timeout",
    "setup_debug_start",
    "assert_dint",
    "fast_monitor_loaded",
    "remove_fast_monitor",
    "cache_target_info",
    "is_big_endian",
    "is_running",
    "did_reset_occur",
    "load_monitor",
    "set_global_throttle",
    "local_throttle",
    "reset_command",
    "reset_entry_level",
    "resume_no_run_check",
    "core_is_powered",
    "thread_is_online",
    "has_zeljtag_v12_min",
    "force_availability",
    "is_korva_slow",
    "is_korva_fast",
    "zelslow_poll_bits",
};
} // namespace

std::string name(std::uint32_t action) {
    if (action < count) {
        return names[action];
    }
    return "<unknown action: " + std::to_string(action) + ">";
}
} // namespace comms_action

namespace comms {

std::uint32_t value_words(std::uint32_t size) noexcept {
    switch (size) {
    case 1:
    case 2:
    case 4:
        return 1;
    case 8:
        return 2;
    case 16:
        return 4;
    default:
        return 0;
    }
}

// Sizes 4, 8 and 16 give offsets 0, 1 and 3 and use 7 words. A larger buffer is accepted, and its
// full length is kept as the capacity.
register_list::register_list(const register_entry* entries, std::size_t count,
                             std::uint32_t* values, std::size_t value_count)
    : entries_(entries), values_(values), capacity_(value_count) {
    offsets_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Qualified because the member value_words(i), which takes an entry index, hides the free
        // function here.
        const std::uint32_t words = comms::value_words(entries[i].size);
        if (words == 0) {
            exceptions::raise_category_error(
                exceptions::code::bad_parameter,
                zel::format_text("Register %u has an invalid size of %u bytes", entries[i].index,
                                 entries[i].size));
        }
        offsets_.push_back(used_words_);
        used_words_ += words;
    }
    if (used_words_ > value_count) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text("Register list needs %zu value words but has %zu", used_words_,
                             value_count));
    }
}

// Keeps pointers into both vectors, so neither may reallocate while the list is in use.
register_list::register_list(const std::vector<register_entry>& entries,
                             std::vector<std::uint32_t>& values)
    : register_list(entries.data(), entries.size(), values.data(), values.size()) {}

integer_variant register_list::value(std::size_t i) const {
    const std::uint32_t size = entries_[i].size;
    const std::uint32_t* words = value_words(i);
    if (size == 16) {
        std::uint8_t bytes[16];
        for (int w = 0; w < 4; ++w) {
            for (int b = 0; b < 4; ++b) {
                // Shifting puts the low byte of the first word first on any host: 0x04030201
                // becomes 01 02 03 04.
                bytes[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
            }
        }
        return integer_variant::from_bytes(bytes, 16, false);
    }
    std::uint64_t v = words[0];
    // Only an 8-byte entry owns a second word; for smaller sizes the next word belongs to another
    // entry or lies past the buffer.
    if (size == 8) {
        v |= static_cast<std::uint64_t>(words[1]) << 32;
    }
    return integer_variant::from_bytes(v, size, false);
}

void register_list::set_value(std::size_t i, const integer_variant& v) {
    const std::uint32_t size = entries_[i].size;
    std::uint32_t* words = value_words(i);
    if (size == 16) {
        std::uint8_t bytes[16];
        v.to_bytes(bytes, 16);
        for (int w = 0; w < 4; ++w) {
            // Cleared first because the bytes are ORed in and the buffer may still hold an earlier
            // value.
            words[w] = 0;
            for (int b = 0; b < 4; ++b) {
                words[w] |= static_cast<std::uint32_t>(bytes[w * 4 + b]) << (8 * b);
            }
        }
        return;
    }
    const std::uint64_t low = v.low_bytes(size);
    words[0] = static_cast<std::uint32_t>(low);
    // Writing the high word for a smaller entry would overwrite its neighbour.
    if (size == 8) {
        words[1] = static_cast<std::uint32_t>(low >> 32);
    }
}

// Any nonzero byte counts as a set flag: bits 0x00000100 print as "eva:0 skip_invalid:1 tag_only:0
// unused_bits:00".
std::string cache_access_flags::text() const {
    return zel::format_text("eva:%c skip_invalid:%c tag_only:%c unused_bits:%02x",
                            eva() ? '1' : '0', skip_invalid() ? '1' : '0', tag_only() ? '1' : '0',
                            unused_bits());
}

} // namespace comms

target_comms::target_comms(int soc_index, int core_index, comms::scan_chain_state* chain_state)
    : soc_index_(soc_index), core_index_(core_index), chain_state_(chain_state) {}

target_comms::~target_comms() = default;

// The call is virtual, so the transport's own two-argument form runs.
int target_comms::trace_action(std::uint32_t action) {
    return trace_action(action, 0);
}

namespace comms_reset {

// Only the system kind uses the level; the TAP kinds reset on every call, whether the flag is true
// or false.
void apply(tap& jtag, std::uint32_t kind, bool assert, int log_soc, int log_core) {
    switch (kind) {
    case system:
        jtag.set_sideband(sideband::hard_reset, assert);
        break;
    case soft:
        log_message(log_soc, log_core, server_log_level::warning, "assert_reset",
                    "No Soft Reset Implemented\n");
        break;
    case tap_state_machine:
        jtag.tap_reset(reset_mode::state_machine);
        break;
    case tap_trst:
        jtag.tap_reset(reset_mode::trst);
        break;
    case tap_both:
        jtag.tap_reset(reset_mode::both);
        break;
    default:
        log_message(log_soc, log_core, server_log_level::warning, "assert_reset",
                    "Unknown reset type\n");
        break;
    }
}

} // namespace comms_reset
