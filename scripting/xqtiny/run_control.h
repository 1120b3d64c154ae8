#pragma once

// The run state of a target as the probe reports it, and what must happen before a stopped core
// goes on. The XQtiny run-control methods are built on these.

#include "protocol/client/device_records.h"
#include "scripting/xqtiny/target_selection.h"

namespace Scripting {

class XQtinyImpl;

// The probe's status of the selected target. The probe decodes the MIPS stop reasons only when
// told the core's family, which it is whenever the board table holds a usable core.
Nail::TamselStatus QueryTargetStatus(XQtinyImpl& connection, const TargetSelection& selection);

// Whether the selected core is a MIPS one, of 32 or 64 bits.
bool IsMipsCore(XQtinyImpl& connection, const TargetSelection& selection);

// A MIPS core stopped by a hardware trigger keeps the trigger's hit bit until it is cleared;
// clearing it before the core runs or steps lets the next hit be seen. Other stops, and other
// families, are left alone.
void ClearHardwareBreakToGoOn(XQtinyImpl& connection, const TargetSelection& selection);

} // namespace Scripting
