#include "debug/download/program_file_state.h"

#include "debug/download/prog_file_sync_addresses.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_mux.h"

#include <stdexcept>

ProgramFileNameCache::ProgramFileNameCache(std::size_t capacity) {
    entries.reserve(capacity + 1);
    entries.emplace_back();
}

ProgramFileState::ProgramFileState(ProgramFileContext& context, const STPID& identifier)
    : identifier_(identifier), context_(&context) {
    CGenericThread* thread = context.OwningThread();
    if (thread == nullptr || !context.ObjFileManager())
        throw std::logic_error("A program-file state needs a thread and an object-file manager");
    manager_ = context.ObjFileManager();
    programFile_ = CObjFileMux::Create(manager_.get(), 0, static_cast<int>(thread->addressKind()));
    syncAddresses_ = std::make_unique<CProgFileSyncAddresses>(context);
    nameCache_ = std::make_unique<ProgramFileNameCache>(kNameCacheCapacity);
}

ProgramFileState::~ProgramFileState() = default;

SourceFileLookup ProgramFileState::SourceFiles() {
    CGenericThread* thread = context_->OwningThread();
    return SourceFileLookup(*programFile_->FileTable(), *programFile_->HiSymbolTable(),
                            thread != nullptr ? thread->OwnSourcePath() : std::string(),
                            resolvedSourcePath_);
}

void ProgramFileState::ReplaceProgramFile(CObjFileMux& source) {
    std::unique_ptr<CObjFileMux> copy(source.Clone());
    programFile_ = std::move(copy);
}

void ProgramFileState::ClearAddressLists() {
    static constexpr std::size_t kFrameLists[] = {3, 4, 6};
    for (std::size_t i : kFrameLists)
        lists_[i].clear();
}

void ProgramFileState::ClearLists() {
    for (List& list : lists_)
        list.clear();
}

void ProgramFileState::BuildOverlayTables() {
    if (overlayAreas_ || !programFile_->HasOverlays())
        return;
    std::vector<handles::OverlayAreaHandle> areas;
    programFile_->OverlayAreas(areas);
    overlayAreas_ = std::make_unique<std::vector<handles::OverlayAreaHandle>>(
        areas.size(), handles::NullOverlayAreaHandle());
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const handles::OverlayAreaHandle& area = areas[i];
        (*overlayAreas_)[i] = area;
        overlayAreaMap_[area] = i;
        std::vector<handles::OverlayHandle> overlays;
        programFile_->Overlays(area, overlays);
        for (std::size_t j = 0; j < overlays.size(); ++j) {
            overlayMap_[OverlaySlot(area, j)] = overlays[j];
            overlayIndexMap_[OverlayKey(area, overlays[j])] = j;
        }
    }
}

std::int64_t ProgramFileState::OverlayAreaIndex(const handles::OverlayAreaHandle& area) const {
    const auto found = overlayAreaMap_.find(area);
    return found != overlayAreaMap_.end() ? static_cast<std::int64_t>(found->second) : -1;
}

std::int64_t ProgramFileState::OverlayIndex(const handles::OverlayAreaHandle& area,
                                            const handles::OverlayHandle& overlay) const {
    const auto found = overlayIndexMap_.find(OverlayKey(area, overlay));
    return found != overlayIndexMap_.end() ? static_cast<std::int64_t>(found->second) : -1;
}

handles::OverlayHandle ProgramFileState::OverlayAt(const handles::OverlayAreaHandle& area,
                                                   std::uint64_t index) const {
    const auto found = overlayMap_.find(OverlaySlot(area, index));
    return found != overlayMap_.end() ? found->second : handles::NullOverlayHandle();
}

void MakeProgramFileState(std::unique_ptr<ProgramFileState>& cell, ProgramFileContext& context,
                          const STPID& identifier) {
    cell = std::make_unique<ProgramFileState>(context, identifier);
}
