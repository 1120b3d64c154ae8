#pragma once

// The parts of a hardware breakpoint on a line of several pieces, made one piece at a time as a
// multiple breakpoint asks for them: through the factory a thread without a breakpoint manager
// gets, for a copy of a hardware code request at the piece's address.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/threads/generic_thread.h"

#include <cstdint>
#include <memory>
#include <string>

namespace xq_test {

class hardware_parts {
public:
    // owner: the breakpoint the parts are made for.
    hardware_parts(CGenericThread& thread, CBreakpoint& owner) : thread_(thread), owner_(owner) {}

    // The part at the piece's address, or null with the factory's refusal in error.
    std::unique_ptr<CGenericBreakpoint> Make(std::uint64_t piece, std::string& error) {
        CBreakpointRequest request(1);
        request.mechanism = 2;
        request.address = TargetAddress(piece, TargetAddress::kind_32);
        request.location_expression = request.address.ToString();
        return factory_.CreatePart(thread_, request, true, true, owner_, error);
    }

private:
    CGenericThread& thread_;
    CBreakpoint& owner_;
    BreakpointManager factory_;
};

} // namespace xq_test
