/*
 * Carries out host commands on the probe and its SoCs, governed by an operating mode. The handler
 * starts uncommitted; autodetect, load_table or a first raw scan commits it to autodetect, table
 * or scan-only mode, and a probe reset takes it back. In the two core modes most commands go
 * through forward, which logs, looks up the SoC, switches it in behind its hub if need be and
 * calls it. The SoC handlers share this object's table, list and mode by address. do_idle does the
 * periodic work, which raw scans suspend until the next inquiry.
 */
#include "probe_server/session/target_handler.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/environment.h"
#include "foundation/os/process.h"
#include "jtag/chain/chain_decoding.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/chain_discovery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace {

const char* const source_name = "target_handler";

// Texts of the errors raised here.
const char* const not_allowed_text = "Command not allowed yet";
const char* const autodetect_locked_text = "Reset the XQ before issuing autodetect";
const char* const probe_scan_only_text = "Cannot read target data in scan-only mode";
const char* const probe_uncommitted_text =
    "Cannot read target data in uncommited mode, please autodetect() first.";
const char* const load_table_locked_text = "Cannot load table in this mode";
const char* const tcf_create_text = "Couldn't create .tcf file";
const char* const no_output_file_text = "No output file specified";
const char* const too_many_socs_text = "Target table has more SoCs than the probe can handle";
const char* const handler_too_many_taps_text =
    "Target table has more TAPs than the probe can handle";
const char* const scan_data_short_text = "JTAG scan data shorter than its bit count";

constexpr std::uint32_t qb34_model = 34;
constexpr std::uint32_t trace_to_file = 3;
constexpr std::uint32_t trace_to_file_stop = 4;
// The status that inquiry reports for a device behind a hub that has lost its power.
constexpr std::uint64_t powered_off_status = 18;
constexpr int side_band_adapter = 5;
// Bounds the rediscoveries in one do_idle call, so that a SoC that keeps asking for one cannot
// hold the server in the loop.
constexpr int max_rediscoveries = 10;
constexpr double temperature_logged = 50.0;
constexpr double temperature_warning = 85.0;

int log_unit(std::uint32_t value) {
    return static_cast<int>(value);
}

// The two modes in which SoC handlers exist. Uncommitted and scan-only mode have none, so commands
// that name a core are refused there.
bool in_core_mode(operating_mode mode) {
    return mode == operating_mode::autodetect || mode == operating_mode::table;
}

bool behind_mux(std::uint32_t tap_type) {
    // A range test: it relies on the tap type numbers of the multiplexed kinds lying side by side
    // between these two constants.
    return tap_type >= tdd::tap_types::mips_ejtag_behind_mux &&
           tap_type <= tdd::tap_types::generic_tap_behind_mux;
}

// Rounds up to whole bytes: 0 bits need 0 bytes, 1 and 8 bits need 1, 9 bits need 2. The cast
// comes before the addition so that, where size_t has 64 bits, a count near the 32-bit limit does
// not wrap round to a tiny size.
std::size_t scan_bytes(std::uint32_t bits) {
    return (static_cast<std::size_t>(bits) + 7) / 8;
}

// A table arrives in the request at any alignment; the table reader wants whole words.
std::vector<std::uint32_t> aligned_copy(request_bytes bytes) {
    // Rounds up to whole words and zero-fills the tail: 5 bytes take 2 words, the last 3 bytes
    // being 0. Readers must still be given the byte size, since the vector no longer shows it.
    std::vector<std::uint32_t> words((bytes.size + 3) / 4, 0);
    // An empty request may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (bytes.size != 0) {
        std::memcpy(words.data(), bytes.data, bytes.size);
    }
    return words;
}

} // namespace

// The observer base gets a copy of the TAP pointer, and only afterwards is jtag moved into tap_;
// bases are initialised before members, so the copy is never taken from an emptied pointer. The
// base also receives a reference to mode_ before that member is initialised, which works because
// it only stores the address.
target_handler::target_handler(probe_identity& services, std::shared_ptr<tap> jtag,
                               timer_event_list& events, settings_manager& settings,
                               const probe_locations& places)
    : tap_settings_observer(jtag, settings, services, mode_), services_(&services),
      tap_(std::move(jtag)), events_(&events), settings_(&settings), trace_file_(places) {
    tdd::build_default_table(built_in_);

    // Seeds the session's setting values from what the TAP and the server use at present, so that
    // a host reading a setting before writing it sees the real state.
    probe_settings& values = settings.probe_values().probe;
    values.timeout_scale = tap_->timeout_factor();
    values.log_level = static_cast<std::uint32_t>(global_log_level());
    values.jtag_logging = tap_->scan_logging();
    // The clock has one source of truth in either case. A TAP that keeps its own clock decides,
    // and its value is written to the probe's store; otherwise the stored clock decides and is
    // given to the TAP.
    if (tap_->keeps_own_clock()) {
        const std::uint32_t clock = tap_->jtag_clock();
        values.jtag_clock = clock;
        services.save_jtag_clock(clock);
    } else {
        const std::uint32_t clock = services.load_jtag_clock();
        values.jtag_clock = clock;
        tap_->set_jtag_clock(clock);
    }

    // From here on a changed setting can call the on_ methods of this object. They need the TAP,
    // so registration waits until it is in place and the initial values are set.
    settings.set_observer(this);

    log_message(255, 255, server_log_level::info, source_name,
                "Probe initialised, waiting for first host command to set operating mode.\n");
    log_message(
        255, 255, server_log_level::info, source_name, "Firmware: %d.%d.%d.%d : %s, %s\n",
        static_cast<int>(services.firmware_major()), static_cast<int>(services.firmware_minor()),
        static_cast<int>(services.firmware_patch()), static_cast<int>(services.firmware_build()),
        services.build_date().c_str(), services.build_time().c_str());
    if (services.dhcp_supported()) {
        log_message(255, 255, server_log_level::info, source_name, "DHCP support %sabled.\n",
                    services.dhcp_enabled() ? "en" : "dis");
    }
    log_message(255, 255, server_log_level::info, source_name, "JTAG clock frequency = %uHz\n",
                services.load_jtag_clock());
}

// Only unregisters when this handler is still the registered observer; a newer handler that has
// taken its place stays registered.
target_handler::~target_handler() {
    // The settings manager may outlive this handler; it must not call into it afterwards.
    if (settings_->observer() == static_cast<settings_observer*>(this)) {
        settings_->set_observer(nullptr);
    }
    // The SoC handlers were given the addresses of table_, socs_ and mode_. Emptying the list in
    // the destructor's body lets them go while those members still exist, whatever order the
    // members are declared in.
    ir_length_hint_.clear();
    teams_.clear();
    table_copy_.clear();
    table_.rows.clear();
    socs_.clear();
}

// The handler receives addresses, not copies, of the table, the SoC list and the mode. It
// therefore sees later changes to them, and it must not be used after this object is gone, nor may
// this object be moved in memory.
std::shared_ptr<soc> target_handler::create_soc_handler(std::uint32_t soc_number) {
    soc_creation creation;
    creation.soc_number = soc_number;
    creation.services = services_;
    creation.jtag = tap_;
    creation.events = events_;
    creation.table = &table_;
    creation.settings = settings_;
    creation.socs = &socs_;
    creation.mode = &mode_;
    return make_soc_handler(creation);
}

void target_handler::require_core_mode() const {
    // Raised as not_available, so the host can tell a command that comes too early from one with a
    // bad SoC number.
    if (!in_core_mode(mode_)) {
        exceptions::raise_category_error(exceptions::code::not_available, not_allowed_text);
    }
}

// The mode is checked before the number: in uncommitted or scan-only mode even a nonsensical SoC
// gives "Command not allowed yet". The returned reference is good only until the SoC list is
// cleared or rebuilt.
soc& target_handler::lookup_soc(std::uint32_t soc_number) {
    require_core_mode();
    // Both limits are needed, because rebuild_from_table sets soc_count_ first and then fills
    // socs_ one by one. With a count of 3 and one handler built so far, SoC 1 is refused instead
    // of read past the end of the list.
    if (soc_number >= soc_count_ || soc_number >= socs_.size()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, invalid_soc_text);
    }
    return *socs_[soc_number];
}

// The way by which core_teams reaches a SoC. The lookup repeats the mode and range checks, and the
// selection lasts exactly as long as the call, also when the call throws, so that a team operation
// can move on to the next SoC.
void target_handler::with_soc(std::uint32_t soc_number, const std::function<void(soc&)>& call) {
    soc& s = lookup_soc(soc_number);
    scoped_mux_in_soc selection(&s, tap_.get(), &table_);
    call(s);
}

// The common path of the commands for one SoC. The call runs before forward returns, so the
// lambdas can capture the caller's arguments by reference. The log entry precedes the lookup and
// thus records refused commands too. The SoC stays selected until the result has been computed and
// is deselected on every way out, including an exception. Being declared auto, the function
// returns by value and gives void for calls without a result.
template <typename Call>
auto target_handler::forward(const target_id& id, const char* source, Call&& call) {
    log_message(log_unit(id.soc), log_unit(id.core), server_log_level::debug, source, "\n");
    soc& s = lookup_soc(id.soc);
    scoped_mux_in_soc selection(&s, tap_.get(), &table_);
    return call(s);
}

// Chain, table and settings.

void target_handler::autodetect(const std::vector<std::uint8_t>& ir_lengths) {
    log_message(255, 255, server_log_level::debug, "autodetect", "\n");
    // Only an uncommitted probe may detect; a repeated autodetect is refused until a probe reset
    // has thrown the old SoCs away.
    if (mode_ != operating_mode::uncommitted) {
        exceptions::raise_category_error(exceptions::code::not_available, autodetect_locked_text);
    }
    log_message(255, 255, server_log_level::info, "autodetect",
                " AutoDetecting the Target configuration\n");
    // The mode changes before discovery starts: discovery works on this object, and lookup_soc
    // refuses anything in uncommitted mode. The IR lengths are kept because do_idle runs discovery
    // again with the same hint.
    mode_ = operating_mode::autodetect;
    ir_length_hint_ = ir_lengths;
    try {
        // Catching everything and rethrowing leaves the error as it was for the host while the
        // state goes back to uncommitted, so autodetect can simply be tried again.
        determine_target_and_create(*this, ir_length_hint_);
    } catch (...) {
        // Uncommitted means no SoCs and no teams, whatever discovery had built.
        socs_.clear();
        teams_.clear();
        mode_ = operating_mode::uncommitted;
        throw;
    }
}

std::uint32_t target_handler::probe(reply_area buffer) {
    log_message(255, 255, server_log_level::debug, "probe", "\n");
    // The two modes without a table are refused separately, each with a text that tells the host
    // what stands in the way.
    if (mode_ == operating_mode::scan_only) {
        exceptions::raise_category_error(exceptions::code::not_available, probe_scan_only_text);
    }
    if (mode_ == operating_mode::uncommitted) {
        exceptions::raise_category_error(exceptions::code::not_available, probe_uncommitted_text);
    }
    // The table writer wants whole words; the reply area may start anywhere.
    std::vector<std::uint32_t> words((buffer.capacity + 3) / 4, 0);
    // The limit passed is the real capacity, not the rounded-up size of the vector. With a
    // capacity of 10 bytes the vector has 12, but the table may use only 10, so the copy below
    // stays within the reply.
    const std::size_t written =
        tdd::write_table(table_, reinterpret_cast<std::uint8_t*>(words.data()), buffer.capacity);
    if (written != 0) {
        std::memcpy(buffer.data, words.data(), written);
    }
    return static_cast<std::uint32_t>(written);
}

void target_handler::load_table(request_bytes table) {
    log_message(255, 255, server_log_level::debug, "load_table", "\n");
    // A table is accepted as the first command or as a replacement for an earlier table. After
    // autodetect or raw scans it is refused, and the existing state is left alone.
    if (mode_ == operating_mode::uncommitted) {
        log_message(255, 255, server_log_level::info, "load_table",
                    "  first command is Load Table, attempting to load table\n");
        mode_ = operating_mode::table;
    } else if (mode_ != operating_mode::table) {
        exceptions::raise_category_error(exceptions::code::not_available, load_table_locked_text);
    }

    // The old handlers refer to table_, which read_table is about to fill anew, so they go first.
    // This also means that a failed reload does not bring the previous table's SoCs back.
    socs_.clear();
    teams_.clear();
    try {
        // A failure at any step, from reading the table to loading a single SoC, undoes the whole
        // load. The host gets the original text, but under command_fatal whatever the first
        // error's code was.
        rebuild_from_table(table);
    } catch (const exceptions::base_exception& e) {
        log_message(255, 255, server_log_level::exception, "load_table", "%s\n", e.what());
        log_message(255, 255, server_log_level::error, "load_table",
                    "  Load Table Failed!, Reverting to uncommitted mode\n");
        socs_.clear();
        teams_.clear();
        mode_ = operating_mode::uncommitted;
        exceptions::raise_category_error(exceptions::code::command_fatal, e.what());
    }
    log_message(255, 255, server_log_level::info, "load_table",
                "  All Tables Loaded, Entering Table Driven Mode\n");
}

void target_handler::rebuild_from_table(request_bytes table) {
    const std::vector<std::uint32_t> words = aligned_copy(table);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
    // The byte size of the request is passed along, not that of the padded copy, so the zeros
    // added for alignment are not taken for table data.
    tdd::read_table(bytes, table.size, table_);

    // The counts are 8 bits wide: a table they cannot carry is refused, not cut short.
    if (table_.rows.size() > max_count) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, too_many_socs_text);
    }
    const std::vector<std::uint8_t> ir_lengths = tdd::ir_lengths_of_table(table_);
    if (ir_lengths.size() > max_count) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         handler_too_many_taps_text);
    }
    // The TAP must know the IR length of each device in the chain before the loop below, since
    // selecting and loading a SoC goes through it.
    tap_->set_ir_lengths(ir_lengths);

    // The cast cannot lose anything, because tables with more than max_count rows were refused
    // above.
    soc_count_ = static_cast<std::uint8_t>(table_.rows.size());
    for (std::uint32_t i = 0; i < soc_count_; ++i) {
        std::shared_ptr<soc> handler = create_soc_handler(i);
        // The handler enters the list before it is loaded, so at that moment it can already be
        // found at its own index, and the list holds the SoCs in table row order.
        socs_.push_back(handler);
        const tdd::soc& row = table_.rows[i];
        // Only SoCs behind a hub get a position. inquiry relies on this: it takes position 0 to
        // mean that there is no hub.
        if (behind_mux(row.tap_type)) {
            handler->set_mux_position(row.pos_in_chain);
        }
        // Made anew for each SoC and ended before the next turn of the loop, so two SoCs are not
        // selected at once.
        scoped_mux_in_soc selection(handler.get(), tap_.get(), &table_);
        handler->load_table();
    }

    const std::size_t size = tdd::table_size(bytes, table.size);
    // Keeps only as many bytes as table_size counts, which can be fewer than the request carried.
    // It comes last, so the copy is taken from a table whose SoCs have all loaded.
    table_copy_.assign(table.data, table.data + size);
}

std::string target_handler::read_setting_list(bool include_values) {
    return settings_->read_setting_list(include_values);
}

std::uint32_t target_handler::read_setting(const target_id& id, int scope,
                                           const std::string& name) {
    // Needs no core mode and selects no SoC, as settings belong to the session; the SoC and core
    // numbers go to the settings manager along with the scope. The log entry follows the read
    // because it shows the value.
    const std::uint32_t value = settings_->read_setting(scope, id.soc, id.core, name);
    log_message(log_unit(id.soc), log_unit(id.core), server_log_level::debug, "read_setting",
                "read of setting %s == 0x%08x\n", name.c_str(), value);
    return value;
}

void target_handler::write_setting(const target_id& id, int scope, const std::string& name,
                                   std::uint32_t value) {
    log_message(log_unit(id.soc), log_unit(id.core), server_log_level::debug, "write_setting",
                "write of setting %s = 0x%08x\n", name.c_str(), value);
    // The settings manager may call back into the on_ methods of this same object before this
    // returns, and their refusals come out through here. The log entry is written first, so a
    // refused write can be seen as well.
    settings_->write_setting(scope, id.soc, id.core, name, value);
}

operating_mode target_handler::get_mode() {
    log_message(255, 255, server_log_level::debug, "get_mode", "\n");
    return mode_;
}

void target_handler::enable_core(const target_id& id, bool enable) {
    forward(id, "enable_core",
            [&](soc& s) { s.enable_core(id.core, static_cast<std::uint8_t>(enable ? 1 : 0)); });
}

// JTAG and reset.

void target_handler::doing_jtag_scans() {
    // Called ahead of raw JTAG work. From uncommitted it commits the probe to scan-only mode. In a
    // core mode it keeps the mode but sets raw_jtag_active_, which stops do_idle from putting its
    // own scans between the host's until an inquiry clears the flag. In scan-only mode there is
    // nothing left to do.
    if (mode_ == operating_mode::uncommitted) {
        log_message(255, 255, server_log_level::info, "doing_jtag_scans",
                    "  first command is JTAG Scan, entering Scan Only Mode !!\n");
        mode_ = operating_mode::scan_only;
        // The result is dropped on purpose; only the act of reading the line counts.
        if (tap_->adapter_kind() == side_band_adapter) {
            (void)tap_->get_sideband(sideband::trace_flush);
        }
        // The list has one element, so the chain is taken as a single device with an IR of 32
        // bits.
        tap_->set_ir_lengths({32});
    } else if (in_core_mode(mode_)) {
        raw_jtag_active_ = true;
    }
}

// The asynchronous type uses the TRST line and the synchronous one the state machine; any other
// type, including those meant for cores, does both. As raw JTAG work it can commit an uncommitted
// probe to scan-only mode.
void target_handler::tap_reset(reset_type type) {
    log_message(255, 255, server_log_level::debug, "tap_reset", "%s\n",
                reset_type_text(type).c_str());
    doing_jtag_scans();
    int mode = reset_mode::both;
    if (type == reset_type::tap_async) {
        mode = reset_mode::trst;
    } else if (type == reset_type::tap_sync) {
        mode = reset_mode::state_machine;
    }
    tap_->tap_reset(mode);
}

void target_handler::jtag_scan(std::uint32_t ir_bits, request_bytes ir_in, reply_area ir_out,
                               std::uint32_t dr_bits, request_bytes dr_in, reply_area dr_out) {
    log_message(255, 255, server_log_level::debug, "jtag_scan", "ir bits:%d dr bits:%d\n",
                static_cast<int>(ir_bits), static_cast<int>(dr_bits));
    const std::size_t ir_size = scan_bytes(ir_bits);
    const std::size_t dr_size = scan_bytes(dr_bits);
    // A null buffer means that the host leaves that direction out, and it is not checked. The
    // others must hold their bits in whole bytes: 5 IR bits need 1 byte, 33 DR bits need 5. The
    // test precedes doing_jtag_scans, so a malformed request neither commits the mode nor pauses
    // the idle work.
    if ((ir_in.data != nullptr && ir_in.size < ir_size) ||
        (ir_out.data != nullptr && ir_out.capacity < ir_size) ||
        (dr_in.data != nullptr && dr_in.size < dr_size) ||
        (dr_out.data != nullptr && dr_out.capacity < dr_size)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, scan_data_short_text);
    }
    doing_jtag_scans();
    jtag_scan_bytes(*tap_, ir_bits, ir_in.data, ir_out.data, dr_bits, dr_in.data, dr_out.data);
}

void target_handler::reset(const target_id& id, reset_type type) {
    // Every type but probe concerns cores and belongs to the SoC, so it needs a core mode. Only a
    // probe reset is handled below, and it works in each mode.
    if (type != reset_type::probe) {
        forward(id, "reset", [&](soc& s) { s.reset(id.core, id.thread, type); });
        return;
    }
    log_message(log_unit(id.soc), log_unit(id.core), server_log_level::debug, "reset", "\n");
    // Reconnecting comes first and happens even when uncommitted. That gives a retryable_tap its
    // chance to build the real TAP. If it throws, the SoCs, the teams and the mode stay as they
    // were.
    tap_->reconnect();
    if (mode_ == operating_mode::uncommitted) {
        return;
    }
    // The cores are released while their handlers still exist, then the handlers go. In scan-only
    // mode the list is empty and only the mode changes.
    for (const auto& s : socs_) {
        s->release_cores();
    }
    socs_.clear();
    teams_.clear();
    mode_ = operating_mode::uncommitted;
    // A setting of 0 stands for JTAG, as in on_tap_protocol. For any other protocol no call is
    // made here.
    if (settings_->probe_values().probe.tap_protocol == 0) {
        tap_->set_protocol(jtag_protocol::jtag);
    }
    log_message(255, 255, server_log_level::info, "reset",
                "XQ Reset Issued - removing all core information and reverting to uncommitted "
                "mode\n");
}

// Run control and teams.

void target_handler::suspend(const std::vector<target_id>& targets) {
    require_core_mode();
    // core_teams is made for this one command and works directly on teams_, so changes to the
    // teams outlast it. The first callback gives it a SoC switched in behind its hub; the second
    // asks for the list's size at the moment of use.
    core_teams(
        teams_,
        [this](std::uint32_t n, const std::function<void(soc&)>& call) { with_soc(n, call); },
        [this] { return socs_.size(); })
        .suspend(targets);
}

void target_handler::resume(const std::vector<target_id>& targets, std::uint32_t step_count) {
    require_core_mode();
    // The step count goes on unchanged and holds for the whole target list.
    core_teams(
        teams_,
        [this](std::uint32_t n, const std::function<void(soc&)>& call) { with_soc(n, call); },
        [this] { return socs_.size(); })
        .resume(targets, step_count);
}

std::uint32_t target_handler::create_team(const std::vector<target_id>& members) {
    require_core_mode();
    // The new team is recorded in teams_, whose number the host then uses for delete_team. A probe
    // reset, a new table or a failed autodetect empties the map, which ends all such numbers.
    return core_teams(
               teams_,
               [this](std::uint32_t n, const std::function<void(soc&)>& call) {
                   with_soc(n, call);
               },
               [this] { return socs_.size(); })
        .create_team(members);
}

void target_handler::delete_team(std::int32_t team) {
    require_core_mode();
    core_teams(
        teams_,
        [this](std::uint32_t n, const std::function<void(soc&)>& call) { with_soc(n, call); },
        [this] { return socs_.size(); })
        .delete_team(team);
}

const team_map& target_handler::list_teams() {
    // Has no mode check, as an uncommitted probe simply has no teams. The reference is to the live
    // map, so it must be read before another command changes the teams.
    return teams_;
}

void target_handler::inquiry(const target_id& id, inquiry_result& result) {
    log_message(log_unit(id.soc), log_unit(id.core), server_log_level::debug, "inquiry", "\n");
    require_core_mode();
    // An inquiry shows that the host has returned to debugging cores, so the idle work may resume.
    // The flag is cleared before the lookup and so also when the SoC number turns out to be bad.
    raw_jtag_active_ = false;
    soc& s = lookup_soc(id.soc);
    try {
        // The selection sits inside the try block because switching in a device without power can
        // fail in the same way as the inquiry. Of the SoC calls made here, this is the one that
        // also passes the sub-thread.
        scoped_mux_in_soc selection(&s, tap_.get(), &table_);
        s.inquiry(id.core, id.thread, id.sub_thread, result);
    } catch (const exceptions::core_not_powered&) {
        // A device behind a hub that has lost its power is a state, not a failure.
        if (s.mux_position() == 0) {
            throw;
        }
        // The host sees a successful inquiry with pc 0 and status 18, so its polling goes on and
        // can notice when the device returns.
        result.pc = 0;
        result.status = powered_off_status;
        result.status_data = 0;
    }
}

// Memory.

std::uint16_t target_handler::read_memory(const target_id& id, std::uint32_t guest_id,
                                          std::uint32_t operation_count, std::uint32_t memory_type,
                                          std::uint32_t asid, std::uint32_t element_size,
                                          std::uint32_t element_count, std::uint64_t address,
                                          reply_area buffer) {
    // The reply area is passed straight through, so the SoC writes the data into the reply itself
    // and no copy is made here; the return value comes from the SoC unchanged.
    return forward(id, "read_memory", [&](soc& s) {
        return s.read_memory(id.core, id.thread, guest_id, operation_count, memory_type, asid,
                             element_size, element_count, address, buffer);
    });
}

void target_handler::write_memory(const target_id& id, std::uint32_t guest_id,
                                  std::uint32_t operation_count, std::uint32_t memory_type,
                                  std::uint32_t asid, std::uint32_t element_size,
                                  std::uint32_t element_count, std::uint64_t address,
                                  request_bytes data) {
    forward(id, "write_memory", [&](soc& s) {
        s.write_memory(id.core, id.thread, guest_id, operation_count, memory_type, asid,
                       element_size, element_count, address, data);
    });
}

std::uint16_t target_handler::read_memory_list(const target_id& id, request_bytes list,
                                               reply_area buffer) {
    return forward(id, "read_memory_list",
                   [&](soc& s) { return s.read_memory_list(id.core, id.thread, list, buffer); });
}

void target_handler::write_memory_list(const target_id& id, request_bytes list) {
    forward(id, "write_memory_list",
            [&](soc& s) { s.write_memory_list(id.core, id.thread, list); });
}

std::uint32_t target_handler::read_mod_write(const target_id& id, std::uint32_t guest_id,
                                             std::uint32_t operation_count,
                                             std::uint32_t memory_type, std::uint32_t asid,
                                             const rmw_operation& operation,
                                             std::uint32_t element_size, std::uint64_t address,
                                             std::uint64_t new_value, std::uint64_t modify_mask,
                                             reply_area buffer) {
    return forward(id, "read_mod_write", [&](soc& s) {
        return s.read_mod_write(id.core, id.thread, guest_id, operation_count, memory_type, asid,
                                operation, element_size, address, new_value, modify_mask, buffer);
    });
}

// Registers and contexts.

void target_handler::read_register_list(const target_id& id, std::uint32_t guest_id,
                                        std::uint32_t tc_id, const register_list_out& registers) {
    forward(id, "read_register_list",
            [&](soc& s) { s.read_register_list(id.core, id.thread, guest_id, tc_id, registers); });
}

void target_handler::write_register_list(const target_id& id, std::uint32_t guest_id,
                                         std::uint32_t tc_id, const register_list_in& registers) {
    forward(id, "write_register_list",
            [&](soc& s) { s.write_register_list(id.core, id.thread, guest_id, tc_id, registers); });
}

void target_handler::read_mod_write_registers(const target_id& id, std::uint32_t guest_id,
                                              std::uint32_t tc_id, const rmw_operation& operation,
                                              std::uint64_t new_value, std::uint64_t modify_mask,
                                              const register_list_out& old_values,
                                              const register_list_out& new_values) {
    forward(id, "read_mod_write_registers", [&](soc& s) {
        // Both register lists are outputs: one for the values before the change, one for those
        // after it.
        s.read_mod_write_registers(id.core, id.thread, guest_id, tc_id, operation, new_value,
                                   modify_mask, old_values, new_values);
    });
}

std::uint16_t target_handler::read_context(const target_id& id, std::uint32_t guest_id,
                                           std::uint32_t tc_id, std::uint32_t context,
                                           std::uint16_t context_size, reply_area buffer) {
    return forward(id, "read_context", [&](soc& s) {
        return s.read_context(id.core, id.thread, guest_id, tc_id, context, context_size, buffer);
    });
}

void target_handler::write_context(const target_id& id, std::uint32_t guest_id, std::uint32_t tc_id,
                                   std::uint32_t context, std::uint16_t context_size,
                                   request_bytes data) {
    forward(id, "write_context", [&](soc& s) {
        s.write_context(id.core, id.thread, guest_id, tc_id, context, context_size, data);
    });
}

// Channels.

std::uint32_t target_handler::read_channel(const target_id& id, std::uint32_t channel_no,
                                           std::uint32_t requested, reply_area buffer) {
    return forward(id, "read_channel", [&](soc& s) {
        return s.read_channel(id.core, id.thread, channel_no, requested, buffer);
    });
}

std::uint32_t target_handler::write_channel(const target_id& id, std::uint32_t channel_no,
                                            std::uint32_t bytes_to_write, request_bytes data) {
    return forward(id, "write_channel", [&](soc& s) {
        return s.write_channel(id.core, id.thread, channel_no, bytes_to_write, data);
    });
}

std::uint32_t target_handler::channel_space(const target_id& id, std::uint32_t channel_no) {
    return forward(id, "channel_space",
                   [&](soc& s) { return s.channel_space(id.core, id.thread, channel_no); });
}

std::uint32_t target_handler::channel_data_available(const target_id& id,
                                                     std::uint32_t channel_no) {
    return forward(id, "channel_data_available", [&](soc& s) {
        return s.channel_data_available(id.core, id.thread, channel_no);
    });
}

int target_handler::channel_state(const target_id& id) {
    // A host may ask for the channel state before any cores are known. Instead of the error that
    // lookup_soc would raise, it gets 0. The log entry is repeated here because forward, which
    // otherwise writes it, is not reached.
    if (!in_core_mode(mode_) || id.soc >= socs_.size()) {
        log_message(log_unit(id.soc), log_unit(id.core), server_log_level::debug, "channel_state",
                    "\n");
        return 0;
    }
    return forward(id, "channel_state",
                   [&](soc& s) { return s.channel_state(id.core, id.thread); });
}

// System shape.

void target_handler::read_system_config(std::uint32_t& soc_count) {
    log_message(255, 255, server_log_level::debug, "read_system_config", "\n");
    soc_count = soc_count_;
}

void target_handler::read_soc_config(const target_id& id, std::uint32_t (&words)[2]) {
    // The copy has core 255, the number for no core, so the log entry does not name a core that
    // the command is not about. The SoC number used for the lookup is unchanged.
    target_id whole_soc = id;
    whole_soc.core = 255;
    forward(whole_soc, "read_soc_config", [&](soc& s) { s.read_soc_config(words); });
}

void target_handler::read_core_config(const target_id& id, core_config_record& record) {
    forward(id, "read_core_config", [&](soc& s) { s.read_core_config(id.core, record); });
}

// Caches, TLB and thread contexts.

void target_handler::cache_op(const target_id& id, std::uint64_t address, std::uint32_t line_size,
                              std::uint32_t operation, std::uint32_t count, std::uint32_t flags) {
    forward(id, "cache_op", [&](soc& s) {
        s.cache_op(id.core, id.thread, address, line_size, operation, count, flags);
    });
}

cache_counts target_handler::read_cache(const target_id& id, std::uint32_t type,
                                        std::uint32_t start, std::uint32_t count,
                                        std::uint32_t ways, const cache_flags& flags,
                                        reply_area buffer, std::uint16_t& byte_count) {
    return forward(id, "read_cache", [&](soc& s) {
        // There are two results: the counts are returned, and byte_count is set through the
        // reference while the data goes into the buffer.
        return s.read_cache(id.core, id.thread, type, start, count, ways, flags, buffer,
                            byte_count);
    });
}

void target_handler::write_cache(const target_id& id, std::uint32_t type, std::uint32_t start,
                                 std::uint32_t count, std::uint32_t ways, std::uint32_t tag_count,
                                 std::uint32_t data_count, std::uint32_t word_size,
                                 std::uint8_t tag_only, request_bytes data) {
    forward(id, "write_cache", [&](soc& s) {
        s.write_cache(id.core, id.thread, type, start, count, ways, tag_count, data_count,
                      word_size, tag_only, data);
    });
}

std::uint32_t target_handler::get_tc_list(const target_id& id, reply_area buffer) {
    return forward(id, "get_tc_list",
                   [&](soc& s) { return s.get_tc_list(id.core, id.thread, buffer); });
}

tc_status_result target_handler::get_tc_status(const target_id& id) {
    return forward(id, "get_tc_status",
                   [&](soc& s) { return s.get_tc_status(id.core, id.thread); });
}

void target_handler::tlb_access(const target_id& id, std::uint32_t index, bool read, bool guest,
                                std::uint64_t& entrylo0, std::uint64_t& entrylo1,
                                std::uint64_t& entryhi, std::uint64_t& pagemask,
                                std::uint32_t& guestctl1, std::uint32_t& further) {
    forward(id, "tlb_access", [&](soc& s) {
        // The entry fields are references whichever way the access goes, so one call serves both
        // reading and writing. The SoC interface takes the two flags as bytes of 0 or 1.
        s.tlb_access(id.core, id.thread, index, static_cast<std::uint8_t>(read ? 1 : 0),
                     static_cast<std::uint8_t>(guest ? 1 : 0), entrylo0, entrylo1, entryhi,
                     pagemask, guestctl1, further);
    });
}

void target_handler::bind_tc(const target_id& id, std::uint32_t tc, std::uint32_t start_address) {
    forward(id, "bind_tc", [&](soc& s) { s.bind_tc(id.core, id.thread, tc, start_address); });
}

// Trace.

std::uint32_t target_handler::configure_trace(const target_id& id, std::uint32_t trace_cmd,
                                              std::uint32_t trace_type,
                                              std::uint32_t connection_or_size,
                                              std::uint32_t channel_or_port, std::uint64_t offset,
                                              const std::string& filename) {
    log_message(log_unit(id.soc), log_unit(id.core), server_log_level::debug, "configure_trace",
                "\n");
    // Called only for its checks: a wrong mode or SoC number is refused before any trace file is
    // created or changed.
    lookup_soc(id.soc);
    const std::string name = filename;
    // The trace file is prepared before the SoC's own selection is opened: writing the
    // configuration file selects the SoC (and maybe the next one) itself, and a hub cannot
    // switch in a position that is already in.
    if ((trace_cmd == trace_to_file || trace_cmd == trace_to_file_stop) &&
        services_->model_number() == static_cast<std::int32_t>(qb34_model)) {
        prepare_trace_file(id, trace_cmd, name);
    }
    soc& s = lookup_soc(id.soc);
    scoped_mux_in_soc selection(&s, tap_.get(), &table_);
    return s.configure_trace(id.core, trace_cmd, trace_type, connection_or_size, channel_or_port,
                             offset);
}

void target_handler::prepare_trace_file(const target_id& id, std::uint32_t trace_cmd,
                                        const std::string& name) {
    // Starting without a name is refused, while stopping without one is allowed and hands the
    // empty name on. The configuration is written before set_trace_file, so if that fails the
    // previous trace file stays set.
    if (!name.empty()) {
        write_trace_config_file(id, name);
    } else if (trace_cmd == trace_to_file) {
        exceptions::raise_category_error(exceptions::code::command_fatal, no_output_file_text);
    }
    trace_file_.set_trace_file(name);
}

void target_handler::write_trace_config_file(const target_id& id, const std::string& name) {
    const std::string& home = trace_file_.home();
    std::ofstream out;
    {
        // The inner block ends this SoC's selection before the next SoC is selected below. The
        // stream is declared outside it because both SoCs write to the same file.
        soc& s = lookup_soc(id.soc);
        scoped_mux_in_soc selection(&s, tap_.get(), &table_);
        // Tested before the file is opened, so a refused name neither creates a file nor empties
        // an existing one. The name is appended to home directly, with no separator added here.
        if (!trace_output_file::is_relative_trace_path(name)) {
            exceptions::raise_category_error(exceptions::code::bad_parameter,
                                             trace_output_file::not_relative_text);
        }
        const std::string tcf_name = trace_file_.tcf_name_for(home + name);
        out.open(tcf_name, std::ios::out | std::ios::trunc);
        if (!out) {
            exceptions::raise_category_error(exceptions::code::command_fatal, tcf_create_text);
        }
        s.write_trace_config(out);
    }
    const std::uint32_t next = id.soc + 1;
    // A MIPS CM in the row right after the traced SoC adds its configuration to the same file:
    // tracing SoC 0 with a CM as SoC 1 writes SoC 0's part first, then the CM's. The size test
    // comes first, so the last SoC has no successor to examine.
    if (next < socs_.size() && is_mips_cm(static_cast<int>(next), *tap_, table_)) {
        soc& cm = *socs_[next];
        scoped_mux_in_soc selection(&cm, tap_.get(), &table_);
        cm.write_trace_config(out);
    }
    // Closing flushes the stream, so the configuration file is complete on disk before the trace
    // tree is opened.
    out.close();
    trace_file_.open_trace_tree(home + name, home);
}

void target_handler::poll_trace(const target_id& id, trace_poll_result& result) {
    forward(id, "poll_trace", [&](soc& s) { s.poll_trace(id.core, result); });
}

void target_handler::imtr_count(const target_id& id, std::uint64_t imtr_num,
                                imtr_count_result& result) {
    forward(id, "imtr_count", [&](soc& s) { s.imtr_count(id.core, imtr_num, result); });
}

// Command lists and events.

std::uint32_t target_handler::dcl_setup_command_list(const target_id& id, std::uint32_t dcl_version,
                                                     request_bytes list_word_counts,
                                                     request_bytes command_words,
                                                     std::uint32_t& command_list_id) {
    return forward(id, "dcl_setup_command_list", [&](soc& s) {
        // The SoC's result is returned, while the new list's number comes back through
        // command_list_id. The host needs that number to attach, detach or remove the list.
        return s.dcl_setup_command_list(id.core, id.thread, dcl_version, list_word_counts,
                                        command_words, command_list_id);
    });
}

std::uint32_t target_handler::dcl_remove_command_list(const target_id& id,
                                                      std::uint32_t dcl_version,
                                                      std::uint32_t command_list_id) {
    return forward(id, "dcl_remove_command_list", [&](soc& s) {
        return s.dcl_remove_command_list(id.core, id.thread, dcl_version, command_list_id);
    });
}

std::uint32_t target_handler::dcl_attach_command_list(const target_id& id,
                                                      std::uint32_t dcl_version,
                                                      std::uint32_t command_list_id,
                                                      std::uint32_t event_id) {
    return forward(id, "dcl_attach_command_list", [&](soc& s) {
        return s.dcl_attach_command_list(id.core, id.thread, dcl_version, command_list_id,
                                         event_id);
    });
}

std::uint32_t target_handler::dcl_detach_command_list(const target_id& id,
                                                      std::uint32_t dcl_version,
                                                      std::uint32_t command_list_id,
                                                      std::uint32_t event_id) {
    return forward(id, "dcl_detach_command_list", [&](soc& s) {
        return s.dcl_detach_command_list(id.core, id.thread, dcl_version, command_list_id,
                                         event_id);
    });
}

std::uint32_t target_handler::dcl_setup_timed_event(const target_id& id, std::uint32_t dcl_version,
                                                    std::uint32_t period, std::uint32_t repeat,
                                                    std::uint32_t& event_id) {
    return forward(id, "dcl_setup_timed_event", [&](soc& s) {
        return s.dcl_setup_timed_event(id.core, id.thread, dcl_version, period, repeat, event_id);
    });
}

std::uint32_t target_handler::dcl_remove_event(const target_id& id, std::uint32_t dcl_version,
                                               std::uint32_t event_id) {
    // Only the named event goes; the core's other command lists and events stay.
    return forward(id, "dcl_remove_event", [&](soc& s) {
        return s.dcl_remove_event(id.core, id.thread, dcl_version, event_id);
    });
}

std::uint32_t target_handler::dcl_flush_all(const target_id& id, std::uint32_t dcl_version) {
    return forward(id, "dcl_flush_all",
                   [&](soc& s) { return s.dcl_flush_all(id.core, id.thread, dcl_version); });
}

bool target_handler::dcl_run_periodic(const target_id& id, std::uint32_t event_id) {
    return forward(id, "dcl_run_periodic",
                   [&](soc& s) { return s.dcl_run_periodic(id.core, id.thread, event_id); });
}

void target_handler::reset_event_history(const target_id& id, std::uint64_t flags) {
    forward(id, "reset_event_history",
            [&](soc& s) { s.reset_event_history(id.core, id.thread, flags); });
}

// Periodic work.

void target_handler::do_idle() {
    // Without cores there is nothing to look after, and during raw JTAG work scans from here would
    // disturb the state the host has set up.
    if (!in_core_mode(mode_) || raw_jtag_active_) {
        return;
    }
    int rediscoveries = 0;
    std::size_t i = 0;
    while (i < socs_.size()) {
        // The walk may rebuild the list; the SoC in hand stays alive until its step is over.
        const std::shared_ptr<soc> current = socs_[i];
        bool keep = true;
        try {
            // The selection ends with the try block. It must be gone before rediscovery below,
            // which rebuilds the SoCs and works on the chain itself.
            scoped_mux_in_soc selection(current.get(), tap_.get(), &table_);
            keep = current->do_idle(mode_);
        } catch (const exceptions::base_exception& e) {
            // One failing SoC is logged and passed over, so those after it still get their turn.
            log_message(log_unit(static_cast<std::uint32_t>(i)), 255, server_log_level::exception,
                        "do_idle", "%s\n", e.what());
            ++i;
            continue;
        }
        if (keep) {
            ++i;
            continue;
        }
        try {
            // A false result from the SoC means that the chain has to be discovered again. The IR
            // lengths given to autodetect are used once more. If discovery fails, the pass ends,
            // as the list can no longer be walked reliably.
            determine_target_and_create(*this, ir_length_hint_);
        } catch (const exceptions::base_exception& e) {
            log_message(255, 255, server_log_level::exception, "do_idle", "%s\n", e.what());
            return;
        }
        // Counts before comparing, so the tenth rediscovery ends the pass, and the walk starts
        // over at the next call.
        if (++rediscoveries >= max_rediscoveries) {
            return;
        }
        // The old index means nothing in the rebuilt list, so the walk begins again with the first
        // SoC, and SoCs already visited are visited again.
        i = 0;
    }
}

void target_handler::log_temperature() {
    double temperature = 0.0;
    try {
        temperature = tap_->temperature();
    } catch (const exceptions::base_exception& e) {
        // The file is opened only to learn whether the device node exists and can be read; nothing
        // is read from it. When it cannot be opened, the error is just logged and the server
        // carries on.
        if (std::FILE* device = std::fopen(fpga_reload_.device_node.c_str(), "r")) {
            std::fclose(device);
            // A probe whose FPGA no longer answers is reloaded, and the server starts again
            // with it.
            const ipc::environment env;
            ipc::process reload = ipc::process::start({"/bin/sh", "-c", fpga_reload_.command}, "",
                                                      env, nullptr, nullptr, nullptr, false);
            // Waits for the reload to finish and ends the server with its exit status. std::exit
            // does not unwind the stack, so destructors of local objects up the call chain do not
            // run.
            std::exit(reload.wait());
        }
        log_message(255, 255, server_log_level::exception, "log_temperature", "%s\n", e.what());
        return;
    }
    // Both limits are exclusive and independent: 50.0 logs nothing, 60.0 gives a debug entry, and
    // 90.0 gives a debug entry and a warning.
    if (temperature > temperature_logged) {
        log_message(255, 255, server_log_level::debug, "log_temperature", "FPGA temp: %f\n",
                    temperature);
    }
    if (temperature > temperature_warning) {
        log_message(255, 255, server_log_level::warning, "log_temperature", "FPGA temp: %f\n",
                    temperature);
    }
}

// Flash devices.

void target_handler::flash_device_configure(const target_id& id, const std::string& name,
                                            std::uint64_t address, std::uint64_t size,
                                            const std::string& settings) {
    const std::string device = name;
    const std::string options = settings;
    forward(id, "flash_device_configure", [&](soc& s) {
        // The address and size go to the SoC unchecked by this layer; the option text is passed on
        // without being parsed here.
        s.flash_device_configure(id.core, id.thread, device, address, size, options);
    });
}

std::uint32_t target_handler::flash_device_list(const target_id& id, reply_area buffer) {
    return forward(id, "flash_device_list",
                   [&](soc& s) { return s.flash_device_list(id.core, id.thread, buffer); });
}

std::uint16_t target_handler::flash_device_settings(const target_id& id, const std::string& name,
                                                    reply_area buffer) {
    const std::string device = name;
    return forward(id, "flash_device_settings", [&](soc& s) {
        return s.flash_device_settings(id.core, id.thread, device, buffer);
    });
}

void target_handler::flash_device_remove(const target_id& id, const std::string& name) {
    const std::string device = name;
    forward(id, "flash_device_remove",
            [&](soc& s) { s.flash_device_remove(id.core, id.thread, device); });
}

void target_handler::flash_device_command(const target_id& id, std::uint32_t flash_cmd,
                                          std::uint64_t address, std::uint64_t size) {
    // Works on an address range and names no device, unlike the configure, settings and remove
    // calls.
    forward(id, "flash_device_command",
            [&](soc& s) { s.flash_device_command(id.core, id.thread, flash_cmd, address, size); });
}
