// The memory methods of XQtiny: elements, blocks, fills, compare and poll loops, the pattern test
// and the probe's own read-modify-write.

#include "scripting/xqtiny/xqtiny.h"

#include "foundation/text/strings.h"
#include "scripting/values/element_list.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/memory_arguments.h"
#include "scripting/xqtiny/memory_test.h"
#include "scripting/xqtiny/shared_utilities.h"
#include "scripting/xqtiny/typed_memory.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "symbols/split_string.h"

#include <algorithm>

namespace Scripting {

namespace {

constexpr std::uint32_t all_ones = 0xFFFFFFFFu;
constexpr const char* memory_default_operation = "=";
// Reads before PollMemory gives up; each is one probe transaction, with no pause between them.
constexpr int poll_reads = 40000;
constexpr std::int32_t max_rmw_count = 0x10000;
constexpr const char* short_data_text = "ElementCount is greater than the length of Data";
constexpr const char* rmw_count_format = "ElementCount must be in range 1 <= x <= 0x10000 : 0x%08x";
constexpr const char* test_length_format = "Length %u is not a multiple of ElementSize %d";

// Everything a memory method needs of its object.
struct MemoryContext {
    boost::shared_ptr<XQtinyImpl> impl;
    TargetSelection selection;
    std::optional<std::int32_t> asid;
    TargetAddress address;
};

MemoryContext ContextOf(const XQtiny& tiny, const Any& address) {
    MemoryContext context{tiny.GetImpl(), tiny.Selection(), tiny.ActiveAsid(), {}};
    context.address = MemoryAddress(*context.impl, context.selection, address);
    return context;
}

template <class T>
std::vector<T> Read(MemoryContext& c, std::uint32_t n, const Any& memoryType) {
    return ReadMemoryElements<T>(*c.impl, c.selection, c.address, n, MemoryTypeFromAny(memoryType),
                                 c.asid);
}

template <class T>
void Write(MemoryContext& c, const std::vector<T>& values, const Any& memoryType) {
    WriteMemoryElements(*c.impl, c.selection, c.address, values, MemoryTypeFromAny(memoryType),
                        c.asid);
}

template <class T>
std::vector<T> ElementsFromData(const Any& data) {
    if constexpr (sizeof(T) == 1) {
        return RawBytesFromAny(data);
    } else if constexpr (sizeof(T) == 2) {
        return data.ToUInt16Vector();
    } else if constexpr (sizeof(T) == 4) {
        return data.ToUInt32Vector();
    } else {
        return data.ToUInt64Vector();
    }
}

Any ReadModWriteFor(const XQtiny& tiny, const Any& address, std::uint32_t value, std::uint32_t mask,
                    const std::string& operation, std::int32_t elementCount, const Any& memoryType,
                    bool atomic) {
    const boost::shared_ptr<XQtinyImpl> impl = tiny.GetImpl();
    const TargetSelection selection = tiny.Selection();
    const std::int32_t type = MemoryTypeFromAny(memoryType);
    const TargetAddress target = MemoryAddress(*impl, selection, address);

    // The words after the first are flags; an empty first word is the plain replacement.
    const std::vector<std::string> words = symbols::SplitString(operation, ',');
    std::uint64_t operand = value;
    const ReadModWriteOperation parsed = ParseReadModWriteOperation(
        words.front().empty() ? memory_default_operation + operation : operation, operand);
    if (elementCount < 1 || elementCount > max_rmw_count) {
        ThrowInvalidArg(zel::format_text(rmw_count_format, static_cast<unsigned>(elementCount)),
                        "ElementCount");
    }
    Nail::ReadModWriteOptions options;
    options.restore = parsed.restore ? 1 : 0;
    options.new_values = parsed.newValues ? 1 : 0;
    options.old_values = parsed.oldValues ? 1 : 0;
    options.operation = parsed.operation;
    options.atomic = atomic || parsed.atomic ? 1 : 0;
    const Nail::ReadModWriteResult result = impl->GetDevice(true)->ReadModWrite(
        impl->MakeTargetId(selection), target, static_cast<std::uint32_t>(operand), mask, options,
        static_cast<std::uint32_t>(elementCount - 1), static_cast<std::uint32_t>(type), 0u);
    auto words32 = [](const std::vector<integer_variant>& values) {
        std::vector<std::uint32_t> list;
        list.reserve(values.size());
        for (const integer_variant& v : values) {
            list.push_back(v.to_uint32());
        }
        return Any(list);
    };
    return Any(std::vector<Any>{words32(result.first), words32(result.second)});
}

} // namespace

Any XQtiny::ReadMemory(const Any& address) {
    return ReadMemory(address, default_element_size, Any());
}

Any XQtiny::ReadMemory(const Any& address, int elementSize) {
    return ReadMemory(address, elementSize, Any());
}

Any XQtiny::ReadMemory(const Any& address, int elementSize, const Any& memoryType) {
    MemoryContext c = ContextOf(*this, address);
    return WithElementType(elementSize, [&](auto element) {
        using T = decltype(element);
        return AnyFromElement(Read<T>(c, 1, memoryType).front());
    });
}

void XQtiny::WriteMemory(const Any& address, const Any& value) {
    WriteMemory(address, value, default_element_size, Any());
}

void XQtiny::WriteMemory(const Any& address, const Any& value, int elementSize) {
    WriteMemory(address, value, elementSize, Any());
}

void XQtiny::WriteMemory(const Any& address, const Any& value, int elementSize,
                         const Any& memoryType) {
    MemoryContext c = ContextOf(*this, address);
    WithElementType(elementSize, [&](auto element) {
        using T = decltype(element);
        Write(c, std::vector<T>{ElementFromAny<T>(value)}, memoryType);
    });
}

bool XQtiny::CheckMemory(const Any& address, const Any& value) {
    return CheckMemory(address, value, default_element_size, Any());
}

bool XQtiny::CheckMemory(const Any& address, const Any& value, int elementSize) {
    return CheckMemory(address, value, elementSize, Any());
}

bool XQtiny::CheckMemory(const Any& address, const Any& value, int elementSize,
                         const Any& memoryType) {
    MemoryContext c = ContextOf(*this, address);
    return WithElementType(elementSize, [&](auto element) {
        using T = decltype(element);
        const T expected = ElementFromAny<T>(value);
        return Read<T>(c, 1, memoryType).front() == expected;
    });
}

bool XQtiny::PollMemory(const Any& address, const Any& mask) {
    return PollMemory(address, mask, default_element_size, Any());
}

bool XQtiny::PollMemory(const Any& address, const Any& mask, int elementSize) {
    return PollMemory(address, mask, elementSize, Any());
}

bool XQtiny::PollMemory(const Any& address, const Any& mask, int elementSize,
                        const Any& memoryType) {
    MemoryContext c = ContextOf(*this, address);
    return WithElementType(elementSize, [&](auto element) {
        using T = decltype(element);
        const T bits = ElementFromAny<T>(mask);
        for (int i = 0; i < poll_reads; ++i) {
            if ((Read<T>(c, 1, memoryType).front() & bits) != 0) {
                return true;
            }
        }
        return false;
    });
}

Any XQtiny::ReadMemoryBlock(const Any& address, std::uint32_t count) {
    return ReadMemoryBlock(address, count, default_element_size, Any(), Any());
}

Any XQtiny::ReadMemoryBlock(const Any& address, std::uint32_t count, std::uint32_t elementSize) {
    return ReadMemoryBlock(address, count, elementSize, Any(), Any());
}

Any XQtiny::ReadMemoryBlock(const Any& address, std::uint32_t count, std::uint32_t elementSize,
                            const Any& memoryType) {
    return ReadMemoryBlock(address, count, elementSize, memoryType, Any());
}

Any XQtiny::ReadMemoryBlock(const Any& address, std::uint32_t count, std::uint32_t elementSize,
                            const Any& memoryType, const Any& asid) {
    MemoryContext c = ContextOf(*this, address);
    if (elementSize == 0) {
        CheckTransferLength(count);
        c.asid = AsidFromAny(asid, c.asid);
        const std::vector<std::uint8_t> bytes = Read<std::uint8_t>(c, count, memoryType);
        return Any(Blob::copy_of(bytes.data(), bytes.size()));
    }
    return WithElementType(elementSize, [&](auto element) {
        using T = decltype(element);
        // The count sizes the result buffer: checked before anything is allocated.
        CheckTransferLength(count);
        c.asid = AsidFromAny(asid, c.asid);
        return Any(Read<T>(c, count, memoryType));
    });
}

std::uint32_t XQtiny::WriteMemoryBlock(const Any& address, std::uint32_t elementCount,
                                       std::uint32_t elementSize, const Any& data) {
    return WriteMemoryBlock(address, elementCount, elementSize, data, Any(), Any());
}

std::uint32_t XQtiny::WriteMemoryBlock(const Any& address, std::uint32_t elementCount,
                                       std::uint32_t elementSize, const Any& data,
                                       const Any& memoryType) {
    return WriteMemoryBlock(address, elementCount, elementSize, data, memoryType, Any());
}

std::uint32_t XQtiny::WriteMemoryBlock(const Any& address, std::uint32_t elementCount,
                                       std::uint32_t elementSize, const Any& data,
                                       const Any& memoryType, const Any& asid) {
    MemoryContext c = ContextOf(*this, address);
    WithElementType(elementSize == 0 ? 1 : elementSize, [&](auto element) {
        using T = decltype(element);
        c.asid = AsidFromAny(asid, c.asid);
        std::vector<T> values = ElementsFromData<T>(data);
        if (values.size() < elementCount) {
            ThrowInvalidArg(short_data_text, std::string());
        }
        values.resize(elementCount);
        Write(c, values, memoryType);
    });
    return elementCount;
}

bool XQtiny::FillMemory(const Any& address, std::uint32_t count, const Any& value) {
    return FillMemory(address, count, value, default_element_size, Any());
}

bool XQtiny::FillMemory(const Any& address, std::uint32_t count, const Any& value,
                        int elementSize) {
    return FillMemory(address, count, value, elementSize, Any());
}

bool XQtiny::FillMemory(const Any& address, std::uint32_t count, const Any& value, int elementSize,
                        const Any& memoryType) {
    MemoryContext c = ContextOf(*this, address);
    WithElementType(elementSize, [&](auto element) {
        using T = decltype(element);
        const T fill = ElementFromAny<T>(value);
        CheckTransferLength(count);
        Write(c, std::vector<T>(count, fill), memoryType);
    });
    return true;
}

void XQtiny::TestMemory(const Any& address, std::uint32_t length, bool random) {
    TestMemory(address, length, random, default_element_size, Any());
}

void XQtiny::TestMemory(const Any& address, std::uint32_t length, bool random, int elementSize) {
    TestMemory(address, length, random, elementSize, Any());
}

void XQtiny::TestMemory(const Any& address, std::uint32_t length, bool random, int elementSize,
                        const Any& memoryType) {
    MemoryContext c = ContextOf(*this, address);
    WithElementType(elementSize, [&](auto element) {
        using T = decltype(element);
        // A partial last element would be written whole, past the area the caller named.
        if (length % sizeof(T) != 0) {
            ThrowInvalidArg(zel::format_text(test_length_format, length, elementSize), "Length");
        }
        TestMemoryPattern<T>(*c.impl, c.selection, c.address, length, random,
                             MemoryTypeFromAny(memoryType), c.asid);
    });
}

Any XQtiny::ReadModWrite(const Any& address, std::uint32_t value) {
    return ReadModWrite(address, value, all_ones, memory_default_operation, 1, Any());
}

Any XQtiny::ReadModWrite(const Any& address, std::uint32_t value, std::uint32_t mask) {
    return ReadModWrite(address, value, mask, memory_default_operation, 1, Any());
}

Any XQtiny::ReadModWrite(const Any& address, std::uint32_t value, std::uint32_t mask,
                         const std::string& operation) {
    return ReadModWrite(address, value, mask, operation, 1, Any());
}

Any XQtiny::ReadModWrite(const Any& address, std::uint32_t value, std::uint32_t mask,
                         const std::string& operation, std::int32_t elementCount) {
    return ReadModWrite(address, value, mask, operation, elementCount, Any());
}

Any XQtiny::ReadModWrite(const Any& address, std::uint32_t value, std::uint32_t mask,
                         const std::string& operation, std::int32_t elementCount,
                         const Any& memoryType) {
    return ReadModWriteFor(*this, address, value, mask, operation, elementCount, memoryType, false);
}

Any XQtiny::ReadModWriteAtomic(const Any& address, std::uint32_t value) {
    return ReadModWriteAtomic(address, value, all_ones, memory_default_operation, 1, Any());
}

Any XQtiny::ReadModWriteAtomic(const Any& address, std::uint32_t value, std::uint32_t mask) {
    return ReadModWriteAtomic(address, value, mask, memory_default_operation, 1, Any());
}

Any XQtiny::ReadModWriteAtomic(const Any& address, std::uint32_t value, std::uint32_t mask,
                               const std::string& operation) {
    return ReadModWriteAtomic(address, value, mask, operation, 1, Any());
}

Any XQtiny::ReadModWriteAtomic(const Any& address, std::uint32_t value, std::uint32_t mask,
                               const std::string& operation, std::int32_t elementCount) {
    return ReadModWriteAtomic(address, value, mask, operation, elementCount, Any());
}

Any XQtiny::ReadModWriteAtomic(const Any& address, std::uint32_t value, std::uint32_t mask,
                               const std::string& operation, std::int32_t elementCount,
                               const Any& memoryType) {
    return ReadModWriteFor(*this, address, value, mask, operation, elementCount, memoryType, true);
}

} // namespace Scripting
