#pragma once

// The DWARF reader of one object file: the high-level symbol table that the file gets when its
// debug information is DWARF. The version 1 reader and the version 2-5 reader derive from
// `CDWARF`, which holds all they share: the entry store with its name index and offset
// resolver, the handle indices of its entries, entry lookup by offset and the reference
// chains, the member sets and the comparisons and edits of the load passes, and the staged
// build of the source-line maps.
//
// Locking: one rule for every reader. Each public operation of `CDWARF` that reads or changes
// the reader's tables takes the reader's recursive mutex for its whole run, so every query and
// every load step of one reader is serialised whoever calls it: the multiplexer's forwarding
// context (which also holds the object-file manager's lock), a load pass, a test. The mutex is
// recursive because operations call one another; the on-demand caches, the offset resolver's
// position and the one DIE reader are only touched under it. The version hooks run under the
// lock of the pass or query that calls them; the few operations that touch no table (the
// handle-kind answers, the directory pair, the writers) take none. Tables reached through the
// accessors (the entries, the symbol context) are read and changed under the caller's hold of
// `Mutex()`.
//
// Outside data decides every link, offset and reference here: a link that is all ones or not
// below the store's size reads as missing, every walk along links is bounded by the store's
// size, and the reference chains stop at an entry they have already visited.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/unordered_map.hpp>

#include "foundation/base/background_release.h"
#include "objfile/obj_file_expr.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/dwarf/die_offset_cursor.h"
#include "symbols/dwarf/dwarf_die.h"
#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/dwarf_hashes.h"
#include "symbols/dwarf/dwarf_made_entries.h"
#include "symbols/dwarf/dwarf_name_index.h"
#include "symbols/dwarf/lines/dwarf_lines.h"
#include "symbols/dwarf/scopes/line_payload.h"
#include "symbols/dwarf/sorted_vector.h"
#include "symbols/dwarf/store/offset_step_map.h"
#include "symbols/dwarf_file_table.h"

class CObjFile;
class CObjFileMux;
class CSectionTable;

namespace symbols {

class CDWARF;
class CDWARF1;
struct CommonBuildState;
class CSymbolContext;
struct OverlayPlacementNote;
struct SymbolProcessingTables;
struct StructureEquivalenceTables;
class CDWARF2;

// The record types of the readers.
class CDWARFBaseTypes {
public:
    virtual ~CDWARFBaseTypes() = default;

    // The reporter of references to offsets that match no entry.
    using CBadOffsetReporter = symbols::CBadOffsetReporter;

    // A gap between two consecutive address ranges of the reader: it starts where the range of
    // `before` ends and ends where the range of `after` starts, both read from the entries each
    // time they are asked.
    struct dw_addr_hole : CHiSymbolTableTypes::address_hole {
        dw_addr_hole(const CDWARFEntry& before_gap, const CDWARFEntry& after_gap)
            : before(&before_gap), after(&after_gap) {}
        virtual ~dw_addr_hole() = default;
        virtual std::uint64_t HoleStart() const { return before->value2; }
        virtual std::uint64_t HoleEnd() const { return after->value; }

        const CDWARFEntry* before;
        const CDWARFEntry* after;
    };

    // A reference from an entry to its specification or abstract origin.
    struct RefToSpec {
        std::uint64_t lpc = ~std::uint64_t(0);
        std::uint32_t ix = kNoEntry;
        std::uint32_t target = kNoEntry;
        std::uint32_t address_space = 0;
        std::uint8_t is_sub_chain = 0;
        std::uint8_t target_is_index = 0;
    };
    struct RefToSpecKey {
        std::uint32_t operator()(const RefToSpec& r) const { return r.ix; }
    };
    using RefsToSpecs = SortedVector<RefToSpec, RefToSpecKey>;

    // Entries still to be appended for one owner.
    struct PendingGroup {
        std::uint32_t owner = kNoEntry;
        CDWARFEntryList entries;
    };
    using PendingGroups = std::map<std::uint32_t, PendingGroup>;

    // Names ordered by their text (null as empty), so equal texts meet whatever pointer they
    // come in.
    struct NameTextLess {
        bool operator()(const char* a, const char* b) const {
            return std::strcmp(a == nullptr ? "" : a, b == nullptr ? "" : b) < 0;
        }
    };
    // Structure, union and class entries by the name they bore when read.
    using StructureGroupMap = std::map<const char*, SortedVector<std::uint32_t>, NameTextLess>;
    // A function's or block's address range, as read.
    // `entry` is an entry index, or the synthetic offset of a range piece until the function
    // address pass turns it into the piece's index; `specification` the .debug_info offset of
    // the specification or abstract origin (0 for none); `linkage_name` null until known.
    struct FuncBlockRange {
        std::uint32_t entry = kNoEntry;
        std::uint64_t low = ~std::uint64_t(0);
        std::uint64_t high = ~std::uint64_t(0);
        std::uint32_t specification = 0;
        const char* linkage_name = nullptr;
    };
    // Where an entry was declared.
    struct DeclarationCoordinate {
        std::uint32_t start = kNoEntry; // the entry index
        std::uint32_t file = 0;
        std::uint32_t line = 0;
    };

    // The temporary state of one load; the version readers add their own parts.
    struct temp_s {
        virtual ~temp_s() = default;
        // One size line per working container, for the reader's memory report.
        virtual void PrintMemoryStats(std::ostream& out) const;
        // Entries the reader makes while it reads, by the range of their offsets: store 1 from
        // 0x80000000, 2 from 0x90000000, 3 from 0xA0000000, 4 from 0xB0000000. Store 0 is not
        // searched by offset.
        CDWARFMadeEntries synthetic[5];
        RefsToSpecs refs_to_specs{"refs_to_specs", true};
        // {definition, declaration} pairs of structure references.
        std::set<std::pair<std::uint32_t, std::uint32_t>> suc_references;
        // Pending member group 4, by synthetic offset.
        PendingGroups pending_members;
        std::uint32_t member_chain_pairs = 0;

        // What the symbol processor fills while the entries are read.
        // References to entries not read yet, by the .debug_info offset they name.
        std::multimap<std::uint32_t, RefToSpec> forward_typerefs;
        // Members without a name, by their parent: (member entry, type reference).
        std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>>
            anonymous_members_tree;
        SortedVector<std::uint32_t> possible_noise_symbols{"possible_noise_symbols"};
        std::vector<FuncBlockRange> funcs_blocks;
        StructureGroupMap structure_groups;
        // Declaration coordinates by entry index; in use unless the marker is all ones.
        std::uint32_t declaration_coordinates_marker = 0;
        SortedVector<DeclarationCoordinate> declaration_coordinates{"declaration_coordinates"};
        // The overlay area and overlay that the entries being read belong to, and whether an
        // overlay branch that matched no overlay was reported (once a reading).
        std::uint64_t current_overlay_area = 0x80000000u;
        std::uint64_t current_overlay = 0x80000000u;
        bool overlay_warning_reported = false;
        // The variables without a value, by entry index.
        SortedVector<std::uint32_t> variables_without_value{"variables_without_value"};
        // The language class of the unit being read and the unit's entry.
        int language_class = 0;
        std::uint32_t current_unit = kNoEntry;
        // The next synthetic offset of each kind: range pieces, made types, made instances.
        std::uint32_t next_piece_offset = 0x90000000u;
        std::uint32_t next_type_offset = 0xB0000000u;
        std::uint32_t next_instance_offset = 0xA0000000u;
        // The units for which each message was reported, by message number.
        std::map<int, std::set<std::uint32_t>> reported_units;

        // What the function analysis of the common build fills.
        SortedVector<std::uint32_t> bad_scopes{"bad_scopes"};
        SortedVector<std::uint32_t> function_instances{"function_instances"};
        SortedVector<std::uint32_t> possible_noise_functions{"possible_noise_functions"};
        // The intermediate declarations whose names the first noise pass took away.
        std::set<std::uint32_t> noise_functions;
    };
};

class CDWARFBase : public CDefaultHiSymbolTable, public CDWARFBaseTypes {
public:
    // How the symbol processor and the DIE decoders reach a reader's tables.
    class CDWARFSymbolContext;

    explicit CDWARFBase(CObjFile* file) : CDefaultHiSymbolTable(file), objfile_(file) {}
    // The object file whose debug information this table reads (not owned).
    CObjFile* OwningObjFile() const { return objfile_; }

protected:
    CObjFile* objfile_;
};

class CDWARF : public CDWARFBase, public CDWARFLineRecords {
public:
    using Guard = std::lock_guard<std::recursive_mutex>;
    // Makes the reader's one entry reader, which reaches the reader through its symbol context.
    using DIEReaderFactory =
        std::function<std::unique_ptr<CDWARFDIE>(CObjFile*, CSymbolContext&, CDWARF&)>;
    using OffsetMap = std::multimap<std::uint32_t, std::uint32_t>;
    using SecondOffsetMap = std::map<std::uint32_t, std::uint32_t>;
    using EntryNumbers = SortedVector<std::uint32_t>;
    using MemberChain = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

    // An address-map record: where a scope's answer starts, its entry, and where the answer
    // ends at the latest: the scope's end, or that of an enclosing scope that ends first.
    struct AddressScopeRecord {
        std::uint64_t start = 0;
        CDWARFEntry* entry = nullptr;
        std::uint64_t end = 0;
    };
    // A record of the file/line index; the source handles number them.
    struct FileLineIndexRecord {
        std::uint32_t file = 0;
        std::uint32_t line = 0;
        std::uint32_t address_record = 0;
    };
    // A record of the address-to-file/line/scope map: where the code of a line starts, the
    // record's position in the file/line index, the entry of the scope that holds it (none when
    // no scope does), the file and line, the row's two flag bytes, whether the record was
    // derived where a scope ends rather than made from a row, and the scope's line payload.
    struct AddressFileLineScopeRecord {
        AddressFileLineScopeRecord() = default;
        AddressFileLineScopeRecord(std::uint64_t at, std::uint32_t index, std::uint32_t entry)
            : start(at), file_line(index), scope(entry) {}
        std::uint64_t start = 0;
        std::uint32_t file_line = 0x80000000u;
        std::uint32_t scope = kNoEntry;
        std::uint32_t file = kNoEntry;
        std::uint32_t line = kNoEntry;
        std::uint8_t pe = 0;
        std::uint8_t eb = 0;
        std::uint8_t derived = 0;
        LinePayload payload;
    };

    // The member sets, which deliver each member of a class once however many definitions
    // describe it.
    class set_succhildren_base_s {
    public:
        explicit set_succhildren_base_s(CDWARF& reader) : reader_(&reader) {}
        virtual ~set_succhildren_base_s() = default;
        // False, leaving the set as it was, when it holds an equal entry.
        virtual bool Insert(CDWARFEntry* entry) = 0;
        virtual std::ostream& Print(std::ostream& out, const char* title) = 0;
        virtual std::vector<CDWARFEntry*> Members() const = 0;

    protected:
        CDWARF* reader_;
    };
    class set_members_type;
    class set_sucbasemembers_type;
    // One half of a members-cache entry: its set and the members already delivered (in the
    // cache, kept in the reader's members pool).
    struct MembersHalf {
        std::shared_ptr<set_succhildren_base_s> set;
        std::pmr::vector<std::pair<std::uint32_t, std::uint32_t>> delivered;
    };

    // One stage of the line build and the two lists of them.
    struct Stage {
        bool (CDWARF::*step)(const Stage&);
        std::int64_t (CDWARF::*estimate)(std::int64_t& step);
        int progress_id;
    };
    struct StageList {
        bool (CDWARF::*run)(const StageList&);
        const Stage* first;
        const Stage* end;
    };

    ~CDWARF() override;

    std::recursive_mutex& Mutex() { return mutex_; }

    // --- Small services.
    // The section table and the low-level symbol table of the reader's object file; null
    // without a file.
    CSectionTable* SectionTable();
    CLoSymbolTable* LoSymbolTable();
    // The process's working directory in `saved`; and back to a directory saved so, releasing
    // the text. Whether the change succeeds is not examined.
    static void CurrentDirectory(std::string& saved);
    static void RestoreDirectory(std::string& saved);
    // A writer of the entry's dump line with those parts, for the dumps that insert it. The
    // entry must outlive the writer.
    using StreamWriter = std::function<std::ostream&(std::ostream&)>;
    static StreamWriter MakeEntryWriter(const CDWARFEntry& entry, std::uint32_t flags);
    // A writer of the DIE that the decoder stands on, through its dump with the shared extras
    // and the indentation. The decoder must outlive the writer.
    static StreamWriter MakeDIEWriter(CDWARFDIE& decoder, std::shared_ptr<CDWARFDIEExtras> extras,
                                      int indent);

    // --- What the symbol processor and the DIE decoders reach through the symbol context.
    CDWARFSymbolContext& SymbolContext() { return *context_; }
    SymbolProcessingTables& ProcessingTables() { return *processing_tables_; }
    // The (overlay, overlay area) handle indices of the object file's overlay with the id and
    // name of an overlay branch (any name when the branch has none): 0x80000000 each for a
    // negative id, all ones each when no overlay matches.
    std::pair<std::uint64_t, std::uint64_t> OverlayHandles(const char* name, std::int32_t id);
    // Whether the .debug_info offset lies in a unit placed in an overlay area, and the placement
    // of the offsets from a unit's on.
    bool OffsetInOverlayArea(std::uint32_t offset);
    void SetOffsetPlacement(const OverlayPlacementNote& note);
    // Registers a namespace entry of the debug information.
    void RegisterNamespace(CDWARFEntry& entry);

    // A numbered warning with its detail, through the multiplexer of the reader's object file
    // (whose settings may suppress it); nothing without one.
    void ReportWarning(int number, const std::string& detail);

    // --- The source-file table, which the object file shares as its file table.
    const std::shared_ptr<CDWARFFileTable>& SharedFileTable() const { return file_table_; }
    // What the file table asks of the reader: whether the line maps are built, and the
    // file/line index's records and their search by line.
    bool LinesRead() const override { return source_maps_built_; }
    std::uint64_t SourceLineRecordCount() const override { return file_line_index_.size(); }
    std::uint64_t FindSourceLineRecord(std::uint64_t file, std::uint32_t line, int search,
                                       int extra) override;
    std::int64_t SourceLineRecordFile(std::uint64_t record) const override;
    // The position in the file/line index of the record for that file and line: the first
    // record with both when there is one, else by the search kind: 0 and 1 the record before
    // (the last one at the end) when it is of the same file, 2 none, 3 the record after (the
    // first one at the start) when it is of the same file, a negative kind the record before
    // (the first one at the start). -1 for none. With `check_overlay`, a record whose address
    // record has no scope, or whose scope lies in an overlay that is not active, is refused.
    std::int64_t SourceIndexForLine(std::uint32_t file, std::uint32_t line, int search,
                                    bool check_overlay);
    void SetLinesRead(bool on) { source_maps_built_ = on; }

    // --- Source queries over the final maps (sourcemaps/). Negative file/line positions name
    // the overlays' records (`OverlayLineMaps`) counted one after another.
    using SourceAddressMap = SortedVector<AddressFileLineScopeRecord>;
    // The address-map position that the file/line record of a source names, sign-extended;
    // the lowest 64-bit number for a bad source.
    std::int64_t AddressMapPositionOfSource(std::uint64_t index);
    bool SourceMapsBuilt() const { return source_maps_built_; }
    // The overlay map that holds a negative position and the position's offset in it; null (and
    // offset 0) when no overlay map holds it.
    const SourceAddressMap* OverlayMapOfPosition(std::int64_t position, std::uint64_t& offset);
    // The address record at a position; the shared empty record (start all ones, file all ones,
    // line 0, no scope) when the position lies beyond its map or before every overlay map.
    const AddressFileLineScopeRecord& AddressRecordOfPosition(std::int64_t position);
    static const AddressFileLineScopeRecord& EmptyAddressRecord();
    // Where the code of a source starts; where it ends (exclusive): at the next record or the
    // end of the record's scope, whichever comes first; 0 without a record or a scope.
    std::uint64_t StartAddressOfSource(std::uint64_t index);
    std::uint64_t EndAddressOfSource(std::uint64_t index);
    // The overlay of the scope of a source's record; all ones without a scope.
    std::uint64_t OverlayIdOfSource(std::uint64_t index);
    // Whether the object file counts the overlay as active: code outside overlays always; with
    // overlays handled, also the overlay selected in its area.
    bool IsOverlayIdActive(std::uint64_t overlay);
    // Whether the file/line record next to the source's has the same file and line.
    bool IsOneOfMany(std::uint64_t index);
    // The search from an address to a source index in an address map: kind 0 at or before (the
    // last line of the scope the address follows), 1 at or before within the function, 2 exact,
    // 3 at or after; the limit bounds kinds 0 and 1 from below and kind 3 from above. -1 for
    // none, -2 for a source in an overlay that is not resolved.
    std::int64_t SourceIndexAtAddress(const SourceAddressMap& map, std::uint64_t address, int kind,
                                      std::uint64_t limit, const CDWARFEntry* previous);
    std::int64_t SourceIndexInOverlay(std::uint64_t overlay, std::uint64_t address, int kind,
                                      std::uint64_t limit);
    // The source index at an address in the final map, choosing among the instances of one line
    // the one whose code holds the address.
    std::int64_t SourceIndexNear(std::uint64_t address, int kind, std::uint64_t limit);
    // Appends the positions of the file/line records of the source's file and line; answers the
    // vector's size.
    std::uint32_t SameLineRun(std::uint64_t index, std::vector<std::uint64_t>& out);
    // The overlay the object file selects at an address; 0x80000000 outside overlay areas.
    std::uint64_t OverlayAtAddress(std::uint64_t address);
    // Whether an address record stands for overlaid code: it has no scope and its address lies
    // in an overlay area.
    bool IsOverlaidRecord(const AddressFileLineScopeRecord& record);

    // The symbol-table operations on sources (FileIndex, FileName and Overlay are brought in
    // with the symbol and type queries).
    using CDefaultHiSymbolTable::CompileDirectory;
    using CDefaultHiSymbolTable::IncludeDirectories;
    using CDefaultHiSymbolTable::IsOneOfMany;
    using CDefaultHiSymbolTable::SourceInfo;
    int HasLines(int) override;
    FileH FileIndex(const SrcH& source) override;
    const char* FileName(const SrcH& source) override;
    int LineNo(const SrcH& source) override;
    std::uint64_t LineStartAddrImpl(const SrcH& source) override;
    std::uint64_t LineEndAddrImpl(const SrcH& source) override;
    OvlH Overlay(const SrcH& source) override;
    bool IsInActiveOverlay(const SrcH& source) override;
    bool IsOneOfMany(const SrcH& source) override;
    int StartLine(const ScopeH& scope) override;
    int EndLine(const ScopeH& scope) override;
    SrcH SourceInfo(const FileH& file, int line, int kind, bool check_overlay) override;
    SrcH SourceInfo(const char* file_name, int line, int kind, bool check_overlay) override;
    SrcH SourceInfoImpl(std::uint64_t address, int kind, std::uint64_t limit) override;
    int ObjectInstances(const SrcH& source, std::vector<SrcH>& out) override;
    // One address per scope that holds statement rows of the line: the lowest of them.
    int LineBreakAddresses(const SrcH& source, std::vector<std::uint64_t>& out,
                           AddressPairs* code = nullptr) override;
    // False for a line of code outside overlays whose rows are none of them statements.
    bool LineHasStatements(const SrcH& source) override;
    // A row where a breakpoint on its line may go, as the line passes find them, with the code
    // range of its sequence.
    // Room for that many more statement rows.
    void ReserveStatementRows(std::uint64_t count);
    void AddStatementRow(std::uint32_t file, std::uint32_t line, std::uint64_t address,
                         std::pair<std::uint64_t, std::uint64_t> code);
    std::vector<OvlH> Overlays(const FileH& file) override;
    // The compile directory of the first unit of the file; the empty text when none is known.
    const char* CompileDirectory(const char* file_name) override;
    const char* CompileDirectory(const FileH& file) override;
    int IncludeDirectories(const char* file_name, std::vector<const char*>& out) override;

    // --- The reader object.
    CDWARFEntryList& Entries() { return entries_; }
    NameIndex& Names() { return *name_index_; }
    DIEOffsetCursor& OffsetResolver() { return resolver_; }
    CDWARFDIE& DIEReader() { return *die_reader_; }
    CDWARFStringPool& StringPool() { return pool_; }
    // The overlay placement and language of stretches of the debug section.
    OffsetStepMap& OffsetSteps() { return offset_steps_; }
    OffsetMap& FirstOffsetMap() { return first_offsets_; }
    SecondOffsetMap& SecondOffsets() { return second_offsets_; }
    std::vector<FileLineIndexRecord>& FileLineIndex() { return file_line_index_; }
    SortedVector<AddressFileLineScopeRecord>& AddressFileLineScopeMap() {
        return addr_file_line_scope_;
    }
    SortedVector<AddressScopeRecord>& AddressScopeMap() { return addr_scope_; }
    // The scope map of an overlay, made empty (with an empty name) when absent.
    SortedVector<AddressScopeRecord>& OverlayAddressScopeMap(std::uint64_t overlay);
    const std::map<std::uint64_t, SortedVector<AddressScopeRecord>>&
    OverlayAddressScopeMaps() const {
        return overlay_scope_maps_;
    }
    // The .debug_info offsets of references that matched no entry, with their referrers.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& BadOffsets() const {
        return bad_offsets_;
    }
    bool IsExecutableFile() const { return is_executable_; }
    bool LoadStarted() const { return load_started_; }
    bool LoadFinished() const { return load_finished_; }
    void SetLoadFinished(bool on) { load_finished_ = on; }
    std::int32_t ElementCountCache() const { return element_count_; }
    int ProcessorFamilyCode() const { return processor_family_; }
    int Producer() const { return producer_; }
    bool ProducerSet() const { return producer_set_; }
    int LineState() const { return line_state_; }
    std::size_t CompileDirectoryBuckets() const { return compile_directories_.bucket_count(); }
    std::size_t LinkageNameBuckets() const { return linkage_names_.bucket_count(); }
    // The pooled name of an entry: the first name given for it stays; null for a null name.
    const char* InternEntryName(const CDWARFEntry& entry, const char* name);
    // The pooled copy of the name given; the entry keeps the first one given for it.
    const char* InternLinkageName(const CDWARFEntry& entry, const char* name);
    // The linkage name recorded for an entry; null when none.
    const char* LinkageNameOf(std::uint32_t number) const;
    // The name registered for an entry in the entry-name map (a unit's compilation directory);
    // null when none.
    const char* EntryNameOf(std::uint32_t number) const;
    // Frees the pooled texts, and with them empties the tables that point to them: the
    // entry-name and linkage-name maps and the name index.
    void ResetStringPool();
    const char* ObjfileSimpleName() override;
    // The number of entries when the staging of the read entries began; 0 before.
    int RawElements() override { return raw_elements_; }
    void SetRawElements(int count) { raw_elements_ = count; }
    // A copy of the list of address holes, which share their records with the reader's.
    std::vector<std::shared_ptr<address_hole>> AddressHoleList() override;
    // The first and second load options of the file's multiplexer (DSP types, overlays);
    // both on without one.
    bool LoadOption0() const;
    bool LoadOption1() const;
    // With the file's memory statistics on and more than 0x10000000 bytes of debug information,
    // the sizes of the working containers under a title, on the debug stream (slot 230): the
    // entries, then the temporary state's and the common build state's containers, in the
    // classic locale.
    void ReportMemory(const char* title);
    // Turns the keys of the first offset map and the values of the second from .debug_info
    // offsets into entry numbers; equal translated keys are all kept, in their former order.
    void ConvertOffsetMaps();

    // The reader versions (slots 183, 184) and their debug section (slot 185).
    virtual CDWARF1* AsDWARF1() { return nullptr; }
    virtual CDWARF2* AsDWARF2() { return nullptr; }
    virtual const char* DebugInfoSectionName() { return nullptr; }
    virtual void SetProducer(int producer);
    // The location of a symbol: none for a bad handle, otherwise the version's location of its
    // entry with the arguments passed on (only the low 8 bits of `extra`).
    ObjFileExprPtr LocationOf(const SymH& symbol, bool* needs_list, std::uint64_t address,
                              bool list_flag, int extra);
    // The version's location of an entry (slot 201); none here.
    virtual ObjFileExprPtr EntryLocation(const CDWARFEntry& entry, bool* needs_list = nullptr,
                                         std::uint64_t address = 0, bool list_flag = false,
                                         std::uint8_t extra = 0);
    using CDefaultHiSymbolTable::ElementCountExpression;
    using CDefaultHiSymbolTable::Location;
    using CDefaultHiSymbolTable::LocationImpl;
    ObjFileExprPtr Location(const SymH& symbol, bool* needs_list, bool list_flag) override;
    ObjFileExprPtr LocationImpl(const SymH& symbol, std::uint64_t address) override;
    ObjFileExprPtr ElementCountExpressionImpl(const TypeH& type, std::uint64_t address) override;
    // The version's element-count expression of an array type; none here.
    virtual ObjFileExprPtr ElementCountExpression(const TypeH& type, std::uint64_t address);

    // The version hooks of the build, in the order the build calls them; each does nothing here
    // (a version reader that reads nothing yet keeps them so).
    virtual void FinishBuild() {}
    virtual void ReadDebugInfo() {}
    // Records the placement of a unit entry (called for every unit through the symbol context).
    virtual void NoteUnitOverlay(CDWARFEntry& /*unit*/) {}
    virtual void AnalyseFunctionAddresses() {}
    virtual void AnalyseFunctions() {}
    virtual void AnalyseFunctionsNoisePhase1() {}
    virtual void AnalyseFunctionsNoisePhase2() {}
    virtual void ReadLineTables() {}
    virtual void AnalyseMacros() {}
    // Whether the line program of the unit at that offset lists a file of that number, as the
    // unit's entries number its files; false here.
    virtual bool HasSourceFile(std::uint32_t /*unit_offset*/, std::uint32_t /*file*/) {
        return false;
    }
    // Resolves a user-defined type reference of version 1; false here.
    virtual bool ResolveUserType(std::uint32_t /*offset*/, CDWARFEntry& /*entry*/) { return false; }
    virtual void ReleaseLineReader() {}
    virtual void RemoveScopes() {}
    virtual void CollectAddressScopes() {}
    // The work of the line-table stage: its count and the step of its progress (0 and 0 here).
    virtual std::int64_t LineTableCount(std::int64_t& step);
    virtual void MapUnitLines() {}
    // The work of the function passes: the count and the step of its progress (0 and 0 here:
    // nothing for the function-address, function, and the two noise passes).
    virtual std::int64_t FunctionRecordCount(std::int64_t& step);
    virtual std::int64_t FunctionInstanceCount(std::int64_t& step);
    virtual std::int64_t NoiseFunctionCount(std::int64_t& step);
    // The version's line reader; null here, and once the version reader has released it.
    virtual CDWARFLines* LineReader() { return nullptr; }
    // The extras the entry reader's dump receives; the plain base here.
    virtual std::shared_ptr<CDWARFDIEExtras> CreateDIEExtras();
    // Ends the build with a fatal numbered error through the object file's reporter (an
    // ObjFile::processing_aborted without a file).
    [[noreturn]] void Abort(int number, const std::string& detail);
    // The number of entries when the build finished; 0 before.
    std::uint32_t BuiltEntryCount() const { return built_entry_count_; }
    void SetBuiltEntryCount(std::uint32_t count) { built_entry_count_ = count; }
    // The version's canonical form of a type index (slot 202); all ones here.
    virtual std::uint64_t CanonicalTypeIndex(std::uint64_t index);
    // The temporary state of the load in progress (slot 229), null outside a load.
    virtual temp_s* TempState() { return workspace_.get(); }
    // The lowest start of the function's range pieces that hold an address, or `start` when
    // that is lower or the function has no such piece.
    std::uint64_t LowestPieceStart(const CDWARFEntry& function, std::uint64_t start);
    // The working containers of the common build, null outside a load.
    CommonBuildState* CommonState() { return common_.get(); }
    // Replaces the temporary state and the common build state by new ones.
    temp_s& ResetTempState();
    void ReleaseTempState();
    // Starts the load: working states, the load-started flag and the processor family (the
    // DSP tools' producer for Quv). Answers the family.
    int StartReaderLoad();

    // --- The processing run (processor/reader_processing.cpp).
    // Builds the reader's tables in one run of passes the first time it is called, also when a
    // pass fails; answers the file table every time.
    std::shared_ptr<CDWARFFileTable> Process();
    // The pass that puts the structures of one name in equivalence classes.
    void EquivalenceStructures();
    // What that pass made: the classes by name and the representatives; null before it ran.
    StructureEquivalenceTables* StructureEquivalence() { return structure_equivalence_.get(); }

    // The sizes of the basic types are the symbol table's, which the debug information's base
    // types may set (SetSize), not the fixed ones of a table without debug information.
    using CDefaultHiSymbolTable::BitScale;
    using CDefaultHiSymbolTable::BitSize;
    using CDefaultHiSymbolTable::Size;
    int Size(int kind) override { return CHiSymbolTable::Size(kind); }
    int BitSize(int kind) override { return CHiSymbolTable::BitSize(kind); }
    int BitScale(int kind) override { return CHiSymbolTable::BitScale(kind); }
    // --- Type sizes, modifiers, parameters and enumerators (types/). A size is an expression:
    // an array's element count may be known only at run time. The context argument is passed
    // on to every nested size and element-count query and read by none; the plain sizes ask
    // with none and take the answer when it is one constant.
    int Size(const SymH& symbol) override { return CHiSymbolTable::Size(symbol); }
    int Size(const TypeH& type) override { return CHiSymbolTable::Size(type); }
    int Modifiers(const TypeH& type) override;
    std::vector<TypeH> ParameterTypes(const TypeH& type) override;
    SymDeque Parameters(const SymH& function) override;
    SymDeque EnumMembers(const TypeH& type) override;
    ObjFileExprPtr SizeExpressionImpl(const SymH& symbol, std::uint64_t context) override;
    ObjFileExprPtr SizeExpressionImpl(const TypeH& type, std::uint64_t context) override;
    // The type indices with the target flag that the version resolved, and what to.
    std::map<std::uint64_t, std::uint64_t>& TargetTypes() { return target_types_; }

    // --- Handle indices.
    using CDefaultHiSymbolTable::IsABadHandle;
    using CDefaultHiSymbolTable::Kind;
    bool IsABadHandle(const SymH& symbol) override;
    bool IsABadHandle(const ListH& list) override;
    bool IsABadHandle(const TypeH& type) override;
    bool IsABadHandle(const ScopeH& scope) override;
    bool IsABadHandle(const SrcH& source) override;
    SymbolKind Kind(const SymH& symbol) override;
    ScopeKind Kind(const ScopeH& scope) override;
    // --- The scope at a code address (scopes/scope_at_address.cpp): the innermost scope of
    // "m_Addr_ScopeMap" that holds it, through the map of the overlay loaded there when the
    // address lies in overlaid code; the null scope (all-ones index) when none does.
    ScopeH ScopeHandleImpl(std::uint64_t address) override;
    std::uint64_t ScopeIndexAtAddress(std::uint64_t address);
    // --- The symbol lists of scopes (scopes/scope_symbol_lists.cpp): the global scope's list
    // (kind 4) from the first entry, a class's members or its namespace's list, a block's or
    // function's children (kind 3), a file's symbols (kind 2) from the first unit of its name;
    // the null list when there is nothing to list. StepScopeList hands out the next symbol of a
    // list of kinds 2 to 4 and moves the list's index past it (all-ones: no symbol).
    ListH ScopeSymsHandle(const ScopeH& scope) override;
    std::uint64_t StepScopeList(std::uint64_t& cursor);
    int AllElements() override;

    // --- Symbol and type queries (queries/symbol_queries.cpp). A bad handle gets the null
    // answer of its kind; none of them fails. (FileIndex, FileName and Overlay are brought in
    // with the source operations above.)
    using CDefaultHiSymbolTable::FileScope;
    using CDefaultHiSymbolTable::LookUp;
    using CDefaultHiSymbolTable::ReturnTypeHandle;
    using CDefaultHiSymbolTable::ScopeHandle;
    using CDefaultHiSymbolTable::Type;
    using CDefaultHiSymbolTable::TypeHandle;
    // The display name, without and with the preference for the linkage name.
    const char* Name(const SymH& symbol) override;
    const char* MangledName(const SymH& symbol) override;
    int NameListSize() override;
    std::vector<const char*> AllNames() override;
    void SetPrintSymbolFull(bool on) override;
    bool PrintSymbolFull() const { return print_symbol_full_; }
    int AddressSpace(const SymH& symbol) override;
    TypeH TypeHandle(const SymH& symbol) override;
    OvlH Overlay(const SymH& symbol) override;
    bool IsNamespace(const SymH& symbol) override;
    bool IsInlined(const SymH& symbol) override;
    ObjFileExprPtr Value(const SymH& symbol) override;
    bool IsAValidLabelSymbol(const SymH& symbol) override;
    std::uint64_t LabelAddrImpl(const SymH& symbol) override;
    // The dump shows the size of a bit-field.
    bool ShowsSize(const SymH& symbol) override;
    SymH SymHandleFromIndex(std::uint64_t number) override;
    // The first entry at the lowest address of the first space of the label map whose lowest
    // address has any.
    SymH FirstLabel() override;
    ListH OverlayedSymbols(const OvlH& overlay) override;
    // The one-scope look-up of each scope from `from` outwards up to `to`, then of `to`; a scope
    // met a second time ends the walk.
    int LookUp(const ScopeH& from, const ScopeH& to, const char* name, std::vector<SymH>& out,
               int address_space) override;
    BasicType Type(const TypeH& type) override;
    bool HasDSPTypes() override;
    bool IsDSPType(const TypeH& type) override;
    int AddressSpacePtrRef(const TypeH& type) override;
    TypeH ReferencedHandle(const TypeH& type) override;
    TypeH PointedToHandle(const TypeH& type) override;
    TypeH PointedMembHandle(const TypeH& type) override;
    TypeH ReturnTypeHandle(const TypeH& type) override;
    bool IsUnion(const TypeH& type) override;
    const char* TagName(const TypeH& type) override;
    // The tag qualified by the namespaces and classes that enclose its declaration
    // (types/type_parts).
    const char* QualifiedTagName(const TypeH& type) override;
    // The name qualified by the namespaces and classes that enclose the entry's declaration, as
    // the type texts write it (types/type_parts).
    const char* ScopeQualifiedName(CDWARFEntry& entry, const char* name);
    // The name of a DW_TAG_typedef entry whose own type handle this is (queries/typedef_names).
    const char* TypedefName(const TypeH& type) override;
    // From the DIEs of the declaration, past its qualifiers (queries/typedef_names).
    TypeH TypedefUnderQualifiers(const TypeH& type, bool element) override;
    // From the entry's DIE, or the declaration its definition completes (queries/typedef_names).
    bool IsVirtualMember(const SymH& symbol) override;
    SymH EnumElement(const TypeH& type, std::uint64_t value) override;
    // The reader makes no types at run time.
    TypeH MakeBasicTypeHandle(int kind, int byte_size, int bit_size, int scale) override;
    TypeH MakePtrHandleFrom(const TypeH& type, int address_space) override;
    TypeH MakeRefHandleFrom(const TypeH& type, int address_space) override;
    // Forgets the offset resolver's position and the symbol-to-type cache.
    void ResetCaches() override;
    // The lowest start address of a function over its range pieces: its own value directly
    // inside a unit; otherwise the smallest low address of the entry and of the reader's pieces
    // among its following siblings whose range is not empty, its value when none is.
    std::uint64_t LowestStartAddress(CDWARFEntry& function);
    // The highest end address over the entry and the pieces among its following siblings.
    std::uint64_t HighestEndAddress(const CDWARFEntry& entry);
    // The overlay handle of the overlay that holds the code of the entry's offset.
    OvlH OverlayOfEntry(const CDWARFEntry& entry);
    // Whether the code of the entry's offset is outside every overlay or in a mapped one.
    bool InActiveOverlay(const CDWARFEntry& entry);
    // Three blanks for each level.
    static std::string IndentText(int level);
    // What each handle kind's text is followed by (queries/symbol_queries_printers.cpp): the
    // entry number in hexadecimal and the kinds of the index, or the name of a special or bad
    // handle.
    void PrintHandleDetail(std::ostream& out, const SymH& symbol) override;
    void PrintHandleDetail(std::ostream& out, const TypeH& type) override;
    void PrintHandleDetail(std::ostream& out, const ScopeH& scope) override;
    void PrintHandleDetail(std::ostream& out, const SrcH& source) override;
    void PrintHandleDetail(std::ostream& out, const ListH& list) override;
    // In the file's operating mode 1 with its display of the producer's overlay map on: a title,
    // then per record of the offset-to-overlay map its position, start offset, overlay area
    // and overlay. Answers true.
    bool DumpOffsetOverlayMap(std::ostream& out);
    // In operating mode 1 with the display of symbol names on, once (the display is switched
    // off): the title and every name of the name index with its entries. Answers true.
    bool DumpNameIndex(std::ostream& out, const char* title);

    // --- Scope queries (queries/scope_queries.cpp).
    ScopeH ScopeHandle(const SymH& symbol) override;
    SymH SymHandle(const ScopeH& scope) override;
    TypeH TypeHandle(const ScopeH& scope) override;
    bool IsNamespace(const ScopeH& scope) override;
    FileH FileIndex(const ScopeH& scope) override;
    const char* FileName(const ScopeH& scope) override;
    ScopeH FileScope(const ScopeH& scope) override;
    ScopeH FileScope(const FileH& file) override;
    ScopeH FuncScope(const ScopeH& scope) override;
    OvlH Overlay(const ScopeH& scope) override;
    std::uint64_t StartAddrImpl(const ScopeH& scope) override;
    std::uint64_t EndAddrImpl(const ScopeH& scope) override;
    // A structure or class; a named union; a scoped enumeration (its enumerators in its scope).
    static bool IsClassScopeEntry(const CDWARFEntry& entry);

    // --- Enclosed scopes and address ranges (queries/enclosed_scopes.cpp).
    int EnclosedScopes(const ScopeH& scope, std::vector<ScopeH>& out) override;
    // Appends the scope of the child, of the kind its record kind gives (tag class, func
    // function, block otherwise), unless it is bad; the first scope of the pair is replaced by
    // the second.
    void AppendChildScope(const std::pair<ScopeH, ScopeH>& from_to, std::vector<ScopeH>& out,
                          const CDWARFEntry& child);
    AddressPairs AddressRangesImpl(const ScopeH& scope) override;

    // The symbol class of a record kind and the handle's kind code of a type class (its base-type
    // code with the fixed-point kinds folded).
    static int SymbolClassOf(int record_kind);
    static int KindCodeOf(int type_class);
    // The handle's kind code of an entry's type: a reference whose flag is set is an rvalue
    // reference.
    static int KindCodeOfEntry(const CDWARFEntry& entry);
    // The entry number of a handle's index.
    static std::uint32_t EntryNumberOf(std::uint64_t index) {
        return static_cast<std::uint32_t>(index >> 8);
    }
    // --- Scope navigation (navigation/). The scope that declares an entry, given the entry it
    // was found through (a member's declaration or definition, or none): all ones for none.
    std::uint64_t DeclarationScopeIndex(CDWARFEntry* entry, CDWARFEntry* partner);
    using CDefaultHiSymbolTable::EnclosingScope;
    ScopeH EnclosingScope(const SymH& symbol) override;
    // The scope around a scope: a member function defined at file level lies in its class
    // unless `lexical` asks for its unit's file; the null scope above the global scope.
    ScopeH EnclosingScope(const ScopeH& scope, bool lexical) override;
    // The frame base of the function active at the address; none when no function is.
    ObjFileExprPtr FrameBaseImpl(std::uint64_t address) override;
    // The file scope of the first unit of that name, and the class that declares a member
    // function defined outside it (through its declaration); all ones for none.
    std::uint64_t FileScopeIndexByName(const char* name);
    std::uint64_t OutOfLineMemberScopeIndex(CDWARFEntry& function);
    ScopeH FileScope(const char* name) override;
    ScopeH ScopeHandle(const TypeH& type) override;
    TypeH ClassFromHandle(const TypeH& type) override;
    ScopeH ScopeHandleFromIndex(std::uint64_t index, bool is_entry_index) override;
    ScopeH SourceScope(const SrcH& source) override;
    // Appends the include directories of the first unit of the file's name; answers how many.
    using CHiSymbolTable::IncludeDirectories;
    int IncludeDirectories(const FileH& file, std::vector<const char*>& directories) override;
    // The names of the class-name index, in its order.
    std::vector<const char*> AllTypes() override;
    // Records the shared name of two types of one name; answers false.
    bool EquivalentFromAnalysedDebugInfo(const TypeH& first, const TypeH& second) override;
    // --- Name look-up (navigation/name_lookup.cpp): the symbols of a name with the scopes that
    // declare them, in every scope, the global scope or one scope; an address space of -1
    // finds nothing, -2 any (the spaces count on Korva and Quv files only).
    using ScopedSymbols = std::vector<std::pair<ScopeH, SymH>>;
    int LookUpScopedSymbols(const ScopeH& scope, const char* name, ScopedSymbols& out,
                            int address_space);
    bool PassesAddressSpace(const CDWARFEntry& entry, int address_space) const;
    // --- The dumps of the scope index table, the element walk and the raw entries (mapdumps/).
    // Each writes with the debug indentation off, on again afterwards in operating mode 1 only.
    // Under the file's DisplayScopeMap setting: the scope index table, each place with its scope
    // kind and the line of its entry. Answers 1.
    int DumpScopeIndexTable(std::ostream& out);
    // The number of symbols the table's walk yields (at most the number of entries; none after a
    // fatal load), counted once and then kept; the first count dumps the elements (slot 3).
    std::int32_t Elements() override;
    // In operating mode 1 under the file's DisplayElements setting: each symbol of the walk.
    void DumpElements(std::ostream& out);
    // The table's symbol printer, after the debug indentation and the line of the symbol's
    // entry while the print-full flag is set; a bad handle prints nothing (slot 4).
    std::ostream& Print(std::ostream& out, const SymH& symbol, std::uint64_t address,
                        std::uint64_t fallback) override;
    // Under the file's symbol-map "all" flag or its DIE-map display: the number of entries and
    // the line tables, then every entry (without `per_range`), or the symbol offset ranges of
    // the file's settings; with none, the range of the symbol-map value, or else one symbol map
    // file per compile unit beside the program file (its ranges then join the settings' list).
    // Answers 1.
    int DumpRawSymbols(std::ostream& out, bool per_range);
    // The entries from the one at offset `first` up to the one at `last` (all ones: no bound),
    // their children and, with the DIE-map display, their raw attributes.
    void DumpSymbolOffsetRange(std::ostream& out, std::uint32_t first, std::uint32_t last);
    // The name of a compile unit's symbol map file: the program's base name, the unit's range and
    // its source name (the last part of the unit's name, up to its last ':'), of any length.
    static std::string SymbolMapFileName(const std::string& program_base, std::uint32_t first,
                                         std::uint32_t end, const std::string& unit_name);
    // Links every recorded out-of-class definition of a static member with its member, which
    // queries otherwise do on first ask, so that the maps of the two are whole for their dumps.
    void ResolveStaticMemberLinks();
    // The table's one-scope look-up: the symbols of the name-look-up above, without their
    // scopes.
    int LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out,
               int address_space) override;
    // Appends (offset, scope kind) to the scope index table, in operating mode 1 only: the
    // table that ScopeHandleFromIndex reads when not given an entry number.
    void RecordScopeIndexEntry(std::uint32_t offset, std::uint32_t scope_kind);
    // The element type of an array type (the reader version's element operation; all ones
    // when the type is no array or the reader has none), and its handle.
    virtual std::uint64_t ElementTypeIndex(std::uint64_t) { return ~std::uint64_t(0); }
    using CDefaultHiSymbolTable::ElementHandle;
    TypeH ElementHandle(const TypeH& type) override;
    // The name a symbol is shown by, with `linkage` its linkage name when it has one; never
    // null.
    const char* SymbolDisplayName(const SymH& symbol, bool linkage);
    std::uint64_t MakeTypeIndex(const CDWARFEntry* entry, int kind_code, int target_flag);
    std::uint64_t TypeIndexOfEntry(const CDWARFEntry& entry);
    std::uint64_t SymbolIndexOfEntry(const CDWARFEntry& entry);
    // The symbol index of the entry once its type is complete: after the load, an entry whose
    // type is still pending is completed first, so that its index carries its type's kind.
    std::uint64_t CompletedSymbolIndex(const CDWARFEntry& entry);
    // The iteration cursor of an entry: its symbol index, a typedef's once its type is complete.
    std::uint64_t cursorOfEntry(const CDWARFEntry& entry);
    static std::uint64_t ScopeIndexOfEntry(const CDWARFEntry& entry, int scope_kind) {
        return std::uint64_t(entry.index) << 8 | std::uint64_t(scope_kind & 7);
    }
    std::uint64_t ParentScopeIndex(const CDWARFEntry* entry);
    std::uint64_t ScopeIndexOfAddressRecord(std::uint64_t address,
                                            const AddressScopeRecord& record);
    // The search of one address-to-scope map; an overlay mark sends it to the overlay's map
    // when overlays is set.
    std::uint64_t ScopeIndexInMap(SortedVector<AddressScopeRecord>& map, std::uint64_t address,
                                  bool overlays);
    std::uint64_t ScopeIndexInOverlayAt(std::uint64_t address);
    // The steps of the scope lists: the symbol's index, the list's index moved past it (into the
    // next unit with children for the global list); the compile unit around an entry; the next
    // unit after one, of the same name when asked.
    std::uint64_t AdvanceScopeList(const CDWARFEntry& symbol, std::uint64_t& cursor,
                                   std::uint64_t limit);
    std::uint64_t StepScopeListOfScope(std::uint64_t& cursor, const CDWARFEntry* at);
    std::uint64_t StepScopeListOfFile(std::uint64_t& cursor, const CDWARFEntry* at);
    std::uint64_t StepScopeListOfGlobals(std::uint64_t& cursor, const CDWARFEntry* at);
    // The next sibling of a list's walk, none once the walk has taken as many steps as the store
    // has entries.
    const CDWARFEntry* NextSiblingInList(const CDWARFEntry* entry, std::size_t& steps);
    const CDWARFEntry* UnitOfEntry(const CDWARFEntry* entry);
    const CDWARFEntry* NextUnitAfter(const CDWARFEntry& unit, bool same_name);
    // The unit entries in store order, with the position of each one's next unit of the same
    // parent and of its next unit of the same parent and name (all ones for none): made on
    // first use, made again once the store has changed.
    struct UnitsInStoreOrder {
        std::uint64_t generation = ~std::uint64_t(0);
        std::vector<std::uint32_t> units;
        std::vector<std::uint32_t> next_unit;
        std::vector<std::uint32_t> next_of_name;
    };
    const UnitsInStoreOrder& UnitOrder();
    std::uint64_t TypeIndexOfSymbol(std::uint64_t symbol_index);
    // Clears the symbol-to-type cache (slot 137).
    void ResetSymbolTypeCache();
    TypeH CanonicalTypeHandle(const CObjFileMux& mux, const TypeH& type);
    SymH MakeHiSymHandle(const CObjFileMux& mux, const CDWARFEntry* entry);
    TypeH MakeHiTypeHandle(const CObjFileMux& mux, const CDWARFEntry* entry);
    ScopeH MakeHiScopeHandle(const CObjFileMux& mux, const CDWARFEntry* entry, int scope_kind);
    ListH MakeHiSymListHandle(const CObjFileMux& mux, const CDWARFEntry* entry, int count,
                              int list_kind);
    bool IsEntryIndex(std::uint64_t index);
    int SymbolSizeOfEntry(const CDWARFEntry* entry);
    SymH MakeSymbolHandle(const CObjFileMux& mux, std::uint64_t index);
    TypeH MakeTypeHandle(const CObjFileMux& mux, std::uint64_t index);
    ScopeH MakeScopeHandle(const CObjFileMux& mux, std::uint64_t index);
    SrcH MakeSourceHandle(const CObjFileMux& mux, std::uint64_t index);
    // The type handle of a symbol handle: the handle itself when bit 0 is set, else index + 1.
    TypeH SymbolTypeHandle(const SymH& symbol);
    TypeH SymbolTypeHandle(const TypeH& type);
    static ScopeH SubstituteScope(const std::pair<ScopeH, ScopeH>& from_to, const ScopeH& scope);

    // --- The label map: for each address space, the code and data addresses at which the
    // reader has symbols, with the entries at each address (the symbol processor's address
    // map, which the load passes fill).
    // Takes away the addresses that lie in no section of the file (every address is kept for
    // the Korva family) and the spaces left empty, then dumps the map (slot 132). Answers true.
    bool InitLabelMap() override;
    // The symbols at one address: position 0 the first address at or after it (the highest
    // when none is), 1 the last at or before it, 2 the address itself, 3 the first at or after
    // it. Space -1 is none, -2 every space in ascending order. Functions go to the front of
    // `out`, the others to the back; answers the number added (slot 154).
    int LabelsImpl(std::uint64_t address, int position, SymDeque& out, int space) override;
    // One label per address of [start, end]: the first entry of the address whose overlay is
    // loaded (slot 155).
    int LabelsImpl(std::uint64_t start, std::uint64_t end, LabelEntries& out, int space) override;
    // The first symbol of the next address of the label's space that has any; the null handle
    // for the last label and for a label whose address is not in the map (slot 135).
    SymH NextLabel(const SymH& label) override;
    // The variables of space 0, by address (slot 106).
    SymDeque AllStaticGlobalVariables() override;
    // With the file's operating mode 1 and its label display on, the label map under a title
    // per space, once unless forced. Answers 1.
    int DumpLabelMap(std::ostream& out, bool force);

    // --- Declaration coordinates: where each named entry was declared, as (entry, file-table
    // index, line), ascending by entry.
    // Turns the raw (entry, unit file number, line) triples that the symbol processor noted
    // into the table; a triple whose entry, unit or file is not known is dropped, and the
    // first triple of an entry wins. Dumps the table at its end.
    void AnalyseSymbolCoordinates();
    // The coordinates a symbol's entry is declared at: its own, else those of the entries its
    // specification or abstract origin leads to.
    std::optional<DeclarationCoordinate> referredCoordinate(const CDWARFEntry& entry);
    // With the object file's file-symbols entry map on: each unit (src_file) entry whose DIE has
    // a low_pc, its DIE in raw form through the entry reader's dump with the reader's extras,
    // then a blank and the unit's name. The verbose dumps run it for a version 1 reader, whose
    // units the raw symbol dump of versions 2 to 5 does not print.
    void DumpSymbols(std::ostream& out, int indent);
    // --- Anonymous members and pending entries (anonymous/). The members of an unnamed
    // structure or union member (or of an unnamed object of such a type) become visible in the
    // scope that holds it, as entries the reader makes: each a copy of the member with its own
    // offset and a location of its own (the holder's location plus the member's offset); the
    // members of a nested unnamed member are copies of those made for it. Nothing happens
    // without recorded unnamed members.
    void AnalyseAnonymousMembers();
    // Appends the entries staged while the units were read and the made members to the store,
    // numbered and linked into the tree: range pieces and group-1 entries as the last children
    // of their owner, instance copies after the last child of their parent, made members after
    // the last child of their holder's parent. Records the count of entries read.
    void AppendPendingEntryGroups();
    // One made member: a copy of `member` (a member of the holder's type, or an entry made for a
    // nested unnamed member) into `group`, located at the holder's location plus the member's
    // offset. `first` says whether it is the group's first entry, and is cleared.
    void MakeSyntheticMember(const CDWARFEntry& member, const CDWARFEntry& owner,
                             PendingGroup& group, bool& first, const ObjFileExprPtr& location);
    // How many members the pass makes at most.
    std::size_t MadeMemberLimit() const;
    // The location recorded for a made member's offset; null when none is.
    ObjFileExprPtr SyntheticLocation(std::uint32_t offset) const;
    const std::map<std::uint32_t, ObjFileExprPtr>& SyntheticLocations() const {
        return synthetic_locations_;
    }
    // The chains of unnamed members: for each recorded (member, type) pair, the pair as
    // (type, member) followed depth first by the unnamed members inside the type.
    std::vector<MemberChain>& InvertedTypeChains() { return inverted_chains_; }
    // The entry number of the offset 0x80000000 for the version 1 reader; -1 otherwise.
    std::int32_t FirstSyntheticEntry() const { return first_synthetic_entry_; }
    // Replaces the recorded types' offsets by entry numbers and builds the chains, with the
    // members tree dumped before and the chains after.
    void InvertTypeChains();
    // --- The dumps of the unnamed members (under the file's display settings): one entry with
    // its indentation; a chain of siblings from an entry, following type references and
    // descending into children, without recursion and bounded by the store; one chain; the
    // chains (of the type `index`, or all for -1); the members tree (of the key `index`, or all
    // for -1).
    void PrintTypeChainEntry(std::ostream& out, unsigned depth, const CDWARFEntry& entry,
                             bool raw_attributes, bool named_too);
    void PrintTypeChain(std::ostream& out, const CDWARFEntry& entry, const CDWARFEntry* bound,
                        unsigned depth, bool descend, bool raw_attributes, bool named_too);
    void PrintInvertedChain(std::ostream& out, const MemberChain& chain);
    void DumpInvertedTypeChains(std::ostream& out, std::int64_t index);
    void DumpAnonymousMembersTree(std::ostream& out, std::int64_t index, unsigned depth);
    // Under the file's namespace-map display: the named namespaces with the parts of each at
    // its lowest depth and the deeper parts inside them, the enclosing names of the nested
    // ones, and the anonymous namespaces by unit.
    void DumpNamespaces(std::ostream& out);
    // The position in the line program's file list of the unit at that offset of the file that
    // the unit's entries name by that number; -1 when the program lists none (here always).
    virtual std::int64_t UnitFilePosition(std::uint32_t /*unit_offset*/, std::uint32_t /*file*/) {
        return -1;
    }
    // With the file's declaration-coordinates display on, the table grouped by unit and file.
    void DumpDeclarationCoordinates(std::ostream& out);
    SortedVector<DeclarationCoordinate>& SymbolDeclarationCoordinates() {
        return symbol_coordinates_;
    }
    // The file and line where a named symbol was declared; the null file and 0 when the table
    // has none for it (slot 47).
    std::pair<FileH, int> DeclarationCoordinates(const SymH& symbol) override;

    // --- Entry lookup and reference chains.
    CDWARFEntry* FindDIE(std::uint32_t offset, bool position_reader);
    CDWARFEntry* FollowSpecificationChain(CDWARFEntry* entry);
    void CollectNamespacePath(const CDWARFEntry& entry, std::vector<const char*>& names);
    // --- Namespace tables (namespaces/): the parts of each namespace, each opening of it in a
    // unit being an entry of its own, filed while the entries are read. Named namespaces by
    // name and nesting depth; the anonymous ones (and the other unnamed kinds) by depth and
    // unit; the enclosing namespace names of the named ones nested in a namespace, innermost
    // first. Entry numbers ascend in each vector, each once.
    using NamespaceTable = boost::unordered_map<std::string, std::map<std::uint32_t, EntryNumbers>>;
    using NamespaceGroups = std::map<std::uint32_t, std::map<std::uint32_t, EntryNumbers>>;
    using NamespaceNameLists = std::map<std::uint32_t, std::vector<const char*>>;
    const NamespaceTable& NamespaceParts() const { return namespace_table_; }
    const NamespaceGroups& AnonymousNamespaceParts() const { return namespace_groups_; }
    const NamespaceNameLists& NamespaceNames() const { return namespace_name_lists_; }
    // Whether the entry lies in an anonymous namespace (it or one of its ancestors is one);
    // `plain` is cleared when a named namespace (or one of the third kind) lies on the way.
    // Once the load has finished, `list` becomes the namespace-list index of the entry's first
    // child when it has one; all ones otherwise.
    bool NamespaceListStart(std::uint32_t number, std::uint64_t& list, bool& plain);
    // Moves the cursor to the symbol index of the first child of the next part of the
    // namespace (with `from_start`, of its first part); the cursor is left as it was when no
    // part is found. Answers true when the namespace's list ends here.
    bool NextNamespacePart(CDWARFEntry& ns, std::uint64_t& cursor, bool from_start);
    // The symbols of a namespace, over all its parts (slot 41); the null list for a symbol
    // that is no namespace or a namespace with nothing to list.
    ListH NamespaceSymsHandle(const SymH& symbol) override;
    // --- Reference chains and the specification fix-ups (fixups/).
    // Moves `position` back to the start of the next chain of the reference list, which the
    // caller walks from its end, and resolves that chain along the records whose entries the
    // targets name: `definition` is the entry of its first record, `space` that record's
    // address space, `declaration` the entry the last record refers to (null when none). A
    // record met again ends the chain. A nameless definition takes the declaration's name; the
    // entries of the later records are removed as duplicates.
    void ResolveReferenceChain(RefsToSpecs& list, std::size_t& position, CDWARFEntry*& definition,
                               CDWARFEntry*& declaration, std::uint32_t& space);
    // The entries that the fix-ups merged into another one, of the last load.
    const EntryNumbers& RemovedDuplicates() const { return removed_duplicates_; }
    // Puts a named entry at an address of the label map (nothing for an address of all ones or
    // the space -1); with `set` the address becomes the entry's value. And takes an entry away
    // from its space and address, dropping what is left empty.
    void InsertLabel(CDWARFEntry& entry, int space, std::uint64_t address, bool set);
    void RemoveLabel(const CDWARFEntry& entry);
    // The load passes that join each definition with its declaration ("FixupRefsToSpecs", then
    // the structure definitions, "FixupSUCTagRefsToSpecs"), and the one that hides the
    // declarations that describe nothing the program has ("RemovePossibleNoiseSymbols").
    void FixupRefsToSpecs();
    void FixupSUCTagRefsToSpecs();
    void RemovePossibleNoiseSymbols();
    // An address for a declaration without one: that of a located entry of the same name and
    // namespace path, else that of the ELF symbol of its linkage name. False when none is found.
    bool FindNoiseSymbolAddress(CDWARFEntry& candidate);

    // --- Member sets and entry comparison.
    static void MakeMemberSet(MembersHalf& half, bool base, CDWARF& reader);
    // The members (or base members) of a structure, union or class: the shared null list for
    // another type or a type without any, else a list of its members, each once over the
    // class's definition parts, first made on the first ask and kept.
    ListH SUCMembersHandle(const TypeH& type) override;
    ListH SUCBaseMembersHandle(const TypeH& type) override;
    ListH MembersListHandle(const TypeH& type, bool base);
    // The class equivalence group that holds the entry (its definition parts, ascending): the
    // first group of the entry's name in the class-name index that contains its number; the
    // reader's empty group when none does, before the structures are grouped, or for null.
    const EntryNumbers& FindEquivalenceGroup(const CDWARFEntry* entry);
    // Whether the equivalence pass made the class whose first part is the entry and found that
    // every later part holds base-class and data-member entries only, the first part's one for
    // one (so a later part adds nothing to a members list that the first part's alone covers).
    bool CopiesHoldDataOnly(std::uint32_t first_part);
    // The members-cache entry of a class key (the lowest number of its group), made with new
    // member sets on first use; an existing entry is left as it is.
    std::pair<MembersHalf, MembersHalf>& MembersEntry(std::uint32_t key);
    void EnsureMembersEntry(std::uint32_t key) { MembersEntry(key); }
    // The half (the base members' with `base`) of a class that a cursor shares: that of the
    // group's first number when the group is not empty, else that of the key. The key all ones
    // serves positions without a class: its half is handed out empty every time.
    MembersHalf& MembersCacheHalf(const std::vector<std::uint32_t>& group, std::uint32_t key,
                                  bool base);
    // Whether the entry is a base-class member (its DIE an inheritance entry).
    bool IsInheritanceEntry(const CDWARFEntry& entry);
    // The version's answers to the one-scope look-up and to the class scope of a member
    // function; -1 and all ones here: the common answers hold.
    virtual int CollectScopeSymbols(const ScopeH& /*scope*/, const char* /*name*/,
                                    const NameIndex::Numbers& /*found*/, ScopedSymbols& /*out*/,
                                    int /*overlay*/) {
        return -1;
    }
    virtual std::uint64_t MemberScopeHandle(const CDWARFEntry& /*entry*/) {
        return ~std::uint64_t(0);
    }
    // Whether two definitions of a structure, union or class lay out the same data: the same
    // base-class and data-member entries in the same order, alike in name, kinds, value form and
    // value (a location by its operations). Member functions and nested types do not count: a
    // unit describes only those it uses. With `b_has_more`, also tells whether the second has a
    // child other than a base-class or data-member entry (it is told only when the layouts were
    // compared whole, that is when they are alike).
    bool SameDataLayout(const CDWARFEntry& a, const CDWARFEntry& b, bool* b_has_more = nullptr);
    // What the members walk delivers for a member entry: a static data member or member
    // function as its first out-of-class definition (itself when it has none and is named), a
    // made-up member, or a named member that is no base class; null for anything else.
    CDWARFEntry* DeliveredMember(CDWARFEntry& member);
    // The diagnostic dumps of a member-list cursor (its kind, position, class group with the
    // children of each part, what its class delivered, and its two indices) and of what a
    // members-cache half holds: the members not yet seen and the pairs delivered.
    std::ostream& DumpMemberListCursor(const struct MemberListCursor& cursor, std::ostream& out,
                                       bool indent_first);
    std::ostream& DumpMembersSeen(const MembersHalf& half, std::ostream& out, bool continued);
    // Completes the member list of the class that holds the entry when its set is still held,
    // and answers the half the list's cursor shares (kind 1 the base members).
    MembersHalf& MemberListHalf(const CDWARFEntry* member, int list_kind);
    // The list steps: the symbol at the list's position, the list moved past it (the null list
    // once a step would not move it); and the number of symbols the list still yields. Every
    // kind of list; the empty list (kind 7) yields nothing.
    SymH NextSymHandle(ListH& list) override;
    int Count(const ListH& list) override;
    // The line stage of both versions that takes the removed scopes away and collects those with
    // code (progress 47423): false, ending the line stages, when there are no scopes; true for
    // any other stage.
    bool RunScopeCollectionStage(int progress_id);
    // --- Symbol iteration and the list steps (iteration/). A cursor is a symbol index (or all
    // ones for none) for the iteration, a list index for a list; every move goes forward in the
    // store, so a walk over damaged links ends.
    // The first symbol a user can name, in pre-order of the entry tree; and the symbol at `it`,
    // with `it` moved to the next one (the null handle after the last). With nothing left the
    // null handle is answered and `it` becomes the null handle too.
    SymH first_symbol() override;
    SymH iterate(SymH& it) override;
    // The pre-order successor of the cursor's entry (past its subtree when `skip_children`):
    // the cursor becomes its symbol index, all ones when there is none; answers the cursor.
    std::uint64_t NextEntry(std::uint64_t& cursor, bool skip_children);
    // The type kind of a cursor, the fixed-point kinds read back from the entry.
    int ExactTypeKind(std::uint64_t cursor);
    // Moves the cursor on to the next entry at which a step can hand something out.
    void NormaliseSymbolCursor(std::uint64_t& cursor);
    // One step of the iteration: the symbol index handed out (all ones for none), the cursor
    // moved on past it and normalised.
    std::uint64_t NextIteratedSymbol(std::uint64_t& cursor);
    // One step of a list of any kind: the symbol index handed out (all ones for none) and the
    // list index moved past it; all ones once a step would not move it.
    std::uint64_t StepSymbolList(std::uint64_t& index);
    // The number of symbols a list still yields, counted at most over as many steps as the
    // store has entries; the count (31 at most) is written into the list's count field.
    int CountInto(ListH& list);

    // --- Static member definitions: a static data member or member function declared in its
    // class (the proxy) and defined outside it.
    // Class name (pooled pointer) -> class entry -> member definition entry -> its address.
    using ClassDefinitionMap =
        std::map<const char*, std::map<std::uint32_t, std::map<std::uint32_t, std::uint64_t>>>;
    // Records that the member definition at that address belongs to the class; the first
    // address recorded for a definition stays.
    void AddClassMemberDefinition(const CDWARFEntry& cls, const CDWARFEntry& definition,
                                  std::uint64_t address);
    const ClassDefinitionMap& ClassDefinitions() const { return class_definitions_; }
    // The specification fix-ups' record of a definition of a class member declaration.
    void RecordStaticMemberDefinition(CDWARFEntry& definition, CDWARFEntry& declaration);
    // Links a definition at an address to its declaration directly; a pair already linked is
    // not linked again.
    void LinkDefinition(CDWARFEntry& declaration, CDWARFEntry& definition, std::uint64_t address);
    // The static definitions of a class member variable or member-function type, lowest first,
    // found on first ask among the class's recorded definitions; null when it has none.
    const std::set<std::uint32_t>* StaticDefinitionsOf(CDWARFEntry& entry);
    // The proxy of a definition (found on first ask along its specification chain), and the
    // same for a definition that is marked a class member; null when none.
    CDWARFEntry* ProxyOf(CDWARFEntry& definition);
    CDWARFEntry* ProxyOfMember(CDWARFEntry& definition);
    // The first definition of a class member variable or typedef, and of a class member
    // function; null when none is known or the entry is not such a class member.
    CDWARFEntry* MemberDefinition(CDWARFEntry& member);
    CDWARFEntry* MemberFunctionDefinition(CDWARFEntry& member);
    // The order of two locations: -1, 0 or 1. Entries without a location are equal to each
    // other and come before those with one; locations compare operation by operation, then by
    // count. Single-operation locations order as their operations do.
    int CompareLocations(const CDWARFEntry& a, const CDWARFEntry& b);
    // The operations of an entry's location; false when it has none.
    bool LocationOperations(const CDWARFEntry& entry, std::vector<CObjFileExpr::Operand>& out);
    static bool NamespaceMarkersMatch(const CDWARFEntry& a, const CDWARFEntry& b, int mode);
    static bool ClassKindsMatch(const CDWARFEntry& a, const CDWARFEntry& b);
    static bool NamespaceAndClassMatch(const CDWARFEntry& a, const CDWARFEntry& b,
                                       bool& kind_mismatch);
    bool SameEnclosingChain(const CDWARFEntry& a, const CDWARFEntry& b, const CDWARFEntry* stop);
    bool EquivalentDefinitions(const CDWARFEntry* stop, int mode, const CDWARFEntry& a,
                               const CDWARFEntry& b, bool& kind_mismatch);
    bool SameNamespacePath(CDWARFEntry* a, CDWARFEntry* b);

    // --- Entry maintenance.
    const char* RegisterName(const char* name, std::uint32_t offset);
    void SetEntryName(CDWARFEntry& entry, const char* name);
    void UnregisterName(const char* name, std::uint32_t offset);
    void ClearEntryName(CDWARFEntry& entry);
    void HideEntry(CDWARFEntry& entry, bool count);
    void UnlinkEntry(CDWARFEntry& entry);
    void PropagateMark(EntryNumbers& numbers);
    void UnregisterDuplicates(const char* name, EntryNumbers& numbers);
    void ResolveReferenceTargets(RefsToSpecs& list);
    void RecordTagReference(const CDWARFEntry& definition, const CDWARFEntry& declaration);
    // The first pending member group of the entry; null when none.
    PendingGroups::value_type* FindMemberGroupOfOwner(const CDWARFEntry& entry);
    void BuildMemberChain(std::pair<std::uint32_t, std::uint32_t> member_type, MemberChain& chain);

    // --- Load stages and work estimates.
    static const StageList& LineStageList(int which);
    bool RunStages(const StageList& list);
    bool InitLines() override;
    // --- The file/line index and the overlays' address maps. A source index of none.
    static constexpr std::uint32_t kNoSourceIndex = 0x80000000u;
    // An overlay's address records ("ov_addr_file_line_scope_map"), with the running position
    // of its first record among all overlays' records.
    struct OverlayLineMap {
        std::uint64_t overlay = 0;
        std::uint32_t first_position = 0;
        SortedVector<AddressFileLineScopeRecord> map{"ov_addr_file_line_scope_map"};
    };
    // The overlay side of the scope preparation: a pseudo entry for each overlay area of the
    // object file (replacing those made before); a scope with code put into the overlay unit
    // state of its unit (made when absent); and the scope (when it has code) and the pseudo
    // entries of its unit's overlay area put into the overlay's marks map, the latter marked 1.
    void MakeOverlayAreaEntries();
    void OverlayUnitState(std::uint32_t unit_offset, CDWARFEntry& scope,
                          const LinePayload& payload);
    void MarkOverlaidScope(std::uint32_t unit_offset, CDWARFEntry& scope);
    CDWARFEntryList& OverlayAreaEntries() { return overlay_area_entries_; }
    // The end of a load: the reader marked loaded (bad offsets are no longer reported), the
    // completion, the verbose dumps, the map-building state released.
    void FinishLoad();
    // In operating mode 1: the display-order pairs (all ones, 6) and (all ones, 1) put first,
    // and the dumps on the debug stream.
    void RunVerboseDumps();
    // "Proxy Members -> Static Members Map" under the file's DisplayProxyStaticMap setting: by
    // class, each proxy member with its static definitions (with `full`, their locations).
    void DumpProxyToStatic(std::ostream& out, bool full);
    // "Static Members -> Proxy Members Map" under the file's DisplayStaticProxyMap setting: each
    // static definition with its location, its proxy member and the proxy's class.
    void DumpStaticProxyMap(std::ostream& out, bool init_labels);
    // " " and the text of the entry's location; false, writing nothing, when it has none.
    bool WriteLocationOf(std::ostream& out, const CDWARFEntry& entry);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& DisplayOrder() const {
        return display_order_;
    }
    // Whether the warning was reported for the unit already; while the file suppresses repeated
    // warnings the pair is recorded in the load's warning memory (none outside a load).
    bool AlreadyWarned(int number, std::uint32_t unit);
    // Warns about a function or block with an invalid address (47603) or one that mixes
    // overlaid and non-overlaid code (47604); true, reporting nothing, when the unit had it.
    bool WarnBadScopeAddress(CDWARFEntry& scope, bool invalid);
    // Under the file's DisplayScopeAddrs setting: each scope of the scope list with the nested
    // functions and blocks below it, every entry once (each answers 1).
    int DumpScopeAddrs(std::ostream& out);
    int DumpScopeChildren(std::ostream& out, CDWARFEntry& entry,
                          const std::vector<CDWARFEntry*>& ranges,
                          std::set<const CDWARFEntry*>& printed);
    // "Temp\tStart Address -> Scope": the start-ordered scopes of the global group and of each
    // overlay unit; answers 1.
    int DumpTempStartAddressScope(std::ostream& out);
    // Asks the stage's estimate and, when there is work, starts its progress; answers the total.
    std::int64_t OpenLineStage(const Stage& stage);
    // The work of the file/line stages by progress id (47426-47429); true for any other id.
    bool RunFileLineStage(const Stage& stage);
    // 47426: the non-overlaid address records grouped by file in the temporary file[line] tree.
    bool GroupFileLines(const Stage& stage);
    // 47427: "FileLine_AFLSIndexMap" from the tree, every record's source index set, and an
    // overlay-start record at each overlay's address.
    bool BuildFileLineIndex(const Stage& stage);
    // 47428: the overlaid records' elements merged into the index (negative map indices).
    bool BuildOverlayedFileLineIndex(const Stage& stage);
    // 47429: the per-overlay maps, each overlaid record's source index set.
    bool LinkOverlayedAddressMaps(const Stage& stage);
    std::int64_t FileLineTreeEstimate(std::int64_t& step);
    std::int64_t OverlayUnitEstimate(std::int64_t& step);
    std::int64_t OverlayLinkEstimate(std::int64_t& step);
    // The room the index is given: the address records, a sixteenth more, and the overlay
    // units' records.
    std::size_t FileLineIndexCapacity();
    // Gives every index element with a map index into "Addr_FileLineScopeMap" that record's
    // source index; elements naming no record are passed over.
    void LinkFileLineIndex();
    void AddStatementElements();
    // Inserts a record without a scope at the address (none when one is there already); the
    // elements of the records after it that are not overlaid name their records' new positions.
    void InsertUnscopedAddressRecord(std::uint64_t address, std::uint32_t file, std::uint32_t line,
                                     std::uint8_t pe, std::uint8_t eb);
    // The overlay's record and the position in its map of a running position; null for none.
    OverlayLineMap* OverlayRecordOf(std::uint32_t running, std::size_t& position);
    std::vector<OverlayLineMap>& OverlayLineMaps() { return overlay_line_maps_; }
    // The address at which an overlay's code runs; all ones when the object file has no such
    // overlay.
    std::uint64_t OverlayLoadAddress(std::uint64_t overlay);
    // The end of the source-map build: the map-building state released (the workspace kept),
    // the maps marked built, the file table finished.
    void FinishLines();
    // Empties the map-building state; without `keep` the processing workspace goes too, the
    // lowest starts of the functions' range pieces kept apart from it.
    void ReleaseProcessingState(bool keep);
    // The map printers (under the file's DisplayFileLineIndex and DisplayAddrFileLineScope
    // settings); each answers 1.
    int DumpFileLineIndex(std::ostream& out, bool verbose);
    int DumpAddrFileLineScopeMaps(std::ostream& out);
    bool ScopeSourceAddresses(const Stage& stage);
    // A line stage: the common machinery's work for its progress id (scopes/), then the
    // version's (`RunLineStage`).
    bool LineStageHook(const Stage& stage);
    bool RunScopeStage(const Stage& stage);
    // The dumps of the scope maps: the temporary maps of the global group and of each group
    // (the scope's short line, its outer function and unit); "m_Addr_ScopeMap" (the scope's
    // full line). Each answers 1.
    int DumpTempAddressScope(std::ostream& out);
    int DumpAddressScope(std::ostream& out);
    void SetLineState(int state) { line_state_ = state; }
    void AdvanceProgress();
    // Starts a progress stage of the object file; a step of 0 ticks once per unit.
    void StartProgressStage(int id, std::int64_t total, std::int64_t step);
    void CompleteLoad();
    bool ConvertNameIndex();
    // The estimate of a stage whose map-building state is not there: nothing to do.
    std::int64_t NoWorkEstimate(std::int64_t& step);
    virtual std::int64_t SourceScopingEstimate(std::int64_t& step);
    std::int64_t AddressFileLineEstimate(std::int64_t& step);
    // The scopes of every scope-and-line group; the non-overlaid and the overlays' scope
    // entries; the rows that the groups (and, for version 1, the global rows) scope.
    std::int64_t SourceScopeFlatteningEstimate(std::int64_t& step);
    std::int64_t ScopeFlatteningEstimate(std::int64_t& step);
    std::int64_t GroupScopingEstimate(std::int64_t& step);
    std::int64_t RefsToSpecsEstimate(std::int64_t& step);
    // What the version readers count for the estimates of their passes, one unit a step.
    enum VersionCount { vc_classes, vc_anonymous, vc_coordinates, vc_suc_refs, vc_noise };
    std::int64_t VersionCountEstimate(VersionCount which, std::int64_t& step);
    // The step of the references-to-specifications stage for a total; 0 up to 2^18.
    static std::int64_t RefsToSpecsStep(std::int64_t total);

protected:
    CDWARF(CObjFile* file, const DIEReaderFactory& factory);

    // The version's count (all 0 here).
    virtual std::int64_t CountOf(VersionCount) { return 0; }
    // One line stage's work, by its progress id (nothing to do here).
    virtual bool RunLineStage(int /*progress_id*/) { return true; }
    // The version's scoping of the source addresses (slot 211).
    virtual bool ScopeSourceAddressesImpl() { return true; }
    virtual std::unique_ptr<temp_s> NewTempState() { return std::make_unique<temp_s>(); }

private:
    class CBadDWARFSymbolOffsetReporter : public CBadOffsetReporter {
    public:
        explicit CBadDWARFSymbolOffsetReporter(CDWARF& owner) : owner_(&owner) {}
        void Report(std::uint32_t offset, std::uint32_t referrer) override;

    private:
        CDWARF* owner_;
    };
    class CNameOffsetToIndex;

    // The first source-file entry of a name, as the file table would find it.
    CDWARFEntry* firstSourceFileEntry(const char* name);
    CDWARFEntry* findSynthetic(std::uint32_t offset);
    std::uint32_t ownerNumber(const CObjFileMux& mux) const;
    // A handle of this reader's file; the kind's null handle when the owner number is 0.
    template <class H>
    H makeHandle(const CObjFileMux& mux, std::uint64_t index) const {
        const std::uint32_t owner = ownerNumber(mux);
        return owner == 0 ? H() : H(owner, index);
    }

    std::recursive_mutex mutex_;
    std::shared_ptr<CDWARFFileTable> file_table_;
    bool is_executable_ = false;
    bool load_started_ = false;
    std::int32_t element_count_ = -1;
    int processor_family_ = 0;
    bool load_finished_ = false;
    int line_state_ = 0;
    std::unique_ptr<CDWARFDIE> die_reader_;
    OffsetStepMap offset_steps_;
    int producer_ = 4;
    bool producer_set_ = false;
    CDWARFStringPool pool_;
    std::unique_ptr<NameIndex> name_index_;
    CBadDWARFSymbolOffsetReporter bad_offset_reporter_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bad_offsets_;
    CDWARFEntryList entries_;
    UnitsInStoreOrder unit_order_;
    DIEOffsetCursor resolver_;
    std::uint64_t symbol_type_key_ = ~std::uint64_t(0);
    std::uint64_t symbol_type_value_ = ~std::uint64_t(0);
    std::map<std::uint64_t, std::uint64_t> target_types_;
    // How many size questions are open: a size can ask a location (an array's run-time count),
    // which can ask a size again; beyond kMaxOpenSizeQuestions a question has no answer.
    static constexpr int kMaxOpenSizeQuestions = 16;
    int open_size_questions_ = 0;
    // The size of a type, each type met on the way to it in `met`: a type met again, or a walk
    // deeper than kMaxSizeDepth, has no size.
    static constexpr int kMaxSizeDepth = 256;
    ObjFileExprPtr typeSize(const TypeH& type, std::uint64_t context, std::set<std::uint64_t>& met,
                            int depth);
    ObjFileExprPtr arraySize(const TypeH& type, std::uint64_t context, std::set<std::uint64_t>& met,
                             int depth);
    // The parameter children, in order, of the entry of the index (of its origin for an entry
    // the reader made): a function's or a function type's parameters.
    std::vector<const CDWARFEntry*> parameterEntries(std::uint64_t index);
    // The number of a byte- or bit-size attribute of the entry's DIE; false without one.
    bool sizeAttribute(const CDWARFEntry& entry, DIEAttribute attribute, std::uint64_t& value);
    bool print_symbol_full_ = false;
    // The iteration's steps, one row for each symbol class and a row that only skips: each
    // moves the cursor and says whether the entry is handed out.
    using SymbolStep = bool (CDWARF::*)(std::uint64_t& cursor, const CDWARFEntry& entry, int kind,
                                        bool flag);
    struct SymbolStepRow {
        SymbolStep step;
        bool flag;
    };
    static const SymbolStepRow kSymbolSteps[9];
    bool plainSymbolStep(std::uint64_t& cursor, const CDWARFEntry& entry, int kind, bool flag);
    bool variableSymbolStep(std::uint64_t& cursor, const CDWARFEntry& entry, int kind, bool flag);
    bool enumeratorSymbolStep(std::uint64_t& cursor, const CDWARFEntry& entry, int kind, bool flag);
    bool skipSymbolStep(std::uint64_t& cursor, const CDWARFEntry& entry, int kind, bool flag);
    bool namedScopeSymbolStep(std::uint64_t& cursor, const CDWARFEntry& entry, int kind, bool flag);
    bool typedefSymbolStep(std::uint64_t& cursor, const CDWARFEntry& entry, int kind, bool flag);
    // Whether a class member variable or member-function type has a static definition.
    bool hasStaticDefinition(const CDWARFEntry& entry);
    // The member flag set while the parent is not a structure tag.
    bool memberOutsideTag(const CDWARFEntry& entry);
    // The step of the overlay list: the cursor (a symbol index) moved on, the count lowered
    // for what is handed out, `end` set when the list ends.
    std::uint64_t stepOverlayList(std::uint64_t& cursor, std::uint64_t& count, bool& end);
    // The same for the namespace list: the symbols of the part the cursor lies in, then of the
    // namespace's next parts.
    std::uint64_t stepNamespaceList(std::uint64_t& cursor, std::uint64_t& count, bool& end);
    // The mux of the reader's file; null without one.
    CObjFileMux* queryMux() const;
    // The entry of a handle's index; null when it names none.
    CDWARFEntry* entryOfIndex(std::uint64_t index);
    // The canonical form of the handle with its target flag set; null without an owner.
    TypeH canonicalTarget(const TypeH& type);
    // The definition with a location of an external variable that `symbol` only declares (an
    // extern declaration of a header, defined in another unit); null for any other symbol
    // (navigation/name_lookup).
    // The search is made once for all the declarations of one look-up: the answer is the first
    // definition among the name's entries, whichever declaration asks.
    struct ExternalDefinitionSearch {
        const NameIndex::Numbers& numbers;
        int address_space;
        bool searched = false;
        CDWARFEntry* found = nullptr;
    };
    CDWARFEntry* externalDefinitionOf(const SymH& symbol, ExternalDefinitionSearch& search);
    // Whether the entry defines, in its unit's file scope, a variable whose declaration there is
    // external (its specification).
    bool isExternalDefinition(CDWARFEntry& entry);
    // The type a parameter, variable or member is declared with when that is a typedef of
    // `resolved` (the symbol's type as the analyser resolves it): the typedef's own handle, which
    // the type texts name as the source does; `resolved` itself otherwise (queries/typedef_names).
    TypeH declaredTypedef(CDWARFEntry& symbol, const TypeH& resolved);
    // The offset of the DIE of the type a parameter, variable or member is declared with, from
    // its own DIE or the declaration its definition completes; false without one.
    bool declaredTypeOffset(CDWARFEntry& symbol, std::uint32_t& offset);
    // The handle of the typedef whose DIE is at `offset` when that typedef stands for `resolved`
    // (qualifiers aside); the null handle otherwise.
    TypeH typedefStandingFor(std::uint32_t offset, const TypeH& resolved);
    // Whether the entry was read from a DW_TAG_typedef (not a base, pointer or other type entry).
    bool isTypedefEntry(const CDWARFEntry& entry);
    // Whether the type is the last dimension of a multi-dimensional array (a handle of an
    // array's remaining dimensions whose subrange entry, the type's entry, is the array DIE's
    // last); `offset` then is the array DIE's, whose type is the elements' (queries/
    // typedef_names).
    bool lastDimensionArray(const TypeH& type, const CDWARFEntry& entry, std::uint32_t& offset);
    // That target unless it is the type itself (the null type then).
    TypeH distinctTarget(const TypeH& type);
    OffsetMap first_offsets_;
    SecondOffsetMap second_offsets_;
    ClassDefinitionMap class_definitions_;
    std::map<std::uint32_t, std::set<std::uint32_t>> proxy_to_static_;
    std::map<std::uint32_t, std::uint32_t> static_to_proxy_;
    NamespaceTable namespace_table_;
    NamespaceGroups namespace_groups_;
    NamespaceNameLists namespace_name_lists_;
    EntryNumbers removed_duplicates_{"removed_duplicates"};
    // The specification fix-ups of one definition and its declaration; the merge of a structure
    // definition with its declaration.
    void fixupReference(CDWARFEntry& definition, CDWARFEntry& declaration, std::uint32_t space);
    void mergeStructureDefinition(CDWARFEntry& definition, CDWARFEntry& declaration);
    void moveChildrenUnder(CDWARFEntry& from, CDWARFEntry& to);
    bool keepNoiseCandidate(CDWARFEntry& candidate);
    std::uint64_t declarationScopeIndex(CDWARFEntry* entry, CDWARFEntry* partner,
                                        std::set<const CDWARFEntry*>& visited);
    std::uint64_t memberScopeIndex(CDWARFEntry& member, std::set<const CDWARFEntry*>& visited);
    // Whether two entries are one member declared in two copies of a class or namespace: the
    // classes and namespaces around them have the same names up to their units, and the linkage
    // names (where both have one) are the same.
    bool sameClassCopy(const CDWARFEntry& a, const CDWARFEntry& b);
    // The functions of one look-up found with their code, asked whether one of them is the
    // declaration given or its copy in another copy of its class (navigation/name_lookup).
    class ClassCopies;
    int lookUpEveryScope(const CObjFileMux& mux, const NameIndex::Numbers& numbers,
                         ScopedSymbols& out, int address_space, const ScopeH* only);
    // The symbols of a name in every scope, by the scope that declares them: made once for the
    // one-scope look-ups of a walk over scopes, which each take their own.
    struct SymbolsByScope {
        const char* name;
        int address_space;
        bool made = false;
        ScopedSymbols every{};
        std::map<ScopeH, std::vector<std::size_t>> places{};
    };
    // The one-scope look-up, the one-scope part from `shared` when it is given.
    int lookUpScopedSymbols(const ScopeH& scope, const char* name, ScopedSymbols& out,
                            int address_space, SymbolsByScope* shared);
    // Those of the walk over scopes under way, which the one-scope look-ups of its name take.
    SymbolsByScope* walk_symbols_ = nullptr;
    int lookUpGlobalScope(const CObjFileMux& mux, const NameIndex::Numbers& numbers,
                          ScopedSymbols& out, int address_space);
    const char* displayName(CDWARFEntry* entry, bool linkage,
                            std::set<const CDWARFEntry*>& visited);
    bool source_maps_built_ = false;
    // The overlays found for each file handle's index, filled on first ask.
    std::map<std::uint64_t, std::vector<std::uint64_t>> overlays_of_file_;
    // How deep the address search has gone into overlay maps.
    int overlay_search_depth_ = 0;
    std::vector<FileLineIndexRecord> file_line_index_;
    // The statement rows of the code outside overlays, by file, line and address once the
    // first breakpoint address is asked for (sorted_statement_rows_).
    struct StatementRow {
        std::uint32_t file;
        std::uint32_t line;
        std::uint64_t address;
        std::uint64_t code_start;
        std::uint64_t code_end;
    };
    std::vector<StatementRow> statement_rows_;
    bool sorted_statement_rows_ = false;
    // The statement rows of the record's file and line (sorting them first when needed).
    std::pair<std::vector<StatementRow>::const_iterator, std::vector<StatementRow>::const_iterator>
    StatementRowsOf(const FileLineIndexRecord& of);
    SortedVector<AddressFileLineScopeRecord> addr_file_line_scope_{"Addr_FileLineScopeMap"};
    SortedVector<AddressScopeRecord> addr_scope_{"m_Addr_ScopeMap"};
    std::vector<OverlayLineMap> overlay_line_maps_;
    CDWARFEntryList overlay_area_entries_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> display_order_;
    std::map<std::uint64_t, SortedVector<AddressScopeRecord>> overlay_scope_maps_;
    // What the members cache keeps (its entries, their sets, the pairs delivered) comes from a
    // pool of its own. A type's description lists the members of its members' types among many
    // short-lived allocations: what it keeps would otherwise lie between them, and the many
    // chunks they leave apart when freed are sorted by the allocator's next request it cannot
    // serve at once (after a description of every global, milliseconds in the next call).
    std::pmr::unsynchronized_pool_resource members_pool_;
    std::pmr::map<std::uint32_t, std::pair<MembersHalf, MembersHalf>> members_cache_{
        &members_pool_};
    // The group of an entry that belongs to none.
    const EntryNumbers no_equivalence_group_{"class_equivalence_group"};
    boost::unordered_map<std::uint32_t, std::string, OffsetKeyHash> compile_directories_;
    EntryTextMap entry_names_;
    EntryTextMap linkage_names_;
    std::vector<std::shared_ptr<address_hole>> address_holes_;
    // The label map was dumped.
    bool label_map_printed_ = false;
    SortedVector<DeclarationCoordinate> symbol_coordinates_{"SymbolDeclarationCoordinates"};
    // Made member offset -> its location.
    std::map<std::uint32_t, ObjFileExprPtr> synthetic_locations_;
    std::vector<MemberChain> inverted_chains_;
    std::int32_t first_synthetic_entry_ = -1;
    // The types whose chain the dumps have printed; kept for the reader's life.
    std::set<std::uint32_t> printed_chain_types_;
    // Walks the anonymous-members pass and its dumps.
    // `groups` finds the pending group of each owner already made.
    void makeMemberGroup(const CDWARFEntry& type, const CDWARFEntry& owner,
                         std::map<std::uint32_t, std::uint32_t>& groups);
    void removeDuplicateChains();
    int raw_elements_ = 0;
    std::uint32_t built_entry_count_ = 0;
    std::unique_ptr<temp_s> workspace_;
    // Takes apart the load's working tables once they are done with.
    zel::background_release releases_;
    // What the queries read of the range pieces once the workspace is gone: the lowest start of
    // each function's pieces that hold an address, by the function's entry index.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> piece_starts_;
    std::unique_ptr<CommonBuildState> common_;
    std::unique_ptr<SymbolProcessingTables> processing_tables_;
    std::shared_ptr<StructureEquivalenceTables> structure_equivalence_;
    // Made after every other member, destroyed before the entries it reaches (and after the
    // entry reader that reaches it).
    std::unique_ptr<CDWARFSymbolContext> context_;
    bool completed_ = false;
    // The first source-file entry of each name, built when the store has grown.
    std::map<std::string, std::uint32_t> source_files_;
    std::size_t source_files_counted_ = 0;
};

class CDWARF::set_members_type : public set_succhildren_base_s {
public:
    explicit set_members_type(CDWARF& reader)
        : set_succhildren_base_s(reader), members_(Order{&reader, false}) {}
    bool Insert(CDWARFEntry* entry) override;
    std::ostream& Print(std::ostream& out, const char* title) override;
    std::vector<CDWARFEntry*> Members() const override;

    // Name, record kind, value form, then the value (a location by its operations). The base
    // members' order breaks a tie of two unnamed located entries by their origins' names.
    struct Order {
        CDWARF* reader;
        bool bases;
        bool operator()(const CDWARFEntry* a, const CDWARFEntry* b) const;
    };

protected:
    set_members_type(CDWARF& reader, bool bases)
        : set_succhildren_base_s(reader), members_(Order{&reader, bases}) {}

private:
    std::set<CDWARFEntry*, Order> members_;
};

class CDWARF::set_sucbasemembers_type : public set_members_type {
public:
    explicit set_sucbasemembers_type(CDWARF& reader) : set_members_type(reader, true) {}
};

} // namespace symbols
