// The member steps of the evaluation: a member's location resolved against its object through
// the member's debug location, and the access that applies the member entry to the object in
// target memory, to an object held by value or to a composite location's bytes, or calls the
// member function on the object. The object's base sub-objects are members like any other (the
// extraction puts one access per base on the way before the member's own).

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "expr/eval/subscript_steps.h"
#include "expr/rpn/rpn_form.h"
#include "expr/target/symbol_step.h"
#include "expr/target/target_access.h"
#include "library/message_catalogue.h"
#include "symbols/hi_symbol_table.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using member_location = ProgramFileContext::ValueKind;

[[noreturn]] void MemberStepFails(msg::Number message) {
    throw ExpressionGeneralFailure(Messages[message], std::string());
}

} // namespace

void CExpressionContext::ResolveMemberLocation(const TypedValueRecord& element,
                                               EvaluationStack& stack, std::int32_t& height) {
    const std::uint64_t object = height > 0 ? stack[height - 1].value.to_uint64() : 0;
    std::uint32_t kind = member_location::kNone;
    ProgramFileContext::RegisterRecord reg;
    variant location;
    if (programFileContext != nullptr)
        location = programFileContext->SymbolValue(element.type.symbol, kind, reg, object, nullptr);
    TypedValueRecord& entry = stack[height];
    entry = element;
    switch (kind & ~(member_location::kUniformMemory | member_location::kUniformRegisters)) {
    case member_location::kNone:
        MemberStepFails(msg::kNoLocationInformation);
    case member_location::kItself:
        entry.kind = record_kind::kValueMember;
        entry.value = variant(location.to_uint64());
        break;
    case member_location::kRegister:
        entry.kind = record_kind::kRegisterMember;
        entry.value = variant(static_cast<std::uint64_t>(location.to_int64()));
        entry.registerIdentity =
            RegisterSpecification{reg.number, reg.flag, static_cast<std::uint32_t>(reg.extra)};
        entry.locationWord = -1;
        entry.heldByValue = false;
        break;
    case member_location::kAddress:
        entry.kind = record_kind::kAbsoluteMember;
        entry.value = variant(static_cast<std::uint64_t>(location.to_int64()));
        break;
    case member_location::kConstant:
        // The member's byte offset within its object.
        entry.value = variant(static_cast<std::uint64_t>(location.to_int64()));
        break;
    case member_location::kComputedAddress:
    case member_location::kMachineValue:
    case member_location::kMachineValueWithBase:
        // An address the member's location program computed from the object's (a virtual base):
        // the value of a structure is its address.
        entry.kind = record_kind::kValueMember;
        entry.value = variant(location.to_uint64());
        if (kind < member_location::kUniformMemory || kind >= 2 * member_location::kUniformMemory)
            result.ClearAddress();
        break;
    default:
        MemberStepFails(msg::kInvalidMember);
    }
    ++height;
}

void CExpressionContext::EvaluateMemberAccess(const TypedValueRecord& element,
                                              EvaluationStack& stack, std::int32_t& height,
                                              bool read) {
    CheckOperandCount(static_cast<std::uint32_t>(height), 2);
    TypedValueRecord& object = stack[height - 2];
    const TypedValueRecord& member = stack[height - 1];
    const bool byValue = object.heldByValue || object.pieces != nullptr;
    const std::uint64_t objectValue = object.value.to_uint64();
    // The declaring structure's size, for a bit-field member (the object of "->" is its pointer).
    ExpressionType declaring = object.type;
    // The pieces of a pointer's own value are not the bytes of the structure it points to.
    const bool throughPointer = declaring.IsPointer();
    if (member.kind == record_kind::kBitFieldMember && throughPointer)
        declaring.Dereference();
    object.SetType(element.type);
    object.heldByValue = byValue && (element.type.IsStruct() || element.type.IsArray());
    std::int32_t space = element.type.memorySpace < 0 ? 0 : element.type.memorySpace;
    const CGenericSymHandle& symbol = member.type.symbol;
    if (symbols::CHiSymbolTable* table = symbol.Table();
        table != nullptr && symbol.InHighLevelTable() && !table->IsABadHandle(symbol.high) &&
        table->AddressSpace(symbol.high) >= 0)
        space = table->AddressSpace(symbol.high);
    if (member.arguments != nullptr && !member.arguments->empty() && options.allowFunctionCalls) {
        // A member function called on the object: only one at a known address can be called.
        if (member.kind != record_kind::kAbsoluteMember)
            MemberStepFails(msg::kUnsupportedMemberCall);
        std::vector<CallArgument> arguments = *member.arguments;
        if (arguments.size() > 1 && arguments[1].text == "this") {
            // The object's address is passed as the value of "this".
            char text[24];
            std::snprintf(text, sizeof text, "0x%llx",
                          static_cast<unsigned long long>(objectValue));
            arguments[1].text = text;
            arguments[1].sort = true;
        }
        std::uint64_t address = member.value.to_uint64();
        if (thread != nullptr && thread->addressKind() == TargetAddress::kind_32)
            address &= 0xffffffffu;
        const std::vector<variant> values = CallArgumentValues(*this, member.type, arguments);
        CallTargetFunction(*this, address, member.type, values, object);
        result.memoryObject = false;
        result.ClearAddress();
        object.ClearLocation();
        --height;
        return;
    }
    switch (member.kind) {
    case record_kind::kMemberLocation: {
        const std::uint64_t offset = member.value.to_uint64();
        if (object.pieces != nullptr) {
            const std::int32_t size = element.type.Size(false);
            if (TakeCompositeSlice(*this, object, static_cast<std::uint32_t>(offset),
                                   size < 0 ? 0 : static_cast<std::uint64_t>(size))) {
                // An aggregate member keeps its slice of the pieces.
                --height;
                return;
            }
        } else if (byValue) {
            // Offsets of damaged debug information wrap rather than overflow.
            object.memberOffset =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(object.memberOffset) +
                                          static_cast<std::uint32_t>(offset));
            TakeValueBytesSlice(object, objectValue, declaring.Size(false),
                                thread != nullptr && thread->description().threadWord != 0, offset,
                                member.Size(false));
        } else {
            ReadMemoryValue(*this, objectValue + offset, object, space, false, read);
            if (!read)
                object.value = variant(objectValue + offset);
        }
        break;
    }
    case record_kind::kAbsoluteMember:
        ReadMemoryValue(*this, member.value.to_uint64(), object, space, false, read);
        if (!read)
            object.value = variant(member.value.to_uint64());
        break;
    case record_kind::kRegisterMember:
        result.ClearAddress();
        object.registerIdentity = member.registerIdentity;
        object.locationWord = -1;
        object.heldByValue = false;
        object.value = variant(static_cast<std::int64_t>(member.value.to_uint64()));
        break;
    case record_kind::kValueMember:
        result.ClearAddress();
        object.value = variant(member.value.to_uint64());
        break;
    case record_kind::kBitFieldMember: {
        std::uint64_t bits = 0;
        std::vector<CObjFileExpr::Operand> origins;
        ReadBitField(objectValue, member.type, declaring.Size(false), space, bits, byValue,
                     throughPointer ? nullptr : object.pieces.get(), &origins);
        // A field of a composite location lives in the registers its bits came from.
        if (!origins.empty())
            LocationRegisters(*this, origins);
        object.value = variant(bits);
        break;
    }
    default:
        MemberStepFails(msg::kInvalidMember);
    }
    if (read && member.kind != record_kind::kBitFieldMember && !HasError())
        ExtractDescribedField(object, symbol);
    object.ClearLocation();
    --height;
}
