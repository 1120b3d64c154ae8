#include "debug/tests/support/stand_in_symbol_table.h"

namespace xq_test {

stand_in_symbol_table::stand_in_symbol_table()
    : CHiSymbolTable(nullptr), owner(std::make_shared<int>(0)) {}

SymbolTableHandle stand_in_symbol_table::Ask(const std::string& question,
                                             const SymbolTableHandle& operand) {
    calls.push_back(question + " " + std::to_string(operand.index));
    const auto byQuestion = answers.find(question);
    if (byQuestion == answers.end()) {
        return SymbolTableHandle();
    }
    const auto answer = byQuestion->second.find(operand.index);
    return answer == byQuestion->second.end() ? SymbolTableHandle() : Handle(answer->second);
}

SymbolTableHandle stand_in_symbol_table::TypeHandle(const CGenericSymHandle& symbol) {
    return Ask("TypeHandle", symbol.high);
}
SymbolTableHandle stand_in_symbol_table::TypeHandle(const CGenericScopeHandle& scope) {
    return Ask("TypeHandle(scope)", scope.high);
}
SymbolTableHandle stand_in_symbol_table::ReturnTypeHandle(const CGenericSymHandle& symbol) {
    return Ask("ReturnTypeHandle", symbol.high);
}
SymbolTableHandle stand_in_symbol_table::ScopeHandle(const CGenericSymHandle& symbol) {
    return Ask("ScopeHandle", symbol.high);
}
SymbolTableHandle stand_in_symbol_table::ScopeHandle(const CGenericTypeHandle& type) {
    return Ask("ScopeHandle(type)", type.high);
}
SymbolTableHandle stand_in_symbol_table::EnclosingScope(const CGenericScopeHandle& scope) {
    return Ask("EnclosingScope", scope.high);
}
SymbolTableHandle stand_in_symbol_table::EnclosingScope(const CGenericScopeHandle& scope,
                                                        std::uint8_t flag) {
    return Ask("EnclosingScope(" + std::to_string(flag) + ")", scope.high);
}
SymbolTableHandle stand_in_symbol_table::NextSymHandle(const CGenericSymHandle& symbol) {
    return Ask("NextSymHandle", symbol.high);
}
SymbolTableHandle stand_in_symbol_table::EnumElement(const CGenericTypeHandle& type,
                                                     std::int64_t value, std::uint32_t index) {
    return Ask("EnumElement(" + std::to_string(value) + "," + std::to_string(index) + ")",
               type.high);
}
SymbolTableHandle stand_in_symbol_table::SUCMembersHandle(const CGenericTypeHandle& type) {
    return Ask("SUCMembersHandle", type.high);
}
SymbolTableHandle stand_in_symbol_table::SUCBaseMembersHandle(const CGenericTypeHandle& type) {
    return Ask("SUCBaseMembersHandle", type.high);
}
SymbolTableHandle stand_in_symbol_table::ScopeSymsHandle(const CGenericScopeHandle& scope) {
    return Ask("ScopeSymsHandle", scope.high);
}
SymbolTableHandle stand_in_symbol_table::SymHandle(const CGenericScopeHandle& scope) {
    return Ask("SymHandle", scope.high);
}
SymbolTableHandle stand_in_symbol_table::SourceScope(const CGenericSourceHandle& source) {
    return Ask("SourceScope", source.high);
}
SymbolTableHandle stand_in_symbol_table::FuncScope(const CGenericScopeHandle& scope) {
    return Ask("FuncScope", scope.high);
}

int stand_in_symbol_table::Kind(const CGenericScopeHandle& scope) {
    const auto found = kinds.find(scope.high.index);
    return found == kinds.end() ? 0 : found->second;
}

std::string stand_in_symbol_table::Name(const CGenericSymHandle& symbol) {
    const auto found = names.find(symbol.high.index);
    return found == names.end() ? std::string() : found->second;
}

std::vector<SymbolTableHandle>
stand_in_symbol_table::ObjectInstances(const CGenericSourceHandle& source) {
    std::vector<SymbolTableHandle> found;
    for (std::uint64_t index : instances[source.high.index]) {
        found.push_back(Handle(index));
    }
    return found;
}

std::uint32_t stand_in_symbol_table::AddressSpace(const CGenericSymHandle& symbol) {
    calls.push_back("AddressSpace " + std::to_string(symbol.high.index));
    const auto found = spaces.find(symbol.high.index);
    return found == spaces.end() ? 0 : found->second;
}

SymbolTableHandle
stand_in_symbol_table::AskWithArguments(const std::string& question,
                                        const std::vector<std::int64_t>& arguments) {
    std::string entry = question;
    for (std::int64_t argument : arguments) {
        entry += " " + std::to_string(argument);
    }
    calls.push_back(entry);
    const auto answer = answers["context"].find(0);
    return answer == answers["context"].end() ? SymbolTableHandle() : Handle(answer->second);
}

namespace {

std::int64_t Signed(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

} // namespace

SymbolTableHandle stand_in_symbol_table::MakeBasicTypeHandle(std::uint32_t a, std::uint32_t b,
                                                             std::uint32_t c, std::uint32_t d) {
    return AskWithArguments("MakeBasicTypeHandle", {a, b, c, d});
}
SymbolTableHandle stand_in_symbol_table::SourceInfo(std::uint64_t a, std::uint64_t b,
                                                    std::uint64_t c, std::uint64_t d, int last) {
    return AskWithArguments("SourceInfo", {Signed(a), Signed(b), Signed(c), Signed(d), last});
}
SymbolTableHandle stand_in_symbol_table::SourceInfo(std::uint64_t a, std::uint64_t b,
                                                    std::uint64_t c, int last) {
    return AskWithArguments("SourceInfo", {Signed(a), Signed(b), Signed(c), last});
}
SymbolTableHandle stand_in_symbol_table::SourceAt(std::uint64_t position, bool flag) {
    return AskWithArguments("SourceAt", {Signed(position), flag ? 1 : 0});
}
SymbolTableHandle stand_in_symbol_table::ScopeAt(std::uint64_t position) {
    return AskWithArguments("ScopeAt", {Signed(position)});
}
SymbolTableHandle stand_in_symbol_table::LookUp(const CGenericScopeHandle& scope,
                                                const std::string& name, std::uint32_t options,
                                                int last) {
    return AskWithArguments("LookUp " + name, {Signed(scope.high.index), options, last});
}
SymbolTableHandle stand_in_symbol_table::LookUp(const CGenericScopeHandle& scope,
                                                const CGenericSymHandle& symbol,
                                                const std::string& name, std::uint32_t options,
                                                int last) {
    return AskWithArguments("LookUp " + name,
                            {Signed(scope.high.index), Signed(symbol.high.index), options, last});
}
std::vector<SymbolTableHandle>
stand_in_symbol_table::Parameters(const CGenericSymHandle& function) {
    calls.push_back("Parameters " + std::to_string(function.high.index));
    std::vector<SymbolTableHandle> found;
    for (std::uint64_t index : instances[function.high.index]) {
        found.push_back(Handle(index));
    }
    return found;
}

std::uint32_t stand_in_low_table::AddressSpace(const SymbolTableHandle& low) {
    asked.push_back(low.index);
    return space;
}

namespace {

ObjFileExprPtr Kept(const std::map<std::uint64_t, ObjFileExprPtr>& kept, std::uint64_t index) {
    const auto found = kept.find(index);
    return found == kept.end() ? ObjFileExprPtr() : found->second;
}

} // namespace

ObjFileExprPtr stand_in_symbol_table::Location(const CGenericSymHandle& symbol,
                                               std::uint64_t frame) {
    calls.push_back("Location " + std::to_string(symbol.high.index) + " " + std::to_string(frame));
    return Kept(locations, symbol.high.index);
}

ObjFileExprPtr stand_in_symbol_table::Value(const CGenericSymHandle& symbol,
                                            std::uint32_t request) {
    calls.push_back("Value " + std::to_string(symbol.high.index) + " " + std::to_string(request));
    return Kept(values, symbol.high.index);
}

} // namespace xq_test
