#pragma once

// The temporary state of a version 2 to 5 read and the first pass after the units are read:
// every recorded function, lexical block and unit range piece gets its address range checked
// against the sections of the program file and its overlays. A good range becomes the entry's
// address value and makes it a scope; a bad one is reported once per unit (when the file
// suppresses repeated warnings) and the function is demoted to the description of a function
// type.
//
// The pass reaches the reader through `CFunctionPassServices`, which the reader implements over
// its own tables and tests over tables of their own. Every entry and offset comes from outside
// data: a record whose entry cannot be found is skipped, and a specification chain ends at a
// missing entry and at an entry it has met before.

#include <cstdint>
#include <string>
#include <vector>

#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/dwarf_name_index.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/sorted_vector.h"

namespace symbols {

class CFunctionPassServices {
public:
    virtual ~CFunctionPassServices() = default;
    virtual CDWARFEntryList& Entries() = 0;
    virtual CDWARFBaseTypes::temp_s& Temp() = 0;
    // The common build's list of scopes.
    virtual SortedVector<std::uint32_t>& Scopes() = 0;
    // The entry index of a .debug_info offset (synthetic ones included); all ones for none.
    virtual std::uint32_t IndexOf(std::uint32_t offset) = 0;
    // The entry at an offset without positioning the DIE reader; null for none.
    virtual CDWARFEntry* EntryAt(std::uint32_t offset) = 0;
    // The offset that the entry's DIE names by DW_AT_specification or DW_AT_abstract_origin
    // (read from the DIE); 0 for none.
    virtual std::uint32_t SpecificationOffset(const CDWARFEntry& entry) = 0;
    // The linkage-name map by entry index.
    virtual const char* LinkageName(std::uint32_t index) = 0;
    virtual void SetLinkageName(std::uint32_t index, const char* name) = 0;
    // The overlay that the offset step map gives for an offset; 0x80000000 for none.
    virtual std::uint64_t OverlayOfOffset(std::uint32_t offset) = 0;
    // Whether the address lies in a section (or, by segment, a loaded segment) of the overlay;
    // 0x80000000 is code outside overlays, -2 (all ones but one) any overlay.
    virtual bool AddressInSection(std::uint64_t address, std::uint64_t overlay,
                                  bool by_segment) = 0;
    // The overlay of the object file at an address; 0x80000000 for none.
    virtual std::uint64_t OverlayAtAddress(std::uint64_t address) = 0;
    // Whether the address lies in a section of any overlay of the file.
    virtual bool AddressInAnyOverlay(std::uint64_t address) = 0;
    virtual bool SuppressRepeatedWarnings() = 0;
    virtual void ReportWarning(int number, const std::string& detail) = 0;
    virtual const char* DebugInfoSectionName() = 0;
    virtual void StartProgress(int stage, std::int64_t total, std::int64_t step) = 0;
    virtual void AdvanceProgress() = 0;
    virtual void ReportMemory(const char* phase) = 0;
    // The reader's scope-code list (kept in operating mode 1 only): 2 unit, 4 function, 5 block.
    virtual void RecordScopeCode(std::uint32_t offset, int code) = 0;

    // What the function analysis adds: the name index, the address-to-symbol map (with the
    // entry's last flag), the definition of a member function at its lowest address, and the
    // fatal end of the build (which does not return).
    virtual NameIndex& Names() = 0;
    virtual void EnterAddress(int space, std::uint64_t address, std::uint32_t index, bool last) = 0;
    virtual void RecordMemberDefinition(std::uint32_t declaration, std::uint32_t definition,
                                        std::uint64_t address) = 0;
    virtual void Abort(int message, const std::string& detail) = 0;
};

// Sizes the new temporary state's lists for a .debug_info of `info_size` bytes and sets its
// counters and overlay state to their starting values.
void PrepareTempState(CDWARFBaseTypes::temp_s& state, std::uint64_t info_size);

// The number of function records and the step of their progress (that number / 512, at least 1).
std::int64_t FunctionRecordCount(const CDWARFBaseTypes::temp_s& state, std::int64_t& step);

class CFunctionAddressAnalysis {
public:
    // Progress stage and messages of the pass.
    static constexpr int kProgressStage = 47413;
    static constexpr int kInvalidRangeWarning = 47622;
    static constexpr int kInvalidRangeDetail = 47623;
    static constexpr int kInvalidOverlayAddress = 47603;
    static constexpr int kOverlayConflict = 47604;

    explicit CFunctionAddressAnalysis(CFunctionPassServices& services) : s_(services) {}

    void AnalyseFunctionAddresses();
    // The entry reached from an offset along the specification chain (through entries whose
    // `pending` is 5); null when an offset has no entry. Ends at an entry met before.
    CDWARFEntry* FollowSpecifications(std::uint32_t offset);

private:
    using Record = CDWARFBaseTypes::FuncBlockRange;
    void check(Record& r, CDWARFEntry& e);
    void functionRule(Record& r, CDWARFEntry& e);
    void invalidate(Record& r, CDWARFEntry& e, bool report);
    void warn(const Record& r, CDWARFEntry& e);
    std::uint64_t ownerOverlay(CDWARFEntry& e);

    CFunctionPassServices& s_;
    // The scopes and bad scopes the pass finds, entered in one merge each at its end (the entry
    // order of the records is not the lists' order).
    std::vector<std::uint32_t> scopes_;
    std::vector<std::uint32_t> badScopes_;
};

} // namespace symbols
