#include "disasm/mips32_formatters.h"

namespace disasm {

// Each formatter is its own function, so that an entry's formatter tells its group.
#define XQ_UNWRITTEN_FORMATTER(name)                                                               \
    CarbonDisassemblerIF::Status name(std::uint32_t, std::uint32_t, const char*, std::uint64_t,    \
                                      std::string&, std::string&, std::uint64_t&,                  \
                                      CarbonDisassemblerModelIF&) {                                \
        return CarbonDisassemblerIF::ERROR;                                                        \
    }

XQ_UNWRITTEN_FORMATTER(FormatMips32JumpTarget)
XQ_UNWRITTEN_FORMATTER(FormatMips32Immediate)
XQ_UNWRITTEN_FORMATTER(FormatMips32FpuArith)
XQ_UNWRITTEN_FORMATTER(FormatMips32FpuCompare)
XQ_UNWRITTEN_FORMATTER(FormatMips32FpuMoveCond)
XQ_UNWRITTEN_FORMATTER(FormatMips32FpuMultiplyAdd)
XQ_UNWRITTEN_FORMATTER(FormatMips32Register)
XQ_UNWRITTEN_FORMATTER(FormatMsaI8)
XQ_UNWRITTEN_FORMATTER(FormatMsaI5)
XQ_UNWRITTEN_FORMATTER(FormatMsaMi10)
XQ_UNWRITTEN_FORMATTER(FormatMsaBit)
XQ_UNWRITTEN_FORMATTER(FormatMsa3R)
XQ_UNWRITTEN_FORMATTER(FormatMsaElm)
XQ_UNWRITTEN_FORMATTER(FormatMsa3RF)
XQ_UNWRITTEN_FORMATTER(FormatMsaVec)
XQ_UNWRITTEN_FORMATTER(FormatMsa2R)
XQ_UNWRITTEN_FORMATTER(FormatMsa2RF)
XQ_UNWRITTEN_FORMATTER(FormatMsaBranch)
XQ_UNWRITTEN_FORMATTER(FormatMips32R6Align)
XQ_UNWRITTEN_FORMATTER(FormatMips32R6LoadStore)
XQ_UNWRITTEN_FORMATTER(FormatMips32R6PcRelative)
XQ_UNWRITTEN_FORMATTER(FormatMips32R6Register)
XQ_UNWRITTEN_FORMATTER(FormatMips32R6CompactBranch)
XQ_UNWRITTEN_FORMATTER(FormatMips32SaveRestore)

#undef XQ_UNWRITTEN_FORMATTER

} // namespace disasm
