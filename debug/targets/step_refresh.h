#pragma once

// What a thread's view of its program catches up on when a step or a run to an address has
// completed: its call-stack frames, the overlays the overlay manager made active, and the
// addresses its symbol lookups synchronised to.

class CGenericThread;

void RefreshAfterStep(CGenericThread& thread);
