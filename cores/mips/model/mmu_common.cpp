/*
 * Guards temporary TLB mappings: a check before anything is mapped, a wrapper that pairs the
 * access with its undo, and the write-back of the entries that were overwritten. It also decodes
 * the EVA Segment Control registers. The functions keep no state of their own; they work on the
 * core_view or target_comms handed in and refuse by throwing.
 */
#include "cores/mips/model/mmu_common.h"

#include "foundation/log/server_log.h"
#include "probe_server/server_exception.h"

#include <exception>

namespace mips_memory {

void write_back_tlb(target_comms& comms, std::uint32_t thread, const std::vector<tlb_entry>& saved,
                    const tlb_view& view, const std::function<void(const tlb_entry&)>& read_back) {
    std::exception_ptr failure;
    for (std::uint32_t i = 0; i < saved.size(); ++i) {
        const tlb_entry& entry = saved[i];
        // The try sits inside the loop so that a failing write, read or callback costs only its
        // own entry: with three entries and a failure at index 0, indexes 1 and 2 are still
        // written.
        try {
            comms.tlb_write(thread, i, entry.entry_hi, entry.entry_lo0, entry.entry_lo1,
                            entry.page_mask, entry.guest_ctl1, entry.memory_map_id,
                            view.with_guest_ctl1, view.guest, view.with_memory_map_id);
            tlb_entry back;
            comms.tlb_read(thread, i, back.entry_hi, back.entry_lo0, back.entry_lo1, back.page_mask,
                           back.guest_ctl1, back.memory_map_id, view.with_guest_ctl1, view.guest,
                           view.with_memory_map_id);
            read_back(back);
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void with_restore(const std::function<void()>& map_and_access,
                  const std::function<void()>& restore) {
    try {
        map_and_access();
    } catch (...) {
        try {
            restore();
        } catch (...) {
            // The first failure is the one reported.
        }
        // Passes on the exception of map_and_access; one from restore has already been swallowed
        // by the inner handler.
        throw;
    }
    restore();
}

void require_tlb_for(core_view& core, std::uint32_t config0, std::uint32_t config1,
                     std::size_t count) {
    // Config bits 9:7 hold the MMU type; types 1 and 4 go on to the size check.
    const std::uint32_t mmu_type = (config0 >> 7) & 7u;
    const char* refusal = nullptr;
    if (mmu_type == 2 || mmu_type == 3) {
        refusal = "Cannot support mapping entries in FMT or BAT MMU,\n";
    } else if (mmu_type != 1 && mmu_type != 4) {
        refusal = text::unknown_mmu_type;
    } else if (((config1 >> 25) & 0x3Fu) + 1 < count) {
        // Config1 bits 30:25 hold the entry count minus one: a field of 15 means 16 entries, so a
        // count of 17 is refused.
        refusal = "Insufficient entries in TLB to map provided list\n";
    }
    if (refusal != nullptr) {
        log_message(core.soc_number(), core.core_number(), server_log_level::error, "map_in_mmu",
                    "%s", refusal);
        throw exceptions::mmu_address_not_mapped(text::not_mapped_in_mmu);
    }
}

void eva_segment_mode(core_view& core, std::uint32_t thread, unsigned segment, bool guest,
                      bool& mapped, bool& cached) {
    constexpr std::uint32_t config3_sc = 1u << 25;
    if ((core.config(3) & config3_sc) == 0) {
        throw exceptions::mmu_address_not_mapped(text::not_mapped_in_mmu);
    }
    std::uint32_t half = 0;
    if (segment <= 5) {
        // Each register describes two segments, the even one in its low half: segment 3 reads
        // index 1 and takes bits 31:16.
        static const std::uint32_t root[3] = {reg::seg_ctl0, reg::seg_ctl1, reg::seg_ctl2};
        static const std::uint32_t guests[3] = {reg::guest_seg_ctl0, reg::guest_seg_ctl1,
                                                reg::guest_seg_ctl2};
        const std::uint32_t value =
            core.read_register(thread, (guest ? guests : root)[segment / 2]);
        half = (segment & 1u) != 0 ? value >> 16 : value & 0xFFFFu;
    }
    const std::uint32_t access_mode = (half >> 4) & 7u;
    const std::uint32_t attribute = half & 7u;
    mapped = access_mode >= 1 && access_mode <= 3;
    // In a mapped segment the TLB entry decides cacheability, so the attribute counts only when
    // the segment is unmapped.
    cached = mapped || (attribute >= 3 && attribute <= 5);
    log_message(core.soc_number(), core.core_number(), server_log_level::debug,
                "check_eva_kernel_segments", "Access is %scached , Access is %smapped \n",
                cached ? "" : "un", mapped ? "" : "un");
}

} // namespace mips_memory
