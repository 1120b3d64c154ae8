#include "debug/comms/xq_trace_writer.h"

namespace XQTrace {

Writer::~Writer() = default;

WriterPacketSink::WriterPacketSink(Writer& writer, std::uint64_t base)
    : writer_(writer), base_(base) {}

void WriterPacketSink::Seek(std::uint64_t offset, std::uint32_t) {
    writer_.Seek(base_ + offset);
}

void WriterPacketSink::Write(const std::uint8_t* data, std::size_t size, std::uint32_t) {
    writer_.Write(data, size);
    written_ += size;
}

} // namespace XQTrace
