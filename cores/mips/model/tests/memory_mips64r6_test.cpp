/*
 * Drives a memory_mips64r6 model over fakes and checks what it asks of them. A fixture builds the
 * model from a register fake, a transfer fake and an optional address translation fake, then
 * passes reads and writes through the model's public calls. The fakes log transfers, register
 * writes and translation questions, so a test can tell which path an access took as well as what
 * came back. Answers and refusals are scripted before the access, and a log that feeds a later
 * count is cleared first or measured against an earlier count.
 */
#include "cores/mips/model/memory_mips64r6.h"

#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/tests/support/fake_memory_target.h"
#include "foundation/base/exceptions.h"
#include "probe_server/server_exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using memory_testing::fake_comms;
using memory_testing::fake_core;
using memory_testing::region_at;
using memory_testing::target_state;
using memory_testing::word_at;
namespace reg = mips_memory::reg;

// The fixture's read and write pass this when a test names no ASID; AsidReachesTheMmuCheck passes
// real values instead.
constexpr std::uint32_t no_asid = 0xFFFFFFFFu;
// Bit 25 of Config3. The physical word tests put it in configs[3] to switch the model from the
// kseg1 and TLB paths to reprogramming the segment registers.
constexpr std::uint32_t config3_sc = 1u << 25;

// The memory fake answering chosen words at chosen addresses, refusing chosen ones, and
// offering no monitor buffer on request.
class word_comms : public fake_comms {
public:
    using fake_comms::fake_comms;

    // Refusal is looked up first, so an address present in both refused and words is refused. Both
    // lookups use the start address alone: a request that merely runs over a scripted address is
    // not affected. A refused read leaves no entry in reads, which is what lets tests assert that
    // the log stayed empty.
    bool read(memory::request& r, bool fast) override {
        if (refused.count(r.range.start) != 0) {
            return false;
        }
        auto found = words.find(r.range.start);
        if (found != words.end() && zel::size(r.range) == 4) {
            // The base class read is bypassed for a scripted word, so the log entry is made here.
            // Without it a test that counts reads would miss this one.
            reads.push_back(
                {r.thread, r.range.start, r.range.end, r.type, r.spare, false, fast, {}});
            std::memcpy(r.buffer, &found->second, 4);
            return true;
        }
        return fake_comms::read(r, fast);
    }
    // A refused write returns before the base class can log it or store it, so the writes list
    // holds just the writes that got past this check.
    bool write(const memory::request& r, bool code, bool fast) override {
        if (refused.count(r.range.start) != 0) {
            return false;
        }
        return fake_comms::write(r, code, fast);
    }
    // Null tells the model that there is no monitor buffer. The tests expect two results from
    // that: the monitor regions drop out of the map, and transfers that could have been fast are
    // made plainly.
    std::uint32_t* get_fast_monitor_buff(std::uint32_t thread) override {
        return no_monitor ? nullptr : fake_comms::get_fast_monitor_buff(thread);
    }

    std::map<std::uint64_t, std::uint32_t> words;
    std::set<std::uint64_t> refused;
    bool no_monitor = false;
};

// A core whose registers are 64 bits wide.
class wide_core : public fake_core {
public:
    using fake_core::fake_core;
    // Falls back to the 32-bit register when no wide value was set, so a test need only fill in
    // the registers whose upper half matters.
    std::uint64_t read_register64(std::uint32_t thread, std::uint32_t index) override {
        auto found = wide.find(index);
        return found != wide.end() ? found->second : read_register(thread, index);
    }
    // Goes to the wide log and not to the shared target state. That keeps 64-bit writes, such as
    // the restoring of saved registers, apart from the 32-bit ones found in state.register_writes.
    void write_register64(std::uint32_t thread, std::uint32_t index, std::uint64_t value) override {
        wide[index] = value;
        wide_writes.emplace_back(index, value);
        (void)thread;
    }
    std::map<std::uint32_t, std::uint64_t> wide;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> wide_writes;
};

// The translation as the memory model sees it: root ranges mapped where the test says, guest
// ranges remapped to a fixed root window, and every question recorded.
class fake_translation : public mips64r6_translation {
public:
    // Lies in the mapped kseg2+3 compatibility range, so a remapped guest access lands at an
    // address that no test uses directly and is easy to recognise in the transfer log.
    static constexpr std::uint64_t window = 0xFFFFFFFFC0100000u;

    struct call {
        std::string kind;
        std::uint64_t start;
        std::uint64_t end;
        bool write;
    };

    // Only the start of the range is compared, against half-open intervals: with {0x2000, 0x3000}
    // a range starting at 0x2FFC counts as mapped even if it ends later, and one starting at
    // 0x3000 does not. The entry list is left untouched, and an access type other than 0 fails the
    // test.
    bool address_range_mapped(std::uint32_t, const zel::address_range& range, std::uint32_t asid,
                              bool write, int access_type,
                              std::vector<mips_memory::tlb_entry>&) override {
        calls.push_back({"mapped", range.start, range.end, write});
        last_asid = asid;
        EXPECT_EQ(access_type, 0);
        for (const auto& m : mapped) {
            if (range.start >= m.first && range.start < m.second) {
                return true;
            }
        }
        return false;
    }
    void guest_mapped_access(const memory::request& r, bool write,
                             const access_function& access) override {
        remap("guest mapped", r, write, access);
    }
    void guest_physical_access(const memory::request& r, bool write,
                               const access_function& access) override {
        remap("guest physical", r, write, access);
    }
    // Each mask has one bit per segment number, so 1u << 5 in eva_mapped makes segment 5 mapped.
    // The question is not added to calls, so tests that count calls see just the accesses and
    // mapping checks.
    void check_eva_kernel_segments(std::uint32_t, unsigned segment, bool& mapped, bool& cached,
                                   bool guest) override {
        EXPECT_TRUE(guest);
        mapped = (eva_mapped >> segment & 1u) != 0;
        cached = (eva_cached >> segment & 1u) != 0;
    }
    // A read stores mmu_word even when the answer is false, so a caller has to go by the result
    // and not by the value. The value of a write is not kept; the log shows just that it was asked
    // for.
    bool access_via_mmu(std::uint32_t, std::uint64_t physical, std::uint32_t& value,
                        bool read) override {
        calls.push_back({"via mmu", physical, physical + 4, !read});
        if (read) {
            value = mmu_word;
        }
        return mmu_answer;
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> mapped;
    std::vector<call> calls;
    std::uint32_t last_asid = 0;
    unsigned eva_mapped = 0;
    unsigned eva_cached = 0;
    bool mmu_answer = false;
    std::uint32_t mmu_word = 0;

private:
    // Keeps the offset within a 4 KB page and the length, and replaces the rest of the address:
    // guest physical 0x12345000 with 16 bytes becomes 0xFFFFFFFFC0100000 to 0xFFFFFFFFC0100010.
    // The original range is logged before the change, and the copied request is handed back to the
    // model, which makes the transfer itself.
    void remap(const char* kind, const memory::request& r, bool write,
               const access_function& access) {
        calls.push_back({kind, r.range.start, r.range.end, write});
        memory::request copy = r;
        copy.range.start = window + (r.range.start & 0xFFF);
        copy.range.end = copy.range.start + zel::size(r.range);
        access(copy);
    }
};

// The model owns the core and the translation; the raw pointers here only observe them and are
// valid while the model lives. Member order matters: state comes first because comms is built from
// it, and model comes last so that it is destroyed before the objects it uses. The translation
// pointer stays null when the fixture is built without one.
struct fixture {
    target_state state;
    wide_core* core = nullptr;
    fake_translation* translation = nullptr;
    std::shared_ptr<word_comms> comms = std::make_shared<word_comms>(state);
    std::unique_ptr<memory_mips64r6> model;

    explicit fixture(bool with_translation = true, bool monitor = true) {
        // Set before the model exists, so the model gets the same answer whether it asks for the
        // buffer while being built or later.
        comms->no_monitor = !monitor;
        auto view = std::make_unique<wide_core>(state);
        core = view.get();
        std::unique_ptr<fake_translation> t;
        if (with_translation) {
            t = std::make_unique<fake_translation>();
            translation = t.get();
        }
        model = std::make_unique<memory_mips64r6>(std::move(view), comms, std::move(t));
    }

    // The length must be a multiple of 4, because the request is made in 4-byte elements: 68 bytes
    // become 17 elements. The 0xEE filling makes bytes that the model did not write stand out.
    std::vector<std::uint8_t> read(std::uint8_t type, std::uint64_t address, std::uint32_t bytes,
                                   std::uint32_t asid = no_asid) {
        std::vector<std::uint8_t> out(bytes, 0xEE);
        EXPECT_TRUE(model->read(0, 0, 0, type, asid, 4, bytes / 4, at(address), out.data()));
        return out;
    }
    // The element count is the size divided by 4, so trailing bytes short of a word would not be
    // sent.
    void write(std::uint8_t type, std::uint64_t address, const std::vector<std::uint8_t>& data,
               std::uint32_t asid = no_asid) {
        EXPECT_TRUE(model->write(0, 0, 0, type, asid, 4,
                                 static_cast<std::uint32_t>(data.size() / 4), at(address),
                                 data.data()));
    }
    static mips_address at(std::uint64_t address) {
        mips_address a;
        a.address = address;
        a.kind = TargetAddress::kind_64;
        return a;
    }
};

// Needs an exception derived from base_exception with the given code; the text is compared only
// when one is passed. Any other exception type leaves the helper and fails the whole test in the
// framework.
template <typename F>
void expect_error(F&& f, int code, const char* text = nullptr) {
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.code(), code);
        if (text != nullptr) {
            EXPECT_STREQ(e.what(), text);
        }
    }
}

// Rows sit on the edges of regions, where a wrong bound shows: 0xFFFFFFFF7FFFFFFC is the last
// Xkseg word, and 0xFFFFFFFF80000040 is the first one past the 64-byte monitor region. For Xkphys
// the CCA is bits 61 to 59 of the address, so 0x98 in the top byte gives 3 and 0xA8 gives 5.
TEST(Mips64r6Map, RegionsByAddress) {
    struct row {
        std::uint8_t type;
        std::uint64_t address;
        // An empty string means that no region covers the address. A null without_monitor means
        // that the name is the same with and without a monitor buffer.
        const char* with_monitor;
        const char* without_monitor;
    };
    const row rows[] = {
        {0, 0x0, "useg", "useg"},
        {0, 0x7FFFFFFC, "useg", "useg"},
        {0, 0x80000000, "Xuseg", "Xuseg"},
        {0, 0x3FFFFFFFFFFFFFFC, "Xuseg", "Xuseg"},
        {0, 0x4000000000000000, "Xsseg", "Xsseg"},
        {0, 0x8000000000000000, "Xkphys CCA 0", "Xkphys CCA 0"},
        {0, 0x9000000000001000, "Xkphys CCA 2", "Xkphys CCA 2"},
        {0, 0x9800000000001000, "Xkphys CCA 3", "Xkphys CCA 3"},
        {0, 0xBFFFFFFFFFFFFFFC, "Xkphys CCA 7", "Xkphys CCA 7"},
        {0, 0xC000000000000000, "Xkseg", "Xkseg"},
        {0, 0xFFFFFFFF7FFFFFFC, "Xkseg", "Xkseg"},
        {0, 0xFFFFFFFF80000000, "kseg0 monitor region", "kseg0 (32bit Compat)"},
        {0, 0xFFFFFFFF80000040, "kseg0 (32bit Compat)", "kseg0 (32bit Compat)"},
        {0, 0xFFFFFFFFA0000000, "kseg1 monitor region", "kseg1 (32bit Compat)"},
        {0, 0xFFFFFFFFA0000040, "kseg1 (32bit Compat)", "kseg1 (32bit Compat)"},
        {0, 0xFFFFFFFFC0000000, "kseg2+3 (32bit Compat)", "kseg2+3 (32bit Compat)"},
        {0, 0xFFFFFFFFFF200000, "DMSEG code region", "DMSEG code region"},
        {0, 0xFFFFFFFFFF280000, "kseg2+3 (32bit Compat)", "kseg2+3 (32bit Compat)"},
        {0, 0xFFFFFFFFFFFFFFFC, "kseg2+3 (32bit Compat)", "kseg2+3 (32bit Compat)"},
        {1, 0xFFFFFFFFFF300000, "DRSEG", ""},
        {8, 0x000, "CP0 Guest Regs Select0", "CP0 Guest Regs Select0"},
        {8, 0x208, "CP0 Guest Regs Select2", "CP0 Guest Regs Select2"},
        {8, 0x7F8, "CP0 Guest Regs Select7", "CP0 Guest Regs Select7"},
        {8, 0x800, "", ""},
        {9, 0x1000, "Guest useg", "Guest useg"},
        {9, 0x80000000, "Guest Xuseg", "Guest Xuseg"},
        {9, 0x4000000000000000, "Guest Xsseg", "Guest Xsseg"},
        {9, 0xA800000000000000, "Guest Xkphys CCA 5", "Guest Xkphys CCA 5"},
        {9, 0xC000000000000000, "Guest Xkseg", "Guest Xkseg"},
        {9, 0xFFFFFFFF80000000, "Guest kseg0 (32bit Compat)", "Guest kseg0 (32bit Compat)"},
        {9, 0xFFFFFFFFA0000000, "Guest kseg1 (32bit Compat)", "Guest kseg1 (32bit Compat)"},
        {9, 0xFFFFFFFFE0000000, "Guest kseg2+3 (32bit Compat)", "Guest kseg2+3 (32bit Compat)"},
        {10, 0x0, "Guest EVA Kernel Mode Segment 5, 0 to 1.0GB", nullptr},
        {10, 0x40000000, "Guest EVA Kernel Mode Segment 4, 1.0GB to 2.0GB", nullptr},
        {10, 0x80000000, "Guest Xuseg", nullptr},
        {10, 0x9000000000000000, "Guest Xkphys CCA 2", nullptr},
        {10, 0xC000000000000000, "Guest Xkseg", nullptr},
        {10, 0xFFFFFFFF80000000, "Guest EVA Kernel Mode Segment 3, 2.0GB to 2.5GB", nullptr},
        {10, 0xFFFFFFFFA0000000, "Guest EVA Kernel Mode Segment 2, 2.5GB to 3.0GB", nullptr},
        {10, 0xFFFFFFFFC0000000, "Guest EVA Kernel Mode Segment 1, 3.0GB to 3.5GB", nullptr},
        {10, 0xFFFFFFFFFFFFFFFC, "Guest EVA Kernel Mode Segment 0, 3.5GB to 4.0GB", nullptr},
        {31, 0x40, "Trace Control Block Registers", nullptr},
        {32, 0x12345678, "Trace Data", nullptr},
        {2, 0x40000, "", nullptr},
        {16, 0x1000, "", nullptr},
    };
    fixture with(true, true);
    fixture without(true, false);
    for (const row& r : rows) {
        EXPECT_EQ(region_at(*with.model, r.type, r.address), r.with_monitor)
            << "type " << int(r.type) << " address " << std::hex << r.address;
        const char* expected = r.without_monitor ? r.without_monitor : r.with_monitor;
        EXPECT_EQ(region_at(*without.model, r.type, r.address), expected)
            << "without monitor: type " << int(r.type) << " address " << std::hex << r.address;
    }
}

// Which path each segment's accesses take: fast or plain, as code or not, after an MMU check
// or not.
TEST(Mips64r6Segments, AccessPathsBySegment) {
    struct row {
        const char* what;
        std::uint64_t address;
        std::uint32_t bytes;
        bool write;
        bool fast;    // the transfer made was fast
        bool code;    // a write asked for instruction-cache coherence
        bool checked; // the MMU was asked
    };
    // The pairs of 68 and 64 bytes pin the size rule: a transfer must be longer than 64 bytes to
    // be fast. Xkphys writes stay plain even when cached, unlike kseg0 writes. Writes to cached or
    // MMU-checked segments carry the code flag, while kseg1 and the uncached CCAs 2 and 7 do not.
    const row rows[] = {
        {"kseg0 read of 68 bytes", 0xFFFFFFFF80001000, 68, false, true, false, false},
        {"kseg0 read of 64 bytes", 0xFFFFFFFF80001000, 64, false, false, false, false},
        {"kseg0 write", 0xFFFFFFFF80001000, 68, true, true, true, false},
        {"kseg0 write of 64 bytes", 0xFFFFFFFF80001000, 64, true, false, true, false},
        {"kseg1 read", 0xFFFFFFFFA0001000, 68, false, true, false, false},
        {"kseg1 write", 0xFFFFFFFFA0001000, 68, true, true, false, false},
        {"xkphys CCA 2 read", 0x9000000000001000, 68, false, false, false, false},
        {"xkphys CCA 2 write", 0x9000000000001000, 68, true, false, false, false},
        {"xkphys CCA 3 read", 0x9800000000001000, 68, false, true, false, false},
        {"xkphys CCA 3 write", 0x9800000000001000, 68, true, false, true, false},
        {"xkphys CCA 5 read", 0xA800000000001000, 68, false, true, false, false},
        {"xkphys CCA 0 read", 0x8000000000001000, 68, false, false, false, false},
        {"xkphys CCA 7 write", 0xB800000000001000, 68, true, false, false, false},
        {"useg read", 0x1000, 68, false, false, false, true},
        {"xuseg read", 0x0000000100000000, 68, false, false, false, true},
        {"xuseg write", 0x0000000100000000, 68, true, false, true, true},
        {"xsseg read", 0x4000000000002000, 68, false, false, false, true},
        {"xkseg write", 0xC000000000003000, 68, true, false, true, true},
        {"kseg2+3 read", 0xFFFFFFFFC0004000, 68, false, false, false, true},
    };
    for (const row& r : rows) {
        // A new fixture for each row keeps the logs to a single access, so entry 0 is the one
        // under test.
        fixture f;
        f.core->settings().ejtag.fast_reads = 1;
        f.core->settings().ejtag.fast_writes = true;
        // Makes the MMU check succeed wherever a row needs it, so the rows differ in whether the
        // check was made and not in its outcome.
        f.translation->mapped = {{0, 0xFFFFFFFFFFFFFFFFu}};
        if (r.write) {
            f.write(0, r.address, std::vector<std::uint8_t>(r.bytes, 0x5A));
            ASSERT_EQ(f.comms->writes.size(), 1u) << r.what;
            EXPECT_EQ(f.comms->writes[0].fast, r.fast) << r.what;
            EXPECT_EQ(f.comms->writes[0].code, r.code) << r.what;
            EXPECT_EQ(f.comms->writes[0].start, r.address) << r.what;
        } else {
            const auto bytes = f.read(0, r.address, r.bytes);
            ASSERT_EQ(f.comms->reads.size(), 1u) << r.what;
            EXPECT_EQ(f.comms->reads[0].fast, r.fast) << r.what;
            EXPECT_EQ(f.comms->reads[0].start, r.address) << r.what;
            EXPECT_EQ(f.comms->reads[0].end, r.address + r.bytes) << r.what;
            // The fake fills unscripted memory with the low byte of each address. Byte 1 is
            // compared because these addresses end in 00, so byte 0 would be zero and prove
            // little.
            EXPECT_EQ(bytes[1], static_cast<std::uint8_t>(r.address + 1)) << r.what;
        }
        // Exactly one question per access, even for a 17-word range; unmapped segments must ask
        // none.
        EXPECT_EQ(f.translation->calls.size(), r.checked ? 1u : 0u) << r.what;
        if (r.checked && !f.translation->calls.empty()) {
            EXPECT_EQ(f.translation->calls[0].write, r.write) << r.what;
        }
    }
}

TEST(Mips64r6Segments, FastReadSettings) {
    struct row {
        std::uint32_t mode;
        std::uint32_t bytes;
        bool monitor_loaded;
        bool fast;
    };
    // Mode 0 keeps reads plain whatever the size. Mode 1 makes them fast above 64 bytes. Mode 2
    // does the same while the monitor is loaded, and otherwise waits until the read is longer than
    // 4096 bytes: 4096 is plain and 4100 is fast.
    const row rows[] = {
        {0, 4096, true, false},  {1, 68, false, true}, {1, 64, false, false},
        {2, 68, false, false},   {2, 68, true, true},  {2, 4100, false, true},
        {2, 4096, false, false},
    };
    for (const row& r : rows) {
        fixture f;
        f.core->settings().ejtag.fast_reads = r.mode;
        f.comms->monitor_loaded = r.monitor_loaded;
        // This address is past the 64-byte monitor region, so monitor_loaded influences the choice
        // of speed here and not where the data comes from.
        f.read(0, 0xFFFFFFFFA0010000u, r.bytes);
        ASSERT_EQ(f.comms->reads.size(), 1u);
        EXPECT_EQ(f.comms->reads[0].fast, r.fast) << r.mode << " " << r.bytes;
    }
    // Without a monitor buffer no transfer is fast.
    fixture bare(true, false);
    bare.core->settings().ejtag.fast_reads = 1;
    bare.core->settings().ejtag.fast_writes = true;
    bare.read(0, 0xFFFFFFFF80010000u, 128);
    bare.read(0, 0x9800000000010000u, 128);
    bare.write(0, 0xFFFFFFFFA0010000u, std::vector<std::uint8_t>(128, 0));
    ASSERT_EQ(bare.comms->reads.size(), 2u);
    EXPECT_FALSE(bare.comms->reads[0].fast);
    EXPECT_FALSE(bare.comms->reads[1].fast);
    EXPECT_FALSE(bare.comms->writes.at(0).fast);
    // A refused fast read is made again plainly.
    fixture f;
    f.core->settings().ejtag.fast_reads = 1;
    // Unlike an address in refused, a refused fast attempt is still logged, which is why two reads
    // are expected. The fixture's read also requires the model to report success, so the refusal
    // must not reach the caller.
    f.comms->refuse_fast = true;
    f.read(0, 0xFFFFFFFF80010000u, 128);
    ASSERT_EQ(f.comms->reads.size(), 2u);
    EXPECT_TRUE(f.comms->reads[0].fast);
    EXPECT_FALSE(f.comms->reads[1].fast);
}

TEST(Mips64r6Segments, UnmappedRangesRefusedWithCode13) {
    for (const std::uint64_t address :
         {0x1000ull, 0x0000000100000000ull, 0xC000000000003000ull, 0xFFFFFFFFC0004000ull}) {
        fixture f;
        // The mapped page covers none of the four addresses, one each from useg, Xuseg, Xkseg and
        // kseg2+3. The check has to come before the transfer: the empty logs below show that
        // nothing was sent to the target.
        f.translation->mapped = {{0x2000, 0x3000}};
        expect_error([&] { f.read(0, address, 8); }, 13, "Memory not mapped in mmu");
        expect_error([&] { f.write(0, address, {1, 2, 3, 4}); }, 13);
        EXPECT_TRUE(f.comms->reads.empty());
        EXPECT_TRUE(f.comms->writes.empty());
    }
    // Without an address translation nothing mapped is reached.
    fixture bare(false);
    // A missing translation gives the same code as an unmapped address, for a root address and for
    // a guest one, so the model must cope with a null pointer here.
    expect_error([&] { bare.read(0, 0x0000000100000000ull, 8); }, 13);
    expect_error([&] { bare.read(9, 0x1000, 8); }, 13);
    EXPECT_TRUE(bare.comms->reads.empty());
}

TEST(Mips64r6Segments, AsidReachesTheMmuCheck) {
    fixture f;
    f.translation->mapped = {{0, 0x100000}};
    f.read(0, 0x1000, 8, 0x123);
    // 0x123 is cut to its low 8 bits, 0x23, and both the translation and the transfer request must
    // carry the cut value.
    EXPECT_EQ(f.translation->last_asid, 0x23u); // 8 bits without Config4.AE
    EXPECT_EQ(f.comms->reads.at(0).asid, 0x23u);
    // EntryHi, the whole 64-bit register, carried the ASID for the access and is back
    // afterwards.
    f.core->wide[reg::entry_hi] = 0x4005;
    // Drops what the first read logged, so the list compared below belongs to the second read
    // alone. That read writes 7 and not 0x4007: the other bits of EntryHi are not kept during the
    // access, which is why the full old value has to be put back.
    f.core->wide_writes.clear();
    f.read(0, 0x1000, 8, 7);
    EXPECT_EQ(f.core->wide_writes, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                                       {reg::entry_hi, 7}, {reg::entry_hi, 0x4005}}));
}

TEST(Mips64r6Debug, DmsegReadsFillerAndIgnoresWrites) {
    fixture f;
    // The filler is made up by the model: neither this read nor the write below produces a
    // transfer, yet both report success.
    const auto bytes = f.read(0, 0xFFFFFFFFFF200000u, 8);
    EXPECT_EQ(word_at(bytes, 0), 0xDEADDEADu);
    EXPECT_EQ(word_at(bytes, 1), 0xDEADDEADu);
    f.write(0, 0xFFFFFFFFFF200010u, {1, 2, 3, 4});
    EXPECT_TRUE(f.comms->reads.empty());
    EXPECT_TRUE(f.comms->writes.empty());
}

TEST(Mips64r6Debug, DrsegAndTraceRegions) {
    fixture f;
    f.read(1, 0xFFFFFFFFFF300000u, 8);
    f.write(1, 0xFFFFFFFFFF300008u, {1, 2, 3, 4});
    f.read(31, 0x40, 4);
    ASSERT_EQ(f.comms->reads.size(), 2u);
    EXPECT_FALSE(f.comms->reads[0].fast);
    EXPECT_EQ(f.comms->reads[1].type, 31u);
    ASSERT_EQ(f.comms->writes.size(), 1u);
    // Writes to this region carry the code flag although it is read and written without the fast
    // path.
    EXPECT_TRUE(f.comms->writes[0].code);
    EXPECT_FALSE(f.comms->writes[0].fast);

    // With this setting even an 8-byte trace read is fast, so the 64-byte rule of the memory
    // segments does not apply to trace data.
    f.core->settings().mips.trace_fast = true;
    f.read(32, 0x100, 8);
    EXPECT_TRUE(f.comms->reads.back().fast);
    EXPECT_EQ(f.comms->reads.back().type, 32u);
    expect_error([&] { f.write(32, 0x100, {1, 2, 3, 4}); }, 3, "Cannot Write Trace Data Region.");
}

TEST(Mips64r6Debug, MonitorRegionUsesTheMonitorBufferWhileLoaded) {
    fixture f;
    // Gives each of the 16 words its own value, so a word taken from the wrong index is noticed.
    for (std::uint32_t i = 0; i < 16; ++i) {
        f.comms->monitor[i] = 0x1000 + i;
    }
    // Not loaded: memory.
    f.read(0, 0xFFFFFFFF80000008u, 8);
    EXPECT_EQ(f.comms->reads.size(), 1u);

    f.comms->monitor_loaded = true;
    // The buffer index is the offset divided by 4: offset 8 is word 2, so 0x1002 comes back. The
    // kseg0 and kseg1 regions show the same buffer.
    auto bytes = f.read(0, 0xFFFFFFFFA0000008u, 8);
    EXPECT_EQ(word_at(bytes, 0), 0x1002u);
    EXPECT_EQ(word_at(bytes, 1), 0x1003u);
    bytes = f.read(0, 0xFFFFFFFF80000000u, 0x40);
    EXPECT_EQ(word_at(bytes, 15), 0x100Fu);
    // Offset 0x3C is the last word, 15, and the bytes are taken in little-endian order. The read
    // count stays at the 1 from before the monitor was loaded, and no write reaches the target.
    f.write(0, 0xFFFFFFFF8000003Cu, {0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(f.comms->monitor[15], 0x12345678u);
    EXPECT_EQ(f.comms->reads.size(), 1u);
    EXPECT_TRUE(f.comms->writes.empty());

    // The monitor locked in the cache: memory again.
    f.core->settings().ejtag.lock_monitor_in_cache = true;
    f.read(0, 0xFFFFFFFF80000008u, 8);
    f.write(0, 0xFFFFFFFF80000008u, {1, 2, 3, 4});
    EXPECT_EQ(f.comms->reads.size(), 2u);
    EXPECT_EQ(f.comms->writes.size(), 1u);

    // A read across the monitor region's end: the words past it come from memory.
    f.core->settings().ejtag.lock_monitor_in_cache = false;
    // Offset 0x38 with 16 bytes takes words 14 and 15 from the buffer, the latter as written
    // above, and the remaining 8 bytes from memory at offset 0x40. The fake answers memory with
    // the low address byte, hence 0x40 in byte 8.
    bytes = f.read(0, 0xFFFFFFFFA0000038u, 16);
    EXPECT_EQ(word_at(bytes, 0), 0x100Eu);
    EXPECT_EQ(word_at(bytes, 1), 0x12345678u);
    EXPECT_EQ(bytes[8], 0x40);
}

TEST(Mips64r6Coherency, DeferredCodeWritesFlushOncePerArea) {
    fixture f;
    // In this mode a write to cached memory goes out without the code flag and its range is kept
    // until flush_pending_code_writes. A caller that never flushes gets no instruction cache
    // synchronisation for it.
    f.model->set_icache_coherency_mode(1);
    f.write(0, 0xFFFFFFFF80001000u, {1, 2, 3, 4});
    EXPECT_FALSE(f.comms->writes.at(0).code);
    ASSERT_EQ(f.model->pending_code_writes().size(), 1u);
    EXPECT_TRUE(f.comms->syncs.empty());
    f.model->flush_pending_code_writes();
    ASSERT_EQ(f.comms->syncs.size(), 1u);
    EXPECT_EQ(f.comms->syncs[0].start, 0xFFFFFFFF80001000u);
    EXPECT_EQ(f.comms->syncs[0].end, 0xFFFFFFFF80001004u);
    EXPECT_FALSE(f.comms->syncs[0].flag);
    EXPECT_TRUE(f.model->pending_code_writes().empty());

    // A download in many small writes, through kseg0, xkphys CCA 3 and a mapped segment.
    f.translation->mapped = {{0, 0xFFFFFFFFFFFFFFFFu}};
    // Each base gets 512 writes of 8 bytes, which must merge into one range of 0x1000 bytes;
    // otherwise the flush would synchronise hundreds of times. The full mapping set above is
    // needed because the last base is checked by the MMU.
    for (const std::uint64_t base :
         {0xFFFFFFFF80020000ull, 0x9800000000040000ull, 0x0000000100000000ull}) {
        for (std::uint64_t offset = 0; offset < 0x1000; offset += 8) {
            f.write(0, base + offset, std::vector<std::uint8_t>(8, 0));
        }
    }
    // Uncached writes are not code.
    f.write(0, 0xFFFFFFFFA0030000u, std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(f.model->pending_code_writes().size(), 3u);
    f.model->flush_pending_code_writes();
    ASSERT_EQ(f.comms->syncs.size(), 4u);
    // Ranges are flushed in ascending address order and not in the order written: the kseg0 area
    // was written first and is synchronised last.
    EXPECT_EQ(f.comms->syncs[1].start, 0x0000000100000000u);
    EXPECT_EQ(f.comms->syncs[1].end, 0x0000000100001000u);
    EXPECT_EQ(f.comms->syncs[2].start, 0x9800000000040000u);
    EXPECT_EQ(f.comms->syncs[3].end, 0xFFFFFFFF80021000u);

    // Other modes neither synchronise nor record.
    f.model->set_icache_coherency_mode(2);
    f.write(0, 0xFFFFFFFF80001000u, {1, 2, 3, 4});
    EXPECT_FALSE(f.comms->writes.back().code);
    EXPECT_TRUE(f.model->pending_code_writes().empty());
}

TEST(Mips64r6Guest, RegistersBySelect) {
    fixture f;
    // The register number is 32 times the select plus the register. Each select takes 0x100 bytes
    // and each register 8, so address 0x208 is select 2, register 1, and its 32-bit value appears
    // in the low word with zero above it.
    const std::uint32_t index = reg::guest_cp0_base + 32 * 2 + 1;
    f.state.registers[index] = 0xCAFEF00Du;
    const auto bytes = f.read(8, 0x208, 8);
    EXPECT_EQ(f.comms->read_indices, std::vector<std::uint32_t>{index});
    EXPECT_EQ(word_at(bytes, 0), 0xCAFEF00Du);
    EXPECT_EQ(word_at(bytes, 1), 0u);

    // Two registers in one request, the second wrapping to register 0 of the select.
    f.comms->read_indices.clear();
    // Register 31 sits at offset 0xF8 of its select, so these two 8-byte reads ask for one
    // register each: 64 + 31 for select 2 and 224 + 31 for select 7.
    f.read(8, 0x2F8, 8);
    f.read(8, 0x7F8, 8);
    EXPECT_EQ(f.comms->read_indices, (std::vector<std::uint32_t>{reg::guest_cp0_base + 64 + 31,
                                                                 reg::guest_cp0_base + 224 + 31}));

    // Whole registers are written as they are; half of one keeps the other half.
    f.write(8, 0x010, {1, 0, 0, 0, 2, 0, 0, 0});
    ASSERT_EQ(f.comms->written.size(), 1u);
    EXPECT_EQ(f.comms->written[0], std::make_pair(reg::guest_cp0_base + 2, 1u));
    // Address 0x20C is the upper half of select 2, register 1. The model has to read the register
    // first to keep the lower half, so one more list read is expected and 0xCAFEF00D is written
    // back unchanged.
    const int reads_before = f.comms->list_reads;
    f.write(8, 0x20C, {9, 0, 0, 0});
    EXPECT_EQ(f.comms->list_reads, reads_before + 1);
    ASSERT_EQ(f.comms->written.size(), 2u);
    EXPECT_EQ(f.comms->written[1], std::make_pair(index, 0xCAFEF00Du));
}

TEST(Mips64r6Guest, GuestAddressesByType) {
    struct row {
        const char* what;
        std::uint8_t type;
        std::uint64_t address;
        unsigned eva_mapped;
        unsigned eva_cached;
        const char* path;       // what the translation was asked
        std::uint64_t physical; // the range it was given
    };
    // Mapped guest addresses are passed on unchanged. Unmapped ones lose their segment bits first:
    // 0xFFFFFFFF80003000 becomes 0x3000, and 0x9800000012345000 becomes 0x12345000. For type 10
    // the segment's mapped bit decides between the two, so the same kind of address can go either
    // way.
    const row rows[] = {
        {"guest useg", 9, 0x1000, 0, 0, "guest mapped", 0x1000},
        {"guest xuseg", 9, 0x0000000100000000, 0, 0, "guest mapped", 0x0000000100000000},
        {"guest xkseg", 10, 0xC000000000002000, 0, 0, "guest mapped", 0xC000000000002000},
        {"guest kseg2+3", 9, 0xFFFFFFFFC0002000, 0, 0, "guest mapped", 0xFFFFFFFFC0002000},
        {"guest kseg0", 9, 0xFFFFFFFF80003000, 0, 0, "guest physical", 0x3000},
        {"guest kseg1", 9, 0xFFFFFFFFA0004000, 0, 0, "guest physical", 0x4000},
        {"guest xkphys CCA 3", 9, 0x9800000012345000, 0, 0, "guest physical", 0x12345000},
        {"guest xkphys CCA 2", 10, 0x9000000400000000, 0, 0, "guest physical", 0x400000000},
        {"EVA segment 5 mapped", 10, 0x1000, 1u << 5, 0, "guest mapped", 0x1000},
        {"EVA segment 3 unmapped cached", 10, 0xFFFFFFFF80005000, 0, 1u << 3, "guest physical",
         0x5000},
        {"EVA segment 2 unmapped uncached", 10, 0xFFFFFFFFA0006000, 0, 0, "guest physical", 0x6000},
        {"EVA segment 0 mapped", 10, 0xFFFFFFFFE0007000, 1u << 0, 0, "guest mapped",
         0xFFFFFFFFE0007000},
    };
    for (const row& r : rows) {
        for (const bool write : {false, true}) {
            fixture f;
            f.translation->eva_mapped = r.eva_mapped;
            f.translation->eva_cached = r.eva_cached;
            if (write) {
                f.write(r.type, r.address, std::vector<std::uint8_t>(16, 1));
            } else {
                f.read(r.type, r.address, 16);
            }
            ASSERT_EQ(f.translation->calls.size(), 1u) << r.what;
            const fake_translation::call& c = f.translation->calls[0];
            EXPECT_EQ(c.kind, r.path) << r.what;
            EXPECT_EQ(c.start, r.physical) << r.what;
            EXPECT_EQ(c.end, r.physical + 16) << r.what;
            EXPECT_EQ(c.write, write) << r.what;
            // The access itself went to the remapped root window, never fast.
            const auto& made = write ? f.comms->writes : f.comms->reads;
            ASSERT_EQ(made.size(), 1u) << r.what;
            EXPECT_EQ(made[0].start, fake_translation::window + (r.physical & 0xFFF)) << r.what;
            EXPECT_FALSE(made[0].fast) << r.what;
            if (write) {
                // Guest writes carry the code flag in every row, the uncached guest kseg1 and CCA
                // 2 included, unlike the same segments in root space.
                EXPECT_TRUE(made[0].code) << r.what;
            }
        }
    }
}

TEST(Mips64r6Guest, UnmappedEvaSegmentBelowTheCompatibilitySpaceIsNotMapped) {
    fixture f;
    // Segment 5 is cached but not mapped. The access has to be refused before any guest path is
    // taken, so the call log stays empty.
    f.translation->eva_cached = 1u << 5;
    expect_error([&] { f.read(10, 0x1000, 8); }, 13);
    EXPECT_TRUE(f.translation->calls.empty());
    EXPECT_TRUE(f.comms->reads.empty());
}

// ---- physical words and the coherence manager's registers ----

constexpr std::uint64_t kseg1_of(std::uint64_t physical) {
    // Gives a kseg1 address only for the first 512 MB: 0x1FBF8008 becomes 0xFFFFFFFFBFBF8008,
    // while 0x20000000 would give 0xFFFFFFFFC0000000, which is already past kseg1.
    return 0xFFFFFFFFA0000000u + physical;
}

TEST(Mips64r6Physical, PathsByAddressAndSegmentControl) {
    struct row {
        const char* what;
        bool segment_control;
        std::uint64_t physical;
        std::uint64_t reached; // 0: through a TLB mapping
        bool refuse;           // the target refuses the access
        bool ok;
    };
    // Without segment control, addresses below 0x20000000 use kseg1 and higher ones a TLB mapping.
    // With it, the physical address is used directly, sign-extended from 32 bits, so 0x90000000 is
    // reached at 0xFFFFFFFF90000000. Beyond 4 GB that path fails and must not fall back to the
    // TLB.
    const row rows[] = {
        {"kseg1", false, 0x1FBF8008, kseg1_of(0x1FBF8008), false, true},
        {"kseg1 refused", false, 0x1FBF8008, kseg1_of(0x1FBF8008), true, false},
        {"TLB mapping", false, 0x20000000, 0, false, true},
        {"TLB mapping fails", false, 0x120000000, 0, false, false},
        {"segment control", true, 0x1FBF8008, 0x1FBF8008, false, true},
        {"segment control, high half", true, 0x90000000, 0xFFFFFFFF90000000, false, true},
        {"segment control refused", true, 0x1FBF8008, 0x1FBF8008, true, false},
        {"segment control beyond 4 GB", true, 0x100000000, 0, false, false},
    };
    for (const row& r : rows) {
        for (const bool read : {true, false}) {
            fixture f;
            f.core->configs[3] = r.segment_control ? config3_sc : 0;
            f.translation->mmu_answer = r.ok;
            // Differs from the word placed in memory, so the value read back also shows which path
            // supplied it.
            f.translation->mmu_word = 0x600DF00D;
            const std::uint64_t seg_ctl2 = 0x0F0000000000040Au; // xkphys controls above bit 31
            f.core->wide[reg::seg_ctl2] = seg_ctl2;
            if (r.reached != 0) {
                f.comms->words[r.reached] = 0x12345678;
                if (r.refuse) {
                    f.comms->refused.insert(r.reached);
                }
            }
            std::uint32_t value = 0;
            const bool ok = read ? f.model->read_physical_word(0, r.physical, value)
                                 : f.model->write_physical_word(0, r.physical, 0xABCD0123);
            EXPECT_EQ(ok, r.ok) << r.what;
            if (r.reached == 0 && !r.segment_control) {
                ASSERT_EQ(f.translation->calls.size(), 1u) << r.what;
                EXPECT_EQ(f.translation->calls[0].start, r.physical) << r.what;
                EXPECT_EQ(f.translation->calls[0].write, !read) << r.what;
            } else {
                EXPECT_TRUE(f.translation->calls.empty()) << r.what;
            }
            if (read && r.ok) {
                EXPECT_EQ(value, r.reached != 0 ? 0x12345678u : 0x600DF00Du) << r.what;
            }
            if (!read && r.ok && r.reached != 0) {
                // Exactly one 4-byte write, in little-endian order: 0xABCD0123 goes out as 23 01
                // CD AB.
                ASSERT_EQ(f.comms->writes.size(), 1u) << r.what;
                EXPECT_EQ(f.comms->writes[0].start, r.reached) << r.what;
                EXPECT_EQ(f.comms->writes[0].data,
                          (std::vector<std::uint8_t>{0x23, 0x01, 0xCD, 0xAB}))
                    << r.what;
            }
            // Each half of a programmed value, shifted right by 9, is a segment's physical base in
            // units of 512 MB. In 0x0C0A0E0A the low half gives 7, or 0xE0000000, and the high
            // half gives 6, or 0xC0000000, so addresses equal physical ones.
            if (r.segment_control && r.reached != 0) {
                // Identity segments for the access, the whole saved registers afterwards, also
                // after a refused access.
                EXPECT_EQ(f.state.register_writes,
                          (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                              {reg::seg_ctl0, 0x0C0A0E0Au},
                              {reg::seg_ctl1, 0x080A0A0Au},
                              {reg::seg_ctl2, 0x000A040Au}}))
                    << r.what;
                // The restore uses 64-bit writes, one per register. A 32-bit restore would lose
                // the bits of SegCtl2 above bit 31.
                ASSERT_EQ(f.core->wide_writes.size(), 3u) << r.what;
                EXPECT_EQ(f.core->wide_writes[2], std::make_pair(reg::seg_ctl2, seg_ctl2))
                    << r.what;
            }
        }
    }
}

TEST(Mips64r6Physical, SegmentControlComesBackWhenProgrammingFails) {
    fixture f;
    f.core->configs[3] = config3_sc;
    f.core->wide[reg::seg_ctl0] = 0x1111;
    f.core->wide[reg::seg_ctl1] = 0x2222;
    f.core->wide[reg::seg_ctl2] = 0x3333;
    // Makes the 32-bit write of the second register fail. The restoring 64-bit writes do not pass
    // through this setting, so they can still succeed. No read may be tried with half-programmed
    // segments, and all three registers are put back however far the programming got.
    f.state.fail_register_write = static_cast<int>(reg::seg_ctl1);
    std::uint32_t value = 0;
    EXPECT_FALSE(f.model->read_physical_word(0, 0x1000, value));
    EXPECT_TRUE(f.comms->reads.empty());
    EXPECT_EQ(f.core->wide_writes,
              (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                  {reg::seg_ctl0, 0x1111}, {reg::seg_ctl1, 0x2222}, {reg::seg_ctl2, 0x3333}}));
}

TEST(Mips64r6Physical, GcrReadsAndWritesThroughTheConfirmedBase) {
    constexpr std::uint64_t base = 0x1FBF8000;
    struct row {
        const char* what;
        std::uint64_t cmgcr_base;
        std::uint32_t block_base; // the GCR block's own base register
        bool refuse_block_base;
        bool refuse_register;
        // Signed and 64 bits wide, so the failure value -1 cannot be confused with a register that
        // reads 0xFFFFFFFF.
        std::int64_t read;
    };
    // The base register holds the address shifted right by 4. The block's own base must agree with
    // it, but low bits are ignored, as 0x1FBF8001 shows. In the row beyond 32 bits the low 32 bits
    // match, so a comparison cut to 32 bits would wrongly accept it.
    const row rows[] = {
        {"confirmed", base >> 4, 0x1FBF8001, false, false, 0x12345678},
        {"bits 16-31 differ", base >> 4, 0x1FBE8000, false, false, -1},
        {"base beyond 32 bits", (base | 0x100000000) >> 4, 0x1FBF8000, false, false, -1},
        {"base register unreachable", base >> 4, 0x1FBF8000, true, false, -1},
        {"register unreachable", base >> 4, 0x1FBF8000, false, true, -1},
    };
    for (const row& r : rows) {
        fixture f;
        f.core->wide[reg::cmgcr_base] = r.cmgcr_base;
        // Lets the TLB path answer with the block's base, so the row beyond 32 bits fails because
        // the addresses disagree and not because the block could not be read.
        f.translation->mmu_answer = true;
        f.translation->mmu_word = r.block_base;
        const std::uint64_t block_base_at = kseg1_of(base + 8);
        const std::uint64_t register_at = kseg1_of(base + 0x2000 + 0x10);
        f.comms->words[block_base_at] = r.block_base;
        f.comms->words[register_at] = 0x12345678;
        if (r.refuse_block_base) {
            f.comms->refused.insert(block_base_at);
        }
        if (r.refuse_register) {
            f.comms->refused.insert(register_at);
        }
        EXPECT_EQ(f.model->read_gcr(0, 0x2000, 0x10), r.read) << r.what;
        const std::size_t writes_before = f.comms->writes.size();
        if (r.read >= 0) {
            f.model->write_gcr(0, 0x2000, 0x10, 0xA5A5A5A5);
            ASSERT_EQ(f.comms->writes.size(), writes_before + 1) << r.what;
            EXPECT_EQ(f.comms->writes.back().start, register_at) << r.what;
        } else {
            // A failed write has to raise an error, since write_gcr gives no other sign of failure
            // here. The number in the text is the sum of the two offsets, 0x2000 + 0x10.
            expect_error([&] { f.model->write_gcr(0, 0x2000, 0x10, 0xA5A5A5A5); }, 1,
                         "Failed to write GCR register 0x2010");
            EXPECT_EQ(f.comms->writes.size(), writes_before) << r.what;
        }
    }
}

TEST(Mips64r6Model, EmptySlotsOfThisCore) {
    fixture f;
    std::int64_t base = 0;
    std::int64_t size = 0;
    std::int64_t physical = 0;
    f.model->get_bev_overlay(base, size, physical);
    // In a signed 64-bit variable this is 4294967295 and not -1; callers comparing against -1
    // would not recognise the empty overlay.
    EXPECT_EQ(base, 0xFFFFFFFF);
    EXPECT_EQ(size, 0xFFFFFFFF);
    EXPECT_EQ(physical, 0xFFFFFFFF);
    // Starts out filled so that the check below proves the model clears the list and does not just
    // leave it alone.
    std::vector<std::uint8_t> entries{1, 2};
    EXPECT_EQ(f.model->flash_device_list(entries), 0u);
    EXPECT_TRUE(entries.empty());
    // The two groups of flash calls fail with different codes: configuring and commanding give 9,
    // while looking up or removing a device by name gives 3.
    expect_error([&] { f.model->flash_device_configure(flash::flash_device{}); }, 9);
    expect_error([&] { f.model->flash_device_command(0, 1, 0x1FC00000u, 0x1000); }, 9);
    std::string settings;
    expect_error([&] { f.model->flash_device_settings("boot", settings); }, 3);
    expect_error([&] { f.model->flash_device_remove("boot"); }, 3);
    // Kept as a copy, since a reference into the descriptors might not survive the rebuild.
    // Rebuilding the map and looking for scratchpads must leave its first region as it was.
    const std::string before = f.model->map().descriptors(0).front().name;
    f.model->rebuild_map();
    f.model->detect_isprams(0);
    EXPECT_EQ(f.model->map().descriptors(0).front().name, before);
    // The accessor refers to the model's own map and not to a copy, so it must not outlive the
    // model.
    auto locked = f.model->locked_accessor();
    EXPECT_EQ(&locked.map, &f.model->map());
}

} // namespace
