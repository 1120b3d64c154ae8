#pragma once

// The address translation of a MIPS64 release 6 core: whether its MMU (TLB, BAT or fixed
// mapping, root or guest) maps a range for an ASID, temporary TLB entries through which the probe
// reaches guest memory and physical words, and the EVA segment configuration. Everything goes to
// the target through the core's target comms and register context.
//
// A temporary mapping overwrites the first TLB entries; they are saved first and written back
// before the access that needed them returns, also when it fails.

#include "cores/mips/model/mips64r6_translation.h"

#include <cstdint>
#include <memory>
#include <vector>

class translation_mips64r6 : public mips64r6_translation {
public:
    // The core view must outlive the translation (the memory model holds both).
    translation_mips64r6(mips_memory::core_view& core, std::shared_ptr<target_comms> comms);

    bool address_range_mapped(std::uint32_t thread, const zel::address_range& range,
                              std::uint32_t asid, bool write, int access_type,
                              std::vector<mips_memory::tlb_entry>& entries) override;
    void guest_mapped_access(const memory::request& r, bool write,
                             const access_function& access) override;
    void guest_physical_access(const memory::request& r, bool write,
                               const access_function& access) override;
    // Throws "not mapped" when the core has no Segment Control.
    void check_eva_kernel_segments(std::uint32_t thread, unsigned segment, bool& mapped,
                                   bool& cached, bool guest) override;
    bool access_via_mmu(std::uint32_t thread, std::uint64_t physical, std::uint32_t& value,
                        bool read) override;

    // Bytes in one page of a PageMask value; 0 when the mask is no valid page size.
    static std::uint64_t decode_pagemask(std::uint64_t mask, bool small_pages);
    bool small_pages_enabled(std::uint32_t thread, bool guest);
    // A root virtual address, aligned to `size` (at least 1 MiB), that no TLB entry maps.
    bool find_vaddr(std::uint32_t thread, std::uint64_t& address, std::uint64_t size);
    // Writes the entries into the TLB from index 0, page pair after page pair from
    // virtual_address, saving what they overwrite; restore_mmu puts that back.
    void map_in_mmu(std::uint32_t thread, const std::vector<mips_memory::tlb_entry>& entries,
                    bool guest, std::uint64_t virtual_address);
    void restore_mmu(std::uint32_t thread, bool guest);

    // Entries saved by map_in_mmu, each from the TLB index equal to its position.
    const std::vector<mips_memory::tlb_entry>& tlb_save_list() const noexcept {
        return tlb_save_list_;
    }

private:
    // [start, last], last inclusive so that a range may end at the top of the space.
    bool mmu_test(std::uint32_t thread, std::uint64_t start, std::uint64_t last, std::uint32_t asid,
                  bool write, int access_type, std::vector<mips_memory::tlb_entry>& entries);
    bool bat_mmu_test(std::uint32_t thread, std::uint64_t start, std::uint64_t last, bool write,
                      bool guest, std::vector<mips_memory::tlb_entry>& entries);
    // last_offset: of the range's last byte from the block's segment base.
    bool check_bat_entry(std::uint32_t thread, std::uint64_t last_offset, bool write,
                         std::uint32_t index, bool guest,
                         std::vector<mips_memory::tlb_entry>& entries);
    bool fixed_mapping_test(std::uint32_t thread, std::uint64_t start, std::uint64_t last,
                            bool guest, std::vector<mips_memory::tlb_entry>& entries);
    // One TLB probe; the Index register's value (bit 31 set: no match).
    std::uint32_t probe(std::uint32_t thread, std::uint64_t entry_hi, std::uint32_t memory_map_id,
                        int access_type, mips_memory::tlb_entry& found);
    std::uint32_t config(std::uint32_t thread, unsigned n, bool guest);
    // A guest physical range [start, last] checked in the root TLB under the guest's ID, then
    // reached one root page pair at a time through temporary mappings.
    struct piece {
        std::uint64_t start;
        std::uint64_t last;
        std::size_t offset; // of its bytes in the request's buffer
    };
    std::vector<mips_memory::tlb_entry> root_entries(const memory::request& r, const piece& p,
                                                     bool write, const char* source);
    void remapped_access(const memory::request& r, const std::vector<piece>& pieces, bool write,
                         const access_function& access, const char* source);

    mips_memory::core_view& core_;
    std::shared_ptr<target_comms> comms_;
    std::vector<mips_memory::tlb_entry> tlb_save_list_;
};
