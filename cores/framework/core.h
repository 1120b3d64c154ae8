#pragma once

// One debuggable unit on a JTAG chain: a processor core, the coherence manager, a block of
// memory-mapped registers, or a placeholder that stands where nothing usable was found. The
// SoC handler of a SoC owns its cores (shared pointers in its core list) and forwards host
// commands to the core they address; chain discovery and core creation ask the cores how many
// chain TAPs they take and start their monitoring.
//
// Failures are errors of the server's error model: category 2 with code 1 (the operation
// failed), 3 (bad argument) or 9 (not possible now or not supported by this core).

#include "probe_server/target.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <ostream>
#include <vector>

// The state codes that get_state reports (the probe protocol's status codes).
namespace core_state_code {
constexpr std::uint8_t running = 0;
constexpr std::uint8_t running_no_debug = 11;
constexpr std::uint8_t in_reset = 12;
constexpr std::uint8_t core_offline = 13;
constexpr std::uint8_t target_not_ready = 16;
constexpr std::uint8_t vpe_has_no_tcs = 17;
constexpr std::uint8_t powered_off = 18;
constexpr std::uint8_t debugging_disabled = 19;
} // namespace core_state_code

// What get_state reports of one thread.
struct core_state {
    std::uint8_t state = core_state_code::running;
    // Halt details of the core model (bits 1 and 2 set: no program counter is reported).
    std::uint32_t detail_1 = 0;
    std::uint32_t detail_2 = 0;
    // Where the state reports one, else 0.
    std::uint64_t pc = 0;
};

// Why a placeholder core exists.
namespace placeholder_kind {
constexpr std::uint32_t core_disabled = 0;
constexpr std::uint32_t autodetect_failed = 1;
constexpr std::uint32_t no_taps = 2;
constexpr std::uint32_t register_block = 3;
constexpr std::uint32_t listed_as_ignored = 4;
constexpr std::uint32_t creation_failed = 5;
constexpr std::uint32_t no_oci_cores = 6;
constexpr std::uint32_t no_apb_cores = 7;
constexpr std::uint32_t apb_register_block = 8;
} // namespace placeholder_kind

class core : private boost::noncopyable {
public:
    virtual ~core();

    // The register-table scheme that sizes registers (MIPS32 cores 6, Korva cores 3).
    virtual std::uint32_t register_abi() = 0;
    // The target's endianness code: 1 for big-endian.
    virtual std::uint32_t read_core_config() = 0;
    virtual std::uint32_t thread_count() = 0;
    // One monitoring step; false when the SoC must be discovered again.
    virtual bool monitor_target(std::uint32_t core_power_bit, bool idle_step_running) = 0;
    virtual void reset(std::uint32_t thread, reset_type type, std::uint32_t core_number) = 0;
    virtual void suspend(std::uint32_t thread, std::int32_t option) = 0;
    // The number of threads left prepared for a synchronised team start.
    virtual std::uint32_t resume(const std::vector<target_id>& targets, bool step,
                                 bool prepare_only) = 0;
    virtual core_state get_state(std::uint32_t thread, std::int32_t tc_id, bool full) = 0;
    virtual std::uint32_t status_flags() = 0;
    virtual void reset_event_history() = 0;
    virtual void prepare_inquiry() = 0;
    virtual void on_connect_target(std::uint32_t option) = 0;
    // How many chain TAPs the core occupies.
    virtual std::uint32_t tap_count() = 0;
    // Another core of the SoC has just been reset, or is about to be.
    virtual void other_core_reset(reset_type type) = 0;
    virtual void prepare_other_core_reset(reset_type type) = 0;
    // Writes the core's trace configuration text.
    virtual void trace_config_text(std::ostream& out) = 0;
    virtual void create_team(std::uint32_t thread, const std::vector<target_id>& members,
                             std::int32_t team) = 0;
    virtual void delete_team(std::uint32_t thread, std::int32_t team,
                             std::uint32_t core_number) = 0;

protected:
    core() = default;
};
