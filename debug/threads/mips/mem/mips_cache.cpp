#include "debug/threads/mips/mem/mips_cache.h"

#include "foundation/text/strings.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace mips_threads {

const char* const kUnknownCacheType = "Unknown cache type %d";
const char* const kScriptCacheTypeUnsupported =
    "Cache type %d not supported by Scripting::ReadCache.";
const char* const kNoCacheOnSimulators = "ReadCache not supported on simulators.";
const char* const kCacheWriteUnsupported = "Cache write not implemented.";
const char* const kQuillboxWholeSets = "Cache must be read in whole sets when using a Quillbox.";
const char* const kCacheAbsent = "Cache type %d is not present on this core";
const char* const kCacheRangeOutside =
    "Cache read of sets %u to %u is outside the %u sets of a way";
const char* const kCacheBufferTooSmall =
    "Cache read needs a buffer of %llu bytes; the buffer given holds %llu";
const char* const kCacheReadTooLarge = "Cache read of %llu bytes is larger than a reply can carry";

namespace {

constexpr std::uint32_t kZaZezProbe = 2;
constexpr std::uint32_t kQuillboxProbe = 13;
constexpr std::uint32_t kBusBlasterProbe = 15;
constexpr std::uint32_t kTagsOnlyShift = 16;
constexpr std::uint64_t kLargestCacheRead = std::numeric_limits<std::uint32_t>::max();

Nail::CacheReadResult MipsCacheCounts(const targets::mips::cache_geometry& geometry,
                                      std::uint32_t wordSize) {
    Nail::CacheReadResult result;
    result.tag_count = geometry.tag_size;
    result.data_count = geometry.data_size;
    result.word_size = wordSize;
    return result;
}

// The read of a request whose geometry and size were checked, into size bytes at destination.
Nail::CacheReadResult ReadCheckedMipsCache(const MipsCacheSource& source,
                                           const MipsCacheRequest& request,
                                           const targets::mips::cache_geometry& geometry,
                                           void* destination, std::uint64_t size) {
    switch (MipsCacheRouteOf(source.probeType)) {
    case MipsCacheRoute::accessor: {
        if (source.accessor == nullptr) {
            throw std::runtime_error(kNoCacheOnSimulators);
        }
        const std::uint64_t bytesPerLine =
            MipsCacheBytesPerLine(geometry, source.wordSize, request.TagsOnly());
        const std::uint64_t position = std::uint64_t{geometry.associativity} *
                                       (request.indexAddress / geometry.line_size) * bytesPerLine;
        targets::mips::read_cache(
            *source.accessor, request.cache, request.TagsOnly(), request.SkipInvalid(),
            TargetAddress(position, TargetAddress::kind_64), size, destination, source.wordSize,
            geometry, source.config->shared_cache_regs());
        return MipsCacheCounts(geometry, source.wordSize);
    }
    case MipsCacheRoute::probe:
        if (!source.probeRead) {
            throw std::runtime_error(kNoCacheOnSimulators);
        }
        return source.probeRead(request, destination, static_cast<std::uint32_t>(size));
    case MipsCacheRoute::none:
        break;
    }
    throw std::runtime_error(kNoCacheOnSimulators);
}

targets::mips::cache_geometry MipsScriptCacheGeometry(const MipsCacheSource& source,
                                                      std::uint32_t cache) {
    if (cache != targets::mips::cache_id::primary_instruction &&
        cache != targets::mips::cache_id::primary_data) {
        throw std::runtime_error(
            zel::format_text(kScriptCacheTypeUnsupported, static_cast<int>(cache)));
    }
    return MipsCacheGeometry(*source.config, cache);
}

void SwapMipsCacheWords(void* buffer, std::uint64_t size, std::uint32_t wordSize) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::uint64_t at = 0; at + wordSize <= size; at += wordSize) {
        std::reverse(bytes + at, bytes + at + wordSize);
    }
}

} // namespace

MipsCacheRoute MipsCacheRouteOf(std::uint32_t probeType) {
    if (probeType == kZaZezProbe) {
        return MipsCacheRoute::accessor;
    }
    if (probeType >= kQuillboxProbe && probeType <= kBusBlasterProbe) {
        return MipsCacheRoute::probe;
    }
    return MipsCacheRoute::none;
}

targets::mips::cache_geometry MipsCacheGeometry(const targets::mips::config& config,
                                                std::uint32_t cache) {
    switch (cache) {
    case targets::mips::cache_id::primary_instruction:
        return config.l1_icache_geometry();
    case targets::mips::cache_id::primary_data:
        return config.l1_dcache_geometry();
    case targets::mips::cache_id::tertiary:
        return config.l3_cache_geometry();
    case targets::mips::cache_id::secondary:
        return config.l2_cache_geometry();
    default:
        throw std::runtime_error(zel::format_text(kUnknownCacheType, static_cast<int>(cache)));
    }
}

std::uint64_t MipsCacheBytesPerLine(const targets::mips::cache_geometry& geometry,
                                    std::uint32_t wordSize, bool tagsOnly) {
    return std::uint64_t{wordSize} * geometry.tag_size + (tagsOnly ? 0 : geometry.line_size);
}

void RequireMipsCachePresent(const targets::mips::cache_geometry& geometry, std::uint32_t cache) {
    if (geometry.line_size == 0 || geometry.associativity == 0 || geometry.sets_per_way == 0) {
        throw std::runtime_error(zel::format_text(kCacheAbsent, static_cast<int>(cache)));
    }
}

std::uint64_t MipsCacheReadSize(const targets::mips::cache_geometry& geometry,
                                std::uint32_t wordSize, const MipsCacheRequest& request) {
    RequireMipsCachePresent(geometry, request.cache);
    const std::uint64_t firstSet = request.indexAddress / geometry.line_size;
    if (firstSet > geometry.sets_per_way || request.setCount > geometry.sets_per_way - firstSet) {
        throw std::runtime_error(
            zel::format_text(kCacheRangeOutside, static_cast<unsigned>(firstSet),
                             static_cast<unsigned>(firstSet + request.setCount),
                             static_cast<unsigned>(geometry.sets_per_way)));
    }
    // At most 2^31 sets of at most 2^5 ways of lines below 2^34 bytes: no overflow in 64 bits.
    const std::uint64_t size = std::uint64_t{request.setCount} * geometry.associativity *
                               MipsCacheBytesPerLine(geometry, wordSize, request.TagsOnly());
    if (size > kLargestCacheRead) {
        throw std::runtime_error(
            zel::format_text(kCacheReadTooLarge, static_cast<unsigned long long>(size)));
    }
    return size;
}

Nail::CacheReadResult ReadMipsCache(const MipsCacheSource& source, const MipsCacheRequest& request,
                                    std::vector<std::uint8_t>& out) {
    const targets::mips::cache_geometry geometry = MipsScriptCacheGeometry(source, request.cache);
    const std::uint64_t size = MipsCacheReadSize(geometry, source.wordSize, request);
    out.assign(static_cast<std::size_t>(size), 0);
    return ReadCheckedMipsCache(source, request, geometry, out.data(), size);
}

Nail::CacheReadResult ReadMipsCacheInto(const MipsCacheSource& source,
                                        const MipsCacheRequest& request, void* destination,
                                        std::size_t destinationSize) {
    const targets::mips::cache_geometry geometry = MipsScriptCacheGeometry(source, request.cache);
    const std::uint64_t size = MipsCacheReadSize(geometry, source.wordSize, request);
    if (destinationSize < size) {
        throw std::runtime_error(
            zel::format_text(kCacheBufferTooSmall, static_cast<unsigned long long>(size),
                             static_cast<unsigned long long>(destinationSize)));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    const Nail::CacheReadResult result =
        ReadCheckedMipsCache(source, request, geometry, bytes.data(), size);
    std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(destination));
    return result;
}

bool IsMipsCacheMemoryKind(std::uint32_t memoryKind) {
    return memoryKind >= kFirstCacheLineKind && memoryKind <= kLastCacheKind;
}

MipsCacheReaderWriter::MipsCacheReaderWriter(MipsCacheSource source, bool bigEndian)
    : source_(std::move(source)), bigEndian_(bigEndian) {}

MemoryAccessResults MipsCacheReaderWriter::Read(const MemoryAccessDescriptor& memoryType,
                                                const TargetAddress& address, std::uint64_t size,
                                                void* buffer, std::uint32_t, std::uint32_t,
                                                std::uint32_t) {
    const std::uint32_t kind = memoryType[0];
    const bool tagsOnly = kind >= kFirstCacheTagKind;
    const std::uint32_t cache = IsMipsCacheMemoryKind(kind)
                                    ? kind - (tagsOnly ? kFirstCacheTagKind : kFirstCacheLineKind)
                                    : kind;
    const targets::mips::cache_geometry geometry = MipsCacheGeometry(*source_.config, cache);
    RequireMipsCachePresent(geometry, cache);
    const std::uint32_t wordSize = source_.wordSize;
    switch (MipsCacheRouteOf(source_.probeType)) {
    case MipsCacheRoute::accessor:
        if (source_.accessor == nullptr) {
            throw std::runtime_error(kNoCacheOnSimulators);
        }
        targets::mips::read_cache(*source_.accessor, cache, tagsOnly, false, address, size, buffer,
                                  wordSize, geometry, source_.config->shared_cache_regs());
        break;
    case MipsCacheRoute::probe: {
        const std::uint64_t bytesPerLine = MipsCacheBytesPerLine(geometry, wordSize, tagsOnly);
        const std::uint64_t bytesPerSet = bytesPerLine * geometry.associativity;
        if (size % bytesPerSet != 0) {
            throw std::runtime_error(kQuillboxWholeSets);
        }
        MipsCacheRequest request;
        request.cache = cache;
        // Rounded down to the set the address falls in.
        request.indexAddress = static_cast<std::uint32_t>((address.value & 0xFFFFFFFFu) /
                                                          bytesPerSet * geometry.line_size);
        const std::uint64_t sets = size / bytesPerSet;
        request.setCount = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(sets, std::numeric_limits<std::uint32_t>::max()));
        request.wayMask =
            geometry.associativity >= 32 ? 0xFFFFFFFFu : (1u << geometry.associativity) - 1;
        request.flags = tagsOnly ? 1u << kTagsOnlyShift : 0;
        // Refuses sets past the end of a way before the probe is asked.
        MipsCacheReadSize(geometry, wordSize, request);
        if (!source_.probeRead) {
            throw std::runtime_error(kNoCacheOnSimulators);
        }
        source_.probeRead(request, buffer, static_cast<std::uint32_t>(size));
        break;
    }
    case MipsCacheRoute::none:
        throw std::runtime_error(kNoCacheOnSimulators);
    }
    if (bigEndian_) {
        SwapMipsCacheWords(buffer, size, wordSize);
    }
    return MemoryAccessResults(address, size, Successful);
}

MemoryAccessResults MipsCacheReaderWriter::Write(const MemoryAccessDescriptor&,
                                                 const TargetAddress&, std::uint64_t, const void*,
                                                 std::uint32_t, std::uint32_t, std::uint32_t) {
    throw std::runtime_error(kCacheWriteUnsupported);
}

} // namespace mips_threads
