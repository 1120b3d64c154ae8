#pragma once

// One hardware trigger of a MIPS core as the trigger model keeps it: one comparator of the
// core's instruction or data breakpoint unit with its settings. Changes stay in the model until
// the trigger is written to its unit.

class CGenericThread;

class MipsTrigger {
public:
    virtual ~MipsTrigger() = default;

    // Writes the trigger's settings to its unit on the thread's core; false when the core
    // refused them.
    virtual bool WriteRegisters(CGenericThread& thread) = 0;
};
