/*
 * Drives a modelled DBU and its core through the TAP register implementation, and runs the VP
 * inside the caller's own calls. A write through the exchange or the end of an engine write leads
 * to a look at the command word, and a newly posted command steps the VP until its code clears the
 * ready bit. Fault switches step in ahead of that run and either leave the command unanswered or
 * answer it without the VP. Engine transfers are imitated over the same window, so both paths end
 * in the same check.
 */
#include "cores/access/tests/support/monitor_dbu_regs.h"

#include "cores/access/dbu/dbu_monitor.h"

#include <cstdio>

namespace access_testing {

namespace block = dbu_monitor_block;

namespace {

// Steps the VP may take for one command, the entry or a resume: a compressed block of 64 KiB
// decodes in a few million.
constexpr std::size_t command_budget = 50000000;
constexpr std::uint32_t window_mask = 0xFFFFC;
// Polls of the exchange for the engine's last word.
constexpr unsigned exchange_polls = 50;

std::string padded_hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

} // namespace

namespace monitor_dbu_detail {

board_chain::board_chain(bool big_endian, std::uint32_t size_code, std::size_t capture_steps) {
    xq_testing::dbu_cluster_config config;
    config.byte_order =
        big_endian ? xq_testing::cpu_byte_order::big : xq_testing::cpu_byte_order::little;
    config.dmxseg_size_code = size_code;
    config.step_budget = capture_steps;
    dbu = xq_testing::dbu_tap::make_tap(config);
    chain = std::make_shared<xq_testing::chain_model>(
        std::vector<std::shared_ptr<xq_testing::device>>{dbu});
    jtag = std::make_shared<xq_testing::model_tap>(chain);
}

} // namespace monitor_dbu_detail

// The register layer is handed jtag, so board_chain has to be the earlier base: by then its
// constructor has filled the pointer.
monitor_dbu_regs::monitor_dbu_regs(bool big_endian, std::uint32_t size_code,
                                   std::size_t capture_steps)
    : board_chain(big_endian, size_code, capture_steps), dbu_regs_tap_impl(jtag, 0) {}

monitor_dbu_regs::~monitor_dbu_regs() = default;

std::uint32_t monitor_dbu_regs::word(std::uint32_t offset) const {
    return dbu->cluster()->dmxseg_word(offset);
}

void monitor_dbu_regs::set_word(std::uint32_t offset, std::uint32_t value) {
    dbu->cluster()->set_dmxseg_word(offset, value);
}

std::uint32_t monitor_dbu_regs::control() const {
    return dbu->cluster()->control();
}

bool monitor_dbu_regs::in_debug_mode() const {
    return dbu->cluster()->core().in_debug_mode();
}

std::uint32_t monitor_dbu_regs::vc_control1() const {
    return dbu->cluster()->core().local_throttle();
}

// The condition is tested before each step, so one that already holds costs none, and once more at
// the end, since the last step may have met it just as the budget ran out.
template <typename Condition>
bool monitor_dbu_regs::run_until(Condition done) {
    for (std::size_t i = 0; i < command_budget; ++i) {
        if (done()) {
            return true;
        }
        if (!vp().step()) {
            break;
        }
    }
    return done();
}

bool monitor_dbu_regs::enter() {
    vp().set_local_throttle(1);
    assert_dint(true);
    assert_dint(false);
    // The entry code has saved the program's state once it sets the entry level.
    return run_until([this] { return word(block::entry_level_offset) == 1; });
}

// Posts nothing itself: it sets the throttle and steps until the VP is out of debug mode, so
// whatever lets the VP leave has to be in place beforehand.
bool monitor_dbu_regs::release() {
    vp().set_local_throttle(1);
    return run_until([this] { return !vp().in_debug_mode(); });
}

bool monitor_dbu_regs::settle() {
    for (std::size_t i = 0; i < command_budget; ++i) {
        if (!vp().step()) {
            return true;
        }
    }
    return false;
}

void monitor_dbu_regs::record(const std::string& call) {
    calls.push_back(call);
}

void monitor_dbu_regs::serve_posted() {
    const std::uint32_t posted = word(block::command_offset);
    // Busy marks a command already taken, which keeps later polls from serving the same one again,
    // for instance after stuck has set it.
    if (serving_ || (posted & block::ready) == 0 || (posted & block::busy) != 0) {
        return;
    }
    if (asleep) {
        // Frozen, the monitor does not look at the command word either.
        vp().set_local_throttle(0);
        return;
    }
    if (stuck) {
        set_word(block::command_offset, posted | block::busy);
        vp().set_local_throttle(0);
        return;
    }
    // Canned answers start once commands_served reaches answer_from, and count as served
    // themselves. Ready is cleared, busy set and the low byte replaced, all without a step of the
    // VP.
    if (answer && commands_served >= answer_from) {
        set_word(block::command_offset,
                 (posted & ~(block::ready | 0xFFu)) | block::busy | (*answer & 0xFFu));
        ++commands_served;
        return;
    }
    serving_ = true;
    // If the budget runs out or the VP stops with ready still set, the command stays posted and is
    // not counted.
    const bool answered =
        run_until([this] { return (word(block::command_offset) & block::ready) == 0; });
    serving_ = false;
    if (answered) {
        ++commands_served;
    }
}

void monitor_dbu_regs::after_write() {
    // Put back before the command word is looked at, so a stuck word at that offset decides what
    // is served.
    if (stuck_word) {
        set_word(stuck_word->first, stuck_word->second);
    }
    serve_posted();
}

std::uint64_t monitor_dbu_regs::write_dxdata(std::uint32_t low, std::uint32_t high,
                                             std::uint32_t command, std::uint32_t& status) {
    record("data " + padded_hex((std::uint64_t{high} << 32) | low, 16) +
           (command == 1 ? " start" : " poll"));
    // The base class goes first, so that after_write sees the window as this access left it; polls
    // need the look too, because one of them may complete the write.
    const std::uint64_t data = dbu_regs_tap_impl::write_dxdata(low, high, command, status);
    after_write();
    return data;
}

bool monitor_dbu_regs::engine_transfer(std::uint64_t address, std::uint32_t* words,
                                       std::uint32_t count, bool write) {
    const std::uint32_t first = static_cast<std::uint32_t>(address) & window_mask;
    // Refused before a word moves. A count of 0 would wrap last below, and the 64-bit sum keeps a
    // count of 0x40000000 from wrapping to a length of 0.
    if (!engine_result || count == 0 ||
        first + 4 * std::uint64_t{count} > cluster().dmxseg_bytes()) {
        return false;
    }
    // The words but the last straight to or from the window; the last through the exchange, so
    // that the exchange shows a completed access afterwards, as the engine leaves it.
    const std::uint32_t last = count - 1;
    // set_word runs no check of the command word, so a command in the middle of a block is served
    // after the last word has landed.
    for (std::uint32_t i = 0; i < last; ++i) {
        if (write) {
            set_word(first + 4 * i, words[i]);
        } else {
            words[i] = word(first + 4 * i);
        }
    }
    const std::uint32_t at = first + 4 * last;
    const std::uint32_t command =
        write ? xq_testing::dbu_dx_command::narrow_write : xq_testing::dbu_dx_command::narrow_read;
    // Called on the base class by name, so these steps are neither recorded nor checked for a
    // command halfway.
    dbu_regs_tap_impl::write_dxaddr(at | (command << dx_address_bits::command_shift) |
                                    (write ? 0u : dx_address_bits::request));
    std::uint32_t status = 0;
    if (write) {
        dbu_regs_tap_impl::write_dxdata(words[last], words[last], 1, status);
    }
    for (unsigned poll = 0; poll < exchange_polls; ++poll) {
        const std::uint64_t data = dbu_regs_tap_impl::write_dxdata(0, 0, 0, status);
        if ((status & dbu_data_status::valid) != 0) {
            if (!write) {
                // A narrow read answers in the half its address selects: at 0x104 bit 2 is set, so
                // the word is the upper one.
                words[last] = static_cast<std::uint32_t>((at & 4u) != 0 ? data >> 32 : data);
            } else {
                after_write();
            }
            return (status & dbu_data_status::error) == 0;
        }
    }
    // No valid status in 50 polls counts as failure, though for a write the words before the last
    // are already in the window.
    return false;
}

bool monitor_dbu_regs::dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                                      std::uint32_t count) {
    record("engine write " + padded_hex(address & window_mask, 6) + " " + std::to_string(count));
    std::vector<std::uint32_t> words(buffer, buffer + count);
    return engine_transfer(address, words.data(), count, true);
}

bool monitor_dbu_regs::dmxseg_read32(std::uint64_t address, std::uint32_t* buffer,
                                     std::uint32_t count) {
    record("engine read " + padded_hex(address & window_mask, 6) + " " + std::to_string(count));
    return engine_transfer(address, buffer, count, false);
}

void monitor_dbu_regs::dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                                std::uint32_t count) {
    record("non-blocking write " + padded_hex(address & window_mask, 6) + " " +
           std::to_string(count));
    // The transfer runs to its end here; only its result is held back for
    // check_dmxseg_write_status.
    std::vector<std::uint32_t> words(buffer, buffer + count);
    last_write_ = engine_transfer(address, words.data(), count, true);
}

bool monitor_dbu_regs::check_dmxseg_write_status() {
    record("write status");
    return last_write_;
}

} // namespace access_testing
