// The DBU debug monitor in debug mode on a VP of the simulated board's DBU cluster (a MIPS64
// release 6 core, the interpreter checked against QEMU's I6400): the VP enters at the debug
// vector of a DMXSEG holding the image and runs the monitor's own loop, entry and exit code,
// CP0 and TLB instructions; a debug-mode exception brings it back to the vector. The tests play
// the host through the window's words, the VP's VC control word and the global throttle.

#include "cores/access/dbu/monitor/dbu_monitor_image.h"

#include "testing/mips_board/dbu_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace m64 = xq_testing::mips64;
using xq_testing::dbu_cluster;
using xq_testing::dbu_core;

constexpr std::uint32_t entry_level_offset = 0x018;
constexpr std::uint32_t stop_mask_offset = 0x1F8;
constexpr std::uint32_t command_offset = 0xFC0;
constexpr std::uint32_t address_offset = 0xFC4;
constexpr std::uint32_t count_offset = 0xFCC;
constexpr std::uint32_t code_flag_offset = 0xFD4;
constexpr std::uint32_t probe_offset = 0xFDC;
constexpr std::uint32_t data_offset = 0x2D00;
constexpr std::uint32_t ready = 1u << 31;
constexpr std::uint32_t busy = 1u << 30;

constexpr std::uint64_t debug_count_dm = xq_testing::dbu_debug_bit::count_dm;

// CP0 registers the tests give stand-ins: MemoryMapID, Status, Config5.
constexpr unsigned memory_map_id_reg = 4;
constexpr unsigned memory_map_id_sel = 5;
constexpr unsigned status_reg = 12;
constexpr unsigned config_reg = 16;
constexpr unsigned config5_sel = 5;

enum command : std::uint32_t {
    read = 1,
    write = 2,
    resume = 5,
    tlb_probe = 7,
    freeze = 8,
    read_many = 9,
    write_many = 10,
};

enum type : std::uint32_t {
    gpr = 1,
    pc = 2,
    tlb = 4,
    cp0 = 10,
    double_float = 19,
    memory = 25,
    guest_cp0 = 99,
};

std::uint32_t command_word(std::uint32_t code, std::uint32_t type, unsigned size) {
    std::uint32_t size_code = 0;
    while ((1u << size_code) < size) {
        ++size_code;
    }
    return ready | (size_code << 24) | (type << 8) | code;
}

std::uint64_t list_entry(std::uint32_t index) {
    return (index >> 5) + ((index & 31) << 5);
}

std::uint32_t cp0_index(unsigned reg, unsigned sel) {
    return reg + 32 * sel;
}

xq_testing::dbu_cluster_config cluster_config(bool big_endian) {
    xq_testing::dbu_cluster_config config;
    config.byte_order =
        big_endian ? xq_testing::cpu_byte_order::big : xq_testing::cpu_byte_order::little;
    // A 32 KiB window.
    config.dmxseg_size_code = 2;
    // Core 1's third VP is the one under test, so that its GlobalNumber is not zero.
    config.cores = 2;
    config.vps = 3;
    return config;
}

// The VP under test in its cluster, the window holding the monitor image; the tests step it
// themselves.
class monitor_vp {
public:
    explicit monitor_vp(bool big_endian) : cluster_(cluster_config(big_endian)) {
        for (std::uint32_t i = 0; i < dbu_monitor_image::word_count; ++i) {
            write32(4 * i, dbu_monitor_image::words[i]);
        }
    }

    dbu_cluster& cluster() { return cluster_; }
    dbu_core& vp() { return vp_; }
    m64::cpu& cpu() { return vp_.cpu(); }
    bool in_debug_mode() const { return vp_.in_debug_mode(); }
    std::uint64_t debug_register() const { return vp_.debug_register(); }
    std::uint32_t vc_control1() const { return vp_.local_throttle(); }
    void set_vc_control1(std::uint32_t value) { vp_.set_local_throttle(value); }

    // The DMXSEG as the probe moves it: 32-bit words.
    std::uint32_t read32(std::uint32_t offset) const { return cluster_.dmxseg_word(offset); }
    void write32(std::uint32_t offset, std::uint32_t value) {
        cluster_.set_dmxseg_word(offset, value);
    }
    std::uint64_t read64(std::uint32_t offset) const {
        return read32(offset) | std::uint64_t{read32(offset + 4)} << 32;
    }
    void write64(std::uint32_t offset, std::uint64_t value) {
        write32(offset, static_cast<std::uint32_t>(value));
        write32(offset + 4, static_cast<std::uint32_t>(value >> 32));
    }

    // A debug interrupt: DEPC takes the PC, the VP runs from the vector with its throttle
    // released, as the DBU comms leave it.
    void enter() {
        vp_.set_local_throttle(1);
        vp_.debug_interrupt();
    }

    bool step() { return vp_.step(); }

    // Steps until the condition holds; false when the VP stops first or the budget ends.
    template <typename Condition>
    bool run_until(Condition condition, std::size_t budget = 2000000) {
        for (std::size_t i = 0; i < budget; ++i) {
            if (condition()) {
                return true;
            }
            if (!step()) {
                return condition();
            }
        }
        return false;
    }

    // Lets a self-throttled VP go as the host does: under the global throttle, one held fetch
    // at a time until it leaves debug mode (at most limit fetches); the offsets fetched.
    std::vector<std::uint32_t> walk_out(std::size_t limit) {
        cluster_.write_control(xq_testing::dbu_control_bit::global_throttle);
        vp_.set_local_throttle(1);
        std::vector<std::uint32_t> fetched;
        while (vp_.in_debug_mode() && fetched.size() < limit) {
            if (vp_.fetch_held()) {
                fetched.push_back(vp_.held_offset());
                vp_.release_fetch();
            }
            vp_.step();
        }
        cluster_.write_control(0);
        return fetched;
    }

    // Posts a command as the host does and runs the VP until the monitor has answered;
    // returns the command word then (0 when it never answered).
    std::uint32_t serve(std::uint32_t code, std::uint32_t type, unsigned size,
                        std::uint64_t address, std::uint32_t count) {
        write64(address_offset, address);
        write32(count_offset, count);
        write32(command_offset, command_word(code, type, size));
        if (!run_until([&] { return (read32(command_offset) & ready) == 0; })) {
            ADD_FAILURE() << "the monitor did not answer command " << code;
            return 0;
        }
        const std::uint32_t word = read32(command_offset);
        write32(command_offset, word & ~(ready | busy)); // the host's clear_command
        return word;
    }

private:
    dbu_cluster cluster_;
    dbu_core& vp_ = cluster_.vp(1, 2);
};

std::uint32_t response(std::uint32_t word) {
    return word & 7;
}

std::uint32_t dexccode(std::uint32_t word) {
    return (word >> 3) & 31;
}

std::uint64_t program_value(unsigned r) {
    return 0xA5A5000000000000ull | (std::uint64_t{r} << 40) | (0x01010101u * r);
}

constexpr std::uint64_t program_pc = 0xFFFFFFFF80001230;

struct byte_order {
    const char* name;
    bool big;
};

void PrintTo(const byte_order& order, std::ostream* out) {
    *out << order.name;
}

class dbu_monitor_debug_mode : public ::testing::TestWithParam<byte_order> {
protected:
    dbu_monitor_debug_mode() : thread_(GetParam().big) {
        for (unsigned r = 1; r < 32; ++r) {
            thread_.cpu().set_gpr(r, program_value(r));
        }
        thread_.cpu().set_pc(program_pc);
    }

    // The thread in debug mode with the monitor waiting for commands.
    void enter() {
        thread_.enter();
        // The entry code has saved the thread's state once it sets the entry level.
        ASSERT_TRUE(thread_.run_until([&] { return thread_.read32(entry_level_offset) == 1; }));
    }

    std::uint64_t cp0_value(unsigned reg, unsigned sel) {
        const std::optional<std::uint64_t> value = thread_.cpu().cp0().read(reg, sel);
        EXPECT_TRUE(value.has_value());
        return value.value_or(0);
    }

    monitor_vp thread_;
};

INSTANTIATE_TEST_SUITE_P(both, dbu_monitor_debug_mode,
                         ::testing::Values(byte_order{"little", false}, byte_order{"big", true}),
                         [](const ::testing::TestParamInfo<byte_order>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(dbu_monitor_debug_mode, entry_saves_every_gpr_and_the_pc_for_the_host) {
    enter();
    // The save area in the host's layout, whatever the core's byte order.
    for (unsigned r = 1; r < 32; ++r) {
        EXPECT_EQ(thread_.read64(dbu_monitor_image::gpr_save_offset + 8 * r), program_value(r))
            << "r" << r;
    }
    EXPECT_EQ(thread_.read64(dbu_monitor_image::gpr_save_offset), 0u);
    EXPECT_EQ(thread_.read64(dbu_monitor_image::pc_save_offset), program_pc);
    // ... and through the commands.
    const std::uint32_t word = thread_.serve(read, gpr, 8, 0, 32);
    EXPECT_EQ(response(word), 0u);
    for (unsigned r = 1; r < 32; ++r) {
        EXPECT_EQ(thread_.read64(data_offset + 8 * r), program_value(r)) << "r" << r;
    }
    EXPECT_EQ(response(thread_.serve(read, pc, 8, 0, 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), program_pc);
}

TEST_P(dbu_monitor_debug_mode, resume_reaches_deret_at_its_offset_and_restores_the_program) {
    enter();
    thread_.write64(data_offset, 0x1111000011110000);
    ASSERT_EQ(response(thread_.serve(write, gpr, 8, 1, 1)), 0u);
    thread_.write64(data_offset, 0x1122334455667788);
    ASSERT_EQ(response(thread_.serve(write, gpr, 8, 5, 1)), 0u);
    thread_.write64(data_offset, program_pc + 0x40);
    ASSERT_EQ(response(thread_.serve(write, pc, 8, 0, 1)), 0u);
    ASSERT_EQ(response(thread_.serve(resume, 0, 8, 0, 0)), 0u);
    // The monitor throttles itself and waits for the host to step it to DERET.
    ASSERT_TRUE(thread_.run_until([&] { return thread_.vc_control1() == 0; }));
    EXPECT_TRUE(thread_.in_debug_mode());
    EXPECT_FALSE(thread_.step());
    const std::vector<std::uint32_t> fetched = thread_.walk_out(100);
    ASSERT_FALSE(thread_.in_debug_mode());
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(fetched.back(), dbu_monitor_image::deret_offset);
    EXPECT_LE(fetched.size(), 20u) << "fetches from the release to DERET";

    EXPECT_EQ(thread_.cpu().pc(), program_pc + 0x40);
    for (unsigned r = 1; r < 32; ++r) {
        const std::uint64_t expected = r == 1   ? 0x1111000011110000
                                       : r == 5 ? 0x1122334455667788
                                                : program_value(r);
        EXPECT_EQ(thread_.cpu().gpr(r), expected) << "r" << r;
    }
    EXPECT_EQ(thread_.read64(entry_level_offset), 0u);
}

TEST_P(dbu_monitor_debug_mode, a_second_entry_saves_afresh) {
    enter();
    ASSERT_EQ(response(thread_.serve(resume, 0, 8, 0, 0)), 0u);
    ASSERT_TRUE(thread_.run_until([&] { return thread_.vc_control1() == 0; }));
    thread_.set_vc_control1(1);
    ASSERT_TRUE(thread_.run_until([&] { return !thread_.in_debug_mode(); }, 100));
    thread_.cpu().set_gpr(9, 0x9999);
    thread_.cpu().set_pc(program_pc + 8);
    enter();
    EXPECT_EQ(response(thread_.serve(read, gpr, 8, 9, 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), 0x9999u);
    EXPECT_EQ(response(thread_.serve(read, pc, 8, 0, 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), program_pc + 8);
}

TEST_P(dbu_monitor_debug_mode, cp0_registers_go_through_the_instruction_buffer) {
    enter();
    EXPECT_EQ(response(thread_.serve(read, cp0, 8, cp0_index(12, 0), 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), cp0_value(12, 0));
    // Consecutive indices step through the selects of one register: Config0 to Config3.
    EXPECT_EQ(response(thread_.serve(read, cp0, 8, cp0_index(16, 0), 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), cp0_value(16, 0));
    thread_.write64(data_offset, 0x0123456789ABCDEF);
    EXPECT_EQ(response(thread_.serve(write, cp0, 8, cp0_index(31, 2), 1)), 0u);
    EXPECT_EQ(cp0_value(31, 2), 0x0123456789ABCDEFu);
    // A list: Status, KScratch1, PRId, DEPC (the saved PC), Config1.
    const std::uint32_t indices[] = {cp0_index(12, 0), cp0_index(31, 2), cp0_index(15, 0),
                                     cp0_index(24, 0), cp0_index(16, 1)};
    for (unsigned k = 0; k < 5; ++k) {
        thread_.write64(data_offset + 8 * k, list_entry(indices[k]));
    }
    EXPECT_EQ(response(thread_.serve(read_many, cp0, 8, 0, 5)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), cp0_value(12, 0));
    EXPECT_EQ(thread_.read64(data_offset + 8), 0x0123456789ABCDEFu);
    EXPECT_EQ(thread_.read64(data_offset + 16), cp0_value(15, 0));
    EXPECT_EQ(thread_.read64(data_offset + 24), program_pc);
    EXPECT_EQ(thread_.read64(data_offset + 32), cp0_value(16, 1));
    // Write many: KScratch2 and KScratch3.
    thread_.write64(data_offset, list_entry(cp0_index(31, 3)));
    thread_.write64(data_offset + 8, 0x3333);
    thread_.write64(data_offset + 16, list_entry(cp0_index(31, 4)));
    thread_.write64(data_offset + 24, 0x4444);
    EXPECT_EQ(response(thread_.serve(write_many, cp0, 8, 0, 2)), 0u);
    EXPECT_EQ(cp0_value(31, 3), 0x3333u);
    EXPECT_EQ(cp0_value(31, 4), 0x4444u);
}

// A TLB entry in the host's layout.
struct entry {
    std::uint64_t entry_hi;
    std::uint64_t entry_lo0;
    std::uint64_t entry_lo1;
    std::uint64_t page_mask;
};

TEST_P(dbu_monitor_debug_mode, tlb_entries_are_written_read_and_probed) {
    enter();
    const std::uint64_t entry_hi_before = cp0_value(10, 0);
    const std::uint64_t index_before = cp0_value(0, 0);
    const std::uint64_t page_mask_before = cp0_value(5, 0);
    // A pair of 16 KiB pages of ASID 0x12, not global.
    const entry written = {0x0000000040008000 | 0x12, (0x321u << 6) | 0x16, (0x322u << 6) | 0x16,
                           0x6000};
    thread_.write64(data_offset, written.entry_hi);
    thread_.write64(data_offset + 8, written.entry_lo0);
    thread_.write64(data_offset + 16, written.entry_lo1);
    thread_.write64(data_offset + 24, written.page_mask);
    ASSERT_EQ(response(thread_.serve(write, tlb, 8, 5, 1)), 0u);
    const m64::tlb_entry& in_tlb = thread_.cpu().cp0().tlb(5);
    EXPECT_EQ(in_tlb.entry_hi, written.entry_hi);
    EXPECT_EQ(in_tlb.entry_lo0, written.entry_lo0);
    EXPECT_EQ(in_tlb.entry_lo1, written.entry_lo1);
    EXPECT_EQ(in_tlb.page_mask, written.page_mask);

    for (unsigned k = 0; k < 10; ++k) {
        thread_.write32(data_offset + 4 * k, 0xDEAD0000 + k);
    }
    ASSERT_EQ(response(thread_.serve(read, tlb, 8, 5, 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), written.entry_hi);
    EXPECT_EQ(thread_.read64(data_offset + 8), written.entry_lo0);
    EXPECT_EQ(thread_.read64(data_offset + 16), written.entry_lo1);
    EXPECT_EQ(thread_.read64(data_offset + 24), written.page_mask);
    EXPECT_EQ(thread_.read32(data_offset + 32), 0u); // no GuestCtl1 on this core
    EXPECT_EQ(thread_.read32(data_offset + 36), 0u); // MemoryMapID not asked for

    // The probe, laid out as the host writes it: EntryHi in the third doubleword.
    thread_.write64(data_offset, 0);
    thread_.write64(data_offset + 8, 0);
    thread_.write64(data_offset + 16, written.entry_hi);
    thread_.write64(data_offset + 24, 0);
    ASSERT_EQ(response(thread_.serve(tlb_probe, tlb, 8, 0, 0)), 0u);
    EXPECT_EQ(thread_.read32(probe_offset), 5u);
    EXPECT_EQ(thread_.read64(data_offset), written.entry_lo0);
    EXPECT_EQ(thread_.read64(data_offset + 8), written.entry_lo1);
    EXPECT_EQ(thread_.read64(data_offset + 24), written.page_mask);

    // Another ASID matches nothing; the out values stay as they were.
    thread_.write64(data_offset, 0xAAAA);
    thread_.write64(data_offset + 8, 0xBBBB);
    thread_.write64(data_offset + 16, (written.entry_hi & ~0xFFull) | 0x13);
    thread_.write64(data_offset + 24, 0xCCCC);
    ASSERT_EQ(response(thread_.serve(tlb_probe, tlb, 8, 0, 0)), 0u);
    EXPECT_LT(static_cast<std::int32_t>(thread_.read32(probe_offset)), 0);
    EXPECT_EQ(thread_.read64(data_offset), 0xAAAAu);
    EXPECT_EQ(thread_.read64(data_offset + 8), 0xBBBBu);
    EXPECT_EQ(thread_.read64(data_offset + 24), 0xCCCCu);

    // The TLB registers are as the program left them; only a probe can clear Index.P, which
    // the failed one set.
    EXPECT_EQ(cp0_value(10, 0), entry_hi_before);
    EXPECT_EQ(cp0_value(0, 0) & 0x7FFFFFFF, index_before & 0x7FFFFFFF);
    EXPECT_EQ(cp0_value(5, 0), page_mask_before);
}

TEST_P(dbu_monitor_debug_mode, an_exception_answers_the_command_with_its_dexccode) {
    enter();
    const std::uint64_t status_before = cp0_value(12, 0);
    const std::uint64_t config5_before = cp0_value(16, 5);
    const std::uint64_t entry_hi_before = cp0_value(10, 0);
    struct failing {
        const char* what;
        std::uint32_t code;
        std::uint32_t type;
        std::uint64_t address;
        std::uint32_t dexccode;
    };
    const failing cases[] = {
        {"load from an unmapped page", read, memory, 0xFFFFFFFFC0000000, 2},
        {"store to an unmapped page", write, memory, 0xFFFFFFFFC0000000, 3},
        {"load from no memory", read, memory, 0x40000000, 7},
        {"guest CP0 without VZ", read, guest_cp0, cp0_index(12, 0), 10},
        {"FPU register without an FPU", read, double_float, 0, 11},
    };
    for (const failing& f : cases) {
        SCOPED_TRACE(f.what);
        const std::uint32_t word = thread_.serve(f.code, f.type, 8, f.address, 1);
        EXPECT_EQ(response(word), 1u);
        EXPECT_EQ(dexccode(word), f.dexccode);
        EXPECT_EQ(word & ~0xFFu, (command_word(f.code, f.type, 8) & ~ready & ~0xFFu) | busy);
        // What the command had changed is back, and the program's state is untouched.
        EXPECT_EQ(cp0_value(12, 0), status_before);
        EXPECT_EQ(cp0_value(16, 5), config5_before);
        EXPECT_EQ(cp0_value(10, 0), entry_hi_before);
        EXPECT_EQ(thread_.read64(dbu_monitor_image::gpr_save_offset + 8 * 31), program_value(31));
        EXPECT_EQ(thread_.read64(dbu_monitor_image::pc_save_offset), program_pc);
    }
    // The monitor goes on serving.
    EXPECT_EQ(response(thread_.serve(read, gpr, 8, 4, 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), program_value(4));
}

TEST_P(dbu_monitor_debug_mode, a_tlb_write_cut_short_leaves_the_tlb_registers_as_they_were) {
    // A MemoryMapID register that reads but cannot be written (a write raises Reserved
    // Instruction): a fault injected halfway through a TLB write.
    thread_.vp().stand_in_cp0(memory_map_id_reg, memory_map_id_sel, 0x77, false);
    enter();
    const unsigned registers[][2] = {{10, 0}, {2, 0}, {3, 0}, {5, 0}, {0, 0}};
    std::vector<std::uint64_t> before;
    for (const auto& r : registers) {
        before.push_back(cp0_value(r[0], r[1]));
    }
    thread_.write64(data_offset, 0x0000000040008000 | 0x21);
    thread_.write64(data_offset + 8, (0x100u << 6) | 0x16);
    thread_.write64(data_offset + 16, (0x101u << 6) | 0x16);
    thread_.write64(data_offset + 24, 0x6000);
    thread_.write32(data_offset + 36, 0x55);
    // EntryHi, EntryLo and PageMask are written before MemoryMapID refuses its value.
    const std::uint32_t word = thread_.serve(write, tlb, 8, 0x80000007, 1);
    EXPECT_EQ(response(word), 1u);
    EXPECT_EQ(dexccode(word), 10u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(cp0_value(registers[i][0], registers[i][1]), before[i])
            << "CP0 " << registers[i][0] << "." << registers[i][1];
    }
    EXPECT_NE(thread_.cpu().cp0().tlb(7).entry_hi & 0x400, 0u) << "entry 7 still invalid";
    // The monitor goes on serving TLB commands.
    EXPECT_EQ(response(thread_.serve(read, tlb, 8, 7, 1)), 0u);
    EXPECT_EQ(cp0_value(10, 0), before[0]);
}

TEST_P(dbu_monitor_debug_mode, a_failed_fpu_or_msa_access_puts_status_and_config5_back) {
    constexpr std::uint64_t cu1 = 1u << 29;
    constexpr std::uint64_t msa_enable = 1u << 27;
    const std::uint64_t status = 0x00400004; // BEV, ERL
    const std::uint64_t config5 = 0x00002000;
    // Status and Config5 as plain words the monitor may change (the core itself has neither
    // an FPU nor MSA, so their instructions still fault); every value written is kept.
    thread_.vp().stand_in_cp0(status_reg, 0, status, true);
    thread_.vp().stand_in_cp0(config_reg, config5_sel, config5, true);
    const auto status_writes_of = [&] { return thread_.vp().stand_in_writes(status_reg, 0); };
    const auto config5_writes_of = [&] {
        return thread_.vp().stand_in_writes(config_reg, config5_sel);
    };
    enter();
    struct unit_case {
        const char* what;
        std::uint32_t code;
        std::uint32_t type;
        unsigned size;
        bool msa;
    };
    const unit_case cases[] = {
        {"FPU register read", read, double_float, 8, false},
        {"FPU register written", write, double_float, 8, false},
        {"MSA vector register read", read, 39, 16, true},
        {"MSA control register written", write, 40, 4, true},
        {"FPU register in a list", read_many, double_float, 8, false},
    };
    for (const unit_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t status_writes = status_writes_of().size();
        const std::size_t config5_writes = config5_writes_of().size();
        thread_.write64(data_offset, list_entry(3));
        const std::uint32_t word = thread_.serve(c.code, c.type, c.size, 3, 1);
        EXPECT_EQ(response(word), 1u);
        // CU1 (and MSAEn) went on for the access, and the old values came back after it.
        ASSERT_EQ(status_writes_of().size(), status_writes + 2);
        EXPECT_EQ(status_writes_of()[status_writes], status | cu1);
        EXPECT_EQ(thread_.vp().stand_in_value(status_reg, 0), status);
        ASSERT_EQ(config5_writes_of().size(), config5_writes + (c.msa ? 2 : 1));
        if (c.msa) {
            EXPECT_EQ(config5_writes_of()[config5_writes], config5 | msa_enable);
        }
        EXPECT_EQ(thread_.vp().stand_in_value(config_reg, config5_sel), config5);
    }
    EXPECT_EQ(response(thread_.serve(read, gpr, 8, 2, 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), program_value(2));
}

TEST_P(dbu_monitor_debug_mode, freeze_throttles_the_thread_until_the_host_lets_it_go) {
    enter();
    ASSERT_EQ(response(thread_.serve(freeze, 0, 8, 0, 0)), 0u);
    ASSERT_TRUE(thread_.run_until([&] { return thread_.vc_control1() == 0; }));
    EXPECT_FALSE(thread_.step());
    thread_.set_vc_control1(1);
    EXPECT_EQ(response(thread_.serve(read, gpr, 8, 7, 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), program_value(7));
}

// The VPs of a cluster share the window: while this thread is frozen another one enters debug
// mode and fills the save area and the entry level with its own state. Let go, this thread
// answers with its own registers and goes back to its program with them.
TEST_P(dbu_monitor_debug_mode, a_frozen_thread_keeps_its_state_while_another_enters) {
    enter();
    ASSERT_EQ(response(thread_.serve(freeze, 0, 8, 0, 0)), 0u);
    ASSERT_TRUE(thread_.run_until([&] { return thread_.vc_control1() == 0; }));
    const std::uint64_t other = 0xA5C3E1F00F1E3C5Au;
    for (unsigned r = 0; r < 32; ++r) {
        thread_.write64(dbu_monitor_image::gpr_save_offset + 8 * r, other ^ r);
    }
    thread_.write64(dbu_monitor_image::pc_save_offset, other);
    thread_.write64(entry_level_offset, 1);
    thread_.set_vc_control1(1);

    EXPECT_EQ(response(thread_.serve(read, gpr, 8, 7, 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), program_value(7));
    EXPECT_EQ(response(thread_.serve(read, pc, 8, 0, 1)), 0u);
    EXPECT_EQ(thread_.read64(data_offset), program_pc);
    EXPECT_EQ(thread_.read64(entry_level_offset), 1u);

    ASSERT_EQ(response(thread_.serve(resume, 0, 8, 0, 0)), 0u);
    ASSERT_TRUE(thread_.run_until([&] { return thread_.vc_control1() == 0; }));
    thread_.set_vc_control1(1);
    ASSERT_TRUE(thread_.run_until([&] { return !thread_.in_debug_mode(); }, 100));
    EXPECT_EQ(thread_.cpu().pc(), program_pc);
    for (unsigned r = 1; r < 32; ++r) {
        EXPECT_EQ(thread_.cpu().gpr(r), program_value(r)) << "r" << r;
    }
}

TEST_P(dbu_monitor_debug_mode, count_stops_for_the_threads_of_the_stop_mask) {
    // Core 1, VP 2 (GlobalNumber 0x0102): bit 6 of the mask.
    EXPECT_EQ(thread_.vp().read_cp0(3, 1), 0x0102u);
    // frozen: between the command and the resume the thread is frozen while another VP enters
    // debug mode and fills the save area with its own state; the count starts again all the same.
    struct mask_case {
        std::uint32_t mask;
        bool stops;
        bool frozen;
    };
    const mask_case cases[] = {
        {0x80000040, true, false},  {0x80000040, true, true},
        {0x00000040, false, false}, // not valid
        {0x80000020, false, false}, // another thread
        {0x80000020, false, true},
    };
    for (const mask_case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "mask 0x" << std::hex << c.mask << ", frozen " << c.frozen);
        ASSERT_NE(thread_.debug_register() & debug_count_dm, 0u);
        enter();
        thread_.write32(stop_mask_offset, c.mask);
        ASSERT_EQ(response(thread_.serve(read, gpr, 8, 1, 1)), 0u);
        EXPECT_EQ((thread_.debug_register() & debug_count_dm) == 0, c.stops);
        if (c.frozen) {
            ASSERT_EQ(response(thread_.serve(freeze, 0, 8, 0, 0)), 0u);
            ASSERT_TRUE(thread_.run_until([&] { return thread_.vc_control1() == 0; }));
            for (std::uint32_t at = entry_level_offset; at < stop_mask_offset; at += 8) {
                thread_.write64(at, 0);
            }
            thread_.write64(entry_level_offset, 1);
            thread_.set_vc_control1(1);
            EXPECT_EQ((thread_.debug_register() & debug_count_dm) == 0, c.stops) << "let go";
        }
        ASSERT_EQ(response(thread_.serve(resume, 0, 8, 0, 0)), 0u);
        ASSERT_TRUE(thread_.run_until([&] { return thread_.vc_control1() == 0; }));
        thread_.set_vc_control1(1);
        ASSERT_TRUE(thread_.run_until([&] { return !thread_.in_debug_mode(); }, 100));
        EXPECT_NE(thread_.debug_register() & debug_count_dm, 0u) << "running again";
        thread_.write32(stop_mask_offset, 0);
    }
}

TEST_P(dbu_monitor_debug_mode, memory_and_code_writes_reach_the_core_memory) {
    enter();
    const std::uint64_t kseg0 = 0xFFFFFFFF80000000;
    // Words of code (flag 0: SYNCI over the range), then a doubleword read back.
    const std::uint32_t code[] = {0x24020001, 0x03E00009, 0x00000000, 0x1000FFFF};
    for (unsigned i = 0; i < 4; ++i) {
        thread_.write32(data_offset + 4 * i, code[i]);
    }
    thread_.write32(code_flag_offset, 0);
    ASSERT_EQ(response(thread_.serve(write, memory, 4, kseg0 + 0x2000, 4)), 0u);
    for (unsigned i = 0; i < 4; ++i) {
        std::uint64_t value = 0;
        ASSERT_TRUE(thread_.cpu().memory().load(0x2000 + 4 * i, 4, value));
        EXPECT_EQ(value, code[i]);
    }
    ASSERT_EQ(response(thread_.serve(read, memory, 8, kseg0 + 0x2008, 1)), 0u);
    std::uint64_t doubleword = 0;
    ASSERT_TRUE(thread_.cpu().memory().load(0x2008, 8, doubleword));
    EXPECT_EQ(thread_.read64(data_offset), doubleword);
}

} // namespace
