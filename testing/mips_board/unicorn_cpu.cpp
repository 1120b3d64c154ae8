/*
 * Runs a 32-bit MIPS core on Unicorn and gives a debugger's view of it: memory, registers, CP0,
 * free runs, single steps, and debug instructions handed in one at a time. step_debug() interprets
 * such an instruction where it can; otherwise the word is written to a scratch page and Unicorn
 * runs it there, the path that CP0 access from the host takes too. Host writes go past Unicorn, so
 * their ranges are collected and the stale translations dropped before the next start. Hooks
 * record blocks and exceptions in members that the starting method reads afterwards.
 */
#include "unicorn_cpu.h"

#include "board_cpu.h"
#include "dropped_stores.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unicorn/unicorn.h>

namespace xq_testing {

namespace {

// Two windows on the same low 512 MiB of physical memory: 0x80001000 and 0xA0001000 both reach
// physical 0x1000.
constexpr std::uint32_t kseg0 = 0x80000000;
constexpr std::uint32_t kseg1 = 0xA0000000;
constexpr std::uint32_t unmapped_segment_size = 0x20000000;

// Unicorn's MIPS interrupt numbers.
constexpr std::uint32_t unicorn_sdbbp = 16;

// Status bits that decide the privilege mode.
constexpr std::uint32_t status_exl = 1u << 1;
// With EXL or ERL set the core is in kernel mode whatever KSU says; execute_on_scratch() raises
// these bits to run a word for a user or supervisor program.
constexpr std::uint32_t status_erl = 1u << 2;
constexpr std::uint32_t status_ksu = 3u << 3;
constexpr unsigned status_register = 12;

constexpr unsigned cache_opcode = 0x2F;
// Config3.SC: Segment Control, whose SegCtl0..2 are CP0 register 5, selects 2 to 4.
constexpr std::uint32_t config3_sc = 1u << 25;
constexpr unsigned segctl_register = 5;
constexpr unsigned first_segctl_select = 2;
// A segment configuration (16 bits of a SegCtl word): the access mode in bits 6..4 (0, 5 and 7
// are unmapped in kernel mode) and the physical address bits 31..29 in bits 11..9.
constexpr std::uint32_t segment_eu = 1u << 3;
// True for a segment that needs no TLB and begins at physical 0, so that a virtual offset in it is
// the physical address. 0x0050 (mode 5, address bits 0) passes, 0x0250 has the same mode but
// address bits 1 and fails, and 0x0020 fails for its mode 2.
bool unmapped_at_zero(std::uint32_t cfg) {
    const unsigned mode = (cfg >> 4) & 7u;
    return (mode == 0 || mode == 5 || mode == 7) && ((cfg >> 9) & 0x7Fu) == 0;
}

// Scratch register for CP0 access from the host.
constexpr unsigned scratch_gpr = 1;

// Never a PC: the free run has no end address.
constexpr std::uint64_t no_end = 0xFFFFFFFF;

// Unicorn from begin until the PC reaches until, without an instruction count: the blocks it
// translates check no count (counting, the CPU's record that they all do, is cleared).
uc_err start_without_count(uc_struct* uc, bool& counting, std::uint64_t begin,
                           std::uint64_t until) {
    // run_one() reads this flag to learn that blocks without a count check may exist and must be
    // flushed before it counts.
    counting = false;
    return uc_emu_start(uc, begin, until, 0, 0);
}

// JALX's opcode, and the bit of Unicorn's CPU flags that says the core runs compressed code.
constexpr unsigned calibration_jalx_opcode = 0x1D;
constexpr std::uint32_t unicorn_compressed_flag = 0x400;

std::runtime_error unicorn_error(const std::string& what, uc_err err) {
    return std::runtime_error(what + ": " + uc_strerror(err));
}

// Flips the sign bit and subtracts it again, which fills the upper bits without a branch: for 8
// bits, 0x80 gives 0 - 0x80 = 0xFFFFFF80, and 0x7F gives 0xFF - 0x80 = 0x7F. A width of 32 gets
// its mask separately because shifting a 32-bit value by 32 is undefined. bits must be 1 to 32.
std::uint32_t sign_extend(std::uint32_t value, unsigned bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    value &= (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u);
    return (value ^ sign) - sign;
}

// For example rt 1, register 12, select 0 gives 0x40016000; mtc0_word() gives 0x40816000 for the
// same fields.
std::uint32_t mfc0_word(unsigned rt, unsigned reg, unsigned sel) {
    return 0x40000000u | (rt << 16) | (reg << 11) | (sel & 7u);
}

std::uint32_t mtc0_word(unsigned rt, unsigned reg, unsigned sel) {
    return 0x40800000u | (rt << 16) | (reg << 11) | (sel & 7u);
}

// nanoMIPS MFC0 and MTC0 (POOL32A0, minor codes 0x06 and 0x0E in bits 9..3): rt in 25..21, the
// CP0 register in 20..16, the select in 15..11.
std::uint32_t nanomips_mfc0_word(unsigned rt, unsigned reg, unsigned sel) {
    // The select has five bits here, against three in MIPS32. rt 1, register 12, select 0 gives
    // 0x202C0030.
    return 0x20000030u | (rt << 21) | (reg << 16) | ((sel & 0x1Fu) << 11);
}

std::uint32_t nanomips_mtc0_word(unsigned rt, unsigned reg, unsigned sel) {
    return 0x20000070u | (rt << 21) | (reg << 16) | ((sel & 0x1Fu) << 11);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Unicorn 2.0.1 never frees the bitmaps it makes when a store hits a page holding translated
// code (tb_invalidate_phys_page_fast), not even in uc_close; the board's programs store next to
// their code all the time. Not a leak of this program's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:tb_invalidate_phys_page_fast\n";
}
#endif

int exception_code_of_unicorn_interrupt(std::uint32_t unicorn_number) noexcept {
    // Indexed by Unicorn's number: -1 where no ExcCode applies (resets, debug events).
    static constexpr int codes[] = {
        -1,
        -1,
        -1,
        -1,
        -1,
        -1,
        -1,                      // reset .. NMI
        mips_exc::machine_check, // 7
        mips_exc::interrupt,     // 8
        -1,
        -1,                             // debug data / instruction break
        mips_exc::watch,                // 11 instruction watch
        mips_exc::address_load,         // 12
        mips_exc::address_store,        // 13
        mips_exc::tlb_load,             // 14 fetch TLB refill
        mips_exc::bus_error_fetch,      // 15
        mips_exc::breakpoint,           // 16 SDBBP
        mips_exc::syscall,              // 17
        mips_exc::breakpoint,           // 18 BREAK
        mips_exc::coprocessor_unusable, // 19
        mips_exc::reserved_instruction, // 20
        mips_exc::overflow,             // 21
        mips_exc::trap,                 // 22
        mips_exc::floating_point,       // 23
        mips_exc::watch,                // 24 data watch
        mips_exc::tlb_load,             // 25 TLB refill on load
        mips_exc::tlb_load,             // 26
        mips_exc::tlb_store,            // 27
        mips_exc::bus_error_data,       // 28
        25,                             // 29 thread
        22,                             // 30 MDMX
        18,                             // 31 CP2
        30,                             // 32 cache error
        26,                             // 33 DSP disabled
        mips_exc::msa_disabled,         // 34
        14,                             // 35 MSA floating point
        20,                             // 36 execute inhibit
        19,                             // 37 read inhibit
    };
    // The table covers numbers 0 to 37; a larger one gets -1 as well instead of reading past the
    // end.
    return unicorn_number < sizeof(codes) / sizeof(codes[0]) ? codes[unicorn_number] : -1;
}

// Sorts a word by what step_debug() has to do with it: resolve a branch, offer a load or store to
// the handler, move a CP0 register, report DERET or SDBBP, or refuse it. Whatever matches no case
// keeps the default kind. The register fields are filled in for every word, whether or not the
// instruction uses them, so callers may read them without asking for the format first.
decoded_instruction decode_mips32(std::uint32_t word) noexcept {
    decoded_instruction d;
    const unsigned opcode = word >> 26;
    d.rs = static_cast<std::uint8_t>((word >> 21) & 31u);
    d.rt = static_cast<std::uint8_t>((word >> 16) & 31u);
    d.rd = static_cast<std::uint8_t>((word >> 11) & 31u);
    // The cast through a 16-bit signed type extends the sign: 0xFFFF becomes -1.
    const std::int32_t immediate = static_cast<std::int16_t>(word & 0xFFFFu);
    const unsigned funct = word & 0x3Fu;

    // The offset counts from the delay slot, in words. An immediate of 0xFFFF gives -4, and from
    // the delay slot at pc + 4 that is the branch itself.
    auto branch = [&](branch_condition condition, bool likely, std::uint8_t link) {
        d.kind = instruction_kind::branch;
        d.condition = condition;
        d.likely = likely;
        d.link_register = link;
        d.offset = immediate * 4;
    };
    auto memory = [&](instruction_kind kind, unsigned size, bool sign) {
        d.kind = kind;
        d.size = static_cast<std::uint8_t>(size);
        d.sign_extend = sign;
        d.offset = immediate;
    };

    switch (opcode) {
    case 0x00: // SPECIAL
        // JR and JALR take their target from rs. A link register of 0 means no link, so JR and a
        // JALR that names $0 both leave the return address unsaved.
        if (funct == 0x08 || funct == 0x09) {
            d.kind = instruction_kind::branch;
            d.register_jump = true;
            d.link_register = funct == 0x09 ? d.rd : 0;
        }
        break;
    case 0x01: // REGIMM
        // In REGIMM the rt field extends the opcode: bit 0 picks >= 0 over < 0, bit 1 the likely
        // form, and bit 4 a link through $31. 0x13 is therefore >= 0, likely and linking. Other
        // values fall through undecoded.
        switch (d.rt) {
        case 0x00:
            branch(branch_condition::less_zero, false, 0);
            break;
        case 0x01:
            branch(branch_condition::greater_equal_zero, false, 0);
            break;
        case 0x02:
            branch(branch_condition::less_zero, true, 0);
            break;
        case 0x03:
            branch(branch_condition::greater_equal_zero, true, 0);
            break;
        case 0x10:
            branch(branch_condition::less_zero, false, 31);
            break;
        case 0x11:
            branch(branch_condition::greater_equal_zero, false, 31);
            break;
        case 0x12:
            branch(branch_condition::less_zero, true, 31);
            break;
        case 0x13:
            branch(branch_condition::greater_equal_zero, true, 31);
            break;
        default:
            break;
        }
        break;
    case 0x02:
    case 0x03: // J, JAL
        d.kind = instruction_kind::branch;
        d.region_jump = true;
        // Holds the low 28 bits only; step_debug() adds the top four from the delay slot's
        // address. A field of 0x100 gives 0x400, and a J at 0xBFC00000 then goes to 0xB0000400.
        d.region_target = (word & 0x03FFFFFFu) << 2;
        d.link_register = opcode == 0x03 ? 31 : 0;
        break;
    case 0x04:
        branch(branch_condition::equal, false, 0);
        break;
    case 0x05:
        branch(branch_condition::not_equal, false, 0);
        break;
    case 0x06:
        branch(branch_condition::less_equal_zero, false, 0);
        break;
    case 0x07:
        branch(branch_condition::greater_zero, false, 0);
        break;
    // Opcodes 0x14 to 0x17 repeat 0x04 to 0x07 as likely branches, whose delay slot finish_step()
    // skips when the branch is not taken.
    case 0x14:
        branch(branch_condition::equal, true, 0);
        break;
    case 0x15:
        branch(branch_condition::not_equal, true, 0);
        break;
    case 0x16:
        branch(branch_condition::less_equal_zero, true, 0);
        break;
    case 0x17:
        branch(branch_condition::greater_zero, true, 0);
        break;
    case 0x10: // COP0
        if (d.rs == 0x00 || d.rs == 0x04) {
            d.kind = d.rs == 0 ? instruction_kind::mfc0 : instruction_kind::mtc0;
            d.cp0_register = d.rd;
            d.cp0_select = static_cast<std::uint8_t>(word & 7u);
        } else if ((d.rs & 0x10u) != 0) {
            // ERET and WAIT are marked so that step_debug() answers them with a reserved
            // instruction exception; on the scratch page ERET would leave for the address in EPC
            // or ErrorEPC and WAIT would halt the core there.
            if (funct == 0x1F)
                d.kind = instruction_kind::deret;
            else if (funct == 0x18 || funct == 0x20)
                d.kind = instruction_kind::unsupported; // ERET, WAIT
        }
        break;
    case 0x11: // COP1: BC1, the MIPS-3D and MSA branches
        // A coprocessor branch run on the scratch page would count its target from that page and
        // not from the program's pc, so these are refused instead of executed.
        if (d.rs == 0x08 || d.rs == 0x09 || d.rs == 0x0A || d.rs == 0x0B || d.rs == 0x0F ||
            d.rs >= 0x18)
            d.kind = instruction_kind::unsupported;
        break;
    case 0x12: // COP2: BC2
        if (d.rs == 0x08)
            d.kind = instruction_kind::unsupported;
        break;
    case 0x1C: // SPECIAL2
        if (funct == 0x3F)
            d.kind = instruction_kind::sdbbp;
        break;
    case 0x1D: // JALX
        d.kind = instruction_kind::unsupported;
        break;
    case 0x20:
        memory(instruction_kind::load, 1, true);
        break;
    case 0x21:
        memory(instruction_kind::load, 2, true);
        break;
    case 0x23:
        memory(instruction_kind::load, 4, false);
        break;
    case 0x24:
        memory(instruction_kind::load, 1, false);
        break;
    case 0x25:
        memory(instruction_kind::load, 2, false);
        break;
    case 0x28:
        memory(instruction_kind::store, 1, false);
        break;
    case 0x29:
        memory(instruction_kind::store, 2, false);
        break;
    case 0x2B:
        memory(instruction_kind::store, 4, false);
        break;
    case 0x22:
    case 0x26:
    case 0x2A:
    case 0x2E: // LWL LWR SWL SWR
    case 0x2F:
    case 0x33: // CACHE PREF
    case 0x30:
    case 0x38: // LL SC
    case 0x31:
    case 0x32:
    case 0x35:
    case 0x36: // LWC1 LWC2 LDC1 LDC2
    case 0x39:
    case 0x3A:
    case 0x3D:
    case 0x3E: // SWC1 SWC2 SDC1 SDC2
        // Marks accesses that neither the handler's load() and store() nor interpret_memory()
        // carry out. step_debug() needs the offset just to find the address and ask whether the
        // handler claims it.
        d.other_memory = true;
        d.offset = immediate;
        break;
    default:
        break;
    }
    return d;
}

// Comparisons with zero are signed: an rs of 0xFFFFFFFF is -1, so less_zero is taken and
// greater_zero is not. Equality needs no sign and compares the raw words; rt_value matters to
// those two conditions alone.
bool branch_taken(const decoded_instruction& branch, std::uint32_t rs_value,
                  std::uint32_t rt_value) noexcept {
    const auto rs = static_cast<std::int32_t>(rs_value);
    switch (branch.condition) {
    case branch_condition::always:
        return true;
    case branch_condition::equal:
        return rs_value == rt_value;
    case branch_condition::not_equal:
        return rs_value != rt_value;
    case branch_condition::less_equal_zero:
        return rs <= 0;
    case branch_condition::greater_zero:
        return rs > 0;
    case branch_condition::less_zero:
        return rs < 0;
    case branch_condition::greater_equal_zero:
        return rs >= 0;
    }
    return false;
}

debug_access_handler::~debug_access_handler() = default;

// A handler that does not override this answers for no CP0 register, and an MFC0 in step_debug()
// goes on to its other sources.
std::optional<std::uint32_t> debug_access_handler::read_cp0(unsigned, unsigned) {
    return std::nullopt;
}

// Likewise, false leaves an MTC0 to the cache registers or to Unicorn.
bool debug_access_handler::write_cp0(unsigned, unsigned, std::uint32_t) {
    return false;
}

unicorn_cpu::unicorn_cpu(const cpu_profile& profile, std::uint32_t scratch_physical)
    : profile_(profile), scratch_physical_(scratch_physical) {
    if (profile.register_bits != 32)
        throw std::invalid_argument(profile.description() +
                                    ": only 32-bit MIPS cores can be simulated");
    // A page below 512 MiB has a kseg1 address, which scratch_virtual() normally hands out:
    // physical 0x1000 is fetched at 0xA0001000.
    if (scratch_physical % page_size != 0 || scratch_physical >= unmapped_segment_size)
        throw std::invalid_argument("the scratch page must be a page below 512 MiB");
    const int mode =
        UC_MODE_MIPS32 |
        (profile.byte_order == cpu_byte_order::big ? UC_MODE_BIG_ENDIAN : UC_MODE_LITTLE_ENDIAN);
    uc_err err = uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(mode), &uc_);
    if (err != UC_ERR_OK)
        throw unicorn_error("cannot create the MIPS core", err);
    try {
        // Unicorn accepts a CPU model only before the engine is initialised, so this has to come
        // ahead of the first mapping and the hooks.
        err = uc_ctl_set_cpu_model(uc_, profile.unicorn_model);
        if (err != UC_ERR_OK)
            throw unicorn_error("cannot select " + profile.description(), err);
        map_ram(scratch_physical, page_size);
        uc_hook hook;
        // A begin address above the end, here 1 and 0, makes a Unicorn hook cover all addresses;
        // the interrupt hook is added in the same way.
        err =
            uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&on_block), this, 1, 0);
        if (err == UC_ERR_OK)
            err = uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&on_interrupt),
                              this, 1, 0);
        if (err != UC_ERR_OK)
            throw unicorn_error("cannot hook the MIPS core", err);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the engine is closed here
        // before the exception goes on.
        uc_close(uc_);
        throw;
    }
    if ((profile.config[3] & config3_sc) != 0) {
        // Debug code may make kseg1 unmapped with virtual = physical (to reach physical memory
        // beyond 512 MiB), which leaves the scratch page unreachable there: the scratch word
        // then runs through the low segment where that maps it. The words are those at reset.
        std::array<std::uint32_t, 3> words{};
        // These reads run on the scratch page themselves. segctl_ stays empty until all three are
        // done, so scratch_virtual() answers with kseg1 for them. A word that cannot be read
        // counts as 0, which unmapped_at_zero() takes for an unmapped segment at physical 0.
        for (unsigned i = 0; i < 3; ++i)
            words[i] = read_cp0(segctl_register, first_segctl_select + i).value_or(0);
        segctl_ = words;
    }
    find_compressed_flag();
}

// Learns where Unicorn's saved context keeps the compressed-code flag by running one JALX on the
// scratch page and comparing the contexts before and after it. The offset is recorded only when
// the jump arrives without an interrupt and a word differs in exactly that bit. Otherwise
// compressed() stays false and set_compressed(true) fails, which is how a core without compressed
// code behaves. The context from before is put back at the end, so the trial leaves the registers
// as they were.
void unicorn_cpu::find_compressed_flag() {
    if (nanomips())
        return;
    // The state is opaque: its bytes are compared and changed as a whole (its header is the same
    // in every copy).
    const std::size_t size = uc_context_size(uc_);
    uc_context* before = nullptr;
    if (uc_context_alloc(uc_, &before) != UC_ERR_OK)
        return;
    if (uc_context_alloc(uc_, &mode_state_) != UC_ERR_OK) {
        uc_context_free(before);
        // Null tells the destructor that there is no context to free.
        mode_state_ = nullptr;
        return;
    }
    uc_context_save(uc_, before);
    const std::uint32_t start = scratch_virtual().address;
    // JALX stands at start, a NOP in its delay slot at start + 4, and the target directly behind.
    // The start below ends on reaching the target, so no compressed instruction is executed.
    const std::uint32_t target = start + 8;
    write_word(scratch_physical_, calibration_jalx_opcode << 26 | ((target >> 2) & 0x03FFFFFFu));
    write_word(scratch_physical_ + 4, 0);
    drop_written_code();
    last_interrupt_ = -1;
    // Keeps on_block() from acting on a stop request or a budget during the trial.
    stepping_ = true;
    const uc_err err = start_without_count(uc_, counting_, start, target);
    stepping_ = false;
    if (err == UC_ERR_OK && last_interrupt_ < 0 && pc() == target) {
        uc_context_save(uc_, mode_state_);
        const auto* was = reinterpret_cast<const unsigned char*>(before);
        const auto* now = reinterpret_cast<const unsigned char*>(mode_state_);
        for (std::size_t at = 0; at + 4 <= size; at += 4) {
            std::uint32_t a = 0;
            std::uint32_t b = 0;
            std::memcpy(&a, was + at, 4);
            std::memcpy(&b, now + at, 4);
            // The word must differ in this one bit and have it set afterwards. Words that the jump
            // changed in another way, such as the PC or the link register, do not match.
            if ((a ^ b) == unicorn_compressed_flag && (b & unicorn_compressed_flag) != 0) {
                compressed_flag_offset_ = at;
                break;
            }
        }
    }
    last_interrupt_ = -1;
    // Restores the registers and the MIPS32 mode. mode_state_ is kept as the buffer that
    // compressed() and set_compressed() save into.
    uc_context_restore(uc_, before);
    uc_context_free(before);
}

bool unicorn_cpu::compressed() const {
    if (!compressed_flag_offset_)
        return false;
    // The context is saved anew on every call, because the program may have switched modes since;
    // the earlier contents of mode_state_ do not matter.
    uc_context_save(uc_, mode_state_);
    std::uint32_t flags = 0;
    std::memcpy(&flags,
                reinterpret_cast<const unsigned char*>(mode_state_) + *compressed_flag_offset_, 4);
    return (flags & unicorn_compressed_flag) != 0;
}

// Returns whether the core is now in the mode asked for. Without a known flag only a request for
// MIPS32 code succeeds, and unicorn_board_cpu::set_pc() uses that answer to decide whether bit 0
// of an address is an ISA bit to strip or part of the address.
bool unicorn_cpu::set_compressed(bool on) {
    if (!compressed_flag_offset_)
        return !on;
    // Must be a fresh copy: restoring it writes back the whole register state, and an old one
    // would undo everything since it was taken.
    uc_context_save(uc_, mode_state_);
    auto* flags_at = reinterpret_cast<unsigned char*>(mode_state_) + *compressed_flag_offset_;
    std::uint32_t flags = 0;
    std::memcpy(&flags, flags_at, 4);
    if (((flags & unicorn_compressed_flag) != 0) == on)
        return true;
    flags ^= unicorn_compressed_flag;
    std::memcpy(flags_at, &flags, 4);
    uc_context_restore(uc_, mode_state_);
    return true;
}

unicorn_cpu::~unicorn_cpu() {
    if (mode_state_ != nullptr)
        uc_context_free(mode_state_);
    // The engine is closed before the pages are unmapped, since it works directly on them. A
    // shared block is not owned and is only detached from, as other cores may still run on it.
    uc_close(uc_);
    for (const region& r : regions_) {
        if (r.host != nullptr && r.owned) {
            ::munmap(r.host, r.size);
        }
    }
    if (shared_) {
        shared_->detach(shared_slot_);
    }
}

// The sums are made in 64 bits so that a region may end exactly at 4 GiB: 0xFFFF0000 plus 0x10000
// is 0x100000000, which would wrap to 0 in 32 bits and pass for a tiny address.
void unicorn_cpu::check_new_region(std::uint32_t physical, std::uint32_t size) const {
    if (size == 0 || physical % page_size != 0 || size % page_size != 0 ||
        std::uint64_t{physical} + size > 0x100000000ull)
        throw std::runtime_error("memory regions must be whole pages inside 4 GiB");
    for (const region& r : regions_) {
        // Both ranges are half open, so a region may begin right where another ends; in_ram() then
        // treats the two as one stretch.
        if (physical < std::uint64_t{r.physical} + r.size &&
            r.physical < std::uint64_t{physical} + size)
            throw std::runtime_error("memory region overlaps another one");
    }
}

void unicorn_cpu::map_ram(std::uint32_t physical, std::uint32_t size) {
    check_new_region(physical, size);
    // Zero pages taken from the system as they are first touched, as Unicorn's own would be.
    void* host = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (host == MAP_FAILED)
        throw std::runtime_error("cannot allocate " + std::to_string(size) + " bytes of RAM");
    // Unicorn uses the host pages themselves, not a copy. That is why host_bytes() can serve reads
    // and writes without calling the engine, and why the pages must stay mapped until it is
    // closed.
    const uc_err err = uc_mem_map_ptr(uc_, physical, size, UC_PROT_ALL, host);
    if (err != UC_ERR_OK) {
        ::munmap(host, size);
        throw unicorn_error("cannot map RAM", err);
    }
    regions_.push_back({physical, size, true, static_cast<std::uint8_t*>(host)});
}

// Maps a block that several cores may share. The region is entered as not owned, so the destructor
// leaves its bytes alone, and shared_ holds a reference that keeps the block alive. The slot from
// attach() identifies this core when written ranges are noted and taken. ram must not be null, and
// a second block is refused because there is only one set of shared_ members.
void unicorn_cpu::map_shared_ram(std::uint32_t physical, const std::shared_ptr<shared_ram>& ram) {
    if (shared_) {
        throw std::runtime_error("a core maps one block of shared RAM");
    }
    check_new_region(physical, ram->size());
    const uc_err err = uc_mem_map_ptr(uc_, physical, ram->size(), UC_PROT_ALL, ram->bytes());
    if (err != UC_ERR_OK) {
        throw unicorn_error("cannot map shared RAM", err);
    }
    regions_.push_back({physical, ram->size(), true, ram->bytes(), false});
    shared_ = ram;
    shared_physical_ = physical;
    shared_slot_ = ram->attach();
}

// Unicorn keeps the bare address of the callbacks object, so the object lives on the heap and
// mmio_ owns it: the vector may grow without moving it. The region is entered as not RAM, which
// makes in_ram() fail for it, so host reads and writes of physical memory do not set off device
// callbacks.
void unicorn_cpu::map_mmio(std::uint32_t physical, std::uint32_t size, mmio_read read,
                           mmio_write write) {
    check_new_region(physical, size);
    auto callbacks =
        std::make_unique<mmio_callbacks>(mmio_callbacks{std::move(read), std::move(write)});
    const uc_err err = uc_mmio_map(uc_, physical, size, &on_mmio_read, callbacks.get(),
                                   &on_mmio_write, callbacks.get());
    if (err != UC_ERR_OK)
        throw unicorn_error("cannot map an MMIO region", err);
    mmio_.push_back(std::move(callbacks));
    regions_.push_back({physical, size, false});
}

// The offset counts from the start of the region, not from physical 0. A device without a read
// callback reads as 0, and one without a write callback ignores what is stored.
std::uint64_t unicorn_cpu::on_mmio_read(uc_struct*, std::uint64_t offset, unsigned size,
                                        void* callbacks) {
    const auto* c = static_cast<mmio_callbacks*>(callbacks);
    return c->read ? c->read(static_cast<std::uint32_t>(offset), size) : 0;
}

void unicorn_cpu::on_mmio_write(uc_struct*, std::uint64_t offset, unsigned size,
                                std::uint64_t value, void* callbacks) {
    const auto* c = static_cast<mmio_callbacks*>(callbacks);
    if (c->write)
        c->write(static_cast<std::uint32_t>(offset), size, static_cast<std::uint32_t>(value));
}

// The range may cross from one region into the next as long as there is no gap. With RAM at 0 to
// 0x10000 and at 0x10000 to 0x20000, 0x20 bytes from 0xFFF0 take two rounds: address moves to
// 0x10000, then to 0x20000, past the end at 0x10010. An empty range counts as RAM at any address.
bool unicorn_cpu::in_ram(std::uint32_t physical, std::uint32_t size) const noexcept {
    std::uint64_t address = physical;
    const std::uint64_t end = std::uint64_t{physical} + size;
    while (address < end) {
        bool found = false;
        for (const region& r : regions_) {
            if (r.ram && address >= r.physical && address < std::uint64_t{r.physical} + r.size) {
                address = std::uint64_t{r.physical} + r.size;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// Answers only when a single region holds the whole range, since neighbouring regions need not be
// neighbours in host memory. On null the callers try uc_mem_read() or uc_mem_write(), which can
// cross regions.
std::uint8_t* unicorn_cpu::host_bytes(std::uint32_t physical, std::size_t size) const {
    for (const region& r : regions_) {
        if (r.host != nullptr && physical >= r.physical &&
            std::uint64_t{physical} + size <= std::uint64_t{r.physical} + r.size) {
            return r.host + (physical - r.physical);
        }
    }
    return nullptr;
}

bool unicorn_cpu::read_physical(std::uint32_t physical, void* data, std::size_t size) const {
    if (const std::uint8_t* host = host_bytes(physical, size)) {
        std::memcpy(data, host, size);
        return true;
    }
    // in_ram() takes a 32-bit size, so a larger one is refused before the cast could shorten it to
    // something that fits.
    if (size > 0xFFFFFFFFu || !in_ram(physical, static_cast<std::uint32_t>(size)))
        return false;
    return size == 0 || uc_mem_read(uc_, physical, data, size) == UC_ERR_OK;
}

bool unicorn_cpu::write_physical(std::uint32_t physical, const void* data, std::size_t size) {
    if (size > 0xFFFFFFFFu || !in_ram(physical, static_cast<std::uint32_t>(size)))
        return false;
    if (size == 0)
        return true;
    const auto length = static_cast<std::uint32_t>(size);
    if (std::uint8_t* host = host_bytes(physical, size)) {
        // Unicorn does not see this copy, so any code it translated from these bytes is now stale;
        // noting the range is what gets it dropped. A new path that writes host memory needs the
        // same call.
        std::memcpy(host, data, size);
        note_written_code(physical, length);
        return true;
    }
    if (uc_mem_write(uc_, physical, data, size) != UC_ERR_OK)
        return false;
    invalidate_code(physical, length);
    return true;
}

// Collects the ranges of host writes so that loading a program in many small pieces costs one
// invalidation at the next start instead of one per piece. A write at or near the collected range
// widens it; one farther away than written_gap has the old range dropped first and begins a new
// one. Call it after the bytes are in memory.
void unicorn_cpu::note_written_code(std::uint32_t physical, std::uint32_t size) {
    if (shared_) {
        // The other cores that map the block must not run what they translated of it before.
        const std::uint64_t first = std::max<std::uint64_t>(physical, shared_physical_);
        const std::uint64_t last = std::min<std::uint64_t>(
            std::uint64_t{physical} + size, std::uint64_t{shared_physical_} + shared_->size());
        // first and last clip the write to the shared block, and first is not below last when the
        // write lies outside it. The block gets offsets from its own start, as another core may
        // map it at a different physical address.
        if (first < last) {
            shared_->note_written(shared_slot_,
                                  static_cast<std::uint32_t>(first - shared_physical_),
                                  static_cast<std::uint32_t>(last - first));
        }
    }
    if (stepping_ || running_.load(std::memory_order_acquire)) {
        // Written from inside a run (a device that programs the flash the program runs from):
        // the run itself may fetch the new words.
        invalidate_code(physical, size);
        return;
    }
    const std::uint64_t end = std::uint64_t{physical} + size;
    // A written_end_ of 0 means that nothing is collected. After a write to 0x1000 to 0x1100, one
    // to 0x1100 to 0x1200 leaves a single range 0x1000 to 0x1200. Bytes in a bridged gap are
    // dropped along with the rest, which costs only a new translation.
    if (written_end_ != 0 && physical <= written_end_ + written_gap &&
        end + written_gap >= written_start_) {
        written_start_ = std::min<std::uint64_t>(written_start_, physical);
        written_end_ = std::max(written_end_, end);
        return;
    }
    drop_written_code();
    written_start_ = physical;
    written_end_ = end;
}

// Brings the translations up to date: first for what the shared block has noted for this core's
// slot, then for this core's own collected range. It belongs between the last write to memory and
// uc_emu_start(); a start without it could run code that has since been overwritten.
void unicorn_cpu::drop_written_code() {
    if (shared_) {
        if (const auto written = shared_->take_written(shared_slot_)) {
            invalidate_code(shared_physical_ + written->first, written->second);
        }
    }
    if (written_end_ == 0)
        return;
    invalidate_code(static_cast<std::uint32_t>(written_start_),
                    static_cast<std::uint32_t>(written_end_ - written_start_));
    // Both go back to 0, the state that note_written_code() reads as empty.
    written_start_ = 0;
    written_end_ = 0;
}

// Reads in the core's byte order: bytes 12 34 56 78 are 0x12345678 on a big-endian core and
// 0x78563412 on a little-endian one. Anything but RAM gives no value.
std::optional<std::uint32_t> unicorn_cpu::read_word(std::uint32_t physical) const {
    std::uint8_t b[4];
    if (!read_physical(physical, b, 4))
        return std::nullopt;
    if (big_endian())
        return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
               b[3];
    return std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0];
}

bool unicorn_cpu::write_word(std::uint32_t physical, std::uint32_t value) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        // The reverse of read_word(): big-endian shifts by 24, 16, 8 and 0, so the top byte goes
        // first, and little-endian by 0, 8, 16 and 24.
        const int shift = big_endian() ? 24 - 8 * i : 8 * i;
        b[i] = static_cast<std::uint8_t>(value >> shift);
    }
    return write_physical(physical, b, 4);
}

// Drops translations under both addresses that show the bytes: for 0x10 bytes at physical 0x1000
// these are 0x80001000 to 0x80001010 and 0xA0001000 to 0xA0001010. Memory from 512 MiB up appears
// in neither window, so a range is cut off there and one that begins above it is left alone.
void unicorn_cpu::invalidate_code(std::uint32_t physical, std::uint32_t size) {
    if (physical >= unmapped_segment_size || size == 0)
        return;
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t{physical} + size, unmapped_segment_size);
    // uc_ctl takes its addresses as 64-bit variadic arguments.
    for (std::uint64_t base : {std::uint64_t{kseg0}, std::uint64_t{kseg1}})
        uc_ctl_remove_cache(uc_, base + physical, base + end);
}

// The low 29 bits are the physical address: 0xBFC00000 gives 0x1FC00000. Addresses below kseg0 or
// from 0xC0000000 up have no answer here, since they depend on the TLB.
std::optional<std::uint32_t>
unicorn_cpu::unmapped_physical(std::uint32_t virtual_address) noexcept {
    if (virtual_address >= kseg0 && virtual_address < kseg1 + unmapped_segment_size)
        return virtual_address & (unmapped_segment_size - 1);
    return std::nullopt;
}

// Asks Unicorn once per register and then serves the copy in gprs_; a bit in gprs_known_ marks
// each copy that is valid. Code that starts Unicorn has to clear gprs_known_ around the start, as
// run(), run_one() and execute_on_scratch() do, or this would return values from before it.
std::uint32_t unicorn_cpu::gpr(unsigned index) const {
    if (index >= 32)
        throw std::out_of_range("GPR index out of range");
    const std::uint32_t bit = 1u << index;
    if ((gprs_known_ & bit) == 0) {
        uc_reg_read(uc_, UC_MIPS_REG_0 + static_cast<int>(index), &gprs_[index]);
        gprs_known_ |= bit;
    }
    return gprs_[index];
}

void unicorn_cpu::set_gpr(unsigned index, std::uint32_t value) {
    if (index >= 32)
        throw std::out_of_range("GPR index out of range");
    // A write to $0 is dropped without an error. The interpreter counts on that: a NOP is an SLL
    // into $0 and needs no case of its own.
    if (index != 0) {
        uc_reg_write(uc_, UC_MIPS_REG_0 + static_cast<int>(index), &value);
        gprs_[index] = value;
        gprs_known_ |= 1u << index;
    }
}

std::uint32_t unicorn_cpu::hi() const {
    std::uint32_t value = 0;
    uc_reg_read(uc_, UC_MIPS_REG_HI, &value);
    return value;
}

std::uint32_t unicorn_cpu::lo() const {
    std::uint32_t value = 0;
    uc_reg_read(uc_, UC_MIPS_REG_LO, &value);
    return value;
}

void unicorn_cpu::set_hi(std::uint32_t value) {
    uc_reg_write(uc_, UC_MIPS_REG_HI, &value);
}

void unicorn_cpu::set_lo(std::uint32_t value) {
    uc_reg_write(uc_, UC_MIPS_REG_LO, &value);
}

std::uint32_t unicorn_cpu::pc() const {
    std::uint32_t value = 0;
    uc_reg_read(uc_, UC_MIPS_REG_PC, &value);
    return value;
}

void unicorn_cpu::set_pc(std::uint32_t value) {
    uc_reg_write(uc_, UC_MIPS_REG_PC, &value);
}

// A later value for the same register and select replaces the earlier one, so there is one entry
// for each pair. An MFC0 in step_debug() sees these words through profile_cp0(); read_cp0() does
// not look at them.
void unicorn_cpu::publish_cp0(unsigned reg, unsigned sel, std::uint32_t value) {
    for (published_word& p : published_) {
        if (p.reg == reg && p.sel == sel) {
            p.value = value;
            return;
        }
    }
    published_.push_back({reg, sel, value});
}

// Published words come first and can therefore override the profile's PRId (register 15, select 0)
// and Config words (register 16). No value means that the caller must look elsewhere, not that the
// register reads as 0.
std::optional<std::uint32_t> unicorn_cpu::profile_cp0(unsigned reg, unsigned sel) const noexcept {
    for (const published_word& p : published_) {
        if (p.reg == reg && p.sel == sel)
            return p.value;
    }
    if (reg == 15 && sel == 0)
        return profile_.prid;
    if (reg == 16 && sel < profile_.config.size())
        return profile_.config[sel];
    return std::nullopt;
}

// Runs one word on the scratch page, then puts back PC, mode and Status, while the GPRs keep what
// the instruction did to them. Returns -1 when it ran, an ExcCode of 0 or more when it raised an
// exception, and -2 when Unicorn reported an error without one. The word must not be a branch,
// which would leave the scratch page; step_debug() resolves those itself.
int unicorn_cpu::execute_on_scratch(std::uint32_t word) {
    const decoded_instruction d = decode_instruction(word);
    if (d.kind == instruction_kind::mtc0 && d.cp0_register == status_register &&
        d.cp0_select == 0) {
        // Run on the scratch page, a write that leaves kernel mode would fault fetching the next
        // address; Unicorn's register interface writes Status (and the modes) as MTC0 does.
        const std::uint32_t value = gpr(d.rt);
        uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &value);
        return -1;
    }
    const std::uint32_t saved_pc = pc();
    // The word is MIPS32 code whatever code the core stopped in.
    const bool was_compressed = compressed();
    if (was_compressed)
        set_compressed(false);
    // Debug code runs in kernel mode: lift a user or supervisor program there for the one
    // instruction (through EXL, which keeps the user segment mapped).
    std::uint32_t status = 0;
    uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &status);
    const scratch_fetch fetch = scratch_virtual();
    std::uint32_t raised = 0;
    // A user program with Status 0x10 runs the word with 0x12. If the scratch page is reachable
    // only with ERL set, that bit joins in and makes it 0x16. A core already at EXL or ERL is in
    // kernel mode and needs no lift for privilege.
    if ((status & (status_exl | status_erl)) == 0 && (status & status_ksu) != 0)
        raised |= status_exl;
    if (fetch.needs_erl && (status & status_erl) == 0)
        raised |= status_erl;
    const bool lifted = raised != 0;
    if (lifted) {
        const std::uint32_t kernel = status | raised;
        uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &kernel);
    }

    // A nanoMIPS word goes to memory first halfword first, in the core's byte order.
    write_word(scratch_physical_, nanomips() ? nanomips_stream_word(word, big_endian()) : word);
    const std::uint64_t start = fetch.address;
    last_interrupt_ = -1;
    // on_block() now ignores stop requests and budgets, so the one word cannot be cut short, and a
    // write to RAM made by a device callback during it drops translations at once.
    stepping_ = true;
    gprs_known_ = 0;
    // Successive words go to the same scratch address. Without this Unicorn could run its
    // translation of the previous word again.
    drop_written_code();
    const uc_err err = start_without_count(uc_, counting_, start, start + 4);
    gprs_known_ = 0;
    stepping_ = false;

    if (lifted) {
        uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &status);
        // An MFC0 of Status has just read the raised bits, so rt is corrected to the program's own
        // value, 0x10 instead of 0x12 in the case above. If the word raised an exception, rt was
        // not written and stays as it is.
        if (d.kind == instruction_kind::mfc0 && d.cp0_register == status_register &&
            d.cp0_select == 0 && last_interrupt_ < 0)
            set_gpr(d.rt, status); // not the lifted value
    }
    set_pc(saved_pc);
    if (was_compressed)
        set_compressed(true);
    if (last_interrupt_ >= 0) {
        // An interrupt number without an ExcCode is reported as a reserved instruction, so the
        // result cannot be mistaken for -1, the sign of success.
        const int code =
            exception_code_of_unicorn_interrupt(static_cast<std::uint32_t>(last_interrupt_));
        return code >= 0 ? code : mips_exc::reserved_instruction;
    }
    return err == UC_ERR_OK ? -1 : -2;
}

// Picks the address that the scratch word is fetched from. It is kseg1 while that segment still
// shows physical memory from 0, then the low segment, then the low segment with ERL raised by the
// caller. When none of these fits, kseg1 is returned all the same. For a scratch page at 0x1000
// the answer is thus 0xA0001000 or 0x1000.
unicorn_cpu::scratch_fetch unicorn_cpu::scratch_virtual() const noexcept {
    // SegCtl1's low half is kseg1's configuration, SegCtl2's high half that of the low 1 GiB,
    // which with its EU bit (3) set is unmapped from physical 0 while Status.ERL is set.
    if (!segctl_ || unmapped_at_zero((*segctl_)[1] & 0xFFFFu))
        return {kseg1 + scratch_physical_, false};
    const std::uint32_t low = (*segctl_)[2] >> 16;
    if (unmapped_at_zero(low))
        return {scratch_physical_, false};
    if ((low & segment_eu) != 0)
        return {scratch_physical_, true};
    return {kseg1 + scratch_physical_, false};
}

// Keeps segctl_ in step with the core: selects 2, 3 and 4 go to entries 0, 1 and 2.
// scratch_virtual() needs the copy because reading the registers themselves would already take a
// working scratch address. Call it only after the write has succeeded; cores without Segment
// Control have no segctl_ and skip it.
void unicorn_cpu::note_cp0_write(unsigned reg, unsigned sel, std::uint32_t value) noexcept {
    if (segctl_ && reg == segctl_register && sel >= first_segctl_select &&
        sel < first_segctl_select + 3)
        (*segctl_)[sel - first_segctl_select] = value;
}

// Registers that the profile says the core lacks read as 0, the cache arrays answer for theirs,
// and the rest is read by an MFC0 on the scratch page. No value comes back for a register or
// select out of range, or when the MFC0 raises an exception.
std::optional<std::uint32_t> unicorn_cpu::read_cp0(unsigned reg, unsigned sel) {
    if (reg >= 32 || sel >= 8)
        return std::nullopt;
    if (profile_.cache_registers.lacks(reg, sel))
        return 0;
    if (caches_) {
        if (const std::optional<std::uint32_t> value = caches_->read_cp0(reg, sel))
            return value;
    }
    // MFC0 needs a GPR to deliver into, and $1 belongs to the program. Its value is saved here and
    // put back whether or not the read succeeds.
    const std::uint32_t saved = gpr(scratch_gpr);
    const int result = execute_on_scratch(nanomips() ? nanomips_mfc0_word(scratch_gpr, reg, sel)
                                                     : mfc0_word(scratch_gpr, reg, sel));
    const std::uint32_t value = gpr(scratch_gpr);
    set_gpr(scratch_gpr, saved);
    if (result != -1)
        return std::nullopt;
    return value;
}

// A write to a register that the core lacks reports success and changes nothing, which matches the
// 0 that read_cp0() gives for it. Other failures, including an exception raised by the MTC0,
// return false. $1 is borrowed and put back as in read_cp0().
bool unicorn_cpu::write_cp0(unsigned reg, unsigned sel, std::uint32_t value) {
    if (reg >= 32 || sel >= 8)
        return false;
    if (profile_.cache_registers.lacks(reg, sel))
        return true;
    if (caches_ && caches_->write_cp0(reg, sel, value))
        return true;
    const std::uint32_t saved = gpr(scratch_gpr);
    set_gpr(scratch_gpr, value);
    const int result = execute_on_scratch(nanomips() ? nanomips_mtc0_word(scratch_gpr, reg, sel)
                                                     : mtc0_word(scratch_gpr, reg, sel));
    set_gpr(scratch_gpr, saved);
    if (result == -1)
        note_cp0_write(reg, sel, value);
    return result == -1;
}

// Unicorn calls this before it runs a block. The start and size recorded here are what run() later
// uses to place an exception, so they are stored ahead of any early return.
void unicorn_cpu::on_block(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self) {
    auto* cpu = static_cast<unicorn_cpu*>(self);
    cpu->block_start_ = static_cast<std::uint32_t>(address);
    cpu->block_size_ = size;
    if (cpu->stepping_)
        return;
    // A stop from the block hook comes before the block runs.
    if (cpu->stop_requested_.load(std::memory_order_relaxed)) {
        uc_emu_stop(uc);
        return;
    }
    // The budget is tested before the block is counted, so a run ends at a block boundary and may
    // go over. With a budget of 10 and blocks of 8 instructions, the second block still starts at
    // 8, and the third is stopped at 16. A budget of 0 means no limit.
    if (cpu->budget_ != 0 && cpu->block_instructions_ >= cpu->budget_) {
        cpu->budget_hit_ = true;
        uc_emu_stop(uc);
        return;
    }
    cpu->block_instructions_ += size / 4;
}

// Stores Unicorn's raw number and stops the engine; the method that started it translates the
// number afterwards. Those methods set last_interrupt_ to -1 before the start, so 0 or more means
// that an exception ended it.
void unicorn_cpu::on_interrupt(uc_struct* uc, std::uint32_t number, void* self) {
    auto* cpu = static_cast<unicorn_cpu*>(self);
    // Unicorn does not deliver exceptions to the guest; left alone it would go on at a stale
    // PC.
    cpu->last_interrupt_ = static_cast<int>(number);
    uc_emu_stop(uc);
}

// Only sets an atomic flag and does not touch the engine, so another thread may call it during a
// run. on_block() sees the flag at the next block. With no run in progress the request stays
// pending and ends the next run() before it executes anything.
void unicorn_cpu::request_stop() noexcept {
    stop_requested_.store(true, std::memory_order_release);
}

// unicorn_board_cpu::run_slice() calls this first, so that a request left from earlier does not
// end the slice at its start.
void unicorn_cpu::clear_stop_request() noexcept {
    stop_requested_.store(false, std::memory_order_release);
}

// Runs from the current PC until a stop request, the budget, an exception or a Unicorn error. The
// cause is worked out afterwards in a fixed order: exception first, then error, then budget, and a
// stop request as what remains. An exception leaves the PC at the reported address, so the caller
// can inspect the core or resume from there.
run_outcome unicorn_cpu::run(std::uint64_t instruction_budget) {
    run_outcome outcome;
    if (stop_requested_.exchange(false, std::memory_order_acq_rel)) {
        outcome.reason = stop_reason::requested;
        outcome.pc = pc();
        return outcome;
    }
    budget_ = instruction_budget;
    budget_hit_ = false;
    block_instructions_ = 0;
    // If an exception comes before a block has been entered, as when the first fetch fails,
    // on_block() has recorded nothing and this PC is the one reported.
    block_start_ = pc();
    block_size_ = 0;
    last_interrupt_ = -1;
    // While this is set, note_written_code() drops translations at once instead of collecting
    // them, since the next start would be too late for code that is running now.
    running_.store(true, std::memory_order_release);
    gprs_known_ = 0;
    drop_written_code();
    const uc_err err = start_without_count(uc_, counting_, pc(), no_end);
    gprs_known_ = 0;
    running_.store(false, std::memory_order_release);
    outcome.instructions = block_instructions_;

    if (last_interrupt_ >= 0) {
        const auto number = static_cast<std::uint32_t>(last_interrupt_);
        outcome.exception_code = exception_code_of_unicorn_interrupt(number);
        if (number == unicorn_sdbbp) {
            // SDBBP ends its block, so it is the block's last instruction (16 bits long in
            // compressed code).
            outcome.reason = stop_reason::sdbbp;
            const std::uint32_t sdbbp_size = compressed() ? 2 : 4;
            // A 12-byte block at 0x80001000 puts the SDBBP at 0x80001008 in MIPS32 code and at
            // 0x8000100A in compressed code. With a block size of 0 the start itself is reported
            // instead of an address below it.
            outcome.pc = block_start_ + (block_size_ >= sdbbp_size ? block_size_ - sdbbp_size : 0);
        } else {
            outcome.reason = stop_reason::exception;
            // For other exceptions the address is that of the block's first instruction, which may
            // lie before the one that raised it.
            outcome.pc = block_start_;
        }
        set_pc(outcome.pc);
        // The run has ended, so a request that came in meanwhile is fulfilled; left set, it would
        // end the next run at once.
        stop_requested_.store(false, std::memory_order_release);
        return outcome;
    }
    outcome.pc = pc();
    if (err != UC_ERR_OK) {
        outcome.reason = stop_reason::fault;
        outcome.message = uc_strerror(err);
    } else if (budget_hit_) {
        // A stop request that arrives just now is not cleared here and takes effect at the next
        // run.
        outcome.reason = stop_reason::budget;
    } else {
        outcome.reason = stop_reason::requested;
        stop_requested_.store(false, std::memory_order_release);
    }
    return outcome;
}

// Runs a single instruction by giving Unicorn a count of 1. If it raises an exception or Unicorn
// reports an error, the PC is put back to the instruction and reported there, so the caller sees a
// core that has not moved on. Stop requests are neither heeded nor cleared, because on_block()
// returns early while stepping_ is set.
run_outcome unicorn_cpu::run_one() {
    run_outcome outcome;
    const std::uint32_t at = pc();
    budget_ = 0;
    budget_hit_ = false;
    block_instructions_ = 0;
    last_interrupt_ = -1;
    stepping_ = true;
    gprs_known_ = 0;
    drop_written_code();
    if (!counting_) {
        // Quirk: code translated since the last start without a count has no count check, and
        // would run on past the one instruction (through the program's loop, past the break
        // watch); the count's hook stays for the translations of counted starts.
        uc_ctl_flush_tlb(uc_);
        // Stays true until start_without_count() clears it, so a series of single steps pays for
        // one flush only.
        counting_ = true;
    }
    const uc_err err = uc_emu_start(uc_, at, no_end, 0, 1);
    gprs_known_ = 0;
    stepping_ = false;
    outcome.instructions = 1;
    if (last_interrupt_ >= 0) {
        const auto number = static_cast<std::uint32_t>(last_interrupt_);
        outcome.exception_code = exception_code_of_unicorn_interrupt(number);
        outcome.reason = number == unicorn_sdbbp ? stop_reason::sdbbp : stop_reason::exception;
        outcome.pc = at;
        set_pc(at);
        return outcome;
    }
    outcome.pc = pc();
    if (err != UC_ERR_OK) {
        outcome.reason = stop_reason::fault;
        outcome.message = uc_strerror(err);
        outcome.pc = at;
        set_pc(at);
    }
    return outcome;
}

// Does nothing for a core without caches, or when the arrays exist already, so a repeated call
// keeps their contents. The arrays read memory through this object, which therefore must not be
// moved while they exist.
void unicorn_cpu::enable_cache_arrays() {
    if (!profile_.has_caches || caches_)
        return;
    caches_ = std::make_unique<cache_arrays>(
        profile_, [this](std::uint32_t physical, void* data, std::size_t size) {
            return read_physical(physical, data, size);
        });
}

std::optional<std::uint32_t> unicorn_cpu::locked_code(std::uint32_t address) const {
    return caches_ ? caches_->locked_code(address) : std::nullopt;
}

// Forgets a branch whose delay slot has not run yet. Call it when execution goes on somewhere
// else; otherwise the next instruction would be taken for that delay slot and followed by a jump
// to the old target.
void unicorn_cpu::reset_debug_flow() noexcept {
    branch_pending_ = false;
}

// Works out where execution goes after an instruction and carries a branch over to the step of its
// delay slot. A taken branch at 0x100 to 0x200 gives 0x104 and leaves 0x200 pending; the step at
// 0x104 then reports in_delay_slot and gives 0x200. A likely branch that is not taken gives 0x108
// at once and leaves nothing pending.
debug_step unicorn_cpu::finish_step(std::uint32_t pc, bool was_branch, std::uint32_t branch_target,
                                    bool branch_is_taken, bool likely) {
    debug_step step;
    step.in_delay_slot = branch_pending_;
    if (branch_pending_) {
        step.next_pc = pending_target_;
        branch_pending_ = false;
    } else if (was_branch && !branch_is_taken && likely) {
        step.next_pc = pc + 8; // the delay slot is annulled
    } else {
        step.next_pc = pc + 4;
        if (was_branch) {
            branch_pending_ = true;
            // A branch that is not taken still has a delay slot, so pc + 8 is left pending: the
            // slot is reported as one, and a further branch in it is refused.
            pending_target_ = branch_is_taken ? branch_target : pc + 8;
        }
    }
    return step;
}

// Does an aligned load or store of RAM through kseg0 or kseg1 without starting Unicorn. False
// hands the instruction to the scratch path, where Unicorn translates the address, calls devices
// and raises the exceptions.
bool unicorn_cpu::interpret_memory(const decoded_instruction& d) {
    const std::uint32_t address = gpr(d.rs) + static_cast<std::uint32_t>(d.offset);
    if (address % d.size != 0)
        return false; // Unicorn raises the address error
    const std::optional<std::uint32_t> physical = unmapped_physical(address);
    if (!physical || !in_ram(*physical, d.size))
        return false; // mapped segments and MMIO
    std::uint8_t bytes[4] = {};
    if (d.kind == instruction_kind::load) {
        if (!read_physical(*physical, bytes, d.size))
            return false;
        std::uint32_t value = 0;
        for (unsigned i = 0; i < d.size; ++i) {
            // Takes the most significant byte first: a halfword stored as 12 34 becomes 0x1234 on
            // a big-endian core (bytes 0, 1) and 0x3412 on a little-endian one (bytes 1, 0).
            const unsigned b = big_endian() ? i : d.size - 1 - i;
            value = value << 8 | bytes[b];
        }
        if (d.sign_extend)
            value = sign_extend(value, d.size * 8u);
        set_gpr(d.rt, value);
        return true;
    }
    if (dropped_stores::drops(*physical, d.size))
        return true; // completed as far as the core can tell; memory keeps its value
    const std::uint32_t value = gpr(d.rt);
    // Only the low d.size bytes of rt are stored. A halfword store of 0xAABBCCDD writes CC DD on a
    // big-endian core and DD CC on a little-endian one. write_physical() then also notes the range
    // for stale translations.
    for (unsigned i = 0; i < d.size; ++i) {
        const unsigned shift = big_endian() ? 8 * (d.size - 1 - i) : 8 * i;
        bytes[i] = static_cast<std::uint8_t>(value >> shift);
    }
    return write_physical(*physical, bytes, d.size);
}

// Carries out common integer instructions on the register copies, which spares a start of Unicorn.
// False means not handled, and Unicorn then runs the whole word, so a case must check its fields
// before it changes a register.
bool unicorn_cpu::interpret(const decoded_instruction& d, std::uint32_t word) {
    if (!interpreter_enabled_)
        return false;
    if (d.kind == instruction_kind::load || d.kind == instruction_kind::store)
        return interpret_memory(d);
    if (d.kind != instruction_kind::plain || d.other_memory)
        return false;
    const unsigned opcode = word >> 26;
    const unsigned sa = (word >> 6) & 31u;
    const std::uint32_t immediate = word & 0xFFFFu;
    // ADDIU, SLTI and SLTIU use this form, while ANDI, ORI and XORI use the immediate with zeros
    // above it. 0xFFFF thus adds -1 in ADDIU but sets only the low 16 bits in ORI.
    const std::uint32_t signed_immediate = sign_extend(immediate, 16);
    // Only the exact encodings: fields that must be zero are, so every reserved form goes to
    // Unicorn and behaves as it always did.
    const bool rs_zero = d.rs == 0;
    const bool sa_zero = sa == 0;
    switch (opcode) {
    case 0x00: { // SPECIAL
        const std::uint32_t s = gpr(d.rs);
        const std::uint32_t t = gpr(d.rt);
        auto rotate = [](std::uint32_t v, unsigned n) {
            n &= 31u;
            // A rotation by 0 is returned early, as the left shift would otherwise be by 32, which
            // is undefined. Rotating 1 by 1 gives 0x80000000.
            return n == 0 ? v : (v >> n) | (v << (32 - n));
        };
        switch (word & 0x3Fu) {
        case 0x00: // SLL (NOP, SSNOP, EHB)
            if (!rs_zero)
                return false;
            set_gpr(d.rd, t << sa);
            return true;
        case 0x02: // SRL, ROTR
            // The rs field tells the two apart: 0 is SRL, 1 is ROTR, and larger values are left to
            // Unicorn. SRLV and ROTRV make the same distinction in the sa field.
            if (d.rs > 1)
                return false;
            set_gpr(d.rd, d.rs == 1 ? rotate(t, sa) : t >> sa);
            return true;
        case 0x03: // SRA
            if (!rs_zero)
                return false;
            // The signed type makes the shift copy the sign bit: 0x80000000 shifted by 4 is
            // 0xF8000000.
            set_gpr(d.rd, static_cast<std::uint32_t>(static_cast<std::int32_t>(t) >> sa));
            return true;
        case 0x04: // SLLV
            if (!sa_zero)
                return false;
            // Variable shifts use the low five bits of rs, so a count of 33 shifts by 1. The mask
            // also keeps the C++ shift below 32.
            set_gpr(d.rd, t << (s & 31u));
            return true;
        case 0x06: // SRLV, ROTRV
            if (sa > 1)
                return false;
            set_gpr(d.rd, sa == 1 ? rotate(t, s) : t >> (s & 31u));
            return true;
        case 0x07: // SRAV
            if (!sa_zero)
                return false;
            set_gpr(d.rd, static_cast<std::uint32_t>(static_cast<std::int32_t>(t) >> (s & 31u)));
            return true;
        case 0x0A: // MOVZ
        case 0x0B: // MOVN
            if (!sa_zero)
                return false;
            // The two tests must agree: with t at 0 MOVZ copies s and MOVN does not, and with t at
            // 5 it is the other way round. When nothing is copied the instruction is still
            // handled, and rd keeps its value.
            if ((t == 0) == ((word & 0x3Fu) == 0x0A))
                set_gpr(d.rd, s);
            return true;
        case 0x0F: // SYNC
            // The sa field holds the kind of barrier and may have any value. There is nothing to
            // do, because interpreted accesses finish before the next instruction is looked at.
            return rs_zero && d.rt == 0 && d.rd == 0;
        case 0x10: // MFHI
        case 0x12: // MFLO
            if (!rs_zero || d.rt != 0 || !sa_zero)
                return false;
            set_gpr(d.rd, (word & 0x3Fu) == 0x10 ? hi() : lo());
            return true;
        case 0x11: // MTHI
        case 0x13: // MTLO
            if (d.rt != 0 || d.rd != 0 || !sa_zero)
                return false;
            if ((word & 0x3Fu) == 0x11)
                set_hi(s);
            else
                set_lo(s);
            return true;
        case 0x18:   // MULT
        case 0x19: { // MULTU
            if (d.rd != 0 || !sa_zero)
                return false;
            // The operands are widened before multiplying so that the full 64-bit product exists.
            // 0xFFFFFFFF times 2 is -2 for MULT, with HI 0xFFFFFFFF and LO 0xFFFFFFFE; for MULTU
            // HI is 1 and LO the same.
            const std::uint64_t product =
                (word & 0x3Fu) == 0x18
                    ? static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(s)} *
                                                 std::int64_t{static_cast<std::int32_t>(t)})
                    : std::uint64_t{s} * t;
            set_hi(static_cast<std::uint32_t>(product >> 32));
            set_lo(static_cast<std::uint32_t>(product));
            return true;
        }
        default:
            break;
        }
        // The operations below all need sa to be 0, so it is tested once for the group.
        if (!sa_zero)
            return false;
        switch (word & 0x3Fu) {
        case 0x21: // ADDU
            set_gpr(d.rd, s + t);
            return true;
        case 0x23: // SUBU
            set_gpr(d.rd, s - t);
            return true;
        case 0x24: // AND
            set_gpr(d.rd, s & t);
            return true;
        case 0x25: // OR (MOVE)
            set_gpr(d.rd, s | t);
            return true;
        case 0x26: // XOR
            set_gpr(d.rd, s ^ t);
            return true;
        case 0x27: // NOR
            set_gpr(d.rd, ~(s | t));
            return true;
        // Signed, where SLTU is not: 0xFFFFFFFF against 0 gives 1 here and 0 there.
        case 0x2A: // SLT
            set_gpr(d.rd, static_cast<std::int32_t>(s) < static_cast<std::int32_t>(t) ? 1 : 0);
            return true;
        case 0x2B: // SLTU
            set_gpr(d.rd, s < t ? 1 : 0);
            return true;
        // ADD and SUB, which trap on overflow, end up here, and so do the divisions; Unicorn runs
        // them and reports the trap.
        default:
            return false;
        }
    }
    case 0x01: // REGIMM: SYNCI, as on Unicorn a no-op at any address (stores drop translations)
        return d.rt == 0x1F;
    case 0x09: // ADDIU
        set_gpr(d.rt, gpr(d.rs) + signed_immediate);
        return true;
    case 0x0A: // SLTI
        set_gpr(d.rt,
                static_cast<std::int32_t>(gpr(d.rs)) < static_cast<std::int32_t>(signed_immediate)
                    ? 1
                    : 0);
        return true;
    case 0x0B: // SLTIU
        // The immediate is sign-extended first and the comparison is then unsigned, as the ISA
        // defines it: 0xFFFF is compared as 0xFFFFFFFF.
        set_gpr(d.rt, gpr(d.rs) < signed_immediate ? 1 : 0);
        return true;
    case 0x0C: // ANDI
        set_gpr(d.rt, gpr(d.rs) & immediate);
        return true;
    case 0x0D: // ORI
        set_gpr(d.rt, gpr(d.rs) | immediate);
        return true;
    case 0x0E: // XORI
        set_gpr(d.rt, gpr(d.rs) ^ immediate);
        return true;
    case 0x0F: // LUI
        if (!rs_zero)
            return false;
        set_gpr(d.rt, immediate << 16);
        return true;
    default:
        return false;
    }
}

namespace {

// The board's handler as a debug step calls it: 32-bit addresses and values, sign-extended on
// the way in (no virtual calls of its own).
class board_handler_view {
public:
    explicit board_handler_view(board_debug_handler& handler) : handler_(handler) {}
    bool claims(std::uint32_t address) { return handler_.claims(widen(address)); }
    std::optional<std::uint32_t> load(std::uint32_t address, unsigned size) {
        // An empty answer is passed on as it is, because step_debug() takes it for a stall and not
        // for 0. A value is cut to its low 32 bits.
        const std::optional<std::uint64_t> value = handler_.load(widen(address), size);
        if (!value) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(*value);
    }
    bool store(std::uint32_t address, unsigned size, std::uint32_t value) {
        return handler_.store(widen(address), size, value);
    }
    std::optional<std::uint32_t> read_cp0(unsigned reg, unsigned sel) {
        const std::optional<std::uint64_t> value = handler_.read_cp0(reg, sel);
        if (!value) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(*value);
    }
    bool write_cp0(unsigned reg, unsigned sel, std::uint32_t value) {
        return handler_.write_cp0(reg, sel, widen(value));
    }

private:
    // Gives the form in which a 64-bit core shows 32-bit addresses: 0xFF200000 becomes
    // 0xFFFFFFFFFF200000, and 0x1000 stays 0x1000.
    static std::uint64_t widen(std::uint32_t value) {
        return static_cast<std::uint64_t>(
            static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
    }

    board_debug_handler& handler_;
};

} // namespace

decoded_instruction unicorn_cpu::decode_instruction(std::uint32_t word) const noexcept {
    return nanomips() ? decode_nanomips(word) : decode_mips32(word);
}

// A small direct-mapped cache of decodings. The upper halfword and the opcode are folded into the
// index so that words with equal low bits spread out; two words with the same index simply replace
// each other. The reference holds only until another word takes the entry, so step_debug() keeps a
// copy.
const decoded_instruction& unicorn_cpu::decoded(std::uint32_t word) {
    decode_entry& entry = decodings_[(word ^ (word >> 16) ^ (word >> 26)) % decode_entries];
    if (entry.word != word) {
        entry.word = word;
        entry.d = decode_instruction(word);
    }
    return entry.d;
}

// Carries out one instruction of debug code. The caller has fetched the word, passes its address,
// and continues at next_pc. Accesses that the handler claims go to it, branches are resolved here,
// DERET and SDBBP are only reported, and the rest goes to native(). A stalled step has changed
// nothing and can be repeated with the same arguments. An exception leaves next_pc at pc and
// forgets a pending branch, so the delay slot is not resumed by itself.
template <typename Handler>
debug_step unicorn_cpu::step_debug(std::uint32_t pc, std::uint32_t fetched, Handler& handler) {
    // nanoMIPS code is decoded as the ISA writes it, first halfword high.
    const std::uint32_t word = nanomips() ? nanomips_stream_word(fetched, big_endian()) : fetched;
    const decoded_instruction d = decoded(word);
    auto raise = [&](int code) {
        debug_step step;
        step.status = debug_step_status::exception;
        step.exception_code = code;
        step.next_pc = pc;
        // Read before the flag is cleared on the next line, since the caller needs it to report
        // the branch instead of the slot.
        step.in_delay_slot = branch_pending_;
        branch_pending_ = false;
        return step;
    };
    auto native = [&]() {
        // The interpreter knows MIPS32 encodings only.
        if (!nanomips() && interpret(d, word))
            return finish_step(pc, false, 0, false, false);
        const int result = execute_on_scratch(word);
        if (result == -2) {
            // Unicorn refused an access outside mapped memory.
            return raise(mips_exc::bus_error_data);
        }
        if (result >= 0)
            return raise(result);
        return finish_step(pc, false, 0, false, false);
    };

    switch (d.kind) {
    case instruction_kind::plain: {
        if (!d.other_memory)
            return native();
        const std::uint32_t address = gpr(d.rs) + static_cast<std::uint32_t>(d.offset);
        // Instructions such as LWL or LL cannot be expressed as a plain handler load or store, so
        // on a claimed address they raise an exception instead of reaching whatever Unicorn has
        // mapped there.
        if (handler.claims(address))
            return raise(mips_exc::reserved_instruction);
        // In a CACHE instruction the rt field is the operation, not a register. When operate()
        // declines, Unicorn runs the instruction.
        if (caches_ && !nanomips() && (word >> 26) == cache_opcode &&
            caches_->operate(d.rt, address))
            return finish_step(pc, false, 0, false, false);
        return native();
    }
    case instruction_kind::load:
    case instruction_kind::store: {
        const std::uint32_t address = gpr(d.rs) + static_cast<std::uint32_t>(d.offset);
        if (!handler.claims(address))
            return native();
        const bool load = d.kind == instruction_kind::load;
        // For claimed addresses the alignment has to be checked here, because Unicorn, which
        // raises the address error for the others, never sees the access.
        if (address % d.size != 0)
            return raise(load ? mips_exc::address_load : mips_exc::address_store);
        if (load) {
            const std::optional<std::uint32_t> value = handler.load(address, d.size);
            // The handler has no value yet. Unlike raise(), this keeps branch_pending_, so that
            // repeating a stalled load in a delay slot still ends in the jump.
            if (!value) {
                debug_step step;
                step.status = debug_step_status::stalled;
                step.next_pc = pc;
                step.in_delay_slot = branch_pending_;
                return step;
            }
            const unsigned bits = d.size * 8u;
            // The handler may return more bits than were asked for, so they are cut off before the
            // sign is extended: an LB that gets 0x1280 keeps 0x80 and loads 0xFFFFFF80.
            std::uint32_t v = bits == 32 ? *value : (*value & ((1u << bits) - 1u));
            if (d.sign_extend)
                v = sign_extend(v, bits);
            set_gpr(d.rt, v);
        } else {
            const unsigned bits = d.size * 8u;
            const std::uint32_t v = bits == 32 ? gpr(d.rt) : (gpr(d.rt) & ((1u << bits) - 1u));
            if (!handler.store(address, d.size, v)) {
                debug_step step;
                step.status = debug_step_status::stalled;
                step.next_pc = pc;
                step.in_delay_slot = branch_pending_;
                return step;
            }
        }
        return finish_step(pc, false, 0, false, false);
    }
    case instruction_kind::mfc0: {
        // The first source with an answer wins: the handler, then 0 for a register the core lacks,
        // then the published and profile words, then the cache arrays, and at last Unicorn. The
        // handler comes first so that it can stand in for any register.
        std::optional<std::uint32_t> value = handler.read_cp0(d.cp0_register, d.cp0_select);
        if (!value && profile_.cache_registers.lacks(d.cp0_register, d.cp0_select))
            value = 0;
        if (!value)
            value = profile_cp0(d.cp0_register, d.cp0_select);
        if (!value && caches_)
            value = caches_->read_cp0(d.cp0_register, d.cp0_select);
        if (!value)
            return native();
        set_gpr(d.rt, *value);
        return finish_step(pc, false, 0, false, false);
    }
    case instruction_kind::mtc0: {
        // The tests stop at the first taker, so the cache arrays see the write only if the handler
        // refused it and the core has the register. A write changes no published or profile word;
        // MFC0 goes on returning those.
        if (handler.write_cp0(d.cp0_register, d.cp0_select, gpr(d.rt)) ||
            profile_.cache_registers.lacks(d.cp0_register, d.cp0_select) ||
            (caches_ && caches_->write_cp0(d.cp0_register, d.cp0_select, gpr(d.rt))))
            return finish_step(pc, false, 0, false, false);
        // The scratch word is fetched under the segments as they were before it.
        const std::uint32_t value = gpr(d.rt);
        const debug_step step = native();
        // Only a write that went through may change the recorded segments; after an exception the
        // core still uses the old ones.
        if (step.status == debug_step_status::done)
            note_cp0_write(d.cp0_register, d.cp0_select, value);
        return step;
    }
    case instruction_kind::deret:
    // Nothing is executed and next_pc stays at the instruction: what leaving debug mode or hitting
    // a breakpoint means is for the caller to decide.
    case instruction_kind::sdbbp: {
        debug_step step;
        step.status =
            d.kind == instruction_kind::deret ? debug_step_status::deret : debug_step_status::sdbbp;
        step.next_pc = pc;
        step.in_delay_slot = branch_pending_;
        branch_pending_ = false;
        return step;
    }
    case instruction_kind::branch: {
        // There is room for one pending target only, so a second branch would overwrite the first.
        if (branch_pending_) // a branch in a delay slot
            return raise(mips_exc::reserved_instruction);
        // A compact branch has no delay slot: next_pc is the final destination, nothing is left
        // pending, and the link is the next instruction at pc + 4.
        if (d.compact) {
            const std::uint32_t following = pc + 4;
            const std::uint32_t target =
                d.register_jump ? gpr(d.rs) : following + static_cast<std::uint32_t>(d.offset);
            // Target and condition are both worked out before the link is written, as the link
            // register may also be one of the operands.
            const bool taken = branch_taken(d, gpr(d.rs), gpr(d.rt));
            if (d.link_register != 0)
                set_gpr(d.link_register, following);
            debug_step step;
            step.next_pc = taken ? target : following;
            return step;
        }
        const std::uint32_t delay_slot = pc + 4;
        std::uint32_t target = 0;
        if (d.register_jump)
            target = gpr(d.rs);
        else if (d.region_jump)
            target = (delay_slot & 0xF0000000u) | d.region_target;
        else
            target = delay_slot + static_cast<std::uint32_t>(d.offset);
        const bool taken = branch_taken(d, gpr(d.rs), gpr(d.rt));
        // The return address lies behind the delay slot: a JAL at 0x100 links 0x108. Because the
        // target was read first, a JALR with the same register for rs and rd jumps to its old
        // value.
        if (d.link_register != 0)
            set_gpr(d.link_register, pc + 8);
        return finish_step(pc, true, target, taken, d.likely);
    }
    case instruction_kind::unsupported:
        return raise(mips_exc::reserved_instruction);
    }
    return raise(mips_exc::reserved_instruction);
}

debug_step unicorn_cpu::step_debug_instruction(std::uint32_t pc, std::uint32_t word,
                                               debug_access_handler& handler) {
    return step_debug(pc, word, handler);
}

debug_step unicorn_cpu::step_debug_instruction(std::uint32_t pc, std::uint32_t word,
                                               board_debug_handler& handler) {
    // The view only borrows the handler and lives for this one step; both overloads share
    // step_debug() and so behave alike.
    board_handler_view view(handler);
    return step_debug(pc, word, view);
}

} // namespace xq_testing
