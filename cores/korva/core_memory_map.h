#pragma once

// Which core code memories (MCM units 16 to 23, shown from 0x80000000) and core data memories
// (units 24 to 31, shown from 0x82000000) a Korva core has, RAM or ROM, and how large each is:
// taken from the core description or found by probing the units through the MCM port as thread
// 0, every probed word being put back. Also measures the cache tag RAMs for the cache model.
// Main thread only; the MCM claim keeps the core's own MCM use out while words are overwritten,
// one claim for a whole discovery.

#include <cstdint>
#include <string>
#include <vector>

namespace korva {

class mcm;
struct memory_description;

namespace core_memory {
constexpr std::uint32_t code_base = 0x80000000u;
constexpr std::uint32_t data_base = 0x82000000u;
// Each kind of core memory is shown in a window of this size.
constexpr std::uint32_t window_bytes = 0x02000000u;
constexpr std::uint32_t first_code_unit = 16;
constexpr std::uint32_t last_code_unit = 23;
constexpr std::uint32_t first_data_unit = 24;
constexpr std::uint32_t last_data_unit = 31;
constexpr std::uint32_t rom_bit = 0x80000000u;
} // namespace core_memory

class core_memory_map {
public:
    struct entry {
        std::uint32_t address = 0;
        std::uint32_t size = 0;
        std::uint32_t unit = 0;
        bool is_rom = false;

        bool operator==(const entry& o) const {
            return address == o.address && size == o.size && unit == o.unit && is_rom == o.is_rom;
        }
    };

    core_memory_map(mcm& port, const memory_description& description, int log_soc, int log_core);
    core_memory_map(const core_memory_map&) = delete;
    core_memory_map& operator=(const core_memory_map&) = delete;

    // True once the map is known; a failed probe leaves it unknown so that a later call tries
    // again.
    bool discover();
    // The size of a unit (512 << steps bytes, 0 when it could not be told) and whether it is a
    // ROM; false when the port could not be claimed or a transfer failed.
    bool measure_unit_size(std::uint32_t& size, std::uint32_t unit, bool& is_rom);
    void print_layout();

    bool discovered() const noexcept { return discovered_; }
    const std::vector<entry>& code_memories() const noexcept { return code_memories_; }
    const std::vector<entry>& data_memories() const noexcept { return data_memories_; }
    std::uint16_t code_count() const noexcept { return code_count_; }
    std::uint16_t data_count() const noexcept { return data_count_; }
    std::uint32_t code_window_end() const noexcept { return code_window_end_; }
    std::uint32_t data_window_end() const noexcept { return data_window_end_; }

    // "%d%s" with the size in bytes, K, M or G.
    static std::string size_text(std::uint32_t bytes);

private:
    bool from_table(const std::vector<std::uint32_t>& sizes, std::uint32_t base,
                    std::uint32_t first_unit, std::vector<entry>& out, const char* kind);
    bool discover_coremem_range(std::uint32_t first, std::uint32_t last, std::uint16_t& count);
    bool looks_like_rom(std::uint32_t unit);
    bool read_word(std::uint32_t unit, std::uint32_t address, std::uint32_t& out);
    bool write_word(std::uint32_t unit, std::uint32_t address, std::uint32_t value);
    std::uint32_t discover_corerom_steps(const std::uint32_t* kept, std::uint32_t unit);
    std::uint32_t discover_coreram_steps(const std::uint32_t* read_back);
    void identify(std::uint32_t first_unit, std::uint16_t& count, std::uint32_t base,
                  std::vector<entry>& out, std::uint32_t& window_end, bool code);

    // Marks the port claimed by a discovery for the probes it makes, until it ends.
    class discovery_claim {
    public:
        explicit discovery_claim(bool& held) : held_(held) { held_ = true; }
        ~discovery_claim() { held_ = false; }
        discovery_claim(const discovery_claim&) = delete;
        discovery_claim& operator=(const discovery_claim&) = delete;

    private:
        bool& held_;
    };

    mcm& mcm_;
    const memory_description& description_;
    // Whether a discovery holds the port's claim, which its probes then use.
    bool claim_held_ = false;
    std::vector<entry> code_memories_;
    std::vector<entry> data_memories_;
    std::uint16_t code_count_ = 0;
    std::uint16_t data_count_ = 0;
    std::uint32_t code_window_end_ = 0xFFFFFFFFu;
    std::uint32_t data_window_end_ = 0xFFFFFFFFu;
    bool discovered_ = false;
    int log_soc_;
    int log_core_;
};

} // namespace korva
