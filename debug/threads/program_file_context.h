#pragma once

// What a thread reaches of the program files its target was loaded with: the thread's view of
// them (overlays, sync addresses, sharing with child threads), the overlay records the symbol
// lookups fill, and the dynamic-loader state. A context made for a thread owns the thread's
// program-file state, which a load or a clear replaces as a whole.

#include "debug/download/source_file_lookup.h"
#include "debug/interfaces/memory_access_results.h"
#include "debug/targets/stpid.h"
#include "debug/targets/thread_stop_state.h"
#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"
#include "objfile/symbol_handles.h"
#include "symbols/address_maps/address_range_map.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDownLoadRequest;
class CGenericThread;
class CObjFileManager;
class CObjFileMux;
class CProgFileSyncAddresses;
class CProgressEx;
class ProgramFileState;
class SyncAddresses;
struct ProgramFileNameCache;

// The source line whose code holds an address: the file (a special handle when none), the line
// (0 when none) and the range of its code, end exclusive.
struct SourceLineRange {
    handles::FileHandle file = handles::NullFileHandle();
    std::uint32_t line = 0;
    TargetAddress start;
    TargetAddress end;
};

// The program files of a target, as one container.
class ProgramFileContainer {
public:
    virtual ~ProgramFileContainer() = default;
    // The overlay area holding the address; the null area when none does. The any-area handle
    // stands for "any area" in lookups and is never the area of an address.
    virtual handles::OverlayAreaHandle OverlayAreaOf(const TargetAddress& address) = 0;
    // The overlay loaded in the area; the null overlay when none is.
    virtual handles::OverlayHandle LoadedOverlayIn(const handles::OverlayAreaHandle& area) = 0;
    // The absolute path the program was loaded from; empty while none is loaded.
    virtual std::string ProgramFileName() { return std::string(); }
    // The file's time stamp when it was loaded: the later of its modification and status-change
    // times, in seconds.
    virtual std::int64_t ProgramFileTime() { return 0; }
};

// A library function through which the thread model serves the target's file requests: the
// file server finds it among the program's symbols and records where it lies.
struct FileServerFunction {
    std::string name;
    std::string sourceFile;
    bool found = false;
    TargetAddress address;
    std::uint32_t callNumber = 0;
};

// A thread's view of the program files: the record through which the rest of the debugger reaches
// the program file loaded for the thread and its symbol tables. A context made for a thread owns
// the thread's program-file state, which a reload replaces as a whole; the replaced state dies on
// the background deleter. A context made without a thread holds no program-file state (the
// stand-ins of the tests answer for themselves). Generic handles made with a context reach its
// tables: kind 1 the debug information, 2 and 4 the first and second low-level table, 3 the
// target's I/O register table.
class ProgramFileContext : public HandleContext {
public:
    // Sharing modes: a hardware thread's child, and an OS thread's.
    static constexpr std::uint32_t kShareWithChild = 2;
    static constexpr std::uint32_t kShareWithOSThread = 34;
    // The option bits of the symbolic text that mark the start of a symbol, and the source-range
    // kind of a line's own range: what the sync addresses ask for.
    static constexpr std::uint32_t kSymbolStartOptions = 0x180;
    static constexpr int kLineRangeKind = 3;

    ProgramFileContext();
    // A context of the thread, whose program files the manager opens. When the state cannot be
    // made, the exception passes and nothing is left behind.
    ProgramFileContext(CGenericThread& thread, std::shared_ptr<CObjFileManager> manager);
    ProgramFileContext(const ProgramFileContext&) = delete;
    ProgramFileContext& operator=(const ProgramFileContext&) = delete;
    // The feature records go first, then the state.
    ~ProgramFileContext() override;
    // Null when no program file is loaded.
    virtual ProgramFileContainer* programFile() { return nullptr; }
    virtual bool UsesOverlays();
    // Empties the name lists that depend on the current frame (the fourth, fifth and seventh),
    // keeping their storage, and the sync addresses; called when the current frame changes and
    // when shared-library symbols change.
    virtual void ClearSyncAddresses();
    // Makes this context show what source shows, in the given mode.
    virtual void ShareFrom(ProgramFileContext& /*source*/, std::uint32_t /*mode*/) {}

    // The symbol side's answers for run requests. Without symbols there is no function and no
    // line information.
    // The start and end of the function whose code holds the address; false when none does.
    virtual bool FindFunctionRange(const TargetAddress& /*address*/, TargetAddress& /*start*/,
                                   TargetAddress& /*end*/) {
        return false;
    }
    // The source line of the address; an invalid position when it has no line information.
    virtual SourcePosition SourceLineAt(const TargetAddress& /*address*/) { return {}; }
    // The source line range at the address, of the given kind; no file and line 0 without line
    // information.
    virtual SourceLineRange SourceRangeAtAddress(const TargetAddress& /*address*/, int /*kind*/) {
        return {};
    }
    // Forgets what earlier steps cached about the program.
    virtual void ResetStepCaches() {}

    // Reads the program files again after they changed; nothing without program files.
    virtual void Refresh() {}
    // Follows the loading and unloading of shared libraries the text reports.
    virtual void UpdateSharedLibraries(const std::string& /*text*/) {}

    // Where the program files know instructions to begin; the state's, null without one.
    virtual ::SyncAddresses* GetSyncAddresses();
    // The symbol text for an address under the symbol flags (mode -2: an address-only lookup);
    // false when no symbol covers it.
    virtual bool AddressToSymbol(const TargetAddress& /*address*/, std::uint32_t /*flags*/,
                                 std::int32_t /*argument*/, std::string& /*symbol*/) {
        return false;
    }

    // ---- The program file and its tables. None of these takes the symbol lock: the callers
    // hold the registry lock. Without a state (a context made without a thread) the tables are
    // null and there is no program file. ----
    // Null for a context made without a thread.
    CGenericThread* OwningThread() const { return thread_; }
    const std::shared_ptr<CObjFileManager>& ObjFileManager() const { return manager_; }
    // A copy of the thread's identifier; the default one without a thread.
    STPID TargetID() const;
    // Null without a state.
    ProgramFileState* State() const { return state_.get(); }
    // The state's multiplexing program file; null without a state.
    CObjFileMux* ProgramFile() const;
    // Whether the program file names a main program.
    bool HasProgramFile() const;
    // The main program's name as the program file gives it; empty when it names none.
    std::string ProgramFileName() const;
    // The name without its last path component.
    std::string ProgramFileDirectory() const;
    symbols::CHiSymbolTable* HiSymbolTable() const;
    symbols::CLoSymbolTable* LoSymbolTable() const;
    symbols::CLoSymbolTable* SecondLoSymbolTable() const;
    // The symbols of the memory-mapped registers of the thread's target; null without a target.
    symbols::CHiSymbolTable* IOSymbolTable() const;
    // The state's sync addresses and its cache of symbols looked up by name.
    CProgFileSyncAddresses* SyncAddresses() const;
    ProgramFileNameCache* NameCache() const;
    // Empties the first name list (the I/O register names), keeping its storage; the thread
    // calls it when its memory map is rebuilt.
    void ClearFirstAddressList();
    // Whether there is program information for run requests to use: a program loaded onto the
    // thread. A context made without a thread answers for itself, and counts as holding one.
    bool HoldsProgram() const;

    // HandleContext: the tables of the generic handles made with this context.
    symbols::CHiSymbolTable* OwnTable() override { return IOSymbolTable(); }
    symbols::CHiSymbolTable* HighLevelTable() override { return HiSymbolTable(); }
    symbols::CLoSymbolTable* FirstLowLevelTable() override { return LoSymbolTable(); }
    symbols::CLoSymbolTable* SecondLowLevelTable() override { return SecondLoSymbolTable(); }

    // ---- The program file's life. ----
    // Replaces the state by a fresh one and hands the old one to the background deleter, which
    // destroys it on its own thread. The fresh state is made first (a failure leaves the old one
    // in place); then, under the symbol lock, the old program file is emptied and the states are
    // swapped, so that a lookup on another thread sees the old program whole or the new one.
    // Unless keep is set, the thread's call-stack memory cache and its secondary cached state
    // are emptied first. ResetDerivedState(keep) runs before the swap. The overlay selection
    // counts as current again and the program-file time stamp is 0. The progress object is not
    // used.
    void Reload(CProgressEx& progress, bool keep);
    // Reload, and who derived something from the program hears of it: for a software thread or
    // thread context, with notify its comms (through the target) and nothing else; for a
    // hardware thread, with notify the comms of it and of its software threads and thread
    // contexts, and in either case the thread's ProgramFileChanged.
    void ReloadAndNotify(CProgressEx& progress, bool keep, bool notify);
    // Drops what was derived from the program: unless keep is set, the operating-system threads
    // of a real-time kernel, the overlay-manager breakpoint (and the overlay handling mode) and
    // the feature records; always the state's active overlays.
    void ResetDerivedState(bool keep);
    // Builds the program file's tables under the symbol lock, reporting to the progress object:
    // the file table, the debug information, the first and the second low-level table, each
    // only while the program file's processing is not aborted; then the state's overlay tables.
    // The thread's call-stack memory cache is emptied afterwards.
    void LoadTables(CProgressEx& progress);
    // This thread takes over the program file of other's thread: a copy of its program file
    // (over the same member files) replaces this state's one, other's load sink becomes this
    // one's and the tables are built with no progress shown.
    void LoadSymbols(const ProgramFileContext& other);
    // Stops the background deleter of replaced states once it has destroyed every state queued
    // (on its own thread) and waits for it. A failure of the deleter's loop is passed on.
    static void StopStateDeleter();

    // Serves a read of target memory from the program file's own code: the first executable
    // segment of address space 0 whose contents hold the whole range [address, address +
    // length) strictly below its end gives the bytes (one result, code 0); otherwise nothing is
    // copied and the range is not mapped (code 5). Sums wrap at 32 bits for 32-bit addresses.
    // Nothing is served without a main program, for an unknown ABI, or from a program file
    // without segments.
    MemoryAccessResults ReadFromProgramFile(const TargetAddress& address, std::uint64_t length,
                                            void* buffer) const;

    // ---- The source files, as the state answers them for the thread (none without a state). ----
    handles::FileHandle SourceFileHandle(const std::string& name) const;
    // The empty entry for a handle the file table calls bad.
    SourceFileEntry SourceFileInfo(const handles::FileHandle& file) const;
    SourceFileList AllSourceFiles() const;
    bool HasSource(const handles::FileHandle& file) const;

    // Puts a program file on the thread as the request asks; the result is empty on success and
    // otherwise the text that makes the load a failure. The error text collects the load's
    // messages, warnings included (program_download.cpp).
    std::string LoadProgramFile(const CDownLoadRequest& request, std::string& errorText,
                                CProgressEx& progress);
    // LoadProgramFile with the messages emptied first.
    std::string Load(const CDownLoadRequest& request, std::string& messages, CProgressEx& progress);
    // Takes the current sync value as the applied one.
    void ApplySyncValue() { appliedSyncValue_ = syncValue_; }

    // ---- Address-range maps and address aliases (program_file_context_maps.cpp). ----
    // The program range [fromStart, fromEnd) has a copy at toStart; the map refuses what
    // AddressRangeMap::Map refuses. A context without a state maps nothing.
    bool MapAddressRange(const TargetAddress& fromStart, const TargetAddress& fromEnd,
                         const TargetAddress& toStart);
    // Forgets the range mapped exactly so; false when it is not one or is a source that still
    // has copies.
    bool UnmapAddressRange(const TargetAddress& start, const TargetAddress& end);
    void ClearAddressRangeMaps();
    // Program address to target address, and back; see AddressRangeMap. Without a state every
    // address stays as it is.
    bool TranslateAddress(const TargetAddress& in, TargetAddress& out, bool& changed);
    bool ReverseTranslateAddress(const TargetAddress& in, TargetAddress& out, bool& changed);
    // The listing of the map: each call gives a source range and those of its copies.
    void BeginMapList();
    bool NextMapListEntry(symbols::AddressRangeMap::Entries& entries);
    // The addresses that show the memory of one address: the address, then its aliases in the
    // thread's memory map. Without a state there is none.
    void ResetAliases(const TargetAddress& address);
    bool NextAlias(TargetAddress& out);

    // ---- What the program download and the symbol services keep here. ----
    // The option word of the last load (the download's request flags).
    std::uint32_t requestFlags = 0;
    // The two bytes of the 16-bit setting of the last load, and its byte setting: the options its
    // program file was opened with.
    std::uint8_t debugInfoOption = 1;
    std::uint8_t overlaySupport = 1;
    std::uint8_t loadAddresses = 0;
    // The progress sink of the last load; not owned, never used through this pointer here.
    CProgressEx* loadSink = nullptr;
    // Seconds; 0 while no valid load is in place.
    std::int64_t programFileTime = 0;
    // The active overlays are the ones recorded for the program, not ones selected by hand.
    bool overlaySelectionCurrent = true;
    // Lookups that need a current location take it from the thread (its program counter, its
    // current frame); cleared around lookups that must not depend on the current frame.
    bool useFrame = true;
    // The breakpoint at the program's overlay manager; empty when none.
    BreakpointIdentifier overlayManagerBreakpoint;
    // The file-server functions looked up in the program.
    std::vector<FileServerFunction> featureRecords;
    // How overlay events are handled: 0 not at all, 1 through the overlay manager found.
    std::uint32_t overlayHandlingMode = 0;

protected:
    std::uint32_t syncValue_ = 0;
    std::uint32_t appliedSyncValue_ = 0;

private:
    CGenericThread* thread_ = nullptr;
    std::shared_ptr<CObjFileManager> manager_;
    std::unique_ptr<ProgramFileState> state_;
};

// Clears the context's use-frame flag for the life of the guard and puts the previous value
// back: symbols looked up meanwhile do not depend on the thread's current frame.
class FrameIndependentLookup {
public:
    explicit FrameIndependentLookup(ProgramFileContext& context)
        : context_(context), previous_(context.useFrame) {
        context_.useFrame = false;
    }
    ~FrameIndependentLookup() { context_.useFrame = previous_; }
    FrameIndependentLookup(const FrameIndependentLookup&) = delete;
    FrameIndependentLookup& operator=(const FrameIndependentLookup&) = delete;

private:
    ProgramFileContext& context_;
    bool previous_;
};

// The overlay part of a symbol lookup's context.
struct OverlayContext {
    TargetAddress address;
    bool inOverlay = false;
    handles::OverlayAreaHandle area = handles::NullOverlayAreaHandle();
    // The caller named the overlay itself; it is not looked up.
    bool overlayGiven = false;
    handles::OverlayHandle overlay = handles::NullOverlayHandle();
};

// How overlays are handled: twelve words of settings.
struct OverlayHandling {
    std::array<std::uint32_t, 12> words{};
    friend bool operator==(const OverlayHandling& a, const OverlayHandling& b) {
        return a.words == b.words;
    }
};

// The dynamic loader's state as a thread tracks it.
struct SharedLibraryState {
    std::uint32_t flags = 0;
    // Loaded libraries by name, with their load address.
    std::map<std::string, std::uint64_t> libraries;
    const void* loader = nullptr;
};
