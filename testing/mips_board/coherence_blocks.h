#pragma once

// The coherence manager's register blocks as the cores of a cluster see them in physical
// memory. Each core reaches them through its own view (view(), a local_devices of the
// interpreter), because the core-local and VP-local sections answer for the core or VP that
// accesses them.
//
//   GCR  32 KiB at the address CMGCRBase gives (gcr_default_base until GCR_BASE moves it):
//        the global section at 0x0000, the accessing core's section at 0x2000 and the section
//        of the core its GCR_CL_OTHER names at 0x4000. GCR_BASE (0x08) moves the block (every
//        core's CMGCRBase follows); GCR_GIC_BASE (0x80) and GCR_CPC_BASE (0x88) place the GIC
//        and CPC blocks, bit 0 enabling each; GCR_GIC_STATUS (0xD0) and GCR_CPC_STATUS (0xF0)
//        report both present.
//   CPC  32 KiB at GCR_CPC_BASE while enabled: global at 0x0000, the accessing core's section
//        at 0x2000, the section of the core its CPC_CL_OTHER (0x2010) names at 0x4000.
//   GIC  64 KiB at GCR_GIC_BASE while enabled: the shared section at 0x0000, the accessing VP's
//        local section at 0x8000 and the section of the VP its GIC_VL_OTHER_ADDR (0x8080) names
//        at 0xC000. VP-local registers are 32-bit words: GIC_VL_IDENT (0x88) reads the VP's
//        number, GIC_VL_DINT_PART (0x3000) and GIC_VL_BRK_GROUP (0x3080) hold the VP's debug
//        interrupt participation and break group.
//
// The board's choices: VPs are numbered VP + 4 x core (the numbering of the GIC's team and
// dint-part bits on the ring bus), in GIC_VL_OTHER_ADDR and GIC_VL_IDENT too; GCR_CL_OTHER and
// CPC_CL_OTHER name a core in bits 21:16 (VP in bits 2:0, kept). An other-section access to a
// core or VP the cluster lacks is a bus error, as is a VP-local access that is not a whole
// word. GCR, CPC and shared GIC registers are 64 bits wide at 8-byte offsets; a 32-bit access
// reaches the half its offset selects (bit 2: the upper half) in either byte order, so the
// word at GCR + 8 holds GCR_BASE's bits 31:0.
//
// The shared registers live in the cluster's model of them: the register ring bus's endpoints
// (dbu_ring_bus.h) when a cluster gives one (shared_registers), so the probe's ring-bus view and
// the cores' physical view are one state; otherwise a store here that reads back what was
// written, with the identity registers (GCR_CONFIG, GCR_REV, GCR_CL_CONFIG, GCR_CL_ID,
// GIC_REVISION) answering for the cluster's shape.

#include "testing/mips_board/mips64r6_cpu.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace xq_testing {

class coherence_blocks {
public:
    static constexpr std::uint64_t gcr_default_base = 0x1FBF8000u;
    static constexpr std::uint64_t gcr_block_bytes = 0x8000u;
    static constexpr std::uint64_t cpc_block_bytes = 0x8000u;
    static constexpr std::uint64_t gic_block_bytes = 0x10000u;

    // A shared register of a block (destination rrb_destination::gcr, cpc or gic) for a core
    // and VP, as dbu_ring_bus::access takes it (a 32-bit access, wide clear, reaches the half
    // bit 2 of the offset selects); false: a bus error.
    using shared_registers =
        std::function<bool(unsigned destination, unsigned core, unsigned vp, std::uint32_t offset,
                           bool wide, bool write, std::uint64_t& value)>;

    // cores x vps_per_core VPs (1 to 64 cores, 1 to 4 VPs each; std::invalid_argument
    // otherwise); shared: empty for the blocks' own store.
    coherence_blocks(unsigned cores, unsigned vps_per_core, shared_registers shared = {});
    ~coherence_blocks();
    coherence_blocks(const coherence_blocks&) = delete;
    coherence_blocks& operator=(const coherence_blocks&) = delete;

    // The view of VP (core, vp); throws std::out_of_range beyond the cluster. Its CP0 gets
    // CMGCRBase through attach().
    mips64::local_devices& view(unsigned core, unsigned vp);
    // Gives the core the view of VP (core, vp) and keeps its CMGCRBase where the GCR block is.
    void attach(mips64::cpu& cpu, unsigned core, unsigned vp);

    std::uint64_t gcr_base() const noexcept { return gcr_base_; }
    // A VP's break group and debug-interrupt participation (tests, and the cluster's break
    // logic); VP numbers as above.
    std::uint32_t break_group(unsigned core, unsigned vp) const;
    std::uint32_t dint_part(unsigned core, unsigned vp) const;

private:
    class vp_view;
    struct vp_local {
        std::uint32_t other_address = 0;
        std::uint32_t dint_part = 0;
        std::uint32_t break_group = 0;
        std::map<std::uint32_t, std::uint32_t> kept;
    };

    bool in_block(std::uint64_t physical, std::uint64_t base_register, std::uint64_t size,
                  std::uint64_t& offset) const;
    bool claims(std::uint64_t physical) const;
    // A load or store of 1, 2, 4 or 8 bytes by VP (core, vp); false: a bus error.
    bool access(unsigned core, unsigned vp, std::uint64_t physical, unsigned size, bool write,
                std::uint64_t& value);
    // The GIC number of the VP at index n of local_ (VP + 4 x core).
    unsigned vp_number(unsigned n) const noexcept { return (n / vps_) * 4 + n % vps_; }
    // A register of the GCR, CPC or shared GIC section, 8 bytes or the half of 4 bytes.
    bool block_register(unsigned destination, unsigned core, unsigned vp, std::uint32_t offset,
                        bool wide, bool write, std::uint64_t& value);
    bool own_register(unsigned destination, unsigned core, std::uint32_t offset8, bool write,
                      std::uint64_t& value);
    bool local_word(unsigned n, std::uint32_t offset, bool write, std::uint32_t& value);
    // The core (and VP) a core's GCR_CL_OTHER / CPC_CL_OTHER names, if the cluster has it.
    std::optional<unsigned> other_core(unsigned destination, unsigned core);
    void move_gcr(std::uint64_t base);

    unsigned cores_;
    unsigned vps_;
    shared_registers shared_;
    std::uint64_t gcr_base_ = gcr_default_base;
    std::uint64_t gcr_base_low_ = 0; // GCR_BASE bits 14:0 (the default target), kept
    std::uint64_t gic_base_ = 0;
    std::uint64_t cpc_base_ = 0;
    std::vector<vp_local> local_;
    std::vector<std::unique_ptr<vp_view>> views_;
    std::vector<mips64::cpu*> attached_;
    // (destination, core, offset) -> value, for the blocks' own store.
    std::map<std::tuple<unsigned, unsigned, std::uint32_t>, std::uint64_t> store_;
    // Each core's GCR_CL_OTHER and CPC_CL_OTHER.
    std::vector<std::uint64_t> gcr_other_;
    std::vector<std::uint64_t> cpc_other_;
};

} // namespace xq_testing
