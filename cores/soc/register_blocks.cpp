#include "cores/soc/register_blocks.h"

#include "cores/access/target_comms_korva.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_manager.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace register_block_text {
const char* const word_accesses_only =
    " Only 32 bit word accesses on memory type 0 (default) supported.";
} // namespace register_block_text

namespace {

constexpr std::uint32_t word_memory_type = 0;
constexpr std::uint32_t word_size = 4;
const char* const buffer_too_small_text = "Buffer too small for the requested words";
// The poll bits of a Korva register block's slow transfers.
constexpr std::uint32_t zel_poll_bits = 7;

core_state powered_state(bool powered) {
    core_state state;
    state.state = powered ? core_state_code::running : core_state_code::powered_off;
    return state;
}

// The number of bytes the words of an access take; refuses what a register block cannot serve
// and a buffer that cannot hold them.
std::size_t checked_word_bytes(std::uint32_t memory_type, std::uint32_t element_size,
                               std::uint32_t element_count, std::size_t buffer_size) {
    if (memory_type != word_memory_type || element_size != word_size) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         register_block_text::word_accesses_only);
    }
    const std::size_t bytes = static_cast<std::size_t>(element_count) * word_size;
    if (bytes > buffer_size) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, buffer_too_small_text);
    }
    return bytes;
}

} // namespace

core_state register_block::get_state(std::uint32_t, std::int32_t, bool) {
    return powered_state(target_powered());
}

bool register_block::read_memory(std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t memory_type, std::uint32_t,
                                 std::uint32_t element_count, std::uint32_t element_size,
                                 std::uint64_t address, reply_area buffer) {
    return read_block(memory_type, element_count, element_size, address, buffer);
}

bool register_block::write_memory(std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t memory_type, std::uint32_t,
                                  std::uint32_t element_count, std::uint32_t element_size,
                                  std::uint64_t address, request_bytes data) {
    return write_block(memory_type, element_count, element_size, address, data);
}

zel_register_block::~zel_register_block() = default;

namespace {

constexpr std::uint64_t space_32 = std::uint64_t{1} << 32;

// The bytes of a register block access: from the low 32 bits of the address, element count x
// element size of them. The end is counted from those 32 bits too, so that the range never holds
// more bytes than the buffer; one that passes 4 GiB ends at 0, the top of the space.
struct block_span {
    std::uint64_t start = 0;
    std::uint64_t end = 0; // exclusive, at most 4 GiB

    std::size_t size() const { return static_cast<std::size_t>(end - start); }
    // Whether the span starts inside a word (and holds a byte at all).
    bool inside_a_word() const { return start % word_size != 0 && end > start; }
    // The whole words that hold the span.
    block_span words() const {
        const std::uint64_t last = (end + word_size - 1) / word_size * word_size;
        return {start - start % word_size, std::min(last, space_32)};
    }
};

block_span span_of(std::uint32_t element_count, std::uint32_t element_size, std::uint64_t address,
                   std::size_t buffer_size) {
    const std::uint64_t length = std::uint64_t{element_count} * element_size;
    if (length > buffer_size) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, buffer_too_small_text);
    }
    const std::uint64_t start = address & 0xFFFFFFFFu;
    return {start, std::min(start + length, space_32)};
}

memory::request block_request(std::uint32_t memory_type, const block_span& span,
                              std::uint32_t width, std::uint8_t* bytes) {
    zel::address_range range;
    range.start = span.start;
    range.end = span.end == space_32 ? 0 : span.end;
    range.kind = TargetAddress::kind_32;
    memory::request r(0, range, bytes, static_cast<std::uint8_t>(memory_type));
    r.width = width;
    return r;
}

} // namespace

// The port moves whole words from word addresses (the address's low bits are not part of it): an
// access that starts inside a word moves the words that hold it, so its bytes come from, and go
// to, their own addresses.
bool zel_register_block::read_block(std::uint32_t memory_type, std::uint32_t element_count,
                                    std::uint32_t element_size, std::uint64_t address,
                                    reply_area buffer) {
    const block_span span = span_of(element_count, element_size, address, buffer.capacity);
    if (!comms_) {
        return false;
    }
    if (!span.inside_a_word()) {
        memory::request r = block_request(memory_type, span, element_size, buffer.data);
        return comms_->read(r, false);
    }
    const block_span words = span.words();
    std::vector<std::uint8_t> held(words.size(), 0);
    memory::request r = block_request(memory_type, words, word_size, held.data());
    if (!comms_->read(r, false)) {
        return false;
    }
    std::memcpy(buffer.data, held.data() + (span.start - words.start), span.size());
    return true;
}

// A write that starts inside a word reads the words that hold it first, so that the bytes around
// it are written back as they were; nothing is written when that read fails.
bool zel_register_block::write_block(std::uint32_t memory_type, std::uint32_t element_count,
                                     std::uint32_t element_size, std::uint64_t address,
                                     request_bytes data) {
    const block_span span = span_of(element_count, element_size, address, data.size);
    if (!comms_) {
        return false;
    }
    if (!span.inside_a_word()) {
        const memory::request r =
            block_request(memory_type, span, element_size, const_cast<std::uint8_t*>(data.data));
        return comms_->write(r, true, false);
    }
    const block_span words = span.words();
    std::vector<std::uint8_t> held(words.size(), 0);
    memory::request before = block_request(memory_type, words, word_size, held.data());
    if (!comms_->read(before, false)) {
        return false;
    }
    std::memcpy(held.data() + (span.start - words.start), data.data, span.size());
    const memory::request r = block_request(memory_type, words, word_size, held.data());
    return comms_->write(r, true, false);
}

std::shared_ptr<zel_register_block>
make_zel_register_block(std::shared_ptr<tap> jtag, std::uint32_t soc_index,
                        std::uint32_t core_index, probe_identity* services,
                        const soc_identity_record& identity, const tdd::chain_table* table,
                        settings_manager* settings, std::uint32_t reason,
                        core_creation_context context, std::uint32_t tap_number) {
    auto made =
        std::make_shared<zel_register_block>(jtag, soc_index, core_index, services, identity, table,
                                             settings, reason, context, tap_number);
    made->read_identification();
    const int soc = static_cast<int>(soc_index);
    const int core = static_cast<int>(core_index);
    std::shared_ptr<target_comms_korva> comms;
    try {
        comms = std::make_shared<target_comms_korva>(soc, core, nullptr, jtag, table);
    } catch (const exceptions::base_exception& e) {
        log_message(soc, core, server_log_level::warning, "make_zel_register_block", "%s\n",
                    e.what());
        return made;
    }
    try {
        comms->simple_action_value(0, comms_action::zelslow_poll_bits, zel_poll_bits);
    } catch (const std::exception& e) {
        log_message(soc, core, server_log_level::warning, "make_zel_register_block", "%s\n",
                    e.what());
    }
    const auto* entry =
        dynamic_cast<const tdd::korva_core*>(table->rows[soc_index].cores[core_index].get());
    if (entry != nullptr && entry->debug_master != 0 && entry->debug_master != tdd::not_given) {
        comms->set_direct_access(true);
    }
    made->set_comms(std::move(comms));
    return made;
}

mips_register_block::mips_register_block(std::unique_ptr<apb_utils::apb_accessor> accessor,
                                         std::shared_ptr<tap> jtag, std::uint32_t soc_index,
                                         std::uint32_t core_index, probe_identity* services,
                                         const soc_identity_record& identity,
                                         const tdd::chain_table* table, settings_manager* settings,
                                         std::uint32_t reason, core_creation_context context)
    : register_block(std::move(jtag), soc_index, core_index, services, identity, table, settings,
                     reason, context, 0),
      accessor_(std::move(accessor)) {}

mips_register_block::~mips_register_block() = default;

bool mips_register_block::read_block(std::uint32_t memory_type, std::uint32_t element_count,
                                     std::uint32_t element_size, std::uint64_t address,
                                     reply_area buffer) {
    checked_word_bytes(memory_type, element_size, element_count, buffer.capacity);
    const auto offset = static_cast<std::uint32_t>(address);
    for (std::uint32_t i = 0; i < element_count; ++i) {
        const std::uint32_t word = accessor_->read32(offset + i * word_size);
        std::memcpy(buffer.data + static_cast<std::size_t>(i) * word_size, &word, word_size);
    }
    return true;
}

bool mips_register_block::write_block(std::uint32_t memory_type, std::uint32_t element_count,
                                      std::uint32_t element_size, std::uint64_t address,
                                      request_bytes data) {
    checked_word_bytes(memory_type, element_size, element_count, data.size);
    const auto offset = static_cast<std::uint32_t>(address);
    for (std::uint32_t i = 0; i < element_count; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, data.data + static_cast<std::size_t>(i) * word_size, word_size);
        accessor_->write32(offset + i * word_size, word);
    }
    return true;
}

std::shared_ptr<mips_register_block>
make_mips_register_block(std::uint32_t apb_slot, std::shared_ptr<tap> jtag, std::uint32_t soc_index,
                         std::uint32_t core_index, probe_identity* services,
                         const soc_identity_record& identity, const tdd::chain_table* table,
                         settings_manager* settings, std::uint32_t reason,
                         core_creation_context context, std::uint32_t hub_position) {
    auto accessor = std::make_unique<apb_utils::mdh_apb_accessor>(
        jtag, hub_position, apb_slot, settings != nullptr ? &settings->probe_values() : nullptr);
    auto made = std::make_shared<mips_register_block>(std::move(accessor), std::move(jtag),
                                                      soc_index, core_index, services, identity,
                                                      table, settings, reason, context);
    made->read_identification();
    return made;
}
