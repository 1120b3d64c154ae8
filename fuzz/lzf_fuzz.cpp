// LZF blocks: any bytes decoded with an output buffer of a size the input picks (its first two
// bytes), and the same bytes compressed whole and into a buffer too small for them, each
// result decoding back to what was compressed. Every buffer is exactly as large as claimed,
// so that the address sanitizer sees any access beyond it.

#include "fuzz/fuzz_input.h"

#include "foundation/numbers/lzf_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// A heap block of exactly `size` bytes (none for 0, which still gives a usable pointer).
struct block {
    explicit block(std::size_t size) : bytes(new std::uint8_t[size == 0 ? 1 : size]), size(size) {}
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size;
};

void decode(const std::uint8_t* in, std::size_t length, std::size_t capacity) {
    std::size_t size = 0;
    try {
        size = zel::decompressed_size(in, length);
    } catch (const std::runtime_error&) {
        // Truncated, or refers back before its start: no buffer may take it either.
        block out(capacity);
        try {
            zel::decompress(in, length, out.bytes.get(), capacity);
        } catch (const std::runtime_error&) {
            return;
        }
        fuzz::fail("a stream that cannot be measured was decoded");
    }
    block out(capacity);
    try {
        const std::size_t written = zel::decompress(in, length, out.bytes.get(), capacity);
        fuzz::check(written == size, "decoding and measuring disagree");
    } catch (const std::runtime_error&) {
        fuzz::check(capacity < size, "a stream that fits was refused");
        return;
    }
    fuzz::check(capacity >= size, "a stream larger than its buffer was decoded");
}

void round_trip(const std::uint8_t* in, std::size_t length, std::size_t capacity) {
    const std::size_t size = zel::compressed_size(in, length);
    block packed(size);
    fuzz::check(zel::compress_to_buffer(in, length, packed.bytes.get(), size) == size,
                "compressing whole gave another size than measured");
    block unpacked(length);
    const std::size_t n = zel::decompress(packed.bytes.get(), size, unpacked.bytes.get(), length);
    fuzz::check(n == length && std::memcmp(unpacked.bytes.get(), in, length) == 0,
                "compressed data decodes to something else");

    // Short of room: a valid stream of the bytes it took.
    block cut(capacity);
    const zel::compress_counts counts = zel::compress(in, length, cut.bytes.get(), capacity);
    fuzz::check(counts.written <= capacity && counts.consumed <= length,
                "the compressor overran its buffer or its input");
    fuzz::check(counts.consumed == length || capacity < size,
                "the compressor stopped early with room to spare");
    block prefix(counts.consumed);
    const std::size_t m =
        zel::decompress(cut.bytes.get(), counts.written, prefix.bytes.get(), counts.consumed);
    fuzz::check(m == counts.consumed && std::memcmp(prefix.bytes.get(), in, m) == 0,
                "a cut compressed stream decodes to something else");
    const zel::compress_counts counted = zel::compress(in, length, nullptr, capacity);
    fuzz::check(counted.written == counts.written && counted.consumed == counts.consumed,
                "counting without a buffer differs from compressing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t capacity = data[0] | std::size_t{data[1]} << 8;
    decode(data + 2, size - 2, capacity);
    round_trip(data + 2, size - 2, capacity);
    return 0;
}
