// The member-function call of the evaluation: the member entry of a call (a member function at
// its absolute address, with the argument list the extraction bound) runs the function in the
// target with the object's address as its "this", and the object's entry becomes the result.

#include "debug/threads/generic_thread.h"
#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/target/target_access.h"
#include "library/message_catalogue.h"

#include <cstdio>

bool CExpressionContext::CallMemberFunction(TypedValueRecord& object,
                                            const TypedValueRecord& member,
                                            std::uint64_t objectValue, std::int32_t& height) {
    if (member.arguments == nullptr || member.arguments->empty() ||
        !member.arguments->front().sort || !options.allowFunctionCalls)
        return false;
    if (member.kind != record_kind::kAbsoluteMember)
        throw ExpressionGeneralFailure(Messages[msg::kUnsupportedMemberCall], std::string());
    std::vector<CallArgument> arguments = *member.arguments;
    if (arguments.size() > 1 && arguments[1].text == "this") {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(objectValue));
        arguments[1].text = text;
        arguments[1].sort = true;
    }
    std::uint64_t address = member.value.to_uint64();
    if (thread != nullptr && thread->addressKind() == TargetAddress::kind_32)
        address &= 0xffffffffu;
    const ExpressionType function = member.type;
    const std::vector<variant> values = CallArgumentValues(*this, function, arguments);
    object.SetType(member.OperandType(true));
    CallTargetFunction(*this, address, function, values, object);
    // The result is the call's value, not the object's place.
    result.memoryObject = false;
    result.ClearAddress();
    object.ClearLocation();
    --height;
    return true;
}
