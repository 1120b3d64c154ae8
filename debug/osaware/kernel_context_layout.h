#pragma once

// What a real-time kernel's plug-in tells an unwinder about the contexts the kernel saves: the
// comms of a thread whose kernel has a plug-in offers it, so that an exception frame's
// interrupted registers are read through the kernel's own context type and member names.

#include <cstdint>
#include <string>

class CGenericThread;

class KernelContextLayout {
public:
    virtual ~KernelContextLayout() = default;
    // The core's general registers are to be replaced by the saved context of the OS thread the
    // kernel reports as running on it.
    virtual bool OverlaysCoreRegisters() = 0;
    // The name the kernel's program gives the type of that name.
    virtual std::string ResolvedTypeName(const std::string& name) = 0;
    // The member of the kernel's saved-context type that holds the register (MIPS numbers, 66
    // the pc); empty when the kernel has none.
    virtual std::string ContextMemberName(std::int32_t reg) = 0;
};

// Offered by the comms of a thread whose kernel has a plug-in.
class KernelContextSource {
public:
    virtual ~KernelContextSource() = default;
    // Null while the comms has no plug-in.
    virtual KernelContextLayout* ContextLayout() = 0;
};

// The layout of the thread's comms; null when its comms has none.
KernelContextLayout* KernelContextLayoutOf(CGenericThread& thread);
