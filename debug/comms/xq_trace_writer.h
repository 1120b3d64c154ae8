#pragma once

// Where the bytes of a probe's UDP trace transfer go: the transfer writes packets at their
// places and seeks over the ones lost on the way, which it fetches again later.

#include "protocol/client/device_records.h"

#include <cstddef>
#include <cstdint>

namespace XQTrace {

class Writer {
public:
    // The absolute byte offset the next Write lands at.
    virtual void Seek(std::uint64_t position) = 0;
    virtual void Write(const void* bytes, std::size_t count) = 0;
    virtual ~Writer();
};

// Hands a device's packets to a writer. The device's offsets count from the start of its
// transfer; the writer's from `base`, where the transfer's first byte belongs. It counts the
// bytes written, so that a caller can tell a whole transfer from one the device gave up early.
class WriterPacketSink : public Nail::TracePacketSink {
public:
    explicit WriterPacketSink(Writer& writer, std::uint64_t base = 0);

    void Seek(std::uint64_t offset, std::uint32_t skipped) override;
    void Write(const std::uint8_t* data, std::size_t size, std::uint32_t next_packet) override;
    std::uint64_t Written() const { return written_; }

private:
    Writer& writer_;
    std::uint64_t base_;
    std::uint64_t written_ = 0;
};

} // namespace XQTrace
