#pragma once

// The reader of DWARF versions 2 to 5: the common reader over a file's .debug_info, with the
// readers of the sections beside it. It finds the sections, makes the entry decoder over them,
// makes and holds the line reader of .debug_line, takes the decoder's range and location-list
// readers, and holds the call-frame and macro readers and the type analyser.
//
// The decoder is given both forms of the range and location lists: each unit's lists are read
// from its own version's sections (.debug_ranges and .debug_loc for DWARF 2 to 4,
// .debug_rnglists and .debug_loclists for DWARF 5). With the file's no-source setting on, the line
// reader is made over an empty .debug_line: the file has no source lines.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "symbols/dwarf/cfi/dwarf2_frames.h"
#include "symbols/dwarf/dwarf2/dwarf2_section_readers.h"
#include "symbols/dwarf/dwarf2/dwarf2_sections.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/lines/dwarf2_lines.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/sources/unit_source_passes.h"

class CObjFile;

namespace symbols {

class CFunctionAnalysis;
class CObjFileLineSite;

class CDWARF2 : public CDWARF {
public:
    // The extras that the entry decoder's objects receive: the reader and its line, location-list
    // and range-list readers, none of them owned.
    class CDWARF2DIEExtras : public CDWARFDIEExtras {
    public:
        CDWARF2* reader = nullptr;
        CDWARF2Lines* lines = nullptr;
        CDWARF2LocationList* locations = nullptr;
        CDWARF3Ranges* ranges = nullptr;
    };

    // The reader over the file; the entry decoder is the factory's when one is given, else the
    // version 2 to 5 decoder over the file's sections (EntryDecoderFactory). The call-frame
    // tables are those of .debug_frame and .eh_frame of an ELF file (none for another file).
    explicit CDWARF2(CObjFile* file, const DIEReaderFactory& factory = DIEReaderFactory());
    ~CDWARF2() override;

    // The factory of the version 2 to 5 entry decoder: the two section records, the .debug_addr,
    // range-list, location-list and .debug_line_str descriptors, the symbol context, the file's
    // reporter and its processor family.
    static DIEReaderFactory EntryDecoderFactory();

    CDWARF2* AsDWARF2() override { return this; }
    const char* DebugInfoSectionName() override { return ".debug_info"; }

    // --- Macros, through the macro reader (none without one).
    bool MacroValue(const FileH& file, const char* name, int line, const char*& value,
                    const char** parameters = nullptr) override;
    bool InitMacroNameList() override;
    int MacroNameListSize() override;
    std::vector<const char*> AllMacroNames() override;
    // The registers with locations at the address, from the call-frame tables; without them
    // none, and `found` false.
    std::vector<int> RegistersWithLocationsImpl(std::uint64_t address, bool& found) override;
    // Where the caller's value of a register is at the address, as the call-frame tables say;
    // null without them or without a rule for the register.
    ObjFileExprPtr LocationImpl(int register_number, std::uint64_t address) override;
    using CDWARF::LocationImpl;
    // The CFA rule and where the caller's pc is at the address, as the call-frame tables say.
    ObjFileExprPtr CallFrameAddressImpl(std::uint64_t address) override;
    ObjFileExprPtr ReturnAddressLocationImpl(std::uint64_t address) override;

    // What the version's passes keep beside the common tables: the file numbers of each unit's
    // line program, the units' include directories, the units whose code lies in an overlay, the
    // scope codes (operating mode 1 only), the definitions of class members by their
    // declaration with the definition's lowest address, and the common build's temporary line
    // table.
    struct PassTables {
        UnitFileMap unit_files;
        IncludeDirectoryMap include_directories;
        std::set<std::uint32_t> overlaid_units;
        std::vector<std::pair<std::uint32_t, int>> scope_codes;
        std::map<std::uint32_t, std::pair<std::uint32_t, std::uint64_t>> member_definitions;
        std::vector<AddressLineRecord> temporary_lines;
    };
    PassTables& Passes() { return passes_; }

    // --- The version hooks of the build.
    void FinishBuild() override;
    void ReadDebugInfo() override;
    void NoteUnitOverlay(CDWARFEntry& unit) override;
    void ReadLineTables() override;
    void AnalyseMacros() override;
    void AnalyseFunctionAddresses() override;
    void AnalyseFunctions() override;
    void AnalyseFunctionsNoisePhase1() override;
    void AnalyseFunctionsNoisePhase2() override;
    // Drops the bad scopes and those nested in them from the common list of scopes, and puts
    // every remaining scope with code into the scope sets that the line stages flatten.
    void RemoveScopes() override;
    void CollectAddressScopes() override;
    void MapUnitLines() override;
    // Where the entry lives at the address (a function's frame base with `list_flag`); sets
    // `needs_list` when the answer needs the program running.
    ObjFileExprPtr EntryLocation(const CDWARFEntry& entry, bool* needs_list = nullptr,
                                 std::uint64_t address = 0, bool list_flag = false,
                                 std::uint8_t extra = 0) override;
    ObjFileExprPtr ElementCountExpression(const TypeH& type, std::uint64_t address) override;
    // The element count of an array type: its count expression's one constant, -1 without one.
    int ElementCount(const TypeH& type) override;
    // The element type of an array type: the array of the remaining dimensions, a base type
    // coded in the array's own index, or the element type entry's type.
    std::uint64_t ElementTypeIndex(std::uint64_t index) override;
    void SetProducer(int producer) override;
    bool HasSourceFile(std::uint32_t unit_offset, std::uint32_t file) override;
    std::int64_t UnitFilePosition(std::uint32_t unit_offset, std::uint32_t file) override;
    void ReleaseLineReader() override;
    std::int64_t LineTableCount(std::int64_t& step) override;
    std::int64_t FunctionRecordCount(std::int64_t& step) override;
    std::int64_t FunctionInstanceCount(std::int64_t& step) override;
    std::int64_t NoiseFunctionCount(std::int64_t& step) override;
    CDWARF2Lines* LineReader() override { return lines_.get(); }
    // The line reader as the source passes hold it: the last of them destroys it.
    std::unique_ptr<CDWARF2Lines>& OwnedLineReader() { return lines_; }
    std::shared_ptr<CDWARFDIEExtras> CreateDIEExtras() override;

    // --- The section readers.
    // The version 2 to 5 decoder; null when the factory made another entry reader.
    CDWARF2DIE* EntryDecoder();
    const std::shared_ptr<CDWARF2LocationList>& LocationLists() const { return location_lists_; }
    const std::shared_ptr<CDWARF2Frames>& Frames() const { return frames_; }
    CDWARFMacros* Macros() const { return macros_.get(); }
    const std::shared_ptr<CDWARF3Ranges>& RangeLists() const { return range_lists_; }
    CDWARF2TypeAnalyser* TypeAnalyser() const { return analyser_.get(); }
    // The type handle that a handle stands for, through the type analyser: the entry of bits
    // 8-39 analysed with the flag of bit 0; all ones for an entry not in the store.
    std::uint64_t AnalyseTypeHandle(std::uint64_t handle);
    // The canonical form of a type index is the analyser's answer.
    std::uint64_t CanonicalTypeIndex(std::uint64_t index) override;
    // The .debug_line descriptor the line reader was made over.
    const DebugSectionInfo& LineSection() const { return line_section_; }

protected:
    std::unique_ptr<temp_s> NewTempState() override;
    bool RunLineStage(int progress_id) override;
    bool ScopeSourceAddressesImpl() override;
    std::int64_t SourceScopingEstimate(std::int64_t& step) override;

private:
    // A source pass or a function pass over this reader's services, under its mutex, when a
    // build is under way.
    template <class Result>
    void RunSourcePass(Result (CUnitSourcePasses::*pass)());
    void RunFunctionPass(void (CFunctionAnalysis::*pass)());

    PassTables passes_;
    // The line reader reports through the site, which therefore outlives it.
    std::unique_ptr<CObjFileLineSite> line_site_;
    DebugSectionInfo line_section_;
    // In the order of the reader's own members; destroyed in the reverse order.
    std::unique_ptr<CDWARF2Lines> lines_;
    std::shared_ptr<CDWARF2LocationList> location_lists_;
    std::shared_ptr<CDWARF2Frames> frames_;
    std::unique_ptr<CDWARFMacros> macros_;
    std::shared_ptr<CDWARF3Ranges> range_lists_;
    std::unique_ptr<CDWARF2TypeAnalyser> analyser_;
};

} // namespace symbols
