/*
 * Holds the interface's destructor and its one method with a default body.
 */
#include "disasm/carbon_disassembler_model.h"

namespace disasm {

CarbonDisassemblerModelIF::~CarbonDisassemblerModelIF() = default;

void CarbonDisassemblerModelIF::Reserved() {}

} // namespace disasm
