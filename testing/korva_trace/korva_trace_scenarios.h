#pragma once

// Named encoder scenarios that the tests of the script layer load as raw trace files: an Ulvix
// thread with named tasks, an unnamed task and the idle task, a Linux thread with forked and
// executed processes, the four interleaved threads of InterleavedThreads, and CaptureRounds.

#include "testing/korva_trace/korva_trace_encoder.h"

#include <string>
#include <vector>

namespace korva_trace_stand_in {

// Thread 0 under Ulvix: an OS start, three named threads created, context switches with time
// stamps to the idle task, to each named thread and to an unnamed task, a delete, calls and
// returns and an interrupt; thread 2 without an operating system.
Encoder UlvixTasks();
// Thread 1 under Linux: an OS start, init, two forks each followed by an exec, context
// switches to each process and to an unnamed one.
Encoder LinuxProcesses();

// The encoder's records followed, when the stream does not fill whole 16-byte units (the units
// a probe's trace buffer holds), by a tag record that fills the last one.
Encoder InWholeUnits(Encoder encoder);
// Records of each kind an event line tells apart: interrupt-mode packets at a thread's lowest
// level and tag flags of each kind on thread 0, control, record, release and mark records with
// PC condition bits on thread 1, operating-system events of each code with their words on
// thread 2.
Encoder EventKinds();
// Rounds of every record kind a text dump prints, in whole 16-byte units: what a probe captures
// for the tests of captures, downloads and dumps.
Encoder CaptureRounds();

struct NamedScenario {
    const char* name;
    Encoder (*make)();
};

// "ulvix", "linux", "interleaved" and "counters" (CounterRuns): the scenarios an event history
// reads as the models do.
const std::vector<NamedScenario>& ScriptScenarios();
// The rounds of the "long" scenario: a trace of some hundred thousand packets for the search
// benchmark.
constexpr unsigned kLongRounds = 200000;
// Those, "capture" (CaptureRounds: its marks may carry OS event codes, so it is no history
// scenario), "kinds" (EventKinds) and "long" (CounterRuns of kLongRounds); false when no
// scenario has the name.
bool MakeScenario(const std::string& name, Encoder& encoder);

} // namespace korva_trace_stand_in
