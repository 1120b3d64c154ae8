// A MIPS thread sizes cache reads from Config words a probe reports and copies the probe's cache
// reply into its caller's buffer: any words and any reply must give a result or a documented
// refusal, never a copy past a buffer or a size that wrapped.
//
// Input: PRId, Config0, Config1, Config2 (words); the probe type (byte); the request's cache
// number, index address, set count, way mask and flags (words); the caller's buffer size and the
// reply's tag count, data count and word size (words); the rest is the probe's reply.

#include "debug/threads/mips/mem/mips_cache.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Buffers beyond this are refused by the fuzzer itself, to keep runs fast; the sizes are still
// computed and checked.
constexpr std::uint64_t kLargestFuzzedRead = 1u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint32_t prid = input.word();
    const std::vector<std::uint32_t> configs{input.word(), input.word(), input.word()};
    const std::uint32_t probeType = input.byte() % 16;
    mips_threads::MipsCacheRequest request;
    request.cache = input.word() % 5;
    request.indexAddress = input.word();
    request.setCount = input.word();
    request.wayMask = input.word();
    request.flags = input.word();
    const std::uint32_t callerSize = input.word() % (kLargestFuzzedRead + 64);
    Nail::CacheReadResult replyCounts;
    replyCounts.tag_count = input.word();
    replyCounts.data_count = input.word();
    replyCounts.word_size = input.word();
    const std::string reply = input.rest();

    const targets::mips::config config(prid, 0, 0, configs);
    const std::uint32_t wordSize = config.address_width() == 64 ? 8 : 4;
    targets::mips::cache_geometry geometry;
    try {
        geometry = mips_threads::MipsCacheGeometry(config, request.cache);
    } catch (const std::runtime_error&) {
        fuzz::check(request.cache >= mips_threads::kCacheCount, "a cache 0 to 3 has no geometry");
        return 0;
    }

    std::uint64_t expected = 0;
    try {
        expected = mips_threads::MipsCacheReadSize(geometry, wordSize, request);
        const std::uint64_t whole =
            std::uint64_t{geometry.sets_per_way} * geometry.associativity *
            mips_threads::MipsCacheBytesPerLine(geometry, wordSize, request.TagsOnly());
        fuzz::check(expected <= whole, "a read larger than the whole cache");
    } catch (const std::runtime_error&) {
        expected = ~std::uint64_t{0};
    }

    std::uint64_t probeCalls = 0;
    mips_threads::MipsCacheSource source;
    source.config = &config;
    source.probeType = probeType;
    source.wordSize = wordSize;
    // As the probe's client does: whole words, as many as the buffer and the reply hold.
    source.probeRead = [&](const mips_threads::MipsCacheRequest&, void* buffer,
                           std::uint32_t bufferSize) {
        ++probeCalls;
        fuzz::check(bufferSize == expected, "the probe was given a buffer of another size");
        if (replyCounts.word_size != 0) {
            const std::size_t words = std::min<std::size_t>(bufferSize / replyCounts.word_size,
                                                            reply.size() / replyCounts.word_size);
            if (words != 0) {
                std::memcpy(buffer, reply.data(), words * replyCounts.word_size);
            }
        }
        return replyCounts;
    };

    const bool affordable = expected <= kLargestFuzzedRead;
    if (affordable) {
        std::vector<std::uint8_t> out;
        try {
            mips_threads::ReadMipsCache(source, request, out);
            fuzz::check(out.size() == expected, "the output is not the size of the request");
        } catch (const std::runtime_error&) {
        }
    }

    // The caller's buffer, with a guard past its end that no read may touch.
    constexpr std::size_t guard = 32;
    std::vector<std::uint8_t> caller(callerSize + guard, 0xC5);
    probeCalls = 0;
    try {
        if (affordable || callerSize < expected) {
            mips_threads::ReadMipsCacheInto(source, request, caller.data(), callerSize);
            fuzz::check(callerSize >= expected, "a short caller buffer was taken");
        }
    } catch (const std::runtime_error&) {
    }
    if (callerSize < expected) {
        fuzz::check(probeCalls == 0, "the probe was asked to fill a short caller buffer");
    }
    for (std::size_t i = callerSize; i < caller.size(); ++i) {
        fuzz::check(caller[i] == 0xC5, "a read wrote past the caller's buffer");
    }

    // The cache memory kinds over the same probe, for reads the fuzzer can afford.
    if (probeType >= 13 && request.cache < mips_threads::kCacheCount) {
        const std::uint32_t kind = (request.TagsOnly() ? mips_threads::kFirstCacheTagKind
                                                       : mips_threads::kFirstCacheLineKind) +
                                   request.cache;
        const std::uint64_t length = std::min<std::uint64_t>(callerSize, kLargestFuzzedRead);
        std::vector<std::uint8_t> buffer(length + guard, 0xC5);
        mips_threads::MipsCacheReaderWriter memory(source, (request.flags & 1) != 0);
        probeCalls = 0;
        try {
            std::uint64_t perSet = 0;
            try {
                mips_threads::RequireMipsCachePresent(geometry, request.cache);
                perSet =
                    mips_threads::MipsCacheBytesPerLine(geometry, wordSize, request.TagsOnly()) *
                    geometry.associativity;
            } catch (const std::runtime_error&) {
            }
            expected = perSet;
            if (perSet != 0) {
                expected = length;
            }
            memory.Read({kind, 1, 1, 0}, TargetAddress(request.indexAddress, 1), length,
                        buffer.data(), 0, 0, 4);
        } catch (const std::runtime_error&) {
        }
        for (std::size_t i = length; i < buffer.size(); ++i) {
            fuzz::check(buffer[i] == 0xC5, "a cache memory read wrote past its buffer");
        }
    }
    return 0;
}
