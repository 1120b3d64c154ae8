// The memory caches of a thread and the rules that say when they may keep bytes and when they
// must forget them.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/exec_trace_manager.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"

namespace {

constexpr std::uint64_t kCacheBlockSize = kDefaultCacheBlockSize;
constexpr std::uint64_t kCacheCapacity = kDefaultCacheCapacity;
constexpr std::uint32_t kRunning = 3;
constexpr std::uint32_t kHalted = 2;

} // namespace

// Built over the raw view on first use and kept as long as the thread.
struct CGenericThread::MemoryCaches {
    MemoryCaches(MemoryReaderWriter& memory, Cacheability& cacheability)
        : stop(CreateResetOnWriteMemoryCache(memory, cacheability, kCacheBlockSize, kCacheCapacity,
                                             kStopCacheName)),
          // The connection's extents keep to the view's rule too: a connection held open over
          // a running core, or over ranges with side effects, must still read them afresh.
          connect(CreateResetOnWriteBlocklessMemoryCache(*stop, kConnectCacheName, &cacheability)),
          progFile(CreateWriteThroughMemoryCache(*connect, ProgFileMemoryCachability::Shared(),
                                                 kCacheBlockSize, kCacheCapacity,
                                                 kProgFileCacheName)) {}

    std::unique_ptr<WriteableMemoryCache> stop;
    std::unique_ptr<WriteableMemoryCache> connect;
    std::unique_ptr<WriteableMemoryCache> progFile;
};

CGenericThread::MemoryCaches& CGenericThread::Caches() {
    if (!caches_) {
        MemoryReaderWriter& memory = GetThreadMemory();
        caches_ = std::make_shared<MemoryCaches>(memory, dynamic_cast<Cacheability&>(memory));
    }
    return *caches_;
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
    if (caches_) {
        caches_->stop->Reset(0);
        caches_->connect->Reset(0);
    }
}

void CGenericThread::ResetConnectCache() {
    if (caches_) {
        caches_->connect->Reset(0);
    }
}

void CGenericThread::ResetProgFileCache() {
    if (caches_) {
        caches_->progFile->Reset(0);
    }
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
    manager->RecordEntry(id_, kStopCacheBlocksEntry, caches_->stop->Contents());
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
