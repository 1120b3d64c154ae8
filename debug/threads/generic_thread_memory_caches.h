// The memory caches of a thread (inside CGenericThread), built with it. Over the raw memory view
// sit the "Stop" cache, valid while the thread stays stopped; the "Connect" cache, valid while one
// connection lasts; and the "ProgFileWriteThrough" cache, which keeps only memory that the code
// and constant data of the loaded program files cover.
// Both of the first two keep only what the view's cacheability allows: nothing of a thread that
// runs, and for a hardware thread nothing until the target recorded it halted (run state 2) and
// only the ranges its memory map calls cacheable.

// ---- Memory caches. ----
static constexpr const char* kStopCacheName = "Stop";
static constexpr const char* kConnectCacheName = "Connect";
static constexpr const char* kProgFileCacheName = "ProgFileWriteThrough";

WriteableMemoryCache& GetStopCache();
WriteableMemoryCache& GetConnectCache();
WriteableMemoryCache& GetProgFileCache();
// The cache the checked accesses read and write through: "ProgFileWriteThrough" when the thread
// uses it, else "Connect".
WriteableMemoryCache& GetReaderCache();
bool UsesProgFileCache() const {
    return useProgFileCache_ != 0;
}
void SetUseProgFileCache(bool use) {
    useProgFileCache_ = use ? 1 : 0;
}

// Empties the "Stop" cache, then the "Connect" cache and the unwinder's "CallStack" blocks;
// counts as a change of the thread's memory.
void ResetStopAndConnectCaches();
// How often the thread's memory may have changed under what was read from it: the count grows
// with every write through any thread that sees the same memory, every run or step and every
// change of run state, as the stop caches are emptied. Bytes a reader keeps hold while the count
// is the one they were read at.
std::uint64_t MemoryChangeCount() const {
    return memoryChanges_;
}
void ResetConnectCache();
void ResetProgFileCache();
// Keeps the bytes a checked write just put in memory for the rest of the script call (a software
// breakpoint's original written back, which the step over it reads at once): writing them
// emptied the caches that would have answered that read. Nothing read or written in one call is
// used in the next, since another client may have acted between them; nor after anything that
// empties the caches (a write, a run or step, a change of run state, a download), nor by a comms
// that cannot tell one call from the next.
void KeepWrittenWords(const TargetAddress& address, const std::vector<std::uint8_t>& bytes,
                      const MemoryAccessOptions& request);
// Copies the kept bytes for a read they cover in full, of the same memory type and access mode,
// while they stand; false otherwise. The memory map's cacheability is not asked: the thread is
// halted at the breakpoint whatever run state it last recorded, and the bytes are code the
// breakpoint itself reads and writes as plain memory.
bool ReadWrittenWords(const TargetAddress& address, std::uint64_t size, void* buffer,
                      const MemoryAccessOptions& request);
// Empties the "Stop" and "Connect" caches of this thread and of every thread of its target, which
// see the same memory.
void RefreshSharedStopCaches();
// Forgets what was learnt while the core was stopped: the shared stop caches, the program-file
// cache and the register contexts.
void ForgetStopTimeState();
// Hands the "Stop" cache's blocks to the target's execution-trace recorder when it records this
// thread.
void RecordStopCacheBlocks();
// The translator between the views this thread's memory types offer and its physical memory;
// the base thread's changes nothing.
virtual MemoryTranslator& GetMemoryTranslator();
// A reader-writer of those views over the memory the checked accesses use.
std::shared_ptr<TranslatedMemoryReaderWriter> GetTranslatedMemory();
// The program-file cache's rule: whether the sections of the loaded program files that hold
// code or constant data cover the range.
virtual bool IsProgramFileMemory(const MemoryAccessDescriptor& memoryType,
                                 const TargetAddress& address, std::uint64_t size);
// The other addresses at which the thread's memory map of the type shows the memory at the
// address, in the address's own form.
std::vector<TargetAddress> OtherMemoryViews(std::uint32_t memoryType, const TargetAddress& address);
// The thread memory's answer to whether a cache may keep the range.
bool IsMemoryCacheable(const MemoryAccessDescriptor& memoryType, const TargetAddress& address,
                       std::uint64_t size);

private:
// Called as the thread is told to run: the stop caches go, and nothing is kept again until the
// target records a new run state.
void ForgetMemoryBeforeRun();

struct MemoryCaches;
// Builds the stack over the thread's memory view; the constructor calls it.
void BuildMemoryCaches();
MemoryCaches& Caches();

std::shared_ptr<MemoryCaches> caches_;
struct WrittenWords {
    TargetAddress address;
    std::vector<std::uint8_t> bytes;
    std::uint32_t memoryType = 0;
    std::uint32_t requestFlags = 0;
    std::uint32_t modeFlags = 0;
    // The call they were written in; 0 keeps nothing.
    std::uint64_t epoch = 0;
};
WrittenWords writtenWords_;
bool resumedSinceRunState_ = false;
std::uint64_t memoryChanges_ = 0;

public:
