/*
 * Tests how MIPS64r6 addresses are looked up, and how memory is reached through temporary TLB
 * entries, against a fake core and fake comms that share one target_state. A test fills TLB slots
 * and registers, calls the translation, and checks both the answer and the traffic: probes, TLB
 * writes, register writes and memory accesses. A lookup walks a range one page pair at a time and
 * collects the entries found. Physical and guest accesses build on that: they find a free address,
 * put an entry into TLB slot 0, make the access and restore the slot. Restoring has to happen
 * after failures too, so many tests end by comparing the slot or GuestCtl1 with its old value.
 */
#include "cores/mips/model/translation_mips64r6.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/tests/support/fake_memory_target.h"
#include "probe_server/server_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using memory_testing::fake_comms;
using memory_testing::fake_core;
using memory_testing::target_state;
using memory_testing::tlb_slot;
using memory_testing::word_at;
using mips_memory::tlb_entry;
namespace reg = mips_memory::reg;

// Set, ASIDs are 10 bits wide; clear, they are 8.
constexpr std::uint32_t config4_ae = 1u << 28;
// Set, entries are matched by a memory map ID in place of the ASID.
constexpr std::uint32_t config5_mi = 1u << 17;
// 1 KiB pages take two bits: this one says the core has them, and PageGrain.ESP below turns them
// on.
constexpr std::uint32_t config3_sp = 1u << 4;
constexpr std::uint32_t page_grain_esp = 1u << 28;
// Start of the sign-extended mapped kernel range, where temporary mappings are looked for first
// when segment control is not in use.
constexpr std::uint64_t window = 0xFFFFFFFFC0000000ull;

// EntryLo of a frame: valid, dirty and global unless said otherwise.
constexpr std::uint64_t lo(std::uint64_t frame, std::uint64_t flags = 7) {
    return (frame << 6) | flags;
}

// The end is exclusive: 0xC000 to 0xD000 does not touch the page at 0xD000.
zel::address_range range(std::uint64_t start, std::uint64_t end) {
    return zel::make_range(start, end, TargetAddress::kind_64);
}

// The state has to stay the first member, since the core, the comms and then the translation are
// built from what stands before them.
struct translation_fixture {
    target_state state;
    fake_core core{state};
    std::shared_ptr<fake_comms> comms = std::make_shared<fake_comms>(state);
    translation_mips64r6 translation{core, comms};
    std::vector<tlb_entry> entries;

    // Clears the entries first, so they hold what the latest lookup found. Access type 0 is the
    // root view, 1 guest virtual and 2 guest physical.
    bool mapped(std::uint64_t start, std::uint64_t end, std::uint32_t asid = 0, bool write = false,
                int access_type = 0) {
        entries.clear();
        return translation.address_range_mapped(0, range(start, end), asid, write, access_type,
                                                entries);
    }
};

// The result is the size of one page of the pair. Filling the bits below the mask and adding one
// gives the pair: 0x6000 with 0x1FFF below it makes 0x8000, so each page has 16 KiB.
TEST(Mips64r6Translation, DecodesPageMasks) {
    struct row {
        std::uint64_t mask;
        // With small pages the mask starts at bit 11 and not 13, so a mask of 0 means 1 KiB and
        // not 4 KiB.
        bool small;
        // 0 stands for a mask that cannot be decoded, such as 0x5000, whose set bits have a gap at
        // bit 13.
        std::uint64_t size;
    };
    const row rows[] = {
        {0, false, 4096},
        {0x6000, false, 16384},
        {0x1FE000, false, 1u << 20},
        {0x1800, true, 4096},
        {0, true, 1024},
        {0x5000, false, 0},
        {0x1000, false, 0}, // a stray bit below the grain
        {0x7FF800, true, 4u << 20},
        {((std::uint64_t{1} << 36) - 1) << 13, false, std::uint64_t{1} << 48}, // largest
        {((std::uint64_t{1} << 38) - 1) << 13, false, 0},                      // beyond it
        {((std::uint64_t{1} << 38) - 1) << 11, true, std::uint64_t{1} << 48},
        {((std::uint64_t{1} << 40) - 1) << 11, true, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(translation_mips64r6::decode_pagemask(r.mask, r.small), r.size)
            << std::hex << r.mask << " " << r.small;
    }
}

// One probe serves both pages of a pair, but only the pages the range touches must be valid, and
// writable for a write. The first probe goes to the page of the start address and later ones to
// the start of the next pair.
TEST(Mips64r6Translation, WalksEveryPagePairTheRangeTouches) {
    struct row {
        const char* name;
        std::uint64_t start, end;
        bool write;
        bool mapped;
        std::vector<std::uint64_t> probes; // EntryHi of each probe
    };
    // Pairs of 4 KiB pages: 0x4000 (even valid, odd valid but clean), 0xC000 (even valid, odd
    // invalid); none at 0x8000. 0xC000000000010000: a 16 KiB pair in xkseg.
    const row rows[] = {
        {"inside one page", 0x4010, 0x4020, false, true, {0x4000}},
        {"both halves", 0x4FF0, 0x5010, false, true, {0x4000}},
        {"write to a clean page", 0x5000, 0x5004, true, false, {0x5000}},
        {"write to the valid half only", 0x4000, 0x5000, true, true, {0x4000}},
        {"into an invalid half", 0xCFF0, 0xD010, false, false, {0xC000}},
        {"from an odd half to a missing pair", 0x5000, 0x8010, false, false, {0x5000, 0x6000}},
        {"ending where the invalid half begins", 0xC000, 0xD000, false, true, {0xC000}},
        {"xkseg pair",
         0xC000000000017000ull,
         0xC000000000018000ull,
         false,
         true,
         {0xC000000000017000ull}},
    };
    for (const row& r : rows) {
        translation_fixture f;
        // Flags 3 leave out the dirty bit, so the odd page can be read but not written.
        f.comms->tlb[3] = {0x4000, lo(0x40), lo(0x41, 3), 0, 0, 0};
        // Flags 5 leave out the valid bit: a probe finds the pair, yet its odd page is not mapped.
        f.comms->tlb[4] = {0xC000, lo(0x50), lo(0x51, 5), 0, 0, 0};
        // Mask 0x6000 makes two 16 KiB pages, so the odd one runs from 0x14000 to 0x17FFF within
        // the segment and covers the row's range.
        f.comms->tlb[5] = {0xC000000000010000ull, lo(0x60), lo(0x64), 0x6000, 0, 0};
        EXPECT_EQ(f.mapped(r.start, r.end, 0, r.write), r.mapped) << r.name;
        std::vector<std::uint64_t> probes;
        for (const auto& call : f.comms->probe_calls) {
            probes.push_back(call.entry_hi);
        }
        EXPECT_EQ(probes, r.probes) << r.name;
    }
}

// After the pair at 0x4000 the walk has to go on at 0x6000, not at 0x5000 plus 0x2000.
TEST(Mips64r6Translation, RealignsToEachPairAndRecordsIt) {
    translation_fixture f;
    f.comms->tlb[0] = {0x4000, lo(0x40), lo(0x41), 0, 0, 0};
    f.comms->tlb[1] = {0x6000, lo(0x42), lo(0x43), 0, 0, 0};
    f.comms->tlb[2] = {0x8000, lo(0x44), lo(0x45), 0, 0, 0};
    // Starting in an odd half: adding a whole pair from there would skip the pair at 0x6000.
    f.comms->tlb[1].lo0 = lo(0x42, 0);
    EXPECT_FALSE(f.mapped(0x5000, 0x8004));
    f.comms->tlb[1].lo0 = lo(0x42);
    ASSERT_TRUE(f.mapped(0x5000, 0x8004));
    ASSERT_EQ(f.entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The recorded entries start at the pair's even page, so the first one says 0x4000
        // although the range starts at 0x5000.
        EXPECT_EQ(f.entries[i].entry_hi.to_uint64(), 0x4000u + 0x2000u * i);
        EXPECT_EQ(f.entries[i].entry_lo0.to_uint64(), lo(0x40 + 2 * i));
    }
}

// The probe hits, but without a page size the walk cannot tell which half it is in or where the
// next pair begins, so it gives up after one probe.
TEST(Mips64r6Translation, UndecodablePageMaskIsNotMapped) {
    translation_fixture f;
    f.comms->tlb[0] = {0x4000, lo(0x40), lo(0x41), 0x5000, 0, 0};
    EXPECT_FALSE(f.mapped(0x4000, 0x4004));
    EXPECT_EQ(f.comms->probe_calls.size(), 1u);
}

// The ASID is cut to the width in force before it joins the page address in EntryHi. With 8 bits,
// 0x2A7 becomes 0xA7 and the probe carries 0x40A7; with 10 bits it carries 0x42A7.
TEST(Mips64r6Translation, ProbesWithTheAsidAtTheScopesWidth) {
    struct row {
        bool wide;             // Config4.AE (guest Config4 for the guest view)
        int access_type;       // 0 root, 1 guest
        std::uint32_t asid;    // as the scope gave it
        std::uint64_t hi_asid; // of the TLB entry
        bool mapped;
        std::uint64_t probed;
    };
    const row rows[] = {
        {false, 0, 0x05, 0x05, true, 0x4005},
        {true, 0, 0x105, 0x105, true, 0x4105},
        {true, 0, 0x105, 0x005, false, 0x4105},
        {false, 0, 0x105, 0x005, true, 0x4005}, // 8-bit scope: bits 8 and 9 are not the ASID
        {true, 1, 0x2A7, 0x2A7, true, 0x42A7},
        {false, 1, 0x2A7, 0x0A7, true, 0x40A7},
    };
    for (const row& r : rows) {
        translation_fixture f;
        if (r.wide) {
            f.core.configs[4] = config4_ae;
            f.state.registers[reg::guest_config4] = config4_ae;
        }
        // MMU type 1, a TLB, so that the guest view has something to probe.
        f.state.registers[reg::guest_config] = 1u << 7;
        auto& table = r.access_type == 1 ? f.comms->guest_tlb : f.comms->tlb;
        // Flags 6 leave out the global bit; with it set the entry would match under any ASID and
        // the rows would show nothing.
        table[7] = {0x4000 | r.hi_asid, lo(0x40, 6), lo(0x41, 6), 0, 0, 0};
        EXPECT_EQ(f.mapped(0x4000, 0x4004, r.asid, false, r.access_type), r.mapped)
            << std::hex << r.asid;
        ASSERT_EQ(f.comms->probe_calls.size(), 1u);
        EXPECT_EQ(f.comms->probe_calls[0].entry_hi, r.probed);
        EXPECT_EQ(f.comms->probe_calls[0].guest, r.access_type == 1);
    }
}

// The asid argument carries the memory map ID here. The entry is not global, so an ID that is off
// by one finds nothing.
TEST(Mips64r6Translation, MmidCoresProbeByMmid) {
    translation_fixture f;
    f.core.configs[5] = config5_mi;
    f.comms->tlb[2] = {0x4000, lo(0x40, 6), lo(0x41, 6), 0, 0, 0x12345};
    EXPECT_TRUE(f.mapped(0x4000, 0x4004, 0x12345));
    EXPECT_FALSE(f.mapped(0x4000, 0x4004, 0x12346));
    const auto& call = f.comms->probe_calls.front();
    EXPECT_TRUE(call.with_memory_map_id);
    EXPECT_EQ(call.memory_map_id, 0x12345u);
    EXPECT_EQ(call.entry_hi, 0x4000u); // no ASID bits beside an MMID
}

// GuestCtl1 decides whose TLB entries a probe sees: RID sits from bit 16 and ID in the low byte.
// The root view needs RID 0, and a guest physical lookup needs RID equal to ID, so 0x00070005
// becomes 0x00050005 for its duration.
TEST(Mips64r6Translation, GuestIdProbesPutGuestCtl1Back) {
    translation_fixture f;
    f.core.guest_id = true;
    f.state.registers[reg::guest_ctl1] = 0x00070005; // RID 7, ID 5
    f.comms->tlb[1] = {0x10000, lo(0x80), lo(0x81), 0, 0, 0};

    // Root view: the root's own entries, RID cleared in what the probe carries only.
    EXPECT_TRUE(f.mapped(0x10000, 0x10004, 0, false, 0));
    EXPECT_TRUE(f.state.register_writes.empty());
    EXPECT_TRUE(f.comms->probe_calls[0].with_guest_ctl1);
    EXPECT_EQ(f.comms->probe_calls[0].guest_ctl1, 0x5u);

    // A guest physical range: probed under the guest's ID, the register put back afterwards.
    f.comms->probe_calls.clear();
    // The range covers both pages of one pair, so one probe is enough and the register is written
    // just twice.
    EXPECT_TRUE(f.mapped(0x10000, 0x12000, 0, false, 2));
    EXPECT_EQ(f.comms->probe_calls[0].guest_ctl1, 0x00050005u);
    // The order counts: the value for the probe first, then the register's old value.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> writes = {
        {reg::guest_ctl1, 0x00050005}, {reg::guest_ctl1, 0x00070005}};
    EXPECT_EQ(f.state.register_writes, writes);
    EXPECT_EQ(f.state.registers[reg::guest_ctl1], 0x00070005u);

    // Also when the range is not mapped.
    f.state.register_writes.clear();
    // The lookup ends at the first probe here, and that early way out has to restore the register
    // as well.
    EXPECT_FALSE(f.mapped(0x20000, 0x20004, 0, false, 2));
    EXPECT_EQ(f.state.register_writes, writes);
}

class failing_probe_comms : public fake_comms {
public:
    using fake_comms::fake_comms;
    // Throws before any output is set, so the exception passes through the lookup while GuestCtl1
    // holds the temporary value.
    std::uint32_t tlb_probe(std::uint32_t, const integer_variant&, integer_variant&,
                            integer_variant&, integer_variant&, integer_variant&, integer_variant&,
                            bool, bool, bool) override {
        throw std::runtime_error("probe failed");
    }
};

// Uses access type 2 because that lookup changes the register; the root view leaves it alone and
// would pass without any restoring. The caller must also get the original exception.
TEST(Mips64r6Translation, GuestCtl1PutBackWhenTheProbeFails) {
    target_state state;
    fake_core core(state);
    core.guest_id = true;
    state.registers[reg::guest_ctl1] = 0x3;
    translation_mips64r6 translation(core, std::make_shared<failing_probe_comms>(state));
    std::vector<tlb_entry> entries;
    EXPECT_THROW(translation.address_range_mapped(0, range(0x1000, 0x1004), 0, false, 2, entries),
                 std::runtime_error);
    EXPECT_EQ(state.registers[reg::guest_ctl1], 0x3u);
}

// These two MMU kinds are worked out from block entries or Config fields, without a TLB probe. A
// range must lie within one block or segment, and the entry reported is the block's own or one
// made up from the fixed mapping.
TEST(Mips64r6Translation, BatAndFixedMappingProfiles) {
    struct row {
        const char* name;
        std::uint32_t mmu_type;
        // Six blocks are accepted for a BAT; 5 and 16 are refused.
        std::uint32_t entries; // Config1 MMU size
        bool fixedmap_allowed;
        std::uint64_t start, end;
        bool write;
        bool mapped;
        // Fixed mapping moves useg up by 1 GiB: 0x1000 lies at 0x40001000, frame 0x40001. kseg2
        // keeps its low 32 bits, so 0xC0002000 is frame 0xC0002. The flags are 7 plus the cache
        // attribute from Config: KU 3 gives 0x1F and K23 2 gives 0x17.
        std::uint64_t entry_lo0; // of the entry found, where mapped
    };
    // BAT: block 1 (useg) limit 0x1F pages, read-only; block 5 (kseg2/3) limit 0, writable.
    // Fixed: Config.KU = 3, Config.K23 = 2.
    const row rows[] = {
        {"bat useg", 2, 6, false, 0x1F000, 0x20000, false, true, 0x3},
        {"bat past the limit", 2, 6, false, 0x1F000, 0x20001, false, false, 0},
        {"bat read-only", 2, 6, false, 0x1000, 0x1004, true, false, 0},
        {"bat kseg3 block", 2, 6, false, 0xFFFFFFFFC0000010ull, 0xFFFFFFFFC0000020ull, true, true,
         0x1},
        {"bat kseg3 past the limit", 2, 6, false, 0xFFFFFFFFC0000010ull, 0xFFFFFFFFC0001010ull,
         false, false, 0},
        {"bat crossing out of useg", 2, 6, false, 0x7FFFFFF0, 0x80000010, false, false, 0},
        {"bat of 16 blocks", 2, 16, false, 0x1000, 0x1004, false, false, 0},
        {"bat of 5 blocks", 2, 5, false, 0x1000, 0x1004, false, false, 0},
        {"fixed useg", 3, 1, true, 0x1000, 0x1004, true, true, lo(0x40001, 0x1F)},
        {"fixed kseg2", 3, 1, true, 0xFFFFFFFFC0002000ull, 0xFFFFFFFFC0002004ull, false, true,
         lo(0xC0002, 0x17)},
        {"fixed xuseg", 3, 1, true, 0x100000000ull, 0x100000004ull, false, false, 0},
        {"fixed useg into xuseg", 3, 1, true, 0x7FFFFFF0, 0x80000010, false, false, 0},
        {"fixed not allowed", 3, 1, false, 0x1000, 0x1004, false, false, 0},
        {"unknown kind", 5, 16, true, 0x1000, 0x1004, false, false, 0},
    };
    for (const row& r : rows) {
        translation_fixture f;
        // The MMU type starts at bit 7, KU at bit 25 and K23 at bit 28.
        f.core.configs[0] = (r.mmu_type << 7) | (3u << 25) | (2u << 28);
        // Config1 holds the number of entries less one.
        f.core.configs[1] = (r.entries - 1) << 25;
        f.core.settings().mips.allow_fixedmap_accesses = r.fixedmap_allowed;
        // For a BAT the first value is the number of the last page in the block, so 0x1F allows
        // addresses up to 0x1FFFF. The second is not laid out like EntryLo: 0x3 is the read-only
        // block here and 0x1 the writable one.
        f.comms->tlb[1] = {0x1F, 0x3, 0, 0, 0, 0};
        f.comms->tlb[5] = {0x0, 0x1, 0, 0, 0, 0};
        EXPECT_EQ(f.mapped(r.start, r.end, 0, r.write), r.mapped) << r.name;
        if (r.mapped) {
            ASSERT_EQ(f.entries.size(), 1u) << r.name;
            EXPECT_EQ(f.entries[0].entry_lo0.to_uint64(), r.entry_lo0) << r.name;
        }
        EXPECT_TRUE(f.comms->probe_calls.empty()) << r.name;
    }
}

// The TLB is empty throughout, so a true answer can only come from the settings.
TEST(Mips64r6Translation, SettingsDecideBeforeTheMmu) {
    translation_fixture f;
    f.core.settings().mips.allow_mapped_accesses = false;
    EXPECT_FALSE(f.mapped(0x4000, 0x4004));
    f.core.settings().mips.allow_mapped_accesses = true;
    f.core.settings().mips.disable_mmu_checking = true;
    // With the checks off the range counts as mapped without a probe.
    EXPECT_TRUE(f.mapped(0x4000, 0x4004));
    EXPECT_TRUE(f.comms->probe_calls.empty());

    // Error level: an identity entry for the start page, and the MMU still decides.
    f.core.settings().mips.disable_mmu_checking = false;
    f.core.settings().mips.allow_kuseg_accesses = true;
    // Status.ERL, the error level, at which the low addresses are reached unmapped.
    f.state.registers[reg::status] = 1u << 2;
    EXPECT_FALSE(f.mapped(0x4000, 0x4004));
    ASSERT_EQ(f.entries.size(), 1u);
    // Frame 4 is 0x4000 itself; 0x17 is valid, dirty and global with cache attribute 2, which is
    // uncached. The entry stays in the list although the answer is false.
    EXPECT_EQ(f.entries[0].entry_lo0.to_uint64(), lo(4, 0x17));
}

// The page holding the word is mapped at a free address, and the offset within the page is kept:
// 0x20001234 is read at window + 0x234. If the first MiB is taken, the search goes on 1 MiB
// further.
TEST(Mips64r6Translation, PhysicalWordsThroughATemporaryMapping) {
    struct row {
        const char* name;
        std::uint64_t physical;
        bool small_pages;
        bool window_taken; // the window's first MiB mapped already
        std::uint64_t address;
    };
    const row rows[] = {
        {"low", 0x20001234, false, false, window + 0x234},
        {"above 4 GB", 0x123456789A0ull, false, false, window + 0x9A0},
        {"window taken", 0x20000FFC, false, true, window + 0x100FFC},
        {"1 KiB page grain", 0x20000FFC, true, false, window + 0xFFC},
    };
    for (const row& r : rows) {
        translation_fixture f;
        // Sits in the slot the temporary mapping uses, so the test can see that it comes back.
        const tlb_slot before = {0x77000, lo(0x123), lo(0x124), 0, 0, 0};
        f.comms->tlb[0] = before;
        if (r.window_taken) {
            // One 8 KiB pair at the start is enough for the search to leave this MiB.
            f.comms->tlb[9] = {window, lo(0x1), lo(0x2), 0, 0, 0};
        }
        if (r.small_pages) {
            f.core.configs[3] = config3_sp;
            f.state.registers[reg::page_grain] = page_grain_esp;
            // A pair of 1 KiB pages spans 2 KiB, hence the low bits 0x7FF.
            f.comms->pair_grain = 0x7FF;
        }
        // Filled with ones, so a read that leaves the value alone would be noticed.
        std::uint32_t value = 0xFFFFFFFFu;
        ASSERT_TRUE(f.translation.access_via_mmu(0, r.physical, value, true)) << r.name;
        ASSERT_EQ(f.comms->reads.size(), 1u);
        EXPECT_EQ(f.comms->reads[0].start, r.address) << r.name;
        // In the fake memory a byte holds the low byte of its address, and words are put together
        // low byte first: an address ending in 0x34 reads as 0x37363534.
        EXPECT_EQ(value, 0x03020100u + 0x01010101u * (r.address & 0xFF)) << r.name;
        // The temporary entry is gone again.
        ASSERT_EQ(f.translation.tlb_save_list().size(), 0u);
        // Slot 0 is written twice, once to install the mapping and once to restore the old entry.
        EXPECT_EQ(f.comms->tlb_writes, (std::vector<std::uint32_t>{0, 0})) << r.name;
        EXPECT_EQ(f.comms->tlb[0].hi, before.hi);
        EXPECT_EQ(f.comms->tlb[0].lo0, before.lo0);
    }
}

// The fake's memory, seen while a temporary mapping is in place.
class mapping_recorder : public fake_comms {
public:
    using fake_comms::fake_comms;
    // The slot has to be copied during the access, since by the time access_via_mmu returns the
    // mapping is gone.
    bool read(memory::request& r, bool fast) override {
        in_place.push_back(tlb[0]);
        return fake_comms::read(r, fast);
    }
    // Takes the copy before refusing, so a refused write still leaves a record of its mapping.
    bool write(const memory::request& r, bool code, bool fast) override {
        in_place.push_back(tlb[0]);
        return r.range.start == refused ? false : fake_comms::write(r, code, fast);
    }
    std::vector<tlb_slot> in_place;
    // The start address at which writes fail; the tests here make no access at 0, so the default
    // refuses none.
    std::uint64_t refused = 0;
};

// Both page grains map the same two neighbouring 4 KiB pages; only the encoding differs. Frame
// 0x12345678 in 4 KiB units becomes 0x48D159E0 in 1 KiB units, and the mask 0x1800 brings the page
// size back to 4 KiB.
TEST(Mips64r6Translation, PhysicalMappingEntryValues) {
    for (const bool small : {false, true}) {
        target_state state;
        fake_core core(state);
        auto comms = std::make_shared<mapping_recorder>(state);
        translation_mips64r6 translation(core, comms);
        if (small) {
            core.configs[3] = config3_sp;
            state.registers[reg::page_grain] = page_grain_esp;
        }
        std::uint32_t value = 0x11223344u;
        ASSERT_TRUE(translation.access_via_mmu(0, 0x123456789A0ull, value, false));
        ASSERT_EQ(comms->in_place.size(), 1u);
        const tlb_slot& entry = comms->in_place[0];
        EXPECT_EQ(entry.hi, window);
        // With the 1 KiB page grain the PFN counts 1 KiB frames.
        const unsigned frame_shift = small ? 10 : 12;
        EXPECT_EQ(entry.lo0, (0x12345678000ull >> frame_shift << 6) | 0x17);
        // The odd half maps the next physical page, so an access may run past the first one.
        EXPECT_EQ(entry.lo1, (0x12345679000ull >> frame_shift << 6) | 0x17);
        EXPECT_EQ(entry.mask, small ? 0x1800u : 0u);
        EXPECT_EQ(word_at(comms->writes[0].data, 0), 0x11223344u);

        // A refused access answers false with 0, and the TLB is put back all the same.
        comms->refused = window + 0x9A0;
        value = 5;
        EXPECT_FALSE(translation.access_via_mmu(0, 0x123456789A0ull, value, false));
        EXPECT_EQ(value, 0u);
        // The slot was empty at the start, so restoring it leaves 0.
        EXPECT_EQ(comms->tlb[0].lo0, 0u);
    }
}

// Two ways to fail before the TLB is touched: no free address, and more entries than there are
// slots.
TEST(Mips64r6Translation, NoFreeWindowOrTooSmallTlb) {
    translation_fixture f;
    // Every MiB of the window taken by one 1 GiB pair at 0xFFFFFFFF80000000.
    f.comms->tlb[3] = {0xFFFFFFFF80000000ull, lo(0), lo(0x40000), 0x7FFFE000, 0, 0};
    std::uint32_t value = 7;
    EXPECT_FALSE(f.translation.access_via_mmu(0, 0x20000000, value, true));
    // 0x400 steps of 1 MiB make up the 1 GiB from the window's start to the top.
    EXPECT_EQ(f.comms->probe_calls.size(), 0x400u);
    EXPECT_TRUE(f.comms->tlb_writes.empty());

    f.core.configs[1] = 1u << 25; // two entries
    tlb_entry entry;
    entry.page_mask = std::uint64_t{0};
    // Three entries cannot fit into two slots. The count is checked first, so no entry is left
    // half installed.
    EXPECT_THROW(f.translation.map_in_mmu(0, {entry, entry, entry}, false, window),
                 exceptions::mmu_address_not_mapped);
    EXPECT_TRUE(f.comms->tlb_writes.empty());
}

// With segment control the mapped areas are set by registers, and the search has to start in a
// segment they make mapped. Segment 5 begins at address 0 and segment 2 at 0xA0000000,
// sign-extended.
TEST(Mips64r6Translation, FindsAWindowFromSegmentControl) {
    struct row {
        // Each register describes two segments in 16 bits apiece, the access mode from bit 4 of
        // each half. In the last row every mode is 0, unmapped, so the search fails with an
        // address of all ones.
        std::uint32_t seg_ctl[3];
        bool found;
        std::uint64_t address;
    };
    const row rows[] = {
        // Segment 5 mapped (AM 1 in the upper half of SegCtl2).
        {{0, 0, 0x00100000}, true, 0},
        // Only segment 2 mapped (AM 3, lower half of SegCtl1).
        {{0, 0x30, 0}, true, 0xFFFFFFFFA0000000ull},
        {{0x0C0A0E0A, 0x080A0A0A, 0x000A040A}, false, ~0ull},
    };
    for (const row& r : rows) {
        translation_fixture f;
        // Config3 bit 25 says the core has segment control; without it the SegCtl registers are
        // not consulted.
        f.core.configs[3] = 1u << 25;
        f.state.registers[reg::seg_ctl0] = r.seg_ctl[0];
        f.state.registers[reg::seg_ctl1] = r.seg_ctl[1];
        f.state.registers[reg::seg_ctl2] = r.seg_ctl[2];
        // Neither 0 nor all ones, so both expected results prove that the call wrote the address.
        std::uint64_t address = 1;
        EXPECT_EQ(f.translation.find_vaddr(0, address, 4096), r.found);
        EXPECT_EQ(address, r.address);
    }
}

// Tells whether kernel accesses to a segment are mapped and cached. An unmapped segment is cached
// according to its C field: 3 and 5 are, 0 and 2 are not. The mapped ones answer cached as well,
// although their C is 0. Segment 6 does not exist and gets false for both.
TEST(Mips64r6Translation, EvaSegmentConfiguration) {
    struct row {
        unsigned segment;
        bool guest;
        bool mapped, cached;
    };
    // SegCtl0: segment 0 AM 2 (mapped), segment 1 AM 0 C 3 (cached). SegCtl1: segment 2 AM 0
    // C 2, segment 3 AM 4 C 5. Guest SegCtl2: segment 4 AM 3.
    const row rows[] = {
        {0, false, true, true},   {1, false, false, true}, {2, false, false, false},
        {3, false, false, true},  {4, true, true, true},   {4, false, false, false},
        {6, false, false, false},
    };
    for (const row& r : rows) {
        translation_fixture f;
        f.core.configs[3] = 1u << 25;
        f.state.registers[reg::seg_ctl0] = 0x00030020;
        f.state.registers[reg::seg_ctl1] = 0x00450002;
        // The root's SegCtl2 stays 0, so segment 4 gives different answers for guest and root and
        // shows which register was read.
        f.state.registers[reg::guest_seg_ctl2] = 0x30;
        // Both start as true, so a false answer must have been written by the call.
        bool mapped = true;
        bool cached = true;
        f.translation.check_eva_kernel_segments(0, r.segment, mapped, cached, r.guest);
        EXPECT_EQ(mapped, r.mapped) << r.segment;
        EXPECT_EQ(cached, r.cached) << r.segment;
    }
    // No segment control here: the question has no answer, and the call throws rather than leave
    // the outputs as they were.
    translation_fixture f;
    bool mapped = false;
    bool cached = false;
    EXPECT_THROW(f.translation.check_eva_kernel_segments(0, 0, mapped, cached, false),
                 exceptions::mmu_address_not_mapped);
}

// Sets up two stages of translation: the guest TLB leads from guest virtual to guest physical
// pages, and the root TLB from there to real frames. Guest page 0x401000 is guest frame 0x30, so
// guest physical 0x30000, which lies in root frame 0x90.
struct guest_fixture : translation_fixture {
    struct made {
        std::uint64_t start, end;
        std::ptrdiff_t offset; // of its bytes in the request's buffer
        // Copied during the access, because the slot is restored before the call under test
        // returns.
        tlb_slot entry;        // TLB entry 0 while it was made
    };
    std::vector<made> accesses;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64);

    guest_fixture() {
        core.guest_id = true;
        // ID 2 with RID 0, so entries written without a change to this register belong to the
        // root.
        state.registers[reg::guest_ctl1] = 0x2;
        state.registers[reg::guest_config] = 1u << 7;
        // The field holds one less than the size, so this is a guest TLB of 16 entries.
        state.registers[reg::guest_config1] = 15u << 25;
        // Guest pages 0x400000 and 0x401000 in guest frames 0x10 and 0x30.
        comms->guest_tlb[0] = {0x400000, lo(0x10), lo(0x30), 0, 0, 0};
        // Guest physical pairs 0x10000 and 0x30000 in root frames 0x80/0x81 and 0x90/0x91.
        comms->tlb[5] = {0x10000, lo(0x80), lo(0x81), 0, 0, 0};
        comms->tlb[6] = {0x30000, lo(0x90), lo(0x91), 0, 0, 0};
    }
    // Captures the fixture itself and must not be called after it is gone. The difference to the
    // buffer's start shows where in the caller's data a piece belongs.
    mips64r6_translation::access_function recorder() {
        return [this](memory::request& r) {
            accesses.push_back(
                {r.range.start, r.range.end, r.buffer - buffer.data(), comms->tlb[0]});
        };
    }
    // The buffer has 64 bytes, the most a requested range may cover.
    memory::request request(std::uint64_t start, std::uint64_t end) {
        return memory::request(0, range(start, end), buffer.data(),
                               mips_memory::space::guest_virtual);
    }
};

// The first 16 bytes go from 0x400FF0 to guest physical 0x10FF0 and root frame 0x80, the other 16
// from 0x401000 to 0x30000 and frame 0x90. Pages next to each other for the guest lie apart in
// memory, so a single mapping cannot serve both.
TEST(Mips64r6Translation, GuestMappedAccessRemapsEachPiece) {
    guest_fixture f;
    // From the end of guest page 0x400000 into the next one: two guest frames, two root pairs.
    f.translation.guest_mapped_access(f.request(0x400FF0, 0x401010), false, f.recorder());
    ASSERT_EQ(f.accesses.size(), 2u);
    EXPECT_EQ(f.accesses[0].start, window + 0xFF0);
    EXPECT_EQ(f.accesses[0].end, window + 0x1000);
    EXPECT_EQ(f.accesses[0].offset, 0);
    EXPECT_EQ(f.accesses[0].entry.lo0, lo(0x80));
    // The second piece falls on the same window page as the first, so slot 0 must have been
    // changed in between.
    EXPECT_EQ(f.accesses[1].start, window);
    EXPECT_EQ(f.accesses[1].end, window + 0x10);
    // The second piece continues in the buffer where the first 16 bytes ended.
    EXPECT_EQ(f.accesses[1].offset, 16);
    EXPECT_EQ(f.accesses[1].entry.lo0, lo(0x90));
    // The temporary entries are the root's own, and the TLB is as it was.
    EXPECT_EQ(f.accesses[0].entry.guest_ctl1, 0x2u);
    EXPECT_EQ(f.comms->tlb[0].lo0, 0u);
    EXPECT_TRUE(f.translation.tlb_save_list().empty());
    EXPECT_EQ(f.state.registers[reg::guest_ctl1], 0x2u);
}

// The guest physical call skips the guest TLB and needs only the root's entries. Refusals have to
// come before any access or TLB write; a failure during an access has to restore the slot.
TEST(Mips64r6Translation, GuestPhysicalAccessAndItsRefusals) {
    {
        guest_fixture f;
        f.translation.guest_physical_access(f.request(0x11FF8, 0x12000), true, f.recorder());
        ASSERT_EQ(f.accesses.size(), 1u);
        // 0x11FF8 lies in the odd page of the pair at 0x10000, and the temporary pair keeps that
        // position: offset 0x1FF8, mapped through EntryLo1.
        EXPECT_EQ(f.accesses[0].start, window + 0x1FF8);
        EXPECT_EQ(f.accesses[0].entry.lo1, lo(0x81));
    }
    {
        // The second guest frame has no root mapping: nothing is reached.
        guest_fixture f;
        // The first piece could still be translated. That it is not accessed shows that the whole
        // range is looked up before the first access.
        f.comms->tlb[6] = {};
        EXPECT_THROW(
            f.translation.guest_mapped_access(f.request(0x400FF0, 0x401010), false, f.recorder()),
            exceptions::mmu_address_not_mapped);
        EXPECT_TRUE(f.accesses.empty());
        EXPECT_TRUE(f.comms->tlb_writes.empty());
    }
    {
        // Guest ranges are looked up even where root MMU checks are off; a guest MMU without a
        // TLB cannot say where guest pages lie.
        guest_fixture f;
        f.core.settings().mips.disable_mmu_checking = true;
        f.translation.guest_mapped_access(f.request(0x400000, 0x400004), false, f.recorder());
        EXPECT_EQ(f.accesses.size(), 1u);
        // MMU type 3 is fixed mapping. The setting below would allow it for a root lookup, but a
        // guest access is refused all the same.
        f.state.registers[reg::guest_config] = (3u << 7);
        f.core.settings().mips.allow_fixedmap_accesses = true;
        EXPECT_THROW(
            f.translation.guest_mapped_access(f.request(0x1000, 0x1004), false, f.recorder()),
            exceptions::mmu_address_not_mapped);
        // Still the one access from before the guest MMU was changed.
        EXPECT_EQ(f.accesses.size(), 1u);
    }
    {
        // Not in the guest TLB.
        guest_fixture f;
        EXPECT_THROW(
            f.translation.guest_mapped_access(f.request(0x500000, 0x500004), false, f.recorder()),
            exceptions::mmu_address_not_mapped);
    }
    {
        // A failing access leaves the TLB as it was, and its failure goes on.
        guest_fixture f;
        // The exception comes from the access function, after the mapping is in place, and must
        // reach the caller as it is.
        EXPECT_THROW(f.translation.guest_physical_access(
                         f.request(0x10000, 0x10004), false,
                         [](memory::request&) { throw std::runtime_error("refused"); }),
                     std::runtime_error);
        EXPECT_EQ(f.comms->tlb[0].lo0, 0u);
        // Two writes to slot 0: the mapping, and the old entry put back while the exception
        // passes.
        EXPECT_EQ(f.comms->tlb_writes, (std::vector<std::uint32_t>{0, 0}));
    }
}

} // namespace
