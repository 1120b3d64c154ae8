// The values and locations of symbols at the thread's current state: a symbol's location
// expression read against the thread's frame, stack pointer and registers.

#include "debug/threads/program_file_context.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/run_requests.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

using ValueSymH = handles::HiSymHandle;
using ValueTypeH = handles::HiTypeHandle;
using Expr = CObjFileExpr;

// Result kinds.
constexpr std::uint32_t kValueNone = 1;
constexpr std::uint32_t kValueCallStackFailure = 2;
constexpr std::uint32_t kValueUntranslatable = 4;
constexpr std::uint32_t kValueItself = 8;
constexpr std::uint32_t kValueRegister = 16;
constexpr std::uint32_t kValueAddress = 32;
constexpr std::uint32_t kValueComputedAddress = 64;
constexpr std::uint32_t kValueConstant = 128;
constexpr std::uint32_t kValueThroughEvaluator = 2048;
constexpr std::uint32_t kValueReference = 4096;

// Basic kinds of the types.
constexpr int kTypeLabel = 1;
constexpr int kTypeFloat = 12;
constexpr int kTypeDouble = 13;
constexpr int kTypeLongDouble = 14;
constexpr int kTypeEnumeration = 22;
constexpr int kTypeReference = 23;
constexpr int kTypePointer = 24;

bool IsSignedIntegerKind(int kind) {
    return kind == 2 || kind == 3 || kind == 5 || kind == 7 || kind == 9 || kind == 18;
}

// Kinds whose values are read at their own size (at least 4 bytes).
bool IsSizedValueKind(int kind) {
    return (kind >= 2 && kind <= 14) || kind == 18 || kind == 19 || kind == kTypeEnumeration;
}

variant InitialValue() {
    return variant(std::int32_t(0));
}

// The bits of an integer value, truncated to 64.
std::uint64_t ValueBits(const variant& value) {
    return value.to_uint64();
}

} // namespace

void ProgramFileContext::ConvertToType(const CGenericTypeHandle& type, variant& value) {
    symbols::CHiSymbolTable* table = type.Table();
    if (table == nullptr) {
        return;
    }
    const ValueTypeH handle = type.high;
    if (table->IsABadHandle(handle)) {
        return;
    }
    const int kind = table->Type(handle);
    const std::uint32_t width = value.width();
    if ((IsSignedIntegerKind(kind) || kind == kTypeEnumeration) && width == 4) {
        value = variant(static_cast<std::int32_t>(static_cast<std::uint32_t>(ValueBits(value))));
    } else if ((kind == kTypeDouble || kind == kTypeLongDouble) && width == 8) {
        const std::uint64_t bits = ValueBits(value);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        value = variant(d);
    } else if (kind == kTypeFloat && width == 4) {
        const std::uint32_t bits = static_cast<std::uint32_t>(ValueBits(value));
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        value = variant(f);
    }
}

std::uint32_t ProgramFileContext::LocationValue(const CGenericTypeHandle& type,
                                                const TargetAddress& address, variant& value,
                                                bool valueWanted) {
    TargetAddress translated;
    bool changed = false;
    if (!TranslateAddress(address, translated, changed)) {
        return kValueUntranslatable;
    }
    if (translated.kind == TargetAddress::kind_32) {
        value = variant(static_cast<std::uint32_t>(translated.value));
    } else if (translated.kind == TargetAddress::kind_64) {
        value = variant(static_cast<std::uint64_t>(translated.value));
    } else {
        value = variant();
    }
    if (!valueWanted) {
        return kValueAddress;
    }
    symbols::CHiSymbolTable* table = type.Table();
    const ValueTypeH handle = type.high;
    if (table != nullptr && !table->IsABadHandle(handle) && table->Type(handle) == kTypeReference) {
        return kValueReference;
    }
    return kValueItself;
}

variant ProgramFileContext::EvaluateSimpleLocation(const CGenericTypeHandle& type,
                                                   const ObjFileExprPtr& expression,
                                                   std::uint32_t& kind, RegisterRecord& reg,
                                                   std::int32_t valueSize) {
    variant result = InitialValue();
    if (!expression) {
        return result;
    }
    expression->Rewind();
    Expr::Operand operation;
    std::int32_t first = expression->Next(operation);
    if (first == Expr::ok_entry_value && operation.Value() == 1) {
        first = expression->Next(operation);
    }
    const bool valueExpression = expression->PeekKind() == Expr::ok_stack_value;
    symbols::CHiSymbolTable* table = type.Table();
    const ValueTypeH typeHandle = type.high;
    const bool referenceType = table != nullptr && !table->IsABadHandle(typeHandle) &&
                               table->Type(typeHandle) == kTypeReference;
    // A frame, stack-pointer or register read that fails counts against the call stack when
    // the thread has one; otherwise the kind stays as it was.
    const auto readFailed = [&]() {
        if (thread_ != nullptr && thread_->GetCallStackDepth() != 0) {
            kind = kValueCallStackFailure;
        }
    };
    const auto fromBase = [&](bool read, const TargetAddress& base) {
        if (!read) {
            readFailed();
            return;
        }
        result = variant(static_cast<std::uint64_t>(
            base.value +
            static_cast<std::uint64_t>(static_cast<std::int64_t>(operation.Signed()))));
        kind = valueExpression ? (referenceType ? kValueReference : kValueItself)
                               : kValueComputedAddress;
    };
    switch (first) {
    case Expr::ok_literal32s:
        result = variant(operation.Signed());
        ConvertToType(type, result);
        kind = kValueItself;
        break;
    case Expr::ok_literal32u:
        result = variant(operation.Unsigned());
        ConvertToType(type, result);
        kind = kValueItself;
        break;
    case Expr::ok_literal64s:
        result = variant(static_cast<std::int64_t>(operation.Value()));
        ConvertToType(type, result);
        kind = kValueItself;
        break;
    case Expr::ok_literal64u:
        result = variant(operation.Value());
        ConvertToType(type, result);
        kind = kValueItself;
        break;
    case Expr::ok_abs_address:
        kind = LocationValue(type, operation.Address(), result, valueExpression);
        break;
    case Expr::ok_frame_offset: {
        TargetAddress frame;
        fromBase(thread_ != nullptr && thread_->GetFrameLocation(frame, true), frame);
        break;
    }
    case Expr::ok_stack_offset: {
        TargetAddress stack;
        fromBase(thread_ != nullptr && thread_->GetFrameSP(stack, true), stack);
        break;
    }
    case Expr::ok_SUC_offset:
        result = variant(operation.Value());
        kind = kValueConstant;
        break;
    case Expr::ok_register:
    case Expr::ok_regval_type: {
        if (thread_ == nullptr) {
            break;
        }
        reg.number = thread_->MapRegisterNumber(operation.Signed());
        integer_variant contents;
        if (thread_->ReadRegisterInFrame(
                RegisterSpecification{reg.number, 0, CGenericThread::kNoRegister}, contents, true,
                valueSize)) {
            result = contents.width() <= 4
                         ? variant(static_cast<std::uint32_t>(contents.to_uint64()))
                         : variant(contents.to_uint64());
            kind = kValueRegister;
        } else {
            readFailed();
        }
        break;
    }
    case Expr::ok_implicit_value: {
        const std::vector<std::uint8_t> bytes = operation.Bytes();
        const std::size_t size = bytes.size();
        if (size != 1 && size != 2 && size != 4 && size != 8) {
            break;
        }
        // The bytes are in the program's byte order.
        CObjFileMux* file = ProgramFile();
        const bool big = file != nullptr && file->IsBigEndian();
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t byte = bytes[big ? i : size - 1 - i];
            bits = (bits << 8) | byte;
        }
        switch (size) {
        case 1:
            result = variant(static_cast<std::int8_t>(bits));
            break;
        case 2:
            result = variant(static_cast<std::int16_t>(bits));
            break;
        case 4:
            result = variant(static_cast<std::int32_t>(bits));
            break;
        default:
            result = variant(static_cast<std::int64_t>(bits));
            break;
        }
        ConvertToType(type, result);
        kind = kValueItself;
        break;
    }
    case Expr::ok_implicit_pointer: {
        // A pointer or reference to another entry of the debug information: the evaluator
        // resolves the entry by its offset.
        symbols::CHiSymbolTable* high = HiSymbolTable();
        const handles::HiSymHandle referenced = operation.Symbol();
        const int typeKind =
            table != nullptr && !table->IsABadHandle(typeHandle) ? table->Type(typeHandle) : 0;
        if (thread_ == nullptr || operation.Value() != 0 || high == nullptr ||
            high->IsABadHandle(referenced) ||
            (typeKind != kTypeReference && typeKind != kTypePointer)) {
            break;
        }
        char text[32];
        std::snprintf(text, sizeof text, "##0x%x", static_cast<unsigned>(referenced.Index()));
        const EvaluationResult evaluated = EvaluateInThread(*thread_, text);
        if (evaluated.hasValue) {
            result = variant(evaluated.value);
            kind = kValueThroughEvaluator;
        }
        break;
    }
    default:
        // Every other operation leaves result and kind as they are.
        break;
    }
    return result;
}

variant ProgramFileContext::EvaluateLocation(bool /*baseWanted*/,
                                             const ObjFileExprPtr& /*expression*/,
                                             std::uint32_t& kind, RegisterRecord& /*reg*/,
                                             std::uint64_t /*base*/, LocationPieces* /*pieces*/,
                                             std::int32_t /*valueSize*/) {
    // Expressions of several operations need the location stack machine; without one they
    // have no value.
    kind = kValueNone;
    return InitialValue();
}

variant ProgramFileContext::SymbolValue(const CGenericSymHandle& symbol, std::uint32_t& kind,
                                        RegisterRecord& reg, std::uint64_t base,
                                        LocationPieces* pieces) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    kind = kValueNone;
    variant result = InitialValue();
    if (symbol.InLowLevelTable()) {
        symbols::CLoSymbolTable* table = symbol.context == nullptr ? nullptr
                                         : symbol.kind == kLoTableKind
                                             ? symbol.context->FirstLowLevelTable()
                                             : symbol.context->SecondLowLevelTable();
        const handles::LoSymHandle low = symbol.low;
        if (table == nullptr || table->IsABadHandle(low)) {
            return result;
        }
        kind = LocationValue(CGenericTypeHandle(), table->LabelAddr(low), result, false);
        return result;
    }
    symbols::CHiSymbolTable* table = symbol.Table();
    if (!symbol.InHighLevelTable() || table == nullptr) {
        return result;
    }
    const ValueSymH handle = symbol.high;
    if (table->IsABadHandle(handle)) {
        return result;
    }
    const ValueTypeH typeHandle = table->TypeHandle(handle);
    const CGenericTypeHandle type(typeHandle, symbol.context, symbol.kind);
    const int symbolKind = table->Kind(handle);
    const int typeSize = table->IsABadHandle(typeHandle) ? -1 : table->Size(typeHandle);
    switch (symbolKind) {
    case symbols::CHiSymbolTable::sk_const:
        if (table->Type(handle) == kTypeLabel) {
            kind = LocationValue(type, table->LabelAddr(handle), result, false);
            break;
        }
        [[fallthrough]];
    case symbols::CHiSymbolTable::sk_enum_memb:
        kind = kValueItself;
        if (typeSize <= 4) {
            result = variant(table->IntegerValue(handle));
        } else if (typeSize <= 8) {
            result = variant(static_cast<std::int64_t>(table->IntegerValue64(handle)));
        }
        break;
    case symbols::CHiSymbolTable::sk_parm:
    case symbols::CHiSymbolTable::sk_var:
    case symbols::CHiSymbolTable::sk_SUC_memb:
    case symbols::CHiSymbolTable::sk_func: {
        ObjFileExprPtr expression;
        if (useFrame) {
            TargetAddress pc;
            TargetAddress program;
            bool changed = false;
            if (thread_ != nullptr && thread_->GetFramePC(pc, true) &&
                ReverseTranslateAddress(pc, program, changed)) {
                expression = table->Location(handle, program);
            }
        } else {
            expression = table->Location(handle, nullptr, false);
        }
        if (!expression) {
            break;
        }
        const int typeKind = table->IsABadHandle(typeHandle) ? 0 : table->Type(typeHandle);
        const std::int32_t valueSize = IsSizedValueKind(typeKind) ? std::max(typeSize, 4) : -1;
        if (expression->IsSimple()) {
            result = EvaluateSimpleLocation(type, expression, kind, reg, valueSize);
        } else {
            result = EvaluateLocation(symbolKind == symbols::CHiSymbolTable::sk_SUC_memb,
                                      expression, kind, reg, base, pieces, valueSize);
        }
        break;
    }
    default:
        break;
    }
    return result;
}

variant ProgramFileContext::SymbolValue(const CGenericSymHandle& symbol, std::uint32_t& kind) {
    RegisterRecord scratch;
    return SymbolValue(symbol, kind, scratch, 0, nullptr);
}
