#include "debug/threads/thread_memory.h"

#include "debug/memory/memory_accessor.h"
#include "debug/threads/thread_registers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

bool MemoryRangeWraps(const TargetAddress& address, std::uint64_t size) {
    const std::uint64_t top =
        address.kind == TargetAddress::kind_32 ? std::uint64_t{0xffffffff} : ~std::uint64_t{0};
    const std::uint64_t start =
        address.kind == TargetAddress::kind_32 ? (address.value & top) : address.value;
    if (size == 0) {
        return start != 0;
    }
    // Exact: a size beyond the space (above 4 GiB at a 32-bit address) wraps too.
    return size - 1 > top - start;
}

namespace {

std::string InvalidSizeText(std::uint32_t size) {
    char text[48];
    std::snprintf(text, sizeof text, "Invalid memory size: %d", static_cast<int>(size));
    return text;
}

} // namespace

bool ThreadMemoryAccess::AcceptsRange(const TargetAddress& address, std::uint64_t size,
                                      const MemoryAccessOptions& request,
                                      MemoryAccessResults& refused) {
    const std::uint32_t unit = std::max<std::uint32_t>(MemoryAccessUnit(request.memoryType), 1);
    if (size % unit != 0) {
        refused = MemoryAccessResults::Refused(address, size, BadAccessSize);
        return false;
    }
    if (MemoryRangeWraps(address, size)) {
        refused = MemoryAccessResults::Refused(address, size, InvalidRange);
        return false;
    }
    return true;
}

std::uint32_t ThreadMemoryAccess::EffectiveWidth(const MemoryAccessOptions& request) {
    // Memory other than type 0 is accessed in its own units.
    const auto type = static_cast<std::int32_t>(request.memoryType[0]);
    return static_cast<std::uint32_t>(MemoryAccessor::ChooseAccessSize(
        static_cast<std::int32_t>(MemoryAccessUnit(request.memoryType)), &type,
        static_cast<std::int32_t>(request.width)));
}

MemoryReaderWriter& ThreadMemoryAccess::MemoryFor(const MemoryAccessOptions& request) {
    return request.uncached ? UncachedMemoryFor(request.memoryType)
                            : MemoryReaderWriterFor(request.memoryType);
}

MemoryAccessResults ThreadMemoryAccess::ReadProgramFiles(const TargetAddress& address,
                                                         std::uint64_t size, void*) {
    return MemoryAccessResults(address, size, NotMapped);
}

MemoryAccessResults ThreadMemoryAccess::FillFromProgramFiles(const MemoryAccessResults& results,
                                                             void* buffer) {
    MemoryAccessResults filled;
    std::uint64_t offset = 0;
    for (const MemoryAccessResult& r : results.Results()) {
        if (r.code == NotMapped) {
            const MemoryAccessResults fromFile =
                ReadProgramFiles(r.address, r.length, static_cast<std::uint8_t*>(buffer) + offset);
            filled.AppendAll(fromFile);
        } else {
            filled.Append(r);
        }
        offset += r.length;
    }
    return filled;
}

MemoryAccessResults ThreadMemoryAccess::ReadMemoryChecked(const TargetAddress& address,
                                                          std::uint64_t size, void* buffer,
                                                          const MemoryAccessOptions& request) {
    MemoryAccessResults refused;
    if (!AcceptsRange(address, size, request, refused)) {
        return refused;
    }
    OnMemoryRead(address, size, request.memoryType);
    MemoryAccessResults results =
        !request.uncached && ReadWrittenWords(address, size, buffer, request)
            ? MemoryAccessResults(address, size, Successful)
            : MemoryFor(request).Read(request.memoryType, address, size, buffer,
                                      request.requestFlags, request.modeFlags,
                                      EffectiveWidth(request));
    if (results.NoHardFailure() && request.masking == 1) {
        MaskBreakpointsInRead(request, address, size, buffer);
    }
    if (request.uncached || ReadCodeDataFromPFileMode() != 1 || request.memoryType[1] != 1) {
        return results;
    }
    for (const MemoryAccessResult& r : results.Results()) {
        if (!r.Succeeded()) {
            return r.code == NotMapped ? FillFromProgramFiles(results, buffer) : results;
        }
    }
    return results;
}

MemoryAccessResults ThreadMemoryAccess::WriteMemoryChecked(const TargetAddress& address,
                                                           std::uint64_t size, const void* data,
                                                           const MemoryAccessOptions& request) {
    MemoryAccessResults refused;
    if (!AcceptsRange(address, size, request, refused)) {
        return refused;
    }
    OnMemoryWritten(address, size, request.memoryType, data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> copy(bytes, bytes + size);
    if (request.masking == 1) {
        MaskBreakpointsInWrite(request, address, size, copy.data());
    }
    MemoryReaderWriter& memory = request.uncached ? UncachedMemoryFor(request.memoryType)
                                                  : MemoryWriterFor(request.memoryType);
    MemoryAccessResults results =
        memory.Write(request.memoryType, address, size, copy.data(), request.requestFlags,
                     request.modeFlags, EffectiveWidth(request));
    if (request.uncached) {
        OnWriteBelowCaches(request.memoryType);
    }
    OnMemoryWriteKind(request.memoryType);
    return results;
}

MemoryAccessResults ThreadMemoryAccess::ReadMemoryValue(const TargetAddress& address,
                                                        std::uint32_t size, void* buffer,
                                                        const MemoryAccessDescriptor& memoryType,
                                                        std::uint32_t requestFlags,
                                                        std::uint32_t masking) {
    MemoryAccessOptions request;
    request.memoryType = memoryType;
    request.requestFlags = requestFlags;
    request.width = size;
    request.masking = masking;
    MemoryAccessResults results = ReadMemoryChecked(address, size, buffer, request);
    if (results.Succeeded() && !ConvertValueByteOrder(buffer, size, IsBigEndianMemory())) {
        return MemoryAccessResults(address, size, BadAccessSize, InvalidSizeText(size));
    }
    return results;
}

MemoryAccessResults ThreadMemoryAccess::WriteMemoryValue(const TargetAddress& address,
                                                         std::uint32_t size, const void* data,
                                                         const MemoryAccessDescriptor& memoryType,
                                                         std::uint32_t requestFlags,
                                                         std::uint32_t masking) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> value(bytes, bytes + size);
    if (!ConvertValueByteOrder(value.data(), size, IsBigEndianMemory())) {
        return MemoryAccessResults(address, size, BadAccessSize, InvalidSizeText(size));
    }
    MemoryAccessOptions request;
    request.memoryType = memoryType;
    request.requestFlags = requestFlags;
    request.width = size;
    request.masking = masking;
    return WriteMemoryChecked(address, size, value.data(), request);
}

void CheckReadModWriteParameters(std::uint64_t length, std::uint32_t accessSize) {
    if (length % 4 != 0 || length > 0x40000 || accessSize != 4) {
        char message[96];
        std::snprintf(message, sizeof message,
                      "ReadModWrite parameters invalid length=%d accessSize=%d",
                      static_cast<int>(length), static_cast<int>(accessSize));
        throw std::runtime_error(message);
    }
}
