// How a frame finds its function, and the prologue and epilogue analyses that the processor
// stacks build on: every instruction decision is the processor's predicate, every walk bounded.

#include "debug/callstack/call_stack.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/previous_address.h"
#include "debug/threads/program_file_context.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

TargetAddress Advanced(const TargetAddress& address, std::uint64_t bytes) {
    TargetAddress moved = address;
    moved += integer_variant(bytes);
    return moved;
}

// Adds the two's complement of the distance, so that 64-bit wrapping does the subtraction: 4
// becomes 0xfffffffffffffffc, and 0 stays 0.
TargetAddress Retreated(const TargetAddress& address, std::uint64_t bytes) {
    return Advanced(address, ~bytes + 1);
}

// The lower address comes first. Walks down from an address therefore call Distance(cursor,
// address), and walks up call Distance(address, cursor).
std::uint64_t Distance(const TargetAddress& from, const TargetAddress& to) {
    return TargetAddress::Difference(to, from).to_uint64();
}

bool AtOrBelow(const TargetAddress& a, const TargetAddress& b) {
    return !(b < a);
}

// start <= address < end.
bool Within(const TargetAddress& start, const TargetAddress& address, const TargetAddress& end) {
    return AtOrBelow(start, address) && address < end;
}

// Compiler-generated function names of the form "~<digit>..." name no function of the program.
bool IsGeneratedName(const char* name) {
    // "~1f" counts as generated, a destructor such as "~Widget" does not. The cast is needed
    // because isdigit is undefined for a negative char.
    return name != nullptr && name[0] == '~' &&
           std::isdigit(static_cast<unsigned char>(name[1])) != 0;
}

} // namespace

// ---- Function identification. ----

std::unique_ptr<CStackFrame> CCallStack::CreateFrame(const TargetAddress& pc, CStackFrame* callee,
                                                     CFrameInfo* frameInfo, bool isaFlag,
                                                     bool noAnalysis) {
    // Looks for the function in the debug information, then in the ELF symbol tables, then by the
    // backward scan, which also runs after an ELF symbol was found. If none answers, the frame has
    // pc as its function start and kNoFunction as its source. The lock is held throughout and
    // AnalyseFunctionPrologue takes it again on the same thread, so it has to be re-entrant.
    std::lock_guard<SymbolAccessLock> symbolLock(SymbolAccessLock::Global());
    frameInfo->owner = this;
    ProgramFileContext* context = noAnalysis ? nullptr : GetProgramFileContext();
    CGenericScopeHandle scope;
    CGenericSymHandle symbol;
    TargetAddress functionStart = pc;
    std::uint32_t source = CStackFrame::kNoFunction;
    bool usesFramePointer = false;
    bool secondFlag = false;
    TargetAddress scratchStart;
    TargetAddress scratchEnd;
    integer_variant relocation(std::uint64_t{0});
    TargetAddress elfStart = NullCallStackAddress();

    symbols::CHiSymbolTable* hiTable = context != nullptr ? GetHiSymbolTable() : nullptr;
    if (context != nullptr && hiTable != nullptr) {
        TargetAddress lookedUp;
        const CGenericScopeHandle at = context->ScopeAtAddress(pc, lookedUp);
        if (at.high != handles::NullHiScopeHandle() && !hiTable->IsABadHandle(at.high)) {
            // The distance between where the code runs and where the program file has it: 0x4000
            // for a pc of 0x5010 and a file address of 0x1010. It stays 0 when no scope is found,
            // and the ELF search then looks up pc unchanged.
            relocation = TargetAddress::Difference(pc, lookedUp);
            const auto function = hiTable->FuncScope(at.high);
            if (!hiTable->IsABadHandle(function)) {
                TargetAddress start = hiTable->StartAddr(function);
                start.kind = pc.kind;
                start += relocation;
                if (!frameInfo->noAnalysis) {
                    // The call is made for usesFramePointer. Its score and the start it finds are
                    // not used, as the debug information already gives the start.
                    AnalyseFunctionPrologue(false, start, scratchStart, scratchEnd,
                                            usesFramePointer, secondFlag, GetInstructionSize(start),
                                            isaFlag, 0);
                }
                const auto functionSymbol = hiTable->SymHandle(function);
                // A generated name is refused, so source stays kNoFunction and the ELF tables are
                // asked next, with usesFramePointer back at false.
                if (!IsGeneratedName(hiTable->Name(functionSymbol))) {
                    scope =
                        CGenericScopeHandle(function, context, ProgramFileContext::kHiTableKind);
                    symbol = CGenericSymHandle(functionSymbol, context,
                                               ProgramFileContext::kHiTableKind);
                    functionStart = start;
                    source = CStackFrame::kFromDebugInformation;
                } else {
                    usesFramePointer = false;
                }
            }
        }
    }

    if (source == CStackFrame::kNoFunction && context != nullptr) {
        const std::uint64_t fileAddress = Retreated(pc, relocation.to_uint64()).value;
        for (const auto& [table, kind] : context->LoSymbolTables()) {
            if (table == nullptr) {
                continue;
            }
            std::uint64_t previousEnd = 0;
            const handles::LoSymHandle found = table->FunctionAt(fileAddress, previousEnd, 0, true);
            if (table->IsABadHandle(found)) {
                continue;
            }
            TargetAddress start(table->AbsAddr(found).value, pc.kind);
            start += relocation;
            symbol = CGenericSymHandle(context, kind);
            symbol.low = found;
            source = CStackFrame::kFromElfSymbol;
            // The symbol's address is the function's start even where the compiler scheduled a
            // computation before the prologue's first instruction (analysis mode 1).
            if (!frameInfo->noAnalysis &&
                AnalyseFunctionPrologue(false, start, scratchStart, scratchEnd, usesFramePointer,
                                        secondFlag, GetInstructionSize(start), isaFlag, 1) != 0) {
                source = CStackFrame::kFromElfSymbolWithPrologue;
            }
            if (kind == ProgramFileContext::kLoTableKind) {
                SkipLocalLabels(*table, kind, GetInstructionSize(start), symbol, start);
            }
            // Taken after SkipLocalLabels, which may have moved start down to a named function.
            // elfStart remembers this final address so that a scan ending at the same place can be
            // recognised.
            functionStart = start;
            elfStart = start;
            break;
        }
    }

    // The scan looks for a start that the debug information did not give.
    if (source != CStackFrame::kFromDebugInformation && !noAnalysis && !frameInfo->noAnalysis &&
        GetCodeReadBackwardsForPrologue()) {
        FunctionStartHint hint;
        // A processor's scan may end without a result: none, rather than address 0.
        TargetAddress scanResult = NullCallStackAddress();
        TargetAddress scanStop = NullCallStackAddress();
        TargetAddress epilogueStart = NullCallStackAddress();
        TargetAddress epilogueEnd = NullCallStackAddress();
        bool sawEpilogue = false;
        ScanForPrologue(pc, hint, scanResult, scanStop, epilogueStart, epilogueEnd, sawEpilogue,
                        callee != nullptr);
        bool haveResult = !IsNullCallStackAddress(scanResult);
        // A scan that ends at the ELF symbol's start adds nothing, so the symbol's answer stands
        // unless a hint is set.
        if (haveResult && !IsNullCallStackAddress(elfStart) && scanResult == elfStart) {
            haveResult = false;
        }
        if (sawEpilogue) {
            frameInfo->MarkIncomplete(true);
        }
        // The base scan does not look: its result is the pc itself, which finds nothing.
        if ((haveResult && scanResult != pc) || hint.IsSet()) {
            const TargetAddress from = haveResult ? scanResult : hint.Address(pc.kind);
            TargetAddress start;
            TargetAddress end;
            bool framePointer = false;
            const std::uint32_t score =
                AnalyseFunctionPrologue(false, from, start, end, framePointer, secondFlag,
                                        GetInstructionSize(from), isaFlag, 0);
            // A zero score may leave start null or set to a refused range, so the address that was
            // analysed is used in its place.
            if (score == 0) {
                start = from;
                framePointer = false;
            }
            functionStart = start;
            usesFramePointer = framePointer;
            // A non-null hiTable implies a non-null context, since the table is fetched only when
            // there is one, so context needs no test here.
            if (hiTable != nullptr) {
                TargetAddress lookedUp;
                const CGenericScopeHandle at = context->ScopeAtAddress(start, lookedUp);
                if (at.high != handles::NullHiScopeHandle() && !hiTable->IsABadHandle(at.high)) {
                    const auto function = hiTable->FuncScope(at.high);
                    if (!hiTable->IsABadHandle(function)) {
                        scope = CGenericScopeHandle(function, context,
                                                    ProgramFileContext::kHiTableKind);
                        symbol = CGenericSymHandle(hiTable->SymHandle(function), context,
                                                   ProgramFileContext::kHiTableKind);
                    }
                }
            }
            if (score != 0) {
                AdoptLabelBelow(start, relocation, isaFlag, symbol, functionStart);
            }
        }
    }

    // The order counts: NewStackFrame takes the scope and symbol settled above, then the frame and
    // its info get the start, source and frame pointer flag, and SeedFrameInfo runs when all of
    // these are in place.
    std::unique_ptr<CStackFrame> frame = NewStackFrame(callee, frameInfo, scope, symbol);
    if (frame->GetUnwoundFrameInfo() != nullptr) {
        frame->GetUnwoundFrameInfo()->owner = this;
    }
    frame->functionStart = functionStart;
    frame->symbolSource = source;
    frameInfo->framePointer = usesFramePointer;
    SeedFrameInfo(*frame, pc);
    return frame;
}

// Moves the function's start down to an ELF label shortly below the analysed start. symbol and
// functionStart change only when a label is accepted. With a limit of 16 and a start at 0x1010, a
// label at 0x1008 is 8 below and qualifies, while one at 0x1010 is 0 below and does not.
void CCallStack::AdoptLabelBelow(const TargetAddress& analysedStart,
                                 const integer_variant& relocation, bool isaFlag,
                                 CGenericSymHandle& symbol, TargetAddress& functionStart) {
    ProgramFileContext* context = GetProgramFileContext();
    if (context == nullptr) {
        return;
    }
    // The limit is a number of bytes here, while AnalyseFunctionPrologue uses the same value as a
    // number of instructions.
    const std::uint32_t limit = GetPrologueBackstepLimit();
    // The search range has the relocation taken off to match the file's addresses, and a label
    // found in it gets the relocation added again below.
    const TargetAddress fileStart = Retreated(analysedStart, relocation.to_uint64());
    for (const auto& [table, kind] : context->LoSymbolTables()) {
        if (table == nullptr) {
            continue;
        }
        symbols::CLoSymbolTable::LabelPairs labels;
        table->Labels(Retreated(fileStart, limit), fileStart, labels, 0, true);
        for (const auto& [address, label] : labels) {
            if (table->IsABadHandle(label) || table->Size(label) != 0) {
                continue;
            }
            TargetAddress start(address.value, analysedStart.kind);
            start += relocation;
            const std::uint64_t below = Distance(start, analysedStart);
            if (below == 0 || below > limit) {
                continue;
            }
            // An epilogue between the label and the analysed start ends the code before it.
            bool epilogueBetween = false;
            // Tests the gap from its top, one byte at a time rather than one instruction, and
            // stops above the label or after kLabelBackSteps bytes. If one of these addresses is
            // in an epilogue, the label belongs to earlier code and the next label is tried.
            TargetAddress at = Retreated(analysedStart, 1);
            for (int step = 0; step < kLabelBackSteps && start < at; ++step) {
                TargetAddress epilogueStart;
                TargetAddress epilogueEnd;
                if (FindEpilogueExtent(at, epilogueStart, epilogueEnd, GetInstructionSize(at),
                                       isaFlag)) {
                    epilogueBetween = true;
                    break;
                }
                at = Retreated(at, 1);
            }
            if (!epilogueBetween) {
                symbol = CGenericSymHandle(context, kind);
                symbol.low = label;
                functionStart = start;
                return;
            }
        }
    }
}

// Replaces a local label by the nearest label below it that has an ordinary name. Take 4-byte
// instructions, local labels at 0x1020 and 0x1010 and a function at 0x1000: from 0x1020 the search
// range ends at 0x101c, 0x1010 is passed over and 0x1000 is taken. If nothing suitable turns up,
// symbol and address stay as they were.
void CCallStack::SkipLocalLabels(symbols::CLoSymbolTable& table, int tableKind,
                                 std::uint32_t instructionSize, CGenericSymHandle& symbol,
                                 TargetAddress& address) {
    if (tableKind != ProgramFileContext::kLoTableKind || table.IsABadHandle(symbol.low)) {
        return;
    }
    const char* name = table.Name(symbol.low);
    if (name == nullptr || !IsLocalLabelName(name)) {
        return;
    }
    const TargetAddress starting = address;
    TargetAddress current = address;
    // A further round continues below the lowest label of the round before, where the reversed
    // loop leaves current. The comparison ends the search if a label should come out above the
    // starting address.
    for (int round = 0; round < kLocalLabelRounds && AtOrBelow(current, starting); ++round) {
        symbols::CLoSymbolTable::LabelPairs labels;
        const TargetAddress to = Retreated(current, instructionSize);
        // The labels from the bottom of the search window up to one instruction below.
        const TargetAddress from = Retreated(to, kSearchLimit);
        if (table.Labels(from, to, labels, 0, true) == 0 || labels.empty()) {
            return;
        }
        // The nearest label first.
        for (auto entry = labels.rbegin(); entry != labels.rend(); ++entry) {
            current = TargetAddress(entry->first.value, address.kind);
            const char* labelName = table.Name(entry->second);
            if (labelName != nullptr && !IsLocalLabelName(labelName)) {
                symbol.low = entry->second;
                address = current;
                return;
            }
        }
    }
}

std::string CCallStack::GetFunctionName(const CGenericSymHandle& symbol) {
    // A missing context, table, handle or name gives an empty string. The name is copied into the
    // result before the lock is released.
    std::lock_guard<SymbolAccessLock> symbolLock(SymbolAccessLock::Global());
    ProgramFileContext* context = GetProgramFileContext();
    if (context == nullptr) {
        return std::string();
    }
    const char* name = nullptr;
    if (symbol.InHighLevelTable()) {
        symbols::CHiSymbolTable* table = GetHiSymbolTable();
        if (symbol.kind == ProgramFileContext::kHiTableKind && table != nullptr &&
            !table->IsABadHandle(symbol.high)) {
            name = table->Name(symbol.high);
        }
    } else if (symbol.InLowLevelTable()) {
        for (const auto& [table, kind] : context->LoSymbolTables()) {
            if (table != nullptr && kind == symbol.kind && !table->IsABadHandle(symbol.low)) {
                name = table->Name(symbol.low);
                break;
            }
        }
    }
    return name == nullptr ? std::string() : std::string(name);
}

// Gives the address of the instruction just before the inlined instance that holds the frame's
// call site. Exception frames are refused. callSite has a meaning only when the result is true, as
// it is already overwritten when stepping back wraps.
bool CCallStack::CallSiteBeforeInlinedInstance(CStackFrame& frame, TargetAddress& callSite) {
    CFrameInfo* info = frame.GetFrameInfo();
    CGenericScopeHandle scope;
    TargetAddress start;
    if (info == nullptr || info->exceptionFrame ||
        !FindEnclosingFunction(info->CallSiteValue(), scope, start)) {
        return false;
    }
    callSite = start;
    try {
        PreviousInstructionAddress(callSite);
    } catch (const PreviousAddressWouldWrap&) {
        return false;
    }
    return true;
}

bool CCallStack::FindEnclosingFunction(const TargetAddress& address, CGenericScopeHandle& scope,
                                       TargetAddress& start) {
    ProgramFileContext* context = GetProgramFileContext();
    if (context == nullptr) {
        return false;
    }
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = GetHiSymbolTable();
    TargetAddress instanceStart;
    CGenericScopeHandle around;
    if (table == nullptr || !context->InlinedInstanceAt(address, instanceStart, around)) {
        return false;
    }
    TargetAddress lookedUp;
    context->ScopeAtAddress(address, lookedUp);
    const integer_variant relocation = TargetAddress::Difference(address, lookedUp);
    // An instance that begins where every scope around it begins, up to the function it was
    // inlined into, has no code of the caller's before it: it makes no frame of its own. The
    // walk is bounded, as damaged debug information can make scope chains loop.
    for (int steps = 0; steps < symbols::kMaxScopeSteps; ++steps) {
        if (around.kind != ProgramFileContext::kHiTableKind || table->IsABadHandle(around.high)) {
            return false;
        }
        TargetAddress aroundStart = table->StartAddr(around.high);
        aroundStart.kind = instanceStart.kind;
        aroundStart += relocation;
        // The comparison comes before the function test, so the function itself can be the answer.
        // For an instance at 0x1040 in a block at 0x1040 in a function at 0x1000, the block is
        // passed over and the function is returned, with 0x1040 as start. Were the function also
        // at 0x1040, the result would be false.
        if (!(aroundStart == instanceStart)) {
            scope = around;
            start = instanceStart;
            return true;
        }
        if (table->Kind(around.high) == symbols::CHiSymbolTable::sc_func) {
            return false;
        }
        around = CGenericScopeHandle(table->EnclosingScope(around.high, true), context,
                                     ProgramFileContext::kHiTableKind);
    }
    return false;
}

namespace {

// A call-frame rule in the frame: [register R] (held in R), and [register R]
// [register_offset N] (saved at R + N, R's value being the frame's).
DwarfRegisterLocation PlaceFrameRule(const ObjFileExprPtr& rule, CFrameInfo& info,
                                     const TargetAddress& pc) {
    DwarfRegisterLocation location;
    if (!rule) {
        location.kind = DwarfRegisterLocation::kNotDescribed;
        return location;
    }
    CObjFileExpr::Operand first;
    CObjFileExpr::Operand second;
    // The rule carries a read position, so it is rewound before reading and again afterwards for
    // the next reader.
    rule->Rewind();
    const std::int32_t firstKind = rule->Next(first);
    const std::int32_t secondKind = rule->Next(second);
    const std::int32_t thirdKind =
        secondKind == CObjFileExpr::ok_end ? secondKind : rule->PeekKind();
    rule->Rewind();
    if (firstKind == CObjFileExpr::ok_register && secondKind == CObjFileExpr::ok_end) {
        location.kind = DwarfRegisterLocation::kInRegister;
        location.reg = first.Signed();
        return location;
    }
    if (firstKind == CObjFileExpr::ok_register && secondKind == CObjFileExpr::ok_register_offset &&
        (thirdKind == CObjFileExpr::ok_end || thirdKind == CObjFileExpr::ok_invalid)) {
        if (!info.HasRegister(first.Signed())) {
            // The base register is unknown in this frame: the rule cannot place the value.
            return location;
        }
        location.kind = DwarfRegisterLocation::kInMemory;
        location.reg = first.Signed();
        // The offset is signed, and its unsigned form makes the addition wrap to a subtraction:
        // with R at 0x7fff0010 and an offset of -8 the value is at 0x7fff0008.
        location.address = Advanced(info.RegisterValue(first.Signed()),
                                    static_cast<std::uint64_t>(std::int64_t{second.Signed()}));
        location.address.kind = pc.kind;
        return location;
    }
    std::printf("DWARF register info: unexpected type for address %s\n", pc.ToString().c_str());
    return location;
}

} // namespace

DwarfRegisterLocation CCallStack::GetDwarfRegisterLocation(std::int32_t reg, CStackFrame& frame) {
    return PlaceDwarfRule(frame, [reg](symbols::CHiSymbolTable& table, const TargetAddress& at) {
        return table.Location(static_cast<int>(reg), at);
    });
}

DwarfRegisterLocation CCallStack::GetDwarfReturnAddressLocation(CStackFrame& frame) {
    return PlaceDwarfRule(frame, [](symbols::CHiSymbolTable& table, const TargetAddress& at) {
        return table.ReturnAddressLocation(at);
    });
}

DwarfRegisterLocation CCallStack::GetDwarfCallFrameAddress(CStackFrame& frame) {
    return PlaceDwarfRule(frame, [](symbols::CHiSymbolTable& table, const TargetAddress& at) {
        return table.CallFrameAddress(at);
    });
}

// Runs one query through PlaceDwarfRules as a list with a single entry. The 0 in it fills the
// register number's place and is dropped again. An empty answer gives a default location.
DwarfRegisterLocation CCallStack::PlaceDwarfRule(
    CStackFrame& frame,
    const std::function<std::shared_ptr<CObjFileExpr>(symbols::CHiSymbolTable&,
                                                      const TargetAddress&)>& query) {
    DwarfRegisterLocation location;
    std::vector<std::pair<std::int32_t, DwarfRegisterLocation>> placed =
        PlaceDwarfRules(frame, [&query](symbols::CHiSymbolTable& table, const TargetAddress& at,
                                        const std::vector<int>&) {
            return std::vector<std::pair<std::int32_t, ObjFileExprPtr>>{{0, query(table, at)}};
        });
    return placed.empty() ? location : placed.front().second;
}

// A register without a rule at the address is left out of the answer. Asked for 4, 5 and 31 where
// just 5 and 31 have rules, it gives two entries, so callers must go by the number in a pair and
// not by its position.
std::vector<std::pair<std::int32_t, DwarfRegisterLocation>>
CCallStack::GetDwarfRegisterLocations(CStackFrame& frame, const std::vector<std::int32_t>& regs) {
    return PlaceDwarfRules(frame, [&regs](symbols::CHiSymbolTable& table, const TargetAddress& at,
                                          const std::vector<int>& withRules) {
        std::vector<std::pair<std::int32_t, ObjFileExprPtr>> rules;
        for (const std::int32_t reg : regs) {
            if (std::find(withRules.begin(), withRules.end(), reg) != withRules.end()) {
                rules.emplace_back(reg, table.Location(static_cast<int>(reg), at));
            }
        }
        return rules;
    });
}

// Works in two steps: under the symbol lock it fetches the rules for the frame's pc, and after the
// lock is released it places them with the frame's register values. The answer is empty without a
// context, a frame info, a known pc, a table, or locations at the address.
std::vector<std::pair<std::int32_t, DwarfRegisterLocation>>
CCallStack::PlaceDwarfRules(CStackFrame& frame, const DwarfRulesQuery& query) {
    std::vector<std::pair<std::int32_t, DwarfRegisterLocation>> placed;
    ProgramFileContext* context = GetProgramFileContext();
    CFrameInfo* info = frame.GetFrameInfo();
    if (context == nullptr || info == nullptr || !info->HasRegister(info->GetPcRegister())) {
        return placed;
    }
    const TargetAddress pc = info->PCValue();
    std::vector<std::pair<std::int32_t, ObjFileExprPtr>> rules;
    {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        symbols::CHiSymbolTable* table = GetHiSymbolTable();
        if (table == nullptr) {
            return placed;
        }
        // The tables answer in the program file's addresses.
        TargetAddress at = pc;
        TargetAddress lookedUp;
        const CGenericScopeHandle scope = context->ScopeAtAddress(pc, lookedUp);
        if (scope.high != handles::NullHiScopeHandle() && !table->IsABadHandle(scope.high)) {
            at = lookedUp;
        }
        bool found = false;
        const std::vector<int> withRules = table->RegistersWithLocations(at, found);
        if (!found) {
            return placed;
        }
        rules = query(*table, at, withRules);
    }
    for (const auto& [reg, rule] : rules) {
        placed.emplace_back(reg, PlaceFrameRule(rule, *info, pc));
    }
    return placed;
}

// ---- The backward prologue scan. ----

void CCallStack::ScanBackwardsForPrologue(const TargetAddress& pc, std::uint32_t& length,
                                          FunctionStartHint& hint, TargetAddress& scanResult,
                                          TargetAddress& scanStop, TargetAddress& epilogueStart,
                                          TargetAddress& epilogueEnd, bool& sawEpilogue,
                                          bool isaFlag) {
    // The results are set first, so that the early return below leaves defined values. CreateFrame
    // takes a scanResult equal to pc as no start found by the scan.
    scanStop = NullCallStackAddress();
    epilogueStart = NullCallStackAddress();
    epilogueEnd = NullCallStackAddress();
    scanResult = pc;
    if (hint.IsSet() && hint.Address(pc.kind) == pc) {
        return;
    }
    hint.Clear();
    TargetAddress cursor = pc;
    // If pc is already in an epilogue, the scan starts one instruction below it, because the
    // epilogue's own instructions could end the scan at once.
    if (FindEpilogueExtent(pc, epilogueStart, epilogueEnd, length, isaFlag)) {
        cursor = epilogueStart;
        try {
            PreviousInstructionAddress(cursor);
        } catch (const PreviousAddressWouldWrap&) {
            cursor = pc;
        }
    }
    InstructionRecord record;
    // A later candidate must score higher to replace this one, so among equals the one nearest to
    // pc stays: with scores of 2 at 0x1020, 3 at 0x1010 and 3 at 0x1000, none of them the certain
    // score, the result is 0x1010.
    TargetAddress best = NullCallStackAddress();
    std::uint32_t bestScore = 0;
    // Also keeps in length what PreviousInstructionAddress returns, for the analysis below. False
    // means that the bottom of the address space was reached and the scan must end with what it
    // has.
    const auto stepBack = [&]() {
        try {
            length = PreviousInstructionAddress(cursor);
            return true;
        } catch (const PreviousAddressWouldWrap&) {
            return false;
        }
    };
    for (;;) {
        // Look back for an instruction that a prologue holds.
        bool candidate = false;
        // Leaves with a prologue instruction or past the search limit; otherwise the scan ends in
        // here. An instruction of another kind, or one that cannot be read, sets scanStop and
        // returns the best candidate. Prologue instructions are thus followed down only while they
        // are adjacent, apart from planted breakpoints.
        for (;;) {
            const bool read = ReadInstruction(cursor, record);
            if (read && ClassifyPrologueInstruction(record, isaFlag, false) != 0) {
                candidate = true;
                break;
            }
            if (Distance(cursor, pc) > kSearchLimit) {
                candidate = true;
                break;
            }
            // A boundary address is itself taken as the start, ahead of the candidate kept in
            // best, and an epilogue noted earlier no longer counts.
            if (IsScanBoundary(cursor)) {
                sawEpilogue = false;
                scanResult = cursor;
                return;
            }
            if (read && IsEpilogueInstruction(record, isaFlag)) {
                sawEpilogue = true;
            }
            if (read && thread_.IsBreakpointAt(cursor, record.bytes)) {
                // The planted instruction hides the real one.
                if (!stepBack()) {
                    scanResult = best;
                    return;
                }
                continue;
            }
            scanStop = cursor;
            scanResult = best;
            return;
        }
        (void)candidate;
        if (Distance(cursor, pc) > kSearchLimit) {
            scanResult = best;
            return;
        }
        // A certain start ends the scan at once, a candidate is weighed by the full analysis,
        // kStartContinue goes on downwards, and another verdict stops with the best candidate so
        // far.
        const std::uint32_t verdict = ClassifyPrologueStart(cursor, record);
        if (verdict == kStartCertain) {
            scanResult = cursor;
            return;
        }
        if (verdict == kStartCandidate) {
            TargetAddress start;
            TargetAddress end;
            bool framePointer = false;
            bool second = false;
            const std::uint32_t score = AnalyseFunctionPrologue(
                false, cursor, start, end, framePointer, second, length, isaFlag, 0);
            if (score == GetCertainPrologueScore()) {
                scanResult = cursor;
                return;
            }
            if (score > bestScore) {
                bestScore = score;
                best = cursor;
            }
        } else if (verdict != kStartContinue) {
            scanStop = cursor;
            scanResult = best;
            return;
        }
        if (!stepBack()) {
            scanResult = best;
            return;
        }
    }
}

// ---- The prologue analysis. ----

std::uint32_t CCallStack::AnalyseFunctionPrologue(bool strict, const TargetAddress& address,
                                                  TargetAddress& functionStart,
                                                  TargetAddress& analysisEnd,
                                                  bool& usesFramePointer, bool& secondFlag,
                                                  std::uint32_t length, bool isaFlag,
                                                  std::uint32_t mode) {
    // Settles a start first, from the debug information or by walking back over the code, and then
    // lets ScorePrologue judge it and set the end. The result is non-zero only if address lies in
    // that range. With a zero result the outputs mean nothing: they may be null or hold a refused
    // range.
    functionStart = NullCallStackAddress();
    analysisEnd = NullCallStackAddress();
    usesFramePointer = false;
    secondFlag = false;
    ThreadConnection connection(thread_, false);
    InstructionRecord record;
    if (!ReadInstruction(address, record)) {
        return kNoPrologue;
    }
    const std::uint32_t atAddress = ClassifyPrologueInstruction(record, isaFlag, strict);
    // The lowest score that a successful analysis without debug information returns. The walk
    // raises it to the highest score among the prologue instructions it passes.
    std::uint32_t floor = atAddress;
    bool fromDebugInformation = false;

    // The debug information's start of the function, when it has one.
    ProgramFileContext* context = GetProgramFileContext();
    symbols::CHiSymbolTable* hiTable = context != nullptr ? GetHiSymbolTable() : nullptr;
    if (hiTable != nullptr) {
        std::lock_guard<SymbolAccessLock> symbolLock(SymbolAccessLock::Global());
        TargetAddress lookedUp;
        const CGenericScopeHandle at = context->ScopeAtAddress(address, lookedUp);
        if (at.high != handles::NullHiScopeHandle() && !hiTable->IsABadHandle(at.high)) {
            const auto function = hiTable->FuncScope(at.high);
            if (!hiTable->IsABadHandle(function)) {
                TargetAddress start = hiTable->StartAddr(function);
                start.kind = address.kind;
                start += TargetAddress::Difference(address, lookedUp);
                functionStart = start;
                analysisEnd = start;
                fromDebugInformation = true;
            }
        }
    }
    if (fromDebugInformation) {
        // Without a prologue instruction at address, the end handed to ScorePrologue starts one
        // instruction below the function. The distance from 0 makes sure there is room: a start at
        // 0x1000 with length 4 gives 0xffc, while a start at 0 is left alone.
        if (atAddress == 0 && Distance(TargetAddress(0, analysisEnd.kind), analysisEnd) >= length) {
            analysisEnd = Retreated(analysisEnd, length);
        }
    } else {
        bool walk = true;
        if (atAddress == 0) {
            // CreateFrame passes mode 1 with an ELF symbol's address. A first instruction that
            // belongs to no prologue is then accepted with a floor of 1, and the walk below still
            // runs.
            if (mode == 1) {
                floor = 1;
            } else {
                // A prologue instruction a few instructions back may start the function.
                TargetAddress back = address;
                for (std::uint32_t step = 0; step < GetPrologueBackstepLimit(); ++step) {
                    try {
                        PreviousInstructionAddress(back);
                    } catch (const PreviousAddressWouldWrap&) {
                        return kNoPrologue;
                    }
                    InstructionRecord earlier;
                    if (!ReadInstruction(back, earlier)) {
                        continue;
                    }
                    // The nearest prologue instruction below is analysed in place of address, and
                    // its range counts if it holds address. The nested call starts on a prologue
                    // instruction, so it does not come through here again and the recursion stops
                    // at one level.
                    if (ClassifyPrologueInstruction(earlier, isaFlag, strict) != 0) {
                        TargetAddress start;
                        TargetAddress end;
                        const std::uint32_t score = AnalyseFunctionPrologue(
                            strict, back, start, end, usesFramePointer, secondFlag,
                            GetInstructionSize(back), isaFlag, mode);
                        if (score != 0 && Within(start, address, end)) {
                            functionStart = start;
                            analysisEnd = end;
                            return score;
                        }
                        usesFramePointer = false;
                        secondFlag = false;
                        return kNoPrologue;
                    }
                    // Beyond an epilogue or a scan stop lies other code, whose prologue says
                    // nothing about address.
                    if (IsEpilogueInstruction(earlier, isaFlag) || IsScanStopInstruction(earlier)) {
                        return kNoPrologue;
                    }
                }
                return kNoPrologue;
            }
        } else if (mode == 1) {
            // With mode 1 and a prologue instruction at address, that address is the start as it
            // stands. Walking back could run into the function before it.
            functionStart = address;
            analysisEnd = address;
            walk = false;
        }
        if (walk) {
            // Back over the prologue's instructions to the best start among them.
            TargetAddress cursor = address;
            TargetAddress best = address;
            // Counts the non-prologue instructions passed since best last moved. With a limit of 3
            // the fourth of them ends the walk; a new best sets the count back to 0.
            std::uint32_t sinceBest = 0;
            for (;;) {
                try {
                    PreviousInstructionAddress(cursor);
                } catch (const PreviousAddressWouldWrap&) {
                    return kNoPrologue;
                }
                if (Distance(cursor, address) >= kSearchLimit + 1) {
                    break;
                }
                InstructionRecord earlier;
                if (!ReadInstruction(cursor, earlier)) {
                    return kNoPrologue;
                }
                const std::uint32_t score = ClassifyPrologueInstruction(earlier, isaFlag, strict);
                if (score != 0) {
                    const std::uint32_t verdict = ClassifyPrologueStart(cursor, earlier);
                    // A candidate moves best down and the walk goes on; a certain start moves it
                    // and ends the walk. A verdict of 0 ends it too, but leaves best where it was.
                    if (verdict == kStartCertain || verdict == kStartCandidate) {
                        best = cursor;
                        sinceBest = 0;
                    }
                    floor = std::max(floor, score);
                    if (verdict == 0 || verdict == kStartCertain) {
                        break;
                    }
                } else {
                    ++sinceBest;
                    if (IsScanStopInstruction(earlier) || sinceBest > GetPrologueBackstepLimit() ||
                        IsEpilogueInstruction(earlier, isaFlag)) {
                        break;
                    }
                }
            }
            functionStart = best;
            // The range is empty at this point. ScorePrologue has to move the end past address, or
            // the test after it refuses the result.
            analysisEnd = best;
        }
    }

    InstructionRecord first;
    if (!ReadInstruction(functionStart, first)) {
        return kNoPrologue;
    }
    const std::uint32_t score =
        ScorePrologue(first, functionStart, analysisEnd, usesFramePointer, secondFlag, isaFlag);
    // The end is exclusive: an address equal to analysisEnd is behind the prologue and gives
    // kNoPrologue.
    if (score == 0 || !Within(functionStart, address, analysisEnd)) {
        return kNoPrologue;
    }
    // A score of 2 with a floor of 3 gives 3. A start from the debug information gives at least
    // the certain score, however low the non-zero score was.
    return std::max(score, fromDebugInformation ? GetCertainPrologueScore() : floor);
}

// ---- The epilogue extent. ----

bool CCallStack::FindEpilogueExtent(const TargetAddress& address, TargetAddress& epilogueStart,
                                    TargetAddress& epilogueEnd, std::uint32_t length,
                                    bool isaFlag) {
    // Fixes the end first by walking up from address, then the start by walking down, with the
    // search limit measured from that end. The result is a half-open range that must hold address.
    // The outputs may be changed even when the result is false.
    ThreadConnection connection(thread_, false);
    InstructionRecord record;
    if (!ReadInstruction(address, record)) {
        return false;
    }
    const bool accessOption = GetCodeReadBackwardsForPrologue();
    // Whether a walk may pass over a non-epilogue instruction.
    const auto passable = [&](const InstructionRecord& instruction, bool firstStep,
                              bool epilogueMet) {
        if (epilogueMet || ClassifyPrologueInstruction(instruction, isaFlag, false) != 0) {
            return false;
        }
        std::int32_t detail = 0;
        return firstStep || (accessOption && IsStackFrameAccess(instruction, isaFlag, detail));
    };
    // FindEpilogueAround calls back with addresses of epilogue instructions, which do not take
    // this branch, so the two methods do not recurse further.
    if (!IsEpilogueInstruction(record, isaFlag)) {
        return FindEpilogueAround(address, epilogueStart, epilogueEnd, isaFlag, accessOption);
    }

    // The end: after the return (and its delay slot), or after the last restoring instruction.
    bool delaySlot = false;
    // For a return at 0x100c with 4-byte instructions the end is 0x1010, or 0x1014 where the
    // return has a delay slot.
    if (IsReturnInstruction(record)) {
        epilogueEnd = Advanced(address, record.length());
        if (IsControlTransfer(record, delaySlot) && delaySlot) {
            epilogueEnd = Advanced(epilogueEnd, GetInstructionSize(epilogueEnd));
        }
    } else {
        // The highest restoring instruction met so far. With restores at 0x1000 and 0x1004 and a
        // return at 0x1008, the walk from 0x1000 stops on the return with last at 0x1004, which
        // makes the end 0x1008.
        TargetAddress last = address;
        TargetAddress cursor = address;
        bool returned = false;
        bool epilogueMet = false;
        for (bool firstStep = true;; firstStep = false) {
            cursor = Advanced(cursor, GetInstructionSize(cursor));
            if (Distance(address, cursor) > kSearchLimit) {
                break;
            }
            InstructionRecord next;
            if (!ReadInstruction(cursor, next)) {
                return false;
            }
            if (IsReturnInstruction(next)) {
                returned = true;
                break;
            }
            if (IsEpilogueInstruction(next, isaFlag)) {
                last = cursor;
                epilogueMet = true;
                continue;
            }
            if (!passable(next, firstStep, epilogueMet)) {
                break;
            }
        }
        epilogueEnd = Advanced(last, GetInstructionSize(last));
        // No return above is accepted on a processor without delay slots. With them, the
        // instruction before address must be the return, as with addiu sp,32 behind jr ra, or
        // there is no epilogue here.
        if (!returned && HasBranchDelaySlots()) {
            // The restoring instruction is then the delay slot of a return before it.
            TargetAddress before = address;
            try {
                PreviousInstructionAddress(before);
            } catch (const PreviousAddressWouldWrap&) {
                return false;
            }
            InstructionRecord previous;
            if (!ReadInstruction(before, previous) || !IsReturnInstruction(previous)) {
                return false;
            }
            epilogueEnd = Advanced(address, record.length());
        }
    }

    // The start: back over the restoring instructions to the first of them.
    TargetAddress firstMet = address;
    TargetAddress cursor = address;
    bool epilogueMet = false;
    bool stoppedOnFirst = false;
    for (bool firstStep = true;; firstStep = false) {
        try {
            PreviousInstructionAddress(cursor);
        } catch (const PreviousAddressWouldWrap&) {
            return false;
        }
        if (Distance(cursor, epilogueEnd) > kSearchLimit) {
            break;
        }
        InstructionRecord previous;
        if (!ReadInstruction(cursor, previous)) {
            return false;
        }
        if (IsReturnInstruction(previous)) {
            // The code before ends here; its delay slot belongs to it, not to this epilogue.
            bool slot = false;
            // Say a return at 0x1000 has a restore in its slot at 0x1004, and this epilogue's
            // restores are at 0x1008 and 0x100c. Walking down from 0x100c takes in 0x1004 before
            // the return is seen, so the start is put back to 0x1008. If address is itself the
            // slot, firstMet equals it and stays.
            if (IsControlTransfer(previous, slot) && slot &&
                Advanced(cursor, previous.length()) == firstMet && firstMet < address) {
                firstMet = Advanced(firstMet, GetInstructionSize(firstMet));
            }
            break;
        }
        if (IsEpilogueInstruction(previous, isaFlag)) {
            firstMet = cursor;
            // An epilogue instruction directly below address does not set the flag, so stack
            // accesses below it can still be passed. From the second step on it does, and the next
            // instruction of another kind ends the walk.
            epilogueMet = !firstStep || epilogueMet;
            continue;
        }
        if (!passable(previous, firstStep, epilogueMet)) {
            stoppedOnFirst = cursor == firstMet;
            break;
        }
    }
    epilogueStart = stoppedOnFirst ? Advanced(firstMet, GetInstructionSize(firstMet)) : firstMet;
    (void)length;
    return AcceptEpilogueStart(epilogueStart, epilogueEnd) &&
           Within(epilogueStart, address, epilogueEnd);
}

// Handles an address that holds no epilogue instruction itself. It looks down over stack accesses
// first, if the option allows it, and then up, and asks FindEpilogueExtent about the nearest
// epilogue instruction it meets. That extent is accepted only if it holds address.
bool CCallStack::FindEpilogueAround(const TargetAddress& address, TargetAddress& epilogueStart,
                                    TargetAddress& epilogueEnd, bool isaFlag, bool accessOption) {
    // An address among stack accesses next to an epilogue lies in it when its extent holds it.
    const auto holds = [&](const TargetAddress& from) {
        TargetAddress start;
        TargetAddress end;
        if (FindEpilogueExtent(from, start, end, GetInstructionSize(from), isaFlag) &&
            Within(start, address, end)) {
            epilogueStart = start;
            epilogueEnd = end;
            return true;
        }
        return false;
    };
    std::int32_t detail = 0;
    TargetAddress cursor = address;
    while (accessOption && Distance(cursor, address) <= kSearchLimit) {
        try {
            PreviousInstructionAddress(cursor);
        } catch (const PreviousAddressWouldWrap&) {
            break;
        }
        InstructionRecord previous;
        if (!ReadInstruction(cursor, previous)) {
            break;
        }
        if (IsEpilogueInstruction(previous, isaFlag)) {
            // Without delay slots nothing behind a return belongs to its epilogue, so the answer
            // is false without looking upwards.
            if (IsReturnInstruction(previous) && !HasBranchDelaySlots()) {
                return false;
            }
            if (holds(cursor)) {
                return true;
            }
            break;
        }
        if (!IsStackFrameAccess(previous, isaFlag, detail)) {
            break;
        }
    }
    cursor = address;
    // Without the option this looks at just the one instruction after address, and gives up if
    // that is no epilogue instruction. With it, stack accesses are passed until the search limit
    // is exceeded.
    while (Distance(address, cursor) <= kSearchLimit) {
        cursor = Advanced(cursor, GetInstructionSize(cursor));
        InstructionRecord next;
        if (!ReadInstruction(cursor, next)) {
            return false;
        }
        if (IsEpilogueInstruction(next, isaFlag)) {
            return holds(cursor);
        }
        if (!accessOption || !IsStackFrameAccess(next, isaFlag, detail)) {
            return false;
        }
    }
    return false;
}
