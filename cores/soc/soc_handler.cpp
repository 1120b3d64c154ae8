/*
 * Finds the cores of one SoC, makes objects for them and forwards debug requests to those objects.
 * The core list is filled either by detection, which writes the SoC's table row as it goes, or by
 * load_table, which works from a row already filled; when autodetect fails, a single dummy core
 * takes the place of the real ones. Requests reach a core through checked or online, which turn a
 * bad number or an offline core into an exception. cores_ and core_count_ have to change together,
 * and core_slots_ runs parallel to cores_ for devices behind a debug hub. do_idle polls the cores
 * and tracks target power in power_seen_, which inquiry reads.
 */
#include "cores/soc/soc_handler.h"

#include "cores/access/channel_manager.h"
#include "cores/access/mdh_apb_accessor.h"
#include "cores/framework/dummy_core.h"
#include "cores/framework/log_numbers.h"
#include "cores/soc/register_blocks.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_decoding.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/tap.h"
#include "probe_server/probe/settings_manager.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace soc_text {
const char* const invalid_core = "Invalid Core Number";
const char* const core_offline = "Core offline";
const char* const write_memory_failed = "Write Memory Failed";
const char* const read_context_invalid = "read_context : Invalid register context";
const char* const write_context_invalid = "write_context : Invalid register context";
const char* const no_apb_cores = "No Recognised core on MDH APB bus";
const char* const no_apb_cores_on_hub = "No Recognised cores on MDH APB bus";
const char* const target_not_powered = "Target not powered";
const char* const no_oci_cores = "Unable to identify any cores connected to OCI bus (DBU)";
const char* const unrecognised_tap = "Unrecognised TAP";
const char* const access_too_large = "Access larger than the buffer";
const char* const bad_thread = "Invalid Thread Number";
const char* const bad_target_count = "Target reports an invalid count";
const char* const table_dbu_not_answering =
    "The table's DBU TAP does not answer as a MIPS64r6 DBU at its place in the chain";
} // namespace soc_text

namespace {

// Name of the per-SoC setting that enable_core moves along with core 0.
const char* const force_availability = "force availability";

// Log texts.
const char* const suspend_format = "[thread %d]\n";
const char* const power_removed_text = "SoC power removed \n";
const char* const power_restored_text = "SoC power restored \n";
const char* const uncaught_text = "Uncaught exception on monitor thread\n";
const char* const not_powered_text = "   *** Target not powered - creating dummy stub ***\n";
const char* const no_oci_cores_text =
    "Unable to identify any cores connected to OCI bus (DBU)- creating dummy core \n";
const char* const oci_cores_format = "%u cores connected to the OCI bus (DBU)\n";
const char* const mdh_devices_format =
    "%u devices connected to the APB port of the MIPS Debug Hub (MDH)\n";
const char* const unrecognised_text = "Unrecognised TAP - creating dummy stub\n";
const char* const cascaded_format = "Unsupported cascaded MDH at address 0x%08x\n";
const char* const found_dbu_format = "Found DBU at address 0x%08x\n";
const char* const apb_to_ejtag_format = "Unsupported APB2EJTAG block at address 0x%08x\n";
const char* const found_core_format = "Found mips core at address 0x%08x with PRID 0x%04x \n";
const char* const found_block_format = "Found mips memory mapped block at address 0x%08x\n";
const char* const found_cps_text = "Found MIPS 32bit  Coherent multi-Processor System (CPS)\n";
const char* const found_cm_format = "Found CPS Coherence Manager at address 0x%08x\n";
const char* const found_cores_format = "Found %d Cores\n";
const char* const found_vpes_format = "Found %d VPEs\n";
const char* const found_challenge_format = "Found Hethra Challenge Interface at address 0x%08x\n";
const char* const rom_table_format = "Unsupported coresight ROM table at address 0x%08x\n";
const char* const debug_component_format =
    "Unsupported coresight debug component at address 0x%08x\n";
const char* const unknown_device_format = "Unknown device at address 0x%08x\n";
const char* const power_up_failed_format = "Failed powering up CM with error: %s\n";
const char* const read_rrb_failed_format = "Failed reading RRB with error: %s\n";
const char* const retrying_text = "Resetting target and re-trying\n";
const char* const probe_succeeded_text = "  Probe succeeded, Entering Table Driven Mode\n";
const char* const probe_failed_text = "  Probe Failed!, Reverting to uncommitted mode\n";
const char* const load_table_text = "  Load Table succeeded\n";
const char* const disabling_format = "Disabling Core %d \n";
const char* const enabling_format = "Enabling Core %d \n";
const char* const team_start_text = "Team Start\n";
const char* const memory_format = "[thrd %d] addr = 0x%016llx, type = %u, cnt = %u, sz = %u\n";
const char* const read_failed_format =
    "RD Failed: [thrd %d] addr = 0x%016llx, type = %u, cnt = %u, sz = %u, reason: %s \n";
const char* const read_failed_short_format = "RD Failed: %s\n";
const char* const write_false_format = "WR Failed: [thrd %d] addr = 0x%016llx, type = %u, cnt = "
                                       "%u, sz = %u, reason: returned false \n";
const char* const write_false_short_text = "Write Failed (Returned False)\n";
const char* const write_failed_format =
    "WR Failed: [thrd %d] addr = 0x%016llx, type = %u, cnt = %u, sz = %u, reason: %s \n";
const char* const write_failed_short_format = "WR Failed: %s\n";
const char* const context_unavailable_format =
    "context type not available: type: %d, size: %d, err: %s\n";
const char* const read_context_failed_format = "read_context failed: type: %d, size: %d\n";
const char* const write_context_failed_format = "write_context failed: type: %d, size: %d\n";
const char* const handler_dummy_instead_text =
    "        Creating Dummy Processor Object Instead. \n";

// Bits 1 to 6 of the debug hub's status count the devices on its APB port.
constexpr std::uint32_t hub_device_count_mask = 0x3F;
// A slot number times this gives the address shown in the log: slot 3 is logged as 0x00003000.
constexpr std::uint32_t apb_slot_bytes = 4096;
// Coherent processing system: word 0 of the manager counts the cores, word 8 of each VPE
// block (256 bytes apart) tells the VPEs apart in bits 1 to 10.
constexpr std::uint32_t cps_core_mask = 0xF;
constexpr std::uint32_t vpe_word_offset = 8;
constexpr std::uint32_t vpe_block_bytes = 256;
constexpr std::uint32_t vpe_number_bits = 0x7FE;
// Bounds the walk over the VPE blocks: after block 0, at most blocks 1 to 3 are compared with it.
constexpr std::uint32_t max_vpes = 4;
constexpr std::uint32_t gcr_config_absent = 0xFF;
constexpr std::uint32_t gcr_core_mask = 7;
// This flag and the next are bits of a core's status_flags. inquiry carries them over to bits 31
// and 30 of the detail word, which the two constants after them name.
constexpr std::uint32_t reset_occurred_flag = 0x20000;
constexpr std::uint32_t powered_off_flag = 0x10000;
constexpr std::uint32_t detail_reset_bit = 0x80000000u;
constexpr std::uint32_t detail_powered_off_bit = 0x40000000u;
// Strips bits 31 and 30, since inquiry reports those two as booleans of their own.
constexpr std::uint32_t flags_high_mask = 0x3FFFFFFF;
// Channels 0 to 5 have a bit each in the mask of channel_state. The next bit, 6, is for the
// profiler backlog.
constexpr std::uint32_t host_channels = 6;
// The registers of the coherence manager behind a DBU that tell its core count, in the MIPS
// register numbering ("cpc_pwrup_ctl_reg" and "gcr_config").
constexpr std::uint32_t cpc_pwrup_ctl_reg = 1443;
constexpr std::uint32_t gcr_config = 1080;
// Both are register-wide, 8 bytes through the 64-bit transports of a DBU.
constexpr std::uint32_t cm_register_bytes = 8;

// Thrown inside autodetection: it ends in a placeholder made for the reason.
class autodetect_failure : public exceptions::autodetect_failed {
public:
    // The reason travels beside the message because autodetect needs the code to choose the
    // placeholder, while probe passes on the text.
    autodetect_failure(const std::string& message, std::uint32_t reason)
        : exceptions::autodetect_failed(message), reason_(reason) {}
    std::uint32_t reason() const noexcept { return reason_; }

private:
    std::uint32_t reason_;
};

// Built on the first call and shared afterwards; the language initialises a local static once even
// when several threads arrive together. The rows are handed out const, and a SoC's row gets
// copies, so changes to that row do not reach the templates.
const std::array<tdd::soc, tdd::default_table_rows>& templates() {
    static const std::array<tdd::soc, tdd::default_table_rows> rows = [] {
        std::array<tdd::soc, tdd::default_table_rows> built;
        tdd::build_default_table(built);
        return built;
    }();
    return rows;
}

// Builds a new descriptor from the words of the given one, so that a table row owns its descriptor
// instead of pointing at the shared template.
std::shared_ptr<tdd::core_descriptor> copy_of(const tdd::core_descriptor& descriptor) {
    return tdd::make_descriptor(descriptor.words());
}

// Two states count as offline. running and powered_off are not among them, so a core that passes
// is not thereby halted or powered.
bool is_offline(std::uint8_t state) {
    return state == core_state_code::core_offline || state == core_state_code::target_not_ready;
}

// Puts the word together byte by byte, so the result depends neither on the host's byte order nor
// on alignment: bytes 78 56 34 12 give 0x12345678. Four bytes must be readable at p.
std::uint32_t little_endian_word(const std::uint8_t* p) {
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
           std::uint32_t{p[0]};
}

// Declared noreturn, so functions with a result may end on a call to it. That holds as long as
// raise_category_error throws for the codes passed here.
[[noreturn]] void refuse(std::uint8_t code, const std::string& text) {
    exceptions::raise_category_error(code, text);
}

} // namespace

apb_slot_reader::~apb_slot_reader() = default;
oci_bus::~oci_bus() = default;

namespace {

// One APB slot read through the hub's own accessor. The accessor registers with the TAP and
// leaves it again when the reader goes.
class hub_slot_reader final : public apb_slot_reader {
public:
    hub_slot_reader(std::shared_ptr<tap> jtag, std::uint32_t hub_position, std::uint32_t slot,
                    const settings_record* settings)
        : accessor_(std::move(jtag), hub_position, slot, settings) {}

    // Copies the kind and PRID into the interface's own type, so scan_apb_device works the same
    // with a reader supplied through the services.
    identity identify() override {
        const apb_utils::apb_device_identity found = apb_utils::identify_apb_device(accessor_);
        identity id;
        id.kind = found.kind;
        id.prid = found.prid;
        return id;
    }
    std::uint32_t read_word(std::uint32_t offset) override { return accessor_.read32(offset); }

private:
    apb_utils::mdh_apb_accessor accessor_;
};

// The OCI registers of the coherence manager, through core 0's transport.
class comms_oci_bus final : public oci_bus {
public:
    explicit comms_oci_bus(std::shared_ptr<target_comms> comms) : comms_(std::move(comms)) {}

    void power_up_coherence_manager() override {
        comms_->read_mod_wr_reg(0, cpc_pwrup_ctl_reg, integer_variant(1u), integer_variant(0u));
    }
    std::uint32_t read_gcr_config() override {
        // One entry of 8 bytes needs two 32-bit words. The value buffer has four, zeroed
        // beforehand, and the first is the one returned.
        const std::vector<comms::register_entry> entries{{gcr_config, cm_register_bytes}};
        std::vector<std::uint32_t> values(4, 0);
        comms::register_list list(entries, values);
        comms_->read_register_list(0, list);
        return values[0];
    }
    void assert_reset(std::uint32_t kind, bool assert) override {
        comms_->assert_reset(kind, assert);
    }

private:
    std::shared_ptr<target_comms> comms_;
};

} // namespace

std::unique_ptr<apb_slot_reader> make_hub_slot_reader(std::shared_ptr<tap> jtag,
                                                      std::uint32_t hub_position,
                                                      std::uint32_t slot,
                                                      const settings_record* settings) {
    return std::make_unique<hub_slot_reader>(std::move(jtag), hub_position, slot, settings);
}

std::unique_ptr<oci_bus> make_oci_bus(const transport_request& request) {
    std::shared_ptr<target_comms> comms = create_target_comms(request);
    // A null result is passed on and not raised; oci_core_count takes it as no cores.
    if (!comms) {
        return nullptr;
    }
    return std::make_unique<comms_oci_bus>(std::move(comms));
}

soc_handler::soc_handler(const soc_creation& creation, soc_handler_services services)
    : soc_number_(creation.soc_number), services_(creation.services), jtag_(creation.jtag),
      timers_(creation.events), table_(creation.table), settings_(creation.settings),
      detection_(std::move(services)) {
    // The entries are weak references, so this list keeps no earlier SoC alive.
    // link_to_previous_soc has to lock an entry before using it.
    if (creation.socs != nullptr) {
        for (const auto& s : *creation.socs) {
            previous_.push_back(s);
        }
    }
}

// The cores are let go in the body, before the members are destroyed. They were created with
// values that point at shared_access_, so that member has to be there while they go.
soc_handler::~soc_handler() {
    teams_.clear();
    disabled_.clear();
    cores_.clear();
}

// ---------------------------------------------------------------------------------------------
// Checks and helpers

tdd::soc& soc_handler::row() {
    // Raises when the SoC has no table row, including when there is no table. Code that can go on
    // without a row, such as read_soc_config and core_power_mask, uses row_if_present and tests
    // for null.
    if (table_ == nullptr || soc_number_ >= table_->rows.size()) {
        refuse(exceptions::code::bad_parameter, soc_text::invalid_core);
    }
    return table_->rows[soc_number_];
}

const tdd::soc* soc_handler::row_if_present() const {
    if (table_ == nullptr || soc_number_ >= table_->rows.size()) {
        return nullptr;
    }
    return &table_->rows[soc_number_];
}

// The count and the list are kept in step, but a core that is not in the list is never
// reached whatever the count says.
core& soc_handler::checked(std::uint32_t c) {
    // With a count of 2 and one object in the list, core 1 is refused by the second test. The
    // third refuses an empty entry, so the reference returned is to a real object.
    if (c >= core_count_ || c >= cores_.size() || !cores_[c]) {
        refuse(exceptions::code::bad_parameter, soc_text::invalid_core);
    }
    return *cores_[c];
}

core& soc_handler::online(std::uint32_t c) {
    core& target = checked(c);
    // The state is asked for on each call, so a core refused now can be accepted later. Operations
    // on several cores, such as resume and create_team, call this for all of them before they
    // change anything.
    if (is_offline(target.get_state(0, 0, false).state)) {
        refuse(exceptions::code::not_available, soc_text::core_offline);
    }
    return target;
}

core& soc_handler::channel_core(std::uint32_t c) {
    // The number is checked before the row is looked at, so a bad one is refused and not answered
    // by core 0. On the three OCI kinds the cores share core 0's channels; elsewhere each core has
    // its own.
    checked(c);
    const tdd::soc* r = row_if_present();
    const bool shared = r != nullptr && (r->tap_type == soc_kind::mips_oci ||
                                         r->tap_type == soc_kind::mips_oci_behind_mux ||
                                         r->tap_type == soc_kind::mips_oci_apb);
    return shared ? checked(0) : checked(c);
}

channels::channel_manager& soc_handler::channel_of(std::uint32_t c) {
    return channel_core(c).channel();
}

void soc_handler::check_thread(core& target, std::uint32_t thread) {
    // The core's own count is capped at max_threads, so a core that reports more cannot let a
    // larger number through.
    const std::uint32_t threads = std::min(target.thread_count(), max_threads);
    if (thread >= threads) {
        refuse(exceptions::code::bad_parameter, soc_text::bad_thread);
    }
}

// Hands out the address of a member of this handler, so whatever keeps these values must be gone
// before the handler is.
core_creation_context soc_handler::creation_values() {
    core_creation_context values;
    values.shared_access = &shared_access_;
    return values;
}

std::uint32_t soc_handler::chain_identity() {
    // Goes to the TAP for the IDCODE and can raise. make_placeholder_core therefore wraps the call
    // and falls back to 0.
    return read_idcode(static_cast<int>(soc_number_), *jtag_, *table_);
}

// Clears core_slots_ together with the cores, so that index i of both lists means the same core.
// core_count_ is left to the caller, who has to bring it in line.
void soc_handler::drop_cores() {
    cores_.clear();
    disabled_.clear();
    core_slots_.clear();
}

// Passes 0 as the power bit to the cores in the list. do_idle calls this when it finds target
// power gone, at the start of a round or in the middle of one.
void soc_handler::monitor_all_unpowered() {
    for (const auto& c : cores_) {
        c->monitor_target(0, true);
    }
}

// Makes an event on a core of the preceding SoC reach core 0 of this one. It is used when this SoC
// is a coherence manager on a TAP of its own. SoC 0 has no predecessor, and a predecessor that is
// already gone is passed over silently.
void soc_handler::link_to_previous_soc() {
    if (soc_number_ == 0 || soc_number_ - 1 >= previous_.size()) {
        return;
    }
    const std::shared_ptr<soc> before = previous_[soc_number_ - 1].lock();
    if (!before) {
        return;
    }
    // The callback must not keep this handler alive, nor call it once it is gone.
    const std::weak_ptr<soc_handler> self = weak_from_this();
    for (const auto& c : before->cores()) {
        c->set_event_callback([self] {
            if (const auto handler = self.lock()) {
                handler->on_linked_core_event();
            }
        });
    }
}

// Appends the descriptor that create_core then picks up as the last one in the row. It therefore
// has to run directly before the create_core call for the same core; with the two swapped, a core
// would be built from its neighbour's descriptor or from none.
void soc_handler::add_template(std::size_t template_row) {
    const tdd::soc& source = templates()[template_row];
    row().cores.push_back(copy_of(*source.cores.front()));
}

// ---------------------------------------------------------------------------------------------
// Chain shape

std::uint32_t soc_handler::taps_spanned() const {
    // Cores behind a DBU or a hub are reached through one TAP, so such a row spans 1 whatever its
    // core count. On an EJTAG chain the cores have TAPs of their own, which are added up: two
    // cores of 2 TAPs each span 4.
    const tdd::soc* r = row_if_present();
    if (r == nullptr || r->cores.empty()) {
        return 1;
    }
    const std::uint32_t type = r->cores.front()->core_zel_id;
    const bool ejtag_chain =
        type == tdd::core_kinds::mips_legacy ||
        ((type == tdd::core_kinds::mips || type == tdd::core_kinds::mips64r6) &&
         r->tap_type == soc_kind::mips_ejtag);
    if (!ejtag_chain) {
        return 1;
    }
    std::uint32_t taps = 0;
    for (const auto& c : cores_) {
        taps += c->tap_count();
    }
    // Discovery counts the SoC's TAPs down from this: it must take at least its first.
    return std::max<std::uint32_t>(taps, 1);
}

// ---------------------------------------------------------------------------------------------
// Finding the cores

void soc_handler::autodetect_tap(std::uint8_t ir_length, std::int32_t& next_core_number,
                                 std::int32_t& hub_core_count) {
    ir_length_ = ir_length;
    // Both arguments carry a value in and out: where this SoC starts, and where the next one goes
    // on. Negative input counts as 0, and a slot of 0 means that no hub scan is under way.
    std::uint32_t position =
        next_core_number < 0 ? 0 : static_cast<std::uint32_t>(next_core_number);
    std::uint32_t slot = hub_core_count < 0 ? 0 : static_cast<std::uint32_t>(hub_core_count);
    autodetect(true, position, slot);
    next_core_number = static_cast<std::int32_t>(position);
    hub_core_count = static_cast<std::int32_t>(slot);
}

void soc_handler::create_dummy_core(std::uint8_t ir_length, std::uint32_t reason,
                                    std::uint32_t core_number) {
    ir_length_ = ir_length;
    make_placeholder_core(true, reason, core_number);
}

void soc_handler::autodetect(bool monitor, std::uint32_t& chain_position, std::uint32_t& apb_slot) {
    // The start values are kept because detect moves both numbers while it works. After a failure
    // the scan has to go on one step past the start, not from wherever detect stopped.
    const std::uint32_t start_position = chain_position;
    const std::uint32_t start_slot = apb_slot;
    std::uint32_t reason = placeholder_kind::no_taps;
    try {
        detect(monitor, chain_position, apb_slot);
        return;
    } catch (const autodetect_failure& e) {
        reason = e.reason();
    } catch (const exceptions::base_exception&) {
        reason = placeholder_kind::no_taps;
    }
    make_placeholder_core(monitor, reason, start_position);
    // In a hub scan the failed slot is passed and the chain position stays, since the same hub
    // serves the other slots: slot 2 leads to slot 3. Otherwise the TAP itself is passed: position
    // 4 leads to 5.
    if (start_slot != 0) {
        apb_slot = start_slot + 1;
        chain_position = start_position;
    } else {
        chain_position = start_position + 1;
    }
}

void soc_handler::probe(bool monitor, std::uint32_t& chain_position) {
    // Starting with slot 0 makes detect look at the TAP and not at a hub slot. Unlike autodetect,
    // a failure here leaves no dummy core: row and list are emptied and the error is raised as
    // command_fatal with the first error's text.
    std::uint32_t slot = 0;
    try {
        detect(monitor, chain_position, slot);
        log_message(static_cast<int>(soc_number_), no_unit, server_log_level::info, "probe", "%s",
                    probe_succeeded_text);
    } catch (const exceptions::base_exception& e) {
        log_message(static_cast<int>(soc_number_), no_unit, server_log_level::exception, "probe",
                    "%s\n", e.what());
        log_message(static_cast<int>(soc_number_), no_unit, server_log_level::error, "probe", "%s",
                    probe_failed_text);
        // row() raises when the SoC has no row, and that error would replace the one being
        // handled, so the row is tested first.
        if (row_if_present() != nullptr) {
            row().cores.clear();
            row().core_count = 0;
        }
        drop_cores();
        core_count_ = 0;
        refuse(exceptions::code::command_fatal, e.what());
    }
}

// Tries the kinds of target in a fixed order and stops at the first that matches: hub slot,
// supplied builder, MIPS chain, coherence manager, DBU, hub. A match fills the row and the core
// list and moves the position or slot on for the next SoC. No match, no power or no cores ends in
// an autodetect_failure whose reason picks the placeholder.
void soc_handler::detect(bool monitor, std::uint32_t& chain_position, std::uint32_t& apb_slot) {
    const int soc = static_cast<int>(soc_number_);
    tdd::soc& entry = row();
    drop_cores();
    entry.cores.clear();
    // A provisional count. The branches that succeed replace it with the number of cores they
    // made.
    core_count_ = 1;
    monitoring_enabled_ = monitor;

    // A nonzero slot means the hub was recognised by an earlier SoC of the scan, so the power and
    // TAP tests are skipped. scan_apb_device moves the slot on, and the chain position stays as it
    // is.
    if (apb_slot != 0) {
        entry.tap_type = soc_kind::mips_mdh;
        entry.pos_in_chain = apb_slot;
        const std::uint32_t made = scan_apb_device(apb_slot);
        if (made == 0) {
            throw autodetect_failure(soc_text::no_apb_cores, placeholder_kind::no_apb_cores);
        }
        core_count_ = made;
        entry.core_count = made;
        found_by_detection_ = true;
        return;
    }

    // A TAP without target power cannot answer, so the tests that scan the chain are not tried.
    if (!jtag_->get_sideband(sideband::target_power)) {
        log_message(soc, no_unit, server_log_level::warning, "autodetect_", "%s", not_powered_text);
        throw autodetect_failure(soc_text::target_not_powered, placeholder_kind::no_taps);
    }

    // A supplied builder goes first and puts its cores straight into cores_. When it declines,
    // whatever it left there is dropped before the TAP tests, which expect an empty list because
    // create_core numbers a core by the list's length.
    if (detection_.build_from_pnp) {
        std::uint32_t count = 0;
        pnp_request request;
        request.soc_number = soc_number_;
        request.jtag = jtag_;
        request.ir_length = ir_length_;
        request.table = table_;
        request.cores = &cores_;
        request.services = services_;
        request.settings = settings_;
        request.values = creation_values();
        request.core_count = &count;
        if (detection_.build_from_pnp(request)) {
            found_by_detection_ = false;
            row().tap_type = soc_kind::pnp;
            core_count_ = static_cast<std::uint32_t>(cores_.size());
            // The SoC takes its TAP; the next SoC starts behind it.
            ++chain_position;
            return;
        }
        drop_cores();
    }

    bool is_64bit = false;
    if (is_mips_target_by_tap_num(soc, *jtag_, chain_position, is_64bit)) {
        detect_mips_chain(is_64bit, chain_position);
        return;
    }
    if (is_mips_cm_by_tap_num(soc, *jtag_, chain_position)) {
        tdd::soc& r = row();
        r.jtag_id = chain_identity();
        r.tap_type = soc_kind::mips_cm;
        core_count_ = 1;
        add_template(tdd::default_rows::mips_cm_template);
        // The row says mips_cm while the transport is requested as mips_ejtag; the kind of the row
        // and the kind of the transport are set separately.
        cores_.push_back(
            create_core(core_model::mips_cm, soc_kind::mips_ejtag, chain_position, 0, 0, nullptr));
        r.core_count = 1;
        found_by_detection_ = true;
        ++chain_position;
        link_to_previous_soc();
        return;
    }
    if (is_mips64r6_dbu(soc, *jtag_, *table_)) {
        // The number of cores is needed before there is a core to ask, so oci_core_count opens a
        // bus of its own to find it.
        const std::uint32_t count = oci_core_count(soc_kind::mips_oci, chain_position, 0);
        if (count == 0) {
            log_message(soc, no_unit, server_log_level::info, "autodetect_", "%s",
                        no_oci_cores_text);
            throw autodetect_failure(soc_text::no_oci_cores, placeholder_kind::no_oci_cores);
        }
        log_message(soc, no_unit, server_log_level::info, "autodetect_", oci_cores_format, count);
        tdd::soc& r = row();
        r.jtag_id = chain_identity();
        r.tap_type = soc_kind::mips_oci;
        for (std::uint32_t i = 0; i < count; ++i) {
            add_template(tdd::default_rows::mips64_template);
            cores_.push_back(create_core(core_model::mips64r6, soc_kind::mips_oci, chain_position,
                                         0, 0, nullptr));
        }
        core_count_ = count;
        r.core_count = count;
        found_by_detection_ = true;
        // The DBU is a single TAP, so the position moves by one for four cores just as for one.
        ++chain_position;
        return;
    }
    if (is_mips_mdh(soc, *jtag_, *table_)) {
        // Drops bit 0 and keeps the six bits above it: a control word of 0x07 means 3 devices.
        const std::uint32_t devices =
            (mdh_read_control(soc, *jtag_, *table_) >> 1) & hub_device_count_mask;
        tdd::soc& r = row();
        r.tap_type = soc_kind::mips_mdh;
        r.pos_in_chain = apb_slot;
        // Moved before the devices are scanned, which is harmless to the scan: scan_apb_device
        // finds the hub through hub_position and not through this value.
        ++chain_position;
        found_by_detection_ = true;
        if (devices == 0) {
            // A hub without devices: the SoC has no core, and says so.
            r.jtag_id = chain_identity();
            core_count_ = 0;
            r.core_count = 0;
            return;
        }
        log_message(soc, no_unit, server_log_level::info, "autodetect_", mdh_devices_format,
                    devices);
        // Slot 0 is scanned for the hub's own SoC. The call leaves the next slot in apb_slot, and
        // that nonzero value is what sends the following SoC into the hub branch at the top.
        const std::uint32_t made = scan_apb_device(apb_slot);
        if (made == 0) {
            throw autodetect_failure(soc_text::no_apb_cores_on_hub, placeholder_kind::no_apb_cores);
        }
        core_count_ = made;
        row().core_count = made;
        return;
    }
    log_message(soc, no_unit, server_log_level::warning, "autodetect_", "%s", unrecognised_text);
    throw autodetect_failure(soc_text::unrecognised_tap, placeholder_kind::no_taps);
}

// Walks an EJTAG chain and makes one core after another, moving on by the TAPs that the core just
// made says it has. For 64-bit targets the number of cores is counted beforehand. For 32-bit
// targets it starts at 1 and the first core reports the real number while it is being created.
void soc_handler::detect_mips_chain(bool is_64bit, std::uint32_t& chain_position) {
    const int soc = static_cast<int>(soc_number_);
    try {
        tdd::soc& r = row();
        r.jtag_id = chain_identity();
        r.tap_type = soc_kind::mips_ejtag;
        const std::uint32_t chain_length = static_cast<std::uint32_t>(jtag_->ir_lengths().size());
        std::uint32_t count = 1;
        if (is_64bit) {
            // The TAP at this position has already been recognised, so a count of 0 is raised to
            // 1.
            count = std::max(1u, count_mips64_cores(soc, *jtag_, chain_position));
        }
        const core_model model = is_64bit ? core_model::mips64r6 : core_model::mips32;
        const std::size_t template_row =
            is_64bit ? tdd::default_rows::mips64_template : tdd::default_rows::mips32_template;
        // The first pass runs whatever the count and the chain length say. Later passes also need
        // a TAP left on the chain, so a count that is too high cannot lead past its end.
        for (std::uint32_t i = 0; i == 0 || (i < count && chain_position < chain_length); ++i) {
            add_template(template_row);
            // A pointer to this goes to the first 32-bit core alone, so later cores have no way to
            // change the count while the loop runs on it.
            std::uint32_t reported = 0;
            std::shared_ptr<core> made = create_core(model, soc_kind::mips_ejtag, chain_position, 0,
                                                     0, !is_64bit && i == 0 ? &reported : nullptr);
            const std::uint32_t taps = made->tap_count();
            // With a count of 0 the position would stand still and the next core would be made on
            // the same TAP. A count above the chain length cannot be true either.
            if (taps == 0 || taps > chain_length) {
                refuse(exceptions::code::bad_parameter, soc_text::bad_target_count);
            }
            cores_.push_back(std::move(made));
            chain_position += taps;
            // A report of 0 leaves the count at 1. Anything above max_cores_per_soc is refused
            // before it can drive the loop.
            if (!is_64bit && i == 0 && reported != 0) {
                if (reported > tdd::max_cores_per_soc) {
                    refuse(exceptions::code::bad_parameter, soc_text::bad_target_count);
                }
                count = reported;
            }
        }
        // The chain may end before the count the target gave: the SoC has the cores made.
        core_count_ = static_cast<std::uint32_t>(cores_.size());
        row().core_count = core_count_;
        found_by_detection_ = true;
    } catch (const autodetect_failure&) {
        throw;
    } catch (const exceptions::base_exception& e) {
        // Converted so that the placeholder gets the reason autodetect_failed. Left as it is, the
        // error would reach autodetect's general handler, which records no_taps.
        throw autodetect_failure(e.what(), placeholder_kind::autodetect_failed);
    }
}

std::shared_ptr<core> soc_handler::create_core(core_model model, std::uint32_t kind,
                                               std::uint32_t chain_position, std::uint32_t apb_slot,
                                               std::uint32_t threads,
                                               std::uint32_t* soc_core_count) {
    tdd::soc& r = row();
    // This is the place the new core will take in cores_. The caller has to append each result
    // before asking for the next, or two cores get the same index.
    const std::uint32_t core_index = static_cast<std::uint32_t>(cores_.size());
    transport_request comms;
    comms.soc_index = soc_number_;
    comms.jtag = jtag_;
    comms.tap_type = kind;
    comms.core_index = core_index;
    comms.tap_number = chain_position;
    comms.table = table_;
    comms.is_64bit = model == core_model::mips64r6;
    comms.apb_device_index = apb_slot;
    comms.settings = settings_;
    comms.values = creation_values();
    std::shared_ptr<target_comms> transport = create_target_comms(comms);

    creation_context context;
    // context is a local that points at the live core list. It is valid while make_core_model runs
    // and is gone when this method returns, so a model must not keep its address.
    context.cores = &cores_;
    context.services = services_;
    context.jtag = jtag_;
    context.jtag_id = r.jtag_id;
    context.soc_index = soc_number_;
    context.table = table_;
    context.settings = settings_;
    context.values = creation_values();

    std::shared_ptr<core> made;
    if (transport) {
        core_model_request request;
        request.tap_number = chain_position;
        request.soc_index = soc_number_;
        request.core_index = core_index;
        request.descriptor = r.cores.empty() ? nullptr : r.cores.back();
        request.context = &context;
        request.transport = std::move(transport);
        // For the first core there is nothing to go by, so 1 is given. Later cores get the TAP
        // count of core 0.
        request.first_core_tap_count = cores_.empty() ? 1 : cores_.front()->tap_count();
        request.thread_count = threads;
        request.soc_core_count = soc_core_count;
        made = make_core_model(model, request);
    }
    // Reached without a model when either the transport or the model could not be made. A dummy
    // core is returned in both cases, so the remaining cores keep their numbers.
    if (!made) {
        log_message(static_cast<int>(soc_number_), static_cast<int>(core_index),
                    server_log_level::warning, "create_core", "%s", handler_dummy_instead_text);
        soc_identity_record identity;
        identity.jtag_id = r.jtag_id;
        return make_dummy_core(jtag_, soc_number_, core_index, services_, identity, table_,
                               settings_, placeholder_kind::creation_failed, creation_values(),
                               chain_position);
    }
    // The dummy path has returned by now, so this call goes to a real coherence manager model.
    // Other models are not connected from here.
    if (model == core_model::mips_cm) {
        made->on_connect_target(0);
    }
    return made;
}

// Identifies the device in one slot, makes the cores it stands for and returns how many. Kinds
// without support are logged and make none, so the caller sees 0 and raises. On return slot is the
// next one to look at: one further, except for a coherent system, which takes several slots.
std::uint32_t soc_handler::scan_apb_device(std::uint32_t& slot) {
    const int soc = static_cast<int>(soc_number_);
    const char* const source = "create_mdh_apb_devices";
    const std::uint32_t s = slot;
    const std::uint32_t address = s * apb_slot_bytes;
    tdd::soc& r = row();
    r.jtag_id = chain_identity();
    const std::uint32_t hub = hub_position();
    const std::unique_ptr<apb_slot_reader> reader = slot_reader(s);
    const apb_slot_reader::identity device = reader->identify();
    const std::size_t before = cores_.size();
    std::uint32_t next = s + 1;
    // Every core made here records the slot it sits at, for the power bits of the idle step.
    const auto add = [this](std::shared_ptr<core> made, std::uint32_t at) {
        cores_.push_back(std::move(made));
        core_slots_.push_back(at);
    };
    switch (device.kind) {
    case apb_device_kind::cascaded_mdh:
        log_message(soc, no_unit, server_log_level::warning, source, cascaded_format, address);
        break;
    case apb_device_kind::dbu: {
        log_message(soc, no_unit, server_log_level::info, source, found_dbu_format, address);
        // The DBU is asked through the same hub and slot its cores will use. A count of 0 skips
        // the loop, and the scan then reports that nothing was made.
        const std::uint32_t count = oci_core_count(soc_kind::mips_oci_apb, hub, s);
        log_message(soc, no_unit, server_log_level::info, source, oci_cores_format, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            add_template(tdd::default_rows::mips64_template);
            // detect has set the row to mips_mdh. It is changed here because channel_core and
            // core_power_mask choose by this kind, and because these cores share channels.
            row().tap_type = soc_kind::mips_oci_apb;
            // The cores of a DBU are recorded with the same slot: three cores behind slot 2 make
            // core_slots_ 2, 2, 2, so one power status bit speaks for them all.
            add(create_core(core_model::mips64r6, soc_kind::mips_oci_apb, hub, s, 0, nullptr), s);
        }
        break;
    }
    case apb_device_kind::apb_to_ejtag:
        log_message(soc, no_unit, server_log_level::warning, source, apb_to_ejtag_format, address);
        break;
    case apb_device_kind::mips_core:
        log_message(soc, no_unit, server_log_level::info, source, found_core_format, address,
                    device.prid);
        add_template(tdd::default_rows::mips32_template);
        add(create_core(core_model::mips32, soc_kind::mips_mdh, hub, s, 1, nullptr), s);
        break;
    case apb_device_kind::memory_block:
    case apb_device_kind::memory_block_2:
    case apb_device_kind::challenge_interface: {
        if (device.kind == apb_device_kind::challenge_interface) {
            log_message(soc, no_unit, server_log_level::info, source, found_challenge_format,
                        address);
            add_template(tdd::default_rows::challenge_template);
        } else {
            log_message(soc, no_unit, server_log_level::info, source, found_block_format, address);
            add_template(tdd::default_rows::register_block_template);
        }
        // Register blocks and the challenge interface take a place in the core list like a core,
        // so they have a number and a slot, and requests reach them in the same way.
        soc_identity_record identity;
        identity.jtag_id = r.jtag_id;
        add(make_mips_register_block(s, jtag_, soc_number_,
                                     static_cast<std::uint32_t>(cores_.size()), services_, identity,
                                     table_, settings_, placeholder_kind::apb_register_block,
                                     creation_values(), hub),
            s);
        break;
    }
    case apb_device_kind::coherent_system: {
        log_message(soc, no_unit, server_log_level::info, source, "%s", found_cps_text);
        log_message(soc, no_unit, server_log_level::info, source, found_cm_format, address);
        // The low four bits hold the number of cores less one: a word ending in 3 means 4 cores.
        const std::uint32_t count = (reader->read_word(0) & cps_core_mask) + 1;
        log_message(soc, no_unit, server_log_level::info, "get_oci32_cps_cores", found_cores_format,
                    static_cast<int>(count));
        // The slot after the manager belongs to the first core. Its VPE blocks are counted once,
        // and the result is used for the other cores as well.
        const std::unique_ptr<apb_slot_reader> vpes = slot_reader(s + 1);
        const std::uint32_t first = vpes->read_word(vpe_word_offset);
        std::uint32_t v = 1;
        // A block counts as a VPE while its word matches block 0 outside bits 1 to 10. With
        // 0x00010000 in block 0, 0x00010002 in block 1 and 0 in block 2 the result is 2. Block 0
        // counts itself, so v starts at 1, and the word of block 1 lies at offset 256 + 8 = 264.
        while (v < max_vpes && (vpes->read_word(v * vpe_block_bytes + vpe_word_offset) &
                                ~vpe_number_bits) == (first & ~vpe_number_bits)) {
            ++v;
        }
        log_message(soc, no_unit, server_log_level::info, source, found_vpes_format,
                    static_cast<int>(v));
        for (std::uint32_t k = 0; k < count; ++k) {
            add_template(tdd::default_rows::mips32_template);
            add(create_core(core_model::mips32, soc_kind::mips_mdh, hub, s + 1 + k, v, nullptr),
                s + 1 + k);
        }
        add_template(tdd::default_rows::mips_cm_template);
        // The manager is appended after its cores although its slot comes before theirs. With s =
        // 2 and two cores, core_slots_ becomes 3, 4, 2 and the next slot is 5. Core 0 is thus a
        // processor and not the manager.
        add(create_core(core_model::mips_cm, soc_kind::mips_mdh, hub, s, 0, nullptr), s);
        next = s + count + 1;
        break;
    }
    case apb_device_kind::coresight_rom_table:
        log_message(soc, no_unit, server_log_level::info, source, rom_table_format, address);
        break;
    case apb_device_kind::coresight_debug_component:
        log_message(soc, no_unit, server_log_level::info, source, debug_component_format, address);
        break;
    default:
        log_message(soc, no_unit, server_log_level::info, source, unknown_device_format, address);
        break;
    }
    slot = next;
    return static_cast<std::uint32_t>(cores_.size() - before);
}

std::unique_ptr<apb_slot_reader> soc_handler::slot_reader(std::uint32_t slot) {
    // A reader factory given with the services takes precedence; otherwise the slot is read over
    // JTAG through the hub. scan_apb_device uses the reader without testing it, so a factory must
    // not return null.
    if (detection_.apb_slot) {
        return detection_.apb_slot(slot);
    }
    return make_hub_slot_reader(jtag_, hub_position(), slot,
                                settings_ != nullptr ? &settings_->probe_values() : nullptr);
}

// The SoCs of a hub's APB devices follow the hub's own row with no TAPs of their own, so the
// hub sits at the first chain position of each of them.
std::uint32_t soc_handler::hub_position() const {
    return table_ == nullptr ? 0 : tap_position(*table_, soc_number_);
}

// Asks the coherence manager behind a DBU how many cores there are. A failed power-up is logged
// and the register is read all the same. A failed read leads to one reset and one more read where
// the settings allow it. Dead ends give 0 and do not raise, which the callers treat as no cores.
std::uint32_t soc_handler::oci_core_count(std::uint32_t kind, std::uint32_t chain_position,
                                          std::uint32_t apb_slot) {
    const int soc = static_cast<int>(soc_number_);
    const char* const source = "get_oci_core_count";
    transport_request request;
    request.soc_index = soc_number_;
    request.jtag = jtag_;
    request.tap_type = kind;
    request.tap_number = chain_position;
    request.table = table_;
    request.is_64bit = true;
    request.apb_device_index = apb_slot;
    request.settings = settings_;
    request.values = creation_values();
    const std::unique_ptr<oci_bus> bus =
        detection_.oci ? detection_.oci(request) : make_oci_bus(request);
    if (!bus) {
        return 0;
    }
    try {
        bus->power_up_coherence_manager();
    } catch (const exceptions::base_exception& e) {
        log_message(soc, no_unit, server_log_level::warning, source, power_up_failed_format,
                    e.what());
    }
    // A register that reads all ones in its low byte is not there: no cores.
    const auto cores_of = [](std::uint32_t value) -> std::uint32_t {
        // 0x03 gives 4 cores, and so does 0x0B, because bits above the lowest three are dropped.
        // The test for 0xFF has to come first: masked, that value would pass for 8 cores.
        return (value & 0xFF) == gcr_config_absent ? 0 : (value & gcr_core_mask) + 1;
    };
    try {
        return cores_of(bus->read_gcr_config());
    } catch (const exceptions::base_exception& e) {
        log_message(soc, no_unit, server_log_level::warning, source, read_rrb_failed_format,
                    e.what());
    }
    // The retry resets the target, so it needs the reset_on_connect setting. Without settings the
    // answer is 0 at once.
    if (settings_ == nullptr || !settings_->probe_values().probe.reset_on_connect) {
        return 0;
    }
    log_message(soc, no_unit, server_log_level::warning, source, "%s", retrying_text);
    try {
        bus->assert_reset(0, false);
        bus->assert_reset(0, true);
        bus->assert_reset(2, false);
        return cores_of(bus->read_gcr_config());
    } catch (const exceptions::base_exception&) {
        return 0;
    }
}

// Leaves the SoC with exactly one dummy core, both as an object and in the row, so later requests
// still find a core 0. The reason is passed to the dummy core. An IDCODE that cannot be read
// becomes 0, since a failure here would leave the scan without any core.
void soc_handler::make_placeholder_core(bool monitor, std::uint32_t reason,
                                        std::uint32_t chain_position) {
    drop_cores();
    core_count_ = 1;
    monitoring_enabled_ = monitor;
    std::uint32_t identity_word = 0;
    try {
        identity_word = chain_identity();
    } catch (const exceptions::base_exception&) {
        identity_word = 0;
    }
    tdd::soc& r = row();
    r.cores.clear();
    r.cores.push_back(
        copy_of(*templates()[tdd::default_rows::ignored_core_template].cores.front()));
    r.core_count = 1;
    r.jtag_id = identity_word;
    // A hub without a usable device keeps the hub's kind. core_power_mask still gives 0 for it,
    // because drop_cores has emptied the slot list.
    r.tap_type =
        reason == placeholder_kind::no_apb_cores ? soc_kind::mips_mdh : soc_kind::placeholder;
    soc_identity_record identity;
    identity.jtag_id = identity_word;
    cores_.push_back(make_dummy_core(jtag_, soc_number_, 0, services_, identity, table_, settings_,
                                     reason, creation_values(), chain_position));
    found_by_detection_ = false;
}

void soc_handler::load_table() {
    // Makes the cores from the descriptors in the row and, unlike detect, does not work out what
    // is on the chain. Failures are raised to the caller and no dummy core is made here.
    tdd::soc& r = row();
    drop_cores();
    core_count_ = 1;
    try {
        // A DBU row is taken at its word only where the DBU answers as the row describes it (its
        // IR length and IMPCODE at its place in the chain): cores made on a row that does not
        // describe the chain could never be reached, and the load would pass for done. A target
        // without power cannot answer yet; its row is kept for when it has.
        if (r.tap_type == soc_kind::mips_oci && jtag_->get_sideband(sideband::target_power) &&
            !is_mips64r6_dbu(static_cast<int>(soc_number_), *jtag_, *table_)) {
            refuse(exceptions::code::command_fatal, soc_text::table_dbu_not_answering);
        }
        create_proc_objs_from_table(soc_number_, jtag_, r, cores_, services_, table_, settings_,
                                    creation_values());
        core_count_ = static_cast<std::uint32_t>(cores_.size());
        // A coherence manager as the first core takes its events from the SoC before it, as after
        // detection. That SoC must therefore already exist when this row is loaded.
        if (!r.cores.empty() && r.cores.front()->core_zel_id == tdd::core_kinds::mips_cm) {
            link_to_previous_soc();
        }
        found_by_detection_ = false;
        // While this is false, do_idle returns before it looks at power or cores.
        monitoring_enabled_ = true;
        log_message(static_cast<int>(soc_number_), no_unit, server_log_level::info, "load_table",
                    "%s", load_table_text);
    } catch (const exceptions::base_exception&) {
        // The row's count goes to 0 on failure. core_count_ follows whatever cores_ holds at that
        // point, so that checked goes on seeing the two in step.
        r.core_count = 0;
        core_count_ = static_cast<std::uint32_t>(cores_.size());
        throw;
    }
}

void soc_handler::release_cores() {
    drop_cores();
    core_count_ = 0;
    // Descriptors written by detection stay in the row when the objects go. Those of a loaded
    // table, a supplied builder or a placeholder are cleared with them.
    if (!found_by_detection_) {
        if (row_if_present() != nullptr) {
            row().cores.clear();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Monitoring

bool soc_handler::do_idle(operating_mode mode) {
    // One monitoring round: target power first, then core 0, then the others. The result is false
    // when monitoring is off, after an exception of unknown type and, in autodetect mode, when
    // power has just come back or core 0 fails its check. Lost power alone gives true, and so does
    // polling that is switched off.
    const int soc = static_cast<int>(soc_number_);
    try {
        if (settings_ == nullptr || !settings_->probe_values().probe.polling) {
            return true;
        }
        if (!monitoring_enabled_) {
            return false;
        }
        if (!jtag_->get_sideband(sideband::target_power)) {
            // power_seen_ turns the level into an edge: the loss is logged and told to the cores
            // once, and later rounds without power end here. inquiry answers from the same flag.
            if (power_seen_) {
                power_seen_ = false;
                log_message(soc, no_unit, server_log_level::warning, "do_idle", "%s",
                            power_removed_text);
                monitor_all_unpowered();
            }
            return true;
        }
        if (!power_seen_) {
            power_seen_ = true;
            log_message(soc, no_unit, server_log_level::warning, "do_idle", "%s",
                        power_restored_text);
            // In autodetect mode the round stops before a core is touched, so objects made before
            // the power went are not polled on a target that has just come back.
            if (mode == operating_mode::autodetect) {
                return false;
            }
        }
        const std::uint32_t power_mask = core_power_mask();
        // The smaller of the two numbers, so a count that is ahead of the list cannot index past
        // its end.
        const std::size_t count = std::min<std::size_t>(core_count_, cores_.size());
        if (count == 0) {
            return true;
        }
        // A failed check can mean that power went away during the round, so the sideband is read
        // again to find out. Outside autodetect mode the round goes on either way.
        if (!cores_[0]->monitor_target(power_mask & 1u, true)) {
            if (!jtag_->get_sideband(sideband::target_power)) {
                power_seen_ = false;
                monitor_all_unpowered();
            }
            if (mode == operating_mode::autodetect) {
                return false;
            }
        }
        cores_[0]->dcl_run_periodic(dcl_event::idle);
        for (std::size_t i = 1; i < count; ++i) {
            // Shifting a 32-bit value by 32 or more is undefined, so cores from number 32 on get 0
            // instead of a bit of the mask.
            const std::uint32_t bit = i < 32 ? (power_mask >> i) & 1u : 0u;
            if (!cores_[i]->monitor_target(bit, true) &&
                !jtag_->get_sideband(sideband::target_power) && power_seen_) {
                // A loss in mid-round is told to the cores together and ends the round. The test
                // includes power_seen_, so a loss already dealt with after core 0 is not handled a
                // second time. A core that fails with the power still on goes on to its idle
                // command lists.
                power_seen_ = false;
                monitor_all_unpowered();
                return true;
            }
            cores_[i]->dcl_run_periodic(dcl_event::idle);
        }
        return true;
    } catch (const exceptions::base_exception& e) {
        log_message(soc, no_unit, server_log_level::exception, "do_idle", "%s\n", e.what());
        return true;
    } catch (...) {
        log_message(soc, no_unit, server_log_level::exception, "do_idle", "%s", uncaught_text);
        return false;
    }
}

std::uint32_t soc_handler::core_power_mask() {
    // Turns status bits ordered by slot into bits ordered by core. With core_slots_ 3, 4, 2 and a
    // status of 0x18, bits 3 and 4 are set, so cores 0 and 1 get theirs and the mask is 0x3. Rows
    // of other kinds have no such status and give 0.
    const tdd::soc* r = row_if_present();
    if (r == nullptr || core_slots_.empty() ||
        (r->tap_type != soc_kind::mips_mdh && r->tap_type != soc_kind::mips_oci_apb)) {
        return 0;
    }
    const std::uint32_t status =
        mdh_read_power_status(static_cast<int>(soc_number_), *jtag_, *table_);
    // The core index is capped as well as the slot, which bounds the shift that sets the mask bit.
    const std::size_t count =
        std::min<std::size_t>({core_count_, core_slots_.size(), std::size_t{power_status_bits}});
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t slot = core_slots_[i];
        if (slot < power_status_bits && ((status >> slot) & 1u) != 0) {
            mask |= 1u << i;
        }
    }
    return mask;
}

// ---------------------------------------------------------------------------------------------
// Shape and run control

void soc_handler::read_soc_config(std::uint32_t (&words)[2]) {
    const tdd::soc* r = row_if_present();
    // A SoC without a row reports an identity of 0 and does not raise, so its shape can be asked
    // for at any time.
    words[0] = r == nullptr ? 0 : r->jtag_id;
    words[1] = core_count_;
}

void soc_handler::enable_core(std::uint32_t c, std::uint8_t enable) {
    // Disabling puts a dummy core in the core's place and keeps the real one in disabled_;
    // enabling puts it back. The list keeps its length, so the other cores keep their numbers.
    // Disabling a disabled core or enabling an enabled one does nothing.
    checked(c);
    const int soc = static_cast<int>(soc_number_);
    if (enable == 0) {
        if (disabled_.count(c) != 0) {
            return;
        }
        std::shared_ptr<core> real = cores_[c];
        // The core being disabled can itself be a dummy, for example after a failed detection. It
        // is told as well, so that its own enabled state is right when it comes back.
        if (auto* placeholder = dynamic_cast<dummy_core*>(real.get())) {
            placeholder->set_enabled(false);
        }
        soc_identity_record identity;
        const tdd::soc* r = row_if_present();
        identity.jtag_id = r == nullptr ? 0 : r->jtag_id;
        std::shared_ptr<dummy_core> stand_in =
            make_dummy_core(jtag_, soc_number_, c, services_, identity, table_, settings_,
                            placeholder_kind::core_disabled, creation_values(), 0);
        stand_in->monitor_target(0, false);
        // The move into disabled_ comes before the slot is overwritten. The map entry also marks
        // the core as disabled: the tests on both paths look for it there.
        disabled_[c] = std::move(real);
        cores_[c] = std::move(stand_in);
        log_message(soc, static_cast<int>(c), server_log_level::info, "enable_core",
                    disabling_format, static_cast<int>(c));
        // The setting belongs to the SoC and follows core 0 alone, so disabling another core
        // leaves it as it is.
        if (c == 0 && settings_ != nullptr) {
            try {
                settings_->write_setting(setting_scope::soc, soc_number_, 0, force_availability, 0);
            } catch (const std::exception&) {
                // The core is disabled whether or not the setting could follow.
            }
        }
        return;
    }
    const auto found = disabled_.find(c);
    if (found == disabled_.end()) {
        return;
    }
    log_message(soc, static_cast<int>(c), server_log_level::info, "enable_core", enabling_format,
                static_cast<int>(c));
    // Copied back before the entry is erased, since erasing ends the life of what found refers to.
    cores_[c] = found->second;
    if (auto* placeholder = dynamic_cast<dummy_core*>(cores_[c].get())) {
        placeholder->set_enabled(true);
    }
    disabled_.erase(found);
    if (c == 0 && settings_ != nullptr) {
        try {
            // Written when it reads 0, the value that disabling stored. Another nonzero value is
            // left alone and not flattened to 1.
            if (settings_->read_setting(setting_scope::soc, soc_number_, 0, force_availability) ==
                0) {
                settings_->write_setting(setting_scope::soc, soc_number_, 0, force_availability, 1);
            }
        } catch (const std::exception&) {
            // As above.
        }
    }
}

void soc_handler::reset(std::uint32_t c, std::uint32_t thread, reset_type type) {
    // Works in three steps: the other cores are prepared, the chosen one is reset, and then the
    // others are told. The number is checked first, so a bad one is refused before any core has
    // been prepared.
    core& target = checked(c);
    const std::size_t count = std::min<std::size_t>(core_count_, cores_.size());
    try {
        for (std::size_t i = 0; i < count; ++i) {
            if (i != c) {
                cores_[i]->prepare_other_core_reset(type);
            }
        }
    } catch (const std::exception&) {
        // The cores after the one that failed are not told; the reset goes ahead.
    }
    target.reset(thread, type, c);
    // Cleared after the reset and not before it, so entries made on the way through the reset
    // would go too.
    target.reset_event_history();
    for (std::size_t i = 0; i < count; ++i) {
        if (i != c) {
            cores_[i]->other_core_reset(type);
        }
    }
}

void soc_handler::suspend(std::uint32_t c, std::uint32_t thread, std::int16_t sub_thread) {
    core& target = online(c);
    log_message(static_cast<int>(soc_number_), static_cast<int>(c), server_log_level::info,
                "suspend", suspend_format, static_cast<int>(thread));
    target.suspend(thread, sub_thread);
}

void soc_handler::resume(const std::vector<target_id>& targets, std::uint32_t step_count) {
    log_message(static_cast<int>(soc_number_), no_unit, server_log_level::info, "resume", "\n");
    if (targets.empty()) {
        return;
    }
    // A single target goes straight to its core, and this is the one path on which step_count
    // matters. Several targets are prepared core by core and then, on an EJTAG chain, started
    // together by team_start.
    if (targets.size() == 1) {
        online(targets[0].core).resume(targets, step_count != 0, false);
        return;
    }
    // Every core is checked before any is asked: a refused list sets none of its cores going.
    for (const target_id& target : targets) {
        online(target.core);
    }
    std::uint32_t prepared = 0;
    std::size_t first = 0;
    while (first < targets.size()) {
        std::size_t end = first + 1;
        while (end < targets.size() && targets[end].core == targets[first].core) {
            ++end;
        }
        // Neighbouring entries of one core are passed on as one group: cores 0, 0, 1 make two
        // calls, and 0, 1, 0 make three. A caller that wants one call per core has to list its
        // threads side by side.
        const std::vector<target_id> run(targets.begin() + static_cast<std::ptrdiff_t>(first),
                                         targets.begin() + static_cast<std::ptrdiff_t>(end));
        prepared += online(targets[first].core).resume(run, false, true);
        first = end;
    }
    if (prepared > 0) {
        const tdd::soc* r = row_if_present();
        // The common start scan is made for cores on the EJTAG chain. For other kinds nothing
        // further is sent from here after the preparation.
        if (r != nullptr && r->tap_type == soc_kind::mips_ejtag) {
            team_start(targets);
        }
    }
}

void soc_handler::team_start(const std::vector<target_id>& targets) {
    log_message(static_cast<int>(soc_number_), no_unit, server_log_level::info, "team_start", "%s",
                team_start_text);
    const std::vector<std::uint8_t> ir_lengths = jtag_->ir_lengths();
    const std::size_t first = tap_position(*table_, soc_number_);
    const std::size_t span = taps_spanned();
    // The span comes from the core objects and the lengths from the real chain. If they disagree,
    // ir_lengths[first + i] below would read past the end, and the trailing count would wrap below
    // zero.
    if (first + span > ir_lengths.size()) {
        refuse(exceptions::code::bad_parameter, soc_text::bad_target_count);
    }
    // Each target's TAP: its core's first TAP plus its thread.
    std::vector<bool> is_target(span, false);
    for (const target_id& t : targets) {
        core& target = checked(t.core);
        check_thread(target, t.thread);
        // Adds the TAPs of the cores in front to the thread number: when core 0 has 2 TAPs, thread
        // 1 of core 1 is at offset 3. The test below keeps the result inside is_target.
        std::size_t offset = t.thread;
        for (std::uint32_t i = 0; i < t.core; ++i) {
            offset += cores_[i]->tap_count();
        }
        if (offset >= span) {
            refuse(exceptions::code::bad_parameter, soc_text::bad_thread);
        }
        is_target[offset] = true;
    }
    tap::scan_items ir_items;
    tap::scan_items dr_items;
    for (std::size_t i = 0; i < span; ++i) {
        // The start word is shifted into every TAP of the span. TAPs that are not targets have
        // IMPCODE selected, a read-only EJTAG register, so the word has no effect on them.
        ir_items.emplace_back(is_target[i] ? ejtag_control_instruction : ejtag_impcode_instruction,
                              ir_lengths[first + i]);
        dr_items.emplace_back(team_start_control, 32);
    }
    if (!jtag_->multi_tap_scans()) {
        // One CONTROL scan per target TAP: the members start one after another, a scan apart,
        // rather than not at all.
        for (std::size_t i = 0; i < span; ++i) {
            if (is_target[i]) {
                const std::uint32_t control = team_start_control;
                std::uint32_t captured = 0;
                jtag_->ir_dr_scan(static_cast<unsigned>(first + i), ejtag_control_instruction, 32,
                                  &control, &captured);
            }
        }
        return;
    }
    const auto leading = static_cast<unsigned>(first);
    // TAPs outside this SoC are passed as counts: on a chain of 6 with first 1 and span 3, one
    // leads and two trail.
    const auto trailing = static_cast<unsigned>(ir_lengths.size() - first - span);
    // The instruction scan has to come first, because it selects the register that the data scan
    // then fills.
    jtag_->multi_ir_scan(ir_items, leading, trailing);
    jtag_->multi_dr_scan(dr_items, leading, trailing);
}

void soc_handler::inquiry(std::uint32_t c, std::uint32_t thread, std::int16_t sub_thread,
                          inquiry_result& result) {
    // Without power no core is touched and not even the number is checked; the answer is put
    // together here. The flag is as fresh as the last do_idle round, and result.further keeps what
    // the caller had in it.
    if (!power_seen_) {
        result.pc = 0;
        result.status = core_state_code::powered_off;
        result.status_data = 0;
        result.flags_low = 0;
        result.flags_high = 0;
        result.reset_occurred = true;
        result.target_powered_off = true;
        return;
    }
    core& target = checked(c);
    target.prepare_inquiry();
    const core_state state = target.get_state(thread, sub_thread, true);
    const std::uint32_t flags = target.status_flags();
    std::uint32_t detail_2 = state.detail_2;
    // The core's flags are merged into the detail word: 0x20000 sets bit 31 and 0x10000 sets bit
    // 30. Either bit may already be set in the state itself, so each source is enough on its own.
    if ((flags & reset_occurred_flag) != 0) {
        detail_2 |= detail_reset_bit;
    }
    if ((flags & powered_off_flag) != 0) {
        detail_2 |= detail_powered_off_bit;
    }
    result.pc = state.pc;
    result.status = state.state;
    result.status_data = 0;
    result.flags_low = state.detail_1;
    result.reset_occurred = (detail_2 & detail_reset_bit) != 0;
    result.target_powered_off = (detail_2 & detail_powered_off_bit) != 0;
    result.flags_high = detail_2 & flags_high_mask;
    try {
        // Done last, so that a core without channels still reports its state in full. The block
        // comes through channel_of, so cores that share channels report the one of core 0.
        const std::uint8_t* block = channel_of(c).channel_status(thread);
        std::copy(block, block + channels::status_block_size, result.further.begin());
    } catch (const std::exception&) {
        // A core without channels (or a thread beyond them) reports no channel status.
    }
}

void soc_handler::read_core_config(std::uint32_t c, core_config_record& record) {
    // A result of exactly 1 sets the target byte to 1, and any other value gives 0. The remaining
    // fields are fixed.
    const bool big_endian = online(c).read_core_config() == 1;
    record.command = 1;
    record.memory_data = 0;
    record.register_data = 0;
    record.variable_params = 0;
    record.channel_data = 0;
    record.target = big_endian ? 1 : 0;
    record.unused_bits = 0;
}

// ---------------------------------------------------------------------------------------------
// Memory

std::uint16_t soc_handler::read_memory(std::uint32_t c, std::uint32_t thread,
                                       std::uint32_t guest_id, std::uint32_t operation_count,
                                       std::uint32_t memory_type, std::uint32_t asid,
                                       std::uint32_t element_size, std::uint32_t element_count,
                                       std::uint64_t address, reply_area buffer) {
    // Returns the number of bytes read. 0 means that the core returned false or that the address
    // is not mapped; other errors are raised as command_fatal.
    core& target = online(c);
    const int soc = static_cast<int>(soc_number_);
    const int unit = static_cast<int>(c);
    log_message(soc, unit, server_log_level::memory, "read_memory", memory_format,
                static_cast<int>(thread), static_cast<unsigned long long>(address), memory_type,
                element_count, element_size);
    // Counts from the host: the bytes must fit the reply and its 16-bit length.
    const std::uint64_t bytes = std::uint64_t{element_count} * element_size;
    // The product is made in 64 bits: 0x10000 elements of 0x10000 bytes would wrap to 0 in 32 bits
    // and pass. The second limit keeps the cast of the result to 16 bits from cutting anything
    // off.
    if (bytes > buffer.capacity || bytes > 0xFFFF) {
        refuse(exceptions::code::bad_parameter, soc_text::access_too_large);
    }
    try {
        if (!target.read_memory(thread, guest_id, operation_count, memory_type, asid, element_count,
                                element_size, address, buffer)) {
            return 0;
        }
        return static_cast<std::uint16_t>(bytes);
    } catch (const exceptions::mmu_address_not_mapped& e) {
        // An unmapped address is logged and ends as a read of no bytes, while failures that reach
        // the next handler are raised to the caller.
        log_message(soc, unit, server_log_level::exception, "read_memory", read_failed_format,
                    static_cast<int>(thread), static_cast<unsigned long long>(address), memory_type,
                    element_count, element_size, e.what());
        log_message(soc, unit, server_log_level::memory, "read_memory", read_failed_short_format,
                    e.what());
        return 0;
    } catch (const std::exception& e) {
        log_message(soc, unit, server_log_level::exception, "read_memory", read_failed_format,
                    static_cast<int>(thread), static_cast<unsigned long long>(address), memory_type,
                    element_count, element_size, e.what());
        log_message(soc, unit, server_log_level::memory, "read_memory", read_failed_short_format,
                    e.what());
        refuse(exceptions::code::command_fatal, e.what());
    }
}

void soc_handler::write_memory(std::uint32_t c, std::uint32_t thread, std::uint32_t guest_id,
                               std::uint32_t operation_count, std::uint32_t memory_type,
                               std::uint32_t asid, std::uint32_t element_size,
                               std::uint32_t element_count, std::uint64_t address,
                               request_bytes data) {
    core& target = online(c);
    const int soc = static_cast<int>(soc_number_);
    const int unit = static_cast<int>(c);
    log_message(soc, unit, server_log_level::memory, "write_memory", memory_format,
                static_cast<int>(thread), static_cast<unsigned long long>(address), memory_type,
                element_count, element_size);
    // The request must hold at least the bytes announced, or the core would read past its end.
    // Extra bytes are accepted and stay with the request.
    if (std::uint64_t{element_count} * element_size > data.size) {
        refuse(exceptions::code::bad_parameter, soc_text::access_too_large);
    }
    bool written = false;
    try {
        written = target.write_memory(thread, guest_id, operation_count, memory_type, asid,
                                      element_count, element_size, address, data);
    } catch (const std::exception& e) {
        log_message(soc, unit, server_log_level::exception, "write_memory", write_failed_format,
                    static_cast<int>(thread), static_cast<unsigned long long>(address), memory_type,
                    element_count, element_size, e.what());
        log_message(soc, unit, server_log_level::memory, "write_memory", write_failed_short_format,
                    e.what());
        refuse(exceptions::code::command_fatal, e.what());
    }
    // Stands outside the try block, so the exception raised here is not caught by the handler
    // above and logged a second time as another failure.
    if (!written) {
        log_message(soc, unit, server_log_level::exception, "write_memory", write_false_format,
                    static_cast<int>(thread), static_cast<unsigned long long>(address), memory_type,
                    element_count, element_size);
        log_message(soc, unit, server_log_level::memory, "write_memory", "%s",
                    write_false_short_text);
        refuse(exceptions::code::command_fatal, soc_text::write_memory_failed);
    }
}

std::uint16_t soc_handler::read_memory_list(std::uint32_t c, std::uint32_t thread,
                                            request_bytes list, reply_area buffer) {
    return online(c).read_memory_list(thread, list, buffer);
}

void soc_handler::write_memory_list(std::uint32_t c, std::uint32_t thread, request_bytes list) {
    online(c).write_memory_list(thread, list);
}

std::uint32_t soc_handler::read_mod_write(std::uint32_t c, std::uint32_t thread,
                                          std::uint32_t guest_id, std::uint32_t operation_count,
                                          std::uint32_t memory_type, std::uint32_t asid,
                                          const rmw_operation& operation,
                                          std::uint32_t element_size, std::uint64_t address,
                                          std::uint64_t new_value, std::uint64_t modify_mask,
                                          reply_area buffer) {
    return online(c).read_mod_write(thread, guest_id, operation_count, memory_type, asid, operation,
                                    element_size, address, new_value, modify_mask, buffer);
}

// ---------------------------------------------------------------------------------------------
// Registers and contexts

void soc_handler::read_register_list(std::uint32_t c, std::uint32_t thread, std::uint32_t guest_id,
                                     std::uint32_t tc_id, const register_list_out& registers) {
    // Register access goes through checked and not online, here and in the next two methods. An
    // offline core is therefore asked as well, and its own object decides what happens.
    checked(c).read_register_list(thread, guest_id, tc_id, registers);
}

void soc_handler::write_register_list(std::uint32_t c, std::uint32_t thread, std::uint32_t guest_id,
                                      std::uint32_t tc_id, const register_list_in& registers) {
    checked(c).write_register_list(thread, guest_id, tc_id, registers);
}

void soc_handler::read_mod_write_registers(std::uint32_t c, std::uint32_t thread,
                                           std::uint32_t guest_id, std::uint32_t tc_id,
                                           const rmw_operation& operation, std::uint64_t new_value,
                                           std::uint64_t modify_mask,
                                           const register_list_out& old_values,
                                           const register_list_out& new_values) {
    checked(c).read_mod_write_registers(thread, guest_id, tc_id, operation, new_value, modify_mask,
                                        old_values, new_values);
}

std::uint16_t soc_handler::read_context(std::uint32_t c, std::uint32_t thread,
                                        std::uint32_t guest_id, std::uint32_t tc_id,
                                        std::uint32_t context, std::uint16_t context_size,
                                        reply_area buffer) {
    core& target = online(c);
    // The core is told to fill context_size bytes of the reply, so the reply must have room for
    // them before the call.
    if (context_size > buffer.capacity) {
        refuse(exceptions::code::bad_parameter, soc_text::access_too_large);
    }
    const int soc = static_cast<int>(soc_number_);
    bool done = false;
    try {
        done = target.access_context(thread, guest_id, tc_id, context, context_size, buffer, true);
    } catch (const exceptions::context_not_available& e) {
        log_message(soc, static_cast<int>(c), server_log_level::error, "read_context",
                    context_unavailable_format, static_cast<int>(context),
                    static_cast<int>(context_size), e.what());
        // Passed on unchanged, so the caller can tell a context that is not available from the
        // invalid one below, which is raised as bad_parameter.
        throw;
    }
    if (!done) {
        log_message(soc, static_cast<int>(c), server_log_level::error, "read_context",
                    read_context_failed_format, static_cast<int>(context),
                    static_cast<int>(context_size));
        refuse(exceptions::code::bad_parameter, soc_text::read_context_invalid);
    }
    return context_size;
}

void soc_handler::write_context(std::uint32_t c, std::uint32_t thread, std::uint32_t guest_id,
                                std::uint32_t tc_id, std::uint32_t context,
                                std::uint16_t context_size, request_bytes data) {
    core& target = online(c);
    if (context_size > data.size) {
        refuse(exceptions::code::bad_parameter, soc_text::access_too_large);
    }
    // The core takes one buffer for both directions; it gets its own copy of the request.
    std::vector<std::uint8_t> copy(data.data, data.data + context_size);
    const int soc = static_cast<int>(soc_number_);
    bool done = false;
    try {
        // The final false asks for a write, where read_context passes true. Whatever the core
        // leaves in the copy is dropped with it.
        done = target.access_context(thread, guest_id, tc_id, context, context_size,
                                     reply_area{copy.data(), copy.size()}, false);
    } catch (const exceptions::context_not_available& e) {
        log_message(soc, static_cast<int>(c), server_log_level::error, "write_context",
                    context_unavailable_format, static_cast<int>(context),
                    static_cast<int>(context_size), e.what());
        throw;
    }
    if (!done) {
        log_message(soc, static_cast<int>(c), server_log_level::error, "write_context",
                    write_context_failed_format, static_cast<int>(context),
                    static_cast<int>(context_size));
        refuse(exceptions::code::bad_parameter, soc_text::write_context_invalid);
    }
}

// ---------------------------------------------------------------------------------------------
// Channels

std::uint32_t soc_handler::read_channel(std::uint32_t c, std::uint32_t thread,
                                        std::uint32_t channel_no, std::uint32_t requested,
                                        reply_area buffer) {
    // The host acts as the external client of a channel, here and in the methods below. Code on
    // the probe's side, such as the simple trace, writes as the internal client, so data written
    // at one end comes out at the other.
    channels::channel_manager& manager = channel_of(c);
    if (requested > buffer.capacity) {
        refuse(exceptions::code::bad_parameter, soc_text::access_too_large);
    }
    return manager.read_channel(channel_no, thread, channels::external_client, buffer.data,
                                requested);
}

std::uint32_t soc_handler::write_channel(std::uint32_t c, std::uint32_t thread,
                                         std::uint32_t channel_no, std::uint32_t bytes_to_write,
                                         request_bytes data) {
    channels::channel_manager& manager = channel_of(c);
    // The count and the data come separately from the caller, so the count is held against the
    // data before the channel manager copies from it.
    if (bytes_to_write > data.size) {
        refuse(exceptions::code::bad_parameter, soc_text::access_too_large);
    }
    return manager.write_channel(channel_no, thread, channels::external_client, data.data,
                                 bytes_to_write);
}

std::uint32_t soc_handler::channel_space(std::uint32_t c, std::uint32_t thread,
                                         std::uint32_t channel_no) {
    return channel_of(c).channel_space(channel_no, thread, channels::external_client);
}

std::uint32_t soc_handler::channel_data_available(std::uint32_t c, std::uint32_t thread,
                                                  std::uint32_t channel_no) {
    return channel_of(c).channel_data_available(channel_no, thread, channels::external_client);
}

int soc_handler::channel_state(std::uint32_t c, std::uint32_t thread) {
    // Gives a mask of the channels with data waiting, and 0 in place of an exception: for a bad
    // core number, a bad thread or a core without channels. Data in channels 0 and 2 gives 0x05,
    // and a profiler backlog adds 0x40.
    if (c >= core_count_ || c >= cores_.size()) {
        return 0;
    }
    try {
        channels::channel_manager& manager = channel_of(c);
        const auto waiting = [&](std::uint32_t n) {
            return manager.channel_data_available(n, thread, channels::external_client);
        };
        int mask = 0;
        for (std::uint32_t n = 0; n < host_channels; ++n) {
            if (waiting(n) > 0) {
                mask |= 1 << n;
            }
        }
        // This bit reports a channel that has filled up to profiler_backlog. A smaller amount
        // shows in the loop's bits at most, so the host can tell some data from a lot.
        if (waiting(profiler_channel) >= profiler_backlog) {
            mask |= 1 << host_channels;
        }
        return mask;
    } catch (...) {
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Caches, TLB, thread contexts

void soc_handler::cache_op(std::uint32_t c, std::uint32_t thread, std::uint64_t address,
                           std::uint32_t line_size, std::uint32_t operation, std::uint32_t count,
                           std::uint32_t flags) {
    online(c).cache_op(thread, address, line_size, operation, count, flags);
}

cache_counts soc_handler::read_cache(std::uint32_t c, std::uint32_t thread, std::uint32_t type,
                                     std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                                     const cache_flags& flags, reply_area buffer,
                                     std::uint16_t& byte_count) {
    return online(c).read_cache(c, thread, type, start, count, ways, flags, buffer, byte_count);
}

void soc_handler::write_cache(std::uint32_t c, std::uint32_t thread, std::uint32_t type,
                              std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                              std::uint32_t tag_count, std::uint32_t data_count,
                              std::uint32_t word_size, std::uint8_t tag_only, request_bytes data) {
    online(c).write_cache(c, thread, type, start, count, ways, tag_count, data_count, word_size,
                          tag_only, data);
}

std::uint32_t soc_handler::get_tc_list(std::uint32_t c, std::uint32_t thread, reply_area buffer) {
    return online(c).get_tc_list(thread, buffer);
}

tc_status_result soc_handler::get_tc_status(std::uint32_t c, std::uint32_t thread) {
    return online(c).get_tc_status(thread);
}

void soc_handler::tlb_access(std::uint32_t c, std::uint32_t thread, std::uint32_t index,
                             std::uint8_t read, std::uint8_t guest, std::uint64_t& entrylo0,
                             std::uint64_t& entrylo1, std::uint64_t& entryhi,
                             std::uint64_t& pagemask, std::uint32_t& guestctl1,
                             std::uint32_t& further) {
    core& target = online(c);
    // The entry goes both ways: the caller's words go in for a write, and the entry's words come
    // back after either kind of access. They are copied back once the core's call has returned, so
    // an exception leaves the caller's words as they were.
    tlb_entry_words entry;
    entry.entrylo0 = entrylo0;
    entry.entrylo1 = entrylo1;
    entry.entryhi = entryhi;
    entry.pagemask = pagemask;
    entry.guestctl1 = guestctl1;
    entry.further = further;
    target.tlb_access(thread, read != 0, index, guest != 0, entry);
    entrylo0 = entry.entrylo0;
    entrylo1 = entry.entrylo1;
    entryhi = entry.entryhi;
    pagemask = entry.pagemask;
    guestctl1 = entry.guestctl1;
    further = entry.further;
}

void soc_handler::bind_tc(std::uint32_t c, std::uint32_t thread, std::uint32_t tc,
                          std::uint32_t start_address) {
    checked(c).bind_tc(thread, tc, start_address);
}

void soc_handler::reset_event_history(std::uint32_t c, std::uint32_t, std::uint64_t) {
    // Clears the history of the whole core; the thread and the last argument are not used.
    online(c).reset_event_history();
}

// ---------------------------------------------------------------------------------------------
// Trace

std::uint32_t soc_handler::configure_trace(std::uint32_t c, std::uint32_t trace_cmd,
                                           std::uint32_t trace_type,
                                           std::uint32_t connection_or_size,
                                           std::uint32_t channel_or_port, std::uint64_t offset) {
    return online(c).configure_trace(trace_cmd, trace_type, connection_or_size, channel_or_port,
                                     offset);
}

void soc_handler::poll_trace(std::uint32_t c, trace_poll_result& result) {
    online(c).poll_trace(result);
}

void soc_handler::imtr_count(std::uint32_t c, std::uint64_t imtr_num, imtr_count_result& result) {
    online(c).imtr_count(imtr_num, result);
}

void soc_handler::write_trace_config(std::ostream& out) {
    for (const auto& c : cores_) {
        // Leaves out cores that report core_offline. This compares with that one state and not
        // with is_offline, so a core in target_not_ready is still asked for its text.
        if (c->get_state(0, 0, true).state != core_state_code::core_offline) {
            c->trace_config_text(out);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Command lists

std::uint32_t soc_handler::dcl_setup_command_list(std::uint32_t c, std::uint32_t thread,
                                                  std::uint32_t dcl_version, request_bytes,
                                                  request_bytes command_words,
                                                  std::uint32_t& command_list_id) {
    core& target = online(c);
    // The words are variable parameters, which the probe announces as little-endian in its
    // byte-order flags; only whole words are taken.
    std::vector<std::uint32_t> words(command_words.size / 4);
    // Ten bytes make two words, read from offsets 0 and 4, and the last two bytes are not looked
    // at.
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = little_endian_word(command_words.data + i * 4);
    }
    target.dcl_setup_command_list(thread, dcl_version, words, command_list_id);
    // The caller's version is returned as it was given. The list and event calls below do the
    // same, except dcl_flush_all and dcl_run_periodic, which return the core's result.
    return dcl_version;
}

std::uint32_t soc_handler::dcl_remove_command_list(std::uint32_t c, std::uint32_t thread,
                                                   std::uint32_t dcl_version,
                                                   std::uint32_t command_list_id) {
    online(c).dcl_remove_command_list(thread, dcl_version, command_list_id);
    return dcl_version;
}

std::uint32_t soc_handler::dcl_attach_command_list(std::uint32_t c, std::uint32_t thread,
                                                   std::uint32_t dcl_version,
                                                   std::uint32_t command_list_id,
                                                   std::uint32_t event_id) {
    // Event numbers are unsigned in the request and signed in the core. The cast keeps the bits,
    // so 0xFFFFFFFF arrives as -1.
    online(c).dcl_attach_command_list(thread, dcl_version, command_list_id,
                                      static_cast<std::int32_t>(event_id));
    return dcl_version;
}

std::uint32_t soc_handler::dcl_detach_command_list(std::uint32_t c, std::uint32_t thread,
                                                   std::uint32_t dcl_version,
                                                   std::uint32_t command_list_id,
                                                   std::uint32_t event_id) {
    online(c).dcl_detach_command_list(thread, dcl_version, command_list_id,
                                      static_cast<std::int32_t>(event_id));
    return dcl_version;
}

std::uint32_t soc_handler::dcl_setup_timed_event(std::uint32_t c, std::uint32_t thread,
                                                 std::uint32_t dcl_version, std::uint32_t period,
                                                 std::uint32_t repeat, std::uint32_t& event_id) {
    core& target = online(c);
    // Timed events live in the list that timers_ points at, which is optional. Without it the
    // request is refused before the core is asked.
    if (timers_ == nullptr) {
        refuse(exceptions::code::not_available, core_text::not_supported);
    }
    std::int32_t id = 0;
    target.dcl_setup_timed_event(thread, dcl_version, period, repeat, id, *timers_);
    event_id = static_cast<std::uint32_t>(id);
    return dcl_version;
}

std::uint32_t soc_handler::dcl_remove_event(std::uint32_t c, std::uint32_t thread,
                                            std::uint32_t dcl_version, std::uint32_t event_id) {
    online(c).dcl_remove_event(thread, dcl_version, static_cast<std::int32_t>(event_id));
    return dcl_version;
}

std::uint32_t soc_handler::dcl_flush_all(std::uint32_t c, std::uint32_t thread,
                                         std::uint32_t dcl_version) {
    core& target = online(c);
    // Without a timer list there are no timed events to remove, but the core may still hold
    // command lists. An empty local list lets the flush go ahead.
    if (timers_ == nullptr) {
        timer_event_list none;
        return target.dcl_flush_all(thread, dcl_version, none);
    }
    return target.dcl_flush_all(thread, dcl_version, *timers_);
}

bool soc_handler::dcl_run_periodic(std::uint32_t c, std::uint32_t, std::uint32_t event_id) {
    try {
        // online is called inside the try block, so a bad or offline core gives a log line and
        // false here, unlike in the other command list calls.
        return online(c).dcl_run_periodic(static_cast<std::int32_t>(event_id));
    } catch (const exceptions::base_exception& e) {
        log_message(static_cast<int>(soc_number_), no_unit, server_log_level::exception,
                    "dcl_run_periodic", "%s\n", e.what());
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Teams

void soc_handler::create_team(const std::vector<target_id>& members, std::int32_t team) {
    // A list of fewer than two members is accepted without an error and stores nothing, so a later
    // delete_team for that number does nothing either.
    if (members.size() < 2) {
        return;
    }
    // Every member is checked before any core is told, so a refused team leaves no trace.
    for (const auto& m : members) {
        online(m.core);
    }
    for (const auto& m : members) {
        checked(m.core).create_team(m.thread, members, team);
    }
    // Stored after every member has been told, so a failure on the way leaves no entry here. A
    // number already in use gets the new members in place of the old.
    teams_[team] = members;
}

void soc_handler::delete_team(std::int32_t team) {
    const auto found = teams_.find(team);
    if (found == teams_.end()) {
        return;
    }
    const std::vector<target_id> members = found->second;
    std::vector<bool> was_running;
    for (const auto& m : members) {
        // online can raise, and it does so before any member has been told to leave, so the team
        // is still whole. The states have to be read now, since they are compared with those after
        // the team is taken apart.
        was_running.push_back(online(m.core).get_state(m.thread, -1, true).state ==
                              core_state_code::running);
    }
    for (const auto& m : members) {
        checked(m.core).delete_team(m.thread, team, m.core);
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        const target_id& m = members[i];
        core& member = checked(m.core);
        // A member that ran before and does not run now is set going again. Members that were
        // already halted stay halted.
        if (was_running[i] &&
            member.get_state(m.thread, -1, true).state != core_state_code::running) {
            member.resume({m}, false, false);
        }
    }
    // Erased at the end, so an exception on the way leaves the entry in place and the deletion can
    // be asked for again.
    teams_.erase(team);
}

// ---------------------------------------------------------------------------------------------
// Flash devices

void soc_handler::flash_device_configure(std::uint32_t c, std::uint32_t thread,
                                         const std::string& name, std::uint64_t address,
                                         std::uint64_t size, const std::string& settings) {
    online(c).flash_device_configure(thread, name, address, size, settings);
}

std::uint32_t soc_handler::flash_device_list(std::uint32_t c, std::uint32_t thread,
                                             reply_area buffer) {
    return online(c).flash_device_list(thread, buffer);
}

std::uint16_t soc_handler::flash_device_settings(std::uint32_t c, std::uint32_t thread,
                                                 const std::string& name, reply_area buffer) {
    return online(c).flash_device_settings(thread, name, buffer);
}

void soc_handler::flash_device_remove(std::uint32_t c, std::uint32_t thread,
                                      const std::string& name) {
    online(c).flash_device_remove(thread, name);
}

void soc_handler::flash_device_command(std::uint32_t c, std::uint32_t thread,
                                       std::uint32_t flash_cmd, std::uint64_t address,
                                       std::uint64_t size) {
    online(c).flash_device_command(thread, std::string(), flash_cmd, address, size);
}

// ---------------------------------------------------------------------------------------------
// Events

void soc_handler::set_core_event_callback(std::uint32_t c, core_event_callback callback) {
    checked(c).set_event_callback(std::move(callback));
}

void soc_handler::on_linked_core_event() {
    // This is where the callback set by link_to_previous_soc arrives. It can come while this SoC
    // has no cores, for example after release_cores, so both the count and the list are tested
    // before front is used.
    if (core_count_ > 0 && !cores_.empty()) {
        cores_.front()->on_linked_core_event();
    }
}

soc_factory soc_handler_factory(soc_handler_services services) {
    // services is captured by value, so the factory does not depend on the caller's copy.
    return [services](const soc_creation& creation) -> std::shared_ptr<soc> {
        // The handler has to be owned by a shared_ptr: link_to_previous_soc calls weak_from_this,
        // which gives an empty pointer for an object made in any other way, and linked events
        // would then go nowhere.
        return std::make_shared<soc_handler>(creation, services);
    };
}
