#pragma once

// The step of the DWARF reader that turns the decoded DIEs, one after another in file order,
// into entry records: it keeps the stack of open entries (the top is the parent of the next
// one), links parents, children and siblings, resolves references to entry indices, queues the
// ones that point forward and applies them after the last unit, and dispatches every DIE to the
// rule of its kind.
//
// Pending references are `CDWARFBaseTypes::RefToSpec` records: `lpc` the start address (all
// ones for none), `ix` the referring entry, `target` the DIE offset referred to (0 for none) or,
// once `target_is_index` is set, its entry index, `address_space` the address space of the
// value (-1 in references without a value), `is_sub_chain` set once the reference has been
// applied.
//
// Everything here comes from outside data: an index or a stack the walk gets wrong throws
// ObjFile::internal_processing_error and never writes outside the entry list; reference chains
// stop at an entry met before.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <tuple>

#include "symbols/dwarf/die_offset_cursor.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/processor/symbol_info.h"

class CRawReporter;

namespace symbols {

class CSymbolProcessor {
public:
    virtual ~CSymbolProcessor() = default;

    virtual std::uint32_t ProcessorFamily() const = 0;
    virtual bool HasDSPTypes() const = 0;
    // The entry index of a DIE offset; all ones, reported, when no entry has it.
    virtual std::uint32_t ResolveOffset(std::uint32_t offset) = 0;
    virtual bool IsInOverlay(std::uint32_t offset) = 0;
    // Makes the DIE's entry; answers (this processor, its index, false).
    virtual std::tuple<CSymbolProcessor*, std::uint32_t, bool> process(CSymbolInfo& info) = 0;

    // The rules by kind; each answers the new entry's index.
    virtual std::uint32_t ArrayType(CArrayType& info) = 0;
    virtual std::uint32_t StructureUnionClass(CStructureUnionClass& info) = 0;
    virtual std::uint32_t CompileUnit(CCompileUnit& info) = 0;
    virtual std::uint32_t EnumerationType(CEnumerationType& info) = 0;
    virtual std::uint32_t FormalParm(CFormalParm& info) = 0;
    virtual std::uint32_t Function(CFunction& info) = 0;
    virtual std::uint32_t Variable(CVariable& info) = 0;
    virtual std::uint32_t Label(CLabel& info) = 0;
    virtual std::uint32_t ProcessLexicalBlock(CLexicalBlock& info) = 0;
    virtual std::uint32_t Member(CMember& info) = 0;
    virtual std::uint32_t PointerReference(CPointerReference& info) = 0;
    virtual std::uint32_t FunctionType(CFunctionType& info) = 0;
    virtual std::uint32_t Typedef(CTypedef& info) = 0;
    virtual std::uint32_t UnspecifiedParms(CUnspecifiedParms& info) = 0;
    virtual std::uint32_t Inheritance(CInheritance& info) = 0;
    virtual std::uint32_t ProcessInlinedFunction(CInlinedFunction& info) = 0;
    virtual std::uint32_t Namespace(CNamespace& info) = 0;
    virtual std::uint32_t Subrange(CSubrange& info) = 0;
    virtual std::uint32_t PointerToMember(CPointerToMember& info) = 0;
    virtual std::uint32_t BaseType(CBaseType& info) = 0;
    virtual std::uint32_t UnspecifiedType(CUnspecifiedType& info) = 0;
    virtual std::uint32_t Constant(CConstant& info) = 0;
    virtual std::uint32_t Enumerator(CEnumerator& info) = 0;
    virtual std::uint32_t OverlayBranch(COverlayBranch& info) = 0;
    virtual std::uint32_t CallSite(CCallSite& info) = 0;
    virtual std::uint32_t CallSiteParm(CCallSiteParm& info) = 0;
    virtual std::uint32_t Ignorable(CIgnorable& info) = 0;
    virtual std::uint32_t ModifierType(CModifierType& info) = 0;
    virtual std::uint32_t TypeUnit(CTypeUnit& info) = 0;

    // Runs once after the last unit: applies the references queued for entries read later.
    virtual void ResolvePendingReferences() = 0;
    // The entry gets children: the next entries are its children until its last one is linked.
    virtual void OpenEntry(std::uint32_t index) = 0;
    // The entry turned out to have no children.
    virtual void CloseEntry(std::uint32_t index) = 0;
    // The entry is done; `more` says whether another follows at its level. Answers its parent.
    virtual CDWARFEntry* link_sibling(std::uint32_t index, bool more) = 0;
};

class CDWARFSymbolProcessor : public CSymbolProcessor {
public:
    // Texts of the internal errors.
    static constexpr const char* kLinkSiblingError =
        "CDWARFSymbolProcessor::link_sibling - bad symbol index";
    static constexpr const char* kRecursionError =
        "CDWARFSymbolProcessor::process(CSymbolInfo&) - recursion error at ";
    static constexpr const char* kOpenEntryError =
        "CDWARFSymbolProcessor::OpenEntry - bad symbol index";
    static constexpr const char* kCloseEntryError =
        "CDWARFSymbolProcessor::CloseEntry - bad symbol index";
    static constexpr const char* kAddEntryError = "CDWARFSymbolProcessor::AddEntry - no open entry";

    // Tells the raw reporter of references that name no entry.
    class CBadSymbolOffsetReporter : public CBadOffsetReporter {
    public:
        CBadSymbolOffsetReporter(CRawReporter* raw, const std::uint32_t* referrer)
            : raw_reporter_(raw), referrer_(referrer) {}
        void Report(std::uint32_t offset, std::uint32_t previous) override;

    private:
        CRawReporter* raw_reporter_;
        // The offset of the DIE whose reference is being resolved.
        const std::uint32_t* referrer_;
    };

    CDWARFSymbolProcessor(CSymbolContext* context, CRawReporter* raw_reporter,
                          std::uint32_t processor_family);
    ~CDWARFSymbolProcessor() override;
    CDWARFSymbolProcessor(const CDWARFSymbolProcessor&) = delete;
    CDWARFSymbolProcessor& operator=(const CDWARFSymbolProcessor&) = delete;

    std::uint32_t ProcessorFamily() const override { return processor_family_; }
    bool HasDSPTypes() const override { return has_dsp_types_; }
    std::uint32_t ResolveOffset(std::uint32_t offset) override;
    bool IsInOverlay(std::uint32_t offset) override;
    std::tuple<CSymbolProcessor*, std::uint32_t, bool> process(CSymbolInfo& info) override;

    std::uint32_t ArrayType(CArrayType& info) override;
    std::uint32_t StructureUnionClass(CStructureUnionClass& info) override;
    std::uint32_t CompileUnit(CCompileUnit& info) override;
    std::uint32_t EnumerationType(CEnumerationType& info) override;
    std::uint32_t FormalParm(CFormalParm& info) override;
    std::uint32_t Function(CFunction& info) override;
    std::uint32_t Variable(CVariable& info) override;
    std::uint32_t Label(CLabel& info) override;
    std::uint32_t ProcessLexicalBlock(CLexicalBlock& info) override;
    std::uint32_t Member(CMember& info) override;
    std::uint32_t PointerReference(CPointerReference& info) override;
    std::uint32_t FunctionType(CFunctionType& info) override;
    std::uint32_t Typedef(CTypedef& info) override;
    std::uint32_t UnspecifiedParms(CUnspecifiedParms& info) override;
    std::uint32_t Inheritance(CInheritance& info) override;
    std::uint32_t ProcessInlinedFunction(CInlinedFunction& info) override;
    std::uint32_t Namespace(CNamespace& info) override;
    std::uint32_t Subrange(CSubrange& info) override;
    std::uint32_t PointerToMember(CPointerToMember& info) override;
    std::uint32_t BaseType(CBaseType& info) override;
    std::uint32_t UnspecifiedType(CUnspecifiedType& info) override;
    std::uint32_t Constant(CConstant& info) override;
    std::uint32_t Enumerator(CEnumerator& info) override;
    std::uint32_t OverlayBranch(COverlayBranch& info) override;
    std::uint32_t CallSite(CCallSite& info) override;
    std::uint32_t CallSiteParm(CCallSiteParm& info) override;
    std::uint32_t Ignorable(CIgnorable& info) override;
    std::uint32_t ModifierType(CModifierType& info) override;
    std::uint32_t TypeUnit(CTypeUnit& info) override;

    void ResolvePendingReferences() override;
    void OpenEntry(std::uint32_t index) override;
    void CloseEntry(std::uint32_t index) override;
    CDWARFEntry* link_sibling(std::uint32_t index, bool more) override;

    // Records the ranges of a function or block entry: the first for the entry itself, each
    // further one for a copy of the entry among the made instances, each with a function
    // address record naming the origin. False, doing nothing, for an empty set.
    bool RegisterRanges(CDWARFEntry& entry, const AddressRangeSet& ranges, std::uint32_t origin);

    // What the rules share.
    CDWARFEntry& AddEntry(CSymbolInfo& info);
    const char* ProcessName(std::uint32_t offset, const char* name, bool record);
    // Null for a compiler-made name ("$_" and a number); otherwise the name.
    static const char* FilterName(const char* name);
    void RegisterTypeName(CDWARFEntry& entry, const char* name);
    void RegisterAddress(CSymbolInfo& info, CDWARFEntry& entry);
    void ReferenceSpecification(CDWARFEntry& entry, CDWARFBaseTypes::RefToSpec reference);
    void DeferReference(CDWARFBaseTypes::RefToSpec reference);
    void ApplyReference(std::uint32_t target, const CDWARFBaseTypes::RefToSpec& reference);

    // The entry open on top of the stack; all ones for none.
    std::uint32_t OpenParent() const { return open_entries_.back(); }
    std::size_t OpenCount() const { return open_entries_.size(); }
    std::uint64_t UnitLowPC() const { return unit_low_pc_; }
    std::string& PathBuffer() { return path_buffer_; }
    CSymbolContext& Context() { return *context_; }
    CRawReporter* RawReporter() const { return raw_reporter_; }

private:
    CDWARFBaseTypes::temp_s& temp();
    // The name of an entry from the information's name: pooled, or the empty text.
    const char* entryName(const CDWARFEntry& entry, const char* name, bool record);
    // A pending reference from the new entry to a DIE offset.
    static CDWARFBaseTypes::RefToSpec referenceTo(const CDWARFEntry& owner, std::uint32_t target);
    void addToAddressMap(int space, std::uint64_t address, std::uint32_t index);
    // A method declaration: a member function, or a typedef of a function type, of a named
    // structure or class.
    void markMethodDeclaration(CDWARFEntry& entry);
    // Walks the chain of references from `target` on, marking each applied.
    void followChain(std::uint32_t target, const CDWARFBaseTypes::RefToSpec& reference);
    std::uint32_t resolveFor(std::uint32_t owner, std::uint32_t offset);
    CDWARFEntry* parentOf(const CDWARFEntry& entry) { return entries_->At(entry.parent); }
    // The rules shared by several kinds.
    void scopeFromParent(CDWARFEntry& entry);
    // In a function when the parent is a function, else in a block.
    void scopeInFunctionOrBlock(CDWARFEntry& entry);
    // A named type made from another one (a function type, a pointer to member).
    std::uint32_t derivedTypeEntry(CSymbolInfo& info, const char* name, std::uint32_t type,
                                   int type_kind);
    static void typedOrVoid(CDWARFEntry& entry, std::uint32_t type);
    // The placement of the offsets from a unit's on: the current overlay area and overlay.
    void notePlacement(const CDWARFEntry& unit, int language);
    // An entry that only gives its children a parent.
    std::uint32_t ignorableEntry(CSymbolInfo& info);

    CSymbolContext* context_;
    std::uint32_t referrer_ = kNoEntry;
    CBadSymbolOffsetReporter bad_offset_reporter_;
    CRawReporter* raw_reporter_;
    CDWARFEntryList* entries_;
    std::uint32_t processor_family_;
    bool has_dsp_types_ = false;
    std::deque<std::uint32_t> open_entries_;
    std::string path_buffer_;
    std::unique_ptr<DIEOffsetCursor> cursor_;
    bool in_process_ = false;
    std::uint64_t unit_low_pc_ = 0;
    // Set while the queued references are applied after the last unit: every entry exists,
    // so a chain resolves its links rather than queueing them again.
    bool resolving_at_end_ = false;
};

} // namespace symbols
