#pragma once

// A thread's call stack: the frames unwound from the live registers outward, one at a time and
// only when asked, the selected frame, and the reads that every unwinder makes of code, stack
// memory and symbols. Each processor's stack fills in Unwind and answers the instruction
// predicates on which the common prologue and epilogue analyses are built.

#include "debug/callstack/frame_description.h"
#include "debug/callstack/frame_info.h"
#include "debug/callstack/instruction_record.h"
#include "debug/callstack/stack_frame.h"
#include "debug/callstack/unwind_inputs.h"
#include "foundation/numbers/target_address.h"
#include "foundation/numbers/variant.h"
#include "objfile/symbol_handles.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CGenericThread;
class CObjFileExpr;
class ProgramFileContext;
namespace symbols {
class CHiSymbolTable;
class CLoSymbolTable;
} // namespace symbols

// The address the call stacks use for "none": all ones, space 0, flag 0, kind 0.
const TargetAddress& NullCallStackAddress();
bool IsNullCallStackAddress(const TargetAddress& address);

// The function start that a prologue scan passes on to the next frame's scan: two words, all
// ones for none.
struct FunctionStartHint {
    std::uint32_t words[2] = {0xffffffffu, 0xffffffffu};

    bool IsSet() const { return words[0] != 0xffffffffu || words[1] != 0xffffffffu; }
    void Clear() { words[0] = words[1] = 0xffffffffu; }
    void Set(const TargetAddress& address);
    TargetAddress Address(std::uint32_t kind) const;
};

// Where the debug information keeps the caller's value of a register while a function runs.
struct DwarfRegisterLocation {
    static constexpr std::uint32_t kUnknown = 0;
    static constexpr std::uint32_t kNotDescribed = 1;
    static constexpr std::uint32_t kInMemory = 2;
    static constexpr std::uint32_t kInRegister = 4;

    std::uint32_t kind = kUnknown;
    TargetAddress address;
    // The register that holds the value, or the one the address is counted from.
    std::int32_t reg = CFrameInfo::kNoRegister;
};

// What the argument list of a frame text shows.
struct FrameTextOptions {
    std::uint32_t symbolFlags = 0;
    std::uint32_t valueRadix = 16;
    std::uint32_t offsetRadix = 16;
    bool withNames = false;
    bool withTypes = false;
    bool withValues = false;
    bool withText = false;
    std::uint32_t displayOption = 0;
    bool withAddress = false;
};

class CCallStack {
public:
    // The deepest frame index that is unwound further: frames 0 to kMaxFrameIndex + 1 exist.
    static constexpr std::int32_t kMaxFrameIndex = 127;
    // Bytes a prologue or epilogue search goes from where it started.
    static constexpr std::uint64_t kSearchLimit = 1024;
    static constexpr int kLocalLabelRounds = 50;
    static constexpr int kLabelBackSteps = 513;
    // Prologue scores: none, and what ClassifyPrologueStart answers.
    static constexpr std::uint32_t kNoPrologue = 0;
    static constexpr std::uint32_t kStartContinue = 1;
    static constexpr std::uint32_t kStartCertain = 2;
    static constexpr std::uint32_t kStartCandidate = 3;

    explicit CCallStack(CGenericThread& thread);
    CCallStack(const CCallStack&) = delete;
    CCallStack& operator=(const CCallStack&) = delete;

    // ---- The processor's operations, with the base's answers. ----
    // Fills the frame's unwound info with the caller's registers; sets unwound when it could.
    virtual void Unwind(CStackFrame& frame) = 0;
    // Reads size bytes through the thread's "CallStack" cache and converts one value of width
    // bytes to host order; viaHook lets a special code region answer. False when any byte fails.
    virtual bool ReadMemory(const TargetAddress& address, std::uint32_t size, std::uint32_t width,
                            void* destination, bool viaHook);
    // The address at the address; the null address when it cannot be read.
    virtual TargetAddress ReadAddress(const TargetAddress& address);
    // The register's saved value at the address; empty when it cannot be read, so that the
    // register stays absent rather than becoming a known 0.
    virtual variant ReadRegisterFromMemory(const TargetAddress& address, std::int32_t reg);
    virtual std::uint32_t GetRegisterClass(std::int32_t reg);
    // The processor's prologue scan; the base does not scan (scanResult = pc, the rest null).
    virtual void ScanForPrologue(const TargetAddress& pc, FunctionStartHint& hint,
                                 TargetAddress& scanResult, TargetAddress& scanStop,
                                 TargetAddress& epilogueStart, TargetAddress& epilogueEnd,
                                 bool& sawEpilogue, bool hasCallee);
    virtual std::unique_ptr<CStackFrame> NewStackFrame(CStackFrame* callee, CFrameInfo* frameInfo,
                                                       const CGenericScopeHandle& functionScope,
                                                       const CGenericSymHandle& functionSymbol) = 0;
    virtual std::unique_ptr<CFrameInfo> NewFrameInfo(bool noAnalysis) = 0;
    virtual std::uint32_t GetInstructionSize(const TargetAddress& address) = 0;
    virtual bool GetDefaultIsaFlag();
    virtual bool IsLocalLabelName(const std::string& name);
    virtual bool SignExtendsValues();
    // 0, 4 or 8 for the thread's address kind.
    virtual std::uint32_t GetAddressSize();
    virtual std::uint32_t GetRegisterSize(std::int32_t reg);
    // Deletes the frames; nothing selected, index 0, the cached symbol table dropped.
    virtual void Clear();
    virtual void UnwindFirstFrame() = 0;
    virtual CStackFrame* UnwindNextFrame() = 0;
    // From the call site to the return address.
    virtual std::uint32_t GetReturnAddressOffset(const TargetAddress& callSite) = 0;

    // ---- Instruction predicates of the prologue and epilogue analyses. ----
    virtual bool IsControlTransfer(const InstructionRecord& instruction, bool& delaySlot);
    virtual bool HasBranchDelaySlots();
    virtual bool IsScanBoundary(const TargetAddress& address);
    // The score that ends a prologue search as certain.
    virtual std::uint32_t GetCertainPrologueScore();
    // Non-zero for an instruction that belongs to a prologue: how sure that makes a start.
    virtual std::uint32_t ClassifyPrologueInstruction(const InstructionRecord& instruction,
                                                      bool isaFlag, bool strict);
    virtual bool IsScanStopInstruction(const InstructionRecord& instruction);
    virtual bool IsEpilogueInstruction(const InstructionRecord& instruction, bool isaFlag);
    // A load or store relative to the stack or frame pointer; detail is the processor's.
    virtual bool IsStackFrameAccess(const InstructionRecord& instruction, bool isaFlag,
                                    std::int32_t& detail);
    virtual bool IsCallInstruction(const InstructionRecord& instruction);
    virtual bool IsReturnInstruction(const InstructionRecord& instruction);
    // For a prologue instruction at the address: 0 it cannot start a function, 1 keep looking
    // before it, 2 it certainly starts one, 3 a candidate to score.
    virtual std::uint32_t ClassifyPrologueStart(const TargetAddress& address,
                                                const InstructionRecord& instruction);
    // The function start around the address and how far its prologue goes; the score of the
    // prologue (0 none). mode 1 takes a non-prologue instruction at the address as a start.
    virtual std::uint32_t
    AnalyseFunctionPrologue(bool strict, const TargetAddress& address, TargetAddress& functionStart,
                            TargetAddress& analysisEnd, bool& usesFramePointer, bool& secondFlag,
                            std::uint32_t length, bool isaFlag, std::uint32_t mode);
    // Whether the address lies in an epilogue, with its extent [start, end).
    virtual bool FindEpilogueExtent(const TargetAddress& address, TargetAddress& epilogueStart,
                                    TargetAddress& epilogueEnd, std::uint32_t length, bool isaFlag);
    // The processor's score of the prologue that starts at start; analysisEnd in and out.
    virtual std::uint32_t ScorePrologue(const InstructionRecord& instruction,
                                        const TargetAddress& start, TargetAddress& analysisEnd,
                                        bool& usesFramePointer, bool& secondFlag, bool isaFlag);
    virtual bool AcceptEpilogueStart(const TargetAddress& start, const TargetAddress& end);
    virtual ~CCallStack();
    // What scripts see of the selected frame: its call site, the function's name and the offset
    // into it; a processor adds its flags and frame kinds.
    virtual FrameDescription DescribeFrame();
    // The processor's text of the selected frame's arguments (the frame's GetText); empty
    // without a selected frame.
    virtual std::string ArgumentText(bool withNames, std::uint32_t radix);

    // ---- The frame cursor. ----
    std::int32_t GetCurrentFrameIndex() const { return selectedIndex_; }
    void SetCurrentFrameIndex(std::int32_t index) { selectedIndex_ = index; }
    // The selected frame; null when none is.
    CStackFrame* GetCurrentFrame() const { return selected_; }
    // Frame 0 without moving the selection; unwinds first when nothing is selected and asked.
    CStackFrame* GetInnermostFrame(bool unwindIfEmpty);
    CStackFrame* MoveToCalleeFrame();
    CStackFrame* MoveToInnermostFrame();
    // Frame n, unwinding outward as needed; null when an outward step failed (the outermost
    // frame reached stays selected).
    CStackFrame* SelectFrame(std::int32_t n);
    // Counts the frames, unwinding all of them; the selection is kept.
    std::int32_t GetFrameCount();
    // Whether the selected frame keeps the register of the thread's number.
    bool FrameHoldsRegister(std::int32_t reg) const;
    std::size_t FrameListSize() const { return frames_.size(); }

    // ---- Frames of an earlier script call. ----
    // A script call begins, and another client may have changed the core since the last one: the
    // frames go aside with what the thread answered while they were built. They come back, each
    // as it is asked for, only once every answer that frame and those inside it were built from
    // has been asked of the target again in this call and came back the same; at the first
    // difference they all go and the frames are unwound afresh, from what was just read.
    void SetFramesAside();
    // What the thread answered while frames are built or held: its register reads, its pc and the
    // reads through the "CallStack" blocks, in the order they were made.
    void NoteRegisterInput(std::uint32_t number, bool read, const integer_variant& value);
    void NoteOpaqueInput();
    void NoteRegistersInput(const std::vector<std::uint32_t>& numbers, bool read,
                            const std::vector<integer_variant>& values);
    void NoteProgramCounterInput(bool read, const TargetAddress& address);
    void NoteMemoryInput(const TargetAddress& address, std::uint64_t size,
                         const MemoryAccessOptions& request, const MemoryAccessResults& results,
                         const void* bytes);

    // A selection for a scope: the level (negative: the selected one) is selected, and the
    // earlier selection comes back at the end of the scope.
    class FrameIterator {
    public:
        FrameIterator(CCallStack& stack, std::int32_t level, bool unwindIfEmpty);
        FrameIterator(const FrameIterator&) = delete;
        FrameIterator& operator=(const FrameIterator&) = delete;
        ~FrameIterator() { Restore(); }
        void Restore();
        // Whether the selection is at the level asked for.
        bool Reached() const;
        std::int32_t level() const { return level_; }

    private:
        CCallStack& stack_;
        std::int32_t remembered_;
        std::int32_t level_;
    };

    // ---- Options, symbols and reads. ----
    // The "CallStack" option "CodeReadBackwardsForPrologue" (default on), read once.
    bool GetCodeReadBackwardsForPrologue();
    ProgramFileContext* GetProgramFileContext();
    symbols::CHiSymbolTable* GetHiSymbolTable();
    // The debug information's frame-base description of the function at the pc, rewound; null
    // without one.
    std::shared_ptr<CObjFileExpr> FrameBaseDescription(const TargetAddress& pc);
    // An unsigned value of 1, 2, 4 or 8 bytes; empty for other sizes or a failed read.
    variant ReadValue(const TargetAddress& address, std::uint32_t size);
    // Sets the register in the info from its save slot; leaves it alone when the slot cannot be
    // read. True when it was set.
    bool RestoreRegisterFromMemory(CFrameInfo& info, std::int32_t reg, const TargetAddress& slot,
                                   std::uint32_t state);
    // Moves the address by one instruction and answers the distance; the previous one throws
    // PreviousAddressWouldWrap at the bottom of the address space.
    std::uint32_t NextInstructionAddress(TargetAddress& address);
    std::uint32_t PreviousInstructionAddress(TargetAddress& address);
    // The same, with the record of the instruction at the new address.
    std::uint32_t NextInstruction(TargetAddress& address, InstructionRecord& instruction);
    std::uint32_t PreviousInstruction(TargetAddress& address, InstructionRecord& instruction);
    // A record of the instruction at the address, its code read through the hook; false when
    // the code cannot be read.
    bool ReadInstruction(const TargetAddress& address, InstructionRecord& instruction);
    // 6 instructions on a 64-bit thread, 4 otherwise.
    std::uint32_t GetPrologueBackstepLimit();

    // ---- Frames. ----
    // Builds a frame for the pc (function search, prologue analysis, seeding), adds it to the
    // list and selects it.
    CStackFrame* AddFrame(const TargetAddress& pc, CStackFrame* callee, CFrameInfo* frameInfo,
                          bool isaFlag, bool noAnalysis);
    // A frame that describes a bare address; it is not in the list.
    std::shared_ptr<CStackFrame> CreateStandaloneFrame(const TargetAddress& address);
    // The frame for the pc with its function found; not added to the list.
    std::unique_ptr<CStackFrame> CreateFrame(const TargetAddress& pc, CStackFrame* callee,
                                             CFrameInfo* frameInfo, bool isaFlag, bool noAnalysis);
    // Whether the address lies in an inlined instance that does not begin where every scope up
    // to its function begins; the instance's start and the first enclosing scope that starts
    // elsewhere.
    bool FindEnclosingFunction(const TargetAddress& address, CGenericScopeHandle& scope,
                               TargetAddress& start);
    // Where the function an instance was inlined into continues when the frame's call site lies
    // in that instance: the instruction before the instance. False for a frame an exception
    // entered, a call site in no such instance, or an instance at address 0.
    bool CallSiteBeforeInlinedInstance(CStackFrame& frame, TargetAddress& callSite);
    std::string GetFunctionName(const CGenericSymHandle& symbol);
    // Where the call-frame information says the caller's value of a register is while the
    // frame's function runs, at the frame's pc; a rule relative to a register takes that
    // register's value in the frame.
    DwarfRegisterLocation GetDwarfRegisterLocation(std::int32_t reg, CStackFrame& frame);
    // The same for the caller's pc: the rule of the call-frame information's return-address
    // column, which need not be the return-address register.
    DwarfRegisterLocation GetDwarfReturnAddressLocation(CStackFrame& frame);
    // The canonical frame address at the frame's pc, as kInMemory with the address the CFA rule
    // gives (the caller's stack pointer), when the rule is a register and an offset.
    DwarfRegisterLocation GetDwarfCallFrameAddress(CStackFrame& frame);
    // The locations of those of the registers that have rules at the frame's pc, in the order
    // asked.
    std::vector<std::pair<std::int32_t, DwarfRegisterLocation>>
    GetDwarfRegisterLocations(CStackFrame& frame, const std::vector<std::int32_t>& regs);
    // The rule the query answers at the frame's pc, in the forms above.
    DwarfRegisterLocation
    PlaceDwarfRule(CStackFrame& frame,
                   const std::function<std::shared_ptr<CObjFileExpr>(symbols::CHiSymbolTable&,
                                                                     const TargetAddress&)>& query);
    // The rules the query answers at the frame's pc (told which registers have rules there),
    // each with its register, in those forms; none without call-frame information there.
    using DwarfRulesQuery =
        std::function<std::vector<std::pair<std::int32_t, std::shared_ptr<CObjFileExpr>>>(
            symbols::CHiSymbolTable&, const TargetAddress&, const std::vector<int>&)>;
    std::vector<std::pair<std::int32_t, DwarfRegisterLocation>>
    PlaceDwarfRules(CStackFrame& frame, const DwarfRulesQuery& query);
    // Moves a match on a compiler-local label of a table of kind 2 to the preceding ordinary
    // label.
    void SkipLocalLabels(symbols::CLoSymbolTable& table, int tableKind,
                         std::uint32_t instructionSize, CGenericSymHandle& symbol,
                         TargetAddress& address);

    // ---- The common analyses the processor stacks build their scans on. ----
    void ScanBackwardsForPrologue(const TargetAddress& pc, std::uint32_t& length,
                                  FunctionStartHint& hint, TargetAddress& scanResult,
                                  TargetAddress& scanStop, TargetAddress& epilogueStart,
                                  TargetAddress& epilogueEnd, bool& sawEpilogue, bool isaFlag);

    // ---- Frame texts. ----
    std::string FormatFrame(CStackFrame& frame, const FrameTextOptions& options);
    std::string FormatFunctionOffset(CStackFrame& frame, std::uint32_t symbolFlags);
    std::string GetFrameLocationText(CStackFrame& frame, ProgramFileContext* context,
                                     std::uint32_t symbolFlags);

    CGenericThread& thread() const { return thread_; }
    bool unwinding() const { return unwinding_; }
    // Callee-saved registers whose slots cannot be found are copied to the caller unverified.
    bool assumePreserved() const { return assumePreserved_; }

protected:
    // The answers of a stack that analyses no prologue and finds no epilogue: every address
    // output null and every flag false; no prologue, no epilogue.
    static std::uint32_t NoPrologueFound(TargetAddress& functionStart, TargetAddress& analysisEnd,
                                         bool& usesFramePointer, bool& secondFlag);
    static bool NoEpilogueFound(TargetAddress& epilogueStart, TargetAddress& epilogueEnd);

    // Sets unwinding for a scope and puts the earlier value back on every way out.
    class UnwindingScope {
    public:
        explicit UnwindingScope(CCallStack& stack) : stack_(stack), saved_(stack.unwinding_) {
            stack.unwinding_ = true;
        }
        UnwindingScope(const UnwindingScope&) = delete;
        UnwindingScope& operator=(const UnwindingScope&) = delete;
        ~UnwindingScope() { stack_.unwinding_ = saved_; }

    private:
        CCallStack& stack_;
        bool saved_;
    };

    // The common first and next unwinding steps. freshLiveInfo replaces the processor's
    // live-register info and answers it; seed fills it from the thread before Unwind runs.
    // noAnalysis builds frame 0 without its function's analysis; analyse, when given, runs in
    // place of Unwind.
    using FrameStep = std::function<void(CStackFrame&)>;
    void RunFirstUnwind(bool isaFlag, const std::function<CFrameInfo*()>& freshLiveInfo,
                        const std::function<void(CFrameInfo&)>& seed, bool noAnalysis = false,
                        const FrameStep& analyse = {});
    // seed fills the new frame's info before Unwind runs (may be empty).
    CStackFrame* RunNextUnwind(bool isaFlag, const FrameStep& seed, const FrameStep& analyse = {});

    // The seeding of a new frame's registers: call site and pc.
    void SeedFrameInfo(CStackFrame& frame, const TargetAddress& pc);
    void SelectNewFrame(CStackFrame* frame) { selected_ = frame; }
    void FailFirstUnwind() { selectedIndex_ = -1; }

    // So that one probe exchange serves several frames, a read outside the stretch already read
    // ahead at this stop first reads a wider stretch round it into the "CallStack" blocks, where
    // the following reads find them. The stack an unwind walks lies above the words it reads
    // first (a callee's frame sits just below its caller's): kStackReadAhead bytes from the
    // block of the address upwards. Code is scanned both ways from the pc: the kCodeReadAhead
    // bytes aligned round it. Neither runs past the end of the 4 KiB page of the address. The
    // stretches only decide when to read ahead: every byte still comes from the blocks, so what
    // empties them also undoes this.
    static constexpr std::uint64_t kStackReadAhead = 1024;
    static constexpr std::uint64_t kCodeReadAhead = 256;
    void ReadAhead(const TargetAddress& address, std::uint32_t size, bool code);

    CGenericThread& thread_;

private:
    // After a prologue analysis from analysedStart: a size-0 ELF label a few bytes below it, with
    // no epilogue in between, becomes the frame's function.
    void AdoptLabelBelow(const TargetAddress& analysedStart, const integer_variant& relocation,
                         bool isaFlag, CGenericSymHandle& symbol, TargetAddress& functionStart);
    // The argument list of a frame of a debug-information function.
    std::string ParameterText(CStackFrame& frame, const FrameTextOptions& options);
    // FindEpilogueExtent for an address that is not itself a restoring instruction.
    bool FindEpilogueAround(const TargetAddress& address, TargetAddress& epilogueStart,
                            TargetAddress& epilogueEnd, bool isaFlag, bool accessOption);
    // Frame 0 of the frames set aside, selected once its answers came back the same.
    bool AdoptKeptFrames();
    // Asks again what the first count frames were built from; true when all of it came back the
    // same.
    bool ConfirmFrames(std::size_t count);
    // Drops every frame and unwinds afresh to the level: the frame reached, or null when an
    // outward step failed first.
    CStackFrame* UnwindAfresh(std::int32_t level);
    // The resets of the "CallStack" blocks as the inputs note them.
    std::uint64_t BlockResets() const;
    bool NotesInputs() const { return !confirming_ && (unwinding_ || !frames_.empty()); }

    std::list<std::unique_ptr<CStackFrame>> frames_;
    bool codeReadOptionRead_ = false;
    bool codeReadBackwards_ = true;
    CStackFrame* selected_ = nullptr;
    symbols::CHiSymbolTable* hiSymbolTable_ = nullptr;
    std::int32_t selectedIndex_ = 0;
    bool assumePreserved_ = true;
    bool unwinding_ = false;
    // A stretch read ahead: [from, end) of from's space, read while the "CallStack" blocks had
    // been emptied resets times; none while end is 0.
    struct ReadAheadStretch {
        TargetAddress from;
        std::uint64_t end = 0;
        std::uint64_t resets = 0;
    };
    ReadAheadStretch stackAhead_;
    ReadAheadStretch codeAhead_;
    // The frames set aside as a call began, and what the frames (in the list or set aside) were
    // built from: for each frame, how many of the inputs, in the order read, it needed.
    std::list<std::unique_ptr<CStackFrame>> keptFrames_;
    UnwindInputs inputs_;
    std::vector<std::size_t> inputsNeeded_;
    // The stretches read ahead when each frame was done (none where they had been emptied), so
    // that an unwind that goes on from a frame confirmed reads ahead as one that built it would.
    struct StretchesAhead {
        ReadAheadStretch stack;
        ReadAheadStretch code;
    };
    std::vector<StretchesAhead> aheadNeeded_;
    // The frames so far needed everything read until now: noted for the frames without a note.
    void NoteFramesDone(std::size_t frames);
    // The frames of the list that hold in this call, and the inputs asked again in it.
    std::size_t confirmedFrames_ = 0;
    std::size_t confirmedInputs_ = 0;
    bool confirming_ = false;
};
