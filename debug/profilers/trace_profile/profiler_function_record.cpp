/*
 * Fills in, names and sizes the records of the trace profile and keeps the groups they form. An
 * initialisation first clears the record through Clear and Destroy, then sets its range, then
 * looks up names and location, which need the start already in place. Records and groups point at
 * each other: a group finds its members by their start and sums their sizes, and a record that
 * leaves deletes the group it emptied. The range of a record must therefore stay unchanged while
 * it is in a group.
 */
#include "debug/profilers/trace_profile/profiler_function_record.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/text/strings.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <boost/format.hpp>

namespace {

constexpr std::uint32_t kDefaultOverlayTag = 0xFFFFFFFFu;
// Starts from here up belong to special records.
constexpr std::uint64_t kFirstReservedStart = 0xFFFFFFFFFFFFFFF6ull;
// A range this wide or wider is taken for a damaged one.
constexpr std::uint64_t kWidestRange = 0xFFFFFull;
// The scope kinds of a function and of a block nested in one.
constexpr int kFunctionScopeKind = 4;
constexpr int kBlockScopeKind = 5;
// AddressToSymbol's options for the location text.
constexpr std::uint32_t kLocationSymbolFlags = 10;

// The symbol tables give names as C strings that may be null, and a std::string must not be built
// from a null pointer.
std::string TextOf(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

TargetAddress ContextAddress(ProgramFileContext& context, std::uint64_t address) {
    CGenericThread* thread = context.OwningThread();
    const std::uint32_t kind = thread != nullptr ? thread->addressKind() : TargetAddress::kind_32;
    return TargetAddress(address, kind);
}

std::uint32_t GetDefaultOverlayTag() {
    return kDefaultOverlayTag;
}

// 0xFFFFFFFFFFFFFFF5 is the last start that counts as a real address; kSpecialStart lies above it.
bool HasRealAddress(std::uint64_t start) {
    return start < kFirstReservedStart;
}

bool IsSpecial(std::uint64_t start) {
    return start == CProfilerFunctionRecord::kSpecialStart;
}

// ---- Initialisation. ----

void CProfilerFunctionRecord::Clear(std::uint32_t tag, std::uint8_t newFlags) {
    // Must come before the range is zeroed: leaving the group looks the record up by its old start
    // and subtracts its old size.
    Destroy();
    kind = 1;
    region = -1;
    start = end = 0;
    groupId = -1;
    overlayTag = tag;
    state = 0;
    work = 0;
    flags = newFlags;
}

// Both bounds are kept as given when the range is plausible. kSpecialStart with kSystemTotalEnd is
// only one apart, so it passes unchanged and IsSystemTotal can still recognise it. A start of
// 0x1000 with an end of 0x800 becomes 0x1000 to 0x1004.
void CProfilerFunctionRecord::SetRange(std::uint64_t newStart, std::uint64_t newEnd) {
    start = newStart;
    // A range that ends before it starts, or spans a mebibyte or more, is not a function's.
    end = newEnd < newStart || newEnd - newStart > kWidestRange ? newStart + 4 : newEnd;
}

// Looks up the text for start, so SetRange has to run first. An empty answer leaves the location
// as it was.
void CProfilerFunctionRecord::SetLocation(ProgramFileContext* context) {
    if (context == nullptr)
        return;
    TargetAddress lookedUp;
    const std::string text = context->AddressToSymbol(ContextAddress(*context, start), lookedUp,
                                                      kLocationSymbolFlags, 0);
    if (!text.empty())
        location = text;
}

void CProfilerFunctionRecord::InitEmpty(bool root) {
    Clear(kDefaultOverlayTag, root ? kMadeEmpty | kRoot : kMadeEmpty);
}

void CProfilerFunctionRecord::InitNamed(const std::string& newName, std::uint64_t newStart,
                                        std::uint64_t newEnd) {
    Clear(kDefaultOverlayTag, 0);
    SetRange(newStart, newEnd);
    name = newName;
}

// With no table or a bad handle the record still has its range and tag, but no name and no
// location.
void CProfilerFunctionRecord::InitFromSymbol(symbols::CLoSymbolTable* symbols,
                                             const handles::LoSymHandle& symbol,
                                             std::uint64_t newStart, std::uint64_t newEnd,
                                             ProgramFileContext* context, std::uint32_t tag) {
    Clear(tag, 0);
    SetRange(newStart, newEnd);
    if (symbols == nullptr || symbols->IsABadHandle(symbol))
        return;
    shortName = TextOf(symbols->Name(symbol));
    name = shortName;
    SetLocation(context);
}

void CProfilerFunctionRecord::InitFromFunctionSymbol(symbols::CHiSymbolTable* symbols,
                                                     symbols::CLoSymbolTable* labels,
                                                     const handles::HiSymHandle& symbol,
                                                     std::uint64_t newStart, std::uint64_t newEnd,
                                                     ProgramFileContext* context,
                                                     std::uint32_t tag) {
    Clear(tag, 0);
    SetRange(newStart, newEnd);
    if (symbols == nullptr || symbols->IsABadHandle(symbol))
        return;
    // A symbol of a block nested in a function is named after the function that owns it.
    handles::HiSymHandle named = symbol;
    handles::HiScopeHandle outermost = symbols->EnclosingScope(symbol);
    // Scope chains of damaged debug information can loop: the climb is bounded.
    handles::HiScopeHandle scope = outermost;
    // Climbs through function and block scopes and remembers the last one met. For a symbol in a
    // block inside a block inside a function, outermost ends as the function's scope. If the first
    // scope is of neither kind, the loop stops at once and the symbol is named after itself.
    for (int step = 0; step < symbols::kMaxScopeSteps && !symbols->IsABadHandle(scope); ++step) {
        const int scopeKind = symbols->Kind(scope);
        if (scopeKind != kFunctionScopeKind && scopeKind != kBlockScopeKind)
            break;
        outermost = scope;
        scope = symbols->EnclosingScope(scope, false);
    }
    if (!symbols->IsABadHandle(outermost) && symbols->Kind(outermost) == kFunctionScopeKind)
        named = symbols->SymHandle(outermost);

    // The declaration text needs a size context; without a program context one is made from the
    // symbol table itself.
    const auto sizes = context != nullptr ? context->SizeContext()
                                          : symbols::CHiSymbolTable::CSizeContext::Create(*symbols);
    name = TextOf(symbols->SymbolDeclaration(named, sizes, false, true));
    SetLocation(context);

    const std::string mangled = TextOf(symbols->MangledName(named));
    const std::string plain = TextOf(symbols->Name(named));
    // A mangled name that differs from the plain one serves as the short name. When they are
    // equal, the first low-level label at the function's address is preferred, and the mangled
    // name remains the fallback if no label gives a text.
    if (mangled != plain) {
        shortName = mangled;
    } else if (labels != nullptr) {
        const TargetAddress at = symbols->LabelAddr(named);
        std::deque<handles::LoSymHandle> found;
        labels->Labels(at, 0, found, 0, false);
        if (!found.empty() && !labels->IsABadHandle(found.front()))
            shortName = TextOf(labels->Name(found.front()));
    }
    if (shortName.empty())
        shortName = mangled;
}

void CProfilerFunctionRecord::InitTask(const ProfilerTaskContext* task) {
    Clear(kDefaultOverlayTag, kMadeEmpty);
    if (task == nullptr)
        return;
    // A task has no code range: equal bounds make Size give 0 and AddressText print a single
    // number. Owner key 5 is described as "TASK 5 : 0x00000005".
    start = end = task->ownerKey;
    name = (boost::format("TASK %u") % task->ownerKey).str();
}

void CProfilerFunctionRecord::LeaveGroup() {
    if (group == nullptr)
        return;
    CProfilerFunctionGroup* left = group;
    // The pointer is cleared here because Remove only updates the group's side. As the last member
    // to leave deletes the group, groups must be created with new.
    group = nullptr;
    // Groups belong to their members: the last to leave frees it.
    if (left->Remove(this))
        delete left;
}

// Range, flags, region and group id are left alone. It can run repeatedly, as it does when Clear
// has used it and the destructor follows.
void CProfilerFunctionRecord::Destroy() {
    LeaveGroup();
    counters.Clear();
    activeCalls.clear();
    callNodes = CallPathIndex();
    calleeTotals.Clear();
    name.clear();
    shortName.clear();
    location.clear();
    qualifier.clear();
}

void CProfilerFunctionRecord::Reset() {
    counters.Clear();
    calleeTotals.Clear();
    activeCalls.clear();
    callNodes.ResetTimers();
    // Selected, excluded, pinned, made-empty and root flags survive: 0x4B becomes 0x01.
    flags &= static_cast<std::uint8_t>(~(kCounterOverrun | kHidden | kTransient));
    work = 0;
}

// ---- Names and texts. ----

void CProfilerFunctionRecord::ParseDisplayName(const std::string& text) {
    if (text.empty())
        return;
    std::string rest = text;
    const std::size_t open = rest.rfind('<');
    if (open != std::string::npos) {
        qualifier = rest.substr(open + 1);
        // Drops the closing '>'. The size test keeps pop_back away from an empty string when the
        // text ends in '<'.
        if (qualifier.size() > 1)
            qualifier.pop_back();
        zel::trim_left_whitespace(qualifier);
        zel::trim_right_whitespace(qualifier);
        rest.erase(open);
    }
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
        name = rest.substr(0, colon);
        zel::trim_right_whitespace(name);
    }
    // Text without a colon only fills in a missing name; it does not replace one the record
    // already has.
    if (name.empty())
        name = rest;
}

std::string CProfilerFunctionRecord::AddressText() const {
    if (!HasRealAddress())
        return std::string();
    if (start == end)
        return (boost::format("0x%08x") % start).str();
    // The two-address form prints the low 32 bits of each bound, whereas the single address above
    // is printed in full.
    return (boost::format("0x%08x to 0x%08x") % static_cast<std::uint32_t>(start) %
            static_cast<std::uint32_t>(end))
        .str();
}

std::string CProfilerFunctionRecord::QualifierText() const {
    return qualifier.empty() ? std::string() : (boost::format(" < %s >") % qualifier).str();
}

std::string CProfilerFunctionRecord::Description() const {
    std::string text = name;
    // A bound of 0 means there is no address to show, and reserved starts give an empty address
    // text, so such records show only name and qualifier.
    if (start != 0 && end != 0) {
        const std::string address = AddressText();
        if (!address.empty()) {
            if (!name.empty())
                text += " : ";
            text += address;
        }
    }
    return text + QualifierText();
}

// ---- Figures. ----

std::uint32_t CProfilerFunctionRecord::Size() const {
    const auto low = static_cast<std::uint32_t>(start);
    const auto high = static_cast<std::uint32_t>(end);
    // The end is the address of the last halfword, hence the 2 added: 0x1000 to 0x100E is 16
    // bytes. Equal bounds count as no code at all.
    return low == high ? 0 : high - low + 2;
}

std::uint32_t CProfilerFunctionRecord::PlacementSize() const {
    // Every member answers with the size of the whole group: two members of 16 and 32 bytes both
    // give 48.
    return group != nullptr ? group->totalSize : Size();
}

std::int32_t CProfilerFunctionRecord::GroupId() const {
    // Reads the group actually joined, not the record's own groupId field, which can hold an id
    // while group is still null.
    return group != nullptr ? group->groupId : -1;
}

// ---- Groups. ----

void CProfilerFunctionGroup::Init(std::int32_t id) {
    // Former members are not told, so a group that still holds records needs Destroy first.
    members.clear();
    groupId = id;
    totalSize = 0;
}

void CProfilerFunctionGroup::Add(CProfilerFunctionRecord* record) {
    // A start already taken is refused before anything changes, so the refused record stays in
    // whatever group it had.
    if (record == nullptr || members.count(record->start) != 0)
        return;
    // A record is in one group at a time: one that moves leaves the group it was in, which would
    // otherwise keep it after it is gone.
    if (record->group != this)
        record->LeaveGroup();
    members.emplace(record->start, record);
    totalSize += record->Size();
    record->group = this;
}

bool CProfilerFunctionGroup::Remove(CProfilerFunctionRecord* record) {
    if (record == nullptr)
        return false;
    // Only the member itself leaves: a record that merely shares its start would otherwise take
    // it out and leave it naming a group that no longer holds it.
    const auto found = members.find(record->start);
    if (found == members.end() || found->second != record)
        return false;
    members.erase(found);
    totalSize -= record->Size();
    // True only when this call took out the last member; a record that was not a member gives
    // false, even for an empty group. The record's group pointer is left for the caller to clear.
    return members.empty();
}

bool CProfilerFunctionGroup::Contains(const CProfilerFunctionRecord* record) const {
    if (record == nullptr)
        return false;
    const auto found = members.find(record->start);
    return found != members.end() && found->second == record;
}

bool CProfilerFunctionGroup::AnyCalled() const {
    for (const auto& member : members)
        if (member.second->CallCount() != 0)
            return true;
    return false;
}

void CProfilerFunctionGroup::Destroy() {
    // The group has no destructor to do this. Deleting it with members still attached would leave
    // them pointing at freed memory when they later leave.
    for (auto& member : members)
        member.second->group = nullptr;
    members.clear();
    totalSize = 0;
}
