// The target's breakpoint-creation strategy: which implementation a request gets, the order in
// which the mechanisms are tried, the retry with hardware only when memory is read-only, and the
// multiple breakpoints that run control plants.

#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/breakpoints/multi_breakpoint.h"
#include "debug/targets/os_info.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger.h"
#include "library/message_catalogue.h"

#include <string>

namespace {

using namespace breakpoint_creation;

// A breakpoint error as scripts see it: the catalogue's frame around the specific text.
std::string FramedText(const std::string& specific) {
    return (MessageFormat(Messages[msg::kBreakpointError]) % specific).str();
}
std::string FramedError(std::size_t specific) {
    return FramedText(Messages[specific].str());
}

// A member of a team on another target keeps its breakpoints with the leader's manager while the
// team stands: that is where its lookups, its stops and the team's release look for them. An
// unnamed one is numbered by its own manager, so that its name is none of the breakpoints it
// already has there and stays its own when it goes back with the team's end.
BreakpointIdentifier FileBreakpoint(CBreakpointList& list, CGenericThread& owner,
                                    std::shared_ptr<CGenericBreakpoint> made,
                                    const std::string& text) {
    const std::shared_ptr<BreakpointManager> active = owner.ActiveBreakpointManager();
    const std::shared_ptr<BreakpointManager>& own = list.manager();
    if (!active || active == own) {
        return list.AddBreakpoint(owner, std::move(made), text);
    }
    if (!text.empty() || !own || !made) {
        return CBreakpointList(active).AddBreakpoint(owner, std::move(made), text);
    }
    const std::uint32_t id = active->Add(&owner, std::move(made), own->NextId());
    return BreakpointIdentifier(owner.id(), static_cast<std::int32_t>(id));
}

// Condition kinds whose hits are judged by the host, which a hardware breakpoint serves better.
bool PrefersHardware(std::int32_t conditionKind) {
    switch (conditionKind) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
        return true;
    default:
        return false;
    }
}

// The qualifiers (ASID, TC, guest, VPE) are negative when the request does not use them.
bool Unqualified(const CBreakpointRequest& request) {
    return request.asid < 0 && request.tc < 0 && request.guest < 0 && request.vpe < 0;
}

// A watch (trigger class 2, or any watch type): no break instruction carries it, so only the
// thread's comparators or its own watch keeping can make it.
bool IsWatch(const CBreakpointRequest& request) {
    return request.origin == 2 || request.complex_kind == kWatchTriggerClass ||
           request.type != breakpoint_types::kCode;
}

// The line number of a "file:line" or "file:>=line" location text (the line lookup of a source
// breakpoint takes the first line at or after it that has code); 0 when the text ends in no
// such line number.
std::int32_t LineOfLocation(const std::string& text) {
    std::size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.compare(colon + 1, 2, ">=") == 0) {
        colon += 2;
    }
    if (colon == std::string::npos || colon + 1 == text.size() || text.size() - colon > 10 ||
        text.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
        return 0;
    }
    return static_cast<std::int32_t>(std::stol(text.substr(colon + 1)));
}

// Marks a failure text being composed, so that a text asked for from inside it is empty.
thread_local bool composingFailureText = false;

class ComposingFailureText {
public:
    ComposingFailureText() { composingFailureText = true; }
    ComposingFailureText(const ComposingFailureText&) = delete;
    ComposingFailureText& operator=(const ComposingFailureText&) = delete;
    ~ComposingFailureText() { composingFailureText = false; }
};

} // namespace

std::shared_ptr<CBreakpoint> CGenericTarget::CreateBreakpoint(const STPID& id,
                                                              const CBreakpointRequest& request,
                                                              bool report, bool check,
                                                              int& failures, std::string& message) {
    CGenericThread* thread = FindThread(id);
    if (thread == nullptr) {
        return nullptr;
    }
    CBreakpointRequest working = request;
    working.Resolve(*thread);
    if (working.origin == breakpoint_origins::kOneShot) {
        // A one-shot breakpoint replaces the hardware one already at its address.
        BreakpointIdentifier location;
        bool found = false;
        if (thread->FindBreakpointAt(working.address, location, found, 0, kHardware)) {
            thread->ClearBreakpoint(location);
        }
    }
    return CreateBreakpointFor(*thread, request, working, report, check, failures, message, false);
}

std::shared_ptr<CBreakpoint>
CGenericTarget::CreateBreakpointFor(CGenericThread& thread, const CBreakpointRequest& request,
                                    const CBreakpointRequest& working, bool report, bool check,
                                    int& failures, std::string& message, bool retry) {
    std::shared_ptr<CBreakpoint> made;
    try {
        try {
            const int choice = ChooseBreakpointMode(thread, working, report, retry);
            std::string text;
            CBreakpointRequest attempt = working;
            if (working.mechanism == kSoftware || choice == kSoftwareFirst) {
                if (choice != kHardwareOnly && !retry) {
                    made = TryMechanisms(kSoftwareList, attempt, thread, true, check, failures);
                    // A code breakpoint's software attempt keeps what it made; a watch the
                    // thread could not keep is refused with the reason.
                    text = BreakpointFailureText(IsWatch(working), made.get(), thread, working);
                } else {
                    text = FramedError(msg::kNoSoftwareBreakpointHere);
                }
            } else {
                made = TryMechanisms(kHardwareList, attempt, thread, false, true, failures);
                if (!made) {
                    // Another breakpoint may give up hardware it holds by moving to software.
                    const bool freed =
                        thread.AnyBreakpointAnswers(0) ||
                        (choice == kHardwareOnly && thread.AnyTargetBreakpointAnswers(1));
                    if (freed || choice == kHardwareOnly) {
                        made = TryMechanisms(kHardwareList, attempt, thread, true, true, failures);
                    } else if (!retry) {
                        made = TryMechanisms(kSoftwareList, attempt, thread, true, check, failures);
                    }
                }
                // A watch has no software form to fall back on: its refusal says why.
                text = BreakpointFailureText(choice == kHardwareOnly || IsWatch(working),
                                             made.get(), thread, working);
            }
            if (!text.empty()) {
                message = text;
            }
            return made;
        } catch (const BreakpointMemoryNotWriteable&) {
            if (retry) {
                throw BreakAbort();
            }
        }
        // The memory is read-only after all: hardware is the only way left.
        made.reset();
        std::shared_ptr<CBreakpoint> again =
            CreateBreakpointFor(thread, request, working, report, check, failures, message, true);
        if (!again) {
            // Only a retry that made nothing is a failure to report.
            message = report ? (MessageFormat(Messages[msg::kReadOnlyNoResourcesAt]) %
                                working.address.ToString())
                                   .str()
                             : Messages[msg::kReadOnlyNoResources].str();
        }
        return again;
    } catch (const BreakAbort&) {
        made.reset();
        return nullptr;
    }
}

int CGenericTarget::ChooseBreakpointMode(CGenericThread& thread, const CBreakpointRequest& request,
                                         bool report, bool retry) {
    if (request.mechanism == kSoftware) {
        // Where the thread refuses a software op-code, none is written even when asked for.
        return thread.CanWriteSoftwareBreakpoint(request.address) ? kSoftwareFirst : kHardwareOnly;
    }
    // A request for hardware is never given a software breakpoint instead.
    if (retry || request.mechanism == kHardware ||
        NeedsHardwareBreakpoint(thread, request, report) ||
        !thread.IsAccessibleAt(request.address) ||
        (request.mechanism == kAutomatic && !CanUseSoftBreakpoints(thread, report))) {
        return kHardwareOnly;
    }
    // A watch is software first only where the thread keeps watches itself.
    if (IsWatch(request)) {
        return thread.GetDataBreakpointSupport(request) == 1 ? kSoftwareFirst : kHardwareFirst;
    }
    if (request.origin == 3 && request.mechanism == kAutomatic) {
        return kHardwareFirst;
    }
    return PrefersHardware(request.breakpoint_condition) ? kHardwareFirst : kSoftwareFirst;
}

bool CGenericTarget::NeedsHardwareBreakpoint(CGenericThread& thread,
                                             const CBreakpointRequest& request, bool report) {
    if (IsGdbServerTarget()) {
        return false;
    }
    if (!thread.CanWriteSoftwareBreakpoint(request.address)) {
        return true;
    }
    if (request.mechanism == kHardware || !Unqualified(request) ||
        request.type != breakpoint_types::kCode) {
        return false;
    }
    if (request.forceHardware) {
        return true;
    }
    if (request.address.value == 0 && request.hardwareIfNoAddress) {
        return true;
    }
    if (request.hardwareHint) {
        return true;
    }
    if (request.locationKind >= 0 && request.locationKind <= 2) {
        return true;
    }
    if (request.softwareChoice == 0) {
        return !CanUseSoftBreakpoints(thread, report);
    }
    return false;
}

bool CGenericTarget::CanUseSoftBreakpoints(CGenericThread& thread, bool report) {
    if (report && thread.GetAutoSoftBreak()) {
        return true;
    }
    bool changeable = false;
    return thread.GetUseSoftBreaks(changeable);
}

std::shared_ptr<CBreakpoint> CGenericTarget::TryMechanisms(const std::int32_t* mechanisms,
                                                           CBreakpointRequest& request,
                                                           CGenericThread& thread, bool keep,
                                                           bool check, int& failures) {
    request.mechanism = mechanisms == kSoftwareList ? kSoftware : kHardware;
    std::shared_ptr<CBreakpoint> kept;
    for (const std::int32_t* mechanism = mechanisms; *mechanism != 0 && !kept; ++mechanism) {
        request.creation_kind = *mechanism;
        std::shared_ptr<CBreakpoint> made = CreateWithMechanism(request, thread, keep, check);
        if (!made) {
            continue;
        }
        const bool acceptable =
            made->Succeeded() || !check || !request.keepOnFailure || request.keepOnFailureOverride;
        if (acceptable && !keep) {
            return made;
        }
        const bool dropped = !acceptable && (!keep || request.origin == 2);
        const std::string error = made->GetLastError();
        if (!error.empty()) {
            zel::logger& logger = GetLogger();
            if (failures == 0 && logger.level() < zel::log_level::warning + 1) {
                logger.warning(FramedText(error));
            }
            ++failures;
        }
        if (!dropped) {
            kept = std::move(made);
        }
    }
    return kept;
}

std::shared_ptr<CBreakpoint> CGenericTarget::CreateWithMechanism(const CBreakpointRequest& request,
                                                                 CGenericThread& thread, bool keep,
                                                                 bool check) {
    if (check &&
        !thread.SupportsBreakpointKind(static_cast<std::uint32_t>(request.type),
                                       static_cast<std::uint32_t>(request.mechanism),
                                       static_cast<std::uint32_t>(request.creation_kind))) {
        return nullptr;
    }
    bool rejected = false;
    if (!thread.CheckBreakpointRequest(request, rejected, check ? 1 : 0, keep)) {
        // A request the thread refuses outright cannot be made by any mechanism.
        if (rejected) {
            throw BreakAbort();
        }
        return nullptr;
    }
    std::shared_ptr<CBreakpoint> made;
    if (request.creation_kind == kSoftwareOpcode && request.mechanism == kSoftware) {
        const BreakOpcode opcode = thread.SoftwareBreakOpcode(
            request.address, static_cast<std::uint32_t>(request.opcode_size));
        // Without a break instruction nothing would be planted, yet the breakpoint would look set.
        if (opcode.bytes.empty()) {
            return nullptr;
        }
        made = std::make_shared<CBreakpointSoft>(thread, request, opcode, check, true);
    } else if ((request.creation_kind == kThreadHardware ||
                request.creation_kind == kThreadHardwareSecond) &&
               request.mechanism == kHardware) {
        if (!thread.CreateBreakpoint(made, request)) {
            return nullptr;
        }
    } else if (request.creation_kind == kThreadAlternative) {
        if (!thread.CreateBreakpoint(made, request)) {
            return nullptr;
        }
    }
    return made;
}

std::string CGenericTarget::BreakpointFailureText(bool want, const CBreakpoint* made,
                                                  CGenericThread& thread,
                                                  const CBreakpointRequest& request) {
    if (composingFailureText || made != nullptr || !want) {
        return std::string();
    }
    ComposingFailureText composing;
    if (thread.SupportsBreakpointKind(static_cast<std::uint32_t>(request.type),
                                      static_cast<std::uint32_t>(kHardware), 0)) {
        return Messages[msg::kNoBreakResources].str();
    }
    switch (request.origin) {
    case 2:
        return FramedError(msg::kNoHardBreakReadOnly);
    case 1:
        // Allowing software breakpoints would not help a watch.
        return FramedError(request.mechanism != kAutomatic || IsWatch(request)
                               ? msg::kNoHardwareBreakpoints
                               : msg::kNoBreakMechanism);
    default:
        return std::string();
    }
}

std::shared_ptr<CMultiBreakpoint>
CGenericTarget::NewMultiBreakpoint(const STPID& id, const CBreakpointRequest& request,
                                   bool activate) {
    CGenericThread* thread = FindThread(id);
    if (thread == nullptr) {
        return nullptr;
    }
    return std::make_shared<CMultiBreakpoint>(*thread, request, activate);
}

bool CGenericTarget::CreateMultiBreakpoint(const STPID& id, BreakpointListEntry& out,
                                           const CBreakpointRequest& request, bool allThreads,
                                           const std::string& text) {
    CGenericThread* thread = FindThread(id);
    if (thread == nullptr) {
        return false;
    }
    CGenericThread& owner = thread->GetBreakpointThread();
    const bool activate = !HasStub(owner.osInfo()) ||
                          (allThreads && breakpointList_.ThreadsSharing(owner).size() <= 1);
    const std::shared_ptr<CMultiBreakpoint> made =
        NewMultiBreakpoint(owner.id(), request, activate);
    if (!made) {
        return false;
    }
    const BreakpointIdentifier filed = FileBreakpoint(breakpointList_, owner, made, text);
    if (filed.IsEmpty()) {
        // Without a breakpoint list the breakpoint would be dropped on return.
        return false;
    }
    out = BreakpointListEntry(filed.id, static_cast<std::uint32_t>(filed.number),
                              made->GetDetails(false));
    return true;
}

std::shared_ptr<CBreakpoint>
CGenericTarget::CreateSplitLineBreakpoint(CGenericThread& owner, const CBreakpointRequest& request,
                                          std::string* refusal) {
    if (!request.is_source || request.invalid || request.type != breakpoint_types::kCode ||
        request.origin == breakpoint_origins::kOneShot) {
        return nullptr;
    }
    // The line the location names, found as the breakpoint will find it but without reporting
    // a location that names nothing: the ordinary way reports that.
    CBreakpointRequest working = request;
    std::string text = working.location_expression;
    handles::FileHandle file = handles::NullFileHandle();
    if (text.empty() ||
        !EvaluateAddressText(owner, working.location_expression_kind, text, working.address, file)
             .empty()) {
        return nullptr;
    }
    working.source_file_handle = file;
    if (working.source_line <= 0) {
        working.source_line = LineOfLocation(text);
    }

    TargetAddress first;
    std::vector<TargetAddress> pieces;
    std::int32_t line = 0;
    if (!CMultiBreakpoint::LineAddresses(owner, working, first, pieces, &line) ||
        pieces.size() < 2) {
        return nullptr;
    }
    // A "file:>=line" location is the line it moved to, every piece of it.
    working.source_line = line;
    working.address = first;
    const int choice = ChooseBreakpointMode(owner, working, true, false);
    if (choice == kHardwareOnly && working.mechanism != kSoftware) {
        // The parts are of the request's own kind: a comparator each.
        working.mechanism = kHardware;
    } else if (choice != kSoftwareFirst) {
        return nullptr;
    }
    try {
        return NewMultiBreakpoint(owner.id(), working, true);
    } catch (const CMultiBreakError& failure) {
        if (working.mechanism == kHardware) {
            // A hardware breakpoint on the line covers every piece or is refused: one at the
            // first piece alone would miss the others while looking set.
            if (refusal != nullptr) {
                *refusal = failure.what();
            }
            return nullptr;
        }
        // The line keeps the one breakpoint at its first address that the ordinary way makes.
        if (*failure.what() != '\0') {
            GetLogger().warning(FramedText(failure.what()));
        }
        return nullptr;
    }
}

BreakpointIdentifier CGenericTarget::CreateFiledBreakpoint(CGenericThread& owner,
                                                           const CBreakpointRequest& request,
                                                           std::string& message,
                                                           const std::string& preferredName) {
    int failures = 0;
    std::string refusal;
    std::shared_ptr<CBreakpoint> made = CreateSplitLineBreakpoint(owner, request, &refusal);
    if (!made && !refusal.empty()) {
        message = refusal;
        return BreakpointIdentifier();
    }
    if (!made) {
        made = CreateBreakpoint(owner.id(), request, true, true, failures, message);
    }
    if (!made) {
        return BreakpointIdentifier();
    }
    const BreakpointIdentifier filed =
        FileBreakpoint(GetBreakpointList(), owner, made, preferredName);
    if (!filed.IsEmpty()) {
        owner.NotifyThreads(GetBreakpointList().ThreadsSharing(owner),
                            request.thread_group || request.all_threads);
    }
    return filed;
}
