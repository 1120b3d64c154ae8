#pragma once

// The one object file that the rest of the system holds for a target's program: the main
// program at base 0, shared objects and kernel modules at their load addresses, and the
// extended file of outside descriptions at the base with all bits set. Every handle made by a
// member's tables carries the member's owner number, so questions about a handle go to the
// member that made it; questions about an address go to the member that holds it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "objfile/default_obj_file.h"
#include "objfile/obj_file.h"
#include "objfile/section_table.h"
#include "objfile/symbol_table_maker.h"

class CObjFileManager;
class CObjFileManagerImpl;
class CObjFileMuxContext;
struct FileKey;
class CSectionTableMux;

class CObjFileMux : public CObjFile {
public:
    static constexpr std::uint64_t extended_base = ~std::uint64_t(0);

    // The manager must be a CObjFileManagerImpl. With a non-zero lock flag every operation
    // holds the manager's lock (see OperationLock); without it one thread at a time uses the
    // multiplexer, and nothing is locked.
    static std::unique_ptr<CObjFileMux> Create(CObjFileManager* manager, int manager_lock,
                                               int address_kind);
    ~CObjFileMux() override;

    void SetAddressTranslator(CBrenmoorAddressTranslatorInterface* t) override;
    void ResetAddressTranslator() override { translator_ = IdentityAddressTranslator(); }
    const ObjFileWarnings& Warnings() override { return warnings_; }
    void ClearWarnings() override {
        warnings_.clear();
        warnings_not_kept_ = 0;
    }
    CSectionTable* SectionTable() override;
    symbols::CLoSymbolTable* LoSymbolTable() override;
    symbols::CLoSymbolTable* DynamicLoSymbolTable() override;
    symbols::CHiSymbolTable* HiSymbolTable() override;
    symbols::CFileTable* FileTable() override;
    bool HasFilesInfo() override;
    bool HasDSPTypes() override;
    int address_kind() override;
    int endian() override;
    int Kind() override;
    int ABI() override;
    int ArchitectureEndian() override;
    int Architecture() override;
    int ArchitectureASE() override;
    ObjFileDescription Information() override;
    bool IsFailed() override { return status_ == 1; }
    int ErrorNumber() override { return error_number_; }
    const std::string& ErrorText() override { return error_text_; }
    const std::string& ErrorDetail() override { return error_detail_; }
    bool IsInternalError() override { return status_ == 2; }
    bool IsInconsistent() override { return status_ == 3; }
    const char* SimpleName() override;
    int Time() override;
    bool IsExecutable() override;
    bool IsAnOverlay() override;
    bool HasOverlays() override;
    bool IsABadOverlayHandle(const handles::OverlayHandle& h) override;
    bool IsABadOverlayAreaHandle(const handles::OverlayAreaHandle& h) override;
    int OverlayAreas(std::vector<handles::OverlayAreaHandle>& list) override;
    int Overlays(const handles::OverlayAreaHandle& area,
                 std::vector<handles::OverlayHandle>& list) override;
    handles::OverlayAreaHandle OverlayArea(const handles::OverlayHandle& h) override;
    int OverlayID(const handles::OverlayHandle& h) override;
    const char* OverlayName(const handles::OverlayHandle& h) override;
    handles::OverlayHandle GetOverlayHandle(const handles::OverlayAreaHandle& area,
                                            int number) override;
    handles::OverlayAreaHandle OverlayArea(const TargetAddress& at) override;
    handles::OverlayHandle SetOverlay(const handles::OverlayAreaHandle& area,
                                      const handles::OverlayHandle& overlay) override;
    handles::OverlayHandle GetOverlay(const handles::OverlayAreaHandle& area) override;
    void ResetOverlays() override;
    // The progress of the multiplexer and its members goes back to none; nothing is done while
    // nothing has been given a progress since the last time.
    void UpdateMembers() override;
    void SetProgress(CBrenmoorProgress* progress) override;
    void SetLoadSymbols(bool load) override;
    // Ends the processing of a load that reads no symbol tables: the primary file reports the
    // phases it passed over, so that the load's progress ends complete, as reading the tables
    // ends it. A member that cancels or aborts there is dropped.
    void FinishLoadStages();
    std::pair<CObjFile*, std::uint32_t> LoadRawFile(std::shared_ptr<CRawFile> raw,
                                                    std::uint64_t base) override;
    std::pair<CObjFile*, std::uint32_t> LoadProgram(const std::string& path, bool dsp_types,
                                                    bool overlays, bool load_addresses,
                                                    CBrenmoorProgress* progress) override;
    std::uint32_t LoadSharedObject(const std::string& path, std::uint64_t base,
                                   CBrenmoorAddressTranslatorInterface* translator,
                                   CBrenmoorProgress* progress, bool attach_now) override;
    bool RelocateSharedObject(const std::string& path, std::uint64_t base) override;
    int Unload(const std::string& path) override;
    void UnloadAll() override;
    CObjFileMux* Clone() override;
    ObjFileMembers Members() override;
    int SetupTables() override;
    std::string LoaderName() override;
    void ResetLookupCaches() override;
    std::uint64_t EntryPointImpl() override;
    std::uint64_t StartAddressImpl() override { return 0; }
    std::uint64_t EndAddressImpl() override;
    std::uint64_t StartAddressImpl(int owner) override;
    std::uint64_t EndAddressImpl(int owner) override;
    std::uint64_t StartAddrImpl(const handles::OverlayAreaHandle& area) override;
    std::uint64_t EndAddrImpl(const handles::OverlayAreaHandle& area) override;
    std::uint64_t StartAddrImpl(const handles::OverlayHandle& overlay) override;
    std::uint64_t EndAddrImpl(const handles::OverlayHandle& overlay) override;
    bool IDAddressImpl(const handles::SectionHandle& h, std::uint64_t& out) override;
    int InstructionModeImpl(std::uint64_t address) override;
    std::uint64_t ExtendAddress(std::uint64_t x) override;
    std::uint64_t ReduceAddress(std::uint64_t x) override;
    CObjFile* PrimaryFile() override;
    int Machine() override;
    bool IsELF64() override;
    std::ostream& Print(std::ostream& out, const handles::OverlayAreaHandle& area) override;
    std::ostream& Print(std::ostream& out, const handles::OverlayHandle& overlay,
                        bool verbose) override;

    void SetDisplayRawSymbolTable() override;
    void SetDisplayRawSectionTable() override;
    void SetDisplayScopeMap() override;
    void SetDisplaySymbolMap(std::uint64_t offset) override;
    void SetDisplaySymbolDIEMap(std::uint64_t offset, bool add) override;
    void SetDisplaySymbolDIEMap(const std::vector<std::uint64_t>& offsets, bool follow) override;
    void SetDisplayFileSymbolsDIEMap() override;
    void SetDisplayElements() override;
    void SetDisplayTempSAddrScope() override;
    void SetDisplayTempAddrScope() override;
    void SetDisplayAddrScope() override;
    void SetDisplayTempAddrFileLine() override;
    void SetDisplayTempAddrFileLineScope() override;
    void SetDisplayTempScopeAddrs() override;
    void SetDisplayScopeAddrs() override;
    void SetDisplayAddrFileLineScope() override;
    void SetDisplayFileLineIndex() override;
    void SetDisplayTempFileLineIndex() override;
    void SetDisplayLabels() override;
    void SetDisplaySymbolNames(bool on) override;
    void SetDisplayProducerOverlayMap() override;
    void SetDisplayFileMap() override;
    void SetDisplayProxyStaticMap() override;
    void SetDisplayStaticProxyMap() override;
    void SetDisplayNamespaceMap() override;
    void SetFollowRefChain(bool on) override;
    void SetInteractive(bool on) override;
    void SetDisplayAnonymousMembersTree() override;
    void SetDisplayAnonymousMembersTypeChains(bool on) override;
    void SetDisplayOneDefinitionViolations() override;
    void SetDisplayDeclarationCoordinates() override;
    void SetDisplayMemoryStats() override;
    void SetDisplayTempMacroMap() override;
    void SetDisplayMacroMap() override;
    void SetDisplayFramesMap() override;
    void SetNoLoadMacros() override;
    void SetNoSource() override;
    void SetSuppressAllWarnings() override;
    void SetSuppressAfterFirstWarning() override;
    void SetOperatingMode(int mode) override;

    // The member walk in base order; EndFile (the default file) ends it.
    CObjFile* FirstFile();
    CObjFile* NextFile(CObjFile* f);
    CObjFile* EndFile() { return default_.get(); }
    CObjFile* FileOfOwner(std::uint32_t owner);
    // The owner number of a member, -3 for a file that is none.
    int FileIndexOf(const CObjFile* f) const;
    int PrimaryOwner();
    std::uint32_t ExtendedFileOwner() const { return extended_owner_; }
    std::uint64_t BaseAddressOf(const CObjFile* f);
    CObjFile* FileAtAddress(std::uint64_t address, std::uint64_t& base);
    CObjFile* FileContaining(std::uint64_t address);
    std::vector<CObjFile*> FilesAbove(std::uint64_t address);
    std::vector<CObjFile*> FilesBelow(std::uint64_t address);
    std::vector<CObjFile*> FilesAround(std::uint64_t first, std::uint64_t second);
    // A member's tables as the multiplexer's tables see them: a member's debug tables are read
    // the first time they are asked for; while the multiplexer suppresses a family, a member
    // placed at base 0 answers with the default file's table.
    symbols::CHiSymbolTable* HiSymbolTableOf(CObjFile* f);
    symbols::CFileTable* FileTableOf(CObjFile* f);
    symbols::CLoSymbolTable* LinkageTableOf(CObjFile* f);
    symbols::CLoSymbolTable* DynamicLinkageTableOf(CObjFile* f);
    static symbols::CLoSymbolTable* LinkageTableOfOwner(CObjFileMux& mux, std::uint32_t owner);
    static symbols::CLoSymbolTable* DynamicLinkageTableOfOwner(CObjFileMux& mux,
                                                               std::uint32_t owner);
    template <class R>
    R CallOnOwnerFile(CObjFile* f, R (CObjFile::*operation)());

    CDefaultObjFile& DefaultFile() { return *default_; }
    const std::shared_ptr<CSectionTable>& DefaultSectionTable() const {
        return default_->SharedSectionTable();
    }
    const std::shared_ptr<symbols::CLoSymbolTable>& DefaultLoSymbolTable() const {
        return default_->SharedLoSymbolTable();
    }
    const std::shared_ptr<symbols::CLoSymbolTable>& DefaultDynamicLoSymbolTable() const {
        return default_->SharedDynamicLoSymbolTable();
    }
    const std::shared_ptr<symbols::CHiSymbolTable>& DefaultHiSymbolTable() const {
        return default_->SharedHiSymbolTable();
    }
    const std::shared_ptr<symbols::CFileTable>& DefaultFileTable() const {
        return default_->SharedFileTable();
    }
    // The maker of the symbol tables of this multiplexer and its files.
    const std::shared_ptr<const CSymbolTableMaker>& SymbolTables() const { return tables_; }
    // The multiplexer's own high-level and source-file tables as they stand, without reading
    // any member's tables.
    symbols::CHiSymbolTable* OwnHiSymbolTable() const { return debug_.get(); }
    symbols::CFileTable* OwnFileTable() const { return files_.get(); }

    struct LoadOptions_s {
        bool dsp_types = true;
        bool overlays = true;
        bool load_addresses = false;
    };
    const LoadOptions_s& LoadOptions() const { return options_; }
    CBrenmoorAddressTranslatorInterface* AddressTranslator() const { return translator_; }
    bool TablesSetUp() const { return tables_set_up_; }
    // Whether the progress object stopped the running load (a member that had loaded stays).
    bool LoadStopped() const { return load_stopped_; }
    int ProcessingStatus() const { return status_; }
    // Values above 3 are ignored.
    void SetProcessingStatus(int status);
    void ReportError(int number, const std::string& detail, bool append);
    // Keeps the first kKeptWarnings warnings of a load and counts the rest: a damaged file may
    // hold a warning for each of millions of entries.
    void ReportWarning(int number, const std::string& detail);
    static constexpr std::size_t kKeptWarnings = 1000;
    // The warnings reported since the last clearing that were counted but not kept.
    std::uint64_t WarningsNotKept() const { return warnings_not_kept_; }
    void ClearError();
    // A reader that gave up on a part of a file and read the rest: the load goes on as
    // inconsistent (status 3) without the error record; the warnings stay.
    void KeepLoadAfterError();
    void MarkMixedAddressWidths() { mixed_widths_ = true; }
    // A 64-bit multiplexer over 32-bit files answers in the files' own width from now on: their
    // addresses as the files hold them, 32 bits wide, not sign-extended to 64 bits.
    void UseFileAddressWidths() {
        if (mixed_widths_) {
            mixed_widths_ = false;
            address_kind_ = 1;
        }
    }
    static std::string ConvertPathSeparators(const std::string& text, char separator);
    // The owner number of the member of that path (letter case and separators aside), or 0.
    std::uint32_t FindByName(std::string& path);
    std::uint32_t FindByName(const std::string& path) {
        std::string copy = path;
        return FindByName(copy);
    }
    std::uint32_t LastOwnerNumber() const { return last_owner_; }
    std::int64_t ContextDepth() const { return depth_; }
    // The lock that each operation (a CObjFileMuxContext) and each change of the members holds
    // from start to end, so that an operation of another thread never sees a member half added
    // or removed, nor one left unbound: the manager's lock for a multiplexer made with the lock
    // flag, which the manager's other such multiplexers, whose members may be the same files,
    // share; null for one made without. A load holds it for the whole load. It is taken after
    // the symbol access lock. A load may wait inside an operation for the target's lock (its
    // address translator takes it), so a thread that holds the target's lock only tries this
    // one (CObjFileMuxContext's trying form) and never waits for it.
    std::recursive_mutex* OperationLock() const;

private:
    friend class CObjFileMuxContext;
    struct Record {
        std::uint32_t owner = 0;
        std::uint64_t base = 0;
        bool debug_tables_loaded = false;
        // Set once the member has been read far enough to be part of the program: a later
        // cancel stops the load but keeps the member.
        bool loaded = false;
    };
    using Member = std::shared_ptr<CObjFile>;

    CObjFileMux(CObjFileManagerImpl* manager, int manager_lock, int address_kind);
    CObjFileMux(const CObjFileMux& other);

    CObjFile* first_member();
    CObjFile* owner_of(std::uint32_t owner) { return FileOfOwner(owner); }
    // The member that answers for an area or an overlay; null while there are no overlays and
    // for a bad or the shared "any" handle.
    CObjFile* area_owner(const handles::OverlayAreaHandle& area);
    CObjFile* overlay_owner(const handles::OverlayHandle& overlay);
    const Record* record_of(const CObjFile* f) const;
    std::uint64_t start_of(CObjFile* m);
    std::uint64_t end_of(CObjFile* m);

    FileKey key_of(CObjFile& file);
    // Held (recursively) for as long as the lock lives; empty without an operation lock, and
    // on the thread whose outermost operation of this multiplexer holds it already.
    std::unique_lock<std::recursive_mutex> hold_operation_lock() const;
    bool operation_lock_held_here() const {
        return lock_holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    std::uint32_t AddMember(Member file, std::uint64_t base, bool new_number);
    void RemoveMember(std::uint32_t owner);
    void RebuildExtendedFile(std::uint32_t number);
    std::uint32_t OpenAndAttach(const std::string& path, std::uint64_t base,
                                CBrenmoorProgress* progress, bool attach_now);
    std::uint32_t AttachFile(Member file, std::uint64_t base, CBrenmoorProgress* progress,
                             bool attach_now);
    bool setup_tables(CObjFile* file, std::uint32_t owner, bool shared);
    bool LoadDebugTables(CObjFile* file);
    bool doesnt_overlap_loaded_objfiles(CObjFile* file, std::uint64_t base);
    void DropFailedMember(CObjFile* file);
    // A cancel of a member that had loaded ends the running load, which then reads no more
    // tables, and keeps what the member read before; a member that never loaded is dropped.
    void StopCancelledLoad(CObjFile* file);
    void mark_primary_loaded();
    void give_primary_progress();
    // Counts the progresses given to any multiplexer or member (members are shared between a
    // multiplexer and its clones); UpdateMembers notes the count it took them all back at, and
    // while no progress has been given since, the table getters, which take them back at every
    // call, need not walk the members.
    static void note_progress_given();
    std::uint64_t progress_taken_back_at_ = 0;
    // Runs a load; a member that aborts is dropped, one that cancels is handled by
    // StopCancelledLoad.
    template <class F>
    void guarded(F&& load);
    // Reads one of the main program's tables in an operation of its own.
    template <class T>
    void read_primary(T* (CObjFile::*read)());
    template <class T>
    void fetch_once(bool& fetched, T* (CObjFile::*read)());

    CObjFileManagerImpl* manager_;
    int manager_lock_;
    std::shared_ptr<const CSymbolTableMaker> tables_;
    std::shared_ptr<CDefaultObjFile> default_;
    std::int64_t depth_ = 0;
    // The thread whose outermost operation holds the operation lock: its nested operations and
    // member walks take the lock no further. Only that thread writes its own identity.
    std::atomic<std::thread::id> lock_holder_{};
    std::uint32_t last_owner_ = 0;
    std::uint32_t extended_owner_ = 0;
    std::map<std::uint64_t, Member> by_base_;
    std::map<std::uint32_t, Member> by_owner_;
    std::map<const CObjFile*, Record> records_;
    LoadOptions_s options_;
    int address_kind_;
    bool mixed_widths_ = false;
    bool tables_set_up_ = false;
    bool section_fetched_ = false;
    bool linkage_fetched_ = false;
    bool dynamic_fetched_ = false;
    // Set by a cancel that kept its member; cleared when another load starts (a progress object
    // is given, or the members are unloaded).
    bool load_stopped_ = false;
    bool suppress_debug_ = false;
    bool suppress_linkage_ = false;
    bool suppress_dynamic_ = false;
    std::unique_ptr<CSectionTableMux> sections_;
    std::shared_ptr<symbols::CLoSymbolTable> linkage_;
    std::shared_ptr<symbols::CLoSymbolTable> dynamic_linkage_;
    std::shared_ptr<symbols::CHiSymbolTable> debug_;
    std::shared_ptr<symbols::CFileTable> files_;
    bool translator_reset_pending_ = true;
    CBrenmoorAddressTranslatorInterface* translator_;
    int status_ = 0;
    void ClearErrorRecord();
    int error_number_ = 0;
    std::string error_text_;
    std::string error_detail_;
    ObjFileWarnings warnings_;
    std::uint64_t warnings_not_kept_ = 0;
};

template <class R>
R CObjFileMux::CallOnOwnerFile(CObjFile* f, R (CObjFile::*operation)()) {
    CObjFile* member = FileOfOwner(static_cast<std::uint32_t>(FileIndexOf(f)));
    const Record* record = record_of(member);
    const bool suppressed = suppress_linkage_ || suppress_dynamic_ || suppress_debug_;
    if (suppressed && (record == nullptr || record->base == 0))
        member = default_.get();
    return (member->*operation)();
}
