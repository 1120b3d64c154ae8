/*
 * Decodes a physical access from one VP into the GCR, CPC or GIC block and carries it out on
 * registers held here or through an optional shared-register callback. Each VP has its own view,
 * which adds its core and VP number and forwards to access(). From there GIC VP-local words go to
 * local_word(), while the rest go through block_register(), which falls back to the callback or to
 * own_register(). The block bases are themselves registers, so a write to one changes how later
 * accesses decode.
 */
#include "testing/mips_board/coherence_blocks.h"

#include "testing/mips_board/dbu_ring_bus.h"

#include <stdexcept>
#include <utility>

namespace xq_testing {

namespace {

// Sections of the blocks.
constexpr std::uint32_t core_local_section = 0x2000;
constexpr std::uint32_t core_other_section = 0x4000;
constexpr std::uint32_t core_debug_section = 0x6000;
constexpr std::uint32_t vp_local_section = 0x8000;
constexpr std::uint32_t vp_other_section = 0xC000;
// Both VP sections have this size and start at a multiple of it, so an offset modulo this value is
// the same register in either: 0x8080 and 0xC080 both give 0x80.
constexpr std::uint32_t vp_section_bytes = 0x4000;

// Registers the blocks keep themselves.
constexpr std::uint32_t gcr_base_offset = 0x08;
constexpr std::uint32_t gcr_gic_base = 0x80;
constexpr std::uint32_t gcr_cpc_base = 0x88;
constexpr std::uint32_t gcr_gic_status = 0xD0;
constexpr std::uint32_t gcr_cpc_status = 0xF0;
constexpr std::uint32_t gcr_cl_other = 0x2018;
constexpr std::uint32_t cpc_cl_other = 0x2010;
constexpr std::uint32_t gic_vl_other_addr = 0x80;
constexpr std::uint32_t gic_vl_ident = 0x88;
constexpr std::uint32_t gic_vl_dint_part = 0x3000;
constexpr std::uint32_t gic_vl_brk_group = 0x3080;

constexpr unsigned max_cores = 64;
// Also the fixed stride of the VP number written to gic_vl_other_addr, whatever number of VPs the
// cluster really has.
constexpr unsigned max_vps_per_core = 4;
constexpr std::uint64_t block_enable = 1;
constexpr std::uint64_t present = 1; // GIC_EX, CPC_EX
constexpr unsigned other_core_shift = 16;
// Six bits, enough to name cores 0 to 63 and so matching max_cores.
constexpr std::uint64_t other_core_mask = 0x3F;
constexpr std::uint64_t physical_mask = 0x0000FFFFFFFFFFFFull;

// Mask of the low size bytes, for example 0xFFFF for 2. Size 8 is handled apart because shifting a
// 64-bit value by 64 is undefined.
std::uint64_t low_mask(unsigned size) {
    return size >= 8 ? ~0ull : (1ull << (size * 8)) - 1;
}

} // namespace

class coherence_blocks::vp_view : public mips64::local_devices {
public:
    vp_view(coherence_blocks& blocks, unsigned core, unsigned vp)
        : blocks_(blocks), core_(core), vp_(vp) {}
    bool claims(std::uint64_t physical) const override { return blocks_.claims(physical); }
    // An empty result means the access was refused, which differs from a register that reads as 0.
    std::optional<std::uint64_t> load(std::uint64_t physical, unsigned size) override {
        std::uint64_t value = 0;
        if (!blocks_.access(core_, vp_, physical, size, false, value))
            return std::nullopt;
        return value;
    }
    bool store(std::uint64_t physical, unsigned size, std::uint64_t value) override {
        return blocks_.access(core_, vp_, physical, size, true, value);
    }

private:
    coherence_blocks& blocks_;
    unsigned core_;
    unsigned vp_;
};

// Views and local state are both laid out core by core, with index core * vps_ + vp. The views
// refer back to this object, so it has to stay at its address while any of them is in use.
coherence_blocks::coherence_blocks(unsigned cores, unsigned vps_per_core, shared_registers shared)
    : cores_(cores), vps_(vps_per_core), shared_(std::move(shared)) {
    if (cores_ == 0 || cores_ > max_cores || vps_ == 0 || vps_ > max_vps_per_core)
        throw std::invalid_argument("coherence blocks: unsupported cluster shape");
    local_.resize(std::size_t{cores_} * vps_);
    gcr_other_.assign(cores_, 0);
    cpc_other_.assign(cores_, 0);
    for (unsigned core = 0; core < cores_; ++core) {
        for (unsigned vp = 0; vp < vps_; ++vp)
            views_.push_back(std::make_unique<vp_view>(*this, core, vp));
    }
}

coherence_blocks::~coherence_blocks() = default;

mips64::local_devices& coherence_blocks::view(unsigned core, unsigned vp) {
    if (core >= cores_ || vp >= vps_)
        throw std::out_of_range("coherence blocks: no such VP");
    return *views_[std::size_t{core} * vps_ + vp];
}

// The CPU is given the current GCR base here and is remembered so that move_gcr() can update it
// later. The pointer is kept without ownership, so the CPU must still exist whenever the base is
// moved.
void coherence_blocks::attach(mips64::cpu& cpu, unsigned core, unsigned vp) {
    cpu.set_local_devices(&view(core, vp));
    cpu.cp0().set_cm_gcr_base(gcr_base_);
    attached_.push_back(&cpu);
}

std::uint32_t coherence_blocks::break_group(unsigned core, unsigned vp) const {
    return local_.at(std::size_t{core} * vps_ + vp).break_group;
}

std::uint32_t coherence_blocks::dint_part(unsigned core, unsigned vp) const {
    return local_.at(std::size_t{core} * vps_ + vp).dint_part;
}

// Size must be a power of two, since size - 1 serves as the mask that strips enable and other low
// bits from the base register. Base bits from 48 up are dropped too. Offset is written only on a
// match.
bool coherence_blocks::in_block(std::uint64_t physical, std::uint64_t base_register,
                                std::uint64_t size, std::uint64_t& offset) const {
    const std::uint64_t base = base_register & ~(size - 1) & physical_mask;
    if (physical < base || physical - base >= size)
        return false;
    offset = physical - base;
    return true;
}

// The GCR block has no enable bit here and is claimed at all times; the other two only while bit 0
// of their base is set. A claimed address can still be refused by access(), for instance when
// misaligned.
bool coherence_blocks::claims(std::uint64_t physical) const {
    std::uint64_t offset = 0;
    return in_block(physical, gcr_base_, gcr_block_bytes, offset) ||
           ((cpc_base_ & block_enable) != 0 &&
            in_block(physical, cpc_base_, cpc_block_bytes, offset)) ||
           ((gic_base_ & block_enable) != 0 &&
            in_block(physical, gic_base_, gic_block_bytes, offset));
}

// Takes the core number from bits 16 to 21 of the selecting core's register, so 0x00030000 names
// core 3. A core outside the cluster gives no result, which makes the access fail.
std::optional<unsigned> coherence_blocks::other_core(unsigned destination, unsigned core) {
    const std::uint64_t other =
        destination == rrb_destination::gcr ? gcr_other_[core] : cpc_other_[core];
    const auto named = static_cast<unsigned>((other >> other_core_shift) & other_core_mask);
    if (named >= cores_)
        return std::nullopt;
    return named;
}

// Splits the written value: the block-aligned part becomes the decode base, and the low bits are
// kept only so that the register reads them back. Every attached CPU is told, or its CP0 would go
// on reporting the old base.
void coherence_blocks::move_gcr(std::uint64_t base) {
    gcr_base_ = base & ~(gcr_block_bytes - 1) & physical_mask;
    gcr_base_low_ = base & (gcr_block_bytes - 1);
    for (mips64::cpu* cpu : attached_)
        cpu->cp0().set_cm_gcr_base(gcr_base_);
}

// Backing store used when no callback is set. It works on whole 64-bit registers, so offset8 must
// be a multiple of 8 and partial writes are merged by the caller.
bool coherence_blocks::own_register(unsigned destination, unsigned core, std::uint32_t offset8,
                                    bool write, std::uint64_t& value) {
    // The cluster's shape; read-only.
    std::optional<std::uint64_t> identity;
    if (destination == rrb_destination::gcr) {
        switch (offset8) {
        case rrb_offset::gcr_config:
            identity = cores_ - 1;
            break;
        case rrb_offset::gcr_rev:
            identity = rrb_gcr_revision;
            break;
        case rrb_offset::gcr_cl_config:
            identity = vps_ - 1;
            break;
        case rrb_offset::gcr_cl_id:
            identity = core;
            break;
        default:
            break;
        }
    } else if (destination == rrb_destination::gic && offset8 == rrb_offset::gic_revision) {
        identity = rrb_gic_revision;
    }
    // Writes to identity registers are accepted and dropped, so the access succeeds without
    // changing anything.
    if (identity) {
        if (!write)
            value = *identity;
        return true;
    }
    // Global registers are one per cluster; core-local ones one per core.
    const unsigned owner = offset8 >= core_local_section && offset8 < core_debug_section &&
                                   destination != rrb_destination::gic
                               ? core
                               : 0;
    std::uint64_t& kept = store_[{destination, owner, offset8}];
    if (write)
        kept = value;
    else
        value = kept;
    return true;
}

bool coherence_blocks::block_register(unsigned destination, unsigned core, unsigned vp,
                                      std::uint32_t offset, bool wide, bool write,
                                      std::uint64_t& value) {
    // A narrow access selects one half of a 64-bit register. With offset 0x2C, offset8 is 0x28,
    // shift is 32 and the mask covers the upper half; value itself is always passed in the low
    // bits.
    const std::uint32_t offset8 = offset & ~7u;
    const unsigned shift = !wide && (offset & 4u) != 0 ? 32 : 0;
    const std::uint64_t mask = wide ? ~0ull : 0xFFFFFFFFull << shift;
    // The registers the blocks keep whatever holds the others.
    std::uint64_t* kept = nullptr;
    if (destination == rrb_destination::gcr) {
        switch (offset8) {
        case gcr_gic_base:
            kept = &gic_base_;
            break;
        case gcr_cpc_base:
            kept = &cpc_base_;
            break;
        case gcr_cl_other:
            kept = &gcr_other_[core];
            break;
        default:
            break;
        }
        // The base is handled apart from the kept registers because a write must go through
        // move_gcr(). Merging with the old value first lets a 32-bit write change one half and
        // leave the other.
        if (offset8 == gcr_base_offset) {
            std::uint64_t whole = gcr_base_ | gcr_base_low_;
            if (write)
                move_gcr((whole & ~mask) | ((value << shift) & mask));
            else
                value = (whole & mask) >> shift;
            return true;
        }
        // The present flag is bit 0, so the upper half reads as 0. Writes are ignored.
        if (offset8 == gcr_gic_status || offset8 == gcr_cpc_status) {
            if (!write)
                value = (present & mask) >> shift;
            return true;
        }
    } else if (destination == rrb_destination::cpc && offset8 == cpc_cl_other) {
        kept = &cpc_other_[core];
    }
    if (kept != nullptr) {
        if (write)
            *kept = (*kept & ~mask) | ((value << shift) & mask);
        else
            value = (*kept & mask) >> shift;
        return true;
    }
    // The callback gets the unrounded offset and the wide flag, and its result decides whether the
    // access succeeds.
    if (shared_)
        return shared_(destination, core, vp, offset, wide, write, value);
    // Reads the whole register first so that a narrow write keeps the other half.
    std::uint64_t whole = 0;
    own_register(destination, core, offset8, false, whole);
    if (!write) {
        value = (whole & mask) >> shift;
        return true;
    }
    whole = (whole & ~mask) | ((value << shift) & mask);
    return own_register(destination, core, offset8, true, whole);
}

// State of VP n, a flat index that may belong to another VP than the one making the access. Offset
// is relative to the start of the section.
bool coherence_blocks::local_word(unsigned n, std::uint32_t offset, bool write,
                                  std::uint32_t& value) {
    vp_local& l = local_[n];
    switch (offset) {
    case gic_vl_other_addr:
        if (write)
            l.other_address = value;
        else
            value = l.other_address;
        return true;
    case gic_vl_ident:
        if (!write)
            value = vp_number(n);
        return true;
    // Only bit 0 is stored, so writing 3 reads back as 1.
    case gic_vl_dint_part:
        if (write)
            l.dint_part = value & 1u;
        else
            value = l.dint_part;
        return true;
    case gic_vl_brk_group:
        if (write)
            l.break_group = value;
        else
            value = l.break_group;
        return true;
    // Any other offset acts as plain storage. Reading one never written gives 0 and adds no entry.
    default:
        if (write)
            l.kept[offset] = value;
        else
            value = l.kept.count(offset) != 0 ? l.kept[offset] : 0;
        return true;
    }
}

bool coherence_blocks::access(unsigned core, unsigned vp, std::uint64_t physical, unsigned size,
                              bool write, std::uint64_t& value) {
    std::uint64_t offset = 0;
    unsigned destination = 0;
    // Checked in the same order as claims(), so where blocks overlap GCR wins over CPC, and CPC
    // over GIC.
    if (in_block(physical, gcr_base_, gcr_block_bytes, offset)) {
        destination = rrb_destination::gcr;
    } else if ((cpc_base_ & block_enable) != 0 &&
               in_block(physical, cpc_base_, cpc_block_bytes, offset)) {
        destination = rrb_destination::cpc;
    } else if ((gic_base_ & block_enable) != 0 &&
               in_block(physical, gic_base_, gic_block_bytes, offset)) {
        destination = rrb_destination::gic;
    } else {
        return false;
    }
    // Accesses must be naturally aligned. The test relies on size being a power of two, and it
    // ensures that no access crosses a register half.
    if ((offset & (size - 1)) != 0)
        return false;

    if (destination == rrb_destination::gic && offset >= vp_local_section) {
        // VP-local sections: whole words only.
        if (size != 4)
            return false;
        unsigned n = core * vps_ + vp;
        // The other section reaches the VP named in the caller's own address register. Numbers
        // there count four per core: with two VPs per core, 5 means core 1, VP 1, which is index
        // 3, while 6 names a missing VP and is refused.
        if (offset >= vp_other_section) {
            const std::uint32_t named = local_[n].other_address;
            const unsigned named_core = named / max_vps_per_core;
            const unsigned named_vp = named % max_vps_per_core;
            if (named_core >= cores_ || named_vp >= vps_)
                return false;
            n = named_core * vps_ + named_vp;
        }
        auto word = static_cast<std::uint32_t>(value);
        if (!local_word(n, static_cast<std::uint32_t>(offset % vp_section_bytes), write, word))
            return false;
        if (!write)
            value = word;
        return true;
    }

    unsigned section_core = core;
    // The core-other section is folded onto the core-local one with the named core in place of the
    // caller's, so 0x4008 becomes 0x2008 of that core.
    if (destination != rrb_destination::gic && offset >= core_other_section &&
        offset < core_debug_section) {
        const std::optional<unsigned> other = other_core(destination, core);
        if (!other)
            return false;
        section_core = *other;
        offset -= core_other_section - core_local_section;
    }
    // Whole registers, or the half of one; smaller accesses take their bytes of the half.
    const bool wide = size == 8;
    // A byte at offset 0x2D uses the half at 0x2C with a byte shift of 8.
    const auto register_offset = static_cast<std::uint32_t>(wide ? offset : offset & ~3ull);
    const unsigned byte_shift = wide ? 0 : static_cast<unsigned>(offset & 3) * 8;
    std::uint64_t word = 0;
    // The register is read even for a write, since the bytes outside the access must be put back.
    // A callback therefore sees a read before each write, and a refused read stops the write.
    if (!block_register(destination, section_core, vp, register_offset, wide, false, word))
        return false;
    if (!write) {
        value = (word >> byte_shift) & low_mask(size);
        return true;
    }
    const std::uint64_t mask = low_mask(size) << byte_shift;
    word = (word & ~mask) | ((value << byte_shift) & mask);
    return block_register(destination, section_core, vp, register_offset, wide, true, word);
}

} // namespace xq_testing
