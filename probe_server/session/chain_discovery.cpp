#include "probe_server/session/chain_discovery.h"

#include "foundation/log/server_log.h"
#include "jtag/chain/chain_decoding.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/session_common.h"
#include "probe_server/session/target_handler.h"

#include <algorithm>
#include <exception>
#include <string>

namespace {

const char* const discovering_text = "Discovering JTAG Chain\n";
const char* const tap_count_format = "JTAG Chain has %d TAP(s)\n";
const char* const no_taps_text = "JTAG Chain has no TAPs\n";
const char* const failed_format = "Failed to determine target (%s), creating dummy stub !\n";
const char* const too_many_taps_text = "JTAG chain has more TAPs or SoCs than can be counted";
const char* const no_new_tap_format = "No new TAP found on MDH JTAG mux, at position %d\n";
const char* const position_failed_format =
    "Exception discovering cores at MDH JTAG Mux position %d : %s\n";
const char* const not_found_on_mux_text = "Device(s) Not Found on JTAG mux";
const char* const restore_failed_text = "Exception restoring JTAG Mux, trying (async) tap reset\n";

// The TAP's IR-length list when the chain is to be read whole.
constexpr std::uint8_t probe_ir_length = 32;
// The adapter whose trace capture wants its side-band line read before a chain is declared.
constexpr int trace_flush_adapter = 5;
// The FTDI-based adapters that can fall back to the two-wire link.
constexpr int cjtag_capable_adapter_low = 3;
constexpr int cjtag_capable_adapter_high = 4;

constexpr std::size_t max_count = target_handler::max_count;

void log_discovery(int level, const char* source, const char* format, const char* text) {
    log_message(no_unit, no_unit, level, source, format, text);
}

// Row n, appending default rows when the table is shorter.
tdd::soc& row_at(tdd::chain_table& table, std::uint32_t n) {
    if (table.rows.size() <= n) {
        table.rows.resize(static_cast<std::size_t>(n) + 1);
    }
    return table.rows[n];
}

// Creates the SoC handler for SoC n on a row that exists, and appends it.
std::shared_ptr<soc> append_soc(discovery_host& host, std::uint32_t n) {
    row_at(host.chain_table(), n);
    std::shared_ptr<soc> handler = host.create_soc_handler(n);
    host.soc_handlers().push_back(handler);
    return handler;
}

// One SoC with one placeholder core, for a chain that gave nothing usable.
void build_dummy_stub(discovery_host& host, std::uint8_t ir_length) {
    tdd::chain_table& table = host.chain_table();
    host.set_soc_count(1);
    table.header.taps_on_chain = 1;
    table.header.soc_count = 1;
    host.soc_handlers().clear();
    table.rows.assign(1, tdd::soc{});
    std::shared_ptr<soc> handler = host.create_soc_handler(0);
    host.soc_handlers().push_back(handler);
    handler->create_dummy_core(ir_length, placeholder_kind::no_taps, 0);
    table.rows[0].core_count = 0;
    host.jtag().set_ir_lengths({0});
}

bool discover(discovery_host& host, const std::vector<std::uint8_t>& hint, bool may_retry);

// The discovery host of a target handler.
class handler_host final : public discovery_host {
public:
    explicit handler_host(target_handler& handler) : handler_(&handler) {}

    soc_list& soc_handlers() override { return handler_->soc_handlers(); }
    tdd::chain_table& chain_table() override { return handler_->chain_table(); }
    tap& jtag() override { return handler_->jtag(); }
    std::uint32_t tap_protocol_setting() override {
        return handler_->settings().probe_values().probe.tap_protocol;
    }
    void set_soc_count(std::uint8_t count) override { handler_->set_soc_count(count); }
    void set_chain_tap_count(std::uint8_t count) override { handler_->set_chain_tap_count(count); }
    std::shared_ptr<soc> create_soc_handler(std::uint32_t soc_number) override {
        return handler_->create_soc_handler(soc_number);
    }
    void clear_teams() override { handler_->clear_teams(); }

private:
    target_handler* handler_;
};

// The hub whose SoC n was just created: the SoCs of its own cores, then those of the devices
// behind each mux position. n ends past the last SoC created.
void discover_hub(discovery_host& host, std::uint8_t ir_length, std::uint32_t& n,
                  std::int32_t& hub_cores_found) {
    discovery_state& state = chain_discovery_state();
    tdd::chain_table& table = host.chain_table();
    tap& jtag = host.jtag();

    row_at(table, n).taps_per_soc = 0;
    const std::uint32_t first_control = mdh_read_control(static_cast<int>(n), jtag, table);
    const std::uint32_t control = mdh_read_control(static_cast<int>(n), jtag, table);
    const std::int32_t hub_cores = static_cast<std::int32_t>((control >> 1) & 0x3F);
    if (hub_cores != 0) {
        --state.next_core_number;
    }
    while (hub_cores_found < hub_cores) {
        ++n;
        std::shared_ptr<soc> handler = append_soc(host, n);
        const std::int32_t before = hub_cores_found;
        handler->autodetect_tap(ir_length, state.next_core_number, hub_cores_found);
        // Every SoC made here stands for at least one of the hub's cores, so the walk ends.
        if (hub_cores_found <= before) {
            hub_cores_found = before + 1;
        }
        row_at(table, n).taps_per_soc = 0;
    }
    // The hub's TAP is counted once, on the last SoC that stands for it.
    row_at(table, n).taps_per_soc = 1;
    if (hub_cores != 0) {
        ++state.next_core_number;
    }

    const std::vector<std::uint8_t> saved = jtag.ir_lengths();
    const std::uint32_t m = n;
    n = m + 1;
    const std::uint32_t positions = (first_control >> 7) & 0x3F;
    for (std::uint32_t i = 1; i <= positions; ++i) {
        bool appended = false;
        try {
            const discovery_tap_reset_observer observer(m, jtag, table, i, saved);
            const std::vector<std::uint8_t> lengths =
                mdh_mux_in_device(static_cast<int>(m), jtag, table, static_cast<int>(i));
            if (lengths.size() > saved.size()) {
                tdd::soc& row = row_at(table, n);
                row.taps_per_soc = 0;
                // The device follows the hub's TAP in the chain with the position switched in.
                const std::size_t device_tap = tap_position(table, n);
                std::shared_ptr<soc> handler = append_soc(host, n);
                appended = true;
                std::int32_t core_number = 1;
                std::int32_t device_hub_cores = 0;
                handler->autodetect_tap(
                    lengths[device_tap < lengths.size() ? device_tap : lengths.size() - 1],
                    core_number, device_hub_cores);
                tdd::soc& found = row_at(table, n);
                found.taps_per_soc = 0;
                found.tap_type = behind_mux_tap_type(found.tap_type);
                found.pos_in_chain = i;
                handler->set_mux_position(i);
                ++n;
                appended = false;
            } else {
                log_message(no_unit, no_unit, server_log_level::warning, "create_soc_object",
                            no_new_tap_format, static_cast<int>(i));
            }
        } catch (const std::exception& e) {
            // A SoC whose discovery failed is not kept, so the list stays in SoC-number order.
            if (appended) {
                host.soc_handlers().pop_back();
                row_at(table, n) = tdd::soc{};
            }
            mdh_mux_out_device(static_cast<int>(m), jtag, table, saved);
            log_message(no_unit, no_unit, server_log_level::exception, "create_soc_object",
                        position_failed_format, static_cast<int>(i), e.what());
        }
        mdh_mux_out_device(static_cast<int>(m), jtag, table, saved);
    }
}

} // namespace

discovery_host::~discovery_host() = default;

discovery_state& chain_discovery_state() {
    static discovery_state state;
    return state;
}

std::uint32_t behind_mux_tap_type(std::uint32_t tap_type) {
    switch (tap_type) {
    case tdd::tap_types::zel:
        return tdd::tap_types::zel_tap_behind_mux;
    case tdd::tap_types::mips_ejtag:
        return tdd::tap_types::mips_ejtag_behind_mux;
    case tdd::tap_types::mips_cm:
        return tdd::tap_types::mips_cm_behind_mux;
    case tdd::tap_types::mips_oci:
        return tdd::tap_types::mips_oci_behind_mux;
    default:
        return tdd::tap_types::generic_tap_behind_mux;
    }
}

bool is_behind_mux_tap_type(std::uint32_t tap_type) {
    return tap_type >= tdd::tap_types::mips_ejtag_behind_mux &&
           tap_type <= tdd::tap_types::generic_tap_behind_mux;
}

std::uint32_t hub_soc_index(const tdd::chain_table& table, std::uint32_t soc_index,
                            std::uint32_t position) {
    if (soc_index < table.rows.size()) {
        for (std::uint32_t s = soc_index; s > 0; --s) {
            if (!is_behind_mux_tap_type(table.rows[s - 1].tap_type)) {
                return s - 1;
            }
        }
    } else if (position <= soc_index) {
        return soc_index - position;
    }
    throw exceptions::command_error(exceptions::code::command_fatal, not_found_on_mux_text);
}

bool determine_target_and_create(target_handler& handler, const std::vector<std::uint8_t>& hint) {
    handler_host host(handler);
    return determine_target_and_create(host, hint);
}

bool determine_target_and_create(discovery_host& host, const std::vector<std::uint8_t>& hint) {
    return discover(host, hint, true);
}

namespace {

bool discover(discovery_host& host, const std::vector<std::uint8_t>& hint, bool may_retry) {
    const char* const source = "determine_target_and_create";
    discovery_state& state = chain_discovery_state();
    tap& jtag = host.jtag();
    tdd::chain_table& table = host.chain_table();

    // A host's list that the 8-bit counts cannot carry is refused before anything changes.
    if (hint.size() > max_count) {
        throw exceptions::command_error(exceptions::code::bad_parameter, too_many_taps_text);
    }
    std::vector<std::uint8_t> lengths = hint;
    host.soc_handlers().clear();
    state.taps_remaining = 1;
    host.clear_teams();
    if (!state.no_taps_reported) {
        log_discovery(server_log_level::info, source, "%s", discovering_text);
    }

    if (lengths.empty()) {
        if (jtag.adapter_kind() == trace_flush_adapter) {
            (void)jtag.get_sideband(sideband::trace_flush);
        }
        jtag.set_ir_lengths({probe_ir_length});
        lengths = read_ir_lengths(jtag);
        if (lengths.size() > max_count) {
            throw exceptions::command_error(exceptions::code::bad_parameter, too_many_taps_text);
        }
    }

    const auto count = static_cast<std::uint8_t>(lengths.size());
    host.set_chain_tap_count(count);
    host.set_soc_count(count);

    if (count != 0) {
        state.no_taps_reported = false;
        log_message(no_unit, no_unit, server_log_level::info, source, tap_count_format,
                    static_cast<int>(count));
    } else {
        const int adapter = jtag.adapter_kind();
        // Retried once only: a TAP that stays on JTAG must not send discovery round again.
        if (may_retry &&
            (adapter == cjtag_capable_adapter_low || adapter == cjtag_capable_adapter_high) &&
            host.tap_protocol_setting() == 0 && jtag.protocol() == jtag_protocol::jtag) {
            jtag.set_protocol(jtag_protocol::cjtag);
            const bool found = discover(host, hint, false);
            if (!found) {
                jtag.set_protocol(jtag_protocol::jtag);
            }
            return found;
        }
        if (!state.no_taps_reported) {
            log_discovery(server_log_level::error, source, "%s", no_taps_text);
            state.no_taps_reported = true;
        }
    }

    try {
        if (count == 0) {
            build_dummy_stub(host, 0);
            return false;
        }
        table.header.taps_on_chain = count;
        table.header.soc_count = count;
        table.rows.assign(count, tdd::soc{});
        jtag.set_ir_lengths(lengths);
        state.next_core_number = 0;
        std::uint32_t n = 0;
        for (const std::uint8_t ir_length : lengths) {
            create_soc_object(host, ir_length, n);
        }
        if (n > max_count) {
            throw exceptions::command_error(exceptions::code::command_fatal, too_many_taps_text);
        }
        host.set_soc_count(static_cast<std::uint8_t>(n));
        table.header.soc_count = n;
        table.rows.resize(n);
        jtag.set_ir_lengths(lengths);
        return true;
    } catch (const std::exception& e) {
        log_discovery(server_log_level::warning, source, failed_format, e.what());
        build_dummy_stub(host, count == 0 ? 0 : lengths.front());
        return false;
    }
}

} // namespace

void create_soc_object(discovery_host& host, std::uint8_t ir_length, std::uint32_t& soc_number) {
    discovery_state& state = chain_discovery_state();
    if (state.taps_remaining != 1) {
        --state.taps_remaining;
        return;
    }
    std::uint32_t& n = soc_number;
    std::shared_ptr<soc> handler = append_soc(host, n);
    std::int32_t hub_cores_found = 0;
    handler->autodetect_tap(ir_length, state.next_core_number, hub_cores_found);
    // A SoC takes at least its own first TAP; a count of 0 would swallow the rest of the chain.
    const std::uint32_t spanned = std::max<std::uint32_t>(handler->taps_spanned(), 1);
    state.taps_remaining = static_cast<std::int32_t>(spanned);
    tdd::soc& row = row_at(host.chain_table(), n);
    row.taps_per_soc = spanned;
    if (row.tap_type != tdd::tap_types::mips_mdh && row.tap_type != tdd::tap_types::mips_oci_apb) {
        ++n;
        return;
    }
    discover_hub(host, ir_length, n, hub_cores_found);
}

tap_reset_observer::tap_reset_observer(tap& jtag, const tap::reset_observer& observer)
    : id_(jtag.add_reset_observer(observer)), tap_(&jtag) {}

tap_reset_observer::~tap_reset_observer() {
    tap_->remove_reset_observer(id_);
}

discovery_tap_reset_observer::discovery_tap_reset_observer(std::uint32_t hub_soc, tap& jtag,
                                                           const tdd::chain_table& table,
                                                           std::uint32_t position,
                                                           std::vector<std::uint8_t> restore)
    : tap_reset_observer(jtag, [this](int mode) { on_reset(mode); }), hub_soc_(hub_soc),
      tap_(&jtag), table_(&table), position_(position), restore_(std::move(restore)) {}

discovery_tap_reset_observer::~discovery_tap_reset_observer() = default;

void discovery_tap_reset_observer::on_reset(int mode) {
    if (mode == reset_mode::trst || mode == reset_mode::both) {
        // The hub is idle again: its scans must see the chain without the position.
        tap_->set_ir_lengths(restore_);
        (void)mdh_mux_in_device(static_cast<int>(hub_soc_), *tap_, *table_,
                                static_cast<int>(position_));
    }
}

scoped_mux_in_soc::scoped_mux_in_soc(soc* handler, tap* jtag, tdd::chain_table* table)
    : soc_(handler), tap_(jtag), table_(table) {
    mux_position_ = soc_->mux_position();
    if (mux_position_ == 0) {
        return;
    }
    hub_ = hub_soc_index(*table_, soc_->soc_index(), mux_position_);
    saved_ = tap_->ir_lengths();
    const std::vector<std::uint8_t> lengths =
        mdh_mux_in_device(static_cast<int>(hub_), *tap_, *table_, static_cast<int>(mux_position_));
    if (lengths.size() > saved_.size()) {
        changed_ = true;
        observer_id_ = tap_->add_reset_observer([this](int mode) { on_reset(mode); });
        return;
    }
    tap_->set_ir_lengths(saved_);
    throw exceptions::command_error(exceptions::code::command_fatal, not_found_on_mux_text);
}

scoped_mux_in_soc::~scoped_mux_in_soc() {
    if (!changed_) {
        return;
    }
    changed_ = false;
    try {
        tap_->remove_reset_observer(observer_id_);
        mdh_mux_out_device(static_cast<int>(hub_), *tap_, *table_, saved_);
    } catch (...) {
        log_message(static_cast<int>(soc_->soc_index()), no_unit, server_log_level::exception,
                    "~scoped_mux_in_soc", "%s", restore_failed_text);
        try {
            tap_->tap_reset(reset_mode::trst);
        } catch (...) {
            // Nothing more can be done here; the next selection or discovery finds out.
        }
    }
}

void scoped_mux_in_soc::on_reset(int mode) {
    if (changed_ && (mode == reset_mode::trst || mode == reset_mode::both)) {
        tap_->set_ir_lengths(saved_);
        (void)mdh_mux_in_device(static_cast<int>(hub_), *tap_, *table_,
                                static_cast<int>(mux_position_));
    }
}
