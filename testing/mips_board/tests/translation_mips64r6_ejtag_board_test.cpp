// The MIPS64r6 address translation and memory model on the board's 64-bit core through the
// 64-bit EJTAG engine, in both byte orders, for each MMU profile the board offers: plain TLB,
// 10-bit ASIDs, MemoryMapIDs, 1 KiB pages, block address translation, the fixed mapping and a
// guest's two-stage translation. The board's own CP0 holds the entries; a mapped access must
// reach the physical memory the board's translation names, and an access the board would refuse
// (another ASID, MemoryMapID or GuestID, a read-only page, past a block) answers "not mapped".

#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/memory_mips64r6.h"
#include "cores/mips/model/translation_mips64r6.h"

#include "probe_server/server_exception.h"
#include "testing/mips_board/tests/ejtag64_board_harness.h"
#include "testing/mips_board/tests/mips64r6_translation_cases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace cases = mips64r6_translation_cases;
namespace mips64 = xq_testing::mips64;
using cases::dirty;
using cases::global;
using cases::tlb_values;
using cases::uncached;
using cases::valid;
using xq_testing::cpu_byte_order;

// Register numbers as the EJTAG comms take them: each select spans 32 numbers after a base of 72.
// Config3 (register 16, select 3) is 72 + 96 + 16 = 184, and GuestCtl0 (12, 6) is 72 + 192 + 12 =
// 276.
constexpr std::uint32_t cp0_index(unsigned reg, unsigned sel) {
    return 72 + 32 * sel + reg;
}
// Bit 23 of Config3 says the virtualization module is present. RAD, bit 9 of GuestCtl0, must then
// be clear for GuestIDs to be in use.
constexpr std::uint32_t config3_vz = 1u << 23;
constexpr std::uint32_t guest_ctl0_rad = 1u << 9;
// Position of RID in GuestCtl1, the GuestID that root TLB writes are made for. The low bits hold
// the ID of the guest itself, so 5 | (6 << 16) is guest 5 with root entries written for guest 6.
constexpr std::uint64_t guest_ctl1_rid_shift = 16;

// The core as the memory model sees it: every register through the EJTAG comms, as the core's
// register context reaches them; the Config words read once, as the core model caches them.
class comms_core_view : public mips_memory::core_view {
public:
    // The Config words are fetched over the comms right here, so the core has to be halted before
    // a view is built; profile_board keeps that order. Later changes to Config on the board would
    // not be seen.
    comms_core_view(target_comms& comms, bool big) : comms_(comms), big_(big) {
        for (unsigned n = 0; n < 6; ++n) {
            configs_[n] = static_cast<std::uint32_t>(read_register64(0, cp0_index(16, n)));
        }
        settings_.mips.allow_mapped_accesses = true;
        settings_.mips.allow_fixedmap_accesses = true;
    }
    int soc_number() const override { return 0; }
    int core_number() const override { return 0; }
    // A select past the six cached words reads as 0, which a caller takes as a register with no
    // feature bits set.
    std::uint32_t config(unsigned n) const override { return n < 6 ? configs_[n] : 0; }
    std::uint32_t prid() const override { return 0; }
    core_part& settings() override { return settings_; }
    bool mt_present() const override { return false; }
    int bound_tc(std::uint32_t) const override { return -1; }
    // The cached Config3 is tested first, so GuestCtl0 is not read on a core without
    // virtualization. GuestCtl0 itself is read afresh on each call, because software can change
    // RAD.
    bool uses_guest_id(std::uint32_t thread) override {
        return (configs_[3] & config3_vz) != 0 &&
               (read_register(thread, cp0_index(12, 6)) & guest_ctl0_rad) == 0;
    }
    bool is_big_endian() override { return big_; }
    // Reads the full 64 bits and keeps the low half. The 32-bit write is not its mirror image: it
    // sends an entry of size 4.
    std::uint32_t read_register(std::uint32_t thread, std::uint32_t index) override {
        return static_cast<std::uint32_t>(read_register64(thread, index));
    }
    void write_register(std::uint32_t thread, std::uint32_t index, std::uint32_t value) override {
        move(thread, index, 4, value);
    }
    // One 8-byte entry needs two 32-bit words of storage, hence the two values. Both vectors are
    // locals that must stay alive until the value has been taken out of the list.
    std::uint64_t read_register64(std::uint32_t thread, std::uint32_t index) override {
        std::vector<comms::register_entry> entries{{index, 8}};
        std::vector<std::uint32_t> values(2, 0);
        comms::register_list list(entries, values);
        comms_.read_register_list(thread, list);
        return list.value(0).to_uint64();
    }
    void write_register64(std::uint32_t thread, std::uint32_t index, std::uint64_t value) override {
        move(thread, index, 8, value);
    }

private:
    // Shared by both register writes; size is 4 or 8 bytes. The storage is two words in either
    // case, and the value has to be in the list before the list goes to the comms.
    void move(std::uint32_t thread, std::uint32_t index, std::uint32_t size, std::uint64_t value) {
        std::vector<comms::register_entry> entries{{index, size}};
        std::vector<std::uint32_t> values(2, 0);
        comms::register_list list(entries, values);
        list.set_value(0, integer_variant(value));
        comms_.write_register_list(thread, list);
    }

    // Held by reference and not owned: the board harness that supplies the comms has to outlive
    // this view.
    target_comms& comms_;
    bool big_;
    std::uint32_t configs_[6] = {};
    core_part settings_{};
};

// One access through the model, of a memory type, and where the board's translation puts it.
struct access_case {
    // Either root or guest below. It picks the translation the model applies: the root MMU alone,
    // or the guest's stage followed by the root's.
    std::uint8_t memory_type;
    // Its physical address is empty when the MMU must refuse the access.
    cases::mapped_case range;
};

// A board profile, how kernel code set its MMU up, and what the MMU makes of accesses.
struct profile_case {
    const char* name;
    mips64::core_features features;
    // Runs on the board's CP0 before the halt, after the error level has been left and KX set, so
    // it may rely on both.
    std::function<void(mips64::cp0&)> set_up;
    std::vector<access_case> accesses;
};

constexpr std::uint8_t root = mips_memory::space::virtual_memory;
constexpr std::uint8_t guest = mips_memory::space::guest_virtual;
constexpr std::nullopt_t refused = std::nullopt;

// EntryLo of a page at a physical address: 4 KiB frames, or 1 KiB frames with small pages.
std::uint64_t lo(std::uint64_t physical, std::uint64_t flags) {
    // The frame number goes in from bit 6, above the flags: physical 0xD000 gives (0xD << 6) =
    // 0x340 plus flags. Address bits below 4 KiB are dropped.
    return ((physical >> 12) << 6) | flags;
}
std::uint64_t small_lo(std::uint64_t physical, std::uint64_t flags) {
    // With 1 KiB frames two more address bits survive: 0xD400 gives (0x35 << 6) = 0xD40, where
    // lo() would have lost the 0x400. It fits only entries written with PageGrain's ESP set.
    return ((physical >> 10) << 6) | flags;
}

// Returns void because the fatal gtest assertions leave the enclosing function with a plain
// return. A failed write therefore ends the loop, and the entries after it stay unwritten.
void write_entries(mips64::cp0& cp0, const std::vector<tlb_values>& entries) {
    for (const tlb_values& e : entries) {
        ASSERT_NO_FATAL_FAILURE(cases::write_tlb(cp0, e));
    }
}

std::vector<access_case> of_root(const std::vector<cases::mapped_case>& ranges) {
    std::vector<access_case> accesses;
    for (const cases::mapped_case& range : ranges) {
        accesses.push_back({root, range});
    }
    return accesses;
}

// Used for the block profile, whose limit is the number of the last page included. Limit 1 lets
// useg reach 0x1FFF: 0x1FE0 + 0x20 just fits, while 0x1FF0 + 0x20 runs past it. Limit 0 leaves
// cksseg a single page.
mips64::core_features with_mmu(mips64::mmu_kind kind) {
    mips64::core_features f;
    f.mmu = kind;
    return f;
}

// Builds a new table on each call. The set-up lambdas run after this function has returned, so
// they capture the flag words by value; references to these locals would dangle. Ranges that cross
// a page boundary are given pages that are adjacent in physical memory too, because the test
// checks one contiguous run of words from a single physical address.
std::vector<profile_case> profiles() {
    mips64::core_features asid10;
    asid10.asid10 = true;
    mips64::core_features mmid;
    mmid.mmid = true;
    mips64::core_features small_pages;
    small_pages.small_pages = true;
    mips64::core_features vz;
    vz.virtualization = true;
    const std::uint64_t rw = uncached | valid | dirty;
    const std::uint64_t ro = uncached | valid;
    return {
        {"tlb",
         {},
         [](mips64::cp0& cp0) { write_entries(cp0, cases::kernel_entries()); },
         of_root(cases::kernel_mapped_cases())},
        {"asid10",
         asid10,
         [=](mips64::cp0& cp0) {
             // The pair covers 0x400000 to 0x401FFF: the even page goes to 0xD000, the odd one,
             // read-only, to 0xE000. It is not global, so all ten bits of 0x2A5 must match. An MMU
             // comparing eight bits would wrongly accept 0xA5, which the last case rules out.
             write_entries(cp0, {{3, 0x400000 | 0x2A5, lo(0xD000, rw), lo(0xE000, ro), 0}});
         },
         {
             {root, {"ten-bit ASID", 0x400000, 0x40, 0x2A5, true, 0xD000}},
             {root, {"read-only page, read", 0x401000, 0x40, 0x2A5, false, 0xE000}},
             {root, {"read-only page, write", 0x401000, 4, 0x2A5, true, refused}},
             {root, {"its low eight bits", 0x400000, 4, 0xA5, false, refused}},
         }},
        {"mmid",
         mmid,
         [=](mips64::cp0& cp0) {
             // The entry takes MemoryMapID; EntryHi's ASID field is ignored.
             ASSERT_TRUE(cp0.write(mips64::cp0_reg::context, 5, 0x1234));
             // The MemoryMapID register must already hold 0x1234 here, since the entry takes its
             // ID from there. The 0x77 in the ASID field is a decoy that a later case expects to
             // be refused.
             write_entries(cp0, {{3, 0x400000 | 0x77, lo(0xD000, rw), lo(0xE000, ro), 0}});
             // Leaves an ID that matches no entry. An access for 0x1234 thus succeeds only if the
             // model installs that ID itself, and the test then sees whether 0x42 was put back.
             ASSERT_TRUE(cp0.write(mips64::cp0_reg::context, 5, 0x42));
         },
         {
             {root, {"its MemoryMapID", 0x400000, 0x40, 0x1234, true, 0xD000}},
             {root, {"read-only page, write", 0x401000, 4, 0x1234, true, refused}},
             {root, {"another MemoryMapID", 0x400000, 4, 0x1235, false, refused}},
             {root, {"the ASID field's value", 0x400000, 4, 0x77, false, refused}},
         }},
        {"small pages",
         small_pages,
         [=](mips64::cp0& cp0) {
             // ESP comes before the entries, which use 1 KiB frame numbers and PageMask's MaskX.
             // The first pair splits at 0x400400, so the read of 0x20 bytes from 0x4003F0 uses
             // both halves: 0xD3F0 to 0xD3FF, then 0xD400 to 0xD40F. The second splits at
             // 0x501000, where 0xFFF0 runs on into 0x10000.
             ASSERT_TRUE(cp0.write(mips64::cp0_reg::page_mask, 1, mips64::tlb_bit::page_grain_esp));
             // A pair of 1 KiB pages, and one of 4 KiB pages (PageMask's MaskX set).
             write_entries(
                 cp0, {{3, 0x400000 | 5, small_lo(0xD000, rw), small_lo(0xD400, ro), 0},
                       {5, 0x500000 | 5, small_lo(0xF000, rw), small_lo(0x10000, rw), 0x1800}});
         },
         {
             {root, {"1 KiB even page", 0x400000, 0x400, 5, true, 0xD000}},
             {root, {"both 1 KiB pages, read", 0x4003F0, 0x20, 5, false, 0xD3F0}},
             {root, {"odd page, write", 0x400400, 4, 5, true, refused}},
             {root, {"past the pair", 0x400800, 4, 5, false, refused}},
             {root, {"both 4 KiB pages", 0x500FF0, 0x20, 5, true, 0xFFF0}},
             {root, {"past the 4 KiB pair", 0x501FF0, 0x20, 5, false, refused}},
         }},
        {"bat",
         with_mmu(mips64::mmu_kind::bat),
         [=](mips64::cp0& cp0) {
             // useg: two pages from 0x20000, writable; cksseg/ckseg3: one page from 0x30000,
             // read-only. The odd entry of a pair holds the limit (in EntryHi) and V / RO.
             write_entries(cp0, {{0, 0, lo(0x20000, uncached), 0, 0},
                                 {1, 1, 1, 0, 0},
                                 {4, 0, lo(0x30000, uncached), 0, 0},
                                 {5, 0, 3, 0, 0}});
         },
         {
             {root, {"useg block", 0x10, 0x40, 0, true, 0x20010}},
             {root, {"useg block's last page", 0x1FE0, 0x20, 0, false, 0x21FE0}},
             {root, {"past the useg limit", 0x1FF0, 0x20, 0, false, refused}},
             {root, {"cksseg block, read", 0xFFFFFFFFC0000100ull, 0x20, 0, false, 0x30100}},
             {root, {"cksseg block is read-only", 0xFFFFFFFFC0000100ull, 4, 0, true, refused}},
             {root, {"past the cksseg limit", 0xFFFFFFFFC0001000ull, 4, 0, false, refused}},
             {root, {"xkseg has no block", 0xC000000000001000ull, 4, 0, false, refused}},
         }},
        {"vz",
         vz,
         [=](mips64::cp0& cp0) {
             // The root maps guest physical 0x20000 for GuestID 5 (its odd page read-only) and
             // 0x90000 for GuestID 6; the guest (ID 5) maps 0x400000, 0x600000 and 0x800000.
             const auto root_entry_for = [&](std::uint64_t id, const tlb_values& e) {
                 // GuestCtl1 has to be written before the entry, which is tagged with the RID it
                 // finds there. For id 6 the value is 0x60005.
                 ASSERT_TRUE(
                     cp0.write(mips64::cp0_reg::entry_hi, 4, 5 | (id << guest_ctl1_rid_shift)));
                 ASSERT_NO_FATAL_FAILURE(cases::write_tlb(cp0, e));
             };
             // Global entries match whatever the ASID, so among these root entries the GuestID
             // alone tells the guests apart.
             root_entry_for(5, {3, 0x20000, lo(0xD000, rw | global), lo(0xE000, ro | global), 0});
             root_entry_for(6, {4, 0x90000, lo(0xF000, rw | global), lo(0x10000, rw | global), 0});
             // RID returns to 0, the root's own ID. The entries tagged 5 and 6 then do not match
             // root accesses, which is why the last case is refused at 0x20000.
             ASSERT_TRUE(cp0.write(mips64::cp0_reg::entry_hi, 4, 5));
             mips64::cp0& g = *cp0.guest();
             // The guest has a CP0 of its own, so it needs the step that profile_board takes for
             // the root.
             ASSERT_NO_FATAL_FAILURE(cases::leave_error_level(g));
             // First stage of the guest's translation. 0x400FF0 becomes guest physical 0x20FF0 and
             // then 0xDFF0; the read runs on through 0x21000 into 0xE000. 0x600000 leads to
             // 0x80000, which no root entry maps, and 0x800000 to 0x90000, which is mapped for
             // GuestID 6 and not 5.
             write_entries(g, {{2, 0x400000 | 7, lo(0x20000, rw), lo(0x21000, rw), 0},
                               {4, 0x600000 | 7, lo(0x80000, rw), lo(0x81000, rw), 0},
                               {5, 0x800000 | 7, lo(0x90000, rw), lo(0x91000, rw), 0}});
         },
         {
             {guest, {"guest page", 0x400000, 0x40, 7, true, 0xD000}},
             {guest, {"guest pages across the root pair", 0x400FF0, 0x20, 7, false, 0xDFF0}},
             {guest, {"read-only root page", 0x401000, 4, 7, true, refused}},
             {guest, {"another guest ASID", 0x400000, 4, 8, false, refused}},
             {guest, {"no root entry for the guest page", 0x600000, 4, 7, false, refused}},
             {guest, {"another GuestID's root entry", 0x800000, 4, 7, false, refused}},
             {guest, {"guest kseg0", 0xFFFFFFFF80020010ull, 0x10, 7, true, 0xD010}},
             {guest, {"guest xkphys", 0x9000000000020FF0ull, 0x20, 7, false, 0xDFF0}},
             {guest,
              {"guest xkphys, read-only root page", 0x9800000000021000ull, 4, 7, true, refused}},
             {root, {"the guest's root entry from the root", 0x20000, 4, 7, false, refused}},
         }},
    };
}

// The board with a profile, set up as kernel code would leave it, halted by the engine, and the
// memory model with its translation over the EJTAG comms.
class profile_board {
public:
    // Order matters throughout: set up CP0 on the running board, halt, build the view that reads
    // Config over the comms, then the translation, then the model.
    profile_board(const profile_case& profile, cpu_byte_order order, ejtag64_board::link how) {
        xq_testing::mips64_core_config config = ejtag64_board::board_config(order);
        config.features = profile.features;
        board_ = std::make_unique<ejtag64_board::harness>(config, how);
        // Set up as the kernel left it before the halt: the core keeps its translations until
        // its own instructions change CP0.
        board_->with_cpu([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            mips64::cp0& cp0 = cpu.core().cp0();
            cases::leave_error_level(cp0);
            // KX enables the 64-bit kernel segments that the xkseg and xkphys cases address. The
            // other Status bits are kept.
            cp0.write(mips64::cp0_reg::status, 0,
                      cp0.read(mips64::cp0_reg::status, 0).value_or(0) | mips64::status_bit::kx);
            profile.set_up(cp0);
            return 0;
        });
        // A constructor cannot use gtest's fatal assertions, so the result is stored and each test
        // asserts halted() before going on.
        halted_ = board_->comms()->simple_action(0, comms_action::halt);
        auto view =
            std::make_unique<comms_core_view>(*board_->comms(), order == cpu_byte_order::big);
        // The translation refers to the view while a unique_ptr still holds it here. Moving that
        // pointer into the model below leaves the view at the same address, so the reference stays
        // good.
        auto made = std::make_unique<translation_mips64r6>(*view, board_->comms());
        translation_ = made.get();
        // The model takes over both the view and the translation; translation_ keeps a plain
        // pointer for the tests.
        model_ =
            std::make_unique<memory_mips64r6>(std::move(view), board_->comms(), std::move(made));
    }

    bool halted() const { return halted_; }
    ejtag64_board::harness& board() { return *board_; }
    translation_mips64r6& translation() { return *translation_; }
    memory_mips64r6& model() { return *model_; }

    // The registers an access may change only for its own duration.
    std::vector<std::uint64_t> address_space_registers() {
        // Read from the CPU model directly and not through the comms, so the check does not depend
        // on the path under test. A register the profile lacks counts as 0 both before and after,
        // which keeps the comparison valid.
        return board_->with_cpu([](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            const mips64::cp0& cp0 = cpu.core().cp0();
            std::vector<std::uint64_t> values;
            // EntryHi, MemoryMapID and GuestCtl1.
            for (const auto& [reg, sel] :
                 {std::pair<unsigned, unsigned>{mips64::cp0_reg::entry_hi, 0},
                  {mips64::cp0_reg::context, 5},
                  {mips64::cp0_reg::entry_hi, 4}}) {
                values.push_back(cp0.read(reg, sel).value_or(0));
            }
            return values;
        });
    }
    // Looks at memory behind the MMU, one word every 4 bytes. A word that cannot be read becomes 0
    // and so shows up as a mismatch against a nonzero pattern word.
    std::vector<std::uint32_t> physical_words(std::uint64_t physical, std::size_t count) {
        std::vector<std::uint32_t> words;
        for (std::size_t i = 0; i < count; ++i) {
            words.push_back(
                static_cast<std::uint32_t>(board_->physical(physical + 4 * i, 4).value_or(0)));
        }
        return words;
    }
    // Stops at the first failed store. Callers wrap it in ASSERT_NO_FATAL_FAILURE, since the
    // assertion leaves this function and not the test.
    void fill_physical(std::uint64_t physical, const std::vector<std::uint32_t>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            ASSERT_TRUE(board_->set_physical(physical + 4 * i, 4, words[i]));
        }
    }
    // Returns a copy, so an entry taken before an access can be compared with the one found after
    // it.
    mips64::tlb_entry root_entry(unsigned index) {
        return board_->with_cpu([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.core().cp0().tlb(index);
        });
    }

private:
    // Declared first and therefore destroyed last: the model, its view and its translation all use
    // the comms of this harness.
    std::unique_ptr<ejtag64_board::harness> board_;
    bool halted_ = false;
    // Owned by model_ and valid as long as it is.
    translation_mips64r6* translation_ = nullptr;
    std::unique_ptr<memory_mips64r6> model_;
};

// Marked as a 64-bit address, the same kind the tests give their ranges, so that addresses such as
// 0xFFFFFFFFC0000100 mean the same to both.
mips_address at(std::uint64_t address) {
    mips_address a;
    a.address = address;
    a.kind = TargetAddress::kind_64;
    return a;
}

// Neighbouring words differ in all four bytes, so a swapped byte order or a shifted word shows.
// Seed 0x21000000 gives 0x21000000, 0x22010101, 0x23020202 and so on.
std::vector<std::uint32_t> pattern(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint32_t> words(count);
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = seed + 0x01010101u * static_cast<std::uint32_t>(i);
    }
    return words;
}

struct board_case {
    cpu_byte_order order;
    ejtag64_board::link how;
};

class translation_mips64r6_ejtag_board : public ::testing::TestWithParam<board_case> {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, which could not start a
    // board without its programs.
    void SetUp() override {
        if (ejtag64_board::programs_dir().empty()) {
            GTEST_FAIL() << "the MIPS64 board programs are not built here";
        }
    }
};

// Gtest allows letters, digits and underscores here, and the names must differ: the four boards
// become big_in_process, little_in_process, big_socket and little_socket.
std::string case_name(const ::testing::TestParamInfo<board_case>& info) {
    return std::string(info.param.order == cpu_byte_order::big ? "big" : "little") +
           (info.param.how == ejtag64_board::link::socket ? "_socket" : "_in_process");
}

TEST_P(translation_mips64r6_ejtag_board, accesses_follow_the_boards_translation) {
    for (const profile_case& profile : profiles()) {
        SCOPED_TRACE(profile.name);
        profile_board b(profile, GetParam().order, GetParam().how);
        ASSERT_TRUE(b.halted());
        // Taken after set-up and before the first access. Every later access is held against this
        // one snapshot, so a register left changed by one access also fails the following ones.
        const std::vector<std::uint64_t> registers = b.address_space_registers();
        std::uint32_t seed = 0x11000000u;
        for (const access_case& access : profile.accesses) {
            const cases::mapped_case& a = access.range;
            SCOPED_TRACE(a.what);
            // A new pattern for each access, starting at 0x21000000. Several cases share physical
            // pages, and words left over from an earlier one must not pass for a fresh transfer.
            seed += 0x10000000u;
            const std::size_t count = a.bytes / 4;
            // The root MMU's own answer (a guest range is checked in two stages by the access).
            if (access.memory_type == root) {
                std::vector<mips_memory::tlb_entry> entries;
                // Asked without moving data, the translation answers a refusal with false, whereas
                // the transfer further down throws.
                EXPECT_EQ(b.translation().address_range_mapped(
                              0,
                              zel::make_range(a.start, a.start + a.bytes, TargetAddress::kind_64),
                              a.asid, a.write, 0, entries),
                          a.physical.has_value());
            }
            // Moves whole words (size 4) in the direction the case names. The same call serves
            // allowed and refused accesses, so both take the same route through the model.
            const auto transfer = [&](std::vector<std::uint32_t>& words) {
                const auto words_count = static_cast<std::uint32_t>(words.size());
                return a.write ? b.model().write(0, 0, 0, access.memory_type, a.asid, 4,
                                                 words_count, at(a.start), words.data())
                               : b.model().read(0, 0, 0, access.memory_type, a.asid, 4, words_count,
                                                at(a.start), words.data());
            };
            const std::vector<std::uint32_t> words = pattern(count, seed);
            std::vector<std::uint32_t> moved = words;
            if (!a.physical) {
                EXPECT_THROW(transfer(moved), exceptions::mmu_address_not_mapped);
            } else if (a.write) {
                // The written words are then looked up at the physical address itself, which
                // catches a write that succeeded but landed in the wrong page.
                ASSERT_TRUE(transfer(moved));
                EXPECT_EQ(b.physical_words(*a.physical, count), words);
            } else {
                ASSERT_NO_FATAL_FAILURE(b.fill_physical(*a.physical, words));
                // The buffer held the expected words until now. Overwriting them makes a read that
                // reports success without delivering data fail.
                moved.assign(count, 0xEEEEEEEEu);
                ASSERT_TRUE(transfer(moved));
                EXPECT_EQ(moved, words);
            }
            // EntryHi, MemoryMapID and GuestCtl1 were the access's only while it lasted.
            EXPECT_EQ(b.address_space_registers(), registers);
        }
    }
}

// The fixed mapping puts useg at 1 GiB and cksseg at 3 GiB, beyond the board's RAM: its answer
// is held against the board's own translation rather than against memory.
TEST_P(translation_mips64r6_ejtag_board, the_fixed_mapping_answers_the_boards_translation) {
    mips64::core_features fixed;
    fixed.mmu = mips64::mmu_kind::fixed;
    // The set-up does nothing but must be callable, because profile_board invokes it
    // unconditionally. There are no accesses, since this test moves no data.
    const profile_case profile{"fixed", fixed, [](mips64::cp0&) {}, {}};
    profile_board b(profile, GetParam().order, GetParam().how);
    ASSERT_TRUE(b.halted());
    struct row {
        const char* what;
        std::uint64_t address;
        std::uint64_t bytes;
        bool mapped;
    };
    // Ends are exclusive: 0x7FFFFFF0 + 0x10 stops exactly at the 2 GiB edge and is mapped, while
    // 0x20 bytes from there reach 0x8000000F in ckseg0, so the whole range is refused.
    const row rows[] = {
        {"useg", 0x12340, 0x40, true},
        {"top of useg", 0x7FFFFFF0u, 0x10, true},
        {"cksseg", 0xFFFFFFFFC0001000ull, 0x100, true},
        {"ckseg3", 0xFFFFFFFFE0002000ull, 0x10, true},
        {"useg into ckseg0", 0x7FFFFFF0u, 0x20, false},
        {"xkseg", 0xC000000000001000ull, 0x10, false},
        {"xuseg beyond 2 GiB", 0x100000000ull, 0x10, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<mips_memory::tlb_entry> entries;
        const bool mapped = b.translation().address_range_mapped(
            0, zel::make_range(r.address, r.address + r.bytes, TargetAddress::kind_64), 0, true, 0,
            entries);
        ASSERT_EQ(mapped, r.mapped);
        if (!mapped) {
            continue;
        }
        // Each mapped row lies within one page, so a single entry describes it.
        ASSERT_EQ(entries.size(), 1u);
        const mips64::translation board =
            b.board().with_cpu([&](xq_testing::mips64_board_cpu& cpu, xq_testing::debug_unit&) {
                return cpu.core().cp0().translate(r.address, mips64::access::store, false);
            });
        ASSERT_TRUE(board.ok);
        // EntryLo0 carries the frame of the address's own page, even when that page is odd, as at
        // 0xFFFFFFFFC0001000. For useg address 0x12340 the frame is 0x40012; shifted back and
        // joined with the offset 0x340 it gives 0x40012340.
        const std::uint64_t lo0 = entries[0].entry_lo0.to_uint64();
        EXPECT_EQ(((lo0 >> 6) << 12) + (r.address & 0xFFF), board.physical);
        // Valid, dirty, and the cacheability Config0 gives the segment (KU, K23).
        EXPECT_EQ(lo0 & 7u, 7u);
        // Cacheability 2 is uncached. The comparison works both ways: a cached segment must not be
        // reported as uncached either.
        EXPECT_EQ(((lo0 >> 3) & 7u) == 2, board.uncached);
    }
}

TEST_P(translation_mips64r6_ejtag_board, physical_words_through_a_temporary_mapping) {
    for (const profile_case& profile : profiles()) {
        // Without a TLB there is no entry to borrow, as in the block profile.
        if (profile.features.mmu != mips64::mmu_kind::tlb) {
            continue;
        }
        SCOPED_TRACE(profile.name);
        // Entry 0, which the temporary mapping borrows, holds an entry of the kernel's own:
        // with the profile's MemoryMapID and page grain.
        profile_case borrowed = profile;
        // Captures the profile by reference, which holds because the table lives until the loop
        // ends. It calls the original's set-up and not its own, which would recurse.
        borrowed.set_up = [&profile](mips64::cp0& cp0) {
            profile.set_up(cp0);
            cases::write_tlb(cp0, {0, 0x7000003, lo(0x5000, uncached | valid),
                                   lo(0x6000, uncached | valid | dirty), 0});
        };
        profile_board b(borrowed, GetParam().order, GetParam().how);
        ASSERT_TRUE(b.halted());
        const mips64::tlb_entry before = b.root_entry(0);
        // The entry must be a live one. If it were marked invalid, a mapping that merely
        // invalidated entry 0 afterwards might pass unnoticed.
        ASSERT_EQ(before.entry_hi & mips64::tlb_bit::entry_hi_ehinv, 0u);
        ASSERT_TRUE(b.board().set_physical(0x9458, 4, 0x5EED1234u));
        std::uint32_t value = 0;
        // The last argument selects the direction: true reads into value, false writes it. The
        // write below goes to the neighbouring word, so it cannot disturb the one read here.
        ASSERT_TRUE(b.translation().access_via_mmu(0, 0x9458, value, true));
        EXPECT_EQ(value, 0x5EED1234u);
        value = 0xC0FFEE00u;
        ASSERT_TRUE(b.translation().access_via_mmu(0, 0x945C, value, false));
        // The result is optional; an empty one does not equal the value, so a failed physical read
        // fails the check too.
        EXPECT_EQ(b.board().physical(0x945C, 4), 0xC0FFEE00u);
        // EntryHi and EntryLo alone would not prove the entry was restored. Writing a TLB entry
        // also stores its page mask, MemoryMapID and GuestID, so these are compared as well.
        const mips64::tlb_entry after = b.root_entry(0);
        EXPECT_EQ(after.entry_hi, before.entry_hi);
        EXPECT_EQ(after.entry_lo0, before.entry_lo0);
        EXPECT_EQ(after.entry_lo1, before.entry_lo1);
        EXPECT_EQ(after.page_mask, before.page_mask);
        EXPECT_EQ(after.mmid, before.mmid);
        EXPECT_EQ(after.guest_id, before.guest_id);
    }
}

// Both byte orders run over both links, so a failure seen with one link alone points at the
// transport and not at the translation.
INSTANTIATE_TEST_SUITE_P(
    boards, translation_mips64r6_ejtag_board,
    ::testing::Values(board_case{cpu_byte_order::big, ejtag64_board::link::in_process},
                      board_case{cpu_byte_order::little, ejtag64_board::link::in_process},
                      board_case{cpu_byte_order::big, ejtag64_board::link::socket},
                      board_case{cpu_byte_order::little, ejtag64_board::link::socket}),
    case_name);

} // namespace
