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

#include <mutex>

ProgramFileContext::ProgramFileContext() = default;

ProgramFileContext::ProgramFileContext(CGenericThread& thread,
                                       std::shared_ptr<CObjFileManager> manager)
    : thread_(&thread), manager_(std::move(manager)) {
    MakeProgramFileState(state_, *this, TargetID());
}

ProgramFileContext::~ProgramFileContext() {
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
    if (!state_)
        return;
    state_->ClearAddressLists();
    state_->SyncAddresses().Clear();
}

void ProgramFileContext::ClearFirstAddressList() {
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
    return target != nullptr ? &target->GetSymbolTable().Table() : nullptr;
}

bool ProgramFileContext::HoldsProgram() const {
    return thread_ == nullptr || !ProgramFileName().empty();
}

void ProgramFileContext::ClearProgramFileState(CProgressEx&, bool keep, bool) {
    if (!state_)
        return;
    if (!keep) {
        thread_->ResetMemoryCache();
        thread_->ClearSecondaryCachedState();
        state_->ClearLists();
    }
    std::unique_ptr<ProgramFileState> cell;
    MakeProgramFileState(cell, *this, TargetID());
    state_.swap(cell);
    programFileTime = 0;
    EnqueueForDeletion(std::move(cell));
}

void ProgramFileContext::LoadSymbols(std::uint32_t, CProgressEx& progress) {
    if (!state_)
        return;
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CObjFileMux& file = state_->ProgramFile();
    CProgressDisplayWrapper wrapper(progress);
    file.SetProgress(&wrapper);
    struct Detach {
        CObjFileMux& file;
        ~Detach() { file.SetProgress(nullptr); }
    } detach{file};
    file.SetupTables();
    file.LoSymbolTable();
    file.HiSymbolTable();
    file.FileTable();
    state_->BuildOverlayTables();
    thread_->ResetMemoryCache();
}
