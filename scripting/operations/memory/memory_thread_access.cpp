#include "scripting/operations/memory/memory_thread_access.h"

#include "debug/comms/comms.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_memory.h"
#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Scripting {
namespace memory_access {

namespace {

const char* const address_argument = "Address";

CGenericThread& FoundThread(CVORN& facade, const STPID& thread) {
    CGenericThread* found = facade.FindThread(thread);
    if (found == nullptr) {
        CVORN::View::ThrowInvalidIdentifier(thread);
    }
    return *found;
}

[[noreturn]] void PastTheEnd(const TargetAddress& shown, std::uint32_t memoryType,
                             std::uint64_t length) {
    throw InvalidArgError(
        zel::format_text("Address %s[MemoryType:%u] with %llu bytes runs past the end of the "
                         "address space",
                         shown.ToString().c_str(), memoryType,
                         static_cast<unsigned long long>(length)),
        address_argument);
}

// What the access answers, or a comms failure of the whole range for what the comms raise past
// it; script errors (an identifier that names no thread) pass.
template <typename Access>
MemoryAccessResults AnsweredAsResults(const TargetAddress& byteAddress, std::uint64_t length,
                                      Access&& access) {
    try {
        return access();
    } catch (const Error&) {
        throw;
    } catch (const std::exception& error) {
        return MemoryAccessResults(byteAddress, length, CommsFailure, error.what());
    }
}

} // namespace

std::uint32_t UnitSize(CVORN& facade, const STPID& thread, std::uint32_t memoryType) {
    VornLockHolder lock = facade.LockRegistry();
    return FoundThread(facade, thread).MemoryUnitSize(memoryType);
}

MemoryAccessDescriptor AccessTypeOf(std::uint32_t memoryType, bool flag) {
    const std::uint32_t both = memoryType == 2 ? 1 : 0;
    return {memoryType, both, both, flag ? 1u : 0u};
}

MemoryTypeDescription TypeDetails(CVORN& facade, const STPID& thread, std::uint32_t memoryType) {
    VornLockHolder lock = facade.LockRegistry();
    return FoundThread(facade, thread).GetMemoryTypeDescription(memoryType);
}

void CheckByteRange(const TargetAddress& byteAddress, std::uint64_t length,
                    const TargetAddress& shown, std::uint32_t memoryType) {
    const std::uint64_t top = byteAddress.kind == TargetAddress::kind_32
                                  ? std::uint64_t{0xFFFFFFFFu}
                                  : std::numeric_limits<std::uint64_t>::max();
    if (byteAddress.value > top || (length != 0 && length - 1 > top - byteAddress.value)) {
        PastTheEnd(shown, memoryType, length);
    }
}

TargetAddress ByteAddress(CVORN& facade, const STPID& thread, std::uint32_t memoryType,
                          const TargetAddress& address, std::uint64_t length) {
    std::uint32_t unit = 1;
    std::uint32_t kind = TargetAddress::kind_32;
    {
        VornLockHolder lock = facade.LockRegistry();
        CGenericThread& found = FoundThread(facade, thread);
        unit = found.MemoryUnitSize(memoryType);
        kind = found.addressKind();
    }
    const std::uint64_t value = address.value;
    if (value > std::numeric_limits<std::uint64_t>::max() / unit) {
        PastTheEnd(address, memoryType, length);
    }
    TargetAddress byteAddress;
    byteAddress.value = value * unit;
    byteAddress.kind = kind;
    byteAddress.space = address.space;
    byteAddress.flag = address.flag;
    CheckByteRange(byteAddress, length, address, memoryType);
    return byteAddress;
}

MemoryAccessResults ReadModWriteWords(CVORN& facade, const STPID& thread,
                                      const TargetAddress& byteAddress, std::uint32_t value,
                                      std::uint32_t mask, std::uint32_t operation, bool atomic,
                                      std::uint32_t count, const MemoryAccessDescriptor& access) {
    const std::uint64_t length = std::uint64_t{count} * 4;
    VornLockHolder lock = facade.LockRegistry();
    CGenericThread& found = FoundThread(facade, thread);
    ThreadConnection connection(found, false);
    if (!connection.IsConnected()) {
        return MemoryAccessResults(byteAddress, length, ConnectFailed);
    }
    if (MemoryRangeWraps(byteAddress, length)) {
        return MemoryAccessResults(byteAddress, length, InvalidRange);
    }
    Nail::ReadModWriteOptions options;
    options.operation = static_cast<std::uint8_t>(operation);
    options.atomic = atomic ? 1 : 0;
    // The word count less one.
    options.further_bits = count - 1;
    const MemoryAccessResults results = AnsweredAsResults(byteAddress, length, [&] {
        found.comms()->ReadModWrite(thread, access[0], byteAddress, value, mask, options);
        return MemoryAccessResults(byteAddress, length, Successful);
    });
    // The words changed behind the thread's caches.
    found.ResetMemoryCache();
    found.RefreshSharedStopCaches();
    found.ResetProgFileCache();
    return results;
}

MemoryAccessResults ReadMemory(CVORN& facade, const STPID& thread, const TargetAddress& byteAddress,
                               std::uint64_t length, void* buffer,
                               const MemoryAccessOptions& request) {
    return AnsweredAsResults(byteAddress, length, [&] {
        return facade.threadView.ReadMemory(thread, byteAddress, length, buffer, request);
    });
}

MemoryAccessResults WriteMemory(CVORN& facade, const STPID& thread,
                                const TargetAddress& byteAddress, std::uint64_t length,
                                const void* data, const MemoryAccessOptions& request) {
    return AnsweredAsResults(byteAddress, length, [&] {
        return facade.threadView.WriteMemory(thread, byteAddress, length, data, request);
    });
}

std::string ResultsText(const MemoryAccessResults& results) {
    std::string text;
    for (const MemoryAccessResult& result : results.Results()) {
        if (!text.empty()) {
            text += '\n';
        }
        text += CodeText(result.code);
    }
    return text;
}

void SwapElements(void* buffer, std::uint64_t count, std::uint32_t size) {
    if (size != 2 && size != 4 && size != 8) {
        return;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::reverse(bytes + i * size, bytes + (i + 1) * size);
    }
}

} // namespace memory_access
} // namespace Scripting
