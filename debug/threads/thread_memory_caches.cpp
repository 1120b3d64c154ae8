// The memory caches of a thread and the rules that say when they may keep bytes and when they
// must forget them.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/exec_trace_manager.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/section_table.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint64_t kCacheBlockSize = kDefaultCacheBlockSize;
constexpr std::uint64_t kCacheCapacity = kDefaultCacheCapacity;
constexpr std::uint32_t kRunning = 3;
constexpr std::uint32_t kHalted = 2;

} // namespace

// Built over the thread's memory view with the thread and kept as long as it.
struct CGenericThread::MemoryCaches {
    MemoryCaches(MemoryReaderWriter& memory, Cacheability& cacheability,
                 ProgFileMemoryCachability::Covers programFiles,
                 ProgFileMemoryCachability::Views views)
        : programFileMemory(std::move(programFiles), std::move(views)),
          stop(CreateResetOnWriteMemoryCache(memory, cacheability, kCacheBlockSize, kCacheCapacity,
                                             kStopCacheName)),
          // The connection's extents keep to the view's rule too: a connection held open over
          // a running core, or over ranges with side effects, must still read them afresh.
          connect(CreateResetOnWriteBlocklessMemoryCache(*stop, kConnectCacheName, &cacheability)),
          progFile(CreateWriteThroughMemoryCache(*connect, programFileMemory, kCacheBlockSize,
                                                 kCacheCapacity, kProgFileCacheName)) {}

    ProgFileMemoryCachability programFileMemory;
    std::unique_ptr<WriteableMemoryCache> stop;
    std::unique_ptr<WriteableMemoryCache> connect;
    std::unique_ptr<WriteableMemoryCache> progFile;
};

void CGenericThread::BuildMemoryCaches() {
    MemoryReaderWriter& memory = GetThreadMemory();
    caches_ = std::make_shared<MemoryCaches>(
        memory, dynamic_cast<Cacheability&>(memory),
        [this](const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
               std::uint64_t size) { return IsProgramFileMemory(memoryType, address, size); },
        [this](const MemoryAccessDescriptor& memoryType, const TargetAddress& address) {
            return OtherMemoryViews(memoryType[0], address);
        });
}

std::vector<TargetAddress> CGenericThread::OtherMemoryViews(std::uint32_t memoryType,
                                                            const TargetAddress& address) {
    const MemoryMapPtr map = GetMemoryMap(memoryType);
    if (!map) {
        return {};
    }
    // The map knows addresses in its own form; the views go back to the caller's by the same
    // constant.
    const TargetAddress mapped = MapForm(address);
    const std::uint64_t shift = mapped.value - address.value;
    std::vector<TargetAddress> views;
    for (const TargetAddress& view : map->Aliases(mapped)) {
        if (view.value == mapped.value) {
            continue;
        }
        std::uint64_t value = view.value - shift;
        if (address.kind == TargetAddress::kind_32) {
            value &= 0xffffffffu;
        }
        views.emplace_back(value, address.kind, address.space, address.flag);
    }
    return views;
}

CGenericThread::MemoryCaches& CGenericThread::Caches() {
    return *caches_;
}

bool CGenericThread::IsProgramFileMemory(const MemoryAccessDescriptor& memoryType,
                                         const TargetAddress& address, std::uint64_t size) {
    CObjFileMux* file =
        programFileContext_ != nullptr ? programFileContext_->ProgramFile() : nullptr;
    if (file == nullptr || size == 0) {
        return false;
    }
    // A download's worker asks this for every block it writes, holding the target's lock, while
    // the loading thread may be inside an operation on the program file that waits for that
    // lock: the question does not wait, and meanwhile the block is not kept. The walk is one
    // operation, so that no member comes or goes in the middle of it.
    const CObjFileMuxContext operation(*file, "IsProgramFileMemory", std::try_to_lock);
    if (!operation.Entered() || file->IsFailed()) {
        return false;
    }
    CSectionTable& table = *file->SectionTable();
    for (TableRange<handles::SectionHandle> r = table.begin(); r != table.end();
         r.current = table.iterate(r.next)) {
        const handles::SectionHandle& section = r.current;
        // The program changes its writable data as it runs, and nothing empties this cache
        // when it does: only code and constant data are kept.
        const std::uint8_t attributes = table.Attributes(section);
        if (table.Type(section) != section_standard || (attributes & section_allocated) == 0 ||
            (attributes & section_writable) != 0) {
            continue;
        }
        const std::uint64_t start = table.AddrImpl(section);
        const std::uint64_t length = table.MemorySize(section);
        if (MemoryTypeFor(table.AddressSpace(section), TargetAddress(start, address.kind)) !=
            memoryType[0]) {
            continue;
        }
        if (address.value >= start && address.value - start < length &&
            size <= length - (address.value - start)) {
            return true;
        }
    }
    return false;
}

WriteableMemoryCache& CGenericThread::GetStopCache() {
    return *Caches().stop;
}

WriteableMemoryCache& CGenericThread::GetConnectCache() {
    return *Caches().connect;
}

WriteableMemoryCache& CGenericThread::GetProgFileCache() {
    return *Caches().progFile;
}

WriteableMemoryCache& CGenericThread::GetReaderCache() {
    return useProgFileCache_ ? GetProgFileCache() : GetConnectCache();
}

MemoryTranslator& CGenericThread::GetMemoryTranslator() {
    // It has no state, so every thread may share it.
    static MemoryTranslator plain;
    return plain;
}

std::shared_ptr<TranslatedMemoryReaderWriter> CGenericThread::GetTranslatedMemory() {
    return std::make_shared<TranslatedMemoryReaderWriter>(GetMemoryTranslator(), GetReaderCache());
}

void CGenericThread::ResetStopAndConnectCaches() {
    ++memoryChanges_;
    writtenWords_ = WrittenWords();
    if (caches_) {
        caches_->stop->Reset(0);
        caches_->connect->Reset(0);
    }
    // The unwinder's blocks were read at this stop as the "Stop" blocks were.
    ResetCallStackMemory(0);
}

void CGenericThread::ResetConnectCache() {
    if (caches_) {
        caches_->connect->Reset(0);
    }
}

void CGenericThread::ResetProgFileCache() {
    writtenWords_ = WrittenWords();
    if (caches_) {
        caches_->progFile->Reset(0);
    }
}

void CGenericThread::KeepWrittenWords(const TargetAddress& address,
                                      const std::vector<std::uint8_t>& bytes,
                                      const MemoryAccessOptions& request) {
    writtenWords_ = WrittenWords();
    if (request.uncached || bytes.empty()) {
        return;
    }
    writtenWords_.address = address;
    writtenWords_.bytes = bytes;
    writtenWords_.memoryType = request.memoryType[0];
    writtenWords_.requestFlags = request.requestFlags;
    writtenWords_.modeFlags = request.modeFlags;
    writtenWords_.epoch = comms_ ? comms_->KeptReadsEpoch(id_) : 0;
}

bool CGenericThread::ReadWrittenWords(const TargetAddress& address, std::uint64_t size,
                                      void* buffer, const MemoryAccessOptions& request) {
    const WrittenWords& kept = writtenWords_;
    if (kept.epoch == 0 || !comms_ || comms_->KeptReadsEpoch(id_) != kept.epoch ||
        request.memoryType[0] != kept.memoryType || request.requestFlags != kept.requestFlags ||
        request.modeFlags != kept.modeFlags || address.kind != kept.address.kind ||
        address.space != kept.address.space || address.flag != kept.address.flag ||
        address.value < kept.address.value) {
        return false;
    }
    const std::uint64_t offset = address.value - kept.address.value;
    if (offset > kept.bytes.size() || size > kept.bytes.size() - offset) {
        return false;
    }
    std::copy_n(kept.bytes.begin() + static_cast<std::ptrdiff_t>(offset), size,
                static_cast<std::uint8_t*>(buffer));
    return true;
}

void CGenericThread::RefreshSharedStopCaches() {
    ResetStopAndConnectCaches();
    // Threads that share breakpoints may sit on other cores of the SoC; every thread of this
    // core sees the same memory as well.
    if (const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager()) {
        for (CGenericThread* thread : manager->ThreadsSharing(this, false, false)) {
            if (thread != nullptr && thread != this) {
                thread->ResetStopAndConnectCaches();
            }
        }
    }
    if (target_ == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < target_->GetThreadCount(); ++i) {
        CGenericThread* other = target_->GetThread(i);
        if (other != nullptr && other != this) {
            other->ResetStopAndConnectCaches();
        }
    }
}

void CGenericThread::ForgetStopTimeState() {
    RefreshSharedStopCaches();
    ResetProgFileCache();
    InvalidateContext();
}

void CGenericThread::RecordStopCacheBlocks() {
    ExecTraceManager* manager = target_ != nullptr ? target_->GetExecTraceManager() : nullptr;
    if (manager == nullptr || !manager->IsRecording(id_) || !caches_) {
        return;
    }
    manager->CompleteFrame(id_, caches_->stop->Contents());
}

bool CGenericThread::IsMemoryCacheable(const MemoryAccessDescriptor& memoryType,
                                       const TargetAddress& address, std::uint64_t size) {
    // Memory of a thread told to run, or recorded running, changes under any cache.
    if (resumedSinceRunState_ || runState_ == kRunning) {
        return false;
    }
    if (IsPlainOSThread()) {
        return true;
    }
    const std::uint32_t os = osInfo_->osKind;
    if (os != COSInfo::kLinux && os != COSInfo::kChildThread && runState_ == kHalted) {
        return GetMemoryMap(memoryType[0])->IsCacheableRange(address, size);
    }
    return false;
}

void CGenericThread::SetRunState(std::uint32_t value) {
    if (value != runState_) {
        RefreshSharedStopCaches();
    }
    runState_ = value;
    resumedSinceRunState_ = false;
}

void CGenericThread::ForgetMemoryBeforeRun() {
    resumedSinceRunState_ = true;
    RefreshSharedStopCaches();
}
