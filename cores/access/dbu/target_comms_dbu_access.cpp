// Registers, memory, caches, the TLB, the Fast Debug Channel and trace of the DBU comms: each
// register index goes to the debug monitor, the ring bus or the DBU's own registers, each
// memory type to the monitor or the ring bus.

#include "cores/access/dbu/target_comms_dbu.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/dbu_regs.h"
#include "cores/access/dbu/dbu_words.h"
#include "cores/framework/memory/range_operations.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using dbu_words::low_word;
using dbu_words::within;

constexpr char unknown_type_log_format[] = "Unknown memory type (%d)\n";
constexpr char read_cache_refusal[] = "Only I/DCache are supported for ReadCache on Pendrel.";
constexpr char write_cache_refusal_format[] = "Only I/DCache are supported for %s on Pendrel.";
constexpr char cache_type_log_format[] = "cache_type=%d throwing %s\n";
constexpr char cache_registers_missing[] =
    "Cache line access needs a tag register and both data registers";
constexpr char cache_words_missing[] = "Too few words for the cache line";
constexpr char no_access_size[] = "Memory access size of 0 bytes";

// Memory types.
namespace memory_type {
constexpr std::uint32_t monitor = 25;
constexpr std::uint32_t rrb_space = 31;
constexpr std::uint32_t trace_funnel = 32;

// The types that mean ordinary memory, which the monitor reads and writes.
bool is_monitor_memory(std::uint32_t type) noexcept {
    return type == 0 || type == 5 || type == 9 || type == 10 || type == 11 || type == monitor;
}
} // namespace memory_type

constexpr std::uint32_t doubleword = 8;
// The monitor sends the first 128 bytes of every write plain.
constexpr std::uint64_t compressed_write_threshold = 128;
// The trace funnel delivers 512 bits at a time, from eight registers of the DBU's space.
constexpr std::uint32_t trace_block_bytes = 64;
constexpr std::uint32_t trace_data_offset = 0x120;

// A line the skip-invalid read leaves out reads as this pattern.
constexpr std::uint64_t invalid_line_filler = 0xDEADC0DEDEADC0DEull;

// Cache kinds: 0 the instruction cache.
namespace cache_kind {
constexpr std::uint32_t data = 1;
} // namespace cache_kind
constexpr std::uint32_t index_load_tag = 4;
constexpr std::uint32_t index_store_tag = 8;
constexpr std::uint32_t index_store_data = 12;
constexpr std::uint64_t tag_valid_bit = 1u << 9;
// ErrCtl (CP0 26.0): Index Store Data stores the data registers only with WST (bit 29) set and
// the other array selects (SPR, bit 28; bit 27) clear.
constexpr std::uint32_t errctl_index = 72 + 26;
constexpr std::uint64_t errctl_array_selects = 7u << 27;
constexpr std::uint64_t errctl_wst = 1u << 29;

// Where a register that is not the monitor's lives.
enum class direct_class {
    reads_zero,      // hi/lo, floating-point control, DSP, ITCB, EJTAG scratch, TCB data
    ejtag_tap,       // EJTAG TAP registers: the DBU answers the identification two
    ring_bus,        // the debug segments, GCR, CPC, GIC and the DBU's space
    dbu_tap,         // the DBU's own registers
    gic_local_fixed, // GIC local registers the ring bus cannot reach: read as 0
    none,            // the monitor's registers (general, CP0 ...)
};

direct_class direct_class_of(std::uint32_t index) noexcept {
    if (within(index, 64, 65) || within(index, 67, 71) || within(index, 328, 334) ||
        within(index, 920, 926) || index == 7655 || within(index, 7714, 7745)) {
        return direct_class::reads_zero;
    }
    if (index <= 686 || within(index, 40960, 41471)) {
        return direct_class::none;
    }
    if (within(index, 687, 718)) {
        return direct_class::ejtag_tap;
    }
    if (within(index, dbu_register_index::idcode, dbu_register_index::rb_bus_error_info)) {
        return direct_class::dbu_tap;
    }
    if (index == 7622 || index == 7654) {
        return direct_class::gic_local_fixed;
    }
    return direct_class::ring_bus;
}

namespace ejtag_tap_index {
constexpr std::uint32_t idcode = 688;
constexpr std::uint32_t impcode = 690;
} // namespace ejtag_tap_index

// The registers that tell the core's byte order.
namespace byte_order_index {
constexpr std::uint32_t gcr_sys_config = 1120;
constexpr std::uint32_t cpc_revision = 1441;
constexpr std::uint32_t cpc_sys_config = 41514;
} // namespace byte_order_index

[[noreturn]] void refuse(const std::string& text) {
    exceptions::raise_category_error(exceptions::code::bad_parameter, text);
}

// A 32-bit address is the sign-extended form of the MIPS64 address, as the core itself forms it.
std::uint64_t core_address(std::uint64_t value, std::uint32_t kind) noexcept {
    if (kind == TargetAddress::kind_32) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(value))));
    }
    return value;
}

// The request with its range as 64-bit core addresses.
memory::request core_request(const memory::request& request) {
    memory::request r = request;
    const std::uint64_t length = zel::size(request.range);
    const std::uint64_t start = core_address(request.range.start, request.range.kind);
    r.range = zel::make_range(start, start + length, TargetAddress::kind_64);
    return r;
}

// The RRB-space requests move whole, aligned doublewords.
std::uint64_t doubleword_bytes(const memory::request& request) {
    const std::uint64_t length = zel::size(request.range);
    if (request.width != doubleword || length % doubleword != 0 ||
        request.range.start % doubleword != 0) {
        refuse(dbu_comms_text::only_64bit_accesses);
    }
    return length;
}

void store_doubleword(std::uint8_t* at, std::uint32_t first, std::uint32_t second) {
    std::memcpy(at, &first, 4);
    std::memcpy(at + 4, &second, 4);
}

std::uint64_t load_doubleword(const std::uint8_t* at) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, at, 4);
    std::memcpy(&high, at + 4, 4);
    return (std::uint64_t{high} << 32) | low;
}

std::uint64_t swap_words(std::uint64_t value) noexcept {
    return (value << 32) | (value >> 32);
}

} // namespace

monitor_register monitor_register_of(std::uint32_t index) noexcept {
    switch (index) {
    case 66:
        return {2, 0};
    case 67:
        return {13, 0};
    case 69:
        return {13, 26};
    case 70:
        return {13, 28};
    case 71:
        return {13, 31};
    default:
        break;
    }
    // Runs of indices whose monitor numbers count from the run's first index.
    struct run {
        std::uint32_t first;
        std::uint32_t last;
        int kind;
    };
    static constexpr run runs[] = {
        {0, 31, 1},        // general registers
        {32, 63, 18},      // f0-f31
        {72, 327, 10},     // CP0
        {335, 366, 19},    // d0-d31
        {367, 398, 39},    // w0-w31
        {399, 430, 40},    // MSA control
        {431, 686, 99},    // guest CP0
        {40960, 41471, 97} // the numbered registers of the 40960 range
    };
    for (const run& r : runs) {
        if (within(index, r.first, r.last)) {
            return {r.kind, index - r.first};
        }
    }
    return {};
}

// --- register lists ---

namespace {

// Calls run(first entry, entry count, kind, first number) for each run of the list: entries
// of one monitor kind with consecutive numbers; every register the monitor does not hold is a
// run of its own.
template <typename Run>
void for_each_run(const comms::register_list& registers, Run run) {
    std::size_t first = 0;
    while (first < registers.size()) {
        const monitor_register head = monitor_register_of(registers.entry(first).index);
        std::size_t end = first + 1;
        if (head.kind != -1) {
            std::uint32_t number = head.number;
            while (end < registers.size()) {
                const monitor_register next = monitor_register_of(registers.entry(end).index);
                if (next.kind != head.kind || next.number != number + 1) {
                    break;
                }
                number = next.number;
                ++end;
            }
        }
        run(first, end - first, head.kind, head.number);
        first = end;
    }
}

// The monitor request for count registers of a kind from first_number, over a buffer of
// count elements of the kind's access size.
memory::request register_request(std::uint32_t thread, int kind, std::uint32_t first_number,
                                 std::size_t count, std::vector<std::uint8_t>& buffer) {
    const std::uint32_t size = dbu_monitor::get_access_size(static_cast<std::uint32_t>(kind));
    buffer.assign(count * size, 0);
    memory::request r(thread,
                      zel::make_range(first_number, first_number + count, TargetAddress::kind_64),
                      buffer.data(), static_cast<std::uint8_t>(kind));
    r.width = size;
    return r;
}

} // namespace

void target_comms_dbu::read_register_list(std::uint32_t thread, comms::register_list& registers) {
    check_thread(thread);
    for_each_run(registers,
                 [&](std::size_t first, std::size_t count, int kind, std::uint32_t number) {
                     read_registers(thread, registers, first, count, kind, number);
                 });
}

void target_comms_dbu::write_register_list(std::uint32_t thread,
                                           const comms::register_list& registers) {
    check_thread(thread);
    // A register no write reaches refuses the list before any of it is written, not after the
    // registers before it have changed.
    for_each_run(registers, [&](std::size_t first, std::size_t, int kind, std::uint32_t) {
        if (kind == -1) {
            check_direct_write(registers.entry(first).index);
        }
    });
    for_each_run(registers,
                 [&](std::size_t first, std::size_t count, int kind, std::uint32_t number) {
                     write_registers(thread, registers, first, count, kind, number);
                 });
}

void target_comms_dbu::check_direct_write(std::uint32_t index) {
    namespace reg = dbu_register_index;
    switch (direct_class_of(index)) {
    case direct_class::reads_zero:
        return;
    case direct_class::dbu_tap:
        if (index < reg::slave_address || index > reg::dx_data) {
            refuse_dbu_reg_write();
        }
        return;
    case direct_class::ring_bus:
        // Raises as the write would for an index the ring bus does not reach.
        get_rrb_dest_from_index(index, core(), true);
        return;
    case direct_class::ejtag_tap:
    case direct_class::gic_local_fixed:
    case direct_class::none:
        log_message(soc_index(), core_index(), server_log_level::error, "write_registers_impl",
                    "%s", dbu_comms_text::register_index_out_of_range);
        refuse(dbu_comms_text::register_index_out_of_range);
    }
}

void target_comms_dbu::read_registers(std::uint32_t thread, comms::register_list& registers,
                                      std::size_t first, std::size_t count, int kind,
                                      std::uint32_t first_number) {
    if (kind == -1) {
        const std::uint32_t index = registers.entry(first).index;
        std::uint64_t value = 0;
        switch (direct_class_of(index)) {
        case direct_class::reads_zero:
        case direct_class::gic_local_fixed:
            break;
        case direct_class::ejtag_tap:
            if (index == ejtag_tap_index::idcode) {
                value = regs_->read_idcode();
            } else if (index == ejtag_tap_index::impcode) {
                value = regs_->read_impcode();
            }
            break;
        case direct_class::dbu_tap:
            value = read_dbu_reg(index);
            break;
        case direct_class::ring_bus:
            value = read_other_core_rrb_reg(core(), thread, index);
            break;
        case direct_class::none:
            log_message(soc_index(), core_index(), server_log_level::error, "read_registers_impl",
                        "%s", dbu_comms_text::register_index_out_of_range);
            refuse(dbu_comms_text::register_index_out_of_range);
        }
        registers.set_value(first, integer_variant(value));
        return;
    }
    std::vector<std::uint8_t> buffer;
    memory::request request = register_request(thread, kind, first_number, count, buffer);
    try {
        monitor_->read_registers(request);
    } catch (...) {
        dump_monitor_status_quietly();
        throw;
    }
    // Each value goes in by its entry's size, however wide the monitor moves it.
    for (std::size_t k = 0; k < count; ++k) {
        registers.set_value(
            first + k,
            integer_variant::from_bytes(buffer.data() + k * request.width, request.width, false));
    }
}

void target_comms_dbu::write_registers(std::uint32_t thread, const comms::register_list& registers,
                                       std::size_t first, std::size_t count, int kind,
                                       std::uint32_t first_number) {
    if (kind == -1) {
        const std::uint32_t index = registers.entry(first).index;
        const std::uint64_t value = registers.value(first).to_uint64();
        switch (direct_class_of(index)) {
        case direct_class::reads_zero:
            return;
        case direct_class::dbu_tap:
            write_dbu_reg(index, value);
            return;
        case direct_class::ring_bus:
            write_other_core_rrb_reg(core(), thread, index, value);
            return;
        case direct_class::ejtag_tap:
        case direct_class::gic_local_fixed:
        case direct_class::none:
            check_direct_write(index);
        }
        return;
    }
    std::vector<std::uint8_t> buffer;
    const memory::request request = register_request(thread, kind, first_number, count, buffer);
    for (std::size_t k = 0; k < count; ++k) {
        registers.value(first + k).to_bytes(buffer.data() + k * request.width, request.width);
    }
    try {
        monitor_->write_registers(request);
    } catch (...) {
        dump_monitor_status_quietly();
        throw;
    }
}

void target_comms_dbu::dump_monitor_status_quietly() noexcept {
    // The dump goes through the same hardware that just failed; its own failure must not hide
    // the error being reported.
    try {
        dump_monitor_status_info();
    } catch (...) {
        log_message(soc_index(), core_index(), server_log_level::error, "dump_monitor_status_info",
                    "The monitor status could not be read\n");
    }
}

std::uint64_t target_comms_dbu::read_register_impl(std::uint32_t thread, std::uint32_t index) {
    log_message(soc_index(), core_index(),
                index == 1445 ? server_log_level::clam : server_log_level::debug,
                "read_register_impl", "index %d\n", static_cast<int>(index));
    const comms::register_entry entry{index, 8};
    std::uint32_t words[2] = {0, 0};
    comms::register_list list(&entry, 1, words, 2);
    read_register_list(thread, list);
    return (std::uint64_t{words[1]} << 32) | words[0];
}

void target_comms_dbu::write_register_impl(std::uint32_t thread, std::uint32_t index,
                                           std::uint64_t value) {
    log_message(soc_index(), core_index(), server_log_level::debug, "write_register_impl",
                "index %u\n", index);
    const comms::register_entry entry{index, 8};
    std::uint32_t words[2] = {low_word(value), static_cast<std::uint32_t>(value >> 32)};
    const comms::register_list list(&entry, 1, words, 2);
    write_register_list(thread, list);
}

// --- memory ---

bool target_comms_dbu::read(memory::request& request, bool /*fast*/) {
    check_thread(request.thread);
    const std::uint32_t type = request.type;
    if (memory_type::is_monitor_memory(type)) {
        memory::request r = core_request(request);
        r.type = memory_type::monitor;
        if (r.width == 0) {
            refuse(no_access_size);
        }
        monitor_->read_memory(r);
    } else if (type == memory_type::rrb_space) {
        const std::uint64_t length = doubleword_bytes(request);
        for (std::uint64_t done = 0; done < length; done += doubleword) {
            const auto offset = static_cast<std::uint32_t>(request.range.start + done);
            const std::uint64_t value =
                rrb_.read(rrb_destination::dmxseg_normal, 0, 0, offset, true);
            store_doubleword(request.buffer + done, low_word(value),
                             static_cast<std::uint32_t>(value >> 32));
        }
    } else if (type == memory_type::trace_funnel) {
        const std::uint64_t length = zel::size(request.range);
        if (length % trace_block_bytes != 0) {
            refuse(dbu_comms_text::trace_width);
        }
        for (std::uint64_t done = 0; done < length; done += doubleword) {
            const auto offset =
                static_cast<std::uint32_t>(trace_data_offset + done % trace_block_bytes);
            const std::uint64_t value =
                rrb_.read(rrb_destination::dmxseg_normal, 0, 0, offset, true);
            store_doubleword(request.buffer + done, static_cast<std::uint32_t>(value >> 32),
                             low_word(value));
        }
    } else {
        refuse_memory_type("read", type);
    }
    log_message(soc_index(), core_index(), server_log_level::debug, "read", "\n");
    return true;
}

bool target_comms_dbu::write(const memory::request& request, bool code, bool /*fast*/) {
    check_thread(request.thread);
    const std::uint32_t type = request.type;
    if (memory_type::is_monitor_memory(type)) {
        memory::request r = core_request(request);
        r.type = memory_type::monitor;
        if (r.width == 0) {
            refuse(no_access_size);
        }
        // Only a write past the first plain block can go compressed, and only a compressed
        // block cares for the byte order.
        if (settings().dbu.monitor_data_compression && regs_->has_fpga_engine() &&
            zel::size(r.range) > compressed_write_threshold) {
            monitor_->set_big_endian(is_big_endian());
        }
        monitor_->write(r, code);
    } else if (type == memory_type::rrb_space) {
        const std::uint64_t length = doubleword_bytes(request);
        for (std::uint64_t done = 0; done < length; done += doubleword) {
            const auto offset = static_cast<std::uint32_t>(request.range.start + done);
            rrb_.write(rrb_destination::dmxseg_normal, 0, 0, offset,
                       load_doubleword(request.buffer + done), true);
        }
    } else {
        refuse_memory_type("write", type);
    }
    log_message(soc_index(), core_index(), server_log_level::debug, "write", "\n");
    return true;
}

void target_comms_dbu::refuse_memory_type(const char* operation, std::uint32_t type) {
    log_message(soc_index(), core_index(), server_log_level::exception, operation,
                unknown_type_log_format, static_cast<int>(type));
    refuse(dbu_comms_text::unknown_memory_type);
}

bool target_comms_dbu::read_list(std::vector<memory::request>& requests, bool /*fast*/) {
    for (memory::request& r : requests) {
        read(r, false);
    }
    log_message(soc_index(), core_index(), server_log_level::debug, "read_list", "\n");
    return true;
}

bool target_comms_dbu::write_list(const std::vector<memory::request>& requests, bool /*fast*/) {
    for (const memory::request& r : requests) {
        write(r, true, false);
    }
    log_message(soc_index(), core_index(), server_log_level::debug, "write_list", "\n");
    return true;
}

// --- caches ---

namespace {

// The tag and data registers of a line access. The caller's data list names both data
// registers, the more significant one (DataHi) first on a big-endian core and last on a
// little-endian one, and its tag list is the tag register(s) followed by that data list. The
// line moves through DataLo alone, so DataHi leaves both lists: what remains of the tag list
// is the tag register(s) and DataLo, which an Index Load Tag at the line's start loads with
// the line's first data. A tags-only caller may name no data registers at all.
struct cache_registers {
    std::vector<std::uint32_t> tags;
    std::vector<std::uint32_t> data;
};

cache_registers line_registers(const std::vector<std::uint32_t>& tags,
                               const std::vector<std::uint32_t>& data, bool big_endian,
                               bool tag_only) {
    if (data.empty() && tag_only && !tags.empty()) {
        return {tags, {}};
    }
    if (data.size() < 2) {
        refuse(cache_registers_missing);
    }
    const std::uint32_t high = big_endian ? data.front() : data.back();
    cache_registers regs{tags, big_endian
                                   ? std::vector<std::uint32_t>(data.begin() + 1, data.end())
                                   : std::vector<std::uint32_t>(data.begin(), data.end() - 1)};
    const auto in_tags = std::find(regs.tags.begin(), regs.tags.end(), high);
    if (in_tags == regs.tags.end()) {
        refuse(cache_registers_missing);
    }
    regs.tags.erase(in_tags);
    if (regs.tags.size() < 2) { // the tag register and DataLo
        refuse(cache_registers_missing);
    }
    return regs;
}

// The bytes a cache line's positions are apart: the data cache moves words, the instruction
// cache doublewords.
std::uint32_t line_step(std::uint32_t kind) noexcept {
    return kind == cache_kind::data ? 4u : 8u;
}

// What a line access needs to know: the registers, the positions and the cache.
struct line_plan {
    cache_registers regs;
    std::uint32_t line_size;
    std::uint32_t step;
    std::uint32_t kind;
    std::uint32_t eva;
    std::uint64_t start;
    bool data_cache;
    bool big;
};

line_plan plan_line(const zel::address_range& range, std::uint32_t line_size, std::uint32_t kind,
                    comms::cache_access_flags flags, const std::vector<std::uint32_t>& tags,
                    const std::vector<std::uint32_t>& data, bool big) {
    return {line_registers(tags, data, big, flags.tag_only()),
            line_size,
            line_step(kind),
            kind,
            flags.bits & 0xFFu,
            core_address(range.start, range.kind),
            kind == cache_kind::data,
            big};
}

// An index operation of the line's cache at one of its positions (0: the line's start).
void operate_at(dbu_monitor& monitor, const line_plan& plan, std::uint32_t operation,
                std::uint32_t position) {
    monitor.cache_op(
        TargetAddress(plan.start + std::uint64_t{position} * plan.step, TargetAddress::kind_64),
        plan.line_size, plan.kind | operation, 1, plan.eva);
}

// Reads the 32-bit words of a vector of doublewords in order, low word first.
class word_stream {
public:
    explicit word_stream(const std::vector<std::uint64_t>& words) : words_(words) {}
    std::size_t available() const noexcept { return 2 * words_.size() - next_; }
    std::uint32_t word() {
        const std::uint64_t dw = words_[next_ / 2];
        const std::uint32_t w =
            next_ % 2 == 0 ? low_word(dw) : static_cast<std::uint32_t>(dw >> 32);
        ++next_;
        return w;
    }
    std::uint64_t pair() {
        const std::uint64_t low = word();
        return low | (std::uint64_t{word()} << 32);
    }

private:
    const std::vector<std::uint64_t>& words_;
    std::size_t next_ = 0;
};

} // namespace

bool target_comms_dbu::read_cache_line(std::uint32_t thread, const zel::address_range& range,
                                       std::uint32_t line_size, std::uint32_t cache_kind,
                                       std::vector<std::uint64_t>& out,
                                       comms::cache_access_flags flags,
                                       const std::vector<std::uint32_t>& tag_registers,
                                       const std::vector<std::uint32_t>& data_registers,
                                       std::uint32_t /*core_value*/) {
    if (cache_kind > cache_kind::data) {
        throw std::runtime_error(read_cache_refusal);
    }
    check_thread(thread);
    const line_plan plan = plan_line(range, line_size, cache_kind, flags, tag_registers,
                                     data_registers, is_big_endian());
    const bool big = plan.big;
    const bool data_cache = plan.data_cache;

    operate_at(*monitor_, plan, index_load_tag, 0);
    std::vector<std::uint64_t> tags;
    for (std::uint32_t index : plan.regs.tags) {
        tags.push_back(read_register_impl(thread, index));
    }
    const std::size_t line_start = out.size();
    out.push_back(tags[0]);
    // The data cache's second tag register holds the line's first word.
    std::optional<std::uint32_t> pending;
    if (tags.size() > 1) {
        if (data_cache) {
            pending = low_word(tags[1]);
        } else {
            out.push_back(big ? swap_words(tags[1]) : tags[1]);
        }
    }
    if (flags.skip_invalid()) {
        if (flags.tag_only()) {
            return true;
        }
        if ((out[line_start] & tag_valid_bit) == 0) {
            if (!data_cache && tags.size() > 1) {
                out.pop_back();
            }
            out.insert(out.end(), line_size / doubleword, invalid_line_filler);
            return true;
        }
    }
    if (flags.tag_only()) {
        return true;
    }
    for (std::uint32_t position = 1; position < line_size / plan.step; ++position) {
        operate_at(*monitor_, plan, index_load_tag, position);
        const std::uint64_t value = read_register_impl(thread, plan.regs.data[0]);
        if (!data_cache) {
            out.push_back(big ? swap_words(value) : value);
        } else if (pending) {
            out.push_back(*pending | (std::uint64_t{low_word(value)} << 32));
            pending.reset();
        } else {
            pending = low_word(value);
        }
    }
    return true;
}

bool target_comms_dbu::write_cache_line(std::uint32_t thread, const zel::address_range& range,
                                        std::uint32_t line_size, std::uint32_t cache_kind,
                                        const std::vector<std::uint64_t>& words,
                                        comms::cache_access_flags flags,
                                        const std::vector<std::uint32_t>& tag_registers,
                                        const std::vector<std::uint32_t>& data_registers,
                                        std::uint32_t /*core_value*/) {
    if (cache_kind > cache_kind::data) {
        const std::string text = (boost::format(write_cache_refusal_format) % "WriteCache").str();
        if (global_log_level() > server_log_level::info) {
            log_message(soc_index(), core_index(), server_log_level::debug, "check_cache_type",
                        cache_type_log_format, static_cast<int>(cache_kind), text.c_str());
        }
        throw std::runtime_error(text);
    }
    check_thread(thread);
    const line_plan plan = plan_line(range, line_size, cache_kind, flags, tag_registers,
                                     data_registers, is_big_endian());
    const bool big = plan.big;
    const bool data_cache = plan.data_cache;
    const cache_registers& regs = plan.regs;

    // The words the line takes, as read_cache_line lays them out.
    const std::size_t tag_words = data_cache ? regs.tags.size() + 1 : 2 * regs.tags.size();
    const std::size_t data_words =
        flags.tag_only() ? 0 : (line_size / plan.step - 1) * (data_cache ? 1u : 2u);
    word_stream in(words);
    if (in.available() < tag_words + data_words) {
        refuse(cache_words_missing);
    }
    for (std::size_t k = 0; k < regs.tags.size(); ++k) {
        std::uint64_t value = 0;
        if (k == 0) {
            value = in.pair();
        } else if (data_cache) {
            value = in.word();
        } else {
            value = big ? swap_words(in.pair()) : in.pair();
        }
        write_register_impl(thread, regs.tags[k], value);
    }
    operate_at(*monitor_, plan, index_store_tag, 0);
    if (flags.tag_only()) {
        return true;
    }
    // The data goes in by Index Store Data, which needs ErrCtl.WST; ErrCtl is put back however
    // the line ends. DataLo already holds the first position's data (the last tag register).
    const std::uint64_t errctl = read_register_impl(thread, errctl_index);
    write_register_impl(thread, errctl_index, (errctl & ~errctl_array_selects) | errctl_wst);
    try {
        operate_at(*monitor_, plan, index_store_data, 0);
        for (std::uint32_t position = 1; position < line_size / plan.step; ++position) {
            std::uint64_t value = 0;
            if (data_cache) {
                value = in.word();
            } else {
                value = big ? swap_words(in.pair()) : in.pair();
            }
            write_register_impl(thread, regs.data[0], value);
            operate_at(*monitor_, plan, index_store_data, position);
        }
    } catch (...) {
        write_register_impl(thread, errctl_index, errctl);
        throw;
    }
    write_register_impl(thread, errctl_index, errctl);
    return true;
}

void target_comms_dbu::cache_op(std::uint32_t thread, const zel::address_range& range,
                                std::uint32_t line_size, std::uint32_t operation,
                                std::uint32_t line_count, std::uint32_t flags) {
    check_thread(thread);
    log_message(soc_index(), core_index(), server_log_level::debug, "cache_op", "\n");
    monitor_->cache_op(TargetAddress(core_address(range.start, range.kind), TargetAddress::kind_64),
                       line_size, operation, line_count, flags);
}

// --- TLB ---

bool target_comms_dbu::tlb_read(std::uint32_t thread, std::uint32_t index,
                                integer_variant& entry_hi, integer_variant& entry_lo0,
                                integer_variant& entry_lo1, integer_variant& page_mask,
                                integer_variant& guest_ctl1, integer_variant& memory_map_id,
                                bool with_guest_ctl1, bool guest_tlb, bool with_memory_map_id) {
    check_thread(thread);
    log_message(soc_index(), core_index(), server_log_level::debug, "tlb_read", "\n");
    monitor_->tlb_read(index, entry_hi, entry_lo0, entry_lo1, page_mask, guest_ctl1, memory_map_id,
                       with_guest_ctl1, guest_tlb, with_memory_map_id);
    return true;
}

bool target_comms_dbu::tlb_write(std::uint32_t thread, std::uint32_t index,
                                 const integer_variant& entry_hi, const integer_variant& entry_lo0,
                                 const integer_variant& entry_lo1, const integer_variant& page_mask,
                                 const integer_variant& guest_ctl1,
                                 const integer_variant& memory_map_id, bool with_guest_ctl1,
                                 bool guest_tlb, bool with_memory_map_id) {
    check_thread(thread);
    log_message(soc_index(), core_index(), server_log_level::debug, "tlb_write", "\n");
    monitor_->tlb_write(index, entry_hi, entry_lo0, entry_lo1, page_mask, guest_ctl1, memory_map_id,
                        with_guest_ctl1, guest_tlb, with_memory_map_id);
    return true;
}

std::uint32_t target_comms_dbu::tlb_probe(std::uint32_t thread, const integer_variant& entry_hi,
                                          integer_variant& entry_lo0, integer_variant& entry_lo1,
                                          integer_variant& page_mask, integer_variant& guest_ctl1,
                                          integer_variant& memory_map_id, bool with_guest_ctl1,
                                          bool guest_tlb, bool with_memory_map_id) {
    check_thread(thread);
    log_message(soc_index(), core_index(), server_log_level::debug, "tlb_probe", "\n");
    const integer_variant probed = entry_hi;
    // No match comes back negative, which is the Index register's probe-failure bit.
    return static_cast<std::uint32_t>(
        monitor_->tlb_probe(probed, entry_lo0, entry_lo1, page_mask, guest_ctl1, memory_map_id,
                            with_guest_ctl1, guest_tlb, with_memory_map_id));
}

// --- FDC and trace ---

void target_comms_dbu::scan_fdc(std::uint32_t thread, std::uint32_t channel, std::uint32_t& tx_word,
                                std::uint32_t& rx_word, bool no_tx, bool& rx_valid, bool rx_wanted,
                                bool& tx_blocked, std::uint32_t& rx_channel) {
    check_thread(thread);
    log_message(soc_index(), core_index(), server_log_level::debug, "scan_fdc", "\n");
    regs_->scan_fdc(channel, tx_word, rx_word, no_tx, rx_valid, rx_wanted, tx_blocked, rx_channel);
}

int target_comms_dbu::trace_action(std::uint32_t action, std::uint32_t value) {
    return regs_->trace_action(static_cast<int>(action), static_cast<int>(value));
}

std::optional<std::uint64_t> target_comms_dbu::trace_status(std::uint32_t query) {
    const integer_variant info = regs_->trace_info(query);
    if (!info.valid()) {
        return std::nullopt;
    }
    return info.to_uint64();
}

int target_comms_dbu::trace_command(std::uint32_t command, std::uint32_t* argument) {
    return regs_->trace_command(static_cast<int>(command), argument);
}

// --- byte order ---

bool target_comms_dbu::is_big_endian() {
    namespace index = byte_order_index;
    // Newer power controllers report the byte order themselves.
    const std::uint64_t revision = read_other_core_rrb_reg(core(), 0, index::cpc_revision);
    const std::uint32_t config = revision > 0x2FF ? index::cpc_sys_config : index::gcr_sys_config;
    return (read_other_core_rrb_reg(core(), 0, config) & 1u) != 0;
}
