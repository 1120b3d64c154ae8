// More thread view entry points (inside CVORN::ThreadView): binary file transfers, the objects
// of other subsystems a thread holds, and its trace support. All raise "Invalid Target
// Identifier: %s" for an unknown thread.

// ---- Binary files. ----
// Copies length bytes of the file, from the file offset on, to memory at the address; raises
// Scripting::Error "Not all data was written successfully" when part of it failed.
void LoadBinaryFile(const STPID& id, const std::string& file, const TargetAddress& address,
                    std::uint64_t fileOffset, std::uint64_t length,
                    const MemoryAccessDescriptor& memoryType, zel::progress& progress) const;
// Copies length bytes of memory at the address into the file; raises Scripting::Error "Not all
// data was read successfully" when part of it could not be read.
void SaveBinaryFile(const STPID& id, const std::string& file, const TargetAddress& address,
                    std::uint64_t length, const MemoryAccessDescriptor& memoryType,
                    zel::progress& progress) const;
// The bytes of one address unit of the memory type on the thread (at least 1): what an address
// of that memory type is multiplied by to give the byte address the transfers above take.
std::uint32_t AddressUnitBytes(const STPID& id, std::uint32_t memoryType) const;

// ---- Code as the thread shows it. ----
// Translates length bytes of code at the address in the buffer between the thread's view and
// memory (TranslateCodeAccess of the thread, without an error list): a read's bytes after they
// were read, a write's before they are written. True when the thread was found; neutral on a
// miss.
bool TranslateCodeAccess(const STPID& id, bool read, const TargetAddress& address,
                         std::uint64_t length, std::uint8_t* buffer, bool& incomplete,
                         const TargetAddress& limit) const;

// ---- Objects the thread reaches; null until their subsystems set them. ----
// Owned by the thread's target; valid while the thread stays registered.
ProgramFileContainer* GetProgramFile(const STPID& id) const;
// The thread's own program-file context, which program loads fill; owned by the thread and
// valid while it stays registered; null for a thread without one. An unknown thread raises
// "Invalid Target Identifier: %s".
ProgramFileContext* GetProgramFileContext(const STPID& id) const;
CCallStack* GetCallStack(const STPID& id) const;
ITcbRevSupport* GetTraceSupport(const STPID& id) const;

// ---- Profiling: the thread's profiler interface, valid while the thread stays registered. ----
CVornProfilerInterface* GetRealTimeTrace(const STPID& id) const;

// ---- Program download: a downloader bound to the thread, kept by the reference. ----
// Acquire raises "Invalid Target Identifier: %s" once the thread went or was replaced.
LockedRef<CTextObjectFile::Downloader> GetDownloader(const STPID& id) const;
