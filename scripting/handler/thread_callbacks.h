#pragma once

// What the target list tells its owner about the targets it drops.

#include "debug/targets/stpid.h"

class ThreadCallbacks {
public:
    virtual ~ThreadCallbacks();
    // The target is gone; true when the owner held per-target state for it.
    virtual bool TargetRemoved(const STPID& target) = 0;
};
