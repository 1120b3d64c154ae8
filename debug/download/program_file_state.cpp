#include "debug/download/program_file_state.h"

#include "debug/download/prog_file_sync_addresses.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_mux.h"

#include <stdexcept>

ProgramFileNameCache::ProgramFileNameCache(std::size_t capacity) : capacity_(capacity) {
    slots_.reserve(capacity + 1);
}

void ProgramFileNameCache::Unlink(std::size_t slot) {
    Slot& s = slots_[slot];
    if (s.previous != kNone)
        slots_[s.previous].next = s.next;
    else if (head_ == slot)
        head_ = s.next;
    if (s.next != kNone)
        slots_[s.next].previous = s.previous;
    else if (tail_ == slot)
        tail_ = s.previous;
    s.previous = s.next = kNone;
}

void ProgramFileNameCache::LinkAtFront(std::size_t slot) {
    Slot& s = slots_[slot];
    s.previous = kNone;
    s.next = head_;
    if (head_ != kNone)
        slots_[head_].previous = slot;
    head_ = slot;
    if (tail_ == kNone)
        tail_ = slot;
}

std::pair<ProgramFileNameCache::Entry*, bool>
ProgramFileNameCache::FindOrInsert(const std::string& name) {
    auto found = entries_.find(name);
    const bool inserted = found == entries_.end();
    if (inserted) {
        std::size_t slot = kNone;
        if (entries_.size() >= capacity_ && tail_ != kNone) {
            slot = tail_;
            Unlink(slot);
            entries_.erase(slots_[slot].entry);
        } else if (!freeSlots_.empty()) {
            slot = freeSlots_.back();
            freeSlots_.pop_back();
        } else {
            slot = slots_.size();
            slots_.emplace_back();
        }
        found = entries_.emplace(name, Entry()).first;
        found->second.slot = slot;
        slots_[slot].entry = found;
        LinkAtFront(slot);
    } else if (head_ != found->second.slot) {
        Unlink(found->second.slot);
        LinkAtFront(found->second.slot);
    }
    return {&found->second, inserted};
}

void ProgramFileNameCache::Clear() {
    entries_.clear();
    freeSlots_.clear();
    for (std::size_t i = slots_.size(); i > 0; --i)
        freeSlots_.push_back(i - 1);
    for (Slot& slot : slots_)
        slot = Slot();
    head_ = tail_ = kNone;
}

std::vector<std::string> ProgramFileNameCache::RecencyOrder() const {
    std::vector<std::string> names;
    for (std::size_t slot = head_; slot != kNone && names.size() <= entries_.size();
         slot = slots_[slot].next)
        names.push_back(slots_[slot].entry->first);
    return names;
}

ProgramFileState::ProgramFileState(ProgramFileContext& context, const STPID& identifier)
    : identifier_(identifier), context_(&context) {
    CGenericThread* thread = context.OwningThread();
    if (thread == nullptr || !context.ObjFileManager())
        throw std::logic_error("A program-file state needs a thread and an object-file manager");
    manager_ = context.ObjFileManager();
    // Locking: the download's worker asks about the program's sections while the loading thread
    // reads its tables, and the files may be members of other threads' program files too.
    programFile_ = CObjFileMux::Create(manager_.get(), 1, static_cast<int>(thread->addressKind()));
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
    nameCache_->Clear();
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
