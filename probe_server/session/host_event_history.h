#pragma once

// The reset and power-off history of the cores as each host sees it. A core keeps one history,
// and a host clears it once it has handled what it saw; with several hosts connected, the first
// one to clear would hide the event from the others, whose own reset handling would then never
// run. So the session keeps, per host connection and per core, the history bits that the core
// no longer holds because another host cleared it (or reset the core, which clears it too) and
// that this connection has not cleared itself. A host's inquiry reports the core's history plus
// those bits; its reset_event_history clears only its own.
//
//   serving (history, protocol)  for the length of one command: the connection it came on and
//                                the connected hosts, both from the host protocol. Without it,
//                                or on a protocol that names no connection, every call below
//                                leaves the core's answer as it is.
//   reported (id, result)        an inquiry's result: notes the core's history bits and adds
//                                those owed to this connection.
//   cleared (id)                 this host cleared the core's history: the other hosts are owed
//                                what the core had reported since it was last cleared, this
//                                host no longer anything.
//   reset_by_host (id)           this host reset the core: the other hosts are owed a reset as
//                                well as what the core had reported.
//
// History is per core: the thread of the target is not looked at. A connection that has gone
// drops what it was owed, and a connection that arrives later is owed nothing: it sees what the
// core holds. With one host connected nothing is ever owed, so its view is the core's alone.
// Main thread only.

#include "probe_server/target.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class host_protocol;

class host_event_history {
public:
    class serving {
    public:
        serving(host_event_history& history, const host_protocol& protocol);
        serving(const serving&) = delete;
        serving& operator=(const serving&) = delete;
        ~serving();

    private:
        host_event_history& history_;
    };

    void reported(const target_id& id, inquiry_result& result);
    void cleared(const target_id& id);
    void reset_by_host(const target_id& id);

private:
    using core_key = std::pair<std::uint32_t, std::uint32_t>;
    using bits = std::uint8_t;
    static constexpr bits reset_bit = 0x1;
    static constexpr bits powered_off_bit = 0x2;

    static core_key key_of(const target_id& id) { return {id.soc, id.core}; }
    // The core's history is gone for every host but the current one, which asked for it: the
    // others are owed it, with the extra bits.
    void owe_others(const target_id& id, bits extra);
    // Forgets what connections that have gone were owed.
    void drop_gone_connections(const std::vector<std::uint64_t>& connected);

    const host_protocol* protocol_ = nullptr;
    // What each core reported since its history was last cleared.
    std::map<core_key, bits> reported_;
    // Per core, per connection: what that connection is owed.
    std::map<core_key, std::map<std::uint64_t, bits>> owed_;
};
