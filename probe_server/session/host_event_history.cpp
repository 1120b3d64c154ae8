/*
 * Carries reset and power-off events over to the hosts that did not clear them. An inquiry goes
 * through reported, which notes the core's bits and then merges in what this connection is owed; a
 * clear or a reset goes through owe_others, which hands the noted bits to the other connections.
 * Both depend on a live serving object for the protocol pointer, and connection 0 counts as none.
 */
#include "probe_server/session/host_event_history.h"

#include "probe_server/host_protocol.h"

#include <algorithm>
#include <iterator>
#include <vector>

host_event_history::serving::serving(host_event_history& history, const host_protocol& protocol)
    : history_(history) {
    history_.protocol_ = &protocol;
}

host_event_history::serving::~serving() {
    history_.protocol_ = nullptr;
}

void host_event_history::reported(const target_id& id, inquiry_result& result) {
    const std::uint64_t current = protocol_ != nullptr ? protocol_->current_connection() : 0;
    if (current == 0) {
        return;
    }
    const core_key key = key_of(id);
    const bits seen = static_cast<bits>((result.reset_occurred ? reset_bit : 0) |
                                        (result.target_powered_off ? powered_off_bit : 0));
    if (seen != 0) {
        // Noted before the owed bits are merged into result, so reported_ holds what the core
        // itself said; merged bits would be owed to the other hosts a second time.
        reported_[key] |= seen;
    }
    const auto core = owed_.find(key);
    if (core == owed_.end()) {
        return;
    }
    const auto owed = core->second.find(current);
    if (owed == core->second.end()) {
        return;
    }
    result.reset_occurred = result.reset_occurred || (owed->second & reset_bit) != 0;
    result.target_powered_off = result.target_powered_off || (owed->second & powered_off_bit) != 0;
}

void host_event_history::cleared(const target_id& id) {
    owe_others(id, 0);
}

void host_event_history::reset_by_host(const target_id& id) {
    owe_others(id, reset_bit);
}

void host_event_history::owe_others(const target_id& id, bits extra) {
    const std::uint64_t current = protocol_ != nullptr ? protocol_->current_connection() : 0;
    if (current == 0) {
        return;
    }
    const core_key key = key_of(id);
    const auto found = reported_.find(key);
    const bits gone = static_cast<bits>((found != reported_.end() ? found->second : 0) | extra);
    if (found != reported_.end()) {
        reported_.erase(found);
    }
    const std::vector<std::uint64_t> connected = protocol_->connections();
    std::map<std::uint64_t, bits>& owed = owed_[key];
    if (gone != 0) {
        for (const std::uint64_t connection : connected) {
            if (connection != current) {
                // With connections 1 and 2, a reset that 1 saw and cleared is stored here under 2,
                // whose next inquiry shows it although the core no longer does.
                owed[connection] |= gone;
            }
        }
    }
    // A plain clear also settles this connection's own debt; after a reset, what it was owed stays
    // until it clears.
    if (extra == 0) {
        owed.erase(current);
    }
    // Comes last because it can erase the very map that owed refers to, such as an empty one just
    // made by owed_[key].
    drop_gone_connections(connected);
}

void host_event_history::drop_gone_connections(const std::vector<std::uint64_t>& connected) {
    for (auto core = owed_.begin(); core != owed_.end();) {
        for (auto owed = core->second.begin(); owed != core->second.end();) {
            if (owed->second == 0 ||
                std::find(connected.begin(), connected.end(), owed->first) == connected.end()) {
                owed = core->second.erase(owed);
            } else {
                ++owed;
            }
        }
        core = core->second.empty() ? owed_.erase(core) : std::next(core);
    }
}
