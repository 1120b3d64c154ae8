#pragma once

// Symbol tables of the tests: every question is answered from a table of answers keyed by the
// question and the operand's index (unknown: a null handle), and recorded as "Question index".
// All handles of one table share its owner, so handles compare by index.

#include "debug/targets/generic_handles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xq_test {

class stand_in_symbol_table : public CHiSymbolTable {
public:
    stand_in_symbol_table();
    // The answers are not walked as elements.
    std::int32_t Elements() override { return 0; }

    SymbolTableHandle Handle(std::uint64_t index) const { return SymbolTableHandle{owner, index}; }
    // Makes question give answer for the operand of that index.
    void Answer(const std::string& question, std::uint64_t operand, std::uint64_t answer) {
        answers[question][operand] = answer;
    }

    SymbolTableHandle TypeHandle(const CGenericSymHandle& symbol) override;
    SymbolTableHandle TypeHandle(const CGenericScopeHandle& scope) override;
    SymbolTableHandle ReturnTypeHandle(const CGenericSymHandle& symbol) override;
    SymbolTableHandle ScopeHandle(const CGenericSymHandle& symbol) override;
    SymbolTableHandle ScopeHandle(const CGenericTypeHandle& type) override;
    SymbolTableHandle EnclosingScope(const CGenericScopeHandle& scope) override;
    SymbolTableHandle EnclosingScope(const CGenericScopeHandle& scope, std::uint8_t flag) override;
    SymbolTableHandle NextSymHandle(const CGenericSymHandle& symbol) override;
    SymbolTableHandle EnumElement(const CGenericTypeHandle& type, std::int64_t value,
                                  std::uint32_t index) override;
    SymbolTableHandle SUCMembersHandle(const CGenericTypeHandle& type) override;
    SymbolTableHandle SUCBaseMembersHandle(const CGenericTypeHandle& type) override;
    SymbolTableHandle ScopeSymsHandle(const CGenericScopeHandle& scope) override;
    SymbolTableHandle SymHandle(const CGenericScopeHandle& scope) override;
    SymbolTableHandle SourceScope(const CGenericSourceHandle& source) override;
    SymbolTableHandle FuncScope(const CGenericScopeHandle& scope) override;
    int Kind(const CGenericScopeHandle& scope) override;
    std::string Name(const CGenericSymHandle& symbol) override;
    std::vector<SymbolTableHandle> ObjectInstances(const CGenericSourceHandle& source) override;
    std::uint32_t AddressSpace(const CGenericSymHandle& symbol) override;
    // The questions from a context record their arguments ("SourceAt 7 1") and answer the
    // "context" answer of index 0.
    SymbolTableHandle MakeBasicTypeHandle(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                          std::uint32_t d) override;
    SymbolTableHandle SourceInfo(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                                 int last) override;
    SymbolTableHandle SourceInfo(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                 int last) override;
    SymbolTableHandle SourceAt(std::uint64_t position, bool flag) override;
    SymbolTableHandle ScopeAt(std::uint64_t position) override;
    SymbolTableHandle LookUp(const CGenericScopeHandle& scope, const std::string& name,
                             std::uint32_t options, int last) override;
    SymbolTableHandle LookUp(const CGenericScopeHandle& scope, const CGenericSymHandle& symbol,
                             const std::string& name, std::uint32_t options, int last) override;
    std::vector<SymbolTableHandle> Parameters(const CGenericSymHandle& function) override;
    // Record "Location index frame" and "Value index request" and answer the expression kept
    // for the symbol's index (none: empty).
    ObjFileExprPtr Location(const CGenericSymHandle& symbol, std::uint64_t frame) override;
    ObjFileExprPtr Value(const CGenericSymHandle& symbol, std::uint32_t request) override;

    std::shared_ptr<const void> owner;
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
    SymbolTableHandle Ask(const std::string& question, const SymbolTableHandle& operand);
    SymbolTableHandle AskWithArguments(const std::string& question,
                                       const std::vector<std::int64_t>& arguments);
};

class stand_in_low_table : public CLoSymbolTable {
public:
    explicit stand_in_low_table(std::uint32_t space) : CLoSymbolTable(nullptr), space(space) {}
    std::int32_t Elements() override { return 0; }
    std::uint32_t AddressSpace(const SymbolTableHandle& low) override;
    std::uint32_t space;
    std::vector<std::uint64_t> asked;
};

// A context whose kind-3 table differs from its high-level one.
class stand_in_handle_context : public HandleContext {
public:
    CHiSymbolTable* OwnTable() override { return &own; }
    CHiSymbolTable* HighLevelTable() override { return &high; }
    CLoSymbolTable* FirstLowLevelTable() override { return &first; }
    CLoSymbolTable* SecondLowLevelTable() override { return &second; }

    stand_in_symbol_table own;
    stand_in_symbol_table high;
    stand_in_low_table first{21};
    stand_in_low_table second{22};
};

} // namespace xq_test
