/*
 * Checks whether address ranges are mapped on a MIPS64 core and reaches memory through temporarily
 * replaced TLB entries. address_range_mapped picks the test for the MMU type and collects the
 * entries that cover a range. For guest memory, guest_mapped_access turns guest entries into guest
 * physical pieces, which remapped_access looks up in the root TLB and maps, one page pair at a
 * time, at a free virtual address from find_vaddr. map_in_mmu keeps the entries it overwrites in
 * tlb_save_list_, which holds a single set, so restore_mmu must run before the next mapping.
 */
#include "cores/mips/model/translation_mips64r6.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/mmu_common.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <stdexcept>

using mips_memory::tlb_entry;
namespace reg = mips_memory::reg;

namespace {

constexpr std::uint32_t config3_sp = 1u << 4;
constexpr std::uint32_t translation_config3_sc = 1u << 25;
constexpr std::uint32_t translation_config4_ae = 1u << 28;
constexpr std::uint32_t translation_config5_mi = 1u << 17;
constexpr std::uint32_t page_grain_esp = 1u << 28;
constexpr std::uint32_t status_erl = 1u << 2;
constexpr std::uint64_t guest_ctl1_rid = 0x00FF0000u;
constexpr std::uint64_t entry_lo_valid = 2;
constexpr std::uint64_t entry_lo_dirty = 4;
// Global, valid, dirty, uncached.
constexpr std::uint64_t entry_lo_plain = 0x17;
// The PFN of an EntryLo, without the RI and XI bits above it.
constexpr std::uint64_t entry_lo_pfn = 0x3FFFFFFFFFFFFFC0ull;
constexpr std::uint64_t no_address = ~0ull;
constexpr std::uint64_t kernel32 = 0xFFFFFFFF80000000ull;
constexpr std::uint64_t kseg2 = 0xFFFFFFFFC0000000ull;
constexpr std::uint64_t useg_end = 0x80000000u;
// find_vaddr moves at least this far between candidates, which limits the number of probes: a
// window of 1 GiB takes at most 1024.
constexpr std::uint64_t min_window_step = 0x100000u;

using mips_memory::text::read_only;
using mips_memory::text::unknown_mmu_type;
using mips_memory::text::valid_flag_not_set;
const char* const entry_format = "el0 0x%016llx el1 0x%016llx eh 0x%016llx, pgmsk 0x%016llx, "
                                 "guestctl1 0x%08x (guest = %d)\n";
const char* const read_back = "Read Back After write: ";
const char* const guest_physical_unmapped =
    "Guest Physical Address 0x%016llx -> 0x%016llx unmapped in Root MMU\n";

[[noreturn]] void translation_not_mapped() {
    throw exceptions::mmu_address_not_mapped(mips_memory::text::not_mapped_in_mmu);
}

unsigned long long u64(const integer_variant& v) {
    return v.to_uint64();
}

// The last byte of a range; a range ending at the top of its space has end 0.
std::uint64_t last_byte(const zel::address_range& range) {
    // Ranges are handled by their last byte because the end of a range at the top of the space
    // wraps to 0. A 32-bit range from 0xFFFF0000 with end 0 gives 0xFFFFFFFF.
    if (range.end != 0) {
        return range.end - 1;
    }
    return range.kind == TargetAddress::kind_32 ? 0xFFFFFFFFu : ~0ull;
}

// `length` bytes of the request from `offset` in its buffer, made at `address`.
memory::request moved(const memory::request& r, std::uint64_t address, std::uint64_t length,
                      std::size_t offset) {
    memory::request copy = r;
    copy.range = zel::make_range(address, address + length, TargetAddress::kind_64);
    copy.buffer = r.buffer + offset;
    return copy;
}

} // namespace

translation_mips64r6::translation_mips64r6(mips_memory::core_view& core,
                                           std::shared_ptr<target_comms> comms)
    : core_(core), comms_(std::move(comms)) {}

// Returns the size of one page of the pair, so an entry covers twice the result. A valid mask is a
// run of bit pairs above the grain. With 4 KiB grain, 0 gives 4 KiB and 0x6000 gives 16 KiB; with
// 1 KiB grain, 0 gives 1 KiB and 0x1800 gives 4 KiB. A mask with any other pattern gives 0, which
// callers must treat as an error before they compute with the size.
std::uint64_t translation_mips64r6::decode_pagemask(std::uint64_t mask, bool small_pages) {
    const unsigned grain = small_pages ? 11 : 13;
    const unsigned sizes = small_pages ? 20 : 19;
    std::uint64_t pattern = 0;
    for (unsigned k = 0; k < sizes; ++k) {
        if (mask == pattern << grain) {
            return std::uint64_t{1} << (grain - 1 + 2 * k);
        }
        pattern = (pattern << 2) | 3u;
    }
    return 0;
}

std::uint32_t translation_mips64r6::config(std::uint32_t thread, unsigned n, bool guest) {
    if (!guest) {
        return core_.config(n);
    }
    // The guest table is indexed by n and has no register for 2, so guest callers must pass 0, 1,
    // 3 or 4. Config5 is not reached this way: the code asks core_ for the root's value directly.
    static const std::uint32_t guest_configs[5] = {reg::guest_config, reg::guest_config1, 0,
                                                   reg::guest_config3, reg::guest_config4};
    return core_.read_register(thread, guest_configs[n]);
}

bool translation_mips64r6::small_pages_enabled(std::uint32_t thread, bool guest) {
    // The support bit comes first: PageGrain is read only where Config3 says that small pages
    // exist.
    if ((config(thread, 3, guest) & config3_sp) == 0) {
        return false;
    }
    return (core_.read_register(thread, guest ? reg::guest_page_grain : reg::page_grain) &
            page_grain_esp) != 0;
}

// Access type 0 is the root's own address space, 1 is a guest virtual address, and 2 is a guest
// physical address looked up in the root TLB. A true result with type 0 may come without entries
// when checking is disabled. On false, entries may still hold what was found before the refusal,
// so callers must not use them then.
bool translation_mips64r6::address_range_mapped(std::uint32_t thread,
                                                const zel::address_range& range, std::uint32_t asid,
                                                bool write, int access_type,
                                                std::vector<tlb_entry>& entries) {
    const mips_settings& settings = core_.settings().mips;
    if (!settings.allow_mapped_accesses) {
        return false;
    }
    // Guest ranges are remapped through the entries found: they are always looked up.
    if (settings.disable_mmu_checking && access_type == 0) {
        return true;
    }
    const bool guest = access_type == 1;
    const std::uint64_t start = range.start;
    const std::uint64_t last = last_byte(range);
    if (settings.allow_kuseg_accesses) {
        const std::uint32_t status =
            core_.read_register(thread, guest ? reg::guest_status : reg::status);
        // While ERL is set, the architecture makes kuseg unmapped and uncached, so this entry maps
        // the address to itself. The 4 KiB frame number starts at bit 6: start 0x5000 gives (5 <<
        // 6) + 0x17 = 0x157. entry_hi stays unset, which is how guest_mapped_access recognises the
        // entry, and the MMU test below still decides the result.
        if ((status & status_erl) != 0 && last < kernel32) {
            tlb_entry identity;
            identity.entry_lo0 = ((start / 4096) << 6) + entry_lo_plain;
            entries.push_back(identity);
        }
    }
    // Config.MT selects the MMU: 1 is a standard TLB and 4 a variable TLB with a fixed-page-size
    // one beside it, which are probed alike; 2 is block address translation and 3 a fixed mapping.
    switch ((config(thread, 0, guest) >> 7) & 7u) {
    case 1:
    case 4:
        return mmu_test(thread, start, last, asid, write, access_type, entries);
    case 2:
        return bat_mmu_test(thread, start, last, write, guest, entries);
    case 3:
        return fixed_mapping_test(thread, start, last, guest, entries);
    default:
        log_message(core_.soc_number(), core_.core_number(), server_log_level::error,
                    "address_range_mapped", "%s", unknown_mmu_type);
        return false;
    }
}

// Looks up one address and returns the index, with bit 31 set when nothing matches. found serves
// both ways: its entry_hi, guest_ctl1 and memory_map_id must be filled before the call to
// tlb_probe, since they select the address space searched, and the matching entry comes back in
// it. memory_map_id counts only for access type 0 on a core with MMIDs enabled.
std::uint32_t translation_mips64r6::probe(std::uint32_t thread, std::uint64_t entry_hi,
                                          std::uint32_t memory_map_id, int access_type,
                                          tlb_entry& found) {
    const bool root = access_type != 1;
    const bool with_guest_ctl1 = root && core_.uses_guest_id(thread);
    const bool with_mmid = access_type == 0 && (core_.config(5) & translation_config5_mi) != 0;
    found.entry_hi = entry_hi;
    found.guest_ctl1 = std::uint32_t{0};
    found.memory_map_id = with_mmid ? memory_map_id : 0u;
    if (with_guest_ctl1) {
        // The root's own entries: the guest's ID only where the caller set it in the register.
        std::uint64_t guest_ctl1 = core_.read_register(thread, reg::guest_ctl1);
        // Type 0 clears RID and so searches under GuestID 0. Type 2 keeps the RID in the register,
        // which mmu_test has set through guest_id_scope.
        if (access_type == 0) {
            guest_ctl1 &= ~guest_ctl1_rid;
        }
        found.guest_ctl1 = static_cast<std::uint32_t>(guest_ctl1);
    }
    return comms_->tlb_probe(thread, found.entry_hi, found.entry_lo0, found.entry_lo1,
                             found.page_mask, found.guest_ctl1, found.memory_map_id,
                             with_guest_ctl1, !root, with_mmid);
}

namespace {

// GuestCtl1 with its RID field set to the guest's ID for root probes under that ID, and its
// own value back when the probes are done, whatever happens.
class guest_id_scope {
public:
    guest_id_scope(mips_memory::core_view& core, std::uint32_t thread, bool active)
        : core_(core), thread_(thread) {
        if (!active) {
            return;
        }
        saved_ = core.read_register(thread, reg::guest_ctl1);
        // The guest's ID sits in the low byte and RID in bits 16 to 23, so 0x00000005 becomes
        // 0x00050005. If RID already holds the ID, nothing is written and nothing needs restoring.
        const std::uint32_t id = saved_ & 0xFFu;
        const std::uint32_t changed =
            (saved_ & ~static_cast<std::uint32_t>(guest_ctl1_rid)) | (id << 16);
        if (changed != saved_) {
            core.write_register(thread, reg::guest_ctl1, changed);
            restore_ = true;
        }
    }
    ~guest_id_scope() {
        if (!restore_) {
            return;
        }
        // An exception must not leave a destructor: it would end the program, and this one may run
        // while another exception unwinds. A failed restore is therefore logged with the value
        // that should have gone back.
        try {
            core_.write_register(thread_, reg::guest_ctl1, saved_);
        } catch (const std::exception&) {
            log_message(core_.soc_number(), core_.core_number(), server_log_level::exception,
                        "mmu_test", "Failed to restore GuestCtl1 0x%08x\n", saved_);
        }
    }

private:
    mips_memory::core_view& core_;
    std::uint32_t thread_;
    std::uint32_t saved_ = 0;
    bool restore_ = false;
};

} // namespace

// Walks the range one page pair at a time and appends one entry per pair, in address order. It
// succeeds only if each page touched is valid and, for a write, also dirty. The range is given by
// its last byte, so it may reach the top of the address space.
bool translation_mips64r6::mmu_test(std::uint32_t thread, std::uint64_t start, std::uint64_t last,
                                    std::uint32_t asid, bool write, int access_type,
                                    std::vector<tlb_entry>& entries) {
    const int soc = core_.soc_number();
    const int core_no = core_.core_number();
    log_message(soc, core_no, server_log_level::debug, "mmu_test", "access_type=%d\n", access_type);
    const bool guest = access_type == 1;
    const char* name = guest ? "Guest" : "";
    const auto end = static_cast<unsigned long long>(last + 1);
    if (access_type < 0 || access_type > 2) {
        log_message(soc, core_no, server_log_level::info, "mmu_test",
                    "Address Range Unmapped in %s MMU (0x%016llx -> 0x%016llx)\n", name,
                    static_cast<unsigned long long>(start), end);
        return false;
    }
    const bool small = small_pages_enabled(thread, guest);
    // With MMID the identifier goes in its own register, and EntryHi carries no ASID.
    const bool mmid = access_type == 0 && (core_.config(5) & translation_config5_mi) != 0;
    // Config4.AE widens the ASID from 8 to 10 bits. Bits beyond the mask must be cut off, or they
    // would spill into other fields of EntryHi.
    const std::uint32_t asid_mask =
        (config(thread, 4, guest) & translation_config4_ae) != 0 ? 0x3FFu : 0xFFu;
    const std::uint64_t asid_field = mmid ? 0 : asid & asid_mask;
    // With 1 KiB pages VPN2 reaches down to bit 11.
    const std::uint64_t vpn_mask = small ? ~std::uint64_t{0x7FF} : ~std::uint64_t{0xFFF};
    // Lives until the function returns, so all probes of the loop run under the guest's ID and
    // each exit, early refusals and exceptions included, puts GuestCtl1 back.
    guest_id_scope guest_id(core_, thread, access_type == 2 && core_.uses_guest_id(thread));
    std::uint64_t address = start;
    for (;;) {
        tlb_entry found;
        const std::uint32_t index =
            probe(thread, (address & vpn_mask) | asid_field, asid, access_type, found);
        if ((index & 0x80000000u) != 0) {
            log_message(soc, core_no, server_log_level::info, "mmu_test",
                        "Address Range Unmapped in %s MMU (0x%016llx -> 0x%016llx)\n", name,
                        static_cast<unsigned long long>(start), end);
            return false;
        }
        const std::uint64_t size = decode_pagemask(u64(found.page_mask), small);
        if (size == 0) {
            log_message(soc, core_no, server_log_level::error, "mmu_test",
                        "Cant decode pagemask 0x%016llx\n", u64(found.page_mask));
            return false;
        }
        // The pair starts at a multiple of twice the page size. For address 0x5000 and 4 KiB pages
        // it is 0x4000 with the pages 0x4000 and 0x5000; the second has the size bit set and so
        // uses EntryLo1. The walk goes on at 0x6000.
        const std::uint64_t pair = address & ~(2 * size - 1);
        log_message(soc, core_no, server_log_level::info, "mmu_test",
                    "(Some of) Address Range Mapped in %s MMU (0x%016llx -> 0x%016llx) [%u] vpn: "
                    "0x%016llx index: %d, pagesize %llu\n",
                    name, static_cast<unsigned long long>(start), end, asid,
                    static_cast<unsigned long long>(pair), static_cast<int>(index),
                    static_cast<unsigned long long>(size));
        log_message(soc, core_no, server_log_level::info, "mmu_test",
                    "EntryLo0: 0x%016llx EntryLo1: 0x%016llx\n", u64(found.entry_lo0),
                    u64(found.entry_lo1));
        // Each page of the pair that the range touches must allow the access: a debug-mode
        // access to an invalid or read-only page faults inside debug mode.
        for (const std::uint64_t page : {pair, pair + size}) {
            // Skips a page the range does not touch, so an invalid neighbour in the same pair does
            // not refuse the access. Adding size - 1 instead of size keeps the sum from wrapping
            // on the topmost page.
            if (page + (size - 1) < start || page > last) {
                continue;
            }
            const std::uint64_t lo =
                (page & size) != 0 ? u64(found.entry_lo1) : u64(found.entry_lo0);
            const char* refusal = (lo & entry_lo_valid) == 0            ? valid_flag_not_set
                                  : write && (lo & entry_lo_dirty) == 0 ? read_only
                                                                        : nullptr;
            if (refusal != nullptr) {
                log_message(soc, core_no, server_log_level::info, "mmu_test", "%s", refusal);
                return false;
            }
        }
        // The entry now names the base of its pair instead of the probed address. remapped_access
        // and guest_mapped_access mask off the low bits to get this base back.
        found.entry_hi = pair | asid_field;
        entries.push_back(found);
        const std::uint64_t next = pair + 2 * size;
        // A next of 0 means the pair ended at the top of the 64-bit space. Without this test the
        // walk would start again at address 0.
        if (next == 0 || next > last) {
            return true;
        }
        address = next;
    }
}

// Picks the block entry by segment and leaves the bounds and permission check to check_bat_entry.
// The entry count comes from Config1, which stores it minus one. Entry 1 serves the user segment,
// 3 the kernel segment from 0x80000000 and 5 the one from 0xC0000000; with four entries, entry 3
// reaches to the top.
bool translation_mips64r6::bat_mmu_test(std::uint32_t thread, std::uint64_t start,
                                        std::uint64_t last, bool write, bool guest,
                                        std::vector<tlb_entry>& entries) {
    const std::uint32_t count = ((config(thread, 1, guest) >> 25) & 0x3Fu) + 1;
    if (count == 16 || count == 18 || count == 20) {
        return false;
    }
    if (count != 4 && count != 6) {
        log_message(core_.soc_number(), core_.core_number(), server_log_level::error,
                    "bat_mmu_test", "Unrecognised BAT mmu type, entries %d\n",
                    static_cast<int>(count));
        return false;
    }
    // A block covers its segment from the segment's base; a range leaving it is not covered.
    std::uint32_t index = 5;
    std::uint64_t base = kseg2;
    std::uint64_t segment_last = ~0ull;
    if (start < kernel32) {
        index = 1;
        base = 0;
        segment_last = useg_end - 1;
    } else if (count == 4 || start < kseg2) {
        index = 3;
        base = kernel32;
        segment_last = count == 4 ? ~0ull : kseg2 - 1;
    }
    // Also refuses a start between the end of the user segment and the 64-bit kernel segments: it
    // selects entry 1, whose last byte is 0x7FFFFFFF.
    if (last > segment_last) {
        return false;
    }
    return check_bat_entry(thread, last - base, write, index, guest, entries);
}

bool translation_mips64r6::check_bat_entry(std::uint32_t thread, std::uint64_t last_offset,
                                           bool write, std::uint32_t index, bool guest,
                                           std::vector<tlb_entry>& entries) {
    tlb_entry bound;
    comms_->tlb_read(thread, index, bound.entry_hi, bound.entry_lo0, bound.entry_lo1,
                     bound.page_mask, bound.guest_ctl1, bound.memory_map_id, false, guest, false);
    const std::uint64_t lo = u64(bound.entry_lo0);
    // The write bit has the opposite sense to a TLB entry's dirty bit: here a set bit 1 forbids
    // writing.
    const char* refusal = (lo & 1u) == 0            ? valid_flag_not_set
                          : write && (lo & 2u) != 0 ? read_only
                                                    : nullptr;
    if (refusal != nullptr) {
        log_message(core_.soc_number(), core_.core_number(), server_log_level::info,
                    "check_bat_entry", "%s", refusal);
        return false;
    }
    // The low word of entry_hi holds the highest 4 KiB page number of the block, so 0 allows
    // offsets up to 4095 and 0xF up to 65535. Checking the last offset is enough, because the
    // block starts at the segment's base and the range cannot begin before it.
    const std::uint64_t limit = (u64(bound.entry_hi) & 0xFFFFFFFFu) * 4096 + 4095;
    if (last_offset > limit) {
        return false;
    }
    entries.push_back(bound);
    return true;
}

// Computes the translation from the address alone, as there is no TLB to probe. The user segment
// lies 0x40000000 higher in physical memory, and addresses from kseg2 up keep their low 32 bits.
// Ranges in between, or crossing a boundary, are refused. The single entry describes the page of
// start.
bool translation_mips64r6::fixed_mapping_test(std::uint32_t thread, std::uint64_t start,
                                              std::uint64_t last, bool guest,
                                              std::vector<tlb_entry>& entries) {
    if (!core_.settings().mips.allow_fixedmap_accesses) {
        return false;
    }
    const std::uint32_t config0 = config(thread, 0, guest);
    std::uint64_t physical = 0;
    std::uint32_t attribute = 0;
    if (last < useg_end) {
        // The user segment is cached as Config.KU says.
        physical = start + 0x40000000u;
        attribute = (config0 >> 25) & 7u;
    } else if (start >= kseg2) {
        physical = start & 0xFFFFFFFFu;
        attribute = (config0 >> 28) & 7u;
    } else {
        return false;
    }
    tlb_entry entry;
    // Builds EntryLo with the frame number from bit 6, the cache attribute from bit 3, and the
    // dirty, valid and global bits. Start 0x1000 lies at physical 0x40001000, and attribute 2 then
    // gives 0x1000057.
    entry.entry_lo0 = ((physical >> 12) << 6) | (attribute << 3) | 7u;
    entries.push_back(entry);
    return true;
}

// Searches for a virtual address that no root TLB entry matches, for use as a temporary window of
// size bytes. On failure it returns false and leaves address at all ones. The address stays free
// only until the TLB changes, so callers look for it right before mapping.
bool translation_mips64r6::find_vaddr(std::uint32_t thread, std::uint64_t& address,
                                      std::uint64_t size) {
    static const std::uint64_t segment_base[6] = {
        0xFFFFFFFFE0000000ull, kseg2, 0xFFFFFFFFA0000000ull, kernel32, 0x40000000u, 0};
    std::uint64_t base = kseg2;
    std::uint64_t window = 0x40000000u;
    address = no_address;
    // With segmentation control the fixed segments can be reconfigured, so kseg2 need not be
    // mapped. The search runs from segment 5 down to 0 and takes the first one that is mapped for
    // the kernel, since a TLB entry has no effect in an unmapped segment. Segments 4 and 5 span 1
    // GiB, the others 512 MiB.
    if ((core_.config(3) & translation_config3_sc) != 0) {
        int segment = 5;
        for (; segment >= 0; --segment) {
            bool mapped = false;
            bool cached = false;
            check_eva_kernel_segments(thread, static_cast<unsigned>(segment), mapped, cached,
                                      false);
            if (mapped) {
                break;
            }
        }
        if (segment < 0) {
            return false;
        }
        base = segment_base[segment];
        window = segment >= 4 ? 0x40000000u : 0x20000000u;
    }
    // Candidates are multiples of the step from an aligned base. A power-of-two size up to 512 MiB
    // thus gives an address aligned to the page pair, which a TLB entry needs. A 32 KiB pair is
    // tried every 1 MiB, a 256 MiB pair at four places in a 1 GiB window.
    const std::uint64_t step = std::max(size, min_window_step);
    for (std::uint64_t offset = 0; offset < window; offset += step) {
        tlb_entry found;
        const std::uint32_t index = probe(thread, base + offset, 0, 0, found);
        if ((index & 0x80000000u) != 0) {
            address = base + offset;
            return true;
        }
        log_message(core_.soc_number(), core_.core_number(), server_log_level::info, "find_vaddr",
                    "tlbp found entry %d for address 0x%08x\n", static_cast<int>(index),
                    static_cast<std::uint32_t>(base + offset));
        log_message(core_.soc_number(), core_.core_number(), server_log_level::info, "find_vaddr",
                    "el0 0x%016llx el1 0x%016llx eh 0x%016llx, pgmsk 0x%016llx, guestctl1 0x%08x\n",
                    u64(found.entry_lo0), u64(found.entry_lo1),
                    static_cast<unsigned long long>(base + offset), u64(found.page_mask),
                    found.guest_ctl1.to_uint32());
    }
    return false;
}

// Overwrites the TLB entries from index 0 with the given ones and places them side by side from
// virtual_address. It can throw after some entries have been replaced, so it belongs inside
// with_restore together with restore_mmu, as its callers do.
void translation_mips64r6::map_in_mmu(std::uint32_t thread, const std::vector<tlb_entry>& entries,
                                      bool guest, std::uint64_t virtual_address) {
    const int soc = core_.soc_number();
    const int core_no = core_.core_number();
    log_message(soc, core_no, server_log_level::debug, "map_in_mmu", "\n");
    mips_memory::require_tlb_for(core_, config(thread, 0, guest), config(thread, 1, guest),
                                 entries.size());
    const bool mmid = !guest && (core_.config(5) & translation_config5_mi) != 0;
    const bool small = small_pages_enabled(thread, guest);
    const bool with_guest_ctl1 = !guest && core_.uses_guest_id(thread);
    // The temporary entries belong to the root itself (GuestID 0).
    const std::uint32_t guest_ctl1 = with_guest_ctl1
                                         ? core_.read_register(thread, reg::guest_ctl1) &
                                               ~static_cast<std::uint32_t>(guest_ctl1_rid)
                                         : 0u;
    // Starts a new saved set. Mapping twice without a restore in between would drop the first set,
    // and the original entries with it.
    tlb_save_list_.clear();
    std::uint64_t address = virtual_address;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const tlb_entry& entry = entries[i];
        const std::uint64_t size = decode_pagemask(u64(entry.page_mask), small);
        if (size == 0) {
            translation_not_mapped();
        }
        log_message(soc, core_no, server_log_level::info, "map_in_mmu",
                    "Attempting to MAP: pfn lo0: 0x%016llx lo1: 0x%016llx pagemask 0x%016llx at "
                    "vaddr 0x%016llx\n",
                    u64(entry.entry_lo0), u64(entry.entry_lo1), u64(entry.page_mask),
                    static_cast<unsigned long long>(address));
        tlb_entry saved;
        comms_->tlb_read(thread, i, saved.entry_hi, saved.entry_lo0, saved.entry_lo1,
                         saved.page_mask, saved.guest_ctl1, saved.memory_map_id, with_guest_ctl1,
                         guest, mmid);
        log_message(soc, core_no, server_log_level::info, "map_in_mmu",
                    (std::string("Saved off Entry: ") + entry_format).c_str(), u64(saved.entry_lo0),
                    u64(saved.entry_lo1), u64(saved.entry_hi), u64(saved.page_mask),
                    saved.guest_ctl1.to_uint32(), guest ? 1 : 0);
        // Saved before the write below, so that an entry whose write fails is still among those
        // put back. The position in the list equals the TLB index.
        tlb_save_list_.push_back(saved);
        // Clearing the low 11 bits leaves the page number and an ASID of 0 in EntryHi; the memory
        // map ID is 0 as well.
        comms_->tlb_write(thread, i, address & ~std::uint64_t{0x7FF}, entry.entry_lo0,
                          entry.entry_lo1, entry.page_mask, guest_ctl1, std::uint32_t{0},
                          with_guest_ctl1, guest, mmid);
        tlb_entry back;
        comms_->tlb_read(thread, i, back.entry_hi, back.entry_lo0, back.entry_lo1, back.page_mask,
                         back.guest_ctl1, back.memory_map_id, with_guest_ctl1, guest, mmid);
        log_message(soc, core_no, server_log_level::info, "map_in_mmu",
                    (std::string(read_back) + entry_format).c_str(), u64(back.entry_lo0),
                    u64(back.entry_lo1), u64(back.entry_hi), u64(back.page_mask),
                    back.guest_ctl1.to_uint32(), guest ? 1 : 0);
        address += 2 * size;
    }
}

void translation_mips64r6::restore_mmu(std::uint32_t thread, bool guest) {
    const int soc = core_.soc_number();
    const int core_no = core_.core_number();
    log_message(soc, core_no, server_log_level::debug, "restore_mmu", "guest=%d\n", guest ? 1 : 0);
    std::vector<tlb_entry> saved;
    // Takes the list out before writing, so the member is empty even if a write throws, and a
    // second call does not write the old entries again.
    saved.swap(tlb_save_list_);
    // These three flags must be worked out as in map_in_mmu, so that entries are written back in
    // the same form in which they were read.
    const mips_memory::tlb_view view{!guest && core_.uses_guest_id(thread), guest,
                                     !guest && (core_.config(5) & translation_config5_mi) != 0};
    mips_memory::write_back_tlb(*comms_, thread, saved, view, [&](const tlb_entry& back) {
        log_message(soc, core_no, server_log_level::info, "restore_mmu",
                    (std::string(read_back) + entry_format).c_str(), u64(back.entry_lo0),
                    u64(back.entry_lo1), u64(back.entry_hi), u64(back.page_mask),
                    back.guest_ctl1.to_uint32(), guest ? 1 : 0);
    });
}

// Reads or writes one 32-bit word at a physical address through a temporary root mapping. If no
// virtual address is free, it returns false and leaves value alone. A failure after that also
// returns false but sets value to 0, for a write too.
bool translation_mips64r6::access_via_mmu(std::uint32_t thread, std::uint64_t physical,
                                          std::uint32_t& value, bool read) {
    std::uint64_t address = 0;
    if (!find_vaddr(thread, address, 4096)) {
        log_message(core_.soc_number(), core_.core_number(), server_log_level::error,
                    "access_via_mmu", "%s", mips_memory::text::no_physical_mapping);
        return false;
    }
    // Keeps bits 12 to 54 of the address. The offset within the page is added to the virtual
    // address further down.
    const std::uint64_t page = physical & 0x007FFFFFFFFFF000ull;
    // 4 KiB pages also where the page grain is 1 KiB; EntryLo's PFN then counts 1 KiB frames.
    const bool small = small_pages_enabled(thread, false);
    const unsigned pfn_shift = small ? 4 : 6;
    tlb_entry entry;
    // Page 0x1234000 gives 0x48D17 with a shift of 6 and 0x123417 with a shift of 4. The second
    // half of the pair maps the following physical page, so a word that starts at page offset
    // 0xFFE still lands on consecutive memory.
    entry.entry_lo0 = (page >> pfn_shift) | entry_lo_plain;
    entry.entry_lo1 = ((page + 0x1000) >> pfn_shift) | entry_lo_plain;
    entry.page_mask = small ? std::uint64_t{0x1800} : std::uint64_t{0};
    try {
        mips_memory::with_restore(
            [&] {
                map_in_mmu(thread, {entry}, false, address);
                memory::request r(
                    thread,
                    zel::make_range(address + (physical & 0xFFF), address + (physical & 0xFFF) + 4,
                                    TargetAddress::kind_64),
                    reinterpret_cast<std::uint8_t*>(&value), mips_memory::space::virtual_memory);
                const bool done = read ? comms_->read(r, false) : comms_->write(r, false, false);
                // A refusal reported by the return value is turned into an exception, so it takes
                // the same path as one thrown by the mapping or the transfer.
                if (!done) {
                    throw std::runtime_error("the word could not be reached");
                }
            },
            [&] { restore_mmu(thread, false); });
    } catch (const std::exception&) {
        value = 0;
        return false;
    }
    return true;
}

void translation_mips64r6::check_eva_kernel_segments(std::uint32_t thread, unsigned segment,
                                                     bool& mapped, bool& cached, bool guest) {
    mips_memory::eva_segment_mode(core_, thread, segment, guest, mapped, cached);
}

// Finds the root entries behind one piece of guest physical memory, with access type 2, and throws
// if a part is unmapped or refuses the access. The request's spare field serves as the ASID.
std::vector<tlb_entry> translation_mips64r6::root_entries(const memory::request& r, const piece& p,
                                                          bool write, const char* source) {
    std::vector<tlb_entry> entries;
    const zel::address_range range = zel::make_range(p.start, p.last + 1, TargetAddress::kind_64);
    // A last byte of all ones is refused, because the exclusive end would wrap to 0.
    if (p.last == ~0ull || !address_range_mapped(r.thread, range, r.spare, write, 2, entries)) {
        log_message(core_.soc_number(), core_.core_number(), server_log_level::error, source,
                    guest_physical_unmapped, static_cast<unsigned long long>(p.start),
                    static_cast<unsigned long long>(p.last + 1));
        translation_not_mapped();
    }
    return entries;
}

// Runs access once for each part of a piece that lies in one root page pair. Each part gets its
// own window, which is mapped, used and restored before the next is looked for. If access throws,
// the remaining parts are not reached, while those already done stay done.
void translation_mips64r6::remapped_access(const memory::request& r,
                                           const std::vector<piece>& pieces, bool write,
                                           const access_function& access, const char* source) {
    // Every piece is checked before any is reached, so a refused range changes nothing.
    std::vector<std::vector<tlb_entry>> checked;
    for (const piece& p : pieces) {
        checked.push_back(root_entries(r, p, write, source));
    }
    const bool small = small_pages_enabled(r.thread, false);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const piece& p = pieces[i];
        // One root page pair at a time: pairs of different sizes cannot sit side by side.
        for (const tlb_entry& entry : checked[i]) {
            const std::uint64_t size = decode_pagemask(u64(entry.page_mask), small);
            if (size == 0) {
                translation_not_mapped();
            }
            const std::uint64_t entry_pair = u64(entry.entry_hi) & ~(2 * size - 1);
            // Cuts the piece to this pair. With 4 KiB pages, a piece 0x5800 to 0x67FF meets the
            // pairs at 0x4000 and 0x6000 and becomes 0x5800 to 0x5FFF and 0x6000 to 0x67FF.
            const std::uint64_t from = std::max(p.start, entry_pair);
            const std::uint64_t to = std::min(p.last, entry_pair + (2 * size - 1));
            if (from > to) {
                continue;
            }
            std::uint64_t address = 0;
            if (!find_vaddr(r.thread, address, 2 * size)) {
                exceptions::raise_category_error(exceptions::code::bad_address,
                                                 mips_memory::text::no_remap_address);
            }
            // Keeps the distance from the pair's base, so that both halves of the entry are used
            // correctly. In the example above, the first part starts at address + 0x1800, and the
            // second goes 0x800 bytes further into the buffer.
            memory::request copy =
                moved(r, address + (from - entry_pair), to - from + 1, p.offset + (from - p.start));
            log_message(core_.soc_number(), core_.core_number(), server_log_level::info, source,
                        "Reading From Remapped Range 0x%016llx -> 0x%016llx\n",
                        static_cast<unsigned long long>(copy.range.start),
                        static_cast<unsigned long long>(copy.range.end));
            mips_memory::with_restore(
                [&] {
                    map_in_mmu(r.thread, {entry}, false, address);
                    access(copy);
                },
                [&] { restore_mmu(r.thread, false); });
        }
    }
}

// Translates in two stages: the guest TLB gives the guest physical pieces here, and
// remapped_access takes these through the root TLB. Pages that are adjacent for the guest may lie
// far apart physically, so each page becomes a piece with its own place in the caller's buffer.
void translation_mips64r6::guest_mapped_access(const memory::request& r, bool write,
                                               const access_function& access) {
    const std::uint64_t start = r.range.start;
    const std::uint64_t last = last_byte(r.range);
    std::vector<tlb_entry> guest_entries;
    if (!address_range_mapped(r.thread, r.range, r.spare, write, 1, guest_entries)) {
        log_message(core_.soc_number(), core_.core_number(), server_log_level::error,
                    "guest_address_range_mapped",
                    "Address Range 0x%016llx -> 0x%016llx Unmapped in Guest MMU\n",
                    static_cast<unsigned long long>(start),
                    static_cast<unsigned long long>(last + 1));
        translation_not_mapped();
    }
    // Only a guest TLB's entries say where guest pages lie.
    const std::uint32_t guest_mmu = (config(r.thread, 0, true) >> 7) & 7u;
    if (guest_mmu != 1 && guest_mmu != 4) {
        translation_not_mapped();
    }
    // The guest physical pieces behind each guest page the range touches, in order.
    const bool small = small_pages_enabled(r.thread, true);
    // The frame number starts at bit 6 and counts 4 KiB or 1 KiB units, so shifting left by 6 or 4
    // gives the address. An EntryLo of 0x48D17 names frame 0x1234000 with 4 KiB units.
    const unsigned shift = small ? 4 : 6;
    std::vector<piece> pieces;
    std::uint64_t covered = 0;
    for (const tlb_entry& entry : guest_entries) {
        // The error level's identity entry names no page pair: the TLB's entries decide.
        if (!entry.entry_hi.valid()) {
            continue;
        }
        const std::uint64_t size = decode_pagemask(u64(entry.page_mask), small);
        if (size == 0) {
            translation_not_mapped();
        }
        const std::uint64_t pair = u64(entry.entry_hi) & ~(2 * size - 1);
        for (const std::uint64_t page : {pair, pair + size}) {
            const std::uint64_t from = std::max(start, page);
            const std::uint64_t to = std::min(last, page + (size - 1));
            if (from > to) {
                continue;
            }
            const std::uint64_t lo =
                (page & size) != 0 ? u64(entry.entry_lo1) : u64(entry.entry_lo0);
            const std::uint64_t frame = (lo & entry_lo_pfn) << shift;
            pieces.push_back({frame + (from - page), frame + (to - page),
                              static_cast<std::size_t>(from - start)});
            covered += to - from + 1;
        }
    }
    // The pieces must add up to the whole range, or part of the buffer would be left untouched
    // without notice. For 0x5800 to 0x67FF in 4 KiB pages, two pieces of 0x800 bytes make up the
    // 0x1000 requested.
    if (covered != last - start + 1) {
        translation_not_mapped();
    }
    remapped_access(r, pieces, write, access, "read_mapped_cached_guest");
}

// The range is already guest physical, so the guest stage is skipped and the whole range goes in
// as one piece at buffer offset 0.
void translation_mips64r6::guest_physical_access(const memory::request& r, bool write,
                                                 const access_function& access) {
    remapped_access(r, {{r.range.start, last_byte(r.range), 0}}, write, access, "read_guest_phys");
}
