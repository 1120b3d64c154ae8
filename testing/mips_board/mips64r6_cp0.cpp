/*
 * Models the system control coprocessor (CP0) of a MIPS64 release 6 core: its registers, the
 * privilege checks, address translation, and exception entry and return. A profile of Config
 * values chosen by i6400_profile() is clamped by the constructor, and the Config bits then decide
 * which registers answer and which MMU is used. translate() picks the segment and passes mapped
 * addresses to map(), which yields a physical address or an exception code with a refill flag, the
 * values take_exception() takes. take_exception() fills EntryHi, Context and XContext for TLB
 * faults, so that a handler can load EntryLo and write the entry through write_entry(). Status and
 * PageGrain are read throughout, so a write to either changes how later translations and register
 * writes behave.
 */
#include "mips64r6_cp0.h"

#include <algorithm>
#include <stdexcept>

namespace xq_testing::mips64 {

namespace {

constexpr std::uint64_t bit(unsigned n) {
    return std::uint64_t{1} << n;
}
// The test for 64 is needed because shifting a 64-bit value by 64 is undefined in C++;
// low_bits(13) is 0x1FFF and low_bits(0) is 0.
constexpr std::uint64_t low_bits(unsigned n) {
    return n >= 64 ? ~std::uint64_t{0} : bit(n) - 1;
}

constexpr std::uint32_t config0_be = 1u << 15;
constexpr std::uint32_t config0_k0 = 7u;
constexpr unsigned config0_mt_shift = 7;
constexpr std::uint32_t config0_mt = 7u << config0_mt_shift;
constexpr std::uint32_t config0_ku = 7u << 25;
constexpr std::uint32_t config0_k23 = 7u << 28;
// Three pairs of a base and a bound entry, kept in the same array as the TLB entries; map_blocks()
// shows the layout.
constexpr unsigned bat_entries = 6;
constexpr std::uint64_t bat_valid = 1;
constexpr std::uint64_t bat_read_only = 2;
// With fixed mapping useg is not identity mapped: address 0x1000 goes to physical 0x40001000.
constexpr std::uint64_t fixed_useg_offset = 0x40000000;
constexpr unsigned config1_mmu_shift = 25;
// The field holds the number of entries minus one in six bits, hence the limit of 64 entries in
// the constructor.
constexpr std::uint32_t config1_mmu_mask = 0x3Fu << config1_mmu_shift;

// Exception vectors.
constexpr std::uint64_t bootstrap_base = 0xFFFFFFFFBFC00200ull;
constexpr std::uint64_t refill_offset = 0x000;
// Refills of addresses the 64-bit segments map (xuseg with UX, xsseg, xkseg with KX).
constexpr std::uint64_t xtlb_refill_offset = 0x080;
constexpr std::uint64_t general_offset = 0x180;
constexpr std::uint64_t interrupt_offset = 0x200;

// Segment boundaries (the 32-bit compatibility segments sit at the top of the 64-bit space).
constexpr std::uint64_t useg_end = 0x80000000ull;
constexpr std::uint64_t xsseg_base = 0x4000000000000000ull;
constexpr std::uint64_t xkseg_base = 0xC000000000000000ull;
constexpr std::uint64_t ckseg0_base = 0xFFFFFFFF80000000ull;
constexpr std::uint64_t ckseg1_base = 0xFFFFFFFFA0000000ull;
constexpr std::uint64_t cksseg_base = 0xFFFFFFFFC0000000ull;
constexpr std::uint64_t ckseg3_base = 0xFFFFFFFFE0000000ull;
constexpr std::uint64_t compat_offset_mask = 0x1FFFFFFFull;
// Bits 58:0 of an xkphys address are the physical address; bits 61:59 above them carry the cache
// attribute.
constexpr std::uint64_t xkphys_offset_mask = 0x07FFFFFFFFFFFFFFull;
constexpr unsigned xkphys_cca_shift = 59;

// Cache coherency attributes that bypass the caches.
constexpr bool uncached_cca(std::uint64_t cca) {
    return cca == 2 || cca == 7;
}

// Writable fields.
constexpr std::uint64_t status_writable = status_bit::ie | status_bit::exl | status_bit::erl |
                                          status_bit::ksu_mask | status_bit::ux | status_bit::sx |
                                          status_bit::kx | status_bit::im_mask | status_bit::bev |
                                          status_bit::px | status_bit::cu0;
// Status.SR and NMI: software may clear them, never set them.
constexpr std::uint64_t status_clear_only = status_bit::sr | status_bit::nmi;
// The literal is IP1:0, the two software interrupt requests; the hardware request bits cannot be
// written.
constexpr std::uint64_t cause_writable = cause_bit::iv | cause_bit::dc | (3u << 8);
constexpr std::uint64_t page_grain_writable = tlb_bit::page_grain_rie | tlb_bit::page_grain_xie |
                                              tlb_bit::page_grain_elpa | tlb_bit::page_grain_iec;
// Bits 3:0 enable RDHWR registers 0 to 3 and bit 29 enables UserLocal.
constexpr std::uint64_t hwr_ena_writable = 0xFu | (1u << 29);
constexpr std::uint64_t page_mask_field = 0x1FFFE000ull;
constexpr std::uint64_t entry_lo_low_fields = 0x3Full; // C, D, V, G
// Bits 63:23 belong to software; the bits below are filled by record_tlb_fault() and survive a
// write of Context.
constexpr std::uint64_t context_pte_base = ~low_bits(23);
constexpr std::uint64_t ebase_wg = 1u << 11;
constexpr std::uint64_t ebase_low_writable = 0x3FFFF000ull; // bits 29:12
constexpr std::uint64_t int_ctl_value = 7ull << 29;         // timer on IP7
constexpr unsigned kscratch_first_select = 2;
// MFC0/MTC0 name 32 registers of 8 selects each.
constexpr unsigned register_count = 32;
constexpr unsigned select_count = 8;
constexpr unsigned debug_register = 23;
constexpr unsigned depc_register = 24;
constexpr unsigned desave_register = 31;

// These bits take part in matching only for entries written with small pages; effective_mask()
// hides them for others.
constexpr std::uint64_t page_mask_x = 0x1800ull; // bits 12:11, with small pages
constexpr std::uint64_t memory_map_id_mask = 0xFFFFull;
constexpr unsigned memory_map_id_select = 5;
constexpr unsigned cm_gcr_base_select = 3;
constexpr unsigned cdmm_base_select = 2;
constexpr unsigned seg_ctl_first_select = 2;
// Each 16-bit half keeps bits 15:9 (physical address) and 6:0 (access mode, EU, C); bits 8:7 read
// as zero.
constexpr std::uint64_t seg_ctl_writable = 0xFE7FFE7Full;
// The classic layout: ckseg3 MK, cksseg MSK; ckseg1 UK uncached, ckseg0 UK (C from K0);
// useg MUSK with EU, the upper gigabyte at PA 0x40000000.
constexpr std::array<std::uint64_t, 3> seg_ctl_reset{0x00200010, 0x00000002, 0x00380438};
constexpr unsigned ckseg0_c_shift = 16; // SegCtl1's upper half
constexpr unsigned guest_ctl0_select = 6;
constexpr unsigned guest_ctl1_select = 4;
constexpr std::uint64_t guest_ctl0_writable = (1ull << 31) | (1ull << 8); // GM, DRG
constexpr std::uint64_t guest_ctl0_fixed = (1ull << 22) | (3ull << 26);   // G1, AT = 3
constexpr std::uint64_t guest_ctl1_writable = 0xFFFF00FFull;              // EID, RID, ID
constexpr unsigned guest_ctl1_rid_shift = 16;
constexpr unsigned guest_tlb_entries = 32;

// A page mask reduced to whole pairs of bits from bit `first` up.
std::uint64_t normalise_page_mask(std::uint64_t value, unsigned first) {
    std::uint64_t mask = 0;
    for (unsigned b = first; b < 29; b += 2) {
        const std::uint64_t pair = bit(b) | bit(b + 1);
        if ((value & pair) != pair) {
            break;
        }
        mask |= pair;
    }
    return mask;
}

} // namespace

// Starts from the default profile and turns each requested feature into the Config bit that
// announces it. The same bits are tested later through has_config(), so what software can discover
// and what the model does stay in step.
cp0_profile i6400_profile(bool big_endian, const core_features& features) {
    cp0_profile profile;
    profile.big_endian = big_endian;
    if (features.asid10) {
        profile.config[4] |= config_bit::config4_ae;
    }
    if (features.mmid) {
        profile.config[5] |= config_bit::config5_mi;
    }
    if (features.small_pages) {
        profile.config[3] |= config_bit::config3_sp;
    }
    if (features.coherence_manager) {
        profile.config[3] |= config_bit::config3_cmgcr;
    }
    if (features.cdmm) {
        profile.config[3] |= config_bit::config3_cdmm;
    }
    if (features.segment_control) {
        profile.config[3] |= config_bit::config3_sc;
    }
    if (features.virtualization) {
        profile.config[3] |= config_bit::config3_vz;
    }
    // The three bits are set together: the trace block is announced by ITL in combination with the
    // instruction set variant and its revision.
    if (features.mapped_trace) {
        profile.config[3] |= config_bit::config3_itl | config_bit::config3_isa_variant |
                             config_bit::config3_variant_revision;
    }
    switch (features.mmu) {
    case mmu_kind::tlb:
        break;
    case mmu_kind::bat:
        // MT is cleared before the new type is put in, since OR alone would mix it with the
        // default type. The constructor derives mmu_ from this field, so the profile needs no
        // separate MMU setting.
        profile.config[0] = (profile.config[0] & ~config0_mt) | (2u << config0_mt_shift);
        profile.tlb_entries = bat_entries;
        break;
    case mmu_kind::fixed:
        profile.config[0] = (profile.config[0] & ~config0_mt) | (3u << config0_mt_shift);
        // Fixed mapping looks up no entries; one is the smallest count the constructor accepts.
        profile.tlb_entries = 1;
        break;
    }
    if (big_endian) {
        profile.config[0] |= config0_be;
    } else {
        profile.config[0] &= ~config0_be;
    }
    return profile;
}

// Brings the profile into range first, because the Config1 size field, the guest's profile, the
// masks and reset() are all derived from it. An out-of-range value is clamped, not refused.
cp0::cp0(const cp0_profile& profile) : profile_(profile) {
    profile_.tlb_entries = std::clamp(profile_.tlb_entries, 1u, 64u);
    profile_.segment_bits = std::clamp(profile_.segment_bits, 40u, 59u);
    profile_.physical_bits = std::clamp(profile_.physical_bits, 36u, 59u);
    profile_.count_rate = std::max(profile_.count_rate, 1u);
    // The CPU number is placed in EBase bits 9:0 by reset(), so it must not spill into the write
    // gate or the base.
    profile_.cpu_number &= 0x3FFu;
    if (profile_.big_endian) {
        profile_.config[0] |= config0_be;
    } else {
        profile_.config[0] &= ~config0_be;
    }
    // Written after the clamp so that Config1 reports the real count: 6 entries give 5 in the
    // field, 64 entries give 63.
    profile_.config[1] = (profile_.config[1] & ~config1_mmu_mask) |
                         ((profile_.tlb_entries - 1) << config1_mmu_shift);
    switch ((profile_.config[0] & config0_mt) >> config0_mt_shift) {
    case 2:
        mmu_ = mmu_kind::bat;
        break;
    case 3:
        mmu_ = mmu_kind::fixed;
        break;
    default:
        break;
    }
    if (has_config(3, config_bit::config3_vz)) {
        // The guest context is a second cp0 built from the same profile with VZ removed; with VZ
        // left set, its constructor would build a further guest without end. The coherence
        // manager, segment control and CDMM bits go too, so the guest does not answer those
        // registers.
        cp0_profile guest = profile_;
        guest.config[3] &= ~(config_bit::config3_vz | config_bit::config3_cmgcr |
                             config_bit::config3_sc | config_bit::config3_cdmm);
        guest.tlb_entries = guest_tlb_entries;
        guest_ = std::make_unique<cp0>(guest);
    }
    segment_mask_ = low_bits(profile_.segment_bits);
    // The region bits 63:62 and the page pair number up to the segment size take part in TLB
    // matching. With 40 segment bits that is bits 63:62 and 39:13.
    vpn2_mask_ = (bit(63) | bit(62)) | (segment_mask_ & ~low_bits(13));
    index_bits_ = 0;
    // Finds the smallest width that can name every entry: 64 entries need 6 bits, 6 entries need
    // 3, and 1 entry needs 0. With 6 entries the values 6 and 7 still fit in Index, so tlbr() and
    // write_entry() check the range as well.
    while (bit(index_bits_) < profile_.tlb_entries) {
        ++index_bits_;
    }
    reset();
}

// Puts the registers in their start state and resets the guest along with the root. The bases in
// cm_gcr_base_ and cdmm_base_ and the values derived from the profile are left alone.
void cp0::reset() {
    index_ = 0;
    random_ = profile_.tlb_entries - 1;
    entry_lo0_ = entry_lo1_ = 0;
    context_ = 0;
    user_local_ = 0;
    page_mask_ = 0;
    page_grain_ = 0;
    wired_ = 0;
    hwr_ena_ = 0;
    bad_vaddr_ = bad_instr_ = bad_instr_p_ = 0;
    count_ = 0;
    count_phase_ = 0;
    entry_hi_ = 0;
    compare_ = 0;
    // ERL gives kernel mode whatever KSU holds and leaves useg unmapped and uncached; BEV selects
    // the boot ROM vectors. The core can therefore run before the TLB or EBase is set up.
    status_ = status_bit::erl | status_bit::bev;
    cause_ = 0;
    interrupt_lines_ = 0;
    epc_ = 0;
    ebase_ = ckseg0_base | profile_.cpu_number;
    // Config0 has writable fields and needs a live copy; the profile keeps the reset value.
    config0_ = profile_.config[0];
    ll_addr_ = 0;
    memory_map_id_ = 0;
    seg_ctl_ = seg_ctl_reset;
    guest_ctl0_ = has_config(3, config_bit::config3_vz) ? guest_ctl0_fixed : 0;
    guest_ctl1_ = 0;
    if (guest_) {
        guest_->reset();
    }
    // The C field of ckseg0 and Config0.K0 are one setting seen through two registers. OR is
    // enough here because the reset value has that field at zero; seg_ctl_ must already be loaded.
    seg_ctl_[1] |= (config0_ & config0_k0) << ckseg0_c_shift;
    xcontext_ = 0;
    error_epc_ = 0;
    kscratch_.fill(0);
    tlb_.fill(tlb_entry{});
    if (mmu_ == mmu_kind::bat) {
        for (tlb_entry& e : tlb_) {
            e.entry_hi = 0; // blocks have no invalid marker, only V
        }
    }
}

// 32-bit registers read through a 64-bit move appear sign-extended: 0x80000000 becomes
// 0xFFFFFFFF80000000, while 0x7FFFFFFF is unchanged.
std::uint64_t cp0::sign_extend32(std::uint64_t value) noexcept {
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))));
}

// Physical addresses are limited to 36 bits until software sets PageGrain.ELPA. EntryLo writes,
// TLB results and the xkphys limit follow this value at the time of use.
unsigned cp0::effective_physical_bits() const noexcept {
    return (page_grain_ & tlb_bit::page_grain_elpa) != 0 ? profile_.physical_bits : 36u;
}

// Needs both the Config3.SP announcement and the software enable in PageGrain.ESP.
bool cp0::small_pages_enabled() const noexcept {
    return has_config(3, config_bit::config3_sp) && (page_grain_ & tlb_bit::page_grain_esp) != 0;
}

std::uint64_t cp0::asid_mask() const noexcept {
    return has_config(4, config_bit::config4_ae) ? tlb_bit::entry_hi_asid10
                                                 : tlb_bit::entry_hi_asid;
}

// The address space that a non-global entry must match: MemoryMapID when it is in use, otherwise
// the ASID in EntryHi. entry_space() makes the same choice for the stored side, so the two values
// compared are of one kind.
std::uint64_t cp0::current_space() const noexcept {
    return mmid_in_use() ? memory_map_id_ : entry_hi_ & asid_mask();
}

std::uint64_t cp0::entry_space(const tlb_entry& e) const noexcept {
    return mmid_in_use() ? e.mmid : e.entry_hi & asid_mask();
}

// The cast to eight bits isolates the RID field, bits 23:16 of GuestCtl1. Without virtualization
// the register stays zero, so entries are then written and probed with guest ID 0.
std::uint8_t cp0::root_guest_id() const noexcept {
    return static_cast<std::uint8_t>(guest_ctl1_ >> guest_ctl1_rid_shift);
}

std::uint64_t cp0::vpn2_mask() const noexcept {
    return vpn2_mask_ | (small_pages_enabled() ? page_mask_x : 0);
}

// An entry written without small pages treats address bits 12:11 as part of the page offset. The
// choice is stored in the entry, so a later change of PageGrain.ESP does not change what the entry
// maps.
std::uint64_t cp0::effective_mask(const tlb_entry& e) noexcept {
    return e.small_pages ? e.page_mask : e.page_mask | page_mask_x;
}

// The frame number starts at bit 6 and its width follows the physical address size. With 36 bits
// it is 24 bits wide for 4 KiB units and 26 bits wide for the 1 KiB units of small pages. RI and
// XI can be set only while PageGrain enables them.
std::uint64_t cp0::entry_lo_write_mask() const noexcept {
    const unsigned pfn_shift = small_pages_enabled() ? 10 : 12;
    std::uint64_t mask =
        entry_lo_low_fields | (low_bits(effective_physical_bits() - pfn_shift) << 6);
    if ((page_grain_ & tlb_bit::page_grain_rie) != 0) {
        mask |= tlb_bit::entry_lo_ri;
    }
    if ((page_grain_ & tlb_bit::page_grain_xie) != 0) {
        mask |= tlb_bit::entry_lo_xi;
    }
    return mask;
}

// Empty means that the register cannot be addressed at all, as for the debug registers, a register
// above 31 or a select above 7. An absent register within range gives zero instead.
std::optional<std::uint64_t> cp0::read(unsigned reg, unsigned sel) const {
    if (!addressable(reg, sel)) {
        return std::nullopt;
    }
    // Release 6: a register this core does not implement reads as zero.
    return read_implemented(reg, sel).value_or(0);
}

// The result tells only whether the register can be addressed. Writes to read-only or absent
// registers also return true, and their values are dropped.
bool cp0::write(unsigned reg, unsigned sel, std::uint64_t value) {
    if (!addressable(reg, sel)) {
        return false;
    }
    // Release 6: a write to a register this core does not implement is ignored.
    write_implemented(reg, sel, value);
    return true;
}

bool cp0::addressable(unsigned reg, unsigned sel) noexcept {
    // Debug, DEPC and DESAVE are the debug logic's: outside debug mode nothing answers them.
    const bool debug_logic =
        sel == 0 && (reg == debug_register || reg == depc_register || reg == desave_register);
    return reg < register_count && sel < select_count && !debug_logic;
}

// Empty here means only that the register is not implemented; read() turns that into zero.
// Registers that depend on a feature test its Config bit or guest_ and fall through to the same
// result.
std::optional<std::uint64_t> cp0::read_implemented(unsigned reg, unsigned sel) const {
    switch (reg) {
    case cp0_reg::index:
        if (sel == 0) {
            return sign_extend32(index_);
        }
        break;
    case cp0_reg::random:
        if (sel == 0) {
            return random_;
        }
        break;
    case cp0_reg::entry_lo0:
        if (sel == 0) {
            return entry_lo0_;
        }
        break;
    case cp0_reg::entry_lo1:
        if (sel == 0) {
            return entry_lo1_;
        }
        break;
    case cp0_reg::context:
        if (sel == 0) {
            return context_;
        }
        if (sel == 2) {
            return user_local_;
        }
        if (sel == memory_map_id_select && mmid_in_use()) {
            return memory_map_id_;
        }
        break;
    case cp0_reg::page_mask:
        if (sel == 0) {
            return page_mask_;
        }
        if (sel == 1) {
            return sign_extend32(page_grain_);
        }
        if (sel >= seg_ctl_first_select && sel < seg_ctl_first_select + seg_ctl_.size() &&
            has_config(3, config_bit::config3_sc)) {
            return seg_ctl_[sel - seg_ctl_first_select];
        }
        break;
    case cp0_reg::wired:
        if (sel == 0) {
            return wired_;
        }
        break;
    case cp0_reg::hwr_ena:
        if (sel == 0) {
            return hwr_ena_;
        }
        break;
    case cp0_reg::bad_vaddr:
        if (sel == 0) {
            return bad_vaddr_;
        }
        if (sel == 1) {
            return sign_extend32(bad_instr_);
        }
        if (sel == 2) {
            return sign_extend32(bad_instr_p_);
        }
        break;
    case cp0_reg::count:
        if (sel == 0) {
            return sign_extend32(count_);
        }
        break;
    case cp0_reg::entry_hi:
        if (sel == 0) {
            return entry_hi_;
        }
        if (sel == guest_ctl1_select && guest_) {
            return guest_ctl1_;
        }
        break;
    case cp0_reg::compare:
        if (sel == 0) {
            return sign_extend32(compare_);
        }
        break;
    case cp0_reg::status:
        if (sel == 0) {
            return sign_extend32(status_);
        }
        if (sel == 1) {
            return sign_extend32(int_ctl_value);
        }
        if (sel == 2) {
            return 0;
        }
        if (sel == guest_ctl0_select && guest_) {
            return sign_extend32(guest_ctl0_);
        }
        break;
    case cp0_reg::cause:
        if (sel == 0) {
            return sign_extend32(cause_value());
        }
        break;
    case cp0_reg::epc:
        if (sel == 0) {
            return epc_;
        }
        break;
    case cp0_reg::prid:
        if (sel == 0) {
            return profile_.prid;
        }
        if (sel == 1) {
            return ebase_;
        }
        if (sel == cm_gcr_base_select && has_config(3, config_bit::config3_cmgcr)) {
            return cm_gcr_base_;
        }
        if (sel == cdmm_base_select && has_config(3, config_bit::config3_cdmm)) {
            return cdmm_base_;
        }
        break;
    case cp0_reg::config:
        if (sel == 0) {
            return sign_extend32(config0_);
        }
        // Selects above 0 come straight from the profile and do not change after construction.
        if (sel < profile_.config.size()) {
            return sign_extend32(profile_.config[sel]);
        }
        break;
    case cp0_reg::ll_addr:
        if (sel == 0) {
            return ll_addr_;
        }
        break;
    case cp0_reg::xcontext:
        if (sel == 0) {
            return xcontext_;
        }
        break;
    case cp0_reg::error_epc:
        if (sel == 0) {
            return error_epc_;
        }
        break;
    case cp0_reg::kscratch:
        if (sel >= kscratch_first_select && sel < kscratch_first_select + kscratch_.size()) {
            return kscratch_[sel - kscratch_first_select];
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Masks each value to the fields software may change and applies the side effects that belong to a
// write. True covers read-only registers as well; false means that nothing is implemented there,
// which write() ignores.
bool cp0::write_implemented(unsigned reg, unsigned sel, std::uint64_t value) {
    switch (reg) {
    case cp0_reg::index:
        if (sel != 0) {
            break;
        }
        // The probe failure flag is hardware state: it is carried over from the old value, and
        // only tlbp() changes it.
        index_ = (index_ & tlb_bit::index_probe_failed) | (value & low_bits(index_bits_));
        return true;
    case cp0_reg::random:
        if (sel != 0) {
            break;
        }
        return true; // read-only
    // The mask depends on the PageGrain value in force now, so PageGrain has to be set before RI,
    // XI or high frame bits can be stored.
    case cp0_reg::entry_lo0:
    case cp0_reg::entry_lo1:
        if (sel != 0) {
            break;
        }
        (reg == cp0_reg::entry_lo0 ? entry_lo0_ : entry_lo1_) = value & entry_lo_write_mask();
        return true;
    case cp0_reg::context:
        if (sel == 0) {
            context_ = (context_ & ~context_pte_base) | (value & context_pte_base);
            return true;
        }
        if (sel == 2) {
            user_local_ = value;
            return true;
        }
        if (sel == memory_map_id_select && mmid_in_use()) {
            memory_map_id_ = value & memory_map_id_mask;
            return true;
        }
        break;
    case cp0_reg::page_mask:
        if (sel == 0) {
            // Small pages move the lowest mask pair from bits 14:13 down to 12:11. The value is
            // normalised on the write, so a read shows the mask really used.
            page_mask_ = small_pages_enabled()
                             ? normalise_page_mask(value & (page_mask_field | page_mask_x), 11)
                             : normalise_page_mask(value & page_mask_field, 13);
            return true;
        }
        if (sel == 1) {
            const std::uint64_t esp =
                has_config(3, config_bit::config3_sp) ? tlb_bit::page_grain_esp : 0;
            page_grain_ = value & (page_grain_writable | esp);
            // With small pages off, bits 12:11 mean nothing in PageMask or EntryHi. Left in place,
            // they would go into the next TLB entry written.
            if (!small_pages_enabled()) {
                page_mask_ &= ~page_mask_x;
                entry_hi_ &= ~page_mask_x;
            }
            return true;
        }
        if (sel >= seg_ctl_first_select && sel < seg_ctl_first_select + seg_ctl_.size() &&
            has_config(3, config_bit::config3_sc)) {
            seg_ctl_[sel - seg_ctl_first_select] = value & seg_ctl_writable;
            // A write of SegCtl1 changes the cache attribute of ckseg0, so Config0.K0 is updated
            // with it; a write of Config0 does the reverse. translate() uses K0 without segment
            // control and SegCtl1 with it, so the two must agree.
            if (sel == seg_ctl_first_select + 1) {
                config0_ = (config0_ & ~std::uint64_t{config0_k0}) |
                           ((value >> ckseg0_c_shift) & config0_k0);
            }
            return true;
        }
        break;
    case cp0_reg::wired:
        if (sel != 0) {
            break;
        }
        wired_ = value & low_bits(index_bits_);
        // A write of Wired returns Random to the last entry, the one farthest from the wired
        // entries at the bottom.
        random_ = profile_.tlb_entries - 1;
        return true;
    case cp0_reg::hwr_ena:
        if (sel != 0) {
            break;
        }
        hwr_ena_ = value & hwr_ena_writable;
        return true;
    case cp0_reg::bad_vaddr:
        if (sel > 2) {
            break;
        }
        return true; // read-only
    case cp0_reg::count:
        if (sel != 0) {
            break;
        }
        count_ = value & low_bits(32);
        // The partial step is dropped as well, so counting starts anew from the written value.
        count_phase_ = 0;
        return true;
    case cp0_reg::entry_hi:
        if (sel == guest_ctl1_select && guest_) {
            guest_ctl1_ = value & guest_ctl1_writable;
            return true;
        }
        if (sel != 0) {
            break;
        }
        // For block translation EntryHi carries a 32-bit block limit; for a TLB it carries the
        // page pair number, the invalid marker and the ASID.
        entry_hi_ = mmu_ == mmu_kind::bat
                        ? value & low_bits(32)
                        : value & (vpn2_mask() | tlb_bit::entry_hi_ehinv | asid_mask());
        return true;
    case cp0_reg::compare:
        if (sel != 0) {
            break;
        }
        compare_ = value & low_bits(32);
        // Writing Compare is how software acknowledges the timer interrupt, even if the value is
        // unchanged.
        cause_ &= ~cause_bit::ti;
        return true;
    case cp0_reg::status:
        if (sel == 0) {
            // SR and NMI stay set only if they were set and are written as 1. If NMI is set and SR
            // is clear, writing 1 to both leaves just NMI set.
            status_ = (status_ & ~(status_writable | status_clear_only)) |
                      (value & status_writable) | (value & status_ & status_clear_only);
            return true;
        }
        if (sel == 1 || sel == 2) {
            return true; // IntCtl and SRSCtl hold nothing writable here
        }
        if (sel == guest_ctl0_select && guest_) {
            guest_ctl0_ = guest_ctl0_fixed | (value & guest_ctl0_writable);
            return true;
        }
        break;
    case cp0_reg::cause:
        if (sel != 0) {
            break;
        }
        // WP can only be cleared.
        cause_ = (cause_ & ~(cause_writable | cause_bit::wp)) | (value & cause_writable) |
                 (value & cause_ & cause_bit::wp);
        return true;
    case cp0_reg::epc:
        if (sel != 0) {
            break;
        }
        epc_ = value;
        return true;
    case cp0_reg::prid:
        if (sel == 0 || (sel == cm_gcr_base_select && has_config(3, config_bit::config3_cmgcr)) ||
            (sel == cdmm_base_select && has_config(3, config_bit::config3_cdmm))) {
            return true; // read-only
        }
        if (sel == 1) {
            // EBase bits 63:30 only change while the write gate was already open.
            const std::uint64_t writable =
                (ebase_ & ebase_wg) != 0 ? (~low_bits(12)) : ebase_low_writable;
            // Opening the gate and moving the upper base takes two writes. From
            // 0xFFFFFFFF80000000, writing 0xFFFFFFFFC0000800 first gives 0xFFFFFFFF80000800,
            // because only bits 29:12 and the gate are taken; the same write again gives
            // 0xFFFFFFFFC0000800. The CPU number in bits 9:0 is kept each time.
            ebase_ = (ebase_ & ~(writable | ebase_wg)) | (value & (writable | ebase_wg));
            return true;
        }
        break;
    case cp0_reg::config:
        if (sel == 0) {
            // KU and K23 give the cache attributes of useg and of the top gigabyte for fixed
            // mapping, so they are writable only there.
            const std::uint64_t writable =
                config0_k0 | (mmu_ == mmu_kind::fixed ? config0_ku | config0_k23 : 0u);
            config0_ = (config0_ & ~writable) | (value & writable);
            seg_ctl_[1] = (seg_ctl_[1] & ~(std::uint64_t{config0_k0} << ckseg0_c_shift)) |
                          ((value & config0_k0) << ckseg0_c_shift);
            return true;
        }
        if (sel < profile_.config.size()) {
            return true; // read-only
        }
        break;
    case cp0_reg::ll_addr:
        if (sel != 0) {
            break;
        }
        return true; // read-only
    case cp0_reg::xcontext:
        if (sel != 0) {
            break;
        }
        {
            // PTEBase lies above the region and page pair fields that record_tlb_fault() fills.
            // With 40 segment bits it starts at bit 33.
            const std::uint64_t pte_base = ~low_bits(profile_.segment_bits - 7);
            xcontext_ = (xcontext_ & ~pte_base) | (value & pte_base);
        }
        return true;
    case cp0_reg::error_epc:
        if (sel != 0) {
            break;
        }
        error_epc_ = value;
        return true;
    case cp0_reg::kscratch:
        if (sel >= kscratch_first_select && sel < kscratch_first_select + kscratch_.size()) {
            kscratch_[sel - kscratch_first_select] = value;
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

// The 32-bit view is the low half of the register, except that EntryLo shows RI and XI, kept in
// bits 63:62, at bits 31:30. Frame number bits that fall on 31:30 are not visible this way.
std::optional<std::uint32_t> cp0::read32(unsigned reg, unsigned sel) const {
    const auto value = read(reg, sel);
    if (!value) {
        return std::nullopt;
    }
    std::uint32_t low = static_cast<std::uint32_t>(*value);
    if ((reg == cp0_reg::entry_lo0 || reg == cp0_reg::entry_lo1) && sel == 0) {
        low = (low & 0x3FFFFFFFu) | static_cast<std::uint32_t>(*value >> 32 & 0xC0000000u);
    }
    return low;
}

// Undoes the folding of read32() for EntryLo: 0x80000047 is stored as 0x8000000000000047, before
// the write mask is applied. Other registers get the sign-extended value, so a 32-bit write of
// 0x80001000 gives a valid ckseg0 address.
bool cp0::write32(unsigned reg, unsigned sel, std::uint32_t value) {
    if ((reg == cp0_reg::entry_lo0 || reg == cp0_reg::entry_lo1) && sel == 0) {
        const std::uint64_t wide =
            (std::uint64_t{value & 0xC0000000u} << 32) | (value & 0x3FFFFFFFu);
        return write(reg, sel, wide);
    }
    return write(reg, sel, sign_extend32(value));
}

// EXL or ERL forces kernel mode whatever KSU says. Handlers therefore run privileged without
// changing KSU, and ERET brings back the old mode by clearing the flag.
bool cp0::kernel_mode() const noexcept {
    return (status_ & (status_bit::exl | status_bit::erl)) != 0 ||
           (status_ & status_bit::ksu_mask) == 0;
}

bool cp0::supervisor_mode() const noexcept {
    return !kernel_mode() && (status_ & status_bit::ksu_mask) == status_bit::ksu_supervisor;
}

bool cp0::user_mode() const noexcept {
    return !kernel_mode() && !supervisor_mode();
}

// PX allows 64-bit operations in user mode without 64-bit addresses; translate() looks at UX alone
// for the wide user segment.
bool cp0::wide_operations_enabled() const noexcept {
    if (kernel_mode()) {
        return true;
    }
    if (supervisor_mode()) {
        return (status_ & status_bit::sx) != 0;
    }
    return (status_ & (status_bit::ux | status_bit::px)) != 0;
}

bool cp0::coprocessor_usable(unsigned n) const noexcept {
    switch (n) {
    case 0:
        return kernel_mode() || (status_ & status_bit::cu0) != 0;
    default:
        // No FPU and no coprocessor 2.
        return false;
    }
}

// A fetch is reported with the load code; only stores have a code of their own. The refill flag is
// not set, so the exception goes to the general vector.
translation cp0::address_error(access kind) {
    translation t;
    t.exception_code = kind == access::store ? exc::address_store : exc::address_load;
    return t;
}

translation cp0::unmapped(std::uint64_t physical, bool uncached) const {
    translation t;
    t.ok = true;
    t.physical = physical;
    t.uncached = uncached;
    return t;
}

// Returns the lowest matching index, or -1. Invalidated entries and those of other guest IDs are
// skipped first. A 4 KiB entry has a mask of 0 and an effective mask of 0x1800, so addresses are
// compared from bit 13 up and one entry covers an 8 KiB pair.
int cp0::find_entry(std::uint64_t address, std::uint64_t space, std::uint8_t guest_id) const {
    const unsigned count = profile_.tlb_entries;
    const std::uint64_t vpn2 = vpn2_mask_ | page_mask_x;
    const auto matches = [&](const tlb_entry& e) {
        if ((e.entry_hi & tlb_bit::entry_hi_ehinv) != 0 || e.guest_id != guest_id) {
            return false;
        }
        if (((e.entry_hi ^ address) & vpn2 & ~effective_mask(e)) != 0) {
            return false;
        }
        // Looking at G in EntryLo0 alone is enough, since write_entry() stores the same G in both
        // halves.
        return (e.entry_lo0 & tlb_bit::entry_lo_g) != 0 || entry_space(e) == space;
    };
    for (unsigned i = 0; i < count; ++i) {
        if (matches(tlb_[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// There is no lookup and no TLB exception here. Useg is shifted up, and the top gigabyte keeps its
// low 32 bits: 0xFFFFFFFFC0001000 goes to 0xC0001000. Addresses in between, including the wide
// mapped segments, are address errors.
translation cp0::map_fixed(std::uint64_t va, access kind) const {
    if (va < useg_end) {
        return unmapped(va + fixed_useg_offset, uncached_cca((config0_ & config0_ku) >> 25));
    }
    if (va >= cksseg_base) {
        return unmapped(va & low_bits(32), uncached_cca((config0_ & config0_k23) >> 28));
    }
    return address_error(kind);
}

// Useg uses entries 0 and 1, and the top gigabyte uses entries 4 and 5. The even entry holds the
// base frame and cache attribute in EntryLo0; the odd one holds the limit in EntryHi and the valid
// and read-only bits in EntryLo0.
translation cp0::map_blocks(std::uint64_t va, access kind) const {
    unsigned pair = 0;
    std::uint64_t segment = 0;
    if (va >= cksseg_base) {
        pair = 2;
        segment = cksseg_base;
    } else if (va >= useg_end) {
        return address_error(kind);
    }
    const tlb_entry& base = tlb_[2 * pair];
    const tlb_entry& bound = tlb_[2 * pair + 1];
    const std::uint64_t offset = va - segment;
    translation t;
    // The limit is the last valid page and not a count: a limit of 0xF admits offsets up to
    // 0xFFFF. A miss leaves the refill flag unset, so it goes to the general vector.
    if ((bound.entry_lo0 & bat_valid) == 0 || (offset >> 12) > (bound.entry_hi & low_bits(32))) {
        t.exception_code = kind == access::store ? exc::tlb_store : exc::tlb_load;
        return t;
    }
    if (kind == access::store && (bound.entry_lo0 & bat_read_only) != 0) {
        t.exception_code = exc::tlb_modified;
        return t;
    }
    const std::uint64_t pfn = (base.entry_lo0 >> 6) & low_bits(effective_physical_bits() - 12);
    // The offset is added, not merged, so a block may start at any 4 KiB boundary: frame 0x100
    // with offset 0x2345 gives 0x102345.
    return unmapped((pfn << 12) + offset, uncached_cca((base.entry_lo0 >> 3) & 7));
}

// Translates a mapped address with the MMU in use. For the TLB the order of the checks fixes which
// exception is reported: no match, not valid, execute inhibit, read inhibit, then a store to a
// page that is not dirty. Only the missing entry is a refill.
translation cp0::map(std::uint64_t virtual_address, access kind) const {
    if (mmu_ == mmu_kind::fixed) {
        return map_fixed(virtual_address, kind);
    }
    if (mmu_ == mmu_kind::bat) {
        return map_blocks(virtual_address, kind);
    }
    translation t;
    // Guest ID 0 limits the lookup to the root's own entries; tlbp() uses the ID in GuestCtl1
    // instead, so it can find entries that do not match here.
    const int found = find_entry(virtual_address, current_space(), 0);
    if (found < 0) {
        t.exception_code = kind == access::store ? exc::tlb_store : exc::tlb_load;
        t.refill = true;
        return t;
    }
    const tlb_entry& e = tlb_[static_cast<unsigned>(found)];
    // The span covers both pages of the pair. A 16 KiB entry (mask 0x6000) gives a span of 0x7FFF,
    // bit 0x4000 choosing the odd page and an offset mask of 0x3FFF. A 1 KiB entry gives 0x7FF,
    // 0x400 and 0x3FF.
    const std::uint64_t span = effective_mask(e) | low_bits(11); // the even/odd pair
    const std::uint64_t odd_bit = (span + 1) >> 1;
    const std::uint64_t offset_mask = span >> 1;
    const std::uint64_t lo = (virtual_address & odd_bit) != 0 ? e.entry_lo1 : e.entry_lo0;
    const bool iec = (page_grain_ & tlb_bit::page_grain_iec) != 0;
    if ((lo & tlb_bit::entry_lo_v) == 0) {
        t.exception_code = kind == access::store ? exc::tlb_store : exc::tlb_load;
        return t;
    }
    // The enable is tested again because an entry may have been written while XIE was set and used
    // after it was cleared.
    if (kind == access::fetch && (lo & tlb_bit::entry_lo_xi) != 0 &&
        (page_grain_ & tlb_bit::page_grain_xie) != 0) {
        t.exception_code = iec ? exc::tlb_execute_inhibit : exc::tlb_load;
        return t;
    }
    if (kind == access::load && (lo & tlb_bit::entry_lo_ri) != 0 &&
        (page_grain_ & tlb_bit::page_grain_rie) != 0) {
        t.exception_code = iec ? exc::tlb_read_inhibit : exc::tlb_load;
        return t;
    }
    if (kind == access::store && (lo & tlb_bit::entry_lo_d) == 0) {
        t.exception_code = exc::tlb_modified;
        return t;
    }
    const unsigned pfn_shift = e.small_pages ? 10 : 12;
    const std::uint64_t pfn = (lo >> 6) & low_bits(effective_physical_bits() - pfn_shift);
    t.ok = true;
    // Frame bits below the page size are dropped, so the offset replaces them instead of mixing
    // with them.
    t.physical = ((pfn << pfn_shift) & ~offset_mask) | (virtual_address & offset_mask);
    t.uncached = uncached_cca((lo >> 3) & 7);
    return t;
}

// Applies segment control to the lowest 2 GiB and to the 32-bit compatibility segments at the top.
// An empty result means that the address lies elsewhere and translate() goes on with the 64-bit
// segments; a refused access is an address error, not an empty result.
std::optional<translation> cp0::through_segment(std::uint64_t va, access kind, bool kernel,
                                                bool supervisor) const {
    // Segment n (0 ckseg3 ... 5 the bottom gigabyte) and its size.
    unsigned n = 0;
    if (va < xsseg_base) {
        if (va >= useg_end) {
            return std::nullopt;
        }
        n = va >= 0x40000000u ? 4 : 5;
    } else if (va >= ckseg0_base) {
        // The 512 MiB segments count downwards: ckseg0 is 3, ckseg1 is 2, cksseg is 1 and ckseg3
        // is 0.
        n = static_cast<unsigned>(3 - ((va - ckseg0_base) >> 29));
    } else {
        return std::nullopt;
    }
    // Each register describes two segments, the even one in its low half. At reset, address
    // 0x40001000 is segment 4 with the value 0x0438: access mode 3, physical field 2, and so
    // physical 0x40001000 when unmapped.
    const std::uint64_t config = (seg_ctl_[n / 2] >> ((n % 2) * 16)) & 0xFFFFu;
    const unsigned am = (config >> 4) & 7u;
    const std::uint64_t pa = config >> 9;
    const bool one_gib = n >= 4;
    // The field counts in units of 512 MiB. A 1 GiB segment has to be aligned to its size, so the
    // lowest bit of its field is ignored.
    const std::uint64_t physical =
        one_gib ? ((pa >> 1) << 30) | (va & 0x3FFFFFFFu) : (pa << 29) | (va & 0x1FFFFFFFu);
    const bool user = !kernel && !supervisor;
    // With the EU bit set, kernel accesses bypass the mapping while ERL is set, whatever the
    // access mode says. This keeps code that runs after reset or an error independent of the TLB.
    if (kernel && (config & 0x8u) != 0 && (status_ & status_bit::erl) != 0) {
        return unmapped(physical, true);
    }
    enum class rights : std::uint8_t { none, mapped, unmapped };
    rights r = rights::none;
    switch (am) {
    case 0: // UK
        r = kernel ? rights::unmapped : rights::none;
        break;
    case 1: // MK
        r = kernel ? rights::mapped : rights::none;
        break;
    case 2: // MSK
        r = user ? rights::none : rights::mapped;
        break;
    case 3: // MUSK
        r = rights::mapped;
        break;
    case 4: // MUSUK
        r = kernel ? rights::unmapped : rights::mapped;
        break;
    case 5: // USK
        r = user ? rights::none : rights::unmapped;
        break;
    case 7: // UUSK
        r = rights::unmapped;
        break;
    // Access mode 6 is not defined and gives no rights, so it ends in an address error for every
    // mode.
    default:
        break;
    }
    switch (r) {
    case rights::mapped:
        return map(va, kind);
    case rights::unmapped:
        return unmapped(physical, uncached_cca(config & 7u));
    case rights::none:
        break;
    }
    return address_error(kind);
}

// Checks the privilege and the segment, then maps the address or takes the physical address from
// it. Debug mode counts as kernel mode whatever Status holds. The comparisons run upwards through
// the address space, so each relies on the ones before it having returned.
translation cp0::translate(std::uint64_t va, access kind, bool debug_mode) const {
    const bool kernel = debug_mode || kernel_mode();
    const bool supervisor = !kernel && supervisor_mode();
    if (has_config(3, config_bit::config3_sc)) {
        if (std::optional<translation> t = through_segment(va, kind, kernel, supervisor)) {
            return *t;
        }
    }
    const bool ux = (status_ & status_bit::ux) != 0;
    const bool sx = (status_ & status_bit::sx) != 0;
    const bool kx = (status_ & status_bit::kx) != 0;

    if (va < useg_end) {
        // Under ERL the kernel sees the low 2 GiB as physical memory, uncached, so an error
        // handler can save registers there without a TLB entry.
        if (kernel && (status_ & status_bit::erl) != 0) {
            return unmapped(va, true);
        }
        return map(va, kind);
    }
    switch (va >> 62) {
    case 0: // xuseg / xsuseg / xkuseg
        // Only addresses from 2 GiB up reach this case; those below were mapped above without
        // needing UX.
        if (ux && va <= segment_mask_) {
            return map(va, kind);
        }
        return address_error(kind);
    case 1: // xsseg / xksseg
        if ((kernel || supervisor) && sx && va - xsseg_base <= segment_mask_) {
            return map(va, kind);
        }
        return address_error(kind);
    case 2: { // xkphys
        const std::uint64_t offset = va & xkphys_offset_mask;
        // An offset beyond the enabled physical size is an error and is not truncated. As an
        // example, 0x9000000000001000 has attribute 2 in bits 61:59 and reaches physical 0x1000
        // uncached.
        if (kernel && kx && offset <= low_bits(effective_physical_bits())) {
            return unmapped(offset, uncached_cca((va >> xkphys_cca_shift) & 7));
        }
        return address_error(kind);
    }
    default:
        break;
    }
    if (va < ckseg0_base) { // xkseg
        // The segment ends 2 GiB short of its full size, because the compatibility segments occupy
        // the end of the address space.
        if (kernel && kx && va - xkseg_base <= segment_mask_ - 0x80000000ull) {
            return map(va, kind);
        }
        return address_error(kind);
    }
    if (va < ckseg1_base) {
        if (!kernel) {
            return address_error(kind);
        }
        // The low 29 bits are the physical address, so 0xFFFFFFFF80001000 in ckseg0 and
        // 0xFFFFFFFFA0001000 in ckseg1 both reach 0x1000; only the cache attribute differs.
        return unmapped(va & compat_offset_mask, uncached_cca(config0_ & config0_k0));
    }
    if (va < cksseg_base) {
        if (!kernel) {
            return address_error(kind);
        }
        return unmapped(va & compat_offset_mask, true);
    }
    if (va < ckseg3_base) {
        if (!kernel && !supervisor) {
            return address_error(kind);
        }
        return map(va, kind);
    }
    if (!kernel) {
        return address_error(kind);
    }
    return map(va, kind);
}

// Prepares the registers a refill handler reads. EntryHi gets the failing page pair and keeps the
// current ASID, so it can be written to the TLB as it stands.
void cp0::record_tlb_fault(std::uint64_t bad_address) {
    const std::uint64_t vpn2 = bad_address & vpn2_mask();
    entry_hi_ = vpn2 | (entry_hi_ & asid_mask());
    // The page pair number is placed at bit 4, an index into a table with 16 bytes for each pair:
    // bad address 0x403000 has pair 0x201 and gives the offset 0x2010.
    context_ = (context_ & context_pte_base) | (((bad_address >> 13) & low_bits(19)) << 4);
    const unsigned seg = profile_.segment_bits;
    const std::uint64_t bad_vpn2 = (bad_address >> 13) & low_bits(seg - 13);
    const std::uint64_t region = bad_address >> 62;
    // XContext does the same for wide addresses and puts the region above the pair number. With 40
    // segment bits the pair takes bits 30:4 and the region bits 32:31, just below PTEBase.
    xcontext_ = (xcontext_ & ~low_bits(seg - 7)) | (region << (seg - 9)) | (bad_vpn2 << 4);
}

// Records the exception and returns the address of the handler; the caller has to continue there.
// The refill flag should be the one from the failed translation, and the bad address is stored
// only for TLB and address errors.
std::uint64_t cp0::take_exception(int code, std::uint64_t pc, bool in_delay_slot,
                                  std::optional<std::uint64_t> bad_address, bool refill,
                                  unsigned coprocessor) {
    // Taken before EXL is set below. In a nested exception EPC and BD keep describing the first
    // one, so that the outer handler can still return.
    const bool was_exl = (status_ & status_bit::exl) != 0;
    if (!was_exl) {
        if (in_delay_slot) {
            // The branch has to run again, so EPC points at it and BD tells the handler that the
            // failing instruction is the next one.
            epc_ = pc - 4;
            cause_ |= cause_bit::bd;
        } else {
            epc_ = pc;
            cause_ &= ~cause_bit::bd;
        }
    }
    cause_ = (cause_ & ~(cause_bit::exc_code_mask | cause_bit::ce_mask)) |
             ((static_cast<std::uint64_t>(code) & 0x1Fu) << 2);
    if (code == exc::coprocessor_unusable) {
        cause_ |= std::uint64_t{coprocessor & 3u} << 28;
    }
    switch (code) {
    case exc::tlb_modified:
    case exc::tlb_load:
    case exc::tlb_store:
    case exc::tlb_read_inhibit:
    case exc::tlb_execute_inhibit:
        if (bad_address) {
            bad_vaddr_ = *bad_address;
            record_tlb_fault(*bad_address);
        }
        break;
    case exc::address_load:
    case exc::address_store:
        if (bad_address) {
            bad_vaddr_ = *bad_address;
        }
        break;
    default:
        break;
    }
    status_ |= status_bit::exl;

    // While BEV is set the vectors lie in the boot ROM, where the general one is at
    // 0xFFFFFFFFBFC00380. Otherwise EBase gives the base without its low 12 bits, which hold the
    // gate and the CPU number.
    const std::uint64_t base =
        (status_ & status_bit::bev) != 0 ? bootstrap_base : (ebase_ & ~low_bits(12));
    std::uint64_t offset = general_offset;
    // A miss inside a handler uses the general vector, so the refill handler is not entered again
    // while it is working.
    if (refill && !was_exl) {
        offset = refill_offset;
        if (bad_address) {
            const unsigned region = static_cast<unsigned>(*bad_address >> 62);
            const bool ux = (status_ & status_bit::ux) != 0;
            const bool kx = (status_ & status_bit::kx) != 0;
            // Region 0 needs UX and region 3 needs KX for the 64-bit refill vector; regions 1 and
            // 2 use it regardless. A miss at 0x1000 goes to offset 0x000 with UX clear and to
            // 0x080 with UX set.
            if ((region != 0 || ux) && (region != 3 || kx)) {
                offset = xtlb_refill_offset;
            }
        }
    } else if (code == exc::interrupt && (cause_ & cause_bit::iv) != 0) {
        offset = interrupt_offset;
    }
    return base + offset;
}

void cp0::set_bad_instruction(std::uint32_t word, std::optional<std::uint32_t> branch_word) {
    bad_instr_ = word;
    // Without a branch word BadInstrP keeps its old value, so it is meaningful only when Cause.BD
    // is set.
    if (branch_word) {
        bad_instr_p_ = *branch_word;
    }
}

// Returns the address to continue at. ERL comes first: if both flags are set, only ERL is cleared
// and EXL remains for a second ERET.
std::uint64_t cp0::eret() {
    if ((status_ & status_bit::erl) != 0) {
        status_ &= ~status_bit::erl;
        return error_epc_;
    }
    status_ &= ~status_bit::exl;
    return epc_;
}

void cp0::tlbp() {
    const int found = find_entry(entry_hi_, current_space(), root_guest_id());
    if (found < 0) {
        // A miss only sets the failure flag and leaves the index number as it was; a hit replaces
        // the whole register, which also clears the flag.
        index_ |= tlb_bit::index_probe_failed;
    } else {
        index_ = static_cast<std::uint64_t>(found);
    }
}

void cp0::tlbr() {
    const std::uint64_t i = index_ & low_bits(index_bits_);
    // Possible when the number of entries is not a power of two; the registers then keep their
    // values.
    if (i >= profile_.tlb_entries) {
        return;
    }
    const tlb_entry& e = tlb_[i];
    // An invalidated entry reads back as the marker alone, so its old contents are not shown.
    // Blocks have no such marker, since their EntryHi holds a limit.
    if ((e.entry_hi & tlb_bit::entry_hi_ehinv) != 0 && mmu_ == mmu_kind::tlb) {
        entry_hi_ = tlb_bit::entry_hi_ehinv;
        entry_lo0_ = entry_lo1_ = 0;
        page_mask_ = 0;
        return;
    }
    // This replaces the current ASID with the one in the entry; software that reads entries has to
    // save EntryHi and restore it.
    entry_hi_ = e.entry_hi & ~effective_mask(e);
    entry_lo0_ = e.entry_lo0;
    entry_lo1_ = e.entry_lo1;
    page_mask_ = small_pages_enabled() ? effective_mask(e) : e.page_mask & ~page_mask_x;
    if (mmid_in_use()) {
        memory_map_id_ = e.mmid;
    }
    if (guest_) {
        guest_ctl1_ = (guest_ctl1_ & ~(0xFFull << guest_ctl1_rid_shift)) |
                      (std::uint64_t{e.guest_id} << guest_ctl1_rid_shift);
    }
}

// Shared by tlbwi() and tlbwr(). Copies EntryHi, EntryLo0, EntryLo1 and PageMask into the entry,
// together with the small page setting, MemoryMapID and guest ID in force now. An index past the
// last entry is ignored.
void cp0::write_entry(unsigned index) {
    if (index >= profile_.tlb_entries) {
        return;
    }
    tlb_entry& e = tlb_[index];
    if (mmu_ == mmu_kind::bat) { // bit 0 is a block's V, not G
        e.entry_hi = entry_hi_;
        e.entry_lo0 = entry_lo0_;
        e.entry_lo1 = entry_lo1_;
        e.page_mask = page_mask_;
        return;
    }
    // A pair is global only if both halves ask for it. With G set in EntryLo0 alone, both stored
    // halves get G = 0 and the entry stays tied to its address space.
    const bool global = (entry_lo0_ & entry_lo1_ & tlb_bit::entry_lo_g) != 0;
    e.small_pages = small_pages_enabled();
    e.page_mask = page_mask_;
    // The invalid marker is copied with the rest, so writing an entry with EHINV set in EntryHi
    // removes it from matching.
    e.entry_hi = entry_hi_;
    e.mmid = mmid_in_use() ? static_cast<std::uint32_t>(memory_map_id_) : 0;
    e.guest_id = root_guest_id();
    e.entry_lo0 = (entry_lo0_ & ~tlb_bit::entry_lo_g) | (global ? tlb_bit::entry_lo_g : 0);
    e.entry_lo1 = (entry_lo1_ & ~tlb_bit::entry_lo_g) | (global ? tlb_bit::entry_lo_g : 0);
}

void cp0::tlbwi() {
    write_entry(static_cast<unsigned>(index_ & low_bits(index_bits_)));
}

void cp0::tlbwr() {
    write_entry(static_cast<unsigned>(random_));
}

// Invalidates the non-global entries of the current address space that carry the guest ID in
// GuestCtl1. Entries are only marked, and a later write_entry() makes them usable again.
void cp0::tlbinv() {
    const std::uint64_t space = current_space();
    for (unsigned i = 0; i < profile_.tlb_entries; ++i) {
        tlb_entry& e = tlb_[i];
        if ((e.entry_lo0 & tlb_bit::entry_lo_g) == 0 && entry_space(e) == space &&
            e.guest_id == root_guest_id()) {
            e.entry_hi |= tlb_bit::entry_hi_ehinv;
        }
    }
}

// Unlike tlbinv(), this spares nothing: global and wired entries and those of every guest ID are
// marked too.
void cp0::tlbinvf() {
    for (unsigned i = 0; i < profile_.tlb_entries; ++i) {
        tlb_[i].entry_hi |= tlb_bit::entry_hi_ehinv;
    }
}

// Gives direct access to a stored entry without touching the registers. A bad index throws here,
// whereas tlbr() ignores it.
const tlb_entry& cp0::tlb(unsigned index) const {
    if (index >= profile_.tlb_entries) {
        throw std::out_of_range("TLB index past the last entry");
    }
    return tlb_[index];
}

// Replaces the state of all six lines at once, so the caller passes every line that is active and
// not just a changed one.
void cp0::set_interrupt_lines(unsigned lines) noexcept {
    interrupt_lines_ = lines & 0x3Fu;
}

// LLAddr is read-only to software, which makes this the way to set it; reset() clears it.
void cp0::set_ll_address(std::uint64_t physical) noexcept {
    ll_addr_ = physical;
}

} // namespace xq_testing::mips64
