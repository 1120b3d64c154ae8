#pragma once

// A debuggable thread of a target, as far as block memory transfers use it: its checked memory
// reads and writes, and the connection to its target that they need. The debugger's thread
// object (debug/threads) offers these through an adaptor; the board support model, which comes
// before it, sees only this.

#include "debug/interfaces/memory_access.h"

#include <cstdint>
#include <stdexcept>

class MemoryThread {
public:
    virtual ~MemoryThread() = default;

    // Write or read length bytes at the address through the thread's memory map and comms, and
    // report the bytes done to the notifier (when given).
    virtual MemoryAccessResults WriteMemoryChecked(const TargetAddress& address,
                                                   std::uint64_t length, const std::uint8_t* data,
                                                   const MemoryAccessDescriptor& descriptor,
                                                   MemNotify* notifier) = 0;
    virtual MemoryAccessResults ReadMemoryChecked(const TargetAddress& address,
                                                  std::uint64_t length, std::uint8_t* buffer,
                                                  const MemoryAccessDescriptor& descriptor,
                                                  MemNotify* notifier) = 0;

    virtual bool IsConnected() const = 0;
    // False when the target cannot be connected.
    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
};

// Keeps a thread's target connected for a scope: connects it when it is not, and disconnects
// it at the end only when this guard made the connection.
class MemoryThreadConnection {
public:
    static constexpr const char* connect_failed = "Failed to connect to target";

    // Raises std::runtime_error when the target cannot be connected.
    static MemoryThreadConnection Require(MemoryThread& thread) {
        return MemoryThreadConnection(thread);
    }

    MemoryThreadConnection(MemoryThreadConnection&& other) noexcept
        : thread_(other.thread_), connected_here_(other.connected_here_) {
        other.connected_here_ = false;
    }
    MemoryThreadConnection(const MemoryThreadConnection&) = delete;
    MemoryThreadConnection& operator=(const MemoryThreadConnection&) = delete;
    MemoryThreadConnection& operator=(MemoryThreadConnection&&) = delete;
    ~MemoryThreadConnection() {
        if (connected_here_) {
            thread_.Disconnect();
        }
    }

private:
    explicit MemoryThreadConnection(MemoryThread& thread) : thread_(thread) {
        if (!thread_.IsConnected()) {
            if (!thread_.Connect()) {
                throw std::runtime_error(connect_failed);
            }
            connected_here_ = true;
        }
    }

    MemoryThread& thread_;
    bool connected_here_ = false;
};
