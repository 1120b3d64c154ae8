#include "cores/mips/model/memory_mips.h"

#include "cores/mips/model/scoped_setup_asid.h"
#include "foundation/log/server_log.h"
#include "probe_server/server_exception.h"

#include <array>
#include <cstring>
#include <vector>

using mips_memory::bound_accessor;
using mips_memory::write_record;
namespace reg = mips_memory::reg;
namespace space = mips_memory::space;

namespace {

constexpr std::uint64_t mips32_space_top = std::uint64_t{1} << 32;
constexpr std::uint32_t whole = 0; // start and end of the wildcard range
constexpr std::uint32_t mips32_status_cu1 = 1u << 29;
constexpr std::uint32_t status_cu2 = 1u << 30;
constexpr std::uint32_t config3_itl = 1u << 8;
// Control register numbers of FIR, FCCR, FEXR, FENR and FCSR, in the order they are read.
constexpr std::array<std::uint32_t, 5> fpu_control_slots{0, 25, 26, 28, 31};
// Words of the fast debug monitor at the start of kseg0 and kseg1.
constexpr std::uint32_t monitor_bytes = 0x40;

// Bytes a 32-bit range covers; an end of 0 runs to the top of the space.
std::uint64_t range_length(const zel::address_range& range) {
    const std::uint64_t start = range.start & 0xFFFFFFFFu;
    const std::uint64_t end = range.end & 0xFFFFFFFFu;
    if (end == 0) {
        if (start == 0 && range.flag == 0) {
            return 0;
        }
        return mips32_space_top - start;
    }
    return end > start ? end - start : 0;
}

zel::address_range range32(std::uint64_t start, std::uint64_t end) {
    zel::address_range range;
    range.start = start;
    range.end = end;
    range.kind = TargetAddress::kind_32;
    range.flag = (start == 0 && end == 0) ? 1 : 0;
    return range;
}

} // namespace

memory_mips32::memory_mips32(mips_core& core, std::shared_ptr<target_comms> comms,
                             context& registers)
    : memory_mips32(mips_memory::make_core_view(core, registers), std::move(comms)) {}

memory_mips32::memory_mips32(std::unique_ptr<mips_memory::core_view> core,
                             std::shared_ptr<target_comms> comms)
    : memory_mips(std::move(core), std::move(comms)) {
    build_base_table();
}

memory_mips32::~memory_mips32() = default;

namespace {

// The end of a run of whole words; past the top of the space it is 0, which the map reads as
// "to the top of the space".
std::uint64_t word_end(std::uint64_t last) {
    return last > 0xFFFFFFFFu ? 0 : last;
}

// The bytes of `count` elements from `address` in the 32-bit space; an end past the top is 0,
// which the map reads as "to the top of the space".
struct access_span {
    std::uint64_t start;
    std::uint64_t size;
    std::uint64_t end;
};

access_span span_of(const mips_address& address, std::uint32_t element_size, std::uint32_t count) {
    const std::uint64_t start = address.address & 0xFFFFFFFFu;
    const std::uint64_t size = std::uint64_t{element_size} * count;
    const std::uint64_t end = start + size;
    return {start, size, end > 0xFFFFFFFFu ? 0 : end};
}

} // namespace

void memory_mips32::read_words(std::uint32_t thread, std::uint8_t memory_type, std::uint32_t asid,
                               std::uint64_t start, std::uint64_t end, std::uint32_t* words) {
    scoped_setup_asid asid_scope(thread, memory_type, asid, core());
    memory::request r(thread, range32(start, end), reinterpret_cast<std::uint8_t*>(words),
                      memory_type, nullptr, asid);
    map_.read(r);
}

void memory_mips32::write_words(std::uint32_t thread, std::uint8_t memory_type, std::uint32_t asid,
                                std::uint64_t start, std::uint64_t end,
                                const std::uint32_t* words) {
    scoped_setup_asid asid_scope(thread, memory_type, asid, core());
    const memory::request r(thread, range32(start, end),
                            reinterpret_cast<const std::uint8_t*>(words), memory_type, nullptr,
                            asid);
    map_.write(r);
}

bool memory_mips32::read(std::uint32_t thread, std::uint32_t, std::uint32_t,
                         std::uint8_t memory_type, std::uint32_t asid, std::uint32_t element_size,
                         std::uint32_t count, const mips_address& address, void* buffer) {
    check_element_size(element_size);
    const access_span span = span_of(address, element_size, count);
    if (span.size == 0) {
        return true;
    }
    const std::uint64_t start = span.start;
    const std::uint64_t size = span.size;
    const std::uint64_t end = span.end;
    if (memory_type == space::flash) {
        memory_type = space::virtual_memory;
    }
    if (!needs_word_lanes(start, size, element_size) || end == 0) {
        scoped_setup_asid asid_scope(thread, memory_type, asid, core());
        memory::request r(thread, range32(start, end), static_cast<std::uint8_t*>(buffer),
                          memory_type, nullptr, asid);
        map_.read(r);
        if (swaps_doubleword_halves(memory_type, element_size)) {
            swap_doubleword_halves(buffer, count);
        }
        return true;
    }
    read_in_word_lanes(
        start, element_size, count,
        [&](std::uint64_t first, std::uint64_t last, std::uint32_t* words) {
            read_words(thread, memory_type, asid, first, word_end(last), words);
        },
        buffer);
    return true;
}

bool memory_mips32::write(std::uint32_t thread, std::uint32_t, std::uint32_t,
                          std::uint8_t memory_type, std::uint32_t asid, std::uint32_t element_size,
                          std::uint32_t count, const mips_address& address, const void* buffer) {
    check_element_size(element_size);
    const access_span span = span_of(address, element_size, count);
    if (span.size == 0) {
        return true;
    }
    const std::uint64_t start = span.start;
    const std::uint64_t size = span.size;
    const std::uint64_t end = span.end;
    if (!needs_word_lanes(start, size, element_size) || end == 0 || memory_type == space::flash) {
        scoped_setup_asid asid_scope(thread, memory_type, asid, core());
        std::vector<std::uint8_t> words;
        const auto* data = static_cast<const std::uint8_t*>(buffer);
        if (swaps_doubleword_halves(memory_type, element_size)) {
            words.assign(data, data + size);
            swap_doubleword_halves(words.data(), count);
            data = words.data();
        }
        const memory::request r(thread, range32(start, end), data, memory_type, nullptr, asid);
        map_.write(r);
        return true;
    }
    write_in_word_lanes(
        start, element_size, count,
        [&](std::uint64_t first, std::uint64_t last, std::uint32_t* words) {
            read_words(thread, memory_type, asid, first, word_end(last), words);
        },
        [&](std::uint64_t first, std::uint64_t last, std::uint32_t* words) {
            write_words(thread, memory_type, asid, first, word_end(last), words);
        },
        buffer);
    return true;
}

void memory_mips32::flush_region(const write_record& record, bool use_cache_ops) {
    log_message(core().soc_number(), core().core_number(), server_log_level::info, "flush_region",
                "Flushing range %08x -> %08x\n", static_cast<unsigned>(record.range.start),
                static_cast<unsigned>(record.range.end));
    comms().sync_code_writes(record.thread, record.range.start, record.range.end, record.range.kind,
                             0, use_cache_ops);
}

void memory_mips32::flush_pending_code_writes() {
    // The lists are kept merged as writes arrive: each record is one area to flush.
    for (const write_record& record : pending_code_writes_.take()) {
        flush_region(record, false);
    }
    for (const write_record& record : pending_user_code_writes_.take()) {
        flush_region(record, true);
    }
}

void memory_mips32::rebuild_map_keep_bev_overlay() {
    if (bev_overlay_present_) {
        const std::int64_t base = bev_base_;
        const std::int64_t size = bev_size_;
        const std::int64_t physical = bev_physical_;
        rebuild_map();
        add_bev_to_map(static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(size),
                       static_cast<std::uint32_t>(physical));
    } else {
        rebuild_map();
    }
}

void memory_mips32::rebuild_map() {
    map_.clear();
    build_base_table();
    ispram_size_ = 0;
    ispram_base_ = 0;
    bev_base_ = -1;
    bev_size_ = -1;
    bev_physical_ = -1;
    // The overlay region is gone with the rest; only rebuild_map_keep_bev_overlay puts it back.
    bev_overlay_present_ = false;
    // The devices stay configured, so their windows come back with the map.
    for (const flash::flash_device& device : flash_devices_) {
        add_flash_region(device);
    }
}

void memory_mips32::set_bev_overlay(std::int64_t base, std::int64_t size, std::int64_t physical) {
    bev_base_ = base;
    bev_size_ = size;
    bev_physical_ = physical;
}

void memory_mips32::get_bev_overlay(std::int64_t& base, std::int64_t& size,
                                    std::int64_t& physical) const {
    base = bev_base_;
    size = bev_size_;
    physical = bev_physical_;
}

void memory_mips32::rebuild_map_keep_ispram() {
    core().settings().mips.using_bev_overlay = false;
    if (ispram_detected_) {
        const std::uint32_t size = ispram_size_;
        const std::uint32_t base = ispram_base_;
        rebuild_map();
        update_ispram_in_map(size, base);
    } else {
        rebuild_map();
    }
}

void memory_mips32::disable_isprams() {
    ispram_detected_ = false;
    rebuild_map_keep_bev_overlay();
}

mips_memory::locked_map memory_mips32::locked_accessor() {
    return mips_memory::locked_map{map_, std::unique_lock<std::recursive_mutex>(map_lock_)};
}

void memory_mips32::add_region(std::uint8_t type, std::uint64_t start, std::uint64_t end,
                               const std::string& name, bound_accessor::read_function read,
                               bound_accessor::write_function write) {
    mips_memory::add_bound_region(map_, type, range32(start, end), name, std::move(read),
                                  std::move(write));
}

void memory_mips32::build_base_table() {
    auto mapped_read = [this](memory::request& r) { read_mapped_cached_memory(r); };
    auto mapped_write = [this](const memory::request& r) { write_mapped_cached_memory(r); };
    auto direct_read = [this](memory::request& r) { read_unmapped(r, true); };
    auto kseg0_write = [this](const memory::request& r) { write_kseg0(r, true); };
    auto dmseg_read = [this](memory::request& r) { read_dmseg(r); };
    auto dmseg_write = [](const memory::request&) {};
    auto plain_read = [this](memory::request& r) { read_plain(r); };
    auto plain_write = [this](const memory::request& r) { write_plain(r); };

    add_region(space::virtual_memory, whole, whole, "useg", mapped_read, mapped_write);
    add_region(space::virtual_memory, 0x80000000u, 0xA0000000u, "kseg0", direct_read, kseg0_write);
    add_region(space::virtual_memory, 0xA0000000u, 0xC0000000u, "kseg1", direct_read,
               [this](const memory::request& r) { write_kseg1(r, true); });
    add_region(space::virtual_memory, 0xC0000000u, 0xE0000000u, "kseg2", mapped_read, mapped_write);
    add_region(space::virtual_memory, 0xE0000000u, 0, "kseg3", mapped_read, mapped_write);
    // The fast debug monitor's words at the start of kseg0 and kseg1, plain or through EVA.
    auto add_monitor_regions = [this](std::uint8_t type, bool eva) {
        for (const std::uint32_t start : {0x80000000u, 0xA0000000u}) {
            add_region(
                type, start, start + monitor_bytes,
                start == 0x80000000u ? "kseg0 monitor region" : "kseg1 monitor region",
                [this, eva](memory::request& r) { read_monitor(r, eva); },
                [this, eva](const memory::request& r) { write_monitor(r, eva); });
        }
    };
    add_monitor_regions(space::virtual_memory, false);
    add_region(space::virtual_memory, 0xFF200000u, 0xFF300000u, "DMSEG", dmseg_read, dmseg_write);
    add_region(space::drseg, 0xFF300000u, 0xFF400000u, "DRSEG", plain_read, plain_write);
    add_region(
        space::cp_control, 0x40000u, 0x40080u, "CP1 Ctrl Regs",
        [this](memory::request& r) { read_cp1_control(r); },
        [this](const memory::request& r) { write_cp1_control(r); });
    add_region(
        space::cp_control, 0x80000u, 0x80080u, "CP2 Ctrl Regs",
        [this](memory::request& r) { read_cp2_ctrl(r); },
        [this](const memory::request& r) { write_cp2_ctrl(r); });
    for (std::uint32_t s = 0; s < 8; ++s) {
        const std::uint32_t base = reg::cp0_base + 32 * s;
        add_region(
            space::cp_registers, 0x80u * s, 0x80u * (s + 1), "CP0 Regs Select" + std::to_string(s),
            [this, base](memory::request& r) { read_registers(r, base); },
            [this, base](const memory::request& r) { write_registers(r, base); });
    }
    add_region(
        space::cp_registers, 0x40000u, 0x40080u, "CP1 Regs",
        [this](memory::request& r) { read_registers(r, reg::fpr0); },
        [this](const memory::request& r) { write_registers(r, reg::fpr0); });
    add_region(
        space::cp_registers, 0x80000u, 0x80080u, "CP2 Regs",
        [this](memory::request& r) { read_cp2_ro(r); },
        [this](const memory::request& r) { write_cp2_ro(r); });

    struct eva_segment {
        unsigned number;
        std::uint32_t start;
        std::uint64_t end;
        const char* span;
    };
    static const eva_segment segments[] = {
        {5, 0x00000000u, 0x40000000u, "0 to 1.0GB"},
        {4, 0x40000000u, 0x80000000u, "1.0GB to 2.0GB"},
        {3, 0x80000000u, 0xA0000000u, "2.0GB to 2.5GB"},
        {2, 0xA0000000u, 0xC0000000u, "2.5GB to 3.0GB"},
        {1, 0xC0000000u, 0xE0000000u, "3.0GB to 3.5GB"},
        {0, 0xE0000000u, 0, "3.5GB to 4.0GB"},
    };
    for (const eva_segment& s : segments) {
        const unsigned n = s.number;
        add_region(
            space::eva_user, s.start, s.end,
            "EVA User Mode Segment " + std::to_string(n) + ", " + s.span,
            [this, n](memory::request& r) { read_eva_user(r, n); },
            [this, n](const memory::request& r) { write_eva_user(r, n); });
    }
    for (const eva_segment& s : segments) {
        const unsigned n = s.number;
        add_region(
            space::eva_kernel, s.start, s.end,
            "EVA Kernel Mode Segment " + std::to_string(n) + ", " + s.span,
            [this, n](memory::request& r) { read_eva_kernel(r, n); },
            [this, n](const memory::request& r) { write_eva_kernel(r, n); });
    }
    add_region(space::eva_kernel, 0xFF200000u, 0xFF300000u, "DMSEG", dmseg_read, dmseg_write);
    add_monitor_regions(space::eva_kernel, true);
    for (std::uint32_t s = 0; s < 8; ++s) {
        const std::uint32_t base = reg::guest_cp0_base + 32 * s;
        add_region(
            space::guest_cp0, 0x80u * s, 0x80u * (s + 1),
            "CP0 Guest Regs Select" + std::to_string(s),
            [this, base](memory::request& r) { read_registers(r, base); },
            [this, base](const memory::request& r) { write_registers(r, base); });
    }
    auto guest_mapped_read = [this](memory::request& r) { read_mapped_cached_guest(r); };
    auto guest_mapped_write = [this](const memory::request& r) { write_mapped_cached_guest(r); };
    add_region(space::guest_virtual, whole, whole, "Guest useg", guest_mapped_read,
               guest_mapped_write);
    add_region(
        space::guest_virtual, 0x80000000u, 0xA0000000u, "Guest kseg0",
        [this](memory::request& r) { read_guest_kseg(r, 0x80000000u); },
        [this](const memory::request& r) { write_guest_kseg(r, 0x80000000u); });
    add_region(
        space::guest_virtual, 0xA0000000u, 0xC0000000u, "Guest kseg1",
        [this](memory::request& r) { read_guest_kseg(r, 0xA0000000u); },
        [this](const memory::request& r) { write_guest_kseg(r, 0xA0000000u); });
    add_region(space::guest_virtual, 0xC0000000u, 0xE0000000u, "Guest kseg2", guest_mapped_read,
               guest_mapped_write);
    add_region(space::guest_virtual, 0xE0000000u, 0, "Guest kseg3", guest_mapped_read,
               guest_mapped_write);
    for (const eva_segment& s : segments) {
        const unsigned n = s.number;
        add_region(
            space::guest_eva_kernel, s.start, s.end,
            "Guest EVA Kernel Mode Segment " + std::to_string(n) + ", " + s.span,
            [this, n](memory::request& r) { read_eva_guest(r, n); },
            [this, n](const memory::request& r) { write_eva_guest(r, n); });
    }
    add_region(space::trace_control, 0x40u, 0x5Cu, "Trace Control Block Registers", plain_read,
               plain_write);
    add_region(
        space::trace_data, whole, whole, "Trace Data",
        [this](memory::request& r) { read_trace_data(r); },
        [this](const memory::request& r) { write_trace_data(r); });
    add_region(
        space::ispram, whole, whole, "ISPRAM", [this](memory::request& r) { read_ispram(r); },
        [this](const memory::request& r) { write_ispram(r); });
    add_region(space::mpu, whole, whole, "MPU", direct_read, kseg0_write);
    add_region(space::mpu, 0xFF200000u, 0xFF300000u, "MPU DMSEG", dmseg_read, dmseg_write);
}

void memory_mips32::record_code_write(mips_memory::pending_flush_list& list,
                                      const memory::request& r) {
    list.add(r);
}

void memory_mips32::write_kseg0(const memory::request& r, bool fast_allowed) {
    write_cached(r, fast_allowed);
}

void memory_mips32::write_kseg1(const memory::request& r, bool fast_allowed) {
    write_unmapped(r, false, fast_allowed);
}

namespace {

// The bytes of the monitor buffer that a request inside a monitor region covers; throws when
// the transport offers no buffer or the request would reach past it.
std::uint8_t* monitor_bytes_for(target_comms& comms, const memory::request& r) {
    std::uint32_t* buffer = comms.get_fast_monitor_buff(r.thread);
    const std::uint64_t offset = r.range.start & 0xFFFFFCu;
    const std::uint64_t length = range_length(r.range);
    if (buffer == nullptr || offset + length > monitor_bytes) {
        throw exceptions::mmu_address_not_mapped(mips_memory::text::not_mapped_in_mmu);
    }
    return reinterpret_cast<std::uint8_t*>(buffer) + offset;
}

} // namespace

bool memory_mips32::monitor_displaces(const memory::request& r) {
    // The displaced words stand in for memory only where the monitor was written: at the
    // "fast monitor address" (either alias), while it is loaded and not locked in the cache.
    const std::uint32_t monitor = core().settings().mips.fast_monitor_address & 0x1FFFFFFFu;
    const std::uint32_t region = static_cast<std::uint32_t>(r.range.start) & 0x1FFFFFC0u;
    return monitor == region && !core().settings().ejtag.lock_monitor_in_cache &&
           comms().simple_action(r.thread, comms_action::fast_monitor_loaded);
}

void memory_mips32::read_monitor(memory::request& r, bool eva) {
    if (!monitor_displaces(r)) {
        if (eva) {
            read_eva_kernel(r, 3);
        } else {
            read_unmapped(r, true);
        }
        return;
    }
    std::memcpy(r.buffer, monitor_bytes_for(comms(), r), range_length(r.range));
}

void memory_mips32::write_monitor(const memory::request& r, bool eva) {
    if (!monitor_displaces(r)) {
        if (eva) {
            write_eva_kernel(r, 3);
        } else {
            write_kseg0(r, true);
        }
        return;
    }
    std::memcpy(monitor_bytes_for(comms(), r), r.buffer, range_length(r.range));
}

void memory_mips32::read_plain(memory::request& r) {
    comms().read(r, false);
}

void memory_mips32::write_plain(const memory::request& r) {
    comms().write(r, true, false);
}

void memory_mips32::read_trace_data(memory::request& r) {
    memory::request copy = r;
    if ((core().config(3) & config3_itl) != 0) {
        copy.type = space::iflowtrace_data;
    }
    comms().read(copy, core().settings().mips.trace_fast);
}

void memory_mips32::write_trace_data(const memory::request&) {
    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                     mips_memory::text::trace_data_write);
}

namespace {

// The registers a request covers: one word each, from the request's slot after `base`.
std::vector<comms::register_entry> register_run(const memory::request& r, std::uint32_t base) {
    const std::size_t count = static_cast<std::size_t>(range_length(r.range) / 4);
    const std::uint32_t first = base + ((static_cast<std::uint32_t>(r.range.start) >> 2) & 31);
    std::vector<comms::register_entry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        entries[i] = {first + static_cast<std::uint32_t>(i), 4};
    }
    return entries;
}

} // namespace

int memory_mips32::foreign_tc(std::uint32_t thread) {
    if (!core().mt_present()) {
        return -1;
    }
    const int bound = core().bound_tc(thread);
    if (bound == -1) {
        return -1;
    }
    std::vector<comms::register_entry> entries{{reg::tc_bind, 4}};
    std::vector<std::uint32_t> values(1, 0);
    comms::register_list list(entries, values);
    comms().read_register_list(thread, list);
    const int current = static_cast<int>((values[0] >> 21) & 0xFFu);
    return current != bound ? bound : -1;
}

void memory_mips32::register_list_read(std::uint32_t thread, comms::register_list& list) {
    const int tc = foreign_tc(thread);
    if (tc >= 0) {
        comms().read_tc_register_list(thread, static_cast<std::uint32_t>(tc), list, 1);
    } else {
        comms().read_register_list(thread, list);
    }
}

void memory_mips32::register_list_write(std::uint32_t thread, const comms::register_list& list) {
    const int tc = foreign_tc(thread);
    if (tc >= 0) {
        comms().write_tc_register_list(thread, static_cast<std::uint32_t>(tc), list);
    } else {
        comms().write_register_list(thread, list);
    }
}

void memory_mips32::read_registers(memory::request& r, std::uint32_t base) {
    std::vector<comms::register_entry> entries = register_run(r, base);
    const std::size_t count = entries.size();
    std::vector<std::uint32_t> values(count, 0);
    comms::register_list list(entries, values);
    register_list_read(r.thread, list);
    if (count != 0) {
        std::memcpy(r.buffer, values.data(), count * 4);
    }
}

void memory_mips32::write_registers(const memory::request& r, std::uint32_t base) {
    std::vector<comms::register_entry> entries = register_run(r, base);
    const std::size_t count = entries.size();
    std::vector<std::uint32_t> values(count, 0);
    if (count != 0) {
        std::memcpy(values.data(), r.buffer, count * 4);
    }
    comms::register_list list(entries, values);
    register_list_write(r.thread, list);
}

void memory_mips32::read_cp1_control(memory::request& r) {
    if ((core().read_register(r.thread, reg::status) & mips32_status_cu1) == 0) {
        throw exceptions::mmu_address_not_mapped(mips_memory::text::not_mapped_in_mmu);
    }
    std::vector<comms::register_entry> entries{
        {reg::fir, 4}, {reg::fccr, 4}, {reg::fexr, 4}, {reg::fenr, 4}, {reg::fcsr, 4}};
    std::vector<std::uint32_t> values(entries.size(), 0);
    comms::register_list list(entries, values);
    register_list_read(r.thread, list);
    const std::size_t count = static_cast<std::size_t>(range_length(r.range) / 4);
    const std::uint32_t first = (static_cast<std::uint32_t>(r.range.start) >> 2) & 31;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < fpu_control_slots.size(); ++k) {
            if (fpu_control_slots[k] == first + i) {
                value = values[k];
            }
        }
        std::memcpy(r.buffer + 4 * i, &value, 4);
    }
}

void memory_mips32::write_cp1_control(const memory::request& r) {
    if ((core().read_register(r.thread, reg::status) & mips32_status_cu1) == 0) {
        throw exceptions::mmu_address_not_mapped(mips_memory::text::not_mapped_in_mmu);
    }
    // Each word of the request that falls on a writable FPU control register is written to it.
    // FIR (slot 0) is read-only and the slots between the registers hold none (they read as 0):
    // their words change nothing.
    constexpr std::array<std::uint32_t, 5> control_registers{reg::fir, reg::fccr, reg::fexr,
                                                             reg::fenr, reg::fcsr};
    std::vector<comms::register_entry> entries;
    std::vector<std::uint32_t> values;
    const std::size_t count = static_cast<std::size_t>(range_length(r.range) / 4);
    const std::uint32_t first = (static_cast<std::uint32_t>(r.range.start) >> 2) & 31;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t k = 1; k < fpu_control_slots.size(); ++k) {
            if (fpu_control_slots[k] == first + i) {
                std::uint32_t value = 0;
                std::memcpy(&value, r.buffer + 4 * i, 4);
                entries.push_back({control_registers[k], 4});
                values.push_back(value);
            }
        }
    }
    if (entries.empty()) {
        return;
    }
    comms::register_list list(entries, values);
    register_list_write(r.thread, list);
}

void memory_mips32::cp2_refused(std::uint32_t thread, const char* source) {
    if ((core().read_register(thread, reg::status) & status_cu2) != 0) {
        log_message(core().soc_number(), core().core_number(), server_log_level::warning, source,
                    "CP2 Register Access not implemented\n");
    }
    throw exceptions::mmu_address_not_mapped(mips_memory::text::not_mapped_in_mmu);
}

void memory_mips32::read_cp2_ro(memory::request& r) {
    cp2_refused(r.thread, "read_cp2_ro");
}

void memory_mips32::write_cp2_ro(const memory::request& r) {
    cp2_refused(r.thread, "write_cp2_ro");
}

void memory_mips32::read_cp2_ctrl(memory::request& r) {
    cp2_refused(r.thread, "read_cp2_ctrl");
}

void memory_mips32::write_cp2_ctrl(const memory::request& r) {
    cp2_refused(r.thread, "write_cp2_ctrl");
}
