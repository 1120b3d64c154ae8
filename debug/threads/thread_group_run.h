#pragma once

// Thread operations of the stop processing that work through the breakpoint manager's
// per-thread record: resuming a thread with the threads queued to run with it, recording which
// threads of a group stopped and the temporary breakpoints a thread keeps until it is
// destroyed.

#include "debug/targets/stpid.h"

#include <cstdint>
#include <vector>

class CGenericBreakpoint;
class CGenericThread;

namespace thread_group_run {

// Resumes the thread together with the threads the manager queued for it; nothing when the
// manager queued none. The threads queued for reporting are taken out of the record.
void ResumeGroup(CGenericThread& thread);
// Records in the manager's record of the thread which of the threads have stopped (first set)
// and which are still to be reported (second set); threads without a stub that name a software
// thread or TC are skipped.
void RecordGroupStop(CGenericThread& thread, const std::vector<CGenericThread*>& threads);
// Replaces the thread's one-shot breakpoints by a clone of breakpoint, installed for the thread
// and owned by the manager's record of the thread. A null breakpoint does nothing.
void AddTemporaryBreakpoint(CGenericThread& thread, CGenericBreakpoint* breakpoint);

} // namespace thread_group_run
