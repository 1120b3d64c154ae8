#pragma once

// A thread as the block memory transfers of the board support see it: its checked reads and
// writes (request kind 2, no breakpoint masking) and its connection. The connection is a
// scoped one: it joins a connection already open and closes only what it opened itself.

#include "debug/interfaces/memory_thread.h"

#include <memory>

class CGenericThread;
class ThreadConnection;

class ThreadMemoryAdaptor : public MemoryThread {
public:
    explicit ThreadMemoryAdaptor(CGenericThread& thread);
    ~ThreadMemoryAdaptor() override;

    MemoryAccessResults WriteMemoryChecked(const TargetAddress& address, std::uint64_t length,
                                           const std::uint8_t* data,
                                           const MemoryAccessDescriptor& descriptor,
                                           MemNotify* notifier) override;
    MemoryAccessResults ReadMemoryChecked(const TargetAddress& address, std::uint64_t length,
                                          std::uint8_t* buffer,
                                          const MemoryAccessDescriptor& descriptor,
                                          MemNotify* notifier) override;

    bool IsConnected() const override;
    bool Connect() override;
    void Disconnect() override;

private:
    CGenericThread& thread_;
    std::unique_ptr<ThreadConnection> connection_;
};
