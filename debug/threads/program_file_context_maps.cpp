// The address-range map and the address aliases of a thread's program-file state.

#include "debug/download/program_file_state.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"

namespace {

// The offset a new source region gets: 0 in the owning thread's width.
TargetAddress MapZeroOf(const CGenericThread* thread) {
    // A missing thread falls back to the 64-bit width.
    return TargetAddress(0, thread != nullptr ? thread->addressKind() : TargetAddress::kind_64);
}

// Breakpoints planted at translated addresses follow a change of the map, made or refused.
void NoteAddressMapChange(CGenericThread* thread) {
    if (thread != nullptr) {
        thread->NotifyBreakpointManager(CGenericThread::kAddressMapChangedEvent,
                                        BreakpointNotice());
    }
}

// Without a map every address stays as it is.
bool ContextMapIdentity(const TargetAddress& in, TargetAddress& out, bool& changed) {
    out = in;
    changed = false;
    return true;
}

} // namespace

bool ProgramFileContext::MapAddressRange(const TargetAddress& fromStart,
                                         const TargetAddress& fromEnd,
                                         const TargetAddress& toStart) {
    // The result is kept until after the notice, which has to follow the change so that
    // breakpoints are placed by the new map. Without state nothing is mapped and the answer is
    // false, but the notice still goes out.
    const bool mapped =
        state_ && state_->AddressMap().Map(fromStart, fromEnd, toStart, MapZeroOf(thread_));
    NoteAddressMapChange(thread_);
    return mapped;
}

bool ProgramFileContext::UnmapAddressRange(const TargetAddress& start, const TargetAddress& end) {
    // Same order as in MapAddressRange: change first, then notify, then return the saved result.
    const bool unmapped = state_ && state_->AddressMap().Unmap(start, end);
    NoteAddressMapChange(thread_);
    return unmapped;
}

void ProgramFileContext::ClearAddressRangeMaps() {
    if (state_) {
        state_->AddressMap().Clear();
    }
    NoteAddressMapChange(thread_);
}

bool ProgramFileContext::TranslateAddress(const TargetAddress& in, TargetAddress& out,
                                          bool& changed) {
    // Without state the identity still reports success with changed false, so callers need no case
    // of their own for a missing map.
    return state_ ? state_->AddressMap().Translate(in, out, changed)
                  : ContextMapIdentity(in, out, changed);
}

bool ProgramFileContext::ReverseTranslateAddress(const TargetAddress& in, TargetAddress& out,
                                                 bool& changed) {
    return state_ ? state_->AddressMap().ReverseTranslate(in, out, changed)
                  : ContextMapIdentity(in, out, changed);
}

// Starts the listing that NextMapListEntry continues, so it has to be called first.
void ProgramFileContext::BeginMapList() {
    if (state_) {
        state_->AddressMap().BeginList();
    }
}

bool ProgramFileContext::NextMapListEntry(symbols::AddressRangeMap::Entries& entries) {
    // False ends the listing, and is also the answer without state.
    return state_ && state_->AddressMap().NextListEntry(entries);
}

// Has to come before the first NextAlias for a new address, since the walk's position is kept in
// the state between calls.
void ProgramFileContext::ResetAliases(const TargetAddress& address) {
    if (state_) {
        state_->Aliases().Reset(address);
    }
}

bool ProgramFileContext::NextAlias(TargetAddress& out) {
    // False means no further alias; AddressToSymbol then returns to the address it was asked for.
    return state_ && state_->Aliases().Next(out);
}
