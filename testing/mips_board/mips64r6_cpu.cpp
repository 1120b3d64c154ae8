/*
 * Interprets a MIPS64 Release 6 core one instruction at a time over a physical memory made of RAM
 * and MMIO regions. The run loop checks for stop requests and interrupts, fetches through a page
 * cache, decodes through a decode cache and executes, then derives the next pc from the flow that
 * execution left behind. Execution reports failure by returning false with an exception, a stall
 * or a debug instruction recorded in the core's state, and the caller decides what becomes of it.
 * Debug steps go through the same decoder and executor but take their instruction word from the
 * caller and keep their own branch state. Mode flags and page translations are cached copies of
 * CP0 state, so code that changes CP0 has to refresh them before the next access.
 */
#include "mips64r6_cpu.h"

#include "dropped_stores.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace xq_testing::mips64 {

// ---------------------------------------------------------------------------------------------
// Physical memory

physical_memory::physical_memory(bool big_endian) : big_endian_(big_endian) {}

// Regions are half-open ranges, so one may start exactly where another ends: 0x1000 bytes at 0x0
// and 0x1000 bytes at 0x1000 do not overlap. Keeping them disjoint lets find() return the first
// match whatever the order of mapping.
void physical_memory::check_new_region(std::uint64_t physical, std::uint64_t size) const {
    // The sum wraps to 0 for a region that ends exactly at 2^64, so such a region is rejected too.
    // The overlap test below relies on physical + size not having wrapped.
    if (size == 0 || physical + size < physical)
        throw std::invalid_argument("memory region: empty or wrapping around");
    for (const region& r : regions_) {
        if (physical < r.physical + r.size && r.physical < physical + size)
            throw std::invalid_argument("memory region overlaps another");
    }
}

// RAM starts zeroed. The region takes ownership of the block before anything else can throw, and
// it joins the list only once the allocation has succeeded, so a failed call leaves the map as it
// was.
void physical_memory::map_ram(std::uint64_t physical, std::uint64_t size) {
    check_new_region(physical, size);
    region r;
    r.physical = physical;
    r.size = size;
    r.bytes.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    if (!r.bytes) {
        throw std::bad_alloc();
    }
    regions_.push_back(std::move(r));
}

// An MMIO region is recognised later by having no bytes. Either callback may be empty: load() and
// store() then refuse that direction.
void physical_memory::map_mmio(std::uint64_t physical, std::uint64_t size, mmio_read read,
                               mmio_write write) {
    check_new_region(physical, size);
    region r;
    r.physical = physical;
    r.size = size;
    r.read = std::move(read);
    r.write = std::move(write);
    regions_.push_back(std::move(r));
}

// The whole access has to lie inside one region; a range that runs from one region into an
// adjacent one is not found.
const physical_memory::region* physical_memory::find(std::uint64_t physical,
                                                     std::uint64_t size) const noexcept {
    for (const region& r : regions_) {
        // Subtracting before comparing keeps the test free of overflow near the top of the address
        // space. For a region at 0x1000 of 0x100 bytes, an access of 8 at 0x10F8 leaves 0x100 -
        // 0xF8 = 8 and fits, while one at 0x10F9 leaves 7 and does not.
        if (physical >= r.physical && physical - r.physical < r.size &&
            size <= r.size - (physical - r.physical))
            return &r;
    }
    return nullptr;
}

// Null covers three cases alike: an unmapped address, a range that leaves its region, and MMIO.
// Callers use it both to get host bytes and to ask whether a range is plain RAM.
std::uint8_t* physical_memory::ram_pointer(std::uint64_t physical, std::uint64_t size) noexcept {
    const region* r = find(physical, size);
    if (r == nullptr || !r->bytes)
        return nullptr;
    return r->bytes.get() + (physical - r->physical);
}

const std::uint8_t* physical_memory::ram_pointer(std::uint64_t physical,
                                                 std::uint64_t size) const noexcept {
    const region* r = find(physical, size);
    if (r == nullptr || !r->bytes)
        return nullptr;
    return r->bytes.get() + (physical - r->physical);
}

// Bulk copies reach RAM only and never call a device callback. Nothing is copied unless the full
// range lies in one RAM region, and an empty copy succeeds even at an unmapped address.
bool physical_memory::read(std::uint64_t physical, void* data, std::size_t size) const {
    if (size == 0)
        return true;
    const std::uint8_t* p = ram_pointer(physical, size);
    if (p == nullptr)
        return false;
    std::memcpy(data, p, size);
    return true;
}

bool physical_memory::write(std::uint64_t physical, const void* data, std::size_t size) {
    if (size == 0)
        return true;
    std::uint8_t* p = ram_pointer(physical, size);
    if (p == nullptr)
        return false;
    std::memcpy(p, data, size);
    return true;
}

namespace {

bool valid_size(unsigned size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Whether the core's byte order differs from the host's.
bool mips64_swaps_bytes(bool big_endian) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return !big_endian;
#else
    return big_endian;
#endif
}

// The 1, 2, 4 and 8-byte cases (every fetch, load and store) read the host word whole; other
// sizes go byte by byte.
std::uint64_t get_value(const std::uint8_t* p, unsigned size, bool big_endian) {
    // The bytes are copied with memcpy because p may be unaligned for the host type. On a
    // little-endian host, the bytes 12 34 56 78 load as 0x78563412, and the swap for a big-endian
    // core turns that into 0x12345678.
    const bool swap = mips64_swaps_bytes(big_endian);
    switch (size) {
    case 1:
        return p[0];
    case 2: {
        std::uint16_t v = 0;
        std::memcpy(&v, p, 2);
        return swap ? __builtin_bswap16(v) : v;
    }
    case 4: {
        std::uint32_t v = 0;
        std::memcpy(&v, p, 4);
        return swap ? __builtin_bswap32(v) : v;
    }
    case 8: {
        std::uint64_t v = 0;
        std::memcpy(&v, p, 8);
        return swap ? __builtin_bswap64(v) : v;
    }
    default:
        break;
    }
    std::uint64_t value = 0;
    if (big_endian) {
        // The most significant byte comes first here, so it is shifted furthest up; the
        // little-endian loop below walks from the last byte down for the same reason.
        for (unsigned i = 0; i < size; ++i)
            value = (value << 8) | p[i];
    } else {
        for (unsigned i = size; i-- > 0;)
            value = (value << 8) | p[i];
    }
    return value;
}

// Mirror of get_value: bits of value above size bytes are dropped, so callers need not mask them.
void put_value(std::uint8_t* p, unsigned size, std::uint64_t value, bool big_endian) {
    const bool swap = mips64_swaps_bytes(big_endian);
    switch (size) {
    case 1:
        p[0] = static_cast<std::uint8_t>(value);
        return;
    case 2: {
        const auto v = static_cast<std::uint16_t>(value);
        const std::uint16_t stored = swap ? __builtin_bswap16(v) : v;
        std::memcpy(p, &stored, 2);
        return;
    }
    case 4: {
        const auto v = static_cast<std::uint32_t>(value);
        const std::uint32_t stored = swap ? __builtin_bswap32(v) : v;
        std::memcpy(p, &stored, 4);
        return;
    }
    case 8: {
        const std::uint64_t stored = swap ? __builtin_bswap64(value) : value;
        std::memcpy(p, &stored, 8);
        return;
    }
    default:
        break;
    }
    if (big_endian) {
        // Big-endian order puts the lowest byte at the highest address, so the loop fills from the
        // end while value is shifted down.
        for (unsigned i = size; i-- > 0;) {
            p[i] = static_cast<std::uint8_t>(value);
            value >>= 8;
        }
    } else {
        for (unsigned i = 0; i < size; ++i) {
            p[i] = static_cast<std::uint8_t>(value);
            value >>= 8;
        }
    }
}

std::uint64_t low_mask(unsigned size) {
    // Size 8 is handled apart because shifting a 64-bit value by 64 is undefined. Size 2 gives (1
    // << 16) - 1 = 0xFFFF.
    return size >= 8 ? ~0ull : (1ull << (size * 8)) - 1;
}

} // namespace

// On failure value is left untouched. RAM accepts any alignment; a device region needs a naturally
// aligned address and a read callback.
bool physical_memory::load(std::uint64_t physical, unsigned size, std::uint64_t& value) const {
    if (!valid_size(size))
        return false;
    const region* r = find(physical, size);
    if (r == nullptr)
        return false;
    const std::uint64_t offset = physical - r->physical;
    if (r->bytes) {
        value = get_value(r->bytes.get() + offset, size, big_endian_);
        return true;
    }
    if (physical % size != 0 || !r->read)
        return false;
    // The callback sees an offset from the start of its region, not a physical address. The mask
    // drops bits above the access size, so a device that returns a wider value cannot leak them
    // into a register.
    value = r->read(offset, size) & low_mask(size);
    return true;
}

bool physical_memory::store(std::uint64_t physical, unsigned size, std::uint64_t value) {
    if (!valid_size(size))
        return false;
    const region* r = find(physical, size);
    if (r == nullptr)
        return false;
    const std::uint64_t offset = physical - r->physical;
    if (r->bytes) {
        put_value(r->bytes.get() + offset, size, value, big_endian_);
        return true;
    }
    if (physical % size != 0 || !r->write)
        return false;
    r->write(offset, size, value & low_mask(size));
    return true;
}

} // namespace xq_testing::mips64

// ---------------------------------------------------------------------------------------------
// Decoding

namespace xq_testing::mips64 {
namespace {

// The order of these values carries meaning. only_registers() tests the ranges op_nop to op_tne
// and op_addiu to op_ld, execute() indexes a size table from op_lb and tests op_tlbr to op_tlbinv
// as a range, and op_beq upwards are control transfers. A new operation has to go in the group
// whose range tests should accept it.
enum op : std::uint16_t {
    op_reserved,
    op_nop,
    // shifts
    op_sll,
    op_srl,
    op_sra,
    op_rotr,
    op_sllv,
    op_srlv,
    op_srav,
    op_rotrv,
    op_dsll,
    op_dsrl,
    op_dsra,
    op_drotr,
    op_dsllv,
    op_dsrlv,
    op_dsrav,
    op_drotrv,
    op_lsa,
    op_dlsa,
    // register ALU
    op_add,
    op_addu,
    op_sub,
    op_subu,
    op_and,
    op_or,
    op_xor,
    op_nor,
    op_slt,
    op_sltu,
    op_dadd,
    op_daddu,
    op_dsub,
    op_dsubu,
    op_seleqz,
    op_selnez,
    op_clz,
    op_clo,
    op_dclz,
    op_dclo,
    op_mul,
    op_muh,
    op_mulu,
    op_muhu,
    op_div,
    op_mod,
    op_divu,
    op_modu,
    op_dmul,
    op_dmuh,
    op_dmulu,
    op_dmuhu,
    op_ddiv,
    op_dmod,
    op_ddivu,
    op_dmodu,
    // traps and system
    op_tge,
    op_tgeu,
    op_tlt,
    op_tltu,
    op_teq,
    op_tne,
    op_syscall,
    op_break,
    op_sdbbp,
    op_sync,
    op_synci,
    op_pref,
    op_cache,
    op_rdhwr,
    // immediate ALU
    op_addiu,
    op_daddiu,
    op_slti,
    op_sltiu,
    op_andi,
    op_ori,
    op_xori,
    op_aui,
    op_daui,
    op_dahi,
    op_dati,
    // bit fields and byte shuffles
    op_ext,
    op_dext,
    op_ins,
    op_dins,
    op_bitswap,
    op_dbitswap,
    op_wsbh,
    op_dsbh,
    op_dshd,
    op_seb,
    op_seh,
    op_align,
    op_dalign,
    // PC-relative
    op_addiupc,
    op_auipc,
    op_aluipc,
    op_lwpc,
    op_lwupc,
    op_ldpc,
    // loads and stores
    op_lb,
    op_lbu,
    op_lh,
    op_lhu,
    op_lw,
    op_lwu,
    op_ld,
    op_sb,
    op_sh,
    op_sw,
    op_sd,
    op_ll,
    op_lld,
    op_sc,
    op_scd,
    // CP0
    op_mfc0,
    op_dmfc0,
    op_mtc0,
    op_dmtc0,
    op_di,
    op_ei,
    op_rdpgpr,
    op_wrpgpr,
    op_tlbr,
    op_tlbwi,
    op_tlbwr,
    op_tlbp,
    op_tlbinv,
    // Virtualization: the guest's CP0 registers and TLB (sa: what to do).
    op_guest_cp0,
    op_guest_tlb,
    op_eret,
    op_eretnc,
    op_deret,
    op_wait,
    op_coprocessor_unusable, // imm: the coprocessor
    // Control transfers from here on (first_cti).
    // legacy, with a delay slot
    op_beq,
    op_bne,
    op_blez,
    op_bgtz,
    op_bltz,
    op_bgez,
    op_bal,
    op_nal,
    op_j,
    op_jal,
    op_jalr,
    // compact, conditional (forbidden slot)
    op_beqc,
    op_bnec,
    op_bltc,
    op_bgec,
    op_bltuc,
    op_bgeuc,
    op_bovc,
    op_bnvc,
    op_blezc,
    op_bgezc,
    op_bgtzc,
    op_bltzc,
    op_beqzc,
    op_bnezc,
    op_blezalc,
    op_bgezalc,
    op_bgtzalc,
    op_bltzalc,
    op_beqzalc,
    op_bnezalc,
    // compact, unconditional
    op_bc,
    op_balc,
    op_jic,
    op_jialc,
};

constexpr std::uint16_t first_cti = op_beq;

// One decoded word. imm holds the immediate as the instruction uses it (sign- or zero-extended,
// branch offsets in bytes). Bit-field instructions keep their position in sa and their width in
// rd; ALIGN keeps its byte position in sa.
struct decoded {
    // The register fields are raw encoding bits until a decoder reuses them, so which one names
    // the destination depends on op: rd for register ALU work, rt for immediates and loads, rs for
    // DAHI, DATI and the PC-relative group.
    std::uint16_t op = op_nop;
    std::uint8_t rs = 0;
    std::uint8_t rt = 0;
    std::uint8_t rd = 0;
    std::uint8_t sa = 0;
    bool wide = false; // a 64-bit operation
    std::int64_t imm = 0;
};

// Flipping the sign bit and then subtracting it extends the value without a branch. For 16 bits,
// 0x7FFF becomes 0xFFFF - 0x8000 = 0x7FFF, and 0xFFFF becomes 0x7FFF - 0x8000 = -1. Bits above the
// field are masked away first, so callers may pass an unmasked word.
constexpr std::int64_t sext(std::uint64_t value, unsigned bits) {
    const std::uint64_t sign = 1ull << (bits - 1);
    value &= (bits >= 64) ? ~0ull : ((1ull << bits) - 1);
    return static_cast<std::int64_t>((value ^ sign) - sign);
}

// The generic register fields arrive already extracted in d, which is a copy; the set helper
// completes it and returns it. Encodings whose selector field has an unlisted value become
// op_reserved, which raises Reserved Instruction when executed.
decoded decode_special(std::uint32_t w, decoded d) {
    const unsigned funct = w & 0x3F;
    const unsigned sa = d.sa;
    auto set = [&](std::uint16_t o, bool wide = false) {
        d.op = o;
        d.wide = wide;
        return d;
    };
    switch (funct) {
    case 0x00:
        return set(op_sll);
    case 0x02:
        // The rs field is not a register here but selects rotate (1) or logical shift (0). The
        // variable forms use the sa field in the same way.
        return set(d.rs == 1 ? op_rotr : d.rs == 0 ? op_srl : op_reserved);
    case 0x03:
        return set(op_sra);
    case 0x04:
        return set(op_sllv);
    case 0x05:
        // The shift field is two bits wide and holds the amount less one, so execute() shifts by
        // sa + 1: an encoded 0 scales by 2 and an encoded 3 by 16.
        d.sa = static_cast<std::uint8_t>((w >> 6) & 3);
        return set(op_lsa);
    case 0x06:
        return set(sa == 1 ? op_rotrv : sa == 0 ? op_srlv : op_reserved);
    case 0x07:
        return set(op_srav);
    case 0x09:
        // JALR and JALR.HB (hint 16); other hints are reserved.
        return set(sa == 0 || sa == 16 ? op_jalr : op_reserved);
    case 0x0C:
        return set(op_syscall);
    case 0x0D:
        return set(op_break);
    case 0x0E:
        return set(op_sdbbp);
    case 0x0F:
        return set(op_sync);
    case 0x10:
        return set(sa == 1 ? op_clz : op_reserved);
    case 0x11:
        return set(sa == 1 ? op_clo : op_reserved);
    case 0x12:
        return set(sa == 1 ? op_dclz : op_reserved, true);
    case 0x13:
        return set(sa == 1 ? op_dclo : op_reserved, true);
    case 0x14:
        return set(op_dsllv, true);
    case 0x15:
        d.sa = static_cast<std::uint8_t>((w >> 6) & 3);
        return set(op_dlsa, true);
    case 0x16:
        return set(sa == 1 ? op_drotrv : sa == 0 ? op_dsrlv : op_reserved, true);
    case 0x17:
        return set(op_dsrav, true);
    case 0x18:
        // For the multiply group sa picks the half of the product: 2 the low one, 3 the high one.
        // For the divide group 2 gives the quotient and 3 the remainder.
        return set(sa == 2 ? op_mul : sa == 3 ? op_muh : op_reserved);
    case 0x19:
        return set(sa == 2 ? op_mulu : sa == 3 ? op_muhu : op_reserved);
    case 0x1A:
        return set(sa == 2 ? op_div : sa == 3 ? op_mod : op_reserved);
    case 0x1B:
        return set(sa == 2 ? op_divu : sa == 3 ? op_modu : op_reserved);
    case 0x1C:
        return set(sa == 2 ? op_dmul : sa == 3 ? op_dmuh : op_reserved, true);
    case 0x1D:
        return set(sa == 2 ? op_dmulu : sa == 3 ? op_dmuhu : op_reserved, true);
    case 0x1E:
        return set(sa == 2 ? op_ddiv : sa == 3 ? op_dmod : op_reserved, true);
    case 0x1F:
        return set(sa == 2 ? op_ddivu : sa == 3 ? op_dmodu : op_reserved, true);
    case 0x20:
        return set(op_add);
    case 0x21:
        // With $0 as an operand ADDU copies the other register whole (as QEMU does; the
        // architecture leaves wider values unpredictable).
        return set(d.rs == 0 || d.rt == 0 ? op_or : op_addu);
    case 0x22:
        return set(op_sub);
    case 0x23:
        // Subtracting $0 is turned into OR so that rs is copied whole, as for ADDU above. With $0
        // in rs the instruction is a negation and stays SUBU.
        return set(d.rt == 0 ? op_or : op_subu);
    case 0x24:
        return set(op_and);
    case 0x25:
        return set(op_or);
    case 0x26:
        return set(op_xor);
    case 0x27:
        return set(op_nor);
    case 0x2A:
        return set(op_slt);
    case 0x2B:
        return set(op_sltu);
    case 0x2C:
        return set(op_dadd, true);
    case 0x2D:
        return set(op_daddu, true);
    case 0x2E:
        return set(op_dsub, true);
    case 0x2F:
        return set(op_dsubu, true);
    case 0x30:
        return set(op_tge);
    case 0x31:
        return set(op_tgeu);
    case 0x32:
        return set(op_tlt);
    case 0x33:
        return set(op_tltu);
    case 0x34:
        return set(op_teq);
    case 0x35:
        return set(op_seleqz);
    case 0x36:
        return set(op_tne);
    case 0x37:
        return set(op_selnez);
    case 0x38:
        return set(op_dsll, true);
    case 0x3A:
        return set(d.rs == 1 ? op_drotr : d.rs == 0 ? op_dsrl : op_reserved, true);
    case 0x3B:
        return set(op_dsra, true);
    case 0x3C:
        // The DSLL32 family encodes amounts from 32 to 63 in a five-bit field: an encoded 5 means
        // a shift by 37. Adding 32 here lets execute() treat both ranges with one case.
        d.sa = static_cast<std::uint8_t>(sa + 32);
        return set(op_dsll, true);
    case 0x3E:
        d.sa = static_cast<std::uint8_t>(sa + 32);
        return set(d.rs == 1 ? op_drotr : d.rs == 0 ? op_dsrl : op_reserved, true);
    case 0x3F:
        d.sa = static_cast<std::uint8_t>(sa + 32);
        return set(op_dsra, true);
    default:
        return set(op_reserved);
    }
}

decoded decode_regimm(std::uint32_t w, decoded d) {
    // Most entries of this group are branches, so the scaled byte offset is the default. DAHI,
    // DATI and SYNCI overwrite it below because their immediates are not word counts.
    d.imm = sext(w & 0xFFFF, 16) * 4;
    switch (d.rt) {
    case 0x00:
        d.op = op_bltz;
        break;
    case 0x01:
        d.op = op_bgez;
        break;
    case 0x06:
        d.op = op_dahi;
        d.wide = true;
        d.imm = sext(w & 0xFFFF, 16);
        break;
    case 0x10:
        // NAL and BAL exist only with rs equal to 0; any other register there is reserved.
        d.op = d.rs == 0 ? op_nal : op_reserved;
        break;
    case 0x11:
        d.op = d.rs == 0 ? op_bal : op_reserved;
        break;
    case 0x1E:
        d.op = op_dati;
        d.wide = true;
        d.imm = sext(w & 0xFFFF, 16);
        break;
    case 0x1F:
        d.op = op_synci;
        d.imm = sext(w & 0xFFFF, 16);
        break;
    default:
        d.op = op_reserved;
        break;
    }
    return d;
}

decoded decode_special3(std::uint32_t w, decoded d) {
    const unsigned funct = w & 0x3F;
    const unsigned msb = d.rd; // msbd for the extracts, msb for the inserts
    const unsigned lsb = d.sa;
    // Bit fields: sa = lowest bit, rd = width.
    auto field = [&](std::uint16_t o, unsigned low, unsigned width, unsigned limit, bool wide) {
        // A field must end inside the register, otherwise the encoding is reserved. This check is
        // what lets execute() shift and mask without testing ranges again.
        if (low + width > limit || width == 0) {
            d.op = op_reserved;
            return d;
        }
        d.op = o;
        d.sa = static_cast<std::uint8_t>(low);
        d.rd = static_cast<std::uint8_t>(width);
        d.wide = wide;
        return d;
    };
    // Inserts encode the position of the top bit rather than a width. INS with lsb 8 and msb 15
    // gives a width of 8; an msb below lsb is reserved, and testing that first keeps the unsigned
    // subtraction from wrapping.
    auto insert = [&](std::uint16_t o, unsigned low, unsigned high, bool wide) {
        if (low > high) {
            d.op = op_reserved;
            return d;
        }
        return field(o, low, high - low + 1, wide ? 64 : 32, wide);
    };
    // Five-bit fields cannot express all 64-bit positions, so the variants add 32 to one of the
    // numbers. An encoded msb of 31 means a width of 32 for DEXT (0x03) and of 64 for 0x01, and an
    // encoded lsb of 2 means bit 34 for 0x02.
    switch (funct) {
    case 0x00:
        return field(op_ext, lsb, msb + 1, 32, false);
    case 0x01:
        return field(op_dext, lsb, msb + 33, 64, true);
    case 0x02:
        return field(op_dext, lsb + 32, msb + 1, 64, true);
    case 0x03:
        return field(op_dext, lsb, msb + 1, 64, true);
    case 0x04:
        return insert(op_ins, lsb, msb, false);
    case 0x05:
        return insert(op_dins, lsb, msb + 32, true);
    case 0x06:
        return insert(op_dins, lsb + 32, msb + 32, true);
    case 0x07:
        return insert(op_dins, lsb, msb, true);
    case 0x20: // BSHFL
        // ALIGN occupies the four sa values 8 to 11, with the byte position in the low two bits.
        // It has to be matched before the exact sa values below.
        if ((lsb & 0x1C) == 0x08) {
            d.op = op_align;
            d.sa = static_cast<std::uint8_t>(lsb & 3);
            return d;
        }
        d.op = lsb == 0x00   ? op_bitswap
               : lsb == 0x02 ? op_wsbh
               : lsb == 0x10 ? op_seb
               : lsb == 0x18 ? op_seh
                             : op_reserved;
        return d;
    case 0x24: // DBSHFL
        d.wide = true;
        // DALIGN takes the eight values 8 to 15, three bits of byte position. The wide flag is set
        // beforehand for the whole group.
        if ((lsb & 0x18) == 0x08) {
            d.op = op_dalign;
            d.sa = static_cast<std::uint8_t>(lsb & 7);
            return d;
        }
        d.op = lsb == 0x00   ? op_dbitswap
               : lsb == 0x02 ? op_dsbh
               : lsb == 0x05 ? op_dshd
                             : op_reserved;
        return d;
    case 0x25:
    case 0x35:
    case 0x36:
    case 0x37:
    case 0x26:
    case 0x27: {
        // 9-bit offset forms; bit 6 must be clear.
        if ((w & 0x40) != 0) {
            d.op = op_reserved;
            return d;
        }
        // The offset sits in bits 15 to 7; sext() discards the register fields that remain above
        // it after the shift. It is a byte offset and is not scaled.
        d.imm = sext(w >> 7, 9);
        d.op = funct == 0x25   ? op_cache
               : funct == 0x35 ? op_pref
               : funct == 0x36 ? op_ll
               : funct == 0x37 ? op_lld
               : funct == 0x26 ? op_sc
                               : op_scd;
        d.wide = funct == 0x37 || funct == 0x27;
        return d;
    }
    case 0x3B:
        d.op = op_rdhwr;
        d.sa = static_cast<std::uint8_t>((w >> 6) & 7);
        return d;
    default:
        d.op = op_reserved;
        return d;
    }
}

decoded decode_cop0(std::uint32_t w, decoded d) {
    // Bit 25 separates operations coded in the low six bits from register moves coded in rs.
    if ((w & (1u << 25)) != 0) {
        switch (w & 0x3F) {
        case 0x01:
            d.op = op_tlbr;
            break;
        case 0x02:
            d.op = op_tlbwi;
            break;
        // Both invalidate forms share one op. execute() looks at the instruction word again to
        // tell 0x03 from 0x04.
        case 0x03:
        case 0x04: // TLBINVF
            d.op = op_tlbinv;
            break;
        case 0x06:
            d.op = op_tlbwr;
            break;
        case 0x08:
            d.op = op_tlbp;
            break;
        case 0x09: // TLBGR
        case 0x0A: // TLBGWI
        case 0x0B: // TLBGINV
        case 0x0C: // TLBGINVF
        case 0x0E: // TLBGWR
        case 0x10: // TLBGP
            d.op = op_guest_tlb;
            // The six guest TLB functions share one op, and sa carries the function code on to
            // guest_operation().
            d.sa = static_cast<std::uint8_t>(w & 0x3F);
            break;
        case 0x18:
            d.op = (w & 0x40) != 0 ? op_eretnc : op_eret;
            break;
        case 0x1F:
            d.op = op_deret;
            break;
        case 0x20:
            d.op = op_wait;
            break;
        default:
            d.op = op_reserved;
            break;
        }
        return d;
    }
    // From here on sa no longer holds a shift amount but the CP0 select, which together with rd
    // names the register.
    d.sa = static_cast<std::uint8_t>(w & 7); // select
    switch (d.rs) {
    case 0x00:
        d.op = op_mfc0;
        break;
    case 0x01:
        d.op = op_dmfc0;
        d.wide = true;
        break;
    case 0x04:
        d.op = op_mtc0;
        break;
    case 0x05:
        d.op = op_dmtc0;
        d.wide = true;
        break;
    case 0x0A:
        d.op = op_rdpgpr;
        break;
    case 0x03: // MFGC0, DMFGC0, MTGC0, DMTGC0 by bits 10:8; bits 7:3 clear
        if ((w & 0xF8) != 0 || (w & 0x400) != 0) {
            d.op = op_reserved;
            break;
        }
        d.op = op_guest_cp0;
        // Bit 1 of this number is the direction and bit 0 the width. Bits 10:8 equal to 011 give
        // 3, a 64-bit write, and the same low bit sets wide.
        d.imm = static_cast<std::int32_t>((w >> 8) & 3); // 0 mfgc0, 1 dmfgc0, 2 mtgc0, 3 dmtgc0
        d.wide = (w & 0x100) != 0;
        break;
    case 0x0E:
        d.op = op_wrpgpr;
        break;
    case 0x0B:
        // DI and EI must name register 12, the Status register, and the mask 0x7DF requires the
        // low eleven bits to be zero apart from bit 5, which chooses between the two. rt stays
        // free, since it receives the old Status.
        if (d.rd == 12 && (w & 0x7DF) == 0)
            d.op = (w & 0x20) != 0 ? op_ei : op_di;
        else
            d.op = op_reserved;
        break;
    default:
        d.op = op_reserved;
        break;
    }
    return d;
}

decoded decode_pcrel(std::uint32_t w, decoded d) {
    // The selector has variable length: two bits for ADDIUPC, LWPC and LWUPC, three for LDPC, five
    // for AUIPC and ALUIPC. Shorter selectors leave more bits for the offset.
    const unsigned sub = (w >> 16) & 0x1F;
    switch (sub >> 3) {
    case 0:
        d.op = op_addiupc;
        // Nineteen bits of words reach about 1 MiB either way: 0x40000 is -262144 words, or
        // -1048576 bytes. LDPC has one bit less but counts doublewords, so its reach is the same.
        d.imm = sext(w & 0x7FFFF, 19) * 4;
        return d;
    case 1:
        d.op = op_lwpc;
        d.imm = sext(w & 0x7FFFF, 19) * 4;
        return d;
    case 2:
        d.op = op_lwupc;
        d.wide = true;
        d.imm = sext(w & 0x7FFFF, 19) * 4;
        return d;
    default:
        break;
    }
    if (sub == 0x1E) {
        d.op = op_auipc;
        d.imm = sext(w & 0xFFFF, 16) * 65536;
    } else if (sub == 0x1F) {
        d.op = op_aluipc;
        d.imm = sext(w & 0xFFFF, 16) * 65536;
    } else if ((sub >> 2) == 0x6) {
        d.op = op_ldpc;
        d.wide = true;
        d.imm = sext(w & 0x3FFFF, 18) * 8;
    } else {
        d.op = op_reserved;
    }
    return d;
}

// A pure function of the instruction word, which is what allows decode_at() to reuse a result
// whenever the word matches.
decoded decode(std::uint32_t w) {
    decoded d;
    d.rs = static_cast<std::uint8_t>((w >> 21) & 31);
    d.rt = static_cast<std::uint8_t>((w >> 16) & 31);
    d.rd = static_cast<std::uint8_t>((w >> 11) & 31);
    d.sa = static_cast<std::uint8_t>((w >> 6) & 31);
    const std::int64_t simm = sext(w & 0xFFFF, 16);
    const std::int64_t zimm = w & 0xFFFF;
    const std::int64_t boff = simm * 4;
    auto with = [&](std::uint16_t o, std::int64_t imm, bool wide = false) {
        d.op = o;
        d.imm = imm;
        d.wide = wide;
        return d;
    };
    const unsigned rs = d.rs;
    const unsigned rt = d.rt;
    switch (w >> 26) {
    case 0x00:
        // The all-zero word encodes a shift of $0 into $0. It gets its own op so that execution
        // returns at once.
        if (w == 0)
            return with(op_nop, 0);
        return decode_special(w, d);
    case 0x01:
        return decode_regimm(w, d);
    case 0x02:
        // The target field is unsigned: it supplies the low 28 bits of the address, and execute()
        // takes the rest from the delay slot's pc.
        return with(op_j, static_cast<std::int64_t>((w & 0x03FFFFFF) << 2));
    case 0x03:
        return with(op_jal, static_cast<std::int64_t>((w & 0x03FFFFFF) << 2));
    case 0x04:
        return with(op_beq, boff);
    case 0x05:
        return with(op_bne, boff);
    case 0x06:
        // Compact branches share these major opcodes with the legacy BLEZ and BGTZ and are told
        // apart by their register fields, so the tests must stay in this order. With rt nonzero,
        // rs = 0 is BLEZALC, rs = rt is BGEZALC and two different registers are BGEUC.
        if (rt == 0)
            return with(op_blez, boff);
        if (rs == 0)
            return with(op_blezalc, boff);
        return with(rs == rt ? op_bgezalc : op_bgeuc, boff);
    case 0x07:
        if (rt == 0)
            return with(op_bgtz, boff);
        if (rs == 0)
            return with(op_bgtzalc, boff);
        return with(rs == rt ? op_bltzalc : op_bltuc, boff);
    case 0x08:
        // Comparing the register numbers picks the instruction: rs 5 with rt 3 is BOVC, rs 3 with
        // rt 5 is BEQC, and rs 0 with rt 5 is BEQZALC. Since rs = rt = 0 meets the first test, it
        // is BOVC.
        if (rs >= rt)
            return with(op_bovc, boff);
        return with(rs == 0 ? op_beqzalc : op_beqc, boff);
    case 0x09:
        return with(op_addiu, simm);
    case 0x0A:
        return with(op_slti, simm);
    case 0x0B:
        return with(op_sltiu, simm);
    case 0x0C:
        return with(op_andi, zimm);
    case 0x0D:
        return with(op_ori, zimm);
    case 0x0E:
        return with(op_xori, zimm);
    case 0x0F:
        // The immediate is sign-extended before scaling, so 0x8000 becomes -0x80000000. With rs =
        // 0 the addition in execute() yields the plain load of an upper immediate.
        return with(op_aui, simm * 65536);
    case 0x10:
        return decode_cop0(w, d);
    case 0x11:
        // There is no floating-point unit or coprocessor 2 in this core. The number in imm ends up
        // in the exception, so a guest kernel can see which unit was asked for.
        return with(op_coprocessor_unusable, 1);
    case 0x12:
        return with(op_coprocessor_unusable, 2);
    case 0x16:
        if (rt == 0)
            return with(op_reserved, 0);
        if (rs == 0)
            return with(op_blezc, boff);
        return with(rs == rt ? op_bgezc : op_bgec, boff);
    case 0x17:
        if (rt == 0)
            return with(op_reserved, 0);
        if (rs == 0)
            return with(op_bgtzc, boff);
        return with(rs == rt ? op_bltzc : op_bltc, boff);
    case 0x18:
        if (rs >= rt)
            return with(op_bnvc, boff);
        return with(rs == 0 ? op_bnezalc : op_bnec, boff);
    case 0x19:
        return with(op_daddiu, simm, true);
    case 0x1D:
        return with(rs == 0 ? op_reserved : op_daui, simm * 65536, true);
    case 0x1F:
        return decode_special3(w, d);
    case 0x20:
        return with(op_lb, simm);
    case 0x21:
        return with(op_lh, simm);
    case 0x23:
        return with(op_lw, simm);
    case 0x24:
        return with(op_lbu, simm);
    case 0x25:
        return with(op_lhu, simm);
    case 0x27:
        return with(op_lwu, simm, true);
    case 0x28:
        return with(op_sb, simm);
    case 0x29:
        return with(op_sh, simm);
    case 0x2B:
        return with(op_sw, simm);
    case 0x31: // LWC1
    case 0x35: // LDC1
    case 0x39: // SWC1
    case 0x3D: // SDC1
        return with(op_coprocessor_unusable, 1);
    case 0x32:
        // A 26-bit word offset, reaching 128 MiB either way from the following instruction.
        return with(op_bc, sext(w & 0x03FFFFFF, 26) * 4);
    case 0x36:
        // With rs = 0 the rt field names the register to jump through and the immediate is an
        // unscaled byte offset. Otherwise rs is the register under test, and rt is part of the
        // 21-bit offset.
        if (rs == 0)
            return with(op_jic, simm);
        return with(op_beqzc, sext(w & 0x1FFFFF, 21) * 4);
    case 0x37:
        return with(op_ld, simm, true);
    case 0x3A:
        return with(op_balc, sext(w & 0x03FFFFFF, 26) * 4);
    case 0x3B:
        return decode_pcrel(w, d);
    case 0x3E:
        if (rs == 0)
            return with(op_jialc, simm);
        return with(op_bnezc, sext(w & 0x1FFFFF, 21) * 4);
    case 0x3F:
        return with(op_sd, simm, true);
    default:
        return with(op_reserved, 0);
    }
}

} // namespace
} // namespace xq_testing::mips64

// ---------------------------------------------------------------------------------------------
// Execution

namespace xq_testing::mips64 {
namespace {

constexpr std::uint64_t page_bits = 12;
constexpr std::uint64_t page_size = 1ull << page_bits;
constexpr std::uint64_t small_page_size = 1024;
// Both cache sizes must stay powers of two, because the lookups form their index by masking with
// size - 1.
constexpr std::size_t page_cache_entries = 64;
constexpr std::size_t decode_cache_entries = 4096;

// 32-bit results live in the 64-bit registers sign-extended: 0x80000000 becomes
// 0xFFFFFFFF80000000. Cases in execute() that produce a word pass it through here before writing
// it.
constexpr std::uint64_t sext32(std::uint64_t value) {
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))));
}

// Instructions that change only GPRs and the flow (loads: unless they reach a device).
bool only_registers(std::uint16_t o) {
    // Only the op is judged here. A load in the accepted range may still have reached a device, so
    // step_debug() combines the answer with outside_ram.
    return (o >= op_nop && o <= op_tne) || o == op_sync || o == op_pref ||
           (o >= op_addiu && o <= op_ld) || o >= first_cti;
}

// The exception returns are listed by name because they sit below first_cti in the enum, yet they
// too are refused in a delay or forbidden slot.
bool is_cti(std::uint16_t o) {
    return o >= first_cti || o == op_eret || o == op_eretnc || o == op_deret;
}

// These need access to coprocessor 0 unless the instruction is a debug step. SYNCI and RDHWR are
// absent on purpose of the encoding: user code may issue them, and RDHWR makes its own check.
bool is_privileged(std::uint16_t o) {
    switch (o) {
    case op_mfc0:
    case op_dmfc0:
    case op_mtc0:
    case op_dmtc0:
    case op_di:
    case op_ei:
    case op_rdpgpr:
    case op_wrpgpr:
    case op_tlbr:
    case op_tlbwi:
    case op_tlbwr:
    case op_tlbp:
    case op_tlbinv:
    case op_guest_cp0:
    case op_guest_tlb:
    case op_eret:
    case op_eretnc:
    case op_deret:
    case op_wait:
    case op_cache:
        return true;
    default:
        return false;
    }
}

unsigned clz64(std::uint64_t v) {
    // __builtin_clzll is undefined for zero, hence the separate case.
    return v == 0 ? 64u : static_cast<unsigned>(__builtin_clzll(v));
}

// Mirrors the bits inside each byte and leaves the bytes in place: 0x0102 becomes 0x8040.
std::uint64_t bitswap_bytes(std::uint64_t v) {
    std::uint64_t r = 0;
    for (unsigned byte = 0; byte < 8; ++byte) {
        std::uint8_t b = static_cast<std::uint8_t>(v >> (byte * 8));
        std::uint8_t s = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((b >> bit) & 1u)
                s = static_cast<std::uint8_t>(s | (0x80u >> bit));
        }
        r |= static_cast<std::uint64_t>(s) << (byte * 8);
    }
    return r;
}

// The two bytes of each 16-bit half change places: 0x11223344 becomes 0x22114433.
std::uint64_t swap_bytes_in_halves(std::uint64_t v) {
    return ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
}

// Reverses the four halfwords in two steps. 0x1111222233334444 first becomes 0x2222111144443333
// within its words, then swapping the words gives 0x4444333322221111.
std::uint64_t swap_halves_in_double(std::uint64_t v) {
    v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
    return (v << 32) | (v >> 32);
}

std::uint64_t rotate_right32(std::uint64_t v, unsigned n) {
    const auto x = static_cast<std::uint32_t>(v);
    // Zero is treated apart because the complementary shift would then be by 32, which is
    // undefined for a 32-bit value. The 64-bit version has the same limit at 64.
    n &= 31;
    return sext32(n == 0 ? x : ((x >> n) | (x << (32 - n))));
}

std::uint64_t rotate_right64(std::uint64_t v, unsigned n) {
    n &= 63;
    return n == 0 ? v : ((v >> n) | (v << (64 - n)));
}

std::uint64_t field_mask(unsigned width) {
    return width >= 64 ? ~0ull : (1ull << width) - 1;
}

} // namespace

struct cpu::state {
    state(physical_memory& memory, mips64::cp0& c0) : mem(memory), cp0(c0) {
        // Entries start as a real decoding of the word 0, so decode_at() can trust a matching word
        // from the start and needs no valid flag.
        const decoded nop = decode(0);
        for (decode_entry& e : decode_cache) {
            e.word = 0;
            e.d = nop;
        }
        flush_pages();
    }

    physical_memory& mem;
    mips64::cp0& cp0;
    std::array<std::uint64_t, 32> gpr{};
    std::uint64_t pc = reset_vector;
    std::uint64_t retired = 0;
    // The only atomic member: request_stop() may set it from another thread while run() is
    // looping.
    std::atomic<bool> stop_requested{false};
    // Copied from the core's identity_mapping at the start of a run or a debug step. While set,
    // virtual addresses are used as physical ones and CP0 translation is bypassed.
    bool identity = false;
    // The smallest page CP0 may map: 1 KiB pages are translated per access, not kept.
    std::uint64_t granule = page_size;

    // What follows the instruction being executed.
    enum class slot : std::uint8_t { none, delay, forbidden };
    // Says in what position the instruction at pc stands. It outlives a call to run(), so a budget
    // that ends between a branch and its delay slot resumes correctly.
    slot run_slot = slot::none;
    std::uint64_t run_target = 0;
    // Debug steps keep their own flow.
    slot debug_slot = slot::none;
    std::uint64_t debug_target = 0;

    // Set by execute().
    enum class flow : std::uint8_t { next, delay, jump, forbidden };
    // Valid after execute() has returned true. next and forbidden both continue at the following
    // word, jump goes to target at once, and delay runs the following word first and then goes to
    // target.
    flow next_flow = flow::next;
    std::uint64_t target = 0;
    // The exc_ members describe the most recent failure and are not cleared on success, so they
    // mean something only right after a call that returned false, and then only if neither stalled
    // nor met explains it.
    int exc_code = -1;
    std::optional<std::uint64_t> exc_bad;
    bool exc_refill = false;
    unsigned exc_coprocessor = 0;

    // LL/SC: the address and value LL saw.
    bool ll_bit = false;
    // The virtual address is kept, not the physical one; SC has to use the same virtual address to
    // succeed.
    std::uint64_t ll_address = 0;
    std::uint64_t ll_value = 0;

    // Mode, read from CP0 at the points where it can change.
    bool wide_ok = true;
    bool cp0_ok = true;
    bool user = false;

    // The full word acts as the tag, so the entry stays correct even when different addresses
    // share it.
    struct decode_entry {
        std::uint32_t word;
        decoded d;
    };
    std::array<decode_entry, decode_cache_entries> decode_cache;

    // Translated 4 KiB pages in RAM: virtual page number -> host bytes.
    struct page_entry {
        // All ones marks an empty entry. No real tag can equal it, because a 64-bit address
        // shifted right by 12 leaves the top bits clear.
        std::uint64_t tag = ~0ull;
        std::uint8_t* host = nullptr;
        std::uint64_t physical = 0;
    };
    std::array<page_entry, page_cache_entries> fetch_pages;
    std::array<page_entry, page_cache_entries> load_pages;
    std::array<page_entry, page_cache_entries> store_pages;

    void flush_pages() {
        for (auto* cache : {&fetch_pages, &load_pages, &store_pages}) {
            for (page_entry& e : *cache)
                e = page_entry{};
        }
    }

    // Call this after anything that may alter CP0 modes or the TLB. Without the flush, accesses
    // would keep using translations made under the old address space or privilege.
    void refresh_mode() {
        flush_pages();
        granule = cp0.small_pages_enabled() ? small_page_size : page_size;
        wide_ok = cp0.wide_operations_enabled();
        cp0_ok = cp0.coprocessor_usable(0);
        user = cp0.user_mode();
    }

    const decoded& decode_at(std::uint64_t physical, std::uint32_t word) {
        // Memory may be rewritten without telling this cache, because a changed word fails the
        // comparison and is decoded afresh. Addresses 16 KiB apart, such as 0x1000 and 0x5000,
        // share an entry and simply replace each other. The returned reference is good until the
        // next lookup.
        decode_entry& e = decode_cache[(physical >> 2) & (decode_cache_entries - 1)];
        if (e.word != word) {
            e.word = word;
            e.d = decode(word);
        }
        return e.d;
    }

    // Returns false so that callers can write "return fail(...)". It resets the coprocessor number
    // to 0, so a caller that needs another number has to set it afterwards.
    bool fail(int code, std::optional<std::uint64_t> bad = std::nullopt, bool refill = false) {
        exc_code = code;
        exc_bad = bad;
        exc_refill = refill;
        exc_coprocessor = 0;
        return false;
    }

    bool translate(std::uint64_t va, access kind, bool debug, std::uint64_t& physical) {
        if (identity) {
            physical = va;
            return true;
        }
        const translation t = cp0.translate(va, kind, debug);
        if (!t.ok)
            return fail(t.exception_code, va, t.refill);
        physical = t.physical;
        return true;
    }

    // The page cache entry for va, filled on a miss (host null when the page is not plain RAM);
    // null with the exception recorded when the page does not translate.
    page_entry* page(std::array<page_entry, page_cache_entries>& cache, std::uint64_t va,
                     access kind, bool debug) {
        const std::uint64_t tag = va >> page_bits;
        // Debug mode translates with other rights, and small pages are smaller than an entry:
        // such an entry is used once.
        const bool once = debug || granule != page_size;
        page_entry& e = once ? scratch : cache[tag & (page_cache_entries - 1)];
        // A cached hit skips CP0 altogether, which is why changes of mode or TLB must flush these
        // arrays.
        if (e.tag == tag && !once)
            return &e;
        std::uint64_t physical = 0;
        // The start of the granule is translated, not va itself. With 1 KiB pages and va 0x1400
        // mapped to 0x9C00, base is 0x1400 and e.physical becomes 0x9C00 - 0x400 = 0x9800, so
        // adding the offset 0x400 gives 0x9C00 again.
        const std::uint64_t base = va & ~(granule - 1);
        if (!translate(base, kind, debug, physical)) {
            // The translation recorded the page base as the bad address; the guest must see the
            // address it actually used. The cache entry has not been touched at this point.
            exc_bad = va;
            return nullptr;
        }
        e.tag = once ? ~0ull : tag;
        // physical + the offset in the 4 KiB page is the address's (wrapping is harmless).
        e.physical = physical - (base & (page_size - 1));
        // Direct host access needs the full 4 KiB page to be RAM. A page that is only partly RAM,
        // or holds a device, gets null, and its accesses go through the physical path one by one.
        e.host = granule == page_size ? mem.ram_pointer(physical, page_size) : nullptr;
        return &e;
    }
    // Shared by the accesses that must not be cached, so the pointer page() returns for them holds
    // only until the next such call.
    page_entry scratch{};

    // Physical addresses of both pages of an access across a page boundary.
    bool translate_split(std::uint64_t va, access kind, bool debug, std::uint64_t& first,
                         std::uint64_t& second) {
        // Setting the low bits and adding one gives the start of the next page: va 0x1FFE with 4
        // KiB pages gives 0x2000. The lower page is translated first, so its fault wins if both
        // would fault, and a fault on the upper page reports the boundary as the bad address.
        const std::uint64_t boundary = (va | (granule - 1)) + 1;
        return translate(va, kind, debug, first) && translate(boundary, kind, debug, second);
    }
    bool within_one_page(std::uint64_t va, unsigned size) const {
        // An access may end exactly on the boundary: offset 0xFFC with 4 bytes sums to 0x1000 and
        // stays in one page, offset 0xFFD does not.
        return (va & (granule - 1)) + size <= granule;
    }
    std::uint64_t split_physical(std::uint64_t va, unsigned i, std::uint64_t first,
                                 std::uint64_t second) const {
        // For va 0x1FFE, bytes 0 and 1 come from first, and byte 2, at 0x2000, comes from the
        // start of second.
        const std::uint64_t boundary = (va | (granule - 1)) + 1;
        const std::uint64_t a = va + i;
        return a < boundary ? first + i : second + (a - boundary);
    }

    // Physical accesses outside RAM: this core's own devices, then the shared memory.
    local_devices* devices = nullptr;
    bool load_physical(std::uint64_t physical, unsigned size, std::uint64_t& value) {
        // Set before the access is tried, so a failed one counts as well. The flag errs on the
        // cautious side: with 1 KiB pages even RAM takes this path and sets it.
        outside_ram = true;
        // Local devices take precedence over shared memory at the same address. A claimed address
        // does not fall through when the device refuses or the access is misaligned; it becomes a
        // bus error in the caller.
        if (devices != nullptr && devices->claims(physical)) {
            const std::optional<std::uint64_t> got =
                (physical & (size - 1)) == 0 ? devices->load(physical, size) : std::nullopt;
            value = got.value_or(0);
            return got.has_value();
        }
        return mem.load(physical, size, value);
    }
    // outside_ram is not set here, since stores are excluded from only_registers() by their op.
    bool store_physical(std::uint64_t physical, unsigned size, std::uint64_t value) {
        if (devices != nullptr && devices->claims(physical))
            return (physical & (size - 1)) == 0 && devices->store(physical, size, value);
        return mem.store(physical, size, value);
    }

    // Reads size bytes at a virtual address; false with the exception recorded.
    bool read_virtual(std::uint64_t va, unsigned size, std::uint64_t& value, bool debug) {
        const bool big = mem.big_endian();
        const std::uint64_t offset = va & (page_size - 1);
        if (within_one_page(va, size)) {
            const page_entry* e = page(load_pages, va, access::load, debug);
            if (e == nullptr)
                return false;
            if (e->host != nullptr) {
                value = get_value(e->host + offset, size, big);
                return true;
            }
            if (!load_physical(e->physical + offset, size, value))
                return fail(exc::bus_error_data);
            return true;
        }
        // Across a page boundary: both pages translate before anything is read.
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        if (!translate_split(va, access::load, debug, first, second))
            return false;
        std::uint8_t bytes[8] = {};
        outside_ram = true;
        // Bytes are gathered in address order into a buffer, and get_value() then applies the
        // core's byte order, so the result matches an access that did not cross.
        for (unsigned i = 0; i < size; ++i) {
            std::uint64_t b = 0;
            if (!mem.load(split_physical(va, i, first, second), 1, b))
                return fail(exc::bus_error_data);
            bytes[i] = static_cast<std::uint8_t>(b);
        }
        value = get_value(bytes, size, big);
        return true;
    }

    bool write_virtual(std::uint64_t va, unsigned size, std::uint64_t value, bool debug) {
        const bool big = mem.big_endian();
        const std::uint64_t offset = va & (page_size - 1);
        if (within_one_page(va, size)) {
            const page_entry* e = page(store_pages, va, access::store, debug);
            if (e == nullptr)
                return false;
            // This comes after translation, so a store that has to fault still faults, and before
            // the host write, which would otherwise change memory. The RAM test keeps device
            // stores out of it: they go through whatever drops() says.
            if (dropped_stores::drops(e->physical + offset, size) &&
                mem.ram_pointer(e->physical + offset, size) != nullptr)
                return true; // lost on the way to RAM, not refused
            if (e->host != nullptr) {
                put_value(e->host + offset, size, value, big);
                return true;
            }
            if (!store_physical(e->physical + offset, size, value))
                return fail(exc::bus_error_data);
            return true;
        }
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        if (!translate_split(va, access::store, debug, first, second))
            return false;
        std::uint8_t bytes[8] = {};
        put_value(bytes, size, value, big);
        // Every byte must be backed by RAM before any is written.
        for (unsigned i = 0; i < size; ++i) {
            if (mem.ram_pointer(split_physical(va, i, first, second), 1) == nullptr)
                return fail(exc::bus_error_data);
        }
        // The results need no check, because the loop above has established that each address is
        // RAM. Splitting test and write keeps a failing store from leaving half its bytes behind.
        for (unsigned i = 0; i < size; ++i)
            mem.store(split_physical(va, i, first, second), 1, bytes[i]);
        return true;
    }

    // Fetches the word at pc; false with the exception recorded.
    bool fetch(std::uint64_t at, std::uint32_t& word, std::uint64_t& physical) {
        // A misaligned pc is an address error on load with the pc as bad address, and it is
        // detected before any translation.
        if ((at & 3) != 0)
            return fail(exc::address_load, at);
        const page_entry* e = page(fetch_pages, at, access::fetch, false);
        if (e == nullptr)
            return false;
        const std::uint64_t offset = at & (page_size - 1);
        physical = e->physical + offset;
        if (e->host != nullptr) {
            word = static_cast<std::uint32_t>(get_value(e->host + offset, 4, mem.big_endian()));
            return true;
        }
        std::uint64_t value = 0;
        // Code outside RAM pages is read through the shared memory; the core's local devices are
        // not asked. Failure is reported as a fetch bus error, distinct from the data one.
        if (!mem.load(physical, 4, value))
            return fail(exc::bus_error_fetch);
        word = static_cast<std::uint32_t>(value);
        return true;
    }

    // True means the instruction completed and next_flow and target are valid. False means it did
    // not: the caller looks at stalled and met first, and otherwise takes the exception from the
    // exc_ members. A non-null handler marks a debug step.
    bool execute(const decoded& d, std::uint32_t word, std::uint64_t pc, debug_handler* handler);
    // CACHE and SYNCI on the cache arrays (nothing without them).
    bool cache_operation(const decoded& d, std::uint64_t va, debug_handler* handler);
    // MFGC0/MTGC0 and the guest TLB instructions (Reserved Instruction without VZ).
    bool guest_operation(const decoded& d);
    cache_arrays* caches = nullptr;
    // With aligned set, misalignment raises an address error; ordinary loads and stores pass false
    // and are allowed to be misaligned, LL and SC pass true.
    bool load(std::uint64_t va, unsigned size, bool sign, bool aligned, debug_handler* handler,
              std::uint64_t& value);
    bool store(std::uint64_t va, unsigned size, std::uint64_t value, bool aligned,
               debug_handler* handler);
    // A debug handler could not complete an access yet. No exception is recorded and the same
    // instruction is expected to be issued again.
    bool stalled = false;
    // A load went past the RAM pages (a device or MMIO may have seen it).
    bool outside_ram = false;
    // SDBBP or DERET met (not executed).
    enum class special : std::uint8_t { none, sdbbp, deret };
    // Checked by both callers before they look at the exception, because these two leave the exc_
    // members untouched.
    special met = special::none;
};

} // namespace xq_testing::mips64

namespace xq_testing::mips64 {

bool cpu::state::load(std::uint64_t va, unsigned size, bool sign, bool aligned,
                      debug_handler* handler, std::uint64_t& value) {
    if (aligned && (va & (size - 1)) != 0)
        return fail(exc::address_load, va);
    std::uint64_t raw = 0;
    if (handler != nullptr && handler->claims(va)) {
        // Addresses the handler claims must be naturally aligned even for ordinary loads. An empty
        // answer from it means a stall, not a fault.
        if ((va & (size - 1)) != 0)
            return fail(exc::address_load, va);
        const std::optional<std::uint64_t> got = handler->load(va, size);
        if (!got) {
            stalled = true;
            return false;
        }
        raw = *got & low_mask(size);
    } else if (!read_virtual(va, size, raw, handler != nullptr)) {
        return false;
    }
    // The raw value has no bits above its size, so an unsigned load can pass it on unchanged; a
    // signed byte 0x80 becomes 0xFFFFFFFFFFFFFF80.
    value = sign ? static_cast<std::uint64_t>(sext(raw, size * 8)) : raw;
    return true;
}

bool cpu::state::store(std::uint64_t va, unsigned size, std::uint64_t value, bool aligned,
                       debug_handler* handler) {
    if (aligned && (va & (size - 1)) != 0)
        return fail(exc::address_store, va);
    // Masked up front so that the handler and the memory path both receive just the bytes being
    // stored.
    value &= low_mask(size);
    if (handler != nullptr && handler->claims(va)) {
        if ((va & (size - 1)) != 0)
            return fail(exc::address_store, va);
        if (!handler->store(va, size, value)) {
            stalled = true;
            return false;
        }
        return true;
    }
    return write_virtual(va, size, value, handler != nullptr);
}

bool cpu::state::cache_operation(const decoded& d, std::uint64_t va, debug_handler* handler) {
    // The debug segments the board's debug logic answers are not cached.
    if (handler != nullptr && handler->claims(va))
        return true;
    const bool debug = handler != nullptr;
    // SYNCI: the data cache holds nothing memory lacks, so only the instruction cache's line
    // goes.
    constexpr unsigned hit_invalidate_instruction = 0x10;
    const bool synci = d.op == op_synci;
    const unsigned op = synci ? hit_invalidate_instruction : d.rt;
    // The low two bits of the code select the cache and the next three the operation. SYNCI's 0x10
    // is therefore operation 4 on cache 0, a hit operation.
    const unsigned operation = (op >> 2) & 7u;
    const bool index_operation = operation < 4;
    // Index operations address a line directly, so without arrays, or for a cache other than the
    // first two, there is nothing to do and nothing that could fault.
    if (index_operation && (caches == nullptr || (op & 3u) > 1))
        return true;
    // Hit operations and SYNCI translate (and fault) as a load of the address does.
    std::uint64_t physical = 0;
    if (!index_operation && !translate(va, access::load, debug, physical))
        return false;
    // For index operations physical is still 0 here, as they were not translated. Hit operations
    // have been translated even when there are no arrays, so a program sees the same faults either
    // way.
    if (caches != nullptr)
        caches->operate(op, static_cast<std::uint32_t>(va), physical);
    return true;
}

// Works on a second CP0 object that belongs to the guest, leaving the core's own registers and TLB
// alone. Without one, the instructions are treated as not implemented.
bool cpu::state::guest_operation(const decoded& d) {
    mips64::cp0* guest = cp0.guest();
    if (guest == nullptr)
        return fail(exc::reserved_instruction);
    if (d.op == op_guest_tlb) {
        switch (d.sa) {
        case 0x09:
            guest->tlbr();
            break;
        case 0x0A:
            guest->tlbwi();
            break;
        case 0x0B:
            guest->tlbinv();
            break;
        case 0x0C:
            guest->tlbinvf();
            break;
        case 0x0E:
            guest->tlbwr();
            break;
        // The decoder lets six function codes through, and 0x10, the probe, is the one left for
        // the default.
        default:
            guest->tlbp();
            break;
        }
        return true;
    }
    // The decoder numbers reads 0 and 1 and writes 2 and 3.
    const bool write = d.imm >= 2;
    if (write) {
        const std::uint64_t t = gpr[d.rt];
        const bool ok = d.wide ? guest->write(d.rd, d.sa, t)
                               : guest->write32(d.rd, d.sa, static_cast<std::uint32_t>(t));
        return ok || fail(exc::reserved_instruction);
    }
    std::optional<std::uint64_t> value;
    if (d.wide) {
        value = guest->read(d.rd, d.sa);
    } else if (const std::optional<std::uint32_t> v32 = guest->read32(d.rd, d.sa)) {
        value = sext32(*v32);
    }
    if (!value)
        return fail(exc::reserved_instruction);
    gpr[d.rt] = *value;
    // rt may name $0, which has to read as zero afterwards. The set helper in execute() does the
    // same for the other instructions.
    gpr[0] = 0;
    return true;
}

bool cpu::state::execute(const decoded& d, std::uint32_t word, std::uint64_t at,
                         debug_handler* handler) {
    const bool debug = handler != nullptr;
    auto& r = gpr;
    // Both operands are copied before anything is written, so a destination or link register may
    // be the same as a source: JALR with rd equal to rs still jumps to the old value.
    const std::uint64_t s = r[d.rs];
    const std::uint64_t t = r[d.rt];
    const auto imm = static_cast<std::uint64_t>(d.imm);
    next_flow = flow::next;
    auto set = [&](unsigned reg, std::uint64_t value) {
        r[reg] = value;
        r[0] = 0;
        return true;
    };
    // Compact branches have no delay slot. When one is not taken, the next word sits in the
    // forbidden slot, where another control transfer is refused.
    auto branch = [&](bool taken, std::uint64_t to) {
        next_flow = taken ? flow::jump : flow::forbidden;
        target = to;
        return true;
    };
    auto delayed = [&](bool taken, std::uint64_t to) {
        // The following word runs whether or not the branch is taken. An untaken branch at 0x1000
        // therefore still goes through the delay state, with 0x1008 as its target.
        next_flow = flow::delay;
        target = taken ? to : at + 8;
        return true;
    };
    auto link_compact = [&]() { r[31] = at + 4; };
    const std::uint64_t compact_to = at + 4 + imm;
    const auto ss = static_cast<std::int64_t>(s);
    const auto st = static_cast<std::int64_t>(t);
    const auto s32 = static_cast<std::int32_t>(s);
    const auto t32 = static_cast<std::int32_t>(t);
    const auto u32s = static_cast<std::uint32_t>(s);
    const auto u32t = static_cast<std::uint32_t>(t);

    // Debug steps may use 64-bit operations and privileged instructions in any mode; both tests
    // here look at the debug flag first.
    if (d.wide && !debug && !wide_ok)
        return fail(exc::reserved_instruction);
    if (!debug && !cp0_ok && is_privileged(d.op)) {
        fail(exc::coprocessor_unusable);
        return false;
    }
    // A fixed mapping has no TLB to reach.
    if (d.op >= op_tlbr && d.op <= op_tlbinv && cp0.mmu() == mmu_kind::fixed)
        return fail(exc::reserved_instruction);

    switch (d.op) {
    case op_nop:
    case op_sync:
    case op_pref:
    // WAIT completes at once instead of suspending the core, and the run loop then looks for an
    // interrupt before the next instruction.
    case op_wait:
        return true;
    case op_cache:
    case op_synci:
        return cache_operation(d, s + imm, handler);
    case op_reserved:
        return fail(exc::reserved_instruction);
    case op_coprocessor_unusable:
        fail(exc::coprocessor_unusable);
        // This must follow fail(), which has just set the number to 0.
        exc_coprocessor = static_cast<unsigned>(d.imm);
        return false;

    // Shifts.
    case op_sll:
        // The shift is done on the unsigned 32-bit value, so bits pushed out at the top vanish
        // before the sign extension: 1 << 31 yields 0xFFFFFFFF80000000.
        return set(d.rd, sext32(u32t << d.sa));
    case op_srl:
        return set(d.rd, sext32(u32t >> d.sa));
    // SRA and SRAV shift the whole register: the same as the 32-bit shift for the
    // sign-extended words the architecture defines them on, and what QEMU gives for others.
    case op_sra:
        return set(d.rd, static_cast<std::uint64_t>(st >> d.sa));
    case op_rotr:
        return set(d.rd, rotate_right32(t, d.sa));
    case op_sllv:
        return set(d.rd, sext32(u32t << (s & 31)));
    case op_srlv:
        return set(d.rd, sext32(u32t >> (s & 31)));
    case op_srav:
        return set(d.rd, static_cast<std::uint64_t>(st >> (s & 31)));
    case op_rotrv:
        return set(d.rd, rotate_right32(t, static_cast<unsigned>(s)));
    case op_dsll:
        return set(d.rd, t << d.sa);
    case op_dsrl:
        return set(d.rd, t >> d.sa);
    case op_dsra:
        return set(d.rd, static_cast<std::uint64_t>(st >> d.sa));
    case op_drotr:
        return set(d.rd, rotate_right64(t, d.sa));
    case op_dsllv:
        return set(d.rd, t << (s & 63));
    case op_dsrlv:
        return set(d.rd, t >> (s & 63));
    case op_dsrav:
        return set(d.rd, static_cast<std::uint64_t>(st >> (s & 63)));
    case op_drotrv:
        return set(d.rd, rotate_right64(t, static_cast<unsigned>(s)));
    case op_lsa:
        return set(d.rd, sext32((u32s << (d.sa + 1)) + u32t));
    case op_dlsa:
        return set(d.rd, (s << (d.sa + 1)) + t);

    // Register arithmetic and logic.
    // ADD and SUB test overflow on the whole registers with the 32-bit result sign-extended:
    // for sign-extended words this is the 32-bit overflow; for others it is what QEMU does.
    case op_add: {
        // Overflow shows as operands of equal sign and a result of the other sign. 0x7FFFFFFF +
        // 0x7FFFFFFF is 0xFFFFFFFE, sign-extended to a negative value, and so traps. The register
        // is left unwritten in that case.
        const std::uint64_t sum = sext32(s + t);
        if (static_cast<std::int64_t>((sum ^ t) & ~(s ^ t)) < 0)
            return fail(exc::overflow);
        return set(d.rd, sum);
    }
    case op_addu:
        return set(d.rd, sext32(u32s + u32t));
    case op_sub: {
        // Subtraction overflows when the operands differ in sign and the result's sign differs
        // from s: -2^31 - 1 wraps to 0x7FFFFFFF and raises the exception.
        const std::uint64_t diff = sext32(s - t);
        if (static_cast<std::int64_t>((diff ^ s) & (s ^ t)) < 0)
            return fail(exc::overflow);
        return set(d.rd, diff);
    }
    case op_subu:
        return set(d.rd, sext32(u32s - u32t));
    case op_dadd: {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(ss, st, &sum))
            return fail(exc::overflow);
        return set(d.rd, static_cast<std::uint64_t>(sum));
    }
    case op_daddu:
        return set(d.rd, s + t);
    case op_dsub: {
        std::int64_t diff = 0;
        if (__builtin_sub_overflow(ss, st, &diff))
            return fail(exc::overflow);
        return set(d.rd, static_cast<std::uint64_t>(diff));
    }
    case op_dsubu:
        return set(d.rd, s - t);
    case op_and:
        return set(d.rd, s & t);
    case op_or:
        return set(d.rd, s | t);
    case op_xor:
        return set(d.rd, s ^ t);
    case op_nor:
        return set(d.rd, ~(s | t));
    case op_slt:
        return set(d.rd, ss < st ? 1 : 0);
    case op_sltu:
        return set(d.rd, s < t ? 1 : 0);
    case op_seleqz:
        return set(d.rd, t == 0 ? s : 0);
    case op_selnez:
        return set(d.rd, t != 0 ? s : 0);
    case op_clz:
        // __builtin_clz is undefined for zero; the architecture's answer is 32. CLO counts on the
        // complement, so its special case is a word of all ones.
        return set(d.rd, u32s == 0 ? 32 : static_cast<unsigned>(__builtin_clz(u32s)));
    case op_clo:
        return set(d.rd, ~u32s == 0 ? 32 : static_cast<unsigned>(__builtin_clz(~u32s)));
    case op_dclz:
        return set(d.rd, clz64(s));
    case op_dclo:
        return set(d.rd, clz64(~s));

    // Multiply and divide. Division by zero (and the one overflowing quotient) divides by one
    // instead, as QEMU does.
    case op_mul:
        return set(d.rd, sext32(static_cast<std::uint64_t>(static_cast<std::int64_t>(s32) * t32)));
    case op_muh:
        // The 64-bit product is formed first and its upper half then sign-extended as a word.
        // Signed and unsigned forms differ here, while their low halves are the same bits.
        return set(d.rd,
                   sext32(static_cast<std::uint64_t>(static_cast<std::int64_t>(s32) * t32) >> 32));
    case op_mulu:
        return set(d.rd, sext32(static_cast<std::uint64_t>(u32s) * u32t));
    case op_muhu:
        return set(d.rd, sext32((static_cast<std::uint64_t>(u32s) * u32t) >> 32));
    case op_div:
    case op_mod: {
        std::int64_t divisor = t32;
        // With the divisor replaced by one, 7 / 0 gives quotient 7 and remainder 0, and INT32_MIN
        // / -1 gives INT32_MIN and 0.
        if (divisor == 0 || (s32 == INT32_MIN && divisor == -1))
            divisor = 1;
        const std::int64_t q = static_cast<std::int64_t>(s32) / divisor;
        const std::int64_t m = static_cast<std::int64_t>(s32) % divisor;
        return set(d.rd, sext32(static_cast<std::uint64_t>(d.op == op_div ? q : m)));
    }
    case op_divu:
    case op_modu: {
        const std::uint32_t divisor = u32t == 0 ? 1 : u32t;
        return set(d.rd, sext32(d.op == op_divu ? u32s / divisor : u32s % divisor));
    }
    case op_dmul:
        return set(d.rd, s * t);
    case op_dmuh:
        // The full product needs 128 bits; the widening has to precede the multiplication, or the
        // upper half would be lost.
        return set(d.rd, static_cast<std::uint64_t>(
                             (static_cast<__int128>(ss) * static_cast<__int128>(st)) >> 64));
    case op_dmulu:
        return set(d.rd, s * t);
    case op_dmuhu:
        return set(d.rd, static_cast<std::uint64_t>((static_cast<unsigned __int128>(s) *
                                                     static_cast<unsigned __int128>(t)) >>
                                                    64));
    case op_ddiv:
    case op_dmod: {
        std::int64_t divisor = st;
        // Besides matching the result above, this protects the host: both a zero divisor and
        // INT64_MIN / -1 are undefined in C++ and can kill the process.
        if (divisor == 0 || (ss == INT64_MIN && divisor == -1))
            divisor = 1;
        return set(d.rd, static_cast<std::uint64_t>(d.op == op_ddiv ? ss / divisor : ss % divisor));
    }
    case op_ddivu:
    case op_dmodu: {
        const std::uint64_t divisor = t == 0 ? 1 : t;
        return set(d.rd, d.op == op_ddivu ? s / divisor : s % divisor);
    }

    // Traps.
    case op_tge:
        return ss >= st ? fail(exc::trap) : true;
    case op_tgeu:
        return s >= t ? fail(exc::trap) : true;
    case op_tlt:
        return ss < st ? fail(exc::trap) : true;
    case op_tltu:
        return s < t ? fail(exc::trap) : true;
    case op_teq:
        return s == t ? fail(exc::trap) : true;
    case op_tne:
        return s != t ? fail(exc::trap) : true;
    case op_syscall:
        return fail(exc::syscall);
    case op_break:
        return fail(exc::breakpoint);
    case op_sdbbp:
        // No exception is recorded. run() stops at this instruction and step_debug() reports it,
        // in both cases without executing it.
        met = special::sdbbp;
        return false;

    // Immediate arithmetic.
    case op_addiu:
        return set(d.rt, sext32(s + imm));
    case op_daddiu:
        return set(d.rt, s + imm);
    case op_slti:
        return set(d.rt, ss < d.imm ? 1 : 0);
    case op_sltiu:
        // The immediate is sign-extended and then compared as unsigned, so an encoded -1 stands
        // for the largest 64-bit number.
        return set(d.rt, s < imm ? 1 : 0);
    case op_andi:
        return set(d.rt, s & imm);
    case op_ori:
        return set(d.rt, s | imm);
    case op_xori:
        return set(d.rt, s ^ imm);
    case op_aui:
        return set(d.rt, sext32(s + imm));
    case op_daui:
        return set(d.rt, s + imm);
    case op_dahi:
        // rs is both source and destination. An immediate of 1 adds 0x100000000, and together with
        // DAUI and DATI this builds a 64-bit constant in 16-bit pieces; imm is unsigned here so
        // that the shift of a negative value is well defined.
        return set(d.rs, s + (imm << 32));
    case op_dati:
        return set(d.rs, s + (imm << 48));

    // Bit fields (sa: lowest bit, rd: width) and byte shuffles.
    case op_ext:
        // With sa 4 and a width of 8, 0xABC gives 0xAB. A field of the full 32 bits comes out
        // sign-extended like other words.
        return set(d.rt, sext32((s >> d.sa) & field_mask(d.rd)));
    case op_dext:
        return set(d.rt, (s >> d.sa) & field_mask(d.rd));
    case op_ins:
    case op_dins: {
        // The mask covers the target field, and bits of rt outside it survive. With sa 8 and width
        // 8 the mask is 0xFF00: inserting 0x12 into 0xAABBCCDD gives 0xAABB12DD, sign-extended for
        // INS.
        const std::uint64_t mask = field_mask(d.rd) << d.sa;
        const std::uint64_t v = (t & ~mask) | ((s << d.sa) & mask);
        return set(d.rt, d.op == op_ins ? sext32(v) : v);
    }
    case op_bitswap:
        return set(d.rd, sext32(bitswap_bytes(t)));
    case op_dbitswap:
        return set(d.rd, bitswap_bytes(t));
    case op_wsbh:
        return set(d.rd, sext32(swap_bytes_in_halves(t)));
    case op_dsbh:
        return set(d.rd, swap_bytes_in_halves(t));
    case op_dshd:
        return set(d.rd, swap_halves_in_double(t));
    case op_seb:
        return set(d.rd, static_cast<std::uint64_t>(sext(t, 8)));
    case op_seh:
        return set(d.rd, static_cast<std::uint64_t>(sext(t, 16)));
    case op_align: {
        if (d.sa == 0)
            return set(d.rd, sext32(t));
        // rt and rs are joined into one 64-bit value and a word is cut out of it. With position 1,
        // rt 0x11223344 and rs 0x55667788, the shift by 24 leaves 0x22334455 in the low word.
        const std::uint64_t joined = (static_cast<std::uint64_t>(u32t) << 32) | u32s;
        return set(d.rd, sext32(joined >> (32 - 8 * d.sa)));
    }
    case op_dalign:
        // Position 0 needs its own case, since the other formula would shift rs right by 64.
        if (d.sa == 0)
            return set(d.rd, t);
        return set(d.rd, (t << (8 * d.sa)) | (s >> (64 - 8 * d.sa)));

    // PC-relative.
    case op_addiupc:
        return set(d.rs, at + imm);
    case op_auipc:
        return set(d.rs, at + imm);
    case op_aluipc:
        // Clears the low 16 bits after the addition, giving the base of a 64 KiB block that a
        // following 16-bit offset can address.
        return set(d.rs, (at + imm) & ~0xFFFFull);
    case op_lwpc:
    case op_lwupc:
    case op_ldpc: {
        const unsigned size = d.op == op_ldpc ? 8 : 4;
        // LDPC counts from the pc rounded down to 8 bytes, so at 0x1004 the base is 0x1000. This
        // keeps the doubleword aligned whichever word the instruction occupies.
        const std::uint64_t base = d.op == op_ldpc ? (at & ~7ull) : at;
        std::uint64_t v = 0;
        if (!load(base + imm, size, d.op == op_lwpc, false, handler, v))
            return false;
        return set(d.rs, v);
    }

    // Loads and stores.
    case op_lb:
    case op_lbu:
    case op_lh:
    case op_lhu:
    case op_lw:
    case op_lwu:
    case op_ld: {
        // Indexed by the distance from op_lb, so the table must follow the order of the load
        // entries in the enum.
        static constexpr unsigned sizes[] = {1, 1, 2, 2, 4, 4, 8};
        const unsigned index = d.op - op_lb;
        const bool sign = d.op == op_lb || d.op == op_lh || d.op == op_lw;
        std::uint64_t v = 0;
        // The destination is written only after the load has succeeded, so a faulting or stalled
        // load can be run again with its base register intact, even when both are the same
        // register.
        if (!load(s + imm, sizes[index], sign, false, handler, v))
            return false;
        return set(d.rt, v);
    }
    case op_sb:
        return store(s + imm, 1, t, false, handler);
    case op_sh:
        return store(s + imm, 2, t, false, handler);
    case op_sw:
        return store(s + imm, 4, t, false, handler);
    case op_sd:
        return store(s + imm, 8, t, false, handler);
    case op_ll:
    case op_lld: {
        const unsigned size = d.op == op_ll ? 4 : 8;
        const std::uint64_t va = s + imm;
        std::uint64_t v = 0;
        if (!load(va, size, true, true, handler, v))
            return false;
        // CP0 is given the physical address for its own LL address register; SC does not consult
        // it. Addresses answered by the debug handler have no translation and are left out.
        std::uint64_t physical = 0;
        if (!(handler != nullptr && handler->claims(va)) &&
            translate(va, access::load, debug, physical))
            cp0.set_ll_address(physical);
        ll_bit = true;
        ll_address = va;
        ll_value = v;
        return set(d.rt, v);
    }
    case op_sc:
    case op_scd: {
        const unsigned size = d.op == op_sc ? 4 : 8;
        const std::uint64_t va = s + imm;
        // Alignment is checked before the link, so a misaligned SC faults even when it would have
        // failed anyway.
        if ((va & (size - 1)) != 0)
            return fail(exc::address_store, va);
        // A broken link or a different address makes SC write 0 to rt without touching memory.
        bool ok = ll_bit && va == ll_address;
        if (ok) {
            // The pair holds while memory still has the value LL saw.
            std::uint64_t current = 0;
            if (!load(va, size, true, true, handler, current))
                return false;
            // Success depends on the value, not on tracking other stores: if memory was changed
            // and then set back to what LL read, SC still succeeds.
            ok = current == ll_value;
        }
        if (ok && !store(va, size, t, true, handler))
            return false;
        // Reached only once the outcome is settled. A store that faulted or stalled has returned
        // above with the link still set, so the same SC can be issued again.
        ll_bit = false;
        return set(d.rt, ok ? 1 : 0);
    }

    case op_rdhwr: {
        std::optional<std::uint64_t> value;
        // User mode needs the matching HWREna bit: register 29 is readable there only while bit 29
        // is set. Kernel code and debug steps skip the test.
        if (!debug && user) {
            const std::optional<std::uint64_t> enabled = cp0.read(cp0_reg::hwr_ena, 0);
            if (!enabled || ((*enabled >> d.rd) & 1u) == 0)
                return fail(exc::reserved_instruction);
        }
        switch (d.rd) {
        case 0:
            value = cp0.read(cp0_reg::prid, 1);
            // Register 0 is the CPU number, which is the low ten bits of EBase.
            if (value)
                *value &= 0x3FF;
            break;
        case 1:
            value = 64; // SYNCI step: the cache line size
            break;
        case 2:
            value = cp0.read(cp0_reg::count, 0);
            break;
        case 3:
            value = cp0.profile().count_rate;
            break;
        case 29:
            value = cp0.read(cp0_reg::context, 2);
            break;
        default:
            break;
        }
        if (!value)
            return fail(exc::reserved_instruction);
        return set(d.rt, *value);
    }

    // CP0.
    case op_mfc0:
    case op_dmfc0: {
        // Sources are asked in a fixed order and the first answer wins: the debug handler, then
        // registers the profile declares missing, which read as zero, then the cache arrays, and
        // CP0 last.
        std::optional<std::uint64_t> value;
        if (handler != nullptr)
            value = handler->read_cp0(d.rd, d.sa);
        if (!value && cp0.profile().cache_registers.lacks(d.rd, d.sa))
            value = 0;
        if (!value && caches != nullptr)
            value = caches->read_cp0_64(d.rd, d.sa);
        if (value) {
            // The first three sources deliver 64 bits, so MFC0 keeps the low word and sign-extends
            // it.
            if (d.op == op_mfc0)
                value = sext32(*value);
        } else if (d.op == op_mfc0) {
            const std::optional<std::uint32_t> v32 = cp0.read32(d.rd, d.sa);
            if (v32)
                value = sext32(*v32);
        } else {
            value = cp0.read(d.rd, d.sa);
        }
        if (!value)
            return fail(exc::reserved_instruction);
        return set(d.rt, *value);
    }
    case op_mtc0:
    case op_dmtc0: {
        const std::uint64_t value = d.op == op_mtc0 ? sext32(t) : t;
        // A refusal is tested before any write is tried, so a refused register is not changed
        // anywhere.
        if (handler != nullptr && handler->refuses_cp0_write(d.rd, d.sa))
            return fail(exc::reserved_instruction);
        // The short-circuit order matters: the first taker ends the chain and CP0 is not written
        // as well. A write to a register the profile lacks counts as accepted and has no effect.
        bool ok = (handler != nullptr && handler->write_cp0(d.rd, d.sa, value)) ||
                  cp0.profile().cache_registers.lacks(d.rd, d.sa) ||
                  (caches != nullptr &&
                   (d.op == op_mtc0 ? caches->write_cp0(d.rd, d.sa, static_cast<std::uint32_t>(t))
                                    : caches->write_cp0_64(d.rd, d.sa, t)));
        if (!ok) {
            ok = d.op == op_mtc0 ? cp0.write32(d.rd, d.sa, static_cast<std::uint32_t>(t))
                                 : cp0.write(d.rd, d.sa, t);
        }
        if (!ok)
            return fail(exc::reserved_instruction);
        // The write may have altered Status, the address space or the page size, each of which the
        // cached mode and translations depend on.
        refresh_mode();
        return true;
    }
    case op_di:
    case op_ei: {
        // The old Status is read first because rt receives the value from before the change, which
        // lets code restore the interrupt state later.
        const std::optional<std::uint64_t> status = cp0.read(cp0_reg::status, 0);
        if (!status)
            return fail(exc::reserved_instruction);
        const std::uint64_t updated =
            d.op == op_ei ? (*status | status_bit::ie) : (*status & ~status_bit::ie);
        cp0.write(cp0_reg::status, 0, updated);
        refresh_mode();
        return set(d.rt, sext32(*status));
    }
    // One register set: the previous set is the current one.
    case op_rdpgpr:
    case op_wrpgpr:
        return set(d.rd, t);
    case op_tlbr:
        // TLBR loads EntryHi as well, and with it the address space identifier used for matching,
        // so a mere read of the TLB still needs the refresh.
        cp0.tlbr();
        refresh_mode();
        return true;
    case op_tlbwi:
        cp0.tlbwi();
        refresh_mode();
        return true;
    case op_tlbwr:
        cp0.tlbwr();
        refresh_mode();
        return true;
    case op_tlbp:
        // The probe only reports its result in the Index register, so cached translations remain
        // valid.
        cp0.tlbp();
        return true;
    case op_tlbinv:
        if ((word & 0x3F) == 0x04)
            cp0.tlbinvf();
        else
            cp0.tlbinv();
        refresh_mode();
        return true;
    case op_guest_cp0:
    case op_guest_tlb:
        return guest_operation(d);
    case op_eret:
    case op_eretnc:
        // A debug step leaves debug mode with DERET, so ERET is refused there; DERET is refused
        // outside it.
        if (debug)
            return fail(exc::reserved_instruction);
        next_flow = flow::jump;
        // CP0 restores the mode and supplies the return address, so the refresh has to come after
        // it. ERETNC differs in keeping the LL link.
        target = cp0.eret();
        if (d.op == op_eret)
            ll_bit = false;
        refresh_mode();
        return true;
    case op_deret:
        if (!debug)
            return fail(exc::reserved_instruction);
        met = special::deret;
        return false;

    // Legacy branches and jumps (delay slot).
    case op_beq:
        // Offsets count from the delay slot, so an offset of 8 in a branch at 0x1000 leads to
        // 0x100C.
        return delayed(s == t, at + 4 + imm);
    case op_bne:
        return delayed(s != t, at + 4 + imm);
    case op_blez:
        return delayed(ss <= 0, at + 4 + imm);
    case op_bgtz:
        return delayed(ss > 0, at + 4 + imm);
    case op_bltz:
        return delayed(ss < 0, at + 4 + imm);
    case op_bgez:
        return delayed(ss >= 0, at + 4 + imm);
    case op_bal:
        // The link skips the delay slot, hence at + 8; compact forms link to at + 4. It is written
        // whether or not the branch is taken, which is all that NAL does.
        r[31] = at + 8;
        return delayed(true, at + 4 + imm);
    case op_nal:
        r[31] = at + 8;
        return delayed(false, 0);
    case op_j:
        // The upper bits come from the delay slot's address, not the jump's. A jump at 0x0FFFFFFC
        // therefore lands in the 256 MiB block that starts at 0x10000000.
        return delayed(true, ((at + 4) & ~0x0FFFFFFFull) | imm);
    case op_jal:
        r[31] = at + 8;
        return delayed(true, ((at + 4) & ~0x0FFFFFFFull) | imm);
    case op_jalr:
        set(d.rd, at + 8);
        return delayed(true, s);

    // Compact branches (forbidden slot when not taken).
    case op_beqc:
        return branch(s == t, compact_to);
    case op_bnec:
        return branch(s != t, compact_to);
    case op_bltc:
        return branch(ss < st, compact_to);
    case op_bgec:
        return branch(ss >= st, compact_to);
    case op_bltuc:
        return branch(s < t, compact_to);
    case op_bgeuc:
        return branch(s >= t, compact_to);
    case op_bovc:
    case op_bnvc: {
        // An operand that is not a sign-extended word counts as overflow by itself. Otherwise the
        // sum is formed in 64 bits and compared with its 32-bit truncation: 0x7FFFFFFF + 1 no
        // longer matches, so BOVC is taken.
        const bool input_overflow = sext32(s) != s || sext32(t) != t;
        const std::int64_t sum = static_cast<std::int64_t>(s32) + t32;
        const bool overflow = input_overflow || sum != static_cast<std::int32_t>(sum);
        return branch(d.op == op_bovc ? overflow : !overflow, compact_to);
    }
    case op_blezc:
        // The zero-comparing compact branches hold their register in rt, except BEQZC and BNEZC,
        // whose longer offset takes up the rt field.
        return branch(st <= 0, compact_to);
    case op_bgezc:
        return branch(st >= 0, compact_to);
    case op_bgtzc:
        return branch(st > 0, compact_to);
    case op_bltzc:
        return branch(st < 0, compact_to);
    case op_beqzc:
        return branch(s == 0, compact_to);
    case op_bnezc:
        return branch(s != 0, compact_to);
    case op_blezalc:
        // The link register is written even when the branch falls through. The condition still
        // uses the value rt had before, since t was read at the start.
        link_compact();
        return branch(st <= 0, compact_to);
    case op_bgezalc:
        link_compact();
        return branch(st >= 0, compact_to);
    case op_bgtzalc:
        link_compact();
        return branch(st > 0, compact_to);
    case op_bltzalc:
        link_compact();
        return branch(st < 0, compact_to);
    case op_beqzalc:
        link_compact();
        return branch(t == 0, compact_to);
    case op_bnezalc:
        link_compact();
        return branch(t != 0, compact_to);
    case op_bc:
        return branch(true, compact_to);
    case op_balc:
        link_compact();
        return branch(true, compact_to);
    case op_jic:
        // The offset is added unscaled and counts from the register, not from the pc.
        return branch(true, t + imm);
    case op_jialc: {
        const std::uint64_t to = t + imm;
        link_compact();
        return branch(true, to);
    }
    default:
        return fail(exc::reserved_instruction);
    }
}

} // namespace xq_testing::mips64

// ---------------------------------------------------------------------------------------------
// The core

namespace xq_testing::mips64 {

// CP0 is created before the state, which keeps references to it and to the memory.
cpu::cpu(const cp0_profile& profile, std::shared_ptr<physical_memory> memory)
    : memory_(std::move(memory)) {
    if (!memory_)
        throw std::invalid_argument("cpu: no memory");
    cp0_ = std::make_unique<mips64::cp0>(profile);
    state_ = std::make_unique<state>(*memory_, *cp0_);
    const std::uint32_t config1 = cp0_->profile().config[1];
    // The Config1 register in the profile describes the caches. If it declares neither, no arrays
    // exist and cache instructions only check their addresses.
    if (instruction_cache_geometry(config1).present() || data_cache_geometry(config1).present()) {
        // The callback keeps a plain pointer, so the memory has to outlive the arrays, also when
        // another core shares them. Its reads reach RAM but not MMIO.
        physical_memory* memory = memory_.get();
        caches_ = std::make_shared<cache_arrays>(
            config1, memory_->big_endian(), cache_layout::mips64,
            [memory](std::uint32_t physical, void* data, std::size_t size) {
                return memory->read(physical, data, size);
            });
        state_->caches = caches_.get();
    }
    reset();
}

// Defined here because destroying the state needs the complete type, which is visible only in this
// file.
cpu::~cpu() = default;

// Resets registers, branch state and CP0. Memory, cache arrays, the retired count and a pending
// stop request are left as they are. CP0 goes first, as the refresh copies its new mode.
void cpu::reset() {
    state& st = *state_;
    st.gpr.fill(0);
    st.pc = reset_vector;
    st.run_slot = state::slot::none;
    st.debug_slot = state::slot::none;
    st.ll_bit = false;
    cp0_->reset();
    st.refresh_mode();
}

std::uint64_t cpu::gpr(unsigned index) const {
    if (index >= 32)
        throw std::out_of_range("cpu: no such register");
    return state_->gpr[index];
}

void cpu::set_gpr(unsigned index, std::uint64_t value) {
    if (index >= 32)
        throw std::out_of_range("cpu: no such register");
    // Writes to $0 are ignored without an error, which keeps it zero for code that reads the
    // register array directly.
    if (index != 0)
        state_->gpr[index] = value;
}

std::uint64_t cpu::pc() const noexcept {
    return state_->pc;
}

void cpu::set_pc(std::uint64_t value) {
    state_->pc = value;
    // A branch waiting for its delay slot is dropped; otherwise the instruction at the new pc
    // would be taken for that slot and control would go to the old target.
    state_->run_slot = state::slot::none;
}

std::uint64_t cpu::instructions_retired() const noexcept {
    return state_->retired;
}

void cpu::request_stop() noexcept {
    state_->stop_requested.store(true, std::memory_order_release);
}

namespace {

enum class step_outcome : std::uint8_t { go_on, stop };

} // namespace

bool cpu::in_delay_slot() const noexcept {
    return state_->run_slot == state::slot::delay;
}

run_result cpu::step() {
    // One pass of the loop, which may be an exception or interrupt being taken, in which case no
    // instruction completes.
    return run(1);
}

// A budget of 0 means no limit. It counts passes of the loop, not completed instructions, so a
// guest that keeps faulting still reaches its budget.
run_result cpu::run(std::uint64_t instruction_budget) {
    state& st = *state_;
    st.identity = identity_mapping;
    // The caller may have changed CP0 or mapped memory since the last run, so nothing cached
    // earlier is trusted.
    st.refresh_mode();
    run_result result;
    std::uint64_t steps = 0;
    std::uint32_t branch_word = 0;
    for (;;) {
        // The plain load keeps the common case cheap. The exchange then consumes the request, so
        // one request stops one run, including a run that starts after the request was made.
        if (st.stop_requested.load(std::memory_order_relaxed) &&
            st.stop_requested.exchange(false, std::memory_order_acq_rel)) {
            result.reason = stop::requested;
            break;
        }
        if (instruction_budget != 0 && steps >= instruction_budget) {
            result.reason = stop::budget;
            break;
        }
        ++steps;
        const std::uint64_t at = st.pc;
        const bool in_delay = st.run_slot == state::slot::delay;

        // Stops the run at the instruction (not executed), leaving the core restartable.
        auto stop_at = [&](stop reason) {
            // In a delay slot the core is moved back to the branch, so resuming executes both
            // again. result.pc still names the slot: for a branch at 0x1000, the result says
            // 0x1004 while pc becomes 0x1000.
            result.reason = reason;
            result.pc = at;
            result.in_delay_slot = in_delay;
            if (in_delay)
                st.pc = at - 4;
            st.run_slot = state::slot::none;
        };
        // Takes the recorded exception (or stops on it).
        auto take = [&](bool from_instruction, std::uint32_t word) {
            // The syscall stop is reported as such even when stopping on exceptions is on as well.
            // In either case CP0 is not told of the exception.
            if (stop_on_exception || (st.exc_code == exc::syscall && stop_on_syscall)) {
                stop_at(st.exc_code == exc::syscall && stop_on_syscall ? stop::syscall
                                                                       : stop::exception);
                result.exception_code = st.exc_code;
                result.bad_address = st.exc_bad;
                return step_outcome::stop;
            }
            // Interrupts and failed fetches have no instruction word to record. In a delay slot,
            // the word of the preceding branch is recorded too.
            if (from_instruction) {
                cp0_->set_bad_instruction(word, in_delay ? std::optional<std::uint32_t>(branch_word)
                                                         : std::nullopt);
            }
            // CP0 saves the return state and answers with the handler's address. Its mode has
            // changed by then, so the refresh below is needed before the first fetch there.
            st.pc = cp0_->take_exception(st.exc_code, at, in_delay, st.exc_bad, st.exc_refill,
                                         st.exc_coprocessor);
            st.run_slot = state::slot::none;
            st.refresh_mode();
            return step_outcome::go_on;
        };

        // Tested before the fetch, so an interrupt is taken between instructions, and in a delay
        // slot as well: in_delay tells CP0 about it.
        if (cp0_->interrupt_pending()) {
            st.fail(exc::interrupt);
            if (take(false, 0) == step_outcome::stop)
                break;
            continue;
        }

        std::uint32_t word = 0;
        std::uint64_t physical = 0;
        if (!st.fetch(at, word, physical)) {
            if (take(false, 0) == step_outcome::stop)
                break;
            continue;
        }
        const decoded& d = st.decode_at(physical, word);
        st.met = state::special::none;
        bool ok = false;
        // A control transfer in a delay or forbidden slot is not executed at all; it raises
        // Reserved Instruction.
        if (st.run_slot != state::slot::none && is_cti(d.op))
            ok = st.fail(exc::reserved_instruction);
        else
            ok = st.execute(d, word, at, nullptr);
        if (!ok) {
            // SDBBP has to be recognised before the exception is taken, because it records none
            // and the exc_ members may still hold an older one.
            if (st.met == state::special::sdbbp) {
                stop_at(stop::sdbbp);
                break;
            }
            if (take(true, word) == step_outcome::stop)
                break;
            continue;
        }

        // Reached only by instructions that completed, so a faulting one is neither counted nor
        // advances CP0 through tick().
        ++st.retired;
        ++result.instructions;
        cp0_->tick();
        // The instruction's own flow can be ignored here, since control transfers were refused
        // above. The branch target recorded one instruction earlier takes effect now.
        if (in_delay) {
            st.pc = st.run_target;
            st.run_slot = state::slot::none;
            continue;
        }
        switch (st.next_flow) {
        case state::flow::next:
            st.pc = at + 4;
            st.run_slot = state::slot::none;
            break;
        case state::flow::delay:
            st.pc = at + 4;
            st.run_slot = state::slot::delay;
            st.run_target = st.target;
            branch_word = word;
            break;
        case state::flow::jump:
            st.pc = st.target;
            st.run_slot = state::slot::none;
            break;
        case state::flow::forbidden:
            // Execution goes on as usual; the slot only bars a control transfer in the next word
            // and is cleared once that word completes.
            st.pc = at + 4;
            st.run_slot = state::slot::forbidden;
            break;
        }
    }
    // The other stop reasons filled in pc themselves, and it may differ from the core's pc when
    // the stop was in a delay slot.
    if (result.reason == stop::requested || result.reason == stop::budget)
        result.pc = st.pc;
    return result;
}

// The caller supplies both address and word, so nothing is fetched. The core's own pc, pending
// branch, retired count and tick are left alone, while registers, memory and CP0 change as in
// normal execution.
debug_step_result cpu::step_debug(std::uint64_t pc, std::uint32_t word, debug_handler& handler) {
    state& st = *state_;
    st.identity = identity_mapping;
    debug_step_result result;
    const bool in_delay = st.debug_slot == state::slot::delay;
    result.in_delay_slot = in_delay;
    // Stays in force when the step does not complete, so the caller sees the same address again.
    result.next_pc = pc;
    // The address merely picks a cache slot, and the word decides the decoding, so a virtual
    // address serves as well as a physical one.
    const decoded& d = st.decode_at(pc, word);
    st.met = state::special::none;
    st.stalled = false;
    st.outside_ram = false;
    bool ok = false;
    if (st.debug_slot != state::slot::none && is_cti(d.op))
        ok = st.fail(exc::reserved_instruction);
    else
        ok = st.execute(d, word, pc, &handler);
    if (!ok) {
        // Returning before the slot state is cleared lets the caller repeat the same instruction,
        // even in a delay slot, as if it had not been tried.
        if (st.stalled) {
            result.status = debug_status::stalled;
            return result;
        }
        st.debug_slot = state::slot::none;
        if (st.met == state::special::sdbbp) {
            result.status = debug_status::sdbbp;
        } else if (st.met == state::special::deret) {
            result.status = debug_status::deret;
        } else {
            result.status = debug_status::exception;
            result.exception_code = st.exc_code;
        }
        return result;
    }
    // Tells the caller that the step had no effect outside the registers and the flow. A load that
    // left the RAM pages does not qualify, as reading a device can have consequences.
    result.only_registers = only_registers(d.op) && !st.outside_ram;
    if (in_delay) {
        result.next_pc = st.debug_target;
        st.debug_slot = state::slot::none;
        return result;
    }
    switch (st.next_flow) {
    case state::flow::next:
        result.next_pc = pc + 4;
        st.debug_slot = state::slot::none;
        break;
    case state::flow::delay:
        result.next_pc = pc + 4;
        st.debug_slot = state::slot::delay;
        // Kept in the state between calls, because the delay slot instruction arrives in a
        // separate step.
        st.debug_target = st.target;
        break;
    case state::flow::jump:
        result.next_pc = st.target;
        st.debug_slot = state::slot::none;
        break;
    case state::flow::forbidden:
        result.next_pc = pc + 4;
        st.debug_slot = state::slot::forbidden;
        break;
    }
    return result;
}

// Both cores then hold the same arrays and share ownership of them, so either may go first. If the
// other core has none, this one loses its own and treats cache operations as having nothing to act
// on.
void cpu::share_caches_of(cpu& other) noexcept {
    caches_ = other.caches_;
    state_->caches = caches_.get();
}

// The pointer is not owned and must stay valid while it is set; null removes the devices.
void cpu::set_local_devices(local_devices* devices) noexcept {
    state_->devices = devices;
}

// Forgets a branch left pending by debug steps, so that the next one starts outside any slot.
void cpu::reset_debug_flow() noexcept {
    state_->debug_slot = state::slot::none;
}

// A snapshot for observers. The slot is given as a number: 0 none, 1 delay, 2 forbidden; target
// matters only for 1.
debug_state cpu::current_debug_state() const noexcept {
    debug_state s;
    s.gpr = state_->gpr;
    s.target = state_->debug_target;
    s.slot = static_cast<std::uint8_t>(state_->debug_slot);
    return s;
}

} // namespace xq_testing::mips64
