// The subscript step: the element of an array or of what a pointer points to, at the address
// the index gives in address units of the memory space, read from target memory or taken from
// the operand's composite location.

#include "expr/eval/subscript_steps.h"

#include "debug/threads/generic_thread.h"
#include "expr/context/expression_context.h"
#include "expr/eval/value_bits.h"
#include "expr/rpn/rpn_form.h"
#include "expr/target/symbol_step.h"
#include "expr/target/target_access.h"
#include "library/message_catalogue.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void SubscriptStepFails(msg::Number message) {
    throw ExpressionGeneralFailure(Messages[message], std::string());
}

} // namespace

std::int64_t SubscriptUnitOffset(std::uint64_t index, std::int64_t size, std::int64_t unit) {
    // A space without a unit size would divide by zero.
    if (unit <= 0)
        SubscriptStepFails(msg::kInvalidPointerOperation);
    return static_cast<std::int64_t>(index * static_cast<std::uint64_t>(size)) / unit;
}

bool TakeCompositeSlice(CExpressionContext& context, TypedValueRecord& entry, std::uint64_t offset,
                        std::uint64_t size) {
    const LocationPieces& all = *entry.pieces;
    const std::uint64_t held = all.bytes.size();
    // Without wrap-around: the slice ends inside the bytes, and inside their bits' origins.
    if (offset > held || size > held - offset || all.origins.size() < 8 * (offset + size))
        SubscriptStepFails(msg::kOpPieceSizeMismatch);
    const auto first = static_cast<std::ptrdiff_t>(offset);
    const auto end = static_cast<std::ptrdiff_t>(offset + size);
    std::vector<CObjFileExpr::Operand> origins(all.origins.begin() + 8 * first,
                                               all.origins.begin() + 8 * end);
    const bool bigEndian =
        context.thread != nullptr && context.thread->description().threadWord != 0;
    if (entry.type.IsStruct() || entry.type.IsArray()) {
        LocationPieces slice;
        slice.bytes.assign(all.bytes.begin() + first, all.bytes.begin() + end);
        slice.origins = std::move(origins);
        if (all.places.size() == all.origins.size())
            slice.places.assign(all.places.begin() + 8 * first, all.places.begin() + 8 * end);
        // Before the slice replaces the pieces that all refers to.
        context.result.bitPlaces = CompositeValuePlaces(all, offset, size, bigEndian);
        entry.SetPieces(slice);
        return true;
    }
    LocationRegisters(context, origins);
    context.result.bitPlaces = CompositeValuePlaces(all, offset, size, bigEndian);
    std::uint8_t image[8] = {};
    const std::size_t length = size < sizeof image ? static_cast<std::size_t>(size) : sizeof image;
    std::copy_n(all.bytes.begin() + first, length, image);
    // The pieces hold the object as the target's memory would; a big-endian number's most
    // significant byte comes first.
    if (bigEndian)
        std::reverse(image, image + length);
    if (!LoadSized(image, entry, static_cast<std::int32_t>(size)))
        SubscriptStepFails(msg::kInvalidAccessSize);
    entry.ClearLocation();
    return false;
}

void ValueObjectBytes(std::uint64_t value, std::int32_t objectSize, bool bigEndian,
                      std::uint8_t (&bytes)[8]) {
    const int held = objectSize <= 0 || objectSize > 8 ? 8 : objectSize;
    for (int i = 0; i < 8; ++i) {
        const int shift = 8 * (bigEndian ? held - 1 - i : i);
        bytes[i] = i < held ? static_cast<std::uint8_t>(value >> shift) : 0;
    }
}

void TakeValueBytesSlice(TypedValueRecord& entry, std::uint64_t object, std::int32_t objectSize,
                         bool bigEndian, std::uint64_t offset, std::int32_t size) {
    const std::uint64_t n = size <= 0 ? 0 : size > 8 ? 8 : static_cast<std::uint64_t>(size);
    std::uint8_t bytes[8];
    ValueObjectBytes(object, objectSize, bigEndian, bytes);
    std::uint8_t image[8] = {};
    const bool aggregate = entry.type.IsStruct() || entry.type.IsArray();
    if (offset < 8 && (aggregate || offset + n <= 8)) {
        const std::uint64_t inside = offset + n <= 8 ? n : 8 - offset;
        std::memcpy(image, bytes + offset, static_cast<std::size_t>(inside));
        if (aggregate) {
            // Held by value as its object was: its bytes are the value's least significant.
            const std::uint64_t held = n == 0 ? 8 : n;
            std::uint64_t value = 0;
            for (std::uint64_t i = 0; i < held; ++i)
                value |= std::uint64_t{image[i]} << (8 * (bigEndian ? held - 1 - i : i));
            entry.value = variant(value);
            return;
        }
        // A big-endian number's most significant byte comes first.
        if (bigEndian)
            std::reverse(image, image + n);
        if (LoadSized(image, entry, static_cast<std::int32_t>(n)))
            return;
    }
    entry.value = variant(std::uint64_t{0});
}

void CExpressionContext::EvaluateSubscript(const TypedValueRecord& element, EvaluationStack& stack,
                                           std::int32_t& height) {
    CheckOperandCount(static_cast<std::uint32_t>(height), 2);
    TypedValueRecord& array = stack[height - 2];
    const TypedValueRecord& index = stack[height - 1];
    std::int32_t space =
        array.type.IsPointer() ? PointerAddressSpace(array.type) : array.type.memorySpace;
    if (space < 0)
        space = -1;
    std::uint32_t unitBytes = 1;
    std::uint32_t unitBits = 8;
    if (thread != nullptr && space >= 0)
        SpaceWordInformation(static_cast<std::uint32_t>(space), unitBytes, unitBits);
    const std::int64_t unit = static_cast<std::int64_t>(unitBytes);
    std::int32_t size = element.type.Size(true);
    if (element.type.IsPointer())
        size = PointerSizeFor(thread, size);
    const std::int64_t offset = SubscriptUnitOffset(index.value.to_uint64(), size, unit);
    const std::uint64_t address = array.value.to_uint64() + static_cast<std::uint64_t>(offset);
    // The operand's own bytes (pieces, or a value) are counted in bytes, whatever the space's
    // unit.
    const std::uint64_t byteOffset = index.value.to_uint64() * static_cast<std::uint64_t>(size);
    const std::int32_t arraySize = array.Size(false);
    array.SetType(element.type);
    array.type.memorySpace = space;
    if (array.pieces != nullptr) {
        // The pieces hold the object's own bytes from its first: the element is at the offset.
        const std::int32_t elementSize = array.Size(false);
        TakeCompositeSlice(*this, array, static_cast<std::uint32_t>(byteOffset),
                           elementSize < 0 ? 0 : static_cast<std::uint64_t>(elementSize));
        --height;
        return;
    }
    if (array.heldByValue) {
        // An array inside an object held by value: the element from the object's bytes.
        const std::int32_t elementSize = array.Size(false);
        const bool bigEndian = thread != nullptr && thread->description().threadWord != 0;
        array.memberOffset =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(array.memberOffset) +
                                      static_cast<std::uint32_t>(byteOffset));
        TakeValueBytesSlice(array, array.value.to_uint64(), arraySize, bigEndian, byteOffset,
                            elementSize);
        array.heldByValue = array.type.IsStruct() || array.type.IsArray();
        --height;
        return;
    }
    ReadMemoryValue(*this, address, array, space < 0 ? 0 : space, false, !element.addressOnly);
    array.ClearLocation();
    --height;
}
