/*
 * Carries a breakpoint from its request to the target and decides what a hit means. ApplyRequest
 * stores and resolves a request, Activate puts it on the target through InstallOnTarget, and
 * SuppressOrRelease takes it off again through RemoveFromTarget. Everything works on request_,
 * which holds the user's settings as well as the running hit count and armed flag, while active_
 * tells whether the breakpoint is on the target. OnEncountered weighs condition and count at a
 * hit, then RunHitActions logs and reports it. The remaining methods answer queries about covered
 * addresses and filters, or give the base answers for memory patching.
 */
#include "debug/breakpoints/breakpoint.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/breakpoint_log_text.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger.h"
#include "library/message_catalogue.h"

#include <algorithm>

namespace {

const char* const kErrorPrefix = "Error: ";
// The notification code of texts a breakpoint hit produces.
constexpr APPNOTIFY kHitText = 1;

bool InSet(std::int32_t value, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Conditions that compare the hit count with the trigger. Code 2 looks at the count alone; the
// others combine it with the expression.
bool Counting(std::int32_t condition) {
    return InSet(condition, {2, 3, 4, 5, 6, 7});
}

// Conditions that need the expression's value. Code 1 uses nothing else, and codes 0 and 2 never
// evaluate it.
bool Evaluating(std::int32_t condition) {
    return InSet(condition, {1, 3, 4, 5, 6, 7});
}

// A hit's text goes to the target's notification callback with code 1, where the scripts'
// breakpoint loggers receive it; it is also queued among the thread's events.
void SendHitText(CGenericThread& thread, const std::string& text) {
    // A thread without a target has neither a notifier nor an event queue, so the text is dropped.
    if (thread.target() == nullptr) {
        return;
    }
    if (TargetNotifier* notifier = thread.target()->GetNotifier()) {
        notifier->Output(thread.id(), kHitText, text);
    }
    CNotifyParmeter parameter;
    // A parameter of type 1 is the one whose text reaches the scripts' event lists.
    parameter.words[0] = 1;
    parameter.text = text;
    thread.target()->NotifyTargets({thread.id()}, kHitText, parameter);
}

std::string KindText(std::int32_t type) {
    switch (type) {
    case breakpoint_types::kCode:
        return Messages[msg::kBreakCode].str();
    case breakpoint_types::kWatchAccess:
        return Messages[msg::kBreakWatchAccess].str();
    case breakpoint_types::kWatchData:
        return Messages[msg::kBreakWatchData].str();
    case breakpoint_types::kWatchRange:
        return Messages[msg::kBreakWatchRange].str();
    default:
        return Messages[msg::kBreakUnknownType].str();
    }
}

// The address with the mask's bits cleared.
TargetAddress Cleared(TargetAddress address, std::uint64_t mask) {
    address.value &= ~mask;
    return address;
}

// Only kind_32 is limited to 32 bits; an unset kind gets the full 64-bit range, so callers choose
// a fallback kind first.
std::uint64_t HighestAddress(std::uint32_t kind) {
    return kind == TargetAddress::kind_32 ? 0xFFFFFFFFull : ~std::uint64_t(0);
}

} // namespace

// The owner may be null. The processor type and byte order are then not taken from a thread, and
// the methods that use owner_ test it first.
CBreakpoint::CBreakpoint(CGenericThread* owner) : owner_(owner), request_(1) {
    if (owner_ != nullptr) {
        processorType_ = owner_->description().processorType;
        byteSwap_ = owner_->ByteSwapped();
    }
}

CBreakpoint::~CBreakpoint() = default;

// The returned count includes hits still held in hardware when asked for, but request_ itself is
// not changed.
CBreakpointRequest CBreakpoint::GetRequest(bool withHardwareHits) {
    CBreakpointRequest copy = request_;
    copy.count = GetHitCount(withHardwareHits);
    return copy;
}

STPID CBreakpoint::GetOwnerId() {
    return owner_ != nullptr ? owner_->id() : STPID();
}

// With 2 hits in request_.count and 3 read from the hardware counter the answer is 5. Without an
// owner there is no thread to read from, so only the software count is given.
int CBreakpoint::GetHitCount(bool withHardwareHits) {
    int count = request_.count;
    if (withHardwareHits && HasHardwareCounter() && owner_ != nullptr) {
        count += ReadHardwareHits(*owner_);
    }
    return count;
}

// Changes the request alone and leaves the target as it is. Clearing invalid drops the mark of an
// earlier failed activation or removal.
void CBreakpoint::SetEnabled(bool enabled) {
    request_.enabled = enabled;
    request_.invalid = false;
}

// The result is dropped: after a failed removal active_ is still set and lastError_ holds the
// reason.
void CBreakpoint::SuppressIfActive() {
    if (active_ && owner_ != nullptr) {
        Suppress(*owner_);
    }
}

std::uint16_t CBreakpoint::Swap16(std::uint16_t value) const {
    return byteSwap_ ? static_cast<std::uint16_t>((value >> 8) | (value << 8)) : value;
}

// With swapping on, 0x11223344 becomes 0x44332211; otherwise the value passes through.
std::uint32_t CBreakpoint::Swap32(std::uint32_t value) const {
    if (!byteSwap_) {
        return value;
    }
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Gives the low address bits that a data watch ignores. A size of 4 gives mask 3, so a watch at
// 0x1002 covers 0x1000 to 0x1003. Ranges and other breakpoint types compare the exact address, as
// do sizes not listed here.
std::uint64_t CBreakpoint::AccessSizeMask() const {
    if (request_.is_range || (request_.type != breakpoint_types::kWatchAccess &&
                              request_.type != breakpoint_types::kWatchData)) {
        return 0;
    }
    switch (request_.access_size) {
    case 1:
    case 2:
    case 4:
    case 8:
        return request_.access_size - 1;
    case 0:
        // A request without a size covers 4 bytes, or 8 on processor family 3; without an owner it
        // is 4.
        return owner_ != nullptr && owner_->GetProcessorFamily() == 3 ? 7 : 3;
    default:
        return 0;
    }
}

// Turns the user's choices into the codes OnEncountered switches on. With an expression and a
// count, both flags give 7 (count only true hits), the second alone gives 3 (both must hold), and
// neither gives 6 (either is enough).
std::int32_t CBreakpoint::ConditionCode(bool hasExpression, bool hasCount, bool first,
                                        bool second) {
    if (!hasExpression) {
        return hasCount ? 2 : 0;
    }
    if (!hasCount) {
        return 1;
    }
    if (first && second) {
        return 7;
    }
    if (first) {
        return 1;
    }
    return second ? 3 : 6;
}

namespace {

// Several lines can start at one address, of which the source record there names one: a line
// the user asked for that starts at the request's address stays the request's line.
bool LineStartsAt(ProgramFileContext* files, const CBreakpointRequest& request) {
    constexpr int kExactLine = 2;
    if (files == nullptr || request.source_line <= 0 ||
        handles::IsSpecialFileHandle(request.source_file_handle)) {
        return false;
    }
    ProgramFileContext::SourceCoordinates coordinates{
        request.source_file_handle, static_cast<std::uint32_t>(request.source_line)};
    // The request's address is the hint: of the line's instances, the one there.
    TargetAddress start = request.address;
    // A successful lookup is not enough: the line and the start address it leaves behind must also
    // equal the request's.
    return files->AddressOfLine(coordinates, start, kExactLine) &&
           coordinates.line == static_cast<std::uint32_t>(request.source_line) &&
           start.value == request.address.value;
}

} // namespace

// Stores the request and brings it into its final form, without installing anything. The order
// matters: origin rules first, then resolving, because the source lookup and the support check
// need the resolved address.
void CBreakpoint::ApplyRequest(CGenericThread& thread, const CBreakpointRequest& request) {
    request_ = request;
    if (request_.origin == breakpoint_origins::kOneShot) {
        request_.single_shot = true;
        request_.single_shot_second = true;
    }
    // Only a user's breakpoint may apply to a whole thread group; for other origins the flag is
    // cleared.
    request_.thread_group = request_.origin == breakpoint_origins::kUser && request.thread_group;
    if (request_.origin == breakpoint_origins::kNeverHalts) {
        request_.halt_execution = false;
    }
    // Comes after the origin rule, so a request with a trigger callback halts even when its origin
    // is kNeverHalts.
    if (request_.trigger_callback) {
        request_.halt_execution = true;
    }
    if (request_.Resolve(thread)) {
        // One-shot and never-halting breakpoints skip the line lookup unless they were set by
        // source line.
        const bool internal = request_.origin == breakpoint_origins::kOneShot ||
                              request_.origin == breakpoint_origins::kNeverHalts;
        ProgramFileContext* files = thread.GetProgramFileContext();
        if ((request_.is_source || !internal) && files != nullptr) {
            const SourcePosition position = files->LineAtAddress(request_.address);
            locationFile_ = position.file;
            locationLine_ = position.IsValid() ? static_cast<std::int32_t>(position.line) : 0;
        }
        if (request_.is_source && !LineStartsAt(files, request_)) {
            // A special handle (no source record at the address) is not a file of the tables.
            request_.source_file_handle = handles::IsSpecialFileHandle(locationFile_)
                                              ? handles::NullFileHandle()
                                              : locationFile_;
            // Without a source record the user's line stays.
            request_.source_line = locationLine_ != 0 ? locationLine_ : request_.source_line;
        }
        // Skipped the first time through, because configured_ is set only at the end. On later
        // calls an unsupported request is turned off, not marked as failed.
        if (configured_) {
            std::string reason;
            if (!thread.CheckBreakpointSupport(request_, reason, 2, true)) {
                request_.enabled = false;
                request_.invalid = false;
            }
        }
    } else {
        // An address that cannot be resolved must not leave the former breakpoint on the target.
        Suppress(thread);
    }
    if (request_.origin == breakpoint_origins::kUser && thread.target() != nullptr) {
        std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
        std::vector<CGenericThread*> others;
        if (manager) {
            others = manager->OtherThreadsOf(&thread, false, true);
        }
        std::vector<STPID> ids;
        // The notice names every thread of the group only if the request covers the group and
        // there are others; otherwise it names just the thread that carries the breakpoint.
        if (!others.empty() && request_.thread_group) {
            ids.push_back(thread.id());
            for (CGenericThread* other : others) {
                ids.push_back(other->id());
            }
        } else {
            ids.push_back(thread.GetBreakpointThread().id());
        }
        thread.target()->NotifyBreakpointManager(ids, 0, BreakpointNotice());
    }
    configured_ = true;
}

// The old breakpoint has to come off first, since ApplyRequest overwrites request_ and with it the
// address that was installed. A failed removal blocks the activation and makes the result false.
bool CBreakpoint::ReplaceRequest(CGenericThread& thread, const CBreakpointRequest& request,
                                 bool activate) {
    bool result = true;
    if (active_) {
        result = Suppress(thread);
    }
    ApplyRequest(thread, request);
    if (result && activate && IsEnabled() && !active_) {
        result = Activate(thread);
    }
    return result;
}

// True means that nothing failed, not that the breakpoint is on the target: a disabled one and one
// whose overlay is absent also answer true. active_ tells the difference.
bool CBreakpoint::Activate(CGenericThread& thread) {
    if (!IsEnabled() || active_) {
        return true;
    }
    lastError_.clear();
    bool checked = false;
    handles::OverlayHandle mapped = handles::NullOverlayHandle();
    // With its overlay absent there is nowhere to install, so active_ stays false and a later call
    // can try again.
    if (request_.IsOverlayAbsent(thread, checked, mapped, false)) {
        return true;
    }
    std::string reason;
    bool installed = thread.CheckBreakpointSupport(request_, reason, 3, true);
    // A text already in lastError_ wins over the reason given by the check.
    if (!installed && lastError_.empty()) {
        lastError_ = reason;
    }
    // The target is touched only after the support check has passed.
    installed = installed && InstallOnTarget(thread);
    if (installed) {
        if (checked) {
            request_.overlay = mapped;
        }
        active_ = true;
        const std::pair<int, int> complex = GetComplexInfo();
        request_.complex_kind = complex.first;
        request_.create_idx = complex.second;
        return true;
    }
    // The invalid mark records the failure, and the general message fills in only if no step left
    // a more exact one.
    request_.invalid = true;
    if (lastError_.empty()) {
        lastError_ =
            (MessageFormat(Messages[msg::kActivateBreakpointFailed]) % request_.location_expression)
                .str();
    }
    return false;
}

// Shared by Suppress and Release, which differ only in the final flag passed to RemoveFromTarget.
// active_ is cleared only after a successful removal, so a failed one can be tried again. A
// breakpoint that is not active counts as removed.
bool CBreakpoint::SuppressOrRelease(CGenericThread& thread, bool final) {
    if (!active_) {
        return true;
    }
    lastError_.clear();
    if (RemoveFromTarget(thread, final)) {
        active_ = false;
        return true;
    }
    request_.invalid = true;
    if (lastError_.empty()) {
        lastError_ =
            (MessageFormat(Messages[msg::kSuppressBreakpointFailed]) % request_.location_expression)
                .str();
    }
    return false;
}

bool CBreakpoint::Suppress(CGenericThread& thread) {
    return SuppressOrRelease(thread, false);
}

bool CBreakpoint::Release(CGenericThread& thread) {
    return SuppressOrRelease(thread, true);
}

namespace {

// Reconfigures the breakpoint with a changed copy of its request (hits counted in hardware
// folded in); a memory failure answers false.
template <typename Change>
bool Reconfigure(CBreakpoint& breakpoint, CGenericThread& thread, Change change) {
    // Changes go into a copy, and Configure gets the finished request. Exceptions other than the
    // memory failure pass on to the caller.
    CBreakpointRequest copy = breakpoint.GetRequest(true);
    change(copy);
    try {
        return breakpoint.Configure(thread, copy, true);
    } catch (const BreakpointMemoryNotWriteable&) {
        return false;
    }
}

} // namespace

// Hits read from hardware are folded in before the change runs, so the 0 replaces them as well.
bool CBreakpoint::Reset(CGenericThread& thread) {
    return Reconfigure(*this, thread, [](CBreakpointRequest& copy) { copy.count = 0; });
}

// Unlike SetEnabled this goes through Configure, and the hits so far are kept, as they are in
// Disable.
bool CBreakpoint::Enable(CGenericThread& thread) {
    return Reconfigure(*this, thread, [](CBreakpointRequest& copy) {
        copy.enabled = true;
        copy.invalid = false;
    });
}

bool CBreakpoint::Disable(CGenericThread& thread) {
    return Reconfigure(*this, thread, [](CBreakpointRequest& copy) {
        copy.enabled = false;
        copy.invalid = false;
    });
}

void CBreakpoint::Reapply() {
    if (owner_ == nullptr) {
        return;
    }
    try {
        // Both steps assign request_ while reading the request passed to them, so each gets a
        // separate copy. The second copy carries what ApplyRequest resolved and adjusted.
        const CBreakpointRequest current = request_;
        ApplyRequest(*owner_, current);
        const CBreakpointRequest applied = request_;
        Configure(*owner_, applied, true);
    } catch (const BreakpointMemoryNotWriteable&) {
        // Left inactive; the last error tells why.
    }
}

// Returns whether the hit is to be reported. It evaluates the expression if the condition needs
// one, counts the hit, combines the two, resets the state after a firing hit, and leaves logging
// and callbacks to RunHitActions.
bool CBreakpoint::OnEncountered(CGenericThread& thread) {
    bool verdict = false;
    if (IsEnabled()) {
        const std::int32_t condition = request_.breakpoint_condition;
        bool value = false;
        if (Evaluating(condition)) {
            const BreakpointTextValue outcome = EvaluateBreakpointText(
                thread, request_.condition_expression, request_.condition_expression_kind);
            if (outcome.error.empty()) {
                value = outcome.nonZero;
            } else {
                SendHitText(thread, kErrorPrefix + FormatMessage3(Messages[msg::kInvalidCondition],
                                                                  request_.location_expression,
                                                                  request_.condition_expression,
                                                                  outcome.error));
                // An expression that cannot be evaluated counts as true, so with condition 1 the
                // hit is reported along with the error text.
                value = true;
            }
        }
        // Hits counted by hardware are not counted again here. Condition 4 starts counting once
        // armed, and condition 7 counts only hits whose expression is true.
        if (!HasHardwareCounter() && !(condition == 4 && !request_.armed) &&
            !(condition == 7 && !value)) {
            ++request_.count;
        }
        const bool reached = Counting(condition) && request_.count >= request_.trigger;
        bool reinsert = false;
        bool fire = false;
        switch (condition) {
        case 0:
            verdict = true;
            break;
        case 1:
            verdict = value;
            break;
        case 2:
            verdict = reached;
            break;
        // The first hit with a true expression arms the breakpoint and is not itself counted. With
        // trigger 2, the second hit after the arming one is reported. Arming also asks for
        // reinsertion, because CanCountInHardware allows condition 4 only when armed.
        case 4:
            if (!request_.armed) {
                request_.count = 0;
                request_.armed = value;
                verdict = false;
                reinsert = value;
            } else {
                verdict = reached;
            }
            break;
        // These share a verdict but count differently. With trigger 3, condition 3 tests every hit
        // from the third until one is true, condition 5 tests hits 3, 6, 9 and so on, and
        // condition 7 needs three true hits.
        case 3:
        case 5:
        case 7:
            verdict = reached && value;
            break;
        case 6:
            verdict = reached || value;
            break;
        default:
            verdict = false;
            break;
        }
        // Condition 5 starts a new round at the trigger even if the expression was false; the
        // others restart only on a reported hit.
        fire = verdict || (condition == 5 && reached);
        if (fire) {
            request_.count = 0;
            request_.armed = false;
            // After a reset a hardware counter has to be set up afresh, and condition 4 goes back
            // to its unarmed form, so both are configured again.
            if (HasHardwareCounter() || condition == 4) {
                reinsert = true;
            }
        }
        if (reinsert && active_) {
            // A copy: the breakpoint's Configure replaces the request it is handed.
            const CBreakpointRequest current = request_;
            try {
                Configure(thread, current, true);
            } catch (const BreakpointMemoryNotWriteable&) {
                // Stays inactive; the hit is still reported.
            }
        }
    }
    return RunHitActions(verdict, thread);
}

// Returns whether the hit is reported. With log_second set, only reported hits are logged; without
// it, unreported ones are logged too.
bool CBreakpoint::RunHitActions(bool report, CGenericThread& thread) {
    if (request_.log && (report || !request_.log_second)) {
        std::string text;
        if (!FormatLogText(thread, request_.log_expression, text)) {
            // When formatting fails, text holds the explanation, which becomes part of the message
            // that replaces it.
            text = FormatMessage3(Messages[msg::kInvalidLogExpression],
                                  request_.location_expression, request_.log_expression, text);
        }
        SendHitText(thread, text);
    } else if (request_.log && !report && request_.log_second) {
        return false;
    }
    if (!report) {
        return false;
    }
    if (request_.message_box && thread.target() != nullptr) {
        thread.target()->GetLogger().log(zel::log_level::info, std::string(),
                                         FormatMessage2(Messages[msg::kBreakpointEncountered],
                                                        KindText(request_.type),
                                                        request_.location_expression));
    }
    if (request_.trigger_callback && owner_ != nullptr) {
        // With a trigger callback the owner's answer replaces the verdict. The flag passed is true
        // for a trigger that is not a start trigger.
        return owner_->OnBreakpointTrigger(thread.id(), !request_.trigger_start);
    }
    return true;
}

// Hardware can do the counting only if software need not see every hit. Conditions 6 and 7 need
// the expression at each one, and so are left out.
bool CBreakpoint::CanCountInHardware() {
    const std::int32_t condition = request_.breakpoint_condition;
    if (partOfMultiple_ || !Counting(condition)) {
        return false;
    }
    // Logging every hit, reported or not, needs each one to reach RunHitActions.
    if (request_.log && !request_.log_second) {
        return false;
    }
    switch (condition) {
    case 2:
    case 3:
    case 5:
        return true;
    case 4:
        return request_.armed;
    default:
        return false;
    }
}

// All three filters must accept the breakpoint, and 0 accepts anything.
bool CBreakpoint::Matches(int origin, int mechanism, int typeFilter) {
    if (origin != 0 && origin != request_.origin) {
        return false;
    }
    const bool watch = request_.type >= 2 && request_.type <= 4;
    // Mechanism 2 also takes the watch types 2 to 4, whatever mechanism the request names.
    if (mechanism != 0 && mechanism != request_.mechanism && !(mechanism == 2 && watch)) {
        return false;
    }
    switch (typeFilter) {
    case 0:
        return true;
    // Filters 6 to 8 are groups, not types: any watch, start triggers, and the other triggers.
    case 6:
        return watch;
    case 7:
        return request_.trigger_callback && request_.trigger_start;
    case 8:
        return request_.trigger_callback && !request_.trigger_start;
    default:
        return request_.type == typeFilter;
    }
}

// Tells whether the breakpoint covers an address from "from" to "to", both included. With a bitmap
// it marks each covered address, so the caller must provide one bit per address; bits are only
// ever set, never cleared.
bool CBreakpoint::GetAffectedData(CGenericThread& thread, TargetAddress from, TargetAddress to,
                                  bool onlyEnabled, std::uint8_t* bitmap) {
    if (onlyEnabled && !IsEnabled()) {
        return false;
    }
    bool checked = false;
    handles::OverlayHandle mapped = handles::NullOverlayHandle();
    // A breakpoint whose overlay is absent covers nothing at present.
    if (owner_ != nullptr && request_.IsOverlayAbsent(*owner_, checked, mapped, true)) {
        return false;
    }
    const TargetAddress own = TranslateAddress(request_.address);
    const std::uint64_t sizeMask = AccessSizeMask();
    const std::uint64_t locationMask =
        request_.type == breakpoint_types::kWatchRange ? 0xFFFFFFFFull : GetLocationMask();
    const std::uint64_t matchMask = sizeMask | locationMask;
    const bool range = request_.is_range;
    const bool watchRange = request_.type == breakpoint_types::kWatchRange;

    TargetAddress low;
    TargetAddress high;
    if (range) {
        low = thread.TranslateAddress(Cleared(own, sizeMask));
        high = thread.TranslateAddress(Cleared(request_.range_end, sizeMask));
    } else if (watchRange) {
        low = thread.TranslateAddress(Cleared(own, sizeMask));
        // A watch range keeps its upper end in data_value.
        high = thread.TranslateAddress(
            Cleared(TargetAddress(request_.data_value, thread.addressKind()), sizeMask));
    } else if (locationMask != 0) {
        // With a location mask, matching addresses can lie anywhere, so the whole requested span
        // is searched and each address is tested below.
        low = from;
        high = to;
    } else {
        const TargetAddress base = Cleared(own, sizeMask);
        low = thread.TranslateAddress(base);
        TargetAddress last = base;
        last += sizeMask;
        high = thread.TranslateAddress(last);
    }

    struct Part {
        std::uint64_t first;
        std::uint64_t last;
    };
    std::vector<Part> parts;
    // The flag turns the range inside out: 0x100 to 0x1FF becomes 0 to 0xFF and 0x200 up to the
    // top. The two tests leave out a side that would be empty, where the subtraction or addition
    // would wrap.
    if ((range || watchRange) && request_.range_flag) {
        if (low.value > 0) {
            parts.push_back({0, low.value - 1});
        }
        const std::uint64_t top = HighestAddress(
            from.kind != TargetAddress::kind_unset ? from.kind : thread.addressKind());
        if (high.value < top) {
            parts.push_back({high.value + 1, top});
        }
    } else {
        parts.push_back({low.value, high.value});
    }

    const bool wholeParts = range || watchRange;
    // A thread with two forms of one address (a 32-bit core's address on a 64-bit thread:
    // planted sign-extended, matched in its 32 bits) is asked in either form: the addresses the
    // breakpoint covers are looked for in the match form too, and each found one is then matched
    // as any other.
    if (!wholeParts) {
        const std::uint64_t matchLow = thread.TranslateMatchAddress(low).value;
        const std::uint64_t matchHigh = thread.TranslateMatchAddress(high).value;
        if (matchLow <= matchHigh && (matchLow != low.value || matchHigh != high.value)) {
            parts.push_back({matchLow, matchHigh});
        }
    }
    // The own address is compared in the form the thread's match translation gives, so that a
    // thread with two forms of one address (a 32-bit core's address on a 64-bit thread) finds
    // the breakpoint whichever form it was set at; where the match translation undoes the
    // thread's translation this is the own address itself.
    const TargetAddress ownMatch =
        Cleared(thread.TranslateMatchAddress(thread.TranslateAddress(own)), matchMask);
    bool any = false;
    for (const Part& part : parts) {
        // Each part is cut to the requested span, and a part outside it is skipped.
        const std::uint64_t first = std::max(part.first, from.value);
        const std::uint64_t last = std::min(part.last, to.value);
        if (first > last) {
            continue;
        }
        std::uint64_t value = first;
        while (true) {
            TargetAddress address(value, from.kind, from.space, from.flag);
            bool covered = wholeParts;
            if (!covered) {
                // Both sides go through the same masks and translation, so addresses that differ
                // only in ignored bits compare equal.
                covered = thread.TranslateMatchAddress(Cleared(address, matchMask)) == ownMatch;
            }
            if (covered) {
                any = true;
                if (bitmap == nullptr) {
                    return true;
                }
                // The highest bit of each byte stands for the lowest address: offset 10 sets 0x20
                // in byte 1.
                const std::uint64_t bit = value - from.value;
                bitmap[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
            }
            // Testing before the increment lets a part end at the highest 64-bit address, where a
            // plain "less or equal" loop would wrap to 0 and never finish.
            if (value == last) {
                break;
            }
            ++value;
            if (value == 0) {
                break;
            }
        }
    }
    return any;
}

bool CBreakpoint::Rebalance(CGenericThread&) {
    return false;
}

// In the base class reads, writes and captures leave the caller's data unchanged.
void CBreakpoint::PatchReadData(CGenericThread&, TargetAddress, std::uint8_t*, std::uint64_t,
                                const MemoryAccessDescriptor&) {}

void CBreakpoint::PatchWriteData(CGenericThread&, TargetAddress, std::uint8_t*, std::uint64_t,
                                 const MemoryAccessDescriptor&) {}

void CBreakpoint::CaptureWrittenData(CGenericThread&, TargetAddress, const std::uint8_t*,
                                     std::uint64_t, const MemoryAccessDescriptor&) {}

// The base answers for sharing original opcodes are all false: nothing to compare, share or adopt.
bool CBreakpoint::HasSameOriginal(CGenericThread&, TargetAddress, const BreakOpcode&) {
    return false;
}

bool CBreakpoint::ShareOriginalWith(CGenericThread&, TargetAddress, const BreakOpcode&,
                                    SharedOriginal&) {
    return false;
}

bool CBreakpoint::AdoptOriginalOf(CGenericThread&, CGenericBreakpoint&, const BreakOpcode&) {
    return false;
}

// Copies the state without touching the target. active_ goes along, so the other object can count
// as installed without an install of its own; owner_ is not copied.
void CBreakpoint::CopyStateTo(CBreakpoint& other) {
    other.processorType_ = processorType_;
    other.request_ = request_;
    other.locationFile_ = locationFile_;
    other.locationLine_ = locationLine_;
    other.active_ = active_;
    other.byteSwap_ = byteSwap_;
    other.configured_ = configured_;
    other.lastError_ = lastError_;
}
