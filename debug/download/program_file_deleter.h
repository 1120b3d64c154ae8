#pragma once

// The process-wide deleter of replaced program-file states. The first state handed over starts
// a worker thread that destroys queued states one by one, oldest first, under the symbol lock,
// and looks at the queue at least every 100 ms. Stopping it leaves the states not yet reached
// queued for the next worker; states still queued when the process ends are not destroyed.

#include <cstddef>
#include <memory>

class ProgramFileState;

// Hands a replaced state to the deleter; a null state is ignored.
void EnqueueForDeletion(std::unique_ptr<ProgramFileState> cell);
// Stops the worker and waits for it; nothing without a worker. A failure of the worker's loop
// is passed on (as std::bad_exception) after the worker is gone.
void StopDeleter();
// Lets the worker destroy every state queued (starting one when states wait without a worker),
// then stops it and waits for it; a failure is passed on as by StopDeleter.
void DrainAndStopDeleter();
// The states waiting for destruction, and whether a worker runs.
std::size_t DeleterQueueSize();
bool DeleterRunning();
