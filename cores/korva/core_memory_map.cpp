#include "cores/korva/core_memory_map.h"

#include "cores/korva/mcm.h"
#include "cores/korva/memory_description.h"
#include "foundation/log/server_log.h"

#include <algorithm>

namespace korva {

namespace {

constexpr std::uint16_t probe_thread = 0;
constexpr std::uint32_t presence_pattern = 0x0B0B1E01u;
constexpr std::uint32_t size_pattern = 0x0B0B0000u;
constexpr std::uint32_t word0_pattern = 0x0B0BFFFFu;
constexpr unsigned size_steps = 12;
constexpr std::uint32_t smallest_memory = 1024;
// A steady-content check reads this many words, this many bytes apart.
constexpr unsigned sample_words = 20;
constexpr std::uint32_t sample_stride = 28;
constexpr std::uint32_t size_field = 0x7FFFFFFFu;

std::uint32_t probe_offset(unsigned i) {
    return 512u << i;
}

std::uint64_t power_of_two_not_below(std::uint64_t n) {
    std::uint64_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

} // namespace

core_memory_map::core_memory_map(mcm& port, const memory_description& description, int log_soc,
                                 int log_core)
    : mcm_(port), description_(description), log_soc_(log_soc), log_core_(log_core) {}

std::string core_memory_map::size_text(std::uint32_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes);
    }
    if (bytes < (1u << 20)) {
        return std::to_string(bytes >> 10) + "K";
    }
    if (bytes < (1u << 30)) {
        return std::to_string(bytes >> 20) + "M";
    }
    return std::to_string(bytes >> 30) + "G";
}

bool core_memory_map::read_word(std::uint32_t unit, std::uint32_t address, std::uint32_t& out) {
    return mcm_.read(&out, 1, address, unit, probe_thread);
}

bool core_memory_map::write_word(std::uint32_t unit, std::uint32_t address, std::uint32_t value) {
    return mcm_.write(&value, 1, address, unit, probe_thread);
}

// A size list whose units would not fit the kind's window, or whose sizes do not fit 32 bits
// once in bytes, would give regions over other memory: such a list is refused.
bool core_memory_map::from_table(const std::vector<std::uint32_t>& sizes, std::uint32_t base,
                                 std::uint32_t first_unit, std::vector<entry>& out,
                                 const char* kind) {
    const std::size_t count = memory_description::entries(sizes);
    std::uint64_t stride = 0;
    for (std::size_t k = 0; k < count; ++k) {
        stride = std::max<std::uint64_t>(stride, sizes[k] & size_field);
    }
    stride *= 1024;
    if (stride * count > core_memory::window_bytes) {
        log_message(log_soc_, log_core_, server_log_level::error, "discover",
                    "    Core %s memory sizes do not fit the core memory window\n", kind);
        return false;
    }
    std::vector<entry> found;
    for (std::size_t k = 0; k < count; ++k) {
        entry e;
        e.address = base + static_cast<std::uint32_t>(k * stride);
        e.size = (sizes[k] & size_field) * 1024;
        e.unit = first_unit + static_cast<std::uint32_t>(k);
        e.is_rom = (sizes[k] & core_memory::rom_bit) != 0;
        found.push_back(e);
    }
    out = found;
    return true;
}

bool core_memory_map::discover() {
    if (discovered_) {
        return true;
    }
    const bool code_given =
        !description_.code_sizes.empty() && description_.code_sizes.front() != size_unknown;
    const bool data_given =
        !description_.data_sizes.empty() && description_.data_sizes.front() != size_unknown;
    if (code_given && data_given) {
        log_message(log_soc_, log_core_, server_log_level::info, "discover",
                    "    Core Memory Information supplied by table data\n");
        std::vector<entry> code;
        std::vector<entry> data;
        if (!from_table(description_.code_sizes, core_memory::code_base,
                        core_memory::first_code_unit, code, "code") ||
            !from_table(description_.data_sizes, core_memory::data_base,
                        core_memory::first_data_unit, data, "data")) {
            return false;
        }
        code_memories_ = code;
        data_memories_ = data;
        code_count_ = static_cast<std::uint16_t>(code.size());
        data_count_ = static_cast<std::uint16_t>(data.size());
        discovered_ = true;
        return true;
    }
    log_message(log_soc_, log_core_, server_log_level::info, "discover",
                "    Identify dynamically Core Memory Region Units\n");
    // One claim for the whole discovery: every claim waits for the port to stay free for the
    // quiet time, and the probes of one discovery have nothing to hand back to the software
    // between them (the threads are stopped while it runs).
    scoped_claim hold{mcm_, mcm_.claim(probe_thread), probe_thread};
    if (!hold.claimed) {
        return false;
    }
    const discovery_claim held(claim_held_);
    std::uint16_t code_count = 0;
    std::uint16_t data_count = 0;
    if (!discover_coremem_range(core_memory::first_code_unit, core_memory::last_code_unit,
                                code_count) ||
        !discover_coremem_range(core_memory::first_data_unit, core_memory::last_data_unit,
                                data_count)) {
        return false;
    }
    code_memories_.clear();
    data_memories_.clear();
    identify(core_memory::first_code_unit, code_count, core_memory::code_base, code_memories_,
             code_window_end_, true);
    identify(core_memory::first_data_unit, data_count, core_memory::data_base, data_memories_,
             data_window_end_, false);
    code_count_ = code_count;
    data_count_ = data_count;
    discovered_ = true;
    return true;
}

// The units before one that cannot be sized stay mapped; the count follows the entries kept, so
// that the memory models map exactly the units listed.
void core_memory_map::identify(std::uint32_t first_unit, std::uint16_t& count, std::uint32_t base,
                               std::vector<entry>& out, std::uint32_t& window_end, bool code) {
    std::uint32_t address = base;
    std::uint64_t total = 0;
    const std::uint32_t end_unit = first_unit + count;
    for (std::uint32_t unit = first_unit; unit < end_unit; ++unit) {
        std::uint32_t size = 0;
        bool is_rom = false;
        if (measure_unit_size(size, unit, is_rom) && size >= smallest_memory) {
            out.push_back({address, size, unit, is_rom});
            address += size;
            total += size;
            continue;
        }
        if (code) {
            log_message(log_soc_, log_core_, server_log_level::error, "discover",
                        "ERROR: unable to identify size of core code mem. 0x%02x \n", unit);
            log_message(log_soc_, log_core_, server_log_level::error, "discover",
                        "\tabort identification of core code mem unit(s):\n");
        } else {
            log_message(log_soc_, log_core_, server_log_level::error, "discover",
                        "Unable to identify size of core data mem. 0x%02x \n", unit);
            log_message(log_soc_, log_core_, server_log_level::error, "discover",
                        "\tabort identification of core code data unit");
        }
        for (std::uint32_t u = unit; u < end_unit; ++u) {
            log_message(log_soc_, log_core_, server_log_level::error, "discover", "\t\t0x%02x\n",
                        u);
        }
        break;
    }
    count = static_cast<std::uint16_t>(out.size());
    if (!out.empty()) {
        window_end = base + static_cast<std::uint32_t>(power_of_two_not_below(total) - 1);
    }
}

bool core_memory_map::discover_coremem_range(std::uint32_t first, std::uint32_t last,
                                             std::uint16_t& count) {
    const bool own = !claim_held_;
    scoped_claim hold{mcm_, own && mcm_.claim(probe_thread), probe_thread};
    if (own && !hold.claimed) {
        return false;
    }
    const std::uint32_t units = last - first + 1;
    std::vector<std::uint32_t> kept(units);
    std::vector<std::uint32_t> written(units);
    for (std::uint32_t k = 0; k < units; ++k) {
        if (!read_word(first + k, 0, kept[k])) {
            return false;
        }
        written[k] = presence_pattern + k;
        if (!write_word(first + k, 0, written[k])) {
            return false;
        }
    }
    count = 0;
    for (std::uint32_t k = 0; k < units; ++k) {
        const std::uint32_t unit = first + k;
        std::uint32_t value = 0;
        if (!read_word(unit, 0, value)) {
            return false;
        }
        if (value == written[k]) {
            ++count;
            log_message(log_soc_, log_core_, server_log_level::debug, "discover_coremem_range",
                        "valid memory at specifier 0x%02x\n", unit);
        } else if (value == written[units - 1]) {
            ++count;
            log_message(log_soc_, log_core_, server_log_level::debug, "discover_coremem_range",
                        "valid memory at specifier 0x%02x (this unit will stay paged in: "
                        "Pellam?)\n",
                        unit);
        } else if (looks_like_rom(unit)) {
            ++count;
            log_message(log_soc_, log_core_, server_log_level::debug, "discover_coremem_range",
                        "Possible ROM memory at specifier 0x%02x\n", unit);
        } else {
            log_message(log_soc_, log_core_, server_log_level::debug, "discover_coremem_range",
                        "no memory at specifier 0x%02x (%x != %x)\n", unit, value, written[k]);
        }
    }
    // Back in reverse order: a mirrored unit kept the pattern of the unit it mirrors, which the
    // mirrored unit's own word then overwrites.
    for (std::uint32_t k = units; k-- > 0;) {
        if (!write_word(first + k, 0, kept[k])) {
            return false;
        }
    }
    return true;
}

bool core_memory_map::looks_like_rom(std::uint32_t unit) {
    std::uint32_t falling[sample_words] = {};
    for (unsigned i = 0; i < sample_words; ++i) {
        const std::uint32_t offset = sample_stride * (sample_words - 1 - i);
        if (!read_word(unit, offset, falling[sample_words - 1 - i])) {
            return false;
        }
    }
    bool varies = false;
    for (unsigned i = 0; i < sample_words; ++i) {
        std::uint32_t value = 0;
        if (!read_word(unit, sample_stride * i, value) || value != falling[i]) {
            return false;
        }
        varies = varies || value != falling[0];
    }
    return varies;
}

std::uint32_t core_memory_map::discover_coreram_steps(const std::uint32_t* read_back) {
    for (unsigned i = 0; i < size_steps; ++i) {
        if (read_back[i] != size_pattern + (1u << i)) {
            return i;
        }
        log_message(log_soc_, log_core_, server_log_level::clam, "discover_coreram_steps",
                    "valid size %s\n", size_text(probe_offset(i + 1)).c_str());
    }
    return size_steps;
}

std::uint32_t core_memory_map::discover_corerom_steps(const std::uint32_t* kept,
                                                      std::uint32_t unit) {
    for (unsigned i = 0; i + 1 < size_steps; ++i) {
        if (kept[i] == kept[i + 1]) {
            const std::uint32_t half = probe_offset(i);
            bool wraps = true;
            unsigned k = 0;
            for (; k < sample_words; ++k) {
                const std::uint32_t b = half + sample_stride * k;
                std::uint32_t low = 0;
                std::uint32_t high = 0;
                if (!read_word(unit, b, low) || !read_word(unit, b + half, high) || low != high) {
                    wraps = false;
                    break;
                }
            }
            if (wraps) {
                return i;
            }
            log_message(log_soc_, log_core_, server_log_level::debug, "discover_corerom_steps",
                        "false 'wrap' at %s, difference at offset %d\n",
                        size_text(1024u << i).c_str(), static_cast<int>(k * 7));
        }
        log_message(log_soc_, log_core_, server_log_level::clam, "discover_corerom_steps",
                    "valid size %s\n", size_text(probe_offset(i + 1)).c_str());
    }
    return size_steps - 1;
}

bool core_memory_map::measure_unit_size(std::uint32_t& size, std::uint32_t unit, bool& is_rom) {
    size = 0;
    const bool own = !claim_held_;
    scoped_claim hold{mcm_, own && mcm_.claim(probe_thread), probe_thread};
    if (own && !hold.claimed) {
        return false;
    }
    std::uint32_t word0 = 0;
    std::uint32_t kept[size_steps] = {};
    if (!read_word(unit, 0, word0)) {
        return false;
    }
    for (unsigned i = 0; i < size_steps; ++i) {
        if (!read_word(unit, probe_offset(i), kept[i]) ||
            !write_word(unit, probe_offset(i), size_pattern + (1u << i))) {
            return false;
        }
    }
    if (!write_word(unit, 0, word0_pattern)) {
        return false;
    }
    std::uint32_t read_back[size_steps] = {};
    is_rom = true;
    for (unsigned i = 0; i < size_steps; ++i) {
        if (!read_word(unit, probe_offset(i), read_back[i])) {
            return false;
        }
        is_rom = is_rom && read_back[i] == kept[i];
    }
    std::uint32_t steps = 0;
    if (is_rom) {
        steps = discover_corerom_steps(kept, unit);
    } else {
        steps = discover_coreram_steps(read_back);
        // Back in reverse order, so that a word aliased by a later probe gets its own value.
        for (unsigned i = std::min<std::uint32_t>(steps, size_steps); i-- > 0;) {
            if (!write_word(unit, probe_offset(i), kept[i])) {
                return false;
            }
        }
        if (!write_word(unit, 0, word0)) {
            return false;
        }
    }
    if (steps < size_steps) {
        size = probe_offset(steps);
    }
    return true;
}

void core_memory_map::print_layout() {
    constexpr int level = server_log_level::info;
    if (!discovered_) {
        log_message(log_soc_, log_core_, level, "print_layout",
                    "    Core Memory discovery has been postponed \n");
        return;
    }
    const auto print = [this](const entry& e) {
        const char* format = nullptr;
        std::uint32_t shown = e.size;
        if (e.size <= 1024) {
            format = e.is_rom ? "      ROM @ address 0x%08x, size %d bytes.\n"
                              : "      RAM @ address 0x%08x, size %d bytes.\n";
        } else {
            format = e.is_rom ? "      ROM @ address 0x%08x, size %d Kbytes.\n"
                              : "      RAM @ address 0x%08x, size %d Kbytes.\n";
            shown = e.size / 1024;
        }
        log_message(log_soc_, log_core_, level, "print_mem", format, e.address,
                    static_cast<int>(shown));
    };
    log_message(log_soc_, log_core_, level, "print_layout", "    %d Core Code Memories \n",
                code_count_);
    for (const entry& e : code_memories_) {
        print(e);
    }
    log_message(log_soc_, log_core_, level, "print_layout", "    %d Core Data Memories \n",
                data_count_);
    for (const entry& e : data_memories_) {
        print(e);
    }
}

} // namespace korva
