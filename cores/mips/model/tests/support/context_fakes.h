/*
 * Stands in for the two things a register context talks to, so a test can set up values, run the
 * context and check what it asked for and in which order. The comms answers lists from one map and
 * puts written values back in it, whichever thread or TC is named, so later reads see a write. The
 * core view answers from public fields and keeps GCR and physical words in maps of their own. GCR
 * and physical accesses are logged before they fail, so a refused access still appears in the log.
 */
#pragma once

// Peers of the register contexts' tests: comms that serve registers from a table and record
// every list they are handed, and a core with a GCR block and physical memory that records
// every memory-model call.

#include "cores/access/tests/support/null_target_comms.h"
#include "cores/mips/model/context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace mips_context_testing {

// A comms that serves registers from a table and records every list it is handed.
class table_comms : public access_testing::null_target_comms {
public:
    struct call {
        std::string what; // "read", "write", "read_tc", "write_tc"
        std::uint32_t thread;
        // Signed and 64 bits wide, so that no 32-bit TC number can be mistaken for the -1 marker.
        std::int64_t tc; // -1 for the whole-list calls
        std::vector<std::uint32_t> indexes;
        // The order of the indexes counts: {1, 2} and {2, 1} are different calls.
        bool operator==(const call& o) const {
            return what == o.what && thread == o.thread && tc == o.tc && indexes == o.indexes;
        }
    };

    void read_register_list(std::uint32_t thread, comms::register_list& list) override {
        record("read", thread, -1, list);
        fill(list);
    }
    void write_register_list(std::uint32_t thread, const comms::register_list& list) override {
        record("write", thread, -1, list);
        keep(list);
    }
    void read_tc_register_list(std::uint32_t thread, std::uint32_t tc, comms::register_list& list,
                               std::uint32_t count) override {
        // The fill below supplies one value per entry, enough for one TC only; another count is
        // reported as a test failure, but the call still goes on.
        EXPECT_EQ(count, 1u);
        record("read_tc", thread, tc, list);
        fill(list);
    }
    void write_tc_register_list(std::uint32_t thread, std::uint32_t tc,
                                const comms::register_list& list) override {
        record("write_tc", thread, tc, list);
        keep(list);
    }

    // Values by register index (up to 64 bits; wider registers get zeros above).
    std::map<std::uint32_t, std::uint64_t> registers;
    std::vector<call> calls_made;

    // The calls that moved these registers, ignoring the ones for other registers.
    std::vector<call> calls_for(std::uint32_t index) const {
        std::vector<call> out;
        for (const auto& c : calls_made) {
            for (auto i : c.indexes) {
                if (i == index) {
                    out.push_back(c);
                    // Stops at the first hit, so a list naming the register twice still gives one
                    // call.
                    break;
                }
            }
        }
        return out;
    }

private:
    void record(const char* what, std::uint32_t thread, std::int64_t tc,
                const comms::register_list& list) {
        call c{what, thread, tc, {}};
        for (std::size_t i = 0; i < list.size(); ++i) {
            c.indexes.push_back(list.entry(i).index);
        }
        calls_made.push_back(c);
    }
    void fill(comms::register_list& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Uses find, so reading an unknown register gives 0 without adding it to the table.
            auto it = registers.find(list.entry(i).index);
            list.set_value(i, integer_variant(it == registers.end() ? 0 : it->second));
        }
    }
    void keep(const comms::register_list& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            registers[list.entry(i).index] = list.value(i).to_uint64();
        }
    }
};

// A core with a GCR block and physical memory, recording every memory-model call.
class fake_core : public context::core_view {
public:
    int soc_number() const override { return 1; }
    int core_number() const override { return 2; }
    std::uint32_t register_abi() override { return abi; }
    bool big_endian() override { return big; }
    bool mt_present() const override { return mt; }
    std::uint32_t config(unsigned n) const override { return n < 8 ? configs[n] : 0; }
    std::uint32_t prid() const override { return prid_value; }
    // Threads wrap at four, so thread 5 uses bound[1] and no index runs past the array.
    int bound_tc(std::uint32_t thread) const override { return bound[thread % 4]; }
    bool core_other() const override { return other; }
    void set_core_other(bool on) override {
        other = on;
        log.push_back(on ? "core_other on" : "core_other off");
    }
    std::int64_t read_gcr(std::uint32_t, std::uint32_t block, std::uint32_t offset) override {
        log.push_back(text("read_gcr", block, offset));
        if (gcr_unreachable) {
            // Distinct from any register contents: a stored 0xFFFFFFFF is returned as 4294967295
            // in the 64-bit result.
            return -1;
        }
        // The key is the sum, so block 0x2000 with offset 0x10 names the same word as block 0x2010
        // with offset 0.
        auto it = gcr.find(block + offset);
        return it == gcr.end() ? 0 : it->second;
    }
    void write_gcr(std::uint32_t, std::uint32_t block, std::uint32_t offset,
                   std::uint32_t value) override {
        log.push_back(text("write_gcr", block, offset, value));
        // Thrown after the log entry but before the store, so a failed write leaves the old value
        // in place.
        if (fail_gcr_write) {
            throw exceptions::command_error(1, "gcr write failed");
        }
        gcr[block + offset] = value;
    }
    bool read_phys32(std::uint32_t, std::uint64_t address, std::uint32_t& value) override {
        log.push_back(text("read_phys32", address));
        if (fail_phys) {
            throw exceptions::command_error(1, "bus error");
        }
        // The count test keeps a read from inserting an empty word into the map.
        value = phys.count(address) ? phys[address] : 0;
        return true;
    }
    bool write_phys32(std::uint32_t, std::uint64_t address, std::uint32_t value) override {
        log.push_back(text("write_phys32", address, value));
        phys[address] = value;
        return true;
    }
    bool uses_gic_team_ids() const override { return behind_dbu; }

    // Writes the numbers in hex, as in "write_gcr 2000 18 5". An optional argument of 64 one bits
    // means not given and is left out, while a 32-bit 0xFFFFFFFF is widened with zeros and printed
    // as ffffffff.
    static std::string text(const char* what, std::uint64_t a, std::uint64_t b = ~0ull,
                            std::uint64_t c = ~0ull) {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%s %llx", what, static_cast<unsigned long long>(a));
        std::string out = buffer;
        for (auto v : {b, c}) {
            if (v != ~0ull) {
                std::snprintf(buffer, sizeof buffer, " %llx", static_cast<unsigned long long>(v));
                out += buffer;
            }
        }
        return out;
    }

    std::uint32_t abi = 6; // o32; 9 for n64
    bool big = true;
    bool mt = false;
    bool behind_dbu = false;
    std::uint32_t configs[8] = {};
    std::uint32_t prid_value = 0;
    int bound[4] = {-1, -1, -1, -1};
    bool other = false;
    bool fail_phys = false;
    bool gcr_unreachable = false;
    bool fail_gcr_write = false;
    std::map<std::uint64_t, std::uint32_t> gcr;
    std::map<std::uint64_t, std::uint32_t> phys;
    std::vector<std::string> log;
};

} // namespace mips_context_testing
