// The microMIPS formatters the opcode entries name. The microMIPS decoder that prints these forms
// is not part of the library yet: each answers that it does not handle the instruction.

#include "disasm/micromips/micromips_opcode_table.h"

namespace disasm {

#define XQ_MICROMIPS_UNHANDLED(name)                                                               \
    CarbonDisassemblerIF::Status name(std::uint32_t, std::uint32_t, const char*, std::uint64_t,    \
                                      std::string&, std::string&, std::uint64_t&,                  \
                                      CarbonDisassemblerModelIF&) {                                \
        return CarbonDisassemblerIF::ERROR;                                                        \
    }

XQ_MICROMIPS_UNHANDLED(FormatMicroMips16Logic)
XQ_MICROMIPS_UNHANDLED(FormatMicroMips16Reg5)
XQ_MICROMIPS_UNHANDLED(FormatMicroMips16Reg3)
XQ_MICROMIPS_UNHANDLED(FormatMicroMips16Immediate)
XQ_MICROMIPS_UNHANDLED(FormatMicroMipsJump)
XQ_MICROMIPS_UNHANDLED(FormatMicroMipsImmediate)
XQ_MICROMIPS_UNHANDLED(FormatMicroMipsRegister)
XQ_MICROMIPS_UNHANDLED(FormatMicroMipsFpuMultiplyAdd)
XQ_MICROMIPS_UNHANDLED(FormatMicroMipsFpuArith)
XQ_MICROMIPS_UNHANDLED(FormatMicroMipsFpuConvert)
XQ_MICROMIPS_UNHANDLED(FormatMicroMipsFpuCompare)

#undef XQ_MICROMIPS_UNHANDLED

} // namespace disasm
