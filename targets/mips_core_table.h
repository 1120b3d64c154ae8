#pragma once

// The known MIPS cores and companies, searched by the MIPS core description. The data lives in
// the register description tables library.

#include <cstddef>
#include <cstdint>

namespace targets {
namespace mips {

// Order of the cache register codes of a core: tag and data code of each cache.
enum cache_code_slot : std::size_t {
    l1_icache_tag = 0,
    l1_icache_data,
    l1_dcache_tag,
    l1_dcache_data,
    l2_cache_tag,
    l2_cache_data,
    l3_cache_tag,
    l3_cache_data,
    cache_code_count
};

// Cache register codes: whether the cache's Hi register (TagHi or DataHi) exists.
constexpr std::uint32_t cache_code_unknown = 0;
constexpr std::uint32_t cache_code_hi_register = 1;
constexpr std::uint32_t cache_code_no_hi_register = 2;

// One known core. A row applies to PRId revisions up to highest_revision, and only when the core
// has the FPU or MMU that the row requires.
struct core_table_row {
    std::uint32_t company_id;
    std::uint32_t processor_id;
    std::uint32_t highest_revision;
    const char* name;
    std::uint8_t requires_fpu;
    std::uint8_t requires_mmu;
    std::uint8_t shared_cache_regs;
    std::uint8_t fourth_flag;
    std::uint32_t cache_register_codes[cache_code_count];
};

// Sorted ascending by (company id, processor id); rows of one key that differ in what they
// require come with the row that requires more first.
extern const core_table_row core_table[];
extern const std::size_t core_table_size;

// Names of the two rows whose cores have instruction and data breakpoints whatever their debug
// control register says.
extern const char core_name_pendrel[];
extern const char core_name_pendrax[];

// A maker of MIPS cores and the template of the display name of its cores without a row.
struct company_table_row {
    std::uint32_t company_id;
    const char* name;
    const char* display_template;
};

extern const company_table_row company_table[];
extern const std::size_t company_table_size;

// Processor ids of company 1 that the core models single out.
extern const std::uint32_t listed_processor_ids[];
extern const std::size_t listed_processor_id_count;

} // namespace mips
} // namespace targets
