// The handler's operations on what a call frame sees: the arguments of a frame, and symbols
// evaluated or assigned as a chosen frame sees them.

#include "debug/facade/vorn.h"
#include "debug/targets/generic_handles.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/program_file_tables.h"
#include "expr/assign/assignment.h"
#include "expr/context/expression_context.h"
#include "expr/literals/literal_reading.h"
#include "expr/target/target_read_cache.h"
#include "expr/values/expression_value.h"
#include "foundation/text/strings.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/expressions/expression_text.h"
#include "scripting/operations/symbols/frame_position.h"
#include "scripting/operations/symbols/symbol_description.h"
#include "scripting/operations/symbols/symbol_tables_access.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"
#include "symbols/hi_symbol_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Scripting {

namespace {

constexpr const char* kIncompleteFrame =
    "Failed to evaluate expression due to incomplete callstack frame";
constexpr const char* kCommsLost =
    "Failed to evaluate expressions due to comms failure, %d of %d symbols succeeded.";
constexpr const char* kUnknownValue = "???";
constexpr const char* kSymbolArgument = "Symbol";
constexpr const char* kExpressionArgument = "Expression";
// Option bits of a symbol evaluation: function calls allowed, reads while the thread runs.
constexpr std::uint32_t kCallsAllowed = 0x1;
constexpr std::uint32_t kReadWhileRunning = 0x2;
// Option bit 2: a structure's display shows its location.
constexpr std::uint32_t kShowLocation = 0x4;
// The flags that leave a description without a value: an array without a known element count,
// a class that is no pointer.
constexpr std::uint32_t kArrayFlags = SymbolDescription::kArray | SymbolDescription::kCharData;
constexpr std::uint32_t kClassFlags = SymbolDescription::kClass | SymbolDescription::kPointer;

// Format flags that ask for the descriptions alone.
constexpr std::uint32_t kDescriptionsOnly = 0xffffffffu;
// The unwinder's argument text is asked for with the names, in hexadecimal.
constexpr std::uint32_t kArgumentTextFirst = 1;
constexpr std::uint32_t kArgumentTextSecond = 16;
// A frame of a function; a frame of the second kind has no arguments of its own.
constexpr int kOrdinaryFrame = 0;
constexpr int kFrameWithoutArguments = 1;
constexpr const char* kFrameArgument = "Frame Argument";
// The most scopes walked outward from a frame's scope to its function's.
constexpr int kScopeLevelLimit = 64;
// Options bit 0: the evaluation keeps no connection open of its own.
constexpr std::uint32_t kNoHeldConnection = 0x1;

// The argument names of the unwinder's text: each comma-separated piece that holds "=" names the
// argument before it; the values in the text are the unwinder's and are not taken.
std::vector<SymbolDescription> ArgumentsOfText(const std::string& text) {
    std::vector<SymbolDescription> arguments;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string piece = text.substr(start, end - start);
        const std::size_t equals = piece.find('=');
        if (equals != std::string::npos) {
            SymbolDescription argument;
            argument.name = TrimmedOfBlanks(piece.substr(0, equals));
            argument.notAvailable = true;
            if (!argument.name.empty()) {
                arguments.push_back(argument);
            }
        }
        start = end + 1;
    }
    return arguments;
}

// The high-level entry of a generic handle; the null handle for one of a low-level table.
template <class Generic, class High>
High HighEntryOf(const Generic& handle, const High& none) {
    return handle.InHighLevelTable() ? handle.high : none;
}

// Whether a value held in memory or registers counts as one number: neither an array nor a
// class, except a register of the register table (a class of 1, 2, 4 or 8 bytes).
bool IsScalarValue(const ExpressionValue& value, const SymbolDescription& description) {
    if (value.type.IsArray()) {
        return false;
    }
    if (!value.type.IsStruct()) {
        return true;
    }
    const std::uint32_t size = description.size;
    return description.hasType && handles::IsIOHandle(description.type) &&
           (size == 1 || size == 2 || size == 4 || size == 8);
}

// The parameters of the function whose scope holds the address, in the table's order, into
// parameters: the function symbol of the innermost scope there, or of the scopes around it (a
// block's), is asked for them. False without a scope or a function (a function without
// parameters answers true). The walk outward is bounded.
bool FunctionParameters(ProgramFileContext& context, std::uint64_t address,
                        std::vector<handles::HiSymHandle>& parameters) {
    TargetAddress lookedUp;
    const CGenericThread* thread = context.OwningThread();
    CGenericScopeHandle scope = context.ScopeAtAddress(
        TargetAddress(address, thread != nullptr ? thread->addressKind() : TargetAddress::kind_32),
        lookedUp);
    for (int level = 0; level < kScopeLevelLimit && !generic_handles::IsBad(scope); ++level) {
        const CGenericSymHandle function = generic_handles::SymbolOfScope(scope);
        symbols::CHiSymbolTable* table = function.InHighLevelTable() ? function.Table() : nullptr;
        if (table != nullptr && !table->IsABadHandle(function.high) &&
            table->Kind(function.high) == symbols::CHiSymbolTable::sk_func) {
            for (const CGenericSymHandle& parameter : generic_handles::ParametersOf(function)) {
                parameters.push_back(parameter.high);
            }
            return true;
        }
        scope = generic_handles::EnclosingScopeOf(scope);
    }
    return false;
}

// Element i of a list argument, or the value itself when it is no list.
std::uint32_t ElementNumber(const Any& value, std::int32_t index) {
    return static_cast<std::uint32_t>(
        (value.kind() == kind_list ? value.get_element(index) : value).to_unsigned());
}

} // namespace

Any Handler::FrameArguments(std::int32_t level) {
    return FrameArguments(level, kDescriptionsOnly, 0, true);
}

Any Handler::FrameArguments(std::int32_t level, std::uint32_t formatFlags) {
    return FrameArguments(level, formatFlags, 0, true);
}

Any Handler::FrameArguments(std::int32_t level, std::uint32_t formatFlags,
                            std::uint32_t formatArgument) {
    return FrameArguments(level, formatFlags, formatArgument, true);
}

Any Handler::FrameArguments(std::int32_t level, std::uint32_t formatFlags,
                            std::uint32_t formatArgument, bool valueFlag) {
    // The call begins before the connection, whose status query then is this call's.
    BeginCall();
    const STPID target = CurrentTarget();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    const std::shared_ptr<CCallStack> stack = GetCallStack(target);
    FramePosition frame(*stack, level);
    if (!frame.reached()) {
        RaiseUnreachableFrame(level);
    }
    const FrameDescription described = frame.stack().DescribeFrame();
    // An ordinary frame in a function of the program's tables has the function's parameters,
    // which have values; otherwise the unwinder's text names the arguments.
    LockedSymbolTable record;
    ProgramSymbolTables* tables = symbol_access::TablesIfAny(*registry_, target, record);
    CGenericThread* thread = registry_->FindThread(target);
    ProgramFileContext* context = thread != nullptr ? thread->GetProgramFileContext() : nullptr;
    std::vector<SymbolDescription> arguments;
    bool valued = false;
    if (described.kind == kOrdinaryFrame && tables != nullptr && context != nullptr) {
        std::vector<handles::HiSymHandle> parameters;
        valued = FunctionParameters(*context, described.address, parameters);
        for (const handles::HiSymHandle& parameter : parameters) {
            arguments.emplace_back(parameter, *tables, std::string());
        }
    }
    if (!valued && described.kind != kFrameWithoutArguments) {
        arguments = ArgumentsOfText(
            frame.stack().ArgumentText(kArgumentTextFirst != 0, kArgumentTextSecond));
    }
    std::vector<Any> entries;
    for (const SymbolDescription& argument : arguments) {
        entries.push_back(argument.ToAny());
    }
    if (formatFlags == kDescriptionsOnly) {
        return Any::MakeList(entries);
    }
    // Arguments named only by the unwinder's text carry no value to evaluate.
    std::vector<std::string> texts(arguments.size(), kUnknownValue);
    if (valued) {
        ValueFormat format;
        format.Set(static_cast<std::int32_t>(formatArgument), formatFlags, valueFlag, true, false);
        auto held = registry_->threadView.LockThread(target).Acquire();
        const TargetReadCache::Scope reads(&*held);
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            try {
                const std::string& name = arguments[i].name;
                const ExpressionValue value =
                    EvaluateOnThread(*held, name, false, kFrameArgument, false, false);
                texts[i] = value.ToDisplayString(format, 1, name, std::string(), nullptr);
            } catch (const InvalidArgError&) {
                texts[i] = kUnknownValue;
            }
        }
    }
    registry_->FrameArguments(target, Any::MakeList(entries), Any::FromStringVector(texts), level);
    return MakeTuple(entries, texts, described.secondFlag);
}

Any Handler::FrameAssignSymbol(std::int32_t level, const std::string& symbol,
                               const std::string& value) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const CVORN::ScopedConnection connection(*registry_, target);
    std::shared_ptr<CCallStack> stack;
    std::unique_ptr<FramePosition> frame;
    if (!QueryRunning(target, false)) {
        stack = StoppedCallStack(target);
        frame = std::make_unique<FramePosition>(*stack, level);
        if (!frame->reached()) {
            RaiseUnreachableFrame(level);
        }
    }
    // The assignment answers its failure as text: [the last write's text, the failure's text].
    auto held = registry_->threadView.LockThread(target).Acquire();
    std::string lastWrite;
    const std::string message = AssignExpression(&*held, symbol, value, lastWrite);
    return MakeTuple(lastWrite, message);
}

Any Handler::FrameEvaluateSymbol(std::int32_t level, const Any& symbols) {
    return FrameEvaluateSymbol(level, symbols, Any(kDescriptionsOnly), Any(0u), Any(0));
}

Any Handler::FrameEvaluateSymbol(std::int32_t level, const Any& symbols, const Any& formatFlags) {
    return FrameEvaluateSymbol(level, symbols, formatFlags, Any(0u), Any(0));
}

Any Handler::FrameEvaluateSymbol(std::int32_t level, const Any& symbols, const Any& formatFlags,
                                 const Any& formatArgument) {
    return FrameEvaluateSymbol(level, symbols, formatFlags, formatArgument, Any(0));
}

Any Handler::FrameEvaluateSymbol(std::int32_t level, const Any& symbols, const Any& formatFlags,
                                 const Any& formatArgument, const Any& options) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    LockedSymbolTable record;
    ProgramSymbolTables* tables = symbol_access::TablesIfAny(*registry_, target, record);
    const std::uint32_t word = ElementNumber(options, 0);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    if ((word & kNoHeldConnection) == 0) {
        connection = std::make_unique<CVORN::ScopedConnection>(*registry_, target);
    }
    if (symbols.kind() != kind_list) {
        return EvaluateFrameSymbol(target, level, Any::ToString(symbols),
                                   ElementNumber(formatFlags, 0), ElementNumber(formatArgument, 0),
                                   word, tables);
    }
    const std::int32_t count = static_cast<std::int32_t>(symbols.size());
    std::vector<Any> results;
    for (std::int32_t i = 0; i < count; ++i) {
        try {
            results.push_back(EvaluateFrameSymbol(
                target, level, Any::ToString(symbols.get_element(i)), ElementNumber(formatFlags, i),
                ElementNumber(formatArgument, i), ElementNumber(options, i), tables));
        } catch (const InvalidArgError& e) {
            results.emplace_back(e.message());
            if ((word & kNoHeldConnection) == 0 &&
                !registry_->threadView.TestConnectThread(target)) {
                ThrowError(zel::format_text(kCommsLost, i, count));
            }
        }
    }
    return Any::MakeList(results);
}

Any Handler::EvaluateFrameSymbol(const STPID& target, std::int32_t level, const std::string& text,
                                 std::uint32_t formatFlags, std::uint32_t formatArgument,
                                 std::uint32_t options, ProgramSymbolTables* tables) {
    if (QueryRunning(target, false)) {
        return DescribeAndEvaluate(target, text, formatFlags, formatArgument, options, tables);
    }
    const std::shared_ptr<CCallStack> stack = StoppedCallStack(target);
    FramePosition frame(*stack, level);
    if (!frame.reached()) {
        ThrowError(kIncompleteFrame);
    }
    return DescribeAndEvaluate(target, text, formatFlags, formatArgument, options, tables);
}

Any Handler::DescribeAndEvaluate(const STPID& target, const std::string& text,
                                 std::uint32_t formatFlags, std::uint32_t formatArgument,
                                 std::uint32_t options, ProgramSymbolTables* tables) {
    auto held = registry_->threadView.LockThread(target).Acquire();
    // The evaluation and its display share what they read of the target, and, unless the caller
    // asked for no connection held through the operation, the frame: its PC (read through a
    // connection kept for the hold), the scope at it and the program file's operation scope are
    // taken once for both.
    const TargetReadCache::Scope reads(&*held);
    const FramePCHold frame((options & kNoHeldConnection) == 0 ? held->GetProgramFileContext()
                                                               : nullptr);
    const ExpressionValue value =
        EvaluateOnThread(*held, text, (options & kCallsAllowed) != 0, kExpressionArgument, true,
                         (options & kReadWhileRunning) != 0);
    std::string typeText = value.TypeNameText(0);
    if (value.bitCount > 0) {
        typeText += " : " + std::to_string(value.bitCount);
    }
    const handles::HiSymHandle symbol = HighEntryOf(value.type.symbol, handles::NullHiSymHandle());
    // Without a program file the thread's context still holds the target's register table.
    std::unique_ptr<ProgramFileTables> registerTables;
    ProgramFileContext* context = held->GetProgramFileContext();
    if (tables == nullptr && context != nullptr) {
        registerTables = std::make_unique<ProgramFileTables>(*context);
        tables = registerTables.get();
    }
    SymbolDescription description;
    description.name = "???";
    if (tables != nullptr) {
        description = SymbolDescription(
            symbol, HighEntryOf(value.type.type, handles::NullHiTypeHandle()), *tables, typeText);
    } else {
        description.typeText = typeText;
    }
    // The register table says itself where its symbols live; every other value is located by
    // where it was read from.
    if (tables != nullptr && description.symbolValid && handles::IsIOHandle(symbol)) {
        description.location = tables->SymbolLocationText(symbol);
    } else {
        description.location = LocationText(value);
    }
    const bool inMemory = value.memoryObject && value.HasAddress();
    bool inRegisters = false;
    for (const RegisterSpecification& reg : value.registerList) {
        inRegisters = inRegisters || reg.number != ExpressionValue::kNoRegister;
    }
    if (IsAlignedMemoryValue(value)) {
        description.flags |= SymbolDescription::kAligned;
    }
    if (inRegisters) {
        description.flags |= SymbolDescription::kInRegisters;
    }
    if ((inMemory || inRegisters) && IsScalarValue(value, description)) {
        description.flags |= SymbolDescription::kScalar;
    }
    Any number;
    if ((description.flags & kArrayFlags) != SymbolDescription::kArray &&
        (description.flags & kClassFlags) != SymbolDescription::kClass) {
        number = AnyFromVariant(value.ToLargeInt());
    }
    const Any described = description.ToAny();
    // A value held in registers is the registers' business, which the trace records itself.
    const bool traced = (description.flags & SymbolDescription::kInRegisters) == 0;
    if (formatFlags == kDescriptionsOnly) {
        if (traced) {
            registry_->RecordExecutionFrame(target, text, described, std::string());
        }
        return MakeTuple(described, number);
    }
    // The format argument is the radix; strings and enumerator numbers are shown, and the
    // location of a structure when the options ask for it.
    ValueFormat format;
    format.Set(static_cast<std::int32_t>(formatArgument), formatFlags, true, true,
               (options & kShowLocation) != 0);
    std::string literal;
    const std::string display = value.ToDisplayString(format, 1, text, std::string(), &literal);
    if (literal.empty()) {
        literal = LiteralFromDisplayText(display, value.type.kind, formatFlags);
    }
    if (traced) {
        registry_->RecordExecutionFrame(target, text, described, display);
    }
    return MakeTuple(described, number, display, literal);
}

} // namespace Scripting
