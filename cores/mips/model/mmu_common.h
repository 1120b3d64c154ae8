#pragma once

// Pieces shared by the MIPS models' MMU handling: the TLB entries that a temporary mapping
// overwrote go back, an access made through a mapping leaves the TLB as it found it, and the
// EVA segment configuration.

#include "cores/mips/model/memory_mips.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace mips_memory {

namespace text {
inline constexpr const char* unknown_mmu_type = "Unknown MMU type in config0\n";
inline constexpr const char* valid_flag_not_set = "Valid flag not set\n";
inline constexpr const char* read_only = "Read Only (and write access requested)\n";
inline constexpr const char* no_physical_mapping =
    "Failed to find Virtual Address to map Physical Address with\n";
} // namespace text

// How the TLB operations reach the entries: root or guest TLB, with GuestCtl1, with MMID.
struct tlb_view {
    bool with_guest_ctl1 = false;
    bool guest = false;
    bool with_memory_map_id = false;
};

// Writes each saved entry back to the TLB index equal to its position and reads it back for
// `read_back` (logging). Every entry is put back even when one fails; the first failure is
// passed on.
void write_back_tlb(target_comms& comms, std::uint32_t thread, const std::vector<tlb_entry>& saved,
                    const tlb_view& view, const std::function<void(const tlb_entry&)>& read_back);

// Runs `map_and_access`, then `restore`, also when the first fails; that failure is then the one
// passed on and a failure of `restore` is dropped.
void with_restore(const std::function<void()>& map_and_access,
                  const std::function<void()>& restore);

// Throws "not mapped" (after logging) unless the MMU that Config and Config1 describe can take
// `count` temporary entries: a TLB or dual TLB of at least that many entries.
void require_tlb_for(core_view& core, std::uint32_t config0, std::uint32_t config1,
                     std::size_t count);

// How EVA segment `segment` (0 to 5; others read as unmapped and uncached) is configured in the
// root or guest Segment Control. Throws "not mapped" when the core has no Segment Control.
void eva_segment_mode(core_view& core, std::uint32_t thread, unsigned segment, bool guest,
                      bool& mapped, bool& cached);

} // namespace mips_memory
