#pragma once

// The store of execution-trace events that the threads of every target write to: status
// changes with the PC, register writes and reads, and one-word marks, each under the thread's
// identifier.

#include "debug/targets/stpid.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <string>
#include <vector>

struct ThreadRegisterEntry;

class ExecTraceManager {
public:
    virtual ~ExecTraceManager() = default;
    virtual void RecordStatus(const STPID& thread, std::uint32_t status, std::uint32_t requestClass,
                              const TargetAddress& pc) = 0;
    virtual void RecordRegisterWrite(const STPID& thread, const std::string& name,
                                     const integer_variant& value) = 0;
    virtual void RecordRegisterReads(const STPID& thread,
                                     const std::vector<ThreadRegisterEntry>& entries,
                                     const std::vector<integer_variant>& values) = 0;
    virtual void RecordMark(const STPID& thread, std::uint32_t word) = 0;
};
