#pragma once

// What the MIPS64r6 memory model asks of its core's address translation: whether the MMU maps a
// range, guest accesses remapped through the root TLB, the EVA segment configuration of the
// guest, and a temporary TLB mapping through which one physical word is reached. The memory
// model decides which path an access takes; the translation knows the TLB.

#include "cores/mips/model/memory_mips.h"

#include <cstdint>
#include <functional>
#include <vector>

class mips64r6_translation {
public:
    // Makes an access on a request that the translation has remapped.
    using access_function = std::function<void(memory::request&)>;

    virtual ~mips64r6_translation() = default;

    // Whether every byte of the range is mapped for the access, the entries found appended.
    // Access type 0: root view; 1: guest view (guest TLB); 2: a guest physical range in the root
    // TLB under the guest's ID.
    virtual bool address_range_mapped(std::uint32_t thread, const zel::address_range& range,
                                      std::uint32_t asid, bool write, int access_type,
                                      std::vector<mips_memory::tlb_entry>& entries) = 0;
    // A guest virtual range (r.range) or a guest physical one: mapped where the root can reach
    // it, `access` made on the remapped request, and the mapping undone afterwards, also when the
    // access throws. A range that is not mapped throws exceptions::mmu_address_not_mapped.
    virtual void guest_mapped_access(const memory::request& r, bool write,
                                     const access_function& access) = 0;
    virtual void guest_physical_access(const memory::request& r, bool write,
                                       const access_function& access) = 0;
    // How EVA segment `segment` (0 to 5) is configured in the root or guest Segment Control.
    virtual void check_eva_kernel_segments(std::uint32_t thread, unsigned segment, bool& mapped,
                                           bool& cached, bool guest) = 0;
    // One 32-bit word at a physical address through a temporary TLB mapping, restored before it
    // returns; false when no mapping could be made or the access failed.
    virtual bool access_via_mmu(std::uint32_t thread, std::uint64_t physical, std::uint32_t& value,
                                bool read) = 0;
};
