// What a GDB remote protocol server may send, through the client's packet layer: the first byte
// chooses acknowledgement mode or not, the rest arrives through a transport in pieces of varying
// size and is read packet by packet (framing, checksums, run-length and escape decoding, the
// bounds on stray bytes, damaged packets and length) until it is used up. Every packet taken is
// within the length bound, and the decoders, given the stream itself, keep within it too.
// Seeds: replies of Debian's gdbserver and qemu-mips's stub (features, a stop, registers with
// run-length runs, a library list, an unknown object, a target description in pieces).

#include "debug/gdb/gdb_client.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Serves the data in pieces whose sizes follow the position; sends go nowhere.
class FuzzTransport : public CGdbTransport {
public:
    FuzzTransport(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void SendString(const std::string& text) override { SendBytes(text.data(), text.size()); }
    void SendBytes(const void*, std::size_t length) override { sent_ += length; }
    std::size_t Receive(void* buffer, std::size_t capacity) override {
        const std::size_t piece = 1 + (at_ * 7 + 3) % 97;
        const std::size_t n = std::min({capacity, piece, size_ - at_});
        std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return n;
    }
    // Draining takes some of what is waiting, never all of it at once.
    bool HasData() override { return open_ && at_ < size_ && at_ % 3 == 0; }
    bool IsConnected() override { return true; }

    void Open() { open_ = true; }
    bool UsedUp() const { return at_ == size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t sent_ = 0;
    bool open_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const std::string& piece : {stream, stream.substr(0, 64)}) {
        try {
            if (CGdbPacketLayer::DecodeRunLength(piece).size() > CGdbPacketLayer::kMaxPacket)
                std::abort();
        } catch (const CGdbPacketLayer::ClientError&) {
        }
        try {
            if (CGdbPacketLayer::Unescape(piece).size() > piece.size())
                std::abort();
        } catch (const CGdbPacketLayer::ClientError&) {
        }
    }

    auto transport = std::make_shared<FuzzTransport>(data + 1, size - 1);
    CGdbPacketLayer layer(transport);
    transport->Open();
    layer.SetNoAcknowledgement((data[0] & 1) != 0);
    // Each packet read takes at least one byte, and the end of the data ends the reading.
    for (std::size_t reads = 0; reads <= size; ++reads) {
        try {
            if (layer.ReceivePacket().size() > CGdbPacketLayer::kMaxPacket)
                std::abort();
        } catch (const CGdbPacketLayer::ClientError&) {
            if (transport->UsedUp() && !layer.HasInput())
                return 0;
        }
    }
    std::abort();
}
