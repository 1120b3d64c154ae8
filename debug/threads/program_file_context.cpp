#include "debug/threads/program_file_context.h"

#include "debug/download/prog_file_sync_addresses.h"
#include "debug/download/program_file_deleter.h"
#include "debug/download/program_file_state.h"
#include "debug/download/progress.h"
#include "debug/targets/register_symbol_table.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_tables.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/path_leaf.h"
#include "objfile/support/symbol_access_lock.h"

#include "objfile/section_table.h"

#include <mutex>

ProgramFileContext::ProgramFileContext() = default;

ProgramFileContext::ProgramFileContext(CGenericThread& thread,
                                       std::shared_ptr<CObjFileManager> manager)
    : thread_(&thread), manager_(std::move(manager)) {
    MakeProgramFileState(state_, *this, TargetID());
}

ProgramFileContext::~ProgramFileContext() {
    ReleaseFileScope();
    featureRecords.clear();
    // The program file's members may be shared with other programs: its teardown is
    // symbol-table work, as on the deleter.
    if (state_) {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        state_.reset();
    }
}

bool ProgramFileContext::UsesOverlays() {
    return state_ && state_->ProgramFile().HasOverlays();
}

void ProgramFileContext::ClearSyncAddresses() {
    // Shared-library symbols that came or went may answer handles differently.
    ForgetKeptSizes();
    if (!state_)
        return;
    state_->ClearAddressLists();
    state_->SyncAddresses().Clear();
}

void ProgramFileContext::ClearFirstAddressList() {
    // The I/O registers' names answered lookups too.
    ForgetKeptSizes();
    if (state_)
        state_->ListAt(0).clear();
}

::SyncAddresses* ProgramFileContext::GetSyncAddresses() {
    return SyncAddresses();
}

CProgFileSyncAddresses* ProgramFileContext::SyncAddresses() const {
    return state_ ? &state_->SyncAddresses() : nullptr;
}

ProgramFileNameCache* ProgramFileContext::NameCache() const {
    return state_ ? &state_->NameCache() : nullptr;
}

STPID ProgramFileContext::TargetID() const {
    return thread_ != nullptr ? thread_->id() : STPID();
}

CObjFileMux* ProgramFileContext::ProgramFile() const {
    return state_ ? &state_->ProgramFile() : nullptr;
}

bool ProgramFileContext::HasProgramFile() const {
    CObjFileMux* file = ProgramFile();
    return file != nullptr && file->SimpleName() != nullptr;
}

std::string ProgramFileContext::ProgramFileName() const {
    CObjFileMux* file = ProgramFile();
    const char* name = file != nullptr ? file->SimpleName() : nullptr;
    return name != nullptr ? name : "";
}

std::string ProgramFileContext::ProgramFileDirectory() const {
    std::string path = ProgramFileName();
    SplitPathLeaf(path);
    return path;
}

symbols::CHiSymbolTable* ProgramFileContext::HiSymbolTable() const {
    CObjFileMux* file = ProgramFile();
    return file != nullptr ? file->HiSymbolTable() : nullptr;
}

symbols::CLoSymbolTable* ProgramFileContext::LoSymbolTable() const {
    CObjFileMux* file = ProgramFile();
    return file != nullptr ? file->LoSymbolTable() : nullptr;
}

symbols::CLoSymbolTable* ProgramFileContext::SecondLoSymbolTable() const {
    CObjFileMux* file = ProgramFile();
    return file != nullptr ? file->DynamicLoSymbolTable() : nullptr;
}

symbols::CHiSymbolTable* ProgramFileContext::IOSymbolTable() const {
    CGenericTarget* target = thread_ != nullptr ? thread_->target() : nullptr;
    return target != nullptr ? &target->GetSymbolTable() : nullptr;
}

bool ProgramFileContext::HoldsProgram() const {
    return thread_ == nullptr || !ProgramFileName().empty();
}

void ProgramFileContext::Reload(CProgressEx&, bool keep) {
    if (!state_)
        return;
    overlaySelectionCurrent = true;
    if (!keep) {
        thread_->ResetMemoryCache();
        // The program-file cache kept what the old program's sections covered.
        thread_->ResetProgFileCache();
        thread_->ClearSecondaryCachedState();
    }
    ResetDerivedState(keep);
    std::unique_ptr<ProgramFileState> cell;
    MakeProgramFileState(cell, *this, TargetID());
    ReleaseFileScope();
    {
        // A lookup on another thread holds this lock while it walks the tables: it sees the old
        // program whole, or the new state.
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        state_->ProgramFile().UnloadAll();
        state_.swap(cell);
        ForgetKeptSizes();
    }
    programFileTime = 0;
    EnqueueForDeletion(std::move(cell));
}

void ProgramFileContext::ReloadAndNotify(CProgressEx& progress, bool keep, bool notify) {
    Reload(progress, keep);
    if (thread_ == nullptr)
        return;
    const STPID id = TargetID();
    CGenericTarget* target = thread_->target();
    if (id.NamesThread()) {
        if (notify && target != nullptr)
            target->ProgramChangedForThread(id, 1);
        return;
    }
    if (notify && target != nullptr)
        target->ProgramChangedForThreads(id, 1);
    thread_->ProgramFileChanged();
}

void ProgramFileContext::ResetDerivedState(bool keep) {
    if (!keep) {
        ForgetOSThreads();
        ForgetOverlayManager();
    }
    if (state_)
        state_->ActiveOverlays().clear();
    if (!keep)
        featureRecords.clear();
}

void ProgramFileContext::ForgetOSThreads() {
    if (thread_ == nullptr)
        return;
    const std::uint32_t kind = thread_->osInfo().osKind;
    CGenericTarget* target = thread_->target();
    if (kind >= COSInfo::kFirstRTOS && kind <= COSInfo::kLastRTOS && target != nullptr)
        target->ForgetOSThreads(TargetID());
}

void ProgramFileContext::ForgetOverlayManager() {
    if (thread_ != nullptr && !overlayManagerBreakpoint.IsEmpty()) {
        thread_->ClearBreakpoint(overlayManagerBreakpoint);
        overlayManagerBreakpoint = BreakpointIdentifier();
        overlayHandlingMode = 0;
    }
}

void ProgramFileContext::LoadTables(CProgressEx& progress) {
    if (!state_)
        return;
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    ReleaseFileScope();
    CObjFileMux& file = state_->ProgramFile();
    CProgressDisplayWrapper wrapper(progress);
    file.SetProgress(&wrapper);
    struct Detach {
        CObjFileMux& file;
        ~Detach() { file.SetProgress(nullptr); }
    } detach{file};
    file.SetupTables();
    // Each table is built only while the reading of the program has not been given up, nor
    // stopped by the progress object. The linkage symbols go first: reading the debug
    // information or the file table reads them on the way, without showing their stages, and a
    // cancel during them would not be seen.
    const auto aborted = [&file] { return file.ProcessingStatus() == 1 || file.LoadStopped(); };
    if (!aborted())
        file.LoSymbolTable();
    if (!aborted()) {
        // The basic kinds take the members' sizes (a 64-bit program's long and pointers are 8
        // bytes), once the members' tables are read.
        if (symbols::CHiSymbolTable* table = file.HiSymbolTable())
            table->MergeBasicTypeSizes();
    }
    if (!aborted())
        file.FileTable();
    if (!aborted())
        file.DynamicLoSymbolTable();
    state_->BuildOverlayTables();
    // The sizes kept were the old tables' answers.
    ForgetKeptSizes();
    thread_->ResetMemoryCache();
    // What the program-file cache kept, it kept by the sections of the program of its time.
    thread_->ResetProgFileCache();
}

void ProgramFileContext::LoadSymbols(const ProgramFileContext& other) {
    if (!state_ || !other.state_)
        return;
    {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        ReleaseFileScope();
        state_->ReplaceProgramFile(other.state_->ProgramFile());
    }
    loadSink = other.loadSink;
    DummyProgress quiet;
    LoadTables(quiet);
}

void ProgramFileContext::StopStateDeleter() {
    DrainAndStopDeleter();
}

MemoryAccessResults ProgramFileContext::ReadFromProgramFile(const TargetAddress& address,
                                                            std::uint64_t length,
                                                            void* buffer) const {
    const MemoryAccessResults unmapped(address, length, NotMapped);
    if (!HasProgramFile())
        return unmapped;
    CObjFileMux* file = ProgramFile();
    const int abi = file->ABI();
    if (abi == 0 || abi == 9)
        return unmapped;
    CSectionTable* sections = file->SectionTable();
    if (sections == nullptr || !sections->HasSegments())
        return unmapped;
    // Sums of 32-bit addresses wrap at 32 bits.
    const std::uint64_t mask = address.kind == 1 ? 0xFFFFFFFFu : ~std::uint64_t(0);
    const std::uint64_t first = address.value & mask;
    const std::uint64_t end = (first + length) & mask;
    if (end < first || length > mask)
        return unmapped;
    for (TableRange<handles::SectionHandle> r = sections->begin(); r != sections->end();
         r.current = sections->iterate(r.next)) {
        const handles::SectionHandle& h = r.current;
        if (sections->Type(h) != section_standard ||
            (sections->Attributes(h) & (section_executable | section_s)) !=
                (section_executable | section_s) ||
            sections->AddressSpace(h) != 0)
            continue;
        const std::uint64_t start = sections->Addr(h).value & mask;
        const std::int64_t size = sections->Size(h);
        if (size < 0)
            continue;
        const std::uint64_t limit = (start + static_cast<std::uint64_t>(size)) & mask;
        if (first < start || limit < start || end >= limit ||
            sections->GetContentsPtr(h) == nullptr)
            continue;
        if (length == 0)
            return MemoryAccessResults(address, length, Successful);
        // The bytes come from what the section holds, which may be fewer than its header says: a
        // section that does not hold the last byte of the range does not serve it.
        const std::uint64_t offset = first - start;
        const std::uint64_t last = offset + length - 1;
        std::uint8_t probe = 0;
        if (last > 0x7FFFFFFFu ||
            sections->GetContents(h, static_cast<std::uint32_t>(last), &probe, 1) != 1 ||
            sections->GetContents(h, static_cast<std::uint32_t>(offset), buffer, length) !=
                static_cast<std::int64_t>(length))
            continue;
        return MemoryAccessResults(address, length, Successful);
    }
    return unmapped;
}

handles::FileHandle ProgramFileContext::SourceFileHandle(const std::string& name) const {
    return state_ ? state_->SourceFiles().FindSourceFile(name) : handles::NullFileHandle();
}

SourceFileEntry ProgramFileContext::SourceFileInfo(const handles::FileHandle& file) const {
    return state_ ? state_->SourceFiles().SourceFileRecordIfValid(file) : SourceFileEntry();
}

SourceFileEntryList ProgramFileContext::AllSourceFiles() const {
    return state_ ? state_->SourceFiles().AllSourceFiles() : SourceFileEntryList();
}

bool ProgramFileContext::HasSource(const handles::FileHandle& file) const {
    return state_ && state_->SourceFiles().HasSource(file);
}

std::string ProgramFileContext::Load(const CDownLoadRequest& request, std::string& messages,
                                     CProgressEx& progress) {
    messages.clear();
    return LoadProgramFile(request, messages, progress);
}
