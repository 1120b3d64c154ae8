// The handler's memory access operations: single values, C strings, typed blocks and the
// probe's read-modify-write, on the current target.

#include "debug/facade/vorn.h"
#include "foundation/text/strings.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/memory/memory_texts.h"
#include "scripting/operations/memory/memory_thread_access.h"
#include "scripting/values/any.h"
#include "scripting/values/element_list.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Scripting {

namespace {

constexpr std::uint32_t kLongestString = 4096;
constexpr std::uint32_t kMostReadModWriteWords = 0x10000;

// Raises the range failure for a string length above the longest; named as the argument.
void CheckStringLength(std::uint32_t length, const Any& argument) {
    if (length > kLongestString) {
        throw InvalidArgError(
            memory_texts::Fill(memory_texts::string_length_range,
                               {std::to_string(length), "0", std::to_string(kLongestString + 1)}),
            argument.name());
    }
}

template <typename T>
T FromBytes(const void* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

} // namespace

// ---- Single values ----

void Handler::ReadScalar(const Any& address, const Any& memoryType, std::uint32_t size,
                         void* value) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CheckElementSize(target, memoryType, size);
    CVORN::ScopedConnection connection(*registry_, target);
    const TargetAddress at = ToAddressValue(address, target);
    std::memset(value, 0, size);
    ReadElements(target, at, size, 1, value, memoryType);
}

void Handler::WriteScalar(const Any& address, const Any& memoryType, std::uint32_t size,
                          const std::function<void(const STPID&, void*)>& convert) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CheckElementSize(target, memoryType, size);
    CVORN::ScopedConnection connection(*registry_, target);
    std::uint8_t value[8] = {};
    convert(target, value);
    const TargetAddress at = ToAddressValue(address, target);
    WriteElements(target, at, size, 1, value, memoryType);
}

double Handler::FloatingArgument(const Any& value, const STPID& target) {
    try {
        return value.to_double();
    } catch (const Error&) {
        if (value.kind() != kind_string) {
            throw;
        }
    }
    return EvaluateArgument(value, target, false).to_double();
}

#define XQ_MEMORY_READ(Name, Type, Make)                                                           \
    Any Handler::Name(const Any& address) {                                                        \
        return Name(address, Any());                                                               \
    }                                                                                              \
    Any Handler::Name(const Any& address, const Any& memoryType) {                                 \
        std::uint8_t bytes[8] = {};                                                                \
        ReadScalar(address, memoryType, sizeof(Type), bytes);                                      \
        return Any::Make(FromBytes<Type>(bytes));                                                  \
    }

XQ_MEMORY_READ(ReadByte, std::uint8_t, FromUInt8)
XQ_MEMORY_READ(ReadWord, std::uint16_t, FromUInt16)
XQ_MEMORY_READ(ReadLong, std::uint32_t, FromUInt32)
XQ_MEMORY_READ(ReadQuad, std::uint64_t, FromUInt64)
XQ_MEMORY_READ(ReadFloat, float, FromFloat)
XQ_MEMORY_READ(ReadDouble, double, FromDouble)

#undef XQ_MEMORY_READ

#define XQ_MEMORY_WRITE(Name, Type, Convert)                                                       \
    void Handler::Name(const Any& address, const Any& value) {                                     \
        Name(address, value, Any());                                                               \
    }                                                                                              \
    void Handler::Name(const Any& address, const Any& value, const Any& memoryType) {              \
        WriteScalar(address, memoryType, sizeof(Type), [&](const STPID& target, void* bytes) {     \
            const Type converted = Convert;                                                        \
            std::memcpy(bytes, &converted, sizeof(Type));                                          \
        });                                                                                        \
    }

XQ_MEMORY_WRITE(WriteByte, std::uint8_t, ToUInt32Argument(value, target))
XQ_MEMORY_WRITE(WriteWord, std::uint16_t, ToUInt16(value, target))
XQ_MEMORY_WRITE(WriteLong, std::uint32_t, ToUInt32(value, target))
XQ_MEMORY_WRITE(WriteQuad, std::uint64_t, ToUInt64Argument(value, target))
XQ_MEMORY_WRITE(WriteFloat, float,
                value.type() == any_float ? value.payload_as<float>()
                                          : static_cast<float>(FloatingArgument(value, target)))
XQ_MEMORY_WRITE(WriteDouble, double,
                value.type() == any_float ? static_cast<double>(value.payload_as<float>())
                                          : FloatingArgument(value, target))

#undef XQ_MEMORY_WRITE

// ---- Strings ----

std::string Handler::ReadString(const Any& address, const Any& length) {
    return ReadString(address, length, Any());
}

std::string Handler::ReadString(const Any& address, const Any& length, const Any& memoryType) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CVORN::ScopedConnection connection(*registry_, target);
    CheckElementSize(target, memoryType, 1);
    const TargetAddress at = ToAddressValue(address, target);
    const std::uint32_t count = ToUInt32(length, target);
    CheckStringLength(count, length);
    std::vector<char> text(std::size_t{count} + 1, 0);
    ReadElements(target, at, 1, count, text.data(), memoryType);
    return std::string(text.data());
}

bool Handler::WriteString(const Any& address, const std::string& text) {
    return WriteString(address, text, Any());
}

bool Handler::WriteString(const Any& address, const std::string& text, const Any& memoryType) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CVORN::ScopedConnection connection(*registry_, target);
    CheckElementSize(target, memoryType, 1);
    const TargetAddress at = ToAddressValue(address, target);
    // The terminating zero byte goes too.
    WriteElements(target, at, 1, static_cast<std::uint32_t>(text.size() + 1), text.c_str(),
                  memoryType);
    return true;
}

std::string Handler::ReadWString(const Any& address, const Any& length) {
    return ReadWString(address, length, Any());
}

std::string Handler::ReadWString(const Any& address, const Any& length, const Any& memoryType) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CVORN::ScopedConnection connection(*registry_, target);
    CheckElementSize(target, memoryType, 4);
    const TargetAddress at = ToAddressValue(address, target);
    const std::uint32_t count = ToUInt32(length, target);
    CheckStringLength(count, length);
    std::vector<std::uint32_t> text(std::size_t{count} + 1, 0);
    ReadElements(target, at, 4, count, text.data(), memoryType);
    throw Error(memory_texts::wide_strings_unsupported);
}

void Handler::WriteWString(const Any& address, const std::string& text) {
    WriteWString(address, text, Any());
}

void Handler::WriteWString(const Any&, const std::string&, const Any&) {
    throw Error(memory_texts::wide_strings_unsupported);
}

// ---- Blocks ----

TargetAddress Handler::BlockAddress(const Any& address, const Any& addressSpace,
                                    const STPID& target) {
    if (addressSpace.empty()) {
        return ToAddressValue(address, target);
    }
    const auto word = static_cast<std::uint64_t>(addressSpace.ToInteger());
    return ToAddressValue(address, target, static_cast<std::uint32_t>(word),
                          static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32)));
}

Any Handler::ReadBlockValue(const Any& address, const Any& count, int elementType,
                            const Any& memoryType, const Any& addressSpace) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CVORN::ScopedConnection connection(*registry_, target);
    const std::uint32_t size = CheckedElementSize(target, memoryType, elementType);
    const TargetAddress at = BlockAddress(address, addressSpace, target);
    const std::uint32_t elements = ToUInt32(count, target);
    if (std::uint64_t{size} * elements == 0) {
        return Any::MakeList({});
    }
    std::vector<std::uint8_t> bytes(std::uint64_t{size} * elements, 0);
    ReadElements(target, at, size, elements, bytes.data(), memoryType);
    return ListFromMemoryBlock(bytes.data(), elements, elementType);
}

Any Handler::ReadMemoryBlock(const Any& address, const Any& count) {
    return ReadBlockValue(address, count, 4, Any(), Any());
}

Any Handler::ReadMemoryBlock(const Any& address, const Any& count, int elementType) {
    return ReadBlockValue(address, count, elementType, Any(), Any());
}

Any Handler::ReadMemoryBlock(const Any& address, const Any& count, int elementType,
                             const Any& memoryType) {
    return ReadBlockValue(address, count, elementType, memoryType, Any());
}

Any Handler::ReadMemoryBlock(const Any& address, const Any& count, int elementType,
                             const Any& memoryType, const Any& addressSpace) {
    return ReadBlockValue(address, count, elementType, memoryType, addressSpace);
}

Any Handler::WriteBlockValue(const Any& address, const Any& count, int elementType, const Any& data,
                             const Any& memoryType, const Any& addressSpace) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    CVORN::ScopedConnection connection(*registry_, target);
    const TargetAddress at = BlockAddress(address, addressSpace, target);
    const std::uint32_t elements = ToUInt32(count, target);
    const std::uint32_t size = CheckedElementSize(target, memoryType, elementType);
    const std::string bytes = MemoryBlockFromList(data, elementType);
    const std::uint64_t held = bytes.size() / size;
    if (held < elements) {
        throw InvalidArgError(memory_texts::Fill(memory_texts::buffer_too_short,
                                                 {std::to_string(held), std::to_string(elements)}),
                              "Data");
    }
    if (elements != 0) {
        WriteElements(target, at, size, elements, bytes.data(), memoryType);
    }
    return Any::FromUInt32(elements);
}

Any Handler::WriteMemory(const Any& address, const Any& count, int elementType, const Any& data) {
    return WriteBlockValue(address, count, elementType, data, Any(), Any());
}

Any Handler::WriteMemory(const Any& address, const Any& count, int elementType, const Any& data,
                         const Any& memoryType) {
    return WriteBlockValue(address, count, elementType, data, memoryType, Any());
}

Any Handler::WriteMemory(const Any& address, const Any& count, int elementType, const Any& data,
                         const Any& memoryType, const Any& addressSpace) {
    return WriteBlockValue(address, count, elementType, data, memoryType, addressSpace);
}

Any Handler::WriteMemoryBlock(const Any& address, const Any& count, int elementType,
                              const Any& data) {
    return WriteBlockValue(address, count, elementType, data, Any(), Any());
}

Any Handler::WriteMemoryBlock(const Any& address, const Any& count, int elementType,
                              const Any& data, const Any& memoryType) {
    return WriteBlockValue(address, count, elementType, data, memoryType, Any());
}

Any Handler::WriteMemoryBlock(const Any& address, const Any& count, int elementType,
                              const Any& data, const Any& memoryType, const Any& addressSpace) {
    return WriteBlockValue(address, count, elementType, data, memoryType, addressSpace);
}

// ---- Read-modify-write ----

void Handler::ReadModifyWrite(const Any& address, const Any& value, const Any& mask,
                              const std::string& operation, int elementCount, const Any& memoryType,
                              bool atomic) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    CheckElementSize(target, memoryType, 4);
    const TargetAddress at = ToAddressValue(address, target);
    std::uint32_t word = ToUInt32(value, target);
    // An omitted mask changes every bit of the word.
    const std::uint32_t bits = mask.empty() ? 0xFFFFFFFFu : ToUInt32(mask, target);
    std::string kind = operation;
    if (kind == "-") {
        word = ~word + 1;
        kind = "+";
    }
    const std::size_t code = std::string("=+^").find(kind);
    if (code == std::string::npos) {
        throw InvalidArgError(memory_texts::operation_unsupported + operation, "Operation");
    }
    if (elementCount < 1 || static_cast<std::uint32_t>(elementCount) > kMostReadModWriteWords) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<std::uint32_t>(elementCount));
        throw InvalidArgError(memory_texts::element_count_range + std::string(digits),
                              "ElementCount");
    }
    const std::uint32_t number = ToMemoryType(memoryType);
    const MemoryAccessDescriptor access = {number, 0, 0, MemoryTypeFlag(memoryType) ? 1u : 0u};
    const auto count = static_cast<std::uint32_t>(elementCount);
    // The words must lie below the end of the address space.
    memory_access::CheckByteRange(at, std::uint64_t{count} * 4, at, number);
    const MemoryAccessResults results =
        memory_access::ReadModWriteWords(*registry_, target, at, word, bits,
                                         static_cast<std::uint32_t>(code), atomic, count, access);
    if (results.AnyFailed()) {
        ThrowMemoryAccessError(memory_texts::read_mod_write_failed, at, number, results);
    }
}

void Handler::ReadModWrite(const Any& address, const Any& value) {
    ReadModifyWrite(address, value, Any(), "=", 1, Any(), false);
}

void Handler::ReadModWrite(const Any& address, const Any& value, const Any& mask) {
    ReadModifyWrite(address, value, mask, "=", 1, Any(), false);
}

void Handler::ReadModWrite(const Any& address, const Any& value, const Any& mask,
                           const std::string& operation) {
    ReadModifyWrite(address, value, mask, operation, 1, Any(), false);
}

void Handler::ReadModWrite(const Any& address, const Any& value, const Any& mask,
                           const std::string& operation, int elementCount) {
    ReadModifyWrite(address, value, mask, operation, elementCount, Any(), false);
}

void Handler::ReadModWrite(const Any& address, const Any& value, const Any& mask,
                           const std::string& operation, int elementCount, const Any& memoryType) {
    ReadModifyWrite(address, value, mask, operation, elementCount, memoryType, false);
}

void Handler::ReadModWriteAtomic(const Any& address, const Any& value) {
    ReadModifyWrite(address, value, Any(), "=", 1, Any(), true);
}

void Handler::ReadModWriteAtomic(const Any& address, const Any& value, const Any& mask) {
    ReadModifyWrite(address, value, mask, "=", 1, Any(), true);
}

void Handler::ReadModWriteAtomic(const Any& address, const Any& value, const Any& mask,
                                 const std::string& operation) {
    ReadModifyWrite(address, value, mask, operation, 1, Any(), true);
}

void Handler::ReadModWriteAtomic(const Any& address, const Any& value, const Any& mask,
                                 const std::string& operation, int elementCount) {
    ReadModifyWrite(address, value, mask, operation, elementCount, Any(), true);
}

void Handler::ReadModWriteAtomic(const Any& address, const Any& value, const Any& mask,
                                 const std::string& operation, int elementCount,
                                 const Any& memoryType) {
    ReadModifyWrite(address, value, mask, operation, elementCount, memoryType, true);
}

} // namespace Scripting
