#include "debug/tests/support/stand_in_symbol_table.h"

#include <atomic>

namespace xq_test {

namespace {

// Each table of the tests numbers its handles with an owner of its own, from 2 on.
std::uint32_t NextStandInOwner() {
    static std::atomic<std::uint32_t> last{1};
    return ++last;
}

} // namespace

stand_in_symbol_table::stand_in_symbol_table()
    : symbols::CDefaultHiSymbolTable(nullptr), owner(NextStandInOwner()) {}

template <class R, class H>
R stand_in_symbol_table::Ask(const std::string& question, const H& operand) {
    calls.push_back(question + " " + std::to_string(operand.Index()));
    const auto byQuestion = answers.find(question);
    if (byQuestion == answers.end()) {
        return R();
    }
    const auto answer = byQuestion->second.find(operand.Index());
    return answer == byQuestion->second.end() ? R() : R(owner, answer->second);
}

stand_in_symbol_table::TypeH stand_in_symbol_table::TypeHandle(const SymH& symbol) {
    return Ask<TypeH>("TypeHandle", symbol);
}
stand_in_symbol_table::TypeH stand_in_symbol_table::TypeHandle(const ScopeH& scope) {
    return Ask<TypeH>("TypeHandle(scope)", scope);
}
stand_in_symbol_table::TypeH stand_in_symbol_table::ReturnTypeHandle(const SymH& symbol) {
    return Ask<TypeH>("ReturnTypeHandle", symbol);
}
stand_in_symbol_table::ScopeH stand_in_symbol_table::ScopeHandle(const SymH& symbol) {
    return Ask<ScopeH>("ScopeHandle", symbol);
}
stand_in_symbol_table::ScopeH stand_in_symbol_table::ScopeHandle(const TypeH& type) {
    return Ask<ScopeH>("ScopeHandle(type)", type);
}
stand_in_symbol_table::ScopeH stand_in_symbol_table::EnclosingScope(const ScopeH& scope,
                                                                    bool flag) {
    return Ask<ScopeH>("EnclosingScope(" + std::to_string(flag ? 1 : 0) + ")", scope);
}
stand_in_symbol_table::SymH stand_in_symbol_table::NextSymHandle(ListH& list) {
    return Ask<SymH>("NextSymHandle", list);
}
stand_in_symbol_table::SymH stand_in_symbol_table::EnumElement(const TypeH& type,
                                                               std::uint64_t value) {
    return Ask<SymH>("EnumElement(" + std::to_string(static_cast<std::int64_t>(value)) + ")", type);
}
stand_in_symbol_table::ListH stand_in_symbol_table::SUCMembersHandle(const TypeH& type) {
    return Ask<ListH>("SUCMembersHandle", type);
}
stand_in_symbol_table::ListH stand_in_symbol_table::SUCBaseMembersHandle(const TypeH& type) {
    return Ask<ListH>("SUCBaseMembersHandle", type);
}
stand_in_symbol_table::ListH stand_in_symbol_table::ScopeSymsHandle(const ScopeH& scope) {
    return Ask<ListH>("ScopeSymsHandle", scope);
}
stand_in_symbol_table::SymH stand_in_symbol_table::SymHandle(const ScopeH& scope) {
    return Ask<SymH>("SymHandle", scope);
}
stand_in_symbol_table::ScopeH stand_in_symbol_table::SourceScope(const SrcH& source) {
    return Ask<ScopeH>("SourceScope", source);
}
stand_in_symbol_table::ScopeH stand_in_symbol_table::FuncScope(const ScopeH& scope) {
    return Ask<ScopeH>("FuncScope", scope);
}

stand_in_symbol_table::FileH stand_in_symbol_table::FileIndex(const SrcH& source) {
    return Ask<FileH>("FileIndex(source)", source);
}

int stand_in_symbol_table::LineNo(const SrcH& source) {
    calls.push_back("LineNo " + std::to_string(source.Index()));
    const auto found = answers["LineNo"].find(source.Index());
    return found == answers["LineNo"].end() ? -1 : static_cast<int>(found->second);
}

stand_in_symbol_table::ScopeKind stand_in_symbol_table::Kind(const ScopeH& scope) {
    const auto found = kinds.find(scope.Index());
    return found == kinds.end() ? sc_unknown : static_cast<ScopeKind>(found->second);
}

const char* stand_in_symbol_table::Name(const SymH& symbol) {
    const auto found = names.find(symbol.Index());
    return found == names.end() ? "" : found->second.c_str();
}

int stand_in_symbol_table::ObjectInstances(const SrcH& source, std::vector<SrcH>& out) {
    for (std::uint64_t index : instances[source.Index()]) {
        out.emplace_back(owner, index);
    }
    return static_cast<int>(out.size());
}

int stand_in_symbol_table::AddressSpace(const SymH& symbol) {
    calls.push_back("AddressSpace " + std::to_string(symbol.Index()));
    const auto found = spaces.find(symbol.Index());
    return found == spaces.end() ? 0 : static_cast<int>(found->second);
}

template <class R>
R stand_in_symbol_table::AskWithArguments(const std::string& question,
                                          const std::vector<std::int64_t>& arguments) {
    std::string entry = question;
    for (std::int64_t argument : arguments) {
        entry += " " + std::to_string(argument);
    }
    calls.push_back(entry);
    const auto answer = answers["context"].find(0);
    return answer == answers["context"].end() ? R() : R(owner, answer->second);
}

namespace {

std::int64_t Signed(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

} // namespace

stand_in_symbol_table::TypeH stand_in_symbol_table::MakeBasicTypeHandle(int a, int b, int c,
                                                                        int d) {
    return AskWithArguments<TypeH>("MakeBasicTypeHandle", {a, b, c, d});
}
stand_in_symbol_table::SrcH stand_in_symbol_table::SourceInfo(const FileH& file, int line, int mode,
                                                              bool flag) {
    return AskWithArguments<SrcH>("SourceInfo(file)",
                                  {file.Owner(), Signed(file.Index()), line, mode, flag ? 1 : 0});
}
stand_in_symbol_table::SrcH stand_in_symbol_table::SourceInfoImpl(std::uint64_t address, int mode,
                                                                  std::uint64_t second) {
    return AskWithArguments<SrcH>("SourceInfo", {Signed(address), mode, Signed(second)});
}
stand_in_symbol_table::ScopeH stand_in_symbol_table::ScopeHandleImpl(std::uint64_t address) {
    return AskWithArguments<ScopeH>("ScopeAt", {Signed(address)});
}
int stand_in_symbol_table::LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out,
                                  int address_space) {
    const SymH found = AskWithArguments<SymH>(std::string("LookUp ") + name,
                                              {Signed(scope.Index()), address_space});
    if (found != SymH())
        out.push_back(found);
    return static_cast<int>(out.size());
}
int stand_in_symbol_table::LookUp(const ScopeH& scope, const ScopeH& second, const char* name,
                                  std::vector<SymH>& out, int address_space) {
    const SymH found =
        AskWithArguments<SymH>(std::string("LookUp ") + name,
                               {Signed(scope.Index()), Signed(second.Index()), address_space});
    if (found != SymH())
        out.push_back(found);
    return static_cast<int>(out.size());
}
stand_in_symbol_table::SymDeque stand_in_symbol_table::Parameters(const SymH& function) {
    calls.push_back("Parameters " + std::to_string(function.Index()));
    SymDeque found;
    for (std::uint64_t index : instances[function.Index()]) {
        found.emplace_back(owner, index);
    }
    return found;
}

int stand_in_low_table::AddressSpace(const H& low) {
    asked.push_back(low.Index());
    return static_cast<int>(space);
}

namespace {

ObjFileExprPtr Kept(const std::map<std::uint64_t, ObjFileExprPtr>& kept, std::uint64_t index) {
    const auto found = kept.find(index);
    return found == kept.end() ? ObjFileExprPtr() : found->second;
}

} // namespace

ObjFileExprPtr stand_in_symbol_table::LocationImpl(const SymH& symbol, std::uint64_t frame) {
    calls.push_back("Location " + std::to_string(symbol.Index()) + " " + std::to_string(frame));
    return Kept(locations, symbol.Index());
}

ObjFileExprPtr stand_in_symbol_table::Value(const SymH& symbol) {
    calls.push_back("Value " + std::to_string(symbol.Index()));
    return Kept(values, symbol.Index());
}

} // namespace xq_test
