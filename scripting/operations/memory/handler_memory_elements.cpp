// The element machinery the handler's memory operations share: the element-size check against
// the memory type, the block read with its attribute bytes, the element read and write with the
// target's byte order undone, and the memory error texts.

#include "debug/facade/vorn.h"
#include "foundation/text/strings.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/memory/memory_texts.h"
#include "scripting/operations/memory/memory_thread_access.h"
#include "scripting/values/element_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Scripting {

namespace {

using memory_access::ByteAddress;
using memory_access::UnitSize;

MemoryAccessDescriptor AccessOf(const Any& memoryType) {
    return memory_access::AccessTypeOf(Handler::ToMemoryType(memoryType),
                                       Handler::MemoryTypeFlag(memoryType));
}

MemoryAccessOptions RequestOf(const MemoryAccessDescriptor& access, std::uint32_t size) {
    MemoryAccessOptions request;
    request.memoryType = access;
    request.width = size;
    // Scripts see the program, not the debugger: planted software breakpoints are hidden in
    // what they read and kept in what they write.
    request.masking = 1;
    return request;
}

// Marks with 0 every byte of [start, start + total) that no successful result covers.
void ClearFailedBytes(const MemoryAccessResults& results, const TargetAddress& start,
                      std::uint64_t total, std::uint8_t* attributes) {
    std::vector<bool> succeeded(total, false);
    for (const MemoryAccessResult& result : results.Results()) {
        if (result.code != 0 || result.address.value < start.value) {
            continue;
        }
        const std::uint64_t from = result.address.value - start.value;
        const std::uint64_t to = std::min(total, from + std::min(result.length, total));
        for (std::uint64_t i = from; i < to; ++i) {
            succeeded[i] = true;
        }
    }
    for (std::uint64_t i = 0; i < total; ++i) {
        if (!succeeded[i]) {
            attributes[i] = 0;
        }
    }
}

} // namespace

void Handler::CheckElementSize(const STPID& target, const Any& memoryType, std::uint32_t size) {
    const std::uint32_t number = ToMemoryType(memoryType);
    const std::uint32_t unit = UnitSize(*registry_, target, number);
    if (unit <= size || (size == 4 && unit == 12) || (size == 1 && unit == 3)) {
        return;
    }
    throw InvalidArgError(
        memory_texts::Fill(memory_texts::element_size_too_small,
                           {std::to_string(size), std::to_string(unit), std::to_string(number)}),
        memory_texts::memory_element_argument);
}

std::uint32_t Handler::CheckedElementSize(const STPID& target, const Any& memoryType,
                                          int elementType) {
    CheckElementType(elementType);
    const std::uint32_t size = ElementTypeSize(elementType);
    CheckElementSize(target, memoryType, size);
    return size;
}

MemoryAccessResults Handler::ReadBlock(const STPID& target, const TargetAddress& address,
                                       std::uint32_t size, std::uint32_t count, void* destination,
                                       const MemoryAccessDescriptor& access,
                                       std::uint8_t* attributes, bool convert) {
    const MemoryAccessResults results =
        ReadBlockResults(target, address, size, count, destination, access, attributes, convert);
    if (!results.NoHardFailure()) {
        ThrowMemoryAccessError(memory_texts::read_failed, address, access[0], results);
    }
    return results;
}

MemoryAccessResults Handler::ReadBlockResults(const STPID& target, const TargetAddress& address,
                                              std::uint32_t size, std::uint32_t count,
                                              void* destination,
                                              const MemoryAccessDescriptor& access,
                                              std::uint8_t* attributes, bool convert) {
    const std::uint64_t total = std::uint64_t{size} * count;
    if (total == 0) {
        throw Error(memory_texts::zero_length_read);
    }
    CVORN::ScopedConnection connection(*registry_, target);
    const std::uint32_t number = access[0];
    const TargetAddress start = ByteAddress(*registry_, target, number, address, total);
    MemoryAccessResults results = memory_access::ReadMemory(*registry_, target, start, total,
                                                            destination, RequestOf(access, size));
    const std::uint32_t unit = UnitSize(*registry_, target, number);
    if (attributes != nullptr) {
        std::fill(attributes, attributes + total, std::uint8_t{3});
        bool applies = false;
        if (registry_->threadView.IsMemoryMapEnabled(target, applies, number) && applies &&
            !registry_->threadView.QueryMemoryMap(target, start, total, attributes, number)) {
            std::fill(attributes, attributes + total, std::uint8_t{0});
        }
        ClearFailedBytes(results, start, total, attributes);
    }
    results = results.InUnits(unit);
    if (convert && registry_->threadView.GetEndian(target) != 0) {
        memory_access::SwapElements(destination, count, size);
    }
    return results;
}

void Handler::ReadElements(const STPID& target, const TargetAddress& address, std::uint32_t size,
                           std::uint32_t count, void* destination, const Any& memoryType) {
    const MemoryAccessDescriptor access = AccessOf(memoryType);
    const MemoryAccessResults results =
        ReadBlock(target, address, size, count, destination, access, nullptr, true);
    if (results.AnyFailed()) {
        ThrowMemoryAccessError(memory_texts::read_failed, address, access[0], results);
    }
}

void Handler::WriteElements(const STPID& target, const TargetAddress& address, std::uint32_t size,
                            std::uint32_t count, const void* source, const Any& memoryType) {
    const std::uint64_t total = std::uint64_t{size} * count;
    if (total == 0) {
        return;
    }
    CVORN::ScopedConnection connection(*registry_, target);
    std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(source),
                                    static_cast<const std::uint8_t*>(source) + total);
    if (registry_->threadView.GetEndian(target) != 0) {
        memory_access::SwapElements(bytes.data(), count, size);
    }
    const MemoryAccessDescriptor access = AccessOf(memoryType);
    const std::uint32_t unit = UnitSize(*registry_, target, access[0]);
    const TargetAddress start = ByteAddress(*registry_, target, access[0], address, total);
    const MemoryAccessResults results = memory_access::WriteMemory(
        *registry_, target, start, total, bytes.data(), RequestOf(access, size));
    if (results.AnyFailed()) {
        ThrowMemoryAccessError(memory_texts::write_failed, address, access[0],
                               results.InUnits(unit));
    }
}

void Handler::ThrowMemoryAccessError(const char* format, const TargetAddress& address,
                                     std::uint32_t memoryType, const MemoryAccessResults& results) {
    throw Error(memory_texts::FillAccessText(format, address, memoryType,
                                             memory_access::ResultsText(results)));
}

} // namespace Scripting
