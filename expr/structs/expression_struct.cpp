#include "expr/structs/expression_struct.h"

#include "debug/threads/generic_thread.h"
#include "expr/context/expression_context.h"
#include "expr/structs/name_text.h"
#include "library/message_catalogue.h"

#include <algorithm>
#include <cstring>

namespace {

// The options of every expression of a structure access.
ExpressionOptions StructAccessOptions() {
    ExpressionOptions options;
    options.allowHandleReferences = true;
    options.carried = true;
    return options;
}

ValueOrError StructAccessValue(CGenericThread& thread, const std::string& text) {
    return EvaluateExpression(&thread, text, StructAccessOptions());
}

// The number the text evaluates to; none when it does not evaluate.
bool StructAccessNumber(CGenericThread& thread, const std::string& text, std::int64_t& number) {
    const ValueOrError value = StructAccessValue(thread, text);
    if (!value.HasValue())
        return false;
    number = value.Get().ToLargeInt().to_int64();
    return true;
}

// The value's bytes as the target holds them: the low size bytes of an integer, or a floating
// value's bits, in the thread's byte order.
std::vector<std::uint8_t> StructMemberImage(const CGenericThread& thread, const variant& value,
                                            bool floating, std::uint32_t size) {
    std::uint8_t image[8] = {};
    if (floating && size == 4) {
        const float f = value.to_float();
        std::memcpy(image, &f, 4);
    } else if (floating) {
        const double d = value.to_double();
        std::memcpy(image, &d, 8);
    } else {
        const std::uint64_t bits = value.to_uint64();
        std::memcpy(image, &bits, 8);
    }
    std::vector<std::uint8_t> bytes(image, image + size);
    if (thread.description().threadWord != 0)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

} // namespace

void ExpressionStruct::ComputeBlock(CGenericThread& thread) {
    const ThreadConnection connection(thread, false);
    if (!connection.IsConnected())
        return;
    blockStart = 0;
    blockLength = 0;
    std::int64_t size = 0;
    if (!StructAccessNumber(thread, "sizeof(" + typeName + ")", size) || size == 0)
        return;
    const auto whole = static_cast<std::uint64_t>(size);
    std::uint64_t lowest = whole;
    std::uint64_t highestEnd = 0;
    const TargetAddress origin(0, thread.addressKind());
    for (const auto& member : members) {
        const std::string text = expr_names::MemberExpressionText(typeName, origin, member.first);
        std::int64_t offset = 0;
        if (!StructAccessNumber(thread, "&" + text, offset))
            continue;
        // Every member counts with its whole extent, also one that lowers the start.
        const auto at = static_cast<std::uint64_t>(offset);
        lowest = std::min(lowest, at);
        std::int64_t memberSize = 0;
        if (!StructAccessNumber(thread, "sizeof(" + text + ")", memberSize) || memberSize < 0)
            memberSize = 0;
        const std::uint64_t length = memberSize == 0 ? 8 : static_cast<std::uint64_t>(memberSize);
        if (at <= whole && length <= whole - at)
            highestEnd = std::max(highestEnd, at + length);
    }
    if (highestEnd <= lowest || highestEnd - lowest > whole) {
        blockStart = 0;
        blockLength = whole;
    } else {
        blockStart = lowest;
        blockLength = highestEnd - lowest;
    }
}

std::vector<ExpressionStruct::MemberFailure> ExpressionStruct::Read(CGenericThread& thread,
                                                                    const TargetAddress& address) {
    if (blockLength != 0 && blockLength <= kMaxBlockRead) {
        // Read as one block first, so that the members' reads find their bytes at hand.
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(blockLength));
        MemoryAccessOptions request;
        request.memoryType[0] = address.space;
        thread.ReadMemoryChecked(
            TargetAddress(address.value + blockStart, address.kind, address.space), blockLength,
            scratch.data(), request);
    }
    std::vector<MemberFailure> failures;
    for (auto& member : members) {
        const ValueOrError value = StructAccessValue(
            thread, expr_names::MemberExpressionText(typeName, address, member.first));
        if (value.HasValue())
            member.second = value.Get().ToLargeInt();
        else
            failures.push_back({member.first, value.ErrorText()});
    }
    return failures;
}

std::vector<ExpressionStruct::MemberFailure> ExpressionStruct::Write(CGenericThread& thread,
                                                                     const TargetAddress& address) {
    std::vector<MemberFailure> failures;
    for (const auto& member : members) {
        const std::string text = expr_names::MemberExpressionText(typeName, address, member.first);
        // The member's address first: a bit field has none and is refused here, unread.
        const ValueOrError where = StructAccessValue(thread, "&" + text);
        if (!where.HasValue()) {
            failures.push_back({member.first, where.ErrorText()});
            continue;
        }
        const ValueOrError current = StructAccessValue(thread, text);
        if (!current.HasValue()) {
            failures.push_back({member.first, current.ErrorText()});
            continue;
        }
        const ExpressionType& type = current.Get().type;
        const std::int32_t size = type.Size(false);
        if (!(type.IsIntegralOrPointer() || type.IsFloating()) || type.IsFixedPoint() ||
            size <= 0 || size > 8 || (type.IsFloating() && size != 4 && size != 8)) {
            failures.push_back({member.first, Messages[msg::kInvalidAccessSize].str()});
            continue;
        }
        const std::vector<std::uint8_t> bytes = StructMemberImage(
            thread, member.second, type.IsFloating(), static_cast<std::uint32_t>(size));
        MemoryAccessOptions request;
        request.memoryType[0] = address.space;
        const MemoryAccessResults written = thread.WriteMemoryChecked(
            TargetAddress(where.Get().ToLargeInt().to_uint64(), address.kind, address.space),
            bytes.size(), bytes.data(), request);
        if (!written.AllSucceeded())
            failures.push_back({member.first, Messages[msg::kInvalidMemoryAccess].str()});
    }
    return failures;
}
