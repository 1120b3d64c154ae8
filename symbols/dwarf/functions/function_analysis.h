#pragma once

// The passes after the function-address pass that turn the pieces a function is described in
// (declarations in classes and headers, definitions pointing back to them, abstract and concrete
// instances, their parameters) into one named symbol per function with code: the function pass
// settles every function's and block's scope and merges each definition with its declaration;
// the first noise pass takes the names away from the declarations between an instance and its
// first declaration; the second from the functions without code.
//
// Specification links come from outside data: every walk along them ends at a missing entry and
// at an entry it has met before. A method declaration keeps the linkage name of its definition
// in the reader's linkage-name map under its entry index.

#include <cstdint>

#include "symbols/dwarf/functions/function_addresses.h"

namespace symbols {

class CFunctionAnalysis {
public:
    static constexpr int kFunctionsStage = 47414;
    static constexpr int kNoisePass1Stage = 47415;
    static constexpr int kNoisePass2Stage = 47416;
    static constexpr int kBadOffsetMessage = 47061;
    static constexpr int kBadOffsetDetail = 47062;

    explicit CFunctionAnalysis(CFunctionPassServices& services) : s_(services) {}

    void AnalyseFunctions();
    void AnalyseFunctionsNoisePhase1();
    void AnalyseFunctionsNoisePhase2();
    // The progress counts of the noise passes (step 1).
    std::int64_t FunctionInstanceCount(std::int64_t& step);
    std::int64_t NoiseFunctionCount(std::int64_t& step);

    // The operations the passes are made of.
    // The entry the specification or abstract origin of `e` names; with `follow`, the last one
    // of the chain (the first declaration). Null when `e` has none or it names no entry.
    CDWARFEntry* SpecificationEntry(CDWARFEntry& e, bool follow);
    // The offset the chain leads to (the offset of the missing entry); all ones for none.
    std::uint32_t SpecificationTarget(CDWARFEntry& e, bool follow);
    void SetScopeKind(CDWARFEntry& e, const CDWARFEntry* declaration);
    void NameParameters(CDWARFEntry& e);
    void SetBlockScope(CDWARFEntry& block);
    void MergeWithDeclaration(CDWARFBaseTypes::FuncBlockRange& r, CDWARFEntry& f);
    // With `keep_m_name`, m keeps its name text and loses only its index name.
    void StripDeclarationNames(CDWARFEntry& l, CDWARFEntry* m, bool keep_m_name = false);

private:
    using Record = CDWARFBaseTypes::FuncBlockRange;
    void plainFunction(Record& r, CDWARFEntry& f);
    void definition(Record& r, CDWARFEntry& f);
    void addName(CDWARFEntry& e);
    void removeName(CDWARFEntry& e);
    void clearName(CDWARFEntry& e);
    [[noreturn]] void abortBadOffset(CDWARFEntry& f, bool follow);
    std::uint64_t lowestAddress(CDWARFEntry& f);

    CFunctionPassServices& s_;
};

} // namespace symbols
