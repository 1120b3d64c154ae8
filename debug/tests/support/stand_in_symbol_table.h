#pragma once

// Symbol tables of the tests: every question is answered from a table of answers keyed by the
// question and the operand's index (unknown: a null handle), and recorded as "Question index".
// Every table has an owner number of its own, which its handles and its answers carry.

#include "debug/targets/generic_handles.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xq_test {

class stand_in_symbol_table : public symbols::CDefaultHiSymbolTable {
public:
    stand_in_symbol_table();
    // The answers are not walked as elements.
    std::int32_t Elements() override { return 0; }

    // The table's handle of a kind and index.
    template <class H>
    H Handle(std::uint64_t index) const {
        return H(owner, index);
    }
    // Makes question give answer for the operand of that index.
    void Answer(const std::string& question, std::uint64_t operand, std::uint64_t answer) {
        answers[question][operand] = answer;
    }

    using symbols::CDefaultHiSymbolTable::EnclosingScope;
    using symbols::CDefaultHiSymbolTable::FileIndex;
    using symbols::CDefaultHiSymbolTable::Kind;
    using symbols::CDefaultHiSymbolTable::LookUp;
    using symbols::CDefaultHiSymbolTable::ReturnTypeHandle;
    using symbols::CDefaultHiSymbolTable::ScopeHandle;
    using symbols::CDefaultHiSymbolTable::SourceInfo;
    using symbols::CDefaultHiSymbolTable::TypeHandle;

    TypeH TypeHandle(const SymH& symbol) override;
    TypeH TypeHandle(const ScopeH& scope) override;
    TypeH ReturnTypeHandle(const SymH& symbol) override;
    ScopeH ScopeHandle(const SymH& symbol) override;
    ScopeH ScopeHandle(const TypeH& type) override;
    ScopeH EnclosingScope(const ScopeH& scope, bool flag) override;
    SymH NextSymHandle(ListH& list) override;
    SymH EnumElement(const TypeH& type, std::uint64_t value) override;
    ListH SUCMembersHandle(const TypeH& type) override;
    ListH SUCBaseMembersHandle(const TypeH& type) override;
    ListH ScopeSymsHandle(const ScopeH& scope) override;
    SymH SymHandle(const ScopeH& scope) override;
    ScopeH SourceScope(const SrcH& source) override;
    ScopeH FuncScope(const ScopeH& scope) override;
    // "FileIndex(source)": the answer as a file handle; "LineNo": the answer as the line, -1
    // when none is kept.
    FileH FileIndex(const SrcH& source) override;
    int LineNo(const SrcH& source) override;
    ScopeKind Kind(const ScopeH& scope) override;
    const char* Name(const SymH& symbol) override;
    int ObjectInstances(const SrcH& source, std::vector<SrcH>& out) override;
    int AddressSpace(const SymH& symbol) override;
    // The questions from a context record their arguments ("ScopeAt 7") and answer the
    // "context" answer of index 0.
    TypeH MakeBasicTypeHandle(int a, int b, int c, int d) override;
    SrcH SourceInfo(const FileH& file, int line, int mode, bool flag) override;
    SrcH SourceInfoImpl(std::uint64_t address, int mode, std::uint64_t second) override;
    ScopeH ScopeHandleImpl(std::uint64_t address) override;
    int LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out,
               int address_space) override;
    int LookUp(const ScopeH& scope, const ScopeH& second, const char* name, std::vector<SymH>& out,
               int address_space) override;
    SymDeque Parameters(const SymH& function) override;
    // Record "Location index frame" and "Value index" and answer the expression kept for the
    // symbol's index (none: empty).
    ObjFileExprPtr LocationImpl(const SymH& symbol, std::uint64_t frame) override;
    ObjFileExprPtr Value(const SymH& symbol) override;

    std::uint32_t owner;
    std::map<std::string, std::map<std::uint64_t, std::uint64_t>> answers;
    std::map<std::uint64_t, int> kinds;
    std::map<std::uint64_t, std::string> names;
    // Lists by operand index: the object instances of a source position, the parameters of a
    // function.
    std::map<std::uint64_t, std::vector<std::uint64_t>> instances;
    std::map<std::uint64_t, std::uint32_t> spaces;
    std::map<std::uint64_t, ObjFileExprPtr> locations;
    std::map<std::uint64_t, ObjFileExprPtr> values;
    std::vector<std::string> calls;

private:
    // The answer as the table's handle of the result kind: the table's owner and the answer's
    // index.
    template <class R, class H>
    R Ask(const std::string& question, const H& operand);
    template <class R>
    R AskWithArguments(const std::string& question, const std::vector<std::int64_t>& arguments);
};

class stand_in_low_table : public symbols::CDefaultLoSymbolTable {
public:
    explicit stand_in_low_table(std::uint32_t space)
        : symbols::CDefaultLoSymbolTable(nullptr), space(space) {}
    int AddressSpace(const H& low) override;
    std::uint32_t space;
    std::vector<std::uint64_t> asked;
};

// A context whose kind-3 table differs from its high-level one.
class stand_in_handle_context : public HandleContext {
public:
    symbols::CHiSymbolTable* OwnTable() override { return &own; }
    symbols::CHiSymbolTable* HighLevelTable() override { return &high; }
    symbols::CLoSymbolTable* FirstLowLevelTable() override { return &first; }
    symbols::CLoSymbolTable* SecondLowLevelTable() override { return &second; }

    stand_in_symbol_table own;
    stand_in_symbol_table high;
    stand_in_low_table first{21};
    stand_in_low_table second{22};
};

} // namespace xq_test
