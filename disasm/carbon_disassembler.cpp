/*
 * Turns disassembler status codes into text, on their own or through a stream, and holds the
 * interface's destructor.
 */
#include "disasm/carbon_disassembler.h"

namespace disasm {

CarbonDisassemblerIF::~CarbonDisassemblerIF() = default;

const char* StatusText(CarbonDisassemblerIF::Status status) {
    switch (status) {
    case CarbonDisassemblerIF::OK:
        return "OK";
    case CarbonDisassemblerIF::UNSUPPORTED_MODE:
        return " CarbonDisassemblerIF::UNSUPPORTED_MODE ";
    case CarbonDisassemblerIF::NO_INSTRUCTION:
        return " CarbonDisassemblerIF::NO_INSTRUCTION ";
    case CarbonDisassemblerIF::ILLEGAL_ADDRESS:
        return "CarbonDisassemblerIF::ILLEGAL_ADDRESS ";
    case CarbonDisassemblerIF::ERROR:
        return "CarbonDisassemblerIF::ERROR ";
    }
    // Reached only by a number outside the enum, such as a cast value; each named status has
    // returned above.
    return "error";
}

std::ostream& operator<<(std::ostream& out, CarbonDisassemblerIF::Status status) {
    return out << StatusText(status);
}

} // namespace disasm
