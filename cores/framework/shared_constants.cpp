#include "cores/framework/shared_constants.h"

#include "foundation/log/server_log.h"
#include "foundation/text/regex.h"
#include "foundation/text/strings.h"

const std::array<const char*, 14> dcl_names = {
    "null",     "var",          "host_channel",   "target_channel",  "trigger",
    "end",      "_vrell_timer", "_us_timer",      "_current_thread", "_initial_thread",
    "_list_id", "_event_id",    "_channel_space", "_channel_ready"};

const std::array<const char*, 4> cache_names = {"ICache", "DCache", "L3Cache", "L2Cache"};

const std::array<korva_core_memory, 2> korva_core_memories = {
    {{16, "Code", 0x80000000u}, {24, "Data", 0x82000000u}}};

namespace {

TargetAddress korva_address(std::uint32_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

} // namespace

const zel::address_range korva_range_a(korva_address(0x08000000u), korva_address(0x80000000u));
const zel::address_range korva_range_b(korva_address(0x88000000u), korva_address(0xffff0000u));
const TargetAddress korva_address_p = korva_address(0x86000000u);
const TargetAddress korva_address_q = korva_address(0x86000000u);
const TargetAddress korva_address_r = korva_address(0x88000000u);
const zel::address_range korva_range_p_r(korva_address(0x86000000u), korva_address(0x88000000u));
const zel::address_range korva_range_p_q(korva_address(0x86000000u), korva_address(0x86000000u));
const zel::address_range korva_range_q_r(korva_address(0x86000000u), korva_address(0x88000000u));

const char* const memory_type_pattern = "type\\:([a-zA-Z0-9_-]*)";
const char* const page_size_pattern = "pagesize\\:([0-9]*)";

namespace {

const char* const unknown_text = "unknown";

std::string first_group(const zel::regex& pattern, const std::string& text) {
    zel::smatch found;
    if (zel::regex_search(text, found, pattern)) {
        return found[1].str();
    }
    return unknown_text;
}

} // namespace

std::string memory_type_of(const std::string& text) {
    static const zel::regex pattern(memory_type_pattern);
    return first_group(pattern, text);
}

std::string page_size_of(const std::string& text) {
    static const zel::regex pattern(page_size_pattern);
    return first_group(pattern, text);
}

const char* const rrb_failure_format =
    "RRB %s failed - ClusterID:%d DestID:%d (%s) CoreID:%d VPEID:%d addr:0x%x size:%d\n";
const char* const mcm_read_failed_format = "m_mcm Read Failed 0x%08x";
const char* const debug_port_thread_failed_format = "failed to set debug port thread %d";
const char* const erase_start_unaligned_format =
    "Start address not aligned to erase block size 0x%08x";
const char* const erase_end_unaligned_format = "End address not aligned to erase block size 0x%08x";
const char* const rrb_failure_source = "log_failure";

namespace {

const char* const core_destination_format = "Core %d";
const char* const reserved_destination = "Reserved";
constexpr std::uint32_t last_core_destination = 5;

struct destination_name {
    std::uint32_t id;
    const char* name;
};

const destination_name destination_names[] = {{16, "IOMMU0"},
                                              {17, "IOMMU1"},
                                              {24, "GIC"},
                                              {25, "UGCR"},
                                              {26, "Memory"},
                                              {28, "MMIO0"},
                                              {29, "MMIO1"},
                                              {32, "CM Master"},
                                              {33, "CPC"},
                                              {34, "GCR"},
                                              {35, "DBU Master"},
                                              {36, "DBU dmxseg_normal"},
                                              {37, "DBU dmxseg_debug"}};

} // namespace

std::string rrb_destination_name(std::uint32_t destination) {
    if (destination <= last_core_destination) {
        return zel::format_text(core_destination_format, static_cast<int>(destination));
    }
    for (const auto& d : destination_names) {
        if (d.id == destination) {
            return d.name;
        }
    }
    return reserved_destination;
}

std::string rrb_failure_text(const std::string& operation, std::uint32_t cluster,
                             std::uint32_t destination, std::uint32_t core, std::uint32_t vpe,
                             std::uint32_t address, bool is_64bit) {
    return zel::format_text(rrb_failure_format, operation.c_str(), static_cast<int>(cluster),
                            static_cast<int>(destination),
                            rrb_destination_name(destination).c_str(), static_cast<int>(core),
                            static_cast<int>(vpe), static_cast<unsigned>(address),
                            is_64bit ? 64 : 32);
}

void log_rrb_failure(int soc, int core_number, const std::string& operation, std::uint32_t cluster,
                     std::uint32_t destination, std::uint32_t core, std::uint32_t vpe,
                     std::uint32_t address, bool is_64bit) {
    log_message(
        soc, core_number, server_log_level::error, rrb_failure_source, "%s",
        rrb_failure_text(operation, cluster, destination, core, vpe, address, is_64bit).c_str());
}

std::string mcm_read_failed_text(std::uint32_t value) {
    return zel::format_text(mcm_read_failed_format, static_cast<unsigned>(value));
}

std::string debug_port_thread_failed_text(std::uint32_t thread) {
    return zel::format_text(debug_port_thread_failed_format, static_cast<int>(thread));
}

std::string erase_start_unaligned_text(std::uint32_t erase_block_size) {
    return zel::format_text(erase_start_unaligned_format, static_cast<unsigned>(erase_block_size));
}

std::string erase_end_unaligned_text(std::uint32_t erase_block_size) {
    return zel::format_text(erase_end_unaligned_format, static_cast<unsigned>(erase_block_size));
}
