// A GDB remote protocol server played by the input: the input is what the server sends, the
// bytes of its packets, acknowledgements and anything between them. Each time the client reads,
// it is given the input up to the end of the next packet (its "#" and two checksum characters),
// so that every request is answered by the next packet of the input, whatever the client sent;
// once the input is used up the server falls silent. The client is driven through every request
// it makes (fuzz/gdb_reply_walk.h): whatever the replies, each walk ends (thread and symbol
// lists, link maps, strings), nothing is read or written past a buffer, and the client fails
// only with ClientError. The low bit of the last byte chooses the target's byte order.
// The seeds are what gdbserver (i386, x86-64 pthread) and qemu's stub (MIPS, MIPS64r6) sent,
// recorded through the fault proxy from gdb-multiarch (fuzz/gdb_exchange_seeds.py) and from this
// walk itself ("walk_" seeds).

#include "fuzz/fuzz_input.h"
#include "fuzz/gdb_reply_walk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

class scripted_stream : public CGdbTransport {
public:
    scripted_stream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void SendString(const std::string&) override {}
    void SendBytes(const void*, std::size_t) override {}
    std::size_t Receive(void* buffer, std::size_t capacity) override {
        const std::size_t left = size_ - at_;
        const void* hash = std::memchr(data_ + at_, '#', left);
        std::size_t n =
            hash
                ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hash) - (data_ + at_)) +
                      3
                : left;
        n = std::min({n, left, capacity});
        std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return n;
    }
    // Nothing waits before the client asks: a drain takes nothing of the next reply.
    bool HasData() override { return false; }
    bool IsConnected() override { return true; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool big_endian = size != 0 && (data[size - 1] & 1) != 0;
    fuzz::gdb_reply_walk(std::make_shared<scripted_stream>(data, size), big_endian);
    return 0;
}
