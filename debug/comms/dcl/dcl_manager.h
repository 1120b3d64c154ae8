#pragma once

// Command lists that a probe runs by itself next to a target core, as scripts reach them: one
// manager per request, bound to one thread, assembles DCL source into the word stream and hands
// lists and events to the thread's comms. The manager keeps nothing between calls.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

class CGenericThread;

class CDCLManager {
public:
    virtual ~CDCLManager() = default;

    // Source text to the command-list words; assembler errors pass through unchanged.
    virtual std::vector<std::uint32_t> AssembleCommandList(const std::string& source) = 0;
    // Installs the words on the probe; the identifier of the new list.
    virtual std::uint32_t SetupCommandList(const std::vector<std::uint32_t>& words) = 0;
    virtual void RemoveCommandList(std::uint32_t list) = 0;
    virtual void AttachCommandList(std::uint32_t list, std::uint32_t event) = 0;
    virtual void DetachCommandList(std::uint32_t list, std::uint32_t event) = 0;
    // An event every period, repeat times; the probe decides what it accepts.
    virtual std::uint32_t SetupTimedEvent(std::uint32_t period, std::uint32_t repeat) = 0;
    virtual void RemoveEvent(std::uint32_t event) = 0;
    virtual void FlushAll() = 0;
};

// A manager for the thread and its current comms. The thread and its comms must outlive it (the
// facade keeps the registry locked while the caller holds it).
boost::shared_ptr<CDCLManager> MakeDCLManager(CGenericThread& thread);

// The word stream as scripts see it: each word "0x" and hexadecimal, joined by ",".
std::string FormatCommandListWords(const std::vector<std::uint32_t>& words);
