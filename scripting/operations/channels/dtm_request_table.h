#pragma once

// The data requests scripts set up per core, kept until they are started on the probe as
// command lists attached to timed events. Every thread of a core shares the core's requests.

#include "debug/targets/stpid.h"
#include "scripting/operations/channels/dtm_request.h"

#include <cstdint>
#include <map>
#include <string>

class CVORN;

namespace Scripting {

class DTMRequestTable {
public:
    explicit DTMRequestTable(CVORN& registry);

    // Error "Failed DTMRequestSetup : ID 0x%08x already exists" for an ID the core has; the
    // existing request stays as it was.
    void Setup(const STPID& thread, std::uint32_t id, std::uint32_t period, std::uint32_t repeat,
               std::uint8_t hostChannel, std::uint8_t headerFlags, bool timerFirst, bool timerLast);
    void AddDataRequest(const STPID& thread, std::uint32_t id, std::uint8_t sized,
                        std::uint8_t kind, std::uint16_t addressSpace, const std::string& name,
                        std::uint32_t value, std::uint32_t size);
    // Unknown IDs and cores without requests are left alone.
    void Delete(const STPID& thread, std::uint32_t id);
    void DeleteAll(const STPID& thread);
    // Flushes the probe's command lists of the thread, then loads and attaches every request in
    // ascending ID order. Requests stay in the table.
    void StartAll(const STPID& thread);
    void StopAll(const STPID& thread);

    // The core's requests by ID, or null when the core never had one set up.
    const std::map<std::uint32_t, DTMRequest>* RequestsOf(const STPID& thread) const;

private:
    CVORN& registry_;
    std::map<STPID, std::map<std::uint32_t, DTMRequest>> requests_;
};

} // namespace Scripting
