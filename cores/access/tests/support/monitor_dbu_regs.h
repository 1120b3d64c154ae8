#pragma once

// The probe's DBU register layer on the simulated board's DBU cluster (testing/mips_board/
// dbu_tap.h), alone on an in-process chain: every call is a real scan of the cluster's
// registers, and its VP (core 0, VP 0) runs the real debug monitor in debug mode out of the
// DMXSEG window the exchange fills. The VP is a fast core beside the probe: once the host posts
// a command (the command word written with ready set), the VP runs until the monitor has
// answered, so the host never sees a half-done command. Between commands it takes the step
// budget the cluster gives it at every capture (none: what the host leaves in the command block
// stays as it left it until it posts a command).
//
// The probe's transfer engine, when asked for (engine), moves its words straight to and from
// the window, as a completed engine transfer leaves them. Faults on request: a monitor that is
// asleep (posted commands are never served), one that takes a command and never finishes it, a
// scripted answer in place of the monitor's own, a DMXSEG word that does not keep what is written
// to it, and an engine whose transfers fail.

#include "cores/access/dbu/dbu_regs_tap_impl.h"

#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/dbu_tap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace access_testing {

namespace monitor_dbu_detail {

// The chain the register layer scans, built before it.
struct board_chain {
    board_chain(bool big_endian, std::uint32_t size_code, std::size_t capture_steps);

    std::shared_ptr<xq_testing::dbu_tap> dbu;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<xq_testing::model_tap> jtag;
};

} // namespace monitor_dbu_detail

class monitor_dbu_regs : private monitor_dbu_detail::board_chain, public dbu_regs_tap_impl {
public:
    // size_code: the DMXSEG size code of the cluster (0 to 7); capture_steps: the VP's step
    // budget at every capture.
    static constexpr std::size_t default_capture_steps = 64;
    monitor_dbu_regs(bool big_endian, std::uint32_t size_code,
                     std::size_t capture_steps = default_capture_steps);
    ~monitor_dbu_regs() override;

    xq_testing::dbu_cluster& cluster() noexcept { return *dbu->cluster(); }
    xq_testing::dbu_core& vp() noexcept { return cluster().core(); }
    xq_testing::mips64::cpu& cpu() noexcept { return vp().cpu(); }

    // The DMXSEG word at the byte offset as the window holds it now, and a change of it, both
    // without a scan.
    std::uint32_t word(std::uint32_t offset) const;
    void set_word(std::uint32_t offset, std::uint32_t value);
    // The control register as it reads now, without a scan.
    std::uint32_t control() const;

    // A debug interrupt on the DINT line: the VP enters the monitor at the debug vector, which
    // saves the program's state and waits for commands. False when the entry never completes.
    bool enter();
    bool in_debug_mode() const;
    // The VP's VC control word (the monitor clears it to throttle itself).
    std::uint32_t vc_control1() const;
    // Lets a throttled VP go on and runs it until it leaves debug mode; false when it does not.
    bool release();
    // Runs the VP until it throttles itself or stops; false when it does neither.
    bool settle();

    // The monitor never serves a posted command: it stays ready and never becomes busy.
    bool asleep = false;
    // The monitor sets busy on the next command posted and never finishes it.
    bool stuck = false;
    // The low byte the monitor answers commands with, from the answer_from-th on (counting
    // from 0), instead of carrying them out; busy is left set as a monitor that worked on it.
    std::optional<std::uint32_t> answer;
    unsigned answer_from = 0;
    // A DMXSEG word that keeps this value whatever is written to it (offset, value).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> stuck_word;
    // Commands the monitor has answered.
    unsigned commands_served = 0;
    // The probe has a transfer engine, and whether its transfers succeed.
    bool engine = false;
    bool engine_result = true;
    // Recorded: "data 0x%016llx start|poll" (write_dxdata), "engine write|read 0x%06x n",
    // "non-blocking write 0x%06x n", "write status".
    std::vector<std::string> calls;

    std::uint64_t write_dxdata(std::uint32_t low, std::uint32_t high, std::uint32_t command,
                               std::uint32_t& status) override;
    bool has_fpga_engine() override { return engine; }
    // Every exchange goes through write_dxdata, which serves the monitor and keeps the stuck
    // word: none is queued past it.
    bool queues_exchanges() override { return false; }
    bool dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                        std::uint32_t count) override;
    bool dmxseg_read32(std::uint64_t address, std::uint32_t* buffer, std::uint32_t count) override;
    void dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                  std::uint32_t count) override;
    bool check_dmxseg_write_status() override;

private:
    void record(const std::string& call);
    // The engine's transfer; false when it failed (or would reach beyond the window).
    bool engine_transfer(std::uint64_t address, std::uint32_t* words, std::uint32_t count,
                         bool write);
    // Puts the stuck word back, then serves the command posted, if one is.
    void after_write();
    void serve_posted();
    // Steps the VP until done() holds; false when it stops running first or never gets there.
    template <typename Condition>
    bool run_until(Condition done);

    bool serving_ = false;
    bool last_write_ = true;
};

} // namespace access_testing
