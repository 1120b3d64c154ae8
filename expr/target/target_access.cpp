#include "expr/target/target_access.h"

#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/run_requests.h"
#include "expr/context/expression_context.h"
#include "expr/eval/value_bits.h"
#include "expr/rpn/rpn_form.h"
#include "expr/target/target_read_cache.h"
#include "expr/values/fixed_point.h"
#include "expr/values/handle_accessors.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// Run state of a thread that is running.
constexpr std::uint32_t kTargetRunning = 9;

// The low size bytes of raw as an integer of that width, sign- or zero-extended.
variant TargetAccessExtended(std::uint64_t raw, std::uint32_t size, bool isSigned) {
    return variant::from_integer_variant(integer_variant::from_bytes(raw, size, isSigned), false,
                                         0);
}

MessageId TargetAccessMessage(std::size_t id) {
    return Messages[id];
}

// A type whose objects the program marks volatile: each read of one goes to the target.
bool TargetAccessVolatile(const ExpressionType& type) {
    constexpr int kVolatileModifier = 0x02;
    return !IsBadTypeHandle(type.type) &&
           (type.type.Table()->Modifiers(type.type.high) & kVolatileModifier) != 0;
}

// One word of size bytes at the address in host order, read in the mode; false with the error
// set when the read failed (status 3: a size the word-aligned memory does not take). A word the
// evaluation read before comes from that read, unless the object read is volatile.
bool TargetAccessReadWord(CExpressionContext& context, const TargetAddress& where,
                          std::uint32_t size, std::uint32_t mode, std::uint8_t* image,
                          const ExpressionType& type) {
    const CExpressionContext::EvaluationRead* kept =
        context.FindEvaluationRead(where.value, where.space, size, mode);
    const bool isVolatile = TargetAccessVolatile(type);
    if (kept != nullptr && !isVolatile) {
        std::memcpy(image, kept->bytes, size);
        return true;
    }
    // Bytes the operation read before (an aggregate being listed) answer too.
    TargetReadCache* cache = isVolatile ? nullptr : TargetReadCache::Of(context.thread);
    const bool bigEndian = context.thread->description().threadWord != 0;
    if (cache != nullptr && cache->Find(where.value, where.space, mode, size, image)) {
        if (bigEndian) {
            std::reverse(image, image + size);
        }
        return true;
    }
    // A word of the live stack comes from the stack's blocks, read in the word's own mode.
    const MemoryAccessDescriptor descriptor{where.space, 0, 0, 0};
    MemoryAccessOptions request;
    request.memoryType = descriptor;
    request.requestFlags = mode;
    request.width = size;
    const bool fromStack =
        !isVolatile && context.thread->ReadLiveStack(where, size, image, request);
    if (fromStack && bigEndian) {
        std::reverse(image, image + size);
    }
    const MemoryAccessResults read =
        fromStack ? MemoryAccessResults()
                  : context.thread->ReadMemoryValue(where, size, image, descriptor, mode, 0);
    if (read.AllSucceeded()) {
        if (cache != nullptr) {
            std::uint8_t targetOrder[8] = {};
            std::memcpy(targetOrder, image, size);
            if (bigEndian) {
                std::reverse(targetOrder, targetOrder + size);
            }
            cache->Keep(where.value, where.space, mode, targetOrder, size);
        }
        if (kept == nullptr && size <= sizeof kept->bytes) {
            CExpressionContext::EvaluationRead made;
            made.address = where.value;
            made.space = where.space;
            made.size = size;
            made.mode = mode;
            std::memcpy(made.bytes, image, size);
            context.KeepEvaluationRead(made);
        }
        return true;
    }
    context.SetError(TargetAccessMessage(read.FirstFailureCode() == 3 ? msg::kInvalidWordAccessSize
                                                                      : msg::kInvalidMemoryAccess),
                     false);
    return false;
}

} // namespace

bool ReadValueBlock(CGenericThread& thread, const TargetAddress& address, std::uint32_t size,
                    std::uint8_t (&image)[8], bool cached) {
    std::memset(image, 0, sizeof image);
    if (size == 0 || size > sizeof image) {
        return false;
    }
    MemoryAccessOptions request;
    request.memoryType[0] = address.space;
    TargetReadCache* cache = cached ? TargetReadCache::Of(&thread) : nullptr;
    if (cache != nullptr) {
        if (!cache->Read(address.value, address.space, request.requestFlags, size, image)) {
            std::memset(image, 0, sizeof image);
            return false;
        }
    } else if (!thread.ReadLiveStack(address, size, image, request)) {
        const MemoryAccessResults results = thread.ReadMemoryChecked(address, size, image, request);
        if (!results.AllSucceeded()) {
            std::memset(image, 0, sizeof image);
            return false;
        }
    }
    if (thread.description().threadWord != 0) {
        std::reverse(image, image + size);
    }
    return true;
}

void ReadMemoryValue(CExpressionContext& context, std::uint64_t address, TypedValueRecord& entry,
                     std::int32_t addressSpace, bool addressIsObject, bool readValue) {
    CGenericThread& thread = *context.thread;
    const std::uint32_t addressKind = thread.addressKind();
    const std::uint32_t addressWidth = addressKind == 1 ? 4 : addressKind == 2 ? 8 : 0;
    const std::uint32_t registerWidth = thread.Is64Bit() ? 8 : 4;
    const bool widthMismatch = addressWidth != registerWidth;
    const auto space = static_cast<std::uint32_t>(addressSpace);

    std::uint32_t unitBytes = 1;
    std::uint32_t unitBits = 8;
    context.SpaceWordInformation(space, unitBytes, unitBits);
    // Values of spaces whose units have fewer significant bits than bytes sit in the high bits;
    // the symbols of the kind-3 tables describe the space's own words.
    const std::uint32_t shift = unitBytes * 8 > unitBits && !IsTableKind3Symbol(entry.type.symbol)
                                    ? unitBytes * 8 - unitBits
                                    : 0;

    if (entry.type.IsReference() && !addressIsObject) {
        std::uint8_t image[8] = {};
        if (!TargetAccessReadWord(context, TargetAddress(address, addressKind, space),
                                  registerWidth, 2, image, entry.type)) {
            return;
        }
        std::uint64_t referenced = 0;
        std::memcpy(&referenced, image, registerWidth);
        if (registerWidth == 4 && widthMismatch) {
            referenced = static_cast<std::uint64_t>(
                static_cast<std::int64_t>(static_cast<std::int32_t>(referenced)));
        }
        address = referenced;
    }

    entry.type.memorySpace = addressSpace;
    entry.address = address;
    context.result.SetAddress(address);
    // The value lives at the address now, not in the register its address may have come from:
    // the entry's register goes too, or the result would take it back.
    context.result.registerList.clear();
    entry.registerIdentity = RegisterSpecification{ExpressionValue::kNoRegister, 0, 0xffffffffu};
    if (addressSpace != 0) {
        context.result.memoryObject = false;
    }

    const ExpressionType& type = entry.type;
    if (type.IsFunction() || type.IsLabel()) {
        context.result.ClearAddress();
        entry.value = variant(address);
        return;
    }
    if (type.IsArray() || type.IsStruct()) {
        entry.value = variant(address);
        return;
    }
    if (!readValue) {
        return;
    }
    const std::int32_t typeSize =
        type.IsPointer() ? static_cast<std::int32_t>(registerWidth) : type.Size(false);
    if (typeSize <= 0) {
        context.SetError(
            TargetAccessMessage(type.IsVoid() ? msg::kVoidValueAccess : msg::kInvalidMemoryAccess),
            false);
        return;
    }
    const auto size = static_cast<std::uint32_t>(typeSize);
    const bool oddWidth = size == 3 || size == 5 || size == 6 || size == 7;
    if (size > 8 || (oddWidth && !type.IsFixedPoint())) {
        context.SetError(TargetAccessMessage(msg::kInvalidMemoryAccess), false);
        return;
    }
    // Every width is read into the zeroed 8-byte image: the odd fixed-point widths load as the
    // next wider value from it, never from beyond it.
    std::uint8_t image[8] = {};
    std::uint32_t loadSize = size;
    const TargetAddress where(address, addressKind, space);
    if (size == 1 || size == 2 || size == 4) {
        if (!TargetAccessReadWord(context, where, size, context.options.readOnRunning ? 1 : 2,
                                  image, type)) {
            return;
        }
        if (size == 4 && type.IsPointer() && widthMismatch) {
            std::int32_t narrow = 0;
            std::memcpy(&narrow, image, 4);
            const auto wide = static_cast<std::int64_t>(narrow);
            std::memcpy(image, &wide, 8);
            loadSize = 8;
        }
    } else {
        if (!ReadValueBlock(thread, where, size, image, !TargetAccessVolatile(type))) {
            context.SetError(TargetAccessMessage(msg::kInvalidMemoryAccess), false);
            return;
        }
        loadSize = size == 3 ? 4 : 8;
    }
    if (context.HasError()) {
        return;
    }
    if (shift != 0) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, image, sizeof bits);
        bits >>= shift;
        std::memcpy(image, &bits, sizeof bits);
    }
    if (!LoadSized(image, entry, static_cast<std::int32_t>(loadSize))) {
        context.SetError(TargetAccessMessage(msg::kInvalidAccessSize), false);
    }
}

void DereferenceOperand(CExpressionContext& context, TypedValueRecord& top,
                        const ExpressionType& operatorType, std::int32_t pointerSpace) {
    if (top.implicitPointer) {
        top.SetType(operatorType);
    } else {
        const std::int32_t space = top.type.IsLabel() ? operatorType.memorySpace : pointerSpace;
        const std::uint64_t address = top.value.to_uint64();
        top.SetType(operatorType);
        ReadMemoryValue(context, address, top, space, false, true);
    }
    top.ClearLocation();
    top.implicitPointer = false;
}

bool IsTableKind3Symbol(const CGenericSymHandle& symbol) {
    return symbol.kind == 3 && !(symbol.high == handles::NullHiSymHandle());
}

// ---- Registers. ----

bool StoreRegisterValue(CExpressionContext& context, TypedValueRecord& entry,
                        const RegisterSpecification& reg, std::int32_t locationWord,
                        const integer_variant& value) {
    context.result.ClearAddress();
    context.result.registerList.push_back(reg);
    entry.registerIdentity = reg;
    entry.locationWord = locationWord;
    entry.heldByValue = false;

    int kind = entry.type.ResolvedKind();
    if (kind == base_kind::kPointer) {
        kind = context.thread->addressKind() == 1 ? base_kind::kUnsignedLong
                                                  : base_kind::kUnsignedLongLong;
    }
    const std::uint64_t raw = value.to_uint64();
    struct IntegralStore {
        int kind;
        std::uint32_t size;
        bool isSigned;
    };
    static constexpr IntegralStore kIntegralStores[] = {
        {base_kind::kSignedChar, 1, true},     {base_kind::kChar, 1, false},
        {base_kind::kUnsignedChar, 1, false},  {base_kind::kShort, 2, true},
        {base_kind::kUnsignedShort, 2, false}, {base_kind::kInt, 4, true},
        {base_kind::kLong, 4, true},           {base_kind::kLabel, 4, false},
        {base_kind::kUnsignedInt, 4, false},   {base_kind::kUnsignedLong, 4, false},
        {base_kind::kLongLong, 8, true}};
    for (const IntegralStore& store : kIntegralStores) {
        if (store.kind == kind) {
            entry.value = TargetAccessExtended(raw, store.size, store.isSigned);
            return true;
        }
    }
    switch (kind) {
    case 43:
    case 44:
        entry.value = variant(value.to_large_unsigned());
        return true;
    case base_kind::kFloat: {
        const auto bits = static_cast<std::uint32_t>(raw);
        float single = 0;
        std::memcpy(&single, &bits, 4);
        entry.value = variant(single);
        return true;
    }
    case base_kind::kDouble:
    case base_kind::kLongDouble: {
        double number = 0;
        std::memcpy(&number, &raw, 8);
        entry.value = variant(number);
        return true;
    }
    case base_kind::kReference:
    case base_kind::kRvalueReference:
        ReadMemoryValue(context, raw, entry, 0, true, true);
        return !context.HasError();
    case base_kind::kStruct:
        entry.value = variant(raw);
        entry.registerIdentity = reg;
        entry.heldByValue = true;
        return true;
    default:
        entry.value = variant(raw);
        return kind == base_kind::kBool || kind == 19 || kind == base_kind::kEnum ||
               kind == base_kind::kArray || kind == base_kind::kFunction ||
               (kind >= base_kind::kFirstFixed && kind <= base_kind::kLastFixed);
    }
}

void RegisterReadFailure(CExpressionContext& context, const RegisterSpecification& reg) {
    CGenericThread& thread = *context.thread;
    if (thread.GetCallStackDepth() != 0) {
        context.SetError(TargetAccessMessage(msg::kIncompleteFrameData), true);
    } else if (thread.IsValidRegisterIndex(reg.number)) {
        context.SetError(TargetAccessMessage(msg::kDataRetrieveFailure), true);
    } else {
        context.SetError(TargetAccessMessage(msg::kUnsupportedRegister), true);
    }
}

bool ReadRegisterOperand(CExpressionContext& context, TypedValueRecord& entry) {
    context.result.memoryObject = false;
    const RegisterSpecification reg = entry.registerIdentity;
    integer_variant value;
    const int width = entry.type.Size(false);
    if (context.thread->ReadRegisterInFrame(reg, value, entry.singleDollar, width) &&
        StoreRegisterValue(context, entry, reg, entry.locationWord, value)) {
        return true;
    }
    RegisterReadFailure(context, reg);
    return false;
}

// ---- Bits of byte images. ----

BufferBitPosition BitBufferAddress(std::uint32_t bit, std::uint8_t* buffer, std::size_t length,
                                   std::uint32_t wordSize, std::uint32_t byteOffset, bool swap) {
    std::size_t index = bit / 8;
    if (wordSize > 1 && swap && index >= byteOffset) {
        const std::size_t within = (index - byteOffset) % wordSize;
        index = index - within + (wordSize - 1 - within);
    }
    if (index >= length) {
        throw std::runtime_error("access off end of buffer");
    }
    BufferBitPosition position;
    position.byte = buffer + index;
    position.mask = static_cast<std::uint8_t>(1u << (7 - bit % 8));
    return position;
}

std::uint8_t* SetBufferBit(std::uint32_t bit, std::uint8_t* buffer, std::size_t length,
                           std::uint32_t wordSize, std::uint32_t byteOffset, bool swap,
                           bool value) {
    BufferBitPosition position;
    try {
        position = BitBufferAddress(bit, buffer, length, wordSize, byteOffset, swap);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
    if (value) {
        *position.byte |= position.mask;
    } else {
        *position.byte &= static_cast<std::uint8_t>(~position.mask);
    }
    return position.byte;
}

// ---- Target function calls. ----

std::uint32_t WaitForHalt(CGenericThread& thread, std::uint32_t seconds) {
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::microseconds(static_cast<std::int64_t>(seconds) * 1000000);
    std::uint32_t state = 0;
    while (thread.QueryStatus(state) && state == kTargetRunning &&
           std::chrono::steady_clock::now() - start < limit) {
    }
    return state;
}

bool ExecuteFunctionCall(CGenericThread& thread, const TargetAddress& address,
                         const CGenericTypeHandle& function, const std::vector<variant>& arguments,
                         variant& result, std::string& message) {
    result = variant();
    message.clear();
    // The call writes registers and runs the thread: a connection kept for the expression ends
    // first, so that the writes reach the target before the run.
    if (ProgramFileContext* files = thread.GetProgramFileContext())
        files->ForgetHeldFrame();
    ThreadRunSnapshot stopState;
    thread.SaveRunState(stopState);

    CGenericThread::SavedCallContext saved;
    if (!thread.SaveCallContext(saved)) {
        return false;
    }
    TargetAddress returnAddress;
    std::uint32_t callState = 0;
    bool read = false;
    bool halted = true;
    if (!thread.BuildFunctionCall(address, function, arguments, returnAddress, callState,
                                  message)) {
        if (message.empty()) {
            message = Messages[msg::kCallOnUserStackFailed].str();
        }
    } else {
        thread.SuppressAllBreakpoints(0, 0);
        const bool requested =
            thread.target() != nullptr &&
            thread.target()->SetStopState(thread.id(), 8, returnAddress, std::string(), 0);
        // The target carries out a stored run request as the thread's connection ends. Until
        // then every status asked is the one from before the call: halted at the function's
        // address, which would end the wait at once and be read as a halt in the wrong place
        // whenever the core had not reached the return address by the next inquiry. A request
        // still not submitted (a connection held elsewhere keeps it) never ran: a time-out.
        if (requested) {
            const ThreadConnection start(thread, true);
        }
        std::uint32_t state = kTargetRunning;
        if (!requested || thread.stopState().status != run_requests::kNotSubmitted) {
            state = WaitForHalt(thread, thread.GetExpressionFunctionCallTimeout());
        }
        TargetAddress pc;
        if (state != kTargetRunning && thread.GetProgramCounterAddress(pc)) {
            if (pc.value == returnAddress.value) {
                read = thread.ReadFunctionResult(function, callState, result);
                if (!read) {
                    message = Messages[msg::kCallResultReadFailed].str();
                }
            } else {
                message = Messages[msg::kCallHaltedWrongAddress].str();
            }
        } else {
            message = Messages[msg::kCallTimeOut].str();
            if (thread.target() != nullptr) {
                thread.target()->SetStopState(thread.id(), 4, returnAddress, std::string(), 0);
            }
            state = WaitForHalt(thread, 1);
            // Registers written into a thread that still runs would be lost or corrupt it.
            halted = thread.QueryStatus(state) && state != kTargetRunning;
        }
        thread.ActivateAllBreakpoints(0, 0);
    }
    if (halted) {
        thread.RestoreCallContext(saved);
    } else {
        message += " (the thread is still running: its registers were not restored)";
    }
    thread.RestoreRunState(stopState);
    return read;
}

MessageId CallFailureMessage(const std::string& text) {
    MessageId found = Messages[msg::kCallFailed];
    std::size_t length = 0;
    if (!text.empty())
        for (const MessageId& message : Messages) {
            const std::size_t size = std::strlen(message.text());
            if (size > length && text.compare(0, size, message.text()) == 0) {
                found = message;
                length = size;
            }
        }
    return found;
}

std::vector<variant> CallArgumentValues(CExpressionContext& context, const ExpressionType& function,
                                        const std::vector<CallArgument>& arguments) {
    std::vector<CGenericTypeHandle> parameters;
    const CGenericTypeHandle functionType = function.ResolvedTypeHandle();
    if (function.IsFunction() && !IsBadTypeHandle(functionType)) {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        for (const handles::HiTypeHandle& parameter :
             functionType.Table()->ParameterTypes(functionType.high))
            parameters.push_back(SameTableType(functionType, parameter));
    }
    std::vector<variant> values;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const ValueOrError argument =
            EvaluateExpression(context.thread, arguments[i].text, context.options);
        if (!argument.HasValue())
            throw ExpressionGeneralFailure(Messages[msg::kCallParameterFailed],
                                           argument.ErrorText());
        const ExpressionValue& value = argument.Get();
        if (i - 1 >= parameters.size()) {
            values.push_back(value.value);
            continue;
        }
        // The conversion of a cast to the parameter's type, in a context of its own so that the
        // caller's result is left as it is.
        CExpressionContext conversion(context.thread, context.options);
        CExpressionContext::EvaluationStack stack(2, TypedValueRecord(context.thread));
        stack[0].type = value.type;
        stack[0].value = value.value;
        TypedValueRecord cast(context.thread);
        cast.kind = record_kind::kCast;
        cast.type.SetFromTypeHandle(parameters[i - 1]);
        std::int32_t height = 1;
        conversion.EvaluateCast(cast, stack, height);
        values.push_back(stack[0].value);
    }
    return values;
}

void CallTargetFunction(CExpressionContext& context, std::uint64_t address,
                        const ExpressionType& function, const std::vector<variant>& arguments,
                        TypedValueRecord& entry) {
    if (!context.options.allowFunctionCalls) {
        throw ExpressionGeneralFailure(Messages[msg::kCallsNotPermitted], std::string());
    }
    CGenericThread& caller = context.thread->GetBreakpointThread();
    variant returned;
    std::string message;
    const TargetAddress where(address, caller.addressKind(), 0);
    // The call may change any memory: words read before it are read again after it.
    context.ForgetEvaluationReads();
    const bool called =
        ExecuteFunctionCall(caller, where, function.type, arguments, returned, message);
    context.ForgetEvaluationReads();
    if (!called)
        throw ExpressionGeneralFailure(CallFailureMessage(message), message);
    if (entry.type.IsFloating()) {
        entry.value = variant(returned.to_double());
    } else if (entry.type.IsUnsigned()) {
        entry.value = variant(returned.to_uint64());
    } else {
        entry.value = variant(returned.to_int64());
    }
    context.result.memoryObject = false;
}
