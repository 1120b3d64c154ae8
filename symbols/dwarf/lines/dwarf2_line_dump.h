#pragma once

// The text dump of one .debug_line unit: a summary line of its header and, in the full form, the
// header's tables and one line per program statement with the row it makes. The dump runs the
// state machine by itself over the raw bytes, independently of the reader.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "symbols/dwarf/lines/dwarf2_line_defs.h"

namespace symbols {

// The unit starts at header (its unit_length field) and has info->unit_size bytes, all inside
// the section. Reads stop at the unit's end. Returns the stream.
std::ostream& PrintLineProgramUnit(std::ostream& out, const std::uint8_t* header, bool full,
                                   const std::shared_ptr<DWARF2Defs::disp_info_s>& info,
                                   const std::string& prefix);

// "LNS_copy", ...; "?_<n>" for other values.
std::string LineStandardOpcodeName(std::uint32_t opcode);
// "LNE_end_seq", ...; "0x<nn>" for other values.
std::string LineExtendedOpcodeName(std::uint32_t opcode);

} // namespace symbols
