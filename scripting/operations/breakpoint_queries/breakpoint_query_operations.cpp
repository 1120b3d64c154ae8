// The handler's breakpoint queries: the raw table of a target's breakpoints, its breakpoint
// facilities, the breakpoint that stopped it, and which addresses breakpoints cover. None of
// them changes a breakpoint; a missing breakpoint answers an empty text, list or 0.

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/facade/vorn.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/breakpoint_queries/breakpoint_coverage.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"

namespace Scripting {

namespace {

// Search kinds of the breakpoint layer.
constexpr int search_any = 0;
constexpr int search_code = 1;
constexpr int search_watch = 6;
constexpr int search_profiler_a = 7;
constexpr int search_profiler_b = 8;

// Memory-type access kinds: 1 code, 2 data, 0 either.
int AccessKindOf(int searchKind) {
    return searchKind == search_code ? 1 : searchKind == search_watch ? 2 : 0;
}

int SearchKindOf(int kind) {
    return kind == 1 ? search_code : kind == 2 ? search_watch : search_any;
}

int SearchKindOfCreateKind(int createKind) {
    switch (createKind) {
    case 0:
    case 5:
    case 6:
        return search_code;
    case 1:
        return search_watch;
    case 3:
        return search_profiler_a;
    case 4:
        return search_profiler_b;
    default:
        return search_any;
    }
}

std::string IdentifierText(const STPID& context, std::uint32_t number) {
    return context.ToString() + "b" + std::to_string(number);
}

const char* const raw_columns[] = {"owner",
                                   "bpid",
                                   "address",
                                   "enabled",
                                   "type",
                                   "is_source",
                                   "location_expression",
                                   "range_type",
                                   "location_mask",
                                   "range_end_address",
                                   "overlay_area",
                                   "overlay",
                                   "breakpoint_condition",
                                   "condition_expression",
                                   "trigger",
                                   "count",
                                   "data_mask",
                                   "include_data_condition",
                                   "data_expression",
                                   "access_type",
                                   "access_size",
                                   "trigger_type",
                                   "trigger_action",
                                   "halt_execution",
                                   "message_box",
                                   "run_script",
                                   "script_file",
                                   "script_arguments",
                                   "prompt_for_script_arguments",
                                   "single_shot",
                                   "log",
                                   "log_expression",
                                   "create_idx",
                                   "complex_type",
                                   "tuple_id",
                                   "data_qualified_id",
                                   "primed_id",
                                   "available_tuples_ids",
                                   "available_qualified_ids",
                                   "available_primed_ids",
                                   "asid",
                                   "tc",
                                   "guest",
                                   "vpe"};

// The create kind a request was made with: 0, 5 or 6 for code breakpoints by mechanism, 1 for
// any watch kind.
std::int32_t CreateKindOf(const CBreakpointRequest& request) {
    if (request.type == breakpoint_types::kCode) {
        return request.mechanism == 1 ? 5 : request.mechanism == 2 ? 6 : 0;
    }
    switch (request.type) {
    case breakpoint_types::kWatchAccess:
    case breakpoint_types::kWatchData:
    case breakpoint_types::kWatchRange:
        return 1;
    default:
        return -1;
    }
}

Any RawRow(const BreakpointListEntry& entry, const STPID& context) {
    const CBreakpointRequest& r = entry.request;
    const std::vector<std::string> none;
    // Overlay numbers come with the symbol tables; until a table knows the handles, none.
    const std::int32_t noOverlay = -1;
    return MakeTuple(
        entry.owner.ToString(), IdentifierText(context, entry.id), std::uint64_t{r.address.value},
        r.ReportedEnabled(), CreateKindOf(r), r.is_source, r.location_expression, r.RangeType(),
        r.location_mask, r.range_end_address, noOverlay, noOverlay, r.breakpoint_condition,
        r.condition_expression, static_cast<std::uint32_t>(r.trigger),
        static_cast<std::uint32_t>(r.count), r.data_mask, r.IncludesDataCondition(),
        r.data_expression, static_cast<std::int32_t>(r.access_type),
        static_cast<std::int32_t>(r.access_size), r.trigger_type, r.trigger_action,
        r.halt_execution, r.message_box, r.run_script, r.script_file, r.script_arguments,
        r.prompt_for_script_arguments, r.SingleShotCode(), r.LogCode(), r.log_expression,
        r.create_idx, r.complex_type, IdentifierText(context, r.tuple_id), r.data_qualified_id,
        r.primed_id, none, none, none, r.asid, r.tc, r.guest, r.vpe);
}

// A mask word as wide as the valid address bits need.
Any MaskValue(std::uint64_t value, bool wide) {
    return wide ? Any::FromUInt64(value) : Any::FromUInt32(static_cast<std::uint32_t>(value));
}

} // namespace

Any Handler::GetBreakpointsRaw() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const STPID context = registry_->threadView.GetBreakpointContext(target);
    std::vector<std::string> header(std::begin(raw_columns), std::end(raw_columns));
    std::vector<Any> rows{Any::FromStringVector(header)};
    for (const BreakpointListEntry& entry :
         registry_->threadView.GetBreakpointsRaw(target, search_any, 0, 0)) {
        rows.push_back(RawRow(entry, context));
    }
    return Any::MakeList(rows);
}

Any Handler::BreakpointConfiguration(const STPID& target) {
    std::vector<Any> rows{MakeTuple("valid_bits", "valid_mask", "valid_options", "user_defined",
                                    "supports_range_mask", "resources_count", "capabilities")};
    // Code breakpoints are class 0, kind 1; watch breakpoints class 1, kind 6.
    const std::pair<std::uint32_t, std::uint32_t> classes[] = {{0, 1}, {1, 6}};
    for (const auto& entry : classes) {
        std::uint32_t validBits = 0;
        std::uint64_t validMask = 0;
        std::uint64_t options = 0;
        bool userDefined = false;
        registry_->threadView.GetBreakpointValueLimits(target, entry.second, validBits, validMask,
                                                       options, userDefined);
        const bool wide = validBits > 32;
        // The thread layer reports no range-mask support for any class yet.
        const std::uint32_t rangeMask = 0;
        rows.push_back(MakeTuple(
            static_cast<std::int32_t>(validBits), MaskValue(validMask, wide),
            MaskValue(options, wide), userDefined, rangeMask,
            std::int32_t{registry_->threadView.GetHardwareBreakpointCount(target, entry.first)},
            static_cast<std::uint32_t>(
                registry_->threadView.GetComplexChoices(target, entry.second))));
    }
    return Any::MakeList(rows);
}

Any Handler::GetBreakpointConfiguration() {
    BeginCall();
    return BreakpointConfiguration(CheckedCurrentTarget(true));
}

Any Handler::SupportedBreakpoints(const STPID& target) {
    std::vector<Any> pairs;
    for (std::uint32_t kind = 1; kind <= 4; ++kind) {
        std::vector<std::uint32_t> mechanisms;
        for (std::uint32_t mechanism = 0; mechanism <= 2; ++mechanism) {
            if (registry_->threadView.CanSetBreakpoint(target, kind, mechanism, 0)) {
                mechanisms.push_back(mechanism);
            }
        }
        pairs.push_back(MakeTuple(kind, mechanisms));
    }
    return Any::MakeList(pairs);
}

Any Handler::GetSupportedBreakpoints() {
    BeginCall();
    return SupportedBreakpoints(CheckedCurrentTarget(true));
}

Any Handler::GetTriggeredBreakpointID() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const STPID runControl = registry_->threadView.GetTriggeredBreakpoint(target);
    std::uint32_t stopCount = 0;
    const std::uint32_t number = registry_->threadView.GetTriggeredBreakpointID(
        runControl.IsEmpty() ? target : runControl, stopCount);
    const STPID context = registry_->threadView.GetBreakpointContext(target);
    return MakeTuple(IdentifierText(context, number), stopCount);
}

std::string Handler::BreakpointAtAddress(const STPID& target, const TargetAddress& address,
                                         int searchKind, bool activeOnly) {
    BreakpointIdentifier location;
    bool active = false;
    if (!registry_->threadView.GetBreakpointsAtAddress(target, address, location, active,
                                                       searchKind) ||
        (activeOnly && !active)) {
        return std::string();
    }
    return FormatBreakpointName(location);
}

std::string Handler::IsBreakpointAtAddress(const Any& address, int kind) {
    return IsBreakpointAtAddress(address, kind, false, Any());
}

std::string Handler::IsBreakpointAtAddress(const Any& address, int kind, bool activeOnly) {
    return IsBreakpointAtAddress(address, kind, activeOnly, Any());
}

std::string Handler::IsBreakpointAtAddress(const Any& address, int kind, bool activeOnly,
                                           const Any& memoryType) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    const TargetAddress value = ToAddressValue(address, target);
    const int searchKind = SearchKindOf(kind);
    if (!MemoryTypeMatches(memoryType, AccessKindOf(searchKind))) {
        return std::string();
    }
    return BreakpointAtAddress(target, value, searchKind, activeOnly);
}

Any Handler::GetBreakpointAffectedData(const Any& start, const Any& end, int kind) {
    return GetBreakpointAffectedData(start, end, kind, true, false, Any());
}

Any Handler::GetBreakpointAffectedData(const Any& start, const Any& end, int kind,
                                       bool activeOnly) {
    return GetBreakpointAffectedData(start, end, kind, activeOnly, false, Any());
}

Any Handler::GetBreakpointAffectedData(const Any& start, const Any& end, int kind, bool activeOnly,
                                       bool withIdentifiers) {
    return GetBreakpointAffectedData(start, end, kind, activeOnly, withIdentifiers, Any());
}

Any Handler::GetBreakpointAffectedData(const Any& start, const Any& end, int kind, bool activeOnly,
                                       bool withIdentifiers, const Any& memoryType) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::uint64_t unit = 1;
    if (kind == 1) {
        unit = registry_->threadView.AddressUnitBytes(target, ToMemoryType(memoryType));
        if (unit == 0) {
            unit = 1;
        }
    }
    const int searchKind = SearchKindOf(kind);
    const TargetAddress cursor = ToAddressValue(start, target);
    const TargetAddress first =
        ToAddressValue(Any::FromUInt64(ToUInt64Argument(start, target) * unit), target);
    const TargetAddress last =
        ToAddressValue(Any::FromUInt64(ToUInt64Argument(end, target) * unit), target);
    if (!MemoryTypeMatches(memoryType, AccessKindOf(searchKind)) || !(first < last)) {
        return Any::MakeList({});
    }
    const std::uint32_t count = CoverageByteCount(first, last, end.name());
    const std::uint32_t unitBytes = static_cast<std::uint32_t>(unit);
    std::vector<std::uint8_t> bitmap = CoverageBitmap(count, unitBytes);
    if (!registry_->threadView.GetBreakpointAffectedData(target, first, last, activeOnly,
                                                         bitmap.data(), searchKind)) {
        return Any::MakeList({});
    }
    const std::vector<std::string> entries =
        CoverageEntries(bitmap, count, unitBytes, [&](std::uint64_t index) {
            if (!withIdentifiers) {
                return std::string("1");
            }
            TargetAddress at = cursor;
            at += index;
            return BreakpointAtAddress(target, at, searchKind, activeOnly);
        });
    return Any(entries);
}

Any Handler::GetBreakpointAffectedDataForAddresses(const Any& addresses) {
    return GetBreakpointAffectedDataForAddresses(addresses, 1, Any());
}

Any Handler::GetBreakpointAffectedDataForAddresses(const Any& addresses, int createKind) {
    return GetBreakpointAffectedDataForAddresses(addresses, createKind, Any());
}

Any Handler::GetBreakpointAffectedDataForAddresses(const Any& addresses, int createKind,
                                                   const Any& memoryType) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    const int searchKind = SearchKindOfCreateKind(createKind);
    if (!MemoryTypeMatches(memoryType, AccessKindOf(searchKind))) {
        return Any::MakeList({});
    }
    std::vector<std::uint64_t> values;
    if (registry_->threadView.GetAddressWidthMode(target) == TargetAddress::kind_32) {
        for (std::uint32_t value : addresses.ToUInt32Vector()) {
            values.push_back(value);
        }
    } else {
        values = addresses.ToUInt64Vector();
    }
    const STPID context = registry_->threadView.GetBreakpointContext(target);
    std::vector<Any> result;
    for (std::uint64_t value : values) {
        const TargetAddress address = ToAddressValue(Any::FromUInt64(value), target);
        std::vector<std::string> identifiers;
        for (std::uint32_t number : registry_->threadView.GetBreakpointAffectedDataForAddresses(
                 target, {address}, searchKind)) {
            identifiers.push_back(IdentifierText(context, number));
        }
        result.push_back(Any(identifiers));
    }
    return Any(result);
}

} // namespace Scripting
