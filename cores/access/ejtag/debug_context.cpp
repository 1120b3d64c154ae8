#include "cores/access/ejtag/debug_context.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* fetch_outside_text = "EJTAG Instruction fetch outside of code region";
constexpr const char* fetch_beyond_text = "EJTAG Instruction fetch beyond size of code block";
constexpr const char* data_outside_line = "data access outside Data region, address %x\n";
constexpr const char* index_out_of_range_text = "Data index out of range";
constexpr const char* save_index_text = "Save word index out of range";
constexpr const char* push_full_text = "Save area full";

// Words past the end of a code block that still read as a NOP (a core prefetching beyond the
// final branch's delay slot).
constexpr std::size_t nop_tail_words = 4;

// Every indexed access checks its index against the region: an index past the end is a caller's
// fault reported to the host, never a touch of memory outside the region.
[[noreturn]] void index_out_of_range() {
    std::puts(index_out_of_range_text);
    exceptions::raise_category_error(exceptions::code::bad_parameter, index_out_of_range_text);
}

} // namespace

debug_context_mips::debug_context_mips(std::uint32_t soc, std::uint32_t core,
                                       std::int32_t slot_bytes)
    : soc_(soc), core_(core), data_(debug_segment::data_dwords, 0), slot_bytes_(slot_bytes) {
    reset_push_offset();
}

bool debug_context_mips::block_word(std::uint32_t word, std::uint32_t start, std::size_t tail,
                                    std::uint32_t& value) const {
    if (word < start) {
        return false;
    }
    const std::size_t index = word - start;
    if (index < code_length_) {
        value = code_[index];
        return true;
    }
    value = 0;
    return index < code_length_ + tail;
}

std::int32_t debug_context_mips::push_slot() {
    // A push below the save area would have the core store into the code region.
    if (push_offset_ < -4 * static_cast<std::int32_t>(debug_segment::save_words)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, push_full_text);
    }
    const std::int32_t before = push_offset_;
    push_offset_ -= slot_bytes_;
    return before;
}

std::int32_t debug_context_mips::pop_slot() {
    push_offset_ += slot_bytes_;
    return push_offset_;
}

void debug_context_mips::reset_push_offset() {
    push_offset_ = static_cast<std::int16_t>(debug_segment::initial_push_offset);
}

void debug_context_mips::set_code(const std::vector<std::uint32_t>& words) {
    code_ = words.data();
    code_length_ = words.size();
}

std::uint32_t& debug_context_mips::data_word(std::uint32_t index) {
    if (index >= debug_segment::data_words) {
        index_out_of_range();
    }
    // Word 2n is the low half of doubleword n, as the core's doubleword accesses see it on a
    // little-endian host.
    return reinterpret_cast<std::uint32_t*>(data_.data())[index];
}

std::uint64_t& debug_context_mips::data_dword(std::uint32_t index) {
    if (index >= debug_segment::data_dwords) {
        index_out_of_range();
    }
    return data_[index];
}

debug_context_mips::~debug_context_mips() = default;

debug_context_mips32::debug_context_mips32(std::uint32_t soc, std::uint32_t core)
    : debug_context_mips(soc, core, 4), save_area_(debug_segment::save_words, 0) {
    reset_data_pointer();
}

std::int32_t debug_context_mips32::save_offset(std::uint32_t i) const {
    if (i >= debug_segment::save_words) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, save_index_text);
    }
    return -4 * static_cast<std::int32_t>(i + 1);
}

std::uint64_t debug_context_mips32::saved(std::uint32_t i) const {
    if (i >= debug_segment::save_words) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, save_index_text);
    }
    return save_area_[debug_segment::save_words - 1 - i];
}

void debug_context_mips32::set_saved(std::uint32_t i, std::uint64_t value) {
    if (i >= debug_segment::save_words) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, save_index_text);
    }
    save_area_[debug_segment::save_words - 1 - i] = static_cast<std::uint32_t>(value);
}

bool debug_context_mips32::code_word(std::uint32_t address, std::uint32_t start,
                                     std::uint32_t& word) const {
    if (address < debug_segment::code_start || address > debug_segment::code_last) {
        return false;
    }
    const std::uint32_t index = (address - debug_segment::code_start) / 4;
    return block_word(index, start, 0, word);
}

std::uint32_t debug_context_mips32::fetch(std::uint32_t address, std::uint32_t start) const {
    if (address < debug_segment::code_start || address > debug_segment::code_last) {
        log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::error,
                    "fetch", "EJTAG Instruction fetch outside of code region, address %x\n",
                    address);
        exceptions::raise_category_error(exceptions::code::command_fatal, fetch_outside_text);
    }
    // A fetch before the block's start counts as beyond it.
    std::uint32_t value = 0;
    if (block_word((address - debug_segment::code_start) / 4, start, nop_tail_words, value)) {
        return value;
    }
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::error, "fetch",
                "EJTAG Instruction fetch beyond size of code block %x\n", address);
    exceptions::raise_category_error(exceptions::code::command_fatal, fetch_beyond_text);
}

void debug_context_mips32::point_data_at(std::uint32_t* words, std::size_t count) {
    data_pointer_ = words;
    data_pointer_words_ = count;
}

void debug_context_mips32::reset_data_pointer() {
    data_pointer_ = reinterpret_cast<std::uint32_t*>(data_.data());
    data_pointer_words_ = debug_segment::data_words;
}

std::uint32_t debug_context_mips32::data_read(std::uint32_t address) {
    if (address >= debug_segment::save_area && address < debug_segment::data_region) {
        return save_area_[(address & 0xFFCu) / 4];
    }
    if (address >= debug_segment::data_region && address <= debug_segment::data_last) {
        const std::size_t index = (address - debug_segment::data_region) / 4;
        // A block read points the data at the caller's buffer: nothing beyond it is served.
        if (index < data_pointer_words_) {
            return data_pointer_[index];
        }
    }
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::error,
                "data_read", data_outside_line, address);
    return 0;
}

void debug_context_mips32::data_write(std::uint32_t address, std::uint32_t value) {
    if (address >= debug_segment::save_area && address < debug_segment::data_region) {
        save_area_[(address & 0xFFCu) / 4] = value;
        return;
    }
    if (address >= debug_segment::data_region && address <= debug_segment::data_last) {
        const std::size_t index = (address - debug_segment::data_region) / 4;
        if (index < data_pointer_words_) {
            data_pointer_[index] = value;
            return;
        }
    }
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::error,
                "data_write", data_outside_line, address);
}

// The 64-bit context.

namespace {

using debug_segment::code_start_64;
constexpr std::size_t data_bytes = debug_segment::data_words * 4;

bool supported_size(unsigned size) {
    return size == 1 || size == 4 || size == 8;
}

} // namespace

debug_context_mips64::debug_context_mips64(std::uint32_t soc, std::uint32_t core)
    : debug_context_mips(soc, core, 8), save_area_(save_dwords, 0) {
    reset_data_pointer();
}

std::int32_t debug_context_mips64::save_offset(std::uint32_t i) const {
    if (i >= save_dwords) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, save_index_text);
    }
    return -8 * static_cast<std::int32_t>(i + 1);
}

std::uint64_t debug_context_mips64::saved(std::uint32_t i) const {
    if (i >= save_dwords) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, save_index_text);
    }
    return save_area_[save_dwords - 1 - i];
}

void debug_context_mips64::set_saved(std::uint32_t i, std::uint64_t value) {
    if (i >= save_dwords) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, save_index_text);
    }
    save_area_[save_dwords - 1 - i] = value;
}

bool debug_context_mips64::code_word(std::uint32_t address, std::uint32_t start,
                                     std::uint32_t& word) const {
    if (address < code_start_64 || address > debug_segment::code_last) {
        return false;
    }
    return block_word((address - code_start_64) / 4, start, 0, word);
}

std::uint32_t debug_context_mips64::fetch(std::uint32_t address, std::uint32_t start) const {
    std::uint32_t value = 0;
    if (address >= code_start_64 && address <= debug_segment::code_last &&
        block_word((address - code_start_64) / 4, start, nop_tail_words, value)) {
        return value;
    }
    log_message(static_cast<int>(soc_), static_cast<int>(core_), server_log_level::error, "fetch",
                "EJTAG Instruction fetch outside of code region, address %x\n", address);
    exceptions::raise_category_error(exceptions::code::command_fatal, fetch_outside_text);
}

void debug_context_mips64::point_data_at(std::uint32_t* words, std::size_t count) {
    data_pointer_ = reinterpret_cast<unsigned char*>(words);
    data_pointer_bytes_ = count * 4;
}

void debug_context_mips64::reset_data_pointer() {
    data_pointer_ = reinterpret_cast<unsigned char*>(data_.data());
    data_pointer_bytes_ = data_bytes;
}

unsigned char* debug_context_mips64::locate(std::uint32_t address, unsigned size,
                                            const char* source) {
    const int soc = static_cast<int>(soc_);
    const int core = static_cast<int>(core_);
    if (address >= debug_segment::save_area && address < debug_segment::data_region) {
        if (!supported_size(size)) {
            log_message(soc, core, server_log_level::error, source,
                        "Unexpected size of access to stack region, size = %d\n",
                        static_cast<int>(size));
            return nullptr;
        }
        const std::size_t offset = (address - debug_segment::save_area) & ~(size - 1u);
        return reinterpret_cast<unsigned char*>(save_area_.data()) + offset;
    }
    if (address >= debug_segment::data_region && address <= debug_segment::data_last) {
        if (!supported_size(size)) {
            log_message(soc, core, server_log_level::error, source,
                        "Unexpected size of access to Data region, size = %d\n",
                        static_cast<int>(size));
            return nullptr;
        }
        const std::size_t offset = (address - debug_segment::data_region) & ~(size - 1u);
        // A block transfer points the data at the caller's buffer: nothing beyond it is served.
        if (offset + size <= data_pointer_bytes_) {
            return data_pointer_ + offset;
        }
        std::puts(index_out_of_range_text);
        return nullptr;
    }
    log_message(soc, core, server_log_level::error, source, data_outside_line, address);
    return nullptr;
}

std::uint64_t debug_context_mips64::data_read(std::uint32_t address, unsigned size) {
    const unsigned char* place = locate(address, size, "data_read");
    std::uint64_t value = 0;
    if (place != nullptr) {
        std::memcpy(&value, place, size);
    }
    return value;
}

void debug_context_mips64::data_write(std::uint32_t address, std::uint64_t value, unsigned size) {
    unsigned char* place = locate(address, size, "data_write");
    if (place != nullptr) {
        std::memcpy(place, &value, size);
    }
}
