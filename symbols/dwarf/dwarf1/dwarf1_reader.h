#pragma once

// The version 1 reader: the entries of ".debug" and the line tables of ".line", read into the
// common entry list.

#include <memory>

#include "symbols/dwarf/dwarf_reader.h"

class CObjFile;

namespace symbols {

class CDWARF1 : public CDWARF {
public:
    // The version 1 reader's own temporary state.
    struct temp_d1_s : temp_s {};

    explicit CDWARF1(CObjFile* file, const DIEReaderFactory& factory = DIEReaderFactory())
        : CDWARF(file, factory) {}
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
                              std::uint32_t length, unsigned depth);
    std::uint64_t modifiedType(const CDWARFEntry& entry, std::uint64_t v, bool user,
                               const std::uint8_t* block, std::uint32_t length, bool target,
                               unsigned depth);
    std::uint64_t referencedType(std::uint64_t reference, int odd, unsigned depth);
    std::uint64_t newDerivedType(int code);
    bool isPointerEntry(const CDWARFEntry& entry);
    std::uint32_t subscriptData(const CDWARFEntry& entry, const std::uint8_t*& block);
    ObjFileExprPtr blockLocation(const CDWARFEntry& entry, bool member);
    bool passesOverlay(const CDWARFEntry& entry, int overlay);
    std::vector<std::uint32_t> baseClassesOf(const CDWARFEntry& aggregate);
    std::uint32_t derived_type_counter_ = kFirstDerivedType;

public:
    // The entry reading pass, type entries and program entries of the version 1 entries.

protected:
    std::unique_ptr<temp_s> NewTempState() override { return std::make_unique<temp_d1_s>(); }
};

} // namespace symbols
