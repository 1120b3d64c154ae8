/*
 * Passes block transfers on to the thread's own checked accesses, with one fixed set of options,
 * and holds the connection between Connect and Disconnect.
 */
#include "debug/threads/thread_memory_adaptor.h"

#include "debug/threads/generic_thread.h"

namespace {

MemoryAccessOptions RequestFor(const MemoryAccessDescriptor& descriptor) {
    // Fields not set here keep their defaults, so the width is 4 and host caches may answer a
    // read.
    MemoryAccessOptions request;
    request.memoryType = descriptor;
    request.requestFlags = 2;
    return request;
}

} // namespace

ThreadMemoryAdaptor::ThreadMemoryAdaptor(CGenericThread& thread) : thread_(thread) {}

// Defined here because deleting the held ThreadConnection needs its full type, which the header
// only forward-declares.
ThreadMemoryAdaptor::~ThreadMemoryAdaptor() = default;

MemoryAccessResults ThreadMemoryAdaptor::WriteMemoryChecked(
    const TargetAddress& address, std::uint64_t length, const std::uint8_t* data,
    const MemoryAccessDescriptor& descriptor, MemNotify* notifier) {
    MemoryAccessResults results =
        thread_.WriteMemoryChecked(address, length, data, RequestFor(descriptor));
    // Counts the length asked for, even if ranges failed; only the results tell those apart.
    NotifyBytes(notifier, length);
    return results;
}

MemoryAccessResults ThreadMemoryAdaptor::ReadMemoryChecked(const TargetAddress& address,
                                                           std::uint64_t length,
                                                           std::uint8_t* buffer,
                                                           const MemoryAccessDescriptor& descriptor,
                                                           MemNotify* notifier) {
    MemoryAccessResults results =
        thread_.ReadMemoryChecked(address, length, buffer, RequestFor(descriptor));
    NotifyBytes(notifier, length);
    return results;
}

bool ThreadMemoryAdaptor::IsConnected() const {
    // True only while this adaptor holds a connection, whoever else has the thread connected.
    return connection_ != nullptr;
}

bool ThreadMemoryAdaptor::Connect() {
    auto connection = std::make_unique<ThreadConnection>(thread_, false);
    if (!connection->IsConnected()) {
        return false;
    }
    // Stored only after success, so a failed attempt leaves any earlier connection in place.
    connection_ = std::move(connection);
    return true;
}

void ThreadMemoryAdaptor::Disconnect() {
    connection_.reset();
}
