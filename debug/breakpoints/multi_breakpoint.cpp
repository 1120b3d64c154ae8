/*
 * Covers one breakpoint request with one or more part breakpoints: a source line whose code lies
 * at several addresses gets a part for each, anything else a single part. CreateParts resolves the
 * line through LineAddresses, narrows each address to its overlay and has the breakpoint manager
 * make the parts. From then on, arming, hits and memory patching are passed to the parts held in
 * parts_, while the enabled, invalid and active state of the whole is kept in the base class and
 * has to be brought back in step after the parts change. With exactly one part the whole answers
 * as that part does for hit counts and complex-trigger data; with several it falls back on its own
 * request or on empty answers.
 */
#include "debug/breakpoints/multi_breakpoint.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "library/message_catalogue.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"

#include <algorithm>
#include <mutex>

namespace {

const char* const kEnableDisableFailed = "Failed to enable/disable breakpoint.";
// The line lookup that takes the first line at or after the one asked for that has code.
constexpr int kLineAtOrAfter = 3;
// The code range of a place the line table gives none for.
const std::pair<std::uint64_t, std::uint64_t> kUnknownCode{~std::uint64_t(0), 0};
// Values of a request's mechanism field. A 0 there means that none is chosen yet: GetRequest then
// fills it in from the part, and Rebalance sets it to ask the target afresh.
constexpr std::int32_t kSoftwareMechanism = 1;
constexpr std::int32_t kHardwareMechanism = 2;

} // namespace

CMultiBreakpoint::CMultiBreakpoint(CGenericThread& thread, const CBreakpointRequest& request,
                                   bool activate)
    : CBreakpoint(&thread) {
    ApplyRequest(thread, request);
    // When this fails parts_ is empty, so GetLastError finds no part to ask and gives the text
    // CreatePart stored on the whole.
    if (!CreateParts(thread, activate)) {
        throw CMultiBreakError(GetLastError());
    }
    TakeEnabledStateFromParts();
    // The result is not looked at: a breakpoint whose parts refuse to arm still comes into being,
    // but Activate has by then suppressed the parts and marked the whole invalid and inactive.
    if (activate) {
        Activate(thread);
    }
}

// Makes a shell without parts and does not use the request; Clone copies the state and adds the
// parts afterwards.
CMultiBreakpoint::CMultiBreakpoint(CGenericThread& thread, const CBreakpointRequest&, CloneTag)
    : CBreakpoint(&thread) {}

// No thread is at hand here, so the parts are destroyed without being suppressed first. Whoever
// needs the target cleaned up calls Suppress or Release before the breakpoint goes.
CMultiBreakpoint::~CMultiBreakpoint() {
    ReleaseParts(nullptr);
}

// Null means no part was made. The reason is stored on the whole only if the factory gave one,
// otherwise an earlier error text stays.
std::unique_ptr<CGenericBreakpoint> CMultiBreakpoint::CreatePart(CGenericThread& thread,
                                                                 const CBreakpointRequest& request,
                                                                 bool severalParts, bool activate) {
    std::string error;
    std::unique_ptr<CGenericBreakpoint> part;
    std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
    if (manager) {
        part = manager->CreatePart(thread, request, severalParts, activate, *this, error);
    } else {
        // A thread without an active manager still gets its part, from a manager that lives for
        // this one call.
        BreakpointManager local;
        part = local.CreatePart(thread, request, severalParts, activate, *this, error);
    }
    if (!part && !error.empty()) {
        SetLastError(error);
    }
    return part;
}

// The part takes the whole's request unchanged and is told that it stands alone.
bool CMultiBreakpoint::CreateSinglePart(CGenericThread& thread, bool activate) {
    std::unique_ptr<CGenericBreakpoint> part = CreatePart(thread, GetRequestRef(), false, activate);
    if (!part) {
        return false;
    }
    parts_.push_back(std::move(part));
    return true;
}

namespace {

// The file of the line as the line lookups number it. The request's handle may be the one the
// line table gave an address of the line, which numbers files its own way; the name the request
// was given by, or the file part of its location text, is then looked up.
std::vector<handles::FileHandle> LineFileCandidates(ProgramFileContext& files,
                                                    const CBreakpointRequest& request) {
    // Order matters: LineAddresses takes the first candidate that yields a usable line, so the
    // request's own handle goes before the names. Duplicates may occur and only cost a repeated
    // lookup.
    std::vector<handles::FileHandle> candidates{request.source_file_handle};
    std::vector<std::string> names{request.source_file};
    // The last colon is the one before the line number, so a drive letter survives:
    // "C:/src/a.c:12" gives "C:/src/a.c".
    const std::size_t colon = request.location_text.rfind(':');
    if (colon != std::string::npos) {
        names.push_back(request.location_text.substr(0, colon));
    }
    for (const std::string& name : names) {
        if (!name.empty()) {
            const handles::FileHandle file = files.SourceFileHandle(name);
            if (!handles::IsSpecialFileHandle(file)) {
                candidates.push_back(file);
            }
        }
    }
    return candidates;
}

// Whether the request's location is a "file:>=line" text, which moves past lines without code
// as gdb's "break file:line" does; a "file:line" text keeps its own line.
bool AtOrAfterLocation(const CBreakpointRequest& request) {
    const std::string& text = request.location_expression;
    // For "a.c:>=12" the colon is at 3 and the two characters from 4 are ">=", so the answer is
    // true; "a.c:12" compares "12" and gives false. A colon at the very end compares an empty
    // piece, which is allowed and gives false.
    const std::size_t colon = text.rfind(':');
    return colon != std::string::npos && text.compare(colon + 1, 2, ">=") == 0;
}

} // namespace

// On success `all` has at least one address, `first` equals its front, and entry n of `code`
// describes entry n of `all`. On failure `first` may have been overwritten by a lookup that led
// nowhere, so callers must not use it. `line` and `code` may be null.
bool CMultiBreakpoint::LineAddresses(CGenericThread& thread, const CBreakpointRequest& request,
                                     TargetAddress& first, std::vector<TargetAddress>& all,
                                     std::int32_t* line, CodeRanges* code) {
    ProgramFileContext* files = thread.GetProgramFileContext();
    if (files == nullptr || request.source_file_handle == handles::NullFileHandle() ||
        request.source_line <= 0) {
        return false;
    }
    // Held until return, because the table's handles are used through the rest of the function.
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    symbols::CHiSymbolTable* table = files->HiSymbolTable();
    if (table == nullptr) {
        return false;
    }
    for (const handles::FileHandle& file : LineFileCandidates(*files, request)) {
        ProgramFileContext::SourceCoordinates coordinates{
            file, static_cast<std::uint32_t>(request.source_line)};
        // Reset for each candidate, so that an address from a rejected file does not carry over.
        first = TargetAddress(0, thread.addressKind());
        bool several = false;
        CGenericSourceHandle source =
            AtOrAfterLocation(request)
                ? files->BreakpointLineAt(coordinates, first, several, kLineAtOrAfter)
                : files->SourceLineAt(coordinates, first, several, kLineAtOrAfter);
        if (source.high == handles::NullHiSourceHandle() || table->IsABadHandle(source.high)) {
            continue;
        }
        const int found = table->LineNo(source.high);
        // The reported line never lies before the one asked for: asked 12 and found 15 gives 15,
        // asked 12 and found 10 gives 12.
        if (line != nullptr) {
            *line = std::max(found, request.source_line);
        }
        if (found > request.source_line) {
            // A line without code of its own moves to the next line that has code; that line
            // is looked up as itself, so that the breakpoint covers every piece of it.
            ProgramFileContext::SourceCoordinates moved{file, static_cast<std::uint32_t>(found)};
            TargetAddress at = first;
            const CGenericSourceHandle own =
                files->BreakpointLineAt(moved, at, several, kLineAtOrAfter);
            // If the second lookup fails, the source and address of the first one stay in use.
            if (own.high != handles::NullHiSourceHandle() && !table->IsABadHandle(own.high)) {
                source = own;
                first = at;
            }
        }
        // Cleared only now that a candidate has been accepted; from here the function always
        // succeeds.
        all.clear();
        if (code != nullptr) {
            code->clear();
        }
        // The line's breakpoint places (the first of them is where the breakpoint is said to
        // be); a line the table places nowhere keeps the address the lookup found.
        CodeRanges ranges;
        const std::vector<TargetAddress> places = table->LineBreakPlaces(source.high, &ranges);
        for (std::size_t n = 0; n < places.size(); ++n) {
            TargetAddress at(0, thread.addressKind());
            bool changed = false;
            // A place that cannot be translated is left out of both lists at once, which keeps
            // their indexes matched even when n no longer equals the position in `all`.
            if (files->TranslateAddress(places[n], at, changed)) {
                all.push_back(at);
                if (code != nullptr) {
                    code->push_back(n < ranges.size() ? ranges[n] : kUnknownCode);
                }
            }
        }
        if (all.empty()) {
            all.push_back(first);
            if (code != nullptr) {
                code->push_back(kUnknownCode);
            }
        } else {
            // The table's first place wins over the address the lookup gave, so that the whole is
            // shown where its first part sits.
            first = all.front();
        }
        return true;
    }
    return false;
}

// Returns false with no parts left behind. It expects parts_ to be empty on entry, as it appends;
// Configure releases the old parts first for that reason.
bool CMultiBreakpoint::CreateParts(CGenericThread& thread, bool activate) {
    // An invalid request, or one that names no source line, has nothing to resolve and goes to the
    // factory as it stands.
    if (GetRequestRef().invalid || !GetRequestRef().is_source) {
        return CreateSinglePart(thread, activate);
    }
    TargetAddress first;
    std::vector<TargetAddress> addresses;
    CodeRanges code;
    if (!LineAddresses(thread, GetRequestRef(), first, addresses, nullptr, &code)) {
        return false;
    }
    // Changed in a copy and then applied, so the whole's request carries the resolved address
    // before any part is derived from it.
    CBreakpointRequest stored = GetRequestRef();
    stored.address = first;
    thread.RefreshRequestOverlay(stored);
    ApplyRequest(thread, stored);
    // A line with one address keeps the whole's request, location text included; only the parts of
    // a split line are renamed to their address.
    if (addresses.size() <= 1) {
        return CreateSinglePart(thread, activate);
    }
    for (std::size_t n = 0; n < addresses.size(); ++n) {
        const TargetAddress& address = addresses[n];
        CBreakpointRequest copy = GetRequestRef();
        copy.address = address;
        copy.location_expression = address.ToString();
        // A part in an overlay area belongs to the overlay whose code holds it, and is planted
        // only while that overlay is mapped there.
        thread.RefreshRequestOverlay(copy);
        // Comes after the overlay refresh so that the choice made from the code range is the one
        // that stays.
        TakeOverlayOfCode(thread, copy, n < code.size() ? code[n] : kUnknownCode);
        std::unique_ptr<CGenericBreakpoint> part = CreatePart(thread, copy, true, activate);
        if (!part) {
            // CreatePart kept the factory's reason; the parts made so far go.
            ReleaseParts(&thread);
            return false;
        }
        part->SetPartOfMultiple();
        parts_.push_back(std::move(part));
    }
    return !parts_.empty();
}

// Leaves the part as it is unless one overlay can be settled on, so a piece that stays ambiguous
// keeps the overlay fields the refresh gave it.
void CMultiBreakpoint::TakeOverlayOfCode(CGenericThread& thread, CBreakpointRequest& part,
                                         const std::pair<std::uint64_t, std::uint64_t>& code) {
    ProgramFileContext* files = thread.GetProgramFileContext();
    CObjFileMux* file = files == nullptr ? nullptr : files->ProgramFile();
    // A first above its second is how kUnknownCode marks a piece without a range; it must be
    // caught here, before the bounds are compared with those of the overlays.
    if (!part.in_overlayed_area || code.first > code.second || file == nullptr) {
        return;
    }
    // Where several overlays' code covers the piece, the address alone cannot say whose rows
    // named it, but the code those rows describe can: the overlay that holds all of it, and
    // where several do, the one that is exactly that code.
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    std::vector<handles::OverlayHandle> overlays;
    file->Overlays(part.overlay_area, overlays);
    std::vector<handles::OverlayHandle> holders;
    handles::OverlayHandle exact = handles::NullOverlayHandle();
    for (const handles::OverlayHandle& overlay : overlays) {
        if (file->IsABadOverlayHandle(overlay)) {
            continue;
        }
        const std::uint64_t start = file->StartAddr(overlay).value;
        const std::uint64_t end = file->EndAddr(overlay).value;
        if (start <= code.first && code.second <= end) {
            holders.push_back(overlay);
            if (start == code.first && end == code.second) {
                exact = overlay;
            }
        }
    }
    // A sole holder wins even if it is larger than the code. Take code 0x1000 to 0x10FF, overlay A
    // with the same bounds and overlay B from 0x1000 to 0x1FFF: both hold it, and A wins as the
    // exact one. Had neither matched exactly, the owner would be null and nothing would change.
    const handles::OverlayHandle owner = holders.size() == 1 ? holders.front() : exact;
    if (owner != handles::NullOverlayHandle()) {
        part.overlay = owner;
        // Ties the part to the chosen overlay; left true, the flag would contradict the overlay
        // just set.
        part.any_overlay = false;
    }
}

// Parts go from last to first, and each leaves parts_ before it is suppressed, so the list never
// holds a part that is on its way out. The result of Suppress is not used: the part is destroyed
// either way.
void CMultiBreakpoint::ReleaseParts(CGenericThread* thread) {
    while (!parts_.empty()) {
        std::unique_ptr<CGenericBreakpoint> part = std::move(parts_.back());
        parts_.pop_back();
        if (thread != nullptr) {
            part->Suppress(*thread);
        }
    }
}

// The whole is enabled only if each part is, and invalid as soon as one part is. Without parts
// this gives enabled and valid, so a caller whose CreateParts failed has to mark the whole invalid
// itself, as Configure does.
void CMultiBreakpoint::TakeEnabledStateFromParts() {
    bool enabled = true;
    bool invalid = false;
    for (const auto& part : parts_) {
        const CBreakpointRequest request = part->GetRequest(false);
        enabled = enabled && request.enabled;
        invalid = invalid || request.invalid;
    }
    SetEnabled(enabled);
    SetInvalid(invalid);
}

CBreakpointRequest CMultiBreakpoint::GetRequest(bool withHardwareHits) {
    CBreakpointRequest copy = CBreakpoint::GetRequest(withHardwareHits);
    if (parts_.size() == 1) {
        const std::pair<int, int> complex = GetComplexInfo();
        copy.complex_kind = complex.first;
        copy.create_idx = complex.second;
        // Filled in only where the request left both fields at 0, so that a mechanism asked for
        // explicitly is reported as asked.
        if (copy.mechanism == 0 && copy.creation_kind == 0) {
            const CBreakpointRequest part = parts_.front()->GetRequest(false);
            copy.mechanism = part.mechanism;
            copy.creation_kind = part.creation_kind;
        }
    }
    return copy;
}

// A single part does its own counting, matching GetHitCount; with several the encounter is counted
// on the whole, since no part sees them all.
bool CMultiBreakpoint::OnEncountered(CGenericThread& thread) {
    return parts_.size() == 1 ? parts_.front()->OnEncountered(thread)
                              : CBreakpoint::OnEncountered(thread);
}

// Parts are asked in order, and those after the first hit are not asked.
bool CMultiBreakpoint::WasHit(CGenericThread& thread, int stopCause) {
    for (const auto& part : parts_) {
        if (part->WasHit(thread, stopCause)) {
            return true;
        }
    }
    return false;
}

bool CMultiBreakpoint::Configure(CGenericThread& thread, const CBreakpointRequest& request,
                                 bool activate) {
    // The old parts must be out before new ones are made, so that the addresses and comparators
    // they hold are available again.
    ReleaseParts(&thread);
    ApplyRequest(thread, request);
    // IsEnabled here reflects the request just applied, so a disabled breakpoint gets its parts
    // made but not activated.
    const bool made = CreateParts(thread, activate && IsEnabled());
    TakeEnabledStateFromParts();
    bool result = made;
    if (!made || !activate || !IsEnabled()) {
        Suppress(thread);
    } else if (!IsActive()) {
        result = Activate(thread);
    }
    // Success also needs the parts to agree with the request: a request to enable whose parts came
    // out disabled counts as failed, while a disabled request with disabled parts succeeds.
    const bool wanted = request.enabled && !request.invalid;
    if (result && wanted == IsEnabled()) {
        return true;
    }
    SetLastError(kEnableDisableFailed);
    SetInvalid(true);
    return false;
}

bool CMultiBreakpoint::Activate(CGenericThread& thread) {
    // A disabled breakpoint counts as active without its parts being touched.
    if (!IsEnabled()) {
        SetActive(true);
        return true;
    }
    bool result = true;
    for (const auto& part : parts_) {
        // The call stands left of && so that each part is tried even after one has failed;
        // swapped, the first failure would skip the rest.
        result = part->Activate(thread) && result;
    }
    // All or nothing: one part that fails takes the others back out, so that the line is never
    // covered at only some of its addresses while claiming to be active.
    if (!result) {
        Suppress(thread);
        SetInvalid(true);
    }
    SetActive(result);
    return result;
}

bool CMultiBreakpoint::Suppress(CGenericThread& thread) {
    bool result = true;
    for (const auto& part : parts_) {
        result = part->Suppress(thread) && result;
    }
    if (!result) {
        SetInvalid(true);
        // Asks the base class, not the override, because only the whole's own text matters here: a
        // reason already stored on it is kept, otherwise the general message is set.
        if (CBreakpoint::GetLastError().empty()) {
            SetLastError((MessageFormat(Messages[msg::kSuppressBreakpointFailed]) %
                          GetRequestRef().location_expression)
                             .str());
        }
    }
    // Inactive even after a failure; the failure shows in the result and the invalid mark.
    SetActive(false);
    return result;
}

// Unlike ReleaseParts this keeps the part objects in parts_, and a failure does not mark the whole
// invalid.
bool CMultiBreakpoint::Release(CGenericThread& thread) {
    bool result = true;
    for (const auto& part : parts_) {
        result = part->Release(thread) && result;
    }
    SetActive(false);
    return result;
}

// A part's text goes before the whole's own, in part order, as it names the more specific cause.
std::string CMultiBreakpoint::GetLastError() {
    for (const auto& part : parts_) {
        std::string text = part->GetLastError();
        if (!text.empty()) {
            return text;
        }
    }
    return CBreakpoint::GetLastError();
}

// The caller owns the result. Null comes back only when a part could not be cloned; a clone whose
// activation failed is still returned, inactive.
CGenericBreakpoint* CMultiBreakpoint::Clone(CGenericThread& thread, bool activate,
                                            bool independent) {
    std::unique_ptr<CMultiBreakpoint> clone(
        new CMultiBreakpoint(thread, GetRequestRef(), CloneTag()));
    CopyStateTo(*clone);
    // The copied state may say active, which is not true of a clone that has no parts yet.
    clone->SetActive(false);
    for (const auto& part : parts_) {
        std::unique_ptr<CGenericBreakpoint> copy(part->Clone(thread, activate, independent));
        if (!copy) {
            // A clone without this part would cover fewer addresses than the original while
            // claiming the same request: there is no clone at all.
            clone->ReleaseParts(&thread);
            return nullptr;
        }
        clone->parts_.push_back(std::move(copy));
    }
    if (activate) {
        try {
            clone->Activate(thread);
        } catch (const BreakpointMemoryNotWriteable&) {
            // The clone stays inactive.
        }
    }
    return clone.release();
}

bool CMultiBreakpoint::GetAffectedData(CGenericThread& thread, TargetAddress from, TargetAddress to,
                                       bool onlyEnabled, std::uint8_t* bitmap) {
    if (parts_.empty()) {
        return CBreakpoint::GetAffectedData(thread, from, to, onlyEnabled, bitmap);
    }
    bool any = false;
    for (const auto& part : parts_) {
        if (part->GetAffectedData(thread, from, to, onlyEnabled, bitmap)) {
            any = true;
            if (bitmap == nullptr) {
                // Without a bitmap only yes or no is wanted, so the first affected part settles
                // it. With one, each part has to run to mark its own bytes.
                return true;
            }
        }
    }
    return any;
}

// Frees a comparator by turning at most one hardware part into a software one. True means a part
// was changed, so a caller that needs more room can call again; false means nothing could be
// moved.
bool CMultiBreakpoint::Rebalance(CGenericThread& thread) {
    CGenericTarget* target = thread.target();
    if (target == nullptr || !IsActive()) {
        return false;
    }
    CBreakpointRequest whole = GetRequestRef();
    // Parts that are hardware because the request asked for hardware stay hardware: only
    // those the target chose may give their comparators up.
    if (whole.mechanism == kHardwareMechanism ||
        target->NeedsHardwareBreakpoint(thread, whole, false)) {
        return false;
    }
    for (auto& part : parts_) {
        CBreakpointRequest copy = part->GetRequest(false);
        if (copy.mechanism != kHardwareMechanism) {
            continue;
        }
        // With the mechanism cleared, the target answers for the address itself instead of merely
        // confirming the hardware choice already recorded in the part.
        copy.mechanism = 0;
        if (target->NeedsHardwareBreakpoint(thread, copy, false) ||
            !target->CanUseSoftBreakpoints(thread, false)) {
            continue;
        }
        copy.mechanism = kSoftwareMechanism;
        // The new part is made inactive and activated only once the old one is out: removing
        // the old one must not undo what the new one put at the same address.
        std::unique_ptr<CGenericBreakpoint> replacement = CreatePart(thread, copy, true, false);
        if (!replacement) {
            continue;
        }
        replacement->SetPartOfMultiple();
        part->Suppress(thread);
        // The order is suppress old, activate new, and on failure activate old again; the loop
        // then tries the next part. The unused replacement is destroyed at the end of its turn.
        if (!replacement->Activate(thread)) {
            // The address stays covered by the part it had.
            part->Activate(thread);
            continue;
        }
        // Destroys the old part, which was suppressed above.
        part = std::move(replacement);
        return true;
    }
    return false;
}

int CMultiBreakpoint::GetHitCount(bool withHardwareHits) {
    // With several parts the count is the one kept in the whole's request, and withHardwareHits
    // has no effect.
    return parts_.size() == 1 ? parts_.front()->GetHitCount(withHardwareHits)
                              : GetRequestRef().count;
}

bool CMultiBreakpoint::Matches(int origin, int mechanism, int typeFilter) {
    for (const auto& part : parts_) {
        if (part->Matches(origin, mechanism, typeFilter)) {
            return true;
        }
    }
    return CBreakpoint::Matches(origin, mechanism, typeFilter);
}

// The range may take in the addresses of several parts, so each one patches the same buffer in
// turn.
void CMultiBreakpoint::PatchReadData(CGenericThread& thread, TargetAddress start,
                                     std::uint8_t* data, std::uint64_t length,
                                     const MemoryAccessDescriptor& access) {
    for (const auto& part : parts_) {
        part->PatchReadData(thread, start, data, length, access);
    }
}

void CMultiBreakpoint::PatchWriteData(CGenericThread& thread, TargetAddress start,
                                      std::uint8_t* data, std::uint64_t length,
                                      const MemoryAccessDescriptor& access) {
    for (const auto& part : parts_) {
        part->PatchWriteData(thread, start, data, length, access);
    }
}

void CMultiBreakpoint::CaptureWrittenData(CGenericThread& thread, TargetAddress start,
                                          const std::uint8_t* data, std::uint64_t length,
                                          const MemoryAccessDescriptor& access) {
    for (const auto& part : parts_) {
        part->CaptureWrittenData(thread, start, data, length, access);
    }
}

bool CMultiBreakpoint::HasSameOriginal(CGenericThread& thread, TargetAddress address,
                                       const BreakOpcode& opcode) {
    bool any = false;
    for (const auto& part : parts_) {
        // The call comes before || any, so that each part is asked even after one has said yes.
        any = part->HasSameOriginal(thread, address, opcode) || any;
    }
    return any;
}

// Only the first part that has the same original bytes is asked to share; its answer is final, and
// `out` is left untouched when no part matches.
bool CMultiBreakpoint::ShareOriginalWith(CGenericThread& thread, TargetAddress address,
                                         const BreakOpcode& opcode, SharedOriginal& out) {
    for (const auto& part : parts_) {
        if (part->HasSameOriginal(thread, address, opcode)) {
            return part->ShareOriginalWith(thread, address, opcode, out);
        }
    }
    return false;
}

bool CMultiBreakpoint::IsOriginalShared() {
    for (const auto& part : parts_) {
        if (part->IsOriginalShared()) {
            return true;
        }
    }
    return false;
}

// One adoption is enough: the first part that takes the original over ends the search.
bool CMultiBreakpoint::AdoptOriginalOf(CGenericThread& thread, CGenericBreakpoint& other,
                                       const BreakOpcode& opcode) {
    for (const auto& part : parts_) {
        if (part->AdoptOriginalOf(thread, other, opcode)) {
            return true;
        }
    }
    return false;
}

// The whole and its parts must name the same owner, so both are set together.
void CMultiBreakpoint::SetOwner(CGenericThread* owner) {
    CBreakpoint::SetOwner(owner);
    for (const auto& part : parts_) {
        part->SetOwner(owner);
    }
}

void CMultiBreakpoint::ForgetActive() {
    for (const auto& part : parts_) {
        part->ForgetActive();
    }
}

// Choices belong to the comparator of one part, so several parts have no common answer and give an
// empty list. The qualified and primed lists follow the same rule.
std::vector<int> CMultiBreakpoint::GetAvailableTupleIds() {
    return parts_.size() == 1 ? parts_.front()->GetAvailableTupleIds() : std::vector<int>();
}

std::vector<int> CMultiBreakpoint::GetAvailableQualifiedIds() {
    return parts_.size() == 1 ? parts_.front()->GetAvailableQualifiedIds() : std::vector<int>();
}

std::vector<int> CMultiBreakpoint::GetAvailablePrimedIds() {
    return parts_.size() == 1 ? parts_.front()->GetAvailablePrimedIds() : std::vector<int>();
}

std::pair<int, int> CMultiBreakpoint::GetComplexInfo() {
    // The pair is complex kind and creation index, in the order GetRequest stores them; (0, -1)
    // stands for no complex trigger.
    return parts_.size() == 1 ? parts_.front()->GetComplexInfo() : std::pair<int, int>(0, -1);
}
