#pragma once

// The version 1 reader: the entries of ".debug" and the line tables of ".line", read into the
// common entry list.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "symbols/dwarf/dwarf1/dwarf1_lines.h"
#include "symbols/dwarf/dwarf_reader.h"

class CObjFile;

namespace symbols {

class CDWARF1DIE;

class CDWARF1 : public CDWARF {
public:
    // The version 1 reader's own temporary state: the offsets of the type entries that
    // references resolve against (ascending, as read) and the next offset of the enumerator
    // entries the reader makes. The pending type references are `forward_typerefs` of the
    // common part, keyed by the offset they name.
    struct temp_d1_s : temp_s {
        bool first_pass = true;
        std::vector<std::shared_ptr<void>> held;
        std::uint32_t next_synthetic_offset = 0x80000000u;
        std::vector<std::uint32_t> type_entries;
    };

    explicit CDWARF1(CObjFile* file, const DIEReaderFactory& factory = DIEReaderFactory());
    ~CDWARF1() override;
    // The factory of the entry reader over the object file's ".debug" that the object-file
    // layer hands in.
    static DIEReaderFactory EntryReaderFactory();
    CDWARF1* AsDWARF1() override { return this; }
    const char* DebugInfoSectionName() override { return ".debug"; }

    // Type queries, locations and scopes of the version 1 entries.
    // --- Type queries (dwarf1_queries.cpp). The element count of an array type: that of its
    // first dimension when its bounds are constants, -1 otherwise (and for a count that does not
    // fit an int); its expression is one constant, none for -1.
    int ElementCount(const TypeH& type) override;
    std::int64_t ElementCountOfIndex(std::uint64_t index);
    ObjFileExprPtr ElementCountExpression(const TypeH& type, std::uint64_t address) override;
    // The element type of an array type: the type one level down.
    std::uint64_t ElementTypeIndex(std::uint64_t index) override;
    // The type that a type index denotes (an even index: the entry's own type; an odd one: the
    // type one level down), with a made index for each pointer, reference or array level that
    // has no entry of its own; all ones for none. Canonical type indexes are these answers.
    std::uint64_t TypeIndexOf(std::uint64_t index);
    std::uint64_t CanonicalTypeIndex(std::uint64_t index) override;
    // The const and volatile qualifiers of a type that the modifier strings spell: those
    // written before a pointer or reference level qualify it, those after the last level the
    // fundamental base type.
    int Modifiers(const TypeH& type) override;
    // The first and last entry numbers of the made type indexes.
    static constexpr std::uint32_t kFirstDerivedType = 0x20000000u;
    static constexpr std::uint32_t kLastDerivedType = 0x3FFFFFFFu;
    // --- Locations and scopes (dwarf1_locations.cpp). The location of a label, constant,
    // variable, parameter, member, function or unnamed member aggregate; none for another entry
    // or a location block of a shape that version 1 producers do not write.
    ObjFileExprPtr EntryLocation(const CDWARFEntry& entry, bool* needs_list = nullptr,
                                 std::uint64_t address = 0, bool list_flag = false,
                                 std::uint8_t extra = 0) override;
    // The class scope of a member function: through its specification, the class that its
    // AT_member names; all ones when either names no entry.
    std::uint64_t MemberScopeHandle(const CDWARFEntry& entry) override;
    // The symbols of the name in one scope, with the scope: its children and the enumerators of
    // its enumerations, a class's member definitions, and the members of its base classes, each
    // base once however the classes derive from each other. Answers how many it appended.
    int CollectScopeSymbols(const ScopeH& scope, const char* name, const NameIndex::Numbers& found,
                            ScopedSymbols& out, int overlay) override;
    void AppendScopeSymbol(int overlay, const CDWARFEntry& linked, const CDWARFEntry& candidate,
                           const CDWARFEntry& scope, const ScopeH& handle, ScopedSymbols& out);
    // The scopes with code (a range that is not empty, in a section and in no overlay) go into
    // the set that the line stages flatten.
    void CollectAddressScopes() override;

private:
    std::uint64_t typeIndexOf(std::uint64_t v, unsigned depth);
    std::uint64_t attributeType(const CDWARFEntry& entry, std::uint64_t v, bool target,
                                unsigned depth);
    std::uint64_t elementType(const CDWARFEntry& entry, std::uint64_t v, const std::uint8_t* block,
                              std::uint32_t length, std::uint32_t descriptor, unsigned depth);
    std::uint64_t modifiedType(const CDWARFEntry& entry, std::uint64_t v, bool user,
                               const std::uint8_t* block, std::uint32_t length, bool target,
                               unsigned depth);
    std::uint64_t referencedType(std::uint64_t reference, int odd, unsigned depth);
    std::uint64_t newDerivedType(int code);
    std::uint64_t noteQualifiers(std::uint64_t index, std::uint8_t qualifiers);
    bool isPointerEntry(const CDWARFEntry& entry);
    std::uint32_t subscriptData(const CDWARFEntry& entry, const std::uint8_t*& block);
    ObjFileExprPtr blockLocation(const CDWARFEntry& entry, bool member);
    bool passesOverlay(const CDWARFEntry& entry, int overlay);
    std::vector<std::uint32_t> baseClassesOf(const CDWARFEntry& aggregate);
    std::uint32_t derived_type_counter_ = kFirstDerivedType;
    // The made array levels of the further dimensions: the array entry and the offset of the
    // level's descriptor in its subscript data.
    std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> array_levels_;
    // The qualifiers of the type indexes that the modifier strings answered, where not none.
    std::map<std::uint64_t, std::uint8_t> level_qualifiers_;

public:
    // --- Reading the version 1 entries into the entry list (dwarf1_reader.cpp,
    // dwarf1_entry_pass.cpp, dwarf1_type_entries.cpp, dwarf1_program_entries.cpp).
    // A fresh temporary state, then the reading pass over ".debug".
    void ReadDebugInfo() override;
    // The reading pass: the sibling chains depth first, each entry appended and analysed. It
    // walks without recursion, children at most kMaxEntryNesting levels deep; a chain that does
    // not end before its parent's sibling is refused (47045), so every entry is read once.
    void ReadEntries();
    static constexpr unsigned kMaxEntryNesting = 64;
    // The analyser of the entry kind, with the entry reader after the sibling attribute; 0 when
    // the entry was accepted.
    int AnalyseTag(DIEKind kind, CDWARFEntry& entry);
    // The type kind of a fundamental type code (40 for codes it does not know) and of a
    // modifier (pointer 35, reference 34, else 40).
    static int FundamentalTypeKind(std::uint32_t code);
    static int ModifierTypeKind(int modifier);
    // Steps over up to `position` pointer and reference modifiers of the string (with the const
    // and volatile ones after each), then past a run of const and volatile modifiers; answers
    // the modifier reached (0 at the string's end) with `position` moved on.
    static int NextModifier(std::uint32_t length, std::uint32_t& position,
                            const std::uint8_t* modifiers);
    // Takes the type kind of a type entry read before; queues the reference otherwise. True
    // when the entry's kind is known afterwards.
    bool ResolveUserType(std::uint32_t offset, CDWARFEntry& entry) override;
    // The entries that named the type entry at `offset` before it was read take its kind.
    void FixupReferences(std::uint32_t offset, CDWARFEntry& entry);
    // Takes each index of "remove_scopes" out of "scopes" (both in entry order), each search
    // starting where the previous removal was; then empties "remove_scopes".
    void RemoveScopes() override;
    // The number of units with a line table (step 1).
    std::int64_t LineTableCount(std::int64_t& step) override;
    // --- The line tables of the units (dwarf1_reader.cpp): each unit's table selected (and
    // checked) in the order the units were read; then their rows put into the global rows that
    // the line stages scope, a row at an address already there passed over, the last row of a
    // unit marked as the end of its sequence.
    void ReadLineTables() override;
    void MapUnitLines() override;
    CDWARFLines* LineReader() override { return &lines_; }
    CDWARF1Lines& Lines() { return lines_; }
    std::shared_ptr<CDWARFDIEExtras> CreateDIEExtras() override;
    // The line stage that takes the removed scopes away and collects those with code.
    bool RunLineStage(int progress_id) override;
    bool ScopeSourceAddressesImpl() override;
    std::int64_t SourceScopingEstimate(std::int64_t& step) override;
    // The finish steps of the type entries, by bit: 1 set_member, 2 add_type, 4 fixup_refs.
    enum FinishFlags : unsigned { ff_set_member = 1, ff_add_type = 2, ff_fixup_refs = 4 };
    // Their names joined by one blank; "none" for no bit.
    static std::string FinishFlagsText(unsigned flags);
    // The entry reader when it is the version 1 one; null otherwise.
    CDWARF1DIE* EntryDecoder();
    // Whether an address lies in a section of the object file (`variable`: or in a segment).
    bool AddressInSection(std::uint64_t address, bool variable);

protected:
    std::unique_ptr<temp_s> NewTempState() override { return std::make_unique<temp_d1_s>(); }

private:
    // What the analysers share while one entry is read.
    struct EntryRead;
    temp_d1_s& state1();
    // Ends the build: the entry at `offset` was refused or its chain does not advance.
    [[noreturn]] void failChain(std::uint32_t previous, std::uint32_t offset);
    // One entry of a chain: appended, positioned, analysed; false when refused.
    bool analyseEntry(std::uint32_t index, std::uint32_t bound, std::uint32_t& sibling);
    // Reads the attribute just named by the common handling (name, the type attributes, the
    // others skipped); false for an unknown attribute or a value that cannot be read.
    bool commonAttribute(EntryRead& read, CDWARFEntry& entry, bool set_kind);
    // The common reading of a type attribute that names the type the entry refers to (a
    // pointer's target, a function's return type): the entry keeps its own kind.
    bool referredTypeAttribute(EntryRead& read, CDWARFEntry& entry);
    // Reads the entry's remaining attributes: with `types` 0 or 1 the type attributes by
    // `typeAttribute` (1: a fund_type clears `pending`), every other one by `take`, which
    // answers false to refuse the entry. 0 when the entry is accepted, 1 when refused.
    template <class Take>
    int readAttributes(EntryRead& read, CDWARFEntry& entry, int types, Take take);
    // When the attribute just named is a type attribute: reads it setting the kind, and leaves
    // `pending` 3, or none after a fund_type when `fundamental_clears`; `ok` false when its
    // value cannot be read. False for any other attribute.
    bool typeAttribute(EntryRead& read, CDWARFEntry& entry, bool fundamental_clears, bool& ok);
    // The read with a type attribute named last turned into one that is skipped.
    static EntryRead& SkippingTypes(EntryRead& read);
    bool readModifiedFundamentalType(CDWARFEntry& entry, bool set_kind);
    bool readModifiedUserType(CDWARFEntry& entry, bool set_kind);
    // A block value of the attribute just named; false when it cannot be read.
    bool readBlock(const std::uint8_t*& bytes, std::uint32_t& length);
    void finishEntry(CDWARFEntry& entry, unsigned flags);
    void addSpecificationReference(CDWARFEntry& entry, RefToSpec reference);
    void readEnumerators(CDWARFEntry& enumeration, const std::uint8_t* bytes, std::uint32_t length);
    // The type entries (29.104's analysers) and the program entries.
    int analyseArray(CDWARFEntry& entry);
    int analyseStructure(CDWARFEntry& entry, bool is_union);
    int analyseEnumeration(CDWARFEntry& entry);
    int analyseFormalParameter(CDWARFEntry& entry);
    int analyseMember(CDWARFEntry& entry);
    int analysePointer(CDWARFEntry& entry, bool reference);
    int analyseFunctionType(CDWARFEntry& entry);
    int analyseTypedef(CDWARFEntry& entry);
    int analyseInheritance(CDWARFEntry& entry);
    int analysePointerToMember(CDWARFEntry& entry);
    int analyseCompileUnit(CDWARFEntry& entry);
    int analyseFunction(CDWARFEntry& entry);
    int analyseVariable(CDWARFEntry& entry);
    int analyseLabel(CDWARFEntry& entry);
    int analyseBlock(CDWARFEntry& entry);
    int analyseInlined(CDWARFEntry& entry);
    int ignoreEntry(CDWARFEntry& entry);
    void readProducer(const char* producer, std::uint32_t language);
    // Makes an entry invalid (it keeps its place and links).
    static void invalidate(CDWARFEntry& entry);
    void noteNoise(const CDWARFEntry& entry);
    // The first address operand of a location whose first operation is OP_ADDR; all ones
    // otherwise. `is_address` tells which.
    std::uint64_t locationAddress(const std::uint8_t* bytes, std::uint32_t length,
                                  bool& is_address);
    // An entry of the address map at (space 0, address) that has an end address.
    bool rangedEntryAt(std::uint64_t address);
    void addAddressSymbol(const CDWARFEntry& entry, int space, std::uint64_t address);
    std::uint32_t enclosingUnit(std::uint32_t index);
    std::string path_buffer_;
    CDWARF1Lines lines_;
};

} // namespace symbols
