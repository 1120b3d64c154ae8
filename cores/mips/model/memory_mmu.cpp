// The MMU checks of the MIPS32 memory model, the temporary TLB mappings through which the probe
// reaches memory that no current mapping covers, and the physical word access.

#include "cores/mips/model/memory_mips.h"
#include "cores/mips/model/mmu_common.h"

#include "foundation/log/server_log.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <stdexcept>

using mips_memory::tlb_entry;
namespace reg = mips_memory::reg;

namespace {

// One past the last 32-bit address. It needs 33 bits, so range ends and page walks below are held
// in 64-bit numbers.
constexpr std::uint64_t mmu_space_top = std::uint64_t{1} << 32;
// Small-page support in Config3. It counts only together with the ESP bit of PageGrain:
// small_pages_enabled requires both.
constexpr std::uint32_t config3_sp = 1u << 4;
constexpr std::uint32_t mmu_config3_sc = 1u << 25;
constexpr std::uint32_t mmu_config5_mi = 1u << 17;
constexpr std::uint32_t page_grain_esp = 1u << 28;
// While ERL is set the architecture treats the low 2 GB as unmapped and uncached, so
// address_range_mapped need not consult the TLB there.
constexpr std::uint32_t status_erl = 1u << 2;
// The root ID field of GuestCtl1, bits 16 to 23. The guest's own ID sits in bits 0 to 7, which is
// why mmu_test shifts it up by 16 to probe on a guest's behalf.
constexpr std::uint32_t guest_ctl1_rid = 0x00FF0000u;
// What find_vaddr leaves in its output when no window is free. It can never be a real candidate,
// since candidates are multiples of at least 1 MB.
constexpr std::uint32_t no_address = 0xFFFFFFFFu;

using mips_memory::text::read_only;
using mips_memory::text::unknown_mmu_type;
using mips_memory::text::valid_flag_not_set;
const char* const remapped_range = "Reading From Remapped Range 0x%08x -> 0x%08x\n";
const char* const guest_physical_unmapped =
    "Guest Physical Address 0x%08x -> 0x%08x unmapped in Root MMU\n";
const char* const mmu_physical_failed = "Failed to read physical address 0x%08x (%s)";
// Appended to a prefix in map_in_mmu and restore_mmu. The arguments must follow in this order,
// both EntryLo words before EntryHi, then PageMask, GuestCtl1 and the guest flag.
const char* const entry_format =
    "el0 0x%08x el1 0x%08x eh 0x%08x, pgmsk 0x%08x, guestctl1 0x%08x (guest = %d)\n";

[[noreturn]] void mmu_not_mapped() {
    throw exceptions::mmu_address_not_mapped(mips_memory::text::not_mapped_in_mmu);
}

std::uint32_t u32(const integer_variant& v) {
    return v.to_uint32();
}

integer_variant word(std::uint32_t v) {
    return integer_variant(v);
}

// The exclusive end of a 32-bit range as a 64-bit number: 0 is the top of the space.
std::uint64_t end64(std::uint32_t end) {
    return end == 0 ? mmu_space_top : end;
}

// Only the low 32 bits of the end count, so a sign-extended 0xFFFFFFFF80001000 gives 0x80001000,
// and an end whose low half is zero gives 2^32.
std::uint64_t range_end(const zel::address_range& range) {
    return end64(static_cast<std::uint32_t>(range.end));
}

// Bytes of one page less one, for a PageMask value.
std::uint64_t page_span_minus_one(std::uint32_t mask) {
    // Zero is handled apart because mask - 1 would wrap to all ones and make a 4 KB page look like
    // 2 GB.
    if (mask == 0) {
        return 4095;
    }
    // Fills in the bits below the mask, then halves the pair to one page. For 0x6000: 0x6000 |
    // 0x5FFF is 0x7FFF, shifted right gives 0x3FFF, a 16 KB page less one.
    return (static_cast<std::uint64_t>(mask) | (mask - 1u)) >> 1;
}

// AM and C of EVA segment n in the three SegCtl values.
void segment_fields(const std::uint32_t seg_ctl[3], unsigned n, std::uint32_t& am,
                    std::uint32_t& c) {
    // Segments run from 0 to 5. A number beyond them yields access mode 0, which
    // check_eva_user_segments refuses, and never indexes past the three registers.
    if (n > 5) {
        am = 0;
        c = 0;
        return;
    }
    // Each SegCtl register describes two segments, the even one in the low half and the odd one in
    // the high half. Segment 3 is thus the upper 16 bits of seg_ctl[1].
    std::uint32_t half = seg_ctl[n / 2];
    if ((n & 1u) != 0) {
        half >>= 16;
    }
    am = (half >> 4) & 7u;
    c = half & 7u;
}

} // namespace

// Turns a PageMask value into the size of one page in bytes, or 0 when the mask is not a run of
// whole bit pairs from the bottom of the field. Callers must treat 0 as a failure, since they
// derive alignment masks from the size.
std::uint32_t memory_mips32::decode_page_mask(std::uint32_t mask, bool small_pages) {
    // The shift drops the bits below the mask field, which starts at bit 11 with 1 KB pages and at
    // bit 13 without them. What remains must be 0, 3, 15, 63 and so on.
    const std::uint32_t key = small_pages ? mask >> 11 : mask >> 13;
    std::uint64_t size = small_pages ? 1024 : 4096;
    const unsigned steps = small_pages ? 10 : 9;
    std::uint32_t pattern = 0;
    // Each step adds two one-bits and multiplies the size by four. For mask 0x6000 without small
    // pages the key is 3, which matches on the second step with 16384. Both step counts end at 256
    // MB.
    for (unsigned k = 0; k < steps; ++k) {
        if (key == pattern) {
            return static_cast<std::uint32_t>(size);
        }
        pattern = (pattern << 2) | 3u;
        size <<= 2;
    }
    return 0;
}

bool memory_mips32::small_pages_enabled(std::uint32_t thread, bool guest) {
    const std::uint32_t config3 =
        guest ? core().read_register(thread, reg::guest_config3) : core().config(3);
    // PageGrain is read from the target only once Config3 says that small pages exist.
    if ((config3 & config3_sp) == 0) {
        return false;
    }
    const std::uint32_t page_grain =
        core().read_register(thread, guest ? reg::guest_page_grain : reg::page_grain);
    return (page_grain & page_grain_esp) != 0;
}

// Decides whether [start, end) may be accessed and appends the translations found to `list`.
// Access type 0 is the root's own virtual space, 1 is guest virtual through the guest MMU, and 2
// is guest physical through the root MMU. An end of 0 means the top of the space.
bool memory_mips32::address_range_mapped(std::uint32_t thread, std::uint32_t start,
                                         std::uint32_t end, std::uint32_t asid, bool write,
                                         int access_type, std::vector<tlb_entry>& list) {
    const mips_settings& settings = core().settings().mips;
    if (!settings.allow_mapped_accesses) {
        return false;
    }
    // Only root accesses may skip the check, because they use the mapping already in place and
    // ignore `list`. The guest paths build temporary mappings from the list, so they need the real
    // entries even with checking disabled.
    if (settings.disable_mmu_checking && access_type == 0) {
        return true;
    }
    // Type 2 counts as a root access here: a guest physical address is translated by the root MMU,
    // so the root's Config and Status registers decide.
    const bool guest = access_type == 1;
    if (settings.allow_kuseg_accesses) {
        const std::uint32_t status =
            core().read_register(thread, guest ? reg::guest_status : reg::status);
        // The end is exclusive, so a range that stops exactly at 0x80000000 still qualifies, while
        // one that crosses it goes on to the normal checks.
        if ((status & status_erl) != 0 && end64(end) <= 0x80000000u) {
            tlb_entry record;
            // An identity translation with the frame number from bit 6 up and global, valid,
            // writable and uncached flags below. A start of 0x00403000 gives frame 0x403 and the
            // word 0x100D7. The odd half carries only the global bit, so it is not valid.
            record.entry_lo0 = word(((start / 4096) << 6) | 0x17u);
            record.entry_lo1 = word(1u);
            record.page_mask = word(0x7FFFFFFFu);
            list.push_back(record);
            return true;
        }
    }
    const std::uint32_t config0 =
        guest ? core().read_register(thread, reg::guest_config) : core().config(0);
    // The MT field of Config0 selects the kind of MMU. The standard TLB (1) and the dual TLB with
    // a fixed-page-size part (4) are both examined by probing; the ASID plays no part for block
    // address translation (2) or fixed mapping (3).
    switch ((config0 >> 7) & 7u) {
    case 2:
        return bat_mmu_test(thread, start, end, write, guest, list);
    case 3:
        return fixed_mapping_test(start, config0, list);
    case 1:
    case 4:
        return mmu_test(thread, start, end, asid, write, access_type, list);
    default:
        log_message(core().soc_number(), core().core_number(), server_log_level::error,
                    "address_range_mapped", "%s", unknown_mmu_type);
        return false;
    }
}

// Walks the range one even/odd page pair at a time, probing the TLB for each pair and recording it
// in address order. map_in_mmu relies on that order to lay the pairs out consecutively again. A
// missing, undecodable or forbidding entry ends the walk with false, and entries recorded before
// it stay in `list`.
bool memory_mips32::mmu_test(std::uint32_t thread, std::uint32_t start, std::uint32_t end,
                             std::uint32_t asid, bool write, int access_type,
                             std::vector<tlb_entry>& list) {
    const int soc = core().soc_number();
    const int core_no = core().core_number();
    log_message(soc, core_no, server_log_level::debug, "mmu_test", "access_type=%d\n", access_type);
    const char* name = access_type == 1 ? "Guest" : "";
    const bool mmid = (core().config(5) & mmu_config5_mi) != 0;
    // Working with the last byte in 64 bits lets a range that reaches the top of the space end at
    // 0xFFFFFFFF. When start equals a nonzero end the loop does not run and the result is true
    // with nothing recorded.
    const std::uint64_t last = end64(end) - 1;
    std::uint64_t current = start;
    while (last >= current) {
        if (access_type < 0 || access_type > 2) {
            log_message(soc, core_no, server_log_level::info, "mmu_test",
                        "Address Range Unmapped in %s MMU (0x%08x -> 0x%08x)\n", "", start, end);
            return false;
        }
        const std::uint32_t address = static_cast<std::uint32_t>(current);
        // Only the ASID field joins the VPN: an MMID goes in its own register.
        const std::uint32_t entry_hi = (asid & 0x3FFu) | (address & 0xFFFFF000u);
        integer_variant lo0, lo1, page_mask, guest_ctl1 = word(0), memory_map_id = word(0);
        bool with_guest_ctl1 = false;
        bool guest_tlb = false;
        bool with_mmid = false;
        // The access type decides which TLB is probed and under which identity: the root's with
        // root ID 0, the guest's own TLB, or the root's under the guest's ID.
        if (access_type == 0) {
            if (core().uses_guest_id(thread)) {
                // Clearing the root ID makes the probe match the root's own entries, not those
                // that were entered for a guest.
                guest_ctl1 = word(core().read_register(thread, reg::guest_ctl1) & ~guest_ctl1_rid);
                with_guest_ctl1 = true;
            }
            with_mmid = mmid;
            if (mmid) {
                // With memory map IDs enabled, the caller's `asid` argument carries the ID for the
                // separate register.
                memory_map_id = word(asid);
            }
        } else if (access_type == 1) {
            guest_tlb = true;
        } else if (core().uses_guest_id(thread)) {
            const std::uint32_t value = core().read_register(thread, reg::guest_ctl1);
            // Copies the guest ID into the root ID field, so that the probe matches the entries
            // the root holds for the current guest. With 0x00120005 the old root ID 0x12 is
            // dropped and the result is 0x00050005.
            guest_ctl1 = word((value & ~guest_ctl1_rid) | ((value & 0xFFu) << 16));
            with_guest_ctl1 = true;
        }
        const std::uint32_t index =
            comms().tlb_probe(thread, word(entry_hi), lo0, lo1, page_mask, guest_ctl1,
                              memory_map_id, with_guest_ctl1, guest_tlb, with_mmid);
        // A probe that misses sets the top bit of Index, which reads as a negative number.
        if (static_cast<std::int32_t>(index) < 0) {
            log_message(soc, core_no, server_log_level::info, "mmu_test",
                        "Address Range Unmapped in %s MMU (0x%08x -> 0x%08x)\n", name, start, end);
            return false;
        }
        // The small-page setting must come from the MMU that was probed, since the same mask
        // decodes to different sizes under the two settings.
        const std::uint32_t size =
            decode_page_mask(u32(page_mask), small_pages_enabled(thread, access_type == 1));
        if (size == 0) {
            log_message(soc, core_no, server_log_level::error, "mmu_test",
                        "Cant decode pagemask 0x%08x\n", u32(page_mask));
            return false;
        }
        log_message(soc, core_no, server_log_level::info, "mmu_test",
                    "(Some of) Address Range Mapped in %s MMU (0x%08x -> 0x%08x) [%u] vpn: 0x%08x "
                    "index: %d, pagesize %d\n",
                    name, start, end, asid, address & 0xFFFFF000u, static_cast<int>(index),
                    static_cast<int>(size));
        log_message(soc, core_no, server_log_level::info, "mmu_test",
                    "EntryLo0: 0x%08x EntryLo1: 0x%08x\n", u32(lo0), u32(lo1));
        // Every page of the pair that the range touches must allow the access: a debug-mode
        // access to an invalid or read-only page would fault inside debug mode.
        const std::uint64_t pair_start = current & ~(2 * static_cast<std::uint64_t>(size) - 1);
        // An entry covers two pages, and the address bit equal to the page size selects EntryLo0
        // or EntryLo1. For 4 KB pages and an address of 0x00403010 the pair starts at 0x00402000,
        // and the page at 0x00403000 is judged by EntryLo1.
        for (std::uint64_t page = pair_start; page < pair_start + 2 * std::uint64_t{size};
             page += size) {
            // A page of the pair that lies wholly outside the range may be invalid or read-only
            // without refusing the access. In the example above the page at 0x00402000 ends at or
            // before the start, so it is skipped.
            if (page + size <= start || page > last) {
                continue;
            }
            const std::uint32_t entry_lo = (page & size) != 0 ? u32(lo1) : u32(lo0);
            // Bit 1 of EntryLo is the valid flag and bit 2 the dirty flag, which on MIPS works as
            // write permission.
            if ((entry_lo & 2u) == 0) {
                log_message(soc, core_no, server_log_level::info, "mmu_test", "%s",
                            valid_flag_not_set);
                return false;
            }
            if (write && (entry_lo & 4u) == 0) {
                log_message(soc, core_no, server_log_level::info, "mmu_test", "%s", read_only);
                return false;
            }
        }
        // EntryHi is not recorded: whoever uses the list for a temporary mapping chooses a new
        // virtual address.
        tlb_entry record;
        record.entry_lo0 = lo0;
        record.entry_lo1 = lo1;
        record.page_mask = page_mask;
        record.guest_ctl1 = guest_ctl1;
        list.push_back(record);
        // On to the next pair, from its start.
        current = pair_start + 2 * static_cast<std::uint64_t>(size);
        // The 64-bit sum gives 2^32 for the pair at the very top of the space; a 32-bit one would
        // wrap to 0 and walk the address space from the start again.
        if (current >= mmu_space_top) {
            return true;
        }
    }
    return true;
}

bool memory_mips32::fixed_mapping_test(std::uint32_t start, std::uint32_t config0,
                                       std::vector<tlb_entry>& list) {
    if (!core().settings().mips.allow_fixedmap_accesses) {
        return false;
    }
    // The cache attribute from bits 28 to 30 of Config0 goes into bits 3 to 5 of the EntryLo word,
    // above the global, valid and writable flags that make up the 7.
    const std::uint32_t c = (config0 >> 28) & 7u;
    tlb_entry record;
    record.entry_lo1 = word(1u);
    if (start < 0x80000000u) {
        // Below 2 GB the fixed mapping adds 1 GB to the address. A start of 0x00001000 becomes
        // physical 0x40001000, frame 0x40001, and with cache attribute 3 the word is 0x0100005F.
        record.entry_lo0 = word((((start + 0x40000000u) >> 12) << 6) | 7u | (c << 3));
        record.page_mask = word(0x7FFFFFFFu);
    } else if (start >= 0xC0000000u) {
        // From 0xC0000000 up the physical address equals the virtual one, so the frame number
        // comes straight from the start.
        record.entry_lo0 = word(((start / 4096) << 6) | 7u | (c << 3));
        record.page_mask = word(0x1FFFFFFFu);
    } else {
        // Addresses from 0x80000000 to 0xBFFFFFFF belong to the unmapped segments, for which no
        // entry can be given.
        return false;
    }
    list.push_back(record);
    return true;
}

bool memory_mips32::bat_mmu_test(std::uint32_t thread, std::uint32_t start, std::uint32_t end,
                                 bool write, bool guest, std::vector<tlb_entry>& list) {
    const std::uint32_t config1 =
        guest ? core().read_register(thread, reg::guest_config1) : core().config(1);
    // Config1 holds the number of MMU entries less one in bits 25 to 30. The count tells which
    // layout of entries the core has.
    const std::uint32_t entries = ((config1 >> 25) & 0x3Fu) + 1;
    // The last byte of the range decides the limit check and the 256 MB block it ends in.
    const std::uint32_t last = end - 1;
    if (entries == 4 || entries == 6) {
        // The address picks the entry: 1 below 2 GB, then 3, and 5 from 0xC0000000 up. A core with
        // four entries has no entry 5, so there entry 3 serves everything from 2 GB up.
        std::uint32_t index = 5;
        if (start < 0x80000000u) {
            index = 1;
        } else if (entries == 4 || start < 0xC0000000u) {
            index = 3;
        }
        return check_bat_entry(thread, end, write, index, guest, list);
    }
    if (entries == 16 || entries == 18 || entries == 20) {
        if (start < 0x80000000u) {
            // Below 2 GB each 256 MB block has its own entry. An address of 0x12340000 lies in
            // block 1 and so uses entry 3.
            const std::uint32_t index = 2 * (start >> 28) + 1;
            if ((start >> 28) != (last >> 28)) {
                // The range ends in another block, so both entries are tested. Passing 1 as the
                // end for the first makes its limit check compare with byte 0, which always
                // passes; only its valid and read-only flags count. The real end is held against
                // the last block's limit.
                return check_bat_entry(thread, 1, write, index, guest, list) &&
                       check_bat_entry(thread, end, write, 2 * (last >> 28) + 1, guest, list);
            }
            return check_bat_entry(thread, end, write, index, guest, list);
        }
        if (start < 0xC0000000u) {
            // Entry 17 exists only with at least 18 entries, and entry 19 below only with 20.
            // Smaller layouts refuse these addresses without reading an entry that is not there.
            return (entries == 18 || entries == 20) &&
                   check_bat_entry(thread, end, write, 17, guest, list);
        }
        return entries == 20 && check_bat_entry(thread, end, write, 19, guest, list);
    }
    log_message(core().soc_number(), core().core_number(), server_log_level::error, "bat_mmu_test",
                "Unrecognised BAT mmu type, entries %d\n", static_cast<int>(entries));
    return false;
}

// `address` is the exclusive end of the range, not its start: the limit check needs the last byte.
// On success the entry is appended to `list`, and on failure the list is unchanged.
bool memory_mips32::check_bat_entry(std::uint32_t thread, std::uint32_t address, bool write,
                                    std::uint32_t index, bool guest, std::vector<tlb_entry>& list) {
    integer_variant hi, lo0, lo1, page_mask, guest_ctl1, memory_map_id;
    comms().tlb_read(thread, index, hi, lo0, lo1, page_mask, guest_ctl1, memory_map_id, false,
                     guest, false);
    const std::uint32_t entry_lo = u32(lo0);
    // The flags differ from those of a TLB entry: here bit 0 is the valid flag, and bit 1 set
    // means read-only.
    if ((entry_lo & 1u) == 0) {
        log_message(core().soc_number(), core().core_number(), server_log_level::info,
                    "check_bat_entry", "%s", valid_flag_not_set);
        return false;
    }
    if ((entry_lo & 2u) != 0 && write) {
        log_message(core().soc_number(), core().core_number(), server_log_level::info,
                    "check_bat_entry", "%s", read_only);
        return false;
    }
    // The high word holds the number of the last 4 KB page allowed. A value of 0x1F gives a limit
    // of 0x1FFFF. The product is formed in 64 bits so that large page numbers do not overflow.
    const std::uint64_t limit = static_cast<std::uint64_t>(u32(hi)) * 4096 + 4095;
    // An end of 0 stands for the top of the space, and subtracting 1 in 32 bits turns it into
    // 0xFFFFFFFF, the correct last byte.
    if (limit < static_cast<std::uint32_t>(address - 1)) {
        return false;
    }
    tlb_entry record;
    record.entry_lo0 = lo0;
    record.entry_lo1 = word(1u);
    record.page_mask = word(4095u);
    list.push_back(record);
    return true;
}

// Looks for a virtual address in a mapped segment that the root TLB does not translate at present.
// A temporary entry placed over an existing one would give two matches for the same address. On
// failure it returns false and sets the address to 0xFFFFFFFF.
bool memory_mips32::find_vaddr(std::uint32_t thread, std::uint32_t& address, std::uint32_t size) {
    // Without segmentation control the mapped kernel space is the fixed 1 GB from 0xC0000000 to
    // the top.
    std::uint64_t base = 0xC0000000u;
    std::uint64_t window = 0x40000000u;
    if ((core().config(3) & mmu_config3_sc) != 0) {
        static const std::uint32_t segment_base[6] = {0xE0000000u, 0xC0000000u, 0xA0000000u,
                                                      0x80000000u, 0x40000000u, 0x00000000u};
        bool found = false;
        // With segmentation control any segment may be mapped or unmapped, so the current mode of
        // each is asked for. The search goes from segment 5 down, that is from the lowest
        // addresses up, and stops at the first mapped one.
        for (int n = 5; n >= 0; --n) {
            bool mapped = false;
            bool cached = false;
            check_eva_kernel_segments(thread, static_cast<unsigned>(n), mapped, cached, false);
            if (mapped) {
                base = segment_base[n];
                // Segments 4 and 5 cover 1 GB each and the others 512 MB, so the search must not
                // run past the chosen segment into one with another mode.
                window = n >= 4 ? 0x40000000u : 0x20000000u;
                found = true;
                break;
            }
        }
        if (!found) {
            address = no_address;
            return false;
        }
    }
    // Candidates are at least 1 MB apart, which keeps the number of probes to 1024 or fewer for a
    // 1 GB window. Larger pages widen the step to their own size.
    const std::uint64_t step = std::max<std::uint64_t>(size, 0x100000u);
    const bool mmid = (core().config(5) & mmu_config5_mi) != 0;
    for (std::uint64_t offset = 0; offset < window; offset += step) {
        const std::uint32_t candidate = static_cast<std::uint32_t>(base + offset);
        integer_variant lo0, lo1, page_mask, guest_ctl1 = word(0), memory_map_id = word(0);
        const bool with_guest_ctl1 = core().uses_guest_id(thread);
        if (with_guest_ctl1) {
            guest_ctl1 = word(core().read_register(thread, reg::guest_ctl1) & ~guest_ctl1_rid);
        }
        // A candidate has zeros in its low 20 bits, so the probe uses ASID 0, with memory map ID 0
        // beside it. map_in_mmu writes its entries under the same identity.
        const std::uint32_t index =
            comms().tlb_probe(thread, word(candidate), lo0, lo1, page_mask, guest_ctl1,
                              memory_map_id, with_guest_ctl1, false, mmid);
        if (static_cast<std::int32_t>(index) < 0) {
            address = candidate;
            return true;
        }
        log_message(core().soc_number(), core().core_number(), server_log_level::info, "find_vaddr",
                    "tlbp found entry %d for address 0x%08x\n", static_cast<int>(index), candidate);
        log_message(core().soc_number(), core().core_number(), server_log_level::info, "find_vaddr",
                    "el0 0x%08x el1 0x%08x eh 0x%08x, pgmsk 0x%08x, guestctl1 0x%08x\n", u32(lo0),
                    u32(lo1), candidate, u32(page_mask), u32(guest_ctl1));
    }
    address = no_address;
    return false;
}

// Overwrites the TLB entries from index 0 up with the listed translations, placed one after
// another from `virtual_address`. The old entries are kept in probe_mappings_ until restore_mmu
// puts them back, so each call must be followed by restore_mmu before the next one, which clears
// that store.
void memory_mips32::map_in_mmu(std::uint32_t thread, const std::vector<tlb_entry>& list, bool guest,
                               std::uint32_t virtual_address) {
    const int soc = core().soc_number();
    const int core_no = core().core_number();
    log_message(soc, core_no, server_log_level::debug, "map_in_mmu", "\n");
    const std::uint32_t config0 =
        guest ? core().read_register(thread, reg::guest_config) : core().config(0);
    const std::uint32_t config1 =
        guest ? core().read_register(thread, reg::guest_config1) : core().config(1);
    // Comes before the first write, so a refusal here leaves the TLB as it was.
    mips_memory::require_tlb_for(core(), config0, config1, list.size());
    const bool mmid = !guest && (core().config(5) & mmu_config5_mi) != 0;
    probe_mappings_.clear();
    const bool with_guest_ctl1 = core().uses_guest_id(thread);
    std::uint64_t address = virtual_address;
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        const tlb_entry& record = list[i];
        log_message(soc, core_no, server_log_level::info, "map_in_mmu",
                    "Attempting to MAP: pfn lo0: 0x%08x lo1: 0x%08x pagemask 0x%08x at vaddr "
                    "0x%08x (guest = %d)\n",
                    u32(record.entry_lo0), u32(record.entry_lo1), u32(record.page_mask),
                    static_cast<std::uint32_t>(address), guest ? 1 : 0);
        tlb_entry saved;
        comms().tlb_read(thread, i, saved.entry_hi, saved.entry_lo0, saved.entry_lo1,
                         saved.page_mask, saved.guest_ctl1, saved.memory_map_id, with_guest_ctl1,
                         guest, mmid);
        log_message(soc, core_no, server_log_level::info, "map_in_mmu",
                    (std::string("Saved off Entry: ") + entry_format).c_str(), u32(saved.entry_lo0),
                    u32(saved.entry_lo1), u32(saved.entry_hi), u32(saved.page_mask),
                    u32(saved.guest_ctl1), guest ? 1 : 0);
        // The old entry is stored before it is overwritten. If the write or the read back throws,
        // restore_mmu still knows the contents to put back.
        probe_mappings_.push_back(saved);
        // The mask clears the low 11 bits, and with them the ASID field, but keeps the address
        // bits that 1 KB pages need. GuestCtl1 and the memory map ID are written as zero.
        comms().tlb_write(thread, i, word(static_cast<std::uint32_t>(address) & ~0x7FFu),
                          record.entry_lo0, record.entry_lo1, record.page_mask, word(0u), word(0u),
                          with_guest_ctl1, guest, mmid);
        tlb_entry back;
        comms().tlb_read(thread, i, back.entry_hi, back.entry_lo0, back.entry_lo1, back.page_mask,
                         back.guest_ctl1, back.memory_map_id, with_guest_ctl1, guest, mmid);
        log_message(soc, core_no, server_log_level::info, "map_in_mmu",
                    (std::string("Read Back After write: ") + entry_format).c_str(),
                    u32(back.entry_lo0), u32(back.entry_lo1), u32(back.entry_hi),
                    u32(back.page_mask), u32(back.guest_ctl1), guest ? 1 : 0);
        // Moves on by a whole pair: twice the page size less one, plus two. A zero mask gives 2 *
        // 4095 + 2 = 8192 bytes, and 0x6000 gives 32768. Translations that followed each other in
        // the original space therefore do so here too.
        address += 2 * page_span_minus_one(u32(record.page_mask)) + 2;
    }
}

void memory_mips32::restore_mmu(std::uint32_t thread, bool guest) {
    const int soc = core().soc_number();
    const int core_no = core().core_number();
    log_message(soc, core_no, server_log_level::info, "restore_mmu",
                "removing probe mappings, guest=%d\n", guest ? 1 : 0);
    std::vector<tlb_entry> saved;
    // Taking the entries out first leaves probe_mappings_ empty, so a second call has nothing to
    // write back.
    saved.swap(probe_mappings_);
    // The same guest ID, guest TLB and memory map ID choices as in map_in_mmu, since the entries
    // must go back through the same view of the TLB that they were read with.
    const mips_memory::tlb_view view{core().uses_guest_id(thread), guest,
                                     !guest && (core().config(5) & mmu_config5_mi) != 0};
    mips_memory::write_back_tlb(comms(), thread, saved, view, [&](const tlb_entry& back) {
        log_message(soc, core_no, server_log_level::info, "restore_mmu",
                    (std::string("Read Back After write: ") + entry_format).c_str(),
                    u32(back.entry_lo0), u32(back.entry_lo1), u32(back.entry_hi),
                    u32(back.page_mask), u32(back.guest_ctl1), guest ? 1 : 0);
    });
}

// Runs `access` on a copy of the request whose range is moved to a temporary mapping of the
// translations in `list`. The guest paths use it, as their addresses have no mapping that the
// probe could use directly. The caller must already have checked the permissions.
void memory_mips32::remapped_access(const memory::request& r, const std::vector<tlb_entry>& list,
                                    const std::function<void(memory::request&)>& access) {
    // An empty list comes from an empty range, for which there is nothing to map.
    if (list.empty()) {
        mmu_not_mapped();
    }
    const std::uint32_t size =
        decode_page_mask(u32(list.front().page_mask), small_pages_enabled(r.thread, false));
    if (size == 0) {
        mmu_not_mapped();
    }
    std::uint32_t address = 0;
    if (!find_vaddr(r.thread, address, size)) {
        exceptions::raise_category_error(exceptions::code::bad_address,
                                         mips_memory::text::no_remap_address);
    }
    const std::uint64_t start = r.range.start & 0xFFFFFFFFu;
    const std::uint64_t length = range_end(r.range) - start;
    memory::request copy = r;
    // The offset within the page pair must survive the move, because the address bit equal to the
    // page size selects the half of the entry. With 4 KB pages, a start of 0x00403010 and a free
    // address of 0xC0000000, the copy starts at 0xC0001010.
    copy.range.start = address + (start & (2 * static_cast<std::uint64_t>(size) - 1));
    const std::uint64_t end = copy.range.start + length;
    if (end > mmu_space_top) {
        mmu_not_mapped();
    }
    // A range that ends exactly at the top is given back in the 32-bit convention, where its end
    // is 0.
    copy.range.end = end == mmu_space_top ? 0 : end;
    // The mapping is made inside the action that restore_mmu is paired with, not ahead of it,
    // because map_in_mmu can fail after it has already replaced some entries.
    mips_memory::with_restore(
        [&] {
            map_in_mmu(r.thread, list, false, address);
            access(copy);
        },
        [&] { restore_mmu(r.thread, false); });
}

void memory_mips32::read_mapped_cached_memory(memory::request& r) {
    // The list is filled but not used: the core's own mapping already covers the address, so the
    // request goes out unchanged. The request's `spare` field carries the ASID.
    std::vector<tlb_entry> list;
    if (!address_range_mapped(r.thread, static_cast<std::uint32_t>(r.range.start),
                              static_cast<std::uint32_t>(r.range.end), r.spare, false, 0, list)) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error,
                    "read_mapped_cached_memory", "Address Range Unmapped in MMU\n");
        mmu_not_mapped();
    }
    comms().read(r, false);
}

void memory_mips32::write_mapped_cached_memory(const memory::request& r) {
    std::vector<tlb_entry> list;
    if (!address_range_mapped(r.thread, static_cast<std::uint32_t>(r.range.start),
                              static_cast<std::uint32_t>(r.range.end), r.spare, true, 0, list)) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error,
                    "write_mapped_cached_memory", "Address Range Unmapped in MMU\n");
        mmu_not_mapped();
    }
    // In mode 0 the flag passed with the write is true. In mode 1 the write is recorded in
    // pending_code_writes_ instead, and only after it returns, so a write that throws leaves no
    // record.
    comms().write(r, icache_coherency_mode_ == 0, false);
    if (icache_coherency_mode_ == 1) {
        record_code_write(pending_code_writes_, r);
    }
}

void memory_mips32::check_eva_user_segments(std::uint32_t thread, unsigned segment) {
    // Without segmentation control there are no SegCtl registers to read, so the access is refused
    // as not mapped.
    if ((core().config(3) & mmu_config3_sc) == 0) {
        mmu_not_mapped();
    }
    std::uint32_t seg_ctl[3] = {0, 0, 0};
    if (segment <= 5) {
        static const std::uint32_t registers[3] = {reg::seg_ctl0, reg::seg_ctl1, reg::seg_ctl2};
        // Only the register that holds this segment's half is read. The other two stay zero, and
        // segment_fields does not look at them.
        seg_ctl[segment / 2] = core().read_register(thread, registers[segment / 2]);
    }
    std::uint32_t am = 0;
    std::uint32_t c = 0;
    segment_fields(seg_ctl, segment, am, c);
    // Access modes 3 and 4 are the two in which user mode sees the segment through the TLB. Any
    // other mode is refused, even when the TLB would happen to translate the address.
    if (am != 3 && am != 4) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error,
                    "check_eva_user_segments",
                    "Segment %d not configured for EVA User Mapped access, Access mode = %d\n",
                    static_cast<int>(segment), static_cast<int>(am));
        mmu_not_mapped();
    }
}

void memory_mips32::check_eva_kernel_segments(std::uint32_t thread, unsigned segment, bool& mapped,
                                              bool& cached, bool guest) {
    mips_memory::eva_segment_mode(core(), thread, segment, guest, mapped, cached);
}

// The segment's mode is checked before the TLB, because a matching TLB entry says nothing about
// whether user mode may use the segment.
void memory_mips32::read_eva_user(memory::request& r, unsigned segment) {
    check_eva_user_segments(r.thread, segment);
    std::vector<tlb_entry> list;
    if (!address_range_mapped(r.thread, static_cast<std::uint32_t>(r.range.start),
                              static_cast<std::uint32_t>(r.range.end), r.spare, false, 0, list)) {
        mmu_not_mapped();
    }
    comms().read(r, false);
}

void memory_mips32::write_eva_user(const memory::request& r, unsigned segment) {
    check_eva_user_segments(r.thread, segment);
    std::vector<tlb_entry> list;
    if (!address_range_mapped(r.thread, static_cast<std::uint32_t>(r.range.start),
                              static_cast<std::uint32_t>(r.range.end), r.spare, true, 0, list)) {
        mmu_not_mapped();
    }
    // Unlike the kernel path, the flag is true whatever the coherency mode. In mode 1 the write is
    // also recorded, in a list kept apart from that of the kernel writes.
    comms().write(r, true, false);
    if (icache_coherency_mode_ == 1) {
        record_code_write(pending_user_code_writes_, r);
    }
}

void memory_mips32::read_eva_kernel(memory::request& r, unsigned segment) {
    log_message(core().soc_number(), core().core_number(), server_log_level::debug,
                "read_eva_kernel", "\n");
    bool mapped = false;
    bool cached = false;
    check_eva_kernel_segments(r.thread, segment, mapped, cached, false);
    // The segment's mode is read from the target for each access, so a change of the SegCtl
    // registers by the running program takes effect at once.
    if (mapped) {
        read_mapped_cached_memory(r);
    } else {
        read_unmapped(r, true);
    }
}

void memory_mips32::write_eva_kernel(const memory::request& r, unsigned segment) {
    log_message(core().soc_number(), core().core_number(), server_log_level::debug,
                "write_eva_kernel", "\n");
    bool mapped = false;
    bool cached = false;
    check_eva_kernel_segments(r.thread, segment, mapped, cached, false);
    // Reads need only tell mapped from unmapped, but writes also depend on caching: an unmapped
    // segment borrows the kseg0 path when cached and the kseg1 path when not. The address is
    // passed on unchanged.
    if (mapped) {
        write_mapped_cached_memory(r);
    } else if (cached) {
        write_kseg0(r, true);
    } else {
        write_kseg1(r, true);
    }
}

// Looks the guest physical range up in the root TLB under the guest's ID (access type 2), then
// reads through a temporary root mapping of the entries found.
void memory_mips32::read_guest_phys(memory::request& r) {
    std::vector<tlb_entry> list;
    if (!address_range_mapped(r.thread, static_cast<std::uint32_t>(r.range.start),
                              static_cast<std::uint32_t>(r.range.end), r.spare, false, 2, list)) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error,
                    "read_guest_phys", guest_physical_unmapped,
                    static_cast<std::uint32_t>(r.range.start),
                    static_cast<std::uint32_t>(r.range.end));
        mmu_not_mapped();
    }
    remapped_access(r, list, [this](memory::request& copy) {
        log_message(core().soc_number(), core().core_number(), server_log_level::info,
                    "read_guest_phys", remapped_range, static_cast<std::uint32_t>(copy.range.start),
                    static_cast<std::uint32_t>(copy.range.end));
        comms().read(copy, false);
    });
}

void memory_mips32::write_guest_phys(const memory::request& r, bool code) {
    std::vector<tlb_entry> list;
    if (!address_range_mapped(r.thread, static_cast<std::uint32_t>(r.range.start),
                              static_cast<std::uint32_t>(r.range.end), r.spare, true, 2, list)) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error,
                    "write_guest_phys", guest_physical_unmapped,
                    static_cast<std::uint32_t>(r.range.start),
                    static_cast<std::uint32_t>(r.range.end));
        mmu_not_mapped();
    }
    remapped_access(r, list, [this, code](memory::request& copy) {
        // The flag is true only for a write of code in mode 0. Callers pass `code` as false for
        // data, which is then neither flagged nor recorded.
        comms().write(copy, icache_coherency_mode_ == 0 && code, false);
        if (icache_coherency_mode_ == 1 && code) {
            record_code_write(pending_code_writes_, copy);
        }
    });
}

void memory_mips32::read_guest_kseg(memory::request& r, std::uint32_t segment_base) {
    // An address below the segment would go negative in the subtraction and turn into an unrelated
    // guest physical address.
    if ((r.range.start & 0xFFFFFFFFu) < segment_base) {
        mmu_not_mapped();
    }
    memory::request copy = r;
    copy.range.start -= segment_base;
    // range_end turns an end of 0 into 2^32 before the base is taken off. For base 0xA0000000, the
    // range 0xA0002000 to 0xA0002010 becomes guest physical 0x2000 to 0x2010.
    copy.range.end = range_end(r.range) - segment_base;
    read_guest_phys(copy);
}

void memory_mips32::write_guest_kseg(const memory::request& r, std::uint32_t segment_base) {
    if ((r.range.start & 0xFFFFFFFFu) < segment_base) {
        mmu_not_mapped();
    }
    memory::request copy = r;
    copy.range.start -= segment_base;
    copy.range.end = range_end(r.range) - segment_base;
    write_guest_phys(copy, true);
}

// Translates in two stages: the guest TLB turns the virtual range into guest physical pieces, then
// the root TLB is asked for each piece. `list` receives only the root entries, and the function
// throws unless both stages allow the access.
void memory_mips32::guest_address_range_mapped(const memory::request& r, bool write,
                                               std::vector<tlb_entry>& list) {
    const std::uint32_t start = static_cast<std::uint32_t>(r.range.start);
    const std::uint32_t end = static_cast<std::uint32_t>(r.range.end);
    std::vector<tlb_entry> guest_list;
    if (!address_range_mapped(r.thread, start, end, r.spare, write, 1, guest_list)) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error,
                    "guest_address_range_mapped",
                    "Address Range 0x%08x -> 0x%08x Unmapped in Guest MMU\n", start, end);
        mmu_not_mapped();
    }
    const bool small = small_pages_enabled(r.thread, true);
    // The frame number starts at bit 6 of EntryLo and counts 4 KB units, or 1 KB units with small
    // pages. Moving it to bit 12 takes a shift of 6, to bit 10 a shift of 4. The word 0x100D7
    // without small pages gives 0x403000.
    const unsigned shift = small ? 4 : 6;
    for (std::size_t i = 0; i < guest_list.size(); ++i) {
        const tlb_entry& record = guest_list[i];
        const std::uint32_t size = decode_page_mask(u32(record.page_mask), small);
        const std::uint32_t pair_mask = 2 * size - 1;
        std::uint32_t physical_start = (u32(record.entry_lo0) & ~0x3Fu) << shift;
        // Only the first piece can begin part way into its pair; later ones start at a pair
        // boundary, as mmu_test recorded them.
        if (i == 0) {
            physical_start += start & pair_mask;
        }
        std::uint32_t physical_end = (u32(record.entry_lo1) & ~0x3Fu) << shift;
        physical_end += i + 1 == guest_list.size() ? (pair_mask & end) : size;
        // The root entries of all pieces are appended to the one list, in order, so that
        // remapped_access can lay them out as one run of addresses. `write` is passed on because
        // the root may forbid what the guest's entry allows.
        if (!address_range_mapped(r.thread, physical_start, physical_end, r.spare, write, 2,
                                  list)) {
            log_message(core().soc_number(), core().core_number(), server_log_level::error,
                        "guest_address_range_mapped", guest_physical_unmapped, physical_start,
                        physical_end);
            mmu_not_mapped();
        }
    }
}

void memory_mips32::read_mapped_cached_guest(memory::request& r) {
    std::vector<tlb_entry> list;
    guest_address_range_mapped(r, false, list);
    remapped_access(r, list, [this](memory::request& copy) {
        log_message(core().soc_number(), core().core_number(), server_log_level::info,
                    "read_mapped_cached_guest", remapped_range,
                    static_cast<std::uint32_t>(copy.range.start),
                    static_cast<std::uint32_t>(copy.range.end));
        comms().read(copy, false);
    });
}

// Both stages are checked for write permission before any TLB entry is replaced.
void memory_mips32::write_mapped_cached_guest(const memory::request& r) {
    std::vector<tlb_entry> list;
    guest_address_range_mapped(r, true, list);
    remapped_access(r, list, [this](memory::request& copy) {
        comms().write(copy, icache_coherency_mode_ == 0, false);
        if (icache_coherency_mode_ == 1) {
            record_code_write(pending_code_writes_, copy);
        }
    });
}

void memory_mips32::read_eva_guest(memory::request& r, unsigned segment) {
    log_message(core().soc_number(), core().core_number(), server_log_level::debug,
                "read_eva_guest", "\n");
    bool mapped = false;
    bool cached = false;
    check_eva_kernel_segments(r.thread, segment, mapped, cached, true);
    if (mapped) {
        read_mapped_cached_guest(r);
    } else {
        // An unmapped guest segment is handled by the rule of the matching compatibility segment.
        // Uncached 0xA0002000 becomes guest physical 0x2000, which still has to pass the root TLB.
        read_guest_kseg(r, cached ? 0x80000000u : 0xA0000000u);
    }
}

void memory_mips32::write_eva_guest(const memory::request& r, unsigned segment) {
    log_message(core().soc_number(), core().core_number(), server_log_level::debug,
                "write_eva_guest", "\n");
    bool mapped = false;
    bool cached = false;
    check_eva_kernel_segments(r.thread, segment, mapped, cached, true);
    if (mapped) {
        write_mapped_cached_guest(r);
    } else {
        write_guest_kseg(r, cached ? 0x80000000u : 0xA0000000u);
    }
}

void memory_mips32::access_word(std::uint32_t thread, std::uint32_t address, std::uint32_t& value,
                                bool read) {
    memory::request r(thread, zel::make_range32(address, 4),
                      reinterpret_cast<std::uint8_t*>(&value), mips_memory::space::virtual_memory);
    // Asks for a single 32-bit access, which device registers need.
    r.width = 4;
    // A refused transfer leaves the word unread or unwritten: the caller must not take it as done.
    const bool done = read ? comms().read(r, false) : comms().write(r, false, false);
    if (!done) {
        throw std::runtime_error(read ? "the word could not be read"
                                      : "the word could not be written");
    }
}

// Reaches the word by the first route that fits: segments reprogrammed to identity, the address as
// it stands, the uncached kseg1 window, or a temporary TLB entry. It returns false after logging
// and lets no standard exception out.
bool memory_mips32::access32_phys(std::uint32_t thread, std::uint32_t physical,
                                  std::uint32_t& value, bool read) {
    try {
        // Must be tested first: with segmentation control the usual segments may have been moved
        // or mapped, so the kseg1 route further down could not be relied on.
        if ((core().config(3) & mmu_config3_sc) != 0) {
            static const std::uint32_t registers[3] = {reg::seg_ctl0, reg::seg_ctl1, reg::seg_ctl2};
            // All six segments unmapped kernel, uncached, virtual = physical.
            static const std::uint32_t identity[3] = {0x0C0A0E0Au, 0x080A0A0Au, 0x000A040Au};
            // All three registers are saved before any is changed, so the restore has a complete
            // set even if the second or third write fails.
            for (int i = 0; i < 3; ++i) {
                saved_seg_ctl_[i] = core().read_register(thread, registers[i]);
            }
            auto restore = [&] {
                for (int i = 0; i < 3; ++i) {
                    core().write_register(thread, registers[i], saved_seg_ctl_[i]);
                }
            };
            try {
                // Inside the inner try, because a failure part way leaves some segments already
                // changed and these must be put back as well.
                for (int i = 0; i < 3; ++i) {
                    core().write_register(thread, registers[i], identity[i]);
                }
                access_word(thread, physical, value, read);
            } catch (const std::exception& e) {
                try {
                    restore();
                } catch (...) {
                    // Reported with the access's failure below.
                }
                log_message(core().soc_number(), core().core_number(), server_log_level::exception,
                            "access32_phys", mmu_physical_failed, physical, e.what());
                return false;
            }
            // Outside the inner try: if putting the registers back fails, the outer handler logs
            // it and the result is false, although the word itself was transferred.
            restore();
            return true;
        }
        if (((core().config(0) >> 7) & 7u) == 6) {
            access_word(thread, physical, value, read);
            return true;
        }
        // The uncached kseg1 window shows the first 512 MB of physical memory. Physical 0x1F000000
        // is reached at 0xBF000000, and anything above 0x1FFFFFFF needs a TLB entry.
        if (physical <= 0x1FFFFFFFu) {
            access_word(thread, physical + 0xA0000000u, value, read);
            return true;
        }
        return access_via_mmu(thread, physical, value, read);
    } catch (const std::exception& e) {
        log_message(core().soc_number(), core().core_number(), server_log_level::exception,
                    "access32_phys", mmu_physical_failed, physical, e.what());
        return false;
    }
}

// Maps the 4 KB page that holds the word, and the one after it, at a free virtual address for the
// length of one access.
bool memory_mips32::access_via_mmu(std::uint32_t thread, std::uint32_t physical,
                                   std::uint32_t& value, bool read) {
    std::uint32_t address = 0;
    if (!find_vaddr(thread, address, 4096)) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error,
                    "access_via_mmu", "%s", mips_memory::text::no_physical_mapping);
        return false;
    }
    tlb_entry record;
    // Drops the page offset and places the frame number at bit 6, with the global, valid, writable
    // and uncached flags below. Physical 0x20001234 gives 0x00800057, and the next page 0x00800097
    // in the odd half.
    record.entry_lo0 = word(((physical & ~0xFFFu) >> 6) | 0x17u);
    record.entry_lo1 = word((((physical + 0x1000u) & ~0xFFFu) >> 6) | 0x17u);
    record.page_mask = word(0u);
    try {
        map_in_mmu(thread, {record}, false, address);
        // The free address starts a page pair, so adding the page offset stays in the even half.
        // For physical 0x20001234 the access goes to the free address plus 0x234.
        access_word(thread, address + (physical & 0xFFFu), value, read);
    } catch (...) {
        try {
            restore_mmu(thread, false);
        } catch (...) {
            // The TLB may keep the temporary entry; nothing more can be done here.
        }
        // A failed read gives zero, never a partly transferred word.
        value = 0;
        return false;
    }
    // Not guarded here: an exception from it reaches the handler in access32_phys, which logs it
    // and returns false.
    restore_mmu(thread, false);
    return true;
}

bool memory_mips32::read_phys32(std::uint32_t thread, std::uint32_t physical,
                                std::uint32_t& value) {
    return access32_phys(thread, physical, value, true);
}

bool memory_mips32::write_phys32(std::uint32_t thread, std::uint32_t physical,
                                 std::uint32_t value) {
    // `value` is this method's own copy, so binding it to the reference parameter, which
    // access_via_mmu may set to zero, does not touch the caller's variable.
    return access32_phys(thread, physical, value, false);
}
