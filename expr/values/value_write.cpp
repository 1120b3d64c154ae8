// Writing a new value into the object an expression value designates: its register, its bit
// field inside the enclosing storage in memory, or its bytes in memory (memory-mapped I/O
// registers through their access mode and write mask).

#include "debug/targets/target_breakpoints.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/assign/assignment_texts.h"
#include "expr/rpn/rpn_form.h"
#include "expr/target/target_access.h"
#include "expr/values/expression_value.h"
#include "library/message_catalogue.h"
#include "symbols/hi_symbol_table.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

// The memory-layer notice of a changed target memory.
constexpr std::uint32_t kMemoryChangedNotice = 28;

// The access kinds of the memory layer: a plain access, and one that reads nothing back.
constexpr std::uint32_t kReadableAccess = 2;
constexpr std::uint32_t kWriteOnlyAccess = 1;

// The I/O symbol access modes.
constexpr int kModeReadOnly = 0;
constexpr int kModeWriteOnly = 1;
constexpr int kModeReadOnlyToo = 3;
constexpr int kModeWriteOnlyNoRead = 4;

// A written target memory is announced to the breakpoint manager, whose software breakpoints
// may lie in it; the manager's notifier passes it on to the thread's event handling, whose memory
// caches and frames it outdates.
void AnnounceMemoryChanged(CGenericThread& thread) {
    thread.NotifyBreakpointManager(kMemoryChangedNotice, BreakpointNotice());
}

[[noreturn]] void FailWrite(const char* format, const TargetAddress& where,
                            const MemoryAccessResults& results) {
    throw std::runtime_error(
        (boost::format(format) % where.space % where.ToString() % results.ToString()).str());
}

MemoryAccessOptions WriteRequest(std::uint32_t space, std::uint32_t access, std::uint32_t width) {
    MemoryAccessOptions request;
    request.memoryType[0] = space;
    // The code and data of program files never stand in for a target that is written.
    request.memoryType[1] = space == 2 ? 1 : 0;
    request.requestFlags = access;
    request.width = width;
    // Planted software breakpoints stay planted under the new bytes.
    request.masking = 1;
    return request;
}

TargetAddress ValueAddress(const CGenericThread& thread, std::uint64_t address,
                           std::uint32_t space) {
    const std::uint32_t kind = thread.addressKind();
    if (kind == TargetAddress::kind_32)
        address &= 0xffffffffu;
    return TargetAddress(address, kind, space);
}

// The bytes of a value in host order with its width: floating values as their IEEE bits.
std::vector<std::uint8_t> HostBytes(const variant& value) {
    std::uint32_t width = value.width();
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    if (value.kind() == variant::kind_raw_single ||
        (value.kind() == variant::kind_floating && width == 4)) {
        low = value.raw_single_bits();
        width = 4;
    } else if (value.kind() == variant::kind_raw_double || value.kind() == variant::kind_floating) {
        low = value.raw_double_bits();
        width = 8;
    } else if (width == 16) {
        const zel::large_int<128u, false> whole = value.to_large_unsigned();
        low = whole.low_uint64();
        high = (static_cast<std::uint64_t>(whole.word(0)) << 32) | whole.word(1);
    } else {
        low = value.to_uint64();
        if (width != 1 && width != 2 && width != 4)
            width = 8;
    }
    std::vector<std::uint8_t> bytes(width);
    for (std::uint32_t i = 0; i < width; ++i)
        bytes[i] = static_cast<std::uint8_t>(i < 8 ? low >> (8 * i) : high >> (8 * (i - 8)));
    return bytes;
}

// A value of a space whose units hold fewer bits than their bytes sits at the top of its word.
variant AlignToWordTop(const variant& value, std::uint32_t shift) {
    const std::uint32_t kind = value.kind();
    const std::uint32_t width = value.width();
    const bool isUnsigned = kind == variant::kind_unsigned || kind == variant::kind_unsigned_128;
    const bool isSigned = kind == variant::kind_signed || kind == variant::kind_signed_128;
    if (!isUnsigned && !isSigned)
        return value;
    switch (width) {
    case 1:
    case 2:
    case 4: {
        const std::uint32_t shifted = shift >= 32 ? 0 : value.to_uint32() << shift;
        if (isUnsigned && width == 4)
            return variant(shifted);
        return variant(static_cast<std::int32_t>(shifted));
    }
    case 8: {
        const std::uint64_t shifted = shift >= 64 ? 0 : value.to_uint64() << shift;
        return isUnsigned ? variant(shifted) : variant(static_cast<std::int64_t>(shifted));
    }
    case 16: {
        zel::large_int<128u, false> whole = value.to_large_unsigned();
        whole.shift(static_cast<int>(shift));
        return isUnsigned ? variant::from_large_unsigned(whole)
                          : variant::from_large_signed(zel::large_int<128u, true>(whole));
    }
    default:
        return value;
    }
}

[[noreturn]] void FailPiecesWrite(msg::Number message) {
    throw ExpressionGeneralFailure(Messages[message], std::string());
}

// The new value's bits, least significant byte first: an integer of fewer than eight bytes
// with its 64-bit form, so that a field wider than the value takes its sign or zero bits.
std::vector<std::uint8_t> NewValueBytes(const variant& value) {
    std::vector<std::uint8_t> bytes = HostBytes(value);
    const bool integral = value.kind() != variant::kind_raw_single &&
                          value.kind() != variant::kind_raw_double &&
                          value.kind() != variant::kind_floating;
    if (integral && bytes.size() < 8) {
        const std::uint64_t all = value.to_uint64();
        bytes.resize(8);
        for (std::size_t i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(all >> (8 * i));
    }
    return bytes;
}

// A register some of whose bits a write of pieces changes: its image read before the write.
struct PiecesRegister {
    RegisterSpecification reg;
    std::uint32_t size = 0;
    std::uint64_t image = 0;
};

// A run of consecutive memory bytes some of whose bits a write of pieces changes.
struct PiecesMemoryRun {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;
};

} // namespace

void ExpressionValue::WritePieces(const variant& newValue) {
    using symbols::BitPlace;
    for (const BitPlace& place : bitPlaces)
        if (place.kind == BitPlace::kNowhere)
            FailPiecesWrite(msg::kNoLocationInformation);
    for (const BitPlace& place : bitPlaces)
        if (place.kind == BitPlace::kValue)
            FailPiecesWrite(bitCount != 0 ? msg::kRegisterWriteCannotWrite
                                          : msg::kRegisterWriteNotInRegister);
    if (thread == nullptr)
        FailPiecesWrite(msg::kRegisterWriteNoId);

    // Every register and every memory byte a bit lies in, with its content before the write.
    std::map<std::uint32_t, PiecesRegister> registers;
    std::vector<std::uint64_t> addresses;
    for (const BitPlace& place : bitPlaces) {
        if (place.kind == BitPlace::kMemory) {
            addresses.push_back(place.where);
            continue;
        }
        const std::uint32_t number =
            thread->MapRegisterNumber(static_cast<std::int32_t>(place.where));
        if (registers.count(number) != 0)
            continue;
        PiecesRegister held;
        held.reg = RegisterSpecification{number, 0, 0};
        // An outer frame's own copy of the register is its save slot, not the register.
        if (thread->GetCallStackDepth() >= 1 && thread->FrameHoldsRegister(held.reg))
            FailPiecesWrite(msg::kRegisterWriteNotTopLevel);
        integer_variant current;
        if (!thread->ReadRegisterValue(held.reg, current))
            FailPiecesWrite(msg::kRegisterWriteNoId);
        ThreadRegisterEntry description;
        if (!thread->RegisterByNumber(number, description) || description.IsReadOnly())
            FailPiecesWrite(msg::kRegisterWriteReadOnly);
        held.size = description.size != 0 ? description.size : current.width();
        if (held.size == 0 || held.size > 8)
            FailPiecesWrite(msg::kRegisterWriteCannotCopy);
        held.image = current.to_uint64();
        registers.emplace(number, held);
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    std::vector<PiecesMemoryRun> runs;
    for (const std::uint64_t at : addresses) {
        if (runs.empty() || runs.back().start + runs.back().bytes.size() != at)
            runs.push_back(PiecesMemoryRun{at, {}});
        runs.back().bytes.push_back(0);
    }
    const MemoryAccessOptions request = WriteRequest(0, kReadableAccess, 4);
    for (PiecesMemoryRun& run : runs) {
        const TargetAddress start = ValueAddress(*thread, run.start, 0);
        const MemoryAccessResults read =
            thread->ReadMemoryChecked(start, run.bytes.size(), run.bytes.data(), request);
        if (!read.AllSucceeded())
            FailWrite(assignment_text::kReadFailed, start, read);
    }

    // Each bit into its place; a register bit beyond the register has no place in it.
    const std::vector<std::uint8_t> bytes = NewValueBytes(newValue);
    for (std::size_t i = 0; i < bitPlaces.size(); ++i) {
        const BitPlace& place = bitPlaces[i];
        const bool set = i / 8 < bytes.size() && ((bytes[i / 8] >> (i % 8)) & 1) != 0;
        if (place.kind == BitPlace::kMemory) {
            const auto run = std::upper_bound(runs.begin(), runs.end(), place.where,
                                              [](std::uint64_t at, const PiecesMemoryRun& r) {
                                                  return at < r.start;
                                              }) -
                             1;
            std::uint8_t& byte = run->bytes[static_cast<std::size_t>(place.where - run->start)];
            const auto mask = static_cast<std::uint8_t>(1u << place.bit);
            byte = static_cast<std::uint8_t>(set ? byte | mask : byte & ~mask);
            continue;
        }
        PiecesRegister& held =
            registers.at(thread->MapRegisterNumber(static_cast<std::int32_t>(place.where)));
        if (place.bit >= 8 * held.size)
            FailPiecesWrite(msg::kRegisterWriteCannotCopy);
        const std::uint64_t mask = std::uint64_t{1} << place.bit;
        held.image = set ? held.image | mask : held.image & ~mask;
    }

    for (const PiecesMemoryRun& run : runs) {
        const TargetAddress start = ValueAddress(*thread, run.start, 0);
        const MemoryAccessResults done =
            thread->WriteMemoryChecked(start, run.bytes.size(), run.bytes.data(), request);
        if (!done.AllSucceeded())
            FailWrite(assignment_text::kWriteFailed, start, done);
    }
    if (!runs.empty())
        AnnounceMemoryChanged(*thread);
    bool done = true;
    for (const auto& [number, held] : registers)
        done = thread->WriteRegistersByIndex(
                   held.reg, integer_variant::from_bytes(held.image, held.size, false)) &&
               done;
    if (!registers.empty()) {
        // A frame PC kept for the expression may be a register just written.
        if (ProgramFileContext* files = thread->GetProgramFileContext())
            files->ForgetHeldFrame();
    }
    if (!done)
        FailPiecesWrite(msg::kRegisterWriteCannotWrite);
}

void ExpressionValue::WriteToTarget(const variant& newValue, bool& written) {
    if (!bitPlaces.empty()) {
        WritePieces(newValue);
        return;
    }
    if (!hasAddress) {
        ExpressionValue bits(*this);
        bits.value = newValue;
        WriteRegister(bits);
        return;
    }
    if (bitCount != 0) {
        WriteBitField(newValue);
        return;
    }
    bool writeOnly = false;
    WriteMemory(newValue, writeOnly);
    written = true;
}

void ExpressionValue::WriteBitField(const variant& newValue) {
    if (!hasAddress)
        throw std::runtime_error(assignment_text::kRegistersElsewhere);
    const auto space = static_cast<std::uint32_t>(type.memorySpace < 0 ? 0 : type.memorySpace);
    if (bitFieldExtra <= 0 || static_cast<std::uint32_t>(bitFieldExtra) > kMaxBitFieldStorage ||
        bitCount < 0 || bitCount > 64)
        throw std::runtime_error(Messages[msg::kInvalidAccessSize].str());
    const auto storage = static_cast<std::uint32_t>(bitFieldExtra);
    const TargetAddress start = ValueAddress(
        *thread, address - static_cast<std::uint64_t>(static_cast<std::int64_t>(byteOffset)),
        space);
    std::vector<std::uint8_t> buffer(storage, 0);
    const MemoryAccessOptions request = WriteRequest(space, kReadableAccess, 4);
    const MemoryAccessResults read =
        thread->ReadMemoryChecked(start, storage, buffer.data(), request);
    if (!read.AllSucceeded())
        FailWrite(assignment_text::kReadFailed, start, read);

    // Positions in 64 bits: damaged debug information cannot wrap them into the buffer.
    const bool swap = thread->description().threadWord == 0;
    const std::int64_t offset = byteOffset;
    const std::int64_t unit = unitWord;
    const bool shiftLow = swap && static_cast<std::int64_t>(firstBit) - 8 * offset < 0;
    const std::uint64_t bits = newValue.to_uint64();
    const auto count = static_cast<std::uint32_t>(bitCount);
    std::vector<std::pair<std::uint8_t*, std::uint8_t>> places;
    places.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int64_t index = static_cast<std::int64_t>(firstBit) + count - 1 - i;
        if (shiftLow && index < 8 * offset)
            index += 16 * unit;
        // The byte is checked once mirrored (BitBufferAddress): an index past the storage may
        // land inside it.
        if (index < 0 || index > 0xffffffffll)
            throw std::runtime_error("access off end of buffer");
        const BufferBitPosition at = BitBufferAddress(
            static_cast<std::uint32_t>(index), buffer.data(), buffer.size(),
            static_cast<std::uint32_t>(unitWord), static_cast<std::uint32_t>(byteOffset), swap);
        places.emplace_back(at.byte, at.mask);
    }
    // Every place is known before one bit moves: a field that does not fit is refused whole.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (((bits >> i) & 1u) != 0)
            *places[i].first |= places[i].second;
        else
            *places[i].first &= static_cast<std::uint8_t>(~places[i].second);
    }
    const MemoryAccessResults done =
        thread->WriteMemoryChecked(start, storage, buffer.data(), request);
    if (!done.AllSucceeded())
        FailWrite(assignment_text::kWriteFailed, start, done);
    AnnounceMemoryChanged(*thread);
}

void ExpressionValue::WriteMemory(const variant& newValue, bool& writeOnly) {
    writeOnly = false;
    if (!hasAddress)
        throw std::runtime_error(assignment_text::kRegistersElsewhere);
    const auto space = static_cast<std::uint32_t>(type.memorySpace < 0 ? 0 : type.memorySpace);
    const TargetAddress where = ValueAddress(*thread, address, space);

    variant bits = newValue;
    std::uint32_t unitBytes = 1;
    std::uint32_t unitBits = 8;
    thread->MemoryWordInformation(space, unitBytes, unitBits);
    if (unitBytes * 8 != unitBits && !IsTableKind3Symbol(type.symbol) && unitBytes * 8 > unitBits)
        bits = AlignToWordTop(bits, unitBytes * 8 - unitBits);

    std::uint32_t access = kReadableAccess;
    symbols::CHiSymbolTable* table = type.symbol.Table();
    const bool hasSymbol = table != nullptr && type.symbol.InHighLevelTable() &&
                           !table->IsABadHandle(type.symbol.high);
    if (hasSymbol) {
        const int mode = table->IOAccessKind(type.symbol.high);
        if (mode == kModeReadOnly || mode == kModeReadOnlyToo)
            throw std::runtime_error(assignment_text::kReadOnlySymbol);
        if (mode == kModeWriteOnly || mode == kModeWriteOnlyNoRead) {
            writeOnly = true;
            access = mode == kModeWriteOnlyNoRead ? kWriteOnlyAccess : kReadableAccess;
        }
        if (table->IOCheckValue(type.symbol.high)) {
            if (writeOnly)
                throw std::runtime_error(assignment_text::kNotReadable);
            const std::int32_t size = type.Size(false);
            if (size != 1 && size != 2 && size != 4 && size != 8)
                throw std::runtime_error(
                    (boost::format(assignment_text::kInvalidIntegralSize) % size).str());
            const auto width = static_cast<std::uint32_t>(size);
            const MemoryAccessDescriptor descriptor{space, space == 2 ? 1u : 0u, 0, 0};
            std::uint8_t old[8] = {};
            const MemoryAccessResults read =
                thread->ReadMemoryValue(where, width, old, descriptor, access, 1);
            if (!read.AllSucceeded())
                FailWrite(assignment_text::kReadFailed, where, read);
            std::uint64_t current = 0;
            std::memcpy(&current, old, width);
            const std::uint64_t merged =
                table->IOComposeWrite(type.symbol.high, current, bits.to_uint64());
            std::uint8_t image[8] = {};
            std::memcpy(image, &merged, width);
            const MemoryAccessResults done =
                thread->WriteMemoryValue(where, width, image, descriptor, access, 1);
            if (!done.AllSucceeded())
                FailWrite(assignment_text::kWriteFailed, where, done);
            return;
        }
    }

    std::vector<std::uint8_t> bytes = HostBytes(bits);
    if (thread->description().threadWord != 0)
        std::reverse(bytes.begin(), bytes.end());
    const MemoryAccessResults done = thread->WriteMemoryChecked(
        where, bytes.size(), bytes.data(),
        WriteRequest(space, access,
                     static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), 8))));
    if (!done.AllSucceeded())
        FailWrite(assignment_text::kWriteFailed, where, done);
    AnnounceMemoryChanged(*thread);
}
