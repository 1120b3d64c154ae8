#include "cores/korva/memory_korva.h"

#include "cores/access/target_comms_korva.h"
#include "cores/framework/memory/map.h"
#include "cores/framework/memory/mapping_accessor.h"
#include "cores/korva/execution_korva.h"
#include "cores/korva/korva_debug_port.h"
#include "cores/korva/mcm.h"
#include "cores/korva/memory_description.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"

#include <boost/bind/bind.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace korva {

namespace memory_text {
const char* const set_thread_failed = "failed to set debug port thread %d";
const char* const claim_failed = "failed to claim m_mcm port";
const char* const release_failed = "failed to release m_mcm port";
const char* const mcm_read_failed = "m_mcm Read Failed 0x%08x";
const char* const unit_write_failed = "m_mcm Read Failed %d";
const char* const comms_failed = "target comms transfer failed at 0x%08x";
const char* const not_long_aligned = "Address not long aligned (0x%08x)";
} // namespace memory_text

namespace {

constexpr std::uint64_t space_top = 0x100000000ull;
constexpr std::uint32_t last_word = 0xFFFFFFFCu;
constexpr std::uint32_t korva_thread_stride = 0x1000u;
constexpr std::uint32_t ct14_base = 0x04800070u;
constexpr std::uint32_t ct15_base = 0x04800078u;
const char* const thread_start_failed = "failed to start thread %d";
const char* const thread_stop_failed = "failed to stop thread %d";
const char* const bad_element_size = "memory element size %u is not 1, 2 or 4";

[[noreturn]] void korva_memory_fail(const std::string& text) {
    exceptions::raise_category_error(exceptions::code::command_fatal, text);
}

std::uint32_t start_of(const memory::request& r) {
    return static_cast<std::uint32_t>(r.range.start);
}

std::uint32_t words_of(const memory::request& r) {
    const std::uint64_t end = r.range.end == 0 ? space_top : r.range.end & 0xFFFFFFFFu;
    return static_cast<std::uint32_t>((end - (r.range.start & 0xFFFFFFFFu)) / 4);
}

std::uint32_t word_at(const memory::request& r, std::uint32_t k) {
    std::uint32_t w = 0;
    std::memcpy(&w, r.buffer + 4 * k, 4);
    return w;
}

void put_word(memory::request& r, std::uint32_t k, std::uint32_t w) {
    std::memcpy(r.buffer + 4 * k, &w, 4);
}

void fill_dead_elements(std::uint8_t* buffer, std::uint32_t element_size, std::uint32_t first,
                        std::uint32_t count) {
    for (std::uint32_t k = first; k < count; ++k) {
        std::uint8_t* at = buffer + static_cast<std::size_t>(k) * element_size;
        if (element_size == 4) {
            const std::uint32_t v = dead_pattern::word;
            std::memcpy(at, &v, 4);
        } else if (element_size == 2) {
            const std::uint16_t v = dead_pattern::half;
            std::memcpy(at, &v, 2);
        } else {
            *at = dead_pattern::byte;
        }
    }
}

void check_element_size(std::uint32_t element_size) {
    if (element_size != 1 && element_size != 2 && element_size != 4) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text(bad_element_size, element_size));
    }
}

// The elements of a transfer that lie inside the address space.
std::uint32_t elements_in_space(std::uint32_t address, std::uint32_t element_size,
                                std::uint32_t count) {
    const std::uint64_t room = (space_top - address) / element_size;
    return room < count ? static_cast<std::uint32_t>(room) : count;
}

// The element size travels as the request's width, so that the debug window can refuse what
// is not a word access.
memory::request make_request(std::uint16_t thread, std::uint8_t mode, std::uint32_t address,
                             std::uint32_t bytes, std::uint8_t* buffer,
                             std::uint32_t element_size = 4) {
    memory::request r(thread, zel::make_range32(address, bytes), buffer, mode);
    r.width = element_size;
    return r;
}

} // namespace

memory_korva::memory_korva(const memory_description& description, mcm& mcm_port,
                           korva_debug_port& port, target_comms_korva& comms, int log_soc,
                           int log_core)
    : description_(description), mcm_(mcm_port), port_(port), comms_(comms), log_soc_(log_soc),
      log_core_(log_core) {}

memory_korva::~memory_korva() = default;

// A transfer that runs past the top of the space reads what lies inside it; every element
// beyond gets the dead pattern, so that no element of the caller's buffer is left unset.
bool memory_korva::read(std::uint16_t thread, std::uint8_t mode, std::uint32_t element_size,
                        std::uint32_t count, std::uint32_t address, void* buffer) {
    check_element_size(element_size);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (count == 0) {
        return true;
    }
    if (address >= last_word && mode == 0) {
        fill_dead_elements(bytes, element_size, 0, count);
        return true;
    }
    const std::uint32_t inside = elements_in_space(address, element_size, count);
    fill_dead_elements(bytes, element_size, inside, count);
    if (inside > 0) {
        memory::request r =
            make_request(thread, mode, address, inside * element_size, bytes, element_size);
        map().read(r);
    }
    return true;
}

bool memory_korva::write(std::uint16_t thread, std::uint8_t mode, std::uint32_t element_size,
                         std::uint32_t count, std::uint32_t address, const void* buffer) {
    check_element_size(element_size);
    const std::uint32_t inside = elements_in_space(address, element_size, count);
    if (inside == 0) {
        return true;
    }
    auto* bytes = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(buffer));
    const memory::request r =
        make_request(thread, mode, address, inside * element_size, bytes, element_size);
    map().write(r);
    return true;
}

// The register context takes a false answer as a failed register access, so failures of the
// map are logged and answered false here rather than thrown.
bool memory_korva::write_word(std::uint16_t thread, std::uint32_t address, std::uint32_t value) {
    if (address >= last_word) {
        return true;
    }
    try {
        const memory::request r =
            make_request(thread, 0, address, 4, reinterpret_cast<std::uint8_t*>(&value));
        map().write(r);
    } catch (const std::exception& e) {
        log_message(log_soc_, log_core_, server_log_level::error, "write_word", "%s\n", e.what());
        return false;
    }
    return true;
}

bool memory_korva::read_word(std::uint16_t thread, std::uint32_t address, std::uint32_t& out) {
    if (address >= last_word) {
        out = dead_pattern::word;
        return true;
    }
    try {
        memory::request r =
            make_request(thread, 0, address, 4, reinterpret_cast<std::uint8_t*>(&out));
        map().read(r);
    } catch (const std::exception& e) {
        log_message(log_soc_, log_core_, server_log_level::error, "read_word", "%s\n", e.what());
        return false;
    }
    return true;
}

bool memory_korva::read_instruction(std::uint32_t address, std::uint32_t& word,
                                    std::uint32_t& length, std::uint16_t thread) {
    try {
        read(thread, 0, 4, 1, address, &word);
    } catch (const std::exception& e) {
        log_message(log_soc_, log_core_, server_log_level::exception, "read_instruction", "%s\n",
                    e.what());
        return false;
    }
    length = (word >> 24) == 0xAFu ? 4 : 0;
    return true;
}

memory::descriptor memory_korva::region(std::uint32_t start, std::uint32_t end, read_member read,
                                        write_member write, const std::string& name) {
    using namespace boost::placeholders;
    zel::address_range range;
    range.start = start;
    range.end = end;
    range.flag = start == end ? 1 : 0;
    auto accessor = std::make_shared<memory::boost_fn_accessor>(boost::bind(read, this, _1),
                                                                boost::bind(write, this, _1));
    return memory::descriptor(range, accessor, name, true);
}

memory::descriptor memory_korva::function_region(std::uint32_t start, std::uint32_t end,
                                                 std::function<void(memory::request&)> read,
                                                 std::function<void(const memory::request&)> write,
                                                 const std::string& name) {
    zel::address_range range;
    range.start = start;
    range.end = end;
    range.flag = start == end ? 1 : 0;
    auto accessor = std::make_shared<memory::boost_fn_accessor>(std::move(read), std::move(write));
    return memory::descriptor(range, accessor, name, true);
}

memory::descriptor memory_korva::unit_region(std::uint32_t start, std::uint32_t end,
                                             unit_read_member read, unit_write_member write,
                                             std::uint32_t unit, const std::string& name) {
    using namespace boost::placeholders;
    zel::address_range range;
    range.start = start;
    range.end = end;
    range.flag = start == end ? 1 : 0;
    auto accessor = std::make_shared<memory::boost_fn_accessor>(boost::bind(read, this, _1, unit),
                                                                boost::bind(write, this, _1, unit));
    return memory::descriptor(range, accessor, name, true);
}

void memory_korva::select_thread(std::uint16_t thread) {
    if (!port_.set_thread(thread, false)) {
        korva_memory_fail(zel::format_text(memory_text::set_thread_failed, thread));
    }
}

void memory_korva::read_comms(memory::request& r) {
    if ((start_of(r) & 3u) != 0) {
        std::printf(memory_text::not_long_aligned, start_of(r));
    }
    select_thread(static_cast<std::uint16_t>(r.thread));
    if (!comms_.read(r, true)) {
        korva_memory_fail(zel::format_text(memory_text::comms_failed, start_of(r)));
    }
}

void memory_korva::write_comms(const memory::request& r) {
    if ((start_of(r) & 3u) != 0) {
        std::printf(memory_text::not_long_aligned, start_of(r));
    }
    select_thread(static_cast<std::uint16_t>(r.thread));
    if (!comms_.write(r, false, true)) {
        korva_memory_fail(zel::format_text(memory_text::comms_failed, start_of(r)));
    }
}

void memory_korva::read_thread_selected(memory::request& r) {
    select_thread(static_cast<std::uint16_t>(r.thread));
    if (!comms_.read(r, false)) {
        korva_memory_fail(zel::format_text(memory_text::comms_failed, start_of(r)));
    }
}

void memory_korva::write_thread_selected(const memory::request& r) {
    select_thread(static_cast<std::uint16_t>(r.thread));
    if (!comms_.write(r, false, false)) {
        korva_memory_fail(zel::format_text(memory_text::comms_failed, start_of(r)));
    }
}

void memory_korva::read_invalid(memory::request& r) {
    const std::uint32_t n = words_of(r);
    for (std::uint32_t k = 0; k < n; ++k) {
        put_word(r, k, dead_pattern::word);
    }
}

void memory_korva::write_ignored(const memory::request&) {}

void memory_korva::mcm_transfer(const memory::request& r, std::uint32_t unit, std::uint32_t address,
                                bool read, const char* failure, std::uint32_t failure_value) {
    const auto thread = static_cast<std::uint16_t>(r.thread);
    if (!mcm_.claim(thread)) {
        korva_memory_fail(memory_text::claim_failed);
    }
    const std::uint32_t n = words_of(r);
    std::vector<std::uint32_t> words(n);
    bool done = false;
    if (read) {
        done = mcm_.read(words.data(), n, address, unit, thread);
        if (done && n > 0) {
            std::memcpy(r.buffer, words.data(), 4u * n);
        }
    } else {
        if (n > 0) {
            std::memcpy(words.data(), r.buffer, 4u * n);
        }
        done = mcm_.write(words.data(), n, address, unit, thread);
    }
    if (!done) {
        mcm_.release(thread);
        korva_memory_fail(zel::format_text(failure, failure_value));
    }
    if (!mcm_.release(thread)) {
        korva_memory_fail(memory_text::release_failed);
    }
}

void memory_korva::read_mcm(memory::request& r, std::uint32_t unit) {
    mcm_transfer(r, unit, start_of(r), true, memory_text::mcm_read_failed, start_of(r));
}

void memory_korva::write_mcm(const memory::request& r, std::uint32_t unit) {
    mcm_transfer(r, unit, start_of(r), false, memory_text::mcm_read_failed, start_of(r));
}

void memory_korva::read_core_unit(memory::request& r, std::uint32_t unit) {
    const std::uint32_t folded =
        fold_unit_address(unit, start_of(r), static_cast<std::uint16_t>(r.thread));
    mcm_transfer(r, unit, folded, true, memory_text::mcm_read_failed, folded);
}

void memory_korva::write_core_unit(const memory::request& r, std::uint32_t unit) {
    const std::uint32_t folded =
        fold_unit_address(unit, start_of(r), static_cast<std::uint16_t>(r.thread));
    mcm_transfer(r, unit, folded, false, memory_text::unit_write_failed, folded);
}

// A start or stop that did not happen is the failure of the write that asked for it.
void memory_korva::write_thread_enable(const memory::request& r) {
    if ((start_of(r) & 3u) != 0) {
        std::printf(memory_text::not_long_aligned, start_of(r));
    }
    const auto thread = static_cast<std::uint16_t>(start_of(r) >> 12 & 3u);
    if (execution_ == nullptr || words_of(r) == 0) {
        korva_memory_fail(zel::format_text(thread_start_failed, thread));
    }
    if ((word_at(r, 0) & 1u) != 0) {
        if (!execution_->run(thread, 0)) {
            korva_memory_fail(zel::format_text(thread_start_failed, thread));
        }
    } else if (!execution_->halt(thread)) {
        korva_memory_fail(zel::format_text(thread_stop_failed, thread));
    }
}

// Each word of the request is served, so that a read of more than one word leaves none unset.
void memory_korva::read_special_debug(memory::request& r) {
    if (r.width != 4) {
        read_invalid(r);
        return;
    }
    const std::uint32_t n = words_of(r);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t a = start_of(r) + 4 * k;
        std::uint32_t value = dead_pattern::word;
        if (a >= special_debug::first_register && a < special_debug::end_of_registers) {
            value = port_.read_debug_reg((a - special_debug::first_register) >> 2,
                                         description_.polled_debug_reads);
        } else if (a == special_debug::vantle_mask) {
            value = vantle_mask();
        }
        put_word(r, k, value);
    }
}

void memory_korva::write_special_debug(const memory::request& r) {
    if (r.width != 4) {
        return;
    }
    const std::uint32_t n = words_of(r);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t a = start_of(r) + 4 * k;
        const std::uint32_t value = word_at(r, k);
        if (a >= special_debug::first_register && a < special_debug::end_of_registers) {
            port_.write_debug_reg((a - special_debug::first_register) >> 2, value);
        } else if (a == special_debug::vantle_mask) {
            log_message(log_soc_, log_core_, server_log_level::debug, "write_special_debug",
                        "Setting Vantle Code / Data mask to 0x%08x\n", value);
            set_vantle_mask(value);
        }
    }
}

// A granule field below 4 means a granule of one word (the shift would be negative).
std::uint32_t memory_korva::fold_unit_address(std::uint32_t unit, std::uint32_t address,
                                              std::uint16_t thread) {
    if (unit < 4 || unit > 7) {
        return address & ~3u;
    }
    std::uint32_t ct14 = 0;
    std::uint32_t ct15 = 0;
    if (!read_word(thread, ct14_base + korva_thread_stride * thread, ct14) ||
        !read_word(thread, ct15_base + korva_thread_stride * thread, ct15)) {
        return 0;
    }
    const std::uint32_t wrap = unit == 5 || unit == 7 ? ct15 >> 16 : ct15 & 0xFFFFu;
    const std::uint32_t field = ct14 >> 16 & 31u;
    const std::uint32_t granule = field < 4 ? 1u : 1u << (field - 4);
    const bool high = unit >= 6;
    const std::uint32_t offset = high ? ct14 >> 8 & 15u : ct14 & 15u;
    const std::uint32_t size = high ? ct14 >> 12 & 15u : ct14 >> 4 & 15u;
    std::uint32_t word = address >> 2;
    if (wrap != 0) {
        word %= wrap;
    }
    word = (word & ((size + 1) * granule - 1)) | offset * granule;
    return word << 2;
}

} // namespace korva
