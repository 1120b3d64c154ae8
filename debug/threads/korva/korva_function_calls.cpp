// Expression function calls of the Korva threads: the frame layout of korva_function_calls.h
// and the thread's preparation of a call and reading of its result.

#include "debug/threads/korva/korva_function_calls.h"

#include "debug/threads/korva/korva_thread.h"
#include "debug/threads/thread_memory.h"
#include "library/message_catalogue.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <cstring>
#include <mutex>

namespace korva_calls {

namespace {

constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

constexpr std::uint64_t AlignDown16(std::uint64_t value) {
    return value & ~std::uint64_t{15};
}

} // namespace

bool PlanCallFrame(std::uint32_t sp, std::uint64_t returnAreaSize,
                   const std::vector<ArgumentWords>& arguments, std::uint32_t functionWord,
                   CallFrame& frame) {
    frame = CallFrame();
    std::uint64_t scratch = AlignDown16(std::uint64_t{sp} + 128);
    std::uint32_t position = 0;
    std::vector<std::uint32_t> stack;
    for (const ArgumentWords& argument : arguments) {
        std::vector<std::uint32_t> words = argument.words;
        if (argument.copied) {
            for (auto word = words.rbegin(); word != words.rend(); ++word) {
                scratch += 4;
                frame.memory.emplace_back(scratch, *word);
            }
            words.assign(1, static_cast<std::uint32_t>(scratch));
        }
        // A value of two words starts at an even register; one that does not fit goes to
        // the stack, paired on an even stack word, and leaves the registers to later words.
        const std::size_t count = words.size();
        const std::uint32_t first = count > 1 ? (position + 1) & ~1u : position;
        if (first + count > 6) {
            if (count > 1 && stack.size() % 2 != 0) {
                stack.push_back(0);
            }
            stack.insert(stack.end(), words.begin(), words.end());
        } else {
            position = first;
            for (std::uint32_t word : words) {
                frame.registers.emplace_back(kArgumentRegisters[position++], word);
            }
        }
    }
    // The return area starts at the first 16-byte boundary past the copied words, and never
    // below the fixed distance the convention keeps from the stack pointer.
    std::uint64_t returnArea = AlignDown16(std::uint64_t{sp} + 640);
    const std::uint64_t copiedEnd = AlignDown16(scratch + 4 + 15);
    if (copiedEnd > returnArea) {
        returnArea = copiedEnd;
    }
    const std::uint64_t call = AlignDown16(returnArea + returnAreaSize + 128) + 128;
    const std::uint64_t top = AlignDown16(call + 4 * stack.size() + 256);
    if (top > kAddressSpaceEnd - 16) {
        return false;
    }
    for (std::size_t i = 0; i < stack.size(); ++i) {
        frame.memory.emplace_back(top - 4 * (i + 1), stack[i]);
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        frame.memory.emplace_back(call + 4 * i, kCallSequence[i]);
    }
    frame.registers.emplace_back(kReturnPointer, functionWord);
    frame.registers.emplace_back(kProgramCounter, static_cast<std::uint32_t>(call));
    frame.registers.emplace_back(kFramePointer, static_cast<std::uint32_t>(top - 4 * stack.size()));
    frame.registers.emplace_back(kStackPointer, static_cast<std::uint32_t>(top));
    frame.callSequence = call;
    frame.stackPointer = top;
    frame.stopAddress = call + kStopOffset;
    return true;
}

} // namespace korva_calls

namespace {

using Table = symbols::CHiSymbolTable;
using TypeH = handles::HiTypeHandle;

// A type of the function's table as the call sees it: its kind and size in bytes.
struct CallType {
    Table* table = nullptr;
    TypeH handle;
    Table::BasicType kind = Table::bt_invalid;
    std::int64_t size = 0;

    bool valid() const { return table != nullptr; }
    bool floating() const {
        return kind == Table::bt_float || kind == Table::bt_double || kind == Table::bt_ldouble;
    }
    bool reference() const { return kind == Table::bt_ref || kind == Table::bt_rvref; }
    bool signedIntegral() const {
        switch (kind) {
        case Table::bt_char:
        case Table::bt_schar:
        case Table::bt_short:
        case Table::bt_int:
        case Table::bt_long:
        case Table::bt_llong:
        case Table::bt_int128:
            return true;
        default:
            return false;
        }
    }
};

CallType TypeOf(Table* table, const TypeH& handle) {
    CallType type;
    if (table == nullptr || table->IsABadHandle(handle)) {
        return type;
    }
    type.table = table;
    type.handle = handle;
    type.kind = table->Type(handle);
    type.size = table->Size(handle);
    return type;
}

CallType ReferencedType(const CallType& reference) {
    return TypeOf(reference.table, reference.table->ReferencedHandle(reference.handle));
}

// The function type a call handle names: a function, or a pointer to one.
CallType FunctionTypeOf(const CGenericTypeHandle& function) {
    Table* table = function.InHighLevelTable() ? function.Table() : nullptr;
    CallType type = TypeOf(table, function.high);
    if (type.valid() && type.kind == Table::bt_ptr) {
        type = TypeOf(table, table->PointedToHandle(type.handle));
    }
    if (!type.valid() || type.kind != Table::bt_func) {
        return CallType();
    }
    return type;
}

std::vector<std::uint32_t> SplitWords(std::uint64_t value) {
    return {static_cast<std::uint32_t>(value >> 32), static_cast<std::uint32_t>(value)};
}

// The words of a value by the type it is passed as; a value with no declared type goes by its
// own width.
std::vector<std::uint32_t> ValueWords(const variant& value, const CallType& type) {
    const bool floating = type.valid() ? type.floating()
                                       : value.kind() == variant::kind_floating ||
                                             value.kind() == variant::kind_raw_single ||
                                             value.kind() == variant::kind_raw_double;
    const std::int64_t size = type.valid() ? type.size : (value.width() == 8 ? 8 : 4);
    if (floating) {
        if (size == 4) {
            return {value.raw_single_bits()};
        }
        if (size == 8) {
            return SplitWords(value.raw_double_bits());
        }
    }
    switch (size) {
    case 1:
        return {value.to_uint8()};
    case 2:
        return {value.to_uint16()};
    case 4:
        return {value.to_uint32()};
    case 8:
        return SplitWords(value.to_uint64());
    default:
        return {};
    }
}

std::uint32_t LowWord(const integer_variant& value) {
    return static_cast<std::uint32_t>(value.low_bytes(4));
}

std::int64_t SignExtend(std::uint64_t value, std::int64_t size) {
    if (size <= 0 || size >= 8) {
        return static_cast<std::int64_t>(value);
    }
    const std::uint32_t shift = static_cast<std::uint32_t>(64 - 8 * size);
    return static_cast<std::int64_t>(value << shift) >> shift;
}

// The value of size bytes of bits as a value of the scalar type.
variant ScalarValue(std::uint64_t bits, const CallType& type, std::int64_t size) {
    if (type.floating()) {
        if (size == 8) {
            double d = 0;
            std::memcpy(&d, &bits, 8);
            return variant(d);
        }
        const auto low = static_cast<std::uint32_t>(bits);
        float f = 0;
        std::memcpy(&f, &low, 4);
        return variant(f);
    }
    if (type.signedIntegral()) {
        return variant(SignExtend(bits, size));
    }
    if (size == 8) {
        return variant(bits);
    }
    return variant(static_cast<std::uint32_t>(bits));
}

bool IsScalar(const CallType& type) {
    const bool sized = type.size == 1 || type.size == 2 || type.size == 4 || type.size == 8;
    switch (type.kind) {
    case Table::bt_void:
    case Table::bt_array:
    case Table::bt_SUC:
    case Table::bt_func:
    case Table::bt_ref:
    case Table::bt_rvref:
    case Table::bt_invalid:
        return false;
    default:
        return sized;
    }
}

} // namespace

bool CThreadKorva::BuildFunctionCall(const TargetAddress& address,
                                     const CGenericTypeHandle& function,
                                     const std::vector<variant>& arguments,
                                     TargetAddress& returnAddress, std::uint32_t& state,
                                     std::string& message) {
    state = 0;
    message.clear();
    // One connection for the whole set-up: the register context is read once and written back
    // once, when it ends.
    const ThreadConnection connection(*this, false);
    integer_variant sp;
    if (!ReadRegister(korva_calls::kStackPointer, sp)) {
        return false;
    }
    std::uint64_t returnAreaSize = 0;
    std::vector<korva_calls::ArgumentWords> words;
    {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        const CallType type = FunctionTypeOf(function);
        std::vector<TypeH> parameters;
        if (type.valid()) {
            const CallType returned = TypeOf(type.table, type.table->ReturnTypeHandle(type.handle));
            if (returned.valid() && returned.size > 8) {
                returnAreaSize = static_cast<std::uint64_t>(returned.size);
            }
            parameters = type.table->ParameterTypes(type.handle);
        }
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const CallType parameter =
                i < parameters.size() ? TypeOf(type.table, parameters[i]) : CallType();
            korva_calls::ArgumentWords argument;
            if (!parameter.reference()) {
                argument.words = ValueWords(arguments[i], parameter);
            } else {
                // A reference passes an address. The value of an array or a structure is the
                // address of the object; any other value is copied to the scratch area.
                const CallType referenced = ReferencedType(parameter);
                if (!referenced.valid() || referenced.kind == Table::bt_void) {
                    return false;
                }
                if (referenced.kind == Table::bt_array || referenced.kind == Table::bt_SUC) {
                    argument.words = {arguments[i].to_uint32()};
                } else {
                    argument.words = ValueWords(arguments[i], referenced);
                    argument.copied = true;
                }
            }
            words.push_back(std::move(argument));
        }
    }
    korva_calls::CallFrame frame;
    if (!korva_calls::PlanCallFrame(LowWord(sp), returnAreaSize, words,
                                    static_cast<std::uint32_t>(address.value), frame)) {
        return false;
    }
    const TargetAddress call(frame.callSequence, 1);
    const TargetAddress callEnd(frame.callSequence + korva_calls::kCallSequenceBytes, 1);
    if (!PrepareCallFrame(call, callEnd)) {
        message = Messages[msg::kCallStackNotExecutable].str();
        return false;
    }
    if (HasVantle() && (IsVantleCodeAddress(call) || IsVantleCodeAddress(callEnd))) {
        message = Messages[msg::kCallStackVantleConflict].str();
        return false;
    }
    // A set-up that did not reach the target does not stop at the stop address, which the
    // caller reports; the writes are not checked one by one.
    const MemoryAccessOptions options;
    for (const auto& word : frame.memory) {
        WriteMemoryValue(TargetAddress(word.first, 1), 4, &word.second, options.memoryType,
                         options.requestFlags, options.masking);
    }
    for (const auto& reg : frame.registers) {
        WriteRegister(reg.first, integer_variant(std::uint64_t{reg.second}));
    }
    returnAddress = TargetAddress(frame.stopAddress, 1);
    return true;
}

bool CThreadKorva::ReadFunctionResult(const CGenericTypeHandle& function, std::uint32_t,
                                      variant& value) {
    value = variant();
    CallType returned;
    CallType referenced;
    {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        const CallType type = FunctionTypeOf(function);
        if (type.valid()) {
            returned = TypeOf(type.table, type.table->ReturnTypeHandle(type.handle));
        }
        if (returned.reference()) {
            referenced = ReferencedType(returned);
        }
    }
    integer_variant low;
    integer_variant high;
    if (!returned.valid() || !ReadRegister(korva_calls::kResultLow, low) ||
        !ReadRegister(korva_calls::kResultHigh, high) || returned.size > 8) {
        return false;
    }
    const std::uint64_t lo = LowWord(low);
    const std::uint64_t hi = LowWord(high);
    // A reference to a scalar returns the scalar's address; when it cannot be read the address
    // itself is the value.
    if (referenced.valid() && IsScalar(referenced)) {
        std::uint64_t bits = 0;
        const MemoryAccessOptions options;
        if (ReadMemoryValue(TargetAddress(lo, 1), static_cast<std::uint32_t>(referenced.size),
                            &bits, options.memoryType, options.requestFlags, options.masking)
                .AllSucceeded()) {
            value = ScalarValue(bits, referenced, referenced.size);
            return true;
        }
    }
    value = returned.size == 8 ? ScalarValue((hi << 32) | lo, returned, 8)
                               : ScalarValue(lo, returned, returned.size);
    return true;
}
