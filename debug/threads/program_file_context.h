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
#include "foundation/numbers/variant.h"
#include "objfile/handles.h"
#include "objfile/obj_file_expr.h"
#include "objfile/symbol_handles.h"
#include "symbols/address_maps/address_range_map.h"
#include "symbols/dwarf/machine/bit_place.h"
#include "symbols/hi_symbol_table.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CDownLoadRequest;
class CGenericThread;
class ThreadConnection;
class CObjFileManager;
class CObjFileMux;
class CObjFileMuxContext;
class CProgFileSyncAddresses;
class CProgressEx;
class ProgramFileState;
class ProgramFileTables;
class SyncAddresses;
namespace symbols {
class CHiSymbolTable;
class CLoSymbolTable;
} // namespace symbols
namespace SymbolMatchingHelpers {
class SymbolMatchingInfo;
}
struct ProgramFileNameCache;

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

    // The overlay view of the script API: areas and overlays by their positions in the program
    // file's lists. Without overlays there are no areas; out-of-range positions answer -1 or
    // the texts of ProgramFileContext::OverlayAreaString and OverlayString.
    virtual std::int32_t OverlayAreaCount() { return 0; }
    virtual std::int32_t OverlayCount(std::int32_t /*area*/) { return -1; }
    virtual std::int32_t CurrentOverlay(std::int32_t /*area*/) { return -1; }
    // Selects the overlay (-1: any overlay) for symbol lookups; the recorded active overlays
    // are selected again at the next frame refresh.
    virtual void SetCurrentOverlay(std::int32_t /*area*/, std::int32_t /*overlay*/) {}
    virtual std::int32_t ActiveOverlayIndex(std::int32_t /*area*/) { return -1; }
    virtual std::string OverlayAreaString(std::int32_t area);
    virtual std::string OverlayString(std::int32_t area, std::int32_t overlay);
    // The position of the area, and of the area's selected overlay, that hold the address;
    // -1 for what does not.
    virtual std::pair<std::int32_t, std::int32_t> OverlayOfAddress(const TargetAddress& address);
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

struct CBreakpointRequest;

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
    // Null when no program file is loaded; the loaded program and its tables otherwise.
    virtual ProgramFileContainer* programFile();
    virtual bool UsesOverlays();
    // Empties the name lists that depend on the current frame (the fourth, fifth and seventh),
    // keeping their storage, and the sync addresses; called when the current frame changes and
    // when shared-library symbols change.
    virtual void ClearSyncAddresses();
    // Makes this context show what source shows, in the given mode.
    virtual void ShareFrom(ProgramFileContext& /*source*/, std::uint32_t /*mode*/) {}

    // The start and end of the function whose code holds the address, for run requests: the
    // function scope around the scope at the address (ScopeAtAddress), its range moved into the
    // alias asked. False when no function holds it (always without debug information).
    virtual bool FindFunctionRange(const TargetAddress& address, TargetAddress& start,
                                   TargetAddress& end);
    // Forgets what earlier steps cached about the program.
    virtual void ResetStepCaches() {}

    // Reads the program files again after they changed; nothing without program files but
    // forgetting the sizes kept from them.
    virtual void Refresh() { ForgetKeptSizes(); }

    // Where the program files know instructions to begin; the state's, null without one.
    virtual ::SyncAddresses* GetSyncAddresses();

    // ---- Source, scope and symbol text at an address; symbol values. ----
    // Every lookup at a target address first takes it back to the program address; when that
    // leaves it unchanged, a lookup that finds nothing is retried at each alias of the address
    // in the thread's memory map. Each holds the symbol-access lock around its table accesses.
    // A source line: its file (the null file when none, the overlaid-source file for code of an
    // overlay) and its number (0 when none).
    struct SourceRecord {
        handles::FileHandle file = handles::NullFileHandle();
        std::uint32_t line = 0;
    };
    // A file and a line of it (0: no line given), as a line lookup takes and answers them.
    struct SourceCoordinates {
        handles::FileHandle file = handles::NullFileHandle();
        std::uint32_t line = 0;
    };
    // The table kinds of the generic handles: the program's debug information, the first and
    // second low-level tables, the target's I/O registers.
    static constexpr int kHiTableKind = 1;
    static constexpr int kLoTableKind = 2;
    static constexpr int kIOTableKind = 3;
    static constexpr int kSecondLoTableKind = 4;
    // Options of AddressToSymbol.
    static constexpr std::uint32_t kSymbolTryAliases = 0x1;
    static constexpr std::uint32_t kSymbolQualify = 0x2;
    static constexpr std::uint32_t kSymbolNoDebugInfo = 0x80;
    static constexpr std::uint32_t kSymbolCodeOnly = 0x100;
    static constexpr std::uint32_t kSymbolPreferCode = 0x200;

    // The source line at the address; mode goes to the table unchanged.
    virtual SourceRecord SourceAtAddress(const TargetAddress& address, int mode);
    // The line at the address as run requests compare lines: SourceAtAddress in mode 0.
    SourcePosition LineAtAddress(const TargetAddress& address);
    // The same with the start and end of the line's code, confirmed against the memory map and
    // moved into the alias of the address asked; both zero when there is no line.
    virtual SourceRecord SourceRangeAtAddress(const TargetAddress& address, TargetAddress& start,
                                              TargetAddress& end, int mode);
    CGenericSourceHandle SourceHandleAtAddress(const TargetAddress& address,
                                               TargetAddress& lookedUp, int mode);
    // The innermost scope of the debug information at the address.
    virtual CGenericScopeHandle ScopeAtAddress(const TargetAddress& address,
                                               TargetAddress& lookedUp);
    // The scope of the thread's current frame (under the use-frame flag); the global scope
    // otherwise, and also for a frame outside every scope when globalWhenNone is set.
    CGenericScopeHandle CurrentScope(bool globalWhenNone);
    // The thread's PC as CGenericThread::GetFramePC reads it. While a FramePCHold is in place,
    // the first read connects to the thread and the connection stays open (its status,
    // registers and memory read once) with each kind of PC and the scope at it kept, until the
    // thread stops again or ForgetHeldFrame is called (before anything writes registers or
    // runs the thread), so one evaluation asks the target once.
    bool FramePC(TargetAddress& pc, bool frameRelative) const;
    void ForgetHeldFrame() const;
    // The instruction mode the program gives the address; 0 for none.
    std::uint32_t InstructionModeAt(const TargetAddress& address);
    // The target address of the start of the line: the instance nearest the incoming address
    // when the line has several and address is not 0. False when the file has no source or the
    // line no code; searched at or after the line, a line none of whose rows is a statement
    // is passed, as gdb's "break file:line" passes it.
    bool AddressOfLine(SourceCoordinates& coordinates, TargetAddress& address, int kind);
    // The source handle of the line, with the target address of its start; several tells that
    // the line's code is placed at more than one address.
    CGenericSourceHandle SourceLineAt(SourceCoordinates& coordinates, TargetAddress& address,
                                      bool& several, int kind);
    // SourceLineAt for a breakpoint by file and line: with the line's code found as
    // AddressOfLine finds it.
    CGenericSourceHandle BreakpointLineAt(SourceCoordinates& coordinates, TargetAddress& address,
                                          bool& several, int kind);
    // Appends (file name, file handle) for each file of the program's file table (its
    // abbreviated one when asked), only files with source under withSourceOnly; answers the
    // count added.
    std::size_t SourceFiles(std::vector<std::pair<std::string, handles::FileHandle>>& entries,
                            bool withSourceOnly, bool abbreviated);

    // The name of the symbol that sits exactly at the address under the options above, empty
    // when none does; lookedUp is where it was found. The address space goes to the tables.
    virtual std::string AddressToSymbol(const TargetAddress& address, TargetAddress& lookedUp,
                                        std::uint32_t flags, std::int32_t addressSpace);
    // The qualified text of a symbol found at address (under option 0x2); the plain name stays
    // otherwise.
    void ComposeSymbolText(std::string& text, const CGenericSymHandle& symbol,
                           const TargetAddress& address, std::uint32_t flags,
                           TargetAddress& lookedUp, bool& found);
    // The low-level tables in the order lookups ask them, each with its table kind.
    std::vector<std::pair<symbols::CLoSymbolTable*, int>> LoSymbolTables();

    // The value of a symbol at the thread's current state, with the kind of the result (how it
    // is to be read); register gets the register a location names. The base address is pushed
    // first for a member's location; pieces carries a composite location between calls.
    struct RegisterRecord {
        std::uint32_t number = 0xFFFF;
        std::uint8_t flag = 0;
        std::int32_t extra = -1;
    };
    // The pieces of a composite location: each piece's size in bytes and its value; and, when
    // a location program assembled them, the object's bytes as the target's memory would hold
    // them with the origin of every bit (eight records a byte: the register, memory or value
    // the bit was taken from) and, in the same order, where each bit is kept.
    struct LocationPieces {
        std::vector<std::pair<std::uint32_t, variant>> pieces;
        std::vector<std::uint8_t> bytes;
        std::vector<CObjFileExpr::Operand> origins;
        std::vector<symbols::BitPlace> places;
    };
    // The kinds of value SymbolValue answers, by how the value was found.
    struct ValueKind {
        static constexpr std::uint32_t kNone = 1;
        static constexpr std::uint32_t kCallStackFailure = 2;
        static constexpr std::uint32_t kUntranslatable = 4;
        static constexpr std::uint32_t kItself = 8;
        static constexpr std::uint32_t kRegister = 16;
        static constexpr std::uint32_t kAddress = 32;
        static constexpr std::uint32_t kComputedAddress = 64;
        static constexpr std::uint32_t kConstant = 128;
        static constexpr std::uint32_t kMachineValue = 256;
        static constexpr std::uint32_t kMachineValueWithBase = 512;
        static constexpr std::uint32_t kPieces = 1024;
        static constexpr std::uint32_t kThroughEvaluator = 2048;
        static constexpr std::uint32_t kReferenced = 4096;
        // Added when every piece of a composite came from memory, or every piece from registers.
        static constexpr std::uint32_t kUniformMemory = 0x1000000;
        static constexpr std::uint32_t kUniformRegisters = 0x2000000;
    };
    variant SymbolValue(const CGenericSymHandle& symbol, std::uint32_t& kind, RegisterRecord& reg,
                        std::uint64_t base, LocationPieces* pieces);
    variant SymbolValue(const CGenericSymHandle& symbol, std::uint32_t& kind);
    variant EvaluateLocation(bool baseWanted, const ObjFileExprPtr& expression, std::uint32_t& kind,
                             RegisterRecord& reg, std::uint64_t base, LocationPieces* pieces,
                             std::int32_t valueSize);
    variant EvaluateSimpleLocation(const CGenericTypeHandle& type, const ObjFileExprPtr& expression,
                                   std::uint32_t& kind, RegisterRecord& reg,
                                   std::int32_t valueSize);
    std::uint32_t LocationValue(const CGenericTypeHandle& type, const TargetAddress& address,
                                variant& value, bool valueWanted);
    void ConvertToType(const CGenericTypeHandle& type, variant& value);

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
    // the first low-level table, the debug information, the file table and the second low-level
    // table, each only while the program file's processing is not aborted; then the state's
    // overlay tables.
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

    // ---- Sizes of the debug information's types as this thread sees them
    // (program_file_context_size.cpp). ----
    // A size context bound to this context: a symbol's size is its type's; a type's size and
    // element count are its table expressions evaluated at SizeEvaluationBase (an array's), at
    // FrameIndependentSizeBase (any other type's).
    std::shared_ptr<symbols::CHiSymbolTable::CSizeContext> SizeContext();
    // Where sizes are evaluated: the thread's program counter while the use-frame flag is set and
    // the thread reports one (a read that fails reports none), else the all-ones address of the
    // thread's address size.
    TargetAddress SizeEvaluationBase() const;
    // The all-ones address of the thread's address size.
    TargetAddress FrameIndependentSizeBase() const;
    // The value of a size or element-count expression: 0 without one, a constant's value, 0 for
    // one that needs the target; a negative value gives 0.
    std::int32_t EvaluateSizeExpression(const ObjFileExprPtr& expression) const;
    // The sizes the size context answers from the debug information's table, each found once:
    // a symbol's or type's size is kept, by table and handle, while its table expression is a
    // constant (an array's with the address it was evaluated at, so a PC elsewhere evaluates it
    // again). What is kept goes when the tables change: a reload, a load of the tables, a change
    // of shared-library symbols (ClearSyncAddresses).
    std::int32_t DebugTypeSize(const symbols::CHiSymbolTable::TypeH& type);
    // The size DebugSymbolSize or DebugTypeSize keeps for a handle of the program's table, found
    // without asking the table about the handle (one that names nothing has none kept): false
    // when none is kept, or an array's was kept at another PC.
    bool KeptSymbolSize(const symbols::CHiSymbolTable::SymH& symbol, std::int32_t& size);
    bool KeptTypeSize(const symbols::CHiSymbolTable::TypeH& type, std::int32_t& size);
    std::int32_t DebugSymbolSize(const symbols::CHiSymbolTable::SymH& symbol);
    // The table's own size of the type (CHiSymbolTable::Size without a thread), kept the same way.
    std::int32_t TableTypeSize(symbols::CHiSymbolTable& table,
                               const symbols::CHiSymbolTable::TypeH& type);
    // The type of a symbol of the program's table and that type's kind (CHiSymbolTable::Type),
    // kept with the sizes for a symbol and type the table calls good: the evaluator asks them of
    // every name and member it binds. KeptSymbolType is false when none is kept. The table is the
    // program's, as HiSymbolTable answers it (the caller has it at hand).
    bool KeptSymbolType(const symbols::CHiSymbolTable& table,
                        const symbols::CHiSymbolTable::SymH& symbol,
                        symbols::CHiSymbolTable::TypeH& type, int& typeKind);
    void KeepSymbolType(const symbols::CHiSymbolTable& table,
                        const symbols::CHiSymbolTable::SymH& symbol,
                        const symbols::CHiSymbolTable::TypeH& type, int typeKind);
    // A number naming the program's tables as they stand: unique among every context's numbers,
    // and new whenever the kept sizes are forgotten. What the evaluator keeps against the tables
    // (its member look-ups) holds while the number stays.
    std::uint64_t TablesGeneration() const;
    // A type of the program's table that the evaluator's completion of declared-only structures
    // found nothing to complete in (not a structure, or its pointer, declared only, or one with no
    // definition to take), kept with the sizes.
    bool KeptAsComplete(const symbols::CHiSymbolTable& table,
                        const symbols::CHiSymbolTable::TypeH& type);
    void KeepAsComplete(const symbols::CHiSymbolTable& table,
                        const symbols::CHiSymbolTable::TypeH& type);
    // How many sizes, and how many FindSymbols answers, are kept. ForgetKeptSizes forgets both
    // (and the kept symbol types and complete types).
    std::size_t KeptSizeCount() const;
    std::size_t KeptLookupCount() const;
    void ForgetKeptSizes();

    // ---- The source files, as the state answers them for the thread (none without a state). ----
    handles::FileHandle SourceFileHandle(const std::string& name) const;
    // The empty entry for a handle the file table calls bad.
    SourceFileEntry SourceFileInfo(const handles::FileHandle& file) const;
    SourceFileEntryList AllSourceFiles() const;
    bool HasSource(const handles::FileHandle& file) const;

    // Puts a program file on the thread as the request asks; the result is empty on success and
    // otherwise the text that makes the load a failure. The error text collects the load's
    // messages, warnings included (program_download.cpp).
    std::string LoadProgramFile(const CDownLoadRequest& request, std::string& errorText,
                                CProgressEx& progress);
    // LoadProgramFile with the messages emptied first.
    std::string Load(const CDownLoadRequest& request, std::string& messages, CProgressEx& progress);

    // ---- Overlay areas and overlays, and the overlay manager (program_file_context_overlays.cpp).
    // Areas and overlays are named by their positions in the program file's lists; the lists may
    // be given (filled once by the caller) or are fetched. Out-of-range positions answer -1. ----
    using OverlayAreaList = std::vector<handles::OverlayAreaHandle>;
    using OverlayList = std::vector<handles::OverlayHandle>;
    // The overlay manager's registers, in the thread's numbering (the thread model maps them):
    // its descriptor, the table entry's position, the request code, where the manager returns,
    // where the thread resumes, the manager's result.
    static constexpr std::uint32_t kOverlayDescriptorRegister = 115;
    static constexpr std::uint32_t kOverlayEntryRegister = 83;
    static constexpr std::uint32_t kOverlayRequestRegister = 82;
    static constexpr std::uint32_t kOverlayReturnRegister = 116;
    static constexpr std::uint32_t kOverlayResumeRegister = 40;
    static constexpr std::uint32_t kOverlayResultRegister = 80;
    // The manager's request to load the binary of the table entry.
    static constexpr std::uint32_t kLoadOverlayBinaryRequest = 2;
    // Overlay event kinds of the manager's breakpoints: its entry, and the deferred activation at
    // its return; the breakpoint-manager event of an activation.
    static constexpr std::int32_t kOverlayManagerEntry = 1;
    static constexpr std::int32_t kDeferredOverlayActivation = 2;
    static constexpr std::uint32_t kOverlayActivatedEvent = 8;
    // The load options of an overlay binary: its image, synchronously.
    static constexpr std::uint32_t kOverlayBinaryLoadFlags = 9;

    std::int32_t OverlayAreaCount(OverlayAreaList* areas = nullptr);
    std::int32_t OverlayCount(std::int32_t area, OverlayList* overlays = nullptr,
                              OverlayAreaList* areas = nullptr);
    // The position of the overlay the program file selects for the area; -1 when it is not one
    // of the area's list.
    std::int32_t CurrentOverlay(std::int32_t area, OverlayList* overlays = nullptr,
                                OverlayAreaList* areas = nullptr);
    // Selects the overlay at the position, or any overlay for -1; an area out of range, or a
    // position outside -1 to the last, selects nothing.
    void SetCurrentOverlay(std::int32_t area, std::int32_t overlay, OverlayList* overlays = nullptr,
                           OverlayAreaList* areas = nullptr);
    // The overlay the manager last made active in the area (the null overlay when none); whether
    // one is recorded.
    bool ActiveOverlay(const handles::OverlayAreaHandle& area, handles::OverlayHandle& overlay);
    std::int32_t ActiveOverlayIndex(std::int32_t area, OverlayAreaList* areas = nullptr);
    // Whether the overlays carry identifiers: the first overlay of the first area has one.
    bool HasOverlayIDs();
    // Lookups in the state's overlay caches; false, leaving the output, when the key is not there.
    bool OverlayAreaIndex(const handles::OverlayAreaHandle& area, std::int64_t& index);
    bool OverlayIndexInArea(const handles::OverlayAreaHandle& area,
                            const handles::OverlayHandle& overlay, std::int64_t& index);
    bool OverlayAtIndex(const handles::OverlayAreaHandle& area, std::uint64_t position,
                        handles::OverlayHandle& overlay);
    // Records the overlay as active in the area and selects it, with the thread's breakpoints
    // installed anew for it. A bad overlay is recorded but not selected; the breakpoints go back
    // onto the target all the same.
    void ActivateOverlay(const handles::OverlayAreaHandle& area,
                         const handles::OverlayHandle& overlay);
    // After the script chose overlays by hand: selects the recorded active overlays again.
    void ReapplyActiveOverlays();
    std::string OverlayAreaString(std::int32_t area, OverlayAreaList* areas = nullptr);
    std::string OverlayString(std::int32_t area, std::int32_t overlay,
                              OverlayList* overlays = nullptr, OverlayAreaList* areas = nullptr);
    // Puts the overlay binary (relative to the program's directory) on the target through a
    // context of its own; false, with the load's messages logged as an error, when it fails.
    bool LoadOverlayBinary(const std::string& path);
    // A stop at an overlay-manager breakpoint: 1 when handled and the target may run on.
    int OverlayEvent(const CBreakpointRequest& request);
    // The manager's request: its descriptor address, the table entry's position and the request
    // code (for a deferred activation all 0).
    int SynchroniseOverlays(std::uint32_t descriptor, std::uint32_t entry, std::uint32_t code,
                            const CBreakpointRequest& request);

    // ---- Operating-system features, the overlay manager's breakpoint and the file-server hooks
    // (program_file_context_os_features.cpp). ----
    // The environment variable whose non-empty value lets any function of a file-server name
    // serve, whatever source file it comes from.
    static constexpr const char* kFileServerCheckOverride =
        "ZEL_OVERRIDE_MIPS_FILESERVER_FUNCTION_CHECK";
    // The load option that keeps the OS features from being applied.
    static constexpr std::uint32_t kNoOSFeaturesLoad = 0x20;
    // The breakpoint-manager event of a detected operating system.
    static constexpr std::uint32_t kOSDetectedEvent = 19;
    // The address of the function of the name seen from the current scope: a function of the
    // debug information whose file scope is the expected file (any file when none is expected or
    // the override is set), or a low-level symbol when no file is expected or the override is
    // set. False when none qualifies.
    bool FindSymbolAddress(const std::string& name, TargetAddress& address,
                           const std::string& expectedFile);
    // Detects the operating system (when asked; otherwise forgets the OS-derived threads),
    // installs the overlay manager's breakpoint and the file-server hooks; nothing under the
    // load option kNoOSFeaturesLoad.
    void ApplyOSFeatures(bool detect);
    // With keep false, OS awareness of a real-time operating system (kinds 2 to 9) goes.
    void DropOSAwareness(bool keep);
    void DetectOS();
    void InstallOverlayManagerBreakpoint();
    void InstallFileServerHooks();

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

    // ---- Symbols by name, name completion and qualified symbol texts. ----
    // Each takes the symbol-access lock for its whole run. The tables are the program's debug
    // information (table kind 1), its first and second low-level tables (2 and 4) and the
    // target's I/O register table (3).
    // An argument of a call as the lookup matches it against a candidate's parameters. The first
    // argument of a list stands for the called expression and is never matched; its loose flag
    // lets the lookup retry with basic types of one class matching at their sizes and then
    // whatever their sizes. The bound type is the parameter the argument was matched to.
    struct CallArgument {
        std::string name;
        CGenericTypeHandle type;
        std::uint8_t looseMatching = 0;
        CGenericTypeHandle boundType;
    };
    using CallArguments = std::vector<CallArgument>;
    struct SymbolLookupResult {
        CGenericScopeSym symbol;
        // Set only for a member of a structure, union or class.
        std::uint8_t member = 0;
        // The matched list for a function, else a copy of the list asked with.
        CallArguments arguments;
    };
    // What FindSymbols accepts: any symbol, typedefs, objects and functions, tags.
    static constexpr int kFindAny = 0;
    static constexpr int kFindTypedefs = 1;
    static constexpr int kFindObjects = 2;
    static constexpr int kFindTags = 3;
    // Options of ScopedSymbolText beside kSymbolQualify.
    static constexpr std::uint32_t kTextAbbreviatedFiles = 0x4;
    static constexpr std::uint32_t kTextForceFile = 0x8;
    static constexpr std::uint32_t kTextDeclaration = 0x10;
    static constexpr std::uint32_t kTextNoFunctionAddress = 0x20;
    static constexpr std::uint32_t kTextAddressWhenNotUnique = 0x40;

    // Appends the symbols of the name, looked up whole and then once for the text after each
    // "::"; qualified tells that a result needs its scope to be told apart. Results at an
    // address already found are dropped; two of one name in one scope are marked duplicate.
    // With stopAfterTwo the lookup of the debug information's scopes ends at a second result.
    void LookUpSymbols(const char* name, std::vector<CGenericScopeSym>& results, bool& qualified,
                       bool stopAfterTwo);
    // 0 for no symbol of the name, 1 for exactly one, 2 for more.
    int SymbolMatchCount(const char* name);
    // Whether the name is a symbol other than a member, a low-level symbol or an I/O register.
    bool IsSymbolName(const char* name);
    // Whether the symbol has an address of its own (or is a constant or an enumerator).
    bool IsLocatableSymbol(const CGenericScopeSym& symbol);
    // The symbols of the name (LookUpSymbols); with textsWanted their texts, in the same order,
    // are appended to texts: qualified as the lookup asks, with the declaration block, the files
    // named by the abbreviated file table under withFileNames. Answers the number of symbols.
    std::size_t SymbolChoices(const char* name, std::vector<std::string>& texts, bool withFileNames,
                              bool textsWanted);
    // Replaces texts by the names of one cached name list that match the pattern, in the
    // matcher's order (its group sizes go to info): the I/O registers, the types, the names in
    // scope (with the low-level names under global), the low-level and debug-information names
    // (global), or the debug information's names.
    void SymbolComplete(const std::string& pattern, std::vector<std::string>& texts, bool locals,
                        bool global, bool types, bool io,
                        SymbolMatchingHelpers::SymbolMatchingInfo* info);
    // The symbols of the name visible from scope and from the current scope, then the low-level
    // symbols (modes 0 and 2) and the I/O registers, as the mode accepts them; functions only
    // when the arguments match their parameters. False when nothing was found.
    bool FindSymbols(const char* name, std::vector<SymbolLookupResult>& results,
                     const CGenericScopeHandle& scope, int mode, const CallArguments& arguments);
    // The first result of FindSymbols with the number of results; the outputs stay as they are
    // when there is none.
    bool FindSymbol(const char* name, CGenericSymHandle& symbol, CGenericScopeHandle& scope,
                    const CGenericScopeHandle& inScope, std::size_t& count, std::uint8_t& member,
                    int mode, CallArguments& arguments);
    bool FindSymbolInScope(const char* name, CGenericSymHandle& symbol, CGenericScopeHandle& scope,
                           std::size_t& count, int mode);
    // Binds each argument after the first to the function's parameters under the type-matching
    // flags, inserting "this" for a member function when allowed; arguments stay unchanged on
    // false.
    bool MatchCallArguments(const CGenericSymHandle& symbol, CallArguments& arguments,
                            std::int32_t flags, bool implicitThis);
    // The symbol's name, qualified by its scopes and file as the options ask; "<<un-named
    // symbol>>" for a symbol without a name.
    std::string ScopedSymbolText(const CGenericScopeSym& symbol, bool qualify, bool block,
                                 std::uint32_t flags);
    // Whether the innermost scope at the target address belongs to an inlined instance of a
    // function: then the instance's start, moved into the address's alias, and the scope that
    // encloses the instance.
    bool InlinedInstanceAt(const TargetAddress& address, TargetAddress& start,
                           CGenericScopeHandle& enclosing);
    // Whether the address lies in code inlined into the function (or into any function when
    // function is not one): the inlined instance's range and the scope around it.
    bool InlinedScopeAt(const TargetAddress& address, TargetAddress& start, TargetAddress& end,
                        const CGenericSymHandle& function, CGenericScopeHandle& scope);

private:
    friend class FramePCHold;
    // The source handle of the line that find gives (from the high-level table), with the
    // target address of its start and whether it has several.
    template <class Find>
    CGenericSourceHandle LineAt(SourceCoordinates& coordinates, TargetAddress& address,
                                bool& several, Find find);
    struct HeldFramePC {
        bool read = false;
        bool known = false;
        TargetAddress pc;
    };
    // Drops what is held when the thread has stopped since it was read.
    void CheckHeldFrame() const;

    // The parts of ResetDerivedState: the OS threads of a real-time kernel go; the overlay
    // manager's breakpoint goes, with the overlay handling mode.
    void ForgetOSThreads();
    void ForgetOverlayManager();
    // Tells the thread's breakpoint manager that the overlay became active in the area.
    void NotifyOverlayActivated(const handles::OverlayAreaHandle& area,
                                const handles::OverlayHandle& overlay);

    CGenericThread* thread_ = nullptr;
    // The frame PCs (frame-relative, then not) and the current scope kept under FramePCHold.
    std::uint32_t frameHolds_ = 0;
    mutable std::uint32_t heldStopCount_ = 0;
    mutable HeldFramePC heldPC_[2];
    mutable std::optional<CGenericScopeHandle> heldScope_;
    mutable std::unique_ptr<ThreadConnection> heldConnection_;
    // One operation scope of the program file held for the outermost FramePCHold: the table
    // operations of an expression each enter a nested scope instead of binding and releasing
    // the program's member files every time. Released before the program file changes.
    CObjFileMuxContext* heldFileScope_ = nullptr;
    void HoldFileScope();
    void ReleaseFileScope();
    // The sizes DebugTypeSize, DebugSymbolSize and TableTypeSize keep: by table, what was sized
    // (a type, a symbol, a type by the table alone), owner and index of the handle.
    enum class SizedAs { kType, kSymbol, kTableType };
    struct KeptSizeKey {
        const void* table;
        SizedAs symbol;
        std::uint32_t owner;
        std::uint64_t index;
        friend bool operator==(const KeptSizeKey& a, const KeptSizeKey& b) {
            return a.table == b.table && a.symbol == b.symbol && a.owner == b.owner &&
                   a.index == b.index;
        }
    };
    // Sizes are looked up at every typed step of an evaluation: by hash, not by an ordered walk.
    struct KeptSizeHash {
        std::size_t operator()(const KeptSizeKey& key) const {
            std::uint64_t h = reinterpret_cast<std::uintptr_t>(key.table);
            h = h * 0x9e3779b97f4a7c15ull ^ (static_cast<std::uint64_t>(key.owner) << 2 |
                                             static_cast<std::uint64_t>(key.symbol));
            h = h * 0x9e3779b97f4a7c15ull ^ key.index;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    struct KeptSize {
        bool array = false;
        TargetAddress base;
        std::int32_t size = 0;
        bool keep = false;
    };
    std::unordered_map<KeptSizeKey, KeptSize, KeptSizeHash> keptSizes_;
    struct KeptSymbolTypeEntry {
        symbols::CHiSymbolTable::TypeH type;
        int typeKind = 0;
    };
    // By the table, owner and index of the symbol (SizedAs::kSymbol).
    std::unordered_map<KeptSizeKey, KeptSymbolTypeEntry, KeptSizeHash> keptSymbolTypes_;
    std::uint64_t tablesGeneration_ = NextTablesGeneration();
    static std::uint64_t NextTablesGeneration();
    // By the table, owner and index of the type (SizedAs::kType).
    std::unordered_set<KeptSizeKey, KeptSizeHash> keptCompleteTypes_;
    // The most symbol types (and complete types) kept; past it the record is emptied and fills
    // again.
    static constexpr std::size_t kMaxKeptSymbolTypes = 65536;
    // What FindSymbols found for a name without call arguments, by name, mode, the scope asked
    // and the current scope (and the I/O table asked): kept, like the sizes, until the tables
    // change, and emptied when it grows past its bound.
    struct KeptLookupKey {
        std::string name;
        int mode;
        bool framed;
        int scopeKind;
        std::uint32_t scopeOwner;
        std::uint64_t scopeIndex;
        int currentKind;
        std::uint32_t currentOwner;
        std::uint64_t currentIndex;
        const void* io;
        friend bool operator<(const KeptLookupKey& a, const KeptLookupKey& b) {
            return std::tie(a.name, a.mode, a.framed, a.scopeKind, a.scopeOwner, a.scopeIndex,
                            a.currentKind, a.currentOwner, a.currentIndex, a.io) <
                   std::tie(b.name, b.mode, b.framed, b.scopeKind, b.scopeOwner, b.scopeIndex,
                            b.currentKind, b.currentOwner, b.currentIndex, b.io);
        }
    };
    static constexpr std::size_t kMaxKeptLookups = 4096;
    std::map<KeptLookupKey, std::vector<SymbolLookupResult>> keptLookups_;
    // The texts SymbolChoices gave for a name, by the name, the file-name option and the I/O
    // table: kept and forgotten as the FindSymbols answers are.
    using KeptChoicesKey = std::tuple<std::string, bool, const void*>;
    std::map<KeptChoicesKey, std::vector<std::string>> keptChoices_;
    // The kept size of the key while it holds at the thread's address; otherwise what find
    // answers, kept when it says so.
    std::int32_t KeptOrFoundSize(const KeptSizeKey& key, const std::function<KeptSize()>& find);
    // The kept size of the key, under the symbol-access lock the caller holds.
    bool FindKeptSize(const KeptSizeKey& key, std::int32_t& size) const;
    // The same for a handle of the program's table, taking the lock.
    bool KeptHandleSize(SizedAs sized, std::uint32_t owner, std::uint64_t index,
                        std::int32_t& size);
    // The size context SizeContext hands out, made on first need.
    std::shared_ptr<symbols::CHiSymbolTable::CSizeContext> sizeContext_;
    std::shared_ptr<CObjFileManager> manager_;
    std::unique_ptr<ProgramFileState> state_;
    // What programFile answers, made on first need.
    std::unique_ptr<ProgramFileTables> tables_;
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

// Keeps the context's frame PCs and current scope for the life of the guard (guards nest): the
// lookups of one expression all see the frame of its start and read it from the target once.
// The outermost guard also holds one operation scope of the program file for its life.
class FramePCHold {
public:
    explicit FramePCHold(ProgramFileContext* context);
    ~FramePCHold();
    FramePCHold(const FramePCHold&) = delete;
    FramePCHold& operator=(const FramePCHold&) = delete;

private:
    ProgramFileContext* context_;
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

// A thread's OS-feature record, as twelve words: eight switch bytes (words 0 and 1, the first
// switch in the low byte), eight 32-bit values (words 2 to 9), the status word and the overlay
// word. Switch and value of a slot belong to the OS kinds 3, 4, 5, 6, 2, 7, 8 and 9 in order;
// an OS kind is allowed when both are non-zero.
struct OverlayHandling {
    static constexpr std::size_t kSlots = 8;
    static constexpr std::size_t kValueWord = 2;
    static constexpr std::size_t kStatusWord = 10;
    static constexpr std::size_t kOverlayWord = 11;
    // The overlay word that keeps the overlay manager's breakpoint off; any other non-zero value
    // defers an overlay's activation to the manager's return.
    static constexpr std::uint32_t kNoOverlayManager = 2;
    std::uint8_t Switch(std::size_t slot) const {
        return static_cast<std::uint8_t>(words[slot / 4] >> (8 * (slot % 4)));
    }
    std::uint32_t Value(std::size_t slot) const { return words[kValueWord + slot]; }
    std::uint32_t OverlayWord() const { return words[kOverlayWord]; }
    // The slot of an OS kind (2 to 9); -1 for any other kind.
    static int SlotOfKind(std::uint32_t osKind) {
        static constexpr int slots[] = {4, 0, 1, 2, 3, 5, 6, 7};
        return osKind >= 2 && osKind <= 9 ? slots[osKind - 2] : -1;
    }
    bool Allows(std::uint32_t osKind) const {
        const int slot = SlotOfKind(osKind);
        return slot >= 0 && Switch(static_cast<std::size_t>(slot)) != 0 &&
               Value(static_cast<std::size_t>(slot)) != 0;
    }
    std::array<std::uint32_t, 12> words{};
    friend bool operator==(const OverlayHandling& a, const OverlayHandling& b) {
        return a.words == b.words;
    }
};
