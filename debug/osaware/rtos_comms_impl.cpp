/*
 * Keeps the kernel-independent half of a plug-in: a table of the kernel's tasks as software
 * threads, and the transfer of register blocks to and from contexts saved in target memory. After
 * a stop, RefreshThreadList calls UpdateThreadList and only then marks the state as stopped;
 * AddThread and RemoveThread keep threads_ and taskIndex_ in step. Registers travel through a
 * ContextRecord, whose member offsets PrepareContextRecord must have found first. A read goes from
 * memory image to named values to block words; a write goes back the same way and changes only the
 * mapped members of a freshly read image.
 */
#include "debug/osaware/rtos_comms_impl.h"

#include "debug/comms/comms_notification.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "debug/targets/generic_handles.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/thread_memory.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>
#include <boost/regex.hpp>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// A symbol of the debug information that its table calls good.
bool IsGoodHighSymbol(const CGenericSymHandle& symbol) {
    return symbol.InHighLevelTable() && !generic_handles::IsBad(symbol);
}

// Thread events posted to the owning thread's target.
constexpr std::uint32_t kTaskAppearedEvent = 15;
constexpr std::uint32_t kTaskGone = 17;
// A damaged name is cut to this many characters when more than kDamagedNameDeletions were
// dropped from it.
constexpr std::size_t kDamagedNameLength = 32;
constexpr std::size_t kDamagedNameDeletions = 3;
// The stop-state words of an OS thread while its target runs.
constexpr std::int32_t kRunningRequestKind = 7;
constexpr std::int32_t kRunningRequestStatus = 3;
// Target status codes.
constexpr std::uint32_t kTaskStatusRunning = 9;
constexpr std::uint32_t kTaskStatusStopped = 6;

// The address kind is not compared, so two addresses that differ only in kind count as the same
// task here.
bool SameTaskAddress(const TargetAddress& a, const TargetAddress& b) {
    return a.value == b.value && a.flag == b.flag && a.space == b.space;
}

bool AllZeroAddress(const TargetAddress& address) {
    return address.value == 0 && address.space == 0 && address.flag == 0;
}

bool IsValidTaskAddress(const TargetAddress& address) {
    return address.kind != TargetAddress::kind_unset;
}

} // namespace

// False ends the walk of a kernel list: either the bound of kMaxTasks is reached or the item was
// met before, which means the links run in a loop. Without this, a list read from corrupted memory
// could be followed forever.
bool TaskWalkBound::Admit(std::uint64_t item) {
    return seen_.size() < kMaxTasks && seen_.insert(item).second;
}

// For lists that close on their head. In a ring A, B, C, A the first A is admitted because nothing
// has been walked yet, and the second A ends the round. A damaged ring such as A, B, C, B never
// gets back to A, but Admit stops it at the second B.
bool TaskWalkBound::AdmitRound(const TargetAddress& item, const TargetAddress& first) {
    return (walked() == 0 || !(item == first)) && Admit(item.value);
}

RTOSCommsImpl::RTOSCommsImpl(CGenericThread& thread) : thread_(thread) {}

RTOSCommsImpl::~RTOSCommsImpl() = default;

// By default a plug-in has no saved registers to offer, so both register calls report failure and
// leave the buffer untouched.
bool RTOSCommsImpl::ReadThreadRegisters(CGenericThread&, const STPID&, const TargetAddress&,
                                        std::uint32_t, std::uint16_t, void*) {
    return false;
}

bool RTOSCommsImpl::WriteThreadRegisters(CGenericThread&, const STPID&, const TargetAddress&,
                                         std::uint32_t, std::uint16_t, const void*) {
    return false;
}

bool RTOSCommsImpl::OverlaysCoreRegisters() {
    return false;
}

std::string RTOSCommsImpl::ContextMemberName(std::uint32_t) {
    return std::string();
}

STPID RTOSCommsImpl::MapThreadToCore(const STPID& id) {
    return id;
}

// The record indexes form a half-open range from here up to EndContextRecord. The defaults make it
// empty, so PrepareContextRecords does nothing until a plug-in overrides the end.
int RTOSCommsImpl::FirstContextRecord() {
    return 0;
}

int RTOSCommsImpl::EndContextRecord() {
    return FirstContextRecord();
}

VersionRecord RTOSCommsImpl::GetOSVersion() {
    return VersionRecord(0, 0, 0, 0, kUnknownOSVersion);
}

std::string RTOSCommsImpl::DefaultThreadName(const ThreadEntry&) {
    return std::string();
}

// --- The thread table. ---

TargetAddress RTOSCommsImpl::NullAddress() const {
    TargetAddress null;
    null.kind = thread_.addressKind();
    return null;
}

// Both forms of "no address" count as null: one whose kind was never set, and one with a kind but
// nothing except zeros in its value, space and flag.
bool RTOSCommsImpl::IsNullAddress(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_unset || AllZeroAddress(address);
}

TargetAddress RTOSCommsImpl::AddressOfValue(const RtosValue& value) const {
    return TargetAddress(value.number, thread_.addressKind());
}

// Looking up an unknown id creates an empty entry, so a plain query should use threads_.find as
// the getters do. The reference is good only until RemoveThread or DropAllThreads erases the
// entry.
ThreadEntry& RTOSCommsImpl::Entry(const STPID& id) {
    auto found = threads_.find(id);
    if (found == threads_.end()) {
        found = threads_.emplace(id, ThreadEntry()).first;
    }
    return found->second;
}

// The kernel's own name wins whenever it can be evaluated, even if it is empty after cleaning;
// DefaultThreadName is asked only when the evaluation fails. Text from target memory is cleaned in
// either mode, and sanitiseAll extends the cleaning to the fallback.
std::string RTOSCommsImpl::ReadName(const ThreadEntry& entry, bool sanitiseAll) {
    const RtosValue value = ThreadNameValue(entry);
    if (value.valid()) {
        return SanitiseThreadName(value.text);
    }
    const std::string fallback = DefaultThreadName(entry);
    return sanitiseAll ? SanitiseThreadName(fallback) : fallback;
}

bool RTOSCommsImpl::TakeThreadNumber(std::uint16_t& number) {
    // The counter goes round after 65535 numbers; 0 names the core and a number still held
    // would make two tasks one thread, so both are passed over.
    for (std::uint32_t tries = 0; tries <= 0xFFFF; ++tries) {
        const std::uint16_t candidate = nextNumber_++;
        if (candidate == 0) {
            continue;
        }
        // The candidate is tested as a full id, with the owning thread's other fields, because
        // that is the key threads_ uses.
        STPID id = thread_.id();
        id.softwareThread = candidate;
        if (threads_.count(id) == 0) {
            number = candidate;
            return true;
        }
    }
    // Every non-zero 16-bit number is held by a recorded task; the caller then leaves the new task
    // out of the table.
    return false;
}

void RTOSCommsImpl::PostGone(const STPID& id) {
    if (CGenericTarget* target = thread_.target()) {
        target->NotifyTargets({id}, kTaskGone, CNotifyParmeter());
    }
}

void RTOSCommsImpl::RecordNewTask(const TargetAddress& task, const TargetAddress& context,
                                  const std::string& kindName, const TargetAddress& aux) {
    std::uint16_t number = 0;
    // The number is taken before anything is stored, so a failure leaves both maps unchanged and
    // posts no event.
    if (!TakeThreadNumber(number)) {
        return;
    }
    STPID id = thread_.id();
    id.softwareThread = number;
    // The index leads from task address to id and threads_ from id to entry. Both are filled here
    // and must be erased together, as RemoveThread does.
    taskIndex_[task] = id;
    ThreadEntry& entry = Entry(id);
    entry.task = task;
    entry.context = context;
    // A missing auxiliary address is stored as the typed null address, so readers of the entry
    // meet one form of "none" instead of an unset kind.
    entry.aux = IsValidTaskAddress(aux) && !AllZeroAddress(aux) ? aux : NullAddress();
    std::string display = (boost::format(kDisplayNameFormat) % kindName % number).str();
    // The name can be read only now, because ThreadNameValue and DefaultThreadName work from the
    // entry and need its addresses.
    entry.name = ReadName(entry, false);
    if (!entry.name.empty()) {
        display += ": " + entry.name;
    }
    // Set before the filter is asked: a task the filter hides stays in the table and counts as
    // seen, otherwise the next prune would remove it and post an event for its end.
    entry.seen = true;
    // The filter sees the complete display name, including the task's own name after the colon. A
    // rejected task keeps its number and its entry; just the event that announces it is left out.
    if (!PassesThreadFilter(display)) {
        return;
    }
    CNotifyParmeter appeared;
    appeared.words = {1, 0, 0, thread_.id().softwareThread, 0};
    appeared.text = display;
    appeared.word = 1;
    if (CGenericTarget* target = thread_.target()) {
        target->NotifyTargets({id}, kTaskAppearedEvent, appeared);
    }
}

void RTOSCommsImpl::AddThread(const TargetAddress& task, const TargetAddress& context,
                              const std::string& kindName, const TargetAddress& aux) {
    // An address without a kind marks a task that could not be read, and such a task is ignored. A
    // zero address that has a kind does pass this test.
    if (!IsValidTaskAddress(task) || !IsValidTaskAddress(context)) {
        return;
    }
    const auto known = taskIndex_.find(task);
    if (known == taskIndex_.end()) {
        RecordNewTask(task, context, kindName, aux);
        return;
    }
    // The id is copied, not referenced, because RemoveThread below erases the index element that
    // holds it.
    const STPID id = known->second;
    ThreadEntry& entry = Entry(id);
    // A task's saved context can move between stops, so it is refreshed on each call, even when
    // the name proves to be unchanged.
    entry.context = context;
    // The name tells whether the address still holds the same task. If a kernel reuses the memory
    // of an ended task "A" for a new task "B", the address is known but the name differs, so "A"
    // is reported gone and "B" gets a new number.
    if (ReadName(entry, true) == entry.name) {
        entry.seen = true;
        return;
    }
    PostGone(id);
    // The current-task address is kept, since the task recorded next lies at the same address and
    // may be the one the core is running.
    RemoveThread(id, false);
    RecordNewTask(task, context, kindName, aux);
}

// First half of a mark-and-sweep pass: clear the marks, let AddThread mark each task it meets,
// then let PruneUnseenThreads drop the rest. Pruning without a walk in between would remove every
// thread.
void RTOSCommsImpl::ClearSeenFlags() {
    for (auto& [id, entry] : threads_) {
        entry.seen = false;
    }
}

void RTOSCommsImpl::PruneUnseenThreads() {
    // The ids are collected first because RemoveThread erases from threads_, which would
    // invalidate the iterator of a loop over that map.
    std::vector<STPID> unseen;
    for (const auto& [id, entry] : threads_) {
        if (!entry.seen) {
            unseen.push_back(id);
        }
    }
    for (const STPID& id : unseen) {
        PostGone(id);
        RemoveThread(id, true);
    }
}

// Posts no events and leaves currentTasks_ as it is; a caller that wants the target told about the
// ended tasks has to go through PruneUnseenThreads instead.
void RTOSCommsImpl::DropAllThreads() {
    threads_.clear();
    taskIndex_.clear();
}

// The id must not refer to an element of taskIndex_ or threads_: it is still used after the index
// entries have been erased.
bool RTOSCommsImpl::RemoveThread(const STPID& id, bool clearCurrent) {
    const auto found = threads_.find(id);
    if (found == threads_.end()) {
        return false;
    }
    // Copied out because the address is needed for both the current-task check and the index
    // search, and the entry itself is erased at the end.
    const TargetAddress task = found->second.task;
    if (clearCurrent && SameTaskAddress(GetCurrentTaskAddress(id), task)) {
        SetCurrentTaskAddress(id, NullAddress());
    }
    // All index entries with this address are removed. The iterator moves on through the result of
    // erase, as the erased position can no longer be advanced.
    for (auto at = taskIndex_.begin(); at != taskIndex_.end();) {
        at = at->first == task ? taskIndex_.erase(at) : std::next(at);
    }
    threads_.erase(id);
    return true;
}

// Clearing the software thread gives all tasks of one core the same key. Tasks 3 and 8 of a core
// therefore share one current-task slot, and MapThreadToCore lets a plug-in choose another core
// first.
STPID RTOSCommsImpl::CoreKey(const STPID& id) {
    STPID core = MapThreadToCore(id);
    core.softwareThread = 0;
    return core;
}

void RTOSCommsImpl::SetCurrentTaskAddress(const STPID& id, const TargetAddress& address) {
    currentTasks_[CoreKey(id)] = address;
}

TargetAddress RTOSCommsImpl::GetCurrentTaskAddress(const STPID& id) {
    const auto found = currentTasks_.find(CoreKey(id));
    return found == currentTasks_.end() ? NullAddress() : found->second;
}

// An unknown thread yields a default-built address, unlike GetAuxAddress, which yields the typed
// null address.
TargetAddress RTOSCommsImpl::GetContextAddress(const STPID& id) const {
    const auto found = threads_.find(id);
    return found == threads_.end() ? TargetAddress() : found->second.context;
}

TargetAddress RTOSCommsImpl::GetAuxAddress(const STPID& id) const {
    const auto found = threads_.find(id);
    return found == threads_.end() ? NullAddress() : found->second.aux;
}

// An answer exists only while the state is stopped; before the first read and while the target
// runs, the stored current task may be out of date. A current task that was never recorded also
// gives false, and running is then left unchanged.
bool RTOSCommsImpl::GetRunningThread(const STPID& id, STPID& running) {
    if (runState_ != kStopped) {
        return false;
    }
    const auto found = taskIndex_.find(GetCurrentTaskAddress(id));
    if (found == taskIndex_.end()) {
        return false;
    }
    running = found->second;
    return true;
}

bool RTOSCommsImpl::IsThreadRunning(const STPID& id) {
    STPID running;
    return GetRunningThread(id, running) && running == id;
}

// For an id that names a thread, the status follows the run state alone, and a state not yet read
// counts as stopped. For other ids the call serves to refresh the list, and status keeps the value
// the caller gave it.
bool RTOSCommsImpl::GetThreadStatus(const STPID& id, std::uint32_t& status) {
    if (id.NamesThread()) {
        status = runState_ == kRunning ? kTaskStatusRunning : kTaskStatusStopped;
        return true;
    }
    RefreshThreadList();
    return true;
}

void RTOSCommsImpl::RefreshThreadList() {
    // The list is read once per stop: the stopped state set below makes further calls return here
    // until SetRunState(true) is called.
    if (runState_ == kStopped || !thread_.IsStopped()) {
        return;
    }
    // Current tasks of the previous stop are forgotten before the update, so a core for which it
    // finds none does not keep an old one.
    currentTasks_.clear();
    UpdateThreadList();
    // Must come after the update, because SetRunState goes through taskIndex_ and should reach the
    // tasks of this stop.
    SetRunState(false);
}

void RTOSCommsImpl::SetRunState(bool running) {
    // A call that brings no change returns early, so the threads are not touched again when the
    // same state is reported twice.
    const std::uint32_t before = runState_;
    if (running && (before == kStopped || before == kNotRead)) {
        runState_ = kRunning;
    } else if (!running && (before == kNotRead || before == kRunning)) {
        runState_ = kStopped;
    } else {
        return;
    }
    CGenericTarget* target = thread_.target();
    if (target == nullptr) {
        return;
    }
    for (const auto& [task, id] : taskIndex_) {
        // A recorded task need not have a thread in the target, for example when the filter held
        // back its announcement, so a null result is skipped.
        CGenericThread* os = target->FindThread(id);
        if (os == nullptr) {
            continue;
        }
        os->SetStopCount(os->stopReason(), os->stopDetail());
        if (runState_ == kRunning) {
            // The state is copied and just two words are replaced, which keeps the other fields of
            // the thread's last stop.
            ThreadStopState shown = os->stopState();
            shown.kind = kRunningRequestKind;
            shown.status = kRunningRequestStatus;
            os->SetStopState(shown);
        }
    }
}

std::string RTOSCommsImpl::SanitiseThreadName(const std::string& name) {
    std::string kept;
    std::size_t deleted = 0;
    for (const char c : name) {
        // The conversion comes first because std::isprint is undefined for negative values, which
        // a plain char above 127 can have.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 127 && std::isprint(byte)) {
            kept += c;
        } else {
            ++deleted;
        }
    }
    // Both conditions are needed. With 40 printable and 4 dropped characters the result is the
    // first 32 plus "...", 35 in all; with 3 dropped, all 40 stay, since a long name with little
    // damage is probably real.
    if (deleted > kDamagedNameDeletions && kept.size() > kDamagedNameLength) {
        kept = kept.substr(0, kDamagedNameLength) + "...";
    }
    return kept;
}

bool RTOSCommsImpl::PassesThreadFilter(const std::string& displayName) {
    // The variable is read anew for each task, and an unset or empty one admits everything.
    const char* filter = std::getenv(kThreadFilterVariable);
    if (filter == nullptr || *filter == '\0') {
        return true;
    }
    try {
        // The expression may match any part of the name and ignores case. A malformed one makes
        // boost throw a std::runtime_error, which is caught below and admits the thread, so a
        // typing error does not hide the task list.
        const boost::regex expression(filter, boost::regex::perl | boost::regex::icase);
        return boost::regex_search(displayName, expression);
    } catch (const std::runtime_error&) {
        return true;
    }
}

// --- Expression, type and memory services. ---

RtosValue RTOSCommsImpl::EvaluatePointer(const std::string& text, std::int32_t radix) {
    RtosValue value = EvaluateRtosExpression(thread_, text, radix);
    if (value.valid() && !value.pointer) {
        value.error = "Expression " + text + " is not a pointer\n";
    }
    return value;
}

// Errors build up in layers: the null test applies only to a value that passed the pointer test,
// so the message of the first failure is the one the caller gets.
RtosValue RTOSCommsImpl::EvaluateNonNullPointer(const std::string& text, std::int32_t radix) {
    RtosValue value = EvaluatePointer(text, radix);
    if (value.valid() && value.number == 0) {
        value.error = "Expression " + text + " is a null pointer\n";
    }
    return value;
}

// Both scope and name are also outputs. The symbol is sought in the given scope first and then in
// the whole high-level table, in which case scope becomes the one enclosing the symbol found. The
// name may be replaced by the declared type text.
CGenericSymHandle RTOSCommsImpl::FindTypeSymbol(CGenericScopeHandle& scope, std::string& name,
                                                int kinds) {
    CGenericSymHandle symbol;
    ProgramFileContext* context = thread_.GetProgramFileContext();
    if (context == nullptr) {
        return symbol;
    }
    static const std::string kStruct = "struct ";
    const std::string wanted =
        name.compare(0, kStruct.size(), kStruct) == 0 ? name.substr(kStruct.size()) : name;
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    std::size_t count = 0;
    // The lookup uses the name without a leading "struct ", because the tag alone is the symbol's
    // name; the caller's spelling is kept for the cache below.
    if (!context->FindSymbolInScope(wanted.c_str(), symbol, scope, count, kinds)) {
        symbol = CGenericSymHandle();
        if (symbols::CHiSymbolTable* table = context->HiSymbolTable()) {
            const handles::HiSymHandle found = FirstSymbolNamed(*table, wanted);
            if (!table->IsABadHandle(found)) {
                symbol = CGenericSymHandle(found, context, ProgramFileContext::kHiTableKind);
                scope = CGenericScopeHandle(table->EnclosingScope(found), context,
                                            ProgramFileContext::kHiTableKind);
            }
        }
    }
    symbols::CHiSymbolTable* table = symbol.Table();
    if (!IsGoodHighSymbol(symbol) || table == nullptr) {
        return symbol;
    }
    if (table->Type(symbol.high) == symbols::CHiSymbolTable::bt_SUC || kinds == kAnySymbol ||
        kinds == kObjectSymbols) {
        const std::string text = TypeNameOf(*table, table->TypeHandle(symbol.high));
        if (!text.empty()) {
            // Stored before name is overwritten, so the key is the text the caller asked with,
            // "struct " included. ResolvedTypeName finds it only under that same spelling.
            typeNames_[name] = text;
            name = text;
        }
    }
    return symbol;
}

// When several symbols share the name, the first one the table returns is taken. No match gives a
// default handle, which the caller tests with IsABadHandle.
handles::HiSymHandle RTOSCommsImpl::FirstSymbolNamed(symbols::CHiSymbolTable& table,
                                                     const std::string& name) {
    std::vector<handles::HiSymHandle> found;
    table.LookUp(handles::AllScopesHandle(), name.c_str(), found, kEveryAddressSpace);
    return found.empty() ? handles::HiSymHandle() : found.front();
}

std::string RTOSCommsImpl::TypeNameOf(symbols::CHiSymbolTable& table,
                                      const handles::HiTypeHandle& type) {
    const char* text = table.TypeDeclaration(
        type, symbols::CHiSymbolTable::CSizeContext::Create(table), "", false, true);
    return text != nullptr ? boost::trim_copy(std::string(text)) : std::string();
}

CGenericSymHandle RTOSCommsImpl::FindTypeScope(CGenericScopeHandle& scope, std::string& name,
                                               int kinds) {
    // FindTypeSymbol takes the symbol lock itself and has released it on return; the lock below
    // covers only the scope query.
    const CGenericSymHandle symbol = FindTypeSymbol(scope, name, kinds);
    if (IsGoodHighSymbol(symbol)) {
        std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
        scope = CGenericScopeHandle(symbol.Table()->EnclosingScope(symbol.high), symbol.context,
                                    symbol.kind);
    }
    return symbol;
}

// The size is written only on success, so callers must preset it, as PrepareContextRecord does
// with 0. The start scope and the name are copied, which keeps the changes FindTypeSymbol makes to
// them away from the caller.
void RTOSCommsImpl::GetTypeSize(const std::string& name, std::int64_t& size, int kinds,
                                const CGenericScopeHandle* start) {
    CGenericScopeHandle scope = start != nullptr ? *start : CGenericScopeHandle();
    std::string found = name;
    const CGenericSymHandle symbol = FindTypeSymbol(scope, found, kinds);
    if (IsGoodHighSymbol(symbol)) {
        std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
        symbols::CHiSymbolTable* table = symbol.Table();
        size = table->Size(table->TypeHandle(symbol.high));
        return;
    }
    // A member text's array indexes are decimal.
    const RtosValue value =
        EvaluateRtosExpression(thread_, (boost::format("sizeof(%s)") % name).str(), 10);
    // A text that names no symbol, such as "((T *) 0)->a[1]", gets its size from the expression
    // evaluator instead.
    if (value.valid()) {
        size = static_cast<std::uint32_t>(value.number);
    }
}

std::string RTOSCommsImpl::ResolvedTypeName(const std::string& name) const {
    const auto found = typeNames_.find(name);
    return found == typeNames_.end() ? name : found->second;
}

void RTOSCommsImpl::PrefetchTaskMemory(const TargetAddress& address, std::uint64_t size) {
    if (size == 0) {
        return;
    }
    std::vector<std::uint8_t> scratch(size, 0);
    // The bytes and the result are both dropped, so a failure here goes unnoticed and shows up at
    // a later read of the same range.
    thread_.ReadMemoryChecked(address, size, scratch.data(), MemoryAccessOptions());
}

bool RTOSCommsImpl::WriteThreadMemory(CGenericThread& thread, const TargetAddress& address,
                                      std::uint64_t size, const void* source) {
    const MemoryAccessResults written =
        thread.WriteMemoryChecked(address, size, source, MemoryAccessOptions());
    // An empty result list means that nothing was transferred and counts as failure; one failed
    // piece makes the whole access fail.
    return !written.empty() && written.AllSucceeded();
}

bool RTOSCommsImpl::ReadThreadMemory(CGenericThread& thread, const TargetAddress& address,
                                     std::uint64_t size, void* destination) {
    const MemoryAccessResults read =
        thread.ReadMemoryChecked(address, size, destination, MemoryAccessOptions());
    return !read.empty() && read.AllSucceeded();
}

bool RTOSCommsImpl::TargetIsBigEndian(CGenericThread& thread) {
    return thread.description().threadWord != 0;
}

// Only a CThreadMIPS carries a configuration to ask; any other thread is judged by a
// case-sensitive search in its description's name.
bool RTOSCommsImpl::HasMicroMips(CGenericThread& thread) {
    if (auto* mips = dynamic_cast<CThreadMIPS*>(&thread)) {
        return mips->Configuration().has_micro_mips();
    }
    return thread.description().name.find("Sorbel") != std::string::npos;
}

// --- Saved contexts kept as structures in memory. ---

namespace {

// The words of the general block beyond r0-r31 and the registers they hold.
struct ImageWord {
    std::size_t word;
    std::uint32_t reg;
};
constexpr ImageWord kImageRegisters[] = {
    {rtos_blocks::kHiWord, 64},     {rtos_blocks::kLoWord, 65},  {rtos_blocks::kPcWord, 66},
    {rtos_blocks::kStatusWord, 84}, {rtos_blocks::kEpcWord, 86},
};
constexpr std::uint32_t kFirstFloatingKind = 3;
constexpr std::uint32_t kLastFloatingKind = 5;

// Pairs of block word and register number. Words 0 to 31 equal their register numbers, while the
// special registers sit at words of their own, so the two numbers must not be mixed up.
std::vector<std::pair<std::size_t, std::uint32_t>> ImageSlots() {
    std::vector<std::pair<std::size_t, std::uint32_t>> slots;
    for (std::uint32_t reg = 0; reg < 32; ++reg) {
        slots.emplace_back(reg, reg);
    }
    for (const ImageWord& word : kImageRegisters) {
        slots.emplace_back(word.word, word.reg);
    }
    return slots;
}

// Bytes 12 34 56 78 give 0x12345678 in big-endian order and 0x78563412 in little-endian order.
std::uint64_t Decode(const std::uint8_t* at, std::uint64_t size, bool big) {
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < size && i < 8; ++i) {
        const std::uint64_t shift = big ? (size - 1 - i) * 8 : i * 8;
        if (shift < 64) {
            value |= static_cast<std::uint64_t>(at[i]) << shift;
        }
    }
    return value;
}

// Fills the whole member. Bytes beyond the 64 bits of the value become 0, and the test avoids a
// shift by 64 or more, which is undefined. A member narrower than the value keeps its low bytes:
// 0x12345678 in 2 big-endian bytes is 56 78.
void Encode(std::uint8_t* at, std::uint64_t size, std::uint64_t value, bool big) {
    for (std::uint64_t i = 0; i < size; ++i) {
        const std::uint64_t shift = big ? (size - 1 - i) * 8 : i * 8;
        at[i] = shift < 64 ? static_cast<std::uint8_t>(value >> shift) : 0;
    }
}

// A record's image as target memory holds it now, where it lies and in which byte order.
struct ContextImage {
    std::vector<std::uint8_t> bytes;
    TargetAddress at;
    bool big = false;

    // The address includes the record's offset and is kept, so that a store can write back to the
    // same place. A record whose type size is unknown has an empty image, and the read fails
    // without touching the target.
    bool Read(CGenericThread& thread, const TargetAddress& context, const ContextRecord& record) {
        bytes.assign(record.imageSize, 0);
        at = context;
        at += integer_variant(static_cast<std::uint64_t>(record.imageOffset));
        big = RTOSCommsImpl::TargetIsBigEndian(thread);
        return !bytes.empty() &&
               RTOSCommsImpl::ReadThreadMemory(thread, at, bytes.size(), bytes.data());
    }
};

} // namespace

// The slot width follows the address kind: 4 bytes for 32-bit addresses, 8 otherwise. It decides
// both the block size that is accepted and where each word lies.
std::size_t RTOSCommsImpl::GeneralSlotBytes(CGenericThread& thread) {
    return thread.addressKind() == TargetAddress::kind_32 ? 4 : 8;
}

// Register 0 gets no member, so it is neither loaded nor stored. The indexes follow the register
// groups: registers 8 to 15 are "t[0]" to "t[7]", while 24 and 25 are "t2[0]" and "t2[1]".
void RTOSCommsImpl::FillMipsContextMemberNames(ContextRecord& record) {
    auto& names = record.registerMembers;
    names[1] = "at";
    for (std::uint32_t i = 0; i < 2; ++i) {
        names[2 + i] = (boost::format("v[%d]") % i).str();
        names[24 + i] = (boost::format("t2[%d]") % i).str();
        names[26 + i] = (boost::format("k[%d]") % i).str();
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        names[4 + i] = (boost::format("a[%d]") % i).str();
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        names[8 + i] = (boost::format("t[%d]") % i).str();
        names[16 + i] = (boost::format("s[%d]") % i).str();
    }
    names[28] = "gp";
    names[29] = "sp";
    names[30] = "fp";
    names[31] = "ra";
    // A saved task continues at its saved epc, so when a context is loaded this one member
    // supplies both the pc word and the epc word.
    names[66] = "epc";
    names[86] = "epc";
    names[64] = "hi";
    names[65] = "lo";
    names[84] = "status";
}

void RTOSCommsImpl::PrepareContextRecords(std::map<std::uint32_t, ContextRecord>& records,
                                          const std::string& typeName) {
    for (int index = FirstContextRecord(); index < EndContextRecord(); ++index) {
        PrepareContextRecord(records[static_cast<std::uint32_t>(index)], typeName);
    }
}

// The plug-in fills registerMembers first, since the values and members are derived from it. A
// repeated call is allowed: existing values stay, while the size and the member places are
// computed again.
void RTOSCommsImpl::PrepareContextRecord(ContextRecord& record, const std::string& typeName) {
    for (const auto& [reg, member] : record.registerMembers) {
        record.values.emplace(member, ContextRecord::Value());
    }
    if (record.typeName.empty()) {
        record.typeName = typeName;
    }
    std::int64_t size = 0;
    GetTypeSize(record.typeName, size);
    record.imageSize = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    record.members.clear();
    // The place of a member is found by taking its address through a null pointer. For type T and
    // member "a[1]" the expression is "(unsigned long)&((T *) 0)->a[1]"; with 4-byte elements and
    // a at offset 16 it yields offset 20 and size 4.
    for (const auto& [member, value] : record.values) {
        const std::string place =
            (boost::format("((%s *) 0)->%s") % record.typeName % member).str();
        // Member texts write array indexes in decimal ("regs[10]").
        const RtosValue offset = EvaluateRtosExpression(
            thread_, (boost::format("(unsigned long)&%s") % place).str(), 10);
        std::int64_t memberSize = 0;
        GetTypeSize(place, memberSize);
        // A member this kernel build does not have is left out of the map; loading then marks its
        // value absent and storing passes it by.
        if (offset.valid() && memberSize > 0) {
            record.members[member] = {offset.number, static_cast<std::uint64_t>(memberSize)};
        }
    }
}

bool RTOSCommsImpl::LoadContextRecord(CGenericThread& thread, const TargetAddress& context,
                                      ContextRecord& record) {
    ContextImage image;
    // On failure the values still hold what an earlier load left there, so a caller must check the
    // result before using them.
    if (!image.Read(thread, context, record)) {
        return false;
    }
    for (auto& [name, value] : record.values) {
        const auto member = record.members.find(name);
        // A member that was not located, reaches past the image or is larger than 16 bytes becomes
        // an absent value, so nothing from a previously loaded context shows through.
        if (member == record.members.end() ||
            member->second.offset + member->second.size > image.bytes.size() ||
            member->second.size > 16) {
            value = ContextRecord::Value();
            continue;
        }
        value.kind = ContextRecord::kIntegerKind;
        value.size = static_cast<std::uint32_t>(member->second.size);
        value.bits =
            Decode(image.bytes.data() + member->second.offset, member->second.size, image.big);
    }
    return true;
}

bool RTOSCommsImpl::StoreContextRecord(CGenericThread& thread, const TargetAddress& context,
                                       ContextRecord& record) {
    std::optional<FrameIndependentLookup> lookup;
    if (ProgramFileContext* program = thread.GetProgramFileContext()) {
        lookup.emplace(*program);
    }
    ContextImage image;
    // The image is read again before each store because the whole of it is written back; fields
    // without a value in the record thus keep what target memory holds now.
    if (!image.Read(thread, context, record)) {
        return false;
    }
    for (const auto& [name, value] : record.values) {
        const auto member = record.members.find(name);
        if (!value.present() || member == record.members.end() ||
            member->second.offset + member->second.size > image.bytes.size()) {
            continue;
        }
        // A 32-bit register value goes into a wider member as a 64-bit core holds it:
        // sign-extended (a kseg0 address stays one).
        const std::uint64_t bits = value.size == 4 && member->second.size > 4
                                       ? static_cast<std::uint64_t>(static_cast<std::int32_t>(
                                             static_cast<std::uint32_t>(value.bits)))
                                       : value.bits;
        // For example, the 4-byte value 0x80001000 in an 8-byte member becomes 0xFFFFFFFF80001000,
        // which a little-endian target stores as 00 10 00 80 FF FF FF FF.
        Encode(image.bytes.data() + member->second.offset, member->second.size, bits, image.big);
    }
    // Written to the address inside the image, which already includes the record's offset; the
    // plain context address would be wrong whenever that offset is not 0.
    return WriteThreadMemory(thread, image.at, image.bytes.size(), image.bytes.data());
}

// The names stay and only their values become absent, because the keys are what
// PrepareContextRecord and LoadContextRecord go through.
void RTOSCommsImpl::ClearContextValues(ContextRecord& record) {
    for (auto& [name, value] : record.values) {
        value = ContextRecord::Value();
    }
}

bool RTOSCommsImpl::LoadRegisterImage32(CGenericThread& thread, const ContextRecord& record,
                                        void* image, std::size_t size) {
    // The image's words are those of the thread's general-register block: a block that cannot
    // hold them all is not one, and nothing is written into it.
    const std::size_t slot = GeneralSlotBytes(thread);
    if (!rtos_blocks::HoldsGeneral(size, slot)) {
        return false;
    }
    auto* words = static_cast<std::uint8_t*>(image);
    for (const auto& [word, reg] : ImageSlots()) {
        // A register without a member or without a present value leaves its word as the caller
        // supplied it, and the call still succeeds. The caller therefore decides what unsaved
        // registers show by what it puts into the block beforehand.
        const auto member = record.registerMembers.find(reg);
        if (member == record.registerMembers.end()) {
            continue;
        }
        const auto value = record.values.find(member->second);
        if (value == record.values.end() || !value->second.present()) {
            continue;
        }
        const bool floating =
            value->second.kind >= kFirstFloatingKind && value->second.kind <= kLastFloatingKind;
        const auto bits = floating ? static_cast<std::uint32_t>(value->second.floating)
                                   : static_cast<std::uint32_t>(value->second.bits);
        rtos_blocks::SetBlockWord(words, word, bits, slot);
    }
    return true;
}

bool RTOSCommsImpl::StoreRegisterImage32(CGenericThread& thread, ContextRecord& record,
                                         const void* image, std::size_t size) {
    const std::size_t slot = GeneralSlotBytes(thread);
    if (!rtos_blocks::HoldsGeneral(size, slot)) {
        return false;
    }
    // Values from an earlier load must go first, or StoreContextRecord would write them into this
    // task's context along with the new ones.
    ClearContextValues(record);
    const auto* words = static_cast<const std::uint8_t*>(image);
    for (const auto& [word, reg] : ImageSlots()) {
        const auto member = record.registerMembers.find(reg);
        if (member == record.registerMembers.end()) {
            continue;
        }
        const std::uint32_t bits = rtos_blocks::BlockWord(words, word, slot);
        ContextRecord::Value& value = record.values[member->second];
        value.kind = ContextRecord::kIntegerKind;
        // The size of 4 marks the value as a 32-bit register, which is what makes
        // StoreContextRecord sign-extend it into a wider member.
        value.size = 4;
        value.bits = bits;
    }
    return true;
}

bool RTOSCommsImpl::ReadGeneralBlock(CGenericThread& thread, const TargetAddress& context,
                                     ContextRecord& record, void* block, std::size_t size) {
    // The size is tested before the load, so a block that is too small costs no target access, and
    // the block is filled only once the context has been read completely.
    return rtos_blocks::HoldsGeneral(size, GeneralSlotBytes(thread)) &&
           LoadContextRecord(thread, context, record) &&
           LoadRegisterImage32(thread, record, block, size);
}

bool RTOSCommsImpl::WriteGeneralBlock(CGenericThread& thread, const TargetAddress& context,
                                      ContextRecord& record, const void* block, std::size_t size) {
    // The block is turned into values first, so a block of the wrong size is refused before target
    // memory is read or written.
    return StoreRegisterImage32(thread, record, block, size) &&
           StoreContextRecord(thread, context, record);
}
