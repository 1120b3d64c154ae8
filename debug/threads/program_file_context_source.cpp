// Source lines, scopes and instruction modes at target addresses, and the addresses of source
// lines, from the program's debug information.

#include "debug/threads/program_file_context.h"

#include "debug/interfaces/memory_map.h"
#include "debug/targets/generic_handles.h"
#include "debug/threads/generic_thread.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/file_table.h"
#include "symbols/hi_symbol_table.h"

#include <cstdlib>
#include <exception>
#include <mutex>

namespace {

using SourceH = handles::HiSourceHandle;
using ScopeTableH = handles::HiScopeHandle;

// What one lookup at one address found: something, nothing (the next alias is tried), or an
// answer that ends the search although it is no hit.
enum class SourceLookUp { found, missing, stop };

// The resolution every lookup at an address shares: an address the address-range map
// translated is looked up once, at its program address; any other at itself and then at each
// alias until a lookup finds something. Answers the last lookup's outcome, missing when the
// address has no program address or nothing was found (lookedUp is then the address again).
template <class LookUp>
SourceLookUp ResolveLookUpAddress(ProgramFileContext& context, const TargetAddress& address,
                                  TargetAddress& lookedUp, LookUp lookUp) {
    lookedUp = TargetAddress(0, address.kind);
    bool changed = false;
    if (!context.ReverseTranslateAddress(address, lookedUp, changed)) {
        return SourceLookUp::missing;
    }
    if (changed) {
        return lookUp(lookedUp);
    }
    context.ResetAliases(address);
    if (!context.NextAlias(lookedUp)) {
        lookedUp = address;
    }
    for (;;) {
        const SourceLookUp outcome = lookUp(lookedUp);
        if (outcome != SourceLookUp::missing) {
            return outcome;
        }
        if (!context.NextAlias(lookedUp)) {
            lookedUp = address;
            return SourceLookUp::missing;
        }
    }
}

// The distance beyond which an instance of a line is never taken as nearer than the first.
constexpr std::int64_t kLineInstanceReach = 0x7FFFFFF;
// The mode in which run requests ask the line of an address, and the source kind of a file's
// first line.
constexpr int kRunRequestLineMode = 0;
constexpr int kFirstLineKind = 3;
// How many files a file table walk passes at most: damaged debug information cannot make it
// endless.
constexpr std::size_t kMaxSourceFiles = 1u << 20;

bool IsBadSource(symbols::CHiSymbolTable& table, const SourceH& source) {
    return table.IsABadHandle(source);
}

// The source kind of a search for the line or the next line with code.
constexpr int kLineAtOrAfterKind = 3;
// How many lines without a statement such a search passes over at most.
constexpr int kMaxLinesPassed = 1 << 16;

// The source of a line as a breakpoint finds it, gdb's "break file:line"'s way: a search at or
// after the line passes lines whose rows are none of them statements, as it passes lines
// without rows. Other kinds are the table's own answer.
SourceH BreakpointLine(symbols::CHiSymbolTable& table, const handles::FileHandle& file, int line,
                       int kind) {
    SourceH source = table.SourceInfo(file, line, kind, false);
    if (kind != kLineAtOrAfterKind) {
        return source;
    }
    for (int passed = 0; !IsBadSource(table, source) && !table.LineHasStatements(source);
         ++passed) {
        const int found = table.LineNo(source);
        if (passed == kMaxLinesPassed || found < line) {
            return handles::NullHiSourceHandle();
        }
        line = found + 1;
        source = table.SourceInfo(file, line, kind, false);
    }
    return source;
}

// The line the table gives at the address: found, with its source and record; the overlaid
// source, which ends a search with the overlaid file and line 0; or nothing.
SourceLookUp LineOfTable(symbols::CHiSymbolTable* table, const TargetAddress& at, int mode,
                         SourceH& source, ProgramFileContext::SourceRecord& record) {
    if (table == nullptr) {
        return SourceLookUp::missing;
    }
    source = table->SourceInfo(at, mode);
    if (IsBadSource(*table, source)) {
        if (source == handles::OverlayedSourceHandle()) {
            record = ProgramFileContext::SourceRecord{handles::OverlayedFileHandle(), 0};
            return SourceLookUp::stop;
        }
        return SourceLookUp::missing;
    }
    record = ProgramFileContext::SourceRecord{table->FileIndex(source),
                                              static_cast<std::uint32_t>(table->LineNo(source))};
    return SourceLookUp::found;
}

} // namespace

ProgramFileContext::SourceRecord ProgramFileContext::SourceAtAddress(const TargetAddress& address,
                                                                     int mode) {
    SourceRecord result;
    TargetAddress lookedUp;
    ResolveLookUpAddress(*this, address, lookedUp, [&](const TargetAddress& at) {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        SourceH source;
        return LineOfTable(HiSymbolTable(), at, mode, source, result);
    });
    return result;
}

SourcePosition ProgramFileContext::LineAtAddress(const TargetAddress& address) {
    const SourceRecord record = SourceAtAddress(address, kRunRequestLineMode);
    return SourcePosition{record.file, record.line};
}

ProgramFileContext::SourceRecord
ProgramFileContext::SourceRangeAtAddress(const TargetAddress& address, TargetAddress& start,
                                         TargetAddress& end, int mode) {
    const std::uint32_t kind = thread_ != nullptr ? thread_->addressKind() : address.kind;
    start = end = TargetAddress(0, kind);
    SourceRecord result;
    TargetAddress lineStart;
    TargetAddress lineEnd;
    TargetAddress lookedUp;
    const SourceLookUp outcome =
        ResolveLookUpAddress(*this, address, lookedUp, [&](const TargetAddress& at) {
            std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
            symbols::CHiSymbolTable* table = HiSymbolTable();
            SourceH source;
            SourceRecord line;
            const SourceLookUp outcome = LineOfTable(table, at, mode, source, line);
            if (outcome != SourceLookUp::found) {
                if (outcome == SourceLookUp::stop) {
                    result = line;
                }
                return outcome;
            }
            const TargetAddress from = table->LineStartAddr(source);
            const TargetAddress to = table->LineEndAddr(source);
            // A line found at an alias counts only when its code is the memory asked about.
            MemoryMapPtr map = thread_ != nullptr ? thread_->GetMemoryMap(0) : MemoryMapPtr();
            if (map && map->InAliasBlock(at) &&
                !(map->SameMemory(from, at) && map->SameMemory(to, at))) {
                return SourceLookUp::missing;
            }
            lineStart = from;
            lineEnd = to;
            result = line;
            return SourceLookUp::found;
        });
    if (outcome == SourceLookUp::found) {
        const integer_variant offset = TargetAddress::Difference(address, lookedUp);
        start = lineStart;
        start += offset;
        end = lineEnd;
        end += offset;
    }
    return result;
}

CGenericSourceHandle ProgramFileContext::SourceHandleAtAddress(const TargetAddress& address,
                                                               TargetAddress& lookedUp, int mode) {
    CGenericSourceHandle result(this, kHiTableKind);
    ResolveLookUpAddress(*this, address, lookedUp, [&](const TargetAddress& at) {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        symbols::CHiSymbolTable* table = HiSymbolTable();
        if (table == nullptr) {
            return SourceLookUp::missing;
        }
        const SourceH source = table->SourceInfo(at, mode);
        if (IsBadSource(*table, source)) {
            return SourceLookUp::missing;
        }
        result = CGenericSourceHandle(source, this, kHiTableKind);
        return SourceLookUp::found;
    });
    return result;
}

CGenericScopeHandle ProgramFileContext::ScopeAtAddress(const TargetAddress& address,
                                                       TargetAddress& lookedUp) {
    CGenericScopeHandle result(this, 0);
    ResolveLookUpAddress(*this, address, lookedUp, [&](const TargetAddress& at) {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        symbols::CHiSymbolTable* table = HiSymbolTable();
        CObjFileMux* file = ProgramFile();
        if (table == nullptr || file == nullptr) {
            return SourceLookUp::missing;
        }
        const ScopeTableH scope = table->ScopeHandleImpl(file->ReduceAddress(at.value));
        if (table->IsABadHandle(scope)) {
            return SourceLookUp::missing;
        }
        result = CGenericScopeHandle(scope, this, kHiTableKind);
        return SourceLookUp::found;
    });
    return result;
}

void ProgramFileContext::CheckHeldFrame() const {
    if (thread_ != nullptr && heldStopCount_ != thread_->stopCount()) {
        ForgetHeldFrame();
    }
}

void ProgramFileContext::ForgetHeldFrame() const {
    heldConnection_.reset();
    heldPC_[0] = HeldFramePC();
    heldPC_[1] = HeldFramePC();
    heldScope_.reset();
    heldStopCount_ = thread_ != nullptr ? thread_->stopCount() : 0;
}

bool ProgramFileContext::FramePC(TargetAddress& pc, bool frameRelative) const {
    if (thread_ == nullptr) {
        return false;
    }
    if (frameHolds_ == 0) {
        return thread_->GetFramePC(pc, frameRelative);
    }
    CheckHeldFrame();
    HeldFramePC& held = heldPC_[frameRelative ? 0 : 1];
    if (!held.read) {
        if (!heldConnection_) {
            heldConnection_ = std::make_unique<ThreadConnection>(*thread_, true);
            // Connecting may itself note a stop (a PC that moved); nothing is held from before.
            heldStopCount_ = thread_->stopCount();
        }
        // A failed read is kept too: the thread is not asked again within the hold.
        held.known = thread_->GetFramePC(held.pc, frameRelative);
        held.read = true;
    }
    if (held.known) {
        pc = held.pc;
    }
    return held.known;
}

void ProgramFileContext::HoldFileScope() {
    CObjFileMux* file = ProgramFile();
    if (heldFileScope_ != nullptr || file == nullptr) {
        return;
    }
    // The scope holds the program file's operation lock, and what runs in it takes the symbol
    // lock: the symbol lock comes first and is held as long as the scope, as everywhere else
    // (the deleter holds it while it waits for the operation lock).
    SymbolAccessLock::Global().lock();
    // Without the scope every operation makes its own, as before.
    try {
        heldFileScope_ = new CObjFileMuxContext(*file, "expression");
    } catch (const std::exception&) {
        heldFileScope_ = nullptr;
        SymbolAccessLock::Global().unlock();
    }
}

void ProgramFileContext::ReleaseFileScope() {
    CObjFileMuxContext* held = heldFileScope_;
    if (held == nullptr) {
        return;
    }
    heldFileScope_ = nullptr;
    // The end of a scope reports a member bound elsewhere; the operations report it too.
    try {
        delete held;
    } catch (const std::exception&) {
    }
    SymbolAccessLock::Global().unlock();
}

FramePCHold::FramePCHold(ProgramFileContext* context) : context_(context) {
    if (context_ != nullptr && context_->frameHolds_++ == 0) {
        context_->ForgetHeldFrame();
        context_->HoldFileScope();
    }
}

FramePCHold::~FramePCHold() {
    if (context_ != nullptr && --context_->frameHolds_ == 0) {
        context_->ReleaseFileScope();
        context_->ForgetHeldFrame();
    }
}

CGenericScopeHandle ProgramFileContext::CurrentScope(bool globalWhenNone) {
    const CGenericScopeHandle global = generic_handles::GlobalScope(this, kHiTableKind);
    TargetAddress pc;
    if (!useFrame || thread_ == nullptr || !FramePC(pc, true)) {
        return global;
    }
    if (frameHolds_ != 0 && heldScope_.has_value()) {
        return globalWhenNone && heldScope_->high == handles::NullHiScopeHandle() ? global
                                                                                  : *heldScope_;
    }
    TargetAddress lookedUp;
    const CGenericScopeHandle scope = ScopeAtAddress(pc, lookedUp);
    if (frameHolds_ != 0) {
        heldScope_ = scope;
    }
    if (globalWhenNone && scope.high == handles::NullHiScopeHandle()) {
        return global;
    }
    return scope;
}

bool ProgramFileContext::FindFunctionRange(const TargetAddress& address, TargetAddress& start,
                                           TargetAddress& end) {
    TargetAddress lookedUp;
    const CGenericScopeHandle scope = ScopeAtAddress(address, lookedUp);
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = scope.Table();
    if (table == nullptr || scope.high == handles::NullHiScopeHandle()) {
        return false;
    }
    const ScopeTableH function = table->FuncScope(scope.high);
    if (table->IsABadHandle(function)) {
        return false;
    }
    const integer_variant offset = TargetAddress::Difference(address, lookedUp);
    start = table->StartAddr(function);
    start += offset;
    end = table->EndAddr(function);
    end += offset;
    return true;
}

std::uint32_t ProgramFileContext::InstructionModeAt(const TargetAddress& address) {
    std::uint32_t mode = 0;
    TargetAddress lookedUp;
    ResolveLookUpAddress(*this, address, lookedUp, [&](const TargetAddress& at) {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        CObjFileMux* file = ProgramFile();
        mode = file != nullptr ? static_cast<std::uint32_t>(file->InstructionMode(at)) : 0;
        return mode != 0 ? SourceLookUp::found : SourceLookUp::missing;
    });
    return mode;
}

bool ProgramFileContext::AddressOfLine(SourceCoordinates& coordinates, TargetAddress& address,
                                       int kind) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CObjFileMux* file = ProgramFile();
    symbols::CHiSymbolTable* table = HiSymbolTable();
    if (coordinates.file == handles::NullFileHandle() || file == nullptr || table == nullptr) {
        return false;
    }
    symbols::CFileTable* files = file->FileTable();
    if (files == nullptr || !files->HasSource(coordinates.file)) {
        return false;
    }
    if (coordinates.line == 0) {
        kind = kFirstLineKind;
    }
    const SourceH source =
        BreakpointLine(*table, coordinates.file, static_cast<int>(coordinates.line), kind);
    if (IsBadSource(*table, source)) {
        return false;
    }
    coordinates.file = table->FileIndex(source);
    coordinates.line = static_cast<std::uint32_t>(table->LineNo(source));
    const bool hinted = table->IsOneOfMany(source) && address.value != 0;
    // Without a hint the line is where a breakpoint on it goes first, as gdb's "file:line" is:
    // its lowest place (a row further into the code may start the line's first instance).
    TargetAddress start = table->LineStartAddr(source);
    if (!hinted) {
        const std::vector<TargetAddress> places = table->LineBreakPlaces(source);
        if (!places.empty()) {
            start = places.front();
        }
    }
    const TargetAddress hint = address;
    bool changed = false;
    const bool result = TranslateAddress(start, address, changed);
    if (result && hinted) {
        TargetAddress best = address;
        std::int64_t bestDistance = kLineInstanceReach;
        std::vector<SourceH> instances;
        table->ObjectInstances(source, instances);
        for (const SourceH& instance : instances) {
            TargetAddress translated;
            if (!TranslateAddress(table->LineStartAddr(instance), translated, changed)) {
                continue;
            }
            const std::int64_t d = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(translated.value - hint.value));
            if (std::llabs(d) < std::llabs(bestDistance) ||
                (std::llabs(d) == std::llabs(bestDistance) && d != 0 && kind == kFirstLineKind)) {
                bestDistance = d;
                best = translated;
            }
        }
        address = best;
    }
    return result;
}

template <class Find>
CGenericSourceHandle ProgramFileContext::LineAt(SourceCoordinates& coordinates,
                                                TargetAddress& address, bool& several, Find find) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CGenericSourceHandle result(this, kHiTableKind);
    several = false;
    symbols::CHiSymbolTable* table = HiSymbolTable();
    if (coordinates.file == handles::NullFileHandle() || table == nullptr) {
        return result;
    }
    const SourceH source = find(*table);
    result = CGenericSourceHandle(source, this, kHiTableKind);
    if (IsBadSource(*table, source)) {
        return result;
    }
    coordinates.file = table->FileIndex(source);
    coordinates.line = static_cast<std::uint32_t>(table->LineNo(source));
    bool changed = false;
    if (TranslateAddress(table->LineStartAddr(source), address, changed)) {
        std::vector<SourceH> instances;
        several = table->IsOneOfMany(source) && table->ObjectInstances(source, instances) > 1;
    } else {
        result = CGenericSourceHandle(this, 0);
    }
    return result;
}

CGenericSourceHandle ProgramFileContext::SourceLineAt(SourceCoordinates& coordinates,
                                                      TargetAddress& address, bool& several,
                                                      int kind) {
    return LineAt(coordinates, address, several, [&](symbols::CHiSymbolTable& table) {
        return table.SourceInfo(coordinates.file, static_cast<int>(coordinates.line), kind, false);
    });
}

CGenericSourceHandle ProgramFileContext::BreakpointLineAt(SourceCoordinates& coordinates,
                                                          TargetAddress& address, bool& several,
                                                          int kind) {
    return LineAt(coordinates, address, several, [&](symbols::CHiSymbolTable& table) {
        return BreakpointLine(table, coordinates.file, static_cast<int>(coordinates.line), kind);
    });
}

std::size_t
ProgramFileContext::SourceFiles(std::vector<std::pair<std::string, handles::FileHandle>>& entries,
                                bool withSourceOnly, bool abbreviated) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CObjFileMux* file = ProgramFile();
    symbols::CFileTable* files = file != nullptr ? file->FileTable() : nullptr;
    if (files != nullptr && abbreviated) {
        files = files->AbbreviatedTable();
    }
    if (files == nullptr) {
        return 0;
    }
    symbols::CHiSymbolTable* table = HiSymbolTable();
    const std::size_t before = entries.size();
    handles::FileHandle at = files->first_symbol();
    for (std::size_t step = 0; step < kMaxSourceFiles && !files->at_end(at); ++step) {
        const handles::FileHandle current = files->iterate(at);
        if (withSourceOnly &&
            (!files->HasSource(current) || table == nullptr ||
             IsBadSource(*table, table->SourceInfo(current, 0, kFirstLineKind, true)))) {
            continue;
        }
        const char* name = (*files)[current];
        entries.emplace_back(name != nullptr ? name : "", current);
    }
    return entries.size() - before;
}
