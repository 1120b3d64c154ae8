#pragma once

// Creating the core objects of one SoC row: one core model per core descriptor, appended to
// the SoC's core list in descriptor order, with the debug transport that a MIPS core talks
// through built first. A core that cannot be made (an unknown or retired kind, a Korva or Quv
// model that refuses, a MIPS core without a transport) is replaced by a placeholder core, so
// the list always holds one core per descriptor.
//
// The core models and transports are made by factories registered by kind (set_core_model_-
// factory, set_transport_factory); a kind without a factory is treated as one whose model
// cannot be made. The placeholder cores (dummy_core, zel_register_block) are built here.
//
// Creation counters (core index, Quv index, TAP offset, APB device index) are process-wide and
// reset at the start of each row, so rows are created one at a time on the serve loop's thread.
// Errors raised while making MIPS cores, coherence managers and placeholders, and errors that
// are not of the server's error model, reach the caller; the cores appended before stay.

#include "cores/access/target_comms.h"
#include "cores/framework/core.h"
#include "cores/framework/dummy_core.h"
#include "cores/framework/soc.h"
#include "cores/soc/register_blocks.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/tap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class probe_identity;
class settings_manager;

// What every core of one row is made with.
struct creation_context {
    soc::core_list* cores = nullptr;
    probe_identity* services = nullptr;
    std::shared_ptr<tap> jtag;
    std::uint32_t jtag_id = 0;
    std::uint32_t soc_index = 0;
    tdd::chain_table* table = nullptr;
    settings_manager* settings = nullptr;
    core_creation_context values;
};

struct creation_counters {
    // The index of the next core within the SoC.
    std::uint32_t core_index = 0;
    // Quv cores met so far in the row.
    std::uint32_t quv_index = 0;
    // Added to the row's TAP position to give a core's TAP number.
    std::uint32_t tap_offset = 0;
    // The next device on a debug hub's APB.
    std::uint32_t apb_device_index = 0;
};

creation_counters& core_creation_counters();

// The core models that factories are registered for.
enum class core_model {
    pyrn,      // kind 2
    quv,       // kind 3
    korva_2_0, // kind 4
    zib,       // kind 5
    mips32,    // kinds 6 and 32
    mips64r6,  // kind 37
    mips_cm,   // kind 48
};

// What a core model is made from.
struct core_model_request {
    std::uint32_t tap_number = 0;
    std::uint32_t soc_index = 0;
    std::uint32_t core_index = 0;
    // Quv cores: the index among the row's Quv cores.
    std::uint32_t quv_index = 0;
    std::shared_ptr<tdd::core_descriptor> descriptor;
    // Valid while the factory runs; a model keeps what it needs of it.
    const creation_context* context = nullptr;
    // MIPS cores and the coherence manager.
    std::shared_ptr<target_comms> transport;
    // MIPS32 cores: the TAP count of the SoC's first core (1 for the first core itself).
    std::uint32_t first_core_tap_count = 1;
    // MIPS32 cores found on a debug hub's APB bus: the number of threads (VPEs) the SoC handler
    // counted; 0 lets the model find out.
    std::uint32_t thread_count = 0;
    // MIPS32 core 0 found by autodetection: where the model reports how many cores the SoC
    // has. Null when the count is known already.
    std::uint32_t* soc_core_count = nullptr;
};

// Raises an error of the server's error model when the model cannot be made.
using core_model_factory = std::function<std::shared_ptr<core>(const core_model_request&)>;

// How a row's registers are reached, by tap_type.
enum class debug_access {
    ejtag_tap, // "mips_ejtag", "mips_ejtag_behind_mux"
    dbu_tap,   // "mips_oci", "mips_oci_behind_mux"
    ejtag_apb, // "mips_mdh"
    dbu_apb,   // "mips_oci_apb"
};

// None for a tap_type without a transport.
std::optional<debug_access> debug_access_of(std::uint32_t tap_type);

struct transport_request {
    std::uint32_t soc_index = 0;
    std::shared_ptr<tap> jtag;
    std::uint32_t tap_type = 0;
    std::uint32_t core_index = 0;
    std::uint32_t tap_number = 0;
    tdd::chain_table* table = nullptr;
    bool is_64bit = false;
    std::uint32_t apb_device_index = 0;
    settings_manager* settings = nullptr;
    core_creation_context values;
};

// An empty result means no transport could be made.
using transport_factory = std::function<std::shared_ptr<target_comms>(const transport_request&)>;

// Registers (or, with an empty function, removes) a factory. Set at start-up or by a test,
// while no row is being created.
void set_core_model_factory(core_model model, core_model_factory factory);
void set_transport_factory(debug_access access, transport_factory factory);
void clear_core_factories();

// The transport for a row's tap_type; empty for a kind without one or without a factory.
std::shared_ptr<target_comms> create_target_comms(const transport_request& request);

// The core model made by the factory registered for the model; null when there is none.
// Errors of the factory pass on.
std::shared_ptr<core> make_core_model(core_model model, const core_model_request& request);

// Creates the row's cores into the core list and returns the number of entries in the list.
std::size_t create_proc_objs_from_table(std::uint32_t soc_index, std::shared_ptr<tap> jtag,
                                        tdd::soc& row, soc::core_list& cores,
                                        probe_identity* services, tdd::chain_table* table,
                                        settings_manager* settings, core_creation_context values);

// Creates one core for the descriptor of the row and appends it to the context's core list.
void create_core_object(const std::shared_ptr<tdd::core_descriptor>& descriptor,
                        const tdd::soc& row, const creation_context& context);
