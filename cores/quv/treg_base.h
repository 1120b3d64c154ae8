#pragma once

// Where a Jov core's debug register block lies and how its memories are laid out, and the word
// transfers every Jov model makes through the core's Korva comms. The register block is a set of
// memory-mapped 32-bit registers on the Quv system bus; every access to it, to the system-bus
// words beside it and to the Jov's memories is a whole-word transfer. Main thread only.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class tap;
class target_comms_korva;

namespace quv {

// Offsets of the debug registers from the block base.
namespace jov_register {
constexpr std::uint32_t control = 0x004;
constexpr std::uint32_t sys_irq_ctrl = 0x010;
constexpr std::uint32_t sys_irq_status = 0x014;
constexpr std::uint32_t sys_irq_dma_ctrl = 0x01C;
constexpr std::uint32_t sys_irq_dma_status = 0x020;
constexpr std::uint32_t debug_enable = 0x090;
constexpr std::uint32_t single_step = 0x094;
constexpr std::uint32_t reg_rd_enable = 0x100;
constexpr std::uint32_t reg_wr_enable = 0x104;
constexpr std::uint32_t index_c = 0x108;
constexpr std::uint32_t index_a = 0x10C;
constexpr std::uint32_t index_b = 0x110;
constexpr std::uint32_t data_c = 0x114;
constexpr std::uint32_t data_a = 0x118;
constexpr std::uint32_t data_b = 0x11C;
constexpr std::uint32_t stack_addr = 0x120;
constexpr std::uint32_t stack_pc_data = 0x124;
constexpr std::uint32_t stack_arg_data = 0x128;
constexpr std::uint32_t stack_status = 0x12C;
constexpr std::uint32_t stack_intstat = 0x130;
constexpr std::uint32_t break_point = 0x180;
constexpr std::uint32_t code_address = 0x200;
constexpr std::uint32_t code_data = 0x204;
constexpr std::uint32_t layout = 0xF00;
constexpr std::uint32_t memory_layout = 0xF10;
constexpr std::uint32_t core_id = 0xFE0;
constexpr std::uint32_t core_rev = 0xFF0;
} // namespace jov_register

namespace jov_control {
constexpr std::uint32_t reset = 1u << 31;
constexpr std::uint32_t running = 1u << 30;
} // namespace jov_control

// System-bus words outside the block.
namespace quv_bus {
constexpr std::uint32_t block_area = 0x04800000u;
// The first Jov's block, where the identification and the direct registers are read.
constexpr std::uint32_t first_block = 0x04801000u;
constexpr std::uint32_t jov_core_id = 0x04801FE0u;
constexpr std::uint32_t core_revision = 0x02000478u;
constexpr std::uint32_t indirect_select = 0x02001230u;
constexpr std::uint32_t indirect_data = 0x02001238u;
constexpr std::uint32_t code_memory = 0x80000000u;
} // namespace quv_bus

// The SYS core id of a Quv 220, whose code memory is reached through the block.
constexpr std::uint32_t quv_220_id = 0x0F010001u;

struct treg_base {
    std::uint32_t block_base = quv_bus::first_block;
    // In code words of 12 bytes.
    std::uint32_t code_start = 0;
    std::uint32_t code_len = 0;
    std::uint32_t perip_start = 0x20000;
    std::uint32_t perip_len = 0x600;
    // In 32-bit words.
    std::uint32_t mmr_start = 0x1F000;
    std::uint32_t mmr_len = 0x1000;
};

// Whole-word transfers of the Korva comms; a transfer the comms refuse or raise on is false.
// With the TAP under the comms, a list of transfers can go out as one batch (jov_batch).
class jov_bus {
public:
    explicit jov_bus(target_comms_korva& comms, tap* jtag = nullptr)
        : comms_(&comms), jtag_(jtag) {}

    bool read(std::uint32_t address, std::uint32_t& value);
    bool write(std::uint32_t address, std::uint32_t value);
    // count words at address upward, as one request.
    bool read_block(std::uint32_t address, std::uint32_t count, std::uint32_t* words);
    bool write_block(std::uint32_t address, std::uint32_t count, const std::uint32_t* words);
    // (address, value) pairs in one list, in order.
    bool write_list(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& words);

    target_comms_korva& comms() const noexcept { return *comms_; }
    // Null when the transfers go one at a time only.
    tap* jtag() const noexcept { return jtag_; }

private:
    friend class jov_batch;
    void prepare();

    target_comms_korva* comms_;
    tap* jtag_;
};

// Word reads and writes queued to move together. On a TAP where every scan costs a round trip
// (high_latency), run() sends the debug-port scans of every queued transfer as one list, so the
// TAP waits for their replies once instead of polling the port before each access, and checks
// the port status each select and poll captured once they all ran. When any status lacks the
// ready bit (the port was busy, so the words moved then cannot be trusted), or the bus has no
// such TAP (a probe engine polls the port itself), the transfers go one at a time through the
// polled path, in the same order: the words read and every failure are what single transfers
// give. So the queued transfers must be repeatable: run twice they give what they give once (each
// read comes after the writes it depends on, and no write changes a word that an earlier read of
// the same batch reads). When run() answers false the words read are not to be used.
class jov_batch {
public:
    explicit jov_batch(jov_bus& bus);
    ~jov_batch();
    jov_batch(const jov_batch&) = delete;
    jov_batch& operator=(const jov_batch&) = delete;

    void read(std::uint32_t address, std::uint32_t& into);
    void write(std::uint32_t address, std::uint32_t value);
    // Runs the queued transfers and empties the queue; false when one failed.
    bool run();
    std::size_t size() const noexcept { return queued_.size(); }

private:
    struct transfer {
        std::uint32_t address;
        std::uint32_t value;
        std::uint32_t* into;
    };

    bool run_together();
    bool run_one_at_a_time();

    jov_bus& bus_;
    std::vector<transfer> queued_;
};

} // namespace quv
