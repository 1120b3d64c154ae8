#pragma once

// One virtual processor of the simulated DBU cluster: a MIPS64 release 6 core (the interpreter
// of mips64r6_cpu.h) whose debug mode runs code out of the cluster's DMXSEG window, as the DBU
// debug monitor expects. A debug interrupt takes it into debug mode at the debug vector
// (DMXSEG + 0x200) with DEPC holding the interrupted PC; DERET leaves it at DEPC. In debug mode
// loads and stores of the DMXSEG reach the window the probe sees through the exchange, and the
// debug register segment (DRSEG, 0xFFFFFFFFFF300000) holds the VP's local throttle word (VC
// control 1) at its base: the VP runs only while it reads non-zero, and the monitor writes 0 to
// throttle itself. An exception in debug mode sets Debug.DExcCode and restarts at the vector.
//
// Outside debug mode the VP does not run a program (nothing of the cluster needs one yet); its
// PC stays where reset or DERET left it. The cluster power controller starts and stops it: a
// stopped VP ignores the debug interrupt, and one started with halt-after-reset set in its VC
// control 2 word enters debug mode as it starts. It comes out of the board's reset running.
//
// While the cluster's global throttle is set, a fetch from the window is held before the VP
// runs it: the probe sees it in the read-buffer header and lets it go with a write of the
// control register that clears the pending-access bit, one fetch per write; clearing the
// global throttle lets a held fetch go too, even when the VP has meanwhile been throttled
// locally, because the fetch was already on the bus. This is how the host walks a resuming
// VP to the monitor's DERET before letting it leave debug mode.
//
// A hard reset (of the cluster, or of the VP's core by the power controller) takes the VP out
// of debug mode to the reset vector, with its local throttle off and its VC control 2 kept;
// the caller enters debug mode at once when halt-after-reset is set.
//
// The VP runs when the probe looks: every capture of a DBU register first lets it take up to a
// budget of debug-mode steps, so a scripted scan sequence is deterministic.

#include "testing/mips_board/mips64r6_cpu.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace xq_testing {

class dbu_cluster;

constexpr std::uint64_t dbu_debug_vector = 0xFFFFFFFFFF200200ull;
constexpr std::uint64_t dbu_drseg_base = 0xFFFFFFFFFF300000ull;
constexpr std::uint64_t dbu_drseg_size = 0x100000ull;

class dbu_core : public mips64::debug_handler {
public:
    static constexpr std::uint64_t ram_bytes = 1u << 20;

    dbu_core(dbu_cluster& cluster, bool big_endian);
    ~dbu_core() override;
    dbu_core(const dbu_core&) = delete;
    dbu_core& operator=(const dbu_core&) = delete;

    mips64::cpu& cpu() noexcept { return cpu_; }
    bool in_debug_mode() const noexcept { return in_debug_; }
    std::uint64_t debug_pc() const noexcept { return pc_; }
    std::uint64_t depc() const noexcept { return depc_; }
    std::uint64_t debug_register() const noexcept { return debug_; }
    std::uint32_t local_throttle() const noexcept { return vc_control1_; }
    // The probe's write of VC control 1 over the register ring bus.
    void set_local_throttle(std::uint32_t value) noexcept { vc_control1_ = value; }
    // VC control 2: six flags and two kept bits (bit 2: halt after reset).
    std::uint32_t vc_control2() const noexcept { return vc_control2_; }
    void set_vc_control2(std::uint32_t value) noexcept { vc_control2_ = value & 0xFFu; }
    bool running() const noexcept { return running_; }
    // Starts a stopped VP (into debug mode when halt is set); a running one goes on as it was.
    void start(bool halt);
    // Stops the VP, out of debug mode if it was in it.
    void stop();
    // Back to the state of reset: out of debug mode, PC at the reset vector, nothing held.
    void reset();
    // A fetch from the window held by the global throttle, and its offset in the window.
    bool fetch_held() const noexcept { return held_; }
    std::uint32_t held_offset() const noexcept;
    // Lets the held fetch go on the next step; nothing when no fetch is held, so that a
    // release never lets a later fetch slip past the throttle.
    void release_fetch() noexcept { released_ = held_; }
    // Debug-mode instructions executed since construction.
    std::uint64_t debug_steps() const noexcept { return steps_; }

    // The debug interrupt: enters debug mode unless already in it or stopped.
    void debug_interrupt();
    // One debug-mode instruction; false when the VP does not run (normal mode or throttled).
    bool step();
    // Up to budget steps, fewer when the VP stops running.
    void run(std::size_t budget);

    // mips64::debug_handler
    bool claims(std::uint64_t address) override;
    std::optional<std::uint64_t> load(std::uint64_t address, unsigned size) override;
    bool store(std::uint64_t address, unsigned size, std::uint64_t value) override;
    std::optional<std::uint64_t> read_cp0(unsigned reg, unsigned sel) override;
    bool write_cp0(unsigned reg, unsigned sel, std::uint64_t value) override;

private:
    void exception_in_debug_mode(int code);
    bool in_window(std::uint64_t address, unsigned size) const;

    dbu_cluster& cluster_;
    std::shared_ptr<mips64::physical_memory> memory_;
    mips64::cpu cpu_;
    bool big_;
    bool in_debug_ = false;
    std::uint64_t pc_ = 0;
    std::uint64_t depc_ = 0;
    std::uint64_t desave_ = 0;
    std::uint64_t debug_;
    std::uint32_t vc_control1_ = 1;
    std::uint32_t vc_control2_ = 0;
    bool running_ = true;
    bool held_ = false;
    bool released_ = false;
    std::uint64_t steps_ = 0;
};

} // namespace xq_testing
