#pragma once

// Reading a MIPS core's caches: lines with their tags, or tags alone, set by set, the ways of a
// set in ascending order. The probe type decides the route: a ZA-zez is driven through the
// core's cache instructions and tag registers (the cache reader of the target description);
// Quillbox, DarododOro and BusBlaster probes read caches themselves; other probes cannot.

#include "debug/threads/memory_view.h"
#include "protocol/client/device_records.h"
#include "targets/cache_reader.h"
#include "targets/mips_config.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mips_threads {

extern const char* const kUnknownCacheType;
extern const char* const kScriptCacheTypeUnsupported;
extern const char* const kNoCacheOnSimulators;
extern const char* const kCacheWriteUnsupported;
extern const char* const kQuillboxWholeSets;
extern const char* const kCacheAbsent;
extern const char* const kCacheRangeOutside;
extern const char* const kCacheBufferTooSmall;
extern const char* const kCacheReadTooLarge;

// Cache numbers: 0 level-1 instruction, 1 level-1 data, 2 tertiary, 3 secondary.
constexpr std::uint32_t kCacheCount = 4;
// Memory kinds 23 + n read cache n with its lines, 27 + n its tags alone.
constexpr std::uint32_t kFirstCacheLineKind = 23;
constexpr std::uint32_t kFirstCacheTagKind = 27;
constexpr std::uint32_t kLastCacheKind = 30;
// Bits of the flags word of a request.
constexpr std::uint32_t kCacheTagsOnlyBits = 0x00FF0000u;
constexpr std::uint32_t kCacheSkipInvalidBits = 0x0000FF00u;

enum class MipsCacheRoute { accessor, probe, none };
// 2 (ZA-zez) the accessor, 13 to 15 the probe, every other type none.
MipsCacheRoute MipsCacheRouteOf(std::uint32_t probeType);

// The geometry of cache 0 to 3; std::runtime_error "Unknown cache type %d" for another number.
targets::mips::cache_geometry MipsCacheGeometry(const targets::mips::config& config,
                                                std::uint32_t cache);

// Bytes of one line in the output: the tag words, and the line itself unless tags only.
std::uint64_t MipsCacheBytesPerLine(const targets::mips::cache_geometry& geometry,
                                    std::uint32_t wordSize, bool tagsOnly);

// Throws std::runtime_error when the geometry says the cache is absent (no line size, ways or
// sets), before anything is divided by or sized from it.
void RequireMipsCachePresent(const targets::mips::cache_geometry& geometry, std::uint32_t cache);

// One request of a script: cache number, byte index into one way (set number x line size), set
// count, way mask and flags.
struct MipsCacheRequest {
    std::uint32_t cache = 0;
    std::uint32_t indexAddress = 0;
    std::uint32_t setCount = 0;
    std::uint32_t wayMask = 0;
    std::uint32_t flags = 0;

    bool TagsOnly() const { return (flags & kCacheTagsOnlyBits) != 0; }
    bool SkipInvalid() const { return (flags & kCacheSkipInvalidBits) != 0; }
};

// The output size of a request: sets x ways x bytes per line, in 64 bits. Refuses an absent
// cache, an index or set count past the sets of one way, and a size no probe reply can carry
// (above 4 GiB - 1).
std::uint64_t MipsCacheReadSize(const targets::mips::cache_geometry& geometry,
                                std::uint32_t wordSize, const MipsCacheRequest& request);

// What a read needs of its thread.
struct MipsCacheSource {
    const targets::mips::config* config = nullptr;
    std::uint32_t probeType = 0;
    // 4 on a 32-bit core, 8 on a 64-bit one.
    std::uint32_t wordSize = 4;
    // The accessor route: the core's registers and cache operation with its byte order.
    const targets::mips::cache_reader* accessor = nullptr;
    // The probe route: the comms' ReadCache for the thread with the request as given, into the
    // buffer of the size.
    std::function<Nail::CacheReadResult(const MipsCacheRequest& request, void* buffer,
                                        std::uint32_t size)>
        probeRead;
};

// A script's read of cache 0 or 1 into out, resized to the result (new bytes 0). Answers tag
// size, data size and word size. Cache 2 and 3: "Cache type %d not supported by
// Scripting::ReadCache."; no route: "ReadCache not supported on simulators.".
Nail::CacheReadResult ReadMipsCache(const MipsCacheSource& source, const MipsCacheRequest& request,
                                    std::vector<std::uint8_t>& out);

// The same into the caller's buffer of destinationSize bytes; a buffer smaller than the result
// is refused before anything is read.
Nail::CacheReadResult ReadMipsCacheInto(const MipsCacheSource& source,
                                        const MipsCacheRequest& request, void* destination,
                                        std::size_t destinationSize);

// Whether the memory kind is one of the cache kinds 23 to 30.
bool IsMipsCacheMemoryKind(std::uint32_t memoryKind);

// The cache memory kinds as memory: reads through the source's route (an access address is a
// position in the byte stream of the cache, a whole set at a time on a probe that reads caches),
// words swapped to the target's order on a big-endian core. Writes are refused.
class MipsCacheReaderWriter : public MemoryReaderWriter {
public:
    MipsCacheReaderWriter(MipsCacheSource source, bool bigEndian);

    MemoryAccessResults Read(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t requestFlags,
                             std::uint32_t modeFlags, std::uint32_t width) override;
    MemoryAccessResults Write(const MemoryAccessDescriptor& memoryType,
                              const TargetAddress& address, std::uint64_t size, const void* data,
                              std::uint32_t requestFlags, std::uint32_t modeFlags,
                              std::uint32_t width) override;

private:
    MipsCacheSource source_;
    bool bigEndian_;
};

} // namespace mips_threads
