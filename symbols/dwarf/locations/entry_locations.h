#pragma once

// Where the symbols of a DWARF 2 to 5 reader live and how large their arrays are: the context in
// which the expressions of `.debug_info` entries are translated, the choice of a location list's
// expression at an address, the locations of variables, parameters, members, enumerators and
// frame bases, array element counts, and the walks along specification and type links.
//
// The reader's own state reaches these answers through `CEntryLocationServices`, so that the
// answers work over any reader that can supply its entries, its entry decoder and a few facts of
// its program file.

#include <cstdint>
#include <memory>
#include <string>

#include "objfile/handles.h"
#include "objfile/obj_file_expr.h"
#include "symbols/dwarf/dwarf_die.h"
#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/expressions/location_context.h"
#include "symbols/dwarf/lists/dwarf2_location_list.h"
#include "symbols/elf_location.h"

namespace symbols {

// The low bytes of the type handles of an array's remaining dimensions: from the array entry
// (one more for a type derived from a symbol) and from a subrange.
constexpr std::uint64_t kRestOfArrayCode = 53;
constexpr std::uint64_t kRestOfSubrangesCode = 52;

// What the location answers ask of the reader that owns the entries.
class CEntryLocationServices {
public:
    virtual ~CEntryLocationServices() = default;

    virtual CDWARFEntryList& Entries() = 0;
    virtual CDWARFDIE& Decoder() = 0;
    // The entry that starts at a `.debug_info` offset, null when none; with `position` the
    // decoder then stands on its DIE.
    virtual CDWARFEntry* FindDIE(std::uint32_t offset, bool position) = 0;

    // Facts of the program file and its producer.
    virtual bool Is64BitAddress() = 0;
    virtual bool IsBigEndian() = 0;
    virtual int Producer() = 0;
    virtual int ProcessorFamily() = 0;
    virtual int Machine() = 0;
    // The address kind of the file's addresses.
    virtual std::int32_t AddressKind() = 0;
    // Whether an address lies in a section of the file.
    virtual bool InSection(std::uint64_t address) = 0;

    // The reader's size of the entry's symbol.
    virtual int EntrySize(const CDWARFEntry& entry) = 0;
    // The reader's size of a base-type kind.
    virtual int BaseTypeSize(int kind) = 0;
    // The `.debug_info` offset of the unit holding the entry; all ones when unknown.
    virtual std::uint32_t UnitStart(const CDWARFEntry& entry) = 0;
    // The entry of the innermost scope at an address; null when there is none.
    virtual CDWARFEntry* ScopeEntryAt(std::uint64_t address) = 0;
    virtual handles::HiSymHandle SymbolHandleOf(const CDWARFEntry& entry) = 0;
    // The unit's address table entry of an index; all ones when none.
    virtual std::uint64_t IndexedAddress(const CDWARFEntry* entry, std::uint64_t index) = 0;
    // The frame reader's canonical frame address rule; null without frame information.
    virtual ObjFileExprPtr CallFrameAddress(std::uint64_t address) = 0;
    // The frame reader's rule for a register at an address (empty when it has none there); null
    // without a frame reader.
    virtual ObjFileExprPtr RegisterRule(int reg, std::uint64_t address) = 0;
    // Whether the last processing pass has begun: reports are then dropped.
    virtual bool InLastPass() = 0;
    virtual void ReportWarning(int number, const std::string& detail) = 0;
    // The location lists of the file; null when it has none.
    virtual CDWARF2LocationList* LocationLists() = 0;

    // The definition of a class member (a static data member or a member function) that the
    // reader recorded; null when none.
    virtual CDWARFEntry* MemberDefinition(const CDWARFEntry& member) = 0;
    virtual CDWARFEntry* MemberFunctionDefinition(const CDWARFEntry& member) = 0;
    // The location recorded for a member the reader made; null when none.
    virtual ObjFileExprPtr SyntheticMemberLocation(std::uint32_t offset) = 0;
    // The lowest start address of a function.
    virtual std::uint64_t LowestStart(const CDWARFEntry& function) = 0;
    // The type analyser's type handle index of an entry, for a handle index (which completes
    // the entry's type); `fromSymbol` says the type is derived from a symbol.
    virtual std::uint64_t AnalyseType(CDWARFEntry& entry, bool fromSymbol, std::uint64_t index) = 0;
    // The type handle index of an entry's type; all ones for none.
    virtual std::uint64_t TypeIndexOfEntry(const CDWARFEntry& entry) = 0;
    // Whether a type handle index names no type of the reader.
    virtual bool IsBadTypeIndex(std::uint64_t index) = 0;
};

class CEntryLocations;

// The context of one translation of an entry's expression; lives on the stack of
// `CEntryLocations::EvaluateLocation`.
class CInfoLocContext : public Location::CContext {
public:
    CInfoLocContext(CEntryLocations& owner, CDWARFEntry* entry, std::uint64_t address);

    bool Is64BitAddress() override;
    bool IsBigEndian() override;
    int Producer() override;
    int ProcessorFamily() override;
    int Machine() override;
    const CDWARFEntry* Die() override { return entry_; }
    int DieTypeSize(const CDWARFEntry* die) override;
    std::uint64_t CodeAddress() override { return address_; }
    // The frame base of the function around the entry at the address; an empty location when
    // there is no function, or when the frame base is already being translated (a frame base
    // that refers to itself).
    ObjFileExprPtr FrameBase(bool& missing) override;
    void ReportUnsupported(int op) override;
    int BaseTypeKind(std::uint64_t offset) override;
    int BaseTypeSize(int kind) override;
    ObjFileExprPtr CFAExpression() override;
    handles::HiSymHandle DieHandle(std::uint32_t offset) override;
    std::uint64_t IndexedAddress(std::uint64_t index) override;

private:
    CEntryLocations& owner_;
    CDWARFEntry* entry_;
    std::uint64_t address_;
};

class CEntryLocations {
public:
    explicit CEntryLocations(CEntryLocationServices& services) : services_(services) {}

    CEntryLocationServices& Services() { return services_; }

    // Translates an expression block of the entry at an address; null when it gives none.
    // `incomplete` is set when the expression cannot be resolved without the program running.
    ObjFileExprPtr EvaluateLocation(const std::uint8_t* block, std::uint32_t length,
                                    CDWARFEntry* entry, bool& incomplete, std::uint64_t address);
    // The expression of the location list named by the decoder's current attribute that covers
    // the address. The list iterators yield absolute addresses; `base` (the unit's start
    // address) only says whether the unit has one. Null for no match or bad list data.
    ObjFileExprPtr LocationFromList(std::uint64_t address, std::uint64_t base, bool& incomplete,
                                    CDWARFEntry* entry);

    // Where the entry lives at the address; with `frameBase` a function's frame base.
    ObjFileExprPtr EntryLocation(CDWARFEntry* entry, bool& incomplete, std::uint64_t address,
                                 bool frameBase);
    // The element count of the array type whose entry number is `index >> 8`, and whether it
    // needs the program running.
    ObjFileExprPtr ElementCountExpression(std::uint64_t index, std::uint64_t address,
                                          bool& unresolved);
    // The constant element count; -1 when unknown or not representable in 32 bits.
    std::int32_t ElementCount(std::uint64_t index);

    // The type handle index that a handle index stands for; all ones when there is none.
    std::uint64_t TypeIndexOf(std::uint64_t index);
    // The type handle index of the element type of the array type handle index: the array of
    // the remaining dimensions, a base type coded in the array's own index, or the element
    // type entry's; all ones for none.
    std::uint64_t ElementTypeIndex(std::uint64_t index);

    // Where the caller saved a register at an address: a copy of the frame reader's rule; null
    // without one.
    ObjFileExprPtr RegisterLocation(int reg, std::uint64_t address);

    // The `.debug_info` offset that the entry's specification or abstract origin names (with
    // `follow`, through further declarations); -1 for none. Ends at a missing entry and at a
    // cycle.
    std::int64_t SpecificationTarget(CDWARFEntry* entry, bool follow);
    CDWARFEntry* SpecificationEntry(CDWARFEntry* entry, bool follow);
    // The array entry that the entry's type links lead to, the decoder on its DIE; null at a
    // missing entry or a cycle.
    CDWARFEntry* ArrayEntryOf(CDWARFEntry* entry);
    // The scope handle index of the class that a member function belongs to.
    std::uint64_t MemberScopeHandle(CDWARFEntry& entry, CDWARFEntry* parent);

private:
    friend class CInfoLocContext;

    ObjFileExprPtr AttributeLocation(CDWARFEntry& entry, bool& incomplete, std::uint64_t address);
    ObjFileExprPtr MemberLocation(CDWARFEntry& entry, ObjFileExprPtr location);
    // A little-endian DW_AT_data_bit_offset as the storage unit and bits from its top; null
    // when the unit cannot be sized.
    ObjFileExprPtr LittleEndianUnitForm(CDWARFEntry& entry, std::uint64_t start);
    std::uint64_t UnitBase(CDWARFEntry& entry);

    CEntryLocationServices& services_;
    // How many frame-base translations are running.
    int frame_base_depth_ = 0;
};

} // namespace symbols
