// The handler's operations over ranges of memory: fills and checks of arithmetic sequences,
// copies between targets, attribute reads, the memory types and maps of the current thread, and
// its memory accessibility and caches.

#include "debug/facade/vorn.h"
#include "debug/memory/memory_map_impl.h"
#include "debug/memory/memory_type_info.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/support/symbol_access_lock.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/memory/memory_texts.h"
#include "scripting/operations/memory/memory_thread_access.h"
#include "scripting/values/any.h"
#include "scripting/values/element_list.h"
#include "scripting/values/result_builders.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Scripting {

namespace {

// Fills and checks move at most this many bytes at a time.
constexpr std::uint32_t kChunkBytes = 0x8000;
constexpr std::int64_t kMostCopyBytes = 0x10000;

bool IsElementSize(std::uint32_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

bool IsCopyElementSize(int size) {
    return size == 0 || size == 1 || size == 2 || size == 4 || size == 8;
}

std::uint64_t WidthMask(std::uint32_t size) {
    return size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
}

// Elements in host byte order, the low size bytes of the value.
void StoreElement(std::uint8_t* at, std::uint32_t size, std::uint64_t value) {
    switch (size) {
    case 1: {
        const auto v = static_cast<std::uint8_t>(value);
        std::memcpy(at, &v, 1);
        break;
    }
    case 2: {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    case 4: {
        const auto v = static_cast<std::uint32_t>(value);
        std::memcpy(at, &v, 4);
        break;
    }
    default:
        std::memcpy(at, &value, 8);
        break;
    }
}

std::uint64_t LoadElement(const std::uint8_t* at, std::uint32_t size) {
    switch (size) {
    case 1:
        return *at;
    case 2: {
        std::uint16_t v = 0;
        std::memcpy(&v, at, 2);
        return v;
    }
    case 4: {
        std::uint32_t v = 0;
        std::memcpy(&v, at, 4);
        return v;
    }
    default: {
        std::uint64_t v = 0;
        std::memcpy(&v, at, 8);
        return v;
    }
    }
}

// Runs the use on the address-range map of the thread's program-file context, under the
// registry lock and the symbol lock that every lookup through the map holds; false when the
// thread has no context.
template <class Use>
bool OnAddressRangeMaps(CVORN& registry, const STPID& target, Use&& use) {
    const VornLockHolder lock = registry.LockRegistry();
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CGenericThread* thread = registry.FindThread(target);
    ProgramFileContext* context = thread != nullptr ? thread->GetProgramFileContext() : nullptr;
    return context != nullptr && use(*context);
}

} // namespace

// ---- Fills and checks ----

bool Handler::SequenceOverMemory(const Any& address, const Any& a, const Any& b, const Any& value,
                                 const Any& increment, const Any& memoryType, bool check) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CVORN::ScopedConnection connection(*registry_, target);
    const TargetAddress start = ToAddressValue(address, target);
    std::uint32_t size = ToUInt32(a, target);
    std::uint32_t count = ToUInt32(b, target);
    if (!IsElementSize(size) && IsElementSize(count)) {
        std::swap(size, count);
    }
    CheckElementSize(target, memoryType, size);
    // Fills take the increment at full width and cut it; checks convert it as the value.
    std::uint64_t step = check ? 0 : ToUInt64Argument(increment, target);
    const auto convert = [&](const Any& number) -> std::uint64_t {
        switch (size) {
        case 1:
            return ToUInt8(number, target);
        case 2:
            return ToUInt16(number, target);
        case 4:
            return ToUInt32(number, target);
        case 8:
            return ToUInt64Argument(number, target);
        default:
            throw InvalidArgError(memory_texts::fill_size_invalid, "ElementSize");
        }
    };
    std::uint64_t next = convert(value);
    if (check) {
        step = convert(increment);
    }
    const std::uint64_t mask = WidthMask(size);
    step &= mask;
    const std::uint64_t total = std::uint64_t{size} * count;
    if (total == 0) {
        return true;
    }
    const std::uint32_t number = ToMemoryType(memoryType);
    const std::uint32_t unit = memory_access::UnitSize(*registry_, target, number);
    // The whole range is checked before the first chunk moves, so that no part of it wraps.
    memory_access::ByteAddress(*registry_, target, number, start, total);
    // Whole address units per chunk, so that every chunk starts on a unit.
    std::uint32_t perChunk = kChunkBytes / size;
    while (perChunk > 1 && (std::uint64_t{perChunk} * size) % unit != 0) {
        --perChunk;
    }
    std::vector<std::uint8_t> chunk(std::uint64_t{perChunk} * size);
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t elements = std::min(perChunk, count - done);
        TargetAddress at = start;
        at.value += std::uint64_t{done} * size / unit;
        if (check) {
            ReadElements(target, at, size, elements, chunk.data(), memoryType);
            for (std::uint32_t i = 0; i < elements; ++i) {
                if (LoadElement(chunk.data() + std::uint64_t{i} * size, size) != next) {
                    return false;
                }
                next = (next + step) & mask;
            }
        } else {
            for (std::uint32_t i = 0; i < elements; ++i) {
                StoreElement(chunk.data() + std::uint64_t{i} * size, size, next);
                next = (next + step) & mask;
            }
            WriteElements(target, at, size, elements, chunk.data(), memoryType);
        }
        done += elements;
    }
    return true;
}

bool Handler::InitMemory(const Any& address, const Any& a, const Any& b, const Any& value,
                         const Any& increment) {
    return SequenceOverMemory(address, a, b, value, increment, Any(), false);
}

bool Handler::InitMemory(const Any& address, const Any& a, const Any& b, const Any& value,
                         const Any& increment, const Any& memoryType) {
    return SequenceOverMemory(address, a, b, value, increment, memoryType, false);
}

bool Handler::MemoryFill(const Any& address, const Any& a, const Any& b, const Any& value) {
    return SequenceOverMemory(address, a, b, value, Any::FromInt32(0), Any(), false);
}

bool Handler::MemoryFill(const Any& address, const Any& a, const Any& b, const Any& value,
                         const Any& memoryType) {
    return SequenceOverMemory(address, a, b, value, Any::FromInt32(0), memoryType, false);
}

bool Handler::CheckMemory(const Any& address, const Any& a, const Any& b, const Any& value,
                          const Any& increment) {
    return SequenceOverMemory(address, a, b, value, increment, Any(), true);
}

bool Handler::CheckMemory(const Any& address, const Any& a, const Any& b, const Any& value,
                          const Any& increment, const Any& memoryType) {
    return SequenceOverMemory(address, a, b, value, increment, memoryType, true);
}

// ---- Copies ----

bool Handler::CopyData(const std::string& sourceTarget, const Any& sourceAddress, int elementSize,
                       int elementCount, const std::string& destinationTarget,
                       const Any& destinationAddress) {
    BeginCall();
    const STPID source = ResolveTarget(sourceTarget, true);
    const STPID destination = ResolveTarget(destinationTarget, true);
    const TargetAddress from = ToAddressValue(sourceAddress, source);
    const TargetAddress to = ToAddressValue(destinationAddress, destination);
    if (!IsCopyElementSize(elementSize)) {
        throw InvalidArgError(memory_texts::copy_size_invalid, "ElementSize");
    }
    const auto size = static_cast<std::uint32_t>(elementSize);
    CheckElementSize(source, Any(), size);
    CheckElementSize(destination, Any(), size);
    // In 64 bits, and never negative: a product that wrapped would size the buffer.
    const std::int64_t total = std::int64_t{elementSize} * elementCount;
    if (elementCount < 0 || total > kMostCopyBytes) {
        throw InvalidArgError(memory_texts::copy_too_large, "ElementCount");
    }
    const auto count = static_cast<std::uint32_t>(elementCount);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(total), 0);
    ReadElements(source, from, size, count, buffer.data(), Any());
    WriteElements(destination, to, size, count, buffer.data(), Any());
    return true;
}

// ---- Attributes ----

Any Handler::ReadMemoryWithAttributes(const Any& address, const Any& count, int elementType,
                                      const Any& memoryType) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CVORN::ScopedConnection connection(*registry_, target);
    const std::uint32_t size = CheckedElementSize(target, memoryType, elementType);
    const TargetAddress at = ToAddressValue(address, target);
    const std::uint32_t elements = ToUInt32(count, target);
    const std::uint64_t total = std::uint64_t{size} * elements;
    if (total == 0) {
        return MakeTuple(std::vector<Any>(), Any(std::vector<std::uint8_t>()));
    }
    std::vector<std::uint8_t> data(total, 0);
    std::vector<std::uint8_t> attributes(total, 0);
    ReadBlock(target, at, size, elements, data.data(),
              memory_access::AccessTypeOf(ToMemoryType(memoryType), MemoryTypeFlag(memoryType)),
              attributes.data(), true);
    return MakeTuple(ListFromMemoryBlock(data.data(), elements, elementType), Any(attributes));
}

Any Handler::ReadMemoryAttributes(const Any& address, const Any& count, const Any& memoryType) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CVORN::ScopedConnection connection(*registry_, target);
    const TargetAddress at = ToAddressValue(address, target);
    const std::uint32_t units = ToUInt32(count, target);
    const std::uint32_t number = ToMemoryType(memoryType);
    const std::uint32_t unit = memory_access::UnitSize(*registry_, target, number);
    const std::uint64_t total = std::uint64_t{unit} * units;
    if (total == 0) {
        return Any(std::vector<std::uint8_t>());
    }
    const TargetAddress start = memory_access::ByteAddress(*registry_, target, number, at, total);
    bool applies = false;
    if (!registry_->threadView.IsMemoryMapEnabled(target, applies, number) || !applies) {
        return Any(std::vector<std::uint8_t>(units, 1));
    }
    std::vector<std::uint8_t> bytes(total, 0);
    std::vector<std::uint8_t> attributes(units, 0);
    if (registry_->threadView.QueryMemoryMap(target, start, total, bytes.data(), number)) {
        for (std::uint32_t k = 0; k < units; ++k) {
            attributes[k] = bytes[std::uint64_t{k} * unit];
        }
    }
    return Any(attributes);
}

// ---- Memory types and maps ----

Any Handler::GetMemoryDetails() {
    return GetMemoryDetails(false);
}

Any Handler::GetMemoryDetails(bool) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    MemoryTypeMap types;
    registry_->threadView.GetMemoryDetails(target, types);
    std::map<std::string, std::uint32_t> byName;
    for (const auto& [number, info] : types) {
        if (!info.name.empty()) {
            byName.emplace(info.name, number);
        }
    }
    std::vector<Any> entries;
    for (const auto& [name, number] : byName) {
        const MemoryTypeDescription details =
            memory_access::TypeDetails(*registry_, target, number);
        const std::uint32_t unit = std::max<std::uint32_t>(details.unit, 1);
        entries.push_back(MakeTuple(static_cast<std::int32_t>(number), name,
                                    std::uint64_t{(details.width + 7) / 8}, std::uint64_t{unit},
                                    details.value5, details.FirstValue(),
                                    MemoryTypeMatches(Any::FromUInt32(number), 0),
                                    details.description, details.SecondValue(), details.optionsA,
                                    details.optionsB, details.value6, details.registerName));
    }
    return Any::MakeList(entries);
}

Any Handler::GetValidRanges(int memoryMap) {
    const STPID target = CheckTarget(CurrentTarget(), true);
    std::vector<Any> ranges;
    for (const MemoryAccessRequest& range :
         registry_->threadView.GetValidRanges(target, static_cast<std::uint32_t>(memoryMap))) {
        ranges.push_back(MakeTuple(std::uint64_t{range.start.value}, std::uint64_t{range.end.value},
                                   FormatAccessType(range.properties.direction)));
    }
    return Any::MakeList(ranges);
}

void Handler::SetMemoryAccessibility(int memoryMap, const Any& start, const Any& end) {
    SetMemoryAccessibility(memoryMap, start, end, "rw");
}

void Handler::SetMemoryAccessibility(int memoryMap, const Any& start, const Any& end,
                                     const std::string& access) {
    const STPID target = CheckTarget(CurrentTarget(), true);
    const std::int32_t direction = ParseAccessType(access);
    const MemoryAccessRequest region(direction, ToAddressValue(start, target),
                                     ToAddressValue(end, target), 4, kModeNone);
    registry_->threadView.SetMemoryAccessibility(target, static_cast<std::uint32_t>(memoryMap),
                                                 region);
}

void Handler::EnableAllMemory() {
    EnableAllMemory(std::string());
}

void Handler::EnableAllMemory(const std::string& probe) {
    registry_->EnableAllMemory(probe.empty() ? VrellSerialNum()
                                             : ParseProbeIdentifier(probe, std::string()));
}

void Handler::ResetInternalMemoryCaches() {
    BeginCall();
    registry_->threadView.ResetInternalMemoryCaches(CheckTarget(CurrentTarget(), true));
}

bool Handler::MapAddressRange(std::uint64_t sourceStart, std::uint64_t sourceEnd,
                              std::uint64_t mappedStart) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    const TargetAddress from = ToAddressValue(Any::FromUInt64(sourceStart), target);
    const TargetAddress fromEnd = ToAddressValue(Any::FromUInt64(sourceEnd), target);
    const TargetAddress to = ToAddressValue(Any::FromUInt64(mappedStart), target);
    if (!OnAddressRangeMaps(*registry_, target, [&](ProgramFileContext& context) {
            return context.MapAddressRange(from, fromEnd, to);
        })) {
        throw Error(memory_texts::map_range_failed);
    }
    return true;
}

bool Handler::UnMapAddressRange(std::uint64_t start, std::uint64_t end) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    const TargetAddress from = ToAddressValue(Any::FromUInt64(start), target);
    const TargetAddress to = ToAddressValue(Any::FromUInt64(end), target);
    if (!OnAddressRangeMaps(*registry_, target, [&](ProgramFileContext& context) {
            return context.UnmapAddressRange(from, to);
        })) {
        throw Error(memory_texts::unmap_range_failed);
    }
    return true;
}

void Handler::ClearAddressRangeMaps() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    OnAddressRangeMaps(*registry_, target, [](ProgramFileContext& context) {
        context.ClearAddressRangeMaps();
        return true;
    });
}

Any Handler::GetMapList() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    std::vector<Any> groups;
    OnAddressRangeMaps(*registry_, target, [&](ProgramFileContext& context) {
        context.BeginMapList();
        symbols::AddressRangeMap::Entries entries;
        while (context.NextMapListEntry(entries)) {
            std::vector<Any> copies;
            for (std::size_t i = 1; i < entries.size(); ++i) {
                copies.push_back(MakeTuple(entries[i].first.value, entries[i].second.value));
            }
            groups.push_back(
                MakeTuple(MakeTuple(entries.at(0).first.value, entries.at(0).second.value),
                          Any::MakeList(copies)));
            entries.clear();
        }
        return true;
    });
    return Any::MakeList(groups);
}

} // namespace Scripting
