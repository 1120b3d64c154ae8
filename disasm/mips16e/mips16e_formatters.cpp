// The MIPS16e formatters the opcode entries name. The MIPS16e decoder that prints these forms is
// not part of the library yet: each answers that it does not handle the instruction.

#include "disasm/mips16e/mips16e_opcode_table.h"

namespace disasm {

#define XQ_MIPS16E_UNHANDLED(name)                                                                 \
    CarbonDisassemblerIF::Status name(std::uint32_t, std::uint32_t, const char*, std::uint64_t,    \
                                      std::string&, std::string&, std::uint64_t&,                  \
                                      CarbonDisassemblerModelIF&) {                                \
        return CarbonDisassemblerIF::ERROR;                                                        \
    }

XQ_MIPS16E_UNHANDLED(FormatMips16Shift)
XQ_MIPS16E_UNHANDLED(FormatMips16Branch)
XQ_MIPS16E_UNHANDLED(FormatMips16Jal)
XQ_MIPS16E_UNHANDLED(FormatMips16Immediate)
XQ_MIPS16E_UNHANDLED(FormatMips16Register)
XQ_MIPS16E_UNHANDLED(FormatMips16Extended)

#undef XQ_MIPS16E_UNHANDLED

} // namespace disasm
