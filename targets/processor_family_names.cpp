#include "targets/processor_family_names.h"

namespace targets {

std::string ProcessorFamilyName(std::int32_t family) {
    switch (family) {
    case 0:
        return "reserved";
    case 1:
        return "hitachi";
    case 2:
        return "arm";
    case 3:
        return "korva";
    case 4:
        return "quv";
    case 5:
        return "mips";
    case 6:
        return "x86";
    case 7:
        return "gdbserver";
    case 8:
        return "shader";
    case 9:
        return "mips64";
    case 10:
        return "mipscm";
    case 255:
        return "register_block";
    default:
        return "<unknown>";
    }
}

} // namespace targets
