#pragma once

// Finding what sits on the JTAG chain and building one SoC handler per SoC, and keeping the
// position of a SoC behind a MIPS Debug Hub (MDH) selected while it is operated.
//
// Discovery (determine_target_and_create) reads the IR lengths of the chain (or takes the
// caller's hint), creates a SoC handler for every SoC in chain order and lets each recognise
// its cores. A SoC may span several TAPs: the TAPs after its first belong to it. A MIPS Debug
// Hub can switch further devices into the chain behind it; discovery probes every position of
// the hub and creates a SoC handler for each device that appears there, noting its position.
// Discovery never fails for what it finds: an empty chain, or an error while the SoCs are
// created, leaves one SoC with one placeholder core (the "dummy stub"). Errors before that
// (reading the IR lengths, declaring the chain) reach the caller.
//
// A SoC found behind a hub is only reachable while the hub has its position switched in:
// scoped_mux_in_soc selects it for the duration of one operation and restores the chain
// afterwards. Both discovery and the selection switch the position in again after a TAP reset
// that pulses nTRST, which returns the hub to its idle state.
//
// The SoC that stands for a hub is the nearest SoC before the selected one whose row is not of
// a behind-the-mux kind, so a hub position without a device does not shift the addressing of
// the SoCs behind later positions.
//
// Discovery keeps process-wide counters, so two discoveries must never run at the same time;
// everything here runs on the serve loop's thread.

#include "cores/framework/soc.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/tap.h"

#include <cstdint>
#include <memory>
#include <vector>

class target_handler;

// What discovery reads and rebuilds of the target handler.
class discovery_host {
public:
    virtual ~discovery_host();
    virtual soc_list& soc_handlers() = 0;
    virtual tdd::chain_table& chain_table() = 0;
    virtual tap& jtag() = 0;
    // The "tap protocol" probe setting.
    virtual std::uint32_t tap_protocol_setting() = 0;
    virtual void set_soc_count(std::uint8_t count) = 0;
    virtual void set_chain_tap_count(std::uint8_t count) = 0;
    // A new SoC handler for that SoC's row; the caller appends it.
    virtual std::shared_ptr<soc> create_soc_handler(std::uint32_t soc_number) = 0;
    virtual void clear_teams() = 0;
};

// The process-wide state of discovery.
struct discovery_state {
    // TAPs still owned by the SoC created last.
    std::int32_t taps_remaining = 1;
    // Running number of the cores found so far.
    std::int32_t next_core_number = 0;
    // "JTAG Chain has no TAPs" was logged and no chain with TAPs has been seen since.
    bool no_taps_reported = false;
};

discovery_state& chain_discovery_state();

// Discovers the chain and creates its SoC handlers. An empty hint reads the IR lengths from
// the chain; a non-empty one is used as it is. True when SoCs were found; false when the dummy
// stub was built instead.
bool determine_target_and_create(discovery_host& host, const std::vector<std::uint8_t>& hint);
bool determine_target_and_create(target_handler& handler, const std::vector<std::uint8_t>& hint);

// Creates the SoC handler that starts at this TAP (a TAP owned by the SoC before does
// nothing), and for a debug hub the SoCs of its own cores and of the devices behind it.
// soc_number is the number of the next SoC and is advanced past the SoCs created.
void create_soc_object(discovery_host& host, std::uint8_t ir_length, std::uint32_t& soc_number);

// The behind-the-mux kind a row's tap_type becomes when its device is found behind a hub.
std::uint32_t behind_mux_tap_type(std::uint32_t tap_type);
// Whether the kind is one of those behind a hub (11 to 15).
bool is_behind_mux_tap_type(std::uint32_t tap_type);

// The SoC that stands for the hub in front of a SoC at the given hub position. Raises code 1
// "Device(s) Not Found on JTAG mux" when no such SoC exists.
std::uint32_t hub_soc_index(const tdd::chain_table& table, std::uint32_t soc_index,
                            std::uint32_t position);

// A registration of a reset observer with a TAP, taken back when the object goes.
class tap_reset_observer {
public:
    tap_reset_observer(tap& jtag, const tap::reset_observer& observer);
    ~tap_reset_observer();
    tap_reset_observer(const tap_reset_observer&) = delete;
    tap_reset_observer& operator=(const tap_reset_observer&) = delete;

    int id() const noexcept { return id_; }

protected:
    tap& jtag() const noexcept { return *tap_; }

private:
    int id_;
    tap* tap_;
};

// While one hub position is probed: a TAP reset that pulses nTRST returns the hub to idle, so
// the chain is declared without the position again (restore) and the position is switched in
// again.
class discovery_tap_reset_observer : public tap_reset_observer {
public:
    discovery_tap_reset_observer(std::uint32_t hub_soc, tap& jtag, const tdd::chain_table& table,
                                 std::uint32_t position, std::vector<std::uint8_t> restore);
    ~discovery_tap_reset_observer();

private:
    void on_reset(int mode);

    std::uint32_t hub_soc_;
    tap* tap_;
    const tdd::chain_table* table_;
    std::uint32_t position_;
    std::vector<std::uint8_t> restore_;
};

// Selects a SoC's hub position for the duration of one operation. Does nothing for a SoC that
// is not behind a hub. Raises code 1 "Device(s) Not Found on JTAG mux" when the position shows
// no device (the chain is left as it was), and passes on the hub's errors (an unpowered device
// raises exceptions::core_not_powered). A failure to restore the chain is logged and answered
// with an nTRST reset of the TAP; it never raises. While the selection lasts, a TAP reset that
// pulses nTRST (and so returns the hub to idle) declares the chain without the position again
// and switches the position in anew.
class scoped_mux_in_soc {
public:
    scoped_mux_in_soc(soc* handler, tap* jtag, tdd::chain_table* table);
    ~scoped_mux_in_soc();
    scoped_mux_in_soc(const scoped_mux_in_soc&) = delete;
    scoped_mux_in_soc& operator=(const scoped_mux_in_soc&) = delete;

    bool changed() const noexcept { return changed_; }

private:
    void on_reset(int mode);

    soc* soc_;
    tap* tap_;
    tdd::chain_table* table_;
    bool changed_ = false;
    std::vector<std::uint8_t> saved_;
    std::uint32_t mux_position_ = 0;
    std::int32_t observer_id_ = -1;
    std::uint32_t hub_ = 0;
};
