#include "symbols/dwarf/tests/support/expression_context.h"

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "symbols/dwarf/expressions/expression_translator.h"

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
    if (found == base_types.end() && any_base_type.second != 0)
        return any_base_type.first;
    if (found == base_types.end())
        throw type_conversion_invalid();
    return found->second.first;
}

int ExpressionContext::BaseTypeSize(int kind) {
    if (any_base_type.second != 0 && kind == any_base_type.first)
        return any_base_type.second;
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

std::vector<std::uint8_t> ProgramSection(const std::string& objcopy, const std::string& program,
                                         const std::string& section) {
    test_support::scratch_directory scratch;
    const std::string file = scratch.path() + "section.bin";
    const test_support::program_result copied =
        test_support::run_program({"/bin/sh", "-c",
                                   objcopy + " --dump-section " + section + "=" + file + " " +
                                       program + " " + scratch.path() + "rest.elf 2>/dev/null"});
    if (!copied.succeeded())
        return {};
    const std::string contents = test_support::file_contents(file);
    return std::vector<std::uint8_t>(contents.begin(), contents.end());
}

std::vector<std::uint8_t> HexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::unique_ptr<symbols::CELFLocation> TranslatedHex(const std::string& hex,
                                                     ExpressionContext& context) {
    const std::vector<std::uint8_t> bytes = HexBytes(hex);
    const std::uint8_t* cursor = bytes.data();
    bool missing = false;
    return symbols::TranslateExpression(cursor, static_cast<std::uint32_t>(bytes.size()), context,
                                        missing);
}

std::vector<std::string> ListedNames(const std::string& list) {
    std::vector<std::string> names;
    std::string name;
    for (const char c : list + ",") {
        if (c != ',') {
            name += c;
        } else if (!name.empty()) {
            names.push_back(name);
            name.clear();
        }
    }
    return names;
}

} // namespace dwarf_testing
