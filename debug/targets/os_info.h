#pragma once

// Under which operating-system awareness a thread is debugged. The record decides which
// OS-awareness comms a thread gets, which software-breakpoint instruction it writes and who owns
// its breakpoints; the OS-awareness code fills it, this layer only copies it.

#include <array>
#include <cstdint>
#include <set>

class COSInfo {
public:
    // No OS, a real-time OS handled by the RTOS awareness, a child thread made by the target on
    // request, a MIPS MT thread context.
    static constexpr std::uint32_t kNoOS = 0;
    static constexpr std::uint32_t kLinux = 1;
    static constexpr std::uint32_t kFirstRTOS = 2;
    static constexpr std::uint32_t kLastRTOS = 9;
    static constexpr std::uint32_t kChildThread = 10;
    static constexpr std::uint32_t kThreadContext = 11;

    // One descriptive entry of the OS thread; its meaning belongs to the OS-awareness code.
    struct Property {
        std::array<std::uint8_t, 20> bytes{};
        friend bool operator<(const Property& a, const Property& b) { return a.bytes < b.bytes; }
        friend bool operator==(const Property& a, const Property& b) { return a.bytes == b.bytes; }
    };

    COSInfo() = default;
    COSInfo(const COSInfo&) = default;
    COSInfo& operator=(const COSInfo&) = default;
    virtual ~COSInfo() = default;

    std::uint32_t osKind = kNoOS;
    // The real-time operating system the program's symbols reveal (kNoOS when none was found);
    // it becomes the OS kind only where the thread's OS features allow it.
    std::uint32_t detectedOsKind = kNoOS;
    std::uint32_t osVariant = 0;
    bool hasStub = false;
    std::uint8_t breakInstructionSize = 0;
    std::array<std::uint8_t, 8> breakInstruction{};
    std::set<Property> properties;
    bool startedThread = false;
    bool kernelThread = false;
    bool followsCore = false;
    bool groupRun = false;
    // Set while a team of the host's team registry lists the thread; the second only for a team
    // created as shared.
    bool teamMember = false;
    bool sharedTeam = false;
};

// The stub counts only when there is OS information at all.
bool HasStub(const COSInfo& info);
