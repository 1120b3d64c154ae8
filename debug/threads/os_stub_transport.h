#pragma once

// How a thread talks to an OS debug stub running on its target. The stub answers which OS runs,
// which instruction it uses for software breakpoints and what it knows about the thread, and
// takes the debugger's settings. The protocol itself belongs to the OS-awareness code; a thread
// only holds a transport and asks these questions through it.

#include "debug/targets/os_info.h"
#include "debug/targets/stpid.h"

#include <array>
#include <cstdint>
#include <set>

class CGenericComms;

class OSStubTransport {
public:
    OSStubTransport() = default;
    OSStubTransport(const OSStubTransport&) = delete;
    OSStubTransport& operator=(const OSStubTransport&) = delete;
    virtual ~OSStubTransport();

    // The OS kind the stub serves, the number of threads it knows and its own version.
    virtual bool QueryOSKind(const STPID& thread, std::uint32_t& osKind, std::uint32_t& threadCount,
                             int& stubVersion) = 0;
    // The software-breakpoint instruction (its size and up to eight bytes) and the thread's
    // properties.
    virtual bool QueryBreakInstruction(const STPID& thread, std::uint8_t& size,
                                       std::array<std::uint8_t, 8>& instruction,
                                       std::set<COSInfo::Property>& properties) = 0;
    // Whether the debugger sets software breakpoints.
    virtual bool SendSoftBreakSetting(const STPID& thread, bool useSoftBreaks) = 0;
    // Whether stopping one thread of the core stops the others.
    virtual bool SendAllStopMode(const STPID& thread, bool allStop) = 0;
    // A 4-byte item of the stub's agent (116: the agent's processor type); 0 when the stub does
    // not answer. Transports without items never answer.
    virtual std::uint32_t QueryItem(const STPID& thread, std::uint32_t item);
    // The list of objects the Linux loader has mapped, for the loader data at the 32-bit
    // address: up to capacity bytes of it go into the buffer, and validBytes is the count the
    // stub gives, never more than the capacity. Transports without a loader never answer.
    virtual bool ReadLoadedObjectList(const STPID& thread, std::uint32_t loaderData,
                                      std::uint8_t* buffer, std::uint32_t capacity,
                                      std::uint32_t& validBytes);
};

// The transport over a probe channel of the raw comms. No stub protocol runs over the channel
// yet, so every question goes unanswered.
class ChannelTransport : public OSStubTransport {
public:
    explicit ChannelTransport(CGenericComms* rawComms) : rawComms_(rawComms) {}

    CGenericComms* rawComms() const { return rawComms_; }

    bool QueryOSKind(const STPID& thread, std::uint32_t& osKind, std::uint32_t& threadCount,
                     int& stubVersion) override;
    bool QueryBreakInstruction(const STPID& thread, std::uint8_t& size,
                               std::array<std::uint8_t, 8>& instruction,
                               std::set<COSInfo::Property>& properties) override;
    bool SendSoftBreakSetting(const STPID& thread, bool useSoftBreaks) override;
    bool SendAllStopMode(const STPID& thread, bool allStop) override;

private:
    CGenericComms* rawComms_;
};
