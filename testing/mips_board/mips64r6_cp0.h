#pragma once

// The system-control coprocessor (CP0) of the board's MIPS64 release 6 core: the registers debug
// software reads and writes, the joint TLB, address translation for the 64-bit and the 32-bit
// compatibility segments, and exception entry and return. The instruction interpreter
// (mips64r6_cpu) asks it to translate every fetch, load and store, and hands it every exception.
//
// Values are 64 bits wide; a 32-bit register reads as its sign-extended value (as MFC0 gives it).
//
// Registers (register, select): Index (0,0), Random (1,0), EntryLo0/1 (2,0 / 3,0), Context (4,0),
// UserLocal (4,2), PageMask (5,0), PageGrain (5,1), Wired (6,0), HWREna (7,0), BadVAddr (8,0),
// BadInstr (8,1), BadInstrP (8,2), Count (9,0), EntryHi (10,0), Compare (11,0), Status (12,0),
// IntCtl (12,1), SRSCtl (12,2), Cause (13,0), EPC (14,0), PRId (15,0), EBase (15,1),
// Config0-5 (16,0-5), LLAddr (17,0), XContext (20,0), ErrorEPC (30,0), KScratch1-6 (31,2-7),
// and with the features a profile announces: MemoryMapID (4,5) with Config5.MI, CMGCRBase (15,3)
// with Config3.CMGCR (read-only: the coherence manager's GCR block address >> 4, as the board
// sets it), CDMMBase (15,2) with Config3.CDMM (read-only: the CDMM region the board maps).
//
// Optional MMU features (core_features below), each announced by its Config bit:
// - Config4.AE: ASIDs of 10 bits (EntryHi bits 9:0) in EntryHi, the TLB entries and matching.
// - Config5.MI: the TLB matches, writes, reads and invalidates by MemoryMapID (16 bits here)
//   instead of EntryHi.ASID, which is kept but ignored.
// - Config3.SC: Segment Control. SegCtl0-2 (5,2-4) describe the six segments of the 32-bit
//   compatibility space, two 16-bit halves each: SegCtl0 low ckseg3, high cksseg; SegCtl1 low
//   ckseg1, high ckseg0; SegCtl2 low 0x40000000-0x7FFFFFFF, high 0x00000000-0x3FFFFFFF. A half
//   holds PA (bits 15:9), the access mode AM (6:4: 0 UK, 1 MK, 2 MSK, 3 MUSK, 4 MUSUK, 5 USK,
//   7 UUSK; 6 is reserved and reads as an address error), EU (3: with Status.ERL the segment is
//   unmapped and uncached for the kernel) and C (2:0, the cacheability of unmapped accesses).
//   Unmapped accesses reach PA x 512 MiB plus the offset in the segment (PA bits 15:10 x 1 GiB
//   for the two 1 GiB segments). Reset gives the classic layout (0x00200010, 0x00020002,
//   0x00380438); Config0.K0 and ckseg0's C are one field. The rest of the 64-bit space keeps
//   its fixed segments.
// - Config3.VZ: virtualization, as far as a debugger's view of guest memory needs it.
//   GuestCtl0 (12,6): GM (bit 31) and DRG (8) are kept, G1 (22) reads 1, AT (27:26) reads 3,
//   RAD (9) reads 0 (GuestIDs in use); the core runs its code in root mode whatever GM says.
//   GuestCtl1 (10,4): ID (7:0), RID (23:16) and EID (31:24). Root TLB entries carry a GuestID:
//   TLBWI/TLBWR write GuestCtl1.RID into the entry, TLBR reads it back, TLBP and TLBINV match
//   it, and root-mode translation matches entries of GuestID 0 only. The guest's CP0 is a CP0
//   of its own (guest(): the same profile without VZ, CMGCR, SC and CDMM, 32 TLB entries) that
//   MFGC0/MTGC0 and the guest TLB instructions reach.
// - Config0.MT other than a TLB (core_features::mmu):
//   * fixed mapping (MT 3): useg maps to physical + 0x40000000 (Config0.KU, bits 27:25, its
//     cacheability), cksseg and ckseg3 one to one onto 0xC0000000-0xFFFFFFFF (Config0.K23,
//     bits 30:28); the 64-bit mapped segments give address errors; the TLB instructions are
//     reserved; Config1 reports one entry.
//   * block address translation (MT 2), six entries read and written with TLBR/TLBWI as TLB
//     entries are: pairs (0,1) useg, (2,3) ckseg0/ckseg1, (4,5) cksseg and ckseg3. The even
//     entry of a pair holds the block's physical base in EntryLo0 (PFN, C); the odd one its
//     limit in EntryHi (the last page of the block, as an offset in 4 KiB pages) and in
//     EntryLo0 V (bit 0) and read-only (bit 1). A mapped access past the limit or to an
//     invalid block raises a TLB invalid exception, a store to a read-only block TLB Modified.
//     ckseg0/ckseg1 stay unmapped (their pair is kept only); the 64-bit mapped segments give
//     address errors.
// - Config3.SP: PageGrain.ESP becomes writable; with it set pages may be 1 KiB: PageMask and
//   EntryHi gain bits 12:11 (MaskX, VPN2X), and EntryLo's PFN holds physical address bits from
//   bit 10. An entry keeps the page grain it was written with (with ESP clear its MaskX is all
//   ones, and PageMask reads bits 12:11 as 0).
// Debug (23), DEPC (24) and DESAVE (31,0) belong to the board's debug logic, not to this class.
//
// The board's choices where the architecture leaves room:
// - The TLB comes out of reset with every entry marked invalid (EHINV), so no two entries match.
// - PageMask keeps whole pairs of mask bits from bit 13 up (4 KiB, 16 KiB ... 256 MiB pages;
//   from bit 11 with small pages); a written pattern with a gap reads back as the largest page
//   size below the gap.
// - TLBR, TLBWI with an Index past the last entry do nothing; TLBP takes the first match.
// - With Status.ERL set, kernel accesses to the bottom 2 GiB are unmapped and uncached with
//   physical == virtual; the rest of xkuseg stays mapped.
// - TLB refill and XTLB refill share one vector (offset 0x000 with Status.EXL clear).
// - Physical addresses have 36 bits until PageGrain.ELPA is set (then `physical_bits`): the PFN
//   written to EntryLo and the xkphys range check follow it.
// - MTC0/MFC0 of EntryLo move RI/XI through bits 31:30 (write32/read32 below).

#include "testing/mips_board/cache_registers.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace xq_testing::mips64 {

// Exception codes (Cause.ExcCode) the core raises.
namespace exc {
constexpr int interrupt = 0;
constexpr int tlb_modified = 1;
constexpr int tlb_load = 2;
constexpr int tlb_store = 3;
constexpr int address_load = 4;
constexpr int address_store = 5;
constexpr int bus_error_fetch = 6;
constexpr int bus_error_data = 7;
constexpr int syscall = 8;
constexpr int breakpoint = 9;
constexpr int reserved_instruction = 10;
constexpr int coprocessor_unusable = 11;
constexpr int overflow = 12;
constexpr int trap = 13;
// With PageGrain.IEC set; otherwise RI/XI violations raise tlb_load.
constexpr int tlb_read_inhibit = 19;
constexpr int tlb_execute_inhibit = 20;
} // namespace exc

// CP0 register numbers.
namespace cp0_reg {
constexpr unsigned index = 0;
constexpr unsigned random = 1;
constexpr unsigned entry_lo0 = 2;
constexpr unsigned entry_lo1 = 3;
constexpr unsigned context = 4;   // select 2: UserLocal, 5: MemoryMapID
constexpr unsigned page_mask = 5; // select 1: PageGrain, 2-4: SegCtl0-2
constexpr unsigned wired = 6;
constexpr unsigned hwr_ena = 7;
constexpr unsigned bad_vaddr = 8; // select 1: BadInstr, 2: BadInstrP
constexpr unsigned count = 9;
constexpr unsigned entry_hi = 10; // select 4: GuestCtl1
constexpr unsigned compare = 11;
constexpr unsigned status = 12; // select 1: IntCtl, 2: SRSCtl, 6: GuestCtl0
constexpr unsigned cause = 13;
constexpr unsigned epc = 14;
constexpr unsigned prid = 15;   // select 1: EBase, 3: CMGCRBase
constexpr unsigned config = 16; // selects 0-5
constexpr unsigned ll_addr = 17;
constexpr unsigned xcontext = 20;
constexpr unsigned error_epc = 30;
constexpr unsigned kscratch = 31; // selects 2-7
} // namespace cp0_reg

// Status fields.
namespace status_bit {
constexpr std::uint64_t ie = 1u << 0;
constexpr std::uint64_t exl = 1u << 1;
constexpr std::uint64_t erl = 1u << 2;
constexpr std::uint64_t ksu_mask = 3u << 3; // 0 kernel, 1 supervisor, 2 user
constexpr std::uint64_t ksu_supervisor = 1u << 3;
constexpr std::uint64_t ksu_user = 2u << 3;
constexpr std::uint64_t ux = 1u << 5;
constexpr std::uint64_t sx = 1u << 6;
constexpr std::uint64_t kx = 1u << 7;
constexpr std::uint64_t im_mask = 0xFFu << 8;
constexpr std::uint64_t nmi = 1u << 19;
constexpr std::uint64_t sr = 1u << 20;
constexpr std::uint64_t bev = 1u << 22;
constexpr std::uint64_t px = 1u << 23;
constexpr std::uint64_t fr = 1u << 26;
constexpr std::uint64_t cu0 = 1u << 28;
constexpr std::uint64_t cu1 = 1u << 29;
} // namespace status_bit

// Cause fields.
namespace cause_bit {
constexpr std::uint64_t exc_code_mask = 0x1Fu << 2;
constexpr std::uint64_t ip_mask = 0xFFu << 8;
constexpr std::uint64_t wp = 1u << 22;
constexpr std::uint64_t iv = 1u << 23;
constexpr std::uint64_t dc = 1u << 27;
constexpr std::uint64_t ce_mask = 3u << 28;
constexpr std::uint64_t ti = 1u << 30;
constexpr std::uint64_t bd = 1u << 31;
} // namespace cause_bit

// EntryHi / EntryLo / PageGrain fields.
namespace tlb_bit {
constexpr std::uint64_t entry_hi_ehinv = 1u << 10;
constexpr std::uint64_t entry_hi_asid = 0xFFu;
// With Config4.AE.
constexpr std::uint64_t entry_hi_asid10 = 0x3FFu;
constexpr std::uint64_t entry_lo_g = 1u << 0;
constexpr std::uint64_t entry_lo_v = 1u << 1;
constexpr std::uint64_t entry_lo_d = 1u << 2;
constexpr std::uint64_t entry_lo_xi = 1ull << 62;
constexpr std::uint64_t entry_lo_ri = 1ull << 63;
constexpr std::uint64_t page_grain_iec = 1u << 27;
constexpr std::uint64_t page_grain_esp = 1u << 28;
constexpr std::uint64_t page_grain_elpa = 1u << 29;
constexpr std::uint64_t page_grain_xie = 1u << 30;
constexpr std::uint64_t page_grain_rie = 1u << 31;
constexpr std::uint64_t index_probe_failed = 1u << 31;
} // namespace tlb_bit

enum class access : std::uint8_t { fetch, load, store };

// The outcome of a translation: the physical address, or the exception to take.
struct translation {
    bool ok = false;
    std::uint64_t physical = 0;
    // Cached or not (kseg1, xkphys uncached, a TLB entry's C field 2).
    bool uncached = false;
    // When !ok: the exception code, and whether no TLB entry matched (a refill; take_exception
    // sends it to the refill vector unless Status.EXL is already set).
    int exception_code = -1;
    bool refill = false;
};

// One joint-TLB entry as TLBR/TLBWI see it through EntryHi, EntryLo0/1 and PageMask. An entry
// marked invalid carries EntryHi.EHINV. Both EntryLo words hold the entry's G (the AND of the
// written ones).
struct tlb_entry {
    std::uint64_t entry_hi = tlb_bit::entry_hi_ehinv;
    std::uint64_t entry_lo0 = 0;
    std::uint64_t entry_lo1 = 0;
    std::uint64_t page_mask = 0;
    // With Config5.MI: the MemoryMapID the entry was written with.
    std::uint32_t mmid = 0;
    // Written with PageGrain.ESP set (1 KiB page grain).
    bool small_pages = false;
    // With Config3.VZ: the GuestID (GuestCtl1.RID when written); 0 for the root's own.
    std::uint8_t guest_id = 0;
};

// The Config bits of the optional features.
namespace config_bit {
constexpr std::uint32_t config1_ep = 1u << 3;
constexpr std::uint32_t config3_tl = 1u << 0;
constexpr std::uint32_t config3_cdmm = 1u << 3;
constexpr std::uint32_t config3_sp = 1u << 4;
constexpr std::uint32_t config3_itl = 1u << 8;
constexpr std::uint32_t config3_isa_variant = 1u << 14;
constexpr std::uint32_t config3_variant_revision = 3u << 18;
constexpr std::uint32_t config3_vz = 1u << 23;
constexpr std::uint32_t config3_sc = 1u << 25;
constexpr std::uint32_t config3_cmgcr = 1u << 29;
constexpr std::uint32_t config4_ae = 1u << 28;
constexpr std::uint32_t config5_mi = 1u << 17;
} // namespace config_bit

enum class mmu_kind : std::uint8_t { tlb, bat, fixed };

// Optional features of a profile (see the top of this file).
struct core_features {
    bool asid10 = false;
    bool mmid = false;
    bool small_pages = false;
    // Config3.CMGCR with the CMGCRBase register (15,3).
    bool coherence_manager = false;
    // Config3.CDMM with the CDMMBase register (15,2).
    bool cdmm = false;
    // Config3.SC with SegCtl0-2.
    bool segment_control = false;
    // Config3.VZ with GuestCtl0/1, a guest CP0 and GuestIDs in the root TLB.
    bool virtualization = false;
    // Config0.MT.
    mmu_kind mmu = mmu_kind::tlb;
    // The identification of a release-6 variant with a memory-mapped iFlowtrace block: Config3
    // ISA 1 and bits 20:18 at 3 besides release 6, and ITL. The core still runs the release-6
    // instruction set: the board has no decoder of the variant's own.
    bool mapped_trace = false;
};

// The reset state of the core's CP0: identification and configuration words of a 64-bit
// profile modelled on an I6400-class core. The defaults are that core, big-endian:
//   PRId    0x0001A900  company 1 (MIPS), processor 0xA9, revision 0
//   Config0 0x8000C882  M, BE (bit 15; clear for little-endian: 0x80004882), AT=2 (MIPS64, all
//                       segments), AR=2 (release 6), MT=1 (TLB), K0=2 (uncached at reset)
//   Config1 0xFEAB5582  M, MMUSize-1=63, I/D caches 256 sets x 64 bytes x 4 ways, EP (EJTAG);
//                       no FPU, no watch registers, no performance counters
//   Config2 0x80000000  M, no secondary cache
//   Config3 0x8C003080  M, BP (BadInstrP), BI (BadInstr), ULRI (UserLocal), RXI (RI/XI),
//                       LPA (large physical addresses); ISA=0 (no microMIPS)
//   Config4 0xC0FC0000  M, IE=2 (TLBINV/TLBINVF and EntryHi.EHINV), KScrExist=0xFC (KScratch
//                       at selects 2-7)
//   Config5 0x00002000  XNP (no paired LL/SC)
// The cp0 constructor keeps Config0.BE and Config1.MMUSize in step with `big_endian` and
// `tlb_entries`.
struct cp0_profile {
    std::uint32_t prid = 0x0001A900;
    std::array<std::uint32_t, 6> config{0x8000C882, 0xFEAB5582, 0x80000000,
                                        0x8C003080, 0xC0FC0000, 0x00002000};
    // 1 to 64.
    unsigned tlb_entries = 64;
    // Implemented virtual and physical address bits (SEGBITS 40 to 59, PABITS 36 to 59).
    unsigned segment_bits = 48;
    unsigned physical_bits = 48;
    bool big_endian = true;
    // Count advances by one every `count_rate` retired instructions (at least 1).
    unsigned count_rate = 2;
    // EBase.CPUNum.
    unsigned cpu_number = 0;
    // The TagLo/DataLo/TagHi/DataHi registers the core implements.
    cache_register_set cache_registers = cache_registers_i6400;
};

// The I6400-class profile in either byte order, with the optional features asked for.
cp0_profile i6400_profile(bool big_endian, const core_features& features = {});

class cp0 {
public:
    explicit cp0(const cp0_profile& profile);

    const cp0_profile& profile() const noexcept { return profile_; }

    // Puts every register in its reset state (Status.ERL and BEV set, Random at the top, the
    // TLB invalid ...).
    void reset();

    // DMFC0 and DMTC0. As release 6 has it, a register the core does not implement (Config6,
    // a watch register, MemoryMapID without Config5.MI ...) reads as 0 and ignores writes.
    // nullopt / false only for Debug, DEPC and DESAVE, which the debug logic answers (the
    // interpreter raises Reserved Instruction when nothing does), and for numbers past register
    // 31 or select 7. Writes keep read-only fields.
    std::optional<std::uint64_t> read(unsigned reg, unsigned sel) const;
    bool write(unsigned reg, unsigned sel, std::uint64_t value);
    // MFC0 and MTC0: the low 32 bits (EntryLo's RI/XI come and go through bits 31:30); a write
    // reaches 64-bit registers sign-extended.
    std::optional<std::uint32_t> read32(unsigned reg, unsigned sel) const;
    bool write32(unsigned reg, unsigned sel, std::uint32_t value);

    // Translation of a virtual address. In debug mode the caller handles dmseg itself; kernel
    // rights apply. A pure function of the CP0 state (callers may cache results until the next
    // CP0 write, TLB instruction, exception or ERET).
    translation translate(std::uint64_t virtual_address, access kind, bool debug_mode) const;

    // Takes an exception for the instruction at pc: sets EPC (pc, or pc - 4, the branch, when
    // in_delay_slot, with Cause.BD; both left alone when Status.EXL is already set),
    // Cause.ExcCode (and Cause.CE = coprocessor for Coprocessor Unusable), BadVAddr for address
    // and TLB exceptions (bad_address), EntryHi.VPN2/R, Context and XContext for TLB ones,
    // Status.EXL; returns the vector to continue at (BEV, EBase; refill offset 0x000 when
    // `refill` and EXL was clear, 0x200 for interrupts with Cause.IV, 0x180 otherwise).
    std::uint64_t take_exception(int code, std::uint64_t pc, bool in_delay_slot,
                                 std::optional<std::uint64_t> bad_address, bool refill,
                                 unsigned coprocessor = 0);
    // BadInstr (and BadInstrP for an instruction in a delay slot) for the exception about to be
    // taken; the interpreter calls it before take_exception for exceptions an instruction
    // causes (not interrupts, not fetch faults).
    void set_bad_instruction(std::uint32_t word, std::optional<std::uint32_t> branch_word);
    // ERET: clears ERL (returning to ErrorEPC) or EXL (to EPC); returns the PC to go on at.
    std::uint64_t eret();

    // TLB instructions.
    void tlbp();
    void tlbr();
    void tlbwi();
    void tlbwr();
    // Marks invalid every non-global entry of EntryHi's ASID (TLBINV), or every entry (TLBINVF).
    void tlbinv();
    void tlbinvf();
    // Throws std::out_of_range past the last entry.
    const tlb_entry& tlb(unsigned index) const;
    unsigned tlb_size() const noexcept { return profile_.tlb_entries; }

    // Mode queries for the interpreter (outside debug mode).
    bool kernel_mode() const noexcept;
    bool supervisor_mode() const noexcept;
    bool user_mode() const noexcept;
    // 64-bit operations allowed (kernel mode, Status.SX in supervisor mode, UX or PX in user).
    bool wide_operations_enabled() const noexcept;
    // Coprocessor n usable (Status.CUn; CP0 always in kernel mode).
    bool coprocessor_usable(unsigned n) const noexcept;

    // Count advances by one per `count_rate` ticks (the interpreter calls this per retired
    // instruction) unless Cause.DC; Count reaching Compare sets Cause.TI. Random steps down.
    void tick();

    // Hardware interrupt lines IP2..IP7 (bit 0 of `lines` is IP2); the timer adds IP7.
    void set_interrupt_lines(unsigned lines) noexcept;
    // An enabled interrupt is pending (Status.IE, EXL and ERL clear, IM & IP).
    bool interrupt_pending() const noexcept;

    // LLAddr as LL sets it.
    void set_ll_address(std::uint64_t physical) noexcept;

    // Pages may be smaller than 4 KiB (Config3.SP and PageGrain.ESP).
    bool small_pages_enabled() const noexcept;

    // Config0.MT's MMU; TLB instructions are reserved with the fixed mapping.
    mmu_kind mmu() const noexcept { return mmu_; }

    // The guest's CP0 (Config3.VZ); null without virtualization.
    cp0* guest() noexcept { return guest_.get(); }
    const cp0* guest() const noexcept { return guest_.get(); }

    // Where the GCR block sits (physical); CMGCRBase reads it shifted right by 4. Kept by reset.
    void set_cm_gcr_base(std::uint64_t physical) noexcept { cm_gcr_base_ = physical >> 4; }
    // What CDMMBase reads (Config3.CDMM): the region's address, enable and size as the board
    // maps it. Kept by reset.
    void set_cdmm_base(std::uint32_t value) noexcept { cdmm_base_ = value; }

private:
    // Registers and selects MFC0/MTC0 can name, less those of the debug logic.
    static bool addressable(unsigned reg, unsigned sel) noexcept;
    // The registers this core implements: nullopt / false for any other.
    std::optional<std::uint64_t> read_implemented(unsigned reg, unsigned sel) const;
    bool write_implemented(unsigned reg, unsigned sel, std::uint64_t value);
    translation map(std::uint64_t virtual_address, access kind) const;
    translation map_fixed(std::uint64_t virtual_address, access kind) const;
    translation map_blocks(std::uint64_t virtual_address, access kind) const;
    // Translation through a segment SegCtl describes (Config3.SC); nullopt outside the 32-bit
    // compatibility space.
    std::optional<translation> through_segment(std::uint64_t va, access kind, bool kernel,
                                               bool supervisor) const;
    translation unmapped(std::uint64_t physical, bool uncached) const;
    static translation address_error(access kind);
    // The first valid entry matching a VPN2/R (in `address`), address space (ASID or
    // MemoryMapID) and GuestID, or -1.
    int find_entry(std::uint64_t address, std::uint64_t space, std::uint8_t guest_id) const;
    void write_entry(unsigned index);
    void record_tlb_fault(std::uint64_t bad_address);
    unsigned effective_physical_bits() const noexcept;
    std::uint64_t entry_lo_write_mask() const noexcept;
    std::uint64_t cause_value() const noexcept;
    bool has_config(unsigned sel, std::uint32_t bit) const noexcept {
        return (profile_.config[sel] & bit) != 0;
    }
    bool mmid_in_use() const noexcept { return has_config(5, config_bit::config5_mi); }
    std::uint64_t asid_mask() const noexcept;
    // The address-space identity the TLB matches: MemoryMapID or EntryHi.ASID.
    std::uint64_t current_space() const noexcept;
    std::uint64_t entry_space(const tlb_entry& e) const noexcept;
    // VPN2 of EntryHi, from bit 11 while small pages are enabled.
    std::uint64_t vpn2_mask() const noexcept;
    static std::uint64_t effective_mask(const tlb_entry& e) noexcept;
    static std::uint64_t sign_extend32(std::uint64_t value) noexcept;

    cp0_profile profile_;
    // VPN2 and R of EntryHi and TLB entries (R, then bits SEGBITS-1:13).
    std::uint64_t vpn2_mask_ = 0;
    std::uint64_t segment_mask_ = 0;
    unsigned index_bits_ = 6;

    std::uint64_t index_ = 0;
    std::uint64_t random_ = 0;
    std::uint64_t entry_lo0_ = 0;
    std::uint64_t entry_lo1_ = 0;
    std::uint64_t context_ = 0;
    std::uint64_t user_local_ = 0;
    std::uint64_t page_mask_ = 0;
    std::uint64_t page_grain_ = 0;
    std::uint64_t wired_ = 0;
    std::uint64_t hwr_ena_ = 0;
    std::uint64_t bad_vaddr_ = 0;
    std::uint64_t bad_instr_ = 0;
    std::uint64_t bad_instr_p_ = 0;
    std::uint64_t count_ = 0;
    unsigned count_phase_ = 0;
    std::uint64_t entry_hi_ = 0;
    std::uint64_t compare_ = 0;
    std::uint64_t status_ = 0;
    // Cause without the hardware interrupt bits.
    std::uint64_t cause_ = 0;
    unsigned interrupt_lines_ = 0;
    std::uint64_t epc_ = 0;
    std::uint64_t ebase_ = 0;
    std::uint64_t config0_ = 0;
    std::uint64_t ll_addr_ = 0;
    std::uint64_t memory_map_id_ = 0;
    std::uint64_t cm_gcr_base_ = 0;
    std::uint32_t cdmm_base_ = 0;
    std::array<std::uint64_t, 3> seg_ctl_{};
    mmu_kind mmu_ = mmu_kind::tlb;
    std::uint64_t guest_ctl0_ = 0;
    std::uint64_t guest_ctl1_ = 0;
    std::unique_ptr<cp0> guest_;
    // The GuestID TLB instructions use (GuestCtl1.RID with VZ, else 0).
    std::uint8_t root_guest_id() const noexcept;
    std::uint64_t xcontext_ = 0;
    std::uint64_t error_epc_ = 0;
    std::array<std::uint64_t, 6> kscratch_{};
    std::array<tlb_entry, 64> tlb_{};
};

// Called once per retired instruction: defined here, so that the interpreter's loop inlines
// them.
inline std::uint64_t cp0::cause_value() const noexcept {
    std::uint64_t value = cause_ | (std::uint64_t{interrupt_lines_ & 0x3Fu} << 10);
    if ((cause_ & cause_bit::ti) != 0) {
        // The timer's interrupt is IP7.
        value |= std::uint64_t{1} << 15;
    }
    return value;
}

inline void cp0::tick() {
    const std::uint64_t top = profile_.tlb_entries - 1;
    if (random_ <= wired_ || random_ > top) {
        random_ = top;
    } else {
        --random_;
    }
    if ((cause_ & cause_bit::dc) != 0) {
        return;
    }
    if (++count_phase_ < profile_.count_rate) {
        return;
    }
    count_phase_ = 0;
    count_ = (count_ + 1) & 0xFFFFFFFFull;
    if (count_ == compare_) {
        cause_ |= cause_bit::ti;
    }
}

inline bool cp0::interrupt_pending() const noexcept {
    if ((status_ & (status_bit::ie | status_bit::exl | status_bit::erl)) != status_bit::ie) {
        return false;
    }
    return (status_ & cause_value() & status_bit::im_mask) != 0;
}

} // namespace xq_testing::mips64
