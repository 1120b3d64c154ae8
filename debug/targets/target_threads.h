#pragma once

// Selection of targets on their comms. A comms serves one current target at a time, so making
// an identifier current first releases whatever thread or core was current before.

#include "debug/targets/target.h"

// Makes id the current target of comms. selectedNow is true only when this call selected it
// (a selection already in place answers true with selectedNow false). registry names the thread
// or target that held the comms before, so that it can let go first.
bool SelectTarget(TargetLookup& registry, const STPID& id, CGenericComms& comms, bool& selectedNow);

// Selects a target's core for one scope and deselects it at the end, unless the selection was
// already in place.
class TargetSelection {
public:
    explicit TargetSelection(CGenericTarget& target);
    TargetSelection(const TargetSelection&) = delete;
    TargetSelection& operator=(const TargetSelection&) = delete;
    ~TargetSelection();

    bool IsSelected() const { return selected; }

private:
    CGenericTarget* target;
    bool selected;
    bool selectedNow;
};
