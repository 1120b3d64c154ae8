#include "cores/korva/memory_pyrn.h"

#include "cores/korva/core_memory_map.h"
#include "foundation/log/server_log.h"

namespace korva {

namespace {

constexpr std::uint8_t plain_view = 0;
constexpr std::uint8_t data_view = 1;
constexpr std::uint8_t code_view = 2;
constexpr std::uint8_t pyrn_kind = 1;
// The core memories repeat every 512 KiB.
constexpr std::uint32_t pyrn_wrap_mask = 0xFE07FFFFu;

} // namespace

memory_pyrn::memory_pyrn(const memory_description& description, mcm& mcm_port,
                         korva_debug_port& port, target_comms_korva& comms,
                         core_memory_map& core_memory, int log_soc, int log_core)
    : memory_korva(description, mcm_port, port, comms, log_soc, log_core),
      core_memory_(core_memory),
      vantle_code_(
          pyrn_kind, *this, [this](memory::request& r) { memory_korva::read_comms(r); },
          [this](const memory::request& r) { memory_korva::write_comms(r); },
          [this](memory::request& r, std::uint32_t unit) { memory_korva::read_mcm(r, unit); },
          [this](const memory::request& r, std::uint32_t unit) {
              memory_korva::write_mcm(r, unit);
          },
          description) {
    using m = memory_korva;
    const auto base_read = [this](memory::request& r) { memory_korva::read_comms(r); };
    const auto base_write = [this](const memory::request& r) { memory_korva::write_comms(r); };
    map_.add_descriptor(plain_view, region(0, 0, &m::read_comms, &m::write_comms, "default"));
    map_.add_descriptor(plain_view,
                        function_region(
                            0x04800000u, 0x04800008u, base_read,
                            [this](const memory::request& r) { write_thread_enable(r); },
                            "Thread 0 CT0"));
    map_.add_descriptor(plain_view, region(0x80000000u, 0x84000000u, &m::read_invalid,
                                           &m::write_ignored, "Core Memories"));
    map_.add_descriptor(plain_view, region(0x84000000u, 0x87FFFF08u, &m::read_invalid,
                                           &m::write_ignored, "Reserved 1"));
    map_.add_descriptor(plain_view, region(0x87FFFF08u, 0x88000000u, &m::read_special_debug,
                                           &m::write_special_debug, "Special Debug"));
    map_.add_descriptor(plain_view, region(0xC0000000u, 0xD0000000u, &m::read_invalid,
                                           &m::write_ignored, "Reserved 2"));
    map_.add_descriptor(data_view,
                        function_region(0, 0, base_read, base_write, "Vantle Data view"));
    map_.add_descriptor(code_view,
                        region(0, 0, &m::read_comms, &m::write_comms, "Vantle Code view"));
}

void memory_pyrn::read_comms(memory::request& r) {
    vantle_code_.read(r, 0);
}

void memory_pyrn::write_comms(const memory::request& r) {
    vantle_code_.write(r, 0);
}

void memory_pyrn::read_mcm(memory::request& r, std::uint32_t unit) {
    vantle_code_.read(r, unit);
}

void memory_pyrn::write_mcm(const memory::request& r, std::uint32_t unit) {
    vantle_code_.write(r, unit);
}

bool memory_pyrn::read_instruction(std::uint32_t address, std::uint32_t& word,
                                   std::uint32_t& length, std::uint16_t thread) {
    return vantle_code_.read_instruction(address, word, length, thread);
}

void memory_pyrn::read_wrapped(memory::request& r) {
    memory::request moved = r;
    const auto start = static_cast<std::uint32_t>(r.range.start);
    const std::uint64_t end = r.range.end == 0 ? 0x100000000ull : r.range.end & 0xFFFFFFFFu;
    moved.range =
        zel::make_range32(start & pyrn_wrap_mask, static_cast<std::uint32_t>(end - start));
    map_.read(moved);
}

void memory_pyrn::write_wrapped(const memory::request& r) {
    memory::request moved = r;
    const auto start = static_cast<std::uint32_t>(r.range.start);
    const std::uint64_t end = r.range.end == 0 ? 0x100000000ull : r.range.end & 0xFFFFFFFFu;
    moved.range =
        zel::make_range32(start & pyrn_wrap_mask, static_cast<std::uint32_t>(end - start));
    map_.write(moved);
}

void memory_pyrn::add_core_regions() {
    using m = memory_korva;
    const auto add = [this](const core_memory_map::entry& e) {
        const std::uint32_t end = e.address + e.size;
        const std::uint32_t unit = e.unit;
        map_.add_descriptor(plain_view, unit_region(e.address, end, &m::read_mcm, &m::write_mcm,
                                                    unit, "Core Memory"));
        map_.add_descriptor(
            data_view,
            function_region(
                e.address, end,
                [this, unit](memory::request& r) { memory_korva::read_mcm(r, unit); },
                [this, unit](const memory::request& r) { memory_korva::write_mcm(r, unit); },
                "Core Memory - Vantle Data Access"));
        map_.add_descriptor(code_view, unit_region(e.address, end, &m::read_mcm, &m::write_mcm,
                                                   unit, "Core Memory - Vantle Code Access"));
    };
    for (const core_memory_map::entry& e : core_memory_.code_memories()) {
        add(e);
    }
    for (const core_memory_map::entry& e : core_memory_.data_memories()) {
        add(e);
    }
}

bool memory_pyrn::stash_core_mem_size() {
    using m = memory_korva;
    if (!core_memory_.discover()) {
        return false;
    }
    core_memory_.print_layout();
    if (!core_regions_added_) {
        add_core_regions();
        core_regions_added_ = true;
    }
    const auto wrapped_read = [this](memory::request& r) { read_wrapped(r); };
    const auto wrapped_write = [this](const memory::request& r) { write_wrapped(r); };
    map_.add_descriptor(plain_view, region(0x80080000u, 0x82000000u, &m::read_comms,
                                           &m::write_comms, "Wrapped Core Code Memory"));
    map_.add_descriptor(plain_view, region(0x82080000u, 0x84000000u, &m::read_comms,
                                           &m::write_comms, "Wrapped Core Data Memory"));
    map_.add_descriptor(data_view,
                        function_region(0x80080000u, 0x82000000u, wrapped_read, wrapped_write,
                                        "Wrapped Core Code Memory - Vantle Data Access"));
    map_.add_descriptor(data_view,
                        function_region(0x82080000u, 0x84000000u, wrapped_read, wrapped_write,
                                        "Wrapped Core Data Memory - Vantle, Data Access"));
    map_.add_descriptor(code_view, region(0x80080000u, 0x82000000u, &m::read_comms, &m::write_comms,
                                          "Wrapped Core Code Memory - Vantle Code Access"));
    map_.add_descriptor(code_view, region(0x82080000u, 0x84000000u, &m::read_comms, &m::write_comms,
                                          "Wrapped Core Data Memory - Vantle Code Acccess"));
    log_message(log_soc_, log_core_, server_log_level::debug, "stash_core_mem_size", "\n%s\n",
                map_.describe_map().c_str());
    return true;
}

} // namespace korva
