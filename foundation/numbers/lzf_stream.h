#pragma once

// A byte-oriented LZ compressor and its decoder for the LZF block format: literal runs and
// back-references reaching up to 8192 bytes back, with no header, checksum or end marker.
// The compressor's choices are fixed, so its output is reproducible byte for byte.

#include <cstddef>
#include <cstdint>

namespace zel {

// What one call of compress achieved.
struct compress_counts {
    std::size_t consumed = 0; // input bytes that the written stream holds
    std::size_t written = 0;  // output bytes
};

// Compresses up to in_length bytes into at most capacity bytes. With no output buffer nothing
// is written but the counts are computed as if it were. When the capacity runs out, the output
// is a valid stream of the first `consumed` input bytes.
compress_counts compress(const void* in, std::size_t in_length, void* out, std::size_t capacity);

// Compresses the whole input; throws std::runtime_error when it does not fit into capacity
// bytes (the buffer then holds a valid stream of a prefix of the input).
std::size_t compress_to_buffer(const void* in, std::size_t in_length, void* out,
                               std::size_t capacity);

// The size compress would produce with unlimited room.
std::size_t compressed_size(const void* in, std::size_t in_length);

// Decodes a stream into at most capacity bytes and returns the number of bytes decoded. With no
// output buffer only the size is computed. A stream that is truncated, refers back before the
// start of its output or does not fit into capacity bytes throws std::runtime_error; nothing is
// read or written outside the buffers.
std::size_t decompress(const void* in, std::size_t in_length, void* out, std::size_t capacity);

// The number of bytes the stream decodes to (decompress without an output buffer).
std::size_t decompressed_size(const void* in, std::size_t in_length);

} // namespace zel
