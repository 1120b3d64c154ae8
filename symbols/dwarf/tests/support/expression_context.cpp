#include "symbols/dwarf/tests/support/expression_context.h"

namespace dwarf_testing {
namespace {

std::shared_ptr<symbols::CELFLocation>
ExpressionContextProgram(const std::vector<CObjFileExpr::Operand>& operations) {
    auto program = std::make_shared<symbols::CELFLocation>();
    for (const CObjFileExpr::Operand& operation : operations)
        program->Append(operation);
    return program;
}

} // namespace

ObjFileExprPtr ExpressionContext::FrameBase(bool&) {
    if (!has_frame_base)
        return nullptr;
    return ExpressionContextProgram(frame_base);
}

int ExpressionContext::BaseTypeKind(std::uint64_t offset) {
    const auto found = base_types.find(offset);
    if (found == base_types.end())
        throw type_conversion_invalid();
    return found->second.first;
}

int ExpressionContext::BaseTypeSize(int kind) {
    for (const auto& [offset, type] : base_types)
        if (type.first == kind)
            return type.second;
    return 0;
}

ObjFileExprPtr ExpressionContext::CFAExpression() {
    if (!has_cfa)
        return CContext::CFAExpression();
    return ExpressionContextProgram(cfa);
}

handles::HiSymHandle ExpressionContext::DieHandle(std::uint32_t offset) {
    handles_asked.push_back(offset);
    return handles::NullHiSymHandle();
}

std::vector<std::pair<std::int32_t, std::uint64_t>>
OperationsOf(const symbols::CELFLocation& program) {
    std::vector<std::pair<std::int32_t, std::uint64_t>> out;
    for (std::size_t i = 0; i < program.OperandCount(); ++i)
        out.emplace_back(program.OperandAt(i).Kind(), program.OperandAt(i).Value());
    return out;
}

} // namespace dwarf_testing
