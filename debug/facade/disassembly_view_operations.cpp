// The disassembly view: the target of the identifier disassembles from its thread's memory.

#include "debug/facade/vorn.h"

bool CVORN::DisassemblyView::Disassemble(const STPID& id, DisassemblyRequest request,
                                         DisassemblyResult& result,
                                         std::uint32_t symbolFlags) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.DisassembleSynced(id, request, result, symbolFlags);
    });
}

bool CVORN::DisassemblyView::DisassembleAddress(const STPID& id, const TargetAddress& address,
                                                DisassemblyResult& result, bool mustAlign,
                                                bool tracing) const {
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return target.DisassembleAddress(id, address, result, mustAlign, tracing);
    });
}
