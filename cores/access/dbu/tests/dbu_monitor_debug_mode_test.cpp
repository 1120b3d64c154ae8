// The DBU debug monitor in debug mode on the simulated board's MIPS64 release 6 core (the
// interpreter checked against QEMU's I6400): the core enters at the debug vector of a DMXSEG
// holding the image and runs the monitor's own loop, entry and exit code, CP0 and TLB
// instructions; a debug-mode exception brings it back to the vector, as the debug unit does.
// The tests play the host through the DMXSEG's words and the thread's VC control word.

#include "cores/access/dbu/monitor/dbu_monitor_image.h"

#include "mips64r6_cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace m64 = xq_testing::mips64;

constexpr std::uint64_t dmxseg = 0xFFFFFFFFFF200000;
constexpr std::uint64_t dmxseg_size = 0x8000;
constexpr std::uint64_t drseg = 0xFFFFFFFFFF300000;
constexpr std::uint64_t drseg_size = 0x100000;
constexpr std::uint64_t vector = dmxseg + 0x200;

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

// Debug register fields.
constexpr std::uint64_t debug_dm = 1u << 30;
constexpr std::uint64_t debug_count_dm = 1u << 25;
constexpr unsigned dexccode_shift = 10;
constexpr std::uint64_t dexccode_mask = 0x1Fu << dexccode_shift;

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

// One thread of the core with a DMXSEG and its VC control word: the debug logic a DBU puts
// around the core, as far as the monitor sees it.
class debug_thread : public m64::debug_handler {
public:
    explicit debug_thread(bool big_endian)
        : memory_(std::make_shared<m64::physical_memory>(big_endian)),
          cpu_(m64::i6400_profile(big_endian), memory_), big_(big_endian), dmxseg_(dmxseg_size, 0) {
        memory_->map_ram(0, 1u << 20);
        cpu_.reset();
        for (std::size_t i = 0; i < dbu_monitor_image::word_count; ++i) {
            write32(static_cast<std::uint32_t>(4 * i), dbu_monitor_image::words[i]);
        }
    }

    m64::cpu& cpu() { return cpu_; }
    bool in_debug_mode() const { return in_debug_; }
    std::uint64_t debug_register() const { return debug_; }
    void set_debug_register(std::uint64_t value) { debug_ = value; }
    void set_global_number(std::uint64_t value) { global_number_ = value; }
    // A MemoryMapID register that reads but cannot be written (a write raises Reserved
    // Instruction): a fault injected halfway through a TLB write.
    void set_read_only_memory_map_id(std::uint64_t value) { memory_map_id_ = value; }
    // Status and Config5 as plain words the monitor may change (the core itself has neither
    // an FPU nor MSA, so their instructions still fault); every value written is kept.
    void own_unit_registers(std::uint64_t status, std::uint64_t config5) {
        status_ = status;
        config5_ = config5;
    }
    std::uint64_t status() const { return status_.value_or(0); }
    std::uint64_t config5() const { return config5_.value_or(0); }
    const std::vector<std::uint64_t>& status_writes() const { return status_writes_; }
    const std::vector<std::uint64_t>& config5_writes() const { return config5_writes_; }
    std::uint32_t vc_control1() const { return vc_control1_; }
    void set_vc_control1(std::uint32_t value) { vc_control1_ = value; }
    // DMXSEG offsets fetched since the count was last cleared.
    std::vector<std::uint32_t>& fetches() { return fetches_; }

    // The DMXSEG as the probe moves it: 32-bit words.
    std::uint32_t read32(std::uint32_t offset) const {
        return static_cast<std::uint32_t>(value_at(offset, 4));
    }
    void write32(std::uint32_t offset, std::uint32_t value) { set_value(offset, 4, value); }
    std::uint64_t read64(std::uint32_t offset) const {
        return read32(offset) | std::uint64_t{read32(offset + 4)} << 32;
    }
    void write64(std::uint32_t offset, std::uint64_t value) {
        write32(offset, static_cast<std::uint32_t>(value));
        write32(offset + 4, static_cast<std::uint32_t>(value >> 32));
    }

    // A debug interrupt: DEPC takes the PC, the thread runs from the vector with its throttle
    // released, as the DBU comms leave it.
    void enter() {
        depc_ = cpu_.pc();
        debug_ |= debug_dm;
        in_debug_ = true;
        pc_ = vector;
        vc_control1_ = 1;
        cpu_.reset_debug_flow();
    }

    // One instruction of debug code; false when the thread does not run (out of debug mode or
    // throttled).
    bool step() {
        if (!in_debug_ || vc_control1_ == 0) {
            return false;
        }
        if (pc_ < dmxseg || pc_ >= dmxseg + dmxseg_size || pc_ % 4 != 0) {
            ADD_FAILURE() << "debug code fetched outside the DMXSEG at 0x" << std::hex << pc_;
            in_debug_ = false;
            return false;
        }
        const auto offset = static_cast<std::uint32_t>(pc_ - dmxseg);
        fetches_.push_back(offset);
        const m64::debug_step_result r = cpu_.step_debug(pc_, read32(offset), *this);
        switch (r.status) {
        case m64::debug_status::done:
            pc_ = r.next_pc;
            break;
        case m64::debug_status::stalled:
            break;
        case m64::debug_status::deret:
            debug_ &= ~debug_dm;
            in_debug_ = false;
            cpu_.reset_debug_flow();
            cpu_.set_pc(depc_);
            break;
        case m64::debug_status::sdbbp:
            exception_in_debug_mode(9);
            break;
        case m64::debug_status::exception:
            exception_in_debug_mode(r.exception_code);
            break;
        }
        return true;
    }

    // Steps until the condition holds; false when the thread stops first or the budget ends.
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

    // Posts a command as the host does and runs the thread until the monitor has answered;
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

    // m64::debug_handler
    bool claims(std::uint64_t address) override {
        return (address >= dmxseg && address < dmxseg + dmxseg_size) ||
               (address >= drseg && address < drseg + drseg_size);
    }
    std::optional<std::uint64_t> load(std::uint64_t address, unsigned size) override {
        if (address >= drseg) {
            return address == drseg ? vc_control1_ : 0;
        }
        return value_at(static_cast<std::uint32_t>(address - dmxseg), size);
    }
    bool store(std::uint64_t address, unsigned size, std::uint64_t value) override {
        if (address >= drseg) {
            if (address == drseg) {
                vc_control1_ = static_cast<std::uint32_t>(value);
            }
            return true;
        }
        set_value(static_cast<std::uint32_t>(address - dmxseg), size, value);
        return true;
    }
    std::optional<std::uint64_t> read_cp0(unsigned reg, unsigned sel) override {
        if (reg == 23 && sel == 0) {
            return debug_;
        }
        if (reg == 24 && sel == 0) {
            return depc_;
        }
        if (reg == 31 && sel == 0) {
            return desave_;
        }
        if (reg == 3 && sel == 1) {
            return global_number_;
        }
        if (reg == 4 && sel == 5) {
            return memory_map_id_;
        }
        if (reg == 12 && sel == 0) {
            return status_;
        }
        if (reg == 16 && sel == 5) {
            return config5_;
        }
        return std::nullopt;
    }
    bool write_cp0(unsigned reg, unsigned sel, std::uint64_t value) override {
        if (reg == 23 && sel == 0) {
            const std::uint64_t writable = debug_count_dm;
            debug_ = (debug_ & ~writable) | (value & writable);
            return true;
        }
        if (reg == 24 && sel == 0) {
            depc_ = value;
            return true;
        }
        if (reg == 31 && sel == 0) {
            desave_ = value;
            return true;
        }
        if (reg == 12 && sel == 0 && status_) {
            status_ = value;
            status_writes_.push_back(value);
            return true;
        }
        if (reg == 16 && sel == 5 && config5_) {
            config5_ = value;
            config5_writes_.push_back(value);
            return true;
        }
        return reg == 3 && sel == 1;
    }

private:
    // Debug-mode exceptions leave DEPC alone and restart at the vector with DExcCode set.
    void exception_in_debug_mode(int code) {
        debug_ = (debug_ & ~dexccode_mask) |
                 ((static_cast<std::uint64_t>(code) << dexccode_shift) & dexccode_mask);
        pc_ = vector;
        cpu_.reset_debug_flow();
    }

    std::uint64_t value_at(std::uint32_t offset, unsigned size) const {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            const unsigned k = big_ ? i : size - 1 - i;
            value = (value << 8) | dmxseg_.at(offset + k);
        }
        return value;
    }
    void set_value(std::uint32_t offset, unsigned size, std::uint64_t value) {
        for (unsigned i = 0; i < size; ++i) {
            const unsigned k = big_ ? size - 1 - i : i;
            dmxseg_.at(offset + k) = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    std::shared_ptr<m64::physical_memory> memory_;
    m64::cpu cpu_;
    bool big_;
    std::vector<std::uint8_t> dmxseg_;
    bool in_debug_ = false;
    std::uint64_t pc_ = 0;
    std::uint64_t depc_ = 0;
    std::uint64_t desave_ = 0;
    std::uint64_t debug_ = debug_count_dm;
    std::uint64_t global_number_ = 0;
    std::optional<std::uint64_t> memory_map_id_;
    std::optional<std::uint64_t> status_;
    std::optional<std::uint64_t> config5_;
    std::vector<std::uint64_t> status_writes_;
    std::vector<std::uint64_t> config5_writes_;
    std::uint32_t vc_control1_ = 1;
    std::vector<std::uint32_t> fetches_;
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

    debug_thread thread_;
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
    thread_.fetches().clear();
    thread_.set_vc_control1(1);
    ASSERT_TRUE(thread_.run_until([&] { return !thread_.in_debug_mode(); }, 100));
    ASSERT_FALSE(thread_.fetches().empty());
    EXPECT_EQ(thread_.fetches().back(), dbu_monitor_image::deret_offset);
    EXPECT_LE(thread_.fetches().size(), 20u) << "fetches from the release to DERET";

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
        {"register 18 of CP0 (absent)", read, cp0, cp0_index(18, 0), 10},
        {"guest CP0 without VZ", read, guest_cp0, cp0_index(12, 0), 10},
        {"FPU register without an FPU", read, double_float, 0, 11},
        // MemoryMapID (bit 31) on a core without it: after saving the TLB registers.
        {"TLB read with MemoryMapID", read, tlb, 0x80000003, 10},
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
    thread_.set_read_only_memory_map_id(0x77);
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
    thread_.own_unit_registers(status, config5);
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
        const std::size_t status_writes = thread_.status_writes().size();
        const std::size_t config5_writes = thread_.config5_writes().size();
        thread_.write64(data_offset, list_entry(3));
        const std::uint32_t word = thread_.serve(c.code, c.type, c.size, 3, 1);
        EXPECT_EQ(response(word), 1u);
        // CU1 (and MSAEn) went on for the access, and the old values came back after it.
        ASSERT_EQ(thread_.status_writes().size(), status_writes + 2);
        EXPECT_EQ(thread_.status_writes()[status_writes], status | cu1);
        EXPECT_EQ(thread_.status(), status);
        ASSERT_EQ(thread_.config5_writes().size(), config5_writes + (c.msa ? 2 : 1));
        if (c.msa) {
            EXPECT_EQ(thread_.config5_writes()[config5_writes], config5 | msa_enable);
        }
        EXPECT_EQ(thread_.config5(), config5);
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

TEST_P(dbu_monitor_debug_mode, count_stops_for_the_threads_of_the_stop_mask) {
    // Core 1, VP 2: bit 6 of the mask.
    thread_.set_global_number(0x0102);
    struct mask_case {
        std::uint32_t mask;
        bool stops;
    };
    const mask_case cases[] = {
        {0x80000040, true},
        {0x00000040, false}, // not valid
        {0x80000020, false}, // another thread
    };
    for (const mask_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask 0x" << std::hex << c.mask);
        thread_.set_debug_register(debug_count_dm);
        enter();
        thread_.write32(stop_mask_offset, c.mask);
        ASSERT_EQ(response(thread_.serve(read, gpr, 8, 1, 1)), 0u);
        EXPECT_EQ((thread_.debug_register() & debug_count_dm) == 0, c.stops);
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
