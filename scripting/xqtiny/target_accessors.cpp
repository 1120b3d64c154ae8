#include "scripting/xqtiny/target_accessors.h"

#include "foundation/text/strings.h"
#include "protocol/errors/error.h"
#include "scripting/xqtiny/register_helpers.h"
#include "targets/cache_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Scripting {
namespace {

constexpr const char* context_format = "address=%s, count=%u, element=%u, type=0x%02x";
constexpr const char* outside_view_text = "Outside the memory view";
constexpr const char* merge_transform_text =
    "A write that covers part of a memory unit cannot be merged through this memory view";

using unmapped_address = Nail::Error::code<Nail::ERRCAT_CON, 13>;

// The first address past the address space: 2^32 for 32-bit addresses; for 64-bit ones the
// last address stands in, as 2^64 has no 64-bit value.
std::uint64_t EndOfSpace(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_32 ? std::uint64_t{1} << 32
                                                  : std::numeric_limits<std::uint64_t>::max();
}

[[noreturn]] void RefuseOutsideView(const TargetAddress& address, std::uint32_t count,
                                    std::uint32_t elementSize, std::int32_t type) {
    unmapped_address error(outside_view_text);
    error.context = TransferContext(address, count, elementSize, type);
    throw error;
}

std::string AsidText(std::optional<std::int32_t> asid) {
    return asid ? zel::format_text("0x%02x", static_cast<std::uint32_t>(*asid)) : "<current>";
}

} // namespace

std::string TransferContext(const TargetAddress& address, std::uint32_t count,
                            std::uint32_t elementSize, std::int32_t memoryType) {
    return zel::format_text(context_format, address.ToString().c_str(), count, elementSize,
                            static_cast<std::uint32_t>(memoryType));
}

// ---- translators ----

memory_access_translator::memory_access_translator(const MemoryViews& views, std::int32_t type,
                                                   const TargetAddress& address,
                                                   std::uint32_t count, std::uint32_t elementSize)
    : views(views), type(type), address(address), count(count), elementSize(elementSize),
      translatedType(type), translatedAddress(address), translatedCount(count),
      translatedElementSize(elementSize) {
    const auto found = this->views.find(type);
    if (found == this->views.end()) {
        buffer.assign(RequestBytes(), 0);
        return;
    }
    view = &found->second;
    const MemoryViewTranslation& v = *view;
    auto refuse = [&] { RefuseOutsideView(address, count, elementSize, type); };
    if (v.stride == 0 || v.unitSize < v.stride || address.space != v.scriptBase.space ||
        address.value < v.scriptBase.value) {
        refuse();
    }
    // Units and remainders of the request's first byte and of its end, in 64 bits throughout.
    const std::uint64_t startOffset = address.value - v.scriptBase.value;
    const std::uint64_t endOffset = startOffset + RequestBytes();
    if (endOffset < startOffset) {
        refuse();
    }
    startRemainder = startOffset % v.stride;
    const std::uint64_t endRemainder = endOffset % v.stride;
    const std::uint64_t firstUnit = startOffset / v.stride;
    const std::uint64_t endUnit = endOffset / v.stride + (endRemainder != 0 ? 1 : 0);
    const std::uint64_t units = endUnit - firstUnit;
    // The target bytes the units take, where they start and where they end; nothing may wrap.
    std::uint64_t firstBytes = 0;
    std::uint64_t unitBytes = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (units > std::numeric_limits<std::uint32_t>::max() ||
        __builtin_mul_overflow(firstUnit, std::uint64_t{v.unitSize}, &firstBytes) ||
        __builtin_add_overflow(v.targetBase.value, firstBytes, &start) ||
        __builtin_mul_overflow(units, std::uint64_t{v.unitSize}, &unitBytes) ||
        __builtin_add_overflow(start, unitBytes, &end) || end > EndOfSpace(v.targetBase) ||
        end > v.limit.value) {
        refuse();
    }
    translatedType = v.targetType;
    translatedAddress = v.targetBase;
    translatedAddress.value = start;
    translatedCount = static_cast<std::uint32_t>(units);
    translatedElementSize = v.unitSize;
    partialUnits = units != 0 && (startRemainder != 0 || endRemainder != 0);
    buffer.assign(units * v.unitSize, 0);
}

memory_access_translator::~memory_access_translator() = default;

std::uint64_t memory_access_translator::RequestBytes() const {
    return std::uint64_t{count} * elementSize;
}

std::uint64_t memory_access_translator::UnitOffset(std::uint64_t i) const {
    const std::uint64_t at = startRemainder + i;
    return at / view->stride * view->unitSize + at % view->stride;
}

bool memory_access_translator::Transforms() const {
    return view != nullptr && (view->shift != 0 || view->mask != 0xFFFFFFFFu);
}

void memory_access_translator::PlaceRequest(const std::uint8_t* source) {
    const std::uint64_t bytes = RequestBytes();
    if (view == nullptr || view->stride == view->unitSize) {
        if (bytes != 0) {
            std::memcpy(buffer.data() + (view ? startRemainder : 0), source, bytes);
        }
        return;
    }
    for (std::uint64_t i = 0; i < bytes; ++i) {
        buffer[UnitOffset(i)] = source[i];
    }
}

void memory_access_translator::TakeRequest(std::uint8_t* destination) const {
    const std::uint64_t bytes = RequestBytes();
    if (view == nullptr || view->stride == view->unitSize) {
        if (bytes != 0) {
            std::memcpy(destination, buffer.data() + (view ? startRemainder : 0), bytes);
        }
        return;
    }
    for (std::uint64_t i = 0; i < bytes; ++i) {
        destination[i] = buffer[UnitOffset(i)];
    }
}

void memory_access_translator::TransformToTarget() {
    if (!Transforms()) {
        return;
    }
    for (std::size_t at = 0; at + 4 <= buffer.size(); at += 4) {
        std::uint32_t word;
        std::memcpy(&word, buffer.data() + at, 4);
        word = (word & view->mask) >> (view->shift % 32);
        std::memcpy(buffer.data() + at, &word, 4);
    }
}

void memory_access_translator::TransformFromTarget() {
    if (!Transforms()) {
        return;
    }
    for (std::size_t at = 0; at + 4 <= buffer.size(); at += 4) {
        std::uint32_t word;
        std::memcpy(&word, buffer.data() + at, 4);
        word = (word << (view->shift % 32)) & view->mask;
        std::memcpy(buffer.data() + at, &word, 4);
    }
}

memory_access_read_translator::memory_access_read_translator(
    const MemoryViews& views, std::int32_t type, const TargetAddress& address, std::uint32_t count,
    std::uint32_t elementSize, std::uint8_t* destination)
    : memory_access_translator(views, type, address, count, elementSize), destination(destination) {
}

memory_access_read_translator::~memory_access_read_translator() = default;

void memory_access_read_translator::Finish() {
    TransformFromTarget();
    TakeRequest(destination);
}

memory_access_write_translator::memory_access_write_translator(
    const MemoryViews& views, std::int32_t type, const TargetAddress& address, std::uint32_t count,
    std::uint32_t elementSize, const std::uint8_t* source)
    : memory_access_translator(views, type, address, count, elementSize), source(source) {
    if (!PartialUnits()) {
        PlaceRequest(source);
        TransformToTarget();
    }
}

memory_access_write_translator::~memory_access_write_translator() = default;

void memory_access_write_translator::MergeRead() {
    const std::vector<std::uint8_t> read = buffer;
    TransformFromTarget();
    const std::vector<std::uint8_t> scriptLayout = buffer;
    TransformToTarget();
    if (buffer != read) {
        throw std::runtime_error(merge_transform_text);
    }
    buffer = scriptLayout;
    PlaceRequest(source);
    TransformToTarget();
}

// ---- tiny_accessor ----

tiny_accessor::tiny_accessor(std::int32_t targetByteOrder, Nail::IDevice& device,
                             const Nail::TargetSelector& selector, MemoryViews views)
    : targetByteOrder(targetByteOrder), device(&device), selector(selector),
      views(std::move(views)) {}

void tiny_accessor::Transfer(direction way, const memory_access_translator& request, void* buffer,
                             std::optional<std::int32_t> asid) {
    const TargetAddress& address = request.TranslatedAddress();
    const std::uint32_t count = request.TranslatedCount();
    const std::uint32_t size = request.TranslatedElementSize();
    const std::int32_t type = request.TranslatedType();
    std::optional<std::uint32_t> probeAsid;
    if (asid) {
        probeAsid = static_cast<std::uint32_t>(*asid);
    }
    std::uint32_t done = 0;
    try {
        if (way == direction::read) {
            device->ReadMemory(selector, static_cast<std::uint32_t>(type), address, size, count,
                               buffer, done, std::nullopt, nullptr, probeAsid);
        } else {
            device->WriteMemory(selector, static_cast<std::uint32_t>(type), address, size, count,
                                buffer, done, std::nullopt, nullptr, probeAsid);
        }
    } catch (Nail::Error::any& error) {
        error.context = TransferContext(address, count, size, type);
        throw;
    }
    if (done != count) {
        const std::string moved = done == 0 ? std::string("No") : zel::format_text("Only %u", done);
        unmapped_address error(moved + " elements " +
                               (way == direction::read ? "read." : "written."));
        error.context = TransferContext(address, count, size, type) + ", asid=" + AsidText(asid);
        throw error;
    }
}

void tiny_accessor::Read(std::int32_t memoryType, const TargetAddress& address, std::uint32_t count,
                         void* destination, std::uint32_t elementSize,
                         std::optional<std::int32_t> asid) {
    memory_access_read_translator request(views, memoryType, address, count, elementSize,
                                          static_cast<std::uint8_t*>(destination));
    Transfer(direction::read, request, request.buffer.data(), asid);
    request.Finish();
}

void tiny_accessor::Write(std::int32_t memoryType, const TargetAddress& address,
                          std::uint32_t count, const void* source, std::uint32_t elementSize,
                          std::optional<std::int32_t> asid) {
    memory_access_write_translator request(views, memoryType, address, count, elementSize,
                                           static_cast<const std::uint8_t*>(source));
    if (request.PartialUnits()) {
        Transfer(direction::read, request, request.buffer.data(), asid);
        request.MergeRead();
    }
    Transfer(direction::write, request, request.buffer.data(), asid);
}

// ---- comms_target_accessor ----

comms_target_accessor::comms_target_accessor(std::shared_ptr<Nail::IDevice> device,
                                             const Nail::TargetSelector& selector,
                                             std::uint32_t abi)
    : device(std::move(device)), selector(selector), abi(abi) {}

comms_target_accessor::~comms_target_accessor() = default;

std::uint32_t comms_target_accessor::read_word(const TargetAddress& address, std::uint32_t access) {
    tiny_accessor memory(0, *device, selector);
    std::uint32_t word = 0;
    memory.Read(static_cast<std::int32_t>(access), address, 1, &word, 4, std::nullopt);
    return word;
}

std::vector<integer_variant>
comms_target_accessor::read_registers(const std::vector<std::uint32_t>& indexes) {
    return ReadRegisterValues(indexes, *device, selector, abi);
}

void comms_target_accessor::write_registers(const std::vector<std::uint32_t>& indexes,
                                            const std::vector<integer_variant>& values) {
    WriteRegisterValues(indexes, values, *device, selector, abi);
}

bool comms_target_accessor::has_register(std::uint32_t index) {
    return targets::mips::is_register_writable(index, *this);
}

} // namespace Scripting
