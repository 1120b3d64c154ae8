#pragma once

// The DWARF reader of one object file: the high-level symbol table that the file gets when its
// debug information is DWARF. The version 1 reader and the version 2-5 reader derive from
// `CDWARF`, which holds all they share: the entry store with its name index and offset
// resolver, the handle indices of its entries, entry lookup by offset and the reference
// chains, the member sets and the comparisons and edits of the load passes, and the staged
// build of the source-line maps.
//
// Locking: one rule for every reader. Each public operation of `CDWARF` takes the reader's
// recursive mutex for its whole run, so every query and every load step of one reader is
// serialised whoever calls it: the multiplexer's forwarding context (which also holds the
// object-file manager's lock), a load pass, a test. The mutex is recursive because operations
// call one another; the on-demand caches, the offset resolver's position and the one DIE reader
// are only touched under it.
//
// Outside data decides every link, offset and reference here: a link that is all ones or not
// below the store's size reads as missing, every walk along links is bounded by the store's
// size, and the reference chains stop at an entry they have already visited.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/unordered_map.hpp>

#include "objfile/obj_file_expr.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/dwarf/die_offset_cursor.h"
#include "symbols/dwarf/dwarf_die.h"
#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/dwarf_hashes.h"
#include "symbols/dwarf/dwarf_name_index.h"
#include "symbols/dwarf/sorted_vector.h"
#include "symbols/dwarf/store/offset_step_map.h"

class CObjFile;
class CObjFileMux;

namespace symbols {

class CDWARF;
class CDWARF1;
class CDWARF2;

// The record types of the readers.
class CDWARFBaseTypes {
public:
    virtual ~CDWARFBaseTypes() = default;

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
        std::vector<std::uint32_t> entries;
    };
    using PendingGroups = std::map<std::uint32_t, PendingGroup>;

    // The temporary state of one load; the version readers add their own parts.
    struct temp_s {
        virtual ~temp_s() = default;
        // Entries the reader makes while it reads, by the range of their offsets: store 1 from
        // 0x80000000, 2 from 0x90000000, 3 from 0xA0000000, 4 from 0xB0000000. Store 0 is not
        // searched by offset.
        std::map<std::uint32_t, CDWARFEntryList> synthetic[5];
        RefsToSpecs refs_to_specs{"refs_to_specs", true};
        // {definition, declaration} pairs of structure references.
        std::set<std::pair<std::uint32_t, std::uint32_t>> suc_references;
        // Pending member group 4, by synthetic offset.
        PendingGroups pending_members;
        std::uint32_t member_chain_pairs = 0;
    };
};

class CDWARFBase : public CDefaultHiSymbolTable, public CDWARFBaseTypes {
public:
    explicit CDWARFBase(CObjFile* file) : CDefaultHiSymbolTable(file), objfile_(file) {}
    // The object file whose debug information this table reads (not owned).
    CObjFile* OwningObjFile() const { return objfile_; }

protected:
    CObjFile* objfile_;
};

class CDWARF : public CDWARFBase {
public:
    using Guard = std::lock_guard<std::recursive_mutex>;
    // Makes the reader's one entry reader.
    using DIEReaderFactory = std::function<std::unique_ptr<CDWARFDIE>(CObjFile*, CDWARF&)>;
    using OffsetMap = std::multimap<std::uint32_t, std::uint32_t>;
    using SecondOffsetMap = std::map<std::uint32_t, std::uint32_t>;
    using EntryNumbers = SortedVector<std::uint32_t>;
    using MemberChain = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

    // An address-map record: where a scope starts and its entry.
    struct AddressScopeRecord {
        std::uint64_t start = 0;
        CDWARFEntry* entry = nullptr;
    };
    // A record of the file/line index; the source handles number them.
    struct FileLineIndexRecord {
        std::uint32_t file = 0;
        std::uint32_t line = 0;
        std::uint32_t address_record = 0;
    };
    // A record of the address-to-file/line/scope map.
    struct AddressFileLineScopeRecord {
        std::uint64_t start = 0;
        std::uint32_t file_line = 0;
        std::uint32_t scope = kNoEntry;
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
    // One half of a members-cache entry: its set and the members already delivered.
    struct MembersHalf {
        std::shared_ptr<set_succhildren_base_s> set;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> delivered;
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
    // the sizes of the working containers under a title, on the debug stream (slot 230).
    void ReportMemory(const char* title);
    // Turns the keys of the first offset map and the values of the second from .debug_info
    // offsets into entry numbers; equal translated keys are all kept, in their former order.
    void ConvertOffsetMaps();

    // The reader versions (slots 183, 184) and their debug section (slot 185).
    virtual CDWARF1* AsDWARF1() { return nullptr; }
    virtual CDWARF2* AsDWARF2() { return nullptr; }
    virtual const char* DebugInfoSectionName() { return nullptr; }
    virtual void SetProducer(int producer);
    // The version's location of an entry (slot 201); none here.
    virtual ObjFileExprPtr EntryLocation(const CDWARFEntry& entry);
    // The version's canonical form of a type index (slot 202); all ones here.
    virtual std::uint64_t CanonicalTypeIndex(std::uint64_t index);
    // The temporary state of the load in progress (slot 229), null outside a load.
    virtual temp_s* TempState() { return workspace_.get(); }
    // Replaces the temporary state by a new one.
    temp_s& ResetTempState();
    void ReleaseTempState() { workspace_.reset(); }
    // Starts the load: working states, the load-started flag and the processor family (the
    // DSP tools' producer for Quv). Answers the family.
    int StartReaderLoad();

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
    int AllElements() override;

    // The symbol class of a record kind and the handle's kind code of a type class.
    static int SymbolClassOf(int record_kind);
    static int KindCodeOf(int type_class);
    // The entry number of a handle's index.
    static std::uint32_t EntryNumberOf(std::uint64_t index) {
        return static_cast<std::uint32_t>(index >> 8);
    }
    std::uint64_t MakeTypeIndex(const CDWARFEntry* entry, int kind_code, int target_flag);
    std::uint64_t TypeIndexOfEntry(const CDWARFEntry& entry);
    std::uint64_t SymbolIndexOfEntry(const CDWARFEntry& entry);
    static std::uint64_t ScopeIndexOfEntry(const CDWARFEntry& entry, int scope_kind) {
        return std::uint64_t(entry.index) << 8 | std::uint64_t(scope_kind & 7);
    }
    std::uint64_t ParentScopeIndex(const CDWARFEntry* entry);
    std::uint64_t ScopeIndexOfAddressRecord(std::uint64_t address,
                                            const AddressScopeRecord& record);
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

    // --- Entry lookup and reference chains.
    CDWARFEntry* FindDIE(std::uint32_t offset, bool position_reader);
    CDWARFEntry* FollowSpecificationChain(CDWARFEntry* entry);
    void CollectNamespacePath(const CDWARFEntry& entry, std::vector<const char*>& names);

    // --- Member sets and entry comparison.
    static void MakeMemberSet(MembersHalf& half, bool base, CDWARF& reader);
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
    bool ScopeSourceAddresses(const Stage& stage);
    bool LineStageHook(const Stage& stage);
    void AdvanceProgress();
    // Starts a progress stage of the object file; a step of 0 ticks once per unit.
    void StartProgressStage(int id, std::int64_t total, std::int64_t step);
    void CompleteLoad();
    bool ConvertNameIndex();
    // The estimate of a stage whose map-building state is not there: nothing to do.
    std::int64_t NoWorkEstimate(std::int64_t& step);
    virtual std::int64_t SourceScopingEstimate(std::int64_t& step);
    std::int64_t AddressFileLineEstimate(std::int64_t& step);
    std::int64_t RefsToSpecsEstimate(std::int64_t& step);
    // What the version readers count for the estimates of their passes, one unit a step.
    enum VersionCount { vc_classes, vc_anonymous, vc_coordinates, vc_suc_refs, vc_noise };
    std::int64_t VersionCountEstimate(VersionCount which, std::int64_t& step);
    // The step of the references-to-specifications stage for a total; 0 up to 2^18.
    static std::int64_t RefsToSpecsStep(std::int64_t total);

protected:
    CDWARF(CObjFile* file, const DIEReaderFactory& factory);

    // The version's and the map-building state's own lines of the memory report.
    virtual void ReportStateMemory(std::ostream&) {}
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
    DIEOffsetCursor resolver_;
    std::uint64_t symbol_type_key_ = ~std::uint64_t(0);
    std::uint64_t symbol_type_value_ = ~std::uint64_t(0);
    std::map<std::uint64_t, std::uint64_t> target_types_;
    OffsetMap first_offsets_;
    SecondOffsetMap second_offsets_;
    std::map<std::uint32_t, std::set<std::uint32_t>> proxy_to_static_;
    std::map<std::uint32_t, std::uint32_t> static_to_proxy_;
    bool source_maps_built_ = false;
    std::vector<FileLineIndexRecord> file_line_index_;
    SortedVector<AddressFileLineScopeRecord> addr_file_line_scope_{"Addr_FileLineScopeMap"};
    SortedVector<AddressScopeRecord> addr_scope_{"m_Addr_ScopeMap"};
    boost::unordered_map<std::uint32_t, std::string, OffsetKeyHash> compile_directories_;
    EntryTextMap entry_names_;
    EntryTextMap linkage_names_;
    std::vector<std::shared_ptr<address_hole>> address_holes_;
    int raw_elements_ = 0;
    std::unique_ptr<temp_s> workspace_;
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
