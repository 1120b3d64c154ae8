/*
 * Backs a memory model with a simulated transport and core, so that its transfers, cache
 * operations and TLB use can be checked from the calls it makes. The comms and the core view share
 * one target_state by reference, so a cache tag loaded by the comms is visible when the model
 * reads the register through the core view. The fixture owns that state and builds the model over
 * both fakes. Flags and tables on the fakes choose refusals, failures and TLB contents.
 */
#pragma once

// A small MIPS32 target for the memory model's tests: registers by index, a TLB, memory whose
// every byte is the low byte of its address, and a record of every transport call.

#include "cores/access/tests/support/null_target_comms.h"
#include "cores/framework/memory/range_operations.h"
#include "cores/mips/model/memory_mips.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace memory_testing {

// One read or write as the transport saw it. The end is stored as passed, so it is 0 for a range
// that runs to the top of the 32-bit space, and asid is taken from the request's spare field.
// Reads leave code false and data empty.
struct transfer {
    std::uint32_t thread;
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t type;
    std::uint32_t asid;
    bool code;
    bool fast;
    std::vector<std::uint8_t> data; // written bytes
};

// A slot with both lo0 and lo1 zero counts as empty in a probe, so a test has to set at least one
// of them for the entry to be found.
struct tlb_slot {
    std::uint64_t hi = 0, lo0 = 0, lo1 = 0, mask = 0, guest_ctl1 = 0, mmid = 0;
};

// What one TLB probe carried.
struct probe_call {
    std::uint64_t entry_hi;
    std::uint64_t guest_ctl1;
    std::uint64_t memory_map_id;
    bool with_guest_ctl1;
    bool guest;
    bool with_memory_map_id;
};

struct target_state {
    std::map<std::uint32_t, std::uint32_t> registers;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> register_writes;
    // -1 matches none of the small register numbers used here, so by default all writes succeed.
    int fail_register_write = -1; // index whose write throws
    // Bits 32-63 of registers written wider than 32 bits.
    std::map<std::uint32_t, std::uint32_t> high_halves;
};

class fake_comms : public access_testing::null_target_comms {
public:
    explicit fake_comms(target_state& state) : state_(state) {}

    bool simple_action(std::uint32_t, std::uint32_t action) override {
        return action == comms_action::fast_monitor_loaded && monitor_loaded;
    }
    // Values come from the shared state, and an unknown register reads as 0. Only the first word
    // of each entry is set.
    void read_register_list(std::uint32_t, comms::register_list& list) override {
        ++list_reads;
        for (std::size_t i = 0; i < list.size(); ++i) {
            read_indices.push_back(list.entry(i).index);
            *list.value_words(i) = state_.registers[list.entry(i).index];
        }
    }
    // Only records the values: the shared registers do not change, so reading one of them back
    // gives its earlier value.
    void write_register_list(std::uint32_t, const comms::register_list& list) override {
        ++list_writes;
        for (std::size_t i = 0; i < list.size(); ++i) {
            written.emplace_back(list.entry(i).index, *list.value_words(i));
        }
    }
    void read_tc_register_list(std::uint32_t, std::uint32_t tc, comms::register_list& list,
                               std::uint32_t count) override {
        tc_reads.push_back(tc);
        for (std::uint32_t t = 0; t < count; ++t) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                // Each value tells which TC and register it came from, for indexes below 0x1000:
                // with tc 2, t 1 and index 5 it is 0x3005. The words of one TC are followed
                // directly by those of the next.
                list.value_words(0)[t * list.size() + i] = 0x1000 * (tc + t) + list.entry(i).index;
            }
        }
    }
    bool read(memory::request& r, bool fast) override {
        // An end of 0 stands for 2^32, the end of the address space. A start of 0xFFFFFFF0 then
        // gives 16 bytes, where comparing with a plain 0 would give none.
        const std::uint64_t end = r.range.end == 0 ? (std::uint64_t{1} << 32) : r.range.end;
        reads.push_back({r.thread, r.range.start, r.range.end, r.type, r.spare, false, fast, {}});
        // The refused attempt is already recorded and the buffer is untouched, so a test can see
        // both the fast try and a slow one that follows.
        if (fast && refuse_fast) {
            return false;
        }
        for (std::uint64_t a = r.range.start; a < end; ++a) {
            // Address 0x1234 gives 0x34, or 0x35 with data_offset 1. Changing the offset makes
            // memory look different, so a test can tell a fresh read from data kept by the model.
            r.buffer[a - r.range.start] = static_cast<std::uint8_t>(a + data_offset);
        }
        return true;
    }
    bool write(const memory::request& r, bool code, bool fast) override {
        const std::uint64_t end = r.range.end == 0 ? (std::uint64_t{1} << 32) : r.range.end;
        // The bytes are copied because the buffer belongs to the caller. They do not alter what
        // read returns, which still follows the address pattern.
        writes.push_back({r.thread, r.range.start, r.range.end, r.type, r.spare, code, fast,
                          std::vector<std::uint8_t>(r.buffer, r.buffer + (end - r.range.start))});
        return !(fast && refuse_fast);
    }
    void cache_op(std::uint32_t, const zel::address_range& range, std::uint32_t line,
                  std::uint32_t operation, std::uint32_t count, std::uint32_t flags) override {
        cache_ops.push_back({static_cast<std::uint32_t>(range.start), line, operation});
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(flags, 0u);
        // Operation 4 delivers its result through a register: the tag set up for that address, or
        // 0 without one, goes to itag_lo. Other operations are only recorded.
        if (operation == 4) {
            auto tag = tags.find(static_cast<std::uint32_t>(range.start));
            state_.registers[mips_memory::reg::itag_lo] = tag == tags.end() ? 0 : tag->second;
        }
    }
    bool tlb_read(std::uint32_t, std::uint32_t index, integer_variant& hi, integer_variant& lo0,
                  integer_variant& lo1, integer_variant& mask, integer_variant& guest_ctl1,
                  integer_variant& mmid, bool, bool guest, bool) override {
        // The guest flag picks one of two separate tables, so index 3 of the guest TLB and index 3
        // of the other are different slots.
        const tlb_slot& e = slot(index, guest);
        hi = e.hi;
        lo0 = e.lo0;
        lo1 = e.lo1;
        mask = e.mask;
        guest_ctl1 = e.guest_ctl1;
        mmid = e.mmid;
        return true;
    }
    bool tlb_write(std::uint32_t, std::uint32_t index, const integer_variant& hi,
                   const integer_variant& lo0, const integer_variant& lo1,
                   const integer_variant& mask, const integer_variant& guest_ctl1,
                   const integer_variant& mmid, bool, bool guest, bool) override {
        tlb_writes.push_back(index);
        slot(index, guest) = {hi.to_uint64(),   lo0.to_uint64(),        lo1.to_uint64(),
                              mask.to_uint64(), guest_ctl1.to_uint64(), mmid.to_uint64()};
        return true;
    }
    // An entry matches on VPN2 (above its page pair) and, unless global, on the ASID (10 bits)
    // or, for an MMID probe, on the MMID.
    std::uint32_t tlb_probe(std::uint32_t, const integer_variant& entry_hi, integer_variant& lo0,
                            integer_variant& lo1, integer_variant& mask,
                            integer_variant& guest_ctl1, integer_variant& mmid,
                            bool with_guest_ctl1, bool guest, bool with_mmid) override {
        // Searches from index 0, and the first matching entry wins. The probe is recorded
        // beforehand, so misses show up as well. On a hit only lo0, lo1 and mask are filled in;
        // guest_ctl1 and mmid keep what the caller passed.
        const std::uint64_t hi = entry_hi.to_uint64();
        probes.push_back(static_cast<std::uint32_t>(hi));
        probe_calls.push_back(
            {hi, guest_ctl1.to_uint64(), mmid.to_uint64(), with_guest_ctl1, guest, with_mmid});
        auto& table = guest ? guest_tlb : tlb;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const tlb_slot& e = table[i];
            // Bits in the span are ignored when addresses are compared. With mask 0 and the
            // default grain, an entry at 0x4000 matches 0x5000, as they differ by 0x1000, but not
            // 0x6000, as 0x2000 lies outside 0x1FFF. The ASID falls within the span too, which is
            // why it is compared separately.
            const std::uint64_t span = e.mask | pair_grain;
            // Without this skip, a zeroed slot would match a probe for address 0 with ASID 0.
            if (e.lo0 == 0 && e.lo1 == 0) {
                continue;
            }
            // Both halves of the pair must have bit 0 set; one alone leaves the entry tied to its
            // address space.
            const bool global = (e.lo0 & e.lo1 & 1u) != 0;
            const bool same_space =
                with_mmid ? e.mmid == mmid.to_uint64() : ((hi ^ e.hi) & 0x3FFu) == 0;
            if (((hi ^ e.hi) & ~span) == 0 && (global || same_space)) {
                lo0 = e.lo0;
                lo1 = e.lo1;
                mask = e.mask;
                return static_cast<std::uint32_t>(i);
            }
        }
        // A miss has bit 31 set, so it cannot be confused with a slot index.
        return 0x80000000u;
    }
    void sync_code_writes(std::uint32_t, std::uint64_t start, std::uint64_t end, std::uint32_t,
                          std::uint32_t, bool flag) override {
        syncs.push_back({start, end, flag});
    }
    // Points into this object, so the pointer is good only while the comms exists, and there are
    // 16 words behind it.
    std::uint32_t* get_fast_monitor_buff(std::uint32_t) override { return monitor.data(); }

    tlb_slot& slot(std::uint32_t index, bool guest) {
        auto& table = guest ? guest_tlb : tlb;
        // A bad index from the model becomes an exception instead of a stray memory access.
        if (index >= table.size()) {
            throw std::out_of_range("tlb index");
        }
        return table[index];
    }

    struct cache_call {
        std::uint32_t address, line, operation;
    };
    struct sync {
        std::uint64_t start, end;
        bool flag;
    };

    bool monitor_loaded = false;
    bool refuse_fast = false;
    std::uint32_t data_offset = 0;
    std::array<std::uint32_t, 16> monitor{};
    std::vector<tlb_slot> tlb = std::vector<tlb_slot>(16);
    std::vector<tlb_slot> guest_tlb = std::vector<tlb_slot>(16);
    std::map<std::uint32_t, std::uint32_t> tags;
    std::vector<transfer> reads;
    std::vector<transfer> writes;
    std::vector<std::uint32_t> read_indices;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> written;
    std::vector<std::uint32_t> tc_reads;
    std::vector<cache_call> cache_ops;
    std::vector<std::uint32_t> tlb_writes;
    std::vector<std::uint32_t> probes; // EntryHi, low half
    std::vector<probe_call> probe_calls;
    // Address bits below VPN2 (0x7FF with 1 KiB pages).
    std::uint64_t pair_grain = 0x1FFF;
    std::vector<sync> syncs;
    int list_reads = 0;
    int list_writes = 0;

private:
    target_state& state_;
};

class fake_core : public mips_memory::core_view {
public:
    explicit fake_core(target_state& state) : state_(state) {
        // Set one by one, so the tests do not depend on the defaults of core_part. The model gets
        // the same object through settings(), and a test can change it through settings_.
        settings_.mips.allow_mapped_accesses = true;
        settings_.ejtag.fast_reads = 0;
        settings_.ejtag.fast_writes = false;
        settings_.ejtag.lock_monitor_in_cache = false;
    }
    int soc_number() const override { return 0; }
    int core_number() const override { return 0; }
    std::uint32_t config(unsigned n) const override { return n < 8 ? configs[n] : 0; }
    std::uint32_t prid() const override { return prid_value; }
    core_part& settings() override { return settings_; }
    bool mt_present() const override { return mt; }
    int bound_tc(std::uint32_t) const override { return bound; }
    bool uses_guest_id(std::uint32_t) override { return guest_id; }
    bool is_big_endian() override { return big_endian; }
    std::uint32_t read_register(std::uint32_t, std::uint32_t index) override {
        return state_.registers[index];
    }
    void write_register(std::uint32_t, std::uint32_t index, std::uint32_t value) override {
        // Thrown before the write is recorded or stored, so the register keeps its old value.
        if (static_cast<int>(index) == state_.fail_register_write) {
            throw std::runtime_error("register write failed");
        }
        state_.register_writes.emplace_back(index, value);
        state_.registers[index] = value;
        // A 32-bit write drops the upper half of an earlier 64-bit one, so a 64-bit read then
        // gives the new value with zeros above.
        state_.high_halves.erase(index);
    }
    // 64-bit registers: the high half is kept beside the low one.
    std::uint64_t read_register64(std::uint32_t thread, std::uint32_t index) override {
        const auto high = state_.high_halves.find(index);
        const std::uint64_t upper = high == state_.high_halves.end() ? 0 : high->second;
        return (upper << 32) | read_register(thread, index);
    }
    void write_register64(std::uint32_t thread, std::uint32_t index, std::uint64_t value) override {
        // The low half has to go first, because write_register erases the stored high half. For
        // 0x100000002 this stores 2 and then 1 beside it. If the low write throws, the high half
        // is left as it was.
        write_register(thread, index, static_cast<std::uint32_t>(value));
        if ((value >> 32) != 0) {
            state_.high_halves[index] = static_cast<std::uint32_t>(value >> 32);
        }
    }

    // Config.MT = 1 (TLB), 16 TLB entries.
    std::array<std::uint32_t, 8> configs{{1u << 7, 15u << 25, 0, 0, 0, 0, 0, 0}};
    std::uint32_t prid_value = 0;
    bool mt = false;
    int bound = -1;
    bool guest_id = false;
    bool big_endian = false;
    core_part settings_{};

private:
    target_state& state_;
};

// Word i of bytes read, in host order.
inline std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    std::uint32_t w = 0;
    // Copying avoids an unaligned access. The caller must make sure that 4 * i + 4 bytes exist, as
    // nothing here checks it.
    std::memcpy(&w, bytes.data() + 4 * i, 4);
    return w;
}

// The name of the region of a model's map that holds the address, or "" where none does.
template <typename Model>
std::string region_at(const Model& model, std::uint8_t type, std::uint64_t address) {
    const auto& list = model.map().descriptors(type);
    const std::size_t i = model.map().holding(type, address);
    // An index alone is not taken as a hit: the region must also contain the address before its
    // name is used.
    if (i == memory::map::none || !zel::contains(list[i].range, address)) {
        return "";
    }
    return list[i].name;
}

// A model over a fake core and transport; the fakes stay reachable through the fixture.
struct memory_fixture {
    // Declared first because the comms is built with a reference to it, and destroyed last for the
    // same reason. The fixture must therefore stay where it was built: the fakes of a copy would
    // still refer to the state of the first one.
    target_state state;
    // Not an owner: the model owns the core view, so this pointer is good only until make() runs
    // again or the model is destroyed.
    fake_core* core = nullptr;
    std::shared_ptr<fake_comms> comms = std::make_shared<fake_comms>(state);
    std::unique_ptr<memory_mips32> model;

    memory_fixture() { make(); }
    void make() {
        auto view = std::make_unique<fake_core>(state);
        // Taken before the move, which leaves view empty. A second make() gives a new core with
        // default fields, while the state and the comms keep their registers, TLB entries and
        // records.
        core = view.get();
        model = std::make_unique<memory_mips32>(std::move(view), comms);
    }
};

} // namespace memory_testing
